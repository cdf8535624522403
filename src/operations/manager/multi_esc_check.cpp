// The check of the ESC channels: which channels carry an ESC, their settings read one by one
// (a flight controller gets two more passes for channels that did not answer), the summary of
// what was found, and the Check run with its offer to flash ESCs whose firmware needs it.

#include "operations/manager/interface_manager.h"

#include "operations/manager/active_link.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/main_form.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/feedback/wait_cursor.h"
#include "foundation/feedback/window_repaint.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/main_ini_file.h"
#include "foundation/util/string_format.h"
#include "links/fourway/uni_serial_interface.h"
#include "links/msp/flight_ctrl_intf.h"

#include <QScopeGuard>

#include <optional>

namespace {
// Progress units of one channel in the first pass and in a repetition.
constexpr int32_t CheckProgressPerChannel = 400;
// A repetition's display is sized Count times this, so three missing channels give 864 units.
constexpr int32_t RepeatProgressPerChannel = 288;
// A flight controller's ESCs may need time after power-up: up to two more passes, each after
// this pause.
constexpr int32_t RepeatCheckCount = 2;
// Each repetition waits this long before it checks, so two repetitions add at least ten seconds.
// The caption shows the figure in milliseconds.
constexpr int32_t RepeatCheckWaitMs = 5000;
// The last 4-way interface version in flight-controller firmware that misses ESCs.
constexpr uint16_t OutdatedFCInterfaceVersion = 20004;

}  // namespace

// Marks channels First to Last and runs one pass over them, with a display of 400 units per
// channel (channels 1 to 4 give 1600). For a flight controller it can then repeat the check for
// channels that did not answer. The result is true only when some ESC ended up selected, so ESCs
// that were found but whose settings cannot be used still give false.
bool TVorlekInterfaceManager::CheckMultiESC(int32_t First, int32_t Last, bool ShowInfo,
                                            bool RepeatMissing) {
    // Without multi-ESC support no record is touched. The message is shown only while an interface
    // is connected.
    if (!InterfaceMultiESCEnabled()) {
        if (InterfaceConnected()) {
            const QString Text =
                QStringLiteral("Interface does not support Mutiple ESC configuration.");
            SetLastResultMsg(Text);
            ShowInfoMsg(Text);
        }
        return false;
    }
    // The found state is taken before the pass because each channel's record is cleared when that
    // channel is checked. The repetitions need it to spot channels that had an ESC before and lost
    // it.
    TESCBoolArray FoundBefore{};
    TESCBoolArray Marks{};
    for (uint8_t I = 1; I <= MaxESCNum; ++I) {
        FoundBefore[I - 1] = ESCrec(I).TargetFound;
        // A channel is marked when it lies in the range: First 2 and Last 3 mark indexes 1 and 2.
        // Channels above GetMaxESCNumToCheck are logged as skipped by the pass.
        Marks[I - 1] = I >= First && I <= Last;
    }
    {
        // The repetitions close this display and may open their own. Opened is therefore captured
        // by reference, so the guard closes whichever display is open at the end.
        bool Opened = ::ShowInfo((Last - First + 1) * CheckProgressPerChannel, QString(),
                                 TInfoMode::_waitingCancel, !GetUseLegacyInfoDlg());
        // The wait cursor is used only when no info display became active, so there is one busy
        // sign at a time.
        const bool Cursor = !InfoIsActive();
        if (Cursor)
            BeginWaitCursor();
        // The guard restores this flag, the cursor and the display on every way out, before any
        // result message is set.
        FSetupToControlsEnabled = false;
        const auto Restore = qScopeGuard([this, Cursor, &Opened] {
            FSetupToControlsEnabled = true;
            if (Cursor)
                EndWaitCursor();
            CloseInfo(Opened);
        });
        // The first pass gets 1, a single try per channel. A 0 would mean the configured retry
        // count.
        CheckMultiESCex(Marks, 1);
        // Repetitions run only when asked and only for the flight-controller interface.
        if (RepeatMissing && FESCInterfaceType == TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf)
            RepeatCheckMultiESC(First, Last, FoundBefore, Opened);
    }
    if (DeviceLost()) {
        // Its notice named the port; a summary of channels that could not answer would blame
        // the ESCs.
        SetLastResultMsg(DeviceLostText());
        UpdateMultiESCInfo();
        return false;
    }
    WeighUndecipheredSections();
    SetLastResultMsg(FoundESCText(First, Last));
    UpdateMultiESCInfo();
    // Makes the master, or else the first target, the current ESC before the info is shown.
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), true);
    if (ShowInfo)
        ShowMultiESCInfo();
    return GetSelectedESCCount() > 0;
}

