#include "pages/setup/setup_widgets.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionGroupBox>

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

void TTextColorGroupBox::initStyleOption(QStyleOptionGroupBox* Option) const {
    QGroupBox::initStyleOption(Option);
    if (!property(TextColorProperty).isValid())
        return;
    // Styles draw the title either in the option's text colour or in its palette's.
    const QColor Color = QColor::fromRgba(TextColorOf(this));
    Option->textColor = Color;
    Option->palette.setColor(QPalette::WindowText, Color);
}

TTextColorLabel::TTextColorLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
    // The page shows settings and names as the ESC gives them, never as markup.
    setTextFormat(Qt::PlainText);
}

TTextColorLabel::TTextColorLabel(QWidget* Parent) : TTextColorLabel(QString(), Parent) {}

bool TTextColorLabel::event(QEvent* Event) {
    const bool Handled = QLabel::event(Event);
    // A style sheet gives every widget its background when it polishes it; these events come
    // after that. The box behind the label shows through instead.
    if (Event->type() == QEvent::Polish || Event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_StyledBackground, false);
    return Handled;
}

// A label draws its text with a style sheet's colour over its own palette's: this one draws its
// text as the label would, in its own colour.
void TTextColorLabel::paintEvent(QPaintEvent* Event) {
    if (!property(TextColorProperty).isValid()) {
        QLabel::paintEvent(Event);
        return;
    }
    QPainter Painter(this);
    QPalette Palette = palette();
    Palette.setColor(foregroundRole(), QColor::fromRgba(TextColorOf(this)));
    style()->drawItemText(&Painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), Palette,
                          isEnabled(), text(), foregroundRole());
}

void SetTextColor(QWidget* Widget, QRgb Color) {
    if (Widget->property(TextColorProperty).isValid() && TextColorOf(Widget) == Color)
        return;
    Widget->setProperty(TextColorProperty, static_cast<uint>(Color));
    Widget->update();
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
