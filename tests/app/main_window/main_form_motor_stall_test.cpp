// The Motors page in the window beside a simulated flight controller that stops answering while
// the pilot moves a slider: motor test mode ends, the stored outputs are the last motor values
// the controller takes, however the pilot goes on pressing keys on a slider meanwhile, and
// switched on again it sends only values the controller reported on the new connection or the
// pilot set since, in normal and in 3D mode, where a value never set (0, which the controller
// takes as 1000) spins a motor in full reverse.

#include "app/main_window/main_form.h"

#include "app/connected_fixture.h"
#include "motortests/motorpage/motor_control.h"
#include "motortests/motorpage/motor_test_page.h"
#include "motortests/set_motor_origins.h"
#include "sim/flight_ctrl_sim.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TMotors = std::array<uint16_t, 8>;

constexpr uint8_t MspStatus = 101;
// Longer than a reply wait with room to spare, as the controller of the report stopped.
constexpr int StallMs = 2500;
constexpr int WaitMs = 10000;

// The motors at rest and the values the pilot moves slider 1 (and later slider 2) to.
struct TMode {
    const char* Name;
    bool ThreeD;
    uint16_t Rest;
    uint16_t BeforeStall;
    uint16_t InStall;
    uint16_t AfterStall;
    uint16_t Second;
};

void PrintTo(const TMode& Mode, std::ostream* Out) {
    *Out << Mode.Name;
}

class TMotorStallFixture : public TConnectedFixture {
  protected:
    void SetUpIn(const TMode& Mode) {
        FMode = Mode;
        TConnectedFixture::SetUp();
        FSim->Configure([&Mode](TFcSimConfig& C) {
            C.MotorBench = true;
            C.DshotTelemetry = true;
            C.MotorProtocol = 6;  // DShot600
            if (Mode.ThreeD)
                SetFeature3D(C);
        });
        // A busy machine does not make the controller's prompt replies late.
        HoldClockOnRig();
    }

    TfraCFMotorTest& MotorsPage(TfrmVorlekPlovixMain& Form) {
        Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(TfrmVorlekPlovixMain::tabCFMotors);
        return *Form.findChild<TfraCFMotorTest*>("fraCFMotorTest1");
    }
    void SwitchTo(TfraCFMotorTest& Page, bool On) {
        Page.findChild<QCheckBox*>("cbxActivate")->setChecked(On);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Page.Active() == On; }, WaitMs))
            << "motor test mode " << (On ? "on" : "off") << "; boxes "
            << FDialogs.Texts().join('|').toStdString();
    }
    static TfraMotorControl* Slider(TfraCFMotorTest& Page, int Motor) {
        return Page.findChild<TfraMotorControl*>("MotorControl" + QString::number(Motor));
    }
    // The pilot drags slider Motor to Value.
    static void Drag(TfraCFMotorTest& Page, int Motor, uint16_t Value) {
        Slider(Page, Motor)->findChild<QSlider*>("trkMotor")->setValue(Value - 1000);
    }
    void ExpectOutput(int Motor, uint16_t Value) {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return FSim->Config().Motors[Motor - 1] == Value; }, WaitMs))
            << "motor " << Motor << " at " << Value << ", not " << FSim->Config().Motors[Motor - 1];
    }
    static QString Status(TfraCFMotorTest& Page) {
        return Page.findChild<QLabel*>("lblStatus")->text();
    }
    // Some poll cycles of the page have run.
    void LetPollsRun(int Cycles) {
        const int Before = FSim->CommandCount(MspStatus);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return FSim->CommandCount(MspStatus) >= Before + Cycles; }, WaitMs));
    }
    // Motor test mode has polled a while; the pilot moves slider Motor to Value, and that motor
    // alone leaves its rest.
    void MoveOne(TfraCFMotorTest& Page, TSetMotorOrigins& Origins, int Motor, uint16_t Value) {
        LetPollsRun(3);
        Origins.PilotSets(Motor, Value);
        Drag(Page, Motor, Value);
        ExpectOutput(Motor, Value);
        const uint16_t Rest = FMode.Rest;
        TMotors Expected{Rest, Rest, Rest, Rest, 0, 0, 0, 0};
        Expected[Motor - 1] = Value;
        EXPECT_EQ(FSim->MotorsSet(), Expected);
    }

    // The outputs of the four motors at rest.
    TMotors RestOutputs() const {
        return {FMode.Rest, FMode.Rest, FMode.Rest, FMode.Rest, 0, 0, 0, 0};
    }
    static QSlider* Track(TfraCFMotorTest& Page, int Motor) {
        return Slider(Page, Motor)->findChild<QSlider*>("trkMotor");
    }
    // A ready window with motor test mode on and motor 1 running at the pilot's value.
    TfrmVorlekPlovixMain& ReadyWithMotor1Running() {
        TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
        TfraCFMotorTest& Page = MotorsPage(Form);
        SwitchTo(Page, true);
        Drag(Page, 1, FMode.BeforeStall);
        ExpectOutput(1, FMode.BeforeStall);
        return Form;
    }

    // Every motor command the controller took since From, as "[1000,1000,1000,1000]".
    std::string MotorSetsSince(std::size_t From) const {
        const std::vector<TMotors> Sets = FSim->MotorSetHistory();
        std::string Text;
        for (std::size_t Index = From; Index < Sets.size(); ++Index) {
            Text += " [";
            for (int Motor = 1; Motor <= 4; ++Motor)
                Text += std::to_string(Sets[Index][Motor - 1]) + (Motor < 4 ? "," : "]");
        }
        return Text;
    }

    TMode FMode{};
};

