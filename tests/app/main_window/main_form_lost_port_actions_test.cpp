// Every action that talks to four ESCs, its line lost at a middle ESC or at the last, on the
// 4-way adapter and on the flight controller, the port vanishing or the device behind it falling
// silent while the port stays: what the pilot is told about the loss is one box, headed by the
// port and what became of its device, that names the ESC the loss cut by its own number and says
// what became of it. No box after the loss blames an ESC, none names another ESC for the one that
// was cut, none asks anything and none advises a reflash.

#include "app/four_esc_line_fixture.h"

#include "app/confirm_every_flash.h"
#include "foundation/util/file_utils.h"
#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTabWidget>

#include <ostream>
#include <string>
#include <tuple>

namespace {

constexpr int RunBoundMs = 60000;
constexpr char FlashOf[] = "Flash \"TEST_TARGET\"";
constexpr char VerifyOf[] = "Verify \"TEST_TARGET\"";
constexpr char WriteOf[] = "Write Failed.";
constexpr char NotWritten[] = "Not written.";

// How the line is lost: its port vanishes, or the device behind it stops answering while the port
// stays (an adapter that hangs, a controller whose power is cut).
enum class TLoss { Vanish, Silent };

const char* LossName(TLoss Loss) {
    return Loss == TLoss::Vanish ? "Vanish" : "Silent";
}

// The window's Verify is cut as it reads the ESC's settings (InRead), as it verifies its code, or
// as it reads the settings back after the code was verified (InClosingRead). Read Setup reads the
// one ESC the pilot selected alone; WriteSetup writes a changed setting to every ESC;
// SetupFileWrite writes every ESC the settings a setup file of all ESCs holds.
enum class TAction {
    WindowFlash,
    WindowVerifyInRead,
    WindowVerify,
    WindowVerifyInClosingRead,
    Check,
    ReadSetup,
    PageFlash,
    WriteSetup,
    SetupFileWrite
};

const char* ActionName(TAction Action) {
    switch (Action) {
        case TAction::WindowFlash:
            return "WindowFlash";
        case TAction::WindowVerifyInRead:
            return "WindowVerifyInRead";
        case TAction::WindowVerify:
            return "WindowVerify";
        case TAction::WindowVerifyInClosingRead:
            return "WindowVerifyInClosingRead";
        case TAction::Check:
            return "Check";
        case TAction::ReadSetup:
            return "ReadSetup";
        case TAction::PageFlash:
            return "PageFlash";
        case TAction::WriteSetup:
            return "WriteSetup";
        case TAction::SetupFileWrite:
            return "SetupFileWrite";
    }
    return "";
}

struct TLostCase {
    TAction Action;
    TFourEscLine Line;
    int LostEsc;  // the ESC whose exchange meets the loss
    // What the pilot must read about the cut ESC after its number; empty for an action that
    // tells no outcome per ESC.
    const char* Outcome;
    // What it reads about the ESCs the action did not reach.
    const char* NotReached = "not started";
};

std::string CaseName(const TLostCase& Case) {
    return std::string(ActionName(Case.Action)) + FourEscLineName(Case.Line) + "AtESC" +
           std::to_string(Case.LostEsc);
}

void PrintTo(const TLostCase& Case, std::ostream* Out) {
    *Out << CaseName(Case);
}

// Advice that has no place where only a settings area was written or read.
constexpr char ReflashAdvice[] = "reflash";

// The window beside four ESCs on a line that can be lost.
class TLostPortWindow : public TFourEscLineFixture {
  protected:
    static constexpr uint8_t VerifyCmd = 0x40;

    // The firmware each ESC holds, or (Newer) one revision newer with the same settings.
    static QByteArray ImageOf(int EscNum, bool Newer) {
        TeeSetupVorlek32 Section = EscSection(EscNum - 1);
        if (Newer)
            Section.Eep_FW_Sub_Revision = 100;
        return firmware_files::FirmwareImage(Section, CodeBytes);
    }

    // The window's own flash and verify choose the image of the ESC they are at.
    static void ChooseImagesOfEachESC(TVorlekInterfaceManager& Manager, bool Newer) {
        Manager.SetOnCheckServerUpdate([](bool) { return true; });
        Manager.SetOnShowFlashAssistant([](uint16_t, const TVorlek&, uint8_t, const QString&,
                                           const QString&, bool) { return 0; });
        Manager.SetOnLoadFirmwareImage(
            [&Manager, Newer](int32_t) { return ImageOf(Manager.CurrentESCNum(), Newer); });
    }

