// The batch flash of the ESC Flash page: one image into several ESCs without a question or a box
// per ESC. Every outcome lands in the ESC's status record and in the run's results, which the
// finish step shows at once. The write-back of the ESC's previous settings is shared with the
// interactive flash.

#include "operations/manager/interface_manager.h"

#include "operations/manager/flash_texts.h"
#include "operations/manager/whole_settings.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <QScopeGuard>

#include <utility>

namespace {
// The flash of the MCU with id McuId; 0 when the catalogue does not know it.
int32_t CatalogueFlashSize(uint16_t McuId) {
    if (McuId == 0)
        return 0;
    try {
        return MCUInfos[static_cast<size_t>(FindVorlek32MCUidx(McuId))].Flash;
    } catch (const EMCUNotRegistered&) {
        return 0;
    }
}

}  // namespace

bool TVorlekInterfaceManager::FlashVorlek_BinStringVorlek32_New_Prepare() {
    ClearESCLastResults();
    FAllFlashResults.clear();
    FUnrestoredSettings.reset();
    FFlashRunWrote = false;
    FFlashRunTried = false;
    FKeepRefused = false;
    FFlashRunOpen = CheckServerUpdate(true);
    return FFlashRunOpen;
}

void TVorlekInterfaceManager::EndFlashRun() {
    FFlashRunOpen = false;
}

void TVorlekInterfaceManager::AddFlashRunResult(const QString& Text) {
    // An ESC whose flash did not start because its settings could not be kept is as it was.
    FFlashRunTried = FFlashRunTried || !FKeepRefused;
    SetLastResultMsg(Text);
    ESCrec(FCurrentESCNum).LastOpResult = Text;
    FAllFlashResults = FormatStr(QStringLiteral("%s%s\\n\\n"), {FAllFlashResults, Text});
}

// The flash the ESC has as the check found its MCU, else as its settings name it, else as the
// image's own settings name it: known before anything goes to the device.
int32_t TVorlekInterfaceManager::KnownFlashSize(const TVorlek& File) const {
    for (const uint16_t McuId :
         {ESCrec(FCurrentESCNum).MCUidRaw, VorlekStored()->MCU_DeviceID(), File.MCU_DeviceID()}) {
        if (const int32_t Size = CatalogueFlashSize(McuId); Size > 0)
            return Size;
    }
    return 0;
}

bool TVorlekInterfaceManager::CheckBatchImage(const QByteArray& CodeMem, TVorlek& File) {
    const auto Fail = [this](const QString& Text) {
        SetLastResultMsg(Text);
        return false;
    };
    if (CodeMem.isEmpty())
        return Fail(QStringLiteral("Flash file is empty."));
    if (File.ReadSetupBytes(CodeMem, false) != _SetupReadSuccess)
        return Fail(ConvertEscapes(QString::fromLatin1(sFlashFileWrongOrCorrupted)));
    if (const QString Refusal = ImageRevisionRefusal(File); !Refusal.isEmpty())
        return Fail(Refusal);
    const int32_t Room = KnownFlashSize(File);
    if (Room > 0 && CodeMem.size() > Room)
        return Fail(FormatStr(QString::fromLatin1(sImageTooLarge), {Room, CodeMem.size()}));
    return true;
}

bool TVorlekInterfaceManager::CheckBatchImageForESC(const QByteArray& CodeMem) {
    TVorlek File;
    if (CheckBatchImage(CodeMem, File))
        return true;
    AddFlashRunResult(
        FormatStr(QString::fromLatin1(sFlashFailedIn),
                  {GetESCNumStr(), File._Eep_ESC_Layout(), 0.0, FLastResultMsg, QString()}));
    return false;
}

bool TVorlekInterfaceManager::IsKeepSettingsNeeded(const TVorlek& BeforeFlash) const {
    const TVorlek& Stored = *VorlekStored();
    // Settings that were never read are no settings to keep: writing them would put defaults
    // or leftovers into the new firmware.
    return BeforeFlash.ReadSettingResult() == _SetupReadSuccess &&
           Stored.ReadSettingResult() == _SetupReadSuccess &&
           Stored.ESC_Mode() == BeforeFlash.ESC_Mode() && !Stored.IsSettingsRestored() &&
           !BeforeFlash.IsSettingsRestored() && !Stored.IsFlashFailed() &&
           !SameAllGroups(Stored, BeforeFlash);
}

