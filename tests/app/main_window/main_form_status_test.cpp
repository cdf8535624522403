// What the status bar says once an operation has ended: how it ended, or "Ready.", never the last
// step it was taking.

#include "app/main_window/main_form.h"

#include "app/app_fixture.h"
#include "foundation/feedback/info_display.h"
#include "operations/hex/hex_file.h"
#include "operations/manager/interface_manager.h"
#include "sim/stk500v1_sim.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>

#include <functional>
#include <memory>

namespace {

class TStatusFixture : public TAppFixture {
  protected:
    TfrmVorlekPlovixMain& ReadyForm() {
        TfrmVorlekPlovixMain& Form = CreateForm();
        Form.show();
        WaitUntilReady(Form);
        return Form;
    }
    // The text the status bar shows once its short delay has passed: the label has taken the
    // window's status text, however late a busy machine runs the delay.
    static QString Shown(TfrmVorlekPlovixMain& Form) {
        const QLabel* Label = Form.findChild<QLabel*>(QStringLiteral("lblStatusBar"));
        (void)QTest::qWaitFor([&] { return Label->text() == Form.StatusBarText(); }, 10000);
        return Label->text();
    }
};

// An operation that reported its steps through the progress display, ended in each way.
TEST_F(TStatusFixture, EndOfAnOperationReplacesItsLastStep) {
    struct TCase {
        const char* Name;
        std::function<void(TfrmVorlekPlovixMain&)> Run;
        QString Expected;
    };
    const TCase Cases[] = {
        {"display closed",
         [](TfrmVorlekPlovixMain&) {
             TInfoScope Display(
                 ShowInfo(100, QStringLiteral("Reading Flash ..."), TInfoMode::_progressCancel));
             InfoSetText(QStringLiteral("Cmnd_STK_LEAVE_PROGMODE"));
         },
         QStringLiteral("Ready.")},
        {"cancelled by the user",
         [](TfrmVorlekPlovixMain& Form) {
             TInfoScope Display(
                 ShowInfo(100, QStringLiteral("Writing Flash ..."), TInfoMode::_progressCancel));
             Form.findChild<QAction*>(QStringLiteral("actAbort"))->trigger();
             ASSERT_TRUE(InfoCancelled());
             InfoSetText(QStringLiteral("Cmnd_STK_LEAVE_PROGMODE"));
         },
         QStringLiteral("Canceled")},
        // A short read opens no display: the end of the manager's action gives back the
        // controls, and with them the end of the text.
        {"short read without a display",
         [](TfrmVorlekPlovixMain& Form) {
             Form.Manager()->EnableControls(false);
             ShowInfo(16, QStringLiteral("Reading Flash ..."), TInfoMode::_progress, false);
             Form.Manager()->EnableControls(true);
         },
         QStringLiteral("Ready.")},
        {"a result of the operation stays",
         [](TfrmVorlekPlovixMain& Form) {
             Form.Manager()->EnableControls(false);
             {
                 TInfoScope Display(ShowInfo(100, QStringLiteral("Reading Flash ..."),
                                             TInfoMode::_progressCancel));
             }
             Form.Manager()->SetLastResultMsg(QStringLiteral("ESC#1 setup read successfully"));
             Form.Manager()->EnableControls(true);
         },
         QStringLiteral("ESC#1 setup read successfully")},
    };
    TfrmVorlekPlovixMain& Form = ReadyForm();
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Case.Run(Form);
        EXPECT_EQ(Form.StatusBarText().toStdString(), Case.Expected.toStdString());
        EXPECT_EQ(Shown(Form).toStdString(), Case.Expected.toStdString());
    }
}

// A tab or an interface switch leaves the status bar saying "Ready.", not empty.
TEST_F(TStatusFixture, ATabOrInterfaceSwitchEndsWithReady) {
    TfrmVorlekPlovixMain& Form = ReadyForm();
    auto* Tabs = Form.findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    const auto Tab = [Tabs](int Index) { return [Tabs, Index] { Tabs->setCurrentIndex(Index); }; };
    const auto Kind = [&Form](const char* Action) {
        return
            [&Form, Action] { Form.findChild<QAction*>(QString::fromLatin1(Action))->trigger(); };
    };
    const struct {
        const char* Name;
        std::function<void()> Switch;
    } Cases[] = {
        {"overview", Tab(TfrmVorlekPlovixMain::tabESCTable)},
        {"ESC Flash", Tab(TfrmVorlekPlovixMain::tabESCFlash)},
        {"ESC Setup", Tab(TfrmVorlekPlovixMain::tabESCSetup)},
        {"4-way interface", Kind("act_K_Vorlek32_VKB_4wif_Intf")},
        {"flight controller", Kind("act_M_Vorlek32_VKB_CF_Intf")},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Form.Manager()->SetLastResultMsg(QStringLiteral("ESC#1 setup read successfully"));
        Case.Switch();
        EXPECT_EQ(Form.StatusBarText().toStdString(), "Ready.");
        EXPECT_EQ(Shown(Form).toStdString(), "Ready.");
    }
}

