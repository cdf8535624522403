/*
 * Builds the manager's three links, the per-ESC settings objects and the port-list timer, and
 * sends every device query and port property to the link that the current interface kind selects
 * through ON_ACTIVE_LINK. When the kind has no link, the first argument is the answer. Setters
 * pass the value to the link and then raise the manager's events so the window can redraw. The two
 * link callbacks lead back into DoDeviceDataFlow and DoInterfaceConnectionLost. Each erase or
 * write that a link announces adds one to FEraseOrWriteCommands, which TOwnKeptSet compares
 * against.
 */
#include "operations/manager/interface_manager.h"

#include "operations/manager/active_link.h"

#include "operations/firmware/firmware_hex_files.h"
#include "operations/server/server_update.h"

#include "foundation/feedback/cancel_only_input.h"
#include "foundation/settings/vorlek.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/string_format.h"
#include "links/hid/hid_main.h"

#include <QTimer>

#include <type_traits>

namespace {
// The port-list timer gets this interval at construction. A QTimer is created stopped, so
// DoOnEnumComPortsTimer runs only after something starts the timer, and then it repeats.
constexpr int32_t PortScanFirstIntervalMs = 100;
// The flight-controller link starts with this wait on connect. SetExtendedWaitTimeOnFCconnect can
// change it later.
constexpr int32_t FCExtendedWaitTimeOnConnectMs = 5000;
// This is the starting retry count. ConnectDeviceRetry and SetConnectDeviceRetry never let it go
// below 1.
constexpr int32_t DefaultConnectDeviceRetry = 5;

// Vendor prefixes of the MCU names, by the catalogue's vendor kind.
const char* const MCU32Prefixes[] = {"", "ST", "GD", "MM", "AT", "CK"};
}  // namespace

TVorlekInterfaceManager::TVorlekInterfaceManager(QObject* AOwner)
    : QObject(AOwner),
      FVorlekClipbrd(std::make_unique<TVorlek>()),
      FVorlekWork(std::make_unique<TVorlek>()) {
    FSetupToControlsEnabled = true;
    FShowSuccessMsg = true;
    FMergeMotorDir = false;
    FMergeThrottle = true;
    FMergeLED = false;
    FMergeCurrentSenseCalibration = false;
    FMergeMusic = false;
    FShowNumeratorInMusicScript = true;
    FShowSpacesInMusicScript = true;
    FPlaybackMinusOneOctave = true;
    FConnectDeviceRetry = DefaultConnectDeviceRetry;
    FCurrentESCNum = 1;
    FESCInterfaceType = TESCInterfaceType::_InterfaceInvalid;
    // The links must exist before SetTestPortOnEnum below, which calls into all three of them
    // without checking for null.
    CreateLinks();
    // Each stored slot gets its own object, so Vorlek_stored returns a live pointer for every ESC
    // number in 1..ESCSlotCount.
    for (std::unique_ptr<TVorlek>& Stored : FVorlek_stored)
        Stored = std::make_unique<TVorlek>();
    ResetInterfaceData();
    SetTestPortOnEnum(false);
    FComportListTimer = new QTimer(this);
    FComportListTimer->setInterval(PortScanFirstIntervalMs);
    FComportListTimer->setSingleShot(false);
    connect(FComportListTimer, &QTimer::timeout, this,
            &TVorlekInterfaceManager::DoOnEnumComPortsTimer);
    UpdateInterfaceConnectionState();
    CreateFirmwareCatalogue();
}

// The same two lambdas go to all three links, so data flow and connection loss reach the manager
// in the same way whichever link is active. The bootloader link takes them as plain fields; the
// other two take them through setters.
void TVorlekInterfaceManager::CreateLinks() {
    // Both lambdas capture this, so a link must not call them after the manager is gone; the
    // destructor deletes the links itself.
    const TDeviceDataFlow DataFlow = [this](bool Data_write, bool Data_on) {
        DoDeviceDataFlow(Data_write, Data_on);
    };
    const TInterfaceConnectionLostEvent Lost = [this](QObject* Sender) {
        DoInterfaceConnectionLost(Sender);
    };
    FUniSerialInterf = new TUniSerialInterface(this);
    FUniSerialInterf->SetOnDeviceDataFlow(DataFlow);
    FUniSerialInterf->SetOnInterfaceConnectionLost(Lost);
    FVKBInterf = new TVKBInterface(this);
    FVKBInterf->FOnDeviceDataFlow = DataFlow;
    FVKBInterf->FOnInterfaceConnectionLost = Lost;
    FVKBInterf->SetBootloaderMode(TBootloaderMode::BootVorlek);
    FVKBInterf->SetWaitforArduinoBootloader(true);
    FCfIntf = new TFlightCtrlIntf(this);
    FCfIntf->SetOnDeviceDataFlow(DataFlow);
    FCfIntf->SetRebootF7FCOnDisconnect(true);
    FCfIntf->SetExtendedWaitTimeOnConnect(FCExtendedWaitTimeOnConnectMs);
    FCfIntf->SetAutoSetDTR_RTS(true);
    FCfIntf->SetOnInterfaceConnectionLost(Lost);
}

