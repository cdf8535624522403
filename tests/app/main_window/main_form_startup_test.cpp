// What the window does before and after it first appears: the settings page is filled once, with
// what the settings file chose, and a status text paints the status bar, not the whole window.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "operations/manager/interface_manager.h"
#include "pages/setup/esc_setup_page.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QTabWidget>

#include <optional>

namespace {

// Counts the paints a widget is given.
class TPaintWatch : public QObject {
  public:
    explicit TPaintWatch(QWidget* Widget) { Widget->installEventFilter(this); }
    int Paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

TEST_F(TAppFixture, TheSetupPageIsFilledOnceBeforeTheWindowAppears) {
    struct TCase {
        const char* Name;
        std::optional<TESCInterfaceType> Stored;
    };
    const TCase Cases[] = {
        {"fresh settings", std::nullopt},
        {"4-way", TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf},
        {"USB/Com", TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf},
        {"flight controller", TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        FForm.reset();
        if (Case.Stored)
            GetMainIniFile()->WriteInteger("Interface", "InterfaceType",
                                           static_cast<int32_t>(*Case.Stored));
        TfrmVorlekPlovixMain& Form = CreateForm();
        auto* Page = Form.findChild<TfraESCCombos*>(QStringLiteral("fraESCCombos1"));
        ASSERT_NE(Page, nullptr);
        Form.show();
        EXPECT_EQ(Page->RefreshCount(), 1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
        EXPECT_EQ(Page->RefreshCount(), 1);
        // The page shows the manager's settings as never read, on the kind the file chose.
        EXPECT_EQ(Form.Manager()->ESCInterfaceType(),
                  Case.Stored.value_or(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf));
        EXPECT_EQ(Page->findChild<QLabel*>(QStringLiteral("lblESC"))->text(), "Unknown ESC");
        EXPECT_EQ(Form.PageIndexCurrent(), TfrmVorlekPlovixMain::tabESCSetup);
    }
}

TEST_F(TAppFixture, AStatusTextPaintsTheStatusBarAndNotThePage) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    auto* Label = Form.findChild<QLabel*>(QStringLiteral("lblStatusBar"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Label->text() == "Ready."; }, 5000));
    Settle();
    TPaintWatch Page(Form.findChild<QWidget*>(QStringLiteral("pnlSetupMain")));
    TPaintWatch Status(Label);

    Form.SetStatusText(QStringLiteral("Reading Setup of ESC#1 ..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Label->text() == "Reading Setup of ESC#1 ..."; }));
    Settle();
    EXPECT_GT(Status.Paints, 0);
    EXPECT_EQ(Page.Paints, 0);
}

}  // namespace
