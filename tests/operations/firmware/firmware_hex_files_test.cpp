/*
 * Tests the firmware catalogue, which lists firmware images found in a local HEX folder and named
 * in a server list, and loads a chosen entry as image bytes. The FirmwareCatalogue fixture gives
 * each test a temporary folder holding hex/sub, the fake server from firmware_fixture (whose
 * getter serves the Served map and counts Downloads), scripted message boxes and a wall clock
 * pinned to Now. Cache ages are moved by shifting Now. InitFirmware must run before the server
 * list is added. One test uses the real HTTPS client against a local test server instead of the
 * fake getter.
 */
#include "operations/firmware/firmware_hex_files.h"

#include "../server/test_https_server.h"
#include "common/scripted_msg_dialogs.h"
#include "common/test_files.h"
#include "firmware_fixture.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"
#include "foundation/tables/target_defaults.h"
#include "foundation/util/silent_abort.h"
#include "operations/server/wall_clock.h"
#include "operations/server/web_handler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <map>

namespace {

using namespace firmware_fixture;

class FirmwareCatalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder hex/sub exists so that the scan's handling of subfolders can be tested.
        ASSERT_TRUE(Dir.isValid());
        QDir(Dir.path()).mkpath("hex/sub");
        Now = QDateTime(QDate(2026, 5, 1), QTime(12, 0));
        // Every age check in the catalogue reads this clock, so tests age caches by moving Now;
        // the previous clock is kept for TearDown.
        PreviousClock = SetWallClock([this] { return Now; });
    }
    void TearDown() override {
        // The clock and the target defaults are shared across tests, so both are put back here.
        SetWallClock(PreviousClock);
        BuildTargetDefaults();
    }
    QString HexPath(const QString& Name) const { return Dir.filePath("hex/" + Name); }
    void PutHex(const QString& Name, const QByteArray& Image) const {
        PutFile(HexPath(Name), HexText(Image));
    }
    // A catalogue whose server serves Served and counts the downloads.
    TFirmwareHexFiles Catalogue() {
        // The first path is the HEX folder that is scanned; the second is the base folder, where
        // the start-up test finds the defaults file.
        return TFirmwareHexFiles(Dir.filePath("hex/"), Dir.path() + "/", FakeServer.Getter());
    }
    QStringList Descriptions(const TFirmwareHexFiles& Files) const {
        QStringList Result;
        for (int Index = 0; Index < Files.Count(); ++Index)
            Result << Files.GetDescription(Index);
        return Result;
    }

    QTemporaryDir Dir;
    TScriptedMsgDialogs Dialogs;
    TFakeServer FakeServer;
    // References into the fake server, so tests set Served and read Downloads directly.
    std::map<QString, QByteArray>& Served = FakeServer.Served;
    std::map<QString, int>& Downloads = FakeServer.Downloads;
    QDateTime Now;
    TWallClock PreviousClock;
};

TEST_F(FirmwareCatalogue, LocalScanSkipsBootAndDamagedFilesAndSortsTheRest) {
    PutHex("B_T.hex", FirmwareImage("B_T"));
    // Found in the subfolder despite the upper-case extension.
    PutHex("sub/A_T.HEX", FirmwareImage("A_T"));
    PutHex("A_T_test.hex", FirmwareImage("A_T", 47));
    PutHex("a_low.hex", FirmwareImage("a_low"));
    PutHex("X_boot.hex", FirmwareImage("BOOT"));
    // The broken HEX line, the image without settings and the BOOT image are all left out without
    // a box.
    PutFile(HexPath("broken.hex"), ":10000000FF\n");
    PutFile(HexPath("nosettings.hex"), HexText(QByteArray(256, '\x11')));
    TFirmwareHexFiles Files = Catalogue();
    EXPECT_TRUE(Files.InitFirmware());
    EXPECT_TRUE(Files.IsInitialized());
    // Sorted by target with upper case before lower case, and within A_T the release 32.9 before
    // the 32.8.5 test build. Local entries end in " ~".
    EXPECT_EQ(Descriptions(Files), (QStringList{"[Rev: 32.9] A_T ~", "[Rev: 32.8.5] A_T ~",
                                                "[Rev: 32.9] B_T ~", "[Rev: 32.9] a_low ~"}));
    EXPECT_TRUE(Dialogs.Boxes.empty());
    EXPECT_EQ(Files.GetLocalFileName(0), HexPath("sub/A_T.HEX"));
    EXPECT_TRUE(Files.GetIsBetaRev(1));
    EXPECT_EQ(Files.GetESCMode(0), _MULTI);
    EXPECT_EQ(Files.LoadVorlekHexResAsBinBytes(2), FirmwareImage("B_T"));
    // An index equal to Count gives empty values, but -1 throws out_of_range.
    EXPECT_EQ(Files.GetDescription(Files.Count()), "");
    EXPECT_EQ(Files.GetFirmwareRev(Files.Count()), 0);
    EXPECT_FALSE(Files.GetIsBetaRev(Files.Count()));
    EXPECT_THROW(Files.GetDescription(-1), std::out_of_range);
}

