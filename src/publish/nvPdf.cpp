// The PDF writer's operations, pagination and rendering. Each operation of
// the document walk becomes blocks with fixed sizes and spacing; Paginate
// places them on pages; Render draws the pages with QPdfWriter.
#include "nvPdf.h"

#include "Exceptions.h"
#include "XmlTree.h"
#include "nvDocx.h"
#include "nvExportPrivate.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace exportpriv;

namespace {

// TextW and the picture height limit subtract 144, twice this value, from the page size on their
// own. A change here must be made there too, or lines will be broken for a width the page doesn't
// have.
constexpr float Margin = 72;
constexpr float IndentStep = 28.35f;
// Indents what belongs to a scene in the notes, so that it sits under its chapter's heading, which
// stays at the margin.
constexpr float NotesIndent = 18;
constexpr quint32 TitleRgb = 0x263D60;
constexpr quint32 SubtitleRgb = 0x555D68;
constexpr quint32 RuleRgb = 0xC2CBD9;

// Takes the colour as 0xRRGGBB: 0x263D60 gives red 38, green 61, blue 96.
QColor Rgb(quint32 v) { return QColor(int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)); }

} // namespace

// ---- Writing operations ---------------------------------------------------------

void TPdfWriter::TitlePage(const QString &title, const QString &author, int words, const QString &contact,
                           const QString &subtitle, const QString &series)
{
    // WordsText is no block: PaintPage draws it at the top right of page 1, so it takes no room in
    // the flow. A non-empty value is also what makes the paginator set WordsLine.
    const int size = Options.FontSize;
    WordsText = ApproxWords(words);
    float used = 0;
    const QString trimmedContact = Trim(contact);
    if (!trimmedContact.isEmpty()) {
        // Contact lines wrap 18 points short of the word count, which is painted at the same
        // height on the right.
        const float right = Measure(WordsText, 0, size) + 18;
        for (const QString &line : NormaliseLineEndings(trimmedContact).split(u'\n'))
            used += AddText(line, true, size, false, 0, 0, 0, 0, 0, 0, right)->Height();
    }
    const float gap = qMax(24.0f, 180 - used);
    AddText(Trim(title), true, size, false, 1, 0, 0, 0, gap, 0, 0);
    for (const QString &extra : {Trim(subtitle), Trim(series)})
        if (!extra.isEmpty())
            AddText(extra, true, size, false, 1, 0, 0, 0, 12, 0, 0);
    const QString by = Trim(author);
    if (!by.isEmpty()) {
        AddText(QStringLiteral("by"), true, size, false, 1, 0, 0, 0, 12, 0, 0);
        AddText(by, true, size, false, 1, 0, 0, 0, 12, 0, 0);
    }
}

// The 72 points above survive at the top of the page because DroppedBefore spares blocks that ask
// for a page break. Without PageBreakBefore they would be dropped there.
void TPdfWriter::Heading(const QString &text)
{
    TBlock *b = AddText(text, true, 16, true, 1, 0, 0, 0, 72, 24, 0);
    b->PageBreakBefore = true;
    b->KeepWithNext = true;
    FlushNext = true;
}

void TPdfWriter::PartHeading(const QString &text)
{
    // A chapter heading that follows starts its own page, so Run reserves no room for it and the
    // part heading stays alone on its page.
    TBlock *b = AddText(text, true, 20, true, 1, 0, 0, 0, 216, 24, 0);
    b->PageBreakBefore = true;
    b->KeepWithNext = true;
    FlushNext = true;
}

void TPdfWriter::SceneBreak(const QString &text)
{
    // An empty break is one blank line without extra spacing; a break with text is centred between
    // 12-point gaps.
    const float left = Options.NotesMode && InSceneNotes ? NotesIndent : 0;
    if (Trim(text).isEmpty())
        AddText(QString(), true, Options.FontSize, false, 0, 0, left, 0, 0, 0, 0);
    else
        AddText(text, true, Options.FontSize, false, 1, 0, left, 0, 12, 12, 0);
    FlushNext = true;
}