TVorlekInterfaceManager::~TVorlekInterfaceManager() {
    // Deleting a child QObject takes it out of its parent's child list, so the QObject base
    // destructor will not delete the timer a second time.
    delete FComportListTimer;
    FComportListTimer = nullptr;
    for (std::unique_ptr<TVorlek>& Stored : FVorlek_stored)
        Stored.reset();
    FVorlekWork.reset();
    FVorlekClipbrd.reset();
    delete FUniSerialInterf;
    FUniSerialInterf = nullptr;
    delete FVKBInterf;
    FVKBInterf = nullptr;
    delete FCfIntf;
    FCfIntf = nullptr;
    FreeHidMain();
    FServerUpdate.reset();
    FFWHexFiles.reset();
}

// ---- Small operations

TVorlek* TVorlekInterfaceManager::VorlekStored() const {
    return Vorlek_stored(FCurrentESCNum);
}

// ESC numbers start at 1 and at() checks the range. ESCNum 0 becomes index -1, which converts to a
// huge size_t, and a number above ESCSlotCount is past the end; both throw std::out_of_range and
// never return a wrong slot.
TVorlek* TVorlekInterfaceManager::Vorlek_stored(uint8_t ESCNum) const {
    return FVorlek_stored.at(ESCNum - 1).get();
}

// This uses the same 1-based, range-checked indexing as Vorlek_stored, so ESCNum 0 throws instead
// of reaching another ESC's record.
TESCrec& TVorlekInterfaceManager::ESCrec(uint8_t ESCNum) {
    return FESCs_stored.at(ESCNum - 1);
}

const TESCrec& TVorlekInterfaceManager::ESCrec(uint8_t ESCNum) const {
    return FESCs_stored.at(ESCNum - 1);
}

QString TVorlekInterfaceManager::GetESCNumStr() const {
    return ESCNumStr(FCurrentESCNum);
}

QString TVorlekInterfaceManager::ESCNumStr(int32_t ESCNum) {
    return QStringLiteral("ESC#") + QString::number(ESCNum);
}

// The text is stored before the event fires, so a handler that reads LastResultMsg() sees the same
// value it was passed.
void TVorlekInterfaceManager::SetLastResultMsg(const QString& Value) {
    FLastResultMsg = Value;
    if (FOnUpdateLastResultMsg)
        FOnUpdateLastResultMsg(Value);
}

// The loading text is raised before the catalogue load starts, and one of two final texts replaces
// it, so the last result always tells how the load ended.
bool TVorlekInterfaceManager::InitFirmware() {
    SetLastResultMsg(QStringLiteral("ESC Data loading..."));
    const bool Result = FFWHexFiles->InitFirmware();
    SetLastResultMsg(Result ? QStringLiteral("Ready.")
                            : QStringLiteral("Loading ESC Data FAILED."));
    return Result;
}

void TVorlekInterfaceManager::SetupToControls() {
    if (FSetupToControlsEnabled && FOnSetupToControls)
        FOnSetupToControls();
}

void TVorlekInterfaceManager::UpdateCopyPasteBtnVisibility() {
    if (FOnUpdateCopyPasteBtnVisibility)
        FOnUpdateCopyPasteBtnVisibility();
}

// A change of connection can change what InterfaceMultiESCEnabled reports, so the multi-ESC
// buttons are refreshed together with the connection state.
void TVorlekInterfaceManager::UpdateInterfaceConnectionState() {
    if (FOnUpdateInterfaceConnectionState)
        FOnUpdateInterfaceConnectionState();
    UpdateMultiESCButtonVisibility();
}

void TVorlekInterfaceManager::EnableControls(bool Enable) {
    // A step inside an action that gives the controls back would open its remaining waits to
    // other actions; the end of the action gives them back.
    if (Enable && IsActionActive())
        return;
    if (FOnEnableControls)
        FOnEnableControls(Enable);
}

