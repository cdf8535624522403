#pragma once

// Fitting a status text into the one line of the status bar.

#include <QFontMetrics>
#include <QString>

// The text on one line, cut from the end and ended with "... " when it is wider than Room pixels in
// Metrics. Empty lines are dropped and each line break becomes one separator: a space after a line
// that ends a sentence, a comma within one, so that a box's text reads as it was written.
QString FitStatusLine(const QString& Text, const QFontMetrics& Metrics, int Room);
