// Closing the main window while it works on four ESCs behind a simulated 4-way adapter. During a
// batch flash the flash is cancelled at its next block, the ESC being written is left as a power
// cut would leave it, the ESCs after it are not touched, the log says what was not done. A verify
// stops inside its ESC and writes nothing. During a settings write no ESC is left without whole
// settings. Every box shows while the window is still there, and only then does the window close.
// An ESC left marked by an Abort or a close in its write gets its own settings and name back when
// flashed again with Keep settings, also in a new window after the program started again.

#include "app/close_watch.h"
#include "app/four_way_fixture.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"
#include "foundation/settings/vorlek.h"
#include "operations/firmware/firmware_hex_files.h"
#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"

#include <QCheckBox>
#include <QDir>
#include <QRegularExpression>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <functional>

namespace {

constexpr uint8_t WriteCmd = 0x3B;
constexpr uint8_t VerifyCmd = 0x40;

// Reads the enciphered section an ESC holds into Stored.
TSetupStatus ReadStored(const QByteArray& Flash, TVorlek& Stored) {
    return Stored.ReadSetupBytes(Flash.mid(TFourWayWindowFixture::SetupAddress, 256), false);
}

QString EscName(const QByteArray& Flash) {
    TVorlek Stored;
    ReadStored(Flash, Stored);
    return Stored._Eep_Name();
}

class TCloseRunFixture : public TFourWayWindowFixture {
  protected:
    // The folder the ESC Flash page takes its HEX files from.
    QString HexDir() const { return FDir.filePath("hex") + u'/'; }

