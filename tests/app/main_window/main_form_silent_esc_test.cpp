// The bootloader line holds one ESC on a serial adapter: an ESC whose power is cut while the
// adapter stays is the whole line gone silent. A Write Setup or a Read Setup that meets it is told
// as a lost line: one box headed by the port, nothing after it, and no advice to reflash an ESC
// whose settings alone were being written.

#include "app/one_esc_fixture.h"

#include <ostream>
#include <string>

namespace {

constexpr uint8_t BootProgramCmd = 0x01;
constexpr uint8_t BootReadCmd = 0x03;
// An ESC that went silent stays so for the whole test.
constexpr int DeadMs = 3600 * 1000;
constexpr int RunBoundMs = 60000;

struct TSilentCase {
    const char* Name;
    const char* Action;
    uint8_t Cmd;  // the bootloader command at the setup address that finds the ESC without power
    // What the box must say about the ESC after the port's head; empty: nothing of its own.
    const char* Outcome;
};

void PrintTo(const TSilentCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class SilentBootloaderEscTest : public TOneEscFixture,
                                public testing::WithParamInterface<TSilentCase> {
  protected:
    void SetUp() override {
        TOneEscFixture::SetUp();
        PlugInEsc(TOneEscLine::Bootloader);
        ShortenWaitsSatOut();
        FWatchdog.SetBound(RunBoundMs);
    }

    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }
};

TEST_P(SilentBootloaderEscTest, OneBoxHeadedByThePortTellsTheLineStoppedAnswering) {
    TfrmVorlekPlovixMain& Form = Ready();
    ReadSetup(Form);
    TVorlek& Work = *Form.Manager()->VorlekWork();
    Work.Set_Eep_Pgm_Temp_Prot(Work._Eep_Pgm_Temp_Prot() == 3 ? 4 : 3);
    FDialogs.Boxes.clear();
    FBootloader->VanishAt(GetParam().Cmd, firmware_files::SetupAddress, DeadMs);

    BarChild<QAction>(Form, GetParam().Action)->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return FBootloader->VanishedAtMs() >= 0 && Idle(Form) &&
                   !Form.Manager()->InterfaceConnected();
        },
        RunBoundMs))
        << "the action to end with the ESC silent and the interface closed; boxes: "
        << Shown().toStdString();
    Settle(300);

    const QString Head =
        QString("The device on port \"%1\" stopped answering.").arg(FRig->DevicePath());
    ASSERT_EQ(FDialogs.Texts().size(), 1) << Shown().toStdString();
    const QString Box = FDialogs.Texts().first();
    EXPECT_TRUE(Box.startsWith(Head)) << Box.toStdString();
    EXPECT_TRUE(Box.contains(GetParam().Outcome)) << Box.toStdString();
    EXPECT_FALSE(Box.contains("reflash")) << Box.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    , SilentBootloaderEscTest,
    testing::Values(TSilentCase{"WriteSetup", "actWriteSetup", BootProgramCmd,
                                "Write Failed. The connection was lost during the write."},
                    TSilentCase{"ReadSetup", "actReadSetup", BootReadCmd, ""}),
    [](const testing::TestParamInfo<TSilentCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
