/*
 * Edits one ESC's music as a script in a memo, backed by a working note array and a config byte.
 * The config byte holds the general length in its high nibble and the interval in its low nibble.
 * SetMusicData and SetMusicScript load values in, TextToData parses the memo back into the working
 * values, UpdateControls mirrors that state onto the combos, check box and actions, and SaveMusic
 * stores it in the ESC's record of the music array. Init must run first: it binds the settings
 * array, music array, sounds and play/stop callbacks to one ESC number. Length and interval both
 * 15 mean music off, so the handlers keep that pair from forming while music is on.
 */
#include "operations/music/music_editor.h"

#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/lang_res.h"
#include "foundation/music/music_wav.h"
#include "foundation/settings/vorlek.h"
#include "foundation/store/app_paths.h"
#include "foundation/util/string_format.h"
#include "operations/music/music_controls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Config byte with both nibbles at 15; the check box, the combos' enabled state and Play all go by
// it.
constexpr uint8_t MusicOffConfig = 0xFF;
// Largest 4-bit value; it is also the mask that takes the interval out of the config byte, and the
// last combo entry.
constexpr uint8_t NibbleMax = 15;
constexpr uint8_t LengthOnDefault = 8;    // neutral length
constexpr uint8_t IntervalOnDefault = 0;  // no pause between notes
// How many leading notes of the GOT tune replace the start of the default array in the example.
constexpr int ExampleNoteCount = 43;

const char NoScriptMsg[] = "No Script commands for ESC#%d found.";
const char ScriptValidMsg[] = "All Script commands for ESC#%d seem to be valid.";
const char LengthHint[] = "Scale general length for all Music Notes.\\n8 = neutral length";
const char IntervalHint[] =
    "Set general interval for all Music Notes.\\n0 = no pause between Notes";

// Sixteen entries, 0 to 15, so a combo's index equals the nibble it shows; UpdateControls and the
// change handlers rely on that.
QComboBox* NewNibbleCombo(const QString& Name, QWidget* Parent) {
    auto* Combo = new QComboBox(Parent);
    Combo->setObjectName(Name);
    for (int Value = 0; Value <= NibbleMax; ++Value)
        Combo->addItem(QString::number(Value));
    return Combo;
}

// True when every slot holds the empty-note marker.
bool IsEmptyTune(const TEep_Note_Array& Notes) {
    return std::all_of(Notes.begin(), Notes.end(), [](uint8_t B) { return B == EmptyNoteSlot; });
}

}  // namespace

// Each play renders into this same path.
QString MusicPreviewPath() {
    return sMusicDir + MusicPreviewFileName;
}

// Built once, on the first call: the default array with its first 43 entries taken from the GOT
// tune, the rest left as in the default.
const TEep_Note_Array& ExampleMusicNotes() {
    static const TEep_Note_Array Notes = [] {
        TEep_Note_Array Example = DEFAULT32_Eep_Note_Array;
        std::copy_n(DEFAULT32_Eep_Note_Array_GOT.begin(), ExampleNoteCount, Example.begin());
        return Example;
    }();
    return Notes;
}

