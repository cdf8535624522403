// Starts the real program and reports how long it takes from its start until its main window is
// first painted on the display, and how much memory the program holds then, beside the same time
// for a minimal main window of the same toolkit (empty_qt_window, built beside this benchmark),
// and the ratio of the two.
//
// Run by hand on the display a user has, for instance a virtual one:
//   xvfb-run -a main_window_bench <path of VorlekPlovix32> [runs]
// It runs each program with a fresh home folder, the two by turns so that both meet the same
// load, waits for the first-paint line on its error output, reads its resident memory and closes
// it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int StartTimeoutMs = 20000;
constexpr double AimRatio = 2.5;
const QByteArray PaintedLine = "main window painted";

// Resident memory of a process in kB, from /proc; 0 when it cannot be read.
long ResidentKb(qint64 Pid) {
    QFile Status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!Status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& Line : Status.readAll().split('\n'))
        if (Line.startsWith("VmRSS:"))
            return Line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct TRun {
    qint64 PaintedMs = -1;
    long ResidentKb = 0;
};

TRun RunOnce(const QString& Program) {
    QTemporaryDir Home;
    QProcess Process;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("HOME"), Home.path());
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.path());
    Process.setProcessEnvironment(Env);
    Process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer Clock;
    Clock.start();
    Process.start(Program, {});
    TRun Run;
    QByteArray Errors;
    while (Clock.elapsed() < StartTimeoutMs && Process.state() != QProcess::NotRunning) {
        Process.waitForReadyRead(10);
        Errors += Process.readAllStandardError();
        if (Errors.contains(PaintedLine)) {
            Run.PaintedMs = Clock.elapsed();
            Run.ResidentKb = ResidentKb(Process.processId());
            break;
        }
    }
    Process.terminate();
    if (!Process.waitForFinished(5000))
        Process.kill();
    return Run;
}

qint64 Median(std::vector<qint64> Times) {
    std::sort(Times.begin(), Times.end());
    return Times[Times.size() / 2];
}

// The display the programs would be drawn on, empty when there is none.
QString DisplayName() {
    for (const char* Variable : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        if (qEnvironmentVariableIsSet(Variable))
            return QStringLiteral("%1=%2").arg(QLatin1String(Variable),
                                               qEnvironmentVariable(Variable));
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: main_window_bench <path of VorlekPlovix32> [runs]\n");
        return 2;
    }
    const QString Display = DisplayName();
    if (Display.isEmpty()) {
        std::fprintf(stderr, "no display to draw on: run it under xvfb-run -a\n");
        return 2;
    }
    const int Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QString Program = QString::fromLocal8Bit(argv[1]);
    const QString EmptyWindow = QStringLiteral(VORLEK_EMPTY_WINDOW_PATH);
    std::printf("display: %s\n", qPrintable(Display));
    std::vector<qint64> Times;
    std::vector<qint64> EmptyTimes;
    long MaxResident = 0;
    for (int i = 0; i < Runs; ++i) {
        const TRun Empty = RunOnce(EmptyWindow);
        const TRun Run = RunOnce(Program);
        if (Run.PaintedMs < 0 || Empty.PaintedMs < 0) {
            std::fprintf(stderr, "run %d: the %s was not painted\n", i + 1,
                         Run.PaintedMs < 0 ? "main window" : "minimal window");
            return 1;
        }
        std::printf("run %d: painted after %lld ms, %ld kB resident; minimal window %lld ms\n",
                    i + 1, static_cast<long long>(Run.PaintedMs), Run.ResidentKb,
                    static_cast<long long>(Empty.PaintedMs));
        Times.push_back(Run.PaintedMs);
        EmptyTimes.push_back(Empty.PaintedMs);
        MaxResident = std::max(MaxResident, Run.ResidentKb);
    }
    const qint64 Painted = Median(Times);
    const qint64 EmptyPainted = Median(EmptyTimes);
    std::printf(
        "median start to first paint: %lld ms; minimal Qt window: %lld ms; ratio %.2f "
        "(aim: %.1f)\n",
        static_cast<long long>(Painted), static_cast<long long>(EmptyPainted),
        static_cast<double>(Painted) / static_cast<double>(std::max<qint64>(EmptyPainted, 1)),
        AimRatio);
    std::printf("most resident: %ld kB (aim: 100 MB)\n", MaxResident);
    return 0;
}
