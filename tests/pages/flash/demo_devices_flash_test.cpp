// The README's walkthrough of the ESC Flash page: each demo device of demo_sim, connected and read
// as the user does it, takes the firmware file that "demo_firmware FILE" writes on every ESC.

#include "pages/flash/esc_flash_fixture.h"

#include "demo/demo_devices.h"
#include "demo/demo_firmware_file.h"

#include <gmock/gmock.h>

#include <ostream>

namespace {

enum class TDemoDevice { FlightCtrl, FourWay, Bootloader };

struct TDemoCase {
    const char* Name;
    TDemoDevice Device;
    TESCInterfaceType Interface;
    int EscCount;
};

// Names the case in the test's description.
void PrintTo(const TDemoCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class DemoDeviceFlash : public EscFlashPageTest, public testing::WithParamInterface<TDemoCase> {
  protected:
    // The device on the line, connected and its ESCs read with Connect and Read Setup.
    void ConnectAndRead(const TDemoCase& Case) {
        switch (Case.Device) {
            case TDemoDevice::FlightCtrl:
                Line = TEscLine::FlightCtrl;
                FlightCtrl = DemoFlightController(false);
                Rig = std::make_unique<TPtyRig>(FlightCtrl);
                break;
            case TDemoDevice::FourWay:
                Line = TEscLine::FourWay;
                Adapter = DemoFourWayAdapter();
                Rig = std::make_unique<TPtyRig>(Adapter);
                break;
            case TDemoDevice::Bootloader:
                Line = TEscLine::Bootloader;
                Sim = DemoBootloaderEsc();
                Rig = std::make_unique<TPtyRig>(Sim);
                break;
        }
        ASSERT_TRUE(Manager->SetESCInterfacetype(Case.Interface));
        PutOnLine(*Rig);
        Manager->DoBtnConnect();
        ASSERT_TRUE(Manager->InterfaceConnected()) << Dialogs.Texts().join('|').toStdString();
        Manager->DoBtnReadSetup(false, false);
        PumpUntilIdle();
        ASSERT_EQ(Manager->GetESCTargetsCount(), Case.EscCount)
            << Dialogs.Texts().join('|').toStdString();
        Dialogs.Boxes.clear();
    }
};

// Every ESC is offered the file; the first and the last are flashed (the ESCs between are made
// alike and would only make the test longer).
TEST_P(DemoDeviceFlash, TheDemoFirmwareFileFlashesTheDevicesESCs) {
    const TDemoCase& Case = GetParam();
    ASSERT_TRUE(SaveDemoFirmware(HexDir + "DEMO_ESC_32_10.hex"));
    ConnectAndRead(Case);
    ShowPage();
    LogSwitchOn();
    const auto Flashed = [&Case](int Esc) { return Esc == 1 || Esc == Case.EscCount; };
    for (int Esc = 1; Esc <= Case.EscCount; ++Esc) {
        SCOPED_TRACE(Esc);
        EXPECT_EQ(Label(Esc), "DEMO_ESC Rev 32.9");
        EXPECT_THAT(Items(Esc), testing::Contains(QString("32.10 (ext. file)")));
        ASSERT_TRUE(Page->Row(Esc).CheckFlash->isChecked());
        Page->Row(Esc).CheckFlash->setChecked(Flashed(Esc));
    }

    Page->FlashSelectedESC();
    PumpUntilIdle();
    const QString Shown = Dialogs.Texts().join('|');
    EXPECT_FALSE(Shown.contains("Found different MCU classes!")) << Shown.toStdString();
    const QString Run = LastRunLog();
    EXPECT_TRUE(Run.startsWith("Flash:blue+ Vorlek:fuchsia+OK:green{")) << Run.toStdString();
    Page->UpdateWorkspace();
    for (int Esc = 1; Esc <= Case.EscCount; ++Esc) {
        SCOPED_TRACE(Esc);
        if (!Flashed(Esc)) {
            EXPECT_EQ(Label(Esc), "DEMO_ESC Rev 32.9");
            continue;
        }
        EXPECT_TRUE(Run.contains(QString("Flash ESC#%1:blue+#%1:green+OK:green").arg(Esc)))
            << Run.toStdString();
        EXPECT_TRUE(Shown.contains(QString("ESC#%1: Flashed \"DEMO_ESC\" successfully").arg(Esc)))
            << Shown.toStdString();
        EXPECT_EQ(Label(Esc), "DEMO_ESC Rev 32.10");
    }
    EXPECT_EQ(Violations(), 0);
}

INSTANTIATE_TEST_SUITE_P(, DemoDeviceFlash,
                         testing::Values(TDemoCase{"FlightCtrl", TDemoDevice::FlightCtrl,
                                                   TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf, 4},
                                         TDemoCase{"FourWay", TDemoDevice::FourWay,
                                                   TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf, 4},
                                         TDemoCase{"Bootloader", TDemoDevice::Bootloader,
                                                   TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf, 1}),
                         [](const testing::TestParamInfo<TDemoCase>& Info) {
                             return std::string(Info.param.Name);
                         });

}  // namespace
