#include "operations/music/music_player.h"

#include "foundation/feedback/guarded_application.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/string_format.h"
#include "operations/music/music_output.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace {

const char NoAudioOutputMsg[] =
    "No audio output device found: the Music cannot be played through the speakers.\\n\\n"
    "The preview was saved as\\n\"%s\"";
const char NoOutputModuleMsg[] =
    "The sound output module could not be loaded: the Music cannot be played through the "
    "speakers.\\n\\n\"%s\"\\n%s\\n\\nThe preview was saved as\\n\"%s\"";
const char NoFileMsg[] = "The file does not exist.";
const char NoEntryMsg[] = "The file has no function %s.";
const char PlaybackErrorMsg[] = "Playback of the Music failed:\\n%s";

TMusicPlayerFactory& PlayerFactory() {
    static TMusicPlayerFactory Factory;
    return Factory;
}

// The module beside the program and nowhere else: a folder the program was built in may be
// one that anybody can write to. Test programs have a copy beside them.
QString DefaultModulePath() {
    return QCoreApplication::applicationDirPath() + '/' +
           QString::fromUtf8(VORLEK_MUSIC_OUTPUT_FILE_NAME);
}

// The module's entry point; nullptr, with the reason in Error, when it cannot be had.
TCreateMusicOutput ModuleEntry(const QString& Path, QString& Error) {
    // Qt would try other names for a missing file and report the last one tried.
    if (!QFileInfo::exists(Path)) {
        Error = QString::fromUtf8(NoFileMsg);
        return nullptr;
    }
    QLibrary Module(Path);
    if (!Module.load()) {
        Error = Module.errorString();
        return nullptr;
    }
    // Qt gives no reason when only the function is missing.
    const auto Create = reinterpret_cast<TCreateMusicOutput>(Module.resolve(MusicOutputEntry));
    if (!Create)
        Error = FormatStr(NoEntryMsg, {MusicOutputEntry});
    return Create;
}

// Called by the module, from its player's error signal.
void PlaybackFailed(void* Context, const char* Text) {
    RunGuarded([&] {
        static_cast<TQtMusicPlayer*>(Context)->Stop();
        ShowErrorMsg(FormatStr(PlaybackErrorMsg, {QString::fromUtf8(Text)}));
    });
}

}  // namespace

TQtMusicPlayer::TQtMusicPlayer(THasAudioOutput HasAudioOutput, QString ModulePath)
    : FHasAudioOutput(std::move(HasAudioOutput)), FModulePath(std::move(ModulePath)) {
    if (!FHasAudioOutput)
        FHasAudioOutput = [this] { return FOutput->HasAudioOutput(); };
}

TQtMusicPlayer::~TQtMusicPlayer() {
    Stop();
}

// Loaded on the first playback only: a dialog opened just to edit text never touches the sound
// system. The module stays loaded for the rest of the run, as players may still use it.
bool TQtMusicPlayer::LoadOutput(const QString& FileName) {
    if (FOutput)
        return true;
    const QString Path = FModulePath.isEmpty() ? DefaultModulePath() : FModulePath;
    QString Error;
    const TCreateMusicOutput Create = ModuleEntry(Path, Error);
    if (!Create) {
        ShowErrorMsg(FormatStr(NoOutputModuleMsg, {Path, Error, FileName}));
        return false;
    }
    FOutput.reset(Create(&PlaybackFailed, this));
    return true;
}

bool TQtMusicPlayer::Play(const QString& FileName) {
    if (!LoadOutput(FileName))
        return false;
    if (!FAudioOutputFound)
        FAudioOutputFound = FHasAudioOutput();
    if (!FAudioOutputFound) {
        ShowWarningMsg(FormatStr(NoAudioOutputMsg, {FileName}));
        return false;
    }
    FOutput->Play(FileName.toUtf8().constData());
    return true;
}

void TQtMusicPlayer::Stop() {
    if (FOutput)
        FOutput->Stop();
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
