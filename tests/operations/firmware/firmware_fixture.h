#pragma once

// Firmware images, their HEX text and server list lines for catalogue tests, and a server that
// serves what a test puts on it and counts the downloads.

#include "foundation/settings/setup_section_builder.h"
#include "operations/firmware/md5_digest.h"
#include "operations/hex/hex_file.h"
#include "operations/server/get_server_file.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <set>

namespace firmware_fixture {

// A firmware image whose settings name Target and carry the revision of layout Layout
// (48: 32.9, a release; 47: 32.8.5, a test build).
inline QByteArray FirmwareImage(const QByteArray& Target, uint8_t Layout = 48) {
    return setup_builder::Bytes(setup_builder::MakeSection(Layout, Target));
}

inline QByteArray HexText(const QByteArray& Image) {
    THexFileRecords Records;
    BinToHexRecords(Records, Image, HexFlashBaseAddress, false);
    return HexRecordsToText(Records);
}

inline QByteArray ServerLine(const QString& Name, const QByteArray& Content) {
    return (Name + "{" + Md5HexDigest(Content) + "}\n").toUtf8();
}

struct TFakeServer {
    std::map<QString, QByteArray> Served;
    std::map<QString, int> Downloads;
    // Files whose download the user cancels.
    std::set<QString> CancelledByUser;

    TGetServerFile Getter() {
        return [this](const QString& Name, QByteArray& Data, QString& Error, bool& Cancelled) {
            ++Downloads[Name];
            Cancelled = CancelledByUser.count(Name) > 0;
            if (Cancelled) {
                Error = "Server connection error!\n(Operation aborted by user)";
                return false;
            }
            const auto Found = Served.find(Name);
            if (Found == Served.end()) {
                Error = "File not found";
                return false;
            }
            Data = Found->second;
            return true;
        };
    }
};

}  // namespace firmware_fixture
