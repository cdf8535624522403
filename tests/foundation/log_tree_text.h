/*
 * Turns a log tree into one line of text, so a test can compare a whole tree with one string and
 * get a readable failure.
 */
#pragma once

// A compact text of a log tree for test tables: items separated by ",", an item's segments by
// "+", a segment's colour after ":" unless black, children in braces: "A+OK:green{B,C}".

#include "foundation/feedback/msg_log.h"

#include <QString>
#include <QStringList>

// Black gives an empty name, so its segments carry no suffix; any colour not listed falls back to
// its value in hex.
inline QString LogColorName(TLogColor Color) {
    switch (Color) {
        case LogColor::Black:
            return {};
        case LogColor::Green:
            return "green";
        case LogColor::Red:
            return "red";
        case LogColor::Blue:
            return "blue";
        case LogColor::Navy:
            return "navy";
        case LogColor::Fuchsia:
            return "fuchsia";
        case LogColor::Maroon:
            return "maroon";
        case LogColor::Purple:
            return "purple";
        case LogColor::Grey:
            return "grey";
        default:
            return QString::number(Color, 16);
    }
}

// Writes an item's own segments first and then, recursively, its children; an item without
// children gets no braces.
inline QString LogItemText(const TColTreeViewItem& Item) {
    QStringList Segments;
    for (const TColStrRec& Rec : Item.FColStrList) {
        const QString Name = LogColorName(Rec.Col);
        Segments << (Name.isEmpty() ? Rec.Str : Rec.Str + ":" + Name);
    }
    QString Text = Segments.join('+');
    if (Item.Count() == 0)
        return Text;
    QStringList Children;
    for (int I = 0; I < Item.Count(); ++I)
        Children << LogItemText(*Item.Items(I));
    return Text + "{" + Children.join(',') + "}";
}

// Top-level items are joined the same way as children, but with no braces around the whole.
inline QString LogTreeText(const TLogItems& Items) {
    QStringList Texts;
    for (const auto& Item : Items)
        Texts << LogItemText(*Item);
    return Texts.join(',');
}

// Lets googletest print QString values as text in failure messages.
inline void PrintTo(const QString& Text, std::ostream* Os) {
    *Os << Text.toStdString();
}