// ESCs that answered are named as found also when none of them has settings that can be used,
// and then why, when they all share the reason.
QString TVorlekInterfaceManager::FoundESCText(int32_t First, int32_t Last) const {
    QString Found;
    std::optional<QString> SharedKeyFault;
    bool KeyFaultShared = true;
    // The loop is clamped to 1..MaxESCNum whatever range is passed.
    for (int32_t I = std::max(First, 1); I <= std::min<int32_t>(Last, MaxESCNum); ++I) {
        const auto Esc = static_cast<uint8_t>(I);
        if (!ESCrec(Esc).TargetFound)
            continue;
        // Each found channel is appended, so channels 1 and 3 give "ESC#1 ;ESC#3 ;".
        Found = FormatStr(QStringLiteral("%sESC#%d ;"), {Found, I});
        const TVorlek& V = *Vorlek_stored(Esc);
        const QString KeyFault = SetupKeyStateText(V);
        // Stays true only while every found ESC failed its read with an unusable setup key and
        // gives the same text as the first one. value_or makes the first ESC compare with itself.
        KeyFaultShared = KeyFaultShared && IsSetupKeyUnusable(V.ReadSettingResult()) &&
                         SharedKeyFault.value_or(KeyFault) == KeyFault;
        SharedKeyFault = KeyFault;
    }
    if (Found.isEmpty())
        return QStringLiteral("No ESC found.");
    const QString Text = FormatStr(QStringLiteral("Found Multiple ESC: %s"), {Found});
    // Once any ESC is usable, the list alone is the summary.
    if (GetSelectedESCCount() > 0)
        return Text;
    // Found is not empty here, so at least one ESC set SharedKeyFault and dereferencing it is
    // valid.
    if (KeyFaultShared)
        return FormatStr(QStringLiteral("%s their settings are %s."), {Text, *SharedKeyFault});
    return Text + QStringLiteral(" none with settings that can be used.");
}

// The repetitions of a flight controller's check for channels that did not answer.
void TVorlekInterfaceManager::RepeatCheckMultiESC(int32_t First, int32_t Last,
                                                  const TESCBoolArray& FoundBefore,
                                                  bool& DisplayOpened) {
    // Stops after two repetitions, when the interface is gone, or when the user cancelled.
    for (int32_t Repetition = 1;
         Repetition <= RepeatCheckCount && InterfaceConnected() && !InfoCancelled(); ++Repetition) {
        // The previous display closes first, so each repetition's display is sized to its own
        // channel count. The flag is cleared so the caller's guard does not close a display again
        // after an early return.
        CloseInfo(DisplayOpened);
        DisplayOpened = false;
        TESCBoolArray Marks{};
        // With nothing left to try, the repetitions end without a pause.
        const int32_t Count = CollectMissingESCs(First, Last, Repetition, FoundBefore, Marks);
        if (Count == 0)
            return;
        // Two channels give 576 units and the caption "Repeat checking #1 of #2: waiting 5000 ms".
        DisplayOpened =
            ::ShowInfo(Count * RepeatProgressPerChannel,
                       FormatStr(QStringLiteral("Repeat checking #%d of #%d: waiting %d ms"),
                                 {Repetition, RepeatCheckCount, RepeatCheckWaitMs}),
                       TInfoMode::_waitingCancel, !GetUseLegacyInfoDlg());
        // The pause watches the port too: a controller pulled out meanwhile is named at once.
        const auto PortGone = [this] {
            return !ON_ACTIVE_LINK(false, [](auto& Link) { return Link.IsPortAvailable(); });
        };
        // A true result from the wait ends the repetitions. The connection loss is reported only
        // when the port is really gone.
        if (InfoWaitMs(RepeatCheckWaitMs, true, true, PortGone)) {
            if (PortGone())
                DoInterfaceConnectionLost(this);
            return;
        }
        // Repetitions use the configured retry count, not the single try of the first pass.
        CheckMultiESCex(Marks, ConnectDeviceRetry());
    }
}

