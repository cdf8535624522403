/*
 * Keeps a copy of a link's eight motor outputs together with the serial of the connection they
 * were read on. It sends them back only while the link still reports that serial.
 */
#include "motortests/motorpage/stored_motors.h"

#include "foundation/feedback/msg_log.h"
#include "links/msp/flight_ctrl_intf.h"

void TStoredMotors::Take(const TFlightCtrlIntf& Link) {
    FValues = Link.GetMotors();
    FConnection = Link.ConnectionSerial();
}

void TStoredMotors::Forget() {
    FValues = {};
    FConnection.reset();
}

bool TStoredMotors::ReadOn(const TFlightCtrlIntf& Link) const {
    // An empty optional never equals a serial, so this is false after Forget or before any Take.
    return FConnection == Link.ConnectionSerial();
}

bool TStoredMotors::SetOn(TFlightCtrlIntf& Link) const {
    if (!ReadOn(Link)) {
        // The message depends on whether anything was ever taken: a serial that is kept but stale,
        // or none at all.
        LogAddLnRed(FConnection ? QStringLiteral("Stored motor outputs not sent: they were read "
                                                 "on an earlier connection of the flight "
                                                 "controller")
                                : QStringLiteral("Stored motor outputs not sent: none were read"));
        return false;
    }
    Link.SetMotors(FValues);
    return true;
}