class TMotorStallTest : public TMotorStallFixture, public testing::WithParamInterface<TMode> {
  protected:
    void SetUp() override { SetUpIn(GetParam()); }
};

TEST_P(TMotorStallTest, SwitchedOnAgainAfterAStallItSendsOnlyReportedOrPilotSetValues) {
    const TMode& Mode = GetParam();
    const QString Enabled = Mode.ThreeD ? QStringLiteral("3D mode - Controls enabled")
                                        : QStringLiteral("Controls enabled");
    TfraCFMotorTest& Page = MotorsPage(ReadyWithMotor1Running());

    // The controller stops while slider 1 moves on: motor test mode ends.
    FSim->AddFault(TFcSimFault::Stall, 1, 0, StallMs);
    Drag(Page, 1, Mode.InStall);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Page.Active(); }, WaitMs));
    EXPECT_EQ(Status(Page).toStdString(), "FC not answering - disconnected");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FSim->Stalled(); }, WaitMs));

    // Switched on again: the controller answers, what it reports is all that may go out.
    TSetMotorOrigins Origins(*FSim);
    SwitchTo(Page, true);
    LetPollsRun(3);
    EXPECT_EQ(Status(Page), Enabled);
    for (int Motor = 1; Motor <= 4; ++Motor) {
        EXPECT_TRUE(Slider(Page, Motor)->isEnabled()) << "slider " << Motor;
        EXPECT_EQ(Slider(Page, Motor)->ValuePPM(), Mode.Rest) << "slider " << Motor;
    }
    // The motors the pilot leaves alone stay at rest: the neutral in 3D mode.
    MoveOne(Page, Origins, 1, Mode.AfterStall);

    // Off, which sends the outputs at rest back, and on once more.
    SwitchTo(Page, false);
    EXPECT_EQ(FSim->MotorsSet(), RestOutputs());
    Origins.ConnectionStarts();
    SwitchTo(Page, true);
    MoveOne(Page, Origins, 2, Mode.Second);
    SwitchTo(Page, false);

    ExpectNoStrays(Origins);
    EXPECT_TRUE(FDialogs.Texts().isEmpty()) << FDialogs.Texts().join('|').toStdString();
    for (int Motor = 1; Motor <= 4; ++Motor)
        EXPECT_EQ(FSim->Config().Motors[Motor - 1], Mode.Rest) << "motor " << Motor;
}

