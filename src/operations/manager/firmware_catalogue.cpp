// The firmware catalogue the manager owns, the chooser and images it serves, and the update
// hand-off that refreshes it from the server. The catalogue is created empty with the manager and
// filled once the main window is up (InitFirmware), so the start-up does not wait for the scan
// of the firmware folder.

#include "operations/manager/interface_manager.h"

#include "operations/firmware/firmware_hex_files.h"
#include "operations/flashdialogs/flash_assistant.h"
#include "operations/server/server_update.h"
#include "operations/server/web_handler.h"

#include "foundation/store/app_paths.h"
#include "foundation/util/file_utils.h"

// The catalogue scans the firmware folder next to the program; the defaults file lies beside
// the program.
void TVorlekInterfaceManager::CreateFirmwareCatalogue() {
    FFWHexFiles =
        std::make_unique<TFirmwareHexFiles>(sVorlek32HexDir, GetExePath(), ServerFileGetter());
    FServerUpdate = std::make_unique<TServerUpdate>(
        *FFWHexFiles, [this](const QString& Text) { SetLastResultMsg(Text); });
}

int32_t TVorlekInterfaceManager::ChooseFirmware(const QString& PreferredRev, const QString& Title,
                                                bool VerifyOnly) {
    if (FOnShowFlashAssistant)
        return FOnShowFlashAssistant(GetDeviceIDConnected(), *VorlekStored(), FCurrentESCNum,
                                     PreferredRev, Title, VerifyOnly);
    return ShowFlashAssistant(*FFWHexFiles, GetDeviceIDConnected(), *VorlekStored(), FCurrentESCNum,
                              PreferredRev, Title, VerifyOnly);
}

QByteArray TVorlekInterfaceManager::LoadFirmwareImage(int32_t Index) {
    return FOnLoadFirmwareImage ? FOnLoadFirmwareImage(Index)
                                : FFWHexFiles->LoadVorlekHexResAsBinBytes(Index);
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