// Chooses the channels to check again and returns how many there are. In the first repetition it
// takes every unfound channel and every found one whose settings read failed. Later it takes only
// unfound channels below the highest found one. Channels found before the check but not now are
// always taken. Example, range 1 to 4, ESCs on 1 and 3 and none before: repetition 1 marks 2 and
// 4, and repetition 2 marks 2 only.
int32_t TVorlekInterfaceManager::CollectMissingESCs(int32_t First, int32_t Last, int32_t Repetition,
                                                    const TESCBoolArray& FoundBefore,
                                                    TESCBoolArray& Marks) const {
    Marks = {};
    // HighestFound stays 0 when nothing in the range answered, so after the first repetition only
    // channels found before the check are retried.
    int32_t HighestFound = 0;
    for (int32_t I = First; I <= Last && I <= MaxESCNum; ++I) {
        const TESCrec& Rec = ESCrec(static_cast<uint8_t>(I));
        if (Rec.TargetFound) {
            HighestFound = I;
            if (Repetition == 1 &&
                Vorlek_stored(static_cast<uint8_t>(I))->ReadSettingResult() != _SetupReadSuccess)
                Marks[I - 1] = true;
        } else if (FoundBefore[I - 1]) {
            Marks[I - 1] = true;
        }
    }
    for (int32_t I = First; I <= Last && I <= MaxESCNum; ++I)
        if (!ESCrec(static_cast<uint8_t>(I)).TargetFound && (Repetition == 1 || I < HighestFound))
            Marks[I - 1] = true;
    return static_cast<int32_t>(std::count(Marks.begin(), Marks.end(), true));
}

// Checks every marked channel in order and logs the count of usable ESCs at the end. The result is
// true when at least one ESC is selected.
bool TVorlekInterfaceManager::CheckMultiESCex(const TESCBoolArray& ESCtoCheck, int32_t Retries) {
    {
        // The cursor scope ends before the log summary and the info update.
        TWaitCursorScope Cursor;
        if (LogIsOn()) {
            LogAddLnBlue(QStringLiteral("Checking Multiple ESC:"));
            LogBeginGroup();
        }
        const int32_t Tries = Retries == 0 ? ConnectDeviceRetry() : Retries;
        // Sampled once, so a cancel counts in this pass only when a display was active when the
        // pass began.
        const bool DisplayActive = InfoIsActive();
        for (uint8_t I = 1; I <= MaxESCNum; ++I) {
            if (!ESCtoCheck[I - 1])
                continue;
            // Channels beyond what the interface can address are logged and passed over. Later
            // marked channels still get their turn.
            if (I > GetMaxESCNumToCheck()) {
                LogChannelSkipped(I);
                continue;
            }
            // A false from one channel stops the whole pass: it was cancelled, or the interface is
            // no longer connected.
            if (!CheckOneESC(I, Tries, DisplayActive))
                break;
        }
    }
    if (LogIsOn()) {
        LogEndGroup();
        const uint8_t Selected = GetSelectedESCCount();
        // Appends to the last log line, giving for example "2 found" with the count in green, or a
        // red "0".
        if (Selected > 0)
            LogAppendToLast(QString::number(Selected), LogColor::Green, 0);
        else
            LogAppendToLast(QStringLiteral("0"), LogColor::Red, 0);
        LogAppendToLast(QStringLiteral(" found"), LogColor::Navy, 0);
    }
    UpdateMultiESCInfo();
    UpdateInterfaceConnectionState();
    return GetSelectedESCCount() > 0;
}

