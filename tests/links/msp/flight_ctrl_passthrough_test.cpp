/*
 * Drives the link's serial four-way passthrough against the simulated flight controller and the
 * ESCs behind it. Motor, arming and firmware checks refuse the passthrough before its request goes
 * out, the ESC count in the reply is checked and capped, and ESCs are then selected, read, erased
 * and written through it. Faults put into the simulated four-way side (dropped, garbled or late
 * replies) show that a failed exchange costs only that exchange. Each test works through the
 * fixture's shared Sim, Link and Dialogs, reading command counts and message boxes after each
 * step, so the looped cases clear those first.
 */
#include "links/fourway/four_way_rig.h"
#include "links/msp/flight_ctrl_fixture.h"
#include "links/stored_setup.h"

#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/byte_blocks.h"
#include "foundation/util/silent_abort.h"
#include "links/fourway/four_way_image.h"

namespace {

// 0x7C00 is 32768 - 1024, the last kilobyte of the flash.
constexpr uint16_t SetupAddress = 0x7C00;  // of a 32 KB ESC
// Upper bound for waiting until a reboot has finished, also used where no reboot is expected.
constexpr int RebootDoneWaitMs = 5000;
// Counted among the logged four-way commands to see how many probes the link sent after a broken
// reply.
constexpr uint8_t CmdProbe = 0xFF;

class FlightCtrlPassthroughTest : public FlightCtrlTest {
  protected:
    // Counts the logged four-way commands with code Cmd since the four-way side last cleared its
    // log.
    int FourWayCommands(uint8_t Cmd) const {
        int Count = 0;
        for (const TFourWaySimCommand& Command : Sim->FourWay().Commands())
            Count += Command.Cmd == Cmd ? 1 : 0;
        return Count;
    }
};

QByteArray SetupPattern() {
    QByteArray Bytes;
    for (int I = 0; I < 1024; ++I)
        Bytes.append(static_cast<char>(I * 7 + 3));
    return Bytes;
}

TEST_F(FlightCtrlPassthroughTest, FourActiveMotorsLeadIntoPassthroughAndAnEscIsRead) {
    // Flash channel 1 is ESC number 2, selected below: the link counts ESCs from 1, the
    // simulator's channels from 0.
    Sim->FourWay().SetFlash(1, SetupAddress, SetupPattern());
    // The four active outputs of the default board already give 4 before any passthrough.
    EXPECT_EQ(Link.MaxValidESCNum(), 4);
    ASSERT_TRUE(Link.Connect4wayInterface()) << Dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_SET_PASSTHROUGH), 1);
    EXPECT_EQ(Link.IntfMode(), TIntfMode::if_4way);
    EXPECT_TRUE(Link.InterfaceConnected());
    EXPECT_EQ(Link.CurrentEscCount(), 4);
    EXPECT_EQ(Link.MaxValidESCNum(), 4);
    EXPECT_TRUE(Sim->InPassthrough());
    EXPECT_TRUE(Link.InterfaceName4way().startsWith("m4wFCIntf"))
        << Link.InterfaceName4way().toStdString();
    EXPECT_TRUE(Link.InterfaceName4way().endsWith(" v" + Link.InterfaceVersion4wayStr()));
    // A second call while connected must not send MSP_SET_PASSTHROUGH again, as the unchanged
    // count shows.
    EXPECT_TRUE(Link.Connect4wayInterface());  // already there: nothing more is sent
    EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_SET_PASSTHROUGH), 1);

    ASSERT_TRUE(Link.SetESCNum(2));
    ASSERT_TRUE(Link.ConnectDevice(false));
    EXPECT_TRUE(Link.DeviceConnected());
    EXPECT_EQ(Link.FlashSize(), 32768);
    EXPECT_FALSE(Link.Is_64k());
    EXPECT_TRUE(Link.DeviceConnectionAlive());
    TByteBlocks Setup;
    ASSERT_TRUE(Link.Send_cmd_DeviceReadVorlekSetupSection(Setup));
    ASSERT_FALSE(Setup.Mem.isEmpty());
    // Only as many bytes as the link read are compared, so the check holds for any section length
    // up to the 1024 bytes placed.
    EXPECT_EQ(Setup.Mem, SetupPattern().left(Setup.Mem.size()));

    // Leaving the passthrough sends exactly one exit command and, on this board, no reboot; the
    // interface name falls back to its default.
    EXPECT_TRUE(Link.DisconnectInterface(false));
    EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
    EXPECT_FALSE(Sim->InPassthrough());
    EXPECT_EQ(FourWayCommands(CmdExit), 1);
    EXPECT_EQ(Sim->Reboots(), 0);
    EXPECT_EQ(Link.InterfaceName4way(), "FC-4way");
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(FlightCtrlPassthroughTest, UnsafeOrUnusableControllersAreRefusedWithoutPassthrough) {
    // The product name appears in the 3D-mode refusal text, so it is set for the expected box and
    // reset at the end for other tests.
    SetProductName("Vorlek32Suite");
    struct TCase {
        const char* Name;
        std::function<void(TFcSimConfig&)> Setup;
        QString Box;
    };
    const std::vector<TCase> Cases = {
        {"armed", [](TFcSimConfig& C) { C.Armed = true; },
         "Initialization of flight controller denied!\nPlease check all motors are disarmed!"},
        {"a motor turns", [](TFcSimConfig& C) { C.Motors = {1000, 1050, 1000, 1000, 0, 0, 0, 0}; },
         "Initialization of flight controller denied!\nPlease check all motors are stopped!"},
        {"3D firmware without a motor check",
         [](TFcSimConfig& C) {
             // API 1.13 together with feature bit 12, which the message names as 3D mode, is the
             // combination refused for lacking a motor check.
             C.ApiMinor = 13;
             C.Features = 1u << 12;
         },
         "Initialization of flight controller denied!\n\nFound Betaflight 4.3.1 with API ver 1.13 "
         "in 3D mode which\ndoes not support check of running motors with Vorlek32Suite\nPlease "
         "update Betaflight to a newer revision!"},
        {"state unreadable", [](TFcSimConfig& C) { C.Unsupported.insert(MspCmd::MSP_STATUS); },
         "Initialization of flight controller denied!\nPlease check all motors are stopped and "
         "disarmed!"},
        {"no active outputs", [](TFcSimConfig& C) { C.Motors.fill(0); },
         "Initialization of serial 4way interface failed, no active motor outputs found!\n\n"
         "Please select an apropriate motor output protocol in Betaflight!"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sim->Configure([&](TFcSimConfig& C) {
            // Each case starts from the default configuration, so only its one change can cause
            // the refusal.
            C = TFcSimConfig();
            Case.Setup(C);
        });
        Sim->ClearCommands();
        Dialogs.Boxes.clear();
        EXPECT_FALSE(Link.Connect4wayInterface());
        // Every refusal comes before the passthrough request: none goes out and the link stays out
        // of four-way mode.
        EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_SET_PASSTHROUGH), 0);
        EXPECT_EQ(Dialogs.Texts(), QStringList{Case.Box});
        EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
        EXPECT_FALSE(Sim->InPassthrough());
    }
    SetProductName(QString());
}

