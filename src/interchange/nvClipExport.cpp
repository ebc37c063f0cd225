// Each markup line becomes one output paragraph: its paragraph marks decide
// the alignment, heading level and block indent, and its runs, as the
// markup parser gives them, become styled groups (RTF) or nested inline
// elements (HTML).
#include "nvClipExport.h"

#include "nvInterchangePrivate.h"
#include "nvMarkup.h"

#include <QStringList>

using nvinterchange::Trim;

namespace {

// Filled by ParseOutPara and read by both writers, so RTF and HTML take the paragraph marks in the
// same way.
struct TOutPara {
    QString Text;         // markup without paragraph prefix, arrows and TABs
    int Align = 0;        // 0 left, 1 centred, 2 right
    int HeadingLevel = 0; // 0 body, 1 to 3 heading
    int Tabs = 0;         // block-indent levels
};

// CR LF and lone CR count as LF. A final LF ends the last line and then
// opens one more, empty, line.
QStringList SplitLines(const QString &markup)
{
    // "a\r\nb\n" gives "a", "b" and an empty line; empty markup gives no line at all.
    QStringList lines;
    if (markup.isEmpty())
        return lines;
    const qsizetype n = markup.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = markup[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines.append(markup.mid(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line.
        if (c == u'\r' && i + 1 < n && markup[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(markup.mid(start));
    if (markup.endsWith(u'\n'))
        lines.append(QString());
    return lines;
}

// The tests run in a fixed order and the first match decides, so a heading is never tested for the
// other line kinds and ends up left or centred. Tabs are counted on the raw line, before the inner
// text is cut out.
TOutPara ParseOutPara(const QString &line)
{
    TOutPara p;
    p.HeadingLevel = HeadingLevel(line);
    p.Tabs = int(LeadingTabs(line).size());
    if (p.HeadingLevel >= 1) {
        p.Align = HeadingCentred(line) ? 1 : 0;
        p.Text = HeadingInner(line);
    } else if (IsBreakLine(line)) {
        p.Align = 1;
        p.Text = Trim(line);
    } else if (IsCentredLine(line)) {
        p.Align = 1;
        p.Text = CentredInner(line);
    } else if (IsRightLine(line)) {
        p.Align = 2;
        p.Text = RightInner(line);
    } else if (IsFlushLine(line)) {
        p.Text = FlushInner(line);
    } else {
        p.Text = Trim(line);
    }
    return p;
}

void RtfEscape(QByteArray &out, const QString &s)
{
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c == 0x2028) {
            // The space ends the control word and is not shown as text.
            out += "\\line ";
        } else if (c == u'\t') {
            out += "\\tab ";
        } else if (c < 0x20) {
            // other control characters have no place in RTF text
        } else if (c < 0x80) {
            out += char(c);
        } else {
            out += "\\u";
            out += QByteArray::number(int(qint16(c)));
            out += '?';
        }
    }
}

// 0x1A2B3C gives \red26\green43\blue60; and the semicolon closes the entry.
void RtfColourEntry(QByteArray &out, quint32 rgb)
{
    out += "\\red" + QByteArray::number((rgb >> 16) & 255);
    out += "\\green" + QByteArray::number((rgb >> 8) & 255);
    out += "\\blue" + QByteArray::number(rgb & 255) + ';';
}

// The braces confine the formatting to this run, so nothing has to be switched off afterwards.
// Highlight h uses table entry h + 5, because MarkupToRtf writes the five text colours first: bold
// with highlight 2 starts "{\b\cb7\highlight7 ".
void RtfRunGroup(QByteArray &out, const TFmtRun &run)
{
    QByteArray words;
    if (run.Fmt & fmtBold)
        words += "\\b";
    if (run.Fmt & fmtItalic)
        words += "\\i";
    if (run.Fmt & fmtUnderline)
        words += "\\ul";
    const int c = ColourOf(run.Fmt);
    if (c >= 1 && c <= 5)
        words += "\\cf" + QByteArray::number(c);
    const int h = HighlightOf(run.Fmt);
    if (h >= 1 && h <= 5)
        words += "\\cb" + QByteArray::number(h + 5) + "\\highlight" + QByteArray::number(h + 5);
    out += '{';
    // Without control words no space may follow the brace, since it would count as text.
    if (!words.isEmpty()) {
        out += words;
        out += ' ';
    }
    RtfEscape(out, run.Text);
    out += '}';
}

// Serves both element text and the quoted href value, which is why the double quote is escaped as
// well.
void HtmlEscape(QString &out, const QString &s)
{
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case 0x2028:
            out += QLatin1String("<br class=\"") + nvinterchange::kSoftBreakClass + QLatin1String("\">");
            break;
        case u'\t':
            out += nvinterchange::kHtmlTab;
            break;
        default:
            out += c;
        }
    }
}

void HtmlColour(QString &out, quint32 rgb)
{
    // Six digits from the highest four bits down, leading zeros included: 0x00A0FF gives #00A0FF.
    static const char digits[] = "0123456789ABCDEF";
    out += u'#';
    for (int shift = 20; shift >= 0; shift -= 4)
        out += QLatin1Char(digits[(rgb >> shift) & 15]);
}

// Written from the outside in: link, colour span, then bold, italic and
// underline, so that bold is the outermost of the three.
void HtmlRun(QString &out, const TFmtRun &run)
{
    const bool linked = !run.Link.isEmpty();
    if (linked) {
        out += QLatin1String("<a href=\"");
        HtmlEscape(out, run.Link);
        out += QLatin1String("\">");
    }
    const int c = ColourOf(run.Fmt);
    const int h = HighlightOf(run.Fmt);
    // Code 0 means no colour; the range test also keeps the table lookups below to entries 1 to 5.
    const bool coloured = c >= 1 && c <= 5;
    const bool highlighted = h >= 1 && h <= 5;
    if (coloured || highlighted) {
        out += QLatin1String("<span style=\"");
        if (coloured) {
            out += QLatin1String("color:");
            HtmlColour(out, TextColourRgb[c]);
        }
        // Both colours go into one style attribute, so the semicolon is needed only when a text
        // colour came before.
        if (highlighted) {
            if (coloured)
                out += u';';
            out += QLatin1String("background-color:");
            HtmlColour(out, HighlightRgb[h]);
        }
        out += QLatin1String("\">");
    }
    if (run.Fmt & fmtBold)
        out += QLatin1String("<b>");
    if (run.Fmt & fmtItalic)
        out += QLatin1String("<i>");
    if (run.Fmt & fmtUnderline)
        out += QLatin1String("<u>");
    HtmlEscape(out, run.Text);
    // Closed in the reverse of the opening order, or the elements would overlap.
    if (run.Fmt & fmtUnderline)
        out += QLatin1String("</u>");
    if (run.Fmt & fmtItalic)
        out += QLatin1String("</i>");
    if (run.Fmt & fmtBold)
        out += QLatin1String("</b>");
    if (coloured || highlighted)
        out += QLatin1String("</span>");
    if (linked)
        out += QLatin1String("</a>");
}

} // namespace

QString MarkupToPlain(const QString &markup)
{
    // The UTF-16 length is never less than the number of characters, so the
    // range always reaches the end.
    return PlainTextOf(markup, 0, int(markup.size()));
}

// The colour table has to be written before the text that refers to it by index. Each line then
// becomes a paragraph with its own settings, and a heading wraps its runs in one more group that
// carries bold and size.
QByteArray MarkupToRtf(const QString &markup)
{
    QByteArray out;
    out.reserve(256 + markup.size() * 2);
    // The semicolon right after \colortbl leaves entry 0 empty, the automatic colour, so the
    // colours that follow start at 1.
    out += "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}{\\colortbl;";
    for (int i = 1; i <= 5; ++i)
        RtfColourEntry(out, TextColourRgb[i]);
    for (int i = 1; i <= 5; ++i)
        RtfColourEntry(out, HighlightRgb[i]);
    // \fs counts half points, so 24 is 12 points; the heading size below is doubled for the same
    // reason.
    out += "}\n\\f0\\fs24 ";
    const QStringList lines = SplitLines(markup);
    for (qsizetype li = 0; li < lines.size(); ++li) {
        const TOutPara p = ParseOutPara(lines[li]);
        // \pard resets the paragraph settings; without it the indent of one paragraph would pass
        // to the next.
        out += "\\pard";
        out += p.Align == 1 ? "\\qc" : p.Align == 2 ? "\\qr" : "\\ql";
        // \li is measured in twips, 1440 to the inch: each level is half an inch, and two levels
        // give \li1440.
        if (p.Tabs > 0)
            out += "\\li" + QByteArray::number(p.Tabs * 720);
        out += ' ';
        if (p.HeadingLevel >= 1) {
            const int points = HeadingPointSize(12, DefaultHeadingScales[p.HeadingLevel - 1]);
            out += "{\\b\\fs" + QByteArray::number(2 * points) + ' ';
        }
        for (const TFmtRun &run : ParseRuns(p.Text)) {
            if (run.Link.isEmpty()) {
                RtfRunGroup(out, run);
                continue;
            }
            // \fldinst holds the target and \fldrslt the text that is shown, written as an
            // ordinary run group so that it keeps its format.
            out += "{\\field{\\*\\fldinst{HYPERLINK \"";
            RtfEscape(out, run.Link);
            out += "\"}}{\\fldrslt ";
            RtfRunGroup(out, run);
            out += "}}";
        }
        if (p.HeadingLevel >= 1)
            out += '}';
        // \par separates paragraphs here, so none follows the last line, where it would add an
        // empty paragraph.
        if (li + 1 < lines.size())
            out += "\\par\n";
    }
    out += '}';
    return out;
}

QString MarkupToHtml(const QString &markup)
{
    // Tells the receiving program how to decode the bytes, so that letters outside ASCII survive
    // the paste.
    QString out = QStringLiteral("<meta charset=\"utf-8\">");
    out.reserve(markup.size() * 2);
    for (const QString &line : SplitLines(markup)) {
        const TOutPara p = ParseOutPara(line);
        const QString tag = p.HeadingLevel >= 1 ? QLatin1Char('h') + QString::number(p.HeadingLevel)
                                                : QStringLiteral("p");
        // Browsers give paragraphs and headings margins of their own, which would look like blank
        // lines between the paragraphs.
        QString style = QStringLiteral("margin:0");
        if (p.Align == 1)
            style += QLatin1String(";text-align:center");
        else if (p.Align == 2)
            style += QLatin1String(";text-align:right");
        if (p.Tabs > 0)
            style += QLatin1String(";margin-left:") + QString::number(2 * p.Tabs) + QLatin1String("em");
        out += u'<' + tag + QLatin1String(" style=\"") + style + QLatin1String("\">");
        const TFmtRuns runs = ParseRuns(p.Text);
        // A paragraph element without content collapses to no height; the break keeps an empty
        // line visible.
        if (runs.isEmpty())
            out += QLatin1String("<br>");
        for (const TFmtRun &run : runs)
            HtmlRun(out, run);
        out += QLatin1String("</") + tag + u'>';
    }
    return out;
}
