#include "operations/manager/kept_settings_file.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/settings/setup_section.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/users_own_file.h"
#include "foundation/util/string_format.h"

#include <array>
#include <utility>

namespace {
const QString Folder = QStringLiteral("KeptSettings");
constexpr std::array<TKeptKind, 2> Kinds = {TKeptKind::BeforeFlash, TKeptKind::SetupWrite};

// After the section: the tag and the key's identity, all zero when no key file was loaded. The
// earlier forms are the section alone, and the section followed by the key file's digest.
constexpr int DigestSize = 32;
constexpr char SetupKeyTag[] = "setupkey";
constexpr int SetupKeyTagSize = sizeof(SetupKeyTag) - 1;
constexpr qint64 KeyFileDigestFormSize = SetupSectionSize + DigestSize;
constexpr qint64 SetupKeyFormSize = SetupSectionSize + SetupKeyTagSize + DigestSize;
constexpr qint64 MostRead = SetupKeyFormSize + 1;

QString KeptFileName(const QByteArray& Id, TKeptKind Kind, int Slot) {
    const QString Suffix = Kind == TKeptKind::BeforeFlash ? QStringLiteral("-before-flash.bin")
                                                          : QStringLiteral("-setup-write.bin");
    // The first slot keeps the names of the versions before the second.
    const QString SlotMark = Slot == 0 ? QString() : QStringLiteral("-%1").arg(Slot + 1);
    return QString::fromLatin1(Id.toHex()) + SlotMark + Suffix;
}

// Where the program before this one kept the settings from before a flash: a pilot whose flash
// was cut off then still gets them back.
QString EarlierFolder() {
    return sSettingsDir + QStringLiteral("SettingsBeforeFlash");
}

QString EarlierFileName(const QByteArray& Id) {
    return QString::fromLatin1(Id.toHex()) + QStringLiteral(".bin");
}

QString LogNotKept(const QString& FileName, const QString& Step, const QString& Reason) {
    const QString Text =
        FormatStr(QStringLiteral("The ESC's settings could not be kept in \"%s\" (%s: %s)."),
                  {FileName, Step, Reason});
    LogAddLnRed(Text);
    return Text;
}

// The kept folder was refused: its refusal says which folder, why and what makes it the user's.
QString LogFolderRefused(const QString& FileName, const QString& Refusal) {
    const QString Text = FormatStr(
        QStringLiteral("The ESC's settings could not be kept in \"%s\": %s"), {FileName, Refusal});
    LogAddLnRed(Text);
    return Text;
}

// The kept folder, judged before anything is written in it; made where missing, left as it is
// where refused.
TUsersOwnFolder OpenKeptFolder(bool Create) {
    return TUsersOwnFolder(KeptSettingsFolder(), Create);
}

// Why Contents could not be kept in Name at KeptAt (where valid, else at the time they are
// written), logged; empty when they were, with Held the time the file holds.
QString SaveKeptFile(const TUsersOwnFolder& Kept, const QString& Name, const QByteArray& Contents,
                     const QDateTime& KeptAt, QDateTime& Held) {
    const TWholeFileSaveFault Fault = Kept.Save(Name, Contents, KeptAt, Held);
    return Fault.Failed() ? LogNotKept(Kept.PathOf(Name), Fault.Step, Fault.Reason) : QString();
}

// A file of the earlier folder is judged before anything else happens to it: only what the user
// alone could have written comes here, as a copy of the bytes judged, written into the judged
// kept folder, and leaves the earlier folder through that folder's own descriptor. A file its group
// may write, or one in a refused kept folder, stays where it is, named in the log with what makes
// it the user's own.
void TakeOverEarlierFile(const QByteArray& Id) {
    const TUsersOwnFolder Earlier(EarlierFolder());
    const TUsersOwnRead File = Earlier.Read(EarlierFileName(Id), MostRead);
    if (!File.Read()) {
        if (!File.Refusal.isEmpty())
            LogAddLnRed(File.Refusal);
        return;
    }
    const TUsersOwnFolder Kept = OpenKeptFolder(true);
    if (!Kept.IsOpen()) {
        LogAddLnRed(FormatStr(QStringLiteral("\"%s\" stays where it is: %s"),
                              {Earlier.PathOf(EarlierFileName(Id)), Kept.Refusal()}));
        return;
    }
    const QString Here = KeptFileName(Id, TKeptKind::BeforeFlash, 0);
    if (Kept.HoldsPlainFile(Here))
        return;
    // Without the time they were kept at, they would be misdated and could pass for the newer of
    // two sets in their slot.
    QDateTime Held;
    if (SaveKeptFile(Kept, Here, File.Bytes, File.Modified, Held).isEmpty())
        Earlier.Remove(EarlierFileName(Id));
    else
        LogAddLnRed(FormatStr(QStringLiteral("\"%s\" stays where it is."),
                              {Earlier.PathOf(EarlierFileName(Id))}));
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

// The kept file of Id, Kind and Slot, its section bounded by BootloaderRev; false when there is
// none or it is not used (with one log line).
bool ReadKeptFile(const TUsersOwnFolder& Folder, const QByteArray& Id, TKeptKind Kind, int Slot,
                  uint8_t BootloaderRev, TKeptSettings& Kept) {
    const TUsersOwnRead File = Folder.Read(KeptFileName(Id, Kind, Slot), MostRead);
    if (!File.Read()) {
        if (!File.Refusal.isEmpty())
            LogAddLnRed(File.Refusal);
        return false;
    }
    const QString FileName = KeptSettingsFile(Id, Kind, Slot);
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
    Kept.Slot = Slot;
    Kept.KeptAt = File.Modified;
    return true;
}

// The older of two sets in one slot, in words for the read that offers the newer.
QString BehindText(const QByteArray& Id, const TKeptSettings& Older, const TKeptSettings& Newer) {
    return FormatStr(
        QStringLiteral("\"%s\" holds settings kept for this ESC on %s (%s). They are not offered "
                       "while the newer ones of \"%s\", kept on %s, stand in their place: they "
                       "stay kept, and a read of this ESC offers them once those are written back "
                       "or forgotten."),
        {KeptSettingsFile(Id, Older.Kind, Older.Slot), Older.KeptAt.toString(KeptAtFormat),
         Older.Settings->GetShortInfoString2(), KeptSettingsFile(Id, Newer.Kind, Newer.Slot),
         Newer.KeptAt.toString(KeptAtFormat)});
}

}  // namespace

QString KeptSettingsFolder() {
    return sSettingsDir + Folder;
}

QString KeptSettingsFile(const QByteArray& Id, TKeptKind Kind, int Slot) {
    return KeptSettingsFolder() + u'/' + KeptFileName(Id, Kind, Slot);
}

QString StoreKeptSettings(const QByteArray& Id, TKeptSettings& Kept) {
    QByteArray Contents;
    Kept.Settings->WriteSetupToString(Contents);
    const QByteArray Digest =
        Kept.Key.Digest.size() == DigestSize ? Kept.Key.Digest : QByteArray(DigestSize, '\0');
    if (Kept.Key.Form == TKeptKeyForm::SetupKey)
        Contents += QByteArray(SetupKeyTag) + Digest;
    else if (Kept.Key.Form == TKeptKeyForm::KeyFileDigest)
        Contents += Digest;
    const TUsersOwnFolder Folder = OpenKeptFolder(true);
    const QString Name = KeptFileName(Id, Kept.Kind, Kept.Slot);
    if (!Folder.IsOpen())
        return Folder.Refusal().isEmpty()
                   ? LogNotKept(Folder.PathOf(Name), QStringLiteral("folder"),
                                QStringLiteral("it could not be made"))
                   : LogFolderRefused(Folder.PathOf(Name), Folder.Refusal());
    QDateTime Held;
    const QString NotKept = SaveKeptFile(Folder, Name, Contents, Kept.KeptAt, Held);
    if (NotKept.isEmpty())
        Kept.KeptAt = Held;
    return NotKept;
}

std::vector<TKeptSettings> LoadKeptSets(const QByteArray& Id, uint8_t BootloaderRev) {
    TakeOverEarlierFile(Id);
    const TUsersOwnFolder Folder = OpenKeptFolder(false);
    std::vector<TKeptSettings> Sets;
    if (!Folder.IsOpen()) {
        if (!Folder.Refusal().isEmpty())
            LogAddLnRed(Folder.Refusal());
        return Sets;
    }
    for (int Slot = 0; Slot < KeptSlots; ++Slot) {
        std::vector<TKeptSettings> InSlot;
        for (const TKeptKind Each : Kinds) {
            TKeptSettings Candidate;
            if (ReadKeptFile(Folder, Id, Each, Slot, BootloaderRev, Candidate))
                InSlot.push_back(std::move(Candidate));
        }
        if (InSlot.empty())
            continue;
        // Two files are left by a program that did not replace one with the other, or by a pilot
        // who put a set back by hand: the newer holds what the ESC was last to get, and the older
        // waits its turn.
        if (InSlot.size() == 2 && InSlot[1].KeptAt < InSlot[0].KeptAt)
            std::swap(InSlot[0], InSlot[1]);
        if (InSlot.size() == 2)
            InSlot[1].Behind = BehindText(Id, InSlot[0], InSlot[1]);
        Sets.push_back(std::move(InSlot.back()));
    }
    return Sets;
}

bool LoadKeptSettings(const QByteArray& Id, uint8_t BootloaderRev, TKeptSettings& Kept) {
    std::vector<TKeptSettings> Sets = LoadKeptSets(Id, BootloaderRev);
    if (Sets.empty())
        return false;
    auto Newest = Sets.begin();
    for (auto Each = Sets.begin(); Each != Sets.end(); ++Each)
        if (Each->KeptAt > Newest->KeptAt)
            Newest = Each;
    Kept = std::move(*Newest);
    return true;
}

QString KeptFileInSlot(const QByteArray& Id, int Slot) {
    const TUsersOwnFolder Folder = OpenKeptFolder(false);
    for (const TKeptKind Kind : Kinds)
        if (Folder.HoldsPlainFile(KeptFileName(Id, Kind, Slot)))
            return Folder.PathOf(KeptFileName(Id, Kind, Slot));
    return {};
}

void DropKeptSettings(const QByteArray& Id, TKeptKind Kind, int Slot, const QDateTime& KeptAt) {
    const TUsersOwnFolder Folder = OpenKeptFolder(false);
    const QString Name = KeptFileName(Id, Kind, Slot);
    const TUsersOwnRead File = Folder.Read(Name, MostRead);
    if (File.Read() && File.Modified == KeptAt)
        Folder.Remove(Name);
}
