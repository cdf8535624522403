/*
 * Tests TFHid against the HidStub library that the HidStubTest fixture loads by path, using
 * HidStub's counters, queues and failure switches to set up devices and check what reached the
 * library. The tests cover how library initialisation is shared between wrapper instances, which
 * calls refuse to run in the wrong open state and with which EFHidError message, how reads and
 * writes pass bytes through, how enumeration records become TFHidDevices entries, and what a
 * failed library load reports.
 */
#include "links/hid/hid_stub_test_base.h"

#include "links/hid/hid_access.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace {

using HidAccessTest = HidStubTest;

// Init runs only while no wrapper exists, and exit only when the last wrapper goes. With First and
// Second alive there is one init. Freeing First leaves exit at zero, freeing Second brings it to
// one, and Third, built after that, initialises again, so the count becomes two.
TEST_F(HidAccessTest, LibraryIsInitialisedOnceForAllWrappers) {
    auto First = std::make_unique<TFHid>();
    auto Second = std::make_unique<TFHid>();
    EXPECT_EQ(HidStub::InitCalls(), 1);
    First.reset();
    EXPECT_EQ(HidStub::ExitCalls(), 0);
    Second.reset();
    EXPECT_EQ(HidStub::ExitCalls(), 1);
    TFHid Third;
    EXPECT_EQ(HidStub::InitCalls(), 2);
}

// Every case starts from a closed wrapper, may open hidraw3 first, and must raise EFHidError with
// exactly its text. The open state must come out as it went in, so a refused call neither closes
// the open device nor leaves a new one open.
TEST_F(HidAccessTest, OperationsGuardTheDeviceState) {
    HidStub::AddLinker("/dev/hidraw3");
    HidStub::AddLinker("/dev/hidraw4");
    TFHid Hid;
    uint8_t Buf[4] = {2, 0, 0, 0};
    const QString Inactive = "Can't perform this operation on an inactive HID device";
    const QString Active = "Can't perform this operation on an active HID device";
    // OpenFirst says whether the case runs on an open device, and Text is the whole message the
    // raised error must carry.
    struct TGuardCase {
        const char* Name;
        bool OpenFirst;
        std::function<void()> Action;
        QString Text;
    };
    const std::vector<TGuardCase> Cases = {
        {"array write, closed", false, [&] { Hid.Write(QByteArray("\x02\x00", 2)); }, Inactive},
        {"pointer write, closed", false, [&] { Hid.Write(Buf, 2); }, Inactive},
        {"timed read, closed", false, [&] { Hid.Read(Buf, 4, 0); }, Inactive},
        {"last error, closed", false, [&] { Hid.LastError(); }, Inactive},
        {"product string, closed", false, [&] { Hid.ProductName(); }, Inactive},
        {"second open", true, [&] { Hid.Open("/dev/hidraw4"); }, Active},
        {"unknown path", false, [&] { Hid.Open("/dev/hidraw9"); }, "Can't open HID device"},
        {"feature report", true, [&] { Hid.GetFeatureReport(1); }, "stub: no feature reports"},
        {"indexed string", true, [&] { Hid.GetString(4); }, "stub: no indexed strings"},
    };
    for (const TGuardCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Close is called before every case, including the first on a wrapper that was never
        // opened, so closing an inactive wrapper must not raise.
        Hid.Close();
        if (Case.OpenFirst)
            Hid.Open("/dev/hidraw3");
        try {
            Case.Action();
            // Reached only when the action returned normally, which counts as a failure of the
            // guard.
            ADD_FAILURE() << "no error";
        } catch (const EFHidError& Error) {
            EXPECT_EQ(Error.Message, Case.Text);
        }
        // For "second open" the device on hidraw3 must stay active. For "unknown path" the wrapper
        // must stay inactive.
        EXPECT_EQ(Hid.Active(), Case.OpenFirst);
    }
    // The device that was open before the second open still works.
    EXPECT_EQ(Hid.ProductName(), "FVT USB Linker");
    EXPECT_EQ(HidStub::Misuses(), 0);
}

