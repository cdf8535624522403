#pragma once

// Reading HEX files inside a user's operation: a file that ends without its end record is offered
// to the user (Abort or Ignore), every other fault is shown in an error box, and the operation
// then ends by the silent abort (EAbort).

#include "operations/hex/hex_file.h"

// Records from Text. Ignore on a missing end record keeps the whole records read and closes the
// list with an end record; Abort or any other fault empties Records and throws EAbort.
void ParseHexFile(THexFileRecords& Records, const QByteArray& Text);
// ParseHexFile of the whole file. A file that cannot be read throws EFileStreamError.
THexFileRecords LoadHexFileAsRecords(const QString& FileName);
// The image of the records ParseHexFile reads from Text, the file FileName (named in the
// boxes). An image that cannot be built, and a text that holds no data (nor any record), are
// shown and end in EAbort: the result is never empty.
QByteArray ParseHexTextAsBin(const QByteArray& Text, const QString& FileName);
// The image of the whole file, as ParseHexTextAsBin gives it. A file that cannot be read throws
// EFileStreamError.
QByteArray LoadHexFileAsBin(const QString& FileName);
