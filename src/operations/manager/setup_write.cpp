// Writing ESC settings: one ESC with compare, simulated merge, enciphered write, read back and
// compare; all selected ESCs by the merge flags (the name is never merged into another ESC);
// the settings clipboard.

#include "operations/manager/interface_manager.h"

#include "operations/manager/active_link.h"
#include "operations/manager/whole_settings.h"

#include "foundation/cipher/esc_cipher.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/string_format.h"

#include <QScopeGuard>

#include <utility>
#include <vector>

namespace {
// The six merge switches of a write, in the order Compare and MergeFrom take them: name, motor
// direction, throttle, LED, current-sense calibration, music.
using TMergeFlags = std::array<bool, 6>;

bool SameSettings(const TVorlek& A, const TVorlek& B, const TMergeFlags& F) {
    return A.Compare(&B, F[0], F[1], F[2], F[3], F[4], F[5], false);
}

TMergeResult Merge(TVorlek& Target, const TVorlek& Source, const TMergeFlags& F, bool Simulate) {
    return Target.MergeFrom(&Source, F[0], F[1], F[2], F[3], F[4], F[5], Simulate);
}

const QString WriteFailedText = QStringLiteral("Write Failed.");
const QString NotWrittenText = QStringLiteral("Not written.");
// An ESC of a run that others were written in, refused before anything was sent to it.
const QString NotStartedHereText = QStringLiteral("Not started; the ESC is as it was. ");

// Why a write stops at the read of the ESC's settings: what the read found, or that the line
// brought nothing whole.
QString UnreadSettingsText(const TVorlek& Stored) {
    const QString Found = Stored.GetlastErrorMsg();
    return Found.isEmpty() ? WriteFailedText + QStringLiteral(
                                                   " The ESC's settings could not be read before "
                                                   "the write: nothing was sent.")
                           : Found;
}

// A failed write that sent nothing, with its reason.
QString NotSentText(const char* Reason) {
    return WriteFailedText + u' ' + QString::fromLatin1(Reason);
}

// One setting as written and as read back.
QString WrittenAndRead(const QString& Label, const QString& Written, const QString& Read) {
    return FormatStr(QStringLiteral("%s: written %s, reads %s"), {Label, Written, Read});
}

// The settings Read holds otherwise than Written, which was written whole, in words; the
// parameters in the order of the section, the name first.
QString ReadBackDifferences(const TVorlek& Written, const TVorlek& Read) {
    QStringList Differences;
    if (Written._Eep_Name() != Read._Eep_Name())
        Differences << WrittenAndRead(GetParameterLabel(Eep_Name_ID),
                                      u'"' + Written._Eep_Name() + u'"',
                                      u'"' + Read._Eep_Name() + u'"');
    for (int Id = Eep_Pgm_Direction_ID; Id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++Id) {
        const auto ID = static_cast<TVorlekParameterID>(Id);
        if (!Written.IsParameterValid(ID) || !Read.IsParameterValid(ID))
            continue;
        // The control byte also holds the bits of LED channels the ESC lacks.
        if (ID == Eep_Pgm_LED_Control_ID) {
            if (!Written.Compare_Hw_LED_Capable(&Read))
                Differences << GetParameterLabel(ID);
        } else if (Written.GetParameterValue(ID) != Read.GetParameterValue(ID)) {
            Differences << WrittenAndRead(
                GetParameterLabel(ID),
                Written.GetParameterValueDesc(ID, Written.GetParameterValue(ID)),
                Read.GetParameterValueDesc(ID, Read.GetParameterValue(ID)));
        }
    }
    if (Written._Eep_Note_Array() != Read._Eep_Note_Array())
        Differences << GetParameterLabel(Eep_Note_Array_ID);
    return Differences.isEmpty() ? QStringLiteral("they differ from those written")
                                 : Differences.join(QStringLiteral("; "));
}

// Enciphers the section for the ESC Stored was read from, with the keys of the key file; a key
// file that does not load is told and abandons the operation.
void EncipherSetupSection(const TVorlek& Stored, QByteArray& Section) {
    TEscCipherKeys Keys;
    LoadEscCipherKeysOrAbort(Keys);
    EncipherBlock(Keys, Stored.UsesT2(), Section, GetSetupSectionAddress(Stored.Is_64k()),
                  Stored.Is_64k());
}
}  // namespace

bool TVorlekInterfaceManager::CurrentESCisMaster() const {
    return FCurrentESCNum == GetESCSelectedMasterOrFirstTarget();
}

