// How a verify that does not complete is told on the ESC Flash page, on every line: the verify of
// Flash Selected ESC (the settings section marked before the write, or the image written) and
// Verify Selected ESC. A line lost in the verify, its port gone or its device silent for good
// while the port stays, is named in the run's one box; a Cancel while the link looks for an ESC
// that went silent is told as the user's cancel, with the state the ESC is left in.

#include "app/one_esc_fixture.h"

#include "app/close_watch.h"
#include "foundation/feedback/info_display.h"

#include <QCheckBox>
#include <QDir>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint8_t BootVerifyCmd = 0x04;
constexpr uint8_t FourWayVerifyCmd = 0x40;
constexpr uint8_t FourWayInitFlashCmd = 0x37;
// An ESC that went silent stays so for the whole test.
constexpr int DeadMs = 3600 * 1000;
constexpr int RunBoundMs = 60000;

enum class TRun { Flash, Verify };

// How the line is lost: its port vanishes, or what answers on it (the ESC on the bootloader
// line, the adapter or the controller on the others) stops answering while the port stays.
enum class TLoss { Vanish, Silent };

struct TVerifyCase {
    TOneEscLine Line;
    TRun Run;
    // The verify whose command meets the fault: the marked settings section before the write
    // (at the setup address) or the first block of the application.
    int Address;
    TLoss Loss = TLoss::Vanish;
};

std::string CaseName(const TVerifyCase& Case) {
    const std::string Where =
        Case.Address == firmware_files::SetupAddress ? "MarkedSection" : "Application";
    return std::string(OneEscLineNames(Case.Line).Name) +
           (Case.Run == TRun::Flash ? "Flash" : "Verify") + Where +
           (Case.Loss == TLoss::Silent ? "Silent" : "");
}

void PrintTo(const TVerifyCase& Case, std::ostream* Out) {
    *Out << CaseName(Case);
}

class VerifyEndTest : public TOneEscFixture, public testing::WithParamInterface<TVerifyCase> {
  protected:
    void SetUp() override {
        TOneEscFixture::SetUp();
        PlugInEsc(GetParam().Line);
    }

    // The Flash page shown over the firmware the run needs (a newer one to flash, the ESC's own
    // to verify against), and the ESC read with Read Setup.
    TfraESCFlash* ReadyOnFlashPage(TfrmVorlekPlovixMain& Form) {
        QDir().mkpath(HexDir());
        if (GetParam().Run == TRun::Flash)
            firmware_files::PutNewerFirmware(HexDir());
        else
            firmware_files::PutFirmware(HexDir(), setup_builder::MakeSection(), "theirs.hex");
        TfraESCFlash* Page = ShowFlashPage(Form, HexDir());
        ReadSetup(Form);
        EXPECT_EQ(Form.Manager()->GetESCTargetsCount(), 1) << Shown().toStdString();
        // The end of the read fills the page's row.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return Idle(Form) && Page->Row(1).CheckFlash->isChecked() &&
                       RunAction(*Page)->isEnabled();
            },
            RunBoundMs))
            << Shown().toStdString();
        FDialogs.Boxes.clear();
        return Page;
    }

    QAction* RunAction(TfraESCFlash& Page) const {
        return GetParam().Run == TRun::Flash ? Page.actFlashSelectedESC : Page.actVerifySelectedESC;
    }

    // The verify command at the case's address does not reach the ESC: the adapter or the
    // controller is pulled out instead, or (Silent) stops answering for good while its port
    // stays; on the bootloader line the ESC loses power for good.
    void LoseLineAtVerify() {
        const bool Silent = GetParam().Loss == TLoss::Silent;
        if (FLine == TOneEscLine::Bootloader && Silent)
            FBootloader->VanishAt(BootVerifyCmd, GetParam().Address, DeadMs);
        else if (FLine == TOneEscLine::Bootloader)
            FBootloader->UnplugAt(BootVerifyCmd, GetParam().Address);
        else
            Engine().AddFault(Silent ? TFourWayFault::Hang : TFourWayFault::Vanish, 1,
                              FourWayVerifyCmd, 0, GetParam().Address);
    }

    bool LineLost() const {
        if (GetParam().Loss == TLoss::Vanish)
            return FRig->Unplugged();
        return FLine == TOneEscLine::Bootloader ? FBootloader->VanishedAtMs() >= 0
                                                : Engine().Hung();
    }

    QString LostHead() const {
        return QString(GetParam().Loss == TLoss::Vanish
                           ? "The device on port \"%1\" disappeared."
                           : "The device on port \"%1\" stopped answering.")
            .arg(FRig->DevicePath());
    }

    // The ESC loses power at the verify command at the case's address, for good.
    void SilenceAtVerify() {
        if (FLine == TOneEscLine::Bootloader)
            FBootloader->VanishAt(BootVerifyCmd, GetParam().Address, DeadMs);
        else
            Engine().AddFault(TFourWayFault::Dropout, 1, FourWayVerifyCmd, DeadMs,
                              GetParam().Address);
    }

    // The link is looking for the ESC that went silent. The bootloader line's reconnect says so
    // on the display while it signs on; behind an adapter that text gives way to the connect's own
    // at once, so what holds there is the adapter asked to connect the ESC again after the verify
    // that met the dropout.
    bool LookingForSilentEsc() const {
        if (FLine == TOneEscLine::Bootloader)
            return InfoGetText().contains("Re-connecting device");
        bool Dropped = false;
        for (const TFourWaySimCommand& Command : Engine().Commands()) {
            if (Dropped && Command.Cmd == FourWayInitFlashCmd)
                return true;
            Dropped = Dropped ||
                      (Command.Cmd == FourWayVerifyCmd && Command.Address == GetParam().Address);
        }
        return false;
    }

    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }
};

