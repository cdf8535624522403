#pragma once

// The parameter-defaults file: the MD5 digest (16 bytes) of everything after it, the row count
// (16 bits) and the rows, each a length byte, the layout name and five 16-bit values; numbers
// little-endian. No I/O here.

#include "foundation/tables/target_defaults.h"

#include <QByteArray>

#include <optional>

inline constexpr int ParamDefaultsDigestSize = 16;

// True when the first 16 bytes are the digest of the rest; Digest is then that digest, else empty.
bool CheckParamDefaultsDigest(const QByteArray& Bytes, QByteArray& Digest);

// The rows behind the digest, every length and the count checked against the bytes that remain;
// none when the file is too short for what it announces. Bytes after the last row are not read.
std::optional<TParamDefaults> DecodeParamDefaultsRows(const QByteArray& Bytes);

// The whole file for Rows, digest first; none when a name is longer than 255 bytes or there are
// more than 65535 rows.
std::optional<QByteArray> EncodeParamDefaults(const TParamDefaults& Rows);