TEST_F(FlightCtrlPassthroughTest, DirectPassthroughCommandChecksTheMotorsToo) {
    Sim->Configure([](TFcSimConfig& C) { C.Armed = true; });
    Connect();
    // The direct command runs the same checks as Connect4wayInterface, and a refusal keeps the
    // link in MSP mode rather than dropping it.
    EXPECT_FALSE(Link.cmd_MSP_4Way_Init());
    EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_SET_PASSTHROUGH), 0);
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Initialization of flight controller denied!\nPlease check all motors "
                          "are disarmed!"});
    EXPECT_EQ(Link.IntfMode(), TIntfMode::if_MSP);

    // Once disarmed, the same command succeeds without reconnecting.
    Sim->Configure([](TFcSimConfig& C) { C.Armed = false; });
    EXPECT_TRUE(Link.cmd_MSP_4Way_Init());
    EXPECT_EQ(Link.IntfMode(), TIntfMode::if_4way);
}

TEST_F(FlightCtrlPassthroughTest, PassthroughReplyOtherThanOneCountByteMeansNoEscs) {
    struct TCase {
        const char* Name;
        QByteArray Reply;
        QString Box;
    };
    // The controller's four outputs are active: the ESCs behind them did not answer.
    const QString NoEscs =
        "Initialization of serial 4way interface failed!\n\nBetaflight reports 4 active motor "
        "outputs, but no ESC answered behind the flight controller.\nPlease check the power and "
        "wiring of the ESCs!";
    const std::vector<TCase> Cases = {
        {"two bytes", QByteArray::fromHex("0400"), NoEscs},
        {"zero ESCs", QByteArray(1, 0), NoEscs},
        {"empty", QByteArray(), NoEscs},
    };
    // A reply of two bytes, a count of zero or no bytes all end the same way, with no ESC counted
    // and the link back to no interface.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sim->Configure([&](TFcSimConfig& C) { C.PassthroughReply = Case.Reply; });
        Dialogs.Boxes.clear();
        EXPECT_FALSE(Link.Connect4wayInterface());
        EXPECT_EQ(Link.CurrentEscCount(), 0);
        EXPECT_EQ(Dialogs.Texts(), QStringList{Case.Box});
        EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
    }
}

