// MSP replies carry no sequence number: a controller that stops for a while and then answers
// everything it took in must not leave the link reading replies owed to earlier requests.

#include "links/msp/flight_ctrl_fixture.h"

#include "common/program_clock_hold.h"
#include "links/msp/msp_frame.h"

#include <string>
#include <vector>

namespace {

// Far past the end of every test: a controller that never goes on.
constexpr int StallForGoodMs = 600000;

class FlightCtrlReplyOrderTest : public FlightCtrlTest {
  protected:
    // The controller's motor outputs follow the values set, so each read tells which set it
    // answers. The program clock stands still while the controller owes the line, so a busy
    // machine does not make its replies late.
    void SetUp() override {
        FlightCtrlTest::SetUp();
        Sim->Configure([](TFcSimConfig& C) { C.MotorBench = true; });
        HoldProgramClock(Rig);
        Connect();
    }
    void TearDown() override {
        ReleaseProgramClock();
        FlightCtrlTest::TearDown();
    }

    struct TRound {
        bool Set = false;
        bool Read = false;
        uint16_t Motor = 0;
    };

    // One round of the Motors page: the four motors set to Value, then read back.
    TRound SetAndRead(uint16_t Value) {
        Link.SetMotors({Value, Value, Value, Value, 0, 0, 0, 0});
        TRound Round;
        Round.Set = Link.cmd_MSP_SET_MOTOR();
        Round.Read = Link.cmd_MSP_MOTOR();
        Round.Motor = Link.GetMotor(1);
        return Round;
    }

    std::vector<TRound> Run(int Rounds, uint16_t FirstValue) {
        std::vector<TRound> Result;
        for (int Index = 0; Index < Rounds; ++Index)
            Result.push_back(SetAndRead(static_cast<uint16_t>(FirstValue + Index)));
        return Result;
    }

    // Every read that succeeded shows the values its own round set.
    static void ExpectOwnValues(const std::vector<TRound>& Rounds, uint16_t FirstValue) {
        for (std::size_t Index = 0; Index < Rounds.size(); ++Index)
            if (Rounds[Index].Read)
                EXPECT_EQ(Rounds[Index].Motor, FirstValue + Index)
                    << "round " << Index << " read the reply of an earlier round";
    }

