// The port a pilot chose, or the one remembered from the last session, stays chosen while its
// device is gone: on the connect bar and on the Make interfaces page it shows as missing, and it
// is taken up again when the device is back. What a 4-way Connect says when its device goes away
// or does not answer.

#include "app/main_window/bar_widgets.h"
#include "app/main_window/main_form.h"

#include "app/bar_child.h"
#include "app/connected_fixture.h"
#include "app/four_way_fixture.h"
#include "common/test_files.h"
#include "foundation/constants.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "links/serial/serial_layer.h"
#include "operations/manager/interface_manager.h"
#include "sim/pty_rig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <memory>

namespace {

QString MissingText(const QString& Path) {
    return Path + " (missing)";
}

// The connect bar shows Text (on a loaded machine some events after the manager changed).
::testing::AssertionResult BarShows(TfrmVorlekPlovixMain& Form, const QString& Text) {
    auto* Ports = BarChild<TPopupComboBox>(Form, "cbxComPorts");
    (void)QTest::qWaitFor([&] { return Ports->currentText() == Text; }, 5000);
    if (Ports->currentText() == Text)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "connect bar shows \"" << Ports->currentText().toStdString() << "\", not \""
           << Text.toStdString() << "\"";
}

struct TKindCase {
    const char* Name;
    TESCInterfaceType Kind;
    const char* Key;
};
const TKindCase Kinds[] = {
    {"4-way", TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf, "4wif_ComPort"},
    {"USB/Com", TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf, "VKBif_ComPort"},
    {"flight controller", TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf, "FC-4wif_ComPort"},
};

class TStoredPortFixture : public TConnectedFixture {
  protected:
    // The next start finds Path remembered for Kind, the kind it starts on.
    TfrmVorlekPlovixMain& StartWithStoredPort(const TKindCase& Case, const QString& Path) {
        FForm.reset();
        TMainIniFile* Ini = GetMainIniFile();
        Ini->WriteInteger("Interface", "InterfaceType", static_cast<int32_t>(Case.Kind));
        Ini->WriteString("Interface", Case.Key, Path);
        Ini->UpdateFile();
        TfrmVorlekPlovixMain& Form = RestartForm();
        Form.show();
        WaitUntilReady(Form);
        return Form;
    }

    void PlugBackIn() { ASSERT_TRUE(QFile::link(FRig->SlavePath(), FRig->DevicePath())); }
};

// Absent at start, the remembered port is shown missing (no other port is taken in its place),
// Connect says so, and the port is used again, without a complaint left in the status bar, once
// its device is back.
TEST_F(TStoredPortFixture, ARememberedPortMissingAtStartStaysChosenForEveryInterface) {
    const QString Path = FRig->DevicePath();
    for (const TKindCase& Case : Kinds) {
        SCOPED_TRACE(Case.Name);
        FDialogs.Boxes.clear();
        FRig->RemoveLink();
        TfrmVorlekPlovixMain& Form = StartWithStoredPort(Case, Path);
        TVorlekInterfaceManager& Manager = *Form.Manager();
        ASSERT_EQ(Manager.ESCInterfaceType(), Case.Kind);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Manager.MissingPort() == Path; }, 6000))
            << "port chosen: " << Manager.Port().toStdString();
        EXPECT_EQ(Manager.PortIndex(), -1);
        EXPECT_TRUE(BarShows(Form, MissingText(Path)));
        KeepShot(Form, QStringLiteral("connect_bar_remembered_port_missing"));

        BarChild<QAction>(Form, "actConnect")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 5000));
        ASSERT_EQ(FDialogs.Texts().size(), 1);
        EXPECT_TRUE(FDialogs.Texts()[0].startsWith("Port \"" + Path + "\" is missing."))
            << FDialogs.Texts()[0].toStdString();
        EXPECT_EQ(Form.StatusBarText().toStdString(),
                  "Port \"" + Path.toStdString() + "\" is missing.");

        PlugBackIn();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Manager.MissingPort().isEmpty(); }, 6000));
        EXPECT_EQ(Manager.Port().toStdString(), Path.toStdString());
        EXPECT_TRUE(BarShows(Form, Path));
        EXPECT_FALSE(Form.StatusBarText().contains("missing"))
            << Form.StatusBarText().toStdString();
    }
}

// A second device beside the adapter, which never answers.
class TTwoPortsFixture : public TFourWayWindowFixture {
  protected:
    void SetUp() override {
        TFourWayWindowFixture::SetUp();
        qputenv(TLComPort::ExtraPortsVariable,
                (FRig->DevicePath() + ":" + FMute.DevicePath()).toLocal8Bit());
    }
    TPtyRig FMute;
};

