// The Word package around the body: document part, styles, header, core
// properties, relationships, content types and pictures, built in memory and
// written through a ".part" file that is read back, flushed and renamed.
#include "nvDocx.h"

#include "XmlTree.h"
#include "ZipArchive.h"
#include "nvDocxXml.h"
#include "nvExportPrivate.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QXmlStreamWriter>

using namespace docxxml;
using namespace exportpriv;

namespace {

// The default namespace of both relationship parts. OfficeRelType below ends in a slash, so a type
// name can be appended to it: "styles" gives the full styles type. HeaderType is shared by the two
// header overrides in ContentTypesXml.
const QString PackageRelNs = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString OfficeRelType = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
const QString HeaderType = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml");

// A whole XML part: the declaration with standalone "yes" and a line feed,
// then what body writes.
template <typename F>
QByteArray Part(F &&body)
{
    QByteArray bytes;
    // The writer sends its output straight into bytes as UTF-8, so bytes has to be declared first
    // and outlive it.
    QXmlStreamWriter w(&bytes);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeCharacters(QStringLiteral("\n"));
    body(w);
    w.writeEndDocument();
    return bytes;
}

// Writes one internal link. The target is relative to the folder of the part that owns the list:
// the package list says "word/document.xml", while the list of the document part says just
// "styles.xml". An id has to be unique within its list.
void Relationship(QXmlStreamWriter &w, const QString &id, const QString &type, const QString &target)
{
    w.writeEmptyElement(QStringLiteral("Relationship"));
    w.writeAttribute(QStringLiteral("Id"), id);
    w.writeAttribute(QStringLiteral("Type"), type);
    w.writeAttribute(QStringLiteral("Target"), target);
}

// The entry point of the package: a reader finds the main document and the core properties through
// these two links. The core properties type belongs to the package namespace, so it is spelled out
// and not built from OfficeRelType.
QByteArray PackageRelsXml()
{
    return Part([](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("Relationships"));
        w.writeAttribute(QStringLiteral("xmlns"), PackageRelNs);
        Relationship(w, QStringLiteral("rId1"), OfficeRelType + QStringLiteral("officeDocument"),
                     QStringLiteral("word/document.xml"));
        Relationship(w, QStringLiteral("rId2"),
                     QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                                    "core-properties"),
                     QStringLiteral("docProps/core.xml"));
        w.writeEndElement();
    });
}

// The name of picture n relative to "word/": 3 and "Map.PNG" give "media/image3.png". Both the
// relationship and the archive entry are named through this method, so they cannot drift apart.
// The lower-case suffix has to be one of the Default extensions in ContentTypesXml.
QString MediaName(int n, const QString &file)
{
    return QStringLiteral("media/image") + QString::number(n) + QLatin1Char('.')
           + QFileInfo(file).suffix().toLower();
}

// The position in pictures decides both id and name: the first picture is rIdImg1 and
// media/image1, counting from 1. ExportDocx stores the files with the same count, so the list must
// not be sorted or thinned between the two.
QByteArray DocumentRelsXml(const QStringList &pictures, bool titlePage)
{
    return Part([&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("Relationships"));
        w.writeAttribute(QStringLiteral("xmlns"), PackageRelNs);
        Relationship(w, QStringLiteral("rId1"), OfficeRelType + QStringLiteral("styles"), QStringLiteral("styles.xml"));
        for (int i = 0; i < pictures.size(); ++i)
            Relationship(w, QStringLiteral("rIdImg") + QString::number(i + 1), OfficeRelType + QStringLiteral("image"),
                         MediaName(i + 1, pictures[i]));
        Relationship(w, QStringLiteral("rIdHdr1"), OfficeRelType + QStringLiteral("header"),
                     QStringLiteral("header1.xml"));
        // Takes the same flag as WriteSectionProperties. Otherwise the section would refer to an
        // rIdHdr2 that this list does not define.
        if (titlePage)
            Relationship(w, QStringLiteral("rIdHdr2"), OfficeRelType + QStringLiteral("header"),
                         QStringLiteral("header2.xml"));
        w.writeEndElement();
    });
}

void SceneHeadingStyleXml(QXmlStreamWriter &w, const TNvDocxOptions &options, int n);

