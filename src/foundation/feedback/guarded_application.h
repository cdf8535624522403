#pragma once

// No exception ever leaves our code into Qt's: one that did would unwind through Qt's own frames,
// which Qt does not support, and could end the program with the user's unsaved settings. Every
// place where the event loop enters our code (a slot, an event handler, a callback run from
// one) catches at that boundary with RunGuarded or Guarded; the application object's notify
// is only the last net for a boundary that was missed.

#include <QApplication>

#include <functional>
#include <utility>

// Runs one event delivery. An exception it raises is caught here: the silent abort quietly (its
// message was already shown), any other one in an error box. The event then counts as unhandled.
bool DeliverGuarded(const std::function<bool()>& Deliver);

// Runs the work of a slot or event handler, catching as DeliverGuarded does.
template <typename TFn>
void RunGuarded(TFn&& Fn) {
    DeliverGuarded([&Fn] {
        std::forward<TFn>(Fn)();
        return true;
    });
}

// A slot for connect() that runs a member function guarded:
//   connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfraAbout::btnOKClick));
template <typename TObj, typename... TArgs>
auto Guarded(TObj* Obj, void (TObj::*Slot)(TArgs...)) {
    return [Obj, Slot](TArgs... Args) { RunGuarded([&] { (Obj->*Slot)(Args...); }); };
}

// A slot for connect() that runs a function object without arguments guarded.
template <typename TFn>
auto Guarded(TFn Fn) {
    return [Fn = std::move(Fn)]() mutable { RunGuarded(Fn); };
}

class TVorlekApplication : public QApplication {
  public:
    TVorlekApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}
    // The last net only: reaching it means a boundary above lacks its guard.
    bool notify(QObject* Receiver, QEvent* Event) override;
};
