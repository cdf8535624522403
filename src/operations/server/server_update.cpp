#include "operations/server/server_update.h"

#include "foundation/feedback/msg_log.h"
#include "operations/server/gui_thread_call.h"
#include "operations/server/server_settings.h"
#include "operations/server/wall_clock.h"

#include <utility>

namespace {

// Before a flash or a settings write the server only adds to what is local.
bool GoesOnWithoutServer(TCheckSeverAndUpdateMode Mode) {
    return Mode == _FLASH_CHECK || Mode == _PARA_SET_CHECK;
}

}  // namespace

TServerUpdate::TServerUpdate(IServerCfgFiles& CfgFiles, TSetLastResultMsg SetLastResultMsg)
    : FCfgFiles(CfgFiles), FSetLastResultMsg(std::move(SetLastResultMsg)) {}

bool TServerUpdate::CheckSeverUpdate(TCheckSeverAndUpdateMode Mode, bool DoThreadSync) {
    FSetLastResultMsg("Checking for updates...");
    if (GoesOnWithoutServer(Mode) && !IsServerConfigured(GetServerSettings())) {
        LogAddLn("No update server configured: local firmware files only.");
        FSetLastResultMsg("No update server configured.");
        return true;
    }
    const bool Ok =
        (Mode == _FLASH_CHECK &&
         SecondsBetween(LastServerStatusOkTime, WallClockNow()) < FlashCheckReuseSeconds) ||
        CheckSeverAndUpdate(Mode, DoThreadSync, FLastServerTime, 0);
    if (!Ok) {
        FSetLastResultMsg("Checking for updates failed.");
        return false;
    }
    FSetLastResultMsg("Updates checked.");
    RunOnGuiThread(DoThreadSync, [this] { UpdateCfgFilesFromServer(); });
    return true;
}

bool TServerUpdate::UpdateCfgFilesFromServer() {
    bool Result = true;
    TLogPauseScope Pause(LogIsOn() && Loglevel <= 1);
    if (!FCfgFiles.IsServerHexFileListAdded()) {
        FSetLastResultMsg("Checking remote files...");
        Result = FCfgFiles.AddServerHexFileList();
        FSetLastResultMsg("Checked remote files.");
    }
    if (!FCfgFiles.IsParamDefaultsServerFileRead()) {
        FSetLastResultMsg("Retrieving parameter default settings...");
        QString Message;
        if (!FCfgFiles.ReadParamDefaultsServerFile(Message))
            Result = false;
        FSetLastResultMsg(Message);
    }
    Pause.Resume();
    if (Result)
        FSetLastResultMsg("Ready.");
    return Result;
}
