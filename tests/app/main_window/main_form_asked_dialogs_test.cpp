// The dialogs an action asks while it holds the program's input work whole, with their lists and
// completers: the Flash Assistant's revision list inside the window's Flash, the verify's file
// dialog inside the window's Verify, whose name also takes text from an input method or a drop
// that the window's own edits do not take meanwhile. And while a flash writes, a pilot with only a
// keyboard tabs to the status bar's Cancel and presses it with Space.

#include "app/main_window/main_form.h"

#include "app/asked_dialog_pilot.h"
#include "app/bar_child.h"
#include "app/firmware_files.h"
#include "app/one_esc_fixture.h"
#include "app/press_inside_wait.h"
#include "common/handed_text.h"
#include "foundation/feedback/info_display.h"
#include "foundation/settings/setup_section_builder.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/main_ini_file.h"
#include "operations/manager/interface_manager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

using namespace asked_dialog;

constexpr int RunBoundMs = 60000;

class AskedDialogsTest : public TOneEscFixture {
  protected:
    void SetUp() override {
        TOneEscFixture::SetUp();
        PlugInEsc(TOneEscLine::FourWay);
    }

    // The window beside the ESC, its settings read, with no server to ask.
    TfrmVorlekPlovixMain& ReadyAndRead() {
        TfrmVorlekPlovixMain& Form = Ready();
        Form.Manager()->SetOnCheckServerUpdate([](bool) { return true; });
        ReadSetup(Form);
        FDialogs.Boxes.clear();
        return Form;
    }

    // Runs the window's Action until it has ended.
    void Run(TfrmVorlekPlovixMain& Form, const char* Action) {
        BarChild<QAction>(Form, Action)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ControlsEnabled(); }, RunBoundMs))
            << Shown().toStdString();
    }

    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }

    // The folder the verify's file dialog opens in: "theirs.hex" holds the image the ESC holds,
    // "other.hex" another one.
    void PutVerifyFolder() {
        const QString Folder = FDir.filePath("mine") + u'/';
        QDir().mkpath(Folder);
        firmware_files::PutFirmware(Folder, setup_builder::MakeSection(), "theirs.hex");
        TeeSetupVorlek32 Other = setup_builder::MakeSection();
        Other.Eep_FW_Sub_Revision = 100;
        firmware_files::PutFirmware(Folder, Other, "other.hex", 4096);
        GetMainIniFile()->SetFlashVorlekDir(Folder);
    }

    // The verify's Flash Assistant hands the choice to a file from disk; ChooseFile then answers
    // the file dialog once its list shows the folder's files.
    void AnswerVerifyWithFile(
        const std::function<void(QWidget& Dialog, QListView& Files)>& ChooseFile) {
        FPilot.Then(TAskedDialogPilot::Shows("lbBuildInHexFiles"),
                    [](QWidget& Dialog) { ClickAt(*Dialog.findChild<QPushButton*>("btnIgnore")); });
        FPilot.Then(
            [](QWidget& Dialog) { return qobject_cast<QFileDialog*>(&Dialog) != nullptr; },
            [ChooseFile](QWidget& Dialog) {
                auto* Files = Dialog.findChild<QListView*>("listView");
                ASSERT_NE(Files, nullptr) << "not the program's own file dialog";
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return Files->model()->rowCount(Files->rootIndex()) == 2; }, 10000));
                ChooseFile(Dialog, *Files);
            });
    }

    TAskedDialogPilot FPilot;
};

