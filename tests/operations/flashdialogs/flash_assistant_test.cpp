/*
 * Tests the flash assistant, the dialog that offers the firmware images of an ESC's layout and
 * answers the catalogue index of the chosen image. The fixture writes three local hex files and
 * serves a six-entry server list. This gives the target layout releases and test builds from both
 * sides, and one other layout whose entries must stay hidden. Tests either drive the frame
 * directly through Init or run the modal dialog through Run, where WhenModalShown executes the
 * steps inside it. Message boxes are scripted and recorded, so tests can check what the user was
 * told.
 */
#include "operations/flashdialogs/flash_assistant.h"

#include "../firmware/firmware_fixture.h"
#include "common/scripted_msg_dialogs.h"
#include "common/test_files.h"
#include "foundation/feedback/drop_down_combo_box.h"
#include "foundation/modal_dialog_driver.h"
#include "foundation/settings/vorlek.h"
#include "foundation/tables/target_defaults.h"
#include "foundation/util/silent_abort.h"
#include "operations/firmware/firmware_hex_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>

namespace {

using namespace firmware_fixture;

const QString Target = "T_MOTOR_55A";

// The target's layout holds local 32.9 (replaced by the server's) and a local test build 32.8.5,
// the server's releases 32.7 and 32.8 and its test builds 32.8.1 and 32.9.5. Another layout
// brings a release and a server test build of its own that the target must never see.
class FlashAssistant : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        // The hex subfolder holds the local images, and the catalogue reads it through the path
        // given to TFirmwareHexFiles.
        QDir(Dir.path()).mkpath("hex");
        PutFile(Dir.filePath("hex/t_motor.hex"), HexText(FirmwareImage(Target.toUtf8())));
        PutFile(Dir.filePath("hex/t_motor_test.hex"), HexText(FirmwareImage(Target.toUtf8(), 47)));
        PutFile(Dir.filePath("hex/aikon.hex"), HexText(FirmwareImage("AIKON_A01")));
        // Server names map to revisions as the expectations show: 32_81 is listed as 32.8.1 and
        // 32_95 as 32.9.5.
        Server.Served[ServerHexFileListName] =
            "T_MOTOR_55A_multi_32_7.hex{aa}\nT_MOTOR_55A_multi_32_8.hex{aa}\n"
            "T_MOTOR_55A_multi_32_9.hex{aa}\nT_MOTOR_55A_multi_32_81.hex{aa}\n"
            "T_MOTOR_55A_multi_32_95.hex{aa}\nAIKON_A01_multi_32_96.hex{aa}\n";
        Catalogue.InitFirmware();
        ASSERT_TRUE(Catalogue.AddServerHexFileList());
        // Three local and six server entries make nine; with the local 32.9 replaced by the
        // server's, 8 remain.
        ASSERT_EQ(Catalogue.Count(), 8);
        // The ESC's settings come from a setup section that names the target layout, read through
        // the same byte path as data from an ESC.
        Esc = Settings(setup_builder::MakeSection(48, Target.toUtf8()));
    }
    // Restores the shared built-in defaults table for the tests that follow.
    void TearDown() override { BuildTargetDefaults(); }

    static TVorlek Settings(const TeeSetupVorlek32& Section) {
        TVorlek V;
        V.ReadSetupBytes(setup_builder::Bytes(Section), false);
        return V;
    }
    int IndexOf(const QString& Description) const {
        return Catalogue.FindHexListIndexByDescripton(Description);
    }
    // Runs the dialog with Steps inside it and answers what ShowFlashAssistant answered.
    int Run(const std::function<void(TfraFlashAssistant&)>& Steps, const QString& Prefer = {},
            bool VerifyOnly = false) {
        // The hook has to be armed before ShowFlashAssistant, which returns only after the modal
        // dialog closes. ESC number 2 is what the caption and labels show.
        WhenModalShown(
            [Steps](TfrmModalDlg* Dialog) { Steps(*Dialog->findChild<TfraFlashAssistant*>()); });
        return ShowFlashAssistant(Catalogue, 0, Esc, 2, Prefer, "Flash Assistant", VerifyOnly);
    }

    QTemporaryDir Dir;
    TScriptedMsgDialogs Dialogs;
    TFakeServer Server;
    // This member is declared after Dir and Server because it is built from their path and getter,
    // and members initialise in declaration order.
    TFirmwareHexFiles Catalogue{Dir.filePath("hex/"), Dir.path() + "/", Server.Getter()};
    TVorlek Esc;
};

