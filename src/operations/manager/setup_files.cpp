// Setup files: the settings of one ESC (".ini") or of the selected ESCs (".ixi") saved to an ini
// text and loaded back. Loading never writes an ESC by itself; it changes the working or stored
// settings, and a file whose content would not fit is refused before it changes anything.

#include "operations/manager/interface_manager.h"

#include "operations/manager/setup_file_section.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/lang_res.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/mem_ini_file.h"
#include "foundation/util/file_utils.h"
#include "foundation/util/string_format.h"

#include <QDate>
#include <QFile>

namespace {

// CreateSetupFileName picks each extension and filter pair by IsMultiple, and DefaultSetupFileName
// uses the same extension, so a proposed name always matches the filter shown.
const QString SingleESCExt = QStringLiteral("ini");
const QString MultipleESCExt = QStringLiteral("ixi");
const QString SingleESCFilter = QStringLiteral("Vorlek32 Setup file (*.ini)");
const QString MultipleESCFilter = QStringLiteral("Vorlek32 Multiple-ESC Setup file (*.ixi)");
// The year of the date in a proposed file name counts from this one.
constexpr int FileNameBaseYear = 2000;
// The single-ESC file keeps its one ESC in this section number.
constexpr uint8_t SingleESCSection = 0;

// The date part has two zero-padded digits each for the year minus FileNameBaseYear, the month and
// the day; for example, month 3 becomes "03".
QString DefaultSetupFileName(const TVorlek& V, bool IsMultiple) {
    const QDate Today = QDate::currentDate();
    const QString Date = FormatStr(QStringLiteral("%.2d%.2d%.2d"),
                                   {Today.year() - FileNameBaseYear, Today.month(), Today.day()});
    return FormatStr(QStringLiteral("Vorlek32_%s_%s.%s"),
                     {RemoveInvalidFileNameChars(V.GetShortInfoString2()), Date,
                      IsMultiple ? MultipleESCExt : SingleESCExt});
}

}  // namespace

// An empty Dialog makes CreateSetupFileName fall back to ShowQtSaveDialog.
void TVorlekInterfaceManager::SetSetupFileSaveDialog(TSaveFileDialogProc Dialog) {
    FSetupFileSaveDialog = std::move(Dialog);
}

bool TVorlekInterfaceManager::CreateSetupFileName(QString& FileName, TVorlek* aVorlek,
                                                  bool IsMultiple) {
    // Cleared first, so a cancelled dialog returns false with FileName empty.
    FileName.clear();
    // Only settings that read with success are offered for saving; otherwise ShowErrorAndAbort is
    // called before any dialog opens.
    if (aVorlek->ReadSettingResult() != _SetupReadSuccess)
        ShowErrorAndAbort(QString::fromLatin1(_rsSettingsNotInitializedNoSave));
    const TSaveFileRequest Request{QString(), MyDocumentDir,
                                   MyDocumentDir + DefaultSetupFileName(*aVorlek, IsMultiple),
                                   IsMultiple ? MultipleESCExt : SingleESCExt,
                                   IsMultiple ? MultipleESCFilter : SingleESCFilter};
    QString Chosen;
    // A dialog set through SetSetupFileSaveDialog takes precedence over the Qt dialog.
    const TSaveFileDialogProc& Dialog =
        FSetupFileSaveDialog ? FSetupFileSaveDialog : ShowQtSaveDialog;
    if (!Dialog(Request, Chosen) || Chosen.isEmpty())
        return false;
    FileName = Chosen;
    // A multiple-ESC file must not keep the sections of an earlier save.
    if (QFile::exists(FileName))
        QFile::remove(FileName);
    return true;
}

bool TVorlekInterfaceManager::SaveSetupToIniFile_Multiple(const QString& IniFileName,
                                                          TVorlek* aVorlek, uint8_t ESCNum) {
    // Cleared at the start, so after a failure the caller sees only this call's reason, or nothing
    // when the name was empty.
    FSetupFileError.clear();
    if (IniFileName.isEmpty())
        return false;
    // OpenSetupFile gives an empty object for a file that does not exist yet, so the first ESC
    // saved creates the file and later calls add their sections to it.
    const std::unique_ptr<TMemIniFile> Ini = OpenSetupFile(IniFileName, FSetupFileError);
    if (!Ini)
        return false;
    try {
        // WriteSetupSection first erases the section, and UpdateFile then writes the whole ini
        // back; an EIniFileError from either step becomes FSetupFileError.
        WriteSetupSection(*Ini, ESCNum, *aVorlek);
        Ini->UpdateFile();
    } catch (const EIniFileError& E) {
        FSetupFileError = E.Message();
        return false;
    }
    return true;
}

