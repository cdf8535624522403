#include "links/serial/serial_port.h"
#include "links/rig_port.h"
#include "sim/pty_rig.h"

#include "common/program_clock_hold.h"
#include "common/thread_run_delay.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// While the rig owes the port bytes, the program clock holds: a busy machine that keeps the rig
// from sending is not taken for a device that does not answer.
class SerialPortRigTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(OpenRigPort(Port, Rig)) << Port.LastErrorMsg().toStdString();
        HoldClockWhile([] { return false; });
    }
    void TearDown() override {
        StopWatchTesting::SetReplyWaitObserver({});
        ReleaseProgramClock();
        ResetDeviceTable();
    }

    // The clock holds while the rig owes the port bytes or Also answers true.
    void HoldClockWhile(std::function<bool()> Also) {
        HoldProgramClock(Rig, std::move(Also));
    }

    // Runs Action after DelayMs on another thread, joined by the fixture.
    void After(int DelayMs, std::function<void()> Action) {
        Helpers.emplace_back([DelayMs, Action] {
            std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
            Action();
        });
    }
    ~SerialPortRigTest() override {
        for (std::thread& Helper : Helpers)
            Helper.join();
    }

    TPtyRig Rig;
    TSerialPort Port{nullptr, QStringLiteral("Test")};
    std::vector<std::thread> Helpers;
};

// AfterTimeOut: sent DelayMs after the read's wait ran out, so that it comes late however long a
// busy machine kept the read from looking.
constexpr int AfterTimeOut = -1;

struct TChunk {
    QByteArray Bytes;
    int DelayMs;
    int After = 0;
};

struct TReadCase {
    const char* Name;
    std::vector<TChunk> Chunks;
    int BytesToRead;
    int TimeoutMs;
    bool Ok;
    QByteArray Expected;
    int MinMs;
    int MaxMs;
};

TEST_F(SerialPortRigTest, ReadBytesWaitsForTheWholeReplyOrHandsBackThePart) {
    const std::vector<TReadCase> Cases = {
        {"all at once", {{"ABCDEF", 0}}, 6, 300, true, "ABCDEF", 0, 250},
        {"three pieces", {{"AB", 20}, {"CD", 30}, {"EF", 30}}, 6, 500, true, "ABCDEF", 70, 450},
        {"more than asked", {{"ABCDEFGH", 0}}, 6, 300, true, "ABCDEF", 0, 250},
        {"part, then time-out", {{"ABC", 0}}, 6, 100, false, "ABC", 100, 350},
        {"nothing", {}, 4, 80, false, "", 80, 330},
        // Last, so that its answer cannot reach another case.
        {"answer after the time-out", {{"WXYZ", 400, AfterTimeOut}}, 4, 60, false, "", 60, 350},
    };
    for (const TReadCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Port.Clear();
        Port.SetReadTotalTimeoutConstant(Case.TimeoutMs);
        // At least the real time the pieces took from their sending, and at most the time of the
        // program clock (which the rig's own delays hold) that the machine did not keep the read
        // waiting.
        QElapsedTimer Real;
        Real.start();
        for (const TChunk& Chunk : Case.Chunks) {
            if (Chunk.After != AfterTimeOut)
                Rig.Send(Chunk.Bytes, Chunk.DelayMs);
            else
                StopWatchTesting::SetReplyWaitObserver(
                    [this, Chunk] { Rig.Send(Chunk.Bytes, Chunk.DelayMs); });
        }
        QByteArray Buf;
        const int64_t Start = GetTickCount();
        const int64_t StarvedBefore = ThreadRunDelayMs();
        EXPECT_EQ(Port.ReadBytes(Buf, Case.BytesToRead), Case.Ok);
        const int64_t Elapsed = GetTickCount() - Start;
        const int64_t Starved = ThreadRunDelayMs() - StarvedBefore;
        StopWatchTesting::SetReplyWaitObserver({});
        EXPECT_EQ(Buf, Case.Expected);
        // Both clocks count whole milliseconds: a wait of N on the program clock lasts more than
        // N - 1 of real time.
        EXPECT_GE(Real.elapsed(), Case.MinMs - 1);
        EXPECT_LE(Elapsed - Starved, Case.MaxMs) << "of which " << Starved << " ms starved";
        EXPECT_TRUE(Port.Connected());
        EXPECT_EQ(Port.LastErrorCode(), 0);
    }
}

