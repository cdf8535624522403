// Stands in for libFuzzer's driver where the compiler has none: runs the target once on every
// file named on the command line (folders: every file in them), so a corpus stays a regression
// test. A failing property aborts, as it would under the fuzzer.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace {

bool Replay(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(Path));
        return false;
    }
    const QByteArray Bytes = File.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.constData()),
                           static_cast<size_t>(Bytes.size()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int Replayed = 0;
    bool Ok = true;
    for (int Arg = 1; Arg < argc; ++Arg) {
        const QString Path = QString::fromLocal8Bit(argv[Arg]);
        if (QFileInfo(Path).isDir()) {
            const QDir Folder(Path);
            for (const QString& Name : Folder.entryList(QDir::Files, QDir::Name)) {
                Ok = Replay(Folder.filePath(Name)) && Ok;
                ++Replayed;
            }
        } else {
            Ok = Replay(Path) && Ok;
            ++Replayed;
        }
    }
    std::printf("replayed %d inputs\n", Replayed);
    return Ok && Replayed > 0 ? 0 : 1;
}
