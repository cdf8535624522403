#pragma once

// One ESC's settings as a section of a setup file: ".ini" files hold one ESC in section "ESC0",
// ".ixi" files ESC 1..8 in sections "ESC1".."ESC8". Keys are the settings model's parameter
// names, numbers decimal, the start-up tune as its music script. Files are UTF-8 with a
// byte-order mark, written and read through the program's ini class so that key order survives.
//
// Reading is strict: a file that is not UTF-8, a key this format does not know, a key missing
// that the writer writes for the section's revision and hardware, a name longer than the ESC's
// name field, a number that is not wholly decimal digits or lies outside the parameter's range
// make the section damaged, with a message that names the key, the section and the file, so
// that nothing of such a file reaches an ESC.

#include <QString>

#include <cstdint>
#include <memory>

class TMemIniFile;
class TVorlek;

QString SetupFileSectionName(uint8_t ESCNum);

// The file as an ini object; null with Error when it cannot be read or is not UTF-8 text. A file
// that does not exist yet gives an empty object.
std::unique_ptr<TMemIniFile> OpenSetupFile(const QString& FileName, QString& Error);

// Replaces section ESCNum of Ini by the settings, keys in their fixed order.
void WriteSetupSection(TMemIniFile& Ini, uint8_t ESCNum, const TVorlek& V);

enum class TSetupSectionRead : uint8_t { Missing, Damaged, Read };

// Reads section ESCNum of Ini into T, a fresh settings object; Error says what made a section
// damaged. T is complete only when the answer is Read.
TSetupSectionRead ReadSetupSection(const TMemIniFile& Ini, uint8_t ESCNum, TVorlek& T,
                                   QString& Error);

// The first setting (ids 4..32) that Merged, the result of merging a file into Original, holds
// outside its range while Original did not hold that value; empty when there is none.
QString FirstSettingOutOfRange(const TVorlek& Original, const TVorlek& Merged);
