/*
 * Keeps the program-wide log as a tree of coloured lines held in one static state, and tells a
 * registered display of each change. Every writing call goes through AddColored, which opens a new
 * item through StartItem when no line is open and then appends a segment to the current item.
 * LogBeginGroup and LogEndGroup move the writing position one level down or up. LogPause and
 * LogResume, LogClear and LogReplaceItems change that same state, and hex dumps and the header are
 * built from the plain writing calls.
 */
#include "foundation/feedback/msg_log.h"

#include "foundation/store/main_ini_file.h"
#include "foundation/util/string_format.h"

#include <QDateTime>
#include <QLocale>
#include <QSysInfo>

#include <gnu/libc-version.h>

#include <algorithm>

// Starts at 1, the normal level; hex-dump and written-list output read it at each call.
int32_t Loglevel = 1;

namespace {

// Bytes per hex line; EndsLine closes a line after every sixteenth byte.
constexpr int HexBytesPerLine = 16;
// Level from which hex dumps add a character line under each hex line.
constexpr int CharLineLoglevel = 3;
// Level from which the written bytes are listed even when nothing is verified.
constexpr int WrittenListLoglevel = 2;

// The writing position: Current is the last item written, CurrentParent the item new lines go
// under (nullptr for the top level). LineOpen says whether the next text joins Current.
// GroupPending says whether the next item goes one level below Current.
struct TLogState {
    bool On = false;
    bool Paused = false;
    TLogItems TopLevel;
    TColTreeViewItem* Current = nullptr;
    TColTreeViewItem* CurrentParent = nullptr;
    bool LineOpen = false;
    bool GroupPending = false;
    TLogDisplay* Display = nullptr;
};

// A function-local static, so the state is built on first use.
TLogState& State() {
    static TLogState S;
    return S;
}

// A pending group turns Current into the new parent, so the first line after LogBeginGroup becomes
// a child of the line that was current at the begin. The display hears ItemAdding before the item
// exists, with Row equal to its coming index, and ItemAdded after.
void StartItem() {
    TLogState& S = State();
    if (S.GroupPending)
        S.CurrentParent = S.Current;
    S.GroupPending = false;
    TColTreeViewItem* Parent = S.CurrentParent;
    const int Row = Parent ? Parent->Count() : static_cast<int>(S.TopLevel.size());
    if (S.Display)
        S.Display->ItemAdding(Parent, Row);
    S.Current = Parent ? Parent->AddChild() : TColTreeViewItem::AddTopLevel(S.TopLevel);
    S.LineOpen = true;
    if (S.Display)
        S.Display->ItemAdded(S.Current);
}

void AppendSegment(TColTreeViewItem* Item, const QString& Text, TLogColor Color) {
    Item->FColStrList.push_back({Color, Text});
    if (State().Display)
        State().Display->SegmentAdded(Item);
}

// Nothing is created while logging is off or for empty text, so no empty items appear.
void AddColored(const QString& Text, TLogColor Color) {
    TLogState& S = State();
    if (!S.On || Text.isEmpty())
        return;
    if (!S.LineOpen || !S.Current)
        StartItem();
    AppendSegment(S.Current, Text, Color);
}

void AddLnColored(const QString& Text, TLogColor Color) {
    AddColored(Text, Color);
    LogNewLine();
}

QString HexByte(uint8_t Value) {
    return FormatStr("%.2x ", {Value});
}

// chopped(1) drops the trailing separator of the last byte before the closing bracket. Both
// buffers are emptied so the next sixteen bytes start fresh.
void WriteHexLines(QString& HexText, QString& CharText) {
    LogAddNavy("$[");
    LogAddBlue(HexText.chopped(1));
    LogAddNavy("]");
    LogNewLine();
    if (Loglevel >= CharLineLoglevel) {
        LogAddNavy(" [");
        LogAddBlue(CharText.chopped(1));
        LogAddNavy("]");
        LogNewLine();
    }
    HexText.clear();
    CharText.clear();
}

// True after every sixteenth byte and after the last one; with Count 20, positions 15 and 19 end
// lines.
bool EndsLine(qsizetype Position, qsizetype Count) {
    return (Position + 1) % HexBytesPerLine == 0 || Position + 1 == Count;
}

// A group of Count hex bytes, each added by AddByte, HexBytesPerLine to a line.
template <typename TFn>
void LogHexGroup(qsizetype Count, TFn&& AddByte) {
    // The opening LogNewLine calls inside the loop only close lines. The one after the loop makes
    // sure the last line is closed before the group ends.
    LogBeginGroup();
    for (qsizetype I = 0; I < Count; ++I) {
        AddByte(I);
        if (EndsLine(I, Count))
            LogNewLine();
    }
    LogNewLine();
    LogEndGroup();
}

// The C library's version as "major.minor".
QString LibCVersion() {
    // Missing parts read as 0 through value() and toInt(), so "2" gives "2.0" and "2.35.1" gives
    // "2.35".
    const QStringList Parts = QString::fromLatin1(gnu_get_libc_version()).split('.');
    const int Major = Parts.value(0).toInt();
    const int Minor = Parts.value(1).toInt();
    return FormatStr("%d.%d", {Major, Minor});
}

// Only these two architecture names count as 64-bit; every other name is reported as 32-bit.
bool Is64BitSystem() {
    const QString Arch = QSysInfo::currentCpuArchitecture();
    return Arch == "x86_64" || Arch == "arm64";
}

}  // namespace

