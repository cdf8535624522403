// The main window and the update server of its settings file, a real HTTPS server on the loopback:
// the checks at start and from the Help menu reach it, its firmware reaches the chooser, and a
// server that drips its answer neither freezes the window nor holds it past the time limit or
// the user's cancel, nor shows another page's controls while it waits.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "app/close_watch.h"
#include "app/connected_fixture.h"
#include "common/test_files.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"
#include "foundation/modal_dialog_driver.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "operations/firmware/firmware_hex_files.h"
#include "operations/flashdialogs/flash_assistant.h"
#include "operations/manager/interface_manager.h"
#include "operations/server/http_request.h"
#include "operations/server/server_settings.h"
#include "operations/server/test_https_server.h"
#include "operations/server/update_status.h"
#include "pages/flash/esc_flash_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

const QString StatusRequest = "GET /status.php?p=VorlekPlovix32xl&v=1044";

class TServerFixture : public TAppFixture {
  protected:
    void SetUp() override {
        TAppFixture::SetUp();
        ASSERT_TRUE(FServer.Started());
    }

    // Writes Settings as the [Server] section a person puts into the settings file.
    static void PutServerSection(TMemIniFile& Ini, const TServerSettings& Settings) {
        Ini.WriteString("Server", "StatusAddress", Settings.StatusAddress);
        Ini.WriteString("Server", "FilesAddress", Settings.FilesAddress);
        Ini.WriteString("Server", "CertificateName", Settings.CertificateName);
        Ini.WriteString("Server", "CAFile", Settings.CAFile);
    }

    // The program started over a settings file that names the server.
    TfrmVorlekPlovixMain& StartWithServer(const TServerSettings& Settings) {
        PutServerSection(*GetMainIniFile(), Settings);
        return RestartForm();
    }

    QAction* Act(const char* Name) { return FForm->findChild<QAction*>(QString::fromLatin1(Name)); }

    // What the firmware chooser lists under all revisions for an ESC of Layout.
    QStringList ChooserRows(const QByteArray& Layout) {
        TVorlek Esc;
        Esc.ReadSetupBytes(setup_builder::Bytes(setup_builder::MakeSection(48, Layout)), false);
        QStringList Rows;
        WhenModalShown([&Rows](TfrmModalDlg* Dialog) {
            auto* Revisions = Dialog->findChild<QComboBox*>("cbbSelectVorlekRevision");
            Revisions->setCurrentIndex(0);
            emit Revisions->activated(0);
            const auto* List = Dialog->findChild<QListWidget*>("lbBuildInHexFiles");
            for (int Row = 0; Row < List->count(); ++Row)
                Rows << List->item(Row)->text();
            Dialog->findChild<QPushButton*>("btnCancel")->click();
        });
        ShowFlashAssistant(*FForm->Manager()->FWHexFiles(), 0, Esc, 1, "", "Flash Assistant",
                           false);
        return Rows;
    }

    TTestHttpsServer FServer{TTestCertificate::Good, 0.1};
};

TEST_F(TServerFixture, TheServerOfTheSettingsFileIsAskedAtStartAndFromTheHelpMenu) {
    FServer.PutStatusReply("OK>");
    FServer.PutFile(ServerHexFileListName,
                    "SRV_LAYOUT_multi_32_9.hex{aa}\n"
                    "SRV_LAYOUT_multi_32_95.hex{aa}\n");
    // A check every day: the first start after the default last check is due.
    GetMainIniFile()->WriteInteger("UpdateChecking", "AutoCheckForUpdates", 1);
    TfrmVorlekPlovixMain& Form = StartWithServer(FServer.Settings());
    Form.show();
    WaitUntilReady(Form);
    EXPECT_EQ(FServer.Requests().filter(StatusRequest).size(), 1);
    EXPECT_TRUE(FServer.Requests().contains("GET /files/" + QString(ServerHexFileListName)));
    EXPECT_TRUE(FDialogs.Boxes.empty()) << "an automatic check that finds nothing is silent";

    Act("actCheckForUpdate")->trigger();
    EXPECT_EQ(FServer.Requests().filter(StatusRequest).size(), 2);
    EXPECT_EQ(FDialogs.Texts(), QStringList{"You are using the latest available version 1.0.4.4 of "
                                            "VorlekPlovix32xl"});

    EXPECT_EQ(ChooserRows("SRV_LAYOUT"),
              (QStringList{"[Rev: 32.9.5] SRV_LAYOUT", "[Rev: 32.9] SRV_LAYOUT"}));
}

