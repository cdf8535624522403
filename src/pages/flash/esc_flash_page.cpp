/*
 * Builds the ESC Flash page's widgets and wires their handlers: a header, one row per ESC channel,
 * and a bottom bar whose buttons mirror the Flash and Verify actions. Init binds the page to the
 * interface manager and selects every valid ESC, after which UpdateWorkspace refreshes the rows in
 * one way during a run and in another way outside one. Which rows and actions are enabled is
 * worked out again from the window's enable flag, the connection and the run flags through
 * RowsUsable. For that reason each handler that changes a tick ends in UpdateRunActions. A
 * firmware picked in the first ticked row's list is copied to the later ticked rows of the same
 * layout.
 */
#include "pages/flash/esc_flash_page.h"

#include "foundation/feedback/drop_down_combo_box.h"
#include "foundation/feedback/main_image_list.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/wait_cursor.h"
#include "foundation/settings/vorlek.h"
#include "operations/firmware/firmware_hex_files.h"
#include "operations/manager/interface_manager.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int TopHeight = 41;
constexpr int RowHeight = 30;
constexpr int BottomHeight = 64;
constexpr int CheckFlashWidth = 70;
constexpr int CurrentESCWidth = 400;
constexpr int CurrentESCMargin = 10;
constexpr int FlashToWidth = 160;
constexpr int KeepSettingsWidth = 120;
constexpr int FlashToDropDownCount = 20;
constexpr int ButtonWidth = 170;
constexpr int ButtonHeight = 30;
// Images of the main image list.
constexpr int FlashSelectedImage = 6;
constexpr int VerifySelectedImage = 25;

// Sets the object name and hands the same pointer back, so a widget can be created, named and
// stored in one expression.
template <typename T>
T* Named(T* Widget, const QString& Name) {
    Widget->setObjectName(Name);
    return Widget;
}

// A button that shows and triggers its action, as a tool bar would.
QPushButton* ActionButton(QWidget* Parent, const char* Name, QAction* Action) {
    auto* Button = Named(new QPushButton(Parent), QString::fromLatin1(Name));
    Button->setFixedSize(ButtonWidth, ButtonHeight);
    // Follow copies the action's text, icon and enabled state to the button now and on every
    // changed signal, so enabling the action is what enables the button.
    const auto Follow = [Button, Action] {
        Button->setText(Action->text());
        Button->setIcon(Action->icon());
        Button->setEnabled(Action->isEnabled());
    };
    Follow();
    // With Button as the context object, the connection is dropped when the button is destroyed.
    QObject::connect(Action, &QAction::changed, Button, Follow);
    QObject::connect(Button, &QPushButton::clicked, Action, &QAction::trigger);
    return Button;
}

}  // namespace

