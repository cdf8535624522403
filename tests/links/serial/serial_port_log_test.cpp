/*
 * Tests of what a serial port writes to the message log and shows in dialogs. They cover opening
 * and closing a rig, a failed open of a plain file, changes to the enumerated port list and a
 * device removed while open. The log is cleared and switched on around each test and compared as
 * the text LogTreeText renders from its items.
 */
#include "links/rig_port.h"
#include "links/serial/serial_port.h"
#include "sim/pty_rig.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class SerialPortLogTest : public testing::Test {
  protected:
    void SetUp() override {
        LogClear();
        LogSwitchOn();
    }
    void TearDown() override {
        LogSwitchOff();
        LogClear();
        ResetDeviceTable();
    }
    QString Log() const { return LogTreeText(LogItems()); }
};

TEST_F(SerialPortLogTest, OpenAndCloseWriteTheirLinesWithResults) {
    TPtyRig Rig;
    // The second argument is the name each of this port's log lines starts with.
    TSerialPort Port(nullptr, "4-way Interface");
    SelectRigPort(Port, Rig);
    // Clearing after selection keeps the enumeration's lines out of the compared text.
    LogClear();
    ASSERT_TRUE(Port.Open(false));
    ASSERT_TRUE(Port.Open(false));  // already open: no second line
    ASSERT_TRUE(Port.Close());
    const QString Shown = Port.Port();
    // Expected is one Open line with the shown port, 19200 and a nested Open child line, then one
    // Close line; the second Open adds nothing.
    EXPECT_EQ(Log(), "4-way Interface Open :blue+" + Shown +
                         ":fuchsia+ @:blue+19200:fuchsia+OK:green{"
                         "Open " +
                         Shown +
                         ":blue+OK:green},"
                         "4-way Interface Close :blue+" +
                         Shown + ":fuchsia+OK:green");
}

TEST_F(SerialPortLogTest, FailedOpenLogsTheSystemReason) {
    QTemporaryDir Root;
    TSerialPort Port(nullptr, "FlightCtrl");
    SelectPlainFilePort(Port, Root.path());
    LogClear();
    // Opening a plain file fails, and the expected log nests a Close line under the failed Open,
    // followed by the system error line.
    EXPECT_FALSE(Port.Open(false));
    const QString Shown = Port.Port();
    // The system error closed the half-open port before the open gave up.
    EXPECT_TRUE(Log().startsWith("FlightCtrl Open :blue+" + Shown +
                                 ":fuchsia+ @:blue+19200:fuchsia+"
                                 "FAILED:red{Open " +
                                 Shown + ":blue+FAILED:red{FlightCtrl Close :blue+" + Shown +
                                 ":fuchsia+OK:green},System Error. Code 25\n"))
        << Log().toStdString();
}

TEST_F(SerialPortLogTest, ChangedPortListIsLogged) {
    QTemporaryDir Root;
    ASSERT_TRUE(QDir(Root.path()).mkpath("dev"));
    // Creates an empty node under the temporary dev folder.
    const auto Plug = [&](const QString& Name) {
        QFile File(Root.filePath("dev/" + Name));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    };
    Plug("ttyUSB0");
    Plug("ttyACM0");
    SerialLayerTesting::SetDeviceTable(VORLEK_FIXTURES_DIR "/serial_enum/drivers", Root.path());
    TSerialPort Port(nullptr);
    Port.EnumComPorts(false);
    Plug("ttyUSB1");
    Port.EnumComPorts(false);
    // Enumerating after a node was only added writes nothing to the log.
    EXPECT_EQ(Log(), "");  // grown: no change to report
    ASSERT_TRUE(QFile::remove(Root.filePath("dev/ttyACM0")));
    // Losing a node without gaining one also returns false.
    ASSERT_TRUE(Port.EnumComPorts(false) == false);  // shrunk
    Plug("ttyACM0");
    ASSERT_TRUE(QFile::remove(Root.filePath("dev/ttyUSB1")));
    Plug("ttyS0");
    ASSERT_TRUE(QFile::remove(Root.filePath("dev/ttyACM0")));
    // Between these two enumerations ttyUSB1 went and ttyS0 came (ttyACM0 was plugged and removed
    // again unseen), so the list changed and only now a Getting Ports entry lists both nodes.
    EXPECT_TRUE(Port.EnumComPorts(false));  // USB0, USB1 -> USB0, S0
    EXPECT_EQ(Log(), "Getting Ports:green+2 found:fuchsia{" + Root.filePath("dev/ttyUSB0") +
                         ":green," + Root.filePath("dev/ttyS0") + ":green}");
}

TEST_F(SerialPortLogTest, RemovedPortIsShownOnlyWhenAsked) {
    TPtyRig Rig;
    TSerialPort Port(nullptr);
    ASSERT_TRUE(OpenRigPort(Port, Rig));
    TScriptedMsgDialogs Dialogs;
    // The rig's link goes away while the port is open; passing true makes the check show the
    // removal dialog, and the port ends disconnected.
    Rig.RemoveLink();
    EXPECT_FALSE(Port.CheckConnectedAndPortAvailable(true));
    EXPECT_EQ(Dialogs.Texts(),
              QStringList({"USB/Com port \"" + Rig.DevicePath() + "\" removed from System!"}));
    EXPECT_FALSE(Port.Connected());

    // Reopening fails, and the open's error message shows only once ShowLastErrMsg is called.
    ASSERT_FALSE(Port.Open(false));
    Port.ShowLastErrMsg();
    EXPECT_EQ(Dialogs.Texts().last(), "Unable to open port \"" + Port.Port() + "\"");
}

}  // namespace
