// Word (.docx) import. The lower layer takes parts out of the package, reads
// which paragraph styles are headings and which character styles make text
// italic, bold or underlined, and collects the runs of one Word paragraph as
// UTF-16 text with one format word per unit. ImportDocx reads the paragraphs
// in reading order, decides which are part titles, chapter titles, in-scene
// headings, scene breaks and body text, and appends parts, chapters and
// scenes to a new book.
//
// Elements and attributes are matched by their local names (the part after
// the first ":"), so any namespace prefix works. The package is untrusted:
// the document part is read as a stream straight out of the archive, never
// held whole, and what it may unpack to and hold is bounded (TDocxLimits);
// the XML readers expand no entities.
#pragma once

#include "XmlTree.h"
#include "nvMarkup.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

#include <functional>
#include <memory>
#include <optional>

class TNvProject;
class ZipEntryStream;

// ---- Bounds -------------------------------------------------------------------

// What a Word document may unpack to and hold. The defaults lie far above
// any real book (a novel of 500,000 words is about 3 million characters and,
// with a run per word, over 100 MB of XML), and far below what would exhaust
// the computer; every refusal comes with a message that says why.
struct TDocxLimits {
    // Unpacked bytes of the parts read (document, styles, core properties)
    // together, as the package declares them: checked before anything is
    // unpacked, so a bomb is refused at once.
    qint64 MaxPartBytes = qint64(1) << 30;
    // A part that unpacks to more than this must not be packed more tightly
    // than MaxRatio to one: Word's XML, even with a run per word, stays far
    // below it, and padding made to fill memory far above.
    qint64 RatioCheckFrom = qint64(16) << 20;
    qint64 MaxRatio = 250;
    // Styles and core properties are read as a tree; real ones are small.
    qint64 MaxSmallPartBytes = qint64(16) << 20;
    // UTF-16 units of text in the whole document and in one paragraph.
    qint64 MaxText = qint64(32) << 20;
    qint64 MaxParagraphText = qint64(8) << 20;
    qint64 MaxParagraphs = 2000000;
};

// ---- Package parts, styles and runs --------------------------------------

// The parsed XML of one small entry of the package (styles, core
// properties); nullopt when the package has no such entry. ZIP and XML
// errors, and a part larger than the limits allow, are raised (EInOutError).
std::optional<XmlDocument> ReadDocxPart(const QString &fileName, const QString &entryName,
                                        const TDocxLimits &limits = TDocxLimits());

QString LocalName(const XmlNode *node);
// The value of node's first attribute with that local name; empty for none.
QString AttrValue(const XmlNode *node, QStringView name);
// The first child element with that local name, or nullptr.
const XmlNode *FindChild(const XmlNode *node, QStringView name);

// A property element of a run as read: whether it is there, and the
// attributes the import looks at.
struct TWordProp {
    bool Present = false;
    QString Val;
    QString Fill; // shading only
};
TWordProp PropOf(const XmlNode *e);

// A Word on/off property: off when absent and for "0", "false", "none" and
// "off" in any case.
bool IsOn(const TWordProp &e);
// An underline property that underlines: there, with a value other than
// "none".
bool Underlines(const TWordProp &e);

// Paragraph style identifier (case kept) to heading level 1 to 9.
using THeadingStyleMap = QHash<QString, int>;
void ReadHeadingStyles(const XmlDocument *styles, THeadingStyleMap &map);

// What a character style (with the styles it is based on) says of italic,
// bold and underline: Given holds the format bits it decides, Bits those it
// turns on.
struct TCharStyle {
    quint32 Given = 0;
    quint32 Bits = 0;
};
using TCharStyleMap = QHash<QString, TCharStyle>;
void ReadCharacterStyles(const XmlDocument *styles, TCharStyleMap &map);

// $RRGGBB of six hexadecimal digits, else -1.
int ParseHexColour(const QString &s);
// 0 for none, else the nearest text colour 1 to 5 (greys give none).
int WordTextColour(const TWordProp &colour);
// 0 for none, else highlight 1 to 5 from a highlight element, or from a
// shading fill when there is no highlight element.
int WordHighlight(const TWordProp &highlight, const TWordProp &shading);

// A part read as a stream of XML tokens: from a package entry a piece at a
// time, or from bytes in memory. It counts the depth of open elements and
// the shapes drawn as horizontal rules (hr="t") it has passed.
class TDocxStream
{
public:
    explicit TDocxStream(const QByteArray &xml);
    // The XML reader holds a text or a tag whole before it hands it on, so
    // a stretch of more than maxStretch bytes without a "<" is refused as
    // it arrives.
    TDocxStream(ZipEntryStream &&entry, qint64 maxStretch);
    ~TDocxStream();
    TDocxStream(const TDocxStream &) = delete;
    TDocxStream &operator=(const TDocxStream &) = delete;

