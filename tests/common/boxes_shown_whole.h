#pragma once

// Checks real boxes as a person would look at them: every line of every label, as the label wraps
// it, inside the part of the label its window shows, and the box inside its screen.

#include <QObject>
#include <QStringList>

class QScreen;
class QTimer;

// While it lives, every modal box that opens is checked against Screen, where it must open, and
// then closed (the answer closing the box stands for). With VORLEK_SHOTS_DIR naming a folder, a
// picture of each is kept there as ShotName.png, ShotName_2.png ...
class TBoxesShownWhole : public QObject {
  public:
    explicit TBoxesShownWhole(const QScreen& Screen, QString ShotName = {});
    TBoxesShownWhole(const TBoxesShownWhole&) = delete;
    TBoxesShownWhole& operator=(const TBoxesShownWhole&) = delete;

    // The texts of the message boxes checked, in order.
    const QStringList& Texts() const { return FTexts; }
    int Checked() const { return FChecked; }

  private:
    void CheckShownBox();

    const QScreen& FScreen;
    QString FShotName;
    QTimer* FWatch;
    QStringList FTexts;
    int FChecked = 0;
};
