// A port lost in the middle of a run over four ESCs, on the 4-way adapter and on the flight
// controller. The run tells it in one box, headed by the lost port, that names each ESC's outcome
// by the ESC's own number (the loss clears the records and the current ESC, which must not turn
// the ESC that was cut into ESC#1) and says what the cut ESC is left with.

#include "app/four_esc_line_fixture.h"

#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"

#include <QCheckBox>
#include <QDir>

#include <ostream>
#include <string>

namespace {

constexpr int RunBoundMs = 60000;

// The run the test started on the window, lost its port: the one box it shows, once the window
// is idle again, after checking that it is headed by the lost port and names every ESC once,
// those before Lost with Done and those after it with NotReached.
class TLostPortRun : public TFourEscLineFixture {
  protected:
    QString OneBoxOfLostRun(TfrmVorlekPlovixMain& Form, int Lost, const QString& Done,
                            const QString& NotReached) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return FRig->Unplugged() && Idle(Form); }, RunBoundMs))
            << "the run to end with the port gone; boxes: " << Shown().toStdString();
        Settle(300);
        EXPECT_EQ(FDialogs.Texts().size(), 1) << Shown().toStdString();
        const QString Box = FDialogs.Texts().value(0);
        const std::string Told = Box.toStdString();
        EXPECT_TRUE(Box.startsWith(
            QString("The device on port \"%1\" disappeared.").arg(FRig->DevicePath())))
            << Told;
        for (int Esc = 1; Esc <= EscCount; ++Esc) {
            const QString Label = QString("ESC#%1: ").arg(Esc);
            if (Esc < Lost)
                EXPECT_TRUE(Box.contains(Label + Done)) << Told;
            else if (Esc > Lost)
                EXPECT_TRUE(Box.contains(Label + NotReached)) << Told;
            EXPECT_EQ(Box.count(Label), 1) << Told;
        }
        return Box;
    }
};

// ---- Write Setup

struct TWriteCase {
    TFourEscLine Line;
    int LostEsc;  // the ESC whose settings write meets the loss
    // The window's action that reads the ESCs once the device is back.
    const char* NextRead;
};

void PrintTo(const TWriteCase& Case, std::ostream* Out) {
    *Out << FourEscLineName(Case.Line) << "AtESC" << Case.LostEsc;
}

class WriteSetupLostPortTest : public TLostPortRun, public testing::WithParamInterface<TWriteCase> {
  protected:
    void SetUp() override {
        TFourEscLineFixture::SetUp();
        PlugInEscs(GetParam().Line);
    }
};

TEST_P(WriteSetupLostPortTest, OneBoxNamesEveryESCByItsNumberAndTheKeptSettingsAreOfferedBack) {
    const int Lost = GetParam().LostEsc;
    TfrmVorlekPlovixMain& Form = Ready();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    CheckAll(Form);
    // A setting every ESC takes from the master, so that each of them is written.
    const uint8_t Before = Manager.VorlekWork()->_Eep_Pgm_Temp_Prot();
    const uint8_t TempProt = Before == 3 ? 4 : 3;
    Manager.VorlekWork()->Set_Eep_Pgm_Temp_Prot(TempProt);
    Engine().AddFault(TFourWayFault::Vanish, 1, WriteCmd, 0, SetupAddress, Lost - 1);
    FDialogs.Boxes.clear();

    BarChild<QAction>(Form, "actWriteSetup")->trigger();
    const QString Box = OneBoxOfLostRun(Form, Lost, "Write OK.", "Not written.");
    const std::string Told = Box.toStdString();
    EXPECT_TRUE(Box.contains(QString("ESC#%1: Write Failed.").arg(Lost))) << Told;
    EXPECT_TRUE(Box.contains(QString("the next Read Setup or Check of ESC#%1 offers to write them "
                                     "back")
                                 .arg(Lost)))
        << Told;
    EXPECT_FALSE(Box.contains("reflash")) << Told;

    // Back at its port, the next read offers the cut ESC its kept settings; Yes writes them.
    PlugBackIn();
    FDialogs.Boxes.clear();
    FDialogs.OnShow = [this](const TMsgBoxRequest& Request) {
        if (Request.Msg.contains("write the kept settings back"))
            FDialogs.Press(TMsgDlgBtn::mbYes);
    };
    CheckAll(Form, GetParam().NextRead);
    const QStringList Offers = FDialogs.Texts().filter("write the kept settings back");
    ASSERT_EQ(Offers.size(), 1) << Shown().toStdString();
    EXPECT_TRUE(Offers.first().startsWith(QString("ESC#%1:").arg(Lost))) << Shown().toStdString();
    for (int Esc = 1; Esc <= EscCount; ++Esc)
        EXPECT_EQ(Manager.Vorlek_stored(static_cast<uint8_t>(Esc))->_Eep_Pgm_Temp_Prot(),
                  Esc <= Lost ? TempProt : Before)
            << Esc;
}

