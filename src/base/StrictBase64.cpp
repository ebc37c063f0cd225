/*
 * Wraps Qt's Base64 codec with checks made before decoding, so that each kind of malformed text
 * gets its own message.
 */
#include "StrictBase64.h"

namespace {

bool InAlphabet(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+'
           || c == u'/';
}

} // namespace

QString EncodeBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray DecodeBase64Strict(QStringView text)
{
    if (text.isEmpty())
        return QByteArray();
    QByteArray ascii(text.size(), Qt::Uninitialized);
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'=') {
            ++padding;
        } else if (!InAlphabet(c)) {
            throw EConvertError(QStringLiteral("Invalid Base64 data: a character outside the Base64 alphabet."));
        } else if (padding > 0) {
            // Once a "=" has been seen only more of them may follow, so "QQ=A" is refused here.
            throw EConvertError(QStringLiteral("Invalid Base64 data: padding in the middle."));
        }
        ascii[i] = char(c);
    }
    if (text.size() % 4 != 0)
        throw EConvertError(QStringLiteral("Invalid Base64 data: its length is not a multiple of four."));
    // The length test alone would let "A===" through.
    if (padding > 2)
        throw EConvertError(QStringLiteral("Invalid Base64 data: too much padding."));
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw EConvertError(QStringLiteral("Invalid Base64 data."));
    return std::move(result.decoded);
}

QString DecodeBase64Text(QStringView text, bool &canonical)
{
    const QByteArray bytes = DecodeBase64Strict(text);
    // Unused bits in the last character can differ without changing the bytes: "QR==" and "QQ=="
    // both give "A", but only the second comes back from encoding and counts as canonical.
    canonical = EncodeBase64(bytes) == text;
    return QString::fromUtf8(bytes);
}
