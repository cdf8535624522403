/*
 * Holds the product name and version text, the one main ini file, the choice of style sheet, the
 * stored window geometry and the user's folder overrides. SetProductName must come before
 * GetProductName or OpenMainIniFile, because both abort while the name is empty. InitAppPaths must
 * come before OpenMainIniFile, because the file's path is built from sSettingsDir. Style names are
 * worked out against the first main window, so the style calls return empty names until that
 * window exists. Each window keeps its geometry in an ini section named after the window's
 * objectName.
 */
#include "foundation/store/main_ini_file.h"

#include "foundation/store/app_paths.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/file_utils.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QStyle>
#include <QWidget>

#include <array>
#include <memory>

// Resources of a static library are only linked in when something names them.
static void InitStyleResources() {
    // The initialiser of a function-local static runs only once, so the resources are registered
    // on the first call and never again.
    static const bool Done = [] {
        Q_INIT_RESOURCE(gui_styles);
        return true;
    }();
    (void)Done;
}

namespace {

// This stays empty until SetProductName is called.
QString ProductName;

const QString sRightsText = QStringLiteral("Free software, provided as is, without any warranty.");

// FormatVersionNumber: up to this number the major part has three digits below it, above it four.
constexpr int32_t ShortVersionLimit = 100000;

const QString sIniExtension = QStringLiteral(".ini");

const QString sCreationSection = QStringLiteral("Creation");
const QString sVersionIdent = QStringLiteral("Version");
const QString sDateIdent = QStringLiteral("Date");

const QString sStyleSection = QStringLiteral("Style");
const QString sCurrentStyleNameIdent = QStringLiteral("CurrentStyleName");

const QString sFoldersSection = QStringLiteral("Folders");
const QString sHexFilesIdent = QStringLiteral("Vorlek32HexFiles");
const QString sLogFilesIdent = QStringLiteral("LogFiles");
const QString sScreenShotsIdent = QStringLiteral("ScreenShots");

const QString sTopIdent = QStringLiteral("Top");
const QString sLeftIdent = QStringLiteral("Left");
const QString sWidthIdent = QStringLiteral("Width");
const QString sHeightIdent = QStringLiteral("Height");
const QString sWindowStateIdent = QStringLiteral("WindowState");
constexpr int32_t WindowStateNormal = 0;
constexpr int32_t WindowStateMaximized = 2;

const QString sAllportsStyleName = QStringLiteral("Allports");
const std::array<QString, 1> BuiltInStyleNames = {sAllportsStyleName};
const QString sDefaultStyleNameAlias = QStringLiteral("Default");
const QString sStyleResourcePrefix = QStringLiteral(":/styles/");
const QString sPlatformSuffix = QStringLiteral(" linux");
// The application property that names the embedded style sheet in use; empty for none.
const char* const StyleTitleProperty = "VorlekStyleTitle";

constexpr int32_t DefaultStyleColor = 5212415;

// OpenMainIniFile creates the one instance and CloseMainIniFile destroys it.
std::unique_ptr<TMainIniFile> MainIniFile;

// A link counts as an existing file, a folder does not.
bool IniFileExists(const QString& FileName) {
    const QFileInfo Info(FileName);
    // isFile follows links, so isSymLink is what lets a link to a missing target count as
    // existing.
    return Info.isSymLink() || Info.isFile();
}

QMainWindow* FindMainWindow() {
    // This returns the first QMainWindow among the top-level widgets, or nullptr when the main
    // window does not exist yet.
    for (QWidget* Widget : QApplication::topLevelWidgets()) {
        if (auto* Main = qobject_cast<QMainWindow*>(Widget))
            return Main;
    }
    return nullptr;
}

QString StyleResourcePath(const QString& Name) {
    return sStyleResourcePrefix + Name;
}

// The title of the style the application shows: the embedded style sheet in use, otherwise the
// platform's own style.
QString CurrentStyleTitle() {
    const QString SheetTitle = qApp->property(StyleTitleProperty).toString();
    return SheetTitle.isEmpty() ? QApplication::style()->name() : SheetTitle;
}

void UsePlatformStyle() {
    qApp->setStyleSheet(QString());
    qApp->setProperty(StyleTitleProperty, QString());
}

void UseEmbeddedStyle(const QString& Name) {
    QFile Sheet(StyleResourcePath(Name));
    // When the resource cannot be opened, the style stays as it was, and SetStyle then reports
    // false.
    if (!Sheet.open(QIODevice::ReadOnly))
        return;
    qApp->setStyleSheet(QString::fromUtf8(Sheet.readAll()));
    qApp->setProperty(StyleTitleProperty, Name);
}

}  // namespace

void SetProductName(const QString& Name) {
    ProductName = Name;
}

QString GetProductName() {
    if (ProductName.isEmpty())
        ShowErrorAndAbort(QStringLiteral("Product name wrong"));
    return ProductName;
}

int32_t GetVersionNumber() {
    return VersionNumber;
}

