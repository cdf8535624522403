#include "links/msp/msp_reply_order.h"

#include <algorithm>

std::optional<uint8_t> TMspReplyOrder::ResyncAhead(uint8_t Command) const {
    if (!IsOwed(Command))
        return std::nullopt;
    for (const uint8_t Resync : ResyncCommands)
        if (Resync != Command && !IsOwed(Resync))
            return Resync;
    // Every resynchronising command is owed itself, as by a controller that stopped long ago: what
    // it still sends is matched in order all the same, and no reply is taken for another's.
    return std::nullopt;
}

void TMspReplyOrder::Sent(uint8_t Command) {
    FOwed.push_back(Command);
}

TMspReplyFate TMspReplyOrder::Take(uint8_t Command, uint8_t Awaited) {
    const bool Newest = Command == Awaited && !FOwed.empty() && FOwed.back() == Command;
    if (!Answered(Command))
        return TMspReplyFate::Other;
    return Newest && FOwed.empty() ? TMspReplyFate::Own : TMspReplyFate::Earlier;
}

void TMspReplyOrder::ReadPast(uint8_t Command) {
    Answered(Command);
}

void TMspReplyOrder::Reset() {
    FOwed.clear();
}

bool TMspReplyOrder::IsOwed(uint8_t Command) const {
    return std::find(FOwed.begin(), FOwed.end(), Command) != FOwed.end();
}

bool TMspReplyOrder::Answered(uint8_t Command) {
    const auto Oldest = std::find(FOwed.begin(), FOwed.end(), Command);
    if (Oldest == FOwed.end())
        return false;
    FOwed.erase(FOwed.begin(), Oldest + 1);
    return true;
}
