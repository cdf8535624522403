/*
 * Helpers that point the serial layer's enumeration at a fixture driver table and a chosen device
 * folder, then enumerate and select a port. ResetDeviceTable gives empty strings for both,
 * bringing back the system's own table for later tests.
 */
#include "links/rig_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void UseRigDeviceTable(const TPtyRig& Rig) {
    // The folder holding the rig's device serves as the device root given along with the rig
    // driver table.
    SerialLayerTesting::SetDeviceTable(QStringLiteral(VORLEK_FIXTURES_DIR "/rig_drivers"),
                                       QFileInfo(Rig.DevicePath()).path());
}

void SelectRigPort(TSerialPort& Port, const TPtyRig& Rig) {
    UseRigDeviceTable(Rig);
    Port.EnumComPorts(false);
    Port.SetPort(Rig.DevicePath());
}

bool OpenRigPort(TSerialPort& Port, const TPtyRig& Rig) {
    SelectRigPort(Port, Rig);
    return Port.Open(false);
}

void SelectPlainFilePort(TSerialPort& Port, const QString& Root) {
    QDir(Root).mkpath(QStringLiteral("dev"));
    // Opening for writing creates the empty file that stands in the device list, and it is closed
    // again at once.
    QFile Node(Root + QStringLiteral("/dev/ttyS0"));
    Node.open(QIODevice::WriteOnly);
    Node.close();
    SerialLayerTesting::SetDeviceTable(QStringLiteral(VORLEK_FIXTURES_DIR "/serial_enum/drivers"),
                                       Root);
    Port.EnumComPorts(false);
    Port.SetPortIndex(0);
}

void ResetDeviceTable() {
    SerialLayerTesting::SetDeviceTable(QString(), QString());
}
