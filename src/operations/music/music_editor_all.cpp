/*
 * Builds the music editor dialog: one tab per ESC slot, each holding a TfraMusicEditor, plus a
 * shared panel for playback, display options and the music file manager, and the Apply and Cancel
 * buttons. ExecuteMusicEditor creates the frame, Init chooses which tabs are visible and loads
 * each editor's starting tune, and then the dialog runs modally. All editors share one
 * TSoundsArray and one player owned here, so Play renders every visible, switched-on script into a
 * single preview file. The three propagate menus are also shared, and their captions follow the
 * active tab. Apply saves the visible editors and closes with mrOk only if every one of them
 * saves.
 */
#include "operations/music/music_editor_all.h"

#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/main_image_list.h"
#include "foundation/feedback/screenshot.h"
#include "foundation/music/music_wav.h"
#include "foundation/settings/vorlek.h"
#include "foundation/util/string_format.h"
#include "operations/music/music_controls.h"
#include "operations/music/music_player.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int cFrameWidth = 860;
constexpr int cFrameHeight = 520;
// Work configuration of a slot whose music is switched off; RenderAllToWav skips such slots, so
// they add nothing to the preview.
constexpr uint8_t MusicOffConfig = 0xFF;
// Shared tail of the three propagate captions that pcgMusicEditorsChange builds from the active
// tab's text.
const char PropagateEnding[] = " to all other ESC Editors";

// Parents the action to the frame and sets its object name; the icon is optional, so the propagate
// actions start with no icon and no caption.
QAction* NewAction(const QString& Name, const QString& Caption, QObject* Parent,
                   const QIcon& Icon = {}) {
    auto* Action = new QAction(Icon, Caption, Parent);
    Action->setObjectName(Name);
    return Action;
}

QCheckBox* NewCheckBox(const QString& Name, const QString& Caption, QWidget* Parent) {
    auto* Box = new QCheckBox(Caption, Parent);
    Box->setObjectName(Name);
    return Box;
}

// The name combo lists the music files afresh each time its list opens.
class TMusicNameCombo : public QComboBox {
  public:
    TMusicNameCombo(QWidget* Parent, std::function<void()> OnPopup)
        : QComboBox(Parent), FOnPopup(std::move(OnPopup)) {}
    // The refresh callback runs before the base popup opens, so the list already holds the current
    // files when it appears.
    void showPopup() override {
        RunGuarded(FOnPopup);
        QComboBox::showPopup();
    }

  private:
    std::function<void()> FOnPopup;
};

// Each propagate menu holds exactly one action; the same menu objects are handed to every editor
// in StartTab.
QMenu* NewMenu(const QString& Name, QAction* Item, QWidget* Parent) {
    auto* Menu = new QMenu(Parent);
    Menu->setObjectName(Name);
    Menu->addAction(Item);
    return Menu;
}

}  // namespace

