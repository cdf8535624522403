/*
 * Each question loops on InputQueryDlg and maps Cancel to a text that its check turns into the
 * cancel result. It parses the answer with WholeNumber and asks again on any answer it rejects.
 */
#include "app/main_window/value_dialogs.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/string_format.h"

#include <QString>

#include <algorithm>
#include <optional>

namespace {

// Blanks around the number are ignored. Empty text, non-digits or a number beyond the int range
// give no value.
std::optional<int> WholeNumber(const QString& Text) {
    bool Ok = false;
    const int Value = Text.trimmed().toInt(&Ok);
    return Ok ? std::optional<int>(Value) : std::nullopt;
}

}  // namespace

int AskUpdateInterval(int Current) {
    const QString Prompt = QStringLiteral("Enter number of days (\"Cancel\" = off):");
    for (;;) {
        // The box is refilled every round and shows at least 1, even when checks are off (Current
        // 0).
        QString Text = QString::number(std::max(Current, 1));
        if (!InputQueryDlg(QStringLiteral("Interval for update checks"), Prompt, Text))
            Text = QStringLiteral("0");
        if (const std::optional<int> Value = WholeNumber(Text))
            return *Value;
    }
}

int AskConnectDeviceRetry(int Current) {
    const QString Prompt = QStringLiteral("           Range is 1 to 10 (Default = 5):");
    for (;;) {
        QString Text = QString::number(Current);
        if (!InputQueryDlg(QStringLiteral("Number of retries when connecting ESC"), Prompt, Text))
            Text = QStringLiteral("-1");
        const std::optional<int> Value = WholeNumber(Text);
        // Non-numbers, 0 and values above 10 ask again. The -1 from Cancel and any negative answer
        // pass and keep Current, so "-3" returns Current.
        if (!Value || *Value == 0 || *Value > cConnectRetryMax)
            continue;
        return *Value < 0 ? Current : *Value;
    }
}

int AskExtendedWaitTime(int Current) {
    const QString Prompt = FormatStr(QStringLiteral("Enter ms (min. %d ms / default %d ms):"),
                                     {cWaitTimeMinMs, cWaitTimeDefaultMs});
    const QString Start = QString::number(std::max(Current, cWaitTimeMinMs));
    QString Text = Start;
    for (;;) {
        if (!InputQueryDlg(QStringLiteral("Timespan for waiting after connect FC"), Prompt, Text))
            return Current;
        const std::optional<int> Value = WholeNumber(Text);
        // An unreadable answer puts Start back in the box. An out-of-range one such as 200 puts
        // the default 5000 there instead, and the question repeats.
        if (!Value)
            Text = Start;
        else if (*Value < cWaitTimeMinMs || *Value > cWaitTimeMaxMs)
            Text = QString::number(cWaitTimeDefaultMs);
        else
            return *Value;
    }
}
