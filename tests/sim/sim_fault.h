#pragma once

// Faults a simulated programmer bootloader plays on a chosen command: a test names the command
// code and which of its occurrences (1 = the next one) misbehaves, and how.

#include <cstdint>
#include <optional>
#include <vector>

enum class TSimFaultKind {
    Drop,           // no answer at all
    Late,           // the answer comes DelayMs late
    Garbage,        // bytes that are no answer, as many as the answer would have had
    BadChecksum,    // framed answers only: the checksum byte is wrong
    WrongSequence,  // framed answers only: another sequence number
    BadStatus,      // the command is refused (a failure status)
    Vanish,         // the device disappears (the line hangs up) instead of answering
};

struct TSimFault {
    TSimFaultKind Kind;
    int DelayMs = 0;
};

// The armed faults of one simulator. Not locked: the simulator calls it under its own lock.
class TSimFaultPlan {
  public:
    void Arm(uint8_t Cmd, int Occurrence, TSimFault Fault) {
        FArmed.push_back({Cmd, Occurrence, Fault});
    }
    // Counts one more command Cmd and gives the fault armed for it, if any.
    std::optional<TSimFault> Take(uint8_t Cmd) {
        std::optional<TSimFault> Result;
        for (auto It = FArmed.begin(); It != FArmed.end();) {
            if (It->Cmd == Cmd && --It->Occurrence <= 0) {
                if (!Result)
                    Result = It->Fault;
                It = FArmed.erase(It);
            } else {
                ++It;
            }
        }
        return Result;
    }

  private:
    struct TArmed {
        uint8_t Cmd;
        int Occurrence;
        TSimFault Fault;
    };
    std::vector<TArmed> FArmed;
};
