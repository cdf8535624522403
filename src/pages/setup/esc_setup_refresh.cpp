// The ESC Setup page's refresh: every control from the working settings, the description texts,
// the placement on the grid, the greyed state, the frame size and the tab order.

#include "foundation/constants.h"
#include "foundation/lang_res.h"
#include "foundation/util/string_format.h"
#include "pages/setup/esc_setup_page.h"
#include "pages/setup/setup_widgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace {

// Text and box colours are ARGB with full alpha; Transparent has alpha 0, which TShapeBox paints
// as no brush and no pen.
constexpr QRgb Black = 0xFF000000;
constexpr QRgb Grey = 0xFF808080;
constexpr QRgb Navy = 0xFF000080;
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb ValueBoxFill = 0xFFFF895E;
constexpr QRgb ValueBoxStroke = 0xFF808080;
constexpr QRgb Transparent = 0;
// Each LED takes two bits of the LED control value, and this mask needs both set: LED 1 uses 3 <<
// 2, which is 12 (bits 2 and 3).
constexpr int LedMaskBits = 3;
// Setups with a layout revision below this get no input-protocol lines in the description hint.
constexpr uint8_t FirstInputProtocolLayout = 41;
// The frame is always at least tall enough for this grid row, even when every group above it is
// hidden.
constexpr int LastGroupRow = 8;

// The per-parameter refreshes in the order the page runs them; the throttle-calibration check
// box comes after the first two, the LEDs after the beacon group.
constexpr std::array<TVorlekParameterID, 2> FirstRefreshed = {Eep_Pgm_Pwm_Frequency_ID,
                                                              Eep_Pgm_Direction_ID};
// Runs between the throttle-calibration check box and the LEDs; each entry only sets its slider
// and value text.
constexpr std::array<TVorlekParameterID, 12> MiddleRefreshed = {
    Eep_Pgm_Rampup_Pwr_ID,   Eep_Pgm_Comm_Timing_ID,       Eep_Pgm_Min_Throttle_ID,
    Eep_Pgm_Max_Throttle_ID, Eep_Pgm_Beep_Strength_ID,     Eep_Pgm_Beacon_Strength_ID,
    Eep_Pgm_Beacon_Delay_ID, Eep_Pgm_Demag_Comp_ID,        Eep_Pgm_Center_Throttle_ID,
    Eep_Pgm_Temp_Prot_ID,    Eep_Pgm_Enable_Power_Prot_ID, Eep_Pgm_Brake_On_Stop_ID};
// Runs after the LEDs and before the name; the page skips any ID the ESC does not report as valid.
constexpr std::array<TVorlekParameterID, 13> LastRefreshed = {
    Eep_Pgm_Volt_Prot_ID,       Eep_Pgm_Curr_Prot_ID,         Eep_Pgm_Max_Acceleration_ID,
    Eep_Pgm_Nondamped_Mode_ID,  Eep_Pgm_Curr_Sense_Cal_ID,    Eep_Note_Config_ID,
    Eep_Pgm_Sine_Mode_ID,       Eep_Pgm_Auto_Tlm_Mode_ID,     Eep_Pgm_Stall_Prot_ID,
    Eep_Pgm_SBUS_Channel_ID,    Eep_Pgm_SPORT_Physical_ID_ID, Eep_Pgm_Pwm_Frequency_Lo_ID,
    Eep_Pgm_Pwm_Frequency_Hi_ID};

// A grid cell (column, row, both from 1) and the object name of the group box placed in it, looked
// up with findChild.
struct TPlacement {
    int Col;
    int Row;
    const char* Group;
};