void TPdfWriter::Picture(const QString &fileName, const QString &name)
{
    int pxW = 0;
    int pxH = 0;
    // A picture whose size can't be read adds no block and no caption, and leaves FlushNext as it
    // was.
    if (!ImagePixels(fileName, pxW, pxH))
        return;
    float roomW = TextW();
    float roomH = 0.75f * (PageHeight - 144);
    if (Options.NotesMode)
        roomW = roomH = 216;
    // Pixels count as 1/96 inch, hence 0.75 points each. Pictures are only shrunk, keeping their
    // proportions: 1200 x 800 pixels become 900 x 600 points, and on a 595-point page, with 451 of
    // text width, 451 x 300.7. The height test comes second and works on the already reduced size,
    // so the result fits both limits.
    float w = pxW * 0.75f;
    float h = pxH * 0.75f;
    if (w > roomW) {
        h = h * roomW / w;
        w = roomW;
    }
    if (h > roomH) {
        w = w * roomH / h;
        h = roomH;
    }
    const QString caption = Trim(name);
    const bool withCaption = Options.PictureCaptions && !Options.NotesMode && !caption.isEmpty();
    // The caption is a text block of its own after the picture; the 3 points between them replace
    // the usual 12, which then follow the caption.
    TBlock *b = NewBlock(Options.FontSize);
    b->IsPicture = true;
    b->PictureFile = fileName;
    b->PictureWidth = w;
    b->PictureHeight = h;
    b->Align = 1;
    b->SpaceBefore = 12;
    b->SpaceAfter = withCaption ? 3 : 12;
    if (withCaption)
        AddText(caption, true, Options.FontSize, false, 1, 0, 0, 0, 0, 12, 0);
    FlushNext = true;
}

void TPdfWriter::Para(TDocParaKind kind, int level, const QString &text)
{
    const int size = Options.FontSize;
    float left = Options.NotesMode && InSceneNotes ? NotesIndent : 0;
    // Notes paragraphs are set apart by 6 points; outside the notes no space is added.
    const float after = Options.NotesMode ? 6 : 0;
    switch (kind) {
    case pkFlush:
        AddText(text, false, size, false, 0, 0, left, 0, 0, after, 0);
        break;
    case pkCentred:
        AddText(text, false, size, false, 1, 0, left, 0, 0, after, 0);
        break;
    case pkBlock:
        // Adds to the scene indent instead of replacing it: level 2 is 56.7 points, or 74.7 within
        // scene notes.
        left += level * IndentStep;
        AddText(text, false, size, false, 0, 0, left, 0, 0, after, 0);
        break;
    case pkEmpty:
        AddText(QString(), true, size, false, 0, 0, left, 0, 0, after, 0);
        break;
    case pkHeading:
    case pkCentredHeading: {
        // Levels outside 1 to 3 take the nearest scale, so level 0 uses the first and level 7 the
        // third, and the index stays inside the table.
        const int scale = Options.HeadingScales[qBound(1, level, 3) - 1];
        TBlock *b = AddText(text, false, HeadingPointSize(size, scale), true, kind == pkCentredHeading ? 1 : 0, 0,
                            left, 0, 6, 6, 0);
        b->KeepWithNext = true;
        break;
    }
    case pkRight:
        AddText(text, false, size, false, 2, 0, left, 0, 0, after, 0);
        break;
    case pkNormal:
    default:
        AddText(text, false, size, false, 0, 0, left, Options.IndentFirstLines ? IndentStep : 0, 0, after, 0);
        break;
    }
}

void TPdfWriter::NoteTitle(const QString &text)
{
    // Title and subtitle both keep with the next block, which makes a chain that Run follows in
    // notes mode, so neither is parted from the first heading or paragraph below.
    TBlock *title = AddText(text, true, HeadingPointSize(Options.FontSize, 150), true, 1, 0, 0, 0, 0, 4, 0);
    title->Colour = TitleRgb;
    title->KeepWithNext = true;
    TBlock *sub = AddText(SubtitleText, true, Options.FontSize, false, 1, 0, 0, 0, 0, 12, 0);
    sub->Colour = SubtitleRgb;
    sub->KeepWithNext = true;
}

void TPdfWriter::NoteHeading(const QString &text, bool chapter)
{
    TBlock *b;
    if (chapter) {
        b = AddText(text, true, HeadingPointSize(Options.FontSize, 125), true, 0, 0, 0, 0, 12, 4, 0);
        b->Colour = TitleRgb;
        // The rule is a request: the paginator leaves it out when the heading lands at the top of
        // a page, where there is nothing to divide it from.
        b->RuleAbove = NotesStarted;
    } else {
        b = AddText(text, true, Options.FontSize, true, 0, 0, NotesIndent, 0, 6, 4, 0);
    }
    b->KeepWithNext = true;
}

// ---- Pagination ------------------------------------------------------------------

