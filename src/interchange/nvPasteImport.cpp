// RTF goes through the RTF reader in plain mode. HTML is read by a small tag
// reader of its own: block elements start paragraphs, a few inline elements
// and style properties switch italic, bold and underline, character
// references are decoded, and head, style and script content is dropped.
// The reader never backtracks, and its style stack finds the entry a closing
// tag restores without a search, so any input is read in linear time.
#include "nvPasteImport.h"

#include "nvInterchangePrivate.h"
#include "nvMarkup.h"
#include "nvScrivImport.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <exception>

using namespace nvinterchange;

namespace {

// A pasted fragment of one line lands inside a paragraph: it must not bring
// paragraph arrows with it.
QString StripLoneAlignment(const QString &text)
{
    // Text of several lines passes unchanged, since there each arrow belongs to a paragraph of its
    // own.
    if (text.contains(u'\n'))
        return text;
    const QString t = Trim(text);
    if (IsCentredLine(t))
        return CentredInner(t);
    if (IsRightLine(t))
        return RightInner(t);
    if (IsFlushLine(t))
        return FlushInner(t);
    // A line without marks goes back untrimmed, so the blanks at its ends survive; the trimmed
    // copy serves the tests above.
    return text;
}

// One paragraph under construction. Text and Formats must stay equally long: Append adds to both,
// CellBreak shortens and extends both, and Write cuts the same range from both. A change to one
// alone would shift every style behind it.
struct TPastePara {
    QString Text;
    TFormatWords Formats; // 0-based, one per unit
    int Align = 0;        // 0 left, 1 centred, 2 right
    // Set when a <br> finds the paragraph still empty. StartParagraph then opens a new one instead
    // of reusing this one, which is how a blank line survives.
    bool ExplicitEmpty = false;
};

// The style at the current point of the input. PushStyle copies it whole, so one closing tag
// restores all four flags together.
struct TStyleState {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Pre = false; // white-space:pre: blanks and TABs are kept as they stand
};

// Gives the value of an attribute, or an empty string when it is missing. The name, passed in
// lower case, is sought in a lower-case copy, while the value is cut from the tag itself and keeps
// its case. That works because AsciiLower leaves every position where it was.
QString TagAttribute(const QString &tag, const QString &name)
{
    const QString lower = AsciiLower(tag);
    // The blank in front makes the match begin at a name, so "data-align=" does not answer for
    // "align=".
    const QString key = u' ' + name + u'=';
    const qsizetype k = lower.indexOf(key);
    if (k < 0)
        return QString();
    const qsizetype v = k + key.size();
    const qsizetype n = tag.size();
    if (v < n && (tag[v] == u'"' || tag[v] == u'\'')) {
        const qsizetype q = tag.indexOf(tag[v], v + 1);
        // A value whose closing quote is missing runs to the end of the tag.
        const qsizetype end = q < 0 ? n : q;
        return tag.mid(v + 1, end - v - 1);
    }
    qsizetype end = v;
    while (end < n && tag[end] != u' ' && tag[end] != u'/' && tag[end] != u'>')
        ++end;
    return tag.mid(v, end - v);
}

// Gives the value in lower case and trimmed, empty when the property is missing: "Font-Weight :
// Bold; color:red" asked for "font-weight" gives "bold".
QString CssProperty(const QString &style, const QString &name)
{
    QString s = AsciiLower(style);
    s.replace(QLatin1String(" :"), QLatin1String(":"));
    const QString key = name + u':';
    const qsizetype k = s.indexOf(key);
    if (k < 0)
        return QString();
    const qsizetype v = k + key.size();
    const qsizetype e = s.indexOf(u';', v);
    // The last declaration needs no semicolon; a length of -1 takes the rest of the string.
    return Trim(QStringView(s).mid(v, e < 0 ? -1 : e - v));
}

// Takes the text between "&" and ";". An empty result means it could not be read, and Read then
// adds nothing for it.
QString DecodeEntity(const QString &entity)
{
    const QString name = AsciiLower(entity);
    if (name.size() >= 2 && name[0] == u'#') {
        // For "#x41" the digits are "41" and the code is 65, the letter A; "#65" reaches the same
        // code in base 10.
        const bool hex = name[1] == u'x';
        const QString digits = name.mid(hex ? 2 : 1);
        // The digits are checked one by one because toUInt would also take a plus sign or white
        // space around the number.
        for (QChar c : digits) {
            const bool ok = (c >= u'0' && c <= u'9') || (hex && c >= u'a' && c <= u'f');
            if (!ok)
                return QString();
        }
        bool ok = false;
        // The conversion still fails for "#x", which leaves no digits, and for a number too large
        // for the type.
        const uint code = digits.toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF)
            return QString();
        // As an ordinary blank it also falls under the folding in AddChar, so a run of these gives
        // one blank unless white space is being kept.
        if (code == 160)
            return QStringLiteral(" ");
        // A lone surrogate is no character.
        if (code >= 0xD800 && code <= 0xDFFF)
            return QString(QChar(0xFFFD));
        // 128 to 159 are control characters no text holds; pages that use
        // them mean Windows-1252, and browsers read them so.
        if (code >= 0x80 && code <= 0x9F)
            return QString(QChar(FromCp1252(code)));
        // A code above U+FFFF becomes two units, and AddText gives each its own format word.
        const char32_t cp = code;
        return QString::fromUcs4(&cp, 1);
    }
    // The standard's names are told apart by case ("&Eacute;", "&eacute;");
    // a name it lacks is tried in lower case, so "&AMP;" still reads.
    QString text = HtmlNamedReference(entity);
    if (text.isEmpty())
        text = HtmlNamedReference(name);
    // A no-break space written as a reference is an ordinary blank.
    if (text == QStringView(u"\u00a0"))
        return QStringLiteral(" ");
    return text;
}

