#include "links/bootloader/esc_bootloader_rig.h"

#include "common/late_answer_release.h"
#include "common/program_clock_hold.h"
#include "common/thread_run_delay.h"
#include "foundation/feedback/info_display.h"
#include "foundation/log_tree_text.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QProgressBar>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <vector>

namespace {

class BootloaderTest : public EscRigTest {
  protected:
    // Signed on with its unique id read, so that a lost ESC is reconnected; then it stays away.
    void LoseTheESCForGood(TBootloader& E) {
        ASSERT_TRUE(E.Connect(0));
        QByteArray UUID;
        ASSERT_TRUE(E.ReadDeviceUUID_Bytes(UUID));
        Sim->Vanish(24 * 3600 * 1000);
    }
};

TEST_F(BootloaderTest, ConnectSignsOnAndLearnsTheDevice) {
    TBootloader& E = StartEngine();
    std::vector<TBootloaderStatus> Statuses;
    E.FOnStatusChanged = [&](QObject* Sender, TBootloaderStatus Status) {
        EXPECT_EQ(Sender, &E);
        Statuses.push_back(Status);
    };
    int Connects = 0;
    E.FOnConnect = [&](QObject*, const TDeviceInfo& Info) {
        ++Connects;
        EXPECT_EQ(Info.BuffersizeForData, 1024);
    };
    ASSERT_TRUE(E.Connect(0));
    EXPECT_TRUE(Sim->SignedOn());
    EXPECT_EQ(Statuses,
              (std::vector{TBootloaderStatus::stConnecting, TBootloaderStatus::stConnected}));
    EXPECT_EQ(Connects, 1);
    EXPECT_EQ(E.DeviceBrand(), TFirmwareBrand::_BrandVorlek32);
    EXPECT_EQ(E.BootloaderRev(), 102);
    EXPECT_EQ(E.MCUIdRaw(), 0x3306);
    EXPECT_EQ(E.DeviceIDConnected(), 0x3306);
    EXPECT_EQ(E.FlashSize(), 32768);
    EXPECT_EQ(E.FlashPageSize(), 1024);
    EXPECT_EQ(E.FlashSizeForApp(), 32768 - 8192);
    EXPECT_EQ(E.DeviceInfo().BootloaderInformation, "K9Qf");
    EXPECT_EQ(E.DeviceInfo().BootloaderVersion, 7);
    EXPECT_EQ(E.DeviceInfo().BootloaderPages, 8);
    EXPECT_TRUE(E.Connect(0));  // already connected: nothing more goes out
    ASSERT_TRUE(E.Disconnect() || !E.ComPort()->Connected());
    EXPECT_EQ(E.Status(), TBootloaderStatus::stDisconnected);
    EXPECT_EQ(E.DeviceIDConnected(), 0);
    EXPECT_EQ(E.CatalogueMCUID(), 0x3306);
}

TEST_F(BootloaderTest, ConnectJudgesTheESCByMCUAndRevision) {
    struct TCase {
        uint16_t McuId;
        char Revision;
        bool Connected;
        TFirmwareBrand Brand;
    } Cases[] = {
        {0x3306, 'f', true, TFirmwareBrand::_BrandVorlek32},
        {0x3306, 'e', true, TFirmwareBrand::_BrandVorlek32},
        {0x3306, 'z', true, TFirmwareBrand::_BrandVorlek32},
        {0x3306, 'd', false, TFirmwareBrand::_BrandNone},
        {0x3306, '2', false, TFirmwareBrand::_BrandNone},
        {0xF330, 'f', false, TFirmwareBrand::_BrandSiLabs},
        {0x9307, 'f', false, TFirmwareBrand::_BrandAtmel},
        {0x7F06, 'f', false, TFirmwareBrand::_BrandNone},
    };
    for (const TCase& Case : Cases) {
        TEscSimConfig Config = F051Config();
        Config.McuId = Case.McuId;
        Config.Revision = Case.Revision;
        Engine.reset();
        TBootloader& E = StartEngine(Config);
        EXPECT_EQ(E.Connect(0), Case.Connected) << std::hex << Case.McuId << Case.Revision;
        EXPECT_EQ(E.Connected(), Case.Connected) << std::hex << Case.McuId << Case.Revision;
        EXPECT_EQ(E.DeviceBrand(), Case.Brand) << std::hex << Case.McuId << Case.Revision;
        EXPECT_EQ(E.MCUIdRaw(), Case.McuId);
        EXPECT_EQ(E.ComPort()->Connected(), Case.Connected);
    }
}

TEST_F(BootloaderTest, StraySuccessCodeOfAFailedAttemptDoesNotLockLaterAttemptsOut) {
    TBootloader& E = StartEngine();
    // The first answer is junk whose last byte looks like another success code.
    Sim->GarbleReplies(1, 0x35);
    ASSERT_TRUE(E.Connect(ReconnectWaitMs));
    EXPECT_EQ(E.DeviceBrand(), TFirmwareBrand::_BrandVorlek32);
    EXPECT_TRUE(E.SendCMDKeepAlive());
}

TEST_F(BootloaderTest, AcknowledgementsAfterSignOn) {
    TEscSimConfig Config = F051Config();
    Config.SuccessCode = 0x31;
    TBootloader& E = StartEngine(Config);
    ASSERT_TRUE(E.Connect(0));
    // The bootloader does not know the keep-alive: its command error counts as an answer.
    EXPECT_TRUE(E.SendCMDKeepAlive());
    EXPECT_EQ(E.LastACK(), 0xC1);
    // A success code other than the one learned is a failure.
    Sim->GarbleReplies(1, 0x30);
    EXPECT_FALSE(E.SendCMDKeepAlive());
    EXPECT_EQ(E.LastACK(), 0x30);
    Sim->DropReplies(1);
    EXPECT_FALSE(E.SendCMDSetAddress(0x2000));
    EXPECT_EQ(E.LastACK(), 0xFF);
    EXPECT_TRUE(E.SendCMDSetAddress(0x2000));
    EXPECT_EQ(E.LastACK(), 0x31);
}

TEST_F(BootloaderTest, OneWireDetectionAndEchoCheck) {
    TEscSimConfig Config = F051Config();
    Config.OneWire = false;
    TBootloader& E = StartEngine(Config);
    ASSERT_TRUE(E.OpenPort());
    // A 2-wire adapter does not echo: every frame fails while the engine expects an echo.
    EXPECT_FALSE(E.SendCMDKeepAlive());
    EXPECT_EQ(E.LastACK(), 0xC9);
    EXPECT_TRUE(E.Detect1WireCon());
    EXPECT_FALSE(E.OneWire());
    E.ClosePort();
    ASSERT_TRUE(E.Connect(0));
    EXPECT_TRUE(E.SendCMDKeepAlive());
    EXPECT_FALSE(E.Detect1WireCon());  // port in use
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

TEST_F(BootloaderTest, OneWireDetectionOnAnEchoingLine) {
    TBootloader& E = StartEngine();
    E.SetOneWire(false);
    E.Disconnect();
    EXPECT_FALSE(E.Detect1WireCon());
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_EQ(Dialogs.Texts()[0], "Test of the 1-Wire connection failed.\n\nThe port is not open.");
    // An ESC still signed on from an earlier session answers the restart.
    E.SetOneWire(true);
    ASSERT_TRUE(E.Connect(0));
    E.Disconnect();
    ASSERT_TRUE(E.OpenPort());
    E.SetOneWire(false);
    EXPECT_TRUE(E.Detect1WireCon());
    EXPECT_TRUE(E.OneWire());
    EXPECT_FALSE(Sim->SignedOn());  // restarted
}

TEST_F(BootloaderTest, ReadFlashInBlocks) {
    struct TCase {
        uint16_t Start;
        uint16_t NumBytes;
        int32_t BlockSize;
        std::vector<int> Reads;
        std::vector<uint32_t> Addresses;
    } Cases[] = {
        {0x2000, 256, 0, {256}, {0x2000}},
        {0x2000, 12, 8, {8, 4}, {0x2000, 0x2008}},
        {0x2000, 1000, 256, {256, 256, 256, 232}, {0x2000, 0x2100, 0x2200, 0x2300}},
        {0x7C00, 512, 256, {256, 256}, {0x7C00, 0x7CC0}},  // 3 device bytes per 4 read
    };
    TBootloader& E = StartEngine();
    const QByteArray Flash = Pattern(32768, 5);
    Sim->SetFlash(0, Flash);
    ASSERT_TRUE(E.Connect(0));
    for (const TCase& Case : Cases) {
        Sim->ClearCommands();
        QByteArray Buff;
        int32_t BlockSize = -1;
        ASSERT_TRUE(E.ReadFlash(Buff, Case.Start, Case.NumBytes, BlockSize)) << Case.NumBytes;
        EXPECT_EQ(BlockSize, Case.BlockSize) << Case.NumBytes;
        std::vector<int> Reads;
        std::vector<uint32_t> Addresses;
        for (const TEscSimCommand& C : Sim->Commands())
            if (C.Cmd == SimCmd::Read) {
                Reads.push_back(C.Length);
                Addresses.push_back(C.Address);
            }
        EXPECT_EQ(Reads, Case.Reads) << Case.NumBytes;
        EXPECT_EQ(Addresses, Case.Addresses) << Case.NumBytes;
        // Inside the setup area the bytes follow each other as stored, though the addresses sent
        // do not.
        EXPECT_EQ(Buff, Flash.mid(Case.Start, Case.NumBytes)) << Case.NumBytes;
    }
}

// Programming only clears bits: a bootloader of revision "e" leaves the erase to the PC, so data
// written over an old page comes out wrong and only the verify tells; from "f" on the bootloader
// erases the page itself (and with it the rest of the page).
TEST_F(BootloaderTest, DataWrittenOverAnUnerasedPageIsCaughtByTheVerify) {
    const QByteArray Old = Pattern(1024, 3);
    const QByteArray New = Pattern(256, 200);
    QByteArray Anded = Old.left(256);
    for (int I = 0; I < Anded.size(); ++I)
        Anded[I] = static_cast<char>(Anded[I] & New[I]);
    ASSERT_NE(Anded, New);
    for (const char Revision : {'e', 'f'}) {
        SCOPED_TRACE(Revision);
        TEscSimConfig Config = F051Config();
        Config.Revision = Revision;
        Engine.reset();
        TBootloader& E = StartEngine(Config);
        Sim->SetFlash(0x3000, Old);
        ASSERT_TRUE(E.Connect(0));
        ASSERT_TRUE(E.WriteFlashARM(0x3000, New));
        const bool OwnErase = Revision == 'f';
        EXPECT_EQ(E.VerifyFlashARM(0x3000, New, nullptr, false), OwnErase);
        EXPECT_EQ(Sim->Flash().mid(0x3000, 256), OwnErase ? New : Anded);
        EXPECT_EQ(Sim->Flash().mid(0x3100, 768), OwnErase ? QByteArray(768, '\xFF') : Old.mid(256));

        ASSERT_TRUE(E.SendCMDSetAddress(0x3000) && E.SendCMDEraseFlash(1));
        ASSERT_TRUE(E.WriteFlashARM(0x3000, New));
        EXPECT_TRUE(E.VerifyFlashARM(0x3000, New, nullptr, false));
    }
}

TEST_F(BootloaderTest, BlockFailuresAreRetried) {
    struct TCase {
        const char* Name;
        std::function<void(TEscBootloaderSim&)> Fault;
    } Cases[] = {
        {"dropped reply", [](TEscBootloaderSim& S) { S.DropReplies(1); }},
        {"corrupt CRC", [](TEscBootloaderSim& S) { S.CorruptReplyCrc(1); }},
        {"late reply", [](TEscBootloaderSim& S) { S.DelayReplies(1, 400); }},
        {"garbage", [](TEscBootloaderSim& S) { S.GarbleReplies(2); }},
    };
    TBootloader& E = StartEngine();
    const QByteArray Flash = Pattern(32768, 9);
    Sim->SetFlash(0, Flash);
    ASSERT_TRUE(E.Connect(0));
    for (const TCase& Case : Cases) {
        Case.Fault(*Sim);
        QByteArray Buff;
        int32_t BlockSize = 0;
        EXPECT_TRUE(E.ReadFlash(Buff, 0x3000, 256, BlockSize)) << Case.Name;
        EXPECT_EQ(Buff, Flash.mid(0x3000, 256)) << Case.Name;
        Case.Fault(*Sim);
        EXPECT_TRUE(E.WriteFlashARM(0x4000, Pattern(600, 1))) << Case.Name;
        EXPECT_EQ(Sim->Flash().mid(0x4000, 600), Pattern(600, 1)) << Case.Name;
    }
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

// A reply that comes past its time-out in the middle of a read fails that block's attempt alone:
// it is not taken for the reply to the next frame, nor does it spoil that frame's echo on a
// 1-wire line. The block is read again, no other exchange is repeated, the ESC is not signed on
// again, and the unique id (that a reconnect needs) still reads.
TEST_F(BootloaderTest, AReplyPastItsTimeOutCostsOnlyItsOwnExchange) {
    const struct {
        const char* Name;
        bool OneWire;
        uint8_t Cmd;
        int SetAddresses;  // set-address frames the read of four blocks takes with the late reply
        int Reads;
        bool StarvedAtGiveUp = false;  // ReleaseLateAnswerAtGiveUp
    } Cases[] = {
        {"1-wire, set address", true, SimCmd::SetAddress, 5, 4},
        {"1-wire, read", true, SimCmd::Read, 5, 5},
        {"2-wire, set address", false, SimCmd::SetAddress, 5, 4},
        {"2-wire, read", false, SimCmd::Read, 5, 5},
        {"2-wire, read, starved at the give-up", false, SimCmd::Read, 5, 5, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TEscSimConfig Config = F051Config();
        Config.OneWire = Case.OneWire;
        Engine.reset();
        TBootloader& E = StartEngine(Config);
        E.SetOneWire(Case.OneWire);
        const QByteArray Flash = Pattern(32768, 11);
        Sim->SetFlash(0, Flash);
        ASSERT_TRUE(E.Connect(0));
        Sim->ClearCommands();
        // Past the time-out of the reply (250 ms, a little more for 259 bytes) by half of it, and
        // only once the link has given up on it, however long a busy machine kept it from looking.
        // Every other reply is on time: the clock holds while the ESC owes the line.
        Sim->AnswerLate(Case.Cmd, 0x3100, 448, true);
        StopWatchTesting::SetReplyWaitObserver([this, Starved = Case.StarvedAtGiveUp] {
            ReleaseLateAnswerAtGiveUp(*Sim, *Rig, Starved);
        });
        HoldProgramClock(*Rig);

        QByteArray Buff;
        int32_t BlockSize = 0;
        EXPECT_TRUE(E.ReadFlash(Buff, 0x3000, 1024, BlockSize));
        EXPECT_EQ(Buff, Flash.mid(0x3000, 1024));
        EXPECT_EQ(CommandCount(SimCmd::SetAddress), Case.SetAddresses);
        EXPECT_EQ(CommandCount(SimCmd::Read), Case.Reads);
        EXPECT_EQ(CommandCount(SimCmd::Run), 0) << "no new sign-on";
        QByteArray Id;
        EXPECT_TRUE(E.ReadDeviceUUID_Bytes(Id));
        EXPECT_EQ(Id, Config.UniqueId);
        EXPECT_TRUE(E.ReadFlash(Buff, 0x4000, 256, BlockSize));
        EXPECT_EQ(Buff, Flash.mid(0x4000, 256));
        EXPECT_EQ(CommandCount(SimCmd::SetAddress), Case.SetAddresses + 2);
        StopWatchTesting::SetReplyWaitObserver({});
        ReleaseProgramClock();
    }
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

TEST_F(BootloaderTest, WriteAndVerifyInBufferSizedBlocks) {
    TBootloader& E = StartEngine();
    ASSERT_TRUE(E.Connect(0));
    const QByteArray Data = Pattern(3000, 3);
    ASSERT_TRUE(E.WriteFlashARM(0x2000, Data));
    EXPECT_EQ(Sim->Flash().mid(0x2000, 3000), Data);
    std::vector<int> Programs;
    for (const TEscSimCommand& C : Sim->Commands())
        if (C.Cmd == SimCmd::Program)
            Programs.push_back(C.Length);
    EXPECT_EQ(Programs, (std::vector{1024, 1024, 952}));
    EXPECT_TRUE(E.VerifyFlashARM(0x2000, Data, nullptr, true));
    QByteArray Changed = Data;
    Changed[2500] = static_cast<char>(Changed[2500] ^ 1);
    EXPECT_FALSE(E.VerifyFlashARM(0x2000, Changed, nullptr, false));
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
    bool Aborted = true;
    EXPECT_FALSE(E.VerifyFlashARM(0x2000, Changed, &Aborted, true));
    EXPECT_FALSE(Aborted);
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Error verifying flash!"});
}

// At 19200 baud a 1 KB block is on the wire for about 534 ms, longer than the acknowledgement
// time-out; on a two-wire line no echo read hides that.
TEST_F(BootloaderTest, ReplyTimeOutsCountTheLineTimeOfASlowTwoWireLine) {
    TEscSimConfig Config = F051Config();
    Config.OneWire = false;
    TBootloader& E = StartEngine(Config);
    E.SetOneWire(false);
    E.SetBaudrate(19200);
    Sim->SetLineBaudrate(19200);
    ASSERT_TRUE(E.Connect(0));
    Sim->ClearCommands();
    const QByteArray Data = Pattern(2048, 5);
    EXPECT_TRUE(E.WriteFlashARM(0x2000, Data));
    EXPECT_EQ(CommandCount(SimCmd::Program), 2);
    EXPECT_EQ(Sim->Flash().mid(0x2000, 2048), Data);
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

TEST_F(BootloaderTest, VerifyScoreNeedsMoreSuccessesAfterAFailure) {
    TBootloader& E = StartEngine();
    ASSERT_TRUE(E.Connect(0));
    const QByteArray Data = Pattern(512, 4);
    ASSERT_TRUE(E.WriteFlashARM(0x2000, Data));
    struct TCase {
        int Failures;
        bool Verbose;
        bool Result;
        int Verifies;
    } Cases[] = {
        {0, true, true, 1},
        {1, true, true, 4},    // one failure: three successes in a row
        {2, true, true, 7},    // two failures: five
        {1, false, false, 1},  // no retries without Verbose
    };
    for (const TCase& Case : Cases) {
        Sim->ClearCommands();
        Sim->FailVerifies(Case.Failures);
        EXPECT_EQ(E.VerifyFlashARM(0x2000, Data, nullptr, Case.Verbose), Case.Result);
        EXPECT_EQ(CommandCount(SimCmd::Verify), Case.Verifies) << Case.Failures;
    }
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

TEST_F(BootloaderTest, UniqueIdIsReadOnlyWhenAskedAndMustLookReal) {
    TBootloader& E = StartEngine();
    ASSERT_TRUE(E.Connect(0));
    EXPECT_TRUE(E.UUIDCurrent().isEmpty());
    QByteArray UUID;
    ASSERT_TRUE(E.ReadDeviceUUID_Bytes(UUID));
    EXPECT_EQ(UUID, F051Config().UniqueId);
    EXPECT_EQ(E.UUIDCurrent(), F051Config().UniqueId.left(12));
    // Erased or protected memory reads as one repeated byte: no id.
    TEscSimConfig Blank = F051Config();
    Blank.UniqueId = QByteArray(16, '\xFF');
    Sim->PowerOn(Blank);
    E.Disconnect();
    ASSERT_TRUE(E.Connect(0));
    EXPECT_FALSE(E.ReadDeviceUUID_Bytes(UUID));
    EXPECT_TRUE(UUID.isEmpty());
    EXPECT_TRUE(E.UUIDCurrent().isEmpty());
}

TEST_F(BootloaderTest, ReconnectWithoutUniqueIdLeavesThePortAlone) {
    TBootloader& E = StartEngine();
    ASSERT_TRUE(E.Connect(0));
    Rig->TakeReceived();
    EXPECT_FALSE(E.ReConnectDevice());
    EXPECT_TRUE(Rig->Received().isEmpty());
    EXPECT_TRUE(E.Connected());
}

TEST_F(BootloaderTest, UnplugWithoutUniqueIdEndsTheConnectionAtOnce) {
    TBootloader& E = StartEngine();
    ASSERT_TRUE(E.Connect(0));
    Rig->Unplug();
    QByteArray Data;
    int32_t BlockSize = 0;
    EXPECT_FALSE(E.ReadFlash(Data, 0x2000, 512, BlockSize));
    EXPECT_FALSE(E.Connected());
    EXPECT_EQ(E.Status(), TBootloaderStatus::stLostConnection);
    EXPECT_FALSE(E.ComPort()->Connected());
}

TEST_F(BootloaderTest, ReconnectBringsTheSameESCBackIntoTheTransfer) {
    TBootloader& E = StartEngine();
    std::vector<TBootloaderStatus> Statuses;
    E.FOnStatusChanged = [&](QObject*, TBootloaderStatus Status) { Statuses.push_back(Status); };
    ASSERT_TRUE(E.Connect(0));
    QByteArray UUID;
    ASSERT_TRUE(E.ReadDeviceUUID_Bytes(UUID));
    Statuses.clear();
    Sim->Vanish(300);
    const QByteArray Data = Pattern(2048, 7);
    ASSERT_TRUE(E.WriteFlashARM(0x2000, Data));
    EXPECT_EQ(Sim->Flash().mid(0x2000, 2048), Data);
    EXPECT_TRUE(E.Connected());
    EXPECT_EQ(Statuses.front(), TBootloaderStatus::stLostConnection);
    EXPECT_EQ(Statuses.back(), TBootloaderStatus::stConnected);
    EXPECT_EQ(Sim->Violations(), 0);
}

TEST_F(BootloaderTest, ReconnectToADifferentESCEndsDisconnected) {
    TBootloader& E = StartEngine();
    ASSERT_TRUE(E.Connect(0));
    QByteArray UUID;
    ASSERT_TRUE(E.ReadDeviceUUID_Bytes(UUID));
    TEscSimConfig Other = F051Config();
    Other.UniqueId = QByteArray::fromHex("11223344556677889900aabbccddeeff");
    Sim->Vanish(300, Other);
    const int ProgramsBefore = Sim->ProgramCount();
    EXPECT_FALSE(E.WriteFlashARM(0x2000, Pattern(2048, 7)));
    EXPECT_FALSE(E.Connected());
    EXPECT_EQ(E.Status(), TBootloaderStatus::stDisconnected);
    EXPECT_EQ(Sim->ProgramCount(), ProgramsBefore);
    EXPECT_EQ(E.UUIDCurrent(), F051Config().UniqueId.left(12));
    ASSERT_EQ(Dialogs.Texts().size(), 1);
    EXPECT_TRUE(
        Dialogs.Texts().front().startsWith("Error writing flash!\n\nThe ESC did not come back."));
}

TEST_F(BootloaderTest, ReconnectWaitsForTheAdapterToComeBack) {
    TBootloader& E = StartEngine();
    ASSERT_TRUE(E.Connect(0));
    QByteArray UUID;
    ASSERT_TRUE(E.ReadDeviceUUID_Bytes(UUID));
    Rig->RemoveLink();
    // The adapter is plugged in again while the reconnect waits for it.
    QStringList Texts;
    RegisterStatusBarInfo(
        nullptr,
        [&](const QString& Text) {
            Texts << Text;
            if (Text.endsWith("...Re-open Port...#3")) {
                EXPECT_EQ(symlink(QFile::encodeName(Rig->SlavePath()).constData(),
                                  QFile::encodeName(Rig->DevicePath()).constData()),
                          0);
            }
        },
        nullptr);
    const QByteArray Data = Pattern(1024, 3);
    const bool Written = E.WriteFlashARM(0x2000, Data);
    RegisterStatusBarInfo(nullptr, nullptr, nullptr);
    EXPECT_TRUE(Written);
    EXPECT_EQ(Sim->Flash().mid(0x2000, 1024), Data);
    EXPECT_TRUE(E.Connected());
    EXPECT_EQ(Texts.filter("...Re-open Port...#").size(), 3) << Texts.join("|").toStdString();
    EXPECT_EQ(Texts.filter("...Re-connecting device...#").size(), 1);
}

// A pulled battery: the reconnect gives up within its bound. The line, still plugged in, has
// stopped answering: the link tells its owner the connection is lost once it has given up (not
// while it still looks for the ESC), and leaves the telling to it rather than blaming a write.
TEST_F(BootloaderTest, ReconnectToAnESCThatStaysAwayEndsWithinItsBound) {
    TBootloader& E = StartEngine();
    LoseTheESCForGood(E);
    std::vector<bool> LostWhileReconnecting;
    E.FOnStatusChanged = [&](QObject*, TBootloaderStatus Status) {
        if (Status == TBootloaderStatus::stLostConnection)
            LostWhileReconnecting.push_back(E.Reconnecting());
    };
    const int64_t Start = GetTickCount();
    const int64_t StarvedBefore = ThreadRunDelayMs();
    EXPECT_FALSE(E.WriteFlashARM(0x2000, Pattern(1024, 3)));
    // The time a busy machine kept the link from a processor is not the link's.
    const int64_t Starved = ThreadRunDelayMs() - StarvedBefore;
    EXPECT_LE(GetTickCount() - Start - Starved, ReconnectBoundMs + 5000);
    EXPECT_FALSE(E.Connected());
    EXPECT_EQ(E.Status(), TBootloaderStatus::stLostConnection);
    ASSERT_FALSE(LostWhileReconnecting.empty());
    EXPECT_FALSE(LostWhileReconnecting.back()) << "the last word on the line is its loss";
    EXPECT_EQ(Dialogs.Texts(), QStringList{});
}

TEST_F(BootloaderTest, ReconnectCanBeCancelledFromTheProgressDisplay) {
    TBootloader& E = StartEngine();
    LoseTheESCForGood(E);
    // The status bar serves the progress display; its Cancel action is what the pilot presses.
    QProgressBar Bar;
    QAction Cancel;
    QStringList Texts;
    std::vector<TInfoMode> Modes;
    RegisterStatusBarInfo(
        &Bar,
        [&](const QString& Text) {
            Texts << Text;
            if (Text.contains("Re-connecting device...#1") && Modes.empty()) {
                Modes.push_back(InfoGetMode());
                EXPECT_TRUE(Cancel.isEnabled());
                InfoRequestCancel();
            }
        },
        &Cancel);
    const int64_t Start = GetTickCount();
    const bool Written = E.WriteFlashARM(0x2000, Pattern(1024, 3));
    RegisterStatusBarInfo(nullptr, nullptr, nullptr);
    InfoClearCancel();
    EXPECT_FALSE(Written);
    ASSERT_EQ(Modes.size(), 1u);
    EXPECT_EQ(Modes.front(), TInfoMode::_waitingCancel);
    EXPECT_TRUE(Texts.filter("Re-connecting device...#2").isEmpty());
    EXPECT_LE(GetTickCount() - Start, 3 * (BootInitPauseMs + ReconnectWaitMs));
    EXPECT_TRUE(E.ConnectAborted());
}

// The adapter is pulled while the sign-on starts: its line has hung up, but its node is still
// there (the link here leads to another node, as a reused device name would).
TEST_F(BootloaderTest, LineGoneDuringSignOnLeavesTheEngineReadyForTheNextConnect) {
    TBootloader& E = StartEngine();
    E.FOnStatusChanged = [&](QObject*, TBootloaderStatus Status) {
        if (Status != TBootloaderStatus::stConnecting || Rig->Unplugged())
            return;
        Rig->Unplug();
        ASSERT_EQ(symlink("/dev/null", QFile::encodeName(Rig->DevicePath()).constData()), 0);
    };
    EXPECT_FALSE(E.Connect(0));
    EXPECT_EQ(E.Status(), TBootloaderStatus::stDisconnected);
    EXPECT_FALSE(E.ComPort()->Connected());

    E.FOnStatusChanged = nullptr;
    unlink(QFile::encodeName(Rig->DevicePath()).constData());
    StartSim();
    SelectRigPort(*E.ComPort(), *Rig);
    EXPECT_TRUE(E.Connect(0));
}

TEST_F(BootloaderTest, KeepAliveTicksWhileOnAndReportsASilentESC) {
    TBootloader& E = StartEngine();
    std::vector<TBootloaderStatus> Statuses;
    E.FOnStatusChanged = [&](QObject*, TBootloaderStatus Status) { Statuses.push_back(Status); };
    ASSERT_TRUE(E.Connect(0));
    E.SetHeartBeatInterval(10);
    E.HeartbeatOn();
    PumpEvents(150);
    const int Ticks = CommandCount(SimCmd::KeepAlive);
    EXPECT_GE(Ticks, 2);
    E.HeartbeatOff();
    EXPECT_FALSE(E.IsHeartbeatOn());
    PumpEvents(60);
    EXPECT_EQ(CommandCount(SimCmd::KeepAlive), Ticks);

    Statuses.clear();
    E.HeartbeatOn();
    Sim->Vanish(60000);
    PumpEvents(300);
    EXPECT_EQ(E.Status(), TBootloaderStatus::stLostConnection);
    EXPECT_EQ(Statuses.back(), TBootloaderStatus::stLostConnection);
    EXPECT_FALSE(E.IsHeartbeatOn());
    EXPECT_FALSE(E.ComPort()->Connected());
}

TEST_F(BootloaderTest, KeepAliveNeverComesBetweenTheFramesOfATransfer) {
    TBootloader& E = StartEngine();
    ASSERT_TRUE(E.Connect(0));
    // A progress dialog makes the transfer pump events, so the timer fires during it.
    SetUseLegacyInfoDlg(true);
    E.SetHeartBeatInterval(1);
    E.HeartbeatOn();
    Sim->ClearCommands();
    const QByteArray Data = Pattern(8192, 2);
    EXPECT_TRUE(E.WriteFlashARM(0x2000, Data));
    EXPECT_TRUE(E.VerifyFlashARM(0x2000, Data, nullptr, true));
    SetUseLegacyInfoDlg(false);
    const std::vector<TEscSimCommand> During = Sim->Commands();
    for (const TEscSimCommand& C : During)
        EXPECT_NE(C.Cmd, SimCmd::KeepAlive);
    EXPECT_EQ(Sim->Flash().mid(0x2000, 8192), Data);
    PumpEvents(50);
    EXPECT_GT(CommandCount(SimCmd::KeepAlive), 0);
    E.HeartbeatOff();
}

TEST_F(BootloaderTest, FVTLinkerGivesUpAfterTheSecondFailedAttempt) {
    HidStub::AddLinker("/dev/hidraw2");
    Engine = std::make_unique<TBootloader>(nullptr, QStringLiteral("Test"));
    TBootloader& E = *Engine;
    E.SetBootloaderMode(TBootloaderMode::BootVorlek);
    E.SetPort(FVTPortName);
    EXPECT_FALSE(E.FVTLinkerMode());  // no linker known yet: stays serial
    E.SetAllowFVTLinkerMode(true);
    EXPECT_TRUE(E.EnumComPorts(false));
    EXPECT_TRUE(E.IsFVTPresent());
    QStringList Ports;
    ASSERT_TRUE(E.GetComPortList(Ports));
    EXPECT_EQ(Ports.last(), "FVT USB Linker [HID]");
    E.SetPort(FVTPortName);
    ASSERT_TRUE(E.FVTLinkerMode());
    EXPECT_EQ(E.Port(), "FVT USB");
    EXPECT_EQ(E.Baudrate(), 19200);
    HidStub::ForgetWrites();
    EXPECT_FALSE(E.Connect(0));
    EXPECT_FALSE(E.Connected());
    int SignFrames = 0;
    for (const HidStub::TBytes& Report : HidStub::Writes())
        SignFrames += FromStub(Report).contains("Vorlek") ? 1 : 0;
    EXPECT_EQ(SignFrames, 2);
}

}  // namespace

namespace {

TEST_F(BootloaderTest, LogShowsTheDeviceAndTheFrames) {
    TBootloader& E = StartEngine();
    LogClear();
    LogSwitchOn();
    ASSERT_TRUE(E.Connect(0));
    const QString Connect = LogTreeText(LogItems());
    LogClear();
    EXPECT_TRUE(E.SendCMDKeepAlive());
    const QString KeepAlive = LogTreeText(LogItems());
    LogClear();
    LogSwitchOff();
    EXPECT_TRUE(
        Connect.contains("Waiting for Device:,OK: STM32F051x6:green{"
                         "Connection:      +1-Wire:blue,"
                         "Device name:     +STM32F051x6:blue,"
                         "MCU ID:          +$3306:blue,"))
        << Connect.toStdString();
    EXPECT_TRUE(Connect.contains("Bootloader info: +K9Qf:blue}")) << Connect.toStdString();
    EXPECT_TRUE(KeepAlive.startsWith("CMD_KEEP_ALIVE:navy+[$00]:purple+OK:green{>COM: :blue+"))
        << KeepAlive.toStdString();
    EXPECT_TRUE(KeepAlive.contains("$[40 90] CRC:navy")) << KeepAlive.toStdString();
    EXPECT_TRUE(KeepAlive.contains("<COM: :maroon+1:red+ Bytes :blue+ERROR_COMMAND:fuchsia"))
        << KeepAlive.toStdString();
}

}  // namespace

namespace {

// Carries the bootloader's bytes between the stand-in FVT linker and the simulated ESC: the
// payload of every data report goes to the ESC; what the ESC answers on its line comes back
// as input reports.
class TFVTBridge {
  public:
    TFVTBridge(std::shared_ptr<TEscBootloaderSim> Sim, TPtyRig& Rig)
        : FSim(std::move(Sim)), FRig(Rig) {
        FLine =
            ::open(QFile::encodeName(Rig.SlavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        HidStub::SetWriteHandler([this](const HidStub::TBytes& Report) {
            if (Report.size() >= 2 && Report[0] == FVTDataReportId)
                FSim->Receive(
                    FRig, QByteArray(reinterpret_cast<const char*>(Report.data()) + 2, Report[1]));
        });
        FReader = std::thread([this] { Read(); });
    }
    ~TFVTBridge() {
        HidStub::SetWriteHandler(nullptr);
        FStop = true;
        FReader.join();
        ::close(FLine);
    }
    bool Ok() const { return FLine >= 0; }

  private:
    void Read() {
        while (!FStop) {
            struct pollfd Wait = {FLine, POLLIN, 0};
            if (::poll(&Wait, 1, 10) <= 0)
                continue;
            uint8_t Chunk[FVTMaxPayload];
            const ssize_t Got = ::read(FLine, Chunk, sizeof(Chunk));
            if (Got <= 0)
                continue;
            HidStub::TBytes Report{1, static_cast<uint8_t>(Got)};
            Report.insert(Report.end(), Chunk, Chunk + Got);
            HidStub::QueueInput(Report);
        }
    }

    std::shared_ptr<TEscBootloaderSim> FSim;
    TPtyRig& FRig;
    int FLine = -1;
    std::atomic<bool> FStop{false};
    std::thread FReader;
};

class BootloaderFVTTest : public EscRigTest {
  protected:
    void TearDown() override {
        Engine.reset();
        Bridge.reset();
        EscRigTest::TearDown();
    }
    TBootloader& StartFVTEngine() {
        TEscSimConfig Config = F051Config();
        Config.OneWire = false;  // the linker takes the echo off the wire
        StartSim(Config);
        Bridge = std::make_unique<TFVTBridge>(Sim, *Rig);
        HidStub::AddLinker("/dev/hidraw5");
        Engine = std::make_unique<TBootloader>(nullptr, QStringLiteral("Test"));
        Engine->SetBootloaderMode(TBootloaderMode::BootVorlek);
        Engine->SetAllowFVTLinkerMode(true);
        Engine->EnumComPorts(false);
        Engine->SetPort(FVTPortName);
        return *Engine;
    }

    std::unique_ptr<TFVTBridge> Bridge;
};

TEST_F(BootloaderFVTTest, TransfersOverTheLinker) {
    TBootloader& E = StartFVTEngine();
    ASSERT_TRUE(Bridge->Ok());
    ASSERT_TRUE(E.FVTLinkerMode());
    ASSERT_TRUE(E.Connect(0));
    EXPECT_EQ(E.DeviceIDConnected(), 0x3306);
    const QByteArray Flash = Pattern(32768, 11);
    Sim->SetFlash(0, Flash);
    QByteArray Buff;
    int32_t BlockSize = 0;
    ASSERT_TRUE(E.ReadFlash(Buff, 0x2000, 1000, BlockSize));
    EXPECT_EQ(BlockSize, 256);
    EXPECT_EQ(Buff, Flash.mid(0x2000, 1000));
    const QByteArray Data = Pattern(2500, 6);
    ASSERT_TRUE(E.WriteFlashARM(0x3000, Data));
    EXPECT_EQ(Sim->Flash().mid(0x3000, 2500), Data);
    EXPECT_TRUE(E.VerifyFlashARM(0x3000, Data, nullptr, true));
    EXPECT_TRUE(E.IsPortAvailable());
    EXPECT_TRUE(Dialogs.Texts().isEmpty());
}

}  // namespace
