#pragma once

// The program's executable path, file-name cleaning and the open dialog for setup files.

#include <QString>

#include <functional>

// Full path of the running executable.
QString GetExeFileName();
// The executable's folder, ending with "/".
QString GetExePath();

// The folder path ending with "/": added when missing.
QString WithTrailingSlash(const QString& Folder);

// The text without any of \ / : * ? " < > | and &.
QString RemoveInvalidFileNameChars(const QString& Text);

// What an open dialog is asked to show. Filter is in Qt's form, "Description (*.ext)"; the
// chosen file must exist. Folder (the start folder) and ProposedName may be empty.
struct TOpenFileDialogRequest {
    QString Filter;
    QString DefaultExt;
    QString Folder;
    QString ProposedName;
};
// Runs an open dialog; true with the chosen full file name in FileName when the user confirmed.
using TOpenFileDialogFunc = std::function<bool(const TOpenFileDialogRequest&, QString& FileName)>;

// Installs the open dialog (tests answer it themselves) and returns the one it replaces; an empty
// function restores Qt's file dialog.
TOpenFileDialogFunc SetOpenFileDialog(TOpenFileDialogFunc Dialog);
// Qt's file dialog, the program's open dialog.
bool ShowQtOpenFileDialog(const TOpenFileDialogRequest& Request, QString& FileName);
// Runs the installed open dialog.
bool ShowOpenFileDialog(const TOpenFileDialogRequest& Request, QString& FileName);

// Lets the user choose a setup file: the multiple-ESC ".ixi" files when MultipleESC is set, the
// single-ESC ".ini" files otherwise. False on cancel, FileName then being empty.
bool SelectSetupFileName(QString& FileName, bool MultipleESC);