namespace {

// The least of a block that must share the page with the heading before it: a whole picture, or
// the first two lines of text (one if there is just one). Reserving a single line would not do,
// since PlaceTextBlock won't start a longer block with room for one line and would leave the
// heading behind. With 6 points before and 14-point lines the answer is 34.
float KeepHeight(const TBlock *b)
{
    if (!b)
        return 0;
    if (b->IsPicture)
        return b->SpaceBefore + b->PictureHeight;
    return b->SpaceBefore + b->TextHeight(int(qMin<qsizetype>(2, b->Lines.size())));
}

// Walks the blocks once, in order, without changing them. m_y is the top of the next item, and
// m_fresh says that nothing has been placed on the current page yet; it guards against blank pages
// and against moving a block on from a page it can't improve on.
class Paginator
{
public:
    Paginator(const TPdfWriter &writer, const QString &head) : m_w(writer), m_head(head)
    {
        m_bottom = writer.PageHeight - Margin;
    }

    QList<TPdfPage> Run()
    {
        // The placing methods append to the last page, so one must exist first. A writer without
        // blocks therefore still gives one page.
        NewPage();
        const auto &blocks = m_w.Blocks;
        const int n = int(blocks.size());
        for (int i = 0; i < n; ++i) {
            const TBlock *b = blocks[i].get();
            // On a fresh page the break is already met; without the test a document opening with a
            // heading would start with an empty page.
            if (b->PageBreakBefore && !m_fresh)
                NewPage();
            if (b->IsPicture) {
                PlacePicture(i, b);
                continue;
            }
            float keep = 0;
            if (b->KeepWithNext && i + 1 < n) {
                const TBlock *next = blocks[i + 1].get();
                keep = next->PageBreakBefore ? 0 : KeepHeight(next);
                // The block's own space after stands between it and what it
                // keeps with; without it a heading could still be left alone
                // at the foot of a page.
                if (keep > 0 || m_w.Options.NotesMode)
                    keep += b->SpaceAfter;
                if (m_w.Options.NotesMode) {
                    int k = i + 1;
                    // Follows a run of headings to the first block that doesn't keep with its
                    // next. At each step keep ends with KeepHeight of block k; this is exchanged
                    // for the block's full height and spaces, and the next block's KeepHeight is
                    // added. A one-line heading with 6 before, a 14-point line and 4 after counted
                    // 20, so it adds 4. The bound on k keeps blocks[k + 1] valid.
                    while (k < n - 1 && blocks[k]->KeepWithNext && !blocks[k]->PageBreakBefore) {
                        const TBlock *nb = blocks[k].get();
                        keep += nb->SpaceBefore + nb->Height() + nb->SpaceAfter - KeepHeight(nb);
                        keep += KeepHeight(blocks[k + 1].get());
                        ++k;
                    }
                }
            }
            PlaceTextBlock(i, b, keep);
        }
        return m_pages;
    }

private:
    void NewPage()
    {
        TPdfPage page;
        page.Number = int(m_pages.size()) + 1;
        // The title page has no running head and isn't counted in the printed numbers: page 2 then
        // shows 1. Without a title page, page 1 shows 1. Number itself remains the physical page.
        const bool titlePage = m_w.Options.TitlePage;
        if (!(titlePage && page.Number == 1))
            page.Head = m_head + QString::number(titlePage ? page.Number - 1 : page.Number);
        page.WordsLine = page.Number == 1 && !m_w.WordsText.isEmpty();
        m_pages.append(page);
        m_y = Margin;
        m_fresh = true;
    }

    // Space before is dropped at the top of a page that the text merely ran on to. It is kept on
    // page 1, for the title page's gap, and for blocks that asked for the new page.
    float DroppedBefore(const TBlock *b) const
    {
        if (m_fresh && !b->PageBreakBefore && m_pages.size() > 1)
            return 0;
        return b->SpaceBefore;
    }

    void Place(TPdfPlacement::Kind kind, int block, int line, float top)
    {
        TPdfPlacement p;
        p.What = kind;
        p.Block = block;
        p.LineIndex = line;
        p.Top = top;
        m_pages.last().Items.append(p);
    }

