// Kept settings and the key that enciphers them for the ESC: an edit of the key file that keeps
// that key changes nothing, settings that need another key stay kept through a flash and are told
// in words, and settings whose key was never noted go back only where the key loaded now is
// proven to be the ESC's.

#include "operations/manager/kept_settings_fixture.h"

#include "foundation/log_tree_text.h"

#include <string>
#include <tuple>

namespace {

constexpr int EscCount = 4;

class KeptKeyTest : public KeptLoggedTest {
  protected:
    static QString KeyFile() { return EscCipherKeyFilePath(sSettingsDir); }

    // The pilot's write to ESC EscNum alone is cut; its power comes back.
    void CutWriteOf(int EscNum, const TCut& Cut) {
        MakeMaster(EscNum);
        ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cut));
        ASSERT_EQ(KeptFiles().size(), 1) << "the settings being written are kept";
        PowerBack();
    }

    // The name of what is kept on disk for ESC EscNum, read as a new start of the program reads
    // it.
    QString KeptName(int EscNum) const {
        const auto Esc = static_cast<uint8_t>(EscNum);
        TKeptSettings Kept;
        if (!LoadKeptSettings(Manager->ESCrec(Esc).UniqueId,
                              Manager->Vorlek_stored(Esc)->BootloaderRev(), Kept))
            return QStringLiteral("(nothing kept)");
        return Kept.Settings->_Eep_Name().trimmed();
    }

    QString KeptFileNow() const { return KeptFolder() + u'/' + KeptFiles().value(0); }
    QByteArray KeptBytes() const {
        QFile File(KeptFileNow());
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }
};

// Edits of the key file that keep the XTEA settings key these ESCs use.
enum class TKeyFileEdit { CommentAdded, WindowsLineEnds, OtherCipherKeysChanged };

QByteArray Edited(const QByteArray& Text, TKeyFileEdit Edit) {
    switch (Edit) {
        case TKeyFileEdit::CommentAdded:
            return "# keys of my quad, noted by the pilot\n" + Text;
        case TKeyFileEdit::WindowsLineEnds: {
            QByteArray Crlf = Text;
            return Crlf.replace("\n", "\r\n");
        }
        case TKeyFileEdit::OtherCipherKeysChanged:
            break;
    }
    QByteArray Tea = Text;
    uint8_t Seed = 150;
    for (const char* Name : {"KeyTeaSetup", "KeyTeaSetupAlt", "KeyTeaUpper"})
        Tea.replace(KeyHex(TestKeys().at(Name)), KeyHex(TestKey(Seed++)));
    return Tea;
}

std::string EditName(TKeyFileEdit Edit) {
    switch (Edit) {
        case TKeyFileEdit::CommentAdded:
            return "CommentAdded";
        case TKeyFileEdit::WindowsLineEnds:
            return "WindowsLineEnds";
        default:
            return "OtherCipherKeysChanged";
    }
}

using TKeyEditCase = std::tuple<TEscLine, int, TKeyFileEdit, bool>;

class KeptKeyEditTest : public KeptKeyTest, public testing::WithParamInterface<TKeyEditCase> {};

// A Write Setup of one ESC is cut after the erase of its area; the pilot edits the key file
// without changing the key those ESCs use and starts the program again. The Check still offers the
// kept settings, and the Flash page's run of that ESC with its neighbours' firmware writes them
// back with Keep settings, or leaves them kept without it: an edit that keeps the key changes
// nothing.
TEST_P(KeptKeyEditTest, AnEditThatKeepsTheKeyKeepsTheSettingsThroughTheFlash) {
    const auto& [EscLine, EscNum, Edit, KeepSettings] = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartEscs(EscLine, EscCount));
    ASSERT_NO_FATAL_FAILURE(CutWriteOf(EscNum, Cuts[0]));
    PutFile(KeyFile(), Edited(TestKeyFileText(), Edit));
    Restart();
    Dialogs.Boxes.clear();

    Check();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    EXPECT_TRUE(Manager->IsKeptFor(static_cast<uint8_t>(EscNum)))
        << "the Flash page offers Keep settings for the ESC";
    const bool Flashed = FlashPageRun(
        EscNum, FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0))), KeepSettings);
    EXPECT_TRUE(Flashed)
        << Manager->ESCrec(static_cast<uint8_t>(EscNum)).LastOpResult.toStdString();
    const TVorlek& Now = ReadAfresh(EscNum);
    ASSERT_EQ(Now.ReadSettingResult(), _SetupReadSuccess) << Now.GetlastErrorMsg().toStdString();
    if (KeepSettings) {
        EXPECT_EQ(Now._Eep_Name().trimmed(), PilotName);
        EXPECT_EQ(Now._Eep_Pgm_Beep_Strength(), PilotBeepStrength);
        EXPECT_TRUE(KeptFiles().isEmpty());
    } else {
        EXPECT_EQ(Now._Eep_Name().trimmed(), "New Firmware");
        EXPECT_EQ(KeptName(EscNum), PilotName) << Said().toStdString();
    }
}

