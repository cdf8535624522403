// The texts in which the user sees a parameter: the text of one value, the lines of its
// drop-down list and its hint.

#include "foundation/constants.h"
#include "foundation/lang_res.h"
#include "foundation/music/music_codec.h"
#include "foundation/tables/parameter_table.h"
#include "foundation/util/string_format.h"
#include "foundation/settings/vorlek.h"

#include <array>

namespace {

// Word lists, indexed by value (the direction and demagnetisation lists from value 1).
constexpr std::array<const char*, 6> DirectionNames = {_rsNormal,
                                                       _rsReversed,
                                                       _rsBidirectional,
                                                       _rsBidirectional_Rev,
                                                       _rsBidirectionalSoft,
                                                       _rsBidirectionalSoft_Rev};
// Indexed directly by the stored value (0, 1, 2); the throttle-calibration, sine-mode and
// auto-telemetry texts read it this way, while the non-damped mode reads only its first two
// entries.
constexpr std::array<const char*, 3> OffOnNames = {_rsOff, _rsOn, _rsAuto};
// Indexed directly by the stored value, so value 2 shows the adaptive protection.
constexpr std::array<const char*, 3> PowerProtNames = {_rsOff, _rsOn, _rsOnAdaptive};
// The entry after the last demagnetisation level also names the unlimited acceleration.
constexpr std::array<const char*, 5> DemagNames = {_rsOff, _rsLow, _rsHigh, _rsVeryHigh,
                                                   _rsMaximum};
// Index of the last DemagNames entry; a maximum acceleration of 0 borrows its text instead of
// showing a number.
constexpr size_t MaximumEntry = 4;
// Indexed by the stored value: 0 shows relaxed, 1 shows normal.
constexpr std::array<const char*, 2> StallProtNames = {_rsRelaxed, _rsNormal};

// Shown for the high PWM frequency only when the firmware supports it and the value sits at the
// parameter's maximum.
constexpr char _rsByRPM[] = "By RPM";

// Volts are (stored value + VoltProtOffset) / 10, so the stored value counts tenths of a volt
// above the offset.
constexpr double VoltProtScale = 10.0;
// Splits the beacon delay into minutes and seconds, e.g. 125 becomes 2 minutes and 5 seconds.
constexpr int SecondsPerMinute = 60;
// The stored acceleration is in tenths, e.g. 25 shows as 2.5 per millisecond.
constexpr double MaxAccelerationScale = 10.0;
// A current-sense calibration of this value changes nothing.
constexpr int CurrSenseCalNeutral = 100;
// S.BUS channel values above 16 show as off, e.g. 5 shows "CH 5" and 17 shows off.
constexpr uint16_t HighestSbusChannel = 16;
// S.Port ids above 28 show as off, and so does 0.
constexpr uint16_t HighestSportPhysicalId = 28;
// A brake that is only on or off brakes with full force.
constexpr uint16_t FullBrakeForce = 100;

// The bound text and ThrottleMinDifference are filled into _rsThrottle_Min_Max_Hint after the
// range body; the max-throttle hint uses the "<=" bound instead.
constexpr char ThrottleMinBound[] = ">= 1000";
constexpr char ThrottleMaxBound[] = "<= 2200";
constexpr int ThrottleMinDifference = 140;

// Passed through ConvertEscapes before the note, octave and length lists are appended to it.
constexpr char MusicNoteFormatHint[] = "Music Note format = [Note][Octave][Length]";
// The note table's rows up to B; the rows after it are pauses.
constexpr size_t NamedNoteRows = 17;

// Number, one space, then unit, e.g. 24 with kHz gives "24 kHz".
QString WithUnit(uint16_t Value, const char* Unit) {
    return FormatStr("%d %s", {Value, Unit});
}

// Zero always gives the off text, whatever Text holds; callers build Text before the test.
QString OffOr(uint16_t Value, const QString& Text) {
    return Value == 0 ? QString(_rsOff) : Text;
}

// Each LED channel owns two bits, LedChannelOnBits shifted by 2 per channel, and shows on only
// when all of its bits are set. Each channel's word is followed by a space, so the text ends in a
// space.
QString LedControlDesc(uint8_t LedCount, uint16_t Value) {
    QString Text;
    for (int Channel = 0; Channel < LedCount; ++Channel) {
        const uint16_t Bits = LedChannelOnBits << (2 * Channel);
        Text += (Value & Bits) == Bits ? _rsOn : _rsOff;
        Text += ' ';
    }
    return Text;
}

// Below one minute only the seconds are shown, two digits wide (7 gives "07 sec"); from 60 up it
// shows minutes:seconds (125 gives "2:05 min").
QString BeaconDelayDesc(uint16_t Value) {
    if (Value == 0)
        return _rsOff;
    if (Value < SecondsPerMinute)
        return FormatStr("%.2d %s", {Value, _rssec});
    return FormatStr("%d:%.2d %s", {Value / SecondsPerMinute, Value % SecondsPerMinute, _rsmin});
}

// Shows the deviation from 100 as a signed percentage: 100 gives "+/- 0%", 110 gives "+10%", 95
// gives "-5%".
QString CurrSenseCalDesc(uint16_t Value) {
    const double Delta = Value - CurrSenseCalNeutral;
    if (Delta == 0)
        return FormatStr("+/- %.0f%s", {Delta, _rsPercentSign});
    if (Delta > 0)
        return FormatStr("+%.0f%s", {Delta, _rsPercentSign});
    return FormatStr("%.0f%s", {Delta, _rsPercentSign});
}

// The default value means music is off; any other value is split into a high nibble (length) and a
// low nibble (interval), e.g. 0x35 gives "Length 03 Interval 05".
QString NoteConfigDesc(uint16_t Value) {
    if (Value == DEFAULT32_Eep_Note_Config)
        return FormatStr("%s %s", {_rsMusic, _rsOff});
    return FormatStr("Length %.2d Interval %.2d", {Value >> 4, Value & 0x0F});
}

// One line per value from Min to Max, each led by a newline, then a blank line and the default's
// text. Every text comes back from TVorlek::GetParameterValueDesc, so it shows the unknown text
// for values that method rejects.
QString ListBody(const TVorlek& V, TVorlekParameterID ID, uint16_t Min, uint16_t Max,
                 uint16_t Default) {
    QString Text;
    for (int Value = Min; Value <= Max; ++Value) {
        Text = FormatStr("%s\n%s", {Text, V.GetParameterValueDesc(ID, Value)});
    }
    return FormatStr("%s\n\n%s = %s", {Text, _rsDefault, V.GetParameterValueDesc(ID, Default)});
}

// When the lowest value switches the parameter off (or to automatic) and the rest is a range,
// the switch is named apart from the range.
QString RangeBody(const TVorlek& V, TVorlekParameterID ID, uint16_t Min, uint16_t Max,
                  uint16_t Default) {
    const auto T = [&V, ID](int Value) {
        return V.GetParameterValueDesc(ID, static_cast<uint16_t>(Value));
    };
    const QString Lowest = T(Min);
    // With fewer than three values, or when the lowest value is neither off nor auto, the range
    // runs plainly from lowest to highest. Otherwise, e.g. Min 0 showing off with Max 10, it reads
    // "off, <text of 1> .. <text of 10>".
    if (Max - Min < 2 || (Lowest != _rsOff && Lowest != _rsAuto)) {
        return FormatStr("\n%s: %s .. %s\n%s: %s",
                         {_rsValue_Range, Lowest, T(Max), _rsDefault, T(Default)});
    }
    return FormatStr("\n%s: %s, %s .. %s\n%s: %s",
                     {_rsValue_Range, Lowest, T(Min + 1), T(Max), _rsDefault, T(Default)});
}

// Adds lines naming 0 as all off and Max as all on, then the bit pair of each LED: LED1 gives bits
// 0,1 and LED2 gives bits 2,3.
QString LedControlBody(const TVorlek& V, uint16_t Min, uint16_t Max, uint16_t Default) {
    QString Text = RangeBody(V, Eep_Pgm_LED_Control_ID, Min, Max, Default);
    Text = FormatStr("%s\n%d = %s %s\n%d = %s %s", {Text, 0, _rsAll, _rsOff, Max, _rsAll, _rsOn});
    for (int Channel = 1; Channel <= V._HW_LED_Count(); ++Channel) {
        Text = FormatStr("%s\n%s%d = %s %d,%d",
                         {Text, _rsLED, Channel, _rsBits, 2 * Channel - 2, 2 * Channel - 1});
    }
    return Text;
}

QString MusicScriptBody() {
    QString Text = ConvertEscapes(MusicNoteFormatHint);
    Text = FormatStr("%s\n\nValid Music Notes:\n", {Text});
    // Only the named-note rows are listed; a row whose Value equals the previous row's is an alias
    // and is put in parentheses straight after it, while other rows are separated by a comma.
    Text += NotesSignAr[0].ID;
    for (size_t Row = 1; Row < NamedNoteRows; ++Row) {
        const bool SameNote = NotesSignAr[Row].Value == NotesSignAr[Row - 1].Value;
        Text = FormatStr(SameNote ? "%s(%s)" : "%s, %s", {Text, NotesSignAr[Row].ID});
    }
    Text = FormatStr("%s\n\nValid Octaves:\n", {Text});
    for (const TOctave& Octave : NoteOctaveAr)
        Text = FormatStr("%s%s, ", {Text, Octave.ID});
    Text = FormatStr("%s\n\nValid Note length:\n", {Text});
    // Lengths are listed in reverse table order, each written as a fraction "1/<ID>"; the pause
    // lengths below get the same treatment.
    for (auto Len = NoteLenAr.rbegin(); Len != NoteLenAr.rend(); ++Len) {
        Text = FormatStr("%s1/%s, ", {Text, Len->ID});
    }
    Text = FormatStr("%s\n\nMusic Pause format = P[Length]\nValid Pause length:\n", {Text});
    for (auto Len = PauseLenAr.rbegin(); Len != PauseLenAr.rend(); ++Len) {
        Text = FormatStr("%sP 1/%s, ", {Text, Len->ID});
    }
    Text =
        FormatStr("%s\n\n\"1/\" for length values and spaces in script text are optional.", {Text});
    Text = FormatStr("%s\n\"A42\" equals \"A4 1/2\" and \"P128\" equals \"P 1/128\".", {Text});
    // MusicNoteCount caps how many notes a script may hold.
    return FormatStr("%s\n\nA Script may consist of up to %d Music Notes.", {Text, MusicNoteCount});
}

// A few ids get their own hint text. The other setup ids between ramp-up power and high PWM
// frequency get a range body, and every remaining id gets an empty body.
QString HintBody(const TVorlek& V, TVorlekParameterID ID, uint16_t Min, uint16_t Max,
                 uint16_t Default) {
    switch (ID) {
        case Eep_Pgm_Direction_ID:
        case Eep_Pgm_Demag_Comp_ID:
            return ListBody(V, ID, Min, Max, Default);
        case Eep_Pgm_Enable_Throttle_Cal_ID:
            return FormatStr("%s\n%s", {ListBody(V, ID, Min, Max, Default),
                                        ConvertEscapes(_rsEnable_Throttel_Calibration_hint)});
        case Eep_Pgm_Min_Throttle_ID:
            return FormatStr(_rsThrottle_Min_Max_Hint, {RangeBody(V, ID, Min, Max, Default),
                                                        ThrottleMinBound, ThrottleMinDifference});
        case Eep_Pgm_Max_Throttle_ID:
            return FormatStr(_rsThrottle_Min_Max_Hint, {RangeBody(V, ID, Min, Max, Default),
                                                        ThrottleMaxBound, ThrottleMinDifference});
        case Eep_Pgm_Beep_Strength_ID:
            return FormatStr("%s\n\n%s",
                             {RangeBody(V, ID, Min, Max, Default), _rsBeepStrengthAddHint});
        case Eep_Pgm_Beacon_Strength_ID:
            return FormatStr("%s\n\n%s", {RangeBody(V, ID, Min, Max, Default),
                                          ConvertEscapes(_rsBeaconStrengthAddHint)});
        case Eep_Pgm_LED_Control_ID:
            return LedControlBody(V, Min, Max, Default);
        case Eep_Note_Array_ID:
            return MusicScriptBody();
        default:
            break;
    }
    // Relies on the enum order: every id between these two that has no case above falls into the
    // range text.
    if (ID >= Eep_Pgm_Rampup_Pwr_ID && ID <= Eep_Pgm_Pwm_Frequency_Hi_ID) {
        return RangeBody(V, ID, Min, Max, Default);
    }
    return QString();  // revisions and the fields the user does not set
}

}  // namespace

