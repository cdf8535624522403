/*
 * Tests TFlightCtrlIntf, the MSP and command-line link to a flight controller, on the
 * FlightCtrlTest fixture, where TFlightCtrlSim answers over a TPtyRig line and pauses are instant
 * unless a test switches real time back on. Sim->AddFault makes chosen replies wrong, late,
 * missing or vanishing. Sim->Configure changes what the controller reports, and Sim->Commands
 * records which queries arrived, so a test can check both what the link decoded and the order of
 * its traffic. The groups cover framing and recovery, the identity chain of a connect, decoding of
 * board, build and feature replies, and the command-line and reboot paths, the latter run at two
 * answer paces.
 */
#include "links/msp/flight_ctrl_fixture.h"

#include "foundation/log_tree_text.h"

#include <QList>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Upper bound, in milliseconds, that the tests give TFlightCtrlSim to finish a reboot started by
// leaving the command line.
constexpr int RebootDoneWaitMs = 5000;

// ---------------------------------------------------------------------------------------------
// Transport

TEST_F(FlightCtrlTest, RequestGoesOutAsOneFrameAndItsReplyComesBack) {
    ASSERT_TRUE(Link.OpenPort(true));
    ASSERT_TRUE(Link.send_msp(MspCmd::MSP_API_VERSION, {}));
    QByteArray Data;
    ASSERT_TRUE(Link.recv_msp(MspCmd::MSP_API_VERSION, Data));
    EXPECT_EQ(Data.toHex(), "00012c");
    // The rig saw exactly one request frame with an empty payload, and no other bytes.
    EXPECT_EQ(Rig.Received().toHex(), "244d3c000101");
}

TEST_F(FlightCtrlTest, ReplyToAnotherCommandIsSkippedWithALogLine) {
    LogSwitchOn();
    // The simulated controller first sends one reply for MSP_STATUS before the API version reply
    // that was asked for.
    Sim->AddFault(TFcSimFault::OtherFirst, 1, MspCmd::MSP_API_VERSION, MspCmd::MSP_STATUS);
    ASSERT_TRUE(Link.OpenPort(true));
    ASSERT_TRUE(Link.send_msp(MspCmd::MSP_API_VERSION, {}));
    QByteArray Data;
    ASSERT_TRUE(Link.recv_msp(MspCmd::MSP_API_VERSION, Data));
    EXPECT_EQ(Data.toHex(), "00012c");
    const QString Log = LogTreeText(LogItems());
    // recv_msp drops the stray reply and logs it exactly once, showing its command as a character,
    // in decimal and in hex.
    EXPECT_EQ(Log.count("recv_msp skipped: CMD = \"e\",101,0x65 :red"), 1) << Log.toStdString();
}

TEST_F(FlightCtrlTest, ErrorReplyKeepsTheLineWhileABrokenReplyFlushesIt) {
    ASSERT_TRUE(Link.OpenPort(true));
    const QByteArray NextReply = TFlightCtrlSim::Frame(MspCmd::MSP_FC_VERSION, "\x04\x03\x01");
    QByteArray Data;
    uint8_t Opcode = 0;

    Sim->AddFault(TFcSimFault::ErrorReply, 1, MspCmd::MSP_API_VERSION);
    ASSERT_TRUE(Link.send_msp(MspCmd::MSP_API_VERSION, {}));
    // Waiting until the simulated controller has taken the query puts its reply on the line before
    // NextReply, so the order of the two is fixed.
    ASSERT_TRUE(WaitForCommands(1));
    Rig.Send(NextReply);
    EXPECT_FALSE(Link.recv_msp(MspCmd::MSP_API_VERSION, Data));
    // An error reply makes recv_msp return false, but its payload is still stored and the line is
    // left alone, so NextReply can be read next.
    EXPECT_EQ(Data.toHex(), "00012c");  // the error reply's payload is kept
    EXPECT_TRUE(Link.recv_msp_raw(Opcode, Data));
    EXPECT_EQ(Opcode, MspCmd::MSP_FC_VERSION);

    Sim->AddFault(TFcSimFault::BadChecksum, 1, MspCmd::MSP_API_VERSION);
    ASSERT_TRUE(Link.send_msp(MspCmd::MSP_API_VERSION, {}));
    ASSERT_TRUE(WaitForCommands(2));
    Rig.Send(NextReply);
    EXPECT_FALSE(Link.recv_msp(MspCmd::MSP_API_VERSION, Data));
    // A checksum failure clears Data and flushes the line, so NextReply is gone as well.
    EXPECT_TRUE(Data.isEmpty());
    EXPECT_FALSE(Link.recv_msp_raw(Opcode, Data));  // flushed with the broken reply
}

