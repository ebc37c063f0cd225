// The Word body writer: each operation of the document walk becomes
// WordprocessingML for the body of "word/document.xml". Lengths are twips,
// font sizes half-points, picture extents EMU (914400 per inch).
#include "nvDocx.h"

#include "Numbers.h"
#include "XmlTree.h"
#include "nvDocxXml.h"
#include "nvExportPrivate.h"
#include "nvProject.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <QXmlStreamWriter>

using namespace docxxml;
using namespace exportpriv;

namespace {

// One pixel at 96 per inch: 914400 / 96 = 9525.
constexpr qint64 EmuPerPixel = 9525;
// The page width less an inch on each side, in twips: 11906 - 2 * 1440 = 9026 for A4, and 12240 -
// 2 * 1440 = 9360 for US Letter.
constexpr int TextWidthA4 = 9026;
constexpr int TextWidthLetter = 9360;
// About one centimetre for each leading tab of a block paragraph.
constexpr int BlockIndentStep = 567;
constexpr int NotesIndent = 360;
// The largest picture, in EMU. The widths equal the text widths above at 635 EMU per twip: 9026 *
// 635 = 5731510. The heights come to three quarters of the page height less two inches, for Letter
// (15840 - 2880) * 635 * 3 / 4 = 6172200. A change to a text width needs the same change here.
constexpr qint64 BoxA4W = 5731510, BoxA4H = 6647497;
constexpr qint64 BoxLetterW = 5943600, BoxLetterH = 6172200;
// Three inches, used for both width and height in notes mode.
constexpr qint64 BoxNotes = 2743200;
const QString TitleColour = QStringLiteral("263D60");
const QString SubtitleColour = QStringLiteral("555D68");
const QString RuleColour = QStringLiteral("C2CBD9");

// Pads to six digits, so 0xAF3C becomes "00AF3C"; bits above the lowest 24 are cut off.
QString Hex6(quint32 rgb) { return QStringLiteral("%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper(); }

void EmptyElement(QXmlStreamWriter &w, const QString &name) { w.writeEmptyElement(name); }

// The width is in twips, which WordprocessingML calls dxa. QXmlStreamWriter keeps an empty element
// open for attributes until something else is written, so the attributes must come straight after
// it.
void WriteDxa(QXmlStreamWriter &w, const QString &element, int width)
{
    w.writeEmptyElement(element);
    w.writeAttribute(QStringLiteral("w:w"), QString::number(width));
    w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("dxa"));
}

// A paragraph written from a builder; its text comes as runs.
template <typename F>
void Paragraph(QXmlStreamWriter &w, const ParaProps &p, F &&runs)
{
    // The properties go first because w:pPr must be the first child of w:p. The callback then
    // writes the runs inside the open paragraph, and must close whatever it opens.
    w.writeStartElement(QStringLiteral("w:p"));
    WritePPr(w, p);
    runs();
    w.writeEndElement();
}

} // namespace

// ---- Shared pieces ----------------------------------------------------------

namespace docxxml {

// Makes a text fit for Word XML. Text without control characters skips the copying; otherwise
// copying starts at the first one found, a tab turns into a space and the rest are dropped, line
// feeds included. U+2028 passes this loop, which WriteTextRun relies on for soft line breaks.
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
        const QChar c = text[i];
        if (c == u'\t')
            out.append(u' ');
        else if (c.unicode() >= 32)
            out.append(c);
    }
    return XmlSafeText(out);
}

void WriteVal(QXmlStreamWriter &w, const QString &element, const QString &value)
{
    w.writeEmptyElement(element);
    w.writeAttribute(QStringLiteral("w:val"), value);
}