// The grid as the page first fills it.
constexpr std::array<TPlacement, 30> GridPlacement = {{
    {1, 1, "grb_Eep_Name"},
    {2, 1, "grb_ESC_Description"},
    {3, 1, "grb_Misc"},
    {4, 1, "grb_Eep_Pgm_LED_Control"},
    {1, 2, "grb_Eep_Pgm_Rampup_Pwr"},
    {2, 2, "grb_Eep_Pgm_Direction"},
    {3, 2, "grb_Eep_Pgm_Ppm_Min_Throttle"},
    {4, 2, "grb_Eep_Pgm_Beep_Strength"},
    {1, 3, "grb_Eep_Pgm_Temp_Prot_Enable"},
    {2, 3, "grb_Eep_Pgm_Demag_Comp"},
    {3, 3, "grb_Eep_Pgm_Ppm_Max_Throttle"},
    {4, 3, "grb_Eep_Pgm_Beacon_Strength"},
    {1, 4, "grb_Eep_Pgm_Enable_Power_Prot"},
    {2, 4, "grb_Eep_Pgm_Comm_Timing"},
    {3, 4, "grb_Eep_Pgm_Ppm_Center_Throttle"},
    {4, 4, "grb_Eep_Pgm_Beacon_Delay"},
    {1, 5, "grb_Eep_Pgm_Volt_Prot"},
    {2, 5, "grb_Eep_Pgm_Max_Acceleration"},
    {3, 5, "grb_Eep_Pgm_Brake_On_Stop"},
    // Only one of the two PWM frequency groups is valid for a given revision.
    {4, 5, "grb_Eep_Pgm_Pwm_Frequency_Lo"},
    {4, 5, "grb_Eep_Pgm_Pwm_Freq"},
    {1, 6, "grb_Eep_Pgm_Curr_Prot"},
    {2, 6, "grb_Eep_Pgm_Curr_Sense_Cal"},
    {3, 6, "grb_Eep_Pgm_Nondamped_Mode"},
    {4, 6, "grb_Eep_Pgm_Pwm_Frequency_Hi"},
    {1, 7, "grb_Eep_Pgm_Sine_Mode"},
    {2, 7, "grb_Eep_Pgm_Auto_Tlm_Mode"},
    {3, 7, "grb_Eep_Pgm_Stall_Prot"},
    {4, 7, "grb_Eep_Note_Config"},
    {1, 8, "grb_Eep_Pgm_SBUS_Channel"},
}};

// True for every status that IsSetupRecognised rejects, so the page shows placeholders instead of
// values read from the ESC.
bool IsSetupUnread(TSetupStatus Status) {
    return !IsSetupRecognised(Status);
}

// Either pointer may be null. When disabled, the box gets a transparent fill and stroke, so it
// draws nothing, and the label turns grey.
void ShowValueBox(TShapeBox* Box, QLabel* Label, bool Enabled) {
    if (Box) {
        Box->SetFill(Enabled ? ValueBoxFill : Transparent);
        Box->SetStroke(Enabled ? ValueBoxStroke : Transparent);
    }
    if (Label)
        SetTextColor(Label, Enabled ? Black : Grey);
}

}  // namespace

// Rebuilds the whole page from Work(). Captions and slider ranges are set inside
// UpdateESCDescription before any value, so a QSlider does not clamp a new value to an old range.
// Size and tab order come last because they read the final positions and visibility.
void TfraESCCombos::UpdateControls() {
    // Re-entrant calls return at once, so a control signal raised during the refresh cannot start
    // a nested one; nothing happens before Fifm exists.
    if (FUpdating || !Fifm)
        return;
    FUpdating = true;
    ++FRefreshCount;
    // Painting is held off so the panel is not redrawn for each intermediate change.
    pnlSetupMain->setUpdatesEnabled(false);
    // Its destructor runs on every exit, including an exception, so the guard flag and painting
    // are always restored and a final repaint is queued.
    struct TEndUpdate {
        TfraESCCombos* Page;
        ~TEndUpdate() {
            Page->FUpdating = false;
            Page->pnlSetupMain->setUpdatesEnabled(true);
            Page->pnlSetupMain->update();
        }
    } EndUpdate{this};

    UpdateESCDescription();
    for (TVorlekParameterID ID : FirstRefreshed)
        UpdateParamControl(ID);
    UpdateThrottleCalCheckBox();
    for (TVorlekParameterID ID : MiddleRefreshed)
        UpdateParamControl(ID);
    UpdateLEDs();
    for (TVorlekParameterID ID : LastRefreshed)
        UpdateParamControl(ID);
    UpdateName();
    // The throttle and PWM-frequency cross-checks are skipped while restored settings are shown.
    if (!Work().IsSettingsRestored()) {
        CheckMinMaxThrottle();
        CheckCenterThrottle();
        CheckPwmFrequencyLoHi();
    }
    UpdateFrameSize();
    UpdateEnabledState();
    UpdateUndoDefaultButtons();
    UpdateTabOrder();
}

