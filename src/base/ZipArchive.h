// ZIP archives in memory, over libzip: the one wrapper that backups, Word
// import and export, the history archive and EPUB use.
//
// The writer collects entries and builds the whole archive as bytes; it never
// writes a file, so the caller hands the bytes to the checked file routines.
// The reader lists an archive's entries in archive order and reads one entry
// at a time into memory. Archives from outside are untrusted: the reader
// bounds entry counts and sizes and refuses impossible compression ratios, and
// every failure is an EInOutError with an English message, never a crash.
// Entry names are never trusted either: an extractor must pass each through
// IsSafeEntryName before it builds a path from it.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <optional>

struct zip;
struct zip_file;
struct zip_source;

// How the writer stores an entry.
enum class ZipCompression {
    Store,   // no compression ("mimetype" of an EPUB, pictures)
    Deflate, // deflate at the default level
};

// One entry the writer is to put into the archive.
struct ZipWriteEntry {
    QString name; // with "/" between folders, written as UTF-8
    QByteArray data;
    QDateTime modified; // kept in the archive as local time, in 2-second steps
    ZipCompression compression = ZipCompression::Deflate;
};

// Builds an archive in memory, entries in the order they were added.
class ZipWriter
{
public:
    // Raises EInOutError for an empty name, a name holding NUL, a name longer
    // than a ZIP can hold, and a name already added. An invalid time stands
    // for the moment the archive is built.
    void add(const QString &name, const QByteArray &data, const QDateTime &modified,
             ZipCompression compression = ZipCompression::Deflate);

    // The archive comment, written as UTF-8; at most 65535 bytes (else
    // EInOutError). Backups keep there which book a snapshot belongs to.
    void setComment(const QString &comment);

    const QList<ZipWriteEntry> &entries() const { return m_entries; }

    // The whole archive; every entry is compressed in memory. Raises
    // EInOutError when libzip fails.
    QByteArray toBytes() const;

private:
    QList<ZipWriteEntry> m_entries;
    QHash<QString, int> m_names;
    QByteArray m_comment;
};

// The largest text a book holds in one file, as the program's own limits
// have it: an item's transfer stream, which carries its text, stops at
// 64 MiB. A reader taking a text out of an archive lets it inflate to a small
// multiple of this and no further.
constexpr qint64 MaxBookTextBytes = qint64(64) << 20;
constexpr qint64 MaxTextEntryBytes = 2 * MaxBookTextBytes;

// One entry of an archive written from files: what was read for it.
struct ZipStreamedEntry {
    QString name;
    qint64 size = 0;
    QByteArray md5; // the MD5 digest (16 bytes) of the bytes read
};

// Writes an archive straight into an open file: each entry's file is read
// only while libzip compresses it, a piece at a time, so that no entry is
// held whole in memory, and nothing but that file is written. The size and
// MD5 digest of what was read are kept for each entry, so that the archive
// can be checked against them and the reader know what was read.
class ZipFileWriter
{
public:
    // fd: a file open for reading and writing, which the writer replaces
    // from its start; the caller keeps it.
    explicit ZipFileWriter(int fd);
    ~ZipFileWriter();
    ZipFileWriter(const ZipFileWriter &) = delete;
    ZipFileWriter &operator=(const ZipFileWriter &) = delete;

    // Raises EInOutError as ZipWriter::add does. The file at path is read
    // when the archive is written, without following a link.
    void addFile(const QString &name, const QString &path, const QDateTime &modified,
                 ZipCompression compression = ZipCompression::Deflate);
    void setComment(const QString &comment);
    // Set while the archive is written, it stops the writing at the next
    // piece read: write then raises.
    void setCancel(const std::atomic<bool> *cancel);
    // Writes the whole archive. Raises EInOutError when a file cannot be
    // read, libzip fails or the writing was cancelled.
    void write();
    // After write: each entry as read, in the order added.
    QList<ZipStreamedEntry> entries() const;

private:
    struct Source;
    int m_fd;
    QList<Source *> m_sources;
    QHash<QString, int> m_names;
    QByteArray m_comment;
    const std::atomic<bool> *m_cancel = nullptr;
};

// What the reader accepts. The defaults are sized for books: pictures and
// Word documents pass, a crafted archive cannot make the reader allocate or
// inflate without bound.
struct ZipLimits {
    qint64 maxEntries = 100000;
    qint64 maxEntrySize = qint64(512) << 20;  // uncompressed bytes of one entry
    qint64 maxTotalSize = qint64(4) << 30;    // declared uncompressed bytes of all entries
    // Uncompressed size over compressed size. Deflate cannot pass about 1032,
    // so the default refuses only declarations no real entry can have; an
    // importer may set a lower bound.
    qint64 maxRatio = 1100;
};

