// The PDF back end. It lays the book out itself: the document walk's
// operations become blocks (paragraphs, headings, title lines, pictures), the
// line breaker fills each text block with measured lines, and the paginator
// places the blocks on A4 or US Letter pages with 72-point margins, keeping
// headings with what follows and avoiding single first and last lines. Only
// finished lines, rules and pictures reach QPdfWriter.
//
// Fonts are TrueType files of the book's family, looked up in the Linux font
// folders (with fixed fallback families) and used through Qt's font database,
// so that the lines are measured and drawn with the very same glyphs and the
// fonts are embedded as subsets. A character the family lacks is taken from
// the installed TrueType font that fontconfig puts first for it, embedded the
// same way; one that no installed font has is drawn as the missing-glyph box.
// Measuring and drawing need a QGuiApplication.
//
// All lengths are PDF points as 32-bit floats; y grows downwards from the
// top edge of the page.
#pragma once

#include "nvDocx.h"

#include <QByteArray>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

// Style index: bit 0 bold, bit 1 italic.
inline const QString FontStyleSuffixes[4] = {QString(), QStringLiteral(" Bold"), QStringLiteral(" Italic"),
                                             QStringLiteral(" Bold Italic")};
inline const QString FallbackFontFamilies[4] = {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                                                QStringLiteral("Georgia"), QStringLiteral("DejaVu Serif")};

using TFontFiles = std::array<QString, 4>;

// The font folders searched, each ending in "/": the system's, the local
// administrator's and the user's two.
QStringList FontFolders();
// Appends every ".ttf" file below Folder, at most three folders deep.
void ScanFontFolder(const QString &folder, QStringList &list, int depth);
// The family's files by style index; True when a regular file was found.
bool FindFamilyFiles(const QString &name, TFontFiles &files);
// The book's family, else the first fallback that has a regular file; the
// answers are kept for the life of the process.
bool FindFontFiles(const QString &name, QString &found, TFontFiles &files);

struct TSeg
{
    QString Text;
    int Style = 0;
    int Size = 0;
    quint32 Fmt = 0;
    float X = 0;     // from the line's start
    float Width = 0;
};

struct TLine
{
    QList<TSeg> Segs;
    float Width = 0;
};

class TBlock
{
public:
    bool IsPicture = false;
    QList<TLine> Lines;
    int Align = 0;  // 0 left, 1 centred, 2 right
    float LeftIndent = 0, RightIndent = 0, FirstIndent = 0;
    float LineHeight = 0, Ascent = 0, Descent = 0;
    float SpaceBefore = 0, SpaceAfter = 0;
    bool PageBreakBefore = false, KeepWithNext = false, RuleAbove = false;
    quint32 Colour = 0;  // of text without a colour of its own
    QString PictureFile;
    float PictureWidth = 0, PictureHeight = 0;

    float TextHeight(int n) const { return n * LineHeight; }
    float Height() const { return IsPicture ? PictureHeight : TextHeight(int(Lines.size())); }
};

// Where the paginator put things: a line of a text block, a picture block
// or the rule above a block, with its top edge.
struct TPdfPlacement
{
    enum Kind { Line, Picture, Rule };
    Kind What = Line;
    int Block = 0;
    int LineIndex = 0;
    float Top = 0;
};

struct TPdfPage
{
    int Number = 0;          // from 1
    QString Head;            // the running head, empty when the page has none
    bool WordsLine = false;  // the title page's word count
    QList<TPdfPlacement> Items;
};

class QPainter;

class TPdfWriter : public TDocWriter
{
public:
    explicit TPdfWriter(const TNvDocxOptions &options);
    ~TPdfWriter() override;

    std::vector<std::unique_ptr<TBlock>> Blocks;
    std::array<QRawFont, 4> Fonts;
    TFontFiles FontFiles;
    float PageWidth = 595, PageHeight = 842;
    QString WordsText;
    float LineFactor = 1.15f;
    float Ascent = 0.891f, Descent = 0.216f, LineGap = 0.042f;

