#pragma once

// Text that reaches a window other than by keys, as the platform hands it over: an input method's
// commit, sent to the object in focus, and a drop, sent to the window under the pointer, which
// passes it on to the widget there.

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QWidget>
#include <QWindow>

namespace handed_text {

// An input method commits Text to whatever has the focus.
inline void Commit(const QString& Text) {
    QObject* Focus = QGuiApplication::focusObject();
    ASSERT_NE(Focus, nullptr) << "nothing has the focus";
    QInputMethodEvent Event;
    Event.setCommitString(Text);
    QCoreApplication::sendEvent(Focus, &Event);
}

// Text dragged from another program onto the middle of Target and dropped there. The drop is
// sent whether or not the enter was accepted, as a platform that does not wait for the answer
// sends it.
inline void Drop(QWidget& Target, const QString& Text) {
    QWindow* Handle = Target.window()->windowHandle();
    ASSERT_NE(Handle, nullptr) << "the target shows in no window";
    const QPoint At = Target.mapTo(Target.window(), Target.rect().center());
    QMimeData Data;
    Data.setText(Text);
    const Qt::DropActions Actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent Enter(At, Actions, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Handle, &Enter);
    QDragMoveEvent Move(At, Actions, &Data, Qt::LeftButton, Qt::NoModifier);
    if (Enter.isAccepted() && Enter.dropAction() != Qt::IgnoreAction) {
        Move.setDropAction(Enter.dropAction());
        Move.accept();
    }
    QCoreApplication::sendEvent(Handle, &Move);
    QDropEvent Dropped(At, Actions, &Data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Handle, &Dropped);
}

}  // namespace handed_text
