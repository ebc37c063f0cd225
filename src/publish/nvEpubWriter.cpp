// The EPUB writer: the container's entries, the page shell and lifecycle,
// every content operation of the document walk, front and back matter, the
// navigation and package documents, and the writing of the file.
#include "nvEpub.h"

#include "Exceptions.h"
#include "StrictBase64.h"
#include "XmlTree.h"
#include "nvEpubPrivate.h"
#include "nvExportPrivate.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QXmlStreamWriter>

using namespace exportpriv;
using epubxml::Clean;

namespace {

const QString XhtmlType = QStringLiteral("application/xhtml+xml");

// Text and Attr pass book text through Clean first because QXmlStreamWriter escapes markup
// characters but control codes that XML cannot hold must be gone before it sees them. Fixed
// strings written by this file go to the writer directly.
void Text(QXmlStreamWriter &w, const QString &s) { w.writeCharacters(Clean(s)); }

void Attr(QXmlStreamWriter &w, const QString &name, const QString &value) { w.writeAttribute(name, Clean(value)); }

// Rethrows any error of body as Lead followed by the cause's message.
template <typename F>
void Explained(const QString &lead, F &&body)
{
    // The rethrown error is a plain Exception whatever was caught, so a more specific type is lost
    // and the cause survives just as text after the lead. Something thrown that matches neither
    // handler passes through unchanged.
    try {
        body();
    } catch (const Exception &e) {
        throw Exception(lead + e.message());
    } catch (const std::exception &e) {
        throw Exception(lead + QString::fromUtf8(e.what()));
    }
}

// Wraps a page's finished markup in one template element for the previews. The body is inserted as
// it stands, so it must already be escaped and balanced; the file name and title become attributes
// and are escaped here.
QString SectionTemplate(const QString &fileName, const QString &title, const QString &body)
{
    QByteArray open;
    {
        QXmlStreamWriter w(&open);
        w.writeStartElement(QStringLiteral("template"));
        Attr(w, QStringLiteral("data-file"), fileName);
        Attr(w, QStringLiteral("data-title"), title);
        // Writing empty text makes the writer emit the closing bracket of the start tag. Without
        // it the body would be appended inside the unfinished tag. The inner scope then ends the
        // writer before its bytes are read.
        w.writeCharacters(QString());
    }
    return QString::fromUtf8(open) + body + QStringLiteral("</template>");
}

} // namespace

// ---- Construction and entries ---------------------------------------------------

TEpubWriter::TEpubWriter(const TNvEpubOptions &options, QStringList *templates)
    : TDocWriter(options.Docx), EpubOptions(options), m_templates(templates),
      m_page(std::make_unique<QXmlStreamWriter>(&m_pageBytes))
{
    // A template list means preview mode for the writer's whole life: images become data URLs,
    // links are inert and m_zip stays null. Code that touches m_zip must therefore run in package
    // mode alone.
    InlineImages = templates != nullptr;
    InertLinks = templates != nullptr;
    if (!templates) {
        m_zip = std::make_unique<ZipWriter>();
        // EPUB readers recognise the format by this entry, which has to be the archive's first and
        // uncompressed. Nothing may be added to the zip ahead of it; CheckEpubContainer tests for
        // it when the file is finished.
        AddText(QStringLiteral("mimetype"), QByteArrayLiteral("application/epub+zip"), true);
        QByteArray container;
        {
            QXmlStreamWriter w(&container);
            w.writeStartDocument();
            w.writeCharacters(QStringLiteral("\n"));
            w.writeStartElement(QStringLiteral("container"));
            w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
            w.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:container"));
            w.writeStartElement(QStringLiteral("rootfiles"));
            w.writeEmptyElement(QStringLiteral("rootfile"));
            w.writeAttribute(QStringLiteral("full-path"), QStringLiteral("EPUB/package.opf"));
            w.writeAttribute(QStringLiteral("media-type"), QStringLiteral("application/oebps-package+xml"));
            w.writeEndDocument();
        }
        AddText(QStringLiteral("META-INF/container.xml"), container, false);
        AddText(QStringLiteral("EPUB/book.css"), BookStylesheetWithImprint(EpubOptions).toUtf8(), false);
        // The stylesheet and the navigation document are listed in the manifest from the start,
        // though nav.xhtml is not written until Finish, when the contents entries are known. The
        // id "nav" is also what PlaceContents puts in the spine.
        m_manifest.append({QStringLiteral("css"), QStringLiteral("book.css"), QStringLiteral("text/css"), QString()});
        m_manifest.append({QStringLiteral("nav"), QStringLiteral("nav.xhtml"), XhtmlType, QStringLiteral("nav")});
    }
    if (!EpubOptions.CoverFile.isEmpty() || !EpubOptions.CoverData.isEmpty()) {
        QString src;
        int width = 0;
        int height = 0;
        // A cover file on disk wins over the stored cover. The data argument stays empty in both
        // cases: AddImage itself picks CoverData when CoverFile is empty, and then uses the stored
        // name just for its extension.
        Explained(QStringLiteral("Unable to include the cover image:\n"), [&] {
            AddImage(src, EpubOptions.CoverFile.isEmpty() ? EpubOptions.CoverName : EpubOptions.CoverFile,
                     QStringLiteral("cover-image"), true, width, height, QString());
        });
        // In package mode the cover is an image with the cover-image property and gets no page or
        // spine entry. The preview has no manifest to carry that, so there the picture becomes the
        // first template.
        if (m_templates) {
            QByteArray body;
            {
                QXmlStreamWriter w(&body);
                w.writeEmptyElement(QStringLiteral("img"));
                w.writeAttribute(QStringLiteral("class"), QStringLiteral("book-cover"));
                w.writeAttribute(QStringLiteral("src"), src);
                Attr(w, QStringLiteral("alt"), EpubOptions.Title);
                w.writeAttribute(QStringLiteral("width"), QString::number(width));
                w.writeAttribute(QStringLiteral("height"), QString::number(height));
                // The writer closes an empty element only when something
                // follows it; unclosed, the browser takes the rest of the
                // page for attributes of the picture.
                w.writeCharacters(QString());
            }
            m_templates->append(
                SectionTemplate(QStringLiteral("cover"), QStringLiteral("Cover"), QString::fromUtf8(body)));
        }
    }
}

