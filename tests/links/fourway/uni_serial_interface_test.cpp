/*
 * Runs TUniSerialInterface against the simulated adapter of FourWayRigTest, with fast pauses and
 * scripted message boxes. The tests cover the connect path from port to interface to ESC, the
 * version gates, the resend and reconnect policies, one-wire detection, the plug-in wait, the
 * keep-alive, link-loss reporting, shared ports and frame logging. Faults are queued on the
 * simulator's engine per command code. The engine's command record, cleared between cases, is then
 * counted to see how many times the client sent each command. Dialog texts show what the user
 * would have been told.
 */
#include "links/fourway/four_way_rig.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/store/main_ini_file.h"
#include "links/serial/serial_port.h"

#include "foundation/feedback/info_display.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

using UniSerialInterfaceTest = FourWayRigTest;

// On a port of its own the client keeps 38400 baud, and SetBaudrate leaves it unchanged. Compare
// the shared port in SharedPortIsUsedAndLeftOpen, where the rate passes through to the port.
TEST(UniSerialInterfaceCreation, StartsWithTheDocumentedState) {
    TUniSerialInterface Client(nullptr);
    EXPECT_EQ(Client.ESCNum(), 1);
    EXPECT_EQ(Client.MaxValidESCNum(), 8);
    EXPECT_EQ(Client.ConnectDeviceRetry(), 5);
    EXPECT_TRUE(Client.AutoCheck1Wire());
    EXPECT_EQ(Client.InterfaceMode(), imVorlek32_VKB);
    EXPECT_EQ(Client.InterfaceModeDetected(), imVorlek32_VKB);
    EXPECT_EQ(Client.Baudrate(), 38400);
    Client.SetBaudrate(115200);
    EXPECT_EQ(Client.Baudrate(), 38400);
    EXPECT_FALSE(Client.InterfaceConnected());
    EXPECT_FALSE(Client.DeviceConnected());
    EXPECT_EQ(Client.FlashSize(), 0);
    EXPECT_EQ(Client.ComPort()->ReadTotalTimeoutConstant(), 500);
}

TEST(UniSerialInterfaceCreation, FormatsInterfaceVersions) {
    // The integer reads as its value / 1000, then each of its last three digits. 20004 gives 20,
    // 0, 0, 4, and 10715 gives 10, 7, 1, 5.
    EXPECT_EQ(FormatInterfaceVersion(20004), "20.0.0.4");
    EXPECT_EQ(FormatInterfaceVersion(20006), "20.0.0.6");
    EXPECT_EQ(FormatInterfaceVersion(10715), "10.7.1.5");
    EXPECT_EQ(FormatInterfaceVersion(0), "0.0.0.0");
}

TEST(UniSerialInterfaceCreation, PortThatCannotBeOpenedIsReported) {
    TScriptedMsgDialogs Dialogs;
    TUniSerialInterface Client(nullptr);
    // With no port selected, opening fails before any frame is sent, and the one box names the
    // port as "...".
    EXPECT_FALSE(Client.ConnectInterface());
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    // No port is selected yet: the port names itself "...".
    EXPECT_TRUE(
        Dialogs.Boxes[0].Msg.startsWith("Connection to Interface at ... failed!\n\nError: "))
        << Dialogs.Boxes[0].Msg.toStdString();
    EXPECT_TRUE(Dialogs.Boxes[0].Msg.endsWith("\n\nPlease check usb/serial port settings!"));
}

TEST_F(UniSerialInterfaceTest, ConnectsInterfaceAndEsc) {
    // The default simulator is a flight-controller interface, version 200.6 (20006), protocol 108,
    // with a 32 KB ESC behind it. Of that ESC's flash, 8192 bytes are held back from the
    // application, leaving 24576 bytes. ESC#1 selects channel 0, so the ESC number is 1-based and
    // the channel 0-based.
    ConnectEsc(1);
    EXPECT_EQ(Client.InterfaceName(), "m4wFCIntf");
    EXPECT_EQ(Client.InterfaceVersion(), 20006);
    EXPECT_EQ(Client.ProtocolVersion(), 108);
    EXPECT_TRUE(Client.SupportsMultiESC());
    EXPECT_EQ(Client.DeviceIDConnected(), 0x3306);
    EXPECT_EQ(Client.DeviceBrand(), TFirmwareBrand::_BrandVorlek32);
    EXPECT_EQ(Client.FlashSize(), 32768);
    EXPECT_EQ(Client.FlashSizeForApp(), 32768 - 8192);
    EXPECT_EQ(Client.FlashPageSize(), 1024);
    EXPECT_EQ(Client.BootloaderRev(), 102);
    EXPECT_FALSE(Client.Is_64k());
    EXPECT_EQ(Engine().SelectedChannel(), 0);
    EXPECT_TRUE(Dialogs.Texts().isEmpty()) << Dialogs.Texts().join("|").toStdString();
}

TEST_F(UniSerialInterfaceTest, SetsTheInterfaceMode) {
    ASSERT_TRUE(Client.ConnectInterface());
    EXPECT_TRUE(Client.SetInterfaceMode(imSK, false, true));
    EXPECT_EQ(Engine().Mode(), imSK);
    EXPECT_EQ(Client.InterfaceMode(), imSK);
    // Status 0x09 on code 0x3F makes the second mode switch fail. A refused switch must leave the
    // client's mode at imSK and show exactly one box.
    Engine().AddFault(TFourWayFault::Status, 1, 0x3F, 0x09);
    EXPECT_FALSE(Client.SetInterfaceMode(imVorlek32_VKB, false, true));
    EXPECT_EQ(Client.InterfaceMode(), imSK);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Failed to set interface to appropriate mode!"});
}