// The report of a write-back names the settings that went back: the ones read before this flash,
// or the ones kept for the ESC at KeptAt, before it began.
bool TVorlekInterfaceManager::WriteKeptSettings(TVorlek& BeforeFlash, bool Quiet, QDateTime KeptAt,
                                                const TKeptRef& Set) {
    const QString Previous = FLastResultMsg;
    // Settings read after an interrupted flash carry its mark where the name was: the name is
    // gone, and the report must not say that everything came back.
    const bool NameLost = BeforeFlash.IsFlashFailed();
    TVorlek Holding;
    FVorlekWork->CopyTo(&Holding, FullCopy);
    BeforeFlash.CopyTo(FVorlekWork.get(), FullCopy);
    // The mark is no name, and the image's name is another ESC's: the name is left empty.
    if (NameLost)
        FVorlekWork->Set_Eep_Name(QString());
    bool Ok = false;
    {
        // The write keeps nothing of its own: these settings are kept already, as Set.
        const TKeptRef* OuterWriteBack = std::exchange(FWriteBack, &Set);
        const auto Restore = qScopeGuard([this, &Holding, OuterWriteBack] {
            FQuietSetupWrite = false;
            FWriteBack = OuterWriteBack;
            Holding.CopyTo(FVorlekWork.get(), FullCopy);
        });
        FQuietSetupWrite = Quiet;
        Ok = WriteSetup(true, true, true, true, true, true, !Quiet);
    }
    if (KeptAt.isValid()) {
        SetLastResultMsg(FormatStr(
            QString::fromLatin1(Ok ? sEarlierSettingsWritten : sEarlierSettingsWriteFailed),
            {Previous, KeptAt.toString(KeptAtFormat)}));
    } else {
        const char* Outcome = !Ok        ? sKeptSettingsWriteFailed
                              : NameLost ? sKeptSettingsWrittenNameLost
                                         : sKeptSettingsWritten;
        SetLastResultMsg(FormatStr(QString::fromLatin1(Outcome), {Previous}));
    }
    // Read back whole, or nothing was left to write: no write-back of Set is due any more.
    if (Ok)
        ForgetKeptSet(Set);
    return Ok;
}

// The target's layout and mode are checked whenever the ESC's section named them, read fully or
// not. An ESC whose section names no layout is flashed only when the user chose to recover it:
// a same-MCU image of another layout would otherwise go in unchecked.
bool TVorlekInterfaceManager::CheckBatchTarget(const TVorlek& File, bool RecoverESC) {
    const TVorlek& Stored = *VorlekStored();
    const QString Esc = GetESCNumStr();
    const auto Fail = [this](const QString& Text) {
        SetLastResultMsg(Text);
        return false;
    };
    if (GetDeviceIDConnected() != File.MCU_DeviceID())
        return Fail(
            FormatStr(QString::fromLatin1(sDifferentMCUClasses),
                      {Esc, GetMCUName(GetDeviceIDConnected()), GetMCUName(File.MCU_DeviceID())}));
    const TSetupStatus Status = Stored.ReadSettingResult();
    if (IsSetupRecognised(Status) && Stored.IsWrongReleaseKind())
        return Fail(ConvertEscapes(QString::fromLatin1(_rsEscIsWrongReleaseKind)));
    // Only a section read whole and found erased or damaged may be flashed over unchecked.
    if (IsSetupKeyUnusable(Status))
        return Fail(FormatStr(QStringLiteral("%s: %s"), {Esc, Stored.GetlastErrorMsg()}));
    if (RecoverESC && !IsSetupRecognised(Status) && MayOfferRecovery())
        return true;
    // An erased or damaged ESC takes the firmware of the layout its neighbours name, no other.
    QString Layout;
    uint8_t From = 0;
    if (!IsSetupRecognised(Status) && NeighbourFirmwareLayout(FCurrentESCNum, Layout, From))
        return File._Eep_ESC_Layout() == Layout ||
               Fail(FormatStr(QString::fromLatin1(sDifferentESCLayouts),
                              {Esc, NeighbourLayoutTarget(Layout, From), File._Eep_ESC_Layout()}));
    if (!IsSetupRecognised(Status))
        return Fail(FormatStr(
            QStringLiteral("The settings of %s could not be read, so its layout cannot be "
                           "checked against the hex file.\\nFlash it as an ESC to recover."),
            {Esc}));
    if (Stored._Eep_ESC_Layout() != File._Eep_ESC_Layout())
        return Fail(FormatStr(QString::fromLatin1(sDifferentESCLayouts),
                              {Esc, Stored._Eep_ESC_Layout(), File._Eep_ESC_Layout()}));
    if (Stored.ESC_Mode() != File.ESC_Mode())
        return Fail(FormatStr(QString::fromLatin1(sDifferentESCModes),
                              {Esc, Stored.GetModeString(), File.GetModeString()}));
    return true;
}

