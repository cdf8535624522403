#include "operations/hex/hex_file_prompt.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/string_format.h"
#include "operations/hex/file_stream.h"

namespace {

QString ReadErrorText(const QString& Reason) {
    return ConvertEscapes(QString(_rsHexFileReadError) + "\\n\\n" + Reason);
}

}  // namespace

void ParseHexFile(THexFileRecords& Records, const QByteArray& Text) {
    Records.clear();
    THexReadResult Result = ReadHexRecords(Text);
    if (Result.Error == THexReadError::hrMissingEndRecord) {
        if (MsgDlgAbortIgnore(ReadErrorText(Result.ErrorText())))
            throw EAbort();
        Records = std::move(Result.Records);
        AppendHexEndRecord(Records);
        return;
    }
    if (!Result.Ok())
        ShowErrorAndAbort(ReadErrorText(Result.ErrorText()));
    Records = std::move(Result.Records);
}

THexFileRecords LoadHexFileAsRecords(const QString& FileName) {
    THexFileRecords Records;
    ParseHexFile(Records, ReadFileToBytes(FileName));
    return Records;
}

QByteArray ParseHexTextAsBin(const QByteArray& Text) {
    THexFileRecords Records;
    ParseHexFile(Records, Text);
    if (Records.empty())
        return {};
    try {
        return HexRecordsToBin(Records);
    } catch (const EHexFileError& Error) {
        ShowErrorAndAbort(Error.Message());
    }
}

QByteArray LoadHexFileAsBin(const QString& FileName) {
    return ParseHexTextAsBin(ReadFileToBytes(FileName));
}
