/*
 * Tests RenderMusicToWav, which writes one tone list, or all lists mixed, as a 16-bit mono WAV at
 * 44100 Hz. The fixture renders into a temporary folder, reads the file back and turns the bytes
 * after the header into samples. Each test then checks the header, length, pitch, volume, mixing
 * or single samples of each wave form. The failing cases check that no file is written, or that
 * only the old file is left.
 */
#include "foundation/music/music_wav.h"

#include "common/file_size_limit.h"
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace {

// The fmt chunk is 20 bytes rather than 16, so samples start at byte 48, not 44.
constexpr int WavHeaderSize = 48;

class RenderMusicToWav : public testing::Test {
  protected:
    QString WavPath() const { return FDir.path() + "/MusicTest.wav"; }

    // Index 1 renders Sounds[0] and index 0 mixes every list.
    QByteArray Render(const TSoundsArray& Sounds, uint8_t Index, TWaveForm WaveForm,
                      bool HalfFreq = false) {
        EXPECT_TRUE(::RenderMusicToWav(WavPath(), &Sounds, Index, WaveForm, HalfFreq));
        QFile File(WavPath());
        EXPECT_TRUE(File.open(QIODevice::ReadOnly));
        return File.readAll();
    }

    // Reads little-endian 16-bit samples; a trailing odd byte is ignored.
    static std::vector<int16_t> Samples(const QByteArray& Wav) {
        std::vector<int16_t> Result;
        for (int Pos = WavHeaderSize; Pos + 1 < Wav.size(); Pos += 2) {
            Result.push_back(static_cast<int16_t>(static_cast<uint8_t>(Wav[Pos]) |
                                                  static_cast<uint8_t>(Wav[Pos + 1]) << 8));
        }
        return Result;
    }

    // Frequency from the rising zero crossings of the samples.
    static double MeasuredFrequency(const std::vector<int16_t>& Samples) {
        int Rising = 0;
        for (size_t I = 1; I < Samples.size(); ++I) {
            if (Samples[I - 1] < 0 && Samples[I] >= 0)
                ++Rising;
        }
        // Gives rising crossings per second. For example, 22050 samples are 0.5 s, so 440
        // crossings give 880 Hz.
        return Rising * 44100.0 / static_cast<double>(Samples.size());
    }

    static TSoundsArray ScriptSounds(const QString& Script) {
        TSoundsArray Sounds;
        TEep_Note_Array Notes{};
        EXPECT_TRUE(ParseMusicScript(Script, 8, 0, Notes, &Sounds, 1, false));
        return Sounds;
    }

  private:
    QTemporaryDir FDir;
};

TEST_F(RenderMusicToWav, HeaderByteForByte) {
    TSoundsArray Sounds;
    Sounds[4] = {{880, 10}};  // 441 samples
    const QByteArray Wav = Render(Sounds, 5, wfSinus);
    // Sizes are little-endian: 0x39a is 922 and 0x372 is 882, which is 441 samples of 2 bytes.
    const QByteArray Header = QByteArray::fromHex(
        "52494646 9a030000 57415645"                       // "RIFF", 882 + 40, "WAVE"
        "666d7420 14000000"                                // "fmt ", 20
        "0100 0100 44ac0000 88580100 0200 1000 0000 0000"  // PCM, mono, 44100, 88200, 2, 16
        "64617461 72030000");                              // "data", 882
    EXPECT_EQ(Wav.left(WavHeaderSize).toHex(' '), Header.toHex(' '));
    EXPECT_EQ(Wav.size(), WavHeaderSize + 882);
}

TEST_F(RenderMusicToWav, SingleNoteHasItsPitch) {
    const TSoundsArray Sounds = ScriptSounds("A5 1/1");  // 880 Hz for 500 ms
    const std::vector<int16_t> Samples = this->Samples(Render(Sounds, 1, wfSinus));
    // A whole note lasts 500 ms, which is 22050 samples at 44100 Hz; with interval 0, no gap
    // follows.
    ASSERT_EQ(Samples.size(), 22050u);
    EXPECT_NEAR(MeasuredFrequency(Samples), 880, 8.8);
    // 0.8 * 32767.5 rounds to 26214.
    EXPECT_EQ(*std::max_element(Samples.begin(), Samples.end()), 26214);  // volume 80 %
}

// Halving plays the note an octave lower every time, and leaves the caller's list alone.
TEST_F(RenderMusicToWav, HalfFrequencyDoesNotChangeTheToneList) {
    const TSoundsArray Sounds = ScriptSounds("A5 1/1");
    const QByteArray First = Render(Sounds, 1, wfSinus, true);
    const QByteArray Second = Render(Sounds, 1, wfSinus, true);
    // Identical output and the unchanged 880 Hz entry show that the halving never writes back into
    // Sounds; otherwise the second render would sound two octaves down.
    EXPECT_EQ(First, Second);
    EXPECT_NEAR(MeasuredFrequency(Samples(First)), 440, 4.4);
    EXPECT_DOUBLE_EQ(Sounds[0][0].Freq, 880);
}

// Silences of the sawtooth are a constant -volume, which shows the mixing: three lists of
// 10, 20 and 30 ms at volume 80 div 3 = 26 % each.
TEST_F(RenderMusicToWav, AllListsMixedShareTheVolume) {
    TSoundsArray Sounds;
    Sounds[0] = {{0, 10}};
    Sounds[2] = {{0, 5}, {0, 15}};
    Sounds[7] = {{0, 30}};
    const QByteArray Wav = Render(Sounds, 0, wfSawtooth);
    const std::vector<int16_t> Samples = this->Samples(Wav);
    // The longest list sets the length: 30 ms is 1323 samples. List 0 ends after 441 samples and
    // list 2 after 882, which is where the sum drops from three shares to two and then to one.
    ASSERT_EQ(Samples.size(), 1323u);
    EXPECT_EQ(Wav.mid(44, 4), QByteArray::fromHex("560a0000"));  // 2 * 1323 bytes
    const int16_t OneList = -8520;                               // round(-26 / 100 * 32767.5)
    EXPECT_EQ(Samples[0], 3 * OneList);
    EXPECT_EQ(Samples[440], 3 * OneList);
    EXPECT_EQ(Samples[441], 2 * OneList);
    EXPECT_EQ(Samples[882], OneList);
    EXPECT_EQ(Samples[1322], OneList);
}

TEST_F(RenderMusicToWav, WaveFormsAtKnownPhases) {
    TSoundsArray Sounds;
    Sounds[0] = {{441, 10}, {0, 1}};  // a period of exactly 100 samples, then silence
    struct TCase {
        TWaveForm WaveForm;
        std::vector<std::pair<int, int>> SampleValues;
    };
    const TCase Cases[] = {
        {wfSinus, {{0, 0}, {25, 26214}, {75, -26214}, {441, 0}}},
        {wfSawtooth, {{0, -26214}, {50, 0}, {441, -26214}}},
        {wfTriangle, {{0, 0}, {25, 26214}, {75, -26214}, {441, 0}}},
        // High for the last 5 samples of each period; a silence is low.
        {wfPulse,
         {{0, -26214},
          {94, -26214},
          {95, 26214},
          {99, 26214},
          {100, -26214},
          {195, 26214},
          {441, -26214}}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.WaveForm);
        const std::vector<int16_t> Samples = this->Samples(Render(Sounds, 1, C.WaveForm));
        // The file holds 441 samples of tone plus 1 ms of silence, with 44.1 truncated to 44.
        ASSERT_EQ(Samples.size(), 441u + 44u);
        for (const auto& [Index, Value] : C.SampleValues) {
            EXPECT_NEAR(Samples[Index], Value, 1) << "sample " << Index;
        }
    }
}

TEST_F(RenderMusicToWav, NoSoundWritesNoFile) {
    TSoundsArray Sounds;
    Sounds[1] = {{880, 0}};
    // Index 0 mixes all lists, while 1 and 2 pick single ones. Each list here is empty or holds a
    // zero-length tone, so there is nothing to write.
    for (const uint8_t Index : {0, 1, 2}) {
        EXPECT_FALSE(::RenderMusicToWav(WavPath(), &Sounds, Index, wfSinus, false));
    }
    EXPECT_FALSE(::RenderMusicToWav(WavPath(), nullptr, 0, wfSinus, false));
    EXPECT_FALSE(::RenderMusicToWav(WavPath(), &Sounds, 9, wfSinus, false));
    EXPECT_FALSE(QFile::exists(WavPath()));
}

TEST_F(RenderMusicToWav, UnwritableFileGivesFalse) {
    TSoundsArray Sounds;
    Sounds[0] = {{880, 10}};
    // The path puts a folder under a file name that does not exist, so the file cannot be created.
    EXPECT_FALSE(
        ::RenderMusicToWav(WavPath() + "/nofolder/MusicTest.wav", &Sounds, 1, wfSinus, false));
}

// A preview smaller than the file's write buffer reaches the disk only at the flush.
TEST_F(RenderMusicToWav, AFullDiskGivesFalseAndKeepsTheOldFile) {
    PutFile(WavPath(), "old preview");
    TSoundsArray Sounds;
    Sounds[0] = {{880, 10}};
    {
        // Only the render runs inside Full's scope. Afterwards the old preview must survive, and
        // the folder listing shows that no second file was left beside it.
        const TFileSizeLimit Full(64);
        EXPECT_FALSE(::RenderMusicToWav(WavPath(), &Sounds, 1, wfSinus, false));
    }
    EXPECT_EQ(FileBytes(WavPath()), "old preview");
    EXPECT_EQ(QFileInfo(WavPath()).dir().entryList(QDir::Files), QStringList{"MusicTest.wav"});
}

}  // namespace
