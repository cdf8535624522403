// The firmware catalogue the manager owns, and the update hand-off that refreshes it from the
// server. The catalogue is created empty with the manager and filled once the main window is up,
// so the start-up does not wait for the scan of the firmware folder.

#include "operations/manager/interface_manager.h"

#include "operations/firmware/firmware_hex_files.h"
#include "operations/flashdialogs/flash_assistant.h"
#include "operations/server/server_update.h"
#include "operations/server/web_handler.h"

#include "foundation/store/app_paths.h"

void TVorlekInterfaceManager::CreateFirmwareCatalogue() {
    FFWHexFiles =
        std::make_unique<TFirmwareHexFiles>(sVorlek32HexDir, MyDocumentDir, ServerFileGetter());
    FServerUpdate = std::make_unique<TServerUpdate>(
        *FFWHexFiles, [this](const QString& Text) { SetLastResultMsg(Text); });
    FOnShowFlashAssistant = [this](uint16_t DeviceID, const TVorlek& Target, uint8_t ESCNum,
                                   const QString& PreferredRev, const QString& Title,
                                   bool VerifyOnly) {
        return ShowFlashAssistant(*FFWHexFiles, DeviceID, Target, ESCNum, PreferredRev, Title,
                                  VerifyOnly);
    };
    FOnLoadFirmwareImage = [this](int32_t Index) {
        return FFWHexFiles->LoadVorlekHexResAsBinBytes(Index);
    };
}

bool TVorlekInterfaceManager::InitFirmware() {
    SetLastResultMsg(QStringLiteral("ESC Data loading..."));
    const bool Result = FFWHexFiles->InitFirmware();
    SetLastResultMsg(Result ? QStringLiteral("Ready.")
                            : QStringLiteral("Loading ESC Data FAILED."));
    return Result;
}

bool TVorlekInterfaceManager::CheckSeverUpdate(TCheckSeverAndUpdateMode CheckServerMode,
                                               bool DoThreadSync) {
    if (FOnCheckServerUpdate)
        return FOnCheckServerUpdate(CheckServerMode == _FLASH_CHECK);
    return FServerUpdate->CheckSeverUpdate(CheckServerMode, DoThreadSync);
}

bool TVorlekInterfaceManager::CheckServerUpdate(bool ForFlash) {
    return CheckSeverUpdate(ForFlash ? _FLASH_CHECK : _MANUAL_CHECK, false);
}

int64_t TVorlekInterfaceManager::LastServerTime() const {
    return FServerUpdate->LastServerTime();
}
