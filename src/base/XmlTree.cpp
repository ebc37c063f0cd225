/*
 * Reads XML bytes into a tree of nodes and writes such a tree back to bytes. In parsing, each
 * token goes through the guard before it may add to the tree, so limits and refused constructs
 * stop the work early. A stack of open elements links the tokens, and a finished element moves
 * into its parent. Writing recurses over the tree and passes texts, attribute values and namespace
 * addresses through one cleaning step. Failures leave as EInOutError.
 */
#include "XmlTree.h"

#include "Exceptions.h"
#include "Numbers.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <optional>
#include <unordered_set>

namespace {

// "w:p" gives "p", and a name without a colon comes back whole. The view points into the string
// passed in and must not outlive it.
QStringView AfterColon(const QString &name)
{
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? QStringView(name) : QStringView(name).mid(colon + 1);
}

// Element and attribute names repeat endlessly in a Word part; sharing one
// QString per distinct name keeps a large tree small.
class NamePool
{
public:
    QString get(QStringView name)
    {
        // Lookup works on the view itself, so a QString is built only for a name not met before.
        // The copy returned shares its characters with the stored one.
        auto it = m_names.find(name);
        if (it == m_names.end())
            it = m_names.insert(name.toString()).first;
        return *it;
    }

private:
    struct Hash {
        using is_transparent = void;
        // A stored QString and a looked-up view must hash alike, so both are hashed as views.
        // Equal has to compare in the same form.
        size_t operator()(QStringView v) const { return qHash(v); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a == b; }
    };
    std::unordered_set<QString, Hash, Equal> m_names;
};

// True when the bytes are to be read as UTF-8: no UTF-16 or UTF-32 byte
// order or layout, and no declaration naming another encoding.
bool DeclaresUtf8(const QByteArray &data)
{
    // A zero among the first two bytes shows UTF-16 or UTF-32 without a byte order mark, as in "<"
    // stored as 3C 00. Answering false refuses nothing: ParseXmlTree then hands the raw bytes to
    // the reader.
    if (data.size() >= 2 && (data[0] == '\0' || data[1] == '\0'))
        return false;
    if (data.startsWith("\xFE\xFF") || data.startsWith("\xFF\xFE"))
        return false;
    QByteArrayView head(data);
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3);
    // Without a declaration, or with one that names no encoding, XML's default of UTF-8 applies.
    if (!head.startsWith("<?xml"))
        return true;
    const qsizetype end = head.indexOf("?>");
    if (end < 0)
        return false;
    const QByteArrayView declaration = head.first(end);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return true;
    // encoding = "name" or 'name', spaces allowed around "=".
    QByteArrayView rest = declaration.sliced(at + 8).trimmed();
    if (!rest.startsWith('='))
        return false;
    rest = rest.sliced(1).trimmed();
    if (rest.isEmpty() || (rest[0] != '"' && rest[0] != '\''))
        return false;
    // The closing quote must be the same sign as the opening one. The name is compared without
    // regard to case, so "utf-8" passes but "UTF8" does not.
    const qsizetype close = rest.indexOf(rest[0], 1);
    return close > 0 && rest.sliced(1, close - 1).compare("UTF-8", Qt::CaseInsensitive) == 0;
}

[[noreturn]] void Refuse(const QString &message)
{
    throw EInOutError(message);
}

// Answers whether XmlSafeText would change anything, stopping at the first such character. The two
// must test the same ranges: a character handled only there would be returned uncleaned.
bool NeedsCleaning(const QString &text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x20) {
            if (c != 0x09 && c != 0x0A && c != 0x0D)
                return true;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF)
                ++i;
            else
                return true;
        } else if (c >= 0xFFFE) {
            return true;
        }
    }
    return false;
}

// Names are written with the prefixes they carry, and the stored namespaceUri is not consulted. A
// prefix therefore has to be declared in the namespaces of this node or of one above it. The
// recursion goes as deep as the tree.
void WriteNode(QXmlStreamWriter &writer, const XmlNode &node)
{
    if (node.isText()) {
        XmlWriteCharacters(writer, node.text);
        return;
    }
    writer.writeStartElement(node.qualifiedName);
    for (const XmlNamespace &ns : node.namespaces) {
        // "xml" is bound by definition and may not be declared again.
        if (ns.prefix == QLatin1String("xml") || ns.prefix == QLatin1String("xmlns"))
            continue;
        if (ns.prefix.isEmpty())
            writer.writeDefaultNamespace(XmlSafeText(ns.uri));
        else
            writer.writeNamespace(XmlSafeText(ns.uri), ns.prefix);
    }
    for (const XmlAttribute &a : node.attributes)
        XmlWriteAttribute(writer, a.qualifiedName, a.value);
    for (const XmlNode &child : node.children)
        WriteNode(writer, child);
    writer.writeEndElement();
}