    void PlaceTextBlock(int index, const TBlock *b, float keep)
    {
        float before = DroppedBefore(b);
        // Moves the whole block when it and its reserved room don't fit. On a fresh page it stays,
        // since another page would offer no more room.
        if (keep > 0 && !m_fresh && m_y + before + b->Height() + keep > m_bottom) {
            NewPage();
            before = 0;
        }
        m_y += before;
        const int count = int(b->Lines.size());
        int i = 0;
        while (i < count) {
            // The 0.01 absorbs float rounding: with 41.999 points left and 14-point lines, 3 lines
            // fit, not 2. The space after an earlier block may have pushed m_y past the bottom, so
            // a negative result becomes 0 and the text goes to a new page.
            const int fit = qMax(0, int(std::floor((m_bottom - m_y + 0.01f) / b->LineHeight)));
            int take;
            if (count - i <= fit) {
                take = count - i;
            } else {
                take = fit;
                // With room for just one line of a longer block, none is placed and the block
                // starts on the next page.
                if (i == 0 && take == 1 && count >= 2)
                    take = 0;
                // Gives up a line rather than send a single one on: 5 lines with room for 4 are
                // split 3 and 2.
                if (count - i - take == 1 && take >= 2 && count >= 3)
                    --take;
                // Guarantees progress. A fresh page takes at least one line even if it is too tall
                // to fit; otherwise the loop would add pages for ever.
                if (take == 0 && m_fresh)
                    take = qMax(fit, 1);
            }
            for (int k = 0; k < take; ++k, ++i) {
                // The rule lies in the block's space before, 6 points above its first line.
                // m_fresh is still true for the first line on a page, which is how the rule is
                // left out there.
                if (i == 0 && b->RuleAbove && !m_fresh)
                    Place(TPdfPlacement::Rule, index, 0, m_y - 6);
                Place(TPdfPlacement::Line, index, i, m_y);
                m_y += b->LineHeight;
                m_fresh = false;
            }
            if (i < count)
                NewPage();
        }
        m_y += b->SpaceAfter;
    }

    // A picture is never split. It moves to a new page if it doesn't fit, and is placed regardless
    // on a fresh one.
    void PlacePicture(int index, const TBlock *b)
    {
        float before = DroppedBefore(b);
        if (!m_fresh && m_y + before + b->PictureHeight > m_bottom) {
            NewPage();
            before = 0;
        }
        m_y += before;
        Place(TPdfPlacement::Picture, index, -1, m_y);
        m_y += b->PictureHeight + b->SpaceAfter;
        m_fresh = false;
    }

    const TPdfWriter &m_w;
    QString m_head;
    QList<TPdfPage> m_pages;
    float m_y = Margin;
    float m_bottom = 0;
    bool m_fresh = true;
};

} // namespace

// The placements refer to Blocks by index, so no block may be added or removed between this call
// and PaintPage.
QList<TPdfPage> TPdfWriter::Paginate(const QString &author, const QString &title) const
{
    return Paginator(*this, RunningHead(author, title)).Run();
}

// ---- Rendering -------------------------------------------------------------------

