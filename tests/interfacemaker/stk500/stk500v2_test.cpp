/*
 * Drives the STK500 version 2 client against a simulated board over the rig's port: connect,
 * heartbeat, flash and EEPROM transfers, and failures. Each test calls Start for a fresh simulator
 * and client, acts through the client, then reads the simulator's recorded frames, commands,
 * memory and hang state, along with the client's status, error text and dialogs. CommandsOf
 * filters the simulator's log by the command codes below. Loops that need a clean board reset
 * Client and Rig before starting again.
 */
#include "interfacemaker/stk500/stk500_rig.h"

#include "interfacemaker/stk500/stk500v2.h"
#include "sim/stk500v2_sim.h"

#include "foundation/util/silent_abort.h"

#include <QElapsedTimer>

#include <vector>

namespace {

// Command codes as the board sees them.
constexpr uint8_t SignOn = 0x01;
constexpr uint8_t GetParameter = 0x03;
constexpr uint8_t LoadAddress = 0x06;
constexpr uint8_t ChipErase = 0x12;
constexpr uint8_t ProgramFlash = 0x13;
constexpr uint8_t ReadFlash = 0x14;
constexpr uint8_t Heartbeat = 0x3D;

// An ATmega328P behind a version 2 bootloader: a chip the ISP table knows.
TStk500v2SimConfig Atmega328() {
    // Every other test runs on the default simulator, which reports an ATmega2560 with 262144
    // bytes of flash.
    TStk500v2SimConfig Config;
    Config.Signature = {0x1E, 0x95, 0x0F};
    Config.FlashSize = 32768;
    Config.BootSize = 2048;
    Config.EepromSize = 1024;
    return Config;
}

class Stk500v2Test : public Stk500RigTest<TStk500v2Sim, TStk500v2> {
  protected:
    // Starts the simulator first, because the client is built on the port that the simulator's rig
    // provides.
    TStk500v2& Start(const TStk500v2SimConfig& Config = TStk500v2SimConfig()) {
        StartSim(Config);
        Client = std::make_unique<TStk500v2>(nullptr, &Port);
        Client->SetArduinoBLMode(true);
        return *Client;
    }
};

// The six connect frames are numbered 0 to 5 by their second byte, which leaves the counter at 6.
// The first frame's checksum is 1b^00^00^01^0e^01 = 15. Frame 3 carries the SPI multi command
// 0x1D, and two frames read parameters 0x91 and 0x92.
TEST_F(Stk500v2Test, ConnectNumbersEveryFrame) {
    TStk500v2& C = Start();
    ASSERT_TRUE(C.Connect());
    EXPECT_EQ(C.Status(), TBootloaderStatus::stConnected);
    EXPECT_EQ(C.ProgSignature(), "AVRISP_2");
    EXPECT_EQ(C.AVRSignatureConnected(), 0x1E9801);
    EXPECT_EQ(C.AVRDeviceName(), "ATmega2560");
    EXPECT_EQ(C.FlashSizeForApp(), 262144 - 1024);
    const std::vector<QByteArray> Frames = Sim->Frames();
    ASSERT_EQ(Frames.size(), 6u);
    for (size_t Index = 0; Index < Frames.size(); ++Index) {
        EXPECT_EQ(static_cast<uint8_t>(Frames[Index].at(1)), Index);
        EXPECT_EQ(Stk500v2SimChecksum(Frames[Index]), 0);
    }
    EXPECT_EQ(Frames[0], QByteArray::fromHex("1b0000010e0115"));
    EXPECT_EQ(Frames[3].mid(5, 8), QByteArray::fromHex("1d04040030000000"));
    EXPECT_EQ(CommandsOf({GetParameter}),
              (std::vector<TStk500v2SimCommand>{{GetParameter, 0x91, 0}, {GetParameter, 0x92, 0}}));
    EXPECT_EQ(C.SequenceNumber(), 6);
    EXPECT_TRUE(C.Disconnect());
    EXPECT_EQ(C.Status(), TBootloaderStatus::stDisconnected);
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

TEST_F(Stk500v2Test, SignatureWithoutTheSpiEchoIsAccepted) {
    TStk500v2SimConfig Config;
    Config.SpiEcho = false;
    TStk500v2& C = Start(Config);
    ASSERT_TRUE(C.Connect());
    EXPECT_EQ(C.AVRSignatureConnected(), 0x1E9801);
}

TEST_F(Stk500v2Test, HeartbeatKeepsTheLinkAndNoticesItsLoss) {
    TStk500v2& C = Start();
    int Lost = 0;
    C.OnInterfaceConnectionLost = [&](QObject* Sender) {
        EXPECT_EQ(Sender, &C);
        ++Lost;
    };
    ASSERT_TRUE(C.Connect());
    // One interval plus 300 ms lets out exactly one heartbeat. It carries sequence 6 and checksum
    // 1b^06^00^01^0e^3d = 2f.
    PumpEvents(Stk500v2HeartbeatIntervalMs + 300);
    ASSERT_EQ(CommandsOf({Heartbeat}).size(), 1u);
    EXPECT_EQ(Sim->Frames().back(), QByteArray::fromHex("1b0600010e3d2f"));
    EXPECT_EQ(C.Status(), TBootloaderStatus::stConnected);
    // A single dropped answer is enough. Within three intervals the status turns to lost, the
    // callback fires once with the client as sender, and the port is closed.
    Sim->ArmFault(Heartbeat, 1, {TSimFaultKind::Drop});
    QElapsedTimer Timer;
    Timer.start();
    while (Lost == 0 && Timer.elapsed() < 3 * Stk500v2HeartbeatIntervalMs)
        PumpEvents(10);
    EXPECT_EQ(C.Status(), TBootloaderStatus::stLostConnection);
    EXPECT_EQ(Lost, 1);
    EXPECT_FALSE(C.PortOpened());
}

// 300 bytes take one address load and two blocks: 256 bytes, then 300 - 256 = 44.
TEST_F(Stk500v2Test, ThreeHundredBytesGoInOneLoadAndTwoBlocks) {
    TStk500v2& C = Start();
    ASSERT_TRUE(C.Connect());
    const QByteArray Image = RandomImage(300);
    ASSERT_TRUE(C.WriteFlash(Image, 0, false)) << C.LastError().toStdString();
    // The Mega's flash has more than 64 K words: the address asks for its extended byte.
    EXPECT_EQ(CommandsOf({LoadAddress, ProgramFlash}),
              (std::vector<TStk500v2SimCommand>{
                  {LoadAddress, 0x80000000u, 0}, {ProgramFlash, 0, 256}, {ProgramFlash, 256, 44}}));
    EXPECT_EQ(Sim->Flash().left(300), Image);
}

// The real Mega 2560 bootloader moves flash in words and counts down by two: a block of an odd
// count never ends. The simulator hangs the same way on such a block.
TEST_F(Stk500v2Test, AnOddFlashBlockHangsTheBootloaderForGood) {
    Start();
    ASSERT_TRUE(Port.Open(false));
    // The frame is built by hand because the client would not send it. Size 0x000D counts 13 body
    // bytes: command 0x13, the odd count 0003, seven zero bytes and three data bytes.
    QByteArray Frame = QByteArray::fromHex(
        "1b00000d0e130003"
        "00000000000000"
        "a5a5a5");
    Frame.append(static_cast<char>(Stk500v2SimChecksum(Frame)));
    ASSERT_TRUE(Port.WriteBytes(Frame));
    QByteArray Answer;
    // No answer comes, and the flash stays erased.
    Port.ReadBytes(Answer, 1);
    EXPECT_TRUE(Answer.isEmpty());
    EXPECT_TRUE(Sim->Hung());
    EXPECT_EQ(Sim->Flash().left(4), QByteArray(4, '\xFF'));
    // Once the simulator has hung, even a well-formed sign-on gets no answer.
    ASSERT_TRUE(Port.WriteBytes(QByteArray::fromHex("1b0100010e0114")));
    Port.ReadBytes(Answer, 1);
    EXPECT_TRUE(Answer.isEmpty());
}

// Every block goes as whole words: the odd byte at the end gets the erased value beside it, and
// the read-back of the verify asks for whole words too.
TEST_F(Stk500v2Test, ImagesOfOddLengthWriteAndVerify) {
    TStk500v2& C = Start();
    ASSERT_TRUE(C.Connect());
    // Each length is rounded up to whole words. For example, 301 gives blocks of 256 and 301 - 256
    // + 1 = 46 bytes, and the padding byte is 0xFF. The four blocks are two writes followed by two
    // verify reads.
    for (const int Length : {257, 301, 511}) {
        SCOPED_TRACE(Length);
        // Counting from this mark keeps the earlier lengths of the loop out of the count.
        const size_t Before = Sim->Commands().size();
        const QByteArray Image = RandomImage(Length, static_cast<unsigned>(Length));
        ASSERT_TRUE(C.WriteFlash(Image, 0, true)) << C.LastError().toStdString();
        EXPECT_FALSE(Sim->Hung());
        EXPECT_EQ(Sim->Flash().left(Length + 1), Image + '\xFF');
        const std::vector<TStk500v2SimCommand> All = Sim->Commands();
        std::vector<TStk500v2SimCommand> Blocks;
        for (size_t Index = Before; Index < All.size(); ++Index)
            if (All[Index].Cmd == ProgramFlash || All[Index].Cmd == ReadFlash)
                Blocks.push_back(All[Index]);
        ASSERT_EQ(Blocks.size(), 4u);
        EXPECT_EQ(Blocks[1], (TStk500v2SimCommand{ProgramFlash, 256, Length - 256 + 1}));
        EXPECT_EQ(Blocks[3], (TStk500v2SimCommand{ReadFlash, 256, Length - 256 + 1}));
    }
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

TEST_F(Stk500v2Test, WriteOffTheBlockGridIsRefusedWithoutSending) {
    TStk500v2& C = Start();
    ASSERT_TRUE(C.Connect());
    const size_t Before = Sim->Commands().size();
    // 0x0080 is not a multiple of 256, so the write is refused before any frame goes out, and the
    // same text reaches a dialog.
    EXPECT_FALSE(C.WriteFlash(RandomImage(300), 0x0080, false));
    EXPECT_EQ(C.LastError(), "flash must start at block: 0 or X * 256");
    EXPECT_EQ(Sim->Commands().size(), Before);
    EXPECT_EQ(
        Dialogs.Texts(),
        QStringList{"Failed to write Flash!\n(\"flash must start at block: 0 or X * 256\" error)"});
}

TEST_F(Stk500v2Test, ProgramAndVerifyARandomImage) {
    TStk500v2& C = Start();
    ASSERT_TRUE(C.Connect());
    const QByteArray Image = RandomImage(70000, 5);
    ASSERT_TRUE(C.WriteFlash(Image, 0, true)) << C.LastError().toStdString();
    EXPECT_EQ(Sim->Flash().left(Image.size()), Image);
    // 70000 / 256 = 273.4, so the verify reads 274 blocks.
    EXPECT_EQ(CommandsOf({ReadFlash}).size(), 274u);
    EXPECT_EQ(Sim->Violations(), 0);
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

TEST_F(Stk500v2Test, ImageBeyondTheApplicationFlashIsRefused) {
    TStk500v2& C = Start(Atmega328());
    ASSERT_TRUE(C.Connect());
    const size_t Before = Sim->Commands().size();
    // 31744 + 256 = 32000 bytes exceed the 31744 bytes of application flash the client reports for
    // this chip, so nothing is sent.
    EXPECT_FALSE(C.WriteFlash(RandomImage(31744 + 256), 0, false));
    EXPECT_EQ(C.LastError(),
              "Image of 32000 bytes at $0000 does not fit the 31744 bytes of memory");
    EXPECT_EQ(Sim->Commands().size(), Before);
}

TEST_F(Stk500v2Test, AnswerFaultsCloseThePortWithTheirText) {
    struct TCase {
        TSimFaultKind Kind;
        const char* Error;
    };
    // Each fault is armed on the first sign-on answer. The error names the command, the stage
    // (read or status) and the fault text.
    const TCase Cases[] = {
        {TSimFaultKind::WrongSequence, "CMD_SIGN_ON: read => Wrong SEQENCE_NUMBER"},
        {TSimFaultKind::BadChecksum, "CMD_SIGN_ON: read => Wrong CHECKSUM"},
        {TSimFaultKind::Garbage, "CMD_SIGN_ON: read => Wrong MESSAGE_START"},
        {TSimFaultKind::BadStatus, "CMD_SIGN_ON: status => STATUS_CMD_FAILED"},
    };
    for (const TCase& Case : Cases) {
        TStk500v2& C = Start();
        Sim->ArmFault(SignOn, 1, {Case.Kind});
        EXPECT_FALSE(C.Connect());
        EXPECT_EQ(C.LastError(), Case.Error);
        EXPECT_FALSE(C.PortOpened());
        EXPECT_EQ(C.Status(), TBootloaderStatus::stDisconnected);
        EXPECT_EQ(Dialogs.Texts().size(), 1);
        EXPECT_EQ(Dialogs.Texts().value(0),
                  QStringLiteral("Failed to connect Device!\n(\"%1\" error)").arg(Case.Error));
        // Clearing the dialogs and dropping the client and rig lets the next case start from
        // nothing.
        Dialogs.Boxes.clear();
        Client.reset();
        Rig.reset();
    }
}

TEST_F(Stk500v2Test, AnswerLostMidWriteFailsWithinTheTimeout) {
    TStk500v2& C = Start();
    ASSERT_TRUE(C.Connect());
    // The third block's answer is dropped. The write fails within the read timeout, sends no
    // fourth block and closes the port.
    Sim->ArmFault(ProgramFlash, 3, {TSimFaultKind::Drop});
    QElapsedTimer Timer;
    Timer.start();
    EXPECT_FALSE(C.WriteFlash(RandomImage(2000), 0, true));
    EXPECT_LT(Timer.elapsed(), 3000);
    EXPECT_EQ(C.LastError(), "CMD_PROGRAM_FLASH_ISP: read => Timeout (no answer)");
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Failed to write Flash!\n(\"CMD_PROGRAM_FLASH_ISP: read "
                                           "=> Timeout (no answer)\" error)"});
    EXPECT_EQ(CommandsOf({ProgramFlash}).size(), 3u);
    EXPECT_FALSE(C.PortOpened());
}

TEST_F(Stk500v2Test, ABoardThatNeverFallsQuietFailsInBoundedTime) {
    TStk500v2& C = Start();
    // The board runs its application instead of the bootloader and prints for 8 s.
    for (int Index = 0; Index < 800; ++Index)
        Rig->Send(QByteArray(16, 'A'), 10);
    QElapsedTimer Timer;
    Timer.start();
    // The flood of 'A' bytes never holds a frame start, and Connect gives up in under 4 s of the 8
    // s flood.
    EXPECT_FALSE(C.Connect());
    EXPECT_LT(Timer.elapsed(), 4000);
    EXPECT_EQ(C.LastError(), "CMD_SIGN_ON: read => Wrong MESSAGE_START");
    EXPECT_FALSE(C.PortOpened());
    Rig->CancelSends();
}

TEST_F(Stk500v2Test, LockedChipIsNamed) {
    TStk500v2& C = Start();
    ASSERT_TRUE(C.Connect());
    Sim->SetLocked(true);
    // Locking the simulator after connect makes the write fail with the locked-chip text and one
    // dialog.
    EXPECT_FALSE(C.WriteFlash(RandomImage(600), 0, true));
    EXPECT_EQ(C.LastError(), "Chip seems to be locked; please use ISP 6-pin interface...");
    EXPECT_EQ(Dialogs.Texts().size(), 1);
}

TEST_F(Stk500v2Test, ChipEraseTellsWhetherTheBootloaderErases) {
    // Each erase behaviour runs on a fresh client. After the erase, the only block written is a
    // 4-byte probe at (262144 - 1024) / 2 = 130560, and IsFixedSKBootErase must match the
    // simulator's behaviour.
    for (const bool Erases : {true, false}) {
        TStk500v2SimConfig Config;
        Config.EraseErases = Erases;
        TStk500v2& C = Start(Config);
        ASSERT_TRUE(C.Connect());
        ASSERT_TRUE(C.ChipErase(false));
        EXPECT_EQ(C.IsFixedSKBootErase(), Erases);
        EXPECT_EQ(CommandsOf({ChipErase}).size(), 1u);
        // Only the probe is written: nothing is emulated without Fix.
        EXPECT_EQ(CommandsOf({ProgramFlash}),
                  (std::vector<TStk500v2SimCommand>{{ProgramFlash, (262144 - 1024) / 2, 4}}));
        Client.reset();
        Rig.reset();
    }
}

TEST_F(Stk500v2Test, EEPromRoundTrip) {
    TStk500v2& C = Start();
    ASSERT_TRUE(C.Connect());
    const QByteArray Data = RandomImage(300, 9);
    ASSERT_TRUE(C.WriteEEProm(Data, 16, true)) << C.LastError().toStdString();
    EXPECT_EQ(Sim->Eeprom().mid(16, 300), Data);
    QByteArray Read;
    // Offset 0 and count 0 read the whole EEPROM, as the comparison with the simulator's full
    // content shows.
    ASSERT_TRUE(C.ReadEEProm(Read, 0, 0));
    EXPECT_EQ(Read, Sim->Eeprom());
}

TEST_F(Stk500v2Test, MissingPortIsRefused) {
    // Without a port, the constructor throws EAbort and shows exactly one dialog.
    EXPECT_THROW(TStk500v2(nullptr, nullptr), EAbort);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Comport not assigned\n\nOperation aborted"});
}

}  // namespace
