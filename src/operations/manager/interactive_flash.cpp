// The flash action of the main window: for every selected ESC the settings are read, the firmware
// state is checked, the user picks a firmware (catalogue entry or HEX file) and confirms, the
// image is written and verified, the settings are read back and the previous ones may be written
// again. Every failure of one ESC ends in one error box; the run stops at the first ESC that was
// not flashed.

#include "operations/manager/interface_manager.h"

#include "operations/flashdialogs/confirm_flash.h"
#include "operations/flashdialogs/flash_assistant.h"
#include "operations/hex/hex_file_prompt.h"
#include "operations/manager/flash_texts.h"
#include "operations/manager/whole_settings.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"

#include <QScopeGuard>

#include <utility>

namespace {
// What FlashESC and the run answer besides done (1) and failed (0).
constexpr int32_t FlashNotDone = -1;
// The ESC's settings did not read or its state forbids a flash: a failure of the run.
constexpr int32_t FlashNotTaken = -2;
constexpr int ReadingProgressMax = 5000;

// "name" layout (mode) Vorlek Rev: revision: how the confirmation names a target or an image.
QString FlashTargetLine(const TVorlek& V) {
    const QString Name = V._Eep_Name();
    const QString NamePart = Name.isEmpty() ? QString() : u'"' + Name + QStringLiteral("\" ");
    return FormatStr(QStringLiteral("%s%s (%s) Vorlek Rev: %s"),
                     {NamePart, V._Eep_ESC_Layout(), V.GetModeString(), V.FirmwareRevStr()});
}

// Joins the non-empty pieces with a blank line between them.
QString JoinPieces(const QStringList& Pieces) {
    QStringList Kept;
    for (const QString& Piece : Pieces)
        if (!Piece.isEmpty())
            Kept << Piece;
    return Kept.join(QStringLiteral("\n\n"));
}

}  // namespace

void TVorlekInterfaceManager::DoFlashVorlek() {
    TActionPause Pause(*this,
                       TOnAfterHeartBeatStopped::Of(this, &TVorlekInterfaceManager::DoFlashVorlek));
    if (Pause.Deferred())
        return;
    const TRunningOperation Running(TOperationKind::EscFlash);
    try {
        Flash();
        if (InterfaceConnected()) {
            SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
            ReadSetupCurrentESC(false, false, false);
        }
    } catch (const std::exception&) {
        // The silent abort of an empty image, a malformed HEX file or a target the chooser
        // refuses ends the run; its box has been shown.
    }
    UpdateInterfaceConnectionState();
}

void TVorlekInterfaceManager::LogBeginRun(const QString& RunName) {
    LogAddBlue(RunName);
    LogAddLnFuchsia(QStringLiteral(" Vorlek"));
    LogBeginGroup();
}

void TVorlekInterfaceManager::LogBeginESCInRun(const QString& RunName) const {
    LogAddLnBlue(RunName + u' ' + GetESCNumStr());
    LogBeginGroup();
}

// The ESC's mark and outcome go on its own line of the run, after the lines of its work.
void TVorlekInterfaceManager::LogESCRunResult(uint8_t ESCNum, int32_t R) {
    const QString Mark = FormatStr(QStringLiteral("#%d"), {ESCNum});
    LogEndGroup();
    if (R > 0) {
        LogAppendToLast(Mark, LogColor::Green, 0);
        if (R == 1)
            LogResult(true);
        return;
    }
    LogAppendToLast(Mark, R == FlashNotDone ? LogColor::Purple : LogColor::Red, 0);
    LogRunResult(R);
}

void TVorlekInterfaceManager::LogRunResult(int32_t R) {
    if (R > 0)
        LogResult(true);
    else if (R == FlashNotDone)
        LogAppendToLast(QStringLiteral("Aborted"), LogColor::Purple, 0);
    else
        LogResult(false);
}

