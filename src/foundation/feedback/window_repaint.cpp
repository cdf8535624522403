#include "foundation/feedback/window_repaint.h"

#include <QWidget>
#include <QWindow>

bool ProcessFormPaint(QWidget* Form) {
    if (!Form || !Form->isVisible() || !Form->window()->windowHandle())
        return false;
    Form->repaint();
    return true;
}
