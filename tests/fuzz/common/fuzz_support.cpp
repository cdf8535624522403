#include "fuzz/common/fuzz_support.h"

#include "foundation/feedback/msg_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Every box answers with its default button, as if Enter were pressed.
class TSilentMsgDialogs : public IMsgDialogBackEnd {
  public:
    TModalResult ShowMessageBox(const TMsgBoxRequest& Request) override {
        return ModalResultOf(Request.Default);
    }
    bool ShowInputBox(const QString&, const QString&, QString&) override { return true; }
};

}  // namespace

QByteArray FuzzBytes(const uint8_t* Data, size_t Size) {
    return QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
}

void FuzzFail(const char* What, const char* File, int Line, const QString& Detail) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", File, Line, What);
    if (!Detail.isEmpty())
        std::fprintf(stderr, "  %s\n", Detail.toUtf8().constData());
    std::abort();
}

QString FuzzShow(const QString& Value) {
    return QLatin1Char('"') + Value.left(200) + QLatin1Char('"');
}

QString FuzzShow(const QByteArray& Value) {
    return QString::fromLatin1(Value.left(100).toHex(' '));
}

QString FuzzShow(long long Value) {
    return QString::number(Value);
}

void FuzzQuietProcess() {
    static TSilentMsgDialogs Dialogs;
    static const bool Installed = (SetMsgDialogBackEnd(&Dialogs), true);
    (void)Installed;
}

// In memory where the system has such a folder: the ini class syncs every file it saves, which
// on a disk would slow the fuzzer down to a few runs a second.
QString FuzzScratchFolder() {
    static QTemporaryDir Folder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm/vorlek_fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/vorlek_fuzz-XXXXXX"));
    return Folder.path() + QLatin1Char('/');
}
