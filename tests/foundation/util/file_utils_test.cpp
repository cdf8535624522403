/*
 * Tests the path helpers, the file-name cleaner and the setup-file picker. SelectSetupFileName
 * goes through a dialog hook set with SetOpenFileDialog. The fixture installs a fake that records
 * each request and answers with Answer, or cancels when Answer is empty; TearDown clears the hook
 * with an empty function. The last test then meets the real modal Qt file dialog, which it drives
 * from zero-delay timers queued before each call.
 */
#include "foundation/util/file_utils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

TEST(FileUtils, ExePathIsTheFolderOfTheRunningProgram) {
    const QString FileName = GetExeFileName();
    EXPECT_EQ(QFileInfo(FileName).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // The folder is the file name cut after its last '/', keeping the slash: "/opt/app/tool" gives
    // "/opt/app/".
    EXPECT_EQ(GetExePath(), FileName.left(FileName.lastIndexOf('/') + 1));
    EXPECT_TRUE(GetExePath().endsWith('/'));
}

TEST(FileUtils, WithTrailingSlashAddsOneOnlyWhenMissing) {
    EXPECT_EQ(WithTrailingSlash("/home/user"), "/home/user/");
    EXPECT_EQ(WithTrailingSlash("/home/user/"), "/home/user/");
    EXPECT_EQ(WithTrailingSlash(""), "/");
}

TEST(FileUtils, RemoveInvalidFileNameCharsKeepsEverythingElseInOrder) {
    // Bad characters are dropped rather than replaced, so the blanks on either side of the '&'
    // both remain. Non-ASCII letters, '#', '_' and '.' are kept.
    EXPECT_EQ(RemoveInvalidFileNameChars("ESC 1: front/left & rear? "), "ESC 1 frontleft  rear ");
    EXPECT_EQ(RemoveInvalidFileNameChars("a\\b*c\"d<e>f|g"), "abcdefg");
    EXPECT_EQ(RemoveInvalidFileNameChars(QString::fromUtf8("Mot\xc3\xb6r_#1.ini")),
              QString::fromUtf8("Mot\xc3\xb6r_#1.ini"));
}

class SelectSetupFileNameTest : public testing::Test {
  protected:
    void SetUp() override {
        SetOpenFileDialog([this](const TOpenFileDialogRequest& Request, QString& FileName) {
            Requests.push_back(Request);
            // Returning false is how the fake reports a cancelled dialog.
            if (Answer.isEmpty())
                return false;
            FileName = Answer;
            return true;
        });
    }
    void TearDown() override { SetOpenFileDialog({}); }

    std::vector<TOpenFileDialogRequest> Requests;
    QString Answer;
};

TEST_F(SelectSetupFileNameTest, AsksForTheFileKindOfTheFlag) {
    Answer = "/tmp/quad.ixi";
    QString FileName = "old";
    // Passing true asks for the .ixi kind, and false for the .ini kind.
    EXPECT_TRUE(SelectSetupFileName(FileName, true));
    EXPECT_EQ(FileName, "/tmp/quad.ixi");
    Answer = "/tmp/one.ini";
    EXPECT_TRUE(SelectSetupFileName(FileName, false));
    EXPECT_EQ(FileName, "/tmp/one.ini");
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_EQ(Requests[0].Filter, "Vorlek Setup file (*.ixi)");
    EXPECT_EQ(Requests[0].DefaultExt, "ixi");
    EXPECT_EQ(Requests[1].Filter, "Vorlek Setup file (*.ini)");
    EXPECT_EQ(Requests[1].DefaultExt, "ini");
}

TEST_F(SelectSetupFileNameTest, CancelLeavesTheNameEmpty) {
    QString FileName = "old";
    EXPECT_FALSE(SelectSetupFileName(FileName, false));
    // On cancel the passed name is cleared, not left as "old".
    EXPECT_TRUE(FileName.isEmpty());
}

TEST(FileUtils, QtOpenDialogShowsOnlyExistingFilesOfTheKind) {
    QTemporaryDir Temp;
    ASSERT_TRUE(Temp.isValid());
    const QString Existing = Temp.filePath("quad.ixi");
    // The file has to exist because the dialog is checked to be in ExistingFile mode.
    QFile(Existing).open(QIODevice::WriteOnly);
    // A zero-delay timer fires only once the dialog's modal loop is processing events, and at that
    // point activeModalWidget is the dialog. An ASSERT inside the lambda leaves only the lambda.
    QTimer::singleShot(0, [&] {
        auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(Dialog, nullptr);
        EXPECT_EQ(Dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(Dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(Dialog->nameFilters(), QStringList({"Vorlek Setup file (*.ixi)"}));
        EXPECT_EQ(Dialog->defaultSuffix(), "ixi");
        Dialog->selectFile(Existing);
        static_cast<QDialog*>(Dialog)->accept();
    });
    QString FileName;
    EXPECT_TRUE(SelectSetupFileName(FileName, true));
    EXPECT_EQ(QFileInfo(FileName).canonicalFilePath(), QFileInfo(Existing).canonicalFilePath());

    // Closing the dialog counts as a cancel, so FileName must come back empty.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(SelectSetupFileName(FileName, true));
    EXPECT_TRUE(FileName.isEmpty());
}
