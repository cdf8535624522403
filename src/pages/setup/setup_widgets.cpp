#include "pages/setup/setup_widgets.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr char TextColorProperty[] = "TextColor";
constexpr char TagProperty[] = "Tag";
constexpr qreal CornerRadius = 4;
constexpr QRgb Black = 0xFF000000;

}  // namespace

TShapeBox::TShapeBox(bool Rounded, QWidget* Parent) : QWidget(Parent), FRounded(Rounded) {}

void TShapeBox::SetFill(QRgb Fill) {
    if (FFill == Fill)
        return;
    FFill = Fill;
    update();
}

void TShapeBox::SetStroke(QRgb Stroke) {
    if (FStroke == Stroke)
        return;
    FStroke = Stroke;
    update();
}

void TShapeBox::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    Painter.setRenderHint(QPainter::Antialiasing, FRounded);
    Painter.setBrush(qAlpha(FFill) ? QBrush(QColor::fromRgba(FFill)) : QBrush(Qt::NoBrush));
    Painter.setPen(qAlpha(FStroke) ? QPen(QColor::fromRgba(FStroke)) : QPen(Qt::NoPen));
    const QRectF Box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (FRounded)
        Painter.drawRoundedRect(Box, CornerRadius, CornerRadius);
    else
        Painter.drawRect(Box);
}

void TShapeBox::mouseReleaseEvent(QMouseEvent* Event) {
    if (rect().contains(Event->position().toPoint()))
        emit MouseUp(Event->button());
    QWidget::mouseReleaseEvent(Event);
}

void SetTextColor(QWidget* Widget, QRgb Color) {
    if (Widget->property(TextColorProperty).isValid() && TextColorOf(Widget) == Color)
        return;
    Widget->setProperty(TextColorProperty, static_cast<uint>(Color));
    // A label often sits on a coloured box; the sheet's window colour must not cover that.
    const QString Background = qobject_cast<QLabel*>(Widget)
                                   ? QStringLiteral(" background-color: transparent;")
                                   : QString();
    Widget->setStyleSheet(QStringLiteral("%1 { color: %2;%3 }")
                              .arg(QString::fromLatin1(Widget->metaObject()->className()),
                                   QColor::fromRgba(Color).name(QColor::HexRgb), Background));
}

QRgb TextColorOf(const QWidget* Widget) {
    const QVariant Color = Widget->property(TextColorProperty);
    return Color.isValid() ? static_cast<QRgb>(Color.toUInt()) : Black;
}

void SetFontPixelSize(QWidget* Widget, int PixelSize) {
    QFont Font = Widget->font();
    Font.setPixelSize(PixelSize);
    Widget->setFont(Font);
}

void SetFontBold(QWidget* Widget, bool Bold) {
    QFont Font = Widget->font();
    Font.setBold(Bold);
    Widget->setFont(Font);
}

void SetTag(QObject* Object, int Tag) {
    Object->setProperty(TagProperty, Tag);
}

int TagOf(const QObject* Object) {
    return Object ? Object->property(TagProperty).toInt() : 0;
}
