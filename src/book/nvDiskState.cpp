// Signatures and disk-state capture. See nvDiskState.h.
#include "nvDiskState.h"

#include "Exceptions.h"
#include "nvSafeFile.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <optional>
#include <thread>
#include <cstring>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype HashBlock = 1 << 20;
// Pictures at least this large are hashed beside the capture of an opening.
constexpr qint64 BackgroundFrom = qint64(256) << 10;

QString Hex(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

TStatIdentity IdentityOf(const struct stat &st)
{
    TStatIdentity id;
    id.Device = quint64(st.st_dev);
    id.Inode = quint64(st.st_ino);
    id.Size = qint64(st.st_size);
    id.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

qint64 NowNs()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One reusable block, so that hashing many small files allocates nothing.
char *HashBuffer()
{
    thread_local std::unique_ptr<char[]> buffer(new char[HashBlock]);
    return buffer.get();
}

struct FdCloser
{
    int fd;
    ~FdCloser() { ::close(fd); }
};

// Opens the regular file that lstat(2) has just shown (name relative to the
// folder descriptor at), without following links, and checks that it is that
// same file, so that a file swapped for a link, a folder or a FIFO in between
// is refused too. -1 when the file has gone. shown() gives the path for
// messages.
template <typename Shown>
int OpenShownFile(int at, const char *name, const Shown &shown, const struct stat *seen, struct stat &now)
{
    int fd;
    do {
        fd = ::openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT)
            return -1;
        if (errno == ELOOP)
            throw EInOutError(QStringLiteral("Expected a regular file: ") + shown());
        throw EFOpenError(QStringLiteral("Unable to open file \"%1\"").arg(shown()));
    }
    if (::fstat(fd, &now) != 0) {
        ::close(fd);
        throw EInOutError(QStringLiteral("Cannot inspect ") + shown());
    }
    if (!S_ISREG(now.st_mode) || (seen && (now.st_dev != seen->st_dev || now.st_ino != seen->st_ino))) {
        ::close(fd);
        throw EInOutError(QStringLiteral("Expected a regular file: ") + shown());
    }
    return fd;
}

template <typename Shown>
[[noreturn]] void ThrowReadError(const Shown &shown, int err)
{
    throw EInOutError(QStringLiteral("Could not read file \"%1\" (error %2)").arg(shown()).arg(err));
}

// Reads an open file from where it stands, block by block, handing each
// block to take until the end or until take says to stop.
template <typename Shown, typename Take>
void ReadBlocks(int fd, const Shown &shown, Take take)
{
    char *buffer = HashBuffer();
    for (;;) {
        const ssize_t n = ::read(fd, buffer, HashBlock);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowReadError(shown, errno);
        }
        if (n == 0 || !take(QByteArrayView(buffer, n)))
            return;
    }
}

// The signature of an open file, read from where it stands to its end.
template <typename Shown>
QString HashOpenFile(int fd, const Shown &shown)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    ReadBlocks(fd, shown, [&md5](QByteArrayView block) {
        md5.addData(block);
        return true;
    });
    return Hex(md5.result());
}

// Hashes the regular file that lstat(2) has just shown (or that opening it
// shows, when seen is null). The empty string when the file has gone.
template <typename Shown>
QString HashRegularFile(int at, const char *name, const Shown &shown, const struct stat *seen)
{
    struct stat now;
    const int fd = OpenShownFile(at, name, shown, seen, now);
    if (fd < 0)
        return QString();
    FdCloser closer{fd};
    return HashOpenFile(fd, shown);
}

