// The status records of the eight ESC channels: master and selection, the comparison of every
// ESC with the master, and the captions, colours and hints of the ESC buttons.

#include "operations/manager/interface_manager.h"

#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/string_format.h"

namespace {
// Layout revisions above this one report the input protocol and its frame counts.
constexpr uint8_t InputProtocolLayoutRevision = 40;

// True for a wrong release kind, a failed flash or restored settings; UpdateMultiESCInfo colours
// such a selected ESC blue and gives it no master or slave part in its hint.
bool IsUnusableKind(const TVorlek& V) {
    return V.IsWrongReleaseKind() || V.IsFlashFailed() || V.IsSettingsRestored();
}
}  // namespace

// ---- Master and selection

bool TVorlekInterfaceManager::IsStoredSetupValid(uint8_t ESCNum) const {
    // Valid means the read succeeded and none of the four flags is set; unlike IsUnusableKind this
    // also refuses an unsupported revision. ESCNum is not range-checked here.
    const TVorlek& V = *Vorlek_stored(ESCNum);
    return V.ReadSettingResult() == _SetupReadSuccess && !V.IsWrongReleaseKind() &&
           !V.IsFlashFailed() && !V.IsUnsupportedRevision() && !V.IsSettingsRestored();
}

// ModeDiff is set only by AnalyzeESCMasterSlaveData, so the answer is only as current as its last
// run.
bool TVorlekInterfaceManager::IsESCSelectable(uint8_t ESCNum) const {
    return IsStoredSetupValid(ESCNum) && !ESCrec(ESCNum).ModeDiff;
}

// The master is the lowest-numbered selected ESC; channels count from 1, so 0 means none is
// selected.
uint8_t TVorlekInterfaceManager::GetESCSelectedMaster() const {
    for (uint8_t I = 1; I <= MaxESCNum; ++I)
        if (ESCrec(I).Selected)
            return I;
    return 0;
}

uint8_t TVorlekInterfaceManager::GetESCFirstTargetFound() const {
    for (uint8_t I = 1; I <= MaxESCNum; ++I)
        if (ESCrec(I).TargetFound)
            return I;
    return 0;
}

// Never returns 0, so its result always passes SetCurrentESCNum's range check. Example: none
// selected, ESCs 3 and 5 found: 3; nothing found at all: 1.
uint8_t TVorlekInterfaceManager::GetESCSelectedMasterOrFirstTarget() const {
    if (const uint8_t Master = GetESCSelectedMaster())
        return Master;
    if (const uint8_t First = GetESCFirstTargetFound())
        return First;
    return 1;
}

// Counts over the whole record container rather than 1 .. MaxESCNum.
uint8_t TVorlekInterfaceManager::GetSelectedESCCount() const {
    uint8_t Count = 0;
    for (const TESCrec& Rec : FESCs_stored)
        Count += Rec.Selected ? 1 : 0;
    return Count;
}

uint8_t TVorlekInterfaceManager::GetESCTargetsCount() const {
    uint8_t Count = 0;
    for (const TESCrec& Rec : FESCs_stored)
        Count += Rec.TargetFound ? 1 : 0;
    return Count;
}

// Counts the ESCs whose device brand is SiLabs or Atmel.
uint8_t TVorlekInterfaceManager::GetWrongDeviceBrandTargetsCount() const {
    uint8_t Count = 0;
    for (const TESCrec& Rec : FESCs_stored)
        Count += Rec.DeviceBrand == TFirmwareBrand::_BrandSiLabs ||
                         Rec.DeviceBrand == TFirmwareBrand::_BrandAtmel
                     ? 1
                     : 0;
    return Count;
}

void TVorlekInterfaceManager::DeSelectESCAll() {
    for (TESCrec& Rec : FESCs_stored)
        Rec.Selected = false;
}

// Adds to the present selection without clearing it. The tests are IsESCSelectable's, except that
// restored settings pass when allFlashable is true; ModeDiff must already be current.
void TVorlekInterfaceManager::SelectESCAllValid(bool allFlashable) {
    for (uint8_t I = 1; I <= MaxESCNum; ++I) {
        const TVorlek& V = *Vorlek_stored(I);
        if (V.ReadSettingResult() == _SetupReadSuccess && !V.IsWrongReleaseKind() &&
            !V.IsFlashFailed() && !V.IsUnsupportedRevision() && !ESCrec(I).ModeDiff &&
            (allFlashable || !V.IsSettingsRestored()))
            ESCrec(I).Selected = true;
    }
}

// Neither ESCNum nor the validity of its settings is checked before it becomes the only selected
// ESC.
void TVorlekInterfaceManager::SingleSelectESC(uint8_t ESCNum) {
    DeSelectESCAll();
    ESCrec(ESCNum).Selected = true;
    UpdateMultiESCInfo();
}

