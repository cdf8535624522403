// A Write Setup cut off by a power loss after the erase of the settings page, or part-way through
// programming the new section, on every line and with the right key file: the next read of that
// ESC, after a new start or in the same session, offers to write the pilot's settings back, and
// Yes leaves the ESC reading whole with them. What is kept is the user's alone on disk, is never
// taken from a file of the wrong size, and never goes to an ESC that shares its unique id or has
// another MCU.

#include "operations/manager/flash_fixture.h"

#include "foundation/feedback/info_display.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>

#include <string>
#include <tuple>

namespace {

// How the write was cut, and what the settings area holds afterwards.
struct TCut {
    const char* Name;
    int BytesProgrammed;
    bool FlipBit = false;      // the whole section went in, then one bit of it flipped
    bool RandomBytes = false;  // the area holds noise
};

const TCut Cuts[] = {
    {"Erased", 0},
    {"First64Bytes", 64},
    {"First72Bytes", 72},
    {"First136Bytes", 136},
    {"First144Bytes", 144},
    {"First152Bytes", 152},
    {"FlippedBit", 192, true},
    {"RandomBytes", 0, false, true},
};

constexpr uint8_t PilotBeepStrength = 77;
// A stored byte that holds part of the MCU text (4 stored bytes hold 3 plain ones).
constexpr int FlippedByteAt = EscSetupAt + 132;
const QString PilotName = QStringLiteral("Rear Right");
const QString KeptQuestionMark = QStringLiteral("write the kept settings back");

class KeptSettingsTest : public FlashManagerTest {
  protected:
    void ReadSetup() {
        Manager->DoBtnReadSetup(true, true);
        PumpUntilIdle();
    }

    // The pilot changes the settings read from the ESC and writes them; the write is cut.
    void WriteSetupCutOff(const TCut& Cut) {
        ReadSetup();
        ASSERT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess);
        Manager->VorlekWork()->Set_Eep_Pgm_Beep_Strength(PilotBeepStrength);
        Manager->VorlekWork()->Set_Eep_Name(PilotName);
        CutSetupWrite(Cut.BytesProgrammed);
        {
            // On its own bootloader line the ESC that lost its power is waited for ("Please
            // connect ESC and power up") until the pilot cancels it in the status bar.
            QProgressBar Bar;
            QAction Abort;
            RegisterStatusBarInfo(
                &Bar, [](const QString&) {}, &Abort);
            const auto Unregister =
                qScopeGuard([] { RegisterStatusBarInfo(nullptr, {}, nullptr); });
            QTimer CancelWait;
            CancelWait.setInterval(5);
            QObject::connect(&CancelWait, &QTimer::timeout, [this] {
                if (Line == TEscLine::Bootloader && Sim->VanishedAtMs() >= 0 && InfoIsActive())
                    InfoRequestCancel();
            });
            CancelWait.start();
            Manager->WriteSetupAll(true);
            PumpUntilIdle();
        }
        InfoClearCancel();
        if (Cut.FlipBit)
            SetFlash(FlippedByteAt,
                     QByteArray(1, static_cast<char>(Flash().at(FlippedByteAt) ^ 0x10)));
        if (Cut.RandomBytes) {
            QByteArray Noise(192, '\0');
            QRandomGenerator Random(53);
            for (char& B : Noise)
                B = static_cast<char>(Random.bounded(256));
            SetFlash(EscSetupAt, Noise);
        }
    }

    // The next write of the settings page gets Bytes of its data into the flash, then the ESC
    // loses its power.
    void CutSetupWrite(int Bytes) {
        if (Line == TEscLine::Bootloader)
            Sim->CutProgramAt(EscSetupAt, Bytes);
        else
            Engine().CutWriteAt(EscSetupAt, Bytes);
    }
    static constexpr int PowerGoesFirst = -1;

    void PowerBack() {
        if (Line == TEscLine::Bootloader)
            Sim->PowerOn();
        else
            Engine().SetPresence(0, TSimEsc::Present);
    }

