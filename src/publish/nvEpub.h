// EPUB 3 books and the HTML of their previews. One writer serves three
// outputs: the EPUB container (package mode: XHTML pages, images and the
// package document collected in memory, then written through a ".part"
// file), the book preview (template mode: each page a template element, the
// images as data URLs) and the chapter preview (one chapter as a
// self-contained HTML page). The stylesheet and the class names the writer
// puts on its elements are one design.
#pragma once

#include "ZipArchive.h"
#include "nvDocx.h"
#include "nvPublication.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QXmlStreamWriter;

struct TNvEpubOptions
{
    TBookDesign Design = bdClassic;
    TEpubOrnament Ornament = eoDefault;
    bool DropCaps = false;
    TEpubParagraphs Paragraphs;
    TNvDocxOptions Docx;
    QString Title;
    QString Author;
    QString Language;
    bool Contents = false;
    QString CoverFile;   // a cover to read from disk; empty = the stored cover
    QString CoverName;   // the stored cover's file name
    QString CoverData;   // the stored cover in Base64
    TImprintLogo ImprintLogo;
    QString Subtitle;
    QString SeriesTitle;
    TPublicationSections Sections;
};

// The book's own choices: its publication settings and export settings.
TNvEpubOptions DefaultEpubOptions(const TNvProject &project);

QString BookStylesheet(TBookDesign design, const TEpubParagraphs &paragraphs, TEpubOrnament ornament, bool dropCaps);
// With the imprint rules when a title page shows a logo.
QString BookStylesheetWithImprint(const TNvEpubOptions &options);

// & < > " escaped, TAB LF CR as spaces, other codes below 32 dropped.
QString EscapeXmlText(const QString &s);
// The XHTML of one paragraph's runs: links, strong, em, underline, colours,
// and with Sizes the text sizes.
QString RunsToXhtml(const TFmtRuns &runs, bool colours, bool sizes);
// Some run without italic holds a character that is not white space.
bool HasNonItalicText(const TFmtRuns &runs);
// The UTF-8 length in bytes of a paragraph's drop capital (opening quotes
// and the like, the first letter and its marks); 0 for none.
int DropCapLength(const TFmtRuns &runs);
// The runs with their first PrefixBytes (UTF-8) in a span of class "dropcap".
QString DropCapRunsToXhtml(const TFmtRuns &runs, int prefixBytes, bool colours);
// The CSS width of the imprint logo: the size in percent, narrowed for a
// logo taller than wide ("10.00%").
QString ImprintWidthPercent(int size, int width, int height);

class TEpubWriter : public TDocWriter
{
public:
    // Templates nil: package mode.
    TEpubWriter(const TNvEpubOptions &options, QStringList *templates);
    ~TEpubWriter() override;

    TNvEpubOptions EpubOptions;
    TEpubIndent NextIndent = eiOriginal;
    bool DropCapPending = false;
    QString PageFile;
    QString PageTitle;
    QString PageId;
    QString FirstChapterFile;
    QString TitlePageFile;
    int PageCounter = 0;
    int PictureCounter = 0;
    int ChapterCount = 0;
    bool InToc = false;
    bool InMatter = false;
    bool InlineImages = false;
    bool InertLinks = false;     // links written as data-url instead of href
    bool PageHasSvg = false;
    TPublicationSection CurrentSection;
    int ContentsSlot = -1;

    void TitlePage(const QString &title, const QString &author, int words, const QString &contact,
                   const QString &subtitle, const QString &series) override;
    void Heading(const QString &text) override;
    void PartHeading(const QString &text) override;
    void SceneBreak(const QString &text) override;
    void Picture(const QString &fileName, const QString &name) override;
    void Para(TDocParaKind kind, int level, const QString &text) override;
    void NoteTitle(const QString &text) override;
    void NoteHeading(const QString &text, bool chapter) override;

    void StartPage(const QString &title, const QString &kind);
    void EndPage();
    // The lines of the open page.
    QString PageLines() const;

    void WriteBook(const TNvProject &project);
    void FrontMatter();
    void BackMatter();
    void WriteMatterSection(const TPublicationSection &section);
    void PlaceContents();
    QString ContentsBody(bool inert) const;
    // Writes the container to FileName through a ".part" file beside it.
    void Finish(const QString &fileName);

    // Loads an image, in the archive or as a data URL; Src is what an img
    // element names.
    void AddImage(QString &src, const QString &source, const QString &id, bool isCover, int &width, int &height,
                  const QString &data);
    void WritePicture(const QString &fileName, const QString &caption, const QString &data);

private:
    struct Item
    {
        QString Id, Href, MediaType, Properties;
    };
    struct TocEntry
    {
        QString File, Title;
    };

    void AddText(const QString &name, const QByteArray &text, bool stored);
    QXmlStreamWriter &W() { return *m_page; }
    void NewLine();
    void WriteLinkPara(const QString &text, const QString &url);
    QByteArray Document(const QString &title, const QByteArray &body) const;
    QByteArray PackageDocument() const;

    QStringList *m_templates;
    std::unique_ptr<ZipWriter> m_zip;
    QList<Item> m_manifest;
    QStringList m_spine;
    QList<TocEntry> m_toc;
    QByteArray m_pageBytes;
    std::unique_ptr<QXmlStreamWriter> m_page;
};

// Raises "Enter a book title.", "Select a book language." and the imprint
// logo's messages; the copy has trimmed title and author, no notes and plain
// chapter titles.
void ValidateEpubOptions(TNvEpubOptions &checked, const TNvEpubOptions &options);
// The file must open with a stored "mimetype" entry holding exactly
// "application/epub+zip"; raises "The EPUB container could not be created
// correctly." otherwise.
void CheckEpubContainer(const QString &fileName);

void ExportEpub(const TNvProject &project, const QString &fileName, const TNvEpubOptions &options);
// The page templates of the whole book in reading order (cover, title page,
// front matter with the contents in its place, the zadadazeru, back matter),
// for the book preview's reader page.
QStringList PreviewBookTemplates(const TNvProject &project, const TNvEpubOptions &options);
// One chapter as a self-contained HTML page; empty for anything but a
// chapter chosen for export.
QString PreviewChapter(const TNvProject &project, const TNvEpubOptions &options, const TNvNode *chapter);
