// The strict Base64 decoder: what it takes, what it refuses and why, and
// the canonical check the book's files rely on.
#include "StrictBase64.h"

#include <gtest/gtest.h>

namespace {

QString Refusal(const QString &text)
{
    try {
        DecodeBase64Strict(text);
    } catch (const EConvertError &e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

} // namespace

TEST(StrictBase64, EncodesAndDecodesEveryPaddingLength)
{
    const QByteArray inputs[] = {"", "A", "AB", "ABC", "ABCD", QByteArray("\x00\xff\x10\x80", 4)};
    for (const QByteArray &bytes : inputs) {
        const QString text = EncodeBase64(bytes);
        EXPECT_EQ(text.size() % 4, 0);
        EXPECT_EQ(DecodeBase64Strict(text), bytes);
    }
    bool canonical = false;
    EXPECT_EQ(DecodeBase64Text(EncodeBase64(QStringLiteral("\u00e9\U0001F600").toUtf8()), canonical),
              QStringLiteral("\u00e9\U0001F600"));
    EXPECT_TRUE(canonical);
}

TEST(StrictBase64, RefusesMalformedTextWithItsReason)
{
    const QString alphabet = QStringLiteral("Invalid Base64 data: a character outside the Base64 alphabet.");
    const QString length = QStringLiteral("Invalid Base64 data: its length is not a multiple of four.");
    const QString middle = QStringLiteral("Invalid Base64 data: padding in the middle.");
    const struct {
        QString text;
        QString message;
    } cases[] = {
        {QStringLiteral("QQ"), length},
        {QStringLiteral("QQ="), length},
        {QStringLiteral("QUJDR"), length},
        {QStringLiteral("QQ==\n"), alphabet},
        {QStringLiteral("QU JD"), alphabet},
        {QStringLiteral("QUJ-"), alphabet},   // the URL alphabet is not this one
        {QStringLiteral("QUJ\u00c9"), alphabet},
        {QStringLiteral("=QUJ"), middle},
        {QStringLiteral("QQ=Q"), middle},
        {QStringLiteral("QQ==QQ=="), middle},
        {QStringLiteral("Q==="), QStringLiteral("Invalid Base64 data: too much padding.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Refusal(c.text), c.message) << c.text.toStdString();
}

// Trailing bits that are not zero decode, but are not how the bytes are
// written: the caller refuses them with its own message.
TEST(StrictBase64, TellsANonCanonicalValue)
{
    for (const QString &text : {QStringLiteral("QR=="), QStringLiteral("QUI=")}) {
        bool canonical = true;
        DecodeBase64Text(text, canonical);
        EXPECT_EQ(canonical, text == QStringLiteral("QUI=")) << text.toStdString();
    }
}
