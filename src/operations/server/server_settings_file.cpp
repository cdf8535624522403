#include "operations/server/server_settings_file.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/store/mem_ini_file.h"
#include "foundation/util/string_format.h"
#include "operations/server/server_settings.h"

#include <QFileInfo>

TServerSettingsFile::TServerSettingsFile(TMemIniFile& Ini, QObject* Parent)
    : QObject(Parent), FIni(Ini) {
    SetServerSettings(ReadServerSettings(FIni));
    if (FIni.FileName().isEmpty())
        return;
    // Editors and our own save replace the file rather than rewrite it, which ends a watch on the
    // file itself; the folder's watch sees the new one arrive.
    FWatcher.addPath(FIni.FileName());
    FWatcher.addPath(QFileInfo(FIni.FileName()).absolutePath());
    connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, &TServerSettingsFile::FileChanged);
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this,
            &TServerSettingsFile::FileChanged);
}

TServerSettingsFile::~TServerSettingsFile() {
    SetServerSettings({});
}

void TServerSettingsFile::FileChanged() {
    // A file half-way through its replacement is not there yet: the next change brings it.
    if (!QFileInfo(FIni.FileName()).isFile())
        return;
    if (!FWatcher.files().contains(FIni.FileName()))
        FWatcher.addPath(FIni.FileName());
    try {
        TakeSectionFromDisk();
    } catch (const EIniFileError& Error) {
        LogAddLnRed(Error.Message());
        return;
    }
    SetServerSettings(ReadServerSettings(FIni));
}

void TServerSettingsFile::TakeSectionFromDisk() {
    const TMemIniFile OnDisk(FIni.FileName());
    // A file without a single section is no settings file (overwritten, or caught half-written):
    // taking it would drop the server from the settings held and from their save at exit.
    if (OnDisk.ReadSections().isEmpty()) {
        if (!FNotSettingsLogged)
            LogAddLnRed(FormatStr("\"%s\" holds no settings section; the settings held are kept.",
                                  {FIni.FileName()}));
        FNotSettingsLogged = true;
        return;
    }
    FNotSettingsLogged = false;
    const QStringList Keys = OnDisk.ReadSection(ServerSettingsSection);
    const QStringList Held = FIni.ReadSection(ServerSettingsSection);
    bool Same = Keys == Held;
    for (const QString& Key : Keys)
        Same = Same && OnDisk.ReadString(ServerSettingsSection, Key, {}) ==
                           FIni.ReadString(ServerSettingsSection, Key, {});
    if (Same)
        return;
    FIni.EraseSection(ServerSettingsSection);
    for (const QString& Key : Keys)
        FIni.WriteString(ServerSettingsSection, Key,
                         OnDisk.ReadString(ServerSettingsSection, Key, {}));
}
