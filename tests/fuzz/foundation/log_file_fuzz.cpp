// The .xlg loader on any file: a damaged file is refused with the log error, and a file it takes
// is saved again in a form that loads back to the same bytes.

#include "fuzz/common/fuzz_support.h"

#include "foundation/feedback/log_file.h"

#include <QBuffer>

namespace {

// The log as the loader built it, saved again.
QByteArray SavedLog() {
    QByteArray Bytes;
    QBuffer Out(&Bytes);
    Out.open(QIODevice::WriteOnly);
    LogSaveToStream(Out);
    return Bytes;
}

void Load(QByteArray Bytes) {
    QBuffer In(&Bytes);
    In.open(QIODevice::ReadOnly);
    LogReplaceItems(LogLoadFromStream(In));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    try {
        Load(FuzzBytes(Data, Size));
    } catch (const ELogFileError& E) {
        FUZZ_CHECK(!E.Message().isEmpty());
        return 0;
    }
    const QByteArray Saved = SavedLog();
    // What the loader took is saved in a form that loads back to the same log (texts that were
    // no UTF-8 are re-encoded once, so the second round is compared).
    Load(Saved);
    FUZZ_CHECK_EQ(SavedLog(), Saved);
    LogClear();
    return 0;
}
