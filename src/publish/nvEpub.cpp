// EPUB options, the shared stylesheet, the text routines that turn marked-up
// paragraphs into XHTML, and the three entry points.
#include "nvEpub.h"

#include "Exceptions.h"
#include "XmlTree.h"
#include "nvEpubPrivate.h"
#include "nvExportPrivate.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QXmlStreamWriter>

using namespace exportpriv;

// ---- Options ---------------------------------------------------------------------

TNvEpubOptions DefaultEpubOptions(const TNvProject &project)
{
    const TPublicationSettings pub = project.GetPublication();
    TNvEpubOptions o;
    o.Design = pub.Design;
    o.Ornament = pub.Ornament;
    o.DropCaps = pub.DropCaps;
    o.Paragraphs = pub.Paragraphs;
    // The EPUB options carry a set of Word options because the same book walk serves both formats.
    // It starts from the general defaults, and the lines below replace what the project or its
    // publication settings decide.
    o.Docx = DefaultDocxOptions();
    o.Docx.ChapterHeadingFormat.clear();
    o.Docx.SceneBreakText = project.SceneBreak;
    o.Docx.HeadingScales = project.HeadingScales;
    o.Docx.PictureCaptions = pub.Captions;
    o.Docx.KeepColours = pub.Colours;
    o.Docx.TitlePage = pub.TitlePage;
    o.Title = project.Title;
    o.Author = project.Author;
    o.Language = pub.Language;
    o.Contents = pub.Contents;
    o.CoverName = pub.CoverName;
    o.CoverData = pub.CoverData;
    o.ImprintLogo = pub.ImprintLogo;
    o.Subtitle = pub.Subtitle;
    o.SeriesTitle = pub.SeriesTitle;
    o.Sections = pub.Sections;
    return o;
}

// Copies options into checked and normalises the copy, so the caller's options stay unchanged.
// Throws when the title is blank after trimming or no language is set. ExportEpub and
// PreviewBookTemplates go through it; PreviewChapter does not, so a chapter can be previewed
// before the book has a title.
void ValidateEpubOptions(TNvEpubOptions &checked, const TNvEpubOptions &options)
{
    checked = options;
    checked.Title = Trim(checked.Title);
    checked.Author = Trim(checked.Author);
    if (checked.Title.isEmpty())
        throw Exception(QStringLiteral("Enter a book title."));
    if (Trim(checked.Language).isEmpty())
        throw Exception(QStringLiteral("Select a book language."));
    // The logo matters only on the title page, so without one a bad logo does not stop the export.
    if (checked.Docx.TitlePage)
        CheckImprint(checked.ImprintLogo);
    // These two are forced whatever the caller passed: an EPUB is never a notes export, and the
    // heading format is left empty as in DefaultEpubOptions.
    checked.Docx.NotesMode = false;
    checked.Docx.ChapterHeadingFormat.clear();
}

// ---- Stylesheet -------------------------------------------------------------------