// Asks before values are transformed to another revision and refuses settings of another mode;
// false when nothing may be merged.
bool TVorlekInterfaceManager::ApplyMerge(TVorlek& Target, const TVorlek& Source,
                                         const std::array<bool, 6>& Flags) {
    const TMergeResult Simulated = Merge(Target, Source, Flags, true);
    // A quiet write transforms by the merge rules without asking.
    if (Simulated == _MergeSucceededByDifferentRev && !FQuietSetupWrite &&
        !MsgDlgConfirmYesNo(
            FormatStr(QString::fromLatin1(_rsRevDiffTransform),
                      {Source.GetESCLayoutRevInfoString(), Target.GetESCLayoutRevInfoString()}),
            TMsgDlgBtn::mbNo))
        return false;
    if (Simulated == _MergeFailedByMode)
        ShowErrorAndAbort(QString::fromLatin1(_rsCannotApply_ESCMode));
    return true;
}

bool TVorlekInterfaceManager::WriteSetup(bool MergeName, bool MergeMotorDir, bool MergeThrottle,
                                         bool MergeLED, bool MergeCurrentSenseCal, bool MergeMusic,
                                         bool ShowErrors) {
    const TMergeFlags Flags = {MergeName, MergeMotorDir,        MergeThrottle,
                               MergeLED,  MergeCurrentSenseCal, MergeMusic};
    // A lost device resets the current ESC: the outcome belongs to the ESC the write began with.
    const uint8_t EscNum = FCurrentESCNum;
    FLastResultMsg = WriteFailedText;
    if (LogIsOn()) {
        LogAddLnBlue(QStringLiteral("Writing Setup for ") + GetESCNumStr());
        LogBeginGroup();
    }
    TVorlek Target;
    bool Result = false;
    TWriteSetupProgress Progress;
    FSetupWriteReachedESC = false;
    {
        // The log group closes also when the mode error abandons the write.
        const auto CloseGroup = qScopeGuard([] {
            if (LogIsOn())
                LogEndGroup();
        });
        const bool Connected = DoConnectInterface() &&
                               DoConnectDevice(GetSelectedESCCount() < 2, 0) &&
                               DoCheckDeviceIsPresent();
        if (!Connected) {
            FLastResultMsg = WriteFailedText + QStringLiteral(" Unable to Connect.");
        } else if (ReadDeviceSetupSection(false) &&
                   VorlekStored()->ReadSettingResult() == _SetupReadSuccess) {
            Result = WriteSetupSteps(Target, Flags, Progress);
        } else {
            // The outcome tells what the read found, in the one box that reports the write.
            FLastResultMsg = UnreadSettingsText(*VorlekStored());
        }
    }
    FSetupWriteReachedESC = Progress.SectionSent || Progress.Flashed;
    const bool Lost = !Result && DeviceLost();
    if (Lost)
        FLastResultMsg = LostWriteText(EscNum, Progress);
    else if (!Progress.SentFailure.isEmpty())
        FLastResultMsg = FormatStr(
            QStringLiteral("%s %s\n%s"),
            {WriteFailedText, Progress.SentFailure, AfterFailedWriteText(EscNum, Progress)});
    if (Progress.EndsUnreported) {
        SetLastResultMsg(FLastResultMsg);
        return Result;
    }
    SetLastResultMsg(FLastResultMsg);
    LogResult(Result);
    ESCrec(EscNum).LastOpResult = FLastResultMsg;
    // The re-check and the pages' refresh report their own steps; the write's outcome is what
    // stays, for its summary.
    const QString Outcome = FLastResultMsg;
    // Nothing is retried on a port that is gone. A write that sent nothing changed nothing: its
    // read has shown what the ESC holds, and the ESC stays chosen for the next write.
    if (!Result && InterfaceMultiESCEnabled() && !Lost && Progress.SectionSent)
        RecheckAfterFailedWrite();
    UpdateMultiESCInfo();
    SetLastResultMsg(Outcome);
    if (!Result && ShowErrors && !(Lost && LostToldByRun()))
        ShowWarningMsg(FLastResultMsg);
    return Result;
}

