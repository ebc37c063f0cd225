// The file routines every writer of the program rests on. No file is ever
// written in place: it is written whole beside its target, flushed, and put
// in the target's place by a rename, so a reader sees the old file or the new
// one, never half of either. These routines supply the steps; callers choose
// the temporary name. Nothing here knows about books: they take plain paths
// and raise EInOutError (or a subclass) on every failure.
#pragma once

#include "Exceptions.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdio>

// A file that could not be opened.
AMBLET_EXCEPTION(EFOpenError, EInOutError)
// A file that could not be created.
AMBLET_EXCEPTION(EFCreateError, EInOutError)

// A stream over one POSIX descriptor with no buffer of its own: every read,
// write and seek goes straight to the descriptor, so written data is in the
// kernel when a write returns and on the disk after FsyncStream. The stream
// owns its descriptor and closes it when destroyed. Move-only.
class TPlainFileStream
{
public:
    // Read-only, positioned at 0. Raises EFOpenError.
    static TPlainFileStream OpenToRead(const QString &path);
    // Read-write, created (0644 less the umask) or truncated. Raises EFCreateError.
    static TPlainFileStream CreateNew(const QString &path);
    // Read-write on an existing file, neither created nor truncated. Raises EFOpenError.
    static TPlainFileStream OpenToReadWrite(const QString &path);

    TPlainFileStream(TPlainFileStream &&other) noexcept;
    TPlainFileStream &operator=(TPlainFileStream &&other) noexcept;
    TPlainFileStream(const TPlainFileStream &) = delete;
    TPlainFileStream &operator=(const TPlainFileStream &) = delete;
    ~TPlainFileStream();

    int Handle() const { return m_fd; }
    const QString &Path() const { return m_path; }

    // Up to count bytes; fewer only at the end of the file.
    qint64 Read(char *buffer, qint64 count);
    // Exactly count bytes, or EInOutError.
    void ReadBuffer(char *buffer, qint64 count);
    // All bytes, or EInOutError (a short write is an error).
    void Write(const char *data, qint64 count);
    void Write(const QByteArray &data) { Write(data.constData(), data.size()); }
    // lseek(2); whence is SEEK_SET, SEEK_CUR or SEEK_END. Returns the new position.
    qint64 Seek(qint64 offset, int whence = SEEK_SET);
    qint64 Position() const;
    // The file's length; 0 for anything but a regular file.
    qint64 Size() const;
    // Closes the descriptor now; the destructor then has nothing to do.
    void Close();

private:
    TPlainFileStream(int fd, const QString &path) : m_fd(fd), m_path(path) {}
    int m_fd = -1;
    QString m_path;
};

// fsync(2) of the stream's descriptor; EInOutError "Could not flush file to disk".
void FsyncStream(const TPlainFileStream &stream);

// Asks the kernel to start writing the stream's file to disk without
// waiting for it; a later flush then has less left to do. Only a hint: a
// system that cannot do it does nothing.
void StartWriteback(const TPlainFileStream &stream);

// The whole file, read once. EFOpenError or a read error.
QByteArray ReadFileToMemory(const QString &path);

// The whole file as text: its bytes exactly (a byte-order mark stays, line
// ends are not changed) read as UTF-8. The empty string when nothing exists at
// path or path names a folder (links followed). EFOpenError when the file
// exists but cannot be opened.
QString ReadFileUTF8(const QString &path);
// The bytes of a file as ReadFileUTF8 gives them: UTF-8, a leading
// byte-order mark kept.
QString DecodeFileUTF8(const QByteArray &bytes);

// Flushes an existing file to disk; never creates one.
void FlushFile(const QString &path);

// Collects the folders of several renames so that each folder is flushed
// once, at the end of a batch, instead of after every rename. Flush() raises;
// the destructor flushes whatever is still pending and swallows errors, so a
// batch left by an exception still makes its finished renames durable.
class TFolderFlushBatch
{
public:
    TFolderFlushBatch() = default;
    TFolderFlushBatch(const TFolderFlushBatch &) = delete;
    TFolderFlushBatch &operator=(const TFolderFlushBatch &) = delete;
    ~TFolderFlushBatch();

    void Add(const QString &folder);
    void Flush();

private:
    friend void AtomicReplaceFile(const QString &, const QString &, TFolderFlushBatch &);
    QSet<QByteArray> m_folders;
};

// fsync(2) of a folder, so that a rename into it survives a power cut.
// File systems that cannot flush a folder are passed over; a real I/O error
// raises EInOutError "Could not flush folder \"%s\" to disk (error %d)".
void FlushFolder(const QString &folder);

// rename(2) of source over target, then a flush of target's folder. When
// the rename fails both files stay as they were and EInOutError
// "Could not rename \"%s\" to \"%s\" (error %d)" is raised. When only the
// folder flush fails the target is already replaced; a caller that records
// what it has put in place uses the batch form instead: rename, record, then
// Flush the batch.
void AtomicReplaceFile(const QString &source, const QString &target);
// The same, leaving the folder flush to the batch.
void AtomicReplaceFile(const QString &source, const QString &target, TFolderFlushBatch &batch);

// Writes data to path + ".tmp", flushes it and renames it over path. On
// failure the ".tmp" file may remain; the next call reuses it.
void AtomicWriteString(const QString &path, const QByteArray &data);

// Creates the folder and its missing parents; nothing when path is empty or
// already a folder. EInOutError "Could not create folder \"%s\"".
void EnsureDir(const QString &path);
