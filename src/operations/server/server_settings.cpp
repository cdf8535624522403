/*
 * Holds the program's one set of server settings in a function-local static and reads them from
 * the [Server] section of an in-memory settings file; each value is trimmed, and an absent key
 * reads as empty.
 */
#include "operations/server/server_settings.h"

#include "foundation/store/mem_ini_file.h"

namespace {

TServerSettings& CurrentSettings() {
    static TServerSettings Settings;
    return Settings;
}

}  // namespace

TServerSettings ReadServerSettings(const TMemIniFile& Ini) {
    auto Read = [&Ini](const char* Ident) {
        return Ini.ReadString(ServerSettingsSection, Ident, {}).trimmed();
    };
    return {Read("StatusAddress"), Read("FilesAddress"), Read("CertificateName"), Read("CAFile"),
            Read("PassPhrase")};
}

const TServerSettings& GetServerSettings() {
    return CurrentSettings();
}

void SetServerSettings(const TServerSettings& Settings) {
    CurrentSettings() = Settings;
}

// Certificate name, authority file and pass phrase do not count toward being configured.
bool IsServerConfigured(const TServerSettings& Settings) {
    return !Settings.StatusAddress.isEmpty() && !Settings.FilesAddress.isEmpty();
}