// Steps 4 to 7 of a write, with the ESC's settings freshly read into its stored object.
bool TVorlekInterfaceManager::WriteSetupSteps(TVorlek& Target, const std::array<bool, 6>& Flags,
                                              TWriteSetupProgress& Progress) {
    TVorlek& Stored = *VorlekStored();
    Stored.CopyTo(&Target, {CopyStatus, CopyBootlRev});
    if (Stored.IsWrongReleaseKind()) {
        FLastResultMsg = ConvertEscapes(QString::fromLatin1(_rsEscIsWrongReleaseKind));
        return false;
    }
    if (Stored.IsFlashFailed() || Stored.IsSettingsRestored()) {
        FLastResultMsg = ConvertEscapes(
            QStringLiteral("Prior atempt to flash the ESC failed\\nWriting settings is "
                           "prohibited.\\n\\nPlease retry the flash procedure first"));
        return false;
    }
    if (CheckInTargetFlashState(!FQuietSetupWrite, false)) {
        // A quiet write cannot offer the flash the ESC needs.
        if (FQuietSetupWrite) {
            FLastResultMsg = NotSentText(
                "The ESC's firmware needs a flash before its settings can be written: nothing "
                "was sent.");
            return false;
        }
        Progress.EndsUnreported = true;
        Progress.Flashed = true;
        return FlashESC() > 0;
    }
    // Only settings that were read, or typed over read ones, are ever sent.
    if (FVorlekWork->ReadSettingResult() != _SetupReadSuccess) {
        FLastResultMsg = QStringLiteral("No settings were read to write.");
        return false;
    }
    if (!Stored.IsFixedMissingTempProt() && SameSettings(Stored, *FVorlekWork, Flags)) {
        FLastResultMsg = QStringLiteral("Nothing to write. ESC already updated.");
        return true;
    }
    if (!ApplyMerge(Target, *FVorlekWork, Flags)) {
        FLastResultMsg = NotSentText(
            "The settings were not transformed to the ESC's firmware revision: nothing was sent.");
        Progress.EndsUnreported = true;
        return false;
    }
    if (Merge(Target, *FVorlekWork, Flags, false) > _MergeSucceededByDifferentRev) {
        FLastResultMsg = QStringLiteral("Failed to apply parameter settings.");
        return false;
    }
    if (!Stored.IsFixedMissingTempProt() && SameSettings(Stored, Target, Flags)) {
        FLastResultMsg =
            QStringLiteral("Nothing to write. ESC already matches with the parameters.");
        return true;
    }
    QByteArray Section;
    if (!Target.WriteSetupToString(Section)) {
        FLastResultMsg = NotSentText(
            "The settings could not be built into a settings section: "
            "nothing was sent.");
        return false;
    }
    // The keys are loaded before anything is kept: a write that cannot encipher its section sends
    // nothing and keeps nothing.
    EncipherSetupSection(Stored, Section);
    // From the erase of the settings page on, these settings exist only here: a cut write must
    // not lose them, and a write that could not keep them does not start. Settings written back
    // are kept already, in their own slot with their own time.
    TOwnKeptSet Own(*this);
    if (FWriteBack != nullptr) {
        Progress.Kept = FWriteBack->IsSet();
        Progress.KeptSet = *FWriteBack;
    } else {
        TKeptRef Kept;
        const TKeepOutcome Keeping = KeepSettings(TKeptKind::SetupWrite, Target, Kept);
        // The run's box says that the write did not start; the reason stands in FLastResultMsg.
        if (Keeping == TKeepOutcome::Refused)
            return false;
        Own.Hold(Kept);
        // An id the ESC shares with another ESC keeps nothing, and the box says so.
        Progress.Kept = Keeping == TKeepOutcome::Kept;
        Progress.KeptSet = Kept;
    }
    Progress.SectionSent = true;
    // What the pilot can do is told once the write's own set has been kept or forgotten.
    Progress.SentFailure = SentSectionFailure(Stored, Section, Target, Flags);
    if (!Progress.SentFailure.isEmpty()) {
        if (LogIsOn())
            LogAddLnRed(Progress.SentFailure);
        return false;
    }
    Own.ReadBackWhole();
    if (CurrentESCisMaster()) {
        Stored.CopyTo(FVorlekWork.get(), {CopyStatus, CopyBootlRev});
        SetupToControls();
    }
    FLastResultMsg = QStringLiteral("Write OK.");
    return true;
}

