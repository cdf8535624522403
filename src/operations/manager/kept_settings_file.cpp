#include "operations/manager/kept_settings_file.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/settings/setup_section.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/users_own_file.h"
#include "foundation/util/string_format.h"
#include "foundation/util/whole_file_save.h"

#include <QDir>
#include <QFile>

#include <array>

namespace {
const QString Folder = QStringLiteral("KeptSettings");
constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr std::array<TKeptKind, 2> Kinds = {TKeptKind::BeforeFlash, TKeptKind::SetupWrite};

// After the section: the tag and the key's identity, all zero when no key file was loaded. The
// earlier forms are the section alone, and the section followed by the key file's digest.
constexpr int DigestSize = 32;
constexpr char SetupKeyTag[] = "setupkey";
constexpr int SetupKeyTagSize = sizeof(SetupKeyTag) - 1;
constexpr qint64 KeyFileDigestFormSize = SetupSectionSize + DigestSize;
constexpr qint64 SetupKeyFormSize = SetupSectionSize + SetupKeyTagSize + DigestSize;

QString KeptFileName(const QByteArray& Id, TKeptKind Kind) {
    const QString Suffix = Kind == TKeptKind::BeforeFlash ? QStringLiteral("-before-flash.bin")
                                                          : QStringLiteral("-setup-write.bin");
    return QString::fromLatin1(Id.toHex()) + Suffix;
}

// Where the program before this one kept the settings from before a flash: a pilot whose flash
// was cut off then still gets them back.
QString EarlierFolder() {
    return sSettingsDir + QStringLiteral("SettingsBeforeFlash");
}

QString EarlierFileName(const QByteArray& Id) {
    return QString::fromLatin1(Id.toHex()) + QStringLiteral(".bin");
}

// The folder is made the user's alone also when an older program made it readable by others.
bool MakeOwnerOnlyFolder() {
    return QDir().mkpath(KeptSettingsFolder()) &&
           QFile::setPermissions(KeptSettingsFolder(), OwnerOnlyFolder);
}

void LogNotKept(const QString& FileName, const QString& Step, const QString& Reason) {
    LogAddLnRed(
        FormatStr(QStringLiteral("The ESC's settings could not be kept in \"%s\" (%s: %s)."),
                  {FileName, Step, Reason}));
}

// The file's time says when the settings were kept, also after the file was written anew.
void SetKeptAt(const QString& FileName, const QDateTime& KeptAt) {
    QFile File(FileName);
    if (KeptAt.isValid() && File.open(QIODevice::ReadOnly))
        File.setFileTime(KeptAt, QFileDevice::FileModificationTime);
}

bool SaveKeptFile(const QString& FileName, const QByteArray& Contents, const QDateTime& KeptAt) {
    if (!MakeOwnerOnlyFolder()) {
        LogNotKept(FileName, QStringLiteral("create"), QStringLiteral("no private folder"));
        return false;
    }
    const TWholeFileSaveFault Fault = SaveWholeFile(FileName, Contents, OwnerOnlyFile);
    if (Fault.Failed()) {
        LogNotKept(FileName, Fault.Step, Fault.Reason);
        return false;
    }
    SetKeptAt(FileName, KeptAt);
    return true;
}

// A file of the earlier folder is judged before anything else happens to it: only what the user
// alone could have written comes here, as a copy of the bytes judged, and leaves the earlier
// folder. The earlier program made its files under the user's umask: a group write bit is the
// user's own where the group is the user's private group; in any other group the file stays
// where it is, named in the log.
void TakeOverEarlierFile(const QByteArray& Id) {
    const QString Here = KeptSettingsFile(Id, TKeptKind::BeforeFlash);
    if (QFile::exists(Here))
        return;
    const TUsersOwnRead Earlier =
        ReadUsersOwnFile(EarlierFolder(), EarlierFileName(Id), SetupKeyFormSize + 1,
                         TGroupWrite::PrivateGroupAllowed);
    if (!Earlier.Read()) {
        if (!Earlier.Refusal.isEmpty())
            LogAddLnRed(Earlier.Refusal);
        return;
    }
    if (SaveKeptFile(Here, Earlier.Bytes, Earlier.Modified))
        QFile::remove(EarlierFolder() + u'/' + EarlierFileName(Id));
}

// What the bytes after the section tell of the key; false when Bytes is no kept file's form.
bool ReadKeptKey(const QByteArray& Bytes, TKeptKey& Key) {
    const auto DigestAt = [&Bytes](qsizetype At) {
        const QByteArray Digest = Bytes.mid(At, DigestSize);
        return Digest.count('\0') == DigestSize ? QByteArray() : Digest;
    };
    switch (Bytes.size()) {
        case SetupSectionSize:
            Key = {TKeptKeyForm::Unknown, {}};
            return true;
        case KeyFileDigestFormSize: {
            // All zero: kept with no key file, which the form of today says alike.
            const QByteArray Digest = DigestAt(SetupSectionSize);
            Key = {Digest.isEmpty() ? TKeptKeyForm::SetupKey : TKeptKeyForm::KeyFileDigest, Digest};
            return true;
        }
        case SetupKeyFormSize:
            Key = {TKeptKeyForm::SetupKey, DigestAt(SetupSectionSize + SetupKeyTagSize)};
            return Bytes.mid(SetupSectionSize, SetupKeyTagSize) == SetupKeyTag;
        default:
            return false;
    }
}

// The kept file of Id and Kind, its section bounded by BootloaderRev; false when there is none or
// it is not used (with one log line).
bool ReadKeptFile(const QByteArray& Id, TKeptKind Kind, uint8_t BootloaderRev,
                  TKeptSettings& Kept) {
    const TUsersOwnRead File = ReadUsersOwnFile(KeptSettingsFolder(), KeptFileName(Id, Kind),
                                                SetupKeyFormSize + 1, TGroupWrite::Refused);
    if (!File.Read()) {
        if (!File.Refusal.isEmpty())
            LogAddLnRed(File.Refusal);
        return false;
    }
    const QString FileName = KeptSettingsFile(Id, Kind);
    // Anything but a kept file's size and form is no file of ours.
    if (!ReadKeptKey(File.Bytes, Kept.Key)) {
        LogAddLnRed(FormatStr(QStringLiteral("\"%s\" is not the size of ESC settings; it is "
                                             "ignored."),
                              {FileName}));
        return false;
    }
    auto Loaded = std::make_unique<TVorlek>();
    // The ESC's bootloader revision bounds the values, as in a read of the ESC itself.
    Loaded->SetBootloaderRev(BootloaderRev);
    bool Whole = false;
    {
        const TLogPauseScope Quiet;
        Whole =
            Loaded->ReadSetupBytes(File.Bytes.left(SetupSectionSize), false) == _SetupReadSuccess &&
            !Loaded->IsFlashFailed() && !Loaded->IsSettingsRestored();
    }
    if (!Whole) {
        LogAddLnRed(FormatStr(QStringLiteral("\"%s\" holds no whole ESC settings; it is ignored."),
                              {FileName}));
        return false;
    }
    Kept.Settings = std::move(Loaded);
    Kept.Kind = Kind;
    Kept.KeptAt = File.Modified;
    return true;
}
}  // namespace

