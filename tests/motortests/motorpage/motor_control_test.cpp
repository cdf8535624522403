/*
 * Tests the motor slider frame, set up by Init with a motor number, a minimum and a maximum.
 * ValueToControls puts a polled value on the track bar, label and gauge without firing
 * OnValueChange, and -1 shows 0 and disables the frame. Moving the track bar fires OnValueChange
 * with the motor number. The track bar counts up from the bottom, so the fixture turns it into
 * positions from the top: 1500 sits at position 500.
 */
#include "motortests/motorpage/motor_control.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QSlider>

#include <vector>

namespace {

class MotorControlTest : public testing::Test {
  protected:
    // OnValueChange records each motor number it fires for and checks that the frame itself is the
    // sender.
    MotorControlTest() {
        Control.Init(2, 1000, 2000);
        Control.SetActive(true);
        Control.OnValueChange = [this](QObject* Sender, uint8_t Motor) {
            EXPECT_EQ(Sender, &Control);
            Events.push_back(Motor);
        };
    }
    QSlider* Track() const { return Control.findChild<QSlider*>(QStringLiteral("trkMotor")); }
    // The track bar counts from the bottom; positions count from the top.
    int Position() const { return 1000 - Track()->value(); }
    // Position 499 sets the track to 501, which the frame shows as 1501.
    void MoveTo(int Position) { Track()->setValue(1000 - Position); }
    QString Shown() const { return Control.findChild<QLabel*>(QStringLiteral("LblValue"))->text(); }
    int Gauge() const {
        return Control.findChild<QProgressBar*>(QStringLiteral("gauMotor"))->value();
    }

    TfraMotorControl Control{nullptr};
    std::vector<uint8_t> Events;
};

TEST_F(MotorControlTest, NoValueShowsZeroAtTheBottomAndDisables) {
    TfraMotorControl Fresh(nullptr);
    Fresh.Init(1, 0, 2000);
    Fresh.ValueToControls(-1);
    EXPECT_EQ(Fresh.ValuePPM(), 0);
    EXPECT_EQ(Fresh.findChild<QSlider*>(QStringLiteral("trkMotor"))->value(), 0);
    EXPECT_EQ(Fresh.findChild<QLabel*>(QStringLiteral("LblValue"))->text(), "0");
    EXPECT_FALSE(Fresh.isEnabled());
}

TEST_F(MotorControlTest, ZeroIsAValueWhenTheMinimumCommandIsZero) {
    TfraMotorControl Fresh(nullptr);
    Fresh.Init(1, 0, 2000);
    Fresh.ValueToControls(500);
    Fresh.ValueToControls(0);
    EXPECT_TRUE(Fresh.isEnabled());
    EXPECT_EQ(Fresh.ValuePPM(), 0);
    EXPECT_EQ(Fresh.findChild<QSlider*>(QStringLiteral("trkMotor"))->value(), 0);
}

// Each case starts from the state the one before left. From 1000, a polled 1001 stays at 1000, and
// from 2000 a polled 1999 stays at 2000, so a change of one is held back. From 1501, 1999 shows as
// it is.
TEST_F(MotorControlTest, PolledValuesWithTheirHysteresis) {
    struct TCase {
        int32_t Value;
        int32_t Shown;
        int Position;
    };
    // Each value follows the one before it.
    const TCase Cases[] = {
        {1000, 1000, 1000},  // the minimum: bottom
        {1001, 1000, 1000},  // one off: not shown
        {1500, 1500, 500},  {1501, 1500, 500},
        {1999, 1999, 1},    {2000, 2000, 0},  // the maximum always shows
        {1999, 2000, 0},
    };
    for (const TCase& Case : Cases) {
        Control.ValueToControls(Case.Value);
        EXPECT_EQ(Control.ValuePPM(), Case.Shown) << Case.Value;
        EXPECT_EQ(Position(), Case.Position) << Case.Value;
        EXPECT_EQ(Shown(), QString::number(Case.Shown)) << Case.Value;
        EXPECT_EQ(Gauge(), Case.Shown) << Case.Value;
    }
    EXPECT_TRUE(Control.isEnabled());
    EXPECT_TRUE(Events.empty());
}

// From 1500, one step shows 1501 without firing, and a second step fires for motor 2. Each drag to
// an end fires as well, three events in all.
TEST_F(MotorControlTest, DraggingFiresFromTwoStepsAndAtTheEnds) {
    Control.ValueToControls(1500);
    MoveTo(499);  // 1501: shown, not sent
    EXPECT_EQ(Shown(), "1501");
    EXPECT_TRUE(Events.empty());
    MoveTo(498);  // 1502
    EXPECT_EQ(Events, std::vector<uint8_t>{2});
    EXPECT_EQ(Control.ValuePPM(), 1502);
    MoveTo(0);
    EXPECT_EQ(Control.ValuePPM(), 2000);
    MoveTo(1000);
    EXPECT_EQ(Control.ValuePPM(), 1000);
    EXPECT_EQ(Events.size(), 3u);
}

// A disabled frame still follows its track bar but fires no event.
TEST_F(MotorControlTest, ADisabledFrameFiresNothing) {
    Control.ValueToControls(1500);
    Control.setEnabled(false);
    MoveTo(0);
    EXPECT_EQ(Control.ValuePPM(), 2000);
    EXPECT_TRUE(Events.empty());
}

TEST_F(MotorControlTest, InactiveMotorHasNoTrackBar) {
    Control.SetActive(false);
    EXPECT_FALSE(Track()->isEnabled());
    EXPECT_FALSE(Control.Active());
}

// MasterMotorNum gives the head label M and hides the gauge and value label, while motor 2's
// tooltip names its number.
TEST_F(MotorControlTest, MasterShowsMAndNoGauge) {
    TfraMotorControl Master(nullptr);
    Master.Init(MasterMotorNum, 1000, 2000);
    EXPECT_EQ(Master.findChild<QLabel*>(QStringLiteral("lblHead"))->text(), "M");
    EXPECT_EQ(Master.findChild<QLabel*>(QStringLiteral("lblHead"))->toolTip(),
              "Master controlls all Motors at once");
    EXPECT_TRUE(Master.findChild<QProgressBar*>(QStringLiteral("gauMotor"))->isHidden());
    EXPECT_TRUE(Master.findChild<QLabel*>(QStringLiteral("LblValue"))->isHidden());
    EXPECT_EQ(Control.findChild<QLabel*>(QStringLiteral("lblHead"))->toolTip(),
              "Controlls Motor #2");
}

}  // namespace
