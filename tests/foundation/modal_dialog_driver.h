#pragma once

// Drives frame dialogs offscreen: steps run inside the modal loop of the dialog that the next
// ShowModalDlg opens, keys go to the widget that has the focus.

#include "foundation/feedback/frame_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <functional>

inline TfrmModalDlg* ActiveModalDlg() {
    return qobject_cast<TfrmModalDlg*>(QApplication::activeModalWidget());
}

inline void PressKey(QWidget* Dialog, int Key, const QString& Text = {}) {
    QWidget* Target = Dialog->focusWidget() ? Dialog->focusWidget() : Dialog;
    QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(Target, &Press);
}

inline void WhenModalShown(std::function<void(TfrmModalDlg*)> Steps) {
    QTimer::singleShot(0, [Steps = std::move(Steps)] {
        QPointer<TfrmModalDlg> Dialog = ActiveModalDlg();
        ASSERT_NE(Dialog, nullptr);
        Steps(Dialog);
        // Whatever the steps did, never leave a modal loop running.
        if (Dialog && Dialog->isVisible()) {
            ADD_FAILURE() << "dialog still open";
            Dialog->CloseDialog();
        }
    });
}

// Host forms free themselves when the GUI next runs; tests without an event loop run it here.
inline void DeletePendingForms() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
