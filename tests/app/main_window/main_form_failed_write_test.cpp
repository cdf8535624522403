// The main window's Write Setup refused because the key file went away after the ESC was read,
// on each line, at the first ESC and at a later one: the pilot's settings stay on the page, the
// refusal is told once, and with the key file back the next Write Setup sends the pilot's
// settings and nothing else.

#include "app/one_esc_fixture.h"

#include "foundation/settings/vorlek.h"
#include "operations/manager/interface_manager.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <ostream>

namespace {

struct TFailedWriteCase {
    TOneEscLine Line;
    // The ESC the pilot edits, alone selected.
    int Esc;

    friend void PrintTo(const TFailedWriteCase& Case, std::ostream* Out) {
        *Out << OneEscLineNames(Case.Line).Name << "ESC" << Case.Esc;
    }
};

std::string CaseName(const testing::TestParamInfo<TFailedWriteCase>& Info) {
    return QStringLiteral("%1ESC%2")
        .arg(OneEscLineNames(Info.param.Line).Name)
        .arg(Info.param.Esc)
        .toStdString();
}

class FailedWriteTest : public TOneEscFixture,
                        public testing::WithParamInterface<TFailedWriteCase> {
  protected:
    // ESCs behind a 4-way adapter or a flight controller; the bootloader line has one.
    static constexpr int EscsBehindAdapter = 4;
    static constexpr int RunBoundMs = 60000;

    void SetUp() override {
        TOneEscFixture::SetUp();
        PlugInEsc(GetParam().Line);
        if (GetParam().Line == TOneEscLine::Bootloader) {
            FBootloader->SetFlash(0, firmware_files::FirmwareImage(NamedSection(1)));
            return;
        }
        Engine().SetChannelCount(EscsBehindAdapter);
        for (int Esc = 1; Esc <= EscsBehindAdapter; ++Esc) {
            TSimEsc Sim;
            Sim.McuId = F051McuId;
            Sim.UniqueId[0] = static_cast<char>(Esc);
            Sim.Flash = firmware_files::FirmwareImage(NamedSection(Esc));
            Engine().SetEsc(Esc - 1, Sim);
        }
    }

    static TeeSetupVorlek32 NamedSection(int Esc) {
        TeeSetupVorlek32 Section = setup_builder::MakeSection();
        setup_builder::PutText(Section.Eep_Name, "Motor " + QByteArray::number(Esc), ' ');
        return Section;
    }

    int EscCount() const {
        return GetParam().Line == TOneEscLine::Bootloader ? 1 : EscsBehindAdapter;
    }

    QByteArray Flash(int Esc) const {
        return GetParam().Line == TOneEscLine::Bootloader ? FBootloader->Flash()
                                                          : Engine().Flash(Esc - 1);
    }

    std::vector<QByteArray> Flashes() const {
        std::vector<QByteArray> Result;
        for (int Esc = 1; Esc <= EscCount(); ++Esc)
            Result.push_back(Flash(Esc));
        return Result;
    }

    // Every ESC read; the case's ESC alone selected, as a right click on its button selects it,
    // and the pilot's name typed into the page for it.
    TfrmVorlekPlovixMain& ReadAndEdit() {
        TfrmVorlekPlovixMain& Form = Ready();
        ReadSetup(Form);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Idle(Form) && Form.Manager()->GetESCTargetsCount() == EscCount(); },
            RunBoundMs))
            << Shown().toStdString();
        if (EscCount() > 1) {
            auto* Button =
                Form.findChild<QToolButton*>(QStringLiteral("sbtnESC_%1").arg(GetParam().Esc));
            QTest::mouseClick(Button, Qt::RightButton);
        }
        TVorlekInterfaceManager& Manager = *Form.Manager();
        EXPECT_EQ(int(Manager.CurrentESCNum()), GetParam().Esc);
        EXPECT_EQ(int(Manager.GetSelectedESCCount()), 1);
        Name(Form).setText(PilotsName);
        EXPECT_EQ(Manager.VorlekWork()->_Eep_Name(), PilotsName);
        FDialogs.Boxes.clear();
        return Form;
    }

    static QLineEdit& Name(TfrmVorlekPlovixMain& Form) {
        return *Form.findChild<QLineEdit*>(QStringLiteral("edt_Eep_Name"));
    }

    // The window's Write Setup as a click starts it, until the window is idle again.
    void WriteSetup(TfrmVorlekPlovixMain& Form) {
        auto* Write = Form.findChild<QAction*>(QStringLiteral("actWriteSetup"));
        ASSERT_TRUE(Write->isEnabled()) << "Write Setup cannot be pressed";
        Write->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form); }, RunBoundMs));
    }

    void MoveKeyFileAway() {
        ASSERT_TRUE(QFile::rename(KeyFile(), FDir.filePath("keys_moved_away.txt")));
    }

    void PutKeyFileBack() {
        ASSERT_TRUE(QFile::rename(FDir.filePath("keys_moved_away.txt"), KeyFile()));
    }

    static QString KeyFile() { return EscCipherKeyFilePath(sSettingsDir); }

    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }

    const QString PilotsName = QStringLiteral("Pilot");
};