    // The program starts again over the same settings folder.
    void Restart() {
        Manager->DoDisconnectInterface(true);
        Manager = std::make_unique<TVorlekInterfaceManager>(nullptr);
        RecordEvents();
        Manager->SetOnCheckServerUpdate([](bool) { return true; });
        Manager->SetESCInterfacetype(
            Line == TEscLine::Bootloader ? TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf
            : Line == TEscLine::FourWay  ? TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf
                                         : TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
        if (Line == TEscLine::FourWay)
            Manager->UniSerialInterf()->SetAutoCheck1Wire(false);
        Manager->SetConnectDeviceRetry(2);
        PutOnLine(*Rig);
    }

    // The ESC's power is back and the program starts again; Yes to the write-back question.
    void StartAgainAnsweringYes() {
        PowerBack();
        Restart();
        Dialogs.Boxes.clear();
        AnswerWriteBackWith(TMsgDlgBtn::mbYes);
    }

    // Yes to the write-back question, the default to every other box.
    void AnswerWriteBackWith(TMsgDlgBtn Answer) {
        Dialogs.OnShow = [this, Answer](const TMsgBoxRequest& Box) {
            if (Box.Msg.contains(KeptQuestionMark))
                Dialogs.Press(Answer);
        };
    }
    QStringList WriteBackQuestions() const { return Dialogs.Texts().filter(KeptQuestionMark); }

    void ExpectNothingOfferedOrWritten() {
        EXPECT_TRUE(WriteBackQuestions().isEmpty()) << Dialogs.Texts().join("|").toStdString();
        EXPECT_EQ(EraseOrWriteCommands(), 0);
    }

    // Reads the ESC afresh: its settings as they are stored.
    void ExpectPilotSettingsOnESC() {
        ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
        ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
        EXPECT_EQ(EscSettings().ReadSettingResult(), _SetupReadSuccess)
            << EscSettings().GetlastErrorMsg().toStdString();
        EXPECT_EQ(EscSettings()._Eep_Name().trimmed(), PilotName);
        EXPECT_EQ(EscSettings()._Eep_Pgm_Beep_Strength(), PilotBeepStrength);
        EXPECT_EQ(Violations(), 0);
    }

    static QString KeptFolder() { return sSettingsDir + QStringLiteral("KeptSettings"); }
    static QStringList KeptFiles() { return QDir(KeptFolder()).entryList(QDir::Files); }
};

class KeptAfterCutWriteTest : public KeptSettingsTest,
                              public testing::WithParamInterface<std::tuple<TEscLine, TCut>> {};

TEST_P(KeptAfterCutWriteTest, TheNextReadAfterANewStartOffersThePilotsSettingsBack) {
    const auto& [EscLine, Cut] = GetParam();
    StartEsc(EscLine, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cut));
    EXPECT_EQ(KeptFiles().size(), 1) << "the settings being written are kept until read back";
    StartAgainAnsweringYes();

    ReadSetup();

    const QStringList Asked = WriteBackQuestions();
    ASSERT_EQ(Asked.size(), 1) << Dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(Asked[0].contains("were kept on " + QDate::currentDate().toString("yyyy-MM-dd")))
        << Asked[0].toStdString();
    EXPECT_FALSE(Dialogs.Texts().join("|").contains("do not decipher"))
        << "a cut write is no wrong key file";
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_TRUE(KeptFiles().isEmpty()) << "read back whole: nothing stays kept";
}

std::string LineAndCutName(const testing::TestParamInfo<std::tuple<TEscLine, TCut>>& Info) {
    return EscLineName(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param).Name;
}

// One cut of each reading is enough without a restart: an erased area and cipher text cut short.
class KeptAfterCutWriteSameSessionTest : public KeptAfterCutWriteTest {};

TEST_P(KeptAfterCutWriteSameSessionTest, TheNextReadInTheSameSessionOffersThemToo) {
    const auto& [EscLine, Cut] = GetParam();
    StartEsc(EscLine, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cut));
    PowerBack();
    Dialogs.Boxes.clear();
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);

    ReadSetup();

    EXPECT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
}

INSTANTIATE_TEST_SUITE_P(EveryLineEveryCut, KeptAfterCutWriteTest,
                         testing::Combine(testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                                          TEscLine::FlightCtrl),
                                          testing::ValuesIn(Cuts)),
                         LineAndCutName);

