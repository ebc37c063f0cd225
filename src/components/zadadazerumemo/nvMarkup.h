// The inline markup of every text in a book: paragraph tests and builders,
// the parser from markup to visible text with format words, the writer from
// formatted text back to markup, paragraph layout and display spans, and the
// edits that formatting commands, paragraph commands and typing make on the
// markup. Headless and stateless: free functions over strings and lists.
//
// Positions: the editing routines and the editor's selection count code
// points from 0; the layout results count UTF-16 units from 0; the parser's
// and writer's arrays are 1-based UTF-16 indexes, element 0 meaning nothing.
#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>

// One 32-bit format word per UTF-16 unit of formatted text: bit 0 italic,
// bit 1 bold, bit 2 underline, bits 4-7 text colour, bits 8-11 highlight,
// bits 16-23 size percent (0 for 100). Arrays of them are 1-based unless a
// routine says otherwise.
using TFormatWords = QList<quint32>;
using TIntArray = QList<int>;
// One link URL per unit, empty for none.
using TLinkArray = QList<QString>;

constexpr quint32 fmtItalic = 1;
constexpr quint32 fmtBold = 2;
constexpr quint32 fmtUnderline = 4;
constexpr quint32 fmtColourMask = 0xF0;
constexpr quint32 fmtHighlightMask = 0xF00;
constexpr quint32 fmtSizeMask = 0xFF0000;

// Layout kind of a paragraph.
enum TParaKind : qint32 {
    plNormal,
    plFlush,
    plCentred,
    plDivider,
    plHeading1,
    plHeading2,
    plHeading3,
    plCentredHeading1,
    plCentredHeading2,
    plCentredHeading3,
    plRight
};

// The mark a paragraph carries or that a paragraph command puts on it.
enum TParaMark { pmNormal, pmCentre, pmFlush, pmHeading1, pmHeading2, pmHeading3, pmRight };

// Heading sizes for levels 1 to 3, in percent of the body font size.
using THeadingScales = std::array<int, 3>;
inline constexpr THeadingScales DefaultHeadingScales = {150, 125, 100};

// Index 0 is unused so that the indexes match the format word's fields.
inline constexpr QLatin1String TextColourNames[6] = {
    QLatin1String(""),       QLatin1String("red"),    QLatin1String("blue"),
    QLatin1String("green"),  QLatin1String("orange"), QLatin1String("purple")};
inline constexpr quint32 TextColourRgb[6] = {0, 0xD01C1C, 0x1A5FD0, 0x1B8A2E, 0xE06A00, 0x8A2BB0};
inline constexpr QLatin1String HighlightNames[6] = {
    QLatin1String(""),     QLatin1String("yellow"), QLatin1String("green"),
    QLatin1String("pink"), QLatin1String("blue"),   QLatin1String("orange")};
inline constexpr quint32 HighlightRgb[6] = {0, 0xFFEB5A, 0xAEF0A8, 0xFFB8DC, 0xA8DCFF, 0xFFC27A};
// Word-processor names of the highlights; the fifth has none.
inline constexpr QLatin1String HighlightWordNames[6] = {
    QLatin1String(""),        QLatin1String("yellow"), QLatin1String("green"),
    QLatin1String("magenta"), QLatin1String("cyan"),   QLatin1String("")};

// ---- Markup text --------------------------------------------------------

// Blanks decide where inline marks open and close: U+0000 to U+0020,
// U+00A0 and U+2028.
inline bool IsSpaceW(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x20 || u == 0xA0 || u == 0x2028;
}
// The three characters a backslash can escape.
inline bool IsMarkupChar(QChar c) { return c == u'*' || c == u'_' || c == u'{'; }
bool IsStarOnlyLine(QStringView s);

// 1-based UTF-16 index of the character after the first n code points.
int CharToUtf16(QStringView s, int n);
// Number of code points before the 1-based UTF-16 index u.
int Utf16ToChar(QStringView s, int u);
// 0-based start and exclusive end of the paragraph holding offset p.
void ParagraphBounds(QStringView s, int p, int &start, int &stop);

QString DividerLine();
bool IsDividerLine(QStringView s);
QString PictureLine(QStringView name);
bool IsPictureLine(QStringView s);
bool IsBreakLine(QStringView s);
bool IsCentredLine(QStringView s);
bool IsRightLine(QStringView s);
bool IsFlushLine(QStringView s);
QString CentredInner(QStringView s);
QString RightInner(QStringView s);
QString FlushInner(QStringView s);
QString HeadingMark(int level, bool centred);
int HeadingLevel(QStringView s);
bool HeadingCentred(QStringView s);
int HeadingPrefixLength(QStringView s);
QString HeadingInner(QStringView s);
TParaKind HeadingKind(QStringView s);
int ParaHeadingLevel(TParaKind kind);
int HeadingPointSize(int base, int scale);
QString LeadingTabs(QStringView s);
TParaMark MarkOf(QStringView s);
QString UnmarkedText(QStringView s);
void SplitParagraphMarks(QStringView para, QString &prefix, QString &inner, QString &suffix);

