/*
 * Converts between the music script and the 48 note bytes, and while parsing builds the
 * millisecond tone list for the WAV preview. ParseMusicScript cleans the script, then reads each
 * note's name, sign, octave and digit length. It looks each part up in the shared tables by text
 * and packs the row indices with MakeNoteByte. AppendTone turns each note into a tone plus an
 * optional silence. MusicNotesToScript unpacks the bytes with the same shifts and looks the rows
 * up by index, so both directions depend on the table order.
 */
#include "foundation/music/music_codec.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/string_format.h"

#include <algorithm>
#include <optional>

namespace {

constexpr uint8_t NoteCodeMask = 0x0F;
constexpr int OctaveShift = 4;
constexpr uint8_t OctaveIndexMask = 0x03;
constexpr int LengthShift = 6;

constexpr uint8_t NoteCodeC = 0;
constexpr uint8_t NoteCodeCSharp = 1;
constexpr uint8_t NoteCodeD = 2;
// Long pauses map PauseLenAr rows 4..7 to length index 0..3, so P8 is 0 and P1 is 3. Short pauses
// use the row itself, so P128 is 0 and P16 is 3.
constexpr uint8_t PauseCodeLong = 12;   // 1/8 .. 1/1
constexpr uint8_t PauseCodeShort = 13;  // 1/128 .. 1/16 (14 is read the same way)
constexpr uint8_t PauseOctaveIndex = 3;
constexpr int LongPauseFirstRow = 4;  // PauseLenAr row of 1/8
constexpr uint8_t LongestShortPauseDivi = 8;

constexpr char PauseName[] = "P";
constexpr char LengthSlash[] = "1/";
// A note length has at most two digits, like "8". A pause length has up to three, like "128".
constexpr int NoteLengthDigits = 2;
constexpr int PauseLengthDigits = 3;

// A whole note lasts 500 ms at note length 8; the length nibble scales it in eighths, and the
// interval nibble adds a silence of interval/32 of the tone.
constexpr uint32_t WholeNoteMs = 500;
constexpr uint32_t NoteLengthScale = 8;
constexpr uint32_t NoteIntervalScale = 32;
// A nibble of 15 means that nibble is not set.
constexpr uint8_t NibbleUseDefault = 15;

// Returns the first row with the code, so code 1 reads back as "C#", never "Db". Codes 12 to 14
// give "P", and 15 gives nothing.
std::optional<size_t> FindNoteByCode(uint8_t Code) {
    for (size_t Row = 0; Row < NotesSignAr.size(); ++Row) {
        if (NotesSignAr[Row].Value == Code)
            return Row;
    }
    return std::nullopt;
}

// The first row whose ID is the text.
template <size_t N, typename TRow>
std::optional<size_t> FindByID(const std::array<TRow, N>& Table, const QString& ID) {
    // An empty text never matches a row.
    if (ID.isEmpty())
        return std::nullopt;
    for (size_t Row = 0; Row < N; ++Row) {
        if (ID == QLatin1String(Table[Row].ID))
            return Row;
    }
    return std::nullopt;
}

uint8_t MakeNoteByte(size_t LengthIndex, size_t OctaveIndex, uint8_t Code) {
    // Length index 2, octave index 0 and code 9 give 0x80 | 0x00 | 9 = 0x89, read back as "A4
    // 1/2".
    return static_cast<uint8_t>(LengthIndex << LengthShift | OctaveIndex << OctaveShift | Code);
}

QString CleanScript(const QString& Script) {
    QString Cleaned = Script;
    Cleaned.remove(QLatin1Char(' '));
    Cleaned.remove(QLatin1Char('\r'));
    Cleaned.remove(QLatin1Char('\n'));
    // Every "1/" disappears, so "C5 1/8 P1/16" becomes "C58P16".
    Cleaned.remove(QLatin1String(LengthSlash));
    return Cleaned;
}

// The one character at the 1-based position Pos, empty past the end.
QString CharAt(const QString& Text, int Pos) {
    return Pos >= 1 && Pos <= Text.size() ? Text.mid(Pos - 1, 1) : QString();
}

bool IsDecimalDigit(QChar Ch) {
    return Ch >= QLatin1Char('0') && Ch <= QLatin1Char('9');
}

// Appends the tone of one note (Freq 0 for a pause) and the silence after it.
void AppendTone(TSounds& Sounds, double Freq, uint8_t LengthDivi, uint8_t NoteLength,
                uint8_t NoteInterval) {
    const uint32_t Len =
        (WholeNoteMs / LengthDivi) * std::max<uint32_t>(NoteLength, 1) / NoteLengthScale;
    Sounds.push_back({Freq, Len});
    // Interval 4 on a 125 ms tone adds 4*125/32 = 15 ms of silence; interval 0 adds none.
    const uint32_t Gap = NoteInterval * Len / NoteIntervalScale;
    if (Gap > 0)
        Sounds.push_back({0, Gap});
}

}  // namespace

