#pragma once

// The [Server] section of the main settings file as the program's server settings. A person
// configures the server by editing that file, also while the program runs: the section is taken
// at start and again whenever the file changes on disk. A section edited on disk is copied into
// the settings the program holds, so the program's own save at exit keeps the edit.

#include <QFileSystemWatcher>
#include <QObject>

class TMemIniFile;

class TServerSettingsFile : public QObject {
  public:
    // Takes the section of Ini (the main settings, kept in memory) and watches Ini's file.
    explicit TServerSettingsFile(TMemIniFile& Ini, QObject* Parent = nullptr);
    // The settings go with their file: no request is made from a closed one.
    ~TServerSettingsFile() override;

  private:
    void FileChanged();
    void TakeSectionFromDisk();

    TMemIniFile& FIni;
    QFileSystemWatcher FWatcher;
};
