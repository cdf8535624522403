/*
 * Drives one music editor frame for ESC slot 2 on its own. The fixture loads a tune into the
 * second ESC record and hands the editor pointers to all eight records, the shared music array and
 * a sound array, and its player callbacks only log. The tests check how the configuration byte
 * holds the length in its high nibble and the interval in its low one, with 0xFF meaning off. They
 * also check what SaveMusic writes or refuses, undo, redraws, preview playback and how a script
 * with an error is kept.
 */
#include "operations/music/music_editor.h"

#include "operations/music/music_test_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPlainTextEdit>

namespace {

class MusicEditorTest : public MusicTest {
  protected:
    // One editor for slot 2, as the dialog sets it up.
    void Start(const QString& Script, uint8_t Config) {
        // Slot 2 is Escs[1]. Its tune is set first so that LoadInitMusic reads it back as the
        // editor's starting state, which is the state undo later restores.
        SetTune(Escs[1], Script, Config);
        TVorlekPtrArray Ar{};
        for (size_t I = 0; I < ESCSlotCount; ++I)
            Ar[I] = &Escs[I];
        Editor.Init(
            Ar, &MusicAr, &Sounds, 2, [this](const QString& File) { PlayerLog << "play " + File; },
            [this] { PlayerLog << "stop"; });
        Editor.LoadInitMusic(Escs[1]._Eep_Note_Array(), Escs[1]._Eep_Note_Config());
    }

    TSoundsArray Sounds;
    TfraMusicEditor Editor;
};

const QString Tune = QStringLiteral("C5 1/8 E5 1/8 G5 1/4 P1/8 A5 1/2");

}  // namespace

// Bits 4 to 7 hold the length combo index and bits 0 to 3 the interval, as the last two checks
// show. A choice that would form 0xFF, the off value, moves the other nibble down to 14. For
// example, 0x84 with len15 gives 0xF4, and intv15 would then give 0xFF, so length drops to 14 and
// the byte becomes 0xEF.
TEST_F(MusicEditorTest, ConfigurationByteFollowsTheSwitchAndTheCombos) {
    struct TCase {
        uint8_t Start;
        QStringList Steps;
        uint8_t Config;
    };
    const TCase Cases[] = {
        {0x84, {"off"}, 0xFF},                // off keeps the notes, stores 0xFF
        {0x84, {"off", "on"}, 0x84},          // on again: the length and interval before
        {0x84, {"len3", "off", "on"}, 0x34},  // what was in force when switched off
        {0xFF, {"on"}, 0x80},                 // nothing to go back to: 8 and 0
        {0x8F, {"len15"}, 0xFE},              // 15/15 would read as off
        {0xF0, {"intv15"}, 0xEF},             // the same from the other combo
        {0x84, {"len15", "intv15"}, 0xEF},    // the last choice wins, the other gives way
        {0x84, {"intv0", "len0"}, 0x00},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << int(C.Start) << " " << C.Steps.join(",").toStdString());
        Start(Tune, C.Start);
        // Taken right after loading, so the check below proves that the switch and the combos
        // never change the notes.
        const TEep_Note_Array Notes = Editor.Eep_Note_Array_Work();
        for (const QString& Step : C.Steps) {
            // The switch is set directly, while combos get activated(index) emitted as a user pick
            // would. The digits after "len" or "intv" are that index.
            if (Step == "on" || Step == "off")
                Editor.cbxMusicOnOff->setChecked(Step == "on");
            else if (Step.startsWith("len"))
                emit Editor.cbbLength->activated(Step.mid(3).toInt());
            else
                emit Editor.cbbInterval->activated(Step.mid(4).toInt());
        }
        EXPECT_EQ(Editor.GetEep_Note_Config_Work(), C.Config);
        EXPECT_EQ(Editor.Eep_Note_Array_Work(), Notes);
        EXPECT_EQ(Editor.cbxMusicOnOff->isChecked(), C.Config != 0xFF);
        EXPECT_EQ(Editor.cbbLength->isEnabled(), C.Config != 0xFF);
        EXPECT_EQ(Editor.cbbLength->currentIndex(), C.Config >> 4);
        EXPECT_EQ(Editor.cbbInterval->currentIndex(), C.Config & 15);
    }
}

// Whitespace counts as an empty script, so SaveMusic succeeds. It writes the default note array
// into slot 2's entry MusicAr[1] and keeps the working config 0x84 instead of switching music off.
TEST_F(MusicEditorTest, EmptyScriptStoresNoNotesWithTheCurrentConfiguration) {
    Start(Tune, 0x84);
    Editor.memMusicNotes->setPlainText("   ");
    ASSERT_TRUE(Editor.SaveMusic());
    EXPECT_EQ(MusicAr[1].Eep_Note_Array, DEFAULT32_Eep_Note_Array);
    EXPECT_EQ(MusicAr[1].Eep_Note_Config, 0x84);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(MusicEditorTest, InvalidScriptIsNeverStored) {
    Start(Tune, 0x84);
    // A sentinel that no step here produces, so any write by the failing SaveMusic below would
    // show.
    MusicAr[1].Eep_Note_Config = 0x11;
    Editor.memMusicNotes->setPlainText("C5 1/8 X9");
    EXPECT_FALSE(Editor.SaveMusic());
    EXPECT_EQ(MusicAr[1].Eep_Note_Config, 0x11);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);  // the parser says where
    EXPECT_TRUE(Dialogs.Boxes[0].Msg.contains("Wrong Note \"X\""))
        << Dialogs.Texts()[0].toStdString();
}