// Invalid parameters keep whatever their controls last showed. The label text comes from the
// settings object's description of the same value the slider gets.
void TfraESCCombos::UpdateParamControl(TVorlekParameterID ID) {
    const TVorlek& V = Work();
    if (!V.IsParameterValid(ID))
        return;
    const uint16_t Value = V.GetParameterValue(ID);
    const TVorlekParameterControlGroup& G = ParamGroupAr[ID];
    if (G.scBar)
        G.scBar->setValue(Value);
    if (G.lbl)
        G.lbl->setText(V.GetParameterValueDesc(ID, Value));
}

void TfraESCCombos::UpdateName() {
    edt_Eep_Name->setText(Work()._Eep_Name());
}

// Visibility was already decided by UpdateGroupCaptions in this refresh, so a hidden check box is
// left unchanged.
void TfraESCCombos::UpdateThrottleCalCheckBox() {
    if (!cbx_Eep_Pgm_Enable_Throttle_Cal->isHidden())
        cbx_Eep_Pgm_Enable_Throttle_Cal->setChecked(Work()._Eep_Pgm_Enable_Throttle_Cal() != 0);
}

// Nothing happens without the LED parameter or with no hardware LEDs, and the loop stops at the
// page's LedCount even if the hardware reports more.
void TfraESCCombos::UpdateLEDs() {
    const TVorlek& V = Work();
    if (!V.IsParameterValid(Eep_Pgm_LED_Control_ID) || V._HW_LED_Count() < 1)
        return;
    const uint16_t Control = V.GetParameterValue(Eep_Pgm_LED_Control_ID);
    for (int I = 0; I < std::min<int>(V._HW_LED_Count(), LedCount); ++I) {
        TLedToggle& Led = ArLed[I];
        const uint16_t Cap =
            V.GetParameterValue(static_cast<TVorlekParameterID>(Eep_Hw_LED_Capable_0_ID + I));
        // Only capability values up to _LedYellow pick a new on-colour; any larger value keeps the
        // LED's previous OnColor.
        if (Cap <= _LedYellow)
            Led.OnColor = LedColorTable[V.FixedHw_LED_Capable_Value(static_cast<TLedColor>(Cap))];
        const int Mask = LedMaskBits << (2 * I);
        // Example for LED 2: the mask is 48, so a control value of 48 turns it on and 16 leaves it
        // off.
        Led.IsOn = (Control & Mask) == Mask;
        Led.Shape->SetFill(Led.IsOn ? Led.OnColor : Led.OffColor);
        ArLedLbl[I]->setText(QString::fromLatin1(Led.IsOn ? _rsOn : _rsOff));
        Led.Shape->update();
    }
}

// ---- Description, captions and placement

