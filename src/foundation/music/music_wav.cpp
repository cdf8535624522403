#include "foundation/music/music_wav.h"

#include "foundation/util/whole_file_save.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr uint16_t WavFormatPCM = 1;
constexpr uint16_t WavChannels = 1;
constexpr uint16_t WavBitsPerSample = 16;
constexpr uint16_t WavBlockAlign = WavChannels * WavBitsPerSample / 8;
constexpr uint32_t WavBytesPerSecond = WavSampleRate * WavBlockAlign;
constexpr uint32_t WavFormatBlockSize = 20;  // the 16 PCM bytes, a zero extra size, 2 zero bytes
// RIFF size = data bytes + this: "WAVE", the "fmt " chunk and the "data" chunk header.
constexpr uint32_t WavRiffOverhead = 4 + 8 + WavFormatBlockSize + 8;

constexpr uint32_t MsPerSecond = 1000;
constexpr int MixedVolumePercent = 80;  // shared among the lists that sound
constexpr double PercentScale = 100;
constexpr double SampleAmplitude = 65535.0 / 2;
constexpr int PulseHighPercent = 5;  // the pulse is high for the last 5 % of each period

uint64_t ToneSampleCount(const TSound& Tone) {
    return static_cast<uint64_t>(Tone.len) * WavSampleRate / MsPerSecond;
}

uint64_t ListSampleCount(const TSounds& Tones) {
    uint64_t Total = 0;
    for (const TSound& Tone : Tones)
        Total += ToneSampleCount(Tone);
    return Total;
}

// A square wave, -1 and +1 for the last 5 % of each period. The edge counter follows the
// sample number, so it is carried from sample to sample.
class TPulseWave {
  public:
    explicit TPulseWave(double Freq)
        : FPeriod(Freq > 0 ? std::llround(WavSampleRate / Freq)
                           : std::numeric_limits<int32_t>::max()),
          FHigh(FPeriod * PulseHighPercent / 100),
          FEdge(FPeriod) {}
    double Next(int64_t N) {
        if (N == FEdge)
            FEdge += FPeriod;
        return N < FEdge - FHigh ? -1.0 : 1.0;
    }

  private:
    int64_t FPeriod;
    int64_t FHigh;
    int64_t FEdge;
};

double WaveValue(TWaveForm WaveForm, double Freq, int64_t N, TPulseWave& Pulse) {
    const double X = static_cast<double>(N) * 2 * std::numbers::pi * Freq / WavSampleRate;
    const double T = X / (2 * std::numbers::pi);
    switch (WaveForm) {
        case wfSinus:
            return std::sin(X);
        case wfSawtooth:
            return 2 * (T - std::floor(T)) - 1;
        case wfTriangle: {
            const double TShifted = T + 0.25;
            return std::fabs((TShifted - std::floor(TShifted + 0.5)) * 4) - 1;
        }
        case wfPulse:
            return Pulse.Next(N);
    }
    return 0;
}

// Lays the list out from sample 0, tone after tone, and adds it to Mix.
void MixList(const TSounds& Tones, bool HalfFreq, TWaveForm WaveForm, int Volume,
             std::vector<int32_t>& Mix) {
    size_t Pos = 0;
    for (const TSound& Tone : Tones) {
        const double Freq = HalfFreq && Tone.Freq > 0 ? Tone.Freq / 2 : Tone.Freq;
        const auto Count = static_cast<int64_t>(ToneSampleCount(Tone));
        TPulseWave Pulse(Freq);
        for (int64_t N = 0; N < Count; ++N, ++Pos) {
            const double Value = Volume * WaveValue(WaveForm, Freq, N, Pulse);
            // nearbyint rounds half to even in the default rounding mode.
            Mix[Pos] +=
                static_cast<int32_t>(std::nearbyint(Value / PercentScale * SampleAmplitude));
        }
    }
}

void AppendU16(QByteArray& Bytes, uint16_t Value) {  // little-endian
    Bytes.append(static_cast<char>(Value & 0xFF));
    Bytes.append(static_cast<char>(Value >> 8));
}

void AppendU32(QByteArray& Bytes, uint32_t Value) {  // little-endian
    AppendU16(Bytes, static_cast<uint16_t>(Value & 0xFFFF));
    AppendU16(Bytes, static_cast<uint16_t>(Value >> 16));
}

QByteArray BuildWavImage(const std::vector<int32_t>& Mix) {
    const auto DataBytes = static_cast<uint32_t>(Mix.size() * WavBlockAlign);
    QByteArray Image;
    Image.reserve(static_cast<qsizetype>(DataBytes + WavRiffOverhead + 8));
    Image.append("RIFF");
    AppendU32(Image, DataBytes + WavRiffOverhead);
    Image.append("WAVE");
    Image.append("fmt ");
    AppendU32(Image, WavFormatBlockSize);
    AppendU16(Image, WavFormatPCM);
    AppendU16(Image, WavChannels);
    AppendU32(Image, WavSampleRate);
    AppendU32(Image, WavBytesPerSecond);
    AppendU16(Image, WavBlockAlign);
    AppendU16(Image, WavBitsPerSample);
    AppendU16(Image, 0);  // extra format bytes
    AppendU16(Image, 0);  // padding to the 20-byte block
    Image.append("data");
    AppendU32(Image, DataBytes);
    for (const int32_t Sample : Mix)
        AppendU16(Image, static_cast<uint16_t>(Sample & 0xFFFF));
    return Image;
}

// Writes the whole image or nothing: a failed write keeps an older file as it was.
bool SaveImage(const QString& FileName, const QByteArray& Image) {
    return !SaveWholeFile(FileName, Image).Failed() && QFile::exists(FileName);
}

}  // namespace

bool RenderMusicToWav(const QString& FileName, const TSoundsArray* Sounds, uint8_t Index,
                      TWaveForm WaveForm, bool HalfFreq) {
    if (Sounds == nullptr || Index > Sounds->size())
        return false;
    const size_t First = Index == 0 ? 0 : Index - 1u;
    const size_t Last = Index == 0 ? Sounds->size() - 1 : Index - 1u;

    int Lists = 0;
    uint64_t Total = 0;
    for (size_t List = First; List <= Last; ++List) {
        const uint64_t ListTotal = ListSampleCount((*Sounds)[List]);
        if (ListTotal > 0)
            ++Lists;
        Total = std::max(Total, ListTotal);
    }
    // The RIFF size field must hold the whole file.
    const uint64_t MaxSamples =
        (std::numeric_limits<uint32_t>::max() - WavRiffOverhead) / WavBlockAlign;
    if (Total == 0 || Total > MaxSamples)
        return false;

    const int Volume = MixedVolumePercent / Lists;
    std::vector<int32_t> Mix(static_cast<size_t>(Total), 0);
    for (size_t List = First; List <= Last; ++List) {
        MixList((*Sounds)[List], HalfFreq, WaveForm, Volume, Mix);
    }
    return SaveImage(FileName, BuildWavImage(Mix));
}