TEST_F(HidAccessTest, TransfersReachTheDevice) {
    HidStub::AddLinker("/dev/hidraw3");
    TFHid Hid;
    Hid.Open("/dev/hidraw3");
    uint8_t Buf[8] = {};
    // A timed read with timeout 0 returns 0 straight away when no input is queued.
    EXPECT_EQ(Hid.Read(Buf, 8, 0), 0);  // nothing waiting: at once
    EXPECT_EQ(Hid.Write(QByteArray("\x02\x01\x55", 3)), 3);
    EXPECT_EQ(FromStub(HidStub::Writes().at(0)), QByteArray("\x02\x01\x55", 3));
    HidStub::QueueInput({1, 2, 0xAA, 0xBB});
    // Read(20) asks for up to 20 bytes and returns a QByteArray cut to the 4 bytes that were
    // queued.
    EXPECT_EQ(Hid.Read(20), QByteArray("\x01\x02\xAA\xBB", 4));
    EXPECT_TRUE(Hid.Read(0).isEmpty());
    // With the write failure switched on, the pointer write returns -1 instead of raising, and the
    // reason is read back through LastError while the device is still open.
    HidStub::FailWrite(1);
    EXPECT_EQ(Hid.Write(Buf, 2), -1);
    EXPECT_EQ(Hid.LastError(), "stub: write failed");
    EXPECT_FALSE(Hid.GetHasString(1));
    Hid.Close();
    // OpenHandles dropping to zero shows that Close gives the library handle back.
    EXPECT_EQ(HidStub::OpenHandles(), 0);
}

TEST_F(HidAccessTest, EnumerationConvertsTheLibraryRecords) {
    HidStub::TDevice Device;
    Device.Path = "/dev/hidraw7";
    Device.Vendor = 0x0461;
    Device.Product = 0x0006;
    Device.ReleaseNumber = 0x0102;
    Device.SerialNumber = L"SN1";
    Device.Manufacturer = L"Eagle";
    Device.ProductName = std::wstring(L"Vec") + wchar_t(0x1F600);  // beyond 16 bits
    Device.UsagePage = 0xFF00;
    Device.Usage = 1;
    HidStub::AddDevice(Device);
    HidStub::AddLinker("/dev/hidraw3");
    TFHid Hid;
    // Vendor and product 0 select every device, listed in the order the devices were added.
    const TFHidDevices All = Hid.Enumerate(0, 0);
    ASSERT_EQ(All.size(), 2u);
    EXPECT_EQ(All[0].DevicePath, "/dev/hidraw7");
    EXPECT_EQ(All[0].Vendor, 0x0461);
    EXPECT_EQ(All[0].Product, 0x0006);
    EXPECT_EQ(All[0].ReleaseNumber, 0x0102);
    EXPECT_EQ(All[0].SerialNumber, "SN1");
    EXPECT_EQ(All[0].Manufacturer, "Eagle");
    // The code point 0x1F600 does not fit in 16 bits. It becomes one QChar holding its low 16
    // bits, 0xF600, not a surrogate pair.
    EXPECT_EQ(All[0].ProductName, QString("Vec") + QChar(char16_t(0xF600)));
    EXPECT_EQ(All[0].UsagePage, 0xFF00);
    EXPECT_EQ(All[0].Usage, 1);
    // The filter matches only the record AddLinker registered, so the other device is left out.
    const TFHidDevices Linkers = Hid.Enumerate(0x10C4, 0x8468);
    ASSERT_EQ(Linkers.size(), 1u);
    EXPECT_EQ(Linkers[0].DevicePath, "/dev/hidraw3");
}

// Each failure is provoked before a wrapper is built, and the lambda returns the message the
// constructor's EFHidError carries.
TEST_F(HidAccessTest, LibraryFailuresNameTheirCause) {
    // The message of the error that creating a wrapper raises.
    const auto CreationError = []() -> QString {
        try {
            TFHid Hid;
        } catch (const EFHidError& Error) {
            return Error.Message;
        }
        return QStringLiteral("no error");
    };
    HidStub::FailInit(true);
    EXPECT_EQ(CreationError(), "Can't initialize HIDAPI library");
    // The incomplete library lacks hid_read_timeout, so the message ends with the loader's text
    // followed by the missing symbol's name.
    HidLibraryTesting::UseLibrary(VORLEK_HIDSTUB_INCOMPLETE_PATH);
    const QString Incomplete = CreationError();
    EXPECT_TRUE(Incomplete.endsWith("undefined symbol: hid_read_timeout: hid_read_timeout"))
        << Incomplete.toStdString();
    // Every name tried, and where the library comes from.
    HidLibraryTesting::UseLibraries({"/nowhere/libhidapi-a.so", "/nowhere/libhidapi-b.so.0"});
    const QString Missing = CreationError();
    // The message starts with the loader's error for the last name tried, and ends with every name
    // tried plus the package that provides the library.
    EXPECT_TRUE(Missing.startsWith("/nowhere/libhidapi-b.so.0: cannot open shared object file"))
        << Missing.toStdString();
    EXPECT_TRUE(
        Missing.endsWith(": /nowhere/libhidapi-a.so, /nowhere/libhidapi-b.so.0 (Debian "
                         "package libhidapi-hidraw0)"))
        << Missing.toStdString();
}

}  // namespace