inline int ColourOf(quint32 f) { return int((f >> 4) & 15); }
inline int HighlightOf(quint32 f) { return int((f >> 8) & 15); }
inline int SizeCode(quint32 f) { return int((f >> 16) & 255); }
inline int TextPercent(quint32 f) { return SizeCode(f) == 0 ? 100 : SizeCode(f); }

// Kind 0 colour, 1 highlight, 2 size.
QString TagName(int kind, int value);
QString OpenTag(int kind, int value);
QString CloseTag(int kind, int value);
bool ValidInlineUrl(QStringView url);

// ---- Parser -------------------------------------------------------------

// The link of every unit of a parse, 1-based like the parse's other
// arrays: element i is the URL of unit i, empty for none. Links are rare and
// long, so they are kept as the stretches of units that share one rather
// than one string per unit; reading and comparing work as on a TLinkArray.
class TParsedLinks
{
public:
    // Units First to Last (1-based, inclusive) carry Url.
    struct Run {
        qsizetype First, Last;
        QString Url;
    };

    TParsedLinks() = default;
    explicit TParsedLinks(qsizetype size) : FSize(size) {}

    qsizetype size() const { return FSize; }
    bool isEmpty() const { return FSize == 0; }
    // The URL of element I; empty outside every run.
    const QString &operator[](qsizetype i) const;
    // The same, walking forward: Run is where the last call stopped (start
    // at 0), so a walk in unit order costs what it reads.
    const QString &At(qsizetype i, qsizetype &run) const;
    const QList<Run> &Runs() const { return FRuns; }
    TLinkArray mid(qsizetype pos, qsizetype len = -1) const;
    operator TLinkArray() const { return mid(0); }
    friend bool operator==(const TParsedLinks &a, const TLinkArray &b);

    // Building, in unit order: units First to Last carry Url (units left
    // out carry none).
    void Add(qsizetype first, qsizetype last, const QString &url);

private:
    QList<Run> FRuns;
    qsizetype FSize = 0;
};

// Result of a parse. Fmt, Links and Src are 1-based: element i belongs to
// unit i of Text and element 0 means nothing. Src holds each unit's 1-based
// index in the markup parsed.
struct TParsed {
    QString Text;
    TFormatWords Fmt;
    TParsedLinks Links;
    TIntArray Src;
};

struct TFmtRun {
    QString Text;
    QString Link;
    quint32 Fmt = 0;
};
using TFmtRuns = QList<TFmtRun>;

TFmtRuns ParseRuns(QStringView markup);
TParsed Parse(QStringView markup);
TParsed ParseCore(QStringView markup);
bool ReadTag(QStringView s, int p, int &kind, int &value, bool &closing, int &next);
bool HasCloser(QStringView s, int from, int n);
bool HasUnderCloser(QStringView s, int from);
QString LinkStart(const QString &url);

// ---- Writer -------------------------------------------------------------

// Fmt here is 0-based; missing trailing words count as plain.
QString MarkupFromFormatted(const QString &text, const TFormatWords &fmt, bool &lossy, bool escape);
QString InlineLink(const QString &text, const QString &url);
bool RebuildEditedParagraph(const QString &text, TFormatWords &fmt, const TLinkArray &links,
                            QString &markup, TIntArray &pos);
QString Serialize(const QString &text, const TFormatWords &fmt, bool escape, TIntArray &pos);
void RestoreLinks(QString &markup, const QString &text, const TLinkArray &links, TIntArray &pos);
bool SameParse(const QString &markup, const QString &text, const TFormatWords &fmt);
void TidySpaces(const QString &text, TFormatWords &fmt);
quint32 Shared(quint32 a, quint32 b);
QString OpenMarkers(quint32 prev, quint32 next);
QString CloseMarkers(quint32 prev, quint32 next);
QString Asterisks(quint32 bits);

// ---- Paragraph layout and spans ------------------------------------------

struct TParaInfo {
    int Start = 0;  // 0-based UTF-16 offset
    int Length = 0; // UTF-16 units, the ending LF included
    TParaKind Kind = plNormal;
};
using TParaInfos = QList<TParaInfo>;

