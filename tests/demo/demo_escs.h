#pragma once

// The made-up firmware the demo devices and the demo firmware file hold: code bytes and a plain
// setup section of a 32 KB ESC with realistic settings.

#include <QByteArray>

inline constexpr int DemoEscCount = 4;
inline constexpr char DemoMcuF051[] = "STM32F051x6";
inline constexpr char DemoMcuF031[] = "STM32F031x6";

// The whole flash of ESC number Channel (0-based; it names the ESC after its place on the quad):
// an erased bootloader area, code, and the section at the setup address. Revision is the
// firmware's sub-revision byte (90 is 32.9).
QByteArray DemoEscFlash(int Channel, const char* Mcu, int Revision = 90);
