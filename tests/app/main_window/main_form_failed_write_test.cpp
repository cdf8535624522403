// The main window's Write Setup refused because the key file went away after the ESC was read,
// on each line, at the first ESC and at a later one: the pilot's settings stay on the page, the
// refusal is told once, and with the key file back the next Write Setup sends the pilot's
// settings and nothing else. A write the ESC acknowledged but did not take is told with its
// reason and what the pilot can do, alone and in a run over every ESC, before the questions about
// the settings it kept, and true to what the pilot's answers to them did.

#include "app/one_esc_fixture.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"
#include "foundation/settings/vorlek.h"
#include "operations/manager/interface_manager.h"
#include "operations/manager/kept_settings_file.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

namespace {

// How a write that went to the ESC fails there.
enum class TSentFailure {
    KeepsOldBytes,  // the ESC acknowledges the write and keeps its old settings
    RefusesWrite,   // the ESC answers the write with an error, every time
};

// The pilot's answers to the questions after a write that failed once sent: whether to write the
// settings it kept back, and if not, whether to forget them.
enum class TKeptAnswers {
    Defaults,          // No and No: they stay kept
    WriteBack,         // Yes, and the ESC takes them this time
    WriteBackFailing,  // Yes, and the ESC keeps its old bytes again
    Forget,            // No, then Yes to forget them
};

struct TFailedWriteCase {
    TOneEscLine Line;
    // The ESC the pilot edits, alone selected; with AllSelected the ESC the write fails at, in a
    // write to every ESC with the pilot's settings of the first.
    int Esc;
    bool AllSelected = false;
    TSentFailure Failure = TSentFailure::KeepsOldBytes;
    TKeptAnswers Answers = TKeptAnswers::Defaults;

    QString Name() const {
        // In the order of TKeptAnswers; the defaults go unnamed.
        static constexpr std::array<const char*, 4> AnswerNames{"", "WrittenBack", "WriteBackFails",
                                                                "Forgotten"};
        return QStringLiteral("%1ESC%2%3%4%5")
            .arg(OneEscLineNames(Line).Name)
            .arg(Esc)
            .arg(AllSelected ? "OfAll" : "")
            .arg(Failure == TSentFailure::RefusesWrite ? "Refused" : "")
            .arg(AnswerNames.at(static_cast<size_t>(Answers)));
    }

    friend void PrintTo(const TFailedWriteCase& Case, std::ostream* Out) {
        *Out << Case.Name().toStdString();
    }
};

std::string CaseName(const testing::TestParamInfo<TFailedWriteCase>& Info) {
    return Info.param.Name().toStdString();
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
        if (EscCount() > 1 && !GetParam().AllSelected) {
            auto* Button =
                Form.findChild<QToolButton*>(QStringLiteral("sbtnESC_%1").arg(GetParam().Esc));
            QTest::mouseClick(Button, Qt::RightButton);
        }
        TVorlekInterfaceManager& Manager = *Form.Manager();
        EXPECT_EQ(int(Manager.CurrentESCNum()), GetParam().AllSelected ? 1 : GetParam().Esc);
        EXPECT_EQ(int(Manager.GetSelectedESCCount()), GetParam().AllSelected ? EscCount() : 1);
        Name(Form).setText(PilotsName);
        EXPECT_EQ(Manager.VorlekWork()->_Eep_Name(), PilotsName);
        FDialogs.Boxes.clear();
        return Form;
    }

    static QLineEdit& Name(TfrmVorlekPlovixMain& Form) {
        return *Form.findChild<QLineEdit*>(QStringLiteral("edt_Eep_Name"));
    }

    // The pilot moves the beep volume's slider to the end away from the value read (Read), which
    // every ESC of a run takes (only the master takes the name); Set is the value the page takes.
    static void ChangeBeep(TfrmVorlekPlovixMain& Form, uint16_t& Read, uint16_t& Set) {
        auto* Beep = Form.findChild<QSlider*>(QStringLiteral("scb_Eep_Pgm_Beep_Strength"));
        ASSERT_NE(Beep, nullptr);
        const TVorlek& Work = *Form.Manager()->VorlekWork();
        Read = Work._Eep_Pgm_Beep_Strength();
        Beep->setValue(Beep->value() == Beep->maximum() ? Beep->minimum() : Beep->maximum());
        Set = Work._Eep_Pgm_Beep_Strength();
        ASSERT_NE(Set, Read) << "the page did not take the pilot's beep volume";
    }

