// Pictures of the main window as a pilot sees it. With VORLEK_SHOTS_DIR set, the pictures are
// kept there as PNG files to be looked at.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"

#include <gtest/gtest.h>

#include <QTabWidget>

namespace {

TEST_F(TAppFixture, ShotsOfEveryTab) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    auto* Tabs = Form.findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    ASSERT_NE(Tabs, nullptr);
    for (int i = 0; i < Tabs->count(); ++i) {
        if (!Tabs->isTabVisible(i))
            continue;
        Tabs->setCurrentIndex(i);
        Settle();
        KeepShot(Form, QStringLiteral("main_%1").arg(Tabs->widget(i)->objectName()));
    }
}

}  // namespace