// Ids outside revisions..high PWM frequency, and values outside the parameter's range, give the
// unknown text. The array lookups below index by Value (or Value - 1) after this check.
QString TVorlek::GetParameterValueDesc(TVorlekParameterID ID, uint16_t Value) const {
    if (ID < Eep_FW_Main_Revision_ID || ID > Eep_Pgm_Pwm_Frequency_Hi_ID ||
        !IsParameterValueInRange(ID, Value)) {
        return _rsUnknown;
    }
    switch (ID) {
        case Eep_Pgm_Direction_ID:
            // Direction values start at 1, so value 1 gives the first name.
            return DirectionNames[Value - 1];
        case Eep_Pgm_Rampup_Pwr_ID:
            return WithUnit(Value, _rsPercentSign);
        case Eep_Pgm_Pwm_Frequency_ID:
        case Eep_Pgm_Pwm_Frequency_Lo_ID:
            return WithUnit(Value, _rskHz);
        case Eep_Pgm_Comm_Timing_ID:
            // A timing of 0 means automatic.
            return Value == 0 ? QString(_rsAuto) : WithUnit(Value, _rsDeg);
        case Eep_Pgm_Demag_Comp_ID:
            return DemagNames[Value - 1];
        case Eep_Pgm_Min_Throttle_ID:
        case Eep_Pgm_Center_Throttle_ID:
        case Eep_Pgm_Max_Throttle_ID:
            return FormatStr("%d", {Value});
        case Eep_Pgm_Enable_Throttle_Cal_ID:
            return OffOnNames[Value];
        case Eep_Pgm_Temp_Prot_ID:
            return OffOr(Value, WithUnit(Value, _rsDegCelsius));
        case Eep_Pgm_Volt_Prot_ID: {
            // The volts are computed even for 0, but OffOr then shows off.
            const double Volts = (Value + VoltProtOffset) / VoltProtScale;
            return OffOr(Value, FormatStr("%f %s", {Volts, _rsVoltageSign}));
        }
        case Eep_Pgm_Curr_Prot_ID:
            return OffOr(Value, WithUnit(Value, _rsAmpereSign));
        case Eep_Pgm_Enable_Power_Prot_ID:
            return PowerProtNames[Value];
        case Eep_Pgm_Brake_On_Stop_ID: {
            // Without programmable brake force, any non-zero value shows as full force, 100%.
            const uint16_t Force = IsProgrammableBrakeForceCapable() ? Value : FullBrakeForce;
            return OffOr(Value, WithUnit(Force, _rsPercentSign));
        }
        case Eep_Pgm_Beep_Strength_ID:
        case Eep_Pgm_Beacon_Strength_ID:
            return OffOr(Value, FormatStr("%d", {Value}));
        case Eep_Pgm_Beacon_Delay_ID:
            return BeaconDelayDesc(Value);
        case Eep_Pgm_LED_Control_ID:
            return LedControlDesc(_HW_LED_Count(), Value);
        case Eep_Pgm_Max_Acceleration_ID:
            if (Value == 0)
                return DemagNames[MaximumEntry];
            return FormatStr("%.1f%s", {Value / MaxAccelerationScale, _rsPercent_per_millisecond});
        case Eep_Pgm_Nondamped_Mode_ID:
            // Only exactly 1 shows on; every other value shows off.
            return OffOnNames[Value == 1 ? 1 : 0];
        case Eep_Pgm_Curr_Sense_Cal_ID:
            return CurrSenseCalDesc(Value);
        case Eep_Note_Config_ID:
            return NoteConfigDesc(Value);
        case Eep_Pgm_Sine_Mode_ID:
        case Eep_Pgm_Auto_Tlm_Mode_ID:
            return OffOnNames[Value];
        case Eep_Pgm_Stall_Prot_ID:
            return StallProtNames[Value];
        case Eep_Pgm_SBUS_Channel_ID:
            return Value > HighestSbusChannel ? QString(_rsOff) : FormatStr("CH %d", {Value});
        case Eep_Pgm_SPORT_Physical_ID_ID:
            return Value > HighestSportPhysicalId ? QString(_rsOff)
                                                  : OffOr(Value, FormatStr("%d", {Value}));
        case Eep_Pgm_Pwm_Frequency_Hi_ID:
            // "By RPM" replaces the number only at the parameter's maximum and only on capable
            // firmware.
            if (IsPwmFreqHiByRPMcapable() && Value == GetParameterMax(ID))
                return _rsByRPM;
            return WithUnit(Value, _rskHz);
        default:
            return FormatStr("%d", {Value});  // the revisions
    }
}

