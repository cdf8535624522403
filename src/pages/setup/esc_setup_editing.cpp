// The ESC Setup page's editing rules: one change handler writes a moved control into the working
// settings after the coupling rules between parameters; undo and default buttons; the repair
// checks of invalid pairs; LEDs, name, throttle calibration and the music editor.

#include "foundation/feedback/main_image_list.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/lang_res.h"
#include "foundation/util/string_format.h"
#include "operations/manager/interface_manager.h"
#include "pages/setup/esc_setup_page.h"
#include "pages/setup/setup_widgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// The least distance between minimum and maximum throttle, in the parameter's own units.
constexpr int ThrottleGap = 140;
constexpr int LedMaskBits = 3;
// A note byte with this value counts as empty. A tune made only of such bytes counts as its
// default.
constexpr uint8_t EmptyNote = 0xFF;
constexpr QSize ButtonImageSize(16, 16);

// RepairToDefaults passes these texts through ConvertEscapes before it shows them.
const char* const MinMaxThrottleInvalid =
    "Invalid Min/Max Throttle parameter value combination was found\\nParameters will be set to "
    "default.";
const char* const CenterThrottleInvalid =
    "Invalid PPM Center Throttle parameter value was found\\nParameter will be set to default.";
const char* const PwmFrequencyLoHiInvalid =
    "Invalid Low/High PWM Frequency value combination was found\\nParameters will be set to "
    "default.";

bool NoteArraysDiffer(const TVorlek& A, const TVorlek& B) {
    return A._Eep_Note_Array() != B._Eep_Note_Array();
}

bool NoteArrayEmpty(const TVorlek& V) {
    const TEep_Note_Array& Notes = V._Eep_Note_Array();
    // Also true for an array of zero length.
    return std::all_of(Notes.begin(), Notes.end(), [](uint8_t B) { return B == EmptyNote; });
}

}  // namespace

// Reads the slider position, not the working settings. A parameter without a slider gives 0, which
// the coupling rules then use as a bound.
int TfraESCCombos::TrackBarPos(TVorlekParameterID ID) const {
    const QSlider* Bar = ParamGroupAr[ID].scBar;
    return Bar ? Bar->value() : 0;
}

// ---- The shared change handler

void TfraESCCombos::ParamControlChange(QObject* Sender) {
    // FUpdating keeps the handler from running inside itself: a control set while a change is
    // being handled may signal again, and that call must return at once. TClear resets the flag on
    // every exit, the early returns included.
    if (FUpdating)
        return;
    FUpdating = true;
    struct TClear {
        bool& Flag;
        ~TClear() { Flag = false; }
    } Clear{FUpdating};

    int Value = 0;
    // The sender's tag holds the parameter ID. Untagged senders and IDs out of range are ignored.
    const auto ID = static_cast<TVorlekParameterID>(TagOf(Sender));
    if (ID == Eep_Invalid_ID || ID >= VorlekParameterCount)
        return;
    // Only a slider's position is read here. For the LEDs, CoupleValue works out the value.
    if (qobject_cast<QSlider*>(Sender))
        Value = TrackBarPos(ID);
    if (!CoupleValue(Sender, ID, Value))
        return;
    // The value written is the one after the coupling rules, so it can differ from the slider
    // position.
    Work().SetParameterValue(ID, static_cast<uint16_t>(Value));
    RefreshAfterChange(ID);
    UpdateUndoDefaultButtons();
}

// The coupling rules between parameters. False when the change is dropped: a repair check found
// the pair invalid and already reset it.
bool TfraESCCombos::CoupleValue(QObject* Sender, TVorlekParameterID ID, int& Value) {
    // Both bounds are read from the sliders, not from the working settings.
    const int Min = TrackBarPos(Eep_Pgm_Min_Throttle_ID);
    const int Max = TrackBarPos(Eep_Pgm_Max_Throttle_ID);
    switch (ID) {
        case Eep_Pgm_Min_Throttle_ID:
            if (!CheckMinMaxThrottle())
                return false;
            // Example: Max 1000 and a new Min 900: 1000-900 = 100 is below 140, so Min becomes
            // 860. When Max itself is below 140 there is no clamp.
            if (Max - Value < ThrottleGap && Max >= ThrottleGap)
                Value = Max - ThrottleGap;
            return true;
        case Eep_Pgm_Center_Throttle_ID:
            if (!CheckCenterThrottle())
                return false;
            // Center is kept strictly between Min and Max. Example: Min 100, Max 500, Center 50
            // becomes 101. When Min and Max are only 1 apart the second clamp wins, e.g. Min 100
            // and Max 101 give 100.
            if (Value - Min < 1)
                Value = Min + 1;
            if (Max - Value < 1)
                Value = Max - 1;
            return true;
        case Eep_Pgm_Max_Throttle_ID:
            if (!CheckMinMaxThrottle())
                return false;
            // Example: Min 300 and a new Max 350 make Max 440.
            if (Value - Min < ThrottleGap)
                Value = Min + ThrottleGap;
            return true;
        case Eep_Pgm_Pwm_Frequency_Lo_ID:
            if (!CheckPwmFrequencyLoHi())
                return false;
            // Low frequency is never above high, and high is never below low, each measured
            // against the other slider.
            Value = std::min(Value, TrackBarPos(Eep_Pgm_Pwm_Frequency_Hi_ID));
            return true;
        case Eep_Pgm_Pwm_Frequency_Hi_ID:
            if (!CheckPwmFrequencyLoHi())
                return false;
            Value = std::max(Value, TrackBarPos(Eep_Pgm_Pwm_Frequency_Lo_ID));
            return true;
        case Eep_Pgm_LED_Control_ID:
            Value = LedToggledValue(Sender);
            return true;
        case Eep_Name_ID:
            NameChange();
            return true;
        default:
            return true;
    }
}

