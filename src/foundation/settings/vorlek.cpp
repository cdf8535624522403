/*
 * These TVorlek methods reset the object, keep its layout, MCU and name fields, judge its
 * revisions and status, and build its summary texts. Init puts every parameter at its default and
 * the status at _SetupNotRead. Invalidate, TakeUndecipheredAsDamaged and NameUndecipheredCause
 * each act only on certain statuses, so the calls that follow a read decide how a section counts.
 * The layout and name setters fill the fixed fields first and derive their texts from those bytes.
 */
#include "foundation/settings/vorlek.h"

#include "foundation/constants.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/lang_res.h"
#include "foundation/tables/firmware_revision.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/string_format.h"

#include <algorithm>

namespace {

// Legacy layout spellings that older firmware stores, with the names the targets go by now.
struct TLayoutNameFix {
    const char* Legacy;
    const char* Current;
};
constexpr TLayoutNameFix LayoutNameFixes[] = {
    {"iFLight_Force32", "iFlight_Force32"},
    {"Hobbywing_XRotor_40A_Vorlek32", "Hobbywing_XRotor_Vorlek32"},
    {"DALRC_ENGING_40A", "DALRC_ENGINE_40A"},
    {"HAKRC_45A", "HAKRC_E45A"},
};

// The match is exact and case-sensitive against the legacy spelling. _Eep_ESC_Layout and
// IsNeedLayoutNameFix both test the stored spelling with it.
const TLayoutNameFix* FindLayoutNameFix(const QString& Layout) {
    for (const TLayoutNameFix& Fix : LayoutNameFixes) {
        if (Layout == QLatin1String(Fix.Legacy))
            return &Fix;
    }
    return nullptr;
}

// Frames layout names: SetLayout adds the frame and TakeLayoutBytes strips it.
constexpr char LayoutFrame = '#';
constexpr char NamePadding = ' ';

// Firmware 32.0.2, 32.0.5, 32.2.x and 32.5 may not be flashed: they have a compatibility issue.
constexpr uint8_t BannedSubRevisions[] = {2, 5, 50};
constexpr uint8_t BannedSubRevisionsFrom = 20;
constexpr uint8_t BannedSubRevisionsTo = 29;

constexpr int8_t NeverFlashedCounter = -1;
constexpr int8_t LastCountedFlash = 8;
constexpr uint8_t FlashCounterCeiling = 9;

// All N bytes are returned, padding and 0xFF included.
template <size_t N>
QByteArray FieldBytes(const std::array<uint8_t, N>& Field) {
    return BufToBytes(Field.data(), static_cast<int>(N));
}

template <size_t N>
void FillField(std::array<uint8_t, N>& Field, char Fill, const QByteArray& Start) {
    Field.fill(static_cast<uint8_t>(Fill));
    std::copy_n(Start.constData(), std::min<qsizetype>(Start.size(), N), Field.begin());
}

// A name as the field keeps it before any cut. A byte-order mark is no part of a name: the
// field's text would lose it when read.
QString NameFieldText(const QString& Name) {
    return TrimText(QString(Name).remove(QChar(0xFEFF)));
}

// The UTF-8 form of a name as the 16-byte field keeps it: cut at whole characters.
QByteArray NameFieldBytes(const QString& Name) {
    QString Text = NameFieldText(Name);
    QByteArray Bytes = Text.toUtf8();
    // Each pass drops the last character, or both halves of a surrogate pair, until the UTF-8
    // fits. For example, 15 ASCII letters plus "é" is 17 bytes; dropping "é" leaves 15.
    while (Bytes.size() > ESC_NameSize) {
        Text.chop(Text.back().isLowSurrogate() ? 2 : 1);
        Text = TrimText(Text);  // the cut can leave control characters at the end
        Bytes = Text.toUtf8();
    }
    return Bytes;
}

}  // namespace

// Init(true) runs here, so a new object starts at _SetupNotRead with defaults rather than at the
// member initialiser's status.
TVorlek::TVorlek() {
    Init(true);
}

