// Copying markup out as plain text, RTF and HTML: what another program that
// pastes the copy receives.
#include "nvClipExport.h"

#include "nvMarkup.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

namespace {

// Compares whole output strings, so a changed byte in the plain text, RTF or HTML writer shows up
// here. The fixed start of the RTF and HTML documents is checked once per call by RtfBody and
// HtmlBody, which cut it off so that the tables need to hold only the paragraphs. One table covers
// paragraph openings and run formats, a second the escaping of single characters, and the tests
// around them empty input, line ends and the byte range of the RTF.
const QByteArray RtfHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}{\\colortbl;"
    "\\red208\\green28\\blue28;\\red26\\green95\\blue208;\\red27\\green138\\blue46;"
    "\\red224\\green106\\blue0;\\red138\\green43\\blue176;"
    "\\red255\\green235\\blue90;\\red174\\green240\\blue168;\\red255\\green184\\blue220;"
    "\\red168\\green220\\blue255;\\red255\\green194\\blue122;}\n\\f0\\fs24 ";
const QString HtmlHead = QStringLiteral("<meta charset=\"utf-8\">");

// The RTF without its fixed header and closing brace.
QByteArray RtfBody(const QString &markup)
{
    // A wrong header or a missing brace is reported but does not stop the test; the cut then goes
    // by length alone, the last 1 being the closing brace.
    const QByteArray rtf = MarkupToRtf(markup);
    EXPECT_TRUE(rtf.startsWith(RtfHeader));
    EXPECT_TRUE(rtf.endsWith('}'));
    return rtf.mid(RtfHeader.size(), rtf.size() - RtfHeader.size() - 1);
}

QString HtmlBody(const QString &markup)
{
    const QString html = MarkupToHtml(markup);
    EXPECT_TRUE(html.startsWith(HtmlHead));
    return html.mid(HtmlHead.size());
}

TEST(ClipExport, EmptyMarkupGivesBareDocuments)
{
    // No markup means no paragraph at all. A line holding nothing but marks, such as "{red}{/red}"
    // below, does open one.
    EXPECT_EQ(MarkupToPlain(QString()), QString());
    EXPECT_EQ(MarkupToRtf(QString()), RtfHeader + "}");
    EXPECT_EQ(MarkupToHtml(QString()), HtmlHead);
}

TEST(ClipExport, PlainTextDropsEveryMark)
{
    // Heading, alignment, emphasis, colour and link marks all go, the link's address with them,
    // while the line feed and the tab that opens the second line stay.
    const QString markup = QStringLiteral("#> *Title*\n-> **Bold** {red}word{/red} <-\n\t") +
                           LinkStart(QStringLiteral("https://a.b/")) + QStringLiteral("site{/link}");
    EXPECT_EQ(MarkupToPlain(markup), QStringLiteral("Title\nBold word\n\tsite"));
}

// One markup line each: the paragraph opening and its runs.
TEST(ClipExport, ParagraphsAndRunsInRtfAndHtml)
{
    struct Case {
        const char *markup;
        const char *rtf;
        const char *html;
    };
    // Colour numbers are places in the header's table, counted from 1 after its empty first entry:
    // 1 to 5 are text colours, 6 to 10 highlights. So {red} is \cf1, red 208 green 28 blue 28,
    // which HTML writes as #D01C1C, and {=yellow} is \cb6 or #FFEB5A. Font sizes are half points,
    // \fs36 being 18 pt. A leading tab is worth 720 twips or 2em, so two give \li1440 and 4em.
    const Case cases[] = {
        {"Plain words", "\\pard\\ql {Plain words}", "<p style=\"margin:0\">Plain words</p>"},
        {"#> Title", "\\pard\\ql {\\b\\fs36 {Title}}", "<h1 style=\"margin:0\">Title</h1>"},
        {"##>> Centred", "\\pard\\qc {\\b\\fs30 {Centred}}",
         "<h2 style=\"margin:0;text-align:center\">Centred</h2>"},
        {"###> Small", "\\pard\\ql {\\b\\fs24 {Small}}", "<h3 style=\"margin:0\">Small</h3>"},
        {"\t\tIndented", "\\pard\\ql\\li1440 {Indented}", "<p style=\"margin:0;margin-left:4em\">Indented</p>"},
        {"* * *", "\\pard\\qc {* * *}", "<p style=\"margin:0;text-align:center\">* * *</p>"},
        {"-> The End <-", "\\pard\\qc {The End}", "<p style=\"margin:0;text-align:center\">The End</p>"},
        {"-> Signed ->", "\\pard\\qr {Signed}", "<p style=\"margin:0;text-align:right\">Signed</p>"},
        {"<- No indent", "\\pard\\ql {No indent}", "<p style=\"margin:0\">No indent</p>"},
        {"{=yellow}{red}__***All***__{/red}{/=yellow}", "\\pard\\ql {\\b\\i\\ul\\cf1\\cb6\\highlight6 All}",
         "<p style=\"margin:0\"><span style=\"color:#D01C1C;background-color:#FFEB5A\"><b><i><u>All</u></i></b>"
         "</span></p>"},
        {"{purple}p{/purple}{=orange}o{/=orange}", "\\pard\\ql {\\cf5 p}{\\cb10\\highlight10 o}",
         "<p style=\"margin:0\"><span style=\"color:#8A2BB0\">p</span>"
         "<span style=\"background-color:#FFC27A\">o</span></p>"},
        // A size mark starts a run of its own but writes no size.
        {"a {tmbsize120}big{/tmbsize120} b", "\\pard\\ql {a }{big}{ b}", "<p style=\"margin:0\">a big b</p>"},
        {"{link:aHR0cHM6Ly9leGFtcGxlLm9yZy9h}*site*{/link}",
         "\\pard\\ql {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a\"}}{\\fldrslt {\\i site}}}",
         "<p style=\"margin:0\"><a href=\"https://example.org/a\"><i>site</i></a></p>"},
        {"{red}{/red}", "\\pard\\ql ", "<p style=\"margin:0\"><br></p>"},
        {"\xe2\x96\xa3 Picture: map.png", "\\pard\\ql {\\u9635? Picture: map.png}",
         "<p style=\"margin:0\">\xe2\x96\xa3 Picture: map.png</p>"},
    };
    for (const Case &c : cases) {
        const QString markup = QString::fromUtf8(c.markup);
        EXPECT_EQ(RtfBody(markup), QByteArray(c.rtf)) << c.markup;
        EXPECT_EQ(HtmlBody(markup), QString::fromUtf8(c.html)) << c.markup;
    }
}

TEST(ClipExport, LinesAreSeparatedAndAFinalLineFeedOpensAnEmptyParagraph)
{
    // CR LF counts as one line end and a lone CR as another. \par stands between paragraphs, so
    // three lines have two of them.
    EXPECT_EQ(RtfBody(QStringLiteral("One\r\nTwo\rThree")),
              QByteArray("\\pard\\ql {One}\\par\n\\pard\\ql {Two}\\par\n\\pard\\ql {Three}"));
    EXPECT_EQ(RtfBody(QStringLiteral("One\n")), QByteArray("\\pard\\ql {One}\\par\n\\pard\\ql "));
    EXPECT_EQ(HtmlBody(QStringLiteral("One\n\nTwo\n")),
              QStringLiteral("<p style=\"margin:0\">One</p><p style=\"margin:0\"><br></p>"
                             "<p style=\"margin:0\">Two</p><p style=\"margin:0\"><br></p>"));
    // A lone CR at the end ends the line but opens none.
    EXPECT_EQ(HtmlBody(QStringLiteral("One\r")), QStringLiteral("<p style=\"margin:0\">One</p>"));
}

TEST(ClipExport, CharactersAreEscapedForEachFormat)
{
    struct Case {
        QString text;
        QByteArray rtf;
        QString html;
    };
    const Case cases[] = {
        {QStringLiteral("a\u2014b"), "{a\\u8212?b}", QStringLiteral("a\u2014b")},
        {QString(QChar(0xFFFF)), "{\\u-1?}", QString(QChar(0xFFFF))},
        {QString::fromUcs4(U"\U0001F601"), "{\\u-10179?\\u-8703?}", QString::fromUcs4(U"\U0001F601")},
        {QStringLiteral("del\x7f"), "{del\x7f}", QStringLiteral("del\x7f")},
        {QStringLiteral("bell\x07!"), "{bell!}", QStringLiteral("bell\x07!")},
        {QStringLiteral("one\u2028two"), "{one\\line two}", QStringLiteral("one<br class=\"soft-break\">two")},
        {QStringLiteral("one\ttwo"), "{one\\tab two}",
         QStringLiteral("one<span style=\"white-space:pre\">\t</span>two")},
        {QStringLiteral("b\\s \\{x}"), "{b\\\\s \\{x\\}}", QStringLiteral("b\\s {x}")},
        {QStringLiteral("a<b>&\"c\""), "{a<b>&\"c\"}", QStringLiteral("a&lt;b&gt;&amp;&quot;c&quot;")},
    };
    for (const Case &c : cases) {
        // The texts are markup: "\{" there is an escaped brace.
        const QString markup = QStringLiteral("x ") + c.text;
        // The expected RTF begins with a brace, so the lead "x " is put in at position 1, just
        // inside the group.
        EXPECT_EQ(RtfBody(markup), "\\pard\\ql " + QByteArray(c.rtf).insert(1, "x ")) << c.text.toStdString();
        EXPECT_EQ(HtmlBody(markup), QStringLiteral("<p style=\"margin:0\">x ") + c.html + QStringLiteral("</p>"))
            << c.text.toStdString();
    }
}

TEST(ClipExport, RtfHoldsOnlySevenBitBytes)
{
    const QByteArray rtf = MarkupToRtf(QStringLiteral("Caf\u00e9 \u00bbquoted\u00ab {green}gr\u00fcn{/green}"));
    // Where char is signed, a byte from 128 up would be negative and pass the comparison without
    // the cast.
    for (const char c : rtf)
        EXPECT_LT(static_cast<unsigned char>(c), 128u);
}

} // namespace
