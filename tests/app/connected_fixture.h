#pragma once

// A main window beside a simulated flight controller with four ESCs behind its passthrough, the
// simulator's port named to the program as an extra port.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "app/bar_child.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "operations/manager/interface_manager.h"
#include "sim/flight_ctrl_sim.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <memory>

class TConnectedFixture : public TAppFixture {
  public:
    // Where the simulated ESCs keep their settings.
    static constexpr uint16_t SetupAddress = 0x7C00;

  protected:
    void SetUp() override {
        TAppFixture::SetUp();
        FSim = std::make_shared<TFlightCtrlSim>();
        // Four ESCs behind the controller's passthrough, each keeping its settings enciphered.
        PutFile(EscCipherKeyFilePath(sSettingsDir), TestKeyFileText());
        for (int Channel = 0; Channel < 4; ++Channel) {
            FSim->FourWay().SetFlash(
                Channel, SetupAddress,
                setup_builder::Enciphered(setup_builder::Bytes(setup_builder::MakeSection()), false,
                                          false));
        }
        PlugIn(FSim);
    }

    // The window's own control of that name, not a namesake on a page.
    template <typename T>
    static T* Child(QWidget& Form, const char* Name) {
        return BarChild<T>(Form, Name);
    }

    // A ready window on the flight-controller interface with the simulator's port chosen.
    TfrmVorlekPlovixMain& ReadyOnFlightController() {
        TfrmVorlekPlovixMain& Form = CreateForm();
        Form.show();
        WaitUntilReady(Form);
        Child<QAction>(Form, "act_M_Vorlek32_VKB_CF_Intf")->trigger();
        TVorlekInterfaceManager* Manager = Form.Manager();
        Manager->EnumComPorts(false, false);
        Manager->SetPort(FRig->DevicePath());
        Manager->UpdateInterfaceConnectionState();
        return Form;
    }

    void Connect(TfrmVorlekPlovixMain& Form) {
        QAction* Connect = Child<QAction>(Form, "actConnect");
        ASSERT_TRUE(Connect->isEnabled());
        Connect->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Manager()->InterfaceConnected(); }, 5000))
            << "the interface connected";
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 5000))
            << "the controls on after the connect";
    }

    std::shared_ptr<TFlightCtrlSim> FSim;
};
