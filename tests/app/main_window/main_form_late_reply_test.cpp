// An ESC in its bootloader that answers one command past the reply's time-out, in the middle of a
// Read Setup, of a flash or of a verify on the ESC Flash page. The line echoes every byte the PC
// sends, so the late reply comes before the echo of the next frame. That exchange fails and is
// tried again as the transfer's retries have it; nothing else is repeated, the ESC is not looked
// for again and the run ends as it would have without the late reply.

#include "app/one_esc_fixture.h"

#include "common/late_answer_release.h"

#include <QCheckBox>
#include <QDir>

#include <map>
#include <ostream>
#include <string>
#include <utility>

namespace {

constexpr int RunBoundMs = 60000;

// Wire command bytes of the bootloader.
constexpr uint8_t CmdRun = 0x00;
constexpr uint8_t CmdRead = 0x03;
constexpr uint8_t CmdVerify = 0x04;
constexpr uint8_t CmdKeepAlive = 0xFD;
constexpr uint8_t CmdSetAddress = 0xFF;

enum class TRun { ReadSetup, Flash, Verify };

struct TLateCase {
    const char* Name;
    TRun Run;
    uint8_t Cmd;  // the command answered late
    int Address;  // where: for a set address the address it sets
    int LateMs;   // past the time-out of its reply, well inside the wait for stragglers
    // The commands at Address that the run adds for the failed exchange, as the transfer's retry
    // rule has it: a read or write tries the block again; a verify needs three good attempts
    // after a failed one, where the run without the late reply made one.
    std::map<uint8_t, int> Repeated;
    bool StarvedAtGiveUp = false;  // ReleaseLateAnswerAtGiveUp
};

void PrintTo(const TLateCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

using TCommandCounts = std::map<std::pair<uint8_t, uint32_t>, int>;

class LateReplyTest : public TOneEscFixture, public testing::WithParamInterface<TLateCase> {
  protected:
    // The ESC's late reply is late to the program however busy the machine: it goes out only once
    // the program has stopped waiting for it, and while the ESC owes the line an answer the
    // program clock holds, so a reply or echo the machine is slow to deliver is not late, nor is
    // the late reply missed by the wait for stragglers.
    void SetUp() override {
        TOneEscFixture::SetUp();
        PlugInEsc(TOneEscLine::Bootloader);
        HoldClockOnRig();
        StopWatchTesting::SetReplyWaitObserver([this, Starved = GetParam().StarvedAtGiveUp] {
            ReleaseLateAnswerAtGiveUp(*FBootloader, *FRig, Starved);
        });
    }

    void TearDown() override {
        StopWatchTesting::SetReplyWaitObserver({});
        TOneEscFixture::TearDown();
    }

    // A firmware of the ESC's layout as the page's only file: the ESC's own to verify against,
    // one newer than what the ESC holds to flash.
    void PutFirmware() {
        QDir().mkpath(HexDir());
        TeeSetupVorlek32 Section = setup_builder::MakeSection();
        if (GetParam().Run == TRun::Flash)
            Section.Eep_FW_Sub_Revision = static_cast<uint8_t>(100 + ++FFlashes);
        firmware_files::PutFirmware(HexDir(), Section, "firmware.hex");
    }

    TfraESCFlash* ReadyOnFlashPage(TfrmVorlekPlovixMain& Form) {
        PutFirmware();
        TfraESCFlash* Page = ShowFlashPage(Form, HexDir());
        ReadSetup(Form);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Idle(Form) && Page->Row(1).CheckFlash->isChecked(); }, RunBoundMs))
            << Shown().toStdString();
        return Page;
    }

    // The case's run as its button starts it, answering Yes to a question, until the window is
    // idle again; the commands the ESC carried out in it.
    TCommandCounts Run(TfrmVorlekPlovixMain& Form, TfraESCFlash& Page) {
        if (GetParam().Run == TRun::Flash) {
            PutFirmware();
            ShowFlashPage(Form, HexDir());
        }
        FBootloader->ClearCommands();
        FDialogs.Boxes.clear();
        FDialogs.OnShow = [this](const TMsgBoxRequest& Box) {
            if (Box.Buttons.Contains(TMsgDlgBtn::mbYes))
                FDialogs.Press(TMsgDlgBtn::mbYes);
        };
        QAction* Action = GetParam().Run == TRun::ReadSetup
                              ? Form.findChild<QAction*>("actReadSetup")
                          : GetParam().Run == TRun::Flash ? Page.actFlashSelectedESC
                                                          : Page.actVerifySelectedESC;
        EXPECT_TRUE(Action->isEnabled());
        Action->trigger();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return Idle(Form) && (GetParam().Run == TRun::ReadSetup || !FDialogs.Boxes.empty());
            },
            RunBoundMs))
            << Shown().toStdString();
        Settle(300);
        TCommandCounts Counts;
        // The keep-alive of the idle window before and after the run is no exchange of it: a
        // busy machine that makes the run last longer lets more of them in.
        for (const TEscSimCommand& C : FBootloader->Commands())
            if (C.Cmd != CmdKeepAlive)
                ++Counts[{C.Cmd, C.Address}];
        return Counts;
    }

    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }

    int FFlashes = 0;
};