// Writes only the properties that are set. A negative number or an empty string means not set,
// while 0 is a real value and is written out: FirstLine = 0 overrides an indent that the style
// would give. The blocks below stand in schema order, so a new property must go in at its schema
// place and not at the end.
void WritePPr(QXmlStreamWriter &w, const ParaProps &p)
{
    const bool spacing = p.Before >= 0 || p.After >= 0 || p.Line >= 0;
    const bool indent = p.IndentLeft >= 0 || p.FirstLine >= 0;
    // With nothing set, no w:pPr is written. A new field must join this test, or a paragraph with
    // that field alone would lose it.
    if (p.Style.isEmpty() && !p.KeepNext && !p.PageBreakBefore && !p.RuleAbove && !spacing && !indent
        && p.Align.isEmpty() && p.Outline < 0)
        return;
    w.writeStartElement(QStringLiteral("w:pPr"));
    if (!p.Style.isEmpty())
        WriteVal(w, QStringLiteral("w:pStyle"), p.Style);
    if (p.KeepNext)
        EmptyElement(w, QStringLiteral("w:keepNext"));
    if (p.PageBreakBefore)
        EmptyElement(w, QStringLiteral("w:pageBreakBefore"));
    if (p.RuleAbove) {
        w.writeStartElement(QStringLiteral("w:pBdr"));
        w.writeEmptyElement(QStringLiteral("w:top"));
        w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("single"));
        w.writeAttribute(QStringLiteral("w:sz"), QStringLiteral("4"));
        w.writeAttribute(QStringLiteral("w:space"), QStringLiteral("6"));
        w.writeAttribute(QStringLiteral("w:color"), RuleColour);
        // Closes w:pBdr; the w:top element was written as an empty one and needs no end call.
        w.writeEndElement();
    }
    if (spacing) {
        w.writeEmptyElement(QStringLiteral("w:spacing"));
        if (p.Before >= 0)
            w.writeAttribute(QStringLiteral("w:before"), QString::number(p.Before));
        if (p.After >= 0)
            w.writeAttribute(QStringLiteral("w:after"), QString::number(p.After));
        if (p.Line >= 0) {
            // Under the auto rule the number counts 240ths of a line, so 360 means one and a half
            // lines.
            w.writeAttribute(QStringLiteral("w:line"), QString::number(p.Line));
            w.writeAttribute(QStringLiteral("w:lineRule"), QStringLiteral("auto"));
        }
    }
    if (indent) {
        w.writeEmptyElement(QStringLiteral("w:ind"));
        if (p.IndentLeft >= 0)
            w.writeAttribute(QStringLiteral("w:left"), QString::number(p.IndentLeft));
        if (p.FirstLine >= 0)
            w.writeAttribute(QStringLiteral("w:firstLine"), QString::number(p.FirstLine));
    }
    if (!p.Align.isEmpty())
        WriteVal(w, QStringLiteral("w:jc"), p.Align);
    // Outline levels count from 0, so 0 is the top level.
    if (p.Outline >= 0)
        WriteVal(w, QStringLiteral("w:outlineLvl"), QString::number(p.Outline));
    w.writeEndElement();
}

// Writes the run properties in schema order, which is why underline comes after size and highlight
// and not beside bold and italic. Present asks for w:rPr even when no property inside it is set.
void WriteRPr(QXmlStreamWriter &w, const RunProps &r)
{
    const bool any = r.Bold || r.Italic || r.Underline || !r.Colour.isEmpty() || r.HalfPoints > 0
                     || !r.Highlight.isEmpty() || !r.ShadeFill.isEmpty();
    if (!any && !r.Present)
        return;
    w.writeStartElement(QStringLiteral("w:rPr"));
    if (r.Bold) {
        EmptyElement(w, QStringLiteral("w:b"));
        // Word keeps separate settings for complex scripts such as Arabic, so bold, italic and
        // size are each written twice.
        EmptyElement(w, QStringLiteral("w:bCs"));
    }
    if (r.Italic) {
        EmptyElement(w, QStringLiteral("w:i"));
        EmptyElement(w, QStringLiteral("w:iCs"));
    }
    if (!r.Colour.isEmpty())
        WriteVal(w, QStringLiteral("w:color"), r.Colour);
    if (r.HalfPoints > 0) {
        WriteVal(w, QStringLiteral("w:sz"), QString::number(r.HalfPoints));
        WriteVal(w, QStringLiteral("w:szCs"), QString::number(r.HalfPoints));
    }
    if (!r.Highlight.isEmpty())
        WriteVal(w, QStringLiteral("w:highlight"), r.Highlight);
    if (r.Underline)
        WriteVal(w, QStringLiteral("w:u"), QStringLiteral("single"));
    if (!r.ShadeFill.isEmpty()) {
        // The clear pattern shows nothing but the fill colour behind the text.
        w.writeEmptyElement(QStringLiteral("w:shd"));
        w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("clear"));
        w.writeAttribute(QStringLiteral("w:color"), QStringLiteral("auto"));
        w.writeAttribute(QStringLiteral("w:fill"), r.ShadeFill);
    }
    w.writeEndElement();
}