    bool LoadFonts(const QString &fontName);
    float TextW() const { return PageWidth - 144; }
    float Measure(QStringView s, int style, int size);
    TBlock *NewBlock(int size);

    TBlock *AddText(const QString &text, bool plain, int size, bool bold, int align, quint32 fmt, float leftIndent,
                    float firstIndent, float spaceBefore, float spaceAfter, float rightIndent);
    void BreakLines(TBlock *block, const TFmtRuns &runs, int size, bool bold);

    void TitlePage(const QString &title, const QString &author, int words, const QString &contact,
                   const QString &subtitle, const QString &series) override;
    void Heading(const QString &text) override;
    void PartHeading(const QString &text) override;
    void SceneBreak(const QString &text) override;
    void Picture(const QString &fileName, const QString &name) override;
    void Para(TDocParaKind kind, int level, const QString &text) override;
    void NoteTitle(const QString &text) override;
    void NoteHeading(const QString &text, bool chapter) override;

    // The pages the blocks fill, with the running heads for this author
    // and title.
    QList<TPdfPage> Paginate(const QString &author, const QString &title) const;
    // Writes all blocks to FileName (created without following a link).
    // Subset False draws the text as outlines instead of embedding fonts.
    void Render(const QString &fileName, const QString &author, const QString &title, bool subset);
    QByteArray RenderToBytes(const QString &author, const QString &title, bool subset);
    // Draws one page of Paginate with any painter whose unit is the point
    // (the PDF's, or an image's for a look at the layout).
    void PaintPage(QPainter &painter, const TPdfPage &page, bool subset, QHash<QString, QImage> &images);

    // The glyphs of one segment's text at Size, each placed at X plus the
    // measured width of the text before it, on the baseline; spaces,
    // no-break spaces and invisible characters are left out. One run for
    // each font the glyphs come from, in the order they first appear.
    QList<QGlyphRun> WordGlyphs(QStringView text, int style, int size, float x, float baseline);

private:
    struct Glyphs;
    struct Fallbacks;
    std::array<std::unique_ptr<Glyphs>, 4> m_glyphs;
    std::unique_ptr<Fallbacks> m_fallbacks;
    // While a PDF is drawn with embedded fonts: for each font in the order
    // of its first use, the character each of its glyphs stands for, in the
    // order of first use (glyph 0 first), as the PDF library numbers them.
    bool m_recordUses = false;
    QHash<QByteArray, int> m_useOf;
    QList<QHash<quint32, int>> m_useGlyphs;
    QList<QList<char32_t>> m_useChars;
    const QByteArray &SourceFace(int style, int source) const;
    // Where a character's glyph comes from: 0 the style's own font, n the
    // fallback font n - 1, -1 nowhere (nothing is drawn).
    void Lookup(int style, char32_t cp, int &source, quint32 &glyph, float &advance);
    const QRawFont &SourceFont(int style, int source, int size);
};

// Sets right what the PDF library writes of a finished file: the document
// information becomes the title, the author (when there is one), Creator
// and Producer "Amblet" and the library's creation date; every font subset
// is named with its six-letter tag; and the glyphs of characters beyond
// U+FFFF, which the library leaves out of the text map, are mapped so that
// their text can be copied. FontChars lists, for each font in the order of
// its first use, the character each glyph number stands for. The objects
// are laid out again with a new cross-reference table. Raises when the
// file is not of the library's making.
QByteArray FinishPdf(const QByteArray &pdf, const QString &title, const QString &author,
                     const QList<QList<char32_t>> &fontChars);

// The zadadazeru (or, in notes mode, the notes) as a PDF, through
// FileName + ".part", flushed and renamed over FileName. Raises
// "No font could be found to make the PDF with." and the file errors.
void ExportPdf(const TNvProject &project, const QString &fileName, const TNvDocxOptions &options);
