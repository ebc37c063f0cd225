// Reading RTF into markup lines: characters and escapes, groups and
// destinations, paragraph properties, colours, pictures and the counts of
// what was left out.
#include "nvScrivImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Reads RTF with no picture folder and no picture list, and drops the count of what was left out,
// for tests that look at the text alone.
QString Lines(const QByteArray &rtf, bool markFlushFirst = false, bool plain = false)
{
    int skipped = 0;
    return RtfToText(rtf, markFlushFirst, QString(), nullptr, skipped, plain);
}

TEST(RtfReader, TextEscapesAndGroupsBecomeMarkup)
{
    struct Case {
        const char *rtf;
        const char *markup; // UTF-8
    };
    const Case cases[] = {
        {"{\\rtf1 Hello\\par World}", "Hello\nWorld"},
        {"{\\rtf1\r\nHel\r\nlo}", "Hello"},
        {"{\\rtf1 a \\i b\\i0  c}", "a *b* c"},
        {"{\\rtf1 {\\b bold} plain}", "**bold** plain"},
        {"{\\rtf1 \\ul under\\ulnone  \\b1 on\\b0 }", "__under__ **on**"},
        {"{\\rtf1 \\b\\i both\\plain  none}", "***both*** none"},
        {"{\\rtf1 \\u8220\\'93x}", "\xe2\x80\x9cx"},
        {"{\\rtf1 \\uc0\\u8220\\'93x}", "\xe2\x80\x9c\xe2\x80\x9cx"},
        {"{\\rtf1 \\uc2\\u8212\\'97\\'97x}", "\xe2\x80\x94x"},
        {"{\\rtf1 \\u-4064?}", "\xef\x80\xa0"},
        {"{\\rtf1 \\'e9\\'85\\'81}", "\xc3\xa9\xe2\x80\xa6\xef\xbf\xbd"},
        {"{\\rtf1 a\\'zzb}", "a b"},
        {"{\\rtf1 caf\xe9}", "caf\xc3\xa9"},
        {"{\\rtf1 a\\~b\\_c\\tab d\\-e}", "a\xc2\xa0" "b-c\tde"},
        {"{\\rtf1 \\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet}",
         "\xe2\x80\x94\xe2\x80\x93\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\xa2"},
        {"{\\rtf1 one\\line two\\cell three\\row four}", "one\xe2\x80\xa8two\nthree\nfour"},
        {"{\\rtf1 kept {\\deleted\\revauthdel1\\revdttmdel1 gone\\par more gone} kept}", "kept  kept"},
        {"{\\rtf1 a \\deleted gone\\deleted0  b\\par c}", "a  b\nc"},
        {"{\\rtf1 a {\\deleted\\b gone}{\\b bold}}", "a **bold**"},
        {"{\\rtf1 one\\\ntwo}", "one\ntwo"},
        {"{\\rtf1 {\\*\\generator Writer 9;}{\\fonttbl{\\f0 Times;}}{\\info{\\title T}}text}", "text"},
        {"{\\rtf1 {\\*\\unknowndest {\\b inner}}kept}", "kept"},
        {"{\\rtf1 {\\listtext 1.\\tab}Item}", "Item"},
        {"{\\rtf1 <$Scr_Ps::0>\\b word\\b0 <!$Scr_Ps::0>}", "**word**"},
        {"{\\rtf1 a<$Scr_Cs::1 b}", "a"},
        {"{\\rtf1 x<$Sc<$Scr_Ps::0>r rest> y}", "x y"},
        {"{\\rtf1 x<!$S<$Scr>cr_Ps::0> y <$Scr}", "x y"},
        {"{\\rtf1 a<b<$Scr c>d>}", "a<bd>"},
        {"{\\rtf1 Hello\\par\\par\\par\\par World\\par\\par\\par}", "Hello\n\n\n\nWorld"},
        {"{\\rtf1 \\par\\par \\par Start}", "Start"},
        {"{\\rtf1 \\qc Centred\\par\\pard\\qr Right\\par\\pard\\qj Left\\par}",
         "-> Centred <-\n-> Right ->\nLeft"},
        {"{\\rtf1 \\li1440 two\\par\\li360 one\\par\\li20000 many\\par\\li1800 half\\par\\li-720 none}",
         "\t\ttwo\n\tone\n\t\t\t\t\t\t\t\tmany\n\t\thalf\nnone"},
        {"{\\rtf1 x}}}{\\b y}", "x**y**"},
        {"{\\rtf1 end\\", "end"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Lines(c.rtf), QString::fromUtf8(c.markup)) << c.rtf;
}

// The flush mark goes on the first paragraph that has text, so an empty one before it does not use
// it up. A first-line indent or a block indent on that paragraph prevents the mark, and the second
// paragraph does not get it instead.
TEST(RtfReader, FlushMarkGoesOnlyOnAFirstParagraphWithoutIndent)
{
    EXPECT_EQ(Lines("{\\rtf1 First\\par Second}", true), QStringLiteral("<- First\nSecond"));
    EXPECT_EQ(Lines("{\\rtf1 \\fi360 First\\par\\fi0 Second}", true), QStringLiteral("First\nSecond"));
    EXPECT_EQ(Lines("{\\rtf1 \\par First}", true), QStringLiteral("<- First"));
    EXPECT_EQ(Lines("{\\rtf1 \\li720 First}", true), QStringLiteral("\tFirst"));
}

TEST(RtfReader, PlainModeKeepsOnlyStylesAndEscapesMarks)
{
    // The same bytes are read in both modes, so the two results differ only by the mode: plain
    // mode drops the colour and the indent but escapes "*" and "_", and full mode does the
    // reverse.
    const QByteArray rtf = "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1\\b red\\b0\\cf0  a*b_c\\par"
                           "\\li1440 indented}";
    EXPECT_EQ(Lines(rtf, false, true), QStringLiteral("**red** a\\*b\\_c\nindented"));
    EXPECT_EQ(Lines(rtf, false, false), QStringLiteral("{red}**red**{/red} a*b_c\n\t\tindented"));
}

// Uses the reader itself rather than RtfToText, since the colour table and the format word of each
// character are not visible in the markup.
TEST(RtfReader, ColourTableEntriesAndTheColoursTheyGive)
{
    TRtfReader reader;
    // Each letter stands in a group of its own, so its colour ends at the closing brace and cannot
    // reach the next letter.
    reader.Read("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red128\\green128\\blue128;\\red255\\green255\\blue0;"
                "\\red255\\green255\\blue255;\\red0\\green112\\blue192;}"
                "{\\cf1 r}{\\cf0 n}{\\cf2 g}{\\cb3 y}{\\cb4 w}{\\highlight3 h}{\\chcbpat1 p}{\\cf5 b}{\\cf9 x}}");
    // The table opens with a bare semicolon, an entry without a colour, stored as -1. That keeps
    // the numbers used by \cf and \cb in step with the list positions: \cf1 is red.
    EXPECT_EQ(reader.ColourTable, (QList<qint32>{-1, 0xFF0000, 0x808080, 0xFFFF00, 0xFFFFFF, 0x0070C0}));
    ASSERT_FALSE(reader.Paras.isEmpty());
    const TPara &p = reader.Paras.first();
    // Stops here if the text differs, because the format words below are matched to the letters by
    // position.
    ASSERT_EQ(p.Text, QStringLiteral("rngywhpbx"));
    // Text colour sits from bit 4 and background colour from bit 8. Red gives 1 as text but 5 as
    // background, so the two have separate numberings. Automatic, grey text, white background and
    // the index 9 beyond the table all give 0, meaning no colour.
    const TFormatWords expected = {1u << 4, 0, 0, 1u << 8, 0, 1u << 8, 5u << 8, 2u << 4, 0};
    EXPECT_EQ(p.Formats, expected);
}

TEST(RtfReader, LeftOutPartsAreCounted)
{
    struct Case {
        const char *rtf;
        const char *markup;
        int skipped;
    };
    // A footnote with its \chftn mark counts two. A PNG counts as left out here because there is
    // no list to save it to. The copies under \nonshppict and \shprslt repeat a picture that newer
    // readers take from elsewhere, so they are not counted again, and neither is a picture in a
    // page header.
    const Case cases[] = {
        {"{\\rtf1 Text\\chftn{\\footnote\\pard Note}.}", "Text.", 2},
        {"{\\rtf1 A{\\*\\annotation remark}B}", "AB", 1},
        {"{\\rtf1 {\\pict\\wmetafile8 0102}pic}", "pic", 1},
        {"{\\rtf1 {\\*\\shppict{\\pict\\pngblip 89504e47}}}", "", 1},
        {"{\\rtf1 {\\nonshppict{\\pict\\wmetafile8 0102}}x}", "x", 0},
        {"{\\rtf1 {\\*\\fonttbl{\\*\\footnote x}}y}", "y", 1},
        {"{\\rtf1 {\\shp{\\*\\shpinst\\shpleft0{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn pib}{\\sv "
         "{\\pict\\pngblip 89504e47}}}}{\\shprslt{\\pict\\wmetafile8 0102}}}After}",
         "After", 1},
        {"{\\rtf1 {\\header {\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\pngblip 89504e47}}}}}}x}", "x", 0},
    };
    for (const Case &c : cases) {
        // The count is added to, not set, so that a caller can sum over several texts: starting
        // from 10, the first row must end at 12.
        int skipped = 10;
        EXPECT_EQ(RtfToText(c.rtf, false, QString(), nullptr, skipped, false), QString::fromUtf8(c.markup)) << c.rtf;
        EXPECT_EQ(skipped, 10 + c.skipped) << c.rtf;
    }
}

TEST(RtfReader, PicturesAreSavedWithTheLineTheyFollow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TRtfPictures pictures;
    int skipped = 0;
    // The data mixes what picture groups may hold: a nested group, a size word, and hex digits
    // broken by blanks and line ends. The first picture stands before any text, and the JPEG's
    // digits end in two characters that are not hex.
    const QByteArray rtf = "{\\rtf1{\\*\\shppict{\\pict{\\*\\picprop x}\\pngblip\\picw10 89 50\r\n4e 47}}"
                           "{\\nonshppict{\\pict\\wmetafile8 0102}}\\par One\\par "
                           "{\\pict\\jpegblip ffd8ffzz}\\par Two\\par{\\pict\\emfblip 0102}"
                           "{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\pngblip 89504e47}}}}}\\par Three}";
    const QString markup = RtfToText(rtf, false, dir.path(), &pictures, skipped, false);
    EXPECT_EQ(markup, QStringLiteral("One\n\nTwo\n\nThree"));
    EXPECT_EQ(skipped, 1); // the metafile without a type we read
    // Index is the output line, counted from 0 after leading empty paragraphs are dropped. The
    // first picture was in such a paragraph, so it gets 0 - 1 = -1, before the first line. The
    // others stood in paragraphs 2 and 4 and get 1 and 3.
    ASSERT_EQ(pictures.size(), 3);
    EXPECT_EQ(pictures[0].Index, -1);
    EXPECT_EQ(pictures[1].Index, 1);
    EXPECT_EQ(pictures[2].Index, 3);
    // The skipped metafile uses up no number, so the third saved picture ends in -3.
    EXPECT_TRUE(pictures[2].File.endsWith(QStringLiteral("-3.png")));
    EXPECT_TRUE(pictures[0].File.startsWith(dir.path() + QStringLiteral("/pic")));
    EXPECT_TRUE(pictures[0].File.endsWith(QStringLiteral("-1.png")));
    EXPECT_TRUE(pictures[1].File.endsWith(QStringLiteral("-2.jpg")));
    QFile png(pictures[0].File), jpg(pictures[1].File);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    ASSERT_TRUE(jpg.open(QIODevice::ReadOnly));
    EXPECT_EQ(png.readAll(), QByteArray("\x89PNG"));
    EXPECT_EQ(jpg.readAll(), QByteArray("\xff\xd8\xff"));
}

TEST(RtfReader, PlaceholderTagsGoInOnePass)
{
    // A hundred thousand tags: each removal used to search the whole
    // paragraph again.
    QByteArray rtf = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i)
        rtf += "<$Scr_Cs::1>w";
    rtf += "}";
    // The letters between the tags must all survive and close up into one word.
    EXPECT_EQ(Lines(rtf), QString(100000, u'w'));
}

// Most of these inputs have no expected text; reaching the end without a crash or a hang is the
// test. They cover very deep nesting, closing braces without openings, numbers beyond 32 bits, an
// escape cut off at the end, a picture that is not closed and a control word of 100000 letters.
TEST(RtfReader, HostileInputEndsQuietly)
{
    const QByteArray cases[] = {
        QByteArray(200000, '{') + "deep" + QByteArray(200000, '}') + "after",
        QByteArray(100000, '}') + "x",
        "{\\rtf1 \\u99999999999999 \\uc-5\\u65 \\li99999999999 a\\'",
        "{\\rtf1{\\pict\\pngblip " + QByteArray(100000, 'f'),
        QByteArray("\\") + QByteArray(100000, 'a') + "1234567890123 z",
    };
    for (const QByteArray &rtf : cases) {
        int skipped = 0;
        (void)RtfToText(rtf, true, QString(), nullptr, skipped, false);
    }
    // Text nested this deep is dropped, yet its braces must still be counted, or "after", which
    // stands outside all groups, would be lost as well.
    EXPECT_EQ(Lines(QByteArray(200000, '{') + "deep" + QByteArray(200000, '}') + "after"), QStringLiteral("after"));
}

} // namespace
