#pragma once

// Builds setup sections as an ESC of a given layout revision stores them, byte by byte and
// independently of the reader under test, plain or in the cipher's stored form.

#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/settings/setup_section.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace setup_builder {

// The firmware sub-revision byte that writes each layout revision (an odd layout only comes
// from a test version, whose byte is no multiple of 10).
inline uint8_t SubRevisionFor(uint8_t Layout) {
    switch (Layout) {
        case 40:
            return 30;
        case 41:
            return 40;
        case 42:
            return 60;
        case 43:
            return 61;
        case 44:
            return 70;
        case 45:
            return 71;
        case 46:
            return 80;
        case 47:
            return 85;
        default:
            return 90;
    }
}

template <size_t N>
void PutText(std::array<uint8_t, N>& Field, const QByteArray& Text, uint8_t Pad) {
    Field.fill(Pad);
    std::copy_n(Text.constData(), std::min<qsizetype>(Text.size(), N), Field.begin());
}

inline void PutWord(TLeWord& Field, uint16_t Value) {
    Field.Lo = static_cast<uint8_t>(Value);
    Field.Hi = static_cast<uint8_t>(Value >> 8);
}

// A healthy section of a 32 KB STM32F051 ESC: the fields the layout revision does not carry
// stay 0xFF, as the firmware leaves them.
inline TeeSetupVorlek32 MakeSection(uint8_t Layout = 48, const QByteArray& Target = "TEST_TARGET",
                                    const QByteArray& MCU = "STM32F051x6") {
    TeeSetupVorlek32 S;
    std::memset(&S, 0xFF, sizeof S);
    S.Eep_FW_Main_Revision = 32;
    S.Eep_FW_Sub_Revision = SubRevisionFor(Layout);
    S.Eep_Layout_Revision = Layout;
    S.Eep_Pgm_Direction = 2;
    S.Eep_Pgm_Rampup_Pwr = 60;
    if (Layout < 46)
        S.Eep_Pgm_Pwm_Frequency = 32;
    S.Eep_Pgm_Comm_Timing = 18;
    S.Eep_Pgm_Demag_Comp = 3;
    PutWord(S.Eep_Pgm_Min_Throttle, 1100);
    PutWord(S.Eep_Pgm_Center_Throttle, 1480);
    PutWord(S.Eep_Pgm_Max_Throttle, 1900);
    S.Eep_Pgm_Enable_Throttle_Cal = 0;
    S.Eep_Pgm_Temp_Prot = 120;
    S.Eep_Pgm_Volt_Prot = 28;  // 2.8 V: stored with the offset of 24
    S.Eep_Pgm_Curr_Prot = 45;
    S.Eep_Pgm_Enable_Power_Prot = 0;
    S.Eep_Pgm_Brake_On_Stop = 1;
    S.Eep_Pgm_Beep_Strength = 30;
    S.Eep_Pgm_Beacon_Strength = 70;
    PutWord(S.Eep_Pgm_Beacon_Delay, 0x0102);  // 258: both bytes matter
    S.Eep_Pgm_LED_Control = 0x0C;
    S.Eep_Pgm_Max_Acceleration = 7;
    S.Eep_FlashCounter = 3;
    S.Eep_Hw_Voltage_Sense_Capable = 30;
    S.Eep_Hw_Current_Sense_Capable = 60;
    S.Eep_Hw_LED_Capable_0 = 1;
    S.Eep_Hw_LED_Capable_1 = 2;
    S.Eep_Hw_LED_Capable_2 = 3;
    S.Eep_Hw_LED_Capable_3 = 0;
    if (Layout >= 41) {
        S.Eep_Pgm_Nondamped_Mode = 1;
        S.Eep_Pgm_Curr_Sense_Cal = 110;
        S.Eep_Note_Config = 0x84;
        S.Eep_Nondamped_Capable = 1;
        S.Eep_Note_Array[0] = 0x10;
        S.Eep_Note_Array[1] = 0x3C;
        S.Eep_Note_Array[5] = 0x62;
    }
    if (Layout >= 42) {
        S.Eep_Pgm_Sine_Mode = 0;
        S.Eep_Pgm_Auto_Tlm_Mode = 1;
    }
    if (Layout >= 43)
        S.Eep_Pgm_Stall_Prot = 0;
    if (Layout >= 44) {
        S.Eep_Hw_Pwm_Freq_Min = 16;
        S.Eep_Hw_Pwm_Freq_Max = 96;
    }
    if (Layout >= 45) {
        S.Eep_Pgm_SBUS_Channel = 5;
        S.Eep_Pgm_SPORT_Physical_ID = 12;
        S.Eep_SPORT_Capable = 1;
    }
    if (Layout >= 46) {
        S.Eep_Pgm_Pwm_Frequency_Lo = 20;
        S.Eep_Pgm_Pwm_Frequency_Hi = 40;
    }
    PutText(S.Eep_ESC_Layout, "#" + Target + "#", ' ');
    PutText(S.Eep_ESC_MCU, "#Vorlek_32*" + MCU + "#", 0xFF);
    PutText(S.Eep_Name, "Front Left", ' ');
    return S;
}

inline QByteArray Bytes(const TeeSetupVorlek32& S) {
    return QByteArray(reinterpret_cast<const char*>(&S), sizeof S);
}

// The stored form: the cipher's own encipher call, as the ESC keeps the section.
inline QByteArray Enciphered(const QByteArray& Plain, bool UseTEA, bool Is64K) {
    QByteArray Stored = Plain;
    EncipherBlock(UseTEA, Stored, Is64K ? 0xF800 : 0x7C00, Is64K);
    return Stored;
}

// A flash image of Size bytes (filled with a code pattern) with Setup at Address.
inline QByteArray FlashImage(int Size, int Address, const QByteArray& Setup) {
    QByteArray Image(Size, '\0');
    for (int I = 0; I < Size; ++I)
        Image[I] = static_cast<char>(I * 7);
    const QByteArray Fitting = Setup.left(Size - Address);
    Image.replace(Address, Fitting.size(), Fitting);
    return Image;
}

}  // namespace setup_builder
