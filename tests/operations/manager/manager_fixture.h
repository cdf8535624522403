#pragma once

// An interface manager as the main window has it: the main settings file open in a fresh
// Settings folder, every event recorded in the order it was raised, message boxes answered by
// the test and the program's pauses instant. Helpers put a simulated device on the line of the
// active link. Every action the manager runs is bounded (action_watchdog.h).

#include "operations/manager/interface_manager.h"

#include "common/action_watchdog.h"
#include "common/scripted_msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/stop_watch.h"
#include "links/serial/serial_layer.h"
#include "sim/pty_rig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class ManagerTest : public testing::Test {
  protected:
    ManagerTest() {
        StopWatchTesting::SetFastPauses(true);
        SetProductName(QStringLiteral("VorlekPlovix32xl"));
        sSettingsDir = FDir.path() + QStringLiteral("/Settings/");
        QDir().mkpath(sSettingsDir);
        OpenMainIniFile();
        Manager = std::make_unique<TVorlekInterfaceManager>(nullptr);
        RecordEvents();
    }
    ~ManagerTest() override {
        Manager.reset();
        CloseMainIniFile();
        SetProductName(QString());
        sSettingsDir = FSavedSettingsDir;
        SerialLayerTesting::SetDeviceTable(QString(), QString());
        StopWatchTesting::SetFastPauses(false);
        LogSwitchOff();
        LogClear();
    }

    // Every event appends its name (with its argument) to Events.
    void RecordEvents() {
        TVorlekInterfaceManager& M = *Manager;
        M.SetOnDeviceDataFlow([this](bool, bool) { DataFlows++; });
        M.SetOnInterfaceConnectionLost([this](QObject*) { Events << "ConnectionLost"; });
        M.SetOnUpdateInterfaceConnectionState([this] { Events << "ConnectionState"; });
        M.SetOnSetupToControls([this] { Events << "SetupToControls"; });
        M.SetOnUpdateCopyPasteBtnVisibility([this] { Events << "CopyPaste"; });
        M.SetOnUpdateMultiESCInfo([this] { Events << "MultiESCInfo"; });
        M.SetOnUpdateMultiESCButtonVisibility([this] { Events << "ButtonVisibility"; });
        M.SetOnESCInterfacetypeChange([this] { Events << "KindChange"; });
        M.SetOnUpdateLastResultMsg([this](const QString& Msg) { Results << Msg; });
        M.SetOnUpdateControlsDisable([this](bool) { Events << "ControlsDisable"; });
        M.SetOnAfterEnumComports([this] { Events << "AfterEnum"; });
        M.SetOnBeforeEnumComports([this] { Events << "BeforeEnum"; });
        M.SetOnEnableControls([this](bool Enable) { Events << (Enable ? "Enable" : "Disable"); });
    }

    // Lists the rig's device as the only serial port and selects it on the active link.
    void PutOnLine(const TPtyRig& Rig) {
        SerialLayerTesting::SetDeviceTable(QStringLiteral(VORLEK_FIXTURES_DIR "/rig_drivers"),
                                           QFileInfo(Rig.DevicePath()).path());
        Manager->EnumComPorts(false, false);
        Manager->SetPort(Rig.DevicePath());
    }

    // Lets the GUI thread run until no action is waiting or running (or Ms have passed).
    void PumpUntilIdle(int Ms = 5000) {
        QElapsedTimer Timer;
        Timer.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (Manager->IsActionActive() && Timer.elapsed() < Ms);
    }

    QTemporaryDir FDir;
    QString FSavedSettingsDir = sSettingsDir;
    TScriptedMsgDialogs Dialogs;
    std::unique_ptr<TVorlekInterfaceManager> Manager;
    QStringList Events;
    QStringList Results;
    int DataFlows = 0;
    // Last, so that it goes first, before what ending an action touches.
    TActionWatchdog Watchdog;
};
