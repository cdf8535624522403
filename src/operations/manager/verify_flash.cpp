// Verifying the firmware of the current ESC against an image without writing anything: the
// application through the link's verify command over its used range, the settings area read
// back and compared parameter by parameter and, deciphered, byte by byte. A firmware whose only
// difference is the ESC's own settings counts as verified. Also the prepare and finish steps of
// a verify run over several ESCs.

#include "operations/manager/interface_manager.h"

#include "foundation/cipher/esc_cipher.h"
#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/stop_watch.h"
#include "foundation/util/string_format.h"
#include "links/common/flash_range.h"
#include "links/common/full_write_steps.h"
#include "operations/manager/flash_texts.h"

#include <QScopeGuard>

namespace {

enum class TVerifyOutcome : uint8_t {
    Verified,
    SettingsDiffer,      // the application matched, the ESC's own settings did not
    SettingsUnreadable,  // the application matched, the settings area could not be read back
    ApplicationDiffers,
    ConnectionLost,  // the line was lost before the verify was done
};

// What the ESC is left with after a verify that did not complete.
constexpr char sVerifyLeftESCAsItWas[] = "A verify writes nothing: the ESC is as it was.";

struct TVerifyOutcomeRow {
    bool Result;
    QString Text;
};

TVerifyOutcomeRow VerifyOutcomeRow(TVerifyOutcome Outcome, bool SettingsRestored,
                                   bool UserAborted) {
    switch (Outcome) {
        case TVerifyOutcome::Verified:
            return {true, QStringLiteral("Verify successfull.\\nNo differences found.")};
        case TVerifyOutcome::SettingsDiffer:
            if (SettingsRestored)
                return {false, QStringLiteral("Verify successfull.\\nBut Parameters seems to be "
                                              "invalidated by the bootloader.")};
            return {true, QStringLiteral("Verify successfull.\\nOnly Parameters seems to be "
                                         "different.")};
        case TVerifyOutcome::SettingsUnreadable:
            return {false, QStringLiteral("Verify failed!\\nThe settings area of the ESC could "
                                          "not be read back.")};
        case TVerifyOutcome::ConnectionLost:
            return {false, QStringLiteral("Verify aborted.\\nThe connection was lost. ") +
                               QLatin1String(sVerifyLeftESCAsItWas)};
        case TVerifyOutcome::ApplicationDiffers:
            break;
    }
    if (UserAborted)
        return {false, QStringLiteral("Verify aborted.\\n") + QLatin1String(sRunCancelled) + u' ' +
                           QLatin1String(sVerifyLeftESCAsItWas)};
    return {false, QStringLiteral("Verify failed!")};
}

// A settings area as plain bytes: deciphered when it is stored enciphered.
void PlainSettingsArea(const TEscCipherKeys& Keys, const TVorlek& Owner, TByteBlocks& Area) {
    if (Owner.IsEnciph())
        DecipherByteBlocks(Keys, Owner.UsesT2(), Area, GetSetupSectionAddress(Owner.Is_64k()),
                           false, Owner.Is_64k());
}

// The ESC's settings area, read back now, against the image's, both plain; the image's is
// padded with erased bytes to the length read. Both plain copies are wiped.
bool SameSettingsArea(const TVorlek& File, const QByteArray& Image, const TVorlek& Stored,
                      const TByteBlocks& ReadBack) {
    TEscCipherKeys Keys;
    LoadEscCipherKeysOrAbort(Keys);
    TByteBlocks FileArea{0, Image.mid(GetSetupSectionAddress(File.Is_64k()))};
    TByteBlocks EscArea = ReadBack;
    TWipeGuard WipeFile(FileArea.Mem);
    TWipeGuard WipeEsc(EscArea.Mem);
    PlainSettingsArea(Keys, File, FileArea);
    PlainSettingsArea(Keys, Stored, EscArea);
    const qsizetype Length = EscArea.Mem.size();
    if (FileArea.Mem.size() < Length)
        FileArea.Mem.append(QByteArray(Length - FileArea.Mem.size(), '\xFF'));
    return FileArea.Mem.left(Length) == EscArea.Mem;
}

}  // namespace