QString BookStylesheet(TBookDesign design, const TEpubParagraphs &paragraphs, TEpubOrnament ornament, bool dropCaps)
{
    // Blocks are joined in order, and later ones build on earlier ones. The design rules use
    // h1.chapter, which is more specific than the plain h1 of the base block, so other h1 headings
    // keep the base look.
    QStringList blocks;
    blocks << QStringLiteral(
        "body { margin: 0 5%; }\n"
        "p { margin: 0; text-indent: 1.2em; orphans: 2; widows: 2; }\n"
        "h1 { text-align: center; font-size: 1.6em; margin: 1.8em 0 1em; page-break-after: avoid; break-after: avoid; }\n"
        "h2, h3, h4 { margin: 1em 0 .5em; page-break-after: avoid; break-after: avoid; }\n"
        ".flush, .centre, .right, .block, .empty, .break, .picture, .caption, .author { text-indent: 0; }\n"
        ".right { text-align: right; }\n"
        ".centre, .break, .picture, .caption, .author { text-align: center; }\n"
        ".break { margin: .8em 0; } .empty { min-height: 1em; }\n"
        ".picture { margin: 1em 0; text-align: center; page-break-inside: avoid; break-inside: avoid; } "
        "img { max-width: 100%; height: auto; }\n"
        ".caption { margin: .3em 0; font-size: .9em; text-align: center; }\n"
        ".author { margin: 1em 0; } nav ol { list-style-type: none; padding-left: 0; }\n"
        "nav li { margin: .5em 0; }\n"
        "a.website-link { color: #00008b; font-weight: normal; text-decoration: underline; }\n"
        "@media (prefers-color-scheme: dark) { a.website-link { color: #a5c7ff; } }\n"
        ".matter p { margin: .15em 0; text-indent: 0; }\n"
        ".matter p.empty { margin: 0; min-height: 0; } .subtitle { text-align: center; text-indent: 0; font-size: "
        "1.15em; }");
    // The letter floats, so a short opening paragraph would let the next one flow up beside it.
    // Clearing the element after p.opening prevents that.
    if (dropCaps)
        blocks << QStringLiteral("p.opening { text-indent: 0; } p.opening + * { clear: left; }\n"
                                 "span.dropcap { float: left; font-size: 3em; line-height: .8; "
                                 "margin: .04em .08em 0 0; white-space: nowrap; }");
    if (ornament == eoFlourish)
        blocks << QStringLiteral("@media (prefers-color-scheme: light) { .break svg path { fill: currentColor; } }\n"
                                 "@media (prefers-color-scheme: dark) { .break svg path { fill: currentColor; } }");
    if (paragraphs.Spaced)
        blocks << QStringLiteral("p.spaced { text-indent: 0; margin: 0 0 .6em; }");
    // The classic design is the base block unchanged. Elegant and decorative also style a rule or
    // ornament below the heading and forbid a page break after it, so that it is not parted from
    // the text it introduces.
    switch (design) {
    case bdClassic:
        break;
    case bdContemporary:
        blocks << QStringLiteral("h1.chapter { text-align: left; font: bold 1.45em sans-serif; margin: 1.5em 0 1.25em; }");
        break;
    case bdElegant:
        blocks << QStringLiteral("h1.chapter { font: italic 1.55em serif; margin: 2em 0 .5em; }"
                                 ".rule { width: 4em; border-top: 1px solid; margin: 0 auto 2em; page-break-after: avoid; }");
        break;
    case bdMinimalist:
        blocks << QStringLiteral(
            "h1.chapter { font: normal 1.15em sans-serif; letter-spacing: .08em; margin: 2.4em 0 2em; }");
        break;
    case bdDecorative:
        blocks << QStringLiteral("h1.chapter { font: bold 1.55em serif; margin: 1.8em 0 .4em; }"
                                 ".ornament { text-align: center; margin: 0 auto 1.6em; page-break-after: avoid; }");
        break;
    case bdBold:
        blocks << QStringLiteral("h1.chapter { font: bold 2em sans-serif; text-align: right; margin: 1.3em 0 1em; "
                                 "padding-bottom: .3em; border-bottom: .12em solid; }");
        break;
    }
    return blocks.join(u'\n');
}

QString BookStylesheetWithImprint(const TNvEpubOptions &options)
{
    QString css = BookStylesheet(options.Design, options.Paragraphs, options.Ornament, options.DropCaps);
    if (options.Docx.TitlePage && !options.ImprintLogo.Data.isEmpty()) {
        // A larger logo gets a smaller top margin. Size 20 gives (50 - 20) / 3 + 6 = 16 percent
        // and size 50 gives 6; the division drops fractions, so size 30 gives 12.
        const int margin = (50 - options.ImprintLogo.Size) / 3 + 6;
        css += QStringLiteral("\nh1.imprint-title { margin: 12% 0 .55em; }"
                              "\n.imprint-credit { page-break-inside: avoid; break-inside: avoid; "
                              "-webkit-column-break-inside: avoid; }"
                              "\n.imprint-logo { display: block; height: auto; margin: ")
               + QString::number(margin) + QStringLiteral("% auto 0; }");
    }
    return css;
}

// ---- Text routines ----------------------------------------------------------------

namespace epubxml {

// Turns tab, line feed and carriage return into a space and drops the other characters below 32,
// so "a", tab, "b", code 1, "c" becomes "a bc". The first loop looks for such a character; text
// without one goes to XmlSafeText without being rebuilt.
QString Clean(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() >= 32)
        ++i;
    if (i == text.size())
        return XmlSafeText(text);
    QString out;
    out.reserve(text.size());
    out.append(QStringView(text).left(i));
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\t' || c == u'\n' || c == u'\r')
            out.append(u' ');
        else if (c >= 32)
            out.append(QChar(c));
    }
    return XmlSafeText(out);
}