// Returns an alignment as TPastePara::Align counts it, or -1 when the tag names none that is
// known. StartParagraph needs the difference: 0 overrides an alignment set earlier, -1 leaves it.
int BlockAlign(const QString &attributes)
{
    QString a = CssProperty(TagAttribute(attributes, QStringLiteral("style")), QStringLiteral("text-align"));
    if (a.isEmpty())
        a = AsciiLower(TagAttribute(attributes, QStringLiteral("align")));
    if (a == QLatin1String("center"))
        return 1;
    if (a == QLatin1String("right") || a == QLatin1String("end"))
        return 2;
    if (a == QLatin1String("left") || a == QLatin1String("start") || a == QLatin1String("justify"))
        return 0;
    return -1;
}

// Expects a lower-case name. Tags missing from this list, such as "ul", start no paragraph but can
// still carry a style; Tag handles "br", "td" and "th" separately.
bool IsBlockTag(const QString &name)
{
    static const QStringList blocks = {"p",  "div", "li", "h1", "h2",         "h3",
                                       "h4", "h5",  "h6", "blockquote", "tr"};
    return blocks.contains(name);
}

// Read walks the input once, handing tags to Tag and characters to AddText or AddChar. Those fill
// m_paras under the style in m_style, and Write turns the result into markup. Nothing resets the
// state, so each text needs a reader of its own.
class THtmlReader
{
public:
    QString Read(const QString &s);

private:
    // Style is what held before the tag opened, not what the tag set; restoring it is therefore
    // all a closing tag has to do.
    struct TSaved {
        TStyleState Style;
        QString Name;
    };

    // Pre has no bit here, as it steers white space and not the look of the text.
    quint32 CurrentFormat() const
    {
        return (m_style.Bold ? fmtBold : 0) | (m_style.Italic ? fmtItalic : 0)
               | (m_style.Underline ? fmtUnderline : 0);
    }
    void StartParagraph(int align);
    void AddChar(QChar c);
    void Append(QChar c);
    void CellBreak();
    void AddText(QStringView t);
    void PushStyle(const QString &name);
    void PopStyle(const QString &name);
    void ApplyStyleAttribute(const QString &attributes);
    void Tag(const QString &text);
    QString Write();

    QList<TPastePara> m_paras;
    TStyleState m_style;
    QList<TSaved> m_stack;
    // Stack positions of the entries of each name, lowest first.
    QHash<QString, QList<qsizetype>> m_where;
    // While this is set, Read drops characters and Tag ignores everything but the closing tag
    // named in m_skipName.
    bool m_skipping = false;
    QString m_skipName;
    // Starts as true so that blanks before the first text are dropped.
    bool m_lastWasBlank = true;
};

