/*
 * Writes the two demo HEX files. One is the channel 0 ESC image with sub-revision 100, placed at
 * HexFlashBaseAddress; the other is 4096 bytes of patterned Arduino code from address 0.
 */
#include "demo/demo_firmware_file.h"

#include "demo/demo_escs.h"
#include "operations/hex/hex_file.h"

#include <QByteArray>

namespace {

// The sub-revision byte for 32.10, where the default of 90 gives 32.9.
constexpr int NewerRevision = 100;
constexpr int ArduinoCodeBytes = 4096;

QByteArray ArduinoCode() {
    QByteArray Code(ArduinoCodeBytes, '\0');
    for (int Address = 0; Address < ArduinoCodeBytes; ++Address)
        Code[Address] = static_cast<char>((Address * 7 + 3) % 0xFF);
    return Code;
}

}  // namespace

bool SaveDemoFirmware(const QString& FileName) {
    return SaveBinAsHexFile(DemoEscFlash(0, NewerRevision), HexFlashBaseAddress, FileName, false);
}

bool SaveDemoArduinoFirmware(const QString& FileName) {
    return SaveBinAsHexFile(ArduinoCode(), 0, FileName, false);
}
