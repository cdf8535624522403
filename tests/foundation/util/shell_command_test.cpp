/*
 * Tests the TLinuxUtils process helpers by running real programs through RunCommandLine and
 * ExecCommand. RunCommandLine comes in three forms: a list of output lines with an optional
 * TCommandStatus and timeout, a form that calls back once per line, and a form that collects the
 * whole text. The tests pin how output is split into lines and that arguments reach the program
 * without a shell. They also pin how exit codes, crashes, failed starts and timeouts show in the
 * status. BufferToString and findParameterIn are checked as pure functions.
 */
#include "foundation/util/shell_command.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

// printf treats its first argument as a format, so the tests can produce exact output, including
// long lines and zero bytes.
const QString Printf = QStringLiteral("printf");

TEST(BufferToString, StopsAtZeroByteOrMaxSize) {
    const char Buffer[] = {'a', 'b', '\0', 'c', '\xE9'};
    // Reading stops at the first zero byte or after the given count; byte 0xE9 is read as Latin-1,
    // and a null buffer gives an empty string.
    EXPECT_EQ(TLinuxUtils::BufferToString(Buffer, 5), "ab");
    EXPECT_EQ(TLinuxUtils::BufferToString(Buffer, 1), "a");
    EXPECT_EQ(TLinuxUtils::BufferToString(Buffer + 3, 2), QString::fromLatin1("c\xE9"));
    EXPECT_EQ(TLinuxUtils::BufferToString(nullptr, 10), "");
}

TEST(RunCommandLine, ListKeepsLineFeedsAndSplitsLongLines) {
    TCommandStatus Status;
    const QString Long(3000, 'x');
    // Each line keeps its line feed, and a final line without one is still returned. Lines longer
    // than 2047 characters are cut, so 3000 becomes 2047 plus 953 with the feed on the second
    // piece.
    const QStringList Lines =
        TLinuxUtils::RunCommandLine(Printf, {"one\ntwo\n%s\nlast", Long}, &Status);
    ASSERT_EQ(Lines.size(), 5);
    EXPECT_EQ(Lines[0], "one\n");
    EXPECT_EQ(Lines[1], "two\n");
    EXPECT_EQ(Lines[2], QString(2047, 'x'));
    EXPECT_EQ(Lines[3], QString(953, 'x') + "\n");
    EXPECT_EQ(Lines[4], "last");
    EXPECT_TRUE(Status.Succeeded());
    EXPECT_EQ(Status.ExitCode, 0);
}

TEST(RunCommandLine, ZeroByteEndsItsLine) {
    // printf turns "\000" into a zero byte; the rest of that line, here "b" and its feed, is
    // dropped.
    const QStringList Lines = TLinuxUtils::RunCommandLine(Printf, {"a\\000b\nc\n"});
    EXPECT_EQ(Lines, QStringList({"a", "c\n"}));
}

TEST(RunCommandLine, ShellMetacharactersArePassedLiterally) {
    const QStringList Arguments = {"a;b", "|",  "$(echo injected)", "`id`", "*",
                                   "'q'", "&&", "> /tmp/never"};
    // printf reuses "%s\n" for each further argument, so every argument coming back unchanged
    // shows that no shell interpreted it.
    const QStringList Lines = TLinuxUtils::RunCommandLine(Printf, QStringList{"%s\n"} + Arguments);
    QStringList Expected;
    for (const QString& Argument : Arguments)
        Expected.append(Argument + "\n");
    EXPECT_EQ(Lines, Expected);
}

TEST(RunCommandLine, CallbackGetsEachLineWithoutItsLineFeed) {
    QStringList Received;
    const QString Long(600, 'y');
    // The callback form strips the line feed and passes an empty line as "". Its pieces are at
    // most 511 characters long, so 600 becomes 511 plus 89.
    EXPECT_FALSE(TLinuxUtils::RunCommandLine(Printf, {"first\n\n%s\nend", Long},
                                             [&](const QString& Line) { Received.append(Line); }));
    EXPECT_EQ(Received, QStringList({"first", "", QString(511, 'y'), QString(89, 'y'), "end"}));
}

TEST(RunCommandLine, TextVariantCollectsTheWholeOutput) {
    QString Output = "stale";
    // The text form replaces Output entirely, so "stale" is not kept.
    EXPECT_TRUE(TLinuxUtils::RunCommandLine(Printf, {"x\ny\n"}, Output));
    EXPECT_EQ(Output, "x\ny\n");
}