    // The fault that loses the line in the way of the test.
    void LoseLineAt(TLoss Loss, uint8_t Cmd, int Address, int Channel, int Skip = 0) {
        FLoss = Loss;
        Engine().AddFault(Loss == TLoss::Vanish ? TFourWayFault::Vanish : TFourWayFault::Hang, 1,
                          Cmd, 0, Address, Channel, Skip);
    }

    bool LineLost() const { return FLoss == TLoss::Vanish ? FRig->Unplugged() : Engine().Hung(); }

    void WaitUntilLost(TfrmVorlekPlovixMain& Form) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return LineLost() && Idle(Form) && !Form.Manager()->InterfaceConnected(); },
            RunBoundMs))
            << "the action to end with the line lost and the interface closed; boxes: "
            << Shown().toStdString();
        Settle(300);
    }

    // The device is back at its port: plugged in again, or switched off and on.
    void BringLineBack() {
        if (FLoss == TLoss::Vanish) {
            PlugBackIn();
            return;
        }
        Engine().Revive();
        if (FController)
            FController->SetPassthrough(false);
    }

    QString LostHead() const {
        return QString(FLoss == TLoss::Vanish ? "The device on port \"%1\" disappeared."
                                              : "The device on port \"%1\" stopped answering.")
            .arg(FRig->DevicePath());
    }

    // The index of the first box that tells the loss (-1: none).
    qsizetype LostBoxAt() const {
        const QStringList Texts = FDialogs.Texts();
        for (qsizetype I = 0; I < Texts.size(); ++I)
            if (Texts[I].contains(LostHead()))
                return I;
        return -1;
    }

    // The boxes shown after the first that contains Text.
    QStringList BoxesAfter(const QString& Text) const {
        const QStringList Texts = FDialogs.Texts();
        for (qsizetype At = 0; At < Texts.size(); ++At)
            if (Texts[At].contains(Text))
                return Texts.mid(At + 1);
        return {};
    }

    TConfirmEveryFlash FConfirm;
    TLoss FLoss = TLoss::Vanish;
};