// Passing false keeps the detected layout, the error message and the key-file flag across a reset.
// Revisions go to the newest known, layout and MCU bytes to 0xFF, and the name to spaces.
void TVorlek::Init(bool ClearErrAndDetectedLayout) {
    if (ClearErrAndDetectedLayout) {
        FDetectedESCLayout.clear();
        FErrMsg.clear();
        FKeyFileOfOtherKeys = false;
    }
    FStatus = _SetupNotRead;
    FIsAlternateSettingsKey = false;
    FDshotGoodFrames = 0;
    FDshotBadFrames = 0;
    FInputProtocol = 0;
    FMCU_DeviceID = 0;
    FESC_Layout_Org_Str.clear();
    FEep_ESC_Layout.fill(SetupUnsetByte);
    FIsMissingTempProt = false;
    FFixedMissingTempProt = false;
    FEep_Name.fill(NamePadding);
    FEep_Layout_Revision = NewestLayout_Revision;
    FEep_FW_Main_Revision = NewestFW_Main_Revision;
    FEep_FW_Sub_Revision = NewestFW_Sub_Revision;
    FEep_ESC_MCU.fill(SetupUnsetByte);
    FEep_Note_Array = DEFAULT32_Eep_Note_Array;
    // In id order: a default may still see hardware bytes of the previous read that come later.
    for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Nondamped_Capable_ID; ++Id) {
        if (Id != Eep_Dummy_ID)
            SetParameterValueToDefault(static_cast<TVorlekParameterID>(Id));
    }
}

// Only recognised statuses fall back to _SetupNotRead. Read failures, erased, too-small and key
// statuses stay, so IsDamagedOrFlashFailed still sees them. The values read are kept either way.
void TVorlek::Invalidate() {
    if (IsSetupRecognised(FStatus))
        FStatus = _SetupNotRead;
}

// The raw 32 bytes are kept as they are. The string drops every 0xFF and '#' byte wherever it
// stands, not only at the ends.
void TVorlek::TakeLayoutBytes(const TESC_Layout& Layout) {
    FEep_ESC_Layout = Layout;
    QByteArray Bytes = FieldBytes(Layout);
    Bytes.removeIf(
        [](char B) { return static_cast<uint8_t>(B) == SetupUnsetByte || B == LayoutFrame; });
    FESC_Layout_Org_Str = TrimText(ZeroTerminatedText(Bytes));
}

// An empty name returns false and changes nothing. Otherwise a missing '#' is added at either end,
// so "Foo" is stored as "#Foo#" followed by 27 spaces.
bool TVorlek::SetLayout(const QString& aLayout) {
    if (aLayout.isEmpty())
        return false;
    QByteArray Framed = aLayout.toUtf8();
    if (!Framed.startsWith(LayoutFrame))
        Framed.prepend(LayoutFrame);
    if (!Framed.endsWith(LayoutFrame))
        Framed.append(LayoutFrame);
    TESC_Layout Layout;
    FillField(Layout, NamePadding, Framed);
    TakeLayoutBytes(Layout);
    UpdateMissingTempProt();
    return true;
}

// A known legacy spelling is shown by its current name; any other is returned as stored.
QString TVorlek::_Eep_ESC_Layout() const {
    const TLayoutNameFix* Fix = FindLayoutNameFix(FESC_Layout_Org_Str);
    return Fix ? QString(Fix->Current) : FESC_Layout_Org_Str;
}

bool TVorlek::IsNeedLayoutNameFix() const {
    return FindLayoutNameFix(FESC_Layout_Org_Str) != nullptr;
}

QByteArray TVorlek::_Eep_ESC_Layout_Org_Bytes() const {
    return FieldBytes(FEep_ESC_Layout);
}

// Only 0xFF bytes are removed here, so '#' and the prefix stay in this text.
QString TVorlek::_Eep_ESC_MCU() const {
    QByteArray Bytes = FieldBytes(FEep_ESC_MCU);
    Bytes.removeIf([](char B) { return static_cast<uint8_t>(B) == SetupUnsetByte; });
    return TrimText(ZeroTerminatedText(Bytes));
}

// Firmware pads the MCU field with 0xFF, which is no part of the name either.
QString TVorlek::MCU_Name() const {
    // With the prefix as stored, "#Vorlek_32*X#" becomes "X#" and then "X". The size check keeps a
    // lone "#" as it is.
    QString Name = _Eep_ESC_MCU();
    const qsizetype Prefix = Name.indexOf(QLatin1String(Vorlek32MCUPrefix));
    if (Prefix >= 0)
        Name.remove(Prefix, static_cast<qsizetype>(strlen(Vorlek32MCUPrefix)));
    if (Name.size() > 1) {
        if (Name.startsWith(LayoutFrame))
            Name.remove(0, 1);
        if (Name.endsWith(LayoutFrame))
            Name.chop(1);
    }
    return Name;
}

QString TVorlek::_Eep_Name() const {
    return TrimText(Utf8BytesToString(FieldBytes(FEep_Name)));
}

int TVorlek::NameFieldLength(const QString& Name) {
    return static_cast<int>(NameFieldText(Name).toUtf8().size());
}

