/*
 * Builds the page that flashes a supported Arduino board with interface firmware found on disk.
 * Init fills the port, baud and board lists. Changing the board or the interface kind reruns
 * FindFirmwareFiles and UpdateDescription, which keep FHexFilePaths in step with the firmware list
 * and refresh the tooltips. The chosen port is kept both in FChosenPort and in FComPort's port
 * index. A timer that runs only while the page is visible, and the port list's drop-down, both
 * re-enumerate ports and mark a vanished one as missing. The button runs MakeArduinoInterface,
 * which checks port, board, file, confirmation and size, then FlashWithProtocol picks an STK500 v1
 * or v2 client.
 */
#include "interfacemaker/page/make_interfaces_page.h"

#include "foundation/constants.h"
#include "foundation/feedback/drop_down_combo_box.h"
#include "foundation/feedback/main_image_list.h"
#include "foundation/feedback/msg_dialogs.h"
#include "foundation/feedback/msg_log.h"
#include "foundation/feedback/running_operation.h"
#include "foundation/store/app_paths.h"
#include "foundation/tables/arduino_boards.h"
#include "foundation/tables/mcu_catalogue.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/string_format.h"
#include "interfacemaker/page/arduino_board_pictures.h"
#include "interfacemaker/stk500/stk500v1.h"
#include "interfacemaker/stk500/stk500v2.h"
#include "links/serial/serial_port.h"
#include "operations/hex/hex_file_prompt.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <exception>

namespace {

constexpr int ImageMakeInterface = 48;
// As often as the connect bar looks for its port.
constexpr int PortWatchIntervalMs = 2000;
// The connect bar's text when no port is chosen.
const QString NoPortName = QStringLiteral("...");
// Board baud rates are matched against these entries by their decimal text.
const QStringList Baudrates{QStringLiteral("115200"), QStringLiteral("57600"),
                            QStringLiteral("19200")};
const QString Arduino = QStringLiteral("Arduino");
const QString HexExtension = QStringLiteral(".hex");

// The letter boxes of the indicator strips: which interface each stands for and how it looks.
struct TIndicatorLetter {
    const char* Letter;
    const char* NameSuffix;  // lbl_<suffix> and rect_<suffix>
    // The interface whose short name and title form this letter's tooltip in SetCaptions.
    TESCInterfaceType Kind;
    const char* BoxColor;
    const char* LetterColor;
};
constexpr const char* PowderBlue = "#B0E0E6";
constexpr const char* Coral = "#FF7F50";
constexpr const char* Yellow = "#FFFF00";
constexpr const char* Blue = "#0000FF";
constexpr const char* DarkRed = "#8B0000";
constexpr const char* Black = "#000000";

const std::array<TIndicatorLetter, 3> OneWireLetters{{
    {"1", "1", TESCInterfaceType::_1_Atm_VKB_Com_Intf, PowderBlue, Blue},
    {"L", "L", TESCInterfaceType::_L_Vorlek32_VKB_Com_Intf, Coral, Black},
    {"C", "C", TESCInterfaceType::_C_Sil_VKB_Com_Intf, Yellow, DarkRed},
}};
// Every suffix in this table differs from every suffix in the one above, which SetCaptions relies
// on when it finds each label by name.
const std::array<TIndicatorLetter, 5> FourWayLetters{{
    {"K", "K3", TESCInterfaceType::_K_Vorlek32_VKB_4wif_Intf, Coral, Black},
    {"2", "23", TESCInterfaceType::_2_Atm_VKB_4wif_Intf, PowderBlue, Blue},
    {"D", "D3", TESCInterfaceType::_D_Sil_VKB_4wif_Intf, Yellow, DarkRed},
    {"B", "B3", TESCInterfaceType::_B_Sil_C2_4wif_Intf, Yellow, DarkRed},
    {"3", "33", TESCInterfaceType::_3_Atm_SK_4wif_Intf, PowderBlue, Blue},
}};

const TArduinoBoardInfo& Board(int Index) {
    // Callers pass the board list's index, and Init fills that list in table order, so row and
    // index match.
    return _ArduinoBoardInfos.at(static_cast<size_t>(Index));
}

// The application flash of the chip a board should carry: all below the board's bootloader.
int32_t ApplicationFlashOf(const TArduinoBoardInfo& Info) {
    // Row 0 gives no room at all, so MakeArduinoInterface refuses any non-empty image for such a
    // part. Example: a 32768-byte flash with a 2048-byte bootloader leaves 30720 bytes.
    const int Row = FindMCUIndex(GetMCUSignatureByName(QString::fromLatin1(Info.Part)));
    return Row == 0 ? 0 : MCUInfos[Row].Flash - Info.BootloaderSize;
}

QString NextStepText(bool FourWay) {
    return FourWay ? QStringLiteral("Please select \"Vorlek32 Bootloader (4way-if)\" Interface.")
                   : QStringLiteral("Please select \"Vorlek32 Bootloader (USB/Com)\" Interface.");
}

// A write that stopped part-way leaves the application half-written; the bootloader, which
// never takes a write, stays and takes the next flash.
QString HalfWrittenText(const QString& Port, bool Canceled) {
    // The port goes in as an argument rather than into the format, so a "%" in a port name prints
    // as it is.
    return FormatStr(
        Canceled ? QStringLiteral("The flash of the Arduino at %s was canceled. Its application is "
                                  "half-written; its bootloader is untouched, so flash it again.")
                 : QStringLiteral("The Arduino at %s went away during the flash. Its application "
                                  "is half-written; its bootloader is untouched, so flash it again "
                                  "once the board is back."),
        {Port});
}

// Connects, checks the chip and writes with verify; Failure gets what went wrong.
template <typename TClient>
bool FlashWithClient(TClient& Client, const QByteArray& Image, const TArduinoBoardInfo& Info,
                     QString& Failure) {
    // The client's own error boxes are off, so that MakeArduinoInterface can show a single box
    // carrying Failure.
    Client.SetShowErrors(false);
    Client.SetBootloaderSize(Info.BootloaderSize);
    bool Result = false;
    if (!Client.Connect()) {
        // A failed connect leaves Result false and takes over the client's error text.
        Failure = Client.LastError();
    } else if (Client.AVRSignatureConnected() !=
               GetMCUSignatureByName(QString::fromLatin1(Info.Part))) {
        // The expected signature comes from the board's part name, and a board with another chip
        // is not written at all. The backslash-n in the text becomes a line break in FormatStr.
        Failure =
            FormatStr(QStringLiteral("\"Arduino %s\" should have a %s MCU on board.\\nFound "
                                     "instead: %s. Please check the settings!"),
                      {QString::fromLatin1(Info.Name),
                       NormalizeMCUName(QString::fromLatin1(Info.Part)), Client.AVRDeviceName()});
    } else {
        Result = Client.WriteFlash(Image, 0, true);
        // A port that has gone says more than the command that met its absence.
        if (!Result && (Client.Canceled() || !Client.ComPort()->IsPortAvailable()))
            Failure = HalfWrittenText(Client.Port(), Client.Canceled());
        else if (!Result)
            Failure = Client.LastError();
    }
    // Runs on every path, including after a failed Connect.
    Client.Disconnect();
    return Result;
}

}  // namespace

