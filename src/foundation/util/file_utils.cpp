/*
 * Finds the running executable through the /proc/self/exe link, strips characters that cannot
 * appear in file names, and sends every open-file request through one replaceable dialog function.
 * OpenFileDialog starts as Qt's dialog. SetOpenFileDialog swaps it and returns the previous one,
 * and ShowOpenFileDialog and SelectSetupFileName both call whichever is installed at the time.
 * SelectSetupFileName builds the filter and default extension from the single- or multiple-ESC
 * extension before asking.
 */
#include "foundation/util/file_utils.h"

#include "foundation/feedback/file_dialog.h"
#include "foundation/feedback/main_form.h"
#include "foundation/lang_res.h"

#include <QFile>
#include <QFileDialog>

#include <unistd.h>

#include <array>

namespace {

constexpr int MaxExeFileNameLength = 4096;
const char* const SelfExeLink = "/proc/self/exe";

const QString sInvalidFileNameChars = QStringLiteral("\\/:*?\"<>|&");

const QString sSetupFilterPrefix = QStringLiteral("Vorlek ");
const QString sMultipleESCExt = QStringLiteral("ixi");
const QString sSingleESCExt = QStringLiteral("ini");

TOpenFileDialogFunc OpenFileDialog = ShowQtOpenFileDialog;

}  // namespace

QString GetExeFileName() {
    std::array<char, MaxExeFileNameLength> Buffer{};
    // readlink writes no terminating zero, so the returned length, not the buffer contents, marks
    // where the name ends. A failure (-1) or zero gives an empty name.
    const ssize_t Length = readlink(SelfExeLink, Buffer.data(), Buffer.size());
    if (Length <= 0)
        return QString();
    return QFile::decodeName(QByteArray(Buffer.data(), Length));
}

QString GetExePath() {
    const QString FileName = GetExeFileName();
    // For "/opt/app/bin/tool", left keeps "/opt/app/bin/". An empty name gives index -1, so
    // left(0) is empty and WithTrailingSlash turns it into "/".
    return WithTrailingSlash(FileName.left(FileName.lastIndexOf(u'/') + 1));
}

QString WithTrailingSlash(const QString& Folder) {
    return Folder.endsWith(u'/') ? Folder : Folder + u'/';
}

QString RemoveInvalidFileNameChars(const QString& Text) {
    QString Result;
    Result.reserve(Text.size());
    for (const QChar Ch : Text)
        if (!sInvalidFileNameChars.contains(Ch))
            Result += Ch;
    return Result;
}

TOpenFileDialogFunc SetOpenFileDialog(TOpenFileDialogFunc Dialog) {
    TOpenFileDialogFunc Previous = OpenFileDialog;
    // An empty function falls back to Qt's dialog, so OpenFileDialog is never empty when it is
    // called.
    OpenFileDialog = Dialog ? std::move(Dialog) : ShowQtOpenFileDialog;
    return Previous;
}

bool ShowQtOpenFileDialog(const TOpenFileDialogRequest& Request, QString& FileName) {
    QFileDialog Dialog(DialogParent());
    FitFileDialogColumns(Dialog);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setNameFilter(Request.Filter);
    Dialog.setDefaultSuffix(Request.DefaultExt);
    if (!Request.Folder.isEmpty())
        Dialog.setDirectory(Request.Folder);
    if (!Request.ProposedName.isEmpty())
        Dialog.selectFile(Request.ProposedName);
    // Acceptance with no selected file counts as a cancel and leaves FileName untouched.
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return false;
    FileName = Dialog.selectedFiles().constFirst();
    return true;
}

bool ShowOpenFileDialog(const TOpenFileDialogRequest& Request, QString& FileName) {
    return OpenFileDialog(Request, FileName);
}

bool SelectSetupFileName(QString& FileName, bool MultipleESC) {
    FileName.clear();
    const QString& Ext = MultipleESC ? sMultipleESCExt : sSingleESCExt;
    TOpenFileDialogRequest Request;
    // For a single ESC this gives "Vorlek <setup-file text> (*.ini)", the Qt filter form.
    Request.Filter = sSetupFilterPrefix + _rsSetupFile + QStringLiteral(" (*.") + Ext + u')';
    Request.DefaultExt = Ext;
    QString Chosen;
    // The answer goes into a local first, so FileName stays empty after a cancel even if the
    // dialog wrote into its argument.
    if (!OpenFileDialog(Request, Chosen))
        return false;
    FileName = Chosen;
    return true;
}