// The port the pilot took is the next start's port, whether or not a Connect succeeded on it.
TEST_F(TTwoPortsFixture, TheNextStartOffersThePortChosenOrTriedLast) {
    const QString Mute = FMute.DevicePath();
    const struct {
        const char* Name;
        std::function<void(TfrmVorlekPlovixMain&)> Choose;
    } Cases[] = {
        {"chosen in the connect bar's list",
         [&](TfrmVorlekPlovixMain& Form) {
             auto* Ports = BarChild<TPopupComboBox>(Form, "cbxComPorts");
             const int Index = Ports->findText(Mute);
             ASSERT_GE(Index, 0);
             Ports->setCurrentIndex(Index);
             emit Ports->activated(Index);
         }},
        {"tried by a Connect that failed",
         [&](TfrmVorlekPlovixMain& Form) {
             Form.Manager()->SetPort(Mute);
             Form.Manager()->UpdateInterfaceConnectionState();
             BarChild<QAction>(Form, "actConnect")->trigger();
             ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 30000));
             ASSERT_FALSE(Form.Manager()->InterfaceConnected());
         }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        FForm.reset();
        TfrmVorlekPlovixMain& First = ReadyOnAdapter();
        ASSERT_EQ(First.Manager()->Port(), FRig->DevicePath());
        Case.Choose(First);
        ASSERT_EQ(First.Manager()->Port(), Mute);

        TfrmVorlekPlovixMain& Next = RestartForm();
        Next.show();
        WaitUntilReady(Next);
        // The next session starts on another interface; the pilot takes the 4-way one again.
        BarChild<QAction>(Next, "act_K_Vorlek32_VKB_4wif_Intf")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Next.Manager()->Port() == Mute; }, 6000))
            << "port chosen: " << Next.Manager()->Port().toStdString();
        EXPECT_TRUE(BarShows(Next, Mute));
        // The next case starts from the adapter's port again.
        GetMainIniFile()->WriteString("Interface", "4wif_ComPort", FRig->DevicePath());
    }
}

// A failed Connect leaves the port watched: when its device then goes, the port shows missing.
TEST_F(TFourWayWindowFixture, AfterAFailedConnectAVanishingPortShowsMissing) {
    TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
    const QString Path = FRig->DevicePath();
    ASSERT_TRUE(BarShows(Form, Path));
    FAdapter->Engine().AddFault(TFourWayFault::Drop, 1000);
    BarChild<QAction>(Form, "actConnect")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 30000));
    ASSERT_FALSE(Form.Manager()->InterfaceConnected());
    ASSERT_EQ(FDialogs.Texts().size(), 1);

    FRig->RemoveLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Manager()->MissingPort() == Path; }, 6000));
    EXPECT_TRUE(BarShows(Form, MissingText(Path)));
}

// What a failed 4-way Connect says: the lost device with its port, or the interface that did not
// answer on its port; never a port that could not be opened when it was opened.
TEST_F(TFourWayWindowFixture, AFailedConnectSaysWhatHappenedOnWhichPort) {
    const QString Path = FRig->DevicePath();
    const QString Lost = "The device on port \"" + Path + "\" disappeared.";
    const QString Silent = "The 4-way interface did not answer on port \"" + Path + "\".";
    // The unplugged adapter does not come back: it goes last.
    const struct {
        const char* Name;
        TFourWayFault Fault;
        QString Said;
        bool Missing;
    } Cases[] = {
        {"no answer", TFourWayFault::Drop, Silent, false},
        {"unplugged while connecting", TFourWayFault::Vanish, Lost, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        FDialogs.Boxes.clear();
        FForm.reset();
        TfrmVorlekPlovixMain& Form = ReadyOnAdapter();
        ASSERT_TRUE(BarShows(Form, Path));
        FAdapter->Engine().ClearFaults();
        FAdapter->Engine().AddFault(Case.Fault, 1000);
        // The adapter's bootloader is waited out in real time, its progress in the status bar.
        StopWatchTesting::SetFastPauses(false);
        // Behind the box the status bar says how the Connect ended, not the step it last took.
        QString Behind;
        FDialogs.OnShow = [&](const TMsgBoxRequest&) { Behind = Form.StatusBarText(); };
        BarChild<QAction>(Form, "actConnect")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, 30000));
        FDialogs.OnShow = nullptr;
        EXPECT_FALSE(Form.Manager()->InterfaceConnected());
        EXPECT_FALSE(Behind.contains("Wait for Arduino bootloader")) << Behind.toStdString();
        EXPECT_FALSE(Behind.isEmpty());
        ASSERT_EQ(FDialogs.Texts().size(), 1) << FDialogs.Texts().join('|').toStdString();
        const QString Box = FDialogs.Texts()[0];
        EXPECT_TRUE(Box.startsWith(Case.Said)) << Box.toStdString();
        EXPECT_FALSE(Box.contains("Port- und")) << Box.toStdString();
        EXPECT_FALSE(Box.contains("Unable to open port")) << Box.toStdString();
        // One line in the status bar, its sentences as they were written.
        Settle(300);
        const QString Line = Form.findChild<QLabel*>(QStringLiteral("lblStatusBar"))->text();
        EXPECT_FALSE(Line.contains(".,") || Line.contains(",,") || Line.contains(".."))
            << Line.toStdString();
        EXPECT_EQ(Form.Manager()->MissingPort().toStdString(),
                  Case.Missing ? Path.toStdString() : "");
        EXPECT_TRUE(BarShows(Form, Case.Missing ? MissingText(Path) : Path));
    }
}