TEST_F(FirmwareCatalogue, SameRevisionLayoutAndModeKeepOneEntry) {
    PutHex("one.hex", FirmwareImage("A_T"));
    PutHex("two.hex", FirmwareImage("A_T"));
    TFirmwareHexFiles Files = Catalogue();
    Files.InitFirmware();
    ASSERT_EQ(Files.Count(), 1);
    // Two files with the same revision, layout and mode keep one entry, the one from two.hex.
    EXPECT_EQ(Files.GetLocalFileName(0), HexPath("two.hex"));
}

TEST_F(FirmwareCatalogue, ServerLinesBecomeEntriesOrAreSkipped) {
    TFirmwareHexFiles Files = Catalogue();
    Files.InitFirmware();
    // Each line is a file name followed by its digest in braces; the CRLF ending is accepted too.
    Served[ServerHexFileListName] =
        "A_B_multi_32_9.hex{0123456789abcdef0123456789abcdef}\r\n"
        "C1_multi_32.9.5.hex{aa}\n"
        "notes.txt{aa}\n"
        "_multi_32_9.hex{aa}\n"
        "XY_multi_99_1.hex{aa}\n"
        "YZ_multi_30_1.hex{aa}\n"
        "../Z_multi_32_9.hex{aa}\n"
        "D1_multi_32_8.hex\n";
    LogSwitchOn();
    const bool Added = Files.AddServerHexFileList();
    const QString Log = LogTreeText(LogItems());
    LogClear();
    LogSwitchOff();
    ASSERT_TRUE(Added);
    // The log counts all 8 lines, though only two become entries.
    EXPECT_TRUE(Log.contains("Analyzed 8 firmware infos in ")) << Log.toStdString();
    EXPECT_EQ(Descriptions(Files), (QStringList{"[Rev: 32.9] A_B", "[Rev: 32.9.5] C1"}));
    // Revision 32.9 is held as 32090.
    EXPECT_EQ(Files.GetFirmwareRev(0), 32090);
    EXPECT_EQ(Files.GetESCLayout(0), "A_B");
    EXPECT_EQ(Files.GetESCMode(0), _MULTI);
    EXPECT_EQ(Files.GetServerFileName(0), "A_B_multi_32_9.hex");
    EXPECT_EQ(Files.GetServerFileHash(0), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(Files.IsServerHexFileListAdded());
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(FirmwareCatalogue, ServerReleasesReplaceLocalEntriesButNotLocalTestBuilds) {
    PutHex("A_T.hex", FirmwareImage("A_T"));
    PutHex("A_T_test.hex", FirmwareImage("A_T", 47));
    TFirmwareHexFiles Files = Catalogue();
    Files.InitFirmware();
    // The underscore form 32_95 is listed as 32.9.5. The local 32.8.5 test build stays, while the
    // server's 32.9 replaces the local release.
    Served[ServerHexFileListName] =
        "A_T_multi_32_9.hex{aa}\nA_T_multi_32_85.hex{bb}\n"
        "A_T_multi_32_95.hex{cc}\n";
    ASSERT_TRUE(Files.AddServerHexFileList());
    EXPECT_EQ(Descriptions(Files),
              (QStringList{"[Rev: 32.9.5] A_T", "[Rev: 32.9] A_T", "[Rev: 32.8.5] A_T ~"}));
    EXPECT_EQ(Files.GetServerFileName(1), "A_T_multi_32_9.hex");

    EXPECT_TRUE(Files.RemoveServerHexFilesFromList());
    // Removing the server entries does not bring back the local release they replaced.
    EXPECT_EQ(Descriptions(Files), QStringList{"[Rev: 32.8.5] A_T ~"});
    EXPECT_FALSE(Files.IsServerHexFileListAdded());
}

TEST_F(FirmwareCatalogue, ListIsFetchedAgainOnlyAfterAnHour) {
    TFirmwareHexFiles Files = Catalogue();
    EXPECT_FALSE(Files.AddServerHexFileList());  // not initialised yet
    Files.InitFirmware();
    Served[ServerHexFileListName] = "AB_multi_32_9.hex{aa}\n";
    EXPECT_TRUE(Files.AddServerHexFileList());
    // 3599 s after the fetch, the list still counts as added and is not downloaded again.
    Now = Now.addSecs(3599);
    EXPECT_TRUE(Files.AddServerHexFileList());
    EXPECT_EQ(Downloads[ServerHexFileListName], 1);
    // At exactly 3600 s the list is stale and is fetched again.
    Now = Now.addSecs(1);
    EXPECT_FALSE(Files.IsServerHexFileListAdded());
    EXPECT_TRUE(Files.AddServerHexFileList());
    EXPECT_EQ(Downloads[ServerHexFileListName], 2);
    EXPECT_EQ(Files.Count(), 1);
    // A clock turned back also leaves the list stale, not fresh.
    Now = Now.addSecs(-2 * 3600);  // the clock turned back: the list is an hour old all the same
    EXPECT_FALSE(Files.IsServerHexFileListAdded());
}

TEST_F(FirmwareCatalogue, MissingListIsToldAndLocalEntriesStay) {
    PutHex("A_T.hex", FirmwareImage("A_T"));
    TFirmwareHexFiles Files = Catalogue();
    Files.InitFirmware();
    TServerSettings Settings;
    Settings.StatusAddress = Settings.FilesAddress = "https://example.invalid/";
    // With server addresses set, the failure is shown in a box.
    SetServerSettings(Settings);
    EXPECT_FALSE(Files.AddServerHexFileList());
    SetServerSettings({});
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Failed to get firmware infos from remote:\n\"File not found\""});
    EXPECT_EQ(Files.Count(), 1);
    // With no server settings, the call fails without a box.
    EXPECT_FALSE(Files.AddServerHexFileList());  // no server configured: nothing to tell
    EXPECT_EQ(Dialogs.Boxes.size(), 1u);
}

