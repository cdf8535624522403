/*
 * Builds MSP request frames, parses reply frames one byte at a time, and reads little-endian
 * fields from payloads. TMspReplyParser is a state machine over FField: Take receives either a
 * byte or nullopt for a pause, checks fixed bytes through Expect, and passes the payload and
 * checksum to TakeData and TakeChecksum. A payload whose size byte is MspOpenSize is open-ended.
 * Its first two bytes may give a longer length, or it ends at a pause with its last byte as the
 * checksum. Every ending goes through Finish, which sets validity and moves to Done.
 * MspLeadingReplies drives parsers over a buffer.
 */
#include "links/msp/msp_frame.h"

std::span<const uint8_t> MspPayload(const QByteArray& Bytes) {
    // The span points into Bytes' own storage, so it is usable only while that array lives
    // unchanged.
    return {reinterpret_cast<const uint8_t*>(Bytes.constData()),
            static_cast<std::size_t>(Bytes.size())};
}

QByteArray MspEncodeRequest(uint8_t Opcode, std::span<const uint8_t> Data) {
    // An oversized payload yields an empty frame instead of a truncated one. The check must come
    // before the size is cast to one byte.
    if (Data.size() > MspMaxRequestPayload)
        return {};
    const auto Size = static_cast<uint8_t>(Data.size());
    QByteArray Frame;
    Frame.reserve(static_cast<int>(Data.size()) + 6);
    Frame.append(static_cast<char>(MspPreamble1));
    Frame.append(static_cast<char>(MspPreamble2));
    Frame.append(static_cast<char>(MspDirRequest));
    Frame.append(static_cast<char>(Size));
    Frame.append(static_cast<char>(Opcode));
    // The checksum XORs the size, the opcode and every data byte. Size 2, opcode 0x20 and data
    // 0x01 0x03 give 0x22, then 0x23, then 0x20.
    uint8_t Checksum = Size ^ Opcode;
    for (const uint8_t Byte : Data) {
        Frame.append(static_cast<char>(Byte));
        Checksum ^= Byte;
    }
    Frame.append(static_cast<char>(Checksum));
    return Frame;
}

QString TMspReplyParser::FieldName() const {
    switch (FField) {
        case TMspField::Preamble1:
            return QStringLiteral("Preamble1");
        case TMspField::Preamble2:
            return QStringLiteral("Preamble2");
        case TMspField::Direction:
            return QStringLiteral("Direction");
        case TMspField::Size:
            return QStringLiteral("Size");
        case TMspField::Command:
            return QStringLiteral("Command");
        case TMspField::Data:
            return QStringLiteral("Data");
        case TMspField::Checksum:
            return QStringLiteral("Checksum");
        case TMspField::Done:
            break;
    }
    // Done has no name, so an empty string comes back once the frame has ended.
    return QString();
}

TMspByteOutcome TMspReplyParser::Take(std::optional<uint8_t> Byte) {
    // Every real byte is kept in FFrame, whether or not the frame parses. A pause adds nothing.
    if (Byte)
        FFrame.append(static_cast<char>(*Byte));
    switch (FField) {
        case TMspField::Preamble1: {
            const TMspByteOutcome Outcome = Expect(Byte, {MspPreamble1});
            if (Outcome == TMspByteOutcome::Accepted)
                FField = TMspField::Preamble2;
            return Outcome;
        }
        case TMspField::Preamble2: {
            const TMspByteOutcome Outcome = Expect(Byte, {MspPreamble2});
            if (Outcome == TMspByteOutcome::Accepted)
                FField = TMspField::Direction;
            return Outcome;
        }
        case TMspField::Direction: {
            const TMspByteOutcome Outcome =
                Expect(Byte, {MspDirReply, MspDirError, MspDirErrorAlt});
            if (Outcome == TMspByteOutcome::Accepted) {
                // Both error directions are still accepted, so the rest of the frame is read and
                // consumed. The reply is only flagged in the error text.
                FDirection = *Byte;
                if (FDirection != MspDirReply)
                    AddError(QStringLiteral("MSP_Error response"));
                FField = TMspField::Size;
            }
            return Outcome;
        }
        case TMspField::Size: {
            const TMspByteOutcome Outcome = Expect(Byte, {});
            if (Outcome == TMspByteOutcome::Accepted) {
                FSize = *Byte;
                FField = TMspField::Command;
            }
            return Outcome;
        }
        case TMspField::Command: {
            const TMspByteOutcome Outcome = Expect(Byte, {});
            if (Outcome == TMspByteOutcome::Accepted) {
                FCommand = *Byte;
                // The checksum starts from size XOR command, matching MspEncodeRequest, so the
                // data bytes then fold in.
                FChecksum = FSize ^ FCommand;
                // A size of 0 goes straight to the checksum.
                FField = FSize == 0 ? TMspField::Checksum : TMspField::Data;
            }
            return Outcome;
        }
        case TMspField::Data:
            return TakeData(Byte);
        case TMspField::Checksum:
            return TakeChecksum(Byte);
        case TMspField::Done:
            break;
    }
    // Done, or any other field, lands here: a byte taken after the frame ends is a Fault.
    return TMspByteOutcome::Fault;
}

