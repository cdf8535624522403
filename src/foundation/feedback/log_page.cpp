/*
 * Shows the shared log tree in a tree view and offers log level, save, load and clear through a
 * context menu. TLogTreeModel reads LogItems directly and stores each item's pointer in its index;
 * top-level rows become visible only as FShownCount grows, so UpdateTreeView attaches them in
 * time-limited slices, restarting a 1 ms timer until all are shown. The log reports changes
 * through ItemAdding, ItemAdded, SegmentAdded, Clearing and Cleared, which the model turns into
 * row inserts, data changes and resets only for lines the view already has. TLogLineDelegate
 * paints each line's marker and coloured segments, and a press on a line opens or closes it.
 */
#include "foundation/feedback/log_page.h"

#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/log_file.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The next slice runs as soon as the pending events have been handled.
constexpr int UpdateLogTimerIntervalMs = 1;
// How long one refresh may attach lines before the window handles its events again: long
// enough that a 10 MB log shows in a couple of seconds, short enough not to be felt.
constexpr int FillBudgetMs = 10;
// One menu action per level, 1 to 4.
constexpr int LevelCount = 4;
// Matches the style sheet's background, so painted lines blend with the rest of the view.
const QColor LogBackground = QColor::fromRgba(0xFFFFFFF0);
// How far left of a line the background is cleared: over the view's own expander and lines.
constexpr int ClearLeftOfItem = 1000;
// All three markers are the same five characters wide, so text starts at the same place whatever
// the marker.
const QString MarkerExpanded = QStringLiteral("  -  ");
const QString MarkerCollapsed = QStringLiteral("  +  ");
const QString MarkerNone = QStringLiteral("     ");
const QString LogFileFilter = QStringLiteral("Log File (*.xlg)");
const QString LogFileDefaultExt = QStringLiteral("xlg");
const QString LogFileProposedName = QStringLiteral("Log.xlg");

// Draws a log line: the expand marker, then each segment in its own colour.
class TLogLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Clears the row and the area to its left, draws the bold marker centred in a box the width of
    // a marker, then draws each segment in its own colour, one after the other.
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        const TColTreeViewItem* Item = TLogTreeModel::ItemOf(Index);
        if (!Item)
            return;
        const QFontMetrics Metrics(Option.font);
        const int Blank = Metrics.horizontalAdvance(' ');
        const int MarkerWidth = Metrics.horizontalAdvance(MarkerCollapsed);
        const QRect& R = Option.rect;
        Painter->save();
        Painter->fillRect(
            QRect(R.left() - ClearLeftOfItem, R.top(), R.width() + ClearLeftOfItem, R.height()),
            LogBackground);
        QFont Bold = Option.font;
        Bold.setBold(true);
        Painter->setFont(Bold);
        Painter->setPen(Qt::black);
        Painter->drawText(QRect(R.left(), R.top(), MarkerWidth, R.height()), Qt::AlignCenter,
                          Marker(Item, Option, Index));
        Painter->setFont(Option.font);
        int X = R.left() + MarkerWidth;
        for (const TColStrRec& Rec : Item->FColStrList) {
            Painter->setPen(QColor::fromRgba(Rec.Col));
            // Each segment may use the rest of the row; X then moves past its text and one blank,
            // so for "12:00" and "Error" the second starts at marker width + width of "12:00" +
            // one space.
            Painter->drawText(QRect(X, R.top(), R.right() - X + 1, R.height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Rec.Str);
            X += Metrics.horizontalAdvance(Rec.Str) + Blank;
        }
        Painter->restore();
    }

    // The width adds up the same parts paint draws, so horizontal scrolling reaches the end of the
    // line; the height is the base delegate's.
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        const TColTreeViewItem* Item = TLogTreeModel::ItemOf(Index);
        const QFontMetrics Metrics(Option.font);
        int Width = Metrics.horizontalAdvance(MarkerCollapsed);
        if (Item) {
            for (const TColStrRec& Rec : Item->FColStrList) {
                Width += Metrics.horizontalAdvance(Rec.Str) + Metrics.horizontalAdvance(' ');
            }
        }
        return {Width, QStyledItemDelegate::sizeHint(Option, Index).height()};
    }

  private:
    static QString Marker(const TColTreeViewItem* Item, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) {
        // A line without children shows a blank marker.
        if (Item->Count() == 0)
            return MarkerNone;
        const auto* View = qobject_cast<const QTreeView*>(Option.widget);
        // The open state is asked of the view; without a tree view the marker shows collapsed.
        return View && View->isExpanded(Index) ? MarkerExpanded : MarkerCollapsed;
    }
};