TEST_F(FlightCtrlTest, LateReplyIsSkippedByTheNextQuery) {
    LogSwitchOn();
    ASSERT_TRUE(Link.OpenPort(true));
    // The status reply comes 700 late, after cmd_MSP_STATUS has given up waiting.
    Sim->AddFault(TFcSimFault::Late, 1, MspCmd::MSP_STATUS, 700);
    EXPECT_FALSE(Link.cmd_MSP_STATUS());
    // The motor query meets the late status reply first, skips it with a log line, and still reads
    // its own answer, in which motor 1 is 1000.
    EXPECT_TRUE(Link.cmd_MSP_MOTOR());
    EXPECT_EQ(Link.GetMotor(1), 1000);
    EXPECT_TRUE(LogTreeText(LogItems()).contains("recv_msp skipped: CMD = \"e\",101,0x65 "));
}

TEST_F(FlightCtrlTest, BytesAreLoggedOneByOneAtTheHighestLevel) {
    LogSwitchOn();
    const int32_t SavedLevel = Loglevel;
    // Only at Loglevel 4 is each received byte logged on its own line. The level is restored
    // before reading the log, because this fixture's TearDown does not reset it.
    Loglevel = 4;
    ASSERT_TRUE(Link.OpenPort(true));
    EXPECT_TRUE(Link.cmd_MSP_API_Version());
    Loglevel = SavedLevel;
    const QString Log = LogTreeText(LogItems());
    EXPECT_TRUE(Log.contains(" ms \"$\",036,0x24:green")) << Log.toStdString();
    EXPECT_TRUE(Log.contains("Preamble1::blue+\"$\",36,0x24:green")) << Log.toStdString();
    EXPECT_TRUE(Log.contains("FC_API_VERSION_MINOR: :blue+44:fuchsia")) << Log.toStdString();
}

// A controller that goes away while it is signed on to is a lost connection, told once through
// the link's event (its owner names the port), not a port that would not open.
TEST_F(FlightCtrlTest, ControllerVanishingDuringConnectIsOneLostConnectionAndNoConnection) {
    int Lost = 0;
    // The handler counts how often the link reports a lost connection.
    Link.SetOnInterfaceConnectionLost([&Lost](QObject*) { ++Lost; });
    Sim->AddFault(TFcSimFault::Vanish, 1, MspCmd::MSP_BOARD_INFO);
    EXPECT_FALSE(Link.ConnectInterfaceMSP());
    EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
    EXPECT_EQ(Lost, 1);
    EXPECT_TRUE(Dialogs.Boxes.empty()) << Dialogs.Texts().join('|').toStdString();
    // Disconnecting after the failed connect still returns true.
    EXPECT_TRUE(Link.DisconnectInterface(false));
}

TEST_F(FlightCtrlTest, OpenSizeReplyIsReadUntilThePause) {
    // The reply to the variant query comes with the OpenSize fault, and the link still decodes it
    // by reading until the line goes quiet.
    Sim->AddFault(TFcSimFault::OpenSize, 1, MspCmd::MSP_FC_VARIANT);
    ASSERT_TRUE(Link.OpenPort(true));
    EXPECT_TRUE(Link.cmd_MSP_FC_VARIANT());
    EXPECT_EQ(Link.FCVariant(), TFCVariant::BETAFLIGHT);
}

TEST_F(FlightCtrlTest, ClosedPortSendsAndReceivesNothing) {
    // With the port never opened, sending fails at once.
    EXPECT_FALSE(Link.send_msp(MspCmd::MSP_API_VERSION, {}));
    uint8_t Opcode = 7;
    QByteArray Data = "x";
    EXPECT_FALSE(Link.recv_msp_raw(Opcode, Data));
    // recv_msp_raw resets Opcode to 0 and empties Data even when it fails, so callers never see
    // stale values.
    EXPECT_EQ(Opcode, 0);
    EXPECT_TRUE(Data.isEmpty());
    EXPECT_TRUE(Rig.Received().isEmpty());
}

