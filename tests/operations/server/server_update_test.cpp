/*
 * Tests when TServerUpdate asks the update server and what follows from each answer. The tests run
 * against a local HTTPS test server whose status reply each test sets, and a wall clock the test
 * moves. Boxes are scripted, and TFakeCfgFiles counts how often the hex file list and the
 * parameter defaults are loaded. Results collects every status text the update reports through its
 * callback. The cases cover the 180-second reuse of a flash check, a clock turned back, manual
 * checks, bad or missing replies, a network library that cannot load, a user's cancel, and having
 * no server configured.
 */
#include "operations/server/server_update.h"

#include "common/act_when.h"
#include "common/scripted_msg_dialogs.h"
#include "foundation/feedback/info_display.h"
#include "foundation/store/main_ini_file.h"
#include "operations/server/curl_library.h"
#include "operations/server/wall_clock.h"
#include "test_https_server.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QProgressBar>
#include <QScopeGuard>

namespace {

// Each load increments its counter. The list load always succeeds, while the defaults load returns
// DefaultsOk, hands back DefaultsMessage and marks the file read only on success.
class TFakeCfgFiles : public IServerCfgFiles {
  public:
    bool IsServerHexFileListAdded() const override { return ListAdded; }
    bool AddServerHexFileList() override {
        ++ListLoads;
        ListAdded = true;
        return true;
    }
    bool IsParamDefaultsServerFileRead() const override { return DefaultsRead; }
    bool ReadParamDefaultsServerFile(QString& Message) override {
        ++DefaultsLoads;
        Message = DefaultsMessage;
        DefaultsRead = DefaultsOk;
        return DefaultsOk;
    }

    bool ListAdded = false;
    bool DefaultsRead = false;
    bool DefaultsOk = true;
    QString DefaultsMessage = "Defaults updated.";
    int ListLoads = 0;
    int DefaultsLoads = 0;
};

class ServerUpdate : public ::testing::Test {
  protected:
    // LastServerStatusOkTime is a global, so it is reset here; otherwise a success in an earlier
    // test could spare this one its request.
    void SetUp() override {
        SetProductName("VorlekPlovix32xl");
        ASSERT_TRUE(Server.Started());
        // "OK>" is the default status reply, which the flash tests read as success.
        Server.PutStatusReply("OK>");
        SetServerSettings(Server.Settings());
        Now = QDateTime(QDate(2026, 5, 1), QTime(12, 0));
        PreviousClock = SetWallClock([this] { return Now; });
        LastServerStatusOkTime = {};
    }
    void TearDown() override {
        SetWallClock(PreviousClock);
        SetServerSettings({});
        SetProductName({});
    }
    // Counts logged requests that contain /status.php, which is how tests tell whether a check
    // reached the server.
    int StatusRequests() const { return Server.Requests().filter("/status.php").size(); }

