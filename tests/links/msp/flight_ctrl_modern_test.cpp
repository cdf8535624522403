// The link against current firmware, as the simulator's modern variant answers: a late command
// line prompt, the spaced version line, build information with option ids, long replies with a
// 16-bit length and a bootloader jump without reply.

#include "links/msp/flight_ctrl_fixture.h"

#include "foundation/log_tree_text.h"

namespace {

class FlightCtrlModernTest : public FlightCtrlTest {
  protected:
    void SetUp() override {
        FlightCtrlTest::SetUp();
        Sim->Configure([](TFcSimConfig& C) { C = ModernFcSimConfig(); });
    }
};

TEST_F(FlightCtrlModernTest, IdentityKeepsTheRevisionApartFromTheBuildOptions) {
    LogSwitchOn();
    Connect();
    EXPECT_EQ(Link.FCVersionStr(), "4.5.1");
    EXPECT_EQ(Link.ApiVersionStr(), "1.46");
    EXPECT_EQ(Link.FC_BUILD_DATE, "Nov  8 2024");
    EXPECT_EQ(Link.FC_BUILD_TIME, "12:00:00");
    EXPECT_EQ(Link.FC_GIT_REVISION, "77d01ba");
    const QString Log = LogTreeText(LogItems());
    EXPECT_TRUE(Log.contains("FC_VERSION_TEXT: :blue+4.5.1:fuchsia")) << Log.toStdString();
}

TEST_F(FlightCtrlModernTest, CommandLineIsEnteredThoughItsPromptComesLate) {
    ASSERT_TRUE(Link.OpenPort(true));
    EXPECT_TRUE(Link.cmd_CLI_Enter());
    EXPECT_TRUE(Link.CLI_Mode());
    EXPECT_TRUE(Sim->CliActive());
    EXPECT_TRUE(Link.cmd_CLI_Version());
    EXPECT_TRUE(Link.cmd_CLI_Exit());
    EXPECT_FALSE(Link.CLI_Mode());
}

// The spaced line on an otherwise old board, so that only the line's form differs.
TEST_F(FlightCtrlModernTest, SpacedVersionLineDoesNotSpoilTheVersionReadOverMsp) {
    Sim->Configure([](TFcSimConfig& C) {
        const QByteArray Line = ModernFcSimConfig().CliVersionLine;
        C = TFcSimConfig();
        C.FirmwareMinor = 5;
        C.CliVersionLine = Line;
    });
    Connect();
    ASSERT_EQ(Link.FCVersionStr(), "4.5.1");
    ASSERT_TRUE(Link.cmd_CLI_Enter());
    ASSERT_TRUE(Link.cmd_CLI_Version());
    EXPECT_EQ(Link.FCVersionStr(), "4.5.1");
    EXPECT_EQ(Link.FC_BUILD_DATE, "Nov  8 2024");
    EXPECT_EQ(Link.FC_BUILD_TIME, "12:00:00");
    EXPECT_EQ(Link.FC_GIT_REVISION, "77d01ba3b");
}

// Another reply follows the long one at once: read until a pause, the long reply would have
// taken it in.
TEST_F(FlightCtrlModernTest, LongBoxNamesAreReadByTheirLengthWithoutWaitingForAPause) {
    Sim->AddFault(TFcSimFault::OtherAfter, 1, MspCmd::MSP_BOXNAMES, MspCmd::MSP_STATUS);
    ASSERT_TRUE(Link.OpenPort(true));
    ASSERT_TRUE(Link.cmd_MSP_BOXNAMES());
    const QStringList Names = Link.BoxNames();
    ASSERT_EQ(Names.size(), 31);
    EXPECT_EQ(Names.first(), "ARM");
    EXPECT_EQ(Names.last(), "BEEPER MUTE");
    uint8_t Command = 0;
    QByteArray Following;
    EXPECT_TRUE(Link.recv_msp_raw(Command, Following));
    EXPECT_EQ(Command, MspCmd::MSP_STATUS);
    EXPECT_EQ(Following, QByteArray(3, '\x01'));
    EXPECT_TRUE(Link.cmd_MSP_API_Version());  // nothing of the long reply left on the line
}

TEST_F(FlightCtrlModernTest, BootloaderJumpWithoutReplyCountsAsDone) {
    LogSwitchOn();
    ASSERT_TRUE(Link.OpenPort(true));
    EXPECT_TRUE(Link.cmd_Start_Booloader());
    EXPECT_EQ(Sim->BootloaderRequests(), 1);
    EXPECT_FALSE(Link.send_msp(MspCmd::MSP_API_VERSION, {}));  // port closed
    EXPECT_TRUE(LogTreeText(LogItems()).contains("No reply: the flight controller has reset"));
    // Without the request going out there is nothing to count.
    EXPECT_FALSE(Link.cmd_Start_Booloader());
}

}  // namespace