// Sends the section and reads it back; why the ESC does not hold Target now, empty when it does.
QString TVorlekInterfaceManager::SentSectionFailure(TVorlek& Stored, const QByteArray& Section,
                                                    const TVorlek& Target,
                                                    const std::array<bool, 6>& Flags) {
    if (!WriteSetupSectionOf(Stored, Section, true))
        return QStringLiteral("The ESC did not confirm the write of the settings.");
    if (!ReadDeviceSetupSection(!FQuietSetupWrite))
        return QStringLiteral(
            "The ESC confirmed the write, but its settings could not be read back.");
    if (Stored.ReadSettingResult() != _SetupReadSuccess)
        return FormatStr(
            QStringLiteral("The ESC confirmed the write, but its settings do not read back whole: "
                           "%s."),
            {Stored.GetlastErrorMsg().isEmpty() ? QStringLiteral("no settings")
                                                : Stored.GetlastErrorMsg()});
    if (!SameSettings(Stored, Target, Flags))
        return FormatStr(QStringLiteral("The ESC confirmed the write, but reads back other "
                                        "settings than were written: %s."),
                         {ReadBackDifferences(Target, Stored)});
    return {};
}

// What the pilot has and can do after a write to ESC ESCNum that failed once sent: the settings
// stay kept until written back or forgotten, unless nothing of the write reached the ESC or it has
// no id of its own; the pilot's own write can be tried again from the page, a write-back from the
// read that offers it. The pilot's own write is told before the run reads the ESC again, and that
// read offers them; a write-back was offered by a read already, and the next one offers it again.
QString TVorlekInterfaceManager::AfterFailedWriteText(uint8_t ESCNum,
                                                      const TWriteSetupProgress& Progress) {
    const QString Esc = ESCNumStr(ESCNum);
    const QString OfferingRead =
        FWriteBack == nullptr
            ? FormatStr(QStringLiteral("the read of %s that follows this message"), {Esc})
            : QStringLiteral("the next Read Setup or Check after a Connect");
    QString Kept;
    if (KeptSetOf(Progress.KeptSet) != nullptr)
        Kept = FormatStr(QStringLiteral("The settings written are kept for %s until they are "
                                        "written back or you choose to forget them: %s offers "
                                        "to write them back."),
                         {Esc, OfferingRead});
    else if (Progress.Kept)
        Kept = FormatStr(QStringLiteral("No erase or write command reached %s: it holds the "
                                        "settings it had."),
                         {Esc});
    else
        Kept = FormatStr(QStringLiteral("The settings written are not kept: %s has no unique id "
                                        "of its own on this line."),
                         {Esc});
    const QString Next = FWriteBack == nullptr
                             ? QStringLiteral(
                                   "Write Setup tries again; if it fails again, power-cycle the "
                                   "ESC, then Connect and Read Setup.")
                             : QStringLiteral("Power-cycle the ESC, then Connect and Read Setup.");
    return Kept + u'\n' + Next;
}

QString TVorlekInterfaceManager::LostWriteText(int32_t ESCNum,
                                               const TWriteSetupProgress& Progress) {
    if (!Progress.SectionSent)
        return WriteFailedText +
               QStringLiteral(" The connection was lost before its settings were sent.");
    if (!Progress.Kept)
        return WriteFailedText + QStringLiteral(
                                     " The connection was lost during the write. Write "
                                     "the settings again once the ESC is back.");
    // The section may be cut off now; the kept copy, not a flash, is what brings it back.
    return WriteFailedText +
           FormatStr(QStringLiteral(" The connection was lost during the write. The settings "
                                    "being written are kept: the next Read Setup or Check of %s "
                                    "offers to write them back."),
                     {ESCNumStr(ESCNum)});
}

// A failed write re-checks that ESC alone, so its button shows its true state.
void TVorlekInterfaceManager::RecheckAfterFailedWrite() {
    const QString Kept = ESCrec(FCurrentESCNum).LastOpResult;
    const uint8_t EscNum = FCurrentESCNum;
    VorlekStored()->Invalidate();
    // The write-back of a batch flash leaves the re-check to the run's end.
    CheckMultiESC(EscNum, EscNum, false, !FQuietSetupWrite);
    SetCurrentESCNum(EscNum, CurrentESCisMaster());
    ESCrec(EscNum).LastOpResult = Kept;
    SetLastResultMsg(Kept);
}

void TVorlekInterfaceManager::WriteSetupAll(bool MasterSlaveMode) {
    FWriteSetupMasterSlaveMode = MasterSlaveMode;
    _WriteSetupAll();
}

