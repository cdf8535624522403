/*
 * Carries single frames to the bootloader and judges its replies. SendStr drops late bytes of an
 * earlier failed exchange, appends the CRC and writes the frame; on a 1-wire serial line it checks
 * that the same bytes came back as echo. CheckStrACK reads the reply with a time-out derived from
 * the last command and from how long the line still carries the frame, then lets JudgeReply set
 * FLastACK. The command methods set FLastCMD before sending, since time-outs and logging depend on
 * it. SendCMDBootstart runs the sign-on: restart frame, a pause of up to 2.5 s, sign frame, then
 * the read of the boot information that ParseBootInfo decodes.
 */
#include "links/bootloader/bootloader.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <algorithm>
#include <exception>

namespace {

// Longest frame or reply the log dumps, in bytes.
constexpr int LogDumpMax = 2048;
// Chunk size of the follow-up reads that complete a reply cut short.
constexpr int RepeatedReadSize = 10;

QString Hex2(uint8_t Value) {
    return FormatStr(QStringLiteral("%.2x"), {Value});
}

// The CRC is shown low byte first, the order in which it follows the frame on the line.
void LogCrcLine(uint16_t Crc) {
    LogAddNavy(QStringLiteral("$[") + Hex2(Crc & 0xFF) + QLatin1Char(' ') + Hex2(Crc >> 8) +
               QStringLiteral("] CRC"));
}

void LogCheckedCrcLine(uint16_t Received, uint16_t Computed) {
    LogCrcLine(Received);
    if (Received == Computed) {
        LogAddLnGreen(QStringLiteral(" OK"));
        return;
    }
    LogAddRed(QStringLiteral(" ERROR -> expected "));
    LogCrcLine(Computed);
    LogNewLine();
}

// The address as the log shows it: inside the setup area the device counts 3 bytes for every
// 4 on the wire.
int32_t LoggedAddress(int32_t Address, bool Is64K) {
    // Example: with setup start S, address S+6 is logged as S+8, and so is S+7, since the division
    // truncates; addresses outside the setup area are logged unchanged.
    const int32_t Start = GetSetupSectionAddress(Is64K);
    if (Address >= Start && Address < GetSetupSectionEndAddress(Is64K))
        return Start + (Address - Start) / 3 * 4;
    return Address;
}

}  // namespace

// ---- Frames and replies --------------------------------------------------------------------

bool TBootloader::TransportOpen() const {
    return FFVTLinkerMode ? FLinker->Connected() : FComPort->Connected();
}

bool TBootloader::WriteFrame(const QByteArray& Frame) {
    // FVT linker: the write succeeds only if every byte was accepted.
    if (FFVTLinkerMode)
        return FLinker->Write(Frame, static_cast<int>(Frame.size()), AllowLog()) == Frame.size();
    // The write returns while the bytes are still on their way: a reply cannot start before the
    // line has carried them.
    const int64_t LineMs = (Frame.size() * LineBitsPerByte * 1000 + FComPort->Baudrate() - 1) /
                           std::max(FComPort->Baudrate(), 1);
    FLineFreeAt = GetTickCount() + LineMs;
    return FComPort->WriteBytes(Frame);
}

// Zero once the line has carried the last frame. It is added to reply time-outs so that a long
// frame does not eat into the ESC's time to answer.
int32_t TBootloader::LineTimeLeftMs() const {
    return static_cast<int32_t>(std::max<int64_t>(FLineFreeAt - GetTickCount(), 0));
}

bool TBootloader::CheckEcho(const QByteArray& Frame) {
    const int32_t Saved = FComPort->ReadTotalTimeoutConstant();
    // Echo time-out is 2 ms per byte plus 250 ms, for example 270 ms for a 10-byte frame; the
    // port's own time-out is restored right after.
    FComPort->SetReadTotalTimeoutConstant(2 * static_cast<int32_t>(Frame.size()) +
                                          EchoTimeOutOverheadMs);
    FComPort->ReadBytes(FLastEcho, static_cast<int>(Frame.size()));
    FComPort->SetReadTotalTimeoutConstant(Saved);
    // Any short, missing or altered byte fails the echo.
    return FLastEcho == Frame;
}

