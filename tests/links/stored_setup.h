#pragma once

// The settings section of a 32 KB ESC as the link tests put it into a simulated flash.

#include "foundation/settings/setup_section_builder.h"

#include <QByteArray>

#include <cstdint>

// Where a 32 KB ESC keeps its settings, and its flash size.
inline constexpr int SetupAt = 0x7C00;
inline constexpr int FlashSize32K = 32768;

// A plain section with the given name (padded with blanks) and flash counter.
inline TeeSetupVorlek32 NamedSection(const QByteArray& Name, uint8_t Counter) {
    TeeSetupVorlek32 Section = setup_builder::MakeSection();
    setup_builder::PutText(Section.Eep_Name, Name, ' ');
    Section.Eep_FlashCounter = Counter;
    return Section;
}

// That section enciphered, as the ESC stores it.
inline QByteArray StoredSection(const QByteArray& Name, uint8_t Counter = 3) {
    return setup_builder::Enciphered(setup_builder::Bytes(NamedSection(Name, Counter)), false,
                                     false);
}