// Members are initialised in this order, so the actions exist before the tabs, panels and
// connections below use them.
TfraMusicEditorAll::TfraMusicEditorAll(QWidget* Owner)
    : TModalResultFrame(Owner),
      pcgMusicEditors(new QTabWidget(this)),
      actPlayMusic(NewAction("actPlayMusic", "Play", this, MusicImage(TMusicImage::Play))),
      actStopMusic(NewAction("actStopMusic", "Stop", this, MusicImage(TMusicImage::Stop))),
      actAnalyzeScript(
          NewAction("actAnalyzeScript", "Analyze Script", this, MusicImage(TMusicImage::Analyze))),
      actPropagateMusicToAllESC(NewAction("actPropagateMusicToAllESC", "", this)),
      actPropagateGenLengthToAllESC(NewAction("actPropagateGenLengthToAllESC", "", this)),
      actPropagateGenIntervalToAllESC(NewAction("actPropagateGenIntervalToAllESC", "", this)),
      actLoadMusic(NewAction("actLoadMusic", "Load", this, MusicImage(TMusicImage::Load))),
      actSaveMusic(NewAction("actSaveMusic", "Save", this, MusicImage(TMusicImage::Save))),
      actDeleteMusic(NewAction("actDeleteMusic", "Delete", this, MusicImage(TMusicImage::Delete))),
      FSoundsAr(std::make_unique<TSoundsArray>()),
      FPlayerAll(CreateMusicPlayer()) {
    setObjectName("Music_Editor");
    resize(cFrameWidth, cFrameHeight);
    pcgMusicEditors->setObjectName("pcgMusicEditors");
    pmnPropagateMusic = NewMenu("pmnPropagateMusic", actPropagateMusicToAllESC, this);
    pmnPropagateLength = NewMenu("pmnPropagateLength", actPropagateGenLengthToAllESC, this);
    pmnPropagateInterval = NewMenu("pmnPropagateInterval", actPropagateGenIntervalToAllESC, this);
    for (size_t I = 0; I < ESCSlotCount; ++I) {
        const int Slot = static_cast<int>(I) + 1;
        auto* Tab = new QWidget(pcgMusicEditors);
        Tab->setObjectName(FormatStr("tbsESC_%d", {Slot}));
        auto* Editor = new TfraMusicEditor(Tab);
        Editor->setObjectName(FormatStr("fraMusicEditor%d", {Slot}));
        auto* TabLayout = new QVBoxLayout(Tab);
        TabLayout->setContentsMargins(0, 0, 0, 0);
        TabLayout->addWidget(Editor);
        pcgMusicEditors->addTab(Tab, FormatStr("ESC#%d", {Slot}));
        FTabSheetAr[I] = Tab;
        FMusicEditorFrameAr[I] = Editor;
    }
    auto* FrameLayout = new QVBoxLayout(this);
    FrameLayout->addWidget(pcgMusicEditors, 1);
    FrameLayout->addWidget(BuildAllESCPanel());
    FrameLayout->addWidget(BuildButtonPanel());
    SetHints();
    ConnectHandlers();
    // Fills the file name list once at start; TMusicNameCombo refreshes it again each time its
    // list opens.
    RefreshMusicFileList();
}

// Stops playback so the shared player is not left playing once the frame is destroyed.
TfraMusicEditorAll::~TfraMusicEditorAll() {
    StopMusic();
}

QWidget* TfraMusicEditorAll::BuildAllESCPanel() {
    pnlAllESC = new QWidget(this);
    pnlAllESC->setObjectName("pnlAllESC");
    grbAllESC = new QGroupBox(QStringLiteral("All ESC together"), pnlAllESC);
    grbAllESC->setObjectName("grbAllESC");
    sbtnPlayMusic = NewMusicToolButton("sbtnPlayMusic", actPlayMusic, grbAllESC);
    sbtnStopMusic = NewMusicToolButton("sbtnStopMusic", actStopMusic, grbAllESC);
    btnAnalyzeScript = NewMusicToolButton("btnAnalyzeScript", actAnalyzeScript, grbAllESC, true);
    cbxShowSpaces = NewCheckBox("cbxShowSpaces", "Show Spaces", grbAllESC);
    cbxShowNumerator = NewCheckBox("cbxShowNumerator", "Show 1/X for length", grbAllESC);
    cbxPlaybackMinusOneOctave =
        NewCheckBox("cbxPlaybackMinusOneOctave", "Play 1 Octave lower", grbAllESC);
    auto* Options = new QVBoxLayout;
    Options->setSpacing(2);
    Options->addWidget(cbxShowSpaces);
    Options->addWidget(cbxShowNumerator);
    Options->addWidget(cbxPlaybackMinusOneOctave);
    auto* Group = new QHBoxLayout(grbAllESC);
    Group->addWidget(sbtnPlayMusic);
    Group->addWidget(sbtnStopMusic);
    Group->addWidget(btnAnalyzeScript);
    Group->addSpacing(12);
    Group->addLayout(Options);
    Group->addSpacing(12);
    Group->addWidget(BuildFileManagerPanel(), 1);
    auto* Panel = new QHBoxLayout(pnlAllESC);
    Panel->setContentsMargins(0, 0, 0, 0);
    Panel->addWidget(grbAllESC);
    return pnlAllESC;
}

