#pragma once

// An ESC on a line of the test's choice whose Write Setup is cut off by a power loss, and the
// steps of a pilot around it: a new start of the program over the same settings folder, the
// answer to the write-back question, and what the ESC holds afterwards. On the 4-way adapter and
// the flight controller the line may carry several ESCs, each with its own unique id.

#include "operations/manager/confirm_answers.h"
#include "operations/manager/flash_fixture.h"

#include "foundation/feedback/info_display.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/log_tree_text.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>

#include <functional>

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

// The power goes before the settings page changes: the area reads whole with the settings the
// ESC had before the write.
const TCut BeforeTheArea = {"AreaAsBefore", -1};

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
        WriteNamedCutOff(PilotName, Cut.BytesProgrammed);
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

    // The pilot's write of the settings on the page, named Name, gets Bytes of the section into
    // the flash; then the ESC loses its power.
    void WriteNamedCutOff(const QString& Name, int Bytes) {
        Manager->VorlekWork()->Set_Eep_Pgm_Beep_Strength(PilotBeepStrength);
        Manager->VorlekWork()->Set_Eep_Name(Name);
        CutSetupWrite(Bytes);
        {
            const TPowerWaitCancel Cancel(*this);
            Manager->WriteSetupAll(true);
            PumpUntilIdle();
        }
        InfoClearCancel();
    }

    // On its own bootloader line the ESC that lost its power is waited for ("Please connect ESC
    // and power up") until the pilot cancels it in the status bar.
    class TPowerWaitCancel {
      public:
        explicit TPowerWaitCancel(KeptSettingsTest& Test) {
            RegisterStatusBarInfo(
                &FBar, [](const QString&) {}, &FAbort);
            FCancel.setInterval(5);
            // A power loss before this one is over.
            const double Earlier = Test.Line == TEscLine::Bootloader ? Test.Sim->VanishedAtMs() : 0;
            QObject::connect(&FCancel, &QTimer::timeout, [&Test, Earlier] {
                if (Test.Line == TEscLine::Bootloader && Test.Sim->VanishedAtMs() > Earlier &&
                    InfoIsActive())
                    InfoRequestCancel();
            });
            FCancel.start();
        }
        ~TPowerWaitCancel() {
            RegisterStatusBarInfo(nullptr, {}, nullptr);
            InfoClearCancel();
        }
        TPowerWaitCancel(const TPowerWaitCancel&) = delete;
        TPowerWaitCancel& operator=(const TPowerWaitCancel&) = delete;

      private:
        QProgressBar FBar;
        QAction FAbort;
        QTimer FCancel;
    };

    // The ESC loses its power now.
    void PowerGoesNow() {
        if (Line == TEscLine::Bootloader)
            Sim->Vanish(600000);
        else
            Engine().SetPresence(CutEsc - 1, TSimEsc::Silent);
    }

    // A flash with Keep settings in which the ESC loses its power once the image is in, before
    // the write-back of its settings begins; then the power comes back and the program starts
    // again.
    void FlashLosingPowerBeforeTheWriteBack(const QByteArray& Image) {
        bool Lost = false;
        Manager->SetOnUpdateLastResultMsg([this, &Lost](const QString& Text) {
            if (!Text.startsWith("ESC#1: Flashed") || Lost)
                return;
            Lost = true;
            PowerGoesNow();
        });
        {
            const TPowerWaitCancel Cancel(*this);
            ASSERT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New_Prepare());
            EXPECT_FALSE(Manager->FlashVorlek_BinStringVorlek32_New(Image, true));
            Manager->FlashVorlek_BinStringVorlek32_New_Finish(false);
        }
        ASSERT_TRUE(Lost) << Manager->LastResultMsg().toStdString() << "\n"
                          << Dialogs.Texts().join("|").toStdString();
        PowerBack();
        Restart();
        Dialogs.Boxes.clear();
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
            Engine().SetPresence(CutEsc - 1, TSimEsc::Present);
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

    // The flash of the Flash page's run: ESC EscNum alone, with the firmware Image.
    bool FlashPageRun(int EscNum, const QByteArray& Image, bool KeepSettings) {
        Manager->SetCurrentESCNum(static_cast<uint8_t>(EscNum), true);
        EXPECT_TRUE(Manager->FlashVorlek_BinStringVorlek32_New_Prepare());
        const bool Flashed = Manager->FlashVorlek_BinStringVorlek32_New(Image, KeepSettings);
        Manager->FlashVorlek_BinStringVorlek32_New_Finish(Flashed);
        return Flashed;
    }

    // A Write Setup of a new name, and then the Flash page's run with Keep settings, that are
    // not to start: no erase or write reaches the ESC. What each told, boxes and result texts.
    QString WriteSetupRefused() {
        Dialogs.Boxes.clear();
        ClearCommands();
        Manager->VorlekWork()->Set_Eep_Name(QStringLiteral("Rear Left"));
        Manager->WriteSetupAll(true);
        PumpUntilIdle();
        EXPECT_EQ(EraseOrWriteCommands(), 0);
        return Dialogs.Texts().join("|");
    }
    QString FlashPageRunRefused() {
        QStringList Results;
        Manager->SetOnUpdateLastResultMsg([&Results](const QString& Text) { Results << Text; });
        EXPECT_FALSE(FlashPageRun(
            1, FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0))), true));
        Manager->SetOnUpdateLastResultMsg({});
        EXPECT_EQ(EraseOrWriteCommands(), 0);
        return Results.join("|");
    }

    // The main window's Flash of ESC#1, Yes at its confirmation, that is not to start: no erase
    // or write reaches the ESC. What its boxes told.
    QString WindowFlashRefused() {
        Dialogs.Boxes.clear();
        ClearCommands();
        TConfirmAnswers Confirm;
        Confirm.Answer(true);
        Manager->SetCurrentESCNum(1, true);
        try {
            EXPECT_FALSE(Manager->FlashVorlek_BinStringVorlek32(
                FirmwareImage(Stored(EscSection("New Firmware", "TEST_TARGET", 0))), QString()));
        } catch (const EAbort&) {
        }
        EXPECT_EQ(EraseOrWriteCommands(), 0);
        return Dialogs.Texts().join("|");
    }

    void ExpectNothingOfferedOrWritten() {
        EXPECT_TRUE(WriteBackQuestions().isEmpty()) << Dialogs.Texts().join("|").toStdString();
        EXPECT_EQ(EraseOrWriteCommands(), 0);
    }

    // The pilot's write to the ESC is cut (by default with its area damaged); Reshape, if given,
    // changes the kept file; the program starts again with a key file of other keys, Yes to the
    // write-back question, and reads the ESC.
    void ReadSetupUnderOtherKeysAfterACut(TEscLine ALine, const std::function<void()>& Reshape,
                                          const TCut& Cut = Cuts[2]) {
        StartEsc(ALine, Stored(EscSection("Front Left")));
        ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cut));
        if (Reshape)
            ASSERT_NO_FATAL_FAILURE(Reshape());
        PutFile(EscCipherKeyFilePath(sSettingsDir), OtherKeyFileText());
        StartAgainAnsweringYes();
        ClearCommands();
        LogClear();
        ReadSetup();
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

    // Count ESCs behind the 4-way adapter or the flight controller, each with its own unique id
    // and name ("Motor 1" ..); the check finds them.
    void StartEscs(TEscLine ALine, int Count) {
        StartEsc(ALine, Stored(EscSection(MotorName(1))), Count);
        Manager->DoDisconnectInterface(true);
        for (int Channel = 0; Channel < Count; ++Channel) {
            QByteArray Id = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
            Id[0] = static_cast<char>(Channel + 1);
            Engine().SetUniqueId(Channel, Id);
            Engine().SetFlash(Channel, EscSetupAt, Stored(EscSection(MotorName(Channel + 1))));
        }
        Check();
        ASSERT_EQ(Manager->GetESCTargetsCount(), Count);
    }
    static QByteArray MotorName(int EscNum) { return "Motor " + QByteArray::number(EscNum); }

    // The window's Connect, then its Check, which offers what the ESCs need.
    void Check() {
        ASSERT_TRUE(Manager->DoConnectInterface());
        Manager->DoBtnCheckMultiESC(true, true);
        PumpUntilIdle(30000);
    }

    // The pilot makes ESC EscNum the single target (a right click on its button).
    void MakeMaster(int EscNum) {
        CutEsc = EscNum;
        Manager->DoBtnESC_MouseDown(EscNum, true, false);
    }

    // What ESC EscNum holds, read afresh.
    TVorlek& ReadAfresh(int EscNum) {
        Manager->SetCurrentESCNum(static_cast<uint8_t>(EscNum), false);
        EXPECT_TRUE(Manager->DoConnectDevice(false, 0));
        EXPECT_TRUE(Manager->ReadDeviceSetupSection(false));
        return *Manager->Vorlek_stored(static_cast<uint8_t>(EscNum));
    }

    // The pilot's settings, kept as the program before this one kept them from before a flash
    // that wrote the image's settings and then not the pilot's: in the folder of its own, at
    // EarlierFile. The ESC holds its settings from before the write.
    void LeaveAFileOfTheEarlierProgram(TEscLine ALine) {
        StartEsc(ALine, Stored(EscSection("Front Left")));
        const QByteArray Whole = Flash().mid(EscSetupAt, SetupSectionSize);
        ASSERT_NO_FATAL_FAILURE(WriteSetupCutOff(Cuts[0]));
        SetFlash(EscSetupAt, Whole);
        ASSERT_EQ(KeptFiles().size(), 1);
        EarlierFile = EarlierFolder() + KeptFiles()[0].section(u'-', 0, 0) + ".bin";
        ASSERT_TRUE(QDir().mkpath(EarlierFolder()));
        ASSERT_TRUE(QFile::rename(KeptFolder() + u'/' + KeptFiles()[0], EarlierFile));
    }
    static QString EarlierFolder() { return sSettingsDir + QStringLiteral("SettingsBeforeFlash/"); }
    QString EarlierFile;

    static QString KeptFolder() { return sSettingsDir + QStringLiteral("KeptSettings"); }
    static QStringList KeptFiles() { return QDir(KeptFolder()).entryList(QDir::Files); }

    // The ESC whose write is cut, 1 on a line of one ESC.
    int CutEsc = 1;
};

// The log is on: what the program told, in its boxes and its log, is in Said().
class KeptLoggedTest : public KeptSettingsTest {
  protected:
    KeptLoggedTest() {
        LogSwitchOn();
        LogClear();
    }
    ~KeptLoggedTest() override { LogSwitchOff(); }

    QString Said() const {
        return Dialogs.Texts().join("\n|\n") + "\n|\n" + LogTreeText(LogItems());
    }
    // The settings of the page named Name go to the ESC by Write Setup; what the write told.
    QString WriteSetupOf(const QString& Name) {
        Dialogs.Boxes.clear();
        Manager->VorlekWork()->Set_Eep_Name(Name);
        Manager->WriteSetupAll(true);
        PumpUntilIdle();
        return Manager->LastResultMsg().section(QStringLiteral(": "), -1).trimmed();
    }
};
