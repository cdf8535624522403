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
    const bool LocalWillDo = GoesOnWithoutServer(Mode);
    if (LocalWillDo && !IsServerConfigured(GetServerSettings())) {
        LogAddLn("No update server configured: local firmware files only.");
        FSetLastResultMsg("No update server configured.");
        return true;
    }
    // A server that was not reached a moment ago is not waited for again, nor reported again.
    if (LocalWillDo && SecondsBetween(FLastNotReachedTime, WallClockNow()) < FlashCheckReuseSeconds)
        return GoOnWithoutServer();
    TCheckEnd End = TCheckEnd::Answered;
    const bool Ok =
        (Mode == _FLASH_CHECK &&
         SecondsBetween(LastServerStatusOkTime, WallClockNow()) < FlashCheckReuseSeconds) ||
        CheckSeverAndUpdate(Mode, DoThreadSync, FLastServerTime, 0, &End);
    if (!Ok) {
        FSetLastResultMsg(End == TCheckEnd::Cancelled ? "Checking for updates cancelled."
                                                      : "Checking for updates failed.");
        // Only the server's own verdict (an update is required) or the user's cancel stops work
        // with local files; a server that cannot be reached or answers nonsense does not.
        if (!LocalWillDo || End != TCheckEnd::NotReached)
            return false;
        FLastNotReachedTime = WallClockNow();
        return GoOnWithoutServer();
    }
    FLastNotReachedTime = {};
    FSetLastResultMsg("Updates checked.");
    RunOnGuiThread(DoThreadSync, [this] { UpdateCfgFilesFromServer(); });
    return true;
}

bool TServerUpdate::GoOnWithoutServer() {
    LogAddLnRed(QString::fromLatin1(ServerNotReachedText));
    FSetLastResultMsg(ServerNotReachedText);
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