// Six upper-case digits with leading zeros; the mask drops anything above 24 bits. 0xFF becomes
// "0000FF".
QString Hex6(quint32 rgb) { return QStringLiteral("%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper(); }

// Writes cleaned text with each U+2028 line separator turned into a br element. A separator at the
// very end still gives its br, followed by an empty piece of text.
void WriteText(QXmlStreamWriter &w, const QString &text)
{
    const QString clean = Clean(text);
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = clean.indexOf(QChar(0x2028), start);
        w.writeCharacters(clean.mid(start, at < 0 ? -1 : at - start));
        if (at < 0)
            break;
        w.writeEmptyElement(QStringLiteral("br"));
        start = at + 1;
    }
}

// Writes runs as nested inline elements. The a element may span several runs, while the formatting
// elements are opened and closed within one run, so the nesting stays well formed.
void WriteRuns(QXmlStreamWriter &w, const TFmtRuns &runs, bool colours, bool sizes, bool inertLinks)
{
    QString link;
    for (const TFmtRun &run : runs) {
        // Neighbouring runs with the same target share one a element. This comes before the check
        // for empty text, so even an empty run can end or begin a link.
        if (run.Link != link) {
            if (!link.isEmpty())
                w.writeEndElement();
            link = run.Link;
            if (!link.isEmpty()) {
                w.writeStartElement(QStringLiteral("a"));
                w.writeAttribute(QStringLiteral("class"), QStringLiteral("website-link"));
                // An inert link keeps its address in data-url, so a click in the preview leads
                // nowhere.
                w.writeAttribute(inertLinks ? QStringLiteral("data-url") : QStringLiteral("href"), Clean(link));
            }
        }
        if (run.Text.isEmpty())
            continue;
        const bool linked = !link.isEmpty();
        // Counts the elements opened for this run; the loop at the end closes exactly that many
        // and leaves the link open.
        int open = 0;
        auto span = [&](const QString &style) {
            w.writeStartElement(QStringLiteral("span"));
            w.writeAttribute(QStringLiteral("style"), style);
            ++open;
        };
        const int percent = TextPercent(run.Fmt);
        if (sizes && percent != 100)
            span(QStringLiteral("font-size:") + QString::number(percent) + QLatin1Char('%'));
        if (colours) {
            QString style;
            const int colour = ColourOf(run.Fmt);
            // Links skip the run's own colour here and its bold further down, since the
            // website-link class sets both. Highlight, underline and italics still apply. Colour
            // numbers outside 1 to 5 write nothing.
            if (!linked && colour >= 1 && colour <= 5)
                style += QStringLiteral("color:#") + Hex6(TextColourRgb[colour]) + QLatin1Char(';');
            const int highlight = HighlightOf(run.Fmt);
            if (highlight >= 1 && highlight <= 5)
                style += QStringLiteral("background-color:#") + Hex6(HighlightRgb[highlight]) + QLatin1Char(';');
            if (!style.isEmpty())
                span(style);
        }
        if (run.Fmt & fmtUnderline)
            span(QStringLiteral("text-decoration:underline"));
        if (run.Fmt & fmtItalic) {
            w.writeStartElement(QStringLiteral("em"));
            ++open;
        }
        if ((run.Fmt & fmtBold) && !linked) {
            w.writeStartElement(QStringLiteral("strong"));
            ++open;
        }
        WriteText(w, run.Text);
        for (int i = 0; i < open; ++i)
            w.writeEndElement();
    }
    if (!link.isEmpty())
        w.writeEndElement();
}

namespace {

// Bytes one code point takes in UTF-8: "a" 1, "é" 2, "€" 3, and 4 beyond the basic plane.
int Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The runs cut where the UTF-8 length of the text reaches PrefixBytes.
void CutRuns(const TFmtRuns &runs, int prefixBytes, TFmtRuns &head, TFmtRuns &tail)
{
    int bytes = 0;
    for (const TFmtRun &run : runs) {
        // The cut lies at or before the start of this run, so the whole run belongs to the tail.
        if (bytes >= prefixBytes) {
            tail.append(run);
            continue;
        }
        qsizetype i = 0;
        while (i < run.Text.size() && bytes < prefixBytes) {
            char32_t cp = run.Text[i].unicode();
            qsizetype len = 1;
            // A surrogate pair is taken as one code point, so the cut never splits it. If
            // prefixBytes ends inside a character, the whole character goes to the head.
            if (run.Text[i].isHighSurrogate() && i + 1 < run.Text.size() && run.Text[i + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(run.Text[i], run.Text[i + 1]);
                len = 2;
            }
            bytes += Utf8Length(cp);
            i += len;
        }
        // Both halves are copies of the run, so they keep its format and link. With a prefix of 4,
        // “Once is cut after 3 + 1 bytes into “O and nce. No tail run is made when nothing is
        // left.
        TFmtRun first = run;
        first.Text = run.Text.left(i);
        head.append(first);
        if (i < run.Text.size()) {
            TFmtRun rest = run;
            rest.Text = run.Text.mid(i);
            tail.append(rest);
        }
    }
}

} // namespace

// Wraps the first prefixBytes bytes of the text, as counted by DropCapLength, in the dropcap span.
// Each WriteRuns call closes its own link, so a link across the cut becomes two a elements with
// the same target. Font sizes are left out of both parts.
void WriteDropCapRuns(QXmlStreamWriter &w, const TFmtRuns &runs, int prefixBytes, bool colours, bool inertLinks)
{
    TFmtRuns head, tail;
    CutRuns(runs, prefixBytes, head, tail);
    w.writeStartElement(QStringLiteral("span"));
    w.writeAttribute(QStringLiteral("class"), QStringLiteral("dropcap"));
    WriteRuns(w, head, colours, false, inertLinks);
    w.writeEndElement();
    WriteRuns(w, tail, colours, false, inertLinks);
}

} // namespace epubxml

namespace {

// Runs body on a writer without a document start, so the result is a fragment with no XML
// declaration. The writer produces UTF-8, which is decoded back into a string.
template <typename F>
QString XmlString(F &&body)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    body(w);
    return QString::fromUtf8(bytes);
}

// Blanks, quotation marks and opening brackets that may stand before the first letter and are then
// set in the drop cap with it. All lie below 0x10000, so DropCapLength needs no four-byte case
// while skipping them.
bool SkippedBeforeDropCap(char32_t c)
{
    switch (c) {
    case u'\t': case u' ': case 0x22: case 0x27: case 0x28: case 0x5B: case 0xA0: case 0xAB: case 0x2018:
    case 0x2019: case 0x201A: case 0x201C: case 0x201D: case 0x201E: case 0x202F: case 0x2039: case 0x300C:
    case 0x300E:
        return true;
    default:
        return false;
    }
}

} // namespace

