#pragma once

// The main window's own control of a name, not a namesake on one of its pages: the Make
// interfaces page has a port label, a port combo and actions of the same names.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QWidget>

template <typename T>
T* BarChild(QWidget& Form, const char* Name) {
    const QObject* Pages = Form.findChild<QObject*>(QStringLiteral("pgcMain"));
    for (QObject* Found : Form.findChildren<QObject*>(QString::fromLatin1(Name))) {
        const QObject* Up = Found;
        while (Up && Up != Pages)
            Up = Up->parent();
        if (!Up)
            return static_cast<T*>(Found);
    }
    ADD_FAILURE() << Name;
    return nullptr;
}
