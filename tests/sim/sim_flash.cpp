/*
 * Models bootloader flash as a byte array. Program ANDs data into the stored bytes, first
 * resetting to 0xFF each page whose slice of the data needs a bit set when the bootloader erases
 * by itself. Read turns read addresses in the setup area into stored offsets and pads past the end
 * with 0xFF, while Holds compares stored bytes as they are.
 */
#include "sim/sim_flash.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int Flash64K = 65536;
constexpr int SetupStart32K = 0x7C00;
constexpr int SetupEnd32K = 0x8000;
constexpr int SetupStart64K = 0xF800;
constexpr int SetupEnd64K = 0xFF00;
// Stored bytes per read-address step inside the setup area.
constexpr int StoredPerStep = 4;
constexpr int AddressPerStep = 3;

// Rounds down: page 1024 and address 0x7C10 give 0x7C00.
int PageStart(int PageSize, int Address) {
    return Address / PageSize * PageSize;
}

bool Programmable(const QByteArray& Flash, int Address, const QByteArray& Data) {
    for (int Index = 0; Index < Data.size(); ++Index) {
        const auto Old = static_cast<uint8_t>(Flash.at(Address + Index));
        const auto New = static_cast<uint8_t>(Data.at(Index));
        // Old 0xF0 takes New 0x30 but not 0x0F, which needs cleared bits set.
        if ((Old & New) != New)
            return false;
    }
    return true;
}

}  // namespace

void SimFlash::Program(QByteArray& Flash, int PageSize, int Address, const QByteArray& Data,
                       bool ErasesItself) {
    const int End = Address + static_cast<int>(Data.size());
    if (ErasesItself) {
        // Each page is checked on its own slice only: page 512, Address 500 and 100 bytes check
        // 500 to 512 and 512 to 600.
        for (int Page = PageStart(PageSize, Address); Page < End; Page += PageSize) {
            const int From = std::max(Page, Address);
            const int To = std::min(Page + PageSize, End);
            if (!Programmable(Flash, From, Data.mid(From - Address, To - From)))
                ErasePage(Flash, PageSize, Page);
        }
    }
    // Without an erase, bits already cleared stay cleared.
    for (int Index = 0; Index < Data.size(); ++Index)
        Flash[Address + Index] = static_cast<char>(Flash.at(Address + Index) & Data.at(Index));
}

void SimFlash::ErasePage(QByteArray& Flash, int PageSize, int Address) {
    const int Start = PageStart(PageSize, Address);
    // A last page that runs past the flash is cut at its end.
    const int Length = std::min(PageSize, static_cast<int>(Flash.size()) - Start);
    Flash.replace(Start, Length, QByteArray(Length, '\xFF'));
}

QByteArray SimFlash::Read(const QByteArray& Flash, int Address, int Count) {
    const int Size = static_cast<int>(Flash.size());
    int From = Address;
    if (Address >= SetupStart(Size) && Address < SetupEnd(Size))
        From = SetupStart(Size) + (Address - SetupStart(Size)) / AddressPerStep * StoredPerStep;
    const QByteArray Stored = From < Size ? Flash.mid(From, Count) : QByteArray();
    return Stored + QByteArray(Count - Stored.size(), '\xFF');
}

bool SimFlash::Holds(const QByteArray& Flash, int Address, const QByteArray& Data) {
    return Address + Data.size() <= Flash.size() && Flash.mid(Address, Data.size()) == Data;
}

int SimFlash::SetupStart(int FlashSize) {
    // Any size other than 65536 uses the 32K addresses.
    return FlashSize == Flash64K ? SetupStart64K : SetupStart32K;
}

int SimFlash::SetupEnd(int FlashSize) {
    return FlashSize == Flash64K ? SetupEnd64K : SetupEnd32K;
}
