#pragma once

// The motor outputs a flight controller reported when a motor test began, kept to be sent back
// on every way out of it. They are the controller's only on the connection they were read on: a
// controller connected anew may have restarted with other outputs at rest (3D mode, where the
// 1000 it had before runs a motor in full reverse), so on another connection they are refused.

#include "links/msp/flight_ctrl_types.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class TFlightCtrlIntf;

class TStoredMotors {
  public:
    // The outputs the link reported last, on its connection now.
    void Take(const TFlightCtrlIntf& Link);
    // Nothing is kept any more.
    void Forget();
    // The link is still on the connection the outputs were read on.
    bool ReadOn(const TFlightCtrlIntf& Link) const;
    // The link's eight set values := the outputs; false (and the set values unchanged) when the
    // link is on another connection or nothing is kept.
    bool SetOn(TFlightCtrlIntf& Link) const;
    // The output of motor Index + 1.
    uint16_t operator[](std::size_t Index) const { return FValues[Index]; }

  private:
    TFC_MOTOR FValues{};
    std::optional<uint32_t> FConnection;
};
