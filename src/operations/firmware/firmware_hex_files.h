#pragma once

// The catalogue of ESC firmware the user can flash: local HEX files of the firmware folder and the
// files the server lists, one entry per image, sorted by layout, mode and newest revision first.
// Server images are checked against their MD5 and kept in memory for an hour. It also keeps the
// parameter-defaults file.

#include "foundation/constants.h"
#include "foundation/tables/parameter_table.h"
#include "operations/firmware/param_defaults_file.h"
#include "operations/server/get_server_file.h"
#include "operations/server/server_update.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

struct TVorlekResource {
    TESCMode ESCMode = _MAIN;
    int32_t FirmwareRev = 0;
    QByteArray ESCLayout;
    QString LocalFileName;
    QString ServerFileName;
    QString ServerFileHash;
    QString FirmwareRevStr;
    QString Description;
    QByteArray HexBytes;
    QDateTime HexBytesLoadTime;
};

inline constexpr const char* ServerHexFileListName = "_Vorlek32ServerHexFiles.cfg";
inline constexpr int64_t ServerCacheSeconds = 3600;

class TFirmwareHexFiles : public IServerCfgFiles {
  public:
    // HexPath: the firmware folder; DefaultsFolder: where the defaults file lies.
    TFirmwareHexFiles(const QString& HexPath, const QString& DefaultsFolder,
                      TGetServerFile GetServerFile);

    bool InitFirmware();
    void ClearHexList();
    void ScanExternalHexFilesToList();
    TAddHexFileResult AddExternalHexFileToList(const QString& FileName);
    bool AddServerHexFileList() override;
    bool RemoveServerHexFilesFromList();
    void SortHexList();

    int FindHexListIndexByFWRev(int32_t Rev, const QByteArray& Layout, TESCMode Mode) const;
    int FindHexListIndexByDescripton(const QString& Text) const;
    int FindHexListIndexByLocalFileName(const QString& Text) const;
    static QString BuildDescription(const TVorlekResource& Entry);

    // The image of an entry; empty for an index outside the list or a failed download. A digest
    // mismatch, and a file that cannot be read or holds no data, end the operation (EAbort)
    // after a box that names the file; a mismatch also removes the server entries.
    QByteArray LoadVorlekHexResAsBinBytes(int Index);
    static QByteArray LoadHexFileAsHexBytes(const QString& FileName);
    static QByteArray LoadHexFileAsBinBytes(const QString& FileName);

    const QString& HexPath() const { return FHexPath; }
    void SetHexPath(const QString& Path) { FHexPath = Path; }
    int Count() const { return static_cast<int>(FHexList.size()); }
    bool IsInitialized() const { return FIsInitialized; }
    bool IsServerHexFileListAdded() const override;

    // Getters give 0, false or empty for an index at or beyond Count.
    TESCMode GetESCMode(int Index) const;
    int32_t GetFirmwareRev(int Index) const;
    bool GetIsBetaRev(int Index) const;
    QString GetFirmwareRevStr(int Index) const;
    QByteArray GetESCLayout(int Index) const;
    QString GetLocalFileName(int Index) const;
    QString GetServerFileName(int Index) const;
    QString GetServerFileHash(int Index) const;
    QString GetDescription(int Index) const;
    QByteArray GetHexBytes(int Index) const;
    QDateTime GetHexBytesLoadTime(int Index) const;
    // Setters change nothing for an index at or beyond Count.
    void SetHexBytes(int Index, const QByteArray& Bytes);
    void SetHexBytesLoadTime(int Index, const QDateTime& Time);

    bool IsParamDefaultsServerFileRead() const override;
    bool ReadParamDefaultsServerFile(QString& Message) override;
    TParamDefaultsFile& ParamDefaultsFile() { return FDefaults; }

  private:
    const TVorlekResource* Entry(int Index) const;
    void AddServerLine(const QString& Line, int& New, int& Skipped, int& Replaced);
    bool ServerHexText(TVorlekResource& Entry, QByteArray& HexText);

    std::vector<TVorlekResource> FHexList;
    QString FHexPath;
    bool FIsInitialized = false;
    bool FIsServerHexFileListAdded = false;
    QDateTime FServerHexFileListLoadTime;
    TGetServerFile FGetServerFile;
    TParamDefaultsFile FDefaults;
};