// Reads the whole of an open file whose descriptor showed now, and gives
// its bytes and their signature: taken from the cache when the file showed
// the remembered identity before and after the read, otherwise computed
// (and remembered under the cache's rules).
template <typename Shown>
void ReadOpenFileSigned(int fd, const struct stat &now, const Shown &shown, qint64 startNs, TDiskStatCache *cache,
                        QByteArray &data, QString &signature)
{
    const TStatIdentity before = IdentityOf(now);
    // One byte more than the file holds, so that a file that grew while it
    // was read is noticed without a second buffer.
    data = QByteArray(qsizetype(now.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == data.size())
            data.resize(data.size() + HashBlock);
        const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowReadError(shown, errno);
        }
        if (n == 0)
            break;
        done += n;
    }
    data.resize(done);
    struct stat then;
    if (::fstat(fd, &then) != 0)
        throw EInOutError(QStringLiteral("Cannot inspect ") + shown());
    const TStatIdentity after = IdentityOf(then);
    // Unchanged around the read, the bytes are those the cache knows.
    if (cache && before == after && cache->Lookup(after, signature))
        return;
    signature = StreamSignature(data);
    if (cache) {
        cache->CountHash();
        if (before == after)
            cache->Store(after, signature, startNs);
    }
}

// The same for the regular file that lstat(2) has just shown (name relative
// to the folder descriptor at). False when the file has gone.
template <typename Shown>
bool ReadShownSigned(int at, const char *name, const Shown &shown, const struct stat &seen, qint64 startNs,
                     TDiskStatCache *cache, QByteArray &data, QString &signature)
{
    struct stat now;
    const int fd = OpenShownFile(at, name, shown, &seen, now);
    if (fd < 0)
        return false;
    FdCloser closer{fd};
    ReadOpenFileSigned(fd, now, shown, startNs, cache, data, signature);
    return true;
}

// Hashes the large files of one storage folder on a thread of its own,
// ahead of a capture that comes to that folder last, so that the capture's
// reading of the small files and the hashing of the large ones go on side
// by side. The capture remains the one that decides: it takes a signature
// from here only for a file it finds with the very identity that was
// hashed, and reads anything else itself, failures included.
class TFolderPrehash
{
public:
    explicit TFolderPrehash(const QByteArray &folder) : m_folder(folder)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~TFolderPrehash() { Wait(); }

    void Wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // After Wait. As with the stat cache, a file whose times lie within the
    // settle time before it was read is not vouched for: a write in the same
    // tick of a coarse clock could have left them as they were.
    bool Lookup(const char *name, const TStatIdentity &identity, QString &signature) const
    {
        const auto it = m_results.constFind(QByteArray(name));
        if (it == m_results.cend() || !(it->first == identity))
            return false;
        const qint64 trusted = m_startNs - DiskSettleNs;
        if (identity.ChangedNs >= trusted || identity.ModifiedNs >= trusted)
            return false;
        signature = it->second;
        return true;
    }

private:
    void Run()
    {
        m_startNs = NowNs();
        DIR *d = ::opendir(m_folder.constData());
        if (!d)
            return;
        const int at = ::dirfd(d);
        while (const dirent *entry = ::readdir(d)) {
            if (entry->d_type != DT_REG)
                continue;
            const int fd = ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            FdCloser closer{fd};
            struct stat before, after;
            if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) || before.st_size < BackgroundFrom)
                continue;
            try {
                const QString signature = HashOpenFile(fd, [] { return QString(); });
                if (::fstat(fd, &after) == 0 && IdentityOf(before) == IdentityOf(after))
                    m_results.insert(QByteArray(entry->d_name), {IdentityOf(before), signature});
            } catch (...) {
                // The capture reads this file itself and says what is wrong.
            }
        }
        ::closedir(d);
    }

    QByteArray m_folder;
    qint64 m_startNs = 0;
    QHash<QByteArray, std::pair<TStatIdentity, QString>> m_results;
    std::thread m_thread;
};