// Every child has this frame or the tool panel as its Qt parent and is deleted with it. Members
// are initialised in declaration order, so the panel and the actions must be declared before the
// widgets and buttons built from them.
TfraMusicEditor::TfraMusicEditor(QWidget* Owner)
    : QWidget(Owner),
      memMusicNotes(new QPlainTextEdit(this)),
      pnlSriptTools(new QWidget(this)),
      lblGeneralLength(new QLabel(QStringLiteral("Gen. Length"), pnlSriptTools)),
      cbbLength(NewNibbleCombo("cbbLength", pnlSriptTools)),
      lblGeneralInterval(new QLabel(QStringLiteral("Gen. Interval"), pnlSriptTools)),
      cbbInterval(NewNibbleCombo("cbbInterval", pnlSriptTools)),
      cbxMusicOnOff(new QCheckBox(QStringLiteral("Music On"), pnlSriptTools)),
      actPlayMusic(new QAction(MusicImage(TMusicImage::Play), QStringLiteral("Play"), this)),
      actStopMusic(new QAction(MusicImage(TMusicImage::Stop), QStringLiteral("Stop"), this)),
      actUndo(new QAction(MusicImage(TMusicImage::Undo), QStringLiteral("Undo"), this)),
      actSetDefault(new QAction(MusicImage(TMusicImage::Default), QStringLiteral("Default"), this)),
      actAnalyzeScript(
          new QAction(MusicImage(TMusicImage::Analyze), QStringLiteral("Analyze Script"), this)),
      actSetGotMusic(
          new QAction(MusicImage(TMusicImage::Load), QStringLiteral("Set GOT Music"), this)),
      sbtnPlayMusic(NewMusicToolButton("sbtnPlayMusic", actPlayMusic, pnlSriptTools)),
      sbtnStopMusic(NewMusicToolButton("sbtnStopMusic", actStopMusic, pnlSriptTools)),
      sbtnUNDO_Eep_Note_Config(
          NewMusicToolButton("sbtnUNDO_Eep_Note_Config", actUndo, pnlSriptTools)),
      sbtnDEFAULT_Eep_Note_Config(
          NewMusicToolButton("sbtnDEFAULT_Eep_Note_Config", actSetDefault, pnlSriptTools)),
      btnAnalyzeScript(
          NewMusicToolButton("btnAnalyzeScript", actAnalyzeScript, pnlSriptTools, true)),
      btnSetGOTMusic(NewMusicToolButton("btnSetGOTMusic", actSetGotMusic, pnlSriptTools, true)) {
    setObjectName("fraMusicEditor");
    memMusicNotes->setObjectName("memMusicNotes");
    memMusicNotes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memMusicNotes->setContextMenuPolicy(Qt::CustomContextMenu);
    pnlSriptTools->setObjectName("pnlSriptTools");
    lblGeneralLength->setObjectName("lblGeneralLength");
    lblGeneralInterval->setObjectName("lblGeneralInterval");
    cbxMusicOnOff->setObjectName("cbxMusicOnOff");
    actPlayMusic->setObjectName("actPlayMusic");
    actStopMusic->setObjectName("actStopMusic");
    actUndo->setObjectName("actUndo");
    actSetDefault->setObjectName("actSetDefault");
    actAnalyzeScript->setObjectName("actAnalyzeScript");
    actSetGotMusic->setObjectName("actSetGotMusic");

    actSetDefault->setToolTip(_rsRestoreFactoryDefaultValue);
    actUndo->setToolTip(_rsUndoChanges);
    actAnalyzeScript->setToolTip(
        "Analyze the Music Script in the editor and show errors or success.");
    actSetGotMusic->setToolTip("Load GOT Music as example.");
    cbxMusicOnOff->setToolTip("Enable play Music at ESC startup");
    cbbLength->setToolTip(ConvertEscapes(LengthHint));
    lblGeneralLength->setToolTip(ConvertEscapes(LengthHint));
    cbbInterval->setToolTip(ConvertEscapes(IntervalHint));
    lblGeneralInterval->setToolTip(ConvertEscapes(IntervalHint));
    actPlayMusic->setToolTip(
        "Analyze the Music Script in the editor and playback through the speakers.");
    actStopMusic->setToolTip("Stop playback through the speakers.");

    BuildToolPanel();
    ConnectHandlers();
}