struct TMarkSpan {
    int Start = 0; // 0-based UTF-16 offset within the paragraph
    int Length = 0;
    quint32 Fmt = 0;
    bool IsMark = false;
    QString Link;
};
using TMarkSpans = QList<TMarkSpan>;

TParaInfos ParagraphLayout(QStringView markup);
// The same for whole paragraphs that follow others (an editor lays out
// again only what changed): AfterBreak says on the way in whether the
// paragraphs before leave a scene break waiting for its first text
// paragraph, and on the way out whether these leave one.
TParaInfos ParagraphLayout(QStringView markup, bool &afterBreak);
TMarkSpans ParagraphSpans(QStringView para);
bool MayHaveMarks(QStringView para);
bool HasHiddenSpans(const TMarkSpans &spans);
bool HiddenAt(const TMarkSpans &spans, int p);

// ---- Formatting commands on a selection ----------------------------------
// Positions here and below are 0-based code-point offsets and counts. Each
// command returns the new markup (the old one when nothing changes) with the
// new selection; Msg says why nothing changed when the writer should know.

QString ChangeFormat(const QString &markup, int selStart, int selLen, quint32 mask, quint32 value, int &newStart,
                     int &newLen, bool &changed, QString &msg, const QString &linkUrl, bool isLink);
// Bits: 1 italic, 2 bold, 4 underline.
QString ToggleFormat(const QString &markup, int selStart, int selLen, quint32 bits, int &newStart, int &newLen,
                     bool &changed, QString &msg);
QString SetTextColour(const QString &markup, int selStart, int selLen, int colour, int &newStart, int &newLen,
                      bool &changed, QString &msg);
QString SetHighlight(const QString &markup, int selStart, int selLen, int highlight, int &newStart, int &newLen,
                     bool &changed, QString &msg);
// Raises Exception for a percent outside 80 to 120.
QString SetTextPercent(const QString &markup, int selStart, int selLen, int percent, int &newStart, int &newLen,
                       bool &changed, QString &msg);
QString SetInlineLink(const QString &markup, int selStart, int selLen, const QString &url, int &newStart,
                      int &newLen, QString &msg);
quint32 SelectionStyle(const QString &markup, int selStart, int selLen, bool &centred, bool &linked);
// The common size percent: 100 for none, 0 when mixed.
int SelectionPercent(const QString &markup, int selStart, int selLen);

// ---- Paragraph editing and text conversions ------------------------------

QString ApplyParagraphMark(const QString &markup, int selStart, int selLen, TParaMark mark, bool toggle,
                           int &newStart, int &newLen, bool &changed, bool firstLineCommand,
                           bool headingCommand, bool alignLeftCommand);
// Delta +1 indents, -1 outdents.
QString IndentParagraphs(const QString &markup, int selStart, int selLen, int delta, int &newStart, int &newLen,
                         bool &changed);
QString AddFirstLineMark(const QString &text);
QString PlainTextOf(const QString &markup, int start, int len);
QString SelectionMarkup(const QString &markup, int start, int len);
QString TextToSpeak(const QString &markup, int start, int len);

// ---- Typing edits --------------------------------------------------------

quint32 CaretInlineStyle(const QString &markup, int pos);
bool InsertStyledText(const QString &markup, int pos, const QString &text, quint32 fmt, QString &newMarkup,
                      int &newPos);
// True when the key was handled here (the caller swallows it).
bool ProtectedDelete(const QString &markup, int selStart, int selLen, bool backward, QString &newMarkup,
                     int &newPos);
bool InsertSoftLineBreak(const QString &markup, int selStart, int selLen, QString &newMarkup, int &newPos);
// Return in a paragraph with marks: the paragraph is split at the caret (the
// selection replaced) so that both parts keep their formatting and their
// marks stay whole; False when the ordinary line break is right.
bool InsertParagraphBreak(const QString &markup, int selStart, int selLen, QString &newMarkup, int &newPos);
// One line of markup copied from a book editor put in place of the
// selection (within one paragraph) so that it keeps its formatting and the
// paragraph keeps its own on both sides, whatever marks meet there; False
// when the paragraph is a special line or the piece holds a paragraph break,
// a paragraph mark or no formats of its own.
bool InsertMarkupPiece(const QString &markup, int selStart, int selLen, const QString &piece, QString &newMarkup,
                       int &newPos);
// Whether two texts read the same: paragraph for paragraph the same marks
// and the same formatted words.
bool ReadsTheSame(QStringView a, QStringView b);
QString EscapeTypedMarkup(const QString &text);