// HashRegularFile through the cache: the file lstat(2) has just shown is
// read only when the cache does not know it in this state.
template <typename Shown>
QString CachedHash(int at, const char *name, const Shown &shown, const struct stat &seen, qint64 shownAtNs,
                   TDiskStatCache *cache)
{
    if (!cache)
        return HashRegularFile(at, name, shown, &seen);
    const TStatIdentity identity = IdentityOf(seen);
    QString signature;
    if (cache->Lookup(identity, signature))
        return signature;
    signature = HashRegularFile(at, name, shown, &seen);
    cache->CountHash();
    if (!signature.isEmpty())
        cache->Store(identity, signature, shownAtNs);
    return signature;
}

// lstat(2) of path for DiskFileSignature and its relatives: false when
// nothing is there; raises when the entry cannot be read or is no regular
// file.
bool InspectRegular(const QByteArray &path, const QString &shown, struct stat &st)
{
    if (::lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT)
            return false;
        throw EInOutError(QStringLiteral("Cannot inspect ") + shown);
    }
    if (!S_ISREG(st.st_mode))
        throw EInOutError(QStringLiteral("Expected a regular file: ") + shown);
    return true;
}

// DiskFileSignature on an encoded path; shown is the path for messages.
QString SignatureOf(const QByteArray &path, const QString &shown, TDiskStatCache *cache = nullptr)
{
    const qint64 before = NowNs();
    struct stat st;
    if (!InspectRegular(path, shown, st))
        return QString();
    return CachedHash(AT_FDCWD, path.constData(), [&shown] { return shown; }, st, before, cache);
}

template <size_t N>
bool NameIs(const char *name, size_t length, const char (&literal)[N])
{
    return length == N - 1 && std::memcmp(name, literal, N - 1) == 0;
}

bool EndsWithTmp(const char *name, size_t length)
{
    if (length < 4)
        return false;
    const char *tail = name + length - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'm' && (tail[3] | 0x20) == 'p';
}

bool SkippedEverywhere(const char *name, size_t length)
{
    if (EndsWithTmp(name, length))
        return true;
    return name[0] == '.' && (NameIs(name, length, ".") || NameIs(name, length, "..") || NameIs(name, length, ".DS_Store"));
}

bool SkippedAtTop(const char *name, size_t length)
{
    return NameIs(name, length, ".tmb-session") || NameIs(name, length, ".tmb-local-lock")
        || NameIs(name, length, "trash") || NameIs(name, length, "content") || NameIs(name, length, "notes")
        || NameIs(name, length, "pictures");
}

// Puts bytes at the end of a buffer that is reused from file to file;
// resizing within its capacity allocates nothing.
void AppendBytes(QByteArray &buffer, const char *bytes, qsizetype length)
{
    const qsizetype at = buffer.size();
    buffer.resize(at + length);
    std::memcpy(buffer.data() + at, bytes, size_t(length));
}

// The folders of a book that hold live files, in the order they are scanned.
const char *const StorePrefixes[] = {"", "content/", "notes/", "pictures/"};