TEST_P(FailedWriteTest, ARefusedWriteKeepsThePilotsSettingsAndTheNextWriteSendsThem) {
    TfrmVorlekPlovixMain& Form = ReadAndEdit();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const int Esc = GetParam().Esc;
    TVorlek AsRead;
    Manager.Vorlek_stored(static_cast<uint8_t>(Esc))->CopyTo(&AsRead, {CopyStatus, CopyBootlRev});
    const std::vector<QByteArray> Before = Flashes();

    ASSERT_NO_FATAL_FAILURE(MoveKeyFileAway());
    ASSERT_NO_FATAL_FAILURE(WriteSetup(Form));

    EXPECT_EQ(Flashes(), Before) << "nothing may be written to an ESC that could not be read";
    EXPECT_EQ(Manager.VorlekWork()->_Eep_Name(), PilotsName) << Shown().toStdString();
    EXPECT_EQ(Manager.VorlekWork()->ReadSettingResult(), _SetupReadSuccess);
    EXPECT_EQ(Name(Form).text(), PilotsName) << "the page lost the pilot's settings";

    ASSERT_NO_FATAL_FAILURE(PutKeyFileBack());
    FDialogs.Boxes.clear();
    // A question the write asks is answered Yes, as the pilot who wants the write done would.
    FDialogs.OnShow = [this](const TMsgBoxRequest& Box) {
        if (Box.Buttons.Contains(TMsgDlgBtn::mbYes))
            FDialogs.Press(TMsgDlgBtn::mbYes);
    };
    ASSERT_NO_FATAL_FAILURE(WriteSetup(Form));

    EXPECT_FALSE(Shown().contains("Found different versions")) << Shown().toStdString();
    const TVorlek& Written = *Manager.Vorlek_stored(static_cast<uint8_t>(Esc));
    EXPECT_EQ(Written.ReadSettingResult(), _SetupReadSuccess) << Shown().toStdString();
    EXPECT_EQ(Written._Eep_Name(), PilotsName) << Shown().toStdString();
    EXPECT_TRUE(AsRead.Compare(&Written, false, true, true, true, true, true, false))
        << "the write changed settings the pilot never typed";
    const std::vector<QByteArray> After = Flashes();
    for (int Other = 1; Other <= EscCount(); ++Other)
        if (Other != Esc)
            EXPECT_EQ(After[Other - 1], Before[Other - 1]) << "ESC#" << Other;
}

// A Read Setup or Check that cannot read the settings any more leaves the pilot's on the page.
TEST_P(FailedWriteTest, AReadOrCheckThatFailsKeepsThePilotsSettings) {
    TfrmVorlekPlovixMain& Form = ReadAndEdit();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const std::vector<QByteArray> Before = Flashes();
    ASSERT_NO_FATAL_FAILURE(MoveKeyFileAway());

    for (const char* Action : {"actReadSetup", "actCheckMultiESC"}) {
        SCOPED_TRACE(Action);
        auto* Run = Form.findChild<QAction*>(Action);
        ASSERT_TRUE(Run->isEnabled());
        Run->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form); }, RunBoundMs));

        EXPECT_EQ(Manager.VorlekWork()->_Eep_Name(), PilotsName) << Shown().toStdString();
        EXPECT_EQ(Manager.VorlekWork()->ReadSettingResult(), _SetupReadSuccess);
        EXPECT_EQ(Name(Form).text(), PilotsName) << "the page lost the pilot's settings";
        EXPECT_EQ(Form.findChild<QLabel*>(QStringLiteral("lblESC"))->text(),
                  "enciphered - the key file is missing")
            << "the page does not say why the ESC could not be read";
    }
    EXPECT_EQ(Flashes(), Before);
}

