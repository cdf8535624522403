#pragma once

// An ini text file held in memory: the main settings file, setup files (.ini, .ixi), music files
// and the motor tests' parameter sets all go through it, so files written by other tools and by
// earlier versions stay interchangeable.
//
// Rules of the format:
// - Section and key lookups ignore ASCII letter case; the spelling that came first is kept.
// - New sections and keys are appended, so the order of the file is kept. When a key appears
//   twice in a section, the first one counts (later ones are dropped on load); a section that
//   appears twice is merged into its first occurrence.
// - A value is the raw text after the first "=" of its line: no quoting, no escapes, no list
//   splitting. Keys and values are trimmed (every character up to the blank) on load.
// - Lines outside a section, lines without "=" and comment lines (led by ";") are dropped.
// - Section names, keys and values are trimmed when written and names also when looked up, as
//   loading trims them, so "Name " and "Name" are one key before and after a save.
// - What would read back as something else is refused on writing: line breaks anywhere, an
//   empty key, a key holding "=" or starting with ";" (a comment) or "[" (a section). So a file
//   this class writes reads back unchanged.
// - Lookups by name cost the same at any size of the file (an index beside each ordered list),
//   so loading takes time in proportion to the file.
// - Integers are written in decimal; a value that is not a decimal 32-bit number reads as the
//   caller's default. Booleans are written as 1 and 0; any other number reads as true.
// - Changes stay in memory until UpdateFile, or until destruction with unsaved changes while
//   AutoSave is on. Files are written as UTF-8 with LF line ends (a byte-order mark first when
//   asked) through QSaveFile, so a crash mid-write leaves the old file intact. Reading accepts
//   LF, CRLF and CR line ends and a UTF-8 byte-order mark; a file that is not valid UTF-8 is read
//   as Windows-1252.

#include "foundation/util/message_error.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// A file that cannot be read or written, or a section, key or value that the file format cannot
// hold (it would read back as something else). The text is the user-facing message.
class EIniFileError : public EMessageError<> {
  public:
    using EMessageError::EMessageError;
};

class TMemIniFile {
  public:
    // Loads FileName when it names an existing file (a folder of that name counts as no file);
    // throws EIniFileError when the file exists but cannot be read. An empty name gives a store
    // that lives only in memory (UpdateFile then fails).
    explicit TMemIniFile(const QString& FileName);
    // Writes the file when AutoSave is on and changes are unsaved. A failure there cannot be
    // reported to anyone and is only logged: call UpdateFile first where it matters.
    virtual ~TMemIniFile();

    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    const QString& FileName() const { return FFileName; }
    bool AutoSave() const { return FAutoSave; }
    void SetAutoSave(bool Value) { FAutoSave = Value; }
    bool Modified() const { return FModified; }
    // Files that other tools must recognise as UTF-8 start with a byte-order mark.
    bool WriteByteOrderMark() const { return FWriteByteOrderMark; }
    void SetWriteByteOrderMark(bool Value) { FWriteByteOrderMark = Value; }

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // Throws EIniFileError for what the file cannot hold (see the rules above).
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    int32_t ReadInteger(const QString& Section, const QString& Ident, int32_t Default) const;
    void WriteInteger(const QString& Section, const QString& Ident, int32_t Value);
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    void WriteBool(const QString& Section, const QString& Ident, bool Value);

    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;
    // The keys of a section in file order; empty for a missing section.
    QStringList ReadSection(const QString& Section) const;
    QStringList ReadSections() const;
    void EraseSection(const QString& Section);
    void DeleteKey(const QString& Section, const QString& Ident);

    // Writes the whole file, also when nothing changed; throws EIniFileError when it cannot.
    void UpdateFile();

    // The whole content as the lines of a file, and its replacement by the lines of a file.
    QStringList GetStrings() const;
    void SetStrings(const QStringList& Lines);

  private:
    struct TIniEntry {
        QString Key;
        QString Value;
    };
    // Entries in file order, and the position of each by its folded key.
    struct TIniSection {
        QString Name;
        std::vector<TIniEntry> Entries;
        QHash<QString, size_t> EntryIndex;
    };

    void LoadFromFile();
    void RebuildSectionIndex();
    static void RebuildEntryIndex(TIniSection& Section);
    TIniSection* FindSection(const QString& Section);
    const TIniSection* FindSection(const QString& Section) const;
    TIniSection& FindOrAddSection(const QString& Section);
    static TIniEntry* FindEntry(TIniSection& Section, const QString& Ident);
    static void AddEntry(TIniSection& Section, const QString& Ident, const QString& Value);
    const TIniEntry* FindEntry(const QString& Section, const QString& Ident) const;

    QString FFileName;
    std::vector<TIniSection> FSections;
    QHash<QString, size_t> FSectionIndex;  // position in FSections by folded name
    bool FAutoSave = false;
    bool FModified = false;
    bool FWriteByteOrderMark = false;
};
