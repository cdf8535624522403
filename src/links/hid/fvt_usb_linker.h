#pragma once

// TFVT_USBLinker: the ESC bootloader's bytes carried in the HID reports of an FVT USB linker.
// Every report goes through one worker thread of the linker, in order, while the caller waits
// with a time-out; a report that arrives for a read whose caller stopped waiting is kept for
// the next read, and the device is closed only after the worker has finished.

#include "links/common/link_events.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Size of every report buffer.
constexpr int FVTReportSize = 61;
// Payload of one data report.
constexpr int FVTMaxPayload = 58;
constexpr uint8_t FVTDataReportId = 0x02;
constexpr uint8_t FVTCommandReportId = 0xFD;
// First payload byte of the answer to "CONN", and the answer's payload length.
constexpr uint8_t FVTConnectAnswerId = 0xD7;
constexpr int FVTConnectAnswerSize = 8;
// Longest wait for an output report, in ms.
constexpr int FVTWriteWaitMs = 1000;
// Added to the read time-out for the wait of an input report, in ms.
constexpr int FVTReadWaitExtraMs = 100;
// Read time-out of the "CONN" exchange, in ms.
constexpr int FVTConnectReadTimeout = 1000;

class TFVT_USBLinker : public QObject {
    Q_OBJECT

  public:
    // The HID library is not needed before the first enumeration, so that a link that only
    // uses serial ports works without it.
    explicit TFVT_USBLinker(QObject* AOwner);
    ~TFVT_USBLinker() override;

    // Makes sure the HID controller exists and lists the linkers; false, with the library's
    // error in LastErrMsg, when the HID library cannot be used.
    bool EnumHidDevices();
    int DeviceCount() const;
    QString FindDevice() const;
    bool IsDeviceOpen() const { return !FHidDevPath.isEmpty(); }
    bool OpenDevice();
    bool Connect();
    bool Reset();
    bool Disconnect();
    int Write(const QByteArray& Buffer, int len, bool AllowLog);
    int Read(QByteArray& Buffer, int len, bool AllowLog);

    QString DevicePath() const { return FHidDevPath; }
    bool Connected() const;
    void SetConnected(bool Value);
    int32_t ReadTotalTimeOut() const { return FReadTotalTimeOut; }
    void SetReadTotalTimeOut(int32_t Value) { FReadTotalTimeOut = Value; }
    QString LastErrMsg() const { return FLastErrMsg; }
    uint8_t InputReportID() const { return FInputReportID; }

    TInterfaceConnectionLostEvent FOnConnectionLost;

  private:
    struct TReportTask;

    bool SetOutputReport(uint8_t ReportId, const QByteArray& Data, bool AllowLog);
    int GetInputReport(QByteArray& Data);
    void ShowAccessHint(const QString& Path);
    // Product string and version of the linker that gave Answer to "CONN".
    static QString ConnectionIdText(const QByteArray& Answer);
    // Runs Task on the worker; false when it did not finish within WaitMs.
    bool RunTask(const std::shared_ptr<TReportTask>& Task, int WaitMs);
    void Work();
    void RunOnWorker(TReportTask& Task);
    // Drops tasks not yet started and waits until the worker is idle.
    void WaitForWorker();

    QString FHidDevPath;
    QString FLastErrMsg;
    uint8_t FInputReportID = 0;
    int32_t FReadTotalTimeOut = 0;

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::shared_ptr<TReportTask>> FTasks;
    // Reports that reads took in after their callers had stopped waiting, oldest first.
    std::deque<QByteArray> FLateReports;
    bool FBusy = false;
    bool FStop = false;
    std::thread FWorker;
};