// Text is gathered depth first, so it comes out in document order with nothing put between the
// pieces.
void AppendText(const XmlNode &node, QString &out)
{
    if (node.isText()) {
        out += node.text;
        return;
    }
    for (const XmlNode &child : node.children)
        AppendText(child, out);
}

} // namespace

QStringView XmlAttribute::localName() const
{
    return AfterColon(qualifiedName);
}

QStringView XmlNode::localName() const
{
    return AfterColon(qualifiedName);
}

// Looks at direct children only and ignores prefixes, so "p" finds "w:p" as well as "a:p". The
// pointer is good only until the list of children changes.
const XmlNode *XmlNode::firstChild(QStringView name) const
{
    for (const XmlNode &child : children)
        if (child.isElement() && child.localName() == name)
            return &child;
    return nullptr;
}

XmlNode *XmlNode::firstChild(QStringView name)
{
    // Casting const away is sound because this overload is called on a node that is itself not
    // const.
    return const_cast<XmlNode *>(std::as_const(*this).firstChild(name));
}

// The address decides, not the prefix, so a document that binds another prefix to the same
// namespace is still matched.
const XmlNode *XmlNode::firstChildNS(QStringView uri, QStringView name) const
{
    for (const XmlNode &child : children)
        if (child.isElement() && child.namespaceUri == uri && child.localName() == name)
            return &child;
    return nullptr;
}

XmlNode *XmlNode::firstChildNS(QStringView uri, QStringView name)
{
    return const_cast<XmlNode *>(std::as_const(*this).firstChildNS(uri, name));
}

bool XmlNode::hasAttribute(QStringView name) const
{
    for (const XmlAttribute &a : attributes)
        if (a.qualifiedName == name)
            return true;
    return false;
}

// The name is matched with its prefix. A missing attribute gives an empty string, as an empty
// value does; hasAttribute tells the two apart.
QString XmlNode::attribute(QStringView name) const
{
    for (const XmlAttribute &a : attributes)
        if (a.qualifiedName == name)
            return a.value;
    return QString();
}

// The prefix is ignored, and the first match in stored order wins: with both "w:id" and "r:id"
// present, "id" gives whichever comes first.
QString XmlNode::attributeLocal(QStringView name) const
{
    for (const XmlAttribute &a : attributes)
        if (a.localName() == name)
            return a.value;
    return QString();
}

// An existing attribute keeps its place and namespace. A new one goes last with an empty
// namespaceUri, so a lookup by address would not find it, though its prefix is still written.
void XmlNode::setAttribute(const QString &name, const QString &value)
{
    for (XmlAttribute &a : attributes) {
        if (a.qualifiedName == name) {
            a.value = value;
            return;
        }
    }
    attributes.append(XmlAttribute{name, QString(), value});
}

QString XmlNode::textContent() const
{
    QString out;
    AppendText(*this, out);
    return out;
}

