#pragma once

// An interface manager connected to a simulated flight controller in 4-way passthrough with four
// ESC channels; tests put simulated ESCs with their stored setup sections on the channels.

#include "operations/manager/manager_fixture.h"

#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/settings/setup_section_builder.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/four_way_adapter_sim.h"

inline constexpr uint8_t FourWayCmdInitFlash = 0x37;
inline constexpr uint8_t FourWayCmdWrite = 0x3B;

class FcEscTest : public ManagerTest {
  protected:
    FcEscTest() { PutFile(EscCipherKeyFilePath(sSettingsDir), TestKeyFileText()); }

    // An ESC on Channel (0-based) whose setup section holds S, stored enciphered, with the
    // status block Ram.
    void PutEsc(int Channel, const TeeSetupVorlek32& S, const QByteArray& Ram = {}) {
        TSimEsc Esc;
        Esc.Ram = Ram;
        Engine().SetEsc(Channel, Esc);
        PutSection(Channel, S);
    }
    void PutSection(int Channel, const TeeSetupVorlek32& S) {
        Engine().SetFlash(Channel, SetupAt,
                          setup_builder::Enciphered(setup_builder::Bytes(S), false, false));
    }
    void Connect() {
        Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
        PutOnLine(Rig);
        Manager->DoBtnConnect();
        ASSERT_TRUE(Manager->InterfaceConnected()) << Dialogs.Texts().join('|').toStdString();
        ASSERT_EQ(Manager->GetMaxESCNumToCheck(), 4);
    }
    TFourWayAdapterEngine& Engine() { return Sim->FourWay(); }
    int InitsOn(int Channel) const {
        int Count = 0;
        for (const TFourWaySimCommand& Command : Sim->FourWay().Commands())
            Count += Command.Cmd == FourWayCmdInitFlash && Command.FirstParam == Channel ? 1 : 0;
        return Count;
    }
    int CountOf(uint8_t Cmd) const {
        int Count = 0;
        for (const TFourWaySimCommand& Command : Sim->FourWay().Commands())
            Count += Command.Cmd == Cmd ? 1 : 0;
        return Count;
    }

    static constexpr int SetupAt = 0x7C00;
    std::shared_ptr<TFlightCtrlSim> Sim = std::make_shared<TFlightCtrlSim>();
    TPtyRig Rig{Sim};
};