// The reserved markers are checked on the bytes that would be stored, so that no spelling with
// padding or a suffix puts a marker on a healthy ESC.
void TVorlek::Set_Eep_Name(const QString& Name) {
    // The name is padded into the field before the check, so comparing all 16 bytes catches any
    // input that would store a marker. On a match an error is shown and the old name stays.
    TESC_Name Field;
    FillField(Field, NamePadding, NameFieldBytes(Name));
    const QByteArray Stored = FieldBytes(Field);
    if (Stored == BytesFlashFailed || Stored == BytesSettingsRestored) {
        ShowErrorMsg("Unable to set reserved word \"" + Name + "\"");
        return;
    }
    FEep_Name = Field;
}

bool TVorlek::IsFlashFailed() const {
    // Only the marker's length is compared, so a field that starts with the marker counts whatever
    // follows.
    return FieldBytes(FEep_Name).left(BytesFlashFailed.size()) == BytesFlashFailed;
}

bool TVorlek::IsSettingsRestored() const {
    return FieldBytes(FEep_Name).left(BytesSettingsRestored.size()) == BytesSettingsRestored;
}

QString SetupKeyStateText(const TVorlek& V) {
    // Any status other than _SetupKeyWrong gets the key-missing text.
    if (V.ReadSettingResult() != _SetupKeyWrong)
        return QString::fromLatin1(_rsSetupKeyMissing);
    // Alone, a section no key deciphers may be damaged as well: the text claims no more than the
    // reader's message, which names both causes.
    return QString::fromLatin1(V.IsKeyFileOfOtherKeys() ? _rsSetupKeyWrong
                                                        : _rsSetupKeyWrongOrDamaged);
}

bool TVorlek::IsDamagedOrFlashFailed() const {
    if (FStatus == _SetupReadFailed || FStatus == _SetupErased)
        return true;
    // The markers count only for a section that was read, with parameters or only revisions.
    // Unsupported, MCU-error, key and not-read statuses never count.
    return IsSetupRead(FStatus) && (IsFlashFailed() || IsSettingsRestored());
}

void TVorlek::TakeUndecipheredAsDamaged(const QString& Reason) {
    // Acts only on _SetupKeyWrong. Afterwards IsKeyFileOfOtherKeys is false and
    // IsDamagedOrFlashFailed is true.
    if (FStatus != _SetupKeyWrong)
        return;
    FStatus = _SetupReadFailed;
    FErrMsg = Reason;
}

void TVorlek::NameUndecipheredCause(const QString& Message) {
    // The status stays _SetupKeyWrong. The flag makes IsKeyFileOfOtherKeys true and
    // SetupKeyStateText choose the wrong-key text.
    if (FStatus != _SetupKeyWrong)
        return;
    FErrMsg = Message;
    FKeyFileOfOtherKeys = true;
}

int32_t TVorlek::FirmwareRev() const {
    return RevisionFromSetupBytes(FEep_FW_Main_Revision, FEep_FW_Sub_Revision);
}

QString TVorlek::FirmwareRevStr() const {
    return FirmwareRevisionText(FirmwareRev(), ".");
}

bool TVorlek::IsVorlek32Beta() const {
    // The units digit of the sub-revision makes a beta: sub 21 is a beta and sub 20 is not, unless
    // it is the wrong release kind.
    return FEep_FW_Sub_Revision % 10 != 0 && !IsWrongReleaseKind();
}

bool TVorlek::IsWrongReleaseKind() const {
    return FEep_FW_Main_Revision == WrongReleaseMainRevision || FIsAlternateSettingsKey;
}

bool TVorlek::IsFirmwareNewerThanSupported() const {
    // Only the tens of the sub-revision are compared. With the newest at 100, sub 109 gives 10 and
    // is not newer, while 110 gives 11 and is.
    return FEep_FW_Main_Revision > NewestFW_Main_Revision ||
           (FEep_FW_Main_Revision == NewestFW_Main_Revision &&
            FEep_FW_Sub_Revision / 10 > NewestFW_Sub_Revision / 10);
}

bool TVorlek::IsUnsupportedRevision() const {
    return IsFirmwareNewerThanSupported() || FEep_Layout_Revision > NewestLayout_Revision;
}

