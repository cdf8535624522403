// Every motor test dialog sends a motor value only when the controller reported it on the
// connection the dialog works on, or the pilot chose it in the dialog: the motors not under test
// keep their outputs, the end of a run and a close send back the outputs read when the dialog
// opened, and outputs read on an earlier connection are never sent on a new one (a controller
// that restarted in 3D mode, where 1000 is full reverse).

#include "motortests/testdialogs/alternate_speed_test.h"
#include "motortests/testdialogs/rpm_noise_test.h"
#include "motortests/testdialogs/throttle_linearity_test.h"

#include "motortests/set_motor_origins.h"
#include "motortests/testdialogs/motor_bench.h"

#include <QCheckBox>
#include <QSpinBox>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TDialogCase {
    const char* Name;
    bool Allows3D;
    // Opens the dialog on the link, the risk warning answered Yes; null when it did not open.
    std::function<std::unique_ptr<TMotorTestFrame>(TFlightCtrlIntf&)> Open;
    // A short run of motor 1 from the motors' rest value, and the values it may give motor 1.
    std::function<void(TMotorTestFrame&, uint16_t Rest)> Prepare;
    uint16_t Lowest;
    uint16_t Highest;
};

template <typename TFrame>
std::unique_ptr<TMotorTestFrame> OpenFrame(TFlightCtrlIntf& Link) {
    auto Frame = std::make_unique<TFrame>(nullptr);
    return Frame->Init(&Link) ? std::move(Frame) : nullptr;
}

void SetSpin(TMotorTestFrame& Frame, const char* Name, int Value) {
    auto* Spin = Frame.findChild<QSpinBox*>(QString::fromLatin1(Name));
    ASSERT_NE(Spin, nullptr) << Name;
    Spin->setValue(Value);
}

void TickOnly(TMotorTestFrame& Frame, const QString& Prefix, int Count, int Ticked) {
    for (int Number = 1; Number <= Count; ++Number)
        Frame.findChild<QCheckBox*>(Prefix + QString::number(Number))->setChecked(Number == Ticked);
}

const std::vector<TDialogCase>& DialogCases() {
    static const std::vector<TDialogCase> Cases = {
        {"alternate speed", true, OpenFrame<TfraAlternateSpeedTest>,
         [](TMotorTestFrame& Frame, uint16_t Rest) {
             SetSpin(Frame, "sedWaitStart", 0);
             SetSpin(Frame, "sedWaitAtRamp", 0);
             SetSpin(Frame, "sedStep1ToTHR", Rest + 200);
             SetSpin(Frame, "sedStep2ToTHR", Rest + 300);
             SetSpin(Frame, "sedStep1SettleTime", 20);
             SetSpin(Frame, "sedStep2SettleTime", 20);
             SetSpin(Frame, "sedLoopCount", 1);
             TickOnly(Frame, QStringLiteral("cbxMotor"), 8, 1);
         },
         1200, 1300},
        {"RPM noise", false, OpenFrame<TfraFcRpmNoise>,
         [](TMotorTestFrame& Frame, uint16_t) {
             SetSpin(Frame, "sedWaitStart", 0);
             SetSpin(Frame, "sedWaitAtFirstRamp", 0);
             SetSpin(Frame, "sedTHR_1", 1200);
             SetSpin(Frame, "sedHoldTime_1", 20);
             SetSpin(Frame, "sedDecreaseStepTHR", 10);
             TickOnly(Frame, QStringLiteral("cbxActivateRamp_"), 5, 1);
             TickOnly(Frame, QStringLiteral("cbxMotor"), 8, 1);
         },
         1000, 1200},
        {"throttle linearity", false, OpenFrame<TfraFCThrottleLinearity>,
         [](TMotorTestFrame& Frame, uint16_t) {
             SetSpin(Frame, "sedWaitStart", 0);
             SetSpin(Frame, "sedRampToTHR", 1200);
             SetSpin(Frame, "sedWaitAtRamp", 0);
             SetSpin(Frame, "sedStepWidthTHR", 50);
             SetSpin(Frame, "sedStepSettleTime", 1);
             SetSpin(Frame, "sedMaxTHR", 1300);
             SetSpin(Frame, "sedDecreaseStepTHR", 10);
             TickOnly(Frame, QStringLiteral("cbxMotor"), 8, 1);
         },
         1000, 1300},
    };
    return Cases;
}