QString EscapeXmlText(const QString &s)
{
    return XmlString([&](QXmlStreamWriter &w) { w.writeCharacters(epubxml::Clean(s)); });
}

QString RunsToXhtml(const TFmtRuns &runs, bool colours, bool sizes)
{
    return XmlString([&](QXmlStreamWriter &w) { epubxml::WriteRuns(w, runs, colours, sizes, false); });
}

QString DropCapRunsToXhtml(const TFmtRuns &runs, int prefixBytes, bool colours)
{
    return XmlString([&](QXmlStreamWriter &w) { epubxml::WriteDropCapRuns(w, runs, prefixBytes, colours, false); });
}

// True at the first character that is neither blank nor italic. Plain blanks between italic runs
// do not count, and an empty list gives false.
bool HasNonItalicText(const TFmtRuns &runs)
{
    for (const TFmtRun &run : runs) {
        if (run.Fmt & fmtItalic)
            continue;
        for (QChar c : run.Text)
            if (!c.isSpace())
                return true;
    }
    return false;
}

// Returns how many UTF-8 bytes the drop cap covers: skipped opening characters, one letter and its
// combining marks. Zero means no drop cap. “Élan gives 3 + 2 = 5; with É stored as E plus a
// combining accent it is 3 + 1 + 2 = 6.
int DropCapLength(const TFmtRuns &runs)
{
    // The runs are joined first, because the quotation mark and the letter may have different
    // formats and so lie in different runs.
    QString text;
    for (const TFmtRun &run : runs)
        text += run.Text;
    auto codePoint = [&](qsizetype i, qsizetype &len) {
        len = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            len = 2;
            return QChar::surrogateToUcs4(text[i], text[i + 1]);
        }
        return char32_t(text[i].unicode());
    };
    qsizetype i = 0;
    qsizetype len = 1;
    int bytes = 0;
    while (i < text.size()) {
        const char32_t c = codePoint(i, len);
        if (!SkippedBeforeDropCap(c))
            break;
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        i += len;
    }
    if (i >= text.size())
        return 0;
    char32_t c = codePoint(i, len);
    // Text that opens with a digit or a dash, such as "1984", gets no drop cap.
    if (!QChar::isLetter(c))
        return 0;
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    i += len;
    // Combining marks belong to the letter before them; cutting ahead of them would leave the
    // accent at the start of the body text.
    while (i < text.size()) {
        c = codePoint(i, len);
        if (!QChar::isMark(c))
            break;
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        i += len;
    }
    return bytes;
}