bool TVorlekInterfaceManager::ReadSetupFromIniFile_Multiple(const QString& FileName,
                                                            TVorlek* aVorlek, uint8_t ESCNum,
                                                            bool& DataAvailable,
                                                            bool& ESCLayoutRevMatch) {
    // DataAvailable is false on every early return; ESCLayoutRevMatch is set only in
    // ReadSetupFromIni.
    DataAvailable = false;
    FSetupFileError.clear();
    if (FileName.isEmpty() || aVorlek->ReadSettingResult() != _SetupReadSuccess)
        return false;
    const std::unique_ptr<TMemIniFile> Ini = OpenSetupFile(FileName, FSetupFileError);
    return Ini && ReadSetupFromIni(*Ini, *aVorlek, ESCNum, DataAvailable, ESCLayoutRevMatch);
}

// The file's section merged into aVorlek when it is complete, fits this ESC and the user agrees
// to a transformation between revisions; otherwise aVorlek stays as it was.
bool TVorlekInterfaceManager::ReadSetupFromIni(const TMemIniFile& Ini, TVorlek& aVorlek,
                                               uint8_t ESCNum, bool& DataAvailable,
                                               bool& ESCLayoutRevMatch) {
    DataAvailable = false;
    FSetupFileError.clear();
    if (aVorlek.ReadSettingResult() != _SetupReadSuccess)
        return false;
    // T is a fresh object, so a damaged section never touches aVorlek.
    TVorlek T;
    const TSetupSectionRead Read = ReadSetupSection(Ini, ESCNum, T, FSetupFileError);
    // A damaged section still counts as data, so callers report "Read failed" rather than "no
    // data".
    DataAvailable = Read != TSetupSectionRead::Missing;
    if (Read != TSetupSectionRead::Read)
        return false;
    const bool SameLayout = T._Eep_ESC_Layout() == aVorlek._Eep_ESC_Layout();
    // ESCLayoutRevMatch works both ways: true on entry asks for the same layout, layout revision
    // and firmware revision, and comes back false with a false result when any of them differs;
    // false on entry skips the check.
    if (ESCLayoutRevMatch) {
        ESCLayoutRevMatch = SameLayout &&
                            T._Eep_Layout_Revision() == aVorlek._Eep_Layout_Revision() &&
                            T.FirmwareRev() == aVorlek.FirmwareRev();
        if (!ESCLayoutRevMatch)
            return false;
    }
    // The current-sense calibration belongs to the hardware of one layout.
    const std::array<bool, 6> Flags = {true, true, true, true, SameLayout, true};
    // When Compare answers true or ApplyMerge answers false, the result is true without the merge
    // below; a false ApplyMerge is not reported as an error.
    if (aVorlek.Compare(&T, true, true, true, true, SameLayout, true, false) ||
        !ApplyMerge(aVorlek, T, Flags))
        return true;
    // Merged is a trial copy carrying this ESC's status and bootloader revision, so the range
    // check uses this ESC's bounds before aVorlek changes.
    TVorlek Merged;
    aVorlek.CopyTo(&Merged, {CopyStatus, CopyBootlRev});
    Merged.MergeFrom(&T, true, true, true, true, SameLayout, true, false);
    // Only a setting that the merge changed is checked: a value equal to the original passes even
    // when it lies out of range.
    if (const QString Refused = FirstSettingOutOfRange(aVorlek, Merged); !Refused.isEmpty()) {
        FSetupFileError = FormatStr(QStringLiteral("Setup file \"%s\", section [%s]: %s"),
                                    {Ini.FileName(), SetupFileSectionName(ESCNum), Refused});
        return false;
    }
    // The real merge repeats the trial with the same arguments, so aVorlek ends with the settings
    // that passed the check.
    aVorlek.MergeFrom(&T, true, true, true, true, SameLayout, true, false);
    return true;
}

