// Turning the bytes a link read (or the setup page of a firmware image) into the settings of a
// TVorlek, and the settings back into the 192 bytes of a setup section.

#include "foundation/cipher/esc_cipher.h"
#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/constants.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/tables/firmware_revision.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/tables/target_defaults.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/string_format.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

const char RevisionCorruptedMsg[] = "ESC Revision info corrupted";
const char LayoutCorruptedMsg[] = "ESC Layout info corrupted";
const char NameCorruptedMsg[] = "ESC Name corrupted";
const char MCUCorruptedMsg[] = "ESC MCU info corrupted";
const char MusicFixMsg[] =
    "Applied bugfix for start up music (firmware <= 32.8).\\nReplaced notes \"C\", \"C#\", "
    "\"Db\" with note \"D\".";

// A whole flash image carries its setup page at the setup-section address.
constexpr int Window64KFromSize = SetupSectionAddress64K + 1;
constexpr int Window32KFromSize = SetupSectionAddress32K + 1;

// Main revisions outside (30, 40] cannot come from a healthy section.
constexpr uint8_t LowestCorruptMainRevision = 30;
constexpr uint8_t HighestSaneMainRevision = 40;
// A test version may run a layout up to this many revisions ahead of its release.
constexpr uint8_t BetaLayoutLead = 5;
// Firmware up to 32.9.9 lacks temperature protection on some Artery targets.
constexpr int32_t LastRevWithoutTempProt = 32099;
constexpr uint8_t LastOffsetVoltProt = 254;
// Artery MCUs whose firmware up to layout 47 plays C and C# wrongly.
constexpr uint16_t AT32F415_MCU_ID = 0x0F06;
constexpr uint16_t AT32F413_MCU_ID = 0x0D06;
constexpr uint8_t FirstMusicLayout = 41;
constexpr uint8_t LastWrongMusicLayout = 47;

// Read before the section is known to be whole.
constexpr int MainRevisionOffset = offsetof(TeeSetupVorlek32, Eep_FW_Main_Revision);
constexpr int SubRevisionOffset = offsetof(TeeSetupVorlek32, Eep_FW_Sub_Revision);
constexpr int LayoutOffset = offsetof(TeeSetupVorlek32, Eep_ESC_Layout);
constexpr int MCUOffset = offsetof(TeeSetupVorlek32, Eep_ESC_MCU);

struct TDecipherTry {
    bool UseTEA;
    uint16_t Address;
    bool AltKey;
    bool Is64K;
};

// The ways a section of unknown form may have been stored, in the order they are tried.
constexpr TDecipherTry DecipherTries[] = {
    {false, SetupSectionAddress32K, false, false}, {false, SetupSectionAddress64K, false, true},
    {false, SetupSectionAddress32K, true, false},  {false, SetupSectionAddress64K, true, true},
    {true, SetupSectionAddress32K, false, false},  {true, SetupSectionAddress64K, false, true},
    {true, SetupSectionAddress32K, true, false},   {true, SetupSectionAddress64K, true, true},
};

// The layout revision that firmware of a sub-revision (sub-revision byte div 10) writes.
uint8_t ExpectedLayoutRevision(uint8_t SubRevision) {
    if (SubRevision <= 3)
        return 40;
    if (SubRevision == 4)
        return 41;
    if (SubRevision <= 6)
        return 42;
    if (SubRevision == 7)
        return 44;
    if (SubRevision == 8)
        return 46;
    return 48;
}

int SectionOffsetOf(const QByteArray& Mem) {
    if (Mem.size() >= Window64KFromSize)
        return SetupSectionAddress64K;
    if (Mem.size() >= Window32KFromSize)
        return SetupSectionAddress32K;
    return 0;
}

template <size_t N>
std::array<uint8_t, N> BytesAt(const QByteArray& Bytes, int Offset) {
    std::array<uint8_t, N> Field;
    std::memcpy(Field.data(), Bytes.constData() + Offset, N);
    return Field;
}

bool IsErased(const QByteArray& Bytes) {
    return !Bytes.isEmpty() && BytesAllEqual(Bytes, SetupUnsetByte);
}

