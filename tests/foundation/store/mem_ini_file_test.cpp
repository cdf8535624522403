/*
 * Tests TMemIniFile, which holds an ini file as lines in memory, matches section and key names
 * whatever their case, and writes to disk only through UpdateFile or auto-save. Files made by
 * another tool, and their expected rewritten form, come from the fixtures folder; written files go
 * to temporary folders. GetStrings exposes the lines in memory, so the tests pin both the file
 * layout and the lookup rules, up to long runs of random edits checked against a simple model.
 */
#include "foundation/store/mem_ini_file.h"

#include "common/file_size_limit.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The fixtures folder comes from the build as VORLEK_FIXTURES_DIR.
const QString FixturesDir = QStringLiteral(VORLEK_FIXTURES_DIR);

}  // namespace

TEST(MemIniFile, ReadsAFileOfAnotherToolByItsRules) {
    TMemIniFile Ini(FixturesDir + "/ini_from_other_tool.ini");

    struct Lookup {
        const char* Section;
        const char* Ident;
        const char* Expected;
    };
    // A repeated section adds its new keys to the first one, and an absent key or a line without
    // '=' gives the default.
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

    // Sections are listed once each, and a section's keys once each in file order.
    EXPECT_EQ(Ini.ReadSections(), QStringList({"General", "Interface", "MUSIC#1"}));
    EXPECT_EQ(Ini.ReadSection("INTERFACE"),
              QStringList({"Port", "Baud", "Filter", "Connect", "Zulu", "Alpha", "Name"}));
    // "fast" is no number, so the default comes back; "1" reads as true.
    EXPECT_EQ(Ini.ReadInteger("Interface", "Baud", 19200), 19200);
    EXPECT_TRUE(Ini.ReadBool("General", "AutoConnect", false));
    // Reading alone leaves the store unmodified.
    EXPECT_FALSE(Ini.Modified());
}

TEST(MemIniFile, RewritesAFileOfAnotherToolInItsOwnFormAndReadsItsOwnFilesBackUnchanged) {
    QTemporaryDir Dir;
    const QString Copy = Dir.filePath("copy.ini");
    ASSERT_TRUE(QFile::copy(FixturesDir + "/ini_from_other_tool.ini", Copy));

    // UpdateFile writes even though nothing was changed, putting the file into the class's own
    // layout.
    TMemIniFile(Copy).UpdateFile();
    const QByteArray Rewritten = FileBytes(Copy);
    EXPECT_EQ(Rewritten, FileBytes(FixturesDir + "/ini_from_other_tool_rewritten.ini"));

    // A second rewrite gives the same bytes, so that layout is stable.
    TMemIniFile(Copy).UpdateFile();
    EXPECT_EQ(FileBytes(Copy), Rewritten);
}

TEST(MemIniFile, AFullDiskIsAnErrorAndKeepsTheOldSettings) {
    QTemporaryDir Dir;
    const QString Name = Dir.filePath("settings.ini");
    PutFile(Name, "[Old]\nKey=1\n");
    TMemIniFile Ini(Name);
    // The 200 characters make the new file larger than the 64-byte limit set below.
    Ini.WriteString("New", "Eep_Name", QString(200, 'x'));
    QString Error;
    {
        // The limit holds only inside this block.
        const TFileSizeLimit Full(64);
        try {
            Ini.UpdateFile();
        } catch (const EIniFileError& E) {
            Error = E.Message();
        }
    }
    // The system's reason for the failed write, not a short count without one.
    EXPECT_EQ(Error, QString("Cannot write file \"%1\". %2").arg(Name, SystemReason(EFBIG)));
    // The old file keeps its bytes, no other file is left in the folder, and the store stays
    // modified so a later save can try again.
    EXPECT_EQ(FileBytes(Name), "[Old]\nKey=1\n");
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"settings.ini"});
    EXPECT_TRUE(Ini.Modified());
}