// A reply that came too late for its exchange, or the rest of one cut short, is no reply to the
// frame about to go out: the ESC sends nothing unasked. After a failed reply of Bytes the line is
// waited out until it has been quiet as long as that reply was waited for, but no longer than an
// acknowledgement's time-out and the reply's time on the line (an erase's long time-out is the
// erase's, not a late reply's), and whatever sits in the input then is dropped, so that a late
// reply costs its own exchange only.
void TBootloader::ExpectStragglers(int32_t ReplyTimeOut, int32_t Bytes) {
    if (FFVTLinkerMode)
        return;
    // The reply's own line time, rounded down here.
    const int32_t LineMs = static_cast<int32_t>(static_cast<int64_t>(Bytes) * LineBitsPerByte *
                                                1000 / std::max(FComPort->Baudrate(), 1));
    // The quiet time is the reply's time-out, capped at an acknowledgement's default plus LineMs,
    // and never below 1 ms, since 0 means nothing is awaited.
    FStragglerQuietMs = std::max(std::min(ReplyTimeOut, AckTimeOutDefaultMs + LineMs), 1);
    FStragglersFromMs = LineClockMs();
}

void TBootloader::DiscardStragglers() {
    if (FFVTLinkerMode)
        return;
    // Example: a quiet time of 100 ms set at t gives a hard limit of t+400. A byte at t+80 moves
    // the quiet end to t+180, and bytes every 50 ms keep the loop reading until t+400.
    const int64_t Limit = FStragglersFromMs + int64_t{FStragglerQuietMs} * StragglerWaitLimitFactor;
    int64_t QuietUntil = FStragglersFromMs + FStragglerQuietMs;
    const int32_t Saved = FComPort->ReadTotalTimeoutConstant();
    int Discarded = 0;
    char Byte = 0;
    // One byte per read, each with the time left as its time-out, so a quiet line ends the loop
    // once the remaining quiet time has passed.
    while (FStragglerQuietMs > 0) {
        const int64_t Left = std::min(QuietUntil, Limit) - LineClockMs();
        if (Left <= 0)
            break;
        FComPort->SetReadTotalTimeoutConstant(static_cast<int32_t>(Left));
        if (!FComPort->Read(&Byte, 1))
            break;
        ++Discarded;
        QuietUntil = LineClockMs() + FStragglerQuietMs;
    }
    // Reset before the flush, so the next frame waits for nothing unless a new failure sets it
    // again.
    FStragglerQuietMs = 0;
    FComPort->SetReadTotalTimeoutConstant(Saved);
    try {
        // The input is flushed on every call, whether anything was waited out or not.
        FComPort->ClearInput();
    } catch (const EComPortError&) {
        // A port lost meanwhile fails the write that follows, which tells it.
    }
    if (Discarded > 0)
        LogAddLnRed(QStringLiteral("Late bytes discarded: ") + QString::number(Discarded));
}

bool TBootloader::SendStr(const QByteArray& Str, bool WithCRC) {
    // An empty frame or a closed transport fails without touching FLastACK or the log.
    if (Str.isEmpty() || !TransportOpen())
        return false;
    // Late bytes are dropped before FStartTime is taken, so the logged elapsed time covers this
    // frame only.
    DiscardStragglers();
    FStartTime = GetTickCount();
    QByteArray Frame = Str;
    if (WithCRC) {
        // LastOutCRC is computed over the payload alone, before WithCrc appends it.
        LastOutCRC = StringCrc(Str);
        Frame = WithCrc(Str);
    }
    FLastEcho.clear();
    bool Ok = WriteFrame(Frame);
    if (!Ok) {
        FLastACK = BootAck::ERROR_COM_WRITE;
    } else if (!FFVTLinkerMode && FOneWire && !CheckEcho(Frame)) {
        FLastACK = BootAck::ERROR_COM_ECHO;
        FComPort->Clear();
        // The ESC may have heard the frame and still answer it.
        ExpectStragglers(CalcCMDAckTimeOut(0) + LineTimeLeftMs(), 0);
        Ok = false;
    } else {
        FLastACK = BootAck::SUCCESS;
    }
    FEndTime = GetTickCount();
    LogSentFrame(Frame, WithCRC, Ok);
    return Ok;
}

