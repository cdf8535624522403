#pragma once

// The Make Interfaces page: turns an Arduino board into an ESC interface adapter. The user picks
// the serial port, the board, the interface kind (4-way interface or 1-wire bootloader bridge)
// and one of the matching Intel HEX files of the "Interfaces" folder; the page connects to the
// board's bootloader with the STK500 client the board table names, checks that the chip is the
// one the board should carry, writes the image from address 0 with verification and tells the
// user which interface to select afterwards. The page owns its own serial port.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;
class TDropDownComboBox;
class TSerialPort;

class TfraMakeInterfaces : public QWidget {
    Q_OBJECT

  public:
    explicit TfraMakeInterfaces(QWidget* AOwner);
    ~TfraMakeInterfaces() override;

    // Each time the tab is shown: the main window's port and the manager's test-port option.
    void Init(const QString& aPort, bool bTestPortOnEnum);

    TSerialPort* ComPort() const { return FComPort; }
    // Full paths of the firmware files listed, in the order of the list.
    QStringList HexFilePaths() const { return FHexFilePaths; }
    QString ArduHexDir() const { return FArduHexDir; }

    void cbxComPortsDropDown();
    void cbxComPortsCloseUp();
    void ccbArduinoBoardsChange();
    void rdbtnMakeArduinoClick();
    void btnMakeArduinoInterfaceClick();

  protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

  private:
    void PortWatchTimer();
    void CreateControls();
    QWidget* CreateIndicatorStrip(const QString& Name, const QStringList& Letters);
    void SetCaptions();
    void FillComPortList();
    // The chosen port's path while it is in the list; empty otherwise.
    QString SelectedPortPath() const;
    // Lists the ports anew when the chosen one has gone or is back.
    void RefreshPortList();
    bool FindFirmwareFiles();
    void UpdateDescription();
    bool MakeArduinoInterface();
    bool FlashWithProtocol(const QByteArray& Image, int BoardIndex, QString& Failure);
    int SelectedBoardIndex() const;
    bool Is4WayKind() const;

    QString FArduHexDir;
    TSerialPort* FComPort;
    QTimer* FPortWatch;
    QStringList FHexFilePaths;
    // The port the user chose, kept while it is missing (a board restarting), so that no other
    // port takes its place and it is used again when it is back.
    QString FChosenPort;

    QWidget* pnlInterfaceBoxes;
    QWidget* pnlBottom;
    QLabel* lblSerialPort;
    TDropDownComboBox* cbxComPorts;
    QGroupBox* grbArduinoBoards;
    QLabel* imgArduinoNano;
    QLabel* imgArduinoUno;
    QComboBox* ccbArduinoBoards;
    QComboBox* ccbxArduinoBaudrates;
    QRadioButton* rdbtnMakeArduino4way_if;
    QRadioButton* rdbtnMakeArduinoBLBootloader;
    QComboBox* cbxArduHexFiles;
    QPushButton* btnMakeArduinoInterface;
    QWidget* pnlIndicatorArduino1Wire;
    QWidget* pnlIndicatorArduino4Way;
};
