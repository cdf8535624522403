/*
 * Turns names the user typed into file paths inside the Music folder, lists that folder's music
 * files, and writes and reads tunes as ini sections through TMemIniFile. The dialog and the
 * listing both go through MusicFilePath, so a listed name maps back to its own file.
 * WriteMusicFile and ReadMusicSection use the same section names from MusicSectionName and the
 * same three key constants.
 */
#include "operations/music/music_files.h"

#include "foundation/store/app_paths.h"
#include "foundation/store/mem_ini_file.h"
#include "foundation/util/string_format.h"

#include <QDir>

namespace {

const QString KeyNotes = QStringLiteral("NOTES");
const QString KeyLength = QStringLiteral("NOTE_LENGTH");
const QString KeyInterval = QStringLiteral("NOTE_INTERVAL");
constexpr int NibbleMax = 15;

// Keeps the low 8 bits, then caps at 15: 7 stays 7, 0x1F3 becomes 0xF3 (243) and then 15, and -1
// becomes 0xFF and then 15.
uint8_t NibbleOf(int32_t Value) {
    const auto Low = static_cast<uint8_t>(Value & 0xFF);
    return Low > NibbleMax ? NibbleMax : Low;
}

}  // namespace

QString MusicFilePath(const QString& Name) {
    QString Base = Name;
    // Backslashes become slashes first, so both separators cut off the folder part: "sub\Song.TXT"
    // becomes "Song.TXT", the extension check ignores case and chops it to "Song", and the result
    // is sMusicDir + "Song.txt".
    Base.replace(u'\\', u'/');
    Base = TrimText(Base.mid(Base.lastIndexOf(u'/') + 1));
    if (Base.endsWith(QLatin1String(MusicFileExt), Qt::CaseInsensitive))
        Base.chop(static_cast<qsizetype>(strlen(MusicFileExt)));
    if (TrimText(Base).isEmpty() || Base == QLatin1String(".") || Base == QLatin1String(".."))
        return QString();
    return sMusicDir + Base + MusicFileExt;
}

QStringList ListMusicFileNames() {
    const QDir Folder(sMusicDir);
    QStringList Names;
    // Hidden files are listed too. A file named just ".txt" gives an empty name and is dropped
    // below.
    const QStringList Files = Folder.entryList({QStringLiteral("*") + MusicFileExt},
                                               QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& File : Files) {
        const QString Name = File.left(File.size() - static_cast<qsizetype>(strlen(MusicFileExt)));
        if (!Name.isEmpty())
            Names.append(Name);
    }
    return Names;
}

QString MusicSectionName(int Slot) {
    return FormatStr("MUSIC#%d", {Slot});
}

bool WriteMusicFile(const QString& Path, const TMusicFileTunes& Tunes, QString& Error) {
    try {
        // The old content is dropped; the file itself is replaced only once the new one is
        // complete on disk.
        TMemIniFile Ini(Path);
        Ini.SetStrings({});
        for (int Slot = 1; Slot <= static_cast<int>(ESCSlotCount); ++Slot) {
            const std::optional<TMusicFileTune>& Tune = Tunes[static_cast<size_t>(Slot - 1)];
            if (!Tune)
                continue;
            const QString Section = MusicSectionName(Slot);
            Ini.WriteString(Section, KeyNotes, Tune->Notes);
            Ini.WriteInteger(Section, KeyLength, Tune->Length);
            Ini.WriteInteger(Section, KeyInterval, Tune->Interval);
        }
        Ini.UpdateFile();
    } catch (const EIniFileError& E) {
        Error = E.Message();
        return false;
    }
    return true;
}

TMusicFileTune ReadMusicSection(const TMemIniFile& Ini, const QString& Section) {
    TMusicFileTune Tune;
    Tune.Notes = TrimText(Ini.ReadString(Section, KeyNotes, QString()));
    // A missing key reads as NibbleMax, so a section without NOTE_LENGTH or NOTE_INTERVAL gets 15.
    Tune.Length = NibbleOf(Ini.ReadInteger(Section, KeyLength, NibbleMax));
    Tune.Interval = NibbleOf(Ini.ReadInteger(Section, KeyInterval, NibbleMax));
    return Tune;
}
