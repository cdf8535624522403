#pragma once

// Item numbers by the hash of their name, for the ini class's sections and keys. The index keeps
// no names: the owner hands in the hash and tells, for a lookup, whether an item is the one
// asked for. So one item costs a slot of 8 bytes, whatever the size of its section; a hash
// index per section would cost far more for the many small sections a file can hold.

#include <cstddef>
#include <cstdint>
#include <vector>

class TIniNameIndex {
  public:
    static constexpr uint32_t NoItem = UINT32_MAX;

    void Clear();
    // Item must not be in the index yet.
    void Insert(uint32_t Item, uint32_t Hash);
    // Item must be in the index under Hash.
    void Remove(uint32_t Item, uint32_t Hash);

    // The item with Hash for which Matches(Item) holds; NoItem when there is none.
    template <typename TMatches>
    uint32_t Find(uint32_t Hash, TMatches Matches) const {
        if (FSlots.empty())
            return NoItem;
        for (size_t Pos = Hash & Mask(); FSlots[Pos].Item != NoItem; Pos = (Pos + 1) & Mask()) {
            if (FSlots[Pos].Hash == Hash && Matches(FSlots[Pos].Item))
                return FSlots[Pos].Item;
        }
        return NoItem;
    }

  private:
    struct TSlot {
        uint32_t Item = NoItem;
        uint32_t Hash = 0;
    };

    size_t Mask() const { return FSlots.size() - 1; }
    void Grow();
    void Place(const TSlot& Slot);

    // Open addressing with linear probing; the size is a power of two or 0.
    std::vector<TSlot> FSlots;
    size_t FCount = 0;
};

// The hash of a name as the ini class matches names: ASCII letters without their case. Seed
// tells apart the names of different sections' keys.
uint32_t IniNameHash(const char16_t* Name, size_t Length, uint32_t Seed);