QWidget* TfraMusicEditorAll::BuildFileManagerPanel() {
    pnlMusicFileManager = new QWidget(grbAllESC);
    pnlMusicFileManager->setObjectName("pnlMusicFileManager");
    auto* Caption = new QLabel(QStringLiteral("Music Script File Manager"), pnlMusicFileManager);
    Caption->setObjectName("lblMusicFileManager");
    // The lambda captures this, so the list is re-read from the Music folder on every popup.
    cbbLoadSaveMusic = new TMusicNameCombo(pnlMusicFileManager, [this] { RefreshMusicFileList(); });
    cbbLoadSaveMusic->setObjectName("cbbLoadSaveMusic");
    // The combo is editable so a new file name can be typed for Save; NoInsert keeps the typed
    // text out of the list until the next refresh finds the saved file.
    cbbLoadSaveMusic->setEditable(true);
    cbbLoadSaveMusic->setInsertPolicy(QComboBox::NoInsert);
    cbbLoadSaveMusic->setMinimumWidth(180);
    sbtnSaveMusic = NewMusicToolButton("sbtnSaveMusic", actSaveMusic, pnlMusicFileManager);
    sbtnLoadMusic = NewMusicToolButton("sbtnLoadMusic", actLoadMusic, pnlMusicFileManager);
    sbtnDeleteMusic = NewMusicToolButton("sbtnDeleteMusic", actDeleteMusic, pnlMusicFileManager);
    auto* Row = new QHBoxLayout;
    Row->addWidget(cbbLoadSaveMusic, 1);
    Row->addWidget(sbtnSaveMusic);
    Row->addWidget(sbtnLoadMusic);
    Row->addWidget(sbtnDeleteMusic);
    auto* Panel = new QVBoxLayout(pnlMusicFileManager);
    Panel->setContentsMargins(0, 0, 0, 0);
    Panel->addWidget(Caption);
    Panel->addLayout(Row);
    return pnlMusicFileManager;
}

QWidget* TfraMusicEditorAll::BuildButtonPanel() {
    pnlButton = new QWidget(this);
    pnlButton->setObjectName("pnlButton");
    btnApplyMusic = new QPushButton(QStringLiteral("Apply Music"), pnlButton);
    btnApplyMusic->setObjectName("btnApplyMusic");
    // Makes Apply the default button of the panel, the one pressed by Enter.
    btnApplyMusic->setDefault(true);
    btnApplyMusic->setIcon(MainImage(MainImageIndex::AboutOk));
    btnAbort = new QPushButton(QStringLiteral("Cancel"), pnlButton);
    btnAbort->setObjectName("btnAbort");
    btnAbort->setIcon(MainImage(MainImageIndex::Cancel));
    btnSaveScreenShot = CreateScreenshotButton(pnlButton);
    btnSaveScreenShot->setObjectName("btnSaveScreenShot");
    auto* Buttons = new QHBoxLayout(pnlButton);
    Buttons->setContentsMargins(0, 0, 0, 0);
    Buttons->addWidget(btnSaveScreenShot);
    Buttons->addStretch();
    Buttons->addWidget(btnApplyMusic);
    Buttons->addWidget(btnAbort);
    return pnlButton;
}

void TfraMusicEditorAll::SetHints() {
    btnApplyMusic->setToolTip(
        "Save Music Script to the current ESC(s) workspace and close Music Editor.");
    btnAbort->setToolTip("Close Music Editor without saving the Music Script.");
    cbxPlaybackMinusOneOctave->setToolTip(ConvertEscapes(
        "Affects only playback through the speakers: Although the frequency is halved, usually "
        "the simulation\\nthrough the audio system sounds more motor-like realistic, if played "
        "back one octave lower."));
    cbxShowNumerator->setToolTip(
        "Show or hide numerator for Note/Pause length fraction in script text.");
    cbxShowSpaces->setToolTip("Show or hide between characters in script text.");
    actAnalyzeScript->setToolTip(
        "Analyze the Music Scripts in the editors and show errors or success.");
    sbtnPlayMusic->setToolTip(
        "Analyze the Music Scripts in the editors and playback combined "
        "Music through the speakers.");
    sbtnStopMusic->setToolTip("Stop playback through the speakers.");
    cbbLoadSaveMusic->setToolTip(ConvertEscapes(
        "Enter a name for the current Music\\nto save the Music Script as a text file,\\nor pick "
        "a file name from the drop down list to\\nload, overwrite or delete an existing Script."));
}

