// The pause of the keep-alive around user actions: deferral while the keep-alive runs, second
// presses, exceptions and nested actions, with a 4-way adapter whose keep-alive really runs.

#include "operations/manager/manager_fixture.h"

#include "links/fourway/uni_serial_interface.h"
#include "sim/four_way_adapter_sim.h"

#include <stdexcept>

namespace {

// An action of a page: counts its runs and does what the test puts inside.
struct TProbeAction {
    explicit TProbeAction(TVorlekInterfaceManager& AManager) : Manager(AManager) {}
    TVorlekInterfaceManager& Manager;
    int Runs = 0;
    bool Throw = false;
    std::function<void()> Inside;
    bool HeartbeatSeenOn = false;

    void Run() {
        TActionPause Pause(Manager, TOnAfterHeartBeatStopped::Of(this, &TProbeAction::Run));
        if (Pause.Deferred())
            return;
        ++Runs;
        HeartbeatSeenOn = Manager.IsHeartbeatOn();
        if (Inside)
            Inside();
        if (Throw)
            throw std::runtime_error("probe failed");
    }
};

// A second action type: the same code in another class is another action.
struct TOtherAction : TProbeAction {
    using TProbeAction::TProbeAction;
    void Run() {
        TActionPause Pause(Manager, TOnAfterHeartBeatStopped::Of(this, &TOtherAction::Run));
        if (Pause.Deferred())
            return;
        ++Runs;
        HeartbeatSeenOn = Manager.IsHeartbeatOn();
    }
};

class KeepAlivePauseTest : public ManagerTest {
  protected:
    void SetUp() override {
        Manager->SetESCInterfacetype(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
        Manager->UniSerialInterf()->SetAutoCheck1Wire(false);
        PutOnLine(Rig);
        Manager->DoBtnConnect();
        ASSERT_TRUE(Manager->InterfaceConnected());
        ASSERT_TRUE(Manager->IsHeartbeatOn());
        Events.clear();
    }
    std::shared_ptr<TFourWayAdapterSim> Adapter = std::make_shared<TFourWayAdapterSim>();
    TPtyRig Rig{Adapter};
    TProbeAction Action{*Manager};
};

TEST_F(KeepAlivePauseTest, ActionRunsAgainByItselfOnceTheKeepAliveHasStopped) {
    Action.Run();
    EXPECT_EQ(Action.Runs, 0);
    EXPECT_TRUE(Manager->IsActionActive());
    EXPECT_EQ(Events, QStringList{"Disable"});
    // A second press while the action waits does nothing.
    Action.Run();
    EXPECT_EQ(Action.Runs, 0);
    PumpUntilIdle();
    EXPECT_EQ(Action.Runs, 1);
    EXPECT_FALSE(Action.HeartbeatSeenOn);
    EXPECT_TRUE(Manager->IsHeartbeatOn());
    EXPECT_FALSE(Manager->IsActionActive());
    EXPECT_EQ(Events, QStringList({"Disable", "Enable"}));
}

TEST_F(KeepAlivePauseTest, SecondPressWhileRunningDoesNothing) {
    Action.Inside = [this] { Action.Run(); };
    Action.Run();
    PumpUntilIdle();
    EXPECT_EQ(Action.Runs, 1);
    EXPECT_FALSE(Manager->IsActionActive());
}

TEST_F(KeepAlivePauseTest, AnotherActionWhileOneWaitsIsIgnored) {
    TOtherAction Other{*Manager};
    Action.Run();
    Other.Run();
    PumpUntilIdle();
    EXPECT_EQ(Action.Runs, 1);
    EXPECT_EQ(Other.Runs, 0);
}

TEST_F(KeepAlivePauseTest, ExceptionStillRestartsTheKeepAliveAndEnablesTheControls) {
    Action.Throw = true;
    Action.Run();
    PumpUntilIdle();
    EXPECT_EQ(Action.Runs, 1);
    EXPECT_TRUE(Manager->IsHeartbeatOn());
    EXPECT_FALSE(Manager->IsActionActive());
    EXPECT_EQ(Events.last(), "Enable");
    EXPECT_EQ(Dialogs.Texts(), QStringList{"probe failed"});

    // Called directly (keep-alive already off), the exception reaches the caller and the frame
    // still restarts the keep-alive.
    Manager->UniSerialInterf()->HeartbeatOff();
    EXPECT_THROW(Action.Run(), std::runtime_error);
    EXPECT_TRUE(Manager->IsHeartbeatOn());
    EXPECT_FALSE(Manager->IsActionActive());
}

TEST_F(KeepAlivePauseTest, NestedActionLeavesTheRestartToTheOuterOne) {
    TOtherAction Inner{*Manager};
    bool HeartbeatAfterInner = true;
    bool ActiveAfterInner = false;
    Action.Inside = [&] {
        Inner.Run();
        HeartbeatAfterInner = Manager->IsHeartbeatOn();
        ActiveAfterInner = Manager->IsActionActive();
    };
    Action.Run();
    PumpUntilIdle();
    EXPECT_EQ(Inner.Runs, 1);
    EXPECT_FALSE(HeartbeatAfterInner);
    EXPECT_TRUE(ActiveAfterInner);
    EXPECT_TRUE(Manager->IsHeartbeatOn());
    EXPECT_EQ(Events.count("Enable"), 1);

    // The same with the keep-alive off at the start: the outer action runs directly.
    Manager->UniSerialInterf()->HeartbeatOff();
    Action.Run();
    EXPECT_EQ(Inner.Runs, 2);
    EXPECT_FALSE(HeartbeatAfterInner);
    EXPECT_TRUE(Manager->IsHeartbeatOn());
}

TEST_F(KeepAlivePauseTest, DisconnectEmptiesTheSlotsAndRestartsNothing) {
    Manager->DoBtnDisconnect();
    PumpUntilIdle();
    EXPECT_FALSE(Manager->InterfaceConnected());
    EXPECT_FALSE(Manager->IsHeartbeatOn());
    EXPECT_FALSE(Manager->IsActionActive());
    EXPECT_EQ(Events.last(), "Enable");
    Action.Run();
    EXPECT_EQ(Action.Runs, 1);
}

}  // namespace