TfraMakeInterfaces::TfraMakeInterfaces(QWidget* AOwner)
    : QWidget(AOwner), FComPort(new TSerialPort(this)), FPortWatch(new QTimer(this)) {
    setObjectName(QStringLiteral("fraMakeInterfaces"));
    CreateControls();
    FPortWatch->setInterval(PortWatchIntervalMs);
    connect(FPortWatch, &QTimer::timeout, this, &TfraMakeInterfaces::PortWatchTimer);
    pnlIndicatorArduino1Wire->setToolTip(QStringLiteral("Selectable interface options"));
    pnlIndicatorArduino4Way->setToolTip(QStringLiteral("Selectable interface options"));
    grbArduinoBoards->setTitle(QStringLiteral("Make Arduino Interface Boards"));
}

TfraMakeInterfaces::~TfraMakeInterfaces() {
    // The port list closes its drop-down while the children go, after this page has gone.
    cbxComPorts->OnDropDown = nullptr;
    cbxComPorts->OnCloseUp = nullptr;
}

// ---- Controls ----------------------------------------------------------------------------

QWidget* TfraMakeInterfaces::CreateIndicatorStrip(const QString& Name, const QStringList& Letters) {
    // Builds one box for each table entry whose suffix is in Letters. The boxes follow table
    // order, not the order of Letters.
    auto* Strip = new QWidget(grbArduinoBoards);
    Strip->setObjectName(Name);
    auto* Layout = new QHBoxLayout(Strip);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(3);
    const auto AddLetters = [&](const auto& Table) {
        for (const TIndicatorLetter& Entry : Table) {
            // Both tables are scanned for each strip; Letters alone decides which boxes appear.
            if (!Letters.contains(QString::fromLatin1(Entry.NameSuffix)))
                continue;
            auto* Rect = new QFrame(Strip);
            // SetCaptions later finds the labels by these object names.
            Rect->setObjectName(QStringLiteral("rect_") + QString::fromLatin1(Entry.NameSuffix));
            Rect->setFixedSize(22, 22);
            Rect->setStyleSheet(
                QStringLiteral("QFrame { background: %1; border: 1px solid #808080; "
                               "border-radius: 3px; }")
                    .arg(QString::fromLatin1(Entry.BoxColor)));
            auto* Label = new QLabel(QString::fromLatin1(Entry.Letter), Rect);
            Label->setObjectName(QStringLiteral("lbl_") + QString::fromLatin1(Entry.NameSuffix));
            Label->setAlignment(Qt::AlignCenter);
            // The label covers the whole 22x22 frame by geometry rather than by a layout, so the
            // centred letter sits in the middle of the box.
            Label->setGeometry(0, 0, 22, 22);
            Label->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; border: "
                                                "none; background: transparent; }")
                                     .arg(QString::fromLatin1(Entry.LetterColor)));
            Layout->addWidget(Rect);
        }
    };
    AddLetters(OneWireLetters);
    AddLetters(FourWayLetters);
    // The stretch keeps the boxes packed to the left.
    Layout->addStretch();
    return Strip;
}

