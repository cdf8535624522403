/*
 * Drives the ESC link (TVKBInterface) against the simulated bootloader from the rig and checks
 * what reaches the simulated flash, the command log and the message boxes. The helpers lay out a
 * flashed ESC: a patterned bootloader in the first 8192 bytes, older code after it and a stored
 * setup section at SetupAt. A test then connects, reads the settings into a TVorlek, and hands
 * that target to a full write, since the write depends on what was read. Faults are injected
 * through the simulator (dropped replies, silence after N program commands, unplugging). Refusals
 * that come out as EAbort are turned into plain failures.
 */
#include "links/bootloader/esc_bootloader_rig.h"
#include "links/stored_setup.h"

#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/feedback/info_display.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/tables/parameter_table.h"
#include "foundation/util/silent_abort.h"

#include "common/act_when.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The ESC's setup section as plain bytes.
QByteArray PlainSection(const QByteArray& Flash) {
    // Reads the 256 section bytes at SetupAt from a flash dump and deciphers them in place, so
    // name and counter can be read whatever form the ESC stored.
    TByteBlocks Blocks{0, Flash.mid(SetupAt, 256)};
    DecipherByteBlocks(false, Blocks, SetupAt, false, false);
    return Blocks.Mem;
}

// The name field is 16 bytes, padded with spaces, so "New Firmware" compares as "New Firmware
// ".
QByteArray NameOf(const QByteArray& Plain) {
    return Plain.mid(GetParameterOffset(Eep_Name_ID), 16);
}

// The flash counter is a single byte of the plain section; the counter tests stamp 0xFF, 0 and 8
// into it and read it back here.
uint8_t CounterOf(const QByteArray& Plain) {
    return static_cast<uint8_t>(Plain.at(GetParameterOffset(Eep_FlashCounter_ID)));
}

class VKBInterfaceTest : public EscRigTest {
  protected:
    // The product name appears in the 8-bit ESC message that ConnectMessages expects word for
    // word.
    void SetUp() override {
        EscRigTest::SetUp();
        SetProductName("VorlekTool");
    }
    void TearDown() override {
        // Cleared again so later suites do not inherit the name.
        SetProductName(QString());
        EscRigTest::TearDown();
    }

    // An ESC with a bootloader, an older firmware and its settings in place.
    TVKBInterface& StartFlashedESC(const TEscSimConfig& Config = F051Config(),
                                   const QByteArray& Section = StoredSection("Front Left")) {
        // Order matters: the link and a fresh simulator come first, then the flash is filled in
        // three regions, leaving the rest as the simulator has it.
        TVKBInterface& L = StartLink(Config);
        Sim->SetFlash(0, Bootloader);
        // 3000 patterned bytes at 8192 stand for an older firmware, so a full write visibly
        // replaces them.
        Sim->SetFlash(8192, Pattern(3000, 77));
        Sim->SetFlash(SetupAt, Section);
        return L;
    }
    // Connect, fetch the setup section and parse it into Target; false at the first step that
    // fails, so callers can ASSERT on it.
    bool ConnectAndReadSettings(TVorlek& Target) {
        if (!Link->ConnectDevice(false))
            return false;
        TByteBlocks Section;
        return Link->Send_cmd_DeviceReadVorlekSetupSection(Section) &&
               Target.ReadSetupByteBlocks(Section, false) == _SetupReadSuccess;
    }
    // A full firmware image: code up to the setup section (its last bytes erased) and the new
    // settings in front of an erased rest of the setup page.
    static QByteArray FirmwareImage() {
        // Starts fully erased; only the code range and the first 256 bytes of the setup section
        // are filled.
        QByteArray Image(FlashSize32K, '\xFF');
        // Code ends 100 bytes short of SetupAt, which leaves those bytes erased in the image.
        Image.replace(8192, SetupAt - 8192 - 100, Pattern(SetupAt - 8192 - 100, 5));
        // The second argument is the stored flash counter, here 0.
        Image.replace(SetupAt, 256, StoredSection("New Firmware", 0));
        return Image;
    }
    // The first 8192 bytes of an image are never written: the expected flash keeps the bootloader
    // there and takes everything from 8192 on from the image, so its length equals the image
    // length.
    QByteArray ExpectedFlash(const QByteArray& Image) const {
        QByteArray Flash = Bootloader;
        Flash.append(Image.mid(8192));
        return Flash;
    }
    // A refused or aborted write raises EAbort; catching it lets tests compare a single bool with
    // what they expect.
    bool WriteFull(const QByteArray& Image, const TVorlek& Target, bool Verify) {
        try {
            return Link->Send_cmd_DeviceWriteFull(Image, Target, Verify);
        } catch (const EAbort&) {
            return false;
        }
    }
    // Every Program command in log order, as (address, length), so tests can check the order of
    // the write steps.
    std::vector<std::pair<uint32_t, int>> Programs() const {
        std::vector<std::pair<uint32_t, int>> Result;
        for (const TEscSimCommand& C : Sim->Commands())
            if (C.Cmd == SimCmd::Program)
                Result.emplace_back(C.Address, C.Length);
        return Result;
    }

