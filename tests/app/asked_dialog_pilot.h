#pragma once

// Answers the dialogs an action asks as a pilot does on the screen: each step waits for the modal
// window it names and runs inside that window's own loop, while the action that asked still
// holds the rest of the program's input. Clicks and keys go through the windows as the platform
// sends them: to the window under the pointer, or to an open list, completer or menu, which takes
// every click and key while it is up. A dialog a step leaves open is closed with a failure, so a
// dialog that no longer answers fails the test instead of hanging it.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <deque>
#include <functional>
#include <utility>

namespace asked_dialog {

// The window that takes the pointer's clicks: an open popup, else the one under the pointer.
inline QWidget* ClickedWindow(QWidget& Widget) {
    QWidget* Popup = QApplication::activePopupWidget();
    return Popup ? Popup : Widget.window();
}

// A click with Button at Pos of Widget (its middle when Pos is null). Only the click is
// delivered: a dialog it closes is freed, as on the screen, once the dialog's own loop has ended.
inline void ClickAt(QWidget& Widget, QPoint Pos = {}, Qt::MouseButton Button = Qt::LeftButton) {
    if (Pos.isNull())
        Pos = Widget.rect().center();
    QWidget* Window = ClickedWindow(Widget);
    QWindow* Handle = Window->windowHandle();
    const QPoint Local = Window->mapFromGlobal(Widget.mapToGlobal(Pos));
    const QPointF Global = Handle->mapToGlobal(Local);
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    qt_handleMouseEvent(Handle, Local, Global, Button, Button, QEvent::MouseButtonPress,
                        Qt::NoModifier, ++QTest::lastMouseTimestamp);
    qt_handleMouseEvent(Handle, Local, Global, Qt::NoButton, Button, QEvent::MouseButtonRelease,
                        Qt::NoModifier, ++QTest::lastMouseTimestamp);
}

// The window that takes the keys: an open popup, which holds the keyboard, else the one that has
// the focus.
inline QWindow* KeyboardWindow() {
    QWidget* Popup = QApplication::activePopupWidget();
    return Popup ? Popup->windowHandle() : QGuiApplication::focusWindow();
}

inline void PressKey(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QWindow* Window = KeyboardWindow();
    ASSERT_NE(Window, nullptr) << "no window has the keyboard";
    QTest::keyClick(Window, Key, Modifiers);
}

inline void TypeText(const char* Text) {
    for (const char* Char = Text; *Char; ++Char) {
        QWindow* Window = KeyboardWindow();
        ASSERT_NE(Window, nullptr) << "no window has the keyboard";
        QTest::keyClick(Window, *Char);
    }
}

inline bool ListShown(const QAbstractItemView& List) {
    return List.isVisible() && QApplication::activePopupWidget() == List.window();
}

// Opens Combo's list with a click on the box.
inline void OpenList(QComboBox& Combo) {
    ClickAt(Combo);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ListShown(*Combo.view()); }, 5000))
        << Combo.objectName().toStdString() << ": its list did not open";
}

// A click on Row of an open list (a combo box's list, a completer's).
inline void ClickRow(QAbstractItemView& List, int Row) {
    const QModelIndex Index = List.model()->index(Row, 0, List.rootIndex());
    List.scrollTo(Index);
    const QRect Rect = List.visualRect(Index);
    ClickAt(*List.viewport(), QPoint(Rect.left() + 4, Rect.center().y()));
}

// Opens Widget's menu with a right click and runs Steps inside the menu's own loop (a menu that
// runs its own loop returns from the click only once it has closed); a menu the steps leave open
// is closed with a failure. False when no menu opened.
inline bool UseMenuOf(QWidget& Widget, const std::function<void(QMenu& Menu)>& Steps) {
    bool Opened = false;
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!Menu)
            return;
        Watch.stop();
        Opened = true;
        Steps(*Menu);
        if (QApplication::activePopupWidget() == Menu) {
            ADD_FAILURE() << "the menu no longer answers";
            Menu->close();
        }
    });
    Watch.start(5);
    ClickAt(Widget, {}, Qt::RightButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, 5000));
    // The window below a closed menu has the keyboard again, as the desktop gives it back. Qt may
    // still count that window active while no window has the keyboard (a menu that took it has
    // gone), so the wait is for the keyboard itself.
    QWidget* Window = Widget.window();
    Window->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return KeyboardWindow() == Window->windowHandle(); }, 5000))
        << "the window below the menu did not get the keyboard back";
    return Opened;
}

}  // namespace asked_dialog

class TAskedDialogPilot {
  public:
    using TIs = std::function<bool(QWidget& Dialog)>;
    using TStep = std::function<void(QWidget& Dialog)>;

    TAskedDialogPilot() {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(5);
    }
    TAskedDialogPilot(const TAskedDialogPilot&) = delete;
    TAskedDialogPilot& operator=(const TAskedDialogPilot&) = delete;

    // Answers the next modal window that Is names with Step, which ends by closing it.
    void Then(TIs Is, TStep Step) { FSteps.push_back({std::move(Is), std::move(Step)}); }

    bool AllAnswered() const { return FSteps.empty() && !FBusy; }

    // The frame dialog that shows the frame named Name.
    static TIs Shows(const char* Name) {
        return [Name](QWidget& Dialog) { return Dialog.findChild<QWidget*>(Name) != nullptr; };
    }

  private:
    struct TAnswer {
        TIs Is;
        TStep Step;
    };

    void Poll() {
        QWidget* Modal = QApplication::activeModalWidget();
        // A pilot answers a dialog once it is up and has the keyboard.
        if (FBusy || FSteps.empty() || !Modal || !Modal->isActiveWindow() ||
            !FSteps.front().Is(*Modal))
            return;
        FBusy = true;
        const TStep Step = std::move(FSteps.front().Step);
        FSteps.pop_front();
        QPointer<QWidget> Dialog = Modal;
        Step(*Modal);
        // A dialog closes at once; its host form is freed only once its own loop has ended.
        if (Dialog && Dialog->isVisible()) {
            ADD_FAILURE() << Dialog->metaObject()->className() << " no longer answers";
            CloseEverything(*Dialog);
        }
        FBusy = false;
    }

    static void CloseEverything(QWidget& Dialog) {
        while (QWidget* Popup = QApplication::activePopupWidget())
            Popup->close();
        if (auto* Box = qobject_cast<QDialog*>(&Dialog))
            Box->done(QDialog::Rejected);
        else
            Dialog.close();
    }

    std::deque<TAnswer> FSteps;
    bool FBusy = false;
    QTimer FTimer;
};
