// The interface manager's events: what the window shows of the manager's state.

#include "app/main_window/bar_widgets.h"
#include "app/main_window/main_form.h"

#include "foundation/constants.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/string_format.h"
#include "operations/manager/interface_manager.h"
#include "pages/flash/esc_flash_page.h"
#include "pages/overview/esc_table_page.h"
#include "pages/setup/esc_setup_page.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// Forwards the interface manager's callbacks to handlers of the main window. The handlers keep the
// ESC buttons, the group title, the copy and paste actions, the current page, the status text and
// the read/write LEDs in step with the manager's state. WireManagerEvents installs one lambda per
// event, each capturing this, and UnwireManagerEvents clears every one of them, so the two calls
// bracket the window's use of the manager. Most handlers read back from Fifm rather than from
// their arguments, and several refresh only the workspace of the tab that is current.
constexpr uint32_t cLedReadOn = 0xFF00FF00;
constexpr uint32_t cLedWriteOn = 0xFFFF0000;
// Caption colours of the copy button: the first when clipboard and work settings compare equal,
// the second otherwise.
constexpr uint32_t cCopyTextEqual = 0xFF008000;
constexpr uint32_t cCopyTextOther = 0xFF000000;

}  // namespace

void TfrmVorlekPlovixMain::WireManagerEvents() {
    Fifm->SetOnUpdateMultiESCInfo([this] { DoOnUpdateMultiESCInfo(); });
    Fifm->SetOnUpdateInterfaceConnectionState([this] { DoOnUpdateInterfaceConnectionState(); });
    Fifm->SetOnInterfaceConnectionLost(
        [this](QObject* Sender) { DoOnInterfaceConnectionLost(Sender); });
    Fifm->SetOnDeviceDataFlow(
        [this](bool Data_write, bool Data_on) { DoOnDeviceDataFlow(Data_write, Data_on); });
    Fifm->SetOnUpdateMultiESCButtonVisibility([this] { DoOnUpdateMultiESCButtonVisibility(); });
    Fifm->SetOnUpdateCopyPasteBtnVisibility([this] { DoOnUpdateCopyPasteBtnVisibility(); });
    Fifm->SetOnESCInterfacetypeChange([this] { DoOnESCInterfacetypeChange(); });
    Fifm->SetOnSetupToControls([this] { DoOnSetupToControls(); });
    Fifm->SetOnUpdateLastResultMsg([this](const QString& Msg) { DoOnUpdateLastResultMsg(Msg); });
    Fifm->SetOnUpdateControlsDisable([this](bool Disable) { DoOnUpdateControlsDisable(Disable); });
    Fifm->SetOnAfterEnumComports([this] { DoOnAfterEnumComports(); });
    Fifm->SetOnBeforeEnumComports([this] { DoOnBeforeEnumComports(); });
    Fifm->SetOnEnableControls([this](bool Enable) { DoOnEnableControls(Enable); });
}

// The manager outlives no handler of ours: its events are cut before either goes.
void TfrmVorlekPlovixMain::UnwireManagerEvents() {
    Fifm->SetOnUpdateMultiESCInfo(nullptr);
    Fifm->SetOnUpdateInterfaceConnectionState(nullptr);
    Fifm->SetOnInterfaceConnectionLost(nullptr);
    Fifm->SetOnDeviceDataFlow(nullptr);
    Fifm->SetOnUpdateMultiESCButtonVisibility(nullptr);
    Fifm->SetOnUpdateCopyPasteBtnVisibility(nullptr);
    Fifm->SetOnESCInterfacetypeChange(nullptr);
    Fifm->SetOnSetupToControls(nullptr);
    Fifm->SetOnUpdateLastResultMsg(nullptr);
    Fifm->SetOnUpdateControlsDisable(nullptr);
    Fifm->SetOnAfterEnumComports(nullptr);
    Fifm->SetOnBeforeEnumComports(nullptr);
    Fifm->SetOnEnableControls(nullptr);
}