void TVorlekInterfaceManager::DoSaveSetupToIniFile() {
    QString Name;
    if (FVorlekWork->ReadSettingResult() != _SetupReadSuccess ||
        !CreateSetupFileName(Name, FVorlekWork.get(), false))
        return;
    // The single-ESC file holds the working settings in section 0.
    if (SaveSetupToIniFile_Multiple(Name, FVorlekWork.get(), SingleESCSection)) {
        ShowInfoMsg(FormatStr(QStringLiteral("Saved Setup to \"%s\""), {Name}));
        return;
    }
    QString Text = FormatStr(QStringLiteral("Saving Setup to \"%s\" failed"), {Name});
    if (!FSetupFileError.isEmpty())
        Text += QStringLiteral("\n\n") + FSetupFileError;
    ShowErrorMsg(Text);
}

// For example, ESC 3 with an empty name gives "ESC# 3 :" followed by the line-break and tab
// escapes, and with a name the name follows in quotes.
QString TVorlekInterfaceManager::SetupFileLinePrefix(uint8_t ESCNum) const {
    const QString Name = Vorlek_stored(ESCNum)->_Eep_Name();
    if (Name.isEmpty())
        return FormatStr(QStringLiteral("ESC# %d :\\n\\t"), {ESCNum});
    return FormatStr(QStringLiteral("ESC# %d \"%s\":\\n\\t"), {ESCNum, Name});
}

void TVorlekInterfaceManager::DoSaveMultipleESCSetupToIniFile() {
    // On a multi-ESC interface with no target counted yet, CheckMultiESC runs over 1 to
    // GetMaxESCNumToCheck() first, so the selection below has ESCs to look at.
    if (InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0)
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
    QString Name;
    // CreateSetupFileName removes an existing file, so sections of ESCs not selected now do not
    // remain; each selected ESC then opens, adds and writes its own section.
    if (!CreateSetupFileName(Name, FVorlekWork.get(), true))
        return;
    QString Lines;
    for (uint8_t I = 1; I <= GetMaxESCNumToCheck(); ++I) {
        if (!ESCrec(I).Selected)
            continue;
        TVorlek* Stored = Vorlek_stored(I);
        QString Result = QStringLiteral("No data to save.");
        // An ESC whose settings did not read with success gets no section, only the "No data to
        // save." line.
        if (Stored->ReadSettingResult() == _SetupReadSuccess)
            Result = SaveSetupToIniFile_Multiple(Name, Stored, I)
                         ? QStringLiteral("Saved successfully.")
                         : QStringLiteral("Save failed.");
        Lines += FormatStr(QStringLiteral("%s%s\\n\\n"), {SetupFileLinePrefix(I), Result});
    }
    ShowInfoMsg(FormatStr(QStringLiteral("Saved Setup to \"%s\"\\n\\n%s"), {Name, Lines}));
}

void TVorlekInterfaceManager::DoReadSetupFromIniFile() {
    QString Name;
    if (FVorlekWork->ReadSettingResult() != _SetupReadSuccess || !SelectSetupFileName(Name, false))
        return;
    const std::unique_ptr<TMemIniFile> Ini = OpenSetupFile(Name, FSetupFileError);
    bool DataAvailable = false;
    bool ESCLayoutRevMatch = false;
    if (Ini &&
        ReadSetupFromIni(*Ini, *FVorlekWork, SingleESCSection, DataAvailable, ESCLayoutRevMatch)) {
        // With no device connected, the stored settings are made to follow the loaded file as
        // well.
        if (!DeviceConnected())
            FVorlekWork->CopyTo(VorlekStored(), {});
        SetupToControls();
        return;
    }
    // For a missing section ReadSetupFromIni leaves FSetupFileError empty, so the message that
    // names the section is built here.
    if (Ini && !DataAvailable)
        FSetupFileError = FormatStr(QStringLiteral("Setup file \"%s\" holds no section [%s]."),
                                    {Name, SetupFileSectionName(SingleESCSection)});
    ShowErrorMsg(FSetupFileError);
}