// An ESC whose flash was interrupted in its write carries the failure mark where its name was,
// and one whose write-back did not complete holds the image's settings: the settings kept for the
// ESC stand in for what it holds now. Otherwise settings read whole are kept until they have been
// written back, in memory and in a file, which outlives a close of the window or a crash.
bool TVorlekInterfaceManager::RecallSettingsBeforeFlash(TVorlek& BeforeFlash, TOwnKeptSet& Own) {
    FFlashKept = {};
    // A read never replaces settings whose write-back is due. Ones that name another MCU or
    // layout are not this ESC's to take, and ones that wait for their key stay kept as they
    // are: the settings it has now are kept beside them (KeepSettings).
    if (IsKeptFor(FCurrentESCNum)) {
        const TKeptSettings& Kept = *FindKeptSettings(FCurrentESCNum);
        Kept.Settings->CopyTo(&BeforeFlash, FullCopy);
        FFlashKept = TKeptRef::Of(ESCrec(FCurrentESCNum).UniqueId, Kept, false);
        return true;
    }
    if (BeforeFlash.ReadSettingResult() != _SetupReadSuccess || BeforeFlash.IsFlashFailed() ||
        BeforeFlash.IsSettingsRestored())
        return true;
    if (KeepSettings(TKeptKind::BeforeFlash, BeforeFlash, FFlashKept) == TKeepOutcome::Refused)
        return false;
    Own.Hold(FFlashKept);
    return true;
}

void TVorlekInterfaceManager::ForgetUnneededFlashSet(const TVorlek& BeforeFlash, bool Fit) {
    if (FFlashKept.Own)
        ForgetKeptSet(FFlashKept);
    else if (Fit && SameAllGroups(*VorlekStored(), BeforeFlash))
        ForgetKeptSetTheESCHolds(FFlashKept);
}

// When the settings that go back after a flash of the current ESC were kept, when they were kept
// before it began; invalid when the flash keeps the ones it reads.
QDateTime TVorlekInterfaceManager::KeptBeforeFlashAt() {
    return IsKeptFor(FCurrentESCNum) ? FindKeptSettings(FCurrentESCNum)->KeptAt : QDateTime();
}

// The write shared with the interactive flash: the image is written and verified, the settings
// read back and compared with the image's, and the success reported; BeforeFlash receives the
// settings the ESC had. False after a failure (its text is the last result); Written tells
// whether the image got onto the ESC, Elapsed how long it ran, however it ended.
bool TVorlekInterfaceManager::WriteImageAndReadBack(const QByteArray& CodeMem, const TVorlek& File,
                                                    TVorlek& BeforeFlash, bool& Written,
                                                    int64_t& Elapsed) {
    const auto Fail = [this](const QString& Text) {
        SetLastResultMsg(Text);
        return false;
    };
    const int64_t Start = GetTickCount();
    // A write that fails, a lost line's above all, names the time it had run as a good one does.
    auto Clock = qScopeGuard([&Elapsed, Start] { Elapsed = GetTickCount() - Start; });
    VorlekStored()->CopyTo(&BeforeFlash, FullCopy);
    // What the flash keeps of its own goes again when no erase or write reached the ESC.
    TOwnKeptSet Own(*this);
    if (!RecallSettingsBeforeFlash(BeforeFlash, Own))
        return Fail(FLastResultMsg);
    InfoSetCaption(FormatStr(QString::fromLatin1(sFlashingCaption),
                             {FCurrentESCNum, BeforeFlash._Eep_ESC_Layout(),
                              BeforeFlash.FirmwareRevStr(), File.FirmwareRevStr()}));
    if (!WriteDeviceFull(CodeMem, true))
        return Fail(QString::fromLatin1(sFlashWriteFailed));
    if (!ReadDeviceSetupSection(true))
        return Fail(QString::fromLatin1(sFlashReadBackFailed));
    if (!SameAllGroups(File, *VorlekStored()))
        return Fail(QString::fromLatin1(sFlashSettingsDifferent));
    Written = true;
    // What the ESC had before stays kept until the caller's write-back has been read back.
    Elapsed = GetTickCount() - Start;
    Clock.dismiss();
    UpdateMultiESCInfo();
    SetLastResultMsg(
        FormatStr(QString::fromLatin1(sFlashedSuccessfully),
                  {GetESCNumStr(), File._Eep_ESC_Layout(), Elapsed / 1000.0, QString()}));
    ESCrec(FCurrentESCNum).LastOpResult = FLastResultMsg;
    return true;
}