void TfraESCCombos::UpdateESCDescription() {
    const TVorlek& V = Work();
    const QString Layout = V._Eep_ESC_Layout();
    // The pilot's settings stay on the page over an ESC whose keys fail: the page says so.
    const TVorlek& KeyState = IsSetupKeyUnusable(Stored().ReadSettingResult()) ? Stored() : V;
    if (IsSetupKeyUnusable(KeyState.ReadSettingResult())) {
        lblESC->setText(SetupKeyStateText(KeyState));
        SetTextColor(lblESC, Grey);
    } else if (Layout.isEmpty()) {
        lblESC->setText(QString::fromLatin1(_rsUnknown_ESC));
        SetTextColor(lblESC, Grey);
    } else {
        // Layout is const, so it is copied before the in-place replace; for example, "A_B" shows
        // as "A B".
        lblESC->setText(QString(Layout).replace('_', ' '));
        SetTextColor(lblESC, Navy);
    }
    grb_ESC_Description->setTitle(QString::fromLatin1(_rsInfoTitle));
    lblESC_InfoTitle->setText(FormatStr("ESC %d", {CurrentESCNum()}));

    // Groups are placed before UpdateGroupCaptions hides invalid ones, and before the frame size
    // and tab order read their positions.
    PlaceGroups();

    lblVorlek_header->setText(QStringLiteral("Vorlek_32"));
    cbx_Eep_Pgm_Enable_Throttle_Cal->setText(GetParameterLabel(Eep_Pgm_Enable_Throttle_Cal_ID));

    // The tooltip shows the last error message only when the keys are unusable; any other unread
    // state gets the generic hint.
    if (IsSetupUnread(V.ReadSettingResult())) {
        grb_ESC_Description->setToolTip(
            IsSetupKeyUnusable(V.ReadSettingResult())
                ? V.GetlastErrorMsg()
                : ConvertEscapes(
                      QStringLiteral("Setup data still invalid.\\nPlease Read a valid ESC Setup")));
        lblESCMode->setText(QStringLiteral("???"));
        SetTextColor(lblESCMode, Grey);
        lblFirmwareRevision->setText(QStringLiteral("xx.x"));
        SetTextColor(lblFirmwareRevision, Grey);
        lblVorlek_Revsion->setText(QStringLiteral("Revision:"));
        SetTextColor(lblVorlek_Revsion, Black);
        SetFontBold(lblVorlek_Revsion, false);
    } else {
        SetTextColor(grb_ESC_Description, Black);
        lblFirmwareRevision->setText(V.FirmwareRevStr());
        SetTextColor(lblFirmwareRevision, Navy);
        const bool Proto = V.IsWrongReleaseKind();
        // Proto takes precedence: a setup that is both gets only the "Proto:" caption.
        const bool Beta = !Proto && V.IsVorlek32Beta();
        lblVorlek_Revsion->setText(Proto  ? QStringLiteral("Proto:")
                                   : Beta ? QStringLiteral("Beta:")
                                          : QStringLiteral("Revision:"));
        SetTextColor(lblVorlek_Revsion, Proto || Beta ? Red : Black);
        SetFontBold(lblVorlek_Revsion, Proto || Beta);
        lblESCMode->setText(QStringLiteral("Multicopter"));
        SetTextColor(lblESCMode, Blue);
        grb_ESC_Description->setToolTip(DescriptionHint());
    }

    // Sizes both labels to their text, then puts Right on the top edge, Gap pixels past Left's
    // right edge; for example, Left at x 3 and 60 wide with Gap 3 puts Right at x 66.
    const auto PlaceRight = [](QLabel* Left, QLabel* Right, int Gap) {
        Left->adjustSize();
        Right->adjustSize();
        Right->move(Left->x() + Left->width() + Gap, 0);
    };
    lblConfigAs->move(3, 0);
    PlaceRight(lblConfigAs, lblESCMode, 3);
    PlaceRight(lblESCMode, lblMotors, 5);
    lblVorlek_header->move(3, 0);
    PlaceRight(lblVorlek_header, lblVorlek_Revsion, 3);
    PlaceRight(lblVorlek_Revsion, lblFirmwareRevision, 3);

    UpdateGroupCaptions();
}

// The fixed grid goes first and the S.PORT group is added at column 2, row 8; then CloseGridGaps
// moves groups whose usual cells would leave holes.
void TfraESCCombos::PlaceGroups() {
    for (const TPlacement& P : GridPlacement)
        PlaceGroup(P.Col, P.Row, findChild<QGroupBox*>(QString::fromLatin1(P.Group)), false);
    PlaceGroup(2, 8, ParamGroupAr[Eep_Pgm_SPORT_Physical_ID_ID].GroupBox, false);
    CloseGridGaps();
}

