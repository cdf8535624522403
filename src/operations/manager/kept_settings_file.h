#pragma once

// The settings of an ESC whose write has not been read back whole yet, kept on disk as well as
// in the manager: a power or link loss, a close of the window or a crash in the write ends the
// program or leaves the ESC without settings, and the next read of that ESC, also after a new
// start, must still be able to give it its own settings and name back. One file per ESC unique id
// in a folder of the settings folder, holding the plain setup section as the settings copy forms
// it and the digest of the key file loaded when it was kept, never a cipher key; the file's time
// is when the settings were kept. The folder and its files are the user's alone: a file that
// others may write or that another user owns is not read.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class TVorlek;

// What the kept settings are: the settings an ESC had before a flash of it (of the firmware it
// had then: a write-back merges them into the new firmware's), or the section a Write Setup was
// writing (of the firmware on the ESC: it goes back as it stands).
enum class TKeptKind : uint8_t { BeforeFlash, SetupWrite };

// How the time settings were kept at is shown to the user.
inline const QString KeptAtFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

struct TKeptSettings {
    std::unique_ptr<TVorlek> Settings;
    TKeptKind Kind = TKeptKind::BeforeFlash;
    QDateTime KeptAt;
    // The digest of the key file loaded when they were kept (empty: there was none). A file of
    // the earlier format names none: it is taken as kept under the key file loaded now.
    std::optional<QByteArray> KeyFileDigest;
};

// Replaces whatever is kept for Id with Kept, as a whole; a failure costs only the copy on disk
// and is logged.
void StoreKeptSettings(const QByteArray& Id, const TKeptSettings& Kept);

// Reads what is kept for Id into Kept, the section bounded by the ESC's bootloader revision
// BootloaderRev: of two files the newer. False when nothing usable is kept; a file that is not
// the user's alone, is not a kept file's size or does not read as whole settings is ignored,
// each with one log line.
bool LoadKeptSettings(const QByteArray& Id, uint8_t BootloaderRev, TKeptSettings& Kept);

void DropKeptSettings(const QByteArray& Id);

// The folder of the kept files.
QString KeptSettingsFolder();
