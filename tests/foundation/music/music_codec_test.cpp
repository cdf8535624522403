/*
 * Tests the conversion between music scripts and note bytes in both directions, the tone lists
 * built while parsing, and two helpers. ParseMusicScript takes a length nibble, an interval
 * nibble, the note array to fill, an optional sounds array, a slot counted from 1 and a flag for
 * error boxes. TScriptedMsgDialogs captures any boxes so their texts can be compared.
 * MusicNotesToScript is checked for each flag pair and, across all 256 byte values, for a round
 * trip back through the parser.
 */
#include "foundation/music/music_codec.h"

#include "common/scripted_msg_dialogs.h"

#include <gtest/gtest.h>

namespace {

// Starts from the default array, so the slots that are not listed compare equal to what the parser
// leaves there.
TEep_Note_Array NotesOf(std::initializer_list<uint8_t> Bytes) {
    TEep_Note_Array Notes = DEFAULT32_Eep_Note_Array;
    std::copy(Bytes.begin(), Bytes.end(), Notes.begin());
    return Notes;
}

// Fills every slot; a script of 48 notes parses to exactly this.
TEep_Note_Array AllNotes(uint8_t Byte) {
    TEep_Note_Array Notes{};
    Notes.fill(Byte);
    return Notes;
}

QString Repeat(const QString& Text, int Count) {
    QString Result;
    for (int I = 0; I < Count; ++I)
        Result += Text;
    return Result;
}

TEST(ParseMusicScript, ScriptsAndTheirNoteBytesOrErrors) {
    struct TCase {
        QString Script;
        bool Ok;
        TEep_Note_Array Notes;
        QString Error;  // empty: no box
    };
    // On failure the array keeps the notes parsed before the error, and the rest stays at the
    // default. A script of only blanks fails without a box. The messages quote the script with
    // spaces, slashes and line breaks removed.
    const TCase Cases[] = {
        {"C5 1/8", true, NotesOf({0x10}), ""},
        {"C58", true, NotesOf({0x10}), ""},
        {"C5 8", true, NotesOf({0x10}), ""},
        {"A4 1/4", true, NotesOf({0x49}), ""},
        {"C#5 1/8 Db5 1/8 Bb7 1/1", true, NotesOf({0x11, 0x11, 0xFA}), ""},
        {"P1/8 P1/1 P1/128 P1/16", true, NotesOf({0x3C, 0xFC, 0x3D, 0xFD}), ""},
        {"C5 1/8\r\nE5 1/8\nG5 1/4 P1/8", true, NotesOf({0x10, 0x14, 0x57, 0x3C}), ""},
        {Repeat("C58", 48), true, AllNotes(0x10), ""},
        {" \r\n \n", false, DEFAULT32_Eep_Note_Array, ""},
        {Repeat("C58", 49), false, AllNotes(0x10),
         "Script too long!\n(Up to 48 Music Notes are valid)"},
        {"C5 1/8 E", false, NotesOf({0x10}), "Missing script characters at the end"},
        {"c58", false, DEFAULT32_Eep_Note_Array,
         "Error in Music script!\n\"c58\"\nWrong Note \"c\" at index 1"},
        {"C58 X#58", false, NotesOf({0x10}),
         "Error in Music script!\n\"C58X#58\"\nWrong Note \"X#\" at index 5"},
        {"C9 1/8", false, DEFAULT32_Eep_Note_Array,
         "Error in Music script!\n\"C98\"\nWrong Octave \"C9\" at index 2"},
        {"C#", false, DEFAULT32_Eep_Note_Array,
         "Error in Music script!\n\"C#\"\nWrong Octave \"C#\" at index 3"},
        {"C5 1/16", false, DEFAULT32_Eep_Note_Array,
         "Error in Music script!\n\"C516\"\nWrong Length \"C516\" at index 3"},
        {"C5 1/8 E5", false, NotesOf({0x10}),
         "Error in Music script!\n\"C58E5\"\nWrong Length \"E5\" at index 6"},
        {"P1/3", false, DEFAULT32_Eep_Note_Array,
         "Error in Music script!\n\"P3\"\nWrong Length \"P3\" at index 2"},
        {"A4 1/4 P", false, NotesOf({0x49}), "Missing script characters at the end"},
        {"A4 1/4 Px", false, NotesOf({0x49}),
         "Error in Music script!\n\"A44Px\"\nWrong Length \"P\" at index 5"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Script.toStdString());
        for (const bool ShowErrors : {true, false}) {
            TScriptedMsgDialogs Dialogs;
            // The array starts with foreign bytes to show that parsing first resets it to the
            // default.
            TEep_Note_Array Notes = NotesOf({0x42, 0x42});
            EXPECT_EQ(ParseMusicScript(C.Script, 8, 0, Notes, nullptr, 1, ShowErrors), C.Ok);
            EXPECT_EQ(Notes, C.Notes);
            const QStringList Expected =
                ShowErrors && !C.Error.isEmpty() ? QStringList{C.Error} : QStringList{};
            EXPECT_EQ(Dialogs.Texts(), Expected);
        }
    }
}

TEST(ParseMusicScript, BuildsTheToneListOfItsSlotOnly) {
    TSoundsArray Sounds;
    Sounds[0] = {{440, 1000}};
    Sounds[2] = {{440, 1000}, {0, 5}};
    TEep_Note_Array Notes{};
    // Slot 3 fills Sounds[2] and replaces its two old tones rather than appending to them; the
    // other lists stay as they were.
    ASSERT_TRUE(ParseMusicScript("A5 1/4 C4 1/1 P1/16", 8, 16, Notes, &Sounds, 3, true));
    // A quarter note at 880 Hz lasts 125 ms and a whole note 500 ms. With these nibbles each note
    // or pause is followed by a frequency-0 gap that is half its tone: 125 → 62, 31 → 15.
    const TSounds Expected = {{880, 125}, {0, 62}, {261.625, 500}, {0, 250}, {0, 31}, {0, 15}};
    ASSERT_EQ(Sounds[2].size(), Expected.size());
    for (size_t I = 0; I < Expected.size(); ++I) {
        EXPECT_DOUBLE_EQ(Sounds[2][I].Freq, Expected[I].Freq) << I;
        EXPECT_EQ(Sounds[2][I].len, Expected[I].len) << I;
    }
    EXPECT_EQ(Sounds[0].size(), 1u);
    EXPECT_TRUE(Sounds[1].empty());
}

TEST(ParseMusicScript, ConfigurationNibblesSetToneLengthAndGap) {
    struct TCase {
        uint8_t NoteLength, NoteInterval;
        TSounds Tones;
    };
    // The same quarter note runs under several nibble pairs. A gap tone appears only for intervals
    // 16 and 1, never for 15 or 0.
    const TCase Cases[] = {
        {15, 15, {{880, 125}}},  // the default configuration: length 8, interval 0
        {8, 16, {{880, 125}, {0, 62}}}, {0, 0, {{880, 15}}},  // a length nibble of 0 counts as 1
        {15, 0, {{880, 234}}},          {8, 1, {{880, 125}, {0, 3}}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << int(C.NoteLength) << "/" << int(C.NoteInterval));
        TSoundsArray Sounds;
        TEep_Note_Array Notes{};
        ASSERT_TRUE(
            ParseMusicScript("A5 1/4", C.NoteLength, C.NoteInterval, Notes, &Sounds, 1, false));
        ASSERT_EQ(Sounds[0].size(), C.Tones.size());
        for (size_t I = 0; I < C.Tones.size(); ++I) {
            EXPECT_DOUBLE_EQ(Sounds[0][I].Freq, C.Tones[I].Freq);
            EXPECT_EQ(Sounds[0][I].len, C.Tones[I].len);
        }
    }
}

TEST(MusicNotesToScript, FlagsShapeTheText) {
    TScriptedMsgDialogs Dialogs;
    // The empty byte 0xFF between notes is skipped without ending the script.
    const TEep_Note_Array Notes = NotesOf({0x10, 0xFF, 0x62, 0xFC});
    struct TCase {
        bool WithSlash, WithSpace;
        QString Script;
    };
    const TCase Cases[] = {{true, true, "C5 1/8 D6 1/4 P1/1"},
                           {false, false, "C58D64P1"},
                           {true, false, "C51/8D61/4P1/1"},
                           {false, true, "C5 8 D6 4 P1"}};
    for (const TCase& C : Cases) {
        // The output replaces the old text rather than appending to it.
        QString Script = "old";
        EXPECT_TRUE(MusicNotesToScript(Notes, C.WithSlash, C.WithSpace, Script));
        EXPECT_EQ(Script, C.Script);
    }
    QString Script = "old";
    // An array of only default bytes gives an empty script and still counts as success.
    EXPECT_TRUE(MusicNotesToScript(DEFAULT32_Eep_Note_Array, true, true, Script));
    EXPECT_EQ(Script, "");
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST(MusicNotesToScript, InvalidNoteCodeIsMarkedAndReported) {
    TScriptedMsgDialogs Dialogs;
    QString Script;
    // Bytes 0x0F and 0x5F carry note code 15. The text marks each with its index and a ?, keeps
    // the octave and length, and one box quotes the whole text.
    EXPECT_FALSE(MusicNotesToScript(NotesOf({0x0F, 0x10, 0xFF, 0x5F}), true, true, Script));
    EXPECT_EQ(Script, "Index 0:?4 1/8 C5 1/8 Index 3:?5 1/4");
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Error in Music data!\n\"Index 0:?4 1/8 C5 1/8 Index 3:?5 1/4\""});
}