// The write-back after a flash, on every line: the settings the ESC had before stay kept until
// the write-back has been read back whole, so a power loss before it is no loss after a new
// start; and a read of the ESC with the image's settings never replaces them.
class KeptAfterFlashTest : public KeptSettingsTest, public testing::WithParamInterface<TEscLine> {
  protected:
    // An ESC of an older layout revision named "Front Left" is flashed with Keep settings; the
    // ESC loses its power at the first write of the write-back, before anything of it is done.
    void FlashWithWriteBackCut() {
        TeeSetupVorlek32 Older = setup_builder::MakeSection(46);
        setup_builder::PutText(Older.Eep_Name, "Front Left", ' ');
        Older.Eep_Pgm_Beep_Strength = PilotBeepStrength;
        StartEsc(GetParam(), Stored(Older));
        ReadSetup();
        Manager->SetOnUpdateLastResultMsg([this](const QString& Text) {
            if (!Text.startsWith("ESC#1: Flashed") || WriteBackCut)
                return;
            WriteBackCut = true;
            CutSetupWrite(PowerGoesFirst);
        });
        ASSERT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New_Prepare());
        EXPECT_FALSE(Manager->FlashVorlek_BinStringVorlek32_New(Image, true));
        Manager->FlashVorlek_BinStringVorlek32_New_Finish(false);
        ASSERT_TRUE(WriteBackCut);
        PowerBack();
        Restart();
        Dialogs.Boxes.clear();
    }

    const QByteArray Image = FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0)));
    bool WriteBackCut = false;
};

TEST_P(KeptAfterFlashTest, TheNextReadOffersTheSettingsFromBeforeTheFlash) {
    ASSERT_NO_FATAL_FAILURE(FlashWithWriteBackCut());
    AnswerWriteBackWith(TMsgDlgBtn::mbYes);

    ReadSetup();

    EXPECT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    EXPECT_EQ(EscSettings()._Eep_Name().trimmed(), "Front Left");
    EXPECT_EQ(EscSettings()._Eep_Pgm_Beep_Strength(), PilotBeepStrength);
    EXPECT_EQ(EscSettings()._Eep_Layout_Revision(), 48) << "merged into the new firmware's";
    EXPECT_TRUE(KeptFiles().isEmpty());
}

TEST_P(KeptAfterFlashTest, AFlashAgainTakesTheKeptSettingsNotTheImagesRead) {
    ASSERT_NO_FATAL_FAILURE(FlashWithWriteBackCut());
    ASSERT_TRUE(Manager->DoConnectInterface());
    ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    ASSERT_EQ(EscSettings()._Eep_Name().trimmed(), "New Firmware");

    ASSERT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New_Prepare());
    EXPECT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New(Image, true));
    Manager->FlashVorlek_BinStringVorlek32_New_Finish(true);

    ASSERT_TRUE(Manager->DoConnectDevice(false, 0));
    ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
    EXPECT_EQ(EscSettings()._Eep_Name().trimmed(), "Front Left");
    EXPECT_EQ(EscSettings()._Eep_Pgm_Beep_Strength(), PilotBeepStrength);
    EXPECT_TRUE(KeptFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EveryLineTwoCuts, KeptAfterCutWriteSameSessionTest,
                         testing::Combine(testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                                          TEscLine::FlightCtrl),
                                          testing::Values(Cuts[0], Cuts[2])),
                         LineAndCutName);

INSTANTIATE_TEST_SUITE_P(EveryLine, KeptAfterFlashTest,
                         testing::Values(TEscLine::Bootloader, TEscLine::FourWay,
                                         TEscLine::FlightCtrl),
                         [](const auto& Info) { return EscLineName(Info.param); });

