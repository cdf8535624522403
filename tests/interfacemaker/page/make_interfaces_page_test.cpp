/*
 * Drives the make-interfaces page against simulated STK500 bootloaders on pseudo-terminal lines
 * and checks what it flashes and what it says. Each test writes firmware hex files into temporary
 * folders that stand in for the program's two firmware folders. It starts a version 1 or version 2
 * simulator on a rig whose line is the only listed port, builds the page on that port, and sets
 * the board and kind by changing a widget and then calling its handler. TScriptedMsgDialogs holds
 * the text of every message box and gives the scripted answers, so each test checks the boxes'
 * texts in order and what the simulator ended up holding.
 */
#include "interfacemaker/page/make_interfaces_page.h"

#include "interfacemaker/stk500/stk500_rig.h"

#include "common/test_files.h"
#include "foundation/store/app_paths.h"
#include "foundation/tables/arduino_boards.h"
#include "links/serial/serial_layer.h"
#include "operations/hex/hex_file.h"
#include "sim/stk500v1_sim.h"
#include "sim/stk500v2_sim.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Rows of the board combo box; the tests also use them as indexes into _ArduinoBoardInfos, so the
// two lists must stay in the same order.
constexpr int Mega2560 = 6;
constexpr int Leonardo = 8;
constexpr int Uno = 0;

// Keeps only the file names, so expectations do not depend on where the temporary root lies.
QStringList FileNames(const QStringList& Paths) {
    QStringList Names;
    for (const QString& Path : Paths)
        Names << QFileInfo(Path).fileName();
    return Names;
}

// The page on its own serial port, the interface folders in a temporary place.
class MakeInterfacesPageTest : public testing::Test {
  protected:
    // Points the program's two firmware folder globals at fresh folders under Root; the trailing
    // slash lets tests append a file name directly.
    void SetUp() override {
        StopWatchTesting::SetFastPauses(true);
        sArduino4wifDir = Folder(QStringLiteral("Arduino4w-if"));
        sArduino1WireHexDir = Folder(QStringLiteral("Arduino1Wire"));
    }
    // The page goes before the rig whose line its port was given. The folder globals are cleared
    // because Root and its folders are deleted with the fixture.
    void TearDown() override {
        Page.reset();
        Rig.reset();
        ResetDeviceTable();
        StopWatchTesting::SetFastPauses(false);
        sArduino4wifDir.clear();
        sArduino1WireHexDir.clear();
    }
    // mkpath also creates missing parents and does nothing if the folder exists; the result ends
    // in '/'.
    QString Folder(const QString& Name) {
        QDir(Root.path()).mkpath(Name);
        return Root.filePath(Name) + QLatin1Char('/');
    }
    // Writes Image as an Intel hex file whose data starts at address 0.
    static void PutHex(const QString& Path, const QByteArray& Image) {
        ASSERT_TRUE(SaveBinAsHexFile(Image, 0, Path, false));
    }
    // The simulator is shared between the test and the rig, so the test can arm faults and read
    // its flash. The rig is entered in the device table, which is where the page's port list comes
    // from.
    template <typename TSim, typename TConfig>
    std::shared_ptr<TSim> StartSim(const TConfig& Config) {
        auto Sim = std::make_shared<TSim>(Config);
        Rig = std::make_unique<TPtyRig>(Sim);
        UseRigDeviceTable(*Rig);
        return Sim;
    }
    // The page as the main window shows it, the rig's line as the main window's port.
    TfraMakeInterfaces& ShowPage() {
        // Without a rig the page gets an empty port path; MissingFileOrPortIsSaid relies on this.
        Page = std::make_unique<TfraMakeInterfaces>(nullptr);
        Page->resize(760, 420);
        Page->Init(Rig ? Rig->DevicePath() : QString(), false);
        return *Page;
    }
    void ChooseBoard(int Index) {
        // The handler is called by hand after the index changes, so the page updates its baud
        // rate, files and button right away.
        auto* Boards = Page->findChild<QComboBox*>(QStringLiteral("ccbArduinoBoards"));
        Boards->setCurrentIndex(Index);
        Page->ccbArduinoBoardsChange();
    }
    void Choose1Wire() {
        // Switches the page from the 4way-interface kind to the 1-wire kind, whose files come from
        // the 1-wire folder.
        Page->findChild<QRadioButton*>(QStringLiteral("rdbtnMakeArduinoBLBootloader"))
            ->setChecked(true);
        Page->rdbtnMakeArduinoClick();
    }
    // The Mega's 1-wire firmware Image, flashed as a user does (Yes to the question, whose
    // default is No); the board's simulator.
    std::shared_ptr<TStk500v2Sim> FlashMega(const QByteArray& Image) {
        // The page looks for a file named after the board's FileID in the 1-wire folder, so this
        // name is the one it picks for the Mega.
        PutHex(sArduino1WireHexDir + "Arduino1Wire_Mega_2560_ADK.hex", Image);
        auto Sim = StartSim<TStk500v2Sim>(TStk500v2SimConfig());
        TfraMakeInterfaces& P = ShowPage();
        ChooseBoard(Mega2560);
        Choose1Wire();
        // Earlier boxes are dropped so that Texts() holds only this flash's confirmation and
        // result.
        Dialogs.Boxes.clear();
        Dialogs.Press(TMsgDlgBtn::mbYes);
        // A thousand answers each due within its window of real time: on a busy machine the
        // simulator's thread can miss one. With the program clock frozen the windows count only
        // the program's own pauses, and every answer is read whenever it comes.
        StopWatchTesting::SetFrozenClock(true);
        // The clock thaws when the function returns, even if the click throws.
        const auto Thaw = qScopeGuard([] { StopWatchTesting::SetFrozenClock(false); });
        P.btnMakeArduinoInterfaceClick();
        return Sim;
    }
    QString Text(const char* Name) const {
        // Reads the shown text of a combo box found by its object name.
        return Page->findChild<QComboBox*>(QString::fromLatin1(Name))->currentText();
    }

