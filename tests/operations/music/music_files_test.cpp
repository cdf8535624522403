/*
 * Tests how Music Script files are named, listed, saved, loaded and deleted from the all-ESC music
 * dialog, and the section chooser that loading opens. A name maps one way to a .txt path inside
 * the music folder. Saving writes one MUSIC#n section per tab that holds a tune. Loading shows the
 * chooser, answered through WhenModalShown, whose combos map each slot to a section of the file.
 * Cancelling the chooser or a confirmation leaves tabs and files as they were.
 */
#include "operations/music/music_files.h"

#include "common/test_files.h"
#include "foundation/modal_dialog_driver.h"
#include "foundation/store/mem_ini_file.h"
#include "operations/music/music_select.h"
#include "operations/music/music_test_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

class MusicFilesTest : public MusicTest {
  protected:
    std::unique_ptr<TfraMusicEditorAll> Open() {
        auto Dialog = std::make_unique<TfraMusicEditorAll>();
        Dialog->Init(Context());
        return Dialog;
    }
    // Answers the section chooser with these choices per slot (combo indexes, 0 = none).
    static void ChooseSections(std::vector<int> Choices, bool Ok = true) {
        WhenModalShown([Choices, Ok](TfrmModalDlg* Dlg) {
            for (size_t I = 0; I < Choices.size(); ++I) {
                Dlg->findChild<QComboBox*>(QString("ComboBox%1").arg(I + 1))
                    ->setCurrentIndex(Choices[I]);
            }
            Dlg->findChild<QPushButton*>(Ok ? "btnOK" : "btnAbort")->click();
        });
    }
};

}  // namespace

TEST_F(MusicFilesTest, OneWayFromANameToItsFile) {
    const QString Dir = MusicDir();
    const std::pair<QString, QString> Cases[] = {
        {"Tune", Dir + "Tune.txt"},
        {"  Tune  ", Dir + "Tune.txt"},
        {"Tune.txt", Dir + "Tune.txt"},
        {"Tune.TXT", Dir + "Tune.txt"},
        {"Tune.mp3", Dir + "Tune.mp3.txt"},  // the name the list shows for that file
        {"My Tune 2", Dir + "My Tune 2.txt"},
        {"../../etc/passwd", Dir + "passwd.txt"},
        {"/tmp/Tune", Dir + "Tune.txt"},
        {"sub\\dir\\Tune", Dir + "Tune.txt"},
        {"", ""},
        {"   ", ""},
        {"..", ""},
        {"folder/", ""},
        {".txt", ""},
    };
    for (const auto& [Name, Path] : Cases)
        EXPECT_EQ(MusicFilePath(Name), Path) << Name.toStdString();
    // Every listed name leads back to its own file.
    PutFile(Dir + "Tune.mp3.txt", "[MUSIC#1]\n");
    PutFile(Dir + "A.B.txt", "[MUSIC#1]\n");
    QDir(Dir).mkdir("Folder.txt");
    PutFile(Dir + "Other.wav");
    const QStringList Names = ListMusicFileNames();
    EXPECT_EQ(Names, QStringList({"A.B", "Tune.mp3"}));
    for (const QString& Name : Names)
        EXPECT_TRUE(QFileInfo(MusicFilePath(Name)).isFile()) << Name.toStdString();
}