// Logs saved under a bare name go to the folder of the settings (its default before the settings
// are open).
QString LogFolder() {
    const TMainIniFile* Settings = GetMainIniFile();
    return Settings ? Settings->GetSaveLogDir() : MyDocumentDir;
}

}  // namespace

// ---- TLogTreeModel ----

TColTreeViewItem* TLogTreeModel::ItemOf(const QModelIndex& Index) {
    // The pointer IndexOf stored when it created the index.
    return static_cast<TColTreeViewItem*>(Index.internalPointer());
}

QModelIndex TLogTreeModel::IndexOf(TColTreeViewItem* Item) const {
    // The row is the item's place among its siblings; a null item gives the invalid index, which
    // is how a top-level item reports the root as its parent.
    return Item ? createIndex(Item->Index(), 0, Item) : QModelIndex();
}

bool TLogTreeModel::IsShown(const TColTreeViewItem* Item) const {
    // An item counts as shown when its top-level ancestor's row is below FShownCount; children of
    // a shown line are all shown.
    while (Item->ParentItem())
        Item = Item->ParentItem();
    return Item->Index() < FShownCount;
}

QModelIndex TLogTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
    if (!hasIndex(Row, Column, Parent))
        return {};
    // Top-level rows come straight from LogItems, in the same order.
    if (!Parent.isValid())
        return IndexOf(LogItems()[Row].get());
    return IndexOf(ItemOf(Parent)->Items(Row));
}

QModelIndex TLogTreeModel::parent(const QModelIndex& Index) const {
    return Index.isValid() ? IndexOf(ItemOf(Index)->ParentItem()) : QModelIndex();
}

int TLogTreeModel::rowCount(const QModelIndex& Parent) const {
    // Only column 0 has children.
    if (Parent.column() > 0)
        return 0;
    // The root has only the rows revealed so far, not every log item.
    return Parent.isValid() ? ItemOf(Parent)->Count() : FShownCount;
}

int TLogTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TLogTreeModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Role != Qt::DisplayRole)
        return {};
    QStringList Texts;
    for (const TColStrRec& Rec : ItemOf(Index)->FColStrList)
        Texts << Rec.Str;
    // The line's plain text: its segments joined by single spaces, "12:00" and "Error" giving
    // "12:00 Error".
    return Texts.join(' ');
}

bool TLogTreeModel::AllShown() const {
    return FShownCount >= static_cast<int>(LogItems().size());
}

void TLogTreeModel::ShowNextItem() {
    if (AllShown())
        return;
    // One row per call, each announced to the view on its own.
    beginInsertRows({}, FShownCount, FShownCount);
    ++FShownCount;
    endInsertRows();
}

void TLogTreeModel::ItemAdding(TColTreeViewItem* Parent, int Row) {
    // FInserting remembers whether the insert was begun, so ItemAdded ends only that one; a new
    // top-level item (Parent null) or a child under an unshown line announces nothing, and
    // top-level rows appear later through ShowNextItem. Each ItemAdding must be followed by its
    // ItemAdded before the next.
    FInserting = Parent && IsShown(Parent);
    if (FInserting)
        beginInsertRows(IndexOf(Parent), Row, Row);
}

