// Word import. The document part is read as a stream straight out of the
// package, paragraph by paragraph, so memory follows the text and not the
// XML around it (a run per word costs some fifty bytes of XML a character);
// styles and core properties are small and read as trees. What the package
// may unpack to is checked against its own directory before anything is
// unpacked, and text is counted as it is read, so a bomb is refused at once
// or within its first few megabytes. All paragraphs are read first, then two
// passes decide how chapters are found, then the book is written in one pass
// with each scene held as a list of lines and joined once.
#include "nvDocxImport.h"

#include "Exceptions.h"
#include "Numbers.h"
#include "ZipArchive.h"
#include "nvInterchangePrivate.h"
#include "nvProject.h"

#include <QSet>
#include <QStringList>

#include <cstring>
#include <exception>

using namespace nvinterchange;

namespace {

// Also bounds the recursion of Walk, CollectDocParas and LeftOutObject, which call themselves
// again for nested elements.
constexpr int kMaxDepth = 256;
// The most that one Feed unpacks and hands to the XML reader.
constexpr qint64 kChunk = qint64(1) << 20;

const QString kDocumentPart = QStringLiteral("word/document.xml");
const QString kStylesPart = QStringLiteral("word/styles.xml");
const QString kCorePart = QStringLiteral("docProps/core.xml");

// Both round up, so a single byte shows as 1 and an amount just over a limit never reads as the
// limit itself.
QString MegaBytes(qint64 bytes) { return FormatCount((bytes + (1 << 20) - 1) >> 20) + QStringLiteral(" MB"); }
QString KiloBytes(qint64 bytes) { return FormatCount((bytes + 1023) >> 10) + QStringLiteral(" KB"); }

// The packing test of one part, from the archive's directory alone.
void CheckPacking(const ZipEntryInfo &entry, const TDocxLimits &limits)
{
    // Stored entries and those up to RatioCheckFrom pass without a ratio test. The ratio is a
    // whole-number division, and a compressed size of 0 counts as 1 so that it cannot divide by
    // zero. An entry of 300 MB packed into 1 MB has a ratio of 300, which is refused if MaxRatio
    // is lower.
    if (entry.size > limits.RatioCheckFrom && !entry.isStored()
        && entry.size / std::max<qint64>(entry.compressedSize, 1) > limits.MaxRatio)
        throw EInOutError(QStringLiteral("The part \"%1\" unpacks to %2 from only %3, which no real document does.")
                              .arg(entry.name, MegaBytes(entry.size), KiloBytes(entry.compressedSize)));
}

} // namespace

// ---- Package parts --------------------------------------------------------

std::optional<XmlDocument> ReadDocxPart(const QString &fileName, const QString &entryName, const TDocxLimits &limits)
{
    // Name, packing and size are tested before a byte is unpacked. Only a part that is not in the
    // package gives nullopt; a part that breaks a limit throws, so callers can tell the two apart.
    if (!IsSafeEntryName(entryName))
        throw EInOutError(QStringLiteral("The package part name \"%1\" is not allowed.").arg(entryName));
    const ZipReader zip = ZipReader::openFile(fileName);
    const int index = zip.indexOf(entryName);
    if (index < 0)
        return std::nullopt;
    const ZipEntryInfo &entry = zip.entries()[index];
    CheckPacking(entry, limits);
    if (entry.size > limits.MaxSmallPartBytes)
        throw EInOutError(QStringLiteral("The part \"%1\" unpacks to %2, far more than such a part holds.")
                              .arg(entryName, MegaBytes(entry.size)));
    // Read straight from the archive: the part is held once, and no copy
    // of it is ever written out.
    return ParseXmlTree(zip.readAt(index));
}

// ---- XML helpers ------------------------------------------------------------

QString LocalName(const XmlNode *node) { return node ? node->localName().toString() : QString(); }

// Compares local names, so w:val is found as "val" whatever prefix the document uses. A missing
// attribute and an empty one both come back empty.
QString AttrValue(const XmlNode *node, QStringView name)
{
    if (!node)
        return QString();
    for (const XmlAttribute &a : node->attributes)
        if (a.localName() == name)
            return a.value;
    return QString();
}

// Passes null through, so calls can be nested without testing each step.
const XmlNode *FindChild(const XmlNode *node, QStringView name) { return node ? node->firstChild(name) : nullptr; }

// Present keeps an element without a value apart from no element at all: <w:b/> is present with an
// empty Val, which IsOn takes as on.
TWordProp PropOf(const XmlNode *e)
{
    TWordProp p;
    if (e) {
        p.Present = true;
        p.Val = AttrValue(e, u"val");
        p.Fill = AttrValue(e, u"fill");
    }
    return p;
}

// On unless the value says otherwise: <w:b/> and w:val="1" are on, w:val="0" and w:val="false" are
// off, and a missing element is off.
bool IsOn(const TWordProp &e)
{
    if (!e.Present)
        return false;
    const QString v = AsciiLower(e.Val);
    return v != QLatin1String("0") && v != QLatin1String("false") && v != QLatin1String("none")
           && v != QLatin1String("off");
}

// Unlike IsOn, this needs a value: an underline element without one does not underline.
bool Underlines(const TWordProp &e)
{
    return e.Present && !e.Val.isEmpty() && AsciiLower(e.Val) != QLatin1String("none");
}

