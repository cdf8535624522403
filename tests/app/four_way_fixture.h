#pragma once

// A main window beside a simulated 4-way adapter with four ESCs behind it, each keeping its
// settings enciphered under its own name ("Motor 1" .. "Motor 4"), the adapter's port named to
// the program as an extra port.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "app/firmware_files.h"
#include "operations/manager/interface_manager.h"
#include "sim/four_way_adapter_sim.h"

#include <QAction>
#include <QTest>

#include <array>
#include <memory>

class TFourWayWindowFixture : public TAppFixture {
  public:
    static constexpr int EscCount = 4;
    static constexpr int EscFlashBytes = firmware_files::EscFlashBytes;
    static constexpr int SetupAddress = firmware_files::SetupAddress;

  protected:
    void SetUp() override {
        TAppFixture::SetUp();
        PutFile(EscCipherKeyFilePath(sSettingsDir), TestKeyFileText());
        FAdapter = std::make_shared<TFourWayAdapterSim>();
        TFourWayAdapterEngine& Engine = FAdapter->Engine();
        Engine.SetChannelCount(EscCount);
        for (int Channel = 0; Channel < EscCount; ++Channel) {
            TeeSetupVorlek32 Section = setup_builder::MakeSection();
            setup_builder::PutText(Section.Eep_Name, "Motor " + QByteArray::number(Channel + 1),
                                   ' ');
            TSimEsc Esc;
            Esc.UniqueId[0] = static_cast<char>(Channel + 1);
            Esc.Flash = QByteArray(EscFlashBytes, '\xFF');
            const QByteArray Stored = StoredSection(Section);
            Esc.Flash.replace(SetupAddress, Stored.size(), Stored);
            Engine.SetEsc(Channel, Esc);
        }
        PlugIn(FAdapter);
    }

    static QByteArray StoredSection(const TeeSetupVorlek32& Section) {
        return firmware_files::StoredSection(Section);
    }

    // A ready window on the 4-way interface with the adapter's port chosen.
    TfrmVorlekPlovixMain& ReadyOnAdapter() {
        TfrmVorlekPlovixMain& Form = CreateForm();
        Form.show();
        WaitUntilReady(Form);
        Form.findChild<QAction*>("act_K_Vorlek32_VKB_4wif_Intf")->trigger();
        TVorlekInterfaceManager* Manager = Form.Manager();
        Manager->EnumComPorts(false, false);
        Manager->SetPort(FRig->DevicePath());
        Manager->UpdateInterfaceConnectionState();
        return Form;
    }

    // A firmware one revision newer than the ESCs', of their layout, as a HEX file in Folder;
    // its image.
    static QByteArray PutNewerFirmware(const QString& Folder,
                                       int CodeBytes = firmware_files::FullCode) {
        return firmware_files::PutNewerFirmware(Folder, CodeBytes);
    }

    // The firmware the ESCs hold, as a HEX file in Folder; its image.
    static QByteArray PutTheirFirmware(const QString& Folder) {
        return firmware_files::PutFirmware(Folder, setup_builder::MakeSection(),
                                           QStringLiteral("theirs.hex"));
    }

    std::array<QByteArray, EscCount> Flashes() const {
        std::array<QByteArray, EscCount> Result;
        for (int Channel = 0; Channel < EscCount; ++Channel)
            Result[static_cast<size_t>(Channel)] = FAdapter->Engine().Flash(Channel);
        return Result;
    }

    std::shared_ptr<TFourWayAdapterSim> FAdapter;
};
