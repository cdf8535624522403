// The connect bar (interface port, baud rate, connect button) and the connection display.

#include "app/main_window/bar_widgets.h"
#include "app/main_window/main_form.h"

#include "foundation/feedback/window_repaint.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/string_format.h"
#include "links/bootloader/vkb_interface.h"
#include "links/fourway/uni_serial_interface.h"
#include "links/msp/flight_ctrl_intf.h"
#include "operations/manager/interface_manager.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// This is the minimum width of the port combo for serial ports. With BLE the baud label and combo
// are hidden, and the port combo gets the fixed BLE width instead.
constexpr int cPortComboWidth = 160;
constexpr int cPortComboWidthBLE = 293;
// Any delay above zero lets the event loop finish the combo's pending handling before the port
// text is written back.
constexpr int cConnectBarDeferralMs = 10;
constexpr int cComPortsButtonWidth = 26;
// Room the line edit keeps free beside its text, in px.
constexpr int cPortTextSlack = 8;

// A combo without a line edit counts as having nothing selected.
bool HasSelectedText(const QComboBox* Combo) {
    return Combo->lineEdit() && Combo->lineEdit()->hasSelectedText();
}

}  // namespace

// Counts both the manager's own link and the flight controller's MSP link.
bool TfrmVorlekPlovixMain::IsAnyConnected() const {
    return Fifm->InterfaceConnected() || Fifm->CfIntf()->InterfaceConnectedMSP();
}

void TfrmVorlekPlovixMain::DoOnUpdateInterfaceConnectionState() {
    // After closing has begun, no widget is touched.
    if (FClosing)
        return;
    // Rebuilds the bar and the title from the manager's current state, so calling it again with no
    // change gives the same result.
    const bool Connected = IsAnyConnected();
    // The ini-file actions are on only on the setup tab after a successful read, when there are
    // values to save.
    SetSetupFileActions(pgcMain->currentIndex() == tabESCSetup &&
                        Fifm->VorlekWork()->ReadSettingResult() == _SetupReadSuccess);

    const QString Title = GetProductTitle();
    const QString Port = Fifm->Port();
    // Each interface type fills the baud field and the title from its own link. Any other type
    // leaves both as they were.
    switch (Fifm->ESCInterfaceType()) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf: {
            TUniSerialInterface* Link = Fifm->UniSerialInterf();
            cbxSerialBaudrate->setEditText(QString::number(Link->Baudrate()));
            lblSeriallBaud->setText(QStringLiteral("Baud:"));
            // Connected, the title reads e.g. Title [4way-if: NAMEv1.2 @COM3]; disconnected, only
            // the port is shown.
            setWindowTitle(Fifm->InterfaceConnected()
                               ? Title + " [4way-if: " + Link->InterfaceName() + "v" +
                                     Link->InterfaceVersionStr() + " @" + Port + "]"
                               : Title + " [4way-if @" + Port + "]");
            break;
        }
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf:
            // With the FVT present the link runs over HID: the baud field shows [HID] and its
            // label is blanked.
            if (Fifm->VKBInterf()->IsFVTPresent()) {
                cbxSerialBaudrate->setEditText(QStringLiteral("[HID]"));
                lblSeriallBaud->setText(QString());
                setWindowTitle(Title + " [USB/Com @HID]");
            } else {
                cbxSerialBaudrate->setEditText(QString::number(Fifm->VKBInterf()->Baudrate()));
                lblSeriallBaud->setText(QStringLiteral("Baud:"));
                setWindowTitle(Title + " [USB/Com @" + Port + "]");
            }
            break;
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf: {
            TFlightCtrlIntf* Link = Fifm->CfIntf();
            cbxSerialBaudrate->setEditText(QString::number(Link->Baudrate()));
            lblSeriallBaud->setText(QStringLiteral("Baud:"));
            const QString Name = Link->InterfaceName4way();
            // An empty 4way name falls back to BF/CF, e.g. Title [BF/CF @COM3].
            setWindowTitle(Title + " [" + (Name.isEmpty() ? QStringLiteral("BF/CF") : Name) + " @" +
                           Port + "]");
            break;
        }
        default:
            break;
    }

    const int PortIndex = Fifm->PortIndex();
    // A missing stored port shows as its "(missing)" text. Otherwise the tooltip shows the chosen
    // entry, or the hint when the index lies outside the list, e.g. -1 after an empty scan.
    if (!Fifm->MissingPort().isEmpty())
        cbxComPorts->setToolTip(PortText());
    else
        cbxComPorts->setToolTip(PortIndex >= 0 && PortIndex < cbxComPorts->count()
                                    ? cbxComPorts->itemText(PortIndex)
                                    : QStringLiteral("Choose available serial port here"));
    // Only the interface link decides this, not MSP: the port label gives way to the read and
    // write LEDs while the link is up.
    const bool InterfaceUp = Fifm->InterfaceConnected();
    lblSerialPort->setVisible(!InterfaceUp);
    Led_Read->setVisible(InterfaceUp);
    Led_Write->setVisible(InterfaceUp);
    // actConnectExecute uses this same test to choose between connecting and disconnecting, so the
    // caption always names what a click will do.
    actConnect->setText(InterfaceUp ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    UpdateBottomPanel();
    // Without a connection the controls come back, but not while an action still works the line.
    EnableControls(!Fifm->IsActionActive() && (FControlsEnabled || !Connected));
    ProcessFormPaint(this);
    // The deferral puts the manager's port back when the edit text differs from it or any text is
    // selected. It is skipped while the list is open, so a choice in progress is not overwritten.
    if (!cbxComPorts->DroppedDown() &&
        (cbxComPorts->currentText() != PortText() || HasSelectedText(cbxComPorts) ||
         HasSelectedText(cbxSerialBaudrate)))
        StartConnectBarDeferral();
}