void TBootloader::LogSentFrame(const QByteArray& Frame, bool WithCRC, bool Ok) {
    if (!LogIsOn())
        return;
    LogAddBlue(QStringLiteral(">") + FInfName + QStringLiteral(": "));
    LogBeginGroup();
    if (Ok) {
        LogAdd(QStringLiteral(">"));
        LogHexDump(Frame, AllowLog(), LogDumpMax);
        if (WithCRC) {
            LogCrcLine(LastOutCRC);
            LogNewLine();
        }
    } else {
        LogAdd(QStringLiteral(">: "));
        LogAddRed(QString::number(Frame.size()));
        LogAdd(QStringLiteral(" Bytes = "));
        LogHexDump(Frame, AllowLog(), LogDumpMax);
        if (FLastACK == BootAck::ERROR_COM_ECHO) {
            LogAddPurple(QStringLiteral("E: "));
            LogAdd(QString::number(FLastEcho.size()) + QStringLiteral(" Bytes = "));
            LogHexDump(FLastEcho, AllowLog(), LogDumpMax);
            if (WithCRC && FLastEcho.size() >= 2) {
                // The echoed CRC is taken from the echo's last two bytes, low byte first, to log
                // what the line gave back.
                const auto At = [&](int I) { return static_cast<uint8_t>(FLastEcho.at(I)); };
                LogCrcLine(static_cast<uint16_t>(At(FLastEcho.size() - 2) | At(FLastEcho.size() - 1)
                                                                                << 8));
                LogNewLine();
            }
            LogAdd(QStringLiteral("Time elapsed (ms): "));
            LogAddLn(QString::number(FEndTime - FStartTime));
        }
    }
    LogEndGroup();
    if (Ok)
        LogAppendToLast(BootAckToText(FLastACK, true), LogColor::Green, 0);
    else
        LogAppendToLast(BootAckToText(FLastACK, true), LogColor::Red, 0);
}

QByteArray TBootloader::RecvString(int len) {
    QByteArray Result;
    // Returns what arrived within the read time-out: possibly fewer than len bytes, or none.
    if (FFVTLinkerMode)
        FLinker->Read(Result, len, AllowLog());
    else
        FComPort->ReadBytes(Result, len);
    return Result;
}

bool TBootloader::CheckStrACK(QByteArray& Input, int len, bool AddLogIndent) {
    (void)AddLogIndent;
    // Preset so that a reply that never comes is judged NO_ANSWER.
    FLastACK = BootAck::NO_ANSWER;
    const int32_t Saved = GetReadTimeOut();
    const bool SignFrame = FLastCMD == BootCmd::CMD_BOOTSIGN;
    int32_t ReplyTimeOut = 0;
    FStartTime = GetTickCount();
    // A sign-on reply must start within 50 ms after the line has carried the frame, so a silent
    // ESC costs little per attempt. Once the first byte came, the rest gets len plus
    // AckTimeOutByteOverheadMs.
    if (SignFrame && !FFVTLinkerMode) {
        SetReadTimeOut(BootInfoFirstByteTimeOutMs + LineTimeLeftMs());
        Input = RecvString(1);
        if (Input.size() == 1) {
            SetReadTimeOut(len + AckTimeOutByteOverheadMs);
            Input.append(RecvString(len - 1));
        }
    } else {
        // Other replies wait the command's computed time-out plus the line time still left for the
        // frame just sent.
        ReplyTimeOut = CalcCMDAckTimeOut(len) + LineTimeLeftMs();
        SetReadTimeOut(ReplyTimeOut);
        Input = RecvString(len);
    }
    // A reply cut short is completed in chunks of 10 until a read returns nothing. Chunks can
    // carry Input past len, and JudgeReply gets it as it is. An empty reply is not read again.
    while (!Input.isEmpty() && Input.size() < len) {
        const QByteArray More = RecvString(RepeatedReadSize);
        LogAddLn(QStringLiteral("Repeated Read: ") + QString::number(More.size()));
        if (More.isEmpty())
            break;
        Input.append(More);
    }
    FEndTime = GetTickCount();
    const QByteArray Raw = Input;
    // The verdict decides the result and FLastACK, and JudgeReply may learn the success code into
    // FbrOK.
    const TReplyVerdict Verdict = JudgeReply(Input, SignFrame, FLastCMD, FbrOK);
    FLastACK = Verdict.LastACK;
    // Each sign-on starts from a flushed line after its own pause.
    if (!Verdict.Ok && !SignFrame)
        ExpectStragglers(ReplyTimeOut, len);
    // LastInCRC changes only for replies to non-sign frames of 4 bytes or more.
    if (!Raw.isEmpty() && Raw.size() >= 4 && !SignFrame)
        LastInCRC = Verdict.LastInCRC;
    LogReply(Raw, Verdict, SignFrame);
    // The caller's read time-out is put back after the special time-outs above.
    if (GetReadTimeOut() != Saved)
        SetReadTimeOut(Saved);
    return Verdict.Ok;
}

