#pragma once

// The HID controller: the program's single owner of an HID wrapper, which files the paths of
// the known adapters into one list per kind.

#include "links/hid/hid_access.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <memory>

// FVT USB linker, the only kind the program talks to.
constexpr uint16_t FVTLinkVendorId = 0x10C4;
constexpr uint16_t FVTLinkProductId = 0x8468;
// EagleTree MicroVector: recognised and listed only.
constexpr uint16_t EagleTreeVectorVendorId = 0x0461;
constexpr uint16_t EagleTreeVectorProductId = 0x0006;

class THidMain : public QObject {
    Q_OBJECT

  public:
    // Starts the controller; an EFHidError of the library passes on.
    explicit THidMain(QObject* AOwner);
    ~THidMain() override;

    void StartHidController();
    void StopHidController();
    // Rebuilds both lists; never raises.
    void EnumHidDevices(int Vendor, int Product);

    const QStringList& FVTLinkPathList() const { return FFVTLinkPathList; }
    const QStringList& EagleTreeVectorPathList() const { return FEagleTreeVectorPathList; }
    TFHid* Controller() const { return FHidCntrl.get(); }
    // For a transfer on another thread: the wrapper stays until the transfer lets it go, also
    // when the controller stops meanwhile.
    std::shared_ptr<TFHid> SharedController() const { return FHidCntrl; }
    bool Destroying() const { return FDestroying; }

  private:
    void FileDevice(const TFHidDevice& Device);

    std::shared_ptr<TFHid> FHidCntrl;
    QStringList FFVTLinkPathList;
    QStringList FEagleTreeVectorPathList;
    bool FDestroying = false;
};

// The controller instance; made on first demand (an EFHidError of the library passes on).
THidMain* HidMain();
bool HidMainExists();
THidMain* HidMainIfExists();
void FreeHidMain();
