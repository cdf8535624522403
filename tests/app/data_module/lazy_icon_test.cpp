/*
 * Tests that LazyIcon defers running its maker until a picture of the icon is first asked for.
 * Each test counts the maker's calls and compares the lazy icon with a red square made at once.
 * Copies made through an action share the one made picture. Sizing a button never makes it, but
 * drawing one does. A maker that gives nothing leaves the icon null only once it has been asked
 * for a picture.
 */
#include "app/data_module/lazy_icon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

namespace {

// The reference picture: a 24×24 red pixmap, made anew for each comparison.
QIcon RedSquare() {
    QPixmap Pixmap(24, 24);
    Pixmap.fill(Qt::red);
    return QIcon(Pixmap);
}

TEST(LazyIcon, IsMadeOnceWhenFirstDrawnAndItsCopiesShareIt) {
    int Made = 0;
    const QIcon Icon = LazyIcon([&] {
        ++Made;
        return RedSquare();
    });
    QAction Action;
    Action.setIcon(Icon);
    const QIcon Copy = Action.icon();
    EXPECT_EQ(Made, 0);

    // The first pixmap asked of the copy runs the maker. The later requests on the original
    // (disabled mode, actualSize) reuse that picture, so Made stays 1.
    const QImage Drawn = Copy.pixmap(24, 24).toImage();
    EXPECT_EQ(Made, 1);
    EXPECT_EQ(Drawn.pixelColor(12, 12), QColor(Qt::red));
    EXPECT_EQ(Drawn, RedSquare().pixmap(24, 24).toImage());
    EXPECT_EQ(Icon.pixmap(24, 24, QIcon::Disabled).toImage(),
              RedSquare().pixmap(24, 24, QIcon::Disabled).toImage());
    EXPECT_EQ(Icon.actualSize(QSize(48, 48)), QSize(24, 24));
    EXPECT_EQ(Made, 1);
}

// An entry of the image list stands for a picture: it counts as one until it is made.
TEST(LazyIcon, IsNullOnceItsMakerGaveNothing) {
    // The pixmap is asked for first, so the maker has run before isNull is checked.
    const QIcon Nothing = LazyIcon([] { return QIcon(); });
    EXPECT_TRUE(Nothing.pixmap(24, 24).isNull());
    EXPECT_TRUE(Nothing.isNull());
    const QIcon Red = LazyIcon(RedSquare);
    EXPECT_FALSE(Red.isNull());
    EXPECT_FALSE(Red.pixmap(24, 24).isNull());
    EXPECT_FALSE(Red.isNull());
}

// Laying out a window measures every button; only drawing one makes its picture.
TEST(LazyIcon, IsNotMadeToMeasureAButton) {
    int Made = 0;
    const QIcon Icon = LazyIcon([&] {
        ++Made;
        return RedSquare();
    });
    QToolButton Tool;
    QToolButton ToolMade;
    QPushButton Push(QStringLiteral("Read Setup"));
    QPushButton PushMade(QStringLiteral("Read Setup"));
    Tool.setIcon(Icon);
    Push.setIcon(Icon);
    ToolMade.setIcon(RedSquare());
    PushMade.setIcon(RedSquare());

    // Each size hint equals that of the same button holding a ready icon, yet Made stays 0.
    EXPECT_EQ(Tool.sizeHint(), ToolMade.sizeHint());
    EXPECT_EQ(Made, 0);
    EXPECT_EQ(Push.sizeHint(), PushMade.sizeHint());
    EXPECT_EQ(Made, 0);
    // Drawn, the button shows the picture.
    EXPECT_EQ(Tool.grab().toImage().pixelColor(Tool.rect().center()), QColor(Qt::red));
    EXPECT_EQ(Made, 1);
}

}  // namespace
