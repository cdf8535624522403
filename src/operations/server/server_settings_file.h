#pragma once

// The [Server] section of the main settings file as the program's server settings. A person
// configures the server by editing that file, also while the program runs: the section is taken
// at start and again whenever the file changes on disk. A section edited on disk is copied into
// the settings the program holds, so the program's own save at exit keeps the edit; a section
// removed on disk is removed from them. A file on disk without any section is no settings file:
// what is held stays, and one log line names the file.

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
    // A file that is no settings file is logged once, not at every change the watch reports.
    bool FNotSettingsLogged = false;
};
