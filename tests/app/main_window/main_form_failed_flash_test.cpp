// A flash whose write fails while the line stays, on every line, from the window's Flash and from
// the ESC Flash page: the verify of a block of the application keeps finding a difference, the
// ESC refuses to write a block, or the settings section cannot be read before anything is
// written. What the pilot is told names the reason, and says that the ESC is to be flashed again
// wherever the write left it marked or half-written, and only there.

#include "app/one_esc_fixture.h"

#include "app/confirm_every_flash.h"

#include <QRegularExpression>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t FourWayReadCmd = 0x3A;
constexpr uint8_t FourWayWriteCmd = 0x3B;
constexpr uint8_t FourWayVerifyCmd = 0x40;
constexpr int RunBoundMs = 60000;
// A block of the application past its first: every line writes and verifies a piece from there.
constexpr int FailingBlock = 0x2400;
// Enough failures to outlast every retry of the link.
constexpr int Always = 1000;
// The settings section is read once by the run before the flash; the next read is the one that
// marks the ESC before anything is erased.
constexpr int ReadsBeforeTheMark = 1;

enum class TRun { Window, Page };

enum class TFailure {
    VerifyDiffers,  // the verify of the block finds a difference, each time
    WriteRefused,   // the ESC refuses to write the block
    MarkUnread,     // the section to mark cannot be read: nothing is written
};

struct TFailedFlashCase {
    TOneEscLine Line;
    TRun Run;
    TFailure Failure;
};

std::string CaseName(const TFailedFlashCase& Case) {
    static constexpr const char* Failures[] = {"VerifyDiffers", "WriteRefused", "MarkUnread"};
    return std::string(OneEscLineNames(Case.Line).Name) +
           (Case.Run == TRun::Window ? "Window" : "Page") +
           Failures[static_cast<int>(Case.Failure)];
}

void PrintTo(const TFailedFlashCase& Case, std::ostream* Out) {
    *Out << CaseName(Case);
}

class FailedFlashTest : public TOneEscFixture,
                        public testing::WithParamInterface<TFailedFlashCase> {
  protected:
    void SetUp() override {
        TOneEscFixture::SetUp();
        PlugInEsc(GetParam().Line);
        FWatchdog.SetBound(RunBoundMs);
    }

    void Fail() {
        const TFailure Failure = GetParam().Failure;
        if (FLine == TOneEscLine::Bootloader) {
            ASSERT_EQ(Failure, TFailure::VerifyDiffers) << "no such fault on the bootloader line";
            FBootloader->FailVerifies(Always, FailingBlock);
            return;
        }
        switch (Failure) {
            case TFailure::VerifyDiffers:
                Engine().AddFault(TFourWayFault::Status, Always, FourWayVerifyCmd,
                                  FourWaySimAck::VerifyError, FailingBlock);
                break;
            case TFailure::WriteRefused:
                Engine().AddFault(TFourWayFault::Status, Always, FourWayWriteCmd,
                                  FourWaySimAck::GeneralError, FailingBlock);
                break;
            case TFailure::MarkUnread:
                Engine().AddFault(TFourWayFault::Status, Always, FourWayReadCmd,
                                  FourWaySimAck::GeneralError, firmware_files::SetupAddress, -1,
                                  ReadsBeforeTheMark);
                break;
        }
    }

    QByteArray EscFlash() const {
        return FLine == TOneEscLine::Bootloader ? FBootloader->Flash() : Engine().Flash(0);
    }

    QString Reason() const {
        switch (GetParam().Failure) {
            case TFailure::VerifyDiffers:
                return "Flash verify failed.";
            case TFailure::WriteRefused:
            case TFailure::MarkUnread:
                return "Failed to write/verify flash!";
        }
        return QString();
    }

    // What the flash of the ESC says it came to: the seconds it ran and the reason.
    static QRegularExpression FailedIn() {
        return QRegularExpression(R"(ESC#1: Flash "[^"]*" failed in \d+\.\d+ s\n([^\n]*))");
    }

    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }

    TConfirmEveryFlash FConfirm;
};

TEST_P(FailedFlashTest, TheSummaryNamesTheReasonAndAHalfWrittenESCsWayBack) {
    TfrmVorlekPlovixMain& Form = Ready();
    QAction* Flash = nullptr;
    ASSERT_TRUE(ReadyToFlashNewerFirmware(Form, RunBoundMs, GetParam().Run == TRun::Page, Flash))
        << Shown().toStdString();
    const QByteArray Before = EscFlash();
    ASSERT_NO_FATAL_FAILURE(Fail());

    Flash->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Idle(Form) && !FDialogs.Texts().filter(FailedIn()).isEmpty(); }, RunBoundMs))
        << Shown().toStdString();
    Settle(300);

    const QStringList Told = FDialogs.Texts().filter(FailedIn());
    ASSERT_EQ(Told.size(), 1) << Shown().toStdString();
    const QString Box = Told.first();
    EXPECT_EQ(FailedIn().match(Box).captured(1), Reason()) << Box.toStdString();
    const bool Written = GetParam().Failure != TFailure::MarkUnread;
    EXPECT_EQ(Box.contains("ESC#1: interrupted - flash again to recover"), Written)
        << Box.toStdString();
    if (Written) {
        EXPECT_EQ(Form.Manager()->Vorlek_stored(1)->_Eep_Name(), "**FLASH*FAILED**")
            << "the rescan finds the ESC marked";
    } else {
        EXPECT_EQ(EscFlash(), Before) << "nothing went to the ESC";
    }
}

std::vector<TFailedFlashCase> EveryFailure() {
    std::vector<TFailedFlashCase> Cases;
    for (const TRun Run : {TRun::Window, TRun::Page}) {
        Cases.push_back({TOneEscLine::Bootloader, Run, TFailure::VerifyDiffers});
        for (const TOneEscLine Line : {TOneEscLine::FourWay, TOneEscLine::FlightCtrl})
            for (const TFailure Failure :
                 {TFailure::VerifyDiffers, TFailure::WriteRefused, TFailure::MarkUnread})
                Cases.push_back({Line, Run, Failure});
    }
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(, FailedFlashTest, testing::ValuesIn(EveryFailure()),
                         [](const testing::TestParamInfo<TFailedFlashCase>& Info) {
                             return CaseName(Info.param);
                         });

}  // namespace