// Text fields of a plain section hold printable ASCII and fill bytes; the stored form of an
// enciphered one is noise there (all 64 bytes passing by chance: below 1 in 10^25).
bool IsTextOrFill(const QByteArray& Field) {
    return std::all_of(Field.begin(), Field.end(), [](char C) {
        const auto B = static_cast<uint8_t>(C);
        return (B >= ' ' && B <= '~') || B == 0 || B == SetupUnsetByte;
    });
}

// The MCU name after the family's prefix runs to its closing "#" or to the fill; the firmware
// writes it as text. Anything else behind the prefix is damage - typically an enciphered section
// whose write was cut off right after it - and names no MCU a newer program could know.
bool IsMCUNameText(const TESC_MCU& Field) {
    const auto Prefix = static_cast<ptrdiff_t>(strlen(Vorlek32MCUPrefix));
    const auto End = std::find_if(Field.begin() + Prefix, Field.end(), [](uint8_t B) {
        return B == '#' || B == 0 || B == SetupUnsetByte;
    });
    return std::all_of(Field.begin() + Prefix, End, [](uint8_t B) { return B >= ' ' && B <= '~'; });
}

bool LooksEnciphered(const QByteArray& Section) {
    return !IsTextOrFill(Section.mid(LayoutOffset, ESC_LayoutSize)) ||
           !IsTextOrFill(Section.mid(MCUOffset, ESC_MCUSize));
}

// The end of every message about a section this program cannot decipher: the ESC is left alone.
QString LeftAloneUntilRead() {
    return ConvertEscapes(
        QStringLiteral("\n\nNothing is written to this ESC until its settings can be read."));
}

// What the user sees of a section that needs keys this program cannot load: where the key file
// belongs, and that the ESC is left alone until then.
QString KeyMissingMessage(const QString& KeyError) {
    const QString Path = EscCipherKeyFilePath(sSettingsDir);
    const QString Head = QFile::exists(Path) ? FormatStr("The ESC's settings are %s:\n%s",
                                                         {_rsSetupKeyUnusable, KeyError})
                                             : FormatStr(
                                                   "The ESC's settings are %s.\nThe key "
                                                   "file belongs here:\n%s",
                                                   {_rsSetupKeyMissing, Path});
    return Head + LeftAloneUntilRead();
}

// A section that looks enciphered and that none of the loaded keys deciphers: with nothing else
// known, a key file of other keys and a damaged section look alike, so both are named, each with
// what the ESC then needs, and nothing is offered. The manager weighs it against the other ESCs
// and the settings it keeps.
QString KeyWrongMessage() {
    const QString Path = EscCipherKeyFilePath(sSettingsDir);
    return FormatStr(
               "The keys in %s do not decipher this ESC's settings.\nEither the file "
               "holds other keys than this ESC's, or the ESC's settings area is damaged, "
               "as a settings write cut off leaves it.\n\nIf the file holds other keys, "
               "the ESC needs the key file with its own keys in %s, and a new read.\nIf "
               "its settings area is damaged, it needs a firmware for its exact layout "
               "flashed again. This program cannot supply it: the layout is named only in "
               "the settings that cannot be read.",
               {Path, Path}) +
           LeftAloneUntilRead();
}

// Every setup parameter that has a place in the section, in increasing id order.
template <typename TFn>
void ForEachSectionParameter(TFn&& Fn) {
    for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        const uint8_t Offset = GetParameterOffset(ID);
        if (Offset != ParameterNotStored)
            Fn(ID, Offset);
    }
}

}  // namespace

TSetupStatus TVorlek::ReadSetupBytes(const QByteArray& SetupBytes, bool ShowErrors) {
    return ReadSetupByteBlocks(TByteBlocks{0, SetupBytes}, ShowErrors);
}