// The combos finish their own handling of a change first; then they show the manager's port.
void TfrmVorlekPlovixMain::StartConnectBarDeferral() {
    // With this as context, the call is dropped if the window is destroyed first. FClosing covers
    // the time while it is closing.
    QTimer::singleShot(cConnectBarDeferralMs, this, [this] {
        if (FClosing)
            return;
        ShowPortText();
        // Clears the highlight an editable combo leaves after a change, in both the port and the
        // baud combo.
        for (QComboBox* Combo :
             {static_cast<QComboBox*>(cbxComPorts), static_cast<QComboBox*>(cbxSerialBaudrate)})
            if (Combo->lineEdit())
                Combo->lineEdit()->deselect();
    });
}

QString TfrmVorlekPlovixMain::PortText() const {
    const QString Missing = Fifm->MissingPort();
    // For example, a missing COM5 gives "COM5 (missing)"; otherwise this is the manager's port as
    // stored.
    return Missing.isEmpty() ? Fifm->Port() : FormatStr(QStringLiteral("%s (missing)"), {Missing});
}

void TfrmVorlekPlovixMain::ShowPortText() {
    cbxComPorts->setEditText(PortText());
}

void TfrmVorlekPlovixMain::UpdateBottomPanel() {
    // The ESC table tab is shown on every call, whatever the interface.
    pgcMain->setTabVisible(tabESCTable, true);
    const TESCInterfaceType Kind = Fifm->ESCInterfaceType();
    const bool Free = !IsAnyConnected();
    // The baud rate is fixed for the 4way and USB/Com links. It can be changed only for the flight
    // controller link, and only while nothing is connected. Other types leave the combo as it was.
    if (Kind == TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf ||
        Kind == TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf)
        cbxSerialBaudrate->setEnabled(false);
    else if (Kind == TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf)
        cbxSerialBaudrate->setEnabled(Free);
    cbxComPorts->setEnabled(Free);
    const int Tab = pgcMain->currentIndex();
    // With multi-ESC, copy and paste keep the visibility they had. Without it they are hidden, and
    // the check panel shows only on the flash, table, setup and expert tabs.
    if (Fifm->InterfaceMultiESCEnabled()) {
        grb_MultipleESC->setVisible(true);
        pnlBottomCheckMultiESC->setVisible(true);
    } else {
        grb_MultipleESC->setVisible(false);
        pnlBottomCheckMultiESC->setVisible(Tab == tabESCFlash || Tab == tabESCTable ||
                                           Tab == tabESCSetup || Tab == tabExpertTools);
        actCopyVorlek->setVisible(false);
        actPasteVorlek->setVisible(false);
    }
    // For example, a connected single-ESC interface on the setup tab disables the sync options.
    // Disconnected on the table tab enables them.
    const bool SyncEnabled = (!Fifm->InterfaceConnected() || Fifm->InterfaceMultiESCEnabled()) &&
                             (Tab == tabESCSetup || Tab == tabESCTable);
    for (QAction* Sync : {actMergeMotorDir, actMergeThrottle, actMergeLED,
                          actMergeCurrentSenseCalibration, actMergeMusic})
        Sync->setEnabled(SyncEnabled);
}