void TfraMakeInterfaces::CreateControls() {
    // Builds every child widget and layout and wires the signals; the lists stay empty until Init
    // fills them.
    auto* FrameLayout = new QVBoxLayout(this);
    pnlInterfaceBoxes = new QWidget(this);
    pnlInterfaceBoxes->setObjectName(QStringLiteral("pnlInterfaceBoxes"));
    FrameLayout->addWidget(pnlInterfaceBoxes);
    auto* BoxesLayout = new QVBoxLayout(pnlInterfaceBoxes);
    BoxesLayout->setContentsMargins(0, 0, 0, 0);

    grbArduinoBoards = new QGroupBox(pnlInterfaceBoxes);
    grbArduinoBoards->setObjectName(QStringLiteral("grbArduinoBoards"));
    // Stretch 1 gives the group box all spare height, so the port bar keeps its natural height at
    // the bottom.
    BoxesLayout->addWidget(grbArduinoBoards, 1);

    pnlBottom = new QWidget(pnlInterfaceBoxes);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    BoxesLayout->addWidget(pnlBottom);
    auto* BottomLayout = new QHBoxLayout(pnlBottom);
    lblSerialPort = new QLabel(QStringLiteral("Port:"), pnlBottom);
    lblSerialPort->setObjectName(QStringLiteral("lblSerialPort"));
    cbxComPorts = new TDropDownComboBox(pnlBottom);
    cbxComPorts->setObjectName(QStringLiteral("cbxComPorts"));
    // Wide enough for a whole device path such as a simulator's pseudo-terminal.
    cbxComPorts->setMinimumContentsLength(36);
    BottomLayout->addWidget(lblSerialPort);
    BottomLayout->addWidget(cbxComPorts);
    BottomLayout->addStretch();

    imgArduinoNano = new QLabel(grbArduinoBoards);
    imgArduinoNano->setObjectName(QStringLiteral("imgArduinoNano"));
    imgArduinoNano->setPixmap(ArduinoNanoPicture());
    imgArduinoUno = new QLabel(grbArduinoBoards);
    imgArduinoUno->setObjectName(QStringLiteral("imgArduinoUno"));
    imgArduinoUno->setPixmap(ArduinoUnoPicture());

    ccbArduinoBoards = new QComboBox(grbArduinoBoards);
    ccbArduinoBoards->setObjectName(QStringLiteral("ccbArduinoBoards"));
    ccbArduinoBoards->setMinimumContentsLength(34);
    ccbxArduinoBaudrates = new QComboBox(grbArduinoBoards);
    ccbxArduinoBaudrates->setObjectName(QStringLiteral("ccbxArduinoBaudrates"));
    rdbtnMakeArduino4way_if =
        new QRadioButton(QStringLiteral("Arduino 4way-interface"), grbArduinoBoards);
    rdbtnMakeArduino4way_if->setObjectName(QStringLiteral("rdbtnMakeArduino4way_if"));
    // The 4way kind is the first choice. Both radio buttons share one parent, so Qt keeps only one
    // of them checked.
    rdbtnMakeArduino4way_if->setChecked(true);
    rdbtnMakeArduinoBLBootloader =
        new QRadioButton(QStringLiteral("Arduino Vorlek Bootloader"), grbArduinoBoards);
    rdbtnMakeArduinoBLBootloader->setObjectName(QStringLiteral("rdbtnMakeArduinoBLBootloader"));
    cbxArduHexFiles = new QComboBox(grbArduinoBoards);
    cbxArduHexFiles->setObjectName(QStringLiteral("cbxArduHexFiles"));
    cbxArduHexFiles->setMinimumContentsLength(34);
    // The button's text stays empty until UpdateDescription sets it for the chosen kind.
    btnMakeArduinoInterface = new QPushButton(grbArduinoBoards);
    btnMakeArduinoInterface->setObjectName(QStringLiteral("btnMakeArduinoInterface"));
    btnMakeArduinoInterface->setIcon(MainImage(ImageMakeInterface));
    btnMakeArduinoInterface->setMinimumHeight(36);
    pnlIndicatorArduino4Way =
        CreateIndicatorStrip(QStringLiteral("pnlIndicatorArduino4Way"),
                             {QStringLiteral("K3"), QStringLiteral("23"), QStringLiteral("D3"),
                              QStringLiteral("B3"), QStringLiteral("33")});
    pnlIndicatorArduino1Wire =
        CreateIndicatorStrip(QStringLiteral("pnlIndicatorArduino1Wire"),
                             {QStringLiteral("1"), QStringLiteral("L"), QStringLiteral("C")});

    auto* BoxLayout = new QHBoxLayout(grbArduinoBoards);
    auto* Pictures = new QVBoxLayout;
    Pictures->addWidget(imgArduinoNano);
    Pictures->addWidget(imgArduinoUno);
    Pictures->addStretch();
    BoxLayout->addLayout(Pictures);
    auto* Form = new QGridLayout;
    Form->setVerticalSpacing(8);
    Form->addWidget(new QLabel(QStringLiteral("Arduino Board:"), grbArduinoBoards), 0, 0);
    Form->addWidget(ccbArduinoBoards, 0, 1, 1, 2);
    Form->addWidget(new QLabel(QStringLiteral("Baud:"), grbArduinoBoards), 1, 0);
    Form->addWidget(ccbxArduinoBaudrates, 1, 1);
    Form->addWidget(rdbtnMakeArduino4way_if, 2, 1);
    Form->addWidget(pnlIndicatorArduino4Way, 2, 2);
    Form->addWidget(rdbtnMakeArduinoBLBootloader, 3, 1);
    Form->addWidget(pnlIndicatorArduino1Wire, 3, 2);
    Form->addWidget(new QLabel(QStringLiteral("Firmware:"), grbArduinoBoards), 4, 0);
    Form->addWidget(cbxArduHexFiles, 4, 1, 1, 2);
    Form->addWidget(btnMakeArduinoInterface, 5, 1, 1, 2);
    // Row 6 takes the spare height so the form rows stay together at the top, and column 2 takes
    // the spare width.
    Form->setRowStretch(6, 1);
    Form->setColumnStretch(2, 1);
    BoxLayout->addLayout(Form, 1);

    // These are plain callbacks rather than signal connections, which is why the destructor clears
    // them.
    cbxComPorts->OnDropDown = [this] { cbxComPortsDropDown(); };
    cbxComPorts->OnCloseUp = [this] { cbxComPortsCloseUp(); };
    // The list closes before the combo takes the chosen entry: the choice arrives only here.
    connect(cbxComPorts, &QComboBox::activated, this, &TfraMakeInterfaces::cbxComPortsCloseUp);
    // activated fires only on a user's choice. Init sets the index in code and therefore calls
    // ccbArduinoBoardsChange itself.
    connect(ccbArduinoBoards, &QComboBox::activated, this,
            &TfraMakeInterfaces::ccbArduinoBoardsChange);
    // Both buttons share one handler, which reads the kind back from the 4way button.
    connect(rdbtnMakeArduino4way_if, &QRadioButton::clicked, this,
            &TfraMakeInterfaces::rdbtnMakeArduinoClick);
    connect(rdbtnMakeArduinoBLBootloader, &QRadioButton::clicked, this,
            &TfraMakeInterfaces::rdbtnMakeArduinoClick);
    connect(btnMakeArduinoInterface, &QPushButton::clicked, this,
            &TfraMakeInterfaces::btnMakeArduinoInterfaceClick);
}

