// Finishing the PDF library's file: its document information, the names of
// its font subsets and the text maps of characters beyond U+FFFF. The file
// is cut into its objects by its own cross-reference table, the few
// dictionaries concerned are written anew, and the objects are laid out
// again behind a new table. Streams are copied byte for byte.
#include "nvPdf.h"

#include "Exceptions.h"
#include "XmlTree.h"
#include "nvExportPrivate.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

[[noreturn]] void NotOurs()
{
    throw EInOutError(QStringLiteral("The PDF could not be written completely."));
}

struct TPdfObject
{
    int Number = 0;
    qsizetype Offset = 0;
    QByteArray Bytes;  // from "N 0 obj" up to the next object
};

// A text string of the document information: UTF-16 with its byte-order
// mark, in hexadecimal, so that no character needs escaping.
QByteArray PdfText(const QString &text)
{
    QByteArray out = "<FEFF";
    for (const QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

// The dictionary part of an object: everything before its stream, if any.
QByteArray DictionaryOf(const QByteArray &object)
{
    const qsizetype at = object.indexOf("stream\n");
    return at < 0 ? object : object.left(at);
}

int Reference(const QByteArray &dictionary, const char *key)
{
    static QHash<QByteArray, QRegularExpression> patterns;
    auto it = patterns.find(key);
    if (it == patterns.end())
        it = patterns.insert(key, QRegularExpression(QRegularExpression::escape(QLatin1String(key))
                                                     + QStringLiteral("\\s*\\[?\\s*(\\d+)\\s+0\\s+R")));
    const QRegularExpressionMatch m = it->match(QString::fromLatin1(dictionary));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

bool IsSubsetTag(const QByteArray &name)
{
    if (name.size() < 8 || name[6] != '+')
        return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The glyph numbers a text map gives characters for. The library writes
// one mapping to a line.
QSet<int> MappedCodes(const QByteArray &cmap)
{
    QSet<int> mapped;
    static const QRegularExpression code(QStringLiteral("<([0-9A-Fa-f]+)>"));
    enum { None, Ranges, Chars } block = None;
    for (const QByteArray &raw : cmap.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.endsWith("beginbfrange")) {
            block = Ranges;
            continue;
        }
        if (line.endsWith("beginbfchar")) {
            block = Chars;
            continue;
        }
        if (line.startsWith("endbf")) {
            block = None;
            continue;
        }
        if (block == None)
            continue;
        auto it = code.globalMatch(QString::fromLatin1(line));
        if (!it.hasNext())
            continue;
        const int from = it.next().captured(1).toInt(nullptr, 16);
        int to = from;
        if (block == Ranges) {
            if (!it.hasNext())
                NotOurs();
            to = it.next().captured(1).toInt(nullptr, 16);
        }
        for (int c = from; c <= to && c - from < 0x10000; ++c)
            mapped.insert(c);
    }
    return mapped;
}

QByteArray Hex4(uint value) { return QByteArray::number(value, 16).rightJustified(4, '0').toUpper(); }

// The text map with entries added for the glyphs of characters beyond
// U+FFFF; unchanged when it does not agree with what was drawn.
QByteArray WithAstralCodes(const QByteArray &cmap, const QList<char32_t> &chars)
{
    const QSet<int> mapped = MappedCodes(cmap);
    QByteArray entries;
    int count = 0;
    for (int code = 1; code < chars.size(); ++code) {
        if (mapped.contains(code))
            continue;
        const char32_t cp = chars[code];
        // An unmapped glyph of a character the library maps itself means
        // the two lists do not belong together.
        if (cp < 0x10000)
            return cmap;
        entries += '<' + Hex4(uint(code)) + "> <" + Hex4(QChar::highSurrogate(cp)) + Hex4(QChar::lowSurrogate(cp))
                   + ">\n";
        ++count;
    }
    if (count == 0)
        return cmap;
    const qsizetype end = cmap.lastIndexOf("endcmap");
    if (end < 0)
        return cmap;
    // At most 100 entries to a block.
    QByteArray blocks;
    const QList<QByteArray> lines = entries.split('\n');
    for (int i = 0; i < count; i += 100) {
        const int n = qMin(100, count - i);
        blocks += QByteArray::number(n) + " beginbfchar\n";
        for (int k = 0; k < n; ++k)
            blocks += lines[i + k] + '\n';
        blocks += "endbfchar\n";
    }
    return cmap.left(end) + blocks + cmap.mid(end);
}

} // namespace

QByteArray FinishPdf(const QByteArray &pdf, const QString &title, const QString &author,
                     const QList<QList<char32_t>> &fontChars)
{
    // ---- The objects, by the cross-reference table ----
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        NotOurs();
    bool ok = false;
    const qsizetype xref = pdf.mid(startxref + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || xref <= 0 || xref >= startxref || !pdf.mid(xref).startsWith("xref"))
        NotOurs();
    const qsizetype trailerAt = pdf.indexOf("trailer", xref);
    if (trailerAt < 0 || trailerAt > startxref)
        NotOurs();
    const QList<QByteArray> table = pdf.mid(xref, trailerAt - xref).split('\n');
    const QList<QByteArray> section = table.value(1).trimmed().split(' ');
    const int first = section.value(0).toInt();
    const int size = section.value(1).toInt();
    if (first != 0 || size < 1 || table.size() < size + 2)
        NotOurs();
    QList<TPdfObject> objects;
    for (int i = 1; i < size; ++i) {
        const QByteArray entry = table[2 + i].trimmed();
        if (!entry.endsWith(" n"))
            continue;
        TPdfObject o;
        o.Number = i;
        o.Offset = entry.left(10).toLongLong(&ok);
        if (!ok || o.Offset <= 0 || o.Offset >= xref)
            NotOurs();
        objects.append(o);
    }
    std::sort(objects.begin(), objects.end(),
              [](const TPdfObject &a, const TPdfObject &b) { return a.Offset < b.Offset; });
    if (objects.isEmpty())
        NotOurs();
    QHash<int, int> byNumber;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        TPdfObject &o = objects[i];
        const qsizetype end = i + 1 < objects.size() ? objects[i + 1].Offset : xref;
        o.Bytes = pdf.mid(o.Offset, end - o.Offset);
        if (!o.Bytes.startsWith(QByteArray::number(o.Number) + " 0 obj"))
            NotOurs();
        byNumber.insert(o.Number, int(i));
    }
    const QByteArray trailer = pdf.mid(trailerAt, startxref - trailerAt);
    const int info = Reference(trailer, "/Info");
    if (!byNumber.contains(info))
        NotOurs();

    // ---- The document information ----
    {
        TPdfObject &o = objects[byNumber[info]];
        static const QRegularExpression created(QStringLiteral("/CreationDate\\s*(\\([^)]*\\))"));
        const QRegularExpressionMatch date = created.match(QString::fromLatin1(o.Bytes));
        QByteArray dict = QByteArray::number(o.Number) + " 0 obj\n<<\n/Title " + PdfText(XmlSafeText(title)) + '\n';
        if (!exportpriv::Trim(author).isEmpty())
            dict += "/Author " + PdfText(XmlSafeText(author)) + '\n';
        dict += "/Creator " + PdfText(QStringLiteral("Amblet")) + "\n/Producer " + PdfText(QStringLiteral("Amblet"))
                + '\n';
        if (date.hasMatch())
            dict += "/CreationDate " + date.captured(1).toLatin1() + '\n';
        o.Bytes = dict + ">>\nendobj\n";
    }

    // ---- Subset names: the tag of each font descriptor's name ----
    QHash<int, QByteArray> descriptorNames;
    static const QRegularExpression fontName(QStringLiteral("/FontName\\s*/([^\\s/<>\\[\\]()]+)"));
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont\\s*/([^\\s/<>\\[\\]()]+)"));
    for (const TPdfObject &o : objects) {
        const QByteArray dict = DictionaryOf(o.Bytes);
        // Only an embedded font is a subset.
        if (!dict.contains("/Type /FontDescriptor") || !dict.contains("/FontFile2"))
            continue;
        const QRegularExpressionMatch m = fontName.match(QString::fromLatin1(dict));
        if (m.hasMatch())
            descriptorNames.insert(o.Number, m.captured(1).toLatin1());
    }
    auto taggedName = [&](const QByteArray &dict) -> QByteArray {
        int descriptor = Reference(dict, "/FontDescriptor");
        if (descriptor < 0) {
            const int descendant = Reference(dict, "/DescendantFonts");
            if (byNumber.contains(descendant))
                descriptor = Reference(DictionaryOf(objects[byNumber[descendant]].Bytes), "/FontDescriptor");
        }
        return descriptorNames.value(descriptor);
    };
    QList<int> type0Fonts;
    for (TPdfObject &o : objects) {
        const QByteArray dict = DictionaryOf(o.Bytes);
        if (!dict.contains("/Type /Font"))
            continue;
        if (dict.contains("/Subtype /Type0"))
            type0Fonts.append(o.Number);
        const QByteArray tagged = taggedName(dict);
        const QRegularExpressionMatch m = baseFont.match(QString::fromLatin1(dict));
        if (!m.hasMatch() || !IsSubsetTag(tagged))
            continue;
        const QByteArray name = m.captured(1).toLatin1();
        if (IsSubsetTag(name) || tagged.mid(7) != name)
            continue;
        o.Bytes = dict.left(m.capturedStart(1)) + tagged + o.Bytes.mid(m.capturedEnd(1));
    }

    // ---- Text maps of characters beyond U+FFFF ----
    // The library numbers its fonts' objects in the order it first meets
    // them, which is the order the uses were recorded in.
    std::sort(type0Fonts.begin(), type0Fonts.end());
    for (qsizetype i = 0; i < type0Fonts.size() && i < fontChars.size(); ++i) {
        const int map = Reference(DictionaryOf(objects[byNumber[type0Fonts[i]]].Bytes), "/ToUnicode");
        if (!byNumber.contains(map))
            continue;
        TPdfObject &o = objects[byNumber[map]];
        static const QRegularExpression plain(QStringLiteral("^\\d+ 0 obj\\s*<<\\s*/Length (\\d+)\\s*>>\\s*stream\\n"));
        const QRegularExpressionMatch m = plain.match(QString::fromLatin1(o.Bytes.left(200)));
        if (!m.hasMatch())
            continue;  // compressed, or not as the library writes it
        const qsizetype length = m.captured(1).toLongLong();
        const qsizetype dataAt = m.capturedEnd(0);
        if (dataAt + length > o.Bytes.size())
            NotOurs();
        const QByteArray cmap = o.Bytes.mid(dataAt, length);
        const QByteArray fixed = WithAstralCodes(cmap, fontChars[i]);
        if (fixed == cmap)
            continue;
        o.Bytes = QByteArray::number(o.Number) + " 0 obj\n<< /Length " + QByteArray::number(fixed.size())
                  + " >>\nstream\n" + fixed + o.Bytes.mid(dataAt + length);
    }

    // ---- Laid out again ----
    QByteArray out = pdf.left(objects.first().Offset);
    QMap<int, qsizetype> offsets;
    for (const TPdfObject &o : objects) {
        offsets.insert(o.Number, out.size());
        out += o.Bytes;
    }
    const qsizetype newXref = out.size();
    out += "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        if (offsets.contains(n))
            out += QByteArray::number(offsets[n]).rightJustified(10, '0') + " 00000 n \n";
        else
            out += "0000000000 65535 f \n";
    }
    out += trailer + "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return out;
}