namespace {

// "val" + 1 of an outline level element; 0 unless that is 1 to 9.
int OutlineLevel(const QString &val)
{
    // The file counts outline levels from 0: "0" gives 1 and "8" gives 9, while "9" gives 10 and
    // so falls back to 0. A value that is no number becomes -1 and then also 0.
    bool ok = false;
    int v = val.toInt(&ok);
    if (!ok)
        v = -1;
    const int level = v + 1;
    return level >= 1 && level <= 9 ? level : 0;
}

} // namespace

// Fills the map from style id to level that ReadDocPara looks up. A style named "heading 1" to
// "heading 9" in any letter case takes its level from the digit; other paragraph styles take it
// from their outline level, if they have one. Without a styles part the map stays as it is, and no
// paragraph gets a level from its style.
void ReadHeadingStyles(const XmlDocument *styles, THeadingStyleMap &map)
{
    if (!styles)
        return;
    for (const XmlNode &style : styles->root.children) {
        if (!style.isElement() || style.localName() != u"style" || AttrValue(&style, u"type") != QLatin1String("paragraph"))
            continue;
        const QString id = AttrValue(&style, u"styleId");
        const QString name = AsciiLower(AttrValue(FindChild(&style, u"name"), u"val"));
        int level = 0;
        if (name.size() == 9 && name.startsWith(QLatin1String("heading ")) && name[8] >= u'1' && name[8] <= u'9')
            level = name[8].unicode() - u'0';
        else if (const XmlNode *outline = FindChild(FindChild(&style, u"pPr"), u"outlineLvl"))
            level = OutlineLevel(AttrValue(outline, u"val"));
        if (level > 0 && !id.isEmpty())
            map.insert(id, level);
    }
}

// Works in two passes, because a style may be based on one that comes later in the file: first
// what each style says itself is collected, then each chain is followed.
void ReadCharacterStyles(const XmlDocument *styles, TCharStyleMap &map)
{
    if (!styles)
        return;
    // Style.Given marks the bits this style decides, Style.Bits the ones it switches on; BasedOn
    // is the id of the next style in the chain.
    struct Own {
        TCharStyle Style;
        QString BasedOn;
    };
    QHash<QString, Own> own;
    for (const XmlNode &style : styles->root.children) {
        if (!style.isElement() || style.localName() != u"style" || AttrValue(&style, u"type") != QLatin1String("character"))
            continue;
        const QString id = AttrValue(&style, u"styleId");
        if (id.isEmpty())
            continue;
        Own o;
        o.BasedOn = AttrValue(FindChild(&style, u"basedOn"), u"val");
        const XmlNode *rPr = FindChild(&style, u"rPr");
        // A bit that is given but not set means switched off, as with <w:b w:val="0"/>, and keeps
        // the base style from switching it on.
        const auto decide = [&](quint32 bit, const TWordProp &prop, bool on) {
            if (!prop.Present)
                return;
            o.Style.Given |= bit;
            if (on)
                o.Style.Bits |= bit;
        };
        const TWordProp i = PropOf(FindChild(rPr, u"i")), b = PropOf(FindChild(rPr, u"b")),
                        u = PropOf(FindChild(rPr, u"u"));
        decide(fmtItalic, i, IsOn(i));
        decide(fmtBold, b, IsOn(b));
        decide(fmtUnderline, u, Underlines(u));
        own.insert(id, o);
    }
    // A style decides what it says itself; the rest comes from the style it
    // is based on, and so on up the chain. A chain that loops stops where it
    // meets itself.
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        TCharStyle resolved = it->Style;
        QSet<QString> seen{it.key()};
        for (QString next = it->BasedOn; !next.isEmpty() && !seen.contains(next);) {
            const auto base = own.constFind(next);
            if (base == own.cend())
                break;
            seen.insert(next);
            // Takes from the base only what is still undecided. If the style gives italic on and
            // its base gives italic off and bold on, open holds bold alone and the result is
            // italic and bold.
            const quint32 open = base->Style.Given & ~resolved.Given;
            resolved.Given |= open;
            resolved.Bits |= base->Style.Bits & open;
            next = base->BasedOn;
        }
        map.insert(it.key(), resolved);
    }
}

// ---- Colours --------------------------------------------------------------

int ParseHexColour(const QString &s)
{
    // Exactly six digits are accepted, so "auto" and an empty value give -1. Six digits need 24
    // bits, so a real colour cannot be negative.
    if (s.size() != 6)
        return -1;
    int v = 0;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return -1;
        v = v * 16 + digit;
    }
    return v;
}

// 0 means no colour. Missing, unreadable and greyish colours end there, so ordinary black or grey
// text is not turned into one of the book's colours.
int WordTextColour(const TWordProp &colour)
{
    if (!colour.Present)
        return 0;
    const int v = ParseHexColour(colour.Val);
    if (v < 0 || IsGreyish(quint32(v)))
        return 0;
    return NearestColour(quint32(v), TextColourRgb);
}

// A highlight element decides alone, even when it says "none"; shading is looked at only without
// one. Names not listed here, "yellow" among them, become highlight 1. White shading looks like
// bare paper and gives no highlight.
int WordHighlight(const TWordProp &highlight, const TWordProp &shading)
{
    if (highlight.Present) {
        const QString v = AsciiLower(highlight.Val);
        if (v.isEmpty() || v == QLatin1String("none"))
            return 0;
        if (v == QLatin1String("green") || v == QLatin1String("darkgreen"))
            return 2;
        if (v == QLatin1String("magenta") || v == QLatin1String("darkmagenta") || v == QLatin1String("red")
            || v == QLatin1String("darkred"))
            return 3;
        if (v == QLatin1String("cyan") || v == QLatin1String("darkcyan") || v == QLatin1String("blue")
            || v == QLatin1String("darkblue"))
            return 4;
        return 1;
    }
    if (shading.Present) {
        const int fill = ParseHexColour(shading.Fill);
        if (fill < 0 || fill == 0xFFFFFF)
            return 0;
        return NearestColour(quint32(fill), HighlightRgb);
    }
    return 0;
}