struct TGateCase {
    const char* Name;
    bool IsArduino;
    QByteArray InterfaceName;
    uint8_t Major;
    uint8_t Minor;
    uint8_t Protocol;
    bool GateBox;  // the Abort/Ignore box of an outdated interface
    bool Connected;
};

TEST_F(UniSerialInterfaceTest, VersionGates) {
    const TGateCase Cases[] = {
        {"flight controller at the limit", false, "m4wFCIntf", 200, 0, 108, true, false},
        {"flight controller above it", false, "m4wFCIntf", 200, 1, 108, false, true},
        {"ARDU at the limit", true, "ARDU", 200, 0, 108, true, false},
        {"ARDU above it", true, "ARDU", 200, 1, 108, false, true},
        {"adapter at the limit", true, "m4wAdapter", 200, 4, 108, true, false},
        {"adapter above it", true, "m4wAdapter", 200, 5, 108, false, true},
        {"protocol 107 accepted", true, "m4wAdapter", 200, 5, 107, false, true},
    };
    // The interface version is major × 100 + minor. Flight controllers and ARDU need more than
    // 20000, and m4wAdapter needs more than 20004. Protocol 107 passes. The simulator and the
    // client are reset for each case, so each outcome depends only on that case's name, version
    // and protocol.
    for (const TGateCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Engine().SetName(Case.InterfaceName);
        Engine().SetInterfaceVersion(Case.Major, Case.Minor);
        Engine().SetProtocolVersion(Case.Protocol);
        Engine().ClearCommands();
        Dialogs.Boxes.clear();
        Client.SetIsArduino4wayInterface(Case.IsArduino);
        // The box defaults to Abort.
        EXPECT_EQ(Client.ConnectInterface(), Case.Connected);
        ASSERT_EQ(Dialogs.Boxes.size(), Case.GateBox ? 1u : 0u);
        // Refusing the gate must still end the session: exactly one exit command is sent and the
        // port is closed again.
        if (Case.GateBox) {
            EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtWarning);
            EXPECT_TRUE(Dialogs.Boxes[0].Msg.contains("Found outdated interface revision"));
            EXPECT_EQ(CommandsOf(CmdExit).size(), 1u);
            EXPECT_FALSE(Client.ComPort()->Connected());
        }
        Client.DisconnectInterface();
    }
}

TEST_F(UniSerialInterfaceTest, OutdatedInterfaceMayBeIgnored) {
    // 200.4 gives 20004, one below the adapter's limit, so the gate box asks for protocol 20005.
    // Ignore lets the connection stand.
    Engine().SetInterfaceVersion(200, 4);
    Dialogs.Press(TMsgDlgBtn::mbIgnore);
    EXPECT_TRUE(Client.ConnectInterface());
    EXPECT_TRUE(Dialogs.Texts().at(0).contains("(Protocol 20005 or higher)"));
}

TEST_F(UniSerialInterfaceTest, OutdatedProtocolIsRefusedOutright) {
    // A protocol below 107 gets an error box with no Ignore. The interface is still sent its exit
    // command and the port is closed.
    Engine().SetProtocolVersion(106);
    EXPECT_FALSE(Client.ConnectInterface());
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
    EXPECT_EQ(Dialogs.Boxes[0].Msg,
              "Connection to 4-way Interface \"m4wFCIntf\" succeeded.\n\nFound outdated protocol "
              "revision 106!\n\nPlease update the Interface to a supported revision!\n(Protocol "
              "107 or higher)");
    EXPECT_EQ(CommandsOf(CmdExit).size(), 1u);
    EXPECT_FALSE(Client.ComPort()->Connected());
}

// The box names the port and what the interface did: answered wrongly, or not at all.
TEST_F(UniSerialInterfaceTest, AnInterfaceThatFailsTheSignOnIsNamedWithItsPort) {
    // A count of 1000 drops every reply for the whole test, so the sign-on can never succeed,
    // whatever retries the client makes.
    Engine().AddFault(TFourWayFault::Drop, 1000);
    EXPECT_FALSE(Client.ConnectInterface());
    EXPECT_EQ(
        Dialogs.Texts(),
        QStringList{"The 4-way interface did not answer on port \"" + Client.ComPort()->Port() +
                    "\".\n\nPlease check the usb/serial port and the power connections "
                    "of the interface!"});
    EXPECT_FALSE(Client.ComPort()->Connected());
}

TEST_F(UniSerialInterfaceTest, SilentInterfaceFailsWithTheConnectionBox) {
    // Status 0x02 on the name query is treated as a wrong answer, not as silence. As in
    // ResendPolicy, an invalid command is not resent, so exactly one name query goes out.
    Engine().AddFault(TFourWayFault::Status, 1, CmdGetName, 0x02);
    EXPECT_FALSE(Client.ConnectInterface());
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_TRUE(Dialogs.Texts()[0].startsWith(
        "The 4-way interface on port \"" + Client.ComPort()->Port() + "\" gave no valid answer ("))
        << Dialogs.Texts()[0].toStdString();
    EXPECT_TRUE(Dialogs.Texts()[0].endsWith(
        "Please check the usb/serial port and the power connections of the interface!"));
    // A failed name query is not repeated.
    EXPECT_EQ(CommandsOf(CmdGetName).size(), 1u);
    EXPECT_FALSE(Client.ComPort()->Connected());
}