void TMspReplyParser::Overrun() {
    // An already finished frame keeps its outcome and error text.
    if (Finished())
        return;
    AddError(QStringLiteral("Overrun"));
    Finish(false);
}

// Any byte is accepted when Values is empty. A missing or unexpected byte breaks the frame.
TMspByteOutcome TMspReplyParser::Expect(std::optional<uint8_t> Byte,
                                        std::initializer_list<uint8_t> Values) {
    if (!Byte) {
        AddError(QStringLiteral("TimeOut"));
        Finish(false);
        return TMspByteOutcome::TimeOut;
    }
    if (Values.size() == 0 || std::find(Values.begin(), Values.end(), *Byte) != Values.end())
        return TMspByteOutcome::Accepted;
    AddError(FieldName());
    Finish(false);
    return TMspByteOutcome::Fault;
}

TMspByteOutcome TMspReplyParser::TakeData(std::optional<uint8_t> Byte) {
    if (!Byte) {
        // A pause is how an open-ended payload ends; any other payload is short of bytes.
        if (FSize != MspOpenSize)
            AddError(QStringLiteral("TimeOut"));
        // When the pause comes before the counted length is reached, the two length bytes go back
        // into the payload before it is closed as open-ended.
        if (FCounted)
            ReadOnAsOpenPayload();
        EndOfData();
        return TMspByteOutcome::TimeOut;
    }
    FData.append(static_cast<char>(*Byte));
    FChecksum ^= *Byte;
    ++FDataCount;
    // A fixed size ends when the byte count reaches the size byte. A counted payload compares
    // FData, with its length bytes removed, to the counted length. An uncounted open payload tries
    // to read a length once MspLongLengthBytes bytes have arrived, and overruns past the cap.
    if (FSize != MspOpenSize) {
        if (FDataCount == FSize)
            FField = TMspField::Checksum;
    } else if (FCounted) {
        if (FData.size() == FCountedLength)
            FField = TMspField::Checksum;
    } else if (FDataCount > MspMaxOpenPayload) {
        Overrun();
    } else if (FDataCount == MspLongLengthBytes) {
        TakeLongLength();
    }
    return TMspByteOutcome::Accepted;
}

// The first two bytes of a long reply are its length when they give one that only a long reply
// needs and our cap allows; the sender of an open-ended payload gives none.
void TMspReplyParser::TakeLongLength() {
    const int Length = GetMSPdata_u16(FData, 0, 0);
    // A length that the one-byte size could have carried, or one above the cap, means the first
    // bytes are plain data.
    if (Length < MspOpenSize || Length > MspMaxOpenPayload)
        return;
    FCounted = true;
    FCountedLength = Length;
    FLengthBytes = FData;
    FData.clear();
}

// The stream did not keep to the length read: the length bytes go back into the payload, which
// now ends at a pause.
void TMspReplyParser::ReadOnAsOpenPayload() {
    FCounted = false;
    FData.prepend(FLengthBytes);
    FLengthBytes.clear();
}

void TMspReplyParser::EndOfData() {
    // A fixed-size payload that pauses is short, so the frame fails.
    if (FSize != MspOpenSize) {
        Finish(false);
        return;
    }
    // Exactly 255 bytes so far (counted in one byte) look like a complete payload: the checksum
    // is still to come.
    if (static_cast<uint8_t>(FDataCount) == MspOpenSize)
        FField = TMspField::Checksum;
    else
        TakeLastByteAsChecksum();
}