// The clock holds only for the time the device owes the line: a device that speaks up on its own
// after a pause leaves that pause on the program clock, however busy the machine, and a wait
// bounded by the program clock still sees it.
TEST_F(SerialPortRigTest, ADevicesOwnPauseBeforeItSpeaksPassesOnTheHeldClock) {
    Port.SetReadTotalTimeoutConstant(5000);
    const int64_t Start = GetTickCount();
    Rig.Send("!", 300);
    QByteArray Buf;
    ASSERT_TRUE(Port.ReadBytes(Buf, 1));
    EXPECT_GE(GetTickCount() - Start, 299);
}

TEST_F(SerialPortRigTest, ReadLeavesAPartialReplyQueuedAndReadBytesFlushesIt) {
    Port.SetReadTotalTimeoutConstant(80);
    Rig.Send("ABC");
    char Buf[6] = {};
    EXPECT_FALSE(Port.Read(Buf, 6));
    ASSERT_TRUE(Port.Read(Buf, 3));
    EXPECT_EQ(QByteArray(Buf, 3), "ABC");

    // After a timed-out ReadBytes the next exchange starts clean.
    Rig.Send("12345");
    QByteArray Part;
    EXPECT_FALSE(Port.ReadBytes(Part, 8));
    EXPECT_EQ(Part, "12345");
    Rig.Send("xy");
    QByteArray Next;
    ASSERT_TRUE(Port.ReadBytes(Next, 2));
    EXPECT_EQ(Next, "xy");
}

TEST_F(SerialPortRigTest, ClearInputDropsWhatArrived) {
    Port.SetReadTotalTimeoutConstant(60);
    Rig.Send("abc");
    char Buf[3];
    ASSERT_TRUE(Port.Read(Buf, 1));  // the rest has arrived too, partly taken from the driver
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Port.ClearInput();
    EXPECT_FALSE(Port.Read(Buf, 1));
    Rig.Send("d");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Port.ClearOutput();  // leaves the input alone
    ASSERT_TRUE(Port.Read(Buf, 1));
    EXPECT_EQ(Buf[0], 'd');
}

TEST_F(SerialPortRigTest, WritesReachTheDevice) {
    EXPECT_TRUE(Port.WriteBytes("\x01\x02hello"));
    EXPECT_TRUE(Port.WriteByte(0xFF));
    ASSERT_TRUE(Rig.WaitForReceived(8, 1000));
    EXPECT_EQ(Rig.Received(), QByteArray("\x01\x02hello\xFF"));
}

TEST_F(SerialPortRigTest, ALargeWriteDoesNotBlockWhileTheDeviceDrains) {
    const QByteArray Big(256 * 1024, 'z');
    EXPECT_TRUE(Port.WriteBytes(Big));
    EXPECT_TRUE(Rig.WaitForReceived(Big.size(), 5000));
}

TEST_F(SerialPortRigTest, DeviceClosedDuringAReadFailsTheReadAndClosesThePort) {
    Port.SetReadTotalTimeoutConstant(3000);
    Rig.Send("AB");
    // The read's time counts from the hang-up, however long the machine keeps the helper waiting.
    HoldClockWhile([this] { return !Rig.Unplugged(); });
    After(60, [this] { Rig.Unplug(); });
    QByteArray Buf;
    const int64_t Start = GetTickCount();
    EXPECT_FALSE(Port.ReadBytes(Buf, 8));
    EXPECT_LT(GetTickCount() - Start, 1000);  // the hang-up ends the wait, no spinning to 3 s
    EXPECT_FALSE(Port.Connected());
    EXPECT_TRUE(Buf.isEmpty());
    EXPECT_TRUE(Port.LastErrorMsg().startsWith("System Error. Code 5\n"))
        << Port.LastErrorMsg().toStdString();
    EXPECT_GT(Port.LastErrorCode(), 0);
    EXPECT_FALSE(Port.WriteBytes("x"));
    EXPECT_FALSE(Port.ReadBytes(Buf, 1));
}

TEST_F(SerialPortRigTest, LinkRemovedDuringAReadFailsTheReadAndClosesThePort) {
    Port.SetReadTotalTimeoutConstant(200);
    // The read's wait runs out only after the link is gone, however long the machine keeps the
    // helper waiting.
    HoldClockWhile([this] { return QFileInfo::exists(Rig.DevicePath()); });
    After(40, [this] { Rig.RemoveLink(); });
    QByteArray Buf;
    EXPECT_FALSE(Port.ReadBytes(Buf, 8));
    EXPECT_FALSE(Port.Connected());
    EXPECT_TRUE(Buf.isEmpty());
    EXPECT_FALSE(Port.IsPortAvailable());
    EXPECT_FALSE(Port.Open(false));
}