void TVorlekInterfaceManager::ClearESCLastResults() {
    for (TESCrec& Rec : FESCs_stored)
        Rec.LastOpResult.clear();
}

// A number outside 1 .. MaxESCNum changes nothing, not even the work space. The member call needs
// this-> because the parameter LoadWorkSpace hides it.
void TVorlekInterfaceManager::SetCurrentESCNum(uint8_t Value, bool LoadWorkSpace) {
    if (Value < 1 || Value > MaxESCNum)
        return;
    FCurrentESCNum = Value;
    if (LoadWorkSpace)
        this->LoadWorkSpace();
    UpdateCopyPasteBtnVisibility();
}

// Settings that can be written (read, or typed over read ones) are the pilot's: a read or write
// that failed, and left the current ESC's stored settings unusable, does not put them in their
// place, and no later write sends the empty set. While a check's passes run, the page follows
// none of the ESCs they read.
bool TVorlekInterfaceManager::WorkSpaceKept() const {
    // Example: the work copy read well and the current ESC's stored read failed: true, so the page
    // keeps the work copy. With setup-to-controls disabled it is always true.
    return !FSetupToControlsEnabled || (FVorlekWork->ReadSettingResult() == _SetupReadSuccess &&
                                        VorlekStored()->ReadSettingResult() != _SetupReadSuccess);
}

void TVorlekInterfaceManager::LoadWorkSpace() {
    if (WorkSpaceKept())
        SetupToControls();
    else
        ShowStoredSettings();
}

void TVorlekInterfaceManager::ShowStoredSettings() {
    // Overwrites the work copy, and any edits typed into it, with the current ESC's stored
    // settings before showing them; WorkSpaceKept is not asked.
    VorlekStored()->CopyTo(FVorlekWork.get(), {CopyStatus, CopyBootlRev});
    SetupToControls();
}

// Resets the channels in First .. Last and also every channel above GetMaxESCNumToCheck. Example:
// four channels to check, First = Last = 2: channels 2, 5, 6, 7 and 8 are reset.
void TVorlekInterfaceManager::ClearMultiESC(int32_t First, int32_t Last) {
    const uint8_t MaxToCheck = GetMaxESCNumToCheck();
    for (uint8_t I = 1; I <= MaxESCNum; ++I) {
        if ((I < First || I > Last) && I <= MaxToCheck)
            continue;
        Vorlek_stored(I)->Init(true);
        TESCrec& Rec = ESCrec(I);
        // ButtonVisible survives the reset because UpdateMultiESCButtonVisibility alone sets it.
        const bool Visible = Rec.ButtonVisible;
        Rec = TESCrec();
        Rec.ButtonVisible = Visible;
    }
    UpdateMultiESCInfo();
    // After the reset the current ESC becomes the master or the first found one, and its work
    // space is loaded again.
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), true);
}

void TVorlekInterfaceManager::DoBtnESC_MouseDown(int32_t CurrentBtnNum, bool ButtonRight,
                                                 bool IsShift) {
    if (CurrentBtnNum < 1 || CurrentBtnNum > MaxESCNum)
        return;
    const uint8_t N = static_cast<uint8_t>(CurrentBtnNum);
    const uint8_t Current = GetESCSelectedMasterOrFirstTarget();
    // Current may be only the first found ESC and not selected; clearing it then changes nothing.
    if (!IsStoredSetupValid(Current))
        ESCrec(Current).Selected = false;
    // Right click: N alone, unchecked. Shift: Current plus every selectable ESC above it up to N;
    // for N at or below Current only Current. Plain click on a selected ESC: deselected unless it
    // is the last one. Plain click on an unselected ESC: added when selectable.
    if (ButtonRight) {
        DeSelectESCAll();
        ESCrec(N).Selected = true;
    } else if (IsShift) {
        DeSelectESCAll();
        ESCrec(Current).Selected = true;
        for (uint8_t I = Current + 1; I <= N; ++I)
            if (IsESCSelectable(I))
                ESCrec(I).Selected = true;
    } else if (ESCrec(N).Selected) {
        if (GetSelectedESCCount() > 1)
            ESCrec(N).Selected = false;
    } else {
        // ModeDiff is refreshed first, as IsESCSelectable depends on it and it may be stale.
        AnalyzeESCMasterSlaveData();
        if (IsESCSelectable(N))
            ESCrec(N).Selected = true;
    }
    const uint8_t Master = GetESCSelectedMasterOrFirstTarget();
    SetCurrentESCNum(Master, false);
    // The pilot chose another ESC: the page shows what it holds, even when that cannot be
    // written, so that the settings on the page always belong to the ESC they are written to.
    if (Master != Current) {
        ShowStoredSettings();
        UpdateCopyPasteBtnVisibility();
    }
    UpdateMultiESCInfo();
    UpdateInterfaceConnectionState();
}

