#pragma once

// A server request as a long operation of the GUI thread: the request runs on a worker thread
// while the GUI thread loops, pumping events (the window paints and answers) and polling the
// progress display for the user's cancel. The caller still sees one synchronous call.

#include "operations/server/http_request.h"

#include <QString>

inline constexpr const char* HttpBusyText = "Another server request is still running.";

// InfoText is what the progress display shows meanwhile. Off the GUI thread the request simply
// runs on the calling thread. A request started while another one runs (from an event the loop
// let through) fails at once with HttpBusyText. The request is used in place (no copy of its
// address is made), with its cancel flag set for the run.
THttpResponse RunHttpRequest(THttpRequest& Request, const QString& InfoText);
