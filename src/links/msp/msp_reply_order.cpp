#include "links/msp/msp_reply_order.h"

void TMspReplyOrder::ResyncSent() {
    ++FResyncsOwed;
    FOutOfStep = false;
}

TMspReplyFate TMspReplyOrder::Take(uint8_t Command, uint8_t Awaited) {
    if (FResyncsOwed > 0) {
        if (Command == ResyncCommand)
            --FResyncsOwed;
        return TMspReplyFate::Earlier;
    }
    if (Command == Awaited)
        return TMspReplyFate::Own;
    // A reply nobody asked for came first: what follows may be older than it looks.
    FOutOfStep = true;
    return TMspReplyFate::Other;
}

// Silence with nothing before it is a controller that stopped: it still owes all it got.
void TMspReplyOrder::EndedInSilence(bool AnswersCame) {
    FOutOfStep = true;
    if (AnswersCame)
        FResyncsOwed = 0;
}

void TMspReplyOrder::Flushed() {
    FOutOfStep = true;
    FResyncsOwed = 0;
}

void TMspReplyOrder::EndedUnanswered() {
    FOutOfStep = true;
}

void TMspReplyOrder::Reset() {
    FOutOfStep = false;
    FResyncsOwed = 0;
}