void TfraMakeInterfaces::SetCaptions() {
    // Finds each letter label by the name CreateIndicatorStrip gave it, so every entry of both
    // tables must have been built.
    const auto SetHints = [this](const auto& Table) {
        for (const TIndicatorLetter& Entry : Table) {
            auto* Label =
                findChild<QLabel*>(QStringLiteral("lbl_") + QString::fromLatin1(Entry.NameSuffix));
            // The %s is filled with the interface's short name and its title, joined by a space.
            Label->setToolTip(FormatStr(QStringLiteral("Interface option selectable: \"%s\""),
                                        {ESCInterfaceShorts[Entry.Kind] + QLatin1Char(' ') +
                                         ESCInterfaceTitles[Entry.Kind]}));
        }
    };
    SetHints(OneWireLetters);
    SetHints(FourWayLetters);
    pnlIndicatorArduino1Wire->setToolTip(QStringLiteral("Selectable interface options"));
    pnlIndicatorArduino4Way->setToolTip(QStringLiteral("Selectable interface options"));
    ccbArduinoBoards->setToolTip(QStringLiteral("Choose the Arduino board to make..."));
}

// ---- Lists -------------------------------------------------------------------------------

int TfraMakeInterfaces::SelectedBoardIndex() const {
    return ccbArduinoBoards->currentIndex();
}

