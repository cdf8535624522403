/*
 * Tests the message dialog services in two ways. With TScriptedMsgDialogs in place, each call is
 * recorded as a request (text, kind, buttons, default) and answered from a script of presses,
 * closes or input answers, so the mapping of answers to bool or modal results is checked without a
 * window. The MsgDialogsQt tests show real Qt boxes and act on them from a polling timer, because
 * exec blocks until the box is answered. The parameterized suite shows each box over a main window
 * on each pilot screen size, and TBoxesShownWhole checks that each box shows every word and fits
 * its screen.
 */
#include "foundation/feedback/msg_dialogs.h"

#include "common/boxes_shown_whole.h"
#include "common/scripted_msg_dialogs.h"
#include "common/test_screens.h"
#include "foundation/feedback/main_form.h"
#include "foundation/util/silent_abort.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>

namespace {

using enum TMsgDlgBtn;

// One wrapper with the kind and buttons it must show.
struct TWrapperCase {
    const char* Name;
    // Runs the wrapper with the given text and returns its bool answer.
    std::function<bool(const QString&)> Call;
    TMsgDlgType Kind;
    TMsgDlgButtons Buttons;
    // The button Enter presses, so a wrapper answers true on Enter only when this equals
    // Confirming.
    TMsgDlgBtn Default;
    TMsgDlgBtn Confirming;  // the button that yields true
    // The button that yields false.
    TMsgDlgBtn Refusing;
};

// The two MsgDlgConfirmOkCancel cases differ only in the default they pass, so Enter answers true
// in one and false in the other.
std::vector<TWrapperCase> BooleanWrappers() {
    return {
        {"MsgDlgConfirmYesNo",
         [](const QString& M) { return MsgDlgConfirmYesNo(M, mbYes); },
         TMsgDlgType::mtConfirmation,
         {mbYes, mbNo},
         mbYes,
         mbYes,
         mbNo},
        {"MsgDlgWarningYesNo",
         [](const QString& M) { return MsgDlgWarningYesNo(M, mbNo); },
         TMsgDlgType::mtWarning,
         {mbYes, mbNo},
         mbNo,
         mbYes,
         mbNo},
        {"MsgDlgConfirmOkCancel",
         [](const QString& M) { return MsgDlgConfirmOkCancel(M, mbOK); },
         TMsgDlgType::mtConfirmation,
         {mbOK, mbCancel},
         mbOK,
         mbOK,
         mbCancel},
        {"MsgDlgConfirmOkCancel defaulting to Cancel",
         [](const QString& M) { return MsgDlgConfirmOkCancel(M, mbCancel); },
         TMsgDlgType::mtConfirmation,
         {mbOK, mbCancel},
         mbCancel,
         mbOK,
         mbCancel},
        {"MsgDlgAbortIgnore",
         [](const QString& M) { return MsgDlgAbortIgnore(M); },
         TMsgDlgType::mtWarning,
         {mbAbort, mbIgnore},
         mbAbort,
         mbAbort,
         mbIgnore},
    };
}

TEST(MsgDialogs, BooleanWrappersShowTheirKindAndMapEveryAnswer) {
    for (const TWrapperCase& C : BooleanWrappers()) {
        SCOPED_TRACE(C.Name);
        // Scripted answers are used in call order: the first Press answers the first call, the
        // second Press the second, Close the third, and the fourth call has nothing queued.
        TScriptedMsgDialogs Dialogs;
        Dialogs.Press(C.Confirming);
        EXPECT_TRUE(C.Call("Question 100%"));
        Dialogs.Press(C.Refusing);
        EXPECT_FALSE(C.Call("Question"));
        Dialogs.Close();
        EXPECT_FALSE(C.Call("Question"));
        EXPECT_EQ(C.Call("Question"), C.Default == C.Confirming);  // Enter at once
        // Four calls make four recorded requests; only the first one is inspected.
        ASSERT_EQ(Dialogs.Boxes.size(), 4u);
        const TMsgBoxRequest& Box = Dialogs.Boxes.front();
        EXPECT_EQ(Box.Msg, "Question 100%");  // no formatting of the message
        EXPECT_EQ(Box.Kind, C.Kind);
        EXPECT_TRUE(Box.Buttons == C.Buttons);
        EXPECT_EQ(Box.Default, C.Default);
    }
}

// Each notice box carries only the OK button, which is also its default, and the kinds follow the
// call order error, warning, info.
TEST(MsgDialogs, NoticeBoxesShowOneOkButtonOfTheirKind) {
    TScriptedMsgDialogs Dialogs;
    ShowErrorMsg("e");
    ShowWarningMsg("w");
    ShowInfoMsg("i");
    ASSERT_EQ(Dialogs.Texts(), QStringList({"e", "w", "i"}));
    const TMsgDlgType Kinds[] = {TMsgDlgType::mtError, TMsgDlgType::mtWarning,
                                 TMsgDlgType::mtInformation};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Dialogs.Boxes[i].Kind, Kinds[i]);
        EXPECT_TRUE(Dialogs.Boxes[i].Buttons == TMsgDlgButtons({mbOK}));
        EXPECT_EQ(Dialogs.Boxes[i].Default, mbOK);
    }
}

