/*
 * Turns a status text that may span several lines into one line, and shortens it from the end
 * until it fits the given pixel width.
 */
#include "app/main_window/status_text.h"

#include <QStringList>

namespace {

bool EndsSentence(const QString& Piece) {
    return Piece.endsWith(u'.') || Piece.endsWith(u'!') || Piece.endsWith(u'?') ||
           Piece.endsWith(u':');
}

QString JoinStatusLines(const QString& Text) {
    QString Line;
    for (const QString& RawPiece : Text.split(u'\n')) {
        const QString Piece = RawPiece.trimmed();
        if (Piece.isEmpty())
            continue;
        // A separator goes only between kept pieces: "Error\nPort busy." reads "Error, Port
        // busy.", and "Done.\n Next" reads "Done. Next".
        if (!Line.isEmpty())
            Line += EndsSentence(Line) ? QStringLiteral(" ") : QStringLiteral(", ");
        Line += Piece;
    }
    return Line;
}

}  // namespace

QString FitStatusLine(const QString& Text, const QFontMetrics& Metrics, int Room) {
    QString Line = JoinStatusLines(Text);
    if (Metrics.horizontalAdvance(Line) <= Room)
        return Line;
    const QString Ellipsis = QStringLiteral("... ");
    const int TextRoom = Room - Metrics.horizontalAdvance(Ellipsis);
    // Characters go one at a time from the end. When even the ellipsis is wider than Room, Line
    // empties and only "... " is returned.
    while (!Line.isEmpty() && Metrics.horizontalAdvance(Line) > TextRoom)
        Line.chop(1);
    return Line + Ellipsis;
}
