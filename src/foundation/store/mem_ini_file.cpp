#include "foundation/store/mem_ini_file.h"

#include "foundation/util/string_format.h"
#include "foundation/util/whole_file_save.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtDebug>

namespace {

const QByteArray Utf8ByteOrderMark("\xEF\xBB\xBF");

bool HasLineBreak(const QString& Text) {
    return Text.contains(u'\n') || Text.contains(u'\r');
}

QString DecodeFileText(QByteArray Bytes) {
    if (Bytes.startsWith(Utf8ByteOrderMark))
        Bytes.remove(0, Utf8ByteOrderMark.size());
    QStringDecoder Utf8(QStringConverter::Utf8);
    const QString Text = Utf8.decode(Bytes);
    // Older tools wrote these files in the Windows code page; reading them as UTF-8 would turn
    // every accented letter into a replacement character, and the next write would keep that.
    if (Utf8.hasError())
        return BytesToString(Bytes, 0);
    return Text;
}

void CheckWritable(const QString& Section, const QString& Ident, const QString& Value) {
    if (HasLineBreak(Section) || HasLineBreak(Ident) || HasLineBreak(Value)) {
        throw EIniFileError(
            FormatStr("Cannot store a line break in the ini file: section [%s], key \"%s\"",
                      {Section, Ident}));
    }
    // A key led by ";" would read back as a comment, one led by "[" as a section.
    if (Ident.isEmpty() || Ident.contains(u'=') || Ident.startsWith(u';') ||
        Ident.startsWith(u'[')) {
        throw EIniFileError(FormatStr("Invalid key \"%s\" in section [%s]", {Ident, Section}));
    }
}

// Sections and keys match by name, ignoring the case of ASCII letters only, so that a name
// never matches differently with the user's locale. Names are trimmed as the file trims them,
// so a name means the same before and after the file was written and read again.
uint32_t NameHash(QStringView Name, uint32_t Seed) {
    return IniNameHash(Name.utf16(), static_cast<size_t>(Name.size()), Seed);
}

QString Joined(QStringView A, QStringView B, QStringView C) {
    QString Text;
    Text.reserve(A.size() + B.size() + C.size());
    Text += A;
    Text += B;
    Text += C;
    return Text;
}

// Calls Visit with each line of Text, trimmed, whatever its line end (LF, CR LF or CR).
template <typename TVisit>
void ForEachLine(QStringView Text, TVisit Visit) {
    for (qsizetype Start = 0; Start < Text.size();) {
        qsizetype End = Start;
        while (End < Text.size() && Text[End] != u'\n' && Text[End] != u'\r')
            ++End;
        Visit(TrimmedView(Text.mid(Start, End - Start)));
        Start = End + 1;
        if (End + 1 < Text.size() && Text[End] == u'\r' && Text[End + 1] == u'\n')
            ++Start;
    }
}

// Lines outside a section, lines without "=" and comment lines hold nothing.
enum class TLineKind { Nothing, Section, Key };

TLineKind KindOf(QStringView Line) {
    if (Line.isEmpty() || Line.startsWith(u';'))
        return TLineKind::Nothing;
    if (Line.startsWith(u'[') && Line.endsWith(u']'))
        return TLineKind::Section;
    return Line.contains(u'=') ? TLineKind::Key : TLineKind::Nothing;
}

// Sections are hashed apart from every key.
constexpr uint32_t SectionSeed = UINT32_MAX;
constexpr uint32_t NoEntry = TIniNameIndex::NoItem;
// Below this size a text is not worth compacting.
constexpr qsizetype MinCompactedChars = 4096;

}  // namespace

TMemIniFile::TMemIniFile(const QString& FileName) : FFileName(FileName) {
    if (QFileInfo(FFileName).isFile())
        LoadFromFile();
}

TMemIniFile::~TMemIniFile() {
    if (!FAutoSave || !FModified)
        return;
    try {
        UpdateFile();
    } catch (const EIniFileError& E) {
        qWarning().noquote() << E.Message();
    }
}

