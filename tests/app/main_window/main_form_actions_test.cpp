// The window's own actions: options, expert mode, log switch, manuals, screenshot and about box.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "common/test_files.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/modal_dialog_driver.h"
#include "foundation/store/main_ini_file.h"
#include "operations/manager/interface_manager.h"
#include "operations/server/update_status.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

namespace {

// Registers itself as the handler for file URLs, so QDesktopServices::openUrl on a file reaches
// Open and no viewer starts. The destructor removes the handler again.
class TUrlRecorder : public QObject {
    Q_OBJECT
  public:
    TUrlRecorder() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~TUrlRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> Opened;

  public slots:
    void Open(const QUrl& Url) { Opened << Url; }
};

class TActionsFixture : public TAppFixture {
  protected:
    // Looks the action up by object name on the form. A name that is not found fails the test and
    // names the action.
    QAction* Act(const char* Name) {
        auto* Action = FForm->findChild<QAction*>(QString::fromLatin1(Name));
        EXPECT_NE(Action, nullptr) << Name;
        return Action;
    }
    // What a pilot sees: the action shows in its menu (menus show only visible actions).
    bool Shown(const char* Name) { return Act(Name)->isVisible(); }
};

TEST_F(TActionsFixture, ExpertModeShowsTheExpertOptions) {
    CreateForm();
    // These actions start hidden and show only while expert mode is on.
    const char* const ExpertOnly[] = {"actUseLegacyProgressDlg", "actShowSuccessMsg",
                                      "actRebootF7FCOnDisconnect", "actExtendedWaitTimeOnFCconnect",
                                      "actConnectDeviceRetry"};
    for (const char* Name : ExpertOnly)
        EXPECT_FALSE(Shown(Name)) << Name;
    Act("actExpertMode")->trigger();
    for (const char* Name : ExpertOnly)
        EXPECT_TRUE(Shown(Name)) << Name;
    // Even in expert mode, the Expert tools tab stays hidden.
    EXPECT_FALSE(FForm->findChild<QTabWidget*>("pgcMain")->isTabVisible(
        TfrmVorlekPlovixMain::tabExpertTools));
    Act("actExpertMode")->trigger();
    for (const char* Name : ExpertOnly)
        EXPECT_FALSE(Shown(Name)) << Name;
}

TEST_F(TActionsFixture, ExpertModeShowsTheMotorTests) {
    CreateForm();
    // The form is never shown here, so isVisible would be false for every child. isHidden tells
    // only whether the button itself was hidden.
    const char* const Tests[] = {"btnAltSpeedTest", "btnThroLinearityTest", "btnErpmNoiseTest"};
    auto* Motors = FForm->findChild<QWidget*>("fraCFMotorTest1");
    ASSERT_NE(Motors, nullptr);
    for (const char* Name : Tests)
        EXPECT_TRUE(Motors->findChild<QWidget*>(Name)->isHidden()) << Name;
    Act("actExpertMode")->trigger();
    for (const char* Name : Tests)
        EXPECT_FALSE(Motors->findChild<QWidget*>(Name)->isHidden()) << Name;
}

TEST_F(TActionsFixture, UpdateIntervalOfOneHidesTheItemOutsideExpertMode) {
    CreateForm();
    EXPECT_TRUE(Shown("actCheckForUpdateEnabled"));
    // The interval is answered as "1". An accepted answer leaves the item checked.
    FDialogs.AnswerInput(true, "1");
    Act("actCheckForUpdateEnabled")->trigger();
    EXPECT_TRUE(Act("actCheckForUpdateEnabled")->isChecked());
    // The visibility follows the next switch of expert mode.
    Act("actExpertMode")->trigger();
    EXPECT_TRUE(Shown("actCheckForUpdateEnabled"));
    Act("actExpertMode")->trigger();
    EXPECT_FALSE(Shown("actCheckForUpdateEnabled"));

    // A cancelled input box unchecks the item.
    FDialogs.AnswerInput(false);
    Act("actCheckForUpdateEnabled")->trigger();
    EXPECT_FALSE(Act("actCheckForUpdateEnabled")->isChecked());
}

TEST_F(TActionsFixture, ManualUpdateCheckSaysWhenNoServerIsConfigured) {
    CreateForm();
    EXPECT_TRUE(Shown("actCheckForUpdate"));
    Act("actCheckForUpdate")->trigger();
    ASSERT_EQ(FDialogs.Texts().size(), 1);
    EXPECT_EQ(FDialogs.Texts()[0], "No update server is configured.");
}

TEST_F(TActionsFixture, AutomaticUpdateCheckRunsAtStartWhenItsIntervalHasPassed) {
    struct TCase {
        int Interval;
        int DaysSinceLastCheck;
        bool Checked;
    };
    // Interval 14 with 14 or 20 days passed checks, and with 13 it does not. The extra 60 seconds
    // at the last check makes 14 days fully passed. An interval of 0 or below never checks,
    // however long ago the last check was.
    const TCase Cases[] = {
        {14, 20, true}, {14, 14, true},  {14, 13, false},
        {1, 1, true},   {0, 100, false}, {-3, 100, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Interval << " days, last " << C.DaysSinceLastCheck);
        GetMainIniFile()->WriteInteger("UpdateChecking", "AutoCheckForUpdates", C.Interval);
        // Each case gets a fresh window, so the start-up check is decided anew. The last check
        // time is set after the restart and before show, since the check runs once the shown
        // window is ready.
        TfrmVorlekPlovixMain& Form = RestartForm();
        LastTimeCheckedUpdate =
            QDateTime::currentDateTime().addDays(-C.DaysSinceLastCheck).addSecs(-60);
        int Checks = 0;
        Form.Manager()->SetOnCheckServerUpdate([&Checks](bool ForFlash) {
            EXPECT_FALSE(ForFlash);
            ++Checks;
            return true;
        });
        Form.show();
        WaitUntilReady(Form);
        EXPECT_EQ(Checks, C.Checked ? 1 : 0);
    }
    // No case shows a box: checking or not, the start stays silent.
    EXPECT_TRUE(FDialogs.Texts().isEmpty());
}

TEST_F(TActionsFixture, LogSwitchShowsAndHidesTheLogTab) {
    CreateForm();
    auto* Tabs = FForm->findChild<QTabWidget*>("pgcMain");
    Act("actLogOn")->trigger();
    EXPECT_TRUE(LogIsOn());
    EXPECT_TRUE(Tabs->isTabVisible(TfrmVorlekPlovixMain::tabLog));
    EXPECT_FALSE(LogItems().empty());  // the header
    Act("actLogOn")->trigger();
    EXPECT_FALSE(LogIsOn());
    // Switching the log off also empties it, header included.
    EXPECT_TRUE(LogItems().empty());
    EXPECT_FALSE(Tabs->isTabVisible(TfrmVorlekPlovixMain::tabLog));
}

// A manual that is not installed is named with the folder it is looked for in; once installed,
// the desktop's viewer opens it.
TEST_F(TActionsFixture, ManualsOpenThroughTheDesktopOrAreSaidMissing) {
    CreateForm();
    TUrlRecorder Urls;
    QDir().mkpath(sManualsDir);
    const std::pair<const char*, QString> Manuals[] = {
        {"actShowHistory", "VorlekPlovix32xlHistory.pdf"},
        {"actLinkToVorlek32_32pdf", "Vorlek_32 manual ARM Rev32.x.pdf"},
    };
    for (const auto& [Action, File] : Manuals) {
        SCOPED_TRACE(Action);
        // Counted per manual, so each missing file must add exactly one box.
        const size_t BoxesBefore = FDialogs.Boxes.size();
        Act(Action)->trigger();
        EXPECT_TRUE(Urls.Opened.isEmpty());
        ASSERT_EQ(FDialogs.Boxes.size(), BoxesBefore + 1);
        const QString Said = FDialogs.Boxes.back().Msg;
        EXPECT_TRUE(Said.contains("\"" + File + "\" is not installed")) << Said.toStdString();
        EXPECT_TRUE(Said.contains(QDir::toNativeSeparators(sManualsDir))) << Said.toStdString();

        // Any file at that path is enough: the second trigger opens it and adds no box.
        PutFile(sManualsDir + File, "%PDF-1.4");
        Act(Action)->trigger();
        EXPECT_EQ(FDialogs.Boxes.size(), BoxesBefore + 1);
        ASSERT_EQ(Urls.Opened.size(), 1);
        // Compared with the canonical path, so a folder reached through a link still matches.
        EXPECT_EQ(Urls.Opened[0].toLocalFile(), QFileInfo(sManualsDir + File).canonicalFilePath());
        Urls.Opened.clear();
    }
}

// A box opens over the main window, also while another window has the focus: otherwise it
// stands in the middle of the screen, far from the window on a large one.
TEST_F(TActionsFixture, MessageBoxOpensOverTheMainWindow) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    // A second window to the right of the form takes the focus. The box's placement therefore
    // cannot come from the active window.
    QWidget Elsewhere;
    Elsewhere.setGeometry(Form.geometry().right() + 50, 0, 200, 100);
    Elsewhere.show();
    Elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Elsewhere));
    QWidget* Parent = nullptr;
    QPoint Middle;
    QTimer Watch;
    Watch.setInterval(20);
    // The trigger returns only after the box's own loop ends, so the timer fires inside that loop.
    // It records the parent and the middle of the box, then presses OK.
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box || !Box->isVisible())
            return;
        Watch.stop();
        Parent = Box->parentWidget();
        Middle = Box->frameGeometry().center();
        Box->button(QMessageBox::Ok)->click();
    });
    Watch.start();
    // With no back end, a real QMessageBox is shown. The scripted back end is put back afterwards
    // for the rest of the test.
    SetMsgDialogBackEnd(nullptr);
    Act("actShowHistory")->trigger();
    SetMsgDialogBackEnd(&FDialogs);
    EXPECT_EQ(Parent, &Form);
    EXPECT_TRUE(Form.frameGeometry().contains(Middle));
}