void TfrmVorlekPlovixMain::DoOnUpdateMultiESCButtonVisibility() {
    const uint8_t MaxESCNum = Fifm->GetMaxESCNumToCheck();
    // The cached count skips the rebuild when the manager reports the same maximum again; zero
    // means nothing is cached yet, so the first call always rebuilds.
    if (FMaxESCNumToCheck != 0 && FMaxESCNumToCheck == MaxESCNum)
        return;
    FMaxESCNumToCheck = MaxESCNum;
    // All buttons are hidden first, then records 1..MaxESCNum (1-based, capped at the button
    // count) decide; MaxESCNum 4 with eight buttons leaves buttons 5 to 8 hidden.
    for (QToolButton* Button : FESC_Buttons)
        Button->setVisible(false);
    for (uint8_t i = 1; i <= MaxESCNum && i <= FESC_Buttons.size(); ++i)
        FESC_Buttons[i - 1]->setVisible(Fifm->ESCrec(i).ButtonVisible);
}

void TfrmVorlekPlovixMain::DoOnUpdateMultiESCInfo() {
    DoOnUpdateMultiESCButtonVisibility();
    // Every button takes hint, caption, colour and visibility from its own record, not just the
    // first MaxESCNum.
    for (uint8_t i = 1; i <= FESC_Buttons.size(); ++i) {
        const TESCrec& Rec = Fifm->ESCrec(i);
        QToolButton* Button = FESC_Buttons[i - 1];
        Button->setToolTip(Rec.ButtonHint);
        Button->setText(Rec.ButtonCaption);
        SetButtonTextColor(Button, Rec.ButtonFontColor);
        Button->setVisible(Rec.ButtonVisible);
    }
    // Only the table or flash page is refreshed here; other tabs are left as they are.
    const int Tab = pgcMain->currentIndex();
    if (Tab == tabESCTable)
        fraESCTable1->UpdateWorkspace();
    else if (Tab == tabESCFlash)
        fraESCFlash1->UpdateWorkspace();
    QString Caption = QStringLiteral("Multiple ESC");
    // On the flash tab the title stays "Multiple ESC"; elsewhere one selected ESC with master 3
    // gives "Single ESC#3", several give "Multiple ESC / Master#3", and none keeps the default.
    if (Tab != tabESCFlash) {
        const uint8_t Selected = Fifm->GetSelectedESCCount();
        const int Master = Fifm->GetESCSelectedMasterOrFirstTarget();
        if (Selected == 1)
            Caption = FormatStr(QStringLiteral("Single ESC#%d"), {Master});
        else if (Selected > 1)
            Caption = FormatStr(QStringLiteral("Multiple ESC / Master#%d"), {Master});
    }
    grb_MultipleESC->setTitle(Caption);
}

void TfrmVorlekPlovixMain::sbtnESC_MouseDown(QObject* Sender, Qt::MouseButton Button,
                                             Qt::KeyboardModifiers Shift) {
    // Presses are ignored on the flash tab and while there is no manager; the Tag given each
    // button when the bar is built (1 to 8) is passed on as the ESC number.
    if (pgcMain->currentIndex() == tabESCFlash || !Fifm)
        return;
    Fifm->DoBtnESC_MouseDown(Sender->property("Tag").toInt(), Button == Qt::RightButton,
                             Shift.testFlag(Qt::ShiftModifier));
}

