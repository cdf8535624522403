// The music file manager of the music editor dialog: saving the tunes of the shown tabs into a
// music file, loading tunes from one into the tabs, deleting files, and the name combo's hints.

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/store/app_paths.h"
#include "foundation/store/mem_ini_file.h"
#include "foundation/util/string_format.h"
#include "operations/music/music_editor_all.h"
#include "operations/music/music_files.h"
#include "operations/music/music_select.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>

namespace {

// Message templates filled by FormatStr with each call's arguments: the Music folder for the three
// folder hints, and the resolved path, the name or an error text for the rest.
const char SaveFolderHint[] =
    "Analyze and save Music Script in the editor to a text file into\\n\"%s\" folder.";
const char LoadFolderHint[] = "Load Music Script file found in\\n\"%s\" folder.";
const char DeleteFolderHint[] = "Delete Music Script file found in\\n\"%s\" folder.";
const char SaveNewHint[] = "Analyze Music Script in the editor and save to a file \"%s\".";
const char SaveExistingHint[] = "Analyze Music Script in the editor and overwrite file \"%s\".";
const char LoadExistingHint[] = "Load Music Script file \"%s\".";
const char DeleteExistingHint[] = "Delete Music Script file \"%s\".";

const char SaveNoNameMsg[] = "Please enter a Music Script name.";
const char SaveOverwriteMsg[] = "Music script %s already exists!\\nProceed and overwrite the file?";
const char SaveNoTuneMsg[] = "No valid Music Script found.";
const char SavedMsg[] = "Music Script saved to\\n\\n\"%s\"\\n\\nsuccessfully.";
const char SaveFailedMsg[] = "Music Script could not be saved to\\n\\n\"%s\"\\n\\n%s";
const char LoadNoNameMsg[] = "Please pick a file name.";
const char LoadMissingMsg[] = "Music file \"%s\" does not exist.";
const char LoadUnreadableMsg[] = "Music file \"%s\" cannot be read.\\n\\n%s";
const char LoadedMsg[] = "Music Script\\n\\n\"%s\"\\n\\nloaded successfully for ESC#%s";
const char LoadFailedMsg[] = "Music Script\\n\\n\"%s\"\\n\\nload failed.";
const char DeleteNoNameMsg[] = "Please pick a Music Script name.";
const char DeleteQuestionMsg[] = "Delete Music Script \"%s\"?";
const char DeletedMsg[] = "Music Script\\n\\n\"%s\"\\n\\ndeleted successfully.";
const char DeleteFailedMsg[] = "Music Script\\n\\n\"%s\"\\n\\ncould not be deleted.";
const char DeleteMissingMsg[] = "Music Script \"%s\" does not exist.";

// True only for an existing regular file. A folder or a missing path counts as absent, so Load and
// Delete stay disabled and Save does not ask about overwriting.
bool IsMusicFile(const QString& Path) {
    return QFileInfo(Path).isFile();
}

}  // namespace

// Rebuilds the combo from the folder listing and keeps the listed names in FSearchFiles. It is
// called after a delete, so the removed name drops out of the list.
void TfraMusicEditorAll::RefreshMusicFileList() {
    const QString Text = cbbLoadSaveMusic->currentText();
    cbbLoadSaveMusic->clear();
    FSearchFiles = ListMusicFileNames();
    cbbLoadSaveMusic->addItems(FSearchFiles);
    // Emptying the list must not lose what the user typed.
    cbbLoadSaveMusic->setEditText(Text);
    // Recomputes the hints and the enabled actions for the restored text. After a delete, the name
    // still shown maps to a missing file, so Load and Delete turn off.
    cbbLoadSaveMusicChange();
}

// Sets the folder-wide hints first and narrows them to the resolved path only when one exists.
// Typing "tune" with no tune.txt present enables Save with the save-new hint and disables Load and
// Delete. Blank text resolves to no path: every action is disabled and the folder hints stay.
void TfraMusicEditorAll::cbbLoadSaveMusicChange() {
    actSaveMusic->setToolTip(FormatStr(SaveFolderHint, {sMusicDir}));
    actLoadMusic->setToolTip(FormatStr(LoadFolderHint, {sMusicDir}));
    actDeleteMusic->setToolTip(FormatStr(DeleteFolderHint, {sMusicDir}));
    const QString Path = MusicFilePath(cbbLoadSaveMusic->currentText());
    actSaveMusic->setEnabled(!Path.isEmpty());
    if (Path.isEmpty()) {
        actLoadMusic->setEnabled(false);
        actDeleteMusic->setEnabled(false);
        return;
    }
    actSaveMusic->setToolTip(FormatStr(SaveNewHint, {Path}));
    const bool Exists = IsMusicFile(Path);
    if (Exists) {
        actSaveMusic->setToolTip(FormatStr(SaveExistingHint, {Path}));
        actLoadMusic->setToolTip(FormatStr(LoadExistingHint, {Path}));
        actDeleteMusic->setToolTip(FormatStr(DeleteExistingHint, {Path}));
    }
    actLoadMusic->setEnabled(Exists);
    actDeleteMusic->setEnabled(Exists);
}

