/*
 * Keeps one ESC's settings section in a file named after its unique id, in a folder of the
 * settings directory. StoreSettingsBeforeFlash writes the section. LoadSettingsBeforeFlash reads
 * the section into a scratch object and copies it over only when it reads as whole settings.
 * DropSettingsBeforeFlash deletes the file. All three build the path through
 * SettingsBeforeFlashFile, so the same id must be passed to each of them.
 */
#include "operations/manager/settings_before_flash_file.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/string_format.h"
#include "foundation/util/whole_file_save.h"

#include <QDir>
#include <QFile>

namespace {
const QString Folder = QStringLiteral("SettingsBeforeFlash");
}  // namespace

QString SettingsBeforeFlashFile(const QByteArray& Id) {
    // The id is written as hex, so any byte of it gives characters that are valid in a file name;
    // for example, the bytes 0x12 0xAB give "12ab.bin" inside the folder.
    return sSettingsDir + Folder + u'/' + QString::fromLatin1(Id.toHex()) + QStringLiteral(".bin");
}

void StoreSettingsBeforeFlash(const QByteArray& Id, TVorlek& Settings) {
    QByteArray Section;
    Settings.WriteSetupToString(Section);
    const QString FileName = SettingsBeforeFlashFile(Id);
    // mkpath creates any missing folders and does nothing when the folder already exists.
    QDir().mkpath(sSettingsDir + Folder);
    const TWholeFileSaveFault Fault = SaveWholeFile(FileName, Section);
    if (Fault.Failed())
        LogAddLnRed(FormatStr(QStringLiteral("The settings before the flash could not be kept in "
                                             "\"%s\" (%s: %s)."),
                              {FileName, Fault.Step, Fault.Reason}));
}

bool LoadSettingsBeforeFlash(const QByteArray& Id, TVorlek& Settings) {
    QFile File(SettingsBeforeFlashFile(Id));
    if (!File.exists())
        return false;
    TVorlek Loaded;
    bool Whole = false;
    if (File.open(QIODevice::ReadOnly)) {
        const QByteArray Section = File.readAll();
        // The bootloader revision of the ESC in place before the section is read, as in a copy.
        Settings.CopyTo(&Loaded, {CopyBootlRev});
        // Quiet lives until the end of this block, so it covers only the read; the log line about
        // a bad file further down is written after it ends.
        const TLogPauseScope Quiet;
        // A section that reads but carries the flash-failed or settings-restored state is not
        // taken as the settings from before the flash.
        Whole = Loaded.ReadSetupBytes(Section, false) == _SetupReadSuccess &&
                !Loaded.IsFlashFailed() && !Loaded.IsSettingsRestored();
    }
    // A file that exists but cannot be opened also ends here, because Whole stays false.
    if (!Whole) {
        LogAddLnRed(FormatStr(QStringLiteral("\"%s\" holds no whole ESC settings; it is ignored."),
                              {File.fileName()}));
        return false;
    }
    // Settings is written only on this path; every false return leaves it as it was.
    Loaded.CopyTo(&Settings, {CopyBootlRev});
    return true;
}

void DropSettingsBeforeFlash(const QByteArray& Id) {
    QFile::remove(SettingsBeforeFlashFile(Id));
}
