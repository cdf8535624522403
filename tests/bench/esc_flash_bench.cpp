// Flashes a 32 KB firmware image with the full write (marker step, erase, every block written
// and verified, settings last) into a simulated ESC whose line runs at 19200 bit/s, 10 bits a
// byte, and compares the time it took with the time the bytes need on the line.
//
// Run by hand: esc_flash_bench [baud]

#include "foundation/app_paths.h"
#include "foundation/esc_cipher_keys.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/setup_section_builder.h"
#include "foundation/stop_watch.h"
#include "foundation/vorlek.h"
#include "links/rig_port.h"
#include "links/vkb_interface.h"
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
constexpr int SetupAddress = 0x7C00;
constexpr int BitsPerByte = 10;
constexpr int DefaultBaudrate = 19200;

// Keys of our own for the settings cipher: the benchmark only needs the ESC and the program to
// agree.
bool WriteKeyFile(const QString& Folder) {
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
    return File.open(QIODevice::WriteOnly) && File.write(Text) == Text.size();
}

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

// Message boxes end up on the console: nobody is there to press a button.
class TConsoleBoxes : public IMsgDialogBackEnd {
  public:
    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(Request.Msg));
        return ModalResultOf(Request.Default);
    }
    bool ShowInputBox(const QString&, const QString&, QString&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    const int Baudrate = argc > 1 ? std::atoi(argv[1]) : DefaultBaudrate;
    TConsoleBoxes Boxes;
    SetMsgDialogBackEnd(&Boxes);
    QTemporaryDir KeyFolder;
    sSettingsDir = KeyFolder.path() + "/";
    if (!WriteKeyFile(sSettingsDir)) {
        std::fprintf(stderr, "cannot write the key file\n");
        return 1;
    }

    TEscSimConfig Config;
    Config.McuId = 0x3306;  // STM32F051: low and middle blocks too
    auto Sim = std::make_shared<TEscBootloaderSim>(Config);
    TeeSetupVorlek32 Old = setup_builder::MakeSection();
    Sim->SetFlash(SetupAddress, setup_builder::Enciphered(setup_builder::Bytes(Old), false, false));
    TPtyRig Rig(Sim);
    TVKBInterface Link(nullptr);
    SelectRigPort(*Link.Bootloader()->ComPort(), Rig);

    // The sign-on's fixed pause is not what is measured.
    StopWatchTesting::SetFastPauses(true);
    TByteBlocks Section;
    TVorlek Target;
    if (!Link.ConnectDevice(true) || !Link.Send_cmd_DeviceReadVorlekSetupSection(Section) ||
        Target.ReadSetupByteBlocks(Section, true) != _SetupReadSuccess) {
        std::fprintf(stderr, "no ESC to flash\n");
        return 1;
    }
    StopWatchTesting::SetFastPauses(false);

    const QByteArray Image = FirmwareImage();
    Sim->SetLineBaudrate(Baudrate);
    Sim->ClearCommands();
    const int64_t InBefore = Sim->BytesIn();
    const int64_t OutBefore = Sim->BytesOut();
    const int64_t EchoBefore = Sim->EchoBytes();
    QElapsedTimer Clock;
    Clock.start();
    const bool Written = Link.Send_cmd_DeviceWriteFull(Image, Target, true);
    const double ElapsedMs = static_cast<double>(Clock.nsecsElapsed()) / 1e6;
    Sim->SetLineBaudrate(0);

    QByteArray Expected = Sim->Flash().left(8192);
    Expected.append(Image.mid(8192));
    const bool Exact = Sim->Flash() == Expected;
    const int64_t BytesIn = Sim->BytesIn() - InBefore;
    const int64_t BytesOut = Sim->BytesOut() - OutBefore;
    const double LineMs = static_cast<double>(BytesIn + BytesOut) * BitsPerByte * 1000.0 / Baudrate;
    const size_t Exchanges = Sim->Commands().size();
    std::printf("full write %s, flash %s, %d violations\n", Written ? "ok" : "FAILED",
                Exact ? "exact" : "DIFFERENT", Sim->Violations());
    std::printf("line: %d bit/s, %lld bytes to the ESC, %lld bytes back, %lld echoed\n", Baudrate,
                static_cast<long long>(BytesIn), static_cast<long long>(BytesOut),
                static_cast<long long>(Sim->EchoBytes() - EchoBefore));
    std::printf("elapsed: %.0f ms\n", ElapsedMs);
    std::printf("line time: %.0f ms\n", LineMs);
    std::printf("ratio: %.3f\n", ElapsedMs / LineMs);
    std::printf("commands: %zu, overhead per command: %.2f ms\n", Exchanges,
                (ElapsedMs - LineMs) / static_cast<double>(std::max<size_t>(Exchanges, 1)));
    SetMsgDialogBackEnd(nullptr);
    return Written && Exact ? 0 : 1;
}
