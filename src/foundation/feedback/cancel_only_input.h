#pragma once

// While an operation waits with the GUI running (a server request that may take 30 s), the user
// may press its Cancel and nothing else: a click or key that reached a page's button would start
// a second operation inside the first. The pages keep their look; only their input is held back.

#include <QObject>

class TCancelOnlyInput : public QObject {
  public:
    // Holds back user input for the application until this goes out of scope.
    TCancelOnlyInput();
    ~TCancelOnlyInput() override;
    TCancelOnlyInput(const TCancelOnlyInput&) = delete;
    TCancelOnlyInput& operator=(const TCancelOnlyInput&) = delete;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};