// The line lost for good: its silences are only sat out.
class LostLineVerifyEndTest : public VerifyEndTest {
  protected:
    void SetUp() override {
        VerifyEndTest::SetUp();
        ShortenWaitsSatOut();
        FWatchdog.SetBound(RunBoundMs);
    }
};

TEST_P(LostLineVerifyEndTest, ALineLostInTheVerifyIsNamedInTheRunsOneBox) {
    TfrmVorlekPlovixMain& Form = Ready();
    TfraESCFlash* Page = ReadyOnFlashPage(Form);
    LoseLineAtVerify();

    RunAction(*Page)->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return LineLost() && Idle(Form) && !Form.Manager()->InterfaceConnected(); },
        RunBoundMs))
        << "the run to end with the line lost and the interface closed; boxes: "
        << Shown().toStdString();
    Settle(300);

    ASSERT_EQ(FDialogs.Texts().size(), 1) << Shown().toStdString();
    const QString Box = FDialogs.Texts().first();
    EXPECT_TRUE(Box.startsWith(LostHead())) << Box.toStdString();
    if (GetParam().Run == TRun::Flash)
        EXPECT_TRUE(Box.contains("ESC#1: interrupted - flash again to recover"))
            << Box.toStdString();
    else
        EXPECT_FALSE(Box.contains("Verify failed!")) << "the firmware was not found different";
}

TEST_P(VerifyEndTest, ACancelWhileTheSilentESCIsLookedForIsToldAsTheUsersCancel) {
    TfrmVorlekPlovixMain& Form = Ready();
    TfraESCFlash* Page = ReadyOnFlashPage(Form);
    SilenceAtVerify();
    const TAbortWhen Abort(Form, [this] { return LookingForSilentEsc(); });

    RunAction(*Page)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Abort.Aborted() && Idle(Form); }, RunBoundMs))
        << Shown().toStdString();
    Settle(300);

    ASSERT_EQ(FDialogs.Texts().size(), 1) << Shown().toStdString();
    const QString Box = FDialogs.Texts().first();
    EXPECT_TRUE(Box.contains("Cancelled by the user.")) << Box.toStdString();
    EXPECT_FALSE(Box.contains("did not come back")) << Box.toStdString();
    if (GetParam().Run == TRun::Flash)
        EXPECT_TRUE(Box.contains("ESC#1: interrupted - flash again to recover"))
            << Box.toStdString();
    else
        EXPECT_TRUE(Box.contains("A verify writes nothing")) << Box.toStdString();
}

constexpr int Setup = firmware_files::SetupAddress;
constexpr int Code = firmware_files::CodeStart;

// Every line, run and verify, with the line lost as the case says.
std::vector<TVerifyCase> VerifyCases(TLoss Loss) {
    std::vector<TVerifyCase> Cases;
    for (const TOneEscLine Line :
         {TOneEscLine::Bootloader, TOneEscLine::FourWay, TOneEscLine::FlightCtrl})
        for (const auto& [Run, Address] :
             {std::pair{TRun::Flash, Setup}, {TRun::Flash, Code}, {TRun::Verify, Code}})
            Cases.push_back({Line, Run, Address, Loss});
    return Cases;
}

std::vector<TVerifyCase> BothLosses() {
    std::vector<TVerifyCase> Cases = VerifyCases(TLoss::Vanish);
    const std::vector<TVerifyCase> Silent = VerifyCases(TLoss::Silent);
    Cases.insert(Cases.end(), Silent.begin(), Silent.end());
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(, VerifyEndTest, testing::ValuesIn(VerifyCases(TLoss::Vanish)),
                         [](const testing::TestParamInfo<TVerifyCase>& Info) {
                             return CaseName(Info.param);
                         });

INSTANTIATE_TEST_SUITE_P(, LostLineVerifyEndTest, testing::ValuesIn(BothLosses()),
                         [](const testing::TestParamInfo<TVerifyCase>& Info) {
                             return CaseName(Info.param);
                         });

}  // namespace