void TBootloader::LogReply(const QByteArray& Raw, const TReplyVerdict& Verdict, bool SignFrame) {
    if (!LogIsOn())
        return;
    const QString Elapsed = QString::number(FEndTime - FStartTime);
    if (Raw.isEmpty()) {
        if (SignFrame && Loglevel <= 2)
            return;
        LogAdd(QStringLiteral("Time elapsed (ms): ") + Elapsed);
        LogAdd(QStringLiteral(" ACK: "));
        LogAddLnFuchsia(BootAckToText(Verdict.LastACK, false));
        return;
    }
    LogAddMaroon(SignFrame ? QStringLiteral("<BOOLOADER ANSWER: ")
                           : QStringLiteral("<") + FInfName + QStringLiteral(": "));
    LogBeginGroup();
    LogHexDump(Raw, AllowLog(), LogDumpMax);
    if (Verdict.Fault == TReplyFault::WrongCrc || (Raw.size() >= 4 && !SignFrame))
        LogCheckedCrcLine(Verdict.ReceivedCRC, Verdict.LastInCRC);
    if (Verdict.Fault == TReplyFault::WrongCrc)
        LogAddLnRed(QStringLiteral("Wrong CRC of received String"));
    if (Verdict.Fault == TReplyFault::WrongSize)
        LogAddLnRed(QStringLiteral("Wrong Size of received String"));
    LogAdd(QStringLiteral("ACK: "));
    LogAddLnFuchsia(BootAckToText(Verdict.LastACK, false));
    LogAddLn(QStringLiteral("Time elapsed (ms): ") + Elapsed);
    LogEndGroup();
    LogAppendToLast(QString::number(Raw.size()), LogColor::Red, 0);
    LogAppendToLast(QStringLiteral(" Bytes "), LogColor::Blue, 0);
    LogAppendToLast(BootAckToText(Verdict.LastACK, true), LogColor::Fuchsia, 0);
}

bool TBootloader::CheckAck() {
    QByteArray Input;
    return CheckStrACK(Input, 1, true);
}

// The time-out depends on the last command, the size of the last buffer sent, the bytes expected
// and whether the linker is in use.
int32_t TBootloader::CalcCMDAckTimeOut(int32_t BytesToGet) const {
    return CalcAckTimeOut(FLastCMD, FLastBuffSendSize, BytesToGet, FFVTLinkerMode);
}

// ---- Commands ------------------------------------------------------------------------------