    TTestHttpsServer Server;
    TScriptedMsgDialogs Dialogs;
    TFakeCfgFiles CfgFiles;
    QStringList Results;
    // Declared after CfgFiles and Results, because it binds to both when constructed.
    TServerUpdate Update{CfgFiles, [this](const QString& Text) { Results << Text; }};
    QDateTime Now;
    TWallClock PreviousClock;
};

TEST_F(ServerUpdate, FlashChecksWithin180SecondsAskTheServerOnce) {
    EXPECT_TRUE(Update.CheckSeverUpdate(_FLASH_CHECK, false));
    EXPECT_EQ(Results.last(), "Ready.");
    const int64_t FirstTime = Update.LastServerTime();
    Now = Now.addSecs(60);
    // With the list marked stale, the second check reloads it without asking the server. That
    // brings ListLoads to 2, while the defaults, already read, stay at one load.
    CfgFiles.ListAdded = false;  // the list has grown old meanwhile
    EXPECT_TRUE(Update.CheckSeverUpdate(_FLASH_CHECK, false));
    EXPECT_EQ(StatusRequests(), 1);
    // An unchanged server time shows that the first reply was reused.
    EXPECT_EQ(Update.LastServerTime(), FirstTime);
    EXPECT_EQ(CfgFiles.ListLoads, 2);
    EXPECT_EQ(CfgFiles.DefaultsLoads, 1);

    // At 60 + 120 = 180 seconds after the first check, the result no longer counts as recent and
    // the server is asked again.
    Now = Now.addSecs(120);
    EXPECT_TRUE(Update.CheckSeverUpdate(_FLASH_CHECK, false));
    EXPECT_EQ(StatusRequests(), 2);
}

TEST_F(ServerUpdate, ClockTurnedBackDoesNotMakeAnOldCheckRecent) {
    EXPECT_TRUE(Update.CheckSeverUpdate(_FLASH_CHECK, false));
    // Sixty seconds back still reuses the check. A whole day back asks again, so a turned-back
    // clock cannot make an old check look fresh.
    Now = Now.addSecs(-60);
    EXPECT_TRUE(Update.CheckSeverUpdate(_FLASH_CHECK, false));
    EXPECT_EQ(StatusRequests(), 1);
    Now = Now.addDays(-1);
    EXPECT_TRUE(Update.CheckSeverUpdate(_FLASH_CHECK, false));
    EXPECT_EQ(StatusRequests(), 2);
}

TEST_F(ServerUpdate, ManualChecksAreNeverSkipped) {
    EXPECT_TRUE(Update.CheckSeverUpdate(_FLASH_CHECK, false));
    EXPECT_TRUE(Update.CheckSeverUpdate(_MANUAL_CHECK, false));
    EXPECT_EQ(StatusRequests(), 2);
}

TEST_F(ServerUpdate, FailedCheckLeavesTheCatalogueAlone) {
    // An "ERR>" reply fails the check, and neither file list nor defaults may be loaded.
    Server.PutStatusReply("ERR>");
    EXPECT_FALSE(Update.CheckSeverUpdate(_AUTO_CHECK, false));
    EXPECT_EQ(Results, (QStringList{"Checking for updates...", "Checking for updates failed."}));
    EXPECT_EQ(CfgFiles.ListLoads + CfgFiles.DefaultsLoads, 0);
}

TEST_F(ServerUpdate, FailedDefaultsDownloadKeepsTheCheckButNotReady) {
    // A failed defaults download still lets the check pass, but its message becomes the last
    // status and UpdateCfgFilesFromServer returns false.
    CfgFiles.DefaultsOk = false;
    CfgFiles.DefaultsMessage = "Remote: Defaults File not found";
    EXPECT_TRUE(Update.CheckSeverUpdate(_AUTO_CHECK, false));
    EXPECT_EQ(Results.last(), "Remote: Defaults File not found");
    EXPECT_FALSE(Update.UpdateCfgFilesFromServer());
}

// Before a flash only the server's verdict stops the work with local files. A server that is
// not reached, or answers no status, is reported once and then left alone for 180 seconds.
TEST_F(ServerUpdate, AServerNotReachedHoldsNoFlashBack) {
    TServerSettings Closed = Server.Settings();
    // Port 1 on localhost is closed, so this case never reaches the test server's log.
    Closed.StatusAddress = "https://127.0.0.1:1/status";
    const struct {
        const char* Name;
        TServerSettings Settings;
        QByteArray Reply;
        bool GoesOn;
    } Cases[] = {
        {"unreachable", Closed, "OK>", true},
        {"garbage", Server.Settings(), "<html>Internal trouble</html>", true},
        {"no status at all", Server.Settings(), "Internal trouble", true},
        {"update required", Server.Settings(), "UPDATE>text=Get 1045;", false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TFakeCfgFiles Files;
        QStringList Texts;
        TServerUpdate Check(Files, [&Texts](const QString& Text) { Texts << Text; });
        SetServerSettings(Case.Settings);
        Server.PutStatusReply(Case.Reply);
        Dialogs.Boxes.clear();
        // The server's log is shared by all cases, so requests are counted from this point.
        const int Before = StatusRequests();

        EXPECT_EQ(Check.CheckSeverUpdate(_FLASH_CHECK, false), Case.GoesOn);
        ASSERT_EQ(Dialogs.Boxes.size(), 1u) << "the failure is shown";
        EXPECT_EQ(Files.ListLoads + Files.DefaultsLoads, 0);
        if (!Case.GoesOn)
            continue;
        EXPECT_EQ(Texts.last(), "Update server not reached: local firmware files only.");
        // At 100 seconds the failure is still inside the 180-second window, so flash and
        // parameter-set checks go on without a box.
        Now = Now.addSecs(100);
        EXPECT_TRUE(Check.CheckSeverUpdate(_FLASH_CHECK, false));
        EXPECT_TRUE(Check.CheckSeverUpdate(_PARA_SET_CHECK, false));
        EXPECT_EQ(Dialogs.Boxes.size(), 1u) << "and shown once";
        // Only the first attempt is logged, and the closed address logs nothing at all.
        EXPECT_EQ(StatusRequests() - Before, Case.Settings == Closed ? 0 : 1);
        // The user's own check is never skipped, and it still fails.
        EXPECT_FALSE(Check.CheckSeverUpdate(_MANUAL_CHECK, false));
        EXPECT_EQ(Dialogs.Boxes.size(), 2u);
        // Now 200 seconds after the failure, the window has passed, so the server is asked again
        // and the box shows again.
        Now = Now.addSecs(100);
        EXPECT_TRUE(Check.CheckSeverUpdate(_FLASH_CHECK, false));
        EXPECT_EQ(Dialogs.Boxes.size(), 3u) << "asked again after 180 seconds";
    }
}

// The network library is loaded at the first request; one that is missing or incomplete fails
// the check like a server not reached, with the loader's text, and the next request, once the
// library is there, loads it.
TEST_F(ServerUpdate, ANetworkLibraryThatCannotBeLoadedIsAServerNotReached) {
    // The guard puts the system library back even if an assertion leaves the test early.
    const auto SystemLibrary = qScopeGuard([] { CurlLibraryTesting::UseLibrary(nullptr); });
    const struct {
        const char* Name;
        const char* Library;
        const char* Reason;  // part of the loader's text
    } Cases[] = {
        {"no such file", "/nonexistent/libcurl.so.4", "/nonexistent/libcurl.so.4"},
        {"a library without its functions", "libc.so.6", "curl_global_init"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        CurlLibraryTesting::UseLibrary(Case.Library);
        LastServerStatusOkTime = {};  // the check of the case before does not spare this one
        Dialogs.Boxes.clear();
        const int Before = StatusRequests();
        TServerUpdate Check(CfgFiles, [this](const QString& Text) { Results << Text; });

        EXPECT_TRUE(Check.CheckSeverUpdate(_FLASH_CHECK, false));
        EXPECT_EQ(Results.last(), ServerNotReachedText);
        const QStringList Shown = Dialogs.Texts();
        ASSERT_EQ(Shown.size(), 1);
        EXPECT_TRUE(Shown[0].contains("The network library libcurl could not be loaded: "))
            << Shown[0].toStdString();
        EXPECT_TRUE(Shown[0].contains(Case.Reason)) << Shown[0].toStdString();
        // A library that fails to load sends no request at all.
        EXPECT_EQ(StatusRequests(), Before);

        // With the system library back, the next manual check loads it and succeeds.
        CurlLibraryTesting::UseLibrary(nullptr);
        EXPECT_TRUE(Check.CheckSeverUpdate(_MANUAL_CHECK, false));
        EXPECT_EQ(StatusRequests(), Before + 1);
        EXPECT_EQ(Results.last(), "Ready.");
    }
}

// The user who cancels the check before a flash stops the flash, with no box (the cancel is the
// user's own act) and the status telling it; the next flash asks again.
TEST_F(ServerUpdate, ACancelledCheckStopsTheFlash) {
    // This server runs with 0.1 as its drip time, and the update is pointed at its drip addresses.
    TTestHttpsServer Dripping(TTestCertificate::Good, 0.1);
    ASSERT_TRUE(Dripping.Started());
    SetServerSettings(Dripping.DripSettings());
    QProgressBar Bar;
    QAction Abort;
    // The progress bar and abort action give the check a status display and a way to cancel; the
    // guard unregisters them at the end.
    RegisterStatusBarInfo(
        &Bar, [](const QString&) {}, &Abort);
    const auto Unregister = qScopeGuard([] { RegisterStatusBarInfo(nullptr, nullptr, nullptr); });
    {
        const TCancelWhenShown Cancel;
        EXPECT_FALSE(Update.CheckSeverUpdate(_FLASH_CHECK, false));
        // Done confirms that the cancel actually happened during the check.
        EXPECT_TRUE(Cancel.Done());
    }
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(Results.count("Checking for updates cancelled."), 1);
    // A cancel is not reported as a server that was not reached.
    EXPECT_FALSE(Results.contains(ServerNotReachedText));
    // A second cancelled check shows that the first cancel did not count as a recent check.
    const TCancelWhenShown Again;
    EXPECT_FALSE(Update.CheckSeverUpdate(_FLASH_CHECK, false));
    EXPECT_TRUE(Again.Done());
    EXPECT_EQ(Results.count("Checking for updates cancelled."), 2) << "asked again";
}

TEST_F(ServerUpdate, WithoutServerFlashingGoesOnWithoutARequest) {
    // With empty settings, flash and parameter-set checks go on. An automatic check fails quietly,
    // and only the manual check raises a box. No request is made.
    SetServerSettings({});
    EXPECT_TRUE(Update.CheckSeverUpdate(_FLASH_CHECK, false));
    EXPECT_TRUE(Update.CheckSeverUpdate(_PARA_SET_CHECK, false));
    EXPECT_EQ(Results.last(), "No update server configured.");
    EXPECT_FALSE(Update.CheckSeverUpdate(_AUTO_CHECK, false));
    EXPECT_TRUE(Dialogs.Boxes.empty());
    EXPECT_FALSE(Update.CheckSeverUpdate(_MANUAL_CHECK, false));
    EXPECT_EQ(Dialogs.Texts(), QStringList{"No update server is configured."});
    EXPECT_TRUE(Server.Requests().isEmpty());
    EXPECT_EQ(CfgFiles.ListLoads + CfgFiles.DefaultsLoads, 0);
}

}  // namespace
