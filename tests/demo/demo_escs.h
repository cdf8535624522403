#pragma once

// The made-up firmware the demo devices and the demo firmware file hold: code bytes and a plain
// setup section of a 32 KB ESC with realistic settings.

#include <QByteArray>

#include <cstdint>

inline constexpr int DemoEscCount = 4;
// Every demo ESC has the same chip, so that one firmware file serves the ESCs of every demo
// device: the program refuses a file for another chip.
inline constexpr char DemoMcu[] = "STM32F051x6";
// The chip's id, as its bootloader reports it.
inline constexpr uint16_t DemoMcuId = 0x3306;

// The whole flash of ESC number Channel (0-based; it names the ESC after its place on the quad):
// an erased bootloader area, code, and the section at the setup address. Revision is the
// firmware's sub-revision byte (90 is 32.9).
QByteArray DemoEscFlash(int Channel, int Revision = 90);
