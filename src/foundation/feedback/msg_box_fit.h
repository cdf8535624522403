#pragma once

// A message box's text shown whole on the screen its parent is on: lines as long as most of the
// screen stay one line, longer ones wrap at a width the box still shows, a text too high for the
// screen scrolls inside the box, and the box is sized for the screen it opens on.

class QMessageBox;
class QString;

// Call once the box has its parent, icon, text and buttons.
void FitMessageBoxToScreen(QMessageBox& Box, const QString& Text);
