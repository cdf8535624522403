#pragma once

// The settings of an ESC whose write has not been read back whole yet, kept on disk as well as
// in the manager: a power or link loss, a close of the window or a crash in the write ends the
// program or leaves the ESC without settings, and the next read of that ESC, also after a new
// start, must still be able to give it its own settings and name back. One file per ESC unique id
// in a folder of the settings folder, holding only the plain setup section as the settings copy
// forms it, never a cipher key; the file's time is when the settings were kept. The folder and
// its files are the user's alone.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

class TVorlek;

// What the kept settings are: the settings an ESC had before a flash of it (of the firmware it
// had then: a write-back merges them into the new firmware's), or the section a Write Setup was
// writing (of the firmware on the ESC: it goes back as it stands).
enum class TKeptKind : uint8_t { BeforeFlash, SetupWrite };

struct TKeptSettings {
    std::unique_ptr<TVorlek> Settings;
    TKeptKind Kind = TKeptKind::BeforeFlash;
    QDateTime KeptAt;
};

// Replaces whatever is kept for Id with Settings, as a whole; a failure costs only the copy on
// disk and is logged.
void StoreKeptSettings(const QByteArray& Id, TKeptKind Kind, TVorlek& Settings);

// Reads what is kept for Id into Settings, which holds the ESC's current read (its bootloader
// revision bounds the values as in a copy), with its kind and when it was kept. False, and
// Settings untouched, when nothing is kept; a file that is not a section's size is refused
// unread, and one that does not read as whole settings is ignored, each with one log line.
bool LoadKeptSettings(const QByteArray& Id, TVorlek& Settings, TKeptKind& Kind, QDateTime& KeptAt);

void DropKeptSettings(const QByteArray& Id);

// The folder of the kept files.
QString KeptSettingsFolder();