// ---- Comparison with the master

void TVorlekInterfaceManager::AnalyzeESCMasterSlaveData() {
    // Every flag and text is cleared first, so with no master, for the master itself or when
    // either read failed, a record ends with no differences and ModeDiff false.
    const uint8_t Master = GetESCSelectedMaster();
    for (uint8_t I = 1; I <= MaxESCNum; ++I) {
        TESCrec& Rec = ESCrec(I);
        Rec.ButtonHint.clear();
        Rec.ButtonCaption.clear();
        Rec.TableHint.clear();
        Rec.MotorDirectionDiff = false;
        Rec.ThrottleDiff = false;
        Rec.ModeDiff = false;
        Rec.InSync = false;
        Rec.EEpRevDiff = false;
        Rec.EEpLayoutDiff = false;
        if (Master == 0 || I == Master)
            continue;
        const TVorlek& V = *Vorlek_stored(I);
        const TVorlek& M = *Vorlek_stored(Master);
        if (V.ReadSettingResult() != _SetupReadSuccess ||
            M.ReadSettingResult() != _SetupReadSuccess)
            continue;
        Rec.MotorDirectionDiff = V._Eep_Pgm_Direction() != M._Eep_Pgm_Direction();
        Rec.ThrottleDiff = !V.CompareThrottle(&M);
        Rec.ModeDiff = V.ESC_Mode() != M.ESC_Mode();
        // The merge flags read from the settings file are passed to Compare, which reports whether
        // this ESC is in sync with the master.
        Rec.InSync = V.Compare(&M, false, FMergeMotorDir, FMergeThrottle, FMergeLED,
                               FMergeCurrentSenseCalibration, FMergeMusic, false);
        Rec.EEpRevDiff = V.FirmwareRev() != M.FirmwareRev();
        Rec.EEpLayoutDiff = V._Eep_Layout_Revision() != M._Eep_Layout_Revision();
    }
}

// Outside the multi-ESC interface the records are left as they are and no event is raised.
void TVorlekInterfaceManager::UpdateMultiESCButtonVisibility() {
    if (!InterfaceMultiESCEnabled())
        return;
    const uint8_t Count = GetMaxESCNumToCheck();
    for (uint8_t I = 1; I <= MaxESCNum; ++I)
        ESCrec(I).ButtonVisible = I <= Count;
    if (FOnUpdateMultiESCButtonVisibility)
        FOnUpdateMultiESCButtonVisibility();
}

// Checks in order: not found, the three unusable flags, a failed read, then selection. Example:
// ESC 3 found, read well and selected: "3"; read well, not selected and of another mode than the
// master: "m".
QString TVorlekInterfaceManager::ESCButtonCaption(uint8_t ESCNum) const {
    const TESCrec& Rec = ESCrec(ESCNum);
    const TVorlek& V = *Vorlek_stored(ESCNum);
    if (!Rec.TargetFound)
        return Rec.Selected ? QStringLiteral("?") : QString();
    if (V.IsWrongReleaseKind())
        return QStringLiteral("t");
    if (V.IsFlashFailed())
        return QStringLiteral("f");
    if (V.IsSettingsRestored())
        return QStringLiteral("i");
    if (V.ReadSettingResult() != _SetupReadSuccess)
        return Rec.IsSetupRead ? QStringLiteral("u") : QStringLiteral("?");
    if (Rec.Selected)
        return QString::number(ESCNum);
    return Rec.ModeDiff ? QStringLiteral("m") : QStringLiteral("..");
}