TEST_F(FlightCtrlTest, PortThatCannotOpenShowsItsBoxWhateverTheWarningsSay) {
    // Once the rig's link is gone the port path no longer exists, and OpenPort(false) still shows
    // exactly one error box.
    Rig.RemoveLink();
    EXPECT_FALSE(Link.OpenPort(false));
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_TRUE(Dialogs.Texts()[0].startsWith("Connection to Flightcontroller at "));
    EXPECT_TRUE(Dialogs.Texts()[0].contains("\n\nPlease check usb/serial port settings"));
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
}

// ---------------------------------------------------------------------------------------------
// Connecting and identity

TEST_F(FlightCtrlTest, IdentityFollowsTheVariantAndVersions) {
    struct TCase {
        QByteArray Identifier;
        uint8_t ApiMinor;
        TFCVariant Variant;
        const char* Name;
    };
    // Identifiers are matched exactly: lower-case "btfl" and the five-letter "ABCDE" both give
    // Unknown, while IntfPref always uses the raw identifier plus " MSP". ApiVersion is 100 plus
    // the minor, so minor 43 gives 143 and "1.43".
    const std::vector<TCase> Cases = {
        {"BTFL", 43, TFCVariant::BETAFLIGHT, "Betaflight"},
        {"btfl", 43, TFCVariant::FCFW_UNKNOWN, "Unknown"},
        {"MWII", 20, TFCVariant::MULTIWII, "MultiWii"},
        {"BAFL", 31, TFCVariant::BASEFLIGHT, "Baseflight"},
        {"CLFL", 35, TFCVariant::CLEANFLIGHT, "Cleanflight"},
        {"INAV", 40, TFCVariant::INAVFLIGHT, "iNavFlight"},
        {"RCFL", 36, TFCVariant::RACEFLIGHT, "Raceflight"},
        {"DRON", 36, TFCVariant::DRONIN, "dRonin"},
        {"ARDU", 0, TFCVariant::ARDUPILOT, "Ardupilot"},
        {"KISS", 36, TFCVariant::KISS, "KISS"},
        {"EMUF", 44, TFCVariant::EMUF, "EmuFlight"},
        {"ABCDE", 44, TFCVariant::FCFW_UNKNOWN, "Unknown"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Identifier.toStdString());
        Sim->Configure([&](TFcSimConfig& C) {
            C.Variant = Case.Identifier;
            C.ApiMinor = Case.ApiMinor;
        });
        Sim->ClearCommands();
        ASSERT_TRUE(Link.ConnectInterfaceMSP()) << Dialogs.Texts().join('|').toStdString();
        EXPECT_EQ(Link.IntfMode(), TIntfMode::if_MSP);
        EXPECT_EQ(Link.FCVariant(), Case.Variant);
        EXPECT_EQ(Link.VariantName(), Case.Name);
        EXPECT_EQ(Link.IntfPref(), QString::fromLatin1(Case.Identifier) + " MSP");
        EXPECT_EQ(Link.ApiVersion(), 100 + Case.ApiMinor);
        EXPECT_EQ(Link.ApiVersionStr(), QStringLiteral("1.%1").arg(Case.ApiMinor));
        EXPECT_EQ(Link.FCVersion(), 431);
        EXPECT_EQ(Link.FCVersionStr(), "4.3.1");
        EXPECT_EQ(Link.InterfaceVersionStr(), "4.3.1");
        // Box ids are not asked of Ardupilot, and the advanced config is asked only from API minor
        // 21 on, so MultiWii at 20 skips it.
        EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_BOXIDS),
                  Case.Variant == TFCVariant::ARDUPILOT ? 0 : 1);
        EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_ADVANCED_CONFIG), Case.ApiMinor >= 21 ? 1 : 0);
        // Disconnecting resets the mode and the variant, so every case starts from an unconnected
        // link.
        Link.DisconnectInterface(true);
        EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
        EXPECT_EQ(Link.FCVariant(), TFCVariant::FCFW_UNKNOWN);
    }
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(FlightCtrlTest, ConnectionAsksTheIdentityChainInOrder) {
    ASSERT_TRUE(Link.ConnectInterfaceMSP());
    // The first API version query is the ping and the second is the decoded query; the rest follow
    // in the order the connect asks them.
    const std::vector<uint8_t> Expected = {
        MspCmd::MSP_API_VERSION,     MspCmd::MSP_API_VERSION,    MspCmd::MSP_FC_VARIANT,
        MspCmd::MSP_FC_VERSION,      MspCmd::MSP_BOARD_INFO,     MspCmd::MSP_BUILD_INFO,
        MspCmd::MSP_ADVANCED_CONFIG, MspCmd::MSP_FEATURE_CONFIG, MspCmd::MSP_BOXIDS};
    EXPECT_EQ(Sim->Commands(), Expected);
    EXPECT_EQ(Link.FC_BOARD_IDENTIFIER, "S405");
    EXPECT_EQ(Link.FC_BOARD_NAME, "SIMBOARD");
    EXPECT_EQ(Link.FC_motorPwmProtocol, TMotorPwmProtocol::PWM_TYPE_DSHOT300);
    EXPECT_EQ(Link.BoxIds().toHex(), "0001020627");
}

