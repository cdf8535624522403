#pragma once

// The chooser that maps the tunes (sections) of a music file to the ESC slots 1..8.

#include "foundation/constants.h"
#include "foundation/feedback/frame_dialog.h"

#include <QStringList>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;

class TfraMusicSelect : public TModalResultFrame {
  public:
    static constexpr int cRowHeight = 32;
    static constexpr int cButtonPanelHeight = 44;
    static constexpr int cFrameWidth = 320;

    explicit TfraMusicSelect(QWidget* Owner = nullptr);

    // Fills the combos with the section names, preselects, and shows the rows of the visible
    // slots (ActiveSlot 1..8). Always true.
    bool Init(QStringList& MusicList, int ActiveSlot, const TESCBoolArray& Visible);

    void btnOKClick();
    void btnAbortClick();

    std::array<QComboBox*, ESCSlotCount> ComboBoxAr{};
    std::array<QWidget*, ESCSlotCount> PanelAr{};
    QWidget* pnlMain;
    QWidget* pnlButton;
    QPushButton* btnOK;
    QPushButton* btnAbort;
    QPushButton* btnSaveScreenShot;

  private:
    QStringList* FMusicList = nullptr;
};

// Runs the chooser modally. True when the user pressed OK; MusicList then holds eight entries,
// entry i-1 the section chosen for slot i or empty.
bool ExecuteMusicSelect(QStringList& MusicList, int ActiveSlot, const TESCBoolArray& Visible);
