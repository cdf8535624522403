/*
 * Speaks the STK500 version 1 protocol to an Arduino bootloader over the lent serial port. Connect
 * opens the port, resets the board, syncs, reads the software version and then the signature,
 * whose row in the MCU table sizes the flash. Every command goes out through SendCmdParam as
 * command byte, parameters and end byte, and one of the ACK checks reads the answer, logs it and
 * sets the error text. ReadFlash and WriteFlash move the flash in pages of up to 128 bytes, each
 * preceded by a word address; WriteFlash can verify by reading back. Only the outermost operation
 * shows an error box.
 */
#include "interfacemaker/stk500/stk500v1.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/string_format.h"
#include "links/serial/serial_port.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// AVR061 framing and answers.
constexpr uint8_t Sync_CRC_EOP = 0x20;
constexpr uint8_t Resp_STK_INSYNC = 0x14;
constexpr uint8_t Resp_STK_OK = 0x10;

constexpr uint8_t Cmnd_STK_GET_SYNC = 0x30;
constexpr uint8_t Cmnd_STK_GET_SIGN_ON = 0x31;
constexpr uint8_t Cmnd_STK_SET_PARAMETER = 0x40;
constexpr uint8_t Cmnd_STK_GET_PARAMETER = 0x41;
constexpr uint8_t Cmnd_STK_ENTER_PROGMODE = 0x50;
constexpr uint8_t Cmnd_STK_LEAVE_PROGMODE = 0x51;
constexpr uint8_t Cmnd_STK_CHIP_ERASE = 0x52;
constexpr uint8_t Cmnd_STK_LOAD_ADDRESS = 0x55;
constexpr uint8_t Cmnd_STK_PROG_PAGE = 0x64;
constexpr uint8_t Cmnd_STK_READ_PAGE = 0x74;
constexpr uint8_t Cmnd_STK_READ_SIGN = 0x75;
constexpr uint8_t Parm_STK_SW_MAJOR = 0x81;
constexpr uint8_t Parm_STK_SW_MINOR = 0x82;
constexpr uint8_t MemTypeFlash = 'F';

// Flash moves in pages of at most this many bytes.
constexpr int PageSizeMax = 128;
// The load address counts 16-bit words in 16 bits, so it reaches this far into the flash.
constexpr int64_t LoadAddressReach = 0x20000;
constexpr int SignatureLength = 3;

// Both limits are put on the port before every open; the unknown-length read swaps the total limit
// for a short gap and then restores it.
constexpr int ReadTimeoutMs = 500;
constexpr int ReadIntervalTimeout = 200;
// An answer of unknown length ends when no byte comes for this long.
constexpr int UnknownLengthGapMs = 100;
constexpr int LogDumpMax = 2048;
constexpr TLogColor LogPurple = LogColor::Purple;

// Names used only for the log, looked up by command byte; a byte missing from the table logs as
// Unknown.
const std::array<std::pair<uint8_t, const char*>, 33> CommandNames{{
    {0x30, "Cmnd_STK_GET_SYNC"},
    {0x31, "Cmnd_STK_GET_SIGN_ON"},
    {0x32, "Cmnd_STK_RESET"},
    {0x33, "Cmnd_STK_SINGLE_CLOCK"},
    {0x34, "Cmnd_STK_STORE_PARAMETERS"},
    {0x40, "Cmnd_STK_SET_PARAMETER"},
    {0x41, "Cmnd_STK_GET_PARAMETER"},
    {0x42, "Cmnd_STK_SET_DEVICE"},
    {0x43, "Cmnd_STK_GET_DEVICE"},
    {0x44, "Cmnd_STK_GET_STATUS"},
    {0x45, "Cmnd_STK_SET_DEVICE_EXT"},
    {0x50, "Cmnd_STK_ENTER_PROGMODE"},
    {0x51, "Cmnd_STK_LEAVE_PROGMODE"},
    {0x52, "Cmnd_STK_CHIP_ERASE"},
    {0x53, "Cmnd_STK_CHECK_AUTOINC"},
    {0x54, "Cmnd_STK_CHECK_DEVICE"},
    {0x55, "Cmnd_STK_LOAD_ADDRESS"},
    {0x56, "Cmnd_STK_UNIVERSAL"},
    {0x60, "Cmnd_STK_PROG_FLASH"},
    {0x61, "Cmnd_STK_PROG_DATA"},
    {0x62, "Cmnd_STK_PROG_FUSE"},
    {0x63, "Cmnd_STK_PROG_LOCK"},
    {0x64, "Cmnd_STK_PROG_PAGE"},
    {0x65, "Cmnd_STK_PROG_FUSE_EXT"},
    {0x70, "Cmnd_STK_READ_FLASH"},
    {0x71, "Cmnd_STK_READ_DATA"},
    {0x72, "Cmnd_STK_READ_FUSE"},
    {0x73, "Cmnd_STK_READ_LOCK"},
    {0x74, "Cmnd_STK_READ_PAGE"},
    {0x75, "Cmnd_STK_READ_SIGN"},
    {0x76, "Cmnd_STK_READ_OSCCAL"},
    {0x77, "Cmnd_STK_READ_FUSE_EXT"},
    {0x78, "Cmnd_STK_READ_OSCCAL_EXT"},
}};