TEST_F(FlightCtrlTest, FailedQueryDuringConnectLeavesTheLinkDisconnectedWithOneBox) {
    // The board refuses the box id query, the last step of the chain.
    Sim->Configure([](TFcSimConfig& C) { C.Unsupported.insert(MspCmd::MSP_BOXIDS); });
    EXPECT_FALSE(Link.ConnectInterfaceMSP());
    EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
    EXPECT_FALSE(Link.InterfaceConnectedMSP());
    // A failed connect also closes the port, so later sends fail.
    EXPECT_FALSE(Link.send_msp(MspCmd::MSP_API_VERSION, {}));  // port closed
    ASSERT_EQ(Dialogs.Texts(),
              QStringList{"Connection to Flightcontroller failed!\nPlease check usb/serial Port- "
                          "und power-connections to the Interface!"});
}

TEST_F(FlightCtrlTest, ConnectionRetriesTheApiVersionThreeTimes) {
    // Garbage answers the first three API version queries, and the ping counts as one of them.
    Sim->AddFault(TFcSimFault::Garbage, 3, MspCmd::MSP_API_VERSION, 4);
    ASSERT_TRUE(Link.ConnectInterfaceMSP());
    // The ping and two attempts answered with garbage, then the third attempt.
    EXPECT_EQ(Sim->CommandCount(MspCmd::MSP_API_VERSION), 4);
}

