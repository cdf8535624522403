// The port chosen for the user: the one in use, the remembered one, or one whose name suggests
// the device; the signal-strength suffix; the scan timer.

#include "operations/manager/manager_fixture.h"

#include "common/test_files.h"

#include <QDir>
#include <QTimer>

namespace {

// Each case pairs a friendly name with what should remain. The bracketed suffix goes together with
// the one character before it, whatever that character is, so "x[rssi" leaves nothing. The
// bracket's letter case does not matter. A name that begins with the bracket is left whole, and an
// empty name stays empty.
TEST(StripRSSI, CutsTheSuffixAndTheCharacterBeforeIt) {
    struct TCase {
        const char* Name;
        const char* Stripped;
    };
    for (const TCase& Case : {TCase{"VorlekLink [rssi -40]", "VorlekLink"},
                              TCase{"VorlekLink [RSSI -71dB]", "VorlekLink"},
                              TCase{"[rssi -40] at the start", "[rssi -40] at the start"},
                              TCase{"x[rssi", ""}, TCase{"plain", "plain"}, TCase{"", ""}})
        EXPECT_EQ(TVorlekInterfaceManager::StripRSSIfromPortFriendlyName(Case.Name),
                  QString(Case.Stripped))
            << Case.Name;
}

// Ports of chosen names: one driver line per name prefix, in list order.
class PortChoiceTest : public ManagerTest {
  protected:
    // UsePorts puts one device file per prefix under FDir/root and writes one driver-table line
    // per prefix. It then points the serial layer at that table and root. Each call rewrites the
    // table, so only the prefixes of the latest call are in it.
    void UsePorts(const QStringList& Prefixes) {
        const QString Root = FDir.path() + "/root";
        QByteArray Table;
        for (const QString& Prefix : Prefixes) {
            // Every prefix used here starts with "/dev", so that directory must exist before the
            // device file is put into it.
            QDir().mkpath(Root + "/dev");
            PutFile(Root + Prefix + "0");
            // QString::arg pads to fixed columns: a negative width pads on the right and a
            // positive one on the left. For "/dev/ttyUSB" the line is "drv" plus 18 spaces, then
            // "/dev/ttyUSB" plus 3 spaces, then "  166", then " 0-255 serial".
            Table += QString("%1%2%3 0-255 serial\n")
                         .arg("drv", -21)
                         .arg(Prefix, -14)
                         .arg(166, 5)
                         .toLatin1();
        }
        PutFile(FDir.path() + "/drivers", Table);
        // From here on, port enumeration reads this table and looks for device files under Root.
        SerialLayerTesting::SetDeviceTable(FDir.path() + "/drivers", Root);
    }
    // This is the path UsePorts created. For example, PortName("/dev/ttyACM") is
    // "<dir>/root/dev/ttyACM0", and the later tests expect the manager to list and report the port
    // under this same name.
    QString PortName(const QString& Prefix) const { return FDir.path() + "/root" + Prefix + "0"; }
    // Remembered ports are written here under the "Interface" section before a manager reads them.
    TMainIniFile& Ini() { return *GetMainIniFile(); }
};

TEST_F(PortChoiceTest, KeywordsChooseTheLastMatchingPortOfTheKind) {
    struct TCase {
        TESCInterfaceType Kind;
        QStringList Ports;
        int32_t Chosen;
    };
    // Chosen is the expected index into Ports, or -1 for none. For the CF kind both "Matek" and
    // "STM32_" match, and the later one wins. "KISS" matches alone. For the 4wif kind neither
    // "ttyS" nor "ttyACM" matches, so nothing is chosen.
    const TCase Cases[] = {
        {TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf, {"/dev/ttyMatek", "/dev/ttySTM32_"}, 1},
        {TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf, {"/dev/ttyKISS", "/dev/ttyACM"}, 0},
        {TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf, {"/dev/ttyS", "/dev/ttyACM"}, -1},
        {TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf, {"/dev/ttyS", "/dev/Arduino"}, 1},
        {TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf, {"/dev/ttyUSB", "/dev/ttyS"}, 0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Ports.join(',').toStdString());
        UsePorts(Case.Ports);
        // A fresh manager per case has no port in use, so the choice of an earlier case cannot
        // carry over.
        TVorlekInterfaceManager Other(nullptr);
        Other.SetESCInterfacetype(Case.Kind);
        Other.EnumComPorts(false, false);
        EXPECT_EQ(Other.PortIndex(), Case.Chosen);
    }
}

TEST_F(PortChoiceTest, RememberedPortWinsOverKeywordsAndSurvivesASuffix) {
    UsePorts({"/dev/ttyMatek", "/dev/ttySTM32_", "/dev/ttyACM"});
    // For the CF kind the remembered port sits under "FC-4wif_ComPort". Without it, the keyword
    // ports would give index 1, as in the test above.
    Ini().WriteString("Interface", "FC-4wif_ComPort", PortName("/dev/ttyACM"));
    Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
    EXPECT_TRUE(Events.contains("KindChange"));
    Events.clear();
    Manager->EnumComPorts(false, false);
    EXPECT_EQ(Manager->PortIndex(), 2);
    // Enumeration reports only these two events; the kind change was cleared before it.
    EXPECT_EQ(Events, QStringList({"BeforeEnum", "AfterEnum"}));
    EXPECT_EQ(Manager->IndexOfPort(PortName("/dev/ttyACM")), 2);
    // An empty name matches no port.
    EXPECT_EQ(Manager->IndexOfPort(""), -1);

    // The port in use is kept over the remembered one.
    Manager->SetPortIndex(0);
    // Index 0 is neither the remembered port nor a keyword port, so keeping it shows that the port
    // in use comes first.
    Manager->EnumComPorts(false, false);
    EXPECT_EQ(Manager->PortIndex(), 0);

    // Remembered "..." (never stored) matches no port.
    Ini().WriteString("Interface", "FC-4wif_ComPort", "...");
    // A new manager has no port in use, so the remembered value is its only source.
    TVorlekInterfaceManager Other(nullptr);
    Other.SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
    EXPECT_EQ(Other.RestoreInterfacePortIndex(), -1);
}

// The key prefix follows the kind. Modified() being false shows that StoreInterfacePort writes the
// file at once instead of leaving changes pending.
TEST_F(PortChoiceTest, StoringThePortWritesTheKindsKeysAndTheFile) {
    UsePorts({"/dev/ttyMatek"});
    Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
    Manager->EnumComPorts(false, false);
    Manager->SetBaudrate(256000);
    Manager->StoreInterfacePort();
    EXPECT_FALSE(Ini().Modified());
    const QByteArray File = FileBytes(sSettingsDir + "VorlekPlovix32xl.ini");
    EXPECT_TRUE(File.contains(("FC-4wif_ComPort=" + PortName("/dev/ttyMatek")).toUtf8()));
    EXPECT_TRUE(File.contains("FC-4wif_Baudrate=256000"));
}

// With auto scan on, the first tick enumerates and chooses ttyUSB0. It also starts the timer with
// a 2000 ms interval.
TEST_F(PortChoiceTest, ScanTimerTestsThePortAndReEnumeratesOnlyWhenItHasGone) {
    UsePorts({"/dev/ttyUSB"});
    Manager->SetAutoPortScan(true);
    Manager->SetESCInterfacetype(TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf);
    Manager->DoOnEnumComPortsTimer();
    EXPECT_EQ(Manager->PortIndex(), 0);
    EXPECT_TRUE(Manager->ComportListTimer()->isActive());
    EXPECT_EQ(Manager->ComportListTimer()->interval(), 2000);

    Events.clear();
    Manager->DoOnEnumComPortsTimer();
    // Events stays empty, which shows the tick only checked that the chosen port still exists.
    EXPECT_TRUE(Events.isEmpty()) << "port still there: nothing enumerated";

    QFile::remove(PortName("/dev/ttyUSB"));
    Manager->DoOnEnumComPortsTimer();
    // Once the port has gone, the tick enumerates again and no port is chosen.
    EXPECT_EQ(Events, QStringList({"BeforeEnum", "AfterEnum"}));
    EXPECT_EQ(Manager->PortIndex(), -1);
    // A port that vanishes during a scan raises no message box.
    EXPECT_TRUE(Dialogs.Boxes.empty());

    Manager->SetAutoPortScan(false);
    Manager->DoOnEnumComPortsTimer();
    // With auto scan off, the next tick stops the timer.
    EXPECT_FALSE(Manager->ComportListTimer()->isActive());
}

// A board that restarts is gone from the list for a second or three: its port stays chosen,
// neither the remembered port nor the keyword's nor the first takes its place, and it is chosen
// again when it is back. Connect meanwhile says that it is missing.
TEST_F(PortChoiceTest, AChosenPortThatGoesStaysChosenUntilItIsBack) {
    UsePorts({"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"});
    // For the Com kind the remembered key is "VKBif_ComPort", and it names ttyS0 at index 0. That
    // is a candidate that must not replace the missing port.
    Ini().WriteString("Interface", "VKBif_ComPort", PortName("/dev/ttyS"));
    Manager->SetAutoPortScan(true);
    Manager->SetESCInterfacetype(TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf);
    Manager->EnumComPorts(false, false);
    // The user's own choice, ACM at index 2, overrides the remembered one.
    Manager->SetPort(PortName("/dev/ttyACM"));
    ASSERT_EQ(Manager->PortIndex(), 2);

    QFile::remove(PortName("/dev/ttyACM"));
    // Three scans stand for the seconds a restarting board is gone. Each scan must keep the index
    // at -1 and keep naming the missing path.
    for (int Scan = 0; Scan < 3; ++Scan) {
        Manager->DoOnEnumComPortsTimer();
        EXPECT_EQ(Manager->PortIndex(), -1);
        EXPECT_EQ(Manager->MissingPort(), PortName("/dev/ttyACM"));
    }
    // Listed anew by hand ("..."), it is still the chosen one.
    Manager->EnumComPorts(false, false);
    EXPECT_EQ(Manager->PortIndex(), -1);

    const QString Missing = "Port \"" + PortName("/dev/ttyACM") + "\" is missing.";
    // Connect refuses and shows one dialog. LastResultMsg keeps only the first sentence of that
    // dialog.
    EXPECT_FALSE(Manager->DoConnectInterface());
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{Missing + "\n\nIt stays chosen and is used again as soon as it "
                                    "is back (a board that restarts is gone for a few "
                                    "seconds)."});
    EXPECT_EQ(Manager->LastResultMsg(), Missing);
    EXPECT_EQ(Manager->PortIndex(), -1);

