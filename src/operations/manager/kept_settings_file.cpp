#include "operations/manager/kept_settings_file.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/settings/setup_section.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/string_format.h"
#include "foundation/util/whole_file_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>

namespace {
const QString Folder = QStringLiteral("KeptSettings");
constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr std::array<TKeptKind, 2> Kinds = {TKeptKind::BeforeFlash, TKeptKind::SetupWrite};

QString KeptFile(const QByteArray& Id, TKeptKind Kind) {
    const QString Suffix = Kind == TKeptKind::BeforeFlash ? QStringLiteral("-before-flash.bin")
                                                          : QStringLiteral("-setup-write.bin");
    return KeptSettingsFolder() + u'/' + QString::fromLatin1(Id.toHex()) + Suffix;
}

// Where the program before this one kept the settings from before a flash: a pilot whose flash
// was cut off then still gets them back.
QString EarlierBeforeFlashFile(const QByteArray& Id) {
    return sSettingsDir + QStringLiteral("SettingsBeforeFlash/") + QString::fromLatin1(Id.toHex()) +
           QStringLiteral(".bin");
}

// The folder is made the user's alone also when an older program made it readable by others.
bool MakeOwnerOnlyFolder() {
    return QDir().mkpath(KeptSettingsFolder()) &&
           QFile::setPermissions(KeptSettingsFolder(), OwnerOnlyFolder);
}

// Moves a file of the earlier folder to its place here, once, made the user's alone.
void TakeOverEarlierFile(const QByteArray& Id) {
    const QString Earlier = EarlierBeforeFlashFile(Id);
    const QString Here = KeptFile(Id, TKeptKind::BeforeFlash);
    if (!QFile::exists(Earlier) || QFile::exists(Here) || !MakeOwnerOnlyFolder())
        return;
    if (QFile::rename(Earlier, Here))
        QFile::setPermissions(Here, OwnerOnlyFile);
}

void LogNotKept(const QString& FileName, const QString& Step, const QString& Reason) {
    LogAddLnRed(
        FormatStr(QStringLiteral("The ESC's settings could not be kept in \"%s\" (%s: %s)."),
                  {FileName, Step, Reason}));
}

bool ReadKeptFile(const QString& FileName, TVorlek& Loaded) {
    // Anything but a section's size is no section of ours: not even read.
    if (QFileInfo(FileName).size() != SetupSectionSize) {
        LogAddLnRed(FormatStr(QStringLiteral("\"%s\" is not the size of ESC settings; it is "
                                             "ignored."),
                              {FileName}));
        return false;
    }
    QFile File(FileName);
    bool Whole = false;
    if (File.open(QIODevice::ReadOnly)) {
        const QByteArray Section = File.read(SetupSectionSize);
        const TLogPauseScope Quiet;
        Whole = Loaded.ReadSetupBytes(Section, false) == _SetupReadSuccess &&
                !Loaded.IsFlashFailed() && !Loaded.IsSettingsRestored();
    }
    if (!Whole)
        LogAddLnRed(FormatStr(QStringLiteral("\"%s\" holds no whole ESC settings; it is ignored."),
                              {FileName}));
    return Whole;
}
}  // namespace

QString KeptSettingsFolder() {
    return sSettingsDir + Folder;
}

void StoreKeptSettings(const QByteArray& Id, TKeptKind Kind, TVorlek& Settings) {
    QByteArray Section;
    Settings.WriteSetupToString(Section);
    const QString FileName = KeptFile(Id, Kind);
    if (!MakeOwnerOnlyFolder()) {
        LogNotKept(FileName, QStringLiteral("create"), QStringLiteral("no private folder"));
        return;
    }
    const TWholeFileSaveFault Fault = SaveWholeFile(FileName, Section, OwnerOnlyFile);
    if (Fault.Failed()) {
        LogNotKept(FileName, Fault.Step, Fault.Reason);
        return;
    }
    // One ESC has one set of kept settings: the newest.
    for (const TKeptKind Other : Kinds)
        if (Other != Kind)
            QFile::remove(KeptFile(Id, Other));
}

bool LoadKeptSettings(const QByteArray& Id, TVorlek& Settings, TKeptKind& Kind, QDateTime& KeptAt) {
    TakeOverEarlierFile(Id);
    for (const TKeptKind Each : Kinds) {
        const QString FileName = KeptFile(Id, Each);
        if (!QFile::exists(FileName))
            continue;
        TVorlek Loaded;
        // The bootloader revision of the ESC in place before the section is read, as in a copy.
        Settings.CopyTo(&Loaded, {CopyBootlRev});
        if (!ReadKeptFile(FileName, Loaded))
            continue;
        Loaded.CopyTo(&Settings, {CopyBootlRev});
        Kind = Each;
        KeptAt = QFileInfo(FileName).lastModified();
        return true;
    }
    return false;
}

void DropKeptSettings(const QByteArray& Id) {
    for (const TKeptKind Kind : Kinds)
        QFile::remove(KeptFile(Id, Kind));
}