// The memo takes all spare height above one row. The row holds the combos with their labels and
// the check box on the left, and the command buttons, pushed right by the stretch.
void TfraMusicEditor::BuildToolPanel() {
    auto* Tools = new QHBoxLayout(pnlSriptTools);
    Tools->setContentsMargins(0, 2, 0, 0);
    Tools->addWidget(lblGeneralLength);
    Tools->addWidget(cbbLength);
    Tools->addSpacing(8);
    Tools->addWidget(lblGeneralInterval);
    Tools->addWidget(cbbInterval);
    Tools->addSpacing(8);
    Tools->addWidget(cbxMusicOnOff);
    Tools->addStretch();
    Tools->addWidget(btnSetGOTMusic);
    Tools->addWidget(btnAnalyzeScript);
    Tools->addWidget(sbtnPlayMusic);
    Tools->addWidget(sbtnStopMusic);
    Tools->addWidget(sbtnUNDO_Eep_Note_Config);
    Tools->addWidget(sbtnDEFAULT_Eep_Note_Config);
    auto* FrameLayout = new QVBoxLayout(this);
    FrameLayout->setContentsMargins(4, 4, 4, 4);
    FrameLayout->addWidget(memMusicNotes, 1);
    FrameLayout->addWidget(pnlSriptTools);
}

void TfraMusicEditor::ConnectHandlers() {
    // Every edit re-parses the memo silently and enables Play and Stop only for a valid script.
    connect(memMusicNotes, &QPlainTextEdit::textChanged, this,
            Guarded(this, &TfraMusicEditor::memMusicNotesChange));
    // Only a choice of the user: the controls' own updates must not run the 15/15 rule.
    connect(cbbLength, &QComboBox::activated, this,
            Guarded(this, &TfraMusicEditor::cbbLengthChange));
    connect(cbbInterval, &QComboBox::activated, this,
            Guarded(this, &TfraMusicEditor::cbbIntervalChange));
    // toggled also fires when UpdateMusicOnCheckBox sets the box; the handler then returns early.
    connect(cbxMusicOnOff, &QCheckBox::toggled, this, Guarded([this] { cbxMusicOnOffChange(); }));
    connect(actAnalyzeScript, &QAction::triggered, this, Guarded([this] { AnalyzeScript(true); }));
    connect(actPlayMusic, &QAction::triggered, this,
            Guarded(this, &TfraMusicEditor::actPlayMusicExecute));
    connect(actStopMusic, &QAction::triggered, this, Guarded([this] { DoPlayerExit(); }));
    connect(actSetGotMusic, &QAction::triggered, this,
            Guarded(this, &TfraMusicEditor::actSetGotMusicExecute));
    connect(actSetDefault, &QAction::triggered, this,
            Guarded(this, &TfraMusicEditor::actSetDefaultExecute));
    connect(actUndo, &QAction::triggered, this, Guarded(this, &TfraMusicEditor::actUndoExecute));
    // The memo keeps its editing menu; the dialog's propagate command is added below it.
    connect(memMusicNotes, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        // The menu is deleted when exec returns. addActions shares the propagate menu's actions
        // rather than copying them, so choosing one runs the dialog's own handler.
        RunGuarded([&] {
            std::unique_ptr<QMenu> Menu(memMusicNotes->createStandardContextMenu());
            if (FPropagateMusicMenu) {
                Menu->addSeparator();
                Menu->addActions(FPropagateMusicMenu->actions());
            }
            Menu->exec(memMusicNotes->mapToGlobal(Pos));
        });
    });
}

// The menus are not owned here and must outlive these widgets. Music joins the memo's menu each
// time it opens; Length and Interval are bound to their label and combo at once.
void TfraMusicEditor::SetPropagateMenus(QMenu* Music, QMenu* Length, QMenu* Interval) {
    FPropagateMusicMenu = Music;
    const auto Attach = [](QWidget* Widget, QMenu* Menu) {
        Widget->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(Widget, &QWidget::customContextMenuRequested, Widget,
                         [Widget, Menu](const QPoint& Pos) {
                             RunGuarded([&] { Menu->exec(Widget->mapToGlobal(Pos)); });
                         });
    };
    Attach(lblGeneralLength, Length);
    Attach(cbbLength, Length);
    Attach(lblGeneralInterval, Interval);
    Attach(cbbInterval, Interval);
}