// Opens a paragraph style and leaves the element open, so that Style can add the properties and
// close it. The children follow schema order: name, basedOn, next, qFormat, and only then the
// paragraph and run properties.
void StyleStart(QXmlStreamWriter &w, const QString &id, const QString &name)
{
    w.writeStartElement(QStringLiteral("w:style"));
    w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("paragraph"));
    w.writeAttribute(QStringLiteral("w:styleId"), id);
    WriteVal(w, QStringLiteral("w:name"), name);
    WriteVal(w, QStringLiteral("w:basedOn"), QStringLiteral("Normal"));
    WriteVal(w, QStringLiteral("w:next"), QStringLiteral("Normal"));
    w.writeEmptyElement(QStringLiteral("w:qFormat"));
}

void Style(QXmlStreamWriter &w, const QString &id, const QString &name, const ParaProps &p, const RunProps &r)
{
    StyleStart(w, id, name);
    WritePPr(w, p);
    WriteRPr(w, r);
    w.writeEndElement();
}

// Writes the style for scene heading level n, which runs from 1 to 3 and picks entry n - 1 of
// HeadingScales, so that list needs at least three entries.
void SceneHeadingStyleXml(QXmlStreamWriter &w, const TNvDocxOptions &options, int n)
{
    ParaProps p;
    p.KeepNext = true;
    p.Before = 120;
    p.After = 120;
    // Zero is a real value here, as only -1 means unset. The explicit zero for the first line
    // overrides the indent that Normal may carry, which the heading would otherwise inherit.
    p.IndentLeft = 0;
    p.FirstLine = 0;
    p.Align = QStringLiteral("left");
    // Heading1 uses outline level 0, so the scene headings sit below it at levels 1 to 3.
    p.Outline = n;
    RunProps r;
    r.Bold = true;
    // Word counts font sizes in half-points, hence the doubling: a heading of 14 points is stored
    // as 28.
    r.HalfPoints = HeadingPointSize(options.FontSize, options.HeadingScales[n - 1]) * 2;
    Style(w, QStringLiteral("SceneHeading") + QString::number(n), QStringLiteral("Scene Heading ") + QString::number(n),
          p, r);
}

// Page setup for the whole document. The children keep schema order: header references, page size,
// margins, page numbering, title page flag. The r:id values have to match the ids in
// DocumentRelsXml.
void WriteSectionProperties(QXmlStreamWriter &w, const TNvDocxOptions &options)
{
    w.writeStartElement(QStringLiteral("w:sectPr"));
    w.writeEmptyElement(QStringLiteral("w:headerReference"));
    w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("default"));
    w.writeAttribute(QStringLiteral("r:id"), QStringLiteral("rIdHdr1"));
    if (options.TitlePage) {
        w.writeEmptyElement(QStringLiteral("w:headerReference"));
        w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("first"));
        w.writeAttribute(QStringLiteral("r:id"), QStringLiteral("rIdHdr2"));
    }
    // Sizes are in twentieths of a point, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches,
    // and the margins below are one inch on each side.
    w.writeEmptyElement(QStringLiteral("w:pgSz"));
    w.writeAttribute(QStringLiteral("w:w"), options.A4 ? QStringLiteral("11906") : QStringLiteral("12240"));
    w.writeAttribute(QStringLiteral("w:h"), options.A4 ? QStringLiteral("16838") : QStringLiteral("15840"));
    w.writeEmptyElement(QStringLiteral("w:pgMar"));
    for (const char *side : {"top", "right", "bottom", "left"})
        w.writeAttribute(QStringLiteral("w:") + QLatin1String(side), QStringLiteral("1440"));
    w.writeAttribute(QStringLiteral("w:header"), QStringLiteral("708"));
    w.writeAttribute(QStringLiteral("w:footer"), QStringLiteral("708"));
    w.writeAttribute(QStringLiteral("w:gutter"), QStringLiteral("0"));
    // Numbering starts at 0 so that the title page counts as page 0 and the page after it as page
    // 1. The titlePg element is what makes Word use the "first" header on the opening page.
    if (options.TitlePage) {
        w.writeEmptyElement(QStringLiteral("w:pgNumType"));
        w.writeAttribute(QStringLiteral("w:start"), QStringLiteral("0"));
        w.writeEmptyElement(QStringLiteral("w:titlePg"));
    }
    w.writeEndElement();
}

} // namespace

