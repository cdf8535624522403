/*
 * Carries bytes to and from an FVT USB linker as HID reports. Write splits data into data reports,
 * Read gathers input reports until enough bytes arrive, and Connect opens the first listed linker
 * and checks its answer to a connect command. Every device read or write is queued as a shared
 * task for one worker thread, and the caller waits for it with a time-out under FLock and
 * FChanged. A read that finishes after its caller gave up leaves its report in FLateReports for
 * the next read. Disconnect drops queued tasks and waits for the worker to go idle before closing
 * the controller.
 */
#include "links/hid/fvt_usb_linker.h"

#include "links/hid/hid_main.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// Longest hex dump of report data, in bytes.
constexpr int DumpMaxCount = 2048;
const QString LinkerName = QStringLiteral("FVT-Linker");
const QString LogPrefix = QStringLiteral("FVT_USBLinker ");
const QString ConnectCommand = QStringLiteral("CONN");
const QString ResetCommand = QStringLiteral("RESET");
const QString AccessCommand = QStringLiteral("sudo chmod a+rw ");

void LogOperation(const QString& Name, TLogColor NameColor) {
    LogAddNavy(LogPrefix);
    // Green selects the green name; any other colour, including Blue, prints it blue.
    if (NameColor == LogColor::Green)
        LogAddLnGreen(Name);
    else
        LogAddLnBlue(Name);
}

// Only a hidraw node that the user may not open gets the hint to open it up.
bool NeedsAccessHint(const EFHidError& Error, const QString& Path) {
    // Only a whole node name matches: "/dev/hidraw0" gets the hint, while "/dev/hidraw" or
    // "/dev/hidraw0x" does not.
    static const QRegularExpression HidrawNode(QStringLiteral("^/dev/hidraw[0-9]+$"));
    const bool NoAccess = Error.SystemErrorCode == EACCES || Error.SystemErrorCode == EPERM;
    return NoAccess && HidrawNode.match(Path).hasMatch();
}

}  // namespace

// One report transfer, shared by the waiting caller and the worker: whichever lets go last
// frees it.
struct TFVT_USBLinker::TReportTask {
    std::shared_ptr<TFHid> Device;
    bool IsRead = false;
    QByteArray Bytes;  // the report to write, or the report read
    int TimeoutMs = 0;
    // Bytes moved by the device call, or -1 when it threw or was never run.
    int Result = -1;
    QString ErrorText;
    bool Done = false;
    // Set under FLock by a caller whose wait timed out, so the worker skips the task or keeps its
    // report.
    bool Abandoned = false;
};

TFVT_USBLinker::TFVT_USBLinker(QObject* AOwner) : QObject(AOwner) {
    // The worker starts at once and idles on FChanged until a task is queued or FStop is set.
    FWorker = std::thread(&TFVT_USBLinker::Work, this);
}

TFVT_USBLinker::~TFVT_USBLinker() {
    // The open device is closed while the worker is still running, so any transfer in progress
    // finishes first.
    Disconnect();
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    // Work returns only once FTasks is empty, so tasks queued before the stop are still run before
    // the join.
    FWorker.join();
}

bool TFVT_USBLinker::EnumHidDevices() {
    try {
        HidMain()->EnumHidDevices(FVTLinkVendorId, FVTLinkProductId);
        return true;
    } catch (const EFHidError& Error) {
        // Port scans repeat this every few seconds: the log gets a changed text only.
        if (Error.Message != FLastErrMsg) {
            LogOperation(QStringLiteral("EnumHidDevices"), LogColor::Green);
            LogAddLnRed(Error.Message);
        }
        FLastErrMsg = Error.Message;
        return false;
    }
}

int TFVT_USBLinker::DeviceCount() const {
    const THidMain* Main = HidMainIfExists();
    return Main ? static_cast<int>(Main->FVTLinkPathList().size()) : 0;
}

