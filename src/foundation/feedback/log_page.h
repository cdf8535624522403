#pragma once

// The log page: the message log as a tree of coloured lines, the detail level, and saving,
// loading and clearing the log. Top-level items are shown lazily, as many per refresh-timer tick
// as fit in a few milliseconds, so a long log never blocks the window; details added to a shown
// line appear at once.

#include "foundation/feedback/msg_log.h"

#include <QAbstractItemModel>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QTimer;
class QTreeView;

// The log tree as a model: told of every change by the log, it exposes the first ShownCount
// top-level items and everything below them.
class TLogTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    using QAbstractItemModel::QAbstractItemModel;

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
    QModelIndex parent(const QModelIndex& Index) const override;
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    // The display text is the segments joined by blanks; the line itself is drawn in colour.
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;

    static TColTreeViewItem* ItemOf(const QModelIndex& Index);
    int ShownCount() const { return FShownCount; }
    bool AllShown() const;
    // Shows the next top-level item with its subtree.
    void ShowNextItem();

    void ItemAdding(TColTreeViewItem* Parent, int Row);
    void ItemAdded();
    void SegmentAdded(TColTreeViewItem* Item);
    void Clearing();
    void Cleared();

  private:
    bool IsShown(const TColTreeViewItem* Item) const;
    QModelIndex IndexOf(TColTreeViewItem* Item) const;

    int FShownCount = 0;
    bool FInserting = false;
};

// What the page asks of a Save or Open dialog; the chooser returns the chosen file name, or an
// empty text when the user cancelled.
struct TLogFileDialog {
    bool Save = false;
    QString Title;
    QString InitialDir;
    QString FileName;
};
using TLogFileChooser = std::function<QString(QWidget* Owner, const TLogFileDialog& Dialog)>;

class TfraMsgLog : public QWidget, private TLogDisplay {
    Q_OBJECT
  public:
    explicit TfraMsgLog(QWidget* AOwner = nullptr);
    ~TfraMsgLog() override;

    // Saves the whole log; a non-empty FileName saves without a dialog as a time-stamped file of
    // that name in the log folder. True when the file was written.
    bool SaveToFile(const QString& FileName);
    // Replaces the log by a file the user chooses and shows it.
    void LoadFromFile();

    // Replaces the Save and Open dialogs (tests answer them without a screen).
    void SetFileChooser(TLogFileChooser Chooser) { FFileChooser = std::move(Chooser); }

    TLogTreeModel* Model() const { return FModel; }

  protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void ItemAdding(TColTreeViewItem* Parent, int Row) override;
    void ItemAdded(TColTreeViewItem* Item) override;
    void SegmentAdded(TColTreeViewItem* Item) override;
    void Clearing() override;
    void Cleared() override;
    void UpdateTreeView() override;

    void CreateActions();
    void CreateMenu();
    void EndTreeViewUpdate();

    void UpdateLogTimerTimer();
    void trvMainMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void actLogUpdate();
    void actLevelExecute(int Level);
    void actClearExecute();
    void actSaveToFileExecute();
    void actLoadFromFileExecute();

    TLogTreeModel* FModel;
    QTreeView* trvMain;
    QTimer* UpdateLogTimer;
    QMenu* pmnLog = nullptr;
    QObject* actLog = nullptr;
    QAction* actSaveToFile = nullptr;
    QAction* actLoadFromFile = nullptr;
    QAction* actClear = nullptr;
    QAction* actLevel[4] = {};

    TLogFileChooser FFileChooser;
    bool FInUpdate = false;
};