void TMemIniFile::LoadFromFile() {
    QFile File(FFileName);
    if (!File.open(QIODevice::ReadOnly)) {
        throw EIniFileError(
            FormatStr("Cannot open file \"%s\". %s", {FFileName, File.errorString()}));
    }
    const QByteArray Bytes = File.readAll();
    if (File.error() != QFileDevice::NoError) {
        throw EIniFileError(
            FormatStr("Cannot read file \"%s\". %s", {FFileName, File.errorString()}));
    }
    Clear();
    // The decoded file is the text the spans point into, so loading copies no name or value.
    FText = DecodeFileText(Bytes);
    // Counted first, so that no list or index has to grow and move while the file is read.
    size_t SectionLines = 0;
    size_t KeyLines = 0;
    ForEachLine(FText, [&](QStringView Line) {
        const TLineKind Kind = KindOf(Line);
        SectionLines += Kind == TLineKind::Section ? 1 : 0;
        KeyLines += Kind == TLineKind::Key ? 1 : 0;
    });
    FSections.reserve(SectionLines);
    FEntries.reserve(KeyLines);
    FSectionIndex.Reserve(SectionLines);
    FEntryIndex.Reserve(KeyLines);
    uint32_t Current = NoEntry;
    ForEachLine(FText, [&](QStringView Line) { ParseLine(Line, Current); });
    FModified = false;
}

void TMemIniFile::Clear() {
    FText.clear();
    FUnusedChars = 0;
    FSections.clear();
    FEntries.clear();
    FSectionIndex.Clear();
    FEntryIndex.Clear();
}

auto TMemIniFile::SectionNamed(QStringView Name) const {
    return [this, Name](uint32_t Section) {
        return SameTextAscii(View(FSections[Section].Name), Name);
    };
}

auto TMemIniFile::EntryNamed(uint32_t Section, QStringView Key) const {
    return [this, Section, Key](uint32_t Entry) {
        return FEntries[Entry].Section == Section && SameTextAscii(View(FEntries[Entry].Key), Key);
    };
}

// One line of FText, trimmed; Current is the section its keys go to (NoEntry before the first).
void TMemIniFile::ParseLine(QStringView Line, uint32_t& Current) {
    const auto SpanOf = [this](QStringView Part) {
        return TTextSpan{static_cast<uint32_t>(Part.data() - FText.constData()),
                         static_cast<uint32_t>(Part.size())};
    };
    const TLineKind Kind = KindOf(Line);
    if (Kind == TLineKind::Section) {
        const QStringView Name = TrimmedView(Line.mid(1, Line.size() - 2));
        const auto New = static_cast<uint32_t>(FSections.size());
        Current = FSectionIndex.FindOrInsert(NameHash(Name, SectionSeed), SectionNamed(Name), New);
        if (Current == New)
            FSections.push_back({SpanOf(Name), NoEntry, NoEntry});
        return;
    }
    if (Kind != TLineKind::Key || Current == NoEntry)
        return;
    const qsizetype Equals = Line.indexOf(u'=');
    const QStringView Key = TrimmedView(Line.left(Equals));
    const auto New = static_cast<uint32_t>(FEntries.size());
    // The first occurrence of a key counts.
    if (Key.isEmpty() ||
        FEntryIndex.FindOrInsert(EntryHash(Current, Key), EntryNamed(Current, Key), New) != New)
        return;
    LinkEntry(Current, SpanOf(Key), SpanOf(TrimmedView(Line.mid(Equals + 1))));
}

QStringView TMemIniFile::View(TTextSpan Span) const {
    return QStringView(FText).mid(Span.Start, Span.Length);
}

TMemIniFile::TTextSpan TMemIniFile::Append(const QString& Text) {
    const TTextSpan Span{static_cast<uint32_t>(FText.size()), static_cast<uint32_t>(Text.size())};
    FText += Text;
    return Span;
}

