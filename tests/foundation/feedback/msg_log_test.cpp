/*
 * Tests how the message log builds its item tree through the free Log functions. Most cases are
 * call scripts run by RunScript, and the resulting tree is compared as LogTreeText. In that
 * notation, as the cases show, '+' joins the segments of one line, ',' separates lines, ':colour'
 * marks a segment's colour and braces hold a line's children. The log is global state, so the
 * fixture switches it off, clears it and sets Loglevel to 1 around each test, and table tests
 * clear it for each case. Other tests cover pausing, levels, hex dumps, written/verified listings,
 * the header and the notices sent to a display.
 */
#include "foundation/feedback/msg_log.h"

#include "foundation/log_tree_text.h"
#include "foundation/store/main_ini_file.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <map>

namespace {

// Runs a call script: calls separated by ";", each a name and an optional argument, e.g.
// "Ln A;Begin;Ln B;End;Result 1". Logging is switched on first.
void RunScript(const QString& Script) {
    // Maps each script name to the log call it makes. The argument is the text after the first
    // space, or empty if there is none; Dump and Written read it as hex bytes.
    const std::map<QString, std::function<void(const QString&)>> Calls = {
        {"Add", [](const QString& A) { LogAdd(A); }},
        {"Ln", [](const QString& A) { LogAddLn(A); }},
        {"Green", [](const QString& A) { LogAddGreen(A); }},
        {"LnRed", [](const QString& A) { LogAddLnRed(A); }},
        {"LnInfo", [](const QString& A) { LogAddLnInfo(A); }},
        {"New", [](const QString&) { LogNewLine(); }},
        {"Append", [](const QString& A) { LogAppendToLast(A, LogColor::Grey, -1); }},
        {"Result", [](const QString& A) { LogResult(A == "1"); }},
        {"Begin", [](const QString&) { LogBeginGroup(); }},
        {"End", [](const QString&) { LogEndGroup(); }},
        {"SetLevel", [](const QString& A) { LogSetLevel(A.toInt()); }},
        {"Pause", [](const QString&) { LogPause(); }},
        {"Resume", [](const QString& A) { LogResume(A == "1"); }},
        {"On", [](const QString&) { LogSwitchOn(); }},
        {"Off", [](const QString&) { LogSwitchOff(); }},
        {"Clear", [](const QString&) { LogClear(); }},
        {"Dump", [](const QString& A) { LogHexDump(QByteArray::fromHex(A.toLatin1()), true, 0); }},
        {"Written",
         [](const QString& A) {
             LogWrittenVerified(QByteArray::fromHex(A.toLatin1()), {}, false, true);
         }},
    };
    // Because logging starts on, any Off or Pause in a script is part of what the case tests.
    LogSwitchOn();
    for (const QString& Call : Script.split(';', Qt::SkipEmptyParts)) {
        const QString Name = Call.section(' ', 0, 0);
        const QString Arg = Call.section(' ', 1);
        // An unknown name fails the test, and ASSERT returns from RunScript, so the rest of the
        // script is skipped.
        ASSERT_TRUE(Calls.count(Name)) << Name.toStdString();
        Calls.at(Name)(Arg);
    }
}

class MsgLog : public testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        LogSwitchOff();
        LogClear();
        // Loglevel is a global filter, so a test that raises it must not leak its value into the
        // next test.
        Loglevel = 1;
    }
};

struct TScriptCase {
    const char* Script;
    const char* Tree;
};

