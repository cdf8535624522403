#pragma once

// The full firmware write of an ESC link, written once for the bootloader link and the 4-way
// client: the image check, then, with the progress display open, the marker step, the erase of
// the first application page, the image's blocks (each verified on request) and last the image's
// setup section. Each link opens its display itself and hands the driver its own operations.

#include "links/common/full_write_steps.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

struct TByteBlocks;
class TVorlek;

// The ESC operations a full write needs, as the link carries them out.
class TFullWriteLink {
  public:
    virtual bool ReadSetupSection(TByteBlocks& Section) = 0;
    // Writes and always verifies the setup section.
    virtual bool WriteSetupSection(const QByteArray& Bytes) = 0;
    virtual bool ErasePage(int32_t Address) = 0;
    virtual bool WriteBlock(const QByteArray& Block, int32_t Address) = 0;
    virtual bool VerifyBlock(const QByteArray& Block, int32_t Address) = 0;
    // The line still answers on a port that is there (see the links' LineHeld).
    virtual bool LineHeld() = 0;
    // Closes the progress display the link opened for the write.
    virtual void CloseDisplay() = 0;

  protected:
    ~TFullWriteLink() = default;
};

// A verify that found a difference: closes the display with CloseDisplay, shows "Flash verify
// failed." and abandons the operation. A verify that ended because the user cancelled or the
// line was lost (its port gone or its device silent) is told by the operation, with the state it
// left the ESC in: then it returns, and the caller fails the step.
void AbandonOnVerifyMismatch(bool LineHeld, const std::function<void()>& CloseDisplay);

// Whether the image reaches to the end of the setup page; a short image would leave the ESC with
// an erased page where its firmware should be, so the user is told and nothing is sent.
bool FullWriteImageFits(const QByteArray& FlashStr, int32_t SetupAddress, int32_t PageSize);

// The steps after the display opened. Every failure closes the display; a block that differs
// from the image closes it and abandons the operation with "Flash verify failed." (see
// AbandonOnVerifyMismatch); a setup section that cannot be written shows "Error writing to the
// Flash!" after the display closed, unless the line was lost (the owner of the link tells that in
// its own box).
// A cancel of the open display stops the write before its next piece of the image, and before
// the setup section: false, with the ESC marked as after a power cut, and no box.
bool RunFullWrite(TFullWriteLink& Link, const TFullWriteBlocks& Blocks, TFlashMarkerForm Form,
                  const TVorlek& VorlekTarget, bool Verify);