// Width for a logo so that neither side exceeds size percent of the line width. A wide or square
// logo gets size itself; a tall one is scaled by width / height.
QString ImprintWidthPercent(int size, int width, int height)
{
    if (width >= height)
        return QString::number(size) + QLatin1Char('%');
    // Hundredths of a percent, rounded to nearest and at least 1, computed in 64 bits so the
    // product does not overflow. Size 20 with 100 by 300 pixels gives (200000 + 150) / 300 = 667,
    // written as "6.67%".
    const qint64 l = qMax<qint64>(1, (qint64(size) * width * 100 + height / 2) / qMax(1, height));
    return QString::number(l / 100) + QLatin1Char('.') + QString::number((l / 10) % 10) + QString::number(l % 10)
           + QLatin1Char('%');
}

// ---- The file check -----------------------------------------------------------

void CheckEpubContainer(const QString &fileName)
{
    TPlainFileStream stream = TPlainFileStream::OpenToRead(fileName);
    // A ZIP local header of 30 bytes, then the 8 bytes of the name "mimetype" and the 20 of its
    // content.
    QByteArray head(58, '\0');
    stream.ReadBuffer(head.data(), head.size());
    const auto u8 = [&](int i) { return quint8(head[i]); };
    // EPUB wants mimetype as the first entry, unencrypted and stored uncompressed with no extra
    // field, so that the type can be read at a fixed offset. The bytes tested are the encryption
    // flag, the method, the name length of 8 and the extra length of 0.
    const bool ok = head.startsWith("PK\x03\x04") && !(u8(6) & 1) && u8(8) == 0 && u8(9) == 0 && u8(26) == 8
                    && u8(27) == 0 && u8(28) == 0 && u8(29) == 0
                    && head.mid(30, 28) == QByteArray("mimetypeapplication/epub+zip");
    if (!ok)
        throw EInOutError(QStringLiteral("The EPUB container could not be created correctly."));
}

// ---- Entry points ---------------------------------------------------------------

void ExportEpub(const TNvProject &project, const QString &fileName, const TNvEpubOptions &options)
{
    TNvEpubOptions checked;
    // Bad options throw here, before a writer exists and before fileName is used.
    ValidateEpubOptions(checked, options);
    TEpubWriter writer(checked, nullptr);
    writer.WriteBook(project);
    writer.Finish(fileName);
}

// Runs the same WriteBook as the export, but gives the writer a list to fill and never calls
// Finish, so no file name is needed.
QStringList PreviewBookTemplates(const TNvProject &project, const TNvEpubOptions &options)
{
    TNvEpubOptions checked;
    ValidateEpubOptions(checked, options);
    QStringList templates;
    TEpubWriter writer(checked, &templates);
    writer.WriteBook(project);
    return templates;
}

// Returns one chapter as a complete HTML page, or an empty string when the node is null, is not a
// chapter or is not part of the selection.
QString PreviewChapter(const TNvProject &project, const TNvEpubOptions &options, const TNvNode *chapter)
{
    if (!chapter || chapter->Kind != nkChapter)
        return QString();
    if (!options.Docx.ExportAll && !SelectedForExport(chapter, options.Docx))
        return QString();
    TNvEpubOptions o = options;
    o.CoverFile.clear();
    o.CoverData.clear();
    o.Docx.TitlePage = false;
    o.Docx.ChapterHeadingFormat.clear();
    // Narrows the export to this chapter and those of its direct children the caller would export.
    // The children are tested against the caller's options, because o already holds the reduced
    // selection.
    o.Docx.ExportAll = false;
    o.Docx.UseSelection = true;
    o.Docx.NodeIds = {chapter->Id};
    for (const TNvNode *child : chapter->Children)
        if (options.Docx.ExportAll || SelectedForExport(child, options.Docx))
            o.Docx.NodeIds.append(child->Id);

    TEpubWriter writer(o, nullptr);
    // Pictures have to be embedded, since the page's content policy admits images only from data:
    // addresses.
    writer.InlineImages = true;
    writer.InertLinks = true;
    WriteZadadazeru(project, o.Docx, writer);
    // The policy blocks everything but embedded images and inline styles. The extra body rule
    // follows the book stylesheet, so its padding and font size are added to the book's margins.
    return QStringLiteral("<!doctype html><html lang=\"") + EscapeXmlText(o.Language)
           + QStringLiteral("\"><head><meta charset=\"utf-8\"/><meta http-equiv=\"Content-Security-Policy\" "
                            "content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'\"/><style>")
           + BookStylesheet(o.Design, o.Paragraphs, o.Ornament, o.DropCaps)
           + QStringLiteral("\nbody { padding: 1em 0 3em; font-size: 1.125em; line-height: 1.4; overflow-wrap: "
                            "anywhere; }</style></head><body>")
           + writer.PageLines() + QStringLiteral("</body></html>");
}
