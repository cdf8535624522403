// The kept-settings reader on any file, in this program's folder or in the earlier program's, with
// the modes a file or folder may have. The first input byte picks the place and the modes (bit 0:
// the earlier folder; bit 1: the kind kept by a settings write; bits 2-3: the file's mode 0600,
// 0644, 0664 or 0602; bit 4: a folder every user may write), the second the ESC's bootloader
// revision; the rest is the file. Settings it reads are whole and their key is what the file's
// form says; what others may write is never read; settings stored again read back the same.

#include "fuzz/common/fuzz_support.h"

#include "operations/manager/kept_settings_file.h"

#include "foundation/settings/setup_section.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Id = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
constexpr mode_t FileModes[] = {0600, 0644, 0664, 0602};

struct TPlace {
    bool Earlier;
    TKeptKind Kind;
    mode_t FileMode;
    bool FolderOpen;
};

QString EarlierFolder() {
    return sSettingsDir + QStringLiteral("SettingsBeforeFlash");
}

// Writes Bytes where Place says, with its modes; the file's path.
QString Plant(const TPlace& Place, const QByteArray& Bytes) {
    QDir(EarlierFolder()).removeRecursively();
    QDir(KeptSettingsFolder()).removeRecursively();
    const QString Folder = Place.Earlier ? EarlierFolder() : KeptSettingsFolder();
    const QString File = Place.Earlier ? Folder + u'/' + QString::fromLatin1(Id.toHex()) + ".bin"
                                       : KeptSettingsFile(Id, Place.Kind);
    QDir().mkpath(Folder);
    QFile Out(File);
    if (!Out.open(QIODevice::WriteOnly) || Out.write(Bytes) != Bytes.size())
        FuzzFail("planted file written", __FILE__, __LINE__, File);
    Out.close();
    ::chmod(QFile::encodeName(File).constData(), Place.FileMode);
    ::chmod(QFile::encodeName(Folder).constData(), Place.FolderOpen ? 0777 : 0700);
    return File;
}

bool OthersMayWrite(mode_t Mode) {
    return (Mode & (S_IWGRP | S_IWOTH)) != 0;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 2)
        return 0;
    FuzzQuietProcess();
    sSettingsDir = FuzzScratchFolder();
    const TPlace Place{(Data[0] & 1) != 0,
                       (Data[0] & 2) != 0 ? TKeptKind::SetupWrite : TKeptKind::BeforeFlash,
                       FileModes[(Data[0] >> 2) & 3], (Data[0] & 16) != 0};
    const uint8_t BootloaderRev = Data[1];
    const QByteArray Bytes = FuzzBytes(Data + 2, Size - 2);
    const QString File = Plant(Place, Bytes);

    TKeptSettings Kept;
    const bool Loaded = LoadKeptSettings(Id, BootloaderRev, Kept);

    // Only the earlier program's files in the user's private group may carry a group write bit.
    const bool PrivateGroupWrite = Place.Earlier && Place.FileMode == 0664;
    if (Place.FolderOpen || (OthersMayWrite(Place.FileMode) && !PrivateGroupWrite))
        FUZZ_CHECK(!Loaded);
    if (Place.Earlier)
        FUZZ_CHECK_EQ(QFile::exists(File),
                      !QFile::exists(KeptSettingsFile(Id, TKeptKind::BeforeFlash)));
    if (!Loaded)
        return 0;
    FUZZ_CHECK(Kept.Settings != nullptr);
    FUZZ_CHECK_EQ(Kept.Settings->ReadSettingResult(), _SetupReadSuccess);
    FUZZ_CHECK(!Kept.Settings->IsFlashFailed() && !Kept.Settings->IsSettingsRestored());
    FUZZ_CHECK(KeyFitsForm(Kept.Key, Bytes.size()));

    StoreKeptSettings(Id, Kept);
    TKeptSettings Again;
    FUZZ_CHECK(LoadKeptSettings(Id, BootloaderRev, Again));
    FUZZ_CHECK(Again.Key == Kept.Key);
    FUZZ_CHECK(Again.Kind == Kept.Kind);
    FUZZ_CHECK_EQ(Again.KeptAt.toSecsSinceEpoch(), Kept.KeptAt.toSecsSinceEpoch());
    FUZZ_CHECK(
        Again.Settings->Compare(Kept.Settings.get(), true, true, true, true, true, true, true));
    return 0;
}
