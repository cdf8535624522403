/*
 * Tests the version 1 client, TStk500v1, against the version 1 simulator on a pseudo-terminal rig.
 * Each test builds the client on the fixture's port, which StartSim points at the rig. The test
 * then calls connect, write, verify or read, and checks the simulator's command log, its flash
 * contents, the client's LastError and the message boxes the client showed. Faults armed on the
 * simulator make it drop, garble or refuse a given occurrence of a command.
 */
#include "interfacemaker/stk500/stk500_rig.h"

#include "foundation/log_tree_text.h"
#include "interfacemaker/stk500/stk500v1.h"
#include "sim/stk500v1_sim.h"

#include "foundation/util/silent_abort.h"

#include <QElapsedTimer>

#include <vector>

namespace {

// Command codes as the board sees them.
constexpr uint8_t GetSync = 0x30;
constexpr uint8_t GetParameter = 0x41;
constexpr uint8_t EnterProgMode = 0x50;
constexpr uint8_t LeaveProgMode = 0x51;
constexpr uint8_t LoadAddress = 0x55;
constexpr uint8_t ProgPage = 0x64;
constexpr uint8_t ReadPage = 0x74;
constexpr uint8_t ReadSign = 0x75;

// A larger part whose flash goes past 64 KiB, used to check addresses above that boundary.
TStk500v1SimConfig Mega1280() {
    TStk500v1SimConfig Config;
    Config.Signature = {0x1E, 0x97, 0x03};
    Config.FlashSize = 131072;
    Config.BootSize = 4096;
    return Config;
}

class Stk500v1Test : public Stk500RigTest<TStk500v1Sim, TStk500v1> {
  protected:
    // The client is built on the fixture's port, which is already pointed at the new simulator's
    // line.
    TStk500v1& Start(const TStk500v1SimConfig& Config = TStk500v1SimConfig()) {
        StartSim(Config);
        Client = std::make_unique<TStk500v1>(nullptr, &Port);
        return *Client;
    }
};

// Connect sends exactly a sync, two parameter reads and a signature read, and derives the part
// from the signature. For the ATmega328P, 31744 of its 32768 bytes are left for the application.
// Disconnect closes the port and clears the signature back to 0.
TEST_F(Stk500v1Test, ConnectSyncsReadsVersionAndSignature) {
    TStk500v1& C = Start();
    ASSERT_TRUE(C.Connect());
    EXPECT_EQ(C.AVRSignatureConnected(), 0x1E950F);
    EXPECT_EQ(C.AVRDeviceName(), "ATmega328P");
    EXPECT_EQ(C.FlashSize(), 32768);
    EXPECT_EQ(C.FlashSizeForApp(), 31744);
    EXPECT_EQ(C.FlashPageSize(), 128);
    EXPECT_TRUE(C.PortOpened());
    EXPECT_EQ(Sim->Commands(), (std::vector<TStk500v1SimCommand>{{GetSync, 0, 0, 0},
                                                                 {GetParameter, 0x81, 0, 0},
                                                                 {GetParameter, 0x82, 0, 0},
                                                                 {ReadSign, 0, 0, 0}}));
    C.Disconnect();
    EXPECT_FALSE(C.PortOpened());
    EXPECT_EQ(C.AVRSignatureConnected(), 0);
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

// A board that never answers the sync leaves one box with the command's name, a read error and a
// closed port.
TEST_F(Stk500v1Test, BoardWithoutSyncGivesOneBoxAndClosesThePort) {
    TStk500v1& C = Start();
    Sim->SetSilent(true);
    EXPECT_FALSE(C.Connect());
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Cmnd_STK_GET_SYNC"});
    EXPECT_EQ(C.LastError(), "Cmnd_STK_GET_SYNC read port failed");
    EXPECT_FALSE(Port.Connected());
}

// 300 bytes in 128-byte pages make chunks of 128, 128 and 44, each preceded by its own address
// load.
TEST_F(Stk500v1Test, WritingThreeHundredBytesSendsThreePages) {
    TStk500v1& C = Start();
    ASSERT_TRUE(C.Connect());
    const QByteArray Image = RandomImage(300);
    ASSERT_TRUE(C.WriteFlash(Image, 0, false));
    // Load address counts words: 0, 64, 128.
    EXPECT_EQ(CommandsOf({EnterProgMode, LoadAddress, ProgPage, LeaveProgMode}),
              (std::vector<TStk500v1SimCommand>{{EnterProgMode, 0, 0, 0},
                                                {LoadAddress, 0, 0, 0},
                                                {ProgPage, 0, 128, 'F'},
                                                {LoadAddress, 64, 0, 0},
                                                {ProgPage, 128, 128, 'F'},
                                                {LoadAddress, 128, 0, 0},
                                                {ProgPage, 256, 44, 'F'},
                                                {LeaveProgMode, 0, 0, 0}}));
    EXPECT_EQ(Sim->Flash().left(300), Image);
    EXPECT_FALSE(Sim->InProgMode());
}

// 5000 bytes need 40 pages of 128 (39 full, one of 8). Verify reads each page back once, so there
// are 40 page reads. Everything past the image stays at 0xFF.
TEST_F(Stk500v1Test, ProgramAndVerifyARandomImage) {
    TStk500v1& C = Start();
    ASSERT_TRUE(C.Connect());
    const QByteArray Image = RandomImage(5000);
    ASSERT_TRUE(C.WriteFlash(Image, 0, true)) << C.LastError().toStdString();
    EXPECT_EQ(Sim->Flash().left(Image.size()), Image);
    EXPECT_EQ(Sim->Flash().mid(Image.size()), QByteArray(32768 - 5000, '\xFF'));
    EXPECT_EQ(CommandsOf({ReadPage}).size(), 40u);
    EXPECT_EQ(Sim->Violations(), 0);
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

// Writing at 0x0100 puts Image[5], 0xA5, at 0x0105. There the stuck cell keeps 0x5A, so verify
// fails at that address, and programming mode is left even so.
TEST_F(Stk500v1Test, VerifyNamesTheFirstDifferentAddressInOneBox) {
    TStk500v1& C = Start();
    ASSERT_TRUE(C.Connect());
    Sim->SetFlash(0x0105, QByteArray(1, '\x5A'));
    Sim->SetStuckCell(0x0105);
    QByteArray Image = RandomImage(200);
    Image[5] = '\xA5';
    EXPECT_FALSE(C.WriteFlash(Image, 0x0100, true));
    EXPECT_EQ(C.LastError(), "Verify failed at $0105");
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Failed to write Flash!\n(\"Verify failed at $0105\" error)"});
    EXPECT_FALSE(Sim->InProgMode());
}

// The first entry is answered with a bad status ($11 where $10 is expected). No page is written,
// yet the leave command is still sent.
TEST_F(Stk500v1Test, RefusedEntryStillLeavesProgrammingMode) {
    TStk500v1& C = Start();
    ASSERT_TRUE(C.Connect());
    Sim->ArmFault(EnterProgMode, 1, {TSimFaultKind::BadStatus});
    EXPECT_FALSE(C.WriteFlash(RandomImage(300), 0, true));
    EXPECT_EQ(
        CommandsOf({EnterProgMode, LoadAddress, ProgPage, LeaveProgMode}),
        (std::vector<TStk500v1SimCommand>{{EnterProgMode, 0, 0, 0}, {LeaveProgMode, 0, 0, 0}}));
    EXPECT_FALSE(Sim->InProgMode());
    EXPECT_EQ(C.LastError(), "Cmnd_STK_ENTER_PROGMODE expects $10 but got $11");
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Failed to write Flash!\n(\"Cmnd_STK_ENTER_PROGMODE "
                                           "expects $10 but got $11\" error)"});
}

// The default sign-on text has no fixed length; the client reads until the OK byte and gets "AVR
// STK".
TEST_F(Stk500v1Test, SignOnOfUnknownLengthEndsAtOk) {
    TStk500v1& C = Start();
    ASSERT_TRUE(C.OpenPort(false));
    ASSERT_TRUE(C.SendCmnd_STK_GET_SIGN_ON());
    EXPECT_EQ(C.SignOnMsg(), "AVR STK");
}

// Optiboot answers the sign-on with in-sync and OK alone: the text names the short reply.
TEST_F(Stk500v1Test, SignOnOfOnlyInSyncAndOkFailsAsAShortReply) {
    // An empty sign-on makes the simulator send only the in-sync and OK bytes.
    TStk500v1SimConfig Config;
    Config.SignOn.clear();
    TStk500v1& C = Start(Config);
    ASSERT_TRUE(C.OpenPort(false));
    EXPECT_FALSE(C.SendCmnd_STK_GET_SIGN_ON());
    EXPECT_EQ(C.LastError(), "Cmnd_STK_GET_SIGN_ON: short reply, only $14 $10 came");
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

// The third page's answer is dropped. The write fails in under two seconds, and no fourth page is
// sent after it.
TEST_F(Stk500v1Test, AnswerLostMidWriteFailsWithinTheTimeout) {
    TStk500v1& C = Start();
    ASSERT_TRUE(C.Connect());
    Sim->ArmFault(ProgPage, 3, {TSimFaultKind::Drop});
    QElapsedTimer Timer;
    Timer.start();
    EXPECT_FALSE(C.WriteFlash(RandomImage(1000), 0, true));
    EXPECT_LT(Timer.elapsed(), 2000);
    EXPECT_EQ(C.LastError(), "Cmnd_STK_PROG_PAGE read port failed");
    EXPECT_EQ(
        Dialogs.Texts(),
        QStringList{"Failed to write Flash!\n(\"Cmnd_STK_PROG_PAGE read port failed\" error)"});
    EXPECT_EQ(CommandsOf({ProgPage}).size(), 3u);
}

// The first sync gets a wrong byte, and the error names both the byte expected and the byte
// received.
TEST_F(Stk500v1Test, GarbledAnswerNamesWhatWasExpected) {
    TStk500v1& C = Start();
    Sim->ArmFault(GetSync, 1, {TSimFaultKind::Garbage});
    EXPECT_FALSE(C.Connect());
    EXPECT_EQ(C.LastError(), "Cmnd_STK_GET_SYNC expects $14 but got $E7");
}

// One byte over 31744 is refused before any command goes out, since the command count does not
// change, and with exactly one box.
TEST_F(Stk500v1Test, ImageBeyondTheApplicationFlashIsRefusedBeforeAnyByte) {
    TStk500v1& C = Start();
    ASSERT_TRUE(C.Connect());
    const size_t Before = Sim->Commands().size();
    EXPECT_FALSE(C.WriteFlash(RandomImage(31744 + 1), 0, false));
    EXPECT_EQ(C.LastError(),
              "Image of 31745 bytes at $0000 does not fit the 31744 bytes of application flash");
    EXPECT_EQ(Sim->Commands().size(), Before);
    EXPECT_EQ(Dialogs.Texts().size(), 1);
}

// The image starts 128 bytes below 64 KiB. The second address load must be word 0x8000, byte
// 0x10000, and not wrap to 0; the low 300 bytes of flash stay erased.
TEST_F(Stk500v1Test, AddressesAbove64KDoNotWrap) {
    TStk500v1& C = Start(Mega1280());
    ASSERT_TRUE(C.Connect());
    EXPECT_EQ(C.AVRDeviceName(), "ATmega1280");
    const QByteArray Image = RandomImage(300, 11);
    ASSERT_TRUE(C.WriteFlash(Image, 0xFF80, true)) << C.LastError().toStdString();
    EXPECT_EQ(Sim->Flash().mid(0xFF80, 300), Image);
    EXPECT_EQ(Sim->Flash().left(300), QByteArray(300, '\xFF'));
    const auto Loads = CommandsOf({LoadAddress});
    ASSERT_GE(Loads.size(), 3u);
    EXPECT_EQ(Loads[1].Address, 0x8000u);
}

// A size of 0 reads the whole 32768 bytes: 256 pages of 128, including the part never set, which
// is still erased.
TEST_F(Stk500v1Test, ReadOfSizeZeroReadsTheWholeFlash) {
    TStk500v1& C = Start();
    ASSERT_TRUE(C.Connect());
    Sim->SetFlash(0, RandomImage(32768 - 2048, 3));
    QByteArray Data;
    ASSERT_TRUE(C.ReadFlash(Data, 0, 0));
    EXPECT_EQ(Data, Sim->Flash());
    EXPECT_EQ(CommandsOf({ReadPage}).size(), 256u);
}

// The log tree must show the sync frame sent as 30 20 and the answer received as 14 10, under an
// OK result. Logging is switched off again so it does not reach later tests.
TEST_F(Stk500v1Test, LogShowsCommandFrameAndResult) {
    TStk500v1& C = Start();
    LogClear();
    LogSwitchOn();
    ASSERT_TRUE(C.OpenPort(false));
    ASSERT_TRUE(C.SendCmnd_STK_GET_SYNC());
    const QString Text = LogTreeText(LogItems());
    LogClear();
    LogSwitchOff();
    EXPECT_TRUE(
        Text.contains("stk500: Cmnd_STK_GET_SYNC:blue+OK:green{"
                      ">: :blue{$[:navy+30 20:blue+]:navy},"
                      "<: :blue{$[:navy+14 10:blue+]:navy}}"))
        << Text.toStdString() << "\n";
}

// Codes without a name map to "Unknown" in both lookups.
TEST_F(Stk500v1Test, NamesOfCodes) {
    EXPECT_EQ(Stk500v1CommandName(0x30), "Cmnd_STK_GET_SYNC");
    EXPECT_EQ(Stk500v1CommandName(0x78), "Cmnd_STK_READ_OSCCAL_EXT");
    EXPECT_EQ(Stk500v1CommandName(0x35), "Unknown");
    EXPECT_EQ(Stk500v1ParameterName(0x96), "Parm_STK_SELFTIMED");
    EXPECT_EQ(Stk500v1ParameterName(0x97), "Unknown");
}

// Building a client with no port throws EAbort after showing one box.
TEST_F(Stk500v1Test, MissingPortIsRefused) {
    EXPECT_THROW(TStk500v1(nullptr, nullptr), EAbort);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Comport not assigned\n\nOperation aborted"});
}

}  // namespace