QString KeptSettingsFolder() {
    return sSettingsDir + Folder;
}

QString KeptSettingsFile(const QByteArray& Id, TKeptKind Kind) {
    return KeptSettingsFolder() + u'/' + KeptFileName(Id, Kind);
}

void StoreKeptSettings(const QByteArray& Id, const TKeptSettings& Kept) {
    QByteArray Contents;
    Kept.Settings->WriteSetupToString(Contents);
    const QByteArray Digest =
        Kept.Key.Digest.size() == DigestSize ? Kept.Key.Digest : QByteArray(DigestSize, '\0');
    if (Kept.Key.Form == TKeptKeyForm::SetupKey)
        Contents += QByteArray(SetupKeyTag) + Digest;
    else if (Kept.Key.Form == TKeptKeyForm::KeyFileDigest)
        Contents += Digest;
    if (!SaveKeptFile(KeptSettingsFile(Id, Kept.Kind), Contents, Kept.KeptAt))
        return;
    // One ESC has one set of kept settings: the newest.
    for (const TKeptKind Other : Kinds)
        if (Other != Kept.Kind)
            QFile::remove(KeptSettingsFile(Id, Other));
}

bool LoadKeptSettings(const QByteArray& Id, uint8_t BootloaderRev, TKeptSettings& Kept) {
    TakeOverEarlierFile(Id);
    bool Found = false;
    for (const TKeptKind Each : Kinds) {
        TKeptSettings Candidate;
        if (!ReadKeptFile(Id, Each, BootloaderRev, Candidate))
            continue;
        // Two files are left only by a program that did not replace one with the other: the
        // newer holds what the ESC was last to get.
        if (Found && Candidate.KeptAt < Kept.KeptAt)
            continue;
        Kept = std::move(Candidate);
        Found = true;
    }
    return Found;
}

void DropKeptSettings(const QByteArray& Id) {
    for (const TKeptKind Kind : Kinds)
        QFile::remove(KeptSettingsFile(Id, Kind));
}
