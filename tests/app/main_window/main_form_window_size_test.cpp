// The window's size as a pilot uses it beside four ESCs behind a 4-way adapter: the ESC Setup page
// gets its size back after every other page, and nothing under the pointer moves during a flash.

#include "app/four_way_fixture.h"

#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <climits>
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

// The buttons stay where the pointer left them: the window is as wide during a flash of every ESC
// as it was before it.
TEST_F(TWindowSizeFixture, TheWindowKeepsItsWidthThroughAFlash) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    QDir().mkpath(HexDir());
    PutNewerFirmware(HexDir());
    ASSERT_NO_FATAL_FAILURE(ShowCheckedFlashPage(Form));
    const int Before = SettledSize(Form).width();
    int Narrowest = INT_MAX;
    int Widest = 0;
    QTimer Watch;
    Watch.setInterval(1);
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        Narrowest = std::min(Narrowest, Form.width());
        Widest = std::max(Widest, Form.width());
    });
    Watch.start();
    FPage->actFlashSelectedESC->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 120000));
    SettledSize(Form);
    Watch.stop();
    EXPECT_EQ(Narrowest, Before);
    EXPECT_EQ(Widest, Before);
    EXPECT_EQ(Form.width(), Before);
}

}  // namespace