INSTANTIATE_TEST_SUITE_P(, WriteSetupLostPortTest,
                         testing::Values(TWriteCase{TFourEscLine::FourWay, 2, "actReadSetup"},
                                         TWriteCase{TFourEscLine::FourWay, 4, "actCheckMultiESC"},
                                         TWriteCase{TFourEscLine::FlightCtrl, 2,
                                                    "actCheckMultiESC"},
                                         TWriteCase{TFourEscLine::FlightCtrl, 4, "actReadSetup"}),
                         [](const testing::TestParamInfo<TWriteCase>& Info) {
                             return std::string(FourEscLineName(Info.param.Line)) + "AtESC" +
                                    std::to_string(Info.param.LostEsc);
                         });

// ---- Verify Selected ESC on the ESC Flash page, after a flash of all four

struct TVerifyCase {
    TFourEscLine Line;
    int LostEsc;  // the ESC whose settings read at the start of its verify meets the loss
    int Address;  // what of its settings is read then: the section, or the status block in RAM
};

std::string VerifyCaseName(const TVerifyCase& Case) {
    return std::string(FourEscLineName(Case.Line)) + "AtESC" + std::to_string(Case.LostEsc) +
           (Case.Address == TFourEscLineFixture::RamStatusAddress ? "Ram" : "Section");
}

void PrintTo(const TVerifyCase& Case, std::ostream* Out) {
    *Out << VerifyCaseName(Case);
}

class VerifyLostPortTest : public TLostPortRun, public testing::WithParamInterface<TVerifyCase> {
  protected:
    void SetUp() override {
        TFourEscLineFixture::SetUp();
        PlugInEscs(GetParam().Line);
        ShortenWaitsSatOut();
        FWatchdog.SetBound(RunBoundMs);
    }
};

TEST_P(VerifyLostPortTest, TheRunsOneBoxNamesTheLostESCByItsOwnNumberNameAndReason) {
    const int Lost = GetParam().LostEsc;
    TfrmVorlekPlovixMain& Form = Ready();
    QDir().mkpath(HexDir());
    firmware_files::PutNewerFirmware(HexDir(), CodeBytes);
    TfraESCFlash* Page = ShowFlashPage(Form, HexDir());
    CheckAll(Form);
    for (int Esc = 1; Esc <= EscCount; ++Esc)
        ASSERT_TRUE(Page->Row(Esc).CheckFlash->isChecked()) << Esc;
    Page->actFlashSelectedESC->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Idle(Form) && Page->actVerifySelectedESC->isEnabled(); }, RunBoundMs))
        << Shown().toStdString();
    ASSERT_TRUE(Shown().contains(QString("ESC#%1: Flashed").arg(EscCount)))
        << Shown().toStdString();
    Engine().AddFault(TFourWayFault::Vanish, 1, ReadCmd, 0, GetParam().Address, Lost - 1);
    FDialogs.Boxes.clear();

    Page->actVerifySelectedESC->trigger();
    const QString Box =
        OneBoxOfLostRun(Form, Lost, "verified \"TEST_TARGET\" Rev. 32.10", "not started");
    const std::string Told = Box.toStdString();
    EXPECT_TRUE(
        Box.contains(QString("ESC#%1: Verify \"TEST_TARGET\" Rev. 32.10 aborted").arg(Lost)))
        << Told;
    EXPECT_TRUE(Box.contains("The connection was lost")) << Told;
    EXPECT_FALSE(Box.contains("Hex file not available")) << Told;
    EXPECT_FALSE(Box.contains("could not be read")) << "the settings were not found unreadable";
}

INSTANTIATE_TEST_SUITE_P(
    , VerifyLostPortTest,
    testing::Values(TVerifyCase{TFourEscLine::FourWay, 4, TFourEscLineFixture::SetupAddress},
                    TVerifyCase{TFourEscLine::FourWay, 4, TFourEscLineFixture::RamStatusAddress},
                    TVerifyCase{TFourEscLine::FourWay, 2, TFourEscLineFixture::RamStatusAddress},
                    TVerifyCase{TFourEscLine::FlightCtrl, 4, TFourEscLineFixture::SetupAddress},
                    TVerifyCase{TFourEscLine::FlightCtrl, 4, TFourEscLineFixture::RamStatusAddress},
                    TVerifyCase{TFourEscLine::FlightCtrl, 2, TFourEscLineFixture::SetupAddress}),
    [](const testing::TestParamInfo<TVerifyCase>& Info) { return VerifyCaseName(Info.param); });

}  // namespace
