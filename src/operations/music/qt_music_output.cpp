// The module vorlek_music_output: the WAV preview's player on Qt Multimedia, behind the plain
// interface of music_output.h.

#include "operations/music/music_output.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <memory>

namespace {

class TQtMusicOutput : public TMusicOutput {
  public:
    TQtMusicOutput(TMusicOutputFailed OnFailed, void* Context)
        : FOnFailed(OnFailed), FContext(Context) {}

    bool HasAudioOutput() override { return !QMediaDevices::audioOutputs().isEmpty(); }

    void Play(const char* FileName) override {
        CreatePlayer();
        FPlayer->stop();
        FPlayer->setSource(QUrl::fromLocalFile(QString::fromUtf8(FileName)));
        FPlayer->play();
    }

    void Stop() override {
        if (!FPlayer)
            return;
        FPlayer->stop();
        FPlayer->setSource(QUrl());
    }

  private:
    // Created on the first playback only, after the program has seen that there is an audio
    // output: without one the player would wait for a device that never comes.
    void CreatePlayer() {
        if (FPlayer)
            return;
        FAudioOutput = std::make_unique<QAudioOutput>();
        FPlayer = std::make_unique<QMediaPlayer>();
        FPlayer->setAudioOutput(FAudioOutput.get());
        QObject::connect(FPlayer.get(), &QMediaPlayer::errorOccurred, FPlayer.get(),
                         [this](QMediaPlayer::Error, const QString& Text) {
                             FOnFailed(FContext, Text.toUtf8().constData());
                         });
    }

    TMusicOutputFailed FOnFailed;
    void* FContext;
    std::unique_ptr<QAudioOutput> FAudioOutput;
    std::unique_ptr<QMediaPlayer> FPlayer;
};

}  // namespace

extern "C" Q_DECL_EXPORT TMusicOutput* VorlekCreateMusicOutput(TMusicOutputFailed OnFailed,
                                                               void* Context) {
    return new TQtMusicOutput(OnFailed, Context);
}
