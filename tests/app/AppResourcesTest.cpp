/*
 * Reads the program's built-in pictures and texts by name and checks that they decode, then checks
 * the size of scaled pictures.
 */
#include "AppResources.h"

#include <QImage>
#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

TEST(AppResourcesTest, ThePicturesAndTextsAreInsideTheProgram)
{
    struct Picture {
        const char *name;
        QSize size;
    };
    for (const Picture &p : {Picture{"KALSPLASH", QSize(500, 500)}, Picture{"KALICON", QSize(256, 256)}}) {
        QByteArray data;
        ASSERT_TRUE(ReadAppResource(QString::fromLatin1(p.name), data)) << p.name;
        const QImage image = QImage::fromData(data, "PNG");
        EXPECT_EQ(image.size(), p.size) << p.name;
    }
    for (const char *name : {"KALTERMS", "KALPRIVACY"}) {
        QByteArray data;
        ASSERT_TRUE(ReadAppResource(QString::fromLatin1(name), data)) << name;
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(data);
        // The decoder knows of bad bytes only after it has converted the data, so the text is made
        // first.
        EXPECT_FALSE(utf8.hasError()) << name;
        EXPECT_GT(text.trimmed().size(), 100) << name;
    }
    // Starts with old content to show that a failed read empties the buffer.
    QByteArray data("stale");
    EXPECT_FALSE(ReadAppResource(QStringLiteral("KALNOTHING"), data));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_FALSE(ReadAppResource(QString(), data));
}

TEST(AppResourcesTest, FittingKeepsProportionsAndSharpness)
{
    QPixmap wide(400, 100);
    wide.fill(Qt::red);
    struct Case {
        QSize box;
        qreal ratio;
        QSize logical;
        QSize pixels;
    };
    // The picture is 400 by 100, so the width decides: 96 / 400 makes the height 24. At ratio 2
    // the pixels double to 192 by 48 while the logical size stays. A larger box enlarges the
    // picture.
    const Case cases[] = {
        {QSize(96, 96), 1.0, QSize(96, 24), QSize(96, 24)},
        {QSize(96, 96), 2.0, QSize(96, 24), QSize(192, 48)},
        {QSize(800, 800), 1.0, QSize(800, 200), QSize(800, 200)},
    };
    for (const Case &c : cases) {
        const QPixmap fitted = FitPicture(wide, c.box, c.ratio);
        EXPECT_EQ(fitted.deviceIndependentSize().toSize(), c.logical);
        EXPECT_EQ(fitted.size(), c.pixels);
    }
    EXPECT_TRUE(FitPicture(QPixmap(), QSize(96, 96), 1.0).isNull());
}

} // namespace
