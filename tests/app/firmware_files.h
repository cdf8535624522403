#pragma once

// Firmware files for the window tests: an image of a simulated ESC's 32 KB flash with code bytes
// and an enciphered setup section, kept as a HEX file where the ESC Flash page finds it.

#include "common/test_files.h"
#include "foundation/cipher/cipher_key_folder.h"
#include "foundation/settings/setup_section_builder.h"
#include "operations/hex/hex_file.h"

#include <QByteArray>
#include <QString>

namespace firmware_files {

inline constexpr int EscFlashBytes = 32768;
inline constexpr int SetupAddress = 0x7C00;
inline constexpr int CodeStart = 8192;
// Code up to the page below the setup section; a smaller image writes faster.
inline constexpr int FullCode = SetupAddress - 256 - CodeStart;

inline QByteArray StoredSection(const TeeSetupVorlek32& Section) {
    return setup_builder::Enciphered(setup_builder::Bytes(Section), false, false);
}

// The flash of an ESC holding the firmware for Section with CodeBytes of code.
inline QByteArray FirmwareImage(const TeeSetupVorlek32& Section, int CodeBytes = FullCode) {
    QByteArray Image(EscFlashBytes, '\xFF');
    for (int Address = CodeStart; Address < CodeStart + CodeBytes; ++Address)
        Image[Address] = static_cast<char>((Address * 7 + 3) % 0xFF);
    const QByteArray Stored = StoredSection(Section);
    Image.replace(SetupAddress, Stored.size(), Stored);
    return Image;
}

// The image for Section with CodeBytes of code as the HEX file FileName in Folder; the image.
inline QByteArray PutFirmware(const QString& Folder, const TeeSetupVorlek32& Section,
                              const QString& FileName, int CodeBytes = FullCode) {
    const QByteArray Image = FirmwareImage(Section, CodeBytes);
    THexFileRecords Records;
    BinToHexRecords(Records, Image, HexFlashBaseAddress, false);
    PutFile(Folder + FileName, HexRecordsToText(Records));
    return Image;
}

// A firmware one revision newer than the test ESCs', of their layout.
inline QByteArray PutNewerFirmware(const QString& Folder, int CodeBytes = FullCode) {
    TeeSetupVorlek32 Section = setup_builder::MakeSection();
    Section.Eep_FW_Sub_Revision = 100;
    return PutFirmware(Folder, Section, QStringLiteral("newer.hex"), CodeBytes);
}

}  // namespace firmware_files
