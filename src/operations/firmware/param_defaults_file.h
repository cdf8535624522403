#pragma once

// The per-target defaults table (ParamDefaults) kept in "Vorlek32DefaultsX.cfg" in the program's
// folder and refreshed once a run from the server's "_Vorlek32DefaultsX.cfg". The table is only
// ever replaced by a whole, checked file with at least one row.

#include "operations/server/get_server_file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

inline constexpr const char* ParamDefaultsFileName = "Vorlek32DefaultsX.cfg";
inline constexpr const char* ParamDefaultsServerFileName = "_Vorlek32DefaultsX.cfg";

// What a defaults stream holds: a damaged file, a whole file without rows, or rows.
enum class TParamDefaultsContent : uint8_t { Damaged, NoRows, Rows };

class TParamDefaultsFile {
  public:
    // Folder: where the local file lies, ending with "/".
    TParamDefaultsFile(const QString& Folder, TGetServerFile GetServerFile);

    // True when the stored digest matches the rest; Digest is then that digest, else empty.
    bool ReadHashFromStream(const QByteArray& Stream, QByteArray& Digest);
    // Replaces ParamDefaults with the rows of a checked stream that holds at least one row;
    // otherwise the table stays as it was.
    TParamDefaultsContent TakeParamDefaultsStream(const QByteArray& Stream, QByteArray& Digest);
    // TakeParamDefaultsStream, true when the rows were taken.
    bool ReadParamDefaultsFileFromStream(const QByteArray& Stream, QByteArray& Digest);
    // The local file (its name led by Prefix); false when it is missing or not usable.
    bool ReadParamDefaultsFile(const QString& Prefix);
    // Writes ParamDefaults to the local file; false (and an empty file) for an empty table, false
    // and the file untouched for a table the format cannot hold. Throws EFileStreamError when the
    // file cannot be written.
    bool SaveParamDefaultsToFile(const QString& Prefix);
    // Takes the server's table once a run and saves it when it differs from the local file.
    bool ReadParamDefaultsServerFile(QString& Message);
    // The start-up load: the local file, or the built-in table written anew.
    void LoadOrRebuild();

    bool IsParamDefaultsServerFileRead() const { return FIsParamDefaultsServerFileRead; }
    QString LocalFilePath(const QString& Prefix) const;

  private:
    bool SaveServerTable(QString& Message);

    QString FFolder;
    TGetServerFile FGetServerFile;
    QByteArray FLocalDefaultListFileHash;
    QByteArray FServerDefaultListFileHash;
    bool FIsParamDefaultsServerFileRead = false;
};
