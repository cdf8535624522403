#pragma once

// The firmware files of demo_firmware.

#include <QString>

// The demo ESCs' firmware in a newer revision (32.10) as a HEX file, for every demo device's
// ESCs; false when it cannot be written (the HEX writer has told why).
bool SaveDemoFirmware(const QString& FileName);
// A made-up interface firmware for an Arduino board: a few KB of code from address 0.
bool SaveDemoArduinoFirmware(const QString& FileName);