    // Deleted with everything in it when the fixture ends.
    QTemporaryDir Root;
    TScriptedMsgDialogs Dialogs;
    std::unique_ptr<TPtyRig> Rig;
    std::unique_ptr<TfraMakeInterfaces> Page;
};

// Of the six files, the 8 MHz file and the m328p file are left out. The multi files come first,
// matched whatever their case, then v20 before v21. The first entry of that list is the one
// selected.
TEST_F(MakeInterfacesPageTest, FirstShowingSelectsTheOldNanoAndListsMultiFirst) {
    const QString Dir = sArduino4wifDir;
    for (const char* Name : {"4wArduino_Nano_v21_16_a.hex", "4wArduino_Nano_MultiA_16_b.hex",
                             "4wArduino_Nano_v21_8_a.hex", "4wArduino_m328p_16_a.hex",
                             "4wArduino_Nano_v20_16_c.hex", "4wArduino_Nano_multiB_16_d.hex"})
        PutHex(Dir + QLatin1String(Name), RandomImage(100));
    TfraMakeInterfaces& P = ShowPage();
    // With no board chosen yet, the page starts on the old-bootloader Nano at 57600 baud.
    EXPECT_EQ(Text("ccbArduinoBoards"), "Nano w/ ATmega328 (old Bootloader)");
    EXPECT_EQ(Text("ccbxArduinoBaudrates"), "57600");
    EXPECT_EQ(FileNames(P.HexFilePaths()),
              (QStringList{"4wArduino_Nano_multiB_16_d.hex", "4wArduino_Nano_MultiA_16_b.hex",
                           "4wArduino_Nano_v20_16_c.hex", "4wArduino_Nano_v21_16_a.hex"}));
    EXPECT_EQ(Text("cbxArduHexFiles"), "4wArduino_Nano_multiB_16_d.hex");
    auto* Button = P.findChild<QPushButton*>(QStringLiteral("btnMakeArduinoInterface"));
    EXPECT_EQ(Button->text(), "Arduino 4way-interface");
    // Only the start is checked; the tooltip goes on with more connection options.
    EXPECT_TRUE(Button->toolTip().startsWith(
        "Flash \"Arduino Nano w/ ATmega328 (old Bootloader)\" \nwith VorlekPlovix 4way-interface "
        "firmware.\n\nUse to connect ESC over either:\n- Vorlek32 bootloader\n"));
    EXPECT_EQ(P.findChild<QLabel*>(QStringLiteral("lbl_L"))->toolTip(),
              "Interface option selectable: \"[L] Vorlek32 Bootloader (USB/Com)\"");
    EXPECT_EQ(P.findChild<QLabel*>(QStringLiteral("lbl_B3"))->toolTip(),
              "Interface option selectable: \"[B] SILABS C2 (4way-if)\"");
}

