// The window's size as a pilot uses it beside four ESCs behind a 4-way adapter: the ESC Setup page
// gets its size back after every other page.

#include "app/four_way_fixture.h"

#include "operations/manager/interface_manager.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTabWidget>

#include <algorithm>
#include <vector>

namespace {

class TWindowSizeFixture : public TFourWayWindowFixture {
  protected:
    // The window's size once its layout has come to rest: unchanged over several passes of the
    // event loop (a loaded machine takes longer, never a fixed pause).
    static QSize SettledSize(QWidget& Window) {
        constexpr int cSamePasses = 4;
        QSize Last = Window.size();
        int Same = 0;
        QElapsedTimer Clock;
        Clock.start();
        while (Same < cSamePasses && Clock.elapsed() < 15000) {
            QTest::qWait(50);
            Same = Window.size() == Last ? Same + 1 : 0;
            Last = Window.size();
        }
        return Last;
    }

    static void ShowTab(TfrmVorlekPlovixMain& Form, int Tab) {
        Form.findChild<QTabWidget*>(QStringLiteral("pgcMain"))->setCurrentIndex(Tab);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Form.PageIndexCurrent() == Tab && Form.ControlsEnabled(); }, 10000));
    }
};

TEST_F(TWindowSizeFixture, TheSetupPageGetsItsSizeBackAfterEveryOtherPage) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    ReadSetup(Form);
    const QSize OnSetup = SettledSize(Form);
    const struct {
        const char* Name;
        std::vector<int> Tabs;
    } Paths[] = {
        {"overview", {TfrmVorlekPlovixMain::tabESCTable}},
        {"ESC Flash", {TfrmVorlekPlovixMain::tabESCFlash}},
        {"overview, ESC Flash",
         {TfrmVorlekPlovixMain::tabESCTable, TfrmVorlekPlovixMain::tabESCFlash}},
        {"ESC Flash, overview",
         {TfrmVorlekPlovixMain::tabESCFlash, TfrmVorlekPlovixMain::tabESCTable}},
    };
    for (const auto& Path : Paths) {
        SCOPED_TRACE(Path.Name);
        for (const int Tab : Path.Tabs)
            ShowTab(Form, Tab);
        ShowTab(Form, TfrmVorlekPlovixMain::tabESCSetup);
        const QSize Back = SettledSize(Form);
        EXPECT_EQ(Back.width(), OnSetup.width());
        EXPECT_EQ(Back.height(), OnSetup.height());
    }
}

}  // namespace
