// A request damaged on its way to the interface is rejected by it with its CRC error, the answer
// carrying the command and address bytes as they arrived: that answer is the request's own,
// whatever it names, and the request goes out again at once. It costs one more exchange only: no
// wait for another reply, no probe, no alive check, no reconnect, no smaller reads after it; on
// the 4-way adapter's own line and through a flight controller's passthrough alike.

#include "links/fourway/four_way_rig.h"
#include "links/msp/flight_ctrl_fixture.h"

#include "foundation/log_tree_text.h"

#include <string>
#include <type_traits>

namespace {

constexpr uint16_t DataAddress = 0x5F00;
constexpr uint16_t PageStart = 0x5C00;
constexpr int Block = 256;
constexpr int PageSize = 1024;
// Damage on the way: XOR masks for the command byte and the address's two bytes.
constexpr int AddressHigh5FTo5B = 0x000400;
constexpr int AddressLow = 0x000011;
// A read arriving as a write, a protocol version query as an alive check.
constexpr int CommandLowBit = 0x010000;

// Distinct bytes over the page the commands work in.
QByteArray PagePattern() {
    QByteArray Bytes;
    for (int I = 0; I < PageSize; ++I)
        Bytes.append(static_cast<char>(I * 11 + I / 253 + 1));
    return Bytes;
}

QByteArray BlockAt(uint16_t Address) {
    return PagePattern().mid(Address - PageStart, Block);
}

// The requests the engine took whole since it last forgot them, as "command@address" in hex.
std::string Traffic(const TFourWayAdapterEngine& Engine) {
    QStringList Requests;
    for (const TFourWaySimCommand& Command : Engine.Commands())
        Requests << QString::asprintf("%02x@%04x", Command.Cmd, Command.Address);
    return Requests.join(' ').toStdString();
}

// The 4-way adapter on a line of its own.
class TAdapterLine {
  public:
    TAdapterLine() { SelectRigAdapter(FClient, FRig); }
    ~TAdapterLine() { ResetDeviceTable(); }

    TFourWayAdapterEngine& Engine() { return FAdapter->Engine(); }
    TUniSerialInterface& Esc() { return FClient; }
    bool ConnectEsc1() {
        FClient.SetESCNum(1);
        return (FClient.InterfaceConnected() || FClient.ConnectInterface()) &&
               FClient.ConnectDevice(false, 0);
    }
    bool InterfaceConnected() const { return FClient.InterfaceConnected(); }

  private:
    std::shared_ptr<TFourWayAdapterSim> FAdapter = std::make_shared<TFourWayAdapterSim>();
    TPtyRig FRig{FAdapter};
    TUniSerialInterface FClient{nullptr};
};

// A flight controller's 4-way passthrough, which serves the same engine on its line.
class TPassthroughLine {
  public:
    TPassthroughLine() {
        UseRigDeviceTable(FRig);
        FLink.EnumComPorts(false);
        FLink.SetPort(FRig.DevicePath());
    }
    ~TPassthroughLine() {
        FLink.DisconnectInterface(true);
        ResetDeviceTable();
    }

    TFourWayAdapterEngine& Engine() { return FSim->FourWay(); }
    TFlightCtrlIntf& Esc() { return FLink; }
    bool ConnectEsc1() {
        return FLink.Connect4wayInterface() && FLink.SetESCNum(1) && FLink.ConnectDevice(false);
    }
    bool InterfaceConnected() const { return FLink.InterfaceConnected(); }

  private:
    std::shared_ptr<TFlightCtrlSim> FSim = std::make_shared<TFlightCtrlSim>();
    TPtyRig FRig{FSim};
    TFlightCtrlIntf FLink{nullptr};
};

struct TCase {
    const char* What;
    uint8_t Cmd;
    int Damage;
};

template <class TLine>
class DamagedRequestTest : public testing::Test {
  protected:
    DamagedRequestTest() {
        StopWatchTesting::SetFastPauses(true);
        LogSwitchOn();
        LogClear();
    }
    ~DamagedRequestTest() override {
        LogSwitchOff();
        LogClear();
        StopWatchTesting::SetFastPauses(false);
    }

    // ESC#1 connected, with or without a unique id to be reconnected by; the page the commands
    // work in holds the pattern.
    void ConnectEsc1(bool UniqueId) {
        if (!UniqueId)
            Line.Engine().SetUniqueId(0, QByteArray(16, '\xFF'));
        Line.Engine().SetFlash(0, PageStart, PagePattern());
        ASSERT_TRUE(Line.ConnectEsc1()) << Dialogs.Texts().join('|').toStdString();
        QByteArray Id;
        ASSERT_EQ(Line.Esc().ReadDeviceUUID_Bytes(Id), UniqueId);
    }

    // Runs the command of Cmd the operations send and checks its outcome on the ESC.
    void RunAndCheck(uint8_t Cmd) {
        TFourWayAdapterEngine& Engine = Line.Engine();
        QByteArray Data;
        switch (Cmd) {
            case CmdRead:
                EXPECT_TRUE(Line.Esc().Send_cmd_DeviceReadFlash(Data, DataAddress, Block));
                EXPECT_EQ(Data.toHex().toStdString(), BlockAt(DataAddress).toHex().toStdString());
                break;
            case CmdWrite:
                Engine.SetFlash(0, DataAddress, QByteArray(Block, '\xFF'));
                EXPECT_TRUE(Line.Esc().Send_cmd_DeviceWrite(BlockAt(DataAddress), DataAddress));
                EXPECT_EQ(Engine.Flash(0).mid(DataAddress, Block), BlockAt(DataAddress));
                break;
            case CmdVerify:
                EXPECT_TRUE(Line.Esc().Send_cmd_DeviceVerify(BlockAt(DataAddress), DataAddress,
                                                             nullptr, false));
                break;
            default:
                EXPECT_TRUE(Line.Esc().Send_cmd_DevicePageErase(PageStart));
                EXPECT_EQ(Engine.Flash(0).mid(PageStart, PageSize), QByteArray(PageSize, '\xFF'));
                break;
        }
    }