TEST_F(FlightCtrlPassthroughTest, EscCountBeyondEightIsCapped) {
    // A count byte of 12 is cut to 8, which also becomes the highest valid ESC number.
    Sim->Configure([](TFcSimConfig& C) { C.PassthroughReply = QByteArray(1, 12); });
    ASSERT_TRUE(Link.Connect4wayInterface());
    EXPECT_EQ(Link.CurrentEscCount(), 8);
    EXPECT_EQ(Link.MaxValidESCNum(), 8);
}

TEST_F(FlightCtrlPassthroughTest, SilentFourWaySideAsksForTheVariantRevision) {
    // The four-way side drops its next 100 replies, so every attempt after the passthrough request
    // goes unanswered.
    Sim->FourWay().AddFault(TFourWayFault::Drop, 100);
    EXPECT_FALSE(Link.Connect4wayInterface());
    EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_SET_PASSTHROUGH), 1);
    ASSERT_FALSE(Dialogs.Texts().isEmpty());
    // Only the last box is checked, since the failed attempts may leave other boxes before it.
    EXPECT_EQ(Dialogs.Texts().back(),
              "Initialization of serial 4way interface failed!\n\nPlease check Betaflight "
              "revision for support of Vorlek32 serial 4way interface!");
    EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
}

TEST_F(FlightCtrlPassthroughTest, EscNumbersOutsideOneToEightAreRefused) {
    ASSERT_TRUE(Link.Connect4wayInterface());
    // 0 and 9 lie just outside 1 to 8; each refusal names the number and the limit 8.
    for (const uint8_t Number : {0, 9}) {
        SCOPED_TRACE(Number);
        Dialogs.Boxes.clear();
        EXPECT_FALSE(Link.SetESCNum(Number));
        EXPECT_EQ(
            Dialogs.Texts(),
            QStringList{QStringLiteral("ESC number out of range for current board: %1 (max 8)")
                            .arg(Number)});
    }
    Dialogs.Boxes.clear();
    Link.SetESCNum(8);  // the link's limit is 8; the client decides by the ESC count
    EXPECT_TRUE(Dialogs.Boxes.empty());
    // A number in range is kept and read back unchanged.
    EXPECT_TRUE(Link.SetESCNum(3));
    EXPECT_EQ(Link.GetESCNum(), 3);
}