// Lists one folder of the book: for each live file, sink gets the path of
// the file relative to the book folder (prefix and name) and its signature.
// Messages are built only on failure.
template <typename Sink>
void ScanFolder(const QString &root, const QByteArray &rootBytes, const char *prefix, QByteArray &relative,
                TDiskStatCache *cache, Sink &sink, bool &hardLinked, TCaptureKeep *keep, TFolderPrehash *prehash)
{
    const bool top = *prefix == '\0';
    const auto dir = [&] { return root + QLatin1String(prefix); };
    QByteArray bare = rootBytes + prefix;
    while (bare.size() > 1 && bare.endsWith('/'))
        bare.chop(1);

    struct stat st;
    if (::lstat(bare.constData(), &st) != 0) {
        if (!top && errno == ENOENT)
            return;
        throw EInOutError(QStringLiteral("Cannot inspect book folder: ") + dir());
    }
    if (!top && !S_ISDIR(st.st_mode))
        throw EInOutError(QStringLiteral("Expected a storage folder: ") + dir());
    if (::access(bare.constData(), R_OK | X_OK) != 0)
        throw EInOutError(QStringLiteral("Cannot list book folder: ") + dir());

    DIR *d = ::opendir(bare.constData());
    if (!d)
        throw EInOutError(QStringLiteral("Cannot list book folder: ") + dir());
    struct DirCloser {
        DIR *d;
        ~DirCloser() { ::closedir(d); }
    } closer{d};
    const int at = ::dirfd(d);

    const qsizetype prefixLength = qsizetype(std::strlen(prefix));
    relative.resize(0);
    relative.append(prefix, prefixLength);
    // Files changed within the settle time before this moment are not
    // remembered; taking it once for the folder is the cautious side.
    const qint64 before = NowNs();
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(d);
        if (!entry) {
            if (errno != 0)
                throw EInOutError(QStringLiteral("Cannot list book folder: ") + dir());
            break;
        }
        const char *name = entry->d_name;
        const size_t length = std::strlen(name);
        if (CaptureSkipsName(name, length, top))
            continue;
        const auto shownName = [name] { return QFile::decodeName(name); };
        const auto shown = [&] { return dir() + shownName(); };
        relative.resize(prefixLength);
        AppendBytes(relative, name, qsizetype(length));
        const bool wanted = keep && keep->Wanted(relative);
        // A capture that reads the files anyway (the opening's) looks at a
        // file through its open descriptor: one call fewer per file.
        if (keep && entry->d_type == DT_REG) {
            struct stat now;
            const int fd = OpenShownFile(at, name, shown, nullptr, now);
            if (fd < 0)
                throw EInOutError(QStringLiteral("File disappeared while reading: ") + shownName());
            FdCloser closer{fd};
            hardLinked = hardLinked || now.st_nlink > 1;
            QString signature;
            if (wanted && qint64(now.st_size) <= keep->MaxBytes) {
                QByteArray bytes;
                ReadOpenFileSigned(fd, now, shown, before, cache, bytes, signature);
                keep->Bytes.insert(QFile::decodeName(relative), bytes);
            } else {
                if (wanted)
                    keep->TooLarge.insert(QFile::decodeName(relative));
                const TStatIdentity identity = IdentityOf(now);
                if (!cache || !cache->Lookup(identity, signature)) {
                    if (!prehash || !prehash->Lookup(name, identity, signature))
                        signature = HashOpenFile(fd, shown);
                    if (cache) {
                        cache->CountHash();
                        cache->Store(identity, signature, before);
                    }
                }
            }
            sink(relative, signature);
            continue;
        }
        struct stat est;
        // Relative to the open folder: the folder's path is not walked again
        // for each of its files.
        if (::fstatat(at, name, &est, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                throw EInOutError(QStringLiteral("File disappeared while reading: ") + shownName());
            throw EInOutError(QStringLiteral("Cannot inspect ") + shown());
        }
        if (S_ISDIR(est.st_mode))
            throw EInOutError(QStringLiteral("Unexpected folder in live project storage: ") + shownName());
        if (!S_ISREG(est.st_mode))
            throw EInOutError(QStringLiteral("Expected a regular file: ") + shown());
        hardLinked = hardLinked || est.st_nlink > 1;
        QString signature;
        if (wanted && qint64(est.st_size) <= keep->MaxBytes) {
            QByteArray bytes;
            if (ReadShownSigned(at, name, shown, est, before, cache, bytes, signature))
                keep->Bytes.insert(QFile::decodeName(relative), bytes);
        } else {
            if (wanted)
                keep->TooLarge.insert(QFile::decodeName(relative));
            signature = CachedHash(at, name, shown, est, before, cache);
        }
        if (signature.isEmpty())
            throw EInOutError(QStringLiteral("File disappeared while reading: ") + shownName());
        sink(relative, signature);
    }
}

