/*
 * Builds the bootloader's byte frames and judges its replies. Outgoing frames are plain command
 * bytes, to which WithCrc adds a CRC-16, low byte first. JudgeReply splits an incoming reply into
 * payload, CRC and trailing ack, and uses JudgeAck to hold the first success code in brOK and
 * require it from later replies. CalcAckTimeOut picks how long to wait for a reply, and
 * DecodeBootInfo reads the device record that stands before a success code. The text helpers turn
 * command and ack codes into names.
 */
#include "links/bootloader/bootloader_frame.h"

#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/string_format.h"

#include <algorithm>

namespace {

// CRC-16/ARC in its reflected form.
constexpr uint16_t CrcPolynomialReflected = 0xA001;
// Bytes of zeros before the 0x0D of a sign frame.
constexpr int SignPreambleZeros = 8;
constexpr uint8_t SignStartByte = 0x0D;
// The largest count one read command can ask for; sent as 0.
constexpr int MaxReadCount = 256;

// Used by BootAckToText; a code that is neither a success code nor listed here is named "UNKNOWN
// ACK".
struct TAckName {
    uint8_t Code;
    const char* Name;
};

constexpr std::array<TAckName, 13> AckNames = {{
    {BootAck::ERROR_VERIFY, "ERROR_VERIFY"},
    {BootAck::ERROR_COMMAND, "ERROR_COMMAND"},
    {BootAck::ERROR_CRC, "ERROR_CRC"},
    {BootAck::ERROR_BOUNDS, "ERROR_BOUNDS"},
    {BootAck::ERROR_CRYPT, "ERROR_CRYPT"},
    {BootAck::ERROR_PROG, "ERROR_PROG"},
    {BootAck::ERROR_VERSION, "ERROR_VERSION"},
    {BootAck::ERROR_COM_WRITE, "ERROR_COM_WRITE"},
    {BootAck::ERROR_COM_READ, "ERROR_COM_READ"},
    {BootAck::ERROR_COM_ECHO, "ERROR_COM_ECHO"},
    {BootAck::ERROR_COM_CRC, "ERROR_COM_CRC"},
    {BootAck::ERROR_UNKNOWN, "ERROR_UNKNOWN"},
    {BootAck::NO_ANSWER, "NO_ANSWER"},
}};

struct TFlagName {
    uint8_t Flag;
    const char* Name;
};

// Each name starts with "|" so that the names of the set flags join onto "SUCCESS", as in
// "SUCCESS|FLAG_Crypt".
constexpr std::array<TFlagName, 4> SuccessFlagNames = {{
    {BootFlagCrypt, "|FLAG_Crypt"},
    {BootFlagCryptFLASH, "|FLAG_CryptFLASH"},
    {BootFlagCryptE2, "|FLAG_CryptE2"},
    {BootFlagVersioning, "|FLAG_Versioning"},
}};

// The one read command code is named after the firmware brand; _BrandNone gives an empty string.
QString ReadCmdText(TFirmwareBrand Brand) {
    switch (Brand) {
        case TFirmwareBrand::_BrandVorlek32:
            return QStringLiteral("CMD_READ_FLASH_ARM");
        case TFirmwareBrand::_BrandSiLabs:
            return QStringLiteral("CMD_READ_FLASH_SIL");
        case TFirmwareBrand::_BrandAtmel:
            return QStringLiteral("CMD_VERIFY_FLASH");
        case TFirmwareBrand::_BrandNone:
            break;
    }
    return QString();
}

QString VerifyCmdText(TFirmwareBrand Brand) {
    switch (Brand) {
        case TFirmwareBrand::_BrandVorlek32:
            return QStringLiteral("CMD_VERIFY_FLASH_ARM");
        case TFirmwareBrand::_BrandSiLabs:
        case TFirmwareBrand::_BrandAtmel:
            return QStringLiteral("CMD_READ_EEPROM");
        case TFirmwareBrand::_BrandNone:
            break;
    }
    return QString();
}

}  // namespace

const std::array<TBootloaderModeInfo, BootloaderModeCount> BootloaderModeInfos = {{
    {"Bootloader", 256},
    {"Vorlek", 9},
    {"BOOT", 256},
    {"ESCBL1", 256},
}};