TEST_F(MsgLog, CallScriptsBuildTheExpectedTree) {
    // An empty Add and repeated New calls add no line, and Append or Result on an empty log writes
    // nothing. Result appends OK or FAILED to the current line, which after End is the group's
    // owner. End returns to the owning line, so 'Ln A;Begin;Add B;End;Add C' continues A, and
    // extra Ends are ignored. SetLevel makes the next line a sibling at that level, at most one
    // level deeper than the current item; a negative level goes to the top.
    const TScriptCase Cases[] = {
        // Lines and segments.
        {"Add A;Add B", "A+B"},
        {"Ln A;Add B", "A,B"},
        {"Add ;Ln A", "A"},
        {"Add A;New;New;Add B", "A,B"},
        {"Green G;LnRed R;LnInfo I", "G:green+R:red,I:blue"},
        // Appending to the last item, open line or not.
        {"Ln A;Append ", "A+:grey"},
        {"Ln A;Append x;Add B", "A+x:grey,B"},
        {"Append x;Result 1", ""},
        {"Ln A;Clear;Result 1", ""},
        // Groups and results.
        {"Ln A;Begin;Ln B;Ln C;End;Result 1", "A+OK:green{B,C}"},
        {"Ln A;Begin;Ln B;Result 0;End;Result 1", "A+OK:green{B+FAILED:red}"},
        {"Ln A;Begin;Begin;Ln B;End;Ln C", "A{B},C"},
        {"Ln A;Begin;End;Ln B", "A,B"},
        {"Ln A;Begin;Ln B;Begin;Ln C;End;Ln D;End;Ln E", "A{B{C},D},E"},
        {"Ln A;Begin;Add B;End;Add C", "A+C{B}"},
        {"Begin;Ln A;End;Ln B", "A,B"},
        {"Ln A;Begin;Ln B;End;End;End;Ln C", "A{B},C"},
        {"Ln A;Begin;Ln B;Clear;Ln C", "C"},
        {"Ln A;Begin;Add B;Clear;Add C", "C"},
        // Going back to a recorded depth, and one group deeper.
        {"Ln A;Begin;Ln B;Begin;Ln C;SetLevel 1;Ln D", "A{B{C}},D"},
        {"Ln A;SetLevel 2;Ln B;SetLevel 0;Ln C", "A{B},C"},
        {"Ln A;Begin;Ln B;SetLevel -5;Ln C", "A{B},C"},
        // Off and pause.
        {"Off;Ln A;Begin;Ln B;Result 1;Dump 41;Written 41", ""},
        {"Ln A;Pause;Ln B;Result 0;Resume 1;Ln C", "A,C"},
        {"Pause;Pause;Resume 0;Ln A", ""},
        {"Pause;Off;Resume 1;Ln A", ""},
        {"Off;Pause;Resume 1;Ln A", ""},
        {"Ln A;Pause;On;Ln B", "A,B"},
        // Level filtering: the written listing needs level 2 when nothing is verified.
        {"Written 0102", ""},
    };
    for (const auto& C : Cases) {
        LogClear();
        RunScript(C.Script);
        EXPECT_EQ(LogTreeText(LogItems()).toStdString(), C.Tree) << C.Script;
        // RunScript leaves logging on, so it is switched off before the next case clears the log.
        LogSwitchOff();
    }
}

// LogPause reports true only when it turned a running log off, and false for a second pause or a
// pause while switched off. Resume(false) keeps the log paused. In the scripts, Off after Pause,
// or Pause while off, keeps a later Resume(true) from switching on, while On ends a pause.
TEST_F(MsgLog, PauseReportsWhetherItPaused) {
    LogSwitchOn();
    EXPECT_TRUE(LogPause());
    EXPECT_FALSE(LogIsOn());
    EXPECT_FALSE(LogPause());
    LogResume(false);
    EXPECT_FALSE(LogIsOn());
    LogResume(true);
    EXPECT_TRUE(LogIsOn());
    LogSwitchOff();
    EXPECT_FALSE(LogPause());
}

// A scope pauses when constructed and resumes when destroyed only if its own pause took effect, so
// an inner scope inside a paused log leaves it paused. Resume and Pause switch the log by hand,
// and the destructor still resumes after a manual Pause. Constructed with false, the scope does
// not pause.
TEST_F(MsgLog, PauseScopeGivesBackOnlyThePauseItTook) {
    LogSwitchOn();
    {
        TLogPauseScope Outer;
        EXPECT_FALSE(LogIsOn());
        { TLogPauseScope Inner; }
        EXPECT_FALSE(LogIsOn());
        Outer.Resume();
        EXPECT_TRUE(LogIsOn());
        Outer.Pause();
        EXPECT_FALSE(LogIsOn());
    }
    EXPECT_TRUE(LogIsOn());
    {
        TLogPauseScope NotAsked(false);
        EXPECT_TRUE(LogIsOn());
    }
    EXPECT_TRUE(LogIsOn());
    LogSwitchOff();
}

