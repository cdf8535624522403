#pragma once

#include <QByteArray>

class TPtyRig;

// A simulated device on the far side of the line. The rig hands it every piece the program
// wrote, on the rig's own thread, in order; the device answers through Rig.Send (with a delay
// for a late answer) and may vanish through Rig.Unplug. Pieces arrive as the line delivers
// them, so a device that speaks in frames collects bytes until a frame is whole.
class TSimPeer {
  public:
    virtual ~TSimPeer() = default;
    virtual void Receive(TPtyRig& Rig, const QByteArray& Bytes) = 0;
    // The device is switched off and on again; a device that needs no such thing ignores it.
    virtual void PowerCycle() {}
};