TEST_F(FirmwareCatalogue, DigestMismatchRemovesTheServerEntries) {
    const QByteArray Hex = HexText(FirmwareImage("A_T"));
    TFirmwareHexFiles Files = Catalogue();
    Files.InitFirmware();
    Served[ServerHexFileListName] =
        ServerLine("A_T_multi_32_9.hex", Hex) + ServerLine("BC_multi_32_9.hex", "other");
    // The trailing newline makes the served file's digest differ from the listed one.
    Served["A_T_multi_32_9.hex"] = Hex + "\n";
    ASSERT_TRUE(Files.AddServerHexFileList());
    // A digest mismatch shows a box, throws EAbort and removes every server entry.
    EXPECT_THROW(Files.LoadVorlekHexResAsBinBytes(0), EAbort);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Failed to load: [Rev: 32.9] A_T\nPlease retry!\n\n"
                                           "Operation aborted"});
    EXPECT_EQ(Files.Count(), 0);

    ASSERT_TRUE(Files.AddServerHexFileList());
    Served.erase("BC_multi_32_9.hex");
    // Index 1 is BC after sorting; its file is gone, so the load returns empty bytes after a box
    // rather than throwing.
    EXPECT_TRUE(Files.LoadVorlekHexResAsBinBytes(1).isEmpty());
    EXPECT_EQ(Dialogs.Texts().last(), "File not found\nPlease retry!");
    EXPECT_EQ(Files.Count(), 0);
}