// Top-level lines are level 1 and a child line one more. Begin alone does not change the level, so
// 'Ln A;Begin' stays at 1 and the following 'Ln B;Begin;Ln C' reaches 3. LogSetLevel returns the
// level reached; while logging is off it changes nothing and returns the current level.
TEST_F(MsgLog, LevelIsTheDepthOfTheCurrentItem) {
    RunScript("");
    EXPECT_EQ(LogGetLevel(), 0);
    RunScript("Ln A;Begin");
    EXPECT_EQ(LogGetLevel(), 1);
    RunScript("Ln B;Begin;Ln C");
    EXPECT_EQ(LogGetLevel(), 3);
    EXPECT_EQ(LogSetLevel(1), 1);
    LogSwitchOff();
    EXPECT_EQ(LogSetLevel(0), 1);
}

// At Loglevel 2 the listing appears with nothing verified: a green title with one child row of the
// bytes.
TEST_F(MsgLog, WritesAtTheLoglevelOfTheListing) {
    Loglevel = 2;
    RunScript("Written 0102");
    EXPECT_EQ(LogTreeText(LogItems()), "Written (hex)::green{01 +02 }");
}

struct TDumpCase {
    int Loglevel;
    std::string Hex;
    bool Detail;
    int MaxCount;
    std::string Tree;
};

// Without detail the bytes show as '[...]', and an empty dump gives '[]'. Rows hold 16 bytes and
// further rows follow after ','. A positive MaxCount smaller than the length cuts off after that
// many bytes and notes the rest, e.g. 20 bytes with MaxCount 16 give '..+4'. Zero, a negative
// count or one at least the length shows everything, and Loglevel 3 adds a character row.
TEST_F(MsgLog, HexDumpTable) {
    const QString Line16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
    const QString Hex16 = "000102030405060708090a0b0c0d0e0f";
    const QString Dump16 = "$[:navy+" + Line16 + ":blue+]:navy";
    const std::string D16 = Dump16.toStdString();
    const std::string H16 = Hex16.toStdString();
    const std::string H17 = H16 + "ff";
    const std::string H20 = H16 + "10111213";
    const TDumpCase Cases[] = {
        {1, "", true, 0, "[]:blue"},
        {1, "0102", false, 0, "[...]:blue"},
        {1, "", false, 0, "[]:blue"},
        {1, "414243", true, 2048, "$[:navy+41 42 43:blue+]:navy"},
        {3, "414243", true, 0, "$[:navy+41 42 43:blue+]:navy, [:navy+A  B  C :blue+]:navy"},
        {1, H16, true, 0, D16},
        {1, H17, true, 0, (D16 + ",$[:navy+FF:blue+]:navy")},
        {1, H20, true, 16, (D16 + ",..+4:fuchsia")},
        {1, H20, true, 0, (D16 + ",$[:navy+10 11 12 13:blue+]:navy")},
        {1, H17, true, 17, (D16 + ",$[:navy+FF:blue+]:navy")},
        {1, "0102", true, -1, "$[:navy+01 02:blue+]:navy"},
    };
    for (const auto& C : Cases) {
        LogClear();
        Loglevel = C.Loglevel;
        LogSwitchOn();
        LogHexDump(QByteArray::fromHex(C.Hex.c_str()), C.Detail, C.MaxCount);
        EXPECT_EQ(LogTreeText(LogItems()).toStdString(), C.Tree) << C.Hex << " max " << C.MaxCount;
    }
}

TEST_F(MsgLog, HexDumpCharacterLineStandsUnderTheHexDigits) {
    Loglevel = 3;
    LogSwitchOn();
    // The character line has the hex line's width of 5: each byte's character stands under the
    // first digit of its hex pair.
    LogHexDump(QByteArray("\x00\xFF", 2), true, 0);
    ASSERT_EQ(LogItems().size(), 2u);
    EXPECT_EQ(LogItems()[1]->FColStrList[1].Str, QString(QChar(0)) + "  " + QChar(0xFF) + " ");
}

struct TWrittenCase {
    int Loglevel;
    std::string Written;
    std::string Verified;
    bool Verifying;
    bool Enabled;
    std::string Tree;
};