void TVorlekInterfaceManager::DoDeviceDataFlow(bool Data_write, bool Data_on) {
    // The links announce each erase or write command before it goes to the ESC: what a write
    // kept of its own stays kept from then on.
    if (Data_write && Data_on)
        ++FEraseOrWriteCommands;
    if (FOnDeviceDataFlow)
        FOnDeviceDataFlow(Data_write, Data_on);
}

// Every SetMerge* setter comes here, because the merge flags change what the multi-ESC info and
// the copy/paste buttons should show.
void TVorlekInterfaceManager::DoUpdateMergeSettings() {
    UpdateMultiESCInfo();
    UpdateCopyPasteBtnVisibility();
}

void TVorlekInterfaceManager::SetSerialBaudrate(int32_t NewBaudrate) {
    SetBaudrate(NewBaudrate);
}

// ---- Dispatch by interface kind

bool TVorlekInterfaceManager::InterfaceConnected() const {
    // The bootloader link has no interface separate from its device, so it counts as connected
    // only while its device is. The other two links report their own interface state.
    return ON_ACTIVE_LINK(false, [](auto& Link) {
        if constexpr (std::is_same_v<std::decay_t<decltype(Link)>, TVKBInterface>)
            return Link.DeviceConnected();
        else
            return Link.InterfaceConnected();
    });
}

bool TVorlekInterfaceManager::DeviceConnected() const {
    return ON_ACTIVE_LINK(false, [](auto& Link) { return Link.DeviceConnected(); });
}

// The cheap connection check comes first. The 4-way adapter client is then asked DeviceConnected
// again; the other links are asked DeviceConnectionAlive.
bool TVorlekInterfaceManager::DoCheckDeviceIsPresent() {
    if (!DeviceConnected())
        return false;
    return ON_ACTIVE_LINK(false, [](auto& Link) {
        if constexpr (std::is_same_v<std::decay_t<decltype(Link)>, TUniSerialInterface>)
            return Link.DeviceConnected();
        else
            return Link.DeviceConnectionAlive();
    });
}

// The bytes read into UUID are thrown away here. DeviceUUID and DeviceUUIDHeld report the link's
// UUIDCurrent instead.
bool TVorlekInterfaceManager::ReadDeviceUUID() {
    QByteArray UUID;
    return ON_ACTIVE_LINK(false, [&UUID](auto& Link) { return Link.ReadDeviceUUID_Bytes(UUID); });
}

QByteArray TVorlekInterfaceManager::DeviceUUID() const {
    return ON_ACTIVE_LINK(QByteArray(), [](auto& Link) { return Link.UUIDCurrent(); });
}

bool TVorlekInterfaceManager::DeviceUUIDHeld() const {
    return ON_ACTIVE_LINK(false, [](auto& Link) { return !Link.UUIDCurrent().isEmpty(); });
}

// Only the 4-way adapter client and the flight-controller client can address more than one ESC,
// and only when they report more than one valid number. Every other kind returns false.
bool TVorlekInterfaceManager::InterfaceMultiESCEnabled() const {
    if (!InterfaceConnected())
        return false;
    switch (FESCInterfaceType) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
            return FUniSerialInterf->SupportsMultiESC() && FUniSerialInterf->MaxValidESCNum() > 1;
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf:
            return FCfIntf->MaxValidESCNum() > 1;
        default:
            return false;
    }
}

// The link's count is capped at MaxESCNum. For example, a flight controller that reports 12
// channels gives MaxESCNum, and a single-ESC interface gives 1.
uint8_t TVorlekInterfaceManager::GetMaxESCNumToCheck() const {
    if (!InterfaceMultiESCEnabled())
        return 1;
    const uint8_t Count = FESCInterfaceType == TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf
                              ? FUniSerialInterf->MaxValidESCNum()
                              : FCfIntf->MaxValidESCNum();
    return std::min(Count, MaxESCNum);
}

bool TVorlekInterfaceManager::IsHeartbeatOn() const {
    return ON_ACTIVE_LINK(false, [](auto& Link) { return Link.IsHeartbeatOn(); });
}

bool TVorlekInterfaceManager::BootloaderIs_64k() const {
    return ON_ACTIVE_LINK(false, [](auto& Link) { return Link.Is_64k(); });
}

int32_t TVorlekInterfaceManager::GetDeviceFlashSize() const {
    return ON_ACTIVE_LINK(0, [](auto& Link) { return Link.FlashSize(); });
}

