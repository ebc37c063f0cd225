// File signatures and the disk state of a book folder. A signature is the
// MD5 digest of a file's bytes as 32 lower-case hexadecimal digits; times and
// sizes play no part. The disk state lists every live file of a book with its
// signature, so that a change made by another program is found before the
// program overwrites anything.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// Signature of all bytes of a memory stream, whatever its position.
QString StreamSignature(const QByteArray &stream);
// Signature of a byte string.
QString StringSignature(const QByteArray &data);

// Signature of the regular file at path; the empty string when nothing is
// there. Links are not followed. EInOutError "Cannot inspect " + path,
// "Expected a regular file: " + path, or the open and read errors of the
// checked file routines.
QString DiskFileSignature(const QString &path);

// What stat(2) tells of a file that changes whenever its bytes can have
// changed: no write leaves the change time as it was, and the change time
// cannot be set back by any program.
struct TStatIdentity
{
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;
    bool operator==(const TStatIdentity &) const = default;
};

// The signatures this process computed, each with the stat identity the
// file had when it was read. A file whose identity is unchanged keeps its
// signature without being read again, so the answers are those of a full
// re-hash. A file whose times lie within the settle time before it was read
// is not remembered: a write in the same tick of a coarse file-system clock
// could leave its times as they were.
class TDiskStatCache
{
public:
    explicit TDiskStatCache(qint64 settleNs = 2'000'000'000) : m_settleNs(settleNs) {}

    void Clear() { m_entries.clear(); }
    // Files read and hashed through this cache so far.
    qint64 FilesHashed() const { return m_hashed; }

    // The remembered signature of path when its identity is unchanged.
    bool Lookup(const QByteArray &path, const TStatIdentity &identity, QString &signature);
    // Remembers a signature computed from a read that began at readStartNs
    // (real-time clock), unless the file's times are too recent to trust.
    void Store(const QByteArray &path, const TStatIdentity &identity, const QString &signature,
               qint64 readStartNs);
    void CountHash() { ++m_hashed; }
    // Around a capture of a whole folder: afterwards only the entries of
    // files the capture met are kept.
    void BeginCapture() { ++m_generation; }
    void EndCapture();

private:
    struct Entry
    {
        TStatIdentity Identity;
        QString Signature;
        quint64 Generation = 0;
    };
    QHash<QByteArray, Entry> m_entries;
    qint64 m_settleNs;
    qint64 m_hashed = 0;
    quint64 m_generation = 0;
};

// DiskFileSignature, taking the signature from the cache while the file's
// identity is unchanged and remembering new ones.
QString DiskFileSignature(const QString &path, TDiskStatCache *cache);

// The disk-state list: lines "relative path" TAB "signature", kept sorted by
// the whole line (UTF-16 order, case-sensitive) with no line twice, so that
// two captures of the same folder give the same text. Lookups go by path.
class TDiskStateList
{
public:
    void Clear() { m_lines.clear(); }
    bool IsEmpty() const { return m_lines.isEmpty(); }
    int Count() const { return int(m_lines.size()); }
    const QStringList &Lines() const { return m_lines; }
    // The line's path (the part before its first TAB) and signature.
    QString Name(int index) const;
    QString Value(int index) const;

    // Adds a line; a line that is already present raises EInOutError.
    void Add(const QString &path, const QString &signature);
    // Replaces the lines given, sorted; raises EInOutError on a repeated line.
    void Assign(QStringList lines);
    // Index of the first line of path, or -1.
    int IndexOfName(const QString &path) const;
    // Signature recorded for path, or the empty string.
    QString ValueOf(const QString &path) const;
    // Records path with signature in place of its line; an empty signature
    // removes the line.
    void SetValue(const QString &path, const QString &signature);

    // Every line followed by LF.
    QString Text() const;

    bool operator==(const TDiskStateList &other) const { return m_lines == other.m_lines; }
    bool operator!=(const TDiskStateList &other) const { return !(*this == other); }

private:
    QStringList m_lines;
};

// Fills list with the live files of a book folder: the files at its top and
// in its "content", "notes" and "pictures" folders, nothing deeper. Skipped:
// ".", "..", ".DS_Store", any name ending in ".tmp" (in any case), and at the
// top the session marker, ".tmb-local-lock", "trash" and the storage folders
// themselves. Anything else must be a regular file. Every failure raises
// EInOutError; the list is then partly filled and must be discarded.
void CaptureDiskState(const QString &bookFolder, TDiskStateList &list);
// The same capture, with signatures taken from the cache where a file's
// identity is unchanged; afterwards the cache holds only this folder's files.
void CaptureDiskState(const QString &bookFolder, TDiskStateList &list, TDiskStatCache *cache);
