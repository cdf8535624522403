#pragma once

// A main window beside four simulated ESCs, each holding its firmware (firmware_files) with its
// settings enciphered under its own name ("Motor 1" .. "Motor 4") and its own unique id, behind a
// 4-way adapter or a flight controller's passthrough. The line's port is named to the program as
// an extra port; the device can be unplugged and plugged back in at the same port.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "app/bar_child.h"
#include "app/firmware_files.h"
#include "app/flash_page_window.h"
#include "operations/manager/interface_manager.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/four_way_adapter_sim.h"

#include <QAction>
#include <QTest>

#include <memory>
#include <ostream>

enum class TFourEscLine { FourWay, FlightCtrl };

inline const char* FourEscLineName(TFourEscLine Line) {
    return Line == TFourEscLine::FourWay ? "FourWay" : "FlightCtrl";
}

inline void PrintTo(TFourEscLine Line, std::ostream* Out) {
    *Out << FourEscLineName(Line);
}

class TFourEscLineFixture : public TAppFixture {
  public:
    static constexpr int SetupAddress = firmware_files::SetupAddress;
    // Where the firmware's status block in RAM is read on a 32 KB MCU.
    static constexpr int RamStatusAddress = 0xEB00;

  protected:
    static constexpr int EscCount = 4;
    // Code bytes of each ESC's firmware: small, so that a flash or verify of four is quick.
    static constexpr int CodeBytes = 4096;
    static constexpr uint8_t ReadCmd = 0x3A;
    static constexpr uint8_t WriteCmd = 0x3B;

    static TeeSetupVorlek32 EscSection(int Channel) {
        TeeSetupVorlek32 Section = setup_builder::MakeSection();
        setup_builder::PutText(Section.Eep_Name, "Motor " + QByteArray::number(Channel + 1), ' ');
        return Section;
    }

    void PlugInEscs(TFourEscLine Line) {
        PutFile(EscCipherKeyFilePath(sSettingsDir), TestKeyFileText());
        FLine = Line;
        if (Line == TFourEscLine::FourWay) {
            FAdapter = std::make_shared<TFourWayAdapterSim>();
            PlugIn(FAdapter);
        } else {
            FController = std::make_shared<TFlightCtrlSim>();
            PlugIn(FController);
        }
        Engine().SetChannelCount(EscCount);
        for (int Channel = 0; Channel < EscCount; ++Channel) {
            TSimEsc Esc;
            Esc.UniqueId[0] = static_cast<char>(Channel + 1);
            Esc.Flash = firmware_files::FirmwareImage(EscSection(Channel), CodeBytes);
            Engine().SetEsc(Channel, Esc);
        }
    }

    // The 4-way engine that serves the ESCs.
    TFourWayAdapterEngine& Engine() const {
        return FLine == TFourEscLine::FourWay ? FAdapter->Engine() : FController->FourWay();
    }

    // A ready window on the line's interface with its port chosen.
    TfrmVorlekPlovixMain& Ready() {
        TfrmVorlekPlovixMain& Form = CreateForm();
        Form.show();
        SkipStartupPause(Form);
        WaitUntilReady(Form);
        BarChild<QAction>(Form, FLine == TFourEscLine::FourWay ? "act_K_Vorlek32_VKB_4wif_Intf"
                                                               : "act_M_Vorlek32_VKB_CF_Intf")
            ->trigger();
        TVorlekInterfaceManager& Manager = *Form.Manager();
        Manager.EnumComPorts(false, false);
        Manager.SetPort(FRig->DevicePath());
        Manager.UpdateInterfaceConnectionState();
        return Form;
    }

    // The window's Check (or Read Setup, which checks every ESC while none has been found),
    // until every ESC has been found and selected.
    void CheckAll(TfrmVorlekPlovixMain& Form, const char* Action = "actCheckMultiESC") {
        BarChild<QAction>(Form, Action)->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Idle(Form) && Form.Manager()->GetSelectedESCCount() == EscCount; }, 60000))
            << Action
            << " to end with every ESC found and selected; boxes: " << Shown().toStdString();
    }

    QString HexDir() const { return FDir.filePath("hex") + u'/'; }

    // The device that vanished is back at the same port, powered up afresh.
    void PlugBackIn() {
        ASSERT_TRUE(FRig->Unplugged());
        const QString Path = FRig->DevicePath();
        FUnpluggedRig = std::move(FRig);
        std::shared_ptr<TSimPeer> Peer = FAdapter;
        if (FController) {
            FController->SetPassthrough(false);
            Peer = FController;
        }
        FRig = std::make_unique<TPtyRig>(Peer, Path);
        RigReplaced();
    }

    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }

    TFourEscLine FLine = TFourEscLine::FourWay;
    std::shared_ptr<TFourWayAdapterSim> FAdapter;
    std::shared_ptr<TFlightCtrlSim> FController;
    // The rig of the line that vanished: its folder holds the port's path.
    std::unique_ptr<TPtyRig> FUnpluggedRig;
};