// The LED control value with the sender's LED toggled: a lit LED clears both of its bits, a dark
// one sets them.
int TfraESCCombos::LedToggledValue(QObject* Sender) const {
    // Lit is judged from the colour of the drawn shape, so the toggle follows what is on screen
    // rather than the stored bits. Example: value 0 and LED 0 dark give 0 | 3 = 3.
    int Value = Work().GetParameterValue(Eep_Pgm_LED_Control_ID);
    for (int I = 0; I < LedCount; ++I) {
        if (Sender != ArLed[I].Shape && Sender != ArLedLbl[I])
            continue;
        const int Mask = LedMaskBits << (2 * I);
        const bool Lit = ArLed[I].Shape->Fill() != LedColorTable[_LedOff];
        return Lit ? (Value & ~Mask) : (Value | Mask);
    }
    // A sender that is neither an LED shape nor an LED label leaves the value unchanged.
    return Value;
}

// The edit is written back only when the settings keep another name than the one typed, so the
// cursor stays where it is while the user types (a blank between two words included).
void TfraESCCombos::NameChange() {
    const QString Text = TrimText(edt_Eep_Name->text());
    if (Text != Work()._Eep_Name())
        Work().Set_Eep_Name(Text);
    // Signals are blocked so that rewriting the edit does not run the change handler again.
    if (Work()._Eep_Name() != Text) {
        const QSignalBlocker Block(edt_Eep_Name);
        edt_Eep_Name->setText(Work()._Eep_Name());
    }
}

// Leaving the edit shows the name exactly as stored (without the blanks around it).
void TfraESCCombos::NameEditingFinished() {
    if (!Fifm || edt_Eep_Name->text() == Work()._Eep_Name())
        return;
    const QSignalBlocker Block(edt_Eep_Name);
    edt_Eep_Name->setText(Work()._Eep_Name());
}

// After a write: the LEDs are redrawn from the value. Calibration and name need nothing, since
// their controls already show the value. Direction, beacon strength, beacon delay and sine mode
// also update which controls are enabled.
void TfraESCCombos::RefreshAfterChange(TVorlekParameterID ID) {
    switch (ID) {
        case Eep_Pgm_LED_Control_ID:
            UpdateLEDs();
            return;
        case Eep_Pgm_Enable_Throttle_Cal_ID:
        case Eep_Name_ID:
            return;
        case Eep_Pgm_Direction_ID:
        case Eep_Pgm_Beacon_Strength_ID:
        case Eep_Pgm_Beacon_Delay_ID:
        case Eep_Pgm_Sine_Mode_ID:
            // These decide which other settings apply.
            UpdateParamControl(ID);
            UpdateEnabledState();
            return;
        default:
            UpdateParamControl(ID);
    }
}

void TfraESCCombos::LEDShapeMouseUp(QObject* Sender, Qt::MouseButton Button) {
    // Other mouse buttons on an LED are ignored.
    if (Button == Qt::LeftButton)
        ParamControlChange(Sender);
}

void TfraESCCombos::cbx_Eep_Pgm_Enable_Throttle_CalChange() {
    if (!Fifm)
        return;
    // Written directly, outside ParamControlChange, so no coupling rule applies.
    Work().Set_Eep_Pgm_Enable_Throttle_Cal(cbx_Eep_Pgm_Enable_Throttle_Cal->isChecked() ? 1 : 0);
    UpdateUndoDefaultButtons();
}

// ---- Repair checks

void TfraESCCombos::RepairToDefaults(const char* Warning,
                                     std::initializer_list<TVorlekParameterID> IDs) {
    // Warns first, then resets every listed parameter before any control is refreshed, so no
    // control is refreshed while its partner still holds the invalid value.
    ShowWarningMsg(ConvertEscapes(QString::fromLatin1(Warning)));
    for (TVorlekParameterID ID : IDs)
        Work().SetParameterValueToDefault(ID);
    for (TVorlekParameterID ID : IDs)
        UpdateParamControl(ID);
}

