#include "foundation/feedback/window_repaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

bool ProcessFormPaint(QWidget* Form) {
    if (!Form || !Form->isVisible() || !Form->window()->windowHandle())
        return false;
    // What changed has asked its window for a paint; the window paints that part now, not all
    // of itself once more.
    QCoreApplication::sendPostedEvents(Form->window(), QEvent::UpdateRequest);
    return true;
}
