/*
 * Paints two small board pictures into transparent pixmaps at run time. Board sets up the pixmap
 * and an antialiased painter with no outline pen, then hands the painter to a drawing function.
 * Each picture function passes a lambda that fills the board body, the metal socket, the black
 * parts and the rows of gold pins drawn by DrawPinRow.
 */
#include "interfacemaker/page/arduino_board_pictures.h"

#include <QPainter>

#include <functional>

namespace {

const QColor BoardBlue(0x00, 0x79, 0x9F);
const QColor ChipBlack(0x22, 0x22, 0x22);
const QColor PinGold(0xD4, 0xAF, 0x37);
const QColor Metal(0xC0, 0xC0, 0xC8);

// A row of header pins from (X, Y), Count pins Step apart along the x axis.
void DrawPinRow(QPainter& Painter, qreal X, qreal Y, int Count, qreal Step) {
    // The painter's brush stays gold after this call. Each pin is a square 0.55 of the step wide,
    // leaving a gap before the next one.
    Painter.setBrush(PinGold);
    for (int Index = 0; Index < Count; ++Index)
        Painter.drawRect(QRectF(X + Index * Step, Y, Step * 0.55, Step * 0.55));
}

QPixmap Board(const QSize& Size, const std::function<void(QPainter&)>& Draw) {
    QPixmap Picture(Size);
    // The transparent fill keeps everything outside the rounded board see-through.
    Picture.fill(Qt::transparent);
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    // With no pen, shapes are filled only, so their sizes are exactly the rectangles given.
    Painter.setPen(Qt::NoPen);
    Draw(Painter);
    return Picture;
}

}  // namespace

QPixmap ArduinoNanoPicture() {
    return Board(QSize(150, 56), [](QPainter& P) {
        P.setBrush(BoardBlue);
        P.drawRoundedRect(QRectF(10, 6, 136, 44), 3, 3);
        P.setBrush(Metal);
        P.drawRect(QRectF(0, 18, 18, 20));  // USB socket
        P.setBrush(ChipBlack);
        P.drawRect(QRectF(70, 18, 22, 22).translated(0, -1));
        DrawPinRow(P, 26, 8, 15, 8);
        DrawPinRow(P, 26, 44, 15, 8);
    });
}

QPixmap ArduinoUnoPicture() {
    return Board(QSize(150, 110), [](QPainter& P) {
        P.setBrush(BoardBlue);
        P.drawRoundedRect(QRectF(6, 4, 140, 102), 4, 4);
        P.setBrush(Metal);
        P.drawRect(QRectF(0, 14, 26, 24));  // USB socket
        P.setBrush(ChipBlack);
        P.drawRect(QRectF(0, 72, 22, 24));   // power jack
        P.drawRect(QRectF(60, 70, 72, 14));  // the chip in its socket
        DrawPinRow(P, 44, 8, 18, 5.5);
        DrawPinRow(P, 70, 98, 13, 5.5);
    });
}