// With the log on, writes the skip and its reason as a group of its own.
void TVorlekInterfaceManager::LogChannelSkipped(uint8_t ESCNum) {
    if (!LogIsOn())
        return;
    LogAddBlue(QStringLiteral("Check for ESC#"));
    LogAddLnFuchsia(FormatStr(QStringLiteral("%d skipped"), {ESCNum}));
    LogBeginGroup();
    LogAddLnRed(FormatStr(
        QStringLiteral("Channel number %d exceeds the capabilities of the current interface!"),
        {ESCNum}));
    LogEndGroup();
}

// One channel of a pass; false when the pass must stop.
bool TVorlekInterfaceManager::CheckOneESC(uint8_t ESCNum, int32_t Retries, bool DisplayActive) {
    // The cancel button counts only when a display was active at the start of the pass.
    const auto Cancelled = [DisplayActive] { return DisplayActive && InfoCancelled(); };
    // The channel's record is cleared first, so a channel that no longer answers ends up not
    // found.
    ClearMultiESC(ESCNum, ESCNum);
    if (LogIsOn()) {
        LogAddBlue(QStringLiteral("Check for ESC#"));
        LogAddLnFuchsia(QString::number(ESCNum));
        LogBeginGroup();
    }
    // Closes the channel's log group on every return, the early ones included.
    const auto CloseGroup = qScopeGuard([] {
        if (LogIsOn())
            LogEndGroup();
    });
    SetLastResultMsg(FormatStr(QStringLiteral("Check for ESC#%d"), {ESCNum}));
    // The device connection is dropped before this channel is connected.
    DisconnectDevice(true);
    if (Cancelled())
        return false;
    SetCurrentESCNum(ESCNum, false);
    // The "?" caption marks the channel being checked until its result replaces it.
    ESCrec(ESCNum).ButtonCaption = QStringLiteral("?");
    if (FOnUpdateMultiESCInfo)
        FOnUpdateMultiESCInfo();
    const bool Connected = DoConnectDevice(false, Retries);
    if (Cancelled())
        return false;
    // A channel is reported found only when the connect worked and the record says found. Only
    // then are its settings read.
    if (Connected && ESCrec(ESCNum).TargetFound) {
        SetLastResultMsg(FormatStr(QStringLiteral("Check for ESC#%d: found"), {ESCNum}));
        ReadDeviceSetupSection(false);
    } else {
        SetLastResultMsg(FormatStr(QStringLiteral("Check for ESC#%d: Nothing found"), {ESCNum}));
        // With the interface itself gone, further channels cannot answer, so the pass stops.
        if (!InterfaceConnected())
            return false;
    }
    if (LogIsOn()) {
        // The group is closed so the short info lands on the channel's heading line. It is then
        // reopened so the guard has a group to close.
        LogEndGroup();
        if (ESCrec(ESCNum).TargetFound && IsStoredSetupValid(ESCNum))
            LogAppendToLast(Vorlek_stored(ESCNum)->GetShortInfoString2(), LogColor::Green, 0);
        LogBeginGroup();
    }
    UpdateMultiESCInfo();
    if (FOnUpdateMultiESCInfo)
        FOnUpdateMultiESCInfo();
    // Repaints the main form so each channel's result shows during the pass.
    ProcessFormPaint(MainForm());
    return true;
}

// Shows the per-channel list as information when all is well, else as an error. When any
// Vorlek/Vorlek_S 8-bit target was counted, a separate error about it comes first.
void TVorlekInterfaceManager::ShowMultiESCInfo() {
    QString Info;
    if (GenerateMultiESCInfo(Info)) {
        ShowInfoMsg(Info);
        return;
    }
    if (GetWrongDeviceBrandTargetsCount() > 0)
        ShowErrorMsg(FormatStr(QStringLiteral("One or more Vorlek/Vorlek_S 8Bit ESC found.\\n\\n%s "
                                              "is only intended to be used with Vorlek_32 type "
                                              "ESCs!"),
                               {GetProductName()}));
    ShowErrorMsg(Info);
}