// The 4-way frame carries 16 bits: 0x12000 would wrap to the page at 0x2000.
TEST_F(FlightCtrlPassthroughTest, PageEraseAddressPast16BitsIsRefused) {
    Sim->FourWay().SetFlash(0, 0x2000, QByteArray(1024, '\x11'));
    ASSERT_TRUE(Link.Connect4wayInterface());
    ASSERT_TRUE(Link.ConnectDevice(false));
    Sim->FourWay().ClearCommands();
    // The address is refused by throwing before anything reaches the ESC: no erase is logged and
    // the page at 0x2000 keeps its bytes.
    EXPECT_THROW(Link.Send_cmd_DevicePageErase(0x12000), EAbort);
    EXPECT_EQ(FourWayCommands(CmdPageErase), 0);
    EXPECT_EQ(Sim->FourWay().Flash(0).mid(0x2000, 4), QByteArray(4, '\x11'));
    EXPECT_TRUE(Link.Send_cmd_DevicePageErase(0x2000));
    ASSERT_EQ(FourWayCommands(CmdPageErase), 1);
    EXPECT_EQ(Sim->FourWay().Commands().back().FirstParam, 8);  // page 8 is 0x2000
    // The erased page reads 0xFF, and the simulator saw no frame it counts as a violation.
    EXPECT_EQ(Sim->FourWay().Flash(0).mid(0x2000, 4), QByteArray(4, '\xFF'));
    EXPECT_EQ(Sim->FourWay().Violations(), 0);
}

// The controller's firmware answers a page erase with the erased page's start: through it a whole
// image is flashed, and the settings of an ESC whose bootloader leaves the erase to the PC are
// written over their erased page.
TEST_F(FlightCtrlPassthroughTest, AnImageAndTheSettingsOfAnOldBootloaderAreWrittenThroughIt) {
    TCipherKeyFolder Keys;
    // The old flash is blank except for a 24 KB stretch of the pattern from 8192 up to the
    // settings and a stored section in the first 256 bytes at SetupAt.
    QByteArray Old(FlashSize32K, '\xFF');
    Old.replace(8192, SetupAt - 8192, SetupPattern().repeated(24).left(SetupAt - 8192));
    Old.replace(SetupAt, 256, StoredSection("Front Left"));
    TSimEsc OldBootloader;
    // Only ESC 2 (channel 1) gets revision 101, the bootloader the comment above calls old; ESC 1
    // keeps the simulator's default.
    OldBootloader.BootloaderRev = 101;
    Sim->FourWay().SetEsc(1, OldBootloader);
    for (const int Channel : {0, 1})
        Sim->FourWay().SetFlash(Channel, 0, Old);
    ASSERT_TRUE(Link.Connect4wayInterface());
    ASSERT_TRUE(Link.SetESCNum(2));
    ASSERT_TRUE(Link.ConnectDevice(false));
    const QByteArray Settings = StoredSection("Rear Right");
    // The settings write costs exactly one page erase, and the erased page holds the 256 new bytes
    // followed by 768 bytes of 0xFF.
    EXPECT_TRUE(Link.Send_cmd_DeviceWriteVorlekSetupSection(Settings, true));
    EXPECT_EQ(FourWayCommands(CmdPageErase), 1);
    EXPECT_EQ(Sim->FourWay().Flash(1).mid(SetupAt, 1024),
              Settings + QByteArray(1024 - 256, '\xFF'));

    ASSERT_TRUE(Link.SetESCNum(1));
    ASSERT_TRUE(Link.ConnectDevice(false));
    QByteArray Image(FlashSize32K, '\xFF');
    // The image's pattern starts at offset 5, so that it cannot match the old flash's pattern by
    // chance.
    Image.replace(8192, 0x3000, SetupPattern().repeated(13).mid(5, 0x3000));
    Image.replace(SetupAt, 256, StoredSection("New Firmware", 0));
    TVorlek Target;
    // The full write needs a target whose setup was read successfully; reading must succeed before
    // it is tried.
    ASSERT_EQ(Target.ReadSetupBytes(setup_builder::Bytes(NamedSection("Front Left", 3)), false),
              _SetupReadSuccess);
    EXPECT_TRUE(Link.Send_cmd_DeviceWriteFull(Image, Target, true))
        << Dialogs.Texts().join('|').toStdString();
    // The whole channel-0 flash is compared with what the fixture's helper computes from the old
    // flash and the image.
    EXPECT_EQ(Sim->FourWay().Flash(0), ExpectedFullWriteFlash(Old, Image, 1024, true));
    EXPECT_EQ(Sim->FourWay().Violations(), 0);
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join('|').toStdString();
}