QString TFVT_USBLinker::FindDevice() const {
    const THidMain* Main = HidMainIfExists();
    if (!Main || Main->FVTLinkPathList().isEmpty())
        return QString();
    // Only the first listed linker is used when several are attached.
    return Main->FVTLinkPathList().first();
}

bool TFVT_USBLinker::Connected() const {
    const THidMain* Main = HidMainIfExists();
    // Both the controller's own state and a recorded path are needed; an active controller that
    // this linker never opened does not count.
    return Main && Main->Controller() && Main->Controller()->Active() && !FHidDevPath.isEmpty();
}

void TFVT_USBLinker::SetConnected(bool Value) {
    if (Value)
        Connect();
    else
        Disconnect();
}

bool TFVT_USBLinker::OpenDevice() {
    const QString Path = FindDevice();
    if (Path.isEmpty()) {
        FLastErrMsg = QStringLiteral("Device not found");
        return false;
    }
    try {
        HidMain()->Controller()->Open(Path);
        // The path is stored only after Open succeeds, so IsDeviceOpen stays false after any
        // failure.
        FHidDevPath = Path;
        return true;
    } catch (const EFHidError& Error) {
        FLastErrMsg = FormatStr(QStringLiteral("%s: %s (\"%s\")"),
                                {QStringLiteral("EFHidError"), Error.Message, Path});
        if (NeedsAccessHint(Error, Path))
            ShowAccessHint(Path);
    } catch (const std::exception& Error) {
        FLastErrMsg = FormatStr(QStringLiteral("Failed to open: \"%s\" (%s:%s)"),
                                {Path, QStringLiteral("Exception"), Error.what()});
    }
    return false;
}

void TFVT_USBLinker::ShowAccessHint(const QString& Path) {
    const QString Command = AccessCommand + Path;
    ShowErrorMsg(FormatStr(
        QStringLiteral("%s\\n\\nYou might need to add read/write access rights to your HID "
                       "device\\nTry open a terminal and enter \"%s\"\\n(Command is copied to "
                       "clipboard for convenience)"),
        {FLastErrMsg, Command}));
    // The clipboard exists only in a GUI application, so a console build shows the message without
    // copying.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(Command);
}

bool TFVT_USBLinker::Connect() {
    FLastErrMsg.clear();
    // An already open device counts as connected without a new handshake or any log entry.
    if (IsDeviceOpen())
        return true;
    LogOperation(QStringLiteral("Connect"), LogColor::Green);
    LogBeginGroup();
    bool Result = false;
    QString ConnectionId;
    if (OpenDevice()) {
        // A command report carries the text right after its ID; with AllowLog true the bytes are
        // dumped to the log.
        if (!SetOutputReport(FVTCommandReportId, ConnectCommand.toLatin1(), true)) {
            if (FLastErrMsg.isEmpty())
                FLastErrMsg = QStringLiteral("Connect write operation failed");
        } else {
            // The connect answer gets its own read time-out; the caller's value is restored before
            // the answer is checked.
            const int32_t SavedTimeOut = FReadTotalTimeOut;
            FReadTotalTimeOut = FVTConnectReadTimeout;
            QByteArray Answer;
            GetInputReport(Answer);
            FReadTotalTimeOut = SavedTimeOut;
            // The error texts below are set only when the transfer left none, so a more specific
            // device error is kept.
            if (Answer.size() != FVTConnectAnswerSize) {
                if (FLastErrMsg.isEmpty())
                    FLastErrMsg = QStringLiteral("Connect read operation failed");
            } else if (static_cast<uint8_t>(Answer[0]) != FVTConnectAnswerId) {
                if (FLastErrMsg.isEmpty())
                    FLastErrMsg = QStringLiteral("Connect answer ID wrong");
            } else {
                ConnectionId = ConnectionIdText(Answer);
                Result = true;
            }
        }
    }
    if (!Result) {
        // Closing here undoes the OpenDevice above, so a failed handshake does not leave the
        // device open.
        if (HidMainExists())
            Disconnect();
        ShowErrorMsg(FormatStr(QStringLiteral("Connection to %s failed!\\n\\nError: \"%s\""),
                               {LinkerName, FLastErrMsg}));
    }
    if (Result) {
        LogAddLnBlue(QStringLiteral("ConID: ") + ConnectionId);
        LogAddLnBlue(FormatStr(QStringLiteral("HidDevice: %s"), {FHidDevPath}));
        LogEndGroup();
        LogResult(true);
    } else {
        LogEndGroup();
        LogAppendToLast(FLastErrMsg + QStringLiteral(" FAILED"), LogColor::Red, -1);
    }
    return Result;
}

