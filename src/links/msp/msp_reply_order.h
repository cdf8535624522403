#pragma once

// Which request an MSP reply answers. MSP has no sequence number, and a controller answers what
// it got in order, also in bursts after it stopped for a while; a request or a reply may be lost
// on the way, and a broken reply takes with it what the flush after it reads.
// The order keeps what the line owes: every request sent (resynchronising ones, those whose reply
// nobody awaits and bytes a controller answers like one included) and not yet answered, oldest
// first. A reply answers an owed request of its command, the oldest one at the earliest: that one
// and every request sent before it have been answered or never will be, and are owed no more. So a
// reply is a request's own only when the newest request is the only owed one of its command.
// Silence and a flush keep what is owed: a reply still on its way finds its request.
// A request sent while one of its command is still owed would take that one's reply, or wait in
// vain for a reply lost long ago: a request of another command, one every controller the link
// connects to answers, goes ahead of it, and its answer tells that all before it are done with.
// The resynchronising commands differ from each other, so a resynchronising request that was lost
// is never taken for a later one, and each is chosen among those not owed.
// No I/O: the link tells what it sent and what came.

#include "links/msp/msp_frame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

enum class TMspReplyFate : uint8_t {
    Own,      // the reply the newest request waits for
    Earlier,  // owed to a request sent before the newest: dropped
    Other,    // a reply to no request owed: skipped
};

class TMspReplyOrder {
  public:
    // Read-only requests every controller the link connects to answers, Ardupilot included (the
    // connection asks them all of every one), those with the shortest replies first.
    static constexpr std::array<uint8_t, 6> ResyncCommands = {
        MspCmd::MSP_API_VERSION,    MspCmd::MSP_FC_VERSION, MspCmd::MSP_FC_VARIANT,
        MspCmd::MSP_FEATURE_CONFIG, MspCmd::MSP_BUILD_INFO, MspCmd::MSP_BOARD_INFO};

    // The resynchronising request to send ahead of a request of Command: none while no request of
    // Command is owed, nor when every resynchronising command is owed itself.
    std::optional<uint8_t> ResyncAhead(uint8_t Command) const;
    // A request of Command went out, or bytes a controller answers as one.
    void Sent(uint8_t Command);
    // A whole reply with a good checksum (success or error) came while the newest request, one
    // of Awaited, waits.
    TMspReplyFate Take(uint8_t Command, uint8_t Awaited);
    // A whole reply was read past without a request waiting (in a flush).
    void ReadPast(uint8_t Command);
    // A new controller on the line: nothing is owed.
    void Reset();

  private:
    bool IsOwed(uint8_t Command) const;
    // Drops the oldest owed request of Command and all before it; false when none is owed.
    bool Answered(uint8_t Command);

    // Owed requests, oldest first.
    std::vector<uint8_t> FOwed;
};
