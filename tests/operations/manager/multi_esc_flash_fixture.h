#pragma once

// Several simulated ESCs behind the 4-way adapter, found by the manager's check and all selected;
// the firmware chooser answers ChooserAnswer and the catalogue's image is Image, unless a test
// uses the real catalogue.

#include "operations/manager/flash_fixture.h"

#include "foundation/log_tree_text.h"

#include <vector>

// The layout revision that firmware of a sub-revision byte writes.
inline uint8_t LayoutRevisionFor(uint8_t Sub) {
    const int Minor = Sub / 10;
    if (Minor <= 3)
        return 40;
    if (Minor == 4)
        return 41;
    if (Minor <= 6)
        return 42;
    if (Minor == 7)
        return 44;
    return Minor == 8 ? 46 : 48;
}

// A section of the given layout with its firmware revision (main.sub, e.g. 32 and 90 for 32.9).
inline TeeSetupVorlek32 RevisionSection(const QByteArray& Name, uint8_t Main, uint8_t Sub,
                                        const QByteArray& Layout = "TEST_TARGET",
                                        const QByteArray& MCU = "STM32F051x6") {
    TeeSetupVorlek32 S = setup_builder::MakeSection(LayoutRevisionFor(Sub), Layout, MCU);
    setup_builder::PutText(S.Eep_Name, Name, ' ');
    S.Eep_FW_Main_Revision = Main;
    S.Eep_FW_Sub_Revision = Sub;
    return S;
}

class MultiEscFlashTest : public FlashManagerTest {
  protected:
    MultiEscFlashTest() {
        Manager->SetOnShowFlashAssistant([this](uint16_t, const TVorlek&, uint8_t ESCNum,
                                                const QString& PreferredRev, const QString&, bool) {
            ChooserCalls << QStringLiteral("%1:%2").arg(ESCNum).arg(PreferredRev);
            return ChooserAnswer;
        });
        Manager->SetOnLoadFirmwareImage([this](int32_t) { return Image; });
    }

    // One ESC per section, each with a bootloader area and old code, found and selected.
    void StartEscs(const std::vector<TeeSetupVorlek32>& Sections) {
        Line = TEscLine::FourWay;
        Adapter = std::make_shared<TFourWayAdapterSim>();
        TFourWayAdapterEngine& Engine = Adapter->Engine();
        const int Count = static_cast<int>(Sections.size());
        Engine.SetChannelCount(Count);
        for (int Channel = 0; Channel < Count; ++Channel) {
            QByteArray EscFlash(EscFlashSize, '\xFF');
            EscFlash.replace(0, 8192, Bootloader);
            EscFlash.replace(8192, 5000, CodeBytes(5000, 77));
            const QByteArray Section = Stored(Sections[static_cast<size_t>(Channel)]);
            EscFlash.replace(EscSetupAt, Section.size(), Section);
            TSimEsc Esc;
            Esc.McuId = F051McuId;
            Esc.UniqueId[0] = static_cast<char>(Channel + 1);
            Esc.Flash = EscFlash;
            Engine.SetEsc(Channel, Esc);
        }
        Rig = std::make_unique<TPtyRig>(Adapter);
        ASSERT_TRUE(Manager->SetESCInterfacetype(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf));
        Manager->UniSerialInterf()->SetAutoCheck1Wire(false);
        Manager->SetConnectDeviceRetry(2);
        PutOnLine(*Rig);
        ASSERT_TRUE(Manager->DoConnectInterface());
        ASSERT_TRUE(Manager->CheckMultiESC(1, Manager->GetMaxESCNumToCheck(), false));
        ASSERT_EQ(Manager->GetESCTargetsCount(), Count);
        Manager->SelectESCAllValid(false);
        Dialogs.Boxes.clear();
    }

    // Every write fails from the moment ESC#1 reports its flash.
    void FailWritesAfterFirstFlash() {
        Manager->SetOnUpdateLastResultMsg([this](const QString& Text) {
            if (Text.startsWith("ESC#1: Flashed"))
                Adapter->Engine().AddFault(TFourWayFault::Status, 100000, WriteCmd, GeneralError);
        });
    }

    // The log of the last flash or verify run, in the compact form of LogItemText.
    static QString LastRunLog() {
        for (auto Item = LogItems().rbegin(); Item != LogItems().rend(); ++Item) {
            const QString Text = LogItemText(**Item);
            if (Text.startsWith("Flash:blue+ Vorlek") || Text.startsWith("Verify:blue+ Vorlek"))
                return Text;
        }
        return {};
    }

    static constexpr int GeneralError = 0x0F;

    QByteArray Image;
    int32_t ChooserAnswer = 0;
    QStringList ChooserCalls;
};
