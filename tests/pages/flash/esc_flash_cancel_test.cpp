// Cancelling the flash and verify runs of the ESC Flash page with the status bar's Abort, on each
// of the three lines: before an ESC the run stops there, inside an ESC's write it stops at the
// next block and leaves the ESC as a power cut would, and the summary names every ESC's state.

#include "pages/flash/esc_flash_fixture.h"

#include "foundation/feedback/info_display.h"

#include <QAction>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <functional>

namespace {

// The longest a cancel may take to be honoured.
constexpr int CancelBoundMs = 2000;

class EscFlashCancel : public EscFlashPageTest {
  protected:
    EscFlashCancel() {
        QObject::connect(&Abort, &QAction::triggered, [] { InfoDlgRequestCancel(); });
        RegisterStatusBarInfo(
            &Bar, [this](const QString& Text) { StatusText = Text; }, &Abort);
        Manager->SetOnUpdateLastResultMsg([this](const QString& Text) {
            Seen << Text;
            const bool Stopped = Text.contains("interrupted") || Text.contains("not started") ||
                                 Text.contains("aborted");
            if (Clicked.isValid() && StoppedMs < 0 && Stopped)
                StoppedMs = Clicked.elapsed();
        });
    }
    ~EscFlashCancel() override {
        Watch.stop();
        Manager->SetOnUpdateLastResultMsg({});
        RegisterStatusBarInfo(nullptr, {}, nullptr);
    }

    // One ESC on the line, found and ticked on the page.
    void StartOnLine(TEscLine L, const TeeSetupVorlek32& Section) {
        StartEsc(L, Stored(Section));
        if (Manager->InterfaceMultiESCEnabled()) {
            ASSERT_TRUE(Manager->CheckMultiESC(1, Manager->GetMaxESCNumToCheck(), false));
        } else {
            ASSERT_TRUE(Manager->ReadDeviceSetupSection(false));
        }
        Manager->SelectESCAllValid(false);
        ShowPage();
        ASSERT_TRUE(Page->Row(1).CheckFlash->isChecked());
        Dialogs.Boxes.clear();
    }

    // Bytes of the application area written to the ESC on Channel so far.
    int ImageBytesWritten(int Channel) const {
        int Total = 0;
        const auto InImage = [](int Address) { return Address >= 8192 && Address < EscSetupAt; };
        if (Line == TEscLine::Bootloader) {
            for (const TEscSimCommand& C : Sim->Commands())
                if (C.Cmd == ProgramCmd && InImage(int(C.Address)))
                    Total += C.Length;
            return Total;
        }
        for (const TFourWaySimCommand& C : Engine().Commands())
            if (C.Cmd == WriteCmd && C.Channel == Channel && InImage(C.Address))
                Total += C.ParamCount;
        return Total;
    }

    // The user presses Abort on the status bar as soon as Condition holds.
    void AbortWhen(std::function<bool()> Condition) {
        Watch.disconnect();
        Watch.setInterval(1);
        QObject::connect(&Watch, &QTimer::timeout, [this, Condition] {
            if (!Condition())
                return;
            Watch.stop();
            AbortWasEnabled = Abort.isEnabled();
            Clicked.start();
            Abort.trigger();
        });
        Watch.start();
    }

    QString Summary() const { return Dialogs.Boxes.empty() ? QString() : Dialogs.Texts().last(); }