// The hint's settings and connection parts.
QString TVorlekInterfaceManager::ESCInfoHint(uint8_t ESCNum) const {
    const TESCrec& Rec = ESCrec(ESCNum);
    const TVorlek& V = *Vorlek_stored(ESCNum);
    QString H;
    // A failed read explains why the ESC is unusable; a good read gives the settings summary,
    // after a mode warning when ModeDiff is set.
    if (V.ReadSettingResult() != _SetupReadSuccess) {
        if (!Rec.TargetFound)
            H += QStringLiteral("No ESC Found");
        else if (V.IsWrongReleaseKind())
            H += FormatStr(QStringLiteral("Found \"%s\" %s"),
                           {V._Eep_ESC_Layout(), _rsWrongReleaseKind});
        else if (V.IsUnsupportedRevision() || IsSetupKeyUnusable(V.ReadSettingResult()))
            H += V.GetlastErrorMsg();
        else
            H += FormatStr(QStringLiteral("Found \"%s\": Erased or of unknown firmware"),
                           {V.DetectedESCLayout()});
    } else {
        if (Rec.ModeDiff)
            H += ConvertEscapes(QStringLiteral("ESC Mode different from Master\\n\\n"));
        H += V.GetShortInfoString();
    }
    // An ESC not found gets no connection part.
    if (!Rec.TargetFound)
        return H;
    H += QStringLiteral("\n\n") + ConnectionModeStrs[Rec.ConnectionMode] + QStringLiteral(" ") +
         CharToDisplayString(V.BootloaderRev());
    // Only a layout revision of 41 or more reports the input protocol; 40 shows nothing of it.
    if (V._Eep_Layout_Revision() > InputProtocolLayoutRevision) {
        if (V.InputProtocol() != 0) {
            H += FormatStr(QStringLiteral("\\nInput Protocol: %s"),
                           {InputProtocolName(V.InputProtocol())});
            H += FormatStr(QStringLiteral("\\nInput frames Good: %u / Bad: %u"),
                           {V.DshotGoodFrames(), V.DshotBadFrames()});
        } else {
            H += ConvertEscapes(QStringLiteral("\\nInput Protocol:  not yet detected"));
        }
    }
    return H;
}

// AnalyzeESCMasterSlaveData runs first, so ModeDiff, which the captions use, and the slave flags
// below are current.
void TVorlekInterfaceManager::UpdateMultiESCInfo() {
    AnalyzeESCMasterSlaveData();
    const uint8_t Master = GetESCSelectedMasterOrFirstTarget();
    for (uint8_t I = 1; I <= MaxESCNum; ++I) {
        TESCrec& Rec = ESCrec(I);
        const TVorlek& V = *Vorlek_stored(I);
        Rec.ButtonCaption = ESCButtonCaption(I);
        QString H = FormatStr(QStringLiteral("ESC#%d: "), {I});
        // Colour and role: deselected is grey, selected but unusable or unread is blue with no
        // role, the master is blue.
        if (!Rec.Selected) {
            H += ConvertEscapes(QStringLiteral("deselected\\n\\n"));
            Rec.ButtonFontColor = LogColor::Grey;
        } else if (IsUnusableKind(V) || V.ReadSettingResult() != _SetupReadSuccess) {
            Rec.ButtonFontColor = LogColor::Blue;
        } else if (I == Master) {
            H += ConvertEscapes(QStringLiteral("[MASTER]\\n\\n"));
            Rec.ButtonFontColor = LogColor::Blue;
        } else {
            H += ConvertEscapes(QStringLiteral("[SLAVE]\\n\\n"));
            if (Rec.InSync)
                H += QStringLiteral("Setup in Sync with Master");
            if (Rec.EEpRevDiff)
                H += ConvertEscapes(QStringLiteral("\\nFirmware revision different from Master"));
            if (Rec.EEpLayoutDiff)
                H += ConvertEscapes(QStringLiteral("\\nEEprom Layout different from Master"));
            if (Rec.MotorDirectionDiff)
                H += FormatStr(
                    QStringLiteral("\\n     -> Motor Direction: %s"),
                    {V.GetParameterValueDesc(Eep_Pgm_Direction_ID, V._Eep_Pgm_Direction())});
            if (Rec.ThrottleDiff)
                H += ConvertEscapes(QStringLiteral("\\n     -> Min/Center/Max Throttle diff"));
            H += QStringLiteral("\n\n");
            // A revision or layout difference outweighs sync: purple; in sync but of another motor
            // direction, orange; in sync, green; else grey.
            if (Rec.EEpRevDiff || Rec.EEpLayoutDiff)
                Rec.ButtonFontColor = LogColor::Purple;
            else if (Rec.InSync && Rec.MotorDirectionDiff)
                Rec.ButtonFontColor = ESCButtonOrange;
            else if (Rec.InSync)
                Rec.ButtonFontColor = LogColor::Green;
            else
                Rec.ButtonFontColor = LogColor::Grey;
        }
        H += ESCInfoHint(I);
        Rec.TableHint = H;
        Rec.ButtonHint =
            H + FormatStr(QStringLiteral("\\n\\nLeft click adds ESC#%d to Multiple ESC "
                                         "configuration.\\nRight click selects "
                                         "ESC#%d as a Single target."),
                          {I, I});
    }
    // While setup-to-controls is disabled the records are updated but the window is not told.
    if (FSetupToControlsEnabled && FOnUpdateMultiESCInfo)
        FOnUpdateMultiESCInfo();
}