QStringList Items(const QComboBox* Combo) {
    QStringList Result;
    for (int Index = 0; Index < Combo->count(); ++Index)
        Result << Combo->itemText(Index);
    return Result;
}

// Gives only the visible texts; the catalogue index of each row lives in its Qt::UserRole data.
QStringList Rows(const QListWidget* List) {
    QStringList Result;
    for (int Row = 0; Row < List->count(); ++Row)
        Result << List->item(Row)->text();
    return Result;
}

// The user picks Index in Combo, as with the list or the arrow keys.
void Choose(QComboBox* Combo, int Index) {
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
    // is emitted by hand to reach the frame's handler.
    Combo->setCurrentIndex(Index);
    emit Combo->activated(Index);
}

TEST_F(FlashAssistant, RevisionsOfTheTargetsLayoutInTheirOrder) {
    TfraFlashAssistant Frame;
    Frame.Init(Catalogue, 0, Esc, 2, "", "Flash Assistant", false);
    EXPECT_EQ(Items(Frame.cbbSelectESC), QStringList{Target});
    // Two fixed entries come first, then the target's six revisions in the order asserted here; no
    // revision of AIKON_A01 appears.
    EXPECT_EQ(Items(Frame.cbbSelectVorlekRevision),
              (QStringList{"All Vorlek_32 Revisions", "Latest Vorlek_32 Revision", "32.9.5",
                           "32.8.1", "32.7", "32.8", "32.8.5", "32.9"}));
    // Index 1, the latest revision, is selected when no revision is preferred.
    EXPECT_EQ(Frame.cbbSelectVorlekRevision->currentIndex(), 1);
    EXPECT_EQ(Frame.cbbSelectESCMode->currentText(), "MULTI");
    EXPECT_EQ(Frame.lblLayout->text(), Target);
    EXPECT_EQ(Frame.lblRev->text(), "32.9");
    EXPECT_EQ(Frame.lblType->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xFF));
    EXPECT_EQ(Frame.lblCurrentESC->text(), "Target ESC #2:");
    EXPECT_EQ(Frame.lblNewTarget->text(), "Flash to:");

    // Choosing the layout offers its revisions anew with the newest release selected.
    Choose(Frame.cbbSelectVorlekRevision, 0);
    // "All" is picked first to show that choosing the layout again resets the revision to 32.9,
    // the newest release, passing over the newer test build 32.9.5.
    Choose(Frame.cbbSelectESC, 0);
    EXPECT_EQ(Frame.cbbSelectVorlekRevision->currentText(), "32.9");
    // With a mode that lists nothing the choice falls back to the newest release.
    Frame.cbbSelectESCMode->setCurrentIndex(1);
    // Mode index 1 matches no entry here (see the filter cases), and the selection lands on index
    // 1.
    Choose(Frame.cbbSelectESC, 0);
    EXPECT_EQ(Frame.cbbSelectVorlekRevision->currentIndex(), 1);
}