// Feeds the bits of one byte, lowest first, into crc, which is updated in place so that callers
// can chain bytes. When the low bit of data differs from the low bit of crc, the polynomial is
// folded in after the shift.
void ByteCrc(uint8_t data, uint16_t& crc) {
    for (int Bit = 0; Bit < 8; ++Bit) {
        const bool Mix = ((data ^ crc) & 1) != 0;
        crc >>= 1;
        if (Mix)
            crc ^= CrcPolynomialReflected;
        data >>= 1;
    }
}

uint16_t StringCrc(const QByteArray& s) {
    uint16_t Crc = 0;
    for (const char Ch : s)
        ByteCrc(static_cast<uint8_t>(Ch), Crc);
    return Crc;
}

// For example, a CRC of 0x1234 appends 0x34 and then 0x12.
QByteArray WithCrc(const QByteArray& Frame) {
    const uint16_t Crc = StringCrc(Frame);
    QByteArray Result = Frame;
    Result.append(static_cast<char>(Crc & 0xFF));
    Result.append(static_cast<char>(Crc >> 8));
    return Result;
}

QByteArray TwoByteCommandFrame(uint8_t Cmd, uint8_t Param) {
    QByteArray Frame;
    Frame.append(static_cast<char>(Cmd));
    Frame.append(static_cast<char>(Param));
    return Frame;
}

// The address goes out as three bytes, high first, so bits above 23 are dropped; for example,
// 0x012345 is sent as 01 23 45.
QByteArray SetAddressFrame(uint32_t Address) {
    QByteArray Frame;
    Frame.append(static_cast<char>(BootCmd::CMD_SET_ADDRESS));
    Frame.append(static_cast<char>((Address >> 16) & 0xFF));
    Frame.append(static_cast<char>((Address >> 8) & 0xFF));
    Frame.append(static_cast<char>(Address & 0xFF));
    return Frame;
}

// The length is sent high byte first, the reverse of the CRC order used by WithCrc.
QByteArray SetBufferHeaderFrame(uint8_t Option, uint16_t Length) {
    QByteArray Frame;
    Frame.append(static_cast<char>(BootCmd::CMD_SET_BUFFER));
    Frame.append(static_cast<char>(Option));
    Frame.append(static_cast<char>(Length >> 8));
    Frame.append(static_cast<char>(Length & 0xFF));
    return Frame;
}

// The CRC covers only Sign; the zero preamble and the start byte are left out of it.
QByteArray SignFrame(const QByteArray& Sign) {
    QByteArray Frame(SignPreambleZeros, '\0');
    Frame.append(static_cast<char>(SignStartByte));
    const uint16_t Crc = StringCrc(Sign);
    Frame.append(Sign);
    Frame.append(static_cast<char>(Crc & 0xFF));
    Frame.append(static_cast<char>(Crc >> 8));
    return Frame;
}

// 256 or more gives 0, while 255 stays 255; callers must keep a request at or below 256, since
// larger counts are sent as 0 too.
uint8_t ReadCountParam(int BytesToRead) {
    return BytesToRead >= MaxReadCount ? 0 : static_cast<uint8_t>(BytesToRead);
}

QString CmdToText(uint8_t Cmd, TFirmwareBrand Brand) {
    switch (Cmd) {
        case BootCmd::CMD_RUN:
            return QStringLiteral("CMD_RUN");
        case BootCmd::CMD_PROG_FLASH:
            return QStringLiteral("CMD_PROG_FLASH");
        case BootCmd::CMD_ERASE_FLASH:
            return QStringLiteral("CMD_ERASE_FLASH");
        case BootCmd::CMD_READ_FLASH:
            return ReadCmdText(Brand);
        case BootCmd::CMD_VERIFY_FLASH:
            return VerifyCmdText(Brand);
        case BootCmd::CMD_PROG_EEPROM:
            return QStringLiteral("CMD_PROG_EEPROM");
        case BootCmd::CMD_READ_SRAM:
            return QStringLiteral("CMD_READ_SRAM");
        case BootCmd::CMD_READ_FLASH_ATM:
            return QStringLiteral("CMD_READ_FLASH_ATM");
        case BootCmd::CMD_BOOTINIT:
            return QStringLiteral("CMD_BOOTINIT");
        case BootCmd::CMD_BOOTSIGN:
            return QStringLiteral("CMD_BOOTSIGN");
        case BootCmd::CMD_SET_BAUD_RATE:
            return QStringLiteral("CMD_SET_BAUD_RATE");
        case BootCmd::CMD_KEEP_ALIVE:
            return QStringLiteral("CMD_KEEP_ALIVE");
        case BootCmd::CMD_SET_BUFFER:
            return QStringLiteral("CMD_SET_BUFFER");
        case BootCmd::CMD_SET_ADDRESS:
            return QStringLiteral("CMD_SET_ADDRESS");
        default:
            return QStringLiteral("UNKNOWN Command");
    }
}

