#pragma once

// Texts that the interactive flash and the batch flash of the ESC Flash page report alike. Each
// is a FormatStr format: its "\n" escapes become line feeds there.

#include "foundation/lang_res.h"
#include "foundation/util/string_format.h"

#include <QString>

// Refusals of an image or a target.
inline constexpr char sFlashFileWrongOrCorrupted[] =
    "Either the Flash file is wrong or corrupted\\nor of an unsupported revision.";
inline constexpr char sDifferentMCUClasses[] =
    "Found different MCU classes!\\nCurrent Target: %s: %s\\nHex File is for: %s";
inline constexpr char sDifferentESCLayouts[] =
    "Found different ESC Layouts!\\nCurrent Target %s: %s\\nHex File is for: %s";
// The layout an erased or damaged ESC is checked against: its neighbours', with why and whose.
inline constexpr char sNeighbourLayoutTarget[] =
    "%s, not its own: %s, so the layout is that of ESC#%d and every other ESC of this connection "
    "with the same MCU";
inline constexpr char sDifferentESCModes[] =
    "Found different ESC modes!\\nCurrent %s Mode (%s)\\ndoes not match ESC Mode of the Hex File "
    "(%s)";

inline constexpr char sImageTooLarge[] =
    "The size of the Hex you picked exceeds the available target space\\nAvailable space: %d "
    "Bytes.\\nRequired space: %d Bytes.";

// The write and what follows it.
inline constexpr char sFlashingCaption[] = "Flashing ESC# %d %s Rev. %s to %s";
inline constexpr char sFlashWriteFailed[] = "Failed to write/verify flash!";
inline constexpr char sFlashReadBackFailed[] = "Failed to read back setup after successful flash!";
inline constexpr char sFlashSettingsDifferent[] = "Settings are different!";
inline constexpr char sFlashedSuccessfully[] = "%s: Flashed \"%s\" successfully in %f s%s";
inline constexpr char sKeptSettingsWritten[] = "%s\\nCurrent settings written to ESC successfully";
inline constexpr char sKeptSettingsWriteFailed[] = "%s\\nCurrent settings write to ESC failed";
// The settings written back were kept for the ESC before this flash began (at the date given).
inline constexpr char sEarlierSettingsWritten[] =
    "%s\\nThe settings kept for this ESC on %s written to ESC successfully";
inline constexpr char sEarlierSettingsWriteFailed[] =
    "%s\\nThe settings kept for this ESC on %s could not be written to ESC";
// The settings came from a read after an interrupted flash, whose mark had replaced the name.
inline constexpr char sKeptSettingsWrittenNameLost[] =
    "%s\\nCurrent settings written to ESC, but not its name: the interrupted flash had replaced "
    "it. Enter the name on the ESC Setup page and write it with Write Setup.";
// The image is on the ESC but the settings it had were not written back.
inline constexpr char sKeptSettingsNotRestored[] =
    "%s: the firmware \"%s\" is flashed, but the settings the ESC had were not restored: it runs "
    "with the new firmware's default settings.\\nYour settings are on the ESC Setup page: write "
    "them from there with Write Setup.";

// The wrap of a failed flash: after the write completed ("succeeded in") or before.
inline constexpr char sFlashSucceededIn[] = "%s: Flash \"%s\" succeeded in %f s\\n%s%s";
inline constexpr char sFlashFailedIn[] = "%s: Flash \"%s\" failed in %f s\\n%s%s";

// The state of an ESC that a run left unfinished: the write had begun (the ESC is marked as a
// failed flash), or the run ended before it.
inline constexpr char sFlashInterrupted[] = "%s: interrupted - flash again to recover";
inline constexpr char sRunNotStarted[] = "%s: not started";
// A flash that did not start since the settings it puts at stake could not be kept (the reason).
inline constexpr char sFlashNotStarted[] = "%s: Flash not started; the ESC is as it was.\\n%s";
// A run's flash or verify of an ESC that lost its line: while the ESC's settings were read, or
// later in its exchanges.
inline constexpr char sRunLostInRead[] =
    "%s: %s \"%s\" Rev. %s aborted.\nThe connection was lost while its settings were read, before "
    "anything was written: the ESC is as it was.";
inline constexpr char sFlashLost[] = "The connection was lost during the flash.";
inline constexpr char sRunLost[] = "%s: %s \"%s\" Rev. %s aborted.\nThe connection was lost.";
inline constexpr char sRunCancelled[] = "Cancelled by the user.";

// The caution every flash report ends with; after a flash that wrote an ESC also the restart the
// ESC needs before use.
inline QString AfterFlashCaution(bool Wrote) {
    QString Text = ConvertEscapes(QString::fromLatin1(_rsFlashStdAfterFlashWarning));
    if (Wrote)
        Text +=
            QStringLiteral("\n\n") + ConvertEscapes(QString::fromLatin1(_rsPowerDownESCafterFlash));
    return Text;
}