// Parameters the ESC does not have would leave holes; the sensing-dependent rows move up.
void TfraESCCombos::CloseGridGaps() {
    const TVorlek& V = Work();
    const auto Move = [this](TVorlekParameterID ID, int Col, int Row) {
        PlaceGroup(Col, Row, ParamGroupAr[ID].GroupBox, true);
    };
    const bool Volt = V.IsParameterValid(Eep_Pgm_Volt_Prot_ID);
    const bool Curr = V.IsParameterValid(Eep_Pgm_Curr_Prot_ID);
    // Without current protection, column 1 of row 6 is empty, so Sine Mode takes it and the groups
    // after it shift up or left.
    if (Volt && !Curr) {
        Move(Eep_Pgm_Sine_Mode_ID, 1, 6);
        Move(Eep_Pgm_Auto_Tlm_Mode_ID, 2, 6);
        Move(Eep_Pgm_Stall_Prot_ID, 1, 7);
        Move(Eep_Pgm_SBUS_Channel_ID, 2, 7);
        Move(Eep_Pgm_SPORT_Physical_ID_ID, 3, 7);
    } else if (!Volt && !Curr) {
        Move(Eep_Pgm_Sine_Mode_ID, 1, 5);
        Move(Eep_Pgm_Auto_Tlm_Mode_ID, 1, 6);
        Move(Eep_Pgm_Stall_Prot_ID, 2, 6);
        if (V.IsParameterValid(Eep_Pgm_Nondamped_Mode_ID))
            Move(Eep_Pgm_SBUS_Channel_ID, 1, 7);
        else
            Move(Eep_Pgm_SBUS_Channel_ID, 3, 6);
        Move(Eep_Pgm_SPORT_Physical_ID_ID, 2, 7);
    }
    // Without the high PWM frequency group, Note Config moves up into its cell at column 4, row 6.
    if (!V.IsParameterValid(Eep_Pgm_Pwm_Frequency_Hi_ID))
        Move(Eep_Note_Config_ID, 4, 6);
}

// Starts with the damped-mode line and grows by feeding the text so far into each format's %s, so
// every supported feature appends one line in this fixed order.
QString TfraESCCombos::HardwareInfo() const {
    const TVorlek& V = Work();
    QString List = QStringLiteral("- supports \"Damped\" mode");
    const auto Add = [&List](const char* Format) { List = FormatStr(Format, {List}); };
    Add(V.IsParameterValid(Eep_Pgm_Nondamped_Mode_ID) ? "%s (switchable to \"Non Damped Mode\")"
                                                      : "%s (always enabled)");
    if (V.IsProgrammableBrakeForceCapable())
        Add("%s\\n- supports \"Programmable brake force\"");
    if (V.IsParameterValid(Eep_Pgm_LED_Control_ID) && !V.IsShowLEDOptionFake())
        Add("%s\\n- supports \"LED Control\"");
    if (V.IsParameterValid(Eep_Pgm_Volt_Prot_ID))
        Add("%s\\n- supports \"Low Voltage Protection\"");
    // The "NOT supports" line can only appear when the positive current-protection line was not
    // added.
    if (V.IsParameterValid(Eep_Pgm_Curr_Prot_ID) && !V.IsShowCurrentProtOptionFake())
        Add("%s\\n- supports \"Current Protection\"");
    else if (V.IsCurrentProtectionFalselyHardEnabled())
        Add("%s\\n- NOT supports \"Current Protection\"");
    if (V.IsProgrammablePwmFreqMinMaxCapable())
        Add("%s\\n- supports \"Extended PWM Frequency range\"");
    if (V.IsParameterValid(Eep_Pgm_SPORT_Physical_ID_ID))
        Add("%s\\n- supports \"S.PORT\"");
    if (V.IsMissingTempProt())
        Add("%s\\n- does not support \"Temperature Protection\"");
    return ConvertEscapes(QStringLiteral("Special ESC hardware info:\\n")) + List;
}

