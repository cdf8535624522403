#include "foundation/feedback/msg_box_fit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// A line is kept whole up to this share of the screen's width.
constexpr double cMostOfTheScreen = 0.7;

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

// What the box's layout sets beside its label: the margins, the icon and the space after it.
int BesideTheLabel(QMessageBox& Box, QLabel& Label) {
    constexpr int cProbe = 10000;  // wider than anything else in the box
    Label.setMinimumWidth(cProbe);
    Box.layout()->invalidate();
    return Box.layout()->totalMinimumSize().width() - cProbe;
}

int WidestLine(const QString& Text, const QFontMetrics& Metrics) {
    int Widest = 0;
    for (const QString& Line : Text.split(u'\n'))
        Widest = std::max(Widest, Metrics.horizontalAdvance(Line));
    return Widest;
}

// Qt wraps a box's text at about 500 pixels, which breaks the result lines of a flash or verify
// run in the middle. The label is made as wide as its widest line, up to most of the screen but
// never wider than the box leaves it: a longer line wraps (a path after a "/").
void KeepLinesWhole(QMessageBox& Box, const QString& Text) {
    auto* Label = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QScreen* Screen = Box.screen();
    if (!Label || !Screen || !Box.layout())
        return;
    Box.ensurePolished();
    const int Widest = WidestLine(Text, QFontMetrics(Label->font()));
    const int ScreenWidth = Screen->availableGeometry().width();
    const int MostOfTheScreen = static_cast<int>(ScreenWidth * cMostOfTheScreen);
    const int Room = WidestBox(ScreenWidth) - BesideTheLabel(Box, *Label);
    Label->setMinimumWidth(std::min({Widest + 1, MostOfTheScreen, Room}));
}

}  // namespace

void FitMessageBoxToScreen(QMessageBox& Box, const QString& Text) {
    MakeOnParentsScreen(Box);
    KeepLinesWhole(Box, Text);
}
