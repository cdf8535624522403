// The window as a pilot sees it: where the title stands, how tall the window is for the page
// shown, and what the status bar says once an operation has ended.

#include "app/main_window/main_form.h"

#include "app/connected_fixture.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/main_ini_file.h"
#include "motortests/motorpage/motor_control.h"
#include "operations/manager/interface_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <string>

namespace {

// Every style the Styles menu offers.
QStringList StyleNames() {
    QStringList Names;
    TMainIniFile* Ini = GetMainIniFile();
    for (int32_t i = 0; Ini && i < Ini->GetStyleNameCount(); ++i)
        Names << Ini->GetStyleName(i);
    return Names;
}

// The darkest grey of the pixels in Area, the text's colour on a light background.
int DarkestGrey(const QImage& Picture, const QRect& Area) {
    int Darkest = 255;
    for (int y = Area.top(); y <= Area.bottom(); ++y)
        for (int x = Area.left(); x <= Area.right(); ++x)
            Darkest = std::min(Darkest, qGray(Picture.pixel(x, y)));
    return Darkest;
}

class TLooksFixture : public TConnectedFixture {
  protected:
    static QTabWidget* Tabs(TfrmVorlekPlovixMain& Form) {
        return Form.findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    }
    static void ShowTab(TfrmVorlekPlovixMain& Form, int Tab) {
        Tabs(Form)->setCurrentIndex(Tab);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Form.PageIndexCurrent() == Tab && Form.ControlsEnabled(); }, 10000));
        Settle();
    }
};

// The product title keeps 10 px from the window's right edge, whatever moved the window's size.
TEST_F(TLooksFixture, TitleKeepsToTheRightEdge) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    auto* Title = Form.findChild<QLabel*>(QStringLiteral("HeaderLabel"));
    ASSERT_NE(Title, nullptr);
    const auto AtTheEdge = [&](const char* After) {
        SCOPED_TRACE(After);
        EXPECT_EQ(Title->x(), Form.width() - Title->width() - 10);
        EXPECT_GE(Title->width(), Title->fontMetrics().horizontalAdvance(Title->text()));
    };
    AtTheEdge("start");
    Connect(Form);
    Settle();
    AtTheEdge("connect");
    ShowTab(Form, TfrmVorlekPlovixMain::tabESCTable);
    AtTheEdge("overview");
    Form.resize(Form.width() + 240, Form.height());
    Settle();
    AtTheEdge("a wider window");
    ShowTab(Form, TfrmVorlekPlovixMain::tabESCSetup);
    AtTheEdge("back on ESC Setup");
}

// Pages that need more room than ESC Setup do not keep the window large once they are left.
TEST_F(TLooksFixture, WindowGivesBackTheRoomOfTheOverviewAndTheFlashPage) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Connect(Form);
    ReadSetup(Form);
    Settle();
    const QSize OnSetup = Form.size();
    ShowTab(Form, TfrmVorlekPlovixMain::tabESCTable);
    ShowTab(Form, TfrmVorlekPlovixMain::tabESCFlash);
    ShowTab(Form, TfrmVorlekPlovixMain::tabESCSetup);
    // On a loaded machine the layout settles the window's size some events later.
    (void)QTest::qWaitFor([&] { return Form.size() == OnSetup; }, 5000);
    EXPECT_EQ(Form.height(), OnSetup.height());
    EXPECT_EQ(Form.width(), OnSetup.width());
}

// A motor's value is read on its gauge: four digits fit the gauge's width.
TEST_F(TLooksFixture, MotorValuesFitTheirGauges) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    ShowTab(Form, TfrmVorlekPlovixMain::tabCFMotors);
    for (int Motor = 1; Motor <= 8; ++Motor) {
        SCOPED_TRACE(Motor);
        auto* Control =
            Form.findChild<TfraMotorControl*>(QStringLiteral("MotorControl%1").arg(Motor));
        ASSERT_NE(Control, nullptr);
        auto* Gauge = Control->findChild<QProgressBar*>(QStringLiteral("gauMotor"));
        auto* Value = Control->findChild<QLabel*>(QStringLiteral("LblValue"));
        for (const int PPM : {1000, 1371, 2000}) {
            Control->SetValuePPM(PPM);
            ASSERT_EQ(Value->text().toStdString(), std::to_string(PPM));
            EXPECT_LE(Value->fontMetrics().horizontalAdvance(Value->text()),
                      Gauge->contentsRect().width());
        }
    }
}

