// Relating one ESC's settings to another's: whether they are equal, a copy of all of them, and
// the merge that carries the master's settings into another ESC while keeping what belongs to
// that ESC and converting what its firmware or hardware does not accept.

#include "foundation/settings/vorlek_merge.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/settings/vorlek.h"

#include <QByteArray>

TMergeResult MergeResultRaised(TMergeResult Result, TMergeResult Reached) {
    if (Reached == _MergeSucceededByDifferentRev)
        return Reached;
    if (Reached == _MergeSucceeded && Result == _MergeNotNeeded)
        return Reached;
    return Result;
}

namespace {

constexpr TLedColor LedColours[] = {_LedRed, _LedGreen, _LedBlue, _LedYellow};

constexpr uint16_t NondampedOn = 1;

// Layouts up to 41 lack the two soft bidirectional modes; each maps onto its 3D mode.
constexpr uint8_t LastLayoutWithoutSoftDirection = 41;
constexpr uint16_t FirstSoftDirection = 5;
constexpr uint16_t LastSoftDirection = 6;
constexpr uint16_t SoftTo3DDirection = 2;

// The settings that the user may choose to keep per ESC when the master's are taken over.
struct TSwitches {
    bool MotorDir;
    bool Throttle;
    bool LED;
    bool Curr_Sense_Cal;
    bool Music;
};

// True for every id that no switch guards.
bool IsSwitchedOn(TVorlekParameterID ID, const TSwitches& S) {
    switch (ID) {
        case Eep_Pgm_Direction_ID:
            return S.MotorDir;
        case Eep_Pgm_Min_Throttle_ID:
        case Eep_Pgm_Center_Throttle_ID:
        case Eep_Pgm_Max_Throttle_ID:
            return S.Throttle;
        case Eep_Pgm_LED_Control_ID:
            return S.LED;
        case Eep_Pgm_Curr_Sense_Cal_ID:
            return S.Curr_Sense_Cal;
        case Eep_Note_Config_ID:
            return S.Music;
        default:
            return true;
    }
}

bool IsBrakeOn(const TVorlek& V, uint16_t Value) {
    return Value > V.GetParameterMin(Eep_Pgm_Brake_On_Stop_ID);
}

// Equal as the two ESCs act on the value. A brake force and an on/off brake are equal when both
// brake or neither does, so that after a merge between the two kinds they do not count as
// different for ever.
bool IsSameValue(const TVorlek& V, const TVorlek& Source, TVorlekParameterID ID) {
    const uint16_t Own = V.GetParameterValue(ID);
    const uint16_t Other = Source.GetParameterValue(ID);
    switch (ID) {
        case Eep_Pgm_Nondamped_Mode_ID:
            return (Own == NondampedOn) == (Other == NondampedOn);
        case Eep_Pgm_Brake_On_Stop_ID:
            if (V.IsProgrammableBrakeForceCapable() != Source.IsProgrammableBrakeForceCapable()) {
                return IsBrakeOn(V, Own) == IsBrakeOn(Source, Other);
            }
            return Own == Other;
        case Eep_Pgm_Pwm_Frequency_Hi_ID:
            if (V.IsPwmFreqHiByRPM() != Source.IsPwmFreqHiByRPM())
                return false;
            return V.IsPwmFreqHiByRPM() || Own == Other;
        default:
            return Own == Other;
    }
}

uint16_t ClampedForMerge(const TVorlek& V, TVorlekParameterID ID, uint16_t Value,
                         TMergeResult& Result) {
    uint16_t Min = 0, Max = 0;
    V.GetParameterMinMaxRange(ID, Min, Max);
    if (Value >= Min && Value <= Max)
        return Value;
    Result = MergeResultRaised(Result, _MergeSucceededByDifferentRev);
    return Value > Max ? Max : Min;
}

uint16_t DirectionForMerge(const TVorlek& V, const TVorlek& Source, uint16_t Value,
                           TMergeResult& Result) {
    if (V._Eep_Layout_Revision() <= LastLayoutWithoutSoftDirection &&
        Source._Eep_Layout_Revision() > LastLayoutWithoutSoftDirection &&
        Value >= FirstSoftDirection && Value <= LastSoftDirection) {
        Result = MergeResultRaised(Result, _MergeSucceededByDifferentRev);
        return Value - SoftTo3DDirection;
    }
    return Value;
}

// Between a brake force and an on/off brake every force above off means on, both ways.
uint16_t BrakeForMerge(const TVorlek& V, const TVorlek& Source, uint16_t Value,
                       TMergeResult& Result) {
    if (V.IsProgrammableBrakeForceCapable() == Source.IsProgrammableBrakeForceCapable()) {
        return Value;
    }
    Result = MergeResultRaised(Result, _MergeSucceededByDifferentRev);
    uint16_t Min = 0, Max = 0;
    V.GetParameterMinMaxRange(Eep_Pgm_Brake_On_Stop_ID, Min, Max);
    return IsBrakeOn(Source, Value) ? Max : Min;
}

void MergeLEDs(TVorlek& V, const TVorlek& Source, bool Simulate, TMergeResult& Result) {
    for (const TLedColor Colour : LedColours) {
        const bool On = Source.IsLED_On(Colour);
        if (V.IsLED_On(Colour) == On)
            continue;
        if (V.SetLED_On(Colour, On, Simulate))
            Result = MergeResultRaised(Result, _MergeSucceeded);
    }
}

}  // namespace