void THtmlReader::StartParagraph(int align)
{
    // An empty last paragraph is reused, so "</p><p>" makes one break and not two. In "<p>a</p><p
    // align=center>b</p>" the closing tag opens a left paragraph, and the next tag merely sets its
    // Align to 1.
    if (!m_paras.isEmpty() && m_paras.last().Text.isEmpty() && !m_paras.last().ExplicitEmpty) {
        if (align >= 0)
            m_paras.last().Align = align;
        return;
    }
    TPastePara p;
    p.Align = qMax(align, 0);
    m_paras.append(p);
    m_lastWasBlank = true;
}

// Folds runs of blanks: the second blank of "a  b" finds m_lastWasBlank set and is dropped. Text
// ahead of any block tag gets a left-aligned paragraph here.
void THtmlReader::AddChar(QChar c)
{
    if (m_paras.isEmpty())
        StartParagraph(-1);
    if (c == u' ') {
        if (m_lastWasBlank)
            return;
        m_lastWasBlank = true;
    } else {
        m_lastWasBlank = false;
    }
    Append(c);
}

// Needs a paragraph in m_paras, so callers open one first; last() on an empty list is not allowed.
void THtmlReader::Append(QChar c)
{
    TPastePara &p = m_paras.last();
    p.Text += c;
    p.Formats.append(CurrentFormat());
}

void THtmlReader::AddText(QStringView t)
{
    for (QChar c : t) {
        if (m_style.Pre && (c == u' ' || c == u'\t')) {
            // Kept as they stand; line ends still count as blanks.
            if (m_paras.isEmpty())
                StartParagraph(-1);
            Append(c);
            // A kept blank counts as text, so an ordinary blank that follows it is not folded
            // away.
            m_lastWasBlank = false;
            continue;
        }
        AddChar(c == u'\t' || c == u'\n' || c == u'\r' ? QChar(u' ') : c);
    }
}

// A browser's copy of a table row puts a TAB between its cells.
void THtmlReader::CellBreak()
{
    if (m_paras.isEmpty())
        return;
    TPastePara &p = m_paras.last();
    // The blank that markup between two cells leaves would stand before the TAB: "<td>a</td>
    // <td>b</td>" must give a, TAB, b.
    if (!p.Text.isEmpty() && p.Text.back() == u' ') {
        p.Text.chop(1);
        p.Formats.removeLast();
    }
    // In the first cell of a row the paragraph is still empty, so no line begins with a TAB made
    // here.
    if (p.Text.isEmpty())
        return;
    p.Text += u'\t';
    // The TAB carries no style, even between bold cells.
    p.Formats.append(0);
    m_lastWasBlank = true;
}

// Must run before the tag changes m_style, or the closing tag would restore the tag's own style.
// The size before the append is the position of the new entry.
void THtmlReader::PushStyle(const QString &name)
{
    m_where[name].append(m_stack.size());
    m_stack.append({m_style, name});
}

// Returns to the style before the newest open tag of that name and drops everything opened since.
// After "<b><i>", "</b>" removes both entries, so a later "</i>" finds nothing and is ignored.
void THtmlReader::PopStyle(const QString &name)
{
    const auto it = m_where.constFind(name);
    if (it == m_where.cend() || it->isEmpty())
        return;
    const qsizetype index = it->last();
    m_style = m_stack[index].Style;
    // Each entry is removed once, so closing tags cost constant time overall.
    while (m_stack.size() > index) {
        // Positions are recorded in stack order, so the top entry is the last one in the list of
        // its name; both must shrink together.
        m_where[m_stack.last().Name].removeLast();
        m_stack.removeLast();
    }
}

