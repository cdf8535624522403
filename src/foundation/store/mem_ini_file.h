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
// - Lookups by name cost the same at any size of the file (one index of the sections and one of
//   the keys, for the whole file), so loading takes time in proportion to the file. Names and
//   values live in one text, so a section costs a few dozen bytes besides its text, however
//   many small sections a file holds.
// - Integers are written in decimal; a value that is not a decimal 32-bit number reads as the
//   caller's default. Booleans are written as 1 and 0; any other number reads as true.
// - Changes stay in memory until UpdateFile, or until destruction with unsaved changes while
//   AutoSave is on. Files are written as UTF-8 with LF line ends (a byte-order mark first when
//   asked) through QSaveFile, so a crash mid-write leaves the old file intact. Reading accepts
//   LF, CRLF and CR line ends and a UTF-8 byte-order mark; a file that is not valid UTF-8 is read
//   as Windows-1252.

#include "foundation/store/ini_name_index.h"
#include "foundation/util/message_error.h"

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
    // A piece of FText.
    struct TTextSpan {
        uint32_t Start = 0;
        uint32_t Length = 0;
    };
    // The entries of a section form a list in file order through Next.
    struct TIniEntry {
        TTextSpan Key;
        TTextSpan Value;
        uint32_t Section;
        uint32_t Next;
    };
    // An erased section stays in place, empty and out of the index, until the next compaction.
    struct TIniSection {
        TTextSpan Name;
        uint32_t First;
        uint32_t Last;
        bool Erased = false;
    };

    void LoadFromFile();
    void Clear();
    void ParseLine(qsizetype Start, qsizetype End, uint32_t& Current);
    QStringView View(TTextSpan Span) const;
    TTextSpan Append(const QString& Text);
    uint32_t EntryHash(uint32_t Section, QStringView Key) const;
    uint32_t FindSection(QStringView Name) const;
    uint32_t FindEntry(uint32_t Section, QStringView Key) const;
    uint32_t FindEntry(const QString& Section, const QString& Ident) const;
    uint32_t AddSection(TTextSpan Name);
    void AddEntry(uint32_t Section, TTextSpan Key, TTextSpan Value);
    void Unlink(uint32_t Entry);
    void CompactWhenMostlyUnused();

    QString FFileName;
    // Every name, key and value, as loaded or appended; spans point into it.
    QString FText;
    // Characters of FText that nothing points to any more.
    qsizetype FUnusedChars = 0;
    std::vector<TIniSection> FSections;
    std::vector<TIniEntry> FEntries;
    TIniNameIndex FSectionIndex;
    TIniNameIndex FEntryIndex;
    bool FAutoSave = false;
    bool FModified = false;
    bool FWriteByteOrderMark = false;
};