bool TVorlekInterfaceManager::Flash() {
    if (!DoConnectInterface())
        return false;
    const bool Multi = InterfaceMultiESCEnabled();
    if (Multi && GetESCTargetsCount() == 0)
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
    uint8_t Count = 1;
    if (Multi) {
        Count = GetSelectedESCCount();
        if (Count == 0) {
            SelectESCAllValid(true);
            Count = GetSelectedESCCount();
        }
    }
    ClearESCLastResults();
    int32_t Flashed = 0;
    const int32_t R = RunOverSelectedESCs(QStringLiteral("Flash"), Flashed, [this] {
        const bool Display =
            !GetUseLegacyInfoDlg() &&
            ShowInfo(ReadingProgressMax, QStringLiteral("Reading..."), TInfoMode::_waitingCancel);
        TInfoScope Reading(Display);
        // A section that did not read is told by the firmware-state step, with what the ESC
        // needs, in one box.
        const bool Read = ReadSetupInRun(QStringLiteral("Flash"), false);
        Reading.Close();
        return Read && CheckInTargetFlashState(true, true) ? FlashESC() : FlashNotTaken;
    });
    const bool Result = R != 0 && Flashed == Count;
    // A port that is gone is not checked again.
    if (Multi && (Flashed > 0 || R == 0) && !DeviceLost())
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
    DeSelectESCAll();
    SelectESCAllValid(false);
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), true);
    return Result;
}

// The loop of a flash or verify run: One for each selected ESC (every ESC on a single-ESC
// interface), until one was not done; its result is returned, Done counts the ESCs done. A lost
// device ends the run in one box, headed by the lost port, that names the ESC it cut.
int32_t TVorlekInterfaceManager::RunOverSelectedESCs(const QString& RunName, int32_t& Done,
                                                     const std::function<int32_t()>& One) {
    const bool Multi = InterfaceMultiESCEnabled();
    // The ESCs chosen when the run starts: a lost device clears the records and resets the
    // current ESC.
    std::vector<uint8_t> Run;
    for (uint8_t N = 1; N <= GetMaxESCNumToCheck(); ++N)
        if (!Multi || ESCrec(N).Selected)
            Run.push_back(N);
    const bool OuterRunOpen = std::exchange(FESCRunOpen, true);
    const auto CloseRun = qScopeGuard([this, OuterRunOpen] { FESCRunOpen = OuterRunOpen; });
    if (LogIsOn())
        LogBeginRun(RunName);
    int32_t R = 0;
    size_t Cut = 0;
    TVorlek Known;
    for (; Cut < Run.size(); ++Cut) {
        const uint8_t N = Run[Cut];
        SetCurrentESCNum(N, true);
        Vorlek_stored(N)->CopyTo(&Known, FullCopy);
        if (LogIsOn())
            LogBeginESCInRun(RunName);
        R = One();
        if (R > 0)
            ++Done;
        if (LogIsOn())
            LogESCRunResult(N, R);
        if (R <= 0)
            break;
    }
    if (LogIsOn()) {
        LogEndGroup();
        LogRunResult(R);
    }
    if (DeviceLost() && Cut < Run.size())
        ShowErrorMsg(LostRunText(RunName, Run, Cut, FLastResultMsg, Known));
    return R;
}

bool TVorlekInterfaceManager::ReadSetupInRun(const QString& RunName, bool ShowError) {
    // The ESC as the run knows it: a device lost in the read clears every record.
    const uint8_t EscNum = FCurrentESCNum;
    const TVorlek& Known = *VorlekStored();
    const QString Layout = Known._Eep_ESC_Layout();
    const QString Revision = Known.FirmwareRevStr();
    const bool Read = ReadDeviceSetupSection(ShowError);
    if (!Read && DeviceLost())
        SetLastResultMsg(FormatStr(QString::fromLatin1(sRunLostInRead),
                                   {ESCNumStr(EscNum), RunName, Layout, Revision}));
    return Read;
}

// The one box of a run that lost its device at Run[Cut]: the ESC's own outcome when it told one,
// else that it was aborted, and every ESC after it as not started.
QString TVorlekInterfaceManager::LostRunText(const QString& RunName,
                                             const std::vector<uint8_t>& Run, size_t Cut,
                                             const QString& CutText, const TVorlek& Known) const {
    const QString Esc = ESCNumStr(Run[Cut]);
    QString Text = DeviceLostText() + QStringLiteral("\n\n");
    Text += CutText.startsWith(Esc + u':')
                ? CutText
                : FormatStr(QString::fromLatin1(sRunLost),
                            {Esc, RunName, Known._Eep_ESC_Layout(), Known.FirmwareRevStr()});
    for (size_t I = Cut + 1; I < Run.size(); ++I)
        Text += QStringLiteral("\n\n") +
                FormatStr(QString::fromLatin1(sRunNotStarted), {ESCNumStr(Run[I])});
    return Text;
}

