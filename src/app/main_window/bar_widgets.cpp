#include "app/main_window/bar_widgets.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QToolButton>

void TPopupComboBox::showPopup() {
    FDroppedDown = true;
    if (OnPopup)
        OnPopup();
    // The list opens as wide as its longest entry, so long device paths show whole there while
    // the closed combo keeps its width.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 2 * view()->frameWidth());
    QComboBox::showPopup();
}

// Qt also calls this when the combo is disabled or freed with no list open; only a list that
// was open closes.
void TPopupComboBox::resizeEvent(QResizeEvent* Event) {
    QComboBox::resizeEvent(Event);
    if (OnResize)
        OnResize();
}

void TPopupComboBox::hidePopup() {
    QComboBox::hidePopup();
    if (!FDroppedDown)
        return;
    FDroppedDown = false;
    if (OnClosePopup)
        OnClosePopup();
}

void THintProgressBar::paintEvent(QPaintEvent* Event) {
    QProgressBar::paintEvent(Event);
    if (toolTip().isEmpty())
        return;
    QPainter Painter(this);
    Painter.setPen(Qt::black);
    Painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, toolTip());
}

void SetButtonTextColor(QToolButton* Button, uint32_t Color) {
    Button->setStyleSheet(Color == 0 ? QString()
                                     : QStringLiteral("QToolButton { color: %1; }")
                                           .arg(QColor::fromRgba(Color).name(QColor::HexArgb)));
}
