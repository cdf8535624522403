// One ESC's settings as a section of a setup file: the keys and their order, what a reader
// accepts, and what makes it refuse a file.

#include "operations/manager/setup_file_section.h"

#include "common/test_files.h"
#include "foundation/settings/read_esc.h"
#include "foundation/store/mem_ini_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// These are the keys, in writing order, that the writer gives a layout-48 ESC with current sense.
// The first test compares this whole list, so order matters; the refusal test drops each key in
// turn.
const QStringList KeysOfLayout48 = {
    "Eep_Name",
    "Eep_ESC_Layout",
    "Eep_ESC_Mode",
    "Eep_FW_Main_Revision",
    "Eep_FW_Sub_Revision",
    "Eep_Layout_Revision",
    "Eep_Pgm_Direction",
    "Eep_Pgm_Rampup_Pwr",
    "Eep_Pgm_Comm_Timing",
    "Eep_Pgm_Demag_Comp",
    "Eep_Pgm_Ppm_Min_Throttle",
    "Eep_Pgm_Ppm_Center_Throttle",
    "Eep_Pgm_Ppm_Max_Throttle",
    "Eep_Pgm_Enable_Throttle_Cal",
    "Eep_Pgm_Temp_Prot_Enable",
    "Eep_Pgm_Volt_Prot",
    "Eep_Pgm_Curr_Prot",
    "Eep_Pgm_Enable_Power_Prot",
    "Eep_Pgm_Brake_On_Stop",
    "Eep_Pgm_Beep_Strength",
    "Eep_Pgm_Beacon_Strength",
    "Eep_Pgm_Beacon_Delay",
    "Eep_Pgm_LED_Control",
    "Eep_Pgm_Max_Acceleration",
    "Eep_Pgm_Nondamped_Mode",
    "Eep_Pgm_Curr_Sense_Cal",
    "Eep_Note_Config",
    "Eep_Pgm_Sine_Mode",
    "Eep_Pgm_Auto_Tlm_Mode",
    "Eep_Pgm_Stall_Prot",
    "Eep_Pgm_SBUS_Channel",
    "Eep_Pgm_SPORT_Physical_ID",
    "Eep_Pgm_Pwm_Frequency_Lo",
    "Eep_Pgm_Pwm_Frequency_Hi",
    "Eep_Hw_Voltage_Sense_Capable",
    "Eep_Hw_Current_Sense_Capable",
    "Eep_Hw_LED_Capable_0",
    "Eep_Hw_LED_Capable_1",
    "Eep_Hw_LED_Capable_2",
    "Eep_Hw_LED_Capable_3",
    "Eep_Hw_Pwm_Freq_Min",
    "Eep_Hw_Pwm_Freq_Max",
    "Eep_SPORT_Capable",
    "Eep_Nondamped_Capable",
    "Eep_Note_Array",
};

// Each test gets its own temporary directory, so file names like "given.ini" do not collide
// between tests.
class SetupFileSectionTest : public testing::Test {
  protected:
    QString Path(const QString& Name) const { return FDir.filePath(Name); }

    // The file of the given lines, section [ESC0] first, read as a reader gets it.
    std::unique_ptr<TMemIniFile> FileOf(const QStringList& Lines) {
        const QString Name = Path("given.ini");
        // The file is UTF-8 without a byte order mark, with "[ESC0]" on its first line and a
        // newline after every line.
        PutFile(Name, ("[ESC0]\n" + Lines.join('\n') + '\n').toUtf8());
        QString Error;
        // OpenSetupFile fills Error when it fails. The EXPECT reports that text here, before a
        // caller uses the file.
        auto Ini = OpenSetupFile(Name, Error);
        EXPECT_TRUE(Ini) << Error.toStdString();
        return Ini;
    }

    // The lines of a complete file of the standard ESC, without the keys Left.
    static QStringList CompleteLines(const QStringList& Left) {
        // An empty path gives an in-memory file. ReadSection returns the keys in writing order, so
        // the lines keep the writer's order minus Left.
        TMemIniFile Ini(QString{});
        WriteSetupSection(Ini, 0, ReadEsc(setup_builder::MakeSection(48)));
        QStringList Lines;
        for (const QString& K : Ini.ReadSection("ESC0"))
            if (!Left.contains(K))
                Lines << K + "=" + Ini.ReadString("ESC0", K, {});
        return Lines;
    }

    // A complete file of the standard ESC with one line replaced or added.
    static QStringList LinesWith(const QString& Key, const QString& Value) {
        // The new line goes last. For example, LinesWith("Eep_Name", "x") is the complete file
        // without its Eep_Name line, followed by "Eep_Name=x".
        return CompleteLines({Key}) << Key + "=" + Value;
    }

