// Signatures and disk-state capture. See nvDiskState.h.
#include "nvDiskState.h"

#include "Exceptions.h"
#include "nvSafeFile.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype HashBlock = 1 << 20;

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

// Hashes the regular file that lstat(2) has just shown at path. The file is
// opened without following links and checked to be that same file, so a
// file swapped for a link, a folder or a FIFO in between is refused too.
QString HashRegularFile(const QByteArray &path, const QString &shown, const struct stat &seen)
{
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT)
            return QString();
        if (errno == ELOOP)
            throw EInOutError(QStringLiteral("Expected a regular file: ") + shown);
        throw EFOpenError(QStringLiteral("Unable to open file \"%1\"").arg(shown));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat now;
    if (::fstat(fd, &now) != 0)
        throw EInOutError(QStringLiteral("Cannot inspect ") + shown);
    if (!S_ISREG(now.st_mode) || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino)
        throw EInOutError(QStringLiteral("Expected a regular file: ") + shown);

    QCryptographicHash md5(QCryptographicHash::Md5);
    char *buffer = HashBuffer();
    for (;;) {
        const ssize_t n = ::read(fd, buffer, HashBlock);
        if (n < 0) {
            const int err = errno;
            throw EInOutError(QStringLiteral("Could not read file \"%1\" (error %2)").arg(shown).arg(err));
        }
        if (n == 0)
            break;
        md5.addData(QByteArrayView(buffer, n));
    }
    return Hex(md5.result());
}

// HashRegularFile through the cache: the file lstat(2) has just shown is
// read only when the cache does not know it in this state.
QString CachedHash(const QByteArray &path, const QString &shown, const struct stat &seen, qint64 shownAtNs,
                   TDiskStatCache *cache)
{
    if (!cache)
        return HashRegularFile(path, shown, seen);
    const TStatIdentity identity = IdentityOf(seen);
    QString signature;
    if (cache->Lookup(path, identity, signature))
        return signature;
    signature = HashRegularFile(path, shown, seen);
    cache->CountHash();
    if (!signature.isEmpty())
        cache->Store(path, identity, signature, shownAtNs);
    return signature;
}

// DiskFileSignature on an encoded path; shown is the path for messages.
QString SignatureOf(const QByteArray &path, const QString &shown, TDiskStatCache *cache = nullptr)
{
    const qint64 before = NowNs();
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT)
            return QString();
        throw EInOutError(QStringLiteral("Cannot inspect ") + shown);
    }
    if (!S_ISREG(st.st_mode))
        throw EInOutError(QStringLiteral("Expected a regular file: ") + shown);
    return CachedHash(path, shown, st, before, cache);
}

bool EndsWithTmp(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot >= 0 && name.size() - dot == 4 && qstrnicmp(name.constData() + dot, ".tmp", 4) == 0;
}

bool SkippedEverywhere(const QByteArray &name)
{
    return name == "." || name == ".." || name == ".DS_Store" || EndsWithTmp(name);
}

bool SkippedAtTop(const QByteArray &name)
{
    return name == ".tmb-session" || name == ".tmb-local-lock" || name == "trash" || name == "content"
        || name == "notes" || name == "pictures";
}

void ScanFolder(const QString &root, const QString &prefix, QStringList &lines, TDiskStatCache *cache)
{
    const bool top = prefix.isEmpty();
    const QString dir = root + prefix;
    QByteArray dirBytes = QFile::encodeName(dir);
    QByteArray bare = dirBytes;
    while (bare.size() > 1 && bare.endsWith('/'))
        bare.chop(1);

    struct stat st;
    if (::lstat(bare.constData(), &st) != 0) {
        if (!top && errno == ENOENT)
            return;
        throw EInOutError(QStringLiteral("Cannot inspect book folder: ") + dir);
    }
    if (!top && !S_ISDIR(st.st_mode))
        throw EInOutError(QStringLiteral("Expected a storage folder: ") + dir);
    if (::access(bare.constData(), R_OK | X_OK) != 0)
        throw EInOutError(QStringLiteral("Cannot list book folder: ") + dir);

    DIR *d = ::opendir(bare.constData());
    if (!d)
        throw EInOutError(QStringLiteral("Cannot list book folder: ") + dir);
    struct DirCloser {
        DIR *d;
        ~DirCloser() { ::closedir(d); }
    } closer{d};

    if (!dirBytes.endsWith('/'))
        dirBytes += '/';
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(d);
        if (!entry) {
            if (errno != 0)
                throw EInOutError(QStringLiteral("Cannot list book folder: ") + dir);
            break;
        }
        const QByteArray name(entry->d_name);
        if (SkippedEverywhere(name) || (top && SkippedAtTop(name)))
            continue;
        const QString shownName = QFile::decodeName(name);
        QByteArray path;
        path.reserve(dirBytes.size() + name.size());
        path.append(dirBytes).append(name);
        const QString shown = dir + shownName;
        const qint64 before = NowNs();
        struct stat est;
        // Relative to the open folder: the folder's path is not walked again
        // for each of its files.
        if (::fstatat(::dirfd(d), entry->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                throw EInOutError(QStringLiteral("File disappeared while reading: ") + shownName);
            throw EInOutError(QStringLiteral("Cannot inspect ") + shown);
        }
        if (S_ISDIR(est.st_mode))
            throw EInOutError(QStringLiteral("Unexpected folder in live project storage: ") + shownName);
        if (!S_ISREG(est.st_mode))
            throw EInOutError(QStringLiteral("Expected a regular file: ") + shown);
        const QString signature = CachedHash(path, shown, est, before, cache);
        if (signature.isEmpty())
            throw EInOutError(QStringLiteral("File disappeared while reading: ") + shownName);
        QString line;
        line.reserve(prefix.size() + shownName.size() + 1 + signature.size());
        line.append(prefix).append(shownName).append(QLatin1Char('\t')).append(signature);
        lines.append(std::move(line));
    }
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

bool TDiskStatCache::Lookup(const QByteArray &path, const TStatIdentity &identity, QString &signature)
{
    const auto it = m_entries.find(path);
    if (it == m_entries.end() || !(it->Identity == identity))
        return false;
    it->Generation = m_generation;
    signature = it->Signature;
    return true;
}

void TDiskStatCache::Store(const QByteArray &path, const TStatIdentity &identity, const QString &signature,
                           qint64 readStartNs)
{
    const qint64 trusted = readStartNs - m_settleNs;
    if (identity.ChangedNs >= trusted || identity.ModifiedNs >= trusted) {
        m_entries.remove(path);
        return;
    }
    m_entries.insert(path, Entry{identity, signature, m_generation});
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

void TDiskStateList::Add(const QString &path, const QString &signature)
{
    const QString line = path + QLatin1Char('\t') + signature;
    const auto at = std::lower_bound(m_lines.begin(), m_lines.end(), line);
    if (at != m_lines.end() && *at == line)
        throw EInOutError(QStringLiteral("Duplicate file in the book folder: ") + path);
    m_lines.insert(at, line);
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
    if (index >= 0)
        m_lines.removeAt(index);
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
    list.Clear();
    QString root = bookFolder;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    QStringList lines;
    if (cache)
        cache->BeginCapture();
    for (const char *prefix : {"", "content/", "notes/", "pictures/"})
        ScanFolder(root, QString::fromLatin1(prefix), lines, cache);
    list.Assign(std::move(lines));
    if (cache)
        cache->EndCapture();
}