std::string KeyEditCaseName(const testing::TestParamInfo<TKeyEditCase>& Info) {
    const auto& [EscLine, EscNum, Edit, Keep] = Info.param;
    return EscLineName(EscLine) + "_ESC" + std::to_string(EscNum) + "_" + EditName(Edit) +
           (Keep ? "_KeepSettings" : "_KeepSettingsOff");
}

INSTANTIATE_TEST_SUITE_P(MiddleAndLast, KeptKeyEditTest,
                         testing::Combine(testing::Values(TEscLine::FourWay, TEscLine::FlightCtrl),
                                          testing::Values(2, EscCount),
                                          testing::Values(TKeyFileEdit::CommentAdded,
                                                          TKeyFileEdit::WindowsLineEnds,
                                                          TKeyFileEdit::OtherCipherKeysChanged),
                                          testing::Bool()),
                         KeyEditCaseName);

using TKeyMisfitCase = std::tuple<TEscLine, bool>;

class KeptUnderAnotherKeyTest : public KeptKeyTest,
                                public testing::WithParamInterface<TKeyMisfitCase> {};

// Settings kept under one key, and an ESC that now reads with another (its firmware was changed
// elsewhere): they are not offered, the warning says in words when they were kept, which key they
// need and what the pilot can do, and neither the read nor a flash with or without Keep settings
// drops them or keeps the ESC's present settings in their place.
TEST_P(KeptUnderAnotherKeyTest, StayKeptThroughAFlashAndAreToldInWords) {
    const auto& [EscLine, KeepSettings] = GetParam();
    StartEsc(EscLine, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(BeforeTheArea));
    ASSERT_EQ(KeptFiles().size(), 1);
    const QByteArray KeptBefore = KeptBytes();
    PutFile(KeyFile(), OtherKeyFileText());
    SetFlash(EscSetupAt, Stored(EscSection("Front Left")));
    PowerBack();
    Restart();
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);

    ReadSetup();

    ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
    EXPECT_TRUE(WriteBackQuestions().isEmpty()) << Said().toStdString();
    const QStringList Warnings = Dialogs.Texts().filter("the settings kept for this ESC");
    ASSERT_EQ(Warnings.size(), 1) << Said().toStdString();
    const QString& Told = Warnings[0];
    EXPECT_TRUE(Told.contains("KeyXteaSetup")) << Told.toStdString();
    EXPECT_TRUE(Told.contains(QFileInfo(KeptFileNow()).lastModified().toString("yyyy-MM-dd")))
        << Told.toStdString();
    EXPECT_TRUE(Told.contains(KeyFile())) << Told.toStdString();
    EXPECT_TRUE(Told.contains(KeptFileNow())) << "how to forget them: " << Told.toStdString();
    EXPECT_FALSE(Told.contains("digest")) << Told.toStdString();

    FlashPageRun(1, FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0))),
                 KeepSettings);

    EXPECT_EQ(KeptBytes(), KeptBefore) << Said().toStdString();
    EXPECT_EQ(KeptName(1), PilotName);
}

std::string KeyMisfitCaseName(const testing::TestParamInfo<TKeyMisfitCase>& Info) {
    const auto& [EscLine, Keep] = Info.param;
    return EscLineName(EscLine) + (Keep ? "_KeepSettings" : "_KeepSettingsOff");
}

INSTANTIATE_TEST_SUITE_P(EveryLine, KeptUnderAnotherKeyTest,
                         testing::Combine(testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                                          TEscLine::FlightCtrl),
                                          testing::Bool()),
                         KeyMisfitCaseName);