TEST(RunCommandLine, SilentProgramGivesNothing) {
    int Calls = 0;
    QString Output = "stale";
    EXPECT_TRUE(TLinuxUtils::RunCommandLine("true", {}).isEmpty());
    TLinuxUtils::RunCommandLine("true", {}, [&](const QString&) { ++Calls; });
    EXPECT_EQ(Calls, 0);
    EXPECT_FALSE(TLinuxUtils::RunCommandLine("true", {}, Output));
    EXPECT_EQ(Output, "");
}

TEST(RunCommandLine, ReportsExitStatus) {
    TCommandStatus Status;
    const QStringList Lines =
        TLinuxUtils::RunCommandLine("sh", {"-c", "echo partial; exit 3"}, &Status);
    EXPECT_EQ(Lines, QStringList({"partial\n"}));
    EXPECT_TRUE(Status.Started);
    EXPECT_FALSE(Status.TimedOut);
    EXPECT_EQ(Status.ExitCode, 3);
    EXPECT_FALSE(Status.Succeeded());

    // ExecCommand returns true because the process started; its death by signal shows only in
    // Crashed.
    EXPECT_TRUE(TLinuxUtils::ExecCommand("sh", {"-c", "kill -9 $$"}, &Status));
    EXPECT_TRUE(Status.Crashed);
    EXPECT_FALSE(Status.Succeeded());
}

TEST(RunCommandLine, ProgramThatCannotStartGivesNoOutput) {
    TCommandStatus Status;
    int Calls = 0;
    QString Output = "stale";
    // A program that cannot start sets ErrorText, and every form gives no output.
    EXPECT_TRUE(TLinuxUtils::RunCommandLine("/nonexistent/program", {}, &Status).isEmpty());
    EXPECT_FALSE(Status.Started);
    EXPECT_FALSE(Status.ErrorText.isEmpty());
    TLinuxUtils::RunCommandLine("/nonexistent/program", {}, [&](const QString&) { ++Calls; });
    EXPECT_EQ(Calls, 0);
    EXPECT_FALSE(TLinuxUtils::RunCommandLine("/nonexistent/program", {}, Output));
    EXPECT_EQ(Output, "");
    EXPECT_FALSE(TLinuxUtils::ExecCommand("/nonexistent/program", {}));
}

TEST(RunCommandLine, SlowProgramIsKilledAtTheTimeOut) {
    TCommandStatus Status;
    QElapsedTimer Timer;
    Timer.start();
    const QStringList Lines =
        TLinuxUtils::RunCommandLine("sh", {"-c", "echo before; exec sleep 20"}, &Status, 300);
    EXPECT_LT(Timer.elapsed(), 5000);
    EXPECT_TRUE(Status.Started);
    EXPECT_TRUE(Status.TimedOut);
    EXPECT_FALSE(Status.Succeeded());
    EXPECT_EQ(Lines, QStringList({"before\n"}));
}

TEST(RunCommandLine, ProgramReadingItsInputGetsAnEmptyOne) {
    TCommandStatus Status;
    // cat ends at once only if its input is empty; otherwise it would run until the 5000 ms
    // timeout and fail.
    EXPECT_TRUE(TLinuxUtils::RunCommandLine("cat", {}, &Status, 5000).isEmpty());
    EXPECT_TRUE(Status.Succeeded());
}

TEST(FindParameter, IgnoresCaseAndTheProgramPath) {
    // The first element is treated as the program path and skipped. Other elements must match
    // whole and are compared ignoring case.
    const QStringList Arguments = {"/usr/bin/VERBOSE", "-log", "verbose"};
    EXPECT_TRUE(TLinuxUtils::findParameterIn("VERBOSE", Arguments));
    EXPECT_TRUE(TLinuxUtils::findParameterIn("-LOG", Arguments));
    EXPECT_FALSE(TLinuxUtils::findParameterIn("/USR/BIN/VERBOSE", Arguments));
    EXPECT_FALSE(TLinuxUtils::findParameterIn("verb", Arguments));
    EXPECT_FALSE(TLinuxUtils::findParameterIn("x", {}));
}

}  // namespace
