#pragma once

// The program's identity (product name, version and the texts made from them) and its one main
// settings file, kept in memory from start-up to shut-down.

#include "foundation/store/mem_ini_file.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;

inline constexpr int32_t VersionNumber = 1044;

// Set once, first thing at program start.
void SetProductName(const QString& Name);
// The product name; an empty one is a fault of the program start: ShowErrorAndAbort.
QString GetProductName();
int32_t GetVersionNumber();
// 1044 gives 1.0.4.4, 32085 gives 32.0.8.5, 123456 gives 12.34.5.6; empty for 0 and below.
QString FormatVersionNumber(int32_t Number);
// The version text; ShowErrorAndAbort when there is none.
QString GetVersionString();
// Product name, blank, version text, blank: the application title and header texts.
QString GetProductTitle();
QString GetRightsText();

// The main settings store. Other parts keep their own sections in it; this class reads and
// writes [Creation], [Style], [Folders] and one section per window position (named after the
// window's object name). Auto-save is on, so unsaved changes are written when it is destroyed.
class TMainIniFile : public TMemIniFile {
  public:
    explicit TMainIniFile(const QString& FileName);

    // [Creation] Version and Date; the file is not written.
    void WriteIniVersion();

    // Folders end with "/". A setter stores the folder when it differs from the default (case
    // counts: Linux paths are case-sensitive) and removes the key when it equals the default, so
    // the default applies again; the file is not written.
    QString GetFlashVorlekDir() const;
    void SetFlashVorlekDir(const QString& Dir);
    QString GetSaveLogDir() const;
    void SetSaveLogDir(const QString& Dir);
    QString GetScreenshotDir() const;
    void SetScreenshotDir(const QString& Dir);

    // Styles: the platform's own style (shown and stored as "Default") and the style sheets
    // embedded in the program. RegisterStyles, ReadStyle and WriteStyle act only while
    // globalStylesEnabled is set.
    void RegisterStyles();
    int32_t GetStyleNameCount() const;
    // Empty for an index beyond the last entry.
    QString GetStyleName(int32_t Index) const;
    // The style the main window shows now; empty while there is no main window.
    QString GetActiveStyleName();
    // True when the style was changed to the one of that name.
    bool SetStyle(const QString& Name);
    QString ReadStyle(bool Apply);
    void WriteStyle();
    // The style colour is fixed; these keep the callers' symmetry with the other settings.
    void ReadStyleColor() {}
    void WriteStyleColor() {}
    int32_t GetDefaultStyleColor() const;

    // Window positions in the section named after the form. Readers default each value to the
    // form's current one; writers write the file. Nothing happens for a null form, nor while
    // NeedLinuxElementaryFix is set (except for WriteFormSize).
    void ReadFormPos(QWidget* Form);
    void WriteFormPos(QWidget* Form);
    void ReadFormSize(QWidget* Form);
    void WriteFormSize(QWidget* Form);
    void ReadFormSizePos(QWidget* Form);
    void WriteFormSizePos(QWidget* Form);
    void ReadFormStateSizePos(QWidget* Form);
    void WriteFormStateSizePos(QWidget* Form);

    // Title of the platform's default style, taken by the first GetActiveStyleName that finds a
    // main window.
    QString DefaultStyleName;
    QString DefaultStyleNameAlias;

  private:
    QString GetFolder(const QString& Ident, const QString& DefaultDir) const;
    void SetFolder(const QString& Ident, const QString& DefaultDir, const QString& Dir);
    void StorePos(QWidget* Form);
    void StoreSize(QWidget* Form);

    QStringList FStyleNames;
};

// Creates the program's one store over sSettingsDir + product name + ".ini" on the first call; a
// new file gets [Creation] and is written at once. True when the store and its file exist.
// Throws EIniFileError when the file cannot be read or created.
bool OpenMainIniFile();
// Writes the file and frees the store; nothing when there is none. When writing fails the store
// stays (so the next call tries again) and EIniFileError reaches the caller.
void CloseMainIniFile();
// The store; nullptr while it is closed.
TMainIniFile* GetMainIniFile();
