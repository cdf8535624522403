#include "links/msp/flight_ctrl_intf.h"

#include "links/serial/serial_port.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

namespace {

// Reboot wait after leaving the command line, in ms.
constexpr int64_t CliExitRebootWaitMs = 10000;
// Command line: the gap that ends an answer, the longest answer kept, and the longest time one
// answer may take, so a controller that never stops talking cannot hold the link.
constexpr int CliCharTimeoutMs = 100;
// How long the first character of an answer may take: newer firmware prints its prompt some
// 120 ms after the last byte it got, and a busy controller, or a machine too busy to run us on
// time, adds a few hundred ms. An answer missed here is taken for no command line at all, so a
// controller stuck in it would never be taken out.
constexpr int CliFirstCharTimeoutMs = 1000;
constexpr int CliMaxAnswerChars = 2048;
constexpr int64_t CliMaxAnswerMs = 5000;
constexpr uint8_t CarriageReturn = 13;
const QChar CliPrompt = QLatin1Char('#');

}  // namespace

// ---------------------------------------------------------------------------------------------
// Command line

QString TFlightCtrlIntf::ReadCliAnswer(int MaxChars, bool StopAtSecondPrompt, bool DropPastMax) {
    const int64_t Start = GetTickCount();
    const int FirstCharTimeoutMs =
        std::max(FComPort->ReadTotalTimeoutConstant(), CliFirstCharTimeoutMs);
    QByteArray Answer;
    int Prompts = 0;
    while ((DropPastMax || Answer.size() < MaxChars) && GetTickCount() - Start <= CliMaxAnswerMs) {
        const std::optional<uint8_t> Byte =
            ReadByte(Answer.isEmpty() ? FirstCharTimeoutMs : CliCharTimeoutMs);
        if (!Byte)
            break;
        if (Answer.size() < MaxChars)
            Answer.append(static_cast<char>(*Byte));
        if (StopAtSecondPrompt && *Byte == CliPrompt.unicode() && ++Prompts == 2)
            break;
    }
    return BytesToString(Answer, 0);
}

// What still waits on the line is the tail of an earlier answer (the blank after the prompt a
// version answer ends at, an answer that came late), no part of this command's answer: read
// with it, it would be taken for the answer's start and a late answer cut off after it.
bool TFlightCtrlIntf::WriteCliCommand(const QByteArray& Command) {
    for (int Dropped = 0; Dropped < CliMaxAnswerChars && ReadByte(0); ++Dropped) {
    }
    return WriteBytes(Command);
}

QString TFlightCtrlIntf::CLI_Clear() {
    LogAddLn(QStringLiteral("CLI Clear"));
    WriteByte(CarriageReturn);
    const QString Answer = ReadCliAnswer(CliMaxAnswerChars, false, true);
    LogAddBlue(QStringLiteral("CLI result: "));
    if (Answer.isEmpty()) {
        LogAddLnRed(QStringLiteral("empty"));
    } else {
        LogAddLn(PrintableText(Answer.toLatin1()));
        LogHexDump(Answer.toLatin1(), true, CliMaxAnswerChars);
    }
    return Answer;
}

bool TFlightCtrlIntf::CheckIsCliActive() {
    FCLI_Mode_Active = CLI_Clear().contains(CliPrompt);
    return FCLI_Mode_Active;
}

bool TFlightCtrlIntf::cmd_CLI_Enter() {
    LogAddLn(QStringLiteral("CLI Enter"));
    QString Answer = CLI_Clear();
    bool Active = Answer.contains(CliPrompt);
    if (!Active) {
        WriteByte(CliPrompt.unicode());
        WriteByte(CarriageReturn);
        Answer = ReadCliAnswer(CliMaxAnswerChars, false);
        Active = Answer.contains(CliPrompt);
    }
    FCLI_Mode_Active = Active;
    LogAddBlue(QStringLiteral("CLI result: \""));
    const QString Shown = PrintableText(Answer.toLatin1());
    if (Active)
        LogAddGreen(Shown);
    else
        LogAddRed(Shown);
    LogAddLn(QStringLiteral("\""));
    return Active;
}

bool TFlightCtrlIntf::cmd_CLI_Exit() {
    if (!FCLI_Mode_Active)
        return true;
    LogAddLn(QStringLiteral("CLI exit"));
    WriteCliCommand(QByteArrayLiteral("exit\r"));
    const QString Answer = ReadCliAnswer(CliMaxAnswerChars, false).toLower();
    LogAddLn(PrintableText(Answer.toLatin1()));
    if (!Answer.contains(QStringLiteral("rebooting")))
        return false;
    FCLI_Mode_Active = false;
    cmd_MSP_WaitForReboot(CliExitRebootWaitMs);
    return true;
}

bool TFlightCtrlIntf::cmd_CLI_Version() {
    if (!FCLI_Mode_Active)
        return false;
    LogAddLn(QStringLiteral("CLI version:"));
    LogBeginGroup();
    WriteCliCommand(QByteArrayLiteral("version\r\n"));
    const std::optional<TCliVersionLine> Line =
        ParseCliVersionAnswer(ReadCliAnswer(CliMaxAnswerChars, true));
    if (Line)
        TakeCliVersion(*Line);
    LogEndGroup();
    if (Line)
        LogAppendToLast(Line->Variant + QLatin1Char(' ') + FCVersionStr(), LogColor::Green, -1);
    else
        LogAppendToLast(QStringLiteral("FAILED"), LogColor::Red, -1);
    return Line.has_value();
}

// A line whose version numbers are not all numbers does not replace a version the controller
// already gave over MSP: the spaced line of newer firmware read the old way gave major 0.
void TFlightCtrlIntf::TakeCliVersion(const TCliVersionLine& Line) {
    const bool VersionKnown =
        FC_VERSION_MAJOR != 0 || FC_VERSION_MINOR != 0 || FC_VERSION_PATCH_LEVEL != 0;
    if (Line.VersionComplete || !VersionKnown) {
        FC_VERSION_MAJOR = Line.Major;
        FC_VERSION_MINOR = Line.Minor;
        FC_VERSION_PATCH_LEVEL = Line.Patch;
    }
    FC_BUILD_DATE = Line.BuildDate;
    FC_BUILD_TIME = Line.BuildTime;
    FC_GIT_REVISION = Line.GitRevision;
    LogValue(QStringLiteral("Variant: "), Line.Variant);
    LogValue(QStringLiteral("Target: "), Line.Target);
    LogValue(QStringLiteral("Version: "), FCVersionStr());
    LogValue(QStringLiteral("Build Date/Time: "), FC_BUILD_DATE + QLatin1Char('/') + FC_BUILD_TIME);
    LogValue(QStringLiteral("Git Revision: "), FC_GIT_REVISION);
    if (!Line.ApiVersion.isEmpty())
        LogValue(QStringLiteral("MSP API: "), Line.ApiVersion);
}

void TFlightCtrlIntf::SetCLI_Mode(bool Value) {
    if (Value && !FCLI_Mode_Active) {
        ConnectInterfaceMSP();
        if (!FCLI_Mode_Active)
            cmd_CLI_Enter();
    } else if (!Value && FCLI_Mode_Active) {
        cmd_CLI_Exit();
    }
}