class LostPortActionTest : public TLostPortWindow,
                           public testing::WithParamInterface<std::tuple<TLostCase, TLoss>> {
  protected:
    void SetUp() override {
        TFourEscLineFixture::SetUp();
        PlugInEscs(Case().Line);
        ShortenWaitsSatOut();
        FWatchdog.SetBound(RunBoundMs);
    }

    static const TLostCase& Case() { return std::get<0>(GetParam()); }

    // Starts the action on the window with the line set to be lost at the ESC of the case.
    void StartAction(TfrmVorlekPlovixMain& Form) {
        const TLostCase& Case = this->Case();
        const TLoss Loss = std::get<1>(GetParam());
        const int Channel = Case.LostEsc - 1;
        TVorlekInterfaceManager& Manager = *Form.Manager();
        switch (Case.Action) {
            case TAction::WindowFlash:
                ChooseImagesOfEachESC(Manager, true);
                LoseLineAt(Loss, WriteCmd, -1, Channel);
                BarChild<QAction>(Form, "actFlashVorlek")->trigger();
                return;
            case TAction::WindowVerifyInRead:
                ChooseImagesOfEachESC(Manager, false);
                LoseLineAt(Loss, ReadCmd, SetupAddress, Channel);
                BarChild<QAction>(Form, "actVerifyVorlek")->trigger();
                return;
            case TAction::WindowVerify:
                ChooseImagesOfEachESC(Manager, false);
                LoseLineAt(Loss, VerifyCmd, -1, Channel);
                BarChild<QAction>(Form, "actVerifyVorlek")->trigger();
                return;
            case TAction::WindowVerifyInClosingRead:
                // The run reads the ESC's settings once before its code is verified.
                ChooseImagesOfEachESC(Manager, false);
                LoseLineAt(Loss, ReadCmd, SetupAddress, Channel, 1);
                BarChild<QAction>(Form, "actVerifyVorlek")->trigger();
                return;
            case TAction::Check:
                LoseLineAt(Loss, ReadCmd, SetupAddress, Channel);
                BarChild<QAction>(Form, "actCheckMultiESC")->trigger();
                return;
            case TAction::ReadSetup:
                Manager.SingleSelectESC(static_cast<uint8_t>(Case.LostEsc));
                LoseLineAt(Loss, ReadCmd, SetupAddress, Channel);
                BarChild<QAction>(Form, "actReadSetup")->trigger();
                return;
            case TAction::PageFlash:
                LoseLineAt(Loss, WriteCmd, -1, Channel);
                FPage->actFlashSelectedESC->trigger();
                return;
            case TAction::WriteSetup: {
                TVorlek& Work = *Manager.VorlekWork();
                Work.Set_Eep_Pgm_Temp_Prot(Work._Eep_Pgm_Temp_Prot() == 3 ? 4 : 3);
                LoseLineAt(Loss, WriteCmd, SetupAddress, Channel);
                BarChild<QAction>(Form, "actWriteSetup")->trigger();
                return;
            }
            case TAction::SetupFileWrite:
                StartSetupFileWrite(Form);
                LoseLineAt(Loss, WriteCmd, SetupAddress, Channel);
                BarChild<QAction>(Form, "actReadMultipleESCSetupFromIniFile")->trigger();
                return;
        }
    }

    // The settings of every ESC saved to a setup file, then changed by a Write Setup: loading
    // the file writes them back, with the pilot's Yes.
    void StartSetupFileWrite(TfrmVorlekPlovixMain& Form) {
        const QString File = FDir.filePath("escs.ixi");
        TVorlekInterfaceManager& Manager = *Form.Manager();
        Manager.SetSetupFileSaveDialog([File](const TSaveFileRequest&, QString& Chosen) {
            Chosen = File;
            return true;
        });
        FOpenDialog = SetOpenFileDialog([File](const TOpenFileDialogRequest&, QString& Chosen) {
            Chosen = File;
            return true;
        });
        // Setup files are kept from the ESC Setup page.
        Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(TfrmVorlekPlovixMain::tabESCSetup);
        BarChild<QAction>(Form, "actSaveMultipleESCSetupToIniFile")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form) && QFile::exists(File); }, RunBoundMs));
        TVorlek& Work = *Manager.VorlekWork();
        const uint8_t TempProt = Work._Eep_Pgm_Temp_Prot() == 3 ? 4 : 3;
        Work.Set_Eep_Pgm_Temp_Prot(TempProt);
        BarChild<QAction>(Form, "actWriteSetup")->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return Idle(Form) &&
                       Manager.Vorlek_stored(EscCount)->_Eep_Pgm_Temp_Prot() == TempProt;
            },
            RunBoundMs))
            << Shown().toStdString();
        CheckAll(Form);
        FDialogs.Boxes.clear();
        FDialogs.OnShow = [this](const TMsgBoxRequest& Request) {
            if (Request.Msg.contains("Do you want to write the paramters now"))
                FDialogs.Press(TMsgDlgBtn::mbYes);
        };
    }

    void TearDown() override {
        if (FOpenDialog)
            SetOpenFileDialog(FOpenDialog);
        TLostPortWindow::TearDown();
    }

    TfraESCFlash* FPage = nullptr;
    TOpenFileDialogFunc FOpenDialog;
};