XmlDocument ParseXmlTree(const QByteArray &data, const XmlLimits &limits)
{
    const QString decoded = XmlDecodedUtf8(data);
    // The reader is built in place because its source, text or bytes, is known only at run time
    // and it cannot be copied. An empty decoded text leaves the decoding, and any complaint about
    // it, to the reader.
    std::optional<QXmlStreamReader> source;
    if (decoded.isEmpty())
        source.emplace(data);
    else
        source.emplace(decoded);
    QXmlStreamReader &reader = *source;
    NamePool names;
    XmlDocument document;
    XmlTokenGuard guard(limits);
    // The open elements, innermost last; each is moved into its parent when
    // it ends, so no pointer into a growing list is ever kept.
    std::vector<XmlNode> open;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Must come before the switch, so that an element or text over the limit is refused before
        // it is stored.
        guard.Check(reader);
        switch (token) {
        case QXmlStreamReader::StartDocument:
            document.standalone = reader.isStandaloneDocument();
            break;
        case QXmlStreamReader::StartElement: {
            XmlNode element;
            element.qualifiedName = names.get(reader.qualifiedName());
            element.namespaceUri = names.get(reader.namespaceUri());
            const QXmlStreamNamespaceDeclarations declarations = reader.namespaceDeclarations();
            element.namespaces.reserve(declarations.size());
            for (const QXmlStreamNamespaceDeclaration &d : declarations)
                element.namespaces.append(
                    XmlNamespace{names.get(d.prefix()), names.get(d.namespaceUri())});
            const QXmlStreamAttributes attributes = reader.attributes();
            element.attributes.reserve(attributes.size());
            for (const QXmlStreamAttribute &a : attributes)
                element.attributes.append(XmlAttribute{names.get(a.qualifiedName()),
                                                       names.get(a.namespaceUri()),
                                                       a.value().toString()});
            open.push_back(std::move(element));
            break;
        }
        case QXmlStreamReader::EndElement: {
            // The node is moved out before pop_back destroys its slot. For <a><b/></a>, b moves
            // into a at its end tag; a then leaves the stack empty and becomes the root.
            XmlNode done = std::move(open.back());
            open.pop_back();
            if (open.empty())
                document.root = std::move(done);
            else
                open.back().children.push_back(std::move(done));
            break;
        }
        case QXmlStreamReader::Characters: {
            // Whitespace between the declaration and the root is no content.
            if (open.empty())
                break;
            std::vector<XmlNode> &siblings = open.back().children;
            // The reader may deliver one text in several pieces, and a dropped comment leaves none
            // behind, so "a<!-- x -->b" becomes the single text "ab". The guard counts it as one
            // node in the same way.
            if (!siblings.empty() && siblings.back().isText()) {
                siblings.back().text += reader.text();
            } else {
                XmlNode text;
                text.kind = XmlNode::Kind::Text;
                text.text = reader.text().toString();
                siblings.push_back(std::move(text));
            }
            break;
        }
        default:
            // Comments and processing instructions are not kept.
            break;
        }
    }
    // The loop also ends when the reader meets an error, so without this call a broken document
    // would come back as a partial tree.
    guard.Finish(reader);
    return document;
}

void CheckXmlToken(const QXmlStreamReader &reader)
{
    if (reader.tokenType() == QXmlStreamReader::DTD)
        Refuse(QStringLiteral("The XML holds a document type declaration (<!DOCTYPE>), which is not accepted."));
    // Predefined entities such as &amp; arrive as plain characters. This token appears only for a
    // name the reader could not resolve.
    if (reader.tokenType() == QXmlStreamReader::EntityReference)
        Refuse(QStringLiteral("The XML refers to the entity &%1;, which is not defined.")
                   .arg(reader.name().toString()));
}

void RaiseXmlError(const QXmlStreamReader &reader)
{
    Refuse(QStringLiteral("The XML could not be read: %1 (line %2, column %3).")
               .arg(reader.errorString())
               .arg(reader.lineNumber())
               .arg(reader.columnNumber()));
}

void RaiseXmlTooDeep(int maxDepth)
{
    Refuse(QStringLiteral("The XML is nested more than %1 levels deep, which is too deep to read.").arg(maxDepth));
}

// An empty result means that the bytes are not to be read as UTF-8, that they are not valid UTF-8,
// or that there are none. The caller cannot tell which and should turn to the raw bytes.
QString XmlDecodedUtf8(const QByteArray &data)
{
    if (!DeclaresUtf8(data))
        return QString();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The conversion runs when the result is assigned to the string, so hasError has an answer
    // only after this line. A leading byte order mark is dropped by the decoder.
    QString decoded = utf8(data);
    if (utf8.hasError())
        decoded.clear();
    return decoded;
}

// Depth, node count and the text flag carry over from token to token, so it must see each token
// once and in order.
void XmlTokenGuard::Check(const QXmlStreamReader &reader)
{
    const auto countNode = [this]() {
        if (++m_nodes > m_limits.maxNodes)
            Refuse(QStringLiteral("The XML holds more than %1 elements and texts, which is too many to read.")
                       .arg(FormatCount(m_limits.maxNodes)));
    };
    const QXmlStreamReader::TokenType token = reader.tokenType();
    switch (token) {
    case QXmlStreamReader::DTD:
    case QXmlStreamReader::EntityReference:
        CheckXmlToken(reader);
        break;
    case QXmlStreamReader::StartElement:
        // Tested before the depth grows: with a limit of 2 the root and its child pass, and a
        // grandchild is refused.
        if (m_depth >= m_limits.maxDepth)
            RaiseXmlTooDeep(m_limits.maxDepth);
        countNode();
        ++m_depth;
        break;
    case QXmlStreamReader::EndElement:
        // The depth returns to 0 only when the root closes, so a root that was opened but never
        // finished does not count.
        if (--m_depth == 0)
            m_haveRoot = true;
        break;
    case QXmlStreamReader::Characters:
        // Only the first piece of a run of text counts as a node, and blanks outside the root do
        // not count.
        if (m_depth > 0 && !m_afterText)
            countNode();
        break;
    default:
        break;
    }
    // Comments and processing instructions between two texts leave them one.
    if (token != QXmlStreamReader::Comment && token != QXmlStreamReader::ProcessingInstruction)
        m_afterText = token == QXmlStreamReader::Characters && m_depth > 0;
}

