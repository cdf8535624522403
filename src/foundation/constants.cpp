/*
 * Holds the display texts of the interface and connection enumerations, the byte forms of two
 * reserved ESC names, and the readable form of a name character. TEnumTable looks each text up by
 * the enumerator's position through std::array::at, so every table must list its texts in exactly
 * the order of its enumeration. An index beyond the table throws std::out_of_range rather than
 * reading past its end.
 */
#include "foundation/constants.h"

#include "foundation/util/string_format.h"

// Sixteen entries, one per TESCInterfaceType in declaration order; the last, "[]", belongs to
// _InterfaceInvalid.
const TEnumTable<TESCInterfaceType, QString, ESCInterfaceTypeCount> ESCInterfaceShorts = {{
    "[A]",
    "[B]",
    "[C]",
    "[D]",
    "[E]",
    "[1]",
    "[2]",
    "[3]",
    "[4]",
    "[5]",
    "[6]",
    "[X]",
    "[K]",
    "[L]",
    "[M]",
    "[]",
}};

const TEnumTable<TESCInterfaceType, QString, ESCInterfaceTypeCount> ESCInterfaceTitles = {{
    "SILABS C2 (Toolstick)",
    "SILABS C2 (4way-if)",
    "SILABS Vorlek Bootloader (USB/Com)",
    "SILABS Vorlek Bootloader (4way-if)",
    "SILABS Vorlek Bootloader (Betaflight/Cleanflight)",
    "ATMEL Vorlek Bootloader (USB/Com)",
    "ATMEL Vorlek Bootloader (4way-if)",
    "ATMEL SK Bootloader (4way-if)",
    "ATMEL SK Bootloader (ArduinoUSBLinker)",
    "ATMEL SK Bootloader (Afro/Turnigy USB Linker)",
    "ATMEL Vorlek/SK Bootloader (Betaflight/Cleanflight)",
    "ATMEL ISP Interface (AVRDude)",
    "Vorlek32 Bootloader (4way-if)",
    "Vorlek32 Bootloader (USB/Com)",
    "Vorlek32 Bootloader (Betaflight/Cleanflight)",
    "[]",
}};

// Short titles exist only for the ISP interface and the three 32-bit family interfaces; every
// other interface gives an empty text.
const TEnumTable<TESCInterfaceType, QString, ESCInterfaceTypeCount> ESCInterfaceShortTitles = {{
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "AVRDude",
    "4way-if",
    "USB/Com",
    "BF/CF",
    "[]",
}};

const TEnumTable<TConnectionMode, QString, ConnectionModeCount> ConnectionModeStrs = {{
    "",
    "Vorlek32 Bootloader",
    "SiLabs C2 interface",
    "Vorlek Bootloader",
    "SimonK Bootloader",
    "Atmel ISP interface",
}};

// The length ReservedNameLength (16) takes the sixteen name characters without the array's
// terminating null.
const QByteArray BytesFlashFailed = QByteArray(sgFlashFailed, ReservedNameLength);
const QByteArray BytesSettingsRestored = QByteArray(sgSettingsRestored, ReservedNameLength);

QString CharToDisplayString(uint8_t Ch) {
    constexpr uint8_t LastUnreadable = 32;
    // Everything above 32 is shown as the character itself, so "A" (65) stays "A" while a space
    // (32) becomes "#32" and a null byte becomes "#0".
    if (Ch > LastUnreadable)
        return QString(QChar(Ch));
    return FormatStr("#%d", {Ch});
}