    QTemporaryDir FDir;
};

TEST_F(SetupFileSectionTest, WritesUtf8WithAByteOrderMarkAndTheKeysInTheirOrder) {
    const QString Name = Path("one.ini");
    QString Error;
    auto Ini = OpenSetupFile(Name, Error);
    ASSERT_TRUE(Ini);
    TVorlek V = ReadEsc(setup_builder::MakeSection(48));
    V.Set_Eep_Name("Vorn Rechts ä");
    WriteSetupSection(*Ini, 0, V);
    Ini->UpdateFile();

    const QByteArray Bytes = FileBytes(Name);
    // The file starts with the byte order mark EF BB BF. The ä is written as its UTF-8 bytes C3
    // A4, and the name comes first.
    EXPECT_TRUE(Bytes.startsWith("\xEF\xBB\xBF[ESC0]\nEep_Name=Vorn Rechts \xC3\xA4\n"));
    const TMemIniFile Back(Name);
    EXPECT_EQ(Back.ReadSection("ESC0"), KeysOfLayout48);
    // The values come from MakeSection(48) and are written as decimal text.
    EXPECT_EQ(Back.ReadString("ESC0", "Eep_ESC_Layout", {}), "TEST_TARGET");
    EXPECT_EQ(Back.ReadString("ESC0", "Eep_ESC_Mode", {}), "2");
    EXPECT_EQ(Back.ReadString("ESC0", "Eep_Pgm_Beacon_Delay", {}), "258");
    EXPECT_EQ(Back.ReadString("ESC0", "Eep_Pgm_Ppm_Min_Throttle", {}), "1100");
    EXPECT_FALSE(Back.ReadString("ESC0", "Eep_Note_Array", {}).isEmpty());
}