void WriteTextRun(QXmlStreamWriter &w, const QString &text, const RunProps &r)
{
    if (text.isEmpty())
        return;
    w.writeStartElement(QStringLiteral("w:r"));
    WriteRPr(w, r);
    // A soft line break inside a paragraph becomes Word's line break; as a
    // character Word would show nothing for it.
    const QStringList pieces = Clean(text).split(QChar(0x2028));
    // Each U+2028 gives one w:br within the same run. Empty pieces write no w:t but their breaks
    // still count, so two separators in a row give two breaks.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            EmptyElement(w, QStringLiteral("w:br"));
        if (pieces[i].isEmpty())
            continue;
        w.writeStartElement(QStringLiteral("w:t"));
        // Without this Word drops spaces at the ends of the text. A formatted paragraph is cut
        // into several runs, and the space between two words often falls at such an end.
        w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        w.writeCharacters(pieces[i]);
        w.writeEndElement();
    }
    w.writeEndElement();
}

// Turns the format word of one markup run into run properties. Codes outside 1 to 5 give no colour
// or highlight, which also keeps the table lookups to those entries.
void WriteFormattedRun(QXmlStreamWriter &w, const QString &text, quint32 fmt, bool keepColours)
{
    if (text.isEmpty())
        return;
    // Cleared before Present is worked out, so a run whose only format was a colour is written as
    // plain text.
    if (!keepColours)
        fmt &= ~(fmtColourMask | fmtHighlightMask);
    RunProps r;
    r.Present = fmt != 0;
    r.Bold = fmt & fmtBold;
    r.Italic = fmt & fmtItalic;
    r.Underline = fmt & fmtUnderline;
    const int colour = ColourOf(fmt);
    if (colour >= 1 && colour <= 5)
        r.Colour = Hex6(TextColourRgb[colour]);
    const int highlight = HighlightOf(fmt);
    if (highlight >= 1 && highlight <= 5) {
        // Word's highlight takes a fixed set of colour names. A highlight with no name in the
        // table is written as shading with its RGB value instead.
        if (QString(HighlightWordNames[highlight]).isEmpty())
            r.ShadeFill = Hex6(HighlightRgb[highlight]);
        else
            r.Highlight = HighlightWordNames[highlight];
    }
    WriteTextRun(w, text, r);
}

void WritePlainPara(QXmlStreamWriter &w, const ParaProps &p, const QString &text)
{
    // The text is not parsed for markup, so characters that mean formatting in Para appear here as
    // typed.
    Paragraph(w, p, [&] { WriteTextRun(w, text, RunProps()); });
}

} // namespace docxxml

// ---- Public routines ----------------------------------------------------------

QString DocxEscape(const QString &text)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    // writeCharacters does the escaping. The result is finished XML text; sent through a writer
    // again, its ampersands would be escaped twice.
    w.writeCharacters(Clean(text));
    return QString::fromUtf8(bytes);
}

QString RunXml(const QString &text, quint32 fmt, bool keepColours)
{
    // A scratch writer of its own gives a bare fragment. The w: prefix is simply part of the
    // element names, so whatever encloses the fragment must declare the namespace.
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    WriteFormattedRun(w, text, fmt, keepColours);
    return QString::fromUtf8(bytes);
}

namespace {

void WriteParagraphRuns(QXmlStreamWriter &w, const QString &text, bool keepColours)
{
    // ParseRuns cuts the markup into stretches of equal format, and each becomes its own run, in
    // order.
    const TFmtRuns runs = ParseRuns(text);
    for (const TFmtRun &run : runs)
        WriteFormattedRun(w, run.Text, run.Fmt, keepColours);
}

} // namespace

QString ParagraphRunsXml(const QString &text, bool keepColours)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    WriteParagraphRuns(w, text, keepColours);
    return QString::fromUtf8(bytes);
}

bool ImagePixels(const QString &fileName, int &width, int &height)
{
    // Zeroed first, so each early return below leaves both sizes at 0.
    width = 0;
    height = 0;
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    QImageReader reader(fileName);
    // Decodes the image and does not stop at the size in its header, so a file whose header alone
    // is readable can still be refused.
    const QImage image = reader.read();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return false;
    width = image.width();
    height = image.height();
    return true;
}

// ---- The writer -------------------------------------------------------------

TBodyWriter::TBodyWriter(const TNvDocxOptions &options)
    : TDocWriter(options), m_w(std::make_unique<QXmlStreamWriter>(&m_xml))
{
}

