/*
 * Tests TfraMsgLog, the page that shows the global log in a tree view through its model. While the
 * page is shown a refresh timer attaches the items logged so far, while details under lines
 * already shown appear at once. The file chooser and the message boxes are replaced by recorders,
 * so the save, load, clear and level actions run without user input. A model tester checks every
 * model change unless a test turns it off for speed.
 */
#include "foundation/feedback/log_page.h"

#include "foundation/feedback/log_file.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/log_tree_text.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

namespace {

// Answers every box with OK and keeps its text.
class TRecordingBoxes : public IMsgDialogBackEnd {
  public:
    // Message texts in the order the boxes were shown.
    QStringList Texts;
    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override {
        Texts << Request.Msg;
        return mrOk;
    }
    // Input boxes are not expected here; answering false means no text was entered.
    bool ShowInputBox(const QString&, const QString&, QString&) override { return false; }
};

class LogPage : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        // The product name appears in the file dialog's title, and the documents folder is moved
        // to the temporary folder so that dialogs start there.
        SetProductName("VorlekPlovix32xl");
        SavedDocumentDir = MyDocumentDir;
        MyDocumentDir = Dir.path() + "/";
        Previous = SetMsgDialogBackEnd(&Boxes);
        Page = std::make_unique<TfraMsgLog>();
        // Records each dialog request and answers with Answer; an empty Answer stands for a
        // cancelled dialog.
        Page->SetFileChooser([this](QWidget*, const TLogFileDialog& Dialog) {
            Requests.push_back(Dialog);
            return Answer;
        });
        // Fatal mode makes any inconsistent model change end the test at once.
        Tester = std::make_unique<QAbstractItemModelTester>(
            Page->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        View = Page->findChild<QTreeView*>("trvMain");
        ASSERT_NE(View, nullptr);
        LogSwitchOn();
    }
    void TearDown() override {
        // The tester is destroyed before the page because it watches the page's model.
        Tester.reset();
        Page.reset();
        // Destroying the page is expected to leave the global log empty for the next test.
        EXPECT_TRUE(LogItems().empty());
        SetMsgDialogBackEnd(Previous);
        MyDocumentDir = SavedDocumentDir;
        SetProductName(QString());
        // Restores the level that LevelActionsTickTheCurrentLevel changes.
        Loglevel = 1;
    }

