#include "foundation/feedback/cancel_only_input.h"

#include "foundation/feedback/info_display.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>

namespace {

// Events by which a user presses, types, chooses or hands over text (an input method's commit, a
// drop); moving the pointer over a page only hovers, and a drag that leaves changes nothing.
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
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// The widget an event's receiver belongs to: the receiver itself, or for an action or shortcut
// the widget that owns it.
QWidget* OwningWidget(QObject* Object) {
    while (Object && !Object->isWidgetType())
        Object = Object->parent();
    return static_cast<QWidget*>(Object);
}

// The top-level widget that shows Window, for a window known only by its native handle.
QWidget* WidgetOfWindow(const QWindow* Window) {
    for (QWidget* TopLevel : QApplication::topLevelWidgets())
        if (TopLevel->windowHandle() == Window)
            return TopLevel;
    return nullptr;
}

// The edit of Modal whose completer shows its list in Window.
QWidget* CompletedEdit(const QWidget* Window, const QWidget& Modal) {
    for (QLineEdit* Edit : Modal.findChildren<QLineEdit*>())
        if (Edit->completer() && Edit->completer()->popup() == Window)
            return Edit;
    return nullptr;
}

// The widget Window was opened from: its parent (a combo box's list, a menu), the window it
// stands over, or the edit whose completer shows it; none for a window of its own.
QWidget* OpenedFrom(const QWidget* Window, const QWidget& Modal) {
    if (QWidget* Parent = Window->parentWidget())
        return Parent;
    const QWindow* Handle = Window->windowHandle();
    if (Handle && Handle->transientParent())
        return WidgetOfWindow(Handle->transientParent());
    return CompletedEdit(Window, Modal);
}

// Whether Widget lies inside the box or dialog the running action asks (the active modal
// window), with the lists, completers and menus opened from it.
bool InsideAskedDialog(const QWidget* Widget) {
    const QWidget* Modal = QApplication::activeModalWidget();
    if (!Modal)
        return false;
    for (; Widget; Widget = OpenedFrom(Widget->window(), *Modal))
        if (Widget->window() == Modal)
            return true;
    return false;
}

bool IsFocusKey(const QEvent& Event) {
    if (Event.type() != QEvent::KeyPress)
        return false;
    const auto& Key = static_cast<const QKeyEvent&>(Event);
    return (Key.key() == Qt::Key_Tab || Key.key() == Qt::Key_Backtab) &&
           !(Key.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// Takes the focus to the display's Cancel, where the key that presses a button presses it. The
// focused control never sees the Tab: a list would move its current row on it, an editor take it
// as text.
void FocusCancel() {
    QWidget* Cancel = InfoCancelWidget();
    if (!Cancel)
        return;
    if (!Cancel->isActiveWindow())
        Cancel->window()->activateWindow();
    Cancel->setFocus(Qt::TabFocusReason);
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
// judged. A box or dialog the action asks is answered as usual, lists and menus included: while
// it is up, Qt itself keeps the input from every other window. Elsewhere Tab takes the focus to
// the display's Cancel, the one control a pilot with only a keyboard can use meanwhile.
bool TCancelOnlyInput::eventFilter(QObject* Watched, QEvent* Event) {
    if (!IsUserAction(Event->type()) || Watched->isWindowType() || InfoIsCancelControl(Watched))
        return false;
    QWidget* Widget = OwningWidget(Watched);
    if (InsideAskedDialog(Widget))
        return false;
    if (IsFocusKey(*Event))
        FocusCancel();
    return true;
}
