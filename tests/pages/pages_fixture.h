#pragma once

// Pages on a real interface manager: settings loaded straight into the manager's objects, or
// read from ESCs behind the simulated 4-way adapter through the manager's connected link.

#include "operations/manager/manager_fixture.h"

#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/settings/read_esc.h"
#include "foundation/settings/vorlek.h"
#include "links/fourway/uni_serial_interface.h"
#include "sim/four_way_adapter_sim.h"
#include "sim/pty_rig.h"

#include <memory>
#include <vector>

class PagesTest : public ManagerTest {
  protected:
    static constexpr uint16_t SetupAddress = 0x7C00;

    TVorlekInterfaceManager& M() { return *Manager; }
    TVorlek& Work() { return *Manager->VorlekWork(); }
    TVorlek& Stored() { return *Manager->VorlekStored(); }

    // The current ESC's settings as read: both the working copy and the stored one.
    void LoadCurrent(const TeeSetupVorlek32& Section) {
        ASSERT_EQ(Stored().ReadSetupBytes(setup_builder::Bytes(Section), false), _SetupReadSuccess);
        ASSERT_EQ(Work().ReadSetupBytes(setup_builder::Bytes(Section), false), _SetupReadSuccess);
    }

    // The 4-way adapter with one ESC per section, each keeping it enciphered as an ESC does; the
    // manager connected to the adapter.
    void ConnectFourWay(const std::vector<TeeSetupVorlek32>& Sections) {
        Adapter = std::make_shared<TFourWayAdapterSim>();
        Rig = std::make_unique<TPtyRig>(Adapter);
        TFourWayAdapterEngine& Engine = Adapter->Engine();
        Engine.SetChannelCount(static_cast<int>(Sections.size()));
        for (size_t I = 0; I < Sections.size(); ++I) {
            const int Channel = static_cast<int>(I);
            TSimEsc Esc;
            Esc.UniqueId[0] = static_cast<char>(Channel + 1);
            Engine.SetEsc(Channel, Esc);
            Engine.SetFlash(
                Channel, SetupAddress,
                setup_builder::Enciphered(setup_builder::Bytes(Sections[I]), false, false));
        }
        ASSERT_TRUE(M().SetESCInterfacetype(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf));
        PutOnLine(*Rig);
        M().UniSerialInterf()->SetAutoCheck1Wire(false);
        ASSERT_TRUE(M().DoConnectInterface());
        EscCount = static_cast<int>(Sections.size());
    }

    // Reads the setup section of every ESC through the manager's link into its stored settings,
    // selects them all and makes ESC 1 the current one, as a check of all ESCs leaves them. The
    // channel after the last one answers "invalid channel", which tells the link how many there
    // are.
    void ReadAllThroughLink() {
        TUniSerialInterface& Link = *M().UniSerialInterf();
        if (EscCount < TFourWayAdapterEngine::MaxChannels) {
            Link.SetESCNum(static_cast<uint8_t>(EscCount + 1));
            ASSERT_FALSE(Link.ConnectDevice(false, 0));
        }
        ASSERT_EQ(M().GetMaxESCNumToCheck(), EscCount);
        for (uint8_t Esc = 1; Esc <= EscCount; ++Esc) {
            Link.SetESCNum(Esc);
            ASSERT_TRUE(Link.ConnectDevice(true, 0)) << int(Esc);
            TByteBlocks Section;
            ASSERT_TRUE(Link.Send_cmd_DeviceReadVorlekSetupSection(Section)) << int(Esc);
            ASSERT_EQ(M().Vorlek_stored(Esc)->ReadSetupByteBlocks(Section, false),
                      _SetupReadSuccess)
                << int(Esc);
            TESCrec& Rec = M().ESCrec(Esc);
            Rec.TargetFound = true;
            Rec.IsSetupRead = true;
            Rec.Selected = true;
            Rec.ConnectionMode = TConnectionMode::con_Vorlek32_Bootloader;
        }
        M().SetCurrentESCNum(1, true);
        M().UpdateMultiESCInfo();
    }

    TCipherKeyFolder Keys;
    std::shared_ptr<TFourWayAdapterSim> Adapter;
    std::unique_ptr<TPtyRig> Rig;
    int EscCount = 0;
};
