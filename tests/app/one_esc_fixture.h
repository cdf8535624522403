#pragma once

// A main window beside one simulated ESC holding its firmware (firmware_files) with its settings
// enciphered, on a line of the test's choice: in its own bootloader on a serial adapter, behind a
// 4-way adapter, or behind a flight controller's passthrough. The line's port is named to the
// program as an extra port.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "app/bar_child.h"
#include "app/firmware_files.h"
#include "app/flash_page_window.h"
#include "operations/manager/interface_manager.h"
#include "sim/esc_bootloader_sim.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/four_way_adapter_sim.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QTest>

#include <array>
#include <memory>

enum class TOneEscLine { Bootloader, FourWay, FlightCtrl };

// A line's name in the names of parameterised tests, and the window's action that chooses its
// interface.
struct TOneEscLineNames {
    const char* Name;
    const char* InterfaceAction;
};

inline TOneEscLineNames OneEscLineNames(TOneEscLine Line) {
    static constexpr std::array<TOneEscLineNames, 3> Names{{
        {"Bootloader", "act_L_Vorlek32_VKB_Com_Intf"},
        {"FourWay", "act_K_Vorlek32_VKB_4wif_Intf"},
        {"FlightCtrl", "act_M_Vorlek32_VKB_CF_Intf"},
    }};
    return Names.at(static_cast<size_t>(Line));
}

class TOneEscFixture : public TAppFixture {
  protected:
    static constexpr uint16_t F051McuId = 0x3306;
    // Connect tries per ESC: enough for an ESC that answers, short for one that is gone.
    static constexpr int ConnectTries = 2;

    void PlugInEsc(TOneEscLine Line) {
        PutFile(EscCipherKeyFilePath(sSettingsDir), TestKeyFileText());
        FLine = Line;
        const QByteArray Flash = firmware_files::FirmwareImage(setup_builder::MakeSection());
        if (Line == TOneEscLine::Bootloader) {
            TEscSimConfig Config;
            Config.McuId = F051McuId;
            FBootloader = std::make_shared<TEscBootloaderSim>(Config);
            FBootloader->SetFlash(0, Flash);
            PlugIn(FBootloader);
            return;
        }
        TSimEsc Esc;
        Esc.McuId = F051McuId;
        Esc.Flash = Flash;
        if (Line == TOneEscLine::FourWay) {
            FAdapter = std::make_shared<TFourWayAdapterSim>();
            PlugIn(FAdapter);
        } else {
            FController = std::make_shared<TFlightCtrlSim>();
            PlugIn(FController);
        }
        Engine().SetChannelCount(1);
        Engine().SetEsc(0, Esc);
    }

    // The 4-way engine that serves the ESC (not on the bootloader line).
    TFourWayAdapterEngine& Engine() const {
        return FLine == TOneEscLine::FourWay ? FAdapter->Engine() : FController->FourWay();
    }

    // A ready window on the line's interface with its port chosen.
    TfrmVorlekPlovixMain& Ready() {
        TfrmVorlekPlovixMain& Form = CreateForm();
        Form.show();
        SkipStartupPause(Form);
        WaitUntilReady(Form);
        BarChild<QAction>(Form, OneEscLineNames(FLine).InterfaceAction)->trigger();
        TVorlekInterfaceManager& Manager = *Form.Manager();
        Manager.SetConnectDeviceRetry(ConnectTries);
        Manager.EnumComPorts(false, false);
        Manager.SetPort(FRig->DevicePath());
        Manager.UpdateInterfaceConnectionState();
        return Form;
    }

    QString HexDir() const { return FDir.filePath("hex") + u'/'; }

    // The ESC read with the Flash page shown over a newer firmware put in HexDir (Image), until
    // its row is ticked and Flash Selected ESC can be pressed; the read's boxes are cleared.
    // False when the page did not get there within Bound.
    bool ReadOverNewerFirmware(TfrmVorlekPlovixMain& Form, int Bound, TfraESCFlash*& Page,
                               QByteArray& Image) {
        QDir().mkpath(HexDir());
        Image = firmware_files::PutNewerFirmware(HexDir());
        Page = ShowFlashPage(Form, HexDir());
        ReadSetup(Form);
        const bool Ready = QTest::qWaitFor(
            [&] {
                return Idle(Form) && Page->Row(1).CheckFlash->isChecked() &&
                       Page->actFlashSelectedESC->isEnabled();
            },
            Bound);
        if (Ready)
            FDialogs.Boxes.clear();
        return Ready;
    }

    // ReadOverNewerFirmware, and the window's own Flash set to choose that firmware (the pilot's
    // Yes to it is the test's); Flash is the Flash page's Flash Selected ESC when FromPage, else
    // the window's Flash. False as ReadOverNewerFirmware.
    bool ReadyToFlashNewerFirmware(TfrmVorlekPlovixMain& Form, int Bound, bool FromPage,
                                   QAction*& Flash) {
        TfraESCFlash* Page = nullptr;
        QByteArray Image;
        const bool Ready = ReadOverNewerFirmware(Form, Bound, Page, Image);
        TVorlekInterfaceManager& Manager = *Form.Manager();
        Manager.SetOnShowFlashAssistant([](uint16_t, const TVorlek&, uint8_t, const QString&,
                                           const QString&, bool) { return 0; });
        Manager.SetOnLoadFirmwareImage([Image](int32_t) { return Image; });
        Flash = FromPage ? Page->actFlashSelectedESC : BarChild<QAction>(Form, "actFlashVorlek");
        return Ready;
    }

    TOneEscLine FLine = TOneEscLine::Bootloader;
    std::shared_ptr<TEscBootloaderSim> FBootloader;
    std::shared_ptr<TFourWayAdapterSim> FAdapter;
    std::shared_ptr<TFlightCtrlSim> FController;
};