TEST_F(FlashAssistant, FiltersListTheMatchingEntriesInCatalogueOrder) {
    // All six target entries, newest revision first; the local test build carries a trailing " ~".
    const QStringList All = {"[Rev: 32.9.5] T_MOTOR_55A",   "[Rev: 32.9] T_MOTOR_55A",
                             "[Rev: 32.8.5] T_MOTOR_55A ~", "[Rev: 32.8.1] T_MOTOR_55A",
                             "[Rev: 32.8] T_MOTOR_55A",     "[Rev: 32.7] T_MOTOR_55A"};
    // Modes 0 and 3 keep every entry, mode 1 keeps none, and under mode 2 the 32.7 entry is
    // absent.
    const struct {
        QString Revision;
        int Mode;  // 0 every mode, k + 1 mode k
        QStringList Expected;
    } Cases[] = {
        {"All Vorlek_32 Revisions", 3, All},
        {"All Vorlek_32 Revisions", 0, All},
        {"All Vorlek_32 Revisions", 1, {}},
        // The newest firmware the layout has, here the server's test build above 32.9.
        {"Latest Vorlek_32 Revision", 3, {"[Rev: 32.9.5] T_MOTOR_55A"}},
        {"32.9.5", 3, {"[Rev: 32.9.5] T_MOTOR_55A"}},
        {"32.8.5", 3, {"[Rev: 32.8.5] T_MOTOR_55A ~"}},
        {"32.7", 0, {"[Rev: 32.7] T_MOTOR_55A"}},
        {"32.7", 2, {}},
    };
    TfraFlashAssistant Frame;
    Frame.Init(Catalogue, 0, Esc, 2, "", "Flash Assistant", false);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Revision.toStdString() + " mode " + std::to_string(Case.Mode));
        // The mode is chosen before the revision, and each activation rebuilds the list.
        Choose(Frame.cbbSelectESCMode, Case.Mode);
        Choose(Frame.cbbSelectVorlekRevision,
               Frame.cbbSelectVorlekRevision->findText(Case.Revision));
        EXPECT_EQ(Rows(Frame.lbBuildInHexFiles), Case.Expected);
        // Each row's Qt::UserRole data must be the catalogue index of its text, because that index
        // is what the dialog answers on OK.
        for (int Row = 0; Row < Frame.lbBuildInHexFiles->count(); ++Row)
            EXPECT_EQ(Frame.lbBuildInHexFiles->item(Row)->data(Qt::UserRole).toInt(),
                      IndexOf(Case.Expected[Row]));
    }
}

TEST_F(FlashAssistant, PreferredRevisionIsOfferedFirstWhenTheCatalogueHasIt) {
    TfraFlashAssistant Frame;
    // ESC number 3, with preferred revision 32.8, which the catalogue has.
    Frame.Init(Catalogue, 0, Esc, 3, "32.8", "Flash Assistant", false);
    EXPECT_EQ(Frame.cbbSelectVorlekRevision->currentText(), "32.8");
    EXPECT_EQ(Rows(Frame.lbBuildInHexFiles), QStringList{"[Rev: 32.8] T_MOTOR_55A"});
    // Opening the revision list goes back to the preferred revision.
    Choose(Frame.cbbSelectVorlekRevision, 0);
    Frame.cbbSelectVorlekRevision->showPopup();
    Frame.cbbSelectVorlekRevision->hidePopup();
    EXPECT_EQ(Frame.cbbSelectVorlekRevision->currentText(), "32.8");
    EXPECT_EQ(Frame.lbBuildInHexFiles->count(), 1);

    // A preferred revision the catalogue lacks falls back to index 1, whose single row is 32.9.5.
    Frame.Init(Catalogue, 0, Esc, 3, "31.9", "Flash Assistant", false);
    EXPECT_EQ(Frame.cbbSelectVorlekRevision->currentIndex(), 1);
    EXPECT_EQ(Rows(Frame.lbBuildInHexFiles), QStringList{"[Rev: 32.9.5] T_MOTOR_55A"});
}