TEST_F(FlightCtrlTest, BoardInformationIsDecodedAsFarAsItReaches) {
    QByteArray Full("S7X2");
    Full.append(QByteArray::fromHex("0300"));  // hardware revision 3
    Full.append('\x02');                       // OSD on the controller
    Full.append('\x41');                       // VCP and RX bind
    Full.append("\x05STM7X");
    Full.append("\x04NAME");
    Full.append("\x03MAN");
    const QByteArray Signature(32, 'S');
    struct TCase {
        const char* Name;
        QByteArray Payload;
        QString Identifier;
        uint16_t Revision;
        uint8_t Osd;
        bool Vcp;
        bool RxBind;
        QString Target;
        QString Board;
        QString Manufacturer;
        QString Signature;
        uint8_t McuId;
    };
    // Each case ends the payload at a different point. Six bytes give the identifier and revision.
    // Eight bytes add the OSD byte and the capability flags 0x41. A payload that reaches through
    // the signature but lacks the MCU id byte leaves both the signature and McuId (255) unset.
    // Blanks around the identifier are trimmed. A length byte of 0xC8 (200) with only three bytes
    // left yields "ABC".
    const std::vector<TCase> Cases = {
        {"six bytes", Full.left(6), "S7X2", 3, 0, false, false, "", "", "", "", 255},
        {"up to the capabilities", Full.left(8), "S7X2", 3, 2, true, true, "", "", "", "", 255},
        {"signature without MCU id", Full + Signature, "S7X2", 3, 2, true, true, "STM7X", "NAME",
         "MAN", "", 255},
        {"complete", Full + Signature + '\x07', "S7X2", 3, 2, true, true, "STM7X", "NAME", "MAN",
         QString(32, 'S'), 7},
        {"blanks around the identifier", QByteArray(" F4 \x01\x00", 6), "F4", 1, 0, false, false,
         "", "", "", "", 255},
        {"text longer than the reply",
         Full.left(8) + QByteArray("\xC8"
                                   "ABC",
                                   4),
         "S7X2", 3, 2, true, true, "ABC", "", "", "", 255},
    };
    // The port is opened once, and each case only swaps the board info the simulated controller
    // sends.
    ASSERT_TRUE(Link.OpenPort(true));
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sim->Configure([&](TFcSimConfig& C) { C.BoardInfo = Case.Payload; });
        ASSERT_TRUE(Link.cmd_MSP_BOARD_INFO());
        EXPECT_EQ(Link.FC_BOARD_IDENTIFIER, Case.Identifier);
        EXPECT_EQ(Link.FC_BOARD_HARDWARE_REVISION, Case.Revision);
        EXPECT_EQ(Link.FC_BOARD_OSD, Case.Osd);
        EXPECT_EQ(Link.FC_TARGET_HAS_VCP, Case.Vcp);
        EXPECT_EQ(Link.FC_TARGET_SUPPORTS_RX_BIND, Case.RxBind);
        // No case sets the capability bit for soft serial, so it stays false every time.
        EXPECT_FALSE(Link.FC_TARGET_HAS_SOFTSERIAL);
        EXPECT_EQ(Link.FC_BOARD_TARGETNAME, Case.Target);
        EXPECT_EQ(Link.FC_BOARD_NAME, Case.Board);
        EXPECT_EQ(Link.FC_BOARD_MANUFACTURER, Case.Manufacturer);
        EXPECT_EQ(Link.FC_BOARD_SIGNATURE, Case.Signature);
        EXPECT_EQ(Link.FC_MCU_TYPE_ID, Case.McuId);
    }
}

TEST_F(FlightCtrlTest, McuTypeNamesShiftFromApi144) {
    LogSwitchOn();
    struct TCase {
        uint8_t ApiMinor;
        uint8_t McuId;
        const char* Expected;
    };
    // The same MCU id gets a different name at API minor 43 and at 44, and an id past the end of
    // the table is shown as "Unknown MCU".
    const std::vector<TCase> Cases = {{44, 1, "1 = F40X"},          {43, 1, "1 = F103"},
                                      {44, 0, "0 = SIMULATOR"},     {44, 17, "17 = AT32"},
                                      {44, 18, "18 = Unknown MCU"}, {43, 19, "19 = AT32"}};
    ASSERT_TRUE(Link.OpenPort(true));
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Expected);
        Sim->Configure([&](TFcSimConfig& C) {
            C.ApiMinor = Case.ApiMinor;
            // Eleven bytes of board data plus the 32-byte signature are needed before the MCU id
            // byte is read, as the board information test shows.
            C.BoardInfo = QByteArray("S405\0\0\0\0\0\0\0", 11) + QByteArray(32, '\0') +
                          static_cast<char>(Case.McuId);
        });
        LogClear();
        // The API version is asked before the board info each time, because the name chosen for
        // the MCU id depends on it.
        ASSERT_TRUE(Link.cmd_MSP_API_Version());
        ASSERT_TRUE(Link.cmd_MSP_BOARD_INFO());
        EXPECT_TRUE(
            LogTreeText(LogItems())
                .contains(QStringLiteral("FC_MCU_TYPE_ID: :blue+%1:fuchsia").arg(Case.Expected)))
            << LogTreeText(LogItems()).toStdString();
    }
}