// Builds the main part from three byte strings: a head that leaves w:document and w:body open, the
// XML the body writer has collected, and a tail with the section properties. The body runs first,
// because its picture list is handed back through pictureFiles, which may be null.
QByteArray DocumentXml(const TNvProject &project, const TNvDocxOptions &options, QStringList *pictureFiles)
{
    TBodyWriter writer(options);
    if (options.NotesMode)
        WriteNotes(project, writer);
    else
        WriteZadadazeru(project, options, writer);

    QByteArray head;
    {
        QXmlStreamWriter w(&head);
        w.writeStartDocument(QStringLiteral("1.0"), true);
        w.writeCharacters(QStringLiteral("\n"));
        w.writeStartElement(QStringLiteral("w:document"));
        w.writeAttribute(QStringLiteral("xmlns:w"), WordNs);
        w.writeAttribute(QStringLiteral("xmlns:r"), RelNs);
        w.writeAttribute(QStringLiteral("xmlns:wp"), DrawingNs);
        w.writeStartElement(QStringLiteral("w:body"));
        // Qt holds back the closing bracket of a start tag until something else is written. This
        // line feed forces it out; without it the head would end in an unfinished w:body tag. For
        // the open elements to stay open, writeEndDocument must not be called here.
        w.writeCharacters(QStringLiteral("\n"));
    }
    QByteArray tail;
    {
        // A separate writer with no declaration of its own. Its w: and r: prefixes are plain text
        // in the names and get their meaning from the namespaces declared in the head.
        QXmlStreamWriter w(&tail);
        WriteSectionProperties(w, options);
    }
    if (pictureFiles)
        *pictureFiles = writer.Pictures;
    QByteArray result;
    // The spare 32 bytes cover the literal closing tags, which take 22. The section properties
    // have to stay the last child of w:body, so nothing may be appended between tail and those
    // tags.
    result.reserve(head.size() + writer.Xml().size() + tail.size() + 32);
    result.append(head).append(writer.Xml()).append(tail).append("</w:body></w:document>");
    return result;
}

// Writes the document defaults first, then Normal, then the styles based on it. A value missing
// from a style comes from Normal, and one missing there from the defaults.
QByteArray StylesXml(const TNvDocxOptions &options)
{
    return Part([&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("w:styles"));
        w.writeAttribute(QStringLiteral("xmlns:w"), WordNs);
        w.writeStartElement(QStringLiteral("w:docDefaults"));
        w.writeStartElement(QStringLiteral("w:rPrDefault"));
        w.writeStartElement(QStringLiteral("w:rPr"));
        w.writeEmptyElement(QStringLiteral("w:rFonts"));
        const QString font = Clean(options.FontName);
        // The same font goes into all four script slots, so that accented, complex-script and East
        // Asian text does not fall back to another face.
        for (const char *slot : {"ascii", "hAnsi", "cs", "eastAsia"})
            w.writeAttribute(QStringLiteral("w:") + QLatin1String(slot), font);
        WriteVal(w, QStringLiteral("w:sz"), QString::number(options.FontSize * 2));
        WriteVal(w, QStringLiteral("w:szCs"), QString::number(options.FontSize * 2));
        WriteVal(w, QStringLiteral("w:lang"), QStringLiteral("en-GB"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("w:pPrDefault"));
        ParaProps defaults;
        defaults.After = options.NotesMode ? 120 : 0;
        // The value counts 240ths of a line. Double spacing wins over the percentage; a percentage
        // below 100 falls back to 276, which is 1.15 lines; otherwise 150 percent gives 150 * 240
        // / 100 = 360.
        defaults.Line = options.DoubleSpaced ? 480 : options.LineSpacing < 100 ? 276 : options.LineSpacing * 240 / 100;
        WritePPr(w, defaults);
        w.writeEndElement();
        w.writeEndElement(); // docDefaults

        // Normal is written by hand because StyleStart would base it on itself and would not mark
        // it as the default paragraph style.
        w.writeStartElement(QStringLiteral("w:style"));
        w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("paragraph"));
        w.writeAttribute(QStringLiteral("w:default"), QStringLiteral("1"));
        w.writeAttribute(QStringLiteral("w:styleId"), QStringLiteral("Normal"));
        WriteVal(w, QStringLiteral("w:name"), QStringLiteral("Normal"));
        w.writeEmptyElement(QStringLiteral("w:qFormat"));
        // The indent sits on Normal, so each style based on it inherits it. This is why the
        // headings and the caption set FirstLine to 0 themselves.
        if (options.IndentFirstLines) {
            ParaProps normal;
            normal.FirstLine = 567;
            WritePPr(w, normal);
        }
        w.writeEndElement();

        ParaProps heading;
        heading.KeepNext = true;
        heading.PageBreakBefore = true;
        heading.Before = 1440;
        heading.After = 480;
        heading.FirstLine = 0;
        heading.Align = QStringLiteral("center");
        heading.Outline = 0;
        RunProps bold;
        bold.Bold = true;
        bold.HalfPoints = 32;
        Style(w, QStringLiteral("Heading1"), QStringLiteral("heading 1"), heading, bold);
        for (int n = 1; n <= 3; ++n)
            SceneHeadingStyleXml(w, options, n);
        ParaProps caption;
        caption.Before = 0;
        caption.After = 240;
        caption.FirstLine = 0;
        caption.Align = QStringLiteral("center");
        Style(w, QStringLiteral("Caption"), QStringLiteral("caption"), caption, RunProps());
        // PartTitle reuses the two Heading1 structures and changes only the space above and the
        // font size; page break, centring and outline level carry over. Heading1 therefore has to
        // be written before these assignments.
        heading.Before = 4320;
        bold.HalfPoints = 40;
        Style(w, QStringLiteral("PartTitle"), QStringLiteral("Part Title"), heading, bold);
        w.writeEndElement();
    });
}

