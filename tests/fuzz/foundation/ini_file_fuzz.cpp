// The ini class loading any file: what it holds is consistent, and writing it out and reading
// it back gives the same content.

#include "fuzz/common/fuzz_support.h"

#include "foundation/store/mem_ini_file.h"
#include "foundation/util/string_format.h"

#include <QFile>

namespace {

void PutFile(const QString& Path, const QByteArray& Bytes) {
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Bytes) != Bytes.size())
        FuzzFail("scratch file written", __FILE__, __LINE__, Path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QString Path = FuzzScratchFolder() + QStringLiteral("in.ini");
    const QString Copy = FuzzScratchFolder() + QStringLiteral("copy.ini");
    PutFile(Path, FuzzBytes(Data, Size));
    TMemIniFile Ini(Path);

    // Every section and key listed can be found, and a key's value reads the same by any case.
    const QStringList Sections = Ini.ReadSections();
    for (const QString& Section : Sections) {
        FUZZ_CHECK(Ini.SectionExists(Section));
        for (const QString& Key : Ini.ReadSection(Section)) {
            FUZZ_CHECK(!Key.isEmpty());
            FUZZ_CHECK(Ini.ValueExists(Section, Key));
            FUZZ_CHECK_EQ(Ini.ReadString(AsciiUpperCase(Section), AsciiLowerCase(Key),
                                         QStringLiteral("\x01")),
                          Ini.ReadString(Section, Key, QStringLiteral("\x02")));
        }
    }

    // Written and read again, the file holds the same lines.
    QFile::remove(Copy);
    {
        TMemIniFile Out(Copy);
        Out.SetStrings(Ini.GetStrings());
        Out.UpdateFile();
    }
    const TMemIniFile Again(Copy);
    FUZZ_CHECK(Again.GetStrings() == Ini.GetStrings());
    return 0;
}
