#pragma once

// The block cipher of enciphered ESC data (setup sections of some ESCs). Two variants: an
// XTEA-type cipher whose key term also mixes in the 16-bit flash address of each block, and a
// plain TEA-type cipher. Plain data is padded with 2 random bytes in front of every 6 data bytes
// before enciphering, so a 192-byte setup section is stored as 256 bytes.
//
// The keys come from the key file of esc_cipher_keys.h, read once per operation by its caller and
// handed to every call of that operation, so that a key file changed half-way cannot mix two key
// sets or raise a box in the middle of a quiet probe. An address below the setup section shows
// an error box and leaves by the silent abort (EAbort).

#include "foundation/cipher/esc_cipher_keys.h"
#include "foundation/util/byte_blocks.h"

#include <QByteArray>

#include <array>
#include <cstdint>

// Reads the keys for one operation from the Settings folder; a missing or invalid key file
// shows an error box and leaves by the silent abort (EAbort).
void LoadEscCipherKeysOrAbort(TEscCipherKeys& Keys);

// Pads and enciphers Data in place for the flash address Address; the TEA variant when UseTEA,
// else the XTEA variant. Fewer than 8 bytes give an empty Data.
void EncipherBlock(const TEscCipherKeys& Keys, bool UseTEA, QByteArray& Data, uint16_t Address,
                   bool Is64K);

// Deciphers Data in place and removes the padding again; AltKey selects the alternate key of
// the setup section. Wrong data, key or variant give garbage without an error.
void DecipherBlock(const TEscCipherKeys& Keys, bool UseTEA, QByteArray& Data, uint16_t Address,
                   bool AltKey, bool Is64K);

// Deciphers a record that may have been read in pieces of Blocks.Blocksize bytes, each piece
// enciphered by the ESC on its own. Afterwards Blocks.Mem holds the plain bytes; Blocksize is 0
// when the record was deciphered piece by piece.
void DecipherByteBlocks(const TEscCipherKeys& Keys, bool UseTEA, TByteBlocks& Blocks,
                        uint16_t Address, bool AltKey, bool Is64K);

// 0 below the setup section, 1 within the setup area, 2 from the end of the setup area on.
uint8_t GetFlashRegion(uint16_t Address, bool Is64K);

// The 32 rounds on one block (two 32-bit words), exposed so that they can be checked against
// the published TEA and XTEA test vectors. K holds the key as four words; Address is the XTEA
// variant's address term (0 gives plain XTEA).
using TCipherKeyWords = std::array<uint32_t, 4>;
void XteaEncipherWords(uint32_t& Y, uint32_t& Z, const TCipherKeyWords& K, uint16_t Address);
void XteaDecipherWords(uint32_t& Y, uint32_t& Z, const TCipherKeyWords& K, uint16_t Address);
void TeaEncipherWords(uint32_t& Y, uint32_t& Z, const TCipherKeyWords& K);
void TeaDecipherWords(uint32_t& Y, uint32_t& Z, const TCipherKeyWords& K);
