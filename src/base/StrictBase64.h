// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) and its
// strict decoder, for the book's files that store texts and pictures as
// Base64. The decoder refuses what a careless one would guess at: a
// character outside the alphabet, a length that is not a multiple of four,
// and padding anywhere but at the end. Whether a value is the one canonical
// encoding of its bytes is the caller's check (decode, encode again,
// compare), since each file has its own message for that.
#pragma once

#include "Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

// A value that cannot be converted.
AMBLET_EXCEPTION(EConvertError, Exception)

// The standard encoding of the bytes; the empty string for no bytes.
QString EncodeBase64(const QByteArray &bytes);

// The bytes a strictly well-formed Base64 text stands for; the empty text
// gives no bytes. Raises EConvertError.
QByteArray DecodeBase64Strict(QStringView text);

// The UTF-8 text a Base64 value stands for, and whether the value was the
// canonical encoding of its bytes. Raises EConvertError as DecodeBase64Strict.
QString DecodeBase64Text(QStringView text, bool &canonical);