bool TVorlek::IsBannedFromFlashRevision() const {
    // Only main revision 32 can be banned. For example, sub 23 falls in the range and sub 30 does
    // not.
    if (FEep_FW_Main_Revision != NewestFW_Main_Revision)
        return false;
    const uint8_t Sub = FEep_FW_Sub_Revision;
    return std::find(std::begin(BannedSubRevisions), std::end(BannedSubRevisions), Sub) !=
               std::end(BannedSubRevisions) ||
           (Sub >= BannedSubRevisionsFrom && Sub <= BannedSubRevisionsTo);
}

// Depends only on the device id, which Init sets to 0.
bool TVorlek::Is_64k() const {
    return IsMCU64KFlash(FMCU_DeviceID);
}

bool TVorlek::UsesT2() const {
    return IsMCUWriteMode2(FMCU_DeviceID);
}

uint8_t TVorlek::FlashCounter() const {
    // The byte is read as signed. 0xFF gives -1, which maps to 0; 0 to 8 map to 1 to 9, so a
    // stored 3 gives 4. Every other value reports 9.
    const auto Counter = static_cast<int8_t>(FEep_FlashCounter);
    if (Counter == NeverFlashedCounter)
        return 0;
    if (Counter >= 0 && Counter <= LastCountedFlash)
        return static_cast<uint8_t>(Counter + 1);
    return FlashCounterCeiling;
}

QString TVorlek::GetModeString() const {
    return GetModeName(ESC_Mode());
}

QString TVorlek::GetESCLayoutRevInfoString() const {
    return _Eep_ESC_Layout() + " - " + _rsRev + ". " + FirmwareRevStr() + " - " + GetModeString();
}

QString TVorlek::GetShortInfoString() const {
    const QString Name = _Eep_Name();
    // An empty name is replaced by _rsNoname here, while GetShortInfoString2 drops the name and
    // its dash.
    return (Name.isEmpty() ? QString(_rsNoname) : Name) + " - " + GetESCLayoutRevInfoString();
}

QString TVorlek::GetShortInfoString2() const {
    const QString Name = _Eep_Name();
    return Name.isEmpty() ? GetESCLayoutRevInfoString()
                          : Name + " - " + GetESCLayoutRevInfoString();
}

QString TVorlek::GetInfoString() const {
    // Empty unless the section was recognised. Each FormatStr call appends one line to Text. The
    // loop lists the ids from direction to the high PWM frequency, skipping invalid ones; the
    // hardware ids after it are not listed.
    if (!IsSetupRecognised(FStatus))
        return QString();
    const QString Lf = "\n";
    QString Text = FormatStr("%s: %s%s", {GetParameterLabel(Eep_Name_ID), _Eep_Name(), Lf});
    Text = FormatStr("%s%s %s.: %s%s", {Text, _rsVorlek, _rsRev, FirmwareRevStr(), Lf});
    Text = FormatStr("%s%s: %s%s",
                     {Text, GetParameterLabel(Eep_ESC_Layout_ID), _Eep_ESC_Layout(), Lf});
    Text = FormatStr("%s%s %s: %s%s", {Text, _rsESC, _rsMode, GetModeString(), Lf});
    Text = FormatStr("%s%s %s: %s%s", {Text, _rsESC, _rsMCU, _Eep_ESC_MCU(), Lf});
    for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (!IsParameterValid(ID))
            continue;
        const QString Value = GetParameterValueDesc(ID, GetParameterValue(ID));
        Text = FormatStr("%s%s: %s%s", {Text, GetParameterLabel(ID), Value, Lf});
    }
    return Text;
}

void TVorlek::MsgInfoString() const {
    // Logs nothing unless logging is on and the section was recognised. Unlike GetInfoString, it
    // shows numeric values, MCU_Name and the layout revision.
    if (!LogIsOn() || !IsSetupRecognised(FStatus))
        return;
    const auto Line = [](const QString& Label, const QString& Value) {
        LogAdd(Label);
        LogAddLnBlue(Value);
    };
    const auto ParamLabel = [](TVorlekParameterID ID) { return GetParameterName(ID) + ":"; };
    Line(FormatStr("%s:", {GetParameterLabel(Eep_Name_ID)}), _Eep_Name());
    Line(FormatStr("%s %s.:", {_rsVorlek, _rsRev}), FirmwareRevStr());
    Line(ParamLabel(Eep_ESC_Layout_ID), _Eep_ESC_Layout());
    Line("Eep_ESC_Mode:", GetModeString());
    Line(ParamLabel(Eep_ESC_MCU_ID), MCU_Name());
    Line(ParamLabel(Eep_Layout_Revision_ID), QString::number(FEep_Layout_Revision));
    for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (IsParameterValid(ID))
            Line(ParamLabel(ID), QString::number(GetParameterValue(ID)));
    }
}