// ---- The stream -------------------------------------------------------------

TDocxStream::TDocxStream(const QByteArray &xml) : m_xml(xml) {}

// Takes over the archive entry and reads it piece by piece through Feed. The buffer can start
// uninitialized, since Feed uses only the bytes that were just read into it.
TDocxStream::TDocxStream(ZipEntryStream &&entry, qint64 maxStretch)
    : m_entry(std::make_unique<ZipEntryStream>(std::move(entry))),
      m_chunk(qsizetype(kChunk), Qt::Uninitialized),
      m_maxStretch(maxStretch)
{
}

TDocxStream::~TDocxStream() = default;

// Gives the XML reader its next chunk and returns false once the entry is used up or when there
// never was one. The entry is released as soon as it ends, so later calls return false at once.
bool TDocxStream::Feed()
{
    if (!m_entry)
        return false;
    const qint64 n = m_entry->read(m_chunk.data(), m_chunk.size());
    if (n == 0) {
        m_entry.reset();
        return false;
    }
    const char *data = m_chunk.constData();
    for (const char *p = data, *end = data + n;;) {
        const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        // Counts the bytes since the last "<" and carries the count over to the next chunk. Three
        // full chunks without a "<" therefore count as 3 MB, although each alone is 1 MB. The test
        // comes before addData, so the chunk that goes over the limit never reaches the reader.
        m_stretch += (lt ? lt : end) - p;
        if (m_stretch > m_maxStretch)
            throw EInOutError(QStringLiteral("The document holds a stretch of more than %1 of text, which no book does.")
                                  .arg(MegaBytes(m_maxStretch)));
        if (!lt)
            break;
        m_stretch = 0;
        p = lt + 1;
    }
    m_xml.addData(QByteArray(m_chunk.constData(), qsizetype(n)));
    return true;
}

// The single place where tokens are read, so depth, rule shapes and forbidden tokens are followed
// even in subtrees the callers pass over. m_depth includes an element at its start and no longer
// at its end: <a><b/></a> gives 1, 2, 1, 0.
QXmlStreamReader::TokenType TDocxStream::Next()
{
    for (;;) {
        const QXmlStreamReader::TokenType t = m_xml.readNext();
        switch (t) {
        case QXmlStreamReader::Invalid:
            // Running out of data is normal between chunks: the reader reports a premature end,
            // gets more and goes on where it stopped.
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && Feed())
                continue;
            // A reader fed in pieces cannot know that the data is complete and reports a premature
            // end even after the root element has closed. With the root closed that is the regular
            // end; before that it is damage.
            if (m_xml.error() == QXmlStreamReader::NoError
                || (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && m_rootClosed))
                return QXmlStreamReader::EndDocument;
            RaiseXmlError(m_xml);
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            CheckXmlToken(m_xml);
            break;
        case QXmlStreamReader::StartElement: {
            if (++m_depth > kMaxDepth)
                RaiseXmlTooDeep(kMaxDepth);
            // Held no longer than this: a copy kept would make the reader
            // build a new list for every element.
            const QXmlStreamAttributes attributes = m_xml.attributes();
            // An attribute hr="t" marks a shape drawn as a horizontal rule. Leaving the loop at
            // the first match counts the element once.
            for (const QXmlStreamAttribute &a : attributes)
                if (a.name() == u"hr" && a.value() == u"t") {
                    ++m_ruleShapes;
                    break;
                }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (--m_depth == 0)
                m_rootClosed = true;
            break;
        default:
            break;
        }
        return t;
    }
}

// Moves to the next direct child of the element at depth d, with the reader on the child's start.
// Whatever the caller left unread of the previous child lies deeper than d + 1 and is passed over,
// so a caller skips an element by doing nothing with it. For a parent at depth 2, children start
// at 3, and its own end leaves m_depth at 1, which ends the loop.
bool TDocxStream::NextChild(int d)
{
    for (;;) {
        switch (Next()) {
        case QXmlStreamReader::StartElement:
            if (m_depth == d + 1)
                return true;
            break;
        case QXmlStreamReader::EndElement:
            if (m_depth < d)
                return false;
            break;
        case QXmlStreamReader::EndDocument:
            return false;
        default:
            break;
        }
    }
}

// Collects all text up to the end of the element at depth d, text in nested elements included.
// charge runs before the text is added, so a limit can throw before the string grows.
void TDocxStream::ReadText(int d, QString &out, const std::function<void(qsizetype)> &charge)
{
    for (;;) {
        switch (Next()) {
        case QXmlStreamReader::Characters: {
            const QStringView text = m_xml.text();
            charge(text.size());
            out += text;
            break;
        }
        case QXmlStreamReader::EndElement:
            if (m_depth < d)
                return;
            break;
        case QXmlStreamReader::EndDocument:
            return;
        default:
            break;
        }
    }
}

