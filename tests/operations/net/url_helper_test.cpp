/*
 * Tests which texts OpenURL passes to the desktop and what it returns. The fixture makes a
 * temporary program folder, set as MyResourceDir, with a manual under Manuals, plus a second
 * temporary folder outside it. It also replaces the desktop opener with one that records each URL
 * and returns true, and TearDown restores both globals. The table test checks that only https
 * addresses with a host, and existing regular files inside the program folder, reach the opener.
 * The second test checks that a refusal by the opener makes OpenURL return false.
 */
#include "operations/net/url_helper.h"

#include "common/test_files.h"
#include "foundation/store/app_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

class OpenURLTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Checked first so that a failed temporary folder stops the test before any global is
        // changed.
        ASSERT_TRUE(Program.isValid() && Outside.isValid());
        // std::exchange saves the old folder for TearDown; the trailing slash keeps appended names
        // inside the folder.
        SavedResourceDir = std::exchange(MyResourceDir, Program.path() + "/");
        QDir(Program.path()).mkpath("Manuals");
        PutFile(Program.filePath("Manuals/Manual.pdf"), "%PDF");
        PutFile(Outside.filePath("other.pdf"), "%PDF");
        // SetDesktopOpener returns the opener it replaced, which is kept for TearDown.
        Previous = SetDesktopOpener([this](const QUrl& Url) {
            Opened.push_back(Url);
            return true;
        });
    }
    void TearDown() override {
        SetDesktopOpener(Previous);
        MyResourceDir = SavedResourceDir;
    }

    QTemporaryDir Program;
    QTemporaryDir Outside;
    QString SavedResourceDir;
    TDesktopOpener Previous;
    std::vector<QUrl> Opened;
};

TEST_F(OpenURLTest, OnlyHttpsAndTheProgramsOwnFilesAreHandedOn) {
    const QString Manual = Program.filePath("Manuals/Manual.pdf");
    // A symbolic link inside Manuals that points to the outside file. Asserting its creation keeps
    // that case from quietly becoming a missing-file case.
    ASSERT_TRUE(QFile::link(Outside.filePath("other.pdf"), Program.filePath("Manuals/link.pdf")));
    const struct {
        QString Text;
        QString Opened;  // empty: refused
    } Cases[] = {
        {"https://example.org/download?x=1", "https://example.org/download?x=1"},
        {"HTTPS://EXAMPLE.ORG/A", "https://example.org/A"},
        {"http://example.org/", ""},
        {"https:", ""},
        {"https:///no-host", ""},
        {"ftp://example.org/file", ""},
        {"javascript:alert(1)", ""},
        {"file://" + Manual, ""},
        {"example.org", ""},
        {Manual, "file://" + Manual},
        {Program.filePath("Manuals/../Manuals/Manual.pdf"), "file://" + Manual},
        {Program.filePath("Manuals/missing.pdf"), ""},
        {Program.filePath("Manuals"), ""},
        {Program.filePath("Manuals/link.pdf"), ""},
        {Outside.filePath("other.pdf"), ""},
        {Program.filePath("../") + QDir(Outside.path()).dirName() + "/other.pdf", ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text.toStdString());
        Opened.clear();
        // The result is true exactly when the case expects something opened, and a refused text
        // must not reach the opener at all.
        EXPECT_EQ(OpenURL(Case.Text), !Case.Opened.isEmpty());
        if (Case.Opened.isEmpty()) {
            EXPECT_TRUE(Opened.empty());
        } else {
            ASSERT_EQ(Opened.size(), 1u);
            EXPECT_EQ(Opened[0].toString(), Case.Opened);
        }
    }
}

TEST_F(OpenURLTest, DesktopRefusalIsReported) {
    // Replacing the opener here is undone by TearDown, which restores the opener saved in SetUp.
    SetDesktopOpener([](const QUrl&) { return false; });
    EXPECT_FALSE(OpenURL("https://example.org/"));
}

}  // namespace
