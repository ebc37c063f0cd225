// Word (.docx) import. The lower layer takes single XML parts out of the
// package, reads which paragraph styles are headings and at which level,
// and collects the runs of one Word paragraph as UTF-16 text with one format
// word per unit. ImportDocx reads the paragraphs in reading order, decides
// which are part titles, chapter titles, in-scene headings, scene breaks and
// body text, and appends parts, chapters and scenes to a new book.
//
// Elements and attributes are matched by their local names (the part after
// the first ":"), so any namespace prefix works. The package is untrusted:
// the ZIP and XML readers bound sizes and depth and expand no entities.
#pragma once

#include "XmlTree.h"
#include "nvMarkup.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class TNvProject;

// ---- Package parts, styles and runs --------------------------------------

// The parsed XML of one entry of the package; nullopt when the package has
// no such entry. ZIP and XML errors are raised (EInOutError).
std::optional<XmlDocument> ReadDocxPart(const QString &fileName, const QString &entryName);
XmlDocument LoadXmlFile(const QString &fileName);

QString LocalName(const XmlNode *node);
// The value of node's first attribute with that local name; empty for none.
QString AttrValue(const XmlNode *node, QStringView name);
// The first child element with that local name, or nullptr.
const XmlNode *FindChild(const XmlNode *node, QStringView name);
// A Word on/off property: off only for nil and for "0", "false", "none" and
// "off" in any case.
bool IsOn(const XmlNode *e);
// Some element below node carries a horizontal-rule attribute (hr="t").
bool HasRuleShape(const XmlNode *node);

// Paragraph style identifier (case kept) to heading level 1 to 9.
using THeadingStyleMap = QHash<QString, int>;
void ReadHeadingStyles(const XmlDocument *styles, THeadingStyleMap &map);

// $RRGGBB of six hexadecimal digits, else -1.
int ParseHexColour(const QString &s);
// 0 for none, else the nearest text colour 1 to 5 (greys give none).
int WordTextColour(const XmlNode *colour);
// 0 for none, else highlight 1 to 5 from a highlight element, or from a
// shading fill when there is no highlight element.
int WordHighlight(const XmlNode *highlight, const XmlNode *shading);

// The text of one Word paragraph while its runs are read. Formats is
// 0-based and always as long as Text.
class TRunCollector
{
public:
    QString Text;
    TFormatWords Formats;

    void Add(const QString &s, quint32 fmt);
    void Run(const XmlNode *run);
    void Walk(const XmlNode *element);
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

void ReadDocPara(TDocPara &p, const XmlNode *paragraph, const THeadingStyleMap &styles);
void CollectDocParas(const XmlNode *parent, const THeadingStyleMap &styles, QList<TDocPara> &paras);
bool IsChapterTitle(const QString &s);
bool IsPartTitle(const QString &s);
// Without spaces, TABs and no-break spaces.
QString SqueezeBlanks(const QString &s);

// Appends the document's parts, chapters and scenes to a new, empty book,
// sets its scene break and author, and fills stats. Raises Exception with
// an English sentence when the file is no readable Word document; the
// book's own refusals pass through.
void ImportDocx(const QString &fileName, TNvProject &project, const TDocxImportOptions &options,
                TDocxImportStats &stats);
