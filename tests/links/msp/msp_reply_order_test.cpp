// Which request an MSP reply answers, driven against a model controller that answers in order, as
// Betaflight does: every short script of what happens to the requests the link sends (answered
// at once, lost on the way, answered but lost or damaged on the way back, answered after a
// stall) is played, and every reply the link takes as a request's own must be that request's.

#include "links/msp/msp_reply_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What happens to one request the controller is sent, in the order they are sent (resynchronising
// requests included). Time is counted in reply waits: a wait that sees nothing is one wait.
enum class TFate : uint8_t {
    Prompt,       // answered at once, behind what it still holds
    LostRequest,  // never reaches the controller
    LostReply,    // answered, the reply lost on the way back
    Damaged,      // answered, the reply broken on the way back (the link flushes after it)
    Stall1,       // the controller stops this many waits before the reply, then goes on
    Stall3,       // with what came meanwhile answered in order behind it
    Stall5,
};

int StallWaits(TFate Fate) {
    switch (Fate) {
        case TFate::Stall1:
            return 1;
        case TFate::Stall3:
            return 3;
        case TFate::Stall5:
            return 5;
        default:
            return 0;
    }
}

const char* FateName(TFate Fate) {
    static const char* const Names[] = {"prompt",  "lost request", "lost reply", "damaged",
                                        "stall 1", "stall 3",      "stall 5"};
    return Names[static_cast<int>(Fate)];
}

struct TReply {
    int Request = 0;  // the number of the request it answers
    uint8_t Command = 0;
    bool Damaged = false;
    int At = 0;  // the wait from which on it can be read
};

// A controller that answers every request it gets, in order, with a reply carrying the request's
// command; after the script, every request is answered at once.
class TModelController {
  public:
    explicit TModelController(std::vector<TFate> Script) : FScript(std::move(Script)) {}

    void Receive(int Request, uint8_t Command, int Now) {
        const TFate Fate = FNext < FScript.size() ? FScript[FNext] : TFate::Prompt;
        ++FNext;
        if (Fate == TFate::LostRequest)
            return;
        FLastAt = std::max(Now, FLastAt) + StallWaits(Fate);
        if (Fate != TFate::LostReply)
            FLine.push_back({Request, Command, Fate == TFate::Damaged, FLastAt});
    }
    std::optional<TReply> ReadNow(int Now) {
        if (FRead == FLine.size() || FLine[FRead].At > Now)
            return std::nullopt;
        return FLine[FRead++];
    }
    // The script is played out and nothing is held back any more.
    bool Healthy(int Now) const { return FNext >= FScript.size() && FLastAt <= Now; }

  private:
    std::vector<TFate> FScript;
    std::size_t FNext = 0;
    int FLastAt = 0;
    std::vector<TReply> FLine;  // every reply sent, in order; those from FRead on not yet read
    std::size_t FRead = 0;
};

struct TExchange {
    bool Own = false;       // ended with a reply taken as the request's own
    bool Stale = false;     // that reply answered another request
    bool Resynced = false;  // a resynchronising request went ahead
};

// The link's side, as flight_ctrl_intf drives the reply order: the resynchronising request
// ahead when one is due, the request, then replies until its own, a broken one or silence.
class TModelLink {
  public:
    explicit TModelLink(TModelController& Controller) : FController(Controller) {}

    TExchange Exchange(uint8_t Command) {
        TExchange Result;
        if (const std::optional<uint8_t> Resync = FOrder.ResyncAhead(Command)) {
            Send(*Resync);
            Result.Resynced = true;
        }
        const int Request = Send(Command);
        for (;;) {
            const std::optional<TReply> Reply = FController.ReadNow(FNow);
            if (!Reply) {
                ++FNow;
                return Result;
            }
            if (Reply->Damaged) {
                Flush();
                return Result;
            }
            if (FOrder.Take(Reply->Command, Command) == TMspReplyFate::Own) {
                Result.Own = true;
                Result.Stale = Reply->Request != Request;
                return Result;
            }
        }
    }
    int Now() const { return FNow; }