TSetupStatus TVorlek::ReadSetupByteBlocks(const TByteBlocks& SetupByteBlocks, bool ShowErrors) {
    Init(true);
    FErrMsg.clear();
    TSetupStatus Status = _SetupReadFailed;
    int SectionSize = 0;
    // No failure may reach the caller as an exception: it becomes a status with its message.
    try {
        Status = ReadSection(SetupByteBlocks, SectionSize);
    } catch (const EMCUNotRegistered& E) {
        Status = _SetupReadFailed;
        FErrMsg = E.Message();
    } catch (const EConvertError& E) {
        Status = _SetupReadFailed;
        FErrMsg = E.Message();
    } catch (const std::exception&) {
        Status = _SetupReadFailed;
    }
    const QString Layout = _Eep_ESC_Layout();
    FDetectedESCLayout = Layout.isEmpty() ? QString(_rsUnknown_ESC) : Layout;
    FErrMsg = ReadErrorMessage(Status, SectionSize);
    if (!IsSetupRecognised(Status)) {
        if (LogIsOn())
            LogAddLnRed(FErrMsg);
        if (ShowErrors)
            ShowErrorMsg(FErrMsg);
        Init(false);
    }
    FStatus = Status;
    return Status;
}

QString TVorlek::ReadErrorMessage(TSetupStatus Status, int SectionSize) const {
    const QString Found = FormatStr(_rsFoundESCLayout, {FDetectedESCLayout});
    switch (Status) {
        case _SetupReadSuccess:
        case _SetupAlternateKey:
            return QString();
        case _SetupUnsupportedRevision:
            return FormatStr("%s.\\n", {Found}) +
                   FormatStr(_rsAppSupportsFwRev, {NewestFW_Main_Revision, NewestFW_Sub_Revision}) +
                   FormatStr(QString("\\n") + _rsFoundFirmwareRev, {FirmwareRevStr()});
        case _SetupMCUid_Error:
            return FormatStr("%s\\n", {Found}) + FormatStr(_rsMCU_IDErr, {_Eep_ESC_MCU()});
        case _SetupReadFailed:
            return FormatStr(
                "%s\\n%s", {Found, FErrMsg.isEmpty() ? QString(_rsSetupSectionUnknown) : FErrMsg});
        case _SetupErased:
            return _rsSetupSectionErased;
        case _SetupSectionTooSmall:
            return FormatStr(_rsSetupSectionTooSmall, {SectionSize});
        case _SetupKeyMissing:
        case _SetupKeyWrong:
            return FErrMsg;
        case _SetupNotRead:
            return QString();
    }
    return QString();
}

TSetupStatus TVorlek::ReadSection(const TByteBlocks& SetupByteBlocks, int& SectionSize) {
    TByteBlocks Window{SetupByteBlocks.Blocksize,
                       SetupByteBlocks.Mem.mid(SectionOffsetOf(SetupByteBlocks.Mem))};
    SectionSize = static_cast<int>(Window.Mem.size());
    if (SectionSize < SetupSectionMinSize)
        return _SetupSectionTooSmall;
    if (IsErased(Window.Mem))
        return _SetupErased;
    TSetupStatus Status = ProbeCipher(Window, SectionSize);
    if (!IsSetupRecognised(Status))
        return Status;
    TakeLayoutBytes(BytesAt<ESC_LayoutSize>(Window.Mem, LayoutOffset));
    if (Status == _SetupMCUid_Error && !IsMCUNameText(FEep_ESC_MCU)) {
        FErrMsg = MCUCorruptedMsg;
        return _SetupReadFailed;
    }
    if (!IsSetupRead(Status))
        return Status;
    FEep_FW_Main_Revision = ByteAt(Window.Mem, MainRevisionOffset);
    FEep_FW_Sub_Revision = ByteAt(Window.Mem, SubRevisionOffset);
    UpdateMissingTempProt();
    if (Status == _SetupAlternateKey || IsWrongReleaseKind()) {
        // A prototype's parameters cannot be trusted: only revisions and layout are taken.
        FIsAlternateSettingsKey = true;
        return Status;
    }
    // The parse reads up to the last note byte: a shorter section is never read past its end.
    if (SectionSize < SetupSectionSize)
        return _SetupSectionTooSmall;
    return ParseSection(SetupSectionFromBytes(Window.Mem), Window.Mem);
}