void TfraMusicEditorAll::actSaveMusicExecute() {
    const QString Path = MusicFilePath(cbbLoadSaveMusic->currentText());
    if (Path.isEmpty()) {
        ShowWarningMsg(SaveNoNameMsg);
        return;
    }
    // The overwrite question defaults to No, and declining leaves the existing file untouched.
    if (IsMusicFile(Path) &&
        !MsgDlgWarningYesNo(FormatStr(SaveOverwriteMsg, {Path}), TMsgDlgBtn::mbNo))
        return;
    TMusicFileTunes Tunes;
    bool AnyTune = false;
    for (int Slot = 1; Slot <= static_cast<int>(ESCSlotCount); ++Slot) {
        TfraMusicEditor* E = Editor(Slot);
        // Hidden tabs, empty scripts and scripts that fail analysis are left out without stopping
        // the save. Only when no tab is left is the user warned.
        if (!IsTabVisible(Slot) || !E->TextHasData() || !E->AnalyzeScript(false))
            continue;
        QString Plain;
        if (!MusicNotesToScript(E->Eep_Note_Array_Work(), false, false, Plain))
            continue;
        // Slot 3's tune goes to index 2, which WriteMusicFile writes as section MUSIC#3. Slots
        // left unset get no section at all.
        Tunes[static_cast<size_t>(Slot - 1)] =
            TMusicFileTune{Plain, E->Note_Len_Work(), E->Note_Intv_Work()};
        AnyTune = true;
    }
    if (!AnyTune) {
        ShowWarningMsg(SaveNoTuneMsg);
        return;
    }
    // Success is told only once the file is on disk.
    QString Error;
    if (!WriteMusicFile(Path, Tunes, Error)) {
        ShowErrorMsg(FormatStr(SaveFailedMsg, {Path, Error}));
        return;
    }
    // The file now exists, so the hints switch to overwrite and Load and Delete become enabled.
    cbbLoadSaveMusicChange();
    ShowInfoMsg(FormatStr(SavedMsg, {Path}));
}

void TfraMusicEditorAll::actLoadMusicExecute() {
    const QString Name = TrimText(cbbLoadSaveMusic->currentText());
    if (Name.isEmpty()) {
        ShowWarningMsg(LoadNoNameMsg);
        return;
    }
    const QString Path = MusicFilePath(Name);
    if (Path.isEmpty() || !IsMusicFile(Path)) {
        // The message shows the typed name when it resolves to no path, and the full path
        // otherwise.
        ShowErrorMsg(FormatStr(LoadMissingMsg, {Path.isEmpty() ? Name : Path}));
        return;
    }
    std::unique_ptr<TMemIniFile> Ini;
    try {
        // An unreadable file raises EIniFileError here, which is reported and ends the load before
        // any tab changes.
        Ini = std::make_unique<TMemIniFile>(Path);
    } catch (const EIniFileError& E) {
        ShowErrorMsg(FormatStr(LoadUnreadableMsg, {Path, E.Message()}));
        return;
    }
    QStringList Sections = Ini->ReadSections();
    // If the selection is declined, no tab is touched.
    if (!ExecuteMusicSelect(Sections, GetActiveESCNum(), VisibleTabs()))
        return;
    int Loaded = 0;
    bool Ok = true;
    QString Report;
    for (int Slot = 1; Slot <= static_cast<int>(ESCSlotCount); ++Slot) {
        // After the selection, entry Slot-1 of Sections names the section for that slot. Slots
        // past the list's end, with an empty entry or with a section absent from the file are
        // skipped.
        const QString Section = Slot <= Sections.size() ? Sections[Slot - 1] : QString();
        if (!IsTabVisible(Slot) || Section.isEmpty() || !Ini->SectionExists(Section))
            continue;
        // Counts every slot that has a section, even when its tune then fails. Ok drops on any
        // empty script or failed analysis.
        ++Loaded;
        const TMusicFileTune Tune = ReadMusicSection(*Ini, Section);
        if (Tune.Notes.isEmpty()) {
            Ok = false;
            continue;
        }
        TfraMusicEditor* E = Editor(Slot);
        // Redrawn in the editor's display form when it parses, kept as written when not.
        E->SetMusicScript(Tune.Notes, Tune.Length, Tune.Interval);
        if (E->AnalyzeScript(false))
            Report = FormatStr("%s %d,", {Report, Slot});
        else
            Ok = false;
    }
    // Nothing loaded, or any single failure, shows the failure warning. Tabs that did load keep
    // their new scripts.
    if (Loaded > 0 && Ok) {
        Report.chop(1);
        ShowInfoMsg(FormatStr(LoadedMsg, {Path, Report + "."}));
    } else {
        ShowWarningMsg(FormatStr(LoadFailedMsg, {Path}));
    }
}

void TfraMusicEditorAll::actDeleteMusicExecute() {
    const QString Path = MusicFilePath(cbbLoadSaveMusic->currentText());
    // The trimmed text is checked, so a name of blanks gets the warning rather than the
    // missing-file error.
    if (TrimText(cbbLoadSaveMusic->currentText()).isEmpty()) {
        ShowWarningMsg(DeleteNoNameMsg);
        return;
    }
    if (Path.isEmpty() || !IsMusicFile(Path)) {
        ShowErrorMsg(
            FormatStr(DeleteMissingMsg, {Path.isEmpty() ? cbbLoadSaveMusic->currentText() : Path}));
        return;
    }
    // The delete question defaults to No.
    if (!MsgDlgWarningYesNo(FormatStr(DeleteQuestionMsg, {Path}), TMsgDlgBtn::mbNo))
        return;
    // When removal fails, the list is not refreshed and the name stays selectable.
    if (!QFile::remove(Path)) {
        ShowErrorMsg(FormatStr(DeleteFailedMsg, {Path}));
        return;
    }
    RefreshMusicFileList();
    ShowInfoMsg(FormatStr(DeletedMsg, {Path}));
}
