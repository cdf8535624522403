#pragma once

// MSP version 1 frames of the flight-controller link: building a request, checking a reply byte
// by byte, and reading values out of a reply payload. No I/O: the link reads the bytes and hands
// each one (or the time-out that came instead) to the reply parser.
//
// Request: "$M<", size, command, payload, checksum.
// Reply:   "$M" and a direction (">" success, "!" or "|" error), size, command, payload,
//          checksum. The checksum is the XOR of size, command and every payload byte.
// A reply size of 255 announces a long payload: newer firmware follows the command with the
// payload's 16-bit little-endian length (covered by the checksum) and sends exactly that many
// bytes; older firmware sends no length and the payload runs until the sender pauses, its last
// byte being the checksum. A length that is present and plausible is read; a stream that does
// not fit it (a pause before its end, a wrong checksum at its end) is read by the pause rule.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Command numbers.
namespace MspCmd {
inline constexpr uint8_t MSP_API_VERSION = 1;
inline constexpr uint8_t MSP_FC_VARIANT = 2;
inline constexpr uint8_t MSP_FC_VERSION = 3;
inline constexpr uint8_t MSP_BOARD_INFO = 4;
inline constexpr uint8_t MSP_BUILD_INFO = 5;
inline constexpr uint8_t MSP_FEATURE_CONFIG = 36;
inline constexpr uint8_t MSP_REBOOT = 68;
inline constexpr uint8_t MSP_DATAFLASH_SUMMARY = 70;
inline constexpr uint8_t MSP_DATAFLASH_READ = 71;
inline constexpr uint8_t MSP_ADVANCED_CONFIG = 90;
inline constexpr uint8_t MSP_STATUS = 101;
inline constexpr uint8_t MSP_MOTOR = 104;
inline constexpr uint8_t MSP_MISC = 114;
inline constexpr uint8_t MSP_BOXNAMES = 116;
inline constexpr uint8_t MSP_BOXIDS = 119;
inline constexpr uint8_t MSP_MOTOR_3D_CONFIG = 124;
inline constexpr uint8_t MSP_RC_DEADBAND = 125;
inline constexpr uint8_t MSP_MOTOR_CONFIG = 131;
inline constexpr uint8_t MSP_ESC_SENSOR_DATA = 134;
inline constexpr uint8_t MSP_MOTOR_TELEMETRY = 139;
inline constexpr uint8_t MSP_SET_MOTOR = 214;
inline constexpr uint8_t MSP_SET_PASSTHROUGH = 245;
}  // namespace MspCmd

inline constexpr uint8_t MspPreamble1 = '$';
inline constexpr uint8_t MspPreamble2 = 'M';
inline constexpr uint8_t MspDirRequest = '<';
inline constexpr uint8_t MspDirReply = '>';
inline constexpr uint8_t MspDirError = '!';
inline constexpr uint8_t MspDirErrorAlt = '|';
// Size byte of a long reply: a 16-bit length follows, or the payload runs until a pause.
inline constexpr uint8_t MspOpenSize = 255;
// Bytes of the 16-bit length of a long reply.
inline constexpr int MspLongLengthBytes = 2;
// Largest payload one size byte can announce in a request.
inline constexpr int MspMaxRequestPayload = 255;
// An open-ended payload longer than this is no reply of ours: the frame counts as broken.
inline constexpr int MspMaxOpenPayload = 4096;
// An open-ended payload that still flows after this long counts as broken, in ms.
inline constexpr int64_t MspMaxOpenPayloadMs = 5000;

// The bytes of a payload as the request builder takes them.
std::span<const uint8_t> MspPayload(const QByteArray& Bytes);

// One request frame; empty when the payload is longer than one size byte can announce.
QByteArray MspEncodeRequest(uint8_t Opcode, std::span<const uint8_t> Data);

// The fields of a reply, in the order they arrive.
enum class TMspField : uint8_t {
    Preamble1,
    Preamble2,
    Direction,
    Size,
    Command,
    Data,
    Checksum,
    Done
};

// What one read did for the field being read: as the link logs it.
enum class TMspByteOutcome : int8_t { Fault = -1, TimeOut = 0, Accepted = 1 };

// Checks a reply as its bytes come. Take each byte, or std::nullopt for a read that timed out,
// until Finished. The frame then is either valid (checksum right) or broken.
class TMspReplyParser {
  public:
    TMspField Field() const { return FField; }
    // The field's name as the log shows it ("Preamble1", "Size", "Data", ...).
    QString FieldName() const;
    bool Finished() const { return FField == TMspField::Done; }
    // True while the payload of a size-255 reply is being read.
    bool InOpenPayload() const { return FField == TMspField::Data && FSize == MspOpenSize; }

    TMspByteOutcome Take(std::optional<uint8_t> Byte);
    // An open-ended payload ran past its time: the frame is broken.
    void Overrun();

    bool Valid() const { return FValid; }
    // The frame came to the end its size announced, but its checksum did not match.
    bool ChecksumWrong() const { return FChecksumWrong; }
    // A valid reply with the success direction.
    bool Success() const { return FValid && FDirection == MspDirReply; }
    uint8_t Command() const { return FCommand; }
    // The payload; empty for a broken frame.
    const QByteArray& Data() const { return FData; }
    // Every byte taken so far, as it came off the line.
    const QByteArray& Frame() const { return FFrame; }
    // The failing fields, "TimeOut" for a missing byte and "MSP_Error response" for an error
    // reply, joined by "+".
    const QString& ErrorText() const { return FErrorText; }

  private:
    TMspByteOutcome Expect(std::optional<uint8_t> Byte, std::initializer_list<uint8_t> Values);
    TMspByteOutcome TakeData(std::optional<uint8_t> Byte);
    TMspByteOutcome TakeChecksum(std::optional<uint8_t> Byte);
    void TakeLongLength();
    void ReadOnAsOpenPayload();
    void EndOfData();
    void TakeLastByteAsChecksum();
    void AddError(const QString& Text);
    void Finish(bool Valid);

    TMspField FField = TMspField::Preamble1;
    uint8_t FDirection = 0;
    uint8_t FSize = 0;
    uint8_t FCommand = 0;
    uint8_t FChecksum = 0;
    int FDataCount = 0;
    // A long reply whose length was read: FLengthBytes hold it, FData only the payload.
    bool FCounted = false;
    int FCountedLength = 0;
    QByteArray FLengthBytes;
    bool FValid = false;
    bool FChecksumWrong = false;
    QByteArray FData;
    QByteArray FFrame;
    QString FErrorText;
};

// The commands of the whole replies (good checksum, either direction) in Bytes, read off the
// line up to a pause, frame by frame from their start, in order. A frame that came to its end
// with a wrong checksum is passed over (its command may be what was damaged); bytes that are no
// frame end the replies, as what follows them cannot be told apart from a frame's inside.
std::vector<uint8_t> MspLeadingReplies(const QByteArray& Bytes);

// Values at ByteIdx of a payload (little-endian), or DefaultVal when they do not lie wholly
// inside it. The index is wider than a byte because the board information runs past 255.
uint8_t GetMSPdata_u8(const QByteArray& aData, int ByteIdx, uint8_t DefaultVal);
uint16_t GetMSPdata_u16(const QByteArray& aData, int ByteIdx, uint16_t DefaultVal);
uint32_t GetMSPdata_u32(const QByteArray& aData, int ByteIdx, uint32_t DefaultVal);