TEpubWriter::~TEpubWriter() = default;

// Needs package mode, since m_zip is null for previews. Entries keep the order in which they are
// added.
void TEpubWriter::AddText(const QString &name, const QByteArray &text, bool stored)
{
    m_zip->add(name, text, QDateTime::currentDateTime(), stored ? ZipCompression::Store : ZipCompression::Deflate);
}

// Besides putting a line break in the page, the text closes a start tag or empty element that the
// writer still holds open. The content methods end with it, so the page bytes are complete markup
// between calls.
void TEpubWriter::NewLine() { m_page->writeCharacters(QStringLiteral("\n")); }

// ---- Pages ---------------------------------------------------------------------

QByteArray TEpubWriter::Document(const QString &title, const QByteArray &body) const
{
    // The head is written as an unfinished document: html and body stay open in this writer, and
    // their end tags are appended by hand after the body bytes. The body must therefore balance
    // its own elements.
    QByteArray head;
    {
        QXmlStreamWriter w(&head);
        w.writeStartDocument();
        w.writeCharacters(QStringLiteral("\n"));
        w.writeStartElement(QStringLiteral("html"));
        w.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.w3.org/1999/xhtml"));
        w.writeAttribute(QStringLiteral("xmlns:epub"), QStringLiteral("http://www.idpf.org/2007/ops"));
        Attr(w, QStringLiteral("xml:lang"), EpubOptions.Language);
        Attr(w, QStringLiteral("lang"), EpubOptions.Language);
        w.writeStartElement(QStringLiteral("head"));
        w.writeStartElement(QStringLiteral("title"));
        Text(w, title);
        w.writeEndElement();
        w.writeEmptyElement(QStringLiteral("link"));
        w.writeAttribute(QStringLiteral("rel"), QStringLiteral("stylesheet"));
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("text/css"));
        w.writeAttribute(QStringLiteral("href"), QStringLiteral("book.css"));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("body"));
        // Closes the body start tag, which the writer would otherwise leave without its bracket
        // until more content followed.
        w.writeCharacters(QString());
    }
    return head + body + QByteArrayLiteral("</body></html>");
}

void TEpubWriter::StartPage(const QString &title, const QString &kind)
{
    // Opening a page closes the previous one, so callers need not pair the two calls. Code that
    // holds a reference from W() must fetch it again afterwards, because EndPage replaces the
    // writer.
    EndPage();
    PageHasSvg = false;
    DropCapPending = false;
    ++PageCounter;
    // The counter runs across page kinds, which keeps ids and file names unique but does not
    // number chapters. With a title page and one front section, the pages are title1, matter2 and
    // chapter3, and the first chapter's file is chapter3.xhtml.
    PageId = kind + QString::number(PageCounter);
    PageFile = PageId + QStringLiteral(".xhtml");
    PageTitle = title;
    // A page is listed in the contents unless its caller clears this after StartPage and before
    // EndPage, as TitlePage and WriteMatterSection do. Setting it before StartPage has no effect.
    InToc = true;
}

void TEpubWriter::EndPage()
{
    // An empty PageFile means that no page is open, so repeated calls do nothing. WriteBook and
    // Finish rely on this, because a page may already have been closed.
    if (PageFile.isEmpty())
        return;
    // The writer goes first because it holds a pointer to m_pageBytes; the bytes are then copied
    // before the buffer is cleared. A new writer follows below, so the next page starts with no
    // open elements.
    m_page.reset();
    const QByteArray lines = m_pageBytes;
    if (m_templates) {
        m_templates->append(SectionTemplate(PageFile, PageTitle, QString::fromUtf8(lines)));
    } else {
        AddText(QStringLiteral("EPUB/") + PageFile, Document(PageTitle, lines), false);
        // EPUB wants a content document with inline SVG to say so in its manifest entry. The flag
        // is read here, at the end of the page, because a flourish scene break can set it at any
        // point before that.
        m_manifest.append({PageId, PageFile, XhtmlType, PageHasSvg ? QStringLiteral("svg") : QString()});
        m_spine.append(PageId);
    }
    // Contents entries follow the order in which pages close, which is the reading order. The
    // entry of the last page is missing until that page is closed, so the contents may not be
    // built earlier.
    if (InToc)
        m_toc.append({PageFile, PageTitle});
    m_pageBytes.clear();
    m_page = std::make_unique<QXmlStreamWriter>(&m_pageBytes);
    PageFile.clear();
}

// Returns the body markup without the document shell or template wrapper. It is empty once EndPage
// has run, so a caller that wants the page's lines must ask while the page is open.
QString TEpubWriter::PageLines() const { return QString::fromUtf8(m_pageBytes); }