// Sharps and flats share a code and a frequency. The three "P" rows make FindByID("P") return the
// code-12 row, whose code the parser then replaces.
const std::array<TMusicNote, NotesSignCount> NotesSignAr = {{
    {0, "C", 2093.00},  {1, "C#", 2217.46}, {1, "Db", 2217.46},  {2, "D", 2349.32},
    {3, "D#", 2489.02}, {3, "Eb", 2489.02}, {4, "E", 2637.02},   {5, "F", 2793.83},
    {6, "F#", 2959.96}, {6, "Gb", 2959.96}, {7, "G", 3135.96},   {8, "G#", 3322.44},
    {8, "Ab", 3322.44}, {9, "A", 3520.00},  {10, "A#", 3729.31}, {10, "Bb", 3729.31},
    {11, "B", 3951.07}, {12, "P", 0},       {13, "P", 0},        {14, "P", 0},
}};

// Index 0 is octave "4", a divisor of 8, so C4 sounds at 2093/8, about 261.6 Hz.
const std::array<TOctave, 4> NoteOctaveAr = {{{"4", 8}, {"5", 4}, {"6", 2}, {"7", 1}}};

const std::array<TNoteLen, 4> NoteLenAr = {{{"8", 8}, {"4", 4}, {"2", 2}, {"1", 1}}};

const std::array<TNoteLen, 8> PauseLenAr = {
    {{"128", 128}, {"64", 64}, {"32", 32}, {"16", 16}, {"8", 8}, {"4", 4}, {"2", 2}, {"1", 1}}};

const TEep_Note_Array DEFAULT32_Eep_Note_Array_GOT = {
    0x54, 0x17, 0x19, 0x5B, 0x19, 0x17, 0x54, 0x3C, 0x12, 0x14, 0x57, 0x99, 0x7C, 0x1B, 0x22, 0x64,
    0x22, 0x1B, 0x59, 0x17, 0x19, 0x9B, 0x3C, 0x14, 0x17, 0x59, 0x17, 0x14, 0x52, 0x14, 0x17, 0x59,
    0x1B, 0x19, 0x57, 0x14, 0x12, 0xD4, 0x7C, 0x14, 0x14, 0x94, 0x17, 0x19, 0x5B, 0x19, 0x17, 0xD4};

QString DigitPrefix(const QString& Text, int Pos, int MaxLen) {
    // Positions below 1 give an empty text.
    if (Pos < 1)
        return QString();
    int Count = 0;
    // Stops at MaxLen: "1284" with MaxLen 3 gives "128".
    while (Count < MaxLen && Pos + Count <= Text.size() &&
           IsDecimalDigit(Text.at(Pos + Count - 1))) {
        ++Count;
    }
    return Text.mid(Pos - 1, Count);
}

