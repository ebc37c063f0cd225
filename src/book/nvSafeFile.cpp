// Checked file routines over plain POSIX calls. See nvSafeFile.h.
#include "nvSafeFile.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// open(2) with 0644, repeated only while it is interrupted.
int OpenRetrying(const QByteArray &path, int flags)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The text before the last slash, never empty, so it can always be passed to open(2): "book/a.xml"
// gives "book", "a.xml" gives "." and "/a.xml" gives "/".
QByteArray FolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

void FlushFolderBytes(const QByteArray &folder)
{
    // O_DIRECTORY makes the open fail when the path names something other than a folder, so a
    // plain file is never flushed in its place.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A folder we may write into but not read cannot be opened for the
        // flush; the rename itself has already succeeded.
        if (errno == EACCES || errno == EPERM)
            return;
        const int err = errno;
        throw EInOutError(QStringLiteral("Could not flush folder %1 to disk (error %2)")
                              .arg(Quoted(QFile::decodeName(folder)))
                              .arg(err));
    }
    const int rc = ::fsync(fd);
    // Kept before close(2), which may overwrite errno; it has a meaning only when rc is not 0.
    const int err = errno;
    ::close(fd);
    // Some file systems do not flush folders at all; there is nothing more
    // to do for them.
    if (rc != 0 && err != EINVAL && err != ENOTSUP && err != EROFS)
        throw EInOutError(QStringLiteral("Could not flush folder %1 to disk (error %2)")
                              .arg(Quoted(QFile::decodeName(folder)))
                              .arg(err));
}

void RenameOnly(const QString &source, const QString &target)
{
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        // Kept first, because building the message may itself change errno.
        const int err = errno;
        throw EInOutError(QStringLiteral("Could not rename %1 to %2 (error %3)")
                              .arg(Quoted(source), Quoted(target))
                              .arg(err));
    }
}

bool IsFolder(const QByteArray &path)
{
    // stat(2) follows links, so a link to a folder counts as a folder. Any failure of the call
    // counts as "not a folder".
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Climbs to the nearest folder that exists, then creates the missing ones on the way back down.
// For "a/b/c" with only "a" present, the call for "a/b" finds "a" and makes "a/b", and then this
// call makes "a/b/c".
bool MakeFolders(QByteArray path)
{
    // With a trailing slash FolderOf would return the same folder instead of its parent: "a/b/"
    // would give "a/b". A lone "/" is left as it is.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (IsFolder(path))
        return true;
    const QByteArray parent = FolderOf(path);
    if (parent != path && parent != "." && parent != "/" && !MakeFolders(parent))
        return false;
    if (::mkdir(path.constData(), 0777) == 0)
        return true;
    // Something else may have created the folder since the test above, and that counts as success.
    // A plain file of that name also gives EEXIST, hence the second look. errno is read before
    // IsFolder makes its own system call.
    return errno == EEXIST && IsFolder(path);
}

} // namespace

