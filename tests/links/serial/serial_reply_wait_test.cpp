// A test's reply scale shortens the wait for a device that stays silent to its share, while a
// device that owes the line an answer it is slow to give (the busy machine starves its thread) is
// still waited for as long as it takes, the program clock held meanwhile.

#include "links/rig_port.h"
#include "links/serial/serial_port.h"
#include "sim/pty_rig.h"

#include "common/program_clock_hold.h"
#include "foundation/util/stop_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int ScalePercent = 10;

// Echoes what came, SlowMs after it came.
class TSlowEcho : public TSimPeer {
  public:
    explicit TSlowEcho(int SlowMs) : FSlowMs(SlowMs) {}
    void Receive(TPtyRig& Rig, const QByteArray& Bytes) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(FSlowMs));
        Rig.Send(Bytes);
    }

  private:
    int FSlowMs;
};

int64_t RealMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class SerialReplyWaitTest : public testing::Test {
  protected:
    // The port on Rig's line, its reply waits scaled and the clock held while Rig owes the line.
    void OpenScaled(TPtyRig& Rig, int ReadTimeoutMs) {
        ASSERT_TRUE(OpenRigPort(Port, Rig)) << Port.LastErrorMsg().toStdString();
        Port.SetReadTotalTimeoutConstant(ReadTimeoutMs);
        StopWatchTesting::SetReplyWaitScale(ScalePercent);
        HoldProgramClock(Rig);
    }

    void TearDown() override {
        Port.Close();
        ReleaseProgramClock();
        StopWatchTesting::SetReplyWaitScale(100);
        ResetDeviceTable();
    }

    TSerialPort Port{nullptr, QStringLiteral("Test")};
};

TEST_F(SerialReplyWaitTest, AScaledWaitForASilentDeviceRunsOutInItsShare) {
    TPtyRig Rig;
    OpenScaled(Rig, 3000);
    QByteArray Buf;
    const int64_t Start = RealMs();
    EXPECT_FALSE(Port.ReadBytes(Buf, 4));
    const int64_t Took = RealMs() - Start;
    EXPECT_GE(Took, 3000 * ScalePercent / 100);
    EXPECT_LT(Took, 2000) << "the whole wait was sat out";
    EXPECT_EQ(Port.ReadTotalTimeoutConstant(), 3000) << "the link's own wait is unchanged";
}

TEST_F(SerialReplyWaitTest, AScaledWaitStillTakesTheAnswerOfADeviceThatOwesIt) {
    // Ten times the scaled wait: only the held clock lets the read take the answer.
    constexpr int SlowMs = 1000;
    TPtyRig Rig(std::make_shared<TSlowEcho>(SlowMs));
    OpenScaled(Rig, SlowMs);
    QByteArray Buf;
    ASSERT_TRUE(Port.WriteBytes("ping"));
    EXPECT_TRUE(Port.ReadBytes(Buf, 4));
    EXPECT_EQ(Buf, "ping");

    // Without the hold the scaled wait runs out while the device still owes its answer.
    ReleaseProgramClock();
    ASSERT_TRUE(Port.WriteBytes("pong"));
    EXPECT_FALSE(Port.ReadBytes(Buf, 4));
}

}  // namespace