// Reads from the current start tag, so it has to be called before the stream moves on to another
// token.
QString TDocxStream::Attr(QStringView localName) const
{
    const QXmlStreamAttributes attributes = m_xml.attributes();
    for (const QXmlStreamAttribute &a : attributes)
        if (a.name() == localName)
            return a.value().toString();
    return QString();
}

// ---- Runs -------------------------------------------------------------------

void TRunCollector::Add(const QString &s, quint32 fmt)
{
    // Text and Formats stay equally long, with Formats[i] for Text[i]; resize gives fmt to the new
    // entries only and leaves the earlier ones alone.
    Text += s;
    Formats.resize(Text.size(), fmt);
}

// pending is text the current run has read but not yet added to Text. Without it a paragraph made
// of one long run would look empty to the second test. The first total runs over the whole
// document, the second over this paragraph.
void TRunCollector::Charge(qsizetype units, qsizetype pending)
{
    const TDocxLimits &limits = m_reading.Limits;
    m_reading.TextRead += units;
    if (m_reading.TextRead > limits.MaxText)
        throw EInOutError(QStringLiteral("The document holds more than %1 characters of text, far more than any book.")
                              .arg(FormatCount(limits.MaxText)));
    if (Text.size() + pending + units > limits.MaxParagraphText)
        throw EInOutError(QStringLiteral("A paragraph of the document holds more than %1 characters, which no book does.")
                              .arg(FormatCount(limits.MaxParagraphText)));
}

// Reads one run in two steps: its text is gathered in pieces while its properties are noted, and
// only after the run has ended is the format worked out and each piece added. Tabs and breaks
// become plain spaces that carry no format.
void TRunCollector::Run(TDocxStream &s)
{
    const int d = s.Depth();
    TWordProp i, b, u, colour, highlight, shading;
    QString style;
    bool havePr = false, haveStyle = false;
    // The run's text, and which of its pieces take the run's format: its
    // properties may come after its text.
    QString text;
    struct Piece {
        qsizetype Start, Length;
        bool Formatted;
    };
    QList<Piece> pieces;
    const auto charge = [&](qsizetype units) { Charge(units, text.size()); };
    const auto add = [&](QStringView t, bool formatted) {
        charge(t.size());
        pieces.append({text.size(), t.size(), formatted});
        text += t;
    };
    while (s.NextChild(d)) {
        const QStringView name = s.Name();
        if (name == u"rPr") {
            // Only the first rPr counts; NextChild passes over the inside of another one.
            if (havePr)
                continue;
            havePr = true;
            const int pd = s.Depth();
            while (s.NextChild(pd)) {
                const QStringView p = s.Name();
                TWordProp *slot = p == u"i"           ? &i
                                  : p == u"b"         ? &b
                                  : p == u"u"         ? &u
                                  : p == u"color"     ? &colour
                                  : p == u"highlight" ? &highlight
                                  : p == u"shd"       ? &shading
                                                      : nullptr;
                // The first element of each kind wins. Older properties kept inside a tracked
                // change lie one level deeper, so this loop does not meet them.
                if (slot && !slot->Present) {
                    slot->Present = true;
                    slot->Val = s.Attr(u"val");
                    slot->Fill = s.Attr(u"fill");
                } else if (p == u"rStyle" && !haveStyle) {
                    haveStyle = true;
                    style = s.Attr(u"val");
                }
            }
        } else if (name == u"t") {
            // ReadText appends straight to text, so the piece is known only from the length before
            // and after.
            const qsizetype start = text.size();
            s.ReadText(s.Depth(), text, charge);
            pieces.append({start, text.size() - start, true});
        } else if (name == u"tab" || name == u"cr") {
            add(u" ", false);
        } else if (name == u"br") {
            // A page break adds nothing; line and column breaks become a space, so the words
            // around them do not run together.
            if (s.Attr(u"type") != QLatin1String("page"))
                add(u" ", false);
        } else if (name == u"noBreakHyphen") {
            add(u"-", true);
        } else if (name == u"footnoteReference" || name == u"endnoteReference") {
            ++m_reading.Notes;
        } else if (name == u"commentReference") {
            ++m_reading.Comments;
        } else if (name == u"drawing" || name == u"pict" || name == u"object" || name == u"AlternateContent") {
            LeftOutObject(s);
        }
    }

    // Direct properties win over the character style's.
    const TCharStyle *cs = nullptr;
    if (!style.isEmpty()) {
        const auto it = m_reading.CharacterStyles.constFind(style);
        if (it != m_reading.CharacterStyles.cend())
            cs = &*it;
    }
    // A property written on the run decides even when it switches something off: <w:b w:val="0"/>
    // makes a run plain inside a bold character style. Without one the style decides, if it gives
    // the bit.
    const auto decide = [&](quint32 bit, const TWordProp &direct, bool on) -> quint32 {
        if (direct.Present)
            return on ? bit : 0;
        return cs && (cs->Given & bit) ? cs->Bits & bit : 0;
    };
    quint32 fmt = decide(fmtItalic, i, IsOn(i)) | decide(fmtBold, b, IsOn(b)) | decide(fmtUnderline, u, Underlines(u));
    // The low bits hold the style flags, the colour starts at bit 4 and the highlight at bit 8:
    // colour 3 with highlight 1 adds 0x130.
    fmt |= quint32(WordTextColour(colour)) << 4;
    fmt |= quint32(WordHighlight(highlight, shading)) << 8;
    for (const Piece &piece : pieces)
        Add(text.mid(piece.Start, piece.Length), piece.Formatted ? fmt : 0);
}

