/*
 * Converts the 192-byte setup section to and from its struct by copying raw bytes, which the
 * trivially-copyable assertion below permits. An unset section has every byte 0xFF.
 */
#include "foundation/settings/setup_section.h"

#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<TeeSetupVorlek32>);

TeeSetupVorlek32 UnsetSetupSection() {
    TeeSetupVorlek32 Section;
    std::memset(&Section, SetupUnsetByte, sizeof Section);
    return Section;
}

TeeSetupVorlek32 SetupSectionFromBytes(const QByteArray& Bytes) {
    // Q_ASSERT only checks in debug builds. In release, fewer than 192 bytes would be read past
    // the end.
    Q_ASSERT(Bytes.size() >= SetupSectionSize);
    TeeSetupVorlek32 Section;
    std::memcpy(&Section, Bytes.constData(), sizeof Section);
    return Section;
}

QByteArray SetupSectionToBytes(const TeeSetupVorlek32& Section) {
    return QByteArray(reinterpret_cast<const char*>(&Section), sizeof Section);
}