TSetupStatus TVorlek::ProbeCipher(TByteBlocks& Window, int& SectionSize) {
    FIsEnciph = false;
    const TSetupStatus Plain = ReadMCU(BytesAt<ESC_MCUSize>(Window.Mem, MCUOffset));
    if (Plain != _SetupReadFailed)
        return Plain;
    if (SectionSize < SetupSectionSize)
        return _SetupReadFailed;
    // One key set for every try: the file is read once and cannot change between tries.
    TEscCipherKeys Keys;
    QString KeyError;
    if (!LoadEscCipherKeys(sSettingsDir, Keys, KeyError)) {
        // A plain section with a foreign or garbled MCU text needs no keys: blaming the key
        // file would send the user after the wrong cause.
        if (!LooksEnciphered(Window.Mem))
            return _SetupReadFailed;
        // Not damaged, only unreadable here: nothing may be offered that would change it.
        FErrMsg = KeyMissingMessage(KeyError);
        return _SetupKeyMissing;
    }
    const TByteBlocks Stored = Window;
    for (const TDecipherTry& Try : DecipherTries) {
        Window = Stored;
        DecipherByteBlocks(Keys, Try.UseTEA, Window, Try.Address, Try.AltKey, Try.Is64K);
        if (IsErased(Window.Mem))
            return _SetupErased;
        if (Window.Mem.size() < MCUOffset + ESC_MCUSize)
            continue;
        const TSetupStatus Status = ReadMCU(BytesAt<ESC_MCUSize>(Window.Mem, MCUOffset));
        if (Status != _SetupReadFailed) {
            FIsEnciph = true;
            SectionSize = static_cast<int>(Window.Mem.size());
            return Try.AltKey ? _SetupAlternateKey : Status;
        }
    }
    if (!LooksEnciphered(Stored.Mem))
        return _SetupReadFailed;
    FErrMsg = KeyWrongMessage();
    return _SetupKeyWrong;
}

TSetupStatus TVorlek::ParseSection(const TeeSetupVorlek32& Section, const QByteArray& Bytes) {
    FEep_Layout_Revision = Section.Eep_Layout_Revision;
    if (FEep_FW_Main_Revision > HighestSaneMainRevision ||
        FEep_FW_Main_Revision <= LowestCorruptMainRevision) {
        FErrMsg = RevisionCorruptedMsg;
        return _SetupReadFailed;
    }
    // Newer firmware may bring a layout this program cannot judge yet: the user needs a newer
    // program, not a warning that the ESC is corrupt.
    if (IsFirmwareNewerThanSupported())
        return _SetupUnsupportedRevision;
    const uint8_t Expected = ExpectedLayoutRevision(FEep_FW_Sub_Revision / 10);
    const uint8_t Lead = IsVorlek32Beta() ? BetaLayoutLead : 0;
    if (FEep_Layout_Revision < Expected || FEep_Layout_Revision > Expected + Lead) {
        FErrMsg = LayoutCorruptedMsg;
        return _SetupReadFailed;
    }
    if (IsUnsupportedRevision())
        return _SetupUnsupportedRevision;
    FEep_Name = Section.Eep_Name;
    if (std::find(FEep_Name.begin(), FEep_Name.end(), SetupUnsetByte) != FEep_Name.end()) {
        FErrMsg = NameCorruptedMsg;
        return _SetupReadFailed;
    }
    const auto LedOrOff = [](uint8_t B) -> uint8_t { return B == SetupUnsetByte ? 0 : B; };
    FEep_Hw_LED_Capable_0 = LedOrOff(Section.Eep_Hw_LED_Capable_0);
    FEep_Hw_LED_Capable_1 = LedOrOff(Section.Eep_Hw_LED_Capable_1);
    FEep_Hw_LED_Capable_2 = LedOrOff(Section.Eep_Hw_LED_Capable_2);
    FEep_Hw_LED_Capable_3 = LedOrOff(Section.Eep_Hw_LED_Capable_3);
    FEep_Hw_Voltage_Sense_Capable = Section.Eep_Hw_Voltage_Sense_Capable;
    FEep_Hw_Current_Sense_Capable = Section.Eep_Hw_Current_Sense_Capable;
    if (IsParameterExisting(Eep_Nondamped_Capable_ID)) {
        FEep_Nondamped_Capable = Section.Eep_Nondamped_Capable;
        FEep_Note_Config = Section.Eep_Note_Config;
        FEep_Note_Array = Section.Eep_Note_Array;
    } else {
        FEep_Nondamped_Capable = SetupUnsetByte;
    }
    const bool PwmLimitsGiven = Section.Eep_Hw_Pwm_Freq_Min != SetupUnsetByte &&
                                Section.Eep_Hw_Pwm_Freq_Max != SetupUnsetByte;
    const bool TakePwmLimits = IsParameterExisting(Eep_Hw_Pwm_Freq_Min_ID) && PwmLimitsGiven;
    FEep_Hw_Pwm_Freq_Min = TakePwmLimits ? Section.Eep_Hw_Pwm_Freq_Min : SetupUnsetByte;
    FEep_Hw_Pwm_Freq_Max = TakePwmLimits ? Section.Eep_Hw_Pwm_Freq_Max : SetupUnsetByte;
    FEep_SPORT_Capable =
        IsParameterExisting(Eep_SPORT_Capable_ID) ? Section.Eep_SPORT_Capable : SetupUnsetByte;
    FEep_FlashCounter = Section.Eep_FlashCounter;
    TakeParameters(Bytes);
    FixMissingTempProt();
    return _SetupReadSuccess;
}

