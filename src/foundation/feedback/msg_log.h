#pragma once

// The program-wide message log: a tree of coloured lines that every operation writes to.
//
// Logging is off until the main window switches it on; while it is off every writing call does
// nothing, so callers never test it before writing. All calls belong to the GUI thread.
//
// The usual shape of an operation:
//   LogAddLn("Reading ESC#1 ");    // the operation's line
//   LogBeginGroup();               // its details go one level deeper
//   LogAddLn("...");
//   LogEndGroup();
//   LogResult(Ok);                 // green "OK" or red "FAILED" on the operation's line

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// A 32-bit colour: alpha in the most significant byte, then red, green, blue.
using TLogColor = uint32_t;

namespace LogColor {
inline constexpr TLogColor Black = 0xFF000000;
inline constexpr TLogColor Green = 0xFF008000;
inline constexpr TLogColor Red = 0xFFFF0000;
inline constexpr TLogColor Blue = 0xFF0000FF;
inline constexpr TLogColor Navy = 0xFF000080;
inline constexpr TLogColor Fuchsia = 0xFFFF00FF;
inline constexpr TLogColor Maroon = 0xFF800000;
inline constexpr TLogColor Purple = 0xFF800080;
inline constexpr TLogColor Grey = 0xFF808080;
}  // namespace LogColor

// Detail level 1 (normal) to 4 (keep-alive traffic and polling). Links and operations read it
// directly; only the log page's Level menu changes it.
extern int32_t Loglevel;

// One coloured text segment of a log line.
struct TColStrRec {
    TLogColor Col = LogColor::Black;
    QString Str;

    bool operator==(const TColStrRec&) const = default;
};

class TColTreeViewItem;
using TLogItems = std::vector<std::unique_ptr<TColTreeViewItem>>;

class QIODevice;
class TLogFileReader;

// One displayed line of the log: its segments in the order they were written, and the items
// of its details. An item owns its children.
class TColTreeViewItem {
  public:
    TColTreeViewItem() = default;
    TColTreeViewItem(const TColTreeViewItem&) = delete;
    TColTreeViewItem& operator=(const TColTreeViewItem&) = delete;

    std::vector<TColStrRec> FColStrList;

    TColTreeViewItem* ParentItem() const { return FParent; }
    // Position among the parent's children, or in the top-level list for a top-level item.
    int Index() const { return FIndex; }
    int Count() const { return static_cast<int>(FChildren.size()); }
    TColTreeViewItem* Items(int Index) const { return FChildren.at(Index).get(); }
    // Depth in the tree: 1 for a top-level item.
    int Level() const;

    // Appends a new, empty child and returns it.
    TColTreeViewItem* AddChild();
    // Places a parentless item at the end of a top-level list.
    static TColTreeViewItem* AddTopLevel(TLogItems& Items);

    // Writes the item and its subtree in the .xlg item layout (log_file.cpp).
    void SaveToStream(QIODevice& Stream) const;
    // Replaces the segments with those read and creates the children the stream holds.
    // Throws ELogFileError on damage (log_file.cpp).
    void LoadFromStream(TLogFileReader& Stream);

  private:
    TLogItems FChildren;
    TColTreeViewItem* FParent = nullptr;
    int FIndex = 0;
};

// The display of the log (the log page's model) is told of every change, so that the log
// itself needs no widget. Only one display is registered at a time.
class TLogDisplay {
  public:
    virtual ~TLogDisplay() = default;
    // Item Row is about to be added under Parent (nullptr: the top-level list) / was added.
    virtual void ItemAdding(TColTreeViewItem* Parent, int Row) = 0;
    virtual void ItemAdded(TColTreeViewItem* Item) = 0;
    // A segment was appended to Item.
    virtual void SegmentAdded(TColTreeViewItem* Item) = 0;
    // Every item is about to be freed or replaced / was.
    virtual void Clearing() = 0;
    virtual void Cleared() = 0;
    // Shows the next top-level items not yet shown.
    virtual void UpdateTreeView() = 0;
};
void LogSetDisplay(TLogDisplay* Display);

// The top-level items, in order of creation.
const TLogItems& LogItems();

// Switching and state.
bool LogIsOn();
void LogSwitchOn();
void LogSwitchOff();  // also drops a pending pause
// Switches logging off for routine work; true when this call did it. Pass the result to
// LogResume so nested pairs leave logging as the outermost caller found it.
bool LogPause();
void LogResume(bool Resume);

// Holds a pause of its own (when asked for one) until the end of the scope; Pause and Resume
// take and give it back in between. A pause that an outer caller started is left to that caller.
class TLogPauseScope {
  public:
    explicit TLogPauseScope(bool Pause = true) : FPaused(Pause && LogPause()) {}
    ~TLogPauseScope() { LogResume(FPaused); }
    TLogPauseScope(const TLogPauseScope&) = delete;
    TLogPauseScope& operator=(const TLogPauseScope&) = delete;
    void Pause() {
        if (!FPaused)
            FPaused = LogPause();
    }
    void Resume() {
        LogResume(FPaused);
        FPaused = false;
    }

  private:
    bool FPaused;
};
void LogBeginUpdate();
void LogEndUpdate();
// No current item, no current parent, line not open, no group pending.
void LogResetWritingPosition();

// Add a segment; the line stays open. An empty text is ignored.
void LogAdd(const QString& Text);
void LogAddGreen(const QString& Text);
void LogAddRed(const QString& Text);
void LogAddBlue(const QString& Text);
void LogAddNavy(const QString& Text);
void LogAddFuchsia(const QString& Text);
void LogAddMaroon(const QString& Text);
void LogAddPurple(const QString& Text);

// Add a segment and end the line.
void LogAddLn(const QString& Text);
void LogAddLnGreen(const QString& Text);
void LogAddLnRed(const QString& Text);
void LogAddLnBlue(const QString& Text);
void LogAddLnInfo(const QString& Text);  // blue, like LogAddLnBlue
void LogAddLnFuchsia(const QString& Text);
void LogAddLnMaroon(const QString& Text);
void LogAddLnPurple(const QString& Text);

// Ends the line; the next text starts a new item.
void LogNewLine();
// Appends to the current item (or the last top-level item), open line or not; empty texts too.
// Depth is accepted for the callers' sake and not used.
void LogAppendToLast(const QString& Text, TLogColor Color, int Depth);
// Green "OK" or red "FAILED" on the current item.
void LogResult(bool Success);

// Groups: the items written between begin and end become children of the line that was
// current at the begin.
void LogBeginGroup();
void LogEndGroup();
// Depth of the current item: 0 for none, 1 for a top-level item.
int LogGetLevel();
// Goes back up to Level, or opens one group when Level is deeper; returns the new depth.
int LogSetLevel(int Level);

// Hex dump of at most MaxCount bytes (all when MaxCount <= 0), 16 per line; a character line
// under each at Loglevel 3 and above. Detail false writes only "[...]".
void LogHexDump(const QByteArray& Data, bool Detail, int MaxCount);
// Written bytes and, when Verifying, the read-back bytes with mismatches in red.
void LogWrittenVerified(const QByteArray& Written, const QByteArray& Verified, bool Verifying,
                        bool Enabled);

// Frees every item and returns the writing position to the start; level, on and pause flags
// stay as they are.
void LogClear();
// Clears the log and takes Items as its new top-level list.
void LogReplaceItems(TLogItems Items);
// Date and time, operating system and C library, then (when on) product name and version on a
// line left open.
void LogWriteHeader();
// Shows the top-level items not yet shown on the log page.
void LogUpdateTreeView();
