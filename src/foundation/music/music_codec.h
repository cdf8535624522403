#pragma once

// The ESC start-up tune: 48 note bytes plus one configuration byte in the setup section, the
// music script in which users edit it (for example "C5 1/8 E5 1/8 G5 1/4 P1/8"), and the tone
// lists from which the WAV preview is rendered.
//
// Note byte (bits 7..0): bits 7-6 length index, bits 5-4 octave index (3 for a pause), bits 3-0
// note code (0-11 notes C..B, 12 a pause of 1/8..1/1, 13 and 14 a pause of 1/128..1/16, 15
// invalid). 0xFF is an empty slot, skipped wherever notes are read.

#include "foundation/constants.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int MusicNoteCount = 48;
inline constexpr uint8_t EmptyNoteSlot = 0xFF;

using TEep_Note_Array = std::array<uint8_t, MusicNoteCount>;

// One ESC's tune. Eep_Note_Config: note length in the high nibble, note interval in the low
// nibble; 0xFF (both nibbles 15) makes the tone list use DEFAULT32_Eep_Note_Config_MusicOn.
struct TVorlekMusic {
    TEep_Note_Array Eep_Note_Array{};
    uint8_t Eep_Note_Config = 0;
};
using TVorlekMusicAr = std::array<TVorlekMusic, ESCSlotCount>;
using PVorlekMusicAr = TVorlekMusicAr*;

struct TMusicNote {
    uint8_t Value;   // note code
    const char* ID;  // name in the script
    double Freq;     // Hz in octave 7; 0 for a pause
};
struct TOctave {
    const char* ID;
    uint8_t Divi;  // the octave-7 frequency divided by this gives the tone
};
struct TNoteLen {
    const char* ID;
    uint8_t Divi;  // 1/Divi of a whole note
};

inline constexpr int NotesSignCount = 20;
extern const std::array<TMusicNote, NotesSignCount> NotesSignAr;
extern const std::array<TOctave, 4> NoteOctaveAr;  // by octave index
extern const std::array<TNoteLen, 4> NoteLenAr;    // by length index
extern const std::array<TNoteLen, 8> PauseLenAr;   // 1/128 .. 1/1

// One tone of a preview.
struct TSound {
    double Freq = 0;   // Hz; 0 for silence
    uint32_t len = 0;  // milliseconds
};
using TSounds = std::vector<TSound>;
using TSoundsArray = std::array<TSounds, ESCSlotCount>;  // one list per ESC slot 1-8
using PSoundsArray = TSoundsArray*;

inline constexpr uint8_t DEFAULT32_Eep_Note_Config_MusicOn = 0x80;  // length 8, interval 0
inline constexpr uint8_t DEFAULT32_Eep_Note_Config = 0xFF;
inline constexpr TEep_Note_Array DEFAULT32_Eep_Note_Array = [] {
    TEep_Note_Array Notes{};
    Notes.fill(EmptyNoteSlot);
    return Notes;
}();
// A preset tune the music editor loads in one step.
extern const TEep_Note_Array DEFAULT32_Eep_Note_Array_GOT;

// Turns Script into note bytes (Notes is first filled with empty slots) and, when Sounds is
// given, rebuilds its list number Index (1-8) as the tone list of the script. NoteLength and
// NoteInterval (the nibbles of the configuration byte) only affect the tone list. True when the
// whole script was read and holds at least one note; errors are shown only when ShowErrors, and
// the notes read before an error stay in Notes.
bool ParseMusicScript(const QString& Script, uint8_t NoteLength, uint8_t NoteInterval,
                      TEep_Note_Array& Notes, PSoundsArray Sounds, uint8_t Index, bool ShowErrors);

// Writes the script of Notes: WithSlash writes "1/" in front of every length, WithSpace
// separates octave and length and the notes by one blank. False, with an error box, when a byte
// is invalid; Script then still holds the text with its index marks.
bool MusicNotesToScript(const TEep_Note_Array& Notes, bool WithSlash, bool WithSpace,
                        QString& Script);

// Replaces every C, C# and Db by D, keeping length and octave; true when a byte changed.
bool FixNotesCtoD(TEep_Note_Array& Notes);

// The longest run of 1 to MaxLen decimal digits starting at Pos (1-based); empty when the
// character at Pos is no digit.
QString DigitPrefix(const QString& Text, int Pos, int MaxLen);