// Names of the parameter bytes for the log, looked up the same way as the commands.
const std::array<std::pair<uint8_t, const char*>, 17> ParameterNames{{
    {0x80, "Parm_STK_HW_VER"},
    {0x81, "Parm_STK_SW_MAJOR"},
    {0x82, "Parm_STK_SW_MINOR"},
    {0x83, "Parm_STK_LEDS"},
    {0x84, "Parm_STK_VTARGET"},
    {0x85, "Parm_STK_VADJUST"},
    {0x86, "Parm_STK_OSC_PSCALE"},
    {0x87, "Parm_STK_OSC_CMATCH"},
    {0x88, "Parm_STK_RESET_DURATION"},
    {0x89, "Parm_STK_SCK_DURATION"},
    {0x90, "Parm_STK_BUFSIZEL"},
    {0x91, "Parm_STK_BUFSIZEH"},
    {0x92, "Parm_STK_DEVICE"},
    {0x93, "Parm_STK_PROGMODE"},
    {0x94, "Parm_STK_PARAMODE"},
    {0x95, "Parm_STK_POLLING"},
    {0x96, "Parm_STK_SELFTIMED"},
}};

// Linear search through the table; the first entry with a matching code wins.
template <std::size_t N>
QString NameOf(const std::array<std::pair<uint8_t, const char*>, N>& Table, uint8_t Code) {
    for (const auto& [Value, Name] : Table)
        if (Value == Code)
            return QString::fromLatin1(Name);
    return QStringLiteral("Unknown");
}

// Two nested groups, so the heading sits at one level and the hex dump is indented below it.
void LogDumpGroup(const QString& Heading, const QByteArray& Bytes) {
    LogBeginGroup();
    LogAddLnBlue(Heading);
    LogBeginGroup();
    LogHexDump(Bytes, true, LogDumpMax);
    LogEndGroup();
    LogEndGroup();
}

}  // namespace

QString Stk500v1CommandName(uint8_t Code) {
    return NameOf(CommandNames, Code);
}

QString Stk500v1ParameterName(uint8_t Code) {
    return NameOf(ParameterNames, Code);
}

// Builds a client with no port; OpenPort, ReadFlash and WriteFlash then stop at the "Comport not
// assigned" box.
TStk500v1::TStk500v1(QObject* AOwner) : TStk500Client(AOwner, nullptr) {}

TStk500v1::TStk500v1(QObject* AOwner, TSerialPort* ComPort) : TStk500Client(AOwner, ComPort) {
    RequireComPort(ComPort);
}

// Disconnect closes the lent port, so a destroyed client leaves the port closed but does not
// delete it.
TStk500v1::~TStk500v1() {
    Disconnect();
}

// ---- Properties --------------------------------------------------------------------------

int32_t TStk500v1::FlashSize() const {
    // FDeviceID indexes MCUInfos: after a successful Connect it is the row found for the
    // signature, before Connect or after a failed one it is 0.
    return MCUInfos[FDeviceID].Flash;
}

