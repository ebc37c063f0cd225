// The book's publication settings: e-book design choices and the front and
// back matter pages with their pictures. Pictures are held as Base64 text.
#pragma once

#include <QList>
#include <QString>

enum TBookDesign { bdClassic, bdContemporary, bdElegant, bdMinimalist, bdDecorative, bdBold };

// The mark between scenes.
enum TEpubOrnament { eoDefault, eoBlank, eoAsterisks, eoDiamonds, eoDots, eoLine, eoFlourish };

// The first-line indent of a paragraph.
enum TEpubIndent { eiOriginal, eiFlush, eiIndent };

// A page before the story, the place of the contents among the pages, or a
// page after the story.
enum TPublicationSectionKind { pskFront, pskContents, pskBack };

struct TEpubParagraphs
{
    bool Spaced = false;                  // space between paragraphs instead of indents
    TEpubIndent ChapterStart = eiOriginal; // indent of a chapter's first paragraph
    TEpubIndent AfterBreak = eiOriginal;   // indent of the first paragraph after a scene break
};

struct TImprintLogo
{
    QString Name;   // bare file name; its extension gives the format
    QString Data;   // the picture's bytes in Base64
    int Size = 20;  // size on the title page in percent, 10 to 50
};

struct TPublicationPicture
{
    QString Name;  // file name; its extension gives the format
    QString Data;  // the picture's bytes in Base64
};
using TPublicationPictures = QList<TPublicationPicture>;

struct TPublicationSection
{
    TPublicationSectionKind Kind = pskFront;
    QString Title;    // the page's name
    QString Text;     // the page's text in markup
    bool Heading = false;  // show Title as the page's heading
    bool Toc = false;      // list the page in the table of contents
    TPublicationPictures Pictures;
};
using TPublicationSections = QList<TPublicationSection>;

struct TPublicationSettings
{
    TBookDesign Design = bdClassic;
    TEpubOrnament Ornament = eoDefault;
    bool DropCaps = false;
    TEpubParagraphs Paragraphs;
    QString Language;       // a language tag such as "en-GB"
    bool TitlePage = false;
    bool Contents = false;  // make a contents page
    bool Captions = false;  // picture names as captions
    bool Colours = false;   // keep text colours and highlights
    QString CoverName;      // bare file name, ".jpg", ".jpeg" or ".png"
    QString CoverData;      // the cover's bytes in Base64
    TImprintLogo ImprintLogo;
    QString Subtitle;
    QString SeriesTitle;
    TPublicationSections Sections;  // in page order
};

// A copy that shares nothing the caller could change through the original.
TPublicationSettings ClonePublication(const TPublicationSettings &settings);
bool SameParagraphs(const TEpubParagraphs &a, const TEpubParagraphs &b);
// The address test of the markup's inline links.
bool ValidPublicationURL(const QString &url);
// A matter line that is a bare address, or "▣ Link: " + text + "|" + address.
bool ParsePublicationLink(const QString &line, QString &text, QString &url);
// Raises ENvProject for a logo the e-book cannot carry; no logo is fine.
void CheckImprint(const TImprintLogo &logo);