TEST_F(TServerFixture, AServerWrittenIntoTheFileWhileTheProgramRunsIsTaken) {
    FServer.PutStatusReply("OK>");
    TfrmVorlekPlovixMain& Form = RestartForm();
    Form.show();
    WaitUntilReady(Form);
    EXPECT_FALSE(IsServerConfigured(GetServerSettings()));

    // A person edits the file on disk, as the README says.
    {
        TMemIniFile OnDisk(GetMainIniFile()->FileName());
        PutServerSection(OnDisk, FServer.Settings());
        OnDisk.UpdateFile();
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return IsServerConfigured(GetServerSettings()); }, 5000));
    Act("actCheckForUpdate")->trigger();
    EXPECT_EQ(FServer.Requests().filter(StatusRequest).size(), 1);

    // The program's own save at exit keeps the edit.
    RestartForm();
    EXPECT_EQ(GetServerSettings(), FServer.Settings());
}

// The settings file overwritten while the program runs. A file without a single section is no
// settings file: the server held stays, one log line names the file, and the save at close
// writes the server back. A file that parses without [Server] is the user's choice: taken.
TEST_F(TServerFixture, AnOverwrittenSettingsFileDropsTheServerOnlyWhenItIsASettingsFile) {
    QByteArray Garbage;
    for (int Index = 0; Index < 4096; ++Index)
        Garbage += static_cast<char>(Index * 131 % 251);
    Garbage.replace('[', '(');
    const struct {
        const char* Name;
        QByteArray Text;
        bool Kept;
    } Cases[] = {
        {"garbage", Garbage, true},
        {"empty", "", true},
        {"settings without a server", "[Style]\nCurrentStyleName=Default\n", false},
    };
    const auto LogOff = qScopeGuard([] {
        LogClear();
        LogSwitchOff();
    });
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        StartWithServer(FServer.Settings());
        ASSERT_EQ(GetServerSettings(), FServer.Settings());
        const QString FileName = GetMainIniFile()->FileName();
        const QString Line =
            "\"" + FileName + "\" holds no settings section; the settings held are kept.";
        LogSwitchOn();
        LogClear();

        PutFile(FileName, Case.Text);
        if (Case.Kept) {
            EXPECT_TRUE(
                QTest::qWaitFor([&Line] { return LogTreeText(LogItems()).contains(Line); }, 5000));
            // The watch reports the file and its folder: still one line.
            QTest::qWait(100);
            EXPECT_EQ(LogTreeText(LogItems()).count(Line), 1);
            EXPECT_EQ(GetServerSettings(), FServer.Settings());
        } else {
            ASSERT_TRUE(
                QTest::qWaitFor([] { return !IsServerConfigured(GetServerSettings()); }, 5000));
            EXPECT_FALSE(LogTreeText(LogItems()).contains(Line));
        }

        // The program's save at close.
        FForm.reset();
        CloseMainIniFile();
        EXPECT_EQ(TMemIniFile(FileName).ReadSections().contains("Server"), Case.Kept);
        OpenMainIniFile();
    }
}

