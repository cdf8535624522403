#pragma once

// Puts a TSerialPort onto the line of a pseudo-terminal rig the way a user would: the port list
// is enumerated (from a driver table that names the rig's folder) and the rig's device chosen.

#include "links/serial/serial_port.h"
#include "sim/pty_rig.h"

// Makes the rig's device the only serial port the enumeration finds.
void UseRigDeviceTable(const TPtyRig& Rig);
// Lists the rig's device as the only serial port and selects it; the port stays closed.
void SelectRigPort(TSerialPort& Port, const TPtyRig& Rig);
// SelectRigPort, then Open; true when the port is open.
bool OpenRigPort(TSerialPort& Port, const TPtyRig& Rig);
// Lists a plain file Root/dev/ttyS0 as the only serial port and selects it: a device node that
// is no terminal, so opening it fails in the line settings with a system error.
void SelectPlainFilePort(TSerialPort& Port, const QString& Root);
// The kernel's driver table again.
void ResetDeviceTable();
