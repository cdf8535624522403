#pragma once

// The flash of a simulated 32-bit ESC as its bootloader sees it, shared by the ESC simulators
// (they share nothing with the program under test). Flash holds the whole flash as stored.
//
// Programming can only clear bits: a byte programmed over one that is not erased ends up as the
// AND of both, so data written onto a page that was not erased reads back wrong and fails the
// verify. A bootloader that prepares the flash itself (revision 102 and later) erases a page
// before it programs data there that cannot be had by clearing bits; older ones leave that to
// the PC's erase command.
//
// Inside the setup area the bootloader counts its read address in steps of three for every four
// bytes stored (the stored form of the settings): a read that starts at setup start + 3k gives
// the bytes stored from setup start + 4k on. Writes and verifies take their address as it is.

#include <QByteArray>

namespace SimFlash {

// Programs Data at Address (the caller checks the bounds).
void Program(QByteArray& Flash, int PageSize, int Address, const QByteArray& Data,
             bool ErasesItself);
// Erases the page that holds Address.
void ErasePage(QByteArray& Flash, int PageSize, int Address);
// Count bytes as a read at Address gives them; 0xFF past the end of the flash.
QByteArray Read(const QByteArray& Flash, int Address, int Count);
// Whether the flash holds Data at Address, taken as it is.
bool Holds(const QByteArray& Flash, int Address, const QByteArray& Data);

// The setup area (its end the first address after it) of a flash of this size.
int SetupStart(int FlashSize);
int SetupEnd(int FlashSize);

}  // namespace SimFlash