// One entry as the archive's central directory declares it.
struct ZipEntryInfo {
    QString name;         // as stored, decoded from UTF-8 (or CP437 for old archives)
    qint64 size = 0;      // uncompressed bytes
    qint64 compressedSize = 0;
    QDateTime modified;   // local time; invalid when the archive gives none
    int method = 0;       // ZIP method number: 0 stored, 8 deflated; others cannot be read
    bool encrypted = false;
    bool isStored() const { return method == 0; }
};

// One entry read piece by piece, so that a large entry is never held whole.
// It reads through the ZipReader that opened it, which must outlive it.
// Move-only.
class ZipEntryStream
{
public:
    ~ZipEntryStream();
    ZipEntryStream(ZipEntryStream &&other) noexcept;
    ZipEntryStream &operator=(ZipEntryStream &&other) = delete;
    ZipEntryStream(const ZipEntryStream &) = delete;
    ZipEntryStream &operator=(const ZipEntryStream &) = delete;

    const ZipEntryInfo &info() const { return m_info; }
    // Up to max bytes of the entry; 0 once the whole entry is in and its size
    // and CRC are checked. Raises EInOutError for damaged data.
    qint64 read(char *data, qint64 max);

private:
    friend class ZipReader;
    ZipEntryStream(zip_file *file, const ZipEntryInfo &info, const QString &archiveLabel);
    [[noreturn]] void fail(const QString &reason) const;

    zip_file *m_file = nullptr;
    ZipEntryInfo m_info;
    QString m_archiveLabel;
    qint64 m_got = 0;
    bool m_done = false;
};

// Reads an archive held in memory or in a file. Move-only.
class ZipReader
{
public:
    // Opening reads the central directory only. Raises EInOutError when the
    // input is no ZIP archive, is damaged, or holds more entries or more
    // declared bytes than the limits allow. Name labels the archive in
    // messages (a file name; empty for "The archive").
    explicit ZipReader(const QByteArray &archive, const ZipLimits &limits = ZipLimits(),
                       const QString &name = QString());
    static ZipReader openFile(const QString &path, const ZipLimits &limits = ZipLimits());
    ~ZipReader();
    ZipReader(ZipReader &&other) noexcept;
    ZipReader &operator=(ZipReader &&other) noexcept;
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // Entries in archive order.
    const QList<ZipEntryInfo> &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    // The first entry with exactly this name, or -1.
    int indexOf(const QString &name) const;
    QString comment() const { return m_comment; }

    // The entry's bytes, checked against its size and CRC. Raises
    // EInOutError for a bad index, an entry over the limits, an encrypted
    // entry, an unknown method or damaged data.
    QByteArray readAt(int index) const;
    // The same entry as a stream, checked against the limits as readAt does.
    ZipEntryStream openAt(int index) const;
    // The first entry of that name; nullopt when there is none. Raises as
    // readAt for an entry that is there but cannot be read.
    std::optional<QByteArray> readNamed(const QString &name) const;

private:
    ZipReader() = default;
    void open(zip_source *source);
    void readDirectory();
    [[noreturn]] void fail(const QString &reason) const;
    QString label() const;

    zip *m_zip = nullptr;
    QByteArray m_data; // keeps an in-memory archive alive while libzip reads it
    ZipLimits m_limits;
    QString m_name;
    QList<ZipEntryInfo> m_entries;
    QHash<QString, int> m_firstIndex;
    QString m_comment;
};

// True when the archive holds exactly these entries: the same count, and
// entry by entry in order the same name and the same bytes. Times and methods
// are not compared. Any failure to read gives false, never an exception.
bool ZipArchiveMatches(const QByteArray &archive, const QList<ZipWriteEntry> &expected);
bool ZipArchiveMatchesFile(const QString &path, const QList<ZipWriteEntry> &expected);
// The same against entries known by their size and digest: each entry is
// read a piece at a time, never held whole. A set cancel stops the reading
// and gives false.
bool ZipArchiveMatchesFile(const QString &path, const QList<ZipStreamedEntry> &expected,
                           const std::atomic<bool> *cancel = nullptr);

// False for a name that must not become part of a path: empty, holding NUL or
// "\", beginning with "/" or a drive letter ("C:"), or with a ".." folder.
// Every routine that extracts entries to disk calls this for each name.
bool IsSafeEntryName(const QString &name);
