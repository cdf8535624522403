#pragma once

// Where every motor value a simulated flight controller was sent came from. A value may go out
// for a motor only when the controller reported it for that motor earlier on the same connection
// (in an MSP_MOTOR reply), or the pilot set it earlier on that connection. The check covers what
// the controller takes in from the ledger's creation on; the test tells where each connection
// starts.

#include "sim/flight_ctrl_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TSetMotorOrigins {
  public:
    // The connection the check starts with begins now.
    explicit TSetMotorOrigins(const TFlightCtrlSim& Sim) : FSim(Sim) { ConnectionStarts(); }

    // A new connection begins now: what was reported or set before no longer counts.
    void ConnectionStarts() { FStarts.push_back(FSim.Commands().size()); }

    // From now on the pilot may have set Motor (1..8) to a value from Low to High.
    void PilotSets(uint8_t Motor, uint16_t Low, uint16_t High) {
        FPilot.push_back({FSim.Commands().size(), Motor, Low, High});
    }
    void PilotSets(uint8_t Motor, uint16_t Value) { PilotSets(Motor, Value, Value); }

    // Every value of every MSP_SET_MOTOR since the check began that came from neither, as
    // "MSP_SET_MOTOR 3 (command 17): motor 1 got 0".
    std::vector<std::string> Strays() const {
        const std::vector<uint8_t> Commands = FSim.Commands();
        const auto Sets = FSim.MotorSetHistory();
        const auto Reports = FSim.MotorReportHistory();
        std::vector<std::string> Result;
        std::size_t Set = 0;
        for (std::size_t Index = 0; Index < Commands.size(); ++Index) {
            if (Commands[Index] != MspSetMotor || Set >= Sets.size())
                continue;
            const std::size_t This = Set++;
            if (Index < FStarts.front())
                continue;
            for (uint8_t Motor = 1; Motor <= 8; ++Motor) {
                const uint16_t Value = Sets[This][Motor - 1];
                if (!Reported(Commands, Reports, Index, Motor, Value) &&
                    !SetByPilot(Index, Motor, Value))
                    Result.push_back("MSP_SET_MOTOR " + std::to_string(This + 1) + " (command " +
                                     std::to_string(Index + 1) + "): motor " +
                                     std::to_string(Motor) + " got " + std::to_string(Value));
            }
        }
        return Result;
    }

  private:
    static constexpr uint8_t MspMotor = 104;
    static constexpr uint8_t MspSetMotor = 214;

    struct TPilotValue {
        std::size_t From;
        uint8_t Motor;
        uint16_t Low;
        uint16_t High;
    };

    // Where the connection of the command at Index began.
    std::size_t ConnectionOf(std::size_t Index) const {
        std::size_t Start = 0;
        for (const std::size_t Begin : FStarts)
            if (Begin <= Index)
                Start = Begin;
        return Start;
    }

    bool Reported(const std::vector<uint8_t>& Commands,
                  const std::vector<std::array<uint16_t, 8>>& Reports, std::size_t Index,
                  uint8_t Motor, uint16_t Value) const {
        const std::size_t Start = ConnectionOf(Index);
        std::size_t Report = 0;
        for (std::size_t At = 0; At < Index && Report < Reports.size(); ++At) {
            if (Commands[At] != MspMotor)
                continue;
            if (At >= Start && Reports[Report][Motor - 1] == Value)
                return true;
            ++Report;
        }
        return false;
    }

    bool SetByPilot(std::size_t Index, uint8_t Motor, uint16_t Value) const {
        const std::size_t Start = ConnectionOf(Index);
        return std::any_of(FPilot.begin(), FPilot.end(), [&](const TPilotValue& Pilot) {
            return Pilot.From >= Start && Pilot.From <= Index && Pilot.Motor == Motor &&
                   Value >= Pilot.Low && Value <= Pilot.High;
        });
    }

    const TFlightCtrlSim& FSim;
    std::vector<std::size_t> FStarts;
    std::vector<TPilotValue> FPilot;
};

// Each stray value fails the test, named.
inline void ExpectNoStrays(const TSetMotorOrigins& Origins) {
    for (const std::string& Stray : Origins.Strays())
        ADD_FAILURE() << Stray;
}