// When a completion callback is given, the pressed button's result goes to the callback, and the
// call itself returns the cancelled answer: false from the wrapper, mrCancel from MsgDlg.
TEST(MsgDialogs, CompletionGetsTheChoiceAndTheWrapperAnswersAsCancelled) {
    TScriptedMsgDialogs Dialogs;
    Dialogs.Press(mbYes);
    TModalResult Received = mrNone;
    EXPECT_FALSE(MsgDlgConfirmYesNo("q", mbYes, [&](TModalResult R) { Received = R; }));
    EXPECT_EQ(Received, mrYes);
    Dialogs.Press(mbOK);
    EXPECT_EQ(MsgDlg("q", TMsgDlgType::mtInformation, {mbOK}, mbOK, [](TModalResult) {}), mrCancel);
}

// The box shows the text followed by a blank line and the abort note, as an error box; then EAbort
// is thrown, so the statement after the call never runs. The exception's what() is that same note.
TEST(MsgDialogs, ShowErrorAndAbortShowsTheTextThenLeavesSilently) {
    TScriptedMsgDialogs Dialogs;
    bool RanOn = false;
    EXPECT_THROW(
        {
            ShowErrorAndAbort("Flash verify failed.");
            RanOn = true;
        },
        EAbort);
    EXPECT_FALSE(RanOn);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Msg, "Flash verify failed.\n\nOperation aborted");
    EXPECT_EQ(Dialogs.Boxes[0].Kind, TMsgDlgType::mtError);
    EXPECT_STREQ(EAbort().what(), "Operation aborted");
}

// A refused input leaves Value untouched even though text was typed, and an accepted one replaces
// it. The second request shows the dialog was given the value from before the call, "old".
TEST(MsgDialogs, InputQueryHandsBackTheEditedTextOnlyWhenConfirmed) {
    TScriptedMsgDialogs Dialogs;
    QString Value = "old";
    Dialogs.AnswerInput(false, "typed");
    EXPECT_FALSE(InputQueryDlg("Caption", "Prompt", Value));
    EXPECT_EQ(Value, "old");
    Dialogs.AnswerInput(true, "new");
    EXPECT_TRUE(InputQueryDlg("Caption", "Prompt", Value));
    EXPECT_EQ(Value, "new");
    ASSERT_EQ(Dialogs.Inputs.size(), 2u);
    EXPECT_EQ(Dialogs.Inputs[1].Caption, "Caption");
    EXPECT_EQ(Dialogs.Inputs[1].Prompt, "Prompt");
    EXPECT_EQ(Dialogs.Inputs[1].Value, "old");
}

// Real Qt boxes on the offscreen platform: the action runs once the modal box is up. A box lets
// the events already waiting through before it opens, so the box is watched for.
void WhenModalBoxShows(std::function<void(QWidget*)> Action) {
    // Parented to the application so it outlives this function, which returns at once; it polls
    // every 5 ms until a modal box is both active and visible.
    auto* Watch = new QTimer(qApp);
    Watch->setInterval(5);
    QObject::connect(Watch, &QTimer::timeout, [Watch, Action] {
        QWidget* Box = QApplication::activeModalWidget();
        if (!Box || !Box->isVisible())
            return;
        // Stopped before the action so the action runs only once; deleteLater is used because the
        // timer is still inside its own timeout handler.
        Watch->stop();
        Watch->deleteLater();
        Action(Box);
    });
    Watch->start();
}

