#pragma once

// Qt's own file dialog as the program shows it.

class QFileDialog;

// The detail view's columns take the width of their contents and headers; the style's header
// padding would otherwise cut the dates and the column titles.
void FitFileDialogColumns(QFileDialog& Dialog);