// The manual check against a server that announces a long answer and sends 40 bytes every tenth
// of a second: the window keeps painting with the progress display and its Cancel, and the
// request ends at the time limit or at the user's cancel, long before the answer would.
TEST_F(TServerFixture, ADrippingServerFreezesNothingAndEndsAtTheLimitOrTheCancel) {
    const struct {
        const char* Name;
        int LimitMs;
        bool Cancel;
        const char* Reason;
    } Cases[] = {
        {"time limit", 3000, false, "timed out"},
        {"user's cancel", HttpResponseTimeoutMs, true, "Operation aborted by user"},
    };
    TfrmVorlekPlovixMain& Form = StartWithServer(FServer.DripSettings());
    Form.show();
    WaitUntilReady(Form);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const int Previous = SetHttpResponseTimeoutMs(Case.LimitMs);
        const auto Restore = qScopeGuard([Previous] { SetHttpResponseTimeoutMs(Previous); });
        FDialogs.Boxes.clear();
        int Ticks = 0;
        bool DisplayShown = false;
        QTimer Watch;
        Watch.setInterval(50);
        QObject::connect(&Watch, &QTimer::timeout, [&] {
            ++Ticks;
            if (Ticks != 2)
                return;
            DisplayShown = InfoIsActive() && InfoGetText() == "Getting data..." &&
                           !Form.ControlsEnabled() &&
                           Form.findChild<QProgressBar*>("pgbInfo")->isVisible() &&
                           Act("actAbort")->isVisible() && Act("actAbort")->isEnabled();
            KeepShot(Form, QStringLiteral("server_request_") + (Case.Cancel ? "cancel" : "limit"));
            if (Case.Cancel)
                Act("actAbort")->trigger();
        });
        Watch.start();
        QElapsedTimer Took;
        Took.start();

        Act("actCheckForUpdate")->trigger();
        Watch.stop();

        EXPECT_LT(Took.elapsed(), 20000);
        EXPECT_GE(Ticks, 2) << "the window went on running its timers";
        EXPECT_TRUE(DisplayShown);
        EXPECT_FALSE(InfoIsActive());
        EXPECT_TRUE(Form.ControlsEnabled());
        ASSERT_EQ(FDialogs.Texts().size(), 1);
        EXPECT_TRUE(FDialogs.Texts()[0].contains(Case.Reason)) << FDialogs.Texts()[0].toStdString();
    }
    // The request that ran into the limit reached the server; a cancel may come before the
    // request line is sent.
    EXPECT_GE(FServer.Requests().filter("GET /drip/status.php").size(), 1);
}

// While a request waits, nothing but its Cancel takes a click or a key, whatever page is shown:
// the Make interfaces page's Flash, whose page stays enabled, starts nothing inside the request.
TEST_F(TServerFixture, WhileARequestWaitsOnlyItsCancelCanBePressed) {
    TfrmVorlekPlovixMain& Form = StartWithServer(FServer.DripSettings());
    Form.show();
    WaitUntilReady(Form);
    auto* Tabs = Form.findChild<QTabWidget*>("pgcMain");
    Tabs->setCurrentIndex(TfrmVorlekPlovixMain::tabMakeInterfaces);
    auto* Flash = Tabs->currentWidget()->findChild<QPushButton*>("btnMakeArduinoInterface");
    ASSERT_TRUE(Flash->isVisible() && Flash->isEnabled());
    FDialogs.Boxes.clear();
    bool Pressed = false;
    QTimer Watch;
    Watch.setInterval(20);
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (Pressed || !InfoIsActive() || InfoGetText() != "Getting data...")
            return;
        QTest::mouseClick(Flash, Qt::LeftButton);
        QTest::keyClick(Flash, Qt::Key_Space);
        Pressed = true;
        QTest::mouseClick(Form.findChild<QToolButton*>("btnAbort"), Qt::LeftButton);
    });
    Watch.start();

    Act("actCheckForUpdate")->trigger();
    Watch.stop();

    EXPECT_TRUE(Pressed);
    ASSERT_EQ(FDialogs.Texts().size(), 1) << FDialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(FDialogs.Texts()[0].contains("Operation aborted by user"))
        << FDialogs.Texts()[0].toStdString();
    EXPECT_FALSE(InfoIsActive());
    // Once the request has ended, the page's Flash takes clicks again.
    QTest::mouseClick(Flash, Qt::LeftButton);
    EXPECT_EQ(FDialogs.Texts().size(), 2);
}