// A request that gets no whole reply of its own, dropped or damaged on the line, is its own failed
// exchange: where the reply stops short the probe goes out once, its answer is not read past as
// another request's reply, and the write is sent again at once.
TEST_F(FlightCtrlPassthroughTest, ARequestWithoutAWholeReplyCostsOneProbeAndOneResend) {
    struct TCase {
        const char* What;
        TFourWayFault Fault;
        int Value;
        int Probes;
    } Cases[] = {
        {"dropped", TFourWayFault::Drop, 0, 1},
        {"damaged command", TFourWayFault::Garble, 0x01000000, 0},
        {"damaged address", TFourWayFault::Garble, 0x00210000, 0},
        {"command damaged into a full read", TFourWayFault::Garble, 0x01000001, 1},
        {"damaged address and count", TFourWayFault::Garble, 0x00010080, 1},
    };
    ASSERT_TRUE(Link.Connect4wayInterface());
    ASSERT_TRUE(Link.ConnectDevice(false));
    int Shift = 0;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        // Shift grows by 7 per case (7, 14, 21, 28, 35), so each case writes other data and a
        // write left from the case before cannot pass for this one.
        const QByteArray Data = SetupPattern().mid(Shift += 7, 256);
        Sim->FourWay().ClearCommands();
        // Only the first write of each case is hit, so the resend gets through.
        Sim->FourWay().AddFault(Case.Fault, 1, CmdWrite, Case.Value);
        EXPECT_TRUE(Link.Send_cmd_DeviceWrite(Data, 0x2000));
        // Only the dropped reply and the two damaged requests that end up as a read cost a probe;
        // the others cost none.
        EXPECT_EQ(FourWayCommands(CmdProbe), Case.Probes);
        // Two writes per case: the one that failed and its resend.
        EXPECT_EQ(FourWayCommands(CmdWrite), 2);
        EXPECT_EQ(Sim->FourWay().Flash(0).mid(0x2000, 256), Data);
    }
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join('|').toStdString();
}