TEST_F(UniSerialInterfaceTest, InterfaceNameDecidesMultiEscAndKeepAlive) {
    const struct {
        QByteArray Name;
        QString Expected;
        bool Multi;
        bool PortOnly;
    } Cases[] = {
        {"ARDU", "ARDU", true, true},
        {"m4wFCIntf", "m4wFCIntf", true, false},
        {"Xm4w", "Xm4w", true, false},
        {" Adapter\x01", "Adapter", false, false},
        {QByteArray("m4w\0junk", 8), "m4w", true, false},
        {"Xym", "Xym", false, false},
    };
    // The name is cut at a NUL byte and trimmed of spaces and control bytes: " Adapter\x01"
    // becomes "Adapter". In these cases, multi-ESC support goes with names containing "m4w" and
    // with ARDU. Only ARDU checks the port alone, with a 100 ms heartbeat instead of 1000 ms.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Expected.toStdString());
        Engine().SetName(Case.Name);
        Engine().SetInterfaceVersion(200, 6);
        ASSERT_TRUE(Client.ConnectInterface());
        EXPECT_EQ(Client.InterfaceName(), Case.Expected);
        EXPECT_EQ(Client.SupportsMultiESC(), Case.Multi);
        EXPECT_EQ(Client.HeartBeatCheckPortOnly(), Case.PortOnly);
        Client.HeartbeatOn();
        EXPECT_EQ(Client.HeartbeatIntervalMs(), Case.PortOnly ? 100 : 1000);
        Client.HeartbeatOff();
        Client.DisconnectInterface();
    }
}

// The simulator has four channels, so ESC#5 lands on a channel it refuses.
TEST_F(UniSerialInterfaceTest, ChannelPastTheInterfaceLowersTheValidCount) {
    Engine().SetChannelCount(4);
    ASSERT_TRUE(Client.ConnectInterface());
    Client.SetESCNum(5);
    EXPECT_FALSE(Client.ConnectDevice(true, 0));
    EXPECT_EQ(Client.MaxValidESCNum(), 4);
    // The reset's refusal ends it: no connect attempt follows.
    EXPECT_TRUE(CommandsOf(CmdInitFlash).empty());
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Serial Interface \"m4wFCIntf\" connected succesfully.\n\nConnection "
                          "to ESC#5 failed!\nChannel number 5 exceeds the capabilities of the "
                          "current interface!"});
    // Once the valid count is lowered to 4, SetESCNum ignores values outside 1..4: both 5 and 0
    // leave ESC#4 selected.
    Client.SetESCNum(4);
    Client.SetESCNum(5);
    EXPECT_EQ(Client.ESCNum(), 4);
    Client.SetESCNum(0);
    EXPECT_EQ(Client.ESCNum(), 4);
    // A count reported by a device never exceeds the eight channels of the protocol.
    Client.SetMaxValidESCNum(12);
    EXPECT_EQ(Client.MaxValidESCNum(), 8);
    Client.SetESCNum(9);
    EXPECT_EQ(Client.ESCNum(), 4);
}

TEST_F(UniSerialInterfaceTest, SilentEscIsTriedWithTheDocumentedWaits) {
    Engine().SetPresence(0, TSimEsc::Silent);
    const struct {
        QByteArray Name;
        int64_t Waits;
    } Cases[] = {
        {"m4wAdapter", 100 + 500 + 500 + 500 + 500},  // a plain adapter keeps 500 ms
        {"ARDU", 100 + 500 + 500 + 500 + 5000},
    };
    // A silent ESC is tried five times. For m4wAdapter the waits are 100 + 4 × 500 = 2100 ms.
    // ARDU's last wait is 5000 ms, giving 100 + 3 × 500 + 5000 = 6600 ms.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name.toStdString());
        Engine().SetName(Case.Name);
        ASSERT_TRUE(Client.ConnectInterface());
        Engine().ClearCommands();
        Dialogs.Boxes.clear();
        const int64_t Start = GetTickCount();
        EXPECT_FALSE(Client.ConnectDevice(true, 0));
        const int64_t Elapsed = GetTickCount() - Start;
        EXPECT_EQ(CommandsOf(CmdInitFlash).size(), 5u);
        // Fast pauses may stretch a wait to twice its length, never further.
        EXPECT_GE(Elapsed, Case.Waits);
        EXPECT_LT(Elapsed, 2 * Case.Waits + 1000);
        EXPECT_EQ(Dialogs.Texts(),
                  QStringList{"Serial Interface \"" + QString(Case.Name) +
                              "\" connected succesfully.\n\nConnection to ESC#1 failed!\nPlease "
                              "check data- und power-connections to the ESC!"});
        Client.DisconnectInterface();
    }
}