// Binds the frame to one ESC; the arrays and sounds are held as pointers, not owned. ESC 3, for
// example, names the frame fraMusicEditor3.
void TfraMusicEditor::Init(const TVorlekPtrArray& VorlekAr, TVorlekMusicAr* VorlekMusicAr,
                           TSoundsArray* SoundsAr, uint8_t ESCNum, TOnPlayMusic OnPlayMusic,
                           TOnStopMusic OnStopMusic) {
    FpVorlekAr = VorlekAr;
    FpVorlekMusicAr = VorlekMusicAr;
    FPSoundsAr = SoundsAr;
    FCurrentESCNum = ESCNum;
    FOnPlayMusic = std::move(OnPlayMusic);
    FOnStopMusic = std::move(OnStopMusic);
    setObjectName(FormatStr("fraMusicEditor%d", {ESCNum}));
    if (const TVorlek* Settings = SlotSettings())
        memMusicNotes->setToolTip(Settings->GetParameterHint(Eep_Note_Array_ID));
}

// ESC numbers start at 1: ESC 1 reads slot 0. A number outside 1..ESCSlotCount gives null, and
// callers test the result for null.
const TVorlek* TfraMusicEditor::SlotSettings() const {
    if (FCurrentESCNum < 1 || FCurrentESCNum > ESCSlotCount)
        return nullptr;
    return FpVorlekAr[FCurrentESCNum - 1];
}

QString TfraMusicEditor::MemoText() const {
    return TrimText(memMusicNotes->toPlainText());
}

// Also resets the pair that switching music on restores, so the first switch-on after a load
// starts at length 8, interval 0.
void TfraMusicEditor::LoadInitMusic(const TEep_Note_Array& Notes, uint8_t Config) {
    SetMusicData(Notes, Config);
    FNote_Len_LastOn = LengthOnDefault;
    FNote_Intv_LastOn = IntervalOnDefault;
}

// Splits Config into its nibbles: 0x82 gives length 8 and interval 2. Returns true only when the
// notes render to non-empty text without error.
bool TfraMusicEditor::SetMusicData(const TEep_Note_Array& Notes, uint8_t Config) {
    FEep_Note_Array_Work = Notes;
    FNote_Len_Work = Config >> 4;
    FNote_Intv_Work = Config & NibbleMax;
    UpdateMusicOnCheckBox();
    QString Text;
    const bool Ok = WorkNotesToText(Text);
    // With equal text no textChanged fires and no handler runs, so the play state is set directly
    // here.
    if (MemoText() != Text)
        memMusicNotes->setPlainText(Text);  // parsed again by its change handler
    else
        SetScriptValid(!Text.isEmpty() && Ok);
    UpdateControls();
    return !Text.isEmpty() && Ok;
}

// Redraws the memo from the working notes and keeps the working config.
void TfraMusicEditor::UpdateMusicText() {
    SetMusicData(FEep_Note_Array_Work, GetEep_Note_Config_Work());
}

bool TfraMusicEditor::WorkNotesToText(QString& Text) const {
    return MusicNotesToScript(FEep_Note_Array_Work, FShowNumerator, FShowSpaces, Text);
}

// Parses the raw memo text into the working length, interval and notes. The controls are refreshed
// either way, so the combos show whatever values the parse left.
bool TfraMusicEditor::TextToData(bool ShowErrors) {
    const bool Ok = ParseMusicScript(memMusicNotes->toPlainText(), FNote_Len_Work, FNote_Intv_Work,
                                     FEep_Note_Array_Work, FPSoundsAr, FCurrentESCNum, ShowErrors);
    UpdateControls();
    return Ok;
}

bool TfraMusicEditor::TextHasData() const {
    return !MemoText().isEmpty();
}