bool TVorlekInterfaceManager::VerifyFlashMemoryArm(const QByteArray& MemFlashFile,
                                                   bool& UserAborted) {
    UserAborted = false;
    bool Result = false;
    // A device lost in the verify resets the current ESC: the result is this ESC's.
    const uint8_t EscNum = FCurrentESCNum;
    SetLastResultMsg(QString());
    if (LogIsOn()) {
        LogAddLnBlue(QStringLiteral("Verify flash memory"));
        LogBeginGroup();
    }
    const auto Report = qScopeGuard([this, &Result, EscNum] {
        if (LogIsOn()) {
            LogEndGroup();
            LogResult(Result);
        }
        ESCrec(EscNum).LastOpResult = FLastResultMsg;
        FAllVerifyResults =
            FormatStr(QStringLiteral("%s%s\\n\\n"), {FAllVerifyResults, FLastResultMsg});
    });
    const QString Esc = ESCNumStr(EscNum);
    if (MemFlashFile.isEmpty()) {
        const TVorlek& Stored = *VorlekStored();
        SetLastResultMsg(FormatStr(
            QStringLiteral("%s: Verify \"%s\" Rev. %s failed.\\nRev %s Hex file not available."),
            {Esc, Stored._Eep_ESC_Layout(), Stored.FirmwareRevStr(), Stored.FirmwareRevStr()}));
        return false;
    }
    const auto ClearCaption = qScopeGuard([] { InfoSetCaption(QString()); });
    TVorlek File;
    const auto Refuse = [this](const char* Text) {
        SetLastResultMsg(ConvertEscapes(QString::fromLatin1(Text)));
        return false;
    };
    if (File.ReadSetupBytes(MemFlashFile, false) != _SetupReadSuccess)
        return Refuse(
            "Verify failed!\\nEither the Flash file is wrong or corrupted\\nor of an "
            "unsupported revision.");
    const TVorlek& Stored = *VorlekStored();
    if (Stored.ReadSettingResult() != _SetupReadSuccess)
        return Refuse(
            "Verify failed!\\nEither the ESC flash is wrong or corrupted\\nor of an "
            "unsupported revision.");
    if (!Stored.IsSettingsRestored() && !globalExpertMode &&
        Stored.FirmwareRev() != File.FirmwareRev())
        return Refuse("Verify failed!\\nFlash file and ESC are of different revision.");
    if (Stored._Eep_ESC_MCU() != File._Eep_ESC_MCU() || Stored.ESC_Mode() != File.ESC_Mode())
        return Refuse("Verify failed!\\nFlash file and ESC are of different MCU type or mode.");

    QByteArray Image = MemFlashFile;
    PatchVorlek32HexFile(Image);
    const int32_t Setup = GetSetupSectionAddress(File.Is_64k());
    const QByteArray Application =
        TrimErasedTail(Image.mid(AppStartAddress, Setup - AppStartAddress));

    const int64_t Start = GetTickCount();
    const QString StoredLayout = Stored._Eep_ESC_Layout();
    const QString StoredRev = Stored.FirmwareRevStr();
    InfoSetCaption(FormatStr(QStringLiteral("Verify ESC# %d %s Rev. %s against %s hex file"),
                             {EscNum, StoredLayout, StoredRev, File.FirmwareRevStr()}));
    TVerifyOutcome Outcome = TVerifyOutcome::ApplicationDiffers;
    if (VerifyDeviceFlash(Application, AppStartAddress, &UserAborted, true)) {
        // Read again now: a step since the last read may have read another ESC. A read cut by
        // a lost line says nothing of the ESC's settings area.
        if (!ReadDeviceSetupSection(false))
            Outcome =
                DeviceLost() ? TVerifyOutcome::ConnectionLost : TVerifyOutcome::SettingsUnreadable;
        else if (!VorlekStored()->Compare(&File, true, true, true, true, true, true, false) ||
                 !SameSettingsArea(File, Image, *VorlekStored(), FLastReadSetupMem))
            Outcome = TVerifyOutcome::SettingsDiffer;
        else
            Outcome = TVerifyOutcome::Verified;
    } else if (DeviceLost()) {
        Outcome = TVerifyOutcome::ConnectionLost;
    }
    const double Seconds = (GetTickCount() - Start) / 1000.0;
    const TVerifyOutcomeRow Row =
        VerifyOutcomeRow(Outcome, VorlekStored()->IsSettingsRestored(), UserAborted);
    Result = Row.Result;
    QString Wrap;
    if (Result)
        Wrap = QStringLiteral("%s: verified \"%s\" Rev. %s against %s hex file in %f s.\\n%s");
    else if (UserAborted || Outcome == TVerifyOutcome::ConnectionLost)
        Wrap = QStringLiteral(
            "%s: Verify \"%s\" Rev. %s against %s hex file aborted after %f "
            "s.\\n%s");
    else
        Wrap = QStringLiteral("%s: Verify \"%s\" Rev. %s against %s hex file failed in %f s.\\n%s");
    SetLastResultMsg(FormatStr(Wrap, {Esc, StoredLayout, StoredRev, File.FirmwareRevStr(), Seconds,
                                      ConvertEscapes(Row.Text)}));
    return Result;
}

bool TVorlekInterfaceManager::VerifyFlashMemoryArm_Prepare() {
    if (!DoConnectInterface() || GetESCTargetsCount() == 0)
        return false;
    ClearESCLastResults();
    FAllVerifyResults.clear();
    FVerifyRunOpen = CheckInterfaceVerifyWorking();
    return FVerifyRunOpen;
}

void TVorlekInterfaceManager::EndVerifyRun() {
    FVerifyRunOpen = false;
}

void TVorlekInterfaceManager::AddVerifyRunResult(const QString& Text) {
    SetLastResultMsg(Text);
    ESCrec(FCurrentESCNum).LastOpResult = Text;
    FAllVerifyResults = FormatStr(QStringLiteral("%s%s\\n\\n"), {FAllVerifyResults, Text});
}

bool TVorlekInterfaceManager::VerifyFlashMemoryArm_Finish(bool NoErrorsOccured, bool UserAborted) {
    EndVerifyRun();
    FAllVerifyResults = FAllVerifyResults.trimmed();
    // In the main window's run over the selected ESCs, its own box tells a loss.
    if (DeviceLost() && !FESCRunOpen)
        ShowErrorMsg(DeviceLostText() + QStringLiteral("\n\n") + FAllVerifyResults);
    else if (DeviceLost())
        SetLastResultMsg(FAllVerifyResults);
    else if (NoErrorsOccured)
        ShowInfoMsg(FAllVerifyResults);
    else if (UserAborted)
        ShowWarningMsg(FAllVerifyResults);
    else
        ShowErrorMsg(FAllVerifyResults);
    FAllVerifyResults.clear();
    return true;
}
