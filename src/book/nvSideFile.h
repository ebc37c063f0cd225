// What the readers and writers of the book's XML side files ("planning.xml",
// "publication.xml", "register.xml", "scenes.xml") share: finding and
// parsing the file through the book's disk state, and a writer set up the
// same way for all of them.
#pragma once

#include "XmlTree.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

#include <optional>

class TNvProject;

// Folder + "/" + name.
QString SideFilePath(const TNvProject &book, const QString &name);

// The whole of one of the book's XML files ("project.xml" or a side file)
// at path. ENvProject "The file "name" is too large to be read." for a file
// far larger than any book's, before it is read.
QByteArray ReadBookXmlFile(const QString &path, const QString &name);

// The side file parsed, or nothing when the book's disk state does not list
// it. While the book opens, the bytes its capture read are taken. The file comes from outside the program: a DTD is refused, depth and
// node count are bounded, and a file too large to be one of ours is refused
// before it is read.
std::optional<XmlDocument> ReadSideFile(TNvProject &book, const QString &name, int maxDepth = 64);

// Writes an XML document into memory: the declaration, then the elements
// indented by two spaces.
class TSideFileWriter
{
public:
    TSideFileWriter();
    QXmlStreamWriter &xml() { return m_writer; }
    // Plain attribute, cleaned of what XML 1.0 cannot hold.
    void attribute(const QString &name, const QString &value);
    // Base64 of the UTF-8 bytes; empty for an empty text.
    void base64Attribute(const QString &name, const QString &text);
    void boolAttribute(const QString &name, bool value);
    // Ends the document and gives its bytes.
    QByteArray finish();

private:
    QByteArray m_bytes;
    QXmlStreamWriter m_writer;
};

// Walks the element children of an element, skipping text (comments were
// never kept).
template <typename F>
void ForEachChildElement(const XmlNode &node, F &&f)
{
    for (const XmlNode &child : node.children)
        if (child.isElement())
            f(child);
}