// Slaves are offered the master's revision first; the master and single ESCs get no preference.
QString TVorlekInterfaceManager::PreferredFlashRevision() const {
    if (!InterfaceMultiESCEnabled() || CurrentESCisMaster())
        return QString();
    const TVorlek& Master = *Vorlek_stored(GetESCSelectedMasterOrFirstTarget());
    return Master.ReadSettingResult() == _SetupReadSuccess ? Master.FirmwareRevStr() : QString();
}

int32_t TVorlekInterfaceManager::FlashESC() {
    if (BLEselected())
        AbortConfirmBLEFlashWarning();
    if (!CheckServerUpdate(true))
        return FlashNotDone;
    const int32_t Index =
        ChooseFirmware(PreferredFlashRevision(), QStringLiteral("Flash Assistant"), false);
    if (Index >= 0)
        return FlashVorlek_BinStringVorlek32(LoadFirmwareImage(Index), QString()) ? 1 : 0;
    QString FileName;
    if (Index == FlashAssistantHexFile && SelectFirmwareHexFile(FileName))
        return FlashVorlek_HexFile(FileName) ? 1 : 0;
    return FlashNotDone;
}

bool TVorlekInterfaceManager::FlashVorlek_HexFile(const QString& FileName) {
    return FlashVorlek_BinStringVorlek32(LoadHexFileAsBin(FileName), FileName);
}

QString TVorlekInterfaceManager::ImageRevisionRefusal(const TVorlek& File) {
    if (File.IsWrongReleaseKind())
        return ConvertEscapes(QString::fromLatin1(_rsHexisWrongReleaseKind));
    if (File.IsBannedFromFlashRevision())
        return FormatStr(QString::fromLatin1(_rsHexIsBannedFromFlashRevision),
                         {File.FirmwareRevStr()});
    return QString();
}

// The refusals of an image for the current ESC and the texts of the confirmation. The image's own
// prototype and banned-revision refusals, and the ESC's prototype refusal, hold whether or not
// the ESC's settings read: a failed read must not open the way to a forbidden image.
bool TVorlekInterfaceManager::CheckImageAgainstTarget(const TVorlek& File, QString& Severe,
                                                      QString& Warning, QString& Current,
                                                      QString& Detail) {
    const TVorlek& Stored = *VorlekStored();
    const QString Esc = GetESCNumStr();
    const auto Fail = [this](const QString& Text) {
        SetLastResultMsg(Text);
        return false;
    };
    QString SeverePart;
    bool LayoutWarning = false;
    if (FTargetFlashState == _FlashStateUnknown) {
        Current = QString::fromLatin1(_rsUnknown_ESC);
        Detail = QStringLiteral("(Unknown layout)");
        SeverePart = ConvertEscapes(
            QStringLiteral("WARNING: The code memory will be erased.\\nAfter doing so, there is "
                           "no way back to the original state...."));
        LayoutWarning = true;
    } else if (FTargetFlashState == _FlashStateErased) {
        Current = QStringLiteral("Erased ESC");
        Detail = QStringLiteral("(code memory empty)");
        LayoutWarning = true;
    }
    if (GetDeviceIDConnected() != File.MCU_DeviceID())
        return Fail(
            FormatStr(QString::fromLatin1(sDifferentMCUClasses),
                      {Esc, GetMCUName(GetDeviceIDConnected()), GetMCUName(File.MCU_DeviceID())}));
    if (IsSetupRecognised(Stored.ReadSettingResult()) && Stored.IsWrongReleaseKind())
        return Fail(ConvertEscapes(QString::fromLatin1(_rsEscIsWrongReleaseKind)));
    if (const QString Refusal = ImageRevisionRefusal(File); !Refusal.isEmpty())
        return Fail(Refusal);
    QString LayoutText;
    QString ModeText;
    QString RevisionText;
    if (Stored.ReadSettingResult() == _SetupReadSuccess) {
        if (Stored._Eep_ESC_Layout() != File._Eep_ESC_Layout()) {
            LayoutText = FormatStr(QString::fromLatin1(sDifferentESCLayouts),
                                   {Esc, Stored._Eep_ESC_Layout(), File._Eep_ESC_Layout()});
            LayoutWarning = true;
        }
        if (Stored.ESC_Mode() != File.ESC_Mode())
            ModeText = FormatStr(QString::fromLatin1(sDifferentESCModes),
                                 {Esc, Stored.GetModeString(), File.GetModeString()});
        if (!Stored.IsFlashFailed() && !FVorlekWork->IsSettingsRestored()) {
            if (Stored.FirmwareRev() > File.FirmwareRev())
                RevisionText =
                    Esc + FormatStr(QStringLiteral(" Firmware Revision is higher: %s\\nthan the "
                                                   "Revision of the Hex File: %s"),
                                    {Stored.FirmwareRevStr(), File.FirmwareRevStr()});
            else if (Stored.FirmwareRev() == File.FirmwareRev())
                RevisionText = FormatStr(
                    QStringLiteral("%s and the hex file to flash already have the same firmware "
                                   "revision: %s\\nPlease consider a VERIFY of the flash memory "
                                   "before doing an\\nunnecessary reflashing."),
                    {Esc, Stored.FirmwareRevStr()});
        }
        Current = FlashTargetLine(Stored);
    }
    Severe =
        JoinPieces({SeverePart, LayoutText,
                    LayoutWarning ? ConvertEscapes(QString::fromLatin1(_rsFlashStdLayoutWarning))
                                  : QString()});
    Warning =
        JoinPieces({ModeText, Severe.isEmpty() && ModeText.isEmpty() ? RevisionText : QString()});
    return true;
}

