// Flashes a 32 KB firmware image with the full write (marker step, erase, every block written
// and verified, settings last) into a simulated ESC whose line runs at 19200 bit/s, 10 bits a
// byte, and compares the time it took with the time the bytes need on the line.
//
// Run by hand: esc_flash_bench [baud]

#include "bench/console_boxes.h"
#include "foundation/store/app_paths.h"
#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/util/stop_watch.h"
#include "foundation/settings/vorlek.h"
#include "links/rig_port.h"
#include "links/bootloader/vkb_interface.h"
#include "sim/esc_bootloader_sim.h"
#include "sim/pty_rig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int FlashSize = 32768;
// The settings section starts here. The image's 256 bytes at this address are replaced with an
// enciphered section, and everything after them stays 0xFF.
constexpr int SetupAddress = 0x7C00;
constexpr int BitsPerByte = 10;
constexpr int DefaultBaudrate = 19200;

// Keys of our own for the settings cipher: the benchmark only needs the ESC and the program to
// agree.
bool WriteKeyFile(const QString& Folder) {
    // Writes one "Name=hex" line per key. Each byte is Index * 41 + Byte * 7 + 3, so key 0 starts
    // 3, 10, … and key 1 starts 44, …
    static const char* const Names[] = {"KeyXteaSetup", "KeyXteaSetupAlt", "KeyXteaUpper",
                                        "KeyTeaSetup",  "KeyTeaSetupAlt",  "KeyTeaUpper"};
    QByteArray Text;
    for (int Index = 0; Index < 6; ++Index) {
        QByteArray Key(EscCipherKeySize, '\0');
        for (int Byte = 0; Byte < EscCipherKeySize; ++Byte)
            Key[Byte] = static_cast<char>(Index * 41 + Byte * 7 + 3);
        Text += QByteArray(Names[Index]) + "=" + Key.toHex() + "\n";
    }
    QFile File(EscCipherKeyFilePath(Folder));
    // False when the file cannot be opened or fewer bytes were written than the text holds.
    return File.open(QIODevice::WriteOnly) && File.write(Text) == Text.size();
}

// Below address 8192 the image is left 0xFF. From 8192 up to SetupAddress each byte is the low
// byte of Address * 7 + 1 (at 8192 that is 57345, giving 0x01). A settings section named "Bench"
// follows.
QByteArray FirmwareImage() {
    QByteArray Image(FlashSize, '\xFF');
    for (int Address = 8192; Address < SetupAddress; ++Address)
        Image[Address] = static_cast<char>(Address * 7 + 1);
    TeeSetupVorlek32 Section = setup_builder::MakeSection();
    setup_builder::PutText(Section.Eep_Name, "Bench", ' ');
    Image.replace(SetupAddress, 256,
                  setup_builder::Enciphered(setup_builder::Bytes(Section), false, false));
    return Image;
}

// Each count is the difference over one TimedFullWrite, not a running total.
struct TFullWriteRun {
    bool Written = false;
    double ElapsedMs = 0;
    int64_t BytesIn = 0;
    int64_t BytesOut = 0;
    int64_t Echoed = 0;
    int Commands = 0;
};

// Counters are taken before the write and subtracted after. ClearCommands makes Commands hold only
// this write's commands.
TFullWriteRun TimedFullWrite(TVKBInterface& Link, TEscBootloaderSim& Sim, const QByteArray& Image,
                             const TVorlek& Target, int Baudrate) {
    TFullWriteRun Run;
    Sim.SetLineBaudrate(Baudrate);
    Sim.ClearCommands();
    const int64_t In = Sim.BytesIn();
    const int64_t Out = Sim.BytesOut();
    const int64_t Echoed = Sim.EchoBytes();
    QElapsedTimer Clock;
    Clock.start();
    Run.Written = Link.Send_cmd_DeviceWriteFull(Image, Target, true);
    Run.ElapsedMs = static_cast<double>(Clock.nsecsElapsed()) / 1e6;
    // Leaves the line unpaced for whatever runs next.
    Sim.SetLineBaudrate(0);
    Run.BytesIn = Sim.BytesIn() - In;
    Run.BytesOut = Sim.BytesOut() - Out;
    Run.Echoed = Sim.EchoBytes() - Echoed;
    Run.Commands = static_cast<int>(Sim.Commands().size());
    return Run;
}

}  // namespace

