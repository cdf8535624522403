// The port list of the active link, the port chosen for the user (the one remembered for the
// interface kind, else one whose name suggests the device), the remembered ports in the main
// settings file, the scan every two seconds while nothing is connected, and the baud rates.

#include "operations/manager/port_selection.h"

#include "operations/manager/interface_manager.h"

#include "operations/manager/active_link.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/wait_cursor.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/string_format.h"
#include "links/serial/serial_layer.h"

#include <QScopeGuard>
#include <QTimer>

namespace {
constexpr int32_t PortScanIntervalMs = 2000;
// Used when no baud rate is stored, or when the stored one is not positive.
constexpr int32_t DefaultFCBaudrate = 115200;
// Scans are logged only from this log level on.
constexpr int32_t PortScanLogLevel = 2;

const QString SectionInterface = QStringLiteral("Interface");
const QString NoPortName = QStringLiteral("...");
const QString KeyFCBaudrate = QStringLiteral("FC-4wif_Baudrate");
const QString KeyFCAutoSetDTR_RTS = QStringLiteral("FC-4wifFCAutoSetDTR_RTS");

// Each interface kind keeps its port under its own key. Other kinds give an empty key, so nothing
// is stored or read for them.
QString PortKey(TESCInterfaceType Kind) {
    switch (Kind) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
            return QStringLiteral("4wif_ComPort");
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf:
            return QStringLiteral("VKBif_ComPort");
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf:
            return QStringLiteral("FC-4wif_ComPort");
        default:
            return QString();
    }
}

// Name fragments that suggest a kind's device, for choosing a port when none is remembered.
QStringList PortKeywords(TESCInterfaceType Kind) {
    switch (Kind) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
            return {QStringLiteral("arduino")};
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf:
            return {QStringLiteral("USB")};
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf:
            return {QStringLiteral("flight"), QStringLiteral("fmuv"), QStringLiteral("matek"),
                    QStringLiteral("kiss"), QStringLiteral("stm32")};
        default:
            return {};
    }
}
}  // namespace

// Built once and returned by reference; callers copy the list.
const QStringList& StandardBaudrateList() {
    static const QStringList List = {"9600", "14400", "19200", "38400", "57600", "115200"};
    return List;
}

const QStringList& FlightCtrlBaudrateList() {
    static const QStringList List = {"9600",  "14400",  "19200",  "38400",
                                     "57600", "115200", "256000", "460800"};
    return List;
}

const QStringList& ExtendedBaudrateList() {
    static const QStringList List = {"9600",   "14400",  "19200",  "28800",  "38400",  "56000",
                                     "57600",  "115200", "128000", "230400", "250000", "256000",
                                     "460800", "500000", "921600", "1000000"};
    return List;
}

QStringList TVorlekInterfaceManager::LinkPortFriendlyList() const {
    QStringList List;
    GetComPortFriendlyList(List);
    return List;
}

// The serial link's own list call gives no result, so it counts as true. Without an active link
// the result is false.
bool TVorlekInterfaceManager::GetComPortFriendlyList(QStringList& List) const {
    return ON_ACTIVE_LINK(false, [&List](auto& Link) {
        if constexpr (std::is_same_v<std::decay_t<decltype(Link)>, TUniSerialInterface>) {
            Link.GetComPortFriendlyList(List);
            return true;
        } else {
            return Link.GetComPortFriendlyList(List);
        }
    });
}

// Fills List for the three known kinds and leaves it unchanged for the others. It returns false in
// every case.
bool TVorlekInterfaceManager::GetBaudrateList(QStringList& List, bool Extended) const {
    switch (FESCInterfaceType) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf:
            List = Extended ? ExtendedBaudrateList() : StandardBaudrateList();
            break;
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf:
            List = Extended ? ExtendedBaudrateList() : FlightCtrlBaudrateList();
            break;
        default:
            break;
    }
    return false;
}

QString TVorlekInterfaceManager::StripRSSIfromPortFriendlyName(const QString& aPortFriendlyName) {
    // 1-based position as the rule counts it: the suffix and the one character before it go.
    const int Position = aPortFriendlyName.toLower().indexOf(QStringLiteral("[rssi")) + 1;
    // Example: "COM3 [RSSI -40]" finds the suffix at index 5, Position 6, and left(4) gives
    // "COM3". A name without the suffix, or one that starts with it, is returned unchanged.
    if (Position > 1)
        return aPortFriendlyName.left(Position - 2);
    return aPortFriendlyName;
}