bool TBootloader::SendCMD_Param(uint8_t aCMD, uint8_t aParam) {
    TExchangeScope Exchange(*this);
    // Set first: CalcCMDAckTimeOut and AllowLog read FLastCMD during the exchange.
    FLastCMD = aCMD;
    FLastCMDParam = aParam;
    LogAddNavy(CmdToText(aCMD, FDeviceBrand));
    LogAddPurple(QStringLiteral("[$") + Hex2(aParam) + QStringLiteral("]"));
    LogBeginGroup();
    bool Result = false;
    try {
        Result = SendStrCRC(TwoByteCommandFrame(aCMD, aParam));
        // Only commands that need a plain one-byte acknowledgement read one here; for the others,
        // any reply is left to the caller.
        if (Result && !CMDNeedsNoACK(aCMD) && CMDNeedsSimpleACK(aCMD))
            Result = CheckAck();
    } catch (const std::exception&) {
        // An exception during the exchange becomes a failed command.
        Result = false;
    }
    LogEndGroup();
    LogResult(Result);
    return Result;
}

bool TBootloader::SendCMDRun(bool RestartBootloader) {
    return SendCMD_Param(BootCmd::CMD_RUN,
                         RestartBootloader ? RunParamRestartBootloader : RunParamStartApp);
}

bool TBootloader::SendCMDProgramFlash(uint8_t RepeatCount) {
    return SendCMD_Param(BootCmd::CMD_PROG_FLASH, RepeatCount);
}

bool TBootloader::SendCMDEraseFlash(uint8_t /*PageCount*/) {
    return SendCMD_Param(BootCmd::CMD_ERASE_FLASH, 1);
}

bool TBootloader::SendCMDFlashRead(uint8_t BytesToRead) {
    return SendCMD_Param(BootCmd::CMD_READ_FLASH, BytesToRead);
}

bool TBootloader::SendCMDVerifyFlashArm(uint8_t RepeatCount) {
    return SendCMD_Param(BootCmd::CMD_VERIFY_FLASH, RepeatCount);
}

bool TBootloader::SendCMDKeepAlive() {
    return SendCMD_Param(BootCmd::CMD_KEEP_ALIVE, 0);
}

bool TBootloader::SendCMDSetAddress(int32_t iAddress) {
    TExchangeScope Exchange(*this);
    FLastCMD = BootCmd::CMD_SET_ADDRESS;
    LogAdd(CmdToText(FLastCMD, FDeviceBrand));
    // The log shows the address as LoggedAddress maps it, while the frame carries the raw value.
    LogAdd(FormatStr(QStringLiteral(" ($%.4x) : "), {LoggedAddress(iAddress, Is64K())}));
    LogBeginGroup();
    const bool Result = SendStrCRC(SetAddressFrame(static_cast<uint32_t>(iAddress))) && CheckAck();
    LogEndGroup();
    LogResult(Result);
    return Result;
}

bool TBootloader::SendCMDSetBuffer(uint8_t Option, const QByteArray& BuffStr) {
    TExchangeScope Exchange(*this);
    FLastCMD = BootCmd::CMD_SET_BUFFER;
    // Reset so that the header's acknowledgement time-out does not count the previous buffer. It
    // is set to the data length only once the data is out, so the final CheckAck waits for the
    // whole buffer.
    FLastBuffSendSize = 0;
    const int32_t Length = static_cast<int32_t>(BuffStr.size());
    if (Length > FDeviceInfo.BuffersizeForData) {
        CloseInfo(true);
        ShowErrorAndAbort(FormatStr(QStringLiteral("Length of data exeeds buffer size: %d > %d"),
                                    {Length, FDeviceInfo.BuffersizeForData}));
    }
    LogAdd(CmdToText(FLastCMD, FDeviceBrand));
    LogAdd(QStringLiteral("[$") + Hex2(Option) + QStringLiteral("]"));
    LogAdd(QStringLiteral("(") + QString::number(Length) + QStringLiteral(") : "));
    LogBeginGroup();
    bool Result = SendStrCRC(SetBufferHeaderFrame(Option, static_cast<uint16_t>(Length)));
    // Bootloaders other than Vorlek32 must stay silent after the header: this step succeeds only
    // if the read ends with NO_ANSWER.
    if (Result && FDeviceBrand != TFirmwareBrand::_BrandVorlek32) {
        QByteArray Reply;
        CheckStrACK(Reply, 1, true);
        Result = FLastACK == BootAck::NO_ANSWER;
    }
    if (Result) {
        Result = SendStrCRC(BuffStr);
        if (Result) {
            FLastBuffSendSize = Length;
            Result = CheckAck();
        }
    }
    LogEndGroup();
    LogResult(Result);
    return Result;
}

