#pragma once

// Which request an MSP reply answers. MSP has no sequence number, and a controller that stopped
// for a while answers everything it took in once it goes on, in order. After an exchange that
// did not end with its own reply, the link therefore sends a request that resynchronises ahead
// of its next one: every reply that comes before the answer to it is owed to an earlier request
// and is dropped, and the next request is answered by its own reply.
// Resynchronising requests are alike, so their answers still owed are counted. A count can only
// be wrong where the line lost what was owed, and it starts afresh there: after the flush of a
// broken reply, and when the controller answered and then fell silent, having answered all it
// got (a resynchronising request it never got, as in a passthrough left from before, cannot fail
// every later request).
// No I/O: the link sends and reads, this only keeps count.

#include "links/msp/msp_frame.h"

#include <cstdint>

enum class TMspReplyFate : uint8_t {
    Own,      // the reply the request waits for
    Earlier,  // owed to a request sent before the last resynchronising one: dropped
    Other,    // a reply to another command that no request waits for: skipped
};

class TMspReplyOrder {
  public:
    // Every controller the link connects to has answered it, and always alike, so an answer of it
    // taken by a request of the same command says what its own would.
    static constexpr uint8_t ResyncCommand = MspCmd::MSP_FC_VARIANT;

    bool ResyncDue() const { return FOutOfStep; }
    void ResyncSent();
    // A whole reply with a good checksum came while a request of Awaited waits.
    TMspReplyFate Take(uint8_t Command, uint8_t Awaited);
    // The exchange ended without its own reply: in silence, after AnswersCame whole replies or
    // none; after a broken reply and the flush of the line; or otherwise (an error reply to
    // another command, too many replies to others).
    void EndedInSilence(bool AnswersCame);
    void Flushed();
    void EndedUnanswered();
    // A new line: nothing is owed on it.
    void Reset();

  private:
    bool FOutOfStep = false;
    int FResyncsOwed = 0;
};
