#pragma once

// The program's folders and the switches set once at start-up, before any window exists. Every
// folder path ends with "/".

#include <QString>

extern QString MyResourceDir;  // base of the program's own read-only data
extern QString MyDocumentDir;  // base of user data
extern QString sManualsDir;
extern QString sSettingsDir;
extern QString sMusicDir;
extern QString sScreenshotInitialDir;
extern QString sVorlek32HexDir;
extern QString sArduino4wifDir;
extern QString sArduino1WireHexDir;

// The desktop is an elementary OS release whose windows need sizing and placing help.
extern bool NeedLinuxElementaryFix;
// Style switching is allowed (set by InitAppPaths).
extern bool globalStylesEnabled;
// The expert-mode switch; the main window sets it.
extern bool globalExpertMode;

// True when the operating system's name text names an elementary OS release that needs the fix.
bool IsLinuxElementaryFixNeeded(const QString& OsName);

// The start-up hook: sets the switches, forms every folder path from ExeDir (the executable's
// folder, with or without a trailing "/") and creates the user-data folders that are missing.
// A folder that cannot be created is not reported: the Part that writes into it fails there.
void InitAppPaths(const QString& ExeDir);
