// Pictures of the main window as a pilot sees it. With VORLEK_SHOTS_DIR set, the pictures are
// kept there as PNG files to be looked at.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>

namespace {

void Keep(QWidget& Window, const QString& Name) {
    // Under Xvfb the picture is taken from the screen, as a person would see the window.
    const bool OnScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    const QPixmap Picture = OnScreen ? Window.screen()->grabWindow(Window.winId()) : Window.grab();
    ASSERT_FALSE(Picture.isNull());
    const QString Dir = qEnvironmentVariable("VORLEK_SHOTS_DIR");
    if (!Dir.isEmpty()) {
        ASSERT_TRUE(Picture.save(QDir(Dir).filePath(Name + QStringLiteral(".png"))));
    }
}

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
        Keep(Form, QStringLiteral("main_%1").arg(Tabs->widget(i)->objectName()));
    }
}

}  // namespace
