// Writes the demo ESCs' firmware in a newer revision (32.10) as a HEX file. Put into the
// program's Vorlek32_HexFiles folder, the ESC Flash page offers it for the demo ESCs of demo_sim.
//   demo_firmware [--mcu NAME] FILE
//   demo_firmware --arduino FILE
//   --mcu NAME   the chip the settings name (default STM32F051x6, the ESCs of "demo_sim fc" and
//                "demo_sim four-way"; the ESC of "demo_sim bootloader" is STM32F031x6)
//   --arduino    a made-up interface firmware for an Arduino board instead: a few KB of code
//                from address 0, for the Make Interfaces page and the STK500 simulators

#include "demo/demo_escs.h"
#include "operations/hex/hex_file.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr int NewerRevision = 100;
constexpr int ArduinoCodeBytes = 4096;

QByteArray ArduinoCode() {
    QByteArray Code(ArduinoCodeBytes, '\0');
    for (int Address = 0; Address < ArduinoCodeBytes; ++Address)
        Code[Address] = static_cast<char>((Address * 7 + 3) % 0xFF);
    return Code;
}

int Usage(const char* Program) {
    std::fprintf(stderr, "usage: %s [--mcu NAME | --arduino] FILE\n", Program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QByteArray Mcu = DemoMcuF051;
    bool ForArduino = false;
    const char* FileName = nullptr;
    for (int Index = 1; Index < argc; ++Index) {
        if (std::strcmp(argv[Index], "--mcu") == 0 && Index + 1 < argc)
            Mcu = argv[++Index];
        else if (std::strcmp(argv[Index], "--arduino") == 0)
            ForArduino = true;
        else if (argv[Index][0] != '-' && !FileName)
            FileName = argv[Index];
        else
            return Usage(argv[0]);
    }
    if (!FileName)
        return Usage(argv[0]);
    try {
        const bool Saved =
            ForArduino
                ? SaveBinAsHexFile(ArduinoCode(), 0, QString::fromLocal8Bit(FileName), false)
                : SaveBinAsHexFile(DemoEscFlash(0, Mcu.constData(), NewerRevision),
                                   HexFlashBaseAddress, QString::fromLocal8Bit(FileName), false);
        if (!Saved)
            return 1;
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "%s: %s\n", FileName, Error.what());
        return 1;
    }
    std::printf("%s\n", FileName);
    return 0;
}