void TVorlekInterfaceManager::_WriteSetupAll() {
    TActionPause Pause(
        *this, TOnAfterHeartBeatStopped::Of(this, &TVorlekInterfaceManager::_WriteSetupAll));
    if (Pause.Deferred() || GetSelectedESCCount() == 0)
        return;
    const TRunningOperation Running(TOperationKind::SetupWrite);
    const bool OuterRunOpen = std::exchange(FSetupWriteRunOpen, true);
    const auto CloseRun = qScopeGuard([this, OuterRunOpen] { FSetupWriteRunOpen = OuterRunOpen; });
    QString Summary;
    int32_t Ok = 0;
    int32_t Failed = 0;
    if (LogIsOn()) {
        LogAddLnBlue(QStringLiteral("Write Setup:"));
        LogBeginGroup();
    }
    ClearESCLastResults();
    // The pilot's settings, for the page after a write that failed.
    TVorlek Pilots;
    FVorlekWork->CopyTo(&Pilots, FullCopy);
    // The ESCs chosen when the run starts: a lost device clears the records, and the ESCs the
    // run did not reach are still named.
    std::vector<uint8_t> ToWrite;
    for (uint8_t I = 1; I <= GetMaxESCNumToCheck(); ++I)
        if (ESCrec(I).Selected)
            ToWrite.push_back(I);
    uint8_t FailedAt = 0;
    bool ReachedESC = false;
    for (const uint8_t I : ToWrite) {
        if (Failed > 0) {
            Summary = FormatStr(QStringLiteral("%s%s: %s\\n\\n"),
                                {Summary, ESCNumStr(I), NotWrittenText});
            continue;
        }
        bool Result;
        if (FWriteSetupMasterSlaveMode) {
            SetCurrentESCNum(I, false);
            const bool M = CurrentESCisMaster();
            Result = WriteSetup(M, M || FMergeMotorDir, M || FMergeThrottle, M || FMergeLED,
                                M || FMergeCurrentSenseCalibration, M || FMergeMusic, false);
        } else {
            SetCurrentESCNum(I, true);
            Result = WriteSetup(true, true, true, true, true, true, false);
        }
        (Result ? Ok : Failed) += 1;
        ReachedESC = ReachedESC || FSetupWriteReachedESC;
        if (!Result)
            FailedAt = I;
        // A run refused at its first ESC says so once, in its heading.
        const bool RefusedAfterOthers =
            !Result && Ok > 0 && !FSetupWriteReachedESC && !DeviceLost();
        Summary = FormatStr(QStringLiteral("%s%s: %s%s\\n\\n"),
                            {Summary, ESCNumStr(I),
                             RefusedAfterOthers ? NotStartedHereText : QString(), FLastResultMsg});
    }
    const bool AllOk = Failed == 0 && Ok > 0;
    const bool Lost = DeviceLost();
    // Refused before anything reached an ESC: every ESC is as it was, and so are the selection
    // and the settings on the page; one box says why.
    const bool NotStarted = !AllOk && Ok == 0 && !ReachedESC && !Lost;
    QString Text = Summary;
    if (NotStarted)
        Text = FormatStr(ToWrite.size() >= 2
                             ? QStringLiteral("Write Setup not started: nothing was written; the "
                                              "ESCs are as they were.\\n\\n%s")
                             : QStringLiteral("Write Setup not started: nothing was written; the "
                                              "ESC is as it was.\\n\\n%s"),
                         {Summary});
    else if (ToWrite.size() >= 2)
        Text = FormatStr(AllOk ? QStringLiteral("Multiple ESC Write successfull:\\n\\n%s")
                               : QStringLiteral("Multiple ESC Write failed:\\n\\n%s"),
                         {Summary});
    if (Lost)
        Text = DeviceLostText() + QStringLiteral("\n\n") + Text;
    // The run is told before the read after it: the questions that read asks about the settings
    // a failed write kept (write them back, forget them) follow from the failure, and the box
    // says of those settings what holds before the pilot has answered.
    SetLastResultMsg(Text);
    if (AllOk && FShowSuccessMsg)
        ShowInfoMsg(Text);
    else if (!AllOk)
        ShowErrorMsg(Text);
    // The read after the run is about the ESC the write stopped at: the re-check of a failed
    // write deselects it, and the first ESC still selected was never written. A port that is
    // gone is not read again.
    if (NotStarted) {
        SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
        SetupToControls();
    } else if (!Lost) {
        SetCurrentESCNum(FailedAt != 0 ? FailedAt : GetESCSelectedMasterOrFirstTarget(), false);
        ReadSetupCurrentESC(false, true, false);
        // After a failure the read's own outcome stands: its questions may have written the
        // kept settings back or forgotten them since the run's text was shown.
        if (AllOk)
            SetLastResultMsg(Text);
    }
    UpdateMultiESCInfo();
    if (LogIsOn()) {
        LogEndGroup();
        LogResult(AllOk);
    }
    if (!AllOk && InterfaceMultiESCEnabled() && !Lost && !NotStarted) {
        // Every ESC's state is shown; a Check's offers would be about ESCs this write never
        // reached.
        EnableControls(false);
        const auto Enable = qScopeGuard([this] { EnableControls(true); });
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
    }
    if (!AllOk && !Lost && !NotStarted)
        PutBackPilotsSettings(Pilots, ToWrite);
}

