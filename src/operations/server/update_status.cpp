/*
 * Runs the update-status check against the server's status script and acts on the answer.
 * CheckSeverAndUpdate lets CheckStatus send the query built by StatusQuery. It splits the reply
 * into status, text and download address, then shows the box that the status and the occasion call
 * for. Boxes offering the download page go through RunOnGuiThread. The globals record the last
 * answered check, the last successful one and the last version an automatic check announced.
 */
#include "operations/server/update_status.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/string_format.h"
#include "operations/net/url_helper.h"
#include "operations/server/get_server_file.h"
#include "operations/server/gui_thread_call.h"
#include "operations/server/wall_clock.h"
#include "operations/server/web_handler.h"

#include <QScopeGuard>
#include <QUrl>

QDateTime LastTimeCheckedUpdate;
QDateTime LastServerStatusOkTime;
int32_t LastVersionChecked = 0;

namespace {

const QString DownloadQuestion =
    QStringLiteral("Do you want to go to the webpage and download it?");
const QString AvailableWord = QStringLiteral("available");
// "available" must stand behind at least a few characters to follow a version number.
constexpr int MinAvailablePosition = 5;

// Takes "<Key>value;" from the front part of Rest when Key comes before the first ";".
QString TakeField(QString& Rest, const QString& Key) {
    // Only the first ';' bounds the field, and Rest is consumed only on a match: Rest
    // "text=Hi;url=x;" gives "Hi" and leaves "url=x;", while a missing text= leaves Rest whole for
    // url=.
    const qsizetype End = Rest.indexOf(u';');
    const qsizetype Start = Rest.indexOf(Key);
    if (End < 0 || Start < 0 || Start > End)
        return {};
    const QString Value = Rest.mid(Start + Key.size(), End - Start - Key.size());
    Rest.remove(0, End + 1);
    return Value;
}

// A server address is offered only when it leads to an https page.
QString OfferableAddress(const QString& Address) {
    if (Address.isEmpty())
        return {};
    // StrictMode makes a malformed address invalid instead of repairing it; any scheme but https,
    // or an address without a host, is dropped and logged.
    const QUrl Url(Address, QUrl::StrictMode);
    if (Url.isValid() && Url.scheme() == QStringLiteral("https") && !Url.host().isEmpty())
        return Address;
    LogAddLnRed("Update check: the server's download address is not https; it is not offered.");
    return {};
}

QString AnnouncementText(const QString& Text, const QString& VersionText) {
    // An empty server text, or any version text, yields the generic sentence; the server's own
    // text is shown only when no version text is given.
    if (Text.isEmpty() || !VersionText.isEmpty())
        return FormatStr("A new version %s of %s is available!", {VersionText, GetProductName()});
    return Text;
}

void Announce(const QString& Text, const QString& Address, bool DoThreadSync) {
    // The lambda captures by reference, which relies on RunOnGuiThread having run it when it
    // returns; only Yes, the default button, opens the address.
    RunOnGuiThread(DoThreadSync, [&] {
        const QString Shown = ConvertEscapes(Text);
        if (Address.isEmpty())
            ShowInfoMsg(Shown);
        else if (MsgDlgConfirmYesNo(Shown + u'\n' + DownloadQuestion, TMsgDlgBtn::mbYes))
            OpenURL(Address);
    });
}

void DemandUpdate(const QString& Text, const QString& Address, bool DoThreadSync) {
    // Without an address, a plain warning is shown on the calling thread; only the box that may
    // open the page is routed to the GUI thread.
    const QString Shown = ConvertEscapes(Text);
    if (Address.isEmpty()) {
        ShowWarningMsg(Shown);
        return;
    }
    RunOnGuiThread(DoThreadSync, [&] {
        if (MsgDlgWarningYesNo(Shown + u'\n' + DownloadQuestion, TMsgDlgBtn::mbYes))
            OpenURL(Address);
    });
}

}  // namespace

// "MAY_UPDATE>text=New;url=A;" gives status "MAY_UPDATE>", text "New" and address "A"; without
// '>', the status stays empty and the whole reply is searched.
TStatusReply SplitStatusReply(const QString& Reply) {
    TStatusReply Result;
    QString Rest = Reply;
    const qsizetype Mark = Rest.indexOf(u'>');
    if (Mark >= 0) {
        Result.Status = Rest.left(Mark + 1);
        Rest.remove(0, Mark + 1);
    }
    Result.Text = TakeField(Rest, QStringLiteral("text="));
    Result.Address = TakeField(Rest, QStringLiteral("url="));
    return Result;
}

// The version's dots are dropped, so "1.0.45" gives "&v=1045"; TestLevel 3 appends "&test=aaa".
QString StatusQuery(int TestLevel) {
    QString Query = ".php?p=" + QString::fromLatin1(QUrl::toPercentEncoding(GetProductName())) +
                    "&v=" + GetVersionString().remove(u'.');
    if (TestLevel > 0)
        Query += "&test=" + QString(TestLevel, u'a');
    return Query;
}

