// A small element tree over QXmlStreamReader, for the few places that need a
// whole document at once (Word parts, the Scrivener binder, changing one
// attribute of a book's XML file). Unlike Qt's DOM it keeps whitespace-only
// text, attribute order and namespace prefixes as read, so a part read and
// written again is equivalent XML.
//
// Input is untrusted: a document type declaration is refused outright (that
// is where entities would be defined, so none is ever expanded), undefined
// entity references are errors, and nesting depth and node count are
// bounded. Comments and processing instructions are not kept. Errors are
// EInOutError with an English message.
//
// Every XML writer of the program passes its texts and attribute values
// through XmlSafeText (directly, or through the XmlWrite* helpers below), so
// that every file we write loads again.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <vector>

class QXmlStreamReader;
class QXmlStreamWriter;

struct XmlAttribute {
    QString qualifiedName; // "w:val", "xml:space", "id"
    QString namespaceUri;  // empty for an attribute without prefix
    QString value;
    QStringView localName() const; // the name after the first ":"
};

// A namespace declaration as it stood on an element; an empty prefix is the
// default namespace.
struct XmlNamespace {
    QString prefix;
    QString uri;
};

struct XmlNode {
    enum class Kind { Element, Text };
    Kind kind = Kind::Element;

    // Elements:
    QString qualifiedName;
    QString namespaceUri;
    QList<XmlNamespace> namespaces; // declared on this element
    QList<XmlAttribute> attributes; // in document order
    std::vector<XmlNode> children;  // elements and texts in document order

    // Texts: the characters with entities and CDATA resolved; neighbouring
    // pieces are one node.
    QString text;

    bool isElement() const { return kind == Kind::Element; }
    bool isText() const { return kind == Kind::Text; }
    QStringView localName() const; // the name after the first ":"

    // The first child element with that local name, whatever its namespace;
    // nullptr when there is none. Only direct children are searched.
    const XmlNode *firstChild(QStringView localName) const;
    XmlNode *firstChild(QStringView localName);
    // The same, also matching the namespace URI exactly (empty: no namespace).
    const XmlNode *firstChildNS(QStringView namespaceUri, QStringView localName) const;
    XmlNode *firstChildNS(QStringView namespaceUri, QStringView localName);

    bool hasAttribute(QStringView qualifiedName) const;
    // The value, or an empty string when the attribute is missing.
    QString attribute(QStringView qualifiedName) const;
    // The value of the first attribute with that local name, whatever its prefix.
    QString attributeLocal(QStringView localName) const;
    // Replaces the value in place, keeping the attribute's position, or adds
    // the attribute at the end. A new prefixed name needs its prefix declared
    // on this element or above.
    void setAttribute(const QString &qualifiedName, const QString &value);

    // All text below this node, in document order.
    QString textContent() const;
};

struct XmlDocument {
    XmlNode root;
    bool standalone = false; // the declaration said standalone="yes"
};

struct XmlLimits {
    int maxDepth = 256;          // nested elements, the root being 1
    qint64 maxNodes = 4000000;   // elements and texts together
};

// Parses a whole document. Raises EInOutError for XML that is not well
// formed, a DOCTYPE, an entity reference, or a document over the limits.
XmlDocument ParseXmlTree(const QByteArray &data, const XmlLimits &limits = XmlLimits());

// The document decoded in one pass, which Qt's reader reads twice as fast
// as bytes it decodes itself in small pieces; empty when the bytes are not
// to be read as UTF-8 (another encoding declared, or bad UTF-8), which the
// reader must then decode itself.
QString XmlDecodedUtf8(const QByteArray &data);

// The refusals of ParseXmlTree, for readers that walk a QXmlStreamReader
// themselves so that a large part is never held whole. CheckXmlToken raises
// for a DTD or an entity reference at the reader's current token;
// RaiseXmlError gives the reader's own error with its place.
void CheckXmlToken(const QXmlStreamReader &reader);
[[noreturn]] void RaiseXmlError(const QXmlStreamReader &reader);
[[noreturn]] void RaiseXmlTooDeep(int maxDepth);

// All those refusals, and the node count, token by token, for a reader
// that keeps only what it needs of a whole document.
class XmlTokenGuard
{
public:
    explicit XmlTokenGuard(const XmlLimits &limits = XmlLimits()) : m_limits(limits) {}
    // Checks the token the reader has just read: raises EInOutError for a
    // DOCTYPE, an entity reference, nesting too deep or too many nodes.
    void Check(const QXmlStreamReader &reader);
    // After the last token: raises when the reader stopped on an error or the
    // document held no element.
    void Finish(const QXmlStreamReader &reader) const;
    // Elements open after the token checked last, the root being 1.
    int Depth() const { return m_depth; }

private:
    XmlLimits m_limits;
    int m_depth = 0;
    qint64 m_nodes = 0;
    bool m_haveRoot = false;
    bool m_afterText = false; // neighbouring texts are one node
};

// Writes the document as UTF-8: an XML declaration (with standalone="yes"
// when the document had it) and a line feed, then the tree with attributes in
// their order and namespace declarations as read, then a line feed. Texts and
// values go through XmlSafeText; a carriage return in text is written as
// "&#13;" so that it reads back as itself.
QByteArray XmlTreeToBytes(const XmlDocument &document);

// Makes any text safe for XML 1.0: U+000B (Word's manual line break) and
// U+000C become a space; TAB, LF and CR stay; the other characters XML 1.0
// cannot hold (U+0000-U+0008, U+000E-U+001F, U+FFFE, U+FFFF) are removed; a
// lone surrogate becomes U+FFFD. Text that needs none of this is returned
// unchanged without a copy.
QString XmlSafeText(const QString &text);

// QXmlStreamWriter calls with XmlSafeText applied, for every writer. Text
// keeps its carriage returns as "&#13;".
void XmlWriteCharacters(QXmlStreamWriter &writer, const QString &text);
void XmlWriteAttribute(QXmlStreamWriter &writer, const QString &qualifiedName, const QString &value);
void XmlWriteTextElement(QXmlStreamWriter &writer, const QString &qualifiedName, const QString &text);