void SendKey(QWidget* Target, int Key) {
    // Delivered synchronously with sendEvent, as the box's own key handling would receive a typed
    // key.
    QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(Target, &Press);
}

// Escape and closing the window both answer false for each boolean wrapper, whatever its default
// button.
TEST(MsgDialogsQt, EscapeAndCloseGiveFalseForEveryBooleanWrapper) {
    for (const TWrapperCase& C : BooleanWrappers()) {
        SCOPED_TRACE(C.Name);
        WhenModalBoxShows([](QWidget* Box) { SendKey(Box, Qt::Key_Escape); });
        EXPECT_FALSE(C.Call("Escape"));
        WhenModalBoxShows([](QWidget* Box) { Box->close(); });
        EXPECT_FALSE(C.Call("Close"));
    }
}

// Escape yields the set's refusing button, No, Cancel or Ignore, or OK when OK is the only button.
// Every case passes mbOK as default, so the answer does not follow the default.
TEST(MsgDialogsQt, EscapeAnswersWhatClosingMeansForEachKindOfBox) {
    const struct {
        TMsgDlgButtons Buttons;
        TModalResult Expected;
    } Cases[] = {
        {{mbOK}, mrOk},
        {{mbYes, mbNo}, mrNo},
        {{mbOK, mbCancel}, mrCancel},
        {{mbAbort, mbIgnore}, mrIgnore},
    };
    for (const auto& C : Cases) {
        const auto Box = BuildMessageBox({"text", TMsgDlgType::mtWarning, C.Buttons, mbOK});
        WhenModalBoxShows([](QWidget* Shown) { SendKey(Shown, Qt::Key_Escape); });
        Box->exec();
        EXPECT_EQ(ModalResultOfBox(*Box), C.Expected);
    }
}

TEST(MsgDialogsQt, PressedButtonsAndEnterGiveThePartsResults) {
    for (const TWrapperCase& C : BooleanWrappers()) {
        SCOPED_TRACE(C.Name);
        // A real button is found through the ModalResult property each box button carries, matched
        // against ModalResultOf the button under test. Only the confirming button makes the
        // wrapper answer true.
        for (const TMsgDlgBtn Button : {C.Confirming, C.Refusing}) {
            WhenModalBoxShows([Button](QWidget* Shown) {
                auto* Box = qobject_cast<QMessageBox*>(Shown);
                ASSERT_NE(Box, nullptr);
                for (QAbstractButton* Candidate : Box->buttons())
                    if (Candidate->property("ModalResult").toInt() == ModalResultOf(Button))
                        Candidate->click();
            });
            EXPECT_EQ(C.Call("Press"), Button == C.Confirming);
        }
        // Return presses the default button, so the answer is true only when the default is the
        // confirming button.
        WhenModalBoxShows([](QWidget* Box) { SendKey(Box, Qt::Key_Return); });
        EXPECT_EQ(C.Call("Enter"), C.Default == C.Confirming);
    }
}

// Markup, a percent sign, a newline and a tab must reach the box unchanged, in plain-text format
// so tags are not rendered. The error kind shows the Critical icon.
TEST(MsgDialogsQt, TextIsShownPlainAndUnchanged) {
    const QString Text = "<b>50%</b>\n\tnext";
    const auto Box = BuildMessageBox({Text, TMsgDlgType::mtError, {mbOK}, mbOK});
    EXPECT_EQ(Box->text(), Text);
    EXPECT_EQ(Box->textFormat(), Qt::PlainText);
    EXPECT_EQ(Box->icon(), QMessageBox::Critical);
}