// Every handler is wrapped in Guarded, and all run in the frame's context via the this argument.
void TfraMusicEditorAll::ConnectHandlers() {
    connect(actAnalyzeScript, &QAction::triggered, this,
            Guarded([this] { AnalyzeAllScripts(true); }));
    connect(actPlayMusic, &QAction::triggered, this,
            Guarded(this, &TfraMusicEditorAll::actPlayMusicExecute));
    connect(actStopMusic, &QAction::triggered, this, Guarded([this] { StopMusic(); }));
    connect(cbxShowNumerator, &QCheckBox::toggled, this,
            Guarded([this] { cbxShowNumeratorChange(); }));
    connect(cbxShowSpaces, &QCheckBox::toggled, this, Guarded([this] { cbxShowSpacesChange(); }));
    connect(cbxPlaybackMinusOneOctave, &QCheckBox::toggled, this,
            Guarded([this] { cbxPlaybackMinusOneOctaveChange(); }));
    // Playback stops whenever another tab comes to the front.
    connect(pcgMusicEditors, &QTabWidget::currentChanged, this, Guarded([this] {
                StopMusic();
                pcgMusicEditorsChange();
            }));
    connect(actPropagateMusicToAllESC, &QAction::triggered, this,
            Guarded(this, &TfraMusicEditorAll::actPropagateMusicToAllESCExecute));
    connect(actPropagateGenLengthToAllESC, &QAction::triggered, this,
            Guarded(this, &TfraMusicEditorAll::actPropagateGenLengthToAllESCExecute));
    connect(actPropagateGenIntervalToAllESC, &QAction::triggered, this,
            Guarded(this, &TfraMusicEditorAll::actPropagateGenIntervalToAllESCExecute));
    connect(btnApplyMusic, &QPushButton::clicked, this,
            Guarded(this, &TfraMusicEditorAll::btnApplyMusicClick));
    connect(btnAbort, &QPushButton::clicked, this,
            Guarded(this, &TfraMusicEditorAll::btnAbortClick));
    connect(btnSaveScreenShot, &QPushButton::clicked, this,
            Guarded([this] { SaveFrameScreenshot(this); }));
    connect(actSaveMusic, &QAction::triggered, this,
            Guarded(this, &TfraMusicEditorAll::actSaveMusicExecute));
    connect(actLoadMusic, &QAction::triggered, this,
            Guarded(this, &TfraMusicEditorAll::actLoadMusicExecute));
    connect(actDeleteMusic, &QAction::triggered, this,
            Guarded(this, &TfraMusicEditorAll::actDeleteMusicExecute));
    connect(cbbLoadSaveMusic, &QComboBox::editTextChanged, this,
            Guarded([this] { cbbLoadSaveMusicChange(); }));
}

// Keeps a copy of the context, whose option pointers are written back by the check box handlers
// later.
void TfraMusicEditorAll::Init(const TMusicEditorContext& Context) {
    FContext = Context;
    int First = 1;
    // Scanning downward leaves First at the lowest selected slot: with slots 2 and 3 selected,
    // First becomes 3 and then 2. With none selected it stays 1.
    for (int Slot = static_cast<int>(ESCSlotCount); Slot >= 1; --Slot) {
        if (Context.Selected[Slot - 1])
            First = Slot;
    }
    // NoneKnown stays true only when no slot has a found target and no slot's settings were read
    // successfully; in that case every tab is shown.
    bool NoneKnown = true;
    for (size_t I = 0; I < ESCSlotCount; ++I) {
        const TVorlek* Settings = Context.VorlekAr[I];
        if (Context.TargetFound[I] ||
            (Settings && Settings->ReadSettingResult() == _SetupReadSuccess))
            NoneKnown = false;
    }
    for (size_t I = 0; I < ESCSlotCount; ++I) {
        const int Slot = static_cast<int>(I) + 1;
        const TVorlek* Settings = Context.VorlekAr[I];
        // In single mode only the First slot is wanted; in multi mode every selected slot is, and
        // First always counts as wanted.
        const bool Wanted = (Context.ShowMulti && Context.Selected[I]) || Slot == First;
        // Outside the NoneKnown case, a wanted slot is still hidden when its settings are missing
        // or its note array parameter is not valid.
        FVisible[I] =
            NoneKnown || (Wanted && Settings && Settings->IsParameterValid(Eep_Note_Array_ID));
        pcgMusicEditors->setTabVisible(static_cast<int>(I), FVisible[I]);
        if (FVisible[I])
            StartTab(Slot, Context, First);
    }
    {
        const QSignalBlocker BlockNumerator(cbxShowNumerator);
        const QSignalBlocker BlockSpaces(cbxShowSpaces);
        const QSignalBlocker BlockOctave(cbxPlaybackMinusOneOctave);
        cbxShowNumerator->setChecked(Context.ShowNumeratorInScript &&
                                     *Context.ShowNumeratorInScript);
        cbxShowSpaces->setChecked(Context.ShowSpacesInScript && *Context.ShowSpacesInScript);
        cbxPlaybackMinusOneOctave->setChecked(Context.PlaybackMinusOneOctave &&
                                              *Context.PlaybackMinusOneOctave);
    }
    // Selects the first visible tab with signals blocked, so the currentChanged handler (stop and
    // relabel) does not run here.
    for (size_t I = 0; I < ESCSlotCount; ++I) {
        if (FVisible[I]) {
            const QSignalBlocker Block(pcgMusicEditors);
            pcgMusicEditors->setCurrentIndex(static_cast<int>(I));
            break;
        }
    }
    // Labels the propagate actions explicitly, because the blocked tab change above did not, and
    // the index may not have changed at all.
    pcgMusicEditorsChange();
}

