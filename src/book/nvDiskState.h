// File signatures and the disk state of a book folder. A signature is the
// MD5 digest of a file's bytes as 32 lower-case hexadecimal digits; times and
// sizes play no part. The disk state lists every live file of a book with its
// signature, so that a change made by another program is found before the
// program overwrites anything.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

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
// re-hash. Entries go by device and inode, not by path: a file renamed or
// linked elsewhere is still the same bytes while its identity holds. A file
// whose times lie within the settle time before it was read is not
// remembered: a write in the same tick of a coarse file-system clock could
// leave its times as they were. The one exception is a file this process
// wrote itself: its bytes are known, so once it is in place it keeps their
// signature under the identity it has there, provided that it is still the
// file that was flushed (device, inode, size and modification time
// unchanged; the rename moves the change time on).
// How old a file's times must be before its stat identity is trusted to
// stand for its bytes.
constexpr qint64 DiskSettleNs = 2'000'000'000;

class TDiskStatCache
{
public:
    explicit TDiskStatCache(qint64 settleNs = DiskSettleNs) : m_settleNs(settleNs) {}

    void Clear()
    {
        m_entries.clear();
        m_written.clear();
    }
    // Files read and hashed through this cache so far.
    qint64 FilesHashed() const { return m_hashed; }

    // The remembered signature of the file with this identity.
    bool Lookup(const TStatIdentity &identity, QString &signature);
    // Remembers a signature computed from a read that began at readStartNs
    // (real-time clock), unless the file's times are too recent to trust.
    void Store(const TStatIdentity &identity, const QString &signature, qint64 readStartNs);
    void CountHash() { ++m_hashed; }
    // Around a capture of a whole folder: afterwards only the entries of
    // files the capture met are kept.
    void BeginCapture() { ++m_generation; }
    void EndCapture();

    // A temporary file this process has just written and flushed, with the
    // identity its descriptor showed then and the signature of its bytes.
    void NoteWritten(const QString &temporary, const TStatIdentity &identity, const QString &signature);
    // The temporary file was renamed over target: target keeps the written
    // signature when lstat(2) shows the same file as was flushed; otherwise
    // nothing is remembered and target is read at its next look.
    void NoteRenamed(const QString &temporary, const QString &target);
    void ForgetWritten(const QString &temporary);

private:
    struct Key
    {
        quint64 Device;
        quint64 Inode;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed) { return qHashMulti(seed, key.Device, key.Inode); }
    struct Entry
    {
        TStatIdentity Identity;
        QString Signature;
        quint64 Generation = 0;
    };
    static Key KeyOf(const TStatIdentity &identity) { return Key{identity.Device, identity.Inode}; }

    QHash<Key, Entry> m_entries;
    QHash<QString, Entry> m_written;
    qint64 m_settleNs;
    qint64 m_hashed = 0;
    quint64 m_generation = 0;
};

// DiskFileSignature, taking the signature from the cache while the file's
// identity is unchanged and remembering new ones.
QString DiskFileSignature(const QString &path, TDiskStatCache *cache);

// The stat identity of an open descriptor.
TStatIdentity DescriptorIdentity(int fd);

// Reads the regular file at path (links not followed), compares it with
// expected and flushes it to disk with fsync(2); identity receives what the
// descriptor showed before it was read. True when the file holds exactly
// expected, which is when its signature is expected's; false when it holds
// anything else or nothing is at path. Raises as DiskFileSignature does,
// and EInOutError "Could not flush " + path when the flush fails.
bool FlushedFileHolds(const QString &path, const QByteArray &expected, TStatIdentity &identity);

// The whole regular file at path (links not followed) and the signature of
// the bytes read: taken from the cache when the file showed the remembered
// identity before and after the read, otherwise computed (and remembered
// under the cache's rules). Raises the errors of DiskFileSignature.
QByteArray ReadFileSigned(const QString &path, TDiskStatCache *cache, QString &signature);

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

    // The signatures by path as file-name bytes, for comparing a folder
    // listing with the list without building and sorting lines. Null when
    // some path does not survive encoding and decoding unchanged, so that
    // only a comparison of whole lines can be trusted.
    const QHash<QByteArray, QString> *EncodedIndex() const;

private:
    void indexLine(const QString &path, const QString &signature) const;

    QStringList m_lines;
    // Built on first use and kept current by every change after that.
    mutable QHash<QByteArray, QString> m_index;
    mutable bool m_indexed = false;
    mutable bool m_indexUsable = true;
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

// What a capture keeps of the files it reads: the bytes of those its caller
// is about to read anyway, so that each file is read once.
struct TCaptureKeep
{
    // Whether the file at this relative path is wanted; only files of at
    // most MaxBytes are kept.
    std::function<bool(QByteArrayView relative)> Wanted;
    qint64 MaxBytes = 0;
    // Filled by the capture: relative path -> the bytes whose signature the
    // capture lists; and the wanted files too large to keep.
    QHash<QString, QByteArray> Bytes;
    QSet<QString> TooLarge;
};
// The capture of CaptureDiskState with the bytes keep asks for kept;
// hardLinked, when given, tells whether some live file has another name too.
void CaptureDiskState(const QString &bookFolder, TDiskStateList &list, TDiskStatCache *cache, TCaptureKeep *keep,
                      bool *hardLinked);

// Whether a capture of the folder taken now equals recorded, with the same
// failures as CaptureDiskState. While the listing matches recorded entry for
// entry no line is built or sorted; when it does not, fresh receives the
// capture exactly as CaptureDiskState would have made it, for finding the
// first difference. hardLinked, when given, tells whether some live file
// has another name as well.
bool CaptureMatches(const QString &bookFolder, const TDiskStateList &recorded, TDiskStateList &fresh,
                    TDiskStatCache *cache, bool *hardLinked = nullptr);

// Whether a capture passes over an entry of this name: in any folder, or at
// the top of the book folder (top), where the storage folders are among
// the names passed over, being scanned on their own.
bool CaptureSkipsName(const char *name, size_t length, bool top);
