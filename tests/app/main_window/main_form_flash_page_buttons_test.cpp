// The ESC Flash page's Flash and Verify buttons follow one rule after every action of the window
// and every tick the pilot changes: on while the interface is connected, nothing runs and an ESC
// is ticked, off otherwise. The pilot's way through it: four ESCs behind a 4-way adapter or a
// flight controller, ESC#1 flashed alone, Read Setup, Write Setup on the ESC Setup page, back to
// the ESC Flash page with the other ESCs ticked, a Check, and the controls coming back over rows
// none of which is ticked before the pilot ticks ESC#2-4: the buttons then must not stay off
// until the next Check.

#include "app/four_esc_line_fixture.h"

#include "app/confirm_every_flash.h"
#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"

#include <QCheckBox>
#include <QDir>
#include <QTabWidget>

#include <string>

namespace {

constexpr int RunBoundMs = 60000;

class FlashPageButtonsTest : public TFourEscLineFixture,
                             public testing::WithParamInterface<TFourEscLine> {
  protected:
    void SetUp() override {
        TFourEscLineFixture::SetUp();
        PlugInEscs(GetParam());
        FWatchdog.SetBound(RunBoundMs);
    }

    // The rule, as the page shows it now; Step names the pilot's last step.
    void ExpectTheRule(TfrmVorlekPlovixMain& Form, TfraESCFlash& Page, const std::string& Step) {
        SCOPED_TRACE(Step);
        ASSERT_TRUE(Idle(Form));
        ASSERT_EQ(Form.findChild<QTabWidget*>("pgcMain")->currentIndex(),
                  TfrmVorlekPlovixMain::tabESCFlash);
        const bool On = Form.Manager()->InterfaceConnected() && Page.CountCheckedESC() > 0;
        EXPECT_EQ(Page.actFlashSelectedESC->isEnabled(), On)
            << Page.CountCheckedESC() << " ESCs ticked; boxes: " << Shown().toStdString();
        EXPECT_EQ(Page.actVerifySelectedESC->isEnabled(), On);
        EXPECT_EQ(Page.btnFlashSelectedESC->isEnabled(), On);
        EXPECT_EQ(Page.btnVerifySelectedESC->isEnabled(), On);
    }

    // The window's Action, until the window is idle again.
    void Run(TfrmVorlekPlovixMain& Form, const char* Action) {
        auto* Run = BarChild<QAction>(Form, Action);
        ASSERT_TRUE(Run->isEnabled()) << Action << " cannot be pressed";
        Run->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form); }, RunBoundMs))
            << Action << "; boxes: " << Shown().toStdString();
    }

    static void ShowTab(TfrmVorlekPlovixMain& Form, int Tab) {
        Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(Tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form); }, RunBoundMs));
    }

    // The pilot's click on row Esc's tick box, to tick it or to take the tick away.
    static void Tick(TfraESCFlash& Page, int Esc, bool Ticked) {
        QCheckBox* Box = Page.Row(Esc).CheckFlash;
        ASSERT_TRUE(Box->isEnabled()) << "ESC#" << Esc << " cannot be ticked";
        if (Box->isChecked() != Ticked)
            QTest::mouseClick(Box, Qt::LeftButton, {}, QPoint(8, Box->height() / 2));
        ASSERT_EQ(Box->isChecked(), Ticked) << "ESC#" << Esc;
    }

    TConfirmEveryFlash FConfirm;
};

TEST_P(FlashPageButtonsTest, FlashAndVerifyFollowTheRuleAfterEveryActionAndTick) {
    TfrmVorlekPlovixMain& Form = Ready();
    QDir().mkpath(HexDir());
    firmware_files::PutNewerFirmware(HexDir(), CodeBytes);
    TfraESCFlash& Page = *ShowFlashPage(Form, HexDir());
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "the page shown, nothing connected"));
    ASSERT_NO_FATAL_FAILURE(CheckAll(Form, "actReadSetup"));
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "the first Read Setup"));

    for (int Esc = 2; Esc <= EscCount; ++Esc)
        ASSERT_NO_FATAL_FAILURE(Tick(Page, Esc, false));
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "ESC#1 alone ticked"));
    ASSERT_NO_FATAL_FAILURE(Tick(Page, 1, false));
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "no ESC ticked"));
    ASSERT_NO_FATAL_FAILURE(Tick(Page, 1, true));
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "ESC#1 ticked again"));

    Page.actFlashSelectedESC->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form); }, RunBoundMs)) << Shown().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "ESC#1 flashed"));

    ASSERT_NO_FATAL_FAILURE(Run(Form, "actReadSetup"));
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "Read Setup after the flash"));

    ASSERT_NO_FATAL_FAILURE(ShowTab(Form, TfrmVorlekPlovixMain::tabESCSetup));
    ASSERT_NO_FATAL_FAILURE(Run(Form, "actWriteSetup"));
    ASSERT_NO_FATAL_FAILURE(ShowTab(Form, TfrmVorlekPlovixMain::tabESCFlash));
    for (int Esc = 2; Esc <= EscCount; ++Esc)
        ASSERT_NO_FATAL_FAILURE(Tick(Page, Esc, true));
    ASSERT_TRUE(Form.Manager()->InterfaceConnected());
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "back from Write Setup, ESC#2-4 ticked"));
    EXPECT_TRUE(Page.actFlashSelectedESC->isEnabled());
    EXPECT_TRUE(Page.actVerifySelectedESC->isEnabled());

    ASSERT_NO_FATAL_FAILURE(Run(Form, "actCheckMultiESC"));
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "Check"));

    // The controls come back over rows none of which is ticked; the pilot then ticks ESC#2-4.
    for (int Esc = 1; Esc <= EscCount; ++Esc)
        ASSERT_NO_FATAL_FAILURE(Tick(Page, Esc, false));
    ASSERT_NO_FATAL_FAILURE(Run(Form, "actConnect"));
    ASSERT_FALSE(Form.Manager()->InterfaceConnected()) << Shown().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "Disconnect"));
    ASSERT_NO_FATAL_FAILURE(Run(Form, "actConnect"));
    ASSERT_TRUE(Form.Manager()->InterfaceConnected()) << Shown().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "Connect"));
    for (int Esc = 2; Esc <= EscCount; ++Esc)
        ASSERT_NO_FATAL_FAILURE(Tick(Page, Esc, true));
    ASSERT_NO_FATAL_FAILURE(ExpectTheRule(Form, Page, "ESC#2-4 ticked after Connect"));
}

INSTANTIATE_TEST_SUITE_P(, FlashPageButtonsTest,
                         testing::Values(TFourEscLine::FourWay, TFourEscLine::FlightCtrl),
                         [](const testing::TestParamInfo<TFourEscLine>& Info) {
                             return std::string(FourEscLineName(Info.param));
                         });

}  // namespace