TEST_P(FailedWriteTest, AWriteThatDidNotStartIsToldInOneBoxNamingTheESCOnce) {
    TfrmVorlekPlovixMain& Form = ReadAndEdit();
    const QString Esc = QStringLiteral("ESC#%1").arg(GetParam().Esc);

    ASSERT_NO_FATAL_FAILURE(MoveKeyFileAway());
    ASSERT_NO_FATAL_FAILURE(WriteSetup(Form));

    ASSERT_EQ(FDialogs.Boxes.size(), 1u) << Shown().toStdString();
    const QString Box = Shown();
    EXPECT_TRUE(Box.contains("Write Setup not started")) << Box.toStdString();
    EXPECT_TRUE(Box.contains(Esc + ": The ESC's settings are enciphered - the key file is missing"))
        << Box.toStdString();
    EXPECT_TRUE(Box.contains(KeyFile())) << Box.toStdString();
    EXPECT_EQ(Box.count(Esc), 1) << Box.toStdString();
    EXPECT_FALSE(Box.contains("Write Failed")) << "nothing was sent: " << Box.toStdString();
}

// Behind a 4-way adapter or a flight controller the ESC acknowledges the write but keeps its old
// settings: the write failed after it was sent.
using SentWriteFailsTest = FailedWriteTest;

TEST_P(SentWriteFailsTest, TheFailedWriteKeepsThePilotsSettingsAndTheNextWriteSendsThem) {
    constexpr uint8_t FourWayWriteCmd = 0x3B;
    constexpr int Acknowledged = 0;
    constexpr int EveryWrite = 100;
    TfrmVorlekPlovixMain& Form = ReadAndEdit();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const auto Esc = static_cast<uint8_t>(GetParam().Esc);
    Engine().AddFault(TFourWayFault::Status, EveryWrite, FourWayWriteCmd, Acknowledged);

    ASSERT_NO_FATAL_FAILURE(WriteSetup(Form));

    ASSERT_TRUE(Shown().contains("Write Failed.")) << Shown().toStdString();
    EXPECT_EQ(Manager.Vorlek_stored(Esc)->_Eep_Name(), QStringLiteral("Motor %1").arg(Esc));
    EXPECT_EQ(int(Manager.CurrentESCNum()), Esc);
    EXPECT_EQ(int(Manager.GetSelectedESCCount()), 1) << "the write reached beyond its ESC";
    EXPECT_EQ(Manager.VorlekWork()->_Eep_Name(), PilotsName) << Shown().toStdString();
    EXPECT_EQ(Name(Form).text(), PilotsName) << "the page lost the pilot's settings";

    Engine().ClearFaults();
    FDialogs.Boxes.clear();
    ASSERT_NO_FATAL_FAILURE(WriteSetup(Form));

    EXPECT_EQ(Manager.Vorlek_stored(Esc)->_Eep_Name(), PilotsName) << Shown().toStdString();
    for (uint8_t Other = 1; Other <= EscsBehindAdapter; ++Other)
        if (Other != Esc)
            EXPECT_EQ(Manager.Vorlek_stored(Other)->_Eep_Name(),
                      QStringLiteral("Motor %1").arg(Other));
}

INSTANTIATE_TEST_SUITE_P(, SentWriteFailsTest,
                         testing::Values(TFailedWriteCase{TOneEscLine::FourWay, 1},
                                         TFailedWriteCase{TOneEscLine::FourWay, 4},
                                         TFailedWriteCase{TOneEscLine::FlightCtrl, 1},
                                         TFailedWriteCase{TOneEscLine::FlightCtrl, 4}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(, FailedWriteTest,
                         testing::Values(TFailedWriteCase{TOneEscLine::Bootloader, 1},
                                         TFailedWriteCase{TOneEscLine::FourWay, 1},
                                         TFailedWriteCase{TOneEscLine::FourWay, 2},
                                         TFailedWriteCase{TOneEscLine::FourWay, 4},
                                         TFailedWriteCase{TOneEscLine::FlightCtrl, 1},
                                         TFailedWriteCase{TOneEscLine::FlightCtrl, 4}),
                         CaseName);

}  // namespace
