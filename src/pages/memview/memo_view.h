#pragma once

// A block of ESC memory as a hex dump, or two blocks (the ESC's memory and the same range of a
// firmware file) side by side showing only the 16-byte rows that differ, the differing bytes in
// red. Shown as a modal dialog frame; the memory can be saved as binary or Intel HEX files, each
// file replaced whole or not at all, and none that the save dialog did not confirm replaced
// without asking.

#include "foundation/feedback/frame_dialog.h"
#include "foundation/feedback/screenshot.h"

#include <QByteArray>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

class TfraMemoView : public TModalResultFrame {
    Q_OBJECT
  public:
    explicit TfraMemoView(QWidget* Owner = nullptr);

    QByteArray MemA() const { return FMemA; }
    void SetMemA(const QByteArray& Mem) { FMemA = Mem; }
    QByteArray MemB() const { return FMemB; }
    void SetMemB(const QByteArray& Mem) { FMemB = Mem; }
    int32_t StartAddress() const { return FStartAddress; }
    void SetStartAddress(int32_t Address) { FStartAddress = Address; }
    void SetMemATitle(const QString& Title);
    void SetMemBTitle(const QString& Title);
    void SetMemAHint(const QString& Hint);
    void SetMemBHint(const QString& Hint);

    // The show procedure of the dialog: the width for one or two blocks, then the grid.
    void DoOnShow();
    void ShowMem();
    bool CompareMode() const { return FCompareMode; }

    // Replaces the save dialog (tests answer it without a screen).
    void SetSaveDialog(TSaveFileDialogProc Dialog) { FSaveDialog = std::move(Dialog); }

  private:
    void CreateControls();
    void PrepareGrid(int ColumnCount);
    void ShowSingle();
    void ShowCompare();
    void SetRow(int Row, int Offset, const QByteArray& Left, const QByteArray& Right);
    void SetCell(int Row, int Col, const QString& Text);
    void SetHostCaption(const QString& Caption);
    QString AddressText(int Offset) const;

    void actHideShowFFExecute();
    void actSaveToBinFileExecute();
    void actSaveToHexFileExecute();
    void bntSaveScreenshotClick();
    // The file name the user chose, or an empty text; the folder is remembered.
    QString AskFileName(const QString& Pattern, const QString& Filter, const QString& DefaultExt);
    // The files of a save: one, or the left and right ones with their prefixes on the base name.
    QStringList TargetFiles(const QString& FileName) const;
    // Each reports its own failure, which leaves the file as it was.
    void WriteBinFile(const QString& FileName, const QByteArray& Mem);
    void WriteHexFile(const QString& FileName, const QByteArray& Mem);

    QWidget* pnlBottom;
    QPushButton* bntSaveScreenshot;
    QPushButton* btnOK;
    QPushButton* btnSaveToBinaryFile;
    QPushButton* btnSaveToHexFile;
    QWidget* pnlMemoViewMain;
    QWidget* pnlMemoViewTop;
    QLabel* lblLeftTitle;
    QLabel* lblRightTitle;
    QTableWidget* sgdMemo;
    QMenu* pmnuGrid;
    QAction* actHideShowFF;
    QAction* actSaveToBinFile;
    QAction* actSaveToHexFile;

    // The blocks as given; the compare view pads only what it shows.
    QByteArray FMemA;
    QByteArray FMemB;
    int32_t FStartAddress = 0;
    bool FCompareMode = false;
    TSaveFileDialogProc FSaveDialog;
};