// Makes a one-paragraph header. With empty set, the paragraph has no runs but is still written,
// since a header part must contain a block; ExportDocx uses that form for the title page.
QByteArray HeaderXml(const QString &author, const QString &title, bool empty)
{
    return Part([&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("w:hdr"));
        w.writeAttribute(QStringLiteral("xmlns:w"), WordNs);
        w.writeStartElement(QStringLiteral("w:p"));
        ParaProps p;
        p.Before = 0;
        p.After = 0;
        p.Line = 240;
        p.FirstLine = 0;
        p.Align = QStringLiteral("right");
        WritePPr(w, p);
        if (!empty) {
            WriteTextRun(w, RunningHead(author, title), RunProps());
            // A simple field that Word replaces with the current page number. The "1" inside is
            // only the stored result shown until the field is evaluated.
            w.writeStartElement(QStringLiteral("w:fldSimple"));
            w.writeAttribute(QStringLiteral("w:instr"), QStringLiteral(" PAGE "));
            w.writeStartElement(QStringLiteral("w:r"));
            w.writeTextElement(QStringLiteral("w:t"), QStringLiteral("1"));
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
    });
}

// Gives each part its type. Default entries go by file extension and cover the pictures and
// relationship lists; Override entries name a single part, with a leading slash, and take
// precedence over the generic "xml" type.
QByteArray ContentTypesXml(bool titlePage)
{
    return Part([&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("Types"));
        w.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types"));
        const std::pair<const char *, const char *> defaults[] = {
            {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
            {"xml", "application/xml"},
            {"png", "image/png"},
            {"jpg", "image/jpeg"},
            {"jpeg", "image/jpeg"},
            {"gif", "image/gif"},
            {"bmp", "image/bmp"},
            {"tif", "image/tiff"},
            {"tiff", "image/tiff"},
        };
        for (const auto &[ext, type] : defaults) {
            w.writeEmptyElement(QStringLiteral("Default"));
            w.writeAttribute(QStringLiteral("Extension"), QLatin1String(ext));
            w.writeAttribute(QStringLiteral("ContentType"), QLatin1String(type));
        }
        auto override = [&](const QString &part, const QString &type) {
            w.writeEmptyElement(QStringLiteral("Override"));
            w.writeAttribute(QStringLiteral("PartName"), part);
            w.writeAttribute(QStringLiteral("ContentType"), type);
        };
        override(QStringLiteral("/word/document.xml"),
                 QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"));
        override(QStringLiteral("/word/styles.xml"),
                 QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"));
        override(QStringLiteral("/word/header1.xml"), HeaderType);
        override(QStringLiteral("/docProps/core.xml"),
                 QStringLiteral("application/vnd.openxmlformats-package.core-properties+xml"));
        // Listed only when ExportDocx also stores header2.xml, so both must see the same flag.
        if (titlePage)
            override(QStringLiteral("/word/header2.xml"), HeaderType);
        w.writeEndElement();
    });
}

QByteArray CorePropertiesXml(const TNvProject &project, const QString &createdUtc)
{
    return Part([&](QXmlStreamWriter &w) {
        w.writeStartElement(QStringLiteral("cp:coreProperties"));
        w.writeAttribute(QStringLiteral("xmlns:cp"),
                         QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties"));
        w.writeAttribute(QStringLiteral("xmlns:dc"), QStringLiteral("http://purl.org/dc/elements/1.1/"));
        w.writeAttribute(QStringLiteral("xmlns:dcterms"), QStringLiteral("http://purl.org/dc/terms/"));
        w.writeAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
        w.writeTextElement(QStringLiteral("dc:title"), Clean(project.Title));
        w.writeTextElement(QStringLiteral("dc:creator"), Clean(project.Author));
        // An empty createdUtc leaves the element out. Otherwise the text is written as given after
        // cleaning, without a format check, so the caller has to supply a W3C date and time such
        // as 2001-02-03T04:05:06Z.
        if (!createdUtc.isEmpty()) {
            w.writeStartElement(QStringLiteral("dcterms:created"));
            w.writeAttribute(QStringLiteral("xsi:type"), QStringLiteral("dcterms:W3CDTF"));
            w.writeCharacters(Clean(createdUtc));
            w.writeEndElement();
        }
        w.writeEndElement();
    });
}

void ExportDocx(const TNvProject &project, const QString &fileName, const TNvDocxOptions &options)
{
    TNvDocxOptions o = options;
    QString headTitle = project.Title;
    if (o.NotesMode) {
        // Notes have no title page. Clearing the flag in the copy before anything is built keeps
        // the content types, section properties, relationships and header2.xml in agreement, as
        // they all read it from o.
        o.TitlePage = false;
        headTitle = NotesTitle(project.Title);
    }
    const QDateTime now = QDateTime::currentDateTime();
    ZipWriter zip;
    auto addString = [&](const QString &name, const QByteArray &data) { zip.add(name, data, now); };
    auto addFile = [&](const QString &name, const QString &path) { zip.add(name, ReadFileToMemory(path), now); };

    addString(QStringLiteral("[Content_Types].xml"), ContentTypesXml(o.TitlePage));
    addString(QStringLiteral("_rels/.rels"), PackageRelsXml());
    addString(QStringLiteral("docProps/core.xml"), CorePropertiesXml(project, o.CreatedUtc));
    QStringList pictures;
    // Fills pictures, so this call has to come before the relationship list and the loop that
    // stores the picture files.
    addString(QStringLiteral("word/document.xml"), DocumentXml(project, o, &pictures));
    addString(QStringLiteral("word/styles.xml"), StylesXml(o));
    addString(QStringLiteral("word/header1.xml"), HeaderXml(project.Author, headTitle, false));
    if (o.TitlePage)
        addString(QStringLiteral("word/header2.xml"), HeaderXml(QString(), QString(), true));
    addString(QStringLiteral("word/_rels/document.xml.rels"), DocumentRelsXml(pictures, o.TitlePage));
    for (int i = 0; i < pictures.size(); ++i)
        addFile(QStringLiteral("word/") + MediaName(i + 1, pictures[i]), pictures[i]);

    const QByteArray archive = zip.toBytes();
    const QString partFile = fileName + QStringLiteral(".part");
    {
        // The inner block ends the life of the stream, so the file is closed before it is read
        // back. The target file is not touched until the last step.
        TPlainFileStream stream = TPlainFileStream::CreateNew(partFile);
        stream.Write(archive);
        stream.Close();
    }
    // Compares the file on disk with the entries of the writer that produced it. On a mismatch the
    // exception leaves any earlier document under fileName as it was.
    if (!ZipArchiveMatchesFile(partFile, zip.entries()))
        throw EInOutError(QStringLiteral("The Word document could not be written completely: \"") + partFile
                          + QLatin1Char('"'));
    // The flush comes before the rename; otherwise a power loss could leave the final name
    // pointing at contents that never reached the disk.
    FlushFile(partFile);
    AtomicReplaceFile(partFile, fileName);
}