// Choosing the Mega sets 115200 baud and lists only the m2560 file. For the Uno's 1-wire kind,
// Arduino1Wire_Uno_old.hex is not listed, so a longer name does not count as a match.
TEST_F(MakeInterfacesPageTest, BoardAndKindDecideBaudAndFiles) {
    PutHex(sArduino4wifDir + "4wArduino_m2560_16_a.hex", RandomImage(100));
    PutHex(sArduino1WireHexDir + "Arduino1Wire_Uno.hex", RandomImage(100));
    PutHex(sArduino1WireHexDir + "Arduino1Wire_Uno_old.hex", RandomImage(100));
    TfraMakeInterfaces& P = ShowPage();
    ChooseBoard(Mega2560);
    EXPECT_EQ(Text("ccbxArduinoBaudrates"), "115200");
    EXPECT_EQ(FileNames(P.HexFilePaths()), QStringList{"4wArduino_m2560_16_a.hex"});
    ChooseBoard(Uno);
    Choose1Wire();
    EXPECT_EQ(FileNames(P.HexFilePaths()), QStringList{"Arduino1Wire_Uno.hex"});
    // The page's firmware folder follows the kind, here the 1-wire folder.
    EXPECT_EQ(P.ArduHexDir(), sArduino1WireHexDir);
    EXPECT_EQ(P.findChild<QPushButton*>(QStringLiteral("btnMakeArduinoInterface"))->text(),
              "Arduino Vorlek Bootloader");
}

// The Leonardo is refused by its MCU before the port is opened, so the rig never receives a byte.
TEST_F(MakeInterfacesPageTest, AnAvr109BoardIsNotSupportedAndNothingIsSent) {
    StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    TfraMakeInterfaces& P = ShowPage();
    ChooseBoard(Leonardo);
    P.btnMakeArduinoInterfaceClick();
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Boards with: atmega32u4 are not supported yet."});
    EXPECT_TRUE(Rig->Received().isEmpty());
}

// Answering No ends the click after the confirmation box: the port is never connected and nothing
// reaches the line.
TEST_F(MakeInterfacesPageTest, NoAtTheConfirmationSendsNothing) {
    PutHex(sArduino4wifDir + "4wArduino_Nano_16_a.hex", RandomImage(300));
    StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    TfraMakeInterfaces& P = ShowPage();
    Dialogs.Press(TMsgDlgBtn::mbNo);
    P.btnMakeArduinoInterfaceClick();
    // The board's name stands whole within its quotes.
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Flash \"Arduino Nano w/ ATmega328 (old Bootloader)\" at " +
                          Rig->DevicePath() + " with:\n\n4wArduino_Nano_16_a.hex?"});
    EXPECT_FALSE(P.ComPort()->Connected());
    EXPECT_TRUE(Rig->Received().isEmpty());
}

// No board is chosen, so the default old-bootloader Nano is flashed over version 1 at 57600 baud,
// and the port is closed again afterwards.
TEST_F(MakeInterfacesPageTest, FlashesANanoThroughVersion1) {
    const QByteArray Image = RandomImage(3000, 21);
    PutHex(sArduino4wifDir + "4wArduino_Nano_16_a.hex", Image);
    auto Sim = StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    TfraMakeInterfaces& P = ShowPage();
    Dialogs.Press(TMsgDlgBtn::mbYes);
    P.btnMakeArduinoInterfaceClick();
    ASSERT_EQ(Dialogs.Texts().size(), 2);
    EXPECT_EQ(Dialogs.Texts()[1],
              "Arduino flashed sucsessfully.\n\nPlease select \"Vorlek32 "
              "Bootloader (4way-if)\" Interface.");
    EXPECT_EQ(Sim->Flash().left(Image.size()), Image);
    EXPECT_EQ(Rig->LineBaudrate(), 57600u);
    EXPECT_EQ(P.ComPort()->ParentInterfaceName(), "Stk500v1");
    EXPECT_FALSE(P.ComPort()->Connected());
}