    // The ESC Flash page over the HEX files in HexDir(), after a Check found and ticked every ESC.
    void ShowCheckedFlashPage(TfrmVorlekPlovixMain& Form) {
        TVorlekInterfaceManager& Manager = *Form.Manager();
        Manager.SetOnCheckServerUpdate([](bool) { return true; });
        Manager.FWHexFiles()->SetHexPath(HexDir());
        FPage = Form.findChild<TfraESCFlash*>("fraESCFlash1");
        Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(TfrmVorlekPlovixMain::tabESCFlash);
        FPage->ScanExternalHexFiles();
        Form.findChild<QAction*>("actCheckMultiESC")->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Form.ControlsEnabled() && Manager.GetESCTargetsCount() == EscCount; },
            60000))
            << FDialogs.Texts().join("|").toStdString();
        for (int Esc = 1; Esc <= EscCount; ++Esc)
            ASSERT_TRUE(FPage->Row(Esc).CheckFlash->isChecked()) << Esc;
    }

    // Whether the ESC on Channel has had at least Count commands Cmd at 8192 or above.
    bool CommandsOn(uint8_t Cmd, int Channel, int Count) const {
        for (const TFourWaySimCommand& C : FAdapter->Engine().Commands())
            Count -= C.Cmd == Cmd && C.Channel == Channel && C.Address >= 8192 ? 1 : 0;
        return Count <= 0;
    }

    // Runs the page's flash until the window is idle again.
    void FlashFromPage(TfrmVorlekPlovixMain& Form) {
        ASSERT_TRUE(FPage->actFlashSelectedESC->isEnabled());
        FPage->actFlashSelectedESC->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Form.ControlsEnabled() && !Form.Manager()->IsActionActive(); }, 60000))
            << FDialogs.Texts().join("|").toStdString();
    }

    // ESC#2 holds settings of its own: a name and a value the image does not have.
    void GiveEsc2ItsOwnSettings() {
        TeeSetupVorlek32 Own = setup_builder::MakeSection();
        setup_builder::PutText(Own.Eep_Name, "Motor 2", ' ');
        Own.Eep_Pgm_Beep_Strength = 40;
        FAdapter->Engine().SetFlash(1, SetupAddress, StoredSection(Own));
    }

    // The checked ESC Flash page over a newer firmware, ESC#2 alone ticked, keeping its settings.
    void ShowFlashPageForEsc2(TfrmVorlekPlovixMain& Form) {
        QDir().mkpath(HexDir());
        PutNewerFirmware(HexDir());
        ASSERT_NO_FATAL_FAILURE(ShowCheckedFlashPage(Form));
        for (int Esc = 1; Esc <= EscCount; ++Esc)
            FPage->Row(Esc).CheckFlash->setChecked(Esc == 2);
        ASSERT_TRUE(FPage->Row(2).CheckKeepSettings->isChecked());
    }

    // ESC#2, left marked by an interrupted flash, is flashed again keeping its settings: the
    // newer firmware is on it with the settings and name it had before, and the report says that
    // the settings kept before the interrupted flash went back, not the marked ones just read.
    void ExpectEsc2FlashedAgainWithItsOwnSettings(TfrmVorlekPlovixMain& Form) {
        for (int Esc = 1; Esc <= EscCount; ++Esc)
            FPage->Row(Esc).CheckFlash->setChecked(Esc == 2);
        ASSERT_TRUE(FPage->Row(2).CheckKeepSettings->isChecked());
        FDialogs.Boxes.clear();
        ASSERT_NO_FATAL_FAILURE(FlashFromPage(Form));

        TVorlek After;
        ASSERT_EQ(ReadStored(Flashes()[1], After), _SetupReadSuccess);
        EXPECT_EQ(After._Eep_Name(), "Motor 2");
        EXPECT_EQ(After._Eep_Pgm_Beep_Strength(), 40);
        EXPECT_EQ(After._Eep_FW_Sub_Revision(), 100) << "the newer firmware is on ESC#2";
        const QString Joined = FDialogs.Texts().join("\n|\n");
        EXPECT_TRUE(Joined.contains(QRegularExpression(
            "\nThe settings kept for this ESC on \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
            "written to ESC successfully")))
            << Joined.toStdString();
        EXPECT_FALSE(Joined.contains("Current settings")) << Joined.toStdString();
        EXPECT_FALSE(Joined.contains("but not its name")) << Joined.toStdString();
        EXPECT_EQ(Form.Manager()->Vorlek_stored(2)->_Eep_Name(), "Motor 2");
    }

    // A flash of ESC#2 alone, keeping its settings, is begun; the window is closed while ESC#2 is
    // written, which leaves it marked by the interrupted flash.
    void CloseInTheWriteOfEsc2() {
        TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
        ASSERT_NO_FATAL_FAILURE(ShowFlashPageForEsc2(Form));
        const TCloseWhen Close(FDialogs, Form, [&] { return CommandsOn(WriteCmd, 1, 8); });
        FPage->actFlashSelectedESC->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Close.Closed(); }, 60000))
            << FDialogs.Texts().join("|").toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 20000));
        ASSERT_EQ(EscName(Flashes()[1]), "**FLASH*FAILED**") << "ESC#2 stays marked, recoverable";
    }

    // The program starts again over the same settings folder.
    TfrmVorlekPlovixMain& Restart() {
        FForm.reset();
        CloseMainIniFile();
        OpenMainIniFile();
        return ReadyOnAdapter();
    }

    static QDir KeptDir() { return QDir(sSettingsDir + QStringLiteral("KeptSettings")); }
    static QStringList KeptSettingsFiles() { return KeptDir().entryList(QDir::Files); }

    TfraESCFlash* FPage = nullptr;
};

