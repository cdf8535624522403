/*
 * Tests how screenshots are named, saved and remembered, and when a form is repainted during busy
 * work. ProposeScreenshotFileName is checked on its own against files placed in a temporary
 * folder. SaveScreenshot runs through a fixture that points the settings and screenshot folders
 * into a temporary folder and opens the main settings store. The fixture also swaps the save
 * dialog for a hook that records each request and answers with the path in Answer. The
 * WindowRepaint tests count paint events of child widgets to see that ProcessFormPaint paints only
 * what is pending.
 */
#include "foundation/feedback/screenshot.h"

#include "common/test_files.h"
#include "foundation/feedback/window_repaint.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

// A fixed day keeps the expected names independent of when the test runs; its yyMMdd form is the
// middle part of each expected name.
const QDate Today(2026, 12, 13);

struct TProposalCase {
    const char* Name;                // relative to the temporary folder when it has a folder part
    std::vector<const char*> Files;  // present in the temporary folder
    const char* Proposal;            // relative to the temporary folder
};

TEST(ScreenshotName, ProposesTheFirstFreeNumber) {
    // Numbering takes the lowest free number from 1 and fills gaps, but stops at 9: with 1 to 9
    // taken, the proposal is _9 again. Files from another day do not count.
    const TProposalCase Cases[] = {
        {"Info_About", {}, "Info_About_261213_1.png"},
        {"Info_About",
         {"Info_About_261213_1.png", "Info_About_261213_2.png", "Info_About_261213_3.png"},
         "Info_About_261213_4.png"},
        {"Info_About",
         {"Info_About_261213_1.png", "Info_About_261213_3.png"},
         "Info_About_261213_2.png"},
        {"Info_About",
         {"Info_About_261213_1.png", "Info_About_261213_2.png", "Info_About_261213_3.png",
          "Info_About_261213_4.png", "Info_About_261213_5.png", "Info_About_261213_6.png",
          "Info_About_261213_7.png", "Info_About_261213_8.png", "Info_About_261213_9.png"},
         "Info_About_261213_9.png"},
        {"Info_About", {"Info_About_261212_1.png"}, "Info_About_261213_1.png"},
        // The name's own extension decides which files count; the proposal is a PNG.
        {"Main.jpg", {"Main_261213_1.jpg"}, "Main_261213_2.png"},
        {"Main.jpg", {"Main_261213_1.png"}, "Main_261213_1.png"},
        // A folder in the name replaces the screenshot folder.
        {"sub/Erase_Pages", {"sub/Erase_Pages_261213_1.png"}, "sub/Erase_Pages_261213_2.png"},
    };
    for (const TProposalCase& Case : Cases) {
        SCOPED_TRACE(Case.Proposal);
        QTemporaryDir Dir;
        // Files without a folder part go into Shots, the folder handed to the function; files with
        // one go under the temporary folder itself.
        ASSERT_TRUE(QDir(Dir.path()).mkpath("Shots/") && QDir(Dir.path()).mkpath("sub"));
        const QString Base = Dir.path() + "/";
        for (const char* File : Case.Files) {
            const QString Path = QString(File).contains('/') ? Base + File : Base + "Shots/" + File;
            PutFile(Path);
        }
        // A name with a folder part is made absolute so that its folder replaces Shots; a plain
        // name is passed as given.
        const QString Name = QString(Case.Name).contains('/') ? Base + Case.Name : Case.Name;
        const QString Expected = QString(Case.Proposal).contains('/')
                                     ? Base + Case.Proposal
                                     : Base + "Shots/" + Case.Proposal;
        EXPECT_EQ(ProposeScreenshotFileName(Name, Base + "Shots", Today), Expected);
    }
}

// A program start in a temporary folder with the main settings store open; the save dialog is
// answered by the test.
class Screenshot : public testing::Test {
  protected:
    // Both global folders point into the temporary folder before the store opens, so the settings
    // and screenshots of the test stay there. The form is shown last so it can be grabbed.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Base = Dir.path() + "/";
        sSettingsDir = Base + "Settings/";
        sScreenshotInitialDir = Base + "ScreenShots/";
        ASSERT_TRUE(QDir().mkpath(sSettingsDir) && QDir().mkpath(sScreenshotInitialDir) &&
                    QDir().mkpath(Base + "Elsewhere"));
        SetProductName("ScreenshotTest");
        ASSERT_TRUE(OpenMainIniFile());
        // The hook records every request. An empty Answer makes it return false, which
        // SaveScreenshot handles as a cancelled dialog.
        PreviousDialog =
            SetScreenshotSaveDialog([this](const TSaveFileRequest& Request, QString& Chosen) {
                Requests.push_back(Request);
                if (Answer.isEmpty())
                    return false;
                Chosen = Answer;
                return true;
            });
        Form.setObjectName("FormInfo_About");
        // A known size lets the tests compare the saved picture and the clipboard image with the
        // form.
        Form.resize(120, 80);
        Form.show();
    }
    // Undoes SetUp: restores the previous dialog, closes the store, clears the product name and
    // restores both global folders.
    void TearDown() override {
        SetScreenshotSaveDialog(PreviousDialog);
        CloseMainIniFile();
        SetProductName(QString());
        sSettingsDir = SavedSettingsDir;
        sScreenshotInitialDir = SavedScreenshotDir;
    }

    QTemporaryDir Dir;
    QString Base;
    QString Answer;  // the file the user picks; empty: the user cancels
    std::vector<TSaveFileRequest> Requests;
    TSaveFileDialogProc PreviousDialog;
    QLabel Form{"About"};

  private:
    // Member initialisers run when the fixture is constructed, before SetUp overwrites the
    // globals, so these hold the values to restore.
    QString SavedSettingsDir = sSettingsDir;
    QString SavedScreenshotDir = sScreenshotInitialDir;
};