uint16_t TVorlekInterfaceManager::GetDeviceFlashPageSize() const {
    return ON_ACTIVE_LINK(uint16_t{0},
                          [](auto& Link) { return static_cast<uint16_t>(Link.FlashPageSize()); });
}

int32_t TVorlekInterfaceManager::GetDeviceFlashSizeForApp() const {
    return ON_ACTIVE_LINK(0, [](auto& Link) { return Link.FlashSizeForApp(); });
}

// This returns 0 whenever no device is connected, whatever the link may still report.
uint16_t TVorlekInterfaceManager::GetDeviceIDConnected() const {
    if (!DeviceConnected())
        return 0;
    return ON_ACTIVE_LINK(uint16_t{0}, [](auto& Link) { return Link.DeviceIDConnected(); });
}

uint16_t TVorlekInterfaceManager::GetMCUidRaw() const {
    return ON_ACTIVE_LINK(uint16_t{0}, [](auto& Link) { return Link.MCUIdRaw(); });
}

TFirmwareBrand TVorlekInterfaceManager::GetDeviceBrand() const {
    return ON_ACTIVE_LINK(TFirmwareBrand::_BrandNone,
                          [](auto& Link) { return Link.DeviceBrand(); });
}

uint8_t TVorlekInterfaceManager::DeviceBootloaderRevRaw() const {
    return ON_ACTIVE_LINK(uint8_t{0}, [](auto& Link) { return Link.BootloaderRev(); });
}

// The result is con_Vorlek32_Bootloader only in three cases: a COM link; a 4-way adapter in
// imVorlek32_VKB mode; or a flight controller in 4-way mode that detected imVorlek32_VKB. Any
// other case, or a missing device, gives con_None.
TConnectionMode TVorlekInterfaceManager::DeviceConnectionMode() const {
    if (!DeviceConnected())
        return TConnectionMode::con_None;
    bool Vorlek32 = false;
    switch (FESCInterfaceType) {
        case TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf:
            Vorlek32 = FUniSerialInterf->InterfaceMode() == imVorlek32_VKB;
            break;
        case TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf:
            Vorlek32 = true;
            break;
        case TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf:
            Vorlek32 = FCfIntf->IntfMode() == TIntfMode::if_4way &&
                       FCfIntf->Interface4wayModeDetected() == imVorlek32_VKB;
            break;
        default:
            break;
    }
    return Vorlek32 ? TConnectionMode::con_Vorlek32_Bootloader : TConnectionMode::con_None;
}

// This returns 0 when no interface is connected. The link's ACK is then narrowed to one byte.
uint8_t TVorlekInterfaceManager::LastInterfACK() const {
    if (!InterfaceConnected())
        return 0;
    return ON_ACTIVE_LINK(uint8_t{0},
                          [](auto& Link) { return static_cast<uint8_t>(Link.Last_ACK()); });
}

// Unlike DeviceBootloaderRevRaw, this returns 0 when no device is connected.
uint8_t TVorlekInterfaceManager::DeviceBootloaderRev() const {
    return DeviceConnected() ? DeviceBootloaderRevRaw() : 0;
}

// The vendor number picks an entry from MCU32Prefixes. For example, vendor 2 gives "GD", vendor 0
// gives the empty first entry, and a number past the table gives an empty string.
QString TVorlekInterfaceManager::GetDeviceMCU32Pref() const {
    const uint8_t Vendor = GetARMMCUVendor(GetDeviceIDConnected());
    return Vendor < std::size(MCU32Prefixes) ? QString::fromLatin1(MCU32Prefixes[Vendor])
                                             : QString();
}

bool TVorlekInterfaceManager::GetIsAT32F421Connected() const {
    return GetDeviceIDConnected() == AT32F421_MCU_ID;
}

// ---- Properties

int32_t TVorlekInterfaceManager::Baudrate() const {
    return ON_ACTIVE_LINK(0, [](auto& Link) { return Link.Baudrate(); });
}

// The lambda returns 0 only because ON_ACTIVE_LINK needs a value; kinds without a link change
// nothing. The connection state is refreshed either way.
void TVorlekInterfaceManager::SetBaudrate(int32_t Value) {
    ON_ACTIVE_LINK(0, [Value](auto& Link) {
        Link.SetBaudrate(Value);
        return 0;
    });
    UpdateInterfaceConnectionState();
}

int32_t TVorlekInterfaceManager::PortCount() const {
    return ON_ACTIVE_LINK(0, [](auto& Link) { return Link.PortCount(); });
}