// Builds one channel's text for the summary. Ok is only ever set to false here, so one bad channel
// makes the caller's whole result false. An empty channel that is neither 8-bit nor an unsupported
// MCU shows " ---" and leaves Ok unchanged.
QString TVorlekInterfaceManager::MultiESCInfoLine(uint8_t ESCNum, bool& Ok) const {
    const TESCrec& Rec = ESCrec(ESCNum);
    const TVorlek& V = *Vorlek_stored(ESCNum);
    const QString Form = QStringLiteral("%s\\n\\t%s");
    if (!Rec.TargetFound) {
        if (Rec.DeviceBrand == TFirmwareBrand::_BrandSiLabs ||
            Rec.DeviceBrand == TFirmwareBrand::_BrandAtmel) {
            Ok = false;
            return QStringLiteral(" Vorlek/_S 8bit!");
        }
        if (Rec.UnsupportedVorlek32MCU) {
            Ok = false;
            // The raw MCU id is printed as four hex digits.
            return FormatStr(QStringLiteral("Vorlek_32 MCU \"0x%.4x\" not yet supported."),
                             {Rec.MCUidRaw});
        }
        return QStringLiteral(" ---");
    }
    QString L;
    // A failed read is explained by the first cause that applies, in this order: wrong release
    // kind, unsupported revision, unusable setup key, and otherwise unknown settings.
    if (V.ReadSettingResult() != _SetupReadSuccess) {
        Ok = false;
        if (V.IsWrongReleaseKind())
            L = FormatStr(QStringLiteral("%s %s"), {V._Eep_ESC_Layout(), _rsWrongReleaseKind});
        else if (V.IsUnsupportedRevision())
            L = V.GetlastErrorMsg();
        else if (IsSetupKeyUnusable(V.ReadSettingResult()))
            L = V.GetlastErrorMsg()
                    .section(QStringLiteral("\n\n"), 0, 0)
                    .replace(u'\n', QStringLiteral("\n\t"));
        else
            L = FormatStr(QStringLiteral("%s:\\n\\t%s"),
                          {V.DetectedESCLayout(), sgSettingsUnknown});
    } else {
        // Layout, revision and mode, for example "layout - Rev. x - mode". A failed flash or
        // restored settings replace the master/slave lines and make Ok false.
        L = V._Eep_ESC_Layout() + QStringLiteral(" - Rev. ") + V.FirmwareRevStr() +
            QStringLiteral(" - ") + V.GetModeString();
        if (V.IsFlashFailed()) {
            L = FormatStr(Form, {L, sgFlashFailed});
            Ok = false;
        } else if (V.IsSettingsRestored()) {
            L = FormatStr(Form, {L, sgSettingsRestored});
            Ok = false;
        } else {
            L = AddMasterSlaveLines(ESCNum, L);
        }
    }
    // Every found channel gets its connection mode and bootloader revision in parentheses, whether
    // its read worked or not.
    L = FormatStr(QStringLiteral("%s\\n\\t(%s %s)"), {L, ConnectionModeStrs[Rec.ConnectionMode],
                                                      CharToDisplayString(V.BootloaderRev())});
    // Protocol and frame counts appear only from layout revision 41 on and only when a protocol is
    // set.
    if (V._Eep_Layout_Revision() > 40 && V.InputProtocol() != 0) {
        L = FormatStr(QStringLiteral("%s\\n\\tInput Protocol: %s"),
                      {L, InputProtocolName(V.InputProtocol())});
        L = FormatStr(QStringLiteral("%s\\n\\tInput Frames Good: %u / Bad: %u"),
                      {L, V.DshotGoodFrames(), V.DshotBadFrames()});
    }
    return L;
}

