// Pictures of the music dialogs as a pilot sees them, with tunes of four ESCs. With
// VORLEK_SHOTS_DIR set, the pictures are kept there as PNG files to be looked at.

#include "common/test_files.h"
#include "foundation/modal_dialog_driver.h"
#include "operations/music/music_select.h"
#include "operations/music/music_test_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Lets pending events run so the window is laid out, grabs it and fails if the picture is empty.
// The PNG is written only when VORLEK_SHOTS_DIR names a folder, so without it the test still
// checks that the dialog renders.
void Keep(QWidget* Window, const QString& Name) {
    QApplication::processEvents();
    const QPixmap Picture = Window->grab();
    ASSERT_FALSE(Picture.isNull());
    const QString Dir = qEnvironmentVariable("VORLEK_SHOTS_DIR");
    if (!Dir.isEmpty()) {
        ASSERT_TRUE(Picture.save(QDir(Dir).filePath(Name + QStringLiteral(".png"))));
    }
}

class MusicShots : public MusicTest {};

TEST_F(MusicShots, EditorForFourESCsAndTheSectionChooser) {
    // Multi view, numerators and spaces are all turned on so the pictures show the editor with
    // every option visible.
    ShowMulti = true;
    ShowNumerator = true;
    ShowSpaces = true;
    // Only the first four of the eight slots are selected, matching the four tunes below. The
    // fourth ESC keeps the fixture's default notes with config 0xFF.
    Selected = {true, true, true, true, false, false, false, false};
    SetTune(Escs[0], "E5 1/8 G5 1/8 A5 1/4 P1/8 A5 1/8 B5 1/8 C6 1/4 P1/8 C6 1/8 D6 1/8 B5 1/4",
            0x80);
    Escs[1].Set_Eep_Note_Array(ExampleMusicNotes());
    Escs[1].Set_Eep_Note_Config(0x80);
    SetTune(Escs[2], "C5 1/8 E5 1/8 G5 1/4", 0x93);
    // Two tune files in the fixture's Music folder fill the load and save list; the first holds
    // two sections.
    PutFile(MusicDir() + "Startup Fanfare.txt",
            "[MUSIC#1]\nNOTES=C58E58G54\nNOTE_LENGTH=8\nNOTE_INTERVAL=0\n"
            "[MUSIC#2]\nNOTES=A48P8A48\nNOTE_LENGTH=9\nNOTE_INTERVAL=2\n");
    PutFile(MusicDir() + "Quad X.txt", "[MUSIC#1]\nNOTES=C58\n");

    // Runs once the modal editor is shown. It picks a saved tune and takes pictures of two tabs,
    // then clicks Abort so ExecuteMusicEditor returns.
    WhenModalShown([](TfrmModalDlg* Dlg) {
        Dlg->findChild<QComboBox*>("cbbLoadSaveMusic")->setEditText("Startup Fanfare");
        Dlg->findChild<QTabWidget*>("pcgMusicEditors")->setCurrentIndex(1);
        Keep(Dlg, "music_editor_all");
        Dlg->findChild<QTabWidget*>("pcgMusicEditors")->setCurrentIndex(3);
        Keep(Dlg, "music_editor_all_music_off");
        Dlg->findChild<QPushButton*>("btnAbort")->click();
    });
    ExecuteMusicEditor(Context());
    // Forms closed by Abort are deleted before the next dialog opens, so the section chooser is
    // grabbed alone.
    DeletePendingForms();

    WhenModalShown([](TfrmModalDlg* Dlg) {
        Keep(Dlg, "music_select");
        Dlg->findChild<QPushButton*>("btnAbort")->click();
    });
    // The section chooser gets three sections to list and the same four selected ESCs.
    QStringList Sections = {"MUSIC#1", "MUSIC#2", "MUSIC#3"};
    ExecuteMusicSelect(Sections, 2, {true, true, true, true, false, false, false, false});
    DeletePendingForms();
}

}  // namespace
