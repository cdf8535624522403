#include "foundation/util/shell_command.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>

#include <vector>

namespace {

// Starts the program, lets it run to its end or the time-out and returns what it printed on
// its standard output; its error output goes to ours, as a pipe read would leave it.
QByteArray RunProgram(const QString& Program, const QStringList& Arguments, TCommandStatus* Status,
                      int TimeoutMs) {
    TCommandStatus Local;
    TCommandStatus& Result = Status ? *Status : Local;
    Result = TCommandStatus();

    QProcess Process;
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(Program, Arguments, QIODevice::ReadWrite);
    if (!Process.waitForStarted(TimeoutMs)) {
        Result.ErrorText = Process.errorString();
        return {};
    }
    Result.Started = true;
    // The program gets an empty input, so one that reads it cannot wait for us forever.
    Process.closeWriteChannel();

    if (!Process.waitForFinished(TimeoutMs)) {
        Result.TimedOut = true;
        Result.ErrorText = QStringLiteral("Timed out after %1 ms").arg(TimeoutMs);
        Process.kill();
        Process.waitForFinished();
        return Process.readAllStandardOutput();
    }
    if (Process.exitStatus() == QProcess::CrashExit) {
        Result.Crashed = true;
        Result.ErrorText = Process.errorString();
    } else {
        Result.ExitCode = Process.exitCode();
    }
    return Process.readAllStandardOutput();
}

// The output as successive line reads into a buffer of BufferSize bytes: each read takes at
// most BufferSize - 1 bytes and stops after a line feed.
std::vector<QByteArray> ReadLines(const QByteArray& Output, int BufferSize) {
    std::vector<QByteArray> Lines;
    const qsizetype MaxRead = BufferSize - 1;
    qsizetype Start = 0;
    while (Start < Output.size()) {
        const qsizetype LineFeed = Output.indexOf('\n', Start);
        qsizetype Length = (LineFeed < 0) ? Output.size() - Start : LineFeed - Start + 1;
        if (Length > MaxRead)
            Length = MaxRead;
        Lines.push_back(Output.mid(Start, Length));
        Start += Length;
    }
    return Lines;
}

QString LineToString(const QByteArray& Line) {
    return TLinuxUtils::BufferToString(Line.constData(), static_cast<uint32_t>(Line.size()));
}

}  // namespace

QString TLinuxUtils::BufferToString(const char* Buffer, uint32_t MaxSize) {
    if (!Buffer)
        return {};
    uint32_t Length = 0;
    while (Length < MaxSize && Buffer[Length] != '\0')
        ++Length;
    return QString::fromLatin1(Buffer, static_cast<qsizetype>(Length));
}

QStringList TLinuxUtils::RunCommandLine(const QString& Program, const QStringList& Arguments,
                                        TCommandStatus* Status, int TimeoutMs) {
    QStringList Result;
    const QByteArray Output = RunProgram(Program, Arguments, Status, TimeoutMs);
    for (const QByteArray& Line : ReadLines(Output, cListLineBufferSize))
        Result.append(LineToString(Line));
    return Result;
}

bool TLinuxUtils::RunCommandLine(const QString& Program, const QStringList& Arguments,
                                 const TCommandLineProc& OnLine, TCommandStatus* Status,
                                 int TimeoutMs) {
    const QByteArray Output = RunProgram(Program, Arguments, Status, TimeoutMs);
    for (QByteArray Line : ReadLines(Output, cCallbackLineBufferSize)) {
        if (Line.endsWith('\n'))
            Line.chop(1);
        if (OnLine)
            OnLine(LineToString(Line));
    }
    return false;
}

bool TLinuxUtils::RunCommandLine(const QString& Program, const QStringList& Arguments,
                                 QString& Output, TCommandStatus* Status, int TimeoutMs) {
    Output = RunCommandLine(Program, Arguments, Status, TimeoutMs).join(QString());
    return !Output.isEmpty();
}

bool TLinuxUtils::ExecCommand(const QString& Program, const QStringList& Arguments,
                              TCommandStatus* Status, int TimeoutMs) {
    TCommandStatus Local;
    TCommandStatus& Result = Status ? *Status : Local;
    RunProgram(Program, Arguments, &Result, TimeoutMs);
    return Result.Started;
}

bool TLinuxUtils::findParameter(const QString& Parameter) {
    return findParameterIn(Parameter, QCoreApplication::arguments());
}

bool TLinuxUtils::findParameterIn(const QString& Parameter, const QStringList& Arguments) {
    const QLocale Locale;
    const QString Wanted = Locale.toUpper(Parameter);
    // The first argument is the program's own path, never a parameter.
    for (qsizetype I = 1; I < Arguments.size(); ++I)
        if (Locale.toUpper(Arguments[I]) == Wanted)
            return true;
    return false;
}
