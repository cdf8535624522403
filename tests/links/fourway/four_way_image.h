#pragma once

// What a full firmware write leaves in an ESC's flash, worked out from the image alone: the
// first application page erased, the image's code written (on flag-A MCUs in three parts, the
// 256 bytes at 0x2800 included) up to its last byte other than 0xFF rounded up to 8 bytes, and
// the image's setup page. The bootloader erases every other page it writes into before its first
// write there (the old bytes cannot be programmed over), so the rest of such a page is erased
// too. Everything else keeps what the flash held before.

#include <QByteArray>

#include <set>

inline QByteArray ExpectedFullWriteFlash(const QByteArray& Old, const QByteArray& Image,
                                         int PageSize, bool FlagA) {
    const int AppStart = 0x2000;
    const int Setup = Old.size() == 65536 ? 0xF800 : 0x7C00;
    QByteArray Flash = Old;
    std::set<int> Erased;
    const auto Erase = [&](int Page) {
        if (Erased.insert(Page).second)
            Flash.replace(Page, PageSize, QByteArray(PageSize, '\xFF'));
    };
    Erase(AppStart);
    const auto Copy = [&](int From, int To) {
        for (int Page = From / PageSize * PageSize; Page < To; Page += PageSize)
            Erase(Page);
        Flash.replace(From, To - From, Image.mid(From, To - From));
    };
    const int Start = FlagA ? 0x2900 : AppStart;
    if (FlagA)
        Copy(AppStart, 0x2900);
    int End = Setup;
    while (End > Start && static_cast<uint8_t>(Image.at(End - 1)) == 0xFF)
        --End;
    Copy(Start, Start + (End - Start + 7) / 8 * 8);
    Copy(Setup, Setup + PageSize);
    return Flash;
}
