// Reads the settings of eight ESCs behind a simulated flight controller in 4-way passthrough,
// through the interface manager's check of all channels, as a real controller carries it: the
// passthrough paced at 115200 baud, and each ESC on its one-wire line from the controller at
// 19200 baud. The floor is the time the bytes need on those lines (10 bits a byte, request and
// reply one after the other); besides the ratio to it, the run's own pauses (sign-on waits and
// the like) are measured as they really passed, with their share of the time taken.
//
// Usage: flight_ctrl_read_bench [baud] [ESC line baud]

#include "bench/console_boxes.h"
#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/stop_watch.h"
#include "links/rig_port.h"
#include "operations/manager/interface_manager.h"
#include "sim/flight_ctrl_sim.h"
#include "sim/four_way_adapter_sim.h"
#include "sim/pty_rig.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int EscCount = 8;
constexpr int SetupAddress = 0x7C00;
constexpr int DefaultBaud = 115200;
constexpr int DefaultEscBaud = 19200;
constexpr double BitsPerByte = 10.0;
constexpr uint8_t CmdInitFlash = 0x37;

double LineMs(int64_t Bytes, int Baud) {
    return static_cast<double>(Bytes) * BitsPerByte * 1000.0 / Baud;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    const int Baud = argc > 1 ? std::atoi(argv[1]) : DefaultBaud;
    const int EscBaud = argc > 2 ? std::atoi(argv[2]) : DefaultEscBaud;
    TConsoleBoxes Boxes;
    SetMsgDialogBackEnd(&Boxes);
    QTemporaryDir Dir;
    SetProductName(QStringLiteral("VorlekPlovix32xl"));
    sSettingsDir = Dir.path() + QStringLiteral("/");
    OpenMainIniFile();
    QFile KeyFile(EscCipherKeyFilePath(sSettingsDir));
    KeyFile.open(QIODevice::WriteOnly);
    KeyFile.write(TestKeyFileText());
    KeyFile.close();

    auto Sim = std::make_shared<TFlightCtrlSim>();
    Sim->Configure([](TFcSimConfig& C) { C.PassthroughReply = QByteArray(1, EscCount); });
    for (int Channel = 0; Channel < EscCount; ++Channel) {
        TeeSetupVorlek32 S = setup_builder::MakeSection();
        setup_builder::PutText(S.Eep_Name, "ESC " + QByteArray::number(Channel + 1), ' ');
        Sim->FourWay().SetEsc(Channel, TSimEsc());
        Sim->FourWay().SetFlash(Channel, SetupAddress,
                                setup_builder::Enciphered(setup_builder::Bytes(S), false, false));
    }
    TPtyRig Rig(Sim);
    int Result = 1;
    {
        TVorlekInterfaceManager Manager(nullptr);
        Manager.SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
        UseRigDeviceTable(Rig);
        Manager.EnumComPorts(false, false);
        Manager.SetPort(Rig.DevicePath());
        // The controller's start-up wait is no part of what is measured.
        StopWatchTesting::SetFastPauses(true);
        Manager.DoBtnConnect();
        StopWatchTesting::SetFastPauses(false);
        if (!Manager.InterfaceConnected() || Manager.GetMaxESCNumToCheck() != EscCount) {
            std::fprintf(stderr, "could not connect the simulated flight controller\n");
            return 1;
        }
        Sim->SetLineBaudrate(Baud);
        Sim->FourWay().SetEscLineBaudrate(EscBaud);
        Sim->FourWay().ClearCommands();
        const int64_t In0 = Sim->PassthroughBytesIn();
        const int64_t Out0 = Sim->PassthroughBytesOut();
        const int64_t Esc0 = Sim->FourWay().EscLineBytes();
        const int64_t Paused0 = StopWatchTesting::PausedMs();
        const int64_t Start = GetTickCount();
        Manager.CheckMultiESC(1, EscCount, false);
        const int64_t Elapsed = GetTickCount() - Start;
        const int64_t Waits = StopWatchTesting::PausedMs() - Paused0;
        const int64_t In = Sim->PassthroughBytesIn() - In0;
        const int64_t Out = Sim->PassthroughBytesOut() - Out0;
        const int64_t Esc = Sim->FourWay().EscLineBytes() - Esc0;
        const double FloorMs = LineMs(In + Out, Baud) + LineMs(Esc, EscBaud);
        int Inits = 0;
        for (const TFourWaySimCommand& Command : Sim->FourWay().Commands())
            Inits += Command.Cmd == CmdInitFlash ? 1 : 0;
        int Read = 0;
        for (uint8_t I = 1; I <= EscCount; ++I)
            Read += Manager.Vorlek_stored(I)->ReadSettingResult() == _SetupReadSuccess ? 1 : 0;
        std::printf("settings of %d ESCs read through a flight controller at %d baud, ESCs at %d\n",
                    EscCount, Baud, EscBaud);
        std::printf("  result:        %d of %d read\n", Read, EscCount);
        std::printf("  bytes:         %lld to the controller, %lld back, %lld on the ESC lines\n",
                    static_cast<long long>(In), static_cast<long long>(Out),
                    static_cast<long long>(Esc));
        std::printf("  ESC sign-ons:  %d\n", Inits);
        std::printf("  elapsed:       %lld ms\n", static_cast<long long>(Elapsed));
        std::printf("  floor:         %.0f ms (controller line %.0f, ESC lines %.0f)\n", FloorMs,
                    LineMs(In + Out, Baud), LineMs(Esc, EscBaud));
        std::printf("  ratio:         %.3f\n", static_cast<double>(Elapsed) / FloorMs);
        std::printf("  waits:         %lld ms, %.0f%% of the time; ratio without them %.3f\n",
                    static_cast<long long>(Waits), 100.0 * static_cast<double>(Waits) / Elapsed,
                    static_cast<double>(Elapsed - Waits) / FloorMs);
        Sim->SetLineBaudrate(0);
        Sim->FourWay().SetEscLineBaudrate(0);
        Manager.DoBtnDisconnect();
        Result = Read == EscCount ? 0 : 1;
    }
    CloseMainIniFile();
    SetMsgDialogBackEnd(nullptr);
    return Result;
}