    TCipherKeyFolder Keys;
    // Pattern with seed 1 differs from erased flash, so any write into the bootloader area shows
    // in a compare.
    const QByteArray Bootloader = Pattern(8192, 1);
};

// One activity pair (read on, read off) is expected for connecting and another for disconnecting;
// a second disconnect still returns true.
TEST_F(VKBInterfaceTest, ConnectAndDisconnectWithActivityEvents) {
    TVKBInterface& L = StartFlashedESC();
    std::vector<std::pair<bool, bool>> Flow;
    L.FOnDeviceDataFlow = [&](bool Write, bool On) { Flow.emplace_back(Write, On); };
    EXPECT_EQ(L.BootloaderMode(), TBootloaderMode::BootVorlek);
    EXPECT_EQ(L.Bootloader()->Bootsign(), "Vorlek");
    EXPECT_EQ(L.Bootloader()->SizeOfBootInfo(), 9);
    EXPECT_EQ(L.Bootloader()->HeartBeatInterval(), 1000);
    // Passing true lets the connect show boxes; the test ends by expecting none.
    ASSERT_TRUE(L.ConnectDevice(true));
    EXPECT_EQ(Rig->LineBaudrate(), 19200u);
    EXPECT_EQ(L.Baudrate(), 19200);
    EXPECT_EQ((Flow), (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}}));
    EXPECT_TRUE(L.DeviceConnectionAlive());
    EXPECT_FALSE(L.Is_64k());
    Flow.clear();
    ASSERT_TRUE(L.DisconnectDevice());
    EXPECT_TRUE(Sim->AppStarted());
    EXPECT_FALSE(L.DeviceConnected());
    // The id of the last connected ESC is kept after disconnecting.
    EXPECT_EQ(L.DeviceIDConnected(), 0x3306);
    EXPECT_EQ((Flow), (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}}));
    EXPECT_TRUE(L.DisconnectDevice());
    EXPECT_FALSE(L.DeviceConnectionAlive());
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

TEST_F(VKBInterfaceTest, ConnectMessages) {
    TEscSimConfig Atmel = F051Config();
    // This id makes the link report an Atmel (8-bit) ESC and refuse it.
    Atmel.McuId = 0x9307;
    StartLink(Atmel);
    // Without messages the refusal is silent; with them exactly one box names the ESC type.
    EXPECT_FALSE(Link->ConnectDevice(false));
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
    EXPECT_FALSE(Link->ConnectDevice(true));
    EXPECT_EQ(Link->DeviceBrand(), TFirmwareBrand::_BrandAtmel);
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Vorlek/Vorlek_S 8Bit ESC found.\n\nVorlekTool is only intended to be "
                          "used with Vorlek_32 type ESCs!"});

    // The link is dropped before StartLink replaces the simulator and rig its port points at.
    Link.reset();
    StartLink();
    // With the line removed, the connect fails and the second box names the port and asks to check
    // its settings.
    Rig->RemoveLink();
    EXPECT_FALSE(Link->ConnectDevice(true));
    ASSERT_EQ(Dialogs.Texts().size(), 2);
    EXPECT_TRUE(Dialogs.Texts()[1].startsWith("Connection to Vorlek Bootloader at "))
        << Dialogs.Texts()[1].toStdString();
    EXPECT_TRUE(Dialogs.Texts()[1].endsWith("\n\nPlease check usb/serial port settings!"));
}