// The Make interfaces page: the port the window hands it, or the one it shows, while its device
// is gone.
class TMakeInterfacesPortFixture : public TConnectedFixture {
  protected:
    static QComboBox* PagePorts(TfrmVorlekPlovixMain& Form) {
        return Form.findChild<QWidget*>(QStringLiteral("fraMakeInterfaces1"))
            ->findChild<QComboBox*>(QStringLiteral("cbxComPorts"));
    }
    // What the page's port list shows: the chosen entry, or the text in place of none.
    static QString PageShows(TfrmVorlekPlovixMain& Form) {
        QComboBox* Ports = PagePorts(Form);
        return Ports->currentIndex() >= 0 ? Ports->currentText() : Ports->placeholderText();
    }
    static ::testing::AssertionResult PageShowsSoon(TfrmVorlekPlovixMain& Form,
                                                    const QString& Text) {
        (void)QTest::qWaitFor([&] { return PageShows(Form) == Text; }, 6000);
        if (PageShows(Form) == Text)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "page shows \"" << PageShows(Form).toStdString()
                                             << "\", not \"" << Text.toStdString() << "\"";
    }
    // The Flash button's first box: its confirmation (answered No) or why it cannot flash.
    QString FlashSays(TfrmVorlekPlovixMain& Form) {
        FDialogs.Boxes.clear();
        FDialogs.OnShow = [this](const TMsgBoxRequest& Box) {
            if (Box.Buttons.Contains(TMsgDlgBtn::mbNo))
                FDialogs.Press(TMsgDlgBtn::mbNo);
        };
        Form.findChild<QPushButton*>(QStringLiteral("btnMakeArduinoInterface"))->click();
        FDialogs.OnShow = nullptr;
        return FDialogs.Texts().value(0);
    }
    void SetUp() override {
        TConnectedFixture::SetUp();
        QDir().mkpath(sArduino4wifDir);
        PutFile(sArduino4wifDir + QStringLiteral("4wArduino_Nano_16_a.hex"),
                QByteArray(":00000001FF\n"));
    }
};

TEST_F(TMakeInterfacesPortFixture, APortMissingOnTheConnectBarIsShownMissingAndTakenWhenBack) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    const QString Path = FRig->DevicePath();
    FRig->RemoveLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.Manager()->MissingPort() == Path; }, 6000));
    Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(
        TfrmVorlekPlovixMain::tabMakeInterfaces);
    ASSERT_EQ(Form.PageIndexCurrent(), TfrmVorlekPlovixMain::tabMakeInterfaces);
    EXPECT_TRUE(PageShowsSoon(Form, MissingText(Path)));
    EXPECT_TRUE(FlashSays(Form).startsWith("Port \"" + Path + "\" is missing."))
        << FDialogs.Texts().join('|').toStdString();
    KeepShot(Form, QStringLiteral("make_interfaces_port_missing"));

    ASSERT_TRUE(QFile::link(FRig->SlavePath(), Path));
    EXPECT_TRUE(PageShowsSoon(Form, Path));
    EXPECT_TRUE(FlashSays(Form).contains(" at " + Path + " with:"))
        << FlashSays(Form).toStdString();
}

TEST_F(TMakeInterfacesPortFixture, APortThatGoesWhileThePageIsShownIsShownMissing) {
    TfrmVorlekPlovixMain& Form = ReadyOnFlightController();
    const QString Path = FRig->DevicePath();
    ASSERT_TRUE(BarShows(Form, Path));
    Form.findChild<QTabWidget*>("pgcMain")->setCurrentIndex(
        TfrmVorlekPlovixMain::tabMakeInterfaces);
    ASSERT_TRUE(PageShowsSoon(Form, Path));

    FRig->RemoveLink();
    EXPECT_TRUE(PageShowsSoon(Form, MissingText(Path)));
    ASSERT_TRUE(QFile::link(FRig->SlavePath(), Path));
    EXPECT_TRUE(PageShowsSoon(Form, Path));
    EXPECT_TRUE(FlashSays(Form).contains(" at " + Path + " with:"))
        << FlashSays(Form).toStdString();
}

}  // namespace
