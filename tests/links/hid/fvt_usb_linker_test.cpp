/*
 * Google Test cases drive TFVT_USBLinker against HidStub, whose answers, held or failing reads and
 * writes, and open errors each test scripts before calling the linker and then inspects. The
 * fixture registers one linker node, builds the linker with a 100 ms total read timeout and
 * enumerates, so every test starts with one device found and nothing opened. Message boxes land in
 * TScriptedMsgDialogs, where tests compare their texts. Later tests check what a read that
 * outlives the linker's wait does to the next read, to Disconnect and to freeing the controller.
 */
#include "links/hid/hid_stub_test_base.h"

#include "links/hid/fvt_usb_linker.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"
#include "foundation/util/stop_watch.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Registered in every SetUp; FindDevice and DevicePath are compared against it.
const QString LinkerPath = "/dev/hidraw3";

class FVTLinkerTest : public HidStubTest {
  protected:
    // The node must be added before EnumHidDevices runs, or the linker would find no device; the
    // 100 ms timeout is later checked to survive failed connects.
    void SetUp() override {
        HidStubTest::SetUp();
        HidStub::AddLinker(LinkerPath.toStdString());
        Linker = std::make_unique<TFVT_USBLinker>(nullptr);
        Linker->SetReadTotalTimeOut(100);
        Linker->EnumHidDevices();
    }
    // The linker goes first so the calls it makes while closing are counted before Misuses is
    // checked.
    void TearDown() override {
        Linker.reset();
        EXPECT_EQ(HidStub::Misuses(), 0);
        HidStubTest::TearDown();
    }
    // Forgetting the connect command leaves only the test body's own reports in Writes. A failed
    // ASSERT here only leaves this helper, so the calling test keeps running.
    void ConnectQuietly() {
        ASSERT_TRUE(Linker->Connect()) << Linker->LastErrMsg().toStdString();
        HidStub::ForgetWrites();
    }

    TScriptedMsgDialogs Dialogs;
    std::unique_ptr<TFVT_USBLinker> Linker;
};

// Bytes 1 to Count, e.g. Counting(3) gives 01 02 03; distinct values show exactly where Write cuts
// the data.
QByteArray Counting(int Count) {
    QByteArray Bytes;
    for (int Index = 0; Index < Count; ++Index)
        Bytes.append(static_cast<char>(Index + 1));
    return Bytes;
}

// Report ID 0x02, one length byte, then the payload: DataReport("ab") is 02 02 'a' 'b'. The length
// is a single byte, and the tests never pass more than 58 bytes.
QByteArray DataReport(const QByteArray& Payload) {
    return QByteArray(1, '\x02') + QByteArray(1, static_cast<char>(Payload.size())) + Payload;
}

// A good connect writes exactly one command report, logs the connection ID and device path, shows
// no dialog and leaves input report ID 1.
TEST_F(FVTLinkerTest, ConnectSendsTheCommandAndAcceptsTheAnswer) {
    EXPECT_EQ(Linker->DeviceCount(), 1);
    EXPECT_EQ(Linker->FindDevice(), LinkerPath);
    LogClear();
    LogSwitchOn();
    ASSERT_TRUE(Linker->Connect());
    LogSwitchOff();
    EXPECT_TRUE(Linker->Connected());
    EXPECT_EQ(Linker->DevicePath(), LinkerPath);
    EXPECT_EQ(Linker->ReadTotalTimeOut(), 100);
    EXPECT_EQ(Linker->InputReportID(), 1);
    ASSERT_EQ(HidStub::Writes().size(), 1u);
    EXPECT_EQ(FromStub(HidStub::Writes()[0]), QByteArray("\xFD"
                                                         "CONN"));
    const QString Log = LogTreeText(LogItems());
    EXPECT_TRUE(Log.startsWith("FVT_USBLinker :navy+Connect:green+OK:green{")) << Log.toStdString();
    EXPECT_TRUE(
        Log.contains("ConID: FVT USB Linker V1.02_230115:blue,HidDevice: /dev/hidraw3:blue"))
        << Log.toStdString();
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
    LogClear();

    // Already open: nothing more goes out.
    EXPECT_TRUE(Linker->Connect());
    EXPECT_EQ(HidStub::Writes().size(), 1u);
}

// One scripted connect answer and the error text it must produce.
struct TAnswerCase {
    const char* Name;
    HidStub::TBytes Answer;
    QString Error;
};