    // The case's ESC as the program names it.
    QString EscName() const { return QStringLiteral("ESC#%1").arg(GetParam().Esc); }

    // The name the write sends to the case's ESC.
    QString NameWritten() const {
        return !GetParam().AllSelected || GetParam().Esc == 1
                   ? PilotsName
                   : QStringLiteral("Motor %1").arg(GetParam().Esc);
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
    const QString Esc = EscName();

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

// The ESC acknowledges the write but keeps its old settings, on each line: the write failed after
// it was sent.
class SentWriteFailsTest : public FailedWriteTest {
  protected:
    // More than every retry of the link.
    static constexpr int EveryWrite = 100;

    // Every write of the settings to ESC Esc is acknowledged and changes nothing.
    void KeepOldBytes(int Esc) {
        if (GetParam().Line == TOneEscLine::Bootloader)
            FBootloader->KeepBytes(EveryWrite, firmware_files::SetupAddress);
        else
            AnswerWrites(Esc, FourWaySimAck::Ok);
    }

    // Every write of the settings to ESC Esc fails as the case says.
    void FailWrites(int Esc) {
        if (GetParam().Failure == TSentFailure::KeepsOldBytes)
            KeepOldBytes(Esc);
        else
            AnswerWrites(Esc, FourWaySimAck::GeneralError);
    }

    // Every write of the settings to ESC Esc is not carried out and answered with Status.
    void AnswerWrites(int Esc, uint8_t Status) {
        constexpr uint8_t FourWayWriteCmd = 0x3B;
        ASSERT_NE(GetParam().Line, TOneEscLine::Bootloader);
        Engine().AddFault(TFourWayFault::Status, EveryWrite, FourWayWriteCmd, Status,
                          firmware_files::SetupAddress, Esc - 1);
    }

    void TakeWritesAgain() {
        if (GetParam().Line == TOneEscLine::Bootloader)
            FBootloader->KeepBytes(0);
        else
            Engine().ClearFaults();
    }
};

TEST_P(SentWriteFailsTest, TheFailedWriteKeepsThePilotsSettingsAndTheNextWriteSendsThem) {
    TfrmVorlekPlovixMain& Form = ReadAndEdit();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const auto Esc = static_cast<uint8_t>(GetParam().Esc);
    KeepOldBytes(Esc);

    ASSERT_NO_FATAL_FAILURE(WriteSetup(Form));

    ASSERT_TRUE(Shown().contains("Write Failed.")) << Shown().toStdString();
    EXPECT_EQ(Manager.Vorlek_stored(Esc)->_Eep_Name(), QStringLiteral("Motor %1").arg(Esc));
    EXPECT_EQ(int(Manager.CurrentESCNum()), Esc);
    EXPECT_EQ(int(Manager.GetSelectedESCCount()), 1) << "the write reached beyond its ESC";
    EXPECT_EQ(Manager.VorlekWork()->_Eep_Name(), PilotsName) << Shown().toStdString();
    EXPECT_EQ(Name(Form).text(), PilotsName) << "the page lost the pilot's settings";

    TakeWritesAgain();
    FDialogs.Boxes.clear();
    ASSERT_NO_FATAL_FAILURE(WriteSetup(Form));

    EXPECT_EQ(Manager.Vorlek_stored(Esc)->_Eep_Name(), PilotsName) << Shown().toStdString();
    for (uint8_t Other = 1; Other <= EscCount(); ++Other)
        if (Other != Esc)
            EXPECT_EQ(Manager.Vorlek_stored(Other)->_Eep_Name(),
                      QStringLiteral("Motor %1").arg(Other));
}

// The run's box names why the write failed (the settings the ESC reads back that are not the
// ones written, or that the ESC did not confirm the write) and what the pilot can do, with no
// empty line where the reason belongs; the log names the reason too. The question to write the kept
// settings back and the one to forget them are answered by their defaults: the pilot's settings
// stay on the page, and kept for the ESC.
using SentWriteReasonTest = SentWriteFailsTest;

TEST_P(SentWriteReasonTest, TheBoxNamesWhyTheWriteFailedAndWhatThePilotCanDo) {
    TfrmVorlekPlovixMain& Form = ReadAndEdit();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const auto Esc = static_cast<uint8_t>(GetParam().Esc);
    const TVorlek& Work = *Manager.VorlekWork();
    uint16_t BeepRead = 0;
    uint16_t BeepSet = 0;
    ASSERT_NO_FATAL_FAILURE(ChangeBeep(Form, BeepRead, BeepSet));
    ASSERT_NO_FATAL_FAILURE(FailWrites(Esc));
    LogSwitchOn();
    LogClear();

    ASSERT_NO_FATAL_FAILURE(WriteSetup(Form));

    const QStringList Told = FDialogs.Texts().filter(EscName() + ": Write Failed.");
    ASSERT_EQ(Told.size(), 1) << Shown().toStdString();
    const QString Box = Told.first();
    QString Differs;
    if (NameWritten() == PilotsName)
        Differs =
            QStringLiteral("Name: written \"%1\", reads \"Motor %2\"; ").arg(PilotsName).arg(Esc);
    Differs += QStringLiteral("Startup Beep Volume: written %1, reads %2")
                   .arg(Work.GetParameterValueDesc(Eep_Pgm_Beep_Strength_ID, BeepSet),
                        Work.GetParameterValueDesc(Eep_Pgm_Beep_Strength_ID, BeepRead));
    const QString Reason =
        GetParam().Failure == TSentFailure::RefusesWrite
            ? QStringLiteral("The ESC did not confirm the write of the settings.")
            : "The ESC confirmed the write, but reads back other settings than were written: " +
                  Differs + u'.';
    EXPECT_TRUE(Box.contains(EscName() + ": Write Failed. " + Reason)) << Box.toStdString();
    EXPECT_FALSE(Box.contains(QRegularExpression(R"(Write Failed\.[ \t]*\n)")))
        << "no reason follows: " << Box.toStdString();
    EXPECT_TRUE(Box.contains(QStringLiteral("The settings written are kept for %1 until they are "
                                            "written back or you choose to forget them")
                                 .arg(EscName())))
        << Box.toStdString();
    EXPECT_TRUE(
        Box.contains("Write Setup tries again; if it fails again, power-cycle the ESC, "
                     "then Connect and Read Setup."))
        << Box.toStdString();
    EXPECT_EQ(Box.contains("Multiple ESC Write failed"), GetParam().AllSelected)
        << Box.toStdString();
    QString Log;
    for (const auto& Item : LogItems())
        Log += LogItemText(*Item) + u'\n';
    LogSwitchOff();
    EXPECT_TRUE(Log.contains(Reason)) << Log.toStdString();

    EXPECT_EQ(Name(Form).text(), PilotsName) << "the page lost the pilot's settings";
    EXPECT_EQ(Work._Eep_Name(), PilotsName);
    EXPECT_EQ(Work._Eep_Pgm_Beep_Strength(), BeepSet);
    const TKeptSettings* Kept = Manager.FindKeptSettings(Esc);
    ASSERT_NE(Kept, nullptr) << "the settings written are no longer kept";
    EXPECT_EQ(Kept->Settings->_Eep_Name(), NameWritten());
    EXPECT_EQ(Kept->Settings->_Eep_Pgm_Beep_Strength(), BeepSet);
}

// The questions after a failed write, answered as the case says: the run's box tells the failure
// first, and the questions follow from it as it says. Every box that speaks of the settings
// written says what holds as it comes up, of the file that keeps them and of the ESC's flash,
// whatever the answers did before it; a default answer forgets nothing, and the pilot's settings
// stay on the page.
using SentWriteAnswerTest = SentWriteFailsTest;

TEST_P(SentWriteAnswerTest, EveryBoxTellsTheSettingsWrittenAsTheyStandWhenItComesUp) {
    TfrmVorlekPlovixMain& Form = ReadAndEdit();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    const auto Esc = static_cast<uint8_t>(GetParam().Esc);
    const QByteArray Id = Manager.ESCrec(Esc).UniqueId;
    ASSERT_FALSE(Id.isEmpty());
    const uint8_t BootloaderRev = Manager.Vorlek_stored(Esc)->BootloaderRev();
    uint16_t BeepRead = 0;
    uint16_t BeepSet = 0;
    ASSERT_NO_FATAL_FAILURE(ChangeBeep(Form, BeepRead, BeepSet));
    ASSERT_NO_FATAL_FAILURE(KeepOldBytes(Esc));
    const auto IsWritten = [&, Written = NameWritten()](const TVorlek& V) {
        return V._Eep_Name() == Written && V._Eep_Pgm_Beep_Strength() == BeepSet;
    };
    const auto KeptOnDisk = [&] {
        const std::vector<TKeptSettings> Sets = LoadKeptSets(Id, BootloaderRev);
        return std::any_of(Sets.begin(), Sets.end(),
                           [&](const TKeptSettings& Set) { return IsWritten(*Set.Settings); });
    };
    const auto EscHolds = [&] {
        TVorlek Held;
        return Held.ReadSetupBytes(Flash(Esc).mid(firmware_files::SetupAddress, 256), false) ==
                   _SetupReadSuccess &&
               IsWritten(Held);
    };
    const TKeptAnswers Answers = GetParam().Answers;
    const QString WriteBackQuestion = "Do you want to write the kept settings back to " + EscName();
    const QString ForgetQuestion = EscName() + ": forget the kept settings of this ESC";
    struct TShownBox {
        QString Text;
        bool Kept;  // a file keeps the settings written
        bool Held;  // the ESC's flash holds them
    };
    std::vector<TShownBox> Seen;
    // Only a Yes is pressed: every other answer is the box's default.
    FDialogs.OnShow = [&](const TMsgBoxRequest& Box) {
        Seen.push_back({Box.Msg, KeptOnDisk(), EscHolds()});
        if (Box.Msg.contains(WriteBackQuestion) && Answers == TKeptAnswers::WriteBack)
            TakeWritesAgain();
        if ((Box.Msg.contains(WriteBackQuestion) &&
             (Answers == TKeptAnswers::WriteBack || Answers == TKeptAnswers::WriteBackFailing)) ||
            (Box.Msg.contains(ForgetQuestion) && Answers == TKeptAnswers::Forget))
            FDialogs.Press(TMsgDlgBtn::mbYes);
    };
    const auto StopWatching = qScopeGuard([this] { FDialogs.OnShow = nullptr; });

    ASSERT_NO_FATAL_FAILURE(WriteSetup(Form));

    const std::string Told = Shown().toStdString();
    // The first box that says Phrase, by its place among the boxes shown; -1 when none did.
    const auto Find = [&Seen](const QString& Phrase) {
        const auto Box = std::find_if(Seen.begin(), Seen.end(), [&](const TShownBox& Each) {
            return Each.Text.contains(Phrase);
        });
        return Box == Seen.end() ? -1 : static_cast<int>(Box - Seen.begin());
    };
    const int Failure = Find(EscName() + ": Write Failed.");
    const int Question = Find(WriteBackQuestion);
    ASSERT_GE(Failure, 0) << Told;
    ASSERT_GE(Question, 0) << Told;
    EXPECT_LT(Failure, Question) << "the questions came before the failure they follow from\n"
                                 << Told;
    EXPECT_TRUE(Seen[Failure].Text.contains(
        QStringLiteral("The settings written are kept for %1 until they are written back or you "
                       "choose to forget them: the read of %1 that follows this message offers "
                       "to write them back.")
            .arg(EscName())))
        << Seen[Failure].Text.toStdString();

    struct TClaim {
        QString Phrase;
        bool Kept;
        bool Held;
    };
    const std::array<TClaim, 5> Claims{{
        {"The settings written are kept for " + EscName(), true, false},
        {WriteBackQuestion, true, false},
        {ForgetQuestion, true, false},
        {EscName() + ": writing the kept settings back failed; they stay kept", true, false},
        {EscName() + ": the kept settings were written back and read back whole", false, true},
    }};
    for (size_t I = 0; I < Seen.size(); ++I)
        for (const TClaim& Claim : Claims)
            if (Seen[I].Text.contains(Claim.Phrase)) {
                const bool KeptInAFile = Seen[I].Kept;
                const bool HeldByTheESC = Seen[I].Held;
                EXPECT_EQ(KeptInAFile, Claim.Kept) << "box " << I << ":\n"
                                                   << Seen[I].Text.toStdString();
                EXPECT_EQ(HeldByTheESC, Claim.Held) << "box " << I << ":\n"
                                                    << Seen[I].Text.toStdString();
            }

    // What the answers lead to, in the order of TKeptAnswers: the box that tells it, and whether
    // the settings written are kept and held in the end.
    const std::array<TClaim, 4> Outcomes{{
        {ForgetQuestion, true, false},
        {EscName() + ": the kept settings were written back and read back whole", false, true},
        {EscName() + ": writing the kept settings back failed", true, false},
        {ForgetQuestion, false, false},
    }};
    const TClaim& Outcome = Outcomes.at(static_cast<size_t>(Answers));
    EXPECT_GE(Find(Outcome.Phrase), 0) << Told;
    EXPECT_EQ(KeptOnDisk(), Outcome.Kept) << Told;
    EXPECT_EQ(Manager.FindKeptSettings(Esc) != nullptr, Outcome.Kept) << Told;
    EXPECT_EQ(EscHolds(), Outcome.Held) << Told;
    EXPECT_EQ(Name(Form).text(), PilotsName) << "the page lost the pilot's settings";
    EXPECT_EQ(Manager.VorlekWork()->_Eep_Pgm_Beep_Strength(), BeepSet);
}

INSTANTIATE_TEST_SUITE_P(
    , SentWriteReasonTest,
    testing::Values(
        TFailedWriteCase{TOneEscLine::Bootloader, 1}, TFailedWriteCase{TOneEscLine::FourWay, 1},
        TFailedWriteCase{TOneEscLine::FourWay, 4}, TFailedWriteCase{TOneEscLine::FourWay, 1, true},
        TFailedWriteCase{TOneEscLine::FourWay, 2, true},
        TFailedWriteCase{TOneEscLine::FlightCtrl, 1}, TFailedWriteCase{TOneEscLine::FlightCtrl, 4},
        TFailedWriteCase{TOneEscLine::FlightCtrl, 4, true},
        TFailedWriteCase{TOneEscLine::FourWay, 1, false, TSentFailure::RefusesWrite},
        TFailedWriteCase{TOneEscLine::FourWay, 2, true, TSentFailure::RefusesWrite},
        TFailedWriteCase{TOneEscLine::FlightCtrl, 4, false, TSentFailure::RefusesWrite}),
    CaseName);

// Each answer on each line, at the first ESC, at a middle one in a run over every ESC and at the
// last.
std::vector<TFailedWriteCase> AnsweredCases() {
    const std::array<TFailedWriteCase, 7> Writes{{
        {TOneEscLine::Bootloader, 1},
        {TOneEscLine::FourWay, 1},
        {TOneEscLine::FourWay, 2, true},
        {TOneEscLine::FourWay, 4},
        {TOneEscLine::FlightCtrl, 1},
        {TOneEscLine::FlightCtrl, 2, true},
        {TOneEscLine::FlightCtrl, 4},
    }};
    std::vector<TFailedWriteCase> Cases;
    for (TFailedWriteCase Case : Writes)
        for (const TKeptAnswers Answers : {TKeptAnswers::Defaults, TKeptAnswers::WriteBack,
                                           TKeptAnswers::WriteBackFailing, TKeptAnswers::Forget}) {
            Case.Answers = Answers;
            Cases.push_back(Case);
        }
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(, SentWriteAnswerTest, testing::ValuesIn(AnsweredCases()), CaseName);

INSTANTIATE_TEST_SUITE_P(, SentWriteFailsTest,
                         testing::Values(TFailedWriteCase{TOneEscLine::Bootloader, 1},
                                         TFailedWriteCase{TOneEscLine::FourWay, 1},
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