int main(int argc, char** argv) {
    // Falls back to the offscreen platform so the benchmark runs without a display, unless the
    // environment already names one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    const int Baudrate = argc > 1 ? std::atoi(argv[1]) : DefaultBaudrate;
    TConsoleBoxes Boxes;
    // Boxes go to the console with their default answer. The back-end is reset before Boxes leaves
    // scope.
    SetMsgDialogBackEnd(&Boxes);
    QTemporaryDir KeyFolder;
    // The key file goes into this folder, so the program enciphers with the same keys the
    // simulated ESC is given.
    sSettingsDir = KeyFolder.path() + "/";
    if (!WriteKeyFile(sSettingsDir)) {
        std::fprintf(stderr, "cannot write the key file\n");
        return 1;
    }

    TEscSimConfig Config;
    Config.McuId = 0x3306;  // STM32F051: low and middle blocks too
    auto Sim = std::make_shared<TEscBootloaderSim>(Config);
    TeeSetupVorlek32 Old = setup_builder::MakeSection();
    // The ESC starts with an older settings section, so the read below finds one to decode into
    // Target.
    Sim->SetFlash(SetupAddress, setup_builder::Enciphered(setup_builder::Bytes(Old), false, false));
    TPtyRig Rig(Sim);
    TVKBInterface Link(nullptr);
    SelectRigPort(*Link.Bootloader()->ComPort(), Rig);

    // The sign-on's fixed pause is not what is measured.
    StopWatchTesting::SetFastPauses(true);
    TByteBlocks Section;
    TVorlek Target;
    // Target, decoded from the read section, is the ESC description both full writes are given.
    if (!Link.ConnectDevice(true) || !Link.Send_cmd_DeviceReadVorlekSetupSection(Section) ||
        Target.ReadSetupByteBlocks(Section, true) != _SetupReadSuccess) {
        std::fprintf(stderr, "no ESC to flash\n");
        return 1;
    }
    // From here pauses take their real time, so the measured writes include them.
    StopWatchTesting::SetFastPauses(false);

    const QByteArray Image = FirmwareImage();
    // The same write with the line unpaced first: what the program and the line's plumbing cost
    // on their own.
    const TFullWriteRun Unpaced = TimedFullWrite(Link, *Sim, Image, Target, 0);
    const TFullWriteRun Paced = TimedFullWrite(Link, *Sim, Image, Target, Baudrate);

    // The first 8192 bytes come from the ESC's own flash, so only the image from 8192 up decides
    // Exact.
    QByteArray Expected = Sim->Flash().left(8192);
    Expected.append(Image.mid(8192));
    const bool Exact = Sim->Flash() == Expected;
    // Line time for the paced run's bytes in both directions. For example, 40000 bytes at 19200
    // bit/s take 40000 × 10 × 1000 / 19200 ≈ 20833 ms.
    const double LineMs =
        static_cast<double>(Paced.BytesIn + Paced.BytesOut) * BitsPerByte * 1000.0 / Baudrate;
    std::printf("full write %s, flash %s, %d violations\n",
                Paced.Written && Unpaced.Written ? "ok" : "FAILED", Exact ? "exact" : "DIFFERENT",
                Sim->Violations());
    std::printf("line: %d bit/s, %lld bytes to the ESC, %lld bytes back, %lld echoed\n", Baudrate,
                static_cast<long long>(Paced.BytesIn), static_cast<long long>(Paced.BytesOut),
                static_cast<long long>(Paced.Echoed));
    std::printf("elapsed: %.0f ms\n", Paced.ElapsedMs);
    std::printf("line time: %.0f ms\n", LineMs);
    std::printf("ratio: %.3f\n", Paced.ElapsedMs / LineMs);
    // The time above the line's own time, also spread over the commands. std::max keeps the
    // division defined when no command was recorded.
    std::printf(
        "beyond the line: %.0f ms over %d commands (%.2f ms each); the same write with "
        "the line unpaced takes %.0f ms\n",
        Paced.ElapsedMs - LineMs, Paced.Commands,
        (Paced.ElapsedMs - LineMs) / std::max(Paced.Commands, 1), Unpaced.ElapsedMs);
    SetMsgDialogBackEnd(nullptr);
    // Exits with 0 only when both writes report success and the flash matches the image.
    return Paced.Written && Unpaced.Written && Exact ? 0 : 1;
}