int32_t TStk500v1::FlashPageSize() const {
    return MCUInfos[FDeviceID].Page;
}

// Example: a 32768-byte flash with the default 1024-byte bootloader leaves 31744 bytes for the
// application.
int32_t TStk500v1::FlashSizeForApp() const {
    return FlashSize() - FBootloaderSize;
}

QString TStk500v1::AVRDeviceName() const {
    return QString::fromLatin1(MCUInfos[FDeviceID].DeviceName);
}

// ---- Port --------------------------------------------------------------------------------

void TStk500v1::ResetPortTimeouts() {
    // Set before each open, so a timeout changed by an earlier read never carries over into a new
    // connection.
    FComPort->SetReadTotalTimeoutConstant(ReadTimeoutMs);
    FComPort->SetReadIntervalTimeout(ReadIntervalTimeout);
}

// ShowWarnings is handed to the port's own open and also decides whether the "Open failed" box is
// shown; the port's error text is kept either way.
bool TStk500v1::OpenPort(bool ShowWarnings) {
    RequireComPort(FComPort);
    ResetPortTimeouts();
    const bool Result = FComPort->Open(ShowWarnings);
    if (!Result) {
        FLastStk500v2Err = FComPort->LastErrorMsg();
        if (ShowWarnings)
            FErrorBoxes.Show(QStringLiteral("Open failed"));
        return false;
    }
    // Both lines are raised right after opening, the same level ResetArduinoBoard leaves them at.
    FComPort->SetRTS();
    FComPort->SetDTR();
    return true;
}

void TStk500v1::ClosePort() {
    if (FComPort)
        FComPort->Close();
}

// Returns false without an open port, which stops Connect's chain before any command is sent.
bool TStk500v1::Reset() {
    if (!PortOpened())
        return false;
    ResetArduinoBoard(*FComPort);
    return true;
}

// Each step runs only if the one before it succeeded; any failure closes the port and leaves the
// ID and the signature at zero, so a half-made connection never looks usable.
bool TStk500v1::Connect() {
    FDeviceID = 0;
    FAVRSignature = 0;
    const bool Result = OpenPort(true) && Reset() && SendCmnd_STK_GET_SYNC() && ReadVersion() &&
                        SendCmnd_STK_READ_SIGN();
    if (!Result)
        Disconnect();
    return Result;
}

void TStk500v1::Disconnect() {
    FDeviceID = 0;
    FAVRSignature = 0;
    ClosePort();
}

// ---- Transport ---------------------------------------------------------------------------

bool TStk500v1::WritePort(const QByteArray& Buf) {
    // Every outgoing frame is logged before the write, so the log shows it even when the write
    // fails.
    LogDumpGroup(QStringLiteral(">: "), Buf);
    if (FComPort->WriteBytes(Buf))
        return true;
    FLastStk500v2Err = FormatStr(QStringLiteral("%s write to port failed"), {FLastCMDStr});
    return false;
}

bool TStk500v1::ReadPort(QByteArray& Buf, int Count) {
    // A short read fails just like a failed one: asking for 3 bytes and getting 2 before the
    // timeout returns false.
    if (FComPort->ReadBytes(Buf, Count) && Buf.size() == Count)
        return true;
    FLastStk500v2Err = FormatStr(QStringLiteral("%s read port failed"), {FLastCMDStr});
    return false;
}

bool TStk500v1::SendCmd(uint8_t Cmd) {
    return SendCmdParam(Cmd, QByteArray(), QString());
}

// The error text is cleared first so that SetAnswerError only sees this command's own failures. A
// failed write logs the result here; otherwise the ACK check that follows logs it.
bool TStk500v1::SendCmdParam(uint8_t Cmd, const QByteArray& Params, const QString& LogText) {
    FLastCMDStr = Stk500v1CommandName(Cmd);
    FLastStk500v2Err.clear();
    LogAddBlue(QStringLiteral("stk500: ") + FLastCMDStr);
    LogAddPurple(LogText);
    LogNewLine();
    // Frame layout: the command byte, then Params, then Sync_CRC_EOP.
    if (WritePort(BytesOf({Cmd}) + Params + BytesOf({Sync_CRC_EOP})))
        return true;
    LogResult(false);
    return false;
}