// Appends the ESC's name in quotes when it has one, then its role. The master gets no more lines.
// A slave gets one line for each difference its record flags against the master.
QString TVorlekInterfaceManager::AddMasterSlaveLines(uint8_t ESCNum, QString L) const {
    const TESCrec& Rec = ESCrec(ESCNum);
    const TVorlek& V = *Vorlek_stored(ESCNum);
    if (!V._Eep_Name().isEmpty())
        L += QStringLiteral(" - \"") + V._Eep_Name() + QStringLiteral("\"");
    const bool Master = ESCNum == GetESCSelectedMasterOrFirstTarget();
    L = FormatStr(QStringLiteral("%s\\n\\t%s"),
                  {L, Master ? QStringLiteral("[MASTER]") : QStringLiteral("[SLAVE]")});
    if (Master)
        return L;
    if (Rec.MotorDirectionDiff)
        L = FormatStr(QStringLiteral("%s\\n\\tMotor Direction: %s"),
                      {L, V.GetParameterValueDesc(Eep_Pgm_Direction_ID, V._Eep_Pgm_Direction())});
    if (!Rec.InSync)
        L = FormatStr(QStringLiteral("%s\\n\\tSetup NOT In SYNC with Master"), {L});
    if (Rec.EEpRevDiff)
        L = FormatStr(QStringLiteral("%s\\n\\tFirmware revision different from Master"), {L});
    if (Rec.EEpLayoutDiff)
        L = FormatStr(QStringLiteral("%s\\n\\tEEprom Layout different from Master"), {L});
    if (Rec.ModeDiff)
        L = FormatStr(QStringLiteral("%s\\n\\tESC Mode different from Master"), {L});
    return L;
}

// Rebuilds every channel's line up to GetMaxESCNumToCheck and keeps each in the record's
// LastOpResult. It returns Ok only when some ESC was found; with none found it returns false even
// if no line failed.
bool TVorlekInterfaceManager::GenerateMultiESCInfo(QString& aInfoMsg) {
    bool Ok = true;
    bool AnyFound = false;
    QString Message;
    for (uint8_t I = 1; I <= GetMaxESCNumToCheck(); ++I) {
        TESCrec& Rec = ESCrec(I);
        AnyFound = AnyFound || Rec.TargetFound;
        Rec.LastOpResult = MultiESCInfoLine(I, Ok);
        Message += FormatStr(QStringLiteral("ESC# %d : %s\\n\\n"), {I, Rec.LastOpResult});
    }
    if (AnyFound) {
        aInfoMsg =
            ConvertEscapes(QStringLiteral("Found Multiple ESC configuration:\\n\\n")) + Message;
        return Ok;
    }
    aInfoMsg = ConvertEscapes(QStringLiteral("Found no valid ESC configuration:\\n\\n")) + Message;
    return false;
}

// ---- The Check run

void TVorlekInterfaceManager::DoBtnCheckMultiESC(bool ReflashFailedTargets, bool ShowInfo) {
    // The flags are kept in fields because a deferred run calls _DoBtnCheckMultiESC again without
    // arguments.
    FReflashFailedTargets = ReflashFailedTargets;
    FShowCheckMultiESCInfo = ShowInfo;
    _DoBtnCheckMultiESC();
}

void TVorlekInterfaceManager::_DoBtnCheckMultiESC() {
    // When the pause defers the action, the same method is registered to run once the heartbeat
    // has stopped, and this call returns at once.
    TActionPause Pause(
        *this, TOnAfterHeartBeatStopped::Of(this, &TVorlekInterfaceManager::_DoBtnCheckMultiESC));
    if (Pause.Deferred())
        return;
    const TRunningOperation Running(TOperationKind::Check);
    // FKeptOffered is emptied at the start of each Check run.
    FKeptOffered.clear();
    {
        // The guard re-enables the controls right after the check, before any offers or reads
        // follow.
        EnableControls(false);
        const auto Enable = qScopeGuard([this] { EnableControls(true); });
        CheckMultiESC(1, GetMaxESCNumToCheck(), FShowCheckMultiESCInfo);
    }
    if (GetESCTargetsCount() > 0) {
        // Later reads overwrite the result message, so the check's summary is saved here to be put
        // back when nothing is usable.
        const QString Found = FLastResultMsg;
        {
            const TKeyFaultsInSummary Told(*this, FShowCheckMultiESCInfo);
            if (FReflashFailedTargets)
                OfferKeptWriteBacksOfReadESCs();
            // A port lost on the way is not read again.
            if (!DeviceLost() && (!FReflashFailedTargets || !ReflashFailedESCs())) {
                // Runs when no reflash was asked, or when ReflashFailedESCs found no failed ESC.
                // That path ends with its own read of the master.
                SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), true);
                ReadSetupCurrentESC(false, true, false);
            }
        }
        // With no ESC usable, what the check found says more than the last ESC's read.
        if (GetSelectedESCCount() == 0)
            SetLastResultMsg(Found);
        AskWriteSetupAfterFixMissingTempProt(FCurrentESCNum);
    } else {
        // Only when no target was found can the cause be an outdated flight-controller interface.
        WarnOutdatedFCInterface();
    }
}

