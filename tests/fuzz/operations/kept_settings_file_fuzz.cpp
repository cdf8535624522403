// The kept-settings reader, its take-over of the earlier program's file and its writer, on any file
// in this program's folder or in the earlier program's, with the modes, owners and links a file
// or folder may have. The first input byte picks the place and what is planted (bit 0: the
// earlier folder; bit 1: the kind kept by a settings write; bits 2-3: the file's mode 0600, 0644,
// 0664 or 0602; bit 4: its folder every user may write; bit 5: a symbolic link at the kept file's
// name, pointing outside; bit 6: the kept folder a symbolic link to a folder outside; bit 7: the
// file another user's, where the fuzzer runs as root), the second the ESC's bootloader revision;
// the rest is the file. Settings it reads are whole, their key is what the file's form says, and
// nothing others could have written is read; reading, storing and dropping write nothing outside
// the two folders, move nothing and change no mode on the strength of a path, and settings stored
// again read back the same.

#include "fuzz/common/fuzz_support.h"

#include "operations/manager/kept_settings_file.h"

#include "foundation/settings/setup_section.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Id = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
constexpr mode_t FileModes[] = {0600, 0644, 0664, 0602};
constexpr uid_t OtherUser = 4242;
const QByteArray OutsideText = "a file of the user's outside the kept folders\n";

struct TPlace {
    bool Earlier;
    TKeptKind Kind;
    mode_t FileMode;
    bool FolderOpen;
    bool LinkAtName;
    bool KeptFolderLink;
    bool OtherOwner;
};

QString EarlierFolder() {
    return sSettingsDir + QStringLiteral("SettingsBeforeFlash");
}

QString Outside() {
    return sSettingsDir + QStringLiteral("Outside");
}

QString KeptNameOf(const TPlace& Place) {
    return Place.Earlier ? KeptSettingsFile(Id, TKeptKind::BeforeFlash)
                         : KeptSettingsFile(Id, Place.Kind);
}

mode_t ModeOf(const QString& Path) {
    struct stat Info {};
    return ::lstat(QFile::encodeName(Path).constData(), &Info) == 0 ? Info.st_mode : 0;
}

// Every entry under Outside() with its mode and bytes, to see that nothing there changed.
QString OutsideState() {
    QStringList State;
    QDirIterator It(Outside(),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Path = It.next();
        QFile File(Path);
        const QByteArray Bytes =
            File.open(QIODevice::ReadOnly) ? File.readAll().toHex() : QByteArray("-");
        State << Path + u' ' + QString::number(ModeOf(Path), 8) + u' ' + QString::fromLatin1(Bytes);
    }
    State.sort();
    return State.join(u'\n');
}

void Write(const QString& File, const QByteArray& Bytes, mode_t Mode) {
    QFile Out(File);
    if (!Out.open(QIODevice::WriteOnly) || Out.write(Bytes) != Bytes.size())
        FuzzFail("planted file written", __FILE__, __LINE__, File);
    Out.close();
    ::chmod(QFile::encodeName(File).constData(), Mode);
}

void Link(const QString& Target, const QString& At) {
    if (::symlink(QFile::encodeName(Target).constData(), QFile::encodeName(At).constData()) != 0)
        FuzzFail("link planted", __FILE__, __LINE__, At);
}

// Plants Bytes where Place says, with its modes and links.
void Plant(const TPlace& Place, const QByteArray& Bytes) {
    for (const QString& Folder : {EarlierFolder(), KeptSettingsFolder(), Outside()}) {
        QFile::remove(Folder);
        QDir(Folder).removeRecursively();
    }
    QDir().mkpath(Outside() + QStringLiteral("/Folder"));
    Write(Outside() + QStringLiteral("/own.txt"), OutsideText, 0644);
    if (Place.KeptFolderLink)
        Link(Outside() + QStringLiteral("/Folder"), KeptSettingsFolder());
    else if (Place.LinkAtName || !Place.Earlier)
        QDir().mkpath(KeptSettingsFolder());
    const QString Folder = Place.Earlier ? EarlierFolder() : KeptSettingsFolder();
    QDir().mkpath(Folder);
    QString File = Place.Earlier ? Folder + u'/' + QString::fromLatin1(Id.toHex()) + ".bin"
                                 : KeptNameOf(Place);
    if (Place.LinkAtName) {
        // Into the outside file, or, for the earlier file, nowhere: a dangling link.
        const QString Target = Place.Earlier ? Outside() + QStringLiteral("/nowhere.bin")
                                             : Outside() + QStringLiteral("/planted.bin");
        if (!Place.KeptFolderLink || Place.Earlier)
            Link(Target, KeptNameOf(Place));
        if (!Place.Earlier)
            File = Target;
    }
    Write(File, Bytes, Place.FileMode);
    if (Place.OtherOwner)
        ::chown(QFile::encodeName(File).constData(), OtherUser, OtherUser);
    if (!(Place.KeptFolderLink && !Place.Earlier))
        ::chmod(QFile::encodeName(Folder).constData(), Place.FolderOpen ? 0777 : 0700);
    ::chmod(QFile::encodeName(Outside()).constData(), 0755);
}

