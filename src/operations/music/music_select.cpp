/*
 * Builds a modal frame with one row per ESC slot, each row a label and a combo box of tune names,
 * above a button bar. Init fills every combo with an empty entry followed by the given sections,
 * preselects tunes, hides the rows of slots not marked visible and sizes the frame to the rows
 * left. On OK the frame rewrites the caller's list in place, one entry per slot. Init must have
 * run first, or OK only sets the result. ExecuteMusicSelect ties these steps together and reports
 * whether OK was pressed.
 */
#include "operations/music/music_select.h"

#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/main_image_list.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/util/string_format.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfraMusicSelect::TfraMusicSelect(QWidget* Owner)
    : TModalResultFrame(Owner),
      pnlMain(new QWidget(this)),
      pnlButton(new QWidget(this)),
      btnOK(new QPushButton(QStringLiteral("OK"), pnlButton)),
      btnAbort(new QPushButton(QStringLiteral("Cancel"), pnlButton)),
      btnSaveScreenShot(CreateScreenshotButton(pnlButton)) {
    setObjectName("Select_Music");
    pnlMain->setObjectName("pnlMain");
    pnlButton->setObjectName("pnlButton");
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnOK->setIcon(MainImage(MainImageIndex::AboutOk));
    btnAbort->setObjectName("btnAbort");
    btnAbort->setIcon(MainImage(MainImageIndex::Cancel));
    btnSaveScreenShot->setObjectName("btnSaveScreenShot");

    auto* Rows = new QVBoxLayout(pnlMain);
    Rows->setContentsMargins(8, 4, 8, 0);
    Rows->setSpacing(0);
    for (size_t I = 0; I < ESCSlotCount; ++I) {
        const int Slot = static_cast<int>(I) + 1;
        auto* Panel = new QWidget(pnlMain);
        Panel->setObjectName(FormatStr("Panel%d", {Slot}));
        Panel->setFixedHeight(cRowHeight);
        auto* Label = new QLabel(FormatStr("ESC#%d", {Slot}), Panel);
        Label->setObjectName(FormatStr("Label%d", {Slot}));
        Label->setFixedWidth(60);
        auto* Combo = new QComboBox(Panel);
        Combo->setObjectName(FormatStr("ComboBox%d", {Slot}));
        auto* Row = new QHBoxLayout(Panel);
        Row->setContentsMargins(0, 2, 0, 2);
        Row->addWidget(Label);
        Row->addWidget(Combo, 1);
        Rows->addWidget(Panel);
        PanelAr[I] = Panel;
        ComboBoxAr[I] = Combo;
    }
    auto* Buttons = new QHBoxLayout(pnlButton);
    Buttons->setContentsMargins(8, 6, 8, 6);
    Buttons->addWidget(btnSaveScreenShot);
    Buttons->addStretch();
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnAbort);
    auto* FrameLayout = new QVBoxLayout(this);
    FrameLayout->setContentsMargins(0, 0, 0, 0);
    FrameLayout->setSpacing(0);
    FrameLayout->addWidget(pnlMain);
    FrameLayout->addWidget(pnlButton);

    connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfraMusicSelect::btnOKClick));
    connect(btnAbort, &QPushButton::clicked, this, Guarded(this, &TfraMusicSelect::btnAbortClick));
    connect(btnSaveScreenShot, &QPushButton::clicked, this,
            Guarded([this] { SaveFrameScreenshot(this); }));
}

bool TfraMusicSelect::Init(QStringList& MusicList, int ActiveSlot, const TESCBoolArray& Visible) {
    FMusicList = &MusicList;
    const int Sections = static_cast<int>(MusicList.size());
    for (size_t I = 0; I < ESCSlotCount; ++I) {
        QComboBox* Combo = ComboBoxAr[I];
        Combo->clear();
        Combo->addItem(QString());  // no tune for this slot
        Combo->addItems(MusicList);
        const int Slot = static_cast<int>(I) + 1;
        // With a single section, only ActiveSlot gets it (index 1 is that section). With several,
        // slot n gets section n while n is within the count. For example, three sections put tunes
        // 1 to 3 on slots 1 to 3 and leave the other slots on the empty entry.
        if (Sections == 1 && Slot == ActiveSlot)
            Combo->setCurrentIndex(1);
        else if (Sections > 1 && Slot <= Sections)
            Combo->setCurrentIndex(Slot);
        PanelAr[I]->setVisible(Visible[I]);
    }
    int RowsHeight = 0;
    for (size_t I = 0; I < ESCSlotCount; ++I)
        RowsHeight += Visible[I] ? cRowHeight : 0;
    // Only the top margin is added because the bottom margin is 0. Three visible rows give 3*32+4
    // = 100 pixels, and 144 for the whole frame with the button bar.
    const int MainHeight = RowsHeight + pnlMain->layout()->contentsMargins().top();
    pnlMain->setFixedSize(cFrameWidth, MainHeight);
    pnlButton->setFixedSize(cFrameWidth, cButtonPanelHeight);
    resize(cFrameWidth, MainHeight + cButtonPanelHeight);
    return true;
}

void TfraMusicSelect::btnOKClick() {
    if (FMusicList) {
        FMusicList->clear();
        for (size_t I = 0; I < ESCSlotCount; ++I) {
            // isHidden reflects the setVisible call in Init even before the frame is shown. A
            // hidden slot still gets an empty entry, so list positions keep matching slot numbers.
            const bool Shown = !PanelAr[I]->isHidden();
            FMusicList->append(Shown ? ComboBoxAr[I]->currentText() : QString());
        }
    }
    SetModalResult(mrOk);
}

void TfraMusicSelect::btnAbortClick() {
    SetModalResult(mrAbort);
}

bool ExecuteMusicSelect(QStringList& MusicList, int ActiveSlot, const TESCBoolArray& Visible) {
    auto* Select = new TfraMusicSelect(FrameOwner);
    Select->Init(MusicList, ActiveSlot, Visible);
    const bool Chosen = ShowModalDlg(nullptr, Select) == mrOk;
    // Without FrameOwner the frame is not deleted here.
    if (FrameOwner)
        delete Select;
    return Chosen;
}