// Success codes are tested first, so their flag bits become name suffixes unless Short is set; any
// other code is looked up as a whole.
QString BootAckToText(uint8_t Code, bool Short) {
    if (IsBootSuccessCode(Code)) {
        QString Text = QStringLiteral("SUCCESS");
        if (!Short)
            for (const TFlagName& Flag : SuccessFlagNames)
                if ((Code & Flag.Flag) != 0)
                    Text += QLatin1String(Flag.Name);
        return Text;
    }
    for (const TAckName& Ack : AckNames)
        if (Ack.Code == Code)
            return QLatin1String(Ack.Name);
    return QStringLiteral("UNKNOWN ACK");
}

// While brOK is 0, the first success code is stored in it. After that, an ack passes only when it
// equals brOK, or when it is ERROR_COMMAND in reply to a keep-alive.
bool JudgeAck(uint8_t Ack, uint8_t LastCMD, uint8_t& brOK) {
    if (brOK != 0)
        return Ack == brOK || (Ack == BootAck::ERROR_COMMAND && LastCMD == BootCmd::CMD_KEEP_ALIVE);
    if (!IsBootSuccessCode(Ack))
        return false;
    brOK = Ack;
    return true;
}

// The last byte is always the ack. With 4 or more bytes outside a sign frame, the two bytes before
// the ack are taken as the CRC (low, high) and Input is cut to the payload; for example, 6 bytes
// leave 3. A CRC mismatch overrides a good ack with ERROR_COM_CRC. A reply of 2 or 3 bytes is too
// short to carry a CRC and is cleared as WrongSize.
TReplyVerdict JudgeReply(QByteArray& Input, bool SignFrame, uint8_t LastCMD, uint8_t& brOK) {
    TReplyVerdict Verdict;
    const int Count = static_cast<int>(Input.size());
    if (Count == 0) {
        Verdict.Fault = TReplyFault::NoAnswer;
        return Verdict;
    }
    Verdict.LastACK = ByteAt(Input, Count - 1);
    const bool AckOk = JudgeAck(Verdict.LastACK, LastCMD, brOK);
    Verdict.Ok = AckOk;
    Verdict.Fault = AckOk ? TReplyFault::None : TReplyFault::BadAck;
    if (Count >= 4 && !SignFrame) {
        Verdict.ReceivedCRC =
            static_cast<uint16_t>(ByteAt(Input, Count - 3) | ByteAt(Input, Count - 2) << 8);
        Input.truncate(Count - 3);
        Verdict.LastInCRC = StringCrc(Input);
        if (Verdict.LastInCRC != Verdict.ReceivedCRC) {
            Verdict.Ok = false;
            Verdict.Fault = TReplyFault::WrongCrc;
            Verdict.LastACK = BootAck::ERROR_COM_CRC;
        }
    } else if (Count == 2 || Count == 3) {
        Input.clear();
        Verdict.Ok = false;
        Verdict.Fault = TReplyFault::WrongSize;
    }
    return Verdict;
}

// The base time depends on the command and is raised to a time that grows with the expected reply.
// For example, 100 bytes to get wait at least 100 plus the byte overhead in ms, or 200 plus the
// overhead under FVT.
int32_t CalcAckTimeOut(uint8_t LastCMD, int32_t LastBuffSendSize, int32_t BytesToGet, bool FVT) {
    int32_t Base = AckTimeOutDefaultMs;
    switch (LastCMD) {
        case BootCmd::CMD_RUN:
        case BootCmd::CMD_KEEP_ALIVE:
            Base = AckTimeOutShortMs;
            break;
        case BootCmd::CMD_ERASE_FLASH:
            Base = AckTimeOutEraseMs;
            break;
        case BootCmd::CMD_SET_BUFFER:
            Base = LastBuffSendSize == 0 ? AckTimeOutShortMs : AckTimeOutDefaultMs;
            break;
        default:
            break;
    }
    const int32_t ByBytes = (FVT ? 2 * BytesToGet : BytesToGet) + AckTimeOutByteOverheadMs;
    return std::max(Base, ByBytes);
}