    // Nothing is left on the line for a later request to take.
    void ExpectNothingOwed() {
        uint8_t Opcode = 0;
        QByteArray Data;
        EXPECT_FALSE(Link.recv_msp_raw(Opcode, Data))
            << "a reply to command " << int(Opcode) << " was still outstanding";
    }
};

// How long the controller stops; and, for a stall that goes on in parts, until how long after
// the second request of the stall it stops again once the first reply it held went out.
struct TStall {
    int Ms;
    int AgainMs;
};

class FlightCtrlStallTest : public FlightCtrlReplyOrderTest,
                            public testing::WithParamInterface<TStall> {};

TEST_P(FlightCtrlStallTest, EveryRequestAfterTheStallIsAnsweredByItsOwnReply) {
    constexpr int Rounds = 12;
    constexpr uint16_t First = 1100;
    Sim->Configure([](TFcSimConfig& C) { C.StallAgainMs = GetParam().AgainMs; });
    // The third motor command meets the controller stopped: it and what follows in the stall
    // are answered only when it goes on, past their reply waits.
    Sim->AddFault(TFcSimFault::Stall, 1, MspCmd::MSP_SET_MOTOR, GetParam().Ms, 2);
    const std::vector<TRound> Result = Run(Rounds, First);

    EXPECT_FALSE(Result[2].Set);
    ExpectOwnValues(Result, First);
    // The line answers again once the controller goes on: not told as lost.
    for (int Index = Rounds - 4; Index < Rounds; ++Index) {
        EXPECT_TRUE(Result[Index].Set) << "round " << Index;
        EXPECT_TRUE(Result[Index].Read) << "round " << Index;
    }
    ExpectNothingOwed();
}

INSTANTIATE_TEST_SUITE_P(, FlightCtrlStallTest,
                         testing::Values(TStall{1500, 0}, TStall{2500, 0}, TStall{1500, 2500}),
                         [](const testing::TestParamInfo<TStall>& Info) {
                             std::string Name = "Stall" + std::to_string(Info.param.Ms) + "Ms";
                             if (Info.param.AgainMs > 0)
                                 Name += "Again" + std::to_string(Info.param.AgainMs) + "Ms";
                             return Name;
                         });

// A controller keeps what it took in while the port is closed and opened again: the reply it still
// holds for a read sent before says what the motors were then.
TEST_F(FlightCtrlReplyOrderTest, ReplyHeldOverAReopenedPortIsNotTakenByTheNextRead) {
    constexpr int HeldMs = 300;
    Sim->AddFault(TFcSimFault::Stall, 1, MspCmd::MSP_MOTOR, HeldMs);
    ASSERT_TRUE(Link.send_msp(MspCmd::MSP_MOTOR, {}));
    ASSERT_TRUE(WaitForCommands(1));
    Sim->Configure([](TFcSimConfig& C) { C.Motors = {1234, 1234, 1234, 1234, 0, 0, 0, 0}; });
    ASSERT_TRUE(Link.ClosePort());
    ASSERT_TRUE(Link.OpenPort(true));

    const bool Read = Link.cmd_MSP_MOTOR();
    EXPECT_TRUE(Read);
    if (Read)
        EXPECT_EQ(Link.GetMotor(1), 1234) << "the reply held from before the port was reopened";
    ExpectNothingOwed();
}

TEST_F(FlightCtrlReplyOrderTest, ControllerThatNeverGoesOnFailsEveryRequest) {
    Sim->AddFault(TFcSimFault::Stall, 1, MspCmd::MSP_SET_MOTOR, StallForGoodMs, 1);
    const std::vector<TRound> Result = Run(4, 1200);
    EXPECT_TRUE(Result[0].Set);
    EXPECT_TRUE(Result[0].Read);
    for (std::size_t Index = 1; Index < Result.size(); ++Index) {
        EXPECT_FALSE(Result[Index].Set) << "round " << Index;
        EXPECT_FALSE(Result[Index].Read) << "round " << Index;
    }
}

TEST_F(FlightCtrlReplyOrderTest, ResyncRequestWithoutAnAnswerFailsOnlyTheRequestBehindIt) {
    struct TCase {
        const char* Name;
        TFcSimFault Fault;
    };
    // Never answered, as by a controller that did not get it; answered broken, and the line
    // emptied after it.
    const std::vector<TCase> Cases = {{"dropped", TFcSimFault::Drop},
                                      {"broken", TFcSimFault::BadChecksum}};
    const uint8_t FirstResync = TMspReplyOrder::ResyncCommands.front();
    uint16_t First = 1400;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Sim->ClearCommands();
        // A motor read and the next motor command get no reply, so the read after them, whose
        // command is still owed, is resynchronised.
        Sim->AddFault(TFcSimFault::Drop, 1, MspCmd::MSP_MOTOR, 0, 1);
        Sim->AddFault(TFcSimFault::Drop, 1, MspCmd::MSP_SET_MOTOR, 0, 2);
        Sim->AddFault(Case.Fault, 1, FirstResync);
        const std::vector<TRound> Result = Run(5, First);
        EXPECT_EQ(Sim->CommandCount(FirstResync), 1);
        EXPECT_FALSE(Result[1].Read);
        EXPECT_FALSE(Result[2].Set);
        EXPECT_FALSE(Result[2].Read) << "its resynchronising request was not answered";
        for (std::size_t Index = 3; Index < Result.size(); ++Index) {
            EXPECT_TRUE(Result[Index].Set) << "round " << Index;
            EXPECT_TRUE(Result[Index].Read) << "round " << Index;
        }
        ExpectOwnValues(Result, First);
        ExpectNothingOwed();
        First += 100;
    }
}

}  // namespace