// Wires one editor to the shared sounds array and player callbacks, copies the display options
// from the context, then loads its starting tune.
void TfraMusicEditorAll::StartTab(int Slot, const TMusicEditorContext& Context, int First) {
    TfraMusicEditor* Editor = FMusicEditorFrameAr[Slot - 1];
    Editor->Init(
        Context.VorlekAr, Context.VorlekMusicAr, FSoundsAr.get(), static_cast<uint8_t>(Slot),
        [this](const QString& FileName) { PlayMusicFile(FileName); }, [this] { StopMusic(); });
    Editor->SetShowNumeratorInMusicScript(Context.ShowNumeratorInScript &&
                                          *Context.ShowNumeratorInScript);
    Editor->SetShowSpacesInMusicScript(Context.ShowSpacesInScript && *Context.ShowSpacesInScript);
    Editor->SetPlaybackMinusOneOctave(Context.PlaybackMinusOneOctave &&
                                      *Context.PlaybackMinusOneOctave);
    Editor->SetPropagateMenus(pmnPropagateMusic, pmnPropagateLength, pmnPropagateInterval);
    // In multi mode each slot starts from its own settings; in single mode only the First slot
    // starts from the work settings. Every other case, including a missing settings entry, loads
    // the default tune and configuration.
    const TVorlek* Start = nullptr;
    if (Context.ShowMulti)
        Start = Context.VorlekAr[Slot - 1];
    else if (Slot == First)
        Start = Context.VorlekWork;
    if (Start)
        Editor->LoadInitMusic(Start->_Eep_Note_Array(), Start->_Eep_Note_Config());
    else
        Editor->LoadInitMusic(DEFAULT32_Eep_Note_Array, DEFAULT32_Eep_Note_Config);
}

// Accepts only slots 1 to ESCSlotCount, so any out-of-range slot counts as not visible.
bool TfraMusicEditorAll::IsTabVisible(int Slot) const {
    return Slot >= 1 && Slot <= static_cast<int>(ESCSlotCount) && FVisible[Slot - 1];
}

TESCBoolArray TfraMusicEditorAll::VisibleTabs() const {
    return FVisible;
}

// Falls back to slot 1 when no tab is current (index -1).
int TfraMusicEditorAll::GetActiveESCNum() const {
    const int Index = pcgMusicEditors->currentIndex();
    return Index >= 0 && Index < static_cast<int>(ESCSlotCount) ? Index + 1 : 1;
}

// Returns true only if every visible script parses; hidden tabs are never analyzed.
bool TfraMusicEditorAll::AnalyzeAllScripts(bool ShowSuccess) {
    const int Active = pcgMusicEditors->currentIndex();
    bool AllValid = true;
    for (int Slot = 1; Slot <= static_cast<int>(ESCSlotCount); ++Slot) {
        if (!IsTabVisible(Slot))
            continue;
        pcgMusicEditors->setCurrentIndex(Slot - 1);  // the user sees which tab a message is for
        // The call is placed before && AllValid so every visible script is still analyzed, and
        // shows its messages, after an earlier one has failed.
        AllValid = Editor(Slot)->AnalyzeScript(ShowSuccess) && AllValid;
    }
    // These index changes are not blocked, so each switch runs the currentChanged handler, which
    // stops playback and relabels the propagate actions.
    pcgMusicEditors->setCurrentIndex(Active);
    return AllValid;
}