// Settings kept under the test keys wait for them: the key file now holds other keys, and the
// ESC's firmware was given those (elsewhere), so that it reads whole as "Front Left" under them.
class KeptBesideWaitingTest : public KeptKeyTest, public testing::WithParamInterface<TEscLine> {
  protected:
    void SettingsWaitAndTheESCReadsWhole() {
        StartEsc(GetParam(), Stored(EscSection("Front Left")));
        ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(BeforeTheArea));
        ASSERT_EQ(KeptFiles().size(), 1);
        Waiting = KeptBytes();
        PutFile(KeyFile(), OtherKeyFileText());
        SetFlash(EscSetupAt, Stored(EscSection("Front Left")));
        PowerBack();
        Restart();
        Dialogs.Boxes.clear();
        ReadSetup();
        ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
        ASSERT_EQ(EscSettings()._Eep_Name().trimmed(), "Front Left");
        ASSERT_TRUE(Manager->KeptSettingsAwaitKey(1));
        Dialogs.Boxes.clear();
    }

    // The program starts again, Yes to the write-back question, and the ESC is read.
    void StartAgainAndRead() {
        PowerBack();
        Restart();
        Dialogs.Boxes.clear();
        AnswerWriteBackWith(TMsgDlgBtn::mbYes);
        ReadSetup();
    }

    bool WaitingStillKept() const {
        for (const QString& Name : KeptFiles()) {
            QFile File(KeptFolder() + u'/' + Name);
            if (File.open(QIODevice::ReadOnly) && File.readAll() == Waiting)
                return true;
        }
        return false;
    }

    QByteArray Waiting;
};

// The Flash page's run with Keep settings loses the power once the image is in: the settings the
// ESC had before the flash are kept beside the ones that wait, and the next read gives them back.
TEST_P(KeptBesideWaitingTest, AFlashCutBeforeItsWriteBackLeavesThePresentSettingsKept) {
    ASSERT_NO_FATAL_FAILURE(SettingsWaitAndTheESCReadsWhole());

    ASSERT_NO_FATAL_FAILURE(FlashLosingPowerBeforeTheWriteBack(
        FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0)))));
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);
    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    EXPECT_EQ(ReadAfresh(1)._Eep_Name().trimmed(), "Front Left") << Said().toStdString();
    EXPECT_TRUE(WaitingStillKept()) << Said().toStdString();
}

// A Write Setup in that state keeps the pilot's new settings beside the waiting ones from the
// erase of the area on: the next read offers them.
TEST_P(KeptBesideWaitingTest, AWriteSetupCutOffKeepsThePilotsNewSettings) {
    ASSERT_NO_FATAL_FAILURE(SettingsWaitAndTheESCReadsWhole());
    WriteNamedCutOff(QStringLiteral("Front Right"), 72);

    StartAgainAndRead();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    EXPECT_EQ(ReadAfresh(1)._Eep_Name().trimmed(), "Front Right") << Said().toStdString();
    EXPECT_TRUE(WaitingStillKept()) << Said().toStdString();
}

// A key file of keys that are neither the test keys nor the other ones.
QByteArray ThirdKeyFileText() {
    QByteArray Text = "# a third set of keys\n\n";
    uint8_t Seed = 201;
    for (const auto& Entry : TestKeys())
        Text += QByteArray(Entry.first.c_str()) + "=" + KeyHex(TestKey(Seed++)) + "\n";
    return Text;
}

// Both slots hold settings that wait for their key (kept under the test keys, and under the other
// keys), and the ESC's firmware now has a third key: a Write Setup would leave the pilot's new
// settings only in memory, so it does not start, says why and names the files, and the ESC is
// not written; nor is it flashed.
TEST_P(KeptBesideWaitingTest, AWriteThatCannotBeKeptDoesNotStart) {
    ASSERT_NO_FATAL_FAILURE(SettingsWaitAndTheESCReadsWhole());
    WriteNamedCutOff(QStringLiteral("Front Right"), 72);
    ASSERT_EQ(KeptFiles().size(), 2);
    PutFile(KeyFile(), ThirdKeyFileText());
    SetFlash(EscSetupAt, Stored(EscSection("Front Left")));
    PowerBack();
    Restart();
    ReadSetup();
    ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);

    const QString Told = WriteSetupRefused();
    EXPECT_TRUE(Told.contains("no more can be kept beside them")) << Said().toStdString();
    EXPECT_TRUE(Told.contains(KeptFolder() + u'/' + KeptFiles().value(1))) << Said().toStdString();
    EXPECT_EQ(KeptFiles().size(), 2);
    EXPECT_TRUE(WaitingStillKept());

    // Nor does the Flash page's run with Keep settings.
    const QString Results = FlashPageRunRefused();
    EXPECT_TRUE(Results.contains("no more can be kept beside them")) << Results.toStdString();
    EXPECT_EQ(KeptFiles().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(EveryLine, KeptBesideWaitingTest,
                         testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                         TEscLine::FlightCtrl),
                         [](const auto& Info) { return EscLineName(Info.param); });