// Defined here, where QXmlStreamWriter is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it. The stream writer goes before m_xml, the buffer it
// writes to, because it is declared after it.
TBodyWriter::~TBodyWriter() = default;

namespace {

// The line feed also finishes a tag the stream writer still holds open, such as an empty w:p, so
// the fragment in m_xml is whole when the operation returns.
void EndFragment(QXmlStreamWriter &w) { w.writeCharacters(QStringLiteral("\n")); }

} // namespace

// Lays the page out as a table without borders, with contact lines on the left and the word count
// on the right, followed by centred paragraphs for the title, subtitle, series and author.
void TBodyWriter::TitlePage(const QString &title, const QString &author, int words, const QString &contact,
                            const QString &subtitle, const QString &series)
{
    QXmlStreamWriter &w = *m_w;
    const int width = Options.A4 ? TextWidthA4 : TextWidthLetter;
    // Integer division: on A4, 9026 * 3 / 5 = 5415. The right column takes the remainder, 3611, so
    // the two columns add up to the table width exactly.
    const int left = width * 3 / 5;
    const int right = width - left;
    QStringList lines = NormaliseLineEndings(Trim(contact)).split(u'\n');
    // A table cell must contain at least one paragraph, so an empty contact still needs one empty
    // line.
    if (lines.isEmpty())
        lines.append(QString());
    // The estimated height of one contact line in twips: size times 20, times the line spacing,
    // times 1.2. At 12 points and 115 percent that is 331.2, rounded to 331; double spaced it is
    // 576.
    const qint64 lineHeight = Options.DoubleSpaced
                                  ? RoundHalfEven(Options.FontSize * 40 * 1.2)
                                  : RoundHalfEven(Options.FontSize * 20.0 * Options.LineSpacing / 100.0 * 1.2);

    w.writeStartElement(QStringLiteral("w:tbl"));
    w.writeStartElement(QStringLiteral("w:tblPr"));
    WriteDxa(w, QStringLiteral("w:tblW"), width);
    w.writeStartElement(QStringLiteral("w:tblBorders"));
    for (const char *side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        WriteVal(w, QStringLiteral("w:") + QLatin1String(side), QStringLiteral("nil"));
    w.writeEndElement();
    w.writeEmptyElement(QStringLiteral("w:tblLayout"));
    w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("fixed"));
    w.writeStartElement(QStringLiteral("w:tblCellMar"));
    for (const char *side : {"top", "left", "bottom", "right"})
        WriteDxa(w, QStringLiteral("w:") + QLatin1String(side), 0);
    w.writeEndElement();
    w.writeEndElement(); // tblPr
    w.writeStartElement(QStringLiteral("w:tblGrid"));
    w.writeEmptyElement(QStringLiteral("w:gridCol"));
    w.writeAttribute(QStringLiteral("w:w"), QString::number(left));
    w.writeEmptyElement(QStringLiteral("w:gridCol"));
    w.writeAttribute(QStringLiteral("w:w"), QString::number(right));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("w:tr"));
    w.writeStartElement(QStringLiteral("w:tc"));
    w.writeStartElement(QStringLiteral("w:tcPr"));
    WriteDxa(w, QStringLiteral("w:tcW"), left);
    w.writeEndElement();
    EndFragment(w);

    // The zeros are written out and so override any spacing or first-line indent that the default
    // paragraph style brings.
    ParaProps cell;
    cell.Before = 0;
    cell.After = 0;
    cell.FirstLine = 0;
    cell.Align = QStringLiteral("left");
    for (const QString &line : lines) {
        WritePlainPara(w, cell, line);
        EndFragment(w);
    }

    w.writeEndElement(); // first tc
    w.writeStartElement(QStringLiteral("w:tc"));
    w.writeStartElement(QStringLiteral("w:tcPr"));
    WriteDxa(w, QStringLiteral("w:tcW"), right);
    w.writeEndElement();
    cell.Align = QStringLiteral("right");
    WritePlainPara(w, cell, ApproxWords(words));
    w.writeEndElement(); // tc
    w.writeEndElement(); // tr
    w.writeEndElement(); // tbl
    EndFragment(w);

    ParaProps centred;
    // The space above the title shrinks as the contact block grows, so the title stays at about
    // the same height. With 331 twips a line, three lines leave 3600 - 993 = 2607; ten would leave
    // 290, so the minimum of 480 applies.
    centred.Before = int(qMax<qint64>(480, 3600 - lines.size() * lineHeight));
    centred.After = 0;
    centred.FirstLine = 0;
    centred.Align = QStringLiteral("center");
    WritePlainPara(w, centred, Trim(title));
    EndFragment(w);
    centred.Before = 240;
    // An empty subtitle or series leaves no paragraph behind.
    for (const QString &extra : {Trim(subtitle), Trim(series)}) {
        if (extra.isEmpty())
            continue;
        WritePlainPara(w, centred, extra);
        EndFragment(w);
    }
    const QString by = Trim(author);
    // Without an author the word "by" is left out as well.
    if (!by.isEmpty()) {
        WritePlainPara(w, centred, QStringLiteral("by"));
        EndFragment(w);
        WritePlainPara(w, centred, by);
        EndFragment(w);
    }
}

