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

#include <unistd.h>

#include <array>

namespace {
const QString Folder = QStringLiteral("KeptSettings");
constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr std::array<TKeptKind, 2> Kinds = {TKeptKind::BeforeFlash, TKeptKind::SetupWrite};
// The key file's digest (SHA-256) follows the section; all zero: no key file was loaded. A file
// of the section alone is of the earlier format.
constexpr int KeyFileDigestSize = 32;
constexpr QFileDevice::Permissions OthersMayWrite =
    QFileDevice::WriteGroup | QFileDevice::WriteOther;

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

// A file that someone else could have written holds no settings the user kept.
bool IsUsersAlone(const QString& FileName) {
    const QFileInfo Info(FileName);
    if (Info.ownerId() == ::geteuid() && (Info.permissions() & OthersMayWrite) == 0)
        return true;
    LogAddLnRed(FormatStr(QStringLiteral("\"%s\" may be written by others than you; it is "
                                         "ignored."),
                          {FileName}));
    return false;
}

bool ReadKeptFile(const QString& FileName, TVorlek& Loaded, std::optional<QByteArray>& Digest) {
    if (!IsUsersAlone(FileName))
        return false;
    // Anything but a kept file's size is no file of ours: not even read.
    const qint64 Size = QFileInfo(FileName).size();
    if (Size != SetupSectionSize && Size != SetupSectionSize + KeyFileDigestSize) {
        LogAddLnRed(FormatStr(QStringLiteral("\"%s\" is not the size of ESC settings; it is "
                                             "ignored."),
                              {FileName}));
        return false;
    }
    QFile File(FileName);
    bool Whole = false;
    if (File.open(QIODevice::ReadOnly)) {
        const QByteArray Section = File.read(SetupSectionSize);
        const QByteArray Tail = File.read(KeyFileDigestSize);
        Digest.reset();
        if (Tail.size() == KeyFileDigestSize)
            Digest = Tail.count('\0') == KeyFileDigestSize ? QByteArray() : Tail;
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

void StoreKeptSettings(const QByteArray& Id, const TKeptSettings& Kept) {
    QByteArray Contents;
    Kept.Settings->WriteSetupToString(Contents);
    const QByteArray Digest = Kept.KeyFileDigest.value_or(QByteArray());
    Contents += Digest.size() == KeyFileDigestSize ? Digest : QByteArray(KeyFileDigestSize, '\0');
    const QString FileName = KeptFile(Id, Kept.Kind);
    if (!MakeOwnerOnlyFolder()) {
        LogNotKept(FileName, QStringLiteral("create"), QStringLiteral("no private folder"));
        return;
    }
    const TWholeFileSaveFault Fault = SaveWholeFile(FileName, Contents, OwnerOnlyFile);
    if (Fault.Failed()) {
        LogNotKept(FileName, Fault.Step, Fault.Reason);
        return;
    }
    // One ESC has one set of kept settings: the newest.
    for (const TKeptKind Other : Kinds)
        if (Other != Kept.Kind)
            QFile::remove(KeptFile(Id, Other));
}

bool LoadKeptSettings(const QByteArray& Id, uint8_t BootloaderRev, TKeptSettings& Kept) {
    TakeOverEarlierFile(Id);
    bool Found = false;
    for (const TKeptKind Each : Kinds) {
        const QString FileName = KeptFile(Id, Each);
        if (!QFile::exists(FileName))
            continue;
        const QDateTime At = QFileInfo(FileName).lastModified();
        // Two files are left only by a program that did not replace one with the other: the
        // newer holds what the ESC was last to get.
        if (Found && At < Kept.KeptAt)
            continue;
        auto Loaded = std::make_unique<TVorlek>();
        // The ESC's bootloader revision bounds the values, as in a read of the ESC itself.
        Loaded->SetBootloaderRev(BootloaderRev);
        std::optional<QByteArray> Digest;
        if (!ReadKeptFile(FileName, *Loaded, Digest))
            continue;
        Kept.Settings = std::move(Loaded);
        Kept.Kind = Each;
        Kept.KeptAt = At;
        Kept.KeyFileDigest = Digest;
        Found = true;
    }
    return Found;
}

void DropKeptSettings(const QByteArray& Id) {
    for (const TKeptKind Kind : Kinds)
        QFile::remove(KeptFile(Id, Kind));
}