// Steps up to the write-back; false after a refusal or failure (its text is the last result).
// Reached tells whether the image was written and verified.
bool TVorlekInterfaceManager::BatchFlashSteps(const QByteArray& CodeMem, TVorlek& File,
                                              bool KeepSettings, bool RecoverESC, bool& Reached,
                                              int64_t& Elapsed) {
    const auto Fail = [this](const QString& Text) {
        SetLastResultMsg(Text);
        return false;
    };
    // Nothing goes to the device for an image it cannot take.
    if (!CheckBatchImage(CodeMem, File))
        return false;
    if (!CheckInterfaceVerifyWorking())
        return false;
    if (!DoConnectInterface() || !DoConnectDevice(true, 0))
        return Fail(QStringLiteral("Connection to device lost."));
    if (!CheckBatchTarget(File, RecoverESC))
        return false;

    TVorlek BeforeFlash;
    // Settings kept before this flash began (a write cut off, or an earlier flash's write-back)
    // are the pilot's until written back or forgotten by choice, and ones that wait for their key
    // are never dropped; only what this flash kept itself goes when it is not wanted.
    const QDateTime KeptAt = KeptBeforeFlashAt();
    if (!WriteImageAndReadBack(CodeMem, File, BeforeFlash, Reached, Elapsed))
        return false;
    const bool Fit = KeptSettingsFit(BeforeFlash, FCurrentESCNum);
    if (!KeepSettings || !Fit || !IsKeepSettingsNeeded(BeforeFlash)) {
        ForgetUnneededFlashSet(BeforeFlash, Fit);
        return true;
    }
    if (!WriteKeptSettings(BeforeFlash, true, KeptAt, FFlashKept))
        return KeepUnrestoredSettings(BeforeFlash, File);
    return true;
}

// The settings a write-back could not restore are kept for the Setup page, which the finish step
// shows them on, and the summary says so.
bool TVorlekInterfaceManager::KeepUnrestoredSettings(TVorlek& BeforeFlash, const TVorlek& File) {
    FUnrestoredSettings = std::make_unique<TVorlek>();
    BeforeFlash.CopyTo(FUnrestoredSettings.get(), FullCopy);
    FUnrestoredESCNum = FCurrentESCNum;
    SetLastResultMsg(FormatStr(QString::fromLatin1(sKeptSettingsNotRestored),
                               {GetESCNumStr(), File._Eep_ESC_Layout()}));
    return false;
}

bool TVorlekInterfaceManager::FlashVorlek_BinStringVorlek32_New(const QByteArray& CodeMem,
                                                                bool KeepSettings,
                                                                bool RecoverESC) {
    SetLastResultMsg(QString());
    FFullWriteFrom.reset();
    FKeepRefused = false;
    // A lost device resets the ESC records and the current ESC; the outcome is this ESC's.
    const uint8_t EscNum = FCurrentESCNum;
    const int64_t Start = GetTickCount();
    const auto ClearCaption = qScopeGuard([] { InfoSetCaption(QString()); });
    bool Reached = false;
    int64_t Elapsed = 0;
    bool Result = false;
    bool Failed = false;
    TVorlek File;
    try {
        Result = !InfoRunCancelled() &&
                 BatchFlashSteps(CodeMem, File, KeepSettings, RecoverESC, Reached, Elapsed);
        // A write-back that failed after a good flash is reported as it stands, not wrapped.
        Failed = !Result && !Reached;
    } catch (const EAbort& E) {
        // A verify mismatch or a refused image: the box that was shown tells why.
        SetLastResultMsg(E.Shown());
        Failed = true;
    } catch (const std::exception&) {
        Failed = true;
    }
    FCurrentESCNum = EscNum;
    if (FKeepRefused) {
        SetLastResultMsg(NotStartedFlashText(EscNum));
    } else if (Failed) {
        Result = false;
        SetLastResultMsg(UnfinishedFlashText(EscNum, File, Reached, GetTickCount() - Start));
    }
    AddFlashRunResult(FLastResultMsg);
    return Result;
}

