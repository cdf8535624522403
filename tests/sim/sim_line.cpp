/*
 * Paces simulator output by keeping due times in milliseconds: Arrive moves the inbound free time,
 * Echo and Answer choose due times, and SendAt turns each into the rig's delay after the previous
 * send.
 */
#include "sim/sim_line.h"

#include "sim/pty_rig.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// A byte on the line: start bit, 8 data bits, stop bit.
constexpr double BitsPerByte = 10.0;

}  // namespace

double TSimLine::ByteMs() const {
    // At 9600 bit/s a byte takes 10 × 1000 / 9600 ≈ 1.04 ms.
    return FBaudrate > 0 ? BitsPerByte * 1000.0 / FBaudrate : 0.0;
}

void TSimLine::Arrive(qsizetype Count) {
    using namespace std::chrono;
    FNowMs = duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    FBytesIn += Count;
    // New bytes queue behind those still arriving.
    FInFreeMs = std::max(FNowMs, FInFreeMs) + ByteMs() * static_cast<double>(Count);
}

void TSimLine::Echo(TPtyRig& Rig, const QByteArray& Data) {
    FOutFreeMs = std::max(FOutFreeMs, FInFreeMs);
    SendAt(Rig, Data, FInFreeMs);
}

void TSimLine::Answer(TPtyRig& Rig, const QByteArray& Data, double ExtraMs) {
    if (Data.isEmpty())
        return;
    FBytesOut += Data.size();
    FOutFreeMs =
        std::max(FInFreeMs, FOutFreeMs) + ExtraMs + ByteMs() * static_cast<double>(Data.size());
    SendAt(Rig, Data, FOutFreeMs);
}

void TSimLine::SendAt(TPtyRig& Rig, const QByteArray& Data, double DueMs) {
    // The rig counts the delay from the previous send, so it is taken from the later of now and
    // FLastDueMs; rounding up keeps sends from going early.
    const double From = std::max(FNowMs, FLastDueMs);
    Rig.Send(Data, static_cast<int>(std::ceil(std::max(DueMs - From, 0.0))));
    FLastDueMs = std::max(DueMs, From);
}