  private:
    int Send(uint8_t Command) {
        FOrder.Sent(Command);
        FController.Receive(++FSent, Command, FNow);
        return FSent;
    }
    // Whatever is on the line at once goes with the broken reply; the whole replies it starts
    // with are told as read past, as the flush after a broken frame does.
    void Flush() {
        while (const std::optional<TReply> Reply = FController.ReadNow(FNow)) {
            if (!Reply->Damaged)
                FOrder.ReadPast(Reply->Command);
        }
    }

    TModelController& FController;
    TMspReplyOrder FOrder;
    int FSent = 0;
    int FNow = 0;
};

// The requests a caller sends, round after round.
struct TRequests {
    const char* Name;
    std::vector<uint8_t> Commands;
};

const std::vector<TRequests> RequestPatterns = {
    {"motor rounds", {MspCmd::MSP_SET_MOTOR, MspCmd::MSP_MOTOR}},
    {"one poll", {MspCmd::MSP_MOTOR}},
    {"identity queries",
     {MspCmd::MSP_API_VERSION, MspCmd::MSP_FC_VARIANT, MspCmd::MSP_FC_VERSION,
      MspCmd::MSP_BOARD_INFO}},
};

// The fates every short script is made of: a reply late by one wait, and a stall over several
// requests.
const std::vector<TFate> Fates = {TFate::Prompt,  TFate::LostRequest, TFate::LostReply,
                                  TFate::Damaged, TFate::Stall1,      TFate::Stall5};

// On a line that answers promptly again, this exchange and every later one end with their own
// reply.
constexpr int InStepWithin = 3;
// Exchanges played once the line is healthy.
constexpr int HealthyExchanges = InStepWithin + 2;

struct TOutcome {
    int Resyncs = 0;            // resynchronising requests sent
    int Stale = 0;              // replies taken as the own of a request they did not answer
    int BehindWhenHealthy = 0;  // exchanges failed past InStepWithin on a healthy line
    int ResyncsInStep = 0;      // resynchronising requests sent on a line in step
};

TOutcome Play(const std::vector<TFate>& Script, const TRequests& Requests) {
    TModelController Controller(Script);
    TModelLink Link(Controller);
    TOutcome Outcome;
    int Healthy = 0;
    // A line nothing went wrong on yet is in step, and so is one whose last exchange ended with
    // its own reply.
    bool LastOwn = true;
    for (int Round = 0; Healthy < HealthyExchanges; ++Round) {
        const bool HealthyNow = Controller.Healthy(Link.Now());
        const uint8_t Command = Requests.Commands[Round % Requests.Commands.size()];
        const TExchange Exchange = Link.Exchange(Command);
        Outcome.Stale += Exchange.Stale ? 1 : 0;
        Outcome.Resyncs += Exchange.Resynced ? 1 : 0;
        if (Exchange.Resynced && HealthyNow && LastOwn)
            ++Outcome.ResyncsInStep;
        LastOwn = Exchange.Own;
        if (!HealthyNow)
            continue;
        ++Healthy;
        if (!Exchange.Own && Healthy >= InStepWithin)
            ++Outcome.BehindWhenHealthy;
    }
    return Outcome;
}

std::string Describe(const std::vector<TFate>& Script) {
    std::ostringstream Text;
    for (const TFate Fate : Script)
        Text << FateName(Fate) << ", ";
    return Text.str();
}

// Every script of up to MaxLength fates, each script once: one that ends in a prompt answer is
// the shorter one without it.
template <typename TVisit>
void ForEveryScript(std::size_t MaxLength, TVisit Visit) {
    std::vector<TFate> Script;
    const auto Extend = [&](auto& Self) -> void {
        if (Script.empty() || Script.back() != TFate::Prompt)
            Visit(Script);
        if (Script.size() == MaxLength)
            return;
        for (const TFate Fate : Fates) {
            Script.push_back(Fate);
            Self(Self);
            Script.pop_back();
        }
    };
    Extend(Extend);
}

void ExpectKeptInOrder(const TOutcome& Outcome) {
    EXPECT_EQ(Outcome.Stale, 0) << "replies taken as the own of a request they did not answer";
    EXPECT_EQ(Outcome.BehindWhenHealthy, 0)
        << "requests failed " << InStepWithin << " exchanges after the line was healthy";
    EXPECT_EQ(Outcome.ResyncsInStep, 0) << "resynchronising requests sent on a line in step";
}