bool TVorlek::Compare(const TVorlek* Source, bool CompareName, bool CompareMotorDir,
                      bool CompareThrottle, bool CompareLED, bool CompareCurr_Sense_Cal,
                      bool CompareMusic, bool CompareParameterValidity) const {
    if (!Source)
        return false;
    if (CompareName && FEep_Name != Source->FEep_Name)
        return false;
    const TSwitches Switches{CompareMotorDir, CompareThrottle, CompareLED, CompareCurr_Sense_Cal,
                             CompareMusic};
    for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (!IsParameterValid(ID))
            continue;
        if (!Source->IsParameterValid(ID)) {
            if (CompareParameterValidity)
                return false;
            continue;
        }
        if (!IsSwitchedOn(ID, Switches))
            continue;
        if (ID == Eep_Pgm_LED_Control_ID) {
            if (!Compare_Hw_LED_Capable(Source))
                return false;
            continue;  // the control byte also holds the bits of channels the ESC lacks
        }
        if (ID == Eep_Note_Config_ID && FEep_Note_Array != Source->FEep_Note_Array)
            return false;
        if (!IsSameValue(*this, *Source, ID))
            return false;
    }
    return true;
}

bool TVorlek::CompareThrottle(const TVorlek* Source) const {
    if (!Source)
        return false;
    for (const TVorlekParameterID ID :
         {Eep_Pgm_Min_Throttle_ID, Eep_Pgm_Center_Throttle_ID, Eep_Pgm_Max_Throttle_ID}) {
        if (!IsParameterValid(ID) || !Source->IsParameterValid(ID) ||
            GetParameterValue(ID) != Source->GetParameterValue(ID)) {
            return false;
        }
    }
    return true;
}

bool TVorlek::Compare_Hw_LED_Capable(const TVorlek* source) const {
    if (!source || !IsParameterValid(Eep_Pgm_LED_Control_ID) ||
        !source->IsParameterHardEnabled(Eep_Pgm_LED_Control_ID) ||
        _HW_LED_Count() != source->_HW_LED_Count()) {
        return false;
    }
    for (const TLedColor Colour : LedColours) {
        if (IsLED_On(Colour) != source->IsLED_On(Colour))
            return false;
    }
    return true;
}

void TVorlek::CopyTo(TVorlek* Destination, TVorlekCopyOptions VorlekCopyOptions) {
    if (!Destination)
        return;
    // Copies write nothing to the log.
    const TLogPauseScope LogPaused;
    if (FStatus > _SetupAlternateKey) {
        Destination->Init(true);
        // The copy says why it holds no settings: damaged, not read or not decipherable here are
        // three different things to the pages and to every offer that could change the ESC.
        Destination->FStatus = FStatus;
        Destination->FErrMsg = FErrMsg;
        Destination->FKeyFileOfOtherKeys = FKeyFileOfOtherKeys;
        Destination->FDetectedESCLayout = FDetectedESCLayout;
        return;
    }
    // The bootloader revision decides the PWM limits, so it is in place before the section is
    // read.
    if (VorlekCopyOptions.Contains(CopyBootlRev))
        Destination->FBootloaderRev = FBootloaderRev;
    if (FIsAlternateSettingsKey) {
        Destination->TakeAlternateKeyCopy(*this);
    } else {
        QByteArray Section;
        WriteSetupToString(Section);
        Destination->ReadSetupBytes(Section, false);
    }
    if (IsPwmFreqHiByRPM())
        Destination->SetPwmFreqHiByRPM();
    if (VorlekCopyOptions.Contains(CopyStatus)) {
        Destination->FDshotGoodFrames = FDshotGoodFrames;
        Destination->FDshotBadFrames = FDshotBadFrames;
        Destination->FInputProtocol = FInputProtocol;
    }
}