bool TfraMakeInterfaces::Is4WayKind() const {
    return rdbtnMakeArduino4way_if->isChecked();
}

QString TfraMakeInterfaces::SelectedPortPath() const {
    QStringList Paths;
    // Paths.value gives an empty text for -1 or for an index past the list, so having no port
    // yields an empty path.
    FComPort->GetComPortList(Paths, false);
    return Paths.value(FComPort->PortIndex());
}

void TfraMakeInterfaces::FillComPortList() {
    // The chosen port is selected while it is listed; while it is gone nothing takes its place.
    if (!FChosenPort.isEmpty()) {
        // The index is cleared before SetPort, so a port that is no longer listed leaves -1 rather
        // than the old index.
        FComPort->SetPortIndex(-1);
        FComPort->SetPort(FChosenPort);
    }
    QStringList Ports;
    FComPort->GetComPortList(Ports, true);
    cbxComPorts->clear();
    cbxComPorts->addItems(Ports);
    // The list is rebuilt on every call, so the combo's index must be taken from FComPort's. An
    // index of -1 leaves no current item and shows the placeholder.
    cbxComPorts->setCurrentIndex(FComPort->PortIndex());
    const bool Missing = FComPort->PortIndex() < 0 && !FChosenPort.isEmpty();
    // With the chosen port gone, the placeholder reads, for example, "COM5 (missing)"; otherwise
    // it is cleared.
    cbxComPorts->setPlaceholderText(
        Missing ? FormatStr(QStringLiteral("%s (missing)"), {FChosenPort}) : QString());
}

void TfraMakeInterfaces::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // The timer runs only while the page is shown, so a hidden page does not poll ports.
    FPortWatch->start();
}

void TfraMakeInterfaces::hideEvent(QHideEvent* Event) {
    FPortWatch->stop();
    QWidget::hideEvent(Event);
}

// Between flashes the chosen port is watched as the connect bar watches its own: shown missing
// while it is gone, selected again when it is back. An open list is left alone.
void TfraMakeInterfaces::PortWatchTimer() {
    if (!FComPort->Connected() && !cbxComPorts->view()->isVisible())
        RefreshPortList();
}

void TfraMakeInterfaces::RefreshPortList() {
    // Enumerates only when the selected port has vanished or a chosen port is still missing, so a
    // healthy selection costs one availability check per tick.
    const bool Gone = FComPort->PortIndex() >= 0 && !FComPort->IsPortAvailable();
    if (Gone || (FComPort->PortIndex() < 0 && !FChosenPort.isEmpty())) {
        FComPort->EnumComPorts(false);
        FillComPortList();
    }
}