    QString Log() const { return LogTreeText(LogItems()); }

    TScriptedMsgDialogs Dialogs;
    TLine Line;
};

using TLines = testing::Types<TAdapterLine, TPassthroughLine>;

class TLineNames {
  public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, TAdapterLine> ? "AdapterLine" : "Passthrough";
    }
};

TYPED_TEST_SUITE(DamagedRequestTest, TLines, TLineNames);

TYPED_TEST(DamagedRequestTest, IsSentAgainAtOnceAndCostsOneExchange) {
    const TCase Cases[] = {
        {"read, address 0x5F00 arriving as 0x5B00", CmdRead, AddressHigh5FTo5B},
        {"read arriving as a write", CmdRead, CommandLowBit},
        {"read, address low byte", CmdRead, AddressLow},
        {"write, address 0x5F00 arriving as 0x5B00", CmdWrite, AddressHigh5FTo5B},
        {"verify, address 0x5F00 arriving as 0x5B00", CmdVerify, AddressHigh5FTo5B},
        {"page erase, address 0 arriving as 0x0400", CmdPageErase, AddressHigh5FTo5B},
    };
    for (const bool UniqueId : {true, false}) {
        SCOPED_TRACE(UniqueId ? "with unique id" : "without unique id");
        this->ConnectEsc1(UniqueId);
        TFourWayAdapterEngine& Engine = this->Line.Engine();
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(Case.What);
            Engine.SetFlash(0, PageStart, PagePattern());
            Engine.ClearCommands();
            LogClear();
            Engine.AddFault(TFourWayFault::DamagedRequest, 1, Case.Cmd, Case.Damage);
            this->RunAndCheck(Case.Cmd);

            // The damaged request and its one resend, nothing else: no probe, no alive check,
            // no reconnect, no second try of a smaller block.
            EXPECT_EQ(Engine.RejectedRequests(), 1);
            EXPECT_EQ(Traffic(Engine), QString::asprintf("%02x@%04x", Case.Cmd,
                                                         Case.Cmd == CmdPageErase ? 0 : DataAddress)
                                           .toStdString());
            const QString Log = this->Log();
            EXPECT_FALSE(Log.contains("Late reply read past"));
            EXPECT_FALSE(Log.contains("RX MTU changed"));
            EXPECT_TRUE(this->Line.InterfaceConnected());
            EXPECT_TRUE(this->Line.Esc().DeviceConnected());

            // The line reads whole blocks still.
            Engine.SetFlash(0, PageStart, PagePattern());
            Engine.ClearCommands();
            QByteArray Data;
            EXPECT_TRUE(this->Line.Esc().Send_cmd_DeviceReadFlash(Data, PageStart, Block));
            EXPECT_EQ(Data.toHex().toStdString(), BlockAt(PageStart).toHex().toStdString());
            EXPECT_EQ(Traffic(Engine),
                      QString::asprintf("%02x@%04x", CmdRead, PageStart).toStdString());
            EXPECT_EQ(Engine.Commands().front().FirstParam, 0);  // 256 bytes
        }
        EXPECT_TRUE(this->Dialogs.Boxes.empty()) << this->Dialogs.Texts().join('|').toStdString();
    }
}

using DamagedRequestRetryTest = FourWayRigTest;

// The interface's CRC error is sent again up to four sends in all: a request damaged every time
// fails with that error, and the next command is answered by its own reply at its first send.
TEST_F(DamagedRequestRetryTest, IsSentUpToFourTimesInAll) {
    const struct {
        int Damaged;
        bool Result;
        TAckErrorCode Ack;
        std::string Whole;  // requests taken whole
    } Cases[] = {{3, true, ACK_OK, "31@0000"}, {4, false, ACK_I_INVALID_CRC, ""}};
    ASSERT_TRUE(Client.ConnectInterface());
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Damaged);
        Engine().ClearCommands();
        // _ProtocolGetVersion arriving as _InterfaceTestAlive, whose address means nothing.
        Engine().AddFault(TFourWayFault::DamagedRequest, Case.Damaged, CmdProtocolGetVersion,
                          CommandLowBit);
        EXPECT_EQ(Client.Send_cmd_ProtocolGetVersion(), Case.Result);
        EXPECT_EQ(static_cast<int>(Client.Last_ACK()), static_cast<int>(Case.Ack));
        EXPECT_EQ(Engine().RejectedRequests(), Case.Damaged);
        EXPECT_EQ(Traffic(Engine()), Case.Whole);

        Engine().ClearFaults();
        Engine().ClearCommands();
        EXPECT_TRUE(Client.Send_cmd_ProtocolGetVersion());
        EXPECT_EQ(Traffic(Engine()), "31@0000");
        EXPECT_EQ(Engine().RejectedRequests(), 0);
    }
}

}  // namespace
