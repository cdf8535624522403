#pragma once

// Makes a window paint its pending updates at once, so texts and progress set during a busy
// loop on the GUI thread become visible before the loop lets the GUI run again.

class QWidget;

// Only what waits to be painted is painted. True when the form is visible and has a native
// window; false (and nothing done) for an absent or hidden form.
bool ProcessFormPaint(QWidget* Form);