void TLogTreeModel::ItemAdded() {
    if (FInserting)
        endInsertRows();
    FInserting = false;
}

void TLogTreeModel::SegmentAdded(TColTreeViewItem* Item) {
    // A line the view does not have yet needs no repaint.
    if (!IsShown(Item))
        return;
    const QModelIndex Index = IndexOf(Item);
    emit dataChanged(Index, Index);
}

void TLogTreeModel::Clearing() {
    beginResetModel();
}

void TLogTreeModel::Cleared() {
    // The count is zeroed between begin and end of the reset, so the view starts again from no
    // rows.
    FShownCount = 0;
    endResetModel();
}

// ---- TfraMsgLog ----

TfraMsgLog::TfraMsgLog(QWidget* AOwner)
    : QWidget(AOwner),
      FModel(new TLogTreeModel(this)),
      trvMain(new QTreeView(this)),
      UpdateLogTimer(new QTimer(this)) {
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(trvMain);

    trvMain->setObjectName("trvMain");
    trvMain->setModel(FModel);
    trvMain->setItemDelegate(new TLogLineDelegate(trvMain));
    trvMain->setHeaderHidden(true);
    // Uniform heights let the view skip measuring every row, which matters for long logs.
    trvMain->setUniformRowHeights(true);
    // A click anywhere on a line opens or closes it (trvMainMouseDown); the view's own
    // expanders are hidden under the line's marker.
    trvMain->setItemsExpandable(false);
    // A double click arrives as a press and then a double-click event; the view's own toggle on
    // the second would undo the toggle the first press made.
    trvMain->setExpandsOnDoubleClick(false);
    // The branch area gets the log background and no images, so the view's own expanders stay
    // hidden.
    trvMain->setStyleSheet(
        "QTreeView { background: #FFFFF0; }"
        "QTreeView::branch { background: #FFFFF0; image: none;"
        " border-image: none; }");
    trvMain->setCursor(Qt::PointingHandCursor);
    trvMain->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse presses go to the viewport, not the tree view, so the filter is installed there.
    trvMain->viewport()->installEventFilter(this);

    UpdateLogTimer->setObjectName("UpdateLogTimer");
    UpdateLogTimer->setInterval(UpdateLogTimerIntervalMs);
    connect(UpdateLogTimer, &QTimer::timeout, this, &TfraMsgLog::UpdateLogTimerTimer);

    CreateActions();
    CreateMenu();
    // Level checks are refreshed, then the menu opens at the click, mapped from viewport to screen
    // coordinates.
    connect(trvMain, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        actLogUpdate();
        pmnLog->popup(trvMain->viewport()->mapToGlobal(Pos));
    });

    FFileChooser = [](QWidget* Owner, const TLogFileDialog& Dialog) {
        QFileDialog Chooser(Owner, Dialog.Title, Dialog.InitialDir, LogFileFilter);
        Chooser.setAcceptMode(Dialog.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        Chooser.setFileMode(Dialog.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        Chooser.setDefaultSuffix(LogFileDefaultExt);
        Chooser.selectFile(Dialog.FileName);
        // Gives the first chosen file, or an empty name when the user cancels.
        return Chooser.exec() == QDialog::Accepted ? Chooser.selectedFiles().value(0) : QString();
    };

    // From here the log reports its changes to this frame.
    LogSetDisplay(this);
    Loglevel = 1;
    LogResetWritingPosition();
    LogSwitchOff();
}

TfraMsgLog::~TfraMsgLog() {
    // The log is cleared while this frame is still the display, and only then unregistered.
    LogClear();
    LogSetDisplay(nullptr);
}

void TfraMsgLog::CreateActions() {
    // A plain object that owns all the log actions, so they live and die with the frame.
    actLog = new QObject(this);
    actLog->setObjectName("actLog");
    auto NewAction = [this](const QString& Name, const QString& Caption) {
        auto* Action = new QAction(Caption, actLog);
        Action->setObjectName(Name);
        return Action;
    };
    actSaveToFile = NewAction("actSaveToFile", "Save to file");
    actLoadFromFile = NewAction("actLoadFromFile", "Load from file");
    actClear = NewAction("actClear", "Clear");
    connect(actSaveToFile, &QAction::triggered, this, &TfraMsgLog::actSaveToFileExecute);
    connect(actLoadFromFile, &QAction::triggered, this, &TfraMsgLog::actLoadFromFileExecute);
    connect(actClear, &QAction::triggered, this, &TfraMsgLog::actClearExecute);
    // Each level action is stored at Level - 1 and its handler keeps its own Level.
    for (int Level = 1; Level <= LevelCount; ++Level) {
        QAction* Action =
            NewAction(FormatStr("actLevel%d", {Level}), FormatStr("Level %d", {Level}));
        Action->setCheckable(true);
        connect(Action, &QAction::triggered, this, [this, Level] { actLevelExecute(Level); });
        actLevel[Level - 1] = Action;
    }
}

void TfraMsgLog::CreateMenu() {
    pmnLog = new QMenu(this);
    pmnLog->setObjectName("pmnLog");
    QMenu* pmiLevel = pmnLog->addMenu("Level...");
    pmiLevel->setObjectName("pmiLevel");
    for (QAction* Action : actLevel)
        pmiLevel->addAction(Action);
    pmnLog->addSeparator()->setObjectName("pmiSep1");
    pmnLog->addAction(actSaveToFile);
    pmnLog->addAction(actLoadFromFile);
    pmnLog->addSeparator()->setObjectName("pmiSep2");
    pmnLog->addAction(actClear);
    // The level checks are refreshed each time the menu opens.
    connect(pmnLog, &QMenu::aboutToShow, this, &TfraMsgLog::actLogUpdate);
}

void TfraMsgLog::ItemAdding(TColTreeViewItem* Parent, int Row) {
    FModel->ItemAdding(Parent, Row);
}
void TfraMsgLog::ItemAdded(TColTreeViewItem*) {
    FModel->ItemAdded();
}
void TfraMsgLog::SegmentAdded(TColTreeViewItem* Item) {
    FModel->SegmentAdded(Item);
}
void TfraMsgLog::Clearing() {
    FModel->Clearing();
}
void TfraMsgLog::Cleared() {
    FModel->Cleared();
}

void TfraMsgLog::EndTreeViewUpdate() {
    // Painting is enabled again and the view scrolls to the bottom so the newest lines stay
    // visible.
    FInUpdate = false;
    trvMain->setUpdatesEnabled(true);
    trvMain->scrollToBottom();
}

void TfraMsgLog::UpdateTreeView() {
    // Stopped first so only one pass runs at a time; it is restarted only when lines remain.
    UpdateLogTimer->stop();
    if (FModel->AllShown()) {
        trvMain->setCursor(Qt::PointingHandCursor);
        return;
    }
    // Painting is disabled and the wait cursor set once; a pass entered during the ProcessMessages
    // below finds FInUpdate set and leaves them.
    if (!FInUpdate) {
        FInUpdate = true;
        trvMain->setUpdatesEnabled(false);
        trvMain->setCursor(Qt::WaitCursor);
    }
    QElapsedTimer Budget;
    Budget.start();
    // A do-while, so every pass shows at least one row even when the budget is already spent; the
    // loop stops after 10 ms.
    do {
        FModel->ShowNextItem();
    } while (!FModel->AllShown() && !Budget.hasExpired(FillBudgetMs));
    if (FModel->AllShown()) {
        EndTreeViewUpdate();
        trvMain->setCursor(Qt::PointingHandCursor);
        return;
    }
    // Lets the window handle input while painting is still off, then paints the rows shown so far
    // and schedules the next slice.
    ProcessMessages();
    EndTreeViewUpdate();
    UpdateLogTimer->start();
}

void TfraMsgLog::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Brings the view up to date whenever the frame is shown.
    RunGuarded([] { LogUpdateTreeView(); });
}