// Only CMD_BOOTINIT is sent without waiting for an ack.
bool CMDNeedsNoACK(uint8_t aCMD) {
    return aCMD == BootCmd::CMD_BOOTINIT;
}

bool CMDNeedsSimpleACK(uint8_t aCMD) {
    switch (aCMD) {
        case BootCmd::CMD_RUN:
        case BootCmd::CMD_PROG_FLASH:
        case BootCmd::CMD_ERASE_FLASH:
        case BootCmd::CMD_VERIFY_FLASH:
        case BootCmd::CMD_SET_BAUD_RATE:
        case BootCmd::CMD_KEEP_ALIVE:
        case BootCmd::CMD_SET_ADDRESS:
            return true;
        default:
            return false;
    }
}

bool CmdAllowsLog(uint8_t aCMD) {
    switch (aCMD) {
        case BootCmd::CMD_RUN:
        case BootCmd::CMD_PROG_FLASH:
        case BootCmd::CMD_ERASE_FLASH:
        case BootCmd::CMD_PROG_EEPROM:
        case BootCmd::CMD_BOOTINIT:
        case BootCmd::CMD_BOOTSIGN:
        case BootCmd::CMD_SET_BAUD_RATE:
        case BootCmd::CMD_KEEP_ALIVE:
            return true;
        default:
            return false;
    }
}

// Finds the last success code, scanning back from the end, and reads the fields that stand before
// it. For example, with versioning and the code at index 12, bytes 8 to 11 are the software
// version, 7 the pages, 6 the bootloader version, 5 and 4 the MCU id low and high, and 0 to 3 the
// signature. brOK is set even when the record turns out too short. Returns true only when the
// signature has at least 4 bytes, starts with the prefix, and its fourth byte is above the limit.
bool DecodeBootInfo(const QByteArray& Bytes, TBootInfoRecord& Record) {
    Record = TBootInfoRecord();
    int Pos = static_cast<int>(Bytes.size()) - 1;
    while (Pos >= 0 && !IsBootSuccessCode(ByteAt(Bytes, Pos)))
        --Pos;
    if (Pos < 0)
        return false;
    const uint8_t Code = ByteAt(Bytes, Pos);
    Record.brOK = Code;
    if (Pos < BootInfoMinSuccessIndex)
        return false;
    TDeviceInfo& Info = Record.Info;
    Info.CryptSupported = (Code & BootFlagCrypt) != 0;
    Info.FLASH_Encrypted = (Code & BootFlagCryptFLASH) != 0;
    Info.EEPROM_Encrypted = (Code & BootFlagCryptE2) != 0;
    Info.VersioningSupported = (Code & BootFlagVersioning) != 0;
    // Walking backwards: software version (when flagged), pages, version, MCU id low, high.
    const int Needed = (Info.VersioningSupported ? 4 : 0) + 4;
    if (Pos < Needed)
        return false;
    if (Info.VersioningSupported) {
        Pos -= 4;
        for (int I = 0; I < 4; ++I)
            Info.Software_Version[I] = ByteAt(Bytes, Pos + I);
    }
    Info.BootloaderPages = ByteAt(Bytes, --Pos);
    Info.BootloaderVersion = ByteAt(Bytes, --Pos);
    const uint8_t IdLow = ByteAt(Bytes, --Pos);
    const uint8_t IdHigh = ByteAt(Bytes, --Pos);
    Record.MCUIdRaw = static_cast<uint16_t>(IdHigh << 8 | IdLow);
    Info.MCUidx = IndexOfMCU(Record.MCUIdRaw);
    QByteArray Signature = Bytes.left(Pos);
    if (!Signature.isEmpty() && ByteAt(Signature, 0) == BootInfoLeadingZero)
        Signature.remove(0, 1);
    Info.BootloaderInformation = Signature;
    Info.BootloaderInformationCRC = StringCrc(Signature);
    Info.BuffersizeForData = BootBufferSize;
    return Signature.size() >= 4 && Signature.startsWith(BootSignaturePrefix) &&
           ByteAt(Signature, 3) > BootMinRevisionCharExclusive;
}

// Prints the stored bytes in reverse order, Software_Version[3] first.
QString SoftwareVersionText(const TDeviceInfo& Info) {
    const auto& V = Info.Software_Version;
    return FormatStr(QStringLiteral("%d.%d.%d.%d"), {V[3], V[2], V[1], V[0]});
}
