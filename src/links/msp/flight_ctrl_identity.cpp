/*
 * Names the firmware variants and MCU types, and runs the identity queries that fill this
 * interface's record of the connected controller. cmd_MSP_Version asks for the API version up to
 * three times, then asks for variant, firmware version, board information and build information in
 * that order. It stops at the first query that fails, so the fields of later queries keep what
 * they held before. Each query goes through Query, which runs its decoder only on a whole,
 * successful reply. Board capabilities and feature flags live in tables of member pointers, so
 * resetting, decoding and logging all walk the same list.
 */
#include "links/msp/flight_ctrl_intf.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/util/string_format.h"

#include <array>

namespace {

// Attempts of the API-version query in the identity chain.
constexpr int ApiVersionAttempts = 3;

// Both tables are indexed by the TFCVariant value and sized by FCVariantCount, so their order has
// to follow the enumeration; entry 0 is the one for the unknown variant.
const std::array<const char*, FCVariantCount> VariantIdentifiers = {
    "", "MWII", "BAFL", "CLFL", "BTFL", "INAV", "RCFL", "DRON", "ARDU", "KISS", "EMUF"};
const std::array<const char*, FCVariantCount> VariantNames = {
    "Unknown",    "MultiWii", "Baseflight", "Cleanflight", "Betaflight", "iNavFlight",
    "Raceflight", "dRonin",   "Ardupilot",  "KISS",        "EmuFlight"};
// Indexed by the MCU type id from the board information; GetMCUTypeName turns an id of 20 or more
// into "Unknown MCU" instead of reading past the end.
const std::array<const char*, 20> MCUTypeNames = {
    "SIMULATOR",  "F103",       "F303",       "F40X", "F411",     "F446",
    "F722",       "F745",       "F746",       "F765", "H750",     "H743_REV_UNKNOWN",
    "H743_REV_Y", "H743_REV_X", "H743_REV_V", "H7A3", "H723_725", "G474",
    "H730",       "AT32"};
// Indexed by FC_BOARD_OSD; LogBoardInfo prints any larger value as an unknown OSD type with its
// number, e.g. 5 gives "Unknown OSD type 5".
const std::array<const char*, 3> OSDTypeNames = {"FC", "OSD", "FCwOSD"};
// Where the board information's optional fields start.
constexpr int BoardOSDOffset = 6;
// LogBoardInfo logs a field only when the reply is longer than its offset: a 7-byte reply passes 7
// > 6 and shows the OSD type, but fails 7 > 7, so capabilities and texts stay out of the log.
constexpr int BoardCapabilitiesOffset = 7;
constexpr int BoardTextsOffset = 8;

// Feature flags as they sit in the feature mask.
struct TFeatureFlag {
    // Position of the flag in the 32-bit feature mask; cmd_MSP_FEATURE_CONFIG shifts the mask
    // right by it.
    FC_Features Bit;
    // Member written and read through this->*Flag, so one table serves reset, decode and log.
    bool TFlightCtrlIntf::*Flag;
    const char* Label;
};
// The order here only sets the order of the log lines; each flag's mask position comes from its
// Bit, unlike CapabilityFlags, whose index is the bit number.
const std::array<TFeatureFlag, 24> FeatureFlags = {{
    {FC_Features::_RX_PPM, &TFlightCtrlIntf::FC_FEATURE_RX_PPM, "FC_FEATURE_RX_PPM: "},
    {FC_Features::_INFLIGHT_ACC_CAL, &TFlightCtrlIntf::FC_FEATURE_INFLIGHT_ACC_CAL,
     "FC_FEATURE_INFLIGHT_ACC_CAL: "},
    {FC_Features::_RX_SERIAL, &TFlightCtrlIntf::FC_FEATURE_RX_SERIAL, "FC_FEATURE_RX_SERIAL: "},
    {FC_Features::_MOTOR_STOP, &TFlightCtrlIntf::FC_FEATURE_MOTOR_STOP, "FC_FEATURE_MOTOR_STOP: "},
    {FC_Features::_SERVO_TILT, &TFlightCtrlIntf::FC_FEATURE_SERVO_TILT, "FC_FEATURE_SERVO_TILT: "},
    {FC_Features::_SOFTSERIAL, &TFlightCtrlIntf::FC_FEATURE_SOFTSERIAL, "FC_FEATURE_SOFTSERIAL: "},
    {FC_Features::_GPS, &TFlightCtrlIntf::FC_FEATURE_GPS, "FC_FEATURE_GPS: "},
    {FC_Features::_RANGEFINDER, &TFlightCtrlIntf::FC_FEATURE_RANGEFINDER,
     "FC_FEATURE_RANGEFINDER: "},
    {FC_Features::_TELEMETRY, &TFlightCtrlIntf::FC_FEATURE_TELEMETRY, "FC_FEATURE_TELEMETRY: "},
    {FC_Features::_3D, &TFlightCtrlIntf::FC_FEATURE_3D, "FC_FEATURE_3D: "},
    {FC_Features::_RX_PARALLEL_PWM, &TFlightCtrlIntf::FC_FEATURE_RX_PARALLEL_PWM,
     "FC_FEATURE_RX_PARALLEL_PWM: "},
    {FC_Features::_RX_MSP, &TFlightCtrlIntf::FC_FEATURE_RX_MSP, "FC_FEATURE_RX_MSP: "},
    {FC_Features::_RSSI_ADC, &TFlightCtrlIntf::FC_FEATURE_RSSI_ADC, "FC_FEATURE_RSSI_ADC: "},
    {FC_Features::_LED_STRIP, &TFlightCtrlIntf::FC_FEATURE_LED_STRIP, "FC_FEATURE_LED_STRIP: "},
    {FC_Features::_DASHBOARD, &TFlightCtrlIntf::FC_FEATURE_DASHBOARD, "FC_FEATURE_DASHBOARD: "},
    {FC_Features::_OSD, &TFlightCtrlIntf::FC_FEATURE_OSD, "FC_FEATURE_OSD: "},
    {FC_Features::_CHANNEL_FORWARDING, &TFlightCtrlIntf::FC_FEATURE_CHANNEL_FORWARDING,
     "FC_FEATURE_CHANNEL_FORWARDING: "},
    {FC_Features::_TRANSPONDER, &TFlightCtrlIntf::FC_FEATURE_TRANSPONDER,
     "FC_FEATURE_TRANSPONDER: "},
    {FC_Features::_AIRMODE, &TFlightCtrlIntf::FC_FEATURE_AIRMODE, "FC_FEATURE_AIRMODE: "},
    {FC_Features::_RX_SPI, &TFlightCtrlIntf::FC_FEATURE_RX_SPI, "FC_FEATURE_RX_SPI: "},
    {FC_Features::_SOFTSPI, &TFlightCtrlIntf::FC_FEATURE_SOFTSPI, "FC_FEATURE_SOFTSPI: "},
    {FC_Features::_ESC_SENSOR, &TFlightCtrlIntf::FC_FEATURE_ESC_SENSOR, "FC_FEATURE_ESC_SENSOR: "},
    {FC_Features::_ANTI_GRAVITY, &TFlightCtrlIntf::FC_FEATURE_ANTI_GRAVITY,
     "FC_FEATURE_ANTI_GRAVITY: "},
    {FC_Features::_DYNAMIC_FILTER, &TFlightCtrlIntf::FC_FEATURE_DYNAMIC_FILTER,
     "FC_FEATURE_DYNAMIC_FILTER: "},
}};

// Target capabilities of the board information, from bit 0.
const std::array<std::pair<bool TFlightCtrlIntf::*, const char*>, 7> CapabilityFlags = {{
    {&TFlightCtrlIntf::FC_TARGET_HAS_VCP, "FC_TARGET_HAS_VCP: "},
    {&TFlightCtrlIntf::FC_TARGET_HAS_SOFTSERIAL, "FC_TARGET_HAS_SOFTSERIAL: "},
    {&TFlightCtrlIntf::FC_TARGET_IS_UNIFIED, "FC_TARGET_IS_UNIFIED: "},
    {&TFlightCtrlIntf::FC_TARGET_HAS_FLASH_BOOTLOADER, "FC_TARGET_HAS_FLASH_BOOTLOADER: "},
    {&TFlightCtrlIntf::FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS, "FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS: "},
    {&TFlightCtrlIntf::FC_TARGET_HAS_CUSTOM_DEFAULTS, "FC_TARGET_HAS_CUSTOM_DEFAULTS: "},
    {&TFlightCtrlIntf::FC_TARGET_SUPPORTS_RX_BIND, "FC_TARGET_SUPPORTS_RX_BIND: "},
}};

// Shows a flag in the log as 1 or 0.
QString Bit(bool Value) {
    return Value ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

// A value outside the table yields an empty string rather than a lookup past the end.
QString FCVariantIdentifier(TFCVariant Variant) {
    const auto Index = static_cast<std::size_t>(Variant);
    return Index < VariantIdentifiers.size() ? QString::fromLatin1(VariantIdentifiers[Index])
                                             : QString();
}

// Unlike the identifier, a value outside the table falls back to entry 0, so some name is always
// returned.
QString FCVariantName(TFCVariant Variant) {
    const auto Index = static_cast<std::size_t>(Variant);
    return QString::fromLatin1(VariantNames[Index < VariantNames.size() ? Index : 0]);
}

QString GetMCUTypeName(uint8_t Index) {
    return Index < MCUTypeNames.size() ? QString::fromLatin1(MCUTypeNames[Index])
                                       : QStringLiteral("Unknown MCU");
}

// ---------------------------------------------------------------------------------------------
// Identity

bool TFlightCtrlIntf::cmd_MSP_Version() {
    bool Result = false;
    // The loop ends at the first success or after ApiVersionAttempts tries; only this first query
    // is repeated, every later one gets a single attempt.
    for (int Attempt = 0; Attempt < ApiVersionAttempts && !Result; ++Attempt)
        Result = cmd_MSP_API_Version();
    // && stops at the first failure: if the variant query fails, the version, board and build
    // queries are not sent and their fields keep their earlier values.
    return Result && cmd_MSP_FC_VARIANT() && cmd_MSP_FC_VERSION() && cmd_MSP_BOARD_INFO() &&
           cmd_MSP_BUILD_INFO();
}

bool TFlightCtrlIntf::cmd_MSP_API_Version() {
    return Query(QStringLiteral("MSP_API_VERSION"), MspCmd::MSP_API_VERSION,
                 [this](const QByteArray& Reply) {
                     const TMspApiVersion Version = DecodeApiVersion(Reply);
                     FC_MSP_PROTOCOL_VERSION = Version.Protocol;
                     FC_API_VERSION_MAJOR = Version.Major;
                     FC_API_VERSION_MINOR = Version.Minor;
                     // Major and minor packed into one comparable number, e.g. 1.46 gives 1*100+46
                     // = 146.
                     FApiVersion = FC_API_VERSION_MAJOR * 100 + FC_API_VERSION_MINOR;
                     FApiVersionStr = FormatStr(QStringLiteral("%d.%d"),
                                                {FC_API_VERSION_MAJOR, FC_API_VERSION_MINOR});
                     LogValue(QStringLiteral("FC_MSP_PROTOCOL_VERSION: "), FC_MSP_PROTOCOL_VERSION);
                     LogValue(QStringLiteral("FC_API_VERSION_MAJOR: "), FC_API_VERSION_MAJOR);
                     LogValue(QStringLiteral("FC_API_VERSION_MINOR: "), FC_API_VERSION_MINOR);
                 });
}

bool TFlightCtrlIntf::cmd_MSP_FC_VARIANT() {
    // Set before the query so a failed one leaves the variant unknown rather than that of an
    // earlier controller; ConnectSteps later tests FC_VARIANT.
    FC_VARIANT = TFCVariant::FCFW_UNKNOWN;
    return Query(QStringLiteral("MSP_FC_VARIANT"), MspCmd::MSP_FC_VARIANT,
                 [this](const QByteArray& Reply) {
                     const TMspVariant Variant = DecodeVariant(Reply);
                     FC_VARIANT = Variant.Variant;
                     // The interface prefix becomes the variant identifier followed by " MSP",
                     // replacing the "FC MSP" the constructor starts with.
                     FIntfPref = Variant.Identifier + QStringLiteral(" MSP");
                     LogValue(QStringLiteral("FC_VARIANT: "), Variant.Identifier);
                     LogValue(QStringLiteral("Variant Name: "), VariantName());
                 });
}

bool TFlightCtrlIntf::cmd_MSP_FC_VERSION() {
    return Query(
        QStringLiteral("MSP_FC_VERSION"), MspCmd::MSP_FC_VERSION, [this](const QByteArray& Reply) {
            const TMspFcVersion Version = DecodeFcVersion(Reply);
            FC_VERSION_MAJOR = Version.Major;
            FC_VERSION_MINOR = Version.Minor;
            FC_VERSION_PATCH_LEVEL = Version.Patch;
            // Packed the same way with one more digit: 4.5.1 gives 400+50+1 = 451.
            FFCVersion = FC_VERSION_MAJOR * 100 + FC_VERSION_MINOR * 10 + FC_VERSION_PATCH_LEVEL;
            LogValue(QStringLiteral("FC_VERSION_MAJOR: "), FC_VERSION_MAJOR);
            LogValue(QStringLiteral("FC_VERSION_MINOR: "), FC_VERSION_MINOR);
            LogValue(QStringLiteral("FC_VERSION_PATCH_LEVEL: "), FC_VERSION_PATCH_LEVEL);
            // The text part is optional; PrintableText keeps unprintable bytes out of the log
            // line.
            if (!Version.Text.isEmpty())
                LogValue(QStringLiteral("FC_VERSION_TEXT: "),
                         PrintableText(Version.Text.toLatin1()));
        });
}

bool TFlightCtrlIntf::cmd_MSP_BOARD_INFO() {
    return Query(QStringLiteral("MSP_BOARD_INFO"), MspCmd::MSP_BOARD_INFO,
                 [this](const QByteArray& Reply) { TakeBoardInfo(Reply); });
}

// Clears only the fields after identifier and hardware revision, which Clear resets itself. The
// MCU type goes to NoMCUTypeId, which makes LogBoardInfo leave out the signature and MCU lines.
void TFlightCtrlIntf::ResetBoardInfo() {
    FC_BOARD_OSD = 0;
    for (const auto& [Flag, Label] : CapabilityFlags)
        this->*Flag = false;
    FC_BOARD_TARGETNAME.clear();
    FC_BOARD_NAME.clear();
    FC_BOARD_MANUFACTURER.clear();
    FC_BOARD_SIGNATURE.clear();
    FC_MCU_TYPE_ID = NoMCUTypeId;
}

void TFlightCtrlIntf::TakeBoardInfo(const QByteArray& Reply) {
    ResetBoardInfo();
    const TMspBoardInfo Info = DecodeBoardInfo(Reply);
    FC_BOARD_IDENTIFIER = Info.Identifier;
    FC_BOARD_HARDWARE_REVISION = Info.HardwareRevision;
    FC_BOARD_OSD = Info.OSD;
    for (std::size_t BitNo = 0; BitNo < CapabilityFlags.size(); ++BitNo)
        this->*CapabilityFlags[BitNo].first = (Info.Capabilities >> BitNo) & 1;
    FC_BOARD_TARGETNAME = Info.TargetName;
    FC_BOARD_NAME = Info.BoardName;
    FC_BOARD_MANUFACTURER = Info.Manufacturer;
    FC_BOARD_SIGNATURE = Info.Signature;
    FC_MCU_TYPE_ID = Info.MCUTypeId;
    // The reply length, not the decoded fields, decides which optional fields get logged.
    LogBoardInfo(static_cast<int>(Reply.size()));
}

void TFlightCtrlIntf::LogBoardInfo(int Length) {
    LogValue(QStringLiteral("FC_BOARD_IDENTIFIER: "), FC_BOARD_IDENTIFIER);
    LogValue(QStringLiteral("FC_BOARD_HARDWARE_REVISION: "), FC_BOARD_HARDWARE_REVISION);
    if (Length > BoardOSDOffset)
        LogValue(QStringLiteral("FC_BOARD_OSD: "),
                 FC_BOARD_OSD < OSDTypeNames.size()
                     ? QString::fromLatin1(OSDTypeNames[FC_BOARD_OSD])
                     : FormatStr(QStringLiteral("Unknown OSD type %d"), {FC_BOARD_OSD}));
    if (Length > BoardCapabilitiesOffset)
        for (const auto& [Flag, Label] : CapabilityFlags)
            LogValue(QString::fromLatin1(Label), Bit(this->*Flag));
    if (Length > BoardTextsOffset) {
        LogValue(QStringLiteral("FC_BOARD_TARGETNAME: "), FC_BOARD_TARGETNAME);
        LogValue(QStringLiteral("FC_BOARD_NAME: "), FC_BOARD_NAME);
        LogValue(QStringLiteral("FC_BOARD_MANUFACTURER: "), FC_BOARD_MANUFACTURER);
    }
    // With no MCU type the signature is left out too, so both lines are skipped.
    if (FC_MCU_TYPE_ID == NoMCUTypeId)
        return;
    LogValue(QStringLiteral("FC_BOARD_SIGNATURE: "), PrintableText(FC_BOARD_SIGNATURE.toLatin1()));
    // Needs FC_API_VERSION_MINOR already set, which holds because cmd_MSP_Version runs the
    // API-version query before the board information.
    LogValue(QStringLiteral("FC_MCU_TYPE_ID: "), MCUTypeText(FC_MCU_TYPE_ID, FC_API_VERSION_MINOR));
}

bool TFlightCtrlIntf::cmd_MSP_BUILD_INFO() {
    return Query(QStringLiteral("MSP_BUILD_INFO"), MspCmd::MSP_BUILD_INFO,
                 [this](const QByteArray& Reply) {
                     const TMspBuildInfo Info = DecodeBuildInfo(Reply);
                     FC_BUILD_DATE = Info.Date;
                     FC_BUILD_TIME = Info.Time;
                     FC_GIT_REVISION = Info.GitRevision;
                     LogValue(QStringLiteral("FC_BUILD_DATE: "), FC_BUILD_DATE);
                     LogValue(QStringLiteral("FC_BUILD_TIME: "), FC_BUILD_TIME);
                     LogValue(QStringLiteral("FC_GIT_REVISION: "), FC_GIT_REVISION);
                 });
}

// Clears all 24 feature members, so a failed feature query reads as no features at all.
void TFlightCtrlIntf::ResetFeatures() {
    for (const TFeatureFlag& Feature : FeatureFlags)
        this->*Feature.Flag = false;
}

bool TFlightCtrlIntf::cmd_MSP_FEATURE_CONFIG() {
    ResetFeatures();
    return Query(QStringLiteral("MSP_FEATURE_CONFIG"), MspCmd::MSP_FEATURE_CONFIG,
                 [this](const QByteArray& Reply) {
                     const uint32_t Mask = DecodeFeatureConfig(Reply);
                     for (const TFeatureFlag& Feature : FeatureFlags) {
                         // A flag is set when its bit in the mask is 1: with Bit 6, Mask 0x40 sets
                         // it and Mask 0x3F clears it.
                         this->*Feature.Flag = (Mask >> static_cast<int>(Feature.Bit)) & 1;
                         LogValue(QString::fromLatin1(Feature.Label), Bit(this->*Feature.Flag));
                     }
                 });
}

bool TFlightCtrlIntf::cmd_MSP_BOXIDS() {
    // The raw reply bytes are kept as the box id list; cleared first so a failed query leaves it
    // empty. ConnectSteps needs this query to succeed for every variant but Ardupilot.
    FBOX_IDS.clear();
    return Query(QStringLiteral("MSP_BOXIDS"), MspCmd::MSP_BOXIDS,
                 [this](const QByteArray& Reply) { FBOX_IDS = Reply; });
}

bool TFlightCtrlIntf::cmd_MSP_BOXNAMES() {
    // Cleared first for the same reason; on success the names are decoded from the reply.
    FBOX_NAMES.clear();
    return Query(QStringLiteral("MSP_BOXNAMES"), MspCmd::MSP_BOXNAMES,
                 [this](const QByteArray& Reply) { FBOX_NAMES = DecodeBoxNames(Reply); });
}

// No decoder: the heartbeat only checks that an API-version request gets its own whole, successful
// reply, and it changes no stored field.
bool TFlightCtrlIntf::cmd_MSP_HeartBeat() {
    return Query(QStringLiteral("MSP_API_VERSION (HeartBeat)"), MspCmd::MSP_API_VERSION);
}