bool TfraMsgLog::eventFilter(QObject* Watched, QEvent* Event) {
    // Only presses on the viewport are handled; the base result lets the view still receive the
    // press.
    if (Watched == trvMain->viewport() && Event->type() == QEvent::MouseButtonPress) {
        const auto* Mouse = static_cast<QMouseEvent*>(Event);
        // Viewport coordinates, as indexAt expects.
        const QPoint Pos = Mouse->position().toPoint();
        trvMainMouseDown(Mouse->button(), Mouse->modifiers(), Pos.x(), Pos.y());
    }
    return QWidget::eventFilter(Watched, Event);
}

void TfraMsgLog::UpdateLogTimerTimer() {
    RunGuarded([] { LogUpdateTreeView(); });
}

void TfraMsgLog::trvMainMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    const QModelIndex Index = trvMain->indexAt(QPoint(X, Y));
    // Any button toggles, the right one included; a press below the last line does nothing.
    if (Index.isValid())
        trvMain->setExpanded(Index, !trvMain->isExpanded(Index));
}

void TfraMsgLog::actLogUpdate() {
    for (int Level = 1; Level <= LevelCount; ++Level) {
        // Only the action of the current level is checked; a level outside 1 to 4 checks none.
        actLevel[Level - 1]->setChecked(Loglevel == Level);
    }
}