// The look comes from the style alone, so the style id must match one defined in the styles part;
// the same goes for PartTitle below.
void TBodyWriter::Heading(const QString &text)
{
    ParaProps p;
    p.Style = QStringLiteral("Heading1");
    WritePlainPara(*m_w, p, text);
    EndFragment(*m_w);
}

void TBodyWriter::PartHeading(const QString &text)
{
    ParaProps p;
    p.Style = QStringLiteral("PartTitle");
    WritePlainPara(*m_w, p, text);
    EndFragment(*m_w);
}

// Scene notes indent the break to line up with their text. Elsewhere a break with visible text is
// centred, and a blank one becomes an empty paragraph, which still leaves a gap between scenes.
void TBodyWriter::SceneBreak(const QString &text)
{
    ParaProps p;
    if (Options.NotesMode && InSceneNotes) {
        p.Before = 240;
        p.After = 240;
        p.IndentLeft = NotesIndent;
        p.FirstLine = 0;
        p.Align = QStringLiteral("center");
        WritePlainPara(*m_w, p, text);
    } else if (!Trim(text).isEmpty()) {
        p.Align = QStringLiteral("center");
        p.Before = 240;
        p.After = 240;
        p.FirstLine = 0;
        WritePlainPara(*m_w, p, text);
    } else {
        m_w->writeEmptyElement(QStringLiteral("w:p"));
    }
    EndFragment(*m_w);
}