// A flash whose settings could not be kept sent nothing: the ESC is as it was, and the reason is
// the keep's refusal.
QString TVorlekInterfaceManager::NotStartedFlashText(uint8_t EscNum) const {
    return FormatStr(QString::fromLatin1(sFlashNotStarted), {ESCNumStr(EscNum), FLastResultMsg});
}

// What an ESC whose flash did not finish is left as: untouched when the flash was cancelled
// before anything of its write reached the ESC, else the failure with its reason and, where the
// write left the ESC marked or half-written, the way to recover.
QString TVorlekInterfaceManager::UnfinishedFlashText(uint8_t EscNum, const TVorlek& File,
                                                     bool Reached, int64_t Elapsed) const {
    const QString Esc = ESCNumStr(EscNum);
    const bool Cancelled = InfoRunCancelled();
    if (Cancelled && !FullWriteReachedESC())
        return FormatStr(QString::fromLatin1(sRunNotStarted), {Esc});
    const QString Reason = Cancelled      ? QString::fromLatin1(sRunCancelled)
                           : DeviceLost() ? QString::fromLatin1(sFlashLost)
                                          : FLastResultMsg;
    QString Text = FormatStr(QString::fromLatin1(Reached ? sFlashSucceededIn : sFlashFailedIn),
                             {Esc, File._Eep_ESC_Layout(), Elapsed / 1000.0, Reason, QString()});
    if (FullWriteReachedESC() && !Reached)
        Text += u'\n' + FormatStr(QString::fromLatin1(sFlashInterrupted), {Esc});
    return Text;
}

// An erase or write of the full write went out: from then on the ESC is marked as a failed flash
// or half-written, and only a flash that completes makes it whole again.
bool TVorlekInterfaceManager::FullWriteReachedESC() const {
    return FFullWriteFrom && FEraseOrWriteCommands != *FFullWriteFrom;
}

bool TVorlekInterfaceManager::FlashVorlek_BinStringVorlek32_New_Finish(bool NoErrorsOccured) {
    EndFlashRun();
    const bool Lost = DeviceLost();
    if (InterfaceMultiESCEnabled()) {
        CheckMultiESC(1, GetMaxESCNumToCheck(), false, false);
    } else if (DeviceConnected()) {
        // An ESC the run lost is not waited for again: its sign-on would go on until cancelled.
        SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
        ReadSetupCurrentESC(false, false, false);
    } else {
        // The ESC did not come back during the run: the summary reports it now instead of
        // waiting for the user to power it up again.
        ClearMultiESC(FCurrentESCNum, FCurrentESCNum);
        UpdateMultiESCInfo();
        SetupToControls();
    }
    ShowUnrestoredSettings();
    UpdateInterfaceConnectionState();
    // A run that flashed nothing leaves every ESC as it was: no caution for testing them.
    if (FFlashRunTried)
        FAllFlashResults =
            FormatStr(QStringLiteral("%s\\n\\n%s"),
                      {FAllFlashResults.trimmed(), AfterFlashCaution(FFlashRunWrote)});
    if (Lost)
        FAllFlashResults = DeviceLostText() + QStringLiteral("\n\n") + FAllFlashResults;
    if (NoErrorsOccured && !Lost)
        ShowInfoMsg(FAllFlashResults);
    else
        ShowErrorMsg(FAllFlashResults);
    FAllFlashResults.clear();
    return true;
}

// The ESC whose settings were not restored becomes the current one, with those settings on the
// Setup page, ready for Write Setup.
void TVorlekInterfaceManager::ShowUnrestoredSettings() {
    if (!FUnrestoredSettings)
        return;
    if (InterfaceMultiESCEnabled())
        SingleSelectESC(FUnrestoredESCNum);
    SetCurrentESCNum(FUnrestoredESCNum, false);
    FUnrestoredSettings->CopyTo(FVorlekWork.get(), FullCopy);
    FUnrestoredSettings.reset();
    SetupToControls();
}
