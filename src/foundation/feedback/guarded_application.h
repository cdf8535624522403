#pragma once

// The program's application object: no exception ever leaves an event handler, because one that
// did would end the program with the user's unsaved settings.

#include <QApplication>

#include <functional>

// Runs one event delivery. An exception it raises is caught here: the silent abort quietly (its
// message was already shown), any other one in an error box. The event then counts as unhandled.
bool DeliverGuarded(const std::function<bool()>& Deliver);

class TVorlekApplication : public QApplication {
  public:
    TVorlekApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}
    bool notify(QObject* Receiver, QEvent* Event) override;
};