// The player pointer is checked here because the destructor and ExecuteMusicEditor both call this
// method.
void TfraMusicEditorAll::StopMusic() {
    if (FPlayerAll)
        FPlayerAll->Stop();
}

void TfraMusicEditorAll::PlayMusicFile(const QString& FileName) {
    FPlayerAll->Play(FileName);
}

// Returns false without rendering when a visible, switched-on script fails to parse but has
// content; a script with no data is allowed and simply adds nothing.
bool TfraMusicEditorAll::RenderAllToWav(const QString& FileName) {
    // Clears every slot's sound list first, so slots that are hidden, switched off or empty
    // contribute nothing left over from an earlier render.
    for (TSounds& Sounds : *FSoundsAr)
        Sounds.clear();
    for (int Slot = 1; Slot <= static_cast<int>(ESCSlotCount); ++Slot) {
        TfraMusicEditor* E = Editor(Slot);
        if (!IsTabVisible(Slot) || E->GetEep_Note_Config_Work() == MusicOffConfig)
            continue;
        if (!E->TextToData(false) && E->TextHasData())
            return false;
    }
    // Renders all slots together with a sawtooth wave, lowered one octave when the check box asks
    // for it.
    return RenderMusicToWav(FileName, FSoundsAr.get(), 0, wfSawtooth,
                            cbxPlaybackMinusOneOctave->isChecked());
}

// Stops playback before the preview file is rendered again, then plays it only if rendering
// succeeded.
void TfraMusicEditorAll::actPlayMusicExecute() {
    StopMusic();
    const QString File = MusicPreviewPath();
    if (RenderAllToWav(File))
        PlayMusicFile(File);
}

// Updates only visible editors whose option differs from the box, and redraws their script text
// from the parsed notes.
void TfraMusicEditorAll::ApplyDisplayOption(QCheckBox* Box, bool (TfraMusicEditor::*Get)() const,
                                            void (TfraMusicEditor::*Set)(bool), bool* Manager) {
    const bool Show = Box->isChecked();
    for (int Slot = 1; Slot <= static_cast<int>(ESCSlotCount); ++Slot) {
        if (IsTabVisible(Slot) && (Editor(Slot)->*Get)() != Show) {
            (Editor(Slot)->*Set)(Show);
            // A script with an error stays as written: redrawn from the notes read before the
            // error, it would lose its rest.
            if (Editor(Slot)->TextToData(false))
                Editor(Slot)->UpdateMusicText();
        }
    }
    // Manager is the context's option pointer and may be null, in which case nothing is written
    // back.
    if (Manager)
        *Manager = Show;
}

void TfraMusicEditorAll::cbxShowNumeratorChange() {
    ApplyDisplayOption(cbxShowNumerator, &TfraMusicEditor::ShowNumeratorInMusicScript,
                       &TfraMusicEditor::SetShowNumeratorInMusicScript,
                       FContext.ShowNumeratorInScript);
}

void TfraMusicEditorAll::cbxShowSpacesChange() {
    ApplyDisplayOption(cbxShowSpaces, &TfraMusicEditor::ShowSpacesInMusicScript,
                       &TfraMusicEditor::SetShowSpacesInMusicScript, FContext.ShowSpacesInScript);
}

// The octave option affects only rendering, so no script is redrawn; the next Play reads the check
// box through RenderAllToWav.
void TfraMusicEditorAll::cbxPlaybackMinusOneOctaveChange() {
    StopMusic();
    const bool Lower = cbxPlaybackMinusOneOctave->isChecked();
    for (int Slot = 1; Slot <= static_cast<int>(ESCSlotCount); ++Slot) {
        if (IsTabVisible(Slot))
            Editor(Slot)->SetPlaybackMinusOneOctave(Lower);
    }
    if (FContext.PlaybackMinusOneOctave)
        *FContext.PlaybackMinusOneOctave = Lower;
}

// Returns early when no tab is current, leaving the captions as they were.
void TfraMusicEditorAll::pcgMusicEditorsChange() {
    const int Index = pcgMusicEditors->currentIndex();
    if (Index < 0)
        return;
    // For the tab "ESC#2" the music caption becomes: Propagate Music of Editor for "ESC#2" to all
    // other ESC Editors.
    const QString Quoted = QLatin1Char('"') + pcgMusicEditors->tabText(Index) + QLatin1Char('"');
    actPropagateMusicToAllESC->setText("Propagate Music of Editor for " + Quoted + PropagateEnding);
    actPropagateGenLengthToAllESC->setText("Propagate general Note length of Editor for " + Quoted +
                                           PropagateEnding);
    actPropagateGenIntervalToAllESC->setText("Propagate general Note interval of Editor for " +
                                             Quoted + PropagateEnding);
}

