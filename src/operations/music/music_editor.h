#pragma once

// The editor of one ESC slot's start-up music: the tune as a script text, its general length
// and interval, the music on/off switch, undo, default and the example tune. It sits in one tab
// of the music editor dialog, which owns the tone lists, and writes its result into the
// interface manager's music record of its slot.

#include "foundation/music/music_codec.h"

#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class TVorlek;

// The per-ESC settings as last read (index 0 is ESC 1); an entry may be missing.
using TVorlekPtrArray = std::array<const TVorlek*, ESCSlotCount>;
using TOnPlayMusic = std::function<void(const QString& FileName)>;
using TOnStopMusic = std::function<void()>;

inline constexpr char MusicPreviewFileName[] = "MusicTest.wav";

// The preview file in the Music folder.
QString MusicPreviewPath();

class TfraMusicEditor : public QWidget {
  public:
    explicit TfraMusicEditor(QWidget* Owner = nullptr);

    void Init(const TVorlekPtrArray& VorlekAr, TVorlekMusicAr* VorlekMusicAr,
              TSoundsArray* SoundsAr, uint8_t ESCNum, TOnPlayMusic OnPlayMusic,
              TOnStopMusic OnStopMusic);
    void LoadInitMusic(const TEep_Note_Array& Notes, uint8_t Config);
    bool SetMusicData(const TEep_Note_Array& Notes, uint8_t Config);
    void UpdateMusicText();
    bool WorkNotesToText(QString& Text) const;
    bool TextToData(bool ShowErrors);
    bool TextHasData() const;
    bool AnalyzeScript(bool ShowSuccess);
    bool GetMusicScript(QString& Script, uint8_t& Length, uint8_t& Interval) const;
    void SetMusicScript(const QString& Script, uint8_t Length, uint8_t Interval);
    uint8_t GetEep_Note_Config_Work() const;
    bool MusicChanged() const;
    bool SaveMusic();
    void UpdateControls();
    // The popup menus of the dialog that copy this editor's music, length or interval.
    void SetPropagateMenus(QMenu* Music, QMenu* Length, QMenu* Interval);

    uint8_t CurrentESCNum() const { return FCurrentESCNum; }
    uint8_t Note_Len_Work() const { return FNote_Len_Work; }
    uint8_t Note_Intv_Work() const { return FNote_Intv_Work; }
    const TEep_Note_Array& Eep_Note_Array_Work() const { return FEep_Note_Array_Work; }
    bool PlaybackMinusOneOctave() const { return FPlaybackMinusOneOctave; }
    void SetPlaybackMinusOneOctave(bool Value) { FPlaybackMinusOneOctave = Value; }
    bool ShowNumeratorInMusicScript() const { return FShowNumerator; }
    void SetShowNumeratorInMusicScript(bool Value) { FShowNumerator = Value; }
    bool ShowSpacesInMusicScript() const { return FShowSpaces; }
    void SetShowSpacesInMusicScript(bool Value) { FShowSpaces = Value; }

    // Event handlers.
    void memMusicNotesChange();
    void cbbLengthChange(int Index);
    void cbbIntervalChange(int Index);
    void cbxMusicOnOffChange();
    void actPlayMusicExecute();
    void actSetGotMusicExecute();
    void actSetDefaultExecute();
    void actUndoExecute();

    QPlainTextEdit* memMusicNotes;
    QWidget* pnlSriptTools;
    QLabel* lblGeneralLength;
    QComboBox* cbbLength;
    QLabel* lblGeneralInterval;
    QComboBox* cbbInterval;
    QCheckBox* cbxMusicOnOff;
    QAction* actPlayMusic;
    QAction* actStopMusic;
    QAction* actUndo;
    QAction* actSetDefault;
    QAction* actAnalyzeScript;
    QAction* actSetGotMusic;
    QToolButton* sbtnPlayMusic;
    QToolButton* sbtnStopMusic;
    QToolButton* sbtnUNDO_Eep_Note_Config;
    QToolButton* sbtnDEFAULT_Eep_Note_Config;
    QToolButton* btnAnalyzeScript;
    QToolButton* btnSetGOTMusic;

  private:
    void BuildToolPanel();
    void ConnectHandlers();
    void UpdateMusicOnCheckBox();
    void SetScriptValid(bool Valid);
    void DoPlayerExit();
    QString MemoText() const;
    const TVorlek* SlotSettings() const;

    TVorlekPtrArray FpVorlekAr{};
    TVorlekMusicAr* FpVorlekMusicAr = nullptr;
    uint8_t FCurrentESCNum = 0;
    TSoundsArray* FPSoundsAr = nullptr;
    uint8_t FNote_Len_Work = 15;
    uint8_t FNote_Intv_Work = 15;
    uint8_t FNote_Len_LastOn = 8;
    uint8_t FNote_Intv_LastOn = 0;
    TEep_Note_Array FEep_Note_Array_Work = DEFAULT32_Eep_Note_Array;
    bool FPlaybackMinusOneOctave = false;
    bool FShowNumerator = false;
    bool FShowSpaces = false;
    bool FIsMusicOn = false;
    TOnPlayMusic FOnPlayMusic;
    TOnStopMusic FOnStopMusic;
    QMenu* FPropagateMusicMenu = nullptr;
};

// The example tune: 43 notes, then five empty slots; played with configuration 0x80.
const TEep_Note_Array& ExampleMusicNotes();