TEST_P(LateReplyTest, OnlyTheLateExchangeIsRepeated) {
    const TLateCase& Case = GetParam();
    TfrmVorlekPlovixMain& Form = Ready();
    TfraESCFlash* Page = ReadyOnFlashPage(Form);
    const TCommandCounts Plain = Run(Form, *Page);
    const QStringList PlainBoxes = FDialogs.Texts();

    FBootloader->AnswerLate(Case.Cmd, Case.Address, Case.LateMs, true);
    const TCommandCounts Late = Run(Form, *Page);

    EXPECT_EQ(FDialogs.Texts().size(), PlainBoxes.size()) << Shown().toStdString();
    for (const auto& [Key, Count] : Late) {
        const auto& [Cmd, Address] = Key;
        const auto Before = Plain.find(Key);
        const int Extra = Count - (Before == Plain.end() ? 0 : Before->second);
        const auto Expected = Case.Repeated.find(Cmd);
        const int Allowed =
            static_cast<int>(Address) == Case.Address && Expected != Case.Repeated.end()
                ? Expected->second
                : 0;
        EXPECT_EQ(Extra, Allowed) << "command " << int(Cmd) << " at " << Address << "\n"
                                  << Shown().toStdString();
    }
    EXPECT_EQ(Late.count({CmdRun, 0}), Plain.count({CmdRun, 0})) << "no new sign-on";
    EXPECT_EQ(Form.Manager()->Vorlek_stored(1)->ReadSettingResult(), _SetupReadSuccess);
    EXPECT_EQ(FBootloader->Violations(), 0);
}

constexpr int Setup = firmware_files::SetupAddress;
constexpr int SecondBlock = firmware_files::CodeStart + 1024;

INSTANTIATE_TEST_SUITE_P(
    , LateReplyTest,
    testing::Values(
        TLateCase{"ReadSetupSetAddress",
                  TRun::ReadSetup,
                  CmdSetAddress,
                  Setup,
                  448,
                  {{CmdSetAddress, 1}}},
        TLateCase{"ReadSetupRead",
                  TRun::ReadSetup,
                  CmdRead,
                  Setup,
                  448,
                  {{CmdSetAddress, 1}, {CmdRead, 1}}},
        TLateCase{"ReadSetupReadStarvedAtGiveUp",
                  TRun::ReadSetup,
                  CmdRead,
                  Setup,
                  448,
                  {{CmdSetAddress, 1}, {CmdRead, 1}},
                  true},
        TLateCase{
            "FlashSetAddress", TRun::Flash, CmdSetAddress, SecondBlock, 448, {{CmdSetAddress, 1}}},
        TLateCase{
            "FlashReadBack", TRun::Flash, CmdRead, Setup, 448, {{CmdSetAddress, 1}, {CmdRead, 1}}},
        TLateCase{"VerifySetAddress",
                  TRun::Verify,
                  CmdSetAddress,
                  SecondBlock,
                  448,
                  {{CmdSetAddress, 3}, {CmdVerify, 2}}}),
    [](const testing::TestParamInfo<TLateCase>& Info) { return Info.param.Name; });

}  // namespace