    int Rows(const QModelIndex& Parent = {}) const { return Page->Model()->rowCount(Parent); }
    QModelIndex Row(int R, const QModelIndex& Parent = {}) const {
        return Page->Model()->index(R, 0, Parent);
    }
    // Runs the event loop until the refresh timer has shown every item.
    bool WaitAllShown() const {
        // Generous for a loaded machine running the sanitizer build.
        QDeadlineTimer Deadline(90000);
        while (!Page->Model()->AllShown() && !Deadline.hasExpired()) {
            // Waits up to 50 ms for events on each pass, so the loop sleeps instead of spinning
            // until the deadline.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return Page->Model()->AllShown();
    }
    QAction* Action(const char* Name) const { return Page->findChild<QAction*>(Name); }
    // Both spellings of the extension, since saving accepts either.
    QStringList LogFilesIn(const QString& Folder) const {
        return QDir(Folder).entryList({"*.xlg", "*.XLG"}, QDir::Files);
    }

    QTemporaryDir Dir;
    QString SavedDocumentDir;
    TRecordingBoxes Boxes;
    IMsgDialogBackEnd* Previous = nullptr;
    std::unique_ptr<TfraMsgLog> Page;
    std::unique_ptr<QAbstractItemModelTester> Tester;
    QTreeView* View = nullptr;
    std::vector<TLogFileDialog> Requests;
    QString Answer;
};

// While the page is hidden no rows are attached. Once it is shown all 1000 lines arrive with their
// detail lines, the view scrolls to the last line and shows a pointing-hand cursor.
TEST_F(LogPage, ItemsLoggedWhileHiddenAllAppearWhenShown) {
    Tester.reset();  // its checks on every insertion would double the run time
    for (int I = 0; I < 1000; ++I) {
        LogAddLn(QString::number(I));
        LogBeginGroup();
        LogAddLn("detail");
        LogEndGroup();
    }
    EXPECT_EQ(Rows(), 0);
    Page->resize(400, 300);
    Page->show();
    ASSERT_TRUE(WaitAllShown());
    ASSERT_EQ(Rows(), 1000);
    EXPECT_EQ(Row(999).data().toString(), "999");
    EXPECT_EQ(Rows(Row(999)), 1);
    const QScrollBar* Bar = View->verticalScrollBar();
    QDeadlineTimer ScrollDeadline(5000);
    while (Bar->value() != Bar->maximum() && !ScrollDeadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(Bar->value(), Bar->maximum());
    EXPECT_EQ(View->cursor().shape(), Qt::PointingHandCursor);
}

// A 5000-line log with details on every tenth line is saved, cleared and loaded again through the
// load action, while a zero-interval timer samples how many lines are shown.
TEST_F(LogPage, ALargeLoadedLogIsShownWholeAndInOrderWhileEventsRun) {
    Tester.reset();  // its checks on every insertion would swamp the costs this test sets
    // Flat like a long dump, every tenth line with details.
    constexpr int Lines = 5000;
    for (int I = 0; I < Lines; ++I) {
        LogAddLn(QString::number(I));
        if (I % 10 == 0) {
            LogBeginGroup();
            LogAddLn("a" + QString::number(I));
            LogAddLn("b" + QString::number(I));
            LogEndGroup();
        }
    }
    const QString FileName = Dir.filePath("Large.xlg");
    QString Error;
    ASSERT_TRUE(SaveLogFile(FileName, Error)) << Error.toStdString();
    LogClear();
    Page->resize(400, 300);
    Page->show();
    // Every attached line costs a tenth of a millisecond, as on a slow machine, so that the log
    // takes many refreshes on any machine.
    QObject::connect(Page->Model(), &QAbstractItemModel::rowsInserted, Page.get(),
                     [](const QModelIndex& Parent) {
                         QElapsedTimer Spin;
                         Spin.start();
                         // Only top-level insertions (invalid parent) spin for 0.1 ms each, making
                         // one line cost the same on any machine.
                         while (!Parent.isValid() && Spin.nsecsElapsed() < 100000) {
                         }
                     });

    // What other events see while the log fills.
    std::vector<int> SeenShown;
    QTimer Probe;
    QObject::connect(&Probe, &QTimer::timeout,
                     [&] { SeenShown.push_back(Page->Model()->ShownCount()); });
    Probe.start(0);
    Answer = FileName;
    Action("actLoadFromFile")->trigger();
    ASSERT_TRUE(WaitAllShown());
    Probe.stop();

    // At least ten samples taken partway show that the window handled events while the log was
    // filling.
    const auto Midway = std::count_if(SeenShown.begin(), SeenShown.end(),
                                      [](int Shown) { return Shown > 0 && Shown < Lines; });
    EXPECT_GE(Midway, 10) << "the window handled hardly any events while the log filled";
    // The shown count never falls, and at least one step between samples is larger than one line,
    // so refreshes attach lines in batches.
    EXPECT_TRUE(std::is_sorted(SeenShown.begin(), SeenShown.end()));
    std::vector<int> Steps(SeenShown.size());
    std::adjacent_difference(SeenShown.begin(), SeenShown.end(), Steps.begin());
    EXPECT_GT(*std::max_element(Steps.begin(), Steps.end()), 1)
        << "no refresh attached more than one line";
    ASSERT_EQ(Rows(), Lines);
    // Checks order and details line by line; each tenth line's second detail is "b" followed by
    // its number.
    for (int I = 0; I < Lines; ++I) {
        const QModelIndex Line = Row(I);
        ASSERT_EQ(Line.data().toString(), QString::number(I));
        ASSERT_EQ(Rows(Line), I % 10 == 0 ? 2 : 0) << I;
        if (I % 10 == 0) {
            ASSERT_EQ(Row(1, Line).data().toString(), "b" + QString::number(I));
        }
    }
    EXPECT_EQ(View->cursor().shape(), Qt::PointingHandCursor);
}

// Once a line is shown, details logged under it appear in the model immediately, and
// LogResult(true) appends " OK" to its text.
TEST_F(LogPage, DetailsOfAShownLineAppearAtOnce) {
    Page->show();
    LogAddLn("A");
    LogUpdateTreeView();
    ASSERT_EQ(Rows(), 1);
    const QModelIndex A = Row(0);
    View->expand(A);
    LogBeginGroup();
    LogAddLn("B");
    LogBeginGroup();
    LogAdd("C");
    EXPECT_EQ(Rows(A), 1);
    EXPECT_EQ(Rows(Row(0, A)), 1);
    LogEndGroup();
    LogEndGroup();
    LogResult(true);
    EXPECT_EQ(A.data().toString(), "A OK");
    EXPECT_FALSE(View->visualRect(Row(0, A)).isEmpty());
    // A new top-level line waits for the next display run.
    LogNewLine();
    LogAddLn("D");
    EXPECT_EQ(Rows(), 1);
    LogUpdateTreeView();
    EXPECT_EQ(Rows(), 2);
}

// A left press on a closed line opens it and a right press closes it again.
TEST_F(LogPage, AnyClickOnALineOpensOrClosesIt) {
    Page->resize(400, 300);
    Page->show();
    LogAddLn("A");
    LogBeginGroup();
    LogAddLn("B");
    LogUpdateTreeView();
    const QPoint At = View->visualRect(Row(0)).center();
    QTest::mousePress(View->viewport(), Qt::LeftButton, {}, At);
    EXPECT_TRUE(View->isExpanded(Row(0)));
    QTest::mousePress(View->viewport(), Qt::RightButton, {}, At);
    EXPECT_FALSE(View->isExpanded(Row(0)));
}

// A level action sets Loglevel and ticks only its own entry; opening the menu ticks the entries
// again from Loglevel as set elsewhere.
TEST_F(LogPage, LevelActionsTickTheCurrentLevel) {
    EXPECT_EQ(Loglevel, 1);
    Action("actLevel3")->trigger();
    EXPECT_EQ(Loglevel, 3);
    for (const char* Name : {"actLevel1", "actLevel2", "actLevel3", "actLevel4"}) {
        EXPECT_EQ(Action(Name)->isChecked(), QString(Name) == "actLevel3") << Name;
    }
    Loglevel = 2;
    emit Page->findChild<QMenu*>("pmnLog")->aboutToShow();
    EXPECT_TRUE(Action("actLevel2")->isChecked());
    EXPECT_FALSE(Action("actLevel3")->isChecked());
}

// Clearing with the log on leaves three header lines and keeps the last one open, so LogAdd
// continues it; with the log off clearing leaves nothing.
TEST_F(LogPage, ClearLeavesTheHeaderWithItsLastLineOpen) {
    LogAddLn("old");
    Action("actClear")->trigger();
    ASSERT_TRUE(WaitAllShown());
    EXPECT_EQ(Rows(), 3);
    LogAdd("continued");
    EXPECT_EQ(LogItems().size(), 3u);
    EXPECT_EQ(LogItems()[2]->FColStrList.back().Str, "continued");

    LogSwitchOff();
    Action("actClear")->trigger();
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(LogItems().empty());
}

// The main settings store over a temporary Settings folder, closed at the end of the scope.
class TTemporarySettings {
  public:
    // Points the settings folder at Folder and opens the main settings file there; the destructor
    // closes the file before restoring the previous folder.
    explicit TTemporarySettings(const QString& Folder) : FSavedSettingsDir(sSettingsDir) {
        sSettingsDir = Folder + "/";
        OpenMainIniFile();
    }
    ~TTemporarySettings() {
        CloseMainIniFile();
        sSettingsDir = FSavedSettingsDir;
    }

  private:
    QString FSavedSettingsDir;
};

// A bare name is saved in the configured log folder under a time-stamped name without opening a
// dialog. Names with a parent step, a subfolder or an absolute path are refused without a box, and
// nothing is written to the documents folder.
TEST_F(LogPage, SavingUnderABareNameStaysInTheLogFolder) {
    TTemporarySettings Settings(Dir.path());
    ASSERT_NE(GetMainIniFile(), nullptr);
    const QString LogDir = Dir.filePath("Logs");
    QDir(Dir.path()).mkdir("Logs");
    GetMainIniFile()->SetSaveLogDir(LogDir);
    LogAddLn("A");
    ASSERT_TRUE(Page->SaveToFile("Flash"));
    const QStringList Files = LogFilesIn(LogDir);
    ASSERT_EQ(Files.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{6}_\\d{6}_Flash\\.xlg$").match(Files[0]).hasMatch());
    for (const char* Name : {"../Flash", "sub/Flash", "/tmp/Flash", ".."}) {
        EXPECT_FALSE(Page->SaveToFile(Name)) << Name;
    }
    EXPECT_EQ(LogFilesIn(LogDir).size(), 1);
    EXPECT_TRUE(LogFilesIn(Dir.path()).isEmpty());
    EXPECT_TRUE(Requests.empty());
    EXPECT_TRUE(Boxes.Texts.isEmpty());
}

TEST_F(LogPage, SaveDialogChoosesTheFile) {
    LogAddLn("A");
    struct TCase {
        QString Answer;
        bool Saved;
    };
    // An empty answer is a cancel, a .txt file is refused, and an upper-case .XLG is accepted like
    // .xlg.
    const TCase Cases[] = {
        {"", false},
        {Dir.filePath("Log.txt"), false},
        {Dir.filePath("Upper.XLG"), true},
        {Dir.filePath("Log.xlg"), true},
    };
    for (const auto& C : Cases) {
        Answer = C.Answer;
        EXPECT_EQ(Page->SaveToFile(""), C.Saved) << C.Answer.toStdString();
        if (!C.Answer.isEmpty()) {
            EXPECT_EQ(QFile::exists(C.Answer), C.Saved);
        }
    }
    // An empty name opens the dialog each time; the first request shows its title, its start
    // folder and its default file name.
    ASSERT_EQ(Requests.size(), 4u);
    EXPECT_TRUE(Requests[0].Save);
    EXPECT_EQ(Requests[0].Title, "Save VorlekPlovix32xl Log file");
    EXPECT_EQ(Requests[0].InitialDir, MyDocumentDir);
    EXPECT_EQ(Requests[0].FileName, "Log.xlg");
}

// A save that fails through the action is reported in one message box.
TEST_F(LogPage, SaveErrorIsShownInABox) {
    LogAddLn("A");
    Answer = Dir.filePath("NoSuchFolder/Log.xlg");
    Action("actSaveToFile")->trigger();
    ASSERT_EQ(Boxes.Texts.size(), 1);
    EXPECT_TRUE(Boxes.Texts[0].startsWith("Cannot create file")) << Boxes.Texts[0].toStdString();
}

// A cancelled load keeps the log and asks with the same default file name as saving. A file
// without the extension is refused without a box. A damaged file shows one box and keeps the log
// and its single row.
TEST_F(LogPage, LoadingShowsTheFileOrKeepsTheLog) {
    LogAddLn("kept");
    LogUpdateTreeView();

    Answer = "";
    Action("actLoadFromFile")->trigger();
    EXPECT_EQ(LogTreeText(LogItems()), "kept");
    EXPECT_FALSE(Requests.back().Save);
    EXPECT_EQ(Requests.back().FileName, "Log.xlg");

    QFile::copy(VORLEK_FIXTURES_DIR "/small_log.xlg", Dir.filePath("Small.txt"));
    Answer = Dir.filePath("Small.txt");
    Action("actLoadFromFile")->trigger();
    EXPECT_EQ(LogTreeText(LogItems()), "kept");

    QFile Damaged(Dir.filePath("Damaged.xlg"));
    ASSERT_TRUE(Damaged.open(QIODevice::WriteOnly));
    Damaged.write(QByteArray::fromHex("01000000ffffffff"));
    Damaged.close();
    Answer = Damaged.fileName();
    Action("actLoadFromFile")->trigger();
    EXPECT_EQ(LogTreeText(LogItems()), "kept");
    ASSERT_EQ(Boxes.Texts.size(), 1);
    EXPECT_TRUE(Boxes.Texts[0].contains("is damaged")) << Boxes.Texts[0].toStdString();
    EXPECT_EQ(Rows(), 1);

    // The fixture replaces the log. The shown text of its first line joins the segments with a
    // space after the one that already ends in a space, giving two spaces.
    Answer = VORLEK_FIXTURES_DIR "/small_log.xlg";
    Action("actLoadFromFile")->trigger();
    ASSERT_TRUE(WaitAllShown());
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Row(0).data().toString(), QString::fromUtf8("Läuft  OK"));
    EXPECT_EQ(Rows(Row(0)), 1);
}

// Controls and actions are found by object name, so these names must stay as they are.
TEST_F(LogPage, NamedControlsExist) {
    for (const char* Name : {"trvMain", "pmnLog", "pmiLevel"}) {
        EXPECT_NE(Page->findChild<QWidget*>(Name), nullptr) << Name;
    }
    for (const char* Name : {"UpdateLogTimer", "actLog"}) {
        EXPECT_NE(Page->findChild<QObject*>(Name), nullptr) << Name;
    }
    for (const char* Name :
         {"actSaveToFile", "actLoadFromFile", "actClear", "pmiSep1", "pmiSep2"}) {
        EXPECT_NE(Action(Name), nullptr) << Name;
    }
    EXPECT_EQ(Action("actSaveToFile")->text(), "Save to file");
    EXPECT_EQ(Action("actLoadFromFile")->text(), "Load from file");
}

}  // namespace

namespace {

// Pixels of Image inside Rect for which Match holds.
int CountPixels(const QImage& Image, const QRect& Rect, const std::function<bool(QColor)>& Match) {
    int Count = 0;
    for (int Y = Rect.top(); Y <= Rect.bottom(); ++Y) {
        for (int X = Rect.left(); X <= Rect.right(); ++X) {
            if (Match(Image.pixelColor(X, Y)))
                ++Count;
        }
    }
    return Count;
}

// Clearly green: a strong green channel with weak red and blue.
bool IsGreenish(QColor C) {
    return C.green() > 80 && C.red() < 60 && C.blue() < 60;
}
bool IsDark(QColor C) {
    return C.lightness() < 100;
}

// A line with details is drawn with a dark marker at its left and the green of its OK result, and
// the left edge shows the background colour the test expects. Its detail line, which has no
// details of its own, has no marker and no green, but does have dark text.
TEST_F(LogPage, LinesAreDrawnInTheirColoursBehindAMarker) {
    Page->resize(400, 200);
    Page->show();
    LogAddLn("Reading");
    LogResult(true);
    LogBeginGroup();
    LogAddLn("detail");
    LogUpdateTreeView();
    const QImage Image = View->viewport()->grab().toImage();
    const QRect Parent = View->visualRect(Row(0));
    // The marker's width is taken as that of a plus sign with two spaces on each side in the
    // view's font.
    const int MarkerWidth = View->fontMetrics().horizontalAdvance("  +  ");
    const QRect ParentMarker(Parent.left(), Parent.top(), MarkerWidth, Parent.height());
    EXPECT_GT(CountPixels(Image, ParentMarker, IsDark), 0);
    EXPECT_GT(CountPixels(Image, Parent, IsGreenish), 0);
    EXPECT_EQ(Image.pixelColor(0, Parent.center().y()), QColor::fromRgba(0xFFFFFFF0));

    View->expand(Row(0));
    const QImage Expanded = View->viewport()->grab().toImage();
    const QRect Child = View->visualRect(Row(0, Row(0)));
    ASSERT_FALSE(Child.isEmpty());
    const QRect ChildMarker(Child.left(), Child.top(), MarkerWidth, Child.height());
    EXPECT_EQ(CountPixels(Expanded, ChildMarker, IsDark), 0);
    EXPECT_GT(CountPixels(Expanded, Child, IsDark), 0);
    EXPECT_EQ(CountPixels(Expanded, Child, IsGreenish), 0);
}

}  // namespace