TEST_F(TActionsFixture, ScreenshotIsNamedAfterTheActiveTab) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    QString Proposed;
    const QString Target = FDir.path() + "/shot.png";
    // The save dialog is replaced by one that notes the proposed name and chooses Target. The
    // previous one is restored once the action returns.
    const TSaveFileDialogProc Previous =
        SetScreenshotSaveDialog([&](const TSaveFileRequest& Request, QString& Chosen) {
            Proposed = QFileInfo(Request.FileName).fileName();
            Chosen = Target;
            return true;
        });
    Act("actScreenshot")->trigger();
    SetScreenshotSaveDialog(Previous);
    // The first tab, "ESC Setup", is active on a fresh window, so the name starts with its
    // caption.
    EXPECT_TRUE(Proposed.startsWith("VorlekPlovix32xlESC Setup_")) << Proposed.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Target));
}

TEST_F(TActionsFixture, AboutBoxOpensAndCloses) {
    CreateForm();
    bool Shown = false;
    // The handler closes the About dialog from within its own loop. DeletePendingForms then frees
    // the closed dialog before Shown is checked.
    WhenModalShown([&](TfrmModalDlg* Dialog) {
        Shown = true;
        Dialog->CloseDialog();
    });
    Act("actShowAbout")->trigger();
    DeletePendingForms();
    EXPECT_TRUE(Shown);
}