TEST_F(TCloseRunFixture, ClosingDuringABatchFlashCancelsItAndNothingOutlivesTheWindow) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    QDir().mkpath(HexDir());
    const QByteArray Image = PutNewerFirmware(HexDir());
    ASSERT_NO_FATAL_FAILURE(ShowCheckedFlashPage(Form));
    TfraESCFlash* Page = FPage;
    ASSERT_TRUE(Page->actFlashSelectedESC->isEnabled());
    const std::array<QByteArray, EscCount> Before = Flashes();
    LogSwitchOn();
    LogClear();
    FDialogs.Boxes.clear();
    TBoxesBehindWindow Boxes(FDialogs, Form);

    // While ESC#2 is written the user closes the window and answers OK.
    const TCloseWhen Close(FDialogs, Form, [&] { return CommandsOn(WriteCmd, 1, 8); });
    Page->actFlashSelectedESC->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Close.Closed(); }, 60000))
        << "the close came while ESC#2 was written: " << FDialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 20000));

    EXPECT_FALSE(Manager.IsActionActive()) << "nothing runs on without the window";
    EXPECT_EQ(Boxes.WindowGoneBehind, 0) << FDialogs.Texts().join("|").toStdString();
    EXPECT_EQ(FDialogs.Texts().first().toStdString(),
              "A flash of ESC#2 is running. Closing cancels it; the ESC must then be flashed "
              "again.\n\nClose the application anyway?");
    const std::array<QByteArray, EscCount> After = Flashes();
    EXPECT_EQ(After[0].mid(8192, 0x5B00), Image.mid(8192, 0x5B00)) << "ESC#1 was flashed";
    EXPECT_EQ(EscName(After[1]), "**FLASH*FAILED**") << "ESC#2 stays marked, recoverable";
    EXPECT_EQ(After[2], Before[2]);
    EXPECT_EQ(After[3], Before[3]);
    const QStringList Summaries = FDialogs.Texts().filter("ESC#1: Flashed");
    ASSERT_EQ(Summaries.size(), 1) << FDialogs.Texts().join("\n|\n").toStdString();
    const QString Summary = Summaries.first();
    EXPECT_TRUE(Summary.contains("ESC#2: interrupted - flash again to recover"))
        << Summary.toStdString();
    EXPECT_TRUE(Summary.contains("ESC#3: not started")) << Summary.toStdString();
    EXPECT_TRUE(Summary.contains("ESC#4: not started")) << Summary.toStdString();
    // ESC#1 was written: the restart it needs is in the run's report, and in no box of its own.
    EXPECT_TRUE(Summary.contains("mandatory to restart the ESC")) << Summary.toStdString();
    EXPECT_EQ(FDialogs.Texts().filter("mandatory to restart").size(), 1);
    QString Log;
    for (const auto& Item : LogItems())
        Log += LogItemText(*Item) + u'\n';
    EXPECT_TRUE(Log.contains("Closing: the running operation is cancelled.")) << Log.toStdString();
    EXPECT_TRUE(Log.contains("Flash ESC#4:blue+Not started:blue")) << Log.toStdString();
    LogSwitchOff();
    LogClear();
}

// ESC#2's settings differ from the image's in one value and its name; the flash that restores it
// after an Abort in its write puts back both, as they were read before the interrupted flash.
TEST_F(TCloseRunFixture, FlashingAgainAfterAnAbortInTheWriteRestoresTheSettingsAndTheName) {
    GiveEsc2ItsOwnSettings();
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    ASSERT_NO_FATAL_FAILURE(ShowFlashPageForEsc2(Form));
    {
        const TAbortWhen Abort(Form, [&] { return CommandsOn(WriteCmd, 1, 8); });
        ASSERT_NO_FATAL_FAILURE(FlashFromPage(Form));
        ASSERT_TRUE(Abort.Aborted()) << FDialogs.Texts().join("|").toStdString();
    }
    ASSERT_EQ(EscName(Flashes()[1]), "**FLASH*FAILED**") << "ESC#2 stays marked, recoverable";

    ExpectEsc2FlashedAgainWithItsOwnSettings(Form);
}

// The same after a close of the window in the write: the program ends there, and the next start
// still has what ESC#2 held before the interrupted flash. Once the flash completes nothing of it
// stays on disk.
TEST_F(TCloseRunFixture, FlashingAgainAfterACloseInTheWriteAndARestartRestoresTheSettingsAndName) {
    GiveEsc2ItsOwnSettings();
    ASSERT_NO_FATAL_FAILURE(CloseInTheWriteOfEsc2());
    ASSERT_EQ(KeptSettingsFiles().size(), 1);

    TfrmVorlekPlovixMain& Form = Restart();
    ASSERT_NO_FATAL_FAILURE(ShowFlashPageForEsc2(Form));
    ExpectEsc2FlashedAgainWithItsOwnSettings(Form);
    EXPECT_TRUE(KeptSettingsFiles().isEmpty());
}

