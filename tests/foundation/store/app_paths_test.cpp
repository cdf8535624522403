/*
 * Checks InitAppPaths and IsLinuxElementaryFixNeeded. InitAppPaths derives every program folder
 * from the executable's folder, creates only the data folders and turns styles back on. Each test
 * passes its own temporary folder, so the global folder names set by one test are overwritten by
 * the next.
 */
#include "foundation/store/app_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Lists every entry below Root, recursively and as full paths, sorted so a comparison does not
// depend on the order the file system gives them.
QStringList TreeOf(const QString& Root) {
    QStringList Entries;
    QDirIterator It(Root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (It.hasNext())
        Entries << It.next();
    Entries.sort();
    return Entries;
}

}  // namespace

TEST(AppPaths, InitAppPathsFormsEveryFolderAndCreatesTheDataFolders) {
    QTemporaryDir Temp;
    ASSERT_TRUE(Temp.isValid());
    const QString Exe = Temp.path() + "/bin";  // no trailing separator
    // Cleared first so the last check shows that InitAppPaths sets it back.
    globalStylesEnabled = false;
    InitAppPaths(Exe);

    // Every folder ends in '/', although Exe was passed without one.
    const QString Base = Exe + '/';
    EXPECT_EQ(MyResourceDir, Base);
    EXPECT_EQ(MyDocumentDir, Base);
    EXPECT_EQ(sManualsDir, Base + "Manuals/");
    EXPECT_EQ(sSettingsDir, Base + "Settings/");
    EXPECT_EQ(sMusicDir, Base + "Music/");
    EXPECT_EQ(sScreenshotInitialDir, Base + "ScreenShots/");
    EXPECT_EQ(sVorlek32HexDir, Base + "Vorlek32_HexFiles/");
    EXPECT_EQ(sArduino4wifDir, Base + "Interfaces/Arduino4w-if/");
    EXPECT_EQ(sArduino1WireHexDir, Base + "Interfaces/Arduino1Wire/");
    EXPECT_TRUE(globalStylesEnabled);

    // Only the four data folders exist, their missing parent included.
    EXPECT_EQ(TreeOf(Temp.path()),
              QStringList({Temp.path() + "/bin", Base + "Music", Base + "ScreenShots",
                           Base + "Settings", Base + "Vorlek32_HexFiles"}));
}

TEST(AppPaths, ASecondRunLeavesFoldersAndContentsAlone) {
    QTemporaryDir Temp;
    ASSERT_TRUE(Temp.isValid());
    const QString Exe = Temp.path() + '/';
    InitAppPaths(Exe);
    QFile Settings(sSettingsDir + "Vorlek.ini");
    ASSERT_TRUE(Settings.open(QIODevice::WriteOnly));
    Settings.write("[Main]\n");
    Settings.close();
    const QStringList Before = TreeOf(Temp.path());

    // The same folder a second time: nothing is added or removed, and the file written in between
    // keeps its contents.
    InitAppPaths(Exe);
    EXPECT_EQ(TreeOf(Temp.path()), Before);
    ASSERT_TRUE(Settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(Settings.readAll(), "[Main]\n");
}

TEST(AppPaths, AFolderThatCannotBeCreatedIsNotReported) {
    QTemporaryDir Temp;
    ASSERT_TRUE(Temp.isValid());
    QFile Blocker(Temp.path() + "/Settings");  // a file where the folder belongs
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    // Temp.path() has no trailing '/'; the Settings folder cannot be made because of the file, no
    // error is raised, and the other folders are still created.
    InitAppPaths(Temp.path());
    EXPECT_FALSE(QFileInfo(sSettingsDir).isDir());
    EXPECT_TRUE(QFileInfo(sMusicDir).isDir());
}

TEST(AppPaths, ElementaryReleasesThatNeedTheFix) {
    const struct {
        const char* OsName;
        bool Expected;
    } Cases[] = {
        {"elementary OS 5.1.7 Hera", true}, {"ELEMENTARY OS 0.4 LOKI", true},
        {"Juno elementary os 5.0", true},   {"elementary OS 7 Horus", false},
        {"Ubuntu 22.04 LTS", false},        {"Debian hera", false},
        {"elementaryOS 5 Hera", false},
    };
    // The cases show a case-insensitive match on "elementary os", with its space and anywhere in
    // the name, true for the 5 and 0.4 releases and false for release 7 and for other systems.
    for (const auto& C : Cases)
        EXPECT_EQ(IsLinuxElementaryFixNeeded(C.OsName), C.Expected) << C.OsName;
}