// The Mega goes over version 2 at 115200 baud; its success box names a different interface from
// the Nano's.
TEST_F(MakeInterfacesPageTest, FlashesAMegaThroughVersion2) {
    const QByteArray Image = RandomImage(5000, 22);
    auto Sim = FlashMega(Image);
    ASSERT_EQ(Dialogs.Texts().size(), 2);
    EXPECT_EQ(Dialogs.Texts()[1],
              "Arduino flashed sucsessfully.\n\nPlease select \"Vorlek32 "
              "Bootloader (USB/Com)\" Interface.");
    EXPECT_EQ(Sim->Flash().left(Image.size()), Image);
    EXPECT_EQ(Rig->LineBaudrate(), 115200u);
    EXPECT_EQ(Page->ComPort()->ParentInterfaceName(), "Stk500v2");
}

// As a pilot chooses it: the list opens, the arrow key and Return pick the second board's line.
TEST_F(MakeInterfacesPageTest, PortChosenInTheListIsThePortFlashed) {
    // The second rig is listed only through the extra-ports variable, which must be set before the
    // page builds its list and is cleared once the choice is made.
    const QByteArray Image = RandomImage(2000, 23);
    PutHex(sArduino4wifDir + "4wArduino_Nano_16_a.hex", Image);
    StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    auto Other = std::make_shared<TStk500v1Sim>(TStk500v1SimConfig());
    TPtyRig OtherRig(Other);
    qputenv(TLComPort::ExtraPortsVariable, OtherRig.DevicePath().toLocal8Bit());
    TfraMakeInterfaces& P = ShowPage();
    P.show();
    auto* Ports = P.findChild<QComboBox*>(QStringLiteral("cbxComPorts"));
    ASSERT_EQ(Ports->currentText(), Rig->DevicePath());
    Ports->showPopup();
    QAbstractItemView* List = Ports->view();
    // The view's current row has to be the selected port first, so that Down moves to the next
    // entry, which is the second rig's.
    List->setCurrentIndex(List->model()->index(Ports->currentIndex(), 0));
    QTest::keyClick(List, Qt::Key_Down);
    QTest::keyClick(List, Qt::Key_Return);
    qunsetenv(TLComPort::ExtraPortsVariable);
    ASSERT_EQ(Ports->currentText(), OtherRig.DevicePath());

    Dialogs.Press(TMsgDlgBtn::mbYes);
    P.btnMakeArduinoInterfaceClick();
    ASSERT_EQ(Dialogs.Texts().size(), 2);
    EXPECT_TRUE(Dialogs.Texts()[0].contains(" at " + OtherRig.DevicePath() + " with:"))
        << Dialogs.Texts()[0].toStdString();
    EXPECT_EQ(Other->Flash().left(Image.size()), Image);
    // The confirmation names the chosen port, the image lands on the second board, and the first
    // line gets nothing.
    EXPECT_TRUE(Rig->Received().isEmpty());
}

// A board that restarts is gone from the list for a moment: the page keeps its port, shows it
// missing, says so instead of flashing another board, and flashes it when it is back.
TEST_F(MakeInterfacesPageTest, AChosenPortThatGoesStaysChosenUntilItIsBack) {
    // Removing the rig's link makes its path vanish. Refreshing the list (as opening it does)
    // leaves no row selected and shows the path as missing. A click then stops with one box and
    // sends nothing to the other board.
    const QByteArray Image = RandomImage(700, 26);
    PutHex(sArduino4wifDir + "4wArduino_Nano_16_a.hex", Image);
    auto Sim = StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    auto Other = std::make_shared<TStk500v1Sim>(TStk500v1SimConfig());
    TPtyRig OtherRig(Other);
    qputenv(TLComPort::ExtraPortsVariable, OtherRig.DevicePath().toLocal8Bit());
    TfraMakeInterfaces& P = ShowPage();
    auto* Ports = P.findChild<QComboBox*>(QStringLiteral("cbxComPorts"));
    ASSERT_EQ(Ports->currentText(), Rig->DevicePath());

    Rig->RemoveLink();
    P.cbxComPortsDropDown();
    EXPECT_EQ(Ports->currentIndex(), -1);
    EXPECT_EQ(Ports->placeholderText(), Rig->DevicePath() + " (missing)");
    P.btnMakeArduinoInterfaceClick();
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Port \"" + Rig->DevicePath() + "\" is missing.\n\nOperation aborted"});
    EXPECT_TRUE(OtherRig.Received().isEmpty());

    Dialogs.Boxes.clear();
    // Re-creating the link from the slave end brings back the same path, so the page finds its
    // port again and flashes it without another choice.
    ASSERT_TRUE(QFile::link(Rig->SlavePath(), Rig->DevicePath()));
    Dialogs.Press(TMsgDlgBtn::mbYes);
    P.btnMakeArduinoInterfaceClick();
    qunsetenv(TLComPort::ExtraPortsVariable);
    ASSERT_EQ(Dialogs.Texts().size(), 2);
    EXPECT_TRUE(Dialogs.Texts()[0].contains(" at " + Rig->DevicePath() + " with:"))
        << Dialogs.Texts()[0].toStdString();
    EXPECT_EQ(Sim->Flash().left(Image.size()), Image);
    EXPECT_EQ(Ports->currentText(), Rig->DevicePath());
    EXPECT_TRUE(OtherRig.Received().isEmpty());
}

