// Flashes and verifies a 32 KB image through a simulated 4-way adapter whose line is paced at
// 38400 baud, and compares the time taken with the time the bytes that had to cross the line
// need at that rate (10 bits a byte, request and reply one after the other). The ESC's settings
// are read first, so the write marks them before it erases; afterwards the flash must hold the
// image.
//
// Usage: four_way_flash_bench [baud]

#include "bench/console_boxes.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/stop_watch.h"
#include "links/fourway/uni_serial_interface.h"
#include "links/rig_port.h"
#include "sim/four_way_adapter_sim.h"
#include "sim/pty_rig.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int FlashSize = 32768;
constexpr int AppStart = 8192;
constexpr int SetupAddress = 0x7C00;
constexpr int PageSize = 1024;
constexpr double BitsPerByte = 10.0;

QByteArray MakeImage() {
    QByteArray Image(FlashSize, '\xFF');
    uint32_t Seed = 12345;
    for (int Index = AppStart; Index < SetupAddress + PageSize; ++Index) {
        Seed = Seed * 1103515245u + 12345u;
        Image[Index] = static_cast<char>((Seed >> 16) % 255);  // never 0xFF: all of it is code
    }
    return Image;
}

// Program commands of the run that went to the setup section.
int SetupWrites(const TFourWayAdapterEngine& Engine) {
    constexpr uint8_t CmdWrite = 0x3B;
    int Count = 0;
    for (const TFourWaySimCommand& Command : Engine.Commands())
        Count += Command.Cmd == CmdWrite && Command.Address == SetupAddress ? 1 : 0;
    return Count;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    const int Baud = argc > 1 ? std::atoi(argv[1]) : FourWayAdapterBaudrate;
    TConsoleBoxes Boxes;
    SetMsgDialogBackEnd(&Boxes);

    auto Adapter = std::make_shared<TFourWayAdapterSim>();
    TSimEsc Esc;
    Esc.McuId = 0x3706;  // GD32E230x6: 32 KB, pages of 1 KB
    Adapter->Engine().SetEsc(0, Esc);
    TeeSetupVorlek32 Settings = setup_builder::MakeSection();
    setup_builder::PutText(Settings.Eep_Name, "Bench", ' ');
    Adapter->Engine().SetFlash(0, SetupAddress, setup_builder::Bytes(Settings));
    TPtyRig Rig(Adapter);
    int Result = 1;
    {
        TUniSerialInterface Client(nullptr);
        Client.SetIsArduino4wayInterface(true);
        SelectRigPort(*Client.ComPort(), Rig);
        if (!Client.ConnectInterface() || !Client.ConnectDevice(true, 0)) {
            std::fprintf(stderr, "could not connect the simulated ESC\n");
            return 1;
        }
        const QByteArray Image = MakeImage();
        TByteBlocks Section;
        TVorlek Target;
        if (!Client.Send_cmd_DeviceReadVorlekSetupSection(Section) ||
            Target.ReadSetupByteBlocks(Section, true) != _SetupReadSuccess) {
            std::fprintf(stderr, "could not read the simulated ESC's settings\n");
            return 1;
        }
        Adapter->Engine().ClearCommands();
        Adapter->SetLineBaudrate(Baud);
        const int64_t In0 = Adapter->BytesIn();
        const int64_t Out0 = Adapter->BytesOut();
        const int64_t Start = GetTickCount();
        const bool Written = Client.Send_cmd_DeviceWriteFull(Image, Target, true);
        const int64_t Elapsed = GetTickCount() - Start;
        const int64_t In = Adapter->BytesIn() - In0;
        const int64_t Out = Adapter->BytesOut() - Out0;
        const double LineMs = static_cast<double>(In + Out) * BitsPerByte * 1000.0 / Baud;
        const QByteArray Flash = Adapter->Engine().Flash(0);
        const bool Same = Flash.mid(AppStart) == Image.mid(AppStart);
        // The marker, then the image's settings.
        const bool Marked = SetupWrites(Adapter->Engine()) == 2;
        std::printf("4-way full write with verify of %d bytes at %d baud\n", FlashSize, Baud);
        std::printf("  result:        %s, flash %s the image, settings %s\n",
                    Written ? "written" : "FAILED", Same ? "equals" : "DIFFERS FROM",
                    Marked ? "marked first" : "NOT MARKED FIRST");
        std::printf("  bytes:         %lld to the adapter, %lld back\n", static_cast<long long>(In),
                    static_cast<long long>(Out));
        std::printf("  elapsed:       %lld ms\n", static_cast<long long>(Elapsed));
        std::printf("  line time:     %.0f ms\n", LineMs);
        std::printf("  ratio:         %.3f\n", static_cast<double>(Elapsed) / LineMs);
        Adapter->SetLineBaudrate(0);
        Result = Written && Same && Marked ? 0 : 1;
    }
    SetMsgDialogBackEnd(nullptr);
    return Result;
}