TEST_P(LostPortActionTest, OneBoxHeadedByThePortNamesTheCutESCByItsOwnNumber) {
    const TLostCase& Case = this->Case();
    const int Lost = Case.LostEsc;
    TfrmVorlekPlovixMain& Form = Ready();
    QDir().mkpath(HexDir());
    firmware_files::PutNewerFirmware(HexDir(), CodeBytes);
    FPage = ShowFlashPage(Form, HexDir());
    CheckAll(Form);
    for (int Esc = 1; Esc <= EscCount; ++Esc)
        ASSERT_TRUE(FPage->Row(Esc).CheckFlash->isChecked()) << Esc;
    FDialogs.Boxes.clear();

    StartAction(Form);
    WaitUntilLost(Form);

    const QStringList Texts = FDialogs.Texts();
    const qsizetype At = LostBoxAt();
    ASSERT_GE(At, 0) << Shown().toStdString();
    EXPECT_EQ(At, Texts.size() - 1) << "no box after the one that tells the loss:\n"
                                    << Shown().toStdString();
    if (Case.Action == TAction::WriteSetup || Case.Action == TAction::SetupFileWrite)
        EXPECT_EQ(Texts.filter(ReflashAdvice).size(), 0) << Shown().toStdString();
    const QString Box = Texts[At];
    const std::string Told = Box.toStdString();
    EXPECT_TRUE(Box.startsWith(LostHead())) << Told;
    if (*Case.Outcome != '\0') {
        const QString Label = QString("ESC#%1: ").arg(Lost);
        EXPECT_EQ(Box.count(Label + Case.Outcome), 1) << Told;
        const QString Cut = Box.section(Label, 1).section(QStringLiteral("\n\nESC#"), 0, 0);
        EXPECT_TRUE(Cut.contains("connection was lost")) << Told;
        // What a lost verify tells: it was aborted, and the ESC is as it was.
        if (Case.Action == TAction::WindowVerifyInClosingRead)
            EXPECT_TRUE(Cut.contains("aborted") && Cut.contains("the ESC is as it was") &&
                        !Cut.contains("could not be read back"))
                << Told;
        // The settings a Write Setup was sending are kept for the ESC.
        if (Case.Action == TAction::WriteSetup)
            EXPECT_TRUE(Cut.contains("kept")) << Told;
    }
    // The ESCs done before the loss were told so before it or in this box, never as the cut one.
    for (int Esc = 1; Esc < Lost; ++Esc) {
        const QString Label = QString("ESC#%1: ").arg(Esc);
        EXPECT_LE(Box.count(Label), 1) << Told;
        for (const char* Blame : {"failed", "aborted", "unknown reason", "not available"})
            EXPECT_FALSE(Box.contains(Label) &&
                         Box.section(Label, 1).section('\n', 0, 0).contains(Blame))
                << Told;
    }
    // The ESCs the action never reached are named as such where ESCs are named at all.
    if (*Case.Outcome != '\0')
        for (int Esc = Lost + 1; Esc <= EscCount; ++Esc)
            EXPECT_TRUE(Box.contains(QString("ESC#%1: %2").arg(Esc).arg(Case.NotReached))) << Told;
}

INSTANTIATE_TEST_SUITE_P(
    , LostPortActionTest,
    testing::Combine(
        testing::Values(
            TLostCase{TAction::WindowFlash, TFourEscLine::FourWay, 2, FlashOf},
            TLostCase{TAction::WindowFlash, TFourEscLine::FourWay, 4, FlashOf},
            TLostCase{TAction::WindowFlash, TFourEscLine::FlightCtrl, 2, FlashOf},
            TLostCase{TAction::WindowFlash, TFourEscLine::FlightCtrl, 4, FlashOf},
            TLostCase{TAction::WindowVerifyInRead, TFourEscLine::FourWay, 2, VerifyOf},
            TLostCase{TAction::WindowVerifyInRead, TFourEscLine::FourWay, 4, VerifyOf},
            TLostCase{TAction::WindowVerifyInRead, TFourEscLine::FlightCtrl, 2, VerifyOf},
            TLostCase{TAction::WindowVerifyInRead, TFourEscLine::FlightCtrl, 4, VerifyOf},
            TLostCase{TAction::WindowVerify, TFourEscLine::FourWay, 2, VerifyOf},
            TLostCase{TAction::WindowVerify, TFourEscLine::FourWay, 4, VerifyOf},
            TLostCase{TAction::WindowVerify, TFourEscLine::FlightCtrl, 2, VerifyOf},
            TLostCase{TAction::WindowVerify, TFourEscLine::FlightCtrl, 4, VerifyOf},
            TLostCase{TAction::WindowVerifyInClosingRead, TFourEscLine::FourWay, 2, VerifyOf},
            TLostCase{TAction::WindowVerifyInClosingRead, TFourEscLine::FourWay, 4, VerifyOf},
            TLostCase{TAction::WindowVerifyInClosingRead, TFourEscLine::FlightCtrl, 2, VerifyOf},
            TLostCase{TAction::WindowVerifyInClosingRead, TFourEscLine::FlightCtrl, 4, VerifyOf},
            TLostCase{TAction::Check, TFourEscLine::FourWay, 2, ""},
            TLostCase{TAction::Check, TFourEscLine::FourWay, 4, ""},
            TLostCase{TAction::Check, TFourEscLine::FlightCtrl, 2, ""},
            TLostCase{TAction::Check, TFourEscLine::FlightCtrl, 4, ""},
            TLostCase{TAction::ReadSetup, TFourEscLine::FourWay, 2, ""},
            TLostCase{TAction::ReadSetup, TFourEscLine::FourWay, 4, ""},
            TLostCase{TAction::ReadSetup, TFourEscLine::FlightCtrl, 2, ""},
            TLostCase{TAction::ReadSetup, TFourEscLine::FlightCtrl, 4, ""},
            TLostCase{TAction::PageFlash, TFourEscLine::FourWay, 2, FlashOf},
            TLostCase{TAction::PageFlash, TFourEscLine::FourWay, 4, FlashOf},
            TLostCase{TAction::PageFlash, TFourEscLine::FlightCtrl, 2, FlashOf},
            TLostCase{TAction::PageFlash, TFourEscLine::FlightCtrl, 4, FlashOf},
            TLostCase{TAction::WriteSetup, TFourEscLine::FourWay, 2, WriteOf, NotWritten},
            TLostCase{TAction::WriteSetup, TFourEscLine::FourWay, 4, WriteOf, NotWritten},
            TLostCase{TAction::WriteSetup, TFourEscLine::FlightCtrl, 2, WriteOf, NotWritten},
            TLostCase{TAction::WriteSetup, TFourEscLine::FlightCtrl, 4, WriteOf, NotWritten},
            TLostCase{TAction::SetupFileWrite, TFourEscLine::FourWay, 2, WriteOf, NotWritten},
            TLostCase{TAction::SetupFileWrite, TFourEscLine::FlightCtrl, 4, WriteOf, NotWritten}),
        testing::Values(TLoss::Vanish, TLoss::Silent)),
    [](const testing::TestParamInfo<std::tuple<TLostCase, TLoss>>& Info) {
        return CaseName(std::get<0>(Info.param)) + LossName(std::get<1>(Info.param));
    });