void TBodyWriter::Picture(const QString &fileName, const QString &name)
{
    int pxW = 0;
    int pxH = 0;
    // An unreadable picture is passed over without output. This comes before the append, so it
    // takes no number either.
    if (!ImagePixels(fileName, pxW, pxH))
        return;
    // The position in the list is the picture's number, used below for its ids and its
    // relationship name. Entries must therefore keep their order, and a file placed twice gets two
    // entries.
    Pictures.append(fileName);
    const int n = int(Pictures.size());
    const QString number = QString::number(n);
    qint64 boxW, boxH;
    if (Options.NotesMode) {
        boxW = boxH = BoxNotes;
    } else if (Options.A4) {
        boxW = BoxA4W;
        boxH = BoxA4H;
    } else {
        boxW = BoxLetterW;
        boxH = BoxLetterH;
    }
    qint64 cx = pxW * EmuPerPixel;
    qint64 cy = pxH * EmuPerPixel;
    // Shrinks to the box and keeps the proportions; a small picture is not enlarged. Width is
    // fitted first, then height. In notes, 600 x 900 pixels is 5715000 x 8572500 EMU; fitting the
    // width gives 2743200 x 4114800, and fitting the height then gives 1828800 x 2743200.
    // Multiplying before dividing keeps the integer results exact to within one EMU per step.
    if (cx > boxW) {
        cy = boxW * cy / cx;
        cx = boxW;
    }
    if (cy > boxH) {
        cx = boxH * cx / cy;
        cy = boxH;
    }
    const QString caption = Trim(name);
    // Notes go without captions even when the option is on.
    const bool withCaption = Options.PictureCaptions && !Options.NotesMode && !caption.isEmpty();
    const QString shownName = Clean(name);

    QXmlStreamWriter &w = *m_w;
    ParaProps p;
    // Keeps the picture on the same page as the paragraph after it, which is the caption when
    // there is one; the smaller space below then holds the two close together.
    p.KeepNext = true;
    p.Before = 240;
    p.After = withCaption ? 60 : 240;
    p.FirstLine = 0;
    p.Align = QStringLiteral("center");
    w.writeStartElement(QStringLiteral("w:p"));
    WritePPr(w, p);
    w.writeStartElement(QStringLiteral("w:r"));
    w.writeStartElement(QStringLiteral("w:drawing"));
    w.writeStartElement(QStringLiteral("wp:inline"));
    for (const char *d : {"distT", "distB", "distL", "distR"})
        w.writeAttribute(QLatin1String(d), QStringLiteral("0"));
    // The size is given twice, here for the space the line reserves and in a:ext for the shape
    // itself. Both must carry the same numbers, or the picture would not fit its space.
    w.writeEmptyElement(QStringLiteral("wp:extent"));
    w.writeAttribute(QStringLiteral("cx"), QString::number(cx));
    w.writeAttribute(QStringLiteral("cy"), QString::number(cy));
    w.writeEmptyElement(QStringLiteral("wp:docPr"));
    w.writeAttribute(QStringLiteral("id"), number);
    w.writeAttribute(QStringLiteral("name"), shownName);
    w.writeStartElement(QStringLiteral("a:graphic"));
    // The a and pic prefixes are declared on the spot. The w, wp and r prefixes are not, so the
    // root of the document part has to declare them.
    w.writeAttribute(QStringLiteral("xmlns:a"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main"));
    w.writeStartElement(QStringLiteral("a:graphicData"));
    w.writeAttribute(QStringLiteral("uri"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture"));
    w.writeStartElement(QStringLiteral("pic:pic"));
    w.writeAttribute(QStringLiteral("xmlns:pic"),
                     QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture"));
    w.writeStartElement(QStringLiteral("pic:nvPicPr"));
    w.writeEmptyElement(QStringLiteral("pic:cNvPr"));
    w.writeAttribute(QStringLiteral("id"), number);
    w.writeAttribute(QStringLiteral("name"), shownName);
    w.writeEmptyElement(QStringLiteral("pic:cNvPicPr"));
    w.writeEndElement(); // nvPicPr
    w.writeStartElement(QStringLiteral("pic:blipFill"));
    w.writeEmptyElement(QStringLiteral("a:blip"));
    // Picture 1 points to relationship rIdImg1. The package needs a relationship with that id
    // leading to the image, or Word cannot show the picture.
    w.writeAttribute(QStringLiteral("r:embed"), QStringLiteral("rIdImg") + number);
    w.writeStartElement(QStringLiteral("a:stretch"));
    w.writeEmptyElement(QStringLiteral("a:fillRect"));
    w.writeEndElement();
    w.writeEndElement(); // blipFill
    w.writeStartElement(QStringLiteral("pic:spPr"));
    w.writeStartElement(QStringLiteral("a:xfrm"));
    w.writeEmptyElement(QStringLiteral("a:off"));
    w.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
    w.writeEmptyElement(QStringLiteral("a:ext"));
    w.writeAttribute(QStringLiteral("cx"), QString::number(cx));
    w.writeAttribute(QStringLiteral("cy"), QString::number(cy));
    w.writeEndElement(); // xfrm
    w.writeStartElement(QStringLiteral("a:prstGeom"));
    w.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
    w.writeEmptyElement(QStringLiteral("a:avLst"));
    w.writeEndElement();
    w.writeEndElement(); // spPr
    w.writeEndElement(); // pic
    w.writeEndElement(); // graphicData
    w.writeEndElement(); // graphic
    w.writeEndElement(); // inline
    w.writeEndElement(); // drawing
    w.writeEndElement(); // r
    w.writeEndElement(); // p
    // The caption belongs to the same fragment as its picture, so one line feed follows both.
    if (withCaption) {
        ParaProps c;
        c.Style = QStringLiteral("Caption");
        WritePlainPara(w, c, caption);
    }
    EndFragment(w);
}

// The meaning of level depends on kind: the number of tabs for pkBlock, the heading level for the
// two heading kinds, and unused for the others.
void TBodyWriter::Para(TDocParaKind kind, int level, const QString &text)
{
    QXmlStreamWriter &w = *m_w;
    if (kind == pkEmpty && !(Options.NotesMode && InSceneNotes)) {
        w.writeEmptyElement(QStringLiteral("w:p"));
        EndFragment(w);
        return;
    }
    ParaProps p;
    const bool heading = kind == pkHeading || kind == pkCentredHeading;
    // Scene notes have their own layout: everything is indented and first lines are not, so
    // pkNormal and pkFlush look alike.
    if (Options.NotesMode && InSceneNotes) {
        if (heading)
            p.Style = QStringLiteral("SceneHeading") + QString::number(level);
        // A block two tabs deep gets 360 + 2 * 567 = 1494 twips here, and 1134 outside scene
        // notes.
        p.IndentLeft = NotesIndent + (kind == pkBlock ? level * BlockIndentStep : 0);
        p.FirstLine = 0;
        if (kind == pkCentred || kind == pkCentredHeading)
            p.Align = QStringLiteral("center");
        else if (kind == pkRight)
            p.Align = QStringLiteral("right");
    } else {
        switch (kind) {
        // Nothing is set, so no w:pPr is written and the default paragraph style decides indent
        // and spacing.
        case pkNormal:
        case pkEmpty:
            break;
        case pkFlush:
            p.FirstLine = 0;
            break;
        case pkCentred:
            p.Align = QStringLiteral("center");
            p.FirstLine = 0;
            break;
        case pkBlock:
            p.IndentLeft = level * BlockIndentStep;
            p.FirstLine = 0;
            break;
        case pkHeading:
            p.Style = QStringLiteral("SceneHeading") + QString::number(level);
            break;
        case pkCentredHeading:
            p.Style = QStringLiteral("SceneHeading") + QString::number(level);
            // The same style as a plain heading, with the alignment set on the paragraph itself,
            // so no second set of styles is needed.
            p.Align = QStringLiteral("center");
            break;
        case pkRight:
            p.Align = QStringLiteral("right");
            p.FirstLine = 0;
            break;
        }
    }
    // Here the markup is read, so bold, italic and the like become separate runs. KeepColours
    // decides whether text colours and highlights survive.
    Paragraph(w, p, [&] { WriteParagraphRuns(w, text, Options.KeepColours); });
    EndFragment(w);
}

// Writes two centred paragraphs, the title and the subtitle, as one fragment. SubtitleText has to
// be set before the call.
void TBodyWriter::NoteTitle(const QString &text)
{
    QXmlStreamWriter &w = *m_w;
    ParaProps p;
    p.KeepNext = true;
    p.After = 80;
    p.Align = QStringLiteral("center");
    RunProps r;
    r.Bold = true;
    r.Colour = TitleColour;
    // Doubled because w:sz counts half-points.
    r.HalfPoints = HeadingPointSize(Options.FontSize, 150) * 2;
    Paragraph(w, p, [&] { WriteTextRun(w, text, r); });
    // The same properties serve the subtitle, with a wider space after it to set it off from the
    // first heading.
    p.After = 240;
    RunProps sub;
    sub.Colour = SubtitleColour;
    Paragraph(w, p, [&] {
        // The subtitle is the one run written without xml:space.
        const QString s = Clean(SubtitleText);
        // The paragraph itself is written anyway, so an empty subtitle leaves an empty line. Clean
        // is called directly because this run bypasses WriteTextRun.
        if (s.isEmpty())
            return;
        w.writeStartElement(QStringLiteral("w:r"));
        WriteRPr(w, sub);
        w.writeTextElement(QStringLiteral("w:t"), s);
        w.writeEndElement();
    });
    EndFragment(w);
}

void TBodyWriter::NoteHeading(const QString &text, bool chapter)
{
    QXmlStreamWriter &w = *m_w;
    ParaProps p;
    // A heading must not be left alone at the foot of a page.
    p.KeepNext = true;
    RunProps r;
    r.Bold = true;
    if (chapter) {
        // NotesStarted is still false at the first chapter heading, because the walk sets it after
        // this call. The rule therefore separates later chapters from what precedes them and does
        // not appear right under the title.
        p.RuleAbove = NotesStarted;
        p.Before = 240;
        p.After = 80;
        p.FirstLine = 0;
        // These headings use no heading style, so the outline level is what puts them in Word's
        // navigation pane: chapters at the top level, scenes one below.
        p.Outline = 0;
        r.Colour = TitleColour;
        r.HalfPoints = HeadingPointSize(Options.FontSize, 125) * 2;
    } else {
        p.Before = 120;
        p.After = 80;
        p.IndentLeft = NotesIndent;
        p.FirstLine = 0;
        p.Outline = 1;
    }
    Paragraph(w, p, [&] { WriteTextRun(w, text, r); });
    EndFragment(w);
}