// A picture, drawing or text box: the book holds none of them, so it is
// counted for the writer. A shape drawn as a horizontal rule is a scene
// break, not something left out; the fallback of an alternate content is
// the same object again.
void TRunCollector::LeftOutObject(TDocxStream &s)
{
    // Reads the object to its end and adds to one counter at most: a text box if one is found
    // inside, otherwise a picture, or nothing when a rule shape was met.
    const int d = s.Depth();
    const int rulesBefore = s.RuleShapes();
    bool textBox = false;
    const std::function<void(int)> scan = [&](int depth) {
        while (s.NextChild(depth)) {
            const QStringView name = s.Name();
            // Nothing inside is examined, so a text box given in both forms is found once. Rule
            // shapes in it still count, because Next sees each element it passes.
            if (name == u"Fallback")
                continue;
            if (name == u"txbxContent")
                textBox = true;
            scan(s.Depth());
        }
    };
    scan(d);
    if (textBox)
        ++m_reading.TextBoxes;
    else if (s.RuleShapes() == rulesBefore)
        ++m_reading.Pictures;
}

// Chooses what to do with one child of a paragraph or of an element wrapped around runs. Unknown
// elements, such as links and inserted text, are walked through so that the runs inside them are
// found; the ones named in the empty branch are passed over by the caller's next NextChild.
void TRunCollector::Child(TDocxStream &s)
{
    const QStringView name = s.Name();
    if (name == u"r") {
        Run(s);
    } else if (name == u"footnoteReference" || name == u"endnoteReference") {
        ++m_reading.Notes;
    } else if (name == u"del" || name == u"moveFrom" || name == u"pPr" || name == u"commentRangeStart") {
        // Text the writer deleted or moved elsewhere is not read; the
        // moved text is read where it arrived (moveTo).
    } else {
        Walk(s);
    }
}

// Walk and Child call each other once per nesting level.
void TRunCollector::Walk(TDocxStream &s)
{
    const int d = s.Depth();
    while (s.NextChild(d))
        Child(s);
}

// ---- Paragraphs ---------------------------------------------------------------

void ReadDocPara(TDocPara &p, TDocxStream &s, TDocxReading &reading)
{
    // Reads the paragraph to its end first and judges it afterwards, since level, alignment and
    // markup depend on properties and text together. The result holds the plain text for
    // recognising titles and breaks, and the markup for writing.
    p = TDocPara();
    const int d = s.Depth();
    const int rulesBefore = s.RuleShapes();
    TRunCollector runs(reading);
    bool havePPr = false, haveStyle = false, haveJc = false, border = false;
    QString styleId, jc;
    std::optional<QString> outline;
    while (s.NextChild(d)) {
        if (s.Name() != u"pPr") {
            runs.Child(s);
            continue;
        }
        // As with runs, the first pPr counts and a second one is ignored.
        if (havePPr)
            continue;
        havePPr = true;
        const int pd = s.Depth();
        while (s.NextChild(pd)) {
            const QStringView name = s.Name();
            if (name == u"pStyle" && !haveStyle) {
                haveStyle = true;
                styleId = s.Attr(u"val");
            } else if (name == u"outlineLvl" && !outline) {
                outline = s.Attr(u"val");
            } else if (name == u"jc" && !haveJc) {
                haveJc = true;
                jc = s.Attr(u"val");
            } else if (name == u"pBdr") {
                border = true;
            }
        }
    }

    if (haveStyle) {
        // "SceneHeading2" has 13 characters with the digit at index 12 and gives level 2. Such a
        // style sets SceneHeadingLevel and leaves HeadingLevel at 0, so these paragraphs can never
        // start a chapter.
        if (styleId.size() == 13 && styleId.startsWith(QLatin1String("SceneHeading")) && styleId[12] >= u'1'
            && styleId[12] <= u'3')
            p.SceneHeadingLevel = styleId[12].unicode() - u'0';
        else
            p.HeadingLevel = reading.HeadingStyles.value(styleId, 0);
    }
    // The paragraph's own outline level is used only when its style gave no level.
    if (p.HeadingLevel == 0 && p.SceneHeadingLevel == 0 && outline)
        p.HeadingLevel = OutlineLevel(*outline);
    if (haveJc) {
        p.Centred = jc == QLatin1String("center");
        p.Right = jc == QLatin1String("right") || jc == QLatin1String("end");
    }
    // Either a paragraph border or a rule shape met while this paragraph was read; comparing with
    // the count at the start leaves out rules of earlier paragraphs.
    p.Rule = border || s.RuleShapes() > rulesBefore;

    p.PlainText = Trim(runs.Text);
    bool lossy = false;
    p.Markup = Trim(MarkupFromFormatted(runs.Text, runs.Formats, lossy, false));
    // The formatting could not be written as markup and was dropped; an empty paragraph has
    // nothing to lose and is not counted.
    p.Tangled = lossy && !p.PlainText.isEmpty();
    if (p.HeadingLevel > 0 && !p.PlainText.isEmpty()) {
        // A heading that carries no chapter becomes a bold line. Bold is added
        // to every character so that bold runs of its own cannot cancel it.
        TFormatWords bold = runs.Formats;
        for (quint32 &f : bold)
            f |= fmtBold;
        bool boldLossy = false;
        const QString markup = Trim(MarkupFromFormatted(runs.Text, bold, boldLossy, false));
        // If the all-bold version cannot be written either, the markers are put around the
        // ordinary markup.
        p.BoldMarkup = boldLossy ? QLatin1String("**") + p.Markup + QLatin1String("**") : markup;
    }
}