QString TFVT_USBLinker::ConnectionIdText(const QByteArray& Answer) {
    QString Product;
    try {
        Product = HidMain()->Controller()->ProductName();
    } catch (const EFHidError&) {
        // A linker without a product string still names its version.
    }
    // Example: answer bytes 1, 3, 5, 6, 7 of 2, 7, 1, 2, 3 give "V2.07_010203", after the product
    // name and a space. Bytes 2 and 4 are not used, and the size check in Connect keeps indices up
    // to 7 in range.
    const auto Byte = [&](int Index) { return static_cast<uint8_t>(Answer[Index]); };
    return Product + QLatin1Char(' ') +
           FormatStr(QStringLiteral("V%d.%.2d_%.2d%.2d%.2d"),
                     {Byte(1), Byte(3), Byte(5), Byte(6), Byte(7)});
}

bool TFVT_USBLinker::Reset() {
    FLastErrMsg.clear();
    // Reset opens the device when needed but sends no connect command first.
    if (!IsDeviceOpen() && !OpenDevice())
        return false;
    LogOperation(QStringLiteral("Reset"), LogColor::Green);
    LogBeginGroup();
    const bool Result = SetOutputReport(FVTCommandReportId, ResetCommand.toLatin1(), false);
    LogEndGroup();
    LogResult(Result);
    return Result;
}

bool TFVT_USBLinker::Disconnect() {
    if (FHidDevPath.isEmpty())
        return true;
    LogOperation(QStringLiteral("DisConnect"), LogColor::Green);
    // No transfer may touch the handle once it is closed.
    WaitForWorker();
    if (THidMain* Main = HidMainIfExists())
        if (Main->Controller())
            Main->Controller()->Close();
    // Without a controller the handle has gone with it; the linker is closed either way.
    FHidDevPath.clear();
    // The handler runs on every close of an open device, including one the user asked for.
    if (FOnConnectionLost) {
        LogOperation(QStringLiteral("OnConnectionLost"), LogColor::Green);
        FOnConnectionLost(this);
    }
    return true;
}

int TFVT_USBLinker::Write(const QByteArray& Buffer, int len, bool AllowLog) {
    LogOperation(QStringLiteral("Write"), LogColor::Blue);
    LogBeginGroup();
    int Offset = 0;
    // Example: len 130 with a 58-byte payload limit sends 58, 58 and 14 bytes and returns 130. A
    // len of 0 still sends one data report with a length byte of 0.
    int Remaining = std::clamp(len, 0, static_cast<int>(Buffer.size()));
    bool Sent = true;
    do {
        const int Chunk = std::min(Remaining, FVTMaxPayload);
        if (!SetOutputReport(FVTDataReportId, Buffer.mid(Offset, Chunk), AllowLog)) {
            Sent = false;
            break;
        }
        Remaining -= Chunk;
        Offset += Chunk;
    } while (Remaining > 0);
    LogEndGroup();
    // A failure in any chunk returns 0, even when earlier chunks were already sent.
    return Sent ? Offset : 0;
}