void TfraMakeInterfaces::Init(const QString& aPort, bool bTestPortOnEnum) {
    // Order matters. Ports are enumerated before the window's port is matched against them, and
    // the board list is filled before the change handler loads the baud rate, firmware and texts.
    SetCaptions();
    FComPort->SetTestPortOnEnum(bTestPortOnEnum);
    FComPort->EnumComPorts(false);
    // The window's port, also while it is missing: it is shown so and taken when it is back.
    if (!aPort.isEmpty() && aPort != NoPortName) {
        FComPort->SetPortIndex(-1);
        FComPort->SetPort(aPort);
        // When the port is found, the stored path is read back from the list, so later matches use
        // the listed form. Otherwise the given name is kept, to be taken once the port appears.
        FChosenPort = FComPort->PortIndex() >= 0 ? SelectedPortPath() : aPort;
    }
    FillComPortList();
    cbxComPorts->setToolTip(QStringLiteral("Select the appropriate COM port for the interface."));
    ccbxArduinoBaudrates->clear();
    ccbxArduinoBaudrates->addItems(Baudrates);
    ccbArduinoBoards->clear();
    for (const TArduinoBoardInfo& Info : _ArduinoBoardInfos)
        ccbArduinoBoards->addItem(QString::fromLatin1(Info.Name));
    // Setting the index in code does not emit activated, which is why the handler is called next.
    ccbArduinoBoards->setCurrentIndex(DefaultArduinoBoardIdx);
    ccbArduinoBoardsChange();
}

void TfraMakeInterfaces::cbxComPortsDropDown() {
    // The list is refreshed just before it opens, so a port plugged in since the last refresh is
    // offered.
    FComPort->EnumComPorts(false);
    FillComPortList();
}

void TfraMakeInterfaces::cbxComPortsCloseUp() {
    // An empty list, or no item selected, leaves the previous choice in place.
    if (cbxComPorts->currentIndex() < 0)
        return;
    FComPort->SetPortIndex(cbxComPorts->currentIndex());
    // Read back from the list, so FChosenPort holds the path FComPort has for that row.
    FChosenPort = SelectedPortPath();
    cbxComPorts->setPlaceholderText(QString());
}

void TfraMakeInterfaces::ccbArduinoBoardsChange() {
    if (SelectedBoardIndex() < 0)
        return;
    // indexOf gives -1 for a rate that is not listed, which leaves the baud list with no
    // selection. Example: a board with Baud 57600 selects row 1.
    ccbxArduinoBaudrates->setCurrentIndex(
        static_cast<int>(Baudrates.indexOf(QString::number(Board(SelectedBoardIndex()).Baud))));
    FindFirmwareFiles();
    UpdateDescription();
}

void TfraMakeInterfaces::rdbtnMakeArduinoClick() {
    FindFirmwareFiles();
    UpdateDescription();
}