TEST_F(Screenshot, SavesThePictureAndRemembersTheFolder) {
    // The chosen file lies outside the proposed folder, so the test can see that the new folder is
    // remembered.
    Answer = Base + "Elsewhere/about.png";
    SaveScreenshot(&Form, "Info_About");
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Title, "Save screenshot to file...");
    EXPECT_EQ(Requests[0].InitialDir, sScreenshotInitialDir);
    // SaveScreenshot uses the current day, so the expected name is built from it the same way.
    EXPECT_EQ(Requests[0].FileName, sScreenshotInitialDir + "Info_About_" +
                                        QDate::currentDate().toString("yyMMdd") + "_1.png");
    EXPECT_EQ(Requests[0].DefaultExt, "png");

    const QImage Saved(Answer);
    ASSERT_FALSE(Saved.isNull());
    EXPECT_EQ(Saved.size(), Form.size());
    // The picture goes to the clipboard as well as to the file.
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), Form.size());
    // Without dialog text, no text file is written beside the picture.
    EXPECT_FALSE(QFile::exists(Base + "Elsewhere/about.txt"));

    // The next screenshot starts in the folder chosen last.
    EXPECT_EQ(GetMainIniFile()->GetScreenshotDir(), Base + "Elsewhere/");
    // With text, a .txt with the picture's base name is written beside the chosen picture, and
    // each line ends with a newline.
    SaveScreenshot(&Form, "Info_About", "Line one\nLine two");
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_EQ(Requests[1].InitialDir, Base + "Elsewhere/");
    EXPECT_EQ(Requests[1].Title, "Save screenshot and dialog text to file...");
    QFile Text(Base + "Elsewhere/about.txt");
    ASSERT_TRUE(Text.open(QIODevice::ReadOnly));
    EXPECT_EQ(Text.readAll(), "Line one\nLine two\n");
}

TEST_F(Screenshot, CancelledDialogLeavesNoFileAndTheFolderAsItWas) {
    // Answer is empty here, so the hook cancels.
    SaveScreenshot(&Form, "Info_About");
    EXPECT_EQ(Requests.size(), 1u);
    // The proposed folder gets no file, and the stored folder does not move.
    EXPECT_TRUE(QDir(sScreenshotInitialDir).isEmpty());
    EXPECT_EQ(GetMainIniFile()->GetScreenshotDir(), sScreenshotInitialDir);
}

TEST_F(Screenshot, EmptyNameTakesNoScreenshot) {
    Answer = Base + "Elsewhere/none.png";
    // An empty name returns before the dialog is asked.
    SaveScreenshot(&Form, "");
    EXPECT_TRUE(Requests.empty());
    EXPECT_FALSE(QFile::exists(Answer));
}

TEST(WindowRepaint, PaintsOnlyAVisibleForm) {
    QLabel Form("Busy");
    // ProcessFormPaint returns false for a null form and for a hidden one, and true only while the
    // form is shown.
    EXPECT_FALSE(ProcessFormPaint(nullptr));
    EXPECT_FALSE(ProcessFormPaint(&Form));
    Form.show();
    EXPECT_TRUE(ProcessFormPaint(&Form));
    Form.hide();
    EXPECT_FALSE(ProcessFormPaint(&Form));
}

// A part of a window that counts how often it is painted.
class TPaintCounter : public QWidget {
  public:
    using QWidget::QWidget;
    // Public so the test can reset it after the first full paint.
    int Paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override { ++Paints; }
};

// A busy loop that sets one text shows it before the loop ends, and paints nothing else again.
TEST(WindowRepaint, PaintsWhatWaitsToBePaintedAndNothingElse) {
    QWidget Form;
    Form.resize(200, 100);
    auto* Changed = new TPaintCounter(&Form);
    Changed->setGeometry(0, 0, 100, 100);
    auto* Unchanged = new TPaintCounter(&Form);
    Unchanged->setGeometry(100, 0, 100, 100);
    Form.show();
    // Both children must finish their first paint before counting starts; otherwise paints left
    // over from the first show would be counted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Changed->Paints > 0 && Unchanged->Paints > 0; }));
    Changed->Paints = 0;
    Unchanged->Paints = 0;

    // Only the left child is marked for repaint.
    Changed->update();
    EXPECT_TRUE(ProcessFormPaint(&Form));
    EXPECT_EQ(Changed->Paints, 1);
    EXPECT_EQ(Unchanged->Paints, 0);
    // Nothing waits any more: another call paints nothing.
    EXPECT_TRUE(ProcessFormPaint(&Form));
    EXPECT_EQ(Changed->Paints, 1);
    EXPECT_EQ(Unchanged->Paints, 0);
}

}  // namespace
