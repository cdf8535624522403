#pragma once

// How one ESC's settings are copied into, or merged into, another's (TVorlek::CopyTo and
// TVorlek::MergeFrom, vorlek_merge.cpp).

#include <cstdint>
#include <initializer_list>

enum TVorlekCopyOption : uint8_t {
    CopyStatus = 0,    // also the DShot frame counters and the input protocol
    CopyBootlRev = 1,  // also the bootloader revision, which decides the PWM limits
};

// A set of copy options: TVorlekCopyOptions{CopyStatus, CopyBootlRev}.
class TVorlekCopyOptions {
  public:
    TVorlekCopyOptions() = default;
    TVorlekCopyOptions(std::initializer_list<TVorlekCopyOption> Options) {
        for (const TVorlekCopyOption Option : Options)
            FBits |= Bit(Option);
    }
    bool Contains(TVorlekCopyOption Option) const { return (FBits & Bit(Option)) != 0; }

  private:
    static uint8_t Bit(TVorlekCopyOption Option) { return static_cast<uint8_t>(1u << Option); }
    uint8_t FBits = 0;
};

// The first three are ordered by strength; a merge reports the strongest it reached.
enum TMergeResult : uint8_t {
    _MergeNotNeeded = 0,                // nothing would change
    _MergeSucceeded = 1,                // values were (or would be) taken over as they are
    _MergeSucceededByDifferentRev = 2,  // a value had to be converted to fit this ESC
    _MergeFailedByMode = 3,             // firmware of different modes; nothing was done
};

// Result after a step that reached Reached: a conversion always sticks, a plain take-over only
// lifts a result that is still "not needed".
TMergeResult MergeResultRaised(TMergeResult Result, TMergeResult Reached);