template <typename Sink>
void ScanBook(const QString &bookFolder, TDiskStatCache *cache, Sink &sink, bool *hardLinked = nullptr,
              TCaptureKeep *keep = nullptr)
{
    bool linked = false;
    QString root = bookFolder;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    const QByteArray rootBytes = QFile::encodeName(root);
    thread_local QByteArray relative;
    if (cache)
        cache->BeginCapture();
    // A capture that reads the whole book has the pictures, its large
    // files, hashed beside while it reads the rest.
    std::optional<TFolderPrehash> prehash;
    if (keep)
        prehash.emplace(rootBytes + "pictures");
    for (const char *prefix : StorePrefixes) {
        const bool pictures = std::strcmp(prefix, "pictures/") == 0;
        if (pictures && prehash)
            prehash->Wait();
        ScanFolder(root, rootBytes, prefix, relative, cache, sink, linked, keep,
                   pictures && prehash ? &*prehash : nullptr);
    }
    if (cache)
        cache->EndCapture();
    if (hardLinked)
        *hardLinked = linked;
}

// The line of one listed file, as the disk-state list holds it.
QString LineOf(const char *relative, qsizetype length, const QString &signature)
{
    QString line = QFile::decodeName(QByteArray::fromRawData(relative, length));
    line.reserve(line.size() + 1 + signature.size());
    line.append(QLatin1Char('\t')).append(signature);
    return line;
}

QString NamePrefix(const QString &path)
{
    return path + QLatin1Char('\t');
}

} // namespace

QString StreamSignature(const QByteArray &stream)
{
    return Hex(QCryptographicHash::hash(stream, QCryptographicHash::Md5));
}

QString StringSignature(const QByteArray &data)
{
    return StreamSignature(data);
}

QString DiskFileSignature(const QString &path)
{
    return SignatureOf(QFile::encodeName(path), path);
}

QString DiskFileSignature(const QString &path, TDiskStatCache *cache)
{
    return SignatureOf(QFile::encodeName(path), path, cache);
}

TStatIdentity DescriptorIdentity(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw EInOutError(QStringLiteral("Could not inspect an open file"));
    return IdentityOf(st);
}

bool FlushedFileHolds(const QString &path, const QByteArray &expected, TStatIdentity &identity)
{
    // Opened without following links and checked on its descriptor: the
    // same answers as a look with lstat(2) first, one call fewer.
    const QByteArray encoded = QFile::encodeName(path);
    const auto shown = [&path] { return path; };
    struct stat now;
    const int fd = OpenShownFile(AT_FDCWD, encoded.constData(), shown, nullptr, now);
    if (fd < 0)
        return false;
    FdCloser closer{fd};
    identity = IdentityOf(now);
    // Compared piece by piece: the same verdict as comparing signatures,
    // at the speed of reading.
    bool same = qint64(now.st_size) == expected.size();
    qsizetype done = 0;
    if (same)
        ReadBlocks(fd, shown, [&](QByteArrayView block) {
            same = done + block.size() <= expected.size() &&
                   std::memcmp(block.data(), expected.constData() + done, size_t(block.size())) == 0;
            done += block.size();
            return same;
        });
    same = same && done == expected.size();
    if (::fsync(fd) != 0)
        throw EInOutError(QStringLiteral("Could not flush ") + path);
    return same;
}

QByteArray ReadFileSigned(const QString &path, TDiskStatCache *cache, QString &signature)
{
    const qint64 startNs = NowNs();
    const QByteArray bytes = QFile::encodeName(path);
    struct stat seen;
    if (!InspectRegular(bytes, path, seen))
        throw EFOpenError(QStringLiteral("Unable to open file \"%1\"").arg(path));
    QByteArray data;
    if (!ReadShownSigned(AT_FDCWD, bytes.constData(), [&path] { return path; }, seen, startNs, cache, data, signature))
        throw EFOpenError(QStringLiteral("Unable to open file \"%1\"").arg(path));
    return data;
}

bool TDiskStatCache::Lookup(const TStatIdentity &identity, QString &signature)
{
    const auto it = m_entries.find(KeyOf(identity));
    if (it == m_entries.end() || !(it->Identity == identity))
        return false;
    it->Generation = m_generation;
    signature = it->Signature;
    return true;
}