// The answer to writing the previous settings again, asked only when they differ from the new
// firmware's. No (or Escape) leaves them kept: they are the only copy of the pilot's settings,
// and only the explicit choice to forget them drops them. The master's working settings follow
// the ESC either way.
void TVorlekInterfaceManager::OfferKeptSettings(TVorlek& BeforeFlash, const QDateTime& KeptAt,
                                                bool& Result) {
    const bool Needed = IsKeepSettingsNeeded(BeforeFlash);
    const QString Which = KeptAt.isValid()
                              ? FormatStr(QStringLiteral("the settings kept for this ESC on %s"),
                                          {KeptAt.toString(KeptAtFormat)})
                              : QStringLiteral("current settings");
    const bool Asked =
        Needed && MsgDlgConfirmYesNo(FormatStr(QStringLiteral("Do You want to write %s to %s ?"),
                                               {Which, GetESCNumStr()}),
                                     TMsgDlgBtn::mbYes);
    if (!Needed)
        ForgetUnneededFlashSet(BeforeFlash, KeptSettingsFit(BeforeFlash, FCurrentESCNum));
    else if (!Asked)
        LeaveKeptSettingsDeclined(FFlashKept);
    if (Asked) {
        if (!WriteKeptSettings(BeforeFlash, false, KeptAt, FFlashKept))
            Result = false;
        // The record tells the whole outcome, not the write-back's own result.
        ESCrec(FCurrentESCNum).LastOpResult = FLastResultMsg;
        if (CurrentESCisMaster() &&
            !(DoConnectInterface() && DoConnectDevice(true, 0) && ReadDeviceSetupSection(true)))
            return;
    }
    if (CurrentESCisMaster()) {
        VorlekStored()->CopyTo(FVorlekWork.get(), FullCopy);
        SetupToControls();
    }
}

// Steps from reading the image to the report; false after a refusal or failure, its text the
// last result. Flashed tells whether the image was written, verified and read back.
bool TVorlekInterfaceManager::FlashImageSteps(const QByteArray& CodeMem, const QString& SourceDesc,
                                              TVorlek& File, bool& Flashed, int64_t& Elapsed) {
    const auto Fail = [this](const QString& Text) {
        SetLastResultMsg(Text);
        return false;
    };
    if (File.ReadSetupBytes(CodeMem, false) != _SetupReadSuccess)
        return Fail(ConvertEscapes(QString::fromLatin1(sFlashFileWrongOrCorrupted)));
    if (!DoConnectInterface() || !DoConnectDevice(true, 0))
        return false;
    QString Severe;
    QString Warning;
    QString Current;
    QString Detail;
    if (!CheckImageAgainstTarget(File, Severe, Warning, Current, Detail))
        return false;
    const QString FileLine = FlashTargetLine(File);
    const QString SourceLine = SourceDesc.isEmpty() ? QString() : u'(' + SourceDesc + u')';
    if (!Detail.isEmpty())
        Detail += u'\n';
    const QString Question =
        FormatStr(QStringLiteral("Do You want to flash target %s :\\n%s\\n%sto:"),
                  {GetESCNumStr(), Current, Detail});
    // Unknown or erased targets and a layout other than the image's are refused before any
    // question.
    if (!Severe.isEmpty())
        return Fail(Severe);
    if (!ShowConfirmFlash(Severe, Warning, Question, FileLine, SourceLine))
        return Fail(QStringLiteral("Operation aborted by user"));
    if (VorlekStored()->IsWrongReleaseKind() || File.IsWrongReleaseKind())
        return false;
    TVorlek BeforeFlash;
    const QDateTime KeptAt = KeptBeforeFlashAt();
    if (!WriteImageAndReadBack(CodeMem, File, BeforeFlash, Flashed, Elapsed))
        return false;
    bool Result = true;
    OfferKeptSettings(BeforeFlash, KeptAt, Result);
    ShowInfoMsg(FLastResultMsg + QStringLiteral("\n\n") + AfterFlashCaution(true));
    return Result;
}

