/*
 * Tests of when a serial port raises or clears DTR and RTS while opening a pseudo-terminal rig. A
 * recording line component replaces the real one so the calls can be checked. Fast pauses let the
 * bootloader wait pass quickly while the tick count still measures it. TearDown restores the
 * device table and normal pauses.
 */
#include "links/rig_port.h"
#include "links/serial/serial_port.h"
#include "sim/pty_rig.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"
#include "foundation/util/stop_watch.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace {

// A pseudo-terminal has no modem lines; this component notes what would have been raised.
class TModemLineRecorder : public TLComPort {
  public:
    void SetDTR() override { Calls.append("SetDTR"); }
    void ClearDTR() override { Calls.append("ClearDTR"); }
    void SetRTS() override { Calls.append("SetRTS"); }
    void ClearRTS() override { Calls.append("ClearRTS"); }
    QStringList Calls;
};

class SerialModemLinesTest : public testing::Test {
  protected:
    void TearDown() override {
        ResetDeviceTable();
        StopWatchTesting::SetFastPauses(false);
    }
    TPtyRig Rig;
    // The raw pointer stays usable for the checks after Port's unique_ptr takes ownership; Lines
    // is declared before Port, so it is set by the time Port is built.
    TModemLineRecorder* Lines = new TModemLineRecorder;
    TSerialPort Port{nullptr, std::unique_ptr<TLComPort>(Lines)};
};

TEST_F(SerialModemLinesTest, PlainOpenLeavesTheLinesAlone) {
    ASSERT_TRUE(OpenRigPort(Port, Rig));
    EXPECT_TRUE(Lines->Calls.isEmpty());
    Port.ClearDTR();
    Port.ClearRTS();
    EXPECT_EQ(Lines->Calls, QStringList({"ClearDTR", "ClearRTS"}));
}

TEST_F(SerialModemLinesTest, AutoSetRaisesBothLinesAndReturnsAtOnce) {
    StopWatchTesting::SetFastPauses(true);
    Port.SetAutoSetDTR_RTS(true);
    const int64_t Start = GetTickCount();
    ASSERT_TRUE(OpenRigPort(Port, Rig));
    // With auto-set alone, the open returns before ArduinoBootloaderWaitMs has passed.
    EXPECT_LT(GetTickCount() - Start, ArduinoBootloaderWaitMs);
    EXPECT_EQ(Lines->Calls, QStringList({"SetDTR", "SetRTS"}));
}

TEST_F(SerialModemLinesTest, ArduinoWaitRaisesBothLinesAndWaits) {
    StopWatchTesting::SetFastPauses(true);
    Port.SetWaitforArduinoBootloader(true);
    LogClear();
    LogSwitchOn();
    const int64_t Start = GetTickCount();
    ASSERT_TRUE(OpenRigPort(Port, Rig));
    // With the bootloader wait, the open takes at least ArduinoBootloaderWaitMs by the tick count,
    // even with fast pauses.
    EXPECT_GE(GetTickCount() - Start, ArduinoBootloaderWaitMs);
    EXPECT_EQ(Lines->Calls, QStringList({"SetDTR", "SetRTS"}));
    const QString Log = LogTreeText(LogItems());
    LogSwitchOff();
    LogClear();
    EXPECT_TRUE(
        Log.contains("Wait for Arduino bootloader timeout: :blue,Waiting::blue+2000 ms:fuchsia"))
        << Log.toStdString();
}

// Before Open, SetDTR and SetRTS on the port reach no line component.
TEST_F(SerialModemLinesTest, ClosedPortRaisesNothing) {
    SelectRigPort(Port, Rig);
    Port.SetDTR();
    Port.SetRTS();
    EXPECT_TRUE(Lines->Calls.isEmpty());
}

// Without the recorder, the real line component runs against a pseudo-terminal, and the line calls
// leave the port connected.
TEST(SerialModemLines, PseudoTerminalWithoutModemLinesIsNoError) {
    TPtyRig Rig;
    TSerialPort Port(nullptr);
    Port.SetAutoSetDTR_RTS(true);
    ASSERT_TRUE(OpenRigPort(Port, Rig));
    Port.SetDTR();
    Port.ClearRTS();
    EXPECT_TRUE(Port.Connected());
    ResetDeviceTable();
}

}  // namespace