// The Flash Assistant of the window's Flash, inside the running flash: its revision list closes
// with Escape and with a click beside it, and a click on another revision lists that revision's
// images; the image chosen from it is the one flashed.
TEST_F(AskedDialogsTest, TheAssistantsRevisionListChoosesInsideTheWindowsFlash) {
    TeeSetupVorlek32 Older = setup_builder::MakeSection();
    Older.Eep_FW_Sub_Revision = 95;
    TeeSetupVorlek32 Latest = setup_builder::MakeSection();
    Latest.Eep_FW_Sub_Revision = 100;
    firmware_files::PutFirmware(sVorlek32HexDir, Older, "older.hex", 4096);
    firmware_files::PutFirmware(sVorlek32HexDir, Latest, "latest.hex", 4096);
    TfrmVorlekPlovixMain& Form = ReadyAndRead();

    QString LatestRow;
    FPilot.Then(TAskedDialogPilot::Shows("lbBuildInHexFiles"), [&](QWidget& Dialog) {
        auto* Revisions = Dialog.findChild<QComboBox*>("cbbSelectVorlekRevision");
        auto* Images = Dialog.findChild<QListWidget*>("lbBuildInHexFiles");
        ASSERT_EQ(Images->count(), 1) << "the latest revision is offered first";
        LatestRow = Images->item(0)->text();

        OpenList(*Revisions);
        PressKey(Qt::Key_Escape);
        EXPECT_FALSE(ListShown(*Revisions->view())) << "Escape did not close the list";
        EXPECT_TRUE(Dialog.isVisible()) << "Escape on the list closed the assistant";

        OpenList(*Revisions);
        ClickAt(*Images);
        EXPECT_FALSE(ListShown(*Revisions->view())) << "a click beside the list left it open";

        OpenList(*Revisions);
        ClickRow(*Revisions->view(), 0);
        EXPECT_FALSE(ListShown(*Revisions->view()));
        EXPECT_EQ(Revisions->currentIndex(), 0) << "the click chose no revision";
        ASSERT_EQ(Images->count(), 2) << "every revision's image is listed";
        const int OlderRow = Images->item(0)->text() == LatestRow ? 1 : 0;
        ClickAt(*Images->viewport(), Images->visualItemRect(Images->item(OlderRow)).center());
        ClickAt(*Dialog.findChild<QPushButton*>("btnOK"));
    });
    FPilot.Then(TAskedDialogPilot::Shows("Confirm_Flash"),
                [](QWidget& Dialog) { ClickAt(*Dialog.findChild<QPushButton*>("btnYes")); });
    Run(Form, "actFlashVorlek");

    EXPECT_TRUE(FPilot.AllAnswered());
    // The settings area the flash wrote names the revision flashed.
    TVorlek Flashed;
    ASSERT_EQ(
        Flashed.ReadSetupBytes(Engine().Flash(0).mid(firmware_files::SetupAddress, 256), false),
        _SetupReadSuccess);
    EXPECT_EQ(Flashed.FirmwareRevStr(), "32.9.5")
        << "the image of the revision chosen was not flashed\n"
        << Shown().toStdString();
}

// The verify's file dialog, inside the running verify: its file list's menu closes with Escape, a
// name typed into it is completed from the folder's files, the completer's list takes a click
// and every key, and the file chosen is the one verified.
TEST_F(AskedDialogsTest, TheVerifysFileDialogCompletesAndChoosesInsideTheWindowsVerify) {
    PutVerifyFolder();
    TfrmVorlekPlovixMain& Form = ReadyAndRead();

    QString Typed;
    AnswerVerifyWithFile([&](QWidget& Dialog, QListView& Files) {
        // The list's menu opens on a right click and closes with Escape.
        EXPECT_TRUE(UseMenuOf(*Files.viewport(), [](QMenu& Menu) {
            PressKey(Qt::Key_Escape);
            EXPECT_FALSE(Menu.isVisible()) << "Escape left the menu open";
        })) << "the file list's menu did not open";
        auto* Name = Dialog.findChild<QLineEdit*>("fileNameEdit");
        Name->setFocus();
        PressKey(Qt::Key_A, Qt::ControlModifier);
        TypeText("t");
        QAbstractItemView* Completions = Name->completer()->popup();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ListShown(*Completions); }, 5000))
            << "no completion offered";
        TypeText("h");
        EXPECT_EQ(Name->text(), "th") << "a key typed while the completer shows was lost";
        ASSERT_TRUE(QTest::qWaitFor([&] { return ListShown(*Completions); }, 5000));
        ClickRow(*Completions, 0);
        EXPECT_FALSE(ListShown(*Completions)) << "the completer's list stays open";
        Typed = Name->text();
        ClickAt(*Dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open));
    });
    Run(Form, "actVerifyVorlek");

    EXPECT_EQ(Typed, "theirs.hex");
    EXPECT_TRUE(FPilot.AllAnswered());
    // The other file's image differs from what the ESC holds.
    EXPECT_TRUE(Shown().contains("No differences found.")) << Shown().toStdString();
}

struct THandedTextCase {
    const char* Name;
    std::function<void(QLineEdit& Edit, const QString& Text)> HandOver;