void TVorlek::TakeParameters(const QByteArray& Bytes) {
    ForEachSectionParameter([this, &Bytes](TVorlekParameterID ID, uint8_t Offset) {
        uint16_t Value = NoParameterValue;
        if (IsParameterValid(ID) ||
            (ID == Eep_Pgm_Curr_Prot_ID && IsCurrentProtectionFalselyHardEnabled())) {
            Value = ByteAt(Bytes, Offset);
            if (ID == Eep_Pgm_Volt_Prot_ID && Value >= VoltProtOffset &&
                Value <= LastOffsetVoltProt) {
                Value -= VoltProtOffset;
            }
            if (GetParameterSize(ID) >= 2)
                Value |= ByteAt(Bytes, Offset + 1) << 8;
        }
        if (ID == Eep_Pgm_Brake_On_Stop_ID && !IsProgrammableBrakeForceCapable() &&
            Value > GetParameterMin(ID)) {
            Value = GetParameterMax(ID);  // any brake force means "on"
        }
        SetParameterValueOrDefault(ID, Value);
    });
}

TSetupStatus TVorlek::ReadMCU(const TESC_MCU& aMCU) {
    FEep_ESC_MCU = aMCU;
    FMCU_DeviceID = 0;
    const QByteArray Bytes(reinterpret_cast<const char*>(aMCU.data()), ESC_MCUSize);
    if (!Bytes.startsWith(Vorlek32MCUPrefix))
        return _SetupReadFailed;
    const QByteArray Name = Bytes.mid(static_cast<qsizetype>(strlen(Vorlek32MCUPrefix)));
    for (int Idx = Vorlek32MCUInfoStartIdx; Idx < MCUInfoCount; ++Idx) {
        const TMCUInfo& Row = MCUInfos[static_cast<size_t>(Idx)];
        if (Name.startsWith(QByteArray(Row.DeviceName) + '#')) {
            FMCU_DeviceID = Row.ID;
            break;
        }
    }
    return FMCU_DeviceID != 0 ? _SetupReadSuccess : _SetupMCUid_Error;
}

void TVorlek::UpdateMissingTempProt() {
    const int Row = FindTargetDefaults(FESC_Layout_Org_Str);
    FIsMissingTempProt =
        Row >= 0 && FirmwareRev() <= LastRevWithoutTempProt &&
        GetARMMCUVendor(FMCU_DeviceID) == _AT &&
        ParamDefaults[static_cast<size_t>(Row)].Temp_Prot_Def == NoTempProtHardwareMark;
}

bool TVorlek::FixMissingTempProt() {
    if (!FIsMissingTempProt || FEep_Pgm_Temp_Prot == 0)
        return false;
    FEep_Pgm_Temp_Prot = 0;
    FFixedMissingTempProt = true;
    return true;
}