uint32_t TMemIniFile::EntryHash(uint32_t Section, QStringView Key) const {
    return NameHash(Key, Section);
}

uint32_t TMemIniFile::FindSection(QStringView Name) const {
    return FSectionIndex.Find(NameHash(Name, SectionSeed), SectionNamed(Name));
}

uint32_t TMemIniFile::FindEntry(uint32_t Section, QStringView Key) const {
    return FEntryIndex.Find(EntryHash(Section, Key), EntryNamed(Section, Key));
}

uint32_t TMemIniFile::FindEntry(const QString& Section, const QString& Ident) const {
    const uint32_t S = FindSection(TrimmedView(Section));
    return S == NoEntry ? NoEntry : FindEntry(S, TrimmedView(Ident));
}

uint32_t TMemIniFile::AddSection(TTextSpan Name) {
    const auto Section = static_cast<uint32_t>(FSections.size());
    FSections.push_back({Name, NoEntry, NoEntry});
    FSectionIndex.Insert(Section, NameHash(View(Name), SectionSeed));
    return Section;
}

void TMemIniFile::AddEntry(uint32_t Section, TTextSpan Key, TTextSpan Value) {
    FEntryIndex.Insert(static_cast<uint32_t>(FEntries.size()), EntryHash(Section, View(Key)));
    LinkEntry(Section, Key, Value);
}

// Appends the entry to its section's list; the index already holds it.
void TMemIniFile::LinkEntry(uint32_t Section, TTextSpan Key, TTextSpan Value) {
    const auto Entry = static_cast<uint32_t>(FEntries.size());
    FEntries.push_back({Key, Value, Section, NoEntry});
    TIniSection& S = FSections[Section];
    if (S.Last == NoEntry)
        S.First = Entry;
    else
        FEntries[S.Last].Next = Entry;
    S.Last = Entry;
}

// Takes the entry out of its section's list and the index; its text becomes unused.
void TMemIniFile::Unlink(uint32_t Entry) {
    const TIniEntry& E = FEntries[Entry];
    TIniSection& S = FSections[E.Section];
    uint32_t Previous = NoEntry;
    for (uint32_t I = S.First; I != Entry; I = FEntries[I].Next)
        Previous = I;
    (Previous == NoEntry ? S.First : FEntries[Previous].Next) = E.Next;
    if (S.Last == Entry)
        S.Last = Previous;
    FEntryIndex.Remove(Entry, EntryHash(E.Section, View(E.Key)));
    FUnusedChars += E.Key.Length + E.Value.Length;
}

// Changed values and erased keys leave their text behind; once most of the text is such, the
// file's content is laid out afresh.
void TMemIniFile::CompactWhenMostlyUnused() {
    if (FText.size() < MinCompactedChars || FUnusedChars * 2 < FText.size())
        return;
    const bool Modified = FModified;
    SetStrings(GetStrings());
    FModified = Modified;
}

QString TMemIniFile::ReadString(const QString& Section, const QString& Ident,
                                const QString& Default) const {
    const uint32_t Entry = FindEntry(Section, Ident);
    return Entry == NoEntry ? Default : View(FEntries[Entry].Value).toString();
}

// Names and value are trimmed as loading trims them, so what is held is what the file gives back.
void TMemIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
    const QString SectionName = TrimText(Section);
    const QString Key = TrimText(Ident);
    const QString Text = TrimText(Value);
    CheckWritable(SectionName, Key, Text);
    uint32_t S = FindSection(SectionName);
    if (S == NoEntry)
        S = AddSection(Append(SectionName));
    const uint32_t Entry = FindEntry(S, Key);
    if (Entry == NoEntry) {
        const TTextSpan KeySpan = Append(Key);
        AddEntry(S, KeySpan, Append(Text));
    } else {
        if (View(FEntries[Entry].Value) == Text)
            return;
        FUnusedChars += FEntries[Entry].Value.Length;
        FEntries[Entry].Value = Append(Text);
    }
    FModified = true;
    CompactWhenMostlyUnused();
}

