#include "foundation/tables/arduino_boards.h"

// The bootloader sizes are those of the Arduino AVR core's board definitions (its boards.txt):
// each is the flash size less the board's upload.maximum_size, the room the boot-section fuses
// leave the application, whatever the bootloader in that section takes itself. So rows 3 and 4,
// which share the FileID "Nano_328" and differ in their bootloader's speed (old 57600 Bd, new
// 115200 Bd), both keep 2 KB: the new Nano's fuses reserve 2 KB for its 512-byte bootloader,
// where the Uno's and the Ethernet's reserve 512 bytes. The older ATmega168/328 boards keep
// 2 KB, 4 KB where the fuses reserve it (Mini and BT with an ATmega328, Mega 1280, the
// ATmega32u4 boards), 8 KB on the Mega 2560 (it starts at 0x3E000) and 1 KB on the ATmega8.
// clang-format off
constexpr std::array<TArduinoBoardInfo, ArduinoBoardCount> _ArduinoBoardInfos = {{
    /*  0 */ {"Uno w/ ATmega328",                            "Uno",             "m328p",      16, 115200, _Stk500v1Prog,  512},
    /*  1 */ {"Duemilanove w/ ATmega328",                    "Due_328",         "m328p",      16,  57600, _Stk500v1Prog, 2048},
    /*  2 */ {"Diecimila or Duemilanove w/ ATmega168",       "Dieci_Due_168",   "m168",       16,  19200, _Stk500v1Prog, 2048},
    /*  3 */ {"Nano w/ ATmega328 (old Bootloader)",          "Nano_328",        "m328p",      16,  57600, _Stk500v1Prog, 2048},
    /*  4 */ {"Nano w/ ATmega328 (new Bootloader)",          "Nano_328",        "m328p",      16, 115200, _Stk500v1Prog, 2048},
    /*  5 */ {"Nano w/ ATmega168",                           "Nano_168",        "m168",       16,  19200, _Stk500v1Prog, 2048},
    /*  6 */ {"Mega 2560 or Mega ADK w/ ATmega2560",         "Mega_2560_ADK",   "m2560",      16, 115200, _Stk500v2Prog, 8192},
    /*  7 */ {"Mega (ATmega1280)",                           "Mega_1280",       "m1280",      16,  57600, _Stk500v1Prog, 4096},
    /*  8 */ {"Leonardo w/ ATmega32u4",                      "Leonardo",        "atmega32u4", 16,  57600, _Avr109Prog, 4096},
    /*  9 */ {"Esplora w/ ATmega32u4",                       "Esplora",         "atmega32u4", 16,  57600, _Avr109Prog, 4096},
    /* 10 */ {"Micro w/ ATmega32u4",                         "Micro",           "atmega32u4", 16,  57600, _Avr109Prog, 4096},
    /* 11 */ {"Mini w/ ATmega328",                           "Mini_328",        "m328p",      16, 115200, _Stk500v1Prog, 4096},
    /* 12 */ {"Mini w/ ATmega168",                           "Mini_168",        "m168",       16,  19200, _Stk500v1Prog, 2048},
    /* 13 */ {"Ethernet w/ ATmega328",                       "Ethernet",        "m328p",      16, 115200, _Stk500v1Prog,  512},
    /* 14 */ {"Fio w/ ATmega328",                            "Fio",             "m328p",       8,  57600, _Stk500v1Prog, 2048},
    /* 15 */ {"BT w/ ATmega328",                             "BT_328",          "m328p",      16,  19200, _Stk500v1Prog, 4096},
    /* 16 */ {"BT w/ ATmega168",                             "BT_168",          "m168",       16,  19200, _Stk500v1Prog, 2048},
    /* 17 */ {"LilyPad USB w/ ATmega32u4",                   "LilyPad_USB",     "atmega32u4",  8,  57600, _Avr109Prog, 4096},
    /* 18 */ {"LilyPad w/ ATmega328",                        "LilyPad_328",     "m328p",       8,  57600, _Stk500v1Prog, 2048},
    /* 19 */ {"LilyPad w/ ATmega168",                        "LilyPad_168",     "m168",        8,  19200, _Stk500v1Prog, 2048},
    /* 20 */ {"Pro or Pro Mini (5V, 16 MHz) w/ ATmega328",   "ProMini_328_16",  "m328p",      16,  57600, _Stk500v1Prog, 2048},
    /* 21 */ {"Pro or Pro Mini (5V, 16 MHz) w/ ATmega168",   "ProMini_168_16",  "m168",       16,  19200, _Stk500v1Prog, 2048},
    /* 22 */ {"Pro or Pro Mini (3.3V, 8 MHz) w/ ATmega328",  "ProMini_328_8",   "m328p",       8,  57600, _Stk500v1Prog, 2048},
    /* 23 */ {"Pro or Pro Mini (3.3V, 8 MHz) w/ ATmega168",  "ProMini_168_8",   "m168",        8,  19200, _Stk500v1Prog, 2048},
    /* 24 */ {"NG or older w/ ATmega168",                    "NG_168",          "m168",       16,  19200, _Stk500v1Prog, 2048},
    /* 25 */ {"NG or older w/ ATmega8",                      "NG-m8",           "m8",         16,  19200, _Stk500v1Prog, 1024},
    /* 26 */ {"Robot Control w/ ATmega32u4",                 "RobotControl",    "atmega32u4", 16,  57600, _Avr109Prog, 4096},
    /* 27 */ {"Robot Motor w/ ATmega32u4",                   "RobotMotor",      "atmega32u4", 16,  57600, _Avr109Prog, 4096},
}};
// clang-format on
