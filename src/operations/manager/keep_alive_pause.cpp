// The pause of the active link's keep-alive around every user action that uses the link.
//
// An action asks for the pause first thing. While the keep-alive runs, the action is parked in
// the pending slot, the controls are disabled and the action returns; a zero-time timer then
// stops the keep-alive on the GUI thread (its timer lives there) and runs the parked action
// again, which now finds itself granted and moves into the running slot. Without a keep-alive
// the action takes both slots at once and runs directly, with the controls off as well: a line
// that is still connecting has no keep-alive, and a press inside its waits would start another
// action inside this one. For the same reason, while the slots are held the pilot's input reaches
// only the display's Cancel and the boxes the action asks, also on controls no page turns off.
// The controls and the input come back only when the action that owns the pause ends.
// The slots make a second press of the same action, while it is pending or running, do nothing;
// an action started from inside a running one (nested) runs directly and leaves the end of the
// pause to the outer one.

#include "operations/manager/keep_alive_pause.h"

#include "operations/manager/interface_manager.h"

#include "operations/manager/active_link.h"

#include "foundation/feedback/cancel_only_input.h"
#include "foundation/feedback/guarded_application.h"

#include <QTimer>

TActionPause::TActionPause(TVorlekInterfaceManager& Manager, TOnAfterHeartBeatStopped Action)
    : FManager(Manager), FAction(std::move(Action)), FDeferred(FManager.HeartBeatOff(FAction)) {}

TActionPause::~TActionPause() {
    if (!FDeferred)
        FManager.HeartBeatOn(FAction);
}

bool TVorlekInterfaceManager::IsActionActive() const {
    return FOnAfterHeartBeatStopped.Assigned() || FRunning.Assigned();
}

bool TVorlekInterfaceManager::HeartBeatOff(
    const TOnAfterHeartBeatStopped& OnAfterHeartBeatStopped) {
    if (FOnAfterHeartBeatStopped.SameAs(OnAfterHeartBeatStopped)) {
        if (FResumeGranted && !FRunning.Assigned()) {
            FResumeGranted = false;
            FRunning = FOnAfterHeartBeatStopped;
            return false;
        }
        return true;
    }
    if (FRunning.Assigned())
        return false;
    if (FOnAfterHeartBeatStopped.Assigned())
        return true;
    FOnAfterHeartBeatStopped = OnAfterHeartBeatStopped;
    FOnlyCancel = std::make_unique<TCancelOnlyInput>();
    EnableControls(false);
    if (IsHeartbeatOn()) {
        QTimer::singleShot(0, this, &TVorlekInterfaceManager::ResumeAfterHeartBeatStopped);
        return true;
    }
    FRunning = OnAfterHeartBeatStopped;
    return false;
}

void TVorlekInterfaceManager::ResumeAfterHeartBeatStopped() {
    if (!FOnAfterHeartBeatStopped.Assigned() || FRunning.Assigned())
        return;
    ON_ACTIVE_LINK(0, [](auto& Link) {
        Link.HeartbeatOff();
        return 0;
    });
    const TOnAfterHeartBeatStopped Action = FOnAfterHeartBeatStopped;
    FResumeGranted = true;
    DeliverGuarded([&Action] {
        Action.Run();
        return true;
    });
    FResumeGranted = false;
    // An action that did not take its turn must not block every later one.
    if (FOnAfterHeartBeatStopped.SameAs(Action) && !FRunning.Assigned())
        HeartBeatOn(Action);
}

void TVorlekInterfaceManager::HeartBeatOn(const TOnAfterHeartBeatStopped& OnAfterHeartBeatStopped) {
    // Only the action that owns the pause ends it; a nested one leaves it to the outer action.
    if (FOnAfterHeartBeatStopped.Assigned() &&
        !FOnAfterHeartBeatStopped.SameAs(OnAfterHeartBeatStopped))
        return;
    if (InterfaceConnected() && !IsHeartbeatOn())
        ON_ACTIVE_LINK(0, [](auto& Link) {
            Link.HeartbeatOn();
            return 0;
        });
    EndActionPause();
}

void TVorlekInterfaceManager::HeartBeatRelease(
    const TOnAfterHeartBeatStopped& OnAfterHeartBeatStopped) {
    if (FOnAfterHeartBeatStopped.Assigned() &&
        !FOnAfterHeartBeatStopped.SameAs(OnAfterHeartBeatStopped))
        return;
    // The controls were disabled when the action was parked; a closed link must not leave them so.
    EndActionPause();
}

void TVorlekInterfaceManager::EndActionPause() {
    FOnAfterHeartBeatStopped = {};
    FRunning = {};
    FOnlyCancel.reset();
    EnableControls(true);
}