// Each tab with a tune is saved as a section named after its slot, so the cleared tab 2 leaves
// MUSIC#1 and MUSIC#3. Config 0x71 is stored as NOTE_LENGTH 7 and NOTE_INTERVAL 1.
TEST_F(MusicFilesTest, SaveWritesTheValidTabsAndLoadBringsThemBack) {
    ShowMulti = true;
    Selected = {true, true, true, false, false, false, false, false};
    SetTune(Escs[0], "C5 1/8 E5 1/8", 0x82);
    SetTune(Escs[2], "A4 1/2 P1/8 A4 1/2", 0x71);
    const auto Dialog = Open();
    Dialog->Editor(2)->memMusicNotes->clear();  // no tune: not saved
    Dialog->cbbLoadSaveMusic->setEditText("First");
    Dialog->actSaveMusic->trigger();
    const QString Path = MusicDir() + "First.txt";
    ASSERT_TRUE(QFileInfo(Path).isFile());
    EXPECT_EQ(Dialogs.Texts().last(),
              QString("Music Script saved to\n\n\"%1\"\n\nsuccessfully.").arg(Path));
    const TMemIniFile Saved(Path);
    EXPECT_EQ(Saved.ReadSections(), QStringList({"MUSIC#1", "MUSIC#3"}));
    EXPECT_EQ(Saved.ReadInteger("MUSIC#3", "NOTE_LENGTH", -1), 7);
    EXPECT_EQ(Saved.ReadInteger("MUSIC#3", "NOTE_INTERVAL", -1), 1);
    EXPECT_FALSE(Saved.ReadString("MUSIC#1", "NOTES", "").contains(' '));

    // Into other tabs: section 1 to slot 2, section 3 to slot 1.
    Dialog->Editor(1)->SetMusicScript("G5 1/4", 3, 3);
    // Combo index k picks the k-th section in file order, so {2, 1, 0} puts MUSIC#3 into slot 1
    // and MUSIC#1 into slot 2. The script set into tab 1 just before shows that the load replaced
    // it.
    ChooseSections({2, 1, 0});
    Dialog->actLoadMusicExecute();
    DeletePendingForms();
    EXPECT_EQ(Dialog->Editor(1)->Eep_Note_Array_Work(), Escs[2]._Eep_Note_Array());
    EXPECT_EQ(Dialog->Editor(1)->GetEep_Note_Config_Work(), 0x71);
    EXPECT_EQ(Dialog->Editor(2)->Eep_Note_Array_Work(), Escs[0]._Eep_Note_Array());
    EXPECT_EQ(Dialog->Editor(2)->GetEep_Note_Config_Work(), 0x82);
    EXPECT_EQ(Dialogs.Texts().last(),
              QString("Music Script\n\n\"%1\"\n\nloaded successfully for ESC# 1, 2.").arg(Path));

    // Cancelling the chooser changes no tab.
    ChooseSections({1, 1, 1}, false);
    Dialog->actLoadMusicExecute();
    DeletePendingForms();
    EXPECT_EQ(Dialog->Editor(1)->GetEep_Note_Config_Work(), 0x71);
}

// The three sections are chooser indexes 1 to 3 in file order. MUSIC#1 uses the compact note form
// with interval 20, which is held at 15, so length 6 and interval 15 give 0x6F.
TEST_F(MusicFilesTest, LoadHoldsLengthAndIntervalInTheirNibbleAndReportsBadSections) {
    ShowMulti = true;
    Selected = {true, true, true, false, false, false, false, false};
    PutFile(MusicDir() + "Odd.txt",
            "[MUSIC#1]\nNOTES=C58E58\nNOTE_LENGTH=6\nNOTE_INTERVAL=20\n"
            "[Broken]\nNOTES=C5 1/8 H9\n"
            "[Empty]\nNOTE_LENGTH=3\n");
    const auto Dialog = Open();
    Dialog->cbbLoadSaveMusic->setEditText("Odd");
    ChooseSections({1, 0, 0});
    Dialog->actLoadMusicExecute();
    DeletePendingForms();
    EXPECT_EQ(Dialog->Editor(1)->GetEep_Note_Config_Work(), 0x6F);
    EXPECT_EQ(Dialogs.Texts().last().toStdString(),
              QString("Music Script\n\n\"%1\"\n\nloaded successfully for ESC# 1.")
                  .arg(MusicDir() + "Odd.txt")
                  .toStdString());

    // A section with an error or without a script: load failed, the good tabs keep theirs.
    ChooseSections({1, 2, 3});
    Dialog->actLoadMusicExecute();
    DeletePendingForms();
    EXPECT_EQ(Dialogs.Texts().last(),
              QString("Music Script\n\n\"%1\"\n\nload failed.").arg(MusicDir() + "Odd.txt"));
    // The faulty section's script reaches tab 2 exactly as written, error included.
    EXPECT_EQ(Dialog->Editor(2)->memMusicNotes->toPlainText(), "C5 1/8 H9");
    EXPECT_EQ(Dialog->Editor(1)->GetEep_Note_Config_Work(), 0x6F);
}

