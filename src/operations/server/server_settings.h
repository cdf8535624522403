#pragma once

// Where the update and firmware server is: section [Server] of the main settings file. Empty by
// default; without addresses no request is made. With a pass phrase set, the two addresses and the
// certificate name are stored as Base64 text of AES-256-CBC ciphertext (see server_text_cipher.h)
// and deciphered only for the moment of a request.

#include <QString>

class TMemIniFile;

struct TServerSettings {
    QString StatusAddress;    // base address of the status script, ".php?..." is appended
    QString FilesAddress;     // base address of the firmware-files folder, file names appended
    QString CertificateName;  // a name the server's certificate must carry; empty: host only
    QString CAFile;           // trusted authorities instead of the system's; empty: the system's
    QString PassPhrase;       // empty: the addresses and the name are plain text

    bool operator==(const TServerSettings&) const = default;
};

inline constexpr const char* ServerSettingsSection = "Server";

TServerSettings ReadServerSettings(const TMemIniFile& Ini);

// The settings every server request of the program uses; set at start from the main settings.
const TServerSettings& GetServerSettings();
void SetServerSettings(const TServerSettings& Settings);

// True when both addresses are set.
bool IsServerConfigured(const TServerSettings& Settings);