QString FormatVersionNumber(int32_t Number) {
    if (Number <= 0)
        return QString();
    const int32_t Divisor = Number <= ShortVersionLimit ? 1000 : 10000;
    const int32_t Major = Number / Divisor;
    const int32_t Rest = Number % Divisor;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(Major)
        .arg(Rest / 100)
        .arg(Rest % 100 / 10)
        .arg(Rest % 10);
}

QString GetVersionString() {
    const QString Version = FormatVersionNumber(GetVersionNumber());
    // FormatVersionNumber returns an empty text only for a version number of zero or less.
    if (Version.isEmpty())
        ShowErrorAndAbort(QStringLiteral("Product version wrong"));
    return Version;
}

QString GetProductTitle() {
    // The title ends with a space after the version.
    return GetProductName() + u' ' + GetVersionString() + u' ';
}

QString GetRightsText() {
    return sRightsText;
}

TMainIniFile::TMainIniFile(const QString& FileName)
    : TMemIniFile(FileName), DefaultStyleNameAlias(sDefaultStyleNameAlias) {
    SetAutoSave(true);
}

void TMainIniFile::WriteIniVersion() {
    const QLocale Locale = QLocale::system();
    const QDateTime Now = QDateTime::currentDateTime();
    WriteString(sCreationSection, sVersionIdent, GetVersionString());
    WriteString(sCreationSection, sDateIdent,
                Locale.toString(Now.date(), QLocale::ShortFormat) + u' ' +
                    Locale.toString(Now.time(), QLocale::LongFormat));
}

QString TMainIniFile::GetFolder(const QString& Ident, const QString& DefaultDir) const {
    // A missing key gives DefaultDir. The value read is normalised to end with "/", just as the
    // stored value is.
    return WithTrailingSlash(ReadString(sFoldersSection, Ident, DefaultDir));
}

void TMainIniFile::SetFolder(const QString& Ident, const QString& DefaultDir, const QString& Dir) {
    const QString NewDir = WithTrailingSlash(Dir);
    // When the folder equals the default, the key is deleted rather than stored. A later read then
    // follows the current default folder.
    if (NewDir == WithTrailingSlash(DefaultDir)) {
        DeleteKey(sFoldersSection, Ident);
    } else {
        WriteString(sFoldersSection, Ident, NewDir);
    }
}

QString TMainIniFile::GetFlashVorlekDir() const {
    return GetFolder(sHexFilesIdent, sVorlek32HexDir);
}

void TMainIniFile::SetFlashVorlekDir(const QString& Dir) {
    SetFolder(sHexFilesIdent, sVorlek32HexDir, Dir);
}

QString TMainIniFile::GetSaveLogDir() const {
    return GetFolder(sLogFilesIdent, MyDocumentDir);
}

void TMainIniFile::SetSaveLogDir(const QString& Dir) {
    SetFolder(sLogFilesIdent, MyDocumentDir, Dir);
}

QString TMainIniFile::GetScreenshotDir() const {
    return GetFolder(sScreenShotsIdent, sScreenshotInitialDir);
}

void TMainIniFile::SetScreenshotDir(const QString& Dir) {
    SetFolder(sScreenShotsIdent, sScreenshotInitialDir, Dir);
}

void TMainIniFile::RegisterStyles() {
    // Clearing this makes the next GetActiveStyleName record the style showing at that moment as
    // the default.
    DefaultStyleName.clear();
    if (!globalStylesEnabled)
        return;
    InitStyleResources();
    FStyleNames.clear();
    // Only built-in sheets that are actually present as resources are offered.
    for (const QString& Name : BuiltInStyleNames) {
        if (QFile::exists(StyleResourcePath(Name)))
            FStyleNames.append(Name);
    }
    FStyleNames.sort();
    // The active style goes first, ahead of the sorted list. Without a main window this entry is
    // an empty name.
    FStyleNames.insert(0, GetActiveStyleName());
}

int32_t TMainIniFile::GetStyleNameCount() const {
    return static_cast<int32_t>(FStyleNames.size());
}

QString TMainIniFile::GetStyleName(int32_t Index) const {
    return FStyleNames.value(Index);
}

QString TMainIniFile::GetActiveStyleName() {
    if (!FindMainWindow())
        return QString();
    const QString Title = CurrentStyleTitle();
    // The first call made with a main window fixes the default title. From then on that title is
    // reported as the alias "Default".
    if (DefaultStyleName.isEmpty())
        DefaultStyleName = Title;
    QString Result = Title == DefaultStyleName ? DefaultStyleNameAlias : Title;
    // The platform suffix is removed regardless of case, so "Fusion linux" is reported as
    // "Fusion".
    return Result.remove(sPlatformSuffix, Qt::CaseInsensitive);
}

bool TMainIniFile::SetStyle(const QString& Name) {
    // Asking for the style already active returns false without touching anything. Otherwise the
    // result is true only if the requested name is active after the switch.
    if (GetActiveStyleName() == Name)
        return false;
    if (Name == DefaultStyleNameAlias) {
        UsePlatformStyle();
    } else {
        InitStyleResources();
        UseEmbeddedStyle(Name);
    }
    return GetActiveStyleName() == Name;
}

