#pragma once

// The boundary between the program and the module that plays through Qt Multimedia
// (vorlek_music_output), which the program loads only when a preview is first played: Qt
// Multimedia and the sound system's libraries would otherwise load at every start. Only this
// vtable and C types cross it, and the module links none of our libraries, whose process-wide
// state (message hooks, the main window) would otherwise exist twice; it reports failures as
// text, which the program shows.

// Receives the text of a failed playback, on the GUI thread, with the Context given to
// VorlekCreateMusicOutput.
using TMusicOutputFailed = void (*)(void* Context, const char* Text);

class TMusicOutput {
  public:
    virtual ~TMusicOutput() = default;
    // Whether the system offers an audio output at all.
    virtual bool HasAudioOutput() = 0;
    // Starts playing the file (a UTF-8 path), replacing any playback running.
    virtual void Play(const char* FileName) = 0;
    // Stops and lets go of the file.
    virtual void Stop() = 0;
};

// The module's one exported function, and its type.
inline constexpr char MusicOutputEntry[] = "VorlekCreateMusicOutput";
using TCreateMusicOutput = TMusicOutput* (*)(TMusicOutputFailed OnFailed, void* Context);