// Every byte value, alone in the array, through the script and back: notes come back as they
// were, pauses in their one written form (octave bits 3, code 13 for the short ones), empty
// slots as nothing and code 15 as an error.
TEST(MusicNotesToScript, AllNoteBytesRoundTripThroughTheScript) {
    for (const bool WithSlash : {true, false}) {
        for (const bool WithSpace : {true, false}) {
            for (int Value = 0; Value <= 0xFF; ++Value) {
                SCOPED_TRACE(testing::Message() << "byte " << Value << " slash " << WithSlash
                                                << " space " << WithSpace);
                TScriptedMsgDialogs Dialogs;
                const auto Byte = static_cast<uint8_t>(Value);
                // Codes 12 to 14 are pauses that read back in one form; code 15 is rejected.
                const uint8_t Code = Byte & 0x0F;
                QString Script;
                const bool Ok = MusicNotesToScript(NotesOf({Byte}), WithSlash, WithSpace, Script);
                if (Byte == 0xFF) {
                    EXPECT_TRUE(Ok);
                    EXPECT_EQ(Script, "");
                    continue;
                }
                if (Code == 15) {
                    EXPECT_FALSE(Ok);
                    EXPECT_EQ(Dialogs.Boxes.size(), 1u);
                    continue;
                }
                ASSERT_TRUE(Ok);
                uint8_t Expected = Byte;
                // For example, 0x5E has code 14, so it reads back as 0x40 | 0x30 | 13 = 0x7D,
                // while 0x8C keeps code 12 and becomes 0xBC.
                if (Code >= 12)
                    Expected = (Byte & 0xC0) | 0x30 | (Code == 12 ? 12 : 13);
                TEep_Note_Array Notes{};
                // Nibbles 8 and 0 serve here because only the note bytes are compared.
                ASSERT_TRUE(ParseMusicScript(Script, 8, 0, Notes, nullptr, 1, true))
                    << Script.toStdString();
                EXPECT_EQ(Notes, NotesOf({Expected})) << Script.toStdString();
                EXPECT_TRUE(Dialogs.Boxes.empty());
            }
        }
    }
}