// After the user chose to close, the flash stalls longer than the close's limit, deaf to the
// cancel, as a step waiting on a device that does not answer would. The close waits no longer:
// it logs what it leaves and ends the program there. ESC#2 is left as an Abort in its write leaves
// it, marked, and the next start's flash gives it back its settings and name.
TEST_F(TCloseRunFixture, AFlashThatOutlastsTheCloseLimitIsLoggedAndLeftAsAnAbortLeavesIt) {
    constexpr int LimitMs = 300;
    GiveEsc2ItsOwnSettings();
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    ASSERT_NO_FATAL_FAILURE(ShowFlashPageForEsc2(Form));
    Form.SetCloseLimitMs(LimitMs);
    int Ended = 0;
    bool RunningAtEnd = false;
    QByteArray Esc2AtEnd;
    Form.SetOnCloseLimit([&] {
        ++Ended;
        RunningAtEnd = Form.Manager()->IsActionActive();
        Esc2AtEnd = Flashes()[1];
    });
    LogSwitchOn();
    LogClear();
    bool Closed = false;
    QTimer Watch;
    Watch.setInterval(1);
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (Closed || !CommandsOn(WriteCmd, 1, 8))
            return;
        Closed = true;
        Watch.stop();
        FDialogs.Press(TMsgDlgBtn::mbOK);
        Form.close();
        QThread::msleep(2 * LimitMs);
    });
    Watch.start();

    FPage->actFlashSelectedESC->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Closed; }, 60000))
        << FDialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ended > 0; }, 30000))
        << "the program ends at the limit: " << FDialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Manager()->IsActionActive(); }, 30000));

    EXPECT_EQ(Ended, 1);
    EXPECT_TRUE(RunningAtEnd) << "the flash was still running when the program ended";
    EXPECT_EQ(EscName(Esc2AtEnd), "**FLASH*FAILED**") << "ESC#2 is left marked, recoverable";
    QString Log;
    for (const auto& Item : LogItems())
        Log += LogItemText(*Item) + u'\n';
    EXPECT_TRUE(
        Log.contains("Closing: the program ends without waiting any longer for: A flash of "
                     "ESC#2 is running."))
        << Log.toStdString();
    LogSwitchOff();
    LogClear();
    ASSERT_EQ(KeptSettingsFiles().size(), 1);

    // The next start finds ESC#2 as the program left it.
    FAdapter->Engine().SetFlash(1, 0, Esc2AtEnd);
    TfrmVorlekPlovixMain& Again = Restart();
    ASSERT_NO_FATAL_FAILURE(ShowFlashPageForEsc2(Again));
    ExpectEsc2FlashedAgainWithItsOwnSettings(Again);
}

// A kept file that was damaged while the program was not running is not settings: the flash names
// it in the log and goes on as with nothing kept, saying that the name is lost. Nothing is kept
// over it or removes it: it stays as it is until the pilot removes it, named at every read.
TEST_F(TCloseRunFixture, ADamagedKeptFileAfterARestartIsNamedAndTheNameIsSaidToBeLost) {
    GiveEsc2ItsOwnSettings();
    ASSERT_NO_FATAL_FAILURE(CloseInTheWriteOfEsc2());
    const QStringList Kept = KeptSettingsFiles();
    ASSERT_EQ(Kept.size(), 1);
    const QString KeptFile = KeptDir().filePath(Kept.first());
    PutFile(KeptFile, QByteArray(40, '\x5A'));

    TfrmVorlekPlovixMain& Form = Restart();
    ASSERT_NO_FATAL_FAILURE(ShowFlashPageForEsc2(Form));
    LogSwitchOn();
    LogClear();
    FDialogs.Boxes.clear();
    ASSERT_NO_FATAL_FAILURE(FlashFromPage(Form));

    TVorlek After;
    ASSERT_EQ(ReadStored(Flashes()[1], After), _SetupReadSuccess);
    EXPECT_EQ(After._Eep_Name(), "") << "never the image's name";
    EXPECT_EQ(After._Eep_FW_Sub_Revision(), 100) << "the newer firmware is on ESC#2";
    const QString Joined = FDialogs.Texts().join("\n|\n");
    EXPECT_TRUE(Joined.contains("Current settings written to ESC, but not its name"))
        << Joined.toStdString();
    QStringList Named;
    for (const auto& Item : LogItems())
        if (LogItemText(*Item).contains(KeptFile))
            Named << LogItemText(*Item);
    ASSERT_FALSE(Named.isEmpty());
    EXPECT_TRUE(Named.first().startsWith("Flash")) << Named.join("\n").toStdString();
    QFile Still(KeptFile);
    ASSERT_TRUE(Still.open(QIODevice::ReadOnly));
    EXPECT_EQ(Still.readAll(), QByteArray(40, '\x5A'));
    LogSwitchOff();
    LogClear();
}