// Empty for a parameter that does not exist. Otherwise there is one entry per value from Min to
// Max inclusive; the int loop counter keeps a Max of 65535 from wrapping around the loop.
TParameterValueDescList TVorlek::GetParameterValueDescList(TVorlekParameterID ID) const {
    TParameterValueDescList List;
    if (!IsParameterExisting(ID))
        return List;
    uint16_t Min = 0, Max = 0;
    GetParameterMinMaxRange(ID, Min, Max);
    for (int Value = Min; Value <= Max; ++Value) {
        const auto V = static_cast<uint16_t>(Value);
        List.push_back({GetParameterValueDesc(ID, V), V});
    }
    return List;
}

// The layout, MCU and name ids have no default: asking for their hint abandons the caller's
// operation silently.
QString TVorlek::GetParameterHint(TVorlekParameterID ID) const {
    if (!IsParameterExisting(ID))
        return QString();
    uint16_t Min = 0, Max = 0;
    GetParameterMinMaxRange(ID, Min, Max);
    const uint16_t Default = GetParameterValueDefault(ID);
    QString Body = HintBody(*this, ID, Min, Max, Default);
    // The colon is added only when there is a body, so a parameter without a hint gives just its
    // label.
    if (!Body.isEmpty())
        Body.prepend(':');
    return FormatStr("%s%s", {GetParameterLabel(ID), Body});
}