bool TfraESCCombos::CheckMinMaxThrottle() {
    const TVorlek& V = Work();
    const int Min = V.GetParameterValue(Eep_Pgm_Min_Throttle_ID);
    const int Max = V.GetParameterValue(Eep_Pgm_Max_Throttle_ID);
    // Valid when Min < Max, Max is at least 140, and Min leaves 140 below the upper limit of the
    // Max parameter. Example: a limit of 1000 allows Min up to 860.
    if (Min < Max && Max >= ThrottleGap &&
        Min <= V.GetParameterMax(Eep_Pgm_Max_Throttle_ID) - ThrottleGap)
        return true;
    RepairToDefaults(MinMaxThrottleInvalid, {Eep_Pgm_Min_Throttle_ID, Eep_Pgm_Max_Throttle_ID});
    return false;
}

bool TfraESCCombos::CheckCenterThrottle() {
    const TVorlek& V = Work();
    const int Center = V.GetParameterValue(Eep_Pgm_Center_Throttle_ID);
    // An ESC without a center parameter always passes. Otherwise Center must lie strictly between
    // Min and Max as stored in the working settings.
    if (!V.IsParameterValid(Eep_Pgm_Center_Throttle_ID) ||
        (V.GetParameterValue(Eep_Pgm_Min_Throttle_ID) < Center &&
         Center < V.GetParameterValue(Eep_Pgm_Max_Throttle_ID)))
        return true;
    RepairToDefaults(CenterThrottleInvalid, {Eep_Pgm_Center_Throttle_ID});
    return false;
}

bool TfraESCCombos::CheckPwmFrequencyLoHi() {
    const TVorlek& V = Work();
    // Equal low and high frequencies pass.
    if (V._Eep_Pgm_Pwm_Frequency_Hi() >= V._Eep_Pgm_Pwm_Frequency_Lo())
        return true;
    RepairToDefaults(PwmFrequencyLoHiInvalid,
                     {Eep_Pgm_Pwm_Frequency_Lo_ID, Eep_Pgm_Pwm_Frequency_Hi_ID});
    return false;
}

// ---- Undo and default buttons

void TfraESCCombos::SetUndoDefaultButton(QToolButton* Button, bool Enabled, bool IsUndo) {
    if (!Button)
        return;
    // A disabled button is also hidden, gets the "none" image and has no tooltip.
    Button->setEnabled(Enabled);
    Button->setVisible(Enabled);
    Button->setToolTip(
        Enabled ? QString::fromLatin1(IsUndo ? _rsUndoChanges : _rsRestoreFactoryDefaultValue)
                : QString());
    using namespace MainImageIndex;
    const int Image =
        IsUndo ? (Enabled ? Undo : UndoNone) : (Enabled ? RestoreDefault : RestoreDefaultNone);
    Button->setIcon(MainImage(Image));
    Button->setIconSize(ButtonImageSize);
}

void TfraESCCombos::UpdateUndoDefaultButtons() {
    if (!Fifm)
        return;
    const TVorlek& W = Work();
    const TVorlek& S = Stored();
    // The name's default is empty, so its default button shows whenever a name is set.
    SetUndoDefaultButton(sbtnDEFAULT_Eep_Name, !W._Eep_Name().isEmpty(), false);
    SetUndoDefaultButton(sbtnUNDO_Eep_Name, W._Eep_Name() != S._Eep_Name(), true);
    // The calibration buttons need calibration to be enabled, not only a changed or non-default
    // value.
    const bool CalEnabled = W.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID);
    SetUndoDefaultButton(
        sbtnUNDO_Misc,
        CalEnabled && W._Eep_Pgm_Enable_Throttle_Cal() != S._Eep_Pgm_Enable_Throttle_Cal(), true);
    SetUndoDefaultButton(sbtnDEFAULT_Misc,
                         CalEnabled && !W.IsParameterValueDefault(Eep_Pgm_Enable_Throttle_Cal_ID),
                         false);

    for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        const TVorlekParameterControlGroup& G = ParamGroupAr[ID];
        // Calibration is handled above. A parameter without a group box on this page gets no
        // buttons.
        if (ID == Eep_Pgm_Enable_Throttle_Cal_ID || !G.GroupBox)
            continue;
        bool Undo = W.GetParameterValue(ID) != S.GetParameterValue(ID);
        bool Default = !W.IsParameterValueDefault(ID);
        // The tune's config row also covers the note array: undo when the notes differ from the
        // stored ones, default unless every note byte is empty.
        if (ID == Eep_Note_Config_ID) {
            Undo = Undo || NoteArraysDiffer(W, S);
            Default = Default || !NoteArrayEmpty(W);
        } else if (ID == Eep_Pgm_Temp_Prot_ID && !W.IsParameterEnabled(ID)) {
            Undo = false;
            Default = false;
        }
        SetUndoDefaultButton(G.btnUndo, Undo, true);
        SetUndoDefaultButton(G.btnDef, Default, false);
    }
}

