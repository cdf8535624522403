/*
 * Shows the memory block FMemA as a grid of 16 bytes per row, with an offset column and an ASCII
 * column, or, when FMemB is not empty, sets it beside FMemA and lists only the rows where the two
 * differ. DoOnShow sizes the frame and calls ShowMem, which sets FCompareMode and rebuilds the
 * grid through PrepareGrid and then ShowSingle or ShowCompare. TMemoCellDelegate reads that same
 * flag by reference to colour each cell. Both save actions get a name through FSaveDialog, derive
 * the files from it (one file, or an l_ and r_ pair in compare mode), confirm replacing any of
 * them, then write FMemA and, in compare mode, FMemB.
 */
#include "pages/memview/memo_view.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/file_utils.h"
#include "foundation/util/string_format.h"
#include "operations/hex/file_stream.h"
#include "operations/hex/hex_file.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

constexpr int FrameWidth = 682;
constexpr int FrameHeight = 442;
constexpr int SingleWidth = 800;
constexpr int CompareWidth = 1400;
constexpr int BottomHeight = 45;
constexpr int TopHeight = 21;
constexpr int BytesPerRow = 16;
// The ASCII column's index. In compare mode it also separates the left bytes (columns 1 to 16)
// from the right bytes (18 to 33), so a byte column and its partner are always AsciiCol apart.
constexpr int AsciiCol = 17;
constexpr int SingleColumns = 18;
// Offset, 16 left bytes, ASCII, 16 right bytes: 1 + 16 + 1 + 16 = 34.
constexpr int CompareColumns = 34;
constexpr int ColumnWidth = 23;
constexpr int OffsetWidth = 55;
constexpr int AsciiWidth = 120;
constexpr int GridFontPixelSize = 12;
constexpr int RowHeight = 18;
constexpr uint8_t Erased = 0xFF;
constexpr QRgb Green = 0xFF008000;
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb LightYellow = 0xFFFFFFE0;
constexpr QRgb LightGrey = 0xFFD3D3D3;
const QString OffsetHint = QStringLiteral("Left = ESC (green) - Right = Original (blue)");

// A byte as one character of the ASCII column: control codes (also those above 127, which no
// font draws) as a blank.
QChar AsciiChar(uint8_t Byte) {
    const QChar Ch(static_cast<char16_t>(PrintableByte(Byte)));
    return Ch.isPrint() ? Ch : QChar(u' ');
}

// Two upper-case hex digits with a leading zero, e.g. 10 gives "0A".
QString ByteText(uint8_t Byte) {
    return QStringLiteral("%1").arg(Byte, 2, 16, QLatin1Char('0')).toUpper();
}

// Draws the cells: ESC bytes green, file bytes blue, a byte that differs from its partner red.
class TMemoCellDelegate : public QStyledItemDelegate {
  public:
    // CompareMode is a reference to the frame's flag, so each paint sees the mode ShowMem last
    // set. The flag must outlive the delegate, which holds while the delegate is parented to the
    // frame's grid.
    TMemoCellDelegate(const bool& CompareMode, QObject* Parent)
        : QStyledItemDelegate(Parent), FCompareMode(CompareMode) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        const int Col = Index.column();
        const QString Text = Index.data().toString();
        Painter->save();
        QFont Font = Option.font;
        QColor Pen = Option.palette.color(QPalette::Text);
        if (Col == 0) {
            Painter->fillRect(Option.rect, QColor::fromRgba(LightGrey));
        } else if (Col == AsciiCol) {
            Painter->fillRect(Option.rect, QColor::fromRgba(LightYellow));
            Font.setFamily(QStringLiteral("Courier New"));
            Font.setStyleHint(QFont::Monospace);
        } else {
            // Partner pairing, e.g. column 1 with 18 and column 33 with 16. In single mode Differs
            // stays false, so no cell is ever red there.
            const bool Left = Col < AsciiCol;
            const int Partner = Left ? Col + AsciiCol : Col - AsciiCol;
            const bool Differs =
                FCompareMode && Text != Index.siblingAtColumn(Partner).data().toString();
            Pen = QColor::fromRgba(Differs ? Red : Left ? Green : Blue);
        }
        Painter->setFont(Font);
        Painter->setPen(Pen);
        // The text is inset two pixels on the left and one on the right inside the cell.
        Painter->drawText(Option.rect.adjusted(2, 0, -1, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Text);
        Painter->restore();
    }

  private:
    const bool& FCompareMode;
};

