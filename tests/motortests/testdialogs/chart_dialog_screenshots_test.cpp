// Pictures of the two chart dialogs after a run against the simulated bench, with the motor's
// RPM lagging behind the throttle and a little noise on it. With VORLEK_SHOTS_DIR set the
// pictures are saved there to be looked at.

#include "motortests/testdialogs/rpm_noise_test.h"
#include "motortests/testdialogs/throttle_linearity_test.h"

#include "motortests/testdialogs/motor_bench.h"

#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QSpinBox>

namespace {

// Adds 60 ms of RPM lag and 150 of noise on top of the bench setup, so the charts show a lagging,
// noisy RPM curve.
class ChartDialogScreenshots : public MotorBenchTest {
  protected:
    void SetUp() override {
        MotorBenchTest::SetUp();
        Sim->Configure([](TFcSimConfig& C) {
            C.RpmLagMs = 60;
            C.RpmNoise = 150;
        });
    }
    // The frame is shown before the grab so its layout is done. The file is written only when
    // VORLEK_SHOTS_DIR is set.
    static void Save(QWidget& Frame, const QString& Name) {
        Frame.show();
        const QPixmap Picture = Frame.grab();
        ASSERT_FALSE(Picture.isNull());
        const QString Dir = qEnvironmentVariable("VORLEK_SHOTS_DIR");
        if (!Dir.isEmpty()) {
            ASSERT_TRUE(Picture.save(QDir(Dir).filePath(Name)));
        }
    }
    static void Set(QWidget& Frame, const char* Name, int Value) {
        Frame.findChild<QSpinBox*>(QString::fromLatin1(Name))->setValue(Value);
    }
};

// Each ramp holds for 300 ms after a 100 ms first-ramp wait. More than 50 samples are required so
// the chart has a curve to draw.
TEST_F(ChartDialogScreenshots, RpmNoiseTestAfterARun) {
    TfraFcRpmNoise Frame{nullptr};
    Dialogs.Press(TMsgDlgBtn::mbYes);
    ASSERT_TRUE(Frame.Init(&Link));
    Set(Frame, "sedWaitStart", 0);
    Set(Frame, "sedWaitAtFirstRamp", 100);
    for (int Ramp = 1; Ramp <= TfraFcRpmNoise::RampCount; ++Ramp)
        Set(Frame, QStringLiteral("sedHoldTime_%1").arg(Ramp).toLatin1().constData(), 300);
    Frame.btnRunTestClick();
    ASSERT_GT(Frame.TestData().size(), 50u);
    Save(Frame, QStringLiteral("rpm_noise_test.png"));
}

// Throttle steps of 20 with settle time 10 and three readings averaged per step. More than 40
// samples are required before the picture is taken.
TEST_F(ChartDialogScreenshots, ThrottleLinearityTestAfterARun) {
    TfraFCThrottleLinearity Frame{nullptr};
    Dialogs.Press(TMsgDlgBtn::mbYes);
    ASSERT_TRUE(Frame.Init(&Link));
    Set(Frame, "sedWaitStart", 0);
    Set(Frame, "sedWaitAtRamp", 100);
    Set(Frame, "sedStepWidthTHR", 20);
    Set(Frame, "sedStepSettleTime", 10);
    Set(Frame, "sedAverageCnt", 3);
    Frame.btnRunTestClick();
    ASSERT_GT(Frame.TestData().size(), 40u);
    Save(Frame, QStringLiteral("throttle_linearity_test.png"));
}

}  // namespace