bool TVorlek::FixMusicNoteCtoD() {
    if (FEep_Layout_Revision < FirstMusicLayout || FEep_Layout_Revision > LastWrongMusicLayout) {
        return false;
    }
    if (FMCU_DeviceID != AT32F415_MCU_ID && FMCU_DeviceID != AT32F413_MCU_ID)
        return false;
    if (!FixNotesCtoD(FEep_Note_Array))
        return false;
    ShowInfoMsg(ConvertEscapes(MusicFixMsg));
    return true;
}

bool TVorlek::WriteSetupToString(QByteArray& s) {
    TeeSetupVorlek32 Section = UnsetSetupSection();
    Section.Eep_FW_Main_Revision = FEep_FW_Main_Revision;
    Section.Eep_FW_Sub_Revision = FEep_FW_Sub_Revision;
    Section.Eep_Layout_Revision = FEep_Layout_Revision;
    Section.Eep_Hw_Voltage_Sense_Capable = FEep_Hw_Voltage_Sense_Capable;
    Section.Eep_Hw_Current_Sense_Capable = FEep_Hw_Current_Sense_Capable;
    const bool HasLeds = IsParameterHardEnabled(Eep_Pgm_LED_Control_ID);
    Section.Eep_Hw_LED_Capable_0 = HasLeds ? FEep_Hw_LED_Capable_0 : 0;
    Section.Eep_Hw_LED_Capable_1 = HasLeds ? FEep_Hw_LED_Capable_1 : 0;
    Section.Eep_Hw_LED_Capable_2 = HasLeds ? FEep_Hw_LED_Capable_2 : 0;
    Section.Eep_Hw_LED_Capable_3 = HasLeds ? FEep_Hw_LED_Capable_3 : 0;
    if (IsParameterExisting(Eep_Nondamped_Capable_ID)) {
        Section.Eep_Nondamped_Capable = FEep_Nondamped_Capable;
        Section.Eep_Note_Config = FEep_Note_Config;
        FixMusicNoteCtoD();
        Section.Eep_Note_Array = FEep_Note_Array;
    }
    if (IsParameterExisting(Eep_Hw_Pwm_Freq_Min_ID) && FEep_Hw_Pwm_Freq_Min != SetupUnsetByte &&
        FEep_Hw_Pwm_Freq_Max != SetupUnsetByte) {
        Section.Eep_Hw_Pwm_Freq_Min = FEep_Hw_Pwm_Freq_Min;
        Section.Eep_Hw_Pwm_Freq_Max = FEep_Hw_Pwm_Freq_Max;
    }
    if (IsParameterExisting(Eep_SPORT_Capable_ID))
        Section.Eep_SPORT_Capable = FEep_SPORT_Capable;
    Section.Eep_ESC_Layout = FEep_ESC_Layout;
    Section.Eep_ESC_MCU = FEep_ESC_MCU;
    Section.Eep_Name = FEep_Name;
    s = SetupSectionToBytes(Section);
    WriteParameters(s);
    return true;
}

void TVorlek::WriteParameters(QByteArray& s) const {
    ForEachSectionParameter([this, &s](TVorlekParameterID ID, uint8_t Offset) {
        uint16_t Value = NoParameterValue;
        if (IsParameterValid(ID)) {
            Value = GetParameterValue(ID);
            if (ID == Eep_Pgm_Volt_Prot_ID && Value != 0)
                Value += VoltProtOffset;
        } else if (IsParameterExisting(ID)) {
            if (ID == Eep_Pgm_Curr_Prot_ID && IsCurrentProtectionFalselyHardEnabled())
                Value = 0;
            if (ID == Eep_Pgm_LED_Control_ID || ID == Eep_Pgm_Curr_Sense_Cal_ID) {
                Value = GetParameterValueDefault(ID);
            }
        } else if (ID == Eep_Pgm_Pwm_Frequency_ID || ID == Eep_Pgm_Pwm_Frequency_Lo_ID) {
            return;  // the one of the two that the layout carries owns the shared byte
        }
        s[Offset] = static_cast<char>(Value & 0xFF);
        if (GetParameterSize(ID) >= 2)
            s[Offset + 1] = static_cast<char>(Value >> 8);
    });
}