// Closing the window while a request waits on a server that never ends its answer: the close's
// cancel reaches the request, and the window closes long before the request's own limit.
TEST_F(TServerFixture, ClosingDuringARequestCancelsItAndTheWindowCloses) {
    constexpr int RequestLimitMs = 90000;
    const int Previous = SetHttpResponseTimeoutMs(RequestLimitMs);
    const auto Restore = qScopeGuard([Previous] { SetHttpResponseTimeoutMs(Previous); });
    TfrmVorlekPlovixMain& Form = StartWithServer(FServer.DripSettings());
    Form.show();
    WaitUntilReady(Form);
    FDialogs.Boxes.clear();
    TBoxesBehindWindow Boxes(FDialogs, Form);
    const TCloseWhen Close(FDialogs, Form, [] { return InfoGetText() == "Getting data..."; });

    QElapsedTimer Took;
    Took.start();
    Act("actCheckForUpdate")->trigger();

    EXPECT_LT(Took.elapsed(), RequestLimitMs / 2) << "the request ended by the close's cancel";
    ASSERT_TRUE(Close.Closed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 20000));
    EXPECT_EQ(Boxes.WindowGoneBehind, 0) << FDialogs.Texts().join("|").toStdString();
    ASSERT_GE(FDialogs.Texts().size(), 1);
    EXPECT_EQ(FDialogs.Texts()[0].toStdString(),
              "A request to the update server is running. Closing cancels it.\n\nClose the "
              "application anyway?");
}

// The ESC Flash page entered from the ESC Setup page with ESCs found refreshes the server's
// firmware list first; against a stalling server that request waits up to its limit. All that
// time the window shows the Flash page as it looks once the request has ended: without the
// Setup page's button row and at the Flash page's size. The user's Cancel ends the wait: the
// page's further refreshes do not ask the server again until the page is entered again.
class TConnectedServerFixture : public TConnectedFixture {
  protected:
    void SetUp() override {
        TConnectedFixture::SetUp();
        ASSERT_TRUE(FServer.Started());
    }

    // No request or action runs, and the window's controls are given back.
    static bool Idle(TfrmVorlekPlovixMain& Form) {
        return !InfoIsActive() && Form.ControlsEnabled() && !Form.Manager()->IsActionActive();
    }

    TTestHttpsServer FServer{TTestCertificate::Good, 0.1};
};

TEST_F(TConnectedServerFixture, TheFlashPageEnteredDuringARequestShowsNoneOfTheSetupPage) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Connect(Form);
    auto* Tabs = Form.findChild<QTabWidget*>("pgcMain");
    ASSERT_EQ(Tabs->currentIndex(), TfrmVorlekPlovixMain::tabESCSetup);
    Child<QAction>(Form, "actCheckMultiESC")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Form.ControlsEnabled() && Form.Manager()->GetESCTargetsCount() == 4; }, 60000))
        << FDialogs.Texts().join("|").toStdString();
    auto* SetupButtons = Child<QWidget>(Form, "pnlBottomButtons");
    ASSERT_TRUE(SetupButtons->isVisible());
    const TServerSettings Before = GetServerSettings();
    const auto Restore = qScopeGuard([&Before] { SetServerSettings(Before); });
    SetServerSettings(FServer.DripSettings());
    FDialogs.Boxes.clear();

    int Waits = 0;
    bool ButtonsShown = false;
    int TabShown = -1;
    QSize SizeShown;
    QTimer Watch;
    Watch.setInterval(20);
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (!InfoIsActive() || InfoGetText() != "Getting data...")
            return;
        if (++Waits == 1) {
            QTest::qWait(100);
            TabShown = Tabs->currentIndex();
            SizeShown = Form.size();
            KeepShot(Form, "server_request_flash_page");
        }
        ButtonsShown = ButtonsShown || SetupButtons->isVisible();
        QTest::mouseClick(Form.findChild<QToolButton*>("btnAbort"), Qt::LeftButton);
    });
    Watch.start();
    QElapsedTimer Took;
    Took.start();
    Tabs->setCurrentIndex(TfrmVorlekPlovixMain::tabESCFlash);
    const qint64 TabChangeMs = Took.elapsed();
    Watch.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 5000));
    KeepShot(Form, "server_request_flash_page_after");

    ASSERT_GE(Waits, 1) << "no request ran when the Flash page was entered";
    EXPECT_EQ(TabShown, TfrmVorlekPlovixMain::tabESCFlash);
    EXPECT_FALSE(ButtonsShown) << "the Setup page's buttons showed on the Flash page";
    EXPECT_EQ(SizeShown, Form.size()) << "the Flash page changed its size after the request";
    EXPECT_FALSE(SetupButtons->isVisible());
    EXPECT_EQ(FDialogs.Texts().filter("Operation aborted by user").size(), 1)
        << "the cancelled request was asked again: " << FDialogs.Texts().join("|").toStdString();
    EXPECT_LT(TabChangeMs, 10000) << "a request after the cancel waited for the server";
}