namespace {

// Supplies the whole metadata packet in place of the one Qt would generate, so title and author
// must be given here as well. The prefixed names and xmlns attributes are written literally, which
// means every prefix used has to be declared by hand on an enclosing element. A blank author
// leaves out dc:creator.
QByteArray XmpMetadata(const QString &author, const QString &title)
{
    QByteArray xmp;
    QXmlStreamWriter w(&xmp);
    w.writeProcessingInstruction(QStringLiteral("xpacket"),
                                 QStringLiteral("begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\""));
    w.writeStartElement(QStringLiteral("x:xmpmeta"));
    w.writeAttribute(QStringLiteral("xmlns:x"), QStringLiteral("adobe:ns:meta/"));
    w.writeStartElement(QStringLiteral("rdf:RDF"));
    w.writeAttribute(QStringLiteral("xmlns:rdf"), QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#"));
    w.writeStartElement(QStringLiteral("rdf:Description"));
    w.writeAttribute(QStringLiteral("rdf:about"), QString());
    w.writeAttribute(QStringLiteral("xmlns:dc"), QStringLiteral("http://purl.org/dc/elements/1.1/"));
    w.writeAttribute(QStringLiteral("xmlns:pdf"), QStringLiteral("http://ns.adobe.com/pdf/1.3/"));
    w.writeAttribute(QStringLiteral("xmlns:xmp"), QStringLiteral("http://ns.adobe.com/xap/1.0/"));
    w.writeStartElement(QStringLiteral("dc:title"));
    w.writeStartElement(QStringLiteral("rdf:Alt"));
    w.writeStartElement(QStringLiteral("rdf:li"));
    w.writeAttribute(QStringLiteral("xml:lang"), QStringLiteral("x-default"));
    XmlWriteCharacters(w, title);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    if (!Trim(author).isEmpty()) {
        w.writeStartElement(QStringLiteral("dc:creator"));
        w.writeStartElement(QStringLiteral("rdf:Seq"));
        XmlWriteTextElement(w, QStringLiteral("rdf:li"), author);
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeTextElement(QStringLiteral("pdf:Producer"), QStringLiteral("Amblet"));
    w.writeTextElement(QStringLiteral("xmp:CreatorTool"), QStringLiteral("Amblet"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeProcessingInstruction(QStringLiteral("xpacket"), QStringLiteral("end=\"w\""));
    return xmp;
}

} // namespace

void TPdfWriter::PaintPage(QPainter &painter, const TPdfPage &page, bool subset, QHash<QString, QImage> &images)
{
    const float size = float(Options.FontSize);
    auto drawRuns = [&](const QList<QGlyphRun> &runs, const QColor &colour) {
        for (const QGlyphRun &run : runs) {
            if (run.glyphIndexes().isEmpty())
                continue;
            if (subset) {
                painter.setPen(colour);
                // The glyph positions are already page coordinates, hence the zero offset; the
                // outline branch uses them the same way.
                painter.drawGlyphRun(QPointF(0, 0), run);
                continue;
            }
            // Outlines: no font is embedded at all.
            QPainterPath path;
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < glyphs.size(); ++g)
                path.addPath(font.pathForGlyph(glyphs[g]).translated(positions[g]));
            painter.fillPath(path, colour);
        }
    };
    auto rightAligned = [&](const QString &text, float baseline) {
        const float x = PageWidth - Margin - Measure(text, 0, Options.FontSize);
        drawRuns(WordGlyphs(text, 0, Options.FontSize, x, baseline), Qt::black);
    };
    // Each picture file is read once, however often it is placed.
    auto image = [&](const QString &file) -> const QImage & {
        // A file that can't be read is stored as a null image, so it isn't tried again. The
        // returned reference points into the hash and must be used before the next insertion.
        auto it = images.find(file);
        if (it == images.end()) {
            QImageReader reader(file);
            it = images.insert(file, reader.read());
        }
        return *it;
    };

    // Ascent is a fraction of the font size, and the text is drawn from its baseline: at size 12
    // with an ascent of 0.891 the head's baseline is 46.1 points from the page top.
    if (!page.Head.isEmpty())
        rightAligned(page.Head, 35.4f + size * Ascent);
    if (page.WordsLine)
        rightAligned(WordsText, Margin + size * Ascent);
    for (const TPdfPlacement &item : page.Items) {
        const TBlock &b = *Blocks[size_t(item.Block)];
        if (item.What == TPdfPlacement::Rule) {
            painter.setPen(QPen(Rgb(RuleRgb), 0.5));
            painter.drawLine(QPointF(Margin, item.Top), QPointF(PageWidth - Margin, item.Top));
            continue;
        }
        if (item.What == TPdfPlacement::Picture) {
            const QImage &img = image(b.PictureFile);
            // A null image is skipped, and the room the paginator gave it stays blank.
            if (!img.isNull())
                painter.drawImage(
                    QRectF(Margin + (TextW() - b.PictureWidth) / 2, item.Top, b.PictureWidth, b.PictureHeight), img);
            continue;
        }
        const TLine &line = b.Lines[item.LineIndex];
        float x;
        if (b.Align == 1)
            x = Margin + b.LeftIndent + (TextW() - b.LeftIndent - line.Width) / 2;
        else if (b.Align == 2)
            x = PageWidth - Margin - line.Width;
        else
            x = Margin + b.LeftIndent + (item.LineIndex == 0 ? b.FirstIndent : 0);
        const float baseline = item.Top + b.Ascent;
        for (const TSeg &seg : line.Segs) {
            const float sx = x + seg.X;
            const int highlight = HighlightOf(seg.Fmt);
            // The highlight is filled before the glyphs are drawn, or it would cover them. Values
            // outside 1 to 5 mean no highlight here, and for text colours the block's own colour.
            if (highlight >= 1 && highlight <= 5)
                painter.fillRect(QRectF(sx, baseline - b.Ascent, seg.Width, b.Ascent + b.Descent),
                                 Rgb(HighlightRgb[highlight]));
            const int colour = ColourOf(seg.Fmt);
            const bool coloured = colour >= 1 && colour <= 5;
            const QColor ink = Rgb(coloured ? TextColourRgb[colour] : b.Colour);
            // Blank segments need no glyphs, but their highlight and underline are still drawn, so
            // both run on across the spaces between words.
            if (!Trim(seg.Text).isEmpty())
                drawRuns(WordGlyphs(seg.Text, seg.Style, seg.Size, sx, baseline), ink);
            if (seg.Fmt & fmtUnderline) {
                const float y = baseline + seg.Size * 0.12f;
                painter.setPen(QPen(coloured ? ink : QColor(Qt::black), seg.Size * 0.05));
                painter.drawLine(QPointF(sx, y), QPointF(sx + seg.Width, y));
            }
        }
    }
}

QByteArray TPdfWriter::RenderToBytes(const QString &author, const QString &title, bool subset)
{
    const QList<TPdfPage> pages = Paginate(author, title);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QHash<QString, QImage> images;
    // The glyph records must describe this PDF alone, because FinishPdf matches them to the fonts
    // by order of first use. They are therefore cleared before each rendering.
    m_recordUses = subset;
    m_useOf.clear();
    m_useGlyphs.clear();
    m_useChars.clear();
    {
        QPdfWriter pdf(&buffer);
        // At 72 dots per inch one painter unit is one point, and with zero margins the origin is
        // the page corner, as PaintPage's coordinates require.
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(Options.A4 ? QPageSize::A4 : QPageSize::Letter));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(XmlSafeText(title));
        pdf.setCreator(QStringLiteral("Amblet"));
        pdf.setDocumentXmpMetadata(XmpMetadata(author, title));
        QPainter painter;
        if (!painter.begin(&pdf))
            throw EInOutError(QStringLiteral("The PDF could not be started."));
        for (qsizetype p = 0; p < pages.size(); ++p) {
            // The writer opens with its first page ready, so a new one is started only between
            // pages.
            if (p > 0)
                pdf.newPage();
            PaintPage(painter, pages[p], subset, images);
        }
        if (!painter.end())
            throw EInOutError(QStringLiteral("The PDF could not be finished."));
    }
    m_recordUses = false;
    // Checks both ends of the file, so that a truncated one is refused before FinishPdf works on
    // it.
    if (!bytes.startsWith("%PDF-") || !bytes.trimmed().endsWith("%%EOF"))
        throw EInOutError(QStringLiteral("The PDF could not be written completely."));
    return FinishPdf(bytes, title, author, m_useChars);
}

void TPdfWriter::Render(const QString &fileName, const QString &author, const QString &title, bool subset)
{
    // The PDF is complete in memory before the file is opened, so a drawing error leaves the file
    // at this path untouched.
    const QByteArray bytes = RenderToBytes(author, title, subset);
    // Opened without following a link, and flushed through the same
    // descriptor, so that nothing planted at the path is written or synced.
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EInOutError(QStringLiteral("Unable to create file \"") + fileName + QLatin1Char('"'));
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered, so the loop goes on from what was taken. An
        // interrupted call is repeated; a result of 0 counts as failure, so the loop can't spin.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            throw EInOutError(QStringLiteral("Could not write file \"") + fileName + QLatin1Char('"'));
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        ::close(fd);
        throw EInOutError(QStringLiteral("Could not flush file to disk"));
    }
    // Some file systems report a failed write only on closing, so this result counts too.
    if (::close(fd) != 0)
        throw EInOutError(QStringLiteral("Could not write file \"") + fileName + QLatin1Char('"'));
}

void ExportPdf(const TNvProject &project, const QString &fileName, const TNvDocxOptions &options)
{
    // A copy, because notes mode switches the title page off. The first notes page then carries a
    // running head, numbered 1.
    TNvDocxOptions o = options;
    QString title = project.Title;
    if (o.NotesMode) {
        o.TitlePage = false;
        title = NotesTitle(project.Title);
    }
    TPdfWriter writer(o);
    // Fonts come before the walk, since the writer measures text while the operations arrive.
    if (!writer.LoadFonts(o.FontName))
        throw Exception(QStringLiteral("No font could be found to make the PDF with."));
    if (o.NotesMode)
        WriteNotes(project, writer);
    else
        WriteZadadazeru(project, o, writer);
    const QString partFile = fileName + QStringLiteral(".part");
    // A failed first attempt is repeated with the text drawn as outlines, which needs no font
    // embedding. Render truncates the part file, so nothing of the first attempt remains. If the
    // second fails too, its exception reaches the caller and fileName has not been replaced.
    try {
        writer.Render(partFile, project.Author, title, true);
    } catch (const std::exception &) {
        writer.Render(partFile, project.Author, title, false);
    }
    AtomicReplaceFile(partFile, fileName);
}
