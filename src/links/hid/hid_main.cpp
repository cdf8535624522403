/*
 * Keeps the program's one THidMain, made lazily by HidMain() and freed by FreeHidMain or at
 * application exit. THidMain owns a shared TFHid wrapper, and EnumHidDevices sorts the enumerated
 * devices by vendor and product id into the FVT linker list or the EagleTree list, logging each
 * find. A wrapper handed out through SharedController keeps the library initialised after
 * StopHidController drops the controller's share. HidMainExists treats an instance that is being
 * destroyed as absent.
 */
#include "links/hid/hid_main.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/util/string_format.h"

#include <QCoreApplication>

namespace {

// Enumeration is logged in detail from this log level on.
constexpr int32_t DetailedEnumLoglevel = 2;

THidMain* Instance = nullptr;

// Four upper-case hex digits, zero-padded; for example 0x461 gives "0461".
QString Hex4(uint16_t Value) {
    return QString::number(Value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

void LogFound(const QString& Kind, int Count) {
    LogAddNavy(QStringLiteral("HIDMain: "));
    LogAddGreen(Kind);
    LogAddLnFuchsia(QStringLiteral("#") + QString::number(Count));
}

}  // namespace

THidMain::THidMain(QObject* AOwner) : QObject(AOwner) {
    StartHidController();
}

THidMain::~THidMain() {
    FDestroying = true;
    StopHidController();
}

void THidMain::StartHidController() {
    // Calling start twice keeps the first wrapper and its lists.
    if (FHidCntrl)
        return;
    LogAddNavy(QStringLiteral("HidMain "));
    LogAddLnGreen(QStringLiteral("HID controller start"));
    LogBeginGroup();
    // The group closes also when the library cannot be started.
    struct TGroupEnd {
        // Ends the log group on every exit, including when make_shared raises because the library
        // could not load or initialise.
        ~TGroupEnd() { LogEndGroup(); }
    } GroupEnd;
    // The lists are cleared only after the wrapper exists, so a failed start leaves the old lists
    // in place.
    FHidCntrl = std::make_shared<TFHid>();
    FFVTLinkPathList.clear();
    FEagleTreeVectorPathList.clear();
}

void THidMain::StopHidController() {
    if (!FHidCntrl)
        return;
    LogAddNavy(QStringLiteral("HidMain "));
    LogAddLnGreen(QStringLiteral("HID controller stop"));
    // A read that an FVT linker gave up waiting for may still run on the wrapper: it is freed
    // (and the library shut down) when that read is over.
    FHidCntrl.reset();
}

void THidMain::EnumHidDevices(int Vendor, int Product) {
    // Both lists are emptied first, so a missing controller or a failed enumeration leaves them
    // empty rather than stale.
    FFVTLinkPathList.clear();
    FEagleTreeVectorPathList.clear();
    TFHidDevices Devices;
    bool Listed = false;
    if (FHidCntrl) {
        try {
            Devices = FHidCntrl->Enumerate(Vendor, Product);
            Listed = true;
        } catch (const EFHidError&) {
            // Logged below; the lists stay empty.
        }
    }
    if (!Listed) {
        LogAddNavy(QStringLiteral("HidMain "));
        LogAddGreen(QStringLiteral("Enumerate"));
        LogAddLnRed(QStringLiteral(" failed"));
    }
    // The detailed VID/PID lines appear only when Loglevel is at least 2; the found messages from
    // FileDevice are logged at any level.
    const bool Detailed = Loglevel >= DetailedEnumLoglevel;
    if (Detailed) {
        LogAddNavy(QStringLiteral("HidMain "));
        LogAddLnGreen(QStringLiteral("Enumerate"));
        LogBeginGroup();
    }
    for (const TFHidDevice& Device : Devices) {
        if (Detailed) {
            LogAddNavy(QStringLiteral(" VID: $"));
            LogAddFuchsia(Hex4(Device.Vendor));
            LogAddNavy(QStringLiteral(" PID: $"));
            LogAddFuchsia(Hex4(Device.Product));
            LogNewLine();
        }
        FileDevice(Device);
    }
    if (Detailed)
        LogEndGroup();
}

void THidMain::FileDevice(const TFHidDevice& Device) {
    // Devices matching neither pair of ids are ignored; the count logged is the list size after
    // the append, so the second linker found logs "#2".
    if (Device.Vendor == FVTLinkVendorId && Device.Product == FVTLinkProductId) {
        FFVTLinkPathList.append(Device.DevicePath);
        LogFound(QStringLiteral("FVT-USB-Link found "), static_cast<int>(FFVTLinkPathList.size()));
    } else if (Device.Vendor == EagleTreeVectorVendorId &&
               Device.Product == EagleTreeVectorProductId) {
        FEagleTreeVectorPathList.append(Device.DevicePath);
        LogFound(QStringLiteral("EeagleTree MicroVector found "),
                 static_cast<int>(FEagleTreeVectorPathList.size()));
    }
}

THidMain* HidMain() {
    if (!HidMainExists()) {
        // If the constructor raises, Instance stays null and no exit routine is registered, so a
        // later call tries again.
        Instance = new THidMain(nullptr);
        // At program end at the latest; the interface manager may free it before.
        static const bool FreedAtEnd = (qAddPostRoutine(FreeHidMain), true);
        (void)FreedAtEnd;
    }
    return Instance;
}

bool HidMainExists() {
    return Instance && !Instance->Destroying();
}

THidMain* HidMainIfExists() {
    return HidMainExists() ? Instance : nullptr;
}

void FreeHidMain() {
    if (!HidMainExists())
        return;
    THidMain* Freed = Instance;
    // Instance is cleared before the delete, so nothing reached during destruction can find this
    // instance through HidMain.
    Instance = nullptr;
    delete Freed;
}