TEST_F(FVTLinkerTest, ConnectRefusesWrongAnswers) {
    // Each answer starts with report ID 1 and a length byte. Eight bytes after the length are
    // accepted, seven or nine fail the read, a different first byte fails the ID check, and a
    // length of nine over only eight bytes is refused like no answer at all.
    const std::vector<TAnswerCase> Cases = {
        {"seven bytes", {1, 7, 0xD7, 1, 0, 2, 0, 23, 1}, "Connect read operation failed"},
        {"nine bytes", {1, 9, 0xD7, 1, 0, 2, 0, 23, 1, 15, 0}, "Connect read operation failed"},
        {"wrong id", {1, 8, 0xD6, 1, 0, 2, 0, 23, 1, 15}, "Connect answer ID wrong"},
        {"length beyond the report", {1, 9, 0xD7, 1, 0, 2, 0, 23, 1, 15}, "GetInputReport Error"},
        {"no answer", {}, "GetInputReport Error"},
    };
    for (const TAnswerCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        HidStub::SetConnectAnswer(Case.Answer);
        // Cleared per case so each case sees only its own failure dialog.
        Dialogs.Boxes.clear();
        EXPECT_FALSE(Linker->Connect());
        EXPECT_EQ(Linker->LastErrMsg(), Case.Error);
        EXPECT_EQ(Dialogs.Texts(), QStringList({"Connection to FVT-Linker failed!\n\nError: \"" +
                                                Case.Error + "\""}));
        EXPECT_EQ(Linker->ReadTotalTimeOut(), 100);
        EXPECT_FALSE(Linker->Connected());
        EXPECT_TRUE(Linker->DevicePath().isEmpty());
        // A refused answer must also close the handle that Connect opened.
        EXPECT_EQ(HidStub::OpenHandles(), 0);
    }
}

TEST_F(FVTLinkerTest, FailedCommandWriteIsReported) {
    // The number picks which write fails: with 2, the later write test records one report before
    // failing.
    HidStub::FailWrite(1);
    EXPECT_FALSE(Linker->Connect());
    EXPECT_EQ(Linker->LastErrMsg(), "stub: write failed");
}

struct TOpenCase {
    const char* Name;
    QString Path;
    int Errno;
    bool Hint;
};

// A hint appears only for EACCES or EPERM on a path that is /dev/hidraw followed by digits, so
// another device node or a trailing letter gets none.
TEST_F(FVTLinkerTest, AccessHintOnlyForAHidrawNodeWithoutRights) {
    const std::vector<TOpenCase> Cases = {
        {"no rights on hidraw", "/dev/hidraw12", EACCES, true},
        {"not permitted on hidraw", "/dev/hidraw0", EPERM, true},
        {"hidraw gone", "/dev/hidraw12", ENOENT, false},
        {"no rights elsewhere", "/dev/usb/hiddev0", EACCES, false},
        {"hidraw look-alike", "/dev/hidraw1x", EACCES, false},
    };
    // Seeded so cases without a hint prove nothing was copied; it is reseeded after each case.
    QGuiApplication::clipboard()->setText("untouched");
    for (const TOpenCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Each case gets a fresh stub and a new enumeration so the linker sees only that case's
        // path.
        HidStub::Reset();
        HidStub::AddLinker(Case.Path.toStdString());
        HidStub::FailOpen(Case.Errno);
        Linker->EnumHidDevices();
        Dialogs.Boxes.clear();
        EXPECT_FALSE(Linker->Connect());
        const QString Error = "EFHidError: Can't open HID device (\"" + Case.Path + "\")";
        EXPECT_EQ(Linker->LastErrMsg(), Error);
        QStringList Expected;
        // When given, the hint box comes before the general failure box.
        if (Case.Hint)
            Expected << Error +
                            "\n\nYou might need to add read/write access rights to your HID "
                            "device\nTry open a terminal and enter \"sudo chmod a+rw " +
                            Case.Path + "\"\n(Command is copied to clipboard for convenience)";
        Expected << "Connection to FVT-Linker failed!\n\nError: \"" + Error + "\"";
        EXPECT_EQ(Dialogs.Texts(), Expected);
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  Case.Hint ? "sudo chmod a+rw " + Case.Path : QString("untouched"));
        QGuiApplication::clipboard()->setText("untouched");
    }
}