bool ParseMusicScript(const QString& Script, uint8_t NoteLength, uint8_t NoteInterval,
                      TEep_Note_Array& Notes, PSoundsArray Sounds, uint8_t Index, bool ShowErrors) {
    // A list number outside 1-8 has no list to rebuild.
    TSounds* Tones = Sounds != nullptr && Index >= 1 && Index <= Sounds->size()
                         ? &(*Sounds)[Index - 1]
                         : nullptr;
    if (Tones != nullptr)
        Tones->clear();
    // Filled before parsing, so slots after the last note stay empty, even after an error.
    Notes.fill(EmptyNoteSlot);
    int Count = 0;
    const QString Cleaned = CleanScript(Script);
    const auto Fail = [ShowErrors](const QString& Msg) {
        if (ShowErrors)
            ShowErrorMsg(Msg);
        return false;
    };

    int P = 1;
    while (P <= Cleaned.size()) {
        // Checked before each note, so exactly 48 notes fit and a 49th fails.
        if (Count == MusicNoteCount) {
            return Fail(
                FormatStr("Script too long!\\n(Up to %d Music Notes are valid)", {MusicNoteCount}));
        }
        // A single remaining character cannot be a whole note.
        if (P == Cleaned.size())
            return Fail("Missing script characters at the end");

        QString Name = CharAt(Cleaned, P);
        ++P;
        const QString Sign = CharAt(Cleaned, P);
        // Lower-case "b" after the letter is a flat, so "Db" is one name; a capital "B" starts the
        // next note.
        if (Sign == QLatin1String("#") || Sign == QLatin1String("b")) {
            Name += Sign;
            ++P;
        }
        const std::optional<size_t> NoteRow = FindByID(NotesSignAr, Name);
        if (!NoteRow) {
            return Fail(FormatStr("Error in Music script!\\n\"%s\"\\nWrong Note \"%s\" at index %d",
                                  {Cleaned, Name, P - 1}));
        }

        QString LengthText;
        size_t LengthIndex = 0;
        // Pauses keep octave index 3, as the byte layout requires.
        size_t OctaveIndex = PauseOctaveIndex;
        uint8_t Code = NotesSignAr[*NoteRow].Value;
        uint8_t LengthDivi = 0;
        if (Name != QLatin1String(PauseName)) {
            const QString Octave = CharAt(Cleaned, P);
            ++P;
            const std::optional<size_t> OctaveRow = FindByID(NoteOctaveAr, Octave);
            if (!OctaveRow) {
                return Fail(
                    FormatStr("Error in Music script!\\n\"%s\"\\nWrong Octave \"%s%s\" at index %d",
                              {Cleaned, Name, Octave, P - 1}));
            }
            // Greedy: in "C516" the text "16" is taken and rejected, because note lengths are only
            // 1, 2, 4 and 8.
            LengthText = DigitPrefix(Cleaned, P, NoteLengthDigits);
            const std::optional<size_t> LengthRow = FindByID(NoteLenAr, LengthText);
            if (!LengthRow) {
                return Fail(FormatStr(
                    "Error in Music script!\\n\"%s\"\\nWrong Length \"%s%s%s\" at index %d",
                    {Cleaned, Name, Octave, LengthText, P}));
            }
            OctaveIndex = *OctaveRow;
            LengthIndex = *LengthRow;
            LengthDivi = NoteLenAr[*LengthRow].Divi;
        } else {
            LengthText = DigitPrefix(Cleaned, P, PauseLengthDigits);
            const std::optional<size_t> PauseRow = FindByID(PauseLenAr, LengthText);
            if (!PauseRow) {
                return Fail(
                    FormatStr("Error in Music script!\\n\"%s\"\\nWrong Length \"%s%s\" at index %d",
                              {Cleaned, PauseName, LengthText, P}));
            }
            LengthDivi = PauseLenAr[*PauseRow].Divi;
            // A divisor of 8 or less (1/8..1/1) is a long pause; 16 and above is a short one.
            if (LengthDivi <= LongestShortPauseDivi) {
                Code = PauseCodeLong;
                LengthIndex = *PauseRow - LongPauseFirstRow;
            } else {
                Code = PauseCodeShort;
                LengthIndex = *PauseRow;
            }
        }

        // Skips the length digits; the name and octave were consumed above.
        P += static_cast<int>(LengthText.size());
        Notes[Count] = MakeNoteByte(LengthIndex, OctaveIndex, Code);
        ++Count;
        // Once both nibbles are 15, they become length 8 and interval 0 for this note and every
        // later one.
        if (NoteLength == NibbleUseDefault && NoteInterval == NibbleUseDefault) {
            NoteLength = DEFAULT32_Eep_Note_Config_MusicOn >> 4;
            NoteInterval = DEFAULT32_Eep_Note_Config_MusicOn & 0x0F;
        }
        if (Tones != nullptr) {
            const double Freq = NotesSignAr[*NoteRow].Freq > 0
                                    ? NotesSignAr[*NoteRow].Freq / NoteOctaveAr[OctaveIndex].Divi
                                    : 0;
            AppendTone(*Tones, Freq, LengthDivi, NoteLength, NoteInterval);
        }
    }
    // An empty or all-blank script fails without a message.
    return Count > 0;
}

