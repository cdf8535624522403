#include "foundation/store/mem_ini_file.h"

#include "common/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString FixturesDir = QStringLiteral(VORLEK_FIXTURES_DIR);

}  // namespace

TEST(MemIniFile, ReadsAFileOfAnotherToolByItsRules) {
    TMemIniFile Ini(FixturesDir + "/ini_from_other_tool.ini");

    struct Lookup {
        const char* Section;
        const char* Ident;
        const char* Expected;
    };
    const Lookup Lookups[] = {
        {"general", "LANGUAGE", "English"},  // first of a repeated section and key
        {"General", "autoconnect", "1"},     // trimmed key and value
        {"General", "LastPort", ""},         // present but empty, not the default
        {"General", "Extra", "from a repeated section"},
        {"Interface", "baud", "fast"},  // first of a duplicate key
        {"Interface", "Filter", "Setup (*.ini);*.ini;*.ixi"},
        {"Interface", "Connect", "speed=fast=yes"},
        {"Interface", "Name", "Größe ÄÖÜ"},
        {"Interface", "Orphan", "<default>"},
        {"Interface", "a line without an equals sign", "<default>"},
        {"Music#1", "notes", "8c 8d 8e ; trailing"},
    };
    for (const auto& L : Lookups) {
        EXPECT_EQ(Ini.ReadString(L.Section, L.Ident, "<default>"), QString(L.Expected))
            << L.Section << "/" << L.Ident;
    }

    EXPECT_EQ(Ini.ReadSections(), QStringList({"General", "Interface", "MUSIC#1"}));
    EXPECT_EQ(Ini.ReadSection("INTERFACE"),
              QStringList({"Port", "Baud", "Filter", "Connect", "Zulu", "Alpha", "Name"}));
    EXPECT_EQ(Ini.ReadInteger("Interface", "Baud", 19200), 19200);
    EXPECT_TRUE(Ini.ReadBool("General", "AutoConnect", false));
    EXPECT_FALSE(Ini.Modified());
}

TEST(MemIniFile, RewritesAFileOfAnotherToolInItsOwnFormAndReadsItsOwnFilesBackUnchanged) {
    QTemporaryDir Dir;
    const QString Copy = Dir.filePath("copy.ini");
    ASSERT_TRUE(QFile::copy(FixturesDir + "/ini_from_other_tool.ini", Copy));

    TMemIniFile(Copy).UpdateFile();
    const QByteArray Rewritten = FileBytes(Copy);
    EXPECT_EQ(Rewritten, FileBytes(FixturesDir + "/ini_from_other_tool_rewritten.ini"));

    TMemIniFile(Copy).UpdateFile();
    EXPECT_EQ(FileBytes(Copy), Rewritten);
}

TEST(MemIniFile, WritesUpdateInPlaceAndAppendNewSectionsAndKeys) {
    TMemIniFile Ini(QString{});
    Ini.SetStrings({"[Folders]", "LogFiles=/a/", "ScreenShots=/b/", "[Style]", "X=1"});

    Ini.WriteString("FOLDERS", "logfiles", "/c/");
    Ini.WriteInteger("Style", "Count", -42);
    Ini.WriteBool("New", "On", true);
    Ini.WriteBool("New", "Off", false);

    EXPECT_EQ(Ini.GetStrings(),
              QStringList({"[Folders]", "LogFiles=/c/", "ScreenShots=/b/", "", "[Style]", "X=1",
                           "Count=-42", "", "[New]", "On=1", "Off=0", ""}));
}

TEST(MemIniFile, ReadsNumbersAndBooleansOrTheDefault) {
    TMemIniFile Ini(QString{});
    Ini.SetStrings({"[N]", "Dec=1200", "Neg=-7", "Plus=+5", "Hex=0x10", "Float=1.5",
                    "Big=2147483648", "Empty=", "Two=2", "Zero=0", "Word=true"});

    struct IntCase {
        const char* Ident;
        int32_t Expected;
    };
    const IntCase Ints[] = {{"Dec", 1200}, {"Neg", -7}, {"Plus", 5},   {"Hex", 99},
                            {"Float", 99}, {"Big", 99}, {"Empty", 99}, {"Missing", 99}};
    for (const auto& C : Ints)
        EXPECT_EQ(Ini.ReadInteger("N", C.Ident, 99), C.Expected) << C.Ident;

    EXPECT_TRUE(Ini.ReadBool("N", "Two", false));
    EXPECT_FALSE(Ini.ReadBool("N", "Zero", true));
    EXPECT_TRUE(Ini.ReadBool("N", "Word", true));
    EXPECT_FALSE(Ini.ReadBool("N", "Word", false));
}

