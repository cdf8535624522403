/*
 * Each instance swaps the global Music folder and player factory for a temporary folder and a
 * TRecordingPlayer, and the destructor puts both back. A test must therefore not keep a player
 * factory that captures the fixture beyond its lifetime. All eight ESC slots are read from a built
 * section and given the default note array with config 0xFF, and Work starts as a copy of the
 * first slot. Context() packs the fields into the editor's hand-over. Selected, TargetFound and
 * ShowMulti are copied at the call, while the others are passed as pointers, so the dialog's
 * changes to them land in the fixture.
 */
#pragma once

// What the music dialogs need around them in a test: a Music folder of their own, a player
// that records instead of sounding, scripted message boxes, and eight ESCs as the interface
// manager would hand them over.

#include "common/scripted_msg_dialogs.h"
#include "foundation/settings/read_esc.h"
#include "foundation/store/app_paths.h"
#include "operations/music/music_editor_all.h"
#include "operations/music/music_player.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <vector>

class TRecordingPlayer : public TMusicPlayer {
  public:
    explicit TRecordingPlayer(QStringList& Log) : FLog(Log) {}
    bool Play(const QString& FileName) override {
        FLog << "play " + FileName;
        return true;
    }
    void Stop() override { FLog << "stop"; }

  private:
    QStringList& FLog;
};

class MusicTest : public testing::Test {
  protected:
    // FSavedMusicDir takes the old folder before the body overwrites it, so the destructor can
    // restore it.
    MusicTest() : FSavedMusicDir(sMusicDir) {
        // The trailing slash matters because callers append file names straight to MusicDir().
        sMusicDir = FDir.path() + "/";
        // The factory captures this and writes to PlayerLog. It is put back in the destructor,
        // before the fixture's members are destroyed.
        FSavedFactory =
            SetMusicPlayerFactory([this] { return std::make_unique<TRecordingPlayer>(PlayerLog); });
        for (TVorlek& Esc : Escs) {
            Esc = ReadEsc(setup_builder::MakeSection(48));
            Esc.Set_Eep_Note_Array(DEFAULT32_Eep_Note_Array);
            Esc.Set_Eep_Note_Config(0xFF);
        }
        // Work is copied only after the slots are filled, so it starts with the default notes and
        // config.
        Work = Escs[0];
    }
    ~MusicTest() override {
        SetMusicPlayerFactory(FSavedFactory);
        sMusicDir = FSavedMusicDir;
    }

    // The manager's hand-over as it stands now.
    TMusicEditorContext Context() {
        TMusicEditorContext C;
        C.VorlekWork = &Work;
        for (size_t I = 0; I < ESCSlotCount; ++I) {
            C.VorlekAr[I] = &Escs[I];
            C.Selected[I] = Selected[I];
            C.TargetFound[I] = TargetFound[I];
        }
        C.VorlekMusicAr = &MusicAr;
        C.ShowMulti = ShowMulti;
        C.ShowNumeratorInScript = &ShowNumerator;
        C.ShowSpacesInScript = &ShowSpaces;
        C.PlaybackMinusOneOctave = &MinusOneOctave;
        return C;
    }

    // The config's high and low nibbles are passed as two separate parse settings; for example,
    // 0x93 gives 9 and 3. A parse failure is a non-fatal test failure, and the note array is
    // stored either way.
    static void SetTune(TVorlek& Esc, const QString& Script, uint8_t Config) {
        TEep_Note_Array Notes{};
        EXPECT_TRUE(ParseMusicScript(Script, Config >> 4, Config & 15, Notes, nullptr, 0, false))
            << Script.toStdString();
        Esc.Set_Eep_Note_Array(Notes);
        Esc.Set_Eep_Note_Config(Config);
    }

    QString MusicDir() const { return sMusicDir; }

    TScriptedMsgDialogs Dialogs;
    QStringList PlayerLog;
    std::array<TVorlek, ESCSlotCount> Escs;
    TVorlek Work;
    TESCBoolArray Selected{};
    // Every slot counts as found, while Selected above starts all false.
    TESCBoolArray TargetFound{true, true, true, true, true, true, true, true};
    TVorlekMusicAr MusicAr{};
    bool ShowMulti = false;
    bool ShowNumerator = false;
    bool ShowSpaces = false;
    bool MinusOneOctave = false;

  private:
    QTemporaryDir FDir;
    QString FSavedMusicDir;
    TMusicPlayerFactory FSavedFactory;
};