TEST_F(FlightCtrlPassthroughTest, PassthroughLeftFromBeforeIsEndedOnConnect) {
    // The simulator starts in passthrough, as if a session before had not ended it.
    Sim->SetPassthrough(true);
    // Connecting over MSP first leaves that passthrough with one exit command and then identifies
    // the firmware as usual.
    ASSERT_TRUE(Link.ConnectInterfaceMSP()) << Dialogs.Texts().join('|').toStdString();
    EXPECT_FALSE(Sim->InPassthrough());
    EXPECT_EQ(FourWayCommands(CmdExit), 1);
    EXPECT_EQ(Link.FCVariant(), TFCVariant::BETAFLIGHT);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(FlightCtrlPassthroughTest, F7BoardIsRebootedOnLeavingPassthroughUnlessClosedFast) {
    struct TCase {
        const char* Name;
        QByteArray Identifier;
        bool Option;
        bool FastClose;
        int Reboots;
    };
    const std::vector<TCase> Cases = {
        {"F7 with the option", "S7X2", true, false, 1},
        {"F7 closed fast", "S7X2", true, true, 0},
        {"F7 without the option", "S7X2", false, false, 0},
        {"F4 with the option", "S405", true, false, 0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sim->Configure(
            [&](TFcSimConfig& C) { C.BoardInfo = Case.Identifier + QByteArray(2, '\0'); });
        // Reboots add up over the cases, so each case counts only its own from this starting
        // value.
        const int Before = Sim->Reboots();
        // Only an F7 board with the option set and no fast close reboots; an F4 board with the
        // option does not.
        Link.SetRebootF7FCOnDisconnect(Case.Option);
        ASSERT_TRUE(Link.Connect4wayInterface());
        EXPECT_TRUE(Link.DisconnectInterface(Case.FastClose));
        // Waited on in every case, so a reboot still running cannot spill into the next case.
        ASSERT_TRUE(Sim->WaitRebootDone(RebootDoneWaitMs));
        EXPECT_EQ(Sim->Reboots() - Before, Case.Reboots);
        EXPECT_FALSE(Sim->InPassthrough());
        EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
    }
}

TEST_F(FlightCtrlPassthroughTest, EventsAreHandedToTheFourWayClient) {
    int Flows = 0;
    // The handler counts every data-flow event the four-way client passes on during the read
    // below.
    Link.SetOnDeviceDataFlow([&](bool, bool) { ++Flows; });
    ASSERT_TRUE(Link.Connect4wayInterface());
    ASSERT_TRUE(Link.ConnectDevice(false));
    QByteArray Bytes;
    ASSERT_TRUE(Link.Send_cmd_DeviceReadFlash(Bytes, SetupAddress, 64));
    EXPECT_EQ(Bytes.size(), 64);
    EXPECT_GT(Flows, 0);
    EXPECT_TRUE(static_cast<bool>(Link.OnDeviceDataFlow()));
    Link.SetOnDeviceDataFlow(nullptr);  // the counter goes with this test
}

// An ESC behind the controller whose read is answered 2 s late, past its time-out, the probe's and
// the emptying of the line after them: the read is repeated, the passthrough stays, and the next
// read gets its own bytes, whether or not the ESC has a unique id to be reconnected by.
class LatePassthroughReplyTest : public FlightCtrlPassthroughTest,
                                 public testing::WithParamInterface<bool> {};

TEST_P(LatePassthroughReplyTest, CostsTheReadsOwnExchangeOnly) {
    const QByteArray Pattern = SetupPattern();
    // Sixteen bytes of 0xFF are set as the unique id for the case without one; the read below then
    // reports no id.
    if (!GetParam())
        Sim->FourWay().SetUniqueId(0, QByteArray(16, '\xFF'));
    Sim->FourWay().SetFlash(0, 0x2000, Pattern);
    ASSERT_TRUE(Link.Connect4wayInterface());
    ASSERT_TRUE(Link.ConnectDevice(false));
    QByteArray Bytes;
    ASSERT_EQ(Link.ReadDeviceUUID_Bytes(Bytes), GetParam());
    // The next read at 0x2000 is answered 2000 ms late.
    Sim->FourWay().AddFault(TFourWayFault::Late, 1, CmdRead, 2000, 0x2000);

    // The late read still returns the right bytes, and neither the interface nor the device is
    // dropped.
    ASSERT_TRUE(Link.Send_cmd_DeviceReadFlash(Bytes, 0x2000, 256));
    EXPECT_EQ(Bytes.toHex().toStdString(), Pattern.left(256).toHex().toStdString());
    EXPECT_TRUE(Link.InterfaceConnected());
    EXPECT_TRUE(Link.DeviceConnected());
    // The following read at 0x2200 must yield pattern bytes from offset 0x200, showing the late
    // reply's bytes were not taken for it.
    EXPECT_TRUE(Link.Send_cmd_DeviceReadFlash(Bytes, 0x2200, 256));
    EXPECT_EQ(Bytes.toHex().toStdString(), Pattern.mid(0x200, 256).toHex().toStdString());
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(, LatePassthroughReplyTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) {
                             // Names the two instances after whether the ESC has a unique id.
                             return Info.param ? "WithUniqueId" : "WithoutUniqueId";
                         });

}  // namespace