// ---- The kept settings' write-back cut by a lost line

struct TWriteBackCase {
    TFourEscLine Line;
    int LostEsc;           // the ESC whose settings write, and then write-back, meets the loss
    const char* NextRead;  // the window's action that offers the write-back
};

std::string WriteBackCaseName(const TWriteBackCase& Case) {
    return std::string(FourEscLineName(Case.Line)) + "AtESC" + std::to_string(Case.LostEsc) +
           (QByteArrayView(Case.NextRead) == "actReadSetup" ? "ByReadSetup" : "ByCheck");
}

void PrintTo(const TWriteBackCase& Case, std::ostream* Out) {
    *Out << WriteBackCaseName(Case);
}

class KeptWriteBackLostTest
    : public TLostPortWindow,
      public testing::WithParamInterface<std::tuple<TWriteBackCase, TLoss>> {
  protected:
    void SetUp() override {
        TFourEscLineFixture::SetUp();
        PlugInEscs(Case().Line);
        ShortenWaitsSatOut();
        FWatchdog.SetBound(RunBoundMs);
    }

    static const TWriteBackCase& Case() { return std::get<0>(GetParam()); }

    void LoseTheLineAtTheWriteOf(int Esc) {
        LoseLineAt(std::get<1>(GetParam()), WriteCmd, SetupAddress, Esc - 1);
    }
};

