// What the hold of input still keeps out while it lets an asked dialog's lists work: a menu opened
// from the main window chooses nothing, the main window's shortcuts start nothing, a Tab reaches
// no control of its pages, and text an input method commits or a drop brings reaches no editor.

#include "foundation/feedback/cancel_only_input.h"

#include "common/handed_text.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace {

// A main window with an editor and a menu, and a count of what its actions started.
class HeldInput : public testing::Test {
  protected:
    void SetUp() override {
        auto* Column = new QVBoxLayout(&Window);
        Editor = new QPlainTextEdit(&Window);
        Column->addWidget(Editor);
        Menu = new QMenu(&Window);
        Item = Menu->addAction("Read Setup");
        Shortcut = new QAction("Write Setup", &Window);
        Shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        Window.addAction(Shortcut);
        for (QAction* Action : {Item, Shortcut})
            QObject::connect(Action, &QAction::triggered, [this] { ++Started; });
        Window.resize(400, 300);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
        Editor->setFocus();
    }

    void TearDown() override {
        Menu->close();
        Window.close();
    }

    QWidget Window;
    QPlainTextEdit* Editor = nullptr;
    QMenu* Menu = nullptr;
    QAction* Item = nullptr;
    QAction* Shortcut = nullptr;
    int Started = 0;
};

TEST_F(HeldInput, AMenuOfTheMainWindowChoosesNothing) {
    const TCancelOnlyInput Hold;
    Menu->popup(Window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == Menu; }, 5000));
    const QPoint At = Menu->actionGeometry(Item).center();
    QTest::mouseClick(Menu->windowHandle(), Qt::LeftButton, {}, At);
    QTest::keyClick(Menu->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(Started, 0);
}

TEST_F(HeldInput, TheMainWindowsShortcutsAndTabReachNothing) {
    const TCancelOnlyInput Hold;
    QTest::keyClick(Window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(Window.windowHandle(), Qt::Key_Tab);
    QTest::keyClick(Window.windowHandle(), Qt::Key_A);
    EXPECT_EQ(Started, 0);
    EXPECT_TRUE(Editor->toPlainText().isEmpty()) << Editor->toPlainText().toStdString();
}

// The same input reaches the window once the hold has ended: the cases above held it back.
TEST_F(HeldInput, WithoutAHoldTheSameInputArrives) {
    QTest::keyClick(Window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(Window.windowHandle(), Qt::Key_A);
    EXPECT_EQ(Started, 1);
    EXPECT_EQ(Editor->toPlainText(), "a");
    Menu->popup(Window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == Menu; }, 5000));
    QTest::mouseClick(Menu->windowHandle(), Qt::LeftButton, {},
                      Menu->actionGeometry(Item).center());
    EXPECT_EQ(Started, 2);
}

struct THandOver {
    const char* Name;
    std::function<void(QWidget& Editor, const QString& Text)> HandOver;
};

// Text handed to the editor while the hold lasts is lost; the same text handed over once it has
// ended arrives, so what the hold kept out would have arrived.
TEST_F(HeldInput, TextAnInputMethodCommitsOrADropBringsReachesTheEditorOnlyWithoutAHold) {
    const THandOver HandOvers[] = {
        {"input method", [](QWidget&, const QString& Text) { handed_text::Commit(Text); }},
        {"drop", [](QWidget& Editor, const QString& Text) { handed_text::Drop(Editor, Text); }},
    };
    for (const THandOver& Case : HandOvers) {
        SCOPED_TRACE(Case.Name);
        Editor->clear();
        ASSERT_EQ(QGuiApplication::focusObject(), Editor);
        {
            const TCancelOnlyInput Hold;
            Case.HandOver(*Editor, "Held");
            EXPECT_TRUE(Editor->toPlainText().isEmpty()) << Editor->toPlainText().toStdString();
        }
        Case.HandOver(*Editor, "Pilot");
        EXPECT_EQ(Editor->toPlainText().toStdString(), "Pilot");
    }
}

}  // namespace
