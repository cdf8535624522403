/*
 * Tests that trying to play music without a working sound path ends in a message box and not in
 * silence. The first test builds the Qt player with a callable that returns false, which the test
 * treats as having no audio output. The second test uses the shared music fixture to point the
 * player factory at a module that is missing, one that is not a library, and one without the entry
 * point. It then checks that the editor's play action shows an error with the loader's text and
 * the saved preview path.
 */
#include "operations/music/music_player.h"

#include "common/scripted_msg_dialogs.h"
#include "common/test_files.h"
#include "operations/music/music_editor_all.h"
#include "operations/music/music_test_fixture.h"

#include <QAction>

TEST(MusicPlayer, WithoutAnAudioOutputPlayingIsAMessage) {
    TScriptedMsgDialogs Dialogs;
    // With this player Play must return false and raise exactly one warning box.
    TQtMusicPlayer Player([] { return false; });
    EXPECT_FALSE(Player.Play("/music/MusicTest.wav"));
    // Stop after a failed Play must not add a second box, and the size check below holds it to
    // one.
    Player.Stop();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtWarning);
    EXPECT_TRUE(Dialogs.Boxes[0].Msg.startsWith("No audio output device found"));
    EXPECT_TRUE(Dialogs.Boxes[0].Msg.contains("\"/music/MusicTest.wav\""));
}

namespace {

class MusicPlayerTest : public MusicTest {};

}  // namespace

// The sound output module is loaded only when Play is pressed; one that is missing or broken
// leaves the editor working, with a message that names the file and what the loader said.
TEST_F(MusicPlayerTest, PlayWithoutTheSoundOutputModuleIsAMessage) {
    // One module to try. Contents, when not empty, makes the path a file that exists but is not a
    // library, and LoaderSays is the part of the loader's text the box must quote.
    struct TCase {
        const char* What;
        QString Module;
        QByteArray Contents;  // written to Module first, unless empty
        QString LoaderSays;
    };
    const QString Dir = MusicDir();
    const TCase Cases[] = {
        {"missing", Dir + "libvorlek_music_output.so", {}, "The file does not exist."},
        {"not a library", Dir + "notalibrary.so", QByteArray(256, 'x'), "invalid ELF header"},
        {"without the entry point", VORLEK_HIDSTUB_PATH, {}, "VorlekCreateMusicOutput"},
    };
    // One selected ESC with a one-note tune gives the play action something to preview.
    Selected[0] = true;
    SetTune(Work, QStringLiteral("A4 1/4"), 0x80);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        if (!Case.Contents.isEmpty())
            PutFile(Case.Module, Case.Contents);
        // The factory is replaced before each dialog is built, so the player is made with this
        // case's module path. The lambda holds Case by reference, which stays valid for the loop
        // iteration.
        SetMusicPlayerFactory(
            [&Case] { return std::make_unique<TQtMusicPlayer>(nullptr, Case.Module); });
        TfraMusicEditorAll Dialog;
        Dialog.Init(Context());
        // Boxes raised during Init are cleared so the count per press starts at zero.
        Dialogs.Boxes.clear();

        // Pressed twice: a failed load leaves nothing half-made behind.
        for (int Press = 0; Press < 2; ++Press) {
            Dialog.actPlayMusic->trigger();
            // Each press adds exactly one box: the second press tries the load again and fails the
            // same way.
            ASSERT_EQ(Dialogs.Boxes.size(), Press + 1u);
            const TMsgBoxRequest& Box = Dialogs.Boxes.back();
            EXPECT_EQ(Box.Kind, TMsgDlgType::mtError);
            EXPECT_TRUE(Box.Msg.startsWith("The sound output module could not be loaded"))
                << Box.Msg.toStdString();
            EXPECT_TRUE(Box.Msg.contains('"' + Case.Module + '"')) << Box.Msg.toStdString();
            EXPECT_TRUE(Box.Msg.contains(Case.LoaderSays)) << Box.Msg.toStdString();
            EXPECT_TRUE(
                Box.Msg.endsWith("The preview was saved as\n\"" + MusicPreviewPath() + '"'));
        }
        // The preview file is written even though playing failed, so it is not empty.
        EXPECT_FALSE(FileBytes(MusicPreviewPath()).isEmpty());
        Dialog.actStopMusic->trigger();
    }
}