int TFVT_USBLinker::Read(QByteArray& Buffer, int len, bool AllowLog) {
    Buffer.clear();
    LogAddLnBlue(QStringLiteral("FVT_USBLinker ReadStr:"));
    LogBeginGroup();
    LogAddLnBlue(QStringLiteral("TimeOut: ") + QString::number(FReadTotalTimeOut) +
                 QStringLiteral(" ms"));
    LogAddLnBlue(QStringLiteral("BytesToWait: ") + QString::number(len));
    const int64_t Start = GetTickCount();
    int Total = 0;
    for (;;) {
        QByteArray Payload;
        const int Length = GetInputReport(Payload);
        Buffer.append(Payload);
        Total += Length;
        // A report of no data, which is what a timed-out or failed read yields, ends the loop.
        // Example: len 100 met by reports of 58 and 42 stops at Total 100; Buffer can grow past
        // len when the last report is longer than needed.
        if (Length == 0 || Total >= len)
            break;
    }
    if (Total >= len) {
        LogAddNavy(QStringLiteral("Duration ms: "));
        LogAddLnGreen(QString::number(GetTickCount() - Start));
        LogHexDump(Buffer, AllowLog, DumpMaxCount);
        LogEndGroup();
        LogResult(true);
    } else {
        LogHexDump(Buffer, AllowLog, DumpMaxCount);
        LogEndGroup();
        LogAppendToLast(QStringLiteral("TIMEOUT"), LogColor::Red, -1);
    }
    return Total;
}

