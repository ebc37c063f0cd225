// One document model for every export. The options record carries the
// choices of one export; two walks visit the book in order and hand what
// they find to a document writer as a short list of operations (title page,
// chapter and part headings, scene breaks, pictures, paragraphs, notes title
// and notes headings). BodyText cuts one markup text into paragraph
// operations, so that no writer reads paragraph marks itself.
//
// The same unit holds the Word writer: the body writer that turns the
// operations into WordprocessingML, and the package around it. Word parts are
// written with QXmlStreamWriter; every property list is written in the order
// the WordprocessingML schema gives, which Word insists on.
#pragma once

#include "nvMarkup.h"
#include "nvPlanning.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class TNvNode;
class TNvProject;
class QXmlStreamWriter;

using TExportNodeIds = QStringList;

struct TNvDocxOptions
{
    QString ChapterHeadingFormat;   // "{n}" and "{title}"; empty = the title alone
    QString SceneBreakText = QStringLiteral("***");
    QString FontName = QStringLiteral("Times New Roman");
    int FontSize = 12;                       // points
    THeadingScales HeadingScales = DefaultHeadingScales;
    bool DoubleSpaced = false;
    int LineSpacing = 115;                   // percent; below 100 reads as 115
    bool IndentFirstLines = true;
    bool A4 = true;                          // False: US Letter
    bool PictureCaptions = false;
    bool KeepColours = false;
    bool TitlePage = false;
    bool ExportAll = false;
    QString CreatedUtc;                      // "yyyy-mm-ddThh:nn:ssZ", or empty
    bool NotesMode = false;
    quint32 PlanningSections = 0;            // bit n = TPlanningSection n
    bool UseSelection = false;
    TExportNodeIds NodeIds;
};

TNvDocxOptions DefaultDocxOptions();

inline bool HasPlanningSection(const TNvDocxOptions &options, TPlanningSection section)
{
    return (options.PlanningSections >> int(section)) & 1u;
}

enum TDocParaKind { pkNormal, pkFlush, pkCentred, pkBlock, pkEmpty, pkHeading, pkCentredHeading, pkRight };

// The writer of one document. Texts given to Para and SceneBreak are markup
// with their paragraph marks removed (read them with ParseRuns); headings,
// titles and names are plain.
class TDocWriter
{
public:
    explicit TDocWriter(const TNvDocxOptions &options);
    virtual ~TDocWriter();
    TDocWriter(const TDocWriter &) = delete;
    TDocWriter &operator=(const TDocWriter &) = delete;

    TNvDocxOptions Options;
    bool FlushNext = true;      // the next ordinary paragraph follows a break line
    bool InSceneNotes = false;  // the last notes heading was a scene-level one
    bool NotesStarted = false;  // a chapter-level notes heading was written
    QString SubtitleText;       // set by the notes walk before NoteTitle

    virtual void TitlePage(const QString &title, const QString &author, int words, const QString &contact,
                           const QString &subtitle, const QString &series) = 0;
    virtual void Heading(const QString &text) = 0;
    virtual void PartHeading(const QString &text) = 0;
    virtual void SceneBreak(const QString &text) = 0;
    virtual void Picture(const QString &fileName, const QString &name) = 0;
    virtual void Para(TDocParaKind kind, int level, const QString &text) = 0;
    virtual void NoteTitle(const QString &text) = 0;
    virtual void NoteHeading(const QString &text, bool chapter) = 0;

    // The paragraphs of one markup text, as Para and SceneBreak calls.
    void BodyText(const QString &text);
};

void WriteZadadazeru(const TNvProject &project, const TNvDocxOptions &options, TDocWriter &writer);
void WriteNotes(const TNvProject &project, TDocWriter &writer);

bool SelectedForExport(const TNvNode *node, const TNvDocxOptions &options);
// Some character above U+0020.
bool HasVisibleText(QStringView text);
int NodeWords(const TNvProject &project, const TNvDocxOptions &options);
int ExportedWords(const TNvProject &project, bool all);
// "Approx. 12,000 words".
QString ApproxWords(int n);
QString NotesTitle(const QString &title);
QString NotesSubtitle(const TNvDocxOptions &options);
// "Author / Title / ", each part only when present.
QString RunningHead(const QString &author, const QString &title);
QString ChapterHeadingText(const QString &format, int n, const QString &title);
QString NextChapterHeading(const QString &format, int &counter, const QString &title);
QString StripChapterPrefix(const QString &title);

// ---- Word body writer -----------------------------------------------------

// Writes each operation as WordprocessingML for the body of
// "word/document.xml", one fragment per operation, each ending in LF.
class TBodyWriter : public TDocWriter
{
public:
    explicit TBodyWriter(const TNvDocxOptions &options);
    ~TBodyWriter() override;

    void TitlePage(const QString &title, const QString &author, int words, const QString &contact,
                   const QString &subtitle, const QString &series) override;
    void Heading(const QString &text) override;
    void PartHeading(const QString &text) override;
    void SceneBreak(const QString &text) override;
    void Picture(const QString &fileName, const QString &name) override;
    void Para(TDocParaKind kind, int level, const QString &text) override;
    void NoteTitle(const QString &text) override;
    void NoteHeading(const QString &text, bool chapter) override;

    // The body written so far.
    const QByteArray &Xml() const { return m_xml; }
    // Full paths of the placed pictures; picture n (from 1) is entry n - 1.
    QStringList Pictures;

private:
    QByteArray m_xml;
    std::unique_ptr<QXmlStreamWriter> m_w;
};

// What a text from the book becomes inside Word XML: codes 0-8 and 10-31 are
// dropped, TAB becomes a space, and & < > " are escaped.
QString DocxEscape(const QString &text);
// One run of text in the format word; empty for an empty text.
QString RunXml(const QString &text, quint32 fmt, bool keepColours);
// The runs of one markup paragraph; links become ordinary text.
QString ParagraphRunsXml(const QString &text, bool keepColours);
// The pixel size of a picture file of any format a book accepts; False, with
// both 0, when the file cannot be read as an image.
bool ImagePixels(const QString &fileName, int &width, int &height);

// ---- Word package ---------------------------------------------------------

// Writes the zadadazeru (or, in notes mode, the notes) as a Word document
// through FileName + ".part", which is re-read, flushed and renamed over
// FileName. Raises on failure; the target is then untouched.
void ExportDocx(const TNvProject &project, const QString &fileName, const TNvDocxOptions &options);

// The parts of the package, each a whole XML part.
QByteArray DocumentXml(const TNvProject &project, const TNvDocxOptions &options, QStringList *pictureFiles);
QByteArray StylesXml(const TNvDocxOptions &options);
QByteArray HeaderXml(const QString &author, const QString &title, bool empty);
QByteArray ContentTypesXml(bool titlePage);
QByteArray CorePropertiesXml(const TNvProject &project, const QString &createdUtc);
