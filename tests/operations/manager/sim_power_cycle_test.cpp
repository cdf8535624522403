// The single-ESC walkthrough of the README, repeated against the simulator program a person
// starts: Disconnect starts the ESC's firmware; the next Connect waits ("Please connect ESC and
// power up.") until the ESC is back in its bootloader, by its power cycle after a while or at
// once on SIGUSR1.

#include "operations/manager/manager_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <functional>

namespace {

class EscSimProgramTest : public ManagerTest {
  protected:
    ~EscSimProgramTest() override {
        Manager->DoBtnDisconnect();
        FProgram.terminate();
        FProgram.waitForFinished(5000);
    }

    // Starts the simulator program with Options on a port the manager lists and selects.
    void Start(const QStringList& Options) {
        const QString Path = FDir.path() + "/ttySIM0";
        FProgram.start(VORLEK_ESC_SIM_PROGRAM, Options + QStringList{"--link", Path});
        ASSERT_TRUE(FProgram.waitForReadyRead(10000));
        ASSERT_EQ(QString::fromLocal8Bit(FProgram.readLine()).trimmed(), Path);
        SerialLayerTesting::SetDeviceTable(QStringLiteral(VORLEK_FIXTURES_DIR "/rig_drivers"),
                                           FDir.path());
        Manager->SetESCInterfacetype(TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf);
        Manager->EnumComPorts(false, false);
        Manager->SetPort(Path);
        ASSERT_GE(Manager->PortIndex(), 0);
    }
    // Connects and disconnects once, which leaves the ESC in its firmware; then gives the time
    // the next Connect took to reach the ESC's bootloader. Meanwhile runs just before it.
    int64_t SecondConnectMs(const std::function<void()>& Meanwhile = {}) {
        Manager->DoBtnConnect();
        PumpUntilIdle();
        EXPECT_TRUE(Manager->DeviceConnected());
        Manager->DoBtnDisconnect();
        PumpUntilIdle();
        EXPECT_FALSE(Manager->InterfaceConnected());
        if (Meanwhile)
            Meanwhile();
        QElapsedTimer Timer;
        Timer.start();
        Manager->DoBtnConnect();
        PumpUntilIdle();
        EXPECT_TRUE(Manager->DeviceConnected());
        return Timer.elapsed();
    }

    QProcess FProgram;
};

TEST_F(EscSimProgramTest, TheEscIsBackInItsBootloaderAfterItsPowerCycle) {
    Start({"--power-cycle", "1000"});
    const int64_t Ms = SecondConnectMs();
    EXPECT_GE(Ms, 500);
    EXPECT_LT(Ms, 5000);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(EscSimProgramTest, WithoutPowerCycleTheEscStaysInItsFirmwareUntilSigusr1) {
    Start({"--power-cycle", "-1"});
    const int64_t Ms = SecondConnectMs([this] {
        QTimer::singleShot(1500,
                           [this] { kill(static_cast<pid_t>(FProgram.processId()), SIGUSR1); });
    });
    EXPECT_GE(Ms, 1400);
    EXPECT_LT(Ms, 6000);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

}  // namespace