TEST(MemIniFile, WritesAByteOrderMarkOnlyWhenAskedAndReadsPastIt) {
    QTemporaryDir Dir;
    const QString Name = Dir.filePath("bom.ini");
    // The same file is written twice, without and then with the mark, each write replacing it.
    for (const bool Mark : {false, true}) {
        SCOPED_TRACE(Mark);
        TMemIniFile Ini(Name);
        Ini.SetWriteByteOrderMark(Mark);
        Ini.WriteString("ESC0", "Eep_Name", "Ä");
        Ini.UpdateFile();
        const QByteArray Expected =
            QByteArray(Mark ? "\xEF\xBB\xBF" : "") + "[ESC0]\nEep_Name=\xC3\x84\n\n";
        EXPECT_EQ(FileBytes(Name), Expected);
        // Reading back finds the section whether or not the file starts with the mark.
        EXPECT_EQ(TMemIniFile(Name).ReadSections(), QStringList{"ESC0"});
    }
}

TEST(MemIniFile, WritesUpdateInPlaceAndAppendNewSectionsAndKeys) {
    TMemIniFile Ini(QString{});
    Ini.SetStrings({"[Folders]", "LogFiles=/a/", "ScreenShots=/b/", "[Style]", "X=1"});

    // The existing key is matched whatever its case and keeps its spelling and place; new keys go
    // to the end of their section, new sections to the end of the file, each section followed by a
    // blank line, and booleans are written as 1 and 0.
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
    // Only decimal numbers with an optional sign that fit 32 bits are read; hex, fractions,
    // 2147483648 (one past the largest int32_t), empty and missing values all give the default 99.
    const IntCase Ints[] = {{"Dec", 1200}, {"Neg", -7}, {"Plus", 5},   {"Hex", 99},
                            {"Float", 99}, {"Big", 99}, {"Empty", 99}, {"Missing", 99}};
    for (const auto& C : Ints)
        EXPECT_EQ(Ini.ReadInteger("N", C.Ident, 99), C.Expected) << C.Ident;

    // Any nonzero number reads as true and 0 as false; a value that is no number gives back the
    // default.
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
    // Line breaks anywhere, '=' in a key, an empty or blank key, and keys starting with ';' or '['
    // are refused, since each such line would read back differently.
    const Refused Cases[] = {
        {"S", "Key", "two\nlines"}, {"S", "Key", "old\rmac"}, {"S", "Ke\ny", "v"},
        {"S\nT", "Key", "v"},       {"S", "Key=1", "v"},      {"S", "", "v"},
        {"S", " \t ", "v"},         {"S", ";Key", "v"},       {"S", "[Key", "v]"},
        {"S", "[Key]", "v"},
    };
    for (const auto& C : Cases) {
        EXPECT_THROW(Ini.WriteString(C.Section, C.Ident, C.Value), EIniFileError) << C.Ident;
    }
    // Every refused write leaves the store as it was.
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
        // Trimmed names make both writes and this read meet on one key, spelled as first written.
        EXPECT_EQ(Ini.ReadString("Motors\t", "NAME ", ""), "second");
        EXPECT_EQ(Ini.GetStrings(), QStringList({"[Motors]", "Name=second", ""}));
        Ini.UpdateFile();
    }
    const TMemIniFile Again(Path);
    // The saved file reads back the same value.
    EXPECT_EQ(Again.ReadString(" motors", "Name ", ""), "second");
}

TEST(MemIniFile, TrimsValuesAsTheFileDoes) {
    TMemIniFile Ini(QString{});
    Ini.WriteString("S", "Name", " My ESC\t");
    // The literal is split so the hex escape ends after \x01; joined, it would run on into "8a".
    // The leading \x01 and the trailing space are both dropped from the value.
    Ini.WriteString("S", "Notes",
                    "\x01"
                    "8a,8b ");
    EXPECT_EQ(Ini.GetStrings(), QStringList({"[S]", "Name=My ESC", "Notes=8a,8b", ""}));
}

TEST(MemIniFile, WhatItWritesReadsBackUnchanged) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("odd.ini");
    struct TWritten {
        const char* Section;
        const char* Ident;
        const char* Value;
    };
    // Values with '=', ';' or brackets, empty values, brackets in section names and non-ASCII text
    // must all survive a save and a reload.
    const TWritten Cases[] = {
        {"S", "Key", "a=b=c"},      {"S", "Inner blank", "one two"},
        {"S", "Semi;colon", ";v"},  {"S", "#hash", "[not a section]"},
        {"S", "Empty", ""},         {"S]x", "Key", "v"},
        {"[S", "Key", "v"},         {"M", "NOTES", "8a#5,8b,4p"},
        {"U", "Grün", "Ölpreis €"},
    };
    {
        TMemIniFile Ini(Path);
        for (const TWritten& C : Cases)
            Ini.WriteString(C.Section, C.Ident, C.Value);
        Ini.UpdateFile();
    }
    const TMemIniFile Back(Path);
    for (const TWritten& C : Cases) {
        EXPECT_EQ(Back.ReadString(C.Section, C.Ident, "missing"), QString(C.Value)) << C.Ident;
    }
    // Rewriting the reloaded file changes none of its lines.
    TMemIniFile Again(Path);
    Again.UpdateFile();
    EXPECT_EQ(TMemIniFile(Path).GetStrings(), Back.GetStrings());
}