// The reads after a failed write show what the ESCs hold, and its re-check selects every ESC
// that reads whole. While the ESC the pilot's settings belong to (the master of Chosen) still
// reads whole, the page keeps them and the ESCs chosen for the write stay the ones chosen, so
// that the next write sends those settings to those ESCs only. Otherwise the page shows the ESC
// the re-check made the master.
void TVorlekInterfaceManager::PutBackPilotsSettings(TVorlek& Pilots,
                                                    const std::vector<uint8_t>& Chosen) {
    if (Chosen.empty() || !IsStoredSetupValid(Chosen.front()) ||
        Pilots.ReadSettingResult() != _SetupReadSuccess)
        return;
    DeSelectESCAll();
    for (const uint8_t I : Chosen)
        ESCrec(I).Selected = IsESCSelectable(I);
    ESCrec(Chosen.front()).Selected = true;
    SetCurrentESCNum(Chosen.front(), false);
    Pilots.CopyTo(FVorlekWork.get(), FullCopy);
    UpdateMultiESCInfo();
    SetupToControls();
    UpdateCopyPasteBtnVisibility();
}

bool TVorlekInterfaceManager::WriteDeviceSetupSection(QByteArray Buff, bool Plain) {
    return WriteSetupSectionOf(*VorlekStored(), std::move(Buff), Plain);
}

bool TVorlekInterfaceManager::WriteSetupSectionOf(const TVorlek& Stored, QByteArray Buff,
                                                  bool Plain) {
    if (!Plain)
        EncipherSetupSection(Stored, Buff);
    const bool Result = ON_ACTIVE_LINK(false, [&Buff](auto& Link) {
        return Link.Send_cmd_DeviceWriteVorlekSetupSection(Buff, false);
    });
    // A lost device is told by itself, or by the run that lost it; the section is not damaged by
    // the ESC.
    if (!Result && !FQuietSetupWrite && !DeviceLost())
        ShowWarningMsg(FormatStr(
            QStringLiteral("Write Setup section to ESC Failed!\\nThis means: the ESC layout might "
                           "no longer be identified automatically until next power cycle.\\nThe "
                           "layout information is:\\n\\n %s\\n\\nPlease analyze the reason of "
                           "failure, cycle power and try to reflash the ESC."),
            {Stored.GetShortInfoString2()}));
    return Result;
}

bool TVorlekInterfaceManager::AskWriteSetupAfterFixMissingTempProt(uint8_t ESCNum) {
    const TVorlek& Stored = *Vorlek_stored(ESCNum);
    if (!Stored.IsFixedMissingTempProt())
        return false;
    if (!MsgDlgConfirmOkCancel(
            FormatStr(QString::fromLatin1(_rsMissingTempProt), {Stored._Eep_ESC_Layout()}),
            TMsgDlgBtn::mbCancel))
        return false;
    WriteSetupAll(true);
    return true;
}

void TVorlekInterfaceManager::CopyVorlek() {
    FVorlekWork->CopyTo(FVorlekClipbrd.get(), {CopyBootlRev});
    UpdateCopyPasteBtnVisibility();
}

void TVorlekInterfaceManager::PasteVorlek() {
    const TMergeFlags Compared = {
        true,       FMergeMotorDir, FMergeThrottle, FMergeLED, FMergeCurrentSenseCalibration,
        FMergeMusic};
    if (SameSettings(*FVorlekWork, *FVorlekClipbrd, Compared))
        return;
    TMergeFlags Taken = Compared;
    Taken[0] = false;
    if (!ApplyMerge(*FVorlekWork, *FVorlekClipbrd, Taken))
        return;
    Merge(*FVorlekWork, *FVorlekClipbrd, Taken, false);
    SetupToControls();
}