bool OthersMayWrite(mode_t Mode) {
    return (Mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The planted file is one the user alone could have written, in a folder only the user may write,
// reached without a link.
bool UsersOwn(const TPlace& Place) {
    // A group write bit is one for others too, whoever the machine lists in the group.
    if (Place.FolderOpen || Place.OtherOwner || OthersMayWrite(Place.FileMode))
        return false;
    // An earlier file comes only into a kept folder that is the user's; a link at its name there
    // is the user's own and replaced.
    return Place.Earlier ? !Place.KeptFolderLink : !Place.LinkAtName && !Place.KeptFolderLink;
}

// The key a file of Size bytes may name.
bool KeyFitsForm(const TKeptKey& Key, qsizetype Size) {
    const bool DigestOrNone = Key.Digest.isEmpty() || Key.Digest.size() == 32;
    switch (Size) {
        case SetupSectionSize:
            return Key.Form == TKeptKeyForm::Unknown && Key.Digest.isEmpty();
        case SetupSectionSize + 32:
            return (Key.Form == TKeptKeyForm::KeyFileDigest && Key.Digest.size() == 32) ||
                   (Key.Form == TKeptKeyForm::SetupKey && Key.Digest.isEmpty());
        case SetupSectionSize + 40:
            return Key.Form == TKeptKeyForm::SetupKey && DigestOrNone;
        default:
            return false;
    }
}

// The kept folder is one the writer may use: a folder of the user's that only the user may write.
bool KeptFolderUsable(const TPlace& Place) {
    return !Place.KeptFolderLink && !(Place.FolderOpen && !Place.Earlier);
}

// Settings to store when nothing was read: the defaults, under no key.
TKeptSettings Defaults(const TPlace& Place) {
    TKeptSettings Kept;
    Kept.Settings = std::make_unique<TVorlek>();
    Kept.Kind = Place.Kind;
    Kept.Key = {TKeptKeyForm::SetupKey, {}};
    Kept.KeptAt = QDateTime::currentDateTime();
    return Kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 2)
        return 0;
    FuzzQuietProcess();
    sSettingsDir = FuzzScratchFolder();
    const TPlace Place{(Data[0] & 1) != 0,
                       (Data[0] & 2) != 0 ? TKeptKind::SetupWrite : TKeptKind::BeforeFlash,
                       FileModes[(Data[0] >> 2) & 3],
                       (Data[0] & 16) != 0,
                       (Data[0] & 32) != 0,
                       (Data[0] & 64) != 0,
                       (Data[0] & 128) != 0 && ::geteuid() == 0};
    const uint8_t BootloaderRev = Data[1];
    const QByteArray Bytes = FuzzBytes(Data + 2, Size - 2);
    Plant(Place, Bytes);
    const QString OutsideBefore = OutsideState();
    const mode_t KeptFolderMode = ModeOf(KeptSettingsFolder());
    const QString EarlierFile = EarlierFolder() + u'/' + QString::fromLatin1(Id.toHex()) + ".bin";

    TKeptSettings Kept;
    const bool Loaded = LoadKeptSettings(Id, BootloaderRev, Kept);

    FUZZ_CHECK(!Loaded || UsersOwn(Place));
    FUZZ_CHECK_EQ(OutsideState(), OutsideBefore);
    if (KeptFolderMode != 0)
        FUZZ_CHECK_EQ(ModeOf(KeptSettingsFolder()), KeptFolderMode);
    // An earlier file leaves its folder only into a kept file of the user's own.
    if (Place.Earlier && !QFile::exists(EarlierFile))
        FUZZ_CHECK(UsersOwn(Place) &&
                   S_ISREG(ModeOf(KeptSettingsFile(Id, TKeptKind::BeforeFlash))));
    if (Loaded) {
        FUZZ_CHECK(Kept.Settings != nullptr);
        FUZZ_CHECK_EQ(Kept.Settings->ReadSettingResult(), _SetupReadSuccess);
        FUZZ_CHECK(!Kept.Settings->IsFlashFailed() && !Kept.Settings->IsSettingsRestored());
        FUZZ_CHECK(KeyFitsForm(Kept.Key, Bytes.size()));
    }

    TKeptSettings Stored = Loaded ? std::move(Kept) : Defaults(Place);
    StoreKeptSettings(Id, Stored);
    FUZZ_CHECK_EQ(OutsideState(), OutsideBefore);
    const mode_t After = ModeOf(KeptSettingsFolder());
    if (KeptFolderMode != 0)
        FUZZ_CHECK_EQ(After, KeptFolderMode);
    if (!KeptFolderUsable(Place))
        return 0;
    const QString Written = KeptSettingsFile(Id, Stored.Kind);
    FUZZ_CHECK(S_ISREG(ModeOf(Written)));
    FUZZ_CHECK_EQ(ModeOf(Written) & 07777, 0600u);
    if (Loaded) {
        TKeptSettings Again;
        FUZZ_CHECK(LoadKeptSettings(Id, BootloaderRev, Again));
        FUZZ_CHECK(Again.Key == Stored.Key);
        FUZZ_CHECK(Again.Kind == Stored.Kind);
        FUZZ_CHECK(Again.KeptAt == Stored.KeptAt);
        FUZZ_CHECK(Again.Settings->Compare(Stored.Settings.get(), true, true, true, true, true,
                                           true, true));
    }
    DropKeptSettings(Id, Stored.Kind, Stored.Slot, Stored.KeptAt);
    FUZZ_CHECK(!QFileInfo::exists(Written) && !QFileInfo(Written).isSymLink());
    FUZZ_CHECK_EQ(OutsideState(), OutsideBefore);
    return 0;
}