TPlainFileStream TPlainFileStream::OpenToRead(const QString &path)
{
    // O_NONBLOCK changes nothing for regular files; it keeps a FIFO put in
    // the place of a file from stopping the program in open(2).
    const int fd = OpenRetrying(QFile::encodeName(path), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        throw EFOpenError(QStringLiteral("Unable to open file ") + Quoted(path));
    return TPlainFileStream(fd, path);
}

TPlainFileStream TPlainFileStream::CreateNew(const QString &path)
{
    // Without O_EXCL an existing file is taken over and emptied, which lets AtomicWriteString
    // reuse a ".tmp" file left by an earlier failure.
    const int fd = OpenRetrying(QFile::encodeName(path), O_RDWR | O_CREAT | O_TRUNC);
    if (fd < 0)
        throw EFCreateError(QStringLiteral("Unable to create file ") + Quoted(path));
    return TPlainFileStream(fd, path);
}

TPlainFileStream TPlainFileStream::OpenToReadWrite(const QString &path)
{
    const int fd = OpenRetrying(QFile::encodeName(path), O_RDWR);
    if (fd < 0)
        throw EFOpenError(QStringLiteral("Unable to open file ") + Quoted(path));
    return TPlainFileStream(fd, path);
}

TPlainFileStream::TPlainFileStream(TPlainFileStream &&other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    // The descriptor has one owner. Left in place here, it would be closed by the destructor of
    // the moved-from stream while this one still uses it.
    other.m_fd = -1;
}

TPlainFileStream &TPlainFileStream::operator=(TPlainFileStream &&other) noexcept
{
    // A move onto itself would otherwise close the descriptor and then set it to -1.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

TPlainFileStream::~TPlainFileStream()
{
    Close();
}

void TPlainFileStream::Close()
{
    // Descriptor 0 is valid, so only a negative value means closed. Setting -1 afterwards makes a
    // second call harmless; otherwise it might close a number the system has since given to
    // another file.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

qint64 TPlainFileStream::Read(char *buffer, qint64 count)
{
    // read(2) may return less than was asked for before the end of the file, so the loop goes on
    // until the count is reached or a read returns 0. A count of 0 makes no system call.
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, buffer + done, size_t(count - done));
        if (n < 0) {
            const int err = errno;
            throw EInOutError(QStringLiteral("Could not read file %1 (error %2)").arg(Quoted(m_path)).arg(err));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void TPlainFileStream::ReadBuffer(char *buffer, qint64 count)
{
    if (Read(buffer, count) != count)
        throw EInOutError(QStringLiteral("Could not read file %1: it is shorter than expected").arg(Quoted(m_path)));
}

void TPlainFileStream::Write(const char *data, qint64 count)
{
    // When the kernel takes only part of the data, the rest is offered again: of 10 bytes with 6
    // taken, the next call passes 4 from data + 6. After an exception, part of the data may
    // already be in the file.
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, data + done, size_t(count - done));
        if (n <= 0) {
            // write(2) sets errno only when it returns a negative value; a return of 0 is reported
            // as error 0, and raising there keeps the loop from running forever.
            const int err = n < 0 ? errno : 0;
            throw EInOutError(QStringLiteral("Could not write file %1 (error %2)").arg(Quoted(m_path)).arg(err));
        }
        done += n;
    }
}

qint64 TPlainFileStream::Seek(qint64 offset, int whence)
{
    const off_t pos = ::lseek(m_fd, off_t(offset), whence);
    if (pos < 0) {
        const int err = errno;
        throw EInOutError(QStringLiteral("Could not seek in file %1 (error %2)").arg(Quoted(m_path)).arg(err));
    }
    return pos;
}

qint64 TPlainFileStream::Position() const
{
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    // Unlike Seek, this does not raise: a descriptor that cannot seek, such as a FIFO, reports
    // position 0.
    return pos < 0 ? 0 : qint64(pos);
}

qint64 TPlainFileStream::Size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        const int err = errno;
        throw EInOutError(QStringLiteral("Could not inspect file %1 (error %2)").arg(Quoted(m_path)).arg(err));
    }
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

void FsyncStream(const TPlainFileStream &stream)
{
    if (::fsync(stream.Handle()) != 0)
        throw EInOutError(QStringLiteral("Could not flush file to disk"));
}

void StartWriteback(const TPlainFileStream &stream)
{
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(stream.Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(stream);
#endif
}

QByteArray ReadFileToMemory(const QString &path)
{
    TPlainFileStream in = TPlainFileStream::OpenToRead(path);
    // The length is fixed before the read. A file that shrinks in between makes ReadBuffer raise,
    // and bytes appended after this point are not included.
    QByteArray data(in.Size(), Qt::Uninitialized);
    in.ReadBuffer(data.data(), data.size());
    return data;
}

QString ReadFileUTF8(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // Only a path that truly names nothing reads as empty; a file we may
        // not look at must not pass for an empty one.
        if (errno == ENOENT || errno == ENOTDIR)
            return QString();
        throw EFOpenError(QStringLiteral("Unable to open file ") + Quoted(path));
    }
    if (S_ISDIR(st.st_mode))
        return QString();
    return DecodeFileUTF8(ReadFileToMemory(path));
}

QString DecodeFileUTF8(const QByteArray &bytes)
{
    // QString::fromUtf8 would drop a leading byte-order mark; keep it.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

void FlushFile(const QString &path)
{
    TPlainFileStream f = TPlainFileStream::OpenToReadWrite(path);
    FsyncStream(f);
}

TFolderFlushBatch::~TFolderFlushBatch()
{
    for (const QByteArray &folder : std::as_const(m_folders)) {
        // An exception that leaves a destructor ends the program. The try block stands inside the
        // loop so that one failing folder does not keep the others from being flushed.
        try {
            FlushFolderBytes(folder);
        } catch (const Exception &) {
        }
    }
}

void TFolderFlushBatch::Add(const QString &folder)
{
    // Folders are told apart by their encoded spelling, so "book" and "book/" are two entries.
    m_folders.insert(QFile::encodeName(folder));
}

void TFolderFlushBatch::Flush()
{
    // The set is emptied before the first flush, so a folder that fails here is not tried again by
    // the destructor or by a later Flush.
    const QSet<QByteArray> folders = std::exchange(m_folders, {});
    std::optional<EInOutError> first;
    // Each folder is tried even after a failure, and the first error met is raised at the end. A
    // set has no fixed order, so that need not be the folder added first.
    for (const QByteArray &folder : folders) {
        try {
            FlushFolderBytes(folder);
        } catch (const EInOutError &e) {
            if (!first)
                first = e;
        }
    }
    if (first)
        throw *first;
}

void FlushFolder(const QString &folder)
{
    FlushFolderBytes(QFile::encodeName(folder));
}

void AtomicReplaceFile(const QString &source, const QString &target)
{
    RenameOnly(source, target);
    FlushFolderBytes(FolderOf(QFile::encodeName(target)));
}

void AtomicReplaceFile(const QString &source, const QString &target, TFolderFlushBatch &batch)
{
    RenameOnly(source, target);
    // Reached only after the rename has succeeded, as RenameOnly raises otherwise.
    batch.m_folders.insert(FolderOf(QFile::encodeName(target)));
}

void AtomicWriteString(const QString &path, const QByteArray &data)
{
    // The temporary file lies in the folder of its target because rename(2) cannot move a file to
    // another file system.
    const QString temporary = path + QStringLiteral(".tmp");
    {
        TPlainFileStream out = TPlainFileStream::CreateNew(temporary);
        if (!data.isEmpty())
            out.Write(data);
        // The contents must be on disk before the rename. In the other order a power cut could
        // leave the new name pointing at a file whose data was never stored. The block then closes
        // the stream before the file is renamed.
        FsyncStream(out);
    }
    AtomicReplaceFile(temporary, path);
}

void EnsureDir(const QString &path)
{
    if (path.isEmpty())
        return;
    if (!MakeFolders(QFile::encodeName(path)))
        throw EInOutError(QStringLiteral("Could not create folder ") + Quoted(path));
}
