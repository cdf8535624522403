/*
 * Lays out the overview page. A table view on the ESC table model, with its own cell delegate and
 * header view, sits above a track-bar panel that starts hidden, followed by a stretch.
 * UpdateWorkspace rebuilds the model from the manager given to Init and then sizes everything:
 * header visibility, column widths, row heights, and the grid's fixed height from the row count.
 * Column widths are shared out again whenever the page is resized. Nothing is rebuilt while
 * updates are locked.
 */
#include "pages/overview/esc_table_page.h"

#include "pages/overview/esc_table_model.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Starting sizes only. After UpdateSizes the page is never lower than MinFrameHeight, so the
// starting height of 328 lasts only until then.
constexpr int FrameWidth = 768;
constexpr int FrameHeight = 328;
constexpr int GridHeight = 288;
constexpr int MinFrameHeight = 432;
// Every row is this tall, and the grid's height is worked out from it: 10 rows give 10*20+56 = 256
// pixels.
constexpr int RowHeight = 20;
// Below the rows: the header and the grid's frame.
constexpr int GridExtraHeight = 6 + 50;
constexpr int CaptionColumnMargin = 10;
constexpr int RoomMargin = 6;
constexpr int ColumnGap = 2;
constexpr int GridFontPixelSize = 12;
// Inset of cell text from the left and right edges.
constexpr int TextPadding = 3;
constexpr QRgb LightGrey = 0xFFD3D3D3;
constexpr QRgb Black = 0xFF000000;

// Draws every cell: the fill the model gives, the text in black, bold where the model says so.
class TESCCellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Fill, bold and text come from the model's roles. The base class's own painting is not
    // called, so no selection or focus look is drawn. Only the bold bit of the model's font is
    // used; family and size stay the view's. save and restore keep the painter unchanged for the
    // next cell.
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        Painter->save();
        Painter->fillRect(Option.rect, Index.data(Qt::BackgroundRole).value<QColor>());
        QFont Font = Option.font;
        Font.setBold(Index.data(Qt::FontRole).value<QFont>().bold());
        Painter->setFont(Font);
        Painter->setPen(QColor::fromRgba(Black));
        const QRect Text = Option.rect.adjusted(TextPadding, 0, -TextPadding, 0);
        Painter->drawText(Text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          Index.data(Qt::DisplayRole).toString());
        Painter->restore();
    }
};

// Draws the column headers: light grey, the slot's caption centred in its own colour and size.
class TESCHeaderView : public QHeaderView {
  public:
    explicit TESCHeaderView(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent) {}

  protected:
    // Every section gets the grey fill plus right and bottom divider lines. Only sections after 0
    // get text, so the caption column's header stays blank. Font and colour are applied only when
    // the model returns them.
    void paintSection(QPainter* Painter, const QRect& Rect, int Section) const override {
        Painter->save();
        Painter->fillRect(Rect, QColor::fromRgba(LightGrey));
        Painter->setPen(QColor::fromRgba(0xFFA9A9A9));
        Painter->drawLine(Rect.topRight(), Rect.bottomRight());
        Painter->drawLine(Rect.bottomLeft(), Rect.bottomRight());
        const QAbstractItemModel* M = model();
        if (Section > 0 && M) {
            const QVariant Font = M->headerData(Section, orientation(), Qt::FontRole);
            const QVariant Color = M->headerData(Section, orientation(), Qt::ForegroundRole);
            if (Font.isValid())
                Painter->setFont(Font.value<QFont>());
            if (Color.isValid())
                Painter->setPen(Color.value<QColor>());
            Painter->drawText(Rect, Qt::AlignCenter | Qt::TextSingleLine,
                              M->headerData(Section, orientation(), Qt::DisplayRole).toString());
        }
        Painter->restore();
    }

    // The height follows the larger text font (16) plus 6 pixels, so number captions drawn at 14
    // pixels fit as well.
    QSize sizeHint() const override {
        QFont Font = font();
        Font.setPixelSize(TESCTableModel::HeaderTextFontSize);
        return {QHeaderView::sizeHint().width(), QFontMetrics(Font).height() + 6};
    }
};

}  // namespace