// An empty answer means ReadPort has already set the text, and an existing text is never
// overwritten; otherwise the last byte received is reported against the one expected.
void TStk500v1::SetAnswerError(uint8_t Expected, const QByteArray& Received) {
    if (Received.isEmpty() || !FLastStk500v2Err.isEmpty())
        return;
    FLastStk500v2Err = FormatStr(QStringLiteral("%s expects $%.2x but got $%.2x"),
                                 {FLastCMDStr, Expected, ByteAt(Received, Received.size() - 1)});
}

// The answer must be exactly INSYNC followed by OK. A first byte other than INSYNC ends the check
// without reading a second byte. On failure the command name is shown as a box unless a TInner
// scope is alive.
bool TStk500v1::CheckACKShort() {
    QByteArray Received;
    QByteArray Byte;
    bool Result = ReadPort(Byte, 1);
    Received += Byte;
    if (Result && ByteAt(Byte, 0) == Resp_STK_INSYNC) {
        Result = ReadPort(Byte, 1);
        Received += Byte;
        Result = Result && ByteAt(Byte, 0) == Resp_STK_OK;
        if (!Result)
            SetAnswerError(Resp_STK_OK, Received);
    } else {
        SetAnswerError(Resp_STK_INSYNC, Received);
        Result = false;
    }
    LogDumpGroup(QStringLiteral("<: "), Received);
    LogResult(Result);
    if (!Result)
        FErrorBoxes.Show(FLastCMDStr);
    return Result;
}

// With Size above zero the answer is INSYNC, exactly Size data bytes, then OK. With Size 0 it is
// INSYNC and then everything until the line goes quiet, with the trailing OK chopped off. Data
// holds only the payload, while Received keeps every byte for the dump. No error box is shown
// here.
bool TStk500v1::CheckACKLong(QByteArray& Data, int Size) {
    Data.clear();
    QByteArray Received;
    QByteArray Byte;
    bool Result = ReadPort(Byte, 1);
    Received += Byte;
    if (Result && ByteAt(Byte, 0) != Resp_STK_INSYNC) {
        SetAnswerError(Resp_STK_INSYNC, Received);
        Result = false;
    }
    if (Result && Size > 0) {
        Result = ReadPort(Data, Size);
        Received += Data;
        if (Result) {
            Result = ReadPort(Byte, 1);
            Received += Byte;
            Result = Result && ByteAt(Byte, 0) == Resp_STK_OK;
            if (!Result)
                SetAnswerError(Resp_STK_OK, Received);
        }
    } else if (Result) {
        Result = ReadAnswerOfUnknownLength(Data);
        Received += Data;
        if (Result)
            Data.chop(1);
    }
    LogResult(Result);
    // The dump appears only when payload bytes came; a failure before the payload logs only the
    // result.
    if (!Data.isEmpty()) {
        LogBeginGroup();
        LogAddLnBlue(QStringLiteral("<: \"") + QString::fromLatin1(Data) + QLatin1Char('"'));
        LogBeginGroup();
        LogHexDump(Received, true, LogDumpMax);
        LogEndGroup();
        LogEndGroup();
    }
    return Result;
}

// Bytes until the line stays quiet; the answer must end with OK behind at least one byte.
bool TStk500v1::ReadAnswerOfUnknownLength(QByteArray& Data) {
    // The total timeout drops to 100 ms so the loop ends at the first quiet gap; the old value is
    // restored before the answer is judged.
    const int32_t Timeout = FComPort->ReadTotalTimeoutConstant();
    FComPort->SetReadTotalTimeoutConstant(UnknownLengthGapMs);
    QByteArray Byte;
    while (FComPort->ReadBytes(Byte, 1) && Byte.size() == 1)
        Data += Byte;
    FComPort->SetReadTotalTimeoutConstant(Timeout);
    // Example: a sign-on answer of seven text bytes followed by OK gives 8 bytes ending in OK and
    // is accepted; CheckACKLong then chops it to the 7 text bytes.
    if (Data.size() >= 2 && ByteAt(Data, Data.size() - 1) == Resp_STK_OK)
        return true;
    if (Data.isEmpty())
        FLastStk500v2Err = FormatStr(QStringLiteral("%s read port failed"), {FLastCMDStr});
    else if (Data.size() == 1 && ByteAt(Data, 0) == Resp_STK_OK)
        // The end came where the answer should start (optiboot answers so): the right byte, too
        // early.
        FLastStk500v2Err = FormatStr(QStringLiteral("%s: short reply, only $%.2x $%.2x came"),
                                     {FLastCMDStr, Resp_STK_INSYNC, Resp_STK_OK});
    else
        SetAnswerError(Resp_STK_OK, Data);
    return false;
}