// An ESC that read whole may still have a write-back due: kept settings from before a flash whose
// write-back did not complete, or of a settings write cut off before it changed the area. Each
// ESC's kept settings are found by its own record; the ESCs that did not read whole are offered
// theirs with the other remedies.
void TVorlekInterfaceManager::OfferKeptWriteBacksOfReadESCs() {
    // Each such ESC is made current and read. This leaves the last one current, which the caller
    // then sets back to the master.
    for (uint8_t I = 1; I <= MaxESCNum; ++I) {
        if (!ESCrec(I).TargetFound || !ESCrec(I).Selected || FindKeptSettings(I) == nullptr)
            continue;
        SetCurrentESCNum(I, true);
        ReadSetupCurrentESC(false, true, false);
    }
}

// Offers the flash to every found ESC whose settings were not valid; false when there was none.
bool TVorlekInterfaceManager::ReflashFailedESCs() {
    // Failed means found but not selected.
    std::vector<uint8_t> Failed;
    for (uint8_t I = 1; I <= MaxESCNum; ++I)
        if (ESCrec(I).TargetFound && !ESCrec(I).Selected)
            Failed.push_back(I);
    if (Failed.empty())
        return false;
    // The flag is cleared so that only a flash during these reads is detected. The earlier value
    // is merged back afterwards.
    const bool WasFlashed = FESCwasFlashedIncurrentIFConnection;
    FESCwasFlashedIncurrentIFConnection = false;
    for (const uint8_t I : Failed) {
        // Selecting only this ESC makes the read and any flash offer concern it alone.
        SingleSelectESC(I);
        SetCurrentESCNum(I, true);
        ReadSetupCurrentESC(false, true, false);
        // Nothing is tried again on a port that is gone; its loss has been told.
        if (DeviceLost())
            return true;
    }
    // After any flash every channel is checked again. Otherwise the info is refreshed and all
    // valid ESCs are reselected.
    if (FESCwasFlashedIncurrentIFConnection) {
        EnableControls(false);
        const auto Enable = qScopeGuard([this] { EnableControls(true); });
        CheckMultiESC(1, GetMaxESCNumToCheck(), FShowCheckMultiESCInfo);
    } else {
        UpdateMultiESCInfo();
        DeSelectESCAll();
        SelectESCAllValid(false);
    }
    FESCwasFlashedIncurrentIFConnection = FESCwasFlashedIncurrentIFConnection || WasFlashed;
    // Ends with a read of the master, or of the first target, so it is current.
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), true);
    ReadSetupCurrentESC(false, false, false);
    return true;
}

// Warns only for a flight controller in 4-way mode whose interface version is at most the outdated
// one. The minimum named is the next version up.
void TVorlekInterfaceManager::WarnOutdatedFCInterface() {
    if (FESCInterfaceType != TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf ||
        FCfIntf->IntfMode() != TIntfMode::if_4way ||
        FCfIntf->InterfaceVersion4way() > OutdatedFCInterfaceVersion)
        return;
    LogAddLnRed(FormatStr(QStringLiteral("Found outdated interface v%s"),
                          {FCfIntf->InterfaceVersion4wayStr()}));
    ShowWarningMsg(FormatStr(
        QStringLiteral("Found outdated 4way-interface revision v%s\\n\\nPlease update \"%s\" "
                       "firmware to the most recent revision.\\n(4way-interface v%s or higher)"),
        {FCfIntf->InterfaceVersion4wayStr(), FCfIntf->VariantName(),
         FormatInterfaceVersion(OutdatedFCInterfaceVersion + 1)}));
}