// Nothing is written when logging is disabled, nor at Loglevel 1 without verifying. While
// verifying, both lists appear even for empty data. Differing verified bytes are red, a verified
// byte missing for a written one shows as red 'NA', and verified bytes past the written length are
// not listed. Rows wrap after 16 bytes.
TEST_F(MsgLog, WrittenVerifiedTable) {
    const std::string W16 = "000102030405060708090a0b0c0d0e0f";
    const std::string W17 = W16 + "10";
    const std::string V17 = W16 + "11";
    const std::string Row16 = "00 +01 +02 +03 +04 +05 +06 +07 +08 +09 +0A +0B +0C +0D +0E +0F ";
    const std::string Written16 = "Written (hex)::green{" + Row16 + "}";
    const std::string Written17 = "Written (hex)::green{" + Row16 + ",10 }";
    const TWrittenCase Cases[] = {
        {2, "", "", false, true, "Written (hex)::green"},
        {1, "", "", true, true, "Written (hex)::green,Verified (hex)::red"},
        {1, "010203", "01ff", true, true,
         "Written (hex)::green{01 +02 +03 },Verified (hex)::red{01 +FF :red+NA :red}"},
        {1, "010203", "010203", false, true, ""},
        {4, "010203", "010203", true, false, ""},
        {2, W16, "", false, true, Written16},
        {2, W17, "", false, true, Written17},
        {1, W17, V17 + "2222", true, true,
         (Written17 + ",Verified (hex)::red{" + Row16 + ",11 :red}")},
    };
    for (const auto& C : Cases) {
        LogClear();
        Loglevel = C.Loglevel;
        LogSwitchOn();
        LogWrittenVerified(QByteArray::fromHex(C.Written.c_str()),
                           QByteArray::fromHex(C.Verified.c_str()), C.Verifying, C.Enabled);
        EXPECT_EQ(LogTreeText(LogItems()).toStdString(), C.Tree)
            << C.Written << " / " << C.Verified;
    }
}

TEST_F(MsgLog, HeaderEndsOnAnOpenLineThatTheNextTextContinues) {
    // The product name is set only for the header call and cleared right after. The header's
    // second item has two children and ends in a fuchsia segment, and its last line stays open, so
    // 'next' joins it after the version segment.
    SetProductName("VorlekPlovix32xl");
    LogSwitchOn();
    LogWriteHeader();
    SetProductName(QString());
    LogAdd("next");
    const TLogItems& Items = LogItems();
    ASSERT_EQ(Items.size(), 3u);
    EXPECT_EQ(Items[1]->Count(), 2);
    EXPECT_EQ(Items[1]->FColStrList.back().Col, LogColor::Fuchsia);
    EXPECT_EQ(Items[1]->Items(1)->FColStrList[0].Str, "LibCVersion:");
    EXPECT_EQ(LogItemText(*Items[2]), "VorlekPlovix32xl :fuchsia+1.0.4.4:blue+next");
}

TEST_F(MsgLog, HeaderWithLoggingOffWritesNothing) {
    // Logging is off after Reset, so the header adds no item.
    LogWriteHeader();
    EXPECT_TRUE(LogItems().empty());
}

// A display that records what it was told, as the log page's model must be.
class TRecordingDisplay : public TLogDisplay {
  public:
    QStringList Events;
    void ItemAdding(TColTreeViewItem* Parent, int Row) override {
        // A null Parent is recorded as level 0, the root.
        Events << QString("adding %1 at %2").arg(Parent ? Parent->Level() : 0).arg(Row);
    }
    void ItemAdded(TColTreeViewItem* Item) override {
        Events << QString("added %1").arg(Item->Level());
    }
    void SegmentAdded(TColTreeViewItem* Item) override {
        // Records the item's last segment, the one just added.
        Events << "segment " + Item->FColStrList.back().Str;
    }
    void Clearing() override { Events << "clearing"; }
    void Cleared() override { Events << "cleared"; }
    void UpdateTreeView() override { Events << "update"; }
};

// Before each new line the display gets the parent's level and row, then the new item, then each
// segment. Add B and Add C are segments of one item, and Result adds the OK segment to A without a
// new item. Begin and End send nothing, and Clear is bracketed by clearing and cleared. The
// display is detached before it goes out of scope.
TEST_F(MsgLog, DisplayIsToldOfEveryChange) {
    TRecordingDisplay Display;
    LogSetDisplay(&Display);
    RunScript("Ln A;Begin;Add B;Add C;End;Result 1;Clear");
    LogUpdateTreeView();
    LogSetDisplay(nullptr);
    EXPECT_EQ(Display.Events.join("|"),
              "adding 0 at 0|added 1|segment A|adding 1 at 0|added 2|segment B|segment C|"
              "segment OK|clearing|cleared|update");
}

}  // namespace