bool CheckStatus(TWebHandler& Handler, QString& Status, QString& Text, QString& Address,
                 int TestLevel) {
    Status.clear();
    Text.clear();
    Address.clear();
    QByteArray Stream;
    QString Message;
    int32_t Code = 0;
    if (!Handler.HttpGet(Handler.Settings().StatusAddress, StatusQuery(TestLevel), Stream, Message,
                         Code)) {
        // A failed request becomes ERR>, which CheckSeverAndUpdate handles like any unknown
        // status.
        Status = StatusError;
        Text =
            Message.isEmpty() ? QStringLiteral("Unable to establish server connection!") : Message;
        return false;
    }
    const TStatusReply Reply = SplitStatusReply(ResponseToString(Stream));
    Status = Reply.Status;
    Text = Reply.Text;
    Address = Reply.Address;
    return Status == StatusOk || Status == StatusMayUpdate;
}

bool CheckSeverAndUpdate(TCheckSeverAndUpdateMode Mode, bool DoThreadSync, int64_t& DurationMs,
                         int TestLevel, TCheckEnd* End) {
    // Becomes Answered only after a known status; the guard copies it to End on every return path.
    TCheckEnd Ended = TCheckEnd::NotReached;
    const auto Report = qScopeGuard([&Ended, End] {
        if (End)
            *End = Ended;
    });
    TWebHandler Handler;
    if (!IsServerConfigured(Handler.Settings())) {
        LogAddLn("No update server configured: no update check.");
        DurationMs = 0;
        if (Mode == _MANUAL_CHECK)
            ShowInfoMsg("No update server is configured.");
        return false;
    }
    QString Status;
    QString Text;
    QString Address;
    // The result is unused: an abort is tested first, so a cancel is never shown as a server
    // message, and the status string then decides.
    CheckStatus(Handler, Status, Text, Address, TestLevel);
    if (Handler.Aborted()) {
        // The user's own act, not a message of the server: told in the log only.
        Ended = TCheckEnd::Cancelled;
        DurationMs = Handler.ElapsedTime();
        LogServerRequestCancelled(QStringLiteral("Update check"));
        return false;
    }
    const int32_t Version = ParseAvailableVersion(Text);
    QString VersionText = FormatVersionNumber(Version);
    if (!VersionText.isEmpty())
        VersionText.prepend(u' ');
    DurationMs = Handler.ElapsedTime();
    // From here on an address that is not https counts as absent, so no box offers a download.
    Address = OfferableAddress(Address);

    bool Result = false;
    if (Status == StatusOk) {
        if (Mode == _MANUAL_CHECK)
            ShowInfoMsg(FormatStr("You are using the latest available version %s of %s",
                                  {GetVersionString(), GetProductName()}));
        Result = true;
    } else if (Status == StatusMayUpdate) {
        // Only automatic checks record the version, and an unparsed one (0) leaves the record as
        // it was.
        if (Mode == _AUTO_CHECK && Version != 0 && Version != LastVersionChecked)
            LastVersionChecked = Version;
        if (Mode == _AUTO_CHECK || Mode == _MANUAL_CHECK)
            Announce(AnnouncementText(Text, VersionText), Address, DoThreadSync);
        Result = true;
    } else if (Status == StatusUpdate) {
        // UPDATE> is shown on every occasion and fails the check, yet still counts as answered.
        DemandUpdate(AnnouncementText(Text, VersionText), Address, DoThreadSync);
    } else {
        // Any other status, ERR> included, returns before Ended is set, so callers see NotReached;
        // automatic checks stay silent.
        if (Mode != _AUTO_CHECK)
            ShowErrorMsg(FormatStr("Following Message received:\\n%s\\n\\n(Time elapsed [ms]: %d)",
                                   {Text, DurationMs}));
        return false;
    }
    Ended = TCheckEnd::Answered;
    LastTimeCheckedUpdate = WallClockNow();
    if (Result)
        LastServerStatusOkTime = LastTimeCheckedUpdate;
    return Result;
}

int32_t ParseAvailableVersion(const QString& Text) {
    // Without the word, indexOf gives -1 and Position 0 fails; in "Version 1045 available" the
    // word is at 13, so Position is 14 and Before is "Version 1045".
    const qsizetype Position = Text.indexOf(AvailableWord) + 1;
    if (Position < MinAvailablePosition)
        return 0;
    const QString Before = Text.left(Position - 1).trimmed();
    // With no blank, Blank is -1 and the whole text is parsed: "123456 available" gives 123456,
    // while a non-number before the word gives 0.
    const qsizetype Blank = Before.lastIndexOf(u' ', Before.size() - 2);
    bool Ok = false;
    const int32_t Version = Before.mid(Blank + 1).trimmed().toInt(&Ok);
    return Ok ? Version : 0;
}