// Goes down into any other container, such as a table and its cells, so the paragraphs there join
// the list in document order. Section properties hold no text and are passed over.
void CollectDocParas(TDocxStream &s, TDocxReading &reading, QList<TDocPara> &paras)
{
    const int d = s.Depth();
    while (s.NextChild(d)) {
        const QStringView name = s.Name();
        if (name == u"p") {
            if (paras.size() >= reading.Limits.MaxParagraphs)
                throw EInOutError(QStringLiteral("The document holds more than %1 paragraphs, far more than any book.")
                                      .arg(FormatCount(reading.Limits.MaxParagraphs)));
            // The entry is added first and filled in place. The reference stays valid because
            // ReadDocPara does not touch the list.
            paras.append(TDocPara());
            ReadDocPara(paras.last(), s, reading);
        } else if (name != u"sectPr") {
            CollectDocParas(s, reading, paras);
        }
    }
}

namespace {

// The lower-cased, trimmed title, or nothing when it is too long to be one.
std::optional<QString> TitleForm(const QString &s)
{
    // The limit counts UTF-8 bytes, so a title with many letters outside ASCII reaches it with
    // fewer than 60 characters.
    const QString t = AsciiLower(Trim(s));
    if (t.toUtf8().size() > 60)
        return std::nullopt;
    return t;
}

} // namespace

// "Chapter 3" and "Prologue: Rain" match. "Chapters" does not, for want of the space, nor does
// "Prologue and after", since that word has to stand alone or be followed by a colon.
bool IsChapterTitle(const QString &s)
{
    const std::optional<QString> t = TitleForm(s);
    if (!t)
        return false;
    return t->startsWith(QLatin1String("chapter ")) || *t == QLatin1String("prologue")
           || *t == QLatin1String("epilogue") || t->startsWith(QLatin1String("prologue:"))
           || t->startsWith(QLatin1String("epilogue:"));
}

// Judges the first word after "part ", which ends at the first character that is neither digit nor
// letter a to z. "Part 2: The Road" gives "2" and matches; "Part of the plan" gives "of" and does
// not.
bool IsPartTitle(const QString &s)
{
    const std::optional<QString> t = TitleForm(s);
    if (!t || !t->startsWith(QLatin1String("part ")))
        return false;
    const QString rest = Trim(QStringView(*t).mid(5));
    qsizetype k = 0;
    while (k < rest.size()
           && ((rest[k] >= u'0' && rest[k] <= u'9') || (rest[k] >= u'a' && rest[k] <= u'z')))
        ++k;
    const QString w = rest.left(k);
    if (w.isEmpty())
        return false;
    // A word that starts with a digit has to be a number as a whole, so "2nd" fails, as does a
    // number too large for an int.
    if (w[0] >= u'0' && w[0] <= u'9') {
        bool ok = false;
        const int n = w.toInt(&ok);
        return ok && n >= 0;
    }
    static const QStringList words = {"one",    "two",     "three",  "four",  "five",   "six",
                                      "seven",  "eight",   "nine",   "ten",   "eleven", "twelve",
                                      "first",  "second",  "third",  "fourth", "fifth", "sixth",
                                      "seventh", "eighth", "ninth",  "tenth", "last",   "final"};
    if (words.contains(w))
        return true;
    // What is left has to consist of the Roman numeral letters c, i, l, v and x, as in "xiv";
    // their order is not checked.
    for (QChar c : w)
        if (c != u'c' && c != u'i' && c != u'l' && c != u'v' && c != u'x')
            return false;
    return true;
}

// Lets scene breaks be compared whatever their spacing: "* * *" and "***" become equal. 0xA0 is
// the no-break space.
QString SqueezeBlanks(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c != u' ' && c != u'\t' && c != QChar(0xA0))
            out += c;
    return out;
}

// ---- Building the book ------------------------------------------------------

namespace {

// The program's own exceptions carry their message as a QString; what() of others is taken in the
// local 8-bit encoding.
QString ErrorText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QStringLiteral("There is not enough memory to read it.");
    return QString::fromLocal8Bit(e.what());
}

