#pragma once

// Runs outside programs and collects what they print. A program is always started with its
// argument list directly, never through a shell, so no argument is ever interpreted: quotes,
// ";", "|", "$(...)" and the like reach the program exactly as given.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// How a run ended. Every runner fills one when the caller passes it.
struct TCommandStatus {
    bool Started = false;   // the program could be started
    bool TimedOut = false;  // it did not end within the time-out and was killed
    bool Crashed = false;   // it ended by a signal
    int ExitCode = -1;      // its exit code when it ended normally
    QString ErrorText;      // why it failed, when it did

    bool Succeeded() const { return Started && !TimedOut && !Crashed && ExitCode == 0; }
};

using TCommandLineProc = std::function<void(const QString& Line)>;

class TLinuxUtils {
  public:
    // A program that runs longer is killed.
    static constexpr int cCommandTimeoutMs = 30000;
    // Bytes of one output line read at once by the list and text runners (one more holds the
    // terminating zero), and by the callback runner.
    static constexpr int cListLineBufferSize = 2048;
    static constexpr int cCallbackLineBufferSize = 512;

    // One character per byte (code = byte value), up to MaxSize bytes or the first zero byte.
    static QString BufferToString(const char* Buffer, uint32_t MaxSize);

    // The program's output, one entry per line read; every complete line keeps its line feed,
    // a line longer than 2047 bytes arrives as several entries.
    static QStringList RunCommandLine(const QString& Program, const QStringList& Arguments,
                                      TCommandStatus* Status = nullptr,
                                      int TimeoutMs = cCommandTimeoutMs);
    // Hands each line read (at most 511 bytes, without its line feed) to OnLine; answers false.
    static bool RunCommandLine(const QString& Program, const QStringList& Arguments,
                               const TCommandLineProc& OnLine, TCommandStatus* Status = nullptr,
                               int TimeoutMs = cCommandTimeoutMs);
    // The whole output in Output; true when the program printed anything.
    static bool RunCommandLine(const QString& Program, const QStringList& Arguments,
                               QString& Output, TCommandStatus* Status = nullptr,
                               int TimeoutMs = cCommandTimeoutMs);
    // True when the program could be started; it has ended (or was killed) on return.
    static bool ExecCommand(const QString& Program, const QStringList& Arguments,
                            TCommandStatus* Status = nullptr, int TimeoutMs = cCommandTimeoutMs);

    // True when one of the program's command-line parameters (not its own path) equals
    // Parameter, letter case ignored by the user's locale.
    static bool findParameter(const QString& Parameter);
    static bool findParameterIn(const QString& Parameter, const QStringList& Arguments);
};
