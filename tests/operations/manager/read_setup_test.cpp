// Reading settings: the RAM status block of an ESC, the Read Setup run through a 4-way adapter,
// and copying settings between ESCs through the clipboard.

#include "operations/manager/fc_esc_fixture.h"

#include "foundation/settings/vorlek.h"
#include "links/fourway/uni_serial_interface.h"

namespace {

// The status block: protocol byte at 3, good and bad frames little-endian at 4 and 8.
QByteArray RamStatus(uint8_t Protocol, uint32_t Good, uint32_t Bad) {
    // Every byte not set below keeps 0x5A.
    QByteArray Ram(16, '\x5A');
    Ram[3] = static_cast<char>(Protocol);
    for (int I = 0; I < 4; ++I) {
        Ram[4 + I] = static_cast<char>(Good >> (8 * I));
        Ram[8 + I] = static_cast<char>(Bad >> (8 * I));
    }
    return Ram;
}

using ReadSetupOnFcTest = FcEscTest;

// Layouts up to 40 keep no status block; a protocol byte past the known ones reads as unknown.
TEST_F(ReadSetupOnFcTest, RamStatusBlockGivesProtocolAndFrameCountsFromLayout41) {
    struct TCase {
        uint8_t Layout;
        uint8_t ProtocolByte;
        uint8_t Protocol;
        uint32_t Good;
        uint32_t Bad;
        const char* Hint;
    };
    // Layout 40 reads zeros and adds no hint line. Layout 41 with byte 5 gives DShot and the
    // counts, since 0x01020304 is 16909060. Byte 9 gives protocol 0 but keeps the counts, and the
    // hint then says the protocol is not yet detected.
    const TCase Cases[] = {
        {40, 5, 0, 0, 0, nullptr},
        {41, 5, 5, 0x01020304, 7, "\nInput Protocol: DShot\nInput frames Good: 16909060 / Bad: 7"},
        {41, 9, 0, 0x01020304, 7, "\nInput Protocol:  not yet detected"},
    };
    // ESC 0 must be present for Connect. Each case then replaces its section and RAM, and
    // CheckMultiESC(1, 1, false) reads them again.
    PutEsc(0, setup_builder::MakeSection(41));
    Connect();
    for (const TCase& Case : Cases) {
        // The trace number is the layout and the byte together; for example, layout 41 with byte 5
        // gives 4105.
        SCOPED_TRACE(Case.Layout * 100 + Case.ProtocolByte);
        PutEsc(0, setup_builder::MakeSection(Case.Layout),
               RamStatus(Case.ProtocolByte, 0x01020304, 7));
        ASSERT_TRUE(Manager->CheckMultiESC(1, 1, false));
        const TVorlek& V = *Manager->Vorlek_stored(1);
        EXPECT_EQ(V.InputProtocol(), Case.Protocol);
        EXPECT_EQ(V.DshotGoodFrames(), Case.Good);
        EXPECT_EQ(V.DshotBadFrames(), Case.Bad);
        const QString Hint = Manager->ESCrec(1).TableHint;
        if (Case.Hint)
            EXPECT_TRUE(Hint.endsWith(Case.Hint)) << Hint.toStdString();
        else
            EXPECT_FALSE(Hint.contains("Input Protocol")) << Hint.toStdString();
        QString Summary;
        Manager->GenerateMultiESCInfo(Summary);
        // The summary's frames line depends on a known protocol, not on the counts: in the byte-9
        // case the counts are read, yet the line is absent.
        EXPECT_EQ(Summary.contains("\tInput Frames Good: 16909060 / Bad: 7"), Case.Protocol != 0);
    }
}

// What is pasted follows the merge flags; the name is compared but never pasted.
TEST_F(ReadSetupOnFcTest, PasteTakesTheClipboardByTheMergeFlagsButNeverTheName) {
    // The two ESCs differ in name and direction, so the test can tell which fields the paste
    // takes.
    for (int Channel : {0, 1}) {
        TeeSetupVorlek32 S = setup_builder::MakeSection();
        setup_builder::PutText(S.Eep_Name, Channel == 0 ? "Source" : "Target", ' ');
        S.Eep_Pgm_Direction = Channel == 0 ? 2 : 1;
        PutEsc(Channel, S);
    }
    Connect();
    ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    // Work is the working settings. The edits made to it before CopyVorlek are what the clipboard
    // holds.
    TVorlek& Work = *Manager->VorlekWork();
    Work.Set_Eep_Pgm_Beep_Strength(90);
    Work.Set_Eep_Pgm_Min_Throttle(1200);
    Manager->CopyVorlek();
    EXPECT_EQ(Manager->VorlekClipbrd()->_Eep_Pgm_Beep_Strength(), 90);

    for (const bool MergeMotorDir : {false, true}) {
        SCOPED_TRACE(MergeMotorDir);
        Manager->SetMergeMotorDir(MergeMotorDir);
        Manager->SetCurrentESCNum(2, true);
        // Switching to ESC 2 must load its settings, so any field that still reads "Target" after
        // the paste was not overwritten from the clipboard.
        ASSERT_EQ(Work._Eep_Name(), "Target");
        Events.clear();
        Manager->PasteVorlek();
        EXPECT_TRUE(Events.contains("SetupToControls"));
        EXPECT_EQ(Work._Eep_Pgm_Beep_Strength(), 90);
        EXPECT_EQ(Work._Eep_Pgm_Min_Throttle(), 1200);
        // Direction is pasted only when MergeMotorDir is set. It then gives Source's 2; otherwise
        // Target keeps its 1.
        EXPECT_EQ(Work._Eep_Pgm_Direction(), MergeMotorDir ? 2 : 1);
        EXPECT_EQ(Work._Eep_Name(), "Target");
        // The paste changes only the working settings. ESC 2's stored copy keeps its own beep
        // strength until a write.
        EXPECT_EQ(Manager->Vorlek_stored(2)->_Eep_Pgm_Beep_Strength(), 30);
    }
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join('|').toStdString();
}

class ReadSetupOnAdapterTest : public ManagerTest {
  protected:
    void SetUp() override {
        // The key file goes in first because channels 0 and 2 hold enciphered sections that must
        // be read.
        PutFile(EscCipherKeyFilePath(sSettingsDir), TestKeyFileText());
        for (int Channel : {0, 2}) {
            TeeSetupVorlek32 S = setup_builder::MakeSection();
            setup_builder::PutText(S.Eep_Name, "Adapter " + QByteArray::number(Channel + 1), ' ');
            Adapter->Engine().SetEsc(Channel, TSimEsc());
            Adapter->Engine().SetFlash(
                Channel, 0x7C00, setup_builder::Enciphered(setup_builder::Bytes(S), false, false));
        }
        // Channels 1 and 3 are silent, so the adapter has four channels with ESCs on only the
        // first and third.
        for (int Channel : {1, 3})
            Adapter->Engine().SetPresence(Channel, TSimEsc::Silent);
        Adapter->Engine().SetChannelCount(4);
        Manager->SetESCInterfacetype(TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf);
        Manager->UniSerialInterf()->SetAutoCheck1Wire(false);
        PutOnLine(Rig);
    }
    // The test and the rig share the same adapter, so channels set up in SetUp are the ones the
    // rig serves.
    std::shared_ptr<TFourWayAdapterSim> Adapter = std::make_shared<TFourWayAdapterSim>();
    TPtyRig Rig{Adapter};
};

// Read Setup with no ESC found yet checks every channel; once found, it reads the master alone.
TEST_F(ReadSetupOnAdapterTest, ReadSetupChecksAllChannelsFirstThenReadsTheMaster) {
    // The first Read Setup finds two ESCs and selects both. It shows one dialog listing every
    // channel, with the silent one as "---", and loads ESC 1's settings as the master.
    Manager->DoBtnReadSetup(false, true);
    PumpUntilIdle();
    ASSERT_TRUE(Manager->InterfaceConnected());
    EXPECT_EQ(Manager->GetESCTargetsCount(), 2);
    EXPECT_TRUE(Manager->ESCrec(1).Selected);
    EXPECT_TRUE(Manager->ESCrec(3).Selected);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_TRUE(Dialogs.Texts()[0].startsWith("Found Multiple ESC configuration:\n\nESC# 1 : "));
    EXPECT_TRUE(Dialogs.Texts()[0].contains("ESC# 2 :  ---"));
    EXPECT_EQ(Manager->VorlekWork()->_Eep_Name(), "Adapter 1");

    Dialogs.Boxes.clear();
    // After ESC 3 is selected, the second Read Setup reads it alone. It reports success both in a
    // dialog and in ESC 3's LastOpResult.
    Manager->DoBtnESC_MouseDown(3, true, false);
    Manager->DoBtnReadSetup(false, true);
    PumpUntilIdle();
    EXPECT_EQ(Dialogs.Texts(), QStringList{"ESC#3 setup read successfully"});
    EXPECT_EQ(Manager->ESCrec(3).LastOpResult, "ESC#3 setup read successfully");
    EXPECT_EQ(Manager->VorlekWork()->_Eep_Name(), "Adapter 3");
}

}  // namespace