void XmlTokenGuard::Finish(const QXmlStreamReader &reader) const
{
    // The reader's error comes first, since it gives a line and column; broken XML often lacks a
    // complete root as well, and that message would hide the cause.
    if (reader.hasError())
        RaiseXmlError(reader);
    if (!m_haveRoot)
        Refuse(QStringLiteral("The XML holds no element."));
}

QByteArray XmlTreeToBytes(const XmlDocument &document)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    // Indentation would add line breaks and spaces that a later parse takes for text.
    writer.setAutoFormatting(false);
    if (document.standalone)
        writer.writeStartDocument(QStringLiteral("1.0"), true);
    else
        writer.writeStartDocument(QStringLiteral("1.0"));
    // This line break stands outside the root, where ParseXmlTree drops it, so reading and writing
    // again does not pile up blanks.
    writer.writeCharacters(QStringLiteral("\n"));
    WriteNode(writer, document.root);
    writer.writeEndDocument();
    // The writer remembers a failure from any earlier call, so one check at the end covers the
    // whole tree.
    if (writer.hasError())
        throw EInOutError(QStringLiteral("The XML could not be written."));
    return out;
}

// Cleaning keeps the text readable where it can: a vertical tab or form feed becomes a space,
// other forbidden controls vanish, a lone surrogate becomes U+FFFD, and U+FFFE and U+FFFF are
// dropped. "a", 0x0B, "b", 0x01, "c" gives "a bc".
QString XmlSafeText(const QString &text)
{
    if (!NeedsCleaning(text))
        return text;
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x20) {
            if (c == 0x09 || c == 0x0A || c == 0x0D)
                out += QChar(c);
            else if (c == 0x0B || c == 0x0C)
                out += QLatin1Char(' ');
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A complete pair is copied as two units, and the index moves past the second so that
            // it is not then taken for a lone one.
            if (c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                out += QChar(c);
                out += QChar(p[++i]);
            } else {
                out += QChar(0xFFFD);
            }
        } else if (c < 0xFFFE) {
            out += QChar(c);
        }
    }
    return out;
}

void XmlWriteCharacters(QXmlStreamWriter &writer, const QString &text)
{
    const QString safe = XmlSafeText(text);
    // A reader turns a raw CR into LF; written as a reference it stays a CR.
    qsizetype from = 0;
    // Each turn writes the text before a CR, then the reference. "a\r\nb" goes out as "a", &#13;
    // and, after the loop, "\nb".
    for (qsizetype cr = safe.indexOf(QLatin1Char('\r')); cr >= 0;
         cr = safe.indexOf(QLatin1Char('\r'), from)) {
        if (cr > from)
            writer.writeCharacters(safe.mid(from, cr - from));
        writer.writeEntityReference(QStringLiteral("#13"));
        from = cr + 1;
    }
    // Any CR found moves the start to 1 or more, so 0 means there was none and the text goes out
    // whole. A text ending in CR leaves nothing more to write.
    if (from == 0)
        writer.writeCharacters(safe);
    else if (from < safe.size())
        writer.writeCharacters(safe.mid(from));
}

void XmlWriteAttribute(QXmlStreamWriter &writer, const QString &qualifiedName, const QString &value)
{
    // Only the value is cleaned; the name goes out as given and must already be a valid XML name.
    writer.writeAttribute(qualifiedName, XmlSafeText(value));
}

void XmlWriteTextElement(QXmlStreamWriter &writer, const QString &qualifiedName, const QString &text)
{
    writer.writeStartElement(qualifiedName);
    XmlWriteCharacters(writer, text);
    writer.writeEndElement();
}
