// A flight controller that is no use for the ESCs behind it, through the operations a user starts:
// one unplugged in the middle of Check or Read Setup is named as gone, with its port, and nothing
// goes on against the port; one whose active outputs have no ESC behind them is told apart from
// one without active outputs.

#include "operations/manager/fc_esc_fixture.h"

#include "foundation/util/stop_watch.h"

#include <functional>
#include <string>

namespace {

constexpr uint8_t FourWayCmdRead = 0x3A;
// The user is told within this long of the removal.
constexpr int64_t LostNoticeBoundMs = 3000;

class LostDeviceTest : public FcEscTest {
  protected:
    void SetUp() override {
        for (int Channel = 0; Channel < 4; ++Channel)
            PutEsc(Channel, setup_builder::MakeSection());
    }
};

// The operation a user starts, and whether the ESCs were found before it.
struct TLostCase {
    const char* Name;
    bool CheckedBefore;
    std::function<void(TVorlekInterfaceManager&)> Run;
};

class LostDuringOperationTest : public LostDeviceTest,
                                public testing::WithParamInterface<TLostCase> {};

TEST_P(LostDuringOperationTest, TheControllerIsNamedAsGoneAtOnceAndNothingGoesOn) {
    Connect();
    if (GetParam().CheckedBefore)
        ASSERT_TRUE(Manager->CheckMultiESC(1, 4, false));
    Dialogs.Boxes.clear();
    // The controller is pulled out while the first ESC's settings are read.
    Engine().AddFault(TFourWayFault::Vanish, 1, FourWayCmdRead);
    const int64_t Start = GetTickCount();

    GetParam().Run(*Manager);
    PumpUntilIdle();

    EXPECT_LT(GetTickCount() - Start, LostNoticeBoundMs);
    const QString Lost = "The device on port \"" + Rig.DevicePath() +
                         "\" disappeared.\nConnect it again, then press Connect.";
    EXPECT_EQ(Dialogs.Texts(), QStringList{Lost});
    EXPECT_EQ(Manager->LastResultMsg(), Lost);
    EXPECT_FALSE(Manager->InterfaceConnected());
    EXPECT_TRUE(Rig.Unplugged());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, LostDuringOperationTest,
    testing::Values(TLostCase{"Check", false,
                              [](TVorlekInterfaceManager& M) {
                                  M.DoBtnCheckMultiESC(false, true);
                              }},
                    TLostCase{"ReadSetup", true,
                              [](TVorlekInterfaceManager& M) { M.DoBtnReadSetup(false, true); }}),
    [](const testing::TestParamInfo<TLostCase>& Info) { return std::string(Info.param.Name); });

TEST_F(LostDeviceTest, ActiveOutputsWithoutAnESCBehindThemAreNotTakenForMissingOutputs) {
    // The firmware answers the passthrough with the count of ESCs it found: none.
    Sim->Configure([](TFcSimConfig& C) { C.PassthroughReply = QByteArray(1, 0); });
    Engine().SetChannelCount(0);
    Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
    PutOnLine(Rig);
    Manager->DoBtnReadSetup(false, true);
    PumpUntilIdle();
    EXPECT_FALSE(Manager->InterfaceConnected());
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Initialization of serial 4way interface failed!\n\nBetaflight reports 4 "
                          "active motor outputs, but no ESC answered behind the flight "
                          "controller.\nPlease check the power and wiring of the ESCs!"});
}

}  // namespace
