// The start-up music of all ESCs handed to the music editor and back, with ESCs 1, 2 and 4 on a
// simulated flight controller.

#include "operations/manager/fc_esc_fixture.h"

#include "foundation/modal_dialog_driver.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "operations/music/music_editor.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString NewTune = QStringLiteral("E5 1/8 G5 1/8 A5 1/4");

TEep_Note_Array NotesOf(const QString& Script) {
    TEep_Note_Array Notes{};
    EXPECT_TRUE(ParseMusicScript(Script, 8, 0, Notes, nullptr, 0, false));
    return Notes;
}

class MusicHandoffTest : public FcEscTest {
  protected:
    void SetUp() override {
        sMusicDir = FDir.path() + "/";
        // A tune without empty slots between its notes, as the editor gives it back.
        TeeSetupVorlek32 S = setup_builder::MakeSection();
        std::swap(S.Eep_Note_Array[2], S.Eep_Note_Array[5]);
        for (int Channel : {0, 1, 3})
            PutEsc(Channel, S);
        Engine().SetPresence(2, TSimEsc::Silent);
        Connect();
        ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
        Original = Manager->Vorlek_stored(1)->_Eep_Note_Array();
    }
    void TearDown() override {
        sMusicDir = FSavedMusicDir;
        DeletePendingForms();
    }

    // The editor shows Tab; its script becomes NewTune and the tunes are applied.
    static void ApplyNewTuneIn(int Tab) {
        WhenModalShown([Tab](TfrmModalDlg* Dlg) {
            auto* Editor = Dlg->findChild<TfraMusicEditor*>(QString("fraMusicEditor%1").arg(Tab));
            ASSERT_NE(Editor, nullptr);
            Editor->memMusicNotes->setPlainText(NewTune);
            Dlg->findChild<QPushButton*>("btnApplyMusic")->click();
        });
    }
    const TEep_Note_Array& StoredNotes(uint8_t Num) const {
        return Manager->Vorlek_stored(Num)->_Eep_Note_Array();
    }

    TEep_Note_Array Original{};
    QString FSavedMusicDir = sMusicDir;
};

// With several ESCs selected and music not merged, each ESC has its own tab; the tunes reach the
// ESCs only after the user's Yes, and a No drops them.
TEST_F(MusicHandoffTest, IndividualTunesAreWrittenToEachESCOnlyAfterYes) {
    ApplyNewTuneIn(2);
    Dialogs.Press(TMsgDlgBtn::mbNo);
    Engine().ClearCommands();
    EXPECT_TRUE(Manager->DoShowMusicEditor());
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_TRUE(
        Dialogs.Texts()[0].startsWith("Do you want to write the Music paramters now to each "
                                      "individual ESC?\n\nNote:"));
    EXPECT_EQ(StoredNotes(2), Original);
    EXPECT_EQ(CountOf(FourWayCmdWrite), 0);

    DeletePendingForms();
    Dialogs.Boxes.clear();
    ApplyNewTuneIn(2);
    Dialogs.Press(TMsgDlgBtn::mbYes);
    EXPECT_TRUE(Manager->DoShowMusicEditor());
    PumpUntilIdle();
    EXPECT_GT(CountOf(FourWayCmdWrite), 0);
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    EXPECT_EQ(StoredNotes(2), NotesOf(NewTune));
    EXPECT_EQ(StoredNotes(1), Original);
    EXPECT_EQ(StoredNotes(4), Original);
}

// With music merged the ESCs are master and slaves: the master's tab goes into the working
// settings, which the user writes later.
TEST_F(MusicHandoffTest, MergedMusicGoesIntoTheWorkingSettings) {
    Manager->SetMergeMusic(true);
    ApplyNewTuneIn(1);
    Engine().ClearCommands();
    EXPECT_TRUE(Manager->DoShowMusicEditor());
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(Manager->VorlekWork()->_Eep_Note_Array(), NotesOf(NewTune));
    EXPECT_EQ(StoredNotes(1), Original);
    EXPECT_EQ(CountOf(FourWayCmdWrite), 0);
}

}  // namespace
