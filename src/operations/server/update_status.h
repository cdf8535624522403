#pragma once

// The update-status check: asks the server's status script whether a newer program exists,
// tells the user according to the occasion and records when the server last answered.

#include <QDateTime>
#include <QString>

#include <cstdint>

class TWebHandler;

enum TCheckSeverAndUpdateMode : uint8_t {
    _AUTO_CHECK = 0,
    _MANUAL_CHECK = 1,
    _FLASH_CHECK = 2,
    _PARA_SET_CHECK = 3,
};

inline constexpr const char* StatusOk = "OK>";
inline constexpr const char* StatusMayUpdate = "MAY_UPDATE>";
inline constexpr const char* StatusUpdate = "UPDATE>";
inline constexpr const char* StatusError = "ERR>";

// The last check whose status was OK>, MAY_UPDATE> or UPDATE>.
extern QDateTime LastTimeCheckedUpdate;
// The last successful check (OK> or MAY_UPDATE>); a null date-time lies far in the past.
extern QDateTime LastServerStatusOkTime;
// The version last announced in a MAY_UPDATE> text of an automatic check.
extern int32_t LastVersionChecked;

struct TStatusReply {
    QString Status;   // up to and including the first ">"; empty without one
    QString Text;     // "text=...;" when it comes before the first ";" after the status
    QString Address;  // "url=...;" likewise, after the text field
};
TStatusReply SplitStatusReply(const QString& Reply);

// The query of the status request for the program's name and version.
QString StatusQuery(int TestLevel);

// Sends the status request; true when the status is OK> or MAY_UPDATE>. A failed request gives
// the status ERR> with the client's message as text.
bool CheckStatus(TWebHandler& Handler, QString& Status, QString& Text, QString& Address,
                 int TestLevel);

// How a check ended: the server gave a status it knows (OK>, MAY_UPDATE>, UPDATE>), it could not
// be asked or answered something else, or the user cancelled the request.
enum class TCheckEnd : uint8_t { Answered, NotReached, Cancelled };

// One check for an occasion with the boxes it calls for. DoThreadSync: the caller runs on a
// worker thread, and the boxes that offer the download page are shown on the GUI thread. End,
// when given, tells how the check ended.
bool CheckSeverAndUpdate(TCheckSeverAndUpdateMode Mode, bool DoThreadSync, int64_t& DurationMs,
                         int TestLevel, TCheckEnd* End = nullptr);

// The number of the last word before the first "available" ("Version 1045 available" gives
// 1045); 0 when there is none.
int32_t ParseAvailableVersion(const QString& Text);