// Checked in order: the tune, calibration, name, LEDs, then any button whose object name contains
// "undo" and whose tag lies in 1 to LastVorlekParameterID. Calibration and name are undone through
// their controls rather than by writing the settings here.
void TfraESCCombos::UndoButtonClick(QToolButton* Button) {
    const int ID = TagOf(Button);
    if (Button == ParamGroupAr[Eep_Note_Config_ID].btnUndo) {
        OpenMusicEditor();
    } else if (Button == sbtnUNDO_Misc) {
        if (Work().IsParameterValid(Eep_Pgm_Enable_Throttle_Cal_ID))
            cbx_Eep_Pgm_Enable_Throttle_Cal->setChecked(Stored()._Eep_Pgm_Enable_Throttle_Cal() !=
                                                        0);
    } else if (Button == sbtnUNDO_Eep_Name) {
        edt_Eep_Name->setText(Stored()._Eep_Name());
    } else if (Button == ParamGroupAr[Eep_Pgm_LED_Control_ID].btnUndo) {
        // LEDs have no slider, so the stored value is written directly and ParamControlChange is
        // not involved.
        Work().Set_Eep_Pgm_LED_Control(Stored()._Eep_Pgm_LED_Control());
        UpdateLEDs();
        UpdateUndoDefaultButtons();
    } else if (AsciiLowerCase(Button->objectName()).contains(QLatin1String("undo")) && ID >= 1 &&
               ID <= LastVorlekParameterID) {
        // The track bar's change runs the change handler, so the coupling rules apply.
        if (QSlider* Bar = ParamGroupAr[ID].scBar)
            Bar->setValue(Stored().GetParameterValue(static_cast<TVorlekParameterID>(ID)));
    } else {
        // Reached by a button that matches no case, such as a tag out of range.
        ShowErrorMsg(QStringLiteral("Internal Error: sbtnUNDO_Click"));
    }
}

// Same order of checks as the undo buttons. Calibration takes its default from the working
// settings; a slider takes its default from the stored settings.
void TfraESCCombos::DefaultButtonClick(QToolButton* Button) {
    const int ID = TagOf(Button);
    if (Button == ParamGroupAr[Eep_Note_Config_ID].btnDef) {
        OpenMusicEditor();
    } else if (Button == sbtnDEFAULT_Misc) {
        if (Work().IsParameterValid(Eep_Pgm_Enable_Throttle_Cal_ID))
            cbx_Eep_Pgm_Enable_Throttle_Cal->setChecked(
                Work().GetParameterValueDefault(Eep_Pgm_Enable_Throttle_Cal_ID) != 0);
    } else if (Button == ParamGroupAr[Eep_Pgm_LED_Control_ID].btnDef) {
        Work().SetParameterValueToDefault(Eep_Pgm_LED_Control_ID);
        UpdateLEDs();
        UpdateUndoDefaultButtons();
    } else if (Button == sbtnDEFAULT_Eep_Name) {
        // Clearing the edit sets the empty name, which is the name's default.
        edt_Eep_Name->clear();
    } else if (AsciiLowerCase(Button->objectName()).contains(QLatin1String("default")) && ID >= 1 &&
               ID <= LastVorlekParameterID) {
        if (QSlider* Bar = ParamGroupAr[ID].scBar)
            Bar->setValue(Stored().GetParameterValueDefault(static_cast<TVorlekParameterID>(ID)));
    } else {
        ShowErrorMsg(QStringLiteral("Internal Error: sbtnDEFAULT_Click"));
    }
}

// A tune is edited as a whole in the music editor, where its undo and default live too.
void TfraESCCombos::OpenMusicEditor() {
    if (!Fifm)
        return;
    const TVorlekParameterControlGroup& G = ParamGroupAr[Eep_Note_Config_ID];
    // The tune row's label and buttons are hidden while the editor is open. Afterwards the label
    // is shown again, and the buttons are left to UpdateUndoDefaultButtons, which shows only the
    // enabled ones.
    for (QWidget* Widget : {static_cast<QWidget*>(G.lbl), static_cast<QWidget*>(G.btnUndo),
                            static_cast<QWidget*>(G.btnDef)})
        if (Widget)
            Widget->hide();
    // The tune's control is refreshed only when the editor returns true.
    if (Fifm->DoShowMusicEditor())
        UpdateParamControl(Eep_Note_Config_ID);
    if (G.lbl)
        G.lbl->show();
    UpdateEnabledState();
    UpdateUndoDefaultButtons();
}
