#pragma once

// The WAV preview of start-up tunes: PCM, mono, 44100 samples per second, 16 bits per sample.

#include "foundation/music/music_codec.h"

#include <QString>

#include <cstdint>

enum TWaveForm { wfSinus, wfSawtooth, wfTriangle, wfPulse };

inline constexpr uint32_t WavSampleRate = 44100;

// Renders the tone list number Index (1-8) of Sounds, or all eight lists mixed when Index is 0,
// into the WAV file FileName. HalfFreq plays every tone an octave lower; the lists themselves
// stay unchanged. True when the whole file was written; a preview without sound writes nothing
// and gives false.
bool RenderMusicToWav(const QString& FileName, const TSoundsArray* Sounds, uint8_t Index,
                      TWaveForm WaveForm, bool HalfFreq);
