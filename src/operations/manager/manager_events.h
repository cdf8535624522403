#pragma once

// The events through which TVorlekInterfaceManager tells the window of its changes; the manager
// never touches a control itself.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class TVorlek;

// Events of the manager; each is raised only when assigned.
using TOnUpdateInterfaceConnectionState = std::function<void()>;
using TOnSetupToControls = std::function<void()>;
using TOnUpdateCopyPasteBtnVisibility = std::function<void()>;
using TOnUpdateMultiESCInfo = std::function<void()>;
using TOnUpdateMultiESCButtonVisibility = std::function<void()>;
using TOnESCInterfacetypeChange = std::function<void()>;
using TOnUpdateLastResultMsg = std::function<void(const QString& ALastResultMsg)>;
using TOnUpdateControlsDisable = std::function<void(bool Disable)>;
using TOnEnumComports = std::function<void()>;
using TOnEnableControls = std::function<void(bool Enable)>;
// The update check of the server hand-off, on the user's request (ForFlash false) or before an
// erase or flash (ForFlash true); true when it succeeded.
using TOnCheckSeverUpdate = std::function<bool(bool ForFlash)>;
// The firmware chooser for ESC ESCNum (its settings in Target, DeviceID the MCU connected): a
// catalogue index, -2 when the user asked for a HEX file from disk, -1 when cancelled.
using TOnShowFlashAssistant =
    std::function<int32_t(uint16_t DeviceID, const TVorlek& Target, uint8_t ESCNum,
                          const QString& PreferredRev, const QString& Title, bool VerifyOnly)>;
// The image of a catalogue entry; empty when it is not available.
using TOnLoadFirmwareImage = std::function<QByteArray(int32_t Index)>;