// Blank memo: an info box and false. Invalid script: false after the parser's own error display,
// since ShowErrors is true.
bool TfraMusicEditor::AnalyzeScript(bool ShowSuccess) {
    if (!TextHasData()) {
        ShowInfoMsg(FormatStr(NoScriptMsg, {FCurrentESCNum}));
        return false;
    }
    if (!TextToData(true))
        return false;
    if (ShowSuccess)
        ShowInfoMsg(FormatStr(ScriptValidMsg, {FCurrentESCNum}));
    return true;
}

// Always returns true; it hands out the trimmed memo text, not the parsed notes, together with the
// working nibbles.
bool TfraMusicEditor::GetMusicScript(QString& Script, uint8_t& Length, uint8_t& Interval) const {
    Script = MemoText();
    Length = FNote_Len_Work;
    Interval = FNote_Intv_Work;
    return true;
}

void TfraMusicEditor::SetMusicScript(const QString& Script, uint8_t Length, uint8_t Interval) {
    // Clamped to 0..15: a length of 20 becomes 15.
    FNote_Len_Work = std::min(Length, NibbleMax);
    FNote_Intv_Work = std::min(Interval, NibbleMax);
    // When the text differs, setPlainText already re-parses through the change handler. The
    // explicit parse below supplies the result that decides the redraw.
    memMusicNotes->setPlainText(Script);
    // A script with an error stays as it was written: redrawn from the notes read before the
    // error, it would lose its rest and then pass as a valid, shorter tune.
    if (TextToData(false))
        UpdateMusicText();
}

// Length 8 with interval 2 gives 0x82; both 15 give 0xFF, music off.
uint8_t TfraMusicEditor::GetEep_Note_Config_Work() const {
    return static_cast<uint8_t>(FNote_Len_Work * 16 + FNote_Intv_Work);
}

// Decides Undo. Without slot settings, any config other than off or any non-empty tune counts as a
// change. With them, config and notes are compared against the ESC's stored values.
bool TfraMusicEditor::MusicChanged() const {
    const TVorlek* Settings = SlotSettings();
    if (!Settings)
        return GetEep_Note_Config_Work() != MusicOffConfig || !IsEmptyTune(FEep_Note_Array_Work);
    if (Settings->_Eep_Note_Config() != GetEep_Note_Config_Work())
        return true;
    return FEep_Note_Array_Work != Settings->_Eep_Note_Array();
}

bool TfraMusicEditor::SaveMusic() {
    // Playback is stopped first.
    DoPlayerExit();
    // A failed parse of a blank memo is not an error: the working values are stored as they are.
    if (!TextToData(true) && TextHasData())
        return false;
    // Without a music array, or with an ESC number outside the slots, nothing is stored, yet true
    // is still returned.
    if (FpVorlekMusicAr && FCurrentESCNum >= 1 && FCurrentESCNum <= ESCSlotCount) {
        TVorlekMusic& Record = (*FpVorlekMusicAr)[FCurrentESCNum - 1];
        Record.Eep_Note_Config = GetEep_Note_Config_Work();
        Record.Eep_Note_Array = FEep_Note_Array_Work;
    }
    return true;
}

// Setting the combo index in code does not fire activated, so the 15/15 handlers do not run again.
// The check box's toggled returns early.
void TfraMusicEditor::UpdateControls() {
    cbbLength->setCurrentIndex(FNote_Len_Work);
    cbbInterval->setCurrentIndex(FNote_Intv_Work);
    UpdateMusicOnCheckBox();
    const bool MusicOn = GetEep_Note_Config_Work() != MusicOffConfig;
    cbbLength->setEnabled(MusicOn);
    cbbInterval->setEnabled(MusicOn);
    actUndo->setEnabled(MusicChanged());
    // Default stays enabled while there is anything to reset: music on, or a tune that is not
    // empty.
    actSetDefault->setEnabled(MusicOn || !IsEmptyTune(FEep_Note_Array_Work));
}

void TfraMusicEditor::UpdateMusicOnCheckBox() {
    FIsMusicOn = GetEep_Note_Config_Work() != MusicOffConfig;
    cbxMusicOnOff->setChecked(FIsMusicOn);
}

