#pragma once

// The update hand-off: every road that may need the server runs the status check for its
// occasion through here and, when the server answered, refreshes what the firmware catalogue
// takes from it. Before a flash the check is made at most once in 180 seconds.

#include "operations/server/update_status.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

inline constexpr int64_t FlashCheckReuseSeconds = 180;
inline constexpr const char* ServerNotReachedText =
    "Update server not reached: local firmware files only.";

// What the hand-off refreshes: the firmware catalogue's server list and the defaults file.
class IServerCfgFiles {
  public:
    virtual ~IServerCfgFiles() = default;
    virtual bool IsServerHexFileListAdded() const = 0;
    virtual bool AddServerHexFileList() = 0;
    virtual bool IsParamDefaultsServerFileRead() const = 0;
    virtual bool ReadParamDefaultsServerFile(QString& Message) = 0;
};

class TServerUpdate {
  public:
    using TSetLastResultMsg = std::function<void(const QString&)>;

    TServerUpdate(IServerCfgFiles& CfgFiles, TSetLastResultMsg SetLastResultMsg);

    // True when the check succeeded. Before a flash or a settings write also when there is no
    // server to ask or it was not reached (logged; its box shows once in 180 seconds), so local
    // firmware can still be used; false there only for a required update or the user's cancel.
    bool CheckSeverUpdate(TCheckSeverAndUpdateMode Mode, bool DoThreadSync);
    // True when the list and the defaults file were both taken.
    bool UpdateCfgFilesFromServer();
    // Milliseconds of the last status request.
    int64_t LastServerTime() const { return FLastServerTime; }

  private:
    bool GoOnWithoutServer();

    IServerCfgFiles& FCfgFiles;
    TSetLastResultMsg FSetLastResultMsg;
    int64_t FLastServerTime = 0;
    // When a check before a flash last found no server; null: it was found since.
    QDateTime FLastNotReachedTime;
};