// One plus the number of ancestors, so a top-level item is 1 and its child is 2.
int TColTreeViewItem::Level() const {
    int Depth = 1;
    for (const TColTreeViewItem* P = FParent; P; P = P->FParent)
        ++Depth;
    return Depth;
}

TColTreeViewItem* TColTreeViewItem::AddChild() {
    auto Child = std::make_unique<TColTreeViewItem>();
    Child->FParent = this;
    // The index is taken before the push, so it equals the child's position in FChildren.
    Child->FIndex = Count();
    FChildren.push_back(std::move(Child));
    return FChildren.back().get();
}

TColTreeViewItem* TColTreeViewItem::AddTopLevel(TLogItems& Items) {
    auto Item = std::make_unique<TColTreeViewItem>();
    Item->FIndex = static_cast<int>(Items.size());
    Items.push_back(std::move(Item));
    return Items.back().get();
}

void LogSetDisplay(TLogDisplay* Display) {
    State().Display = Display;
}

const TLogItems& LogItems() {
    return State().TopLevel;
}

bool LogIsOn() {
    return State().On;
}

void LogSwitchOn() {
    State().On = true;
}

void LogSwitchOff() {
    State().On = false;
    State().Paused = false;
}

// Returns false when logging is already paused or off, so a nested pause hands false to its
// LogResume and only the outermost pair switches logging back on.
bool LogPause() {
    TLogState& S = State();
    if (S.Paused || !S.On)
        return false;
    S.On = false;
    S.Paused = true;
    return true;
}

void LogResume(bool Resume) {
    TLogState& S = State();
    if (!S.Paused || !Resume)
        return;
    S.On = true;
    S.Paused = false;
}

// Bulk logging needs no bracketing here; callers keep the brackets for the display's sake.
void LogBeginUpdate() {}
void LogEndUpdate() {}

// Needed whenever the items Current points into are freed, and it makes the next text start a new
// top-level item.
void LogResetWritingPosition() {
    TLogState& S = State();
    S.Current = nullptr;
    S.CurrentParent = nullptr;
    S.LineOpen = false;
    S.GroupPending = false;
}

void LogAdd(const QString& Text) {
    AddColored(Text, LogColor::Black);
}
void LogAddGreen(const QString& Text) {
    AddColored(Text, LogColor::Green);
}
void LogAddRed(const QString& Text) {
    AddColored(Text, LogColor::Red);
}
void LogAddBlue(const QString& Text) {
    AddColored(Text, LogColor::Blue);
}
void LogAddNavy(const QString& Text) {
    AddColored(Text, LogColor::Navy);
}
void LogAddFuchsia(const QString& Text) {
    AddColored(Text, LogColor::Fuchsia);
}
void LogAddMaroon(const QString& Text) {
    AddColored(Text, LogColor::Maroon);
}
void LogAddPurple(const QString& Text) {
    AddColored(Text, LogColor::Purple);
}

void LogAddLn(const QString& Text) {
    AddLnColored(Text, LogColor::Black);
}
void LogAddLnGreen(const QString& Text) {
    AddLnColored(Text, LogColor::Green);
}
void LogAddLnRed(const QString& Text) {
    AddLnColored(Text, LogColor::Red);
}
void LogAddLnBlue(const QString& Text) {
    AddLnColored(Text, LogColor::Blue);
}
void LogAddLnInfo(const QString& Text) {
    AddLnColored(Text, LogColor::Blue);
}
void LogAddLnFuchsia(const QString& Text) {
    AddLnColored(Text, LogColor::Fuchsia);
}
void LogAddLnMaroon(const QString& Text) {
    AddLnColored(Text, LogColor::Maroon);
}
void LogAddLnPurple(const QString& Text) {
    AddLnColored(Text, LogColor::Purple);
}

// While logging is off the open line is kept, so text written after switching on again may
// continue it.
void LogNewLine() {
    if (State().On)
        State().LineOpen = false;
}

// Falls back to the last top-level item when no item is current, for example after a reset. It
// writes nothing when the log is empty.
void LogAppendToLast(const QString& Text, TLogColor Color, int /*Depth*/) {
    TLogState& S = State();
    if (!S.On)
        return;
    TColTreeViewItem* Item = S.Current;
    if (!Item && !S.TopLevel.empty())
        Item = S.TopLevel.back().get();
    if (Item)
        AppendSegment(Item, Text, Color);
}

void LogResult(bool Success) {
    if (Success) {
        LogAppendToLast("OK", LogColor::Green, -1);
    } else {
        LogAppendToLast("FAILED", LogColor::Red, -1);
    }
}

void LogBeginGroup() {
    TLogState& S = State();
    if (!S.On)
        return;
    S.GroupPending = true;
    S.LineOpen = false;
}