// ---- Images ----------------------------------------------------------------------

void TEpubWriter::AddImage(QString &src, const QString &source, const QString &id, bool isCover, int &width,
                           int &height, const QString &data)
{
    // The format is judged by the file name's extension, not by the content. It decides whether a
    // cover is accepted, which decoder is named to the image reader and what extension and media
    // type come out.
    const QString ext = QFileInfo(source).suffix().toLower();
    const bool jpeg = ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
    const bool png = ext == QLatin1String("png");
    const bool gif = ext == QLatin1String("gif");
    if (isCover && !jpeg && !png)
        throw Exception(QStringLiteral("Choose a JPEG or PNG cover image."));
    QByteArray bytes;
    // The source of the bytes in order: data given by the caller, the stored cover when a cover
    // has no file, then the file on disk. Empty data for an ordinary picture therefore means that
    // source is read as a path.
    if (!data.isEmpty())
        bytes = DecodeBase64Strict(data);
    else if (isCover && EpubOptions.CoverFile.isEmpty())
        bytes = DecodeBase64Strict(EpubOptions.CoverData);
    else
        bytes = ReadFileToMemory(source);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The image is decoded even when its bytes are passed on unchanged, because the img element
    // needs its pixel size and a damaged file should stop the export here.
    QImageReader reader(&buffer, ext.toLatin1());
    const QImage image = reader.read();
    // A failed decode gives a null image of size 0 by 0, so unreadable data ends with this message
    // too.
    if (image.width() < 1 || image.height() < 1)
        throw Exception(QStringLiteral("The image is empty."));
    width = image.width();
    height = image.height();

    QString outExt = QStringLiteral(".png");
    QString media = QStringLiteral("image/png");
    // JPEG, PNG and GIF keep their original bytes, so nothing is compressed twice and a GIF keeps
    // its animation. A name ending in .jpeg comes out as .jpg, and a .bmp picture is converted and
    // comes out as .png.
    if (jpeg) {
        outExt = QStringLiteral(".jpg");
        media = QStringLiteral("image/jpeg");
    } else if (gif) {
        outExt = QStringLiteral(".gif");
        media = QStringLiteral("image/gif");
    } else if (!png) {
        // Other formats are carried as PNG, which every reading system shows.
        QByteArray converted;
        QBuffer out(&converted);
        out.open(QIODevice::WriteOnly);
        if (!image.save(&out, "PNG"))
            throw Exception(QStringLiteral("The image could not be converted to PNG."));
        bytes = converted;
    }
    // Previews end here with the picture inside the src itself. The return comes before the
    // archive and manifest steps, which have no zip to work on in that mode.
    if (InlineImages) {
        src = QStringLiteral("data:") + media + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
        return;
    }
    // The archive name is built from the id and not from the source name, so two pictures with the
    // same file name cannot collide. The caller must pass an id that is unique in the book, since
    // it is the manifest id as well.
    src = id + outExt;
    m_zip->add(QStringLiteral("EPUB/") + src, bytes, QDateTime::currentDateTime());
    m_manifest.append({id, src, media, isCover ? QStringLiteral("cover-image") : QString()});
}