// A file with a damaged section of a selected ESC is refused as a whole, before any ESC's
// settings change; false then.
bool TVorlekInterfaceManager::RefuseDamagedSections(const TMemIniFile& Ini) {
    // A missing section is not damaged here; it is reported per ESC in the loop of
    // ReadMultipleESCSetupFile.
    for (uint8_t I = 1; I <= GetMaxESCNumToCheck(); ++I) {
        // A fresh T is used on each pass; it is read only as a check and then discarded.
        TVorlek T;
        if (ESCrec(I).Selected &&
            ReadSetupSection(Ini, I, T, FSetupFileError) == TSetupSectionRead::Damaged) {
            ShowErrorMsg(FSetupFileError);
            return false;
        }
    }
    return true;
}

void TVorlekInterfaceManager::DoReadMultipleESCSetupFromIniFile() {
    if (InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0)
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
    QString Name;
    if (SelectSetupFileName(Name, true))
        ReadMultipleESCSetupFile(Name);
    // Whether or not a file was chosen, the current ESC becomes the master or the first target,
    // and the information is refreshed.
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), true);
    UpdateMultiESCInfo();
}

// Loads the file into the stored settings of every selected ESC and offers to write them.
void TVorlekInterfaceManager::ReadMultipleESCSetupFile(const QString& Name) {
    const std::unique_ptr<TMemIniFile> Ini = OpenSetupFile(Name, FSetupFileError);
    if (!Ini) {
        ShowErrorMsg(FSetupFileError);
        return;
    }
    // The check runs before any Vorlek_stored object is merged, so a damaged section of a selected
    // ESC leaves every ESC as it was.
    if (!RefuseDamagedSections(*Ini))
        return;
    bool AllRead = true;
    int32_t Count = 0;
    QString Lines;
    for (uint8_t I = 1; I <= GetMaxESCNumToCheck(); ++I) {
        if (!ESCrec(I).Selected)
            continue;
        bool DataAvailable = false;
        bool ESCLayoutRevMatch = false;
        // ESCLayoutRevMatch starts false, so the merge does not require the same layout or
        // revisions.
        if (ReadSetupFromIni(*Ini, *Vorlek_stored(I), I, DataAvailable, ESCLayoutRevMatch)) {
            ++Count;
            Lines += FormatStr(QStringLiteral("%s%s\\n\\n"),
                               {SetupFileLinePrefix(I), QStringLiteral("Read successfully.")});
            continue;
        }
        QString Result = QStringLiteral("No data available to read.");
        // A missing section does not clear AllRead; only a section that was there and failed or
        // was refused does.
        if (DataAvailable) {
            AllRead = false;
            Result = QStringLiteral("Read failed.");
            if (!FSetupFileError.isEmpty())
                Result += QStringLiteral("\n\t") + FSetupFileError;
        }
        // A failure line shows only the ESC number, not the name that SetupFileLinePrefix adds.
        Lines += FormatStr(QStringLiteral("ESC# %d :\\n\\t%s\\n\\n"), {I, Result});
    }
    // Writing is offered only when every selected ESC that had a section was read and at least one
    // was; otherwise only the report is shown.
    if (!AllRead || Count == 0) {
        ShowInfoMsg(
            FormatStr(QStringLiteral("Read Setups from \"%s\"\\n\\n%s\\n\\n"), {Name, Lines}));
        return;
    }
    // The default button is No; only Yes calls WriteSetupAll(false).
    if (MsgDlgConfirmYesNo(
            FormatStr(
                QStringLiteral(
                    "Read Setups from \"%s\"\\n\\n%s\\n\\nDo you want to write the paramters now "
                    "to each individual ESCs?\\n\\nNote: the application is now in a "
                    "special mode, with the ability to handle the ESCs individually.\\nRight "
                    "after the write operation (Yes) or closing this dialog (no) the "
                    "application will fall back into the normal Master/Slave mode.\\nIn "
                    "Master/Slave mode, the paramters loaded from the ini can be reviewed "
                    "and/or written individually, if each ESC is selected in single mode "
                    "(right mouse button)."),
                {Name, Lines}),
            TMsgDlgBtn::mbNo))
        WriteSetupAll(false);
}