TEST_F(FlightCtrlTest, BuildFeaturesAndBoxNamesAreDecoded) {
    Sim->Configure([](TFcSimConfig& C) {
        // Date, time and git revision arrive as fixed-width fields with no separators: "Jul 13
        // 2022", "03:32:52" and "8d4f005", followed by padding.
        C.BuildInfo = QByteArray("Jul 13 202203:32:528d4f005\0\0\0", 29);
        C.Features = (1u << 12) | (1u << 27) | (1u << 1) | (1u << 29);
        // Names are split at ';'. Reading stops at the NUL, so "junk" is dropped, and so is the
        // empty piece after the last ';'.
        C.BoxNames = QByteArray("ARM;ANGLE;HORIZON;\0junk", 23);
    });
    ASSERT_TRUE(Link.OpenPort(true));
    ASSERT_TRUE(Link.cmd_MSP_BUILD_INFO());
    EXPECT_EQ(Link.FC_BUILD_DATE, "Jul 13 2022");
    EXPECT_EQ(Link.FC_BUILD_TIME, "03:32:52");
    EXPECT_EQ(Link.FC_GIT_REVISION, "8d4f005");
    ASSERT_TRUE(Link.cmd_MSP_FEATURE_CONFIG());
    EXPECT_TRUE(Link.FC_FEATURE_3D);
    EXPECT_TRUE(Link.IsFeature3D());
    EXPECT_TRUE(Link.FC_FEATURE_ESC_SENSOR);
    EXPECT_TRUE(Link.FC_FEATURE_DYNAMIC_FILTER);
    EXPECT_TRUE(Link.useESCSensor());
    EXPECT_FALSE(Link.FC_FEATURE_RX_PPM);
    EXPECT_FALSE(Link.FC_FEATURE_INFLIGHT_ACC_CAL);
    ASSERT_TRUE(Link.cmd_MSP_BOXNAMES());
    EXPECT_EQ(Link.BoxNames(), (QStringList{"ARM", "ANGLE", "HORIZON"}));

    // A failed feature query leaves the flags cleared.
    Sim->AddFault(TFcSimFault::Drop, 1, MspCmd::MSP_FEATURE_CONFIG);
    EXPECT_FALSE(Link.cmd_MSP_FEATURE_CONFIG());
    EXPECT_FALSE(Link.FC_FEATURE_3D);
}

TEST_F(FlightCtrlTest, ClearKeepsTheEscCountsAndDisconnectClearsTheRest) {
    Sim->Configure([](TFcSimConfig& C) { C.ApiMinor = 42; });
    Connect();
    ASSERT_TRUE(Link.cmd_MSP_MOTOR_CONFIG());
    ASSERT_EQ(Link.FC_MotorCount, 4);
    // Clear keeps the motor count and the firmware version, but resets the other decoded values,
    // the API version text and the mode.
    Link.Clear();
    EXPECT_EQ(Link.FC_MotorCount, 4);
    EXPECT_EQ(Link.FC_minthrottle, 0);
    EXPECT_EQ(Link.ApiVersionStr(), "0");
    EXPECT_EQ(Link.FCVersion(), 431);
    EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
}

TEST_F(FlightCtrlTest, HeartBeatAsksTheApiVersion) {
    ASSERT_TRUE(Link.OpenPort(true));
    EXPECT_TRUE(Link.cmd_MSP_HeartBeat());
    EXPECT_EQ(Sim->Commands(), std::vector<uint8_t>{MspCmd::MSP_API_VERSION});
    // The heartbeat only sends the API version query and checks for an answer. It does not decode
    // it, so ApiVersion stays 0.
    EXPECT_EQ(Link.ApiVersion(), 0);  // not decoded
}

// ---------------------------------------------------------------------------------------------
// Command line and reboot

TEST_F(FlightCtrlTest, CommandLineAnswerIsCappedWhenTheControllerNeverStops) {
    ASSERT_TRUE(Link.OpenPort(true));
    // Thirty chunks of 200 bytes, 6000 in all, keep arriving while CLI_Clear reads, and it keeps
    // only 2048 of them.
    for (int Chunk = 0; Chunk < 30; ++Chunk)
        Rig.Send(QByteArray(200, 'x'), 10);
    EXPECT_EQ(Link.CLI_Clear().size(), 2048);
}

// Clearing reads the line empty even past the characters it keeps, so the next reply is whole.
TEST_F(FlightCtrlTest, CommandLineClearEmptiesTheLineBeyondWhatItKeeps) {
    ASSERT_TRUE(Link.OpenPort(true));
    // 2100 bytes are waiting: 2048 are returned and the other 52 must still be drained so that the
    // next MSP query reads its own reply.
    Rig.Send(QByteArray(2100, 'x'));
    EXPECT_EQ(Link.CLI_Clear(), QString(2048, 'x'));
    EXPECT_TRUE(Link.cmd_MSP_API_Version());
}