// A pending group means no line was written inside it, so only the pending flag is dropped.
// Otherwise Current climbs back to the group's line and new lines go beside it. LineOpen is left
// alone, so if the last child's line was still open, the next text is added to the group's line.
void LogEndGroup() {
    TLogState& S = State();
    if (!S.On)
        return;
    if (S.GroupPending) {
        S.GroupPending = false;
        return;
    }
    if (S.Current)
        S.Current = S.Current->ParentItem();
    S.CurrentParent = S.Current ? S.Current->ParentItem() : nullptr;
}

int LogGetLevel() {
    const TColTreeViewItem* Current = State().Current;
    return Current ? Current->Level() : 0;
}

// Example: at depth 3 with Level 1, two LogEndGroup calls bring Current to depth 1. A deeper Level
// opens only a pending group, and the depth does not change until a line is written, so the old
// depth is returned.
int LogSetLevel(int Level) {
    Level = std::max(Level, 0);
    if (LogIsOn() && Level != LogGetLevel()) {
        while (LogGetLevel() > Level)
            LogEndGroup();
        if (Level > LogGetLevel())
            LogBeginGroup();
    }
    return LogGetLevel();
}

void LogHexDump(const QByteArray& Data, bool Detail, int MaxCount) {
    if (!LogIsOn())
        return;
    if (Data.isEmpty()) {
        LogAddLnInfo("[]");
        return;
    }
    if (!Detail) {
        LogAddLnInfo("[...]");
        return;
    }
    // With 40 bytes and MaxCount 16, one hex line is written and then "..+24".
    qsizetype Count = Data.size();
    if (MaxCount > 0 && MaxCount < Count)
        Count = MaxCount;
    QString HexText;
    QString CharText;
    for (qsizetype I = 0; I < Count; ++I) {
        const auto Value = static_cast<uint8_t>(Data[I]);
        HexText += HexByte(Value);
        if (Loglevel >= CharLineLoglevel)
            CharText += QChar(Value) + QStringLiteral("  ");
        if (EndsLine(I, Count))
            WriteHexLines(HexText, CharText);
    }
    if (Count < Data.size())
        LogAddLnFuchsia("..+" + QString::number(Data.size() - Count));
}

void LogWrittenVerified(const QByteArray& Written, const QByteArray& Verified, bool Verifying,
                        bool Enabled) {
    // Writes nothing unless logging is on and Enabled. Below WrittenListLoglevel the lists appear
    // only when verifying.
    if (!LogIsOn() || !Enabled || (Loglevel < WrittenListLoglevel && !Verifying))
        return;
    LogAddLnGreen("Written (hex):");
    LogHexGroup(Written.size(),
                [&](qsizetype I) { LogAdd(HexByte(static_cast<uint8_t>(Written[I]))); });
    if (!Verifying)
        return;
    LogAddLnRed("Verified (hex):");
    // The read-back list has as many entries as Written has bytes. A position that Verified lacks
    // shows a red "NA", and a byte that differs shows in red.
    LogHexGroup(Written.size(), [&](qsizetype I) {
        if (I >= Verified.size()) {
            LogAddRed("NA ");
        } else if (Verified[I] == Written[I]) {
            LogAdd(HexByte(static_cast<uint8_t>(Verified[I])));
        } else {
            LogAddRed(HexByte(static_cast<uint8_t>(Verified[I])));
        }
    });
}

void LogClear() {
    LogReplaceItems({});
}

// The display hears Clearing before the old items are freed and Cleared after. The writing
// position is reset because Current and CurrentParent pointed into the old tree.
void LogReplaceItems(TLogItems Items) {
    TLogState& S = State();
    if (S.Display)
        S.Display->Clearing();
    S.TopLevel = std::move(Items);
    LogResetWritingPosition();
    if (S.Display)
        S.Display->Cleared();
}

void LogWriteHeader() {
    const QLocale Locale = QLocale::system();
    const QDateTime Now = QDateTime::currentDateTime();
    LogAddLn(Locale.toString(Now.date(), QLocale::ShortFormat) + " " +
             Locale.toString(Now.time(), QLocale::LongFormat));
    LogAddBlue(QSysInfo::prettyProductName());
    LogAddFuchsia(Is64BitSystem() ? " 64bit" : " 32bit");
    LogNewLine();
    // The operating-system details go one level under the date line; like every writing call, the
    // group calls do nothing while logging is off.
    LogBeginGroup();
    LogAddLnBlue(FormatStr("%s (%s %s)", {QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                          QSysInfo::kernelVersion()}));
    LogAddBlue("LibCVersion:");
    LogAdd(LibCVersion());
    LogNewLine();
    LogEndGroup();
    // The product name and version are fetched only when logging is on. No new line follows them,
    // so later text continues that line.
    if (LogIsOn()) {
        LogAddFuchsia(GetProductName() + " ");
        LogAddBlue(GetVersionString());
    }
}

void LogUpdateTreeView() {
    if (State().Display)
        State().Display->UpdateTreeView();
}