const TMode Normal{"Normal", false, 1000, 1020, 1100, 1150, 1200};
const TMode ThreeD{"ThreeD", true, 1500, 1520, 1600, 1560, 1580};

INSTANTIATE_TEST_SUITE_P(, TMotorStallTest, testing::Values(Normal, ThreeD),
                         [](const testing::TestParamInfo<TMode>& Info) { return Info.param.Name; });

// One press of Key on Target, queued as the window system queues it: it reaches Target at the
// next wait of the program that lets events run.
void QueueKeyPress(QWidget& Target, Qt::Key Key) {
    QCoreApplication::postEvent(&Target, new QKeyEvent(QEvent::KeyPress, Key, Qt::NoModifier));
    QCoreApplication::postEvent(&Target, new QKeyEvent(QEvent::KeyRelease, Key, Qt::NoModifier));
}

// A key the pilot holds down on a widget: its repeats are queued every 100 ms from another
// thread, as the window system queues them, while While answers true, and each is delivered by
// whatever wait of the program lets events run next.
class TKeyRepeats {
  public:
    TKeyRepeats(QWidget& Target, Qt::Key Key, std::function<bool()> While)
        : FThread([this, &Target, Key, While = std::move(While)] {
              while (!FStop) {
                  if (While()) {
                      QueueKeyPress(Target, Key);
                      ++FPresses;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~TKeyRepeats() {
        FStop = true;
        FThread.join();
        // Repeats still queued are the pilot's too: they reach the page as it is now.
        QCoreApplication::sendPostedEvents();
    }
    TKeyRepeats(const TKeyRepeats&) = delete;
    TKeyRepeats& operator=(const TKeyRepeats&) = delete;

    int Presses() const { return FPresses; }

  private:
    std::atomic<bool> FStop{false};
    std::atomic<int> FPresses{0};
    std::thread FThread;
};

// A mode and how long the controller stands still: shorter and longer than the page's poll takes
// to give up on it.
struct TKeysInStall {
    TMode Mode;
    int StallMs;
};

void PrintTo(const TKeysInStall& Case, std::ostream* Out) {
    *Out << Case.Mode.Name << Case.StallMs;
}

class TMotorStallKeysTest : public TMotorStallFixture,
                            public testing::WithParamInterface<TKeysInStall> {
  protected:
    void SetUp() override { SetUpIn(GetParam().Mode); }
};

// The pilot keeps pressing PageUp on slider 1 while the controller stands still, as the key
// repeats of a held key do: each press waits in the queue and is delivered by whatever wait of the
// page lets events run, the failing poll's and the way out's among them. Once the controller
// goes on, the last motor command it took is the stored outputs: every motor is at rest, and
// motor test mode starts again without the box that refuses it over a running motor.
TEST_P(TMotorStallKeysTest, KeysPressedWhileTheControllerStandsStillLeaveTheStoredOutputsLast) {
    const TMotors Rest = RestOutputs();
    TfraCFMotorTest& Page = MotorsPage(ReadyWithMotor1Running());
    const std::size_t StallStart = FSim->MotorSetHistory().size();

    QSlider* Track = this->Track(Page, 1);
    Track->setFocus();
    FSim->AddFault(TFcSimFault::Stall, 1, 0, GetParam().StallMs);
    int Presses = 0;
    {
        const TKeyRepeats Keys(*Track, Qt::Key_PageUp, [this] { return FSim->Stalled(); });
        // The first press meets the controller as it stops.
        QTest::keyClick(Track, Qt::Key_PageUp);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Page.Active(); }, WaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !FSim->Stalled(); }, WaitMs));
        Presses = Keys.Presses();
    }
    EXPECT_GT(Presses, 5) << "keys pressed while the controller stood still";

    // The controller carries out what it took in; the last of it must be the stored outputs.
    const bool AtRest = QTest::qWaitFor([&] { return FSim->Config().Motors == Rest; }, WaitMs);
    EXPECT_TRUE(AtRest) << "motor commands since the stall:" << MotorSetsSince(StallStart);
    EXPECT_EQ(FSim->MotorsSet(), Rest);