namespace {

// Builds Sections sections of five keys each; key K of section S holds S * 5 + K, so key 4 of
// section 2 holds 14.
QStringList ManySections(int Sections) {
    QStringList Lines;
    for (int S = 0; S < Sections; ++S) {
        Lines.append(QString("[ESC%1]").arg(S));
        for (int K = 0; K < 5; ++K)
            Lines.append(QString("Eep_Parameter_%1=%2").arg(K).arg(S * 5 + K));
    }
    return Lines;
}

// The processor time this thread has had, in ns: while a busy machine gives the core to others
// the clock runs on, and how long it does differs from one load to the next.
qint64 ThreadCpuNs() {
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return qint64{Now.tv_sec} * 1000000000 + Now.tv_nsec;
}

// Times only SetStrings; the same store is reused, so the large load replaces the small one.
qint64 LoadTime(TMemIniFile& Ini, const QStringList& Lines) {
    const qint64 Start = ThreadCpuNs();
    Ini.SetStrings(Lines);
    return ThreadCpuNs() - Start;
}

}  // namespace

TEST(MemIniFile, LoadsALargeFileInTimeInProportionToIt) {
    // Four times the sections take about four times as long with indexed lookups, sixteen
    // times as long with lookups that search every section; a ratio of processor times, so that
    // a machine that is busy during one load and not the other does not count.
    constexpr int Sections = 16000;
    const QStringList Small = ManySections(Sections / 4);
    const QStringList Large = ManySections(Sections);
    TMemIniFile Ini(QString{});
    const qint64 SmallTime = LoadTime(Ini, Small);
    const qint64 LargeTime = LoadTime(Ini, Large);
    // The bound of 10 lies between the ratios of 4 and 16 named above.
    EXPECT_LT(LargeTime, 10 * SmallTime);
    EXPECT_EQ(Ini.ReadSections().size(), Sections);
    // The last key of the last section, 15999 * 5 + 4 = 79999, found with its names in another
    // case.
    EXPECT_EQ(Ini.ReadInteger("esc15999", "EEP_PARAMETER_4", -1), 15999 * 5 + 4);
    // After removals the remaining lookups still find their keys and the removed ones are gone.
    Ini.EraseSection("ESC0");
    Ini.DeleteKey("ESC1", "Eep_Parameter_0");
    EXPECT_EQ(Ini.ReadInteger("ESC15999", "Eep_Parameter_4", -1), 15999 * 5 + 4);
    EXPECT_EQ(Ini.ReadInteger("ESC1", "Eep_Parameter_1", -1), 6);
    EXPECT_FALSE(Ini.ValueExists("ESC1", "Eep_Parameter_0"));
    EXPECT_FALSE(Ini.SectionExists("ESC0"));
}

namespace {

// What the file should hold: sections in order, each with its keys in order.
using TExpectedFile = std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>>;

// Finds an entry of the model by name, ignoring case as the store does.
template <typename T>
auto FindByName(T& List, const QString& Name) {
    return std::find_if(List.begin(), List.end(), [&Name](const auto& Item) {
        return Item.first.compare(Name, Qt::CaseInsensitive) == 0;
    });
}

// Lays out the model as GetStrings should: a header line, its keys, then a blank line.
QStringList LinesOf(const TExpectedFile& Expected) {
    QStringList Lines;
    for (const auto& [Section, Keys] : Expected) {
        Lines << "[" + Section + "]";
        for (const auto& [Key, Value] : Keys)
            Lines << Key + "=" + Value;
        Lines << "";
    }
    return Lines;
}

}  // namespace