void TDiskStatCache::Store(const TStatIdentity &identity, const QString &signature, qint64 readStartNs)
{
    const qint64 trusted = readStartNs - m_settleNs;
    if (identity.ChangedNs >= trusted || identity.ModifiedNs >= trusted) {
        m_entries.remove(KeyOf(identity));
        return;
    }
    m_entries.insert(KeyOf(identity), Entry{identity, signature, m_generation});
}

void TDiskStatCache::EndCapture()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->Generation == m_generation)
            ++it;
        else
            it = m_entries.erase(it);
    }
}

void TDiskStatCache::NoteWritten(const QString &temporary, const TStatIdentity &identity, const QString &signature)
{
    m_written.insert(temporary, Entry{identity, signature, 0});
}

void TDiskStatCache::NoteRenamed(const QString &temporary, const QString &target)
{
    const auto written = m_written.find(temporary);
    if (written == m_written.end())
        return;
    const Entry entry = *written;
    m_written.erase(written);
    struct stat st;
    if (::lstat(QFile::encodeName(target).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const TStatIdentity now = IdentityOf(st);
    const TStatIdentity &then = entry.Identity;
    // A rename moves the change time on, and nothing else of the file.
    if (now.Device == then.Device && now.Inode == then.Inode && now.Size == then.Size
        && now.ModifiedNs == then.ModifiedNs)
        m_entries.insert(KeyOf(now), Entry{now, entry.Signature, m_generation});
    else
        m_entries.remove(KeyOf(now));
}

void TDiskStatCache::ForgetWritten(const QString &temporary)
{
    m_written.remove(temporary);
}

QString TDiskStateList::Name(int index) const
{
    const QString &line = m_lines.at(index);
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    return tab < 0 ? line : line.left(tab);
}

QString TDiskStateList::Value(int index) const
{
    const QString &line = m_lines.at(index);
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    return tab < 0 ? QString() : line.mid(tab + 1);
}

void TDiskStateList::indexLine(const QString &path, const QString &signature) const
{
    bool ascii = true;
    for (const QChar c : path)
        ascii = ascii && c.unicode() < 0x80;
    // ASCII, the usual case, is its own file-name encoding.
    const QByteArray key = ascii ? path.toLatin1() : QFile::encodeName(path);
    // A path that does not come back from its bytes unchanged, a name with a
    // TAB in it, or two paths with the same bytes: only whole lines compare
    // such lists rightly.
    if ((!ascii && QFile::decodeName(key) != path) || path.contains(QLatin1Char('\t'))
        || signature.contains(QLatin1Char('\t')) || m_index.contains(key))
        m_indexUsable = false;
    m_index.insert(key, signature);
}

const QHash<QByteArray, QString> *TDiskStateList::EncodedIndex() const
{
    if (!m_indexed) {
        m_index.clear();
        m_index.reserve(m_lines.size());
        m_indexUsable = true;
        for (const QString &line : m_lines) {
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            if (tab < 0)
                m_indexUsable = false;
            else
                indexLine(line.left(tab), line.mid(tab + 1));
        }
        m_indexed = true;
    }
    return m_indexUsable ? &m_index : nullptr;
}

void TDiskStateList::Add(const QString &path, const QString &signature)
{
    const QString line = path + QLatin1Char('\t') + signature;
    const auto at = std::lower_bound(m_lines.begin(), m_lines.end(), line);
    if (at != m_lines.end() && *at == line)
        throw EInOutError(QStringLiteral("Duplicate file in the book folder: ") + path);
    m_lines.insert(at, line);
    if (m_indexed)
        indexLine(path, signature);
}

void TDiskStateList::Assign(QStringList lines)
{
    std::sort(lines.begin(), lines.end());
    const auto twice = std::adjacent_find(lines.begin(), lines.end());
    if (twice != lines.end()) {
        const qsizetype tab = twice->indexOf(QLatin1Char('\t'));
        throw EInOutError(QStringLiteral("Duplicate file in the book folder: ") + twice->left(tab));
    }
    m_lines = std::move(lines);
    m_indexed = false;
    m_index.clear();
}

int TDiskStateList::IndexOfName(const QString &path) const
{
    // Lines that start with the same path and TAB sit together in the
    // sorted list, beginning at the lower bound of that prefix.
    const QString prefix = NamePrefix(path);
    const auto at = std::lower_bound(m_lines.begin(), m_lines.end(), prefix);
    if (at != m_lines.end() && at->startsWith(prefix))
        return int(at - m_lines.begin());
    return -1;
}

QString TDiskStateList::ValueOf(const QString &path) const
{
    const int index = IndexOfName(path);
    return index < 0 ? QString() : m_lines.at(index).mid(path.size() + 1);
}

void TDiskStateList::SetValue(const QString &path, const QString &signature)
{
    const int index = IndexOfName(path);
    if (index >= 0) {
        m_lines.removeAt(index);
        if (m_indexed)
            m_index.remove(QFile::encodeName(path));
    }
    if (!signature.isEmpty())
        Add(path, signature);
}

QString TDiskStateList::Text() const
{
    qsizetype size = 0;
    for (const QString &line : m_lines)
        size += line.size() + 1;
    QString text;
    text.reserve(size);
    for (const QString &line : m_lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text;
}

void CaptureDiskState(const QString &bookFolder, TDiskStateList &list)
{
    CaptureDiskState(bookFolder, list, nullptr);
}

void CaptureDiskState(const QString &bookFolder, TDiskStateList &list, TDiskStatCache *cache)
{
    CaptureDiskState(bookFolder, list, cache, nullptr, nullptr);
}

void CaptureDiskState(const QString &bookFolder, TDiskStateList &list, TDiskStatCache *cache, TCaptureKeep *keep,
                      bool *hardLinked)
{
    list.Clear();
    QStringList lines;
    auto sink = [&lines](const QByteArray &relative, const QString &signature) {
        lines.append(LineOf(relative.constData(), relative.size(), signature));
    };
    ScanBook(bookFolder, cache, sink, hardLinked, keep);
    list.Assign(std::move(lines));
}

bool CaptureSkipsName(const char *name, size_t length, bool top)
{
    return SkippedEverywhere(name, length) || (top && SkippedAtTop(name, length));
}

bool CaptureMatches(const QString &bookFolder, const TDiskStateList &recorded, TDiskStateList &fresh,
                    TDiskStatCache *cache, bool *hardLinked)
{
    const QHash<QByteArray, QString> *index = recorded.EncodedIndex();
    // Every file listed is kept, in buffers that outlive the call, so that a
    // listing that does not match can still become the full capture.
    thread_local QByteArray names;
    thread_local QList<std::pair<qsizetype, qsizetype>> spans;
    thread_local QStringList signatures;
    names.resize(0);
    spans.resize(0);
    signatures.resize(0);
    bool matches = index != nullptr;
    auto sink = [&](const QByteArray &relative, const QString &signature) {
        if (matches) {
            const auto it = index->constFind(relative);
            matches = it != index->cend() && *it == signature;
        }
        spans.append({names.size(), relative.size()});
        AppendBytes(names, relative.constData(), relative.size());
        signatures.append(signature);
    };
    ScanBook(bookFolder, cache, sink, hardLinked);
    if (matches && spans.size() == recorded.Count()) {
        signatures.resize(0);
        if (&fresh != &recorded)
            fresh.Clear();
        return true;
    }
    QStringList lines;
    lines.reserve(spans.size());
    for (qsizetype i = 0; i < spans.size(); ++i)
        lines.append(LineOf(names.constData() + spans[i].first, spans[i].second, signatures[i]));
    signatures.resize(0);
    fresh.Assign(std::move(lines));
    return fresh == recorded;
}
