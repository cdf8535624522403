#pragma once

// Answers Yes to every flash confirmation the window brings up, found by its name as the window
// tests find every dialog.

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

class TConfirmEveryFlash {
  public:
    TConfirmEveryFlash() {
        QObject::connect(&FTimer, &QTimer::timeout, [] {
            for (QWidget* Window : QApplication::topLevelWidgets()) {
                auto* Frame = Window->findChild<QWidget*>("Confirm_Flash");
                if (Window->isVisible() && Frame && !Frame->property("Answered").toBool()) {
                    Frame->setProperty("Answered", true);
                    Frame->findChild<QPushButton*>("btnYes")->click();
                }
            }
        });
        FTimer.start(5);
    }

  private:
    QTimer FTimer;
};