TEST_F(TCloseRunFixture, ClosingDuringAVerifyStopsItAndWritesNothing) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    QDir().mkpath(HexDir());
    const QByteArray Image = PutTheirFirmware(HexDir());
    for (int Channel = 0; Channel < EscCount; ++Channel)
        FAdapter->Engine().SetFlash(Channel, 8192, Image.mid(8192, SetupAddress - 8192));
    ASSERT_NO_FATAL_FAILURE(ShowCheckedFlashPage(Form));
    ASSERT_TRUE(FPage->actVerifySelectedESC->isEnabled());
    const std::array<QByteArray, EscCount> Before = Flashes();
    FDialogs.Boxes.clear();
    TBoxesBehindWindow Boxes(FDialogs, Form);

    // While ESC#2 is verified the user closes the window and answers OK.
    const TCloseWhen Close(FDialogs, Form, [&] { return CommandsOn(VerifyCmd, 1, 8); });
    FPage->actVerifySelectedESC->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Close.Closed(); }, 60000))
        << "the close came while ESC#2 was verified: " << FDialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 20000));

    EXPECT_FALSE(Manager.IsActionActive()) << "nothing runs on without the window";
    EXPECT_EQ(Boxes.WindowGoneBehind, 0) << FDialogs.Texts().join("|").toStdString();
    EXPECT_EQ(FDialogs.Texts().first().toStdString(),
              "A verify of ESC#2 is running. Closing cancels it; nothing has been written.\n\n"
              "Close the application anyway?");
    EXPECT_EQ(Flashes(), Before) << "a verify writes nothing";
    EXPECT_FALSE(CommandsOn(VerifyCmd, 2, 1)) << "ESC#3 was not started";
    const QStringList Summaries = FDialogs.Texts().filter("ESC#1: verified");
    ASSERT_EQ(Summaries.size(), 1) << FDialogs.Texts().join("\n|\n").toStdString();
    const QString Summary = Summaries.first();
    EXPECT_FALSE(FDialogs.Texts().join("|").contains("mandatory to restart"))
        << "a verify wrote no ESC: " << FDialogs.Texts().join("\n|\n").toStdString();
    EXPECT_TRUE(Summary.contains(QRegularExpression("ESC#2: Verify [^\\n]* aborted")))
        << Summary.toStdString();
    EXPECT_TRUE(Summary.contains("ESC#3: not started")) << Summary.toStdString();
    EXPECT_TRUE(Summary.contains("ESC#4: not started")) << Summary.toStdString();
}

TEST_F(TCloseRunFixture, ClosingDuringASettingsWriteLeavesEveryESCWithWholeSettings) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    ReadSetup(Form);
    ASSERT_EQ(Manager.GetSelectedESCCount(), EscCount);
    const uint8_t Old = Manager.VorlekWork()->_Eep_Pgm_Temp_Prot();
    const uint8_t New = Old == 3 ? 4 : 3;
    Manager.VorlekWork()->Set_Eep_Pgm_Temp_Prot(New);
    FDialogs.Boxes.clear();
    TBoxesBehindWindow Boxes(FDialogs, Form);

    // The user closes the window as ESC#2's settings are being written.
    const TCloseWhen Close(FDialogs, Form, [&] {
        for (const TFourWaySimCommand& C : FAdapter->Engine().Commands())
            if (C.Cmd == WriteCmd && C.Channel == 1 && C.Address == SetupAddress)
                return true;
        return false;
    });
    Form.findChild<QAction*>("actWriteSetup")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Close.Closed(); }, 60000))
        << FDialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 20000));

    EXPECT_FALSE(Manager.IsActionActive()) << "nothing runs on without the window";
    EXPECT_EQ(Boxes.WindowGoneBehind, 0) << FDialogs.Texts().join("|").toStdString();
    // The ESC named is the one being written when the question comes: ESC#2 or one after it.
    EXPECT_TRUE(FDialogs.Texts().first().contains(QRegularExpression(
        "^A settings write to ESC#[234] is running\\. Closing stops it after that ESC; every ESC "
        "keeps whole settings, old or new\\.\n\nClose the application anyway\\?$")))
        << FDialogs.Texts().first().toStdString();
    const std::array<QByteArray, EscCount> After = Flashes();
    for (int Esc = 1; Esc <= EscCount; ++Esc) {
        SCOPED_TRACE(Esc);
        TVorlek Stored;
        EXPECT_EQ(ReadStored(After[static_cast<size_t>(Esc - 1)], Stored), _SetupReadSuccess);
        EXPECT_EQ(Stored._Eep_Name(), QStringLiteral("Motor %1").arg(Esc));
        const uint8_t TempProt = Stored._Eep_Pgm_Temp_Prot();
        EXPECT_TRUE(TempProt == Old || TempProt == New) << int(TempProt);
        if (Esc == 1)
            EXPECT_EQ(TempProt, New) << "ESC#1 was written";
    }
}

}  // namespace
