// Helpers for the export tests: a writer that records the operations it is
// given, small books built in memory, and readers for what the writers wrote.
#pragma once

#include "Exceptions.h"
#include "XmlTree.h"
#include "ZipArchive.h"
#include "nvDocx.h"
#include "nvProject.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << "{";
    for (const QString &s : l)
        *os << "\n  \"" << s.toStdString() << "\"";
    *os << " }";
}

namespace publishtest {

// Every operation as one line, e.g. "Para 1 0 text" or "Break ***".
class RecordingWriter : public TDocWriter
{
public:
    explicit RecordingWriter(const TNvDocxOptions &options) : TDocWriter(options) {}
    QStringList Log;

    void TitlePage(const QString &title, const QString &author, int words, const QString &contact,
                   const QString &subtitle, const QString &series) override
    {
        Log << QStringLiteral("Title %1|%2|%3|%4|%5|%6").arg(title, author).arg(words).arg(contact, subtitle, series);
    }
    void Heading(const QString &text) override { Log << QStringLiteral("Heading ") + text; }
    void PartHeading(const QString &text) override { Log << QStringLiteral("Part ") + text; }
    void SceneBreak(const QString &text) override { Log << QStringLiteral("Break ") + text; }
    void Picture(const QString &fileName, const QString &name) override
    {
        Log << QStringLiteral("Picture ") + QFileInfoName(fileName) + QLatin1Char('|') + name;
    }
    void Para(TDocParaKind kind, int level, const QString &text) override
    {
        Log << QStringLiteral("Para %1 %2 %3").arg(int(kind)).arg(level).arg(text);
    }
    void NoteTitle(const QString &text) override { Log << QStringLiteral("NoteTitle %1|%2").arg(text, SubtitleText); }
    void NoteHeading(const QString &text, bool chapter) override
    {
        Log << QStringLiteral("NoteHeading %1 %2%3").arg(chapter ? 1 : 0).arg(text, NotesStarted ? QStringLiteral(" +rule") : QString());
    }

private:
    static QString QFileInfoName(const QString &path) { return path.section(QLatin1Char('/'), -1); }
};

inline TNvNode *Chapter(TNvProject &book, const QString &title, const QString &text = QString())
{
    TNvNode *c = book.AddChapter(title, -1);
    c->SetText(text);
    return c;
}

inline TNvNode *Scene(TNvNode *chapter, const QString &title, const QString &text)
{
    TNvNode *s = chapter->AddScene(title, -1);
    s->SetText(text);
    return s;
}

// A picture item whose file is pictures/<name> in the book folder.
inline TNvNode *PictureItem(TNvProject &book, TNvNode *parent, const QString &title, const QString &fileName)
{
    auto *node = new TNvNode(&book, nkPicture);
    node->PutTitle(title);
    node->PutImageName(fileName);
    node->PutIncludeInExport(true);
    parent->Children.Add(node);
    return node;
}

inline void SaveImage(const QString &path, int width, int height, const char *format = nullptr)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
}

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString MessageOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("(nothing raised)");
}

// A piece of WordprocessingML parsed under a root that declares its prefixes.
inline XmlDocument ParseWordFragment(const QByteArray &xml)
{
    return ParseXmlTree(
        "<root xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
        " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
        + xml + "</root>");
}
inline XmlDocument ParseWordFragment(const QString &xml) { return ParseWordFragment(xml.toUtf8()); }

// Texts no writer may choke on: codes XML cannot hold, lone surrogates,
// markup that pretends to be XML, broken marks, one endless word.
inline QStringList HostileTexts()
{
    return {QString(QChar(0)) + QStringLiteral("nul\x01\x0B\x0C\x1F"),
            QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" high and ") + QChar(0xDC00) + QStringLiteral(" low"),
            QStringLiteral("\uFFFE\uFFFF non-characters"),
            QStringLiteral("]]> <script>alert(1)</script> &amp; &#0; \"'"),
            QStringLiteral("{link:!!!}bad link{/link} {red}open *and __never ** closed"),
            QStringLiteral("\u202Eright-to-left override\u2028soft break"),
            QString(5000, u'x')};
}

// Entry names of an archive on disk, in order.
inline QStringList EntryNames(const QString &zipPath)
{
    QStringList names;
    const ZipReader reader = ZipReader::openFile(zipPath);
    for (const ZipEntryInfo &e : reader.entries())
        names << e.name;
    return names;
}

inline QByteArray Entry(const QString &zipPath, const QString &name)
{
    const ZipReader reader = ZipReader::openFile(zipPath);
    const auto data = reader.readNamed(name);
    return data ? *data : QByteArray();
}

// Every element below node (node included) with that qualified name, in
// document order.
inline void Collect(const XmlNode &node, const QString &name, QList<const XmlNode *> &out)
{
    if (node.isElement() && node.qualifiedName == name)
        out.append(&node);
    for (const XmlNode &child : node.children)
        Collect(child, name, out);
}

inline QList<const XmlNode *> All(const XmlNode &node, const QString &name)
{
    QList<const XmlNode *> out;
    Collect(node, name, out);
    return out;
}

// Qualified names of the element children, joined by spaces.
inline QString ChildNames(const XmlNode *node)
{
    QStringList names;
    if (node)
        for (const XmlNode &child : node->children)
            if (child.isElement())
                names << child.qualifiedName;
    return names.join(QLatin1Char(' '));
}

} // namespace publishtest
