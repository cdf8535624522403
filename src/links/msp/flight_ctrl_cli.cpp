#include "links/msp/flight_ctrl_intf.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

namespace {

// Reboot wait after leaving the command line, in ms.
constexpr int64_t CliExitRebootWaitMs = 10000;
// Command line: the gap that ends an answer, the longest answer kept, and the longest time one
// answer may take, so a controller that never stops talking cannot hold the link.
constexpr int CliCharTimeoutMs = 100;
constexpr int CliMaxAnswerChars = 2048;
constexpr int64_t CliMaxAnswerMs = 5000;
constexpr uint8_t CarriageReturn = 13;
const QChar CliPrompt = QLatin1Char('#');

uint8_t VersionNumber(const QString& Token) {
    try {
        return static_cast<uint8_t>(DigitStrToIntDef(Token, 0));
    } catch (const EConvertError&) {
        return 0;
    }
}

// The text before Separator; Rest loses everything up to and including it. Without the
// separator the whole rest is the token.
QString TakeToken(QString& Rest, QChar Separator) {
    const qsizetype At = Rest.indexOf(Separator);
    if (At < 0) {
        QString Token = Rest;
        Rest.clear();
        return Token;
    }
    QString Token = Rest.left(At);
    Rest.remove(0, At + 1);
    return Token;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Command line

QString TFlightCtrlIntf::ReadCliAnswer(int MaxChars, bool StopAtSecondPrompt, bool DropPastMax) {
    const int64_t Start = GetTickCount();
    QByteArray Answer;
    int Prompts = 0;
    while ((DropPastMax || Answer.size() < MaxChars) && GetTickCount() - Start <= CliMaxAnswerMs) {
        const std::optional<uint8_t> Byte = ReadByte(CliCharTimeoutMs);
        if (!Byte)
            break;
        if (Answer.size() < MaxChars)
            Answer.append(static_cast<char>(*Byte));
        if (StopAtSecondPrompt && *Byte == CliPrompt.unicode() && ++Prompts == 2)
            break;
    }
    return BytesToString(Answer, 0);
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
    WriteBytes(QByteArrayLiteral("exit\r"));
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
    WriteBytes(QByteArrayLiteral("version\r\n"));
    const std::optional<QString> Summary = ParseCliVersion(ReadCliAnswer(CliMaxAnswerChars, true));
    LogEndGroup();
    if (Summary)
        LogAppendToLast(*Summary, LogColor::Green, -1);
    else
        LogAppendToLast(QStringLiteral("FAILED"), LogColor::Red, -1);
    return Summary.has_value();
}

// The version line sits between the first and the second prompt character, as
// "<variant>/<target> <major>.<minor>.<patch> <date> / <time> (<revision>)". Gives the variant
// and the version for the log, nothing when the line did not end.
std::optional<QString> TFlightCtrlIntf::ParseCliVersion(const QString& Answer) {
    const qsizetype First = Answer.indexOf(CliPrompt);
    const qsizetype Second = First < 0 ? -1 : Answer.indexOf(CliPrompt, First + 1);
    if (Second < 0)
        return std::nullopt;
    QString Rest = TrimText(Answer.mid(First + 1, Second - First - 1));
    const QString Variant = TakeToken(Rest, QLatin1Char('/'));
    const QString Target = TrimText(TakeToken(Rest, QLatin1Char(' '))).toUpper();
    FC_VERSION_MAJOR = VersionNumber(TakeToken(Rest, QLatin1Char('.')));
    FC_VERSION_MINOR = VersionNumber(TakeToken(Rest, QLatin1Char('.')));
    FC_VERSION_PATCH_LEVEL = VersionNumber(TakeToken(Rest, QLatin1Char(' ')));
    FC_BUILD_DATE = TakeToken(Rest, QLatin1Char('/'));
    FC_BUILD_TIME = TakeToken(Rest, QLatin1Char('('));
    FC_GIT_REVISION = TakeToken(Rest, QLatin1Char(')'));
    LogValue(QStringLiteral("Variant: "), Variant);
    LogValue(QStringLiteral("Target: "), Target);
    LogValue(QStringLiteral("Version: "), FCVersionStr());
    LogValue(QStringLiteral("Build Date/Time: "), FC_BUILD_DATE + QLatin1Char('/') + FC_BUILD_TIME);
    LogValue(QStringLiteral("Git Revision: "), FC_GIT_REVISION);
    return Variant + QLatin1Char(' ') + FCVersionStr();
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
