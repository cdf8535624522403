// The ini class writing what a program hands it and reading it back: every value it accepted
// reads back as written (names and values trimmed, as the format keeps them), every other write is refused
// with the ini error.

#include "fuzz/common/fuzz_support.h"

#include "foundation/store/mem_ini_file.h"
#include "foundation/util/string_format.h"

#include <QFile>

#include <map>
#include <utility>

namespace {

// The input is a list of writes: section, key and value separated by zero bytes.
struct TWrite {
    QString Section;
    QString Key;
    QString Value;
};

std::vector<TWrite> WritesOf(const QByteArray& Bytes) {
    const QList<QByteArray> Parts = Bytes.split('\0');
    std::vector<TWrite> Writes;
    for (qsizetype I = 0; I + 2 < Parts.size(); I += 3)
        Writes.push_back({QString::fromUtf8(Parts[I]), QString::fromUtf8(Parts[I + 1]),
                          QString::fromUtf8(Parts[I + 2])});
    return Writes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QString Path = FuzzScratchFolder() + QStringLiteral("round.ini");
    QFile::remove(Path);
    // The last value written under each section and key (ASCII case ignored).
    std::map<std::pair<QString, QString>, QString> Written;
    {
        TMemIniFile Ini(Path);
        for (const TWrite& W : WritesOf(FuzzBytes(Data, Size))) {
            try {
                Ini.WriteString(W.Section, W.Key, W.Value);
            } catch (const EIniFileError&) {
                continue;
            }
            Written[{AsciiLowerCase(TrimText(W.Section)), AsciiLowerCase(TrimText(W.Key))}] =
                TrimText(W.Value);
            FUZZ_CHECK_EQ(Ini.ReadString(W.Section, W.Key, QString()), TrimText(W.Value));
        }
        Ini.UpdateFile();
    }
    const TMemIniFile Read(Path);
    int Keys = 0;
    for (const QString& Section : Read.ReadSections())
        Keys += static_cast<int>(Read.ReadSection(Section).size());
    FUZZ_CHECK_EQ(Keys, static_cast<int>(Written.size()));
    for (const auto& [Name, Value] : Written)
        FUZZ_CHECK_EQ(Read.ReadString(Name.first, Name.second, QStringLiteral("\x01missing")),
                      Value);
    return 0;
}