void TBootloader::ClearDeviceInfo() {
    FMCUIdRaw = 0;
    FBootloaderRev = 0;
    FDeviceInfo = TDeviceInfo();
}

bool TBootloader::SendCMDBootInitAndSign(const QByteArray& ABootSign) {
    TExchangeScope Exchange(*this);
    ClearDeviceInfo();
    // Every attempt learns the success code anew: a stray byte of a failed attempt must not
    // decide how the next one is judged.
    FbrOK = 0;
    // Set to CMD_RUN so that the one-byte read below uses a run command's time-out.
    FLastCMD = BootCmd::CMD_RUN;
    LastOutCRC = 0;
    LogAddLn(QStringLiteral("CMD_RUN"));
    if (!SendStrCRC(TwoByteCommandFrame(BootCmd::CMD_RUN, RunParamRestartBootloader)))
        return false;
    const int64_t Sent = GetTickCount();
    // On serial, one byte of the run command's reply is read and dropped, so it does not lead the
    // boot information.
    if (!FFVTLinkerMode) {
        const int32_t Saved = GetReadTimeOut();
        SetReadTimeOut(CalcCMDAckTimeOut(1));
        RecvString(1);
        SetReadTimeOut(Saved);
    }
    // The longest wait of a sign-on, and of every reconnect against a dead ESC: a cancel ends it,
    // as it ends the waits between sign-ons.
    const int64_t Left = BootInitPauseMs - (GetTickCount() - Sent);
    if (Left > 0 && InfoWaitMs(Left, InfoIsActive(), false))
        return false;
    // The sign frame goes without CRC. FSizeOfBootInfo bytes are then read into FBootstartAnswer,
    // using the short first-byte time-out of a sign frame.
    FLastCMD = BootCmd::CMD_BOOTSIGN;
    LogAddLn(QStringLiteral("CMD_BOOTSIGN"));
    if (!SendStr(SignFrame(ABootSign), false))
        return false;
    return CheckStrACK(FBootstartAnswer, FSizeOfBootInfo, false);
}

bool TBootloader::SendCMDBootstart(const QByteArray& ABootSign) {
    // Bytes left from an earlier attempt are dropped before the sign-on.
    if (FComPort->Connected())
        FComPort->Clear();
    // At log level 2 or below, the log is paused for a serial sign-on and resumed afterwards,
    // whether it succeeded or not.
    const bool Paused = Loglevel <= 2 && !FFVTLinkerMode && LogPause();
    LogAdd(QStringLiteral("BOOTSTART"));
    LogBeginGroup();
    const bool Result = SendCMDBootInitAndSign(ABootSign);
    LogEndGroup();
    LogResult(Result);
    LogResume(Paused);
    return Result;
}

bool TBootloader::ParseBootInfo(const QByteArray& Info) {
    ClearDeviceInfo();
    bool Result = false;
    try {
        TBootInfoRecord Record;
        Result = DecodeBootInfo(Info, Record);
        FDeviceInfo = Record.Info;
        // A success code is kept only when the record brings one, so a zero does not wipe one
        // JudgeReply learned.
        if (Record.brOK != 0)
            FbrOK = Record.brOK;
        FMCUIdRaw = Record.MCUIdRaw;
    } catch (const std::exception&) {
        // A decode that throws counts as wrong boot information.
        Result = false;
    }
    // The brand is left unset here; JudgeConnectedDevice derives it from the catalogue id and
    // revision.
    FDeviceBrand = TFirmwareBrand::_BrandNone;
    return Result;
}