class MotorValueOriginsDialogTest : public MotorBenchTest {
  protected:
    // The link connected anew to the controller changed by Change.
    void Reconnect(const std::function<void(TFcSimConfig&)>& Change) {
        Link.DisconnectInterface(false);
        Sim->Configure(Change);
        ASSERT_TRUE(Link.ConnectInterfaceMSP()) << Dialogs.Texts().join('|').toStdString();
        ASSERT_TRUE(Link.cmd_MSP_MOTOR());
    }
    std::unique_ptr<TMotorTestFrame> Open(const TDialogCase& Case) {
        Dialogs.Press(TMsgDlgBtn::mbYes);
        return Case.Open(Link);
    }
    static void Close(TMotorTestFrame& Frame) {
        bool CanClose = false;
        Frame.DoOnClose(CanClose);
        EXPECT_TRUE(CanClose);
    }
};

TEST_F(MotorValueOriginsDialogTest, ARunAndItsEndSendOnlyReportedOrChosenValues) {
    for (const bool ThreeD : {false, true}) {
        const uint16_t Rest = ThreeD ? 1500 : 1000;
        for (const TDialogCase& Case : DialogCases()) {
            if (ThreeD && !Case.Allows3D)
                continue;
            SCOPED_TRACE(std::string(Case.Name) + (ThreeD ? " in 3D mode" : ""));
            Reconnect([&](TFcSimConfig& C) {
                C.Features = 0;
                C.Motors = BenchStored;
                if (ThreeD)
                    SetFeature3D(C);
            });
            TSetMotorOrigins Origins(*Sim);
            const std::unique_ptr<TMotorTestFrame> Frame = Open(Case);
            ASSERT_NE(Frame, nullptr) << Dialogs.Texts().join('|').toStdString();
            Case.Prepare(*Frame, Rest);
            const uint16_t Shift = ThreeD ? Rest - 1000 : 0;
            Origins.PilotSets(1, Case.Lowest + Shift, Case.Highest + Shift);
            Frame->RunTest();
            Close(*Frame);
            const auto Sent = Sim->MotorSetHistory();
            ASSERT_GE(Sent.size(), 3u);
            EXPECT_EQ(Sent.back(), (TMotors{Rest, Rest, Rest, Rest, 0, 0, 0, 0}));
            ExpectNoStrays(Origins);
        }
    }
}

// The controller restarted in 3D mode while the dialog was open, and the link connected to it
// anew: the outputs the dialog stored are no longer the controller's.
TEST_F(MotorValueOriginsDialogTest, OutputsStoredBeforeTheLinkConnectedAnewAreNeverSent) {
    for (const bool Run : {true, false}) {
        for (const TDialogCase& Case : DialogCases()) {
            SCOPED_TRACE(std::string(Case.Name) + (Run ? ", a run then a close" : ", a close"));
            Reconnect([](TFcSimConfig& C) {
                C.Features = 0;
                C.Motors = BenchStored;
            });
            const std::unique_ptr<TMotorTestFrame> Frame = Open(Case);
            ASSERT_NE(Frame, nullptr) << Dialogs.Texts().join('|').toStdString();
            Case.Prepare(*Frame, 1000);
            TSetMotorOrigins Origins(*Sim);
            Reconnect([](TFcSimConfig& C) { SetFeature3D(C); });
            Origins.PilotSets(1, Case.Lowest, Case.Highest);
            if (Run)
                Frame->RunTest();
            Close(*Frame);
            ExpectNoStrays(Origins);
        }
    }
}

}  // namespace