// The simulator reports an ATmega168, and the page checks that against the board's ATmega328P
// before writing. All 32768 bytes stay erased, and the second box names both chips.
TEST_F(MakeInterfacesPageTest, AnotherChipGivesOneBoxAndWritesNothing) {
    PutHex(sArduino4wifDir + "4wArduino_Nano_16_a.hex", RandomImage(300));
    TStk500v1SimConfig Config;
    Config.Signature = {0x1E, 0x94, 0x06};  // ATmega168
    auto Sim = StartSim<TStk500v1Sim>(Config);
    TfraMakeInterfaces& P = ShowPage();
    Dialogs.Press(TMsgDlgBtn::mbYes);
    P.btnMakeArduinoInterfaceClick();
    ASSERT_EQ(Dialogs.Texts().size(), 2);
    EXPECT_EQ(Dialogs.Texts()[1],
              "Arduino flash FAILED!\n\n\"Arduino Nano w/ ATmega328 (old Bootloader)\" should "
              "have a ATmega328P MCU on board.\nFound instead: ATmega168. Please check the "
              "settings!");
    EXPECT_EQ(Sim->Flash(), QByteArray(32768, '\xFF'));
}

// The silent board fails at the first sync, and the result box carries the client's error text.
TEST_F(MakeInterfacesPageTest, ASilentBoardGivesOneBox) {
    PutHex(sArduino4wifDir + "4wArduino_Nano_16_a.hex", RandomImage(300));
    auto Sim = StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    Sim->SetSilent(true);
    TfraMakeInterfaces& P = ShowPage();
    Dialogs.Press(TMsgDlgBtn::mbYes);
    P.btnMakeArduinoInterfaceClick();
    ASSERT_EQ(Dialogs.Texts().size(), 2);
    EXPECT_EQ(Dialogs.Texts()[1], "Arduino flash FAILED!\n\nCmnd_STK_GET_SYNC read port failed");
}

// A board that goes away in the middle of the write (pulled out, or its USB adapter reset) is
// named as gone, with what that leaves on it, on both protocols.
TEST_F(MakeInterfacesPageTest, ABoardThatGoesAwayDuringTheFlashIsNamedAsGone) {
    // Both halves expect the same text, which names the rig's path. In each half the simulator
    // vanishes at the tenth time it sees the given command code. With 6000 bytes and 128-byte
    // pages on the Nano that is about 47 pages, so the fault falls partway through the write, and
    // the flash no longer matches the image.
    const QByteArray Image = RandomImage(6000, 27);
    const auto Expected = [this] {
        return "Arduino flash FAILED!\n\nThe Arduino at " + Rig->DevicePath() +
               " went away during the flash. Its application is half-written; its bootloader is "
               "untouched, so flash it again once the board is back.";
    };
    {
        SCOPED_TRACE("version 1");
        PutHex(sArduino4wifDir + "4wArduino_Nano_16_a.hex", Image);
        auto Sim = StartSim<TStk500v1Sim>(TStk500v1SimConfig());
        Sim->ArmFault(0x64, 10, {TSimFaultKind::Vanish});
        TfraMakeInterfaces& P = ShowPage();
        Dialogs.Press(TMsgDlgBtn::mbYes);
        P.btnMakeArduinoInterfaceClick();
        ASSERT_EQ(Dialogs.Texts().size(), 2);
        EXPECT_EQ(Dialogs.Texts()[1].toStdString(), Expected().toStdString());
        EXPECT_NE(Sim->Flash().left(Image.size()), Image);
    }
    {
        // Undoes the first half as TearDown would, then flashes the Mega's 1-wire file over
        // version 2.
        SCOPED_TRACE("version 2");
        Dialogs.Boxes.clear();
        Page.reset();
        Rig.reset();
        ResetDeviceTable();
        PutHex(sArduino1WireHexDir + "Arduino1Wire_Mega_2560_ADK.hex", Image);
        auto Sim = StartSim<TStk500v2Sim>(TStk500v2SimConfig());
        Sim->ArmFault(0x13, 10, {TSimFaultKind::Vanish});
        TfraMakeInterfaces& P = ShowPage();
        ChooseBoard(Mega2560);
        Choose1Wire();
        Dialogs.Press(TMsgDlgBtn::mbYes);
        P.btnMakeArduinoInterfaceClick();
        ASSERT_EQ(Dialogs.Texts().size(), 2);
        EXPECT_EQ(Dialogs.Texts()[1].toStdString(), Expected().toStdString());
    }
}

