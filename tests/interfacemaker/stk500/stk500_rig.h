#pragma once

// A simulated Arduino bootloader on a pseudo-terminal line and the page's kind of serial port
// pointed at it, as a programmer client gets it. Pauses are fast; reads take real time.

#include "links/rig_port.h"
#include "sim/pty_rig.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/util/stop_watch.h"
#include "links/serial/serial_port.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

// Bytes of a firmware image: random, never all of one value, the same on every run.
inline QByteArray RandomImage(int Size, unsigned Seed = 7) {
    std::mt19937 Generator(Seed);
    QByteArray Image(Size, '\0');
    for (char& Byte : Image)
        Byte = static_cast<char>(Generator() & 0xFF);
    return Image;
}

// TSim records its commands as records with the command code in Cmd; TClient is the client.
template <typename TSim, typename TClient>
class Stk500RigTest : public testing::Test {
  protected:
    using TCommand = typename decltype(std::declval<TSim>().Commands())::value_type;

    void SetUp() override { StopWatchTesting::SetFastPauses(true); }
    void TearDown() override {
        Client.reset();
        Rig.reset();
        ResetDeviceTable();
        StopWatchTesting::SetFastPauses(false);
    }

    template <typename TConfig>
    void StartSim(const TConfig& Config) {
        Sim = std::make_shared<TSim>(Config);
        Rig = std::make_unique<TPtyRig>(Sim);
        SelectRigPort(Port, *Rig);
    }
    // The commands the simulator carried out whose code is one of Codes, in order.
    std::vector<TCommand> CommandsOf(std::initializer_list<uint8_t> Codes) const {
        std::vector<TCommand> Result;
        for (const TCommand& Command : Sim->Commands())
            if (std::find(Codes.begin(), Codes.end(), Command.Cmd) != Codes.end())
                Result.push_back(Command);
        return Result;
    }
    // Lets the GUI run for Ms of real time (timers fire).
    static void PumpEvents(int Ms) {
        QElapsedTimer Timer;
        Timer.start();
        while (Timer.elapsed() < Ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    TScriptedMsgDialogs Dialogs;
    TSerialPort Port{nullptr, QStringLiteral("Stk500")};
    std::shared_ptr<TSim> Sim;
    std::unique_ptr<TPtyRig> Rig;
    std::unique_ptr<TClient> Client;
};