// A result line of a flash run stays one line; a line wider than the screen still wraps.
TEST(MsgDialogsQt, LinesAreKeptWholeUpToMostOfTheScreen) {
    const QString Line =
        "ESC#1: verified \"DEMO_ESC\" Rev. 32.10 against 32.10 hex file in 2.29 s.";
    const QString Long = QString("word ").repeated(200);
    // The line count is the label height divided by the font's line spacing: the two-line text
    // must lay out in exactly 2 lines, so its first line was not wrapped. The 1000-character text
    // cannot fit on one line and only has to stay within the screen's available width.
    for (const auto& [Text, Whole] :
         {std::pair{Line + "\nVerify successfull.", true}, std::pair{Long, false}}) {
        const auto Box = BuildMessageBox({Text, TMsgDlgType::mtInformation, {mbOK}, mbOK});
        // Shown and events processed so the label has its laid-out size before it is measured.
        Box->show();
        QApplication::processEvents();
        // qt_msgbox_label is the object name QMessageBox gives its text label.
        auto* Label = Box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(Label, nullptr);
        const int Lines = Label->height() / Label->fontMetrics().lineSpacing();
        if (Whole)
            EXPECT_EQ(Lines, 2) << Label->width();
        else
            EXPECT_LE(Label->width(), Box->screen()->availableGeometry().width());
        Box->hide();
    }
}

// Texts the program shows that are wider than a box on any screen, as the program words them.
// Check's one box for the eight ESCs of an octocopter and a key file of other keys.
QString KeyFileOfOtherKeys() {
    QString Text = "Found Multiple ESC configuration:\n";
    // Eight paragraphs, one per ESC, each one long line followed by a tab-indented second line.
    for (int Esc = 1; Esc <= 8; ++Esc)
        Text += QStringLiteral(
                    "\nESC# %1 : The keys in "
                    "/home/pilot/vorlek/build/release/src/app/Settings/EscCipherKeys.txt do not "
                    "decipher this ESC's settings, nor those of any other ESC on this connection: "
                    "the file holds other keys than these ESCs'.\n\t(Vorlek32 Bootloader f)\n")
                    .arg(Esc);
    return Text;
}
// Long sentences separated by blank lines; like the other texts, it is shown through every kind in
// the screen test.
const QString KeptSettingsQuestion =
    "ESC#1: the settings of this ESC (Front Left - HAKRC_E45A - Rev. 32.8 - Multi) were kept on "
    "2026-12-15 17:20:31 at the start of a settings write that was not read back whole.\nThe ESC "
    "holds other settings (HAKRC_E45A - Rev. 32.8 - Multi).\n\nDo you want to write the kept "
    "settings back to ESC#1?\n\nYes replaces what the ESC holds now with the kept settings and "
    "reads them back.\nNo leaves the ESC as it is, and the kept settings are forgotten.";

// A file named by a path wider than most of a small screen.
const QString SavedToLongPath =
    "Saved Setup to "
    "\"/home/pilot/Documents/drones/five-inch-freestyle-2026/vorlek-plovix/build/release/src/app/"
    "Settings/Front Left - HAKRC_E45A - Rev. 32.8 - Multi_261215.ini\"";

// Eight one-line results joined by newlines, then a blank line and a closing line; each result
// line should stay whole where the screen allows.
QString EightResultLines() {
    QStringList Lines;
    for (int Esc = 1; Esc <= 8; ++Esc)
        Lines << QStringLiteral(
                     "ESC#%1: verified \"DEMO_ESC\" Rev. 32.10 against 32.10 hex file "
                     "in 2.29 s.")
                     .arg(Esc);
    return Lines.join('\n') + "\n\nVerify successfull.";
}

// Higher than any screen: it scrolls inside the box.
QString EightyLines() {
    // Eighty short lines.
    QStringList Lines;
    for (int Line = 1; Line <= 80; ++Line)
        Lines << QStringLiteral("Line %1 of a text higher than the screen").arg(Line);
    return Lines.join('\n');
}

// Every kind of box the services show, over a main window on a screen of each size pilots have:
// every word of the longest texts is shown, wrapped where a line is wider than fits, and no box
// reaches past its screen.
class MsgDialogsOnScreen : public testing::TestWithParam<QSize> {
  protected:
    // Skips rather than fails when TestScreen finds no screen of the requested size. The main
    // window is inset 40 pixels inside the available area and registered with SetMainForm, and
    // TearDown unregisters it before the window is destroyed.
    void SetUp() override {
        Screen = TestScreen(GetParam());
        if (!Screen)
            GTEST_SKIP() << "this platform has no screen of that size";
        MainWindow.setScreen(Screen);
        MainWindow.setGeometry(Screen->availableGeometry().adjusted(40, 40, -40, -40));
        MainWindow.show();
        SetMainForm(&MainWindow);
    }
    void TearDown() override { SetMainForm(nullptr); }

