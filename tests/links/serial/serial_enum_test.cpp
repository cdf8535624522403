/*
 * Tests of serial port enumeration against a temporary copy of fixture device nodes listed through
 * a fixture driver table. They cover the order of the list, extra ports from an environment
 * variable, selection by path, and how the selection follows its device when nodes come and go.
 * They also check listing only devices that open. Each test gets a fresh folder in SetUp and the
 * system table back in TearDown.
 */
#include "links/rig_port.h"
#include "links/serial/serial_port.h"
#include "sim/pty_rig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// A copy of the fixture's device folder that a test may plug devices into and pull them out of.
class SerialEnumTest : public testing::Test {
  protected:
    void SetUp() override {
        const QString Source = VORLEK_FIXTURES_DIR "/serial_enum/dev";
        // dev/pts is made first so the copy of pts/0 has a folder to land in.
        ASSERT_TRUE(QDir(Root.path()).mkpath("dev/pts"));
        // ttyUSB256, pts/0, ptmx and tty are copied as well, yet the first test expects none of
        // them in the list.
        for (const char* Name : {"ttyUSB1", "ttyUSB2", "ttyUSB10", "ttyUSB256", "ttyACM0", "ttyS3",
                                 "pts/0", "ptmx", "tty"})
            ASSERT_TRUE(QFile::copy(Source + "/" + Name, Node(Name)));
        // From here on, enumeration reads the drivers fixture and takes this temporary folder as
        // its device root.
        SerialLayerTesting::SetDeviceTable(VORLEK_FIXTURES_DIR "/serial_enum/drivers", Root.path());
    }
    void TearDown() override { ResetDeviceTable(); }