// With no name, each of the three actions shows its own prompt, even when run directly while
// disabled.
TEST_F(MusicFilesTest, NamesHintsAndDelete) {
    const auto Dialog = Open();
    Dialog->cbbLoadSaveMusic->setEditText("");
    EXPECT_FALSE(Dialog->actSaveMusic->isEnabled());
    EXPECT_FALSE(Dialog->actLoadMusic->isEnabled());
    Dialog->actSaveMusicExecute();
    Dialog->actLoadMusicExecute();
    Dialog->actDeleteMusicExecute();
    EXPECT_EQ(Dialogs.Texts(),
              QStringList({"Please enter a Music Script name.", "Please pick a file name.",
                           "Please pick a Music Script name."}));

    // "Kept" and "Kept.txt" name the same file. Whether that file exists decides the save
    // tooltip's wording and whether delete is enabled.
    const QString Path = MusicDir() + "Kept.txt";
    Dialog->cbbLoadSaveMusic->setEditText("Kept");
    EXPECT_TRUE(Dialog->actSaveMusic->isEnabled());
    EXPECT_FALSE(Dialog->actDeleteMusic->isEnabled());
    EXPECT_EQ(Dialog->actSaveMusic->toolTip(),
              QString("Analyze Music Script in the editor and save to a file \"%1\".").arg(Path));
    PutFile(Path, "[MUSIC#1]\nNOTES=C58\n");
    Dialog->cbbLoadSaveMusic->setEditText("Kept.txt");
    EXPECT_EQ(Dialog->actSaveMusic->toolTip(),
              QString("Analyze Music Script in the editor and overwrite file \"%1\".").arg(Path));
    EXPECT_TRUE(Dialog->actDeleteMusic->isEnabled());

    Dialogs.Press(TMsgDlgBtn::mbNo);
    Dialog->actDeleteMusicExecute();
    EXPECT_TRUE(QFileInfo::exists(Path));
    Dialog->actDeleteMusicExecute();  // No is the default: Enter deletes nothing
    EXPECT_TRUE(QFileInfo::exists(Path));
    EXPECT_EQ(Dialogs.Boxes.back().Default, TMsgDlgBtn::mbNo);
    Dialogs.Press(TMsgDlgBtn::mbYes);
    Dialog->actDeleteMusicExecute();
    EXPECT_FALSE(QFileInfo::exists(Path));
    EXPECT_EQ(Dialogs.Texts().last(),
              QString("Music Script\n\n\"%1\"\n\ndeleted successfully.").arg(Path));
    // Names outside the Music folder never reach a file there.
    PutFile(MusicDir() + "../Outside.txt", "[MUSIC#1]\n");
    // "../Outside" maps to Outside.txt inside the music folder, which does not exist, so the file
    // one level up survives the delete.
    Dialog->cbbLoadSaveMusic->setEditText("../Outside");
    Dialog->actDeleteMusicExecute();
    EXPECT_TRUE(QFileInfo::exists(MusicDir() + "../Outside.txt"));
    QFile::remove(MusicDir() + "../Outside.txt");
}

// The overwrite question defaults to No. Answered No, saving stops. Answered Yes, it goes on but
// finds no tune and says so. Either way the old file keeps its bytes.
TEST_F(MusicFilesTest, SaveAsksBeforeOverwritingAndTouchesNothingWithoutATune) {
    const QString Path = MusicDir() + "Old.txt";
    PutFile(Path, "[MUSIC#5]\nNOTES=C58\n");
    const auto Dialog = Open();  // one tab, no tune
    Dialog->cbbLoadSaveMusic->setEditText("Old");
    Dialogs.Press(TMsgDlgBtn::mbNo);
    Dialog->actSaveMusicExecute();
    Dialogs.Press(TMsgDlgBtn::mbYes);
    Dialog->actSaveMusicExecute();
    EXPECT_EQ(FileBytes(Path), "[MUSIC#5]\nNOTES=C58\n");
    EXPECT_EQ(Dialogs.Texts(),
              QStringList({QString("Music script %1 already exists!\nProceed and overwrite the "
                                   "file?")
                               .arg(Path),
                           QString("Music script %1 already exists!\nProceed and overwrite the "
                                   "file?")
                               .arg(Path),
                           "No valid Music Script found."}));
    EXPECT_EQ(Dialogs.Boxes[0].Default, TMsgDlgBtn::mbNo);
}

// A lone section is preselected for the active slot. Several sections fill slots from the first in
// file order, and ten fill all eight. With none, every slot stays on index 0, the extra entry each
// combo has beyond the sections.
TEST(MusicSelect, PreselectionAndRows) {
    struct TCase {
        QStringList Sections;
        int Active;
        std::vector<int> Expected;  // combo index per slot
    };
    const QStringList Ten = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    const TCase Cases[] = {
        {{"MUSIC#1"}, 3, {0, 0, 1, 0, 0, 0, 0, 0}},
        {Ten, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{"x", "y"}, 5, {1, 2, 0, 0, 0, 0, 0, 0}},
        {{}, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Slot 2 is hidden: its panel is hidden, yet its combo still gets a preselection like the
    // others.
    const TESCBoolArray Visible = {true, false, true, true, true, true, true, true};
    for (const TCase& C : Cases) {
        TfraMusicSelect Select;
        QStringList List = C.Sections;
        Select.Init(List, C.Active, Visible);
        for (size_t I = 0; I < ESCSlotCount; ++I) {
            EXPECT_EQ(Select.ComboBoxAr[I]->currentIndex(), C.Expected[I]) << I;
            EXPECT_EQ(Select.ComboBoxAr[I]->count(), C.Sections.size() + 1);
        }
        EXPECT_TRUE(Select.PanelAr[1]->isHidden());
        EXPECT_EQ(Select.pnlMain->height() + Select.pnlButton->height(), Select.height());
        // OK rewrites the list given to Init into eight entries, one per slot.
        Select.btnOKClick();
        ASSERT_EQ(List.size(), 8);
        EXPECT_EQ(List[1], "");  // a hidden row chooses nothing
    }
}