// The Check on the ESC Flash page asks the server before it checks the ESCs. However that request
// ends, by an answer, by the user's cancel or by a failure (here its time limit), the controls
// held back while it waited are enabled again and take a click: the Check runs a check, a row's
// tick box ticks.
TEST_F(TConnectedServerFixture, AfterTheFlashPagesRequestEndsItsControlsTakeClicksAgain) {
    // An answer first: the failure that follows makes the program go on without the server for
    // a while, and a cancel asks it again.
    const struct {
        const char* Name;
        bool Drip;
        bool Cancel;
    } Cases[] = {
        {"answer", false, false},
        {"cancel", true, true},
        {"failure", true, false},
    };
    FServer.PutStatusReply("OK>");
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Connect(Form);
    Child<QAction>(Form, "actCheckMultiESC")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Form.ControlsEnabled() && Form.Manager()->GetESCTargetsCount() == 4; }, 60000))
        << FDialogs.Texts().join("|").toStdString();
    auto* Tabs = Form.findChild<QTabWidget*>("pgcMain");
    Tabs->setCurrentIndex(TfrmVorlekPlovixMain::tabESCFlash);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 5000));
    auto* Check = Child<QToolButton>(Form, "btnCheckMultiESC");
    auto* Page = Form.findChild<TfraESCFlash*>("fraESCFlash1");
    const TServerSettings Before = GetServerSettings();
    const auto Restore = qScopeGuard([&Before] {
        SetServerSettings(Before);
        LastServerStatusOkTime = QDateTime();
    });
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // A check that succeeded a moment ago would spare the next one its request.
        LastServerStatusOkTime = QDateTime();
        SetServerSettings(Case.Drip ? FServer.DripSettings() : FServer.Settings());
        const int Previous =
            SetHttpResponseTimeoutMs(Case.Drip && !Case.Cancel ? 3000 : HttpResponseTimeoutMs);
        const auto RestoreLimit = qScopeGuard([Previous] { SetHttpResponseTimeoutMs(Previous); });
        const int RequestsBefore = FServer.Requests().size();
        bool Waited = false;
        QTimer Watch;
        Watch.setInterval(20);
        QObject::connect(&Watch, &QTimer::timeout, [&] {
            if (!InfoIsActive() || InfoGetText() != "Getting data...")
                return;
            Waited = true;
            // Cancelled before it reached the server, the request would leave no trace there: on
            // a busy machine the request may still be on its way when the wait shows.
            if (Case.Cancel && FServer.Requests().size() > RequestsBefore)
                QTest::mouseClick(Form.findChild<QToolButton*>("btnAbort"), Qt::LeftButton);
        });
        Watch.start();
        ASSERT_TRUE(Check->isVisible() && Check->isEnabled());
        QTest::mouseClick(Check, Qt::LeftButton);
        Watch.stop();
        // A check that followed the request may wait for the keep-alive to stop first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form); }, 60000));
        EXPECT_GT(FServer.Requests().size(), RequestsBefore) << "the Check asked no server";
        if (Case.Drip)
            EXPECT_TRUE(Waited);

        EXPECT_TRUE(Check->isEnabled());
        EXPECT_TRUE(Form.ControlsEnabled());
        for (int Tab = 0; Tab < Tabs->count(); ++Tab)
            EXPECT_TRUE(Tabs->isTabEnabled(Tab)) << Tab;
        for (int Esc = 1; Esc <= 4; ++Esc)
            EXPECT_TRUE(Page->Row(Esc).CheckFlash->isEnabled()) << Esc;

        // Without a server the next Check checks at once.
        SetServerSettings(TServerSettings());
        FDialogs.Boxes.clear();
        QTest::mouseClick(Check, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form); }, 60000));
        EXPECT_TRUE(FDialogs.Texts().join("|").contains("Found Multiple ESC configuration"))
            << FDialogs.Texts().join("|").toStdString();
        QCheckBox* Tick = Page->Row(1).CheckFlash;
        const bool Ticked = Tick->isChecked();
        QTest::mouseClick(Tick, Qt::LeftButton);
        EXPECT_NE(Tick->isChecked(), Ticked);
    }
}

}  // namespace