// A controller's last words before it reboots and vanishes are still read; then the read fails.
TEST_F(SerialPortRigTest, BytesThatArrivedBeforeTheDeviceVanishedAreStillRead) {
    Rig.Send("Rebooting");
    // All of it has arrived before the first read takes it in.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QByteArray Buf;
    ASSERT_TRUE(Port.ReadBytes(Buf, 2));
    Rig.Unplug();
    EXPECT_TRUE(Port.ReadBytes(Buf, 7));
    EXPECT_EQ(Buf, "booting");
    EXPECT_FALSE(Port.ReadBytes(Buf, 1));
    EXPECT_FALSE(Port.Connected());
}

TEST_F(SerialPortRigTest, RemovedPortIsFoundByTheCheckAndTheModemLines) {
    EXPECT_TRUE(Port.CheckConnectedAndPortAvailable(false));
    Rig.RemoveLink();
    Port.SetDTR();  // nothing to raise on a vanished device, and no error either
    EXPECT_FALSE(Port.Connected());
    EXPECT_FALSE(Port.CheckConnectedAndPortAvailable(false));
}

TEST_F(SerialPortRigTest, BaudrateIsReadBackFromTheLine) {
    EXPECT_EQ(Port.Baudrate(), 19200);
    EXPECT_EQ(Rig.LineBaudrate(), 19200u);
    Port.SetBaudrate(115200);
    EXPECT_EQ(Port.Baudrate(), 115200);
    Port.SetCustomBaudrate(250000);
    EXPECT_EQ(Port.CustomBaudrate(), 250000);
    EXPECT_EQ(Rig.LineBaudrate(), 250000u);

    ASSERT_TRUE(Port.Close());
    Port.SetBaudrate(57600);
    EXPECT_EQ(Port.Baudrate(), 57600);
    ASSERT_TRUE(Port.Open(false));
    EXPECT_EQ(Rig.LineBaudrate(), 57600u);
    EXPECT_EQ(Port.Baudrate(), 57600);
}

TEST_F(SerialPortRigTest, OpenAndCloseAnswerForTheirState) {
    EXPECT_TRUE(Port.Open(false));  // already open
    EXPECT_EQ(Port.MTU_RX_Size(), SerialMtuSize);
    EXPECT_TRUE(Port.Close());
    EXPECT_FALSE(Port.Close());
    EXPECT_FALSE(Port.Connected());
    EXPECT_FALSE(Port.WriteBytes("x"));
    QByteArray Buf;
    EXPECT_FALSE(Port.ReadBytes(Buf, 2));
}

TEST_F(SerialPortRigTest, SelectionCannotChangeWhileOpen) {
    Port.SetPortIndex(-1);
    EXPECT_EQ(Port.PortIndex(), 0);
    Port.Close();
    Port.SetPortIndex(-1);
    EXPECT_EQ(Port.PortIndex(), -1);
    EXPECT_EQ(Port.Port(), "...");
    EXPECT_EQ(Port.DeviceName(), Rig.DevicePath());  // kept for a later look
}

TEST(SerialPort, FreshPortAnswersItsFixedValues) {
    TSerialPort Port(nullptr);
    EXPECT_EQ(Port.PortIndex(), -1);
    EXPECT_EQ(Port.Port(), "...");
    EXPECT_EQ(Port.Baudrate(), 19200);
    EXPECT_EQ(Port.ReadTotalTimeoutConstant(), 500);
    EXPECT_EQ(Port.WriteTotalTimeoutConstant(), 0);
    EXPECT_EQ(Port.MTU_RX_Size(), 0);
    EXPECT_EQ(Port.MTU_TX_Size(), 1024);
    Port.SetBluetoothLEenabled(true);
    EXPECT_FALSE(Port.BluetoothLEenabled());
    EXPECT_TRUE(Port.ParentInterfaceName().isEmpty());
    EXPECT_FALSE(Port.Open(false));
    EXPECT_EQ(Port.LastErrorMsg(), "Unable to open port \"...\"");
}

TEST(SerialPort, OpenFailureKeepsTheSystemReason) {
    // A plain file is no terminal: the open fails in the line settings.
    QTemporaryDir Root;
    TSerialPort Port(nullptr);
    SelectPlainFilePort(Port, Root.path());
    EXPECT_FALSE(Port.Open(false));
    EXPECT_FALSE(Port.Connected());
    EXPECT_TRUE(Port.LastErrorMsg().startsWith(
        FormatStr("Unable to open port \"%s\"\nSystem Error. Code 25\n", {Port.Port()})))
        << Port.LastErrorMsg().toStdString();
    ResetDeviceTable();
}

}  // namespace