bool MusicNotesToScript(const TEep_Note_Array& Notes, bool WithSlash, bool WithSpace,
                        QString& Script) {
    const QString Slash = WithSlash ? QString(LengthSlash) : QString();
    const QString Space = WithSpace ? QStringLiteral(" ") : QString();
    Script.clear();
    bool Ok = true;
    for (int I = 0; I < MusicNoteCount; ++I) {
        const uint8_t Note = Notes[I];
        // Empty slots are skipped, so gaps between notes vanish from the script.
        if (Note == EmptyNoteSlot)
            continue;
        const uint8_t Code = Note & NoteCodeMask;
        const size_t OctaveIndex = (Note >> OctaveShift) & OctaveIndexMask;
        // Two bits remain after the shift, so the length index is 0..3.
        const size_t LengthIndex = Note >> LengthShift;
        const std::optional<size_t> Row = FindNoteByCode(Code);
        // Only code 15 has no row, which leaves the name empty.
        QString Name = Row ? QString(NotesSignAr[*Row].ID) : QString();
        if (Name != QLatin1String(PauseName)) {
            // Octave and length indices are two bits each, so their texts always exist; only
            // the note code can be invalid.
            const QString Octave = NoteOctaveAr[OctaveIndex].ID;
            const QString Length = Slash + NoteLenAr[LengthIndex].ID;
            if (Name.isEmpty()) {
                Name = FormatStr("Index %d:%s", {I, QStringLiteral("?")});
                Ok = false;
            }
            Script += Name + Octave + Space + Length + Space;
        } else {
            const size_t PauseRow =
                Code == PauseCodeLong ? LengthIndex + LongPauseFirstRow : LengthIndex;
            // No blank between "P" and its length, even with WithSpace: "P1/8 ".
            Script += QString(PauseName) + Slash + PauseLenAr[PauseRow].ID + Space;
        }
    }
    Script = TrimText(Script);
    if (!Ok)
        ShowErrorMsg(FormatStr("Error in Music data!\\n\"%s\"", {Script}));
    return Ok;
}

bool FixNotesCtoD(TEep_Note_Array& Notes) {
    bool Changed = false;
    for (uint8_t& Note : Notes) {
        if (Note == EmptyNoteSlot)
            continue;
        const uint8_t Code = Note & NoteCodeMask;
        if (Code == NoteCodeC || Code == NoteCodeCSharp) {
            // Keeps the length and octave bits: 0x50 (C) becomes 0x52 (D). Pauses (codes 12 to 14)
            // stay as they are.
            Note = static_cast<uint8_t>((Note & ~NoteCodeMask) | NoteCodeD);
            Changed = true;
        }
    }
    return Changed;
}
