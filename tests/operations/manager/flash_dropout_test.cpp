// A batch flash with kept settings through a dropout of the ESC, on every line and in every phase
// of the flash. An ESC that falls silent once and comes back 1.5 s later waiting for a new
// sign-on is brought back by its unique id, and the run completes by itself with the kept
// settings intact. One that stays silent is reported by the run within 15 s, and stays
// recoverable.

#include "operations/manager/flash_fixture.h"

#include "foundation/feedback/info_display.h"
#include "foundation/util/stop_watch.h"

#include <QAction>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>

#include <string>
#include <tuple>

namespace {

enum class TFlashPhase { Marker, Erase, Write, Verify, WriteBack };

constexpr int DropoutMs = 1500;
constexpr int DeadMs = 3600 * 1000;
constexpr int64_t DeadReportBoundMs = 15000;
// A block of the image's main part (from 0x2900 on this MCU), on a boundary of the bootloader
// line's 1 KB blocks and of the 4-way lines' 256-byte ones.
constexpr int MidImageAddress = 0x4100;

std::string PhaseName(TFlashPhase Phase) {
    switch (Phase) {
        case TFlashPhase::Marker:
            return "Marker";
        case TFlashPhase::Erase:
            return "Erase";
        case TFlashPhase::Write:
            return "Write";
        case TFlashPhase::Verify:
            return "Verify";
        default:
            return "WriteBack";
    }
}

class FlashDropoutTest : public FlashManagerTest,
                         public testing::WithParamInterface<std::tuple<TEscLine, TFlashPhase>> {
  protected:
    // The ESC's power comes back on the program clock, which the link's pauses move on.
    void RunDropoutsOnProgramClock() {
        const auto Now = [] { return static_cast<double>(GetTickCount()); };
        if (Line == TEscLine::Bootloader)
            Sim->SetPowerClock(Now);
        else
            Engine().SetClock(Now);
    }

    // The next command Cmd4Way (4-way lines) or CmdBoot (bootloader line) at Address (any
    // address when -1) meets the dropout.
    void DropOutAt(uint8_t CmdBoot, uint8_t Cmd4Way, int Address) {
        if (Line == TEscLine::Bootloader)
            Sim->VanishAt(CmdBoot, Address, SilentMs);
        else
            Engine().AddFault(TFourWayFault::Dropout, 1, Cmd4Way, SilentMs, Address);
    }
    double SilentSinceMs() const {
        return Line == TEscLine::Bootloader ? Sim->VanishedAtMs() : Engine().DroppedOutAtMs();
    }

    void ArmDropout(TFlashPhase Phase) {
        switch (Phase) {
            case TFlashPhase::Marker:
                DropOutAt(ProgramCmd, WriteCmd, EscSetupAt);
                break;
            case TFlashPhase::Erase:
                DropOutAt(EraseCmd, PageEraseCmd, Line == TEscLine::Bootloader ? 8192 : -1);
                break;
            case TFlashPhase::Write:
                DropOutAt(ProgramCmd, WriteCmd, MidImageAddress);
                break;
            case TFlashPhase::Verify:
                DropOutAt(VerifyCmdBoot, VerifyCmd4Way, MidImageAddress);
                break;
            case TFlashPhase::WriteBack:
                // Armed once the image is in and read back: the next write is the write-back's.
                Manager->SetOnUpdateLastResultMsg([this](const QString& Text) {
                    if (Text.startsWith("ESC#1: Flashed") && !WriteBackArmed) {
                        WriteBackArmed = true;
                        DropOutAt(ProgramCmd, WriteCmd, EscSetupAt);
                    }
                });
                break;
        }
    }

    // An ESC of an older revision, its settings read: keeping them means writing them back.
    void StartOlderEsc() {
        TeeSetupVorlek32 Older = setup_builder::MakeSection(46);
        setup_builder::PutText(Older.Eep_Name, "Front Left", ' ');
        Older.Eep_Pgm_Beep_Strength = 77;
        StartEsc(std::get<0>(GetParam()), Stored(Older));
        RunDropoutsOnProgramClock();
        ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
        ASSERT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New_Prepare());
    }

    const QByteArray Image = FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0)));
    int SilentMs = DropoutMs;
    bool WriteBackArmed = false;
};

TEST_P(FlashDropoutTest, TheFlashWithKeptSettingsCompletesByItself) {
    StartOlderEsc();
    ArmDropout(std::get<1>(GetParam()));
    Dialogs.Boxes.clear();

    EXPECT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New(Image, true));
    EXPECT_GE(SilentSinceMs(), 0.0) << "the dropout never struck";
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join("|").toStdString();
    const QString Text = Manager->ESCrec(1).LastOpResult;
    EXPECT_TRUE(Text.startsWith("ESC#1: Flashed \"TEST_TARGET\" successfully in "))
        << Text.toStdString();
    EXPECT_TRUE(Text.endsWith("\nCurrent settings written to ESC successfully"))
        << Text.toStdString();

    // What the ESC holds, read afresh: the new code and the settings it had.
    EXPECT_EQ(Flash().mid(8192, EscSetupAt - 8192), Image.mid(8192, EscSetupAt - 8192));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    EXPECT_EQ(EscSettings()._Eep_Name().trimmed(), "Front Left");
    EXPECT_EQ(EscSettings()._Eep_Pgm_Beep_Strength(), 77);
    EXPECT_EQ(EscSettings()._Eep_Layout_Revision(), 48);
    EXPECT_FALSE(EscSettings().IsFlashFailed());
    EXPECT_EQ(Violations(), 0);
}