void TfraMsgLog::actLevelExecute(int Level) {
    Loglevel = Level;
    actLogUpdate();
}

void TfraMsgLog::actClearExecute() {
    RunGuarded([] {
        // The header is written after the clear so the new log begins with it, then the view is
        // refreshed.
        LogClear();
        LogWriteHeader();
        LogUpdateTreeView();
    });
}

void TfraMsgLog::actSaveToFileExecute() {
    // An empty name means the user chooses the file in a dialog.
    RunGuarded([this] { SaveToFile(""); });
}

void TfraMsgLog::actLoadFromFileExecute() {
    RunGuarded([this] { LoadFromFile(); });
}

bool TfraMsgLog::SaveToFile(const QString& FileName) {
    QString Name;
    if (!FileName.isEmpty()) {
        // A bare name only: the log stays in the log folder.
        if (FileName.contains('/') || FileName.contains(".."))
            return false;
        // The name gets the time prefix and the extension: "Flash" saves as
        // LogFolder/yymmdd_hhnnss_Flash.xlg.
        Name = QDir(LogFolder()).filePath(LogFileNameFor(FileName, QDateTime::currentDateTime()));
    } else {
        TLogFileDialog Dialog;
        Dialog.Save = true;
        Dialog.Title = FormatStr("Save %s Log file", {GetProductName()});
        Dialog.InitialDir = MyDocumentDir;
        Dialog.FileName = LogFileProposedName;
        Name = FFileChooser(this, Dialog);
    }
    // A cancelled dialog gives an empty name; a name not ending in .xlg, such as "run.txt", is
    // refused without a message.
    if (Name.isEmpty() || !IsLogFileName(Name))
        return false;
    QString Error;
    if (SaveLogFile(Name, Error))
        return true;
    // Only a failed write shows a message; refused names return false silently.
    ShowErrorMsg(Error);
    return false;
}

void TfraMsgLog::LoadFromFile() {
    TLogFileDialog Dialog;
    Dialog.InitialDir = MyDocumentDir;
    Dialog.FileName = LogFileProposedName;
    const QString Name = FFileChooser(this, Dialog);
    QString Error;
    // A cancelled dialog or a wrong extension is ignored; only a failed read shows its message.
    if (!Name.isEmpty() && IsLogFileName(Name) && !LoadLogFile(Name, Error))
        ShowErrorMsg(Error);
    // The view is refreshed whatever happened, showing the loaded log or the unchanged one.
    LogUpdateTreeView();
}