void TEpubWriter::WritePicture(const QString &fileName, const QString &caption, const QString &data)
{
    // The counter moves before the load and is shared by chapter and matter pictures, so the ids
    // run image1, image2 and so on through the whole book. The same picture used twice is stored
    // twice.
    ++PictureCounter;
    const QString id = QStringLiteral("image") + QString::number(PictureCounter);
    QString src;
    int width = 0;
    int height = 0;
    Explained(QStringLiteral("Unable to include picture: ") + caption + QLatin1Char('\n'),
              [&] { AddImage(src, fileName, id, false, width, height, data); });
    const QString trimmed = Trim(caption);
    QXmlStreamWriter &w = W();
    w.writeStartElement(QStringLiteral("figure"));
    w.writeAttribute(QStringLiteral("class"), QStringLiteral("picture"));
    w.writeEmptyElement(QStringLiteral("img"));
    w.writeAttribute(QStringLiteral("src"), src);
    // The alt text falls back to "Picture" for a blank caption, so the attribute is present and
    // filled even when captions are switched off or missing.
    Attr(w, QStringLiteral("alt"), trimmed.isEmpty() ? QStringLiteral("Picture") : trimmed);
    w.writeAttribute(QStringLiteral("width"), QString::number(width));
    w.writeAttribute(QStringLiteral("height"), QString::number(height));
    NewLine();
    if (Options.PictureCaptions && !trimmed.isEmpty()) {
        w.writeStartElement(QStringLiteral("figcaption"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("caption"));
        Text(w, trimmed);
        w.writeEndElement();
        NewLine();
    }
    w.writeEndElement();
    NewLine();
}

void TEpubWriter::Picture(const QString &fileName, const QString &name) { WritePicture(fileName, name, QString()); }

// ---- Content operations ------------------------------------------------------------

void TEpubWriter::TitlePage(const QString &, const QString &, int, const QString &, const QString &, const QString &)
{
    // The parameters of the override are ignored: title, author, subtitle and series come from
    // EpubOptions, so both modes show the options' values. The method opens and closes its own
    // page.
    StartPage(QStringLiteral("Title page"), QStringLiteral("title"));
    TitlePageFile = PageFile;
    // Must follow StartPage, which turns the flag on, and precede EndPage, which reads it. The
    // title page is thus left out of the contents but stays reachable as a landmark through
    // TitlePageFile.
    InToc = false;
    // Taken after StartPage on purpose: an earlier reference would point to the writer that
    // EndPage has destroyed.
    QXmlStreamWriter &w = W();
    const bool logo = !EpubOptions.ImprintLogo.Data.isEmpty();
    w.writeStartElement(QStringLiteral("section"));
    w.writeAttribute(QStringLiteral("epub:type"), QStringLiteral("titlepage"));
    NewLine();
    w.writeStartElement(QStringLiteral("h1"));
    if (logo)
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("imprint-title"));
    Text(w, EpubOptions.Title);
    w.writeEndElement();
    NewLine();
    for (const QString &extra : {Trim(EpubOptions.Subtitle), Trim(EpubOptions.SeriesTitle)}) {
        if (extra.isEmpty())
            continue;
        w.writeStartElement(QStringLiteral("p"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("subtitle"));
        Text(w, extra);
        w.writeEndElement();
        NewLine();
    }
    QString src;
    int width = 0;
    int height = 0;
    if (logo) {
        Explained(QStringLiteral("Unable to include the imprint logo.\n"), [&] {
            AddImage(src, EpubOptions.ImprintLogo.Name, QStringLiteral("imprint-logo"), false, width, height,
                     EpubOptions.ImprintLogo.Data);
        });
        // With a logo, a div encloses both the author line and the image, and it is closed in the
        // second logo block below. The two conditions must stay the same or the markup will not
        // balance.
        w.writeStartElement(QStringLiteral("div"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("imprint-credit"));
        NewLine();
    }
    if (!EpubOptions.Author.isEmpty()) {
        w.writeStartElement(QStringLiteral("p"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("author"));
        Text(w, EpubOptions.Author);
        w.writeEndElement();
        NewLine();
    }
    if (logo) {
        w.writeEmptyElement(QStringLiteral("img"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("imprint-logo"));
        w.writeAttribute(QStringLiteral("src"), src);
        // An empty alt marks the logo as decoration, so a screen reader passes over it.
        w.writeAttribute(QStringLiteral("alt"), QString());
        w.writeAttribute(QStringLiteral("width"), QString::number(width));
        w.writeAttribute(QStringLiteral("height"), QString::number(height));
        w.writeAttribute(QStringLiteral("style"),
                         QStringLiteral("width:") + ImprintWidthPercent(EpubOptions.ImprintLogo.Size, width, height));
        NewLine();
        w.writeEndElement();  // div
        NewLine();
    }
    w.writeEndElement();  // section
    NewLine();
    EndPage();
}

void TEpubWriter::Heading(const QString &text)
{
    ++ChapterCount;
    StartPage(text, QStringLiteral("chapter"));
    // StartPage clears the pending drop capital, so it is set afterwards. It waits for the first
    // suitable paragraph of the chapter, which Para decides; the indent for the chapter's first
    // body paragraph is armed the same way.
    DropCapPending = EpubOptions.DropCaps;
    NextIndent = EpubOptions.Paragraphs.ChapterStart;
    // The first chapter or part to arrive becomes the "Start of book" landmark. A part that
    // precedes the first chapter takes that place and later headings leave it alone.
    if (FirstChapterFile.isEmpty())
        FirstChapterFile = PageFile;
    QXmlStreamWriter &w = W();
    w.writeStartElement(QStringLiteral("h1"));
    if (EpubOptions.Design != bdClassic)
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("chapter"));
    Text(w, text);
    w.writeEndElement();
    NewLine();
    if (EpubOptions.Design == bdElegant) {
        w.writeStartElement(QStringLiteral("div"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("rule"));
        w.writeAttribute(QStringLiteral("aria-hidden"), QStringLiteral("true"));
        // Forces separate start and end tags. An element with nothing in it would be written as a
        // self-closed div, which a browser reading the preview as HTML takes for an open one that
        // swallows what follows.
        w.writeCharacters(QString());
        w.writeEndElement();
        NewLine();
    } else if (EpubOptions.Design == bdDecorative) {
        w.writeStartElement(QStringLiteral("div"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("ornament"));
        w.writeAttribute(QStringLiteral("aria-hidden"), QStringLiteral("true"));
        w.writeEntityReference(QStringLiteral("#8212"));
        w.writeCharacters(QStringLiteral(" "));
        w.writeEntityReference(QStringLiteral("#9670"));
        w.writeCharacters(QStringLiteral(" "));
        w.writeEntityReference(QStringLiteral("#8212"));
        w.writeEndElement();
        NewLine();
    }
}

void TEpubWriter::PartHeading(const QString &rawText)
{
    QString text = Trim(rawText);
    if (text.isEmpty())
        text = QStringLiteral("Part");
    StartPage(text, QStringLiteral("part"));
    // A part page starts with the paragraph's own indent, so a setting left from an earlier scene
    // break does not carry over. Parts do not raise ChapterCount: a book made of parts alone is
    // still refused by WriteBook.
    NextIndent = eiOriginal;
    if (FirstChapterFile.isEmpty())
        FirstChapterFile = PageFile;
    QXmlStreamWriter &w = W();
    w.writeStartElement(QStringLiteral("h1"));
    Text(w, text);
    w.writeEndElement();
    NewLine();
}

void TEpubWriter::SceneBreak(const QString &text)
{
    TEpubOrnament ornament = eoDefault;
    // In front and back matter a break is plain: it ignores the chosen ornament and leaves the
    // paragraph state alone. In a chapter it cancels a drop capital still waiting and arms the
    // indent for the first body paragraph after the break.
    if (!InMatter) {
        DropCapPending = false;
        NextIndent = EpubOptions.Paragraphs.AfterBreak;
        ornament = EpubOptions.Ornament;
    }
    const bool blank = Trim(text).isEmpty();
    // The decorative design supplies diamonds when no ornament is chosen, but a blank break stays
    // blank. An explicit ornament replaces the text of the break, even when that text is blank.
    if (ornament == eoDefault && EpubOptions.Design == bdDecorative && !blank && !InMatter)
        ornament = eoDiamonds;
    QXmlStreamWriter &w = W();
    if (ornament == eoDefault) {
        w.writeStartElement(QStringLiteral("p"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("break"));
        // A no-break space gives the blank paragraph a line to hold, since an empty one would
        // collapse to no height.
        if (blank)
            w.writeEntityReference(QStringLiteral("#160"));
        else
            Text(w, text);
        w.writeEndElement();
        NewLine();
        return;
    }
    w.writeStartElement(QStringLiteral("div"));
    w.writeAttribute(QStringLiteral("class"), QStringLiteral("break"));
    w.writeAttribute(QStringLiteral("role"), QStringLiteral("separator"));
    auto refs = [&](const char *a, const char *b, const char *c) {
        w.writeEntityReference(QLatin1String(a));
        w.writeCharacters(QStringLiteral(" "));
        w.writeEntityReference(QLatin1String(b));
        w.writeCharacters(QStringLiteral(" "));
        w.writeEntityReference(QLatin1String(c));
    };
    switch (ornament) {
    case eoDefault:
    case eoBlank:
        w.writeEntityReference(QStringLiteral("#160"));
        break;
    case eoAsterisks:
        w.writeCharacters(QStringLiteral("* * *"));
        break;
    case eoDiamonds:
        refs("#9670", "#9671", "#9670");
        break;
    case eoDots:
        refs("#8226", "#8226", "#8226");
        break;
    case eoLine:
        w.writeStartElement(QStringLiteral("span"));
        w.writeAttribute(QStringLiteral("style"), QStringLiteral("display:inline-block; width:4em; max-width:80%; "
                                                                 "border-top:1px solid; vertical-align:middle"));
        // The span has no content, so this keeps the writer from self-closing it, which HTML would
        // read as an open span.
        w.writeCharacters(QString());
        w.writeEndElement();
        break;
    case eoFlourish:
        w.writeStartElement(QStringLiteral("svg"));
        w.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.w3.org/2000/svg"));
        w.writeAttribute(QStringLiteral("viewBox"), QStringLiteral("-25 -7 50 14"));
        w.writeAttribute(QStringLiteral("width"), QStringLiteral("2.5em"));
        w.writeAttribute(QStringLiteral("height"), QStringLiteral("0.7em"));
        w.writeAttribute(QStringLiteral("style"), QStringLiteral("vertical-align:middle"));
        w.writeAttribute(QStringLiteral("aria-hidden"), QStringLiteral("true"));
        w.writeEmptyElement(QStringLiteral("path"));
        w.writeAttribute(QStringLiteral("fill"), QStringLiteral("#777777"));
        w.writeAttribute(QStringLiteral("d"), QStringLiteral("M-24 5 C-15 -14 6 13 20 1 C8 15 -13 -10 -24 5 Z M24 -5 "
                                                             "C15 14 -6 -13 -20 -1 C-8 -15 13 10 24 -5 Z"));
        w.writeEndElement();
        // Reported to the manifest when the page closes; a new ornament that draws with svg has to
        // set it too.
        PageHasSvg = true;
        break;
    }
    w.writeEndElement();
    NewLine();
}

void TEpubWriter::WriteLinkPara(const QString &text, const QString &url)
{
    QXmlStreamWriter &w = W();
    w.writeStartElement(QStringLiteral("p"));
    w.writeAttribute(QStringLiteral("class"), QStringLiteral("flush"));
    w.writeStartElement(QStringLiteral("a"));
    w.writeAttribute(QStringLiteral("class"), QStringLiteral("website-link"));
    // In a preview the address goes into data-url, so a click does not navigate away from the
    // page.
    Attr(w, InertLinks ? QStringLiteral("data-url") : QStringLiteral("href"), url);
    Text(w, text);
    w.writeEndElement();
    w.writeEndElement();
    NewLine();
}

void TEpubWriter::Para(TDocParaKind kind, int level, const QString &text)
{
    if (InMatter) {
        // Matter text refers to pictures by a line of text. The line is matched by building the
        // same line from the name of each stored picture; with equal names the first one wins. The
        // caption is the name without its last extension, so "map.old.png" gives "map.old".
        if (IsPictureLine(text)) {
            for (const TPublicationPicture &picture : CurrentSection.Pictures) {
                if (PictureLine(picture.Name) == text) {
                    WritePicture(picture.Name, QFileInfo(picture.Name).completeBaseName(), picture.Data);
                    return;
                }
            }
            // A line without its picture stops the export, because it would otherwise appear in
            // the book as raw text.
            throw Exception(QStringLiteral("A picture is missing from ") + PageTitle + QStringLiteral(": ") + text);
        }
        QString linkText, url;
        if (ParsePublicationLink(text, linkText, url)) {
            WriteLinkPara(linkText, url);
            return;
        }
    }
    const TFmtRuns runs = ParseRuns(text);
    const bool body = kind == pkNormal || kind == pkFlush;
    int prefix = 0;
    // A paragraph wholly in italics, such as an epigraph, leaves the drop capital pending for the
    // next body paragraph. The first one that qualifies uses it up, even when DropCapLength finds
    // no letter and returns 0.
    if (DropCapPending && !InMatter && body && HasNonItalicText(runs)) {
        DropCapPending = false;
        prefix = DropCapLength(runs);
    }
    // A size shared by all the runs moves to the paragraph itself, so its line height and margins
    // can follow. Runs all at 120 give font-size:120% and no sizes on the runs; runs at 120 and
    // 100 leave the paragraph at 100 and are sized one by one.
    int paraSize = 100;
    if (InMatter && !runs.isEmpty()
        && (kind == pkNormal || kind == pkFlush || kind == pkCentred || kind == pkRight)) {
        const int first = TextPercent(runs.first().Fmt);
        bool same = true;
        for (const TFmtRun &run : runs)
            same = same && TextPercent(run.Fmt) == first;
        if (same)
            paraSize = first;
    }

    QString element = QStringLiteral("p");
    QString cls;
    QString style;
    switch (kind) {
    case pkNormal:
        if (!Options.IndentFirstLines)
            cls = QStringLiteral("flush");
        break;
    case pkFlush:
        cls = QStringLiteral("flush");
        break;
    case pkCentred:
        cls = QStringLiteral("centre");
        break;
    case pkBlock:
        cls = QStringLiteral("block");
        // The level of a block is its left margin in em, so level 2 gives margin-left:2em.
        style = QStringLiteral("margin-left:") + QString::number(level) + QStringLiteral("em");
        break;
    case pkEmpty:
        cls = QStringLiteral("empty");
        break;
    case pkHeading:
    case pkCentredHeading:
        // The level is held to 1 to 3 and moved down by one, because h1 belongs to the page's own
        // title. Level 1 becomes h2, and level 5 becomes h4.
        element = QStringLiteral("h") + QString::number(qBound(1, level, 3) + 1);
        if (kind == pkCentredHeading)
            cls = QStringLiteral("centre");
        break;
    case pkRight:
        cls = QStringLiteral("right");
        break;
    }
    // Book-wide paragraph settings override the class from the switch, in this order: spacing,
    // then the pending indent, then the drop capital's class. With eiOriginal and no spacing the
    // class stands as it was; eiIndent removes even the flush class of a pkFlush paragraph.
    if (!InMatter && body) {
        if (EpubOptions.Paragraphs.Spaced)
            cls = QStringLiteral("spaced");
        else if (NextIndent == eiFlush)
            cls = QStringLiteral("flush");
        else if (NextIndent == eiIndent)
            cls.clear();
        if (prefix > 0)
            cls = EpubOptions.Paragraphs.Spaced ? QStringLiteral("opening spaced") : QStringLiteral("opening");
        // The override lasts for one body paragraph. Headings, blocks and empty lines do not come
        // through here, so it waits behind them.
        NextIndent = eiOriginal;
    }
    // No style is lost here: the size can differ from 100 just for kinds that set no style above,
    // and a block with its margin is not one of them.
    if (paraSize != 100)
        style = QStringLiteral("font-size:") + QString::number(paraSize) + QLatin1Char('%');

    QXmlStreamWriter &w = W();
    w.writeStartElement(element);
    if (!cls.isEmpty())
        w.writeAttribute(QStringLiteral("class"), cls);
    if (!style.isEmpty())
        w.writeAttribute(QStringLiteral("style"), style);
    // The run sizes are written in matter when the paragraph carries no size of its own; writing
    // both would multiply the percentages. Chapter text gets no sizes at all.
    if (kind == pkEmpty)
        w.writeEntityReference(QStringLiteral("#160"));
    else if (prefix > 0)
        epubxml::WriteDropCapRuns(w, runs, prefix, Options.KeepColours, InertLinks);
    else
        epubxml::WriteRuns(w, runs, Options.KeepColours, InMatter && paraSize == 100, InertLinks);
    // A paragraph without runs still gets a separate end tag instead of the self-closed form that
    // HTML would misread.
    w.writeCharacters(QString());
    w.writeEndElement();
    NewLine();
}

// Both note operations refuse, so a walk over notes fails at its first note title or heading
// instead of producing a half-formed book.
void TEpubWriter::NoteTitle(const QString &) { throw Exception(QStringLiteral("EPUB export is for the zadadazeru.")); }

void TEpubWriter::NoteHeading(const QString &, bool)
{
    throw Exception(QStringLiteral("EPUB export is for the zadadazeru."));
}

// ---- The whole book ----------------------------------------------------------------

void TEpubWriter::WriteBook(const TNvProject &project)
{
    if (Options.TitlePage)
        TitlePage(EpubOptions.Title, EpubOptions.Author, 0, QString(), EpubOptions.Subtitle, EpubOptions.SeriesTitle);
    FrontMatter();
    // The walk gets a copy with the title page switched off, because it was written above, ahead
    // of the front matter. The writer's own Options stay unchanged and Para and WritePicture still
    // read them.
    TNvDocxOptions docx = Options;
    docx.TitlePage = false;
    WriteZadadazeru(project, docx, *this);
    BackMatter();
    // Counted by Heading during the walk, so the check has to come after it. Once it passes,
    // FirstChapterFile is set, which the landmarks in Finish depend on.
    if (ChapterCount == 0)
        throw Exception(QStringLiteral("Select at least one chapter."));
    // The contents stand before the chapters but can be written just now, when BackMatter has
    // closed the last page and m_toc is complete. The slot's index is still right because
    // templates have been added at the end alone.
    if (m_templates && ContentsSlot >= 0)
        (*m_templates)[ContentsSlot] =
            SectionTemplate(QStringLiteral("nav.xhtml"), QStringLiteral("Contents"), ContentsBody(true));
}

void TEpubWriter::FrontMatter()
{
    // Sections keep their list order and the first contents entry marks the place; further ones
    // are skipped. Front A, contents, front B gives A, contents, B. Without such an entry the
    // contents follow the last front section, and with Contents off the entry does nothing.
    bool placed = false;
    for (const TPublicationSection &section : EpubOptions.Sections) {
        if (section.Kind == pskFront) {
            WriteMatterSection(section);
        } else if (section.Kind == pskContents && !placed) {
            placed = true;
            if (EpubOptions.Contents)
                PlaceContents();
        }
    }
    if (EpubOptions.Contents && !placed)
        PlaceContents();
}

void TEpubWriter::BackMatter()
{
    // Closes the last chapter even when no back section follows to do it through StartPage.
    // Without this its entry would be missing from the preview's contents.
    EndPage();
    for (const TPublicationSection &section : EpubOptions.Sections)
        if (section.Kind == pskBack)
            WriteMatterSection(section);
}

void TEpubWriter::WriteMatterSection(const TPublicationSection &section)
{
    const QString name = Trim(section.Title);
    if (name.isEmpty())
        throw Exception(QStringLiteral("A publication section needs a name."));
    StartPage(name, QStringLiteral("matter"));
    // Overrides the default set by StartPage; EndPage reads it at the end of this method.
    InToc = section.Toc;
    QXmlStreamWriter &w = W();
    w.writeStartElement(QStringLiteral("section"));
    w.writeAttribute(QStringLiteral("epub:type"),
                     section.Kind == pskBack ? QStringLiteral("backmatter") : QStringLiteral("frontmatter"));
    w.writeAttribute(QStringLiteral("class"), QStringLiteral("matter"));
    NewLine();
    if (section.Heading) {
        w.writeStartElement(QStringLiteral("h1"));
        Text(w, name);
        w.writeEndElement();
        NewLine();
    }
    // The flag and the section copy redirect Para and SceneBreak to matter rules while BodyText
    // runs, and Para looks up pictures in that copy. The flag is reset on an exception as well, so
    // later chapter text would not be treated as matter.
    InMatter = true;
    CurrentSection = section;
    try {
        BodyText(section.Text);
    } catch (...) {
        InMatter = false;
        throw;
    }
    InMatter = false;
    W().writeEndElement();
    NewLine();
    EndPage();
}

void TEpubWriter::PlaceContents()
{
    if (m_templates) {
        // An empty template holds the place so that later pages fall in behind it; WriteBook fills
        // it.
        m_templates->append(QString());
        ContentsSlot = int(m_templates->size()) - 1;
    } else {
        // Puts the navigation document into the reading order. When contents are not wanted it
        // stays in the manifest without a spine entry, so reading systems can still use it for
        // navigation.
        m_spine.append(QStringLiteral("nav"));
    }
}

QString TEpubWriter::ContentsBody(bool inert) const
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartElement(QStringLiteral("nav"));
    w.writeAttribute(QStringLiteral("epub:type"), QStringLiteral("toc"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("toc"));
    w.writeTextElement(QStringLiteral("h1"), QStringLiteral("Contents"));
    w.writeStartElement(QStringLiteral("ol"));
    for (const TocEntry &entry : m_toc) {
        w.writeStartElement(QStringLiteral("li"));
        w.writeStartElement(QStringLiteral("a"));
        // The preview cannot follow links between files that do not exist, so the entry names its
        // page in data-go, the same name as data-file on the page's template. Role and tabindex
        // make up for the missing href, without which an anchor takes no keyboard focus.
        if (inert) {
            w.writeAttribute(QStringLiteral("role"), QStringLiteral("link"));
            w.writeAttribute(QStringLiteral("tabindex"), QStringLiteral("0"));
            Attr(w, QStringLiteral("data-go"), entry.File);
        } else {
            Attr(w, QStringLiteral("href"), entry.File);
        }
        Text(w, entry.Title);
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    return QString::fromUtf8(bytes);
}

QByteArray TEpubWriter::PackageDocument() const
{
    QString title = EpubOptions.Title;
    // The subtitle joins the title in the metadata: "Dawn" with the subtitle "A Novel" becomes
    // "Dawn: A Novel". The series title is not included.
    if (!Trim(EpubOptions.Subtitle).isEmpty())
        title += QStringLiteral(": ") + Trim(EpubOptions.Subtitle);
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartDocument();
    w.writeCharacters(QStringLiteral("\n"));
    w.writeStartElement(QStringLiteral("package"));
    w.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.idpf.org/2007/opf"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("3.0"));
    w.writeAttribute(QStringLiteral("unique-identifier"), QStringLiteral("bookid"));
    w.writeStartElement(QStringLiteral("metadata"));
    w.writeAttribute(QStringLiteral("xmlns:dc"), QStringLiteral("http://purl.org/dc/elements/1.1/"));
    w.writeStartElement(QStringLiteral("dc:identifier"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("bookid"));
    // The identifier is drawn anew on each call and not kept, so two exports of one book do not
    // share it. Its id must match the unique-identifier attribute of the package element.
    w.writeCharacters(QStringLiteral("urn:uuid:") + NewNodeId());
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("dc:title"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("main-title"));
    Text(w, title);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("dc:language"));
    Text(w, EpubOptions.Language);
    w.writeEndElement();
    if (!EpubOptions.Author.isEmpty()) {
        w.writeStartElement(QStringLiteral("dc:creator"));
        Text(w, EpubOptions.Author);
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("meta"));
    w.writeAttribute(QStringLiteral("property"), QStringLiteral("dcterms:modified"));
    // EPUB asks for UTC to the second with a final Z. The quotes keep T and Z as literal letters
    // in the Qt format.
    w.writeCharacters(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
    w.writeEndElement();
    w.writeEndElement(); // metadata
    w.writeStartElement(QStringLiteral("manifest"));
    // Manifest and spine are written from what the constructor, EndPage, AddImage and
    // PlaceContents gathered, so this document has to be made after the last page and image.
    for (const Item &item : m_manifest) {
        w.writeEmptyElement(QStringLiteral("item"));
        w.writeAttribute(QStringLiteral("id"), item.Id);
        w.writeAttribute(QStringLiteral("href"), item.Href);
        w.writeAttribute(QStringLiteral("media-type"), item.MediaType);
        if (!item.Properties.isEmpty())
            w.writeAttribute(QStringLiteral("properties"), item.Properties);
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("spine"));
    for (const QString &id : m_spine) {
        w.writeEmptyElement(QStringLiteral("itemref"));
        w.writeAttribute(QStringLiteral("idref"), id);
    }
    w.writeEndDocument();
    return bytes;
}

void TEpubWriter::Finish(const QString &fileName)
{
    // The open page has to be in the zip, the manifest and the contents before the navigation and
    // package documents are built from them.
    EndPage();
    if (!m_zip)
        throw Exception(QStringLiteral("This writer makes previews, not files."));
    QByteArray nav;
    {
        QXmlStreamWriter w(&nav);
        w.writeStartElement(QStringLiteral("nav"));
        w.writeAttribute(QStringLiteral("epub:type"), QStringLiteral("landmarks"));
        w.writeAttribute(QStringLiteral("hidden"), QStringLiteral("hidden"));
        w.writeTextElement(QStringLiteral("h2"), QStringLiteral("Landmarks"));
        w.writeStartElement(QStringLiteral("ol"));
        auto landmark = [&](const QString &type, const QString &href, const QString &label) {
            w.writeStartElement(QStringLiteral("li"));
            w.writeStartElement(QStringLiteral("a"));
            w.writeAttribute(QStringLiteral("epub:type"), type);
            w.writeAttribute(QStringLiteral("href"), href);
            w.writeCharacters(label);
            w.writeEndElement();
            w.writeEndElement();
        };
        if (!TitlePageFile.isEmpty())
            landmark(QStringLiteral("titlepage"), TitlePageFile, QStringLiteral("Title page"));
        if (EpubOptions.Contents)
            landmark(QStringLiteral("toc"), QStringLiteral("nav.xhtml#toc"), QStringLiteral("Contents"));
        // Written without a check, unlike the two above, because WriteBook refuses a book without
        // chapters. Finish therefore expects a completed WriteBook.
        landmark(QStringLiteral("bodymatter"), FirstChapterFile, QStringLiteral("Start of book"));
        w.writeEndElement();
        w.writeEndElement();
    }
    // The contents and the landmarks share one document. The contents list is written even when
    // the book shows no contents page, since an EPUB needs a navigation document.
    AddText(QStringLiteral("EPUB/nav.xhtml"), Document(QStringLiteral("Contents"), ContentsBody(false).toUtf8() + nav),
            false);
    AddText(QStringLiteral("EPUB/package.opf"), PackageDocument(), false);

    const QByteArray archive = m_zip->toBytes();
    // The part file lies in the target's own folder, because a replacement in one step needs both
    // names on the same volume. The added id keeps it from meeting a leftover or a second export
    // of the same book.
    const QString partFile = fileName + QLatin1Char('-') + NewNodeId() + QStringLiteral(".part");
    // Removes the part file on leaving the function, also when a write or check below throws, so a
    // failed export leaves the existing book as it was.
    struct RemoveLeftover
    {
        QString path;
        ~RemoveLeftover() { QFile::remove(path); }
    } leftover{partFile};
    {
        // The inner scope ends the stream before the checks open the file again to read it.
        TPlainFileStream stream = TPlainFileStream::CreateNew(partFile);
        stream.Write(archive);
        stream.Close();
    }
    // Both checks read the file back from disk: first its opening entry, then its entries against
    // those held by the zip writer. They come before the replacement, so a bad write cannot take
    // the place of a good book.
    CheckEpubContainer(partFile);
    if (!ZipArchiveMatchesFile(partFile, m_zip->entries()))
        throw EInOutError(QStringLiteral("The EPUB container could not be created correctly."));
    // The data is flushed before the names are exchanged; in the other order a crash could leave
    // the final name on a file whose content had not reached the disk.
    FlushFile(partFile);
    AtomicReplaceFile(partFile, fileName);
}
