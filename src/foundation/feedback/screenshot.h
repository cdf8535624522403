#pragma once

// Screenshots of dialogs and windows: a PNG file (and the clipboard), offered by every frame
// dialog and the main window through a screenshot button.

#include <QDate>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;

struct TSaveFileRequest {
    QString Title;
    QString InitialDir;
    QString FileName;  // the proposal, a full path
    QString DefaultExt;
    QString Filter;
};
// Asks where to save; false when the user cancelled. The program shows Qt's file dialog.
using TSaveFileDialogProc = std::function<bool(const TSaveFileRequest& Request, QString& Chosen)>;
// Qt's file dialog, the program's save dialog: asks before it overwrites a file.
bool ShowQtSaveDialog(const TSaveFileRequest& Request, QString& Chosen);
// Replaces the save dialog (tests answer it); an empty one restores Qt's. Returns the previous.
TSaveFileDialogProc SetScreenshotSaveDialog(TSaveFileDialogProc Dialog);

// The file name proposed for a screenshot named Name on Today: the folder of Name, else
// DefaultFolder; the file part of Name without its extension, "_", yymmdd, "_" and the first
// number from 1 to 9 whose file does not exist yet (9 when all do), and ".png".
QString ProposeScreenshotFileName(const QString& Name, const QString& DefaultFolder,
                                  const QDate& Today);

// Pictures Form, puts the picture on the clipboard and saves it where the user confirms;
// DialogText, when not empty, goes into a ".txt" file of the same name. Nothing for an empty
// Name.
void SaveScreenshot(QWidget* Form, const QString& Name, const QString& DialogText = {});

// SaveScreenshot of the form a frame dialog's frame sits in, named after the frame, without
// dialog text; nothing when the frame sits in no form.
void SaveFrameScreenshot(QWidget* Frame);

// The small "<" button with which frame dialogs offer a screenshot.
QPushButton* CreateScreenshotButton(QWidget* Parent);
