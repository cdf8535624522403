// A 4-way adapter, or a flight controller in passthrough, that pauses once in the middle of Flash
// Selected ESC on the ESC Flash page: one verify of the image is answered past its time-out and
// past the emptying of the line after it. The adapter still answers, so the verify is tried again
// and the flash goes on to its end, whether or not the ESC has a unique id to be reconnected by;
// the line is not told as lost and the ESC is not left half-written.

#include "app/one_esc_fixture.h"

#include <QCheckBox>

#include <ostream>
#include <string>

namespace {

constexpr int RunBoundMs = 60000;
constexpr uint8_t FourWayVerifyCmd = 0x40;
constexpr int Code = firmware_files::CodeStart;

struct TLateVerifyCase {
    TOneEscLine Line;
    bool UniqueId;
    // Through a controller the probe after the time-out waits as long again, so the pause that
    // outlasts the emptied line is longer there.
    int PauseMs;
};

std::string CaseName(const TLateVerifyCase& Case) {
    return std::string(OneEscLineNames(Case.Line).Name) +
           (Case.UniqueId ? "WithUniqueId" : "WithoutUniqueId");
}

void PrintTo(const TLateVerifyCase& Case, std::ostream* Out) {
    *Out << CaseName(Case);
}

class LateFourWayReplyTest : public TOneEscFixture,
                             public testing::WithParamInterface<TLateVerifyCase> {
  protected:
    void SetUp() override {
        TOneEscFixture::SetUp();
        PlugInEsc(GetParam().Line);
        if (!GetParam().UniqueId)
            Engine().SetUniqueId(0, QByteArray(16, '\xFF'));
    }

    size_t VerifiesAt(int Address) const {
        size_t Count = 0;
        for (const TFourWaySimCommand& Command : Engine().Commands())
            Count += Command.Cmd == FourWayVerifyCmd && Command.Address == Address ? 1 : 0;
        return Count;
    }

    QString Shown() const { return FDialogs.Texts().join("\n|\n"); }
};

TEST_P(LateFourWayReplyTest, AFlashWhoseVerifyIsAnsweredLateGoesOnToItsEnd) {
    TfrmVorlekPlovixMain& Form = Ready();
    TfraESCFlash* Page = nullptr;
    QByteArray Image;
    ASSERT_TRUE(ReadOverNewerFirmware(Form, RunBoundMs, Page, Image)) << Shown().toStdString();
    FDialogs.OnShow = [this](const TMsgBoxRequest& Box) {
        if (Box.Buttons.Contains(TMsgDlgBtn::mbYes))
            FDialogs.Press(TMsgDlgBtn::mbYes);
    };
    Engine().ClearCommands();
    Engine().AddFault(TFourWayFault::Late, 1, FourWayVerifyCmd, GetParam().PauseMs, Code);

    Page->actFlashSelectedESC->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(Form) && !FDialogs.Boxes.empty(); }, RunBoundMs))
        << Shown().toStdString();
    Settle(300);

    EXPECT_TRUE(Form.Manager()->InterfaceConnected()) << Shown().toStdString();
    EXPECT_FALSE(Shown().contains("stopped answering")) << Shown().toStdString();
    EXPECT_TRUE(Shown().contains("Flashed \"") && Shown().contains("successfully"))
        << Shown().toStdString();
    EXPECT_EQ(VerifiesAt(Code), 2u) << "the late verify is tried again, once";
    const QByteArray Flash = Engine().Flash(0);
    EXPECT_TRUE(Flash.mid(Code, firmware_files::FullCode) ==
                Image.mid(Code, firmware_files::FullCode))
        << "the ESC holds the image written";
    EXPECT_EQ(Engine().Violations(), 0);
}

INSTANTIATE_TEST_SUITE_P(, LateFourWayReplyTest,
                         testing::Values(TLateVerifyCase{TOneEscLine::FourWay, false, 1200},
                                         TLateVerifyCase{TOneEscLine::FourWay, true, 1200},
                                         TLateVerifyCase{TOneEscLine::FlightCtrl, false, 2000},
                                         TLateVerifyCase{TOneEscLine::FlightCtrl, true, 2000}),
                         [](const testing::TestParamInfo<TLateVerifyCase>& Info) {
                             return CaseName(Info.param);
                         });

}  // namespace
