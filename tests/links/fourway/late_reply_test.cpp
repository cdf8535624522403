// An adapter that answers a command late is still there: the late reply costs the exchange it
// belongs to, the check that the interface still answers reads past it, and every later command
// is answered by its own reply, never by one owed to another command or address.

#include "links/fourway/four_way_rig.h"

#include <chrono>
#include <ostream>
#include <thread>

namespace {

constexpr uint16_t DataAddress = 0x2000;
constexpr uint16_t NextAddress = 0x2400;
constexpr uint16_t ErasedPage = 0x3000;
constexpr int Block = 256;
constexpr int PageSize = 1024;
// Bounds the wait for bytes queued on the line to go out.
constexpr int LineOutBoundMs = 10000;

// Distinct bytes at every address of the two blocks and what lies between them.
QByteArray DataPattern() {
    QByteArray Bytes;
    for (int I = 0; I < NextAddress - DataAddress + Block; ++I)
        Bytes.append(static_cast<char>(I * 7 + I / 251));
    return Bytes;
}

class LateReplyLinkTest : public FourWayRigTest {
  protected:
    // ESC#1 connected over a flash holding the pattern; its unique id read when it has one.
    void ConnectEscWithData(bool UniqueId) {
        Client.SetOnInterfaceConnectionLost([this](QObject*) { ++Lost; });
        if (!UniqueId)
            Engine().SetUniqueId(0, QByteArray(16, '\xFF'));
        Engine().SetFlash(0, DataAddress, DataPattern());
        ConnectEsc(1);
        QByteArray Id;
        ASSERT_EQ(Client.ReadDeviceUUID_Bytes(Id), UniqueId);
        Engine().ClearCommands();
    }

    size_t ReadsAt(uint16_t Address) const {
        size_t Count = 0;
        for (const TFourWaySimCommand& Command : CommandsOf(CmdRead))
            Count += Command.Address == Address ? 1 : 0;
        return Count;
    }

    // The link is up and the ESC answers the next read with the bytes of that read.
    void ExpectNextReadAnsweredByItsOwnReply() {
        EXPECT_TRUE(Client.InterfaceConnected());
        EXPECT_TRUE(Client.DeviceConnected());
        EXPECT_EQ(Lost, 0);
        QByteArray Data;
        EXPECT_TRUE(Client.Send_cmd_DeviceReadFlash(Data, NextAddress, Block));
        EXPECT_EQ(Data.toHex().toStdString(),
                  DataPattern().mid(NextAddress - DataAddress, Block).toHex().toStdString());
    }

