/*
 * Checks that DeliverGuarded and the Guarded slot wrappers keep exceptions inside. A callback's
 * result passes through, EAbort ends silently with false, and any other exception becomes an error
 * box. The boxes go through scripted message dialogs that record them rather than show them. A box
 * that itself throws is swallowed as well.
 */
#include "foundation/feedback/guarded_application.h"

#include "common/scripted_msg_dialogs.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/string_format.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSpinBox>

#include <stdexcept>

TEST(GuardedApplication, DeliveryResultPassesThrough) {
    TScriptedMsgDialogs Dialogs;
    EXPECT_TRUE(DeliverGuarded([] { return true; }));
    EXPECT_FALSE(DeliverGuarded([] { return false; }));
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST(GuardedApplication, SilentAbortShowsNothing) {
    TScriptedMsgDialogs Dialogs;
    // EAbort ends delivery with false and shows no box.
    EXPECT_FALSE(DeliverGuarded([]() -> bool { throw EAbort(); }));
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST(GuardedApplication, OtherExceptionsEndInAnErrorBox) {
    TScriptedMsgDialogs Dialogs;
    EXPECT_FALSE(DeliverGuarded([]() -> bool { throw std::runtime_error("Port vanished"); }));
    EXPECT_FALSE(
        DeliverGuarded([]() -> bool { return FormatStr("%d", {QString("x")}).isEmpty(); }));
    // A thrown value that is not an exception object still gets a box, with the text "Unknown
    // error".
    EXPECT_FALSE(DeliverGuarded([]() -> bool { throw 42; }));
    ASSERT_EQ(Dialogs.Boxes.size(), 3u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
    EXPECT_EQ(Dialogs.Texts(),
              QStringList({"Port vanished", "Format '%d' invalid or incompatible with argument",
                           "Unknown error"}));
}

// The box itself failing must not let the exception out either.
class TFailingDialogs : public TScriptedMsgDialogs {
  public:
    // Throws from the error box itself, so the path that reports a failure is made to fail too.
    TModalResult ShowMessageBox(const TMsgBoxRequest&) override {
        throw std::runtime_error("no screen");
    }
};

TEST(GuardedApplication, AFailingErrorBoxDoesNotLetTheExceptionOut) {
    TFailingDialogs Dialogs;
    EXPECT_FALSE(DeliverGuarded([]() -> bool { throw std::runtime_error("first"); }));
}

// Slots catch at their own boundary: nothing they throw reaches Qt's frames, so a plain
// QApplication (no guarded notify) sees no exception either.
class TThrowingReceiver : public QObject {
  public:
    void Click() { throw std::runtime_error("Click failed"); }
    void Change(int Value) {
        // Last is set before the throw, which shows the slot received its argument even though
        // EAbort leaves no box.
        Last = Value;
        throw EAbort();
    }
    int Last = 0;
};

TEST(GuardedApplication, GuardedSlotsCatchAtTheirBoundary) {
    TScriptedMsgDialogs Dialogs;
    TThrowingReceiver Receiver;
    QPushButton Button;
    QSpinBox Spin;
    // Guarded wraps either a member function together with its receiver or a plain lambda.
    QObject::connect(&Button, &QPushButton::clicked, &Receiver,
                     Guarded(&Receiver, &TThrowingReceiver::Click));
    QObject::connect(&Button, &QPushButton::pressed, &Receiver,
                     Guarded([] { throw std::runtime_error("Pressed failed"); }));
    QObject::connect(&Spin, &QSpinBox::valueChanged, &Receiver,
                     Guarded(&Receiver, &TThrowingReceiver::Change));
    EXPECT_NO_THROW(Button.click());
    EXPECT_NO_THROW(Spin.setValue(7));
    EXPECT_EQ(Receiver.Last, 7);  // the argument arrives
    // QAbstractButton::click emits pressed before clicked, so the lambda's message comes first;
    // the spin box's EAbort adds no text.
    EXPECT_EQ(Dialogs.Texts(), QStringList({"Pressed failed", "Click failed"}));
}
