#pragma once

// The status record of one ESC channel: what the interface manager found out about the ESC on
// it, how it compares with the master ESC, and the button texts the main window draws from it.

#include "foundation/constants.h"
#include "foundation/feedback/msg_log.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// Caption colour of an ESC button whose settings equal the master's but turn the other way; the
// other captions take the log's colours (ARGB).
inline constexpr TLogColor ESCButtonOrange = 0xFFFFA500;

struct TESCrec {
    QString ButtonHint;
    QString ButtonCaption;
    TLogColor ButtonFontColor = LogColor::Black;
    bool ButtonVisible = false;
    bool Locked = false;
    // Differences from the master ESC.
    bool MotorDirectionDiff = false;
    bool ThrottleDiff = false;
    bool ModeDiff = false;
    bool InSync = false;
    bool EEpRevDiff = false;
    bool EEpLayoutDiff = false;
    // What the ESC's bootloader reported.
    bool TargetFound = false;
    uint16_t MCUidRaw = 0;
    bool UnsupportedVorlek32MCU = false;
    bool Selected = false;
    QString LastOpResult;
    TConnectionMode ConnectionMode = TConnectionMode::con_None;
    TFirmwareBrand DeviceBrand = TFirmwareBrand::_BrandNone;
    QString TableHint;
    bool IsSetupRead = false;
    // The ESC's unique id and its MCU as the catalogue names it, read with its settings.
    QByteArray UniqueId;
    uint16_t DeviceID = 0;
    // The identity of the setup key of its cipher in the key file of that read: only a read with
    // the key loaded now proves it.
    QByteArray SetupKeyIdentity;
};
