#pragma once

// A main window over a fresh settings file in a temporary folder, with the data module it takes
// its images from and the program's message boxes answered by the test; a simulated device can be
// plugged in beside it. Every action the window runs is bounded (action_watchdog.h): one that
// does not end fails the test and is ended, its device pulled out too.

#include "app/data_module/dm_main.h"
#include "app/main_window/main_form.h"

#include "common/action_watchdog.h"
#include "common/program_clock_hold.h"
#include "common/scripted_msg_dialogs.h"
#include "foundation/feedback/info_display.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/stop_watch.h"
#include "links/serial/serial_layer.h"
#include "operations/manager/interface_manager.h"
#include "sim/pty_rig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

class TAppFixture : public testing::Test {
  protected:
    static constexpr int ShortReplyWaitPercent = 10;

    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        SetProductName(QStringLiteral("VorlekPlovix32xl"));
        InitAppPaths(FDir.path());
        sSettingsDir = FDir.path() + QStringLiteral("/");
        OpenMainIniFile();
        FDmMain = std::make_unique<TDmMain>();
        FWatchdog.SetEnd([this] {
            if (FRig)
                FRig->Unplug();
        });
    }

    void TearDown() override {
        FForm.reset();
        FDmMain.reset();
        CloseMainIniFile();
        // A window that closed while connected switched the progress display off for good.
        InfoDisabled = false;
        // The window's first show laid the stored style over the whole application; the next
        // test's settings file would take it for the platform's own style.
        qApp->setStyleSheet(QString());
        qApp->setProperty("VorlekStyleTitle", QVariant());
        if (FRig) {
            StopWatchTesting::SetReplyWaitScale(100);
            ReleaseProgramClock();
            FRig.reset();
            qunsetenv(TLComPort::ExtraPortsVariable);
            StopWatchTesting::SetFastPauses(false);
        }
    }

    // Plugs the simulated Device in on a pseudo-terminal (FRig) and names its line to the program
    // as an extra port, with the program's pauses shortened, until the end of the test.
    void PlugIn(std::shared_ptr<TSimPeer> Device) {
        StopWatchTesting::SetFastPauses(true);
        FRig = std::make_unique<TPtyRig>(std::move(Device));
        qputenv(TLComPort::ExtraPortsVariable, FRig->DevicePath().toLocal8Bit());
    }

    // The waits the test only sits out get short: the window's start-up pause ends at once
    // (SkipStartupPause), and the device's silences (a line lost for good, a dead ESC) take a
    // tenth of the line's reply waits. While the device owes an answer the program clock holds,
    // so a reply the busy machine is slow to deliver is still waited for. Not for a test about
    // how long a wait is. Call after PlugIn.
    void ShortenWaitsSatOut() {
        FWaitsShortened = true;
        StopWatchTesting::SetReplyWaitScale(ShortReplyWaitPercent);
        HoldClockOnRig();
    }

    void SkipStartupPause(TfrmVorlekPlovixMain& Form) const {
        auto* Pause = Form.findChild<QTimer*>(QStringLiteral("timInitFirmware"));
        if (FWaitsShortened && Pause)
            Pause->start(0);
    }

    // A new rig took FRig's place (the device plugged back in); the one before it stays alive
    // until the end of the test, as the program may still read the clock on another thread.
    void RigReplaced() {
        if (FWaitsShortened)
            HoldClockOnRig();
    }

    TfrmVorlekPlovixMain& CreateForm() {
        FForm = std::make_unique<TfrmVorlekPlovixMain>();
        return *FForm;
    }

    // A second start of the program over the same settings file.
    TfrmVorlekPlovixMain& RestartForm() {
        FForm.reset();
        CloseMainIniFile();
        OpenMainIniFile();
        return CreateForm();
    }

    // Runs the event loop until the start-up timer has enabled the controls (generously: a loaded
    // machine running the sanitizer build can take seconds longer than the timer).
    static void WaitUntilReady(TfrmVorlekPlovixMain& Form) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); },
                                    TfrmVorlekPlovixMain::cInitFirmwareDelayMs + 30000))
            << "the window's controls on after its start";
    }

    static void Settle(int Ms = 150) { QTest::qWait(Ms); }

    // Read Setup as the button starts it, until the settings have been read.
    void ReadSetup(TfrmVorlekPlovixMain& Form) {
        Form.findChild<QAction*>(QStringLiteral("actReadSetup"))->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return Form.ControlsEnabled() &&
                       Form.Manager()->VorlekWork()->ReadSettingResult() == _SetupReadSuccess;
            },
            60000))
            << "Read Setup to end with the settings read; boxes: "
            << FDialogs.Texts().join('|').toStdString();
    }

    void HoldClockOnRig() {
        HoldProgramClock(*FRig);
    }

    // A picture of the window as a pilot sees it, kept as a PNG file to be looked at when
    // VORLEK_SHOTS_DIR names a folder.
    static void KeepShot(QWidget& Window, const QString& Name) {
        // Under Xvfb the picture is taken from the screen, as a person would see the window.
        const bool OnScreen = QGuiApplication::platformName() == QLatin1String("xcb");
        const QPixmap Picture =
            OnScreen ? Window.screen()->grabWindow(Window.winId()) : Window.grab();
        ASSERT_FALSE(Picture.isNull());
        const QString Dir = qEnvironmentVariable("VORLEK_SHOTS_DIR");
        if (!Dir.isEmpty()) {
            ASSERT_TRUE(Picture.save(QDir(Dir).filePath(Name + QStringLiteral(".png"))));
        }
    }

    TScriptedMsgDialogs FDialogs;
    QTemporaryDir FDir;
    std::unique_ptr<TDmMain> FDmMain;
    std::unique_ptr<TfrmVorlekPlovixMain> FForm;
    std::unique_ptr<TPtyRig> FRig;
    bool FWaitsShortened = false;
    // Last, so that it goes first, before what ending an action touches.
    TActionWatchdog FWatchdog;
};