    SwitchTo(Page, true);
    EXPECT_TRUE(FDialogs.Texts().isEmpty()) << FDialogs.Texts().join('|').toStdString();
    SwitchTo(Page, false);
}

INSTANTIATE_TEST_SUITE_P(, TMotorStallKeysTest,
                         testing::Values(TKeysInStall{Normal, 1500}, TKeysInStall{Normal, 2500},
                                         TKeysInStall{ThreeD, 1500}, TKeysInStall{ThreeD, 2500}),
                         [](const testing::TestParamInfo<TKeysInStall>& Info) {
                             return Info.param.Mode.Name + std::to_string(Info.param.StallMs);
                         });

// Every way out of motor test mode with key presses on slider 1 already queued as it begins: the
// way out's own waits deliver them (the disconnect's progress display lets events run), and
// still the stored outputs are the last motor command the controller takes.
class TMotorWaysOutTest : public TMotorStallFixture, public testing::WithParamInterface<TMode> {
  protected:
    void SetUp() override { SetUpIn(GetParam()); }
};

TEST_P(TMotorWaysOutTest, KeysQueuedAsAWayOutBeginsAreNotSentAfterTheStoredOutputs) {
    const TMotors Rest = RestOutputs();
    const struct {
        const char* Name;
        std::function<void(TfrmVorlekPlovixMain&, TfraCFMotorTest&)> Leave;
        bool WindowStays;
    } Cases[] = {
        {"the pilot's untick",
         [](TfrmVorlekPlovixMain&, TfraCFMotorTest& Page) {
             Page.findChild<QCheckBox*>("cbxActivate")->setChecked(false);
         },
         true},
        {"a poll that finds the controller armed",
         [this](TfrmVorlekPlovixMain&, TfraCFMotorTest& Page) {
             FSim->Configure([](TFcSimConfig& C) { C.Armed = true; });
             Page.AppEventsIdle();
             FSim->Configure([](TFcSimConfig& C) { C.Armed = false; });
         },
         true},
        {"another page chosen",
         [](TfrmVorlekPlovixMain& Form, TfraCFMotorTest&) {
             Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(
                 TfrmVorlekPlovixMain::tabESCSetup);
         },
         true},
        {"the window closed",
         [this](TfrmVorlekPlovixMain& Form, TfraCFMotorTest&) {
             FDialogs.Press(TMsgDlgBtn::mbOK);
             Form.close();
         },
         false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each way out starts from motors at rest, whatever the one before left running.
        FSim->Configure([&](TFcSimConfig& C) { C.Motors = Rest; });
        TfrmVorlekPlovixMain& Form = ReadyWithMotor1Running();
        TfraCFMotorTest& Page = MotorsPage(Form);
        const std::size_t Before = FSim->MotorSetHistory().size();

        for (int Press = 0; Press < 5; ++Press)
            QueueKeyPress(*Track(Page, 1), Qt::Key_PageUp);
        Case.Leave(Form, Page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Page.Active(); }, WaitMs));
        QCoreApplication::sendPostedEvents();

        const bool AtRest = QTest::qWaitFor([&] { return FSim->Config().Motors == Rest; }, WaitMs);
        EXPECT_TRUE(AtRest) << "motor commands since the way out:" << MotorSetsSince(Before);
        EXPECT_EQ(FSim->MotorsSet(), Rest);
        if (Case.WindowStays) {
            SwitchTo(MotorsPage(Form), true);
            SwitchTo(Page, false);
        }
        EXPECT_TRUE(FDialogs.Texts().filter("denied").isEmpty())
            << FDialogs.Texts().join('|').toStdString();
        FDialogs.Boxes.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(, TMotorWaysOutTest, testing::Values(Normal, ThreeD),
                         [](const testing::TestParamInfo<TMode>& Info) { return Info.param.Name; });

}  // namespace