TfraESCFlash::TfraESCFlash(QWidget* Owner) : QWidget(Owner) {
    setObjectName(QStringLiteral("fraESCFlash"));
    auto* Page = new QVBoxLayout(this);
    Page->setContentsMargins(0, 0, 0, 0);
    Page->setSpacing(0);

    pnlTop = Named(new QWidget(this), QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(TopHeight);
    auto* Top = new QHBoxLayout(pnlTop);
    // The left margin skips the tick-box column and its spacing, so the header labels sit over the
    // rows' current-firmware labels and lists.
    Top->setContentsMargins(CheckFlashWidth + CurrentESCMargin, 0, 0, 4);
    lblCurrentESC =
        Named(new QLabel(QStringLiteral("Current ESC:"), pnlTop), QStringLiteral("lblCurrentESC"));
    lblCurrentESC->setFixedWidth(CurrentESCWidth);
    lblCurrentESC->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    lblFlashTo =
        Named(new QLabel(QStringLiteral("Flash to:"), pnlTop), QStringLiteral("lblFlashTo"));
    lblFlashTo->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    Top->addWidget(lblCurrentESC);
    Top->addWidget(lblFlashTo, 1);
    Page->addWidget(pnlTop);

    // All ESCFlashRowCount rows are built once; ShowRowCount later shows only as many as the
    // manager reports.
    for (int Esc = 1; Esc <= ESCFlashRowCount; ++Esc)
        BuildRow(Esc, this);
    // The stretch takes the spare height, so the rows stay packed at the top.
    Page->addStretch(1);

    aclESCFlash = Named(new QActionGroup(this), QStringLiteral("aclESCFlash"));
    // With no exclusion the two actions act as independent commands, not as a radio group.
    aclESCFlash->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    actFlashSelectedESC = Named(new QAction(MainImage(FlashSelectedImage),
                                            QStringLiteral("Flash Selected ESC"), aclESCFlash),
                                QStringLiteral("actFlashSelectedESC"));
    actVerifySelectedESC = Named(new QAction(MainImage(VerifySelectedImage),
                                             QStringLiteral("Verify Selected ESC"), aclESCFlash),
                                 QStringLiteral("actVerifySelectedESC"));
    // Both actions start off; UpdateRunActions turns them on only when the rows are usable and at
    // least one ESC is ticked.
    actFlashSelectedESC->setEnabled(false);
    actVerifySelectedESC->setEnabled(false);
    connect(actFlashSelectedESC, &QAction::triggered, this, [this] { FlashSelectedESC(); });
    connect(actVerifySelectedESC, &QAction::triggered, this, [this] { VerifySelectedESC(); });

    pnlBottom = Named(new QWidget(this), QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(BottomHeight);
    auto* Bottom = new QHBoxLayout(pnlBottom);
    Bottom->setContentsMargins(CheckFlashWidth + CurrentESCMargin, 0, 0, 0);
    btnFlashSelectedESC = ActionButton(pnlBottom, "btnFlashSelectedESC", actFlashSelectedESC);
    btnVerifySelectedESC = ActionButton(pnlBottom, "btnVerifySelectedESC", actVerifySelectedESC);
    Bottom->addWidget(btnFlashSelectedESC);
    Bottom->addSpacing(20);
    Bottom->addWidget(btnVerifySelectedESC);
    Bottom->addStretch(1);
    Page->addWidget(pnlBottom);
}

// The lists close their popups while Qt frees them, after this page is gone.
TfraESCFlash::~TfraESCFlash() {
    // The OnCloseUp lambdas capture this, so they are cleared before a late popup close could call
    // into the destroyed page.
    for (TESCFlashRec& R : FFlashESCAr)
        R.FlashTo->OnCloseUp = nullptr;
}

void TfraESCFlash::BuildRow(int ESCNum, QWidget* Rows) {
    // Row uses at(ESCNum - 1), so ESCNum must be 1..8 or at throws.
    TESCFlashRec& R = Row(ESCNum);
    const QString N = QString::number(ESCNum);
    R.Panel = Named(new QWidget(Rows), QStringLiteral("pnlESC") + N);
    R.Panel->setFixedHeight(RowHeight);
    auto* Line = new QHBoxLayout(R.Panel);
    Line->setContentsMargins(4, 0, 0, 0);
    Line->setSpacing(0);
    R.CheckFlash =
        Named(new QCheckBox(QStringLiteral("ESC#") + N, R.Panel), QStringLiteral("cbxESC") + N);
    R.CheckFlash->setFixedWidth(CheckFlashWidth);
    R.CurrentESC = Named(new QLabel(R.Panel), QStringLiteral("lblESCCurrent") + N);
    R.CurrentESC->setFixedWidth(CurrentESCWidth);
    R.CurrentESC->setTextFormat(Qt::PlainText);
    R.FlashTo = Named(new TDropDownComboBox(R.Panel), QStringLiteral("ccbFlashFirmware") + N);
    R.FlashTo->setFixedWidth(FlashToWidth);
    R.FlashTo->setMaxVisibleItems(FlashToDropDownCount);
    R.CheckKeepSettings = Named(new QCheckBox(QStringLiteral("Keep settings"), R.Panel),
                                QStringLiteral("cbxKeepSettings") + N);
    R.CheckKeepSettings->setFixedWidth(KeepSettingsWidth);
    R.CheckKeepSettings->setChecked(false);
    Line->addWidget(R.CheckFlash);
    Line->addSpacing(CurrentESCMargin);
    Line->addWidget(R.CurrentESC);
    Line->addWidget(R.FlashTo);
    Line->addSpacing(12);
    Line->addWidget(R.CheckKeepSettings);
    Line->addStretch(1);
    // The constructor has already put a QVBoxLayout on this, so layout() is not null here.
    Rows->layout()->addWidget(R.Panel);

    TDropDownComboBox* List = R.FlashTo;
    // The lambda captures the list pointer so that the shared handler can find which row sent it.
    List->OnCloseUp = [this, List] { ccbFlashFirmwareClosePopup(List); };
    QCheckBox* Check = R.CheckFlash;
    connect(Check, &QCheckBox::stateChanged, this, [this, Check] { cbxESCChange(Check); });
}

void TfraESCFlash::Init(TVorlekInterfaceManager* aifm) {
    Fifm = aifm;
    // Cleared so that the first refresh after the page is entered asks the server again.
    FServerCheckRefused = false;
    // The master is read before the deselect so it can be compared with the one chosen after
    // SelectESCAllValid.
    const uint8_t Previous = Fifm->GetESCSelectedMasterOrFirstTarget();
    Fifm->DeSelectESCAll();
    Fifm->SelectESCAllValid(false);
    const uint8_t Master = Fifm->GetESCSelectedMasterOrFirstTarget();
    // The working settings are reloaded only when the current ESC changes.
    Fifm->SetCurrentESCNum(Master, Master != Previous);
    Fifm->UpdateMultiESCInfo();
    Fifm->UpdateInterfaceConnectionState();
}

void TfraESCFlash::UpdateWorkspace() {
    if (!Fifm)
        return;
    // During a run only the labels are refreshed; the tick boxes and lists stay as the run left
    // them.
    if (FIsFlashInProgress || FIsVerifyInProgress)
        UpdateWorkspaceWhileFlashing();
    else
        UpdateWorkspaceNoFlashing();
}

int TfraESCFlash::CountCheckedESC() const {
    int Count = 0;
    for (const TESCFlashRec& R : FFlashESCAr)
        Count += R.CheckFlash->isChecked() ? 1 : 0;
    return Count;
}

void TfraESCFlash::DoOnEnableControls(bool Enable) {
    if (!Fifm)
        return;
    FControlsEnabled = Enable;
    const bool E = RowsUsable();
    for (int Esc = 1; Esc <= ESCFlashRowCount; ++Esc) {
        TESCFlashRec& R = Row(Esc);
        // Besides the shared usable flag, Keep settings also needs the ESC's settings to be worth
        // keeping.
        R.CheckKeepSettings->setEnabled(E && KeepSettingsAllowed(Esc));
        R.FlashTo->setEnabled(E);
        R.CheckFlash->setEnabled(E);
    }
    UpdateRunActions();
}

bool TfraESCFlash::RowsUsable() const {
    return FControlsEnabled && Fifm->InterfaceConnected() && !FIsFlashInProgress &&
           !FIsVerifyInProgress;
}

// Flash and Verify follow every change of what they depend on, a tick of the pilot's or of a
// refresh included: a state set once when the controls came back would outlive the ticks it was
// set for.
void TfraESCFlash::UpdateRunActions() {
    // Fifm is tested first because RowsUsable dereferences it.
    const bool Usable = Fifm && RowsUsable() && CountCheckedESC() > 0;
    actFlashSelectedESC->setEnabled(Usable);
    actVerifySelectedESC->setEnabled(Usable);
}

// The settings its bootloader restored are no settings to keep, and an ESC whose settings did
// not read whole has none but those the program kept for it.
bool TfraESCFlash::KeepSettingsAllowed(int ESCNum) const {
    // With no manager, Keep settings is not restricted.
    if (!Fifm)
        return true;
    const auto Esc = static_cast<uint8_t>(ESCNum);
    const TVorlek& V = *Fifm->Vorlek_stored(Esc);
    // For example, settings read whole and not restored allow keeping them, and a failed read
    // still allows it when the manager kept settings for that ESC.
    return (V.ReadSettingResult() == _SetupReadSuccess && !V.IsSettingsRestored()) ||
           Fifm->IsKeptFor(Esc);
}

void TfraESCFlash::cbxESCChange(QCheckBox* Sender) {
    for (int Esc = 1; Esc <= ESCFlashRowCount; ++Esc) {
        TESCFlashRec& R = Row(Esc);
        if (R.CheckFlash != Sender)
            continue;
        // Ticking turns the row's list back on, and unticking turns it off; only the sender's row
        // changes.
        R.FlashTo->setEnabled(Sender->isChecked());
        R.CheckKeepSettings->setEnabled(Sender->isChecked() && KeepSettingsAllowed(Esc));
    }
    UpdateRunActions();
}

// A choice in the first ticked row goes to the later ticked rows of the same layout, whose lists
// hold the same items in the same order.
void TfraESCFlash::ccbFlashFirmwareClosePopup(TDropDownComboBox* Sender) {
    if (!Fifm)
        return;
    // First is the lowest ticked row, found before TickRow below can tick the sender.
    int First = -1;
    for (int Esc = 1; Esc <= ESCFlashRowCount && First < 0; ++Esc)
        if (Row(Esc).CheckFlash->isChecked())
            First = Esc;
    int S = -1;
    for (int Esc = 1; Esc <= ESCFlashRowCount && S < 0; ++Esc)
        if (Row(Esc).FlashTo == Sender)
            S = Esc;
    if (S < 0)
        return;
    const int X = Sender->currentIndex();
    // A pick in a row whose tick box is off ticks that row. For example, with no other row ticked,
    // First stays -1, so S != First and nothing is copied.
    if (X >= 0 && !Row(S).CheckFlash->isEnabled())
        TickRow(S);
    // Example: rows 2 and 4 are ticked and the user picks item 3 in row 2, so First = S = 2 and
    // row 4 is set to item 3 if its layout matches.
    if (S != First || X < 0)
        return;
    const QString Layout = Fifm->Vorlek_stored(S)->_Eep_ESC_Layout();
    for (int J = S + 1; J <= ESCFlashRowCount; ++J) {
        TESCFlashRec& R = Row(J);
        // X < count guards a list that holds fewer items, and TargetFound skips channels with no
        // ESC found.
        if (Fifm->ESCrec(J).TargetFound && R.CheckFlash->isChecked() &&
            Fifm->Vorlek_stored(J)->_Eep_ESC_Layout() == Layout && X < R.FlashTo->count())
            R.FlashTo->setCurrentIndex(X);
    }
}

// Ticks the row for the run and, unless the ESC's settings were restored by its bootloader,
// keeps its settings.
void TfraESCFlash::TickRow(int ESCNum) {
    TESCFlashRec& R = Row(ESCNum);
    R.CheckFlash->setEnabled(true);
    R.CheckFlash->setChecked(true);
    if (KeepSettingsAllowed(ESCNum)) {
        R.CheckKeepSettings->setEnabled(true);
        R.CheckKeepSettings->setChecked(true);
    }
}

bool TfraESCFlash::CheckserverFiles() {
    if (!Fifm)
        return false;
    TLogPauseScope Quiet(LogIsOn() && Loglevel <= 1);
    // The server is asked only when the catalogue does not yet hold its list;
    // UpdateWorkspaceNoFlashing stores a false result in FServerCheckRefused, so later refreshes
    // stop asking.
    return Fifm->FWHexFiles()->IsServerHexFileListAdded() ||
           Fifm->CheckSeverUpdate(_FLASH_CHECK, false);
}

void TfraESCFlash::ScanExternalHexFiles() {
    if (!Fifm)
        return;
    TWaitCursorScope Cursor;
    // The list is sorted after external files are added, because SelectLatestFW_ID expects the
    // newest revision first.
    Fifm->FWHexFiles()->ScanExternalHexFilesToList();
    Fifm->FWHexFiles()->SortHexList();
}