// ---- Commands ----------------------------------------------------------------------------

bool TStk500v1::SendCmnd_STK_GET_SYNC() {
    // Each command without arguments is one frame followed by the two-byte INSYNC/OK answer.
    return SendCmd(Cmnd_STK_GET_SYNC) && CheckACKShort();
}

bool TStk500v1::SendCmnd_STK_ENTER_PROGMODE() {
    return SendCmd(Cmnd_STK_ENTER_PROGMODE) && CheckACKShort();
}

bool TStk500v1::SendCmnd_STK_LEAVE_PROGMODE() {
    return SendCmd(Cmnd_STK_LEAVE_PROGMODE) && CheckACKShort();
}

bool TStk500v1::SendCmnd_STK_CHIP_ERASE() {
    return SendCmd(Cmnd_STK_CHIP_ERASE) && CheckACKShort();
}

bool TStk500v1::SendCmnd_STK_GET_SIGN_ON() {
    // The length of the sign-on text is not known, so Size 0 reads into FSignOnMsg until the line
    // is quiet.
    return SendCmd(Cmnd_STK_GET_SIGN_ON) && CheckACKLong(FSignOnMsg, 0);
}

bool TStk500v1::SendCmnd_STK_READ_SIGN() {
    QByteArray Signature;
    if (!SendCmd(Cmnd_STK_READ_SIGN) || !CheckACKLong(Signature, SignatureLength))
        return false;
    // The first byte is the highest: $AA $BB $CC gives $AABBCC. The table row found becomes
    // FDeviceID, and its device name is appended to the log line.
    FAVRSignature = ByteAt(Signature, 0) << 16 | ByteAt(Signature, 1) << 8 | ByteAt(Signature, 2);
    FDeviceID = FindMCUIndex(FAVRSignature);
    LogAppendToLast(AVRDeviceName(), LogPurple, -1);
    return true;
}

bool TStk500v1::SendCmnd_STK_LOAD_ADDRESS(int32_t Address, bool WordAddress) {
    // Example: byte address $0100 as a word address is $0080, sent low byte first as $80 $00,
    // while the log shows the byte address $0100.
    const int32_t Value = WordAddress ? Address / 2 : Address;
    return SendCmdParam(Cmnd_STK_LOAD_ADDRESS,
                        BytesOf({static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)}),
                        FormatStr(QStringLiteral("$%.4x"), {Address})) &&
           CheckACKShort();
}

bool TStk500v1::SendCmnd_STK_READ_PAGE(QByteArray& Data, uint16_t Size, uint8_t MemType) {
    // Size goes out high byte first and is followed by the memory type; the answer must carry
    // exactly Size bytes.
    return SendCmdParam(
               Cmnd_STK_READ_PAGE,
               BytesOf({static_cast<uint8_t>(Size >> 8), static_cast<uint8_t>(Size), MemType}),
               FormatStr(QStringLiteral("%d %s"), {Size, QString(QChar(MemType))})) &&
           CheckACKLong(Data, Size);
}

bool TStk500v1::SendCmnd_STK_PROG_PAGE(const QByteArray& Data, uint16_t Size, uint8_t MemType) {
    // Only the first Size bytes of Data are sent, after the same three-byte header that READ_PAGE
    // uses.
    return SendCmdParam(
               Cmnd_STK_PROG_PAGE,
               BytesOf({static_cast<uint8_t>(Size >> 8), static_cast<uint8_t>(Size), MemType}) +
                   Data.left(Size),
               FormatStr(QStringLiteral("%d %s"), {Size, QString(QChar(MemType))})) &&
           CheckACKShort();
}