// The room below each board's shipped bootloader: the largest image its bootloader takes.
struct TBoardRoom {
    int Board;
    int Room;
};
// Keyed by combo row; rows 8, 9, 10 and 17 have no entry. For example, the Uno's 32256 is 32768
// minus 512, and the Mega's 253952 is 262144 minus 8192.
constexpr TBoardRoom BoardRooms[] = {
    {Uno, 32256},       {1, 30720},  {2, 14336},  {3, 30720},  {4, 30720},  {5, 14336},
    {Mega2560, 253952}, {7, 126976}, {11, 28672}, {12, 14336}, {13, 32256}, {14, 30720},
    {15, 28672},        {16, 14336}, {18, 30720}, {19, 14336}, {20, 30720}, {21, 14336},
    {22, 30720},        {23, 14336}, {24, 14336}, {25, 7168},
};

// For each board, a file one byte larger than its room is written under the board's file name, and
// the failure box must name both sizes: for the Uno, 32257 against 32256. The 1-wire kind is
// chosen once, before the loop, and holds across board changes.
TEST_F(MakeInterfacesPageTest, AnImageLargerThanTheBoardsRoomSendsNothing) {
    StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    TfraMakeInterfaces& P = ShowPage();
    Choose1Wire();
    for (const TBoardRoom& Row : BoardRooms) {
        // The board's name and FileID come from the table row with the same index as the combo row
        // chosen.
        const char* Name = _ArduinoBoardInfos[Row.Board].Name;
        SCOPED_TRACE(Name);
        PutHex(
            sArduino1WireHexDir + "Arduino1Wire_" + _ArduinoBoardInfos[Row.Board].FileID + ".hex",
            RandomImage(Row.Room + 1));
        ChooseBoard(Row.Board);
        Dialogs.Boxes.clear();
        Dialogs.Press(TMsgDlgBtn::mbYes);
        P.btnMakeArduinoInterfaceClick();
        ASSERT_EQ(Dialogs.Texts().size(), 2);
        EXPECT_EQ(Dialogs.Texts()[1].toStdString(),
                  QString("Arduino flash FAILED!\n\nThe firmware image (%1 bytes) does not fit "
                          "the %2 bytes of application flash of \"Arduino %3\".")
                      .arg(Row.Room + 1)
                      .arg(Row.Room)
                      .arg(Name)
                      .toStdString());
    }
    // Every board's image was refused before any byte went out on the line.
    EXPECT_TRUE(Rig->Received().isEmpty());
}

// An image that fills the room to its last byte is written, the bootloader left whole.
TEST_F(MakeInterfacesPageTest, AnImageThatFillsTheRoomIsWrittenBelowTheBootloader) {
    // 253952 is the Mega's room in BoardRooms, so the image ends exactly where the bootloader
    // begins.
    const QByteArray Image = RandomImage(253952, 24);
    auto Sim = FlashMega(Image);
    ASSERT_EQ(Dialogs.Texts().size(), 2);
    EXPECT_TRUE(Dialogs.Texts()[1].startsWith("Arduino flashed sucsessfully."))
        << Dialogs.Texts()[1].toStdString();
    EXPECT_EQ(Sim->Flash().left(Image.size()), Image);
    EXPECT_EQ(Sim->Violations(), 0);
}