// The grid has no selection and no editing, a hidden row header, 20-pixel rows, the custom header
// and the custom delegate. The stretch added last keeps any extra height below the grid and the
// panel.
TfraESCTable::TfraESCTable(QWidget* Owner)
    : QWidget(Owner),
      grdMain(new QTableView(this)),
      pnlTrackBar(new QWidget(this)),
      tbrParamSet(new QSlider(Qt::Horizontal, pnlTrackBar)),
      FModel(new TESCTableModel(this)) {
    setObjectName(QStringLiteral("fraESCTable"));
    grdMain->setObjectName(QStringLiteral("grdMain"));
    pnlTrackBar->setObjectName(QStringLiteral("pnlTrackBar"));
    tbrParamSet->setObjectName(QStringLiteral("tbrParamSet"));
    resize(FrameWidth, FrameHeight);

    QFont GridFont(QStringLiteral("Tahoma"));
    GridFont.setPixelSize(GridFontPixelSize);
    grdMain->setFont(GridFont);
    grdMain->setHorizontalHeader(new TESCHeaderView(grdMain));
    // Sections can be resized by the user but are not clickable, so clicking a header does
    // nothing.
    grdMain->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grdMain->horizontalHeader()->setSectionsClickable(false);
    grdMain->verticalHeader()->hide();
    grdMain->verticalHeader()->setMinimumSectionSize(RowHeight);
    grdMain->verticalHeader()->setDefaultSectionSize(RowHeight);
    grdMain->setShowGrid(true);
    grdMain->setSelectionMode(QAbstractItemView::NoSelection);
    grdMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdMain->setTabKeyNavigation(true);
    grdMain->setItemDelegate(new TESCCellDelegate(grdMain));
    grdMain->setModel(FModel);
    // Provisional height until UpdateSizes sets it from the row count.
    grdMain->setFixedHeight(GridHeight);

    pnlTrackBar->hide();
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addWidget(grdMain);
    Layout->addWidget(pnlTrackBar);
    Layout->addStretch(1);
}

// Only stores the manager. Nothing is shown until UpdateWorkspace runs.
void TfraESCTable::Init(TVorlekInterfaceManager* Manager) {
    Fifm = Manager;
}

// While updates are locked, calls are dropped, not queued. The next call made while unlocked
// rebuilds from the manager as it is then.
void TfraESCTable::UpdateWorkspace() {
    if (FUpdateLocked)
        return;
    FModel->Rebuild(Fifm);
    UpdateSizes();
}

// Width of the widest caption in the grid's font; 0 when there are no rows.
int TfraESCTable::GetCaptionColumnWidth() const {
    const QFontMetrics Metrics(grdMain->font());
    int Width = 0;
    for (const TParamRec& Row : FModel->Rows())
        Width = std::max(Width, Metrics.horizontalAdvance(Row.Caption));
    return Width;
}

void TfraESCTable::UpdateColumnWidths() {
    // No columns means no manager, so there is nothing to size.
    if (FModel->columnCount() == 0)
        return;
    grdMain->setColumnWidth(0, GetCaptionColumnWidth() + CaptionColumnMargin);
    // Without an ESC slot there is nothing to share the room among.
    const int EscCount = FModel->MaxEscNum();
    if (EscCount == 0)
        return;
    int Room = grdMain->width() - RoomMargin;
    if (grdMain->verticalScrollBar()->isVisible())
        Room -= grdMain->verticalScrollBar()->width();
    // The header keeps a column no narrower than its least section size (short or no captions),
    // so the ESC columns share what the caption column really leaves.
    const int CaptionWidth = grdMain->columnWidth(0);
    // Example: a grid 768 wide, no scrollbar, caption column 150, 4 ESCs: Room is 762, and
    // (762-150)/4-2 = 151 pixels per column. A column is never narrower than 1.
    const int EscWidth = std::max((Room - CaptionWidth) / EscCount - ColumnGap, 1);
    for (int Col = 1; Col <= EscCount; ++Col)
        grdMain->setColumnWidth(Col, EscWidth);
}

// Before an ESC was checked or read, there are neither rows nor slot captions: an empty header
// bar would only look broken.
bool TfraESCTable::HasSomethingToHead() const {
    if (FModel->rowCount() > 0)
        return true;
    // Column 0 is the caption column, so only the slot columns' captions count.
    for (int Col = 1; Col < FModel->columnCount(); ++Col) {
        if (!FModel->headerData(Col, Qt::Horizontal).toString().isEmpty())
            return true;
    }
    return false;
}

// The header is shown or hidden first, then the widths are set. The grid's fixed height is
// rows*20+56. The page's minimum is that height plus the panel when it is visible, but never below
// MinFrameHeight, and the page is resized to exactly that minimum. Example: 12 rows give 296, and
// with the panel hidden the page becomes max(296, 432) = 432 high.
void TfraESCTable::UpdateSizes() {
    grdMain->horizontalHeader()->setVisible(HasSomethingToHead());
    UpdateColumnWidths();
    for (int Row = 0; Row < FModel->rowCount(); ++Row)
        grdMain->setRowHeight(Row, RowHeight);
    const int Height = FModel->rowCount() * RowHeight + GridExtraHeight;
    grdMain->setFixedHeight(Height);
    const int PanelHeight = pnlTrackBar->isHidden() ? 0 : pnlTrackBar->height();
    setMinimumHeight(std::max(Height + PanelHeight, MinFrameHeight));
    resize(width(), minimumHeight());
}

// The columns share the grid's width, also after the window changed size.
void TfraESCTable::resizeEvent(QResizeEvent* Event) {
    // The base class handles the event first, then the widths are shared out again.
    QWidget::resizeEvent(Event);
    UpdateColumnWidths();
}