TEST_F(FlightCtrlTest, VersionLineIsParsedLooselyAndNeedsItsClosingPrompt) {
    Sim->Configure([](TFcSimConfig& C) {
        C.CliVersionLine = "Betaflight/SIMF4 v4.3.1 Jul 13 2022 / 03:32:52 (8d4f005)";
    });
    ASSERT_TRUE(Link.OpenPort(true));
    ASSERT_TRUE(Link.cmd_CLI_Enter());
    EXPECT_TRUE(Link.cmd_CLI_Version());
    EXPECT_EQ(Link.FCVersionStr(), "0.3.1");  // "v4" is no number

    // Without command-line answers the closing prompt never comes, so the version command fails
    // even though the line can be parsed.
    Sim->Configure([](TFcSimConfig& C) { C.CliAnswers = false; });
    EXPECT_FALSE(Link.cmd_CLI_Version());
}

TEST_F(FlightCtrlTest, RebootTakesTheNodeAwayAndWaitsForItsReturn) {
    // Real pauses are needed here, because the reboot wait has to span the time the simulated
    // controller is away.
    StopWatchTesting::SetFastPauses(false);
    ASSERT_TRUE(Link.OpenPort(true));
    EXPECT_TRUE(Link.cmd_MSP_REBOOT(3000));
    EXPECT_EQ(Sim->Reboots(), 1);
    // The controller ignores everything while it reboots: an answered query came after it.
    EXPECT_EQ(Sim->Commands(), (std::vector<uint8_t>{MspCmd::MSP_REBOOT, MspCmd::MSP_API_VERSION}));
    // 144 comes from decoding the API version query sent once the node was back.
    EXPECT_EQ(Link.ApiVersion(), 144);
    EXPECT_FALSE(Link.send_msp(MspCmd::MSP_API_VERSION, {}));  // left closed
}

TEST_F(FlightCtrlTest, RebootWaitEndsWhenTheNodeStaysAway) {
    StopWatchTesting::SetFastPauses(false);
    Sim->Configure([](TFcSimConfig& C) {
        // The node vanishes at once and would return only after a minute.
        C.RebootGoneAfterMs = 0;
        C.RebootBackAfterMs = 60000;
    });
    ASSERT_TRUE(Link.OpenPort(true));
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Link.cmd_MSP_REBOOT(500));
    // The 500 wait bounds the whole call: it gives up well within 3 seconds instead of waiting for
    // the node to return.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(3));
    EXPECT_FALSE(Link.IsPortAvailable());
}

// A command line that answers at once, and one whose every answer comes a few hundred ms late:
// a busy controller, or a machine too busy to run the program on time.
class FlightCtrlCliPaceTest : public FlightCtrlTest, public testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        FlightCtrlTest::SetUp();
        // The test parameter sets how late, in ms, every command-line answer arrives.
        Sim->Configure([LateMs = GetParam()](TFcSimConfig& C) { C.CliLateMs = LateMs; });
    }
};

TEST_P(FlightCtrlCliPaceTest, CommandLineEnterVersionAndExitWithReboot) {
    ASSERT_TRUE(Link.OpenPort(true));
    EXPECT_FALSE(Link.CheckIsCliActive());
    EXPECT_FALSE(Link.cmd_CLI_Version());  // only on the command line

    ASSERT_TRUE(Link.cmd_CLI_Enter());
    EXPECT_TRUE(Link.CLI_Mode());
    EXPECT_TRUE(Sim->CliActive());
    EXPECT_TRUE(Link.CheckIsCliActive());

    ASSERT_TRUE(Link.cmd_CLI_Version());
    EXPECT_EQ(Link.FCVersionStr(), "4.3.1");
    // The command-line path keeps the spaces around the date and time found in the version line,
    // unlike the trimmed MSP build info.
    EXPECT_EQ(Link.FC_BUILD_DATE, "Jul 13 2022 ");
    EXPECT_EQ(Link.FC_BUILD_TIME, " 03:32:52 ");
    EXPECT_EQ(Link.FC_GIT_REVISION, "8d4f005");

    ASSERT_TRUE(Link.cmd_CLI_Exit());
    EXPECT_FALSE(Link.CLI_Mode());
    // Leaving the command line with "exit" makes the simulated controller reboot, and the test
    // waits for that to finish.
    ASSERT_TRUE(Sim->WaitRebootDone(RebootDoneWaitMs));
    EXPECT_EQ(Sim->Reboots(), 1);
    EXPECT_FALSE(Sim->CliActive());
    EXPECT_EQ(Sim->CliLines(), (std::vector<QByteArray>{"version", "exit"}));
}

