/*
 * Builds every program folder path from the executable's folder and keeps them in globals,
 * together with the start-up switches. InitAppPaths must run before anything reads these paths;
 * until then they are empty strings. The program's data base and the user-data base are the same
 * folder, so every path here sits under the executable's folder. Only the settings, music,
 * screenshot and hex-file folders are created; the manuals and interface folders are only named.
 */
#include "foundation/store/app_paths.h"

#include "foundation/util/file_utils.h"
#include "foundation/util/string_format.h"

#include <QDir>
#include <QSysInfo>

#include <array>

// After InitAppPaths this holds the executable's folder with a trailing "/".
QString MyResourceDir;
// InitAppPaths sets this to the same folder as MyResourceDir.
QString MyDocumentDir;
QString sManualsDir;
QString sSettingsDir;
QString sMusicDir;
QString sScreenshotInitialDir;
QString sVorlek32HexDir;
QString sArduino4wifDir;
QString sArduino1WireHexDir;

bool NeedLinuxElementaryFix = false;
bool globalStylesEnabled = false;
bool globalExpertMode = false;

namespace {

const QString sManualsFolder = QStringLiteral("Manuals");
const QString sSettingsFolder = QStringLiteral("Settings");
const QString sMusicFolder = QStringLiteral("Music");
const QString sScreenShotsFolder = QStringLiteral("ScreenShots");
const QString sHexFilesFolder = QStringLiteral("Vorlek32_HexFiles");
const QString sInterfacesFolder = QStringLiteral("Interfaces");
const QString sArduino4wifFolder = QStringLiteral("Arduino4w-if");
const QString sArduino1WireFolder = QStringLiteral("Arduino1Wire");

const QString sElementaryOs = QStringLiteral("elementary os");
const std::array<QString, 6> ElementaryReleasesNeedingFix = {
    QStringLiteral("jupiter"), QStringLiteral("luna"), QStringLiteral("freya"),
    QStringLiteral("loki"),    QStringLiteral("juno"), QStringLiteral("hera")};

// The result ends with "/" only when Base already does; for example "/opt/app/" and "Music" give
// "/opt/app/Music/".
QString SubFolder(const QString& Base, const QString& Name) {
    return Base + Name + u'/';
}

void CreateFolder(const QString& Path) {
    // mkpath also creates any missing parent folders; its success flag is ignored here.
    QDir().mkpath(Path);
}

}  // namespace

bool IsLinuxElementaryFixNeeded(const QString& OsName) {
    // Matching ignores ASCII case, so "elementary OS" and "Elementary OS" both match.
    const QString Name = AsciiLowerCase(OsName);
    if (!Name.contains(sElementaryOs))
        return false;
    // Both the product name and a listed release must appear. "elementary OS 5.1 Hera" gives true,
    // but a release not in the list gives false.
    for (const QString& Release : ElementaryReleasesNeedingFix)
        if (Name.contains(Release))
            return true;
    return false;
}

void InitAppPaths(const QString& ExeDir) {
    NeedLinuxElementaryFix = IsLinuxElementaryFixNeeded(QSysInfo::prettyProductName());
    globalStylesEnabled = true;

    MyResourceDir = WithTrailingSlash(ExeDir);
    MyDocumentDir = MyResourceDir;

    sManualsDir = SubFolder(MyResourceDir, sManualsFolder);
    const QString InterfacesDir = SubFolder(MyResourceDir, sInterfacesFolder);
    sSettingsDir = SubFolder(MyDocumentDir, sSettingsFolder);
    sMusicDir = SubFolder(MyDocumentDir, sMusicFolder);
    sScreenshotInitialDir = SubFolder(MyDocumentDir, sScreenShotsFolder);

    // These run after the paths are formed, so each folder is created at the same path that the
    // globals report.
    CreateFolder(sSettingsDir);
    CreateFolder(sMusicDir);
    CreateFolder(sScreenshotInitialDir);

    sVorlek32HexDir = SubFolder(MyDocumentDir, sHexFilesFolder);
    CreateFolder(sVorlek32HexDir);

    sArduino4wifDir = SubFolder(InterfacesDir, sArduino4wifFolder);
    sArduino1WireHexDir = SubFolder(InterfacesDir, sArduino1WireFolder);
}