// Keys of parameters that the revision or the hardware lacks are left out.
TEST_F(SetupFileSectionTest, WritesOnlyTheKeysTheESCHas) {
    struct TCase {
        uint8_t Layout;
        bool CurrentSense;
        QStringList Present;
        QStringList Absent;
    };
    // Layout 40 writes the single Eep_Pgm_Pwm_Freq and has none of the tune, sine or
    // split-frequency keys. Layout 45 has notes and SBUS but still the single frequency. At layout
    // 48, a current-sense byte of 0xFF drops current protection and calibration but keeps the
    // capability key itself.
    const TCase Cases[] = {
        {40,
         true,
         {"Eep_Pgm_Pwm_Freq"},
         {"Eep_Note_Config", "Eep_Note_Array", "Eep_Pgm_Sine_Mode", "Eep_Pgm_Pwm_Frequency_Lo",
          "Eep_Hw_Pwm_Freq_Min", "Eep_Nondamped_Capable"}},
        {45,
         true,
         {"Eep_Pgm_Pwm_Freq", "Eep_Pgm_SBUS_Channel", "Eep_Note_Array"},
         {"Eep_Pgm_Pwm_Frequency_Lo"}},
        {48,
         false,
         {"Eep_Hw_Current_Sense_Capable"},
         {"Eep_Pgm_Curr_Prot", "Eep_Pgm_Curr_Sense_Cal"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Layout);
        TeeSetupVorlek32 Section = setup_builder::MakeSection(Case.Layout);
        if (!Case.CurrentSense)
            Section.Eep_Hw_Current_Sense_Capable = 0xFF;
        TMemIniFile Ini(QString{});
        // Index 3 gives section "ESC3".
        WriteSetupSection(Ini, 3, ReadEsc(Section));
        const QStringList Keys = Ini.ReadSection("ESC3");
        for (const QString& Key : Case.Present)
            EXPECT_TRUE(Keys.contains(Key)) << Key.toStdString();
        for (const QString& Key : Case.Absent)
            EXPECT_FALSE(Keys.contains(Key)) << Key.toStdString();
        // These keys are never written, whatever the layout.
        EXPECT_FALSE(Keys.contains("Eep_ESC_MCU"));
        EXPECT_FALSE(Keys.contains("Eep_Dummy"));
        // What the writer leaves out for this revision and hardware a reader does not ask for.
        TVorlek T;
        QString Error;
        EXPECT_EQ(ReadSetupSection(Ini, 3, T, Error), TSetupSectionRead::Read)
            << Error.toStdString();
    }
}

TEST_F(SetupFileSectionTest, AFlashFailedESCIsSavedWithoutAName) {
    TeeSetupVorlek32 Section = setup_builder::MakeSection(48);
    setup_builder::PutText(Section.Eep_Name, "**FLASH*FAILED**", ' ');
    TMemIniFile Ini(QString{});
    WriteSetupSection(Ini, 0, ReadEsc(Section));
    // The key stays with an empty value. The "x" default would show if the key were left out.
    EXPECT_TRUE(Ini.ValueExists("ESC0", "Eep_Name"));
    EXPECT_EQ(Ini.ReadString("ESC0", "Eep_Name", "x"), "");
}

TEST_F(SetupFileSectionTest, ReadsBackWhatItWrote) {
    for (const uint8_t Layout : {40, 44, 48}) {
        SCOPED_TRACE(Layout);
        TVorlek V = ReadEsc(setup_builder::MakeSection(Layout));
        TMemIniFile Ini(QString{});
        // ESC 5 is the only section written, so asking for ESC 4 below gives Missing rather than
        // Damaged.
        WriteSetupSection(Ini, 5, V);
        TVorlek T;
        QString Error;
        ASSERT_EQ(ReadSetupSection(Ini, 5, T, Error), TSetupSectionRead::Read)
            << Error.toStdString();
        EXPECT_TRUE(V.Compare(&T, true, true, true, true, true, false, true));
        EXPECT_EQ(T._Eep_ESC_Layout(), V._Eep_ESC_Layout());
        EXPECT_EQ(T.FirmwareRev(), V.FirmwareRev());
        EXPECT_EQ(T._Eep_Hw_Current_Sense_Capable(), V._Eep_Hw_Current_Sense_Capable());
        // The script keeps the notes, not the empty slots between them.
        QString Written, Read;
        MusicNotesToScript(V._Eep_Note_Array(), false, false, Written);
        MusicNotesToScript(T._Eep_Note_Array(), false, false, Read);
        EXPECT_EQ(Read, Written);
        EXPECT_EQ(T._Eep_Note_Config(), V._Eep_Note_Config());
        EXPECT_EQ(ReadSetupSection(Ini, 4, T, Error), TSetupSectionRead::Missing);
    }
}

TEST_F(SetupFileSectionTest, OlderKeyNamesCountOnlyWhereTheCurrentOnesAreMissing) {
    // "Name" and "Eep_QESC_Layout" are the older names. They are read only because their current
    // keys were removed.
    const QStringList Lines = CompleteLines({"Eep_Name", "Eep_ESC_Layout"})
                              << "Name=Old Name"
                              << "Eep_QESC_Layout=OLD_TARGET";
    TVorlek T;
    QString Error;
    auto Old = FileOf(Lines);
    ASSERT_EQ(ReadSetupSection(*Old, 0, T, Error), TSetupSectionRead::Read) << Error.toStdString();
    EXPECT_EQ(T._Eep_Name(), "Old Name");
    EXPECT_EQ(T._Eep_ESC_Layout(), "OLD_TARGET");

    TVorlek Both;
    // Here the older lines come first in the file, yet the current keys win, so position in the
    // file does not decide.
    auto Mixed = FileOf(QStringList(Lines) << "Eep_Name=New Name"
                                           << "Eep_ESC_Layout=NEW_TARGET");
    ASSERT_EQ(ReadSetupSection(*Mixed, 0, Both, Error), TSetupSectionRead::Read);
    EXPECT_EQ(Both._Eep_Name(), "New Name");
    EXPECT_EQ(Both._Eep_ESC_Layout(), "NEW_TARGET");
}

// Every key the writer wrote for this revision and hardware must be there (the mode only tells
// other tools); a section without one was cut or edited.
TEST_F(SetupFileSectionTest, RefusesASectionWithoutAKeyItsWriterWrites) {
    // Each key is dropped in turn from an otherwise complete file.
    for (const QString& Key : KeysOfLayout48) {
        SCOPED_TRACE(Key.toStdString());
        auto Ini = FileOf(CompleteLines({Key}));
        TVorlek T;
        QString Error;
        const TSetupSectionRead Read = ReadSetupSection(*Ini, 0, T, Error);
        if (Key == "Eep_ESC_Mode") {
            EXPECT_EQ(Read, TSetupSectionRead::Read) << Error.toStdString();
            continue;
        }
        EXPECT_EQ(Read, TSetupSectionRead::Damaged);
        // A missing layout gets its own wording; every other key gets "is missing".
        const QString Why = Key == "Eep_ESC_Layout" ? "no ESC layout in key \"" + Key + "\""
                                                    : "key \"" + Key + "\" is missing";
        EXPECT_EQ(Error, "Setup file \"" + Path("given.ini") + "\", section [ESC0]: " + Why);
    }
}

// Whatever a reader cannot take as it stands refuses the section, naming the key and the file.
TEST_F(SetupFileSectionTest, RefusesADamagedSectionNamingKeyAndFile) {
    struct TCase {
        QString Key;
        QString Value;
        QString Why;
    };
    // Refusals cover these cases: an unknown key; text where a number belongs; a value beyond a
    // byte or beyond 16 bits; a value outside the parameter's range; a bad tune; an empty layout;
    // a plus sign or inner space; a huge value, quoted cut short with "..."; and a name longer
    // than 16 UTF-8 bytes. Nine ä take 18 bytes, and 4 << 20 is 4194304.
    const TCase Cases[] = {
        {"Eep_Bogus", "1", "unknown key \"Eep_Bogus\""},
        {"Eep_Pgm_Beep_Strength", "loud",
         "key \"Eep_Pgm_Beep_Strength\" holds \"loud\", not a number"},
        {"Eep_Pgm_Beep_Strength", "300", "not a number from 0 to 255"},
        {"Eep_Pgm_Beep_Strength", "-1", "not a number"},
        {"Eep_Pgm_Ppm_Min_Throttle", "70000", "not a number from 0 to 65535"},
        {"Eep_Pgm_Ppm_Min_Throttle", "3000", "holds 3000, outside its range 900 to 2100"},
        {"Eep_Pgm_Direction", "9", "key \"Eep_Pgm_Direction\" holds 9, outside its range"},
        {"Eep_Pgm_Curr_Prot", "201", "key \"Eep_Pgm_Curr_Prot\" holds 201"},
        {"Eep_Note_Array", "Q9 1/8", "key \"Eep_Note_Array\" holds no valid tune"},
        {"Eep_ESC_Layout", "", "no ESC layout"},
        {"Eep_ESC_Layout", QString::fromLatin1("#\x01\0\x1d_TARGET#", 11), "no ESC layout"},
        {"Eep_Pgm_Beep_Strength",
         QString::fromLatin1("3\0"
                             "0",
                             3),
         "key \"Eep_Pgm_Beep_Strength\" holds \"3#00\", not a number from 0 to 255"},
        {"Eep_Pgm_Beep_Strength", "+5", "holds \"+5\", not a number"},
        {"Eep_Pgm_Beep_Strength", "4 0", "holds \"4 0\", not a number"},
        {"Eep_Pgm_Ppm_Min_Throttle", QString(100000, u'1'),
         "holds \"11111111111111111111111111111111...\", not a number"},
        {"Eep_Name", "Seventeen letters",
         "key \"Eep_Name\" holds a name of 17 bytes, more than "
         "the 16 bytes of the ESC's name"},
        {"Eep_Name", QString(9, u'\u00E4'), "holds a name of 18 bytes"},
        {"Eep_Name", QString(4 << 20, u'x'), "holds a name of 4194304 bytes"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Key.toStdString() + "=" + Case.Value.toStdString());
        auto Ini = FileOf(LinesWith(Case.Key, Case.Value));
        TVorlek T;
        QString Error;
        EXPECT_EQ(ReadSetupSection(*Ini, 0, T, Error), TSetupSectionRead::Damaged);
        EXPECT_TRUE(Error.contains(Case.Why)) << Error.toStdString();
        EXPECT_TRUE(Error.contains(Path("given.ini"))) << Error.toStdString();
    }
    // The complete file itself is fine, with a name that fills the field to its last byte.
    auto Ini = FileOf(CompleteLines({"Eep_Pgm_Beep_Strength", "Eep_Name"})
                      << "Eep_Pgm_Beep_Strength=200"
                      << "Name=x" << QString("Eep_Name=  ") + QString(8, u'\u00E4') + "  ");
    TVorlek T;
    QString Error;
    EXPECT_EQ(ReadSetupSection(*Ini, 0, T, Error), TSetupSectionRead::Read) << Error.toStdString();
    EXPECT_EQ(T._Eep_Pgm_Beep_Strength(), 200);
    EXPECT_EQ(T._Eep_Name(), QString(8, u'\u00E4'));
}

TEST_F(SetupFileSectionTest, RefusesAFileThatIsNotUtf8) {
    const QString Name = Path("latin1.ini");
    // The Latin-1 byte DF is not valid UTF-8 by itself, so OpenSetupFile returns null and names
    // the file in Error.
    PutFile(Name,
            "[ESC0]\nEep_Name=Stra\xDF"
            "e\n");
    QString Error;
    EXPECT_FALSE(OpenSetupFile(Name, Error));
    EXPECT_TRUE(Error.contains("is not UTF-8 text")) << Error.toStdString();
    EXPECT_TRUE(Error.contains(Name));
}

}  // namespace