// The heading says "Invalid" if any one of the read result, flash failure, restored settings or
// wrong release kind disqualifies the setup.
QString TfraESCCombos::DescriptionHint() const {
    const TVorlek& V = Work();
    const bool Invalid = V.ReadSettingResult() != _SetupReadSuccess || V.IsFlashFailed() ||
                         V.IsSettingsRestored() || V.IsWrongReleaseKind();
    const QString Head = FormatStr(
        Invalid ? "Invalid ESC Setup loaded for ESC# %d:" : "Valid ESC Setup loaded for ESC# %d:",
        {CurrentESCNum()});
    QString Input;
    if (V._Eep_Layout_Revision() >= FirstInputProtocolLayout) {
        const uint8_t Protocol = V.InputProtocol();
        // Protocol 0 means nothing detected yet. Any index at or past the end of sInputProtocols
        // shows as unknown instead of reading past the array.
        if (Protocol != 0) {
            const QString Name = Protocol < sInputProtocols.size()
                                     ? QString::fromLatin1(sInputProtocols[Protocol])
                                     : QString::fromLatin1(_rsUnknown);
            Input = FormatStr("\\n       Input Protocol: %s", {Name}) +
                    FormatStr("\\n       Input Frames Good: %u / Bad: %u",
                              {V.DshotGoodFrames(), V.DshotBadFrames()});
        } else {
            Input = FormatStr("\\n       Input Protocol: not yet detected");
        }
    }
    // The format has eleven %s/%d fields, filled in order; the last is an empty string.
    return Head +
           FormatStr(
               "\\n\\n       %s\\n\\n       with %s rev: %s\\n       (Eep_Layout_Rev "
               "%d)\\n       %s %s%s\\n\\n%s\\n\\n%s\\n\\n%s",
               {V._Eep_ESC_Layout(), "Vorlek_32", V.FirmwareRevStr(), V._Eep_Layout_Revision(),
                ConnectionModeStrs[CurrentConnectionMode()], CharToDisplayString(V.BootloaderRev()),
                Input, "to be used for Multicopter motors", HardwareInfo(), QString()});
}

// Each group's visibility follows IsParameterValid, and only valid groups get their title,
// tooltips and slider range. UpdateControls relies on this running before values are set.
void TfraESCCombos::UpdateGroupCaptions() {
    const TVorlek& V = Work();
    for (int Id = 0; Id < VorlekParameterCount; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        const TVorlekParameterControlGroup& G = ParamGroupAr[ID];
        if (!G.GroupBox)
            continue;
        const bool Valid = V.IsParameterValid(ID);
        G.GroupBox->setVisible(Valid);
        if (!Valid)
            continue;
        const QString Hint = ConvertEscapes(V.GetParameterHint(ID));
        G.GroupBox->setTitle(GetParameterLabel(ID));
        G.GroupBox->setToolTip(Hint);
        if (G.scBar) {
            // The maximum is set before the minimum; QSlider adjusts the other bound whenever the
            // two would cross.
            G.scBar->setMaximum(V.GetParameterMax(ID));
            G.scBar->setMinimum(V.GetParameterMin(ID));
            G.scBar->setToolTip(Hint);
        }
        if (G.lbl)
            G.lbl->setToolTip(Hint);
        if (G.Rect)
            G.Rect->setToolTip(Hint);
    }

    const bool CalValid = V.IsParameterValid(Eep_Pgm_Enable_Throttle_Cal_ID);
    cbx_Eep_Pgm_Enable_Throttle_Cal->setVisible(CalValid);
    if (CalValid)
        cbx_Eep_Pgm_Enable_Throttle_Cal->setToolTip(
            ConvertEscapes(V.GetParameterHint(Eep_Pgm_Enable_Throttle_Cal_ID)));

    grb_Eep_Name->setTitle(GetParameterLabel(Eep_Name_ID));
    grb_Eep_Name->setToolTip(
        FormatStr("ESC# %d - Name:\\nName of the individual ESC.\\nMay help to avoid confusion.",
                  {CurrentESCNum()}));
    // The name can only be edited when the flash has not failed and the settings were not
    // restored.
    grb_Eep_Name->setEnabled(!V.IsFlashFailed() && !V.IsSettingsRestored());
    edt_Eep_Name->setToolTip(grb_Eep_Name->toolTip());

    if (V.IsParameterValid(Eep_Pgm_LED_Control_ID)) {
        const int Count = V._HW_LED_Count();
        for (int I = 0; I < LedCount; ++I) {
            ArLed[I].Shape->setVisible(I < Count);
            ArLedLbl[I]->setVisible(I < Count);
            ArLedLbl[I]->setToolTip(grb_Eep_Pgm_LED_Control->toolTip());
        }
        // The LED panel fits the visible LEDs at the first label's width plus 4 each, plus 3; two
        // LEDs with 20-pixel labels give 51.
        shp_Eep_Pgm_LED_Control->resize(Count * (ArLedLbl[0]->width() + 4) + 3,
                                        shp_Eep_Pgm_LED_Control->height());
    }
}