// Long runs of writes, key deletions and section erasures, with names in changing case: every
// lookup and the order of the file stay right while the class reuses and compacts its storage.
TEST(MemIniFile, EditsInAnyOrderKeepLookupsAndOrderRight) {
    // A fixed seed makes every run take the same steps.
    QRandomGenerator Random(42);
    TMemIniFile Ini(QString{});
    TExpectedFile Expected;
    // Draws one of Count names built on Stem, upper-cased half of the time so matching must ignore
    // case.
    const auto Name = [&Random](const char* Stem, int Count) {
        QString Text = Stem + QString::number(Random.bounded(Count));
        return Random.bounded(2) ? Text.toUpper() : Text;
    };
    for (int Step = 0; Step < 20000; ++Step) {
        const QString Section = Name("Sec", 40);
        const QString Key = Name("key", 12);
        auto S = FindByName(Expected, Section);
        // One step in ten erases a section, two delete a key, and the other seven write a value.
        const int Action = Random.bounded(10);
        if (Action == 0) {
            Ini.EraseSection(Section);
            if (S != Expected.end()) {
                Expected.erase(S);
                S = Expected.end();
            }
        } else if (Action <= 2) {
            Ini.DeleteKey(Section, Key);
            if (S != Expected.end()) {
                auto K = FindByName(S->second, Key);
                if (K != S->second.end())
                    S->second.erase(K);
            }
        } else {
            const QString Value = QString::number(Step);
            Ini.WriteString(Section, Key, Value);
            // A new section goes to the model's end and a new key to the end of its section, the
            // order the file keeps.
            if (S == Expected.end())
                S = Expected.insert(Expected.end(), {Section, {}});
            auto K = FindByName(S->second, Key);
            if (K == S->second.end())
                S->second.push_back({Key, Value});
            else
                K->second = Value;
        }
        const bool Present = S != Expected.end() && FindByName(S->second, Key) != S->second.end();
        // Names in yet another case must still find the same entries.
        ASSERT_EQ(Ini.ValueExists(Section.toLower(), Key.toUpper()), Present) << Step;
        ASSERT_EQ(Ini.SectionExists(Section), S != Expected.end()) << Step;
        if (Present)
            ASSERT_EQ(Ini.ReadString(Section, Key, {}), FindByName(S->second, Key)->second);
    }
    // After all steps the whole file must match the model, order included.
    EXPECT_EQ(Ini.GetStrings(), LinesOf(Expected));
}

TEST(MemIniFile, ErasesSectionsAndKeysWhateverTheirCase) {
    TMemIniFile Ini(QString{});
    Ini.SetStrings({"[A]", "One=1", "Two=2", "[B]", "Three=3"});

    Ini.DeleteKey("a", "ONE");
    // Deleting from a missing section does nothing.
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
        // With auto-save on, destroying the store writes the change, and the file gains the blank
        // line after its section.
        Ini.SetAutoSave(true);
        Ini.WriteString("S", "Key", "new");
    }
    EXPECT_EQ(FileBytes(Path), QByteArray("[S]\nKey=new\n\n"));
}

TEST(MemIniFile, ReadsAFileInTheWindowsCodePage) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("old.ini");
    // Bytes that are not valid UTF-8, with CRLF line ends, must be read in the Windows code page.
    PutFile(Path, "[ESC1]\r\nName=Motor \xE4\xF6\xFC\r\n");

    EXPECT_EQ(TMemIniFile(Path).ReadString("ESC1", "Name", ""), QString("Motor äöü"));
}

TEST(MemIniFile, ReportsAFileThatCannotBeWritten) {
    QTemporaryDir Dir;
    // Saving into a folder that does not exist throws.
    TMemIniFile Missing(Dir.filePath("no such folder/settings.ini"));
    Missing.WriteString("S", "Key", "v");
    EXPECT_THROW(Missing.UpdateFile(), EIniFileError);

    // A folder where the file should be counts as no file, and writing over it fails.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("taken.ini"));
    TMemIniFile OnFolder(Dir.filePath("taken.ini"));
    EXPECT_TRUE(OnFolder.ReadSections().isEmpty());
    EXPECT_THROW(OnFolder.UpdateFile(), EIniFileError);
    // The failed write leaves the folder in place.
    EXPECT_TRUE(QFileInfo(Dir.filePath("taken.ini")).isDir());
}
