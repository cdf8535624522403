/*
 * Takes a picture of a form, puts it on the clipboard and saves it as a PNG file. Dialog text,
 * when given, goes into a .txt file with the same base name. SaveScreenshot drives the whole path:
 * TakePicture renders the form, ProposeScreenshotFileName builds a numbered name in the folder
 * remembered in the main ini file, and the module-wide SaveDialog asks where to save. SaveDialog
 * is ShowQtSaveDialog until SetScreenshotSaveDialog swaps it. The folder of each successful save
 * is written back to the ini file for the next proposal.
 */
#include "foundation/feedback/screenshot.h"

#include "foundation/feedback/file_dialog.h"
#include "foundation/feedback/main_form.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/file_utils.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTextStream>

namespace {

// The numbering stops here: when _1 to _9 all exist, _9 is proposed again, and the Qt dialog asks
// before it overwrites.
constexpr int cMaxScreenshotNumber = 9;
const QString cPictureExt = "png";
const QString cTextExt = ".txt";
const QString cPictureFilter = "Portable Network Graphics file (*.png)";
const QString cScreenshotHint =
    "Click here to save Screenshot and Text to file\r\n...and copy text to clipboard as well.";

// Shared by every SaveScreenshot call; SetScreenshotSaveDialog is the only place that changes it.
TSaveFileDialogProc SaveDialog = ShowQtSaveDialog;

QString ScreenshotFolder() {
    const TMainIniFile* Ini = GetMainIniFile();
    // Without a main ini file the proposal falls back to the initial screenshot folder.
    return Ini ? Ini->GetScreenshotDir() : sScreenshotInitialDir;
}

void RememberScreenshotFolder(const QString& FileName) {
    if (TMainIniFile* Ini = GetMainIniFile())
        Ini->SetScreenshotDir(WithTrailingSlash(QFileInfo(FileName).absolutePath()));
}

// The form as the GUI paints it, on a transparent picture of its size.
QImage TakePicture(QWidget* Form) {
    QImage Picture(Form->size(), QImage::Format_ARGB32_Premultiplied);
    // Filling first keeps any pixel the form does not paint transparent instead of undefined.
    Picture.fill(Qt::transparent);
    Form->render(&Picture);
    return Picture;
}

bool SaveDialogText(const QString& FileName, const QString& DialogText) {
    QFile File(FileName);
    // Truncate replaces an older text file of the same name; Text mode writes the platform's line
    // ending for '\n'.
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream Stream(&File);
    Stream << DialogText << '\n';
    Stream.flush();
    // Flushing before the check makes a failed buffered write show up in the returned result.
    return Stream.status() == QTextStream::Ok && File.error() == QFileDevice::NoError;
}

}  // namespace

bool ShowQtSaveDialog(const TSaveFileRequest& Request, QString& Chosen) {
    QFileDialog Dialog(DialogParent(), Request.Title, Request.InitialDir, Request.Filter);
    FitFileDialogColumns(Dialog);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setDefaultSuffix(Request.DefaultExt);
    Dialog.selectFile(Request.FileName);
    Dialog.setSizeGripEnabled(true);
    // On cancel or an empty selection Chosen is left untouched.
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return false;
    Chosen = Dialog.selectedFiles().constFirst();
    return true;
}

TSaveFileDialogProc SetScreenshotSaveDialog(TSaveFileDialogProc Dialog) {
    TSaveFileDialogProc Previous = SaveDialog;
    // Returning the previous procedure lets a test put it back after answering the dialog itself.
    SaveDialog = Dialog ? std::move(Dialog) : ShowQtSaveDialog;
    return Previous;
}

QString ProposeScreenshotFileName(const QString& Name, const QString& DefaultFolder,
                                  const QDate& Today) {
    const QFileInfo NameInfo(Name);
    // A Name with a '/' keeps its own folder: "/shots/Main.png" proposes into "/shots/", while
    // "Main" goes into DefaultFolder.
    const QString Folder = WithTrailingSlash(Name.contains('/') ? NameInfo.path() : DefaultFolder);
    const QString Base = NameInfo.completeBaseName() + "_" + Today.toString("yyMMdd") + "_";
    const QString Ext = NameInfo.suffix().isEmpty() ? "." + cPictureExt : "." + NameInfo.suffix();
    int Number = 1;
    // With Main_yyMMdd_1 and _2 present, the loop ends at Number 3.
    while (Number < cMaxScreenshotNumber &&
           QFile::exists(Folder + Base + QString::number(Number) + Ext))
        ++Number;
    return Folder + Base + QString::number(Number) + "." + cPictureExt;
}

void SaveScreenshot(QWidget* Form, const QString& Name, const QString& DialogText) {
    if (Name.isEmpty() || !Form)
        return;
    const QImage Picture = TakePicture(Form);
    if (QClipboard* Clipboard = QGuiApplication::clipboard())
        Clipboard->setImage(Picture);

    TSaveFileRequest Request;
    Request.Title = DialogText.isEmpty() ? "Save screenshot to file..."
                                         : "Save screenshot and dialog text to file...";
    Request.FileName = ProposeScreenshotFileName(Name, ScreenshotFolder(), QDate::currentDate());
    Request.InitialDir = QFileInfo(Request.FileName).path() + "/";
    Request.DefaultExt = cPictureExt;
    Request.Filter = cPictureFilter;
    QString Chosen;
    if (!SaveDialog(Request, Chosen))
        return;

    // QImage chooses the format from Chosen's suffix; DefaultExt makes the dialog add png when the
    // user types none.
    if (!Picture.save(Chosen)) {
        ShowErrorMsg("Screenshot could not be saved to\n" + Chosen);
        return;
    }
    // The folder is remembered only after the picture was written.
    RememberScreenshotFolder(Chosen);
    if (DialogText.isEmpty())
        return;
    const QFileInfo ChosenInfo(Chosen);
    // "Main_yyMMdd_3.png" gets the text file "Main_yyMMdd_3.txt" in the same folder.
    const QString TextFile = ChosenInfo.path() + "/" + ChosenInfo.completeBaseName() + cTextExt;
    if (!SaveDialogText(TextFile, DialogText))
        ShowErrorMsg("Dialog text could not be saved to\n" + TextFile);
}

void SaveFrameScreenshot(QWidget* Frame) {
    // Frame must not be null; nothing happens when its parent is not a QDialog.
    if (auto* Form = qobject_cast<QDialog*>(Frame->parentWidget()))
        SaveScreenshot(Form, Frame->objectName());
}

QPushButton* CreateScreenshotButton(QWidget* Parent) {
    auto* Button = new QPushButton("<", Parent);
    Button->setObjectName("bntSaveScreenshot");
    Button->setToolTip(cScreenshotHint);
    // Keeps Enter in the dialog from pressing this button.
    Button->setAutoDefault(false);
    return Button;
}