TEST_F(FVTLinkerTest, NoLinkerFound) {
    HidStub::Reset();
    Linker->EnumHidDevices();
    EXPECT_EQ(Linker->DeviceCount(), 0);
    EXPECT_FALSE(Linker->Connect());
    EXPECT_EQ(Dialogs.Texts(),
              QStringList({"Connection to FVT-Linker failed!\n\nError: \"Device not found\""}));
}

// A report carries at most 58 payload bytes: 57 and 58 fit in one, 59 becomes 58 + 1, and 130
// becomes 58 + 58 + 14. Zero still sends one empty report.
TEST_F(FVTLinkerTest, WriteSplitsIntoDataReports) {
    ConnectQuietly();
    const QByteArray Data = Counting(130);
    struct TWriteCase {
        int Length;
        int Result;
        std::vector<QByteArray> Reports;
    };
    const std::vector<TWriteCase> Cases = {
        {0, 0, {DataReport("")}},
        {57, 57, {DataReport(Data.left(57))}},
        {58, 58, {DataReport(Data.left(58))}},
        {59, 59, {DataReport(Data.left(58)), DataReport(Data.mid(58, 1))}},
        {130,
         130,
         {DataReport(Data.left(58)), DataReport(Data.mid(58, 58)), DataReport(Data.mid(116, 14))}},
    };
    for (const TWriteCase& Case : Cases) {
        SCOPED_TRACE(Case.Length);
        HidStub::ForgetWrites();
        EXPECT_EQ(Linker->Write(Data, Case.Length, true), Case.Result);
        std::vector<QByteArray> Written;
        for (const HidStub::TBytes& Report : HidStub::Writes())
            Written.push_back(FromStub(Report));
        EXPECT_EQ(Written, Case.Reports);
    }
}

// The second of three reports fails, so Write returns 0 instead of the 58 bytes already sent and
// never tries the third.
TEST_F(FVTLinkerTest, WriteStopsAtTheFirstFailedReport) {
    ConnectQuietly();
    HidStub::FailWrite(2);
    EXPECT_EQ(Linker->Write(Counting(130), 130, false), 0);
    EXPECT_EQ(HidStub::Writes().size(), 1u);
    EXPECT_EQ(Linker->LastErrMsg(), "stub: write failed");
}

// Read keeps collecting reports until at least the requested count has arrived: asking for 10
// yields 4 + 8 = 12 bytes, none cut off. The input report ID follows the reports read, here 7.
TEST_F(FVTLinkerTest, ReadCollectsPayloadsUntilEnoughArrived) {
    ConnectQuietly();
    QByteArray Buffer;
    HidStub::QueueInput({7, 4, 'a', 'b', 'c', 'd'});
    HidStub::QueueInput({7, 8, '1', '2', '3', '4', '5', '6', '7', '8'}, 30);
    EXPECT_EQ(Linker->Read(Buffer, 10, true), 12);
    EXPECT_EQ(Buffer, "abcd12345678");
    EXPECT_EQ(Linker->InputReportID(), 7);

    // Refused reports count as empty: too short, or a length beyond the bytes read.
    for (const HidStub::TBytes& Bad : {HidStub::TBytes{7, 0}, HidStub::TBytes{7, 3, 'x', 'y'}}) {
        HidStub::QueueInput(Bad);
        EXPECT_EQ(Linker->Read(Buffer, 2, true), 0);
        EXPECT_TRUE(Buffer.isEmpty());
        EXPECT_EQ(Linker->LastErrMsg(), "GetInputReport Error");
    }

    // A failing read returns 0 and passes on the stub's own message.
    HidStub::FailReads(1);
    EXPECT_EQ(Linker->Read(Buffer, 2, true), 0);
    EXPECT_EQ(Linker->LastErrMsg(), "stub: read failed");
}

// Without a connection Read clears the buffer and returns within 50 ms instead of waiting out the
// 100 ms timeout, logging a timeout.
TEST_F(FVTLinkerTest, ReadWhenNotConnectedReturnsAtOnce) {
    LogClear();
    LogSwitchOn();
    QByteArray Buffer("old");
    const int64_t Start = GetTickCount();
    EXPECT_EQ(Linker->Read(Buffer, 4, true), 0);
    EXPECT_LT(GetTickCount() - Start, 50);
    EXPECT_TRUE(Buffer.isEmpty());
    EXPECT_TRUE(LogTreeText(LogItems()).startsWith("FVT_USBLinker ReadStr::blue+TIMEOUT:red{"));
    LogSwitchOff();
    LogClear();
}