// The connection's last fall-back finds the command line by its prompt and leaves it with "exit";
// the reboot that follows leaves the port closed, so the connection itself fails. The reboot wait
// takes its real time: cut short, it would end while the node is away, and whether the node is
// back when the connection looks for it would depend on how busy the machine is.
TEST_P(FlightCtrlCliPaceTest, ControllerStuckInItsCommandLineIsTakenOutButNotConnected) {
    StopWatchTesting::SetFastPauses(false);
    LogSwitchOn();
    ASSERT_TRUE(Link.OpenPort(true));
    ASSERT_TRUE(Link.cmd_CLI_Enter());
    // Closing the port and clearing the link make it forget it was on the command line, so the
    // connect has to find the prompt for itself.
    ASSERT_TRUE(Link.ClosePort());
    Link.Clear();
    EXPECT_FALSE(Link.ConnectInterfaceMSP());
    ASSERT_TRUE(Sim->WaitRebootDone(RebootDoneWaitMs));
    EXPECT_FALSE(Sim->CliActive());
    EXPECT_EQ(Sim->Reboots(), 1);
    const std::vector<QByteArray> Lines = Sim->CliLines();
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back(), "exit") << LogTreeText(LogItems()).toStdString();
    EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
    // The only box is the one for the failed connection.
    EXPECT_EQ(Dialogs.Boxes.size(), 1u) << LogTreeText(LogItems()).toStdString();
}

// The suite runs once with answers at once and once with answers 300 ms late. The name generator
// turns these into AnswersAtOnce and Answers300MsLate.
INSTANTIATE_TEST_SUITE_P(, FlightCtrlCliPaceTest, testing::Values(0, 300),
                         [](const testing::TestParamInfo<int>& Info) {
                             return Info.param == 0
                                        ? std::string("AnswersAtOnce")
                                        : "Answers" + std::to_string(Info.param) + "MsLate";
                         });

TEST_F(FlightCtrlTest, CliModeSwitchConnectsEntersAndLeaves) {
    // Switching CLI mode on from an unconnected link first connects over MSP and then enters the
    // command line.
    Link.SetCLI_Mode(true);
    EXPECT_TRUE(Link.InterfaceConnectedMSP());
    EXPECT_TRUE(Link.CLI_Mode());
    EXPECT_TRUE(Sim->CliActive());
    // Switching it off leaves the command line, which reboots the simulated controller once.
    Link.SetCLI_Mode(false);
    EXPECT_FALSE(Link.CLI_Mode());
    ASSERT_TRUE(Sim->WaitRebootDone(RebootDoneWaitMs));
    EXPECT_EQ(Sim->Reboots(), 1);
}

TEST_F(FlightCtrlTest, DisconnectLeavesTheCommandLine) {
    Connect();
    ASSERT_TRUE(Link.cmd_CLI_Enter());
    EXPECT_TRUE(Link.DisconnectInterface(false));
    // "exit" is the only command-line line sent, so a disconnect leaves the command line without
    // asking for anything else.
    EXPECT_EQ(Sim->CliLines(), std::vector<QByteArray>{"exit"});
    EXPECT_FALSE(Link.CLI_Mode());
    EXPECT_EQ(Link.IntfMode(), TIntfMode::if_None);
    EXPECT_TRUE(Link.DisconnectInterface(false));  // twice is harmless
}

TEST_F(FlightCtrlTest, BootloaderRequestIsOneByteOutsideAFrame) {
    ASSERT_TRUE(Link.OpenPort(true));
    EXPECT_TRUE(Link.cmd_Start_Booloader());
    // The request is the single byte "R" sent raw, with no MSP frame around it.
    EXPECT_EQ(Rig.Received(), "R");
    EXPECT_EQ(Sim->BootloaderRequests(), 1);
    // The port is closed after the request, so later sends fail.
    EXPECT_FALSE(Link.send_msp(MspCmd::MSP_API_VERSION, {}));  // port closed
}

}  // namespace