QString TMainIniFile::ReadStyle(bool Apply) {
    if (!globalStylesEnabled)
        return QString();
    // When no style has been stored yet, the Allports sheet is the one chosen.
    const QString Name = ReadString(sStyleSection, sCurrentStyleNameIdent, sAllportsStyleName);
    if (Apply)
        SetStyle(Name);
    return Name;
}

void TMainIniFile::WriteStyle() {
    if (!globalStylesEnabled)
        return;
    WriteString(sStyleSection, sCurrentStyleNameIdent, GetActiveStyleName());
}

int32_t TMainIniFile::GetDefaultStyleColor() const {
    return DefaultStyleColor;
}

void TMainIniFile::StorePos(QWidget* Form) {
    // Top and Left go under the window's objectName, so two windows with the same objectName share
    // one stored position.
    WriteInteger(Form->objectName(), sTopIdent, Form->y());
    WriteInteger(Form->objectName(), sLeftIdent, Form->x());
}

void TMainIniFile::StoreSize(QWidget* Form) {
    WriteInteger(Form->objectName(), sWidthIdent, Form->width());
    WriteInteger(Form->objectName(), sHeightIdent, Form->height());
}

void TMainIniFile::ReadFormPos(QWidget* Form) {
    // On desktops that need the elementary fix, positions are neither read nor written.
    if (!Form || NeedLinuxElementaryFix)
        return;
    const QString Section = Form->objectName();
    Form->move(ReadInteger(Section, sLeftIdent, Form->x()),
               ReadInteger(Section, sTopIdent, Form->y()));
}

void TMainIniFile::WriteFormPos(QWidget* Form) {
    if (!Form || NeedLinuxElementaryFix)
        return;
    StorePos(Form);
    UpdateFile();
}

void TMainIniFile::ReadFormSize(QWidget* Form) {
    if (!Form || NeedLinuxElementaryFix)
        return;
    const QString Section = Form->objectName();
    Form->resize(ReadInteger(Section, sWidthIdent, Form->width()),
                 ReadInteger(Section, sHeightIdent, Form->height()));
}

// Also on the desktops that need the fix: the size is what they keep right.
void TMainIniFile::WriteFormSize(QWidget* Form) {
    if (!Form)
        return;
    StoreSize(Form);
    UpdateFile();
}

void TMainIniFile::ReadFormSizePos(QWidget* Form) {
    ReadFormPos(Form);
    ReadFormSize(Form);
}

void TMainIniFile::WriteFormSizePos(QWidget* Form) {
    if (!Form || NeedLinuxElementaryFix)
        return;
    StorePos(Form);
    StoreSize(Form);
    UpdateFile();
}

void TMainIniFile::ReadFormStateSizePos(QWidget* Form) {
    if (!Form || NeedLinuxElementaryFix)
        return;
    if (ReadInteger(Form->objectName(), sWindowStateIdent, WindowStateNormal) ==
        WindowStateMaximized) {
        Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
        return;
    }
    ReadFormSizePos(Form);
}

void TMainIniFile::WriteFormStateSizePos(QWidget* Form) {
    if (!Form || NeedLinuxElementaryFix)
        return;
    // A minimized window reports maximized too when it was maximized before; it counts as
    // minimized, and its last normal position stays as stored.
    if (Form->isMinimized()) {
        WriteInteger(Form->objectName(), sWindowStateIdent, WindowStateNormal);
    } else if (Form->isMaximized()) {
        WriteInteger(Form->objectName(), sWindowStateIdent, WindowStateMaximized);
    } else {
        // Only a normal window stores its geometry, so restoring after being maximized brings back
        // the last normal size.
        StorePos(Form);
        StoreSize(Form);
        WriteInteger(Form->objectName(), sWindowStateIdent, WindowStateNormal);
    }
    UpdateFile();
}

bool OpenMainIniFile() {
    // The instance is created only once. A new file gets its Creation section and is saved at
    // once, so it exists on disk.
    if (!MainIniFile) {
        const QString FileName = sSettingsDir + GetProductName() + sIniExtension;
        auto Store = std::make_unique<TMainIniFile>(FileName);
        if (!IniFileExists(FileName)) {
            Store->WriteIniVersion();
            Store->UpdateFile();
        }
        MainIniFile = std::move(Store);
    }
    // This reports whether the file is on disk. It gives false when, for example, the settings
    // folder could not be created.
    return IniFileExists(MainIniFile->FileName());
}

void CloseMainIniFile() {
    if (!MainIniFile)
        return;
    // Pending changes are saved before the instance is destroyed.
    MainIniFile->UpdateFile();
    MainIniFile.reset();
}

TMainIniFile* GetMainIniFile() {
    // This is nullptr before OpenMainIniFile and after CloseMainIniFile.
    return MainIniFile.get();
}