TEST_F(FVTLinkerTest, LateReadDoesNotDisturbTheNextOne) {
    ConnectQuietly();
    Linker->SetReadTotalTimeOut(20);
    // The library holds this read longer than the linker waits for it (20 + 100 ms).
    HidStub::HoldReads(250);
    QByteArray Buffer;
    // The held read outlasts the wait, so Read gives up with 0 bytes.
    EXPECT_EQ(Linker->Read(Buffer, 3, false), 0);
    HidStub::HoldReads(0);
    // The late read takes this report; it must reach the next read, in order.
    HidStub::QueueInput({1, 3, 'a', 'b', 'c'});
    HidStub::QueueInput({1, 2, 'd', 'e'});
    // A longer wait lets the next read take over the late read's report first, then the queued
    // one.
    Linker->SetReadTotalTimeOut(300);
    EXPECT_EQ(Linker->Read(Buffer, 3, false), 3);
    EXPECT_EQ(Buffer, "abc");
    EXPECT_EQ(Linker->Read(Buffer, 2, false), 2);
    EXPECT_EQ(Buffer, "de");
}

// Disconnect must wait for the held read, which outlasts the 10 ms read wait, before closing the
// handle.
TEST_F(FVTLinkerTest, DisconnectWaitsForALateRead) {
    ConnectQuietly();
    Linker->SetReadTotalTimeOut(10);
    HidStub::HoldReads(200);
    QByteArray Buffer;
    EXPECT_EQ(Linker->Read(Buffer, 3, false), 0);
    EXPECT_TRUE(Linker->Disconnect());
    EXPECT_FALSE(Linker->Connected());
    EXPECT_EQ(HidStub::OpenHandles(), 0);
    EXPECT_EQ(HidStub::Misuses(), 0);  // the held read ended before the handle closed
}

// The controller may be freed (at program end, by the interface manager) while a read that the
// linker gave up waiting for still runs: that read keeps its device, and the device closes and
// the library shuts down when the read is over.
TEST_F(FVTLinkerTest, FreedControllerLeavesALateReadItsDevice) {
    // The 300 ms hold outlives both the 10 ms wait and FreeHidMain, so the handle stays open and
    // the library is not yet shut down right after freeing.
    ConnectQuietly();
    Linker->SetReadTotalTimeOut(10);
    HidStub::HoldReads(300);
    QByteArray Buffer;
    EXPECT_EQ(Linker->Read(Buffer, 3, false), 0);
    FreeHidMain();
    EXPECT_FALSE(Linker->Connected());
    EXPECT_EQ(HidStub::OpenHandles(), 1);
    EXPECT_EQ(HidStub::ExitCalls(), 0);
    // Polls in 10 ms steps for up to 2 s until the held read ends and the library exit follows.
    const int64_t Until = GetTickCount() + 2000;
    while (HidStub::ExitCalls() == 0 && GetTickCount() < Until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(HidStub::OpenHandles(), 0);
    EXPECT_EQ(HidStub::ExitCalls(), 1);
    EXPECT_EQ(HidStub::Misuses(), 0);
}

// The lost event fires once per real close, with the linker as sender.
TEST_F(FVTLinkerTest, ConnectionLostEventAndFreedController) {
    ConnectQuietly();
    int Lost = 0;
    Linker->FOnConnectionLost = [&](QObject* Sender) {
        EXPECT_EQ(Sender, Linker.get());
        ++Lost;
    };
    EXPECT_TRUE(Linker->Disconnect());
    EXPECT_EQ(Lost, 1);
    EXPECT_TRUE(Linker->Disconnect());  // closed already: no second event
    EXPECT_EQ(Lost, 1);
    Linker->FOnConnectionLost = nullptr;

    ConnectQuietly();
    FreeHidMain();
    EXPECT_FALSE(Linker->Connected());
    // Freeing the controller also drops the enumerated devices.
    EXPECT_EQ(Linker->DeviceCount(), 0);
    // The handle went with the controller: the linker counts as closed, so a new connect
    // really opens the linker again.
    EXPECT_TRUE(Linker->Disconnect());
    EXPECT_FALSE(Linker->IsDeviceOpen());
}

// Called without Connect, Reset writes only its own command report and no connect command.
TEST_F(FVTLinkerTest, ResetSendsItsCommand) {
    EXPECT_TRUE(Linker->Reset());
    ASSERT_EQ(HidStub::Writes().size(), 1u);
    EXPECT_EQ(FromStub(HidStub::Writes()[0]), QByteArray("\xFD"
                                                         "RESET"));
}

}  // namespace