TEST_F(UniSerialInterfaceTest, ReconnectWaitTriesOnce) {
    Engine().SetPresence(0, TSimEsc::Silent);
    ASSERT_TRUE(Client.ConnectInterface());
    Engine().ClearCommands();
    const int64_t Start = GetTickCount();
    // Without the user's retries, a single init flash is sent and its wait is stretched to the
    // given 6000 ms. A reconnect that fails this way shows no box.
    EXPECT_FALSE(Client.ConnectDevice(false, 6000));
    EXPECT_GE(GetTickCount() - Start, 6000);
    EXPECT_EQ(CommandsOf(CmdInitFlash).size(), 1u);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

struct TEscKindCase {
    const char* Name;
    uint16_t McuId;
    uint8_t Rev;
    TFirmwareBrand Brand;
    size_t InitFlashes;
    const char* Box;
};

TEST_F(UniSerialInterfaceTest, ForeignEscsAreRefused) {
    const TEscKindCase Cases[] = {
        {"SiLabs id", 0xF310, 102, TFirmwareBrand::_BrandSiLabs, 1,
         "Vorlek/Vorlek_S 8Bit ESC found.\n\n%1 can only be used with Vorlek_32 type ESCs!"},
        {"Atmel id", 0x9702, 102, TFirmwareBrand::_BrandAtmel, 1,
         "Vorlek/Vorlek_S 8Bit ESC found.\n\n%1 can only be used with Vorlek_32 type ESCs!"},
        {"other bootloader", 0x3306, 130, TFirmwareBrand::_BrandNone, 1,
         "Unknown ESC found.\n\n%1 can only be used with Vorlek_32 type ESCs!"},
        {"bootloader byte 49", 0x3306, 49, TFirmwareBrand::_BrandNone, 1,
         "Unknown ESC found.\n\n%1 can only be used with Vorlek_32 type ESCs!"},
        {"id not in the catalogue", 0x7E06, 102, TFirmwareBrand::_BrandNone, 1,
         "Serial Interface \"m4wFCIntf\" connected succesfully.\n\nConnection to ESC#1 "
         "failed!\nPlease check data- und power-connections to the ESC!"},
    };
    // The refusal texts name the product, and the guard clears the name again when the test ends,
    // even when an assertion returns early.
    SetProductName("Vorlek Configurator");
    struct TProductNameReset {
        ~TProductNameReset() { SetProductName(QString()); }
    } ProductNameReset;
    ASSERT_TRUE(Client.ConnectInterface());
    // Each foreign ESC is refused after one init flash, and the brand is still recorded: SiLabs
    // and Atmel ids set their brands, while an unknown bootloader revision with the Vorlek id
    // gives _BrandNone. An id missing from the catalogue reads like a failed connect. In every
    // case the interface stays connected.
    for (const TEscKindCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSimEsc Esc;
        Esc.McuId = Case.McuId;
        Esc.BootloaderRev = Case.Rev;
        Engine().SetEsc(0, Esc);
        Engine().ClearCommands();
        Dialogs.Boxes.clear();
        EXPECT_FALSE(Client.ConnectDevice(true, 0));
        EXPECT_EQ(Client.DeviceBrand(), Case.Brand);
        EXPECT_EQ(CommandsOf(CmdInitFlash).size(), Case.InitFlashes);
        EXPECT_EQ(Dialogs.Texts(), QStringList{QString(Case.Box).arg(GetProductName())});
        EXPECT_TRUE(Client.InterfaceConnected());
    }
}

TEST_F(UniSerialInterfaceTest, ShortInitReplyIsAnErrorNotARead) {
    ASSERT_TRUE(Client.ConnectInterface());
    // All five init-flash tries get a cut reply. The short bytes must not be parsed as an MCU id,
    // so the id stays 0.
    Engine().AddFault(TFourWayFault::Short, 5, CmdInitFlash, 2);
    EXPECT_FALSE(Client.ConnectDevice(false, 0));
    EXPECT_EQ(Client.MCUIdRaw(), 0);
    EXPECT_FALSE(Client.DeviceConnected());
}

TEST_F(UniSerialInterfaceTest, ShortVersionReplyIsAnError) {
    // One short form of the version reply fails the sign-on and leaves the version at 0.
    Engine().AddFault(TFourWayFault::Short, 1, CmdGetVersion, 2);
    EXPECT_FALSE(Client.ConnectInterface());
    EXPECT_EQ(Client.InterfaceVersion(), 0);
}

TEST_F(UniSerialInterfaceTest, VersionWithoutMinorCountsItAsZero) {
    // With the minor byte missing, the version is 200 × 100 + 0 = 20000. That sits at the flight
    // controller's limit, so Ignore is needed to pass the gate box.
    Engine().AddFault(TFourWayFault::Short, 1, CmdGetVersion, 1);
    Dialogs.Press(TMsgDlgBtn::mbIgnore);
    EXPECT_TRUE(Client.ConnectInterface());
    EXPECT_EQ(Client.InterfaceVersion(), 20000);
}

struct TEngineCase {
    const char* Name;
    TFourWayFault Fault;
    int Count;
    int Value;
    bool Result;
    TAckErrorCode Ack;
    size_t Sends;
};

// Faults on _ProtocolGetVersion, which no reconnect follows.
TEST_F(UniSerialInterfaceTest, ResendPolicy) {
    // An interface CRC error allows four sends: three faults are cleared on the fourth send, and
    // four faults fail with that status. Invalid package and unknown error are resent as well.
    // Invalid command, a local CRC error, a wrong command, a truncated reply and no reply are sent
    // only once. Truncation reports a COM read error, and silence or a foreign reply reports a
    // time-out.
    const TEngineCase Cases[] = {
        {"interface CRC error is resent", TFourWayFault::Status, 3, 0x03, true, ACK_OK, 4},
        {"four CRC errors fail", TFourWayFault::Status, 4, 0x03, false, ACK_I_INVALID_CRC, 4},
        {"invalid package is resent", TFourWayFault::Status, 1, 0x0A, true, ACK_OK, 2},
        {"unknown error is resent", TFourWayFault::Status, 2, 0x01, true, ACK_OK, 3},
        {"invalid command is not", TFourWayFault::Status, 1, 0x02, false, ACK_I_INVALID_CMD, 1},
        {"local CRC error is not", TFourWayFault::BadCrc, 1, 0, false, ACK_ERROR_COM_CRC, 1},
        // Read past as a reply owed to an earlier request: its own never comes.
        {"another command's reply", TFourWayFault::WrongCmd, 1, 0, false, ACK_ERROR_COM_TIMEOUT, 1},
        {"truncated reply", TFourWayFault::Truncate, 1, 7, false, ACK_ERROR_COM_READ, 1},
        {"short header", TFourWayFault::Truncate, 1, 3, false, ACK_ERROR_COM_READ, 1},
        {"no reply", TFourWayFault::Drop, 1, 0, false, ACK_ERROR_COM_TIMEOUT, 1},
    };
    ASSERT_TRUE(Client.ConnectInterface());
    for (const TEngineCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Engine().ClearCommands();
        Engine().ClearFaults();
        Engine().AddFault(Case.Fault, Case.Count, CmdProtocolGetVersion, Case.Value);
        EXPECT_EQ(Client.Send_cmd_ProtocolGetVersion(), Case.Result);
        EXPECT_EQ(Client.Last_ACK(), Case.Ack);
        EXPECT_EQ(CommandsOf(CmdProtocolGetVersion).size(), Case.Sends);
        // The line is clean again: the next command goes through.
        Engine().ClearFaults();
        // After the faults are cleared, a plain send must succeed. This shows that each failed
        // case left no stray bytes or state behind for the next command.
        EXPECT_TRUE(Client.Send_cmd_ProtocolGetVersion());
    }
}

// Emptying the line after a time-out waits as long as the header did, so a reply that comes
// past the time-out is swallowed there instead of being taken for the next command's reply.
TEST_F(UniSerialInterfaceTest, ReplyPastTheTimeoutDoesNotAnswerTheNextCommand) {
    ASSERT_TRUE(Client.ConnectInterface());
    // The version reply comes 700 ms late, past its header time-out. The following protocol query
    // must receive its own reply, 108, not the late version bytes.
    Engine().AddFault(TFourWayFault::Late, 1, CmdGetVersion, 700);
    EXPECT_FALSE(Client.Send_cmd_InterfaceGetVersion());
    EXPECT_EQ(Client.Last_ACK(), ACK_ERROR_COM_TIMEOUT);
    EXPECT_TRUE(Client.Send_cmd_ProtocolGetVersion());
    EXPECT_EQ(Client.Last_ACK(), ACK_OK);
    EXPECT_EQ(Client.ProtocolVersion(), 108);
}

TEST_F(UniSerialInterfaceTest, ReconnectPolicy) {
    ConnectEsc(1);
    QByteArray Id;
    // Reconnects need the unique id, so it is read before any fault is injected.
    ASSERT_TRUE(Client.ReadDeviceUUID_Bytes(Id));
    const struct {
        const char* Name;
        uint8_t Cmd;
        int Status;
        size_t Sends;
        size_t Reconnects;
    } Cases[] = {
        {"failed read: three sends, three reconnects", CmdRead, 0x06, 3, 3},
        {"verify mismatch: no repeat", CmdVerify, 0x04, 1, 0},
        {"verify with the general error: one reconnect, one repeat", CmdVerify, 0x0F, 2, 1},
        {"verify that failed otherwise: repeated", CmdVerify, 0x06, 3, 3},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Engine().ClearCommands();
        // Count 100 keeps every send at 0x2000 failing. Status 0x06 is "Command Failed", 0x04 the
        // verify error and 0x0F the general error.
        Engine().AddFault(TFourWayFault::Status, 100, Case.Cmd, Case.Status, 0x2000);
        QByteArray Data;
        if (Case.Cmd == CmdRead)
            EXPECT_FALSE(Client.Send_cmd_DeviceReadFlash(Data, 0x2000, 16));
        else
            EXPECT_FALSE(Client.Send_cmd_DeviceVerify(QByteArray(16, 'x'), 0x2000, nullptr, false));
        Engine().ClearFaults();
        // The read is attempted twice, each attempt with its own reconnects.
        const size_t Attempts = Case.Cmd == CmdRead ? 2 : 1;
        size_t Sends = 0;
        // Only sends at 0x2000 are counted, so reads made elsewhere while reconnecting, such as
        // the unique id's, stay out of the total. For a read this gives 3 sends × 2 attempts = 6.
        for (const TFourWaySimCommand& Command : CommandsOf(Case.Cmd))
            Sends += Command.Address == 0x2000;
        EXPECT_EQ(Sends, Case.Sends * Attempts);
        // Each reconnect finds the ESC alive and reads its unique id again.
        EXPECT_EQ(CommandsOf(CmdTestAlive).size(), Case.Reconnects * Attempts);
        EXPECT_TRUE(Client.DeviceConnected());
    }
}

TEST_F(UniSerialInterfaceTest, ReconnectNeedsTheUniqueId) {
    ConnectEsc(1);
    // No unique id has been read yet, so a reconnect is refused outright.
    EXPECT_FALSE(Client.ReConnectDevice(false));
    Engine().ClearCommands();
    Engine().AddFault(TFourWayFault::Status, 1, CmdRead, 0x06);
    QByteArray Data;
    // Without the id there is no reconnect: the second attempt of the read succeeds.
    EXPECT_TRUE(Client.Send_cmd_DeviceReadFlash(Data, 0x2000, 16));
    EXPECT_EQ(CommandsOf(CmdRead).size(), 2u);
    EXPECT_TRUE(CommandsOf(CmdTestAlive).empty());
}

TEST_F(UniSerialInterfaceTest, ReconnectRefusesAnotherEsc) {
    ConnectEsc(1);
    QByteArray Id;
    ASSERT_TRUE(Client.ReadDeviceUUID_Bytes(Id));
    EXPECT_EQ(Id.size(), 16);
    EXPECT_EQ(Client.UUIDCurrent(), QByteArray::fromHex("112233445566778899aabbcc"));
    EXPECT_TRUE(Client.ReConnectDevice(false));
    // Another ESC is plugged in and the old one stopped answering.
    Engine().SetUniqueId(0, QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    // The ESC now reports another unique id, and its keep-alive fails with 0x0F. The reconnect
    // must not accept the new ESC, and the device is dropped.
    Engine().AddFault(TFourWayFault::Status, 1, CmdTestAlive, 0x0F);
    EXPECT_FALSE(Client.ReConnectDevice(false));
    EXPECT_FALSE(Client.DeviceConnected());
}

TEST_F(UniSerialInterfaceTest, ErasedUniqueIdIsNoId) {
    ConnectEsc(1);
    // An id of sixteen 0xFF bytes counts as erased. The read fails and stores nothing as the
    // current id.
    Engine().SetUniqueId(0, QByteArray(16, '\xFF'));
    QByteArray Id;
    EXPECT_FALSE(Client.ReadDeviceUUID_Bytes(Id));
    EXPECT_TRUE(Id.isEmpty());
    EXPECT_TRUE(Client.UUIDCurrent().isEmpty());
}

TEST_F(UniSerialInterfaceTest, DisconnectResetsEveryChannelOfAMultiEscInterface) {
    Engine().SetChannelCount(3);
    ConnectEsc(2);
    Engine().ClearCommands();
    EXPECT_TRUE(Client.DisconnectInterface());
    // On a three-channel interface, disconnecting resets channels in order until one is refused.
    // The resets go to 0, 1 and 2, and the refused 3 ends the loop. Exit is sent once and the port
    // is closed.
    const auto Resets = CommandsOf(CmdReset);
    ASSERT_EQ(Resets.size(), 4u);  // channels 0..2, then the refused channel 3
    for (int Channel = 0; Channel < 4; ++Channel)
        EXPECT_EQ(Resets[Channel].FirstParam, Channel);
    EXPECT_EQ(CommandsOf(CmdExit).size(), 1u);
    EXPECT_FALSE(Client.ComPort()->Connected());
}

TEST_F(UniSerialInterfaceTest, DisconnectResetsOnlyTheEscOfASingleEscInterface) {
    Engine().SetName("Adapter");
    ASSERT_TRUE(Client.ConnectInterface());
    ASSERT_FALSE(Client.SupportsMultiESC());
    Client.SetESCNum(3);
    ASSERT_TRUE(Client.ConnectDevice(false, 0));
    Engine().ClearCommands();
    EXPECT_TRUE(Client.DisconnectInterface());
    const auto Resets = CommandsOf(CmdReset);
    ASSERT_EQ(Resets.size(), 1u);
    // A single-ESC interface resets only the selected ESC: ESC#3 is channel 2.
    EXPECT_EQ(Resets[0].FirstParam, 2);
}

TEST_F(UniSerialInterfaceTest, OneWireLineIsDetectedAndEchoed) {
    Adapter->SetEcho(true);
    Client.SetAutoCheck1Wire(true);
    ConnectEsc(1);
    EXPECT_TRUE(Client.OneWire());
    QByteArray Data;
    // With the echo on, one wire is detected. A 300-byte read needs more than one 256-byte block,
    // and each block's echo is read back without error.
    EXPECT_TRUE(Client.Send_cmd_DeviceReadFlash(Data, 0x2000, 300));
    EXPECT_EQ(Data.size(), 300);
}

TEST_F(UniSerialInterfaceTest, TwoWireLineIsDetected) {
    Client.SetAutoCheck1Wire(true);
    ASSERT_TRUE(Client.ConnectInterface());
    EXPECT_FALSE(Client.OneWire());
    // Forced to one wire, every write misses its echo.
    Client.SetOneWire(true);
    // The line is really two-wire, so once one wire is forced, no echo of the written bytes comes
    // back. The first send fails with the echo error.
    EXPECT_FALSE(Client.Send_cmd_InterfaceTestAlive());
    EXPECT_EQ(Client.Last_ACK(), ACK_ERROR_COM_ECHO);
    EXPECT_EQ(GetAckString(imVorlek32_VKB, Client.Last_ACK()), "COM Echo Error");
}

// Through a flight controller a late reply is met with the probe, and taken only when the
// probe's fixed answer follows it.
TEST_F(UniSerialInterfaceTest, SlowEscThroughAFlightControllerIsProbedOnce) {
    Client.SetIsArduino4wayInterface(false);
    ASSERT_TRUE(Client.ConnectInterface());
    Engine().ClearCommands();
    Engine().AddFault(TFourWayFault::Late, 1, CmdProtocolGetVersion, 700);
    EXPECT_TRUE(Client.Send_cmd_ProtocolGetVersion());
    const auto Commands = Engine().Commands();
    ASSERT_EQ(Commands.size(), 2u);
    // A reply 700 ms late through a flight controller triggers one probe, the 0xFF command. The
    // late reply is taken once the probe's fixed answer follows it, so 108 is still read.
    EXPECT_EQ(Commands[1].Cmd, 0xFF);
    EXPECT_EQ(Client.ProtocolVersion(), 108);
}

// A single-ESC interface answers _DeviceInitFlash only once the ESC is plugged in; the user may
// stop the wait, and the interface is told so with one 0xFF byte.
TEST_F(UniSerialInterfaceTest, PlugInWaitOfASingleEscInterfaceCanBeCancelled) {
    Engine().SetName("Adapter");
    ASSERT_TRUE(Client.ConnectInterface());
    Engine().AddFault(TFourWayFault::Drop, 1, CmdInitFlash);
    // Earlier received bytes are discarded, so the 8-byte init-flash frame comes first. Byte 9, at
    // index 8, is then the 0xFF cancel byte.
    Rig.TakeReceived();
    QTimer::singleShot(300, [] { InfoRequestCancel(); });
    const int64_t Start = GetTickCount();
    EXPECT_FALSE(Client.Send_cmd_DeviceInitFlash());
    EXPECT_LT(GetTickCount() - Start, 3000);
    EXPECT_EQ(Client.Last_ACK(), ACK_ERROR_COM_TIMEOUT);
    ASSERT_TRUE(Rig.WaitForReceived(9, 1000));
    // The cancel byte must follow the request frame directly, and the wait's info display must be
    // closed again.
    EXPECT_EQ(static_cast<uint8_t>(Rig.Received().at(8)), 0xFF);
    EXPECT_FALSE(InfoIsActive());
}

// The plug-in wait pumps events; the keep-alive must not put its frame into it.
TEST_F(UniSerialInterfaceTest, KeepAliveStaysOutOfThePlugInWait) {
    Engine().SetName("Adapter");
    ConnectEsc(1);
    Engine().AddFault(TFourWayFault::Drop, 1, CmdInitFlash);
    Engine().ClearCommands();
    Client.HeartbeatOn();
    ASSERT_EQ(Client.HeartbeatIntervalMs(), 1000);
    InfoClearCancel();  // a cancel left from before would end the wait at once
    // The cancel comes at 1500 ms, past the one-second heartbeat, so the keep-alive had at least
    // one chance to fire during the wait. No TestAlive command may appear.
    QTimer::singleShot(1500, [] { InfoRequestCancel(); });
    QElapsedTimer Timer;
    Timer.start();
    EXPECT_FALSE(Client.Send_cmd_DeviceInitFlash());
    EXPECT_GE(Timer.elapsed(), 1400);  // the keep-alive had its chances
    Client.HeartbeatOff();
    EXPECT_TRUE(CommandsOf(CmdTestAlive).empty());
}

TEST_F(UniSerialInterfaceTest, PlugInWaitEndsWhenTheAdapterIsPulled) {
    Engine().SetName("Adapter");
    ASSERT_TRUE(Client.ConnectInterface());
    int Lost = 0;
    Client.SetOnInterfaceConnectionLost([&](QObject*) { ++Lost; });
    Engine().AddFault(TFourWayFault::Drop, 1, CmdInitFlash);
    InfoClearCancel();  // a cancel left from before would end the wait at once
    // Unplugging at 200 ms must end the plug-in wait well before 3000 ms. The loss is reported
    // exactly once and the display is closed.
    QTimer::singleShot(200, [this] { Rig.Unplug(); });
    QElapsedTimer Timer;
    Timer.start();
    EXPECT_FALSE(Client.Send_cmd_DeviceInitFlash());
    EXPECT_LT(Timer.elapsed(), 3000);
    EXPECT_EQ(Lost, 1);
    EXPECT_FALSE(Client.InterfaceConnected());
    EXPECT_FALSE(InfoIsActive());
}

TEST_F(UniSerialInterfaceTest, DeviceAliveCheckTellsEscFromInterface) {
    int Lost = 0;
    Client.SetOnInterfaceConnectionLost([&](QObject* Sender) {
        EXPECT_EQ(Sender, &Client);
        ++Lost;
    });
    ConnectEsc(1);
    // A silent ESC drops only the device. A TestAlive answered with 0x02, an interface status,
    // drops the whole interface, closes the port and reports the loss once with the client as
    // sender.
    EXPECT_TRUE(Client.CheckDeviceConnectionAlive());
    Engine().SetPresence(0, TSimEsc::Silent);
    EXPECT_FALSE(Client.CheckDeviceConnectionAlive());
    EXPECT_FALSE(Client.DeviceConnected());
    EXPECT_TRUE(Client.InterfaceConnected());
    EXPECT_EQ(Lost, 0);
    Engine().SetPresence(0, TSimEsc::Present);
    ASSERT_TRUE(Client.ConnectDevice(false, 0));
    Engine().AddFault(TFourWayFault::Status, 1, CmdTestAlive, 0x02);
    EXPECT_FALSE(Client.CheckDeviceConnectionAlive());
    EXPECT_FALSE(Client.InterfaceConnected());
    EXPECT_FALSE(Client.ComPort()->Connected());
    EXPECT_EQ(Lost, 1);
}

TEST_F(UniSerialInterfaceTest, AdapterVanishingMidReadIsAFailureAndALostLink) {
    int Lost = 0;
    Client.SetOnInterfaceConnectionLost([&](QObject*) { ++Lost; });
    ConnectEsc(1);
    QByteArray Id;
    ASSERT_TRUE(Client.ReadDeviceUUID_Bytes(Id));
    Engine().AddFault(TFourWayFault::Vanish, 1, CmdRead);
    QByteArray Data;
    // The adapter vanishes during a 600-byte read while a unique id is known. The read fails with
    // no partial data, and the loss is reported once, by the next ConnectDevice.
    EXPECT_FALSE(Client.Send_cmd_DeviceReadFlash(Data, 0x2000, 600));
    EXPECT_TRUE(Data.isEmpty());
    EXPECT_TRUE(Rig.Unplugged());
    // The owner's next action finds the link gone.
    EXPECT_FALSE(Client.ConnectDevice(false, 0));
    EXPECT_FALSE(Client.InterfaceConnected());
    EXPECT_FALSE(Client.ComPort()->Connected());
    EXPECT_EQ(Lost, 1);
}

TEST_F(UniSerialInterfaceTest, AdapterVanishingWithoutUniqueIdEndsTheLinkAtOnce) {
    int Lost = 0;
    Client.SetOnInterfaceConnectionLost([&](QObject*) { ++Lost; });
    ConnectEsc(1);
    Engine().AddFault(TFourWayFault::Vanish, 1, CmdRead);
    QByteArray Data;
    // Without a unique id no reconnect is tried, so the lost link is found and reported during the
    // read itself.
    EXPECT_FALSE(Client.Send_cmd_DeviceReadFlash(Data, 0x2000, 600));
    EXPECT_FALSE(Client.DeviceConnected());
    EXPECT_FALSE(Client.InterfaceConnected());
    EXPECT_EQ(Lost, 1);
}

TEST_F(UniSerialInterfaceTest, TransactionsReportActivity) {
    std::vector<std::pair<bool, bool>> Flow;
    Client.SetOnDeviceDataFlow([&](bool Write, bool On) { Flow.emplace_back(Write, On); });
    ConnectEsc(1);
    Flow.clear();
    // A page erase reports its activity as write flow, turned on twice and off twice. A TestAlive
    // reports one read-flow on/off pair.
    ASSERT_TRUE(Client.Send_cmd_DevicePageErase(0x2000));
    const std::vector<std::pair<bool, bool>> Expected = {
        {true, true}, {true, true}, {true, false}, {true, false}};
    EXPECT_EQ(Flow, Expected);
    Flow.clear();
    ASSERT_TRUE(Client.Send_cmd_InterfaceTestAlive());
    EXPECT_EQ(Flow, (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}}));
}

