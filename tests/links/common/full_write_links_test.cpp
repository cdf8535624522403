// The full firmware write through both ESC links: the bootloader link on its own line and the
// 4-way client behind a simulated adapter start from the same flash and must end in the same one.

#include "links/bootloader/esc_bootloader_rig.h"
#include "links/stored_setup.h"

#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/util/silent_abort.h"
#include "foundation/settings/vorlek.h"
#include "links/fourway/four_way_image.h"
#include "links/fourway/four_way_rig.h"
#include "links/fourway/uni_serial_interface.h"
#include "sim/four_way_adapter_sim.h"

#include <gtest/gtest.h>

namespace {

// Runs the bootloader link from EscRigTest and, next to it, a 4-way client talking over a pty rig
// to a simulated adapter.
class FullWriteLinksTest : public EscRigTest {
  protected:
    void SetUp() override {
        EscRigTest::SetUp();
        SetProductName("VorlekTool");
    }
    void TearDown() override {
        // Client goes before AdapterRig, the reverse of the order StartBoth makes them.
        Client.reset();
        AdapterRig.reset();
        SetProductName(QString());
        EscRigTest::TearDown();
    }

    // Both ESCs with the same MCU and the same flash, both links connected.
    void StartBoth(uint16_t McuId, const QByteArray& Flash) {
        TEscSimConfig Config;
        Config.McuId = McuId;
        StartLink(Config);
        // The whole flash is loaded from address 0 after StartLink and before the link connects.
        Sim->SetFlash(0, Flash);
        ASSERT_TRUE(Link->ConnectDevice(false));

        Adapter = std::make_shared<TFourWayAdapterSim>();
        TSimEsc Esc;
        Esc.McuId = McuId;
        Adapter->Engine().SetEsc(0, Esc);
        // ESC 0 of the adapter gets the same flash at address 0, so both sides start alike.
        Adapter->Engine().SetFlash(0, 0, Flash);
        AdapterRig = std::make_unique<TPtyRig>(Adapter);
        Client = std::make_unique<TUniSerialInterface>(nullptr);
        SelectRigAdapter(*Client, *AdapterRig);
        ASSERT_TRUE(Client->ConnectInterface());
        ASSERT_TRUE(Client->ConnectDevice(false, 0));
    }

    // Works for both link types; an EAbort becomes false, so the ASSERT below fails with the
    // dialog texts.
    template <typename TLink>
    static bool WriteFull(TLink& L, const QByteArray& Image, const TVorlek& Target, bool Verify) {
        try {
            return L.Send_cmd_DeviceWriteFull(Image, Target, Verify);
        } catch (const EAbort&) {
            return false;
        }
    }

    TCipherKeyFolder Keys;
    std::shared_ptr<TFourWayAdapterSim> Adapter;
    std::unique_ptr<TPtyRig> AdapterRig;
    std::unique_ptr<TUniSerialInterface> Client;
};

TEST_F(FullWriteLinksTest, BothLinksLeaveTheSameFlash) {
    const struct {
        const char* Name;
        uint16_t McuId;
        bool FlagA;
        QByteArray StoredName;
        uint8_t Counter;
        int CodeEnd;
        bool Verify;
    } Cases[] = {
        {"plain MCU, healthy ESC, verified", 0x3706, false, "Front Left", 3, 0x7B00, true},
        {"flag A, healthy ESC", 0x3306, true, "Front Left", 3, 0x7B00, false},
        {"flag A, marked ESC, verified", 0x3306, true, "**FLASH*FAILED**", 3, 0x4321, true},
        {"counter at its limit", 0x3706, false, "**FLASH*FAILED**", 9, 0x2345, false},
        {"code ends before 0x2800", 0x3306, true, "Front Left", 0, 0x2404, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Old flash: 8192 bytes of pattern 1, then 20000 bytes of pattern 77 from 8192, then the
        // ESC's stored setup section at SetupAt.
        QByteArray Old(FlashSize32K, '\xFF');
        Old.replace(0, 8192, Pattern(8192, 1));
        Old.replace(8192, 20000, Pattern(20000, 77));
        Old.replace(SetupAt, 256, StoredSection(Case.StoredName, Case.Counter));
        QByteArray Image(FlashSize32K, '\xFF');
        // New code runs from 8192 to CodeEnd, for example 0x7B00 - 0x2000 = 0x5B00 bytes; in the
        // last case it ends at 0x2404.
        Image.replace(8192, Case.CodeEnd - 8192, Pattern(Case.CodeEnd - 8192, 5));
        Image.replace(SetupAt, 256, StoredSection("New Firmware", 0));
        TVorlek Target;
        // The target carries the stored name and flash counter of the case, read in as a setup
        // section.
        TeeSetupVorlek32 S = setup_builder::MakeSection();
        setup_builder::PutText(S.Eep_Name, Case.StoredName, ' ');
        S.Eep_FlashCounter = Case.Counter;
        ASSERT_EQ(Target.ReadSetupBytes(setup_builder::Bytes(S), false), _SetupReadSuccess);

        StartBoth(Case.McuId, Old);
        ASSERT_TRUE(WriteFull(*Link, Image, Target, Case.Verify))
            << Dialogs.Texts().join("|").toStdString();
        ASSERT_TRUE(WriteFull(*Client, Image, Target, Case.Verify))
            << Dialogs.Texts().join("|").toStdString();
        // Both flashes must match each other and the flash that ExpectedFullWriteFlash predicts
        // for a 1024-byte setup block and this case's flag.
        const QByteArray Final = Adapter->Engine().Flash(0);
        EXPECT_EQ(Final, Sim->Flash());
        EXPECT_EQ(Final, ExpectedFullWriteFlash(Old, Image, 1024, Case.FlagA));
        EXPECT_EQ(Sim->Violations() + Adapter->Engine().Violations(), 0);
        // Each case drops its links, so the next StartBoth connects fresh ones.
        Client.reset();
        AdapterRig.reset();
        Link.reset();
    }
    // No case may have shown a dialog.
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

}  // namespace