TEST_F(VKBInterfaceTest, CancelledWaitForAnESCShowsNoMessage) {
    StartLink();
    // The ESC stays silent for 60 seconds, longer than the test waits, so only the cancel ends the
    // wait.
    Sim->Vanish(60000);
    // Dialogs serve as the display here, so the wait can be cancelled.
    SetUseLegacyInfoDlg(true);
    // Cancels the wait dialog as soon as it is shown.
    const TCancelWhenShown Cancel;
    EXPECT_FALSE(Link->ConnectDevice(true));
    // Switched back before the checks so a failing expectation leaves no legacy dialogs on.
    SetUseLegacyInfoDlg(false);
    EXPECT_TRUE(Cancel.Done());
    EXPECT_TRUE(Link->Bootloader()->ConnectAborted());
    EXPECT_EQ(Link->Bootloader()->Status(), TBootloaderStatus::stDisconnected);
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

// Writes below 8192 and past the allowed top are refused with an abort and a box, before anything
// is sent.
TEST_F(VKBInterfaceTest, WritesAndErasesStayInTheApplicationArea) {
    TVKBInterface& L = StartFlashedESC();
    ASSERT_TRUE(L.ConnectDevice(false));
    struct TCase {
        int Start;
        int Length;
        bool Refused;
    } Cases[] = {
        {8191, 1, true},    {0, 256, true},
        {8192, 1, false},   {0x8400, 1, false},  // ends at the setup-area end plus one page
        {0x83FF, 2, false}, {0x8400, 2, true},
    };
    for (const TCase& Case : Cases) {
        bool Aborted = false;
        try {
            L.Send_cmd_DeviceWrite(Pattern(Case.Length, 3), static_cast<uint16_t>(Case.Start));
        } catch (const EAbort&) {
            Aborted = true;
        }
        // Stream output names the failing case in the test log.
        EXPECT_EQ(Aborted, Case.Refused) << Case.Start << "+" << Case.Length;
    }
    // One box per refused case: three of the six cases are refused.
    EXPECT_EQ(
        Dialogs.Texts().count("Buffer size exeeds allowed flash address\n\nOperation aborted"), 3);
    Sim->ClearCommands();
    // Both erases fall in the bootloader area, so they throw and no Erase command reaches the
    // simulator.
    EXPECT_THROW(L.Send_cmd_DevicePageErase(4096), EAbort);
    EXPECT_THROW(L.Send_cmd_DevicePageErase(8191), EAbort);
    EXPECT_EQ(CommandCount(SimCmd::Erase), 0);
    // 0x3000 lies in the application area; the erased 1024 bytes there read back as 0xFF.
    EXPECT_TRUE(L.Send_cmd_DevicePageErase(0x3000));
    EXPECT_EQ(Sim->Flash().mid(0x3000, 1024), QByteArray(1024, '\xFF'));
    EXPECT_EQ(Sim->Violations(), 0);
    EXPECT_EQ(Sim->Flash().left(8192), Bootloader);
}

TEST_F(VKBInterfaceTest, EraseAllErasesTheApplicationStartAndTheSettings) {
    TVKBInterface& L = StartFlashedESC();
    // Before connecting, EraseAll simply returns false.
    EXPECT_FALSE(L.Send_cmd_DeviceEraseAll(false, false, true));  // not connected
    ASSERT_TRUE(L.ConnectDevice(false));
    std::vector<std::pair<bool, bool>> Flow;
    L.FOnDeviceDataFlow = [&](bool Write, bool On) { Flow.emplace_back(Write, On); };
    const QByteArray Before = Sim->Flash();
    ASSERT_TRUE(L.Send_cmd_DeviceEraseAll(false, false, false));
    QByteArray Expected = Before;
    // Only two 1024-byte pages change: the first application page at 8192 and the page at SetupAt;
    // every other byte must match the dump taken before.
    Expected.replace(8192, 1024, QByteArray(1024, '\xFF'));
    Expected.replace(SetupAt, 1024, QByteArray(1024, '\xFF'));
    EXPECT_EQ(Sim->Flash(), Expected);
    // The erase raises four activity events.
    EXPECT_EQ(Flow.size(), 4u);
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

// A line lost in the erase, its ESC silent for good or its adapter pulled out, is the owner's to
// tell, with what became of the ESC: the link shows no box of its own.
class VKBLostEraseTest : public VKBInterfaceTest, public testing::WithParamInterface<bool> {};

TEST_P(VKBLostEraseTest, EraseAllLeavesALostLineToTheOwner) {
    // The simulator's Erase command byte, the same value as SimCmd::Erase.
    constexpr uint8_t EraseCmd = 0x02;
    const bool Unplugged = GetParam();
    TVKBInterface& L = StartFlashedESC();
    ASSERT_TRUE(L.ConnectDevice(false));
    // With its id known, the link looks for the ESC again before it gives the line up.
    QByteArray Id;
    // Reading the unique id first gives the link something to look for when the line is lost.
    ASSERT_TRUE(L.ReadDeviceUUID_Bytes(Id));
    if (Unplugged)
        Sim->UnplugAt(EraseCmd, SetupAt);
    else
        Sim->VanishAt(EraseCmd, SetupAt, 3600 * 1000);
    EXPECT_FALSE(L.Send_cmd_DeviceEraseAll(false, false, false));
    // After the loss the link no longer holds the line, and any message is left to the owner, so
    // none is shown here.
    EXPECT_FALSE(L.LineHeld());
    EXPECT_TRUE(Dialogs.Texts().isEmpty()) << Dialogs.Texts().join("|").toStdString();
}

// The empty prefix and the name generator give the cases the names PortGone and ESCSilent.
INSTANTIATE_TEST_SUITE_P(, VKBLostEraseTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) {
                             return std::string(Info.param ? "PortGone" : "ESCSilent");
                         });

// The HID library is needed only for an FVT linker: the link is made and works over a serial
// port without it, and the first look for a linker says what is missing.
TEST_F(VKBInterfaceTest, SerialUseNeedsNoHIDLibrary) {
    // Both library paths point nowhere, so loading the HID library fails.
    HidLibraryTesting::UseLibraries(
        {"/nowhere/libhidapi-hidraw.so", "/nowhere/libhidapi-hidraw.so.0"});
    TVKBInterface& L = StartLink();
    ASSERT_TRUE(L.ConnectDevice(false));
    TByteBlocks Section;
    EXPECT_TRUE(L.Send_cmd_DeviceReadVorlekSetupSection(Section));
    // Connecting and reading over the serial port worked without the HID library ever being
    // loaded.
    EXPECT_FALSE(HidMainExists());

    L.SetAllowFVTLinkerMode(true);
    const auto LibraryBoxes = [&] {
        return Dialogs.Texts().filter(QStringLiteral("libhidapi")).size();
    };
    // Without a request to look for linkers, enumeration shows no library box.
    L.EnumComPorts(false);
    EXPECT_EQ(LibraryBoxes(), 0);
    // Looking for linkers reports the missing library once, listing every path tried, separated by
    // commas, and the package to install.
    L.EnumComPorts(true);
    ASSERT_EQ(LibraryBoxes(), 1);
    const QString Text = Dialogs.Texts().filter(QStringLiteral("libhidapi")).first();
    EXPECT_TRUE(Text.contains("/nowhere/libhidapi-hidraw.so, /nowhere/libhidapi-hidraw.so.0"))
        << Text.toStdString();
    EXPECT_TRUE(Text.contains("Debian package libhidapi-hidraw0")) << Text.toStdString();
    EXPECT_FALSE(L.Bootloader()->IsFVTPresent());
    // The failed HID lookup does not cost the serial connection.
    EXPECT_TRUE(L.DeviceConnected());
}

TEST_F(VKBInterfaceTest, SetupSectionReadAndWrite) {
    struct TCase {
        char Revision;
        int ErasesBeforeWrite;
    } Cases[] = {{'e', 1}, {'f', 0}};
    for (const TCase& Case : Cases) {
        TEscSimConfig Config = F051Config();
        Config.Revision = Case.Revision;
        // The previous iteration's link goes before StartFlashedESC builds a new simulator and
        // rig.
        Link.reset();
        TVKBInterface& L = StartFlashedESC(Config);
        ASSERT_TRUE(L.ConnectDevice(false));
        TByteBlocks Section;
        ASSERT_TRUE(L.Send_cmd_DeviceReadVorlekSetupSection(Section));
        EXPECT_EQ(Section.Mem, Sim->Flash().mid(SetupAt, 256));
        // The section comes back as one block the size of the 256 bytes at SetupAt, with Blocksize
        // left at 0.
        EXPECT_EQ(Section.Blocksize, 0);
        TVorlek Target;
        ASSERT_EQ(Target.ReadSetupByteBlocks(Section, false), _SetupReadSuccess);
        EXPECT_EQ(Target._Eep_Name().trimmed(), "Front Left");

        Sim->ClearCommands();
        const QByteArray Changed = StoredSection("Rear Right");
        std::vector<std::pair<bool, bool>> Flow;
        L.FOnDeviceDataFlow = [&](bool Write, bool On) { Flow.emplace_back(Write, On); };
        ASSERT_TRUE(L.Send_cmd_DeviceWriteVorlekSetupSection(Changed, true));
        // Counted after ClearCommands, so only erases of this write are included.
        EXPECT_EQ(CommandCount(SimCmd::Erase), Case.ErasesBeforeWrite) << Case.Revision;
        EXPECT_EQ(Sim->Flash().mid(SetupAt, 256), Changed);
        // The write is framed by a write-on event first and a write-off event last.
        EXPECT_EQ(Flow.front(), std::make_pair(true, true));
        EXPECT_EQ(Flow.back(), std::make_pair(true, false));
    }
    EXPECT_EQ(Sim->Violations(), 0);
}

TEST_F(VKBInterfaceTest, FullWriteEndsInTheImageWithAndWithoutVerify) {
    // Each pass starts over with a freshly flashed ESC, so the two runs do not share flash or log.
    for (const bool Verify : {false, true}) {
        Link.reset();
        StartFlashedESC();
        TVorlek Target;
        ASSERT_TRUE(ConnectAndReadSettings(Target));
        Sim->ClearCommands();
        const QByteArray Image = FirmwareImage();
        ASSERT_TRUE(WriteFull(Image, Target, Verify)) << Dialogs.Texts().join("|").toStdString();
        EXPECT_EQ(Sim->Flash(), ExpectedFlash(Image)) << Verify;
        EXPECT_EQ(Sim->Violations(), 0);
        // Marker first, then the low block, the main block, the block at 0x2800, the settings.
        const std::vector<std::pair<uint32_t, int>> P = Programs();
        // At least six steps are checked: marker, 0x2000, 0x2400, the next block, and the last
        // two.
        ASSERT_GE(P.size(), 6u);
        EXPECT_EQ(P.front(), std::make_pair(uint32_t(SetupAt), 256));
        EXPECT_EQ(P[1], std::make_pair(uint32_t(0x2000), 1024));
        EXPECT_EQ(P[2], std::make_pair(uint32_t(0x2400), 1024));
        // The block at 0x2800 is skipped in order and follows after 0x2400 as 0x2900; it is
        // written near the end, 256 bytes long, right before the full settings page.
        EXPECT_EQ(P[3].first, 0x2900u);
        EXPECT_EQ(P[P.size() - 2], std::make_pair(uint32_t(0x2800), 256));
        EXPECT_EQ(P.back(), std::make_pair(uint32_t(SetupAt), 1024));
        // Even with Verify false, at least one Verify command is sent.
        EXPECT_EQ(CommandCount(SimCmd::Verify) > 0, true);  // the settings are always verified
        // The stored section now carries the new image's name, deciphered from flash.
        EXPECT_EQ(NameOf(PlainSection(Sim->Flash())), "New Firmware    ");
    }
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

TEST_F(VKBInterfaceTest, KeepAliveLeftOnStaysOutOfTheFullWrite) {
    TVKBInterface& L = StartFlashedESC();
    TVorlek Target;
    ASSERT_TRUE(ConnectAndReadSettings(Target));
    // A progress dialog makes every step pump events, so the keep-alive timer fires in between.
    SetUseLegacyInfoDlg(true);
    // An interval of 1 ms makes the keep-alive timer due at every event pump.
    L.Bootloader()->SetHeartBeatInterval(1);
    L.HeartbeatOn();
    Sim->ClearCommands();
    const QByteArray Image = FirmwareImage();
    const bool Written = WriteFull(Image, Target, true);
    SetUseLegacyInfoDlg(false);
    EXPECT_TRUE(Written);
    // Counted from ClearCommands on: no keep-alive went out while the write ran.
    EXPECT_EQ(CommandCount(SimCmd::KeepAlive), 0);
    EXPECT_EQ(Sim->Flash(), ExpectedFlash(Image));
    // After the write the heartbeat is still on, so 30 ms of events produce keep-alives again.
    PumpEvents(30);
    EXPECT_GT(CommandCount(SimCmd::KeepAlive), 0);
    L.HeartbeatOff();
}

TEST_F(VKBInterfaceTest, FullWriteOnA64KESC) {
    TEscSimConfig Config;
    Config.FlashSize = 65536;
    // With 2048-byte pages the settings page spans two 1024-byte program blocks.
    Config.PageSize = 2048;
    Config.McuId = 0x4706;  // STM32G071: settings at 0xF800, no block written last
    Config.UniqueIdAddress = 0xFD90;
    constexpr int Setup64K = 0xF800;
    const auto Stored = [](const QByteArray& Name) {
        // The section is built for the 64K target and enciphered as the ESC would store it.
        TeeSetupVorlek32 S = setup_builder::MakeSection(48, "TEST_TARGET", "STM32G071x6");
        setup_builder::PutText(S.Eep_Name, Name, ' ');
        return setup_builder::Enciphered(setup_builder::Bytes(S), false, true);
    };
    TVKBInterface& L = StartLink(Config);
    Sim->SetFlash(0, Bootloader);
    Sim->SetFlash(Setup64K, Stored("Front Left"));
    TVorlek Target;
    ASSERT_TRUE(ConnectAndReadSettings(Target));
    EXPECT_TRUE(L.Is_64k());
    EXPECT_TRUE(Target.Is_64k());
    QByteArray Image(65536, '\xFF');
    // Code fills everything from 8192 up to the settings; the rest of the image stays erased.
    Image.replace(8192, Setup64K - 8192, Pattern(Setup64K - 8192, 9));
    Image.replace(Setup64K, 256, Stored("New Firmware"));
    Sim->ClearCommands();
    ASSERT_TRUE(WriteFull(Image, Target, true)) << Dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(Sim->Flash(), ExpectedFlash(Image));
    const std::vector<std::pair<uint32_t, int>> P = Programs();
    ASSERT_GE(P.size(), 3u);
    // The marker goes first at the 64K settings address, then the code starts at 0x2000.
    EXPECT_EQ(P[0], std::make_pair(uint32_t(Setup64K), 256));
    EXPECT_EQ(P[1], std::make_pair(uint32_t(0x2000), 1024));
    EXPECT_EQ(P[P.size() - 2], std::make_pair(uint32_t(Setup64K), 1024));
    // The write ends with the settings page as two 1024-byte blocks at 0xF800 and 0xFC00, with no
    // separate block at the end.
    EXPECT_EQ(P.back(), std::make_pair(uint32_t(Setup64K + 1024), 1024));
    EXPECT_EQ(Sim->Violations(), 0);
}

TEST_F(VKBInterfaceTest, FullWriteRefusesAShortImageBeforeTouchingTheESC) {
    TVKBInterface& L = StartFlashedESC();
    TVorlek Target;
    ASSERT_TRUE(ConnectAndReadSettings(Target));
    Sim->ClearCommands();
    const QByteArray Before = Sim->Flash();
    // 0x7E00 is 32256 bytes, as the expected message shows; the refusal comes before any command
    // is sent.
    EXPECT_FALSE(WriteFull(FirmwareImage().left(0x7E00), Target, true));
    EXPECT_TRUE(Sim->Commands().empty());
    EXPECT_EQ(Sim->Flash(), Before);
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Firmware image too short: 32256 bytes, the flash needs 32768 bytes."});
    (void)L;
}

// The counter an interrupted flash left, and the one the next full write stamps.
class VKBFlashCounterTest : public VKBInterfaceTest,
                            public testing::WithParamInterface<std::pair<uint8_t, uint8_t>> {};

TEST_P(VKBFlashCounterTest, RepeatedFailureCountsInTheFlashCounter) {
    const auto [Counter, Written] = GetParam();
    // The name marks the section as an interrupted flash, and Counter is the value that
    // interruption left.
    StartFlashedESC(F051Config(), StoredSection("**FLASH*FAILED**", Counter));
    TVorlek Target;
    ASSERT_TRUE(ConnectAndReadSettings(Target));
    ASSERT_TRUE(Target.IsFlashFailed());
    // The ESC loses power right after the marker step's write.
    Sim->SilentAfterPrograms(1);
    EXPECT_FALSE(WriteFull(FirmwareImage(), Target, true));
    const QByteArray Plain = PlainSection(Sim->Flash());
    EXPECT_EQ(NameOf(Plain), "**FLASH*FAILED**");
    // The counter goes 0xFF to 0, 0 to 1 and 8 to 9: one more failure recorded each time.
    EXPECT_EQ(CounterOf(Plain), Written);
    EXPECT_EQ(Sim->Violations(), 0);
}

// Each pair is (counter before, counter the marker write stamps).
INSTANTIATE_TEST_SUITE_P(Counters, VKBFlashCounterTest,
                         testing::Values(std::make_pair(uint8_t(0xFF), uint8_t(0)),
                                         std::make_pair(uint8_t(0), uint8_t(1)),
                                         std::make_pair(uint8_t(8), uint8_t(9))));

// Block writes are retried; the page erase before them is too.
TEST_F(VKBInterfaceTest, LostFrameOfThePageEraseIsRetried) {
    TVKBInterface& L = StartFlashedESC();
    ASSERT_TRUE(L.ConnectDevice(false));
    for (const int Dropped : {1, 2}) {
        // Filled with 0x11 before each pass so the erase shows in the bytes.
        Sim->SetFlash(0x3000, QByteArray(1024, '\x11'));
        // The first one or two replies are lost; the erase still succeeds through its retries.
        Sim->DropReplies(Dropped);
        EXPECT_TRUE(L.Send_cmd_DevicePageErase(0x3000)) << Dropped;
        EXPECT_EQ(Sim->Flash().mid(0x3000, 1024), QByteArray(1024, '\xFF'));
    }
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

TEST_F(VKBInterfaceTest, CounterAtItsLimitSkipsTheMarkerWriteAndStillFlashes) {
    // With the counter at 9 the write goes on without writing a marker.
    StartFlashedESC(F051Config(), StoredSection("**FLASH*FAILED**", 9));
    TVorlek Target;
    ASSERT_TRUE(ConnectAndReadSettings(Target));
    Sim->ClearCommands();
    const QByteArray Image = FirmwareImage();
    ASSERT_TRUE(WriteFull(Image, Target, false));
    ASSERT_FALSE(Programs().empty());
    // The first program command is the code at 0x2000, not the marker.
    EXPECT_EQ(Programs().front().first, 0x2000u);
    EXPECT_EQ(Sim->Flash(), ExpectedFlash(Image));
}

class VKBPowerCutTest : public VKBInterfaceTest, public testing::WithParamInterface<int> {};

TEST_P(VKBPowerCutTest, InterruptedFullWriteLeavesAMarkedRecoverableESC) {
    TVKBInterface& L = StartFlashedESC();
    TVorlek Target;
    ASSERT_TRUE(ConnectAndReadSettings(Target));
    const QByteArray Image = FirmwareImage();
    // The ESC goes silent after the given number of program commands, cutting the write at a
    // different step per case.
    Sim->SilentAfterPrograms(GetParam());
    EXPECT_FALSE(WriteFull(Image, Target, true));
    const QByteArray Cut = Sim->Flash();
    // Whatever step was cut, the bootloader is untouched and the section holds the failure marker
    // with counter 0.
    EXPECT_EQ(Cut.left(8192), Bootloader);
    EXPECT_EQ(Sim->Violations(), 0);
    const QByteArray Plain = PlainSection(Cut);
    EXPECT_EQ(NameOf(Plain), "**FLASH*FAILED**");
    EXPECT_EQ(CounterOf(Plain), 0);

    // Power comes back: the ESC reads as a failed flash, and a second full write recovers it.
    Sim->PowerOn();
    // The stale connection is dropped before the link connects again to the powered-on ESC.
    L.DisconnectDevice();
    TVorlek Failed;
    ASSERT_TRUE(ConnectAndReadSettings(Failed));
    EXPECT_TRUE(Failed.IsFlashFailed());
    // A second full write from the flash-failed settings yields the complete expected flash.
    ASSERT_TRUE(WriteFull(Image, Failed, true));
    EXPECT_EQ(Sim->Flash(), ExpectedFlash(Image));
    EXPECT_EQ(Sim->Violations(), 0);
}

// Program commands before the cut: the marker write, into the low block, into the main block,
// everything but the settings.
INSTANTIATE_TEST_SUITE_P(ProgramsBeforeCut, VKBPowerCutTest, testing::Values(1, 2, 10, 25));

// ESCs that store their section plain and ESCs that encipher it: after a power cut both read
// back as flash-failed with the counter (in the form they store), and a second write recovers.
class VKBMarkerFormTest : public VKBInterfaceTest, public testing::WithParamInterface<bool> {};

TEST_P(VKBMarkerFormTest, PowerCutLeavesAMarkedESCInItsOwnForm) {
    const bool Enciphered = GetParam();
    // The plain form is the builder's bytes unenciphered; the enciphered form is the usual stored
    // section.
    const QByteArray Section = Enciphered ? StoredSection("Front Left")
                                          : setup_builder::Bytes(NamedSection("Front Left", 3));
    TVKBInterface& L = StartFlashedESC(F051Config(), Section);
    TVorlek Target;
    ASSERT_TRUE(ConnectAndReadSettings(Target));
    ASSERT_EQ(Target.IsEnciph(), Enciphered);
    const QByteArray Image = FirmwareImage();
    // The cut comes after three program commands, once the marker is in place.
    Sim->SilentAfterPrograms(3);
    EXPECT_FALSE(WriteFull(Image, Target, true));
    Sim->PowerOn();
    L.DisconnectDevice();
    TVorlek Failed;
    ASSERT_TRUE(ConnectAndReadSettings(Failed));
    EXPECT_TRUE(Failed.IsFlashFailed());
    // The marker is written back in the form the ESC used, so reading it finds the same form.
    EXPECT_EQ(Failed.IsEnciph(), Enciphered);
    ASSERT_TRUE(WriteFull(Image, Failed, true));
    EXPECT_EQ(Sim->Flash(), ExpectedFlash(Image));
    EXPECT_EQ(Sim->Violations(), 0);
}

INSTANTIATE_TEST_SUITE_P(StoredForms, VKBMarkerFormTest, testing::Values(false, true));

// Without the key file a plain section is flashed as usual; an enciphered one is refused with
// the key file's message before a single command goes out.
TEST_F(VKBInterfaceTest, KeyFileIsNeededOnlyForAnEncipheredSection) {
    for (const bool Enciphered : {false, true}) {
        SCOPED_TRACE(Enciphered);
        const QByteArray Section = Enciphered ? StoredSection("Front Left")
                                              : setup_builder::Bytes(NamedSection("Front Left", 3));
        StartFlashedESC(F051Config(), Section);
        TVorlek Target;
        ASSERT_TRUE(ConnectAndReadSettings(Target));
        const QByteArray Image = FirmwareImage();
        // NoKeys stands for the missing key file while this iteration runs.
        const TCipherKeyFolder NoKeys{QByteArray()};
        Sim->ClearCommands();
        // Boxes from the connect are cleared so only the write's messages are counted.
        Dialogs.Boxes.clear();
        // The plain section flashes; the enciphered one fails.
        EXPECT_EQ(WriteFull(Image, Target, true), !Enciphered);
        if (Enciphered) {
            // The refusal comes before any command, and one box names the key file.
            EXPECT_TRUE(Sim->Commands().empty());
            ASSERT_EQ(Dialogs.Texts().size(), 1);
            EXPECT_TRUE(Dialogs.Texts().front().startsWith("The key file for enciphered ESC data"));
        } else {
            EXPECT_EQ(Sim->Flash(), ExpectedFlash(Image));
            EXPECT_TRUE(Dialogs.Texts().isEmpty());
        }
        // Dropped before the next pass builds a new simulator and rig.
        Link.reset();
    }
}

TEST_F(VKBInterfaceTest, LostESCReachesTheOwnerAsConnectionLost) {
    TVKBInterface& L = StartFlashedESC();
    int Lost = 0;
    // The callback gets the link itself as sender; the counter shows how often it fired.
    L.FOnInterfaceConnectionLost = [&](QObject* Sender) {
        EXPECT_EQ(Sender, &L);
        ++Lost;
    };
    ASSERT_TRUE(L.ConnectDevice(false));
    // A 10 ms heartbeat lets 60 ms of event pumping send several keep-alives to a live ESC without
    // any loss.
    L.Bootloader()->SetHeartBeatInterval(10);
    L.HeartbeatOn();
    PumpEvents(60);
    EXPECT_EQ(Lost, 0);
    // Once the ESC goes silent, 300 ms of pumping is enough for the heartbeat to notice: the loss
    // is reported exactly once and the link ends disconnected.
    Sim->Vanish(60000);
    PumpEvents(300);
    EXPECT_EQ(Lost, 1);
    EXPECT_FALSE(L.DeviceConnected());
}

}  // namespace