TEST(MusicNotesToScript, PresetTuneIsValidAndReadsBack) {
    TScriptedMsgDialogs Dialogs;
    QString Script;
    ASSERT_TRUE(MusicNotesToScript(DEFAULT32_Eep_Note_Array_GOT, true, true, Script));
    TEep_Note_Array Notes{};
    ASSERT_TRUE(ParseMusicScript(Script, 15, 15, Notes, nullptr, 1, true));
    EXPECT_EQ(Notes, DEFAULT32_Eep_Note_Array_GOT);
}

TEST(FixNotesCtoD, TurnsEveryCAndCSharpIntoD) {
    // Low nibbles 0 and 1 become 2 with the upper bits kept (0xD0 → 0xD2, 0x31 → 0x32); other
    // codes, pauses and empty slots are left alone.
    TEep_Note_Array Notes = NotesOf({0x10, 0x11, 0x13, 0xFC, 0xFF, 0xD0, 0x31, 0x3D});
    EXPECT_TRUE(FixNotesCtoD(Notes));
    EXPECT_EQ(Notes, NotesOf({0x12, 0x12, 0x13, 0xFC, 0xFF, 0xD2, 0x32, 0x3D}));
    // The return value says whether anything changed, so a second pass reports false.
    EXPECT_FALSE(FixNotesCtoD(Notes));
    EXPECT_EQ(Notes, NotesOf({0x12, 0x12, 0x13, 0xFC, 0xFF, 0xD2, 0x32, 0x3D}));
}

TEST(DigitPrefix, LongestRunOfDigitsUpToMaxLen) {
    struct TCase {
        QString Text;
        int Pos, MaxLen;
        QString Prefix;
    };
    // Pos counts from 1, so 'P128C' at 2 starts at '1'. Position 0 or a position past the end
    // gives nothing, digits stop at MaxLen, and only ASCII digits count.
    const TCase Cases[] = {{"P128C", 2, 3, "128"}, {"P1284", 2, 3, "128"}, {"C58E", 3, 2, "8"},
                           {"C516", 3, 2, "16"},   {"C5x", 3, 2, ""},      {"C5", 3, 2, ""},
                           {"12", 0, 2, ""},       {"\u0663", 1, 1, ""}};
    for (const TCase& C : Cases) {
        EXPECT_EQ(DigitPrefix(C.Text, C.Pos, C.MaxLen), C.Prefix)
            << C.Text.toStdString() << " " << C.Pos;
    }
}

}  // namespace
