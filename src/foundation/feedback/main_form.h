#pragma once

// The program's main window as the feedback services see it: dialogs are centred over it, it is
// brought to the front when a progress dialog ends, and repainted while long operations run.
// The main window registers itself when it is created; until then (and in tests that register
// none) dialogs centre on the screen.

class QWidget;

void SetMainForm(QWidget* Form);
QWidget* MainForm();

// The window a message box or file dialog opens over: the modal dialog the user is in, else the
// main window. Without a parent a box opens in the middle of the screen, however far from the
// window that asked, and the window manager may put it behind.
QWidget* DialogParent();