    int Lost = 0;
};

struct TLateCase {
    int LateMs;
    bool UniqueId;
    // Reads sent at the late address: the late one, and its repeat once it timed out.
    size_t Reads;
};

void PrintTo(const TLateCase& Case, std::ostream* Out) {
    *Out << Case.LateMs << " ms late, " << (Case.UniqueId ? "with" : "without") << " unique id";
}

class LateReadTest : public LateReplyLinkTest, public testing::WithParamInterface<TLateCase> {};

TEST_P(LateReadTest, CostsItsOwnExchangeOnly) {
    const TLateCase& Case = GetParam();
    ConnectEscWithData(Case.UniqueId);
    Engine().AddFault(TFourWayFault::Late, 1, CmdRead, Case.LateMs, DataAddress);

    QByteArray Data;
    EXPECT_TRUE(Client.Send_cmd_DeviceReadFlash(Data, DataAddress, Block));
    EXPECT_EQ(Data.toHex().toStdString(), DataPattern().left(Block).toHex().toStdString());
    EXPECT_EQ(ReadsAt(DataAddress), Case.Reads);
    ExpectNextReadAnsweredByItsOwnReply();
}

INSTANTIATE_TEST_SUITE_P(, LateReadTest,
                         testing::Values(TLateCase{350, false, 1}, TLateCase{1100, false, 2},
                                         TLateCase{1600, false, 2}, TLateCase{2500, false, 2},
                                         TLateCase{1100, true, 2}, TLateCase{1600, true, 2},
                                         TLateCase{2500, true, 2}),
                         [](const testing::TestParamInfo<TLateCase>& Info) {
                             return std::to_string(Info.param.LateMs) + "ms" +
                                    (Info.param.UniqueId ? "WithUniqueId" : "WithoutUniqueId");
                         });

// A command that no check follows, such as the keep-alive's, costs only itself when it is answered
// late: its reply, come after the next command was sent, is read past and that command is
// answered by its own reply at its first send.
TEST_F(LateReplyLinkTest, ALateReplyToACommandWithNoCheckAfterItCostsNoLaterCommand) {
    ConnectEscWithData(false);
    Engine().AddFault(TFourWayFault::Late, 1, CmdTestAlive, 1100);
    EXPECT_FALSE(Client.Send_cmd_DeviceTestAlive());
    ExpectNextReadAnsweredByItsOwnReply();
    EXPECT_EQ(ReadsAt(NextAddress), 1u) << "the late reply cost the next read a send";
}

// A reply that names another address is no answer to the read, even when its command matches:
// a read must not take the bytes of another block for its own.
TEST_F(LateReplyLinkTest, AReadIsNotAnsweredByAnotherAddressesBytes) {
    ConnectEscWithData(false);
    Engine().AddFault(TFourWayFault::WrongAddress, 1, CmdRead, DataAddress, NextAddress);
    ExpectNextReadAnsweredByItsOwnReply();
    EXPECT_EQ(ReadsAt(NextAddress), 2u) << "the reply for another address was taken";
}

// The firmware behind an interface answers a page erase with the erased page's start, and an
// interface that echoes the request's address (0) is answered too; a page erase answered with
// another page's start is a reply owed to another erase, read past: the erase is sent again.
TEST_F(LateReplyLinkTest, APageEraseIsAnsweredByItsPagesStartOrItsOwnAddress) {
    struct TCase {
        const char* What;
        int ReplyAddress;  // -1: the firmware's own
        size_t Erases;
    } Cases[] = {
        {"the page's start", -1, 1},
        {"the request's own address", 0, 1},
        {"another page's start", DataAddress, 2},
    };
    ConnectEscWithData(true);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        Engine().SetFlash(0, ErasedPage, QByteArray(PageSize, '\x11'));
        Engine().ClearCommands();
        if (Case.ReplyAddress >= 0)
            Engine().AddFault(TFourWayFault::WrongAddress, 1, CmdPageErase, Case.ReplyAddress);
        EXPECT_TRUE(Client.Send_cmd_DevicePageErase(ErasedPage));
        EXPECT_EQ(CommandsOf(CmdPageErase).size(), Case.Erases);
        EXPECT_EQ(Engine().Flash(0).mid(ErasedPage, PageSize), QByteArray(PageSize, '\xFF'));
        ExpectNextReadAnsweredByItsOwnReply();
    }
}

// What is left of a reply cut on the line, come after its exchange gave up, is no whole frame to
// read past: it is dropped before the next request, which its own reply answers at the first send.
TEST_F(LateReplyLinkTest, PartOfALateReplyIsDroppedBeforeTheNextRequest) {
    ConnectEscWithData(false);
    Engine().AddFault(TFourWayFault::Drop, 1, CmdTestAlive);
    EXPECT_FALSE(Client.Send_cmd_DeviceTestAlive());
    Rig.Send(QByteArray::fromHex("2e3000"));
    for (int Waited = 0; Rig.OwesTheLine() && Waited < LineOutBoundMs; ++Waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(Rig.OwesTheLine());
    ExpectNextReadAnsweredByItsOwnReply();
    EXPECT_EQ(ReadsAt(NextAddress), 1u) << "the cut reply was read as the start of the next one";
}

}  // namespace