// Values not listed leave a flag as it was. Since Tag applies the element's own meaning first, the
// attribute wins: <b style="font-weight:normal"> ends up not bold.
void THtmlReader::ApplyStyleAttribute(const QString &attributes)
{
    const QString style = TagAttribute(attributes, QStringLiteral("style"));
    if (style.isEmpty())
        return;
    static const QStringList boldOn = {"bold", "bolder", "600", "700", "800", "900"};
    static const QStringList boldOff = {"normal", "lighter", "100", "200", "300", "400", "500"};
    const QString weight = CssProperty(style, QStringLiteral("font-weight"));
    if (boldOn.contains(weight))
        m_style.Bold = true;
    else if (boldOff.contains(weight))
        m_style.Bold = false;
    const QString fontStyle = CssProperty(style, QStringLiteral("font-style"));
    if (fontStyle == QLatin1String("italic") || fontStyle == QLatin1String("oblique"))
        m_style.Italic = true;
    else if (fontStyle == QLatin1String("normal"))
        m_style.Italic = false;
    const QString whiteSpace = CssProperty(style, QStringLiteral("white-space"));
    if (whiteSpace == QLatin1String("pre") || whiteSpace == QLatin1String("pre-wrap")
        || whiteSpace == QLatin1String("break-spaces"))
        m_style.Pre = true;
    else if (whiteSpace == QLatin1String("normal") || whiteSpace == QLatin1String("nowrap")
             || whiteSpace == QLatin1String("pre-line"))
        m_style.Pre = false;
    QString decoration = CssProperty(style, QStringLiteral("text-decoration"));
    if (decoration.isEmpty())
        decoration = CssProperty(style, QStringLiteral("text-decoration-line"));
    // The shorthand may hold more than the line, as in "underline dotted", so it is searched and
    // not compared.
    if (decoration.contains(QLatin1String("underline")))
        m_style.Underline = true;
    else if (decoration == QLatin1String("none"))
        m_style.Underline = false;
}

void THtmlReader::Tag(const QString &tagText)
{
    QString text = tagText;
    const bool closing = text.startsWith(u'/');
    if (closing)
        text.remove(0, 1);
    const bool selfClosing = !closing && text.endsWith(u'/');
    qsizetype e = 0;
    // The name ends at white space or a slash, so "br/" is read as "br".
    while (e < text.size() && text[e] != u'\t' && text[e] != u'\n' && text[e] != u'\r' && text[e] != u' '
           && text[e] != u'/')
        ++e;
    const QString name = text.left(e).toLower();
    const QString attributes = u' ' + text.mid(e);

    // Tested first, so nothing inside skipped content has an effect: within a head, "</style>"
    // does not end the skipping, "</head>" does.
    if (m_skipping) {
        if (closing && name == m_skipName)
            m_skipping = false;
        return;
    }
    if (name == QLatin1String("style") || name == QLatin1String("script") || name == QLatin1String("head")
        || name == QLatin1String("title")) {
        // A self-closing tag starts no skipping, as no closing tag would follow to end it.
        if (!closing && !selfClosing) {
            m_skipping = true;
            m_skipName = name;
        }
        return;
    }
    if (name == QLatin1String("br")) {
        if (!closing && TagAttribute(attributes, QStringLiteral("class")) == kSoftBreakClass) {
            AddChar(QChar(0x2028));
            return;
        }
        // In "a<br><br>b" the first break opens an empty second paragraph; the next one marks it
        // and opens a third, giving a blank line. With fewer than two paragraphs nothing is
        // marked, so breaks before the first text add no blank lines.
        if (m_paras.size() >= 2 && m_paras.last().Text.isEmpty())
            m_paras.last().ExplicitEmpty = true;
        StartParagraph(-1);
        return;
    }
    if (IsBlockTag(name)) {
        if (closing) {
            // Text after a closed block must not join it. If another block follows at once, it
            // takes over this empty paragraph.
            StartParagraph(-1);
            PopStyle(name);
        } else {
            StartParagraph(BlockAlign(attributes));
            PushStyle(name);
            ApplyStyleAttribute(attributes);
        }
        return;
    }
    if (closing) {
        PopStyle(name);
        return;
    }
    // It encloses no text, and an entry pushed for it would have no closing tag to remove it.
    if (selfClosing)
        return;
    if (name == QLatin1String("td") || name == QLatin1String("th"))
        CellBreak();
    PushStyle(name);
    if (name == QLatin1String("b") || name == QLatin1String("strong"))
        m_style.Bold = true;
    else if (name == QLatin1String("i") || name == QLatin1String("em") || name == QLatin1String("cite"))
        m_style.Italic = true;
    else if (name == QLatin1String("u"))
        m_style.Underline = true;
    ApplyStyleAttribute(attributes);
}