TMspByteOutcome TMspReplyParser::TakeChecksum(std::optional<uint8_t> Byte) {
    // A matching checksum finishes the frame as valid.
    if (Byte && *Byte == FChecksum) {
        Finish(true);
        return TMspByteOutcome::Accepted;
    }
    // When the length was counted and the checksum fails, the length was taken wrongly. The length
    // bytes rejoin the payload, and this byte is read again as data.
    if (FCounted) {
        ReadOnAsOpenPayload();
        FField = TMspField::Data;
        return TakeData(Byte);
    }
    AddError(Byte ? FieldName() : QStringLiteral("TimeOut"));
    if (FSize == MspOpenSize) {
        TakeLastByteAsChecksum();
    } else {
        // ChecksumWrong is set only when a byte arrived and did not match. A timeout leaves it
        // false, which lets MspLeadingReplies skip the frame rather than stop.
        FChecksumWrong = Byte.has_value();
        Finish(false);
    }
    return Byte ? TMspByteOutcome::Fault : TMspByteOutcome::TimeOut;
}

// The running checksum already holds the last byte, so a right checksum leaves it 0. A reply
// that carried nothing but a checksum (or not even that) is no reply.
void TMspReplyParser::TakeLastByteAsChecksum() {
    // The data holds its final byte, which is the checksum, so fewer than two bytes means no
    // payload.
    if (FData.size() < 2) {
        AddError(QStringLiteral("NoData"));
        Finish(false);
        return;
    }
    FData.chop(1);
    Finish(FChecksum == 0);
}

void TMspReplyParser::AddError(const QString& Text) {
    // Errors pile up joined by '+', for example "MSP_Error response+TimeOut".
    if (!FErrorText.isEmpty())
        FErrorText += QLatin1Char('+');
    FErrorText += Text;
}

void TMspReplyParser::Finish(bool Valid) {
    FValid = Valid;
    // A failed frame drops its payload, so callers never see a partial one.
    if (!Valid)
        FData.clear();
    FField = TMspField::Done;
}

std::vector<uint8_t> MspLeadingReplies(const QByteArray& Bytes) {
    std::vector<uint8_t> Commands;
    int Next = 0;
    // Frames are parsed back to back from the start. Each valid frame adds its command. A checksum
    // mismatch skips that frame and goes on, and any other failure ends the scan.
    while (Next < Bytes.size()) {
        TMspReplyParser Parser;
        while (!Parser.Finished() && Next < Bytes.size())
            Parser.Take(static_cast<uint8_t>(Bytes[Next++]));
        // The pause that ended the bytes, for as long as the parser waits for more.
        while (!Parser.Finished())
            Parser.Take(std::nullopt);
        if (Parser.Valid())
            Commands.push_back(Parser.Command());
        else if (!Parser.ChecksumWrong())
            break;
    }
    return Commands;
}

uint8_t GetMSPdata_u8(const QByteArray& aData, int ByteIdx, uint8_t DefaultVal) {
    // A negative or out-of-range index returns DefaultVal instead of reading.
    if (ByteIdx < 0 || ByteIdx >= aData.size())
        return DefaultVal;
    return static_cast<uint8_t>(aData[ByteIdx]);
}

uint16_t GetMSPdata_u16(const QByteArray& aData, int ByteIdx, uint16_t DefaultVal) {
    // Both bytes must be present, low byte first, so bytes 34 12 read as 0x1234.
    if (ByteIdx < 0 || ByteIdx + 1 >= aData.size())
        return DefaultVal;
    return static_cast<uint16_t>(GetMSPdata_u8(aData, ByteIdx, 0) |
                                 GetMSPdata_u8(aData, ByteIdx + 1, 0) << 8);
}

uint32_t GetMSPdata_u32(const QByteArray& aData, int ByteIdx, uint32_t DefaultVal) {
    // The value is two little-endian halves, the lower one at ByteIdx. All four bytes must be
    // present, or DefaultVal comes back.
    if (ByteIdx < 0 || ByteIdx + 3 >= aData.size())
        return DefaultVal;
    return static_cast<uint32_t>(GetMSPdata_u16(aData, ByteIdx, 0)) |
           static_cast<uint32_t>(GetMSPdata_u16(aData, ByteIdx + 2, 0)) << 16;
}