// An entry that cannot be used now is drawn in the style's disabled colour, lighter than the
// entries that can, in every style offered.
TEST_F(TLooksFixture, DisabledMenuEntriesAreGreyInEveryStyle) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    auto* Menu = Form.findChild<QMenu*>(QStringLiteral("mniESCSetup"));
    QAction* Disabled = Child<QAction>(Form, "actSaveSetupToIniFile");
    QAction* Enabled = Child<QAction>(Form, "actExit");
    ASSERT_FALSE(Disabled->isEnabled());
    ASSERT_TRUE(Enabled->isEnabled());
    for (const QString& Style : StyleNames()) {
        SCOPED_TRACE(Style.toStdString());
        Form.ApplyStyle(Style);
        ASSERT_EQ(GetMainIniFile()->GetActiveStyleName().toStdString(), Style.toStdString());
        Menu->popup(Form.mapToGlobal(QPoint(10, 20)));
        Settle();
        const QImage Picture = Menu->grab().toImage();
        // The text only: the entry's icon stands left of it.
        const auto TextOf = [&](QAction* Action) {
            return Menu->actionGeometry(Action).adjusted(30, 0, 0, 0);
        };
        EXPECT_GT(DarkestGrey(Picture, TextOf(Disabled)),
                  DarkestGrey(Picture, TextOf(Enabled)) + 60);
        Menu->close();
    }
}

// A setting that does not apply to the ESC is greyed, its title and its value, in every style;
// a value that applies shows its box behind it.
TEST_F(TLooksFixture, GreyedSettingsStayGreyInEveryStyle) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    Connect(Form);
    ReadSetup(Form);
    // Reversed: the center throttle counts only bidirectionally; no beacon: its delay is moot.
    TVorlek& Work = *Form.Manager()->VorlekWork();
    ASSERT_TRUE(Work.SetParameterValue(Eep_Pgm_Direction_ID, 2));
    ASSERT_TRUE(Work.SetParameterValue(Eep_Pgm_Beacon_Strength_ID, 0));
    Form.Manager()->SetupToControls();
    const auto GroupOf = [&](TVorlekParameterID ID) {
        auto* Group = Form.findChild<QGroupBox*>("grb_" + GetParameterName(ID));
        EXPECT_NE(Group, nullptr) << GetParameterName(ID).toStdString();
        return Group;
    };
    const auto ValueOf = [&](TVorlekParameterID ID) {
        auto* Label = Form.findChild<QLabel*>("lbl_" + GetParameterName(ID));
        EXPECT_NE(Label, nullptr) << GetParameterName(ID).toStdString();
        return Label;
    };
    const auto TitleArea = [&](QGroupBox* Group) {
        return QRect(Group->mapTo(&Form, QPoint(0, 0)),
                     QSize(Group->width(), Group->fontMetrics().height()));
    };
    const auto ValueArea = [&](QLabel* Label) {
        return QRect(Label->mapTo(&Form, QPoint(0, 0)), Label->size());
    };
    constexpr QRgb ValueBoxFill = 0xFFFF895E;
    for (const QString& Style : StyleNames()) {
        SCOPED_TRACE(Style.toStdString());
        Form.ApplyStyle(Style);
        ASSERT_EQ(GetMainIniFile()->GetActiveStyleName().toStdString(), Style.toStdString());
        Settle();
        KeepShot(Form, "esc_setup_greyed_" + Style);
        const QImage Picture = Form.grab().toImage();
        const int Applies = DarkestGrey(Picture, TitleArea(GroupOf(Eep_Pgm_Min_Throttle_ID)));
        const int AppliesValue = DarkestGrey(Picture, ValueArea(ValueOf(Eep_Pgm_Min_Throttle_ID)));
        for (TVorlekParameterID Greyed : {Eep_Pgm_Center_Throttle_ID, Eep_Pgm_Beacon_Delay_ID}) {
            SCOPED_TRACE(GetParameterName(Greyed).toStdString());
            EXPECT_GT(DarkestGrey(Picture, TitleArea(GroupOf(Greyed))), Applies + 60);
            EXPECT_GT(DarkestGrey(Picture, ValueArea(ValueOf(Greyed))), AppliesValue + 60);
        }
        const QLabel* Value = ValueOf(Eep_Pgm_Min_Throttle_ID);
        EXPECT_EQ(Picture.pixel(Value->mapTo(&Form, QPoint(2, 2))), ValueBoxFill);
    }
}

