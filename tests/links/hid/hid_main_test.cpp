/*
 * Tests the THidMain instance reached through HidMain, HidMainExists, HidMainIfExists and
 * FreeHidMain, running on HidStub. EnumHidDevices sorts the records it finds into per-adapter path
 * lists and logs each one. The instance is made on first use, and freeing it also exits the
 * library. Stopping, restarting and failing to start the controller leave the state checked here.
 * TearDown undoes the log level and log switch that tests change before the base fixture frees the
 * instance.
 */
#include "links/hid/hid_stub_test_base.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"

namespace {

class HidMainTest : public HidStubTest {
  protected:
    // Loglevel and the log switch are global, so they are put back to level 1, off and empty
    // before the next test runs.
    void TearDown() override {
        Loglevel = 1;
        LogSwitchOff();
        LogClear();
        HidStubTest::TearDown();
    }
};

// Four records are added in a mixed order. The lists keep each adapter kind in the order found,
// and the keyboard goes into no list.
TEST_F(HidMainTest, EnumerationFilesEachKnownAdapterIntoItsList) {
    HidStub::AddLinker("/dev/hidraw3");
    HidStub::TDevice Vector;
    Vector.Path = "/dev/hidraw5";
    Vector.Vendor = 0x0461;
    Vector.Product = 0x0006;
    HidStub::AddDevice(Vector);
    HidStub::TDevice Keyboard;
    Keyboard.Path = "/dev/hidraw0";
    Keyboard.Vendor = 0x046D;
    Keyboard.Product = 0xC31C;
    HidStub::AddDevice(Keyboard);
    HidStub::AddLinker("/dev/hidraw6");

    THidMain* Main = HidMain();
    LogClear();
    LogSwitchOn();
    Loglevel = 2;
    // At Loglevel 2 each record gets a VID/PID line, and each known adapter adds a found line
    // numbered per kind (#1, #2).
    Main->EnumHidDevices(0, 0);
    EXPECT_EQ(Main->FVTLinkPathList(), QStringList({"/dev/hidraw3", "/dev/hidraw6"}));
    EXPECT_EQ(Main->EagleTreeVectorPathList(), QStringList({"/dev/hidraw5"}));
    const QString Vid = " VID: $:navy+";
    const QString Pid = ":fuchsia+ PID: $:navy+";
    // The keyboard's VID 046D / PID C31C appears only as its VID/PID line. The two linkers are
    // numbered #1 and #2 in enumeration order.
    EXPECT_EQ(LogTreeText(LogItems()),
              "HidMain :navy+Enumerate:green{" + Vid + "10C4" + Pid + "8468:fuchsia," +
                  "HIDMain: :navy+FVT-USB-Link found :green+#1:fuchsia," + Vid + "0461" + Pid +
                  "0006:fuchsia," +
                  "HIDMain: :navy+EeagleTree MicroVector found :green+#1:fuchsia," + Vid + "046D" +
                  Pid + "C31C:fuchsia," + Vid + "10C4" + Pid + "8468:fuchsia," +
                  "HIDMain: :navy+FVT-USB-Link found :green+#2:fuchsia}");

    // A filtered enumeration rebuilds both lists from the records it sees, so the vector list is
    // now empty while the linker list is rebuilt unchanged.
    Main->EnumHidDevices(0x10C4, 0x8468);
    EXPECT_EQ(Main->FVTLinkPathList(), QStringList({"/dev/hidraw3", "/dev/hidraw6"}));
    EXPECT_TRUE(Main->EagleTreeVectorPathList().isEmpty());
}

TEST_F(HidMainTest, InstanceIsMadeOnDemandAndFreedOnce) {
    EXPECT_FALSE(HidMainExists());
    EXPECT_EQ(HidMainIfExists(), nullptr);
    // FreeHidMain with no instance does nothing and does not raise.
    FreeHidMain();  // nothing to free
    HidStub::AddLinker("/dev/hidraw3");
    THidMain* First = HidMain();
    First->EnumHidDevices(0, 0);
    EXPECT_EQ(HidMain(), First);
    EXPECT_EQ(HidMainIfExists(), First);
    FreeHidMain();
    EXPECT_FALSE(HidMainExists());
    // Freeing the instance exits the library once.
    EXPECT_EQ(HidStub::ExitCalls(), 1);
    // A new instance after the free starts with empty lists and initialises the library again,
    // taking InitCalls to 2.
    EXPECT_TRUE(HidMain()->FVTLinkPathList().isEmpty());
    EXPECT_EQ(HidStub::InitCalls(), 2);
}

TEST_F(HidMainTest, StopWithoutWrapperAndStoppedEnumeration) {
    THidMain* Main = HidMain();
    Main->StopHidController();
    // After StopHidController the controller pointer is null.
    EXPECT_EQ(Main->Controller(), nullptr);
    LogClear();
    LogSwitchOn();
    Main->EnumHidDevices(0, 0);  // no wrapper: logged, not raised
    // The failure is only logged as a red "failed" line under Enumerate, and nothing is raised.
    EXPECT_EQ(LogTreeText(LogItems()), "HidMain :navy+Enumerate:green+ failed:red");
    Main->StartHidController();
    // StartHidController makes a new controller on the same instance.
    EXPECT_NE(Main->Controller(), nullptr);
}

TEST_F(HidMainTest, ControllerThatCannotStartLeavesNoInstance) {
    HidLibraryTesting::UseLibrary(VORLEK_HIDSTUB_INCOMPLETE_PATH);
    // The constructor's EFHidError passes out of HidMain, and the half-built instance is not kept.
    EXPECT_THROW(HidMain(), EFHidError);
    EXPECT_FALSE(HidMainExists());
}

}  // namespace