// The Mega's bootloader moves flash in words: the odd byte at an image's end goes with an erased
// byte beside it, or the board would hang mid-write.
TEST_F(MakeInterfacesPageTest, AnImageOfOddLengthIsWrittenAndVerifiedOnTheMega) {
    // Both lengths are odd. The byte just past each image must read back as 0xFF, the erased
    // partner sent with the last odd byte.
    for (const int Length : {301, 141025}) {
        SCOPED_TRACE(Length);
        const QByteArray Image = RandomImage(Length, 25);
        auto Sim = FlashMega(Image);
        ASSERT_EQ(Dialogs.Texts().size(), 2);
        EXPECT_TRUE(Dialogs.Texts()[1].startsWith("Arduino flashed sucsessfully."))
            << Dialogs.Texts()[1].toStdString();
        EXPECT_FALSE(Sim->Hung());
        EXPECT_EQ(Sim->Flash().left(Length + 1), Image + '\xFF');
    }
}

// The file is deleted after the page has listed it, so the missing file only shows up at the
// click. In the second half the device table points at a fixture that does not exist, so the page
// is built with no rig and no valid port.
TEST_F(MakeInterfacesPageTest, MissingFileOrPortIsSaid) {
    const QString Path = sArduino4wifDir + "4wArduino_Nano_16_a.hex";
    PutHex(Path, RandomImage(300));
    StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    TfraMakeInterfaces& P = ShowPage();
    QFile::remove(Path);
    P.btnMakeArduinoInterfaceClick();
    EXPECT_EQ(Dialogs.Texts(), QStringList{"Firmware file not found:\n" + Path});
    Dialogs.Boxes.clear();
    Rig.reset();
    ResetDeviceTable();
    Page.reset();
    SerialLayerTesting::SetDeviceTable(QStringLiteral(VORLEK_FIXTURES_DIR "/no_such_table"),
                                       Root.path());
    ShowPage().btnMakeArduinoInterfaceClick();
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"Please select a valid COM port first\n\nOperation aborted"});
}

// A firmware file of nothing but empty data records is refused with its name; the board is not
// touched.
TEST_F(MakeInterfacesPageTest, AFileWithoutDataIsNamedAndNothingIsSent) {
    // 2000 empty data records followed by an end-of-file record: valid hex with not a single byte
    // of data. The refusal comes after the confirmation, so there are two boxes.
    const QString Path = sArduino4wifDir + "4wArduino_Nano_16_a.hex";
    PutFile(Path, QByteArray(":0000000000\n").repeated(2000) + ":00000001FF\n");
    StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    TfraMakeInterfaces& P = ShowPage();
    Dialogs.Press(TMsgDlgBtn::mbYes);
    P.btnMakeArduinoInterfaceClick();
    ASSERT_EQ(Dialogs.Texts().size(), 2);
    EXPECT_EQ(Dialogs.Texts()[1],
              "Hex File Read Error.\n\n\"" + Path + "\" holds no data.\n\nOperation aborted");
    EXPECT_TRUE(Rig->Received().isEmpty());
}

// With the 4way-interface folder gone, the box names both the default board and the missing
// folder.
TEST_F(MakeInterfacesPageTest, NoFirmwareFolderIsNamed) {
    QDir(sArduino4wifDir).removeRecursively();
    StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    ShowPage().btnMakeArduinoInterfaceClick();
    EXPECT_EQ(Dialogs.Texts(),
              QStringList{"No firmware file found for \"Nano w/ ATmega328 (old Bootloader)\"\n\n"
                          "Folder not found: " +
                          sArduino4wifDir});
}

// With VORLEK_SHOTS_DIR set, the page is kept there as a PNG file to be looked at.
TEST_F(MakeInterfacesPageTest, Screenshot) {
    // The page must render to a non-null picture in any case; it is saved only when
    // VORLEK_SHOTS_DIR is set.
    for (const char* Name : {"4wArduino_Nano_multi_v21_16_a.hex", "4wArduino_Nano_v20_16_b.hex"})
        PutHex(sArduino4wifDir + QLatin1String(Name), RandomImage(100));
    StartSim<TStk500v1Sim>(TStk500v1SimConfig());
    TfraMakeInterfaces& P = ShowPage();
    P.show();
    const QPixmap Picture = P.grab();
    ASSERT_FALSE(Picture.isNull());
    const QString Dir = qEnvironmentVariable("VORLEK_SHOTS_DIR");
    if (!Dir.isEmpty()) {
        ASSERT_TRUE(Picture.save(QDir(Dir).filePath(QStringLiteral("make_interfaces.png"))));
    }
}

}  // namespace