    QString Node(const QString& Name) const { return Root.path() + "/dev/" + Name; }
    // An empty file created under dev stands for a device that appeared; the QFile closes when it
    // leaves scope.
    void Plug(const QString& Name) {
        QFile File(Node(Name));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    void Pull(const QString& Name) { ASSERT_TRUE(QFile::remove(Node(Name))); }
    QStringList Nodes(const QStringList& Names) const {
        QStringList Paths;
        for (const QString& Name : Names)
            Paths.append(Node(Name));
        return Paths;
    }
    QStringList List(bool Friendly = false) const {
        QStringList Result;
        Port.GetComPortList(Result, Friendly);
        return Result;
    }

    QTemporaryDir Root;
    TSerialPort Port{nullptr};
};

TEST_F(SerialEnumTest, ListsSerialNodesInTableOrderThenByNumber) {
    EXPECT_FALSE(Port.EnumComPorts(false));  // the first list is never a change
    // ttyUSB nodes come by number (1, 2, 10, not 1, 10, 2), then ttyACM0, then ttyS3, and friendly
    // names equal the paths here.
    const QStringList Expected = Nodes({"ttyUSB1", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS3"});
    EXPECT_EQ(List(), Expected);
    EXPECT_EQ(List(true), Expected);
    EXPECT_EQ(Port.PortCount(), 5);
    // Enumeration alone selects nothing.
    EXPECT_EQ(Port.PortIndex(), -1);
}

TEST_F(SerialEnumTest, ExtraPortsComeAfterTheRealOnesWhileTheyExist) {
    QTemporaryDir Extra;
    const QString Sim = Extra.path() + "/sim0";
    const QString Gone = Extra.path() + "/gone";
    ASSERT_TRUE(QFile(Sim).open(QIODevice::WriteOnly));
    // Doubled, missing and empty entries do not show; a real port is not listed twice.
    qputenv(TLComPort::ExtraPortsVariable,
            (Sim + "::" + Gone + ":" + Node("ttyACM0") + ":" + Sim).toLocal8Bit());
    // The variable is read during this enumeration and unset right after it, so the list checked
    // below is the one made while it was set.
    Port.EnumComPorts(false);
    qunsetenv(TLComPort::ExtraPortsVariable);
    EXPECT_EQ(List(), Nodes({"ttyUSB1", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS3"}) << Sim);
}

TEST_F(SerialEnumTest, SelectionByPathIgnoresCaseAndUnknownNames) {
    Port.EnumComPorts(false);
    // Upper-casing the whole path still finds ttyACM0 at index 3, its place in the list.
    Port.SetPort(Node("ttyACM0").toUpper());
    EXPECT_EQ(Port.PortIndex(), 3);
    EXPECT_EQ(Port.DeviceName(), Node("ttyACM0"));
    // An unknown name leaves the earlier selection in place.
    Port.SetPort("ttyUSB99");
    EXPECT_EQ(Port.PortIndex(), 3);
    // The shown name drops five characters when the path holds "/dev/".
    EXPECT_EQ(Port.Port(), Node("ttyACM0").mid(5));
}

// One change to the plugged nodes while ttyUSB2 is selected, with what EnumComPorts must return
// and where the selection must end up.
struct TChangeCase {
    const char* Name;
    QStringList Plugged;
    QStringList Pulled;
    bool Changed;
    QString Selected;  // the device still selected afterwards; empty for none
};

TEST_F(SerialEnumTest, SelectionFollowsItsDeviceWhenTheListChanges) {
    // By these cases, a list that only grew or only shrank is no change, while one that both lost
    // and gained a node is; the selection is dropped whenever its node is gone.
    const std::vector<TChangeCase> Cases = {
        {"nothing changed", {}, {}, false, "ttyUSB2"},
        {"adapter added before it", {"ttyUSB0"}, {}, false, "ttyUSB2"},
        {"other adapter swapped", {"ttyUSB5"}, {"ttyUSB1"}, true, "ttyUSB2"},
        {"selected adapter swapped", {"ttyUSB7"}, {"ttyUSB2"}, true, ""},
        {"selected adapter pulled", {}, {"ttyUSB2"}, false, ""},
        {"other adapter pulled", {}, {"ttyUSB1"}, false, "ttyUSB2"},
    };
    for (const TChangeCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each case uses a fresh port, so it starts from the SetUp folder with ttyUSB2 at index 1.
        TSerialPort Fresh(nullptr);
        Fresh.EnumComPorts(false);
        Fresh.SetPort(Node("ttyUSB2"));
        ASSERT_EQ(Fresh.PortIndex(), 1);
        for (const QString& Name : Case.Plugged)
            Plug(Name);
        for (const QString& Name : Case.Pulled)
            Pull(Name);
        EXPECT_EQ(Fresh.EnumComPorts(false), Case.Changed);
        if (Case.Selected.isEmpty()) {
            EXPECT_EQ(Fresh.PortIndex(), -1);
            // With nothing selected, the shown name is three dots.
            EXPECT_EQ(Fresh.Port(), "...");
        } else {
            QStringList Now;
            Fresh.GetComPortList(Now, false);
            ASSERT_GE(Fresh.PortIndex(), 0);
            EXPECT_EQ(Now[Fresh.PortIndex()], Node(Case.Selected));
        }
        // The device name stays for the removed-adapter message.
        EXPECT_EQ(Fresh.DeviceName(), Node("ttyUSB2"));
        // The folder is put back as it was, so the next case sees the SetUp nodes again.
        for (const QString& Name : Case.Plugged)
            Pull(Name);
        for (const QString& Name : Case.Pulled)
            Plug(Name);
    }
}

TEST_F(SerialEnumTest, TestPortOnEnumListsOnlyDevicesThatOpen) {
    // The rig's device is created as ttyUSB0 in the copied folder; with testing on enumeration,
    // the copied plain files are left out of the list.
    TPtyRig Rig(nullptr, Node("ttyUSB0"));
    Port.SetTestPortOnEnum(true);
    Port.EnumComPorts(false);
    EXPECT_EQ(List(), Nodes({"ttyUSB0"}));  // plain files are no terminals
    Port.SetPortIndex(0);
    ASSERT_TRUE(Port.Open(false));
    // A device the port itself holds open is still listed.
    Port.EnumComPorts(false);
    EXPECT_EQ(List(), Nodes({"ttyUSB0"}));
}

}  // namespace