// Undo returns to the loaded tune, not only one step back: after two actions it restores 0x84 and
// slot 2's notes and clears MusicChanged.
TEST_F(MusicEditorTest, UndoDefaultAndExample) {
    Start(Tune, 0x84);
    EXPECT_FALSE(Editor.MusicChanged());
    EXPECT_FALSE(Editor.actUndo->isEnabled());
    EXPECT_TRUE(Editor.actSetDefault->isEnabled());

    Editor.actSetDefault->trigger();
    EXPECT_EQ(Editor.GetEep_Note_Config_Work(), 0xFF);
    EXPECT_EQ(Editor.Eep_Note_Array_Work(), DEFAULT32_Eep_Note_Array);
    EXPECT_TRUE(Editor.memMusicNotes->toPlainText().isEmpty());
    EXPECT_TRUE(Editor.MusicChanged());
    EXPECT_TRUE(Editor.actUndo->isEnabled());
    EXPECT_FALSE(Editor.actSetDefault->isEnabled());  // the empty tune with music off

    Editor.actSetGotMusic->trigger();
    EXPECT_EQ(Editor.GetEep_Note_Config_Work(), 0x80);
    EXPECT_EQ(Editor.Eep_Note_Array_Work(), ExampleMusicNotes());
    EXPECT_EQ(std::count(ExampleMusicNotes().begin(), ExampleMusicNotes().end(), 0xFF), 5);
    EXPECT_TRUE(Editor.actSetDefault->isEnabled());

    Editor.actUndo->trigger();
    EXPECT_EQ(Editor.GetEep_Note_Config_Work(), 0x84);
    EXPECT_EQ(Editor.Eep_Note_Array_Work(), Escs[1]._Eep_Note_Array());
    EXPECT_FALSE(Editor.MusicChanged());
}

TEST_F(MusicEditorTest, DisplayOptionsRedrawTheSameTune) {
    Start(Tune, 0x84);
    const TEep_Note_Array Notes = Editor.Eep_Note_Array_Work();
    Editor.SetShowNumeratorInMusicScript(true);
    Editor.SetShowSpacesInMusicScript(true);
    Editor.UpdateMusicText();
    const QString Spaced = Editor.memMusicNotes->toPlainText();
    EXPECT_TRUE(Spaced.contains("1/8")) << Spaced.toStdString();
    EXPECT_TRUE(Spaced.contains(' '));
    Editor.SetShowNumeratorInMusicScript(false);
    Editor.SetShowSpacesInMusicScript(false);
    Editor.UpdateMusicText();
    EXPECT_FALSE(Editor.memMusicNotes->toPlainText().contains(' '));
    EXPECT_EQ(Editor.Eep_Note_Array_Work(), Notes);
    EXPECT_FALSE(Editor.MusicChanged());
}

TEST_F(MusicEditorTest, PlayRendersTheSlotAndDoesNothingWhileMusicIsOff) {
    // With config 0xFF the music is off. Enabling the action by hand shows that
    // actPlayMusicExecute itself checks the switch: nothing is logged or rendered.
    Start(Tune, 0xFF);
    Editor.actPlayMusic->setEnabled(true);
    Editor.actPlayMusicExecute();
    EXPECT_TRUE(PlayerLog.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(MusicPreviewPath()));

    Editor.cbxMusicOnOff->setChecked(true);
    Editor.actPlayMusicExecute();
    // Sounds[1] is slot 2's entry, filled by the render that produced the preview file.
    EXPECT_EQ(PlayerLog, QStringList({"stop", "play " + MusicPreviewPath()}));
    EXPECT_GT(QFileInfo(MusicPreviewPath()).size(), 1000);
    EXPECT_FALSE(Sounds[1].empty());
}

// A valid script and a cleared one each give one box naming ESC#2, and the result is true only for
// the valid one.
TEST_F(MusicEditorTest, AnalyseTellsAboutAnEmptyOrValidScript) {
    Start(Tune, 0x84);
    EXPECT_TRUE(Editor.AnalyzeScript(true));
    Editor.memMusicNotes->clear();
    EXPECT_FALSE(Editor.AnalyzeScript(false));
    EXPECT_EQ(Dialogs.Texts(), QStringList({"All Script commands for ESC#2 seem to be valid.",
                                            "No Script commands for ESC#2 found."}));
}

TEST_F(MusicEditorTest, ScriptWithAnErrorIsKeptAsWritten) {
    Start(Tune, 0x84);
    // The arguments are the script, the length and the interval. The error at X9 keeps the text as
    // typed and still sets 0x82 from 8 and 2, but play stays disabled.
    Editor.SetMusicScript("C5 1/8 E5 1/8 X9 G5 1/4", 8, 2);
    EXPECT_EQ(Editor.memMusicNotes->toPlainText(), "C5 1/8 E5 1/8 X9 G5 1/4");
    EXPECT_EQ(Editor.GetEep_Note_Config_Work(), 0x82);
    EXPECT_FALSE(Editor.actPlayMusic->isEnabled());
    Editor.SetMusicScript("C5 1/8 E5 1/8", 20, 1);  // held inside the nibble
    // Length 20 is held at 15, so 15 and interval 1 give 0xF1, and a script that parses enables
    // play again.
    EXPECT_EQ(Editor.GetEep_Note_Config_Work(), 0xF1);
    EXPECT_TRUE(Editor.actPlayMusic->isEnabled());
    EXPECT_TRUE(Dialogs.Boxes.empty());
}
