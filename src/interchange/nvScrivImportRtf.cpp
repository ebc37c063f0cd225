// The RTF reader: one pass over the bytes with a stack of group states.
// Destinations that hold no running text are skipped as whole groups;
// pictures are gathered as hexadecimal data and saved when their group
// closes. Nesting deeper than any real document is read as skipped text, so
// a crafted file cannot grow the stack without bound.
#include "nvScrivImport.h"

#include "nvInterchangePrivate.h"
#include "nvSafeFile.h"
#include "Numbers.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <chrono>
#include <cstring>

using namespace nvinterchange;

namespace {

// Counts open groups: with 1000 states on the stack, Read does not push the next "{" but only
// tallies it until its matching "}".
constexpr qsizetype kMaxGroupDepth = 1000;

// Control words with the same effect share one value. A word not in the table reads as rwNone,
// which DoControlWord ignores.
enum TRtfWord {
    rwNone,
    rwPngBlip,
    rwJpegBlip,
    rwRed,
    rwGreen,
    rwBlue,
    rwPict,
    rwColorTbl,
    rwDestination,
    rwCountedDestination,
    rwParaEnd,
    rwPard,
    rwQc,
    rwQr,
    rwQl,
    rwLi,
    rwFi,
    rwPlain,
    rwB,
    rwI,
    rwUl,
    rwUlNone,
    rwCf,
    rwCb,
    rwTab,
    rwEmDash,
    rwEnDash,
    rwLQuote,
    rwRQuote,
    rwLDblQuote,
    rwRDblQuote,
    rwBullet,
    rwUc,
    rwU,
    rwChFtn,
    rwDeleted,
    rwShp,
    rwLine,
};

// Built on the first call and only read after that. The lookup takes the whole word and minds
// case, so "blue" can't be taken for "b".
const QHash<QByteArray, TRtfWord> &WordTable()
{
    static const QHash<QByteArray, TRtfWord> table = [] {
        QHash<QByteArray, TRtfWord> t;
        // The text of these groups would otherwise land in the running text. "nonshppict" and
        // "shprslt" hold a second form of a picture or shape for older readers, and "listtext" and
        // "pntext" hold the generated bullet or number of a list item.
        const char *destinations[] = {"fonttbl",   "stylesheet", "info",        "header",     "footer",
                                      "headerl",   "headerr",    "footerl",     "footerr",    "listtable",
                                      "listoverridetable",       "nonshppict",  "object",     "revtbl",
                                      "rsidtbl",   "xmlnstbl",   "filetbl",     "themedata",  "colorschememapping",
                                      "latentstyles",            "datastore",   "pgdsctbl",   "listtext",
                                      "pntext",    "shprslt"};
        for (const char *d : destinations)
            t.insert(d, rwDestination);
        t.insert("footnote", rwCountedDestination);
        t.insert("annotation", rwCountedDestination);
        t.insert("pngblip", rwPngBlip);
        t.insert("jpegblip", rwJpegBlip);
        t.insert("red", rwRed);
        t.insert("green", rwGreen);
        t.insert("blue", rwBlue);
        t.insert("pict", rwPict);
        t.insert("colortbl", rwColorTbl);
        // Table cells and rows end a paragraph too, so that the texts of neighbouring cells don't
        // run together: "a\cell b\cell\row" reads as "a", "b" and an empty paragraph.
        for (const char *w : {"par", "cell", "row", "sect", "page"})
            t.insert(w, rwParaEnd);
        t.insert("line", rwLine);
        t.insert("deleted", rwDeleted);
        t.insert("shp", rwShp);
        t.insert("pard", rwPard);
        t.insert("qc", rwQc);
        t.insert("qr", rwQr);
        t.insert("ql", rwQl);
        // Justified text is kept as plain left-aligned text, so "\qj" must clear an earlier
        // centred or right setting just as "\ql" does.
        t.insert("qj", rwQl);
        t.insert("li", rwLi);
        t.insert("fi", rwFi);
        t.insert("plain", rwPlain);
        t.insert("b", rwB);
        t.insert("i", rwI);
        t.insert("ul", rwUl);
        t.insert("ulnone", rwUlNone);
        t.insert("cf", rwCf);
        t.insert("cb", rwCb);
        t.insert("highlight", rwCb);
        t.insert("chcbpat", rwCb);
        t.insert("tab", rwTab);
        t.insert("emdash", rwEmDash);
        t.insert("endash", rwEnDash);
        t.insert("lquote", rwLQuote);
        t.insert("rquote", rwRQuote);
        t.insert("ldblquote", rwLDblQuote);
        t.insert("rdblquote", rwRDblQuote);
        t.insert("bullet", rwBullet);
        t.insert("uc", rwUc);
        t.insert("u", rwU);
        t.insert("chftn", rwChFtn);
        return t;
    }();
    return table;
}

inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no hexadecimal digit. Read relies on this to pass over blanks
// in picture data and to notice broken escapes.
inline int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A parameter that is no 32-bit integer reads as 0.
int ParamValue(const char *p, qsizetype length)
{
    bool ok = false;
    // The bytes are wrapped, not copied, so they need no terminator. A lone "-" fails to parse as
    // well and gives 0.
    const int v = QByteArray::fromRawData(p, length).toInt(&ok);
    return ok ? v : 0;
}

// A steady clock has no fixed starting point, so the value is no time of day. It serves just to
// vary picture names between runs.
qint64 TickCount()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void TRtfReader::NewPara() { Paras.append(TPara()); }

// Alignment and indents are stamped on at the paragraph's end, so a "\qc" counts wherever it
// stands before the mark. The settings stay in force for the next paragraph, and a fresh empty
// paragraph is left as the last one.
void TRtfReader::EndPara()
{
    if (Paras.isEmpty())
        NewPara();
    TPara &p = Paras.last();
    p.Centred = m_centred;
    p.Right = m_right;
    p.LeftIndent = m_leftIndent;
    p.FirstIndent = m_firstIndent;
    NewPara();
}

// Builds the format word from the group state: bold, italic and underline in the low three bits,
// the text colour from bit 4 and the highlight from bit 8. Text and Formats must grow together,
// one word per unit, since later steps index both alike.
void TRtfReader::AddChar(QChar ch, const TRtfState &state)
{
    if (Paras.isEmpty())
        NewPara();
    quint32 fmt = 0;
    if (state.Bold)
        fmt |= fmtBold;
    if (state.Italic)
        fmt |= fmtItalic;
    if (state.Underline)
        fmt |= fmtUnderline;
    // Index 0, a negative index and one beyond the table all mean no colour. The index is looked
    // up as the character is added, so the colour table has to be read before the text that uses
    // it.
    if (state.Fg > 0 && state.Fg < ColourTable.size()) {
        const qint32 c = ColourTable[state.Fg];
        if (c != -1 && !IsGreyish(quint32(c)))
            fmt |= quint32(NearestColour(quint32(c), TextColourRgb)) << 4;
    }
    if (state.Bg > 0 && state.Bg < ColourTable.size()) {
        const qint32 c = ColourTable[state.Bg];
        // A white background counts as no highlight.
        if (c != -1 && c != 0xFFFFFF && !IsGreyish(quint32(c)))
            fmt |= quint32(NearestColour(quint32(c), HighlightRgb)) << 8;
    }
    TPara &p = Paras.last();
    p.Text += ch;
    p.Formats.append(fmt);
}

// Runs when the picture's group closes. A group without data is passed over silently; data of
// another format, or without a folder or list to go to, raises Skipped instead.
void TRtfReader::SavePicture()
{
    if (m_pictData.isEmpty())
        return;
    if (m_picExt.isEmpty() || !Pictures || PicDir.isEmpty()) {
        ++Skipped;
        return;
    }
    QString dir = PicDir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    // Pictures of one import share the folder and may be listed again later
    // (texts that several items share): a name is never used twice.
    const QString stem = dir + QStringLiteral("pic") + QString::number(TickCount() % 100000) + u'-';
    QString file;
    // The empty name forces the first round. With two pictures listed and a tick count of 1234567
    // the first name tried is "pic34567-3.png", and the number climbs until no such file exists.
    for (qsizetype n = Pictures->size() + 1; file.isEmpty() || QFileInfo::exists(file); ++n)
        file = stem + QString::number(n) + m_picExt;
    // The file is written before it is listed, so an error raised here leaves no entry for a
    // picture that was not saved.
    AtomicWriteString(file, m_pictData);
    if (Paras.isEmpty())
        NewPara();
    Pictures->append({file, int(Paras.size() - 1)});
}

// Literal characters, escapes and named symbols come through here, so one place decides whether
// they are text. The fallback count is tested first: a character that stands in for a Unicode
// escape is used up whatever the group holds.
void TRtfReader::PutChar(char16_t ch)
{
    if (m_toSkip > 0) {
        --m_toSkip;
        return;
    }
    if (m_state.Skip || m_state.InPict || m_state.Deleted)
        return;
    if (m_state.InColorTbl) {
        // A semicolon closes a colour entry. "\red255\green128\blue0;" appends 0xFF8000, while a
        // bare ";" had no component and appends -1. The components are then reset so that nothing
        // carries over into the next entry.
        if (ch != u';')
            return;
        ColourTable.append(m_colourGiven
                               ? qint32((quint32(m_red) << 16) | (quint32(m_green) << 8) | quint32(m_blue))
                               : -1);
        m_red = m_green = m_blue = 0;
        m_colourGiven = false;
        return;
    }
    AddChar(QChar(ch), m_state);
}

// The order of the tests matters. Inside a picture or colour table just their own words count;
// then come the words that open a destination, which must work in skipped groups too; the rest is
// ignored while Skip is set.
void TRtfReader::DoControlWord(const char *word, qsizetype length, int n, bool hasParam)
{
    const TRtfWord w = WordTable().value(QByteArray::fromRawData(word, length), rwNone);
    // Sizes, scaling and other picture settings are ignored. If neither format word turns up,
    // m_picExt stays empty and SavePicture counts the picture as left out.
    if (m_state.InPict) {
        if (w == rwPngBlip)
            m_picExt = QStringLiteral(".png");
        else if (w == rwJpegBlip)
            m_picExt = QStringLiteral(".jpg");
        return;
    }
    if (m_state.InColorTbl) {
        if (w == rwRed)
            m_red = n;
        else if (w == rwGreen)
            m_green = n;
        else if (w == rwBlue)
            m_blue = n;
        else
            return;
        m_colourGiven = true;
        return;
    }
    switch (w) {
    case rwPict:
        // A shape keeps its picture inside an ignorable group of settings;
        // the picture itself is read as a \shppict one is.
        if (m_state.InShape)
            m_state.Skip = false;
        // The data, the pending half byte and the extension belong to one picture and must start
        // empty, or the previous picture would leak into this one.
        m_state.InPict = true;
        m_pictData.clear();
        m_nibble = -1;
        m_picExt.clear();
        return;
    case rwColorTbl:
        m_state.InColorTbl = true;
        ColourTable.clear();
        m_red = m_green = m_blue = 0;
        m_colourGiven = false;
        return;
    case rwCountedDestination:
        // Counted before the Skip test below, because an annotation usually comes as
        // "\*\annotation", whose group Read has already marked as skipped.
        ++Skipped;
        [[fallthrough]];
    case rwDestination:
        m_state.Skip = true;
        // Without this a "\pict" inside a skipped part of a shape, such as its "\shprslt" copy,
        // would lift Skip again and the picture would be saved twice.
        m_state.InShape = false;
        return;
    default:
        break;
    }
    if (m_state.Skip)
        return;
    // A switch word without a number turns the property on: "\b" and "\b1" start bold, "\b0" ends
    // it.
    const bool on = !hasParam || n != 0;
    switch (w) {
    case rwParaEnd:
        // A paragraph mark inside deleted text was deleted with it.
        if (!m_state.Deleted)
            EndPara();
        break;
    case rwLine:
        // A line break within a paragraph becomes the Unicode line separator, so the paragraph
        // stays whole and keeps one alignment.
        PutChar(0x2028);
        break;
    case rwDeleted:
        m_state.Deleted = on;
        break;
    case rwShp:
        m_state.InShape = true;
        break;
    case rwPard:
        // Paragraph settings are members of the reader, not of the group state, so a closing brace
        // leaves them as they are and "\pard" is what resets them.
        m_centred = m_right = false;
        m_leftIndent = m_firstIndent = 0;
        break;
    case rwQc:
        m_centred = true;
        m_right = false;
        break;
    case rwQr:
        m_centred = false;
        m_right = true;
        break;
    case rwQl:
        m_centred = m_right = false;
        break;
    case rwLi:
        m_leftIndent = n;
        break;
    case rwFi:
        m_firstIndent = n;
        break;
    case rwPlain:
        // Resets the character formats alone; the deletion mark and the fallback count of the
        // group stay.
        m_state.Bold = m_state.Italic = m_state.Underline = false;
        m_state.Fg = m_state.Bg = 0;
        break;
    case rwB:
        m_state.Bold = on;
        break;
    case rwI:
        m_state.Italic = on;
        break;
    case rwUl:
        m_state.Underline = on;
        break;
    case rwUlNone:
        m_state.Underline = false;
        break;
    case rwCf:
        m_state.Fg = n;
        break;
    case rwCb:
        m_state.Bg = n;
        break;
    case rwTab:
        PutChar(u'\t');
        break;
    case rwEmDash:
        PutChar(0x2014);
        break;
    case rwEnDash:
        PutChar(0x2013);
        break;
    case rwLQuote:
        PutChar(0x2018);
        break;
    case rwRQuote:
        PutChar(0x2019);
        break;
    case rwLDblQuote:
        PutChar(0x201C);
        break;
    case rwRDblQuote:
        PutChar(0x201D);
        break;
    case rwBullet:
        PutChar(0x2022);
        break;
    case rwUc:
        m_state.UcSkip = n;
        break;
    case rwU:
        // RTF writes the code as a signed 16-bit number, so -3913 stands for 61623 (0xF0B7). A
        // character beyond 16 bits comes as two such words, one per surrogate.
        PutChar(char16_t((n < 0 ? n + 65536 : n) & 0xFFFF));
        m_toSkip = m_state.UcSkip;
        break;
    case rwChFtn:
        ++Skipped;
        break;
    default:
        break;
    }
}

// Walks the bytes once, passing control words to DoControlWord and characters to PutChar. Just the
// group state, the stack and the fallback count are reset; paragraphs, colours and Skipped build
// on what is there, which is why RtfToText makes a new reader for each text.
void TRtfReader::Read(const QByteArray &rtf)
{
    m_state = TRtfState();
    m_stack.clear();
    m_toSkip = 0;
    NewPara();
    const char *d = rtf.constData();
    const qsizetype n = rtf.size();
    // Groups opened beyond the depth limit: read through, nothing kept.
    qint64 tooDeep = 0;
    qsizetype i = 0;
    while (i < n) {
        const char c = d[i];
        // Bare line breaks merely wrap the RTF source and are no text.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        // The group that hit the limit was never pushed, so its closing brace must bring this
        // count back to 0 and not reach the stack; otherwise the outer groups would close too
        // early.
        if (tooDeep > 0) {
            if (c == '{')
                ++tooDeep;
            else if (c == '}')
                --tooDeep;
            else if (c == '\\')
                ++i; // an escaped brace does not count
            ++i;
            continue;
        }
        if (c == '{') {
            ++i;
            if (m_stack.size() >= kMaxGroupDepth) {
                tooDeep = 1;
                continue;
            }
            // The parent's state is saved before the group changes anything. The new group starts
            // with a copy, so formats and skipping are inherited.
            m_stack.append(m_state);
            // "\*" marks a destination that a reader may ignore if it doesn't know it. Such groups
            // are skipped whole except "\shppict", which wraps a picture worth reading. The length
            // is checked before the comparison so that it can't run past the end.
            if (i + 1 < n && d[i] == '\\' && d[i + 1] == '*') {
                i += 2;
                while (i < n && (d[i] == '\r' || d[i] == '\n' || d[i] == ' '))
                    ++i;
                if (!(n - i >= 8 && std::memcmp(d + i, "\\shppict", 8) == 0))
                    m_state.Skip = true;
            }
            continue;
        }
        if (c == '}') {
            ++i;
            // A closing brace without an opening one is ignored.
            if (m_stack.isEmpty())
                continue;
            const TRtfState saved = m_stack.takeLast();
            // Groups nested in a picture inherit InPict, so the picture is complete just when the
            // parent is no picture. The test needs the state of the closing group and must come
            // before it is replaced.
            if (m_state.InPict && !saved.InPict)
                SavePicture();
            m_state = saved;
            continue;
        }
        if (c == '\\') {
            ++i;
            if (i >= n)
                break;
            const char e = d[i];
            if (IsAsciiLetter(e)) {
                // A control word is letters, an optional signed number and one optional space that
                // belongs to the word. "\li720 Text" gives "li" with 720, and the text begins at
                // "T"; a second space would be text.
                const qsizetype start = i;
                while (i < n && IsAsciiLetter(d[i]))
                    ++i;
                const qsizetype wordLength = i - start;
                int param = 0;
                bool hasParam = false;
                if (i < n && (d[i] == '-' || IsAsciiDigit(d[i]))) {
                    const qsizetype p = i;
                    ++i;
                    while (i < n && IsAsciiDigit(d[i]))
                        ++i;
                    param = ParamValue(d + p, i - p);
                    hasParam = true;
                }
                if (i < n && d[i] == ' ')
                    ++i;
                DoControlWord(d + start, wordLength, param, hasParam);
                continue;
            }
            ++i;
            switch (e) {
            case '\'': {
                const int hi = i < n ? HexValue(d[i]) : -1;
                const int lo = i + 1 < n ? HexValue(d[i + 1]) : -1;
                // Steps over both digits, or over what is left at the end of the data.
                i += qMin<qsizetype>(2, n - i);
                if (m_state.InPict)
                    break;
                // A broken escape reads as a space. "\'e9" gives 14 * 16 + 9 = 233, which
                // Windows-1252 maps to "é".
                const int byte = (hi < 0 || lo < 0) ? 32 : hi * 16 + lo;
                PutChar(FromCp1252(uint(byte)));
                break;
            }
            case '\r':
            case '\n':
                // An escaped line break ends a paragraph as "\par" does. In a CR LF pair the CR
                // ends it and the LF is then dropped at the top of the loop, so the pair makes one
                // paragraph.
                if (!m_state.Skip && !m_state.InPict)
                    EndPara();
                break;
            case '\\':
            case '{':
            case '}':
                PutChar(char16_t(e));
                break;
            case '_':
                PutChar(u'-');
                break;
            case '~':
                PutChar(0xA0);
                break;
            default:
                break;
            }
            continue;
        }
        ++i;
        if (m_state.InPict) {
            // A picture in a skipped group gathers no data, so SavePicture finds nothing and
            // neither saves nor counts it.
            if (m_state.Skip)
                continue;
            const int nibble = HexValue(c);
            if (nibble < 0)
                continue;
            // The first digit of a pair waits in m_nibble, so a pair may be split by a line break:
            // "8" and then "9" give the byte 0x89.
            if (m_nibble < 0) {
                m_nibble = nibble;
            } else {
                m_pictData.append(char(m_nibble * 16 + nibble));
                m_nibble = -1;
            }
            continue;
        }
        // Without the unsigned step a byte above 127 could be sign-extended, 0xE9 becoming 0xFFE9.
        PutChar(char16_t(static_cast<unsigned char>(c)));
    }
    // Text after the last paragraph mark still needs its alignment and indents, which EndPara
    // stamps on.
    if (!Paras.last().Text.isEmpty())
        EndPara();
}

void StripScrivenerTags(TPara &p)
{
    static const QString open1 = QStringLiteral("<$Scr"), open2 = QStringLiteral("<!$Scr");
    const QString &in = p.Text;
    const qsizetype n = in.size();
    if (!in.contains(open1) && !in.contains(open2))
        return;
    // One pass: text is copied to the output unless a tag starts there. A
    // removed tag can join what stood before it with what follows into a
    // new tag; the few characters before the cut are looked at again for
    // that, as the removal-and-search-again rule would find it.
    QString text;
    TFormatWords formats;
    text.reserve(n);
    formats.reserve(n);
    // Tells whether a tag opens in the characters of head followed by the input from i on. With
    // head "<$S" and "cr_" next in the input, three characters match in head and two in the input.
    const auto opensAt = [&](QStringView head, qsizetype i) {
        for (const QString &open : {open1, open2}) {
            const qsizetype fromHead = qMin(head.size(), open.size());
            if (head.left(fromHead) != QStringView(open).left(fromHead))
                continue;
            if (QStringView(in).mid(i, open.size() - fromHead) == QStringView(open).mid(fromHead))
                return true;
        }
        return false;
    };
    qsizetype i = 0;
    while (i < n) {
        if (in[i] != u'<' || !opensAt(QStringView(), i)) {
            text += in[i];
            formats.append(i < p.Formats.size() ? p.Formats[i] : 0);
            ++i;
            continue;
        }
        for (;;) {
            // A tag that is not closed reaches to the end of the text.
            const qsizetype close = in.indexOf(u'>', i);
            i = close < 0 ? n : close + 1;
            // A tag may now begin in the last few characters kept.
            qsizetype joined = -1;
            // The longer opening has six characters, so at most five of a joined one can lie in
            // the kept text. In "a<$S<$Scr_x>cr_y>b" the first removal joins "<$S" with "cr_y>";
            // the text is cut back to "a", the loop runs again and "ab" remains.
            for (qsizetype k = qMax<qsizetype>(0, text.size() - open2.size() + 1); k < text.size(); ++k)
                if (text[k] == u'<' && opensAt(QStringView(text).mid(k), i)) {
                    joined = k;
                    break;
                }
            if (joined < 0)
                break;
            text.truncate(joined);
            formats.resize(joined);
        }
    }
    // The input is a reference to p.Text, so the text may be replaced only after the pass is over.
    p.Text = text;
    p.Formats = formats;
}

QString RtfToText(const QByteArray &rtf, bool markFlushFirst, const QString &picDir, TRtfPictures *pictures,
                  int &skipped, bool plain)
{
    TRtfReader reader;
    reader.PicDir = picDir;
    reader.Pictures = pictures;
    // The list may already hold pictures of earlier texts, whose indexes are line numbers by now
    // and must not be converted again.
    const qsizetype firstPicture = pictures ? pictures->size() : 0;
    reader.Read(rtf);
    skipped += reader.Skipped;

    QList<TPara> &paras = reader.Paras;
    // Blank paragraphs after the last one with text are dropped, while those in between stay as
    // empty lines.
    qsizetype last = -1;
    for (qsizetype i = 0; i < paras.size(); ++i)
        if (!IsBlank(paras[i].Text))
            last = i;

    QStringList lines;
    QList<int> lineOf(paras.size(), -1);
    for (qsizetype i = 0; i < paras.size(); ++i) {
        // Until a paragraph gets its own line it points to the last line written, or to -1. A
        // picture in a paragraph that yields no line thus goes after the text before it.
        lineOf[i] = int(lines.size()) - 1;
        if (i > last)
            continue;
        TPara &p = paras[i];
        StripScrivenerTags(p);
        if (plain) {
            // Keeps the three low bits, bold, italic and underline, and clears both colours.
            for (quint32 &f : p.Formats)
                f &= 7;
            p.LeftIndent = 0;
        }
        if (p.Text.isEmpty() && lines.isEmpty())
            continue;
        bool lossy = false;
        const QString s = TrimRight(MarkupFromFormatted(p.Text, p.Formats, lossy, plain));
        QString line;
        if (IsBlank(s)) {
            // an empty line
        } else if (p.Centred) {
            line = QLatin1String("-> ") + Trim(s) + QLatin1String(" <-");
        } else if (p.Right) {
            line = QLatin1String("-> ") + Trim(s) + QLatin1String(" ->");
        } else {
            const QString body = TrimLeft(s);
            int tabs = 0;
            // One tab per 720 twips, which is half an inch, held between 1 and 8: 1440 gives 2
            // tabs, 100 rounds to 0 but still gives 1, and 7200 would be 10 and gives 8.
            if (p.LeftIndent > 0)
                tabs = int(qBound<qint64>(qint64(1), RoundHalfEven(p.LeftIndent / 720.0), qint64(8)));
            // An indented block takes its tabs even as the first line, so the flush mark goes just
            // to a first line without them. A negative first-line indent counts as none.
            if (tabs > 0)
                line = QString(tabs, u'\t') + body;
            else if (markFlushFirst && lines.isEmpty() && p.FirstIndent < 1)
                line = QLatin1String("<- ") + body;
            else
                line = body;
        }
        lines.append(line);
        lineOf[i] = int(lines.size()) - 1;
    }

    if (pictures) {
        for (qsizetype k = firstPicture; k < pictures->size(); ++k) {
            TRtfPicture &pic = (*pictures)[k];
            // Turns the paragraph index into a line index. A picture in an empty first paragraph
            // gets -1 and comes before the text; an index outside the paragraphs falls back to the
            // last line.
            pic.Index = (pic.Index >= 0 && pic.Index < paras.size()) ? lineOf[pic.Index] : int(lines.size()) - 1;
        }
    }
    QString out = lines.join(u'\n');
    // A last paragraph that held nothing but a placeholder tag counted as text above but left an
    // empty line, which is cut off here.
    while (!out.isEmpty() && (out.endsWith(u'\n') || out.endsWith(u'\r')))
        out.chop(1);
    return out;
}
