#pragma once

// The settings of an ESC whose write has not been read back whole yet, kept on disk as well as
// in the manager: a power or link loss, a close of the window or a crash in the write ends the
// program or leaves the ESC without settings, and the next read of that ESC, also after a new
// start, must still be able to give it its own settings and name back. Files by ESC unique id in
// a folder of the settings folder, each holding the plain setup section as the settings copy forms
// it and what identifies the key that enciphers it for the ESC (a digest of that one key, never a
// key); the file's time is when the settings were kept. An ESC has up to KeptSlots sets, each in a
// slot of its own: a write keeps its settings in a slot no file stands in, beside every other
// set. The folder and its files are the user's alone: a folder or file that its group or others
// may write, that another user owns or that is a symbolic link is neither read nor written into,
// and the folder is judged before anything in it is written, moved or removed (see
// users_own_file.h). Files of the two earlier forms (the section alone; the section and a digest
// of the whole key file) are read as well, so that an upgrade loses nothing.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class TVorlek;

// What the kept settings are: the settings an ESC had before a flash of it (of the firmware it
// had then: a write-back merges them into the new firmware's), or the section a Write Setup was
// writing (of the firmware on the ESC: it goes back as it stands).
enum class TKeptKind : uint8_t { BeforeFlash, SetupWrite };

// How the time settings were kept at is shown to the user.
inline const QString KeptAtFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// What tells the key that is to encipher the kept settings again: the ESC deciphers only settings
// enciphered with the key its firmware holds.
enum class TKeptKeyForm : uint8_t {
    Unknown,        // a file of the earliest form: nothing was kept with the section
    KeyFileDigest,  // the digest of the key file's whole text, which any edit of it changes
    SetupKey        // the identity of the one key (EscSetupKeyIdentity); empty: no key file
};

struct TKeptKey {
    TKeptKeyForm Form = TKeptKeyForm::Unknown;
    QByteArray Digest;

    bool operator==(const TKeptKey&) const = default;
};

// How many sets of settings are kept for one ESC at most.
constexpr int KeptSlots = 2;

struct TKeptSettings {
    std::unique_ptr<TVorlek> Settings;
    TKeptKind Kind = TKeptKind::BeforeFlash;
    // When they were kept: the time their file holds, as its file system keeps it.
    QDateTime KeptAt;
    TKeptKey Key;
    // Which of the ESC's sets these are, 0 .. KeptSlots - 1.
    int Slot = 0;
    // The file of the other kind in this slot that holds settings too, older than these, in words
    // for the read: it is not read while these stand for the slot, and stays the pilot's. Empty
    // when there is none.
    QString Behind;
};

// A set of kept settings by its ESC's unique id, its slot, its kind and when it was kept: it
// stays the same set when the ESC's record or the memory of kept sets is reset on the way,
// and a file the pilot puts at its name meanwhile is another set. Own: the operation that
// holds it kept it of its own settings.
struct TKeptRef {
    QByteArray Id;
    int Slot = -1;
    TKeptKind Kind = TKeptKind::BeforeFlash;
    QDateTime KeptAt;
    bool Own = false;
    bool IsSet() const { return Slot >= 0; }
    static TKeptRef Of(const QByteArray& Id, const TKeptSettings& Set, bool Own) {
        return {Id, Set.Slot, Set.Kind, Set.KeptAt, Own};
    }
};

// Writes Kept as the file of its kind in Kept.Slot for Id, as a whole, the file's time being
// Kept.KeptAt where valid, else the time it is written at; a file of the other kind in that slot
// stays. Kept.KeptAt is then the time the file holds, as its file system keeps it (FAT keeps even
// seconds): the time by which the set is known and forgotten. A failure, a time the file system
// refuses among them, leaves what was there and is logged; the text logged is returned (empty
// when Kept is on disk).
QString StoreKeptSettings(const QByteArray& Id, TKeptSettings& Kept);

// Reads what is kept for Id, each set's section bounded by the ESC's bootloader revision
// BootloaderRev: in each slot the newer of two files, the older named in its Behind. A file that
// is not the user's alone, is not a kept file's size or does not read as whole settings is
// ignored, each with one log line. A file the program before this one kept in its own folder is
// taken over first, when it is the user's own.
std::vector<TKeptSettings> LoadKeptSets(const QByteArray& Id, uint8_t BootloaderRev);

// The newest set LoadKeptSets reads into Kept; false when nothing usable is kept.
bool LoadKeptSettings(const QByteArray& Id, uint8_t BootloaderRev, TKeptSettings& Kept);

// The file that stands in Slot for Id, whether or not it reads as settings; empty when there is
// none. A slot with a file is not free: the file may be the pilot's only copy.
QString KeptFileInSlot(const QByteArray& Id, int Slot);

// Removes the file of Kind in Slot for Id while it is still the one kept at KeptAt: a file put at
// its name since is another set, the pilot's, and stays. Nothing else of the slot is touched.
void DropKeptSettings(const QByteArray& Id, TKeptKind Kind, int Slot, const QDateTime& KeptAt);

// The folder of the kept files, and the file of the settings of Kind kept for Id in Slot.
QString KeptSettingsFolder();
QString KeptSettingsFile(const QByteArray& Id, TKeptKind Kind, int Slot = 0);
