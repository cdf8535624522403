#pragma once

// Firmware revision numbers: one integer main * 1000 + sub * 10 + subsub (32.8.5 is 32085, 32.10
// is 32100), their texts, and the firmware file names built from them.

#include "foundation/tables/parameter_table.h"

#include <QString>

#include <cstdint>

// The revisions FirmwareRevisionToString can show.
inline constexpr int32_t LowestFirmwareRevision = 31000;
inline constexpr int32_t HighestFirmwareRevision = 32255;

int32_t MakeFirmwareRevision(uint8_t Main, uint8_t Sub, uint8_t SubSub);
// The setup section's sub-revision byte carries sub * 10 + subsub.
int32_t RevisionFromSetupBytes(uint8_t Main, uint8_t SubByte);

// Reads "32.8.5", "32.8", "32_85" or "32_8"; 0 for anything else. Never fails.
int32_t ParseFirmwareRevision(const QString& Text);

// Sep "." gives 32.8.5 / 32.8 / 32.10; Sep "_" gives 32_85 / 32_8 / 32_100. A revision outside
// LowestFirmwareRevision..HighestFirmwareRevision shows the error and abandons the operation
// (ShowErrorAndAbort).
QString FirmwareRevisionToString(int32_t Rev, const QString& Sep);
// The same text for any revision, without the range check: settings of newer firmware must still
// have their revision named.
QString FirmwareRevisionText(int32_t Rev, const QString& Sep);

// "AIKON_A01_Multi_32_85.Hex". Target comes from an ESC or the firmware server: one that could
// leave the folder the name is joined to ("/", "\", "..", a leading ".") is refused through
// ShowErrorAndAbort.
QString MakeHexFileName(const QString& Target, TESCMode Mode, uint8_t Main, uint8_t Sub,
                        uint8_t SubSub);