bool TfraMakeInterfaces::FindFirmwareFiles() {
    // Both the list and FHexFilePaths are cleared and refilled in the same order, so list row i
    // always names FHexFilePaths[i], which MakeArduinoInterface depends on.
    cbxArduHexFiles->clear();
    FHexFilePaths.clear();
    if (SelectedBoardIndex() < 0)
        return false;
    const TArduinoBoardInfo& Info = Board(SelectedBoardIndex());
    QString Prefix;
    QString Pattern;
    if (Is4WayKind()) {
        FArduHexDir = sArduino4wifDir;
        Prefix = QStringLiteral("4w") + Arduino;
        // Example: part "ATmega328P" at Freq 16 gives the prefix "4wArduino_m328P" and the pattern
        // "4wArduino_m328P*_16_*.hex". FileID "nano_328" gives the prefix "4wArduino_Nano"
        // instead.
        if (QString::fromLatin1(Info.FileID).toLower() == QStringLiteral("nano_328"))
            Prefix += QStringLiteral("_Nano");
        else
            Prefix += QLatin1Char('_') +
                      QString::fromLatin1(Info.Part).replace(
                          QStringLiteral("ATMEGA"), QStringLiteral("m"), Qt::CaseInsensitive);
        Pattern = Prefix + QStringLiteral("*_") + QString::number(Info.Freq) +
                  QStringLiteral("_*") + HexExtension;
    } else {
        FArduHexDir = sArduino1WireHexDir;
        Prefix = QStringLiteral("Arduino1Wire_");
        // The 1-wire pattern has no wildcard, so it names one file: the prefix, the board's FileID
        // and ".hex".
        Pattern = Prefix + QString::fromLatin1(Info.FileID) + HexExtension;
    }
    // File names are matched without regard to case, as the firmware files are named loosely.
    const QStringList Names =
        QDir(FArduHexDir).entryList({Pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& Name : Names) {
        // The prefix is checked once more, this time ignoring case.
        if (!Name.toLower().startsWith(Prefix.toLower()))
            continue;
        // Each "multi" file found goes first, ahead of those found before it.
        if (Name.contains(QStringLiteral("multi"), Qt::CaseInsensitive)) {
            // Example: with "a", "b-multi" and "c-multi" found in that order, the list becomes
            // c-multi, b-multi, a.
            FHexFilePaths.prepend(FArduHexDir + Name);
        } else {
            FHexFilePaths.append(FArduHexDir + Name);
        }
    }
    for (const QString& Path : FHexFilePaths)
        cbxArduHexFiles->addItem(QFileInfo(Path).fileName());
    // The first entry is preselected, and it is a multi file whenever one was found.
    if (!FHexFilePaths.isEmpty())
        cbxArduHexFiles->setCurrentIndex(0);
    return !FHexFilePaths.isEmpty();
}

void TfraMakeInterfaces::UpdateDescription() {
    if (SelectedBoardIndex() < 0)
        return;
    const QString BoardText = ccbArduinoBoards->currentText();
    ccbxArduinoBaudrates->setToolTip(
        FormatStr(QStringLiteral("Default baud rate for \"Arduino %s\" board is: %d"),
                  {BoardText, Board(SelectedBoardIndex()).Baud}));
    if (Is4WayKind()) {
        // The backslash-n pairs in these texts become line breaks in FormatStr; the board name
        // fills the only %s.
        btnMakeArduinoInterface->setToolTip(FormatStr(
            QStringLiteral("Flash \"Arduino %s\" \\nwith ") +
                QStringLiteral("VorlekPlovix 4way-interface firmware") + QStringLiteral(".\\n\\n") +
                QStringLiteral("Use to connect ESC over either:\\n- Vorlek32 bootloader\\n- SiLabs "
                               "C2 interface\\n- Atmel/SiLabs Vorlek bootloader\\n- Atmel SimonK "
                               "bootloader"),
            {BoardText}));
        btnMakeArduinoInterface->setText(QStringLiteral("Arduino 4way-interface"));
    } else {
        btnMakeArduinoInterface->setToolTip(FormatStr(
            QStringLiteral("Flash \"Arduino %s\" \\nwith ") +
                QStringLiteral("USB/UART 1-Wire bridge firmware") + QStringLiteral(".\\n\\n") +
                QStringLiteral("Use to connect ESC over:\\n- Vorlek32 bootloader\\n- "
                               "Atmel/SiLabs Vorlek bootloader"),
            {BoardText}));
        btnMakeArduinoInterface->setText(QStringLiteral("Arduino Vorlek Bootloader"));
    }
}

// ---- Flashing ----------------------------------------------------------------------------

void TfraMakeInterfaces::btnMakeArduinoInterfaceClick() {
    // Every exception stops here. EAbort means the message was already shown, and any other
    // std::exception becomes an error box, so none leaves the button's slot.
    try {
        MakeArduinoInterface();
    } catch (const EAbort&) {
        // The step that gave up has told the user.
    } catch (const std::exception& Error) {
        ShowErrorMsg(QString::fromLocal8Bit(Error.what()));
    }
}

bool TfraMakeInterfaces::MakeArduinoInterface() {
    // The refresh comes first, so a port that has come back is selected, and one that has left is
    // noticed, before the checks below.
    RefreshPortList();
    // A port that was chosen but has vanished gets its own message naming it; having no choice at
    // all gets the general one.
    if (FComPort->PortIndex() < 0 && !FChosenPort.isEmpty())
        ShowErrorAndAbort(FormatStr(QStringLiteral("Port \"%s\" is missing."), {FChosenPort}));
    if (FComPort->PortIndex() < 0)
        ShowErrorAndAbort(QStringLiteral("Please select a valid COM port first"));
    const int BoardIndex = SelectedBoardIndex();
    if (BoardIndex < 0)
        ShowErrorAndAbort(QStringLiteral("Internal Error"));
    const TArduinoBoardInfo& Info = Board(BoardIndex);
    // No client here speaks AVR109: say so instead of failing after the confirmation.
    if (Info.Prog == _Avr109Prog) {
        ShowWarningMsg(FormatStr(QStringLiteral("Boards with: %s are not supported yet."),
                                 {QString::fromLatin1(Info.Part)}));
        return false;
    }
    const int FileIndex = cbxArduHexFiles->currentIndex();
    // The list index is checked against FHexFilePaths, which is empty when no file matched.
    if (FileIndex < 0 || FileIndex >= FHexFilePaths.size()) {
        QString Text = FormatStr(QStringLiteral("No firmware file found for \"%s\""),
                                 {QString::fromLatin1(Info.Name)});
        // When the firmware folder itself is absent, the message says so as well.
        if (!QDir(FArduHexDir).exists())
            Text += QStringLiteral("\n\nFolder not found: ") + FArduHexDir;
        ShowWarningMsg(Text);
        return false;
    }
    const QString Path = FHexFilePaths[FileIndex];
    // The file may have been removed since the list was built.
    if (!QFileInfo(Path).isFile()) {
        ShowErrorMsg(QStringLiteral("Firmware file not found:\n") + Path);
        return false;
    }
    // The question names the board, the port and the file; declining ends here without touching
    // the board.
    if (!MsgDlgConfirmYesNo(FormatStr(QStringLiteral("Flash \"Arduino %s\" at %s with:\\n\\n%s?"),
                                      {QString::fromLatin1(Info.Name), FComPort->Port(),
                                       QFileInfo(Path).fileName()}),
                            TMsgDlgBtn::mbNo))
        return false;
    // A file without data has been refused by name already.
    const QByteArray Image = LoadHexFileAsBin(Path);
    // Nothing is sent for an image the board cannot hold below its bootloader.
    const int32_t Room = ApplicationFlashOf(Info);
    // An image exactly as large as the room is accepted. Example: 30720 bytes fit a room of 30720,
    // and 30721 do not.
    if (Image.size() > Room) {
        // FormatStr of "%s" with a fixed text simply gives back that text.
        ShowErrorMsg(FormatStr(QStringLiteral("%s"), {QStringLiteral("Arduino flash FAILED!")}) +
                     QStringLiteral("\n\n") +
                     FormatStr(QStringLiteral("The firmware image (%d bytes) does not fit the %d "
                                              "bytes of application flash of \"Arduino %s\"."),
                               {Image.size(), Room, QString::fromLatin1(Info.Name)}));
        return false;
    }
    // The rate comes from the list, so a rate the user picked overrides the board's default.
    FComPort->SetBaudrate(ccbxArduinoBaudrates->currentText().toInt());
    QString Failure;
    bool Flashed = false;
    {
        // Named while the board is written, so that closing the window cancels it first.
        const TRunningOperation Running(TOperationKind::ArduinoFlash, FComPort->Port());
        Flashed = FlashWithProtocol(Image, BoardIndex, Failure);
    }
    // Running's block has closed by now, so the result boxes appear after the operation is no
    // longer named.
    if (Flashed) {
        ShowInfoMsg(FormatStr(
            QStringLiteral("%s\\n\\n%s"),
            {QStringLiteral("Arduino flashed sucsessfully."), NextStepText(Is4WayKind())}));
        return true;
    }
    // One box for one failure: the client's own boxes are off, its reason is told here.
    QString Text = FormatStr(QStringLiteral("%s"), {QStringLiteral("Arduino flash FAILED!")});
    // Failure stays empty when FlashWithProtocol returns false before using a client, so only the
    // headline shows.
    if (!Failure.isEmpty())
        Text += QStringLiteral("\n\n") + Failure;
    ShowErrorMsg(Text);
    return false;
}

bool TfraMakeInterfaces::FlashWithProtocol(const QByteArray& Image, int BoardIndex,
                                           QString& Failure) {
    const TArduinoBoardInfo& Info = Board(BoardIndex);
    // Repeats the caller's AVR109 refusal, returning false without any Failure text.
    if (Info.Prog == _Avr109Prog)
        return false;
    // Any programmer kind other than STK500v1 is treated as STK500v2, both here and in the branch
    // below.
    FComPort->SetParentInterfaceName(Info.Prog == _Stk500v1Prog ? QStringLiteral("Stk500v1")
                                                                : QStringLiteral("Stk500v2"));
    LogAddLnBlue(
        FormatStr(QStringLiteral("Flashing Arduino with %s:"), {FComPort->ParentInterfaceName()}));
    // Groups the client's log lines under the heading just written.
    LogBeginGroup();
    bool Result = false;
    if (Info.Prog == _Stk500v1Prog) {
        // Each client exists only for this call and talks over the page's own FComPort.
        TStk500v1 Client(nullptr, FComPort);
        Result = FlashWithClient(Client, Image, Info, Failure);
    } else {
        TStk500v2 Client(nullptr, FComPort);
        // Only the v2 client is switched into Arduino bootloader mode.
        Client.SetArduinoBLMode(true);
        Result = FlashWithClient(Client, Image, Info, Failure);
    }
    LogEndGroup();
    return Result;
}
