#pragma once

// The steps of a full firmware write that do not depend on the link: how the image is cut into
// the blocks written (and in which order), and the marker step that stamps the ESC's current
// setup section with "**FLASH*FAILED**" and the flash counter before anything is erased, so that
// an interrupted flash leaves a recognisable, recoverable ESC.

#include "foundation/util/byte_blocks.h"

#include <QByteArray>

#include <cstdint>

class TVorlek;

// Image layout of MCUs whose 256 bytes at 0x2800 are written after the rest.
inline constexpr int32_t LowBlockAddress = 8192;
inline constexpr int32_t LowBlockSize = 0x2800 - LowBlockAddress;
inline constexpr int32_t MiddleBlockAddress = 0x2800;
inline constexpr int32_t MiddleBlockSize = 0x100;
inline constexpr int32_t MainBlockAfterMiddle = 0x2900;
// The main block is cut after its last byte that is not erased, rounded up to this.
inline constexpr int32_t MainBlockAlign = 8;
// Progress steps of the marker step's read and write, and of a page erase.
inline constexpr int32_t MarkerStepProgress = 286;
inline constexpr int32_t PageEraseProgress = 30;
// A counter above this stops the marker step from writing.
inline constexpr uint8_t FlashCounterMarkLimit = 9;

struct TFullWriteBlocks {
    // Empty when the MCU has no low and middle blocks.
    QByteArray Low;
    QByteArray Middle;
    int32_t MainAddress = LowBlockAddress;
    QByteArray Main;
    int32_t SetupAddress = 0;
    QByteArray Setup;

    int32_t TotalLength() const {
        return static_cast<int32_t>(Low.size() + Middle.size() + Main.size() + Setup.size());
    }
};

// The number of bytes the image must hold for a full write: up to the end of the setup page.
int32_t FullWriteImageSize(int32_t SetupAddress, int32_t PageSize);

// Cuts the image (index = flash address) into its blocks. The caller makes sure the image holds
// FullWriteImageSize bytes.
TFullWriteBlocks SplitFirmwareImage(const QByteArray& FlashStr, int32_t SetupAddress,
                                    int32_t PageSize, bool SettingSectionFlashLast);

// Bytes up to and including the last byte that is not 0xFF, rounded up to a multiple of 8 with
// 0xFF; empty for a block of only 0xFF.
QByteArray TrimErasedTail(const QByteArray& Block);

enum class TFlashMarkerForm : uint8_t {
    None,    // the settings were not read normally: leave the section alone
    First,   // settings read normally: stamp the marker, counter 0
    Second,  // the name already is a marker: count the repeated failure
};

TFlashMarkerForm GetFlashMarkerForm(const TVorlek& VorlekTarget);

// Only the marker step of an ESC whose section is stored enciphered needs the cipher keys; for
// it the key file is checked before anything is sent (the error box tells what is missing).
bool FullWriteKeysReady(TFlashMarkerForm Form, const TVorlek& VorlekTarget);

// Marks the ESC's current setup section (as read, with its block size) into Bytes, ready to be
// written at the setup-section address; a section stored enciphered is deciphered first and
// enciphered again, a plain one stays plain. False when
// the counter would pass the limit: the section is then left as it is.
bool MarkSetupSection(TFlashMarkerForm Form, const TVorlek& VorlekTarget, TByteBlocks Section,
                      QByteArray& Bytes);
