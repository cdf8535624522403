#pragma once

// The ESC families told apart by the catalogue id of their MCU: the 32-bit (ARM) MCUs up to
// LastARMCatalogueID, the 8-bit Atmel ones above them up to LastAtmelCatalogueID, the 8-bit
// SiLabs ones above that. The links refuse the 8-bit families but keep their brand for the
// user's message.

#include "foundation/constants.h"

#include <cstdint>

inline constexpr uint16_t LastARMCatalogueID = 0x8FFF;
inline constexpr uint16_t LastAtmelCatalogueID = 0xDFFF;

inline bool IsEightBitMCU(uint16_t CatalogueID) {
    return CatalogueID > LastARMCatalogueID;
}

// The brand of an 8-bit MCU; _BrandNone for the 32-bit family.
inline TFirmwareBrand EightBitBrand(uint16_t CatalogueID) {
    if (CatalogueID > LastAtmelCatalogueID)
        return TFirmwareBrand::_BrandSiLabs;
    return IsEightBitMCU(CatalogueID) ? TFirmwareBrand::_BrandAtmel : TFirmwareBrand::_BrandNone;
}