// Any answer other than a single byte is rejected; the value read is appended to the log line.
bool TStk500v1::ReadParameterValue(uint8_t Param, uint8_t& Value) {
    QByteArray Data;
    if (!SendCmdParam(Cmnd_STK_GET_PARAMETER, BytesOf({Param}), Stk500v1ParameterName(Param)) ||
        !CheckACKLong(Data, 1) || Data.size() != 1)
        return false;
    Value = ByteAt(Data, 0);
    LogAppendToLast(FormatStr(QStringLiteral("%d"), {Value}), LogPurple, -1);
    return true;
}

bool TStk500v1::WriteParameterValue(uint8_t Param, uint8_t Value) {
    return SendCmdParam(
               Cmnd_STK_SET_PARAMETER, BytesOf({Param, Value}),
               FormatStr(QStringLiteral("%s, %.3d"), {Stk500v1ParameterName(Param), Value})) &&
           CheckACKShort();
}

// Both answers land in the same variable; only whether both came decides Connect's result.
bool TStk500v1::ReadVersion() {
    uint8_t Value = 0;
    return ReadParameterValue(Parm_STK_SW_MAJOR, Value) &&
           ReadParameterValue(Parm_STK_SW_MINOR, Value);
}

// ---- Flash -------------------------------------------------------------------------------

bool TStk500v1::CheckFlashRange(int32_t Address, int32_t Size, bool Write) {
    // End is computed in 64 bits so that Address plus Size cannot overflow. Example: 128 bytes at
    // $1FF80 end exactly at $20000 and pass, while one more byte fails.
    const int64_t End = int64_t{Address} + Size;
    if (Address < 0 || End > LoadAddressReach) {
        FLastStk500v2Err =
            FormatStr(QStringLiteral("Address range $%.4x..$%.4x is beyond the load address"),
                      {Address, End});
        return false;
    }
    // Only a known chip tells where its bootloader starts.
    if (Write && FDeviceID != 0 && End > FlashSizeForApp()) {
        // With 31744 application bytes, an image of 32000 bytes at address 0 is refused here;
        // reads are never held to this limit.
        FLastStk500v2Err = FormatStr(
            QStringLiteral("Image of %d bytes at $%.4x does not fit the %d bytes of application "
                           "flash"),
            {Size, Address, FlashSizeForApp()});
        return false;
    }
    return true;
}

bool TStk500v1::ReadFlash(QByteArray& Data, int32_t Address, int32_t Size) {
    RequireComPort(FComPort);
    Data.clear();
    // Size 0 means reading to the end of the flash: at address $7000 on a 32768-byte chip it reads
    // 4096 bytes.
    if (Size == 0)
        Size = FlashSize() - Address;
    LogAddLnBlue(FormatStr(QStringLiteral("stk500 Read Flash: $%.4x"), {Address}));
    LogBeginGroup();
    bool Result = false;
    FLastStk500v2Err.clear();
    {
        // This scope silences the boxes of the single commands and ends before the read's own box.
        // A failed standalone read therefore gives one box, and during WriteFlash's verify the
        // outer scope keeps this box silent as well.
        const TStk500ErrorBoxes::TInner Inner(FErrorBoxes);
        // The progress bar shows only when more than one page is read.
        TInfoScope Display(ShowInfo(Size, QStringLiteral("Reading Flash ..."), TInfoMode::_progress,
                                    Size > PageSizeMax, true));
        if (CheckFlashRange(Address, Size, false)) {
            while (Size > 0) {
                const int Chunk = std::min(Size, PageSizeMax);
                QByteArray Page;
                // Each page reloads the word address and then reads it, with a cancel check before
                // every page. A stop leaves Size above zero, so Result is false and Data holds
                // only the pages read so far.
                if (CancelRequested() || !SendCmnd_STK_LOAD_ADDRESS(Address, true) ||
                    !SendCmnd_STK_READ_PAGE(Page, static_cast<uint16_t>(Chunk), MemTypeFlash))
                    break;
                Size -= Chunk;
                Address += Chunk;
                InfoAddProgress(Chunk);
                Data += Page;
            }
            Result = Size == 0;
        }
    }
    // The full read-back hex dump appears only at log level 2 and above.
    if (Loglevel >= 2) {
        LogAddLnGreen(QStringLiteral("Flash (hex):"));
        LogBeginGroup();
        LogHexDump(Data, true, LogDumpMax);
        LogEndGroup();
    }
    LogEndGroup();
    LogAppendToLast(FormatStr(QStringLiteral("(%d Bytes)"), {Data.size()}), LogColor::Blue, -1);
    LogResult(Result);
    if (!Result)
        FErrorBoxes.Show(FormatStr(QStringLiteral("Failed to read Flash!\\n(\"%s\" error)"),
                                   {FLastStk500v2Err}));
    return Result;
}