TEST_F(UniSerialInterfaceTest, KeepAliveTestsTheEscEverySecond) {
    ConnectEsc(1);
    Engine().ClearCommands();
    Client.HeartbeatOn();
    EXPECT_TRUE(Client.IsHeartbeatOn());
    Engine().SetPresence(0, TSimEsc::Silent);
    QElapsedTimer Timer;
    Timer.start();
    // With the ESC silent, the one-second keep-alive drops it only on its first tick, after at
    // least 900 ms. Exactly one TestAlive is sent, and the interface stays connected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Client.DeviceConnected(); }, 3000));
    EXPECT_GE(Timer.elapsed(), 900);
    Client.HeartbeatOff();
    EXPECT_FALSE(Client.IsHeartbeatOn());
    EXPECT_EQ(CommandsOf(CmdTestAlive).size(), 1u);
    // The ESC stopped answering: it is forgotten, the interface stays.
    EXPECT_FALSE(Client.DeviceConnected());
    EXPECT_TRUE(Client.InterfaceConnected());
}

TEST_F(UniSerialInterfaceTest, KeepAliveFindsTheAdapterGoneWithoutFreezing) {
    Engine().SetName("ARDU");
    ASSERT_TRUE(Client.ConnectInterface());
    int Lost = 0;
    Client.SetOnInterfaceConnectionLost([&](QObject*) { ++Lost; });
    Client.HeartbeatOn();
    // ARDU checks only the port, every 100 ms. An unplugged adapter must be reported once, well
    // under 1900 ms, with the heartbeat switched off and no box shown.
    EXPECT_EQ(Client.HeartbeatIntervalMs(), 100);
    Rig.Unplug();
    const int64_t Start = GetTickCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Lost > 0; }, 3000));
    EXPECT_EQ(Lost, 1);
    // No wait for its own busy flag: fast pauses would add its 2000 ms to the program clock.
    EXPECT_LT(GetTickCount() - Start, 1900);
    EXPECT_FALSE(Client.IsHeartbeatOn());
    EXPECT_FALSE(Client.InterfaceConnected());
    // The owner of the link names the lost device; the link shows nothing of its own.
    EXPECT_TRUE(Dialogs.Texts().isEmpty()) << Dialogs.Texts().join('|').toStdString();
}

