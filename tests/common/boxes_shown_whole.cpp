#include "common/boxes_shown_whole.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace {

const char* const CheckedProperty = "BoxShownWholeChecked";

// The part of a widget that its parents show, in its window's coordinates.
QRect VisiblePart(const QWidget& Widget) {
    QRect Visible = Widget.rect();
    for (const QWidget* Inner = &Widget; !Inner->isWindow(); Inner = Inner->parentWidget())
        Visible = Visible.translated(Inner->pos()).intersected(Inner->parentWidget()->rect());
    return Visible;
}

// What of a label's text the user cannot see: the lines as the label wraps them at its own width,
// each measured against the width of the label that its window shows; lines below the label's
// bottom, or below the window's where the label does not scroll.
void ExpectLabelShownWhole(const QLabel& Label) {
    const QRect Shown = VisiblePart(Label);
    const int WrapWidth = Label.wordWrap() ? Label.contentsRect().width() : QWIDGETSIZE_MAX;
    int Height = 0;
    for (const QString& Paragraph : Label.text().split(u'\n')) {
        QTextLayout Layout(Paragraph, Label.font());
        Layout.beginLayout();
        for (QTextLine Line = Layout.createLine(); Line.isValid(); Line = Layout.createLine()) {
            Line.setLineWidth(WrapWidth);
            const int Needed = static_cast<int>(std::ceil(Line.naturalTextWidth()));
            EXPECT_LE(Needed, Shown.width())
                << "cut: \"" << Paragraph.mid(Line.textStart(), Line.textLength()).toStdString()
                << "\" in a label " << Label.width() << " px wide of which " << Shown.width()
                << " px are shown";
        }
        Layout.endLayout();
        Height += static_cast<int>(std::ceil(Layout.boundingRect().height()));
    }
    EXPECT_LE(Height, Label.contentsRect().height()) << "lines cut off at the label's bottom";
    const auto* View = qobject_cast<const QScrollArea*>(Label.parentWidget()->parentWidget());
    if (!View || View->widget() != &Label)
        EXPECT_EQ(Shown.height(), Label.height()) << "lines cut off at the window's bottom";
    else
        EXPECT_GE(View->verticalScrollBar()->maximum(), Label.height() - Shown.height())
            << "lines the view cannot scroll to";
}

void KeepShot(QWidget& Box, const QString& Name) {
    const QString Dir = qEnvironmentVariable("VORLEK_SHOTS_DIR");
    if (!Dir.isEmpty())
        EXPECT_TRUE(Box.grab().save(QDir(Dir).filePath(Name + QStringLiteral(".png"))));
}

void ExpectBoxShownWhole(const QWidget& Box, const QScreen& Screen) {
    for (const QLabel* Label : Box.findChildren<QLabel*>())
        if (Label->isVisible() && !Label->text().isEmpty())
            ExpectLabelShownWhole(*Label);
    // Qt centres a box over its parent and keeps it on the screen, short of the frame's border
    // where the parent is larger than the screen: the box with its frame fits the screen, and
    // everything inside the frame is on it.
    const QRect Available = Screen.availableGeometry();
    EXPECT_TRUE(Available.contains(Box.geometry()) &&
                Box.frameGeometry().width() <= Available.width() &&
                Box.frameGeometry().height() <= Available.height())
        << "box " << Box.frameGeometry().width() << " x " << Box.frameGeometry().height() << " at "
        << Box.x() << ", " << Box.y() << " on a screen of " << Available.width() << " x "
        << Available.height() << " at " << Available.x() << ", " << Available.y();
}

}  // namespace

TBoxesShownWhole::TBoxesShownWhole(const QScreen& Screen, QString ShotName)
    : FScreen(Screen), FShotName(std::move(ShotName)), FWatch(new QTimer(this)) {
    FWatch->setInterval(5);
    connect(FWatch, &QTimer::timeout, this, &TBoxesShownWhole::CheckShownBox);
    FWatch->start();
}

// A box lets the events already waiting through before it opens: it is looked for until it is up.
void TBoxesShownWhole::CheckShownBox() {
    QWidget* Box = QApplication::activeModalWidget();
    if (!Box || !Box->isVisible() || Box->property(CheckedProperty).toBool())
        return;
    Box->setProperty(CheckedProperty, true);
    ++FChecked;
    SCOPED_TRACE(Box->metaObject()->className());
    EXPECT_EQ(Box->screen(), &FScreen);
    ExpectBoxShownWhole(*Box, FScreen);
    if (const auto* Message = qobject_cast<QMessageBox*>(Box))
        FTexts << Message->text();
    if (!FShotName.isEmpty())
        KeepShot(*Box, FChecked == 1 ? FShotName : FShotName + QStringLiteral("_%1").arg(FChecked));
    Box->close();
}