bool TVorlekInterfaceManager::FlashVorlek_BinStringVorlek32(const QByteArray& CodeMem,
                                                            const QString& SourceDesc) {
    SetLastResultMsg(QString());
    // The ESC's flash is known from its check or settings: nothing goes to it for an image it
    // cannot hold.
    if (const int32_t Room = KnownFlashSize(TVorlek()); Room > 0 && CodeMem.size() > Room) {
        SetLastResultMsg(FormatStr(QString::fromLatin1(sImageTooLarge), {Room, CodeMem.size()}));
        ESCrec(FCurrentESCNum).LastOpResult = FLastResultMsg;
        ShowErrorMsg(FLastResultMsg);
        return false;
    }
    if (!CheckInterfaceVerifyWorking())
        return false;
    if (CodeMem.isEmpty())
        ShowErrorAndAbort(QStringLiteral("CodeMem empty."));
    const auto ClearCaption = qScopeGuard([] { InfoSetCaption(QString()); });
    // A lost device resets the current ESC: the outcome belongs to the ESC the flash began with.
    // Its box tells the loss, unless the run around it does.
    const uint8_t EscNum = FCurrentESCNum;
    FKeepRefused = false;
    FFullWriteFrom.reset();
    const bool InRun = std::exchange(FESCRunOpen, true);
    const auto CloseRun = qScopeGuard([this, InRun] { FESCRunOpen = InRun; });
    TVorlek File;
    bool Flashed = false;
    int64_t Elapsed = 0;
    bool Result = false;
    bool Failed = false;
    try {
        Result = FlashImageSteps(CodeMem, SourceDesc, File, Flashed, Elapsed);
        // A failed write-back after a good flash has been reported in the result box.
        Failed = !Result && !Flashed;
    } catch (const EAbort& E) {
        // A verify mismatch, or an image the write refused: the box shown tells why.
        if (!E.Shown().isEmpty())
            SetLastResultMsg(E.Shown());
        Failed = true;
    } catch (const std::exception&) {
        Failed = true;
    }
    // The write-back of a good flash may lose the device too: the loss is told all the same.
    const bool Lost = !Result && DeviceLost();
    if (!Failed && !Lost)
        return Result;
    ReportFailedFlash(EscNum, File, Flashed, Elapsed, Lost && InRun);
    // An error after the image was written, verified and read back does not undo the flash.
    return Failed ? Flashed : Result;
}

void TVorlekInterfaceManager::ReportFailedFlash(uint8_t EscNum, const TVorlek& File, bool Flashed,
                                                int64_t Elapsed, bool RunTells) {
    if (FKeepRefused) {
        SetLastResultMsg(NotStartedFlashText(EscNum));
        ESCrec(EscNum).LastOpResult = FLastResultMsg;
        ShowErrorMsg(FLastResultMsg);
        return;
    }
    const bool Lost = DeviceLost();
    QString Text = UnfinishedFlashText(EscNum, File, Flashed, Elapsed);
    SetLastResultMsg(Text);
    ESCrec(EscNum).LastOpResult = FLastResultMsg;
    if (RunTells)
        return;
    Text += QStringLiteral("\n\n") + AfterFlashCaution(FFullWriteFrom.has_value());
    ShowErrorMsg(Lost ? DeviceLostText() + QStringLiteral("\n\n") + Text : Text);
}