bool TfrmVorlekPlovixMain::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonPress) {
        for (QToolButton* Button : FESC_Buttons) {
            // A press on an enabled ESC button is handled here and consumed, so the button itself
            // never receives it; presses on disabled buttons or other widgets go to the base
            // filter.
            if (Watched != Button || !Button->isEnabled())
                continue;
            const auto* Mouse = static_cast<QMouseEvent*>(Event);
            sbtnESC_MouseDown(Button, Mouse->button(), Mouse->modifiers());
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TfrmVorlekPlovixMain::DoOnUpdateCopyPasteBtnVisibility() {
    // Both actions are hidden unless the setup tab is current, multi-ESC is enabled and exactly
    // one ESC is selected.
    if (!(pgcMain->currentIndex() == tabESCSetup && Fifm->InterfaceMultiESCEnabled() &&
          Fifm->GetSelectedESCCount() == 1)) {
        actCopyVorlek->setVisible(false);
        actPasteVorlek->setVisible(false);
        return;
    }
    const TVorlek* Clip = Fifm->VorlekClipbrd();
    const TVorlek* Work = Fifm->VorlekWork();
    const bool ClipRead = Clip->ReadSettingResult() == _SetupReadSuccess;
    const bool WorkRead = Work->ReadSettingResult() == _SetupReadSuccess;
    // The Merge options checked in the Options menu are passed into the comparison, so what counts
    // as a difference follows them.
    const bool Differs =
        !Clip->Compare(Work, false, actMergeMotorDir->isChecked(), actMergeThrottle->isChecked(),
                       actMergeLED->isChecked(), actMergeCurrentSenseCalibration->isChecked(),
                       actMergeMusic->isChecked(), false);
    const QString WorkName = Work->_Eep_Name();
    // Paste needs both settings read successfully, a work release of the right kind, a work name
    // that is neither the flash-failed nor the restored marker, equal ESC modes, and a difference
    // to paste.
    const bool Pasteable = ClipRead && WorkRead && !Work->IsWrongReleaseKind() &&
                           WorkName != QLatin1String(sgFlashFailed) &&
                           WorkName != QLatin1String(sgSettingsRestored) &&
                           Clip->ESC_Mode() == Work->ESC_Mode() && Differs;
    actPasteVorlek->setVisible(Pasteable);
    if (Pasteable)
        actPasteVorlek->setToolTip(
            FormatStr(QStringLiteral("Paste:\\n%s"), {Clip->GetInfoString()}));
    // Copy depends only on the work settings having been read; its caption is reset to the other
    // colour before it may turn to the equal colour.
    if (!WorkRead) {
        actCopyVorlek->setVisible(false);
        return;
    }
    actCopyVorlek->setVisible(true);
    SetButtonTextColor(btnCopyVorlek, cCopyTextOther);
    if (!ClipRead) {
        actCopyVorlek->setToolTip(
            QStringLiteral("Copy current Vorlek paramter values to clipboard"));
        return;
    }
    if (!Differs)
        SetButtonTextColor(btnCopyVorlek, cCopyTextEqual);
    actCopyVorlek->setToolTip(
        FormatStr(QStringLiteral("Clipboard:\\n%s"), {Clip->GetInfoString()}));
}

void TfrmVorlekPlovixMain::DoOnESCInterfacetypeChange() {
    FillPortList();
    FillBaudrateList();
    // The CF motors tab is shown only for the _M_Vorlek32_VKB_CF_Intf type; page and interface
    // actions are refreshed after the tab set and the port and rate lists change.
    pgcMain->setTabVisible(tabCFMotors,
                           Fifm->ESCInterfaceType() == TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
    pgcMainChange();
    UpdateInterfaceActions();
}

void TfrmVorlekPlovixMain::DoOnSetupToControls() {
    // Ignored until FormShow sets FSettingsShown; after that the current page is refreshed and the
    // window refitted to it.
    if (!FSettingsShown)
        return;
    const int Tab = pgcMain->currentIndex();
    if (Tab == tabESCTable)
        fraESCTable1->UpdateWorkspace();
    else if (Tab == tabESCSetup)
        fraESCCombos1->UpdateWorkspace();
    else if (Tab == tabESCFlash)
        fraESCFlash1->UpdateWorkspace();
    FitWindowToPage();
}

void TfrmVorlekPlovixMain::DoOnUpdateLastResultMsg(const QString& ALastResultMsg) {
    SetStatusText(ALastResultMsg);
}

void TfrmVorlekPlovixMain::DoOnUpdateControlsDisable(bool Disable) {
    // The flag is kept for the window and also passed to the table page's update lock.
    FUpdateControlsLocked = Disable;
    fraESCTable1->SetUpdateLocked(Disable);
}

void TfrmVorlekPlovixMain::DoOnEnableControls(bool Enable) {
    EnableControls(Enable);
}

void TfrmVorlekPlovixMain::DoOnInterfaceConnectionLost(QObject* /*Sender*/) {
    DoOnDeviceDataFlow(false, false);
}

void TfrmVorlekPlovixMain::DoOnDeviceDataFlow(bool Data_write, bool Data_on) {
    // Any flow makes the LEDs take the place of the port label; without flow, or while the LEDs
    // are hidden, nothing else changes.
    if (Data_on) {
        lblSerialPort->setVisible(false);
        Led_Read->setVisible(true);
        Led_Write->setVisible(true);
    }
    if (Led_Write->isHidden() || !Data_on)
        return;
    // Only one LED is lit at a time: the other gets the off colour, and stopping then starting the
    // timer makes its interval count from this latest flow.
    timLED->stop();
    SetLedColor(Data_write ? Led_Read : Led_Write, FLedOffColor);
    SetLedColor(Data_write ? Led_Write : Led_Read, Data_write ? cLedWriteOn : cLedReadOn);
    timLED->start();
}
