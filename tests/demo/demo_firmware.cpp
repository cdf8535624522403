// Writes the demo ESCs' firmware in a newer revision (32.10) as a HEX file. Put into the
// program's Vorlek32_HexFiles folder, the ESC Flash page offers it for the ESCs of every demo
// device of demo_sim.
//   demo_firmware FILE
//   demo_firmware --arduino FILE
//   --arduino    a made-up interface firmware for an Arduino board instead: a few KB of code
//                from address 0, for the Make Interfaces page and the STK500 simulators

#include "demo/demo_firmware_file.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

int Usage(const char* Program) {
    std::fprintf(stderr, "usage: %s [--arduino] FILE\n", Program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool ForArduino = false;
    const char* FileName = nullptr;
    for (int Index = 1; Index < argc; ++Index) {
        if (std::strcmp(argv[Index], "--arduino") == 0)
            ForArduino = true;
        else if (argv[Index][0] != '-' && !FileName)
            FileName = argv[Index];
        else
            return Usage(argv[0]);
    }
    if (!FileName)
        return Usage(argv[0]);
    const QString File = QString::fromLocal8Bit(FileName);
    try {
        if (!(ForArduino ? SaveDemoArduinoFirmware(File) : SaveDemoFirmware(File)))
            return 1;
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "%s: %s\n", FileName, Error.what());
        return 1;
    }
    std::printf("%s\n", FileName);
    return 0;
}
