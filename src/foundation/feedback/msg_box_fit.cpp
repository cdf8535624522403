#include "foundation/feedback/msg_box_fit.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>

#include <algorithm>

namespace {

// A line is kept whole up to this share of the screen's width.
constexpr double cMostOfTheScreen = 0.7;
// Left on the screen for the borders and title bar the window manager puts around a box.
constexpr QSize cWindowFrame(16, 48);
// The space between a text that scrolls and its scroll bar.
constexpr int cBeforeScrollBar = 6;

// Qt sizes a box for the screen its window is on as it shows, before it centres the box over its
// parent, and a new window starts on the first screen: a box over a window on another screen
// would be sized for the first. Its window is made on its parent's screen instead.
void MakeOnParentsScreen(QMessageBox& Box) {
    const QWidget* Parent = Box.parentWidget();
    if (!Parent)
        return;
    Box.winId();
    Box.windowHandle()->setScreen(Parent->screen());
}

// The widest Qt makes a message box on a screen this wide: the whole width of a screen up to
// 1024 pixels wide; on a wider one 480 pixels less, and at most 1000. A label kept wider than the
// box then leaves for it is cut at the box's right edge.
int WidestBox(int ScreenWidth) {
    constexpr int cSmallScreen = 1024;
    constexpr int cBesideTheBox = 480;
    constexpr int cWidestBox = 1000;
    return ScreenWidth <= cSmallScreen ? ScreenWidth
                                       : std::min(ScreenWidth - cBesideTheBox, cWidestBox);
}

// What the box's layout sets beside its label, across and down: the margins, the icon and the
// space after it, the row of buttons.
QSize BesideTheLabel(QMessageBox& Box, QLabel& Label) {
    constexpr int cProbe = 10000;  // larger than anything else in the box
    Label.setMinimumSize(cProbe, cProbe);
    Box.layout()->invalidate();
    const QSize Beside = Box.layout()->totalMinimumSize() - QSize(cProbe, cProbe);
    Label.setMinimumSize(0, 0);
    return Beside;
}

int WidestLine(const QString& Text, const QFontMetrics& Metrics) {
    int Widest = 0;
    for (const QString& Line : Text.split(u'\n'))
        Widest = std::max(Widest, Metrics.horizontalAdvance(Line));
    return Widest;
}

int ScrollBarWidth(const QWidget& Box) {
    return Box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &Box);
}

int TextHeight(QLabel& Label, int Width) {
    Label.setWordWrap(true);
    return Label.heightForWidth(Width);
}

// A text too high for the screen scrolls inside the box, in a view of the label's width as high as
// the screen leaves it; the box's buttons stay on the screen.
void ScrollLabel(QMessageBox& Box, QLabel& Label, QSize ViewSize) {
    auto* Grid = qobject_cast<QGridLayout*>(Box.layout());
    const int Index = Grid ? Grid->indexOf(&Label) : -1;
    if (Index < 0)
        return;
    int Row = 0, Column = 0, Rows = 0, Columns = 0;
    Grid->getItemPosition(Index, &Row, &Column, &Rows, &Columns);
    Grid->removeWidget(&Label);
    auto* View = new QScrollArea(&Box);
    View->setObjectName(QStringLiteral("MsgScrollView"));
    View->setFrameShape(QFrame::NoFrame);
    View->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    View->setWidgetResizable(true);
    View->setWidget(&Label);
    View->setFixedSize(ViewSize);
    Label.setContentsMargins(0, 0, cBeforeScrollBar, 0);
    Label.setMinimumWidth(ViewSize.width() - ScrollBarWidth(Box));
    Grid->addWidget(View, Row, Column, Rows, Columns);
}

// Qt wraps a box's text at about 500 pixels, which breaks the result lines of a flash or verify
// run in the middle. The label is made as wide as its widest line, up to most of the screen but
// never wider than the box leaves it: a longer line wraps (a path after a "/"). A text too high
// for the screen at that width takes all the width the box leaves, and scrolls when that is not
// enough.
void KeepLinesWhole(QMessageBox& Box, const QString& Text) {
    auto* Label = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QScreen* Screen = Box.screen();
    if (!Label || !Screen || !Box.layout())
        return;
    Box.ensurePolished();
    const QRect Available = Screen->availableGeometry();
    const QSize Beside = BesideTheLabel(Box, *Label);
    const QSize Room =
        QSize(std::min(WidestBox(Available.width()), Available.width() - cWindowFrame.width()),
              Available.height() - cWindowFrame.height()) -
        Beside;
    const int MostOfTheScreen = static_cast<int>(Available.width() * cMostOfTheScreen);
    const int Width = std::min(
        {WidestLine(Text, QFontMetrics(Label->font())) + 1, MostOfTheScreen, Room.width()});
    if (TextHeight(*Label, Width) <= Room.height())
        Label->setMinimumWidth(Width);
    else if (TextHeight(*Label, Room.width()) <= Room.height())
        Label->setMinimumWidth(Room.width());
    else
        ScrollLabel(Box, *Label,
                    QSize(std::min(Width + cBeforeScrollBar + ScrollBarWidth(Box), Room.width()),
                          Room.height()));
}

}  // namespace

void FitMessageBoxToScreen(QMessageBox& Box, const QString& Text) {
    MakeOnParentsScreen(Box);
    KeepLinesWhole(Box, Text);
}