void TfraMusicEditor::SetScriptValid(bool Valid) {
    actPlayMusic->setEnabled(Valid);
    actStopMusic->setEnabled(Valid);
    // Follows the text rather than its validity, so an invalid script can still show its errors.
    actAnalyzeScript->setEnabled(TextHasData());
}

void TfraMusicEditor::DoPlayerExit() {
    if (FOnStopMusic)
        FOnStopMusic();
}

void TfraMusicEditor::memMusicNotesChange() {
    SetScriptValid(TextToData(false));
}

void TfraMusicEditor::cbbLengthChange(int Index) {
    // Index -1 means no current item.
    if (Index < 0)
        return;
    FNote_Len_Work = static_cast<uint8_t>(Index);
    // Length and interval both 15 would read as music off.
    if (FIsMusicOn && FNote_Len_Work == NibbleMax && FNote_Intv_Work == NibbleMax)
        FNote_Intv_Work = NibbleMax - 1;
    UpdateControls();
}

void TfraMusicEditor::cbbIntervalChange(int Index) {
    if (Index < 0)
        return;
    FNote_Intv_Work = static_cast<uint8_t>(Index);
    if (FIsMusicOn && FNote_Intv_Work == NibbleMax && FNote_Len_Work == NibbleMax)
        FNote_Len_Work = NibbleMax - 1;
    UpdateControls();
}

// Off saves the current nibbles and sets both to 15. On restores them, falling back to 8 and 0
// when the saved pair was itself 15/15. The equality check stops the echo from
// UpdateMusicOnCheckBox, which sets FIsMusicOn before the box.
void TfraMusicEditor::cbxMusicOnOffChange() {
    if (cbxMusicOnOff->isChecked() == FIsMusicOn)
        return;
    FIsMusicOn = cbxMusicOnOff->isChecked();
    if (FIsMusicOn) {
        FNote_Len_Work = FNote_Len_LastOn;
        FNote_Intv_Work = FNote_Intv_LastOn;
        if (GetEep_Note_Config_Work() == MusicOffConfig) {
            FNote_Len_Work = FNote_Len_LastOn = LengthOnDefault;
            FNote_Intv_Work = FNote_Intv_LastOn = IntervalOnDefault;
        }
    } else {
        FNote_Len_LastOn = FNote_Len_Work;
        FNote_Intv_LastOn = FNote_Intv_Work;
        FNote_Len_Work = NibbleMax;
        FNote_Intv_Work = NibbleMax;
    }
    UpdateControls();
}

// Does nothing while music is off. Otherwise it stops any playback, re-parses with errors shown,
// and renders the sawtooth WAV, an octave lower when FPlaybackMinusOneOctave is set. Only then
// does it pass the file to the play callback.
void TfraMusicEditor::actPlayMusicExecute() {
    if (GetEep_Note_Config_Work() == MusicOffConfig)
        return;
    const QString File = MusicPreviewPath();
    DoPlayerExit();
    if (TextToData(true) &&
        RenderMusicToWav(File, FPSoundsAr, FCurrentESCNum, wfSawtooth, FPlaybackMinusOneOctave) &&
        FOnPlayMusic) {
        FOnPlayMusic(File);
    }
}

// Changes the working data only; the ESC's record changes at SaveMusic.
void TfraMusicEditor::actSetGotMusicExecute() {
    SetMusicData(ExampleMusicNotes(), DEFAULT32_Eep_Note_Config_MusicOn);
}

void TfraMusicEditor::actSetDefaultExecute() {
    SetMusicData(DEFAULT32_Eep_Note_Array, DEFAULT32_Eep_Note_Config);
}

// Reloads the ESC's stored notes and config; without slot settings nothing happens.
void TfraMusicEditor::actUndoExecute() {
    if (const TVorlek* Settings = SlotSettings())
        SetMusicData(Settings->_Eep_Note_Array(), Settings->_Eep_Note_Config());
}
