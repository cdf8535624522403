#include "app/data_module/lazy_icon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QImage>
#include <QPixmap>

namespace {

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

    const QImage Drawn = Copy.pixmap(24, 24).toImage();
    EXPECT_EQ(Made, 1);
    EXPECT_EQ(Drawn.pixelColor(12, 12), QColor(Qt::red));
    EXPECT_EQ(Drawn, RedSquare().pixmap(24, 24).toImage());
    EXPECT_EQ(Icon.pixmap(24, 24, QIcon::Disabled).toImage(),
              RedSquare().pixmap(24, 24, QIcon::Disabled).toImage());
    EXPECT_EQ(Icon.actualSize(QSize(48, 48)), QSize(24, 24));
    EXPECT_EQ(Made, 1);
}

TEST(LazyIcon, IsNullWhenItsMakerGivesNothing) {
    EXPECT_TRUE(LazyIcon([] { return QIcon(); }).isNull());
    EXPECT_TRUE(LazyIcon([] { return QIcon(); }).pixmap(24, 24).isNull());
    EXPECT_FALSE(LazyIcon(RedSquare).isNull());
}

}  // namespace
