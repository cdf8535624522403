#include "operations/music/music_editor_all.h"

#include "common/test_files.h"
#include "foundation/modal_dialog_driver.h"
#include "foundation/music/music_wav.h"
#include "operations/music/music_test_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace {

const QString TuneA = QStringLiteral("A4 1/1");
const QString TuneB = QStringLiteral("E6 1/8 G6 1/8");
const QString TuneC = QStringLiteral("C5 1/4 D5 1/4");

class MusicEditorAllTest : public MusicTest {
  protected:
    std::unique_ptr<TfraMusicEditorAll> Open() {
        auto Dialog = std::make_unique<TfraMusicEditorAll>();
        Dialog->Init(Context());
        return Dialog;
    }
    static QList<int> ShownTabs(const TfraMusicEditorAll& Dialog) {
        QList<int> Slots;
        for (int Slot = 1; Slot <= 8; ++Slot) {
            if (Dialog.IsTabVisible(Slot))
                Slots << Slot;
        }
        return Slots;
    }
};

}  // namespace

TEST_F(MusicEditorAllTest, TabsShownAndTheirStartingTunes) {
    SetTune(Work, TuneA, 0x80);
    for (size_t I = 0; I < ESCSlotCount; ++I)
        SetTune(Escs[I], TuneC, static_cast<uint8_t>(0x80 + I));

    // ShowMulti off, ESC 3 selected: its tab alone, with the working settings' tune.
    Selected[2] = true;
    {
        const auto Dialog = Open();
        EXPECT_EQ(ShownTabs(*Dialog), QList<int>({3}));
        EXPECT_EQ(Dialog->GetActiveESCNum(), 3);
        EXPECT_EQ(Dialog->Editor(3)->Eep_Note_Array_Work(), Work._Eep_Note_Array());
        EXPECT_EQ(Dialog->Editor(3)->GetEep_Note_Config_Work(), 0x80);
    }
    // ShowMulti: every selected ESC with its own tune; an ESC without music is left out.
    Selected = {false, true, false, false, true, true, false, false};
    ShowMulti = true;
    Escs[5] = ReadEsc(setup_builder::MakeSection(40));  // no start-up music before layout 41
    {
        const auto Dialog = Open();
        EXPECT_EQ(ShownTabs(*Dialog), QList<int>({2, 5}));
        EXPECT_EQ(Dialog->GetActiveESCNum(), 2);
        EXPECT_EQ(Dialog->Editor(5)->GetEep_Note_Config_Work(), 0x84);
        EXPECT_EQ(Dialog->Editor(5)->Eep_Note_Array_Work(), Escs[4]._Eep_Note_Array());
    }
    // No ESC ever found or read: all eight, only the first with a tune.
    ShowMulti = false;
    Selected = {};
    TargetFound = {};
    for (TVorlek& Esc : Escs)
        Esc = TVorlek();
    {
        const auto Dialog = Open();
        EXPECT_EQ(ShownTabs(*Dialog), QList<int>({1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(Dialog->Editor(1)->Eep_Note_Array_Work(), Work._Eep_Note_Array());
        EXPECT_EQ(Dialog->Editor(2)->Eep_Note_Array_Work(), DEFAULT32_Eep_Note_Array);
        EXPECT_EQ(Dialog->Editor(2)->GetEep_Note_Config_Work(), 0xFF);
    }
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(MusicEditorAllTest, ApplyGivesOneThreeOrKeepsTheDialogOpen) {
    ShowMulti = true;
    Selected = {true, true, false, false, false, false, false, false};
    SetTune(Escs[0], TuneA, 0x80);
    SetTune(Escs[1], TuneB, 0x82);
    const TVorlekMusicAr Untouched = MusicAr;

    // Nothing changed: the dialog closes and reports no tunes.
    WhenModalShown(
        [](TfrmModalDlg* Dlg) { Dlg->findChild<QPushButton*>("btnApplyMusic")->click(); });
    EXPECT_FALSE(ExecuteMusicEditor(Context()));
    EXPECT_EQ(MusicAr[0].Eep_Note_Config, Untouched[0].Eep_Note_Config);
    DeletePendingForms();

    // One invalid tab keeps it open; once mended, every shown tab's record is written.
    WhenModalShown([](TfrmModalDlg* Dlg) {
        auto* Editor2 = Dlg->findChild<TfraMusicEditor*>("fraMusicEditor2");
        Editor2->memMusicNotes->setPlainText("E6 1/8 Q");
        Dlg->findChild<QPushButton*>("btnApplyMusic")->click();
        EXPECT_TRUE(Dlg->isVisible());
        Editor2->memMusicNotes->setPlainText(TuneC);
        Dlg->findChild<QPushButton*>("btnApplyMusic")->click();
    });
    EXPECT_TRUE(ExecuteMusicEditor(Context()));
    DeletePendingForms();
    EXPECT_EQ(MusicAr[0].Eep_Note_Array, Escs[0]._Eep_Note_Array());
    EXPECT_EQ(MusicAr[0].Eep_Note_Config, 0x80);
    TEep_Note_Array C{};
    ParseMusicScript(TuneC, 8, 2, C, nullptr, 0, false);
    EXPECT_EQ(MusicAr[1].Eep_Note_Array, C);
    EXPECT_EQ(MusicAr[1].Eep_Note_Config, 0x82);
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);  // the parser's message for the invalid script
    EXPECT_TRUE(Dialogs.Boxes[0].Msg.contains("Missing script characters"));
}

TEST_F(MusicEditorAllTest, OptionsAreWrittenThroughAlsoOnCancel) {
    ShowNumerator = false;
    ShowSpaces = true;
    MinusOneOctave = false;
    WhenModalShown([](TfrmModalDlg* Dlg) {
        Dlg->findChild<QCheckBox*>("cbxShowNumerator")->setChecked(true);
        Dlg->findChild<QCheckBox*>("cbxShowSpaces")->setChecked(false);
        Dlg->findChild<QCheckBox*>("cbxPlaybackMinusOneOctave")->setChecked(true);
        auto* Editor1 = Dlg->findChild<TfraMusicEditor*>("fraMusicEditor1");
        EXPECT_TRUE(Editor1->ShowNumeratorInMusicScript());
        EXPECT_TRUE(Editor1->PlaybackMinusOneOctave());
        Dlg->findChild<QPushButton*>("btnAbort")->click();
    });
    EXPECT_FALSE(ExecuteMusicEditor(Context()));
    DeletePendingForms();
    EXPECT_TRUE(ShowNumerator);
    EXPECT_FALSE(ShowSpaces);
    EXPECT_TRUE(MinusOneOctave);
}

// Redrawn from the notes read before its error, a script would lose its rest without a word.
TEST_F(MusicEditorAllTest, DisplayOptionsKeepAScriptWithAnErrorAsWritten) {
    ShowMulti = true;
    Selected = {true, true, false, false, false, false, false, false};
    SetTune(Escs[1], TuneB, 0x80);
    const auto Dialog = Open();
    const QString Typed = QStringLiteral("C5 1/8 E5 1/8 X9 G5 1/4");
    Dialog->Editor(1)->memMusicNotes->setPlainText(Typed);
    Dialog->cbxShowSpaces->setChecked(!Dialog->cbxShowSpaces->isChecked());
    Dialog->cbxShowNumerator->setChecked(!Dialog->cbxShowNumerator->isChecked());
    EXPECT_EQ(Dialog->Editor(1)->memMusicNotes->toPlainText(), Typed);
    EXPECT_TRUE(Dialog->Editor(1)->ShowSpacesInMusicScript());
    EXPECT_EQ(Dialog->Editor(2)->memMusicNotes->toPlainText(), QStringLiteral("E6 1/8 G6 1/8"));
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(MusicEditorAllTest, PropagationTakesOnlyWhatItSays) {
    ShowMulti = true;
    Selected = {true, true, true, false, false, false, false, false};
    SetTune(Escs[0], TuneA, 0x93);
    SetTune(Escs[1], TuneB, 0x51);
    SetTune(Escs[2], TuneC, 0x60);
    const auto Dialog = Open();
    Dialog->pcgMusicEditors->setCurrentIndex(1);
    EXPECT_EQ(Dialog->actPropagateMusicToAllESC->text(),
              "Propagate Music of Editor for \"ESC#2\" to all other ESC Editors");
    Dialog->pcgMusicEditors->setCurrentIndex(0);

    Dialog->actPropagateGenIntervalToAllESC->trigger();
    EXPECT_EQ(Dialog->Editor(2)->GetEep_Note_Config_Work(), 0x53);
    EXPECT_EQ(Dialog->Editor(2)->Eep_Note_Array_Work(), Escs[1]._Eep_Note_Array());
    EXPECT_EQ(Dialog->Editor(3)->GetEep_Note_Config_Work(), 0x63);

    Dialog->actPropagateGenLengthToAllESC->trigger();
    EXPECT_EQ(Dialog->Editor(3)->GetEep_Note_Config_Work(), 0x93);
    EXPECT_EQ(Dialog->Editor(3)->Eep_Note_Array_Work(), Escs[2]._Eep_Note_Array());

    Dialog->actPropagateMusicToAllESC->trigger();
    EXPECT_EQ(Dialog->Editor(2)->Eep_Note_Array_Work(), Escs[0]._Eep_Note_Array());
    EXPECT_EQ(Dialog->Editor(3)->Eep_Note_Array_Work(), Escs[0]._Eep_Note_Array());
    EXPECT_TRUE(Dialogs.Boxes.empty());

    // An invalid source is not copied.
    Dialog->Editor(1)->memMusicNotes->setPlainText("A4 1/1 Z");
    Dialog->actPropagateMusicToAllESC->trigger();
    EXPECT_EQ(Dialog->Editor(2)->Eep_Note_Array_Work(), Escs[0]._Eep_Note_Array());
    EXPECT_EQ(Dialogs.Boxes.size(), 1u);
}

// ---- The mixed preview: every tune that is on can be heard in it, with its length and pitch.

namespace {

std::vector<int16_t> WavSamples(const QByteArray& Wav) {
    const qsizetype Data = Wav.indexOf("data");
    EXPECT_GT(Data, 0);
    const uint32_t Bytes = qFromLittleEndian<uint32_t>(Wav.constData() + Data + 4);
    std::vector<int16_t> Samples(Bytes / 2);
    for (size_t I = 0; I < Samples.size(); ++I)
        Samples[I] = qFromLittleEndian<int16_t>(Wav.constData() + Data + 8 + 2 * I);
    return Samples;
}

// Power of one frequency over Count samples from First (Goertzel).
double PowerAt(const std::vector<int16_t>& S, size_t First, size_t Count, double Freq) {
    const double Coeff = 2 * std::cos(2 * std::numbers::pi * Freq / WavSampleRate);
    double Prev = 0, Prev2 = 0;
    for (size_t I = First; I < First + Count && I < S.size(); ++I) {
        const double Next = S[I] + Coeff * Prev - Prev2;
        Prev2 = Prev;
        Prev = Next;
    }
    return Prev * Prev + Prev2 * Prev2 - Coeff * Prev * Prev2;
}

// The strongest frequency from 100 to 3000 Hz, in steps of 1 Hz.
double DominantPitch(const std::vector<int16_t>& S, size_t First, size_t Count) {
    double Best = 0, BestPower = -1;
    for (double F = 100; F <= 3000; F += 1) {
        const double P = PowerAt(S, First, Count, F);
        if (P > BestPower) {
            BestPower = P;
            Best = F;
        }
    }
    return Best;
}

size_t Samples(uint32_t Ms) {
    return static_cast<size_t>(Ms) * WavSampleRate / 1000;
}

}  // namespace

TEST_F(MusicEditorAllTest, MixedPreviewHoldsEveryTuneThatIsOn) {
    ShowMulti = true;
    Selected = {true, true, true, false, false, false, false, false};
    SetTune(Escs[0], TuneA, 0x80);
    SetTune(Escs[2], QStringLiteral("D6 1/4"), 0x80);
    const auto Dialog = Open();
    // Tab 2 is off and holds a script that does not parse: it is left out, no message.
    Dialog->Editor(2)->memMusicNotes->setPlainText("not music");
    ASSERT_EQ(Dialog->Editor(2)->GetEep_Note_Config_Work(), 0xFF);

    PlayerLog.clear();
    Dialog->actPlayMusic->trigger();
    ASSERT_EQ(PlayerLog, QStringList({"stop", "play " + MusicPreviewPath()}));
    EXPECT_TRUE(Dialogs.Boxes.empty());

    // The tone lists give each tune's pitch and length as the codec reads them.
    TSoundsArray Tones;
    TEep_Note_Array Notes{};
    ParseMusicScript(TuneA, 8, 0, Notes, &Tones, 1, false);
    ParseMusicScript("D6 1/4", 8, 0, Notes, &Tones, 3, false);
    const double FreqA = Tones[0][0].Freq;
    const double FreqC = Tones[2][0].Freq;
    const size_t LenA = Samples(Tones[0][0].len);
    const size_t LenC = Samples(Tones[2][0].len);
    ASSERT_GT(LenA, LenC + Samples(200));
    ASSERT_GT(std::fabs(FreqA - FreqC), 100);

    const std::vector<int16_t> S = WavSamples(FileBytes(MusicPreviewPath()));
    // As long as the longest tune.
    EXPECT_NEAR(static_cast<double>(S.size()), static_cast<double>(LenA), 2);
    // While both sound, both pitches are there; after the short one ends, only the long one.
    const size_t Window = Samples(100);
    const double BothA = PowerAt(S, 0, Window, FreqA);
    const double BothC = PowerAt(S, 0, Window, FreqC);
    const double Elsewhere = PowerAt(S, 0, Window, FreqA * 1.5);  // no tone, no overtone
    EXPECT_GT(BothA, 100 * Elsewhere);
    EXPECT_GT(BothC, 100 * Elsewhere);
    const size_t After = LenC + Samples(50);
    EXPECT_LT(PowerAt(S, After, Window, FreqC), BothC / 1000);
    EXPECT_NEAR(DominantPitch(S, After, Window), FreqA, 12);
    // The pitch of the short tune on its own: take the long one's out by its own render.
    Dialog->Editor(1)->cbxMusicOnOff->setChecked(false);
    Dialog->actPlayMusic->trigger();
    const std::vector<int16_t> OnlyC = WavSamples(FileBytes(MusicPreviewPath()));
    EXPECT_NEAR(static_cast<double>(OnlyC.size()), static_cast<double>(LenC), 2);
    EXPECT_NEAR(DominantPitch(OnlyC, 0, Window), FreqC, 12);
}