TEST_F(FlashAssistant, LatestIsTheNewestFirmwareWhateverItsKind) {
    const struct {
        const char* Name;
        QByteArray Layout;
        QByteArray ServerList;
        QString Latest;
    } Cases[] = {
        // The list offers test builds newest first: the last item is the oldest one.
        {"only test builds", "BETA_ONLY",
         "BETA_ONLY_multi_32_81.hex{aa}\nBETA_ONLY_multi_32_95.hex{aa}\n"
         "BETA_ONLY_multi_32_73.hex{aa}\n",
         "[Rev: 32.9.5] BETA_ONLY"},
        {"a release above the test builds", "MIXED",
         "MIXED_multi_32_81.hex{aa}\nMIXED_multi_32_100.hex{aa}\nMIXED_multi_32_9.hex{aa}\n",
         "[Rev: 32.10] MIXED"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Server.Served[ServerHexFileListName] = Case.ServerList;
        // Server entries are removed before the new list is read, so the fixture's T_MOTOR_55A
        // entries do not linger.
        Catalogue.RemoveServerHexFilesFromList();
        ASSERT_TRUE(Catalogue.AddServerHexFileList());
        Esc = Settings(setup_builder::MakeSection(48, Case.Layout));
        TfraFlashAssistant Frame;
        Frame.Init(Catalogue, 0, Esc, 1, "", "Flash Assistant", false);
        EXPECT_EQ(Frame.cbbSelectVorlekRevision->currentText(), "Latest Vorlek_32 Revision");
        EXPECT_EQ(Rows(Frame.lbBuildInHexFiles), QStringList{Case.Latest});
    }
}

TEST_F(FlashAssistant, AnswersTheCatalogueIndexOfTheChosenRow) {
    // Row 1 under every revision is catalogue entry 4: the row number is not the answer.
    EXPECT_EQ(Run([](TfraFlashAssistant& Frame) {
                  Choose(Frame.cbbSelectVorlekRevision, 0);
                  // Under "All" the row at position 1 is 32.9.
                  Frame.lbBuildInHexFiles->setCurrentRow(1);
                  Frame.btnOK->click();
              }),
              IndexOf("[Rev: 32.9] T_MOTOR_55A"));
    EXPECT_EQ(Run([](TfraFlashAssistant& Frame) {
                  Choose(Frame.cbbSelectVorlekRevision, 0);
                  QListWidgetItem* Item = Frame.lbBuildInHexFiles->item(2);
                  Frame.lbBuildInHexFiles->setCurrentItem(Item);
                  // A double click on the selected row confirms it without OK.
                  emit Frame.lbBuildInHexFiles->itemDoubleClicked(Item);
              }),
              IndexOf("[Rev: 32.8.5] T_MOTOR_55A ~"));
    // A single entry (the latest one) needs no selection.
    EXPECT_EQ(Run([](TfraFlashAssistant& Frame) { Frame.btnOK->click(); }),
              IndexOf("[Rev: 32.9.5] T_MOTOR_55A"));
    // None of these ways of choosing shows a message box.
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(FlashAssistant, IgnoreAsksForAFileAndEveryOtherWayOutCancels) {
    QString Caption;
    EXPECT_EQ(Run([&](TfraFlashAssistant& Frame) {
                  Caption = Frame.window()->windowTitle();
                  // Ignore answers FlashAssistantHexFile instead of a catalogue index.
                  Frame.btnIgnore->click();
              }),
              FlashAssistantHexFile);
    // The caption is the given title, then "for Target ESC No", then the ESC number.
    EXPECT_EQ(Caption, "Flash Assistant for Target ESC No 2");
    EXPECT_EQ(Run([](TfraFlashAssistant& Frame) { Frame.btnCancel->click(); }),
              FlashAssistantCancelled);
    EXPECT_EQ(Run([](TfraFlashAssistant& Frame) { Frame.window()->close(); }),
              FlashAssistantCancelled);
    EXPECT_EQ(Run([](TfraFlashAssistant& Frame) {
                  Frame.lbBuildInHexFiles->setCurrentRow(0);
                  // Escape cancels even while a row is selected.
                  PressKey(Frame.window(), Qt::Key_Escape);
              }),
              FlashAssistantCancelled);
    QString NewTarget;
    EXPECT_EQ(Run(
                  [&](TfraFlashAssistant& Frame) {
                      NewTarget = Frame.lblNewTarget->text();
                      // Return acts as OK. In verify-only mode the target label reads "Verify
                      // vs.", and the single latest entry is answered.
                      PressKey(Frame.window(), Qt::Key_Return);
                  },
                  "", true),
              IndexOf("[Rev: 32.9.5] T_MOTOR_55A"));
    EXPECT_EQ(NewTarget, "Verify vs.");
}

TEST_F(FlashAssistant, NothingToChooseKeepsTheDialogOpenAfterSaying) {
    // A layout with no catalogue entry leaves both lists empty.
    Esc = Settings(setup_builder::MakeSection(48, "UNLISTED_9"));
    EXPECT_EQ(Run([](TfraFlashAssistant& Frame) {
                  EXPECT_EQ(Frame.cbbSelectESC->count(), 0);
                  EXPECT_EQ(Frame.lbBuildInHexFiles->count(), 0);
                  // OK without a row shows a message and leaves the dialog open; only Cancel ends
                  // it here.
                  Frame.btnOK->click();
                  EXPECT_TRUE(Frame.window()->isVisible());
                  Frame.btnCancel->click();
              }),
              FlashAssistantCancelled);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Please select a Hex File from the List first."});
}

TEST_F(FlashAssistant, UnusableTargetsAreRefusedWithTheirReason) {
    TeeSetupVorlek32 Prototype = setup_builder::MakeSection(48, Target.toUtf8());
    // A main revision of 31 is refused with the pre-release prototype message.
    Prototype.Eep_FW_Main_Revision = 31;
    TeeSetupVorlek32 TooNew = setup_builder::MakeSection(48, Target.toUtf8());
    // A sub revision of 110 is refused as an unknown ESC, just like an unknown MCU.
    TooNew.Eep_FW_Sub_Revision = 110;
    TeeSetupVorlek32 Erased;
    // Every byte is 0xFF, and the layout then reads as UNKNOWN.
    std::memset(&Erased, 0xFF, sizeof Erased);
    const struct {
        const char* Name;
        TeeSetupVorlek32 Section;
        QString Text;
    } Cases[] = {
        {"erased", Erased, "Unknown ESC \"UNKNOWN\""},
        {"prototype", Prototype,
         "Unable to handle target ESC \"T_MOTOR_55A\" pre-release Rev31.x prototype sample"},
        {"unknown MCU", setup_builder::MakeSection(48, Target.toUtf8(), "STM99F999"),
         "Unknown ESC \"T_MOTOR_55A\""},
        {"newer firmware", TooNew, "Unknown ESC \"T_MOTOR_55A\""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Dialogs.Boxes.clear();
        const TVorlek Refused = Settings(Case.Section);
        // Each refusal shows exactly one message and ends in EAbort, with no modal dialog left
        // active.
        EXPECT_THROW(ShowFlashAssistant(Catalogue, 0, Refused, 1, "", "Flash Assistant", false),
                     EAbort);
        EXPECT_EQ(Dialogs.Texts(), QStringList{Case.Text});
        EXPECT_EQ(ActiveModalDlg(), nullptr);
    }
}

}  // namespace

namespace {

// Pictures of the chooser with a pilot's catalogue, for a person to look at:
// $TMPDIR/vorlek_screens/flash_assistant_*.png.
TEST_F(FlashAssistant, Screenshots) {
    const QString Folder = QDir::temp().filePath("vorlek_screens");
    QDir().mkpath(Folder);
    // Shot returns a step that saves the window under Name and then cancels, so Run can return.
    const auto Shot = [&](const QString& Name) {
        return [=](TfraFlashAssistant& Frame) {
            QApplication::processEvents();
            Frame.window()->grab().save(QDir(Folder).filePath("flash_assistant_" + Name + ".png"));
            Frame.btnCancel->click();
        };
    };
    Run(Shot("latest"));
    // A server that keeps every release of the layout, as the real one does.
    for (int Sub = 0; Sub <= 6; ++Sub)
        Server.Served[ServerHexFileListName] +=
            QString("T_MOTOR_55A_multi_32_%1.hex{aa}\n").arg(Sub).toUtf8();
    // The catalogue must drop its server entries and read the list again before the new names
    // appear.
    Catalogue.RemoveServerHexFilesFromList();
    ASSERT_TRUE(Catalogue.AddServerHexFileList());
    Run([&](TfraFlashAssistant& Frame) {
        Choose(Frame.cbbSelectVorlekRevision, 0);
        Frame.lbBuildInHexFiles->setCurrentRow(2);
        Shot("all")(Frame);
    });
    // Verify-only, with the local test build 32.8.5 as the preferred revision.
    Run(Shot("verify"), "32.8.5", true);
}

}  // namespace
