#pragma once

// A message box's text shown whole on the screen its parent is on: lines as long as most of the
// screen stay one line, longer ones wrap at a width the box still shows, and the box is sized for
// the screen it opens on.

class QMessageBox;
class QString;

// Call once the box has its parent, icon and text.
void FitMessageBoxToScreen(QMessageBox& Box, const QString& Text);