bool TFVT_USBLinker::SetOutputReport(uint8_t ReportId, const QByteArray& Data, bool AllowLog) {
    LogOperation(QStringLiteral("SetOutputReport"), LogColor::Blue);
    LogBeginGroup();
    LogAddLnBlue(QStringLiteral("Report ID: $") +
                 QString::number(ReportId, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    LogHexDump(Data, AllowLog, DumpMaxCount);
    LogEndGroup();
    // The request is logged even when nothing can be sent.
    if (!Connected())
        return false;
    QByteArray Report(FVTReportSize, '\0');
    Report[0] = static_cast<char>(ReportId);
    int DataOffset = 1;
    // Only a data report has a length byte: ID, length, then payload. Example: 58 payload bytes
    // fill bytes 2 to 59 of the 61-byte buffer.
    if (ReportId == FVTDataReportId) {
        Report[1] = static_cast<char>(Data.size());
        DataOffset = 2;
    }
    // Every caller stays within one report; a longer text would be cut, so it is refused.
    if (DataOffset + Data.size() > FVTReportSize) {
        FLastErrMsg = QStringLiteral("Report data too long");
        return false;
    }
    Report.replace(DataOffset, Data.size(), Data);
    auto Task = std::make_shared<TReportTask>();
    Task->Device = HidMain()->SharedController();
    // Only the filled part is sent, e.g. 6 bytes for the reset command (ID plus "RESET").
    Task->Bytes = Report.left(DataOffset + static_cast<int>(Data.size()));
    const bool Done = RunTask(Task, FVTWriteWaitMs);
    if (Done && Task->Result >= Task->Bytes.size())
        return true;
    // A write still running has no error text yet.
    FLastErrMsg = Done ? Task->ErrorText : QString();
    return false;
}

int TFVT_USBLinker::GetInputReport(QByteArray& Data) {
    FInputReportID = 0;
    Data.clear();
    if (!Connected())
        return 0;
    auto Task = std::make_shared<TReportTask>();
    Task->Device = HidMain()->SharedController();
    Task->IsRead = true;
    Task->TimeoutMs = FReadTotalTimeOut;
    const bool Done = RunTask(Task, FReadTotalTimeOut + FVTReadWaitExtraMs);
    const int Count = Done ? Task->Result : -1;
    // Byte 0 is the report ID and byte 1 the payload length. Example: a 61-byte report with byte 1
    // equal to 10 returns bytes 2 to 11. A length byte larger than the bytes received counts as an
    // error.
    const int Length = Count >= 3 ? static_cast<uint8_t>(Task->Bytes[1]) : -1;
    if (Count >= 3 && Length <= Count - 2) {
        FInputReportID = static_cast<uint8_t>(Task->Bytes[0]);
        Data = Task->Bytes.mid(2, Length);
        return Length;
    }
    const QString ErrorText = Done ? Task->ErrorText : QString();
    FLastErrMsg = ErrorText.isEmpty() ? QStringLiteral("GetInputReport Error") : ErrorText;
    return 0;
}

bool TFVT_USBLinker::RunTask(const std::shared_ptr<TReportTask>& Task, int WaitMs) {
    std::unique_lock<std::mutex> Guard(FLock);
    FTasks.push_back(Task);
    FChanged.notify_all();
    // A negative wait is treated as zero, so the caller only checks once whether the task is
    // already done.
    const bool Done = FChanged.wait_for(Guard, std::chrono::milliseconds(std::max(WaitMs, 0)),
                                        [&] { return Task->Done; });
    // Marked while FLock is still held, so the worker sees the flag either before it starts the
    // task or when it finishes it.
    if (!Done)
        Task->Abandoned = true;
    return Done;
}

void TFVT_USBLinker::Work() {
    for (;;) {
        std::shared_ptr<TReportTask> Task;
        {
            std::unique_lock<std::mutex> Guard(FLock);
            FChanged.wait(Guard, [&] { return FStop || !FTasks.empty(); });
            // Reached only with FStop set and no work left, so queued tasks drain before the
            // worker ends.
            if (FTasks.empty())
                return;
            Task = FTasks.front();
            FTasks.pop_front();
            // A caller that stopped waiting before its turn came gets nothing sent or taken.
            if (Task->Abandoned)
                continue;
            // A kept late report answers the next read without touching the device; it is stored
            // whole, ID and length byte included, so GetInputReport parses it like a fresh one.
            if (Task->IsRead && !FLateReports.empty()) {
                Task->Bytes = FLateReports.front();
                Task->Result = static_cast<int>(Task->Bytes.size());
                FLateReports.pop_front();
                Task->Done = true;
                FChanged.notify_all();
                continue;
            }
            // FBusy marks a device call in progress, which WaitForWorker waits out before the
            // handle is closed.
            FBusy = true;
        }
        // The device call runs without FLock, so a waiting caller can time out and mark the task
        // abandoned meanwhile.
        RunOnWorker(*Task);
        std::lock_guard<std::mutex> Guard(FLock);
        FBusy = false;
        Task->Done = true;
        // The report of a read nobody waits for any more belongs to the next read.
        if (Task->Abandoned && Task->IsRead && Task->Result > 0)
            FLateReports.push_back(Task->Bytes.left(Task->Result));
        FChanged.notify_all();
    }
}

void TFVT_USBLinker::RunOnWorker(TReportTask& Task) {
    try {
        if (Task.IsRead) {
            Task.Bytes = QByteArray(FVTReportSize, '\0');
            Task.Result = Task.Device->Read(reinterpret_cast<uint8_t*>(Task.Bytes.data()),
                                            FVTReportSize, Task.TimeoutMs);
            if (Task.Result <= 0)
                Task.ErrorText = Task.Device->LastError();
        } else {
            const int Size = static_cast<int>(Task.Bytes.size());
            Task.Result =
                Task.Device->Write(reinterpret_cast<const uint8_t*>(Task.Bytes.constData()), Size);
            // A short write counts as failed and takes the device's last error text.
            if (Task.Result < Size)
                Task.ErrorText = Task.Device->LastError();
        }
    } catch (const EFHidError& Error) {
        Task.Result = -1;
        Task.ErrorText = Error.Message;
    }
}

void TFVT_USBLinker::WaitForWorker() {
    std::unique_lock<std::mutex> Guard(FLock);
    for (const std::shared_ptr<TReportTask>& Task : FTasks)
        Task->Abandoned = true;
    FTasks.clear();
    FChanged.wait(Guard, [&] { return !FBusy; });
    // Late reports from the closing connection are dropped so that the next connection does not
    // read them.
    FLateReports.clear();
}