// A download the user cancels is the user's own act: no box, a purple line in the log, and the
// operation that wanted the image ends as by a silent abort. The server's entries stay, to be
// asked for again.
TEST_F(FirmwareCatalogue, ADownloadTheUserCancelsEndsTheOperationWithoutABox) {
    const QByteArray Hex = HexText(FirmwareImage("A_T"));
    TFirmwareHexFiles Files = Catalogue();
    Files.InitFirmware();
    Served[ServerHexFileListName] = ServerLine("A_T_multi_32_9.hex", Hex);
    Served["A_T_multi_32_9.hex"] = Hex;
    ASSERT_TRUE(Files.AddServerHexFileList());
    FakeServer.CancelledByUser.insert("A_T_multi_32_9.hex");
    LogSwitchOn();
    LogClear();
    // The guard turns logging off even if an ASSERT leaves the test early.
    const auto LogOff = qScopeGuard([] {
        LogClear();
        LogSwitchOff();
    });

    EXPECT_THROW(Files.LoadVorlekHexResAsBinBytes(0), EAbort);
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(
        LogTreeText(LogItems()).contains("Remote: [Rev: 32.9] A_T: cancelled by the user.:purple"))
        << LogTreeText(LogItems()).toStdString();
    // The cancelled entry stays, and it loads once the cancel is lifted.
    EXPECT_EQ(Files.Count(), 1);

    FakeServer.CancelledByUser.clear();
    EXPECT_FALSE(Files.LoadVorlekHexResAsBinBytes(0).isEmpty());
}

// An entry whose file holds no data gives no image: a server file with an empty body (its digest
// as listed), a local file emptied or removed since the scan. Each ends the operation with a box
// that names the file.
TEST_F(FirmwareCatalogue, AnEntryWithoutDataEndsTheOperationNamingItsFile) {
    PutHex("A_T.hex", FirmwareImage("A_T"));
    PutHex("B_T.hex", FirmwareImage("B_T"));
    TFirmwareHexFiles Files = Catalogue();
    Files.InitFirmware();
    Served[ServerHexFileListName] = ServerLine("S_T_multi_32_9.hex", "");
    Served["S_T_multi_32_9.hex"] = "";
    ASSERT_TRUE(Files.AddServerHexFileList());
    ASSERT_EQ(Descriptions(Files),
              (QStringList{"[Rev: 32.9] A_T ~", "[Rev: 32.9] B_T ~", "[Rev: 32.9] S_T"}));
    PutFile(HexPath("A_T.hex"),
            ":020000040800F2\n" + QByteArray(":0000000000\n").repeated(1000) + ":00000001FF\n");
    QFile::remove(HexPath("B_T.hex"));
    const QString NoData = "Hex File Read Error.\n\n\"%1\" holds no data.\n\nOperation aborted";
    const struct {
        int Index;
        QString Box;
    } Cases[] = {
        {0, NoData.arg(HexPath("A_T.hex"))},
        {1, QString("Cannot open file \"%1\". No such file or directory\n\nOperation aborted")
                .arg(HexPath("B_T.hex"))},
        {2, NoData.arg("S_T_multi_32_9.hex")},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Index);
        Dialogs.Boxes.clear();
        EXPECT_THROW(Files.LoadVorlekHexResAsBinBytes(Case.Index), EAbort);
        EXPECT_EQ(Dialogs.Texts(), QStringList{Case.Box});
    }
}