    PutFile(PortName("/dev/ttyACM"));
    Manager->DoOnEnumComPortsTimer();
    // The first scan that finds the file again restores index 2 and clears MissingPort.
    EXPECT_EQ(Manager->PortIndex(), 2);
    EXPECT_TRUE(Manager->MissingPort().isEmpty());
    EXPECT_EQ(Manager->GetPortFriendlyName(), PortName("/dev/ttyACM"));
}

// A simulator started after the program, at a path named in VORLEK_EXTRA_PORTS, is listed at
// the next scan, also while another port is chosen and present.
TEST_F(PortChoiceTest, AnExtraPortThatAppearsLaterIsListedAtTheNextScan) {
    UsePorts({"/dev/ttyUSB"});
    const QString Extra = FDir.path() + "/later";
    // The variable names a path that does not exist yet, so the first scan lists only ttyUSB0.
    qputenv(TLComPort::ExtraPortsVariable, Extra.toLocal8Bit());
    Manager->SetAutoPortScan(true);
    Manager->SetESCInterfacetype(TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf);
    Manager->DoOnEnumComPortsTimer();
    ASSERT_EQ(Manager->PortIndex(), 0);
    QStringList List;
    Manager->GetComPortFriendlyList(List);
    EXPECT_EQ(List, QStringList{PortName("/dev/ttyUSB")});

    PutFile(Extra);
    Manager->DoOnEnumComPortsTimer();
    Manager->GetComPortFriendlyList(List);
    // The variable is cleared right after the last scan, so the tests that follow see no extra
    // path.
    qunsetenv(TLComPort::ExtraPortsVariable);
    EXPECT_EQ(List, QStringList({PortName("/dev/ttyUSB"), Extra}));
    // The port already chosen keeps index 0; the extra entry is appended after it.
    EXPECT_EQ(Manager->PortIndex(), 0);
}

TEST_F(PortChoiceTest, BaudRateListsByKind) {
    QStringList List;
    Manager->SetESCInterfacetype(TESCInterfaceType::_M_Vorlek32_VKB_CF_Intf);
    // The CF kind gives 8 rates ending at 460800, and the true flag gives 16.
    Manager->GetBaudrateList(List, false);
    EXPECT_EQ(List.last(), "460800");
    EXPECT_EQ(List.size(), 8);
    Manager->GetBaudrateList(List, true);
    EXPECT_EQ(List.size(), 16);
    Manager->SetESCInterfacetype(TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf);
    Manager->GetBaudrateList(List, false);
    // This equality would fail if earlier entries were still in List, which shows that each call
    // replaces the list's contents.
    EXPECT_EQ(List, StandardBaudrateList());
}

}  // namespace