    QProgressBar Bar;
    QAction Abort{nullptr};
    QTimer Watch;
    QElapsedTimer Clicked;
    qint64 StoppedMs = -1;
    bool AbortWasEnabled = false;
    QString StatusText;
    QStringList Seen;
};

// Inside the write, on every line: the ESC keeps its marker and bootloader, nothing past the next
// block is written, and a second flash recovers it.
TEST_F(EscFlashCancel, InsideTheWriteTheESCIsLeftAsAPowerCutWouldAndFlashesAgain) {
    const QByteArray New = PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    for (const TEscLine L : {TEscLine::Bootloader, TEscLine::FourWay, TEscLine::FlightCtrl}) {
        SCOPED_TRACE(int(L));
        Manager->DoDisconnectInterface(true);
        StoppedMs = -1;
        Clicked.invalidate();
        StartOnLine(L, RevisionSection("Motor 1", 32, 90));
        if (HasFatalFailure())
            return;
        int WrittenAtClick = 0;
        AbortWhen([&] {
            WrittenAtClick = ImageBytesWritten(0);
            return WrittenAtClick >= 4096;
        });

        Page->FlashSelectedESC();
        PumpUntilIdle();
        Watch.stop();
        EXPECT_TRUE(AbortWasEnabled) << "Abort is enabled while the ESC is written";
        ASSERT_TRUE(Clicked.isValid());
        EXPECT_GE(StoppedMs, 0);
        EXPECT_LT(StoppedMs, CancelBoundMs);
        EXPECT_LE(ImageBytesWritten(0) - WrittenAtClick, 1024) << "stopped at the next block";
        EXPECT_EQ(Flash().left(8192), Bootloader);
        EXPECT_EQ(Violations(), 0);
        EXPECT_EQ(NameOf(PlainSetup()), QByteArray("**FLASH*FAILED**"));
        const QString Text = Summary();
        EXPECT_TRUE(Text.contains("ESC#1: interrupted - flash again to recover"))
            << Text.toStdString();
        EXPECT_TRUE(Text.contains("Cancelled by the user.")) << Text.toStdString();
        EXPECT_FALSE(Text.contains("successfully")) << Text.toStdString();
        EXPECT_FALSE(Manager->IsActionActive());

        // The interrupted ESC shows as a failed flash and a second run recovers it.
        Page->UpdateWorkspace();
        ASSERT_TRUE(Page->Row(1).CheckFlash->isChecked());
        Page->FlashSelectedESC();
        PumpUntilIdle();
        EXPECT_EQ(Code(Flash()), Code(New));
        EXPECT_TRUE(Summary().contains("ESC#1: Flashed \"TEST_TARGET\" successfully"))
            << Summary().toStdString();
        EXPECT_NE(NameOf(PlainSetup()), QByteArray("**FLASH*FAILED**"));
    }
}

// Between two ESCs: the ESC done stays flashed, the ones after it are not touched and named as
// not started, in the summary and in the log.
TEST_F(EscFlashCancel, BeforeAnESCStartsTheRunStopsThere) {
    const QByteArray New = PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90),
               RevisionSection("Motor 3", 32, 90)});
    ShowPage();
    LogSwitchOn();
    const QByteArray Second = Adapter->Engine().Flash(1);
    const QByteArray Third = Adapter->Engine().Flash(2);
    AbortWhen([&] { return !Seen.filter("ESC#1: Flashed").isEmpty(); });

    Page->FlashSelectedESC();
    PumpUntilIdle();
    EXPECT_TRUE(AbortWasEnabled);
    EXPECT_GE(StoppedMs, 0);
    EXPECT_LT(StoppedMs, CancelBoundMs);
    EXPECT_EQ(Code(Adapter->Engine().Flash(0)), Code(New));
    EXPECT_EQ(Adapter->Engine().Flash(1), Second);
    EXPECT_EQ(Adapter->Engine().Flash(2), Third);
    const QString Text = Summary();
    EXPECT_TRUE(Text.contains("ESC#1: Flashed \"TEST_TARGET\" successfully")) << Text.toStdString();
    EXPECT_TRUE(Text.contains("ESC#2: not started")) << Text.toStdString();
    EXPECT_TRUE(Text.contains("ESC#3: not started")) << Text.toStdString();
    EXPECT_EQ(Dialogs.Boxes.back().Kind, TMsgDlgType::mtError);
    const QString Run = LastRunLog();
    EXPECT_TRUE(Run.contains("Flash ESC#3") && Run.contains("Not started")) << Run.toStdString();
}

// A verify run stops inside the ESC being verified; nothing is written to any ESC.
TEST_F(EscFlashCancel, AVerifyRunStopsInsideTheESCAndWritesNothing) {
    const QByteArray Image = PutFirmware("T_32_9.hex", RevisionSection("", 32, 90));
    StartEscs({RevisionSection("Motor 1", 32, 90), RevisionSection("Motor 2", 32, 90),
               RevisionSection("Motor 3", 32, 90)});
    for (int Channel = 0; Channel < 3; ++Channel)
        Adapter->Engine().SetFlash(Channel, 8192, Image.mid(8192, EscSetupAt - 8192));
    ShowPage();
    ClearCommands();
    const auto VerifiedOnSecond = [&] {
        int Count = 0;
        for (const TFourWaySimCommand& C : Adapter->Engine().Commands())
            Count += C.Cmd == VerifyCmd4Way && C.Channel == 1 ? 1 : 0;
        return Count >= 8;
    };
    AbortWhen(VerifiedOnSecond);

    Page->VerifySelectedESC();
    PumpUntilIdle();
    EXPECT_TRUE(AbortWasEnabled);
    EXPECT_GE(StoppedMs, 0);
    EXPECT_LT(StoppedMs, CancelBoundMs);
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    const QString Text = Summary();
    EXPECT_TRUE(Text.contains("ESC#1: verified")) << Text.toStdString();
    EXPECT_TRUE(
        Text.contains("ESC#2: Verify \"TEST_TARGET\" Rev. 32.9 against 32.9 hex file "
                      "aborted"))
        << Text.toStdString();
    EXPECT_TRUE(Text.contains("ESC#3: not started")) << Text.toStdString();
    EXPECT_FALSE(Text.contains("ESC#2: verified")) << Text.toStdString();
}

// A bootloader line whose ESC does not answer keeps asking for it until the user cancels: the
// cancel of the run ends that too, and the ESC is reported as not started.
TEST_F(EscFlashCancel, TheBootloaderLinesEndlessSignOnEndsOnTheCancel) {
    PutFirmware("T_32_10.hex", RevisionSection("", 32, 100));
    StartOnLine(TEscLine::Bootloader, RevisionSection("Motor 1", 32, 90));
    Manager->DisconnectDevice(false);
    Sim->Vanish(600000);
    ClearCommands();
    AbortWhen([&] { return StatusText.contains("Please connect ESC and power up."); });

    Page->FlashSelectedESC();
    PumpUntilIdle();
    EXPECT_TRUE(AbortWasEnabled);
    EXPECT_GE(StoppedMs, 0);
    EXPECT_LT(StoppedMs, CancelBoundMs);
    EXPECT_EQ(EraseOrWriteCommands(), 0);
    EXPECT_TRUE(Summary().contains("ESC#1: not started")) << Summary().toStdString();
    EXPECT_FALSE(Manager->IsActionActive());
}

}  // namespace
