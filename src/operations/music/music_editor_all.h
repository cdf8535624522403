#pragma once

// The start-up music editor for all ESCs: one tab per ESC slot with its one-ESC editor, options
// for all tabs, copying a tune, its length or interval to the other tabs, playing all tunes
// together, the music file manager and Apply/Cancel. The interface manager hands over what the
// editor reads and writes in one TMusicEditorContext; writing the tunes to the ESCs stays the
// manager's business.

#include "foundation/feedback/frame_dialog.h"
#include "operations/music/music_editor.h"

#include <QStringList>

#include <array>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class TMusicPlayer;

// What the editor takes from the interface manager. The pointers stay the manager's.
struct TMusicEditorContext {
    const TVorlek* VorlekWork = nullptr;  // the working settings
    TVorlekPtrArray VorlekAr{};           // the eight per-ESC settings as last read
    TESCBoolArray Selected{};             // of the ESCs' status records
    TESCBoolArray TargetFound{};
    TVorlekMusicAr* VorlekMusicAr = nullptr;  // the output: one music record per slot
    bool ShowMulti = false;                   // each selected ESC in its own tab
    // The manager's three option fields, written through (also on Cancel).
    bool* ShowNumeratorInScript = nullptr;
    bool* ShowSpacesInScript = nullptr;
    bool* PlaybackMinusOneOctave = nullptr;
};

class TfraMusicEditorAll : public TModalResultFrame {
  public:
    explicit TfraMusicEditorAll(QWidget* Owner = nullptr);
    ~TfraMusicEditorAll() override;

    void Init(const TMusicEditorContext& Context);
    int GetActiveESCNum() const;
    bool AnalyzeAllScripts(bool ShowSuccess);
    void StopMusic();
    void PlayMusicFile(const QString& FileName);
    bool RenderAllToWav(const QString& FileName);
    bool IsTabVisible(int Slot) const;
    TfraMusicEditor* Editor(int Slot) const { return FMusicEditorFrameAr[Slot - 1]; }

    // Event handlers.
    void actPlayMusicExecute();
    void cbxShowNumeratorChange();
    void cbxShowSpacesChange();
    void cbxPlaybackMinusOneOctaveChange();
    void pcgMusicEditorsChange();
    void actPropagateMusicToAllESCExecute();
    void actPropagateGenLengthToAllESCExecute();
    void actPropagateGenIntervalToAllESCExecute();
    void btnApplyMusicClick();
    void btnAbortClick();
    // The music file manager.
    void actSaveMusicExecute();
    void actLoadMusicExecute();
    void actDeleteMusicExecute();
    void cbbLoadSaveMusicChange();
    void RefreshMusicFileList();

    QTabWidget* pcgMusicEditors;
    std::array<QWidget*, ESCSlotCount> FTabSheetAr{};
    QWidget* pnlAllESC;
    QGroupBox* grbAllESC;
    QToolButton* sbtnPlayMusic;
    QToolButton* sbtnStopMusic;
    QToolButton* btnAnalyzeScript;
    QCheckBox* cbxShowSpaces;
    QCheckBox* cbxShowNumerator;
    QCheckBox* cbxPlaybackMinusOneOctave;
    QWidget* pnlMusicFileManager;
    QComboBox* cbbLoadSaveMusic;
    QToolButton* sbtnSaveMusic;
    QToolButton* sbtnLoadMusic;
    QToolButton* sbtnDeleteMusic;
    QWidget* pnlButton;
    QPushButton* btnApplyMusic;
    QPushButton* btnAbort;
    QPushButton* btnSaveScreenShot;
    QMenu* pmnPropagateMusic;
    QMenu* pmnPropagateLength;
    QMenu* pmnPropagateInterval;
    QAction* actPlayMusic;
    QAction* actStopMusic;
    QAction* actAnalyzeScript;
    QAction* actPropagateMusicToAllESC;
    QAction* actPropagateGenLengthToAllESC;
    QAction* actPropagateGenIntervalToAllESC;
    QAction* actLoadMusic;
    QAction* actSaveMusic;
    QAction* actDeleteMusic;

  private:
    QWidget* BuildAllESCPanel();
    QWidget* BuildFileManagerPanel();
    QWidget* BuildButtonPanel();
    void SetHints();
    void ConnectHandlers();
    // A display option's check box given to every shown editor (redrawn) and to the manager.
    void ApplyDisplayOption(QCheckBox* Box, bool (TfraMusicEditor::*Get)() const,
                            void (TfraMusicEditor::*Set)(bool), bool* Manager);
    void StartTab(int Slot, const TMusicEditorContext& Context, int First);
    template <typename TSet>
    void PropagateFromActive(bool CheckSource, TSet&& Set);
    TESCBoolArray VisibleTabs() const;

    TMusicEditorContext FContext;
    std::unique_ptr<TSoundsArray> FSoundsAr;
    std::array<TfraMusicEditor*, ESCSlotCount> FMusicEditorFrameAr{};
    std::unique_ptr<TMusicPlayer> FPlayerAll;
    QStringList FSearchFiles;
    TESCBoolArray FVisible{};
};

// Opens the editor modally for the manager's data; true when tunes were applied (the music
// records then hold every shown tab's tune). The option flags hold the check boxes' last
// states in either case.
bool ExecuteMusicEditor(const TMusicEditorContext& Context);