// ---- Greyed state, size and tab order

void TfraESCCombos::UpdateEnabledState() {
    const TVorlek& V = Work();
    for (int Id = 0; Id < VorlekParameterCount; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (ID == Eep_Pgm_Enable_Throttle_Cal_ID) {
            const bool Enabled = V.IsParameterEnabled(ID);
            cbx_Eep_Pgm_Enable_Throttle_Cal->setEnabled(Enabled);
            // When calibration is disabled, the Misc group's tooltip says why; otherwise the
            // tooltip is cleared.
            grb_Misc->setToolTip(Enabled
                                     ? QString()
                                     : QStringLiteral("Programming by TX is ignored when "
                                                      "Motor Direction is set to Bidirectional."));
            continue;
        }
        const TVorlekParameterControlGroup& G = ParamGroupAr[ID];
        if (!G.GroupBox || !V.IsParameterValid(ID))
            continue;
        const bool Enabled = V.IsParameterEnabled(ID) && V.IsParameterHardEnabled(ID);
        SetTextColor(G.GroupBox, Enabled ? Black : Grey);
        if (G.lbl)
            ShowValueBox(G.Rect, G.lbl, Enabled);
        if (!G.scBar)
            continue;
        // An enabled bar is always switched back on; a disabled one loses its tooltip but keeps
        // its enabled state, apart from the temperature case.
        if (Enabled) {
            G.scBar->setEnabled(true);
        } else {
            G.scBar->setToolTip(QString());
            // A greyed setting stays adjustable; only missing temperature sensing locks its bar.
            if (ID == Eep_Pgm_Temp_Prot_ID)
                G.scBar->setEnabled(!V.IsMissingTempProt());
        }
    }
}

// The frame is as wide as the right-most visible group's x plus one column, and as tall as the
// lower of the bottom visible group and the fixed minimum row.
void TfraESCCombos::UpdateFrameSize() {
    const TVorlek& V = Work();
    int X = 0;
    int Y = 0;
    for (int Id = 0; Id < VorlekParameterCount; ++Id) {
        const QGroupBox* Group = ParamGroupAr[Id].GroupBox;
        if (!Group || !V.IsParameterValid(static_cast<TVorlekParameterID>(Id)))
            continue;
        X = std::max(X, Group->x());
        Y = std::max(Y, Group->y());
    }
    const int Width = X + FRowLen;
    // The extra 15 pixels apply only to the fixed LastGroupRow minimum, not to a group's own
    // position.
    const int Height = std::max(Y + FRowHeight, RowPos(LastGroupRow) + FRowHeight + 15);
    setMinimumSize(Width, Height);
    resize(Width, Height);
    // The info strip across the top is stretched to the new width and keeps its height.
    shp_ESC_Info->setGeometry(0, 0, Width, shp_ESC_Info->height());
}

// Tab order runs column by column and top to bottom within a column, chaining the focusable
// children of each visible group whose position matches a cell exactly.
void TfraESCCombos::UpdateTabOrder() {
    QList<QGroupBox*> Groups =
        pnlSetupMain->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
    QWidget* Previous = nullptr;
    for (int Col = 1; Col <= GridColCount; ++Col) {
        for (int Row = 1; Row <= GridRowCount; ++Row) {
            const QPoint Cell(ColPos(Col), RowPos(Row));
            for (QGroupBox* Group : Groups) {
                // Of two groups placed in the same cell, the hidden one is skipped, so only the
                // group for this revision joins the chain.
                if (Group->isHidden() || Group->pos() != Cell)
                    continue;
                for (QWidget* Child : Group->findChildren<QWidget*>()) {
                    if (Child->focusPolicy() == Qt::NoFocus)
                        continue;
                    // The first focusable child only starts the chain; every later one is linked
                    // after its predecessor.
                    if (Previous)
                        setTabOrder(Previous, Child);
                    Previous = Child;
                }
            }
        }
    }
}