// Qt's own file dialog, in every style: over the main window, every tool button shows its icon
// and no column cuts its title or its entries.
TEST_F(TLooksFixture, FileDialogOpensOverTheWindowWithIconsAndWholeColumns) {
    TfrmVorlekPlovixMain& Form = CreateForm();
    Form.show();
    WaitUntilReady(Form);
    // An earlier screenshot for the detail view to list.
    const QString Folder = GetMainIniFile()->GetScreenshotDir();
    QDir().mkpath(Folder);
    PutFile(QDir(Folder).filePath(QStringLiteral("VorlekPlovix32xlESC Setup_261215_1.png")),
            QByteArray("picture"));
    for (const QString& Style : StyleNames()) {
        SCOPED_TRACE(Style.toStdString());
        Form.ApplyStyle(Style);
        ASSERT_EQ(GetMainIniFile()->GetActiveStyleName().toStdString(), Style.toStdString());
        bool Checked = false;
        QTimer::singleShot(0, [&] {
            auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(Dialog, nullptr);
            const auto Close = qScopeGuard([Dialog] { Dialog->reject(); });
            EXPECT_EQ(Dialog->parentWidget(), &Form);
            auto* Details = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(Details, nullptr);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return Details->model()->rowCount(Details->rootIndex()) > 0; }, 5000));
            Settle();
            for (const char* Name : {"backButton", "forwardButton", "toParentButton",
                                     "newFolderButton", "listModeButton", "detailModeButton"}) {
                SCOPED_TRACE(Name);
                auto* Button = Dialog->findChild<QToolButton*>(QString::fromLatin1(Name));
                ASSERT_NE(Button, nullptr);
                // An icon is more than one flat colour in the button's middle.
                const QImage Picture = Button->grab().toImage();
                const QPoint Middle = Picture.rect().center();
                const QRgb Flat = Picture.pixel(Middle);
                bool Drawn = false;
                for (int dy = -4; dy <= 4; ++dy)
                    for (int dx = -4; dx <= 4; ++dx)
                        Drawn = Drawn || Picture.pixel(Middle + QPoint(dx, dy)) != Flat;
                EXPECT_TRUE(Drawn);
            }
            // Qt gives a dialog the column widths of the last one, which may have listed
            // shorter entries or been narrowed by hand.
            QHeaderView* Header = Details->header();
            for (int Column = 0; Column < Header->count(); ++Column)
                Header->resizeSection(Column, 10);
            Settle();
            for (int Column = 0; Column < Header->count(); ++Column) {
                SCOPED_TRACE(Column);
                if (Header->isSectionHidden(Column))
                    continue;
                // The widest entry, as the view measures it.
                const QAbstractItemView* View = Details;
                EXPECT_GE(Header->sectionSize(Column), View->sizeHintForColumn(Column));
                EXPECT_GE(Header->sectionSize(Column), Header->sectionSizeHint(Column));
            }
            Checked = true;
        });
        Child<QAction>(Form, "actScreenshot")->trigger();
        EXPECT_TRUE(Checked);
    }
}

}  // namespace
