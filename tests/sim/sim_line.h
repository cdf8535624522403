#pragma once

// The time a serial line takes, as a simulator on its far side plays it: bytes from the PC keep
// the line towards the device busy for 10 bits each at the set rate, an answer leaves once what
// came before it is through and then takes its own time on the line back. The rig queues each
// send after the one before it, so every delay counts from the due time of the previous send.
// At rate 0 the bytes take no time. Not locked: the simulator calls it under its own lock.

#include <QByteArray>

#include <cstdint>

class TPtyRig;

class TSimLine {
  public:
    // Paces the line at Baudrate bit/s; 0 turns pacing off.
    void SetBaudrate(int Baudrate) { FBaudrate = Baudrate; }
    // Bytes that crossed the line each way (echoes not counted).
    int64_t BytesIn() const { return FBytesIn; }
    int64_t BytesOut() const { return FBytesOut; }

    // Count bytes from the PC arrive now.
    void Arrive(qsizetype Count);
    // Data goes back to the PC as the echo of what arrived, as soon as it is through.
    void Echo(TPtyRig& Rig, const QByteArray& Data);
    // Data answers what arrived, ExtraMs after the line back is free; nothing for no data.
    void Answer(TPtyRig& Rig, const QByteArray& Data, double ExtraMs);

  private:
    double ByteMs() const;
    void SendAt(TPtyRig& Rig, const QByteArray& Data, double DueMs);

    int FBaudrate = 0;
    double FNowMs = 0;      // when the last bytes arrived
    double FInFreeMs = 0;   // when the line towards the device is free again
    double FOutFreeMs = 0;  // when the line towards the PC is free again
    double FLastDueMs = 0;  // due time of the last send queued on the rig
    int64_t FBytesIn = 0;
    int64_t FBytesOut = 0;
};
