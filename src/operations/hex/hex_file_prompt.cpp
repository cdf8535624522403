/*
 * Turns HEX text or a HEX file into records or a binary image during a user's operation.
 * ParseHexFile is the single parsing step, and both loaders and ParseHexTextAsBin go through it. A
 * missing end record lets the user choose Abort or Ignore. Any other fault, and an image that
 * cannot be built or is empty, is shown to the user and ends the operation with EAbort.
 */
#include "operations/hex/hex_file_prompt.h"

#include "foundation/feedback/msg_dialogs.h"
#include "foundation/util/silent_abort.h"
#include "foundation/util/string_format.h"
#include "operations/hex/file_stream.h"

namespace {

// ConvertEscapes turns the literal "\\n" pairs into real line breaks, so the heading and the
// reason end up separated by a blank line.
QString ReadErrorText(const QString& Reason) {
    return ConvertEscapes(QString(_rsHexFileReadError) + "\\n\\n" + Reason);
}

}  // namespace

void ParseHexFile(THexFileRecords& Records, const QByteArray& Text) {
    // Records is cleared first, so any abort leaves it empty instead of holding an earlier list.
    Records.clear();
    THexReadResult Result = ReadHexRecords(Text);
    if (Result.Error == THexReadError::hrMissingEndRecord) {
        // A true answer is Abort. On Ignore, the records read so far are kept and closed with an
        // appended end record.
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

QByteArray ParseHexTextAsBin(const QByteArray& Text, const QString& FileName) {
    THexFileRecords Records;
    ParseHexFile(Records, Text);
    QByteArray Image;
    try {
        // Build faults arrive as EHexFileError and go through the same error box and EAbort as
        // parse faults.
        Image = HexRecordsToBin(Records);
    } catch (const EHexFileError& Error) {
        ShowErrorAndAbort(Error.Message());
    }
    // An empty image would reach the device as nothing to write, or as a flash that erases and
    // writes nothing; the file is refused here, on every path that takes an image.
    if (Image.isEmpty())
        ShowErrorAndAbort(QStringLiteral("%1\n\n\"%2\" holds no data.")
                              .arg(QLatin1String(_rsHexFileReadError), FileName));
    return Image;
}

QByteArray LoadHexFileAsBin(const QString& FileName) {
    return ParseHexTextAsBin(ReadFileToBytes(FileName), FileName);
}
