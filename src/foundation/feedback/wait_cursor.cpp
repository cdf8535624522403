#include "foundation/feedback/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

int32_t Count = 0;
// Whether our override cursor is on Qt's cursor stack, so we take off only what we put on.
bool HourglassShown = false;

void SetCursor(bool Hourglass) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (Hourglass && !HourglassShown)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (!Hourglass && HourglassShown)
        QGuiApplication::restoreOverrideCursor();
    HourglassShown = Hourglass;
}

}  // namespace

void BeginWaitCursor() {
    ++Count;
    if (Count > 0)
        SetCursor(true);
}

void EndWaitCursor() {
    --Count;
    if (Count <= 0)
        SetCursor(false);
}

int32_t WaitCursorCount() {
    return Count;
}
