#pragma once

// An interface manager with one simulated 32 KB ESC on the line, reached either through its own
// bootloader link or behind a simulated 4-way adapter, with the test cipher keys in the Settings
// folder. Helpers build setup sections and firmware images and read back what the ESC holds.

#include "operations/manager/manager_fixture.h"

#include "common/program_clock_hold.h"
#include "common/test_files.h"
#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/silent_abort.h"
#include "links/fourway/uni_serial_interface.h"
#include "sim/esc_bootloader_sim.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/four_way_adapter_sim.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

inline constexpr int EscFlashSize = 32768;
inline constexpr int EscPageSize = 1024;
inline constexpr int EscSetupAt = 0x7C00;
inline constexpr uint16_t F051McuId = 0x3306;

// A healthy section of the test layout with the given name and flash counter.
inline TeeSetupVorlek32 EscSection(const QByteArray& Name, const QByteArray& Layout = "TEST_TARGET",
                                   uint8_t Counter = 3) {
    TeeSetupVorlek32 S = setup_builder::MakeSection(48, Layout);
    setup_builder::PutText(S.Eep_Name, Name, ' ');
    S.Eep_FlashCounter = Counter;
    return S;
}

// The section as the ESC stores it: enciphered.
inline QByteArray Stored(const TeeSetupVorlek32& S) {
    return setup_builder::Enciphered(setup_builder::Bytes(S), false, false);
}

// Code bytes that are never 0xFF, so the used length of an image is where its code ends.
inline QByteArray CodeBytes(int Size, int Seed) {
    QByteArray Bytes(Size, '\0');
    for (int I = 0; I < Size; ++I)
        Bytes[I] = static_cast<char>((I * 13 + Seed) % 0xFF);
    return Bytes;
}

// A firmware image: code from 8192 up to CodeEnd, the stored section at the setup address,
// erased up to the end of the setup page, which ends the image.
inline QByteArray FirmwareImage(const QByteArray& StoredSection, int CodeEnd = 0x7B00,
                                int Seed = 5) {
    QByteArray Image(EscFlashSize, '\xFF');
    Image.replace(8192, CodeEnd - 8192, CodeBytes(CodeEnd - 8192, Seed));
    Image.replace(EscSetupAt, StoredSection.size(), StoredSection);
    return Image;
}

// The plain bytes of an enciphered setup page.
inline QByteArray PlainPage(const QByteArray& Page) {
    QByteArray Plain = Page;
    DecipherBlock(false, Plain, EscSetupAt, false, false);
    return Plain;
}

// The ESC on its own bootloader link, behind a 4-way adapter, or behind a flight controller's
// passthrough.
enum class TEscLine { Bootloader, FourWay, FlightCtrl };

// The line's name in the names of parameterised tests.
inline std::string EscLineName(TEscLine Line) {
    switch (Line) {
        case TEscLine::Bootloader:
            return "Bootloader";
        case TEscLine::FourWay:
            return "FourWay";
        default:
            return "FlightCtrl";
    }
}

class FlashManagerTest : public ManagerTest {
  protected:
    FlashManagerTest() {
        PutFile(EscCipherKeyFilePath(sSettingsDir), TestKeyFileText());
        Manager->SetOnCheckServerUpdate([this](bool) {
            ++UpdateChecks;
            return true;
        });
    }
    ~FlashManagerTest() override {
        Manager->DoDisconnectInterface(true);
        ReleaseProgramClock();
        Rig.reset();
    }