int32_t TVorlekInterfaceManager::PortIndex() const {
    return ON_ACTIVE_LINK(-1, [](auto& Link) { return Link.PortIndex(); });
}

// After the selection the friendly name is looked up again. An index of 0 or more means the chosen
// port is in the list, so the missing-port mark is cleared; -1 leaves it in place.
void TVorlekInterfaceManager::SetPortIndex(int32_t Value) {
    ON_ACTIVE_LINK(0, [Value](auto& Link) {
        Link.SetPortIndex(Value);
        return 0;
    });
    GetPortFriendlyName();
    if (PortIndex() >= 0)
        FMissingPort.clear();
}

QString TVorlekInterfaceManager::Port() const {
    return ON_ACTIVE_LINK(QString(), [](auto& Link) { return Link.Port(); });
}

// This is the by-name version of SetPortIndex, with the same refresh and the same clearing of the
// missing port.
void TVorlekInterfaceManager::SetPort(const QString& Value) {
    ON_ACTIVE_LINK(0, [&Value](auto& Link) {
        Link.SetPort(Value);
        return 0;
    });
    GetPortFriendlyName();
    if (PortIndex() >= 0)
        FMissingPort.clear();
}

// These flight-controller settings go straight to FCfIntf whatever the active kind, so they stay
// set when the user switches kinds.
bool TVorlekInterfaceManager::RebootF7FCOnDisconnect() const {
    return FCfIntf->RebootF7FCOnDisconnect();
}

void TVorlekInterfaceManager::SetRebootF7FCOnDisconnect(bool Value) {
    FCfIntf->SetRebootF7FCOnDisconnect(Value);
}

int32_t TVorlekInterfaceManager::ExtendedWaitTimeOnFCconnect() const {
    return FCfIntf->ExtendedWaitTimeOnConnect();
}

void TVorlekInterfaceManager::SetExtendedWaitTimeOnFCconnect(int32_t Value) {
    FCfIntf->SetExtendedWaitTimeOnConnect(Value);
}

bool TVorlekInterfaceManager::AutoSetDTR_RTS() const {
    return FCfIntf->AutoSetDTR_RTS();
}

void TVorlekInterfaceManager::SetAutoSetDTR_RTS(bool Value) {
    FCfIntf->SetAutoSetDTR_RTS(Value);
}

// All three links get the setting, so switching interface kinds keeps it.
void TVorlekInterfaceManager::SetTestPortOnEnum(bool Value) {
    FTestPortOnEnum = Value;
    FUniSerialInterf->SetTestPortOnEnum(Value);
    FVKBInterf->SetTestPortOnEnum(Value);
    FCfIntf->SetTestPortOnEnum(Value);
}

bool TVorlekInterfaceManager::BluetoothLEenabled() const {
    return ON_ACTIVE_LINK(false, [](auto& Link) { return Link.BluetoothLEenabled(); });
}

bool TVorlekInterfaceManager::BLEselected() const {
    return ON_ACTIVE_LINK(false, [](auto& Link) { return Link.BLEselected(); });
}

// A stored value of 0 or below is corrected to 1 when read, so for example -3 gives 1 and a caller
// always makes at least one attempt.
int32_t TVorlekInterfaceManager::ConnectDeviceRetry() {
    if (FConnectDeviceRetry <= 0)
        FConnectDeviceRetry = 1;
    return FConnectDeviceRetry;
}

void TVorlekInterfaceManager::SetConnectDeviceRetry(int32_t Value) {
    FConnectDeviceRetry = Value <= 0 ? 1 : Value;
}

// Each merge setter stores its flag first, so the refresh in DoUpdateMergeSettings sees the new
// value.
void TVorlekInterfaceManager::SetMergeMotorDir(bool Value) {
    FMergeMotorDir = Value;
    DoUpdateMergeSettings();
}

void TVorlekInterfaceManager::SetMergeThrottle(bool Value) {
    FMergeThrottle = Value;
    DoUpdateMergeSettings();
}

void TVorlekInterfaceManager::SetMergeLED(bool Value) {
    FMergeLED = Value;
    DoUpdateMergeSettings();
}

void TVorlekInterfaceManager::SetMergeCurrentSenseCalibration(bool Value) {
    FMergeCurrentSenseCalibration = Value;
    DoUpdateMergeSettings();
}

void TVorlekInterfaceManager::SetMergeMusic(bool Value) {
    FMergeMusic = Value;
    DoUpdateMergeSettings();
}
