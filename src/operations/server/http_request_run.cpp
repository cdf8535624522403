#include "operations/server/http_request_run.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/util/stop_watch.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>

#include <chrono>
#include <future>

namespace {

// How often the loop lets the GUI run and looks for a cancel.
constexpr std::chrono::milliseconds PollInterval(20);

bool RequestRunning = false;

bool OnGuiThread() {
    const QCoreApplication* App = QCoreApplication::instance();
    return App && QThread::currentThread() == App->thread();
}

THttpResponse BusyResponse() {
    THttpResponse Response;
    Response.Failed = true;
    Response.ErrorText = HttpBusyText;
    return Response;
}

}  // namespace

THttpResponse RunHttpRequest(THttpRequest& Request, const QString& InfoText) {
    if (!OnGuiThread())
        return PerformHttpRequest(Request);
    if (RequestRunning)
        return BusyResponse();
    std::atomic<bool> Cancel = false;
    RequestRunning = true;
    Request.Cancel = &Cancel;
    const auto Running = qScopeGuard([&Request] {
        Request.Cancel = nullptr;
        RequestRunning = false;
    });
    // Before the display opens: opening it already lets the GUI run; as the outer operation it
    // also holds back every input but its Cancel.
    const TRunningOperation Named(TOperationKind::ServerRequest);
    // An operation that already shows its display keeps it; the request only names itself there.
    TInfoScope Display(ShowInfo(0, InfoText, TInfoMode::_waitingCancel));
    std::future<THttpResponse> Result =
        std::async(std::launch::async, [&Request] { return PerformHttpRequest(Request); });
    // Whatever leaves the loop early (an exception from an event) does not wait for the server.
    const auto Abandon = qScopeGuard([&Cancel] { Cancel = true; });
    while (Result.wait_for(PollInterval) != std::future_status::ready) {
        ProcessMessages();
        if (InfoRunCancelled())
            Cancel = true;
    }
    return Result.get();
}
