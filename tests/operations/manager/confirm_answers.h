#pragma once

// Answers the flash confirmation dialog for a test: each dialog that comes up gets the next
// queued answer (No when none is left), and what it showed is kept.

#include "operations/flashdialogs/confirm_flash.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <deque>

class TConfirmAnswers {
  public:
    TConfirmAnswers() {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(5);
    }

    void Answer(bool Yes) { FAnswers.push_back(Yes); }
    int Shown() const { return static_cast<int>(Warnings.size()); }

    QStringList Questions;
    QStringList Warnings;
    QStringList Images;

  private:
    void Poll() {
        for (QWidget* Widget : QApplication::topLevelWidgets()) {
            auto* Frame = Widget->findChild<TfraConfirmFlash*>();
            if (!Frame || !Widget->isVisible() || Frame->property("Answered").toBool())
                continue;
            Frame->setProperty("Answered", true);
            Questions << Frame->lblInfo->text();
            Warnings << Frame->lblWarning->text();
            Images << Frame->lblFlashTo->text();
            const bool Yes = !FAnswers.empty() && FAnswers.front();
            if (!FAnswers.empty())
                FAnswers.pop_front();
            (Yes ? Frame->btnYes : Frame->btnNo)->click();
        }
    }

    QTimer FTimer;
    std::deque<bool> FAnswers;
};
