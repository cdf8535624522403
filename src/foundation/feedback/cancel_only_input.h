#pragma once

// While an operation waits with the GUI running (a server request that may take 30 s), the user
// may press its Cancel and answer the boxes and dialogs it asks, and nothing else: a click or key
// that reached a page's button, a menu or a shortcut of the main window would start a second
// operation inside the first, and text composed by an input method or dropped into a page's edit
// would change a setting the operation is using. An asked dialog works whole, with the lists,
// completers and menus opened from it; a Tab held elsewhere takes the focus to the Cancel, where
// Space presses it. The pages keep their look; only their input is held back.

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