    // Runs Show, which shows one box, and checks that box.
    void ExpectShownWhole(const std::function<void()>& Show, const QString& ShotName) {
        // Created before Show runs so it is already watching when the box appears; Checked must
        // count exactly one box.
        const TBoxesShownWhole Boxes(*Screen, ShotName);
        Show();
        EXPECT_EQ(Boxes.Checked(), 1);
    }

    QScreen* Screen = nullptr;
    QWidget MainWindow;
};

TEST_P(MsgDialogsOnScreen, EveryBoxShowsEveryWordAndFitsTheScreen) {
    // The notice functions are wrapped to return true only so they fit the same list as the
    // boolean wrappers.
    std::vector<std::pair<const char*, std::function<bool(const QString&)>>> Kinds = {
        {"ShowErrorMsg",
         [](const QString& M) {
             ShowErrorMsg(M);
             return true;
         }},
        {"ShowWarningMsg",
         [](const QString& M) {
             ShowWarningMsg(M);
             return true;
         }},
        {"ShowInfoMsg",
         [](const QString& M) {
             ShowInfoMsg(M);
             return true;
         }},
    };
    for (const TWrapperCase& C : BooleanWrappers())
        Kinds.emplace_back(C.Name, C.Call);
    const std::pair<const char*, QString> Texts[] = {{"key_file", KeyFileOfOtherKeys()},
                                                     {"kept_settings", KeptSettingsQuestion},
                                                     {"eight_results", EightResultLines()},
                                                     {"long_path", SavedToLongPath},
                                                     {"eighty_lines", EightyLines()}};
    const QString ScreenName =
        QStringLiteral("%1x%2").arg(GetParam().width()).arg(GetParam().height());
    for (const auto& [TextName, Text] : Texts) {
        for (const auto& [Name, Call] : Kinds) {
            SCOPED_TRACE(std::string(Name) + ": " + TextName);
            // The screenshot name joins screen size, text name and kind name with spaces turned
            // into underscores, so a 1024x600 parameter gives
            // msgbox_1024x600_long_path_MsgDlgConfirmOkCancel_defaulting_to_Cancel.
            const QString Shot = QStringLiteral("msgbox_%1_%2_%3")
                                     .arg(ScreenName, TextName, QString(Name).replace(' ', '_'));
            // Call and Text are bound by reference; the lambda runs inside ExpectShownWhole while
            // both are still alive.
            ExpectShownWhole([&Call = Call, &Text = Text] { Call(Text); }, Shot);
        }
    }
    // The input box is checked the same way, with a prompt that begins with a run of spaces.
    ExpectShownWhole(
        [] {
            QString Value = "5";
            InputQueryDlg("Number of retries when connecting ESC",
                          "           Range is 1 to 10 (Default = 5):", Value);
        },
        "inputbox_" + ScreenName);
}

// One test instance per size from PilotsScreenSizes, named by ScreenSizeName.
INSTANTIATE_TEST_SUITE_P(PilotsScreens, MsgDialogsOnScreen, PilotsScreenSizes(), ScreenSizeName);

// The real input dialog opens with the current value. Accepting returns true and hands back the
// edited text; Escape returns false and leaves Value as it was.
TEST(MsgDialogsQt, InputBoxConfirmedOrCancelled) {
    QString Value = "start";
    WhenModalBoxShows([](QWidget* Shown) {
        auto* Dialog = qobject_cast<QInputDialog*>(Shown);
        ASSERT_NE(Dialog, nullptr);
        EXPECT_EQ(Dialog->textValue(), "start");
        Dialog->setTextValue("edited");
        Dialog->accept();
    });
    EXPECT_TRUE(InputQueryDlg("Caption", "Prompt", Value));
    EXPECT_EQ(Value, "edited");
    WhenModalBoxShows([](QWidget* Shown) { SendKey(Shown, Qt::Key_Escape); });
    EXPECT_FALSE(InputQueryDlg("Caption", "Prompt", Value));
    EXPECT_EQ(Value, "edited");
}

}  // namespace
