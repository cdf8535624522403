/*
 * Loads, saves and refreshes the per-target table ParamDefaults. Every load goes through
 * TakeParamDefaultsStream, which checks the digest and decodes the rows before it replaces the
 * table. The local and server digests it records are compared, so a server file equal to the local
 * one is not written again. After one successful take from the server, later calls report that
 * there is nothing to do. Each step logs its title, groups its details and ends with the result.
 */
#include "operations/firmware/param_defaults_file.h"

#include "foundation/feedback/msg_log.h"
#include "foundation/tables/target_defaults.h"
#include "foundation/util/string_format.h"
#include "operations/firmware/param_defaults_codec.h"
#include "operations/hex/file_stream.h"

#include <QFileInfo>

#include <utility>

namespace {

// A log line whose details form a group, closed with "OK" or "FAILED".
class TLogStep {
  public:
    // Callers route every return through Finish, so the group opened here is closed and the result
    // is logged on each path.
    explicit TLogStep(const QString& Title) {
        LogAdd(Title);
        LogBeginGroup();
    }
    bool Finish(bool Ok) {
        LogEndGroup();
        LogResult(Ok);
        return Ok;
    }
};

}  // namespace

TParamDefaultsFile::TParamDefaultsFile(const QString& Folder, TGetServerFile GetServerFile)
    : FFolder(Folder), FGetServerFile(std::move(GetServerFile)) {}

QString TParamDefaultsFile::LocalFilePath(const QString& Prefix) const {
    return FFolder + Prefix + ParamDefaultsFileName;
}

bool TParamDefaultsFile::ReadHashFromStream(const QByteArray& Stream, QByteArray& Digest) {
    TLogStep Step("checking content:");
    return Step.Finish(CheckParamDefaultsDigest(Stream, Digest));
}

TParamDefaultsContent TParamDefaultsFile::TakeParamDefaultsStream(const QByteArray& Stream,
                                                                  QByteArray& Digest) {
    // A failed check empties Digest, so the recorded local or server hash passed in is cleared as
    // well.
    if (!ReadHashFromStream(Stream, Digest))
        return TParamDefaultsContent::Damaged;
    std::optional<TParamDefaults> Rows = DecodeParamDefaultsRows(Stream);
    if (!Rows)
        return TParamDefaultsContent::Damaged;
    // A whole, checked file with a count of zero is reported apart from a damaged one, so the
    // server path can say so; the table is kept in both cases.
    if (Rows->empty())
        return TParamDefaultsContent::NoRows;
    ParamDefaults = std::move(*Rows);
    return TParamDefaultsContent::Rows;
}

bool TParamDefaultsFile::ReadParamDefaultsFileFromStream(const QByteArray& Stream,
                                                         QByteArray& Digest) {
    return TakeParamDefaultsStream(Stream, Digest) == TParamDefaultsContent::Rows;
}

bool TParamDefaultsFile::ReadParamDefaultsFile(const QString& Prefix) {
    TLogStep Step("Local: reading default cfg:");
    const QString Path = LocalFilePath(Prefix);
    // A missing file is a plain false rather than an exception, which lets LoadOrRebuild fall back
    // to the built-in table.
    if (!QFileInfo(Path).isFile())
        return Step.Finish(false);
    try {
        return Step.Finish(
            ReadParamDefaultsFileFromStream(ReadFileToBytes(Path), FLocalDefaultListFileHash));
    } catch (const EFileStreamError& Error) {
        LogAddLnRed(Error.Message());
        return Step.Finish(false);
    }
}

bool TParamDefaultsFile::SaveParamDefaultsToFile(const QString& Prefix) {
    TLogStep Step("Local: Saving defaults cfg:");
    // An empty table truncates the file to zero bytes and still reports false. The next read sees
    // fewer than 16 bytes and treats the file as damaged.
    if (ParamDefaults.empty()) {
        WriteBytesToFile(LocalFilePath(Prefix), {});
        return Step.Finish(false);
    }
    const std::optional<QByteArray> Bytes = EncodeParamDefaults(ParamDefaults);
    if (!Bytes)
        return Step.Finish(false);
    WriteBytesToFile(LocalFilePath(Prefix), *Bytes);
    // The local hash is taken from the bytes just written, so a later server comparison needs no
    // reread of the file.
    FLocalDefaultListFileHash = Bytes->left(ParamDefaultsDigestSize);
    return Step.Finish(true);
}

bool TParamDefaultsFile::ReadParamDefaultsServerFile(QString& Message) {
    // Once a server table was taken in this run, later calls return true without fetching.
    if (FIsParamDefaultsServerFileRead) {
        Message = "Defaults still valid. Nothing to do.";
        return true;
    }
    TLogStep Step("Remote: Checking updated default cfg:");
    QByteArray Stream;
    QString ErrorText;
    bool Cancelled = false;
    // Cancelled separates a user abort from a failure; only a failure is logged in red here.
    if (!FGetServerFile(ParamDefaultsServerFileName, Stream, ErrorText, Cancelled)) {
        if (Cancelled) {
            Message = LogServerRequestCancelled(QStringLiteral("Remote: Defaults"));
        } else {
            Message = FormatStr("Remote: Defaults %s", {ErrorText});
            LogAddLnRed(Message);
        }
        return Step.Finish(false);
    }
    LogAddLnGreen("Remote: Defaults loaded.");
    const TParamDefaultsContent Content =
        TakeParamDefaultsStream(Stream, FServerDefaultListFileHash);
    if (Content != TParamDefaultsContent::Rows) {
        Message = Content == TParamDefaultsContent::NoRows
                      ? "Remote: Defaults file holds no entries."
                      : "Remote: Defaults file damaged.";
        LogAddLnRed(Message);
        return Step.Finish(false);
    }
    // This is set before the hash comparison, so an unchanged table, a saved one and one whose
    // save failed all count as read.
    FIsParamDefaultsServerFileRead = true;
    // An empty local hash never equals a taken server digest, which always has 16 bytes, so in
    // that case the table is saved.
    if (FServerDefaultListFileHash == FLocalDefaultListFileHash) {
        Message = "Defaults still uptodate. Nothing to do.";
        LogAddLnGreen(Message);
        return Step.Finish(true);
    }
    return Step.Finish(SaveServerTable(Message));
}

bool TParamDefaultsFile::SaveServerTable(QString& Message) {
    bool Saved = false;
    try {
        // TakeParamDefaultsStream has already put the server rows into ParamDefaults, so this
        // writes them under the local name with no prefix.
        Saved = SaveParamDefaultsToFile({});
    } catch (const EFileStreamError& Error) {
        LogAddLnRed(Error.Message());
    }
    Message = Saved ? "Defaults updated." : "Defaults updating failed.";
    if (Saved)
        LogAddLnGreen(Message);
    else
        LogAddLnRed(Message);
    return Saved;
}

void TParamDefaultsFile::LoadOrRebuild() {
    // The empty prefix names the plain local file.
    if (ReadParamDefaultsFile({}))
        return;
    BuildTargetDefaults();
    try {
        SaveParamDefaultsToFile({});
    } catch (const EFileStreamError& Error) {
        // The built-in table serves this run; the next start tries to write it again.
        LogAddLnRed(Error.Message());
    }
}
