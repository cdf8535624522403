#include "foundation/feedback/cancel_only_input.h"

#include "foundation/feedback/info_display.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

// Events by which a user presses, types or chooses; moving the pointer over a page only hovers.
bool IsUserAction(QEvent::Type Type) {
    switch (Type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

}  // namespace

TCancelOnlyInput::TCancelOnlyInput() {
    if (QCoreApplication* App = QCoreApplication::instance())
        App->installEventFilter(this);
}

TCancelOnlyInput::~TCancelOnlyInput() {
    if (QCoreApplication* App = QCoreApplication::instance())
        App->removeEventFilter(this);
}

// A window only hands its input on to the widget under the pointer or in focus, where it is
// judged. A box opened meanwhile (the close question) is answered as usual: while it is up, Qt
// itself keeps the input from every other window.
bool TCancelOnlyInput::eventFilter(QObject* Watched, QEvent* Event) {
    if (!IsUserAction(Event->type()) || Watched->isWindowType() || InfoIsCancelControl(Watched))
        return false;
    const QWidget* Modal = QApplication::activeModalWidget();
    const auto* Widget = qobject_cast<const QWidget*>(Watched);
    return !(Modal && Widget && Widget->window() == Modal);
}