class KeptOfTheEarliestFormTest : public KeptKeyTest, public testing::WithParamInterface<TEscLine> {
  protected:
    // The kept file as the earliest version wrote it: the section alone.
    void MakeEarliestForm() {
        const QByteArray Section = KeptBytes().left(SetupSectionSize);
        PutFile(KeptFileNow(), Section);
        QFile::setPermissions(KeptFileNow(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

// A file of the earliest form names no key. With a key file of other keys loaded, a section that no
// key deciphers is no proof that these keys are the ESC's: nothing is offered or written, the log
// says why, and the settings stay kept.
TEST_P(KeptOfTheEarliestFormTest, IsNotWrittenUnderKeysNotProvenToBeTheESCs) {
    ReadSetupUnderOtherKeysAfterACut(GetParam(), [this] { MakeEarliestForm(); });

    ExpectNothingOfferedOrWritten();
    EXPECT_TRUE(LogTreeText(LogItems()).contains("did not note the key they need"))
        << Said().toStdString();
    EXPECT_EQ(KeptName(1), PilotName);
}

INSTANTIATE_TEST_SUITE_P(EveryLine, KeptOfTheEarliestFormTest,
                         testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                         TEscLine::FlightCtrl),
                         [](const auto& Info) { return EscLineName(Info.param); });

// The forms that name no key of their own: the section alone, and the section with the digest of
// a key file that is not the one loaded.
enum class TUnnotedForm { Earliest, OtherKeyFileDigest };

using TUnnotedCase = std::tuple<TEscLine, TUnnotedForm>;

class KeptUnnotedOverAnErasedAreaTest : public KeptKeyTest,
                                        public testing::WithParamInterface<TUnnotedCase> {
  protected:
    void Reshape(TUnnotedForm Form) {
        QByteArray Bytes = KeptBytes().left(SetupSectionSize);
        if (Form == TUnnotedForm::OtherKeyFileDigest)
            Bytes += QByteArray(32, '\x5a');
        PutFile(KeptFileNow(), Bytes);
        QFile::setPermissions(KeptFileNow(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

// A write cut right after the erase of the area, a kept file that names no key, and a key file of
// other keys: an erased area says nothing of the key the ESC's firmware holds. Nothing is offered
// or written, the log says what would prove the key, and the file stays as it was, so the ESC's
// own key file brings them back.
TEST_P(KeptUnnotedOverAnErasedAreaTest, IsNeitherWrittenNorDeletedOnTheStrengthOfTheErasedArea) {
    const auto& [EscLine, Form] = GetParam();
    QByteArray Before;
    ReadSetupUnderOtherKeysAfterACut(
        EscLine,
        [this, Form = Form, &Before] {
            Reshape(Form);
            Before = KeptBytes();
        },
        Cuts[0]);

    ExpectNothingOfferedOrWritten();
    const QString Log = LogTreeText(LogItems());
    EXPECT_FALSE(Log.contains("reads erased")) << Said().toStdString();
    EXPECT_TRUE(Log.contains("an erased settings area proves no key")) << Said().toStdString();
    EXPECT_EQ(KeptBytes(), Before) << "the file names no key it was not proven to need";
    EXPECT_EQ(KeptName(1), PilotName);
}

std::string UnnotedCaseName(const testing::TestParamInfo<TUnnotedCase>& Info) {
    const auto& [EscLine, Form] = Info.param;
    return EscLineName(EscLine) +
           (Form == TUnnotedForm::Earliest ? "_SectionAlone" : "_DigestOfAnotherKeyFile");
}

INSTANTIATE_TEST_SUITE_P(
    EveryLineBothForms, KeptUnnotedOverAnErasedAreaTest,
    testing::Combine(testing::Values(TEscLine::Bootloader, TEscLine::FourWay, TEscLine::FlightCtrl),
                     testing::Values(TUnnotedForm::Earliest, TUnnotedForm::OtherKeyFileDigest)),
    UnnotedCaseName);

// The ESC's own read proves the key it was read with, not a key file loaded after it: the Flash
// page's question whether settings are kept for it, asked after the pilot swapped the key file,
// notes no key.
TEST_P(KeptOfTheEarliestFormTest, TheESCsOwnReadProvesOnlyTheKeyItWasReadWith) {
    StartEsc(GetParam(), Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(BeforeTheArea));
    PowerBack();
    Restart();
    ASSERT_NO_FATAL_FAILURE(MakeEarliestForm());
    const QByteArray Before = KeptBytes();
    SetFlash(EscSetupAt, Stored(EscSection("Front Left")));
    // The file comes back after the read (from a backup of the pilot's, say).
    const QString File = KeptFileNow();
    ASSERT_TRUE(QFile::rename(File, File + ".aside"));
    ReadSetup();
    ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
    ASSERT_TRUE(QFile::rename(File + ".aside", File));
    PutFile(KeyFile(), OtherKeyFileText());

    EXPECT_FALSE(Manager->IsKeptFor(1)) << Said().toStdString();

    EXPECT_EQ(KeptBytes(), Before) << Said().toStdString();
}

class KeptOfTheEarliestFormProvenTest : public KeptOfTheEarliestFormTest {};

// Where a neighbour of the same cipher reads with the keys loaded now, they are the ESCs' keys:
// the settings of the earliest form go back to the ESC whose area the cut write left damaged.
TEST_P(KeptOfTheEarliestFormProvenTest, GoesBackWhereANeighbourProvesTheKeys) {
    ASSERT_NO_FATAL_FAILURE(StartEscs(GetParam(), 2));
    ASSERT_NO_FATAL_FAILURE(CutWriteOf(2, Cuts[2]));
    ASSERT_NO_FATAL_FAILURE(MakeEarliestForm());
    Restart();
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);

    Check();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Said().toStdString();
    const TVorlek& Now = ReadAfresh(2);
    EXPECT_EQ(Now._Eep_Name().trimmed(), PilotName);
    EXPECT_TRUE(KeptFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(MultiEscLines, KeptOfTheEarliestFormProvenTest,
                         testing::Values(TEscLine::FourWay, TEscLine::FlightCtrl),
                         [](const auto& Info) { return EscLineName(Info.param); });

// Settings kept while no key file was loaded, read from an ESC whose area was not enciphered: the
// warning says what that means for the ESC, not that it needs no key file. A Write Setup then
// cannot encipher its section and keeps nothing; the Flash page's run with Keep settings flashes
// the image and keeps the settings the ESC had, which its write-back cannot encipher.
TEST_F(KeptKeyTest, SettingsKeptWithNoKeyFileAreToldWhatThatMeansForTheESC) {
    QFile::remove(KeyFile());
    StartEsc(TEscLine::Bootloader, setup_builder::Bytes(EscSection(PilotName.toLatin1())));
    ReadSetup();
    ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
    Manager->VorlekWork()->Set_Eep_Name(QStringLiteral("Front Left"));
    Manager->WriteSetupAll(true);
    PumpUntilIdle();
    ASSERT_TRUE(KeptFiles().isEmpty()) << Said().toStdString();
    FlashPageRun(1, FirmwareImage(setup_builder::Bytes(EscSection("New Firmware"))), true);
    ASSERT_EQ(KeptFiles().size(), 1) << Said().toStdString();
    PutFile(KeyFile(), TestKeyFileText());
    PowerBack();
    Restart();
    Dialogs.Boxes.clear();

    ReadSetup();

    EXPECT_TRUE(WriteBackQuestions().isEmpty()) << Said().toStdString();
    const QStringList Warnings = Dialogs.Texts().filter("the settings kept for this ESC");
    ASSERT_EQ(Warnings.size(), 1) << Said().toStdString();
    EXPECT_TRUE(Warnings[0].contains("no key file was loaded")) << Warnings[0].toStdString();
    EXPECT_FALSE(Warnings[0].contains("need no key file")) << Warnings[0].toStdString();
    EXPECT_EQ(KeptName(1), PilotName);
}

}  // namespace
