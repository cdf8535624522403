// A flight controller that is no use for the ESCs behind it, through the operations a user starts:
// one unplugged in the middle of Check or Read Setup is named as gone, with its port, and nothing
// goes on against the port; one whose active outputs have no ESC behind them is told apart from
// one without active outputs.

#include "operations/manager/fc_esc_fixture.h"
#include "operations/manager/flash_fixture.h"

#include "foundation/feedback/info_display.h"
#include "foundation/util/stop_watch.h"
#include "links/msp/msp_frame.h"

#include <QAction>
#include <QProgressBar>
#include <QScopeGuard>

#include <functional>
#include <string>

namespace {

constexpr uint8_t FourWayCmdRead = 0x3A;
// The user is told within this long of the removal.
constexpr int64_t LostNoticeBoundMs = 3000;

class LostDeviceTest : public FcEscTest {
  protected:
    void SetUp() override {
        for (int Channel = 0; Channel < 4; ++Channel)
            PutEsc(Channel, setup_builder::MakeSection());
    }
    // One box naming the controller's port as gone, the same as the result, and no link left.
    void ExpectNamedAsGone() {
        const QString Lost = "The device on port \"" + Rig.DevicePath() +
                             "\" disappeared.\nConnect it again, then press Connect.";
        EXPECT_EQ(Dialogs.Texts(), QStringList{Lost});
        EXPECT_EQ(Manager->LastResultMsg(), Lost);
        EXPECT_FALSE(Manager->InterfaceConnected());
        EXPECT_TRUE(Rig.Unplugged());
    }
    // Check with ESC#3 mute, the controller pulled out at the first status text that starts with
    // Moment; the texts shown after it go to After. When it was pulled out (-1: never).
    int64_t CheckPullingOutAt(const QString& Moment, QStringList& After) {
        Engine().SetPresence(2, TSimEsc::Silent);
        Connect();
        QProgressBar Bar;
        QAction Abort;
        int64_t RemovedAt = -1;
        RegisterStatusBarInfo(
            &Bar,
            [&](const QString& Text) {
                if (RemovedAt >= 0) {
                    After << Text;
                } else if (Text.startsWith(Moment)) {
                    Rig.Unplug();
                    RemovedAt = GetTickCount();
                }
            },
            &Abort);
        const auto Unregister = qScopeGuard([] { RegisterStatusBarInfo(nullptr, {}, nullptr); });
        Dialogs.Boxes.clear();
        Manager->DoBtnCheckMultiESC(false, false);
        PumpUntilIdle();
        return RemovedAt;
    }
};

// The operation a user starts, and whether the ESCs were found before it.
struct TLostCase {
    const char* Name;
    bool CheckedBefore;
    std::function<void(TVorlekInterfaceManager&)> Run;
};

class LostDuringOperationTest : public LostDeviceTest,
                                public testing::WithParamInterface<TLostCase> {};

TEST_P(LostDuringOperationTest, TheControllerIsNamedAsGoneAtOnceAndNothingGoesOn) {
    Connect();
    if (GetParam().CheckedBefore)
        ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    Dialogs.Boxes.clear();
    // The controller is pulled out while the first ESC's settings are read.
    Engine().AddFault(TFourWayFault::Vanish, 1, FourWayCmdRead);
    const int64_t Start = GetTickCount();

    GetParam().Run(*Manager);
    PumpUntilIdle();

    EXPECT_LT(GetTickCount() - Start, LostNoticeBoundMs);
    ExpectNamedAsGone();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, LostDuringOperationTest,
    testing::Values(TLostCase{"Check", false,
                              [](TVorlekInterfaceManager& M) {
                                  M.DoBtnCheckMultiESC(false, true);
                              }},
                    TLostCase{"ReadSetup", true,
                              [](TVorlekInterfaceManager& M) { M.DoBtnReadSetup(false, true); }}),
    [](const testing::TestParamInfo<TLostCase>& Info) { return std::string(Info.param.Name); });

// The check's pause before a repeat pass for a mute channel: a controller pulled out while it
// waits is named as gone within the bound, not after the pause has run out.
TEST_F(LostDeviceTest, AControllerRemovedDuringTheChecksPauseIsNamedWithinTheBound) {
    QStringList After;
    const int64_t RemovedAt = CheckPullingOutAt("Repeat checking #1 of #2", After);

    ASSERT_GE(RemovedAt, 0) << "the check made no repeat pass";
    EXPECT_LT(GetTickCount() - RemovedAt, LostNoticeBoundMs);
    ExpectNamedAsGone();
}

// The repeat pass asks a mute channel again every half second: a controller pulled out between
// two of those tries is named as gone at once, and no further try is made against its port.
TEST_F(LostDeviceTest, AControllerRemovedWhileAMuteChannelIsRetriedStopsTheRetries) {
    // The pauses between tries are 500 ms; a notice within this long came before the next one.
    constexpr int64_t RetryLostBoundMs = 1000;
    QStringList After;
    const int64_t RemovedAt = CheckPullingOutAt("Connect to ESC#3: waiting 500 ms", After);

    ASSERT_GE(RemovedAt, 0) << "the check did not try the mute channel again";
    EXPECT_LT(GetTickCount() - RemovedAt, RetryLostBoundMs);
    ExpectNamedAsGone();
    for (const QString& Text : After)
        EXPECT_FALSE(Text.startsWith("Connect") || Text.startsWith("Repeat"))
            << "went on after the removal: " << Text.toStdString();
}

// A controller that goes away while Read Setup signs on to it, before any ESC is asked: the
// link tells the lost connection, so the user reads that the device went, not that the port
// would not open.
TEST_F(LostDeviceTest, AControllerThatGoesWhileReadSetupSignsOnIsNamedAsGone) {
    Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
    PutOnLine(Rig);
    Sim->AddFault(TFcSimFault::Vanish, 1, MspCmd::MSP_FC_VARIANT);
    Dialogs.Boxes.clear();
    const int64_t Start = GetTickCount();

    Manager->DoBtnReadSetup(false, true);
    PumpUntilIdle();

    EXPECT_LT(GetTickCount() - Start, LostNoticeBoundMs);
    ExpectNamedAsGone();
}

// The bootloader line's adapter: its reconnect waits a moment for an adapter that re-enumerates,
// and still names the port within the bound.
class LostBootloaderAdapterTest : public FlashManagerTest {};

TEST_F(LostBootloaderAdapterTest, AnAdapterUnpluggedDuringReadSetupIsNamedAsGoneAtOnce) {
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
    // With the ESC's id held, a lost line is looked for again before it is given up.
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    Manager->SetOnDeviceDataFlow([this](bool, bool On) {
        if (On && Manager->IsActionActive() && !Rig->Unplugged())
            Rig->Unplug();
    });
    Dialogs.Boxes.clear();
    const int64_t Start = GetTickCount();

    Manager->DoBtnReadSetup(false, true);
    PumpUntilIdle();

    EXPECT_LT(GetTickCount() - Start, LostNoticeBoundMs);
    const QString Lost = "The device on port \"" + Rig->DevicePath() +
                         "\" disappeared.\nConnect it again, then press Connect.";
    EXPECT_TRUE(Dialogs.Texts().contains(Lost)) << Dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(Manager->LastResultMsg(), Lost);
    EXPECT_FALSE(Manager->InterfaceConnected());
}

TEST_F(LostDeviceTest, ActiveOutputsWithoutAnESCBehindThemAreNotTakenForMissingOutputs) {
    // The firmware answers the passthrough with the count of ESCs it found: none.
    Sim->Configure([](TFcSimConfig& C) { C.PassthroughReply = QByteArray(1, 0); });
    Engine().SetChannelCount(0);
    Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
    PutOnLine(Rig);
    Manager->DoBtnReadSetup(false, true);
    PumpUntilIdle();
    EXPECT_FALSE(Manager->InterfaceConnected());
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Initialization of serial 4way interface failed!\n\nBetaflight reports 4 "
                          "active motor outputs, but no ESC answered behind the flight "
                          "controller.\nPlease check the power and wiring of the ESCs!"});
}

}  // namespace