// The save dialog asked only about the name it returned; the view writes under other names
// too (changed extension, compare prefixes), so any of those that exist are asked about here.
bool ConfirmReplace(const QStringList& Files, const QString& Confirmed) {
    QStringList Existing;
    for (const QString& File : Files) {
        // Absolute paths are compared, so the name the dialog already confirmed is not asked about
        // a second time, even if it is spelled differently.
        if (QFileInfo::exists(File) &&
            QFileInfo(File).absoluteFilePath() != QFileInfo(Confirmed).absoluteFilePath())
            Existing << QStringLiteral("\"%1\"").arg(File);
    }
    if (Existing.isEmpty())
        return true;
    const QString Msg =
        Existing.size() == 1
            ? FormatStr("%s already exists.\\nDo you want to replace it?", {Existing[0]})
            : FormatStr("These files already exist:\\n%s\\nDo you want to replace them?",
                        {Existing.join('\n')});
    // No is the default button, so a plain Enter keeps the existing files.
    return MsgDlgWarningYesNo(Msg, TMsgDlgBtn::mbNo);
}

void ShowWriteError(const QString& FileName, const QString& Error) {
    ShowErrorMsg(FormatStr("Could not write the file \"%s\":\\n%s", {FileName, Error}));
}

}  // namespace

TfraMemoView::TfraMemoView(QWidget* Owner)
    : TModalResultFrame(Owner), FSaveDialog(ShowQtSaveDialog) {
    setObjectName(QStringLiteral("fraMemoView"));
    resize(FrameWidth, FrameHeight);
    CreateControls();
}