TEST_F(FirmwareCatalogue, CachedTextIsCheckedAgainBeforeEveryUse) {
    const QByteArray Hex = HexText(FirmwareImage("A_T"));
    PutHex("B_T.hex", FirmwareImage("B_T"));
    TFirmwareHexFiles Files = Catalogue();
    Files.InitFirmware();
    Served[ServerHexFileListName] = ServerLine("A_T_multi_32_9.hex", Hex);
    Served["A_T_multi_32_9.hex"] = Hex;
    ASSERT_TRUE(Files.AddServerHexFileList());
    // After a load, the HEX text is cached with Now as its load time.
    ASSERT_EQ(Files.LoadVorlekHexResAsBinBytes(0), FirmwareImage("A_T"));
    EXPECT_EQ(Files.GetHexBytes(0), Hex);
    EXPECT_EQ(Files.GetHexBytesLoadTime(0), Now);
    EXPECT_EQ(Files.GetHexBytes(Files.Count()), "");

    // A cache older than an hour is fetched again, so the changed text is not looked at.
    Files.SetHexBytes(0, Hex + "changed");
    // A cache exactly ServerCacheSeconds old is fetched again, which is the second download.
    Files.SetHexBytesLoadTime(0, Now.addSecs(-ServerCacheSeconds));
    EXPECT_EQ(Files.LoadVorlekHexResAsBinBytes(0), FirmwareImage("A_T"));
    EXPECT_EQ(Downloads["A_T_multi_32_9.hex"], 2);

    Files.SetHexBytes(0, Hex + "changed");
    // A fresh cache whose text no longer matches is checked, shows a box and drops the server
    // entry without downloading again.
    EXPECT_THROW(Files.LoadVorlekHexResAsBinBytes(0), EAbort);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Failed to load from memory: [Rev: 32.9] A_T\nPlease "
                                           "retry!\n\nOperation aborted"});
    EXPECT_EQ(Descriptions(Files), QStringList{"[Rev: 32.9] B_T ~"});
    EXPECT_EQ(Downloads["A_T_multi_32_9.hex"], 2);
}

TEST_F(FirmwareCatalogue, ServerImageIsDownloadedOnceAnHourThroughTheRealClient) {
    TTestHttpsServer Server;
    ASSERT_TRUE(Server.Started());
    const QByteArray Hex = HexText(FirmwareImage("A_T"));
    Server.PutFile(ServerHexFileListName, ServerLine("A_T_multi_32_9.hex", Hex));
    Server.PutFile("A_T_multi_32_9.hex", Hex);
    SetServerSettings(Server.Settings());
    TFirmwareHexFiles Files(Dir.filePath("hex/"), Dir.path() + "/", ServerFileGetter());
    Files.InitFirmware();
    ASSERT_TRUE(Files.AddServerHexFileList());
    EXPECT_EQ(Files.LoadVorlekHexResAsBinBytes(0), FirmwareImage("A_T"));
    // 3599 s later the cached text is reused; at 3600 s a second request goes to the server.
    Now = Now.addSecs(3599);
    EXPECT_EQ(Files.LoadVorlekHexResAsBinBytes(0), FirmwareImage("A_T"));
    EXPECT_EQ(Server.Requests().filter("A_T_multi").size(), 1);
    Now = Now.addSecs(1);
    EXPECT_EQ(Files.LoadVorlekHexResAsBinBytes(0), FirmwareImage("A_T"));
    EXPECT_EQ(Server.Requests().filter("A_T_multi").size(), 2);
    // Clears the server settings so later tests see no server.
    SetServerSettings({});
}

TEST_F(FirmwareCatalogue, StartUpWritesTheDefaultsFile) {
    TFirmwareHexFiles Files = Catalogue();
    Files.InitFirmware();
    // InitFirmware writes the defaults file into the base folder, while the server's defaults file
    // is not read yet.
    EXPECT_FALSE(FileBytes(Dir.filePath("Vorlek32DefaultsX.cfg")).isEmpty());
    EXPECT_FALSE(Files.IsParamDefaultsServerFileRead());
}

}  // namespace