TEST(MemIniFile, RefusesWhatWouldReadBackAsSomethingElse) {
    TMemIniFile Ini(QString{});
    Ini.WriteString("S", "Key", "kept");

    struct Refused {
        const char* Section;
        const char* Ident;
        const char* Value;
    };
    const Refused Cases[] = {
        {"S", "Key", "two\nlines"}, {"S", "Key", "old\rmac"}, {"S", "Ke\ny", "v"},
        {"S\nT", "Key", "v"},       {"S", "Key=1", "v"},      {"S", "", "v"},
        {"S", " \t ", "v"},         {"S", ";Key", "v"},       {"S", "[Key", "v]"},
    };
    for (const auto& C : Cases) {
        EXPECT_THROW(Ini.WriteString(C.Section, C.Ident, C.Value), EIniFileError) << C.Ident;
    }
    EXPECT_EQ(Ini.GetStrings(), QStringList({"[S]", "Key=kept", ""}));
}

// The file trims names, so written names are trimmed too: otherwise "Name " and "Name" would be
// two keys until the next save and one (with the second value lost) after it.
TEST(MemIniFile, TrimsSectionNamesAndKeysAsTheFileDoes) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("trimmed.ini");
    {
        TMemIniFile Ini(Path);
        Ini.WriteString(" Motors ", "Name\t", "first");
        Ini.WriteString("Motors", " name", "second");
        EXPECT_EQ(Ini.ReadString("Motors\t", "NAME ", ""), "second");
        EXPECT_EQ(Ini.GetStrings(), QStringList({"[Motors]", "Name=second", ""}));
        Ini.UpdateFile();
    }
    const TMemIniFile Again(Path);
    EXPECT_EQ(Again.ReadString(" motors", "Name ", ""), "second");
}

TEST(MemIniFile, ErasesSectionsAndKeysWhateverTheirCase) {
    TMemIniFile Ini(QString{});
    Ini.SetStrings({"[A]", "One=1", "Two=2", "[B]", "Three=3"});

    Ini.DeleteKey("a", "ONE");
    Ini.DeleteKey("Missing", "One");
    Ini.EraseSection("b");

    EXPECT_FALSE(Ini.ValueExists("A", "One"));
    EXPECT_TRUE(Ini.ValueExists("A", "two"));
    EXPECT_FALSE(Ini.SectionExists("B"));
    EXPECT_TRUE(Ini.SectionExists("a"));
    EXPECT_EQ(Ini.GetStrings(), QStringList({"[A]", "Two=2", ""}));
}

TEST(MemIniFile, KeepsChangesInMemoryUntilTheFileIsWritten) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("settings.ini");
    PutFile(Path, "[S]\nKey=old\n");

    {
        TMemIniFile Ini(Path);
        Ini.WriteString("S", "Key", "new");
        EXPECT_TRUE(Ini.Modified());
        EXPECT_EQ(FileBytes(Path), QByteArray("[S]\nKey=old\n"));
    }
    EXPECT_EQ(FileBytes(Path), QByteArray("[S]\nKey=old\n"));  // no auto-save

    {
        TMemIniFile Ini(Path);
        Ini.SetAutoSave(true);
        Ini.WriteString("S", "Key", "new");
    }
    EXPECT_EQ(FileBytes(Path), QByteArray("[S]\nKey=new\n\n"));
}

TEST(MemIniFile, ReadsAFileInTheWindowsCodePage) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("old.ini");
    PutFile(Path, "[ESC1]\r\nName=Motor \xE4\xF6\xFC\r\n");

    EXPECT_EQ(TMemIniFile(Path).ReadString("ESC1", "Name", ""), QString("Motor äöü"));
}

TEST(MemIniFile, ReportsAFileThatCannotBeWritten) {
    QTemporaryDir Dir;
    TMemIniFile Missing(Dir.filePath("no such folder/settings.ini"));
    Missing.WriteString("S", "Key", "v");
    EXPECT_THROW(Missing.UpdateFile(), EIniFileError);

    // A folder where the file should be counts as no file, and writing over it fails.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("taken.ini"));
    TMemIniFile OnFolder(Dir.filePath("taken.ini"));
    EXPECT_TRUE(OnFolder.ReadSections().isEmpty());
    EXPECT_THROW(OnFolder.UpdateFile(), EIniFileError);
    EXPECT_TRUE(QFileInfo(Dir.filePath("taken.ini")).isDir());
}
