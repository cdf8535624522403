#pragma once

// Music files: ini text files "<name>.txt" in the Music folder, holding up to eight tunes in the
// sections "MUSIC#1" .. "MUSIC#8" (keys NOTES, NOTE_LENGTH, NOTE_INTERVAL).

#include "foundation/constants.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

class TMemIniFile;

inline constexpr char MusicFileExt[] = ".txt";

// One tune as a music file keeps it: the script in plain form, general length and interval.
struct TMusicFileTune {
    QString Notes;
    uint8_t Length = 15;
    uint8_t Interval = 15;
};
using TMusicFileTunes = std::array<std::optional<TMusicFileTune>, ESCSlotCount>;

// The one way from a name the user typed (or picked) to its file: the last path component
// without surrounding blanks, so that no name reaches outside the Music folder, with ".txt"
// added unless it already ends so. The name listed for a file maps back to that file. Empty
// when nothing usable is left ("", "..", "dir/").
QString MusicFilePath(const QString& Name);

// The names of the music files directly in the Music folder (no sub-folders), without folder
// and extension, in the order of the listing.
QStringList ListMusicFileNames();

// The section of slot Slot (1..8).
QString MusicSectionName(int Slot);

// Replaces the file at Path by one holding the given tunes in slot order; false with the reason
// in Error when it cannot be written (an old file then stays as it was).
bool WriteMusicFile(const QString& Path, const TMusicFileTunes& Tunes, QString& Error);

// The tune of a section: the script without surrounding blanks (empty when missing), length
// and interval taken as their low 8 bits, 15 when missing or above 15.
TMusicFileTune ReadMusicSection(const TMemIniFile& Ini, const QString& Section);
