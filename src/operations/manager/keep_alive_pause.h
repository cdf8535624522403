#pragma once

// The frame of every user action: the keep-alive of the link pauses while it runs
// (keep_alive_pause.cpp).

#include <QByteArray>

#include <functional>
#include <typeinfo>

class TVorlekInterfaceManager;

// A user action that pauses the link's keep-alive while it runs (see HeartBeatOff). Two actions
// are the same when their Code is equal, whatever object runs them.
struct TOnAfterHeartBeatStopped {
    QByteArray Code;
    std::function<void()> Run;

    bool Assigned() const { return !Code.isEmpty(); }
    bool SameAs(const TOnAfterHeartBeatStopped& Other) const { return Code == Other.Code; }

    // The action that calls Method on Object.
    template <typename T>
    static TOnAfterHeartBeatStopped Of(T* Object, void (T::*Method)()) {
        TOnAfterHeartBeatStopped Action;
        Action.Code = QByteArray(typeid(T).name());
        Action.Code.append(reinterpret_cast<const char*>(&Method), sizeof(Method));
        Action.Run = [Object, Method] { (Object->*Method)(); };
        return Action;
    }
};

// The frame of a user action: asks for the keep-alive pause on construction and, unless the
// action was deferred (it runs again by itself once the keep-alive has stopped), ends the pause
// when it goes out of scope, also when an exception leaves the action:
//   TActionPause Pause(Manager, TOnAfterHeartBeatStopped::Of(this, &TMyPage::DoRun));
//   if (Pause.Deferred()) return;
class TActionPause {
  public:
    TActionPause(TVorlekInterfaceManager& Manager, TOnAfterHeartBeatStopped Action);
    ~TActionPause();
    TActionPause(const TActionPause&) = delete;
    TActionPause& operator=(const TActionPause&) = delete;
    bool Deferred() const { return FDeferred; }

  private:
    TVorlekInterfaceManager& FManager;
    TOnAfterHeartBeatStopped FAction;
    bool FDeferred;
};
