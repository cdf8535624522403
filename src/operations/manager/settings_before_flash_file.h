#pragma once

// The settings an ESC had before a flash of it that has not completed, kept on disk as well as
// in the manager: a close of the window or a crash in the write ends the program, and the next
// start must still be able to give the ESC its own settings and name back. One file per ESC unique
// id in a folder of the settings folder, holding the plain setup section as the settings copy
// forms it; the cipher keys are never in it.

#include <QByteArray>
#include <QString>

class TVorlek;

// The file that keeps the settings of the ESC with unique id Id.
QString SettingsBeforeFlashFile(const QByteArray& Id);

// Replaces the file of Id with Settings, as a whole; a failure costs only the copy on disk and
// is logged.
void StoreSettingsBeforeFlash(const QByteArray& Id, TVorlek& Settings);

// Reads the file of Id into Settings, which holds the ESC's current read (its bootloader revision
// bounds the values as in a copy). False, and Settings untouched, when there is no file; a file
// that does not read as whole settings is also ignored, with one log line.
bool LoadSettingsBeforeFlash(const QByteArray& Id, TVorlek& Settings);

void DropSettingsBeforeFlash(const QByteArray& Id);
