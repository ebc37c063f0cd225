// Rich paste: which flavour wins, how RTF and HTML become markup lines, and
// the recognising of this program's own RTF.
#include "nvPasteImport.h"

#include "nvClipExport.h"
#include "nvMarkup.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

namespace {

// RichPasteText reads the RTF first and turns to the HTML when the RTF leaves nothing but blanks.
// It returns false only when both come out blank, so a caller can then go on to another flavour.
TEST(RichPaste, RtfWinsWheneverItGivesText)
{
    struct Case {
        QByteArray rtf;
        QByteArray html;
        bool result;
        QString markup;
    };
    // The second and third rows hold well-formed RTF that yields no text: one has only paragraph
    // ends, the other only a group marked as ignorable. Both must fall through to the HTML. In the
    // last row a tab and a no-break space count as blank too, so the result is false.
    const Case cases[] = {
        {"{\\rtf1 From RTF}", "<p>From HTML</p>", true, QStringLiteral("From RTF")},
        {"{\\rtf1 \\par  \\par}", "<p>From HTML</p>", true, QStringLiteral("From HTML")},
        {"{\\rtf1 {\\*\\generator x}}", "<p>From HTML</p>", true, QStringLiteral("From HTML")},
        {"", "<b>bold</b>", true, QStringLiteral("**bold**")},
        {"", "", false, QString()},
        {"{\\rtf1 \\tab }", "<p> &nbsp; </p>", false, QString()},
    };
    for (const Case &c : cases) {
        // The output starts with old text so that a call which leaves it untouched fails in every
        // row, the false ones included.
        QString markup = QStringLiteral("stale");
        EXPECT_EQ(RichPasteText(c.rtf, c.html, markup), c.result) << c.rtf.constData();
        // After a false result the output need not be empty, only blank, since a lone tab may
        // still have been written to it.
        if (c.result)
            EXPECT_EQ(markup, c.markup) << c.rtf.constData();
        else
            EXPECT_TRUE(markup.trimmed().isEmpty()) << c.rtf.constData();
    }
}

// Alignment is kept only when the text has more than one line: a centred "Hello" pasted alone goes
// in as bare words, while "One" and "Two" each get their centre marks. The last row drops the
// indent and the colour, escapes the typed star, and closes and reopens the italics at the line
// end, because a style pair does not run over lines.
TEST(RichPaste, RtfKeepsStylesAndAlignmentOnlyOverSeveralLines)
{
    struct Case {
        const char *rtf;
        const char *markup;
    };
    const Case cases[] = {
        {"{\\rtf1 \\qc Hello\\par}", "Hello"},
        {"{\\rtf1 \\qr Signed}", "Signed"},
        {"{\\rtf1 \\qc One\\par Two\\par}", "-> One <-\n-> Two <-"},
        {"{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\li1440\\cf1\\i red*star\\par x}", "*red\\*star*\n*x*"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RtfPasteText(c.rtf), QString::fromUtf8(c.markup)) << c.rtf;
}

// The RTF word \fs gives the font size in half points, so \fs1 is a size ordinary text hardly
// uses. The number must be exactly 1: \fs10, \fs12 and \fs18 begin with the same digit and must
// not match. It may stand after other sizes, and may be the last thing in the data with no closing
// brace.
TEST(RichPaste, BookRtfIsKnownByItsHalfPointFont)
{
    struct Case {
        const char *rtf;
        bool own;
    };
    const Case cases[] = {
        {"{\\rtf1 \\fs1 x}", true},      {"{\\rtf1 \\fs1\\b x}", true},
        {"{\\rtf1 \\fs10 \\fs12 \\fs18 x}", false}, {"{\\rtf1 \\fs24 x\\fs1", true},
        {"{\\rtf1 \\fs12 a\\fs1 b}", true}, {"{\\rtf1 plain}", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsBookRtf(c.rtf), c.own) << c.rtf;
}

// A block's start or end breaks the line, and runs of empty lines fold into one, so three <br>
// between words leave a single blank line. Empty lines at either end go. Cells of a row are joined
// by a tab, but a paragraph inside a cell breaks the line instead. A stray end tag of a block
// still breaks the line, while a stray </b> does nothing.
TEST(RichPaste, HtmlBlocksBreaksAndStyles)
{
    struct Case {
        const char *html;
        const char *markup;
    };
    // Closing <b> also closes the <i> opened inside it, so " after" is plain. A text-align style
    // beats the align attribute. Numbers from 128 to 159 are read as Windows-1252, as browsers do:
    // 147 gives an opening quote, and the unassigned 0x81 gives U+FFFD. An unknown entity name
    // vanishes, but one of 32 letters stays as typed text. The literal before "5" is split because
    // a hex escape would otherwise take in the digit.
    const Case cases[] = {
        {"<p>One</p><p>Two</p>", "One\nTwo"},
        {"<p>One</p><p><br></p><p>Two</p>", "One\n\nTwo"},
        {"One<br><br><br>Two", "One\n\nTwo"},
        {"<p><br></p><p>Start</p><p></p><br><br>", "Start"},
        {"<div>a</div><li>b</li><tr><td>c</td><td>d</td></tr>", "a\nb\nc\td"},
        {"<table><tr><td>Name</td>\n <td> Age</td></tr><tr><th>A</th><td></td><td>3</td></tr></table>",
         "Name\tAge\nA\t\t3"},
        {"<tr><td><p>block</p></td><td><p>cells</p></td></tr>", "block\ncells"},
        {"<b>bold <i>both</b> after</i> end", "**bold *both*** after end"},
        {"<span style=\"font-weight: 700\">w</span>", "**w**"},
        {"<span style='font-weight : bold'>w</span>", "**w**"},
        {"<span style=\"font-weight:  bold\">w</span>", "**w**"},
        {"<span style=\"font-weight  : bold\">w</span>", "w"},
        {"<b>x<span style=\"font-weight:normal\">y</span>z</b>", "**x**y**z**"},
        {"<span style=\"font-style:oblique;text-decoration:underline\">s</span>", "__*s*__"},
        {"<u>a<span style=\"text-decoration:none\">b</span></u>", "__a__b"},
        {"<span style=\"text-decoration-line:underline\">l</span>", "__l__"},
        {"<em>e</em> <cite>c</cite> <strong>s</strong>", "*e c* **s**"},
        {"<p align=CENTER>Mid</p><p>x</p>", "-> Mid <-\nx"},
        {"<p style=\"text-align:right\">R</p><p style=\"text-align:justify\">J</p>", "-> R ->\nJ"},
        {"<p style=\"text-align:end\">E</p><p align=\"center\" style=\"text-align:left\">L</p>", "-> E ->\nL"},
        {"<h1>Title</h1>", "Title"},
        {"AT&T &trade; &#8212;&#x2014;&#X2014; &AMP;", "AT&T \xe2\x84\xa2 \xe2\x80\x94\xe2\x80\x94\xe2\x80\x94 &"},
        {"&eacute;&Eacute;&copy;&NotEqualTilde;&Copy;", "\xc3\xa9\xc3\x89\xc2\xa9\xe2\x89\x82\xcc\xb8\xc2\xa9"},
        {"&#147;Quote&#148; &#150; it&#146;s &#128;5&#x81;", "\xe2\x80\x9cQuote\xe2\x80\x9d \xe2\x80\x93 it"
                                                           "\xe2\x80\x99s \xe2\x82\xac" "5\xef\xbf\xbd"},
        {"a&NonBreakingSpace;&nbsp;b&#xA0;c", "a b c"},
        {"<p>&nbsp;&nbsp;Word</p>", "Word"},
        {"a\xc2\xa0\xc2\xa0 b", "a\xc2\xa0\xc2\xa0 b"},
        {"&lsquo;&rsquo;&ldquo;&rdquo;&ndash;&hellip;&apos;&quot;&lt;&gt;", "\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9c"
                                                                    "\xe2\x80\x9d\xe2\x80\x93\xe2\x80\xa6'\"<>"},
        {"&#0;&#1114112;&#xZZ;&;&unknownname;x", "x"},
        {"&abcdefghijklmnopqrstuvwxyzabcdef;x", "&abcdefghijklmnopqrstuvwxyzabcdef;x"},
        {"&#128512;", "\xf0\x9f\x98\x80"},
        {"<head><title>T</title><style>p{}</style></head><script>var a;</script>Body", "Body"},
        {"<script/>Shown", "Shown"},
        {"<style><!-- </style> --></style>after", "after"},
        {"2 * 3 _ x", "2 \\* 3 \\_ x"},
        {"kept<!-- dropped", "kept"},
        {"kept<!-- c -->too", "keptto"
                              "o"},
        {"kept <never closed", "kept"},
        {"  many   \t\n blanks  ", "many blanks"},
        {"<p>one<br class=\"soft-break\">two</p>", "one\xe2\x80\xa8two"},
        {"<p>a<span style=\"white-space:pre\">\t  </span> b\tc</p>", "a\t   b c"},
        {"<div>x</p></li></b>y</div>", "x\ny"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HtmlPasteText(c.html), QString::fromUtf8(c.markup)) << c.html;
}

// Markup copied from a book goes out as RTF, HTML and plain text; pasted
// back from those flavours it keeps its text exactly, and the formatting
// that rich paste carries. RTF is what a paste reads when both are there.
TEST(RichPaste, OurOwnCopiesPasteBack)
{
    struct Case {
        QString markup;
        QString fromRtf;  // empty: the markup itself
        QString fromHtml; // empty: as from RTF
    };
    const QString same;
    // Rows where the two flavours differ show what each can carry. Headings go out in RTF as bold
    // text and come back bold, while in HTML they are heading tags, whose bold is not taken over.
    // The typed break "* * *" returns from RTF as a centred line of escaped stars.
    const Case cases[] = {
        {QStringLiteral("Plain words."), same, same},
        {QStringLiteral("*italic* **bold** __under__ ***both*** and __*mixed*__"), same, same},
        {QStringLiteral("a mid\tTAB and \tanother"), same, same},
        {QStringLiteral("one\u2028two \u2028 three"), same, same},
        {QStringLiteral("-> Centred <-\n-> Right ->\nbody"), same, same},
        {QStringLiteral("\\*stars\\* \\_under\\_ \\{brace and a \\ backslash"), same, same},
        {QStringLiteral("caf\u00e9 \u2014 \u201cquoted\u201d \U0001F600 \u00a0no-break"), same, same},
        {QStringLiteral("1. First\n2. Second"), same, same},
        {QStringLiteral("x\n") + DividerLine() + QStringLiteral("\ny"), same, same},
        {QStringLiteral("x\n") + PictureLine(u"pic.png") + QStringLiteral("\ny"), same, same},
        {QStringLiteral("Before\n* * *\nAfter"), QStringLiteral("Before\n-> \\* \\* \\* <-\nAfter"), same},
        // What rich paste leaves out by design: colours, highlights, sizes,
        // links, block indents, the flush mark, heading levels.
        {QStringLiteral("{red}red{/red} {=yellow}lit{/=yellow} {tmbsize120}big{/tmbsize120}"),
         QStringLiteral("red lit big"), same},
        {QStringLiteral("A ") + LinkStart(QStringLiteral("https://example.com")) + QStringLiteral("linked{/link} word"),
         QStringLiteral("A linked word"), same},
        {QStringLiteral("\tIndented\n<- Flush"), QStringLiteral("Indented\nFlush"), same},
        {QStringLiteral("#> Title\n##>> Sub\nBody"), QStringLiteral("**Title**\n-> **Sub** <-\nBody"),
         QStringLiteral("Title\n-> Sub <-\nBody")},
        // HTML's own rules fold runs of blanks and of empty paragraphs.
        {QStringLiteral("two  spaces\n\n\nafter"), same, QStringLiteral("two spaces\n\nafter")},
    };
    for (const Case &c : cases) {
        // The fallbacks chain: a row with neither result given expects its own markup from both
        // flavours, and a row with only the RTF result expects it from HTML as well.
        const QString fromRtf = c.fromRtf.isEmpty() ? c.markup : c.fromRtf;
        const QString fromHtml = c.fromHtml.isEmpty() ? fromRtf : c.fromHtml;
        const QByteArray html = MarkupToHtml(c.markup).toUtf8();
        QString pasted;
        // Both flavours are passed here, so in the rows where their results differ, equality with
        // the RTF result proves that the HTML was not used.
        EXPECT_TRUE(RichPasteText(MarkupToRtf(c.markup), html, pasted));
        EXPECT_EQ(pasted, fromRtf) << c.markup.toStdString();
        // Without RTF the same call has to read the HTML. The variable still holds the RTF result,
        // which must be replaced.
        EXPECT_TRUE(RichPasteText(QByteArray(), html, pasted));
        EXPECT_EQ(pasted, fromHtml) << c.markup.toStdString();
        // Plain text pasted into a book editor has its marks escaped.
        const QString plain = MarkupToPlain(c.markup);
        // Escaping and then stripping must cancel out: a plain "*" becomes "\*" and has to come
        // back as a plain "*", not as the start of italics.
        EXPECT_EQ(MarkupToPlain(EscapeTypedMarkup(plain)), plain) << c.markup.toStdString();
    }
}

// There is no time limit in the test. A reader whose work grows with the square of the input shows
// itself by running for a very long time.
TEST(RichPaste, HostileHtmlIsReadInLinearTime)
{
    QByteArray opens, closes;
    for (int i = 0; i < 100000; ++i) {
        opens += "<x>";
        closes += "</y>";
    }
    // No end tag matches an open one. Searching all the open tags for each of them would take
    // 100000 times 100000 steps.
    EXPECT_EQ(HtmlPasteText(opens + "<b>t</b>" + closes), QStringLiteral("**t**"));
    // No ampersand here is followed by a semicolon. Looking for one up to the end of the input
    // each time would cost about 45 billion steps, so the search has to be bounded. Each ampersand
    // stays as text.
    EXPECT_EQ(HtmlPasteText(QByteArray(300000, '&') + "x"), QString(300000, u'&') + u'x');
}

} // namespace