// A part whose absence or damage the import can live with.
std::optional<XmlDocument> OptionalPart(const QString &fileName, const QString &entryName, const TDocxLimits &limits)
{
    // A part that breaks a limit is treated like a missing one, so bad styles cost the headings
    // and character styles but not the import.
    try {
        return ReadDocxPart(fileName, entryName, limits);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// What the package declares it will unpack to, checked before anything is
// unpacked.
void CheckPackage(const ZipReader &zip, const TDocxLimits &limits)
{
    qint64 total = 0;
    for (const QString &name : {kDocumentPart, kStylesPart, kCorePart}) {
        const int index = zip.indexOf(name);
        if (index < 0)
            continue;
        const ZipEntryInfo &entry = zip.entries()[index];
        // The other two parts get their packing test in ReadDocxPart, where OptionalPart turns a
        // failure into a missing part. Here a failure refuses the whole document.
        if (name == kDocumentPart)
            CheckPacking(entry, limits);
        total += entry.size;
    }
    if (total > limits.MaxPartBytes)
        throw EInOutError(QStringLiteral("The document unpacks to %1, far more than any book holds; at most %2 are read.")
                              .arg(MegaBytes(total), MegaBytes(limits.MaxPartBytes)));
}

// The body's paragraphs; false when the document has no body. The whole
// part is read, so damage after the body is found too.
bool ReadDocumentPart(TDocxStream &s, TDocxReading &reading, QList<TDocPara> &paras)
{
    QXmlStreamReader::TokenType t;
    // Steps over what comes before the root element, such as the XML declaration and comments. The
    // root has depth 1, hence NextChild(1) below.
    while ((t = s.Next()) != QXmlStreamReader::StartElement)
        if (t == QXmlStreamReader::EndDocument)
            throw EInOutError(QStringLiteral("The XML holds no element."));
    bool body = false;
    while (s.NextChild(1)) {
        // Only the first body is read; other children of the root are passed over.
        if (!body && s.Name() == u"body") {
            body = true;
            CollectDocParas(s, reading, paras);
        }
    }
    while (s.Next() != QXmlStreamReader::EndDocument) {
    }
    return body;
}

} // namespace

void ImportDocx(const QString &fileName, TNvProject &project, const TDocxImportOptions &options,
                TDocxImportStats &stats, const TDocxLimits &limits)
{
    // Empty paragraphs split scenes in this mode, which needs the option and no scene break text.
    // The document is read completely into paras before the project is touched, so a document that
    // cannot be read leaves the project as it was.
    const bool splitByEmpty = options.EmptyLinesSplitScenes && options.SceneBreakText.isEmpty();
    stats = TDocxImportStats();

    TDocxReading reading;
    reading.Limits = limits;
    QList<TDocPara> paras;
    bool haveDocument = true, haveBody = false;
    // Any failure in here, limits included, reaches the user as one message with the cause in
    // brackets. A missing document part gets a message of its own after the block.
    try {
        const ZipReader zip = ZipReader::openFile(fileName);
        const int index = zip.indexOf(kDocumentPart);
        haveDocument = index >= 0;
        if (haveDocument) {
            CheckPackage(zip, limits);
            // Styles first: the paragraphs need them as they are read.
            const std::optional<XmlDocument> styles = OptionalPart(fileName, kStylesPart, limits);
            ReadHeadingStyles(styles ? &*styles : nullptr, reading.HeadingStyles);
            ReadCharacterStyles(styles ? &*styles : nullptr, reading.CharacterStyles);
            // A character of text takes at most a few bytes of XML.
            TDocxStream document(zip.openAt(index), limits.MaxParagraphText * 4);
            haveBody = ReadDocumentPart(document, reading, paras);
        }
    } catch (const std::exception &e) {
        throw Exception(QStringLiteral("This file can't be read as a Word document (") + ErrorText(e) + u')');
    }
    if (!haveDocument)
        throw Exception(QStringLiteral("This file is not a Word (.docx) document."));
    if (const std::optional<XmlDocument> core = OptionalPart(fileName, kCorePart, limits)) {
        for (const XmlNode &child : core->root.children) {
            if (!child.isElement())
                continue;
            if (child.localName() == u"title")
                stats.Title = Trim(child.textContent());
            else if (child.localName() == u"creator")
                stats.Author = Trim(child.textContent());
        }
    }
    if (!haveBody)
        throw Exception(QStringLiteral("This Word document has no text."));
    stats.PicturesLeftOut = reading.Pictures;
    stats.NotesLeftOut = reading.Notes;
    stats.CommentsLeftOut = reading.Comments;
    stats.TextBoxesLeftOut = reading.TextBoxes;

    // Levels run from 1 to 9, and entry 0 stays unused. Part titles are left out, so a document
    // with "Part One" as Heading 1 and its chapters as Heading 2 gets chapterLevel 2.
    bool levelUsed[10] = {};
    for (const TDocPara &p : paras)
        if (p.HeadingLevel >= 1 && !p.PlainText.isEmpty() && !IsPartTitle(p.PlainText))
            levelUsed[p.HeadingLevel] = true;
    // Deeper levels never make chapters: with Heading 3 alone this is 0, and the search by words
    // below decides.
    const int chapterLevel = levelUsed[1] ? 1 : levelUsed[2] ? 2 : 0;
    bool byWords = false;
    if (chapterLevel == 0)
        for (const TDocPara &p : paras)
            if (p.SceneHeadingLevel == 0 && IsChapterTitle(p.PlainText)) {
                byWords = true;
                break;
            }
    if (chapterLevel > 0)
        stats.ChaptersFoundBy = QStringLiteral("Heading %1 paragraphs").arg(chapterLevel);
    else if (byWords)
        stats.ChaptersFoundBy = QStringLiteral("lines beginning \"Chapter\"");
    else
        stats.ChaptersFoundBy = QStringLiteral("none found: everything is in one chapter");

    TNvNode *chapter = nullptr;
    QString part;
    // The text before the first part or chapter gathers in one scene; its
    // blocks are joined once at the end.
    TNvNode *before = nullptr;
    QStringList beforeBlocks;
    QStringList lines;
    if (chapterLevel == 0 && !byWords) {
        chapter = project.AddChapter(QStringLiteral("Chapter 1"), -1);
        ++stats.Chapters;
    }

    // Writes the gathered lines as one scene and empties the list; blank lines at the end are
    // dropped first, and nothing is written if no text is left. The scene goes to the current
    // chapter if there is one, to the unused node when a part has begun without a chapter, and
    // otherwise into the single scene for text before the first part or chapter. Scenes in a
    // chapter are the ones counted.
    const auto flushScene = [&] {
        while (!lines.isEmpty() && IsBlank(lines.last()))
            lines.removeLast();
        if (lines.isEmpty())
            return;
        const QString text = lines.join(u'\n');
        lines.clear();
        if (IsBlank(text))
            return;
        if (!chapter && !part.isEmpty()) {
            TNvNode *scene = project.UnusedNode->AddScene(QStringLiteral("After ") + part, -1);
            scene->SetText(AddFirstLineMark(text));
        } else if (chapter) {
            TNvNode *scene = chapter->AddScene(QStringLiteral("Scene %1").arg(chapter->GetChildCount() + 1), -1);
            scene->SetText(AddFirstLineMark(text));
            ++stats.Scenes;
        } else if (!before) {
            before = project.UnusedNode->AddScene(QStringLiteral("Before the first chapter"), -1);
            beforeBlocks.append(AddFirstLineMark(text));
        } else {
            beforeBlocks.append(text);
        }
    };
    // Uses the way of finding chapters that was settled above, either by heading level or by
    // words, never both.
    const auto isChapterPara = [&](const TDocPara &p) {
        if (chapterLevel == 1 || chapterLevel == 2)
            return p.HeadingLevel == chapterLevel && !p.PlainText.isEmpty();
        return byWords && IsChapterTitle(p.PlainText);
    };
    // A part title needs a heading level, unless chapters are found by words; otherwise a body
    // line such as "Part one was easy" could open a part.
    const auto isPartPara = [&](const TDocPara &p) {
        return !p.PlainText.isEmpty() && IsPartTitle(p.PlainText) && (p.HeadingLevel > 0 || byWords);
    };
    const QString breakSqueezed = SqueezeBlanks(options.SceneBreakText);

    // The order of the tests matters: scene headings come first, and parts come before chapters
    // because a part title may have the same heading level as the chapters. flushScene has to run
    // before chapter or part changes, or the gathered text would land in the new place.
    for (const TDocPara &p : paras) {
        if (p.SceneHeadingLevel >= 1) {
            if (!p.PlainText.isEmpty()) {
                lines.append(HeadingMark(p.SceneHeadingLevel, p.Centred) + p.Markup);
                ++stats.ParagraphsWritten;
                if (p.Tangled)
                    ++stats.TangledParagraphs;
            }
        } else if (isPartPara(p)) {
            flushScene();
            project.AddPart(p.PlainText, -1);
            ++stats.Parts;
            chapter = nullptr;
            part = p.PlainText;
        } else if (isChapterPara(p)) {
            flushScene();
            part.clear();
            chapter = project.AddChapter(p.PlainText, -1);
            ++stats.Chapters;
        } else if (p.HeadingLevel == 0) {
            // An empty paragraph with a rule splits the scene, except in the mode where empty
            // paragraphs do that; there the rule is kept as a centred line.
            if (p.PlainText.isEmpty() && p.Rule) {
                if (splitByEmpty) {
                    lines.append(QStringLiteral("-> \u2500\u2500\u2500\u2500\u2500\u2500 <-"));
                    ++stats.ParagraphsWritten;
                } else {
                    flushScene();
                }
            } else if (p.PlainText.isEmpty()) {
                // Empty paragraphs at the start of a scene are dropped. As flushScene leaves the
                // list empty, several in a row make one split and no empty scenes.
                if (!lines.isEmpty()) {
                    if (options.EmptyLinesSplitScenes)
                        flushScene();
                    else
                        lines.append(QString());
                }
            } else if (!splitByEmpty && options.SceneBreakText.isEmpty() && IsBreakLine(p.PlainText)) {
                flushScene();
            } else if (!options.SceneBreakText.isEmpty() && breakSqueezed == SqueezeBlanks(p.PlainText)) {
                flushScene();
            } else {
                QString line = p.Markup;
                // Break lines do not split in this mode and are kept as text. The asterisks are
                // escaped so that they are not read as formatting: "* * *" becomes "<- \* \* \*".
                // The arrow is left out when the alignment arrows below are added.
                if (splitByEmpty && IsBreakLine(p.PlainText)) {
                    line = p.PlainText;
                    line.replace(u'*', QLatin1String("\\*"));
                    if (!p.Centred && !p.Right)
                        line = QLatin1String("<- ") + line;
                }
                if (p.Centred)
                    line = QLatin1String("-> ") + line + QLatin1String(" <-");
                else if (p.Right)
                    line = QLatin1String("-> ") + line + QLatin1String(" ->");
                if (p.Tangled)
                    ++stats.TangledParagraphs;
                lines.append(line);
                ++stats.ParagraphsWritten;
            }
        } else if (!p.PlainText.isEmpty()) {
            // A heading that starts neither part nor chapter stays in the scene as a flush bold
            // line.
            lines.append(QLatin1String("<- ") + p.BoldMarkup);
            ++stats.ParagraphsWritten;
        }
    }
    // The last scene has no break after it. before gets its text only now, because this call may
    // still add a block to it.
    flushScene();
    if (before)
        before->SetText(beforeBlocks.join(u'\n'));

    // Without a break text and without splitting by empty lines, the project keeps the setting it
    // has.
    if (splitByEmpty || !options.SceneBreakText.isEmpty())
        project.SetSceneBreak(options.SceneBreakText);
    if (!stats.Author.isEmpty())
        project.SetAuthor(stats.Author);
}