TEST_F(TActionsFixture, MenusAndTabsHoldTheirCaptions) {
    CreateForm();
    // Empty entries are separators, whose text is empty.
    const std::pair<const char*, QStringList> Menus[] = {
        {"mniESCSetup",
         {"Save Setup to ini file", "Read Setup from ini file", "",
          "Save MultipleESC Setup to ini file", "Read MultipleESC Setup from ini file", "",
          "Quit"}},
        {"mniBrandAndInterface",
         {"Vorlek32 Bootloader (4way-if)", "Vorlek32 Bootloader (USB/Com)",
          "Vorlek32 Bootloader (Betaflight/Cleanflight)"}},
        {"mniHelp",
         {"About...", "Show VorlekPlovix32xl history (local pdf)",
          "Check for VorlekPlovix32xl update"}},
        {"mniVorlekInfo", {"\"Operation manual for Vorlek_32 ARM Rev32.x\" (pdf)"}},
    };
    for (const auto& [Name, Entries] : Menus) {
        SCOPED_TRACE(Name);
        auto* Menu = FForm->findChild<QMenu*>(Name);
        ASSERT_NE(Menu, nullptr);
        QStringList Texts;
        for (QAction* Item : Menu->actions())
            Texts << Item->text();
        EXPECT_EQ(Texts, Entries);
    }
    QStringList Bar;
    for (QAction* Item : FForm->menuBar()->actions())
        Bar << Item->text();
    EXPECT_EQ(Bar, (QStringList{"ESC setup", "Select Vorlek_32 Interface", "Options", "?",
                                "Vorlek_32 info", "Save Screenshot", "Styles"}));
    auto* Tabs = FForm->findChild<QTabWidget*>("pgcMain");
    QStringList TabTexts;
    for (int i = 0; i < Tabs->count(); ++i)
        TabTexts << Tabs->tabText(i);
    EXPECT_EQ(TabTexts, (QStringList{"ESC Setup", "ESC overview", "ESC Flash", "Motors",
                                     "Expert tools", "Make interfaces", "Log"}));
}

}  // namespace

#include "main_form_actions_test.moc"