// Compares names with their RSSI suffix removed and returns the first match. An empty name gives
// -1.
int32_t TVorlekInterfaceManager::IndexOfPort(const QString& aPortFriendlyName) const {
    if (aPortFriendlyName.isEmpty())
        return -1;
    const QStringList List = LinkPortFriendlyList();
    for (int32_t I = 0; I < List.size(); ++I)
        if (StripRSSIfromPortFriendlyName(List.at(I)) == aPortFriendlyName)
            return I;
    return -1;
}

QString TVorlekInterfaceManager::SelectedPortName() const {
    const QStringList List = LinkPortFriendlyList();
    const int32_t Index = PortIndex();
    // An index outside the list, -1 included, gives an empty name.
    return Index < 0 || Index >= List.size() ? QString()
                                             : StripRSSIfromPortFriendlyName(List.at(Index));
}

QString TVorlekInterfaceManager::GetPortFriendlyName() {
    FPortFriendlyName = SelectedPortName();
    return FPortFriendlyName;
}

QString TVorlekInterfaceManager::MissingPortText() const {
    return FormatStr(QStringLiteral("Port \"%s\" is missing."), {FMissingPort});
}

// A missing port is looked for once more by listing the ports again. Only if it is still absent is
// the user told and false returned.
bool TVorlekInterfaceManager::ChosenPortPresent() {
    if (FMissingPort.isEmpty())
        return true;
    EnumComPorts(false, false);
    if (FMissingPort.isEmpty())
        return true;
    const QString Text = MissingPortText();
    SetLastResultMsg(Text);
    ShowErrorMsg(Text + QStringLiteral("\n\nIt stays chosen and is used again as soon as it is "
                                       "back (a board that restarts is gone for a few seconds)."));
    return false;
}

// Records the port as missing and clears the link's selection, so no other device is used in its
// place.
void TVorlekInterfaceManager::MarkPortMissing(const QString& aPort) {
    FMissingPort = aPort;
    ON_ACTIVE_LINK(0, [](auto& Link) {
        Link.SetPortIndex(-1);
        return 0;
    });
}

// Saves the selected port under the kind's key and, for a flight controller, its baud rate. The
// file is rewritten only when something changed.
void TVorlekInterfaceManager::StoreInterfacePort() {
    GetPortFriendlyName();
    TMainIniFile* Ini = GetMainIniFile();
    const QString Key = PortKey(FESCInterfaceType);
    // A missing port stays the remembered one: nothing else was chosen in its place.
    if (!Ini || Key.isEmpty() || FPortFriendlyName.isEmpty())
        return;
    Ini->WriteString(SectionInterface, Key, FPortFriendlyName);
    if (FESCInterfaceType == TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf)
        Ini->WriteInteger(SectionInterface, KeyFCBaudrate, FCfIntf->Baudrate());
    if (Ini->Modified())
        Ini->UpdateFile();
}

int32_t TVorlekInterfaceManager::RestoreInterfacePortIndex() {
    return IndexOfPort(StoredInterfacePort());
}

// Returns the remembered port, or "..." when none is stored. For a flight controller it also
// restores the baud rate, with a non-positive value giving 115200, and the DTR/RTS setting.
QString TVorlekInterfaceManager::StoredInterfacePort() {
    QString Name = NoPortName;
    TMainIniFile* Ini = GetMainIniFile();
    const QString Key = PortKey(FESCInterfaceType);
    if (Ini && !Key.isEmpty()) {
        Name = Ini->ReadString(SectionInterface, Key, NoPortName);
        if (FESCInterfaceType == TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf) {
            const int32_t Stored =
                Ini->ReadInteger(SectionInterface, KeyFCBaudrate, DefaultFCBaudrate);
            FCfIntf->SetBaudrate(Stored > 0 ? Stored : DefaultFCBaudrate);
            FCfIntf->SetAutoSetDTR_RTS(
                Ini->ReadBool(SectionInterface, KeyFCAutoSetDTR_RTS, FCfIntf->AutoSetDTR_RTS()));
        }
    }
    return Name;
}

