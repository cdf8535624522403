#pragma once

// Saves a picture of a page: the PNG files land in $VORLEK_SCREENSHOT_DIR, or in "screenshots"
// below the working folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

inline QString ShotFolder() {
    const QString Folder = qEnvironmentVariableIsSet("VORLEK_SCREENSHOT_DIR")
                               ? qEnvironmentVariable("VORLEK_SCREENSHOT_DIR")
                               : QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(Folder);
    return Folder;
}

inline void Save(QWidget& Page, const QString& Name) {
    Page.show();
    QApplication::processEvents();
    const QString File = QDir(ShotFolder()).filePath(Name + ".png");
    EXPECT_TRUE(Page.grab().save(File)) << File.toStdString();
}