TEST_P(KeptWriteBackLostTest, OneBoxHeadedByThePortNamesTheESCWhoseSettingsStayKept) {
    const int Lost = Case().LostEsc;
    TfrmVorlekPlovixMain& Form = Ready();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    CheckAll(Form);
    Manager.VorlekWork()->Set_Eep_Pgm_Temp_Prot(
        Manager.VorlekWork()->_Eep_Pgm_Temp_Prot() == 3 ? 4 : 3);
    LoseTheLineAtTheWriteOf(Lost);
    BarChild<QAction>(Form, "actWriteSetup")->trigger();
    WaitUntilLost(Form);

    // Back at its port, the next read offers the cut ESC its kept settings; their write is cut
    // by a second loss.
    BringLineBack();
    FDialogs.Boxes.clear();
    FDialogs.OnShow = [this](const TMsgBoxRequest& Request) {
        if (Request.Msg.contains("write the kept settings back"))
            FDialogs.Press(TMsgDlgBtn::mbYes);
    };
    LoseTheLineAtTheWriteOf(Lost);
    BarChild<QAction>(Form, Case().NextRead)->trigger();
    WaitUntilLost(Form);

    const QStringList Offers = FDialogs.Texts().filter("write the kept settings back");
    ASSERT_EQ(Offers.size(), 1) << Shown().toStdString();
    ASSERT_TRUE(Offers.first().startsWith(QString("ESC#%1:").arg(Lost))) << Shown().toStdString();
    const QStringList After = BoxesAfter("write the kept settings back");
    ASSERT_EQ(After.size(), 1) << "after the offer, one box that tells the loss:\n"
                               << After.join("\n|\n").toStdString();
    const QString Box = After.first();
    const std::string Told = Box.toStdString();
    EXPECT_TRUE(Box.startsWith(LostHead())) << Told;
    EXPECT_TRUE(Box.contains(QString("ESC#%1: writing the kept settings back failed; they stay "
                                     "kept for the next read of this ESC")
                                 .arg(Lost)))
        << Told;
    for (int Esc = 1; Esc <= EscCount; ++Esc)
        EXPECT_EQ(Box.count(QString("ESC#%1").arg(Esc)), Esc == Lost ? 1 : 0) << Told;
    EXPECT_FALSE(Box.contains(ReflashAdvice)) << Told;

    // Kept indeed, for the next read once the device is back.
    EXPECT_EQ(QDir(sSettingsDir + "KeptSettings").entryList(QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , KeptWriteBackLostTest,
    testing::Combine(testing::Values(TWriteBackCase{TFourEscLine::FourWay, 2, "actCheckMultiESC"},
                                     TWriteBackCase{TFourEscLine::FourWay, 4, "actReadSetup"},
                                     TWriteBackCase{TFourEscLine::FourWay, 4, "actCheckMultiESC"},
                                     TWriteBackCase{TFourEscLine::FlightCtrl, 2, "actReadSetup"},
                                     TWriteBackCase{TFourEscLine::FlightCtrl, 4,
                                                    "actCheckMultiESC"}),
                     testing::Values(TLoss::Vanish, TLoss::Silent)),
    [](const testing::TestParamInfo<std::tuple<TWriteBackCase, TLoss>>& Info) {
        return WriteBackCaseName(std::get<0>(Info.param)) + LossName(std::get<1>(Info.param));
    });

// ---- A Write Setup that loses its port tells the settings kept only where they are

class WriteSetupKeptTextTest : public TLostPortWindow,
                               public testing::WithParamInterface<TFourEscLine> {
  protected:
    void SetUp() override {
        TFourEscLineFixture::SetUp();
        PlugInEscs(GetParam());
    }

    // Write Setup of a changed setting, the port lost as ESC#Lost's settings are written: the
    // run's one box.
    QString WriteSetupLostAt(TfrmVorlekPlovixMain& Form, int Lost) {
        TVorlek& Work = *Form.Manager()->VorlekWork();
        Work.Set_Eep_Pgm_Temp_Prot(Work._Eep_Pgm_Temp_Prot() == 3 ? 4 : 3);
        Engine().AddFault(TFourWayFault::Vanish, 1, WriteCmd, 0, SetupAddress, Lost - 1);
        FDialogs.Boxes.clear();
        BarChild<QAction>(Form, "actWriteSetup")->trigger();
        WaitUntilLost(Form);
        return FDialogs.Texts().filter("disappeared").join('|');
    }
};

TEST_P(WriteSetupKeptTextTest, AnIdTwoESCsShareKeepsNothingAndTheBoxSaysSo) {
    TfrmVorlekPlovixMain& Form = Ready();
    CheckAll(Form);
    // ESC#2's settings kept by a cut write.
    const QString First = WriteSetupLostAt(Form, 2);
    ASSERT_TRUE(
        First.contains("ESC#2: Write Failed. The connection was lost during the write. "
                       "The settings being written are kept"))
        << First.toStdString();

    // Another ESC with ESC#2's unique id is plugged in at ESC#3: nothing can be kept for either.
    PlugBackIn();
    Engine().SetUniqueId(2, Engine().Esc(1).UniqueId);
    BarChild<QAction>(Form, "actCheckMultiESC")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form) && Form.Manager()->ESCrec(2).Selected; },
                                RunBoundMs))
        << Shown().toStdString();

    // ESC#2's settings kept before are no copy of the settings this write sends.
    const QString Box = WriteSetupLostAt(Form, 2);
    EXPECT_TRUE(
        Box.contains("ESC#2: Write Failed. The connection was lost during the write. "
                     "Write the settings again once the ESC is back."))
        << Box.toStdString();
    EXPECT_FALSE(Box.contains("offers to write them back")) << Box.toStdString();
}

INSTANTIATE_TEST_SUITE_P(, WriteSetupKeptTextTest,
                         testing::Values(TFourEscLine::FourWay, TFourEscLine::FlightCtrl),
                         [](const testing::TestParamInfo<TFourEscLine>& Info) {
                             return std::string(FourEscLineName(Info.param));
                         });

}  // namespace