TEST_F(UniSerialInterfaceTest, SharedPortIsUsedAndLeftOpen) {
    TSerialPort Shared(nullptr, "Flight controller");
    ASSERT_TRUE(OpenRigPort(Shared, Rig));
    TUniSerialInterface Client(nullptr);
    Client.SharePort(&Shared);
    EXPECT_EQ(Client.ComPort(), &Shared);
    EXPECT_TRUE(Client.HeartBeatCheckPortOnly());
    Client.SetBaudrate(115200);
    // On a shared port the baud rate passes through to the port. Disconnecting leaves the port
    // open, and OpenPort afterwards follows the shared port's state.
    EXPECT_EQ(Shared.Baudrate(), 115200);
    ASSERT_TRUE(Client.ConnectInterface());
    Client.SetESCNum(2);
    ASSERT_TRUE(Client.ConnectDevice(false, 0));
    EXPECT_TRUE(Client.DisconnectInterface());
    EXPECT_TRUE(Shared.Connected());
    EXPECT_TRUE(Client.OpenPort(false));
    Shared.Close();
    EXPECT_FALSE(Client.OpenPort(false));
}

TEST_F(UniSerialInterfaceTest, DestroyingTheClientLeavesASharedPortAlone) {
    TSerialPort Shared(nullptr, "Flight controller");
    ASSERT_TRUE(OpenRigPort(Shared, Rig));
    {
        TUniSerialInterface Other(nullptr);
        Other.SharePort(&Shared);
        ASSERT_TRUE(Other.ConnectInterface());
    }
    // Destroying a client that used a shared port must not close that port.
    EXPECT_TRUE(Shared.Connected());
}

TEST_F(UniSerialInterfaceTest, FramesAreLogged) {
    LogSwitchOn();
    LogClear();
    ConnectEsc(1);
    QStringList Lines;
    // The log is a tree. Each item's column strings are joined into one line, and its children are
    // walked depth-first, so nested frame details are searched too.
    std::function<void(const TColTreeViewItem&)> Collect = [&](const TColTreeViewItem& Item) {
        QString Line;
        for (const TColStrRec& Seg : Item.FColStrList)
            Line += Seg.Str;
        Lines << Line;
        for (int Index = 0; Index < Item.Count(); ++Index)
            Collect(*Item.Items(Index));
    };
    for (const auto& Item : LogItems())
        Collect(*Item);
    LogSwitchOff();
    LogClear();
    const QString All = Lines.join('\n');
    EXPECT_TRUE(All.contains("cmd_DeviceInitFlash(#1)")) << All.toStdString();
    EXPECT_TRUE(All.contains("CMD = cmd_ProtocolGetVersion"));
    EXPECT_TRUE(All.contains("FOUND: STM32F051x6"));
    EXPECT_TRUE(All.contains("imVorlek32_VKB:  Connect to ESC#1:"));
}

}  // namespace