// What is kept is the user's alone, and a kept file of any size but a section's is not read.
TEST_F(KeptSettingsTest, KeptFilesAreTheUsersAloneAndOneOfAnotherSizeIsNotRead) {
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
    const QStringList Files = KeptFiles();
    ASSERT_EQ(Files.size(), 1);
    const QString File = KeptFolder() + u'/' + Files[0];
    const auto Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(KeptFolder()).permissions() & Others, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(File).permissions() & Others, QFileDevice::Permissions());

    // One byte more than a section: no section of ours, whatever its first 192 bytes say.
    QFile Kept(File);
    ASSERT_TRUE(Kept.open(QIODevice::Append));
    Kept.write("\0", 1);
    Kept.close();
    StartAgainAnsweringYes();
    ClearCommands();

    ReadSetup();

    ExpectNothingOfferedOrWritten();
}

// Settings that the program before this one kept from before a flash, in its own folder, are
// still given back, and from then on kept as every other kept file.
TEST_F(KeptSettingsTest, SettingsKeptByTheEarlierProgramAreGivenBack) {
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
    const QByteArray Whole = Flash().mid(EscSetupAt, SetupSectionSize);
    // The pilot's settings, as the earlier program kept them from before a flash that wrote the
    // image's settings and then not the pilot's.
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
    SetFlash(EscSetupAt, Whole);
    ASSERT_EQ(KeptFiles().size(), 1);
    const QString Kept = KeptFiles()[0];
    const QString Earlier = sSettingsDir + QStringLiteral("SettingsBeforeFlash/");
    ASSERT_TRUE(QDir().mkpath(Earlier));
    ASSERT_TRUE(QFile::rename(KeptFolder() + u'/' + Kept,
                              Earlier + Kept.section(u'-', 0, 0) + QStringLiteral(".bin")));
    StartAgainAnsweringYes();

    ReadSetup();

    ASSERT_EQ(WriteBackQuestions().size(), 1) << Dialogs.Texts().join("|").toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectPilotSettingsOnESC());
    EXPECT_TRUE(QDir(Earlier).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(KeptFiles().isEmpty()) << "read back whole: nothing stays kept";
}

// Two ESCs with one unique id on one connection (clone MCUs): neither gets its settings kept by
// that id, and settings kept for that id from before are offered to neither.
TEST_F(KeptSettingsTest, NothingIsKeptOrOfferedByAnIdTwoESCsShare) {
    StartEsc(TEscLine::FourWay, Stored(EscSection("Front Left")), 2);
    Manager->DoBtnCheckMultiESC(false, false);
    PumpUntilIdle();
    ASSERT_EQ(Manager->GetESCTargetsCount(), 2);
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
    EXPECT_TRUE(KeptFiles().isEmpty());

    // Settings kept for the id while one of the two was alone on the line.
    QDir().mkpath(KeptFolder());
    TVorlek Alone;
    ASSERT_EQ(Alone.ReadSetupBytes(setup_builder::Bytes(EscSection("Alone")), false),
              _SetupReadSuccess);
    QByteArray Section;
    Alone.WriteSetupToString(Section);
    const QByteArray Id = Manager->ESCrec(2).UniqueId;
    ASSERT_FALSE(Id.isEmpty());
    PutFile(KeptFolder() + u'/' + QString::fromLatin1(Id.toHex()) + "-setup-write.bin", Section);
    StartAgainAnsweringYes();

    ReadSetup();

    EXPECT_TRUE(WriteBackQuestions().isEmpty()) << Dialogs.Texts().join("|").toStdString();
}

// Kept settings of another MCU are no settings for this ESC, however its section reads.
TEST_F(KeptSettingsTest, KeptSettingsOfAnotherMCUAreNotOffered) {
    StartEsc(TEscLine::Bootloader, Stored(EscSection("Front Left")));
    ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
    const QString File = KeptFolder() + u'/' + KeptFiles().value(0);
    TVorlek Other;
    ASSERT_EQ(
        Other.ReadSetupBytes(
            setup_builder::Bytes(setup_builder::MakeSection(48, "TEST_TARGET", "AT32F421")), false),
        _SetupReadSuccess);
    QByteArray Section;
    Other.WriteSetupToString(Section);
    PutFile(File, Section);
    StartAgainAnsweringYes();
    ClearCommands();

    ReadSetup();

    ExpectNothingOfferedOrWritten();
}

}  // namespace