// Reads the active editor's script, length and interval, and lets Set merge them into each other
// visible editor's own values before writing those back. This way a propagator changes only the
// parts it assigns.
template <typename TSet>
void TfraMusicEditorAll::PropagateFromActive(bool CheckSource, TSet&& Set) {
    const int Source = GetActiveESCNum();
    // Whole-music propagation first requires the source script to parse (with no success message);
    // length and interval are copied without this check.
    if (CheckSource && !Editor(Source)->AnalyzeScript(false))
        return;
    QString Script;
    uint8_t Length = 0;
    uint8_t Interval = 0;
    Editor(Source)->GetMusicScript(Script, Length, Interval);
    for (int Slot = 1; Slot <= static_cast<int>(ESCSlotCount); ++Slot) {
        if (Slot == Source || !IsTabVisible(Slot))
            continue;
        TfraMusicEditor* Target = Editor(Slot);
        QString OwnScript;
        uint8_t OwnLength = 0;
        uint8_t OwnInterval = 0;
        // Fetching the target's own values first lets the length and interval propagators keep its
        // script and the other setting unchanged.
        Target->GetMusicScript(OwnScript, OwnLength, OwnInterval);
        Set(Script, Length, Interval, OwnScript, OwnLength, OwnInterval);
        Target->SetMusicScript(OwnScript, OwnLength, OwnInterval);
    }
}

void TfraMusicEditorAll::actPropagateMusicToAllESCExecute() {
    PropagateFromActive(true, [](const QString& Script, uint8_t Length, uint8_t Interval,
                                 QString& Own, uint8_t& OwnLength, uint8_t& OwnInterval) {
        Own = Script;
        OwnLength = Length;
        OwnInterval = Interval;
    });
}

void TfraMusicEditorAll::actPropagateGenLengthToAllESCExecute() {
    PropagateFromActive(false, [](const QString&, uint8_t Length, uint8_t, QString&,
                                  uint8_t& OwnLength, uint8_t&) { OwnLength = Length; });
}

void TfraMusicEditorAll::actPropagateGenIntervalToAllESCExecute() {
    PropagateFromActive(false, [](const QString&, uint8_t, uint8_t Interval, QString&, uint8_t&,
                                  uint8_t& OwnInterval) { OwnInterval = Interval; });
}

// Closes with mrAbort when no visible editor has changed, so ExecuteMusicEditor reports nothing
// applied.
void TfraMusicEditorAll::btnApplyMusicClick() {
    bool AnyChanged = false;
    // Once one change is found, || skips the remaining MusicChanged calls.
    for (int Slot = 1; Slot <= static_cast<int>(ESCSlotCount); ++Slot)
        AnyChanged = AnyChanged || (IsTabVisible(Slot) && Editor(Slot)->MusicChanged());
    if (!AnyChanged) {
        SetModalResult(mrAbort);
        return;
    }
    // Saving runs in slot order; editors before a failing one have already run SaveMusic when the
    // dialog stays open.
    for (int Slot = 1; Slot <= static_cast<int>(ESCSlotCount); ++Slot) {
        // A script that does not parse keeps the dialog open; the parser has said where.
        if (IsTabVisible(Slot) && !Editor(Slot)->SaveMusic())
            return;
    }
    // Only this path returns mrOk, the one result ExecuteMusicEditor treats as applied.
    SetModalResult(mrOk);
}

void TfraMusicEditorAll::btnAbortClick() {
    // Stops playback before closing, the same way the destructor does.
    StopMusic();
    SetModalResult(mrCancel);
}

// Returns true only when the dialog ends with mrOk, that is, when at least one visible editor
// changed and all of them saved.
bool ExecuteMusicEditor(const TMusicEditorContext& Context) {
    auto* Editor = new TfraMusicEditorAll(FrameOwner);
    Editor->Init(Context);
    const bool Applied = ShowModalDlg(nullptr, Editor, false, {}, {}, {}, true) == mrOk;
    // Stops playback once the modal dialog has returned, whatever its result.
    Editor->StopMusic();
    if (FrameOwner)
        delete Editor;
    return Applied;
}