void TfraMemoView::CreateControls() {
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    pnlMemoViewMain = new QWidget(this);
    pnlMemoViewMain->setObjectName(QStringLiteral("pnlMemoViewMain"));
    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    // The bottom bar keeps a fixed height, and the main panel takes the rest through its stretch
    // factor of 1.
    pnlBottom->setFixedHeight(BottomHeight);
    Layout->addWidget(pnlMemoViewMain, 1);
    Layout->addWidget(pnlBottom);

    auto* Main = new QVBoxLayout(pnlMemoViewMain);
    Main->setContentsMargins(0, 0, 0, 0);
    pnlMemoViewTop = new QWidget(pnlMemoViewMain);
    pnlMemoViewTop->setObjectName(QStringLiteral("pnlMemoViewTop"));
    // The title bar holds the two titles above the compare columns; ShowMem hides it in single
    // mode.
    pnlMemoViewTop->setFixedHeight(TopHeight);
    auto* Top = new QHBoxLayout(pnlMemoViewTop);
    Top->setContentsMargins(4, 0, 4, 0);
    lblLeftTitle = new QLabel(QStringLiteral("Target ->"), pnlMemoViewTop);
    lblLeftTitle->setObjectName(QStringLiteral("lblLeftTitle"));
    lblRightTitle = new QLabel(QStringLiteral("<- HEX"), pnlMemoViewTop);
    lblRightTitle->setObjectName(QStringLiteral("lblRightTitle"));
    Top->addWidget(lblLeftTitle);
    Top->addStretch(1);
    Top->addWidget(lblRightTitle);
    sgdMemo = new QTableWidget(pnlMemoViewMain);
    sgdMemo->setObjectName(QStringLiteral("sgdMemo"));
    QFont GridFont = sgdMemo->font();
    GridFont.setPixelSize(GridFontPixelSize);
    sgdMemo->setFont(GridFont);
    sgdMemo->setAlternatingRowColors(true);
    sgdMemo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgdMemo->verticalHeader()->hide();
    sgdMemo->verticalHeader()->setMinimumSectionSize(RowHeight);
    sgdMemo->verticalHeader()->setDefaultSectionSize(RowHeight);
    sgdMemo->setItemDelegate(new TMemoCellDelegate(FCompareMode, sgdMemo));
    Main->addWidget(pnlMemoViewTop);
    Main->addWidget(sgdMemo, 1);

    actHideShowFF = new QAction(QStringLiteral("Hide $FF Values"), this);
    actHideShowFF->setObjectName(QStringLiteral("actHideShowFF"));
    actHideShowFF->setCheckable(true);
    // Checked from the start, so erased bytes are hidden by default in the single view.
    actHideShowFF->setChecked(true);
    actSaveToBinFile = new QAction(QStringLiteral("&Save Binary File"), this);
    actSaveToBinFile->setObjectName(QStringLiteral("actSaveToBinFile"));
    actSaveToHexFile = new QAction(QStringLiteral("Save &Hex File"), this);
    actSaveToHexFile->setObjectName(QStringLiteral("actSaveToHexFile"));
    // The check mark is toggled by the handler, as the action list does it.
    connect(actHideShowFF, &QAction::triggered, this, [this] { actHideShowFFExecute(); });
    connect(actSaveToBinFile, &QAction::triggered, this, [this] { actSaveToBinFileExecute(); });
    connect(actSaveToHexFile, &QAction::triggered, this, [this] { actSaveToHexFileExecute(); });
    pmnuGrid = new QMenu(sgdMemo);
    pmnuGrid->setObjectName(QStringLiteral("pmnuGrid"));
    // In Qt the menu item is the action itself.
    pmnuGrid->addAction(actHideShowFF);
    // With a custom policy, the menu opens only through the lambda below, which maps the viewport
    // position to screen coordinates.
    sgdMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgdMemo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { pmnuGrid->popup(sgdMemo->viewport()->mapToGlobal(Pos)); });

    auto* Bottom = new QHBoxLayout(pnlBottom);
    bntSaveScreenshot = new QPushButton(QStringLiteral("<"), pnlBottom);
    bntSaveScreenshot->setObjectName(QStringLiteral("bntSaveScreenshot"));
    bntSaveScreenshot->setDefault(true);
    bntSaveScreenshot->setToolTip(
        QStringLiteral("Click here to save Screenshot and Text to file\n...and copy text to "
                       "clipboard as well."));
    btnSaveToBinaryFile = new QPushButton(QStringLiteral("Save Binary File"), pnlBottom);
    btnSaveToBinaryFile->setObjectName(QStringLiteral("btnSaveToBinaryFile"));
    btnSaveToHexFile = new QPushButton(QStringLiteral("Save Hex File"), pnlBottom);
    btnSaveToHexFile->setObjectName(QStringLiteral("btnSaveToHexFile"));
    btnOK = new QPushButton(QStringLiteral("OK"), pnlBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    Bottom->addWidget(bntSaveScreenshot);
    Bottom->addStretch(1);
    Bottom->addWidget(btnSaveToBinaryFile);
    Bottom->addWidget(btnSaveToHexFile);
    Bottom->addWidget(btnOK);
    connect(bntSaveScreenshot, &QPushButton::clicked, this, [this] { bntSaveScreenshotClick(); });
    // The save buttons fire the actions, so a button and its menu entry share one handler.
    connect(btnSaveToBinaryFile, &QPushButton::clicked, actSaveToBinFile, &QAction::trigger);
    connect(btnSaveToHexFile, &QPushButton::clicked, actSaveToHexFile, &QAction::trigger);
    connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

void TfraMemoView::SetMemATitle(const QString& Title) {
    lblLeftTitle->setText(Title);
}
void TfraMemoView::SetMemBTitle(const QString& Title) {
    lblRightTitle->setText(Title);
}
void TfraMemoView::SetMemAHint(const QString& Hint) {
    lblLeftTitle->setToolTip(Hint);
}
void TfraMemoView::SetMemBHint(const QString& Hint) {
    lblRightTitle->setToolTip(Hint);
}

void TfraMemoView::DoOnShow() {
    // In compare mode the width allows for 34 columns instead of 18; the size is set before the
    // grid is filled.
    resize(FMemB.isEmpty() ? SingleWidth : CompareWidth, height());
    ShowMem();
}

// ---- The grid

void TfraMemoView::ShowMem() {
    // With no first block the grid keeps whatever it last showed.
    if (FMemA.isEmpty())
        return;
    // FCompareMode must be set before PrepareGrid, whose headers, and before SetCell, whose
    // tooltips, depend on it.
    FCompareMode = !FMemB.isEmpty();
    pnlMemoViewTop->setVisible(FCompareMode);
    // The compare view always shows every byte, so hiding 0xFF is offered only in the single view.
    actHideShowFF->setVisible(!FCompareMode);
    if (FCompareMode)
        ShowCompare();
    else
        ShowSingle();
    sgdMemo->viewport()->update();
}

void TfraMemoView::PrepareGrid(int ColumnCount) {
    // clear() removes the items and the header labels; the fill routines then grow the grid from a
    // single row.
    sgdMemo->clear();
    sgdMemo->setColumnCount(ColumnCount);
    sgdMemo->setRowCount(1);
    QStringList Headers;
    for (int Col = 0; Col < ColumnCount; ++Col) {
        if (Col == 0)
            Headers << QStringLiteral("Offset");
        else if (Col == AsciiCol)
            Headers << (FCompareMode ? QStringLiteral("            ASCII")
                                     : QStringLiteral("ASCII"));
        else
            Headers << ByteText(static_cast<uint8_t>((Col - 1) % AsciiCol));
        sgdMemo->setColumnWidth(Col, ColumnWidth);
    }
    sgdMemo->setHorizontalHeaderLabels(Headers);
    sgdMemo->setColumnWidth(0, OffsetWidth);
    sgdMemo->setColumnWidth(AsciiCol, AsciiWidth);
}

QString TfraMemoView::AddressText(int Offset) const {
    // At least four upper-case hex digits, e.g. FStartAddress 0x1000 and Offset 32 give "0x1020".
    return "0x" +
           QStringLiteral("%1").arg(FStartAddress + Offset, 4, 16, QLatin1Char('0')).toUpper();
}

void TfraMemoView::SetCell(int Row, int Col, const QString& Text) {
    auto* Item = new QTableWidgetItem(Text);
    if (Col == 0) {
        if (FCompareMode)
            Item->setToolTip(OffsetHint);
    } else if (!Text.isEmpty()) {
        // Any cell whose text reads as a hex value of zero or more gets a tooltip in hex, in
        // decimal and as a character, e.g. "41" gives $41 = #65 = "A".
        const int32_t Value = HexStrToIntDef(Text);
        if (Value >= 0)
            Item->setToolTip(QStringLiteral("$%1 = #%2 = \"%3\"")
                                 .arg(Text)
                                 .arg(Value)
                                 .arg(QChar(static_cast<char16_t>(Value))));
    }
    sgdMemo->setItem(Row, Col, Item);
}

void TfraMemoView::ShowSingle() {
    PrepareGrid(SingleColumns);
    const bool HideFF = actHideShowFF->isChecked();
    // One row per 16 bytes plus one, e.g. 40 bytes give 40 / 16 + 1 = 3 rows, the last holding 8
    // bytes.
    const int Rows = static_cast<int>(FMemA.size()) / BytesPerRow + 1;
    sgdMemo->setRowCount(Rows);
    for (int Row = 0; Row < Rows; ++Row) {
        SetCell(Row, 0, AddressText(Row * BytesPerRow));
        QString Ascii;
        for (int I = 0; I < BytesPerRow; ++I) {
            const int Pos = Row * BytesPerRow + I;
            if (Pos >= FMemA.size())
                break;
            const uint8_t Byte = ByteAt(FMemA, Pos);
            // A hidden erased byte leaves its cell empty and adds no character to the ASCII text.
            if (HideFF && Byte == Erased)
                continue;
            SetCell(Row, I + 1, ByteText(Byte));
            Ascii += AsciiChar(Byte);
        }
        SetCell(Row, AsciiCol, Ascii);
    }
}

// Only the rows with a difference are shown; the shorter block counts as erased past its end.
void TfraMemoView::ShowCompare() {
    PrepareGrid(CompareColumns);
    const int Length = static_cast<int>(std::max(FMemA.size(), FMemB.size()));
    // Padding with 0xFF makes both blocks the same length, so a block that is longer only by
    // erased bytes shows no difference.
    const QByteArray Left = FMemA + QByteArray(Length - FMemA.size(), static_cast<char>(Erased));
    const QByteArray Right = FMemB + QByteArray(Length - FMemB.size(), static_cast<char>(Erased));
    int Shown = 0;
    for (int Offset = 0; Offset < Length; Offset += BytesPerRow) {
        const QByteArray A = Left.mid(Offset, BytesPerRow);
        const QByteArray B = Right.mid(Offset, BytesPerRow);
        if (A == B)
            continue;
        // PrepareGrid left one row, so the grid grows only from the second differing row on. With
        // no difference the single row stays empty.
        if (Shown > 0)
            sgdMemo->setRowCount(Shown + 1);
        SetRow(Shown++, Offset, A, B);
    }
    // The caption goes to the hosting window's title, where SetHostCaption finds one.
    SetHostCaption(Shown > 0 ? QStringLiteral("Differences as shown in red...")
                             : QStringLiteral("No differences found"));
}

void TfraMemoView::SetRow(int Row, int Offset, const QByteArray& Left, const QByteArray& Right) {
    SetCell(Row, 0, AddressText(Offset));
    QString Ascii;
    for (int I = 0; I < BytesPerRow; ++I) {
        const uint8_t A = I < Left.size() ? ByteAt(Left, I) : Erased;
        const uint8_t B = I < Right.size() ? ByteAt(Right, I) : Erased;
        SetCell(Row, I + 1, ByteText(A));
        SetCell(Row, I + 1 + AsciiCol, ByteText(B));
        Ascii += AsciiChar(A);
    }
    SetCell(Row, AsciiCol, Ascii);
}

void TfraMemoView::SetHostCaption(const QString& Caption) {
    // Shown on its own, window() is the frame itself and its title is left unchanged.
    if (QWidget* Form = window(); Form != this)
        Form->setWindowTitle(Caption);
}

void TfraMemoView::actHideShowFFExecute() {
    ShowMem();
}

void TfraMemoView::bntSaveScreenshotClick() {
    if (window() != this)
        SaveScreenshot(window(), objectName());
}

// ---- Saving

QString TfraMemoView::AskFileName(const QString& Pattern, const QString& Filter,
                                  const QString& DefaultExt) {
    TMainIniFile* Ini = GetMainIniFile();
    // The dialog opens in the stored flash folder, or in the program's folder when there is no ini
    // file.
    const QString Folder = WithTrailingSlash(Ini ? Ini->GetFlashVorlekDir() : GetExePath());
    QString Chosen;
    // The suggested name is the folder plus the pattern, e.g. "*.bin". A cancel or an empty name
    // gives an empty result, which each caller treats as abort.
    if (!FSaveDialog({QString(), Folder, Folder + Pattern, DefaultExt, Filter}, Chosen) ||
        Chosen.isEmpty())
        return QString();
    if (Ini)
        Ini->SetFlashVorlekDir(QFileInfo(Chosen).absolutePath());
    return Chosen;
}

QStringList TfraMemoView::TargetFiles(const QString& FileName) const {
    if (!FCompareMode)
        return {FileName};
    const QFileInfo Info(FileName);
    const QString Folder = WithTrailingSlash(Info.absolutePath());
    // e.g. "dump.bin" gives "l_dump.bin" for FMemA and "r_dump.bin" for FMemB.
    return {Folder + "l_" + Info.fileName(), Folder + "r_" + Info.fileName()};
}

void TfraMemoView::WriteBinFile(const QString& FileName, const QByteArray& Mem) {
    try {
        WriteBytesToFile(FileName, Mem);
    } catch (const EFileStreamError& E) {
        ShowWriteError(FileName, E.Message());
    }
}

void TfraMemoView::WriteHexFile(const QString& FileName, const QByteArray& Mem) {
    // Asked once for each file, so a compare save asks twice; Yes is the default.
    const bool SkipFF = MsgDlgConfirmYesNo(QStringLiteral("Skip 0xFF bytes?"), TMsgDlgBtn::mbYes);
    QString Error;
    try {
        // A false result is reported as having nothing to write.
        if (!SaveBinAsHexFile(Mem, FStartAddress, FileName, SkipFF))
            Error = QStringLiteral("There is no data to write.");
    } catch (const std::exception& E) {
        Error = QString::fromUtf8(E.what());
    }
    if (!Error.isEmpty())
        ShowWriteError(FileName, Error);
}

// The blocks are saved as given, not as padded for the compare view.
void TfraMemoView::actSaveToBinFileExecute() {
    const QString Chosen = AskFileName(
        QStringLiteral("*.bin"), QStringLiteral("Binary file (*.bin)"), QStringLiteral("bin"));
    if (Chosen.isEmpty())
        return;
    const QFileInfo Info(Chosen);
    const QStringList Files =
        TargetFiles(WithTrailingSlash(Info.absolutePath()) + Info.completeBaseName() + ".bin");
    if (!ConfirmReplace(Files, Chosen))
        return;
    WriteBinFile(Files[0], FMemA);
    if (FCompareMode)
        WriteBinFile(Files[1], FMemB);
}

void TfraMemoView::actSaveToHexFileExecute() {
    const QString Chosen = AskFileName(QStringLiteral("*.hex"), QStringLiteral("Hex file (*.hex)"),
                                       QStringLiteral("hex"));
    if (Chosen.isEmpty())
        return;
    QString FileName = Chosen;
    const QFileInfo Info(Chosen);
    const QString Ext = Info.suffix().toLower();
    // A .eep or .hex extension, in any case, is kept; any other is replaced, e.g. "dump.txt" gives
    // "dump.hex".
    if (Ext != QLatin1String("eep") && Ext != QLatin1String("hex"))
        FileName = WithTrailingSlash(Info.absolutePath()) + Info.completeBaseName() + ".hex";
    const QStringList Files = TargetFiles(FileName);
    // Chosen is passed as the confirmed name, since that is the one the dialog asked about, even
    // when FileName differs.
    if (!ConfirmReplace(Files, Chosen))
        return;
    WriteHexFile(Files[0], FMemA);
    if (FCompareMode)
        WriteHexFile(Files[1], FMemB);
}