    // One ESC with a bootloader area, old code and the stored section, connected. On a 4-way
    // line Clones further channels hold the same ESC, unique id included (clone MCUs).
    void StartEsc(TEscLine ALine, const QByteArray& StoredSection, int Clones = 1) {
        Line = ALine;
        QByteArray Flash(EscFlashSize, '\xFF');
        Flash.replace(0, 8192, Bootloader);
        Flash.replace(8192, 5000, CodeBytes(5000, 77));
        Flash.replace(EscSetupAt, StoredSection.size(), StoredSection);
        if (Line == TEscLine::Bootloader) {
            TEscSimConfig Config;
            Config.McuId = F051McuId;
            Sim = std::make_shared<TEscBootloaderSim>(Config);
            Sim->SetFlash(0, Flash);
            Rig = std::make_unique<TPtyRig>(Sim);
            Manager->SetESCInterfacetype(TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf);
        } else {
            TSimEsc Esc;
            Esc.McuId = F051McuId;
            Esc.Flash = Flash;
            if (Line == TEscLine::FourWay) {
                Adapter = std::make_shared<TFourWayAdapterSim>();
                Rig = std::make_unique<TPtyRig>(Adapter);
                Manager->SetESCInterfacetype(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
                Manager->UniSerialInterf()->SetAutoCheck1Wire(false);
            } else {
                FlightCtrl = std::make_shared<TFlightCtrlSim>();
                Rig = std::make_unique<TPtyRig>(FlightCtrl);
                Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
            }
            for (int Channel = 0; Channel < Clones; ++Channel)
                Engine().SetEsc(Channel, Esc);
            Engine().SetChannelCount(Clones);
        }
        // The line's fixed reply waits (250 ms, 50 ms for the sign-on) are the ESC's to keep, not
        // the busy machine's that starves the simulator's thread.
        HoldProgramClock(*Rig);
        Manager->SetConnectDeviceRetry(2);
        PutOnLine(*Rig);
        ASSERT_TRUE(Manager->DoConnectInterface());
        ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
    }

    // The 4-way engine that serves the ESC (not on the bootloader line).
    TFourWayAdapterEngine& Engine() const {
        return Line == TEscLine::FourWay ? Adapter->Engine() : FlightCtrl->FourWay();
    }
    QByteArray Flash() const {
        return Line == TEscLine::Bootloader ? Sim->Flash() : Engine().Flash(0);
    }
    void SetFlash(int Address, const QByteArray& Bytes) {
        if (Line == TEscLine::Bootloader)
            Sim->SetFlash(static_cast<uint32_t>(Address), Bytes);
        else
            Engine().SetFlash(0, static_cast<uint16_t>(Address), Bytes);
    }
    int Violations() const {
        return Line == TEscLine::Bootloader ? Sim->Violations() : Engine().Violations();
    }
    void ClearCommands() {
        if (Line == TEscLine::Bootloader)
            Sim->ClearCommands();
        else
            Engine().ClearCommands();
    }
    // Address and length of every program (write) command since the commands were cleared.
    std::vector<std::pair<int, int>> Programs() const {
        std::vector<std::pair<int, int>> Result;
        if (Line == TEscLine::Bootloader) {
            for (const TEscSimCommand& C : Sim->Commands())
                if (C.Cmd == ProgramCmd)
                    Result.emplace_back(static_cast<int>(C.Address), C.Length);
        } else {
            for (const TFourWaySimCommand& C : Engine().Commands())
                if (C.Cmd == WriteCmd)
                    Result.emplace_back(C.Address, C.ParamCount);
        }
        return Result;
    }
    // Total bytes the ESC compared in verify commands within [From, To).
    int VerifiedBytes(int From, int To) const {
        int Total = 0;
        if (Line == TEscLine::Bootloader) {
            for (const TEscSimCommand& C : Sim->Commands())
                if (C.Cmd == VerifyCmdBoot && int(C.Address) >= From && int(C.Address) < To)
                    Total += C.Length;
        } else {
            for (const TFourWaySimCommand& C : Engine().Commands())
                if (C.Cmd == VerifyCmd4Way && C.Address >= From && C.Address < To)
                    Total += C.ParamCount;
        }
        return Total;
    }
    int EraseOrWriteCommands() const {
        int Count = 0;
        if (Line == TEscLine::Bootloader) {
            for (const TEscSimCommand& C : Sim->Commands())
                Count += C.Cmd == ProgramCmd || C.Cmd == EraseCmd ? 1 : 0;
        } else {
            for (const TFourWaySimCommand& C : Engine().Commands())
                Count += C.Cmd == WriteCmd || C.Cmd == PageEraseCmd ? 1 : 0;
        }
        return Count;
    }
    // The ESC loses power after Count further program commands.
    void CutPowerAfter(int Count) {
        if (Line == TEscLine::Bootloader)
            Sim->SilentAfterPrograms(Count);
        else
            Engine().SilentAfterWrites(Count);
    }
    // Power comes back; the manager connects the ESC again.
    void PowerOnAndReconnect() {
        Manager->DoDisconnectInterface(false);
        if (Line == TEscLine::Bootloader) {
            Sim->PowerOn();
        } else {
            Engine().SilentAfterWrites(-1);
            Engine().SetPresence(0, TSimEsc::Present);
        }
        ASSERT_TRUE(Manager->DoConnectInterface());
        ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
    }

    QByteArray PlainSetup() const { return PlainPage(Flash().mid(EscSetupAt, 256)); }
    QByteArray NameOf(const QByteArray& Plain) const {
        return Plain.mid(GetParameterOffset(Eep_Name_ID), 16);
    }
    uint8_t CounterOf(const QByteArray& Plain) const {
        return static_cast<uint8_t>(Plain.at(GetParameterOffset(Eep_FlashCounter_ID)));
    }
    TVorlek& EscSettings() { return *Manager->VorlekStored(); }

    // The manager's full write; an abandon (silent abort) counts as false.
    bool WriteFull(const QByteArray& Image) {
        try {
            return Manager->WriteDeviceFull(Image, true);
        } catch (const EAbort&) {
            Aborted = true;
            return false;
        }
    }

    static constexpr uint8_t ProgramCmd = 0x01;
    static constexpr uint8_t EraseCmd = 0x02;
    static constexpr uint8_t VerifyCmdBoot = 0x04;
    static constexpr uint8_t PageEraseCmd = 0x39;
    static constexpr uint8_t WriteCmd = 0x3B;
    static constexpr uint8_t VerifyCmd4Way = 0x40;

    const QByteArray Bootloader = CodeBytes(8192, 1);
    TEscLine Line = TEscLine::Bootloader;
    std::shared_ptr<TEscBootloaderSim> Sim;
    std::shared_ptr<TFourWayAdapterSim> Adapter;
    std::shared_ptr<TFlightCtrlSim> FlightCtrl;
    std::unique_ptr<TPtyRig> Rig;
    int UpdateChecks = 0;
    bool Aborted = false;
};
