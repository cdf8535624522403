#include "links/rig_port.h"

#include <QFileInfo>

void SelectRigPort(TSerialPort& Port, const TPtyRig& Rig) {
    SerialLayerTesting::SetDeviceTable(QStringLiteral(VORLEK_FIXTURES_DIR "/rig_drivers"),
                                       QFileInfo(Rig.DevicePath()).path());
    Port.EnumComPorts(false);
    Port.SetPort(Rig.DevicePath());
}

bool OpenRigPort(TSerialPort& Port, const TPtyRig& Rig) {
    SelectRigPort(Port, Rig);
    return Port.Open(false);
}

void ResetDeviceTable() {
    SerialLayerTesting::SetDeviceTable(QString(), QString());
}
