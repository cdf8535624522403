#include "operations/music/music_player.h"

#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/string_format.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace {

const char NoAudioOutputMsg[] =
    "No audio output device found: the Music cannot be played through the speakers.\\n\\n"
    "The preview was saved as\\n\"%s\"";
const char PlaybackErrorMsg[] = "Playback of the Music failed:\\n%s";

TMusicPlayerFactory& PlayerFactory() {
    static TMusicPlayerFactory Factory;
    return Factory;
}

}  // namespace

TQtMusicPlayer::TQtMusicPlayer(THasAudioOutput HasAudioOutput)
    : FHasAudioOutput(std::move(HasAudioOutput)) {
    if (!FHasAudioOutput)
        FHasAudioOutput = [] { return !QMediaDevices::audioOutputs().isEmpty(); };
}

TQtMusicPlayer::~TQtMusicPlayer() {
    Stop();
}

// Created on the first playback only: a dialog opened just to edit text never touches the
// sound system.
bool TQtMusicPlayer::CreatePlayer() {
    if (FPlayer)
        return true;
    if (!FHasAudioOutput())
        return false;
    FAudioOutput = std::make_unique<QAudioOutput>();
    FPlayer = std::make_unique<QMediaPlayer>();
    FPlayer->setAudioOutput(FAudioOutput.get());
    QObject::connect(FPlayer.get(), &QMediaPlayer::errorOccurred, FPlayer.get(),
                     [this](QMediaPlayer::Error, const QString& Text) {
                         RunGuarded([&] {
                             Stop();
                             ShowErrorMsg(FormatStr(PlaybackErrorMsg, {Text}));
                         });
                     });
    return true;
}

bool TQtMusicPlayer::Play(const QString& FileName) {
    if (!CreatePlayer()) {
        ShowWarningMsg(FormatStr(NoAudioOutputMsg, {FileName}));
        return false;
    }
    FPlayer->stop();
    FPlayer->setSource(QUrl::fromLocalFile(FileName));
    FPlayer->play();
    return true;
}

void TQtMusicPlayer::Stop() {
    if (!FPlayer)
        return;
    FPlayer->stop();
    FPlayer->setSource(QUrl());
}

TMusicPlayerFactory SetMusicPlayerFactory(TMusicPlayerFactory Factory) {
    std::swap(PlayerFactory(), Factory);
    return Factory;
}

std::unique_ptr<TMusicPlayer> CreateMusicPlayer() {
    if (PlayerFactory())
        return PlayerFactory()();
    return std::make_unique<TQtMusicPlayer>();
}