void TfrmVorlekPlovixMain::UpdateConnectBarLayout() {
    const bool BLE = Fifm->BLEselected();
    // A port's path may be long (a simulator's lies deep in a temporary folder): the combo takes
    // the connect bar's free width up to what the longest name needs.
    if (BLE) {
        // BLE names get a fixed width; the serial branch instead sets a minimum and a maximum.
        cbxComPorts->setFixedWidth(cPortComboWidthBLE);
    } else {
        cbxComPorts->setMinimumWidth(cPortComboWidth);
        // The maximum never drops below 160 px, so a list of short names keeps the minimum width.
        cbxComPorts->setMaximumWidth(std::max(cPortComboWidth, PortComboWidthNeeded()));
    }
    lblSeriallBaud->setVisible(!BLE);
    cbxSerialBaudrate->setVisible(!BLE);
    if (!BLE)
        btnAbort->setMinimumWidth(btnCheckMultiESC->width());
    // Must come last, because the button's place depends on the combo's final width.
    PlaceComPortsButton();
}

// Returns the width that shows the widest of the port text and all list entries uncut. For
// example, 200 px of text, 30 of chrome, 26 for the button and 8 slack give 264.
int TfrmVorlekPlovixMain::PortComboWidthNeeded() const {
    const QFontMetrics Metrics = cbxComPorts->lineEdit()->fontMetrics();
    int Text = Metrics.horizontalAdvance(PortText());
    for (int Index = 0; Index < cbxComPorts->count(); ++Index)
        Text = std::max(Text, Metrics.horizontalAdvance(cbxComPorts->itemText(Index)));
    // Beside the text: the frame, the line edit's own margin and the button.
    const int Chrome = cbxComPorts->width() - cbxComPorts->lineEdit()->width();
    return Text + std::max(Chrome, 0) + cComPortsButtonWidth + cPortTextSlack;
}

void TfrmVorlekPlovixMain::PlaceComPortsButton() {
    // The "..." button sits at the right end inside the port combo, over its arrow.
    btnComPorts->setFixedSize(cComPortsButtonWidth, cbxComPorts->height() - 4);
    btnComPorts->move(cbxComPorts->width() - btnComPorts->width() - 2, 2);
    // Raised so the button paints above the combo's own children.
    btnComPorts->raise();
    // The button is wider than the arrow: the end of a long path stays readable beside it.
    const int Covered = cbxComPorts->lineEdit()->geometry().right() + 1 - btnComPorts->x();
    cbxComPorts->lineEdit()->setTextMargins(0, 0, std::max(0, Covered), 0);
    // The line edit shows from its cursor: at the end, the end of a long path stays in view.
    cbxComPorts->lineEdit()->end(false);
}

void TfrmVorlekPlovixMain::FillPortList() {
    QStringList Ports;
    // The manager fills the list; the combo is then rebuilt from it.
    Fifm->GetComPortFriendlyList(Ports);
    cbxComPorts->clear();
    cbxComPorts->addItems(Ports);
    // An empty list forces index -1. A filled list with nothing chosen and no missing port picks
    // the first entry. A missing port keeps -1, so PortText still reports it.
    if (Ports.isEmpty())
        Fifm->SetPortIndex(-1);
    else if (Fifm->PortIndex() == -1 && Fifm->MissingPort().isEmpty())
        Fifm->SetPortIndex(0);
    // With -1 no entry is selected; ShowPortText then writes the port text over the edit field.
    cbxComPorts->setCurrentIndex(Fifm->PortIndex());
    ShowPortText();
}

void TfrmVorlekPlovixMain::FillBaudrateList() {
    QStringList Bauds;
    // The list depends on expert mode, so actExpertModeExecute refills it whenever the mode
    // changes.
    Fifm->GetBaudrateList(Bauds, globalExpertMode);
    cbxSerialBaudrate->clear();
    cbxSerialBaudrate->addItems(Bauds);
}