QString THtmlReader::Read(const QString &s)
{
    const qsizetype n = s.size();
    qsizetype p = 0;
    while (p < n) {
        const QChar c = s[p];
        if (c == u'<') {
            if (QStringView(s).mid(p, 4) == QLatin1String("<!--")) {
                // An unclosed comment ends the reading, but what was collected before it is still
                // written.
                const qsizetype q = s.indexOf(QLatin1String("-->"), p + 4);
                if (q < 0)
                    break;
                p = q + 3;
                continue;
            }
            const qsizetype q = s.indexOf(u'>', p + 1);
            const qsizetype end = q < 0 ? n : q;
            Tag(s.mid(p + 1, end - p - 1));
            p = q < 0 ? n : q + 1;
            continue;
        }
        if (m_skipping) {
            ++p;
            continue;
        }
        if (c == u'&') {
            qsizetype j = p + 1;
            // The bound keeps the scan short for a lone "&" in long text. A name of 31 characters
            // still fits: its ";" is at p + 32, where the loop stops.
            while (j < n && j - p <= kLongestHtmlReference && s[j] != u';' && s[j] != u'&' && s[j] != u'<'
                   && s[j] != u' ')
                ++j;
            if (j < n && s[j] == u';') {
                AddText(DecodeEntity(s.mid(p + 1, j - p - 1)));
                p = j + 1;
            } else {
                // No reference after all, as in "R&D plan": the "&" is text, and reading goes on
                // with the character right after it.
                AddChar(u'&');
                ++p;
            }
            continue;
        }
        AddText(QStringView(s).mid(p, 1));
        ++p;
    }
    return Write();
}

QString THtmlReader::Write()
{
    QStringList lines;
    for (TPastePara &p : m_paras) {
        qsizetype e = p.Text.size();
        while (e > 0 && p.Text[e - 1] == u' ')
            --e;
        qsizetype b = 0;
        while (b < e && p.Text[b] == u' ')
            ++b;
        // Empty paragraphs in a row give one blank line, and none comes before the first text.
        if (b == e) {
            if (!lines.isEmpty() && !lines.last().isEmpty())
                lines.append(QString());
            continue;
        }
        const QString text = p.Text.mid(b, e - b);
        const TFormatWords formats = p.Formats.mid(b, e - b);
        bool lossy = false;
        QString line = MarkupFromFormatted(text, formats, lossy, true);
        if (p.Align == 1)
            line = QLatin1String("-> ") + line + QLatin1String(" <-");
        else if (p.Align == 2)
            line = QLatin1String("-> ") + line + QLatin1String(" ->");
        lines.append(line);
    }
    // The closing tag of the last block has opened one more paragraph, which would otherwise leave
    // a blank line at the end.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return StripLoneAlignment(lines.join(u'\n'));
}

} // namespace

// RTF is tried first; HTML gets its turn when the RTF is empty, throws, or yields nothing but
// white space. A failure of either reader ends as an empty result and false.
bool RichPasteText(const QByteArray &rtf, const QByteArray &html, QString &markup)
{
    markup.clear();
    if (!rtf.isEmpty()) {
        try {
            markup = RtfPasteText(rtf);
        } catch (const std::exception &) {
            markup.clear();
        }
    }
    if (IsBlank(markup) && !html.isEmpty()) {
        try {
            markup = HtmlPasteText(html);
        } catch (const std::exception &) {
            markup.clear();
        }
    }
    return !IsBlank(markup);
}

QString RtfPasteText(const QByteArray &rtf)
{
    // The reader demands a counter for what it leaves out; a paste has nowhere to report it, so
    // the number is dropped.
    int skipped = 0;
    return StripLoneAlignment(RtfToText(rtf, false, QString(), nullptr, skipped, true));
}

QString HtmlPasteText(const QByteArray &html)
{
    THtmlReader reader;
    return reader.Read(QString::fromUtf8(html));
}

bool IsBookRtf(const QByteArray &rtf)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype k = rtf.indexOf("\\fs1", from);
        if (k < 0)
            return false;
        const qsizetype after = k + 4;
        if (after >= rtf.size())
            return true;
        // A further digit makes it another size: "\fs18" is passed over and the search goes on
        // behind it, while "\fs1" followed by a blank, or at the end of the data, counts.
        const char c = rtf[after];
        if (c < '0' || c > '9')
            return true;
        from = after;
    }
}
