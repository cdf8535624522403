#include "app/main_window/status_text.h"

QString FitStatusLine(const QString& Text, const QFontMetrics& Metrics, int Room) {
    QString Line = Text;
    Line.remove(QLatin1Char('\r'));
    Line.replace(QLatin1Char('\n'), QLatin1Char(','));
    if (Metrics.horizontalAdvance(Line) <= Room)
        return Line;
    const QString Ellipsis = QStringLiteral("... ");
    const int TextRoom = Room - Metrics.horizontalAdvance(Ellipsis);
    while (!Line.isEmpty() && Metrics.horizontalAdvance(Line) > TextRoom)
        Line.chop(1);
    return Line + Ellipsis;
}
