/*
 * Shared helpers for the STK500 clients: byte lists turned into commands, a board reset pulsed on
 * RTS and DTR, and port name and rate changes that close an open port. The client's port accessors
 * answer with an empty name, zero rate or false when no port was lent.
 */
#include "interfacemaker/stk500/stk500_client.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/stop_watch.h"
#include "links/serial/serial_port.h"

namespace {

// How long the reset line stays low, and how long the bootloader needs to start after it.
constexpr int ResetPulseMs = 50;
constexpr int BootloaderStartMs = 250;

}  // namespace

QByteArray BytesOf(std::initializer_list<uint8_t> Values) {
    QByteArray Result;
    for (const uint8_t Value : Values)
        Result.append(static_cast<char>(Value));
    return Result;
}

void RequireComPort(const TSerialPort* ComPort) {
    if (!ComPort)
        ShowErrorAndAbort(QStringLiteral("Comport not assigned"));
}

// Both lines go low for 50 ms and then high again, followed by 250 ms of waiting, so the first
// command after the reset reaches a bootloader that is already listening.
void ResetArduinoBoard(TSerialPort& ComPort) {
    ComPort.ClearRTS();
    ComPort.ClearDTR();
    SleepMs(ResetPulseMs);
    ComPort.SetRTS();
    ComPort.SetDTR();
    SleepMs(BootloaderStartMs);
}

// An unchanged name leaves an open port open; only a different name closes it before the new name
// is set.
void SelectComPortName(TSerialPort& ComPort, const QString& Value) {
    if (ComPort.Port() == Value)
        return;
    if (ComPort.Connected())
        ComPort.Close();
    ComPort.SetPort(Value);
}

void SelectComPortBaudrate(TSerialPort& ComPort, int32_t Value) {
    if (ComPort.Baudrate() == Value)
        return;
    if (ComPort.Connected())
        ComPort.Close();
    ComPort.SetBaudrate(Value);
}

// A box appears only while boxes are enabled and no TInner scope is alive, so nested failures stay
// silent and the outermost operation reports once.
void TStk500ErrorBoxes::Show(const QString& Text) const {
    if (Enabled && FInnerDepth == 0)
        ShowErrorMsg(Text);
}

bool TStk500Client::PortOpened() const {
    return FComPort && FComPort->Connected();
}

QString TStk500Client::Port() const {
    return FComPort ? FComPort->Port() : QString();
}

void TStk500Client::SetPort(const QString& Value) {
    if (FComPort)
        SelectComPortName(*FComPort, Value);
}

int32_t TStk500Client::Baudrate() const {
    return FComPort ? FComPort->Baudrate() : 0;
}

void TStk500Client::SetBaudrate(int32_t Value) {
    if (FComPort)
        SelectComPortBaudrate(*FComPort, Value);
}

// Polls the progress display's cancel state; a cancel also sets the error text to "Canceled",
// which is what a caller stopping on it then reports.
bool TStk500Client::CancelRequested() {
    FCanceled = InfoRunCancelled();
    if (FCanceled)
        FLastStk500v2Err = QStringLiteral("Canceled");
    return FCanceled;
}
