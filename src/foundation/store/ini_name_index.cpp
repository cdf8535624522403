#include "foundation/store/ini_name_index.h"

#include "foundation/util/string_format.h"

namespace {

constexpr size_t FirstSlotCount = 16;
// Linear probing stays short up to about this share of used slots.
constexpr size_t MaxLoadPercent = 70;

constexpr uint32_t FnvOffsetBasis = 2166136261u;
constexpr uint32_t FnvPrime = 16777619u;

// Spreads every bit of the hash over the low bits that pick the slot.
uint32_t Finished(uint32_t Hash) {
    Hash ^= Hash >> 16;
    Hash *= 0x85EBCA6Bu;
    Hash ^= Hash >> 13;
    Hash *= 0xC2B2AE35u;
    return Hash ^ (Hash >> 16);
}

}  // namespace

void TIniNameIndex::Clear() {
    FSlots.clear();
    FCount = 0;
}

void TIniNameIndex::Insert(uint32_t Item, uint32_t Hash) {
    if ((FCount + 1) * 100 > FSlots.size() * MaxLoadPercent)
        Grow();
    Place({Item, Hash});
    ++FCount;
}

void TIniNameIndex::Place(const TSlot& Slot) {
    size_t Pos = Slot.Hash & Mask();
    while (FSlots[Pos].Item != NoItem)
        Pos = (Pos + 1) & Mask();
    FSlots[Pos] = Slot;
}

void TIniNameIndex::Grow() {
    std::vector<TSlot> Old(FSlots.empty() ? FirstSlotCount : FSlots.size() * 2);
    Old.swap(FSlots);
    for (const TSlot& Slot : Old) {
        if (Slot.Item != NoItem)
            Place(Slot);
    }
}

// Each slot behind the freed one that could sit there moves up, so that no probe for it stops
// early at the gap.
void TIniNameIndex::Remove(uint32_t Item, uint32_t Hash) {
    size_t Gap = Hash & Mask();
    while (FSlots[Gap].Item != Item)
        Gap = (Gap + 1) & Mask();
    for (size_t Pos = (Gap + 1) & Mask(); FSlots[Pos].Item != NoItem; Pos = (Pos + 1) & Mask()) {
        const size_t Home = FSlots[Pos].Hash & Mask();
        // Whether Home lies cyclically in (Gap, Pos]: then the slot must stay behind the gap.
        const bool StaysBehind =
            Gap < Pos ? (Home > Gap && Home <= Pos) : (Home > Gap || Home <= Pos);
        if (!StaysBehind) {
            FSlots[Gap] = FSlots[Pos];
            Gap = Pos;
        }
    }
    FSlots[Gap] = TSlot();
    --FCount;
}

uint32_t IniNameHash(const char16_t* Name, size_t Length, uint32_t Seed) {
    uint32_t Hash = FnvOffsetBasis ^ Finished(Seed);
    for (size_t I = 0; I < Length; ++I) {
        Hash ^= AsciiLowerChar(Name[I]);
        Hash *= FnvPrime;
    }
    return Finished(Hash);
}
