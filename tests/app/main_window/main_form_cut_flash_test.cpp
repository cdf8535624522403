// A flash cut at the end of its write, on every line, from the window's Flash and from the ESC
// Flash page: just after the image's setup page was programmed, the line is lost (its port gone,
// or what answers on it silent for good while the port stays) or the page reads back different.
// What the pilot is told names the time the flash ran, and a lost line is told in one box.

#include "app/one_esc_fixture.h"

#include "app/confirm_every_flash.h"
#include "foundation/util/stop_watch.h"

#include <QCheckBox>
#include <QRegularExpression>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t BootVerifyCmd = 0x04;
constexpr uint8_t FourWayVerifyCmd = 0x40;
// An ESC that went silent stays so for the whole test.
constexpr int DeadMs = 3600 * 1000;
constexpr int RunBoundMs = 60000;
constexpr int SetupPage = firmware_files::SetupAddress;
// The setup page is verified once when the ESC is marked, before the image, and again at the end.
constexpr int MarkerVerifies = 1;
// Enough failed verifies to outlast every retry of the link.
constexpr int EveryVerify = 1000;

enum class TRun { Window, Page };

// What meets the verify of the image's setup page: the line lost, or a difference found.
enum class TCut { Vanish, Silent, Differs };

struct TCutCase {
    TOneEscLine Line;
    TRun Run;
    TCut Cut;
};

std::string CaseName(const TCutCase& Case) {
    static constexpr const char* Cuts[] = {"Vanish", "Silent", "Differs"};
    return std::string(OneEscLineNames(Case.Line).Name) +
           (Case.Run == TRun::Window ? "Window" : "Page") + Cuts[static_cast<int>(Case.Cut)];
}

void PrintTo(const TCutCase& Case, std::ostream* Out) {
    *Out << CaseName(Case);
}

class CutFlashTest : public TOneEscFixture, public testing::WithParamInterface<TCutCase> {
  protected:
    void SetUp() override {
        TOneEscFixture::SetUp();
        PlugInEsc(GetParam().Line);
        ShortenWaitsSatOut();
    }

    // The ESC read, the Flash page shown over a newer firmware, and the window's own Flash
    // choosing that firmware with the pilot's Yes.
    QAction* ReadyToFlash(TfrmVorlekPlovixMain& Form) {
        QAction* Flash = nullptr;
        EXPECT_TRUE(
            ReadyToFlashNewerFirmware(Form, RunBoundMs, GetParam().Run == TRun::Page, Flash))
            << Shown().toStdString();
        return Flash;
    }

    // The verify of the setup page the image brings meets the case's cut.
    void CutAtTheImagesSetupPage() {
        const TCut Cut = GetParam().Cut;
        if (FLine == TOneEscLine::Bootloader) {
            if (Cut == TCut::Vanish)
                FBootloader->UnplugAt(BootVerifyCmd, SetupPage, MarkerVerifies);
            else if (Cut == TCut::Silent)
                FBootloader->VanishAt(BootVerifyCmd, SetupPage, DeadMs, MarkerVerifies);
            else
                FBootloader->FailVerifies(EveryVerify, SetupPage, MarkerVerifies);
            return;
        }
        if (Cut == TCut::Differs)
            Engine().AddFault(TFourWayFault::Status, EveryVerify, FourWayVerifyCmd,
                              FourWaySimAck::VerifyError, SetupPage, -1, MarkerVerifies);
        else
            Engine().AddFault(Cut == TCut::Vanish ? TFourWayFault::Vanish : TFourWayFault::Hang, 1,
                              FourWayVerifyCmd, 0, SetupPage, -1, MarkerVerifies);
    }

    bool Ended(TfrmVorlekPlovixMain& Form) const {
        if (!Idle(Form))
            return false;
        switch (GetParam().Cut) {
            case TCut::Vanish:
                return FRig->Unplugged() && !Form.Manager()->InterfaceConnected();
            case TCut::Silent:
                return (FLine == TOneEscLine::Bootloader ? FBootloader->VanishedAtMs() >= 0
                                                         : Engine().Hung()) &&
                       !Form.Manager()->InterfaceConnected();
            case TCut::Differs:
                return !FDialogs.Texts().filter(FailedIn()).isEmpty();
        }
        return false;
    }

    QString LostHead() const {
        return QString(GetParam().Cut == TCut::Vanish
                           ? "The device on port \"%1\" disappeared."
                           : "The device on port \"%1\" stopped answering.")
            .arg(FRig->DevicePath());
    }

    // What the flash of the ESC says it came to, with the seconds it names.
    static QRegularExpression FailedIn() {
        return QRegularExpression(R"(ESC#1: Flash "[^"]*" failed in (\d+\.\d+) s)");
    }

    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }

    TConfirmEveryFlash FConfirm;
};

TEST_P(CutFlashTest, TheFailureNamesTheTimeTheFlashRanAndALostLineOneBox) {
    TfrmVorlekPlovixMain& Form = Ready();
    QAction* Flash = ReadyToFlash(Form);
    CutAtTheImagesSetupPage();

    const int64_t Began = GetTickCount();
    Flash->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ended(Form); }, RunBoundMs)) << Shown().toStdString();
    const int64_t RanMs = GetTickCount() - Began;
    Settle(300);

    const QStringList Told = FDialogs.Texts().filter(FailedIn());
    ASSERT_EQ(Told.size(), 1) << Shown().toStdString();
    const QString Box = Told.first();
    const double Seconds = FailedIn().match(Box).captured(1).toDouble();
    // The whole image was written before the cut: the flash ran, and not longer than the action.
    EXPECT_GT(Seconds, 0.0) << Box.toStdString();
    EXPECT_LE(Seconds, (RanMs + 5) / 1000.0) << Box.toStdString();
    if (GetParam().Cut != TCut::Differs) {
        EXPECT_EQ(FDialogs.Texts().size(), 1) << "one box tells the lost line:\n"
                                              << Shown().toStdString();
        EXPECT_TRUE(Box.startsWith(LostHead())) << Box.toStdString();
    }
}

std::vector<TCutCase> EveryCut() {
    std::vector<TCutCase> Cases;
    for (const TOneEscLine Line :
         {TOneEscLine::Bootloader, TOneEscLine::FourWay, TOneEscLine::FlightCtrl})
        for (const TRun Run : {TRun::Window, TRun::Page})
            for (const TCut Cut : {TCut::Vanish, TCut::Silent, TCut::Differs})
                Cases.push_back({Line, Run, Cut});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(, CutFlashTest, testing::ValuesIn(EveryCut()),
                         [](const testing::TestParamInfo<TCutCase>& Info) {
                             return CaseName(Info.param);
                         });

}  // namespace
