#include "foundation/store/mem_ini_file.h"

#include "foundation/util/string_format.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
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
QString FoldedName(const QString& Name) {
    return AsciiLowerCase(TrimText(Name));
}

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
    static const QRegularExpression LineBreak("\r\n|\r|\n");
    SetStrings(DecodeFileText(Bytes).split(LineBreak));
    FModified = false;
}

void TMemIniFile::RebuildSectionIndex() {
    FSectionIndex.clear();
    for (size_t I = 0; I < FSections.size(); ++I)
        FSectionIndex.insert(FoldedName(FSections[I].Name), I);
}

void TMemIniFile::RebuildEntryIndex(TIniSection& Section) {
    Section.EntryIndex.clear();
    for (size_t I = 0; I < Section.Entries.size(); ++I)
        Section.EntryIndex.insert(FoldedName(Section.Entries[I].Key), I);
}

TMemIniFile::TIniSection* TMemIniFile::FindSection(const QString& Section) {
    const auto It = FSectionIndex.constFind(FoldedName(Section));
    return It == FSectionIndex.constEnd() ? nullptr : &FSections[*It];
}

const TMemIniFile::TIniSection* TMemIniFile::FindSection(const QString& Section) const {
    return const_cast<TMemIniFile*>(this)->FindSection(Section);
}

TMemIniFile::TIniEntry* TMemIniFile::FindEntry(TIniSection& Section, const QString& Ident) {
    const auto It = Section.EntryIndex.constFind(FoldedName(Ident));
    return It == Section.EntryIndex.constEnd() ? nullptr : &Section.Entries[*It];
}

const TMemIniFile::TIniEntry* TMemIniFile::FindEntry(const QString& Section,
                                                     const QString& Ident) const {
    const TIniSection* S = FindSection(Section);
    return S ? FindEntry(const_cast<TIniSection&>(*S), Ident) : nullptr;
}

TMemIniFile::TIniSection& TMemIniFile::FindOrAddSection(const QString& Section) {
    if (TIniSection* Found = FindSection(Section))
        return *Found;
    FSectionIndex.insert(FoldedName(Section), FSections.size());
    FSections.push_back({Section, {}, {}});
    return FSections.back();
}

void TMemIniFile::AddEntry(TIniSection& Section, const QString& Ident, const QString& Value) {
    Section.EntryIndex.insert(FoldedName(Ident), Section.Entries.size());
    Section.Entries.push_back({Ident, Value});
}

QString TMemIniFile::ReadString(const QString& Section, const QString& Ident,
                                const QString& Default) const {
    const TIniEntry* Entry = FindEntry(Section, Ident);
    return Entry ? Entry->Value : Default;
}

// Names and value are trimmed as loading trims them, so what is held is what the file gives back.
void TMemIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
    const QString SectionName = TrimText(Section);
    const QString Key = TrimText(Ident);
    const QString Text = TrimText(Value);
    CheckWritable(SectionName, Key, Text);
    TIniSection& S = FindOrAddSection(SectionName);
    if (TIniEntry* Entry = FindEntry(S, Key)) {
        if (Entry->Value == Text)
            return;
        Entry->Value = Text;
    } else {
        AddEntry(S, Key, Text);
    }
    FModified = true;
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
    return FindSection(Section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString& Section, const QString& Ident) const {
    return FindEntry(Section, Ident) != nullptr;
}

QStringList TMemIniFile::ReadSection(const QString& Section) const {
    QStringList Keys;
    if (const TIniSection* S = FindSection(Section)) {
        for (const TIniEntry& Entry : S->Entries)
            Keys.append(Entry.Key);
    }
    return Keys;
}

QStringList TMemIniFile::ReadSections() const {
    QStringList Names;
    for (const TIniSection& S : FSections)
        Names.append(S.Name);
    return Names;
}

void TMemIniFile::EraseSection(const QString& Section) {
    const TIniSection* S = FindSection(Section);
    if (!S)
        return;
    FSections.erase(FSections.begin() + (S - FSections.data()));
    RebuildSectionIndex();
    FModified = true;
}

void TMemIniFile::DeleteKey(const QString& Section, const QString& Ident) {
    TIniSection* S = FindSection(Section);
    if (!S)
        return;
    const TIniEntry* Entry = FindEntry(*S, Ident);
    if (!Entry)
        return;
    S->Entries.erase(S->Entries.begin() + (Entry - S->Entries.data()));
    RebuildEntryIndex(*S);
    FModified = true;
}

void TMemIniFile::UpdateFile() {
    QSaveFile File(FFileName);
    if (!File.open(QIODevice::WriteOnly)) {
        throw EIniFileError(
            FormatStr("Cannot create file \"%s\". %s", {FFileName, File.errorString()}));
    }
    QByteArray Bytes = FWriteByteOrderMark ? Utf8ByteOrderMark : QByteArray();
    for (const QString& Line : GetStrings()) {
        Bytes += Line.toUtf8();
        Bytes += '\n';
    }
    File.write(Bytes);
    if (!File.commit()) {
        throw EIniFileError(
            FormatStr("Cannot write file \"%s\". %s", {FFileName, File.errorString()}));
    }
    FModified = false;
}

QStringList TMemIniFile::GetStrings() const {
    QStringList Lines;
    for (const TIniSection& S : FSections) {
        Lines.append(QLatin1Char('[') + S.Name + QLatin1Char(']'));
        for (const TIniEntry& Entry : S.Entries) {
            Lines.append(Entry.Key + QLatin1Char('=') + Entry.Value);
        }
        Lines.append(QString());
    }
    return Lines;
}

void TMemIniFile::SetStrings(const QStringList& Lines) {
    FSections.clear();
    FSectionIndex.clear();
    TIniSection* Current = nullptr;
    for (const QString& RawLine : Lines) {
        const QString Line = TrimText(RawLine);
        if (Line.isEmpty() || Line.startsWith(u';'))
            continue;
        if (Line.startsWith(u'[') && Line.endsWith(u']')) {
            Current = &FindOrAddSection(TrimText(Line.mid(1, Line.size() - 2)));
            continue;
        }
        const qsizetype Equals = Line.indexOf(u'=');
        if (!Current || Equals < 0)
            continue;
        const QString Key = TrimText(Line.left(Equals));
        if (Key.isEmpty() || FindEntry(*Current, Key))
            continue;
        AddEntry(*Current, Key, TrimText(Line.mid(Equals + 1)));
    }
    FModified = true;
}