void TfrmVorlekPlovixMain::DoOnAfterEnumComports() {
    FillPortList();
    // While the list is open, or while btnComPortsClick has the button disabled for its scan, only
    // the list is refreshed. The bar is not rearranged under the user.
    if (cbxComPorts->DroppedDown() || !btnComPorts->isEnabled())
        return;
    Fifm->UpdateInterfaceConnectionState();
    UpdateConnectBarLayout();
}

void TfrmVorlekPlovixMain::DoOnBeforeEnumComports() {
    // Only with BLE enabled does the combo show the scanning text while the scan runs.
    if (Fifm->BluetoothLEenabled())
        cbxComPorts->setEditText(QString::fromLatin1(_rsWaitscanning));
}

void TfrmVorlekPlovixMain::cbxComPortsPopup() {
    // Hidden so it does not cover the open list; ShowComPortsButton brings it back once the list
    // closes.
    btnComPorts->setVisible(false);
}

void TfrmVorlekPlovixMain::cbxComPortsClosePopup() {
    const int Index = cbxComPorts->currentIndex();
    // An index of -1, e.g. the list closed on an empty list, leaves the manager's port and the
    // stored port unchanged.
    if (Index >= 0) {
        Fifm->SetPortIndex(Index);
        // The next start offers the port the user chose, connected or not.
        Fifm->StoreInterfacePort();
        cbxComPorts->setToolTip(cbxComPorts->itemText(Index));
    }
    ShowPortText();
    // Runs for both the list closing and activated, so the state is refreshed after the choice is
    // known.
    Fifm->UpdateInterfaceConnectionState();
    ShowComPortsButton();
    UpdateConnectBarLayout();
}

void TfrmVorlekPlovixMain::btnComPortsClick() {
    // A scan would change the port under an open link, so it runs only while disconnected.
    if (Fifm->InterfaceConnected())
        return;
    // The disabled button also makes DoOnAfterEnumComports skip its state and layout work during
    // this scan.
    btnComPorts->setEnabled(false);
    btnComPorts->setVisible(false);
    // Kept before the scan, because FillPortList may reset the index; SetPort restores the choice
    // by name afterwards.
    const QString Remembered = Fifm->Port();
    Fifm->EnumComPorts(false, false);
    FillPortList();
    // With no ports found the list is not opened; the text and the button return instead.
    if (cbxComPorts->count() == 0) {
        ShowPortText();
        ShowComPortsButton();
    } else {
        Fifm->SetPort(Remembered);
        ShowPortText();
        cbxComPorts->showPopup();
    }
    btnComPorts->setEnabled(true);
}

void TfrmVorlekPlovixMain::cbxSerialBaudrateClosePopup() {
    const int Index = cbxSerialBaudrate->currentIndex();
    // A closed list with nothing chosen leaves the baud rate as it was.
    if (Index < 0)
        return;
    bool Ok = false;
    const int Baud = cbxSerialBaudrate->itemText(Index).toInt(&Ok);
    // An entry that is not a number fails toInt and leaves the baud rate unchanged.
    if (Ok)
        Fifm->SetBaudrate(Baud);
}

// Connects the combo and button events. OnPopup, OnResize and OnClosePopup are callbacks of the
// bar's combo class.
void TfrmVorlekPlovixMain::ConnectBarHandlers() {
    cbxComPorts->OnPopup = [this] { cbxComPortsPopup(); };
    cbxComPorts->OnResize = [this] { PlaceComPortsButton(); };
    cbxComPorts->OnClosePopup = [this] { cbxComPortsClosePopup(); };
    // The list closes before the combo takes the chosen entry: the choice arrives only here.
    connect(cbxComPorts, &QComboBox::activated, this, &TfrmVorlekPlovixMain::cbxComPortsClosePopup);
    connect(btnComPorts, &QToolButton::clicked, this, &TfrmVorlekPlovixMain::btnComPortsClick);
    cbxSerialBaudrate->OnClosePopup = [this] { cbxSerialBaudrateClosePopup(); };
    connect(cbxSerialBaudrate, &QComboBox::activated, this,
            &TfrmVorlekPlovixMain::cbxSerialBaudrateClosePopup);
    // Each ESC button gets this window as an event filter, so the window's eventFilter sees their
    // events first.
    for (QToolButton* Button : FESC_Buttons)
        Button->installEventFilter(this);
}