const TRequests& Pattern(const char* Name) {
    return *std::find_if(RequestPatterns.begin(), RequestPatterns.end(),
                         [Name](const TRequests& R) { return std::string(R.Name) == Name; });
}

TEST(MspReplyOrderTest, ControllerBehavioursKeepRepliesToTheirOwnRequests) {
    struct TCase {
        const char* Name;
        const char* Requests;
        std::vector<TFate> Script;
        bool Resynced;  // a resynchronising request goes out
    };
    using enum TFate;
    const std::vector<TCase> Cases = {
        {"healthy line", "motor rounds", {}, false},
        {"stall after two replies", "motor rounds", {Prompt, Prompt, Stall3}, true},
        {"stall, one reply of the backlog, stall again",
         "motor rounds",
         {Prompt, Prompt, Stall3, Prompt, Stall5},
         true},
        {"stall again at once", "motor rounds", {Prompt, Prompt, Stall3, Stall5}, true},
        {"stall, then a long stall in a burst of requests",
         "motor rounds",
         {Prompt, Stall1, Prompt, Prompt, Stall5, Prompt, Prompt, Prompt},
         true},
        {"lost request, the next of another command", "motor rounds", {Prompt, LostRequest}, false},
        {"lost requests in a row",
         "one poll",
         {Prompt, LostRequest, LostRequest, LostRequest},
         true},
        {"lost reply, the resynchronising request lost",
         "one poll",
         {Prompt, LostReply, LostRequest},
         true},
        {"lost reply, the resynchronising request's reply lost",
         "one poll",
         {Prompt, LostReply, LostReply},
         true},
        {"damaged reply, the resynchronising request lost",
         "one poll",
         {Prompt, Damaged, LostRequest},
         true},
        {"damaged replies in a row", "motor rounds", {Prompt, Damaged, Damaged, Damaged}, true},
        {"stall, then the resynchronising request lost",
         "one poll",
         {Prompt, Stall3, LostRequest, Prompt, LostRequest},
         true},
        {"stall, a late reply, a damaged one",
         "motor rounds",
         {Stall3, Stall1, Prompt, Prompt, Prompt, Damaged},
         true},
        {"lost request, stall, a late reply, a damaged one",
         "one poll",
         {LostRequest, Stall3, Stall1, Prompt, Prompt, Damaged},
         true},
        {"stall over identity queries",
         "identity queries",
         {Prompt, Stall3, Prompt, Prompt, Stall5, LostRequest},
         true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TOutcome Outcome = Play(Case.Script, Pattern(Case.Requests));
        ExpectKeptInOrder(Outcome);
        EXPECT_EQ(Outcome.Resyncs > 0, Case.Resynced);
    }
}

// Scripts that broke one rule, and the first of them.
struct TBreaches {
    int Scripts = 0;
    std::string First;

    void Count(bool Broken, const std::vector<TFate>& Script) {
        if (Broken && Scripts++ == 0)
            First = Describe(Script);
    }
};

// Every script of up to five requests' fates, on each pattern of requests.
TEST(MspReplyOrderTest, EveryShortScriptKeepsRepliesToTheirOwnRequests) {
    constexpr std::size_t MaxLength = 5;
    for (const TRequests& Requests : RequestPatterns) {
        SCOPED_TRACE(Requests.Name);
        int Scripts = 0;
        TBreaches Stale;
        TBreaches Behind;
        TBreaches Resynced;
        ForEveryScript(MaxLength, [&](const std::vector<TFate>& Script) {
            ++Scripts;
            const TOutcome Outcome = Play(Script, Requests);
            Stale.Count(Outcome.Stale > 0, Script);
            Behind.Count(Outcome.BehindWhenHealthy > 0, Script);
            Resynced.Count(Outcome.ResyncsInStep > 0, Script);
        });
        EXPECT_EQ(Stale.Scripts, 0) << "of " << Scripts << " scripts took a reply owed to another "
                                    << "request as a request's own, first: " << Stale.First;
        EXPECT_EQ(Behind.Scripts, 0) << "of " << Scripts << " scripts still failed requests "
                                     << InStepWithin << " exchanges after the line was healthy, "
                                     << "first: " << Behind.First;
        EXPECT_EQ(Resynced.Scripts, 0) << "of " << Scripts << " scripts resynchronised a line in "
                                       << "step, first: " << Resynced.First;
    }
}

}  // namespace