bool TStk500v1::WriteFlash(const QByteArray& Data, int32_t Address, bool Verify) {
    RequireComPort(FComPort);
    const int32_t Length = static_cast<int32_t>(Data.size());
    LogAddLnBlue(QStringLiteral("stk500 Write Flash:"));
    LogBeginGroup();
    bool Result = false;
    bool ReadBackBad = false;
    QByteArray ReadBack;
    FLastStk500v2Err.clear();
    {
        const TStk500ErrorBoxes::TInner Inner(FErrorBoxes);
        // When verifying, the progress total counts every byte twice: once for the write and once
        // for the read-back.
        TInfoScope Display(ShowInfo(Length * (Verify ? 2 : 1), QStringLiteral("Writing Flash ..."),
                                    TInfoMode::_progressCancel, Length > PageSizeMax, true));
        // Nothing is sent for an image that cannot be written whole.
        if (CheckFlashRange(Address, Length, true)) {
            // If the bootloader refuses programming mode, no page is sent, but
            // leave-programming-mode is still sent below.
            if (SendCmnd_STK_ENTER_PROGMODE()) {
                int32_t Position = 0;
                while (Position < Length) {
                    const int Chunk = std::min(Length - Position, PageSizeMax);
                    // Each page is a cancel check, a word address and then the page itself; any
                    // failure leaves Position short of Length.
                    if (CancelRequested() || !SendCmnd_STK_LOAD_ADDRESS(Address + Position, true) ||
                        !SendCmnd_STK_PROG_PAGE(Data.mid(Position, Chunk),
                                                static_cast<uint16_t>(Chunk), MemTypeFlash))
                        break;
                    Position += Chunk;
                    InfoAddProgress(Chunk);
                }
                Result = Position == Length;
                if (Result && Verify) {
                    // ReadBackBad records whether the read-back failed or differed, so
                    // LogWrittenVerified can mark it.
                    Result = ReadFlash(ReadBack, Address, Length);
                    ReadBackBad = !Result;
                    // The loop stops at the first differing byte and reports its absolute address:
                    // a mismatch at index 5 of an image at $0100 reports $0105.
                    for (int32_t Index = 0; Result && Index < Length; ++Index) {
                        if (ReadBack.at(Index) == Data.at(Index))
                            continue;
                        Result = false;
                        ReadBackBad = true;
                        FLastStk500v2Err =
                            FormatStr(QStringLiteral("Verify failed at $%.4x"), {Address + Index});
                    }
                }
            }
            // Leaving programming mode starts the new firmware, also after a failure (a refused
            // entry included); its error text must not hide the write's.
            const QString WriteError = FLastStk500v2Err;
            InfoSetText(Stk500v1CommandName(Cmnd_STK_LEAVE_PROGMODE));
            SendCmnd_STK_LEAVE_PROGMODE();
            if (!Result)
                FLastStk500v2Err = WriteError;
        }
    }
    // Logs the image together with whatever was read back, whether or not a verify ran.
    LogWrittenVerified(Data, ReadBack, ReadBackBad, true);
    LogEndGroup();
    LogAppendToLast(QStringLiteral("(") + QString::number(Length) + QStringLiteral(" Bytes)"),
                    LogColor::Blue, -1);
    LogResult(Result);
    if (!Result)
        FErrorBoxes.Show(FormatStr(QStringLiteral("Failed to write Flash!\\n(\"%s\" error)"),
                                   {FLastStk500v2Err}));
    return Result;
}
