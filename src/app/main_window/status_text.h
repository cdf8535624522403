#pragma once

// Fitting a status text into the one line of the status bar.

#include <QFontMetrics>
#include <QString>

// The text on one line (line feeds become commas), cut from the end and ended with "... " when it
// is wider than Room pixels in Metrics.
QString FitStatusLine(const QString& Text, const QFontMetrics& Metrics, int Room);
