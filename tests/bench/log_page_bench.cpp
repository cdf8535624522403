// Loads a generated 10 MB log file into the log page, as the page's Load command does, and prints
// how long until every line is shown, the longest time the window did not handle events on the
// way, and the ratio to the floor: reading the file and showing the whole tree in one blocking
// step. Two shapes: flat (every line top level, like a long hex dump) and nested (operation lines
// with their details below them).
//
// Run by hand (a Release build gives the meaningful figure): log_page_bench [megabytes]

#include "foundation/feedback/log_file.h"
#include "foundation/feedback/log_page.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double DefaultMegabytes = 10;
constexpr int DetailsPerOperation = 12;
constexpr int GoalMs = 2000;
// The event loop is probed this often to find the longest stretch it could not run.
constexpr int ProbeIntervalMs = 1;

struct TShape {
    const char* Name;
    bool Nested;
};

// One line of a hex dump as the links log it.
void LogDumpLine(int Number) {
    QString Hex;
    for (int I = 0; I < 16; ++I)
        Hex += QStringLiteral("%1 ").arg((Number + I) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    LogAddNavy("$[");
    LogAddBlue(Hex.trimmed());
    LogAddNavy("]");
    LogNewLine();
}

void LogTopLevelLine(const TShape& Shape, int Line) {
    if (!Shape.Nested) {
        LogDumpLine(Line);
        return;
    }
    LogAddLn(QStringLiteral("Reading ESC#%1 ").arg(Line % 8 + 1));
    LogBeginGroup();
    for (int Detail = 0; Detail < DetailsPerOperation; ++Detail)
        LogDumpLine(Line + Detail);
    LogEndGroup();
    LogResult(true);
    LogNewLine();
}

void SaveOrExit(const QString& FileName) {
    QString Error;
    if (!SaveLogFile(FileName, Error)) {
        std::fprintf(stderr, "%s\n", qPrintable(Error));
        std::exit(1);
    }
}

// Saves a log of the shape of about Bytes and clears the log; returns its top-level lines.
int MakeLogFile(const TShape& Shape, qint64 Bytes, const QString& FileName) {
    constexpr int Sample = 1000;
    LogClear();
    for (int Line = 0; Line < Sample; ++Line)
        LogTopLevelLine(Shape, Line);
    SaveOrExit(FileName);
    const qint64 Lines = Bytes * Sample / QFileInfo(FileName).size();
    for (qint64 Line = Sample; Line < Lines; ++Line)
        LogTopLevelLine(Shape, static_cast<int>(Line));
    SaveOrExit(FileName);
    LogClear();
    return static_cast<int>(std::max<qint64>(Lines, Sample));
}

struct TRun {
    qint64 ShownMs = 0;
    qint64 LongestStallMs = 0;
};

// The page's Load command, then the event loop until every line is shown.
TRun LoadAndShow(TfraMsgLog& Page, const QString& FileName) {
    Page.SetFileChooser([FileName](QWidget*, const TLogFileDialog&) { return FileName; });
    QElapsedTimer Clock;
    qint64 LastProbe = 0;
    TRun Run;
    QTimer Probe;
    Probe.setInterval(ProbeIntervalMs);
    QObject::connect(&Probe, &QTimer::timeout, [&] {
        const qint64 Now = Clock.elapsed();
        Run.LongestStallMs = std::max(Run.LongestStallMs, Now - LastProbe);
        LastProbe = Now;
    });
    Clock.start();
    Probe.start();
    Page.findChild<QAction*>("actLoadFromFile")->trigger();
    while (!Page.Model()->AllShown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Run.ShownMs = Clock.elapsed();
    Run.LongestStallMs = std::max(Run.LongestStallMs, Run.ShownMs - LastProbe);
    return Run;
}

struct TFloor {
    qint64 ReadMs = 0;
    qint64 TotalMs = 0;
};

// The least work that shows the file: read it, attach every line at once, one layout.
TFloor BlockingShow(TfraMsgLog& Page, const QString& FileName) {
    LogClear();
    QCoreApplication::processEvents();
    auto* View = Page.findChild<QTreeView*>("trvMain");
    TFloor Floor;
    QElapsedTimer Clock;
    Clock.start();
    if (QString Error; !LoadLogFile(FileName, Error)) {
        std::fprintf(stderr, "%s\n", qPrintable(Error));
        std::exit(1);
    }
    Floor.ReadMs = Clock.elapsed();
    View->setUpdatesEnabled(false);
    while (!Page.Model()->AllShown())
        Page.Model()->ShowNextItem();
    View->setUpdatesEnabled(true);
    View->scrollToBottom();
    QCoreApplication::processEvents();
    Floor.TotalMs = std::max<qint64>(Clock.elapsed(), 1);
    return Floor;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    const double Megabytes = argc > 1 ? std::atof(argv[1]) : DefaultMegabytes;
    const auto Bytes = static_cast<qint64>(Megabytes * 1024 * 1024);
    QTemporaryDir Dir;
    TfraMsgLog Page;
    Page.resize(900, 600);
    Page.show();
    LogSwitchOn();
    for (const TShape Shape : {TShape{"flat", false}, TShape{"nested", true}}) {
        const QString FileName = Dir.filePath(QStringLiteral("%1.xlg").arg(Shape.Name));
        const int TopLevel = MakeLogFile(Shape, Bytes, FileName);
        QCoreApplication::processEvents();
        const TRun Run = LoadAndShow(Page, FileName);
        const TFloor Floor = BlockingShow(Page, FileName);
        std::printf(
            "%-6s log of %.1f MB, %d top-level lines: all shown after %lld ms (goal %d "
            "ms), longest stall %lld ms; floor (read and show in one blocking step) %lld "
            "ms, of it reading the file %lld ms; ratio %.2f\n",
            Shape.Name, QFileInfo(FileName).size() / 1048576.0, TopLevel,
            static_cast<long long>(Run.ShownMs), GoalMs, static_cast<long long>(Run.LongestStallMs),
            static_cast<long long>(Floor.TotalMs), static_cast<long long>(Floor.ReadMs),
            static_cast<double>(Run.ShownMs) / static_cast<double>(Floor.TotalMs));
        std::fflush(stdout);
    }
    LogSwitchOff();
    return 0;
}
