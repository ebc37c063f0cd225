// Word packages built in memory for the import tests.
#pragma once

#include "ZipArchive.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace docxtest {

inline const QByteArray WordNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

inline QByteArray Document(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document " + WordNs + "><w:body>"
           + body + "<w:sectPr><w:p><w:r><w:t>section text is not read</w:t></w:r></w:p></w:sectPr>"
           + "</w:body></w:document>";
}

// Heading 1-3 by name, and a style that is a heading by its outline level.
inline QByteArray HeadingStyles()
{
    return "<?xml version=\"1.0\"?><w:styles " + WordNs
           + "><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
             "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/></w:style>"
             "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/></w:style>"
             "</w:styles>";
}

inline QByteArray WRun(const QByteArray &text, const QByteArray &props = QByteArray())
{
    QByteArray r = "<w:r>";
    if (!props.isEmpty())
        r += "<w:rPr>" + props + "</w:rPr>";
    return r + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// A paragraph of one plain run, with paragraph properties.
inline QByteArray Para(const QByteArray &text, const QByteArray &pPr = QByteArray())
{
    QByteArray p = "<w:p>";
    if (!pPr.isEmpty())
        p += "<w:pPr>" + pPr + "</w:pPr>";
    if (!text.isEmpty())
        p += WRun(text);
    return p + "</w:p>";
}

inline QByteArray Styled(const QByteArray &styleId, const QByteArray &text, const QByteArray &more = QByteArray())
{
    return Para(text, "<w:pStyle w:val=\"" + styleId + "\"/>" + more);
}

// Writes a package of the given parts (name, bytes pairs) to path.
inline bool WritePackage(const QString &path, const QList<QPair<QString, QByteArray>> &parts)
{
    ZipWriter zip;
    for (const auto &part : parts)
        zip.add(part.first, part.second, QDateTime::currentDateTime());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(zip.toBytes()) > 0;
}

} // namespace docxtest
