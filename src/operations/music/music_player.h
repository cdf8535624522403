#pragma once

// Plays the music editor's WAV preview through the speakers. The editor talks to the player
// only through TMusicPlayer, so tests put a recorder in its place.

#include <QString>

#include <functional>
#include <memory>

class TMusicOutput;

class TMusicPlayer {
  public:
    virtual ~TMusicPlayer() = default;
    // Starts playing FileName (any playback running is replaced); false, after telling the
    // user why, when it cannot be played.
    virtual bool Play(const QString& FileName) = 0;
    // Stops and lets go of the file, so that it can be written again.
    virtual void Stop() = 0;
};

// Qt Multimedia's player, in the module vorlek_music_output (music_output.h), loaded on the
// first playback. A machine without an audio output (a server, a container, a sound system that
// is not running) gets a message instead of a player that waits for a device that never comes;
// a module that cannot be loaded gets one that names it and why.
class TQtMusicPlayer : public TMusicPlayer {
  public:
    using THasAudioOutput = std::function<bool()>;
    // HasAudioOutput asks whether the system offers an audio output; empty: Qt's device list.
    // ModulePath: the module's file; empty: the one beside the program.
    explicit TQtMusicPlayer(THasAudioOutput HasAudioOutput = {}, QString ModulePath = {});
    ~TQtMusicPlayer() override;

    bool Play(const QString& FileName) override;
    void Stop() override;

  private:
    bool LoadOutput(const QString& FileName);

    THasAudioOutput FHasAudioOutput;
    QString FModulePath;
    std::unique_ptr<TMusicOutput> FOutput;
    bool FAudioOutputFound = false;
};

// The player the music dialogs create for themselves; tests replace it. Returns the previous.
using TMusicPlayerFactory = std::function<std::unique_ptr<TMusicPlayer>()>;
TMusicPlayerFactory SetMusicPlayerFactory(TMusicPlayerFactory Factory);
std::unique_ptr<TMusicPlayer> CreateMusicPlayer();