TEST_P(FlashDropoutTest, AnESCThatStaysSilentIsReportedWithinFifteenSeconds) {
    StartOlderEsc();
    SilentMs = DeadMs;
    ArmDropout(std::get<1>(GetParam()));
    Dialogs.Boxes.clear();

    EXPECT_FALSE(Manager->FlashVorlek_BinStringVorlek32_New(Image, true));
    Manager->FlashVorlek_BinStringVorlek32_New_Finish(false);
    const double Reported = static_cast<double>(GetTickCount());

    ASSERT_GE(SilentSinceMs(), 0.0);
    EXPECT_LE(Reported - SilentSinceMs(), DeadReportBoundMs);
    ASSERT_FALSE(Dialogs.Boxes.empty());
    EXPECT_EQ(Dialogs.Boxes.back().Kind, TMsgDlgType::mtError);
    EXPECT_TRUE(Dialogs.Boxes.back().Msg.contains("ESC#1"))
        << Dialogs.Texts().join("|").toStdString();
    // On the bootloader line the ESC is all the line has: it stopped answering. Behind an adapter
    // or a controller that still answers for it, only that ESC is dead, not the line.
    const bool LineSilent = Line == TEscLine::Bootloader;
    EXPECT_EQ(Dialogs.Boxes.back().Msg.startsWith("The device on port \"" + Rig->DevicePath() +
                                                  "\" stopped answering."),
              LineSilent)
        << Dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(Manager->InterfaceConnected(), !LineSilent);
    EXPECT_EQ(Violations(), 0);
}

// An Abort while the bootloader link retries a dead ESC inside one piece of the image acts at
// the next retry, not after the piece's retries and reconnects. Real pauses: the bound is the
// pilot's wait.
TEST_F(FlashManagerTest, AnAbortWhileTheBootloaderLinkRetriesADeadESCActsWithinTwoSeconds) {
    constexpr int64_t AbortBoundMs = 2000;
    constexpr int64_t SilentBeforeAbortMs = 300;
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    ASSERT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New_Prepare());
    Sim->VanishAt(ProgramCmd, MidImageAddress, DeadMs);
    // The flash shows its progress and its Abort in the status bar, as the main window registers
    // it.
    QProgressBar Bar;
    QAction Abort;
    RegisterStatusBarInfo(
        &Bar, [](const QString&) {}, &Abort);
    const auto Unregister = qScopeGuard([] { RegisterStatusBarInfo(nullptr, {}, nullptr); });
    QElapsedTimer Clock;
    QElapsedTimer Silent;
    int64_t AbortAt = -1;
    QTimer Watch;
    Watch.setInterval(5);
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (AbortAt >= 0 || Sim->VanishedAtMs() < 0)
            return;
        if (!Silent.isValid())
            Silent.start();
        if (Silent.elapsed() < SilentBeforeAbortMs)
            return;
        InfoRequestCancel();
        AbortAt = Clock.elapsed();
    });
    StopWatchTesting::SetFastPauses(false);
    const auto FastAgain = qScopeGuard([] { StopWatchTesting::SetFastPauses(true); });
    Clock.start();
    Watch.start();

    EXPECT_FALSE(Manager->FlashVorlek_BinStringVorlek32_New(
        FirmwareImage(Stored(EscSection("New Firmware"))), true));
    const int64_t EndedAt = Clock.elapsed();
    Watch.stop();
    Manager->FlashVorlek_BinStringVorlek32_New_Finish(false);
    InfoClearCancel();

    ASSERT_GE(AbortAt, 0) << "the ESC never fell silent";
    EXPECT_LT(EndedAt - AbortAt, AbortBoundMs);
}

INSTANTIATE_TEST_SUITE_P(
    LinesAndPhases, FlashDropoutTest,
    testing::Combine(testing::Values(TEscLine::Bootloader, TEscLine::FourWay, TEscLine::FlightCtrl),
                     testing::Values(TFlashPhase::Marker, TFlashPhase::Erase, TFlashPhase::Write,
                                     TFlashPhase::Verify, TFlashPhase::WriteBack)),
    [](const testing::TestParamInfo<std::tuple<TEscLine, TFlashPhase>>& Info) {
        return EscLineName(std::get<0>(Info.param)) + PhaseName(std::get<1>(Info.param));
    });

}  // namespace