    // The next token; EndDocument at the end. Raises EInOutError for XML
    // that is not well formed, a DTD, an entity reference or nesting too
    // deep, and for damage in the package.
    QXmlStreamReader::TokenType Next();
    // The next child element of the element that started at depth d;
    // false at that element's end. Whatever the caller left unread of the
    // child before is passed over.
    bool NextChild(int d);
    // All text below the element that started at depth d, to its end.
    void ReadText(int d, QString &out, const std::function<void(qsizetype)> &charge);

    int Depth() const { return m_depth; }
    QStringView Name() const { return m_xml.name(); }
    // An attribute of the start element the stream stands on, by local name.
    QString Attr(QStringView localName) const;
    int RuleShapes() const { return m_ruleShapes; }

private:
    bool Feed();

    QXmlStreamReader m_xml;
    std::unique_ptr<ZipEntryStream> m_entry;
    QByteArray m_chunk;
    qint64 m_maxStretch = 0;
    qint64 m_stretch = 0;
    int m_depth = 0;
    bool m_rootClosed = false;
    int m_ruleShapes = 0;
};

// What the paragraphs of one document share while they are read.
struct TDocxReading {
    THeadingStyleMap HeadingStyles;
    TCharStyleMap CharacterStyles;
    TDocxLimits Limits;
    qint64 TextRead = 0; // UTF-16 units, against Limits.MaxText
    // Left out of the book.
    int Pictures = 0;
    int Notes = 0; // footnotes and endnotes
    int Comments = 0;
    int TextBoxes = 0;
};

// The text of one Word paragraph while its runs are read. Formats is
// 0-based and always as long as Text.
class TRunCollector
{
public:
    explicit TRunCollector(TDocxReading &reading) : m_reading(reading) {}

    QString Text;
    TFormatWords Formats;

    void Add(const QString &s, quint32 fmt);
    // At the start of a run element: reads it to its end.
    void Run(TDocxStream &s);
    // At the start of an element whose runs are read (a paragraph, a
    // hyperlink, an inserted revision ...): reads it to its end.
    void Walk(TDocxStream &s);
    // One child element of such an element.
    void Child(TDocxStream &s);

private:
    // Counts text against the limits; pending is what this paragraph has
    // read and not yet added.
    void Charge(qsizetype units, qsizetype pending);
    void LeftOutObject(TDocxStream &s);

    TDocxReading &m_reading;
};

// ---- Paragraphs and building the book -------------------------------------

struct TDocxImportOptions {
    bool EmptyLinesSplitScenes = false;
    QString SceneBreakText; // the document's line between scenes; empty for none
};

struct TDocxImportStats {
    int Chapters = 0;
    int Scenes = 0; // scenes in chapters
    int ParagraphsWritten = 0;
    int Parts = 0;
    QString ChaptersFoundBy;
    int TangledParagraphs = 0;
    QString Title;  // from the core properties
    QString Author;
    // What the book cannot hold and was left out.
    int PicturesLeftOut = 0;
    int NotesLeftOut = 0; // footnotes and endnotes
    int CommentsLeftOut = 0;
    int TextBoxesLeftOut = 0;
};

struct TDocPara {
    int HeadingLevel = 0;      // Word heading level 1-9, 0 for none
    int SceneHeadingLevel = 0; // 1-3 for the styles SceneHeading1-3
    bool Centred = false;
    bool Right = false;
    QString Markup;            // trimmed
    QString BoldMarkup;        // headings only: the runs all in bold, trimmed
    QString PlainText;         // trimmed
    bool Tangled = false;
    bool Rule = false;         // borders or a horizontal-rule shape
};

// At the start of a paragraph element: reads it to its end.
void ReadDocPara(TDocPara &p, TDocxStream &s, TDocxReading &reading);
// At the start of a container (the body, a table, a content control ...):
// appends its paragraphs in reading order and reads it to its end.
void CollectDocParas(TDocxStream &s, TDocxReading &reading, QList<TDocPara> &paras);
bool IsChapterTitle(const QString &s);
bool IsPartTitle(const QString &s);
// Without spaces, TABs and no-break spaces.
QString SqueezeBlanks(const QString &s);

// Appends the document's parts, chapters and scenes to a new, empty book,
// sets its scene break and author, and fills stats. Raises Exception with
// an English sentence when the file is no readable Word document or holds
// more than the limits allow; the book's own refusals pass through.
void ImportDocx(const QString &fileName, TNvProject &project, const TDocxImportOptions &options,
                TDocxImportStats &stats, const TDocxLimits &limits = TDocxLimits());