int32_t TMemIniFile::ReadInteger(const QString& Section, const QString& Ident,
                                 int32_t Default) const {
    bool Ok = false;
    const int32_t Value = ReadString(Section, Ident, QString()).toInt(&Ok, 10);
    return Ok ? Value : Default;
}

void TMemIniFile::WriteInteger(const QString& Section, const QString& Ident, int32_t Value) {
    WriteString(Section, Ident, QString::number(Value));
}

bool TMemIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value) {
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TMemIniFile::SectionExists(const QString& Section) const {
    return FindSection(TrimmedView(Section)) != NoEntry;
}

bool TMemIniFile::ValueExists(const QString& Section, const QString& Ident) const {
    return FindEntry(Section, Ident) != NoEntry;
}

QStringList TMemIniFile::ReadSection(const QString& Section) const {
    QStringList Keys;
    const uint32_t S = FindSection(TrimmedView(Section));
    if (S == NoEntry)
        return Keys;
    for (uint32_t Entry = FSections[S].First; Entry != NoEntry; Entry = FEntries[Entry].Next)
        Keys.append(View(FEntries[Entry].Key).toString());
    return Keys;
}

QStringList TMemIniFile::ReadSections() const {
    QStringList Names;
    for (const TIniSection& S : FSections) {
        if (!S.Erased)
            Names.append(View(S.Name).toString());
    }
    return Names;
}

void TMemIniFile::EraseSection(const QString& Section) {
    const uint32_t S = FindSection(TrimmedView(Section));
    if (S == NoEntry)
        return;
    while (FSections[S].First != NoEntry)
        Unlink(FSections[S].First);
    TIniSection& Erased = FSections[S];
    FSectionIndex.Remove(S, NameHash(View(Erased.Name), SectionSeed));
    Erased.Erased = true;
    FUnusedChars += Erased.Name.Length;
    FModified = true;
    CompactWhenMostlyUnused();
}

void TMemIniFile::DeleteKey(const QString& Section, const QString& Ident) {
    const uint32_t Entry = FindEntry(Section, Ident);
    if (Entry == NoEntry)
        return;
    Unlink(Entry);
    FModified = true;
    CompactWhenMostlyUnused();
}

void TMemIniFile::UpdateFile() {
    QByteArray Bytes = FWriteByteOrderMark ? Utf8ByteOrderMark : QByteArray();
    for (const QString& Line : GetStrings()) {
        Bytes += Line.toUtf8();
        Bytes += '\n';
    }
    // A failed write (a full disk) leaves the user's settings as they were on disk.
    if (const TWholeFileSaveFault Fault = SaveWholeFile(FFileName, Bytes); Fault.Failed()) {
        throw EIniFileError(
            FormatStr("Cannot %s file \"%s\". %s", {Fault.Step, FFileName, Fault.Reason}));
    }
    FModified = false;
}

QStringList TMemIniFile::GetStrings() const {
    QStringList Lines;
    for (const TIniSection& S : FSections) {
        if (S.Erased)
            continue;
        Lines.append(Joined(u"[", View(S.Name), u"]"));
        for (uint32_t Entry = S.First; Entry != NoEntry; Entry = FEntries[Entry].Next)
            Lines.append(Joined(View(FEntries[Entry].Key), u"=", View(FEntries[Entry].Value)));
        Lines.append(QString());
    }
    return Lines;
}

// Each line is taken as a whole, as a line of a file.
void TMemIniFile::SetStrings(const QStringList& Lines) {
    Clear();
    qsizetype Size = 0;
    for (const QString& Line : Lines)
        Size += Line.size() + 1;
    FText.reserve(Size);
    uint32_t Current = NoEntry;
    for (const QString& Line : Lines) {
        const qsizetype Start = FText.size();
        FText += Line;
        FText += u'\n';
        ParseLine(TrimmedView(QStringView(FText).mid(Start, Line.size())), Current);
    }
    FModified = true;
}