// A flash reports its steps faster than the status bar's short delay: the bar follows them while
// they come, and a text of an earlier ESC's flash does not stay through the later ones. Here a
// step comes every few milliseconds, the window running between them.
TEST_F(TStatusFixture, StepsComingFasterThanTheDelayAreShownWhileTheyCome) {
    constexpr int StepMs = 5;
    constexpr int BoundMs = 10000;
    TfrmVorlekPlovixMain& Form = ReadyForm();
    const auto* Label = Form.findChild<QLabel*>(QStringLiteral("lblStatusBar"));
    const QString Earlier = QStringLiteral("ESC#1: Flashed \"DEMO_ESC\" successfully in 3.10 s");
    Form.Manager()->SetLastResultMsg(Earlier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Label->text() == Earlier; }, 5000));

    const QString Later = QStringLiteral("ESC#2: Writing Flash ...");
    int Steps = 0;
    QElapsedTimer Took;
    Took.start();
    while (!Label->text().startsWith(Later) && Took.elapsed() < BoundMs) {
        InfoSetText(QStringLiteral("%1 block %2").arg(Later).arg(++Steps));
        QCoreApplication::processEvents(QEventLoop::AllEvents, StepMs);
        QThread::msleep(StepMs);
    }
    EXPECT_TRUE(Label->text().startsWith(Later))
        << "the status bar showed \"" << Label->text().toStdString() << "\" through " << Steps
        << " later steps";
}

// An Arduino made into an interface on the Make interfaces page, as a pilot does it.
class TArduinoFixture : public TStatusFixture {
  protected:
    void SetUp() override {
        TStatusFixture::SetUp();
        PlugIn(FSim);
    }
    std::shared_ptr<TStk500v1Sim> FSim = std::make_shared<TStk500v1Sim>();
};

TEST_F(TArduinoFixture, ArduinoFlashEndsWithReady) {
    QDir().mkpath(sArduino4wifDir);
    ASSERT_TRUE(SaveBinAsHexFile(QByteArray(3000, '\x5A'), 0,
                                 sArduino4wifDir + QStringLiteral("4wArduino_Nano_16_a.hex"),
                                 false));
    TfrmVorlekPlovixMain& Form = ReadyForm();
    auto* Tabs = Form.findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    Tabs->setCurrentIndex(TfrmVorlekPlovixMain::tabMakeInterfaces);
    ASSERT_EQ(Form.PageIndexCurrent(), TfrmVorlekPlovixMain::tabMakeInterfaces);
    // The page's own list of ports, where the pilot picks the Arduino's.
    auto* Ports = Tabs->currentWidget()->findChild<QComboBox*>(QStringLiteral("cbxComPorts"));
    ASSERT_NE(Ports, nullptr);
    Ports->showPopup();
    QAbstractItemView* List = Ports->view();
    const int Arduino = Ports->findText(FRig->DevicePath());
    ASSERT_GE(Arduino, 0);
    List->setCurrentIndex(List->model()->index(Arduino, 0));
    QTest::keyClick(List, Qt::Key_Return);
    ASSERT_EQ(Ports->currentText(), FRig->DevicePath());
    // Yes to the confirmation (it defaults to No); the success box takes its default answer.
    FDialogs.Press(TMsgDlgBtn::mbYes);
    Form.findChild<QPushButton*>(QStringLiteral("btnMakeArduinoInterface"))->click();
    ASSERT_EQ(FDialogs.Texts().size(), 2);
    ASSERT_TRUE(FDialogs.Texts()[1].startsWith("Arduino flashed sucsessfully."))
        << FDialogs.Texts()[1].toStdString();
    EXPECT_EQ(Form.StatusBarText().toStdString(), "Ready.");
    EXPECT_EQ(Shown(Form).toStdString(), "Ready.");
}

}  // namespace