// The last matching port wins: for a flight controller, the list "COM1 USB", "COM4 STM32 Flight"
// gives 1. With no match the result is -1.
int32_t TVorlekInterfaceManager::AutoSelectInterfacePortIndex() const {
    const QStringList Keywords = PortKeywords(FESCInterfaceType);
    const QStringList List = LinkPortFriendlyList();
    int32_t Result = -1;
    for (int32_t I = 0; I < List.size(); ++I) {
        const QString Name = List.at(I).toLower();
        for (const QString& Keyword : Keywords)
            if (Name.contains(Keyword, Qt::CaseInsensitive))
                Result = I;
    }
    return Result;
}

bool TVorlekInterfaceManager::EnumComPorts(bool ShowErrors, bool TimerMode) {
    // The timer is stopped first, and started again at the end when scanning goes on. Nothing is
    // listed while connected or while a listing is already running.
    FComportListTimer->stop();
    if (InterfaceConnected() || FIsComPortsEmuerating)
        return false;
    FIsComPortsEmuerating = true;
    const auto Done = qScopeGuard([this] { FIsComPortsEmuerating = false; });
    bool Result = false;
    // An extra port that appeared or went since the last listing is listed anew too: simulators
    // come and go while the program runs.
    if (!TimerMode || PortIndex() < 0 || !InterfacePortAvailable(false) ||
        FExtraPorts != TLComPort::ExtraDevices()) {
        FExtraPorts = TLComPort::ExtraDevices();
        if (FOnBeforeEnumComports)
            FOnBeforeEnumComports();
        if (!TimerMode)
            BeginWaitCursor();
        const auto Cursor = qScopeGuard([TimerMode] {
            if (!TimerMode)
                EndWaitCursor();
        });
        // The wanted name is taken before listing, because a new list can shift the indexes.
        const QString Chosen = FMissingPort.isEmpty() ? SelectedPortName() : FMissingPort;
        Result = ON_ACTIVE_LINK(false,
                                [ShowErrors](auto& Link) { return Link.EnumComPorts(ShowErrors); });
        SelectEnumeratedPort(Chosen);
        if (FOnAfterEnumComports)
            FOnAfterEnumComports();
    }
    // Scanning continues every two seconds only while auto scan is on, nothing is connected and
    // Bluetooth LE is off.
    if (FAutoPortScan && !InterfaceConnected() && !BluetoothLEenabled()) {
        FComportListTimer->setInterval(PortScanIntervalMs);
        FComportListTimer->start();
    }
    return Result;
}

void TVorlekInterfaceManager::SelectEnumeratedPort(const QString& Chosen) {
    // The user's port is never exchanged for another device behind their back: while it is gone
    // nothing is selected, and it is taken again when it is back. With none chosen on this link
    // yet, the port remembered for the kind is the user's choice, also when it is absent at
    // start; only a kind without one takes the port of the kind used before.
    QString Wanted = Chosen;
    if (Wanted.isEmpty()) {
        const QString Stored = StoredInterfacePort();
        if (Stored != NoPortName)
            Wanted = Stored;
    }
    // With no chosen or remembered port, the name last cached in FPortFriendlyName is looked up.
    int32_t Index = IndexOfPort(Wanted.isEmpty() ? FPortFriendlyName : Wanted);
    // A wanted port that is absent is marked missing, and nothing is selected in its place.
    if (Index < 0 && !Wanted.isEmpty()) {
        MarkPortMissing(Wanted);
        return;
    }
    const int32_t Old = PortIndex();
    // Under Bluetooth LE the previous selection is kept when no name matched.
    if (Index < 0 && BluetoothLEenabled())
        Index = Old;
    // Otherwise a keyword match is chosen, which may still be -1.
    if (Index < 0)
        Index = AutoSelectInterfacePortIndex();
    // The missing-port text is captured before SetPortIndex, so it can be compared with the result
    // message afterwards.
    const QString WasMissing = FMissingPort.isEmpty() ? QString() : MissingPortText();
    SetPortIndex(Index);
    // The complaint about the missing port ends with its absence.
    if (!WasMissing.isEmpty() && FMissingPort.isEmpty() && LastResultMsg() == WasMissing)
        SetLastResultMsg(QStringLiteral("Ready."));
}

// Each tick stops the timer. EnumComPorts restarts it when scanning should go on.
void TVorlekInterfaceManager::DoOnEnumComPortsTimer() {
    FComportListTimer->stop();
    if (!FAutoPortScan)
        return;
    // Below log level 2 the log is paused for the scan, so the scans running every two seconds do
    // not fill it.
    TLogPauseScope Quiet(LogIsOn() && Loglevel < PortScanLogLevel);
    EnumComPorts(false, true);
}
