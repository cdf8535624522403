// The music codec both ways. The first input byte picks the direction and the options: bit 0
// set reads the rest as a music script, clear as the 48 note bytes of a setup section; bits 1
// and 2 choose the slash and the blank of the written script.

#include "fuzz/common/fuzz_support.h"

#include "foundation/music/music_codec.h"

#include <algorithm>

namespace {

int NoteCount(const TEep_Note_Array& Notes) {
    return static_cast<int>(std::count_if(Notes.begin(), Notes.end(),
                                          [](uint8_t Note) { return Note != EmptyNoteSlot; }));
}

// A script the codec wrote reads back into notes that it writes as the same script.
void CheckScriptIsStable(const QString& Script, int Count, bool WithSlash, bool WithSpace) {
    TEep_Note_Array Notes{};
    TSoundsArray Sounds;
    FUZZ_CHECK(ParseMusicScript(Script, 8, 0, Notes, &Sounds, 1, false));
    FUZZ_CHECK_EQ(NoteCount(Notes), Count);
    // Every note plays as a tone, some with a silence after it.
    FUZZ_CHECK(static_cast<int>(Sounds[0].size()) >= Count);
    FUZZ_CHECK(static_cast<int>(Sounds[0].size()) <= 2 * Count);
    QString Again;
    FUZZ_CHECK(MusicNotesToScript(Notes, WithSlash, WithSpace, Again));
    FUZZ_CHECK_EQ(Again, Script);
}

void CheckNoteBytes(const QByteArray& Bytes, bool WithSlash, bool WithSpace) {
    TEep_Note_Array Notes;
    Notes.fill(EmptyNoteSlot);
    std::copy_n(Bytes.constData(), std::min<qsizetype>(Bytes.size(), MusicNoteCount),
                Notes.begin());
    QString Script;
    if (!MusicNotesToScript(Notes, WithSlash, WithSpace, Script) || NoteCount(Notes) == 0)
        return;
    CheckScriptIsStable(Script, NoteCount(Notes), WithSlash, WithSpace);
}

void CheckScript(const QString& Script, bool WithSlash, bool WithSpace) {
    TEep_Note_Array Notes{};
    TSoundsArray Sounds;
    const uint8_t Index = 3;
    if (!ParseMusicScript(Script, 15, 15, Notes, &Sounds, Index, false))
        return;
    const int Count = NoteCount(Notes);
    FUZZ_CHECK(Count > 0 && Count <= MusicNoteCount);
    // Read notes fill the slots from the first on.
    FUZZ_CHECK(std::all_of(Notes.begin(), Notes.begin() + Count,
                           [](uint8_t Note) { return Note != EmptyNoteSlot; }));
    FUZZ_CHECK(Sounds[Index - 1].size() >= static_cast<size_t>(Count));
    for (const TSound& Tone : Sounds[Index - 1])
        FUZZ_CHECK(Tone.Freq >= 0 && Tone.len > 0);
    QString Written;
    FUZZ_CHECK(MusicNotesToScript(Notes, WithSlash, WithSpace, Written));
    CheckScriptIsStable(Written, Count, WithSlash, WithSpace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0)
        return 0;
    FuzzQuietProcess();
    const uint8_t Mode = Data[0];
    const QByteArray Rest = FuzzBytes(Data + 1, Size - 1);
    const bool WithSlash = Mode & 2;
    const bool WithSpace = Mode & 4;
    if (Mode & 1)
        CheckScript(QString::fromUtf8(Rest), WithSlash, WithSpace);
    else
        CheckNoteBytes(Rest, WithSlash, WithSpace);
    return 0;
}
