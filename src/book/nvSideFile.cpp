/*
 * Reading starts from the book's disk state: a listed file's XML comes from the bytes already
 * captured while opening, or else from the folder, and goes to the parser with a depth limit.
 * Writing gathers the document in memory and hands the bytes over at the end. Saving them is left
 * to the caller.
 */
#include "nvSideFile.h"

#include "StrictBase64.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QFileInfo>

namespace {

// Far above any book's XML file (a publication file with its pictures in
// Base64 stays well under it), and far below what would exhaust memory.
constexpr qint64 MaxSideFileBytes = qint64(256) * 1024 * 1024;

} // namespace

QString SideFilePath(const TNvProject &book, const QString &name)
{
    return book.Folder + QLatin1Char('/') + name;
}

QByteArray ReadBookXmlFile(const QString &path, const QString &name)
{
    const auto refuse = [&name]() {
        throw ENvProject(QStringLiteral("The file \"%1\" is too large to be read.").arg(name));
    };
    // QFileInfo gives size 0 for a missing file, so that case passes here and is left to
    // ReadFileToMemory.
    if (QFileInfo(path).size() > MaxSideFileBytes)
        refuse();
    QByteArray bytes = ReadFileToMemory(path);
    // It may have grown since it was looked at.
    if (bytes.size() > MaxSideFileBytes)
        refuse();
    return bytes;
}

std::optional<XmlDocument> ReadSideFile(TNvProject &book, const QString &name, int maxDepth)
{
    if (book.DiskState.IndexOfName(name) < 0)
        return std::nullopt;
    XmlLimits limits;
    limits.maxDepth = maxDepth;
    std::optional<QByteArray> bytes = book.TakeLoadedBytes(name);
    // The disk is read only when no captured bytes were handed over.
    return ParseXmlTree(bytes ? *bytes : ReadBookXmlFile(SideFilePath(book, name), name), limits);
}

// m_bytes is declared before m_writer, so it exists when the writer takes its address.
TSideFileWriter::TSideFileWriter() : m_writer(&m_bytes)
{
    m_writer.setAutoFormatting(true);
    m_writer.setAutoFormattingIndent(2);
    m_writer.writeStartDocument();
}

void TSideFileWriter::attribute(const QString &name, const QString &value)
{
    XmlWriteAttribute(m_writer, name, value);
}

void TSideFileWriter::base64Attribute(const QString &name, const QString &text)
{
    m_writer.writeAttribute(name, EncodeBase64(text.toUtf8()));
}

void TSideFileWriter::boolAttribute(const QString &name, bool value)
{
    m_writer.writeAttribute(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray TSideFileWriter::finish()
{
    m_writer.writeEndDocument();
    // Checked after the document is closed, so that an error in the last writes counts too.
    if (m_writer.hasError())
        throw EInOutError(QStringLiteral("The XML could not be written."));
    return m_bytes;
}