// The parameters of a source read with the alternate key are defaults, not the ESC's: a plain
// section built from them would read as a healthy one whose defaults could be written to an
// ESC. The copy keeps the source's status and flag and holds only what that read took:
// revisions, layout and MCU.
void TVorlek::TakeAlternateKeyCopy(const TVorlek& Source) {
    const TVorlek Read = Source;  // the source may be this object
    Init(true);
    FEep_ESC_MCU = Read.FEep_ESC_MCU;
    FMCU_DeviceID = Read.FMCU_DeviceID;
    FIsEnciph = false;
    TakeLayoutBytes(Read.FEep_ESC_Layout);
    FEep_FW_Main_Revision = Read.FEep_FW_Main_Revision;
    FEep_FW_Sub_Revision = Read.FEep_FW_Sub_Revision;
    UpdateMissingTempProt();
    FIsAlternateSettingsKey = true;
    FDetectedESCLayout = Read.FDetectedESCLayout;
    FStatus = Read.FStatus;
}

TMergeResult TVorlek::MergeFrom(const TVorlek* Source, bool TransformName, bool TransformMotorDir,
                                bool TransformThrottle, bool TransformLED,
                                bool TransformCurr_Sense_Cal, bool TransformMusic, bool Simulate) {
    TMergeResult Result = _MergeNotNeeded;
    if (!Source)
        return Result;
    if (ESC_Mode() != Source->ESC_Mode())
        return _MergeFailedByMode;
    if (TransformName && _Eep_Name() != Source->_Eep_Name()) {
        Result = _MergeSucceeded;
        if (!Simulate)
            Set_Eep_Name(Source->_Eep_Name());
    }
    if (TransformMusic && IsParameterValid(Eep_Note_Config_ID) &&
        Source->IsParameterValid(Eep_Note_Config_ID)) {
        Result = MergeResultRaised(Result, _MergeSucceeded);
        if (!Simulate)
            FEep_Note_Array = Source->FEep_Note_Array;
    }
    const TSwitches Switches{TransformMotorDir, TransformThrottle, TransformLED,
                             TransformCurr_Sense_Cal, TransformMusic};
    for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (!IsSwitchedOn(ID, Switches) &&
            !(ID == Eep_Pgm_LED_Control_ID && Compare_Hw_LED_Capable(Source))) {
            continue;
        }
        if (ID == Eep_Pgm_Temp_Prot_ID && (IsMissingTempProt() || Source->IsMissingTempProt())) {
            continue;
        }
        if (!IsParameterValid(ID) || !Source->IsParameterValid(ID))
            continue;
        uint16_t Value = Source->GetParameterValue(ID);
        switch (ID) {
            case Eep_Pgm_Direction_ID:
                Value = DirectionForMerge(*this, *Source, Value, Result);
                break;
            case Eep_Pgm_Pwm_Frequency_ID:
            case Eep_Pgm_Pwm_Frequency_Lo_ID:
            case Eep_Pgm_Demag_Comp_ID:
            case Eep_Pgm_Min_Throttle_ID:
            case Eep_Pgm_Center_Throttle_ID:
            case Eep_Pgm_Max_Throttle_ID:
            case Eep_Pgm_Enable_Throttle_Cal_ID:
            case Eep_Pgm_Temp_Prot_ID:
            case Eep_Pgm_Volt_Prot_ID:
            case Eep_Pgm_Curr_Prot_ID:
            case Eep_Pgm_Enable_Power_Prot_ID:
                Value = ClampedForMerge(*this, ID, Value, Result);
                break;
            case Eep_Pgm_Brake_On_Stop_ID:
                Value = BrakeForMerge(*this, *Source, Value, Result);
                break;
            case Eep_Pgm_LED_Control_ID:
                MergeLEDs(*this, *Source, Simulate, Result);
                continue;
            case Eep_Pgm_Pwm_Frequency_Hi_ID:
                if (Source->IsPwmFreqHiByRPM()) {
                    if (IsPwmFreqHiByRPMcapable()) {
                        if (!Simulate)
                            SetPwmFreqHiByRPM();
                        Result = MergeResultRaised(Result, _MergeSucceeded);
                        continue;
                    }
                    --Value;  // the source's highest fixed frequency
                    Result = MergeResultRaised(Result, _MergeSucceededByDifferentRev);
                }
                // A fixed frequency stays fixed: clamped to the hardware limits, never onto the
                // top value that means "follow the RPM".
                Value = ClampedForMerge(*this, Eep_Pgm_Pwm_Frequency_Lo_ID, Value, Result);
                break;
            default:
                break;
        }
        if (Value != GetParameterValue(ID)) {
            if (!Simulate)
                SetParameterValue(ID, Value);
            Result = MergeResultRaised(Result, _MergeSucceeded);
        }
    }
    return Result;
}