    friend void PrintTo(const THandedTextCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class HandedTextTest : public AskedDialogsTest,
                       public testing::WithParamInterface<THandedTextCase> {};

// Text handed to the setup page's name inside a running Check would change the name of the ESC
// the check reads: the edit has the focus and the text, yet keeps what it held.
TEST_P(HandedTextTest, TheWindowsEditTakesNoTextInsideARunningAction) {
    TfrmVorlekPlovixMain& Form = ReadyAndRead();
    Run(Form, "actConnect");
    ASSERT_FALSE(Form.Manager()->InterfaceConnected());
    auto* Name = Form.findChild<QLineEdit*>("edt_Eep_Name");
    ASSERT_TRUE(Name->isVisible() && Name->isEnabled() && !Name->isReadOnly());
    bool Focused = false;
    QString Before;
    QString After;
    TPressInsideWait Press;
    Press.HandAt([] { return true; }, Name,
                 [&](QWidget&) {
                     Name->setFocus();
                     Focused = QGuiApplication::focusObject() == Name;
                     Before = Name->text();
                     GetParam().HandOver(*Name, "Pilot");
                     After = Name->text();
                 });
    Press.Run(BarChild<QAction>(Form, "actCheckMultiESC"),
              [&Form] { return Form.ControlsEnabled(); });

    ASSERT_TRUE(Press.LandedInside()) << "the text was not handed over inside the check";
    ASSERT_TRUE(Press.Ended());
    EXPECT_TRUE(Focused) << "the name edit could not take the focus";
    EXPECT_EQ(After.toStdString(), Before.toStdString());
}

// The same text handed to the name of the verify's file dialog names the file verified.
TEST_P(HandedTextTest, TheVerifysFileDialogTakesTheTextInsideTheWindowsVerify) {
    PutVerifyFolder();
    TfrmVorlekPlovixMain& Form = ReadyAndRead();

    QString Handed;
    // The folder is read, so the name's completions come at once.
    AnswerVerifyWithFile([&](QWidget& Dialog, QListView&) {
        auto* Name = Dialog.findChild<QLineEdit*>("fileNameEdit");
        Name->setFocus();
        Name->clear();
        GetParam().HandOver(*Name, "theirs.hex");
        Handed = Name->text();
        QAbstractItemView* Completions = Name->completer()->popup();
        ASSERT_TRUE(ListShown(*Completions)) << "the handed name was not completed";
        PressKey(Qt::Key_Escape);
        ASSERT_FALSE(ListShown(*Completions));
        ClickAt(*Dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open));
    });
    Run(Form, "actVerifyVorlek");

    EXPECT_EQ(Handed.toStdString(), "theirs.hex");
    EXPECT_TRUE(FPilot.AllAnswered());
    EXPECT_TRUE(Shown().contains("No differences found.")) << Shown().toStdString();
}

INSTANTIATE_TEST_SUITE_P(InputMethodAndDrop, HandedTextTest,
                         testing::Values(THandedTextCase{"InputMethod",
                                                         [](QLineEdit&, const QString& Text) {
                                                             handed_text::Commit(Text);
                                                         }},
                                         THandedTextCase{"Drop",
                                                         [](QLineEdit& Edit, const QString& Text) {
                                                             handed_text::Drop(Edit, Text);
                                                         }}),
                         [](const testing::TestParamInfo<THandedTextCase>& Info) {
                             return Info.param.Name;
                         });

// As soon as the window's flash shows its Cancel, one Tab takes the focus there and Space presses
// it, as a click would.
TEST_F(AskedDialogsTest, TabReachesTheStatusBarsCancelAndSpacePressesItDuringAFlash) {
    TfrmVorlekPlovixMain& Form = ReadyAndRead();
    TVorlekInterfaceManager& Manager = *Form.Manager();
    TeeSetupVorlek32 Newer = setup_builder::MakeSection();
    Newer.Eep_FW_Sub_Revision = 100;
    const QByteArray Image = firmware_files::FirmwareImage(Newer);
    Manager.SetOnShowFlashAssistant(
        [](uint16_t, const TVorlek&, uint8_t, const QString&, const QString&, bool) { return 0; });
    Manager.SetOnLoadFirmwareImage([&Image](int32_t) { return Image; });
    // Nothing is written whatever the cancel stopped.
    FPilot.Then(TAskedDialogPilot::Shows("Confirm_Flash"),
                [&](QWidget& Dialog) { ClickAt(*Dialog.findChild<QPushButton*>("btnNo")); });
    auto* Cancel = Form.findChild<QToolButton*>("btnAbort");
    QWidget* FocusBefore = nullptr;
    bool Pressed = false;
    bool PressedCancel = false;
    // As soon as the flash's Cancel can be pressed, the pilot presses Tab once and then Space.
    QTimer Watch;
    Watch.setInterval(1);
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (!Cancel->isVisible() || !Cancel->isEnabled())
            return;
        Watch.stop();
        Pressed = true;
        FocusBefore = Form.focusWidget();
        QTest::keyClick(Form.windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(Form.focusWidget(), Cancel) << "Tab did not reach the status bar's Cancel";
        QTest::keyClick(Form.windowHandle(), Qt::Key_Space);
        PressedCancel = !Cancel->isEnabled() && InfoCancelled();
    });
    Watch.start();
    Run(Form, "actFlashVorlek");

    ASSERT_TRUE(Pressed) << "the flash showed no Cancel";
    EXPECT_NE(FocusBefore, Cancel);
    EXPECT_TRUE(PressedCancel) << "Space did not press the status bar's Cancel";
}

}  // namespace
