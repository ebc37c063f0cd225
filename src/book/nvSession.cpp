// Book sessions, per-book lock files and the session marker. See nvSession.h.
#include "nvSession.h"

#include "PlatformWords.h"
#include "nvSafeFile.h"
#include "nvSettings.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QUuid>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

const char MarkerName[] = ".tmb-session";
// Used when the system gives no host name. MarkerFromThisComputer never matches it, so two
// nameless computers cannot take over each other's markers.
const char UnknownComputer[] = "Unknown computer";
// A marker this program writes is four short lines; no more than this is
// ever read of one.
constexpr qint64 MarkerLimit = 65536;

const QString MarkerChanged =
    QStringLiteral("The book session marker has changed or disappeared. Saving is suspended.");

QByteArray Enc(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray ParentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

bool IsFolder(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the file when needed and returns a descriptor that holds the exclusive lock for as long
// as it stays open. A busy lock and a failed open both give -1.
int OpenLockFile(const QByteArray &path, bool blocking)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return -1;
    // A child process would inherit the descriptor and with it the lock, so the book would stay
    // locked after this process had closed it.
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        ::close(fd);
        return -1;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | (blocking ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void CloseLockFile(int &fd)
{
    if (fd != -1) {
        ::close(fd);
        fd = -1;
    }
}

// Waits for the lock that keeps taking a book lock and deleting stale lock files apart. Its file
// lies beside the lock folder, so cleaning never meets it.
int MaintenanceLock(const QByteArray &lockFolder)
{
    return OpenLockFile(ParentOf(lockFolder) + "/.session-maintenance", true);
}

int AcquireBookLock(const QByteArray &lockFolder, const QString &identity)
{
    // Without this lock a cleaner could delete the lock file after it is opened here and before it
    // is locked. This process would then hold a file without a name, while another creates a new
    // one and locks that too.
    int maintenance = MaintenanceLock(lockFolder);
    if (maintenance == -1)
        return -1;
    const int fd = OpenLockFile(lockFolder + '/' + Enc(identity) + ".lock", false);
    // From here the book lock protects its own file: CleanStaleLocks tries it without waiting,
    // fails and leaves it.
    CloseLockFile(maintenance);
    return fd;
}

// Accepts the names AcquireBookLock makes from BookIdentity: two runs of digits joined by one
// hyphen. "12-345.lock" passes; "-12.lock" and "1-2-3.lock" do not, so other files in the folder
// are left alone.
bool IsSessionLockName(const QByteArray &name)
{
    if (!name.endsWith(".lock"))
        return false;
    const QByteArray rest = name.left(name.size() - 5);
    if (rest.size() < 3 || rest.count('-') != 1 || rest.startsWith('-') || rest.endsWith('-'))
        return false;
    for (char c : rest)
        if (c != '-' && (c < '0' || c > '9'))
            return false;
    return true;
}

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The caller must hold the maintenance lock. A file is deleted only after it has been locked here,
// which shows that nobody else holds it.
void CleanStaleLocks(const QByteArray &lockFolder)
{
    DIR *d = ::opendir(lockFolder.constData());
    if (!d)
        return;
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(d)) {
        const QByteArray name(entry->d_name);
        if (IsSessionLockName(name))
            names.append(name);
    }
    ::closedir(d);

    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray path = lockFolder + '/' + name;
        struct stat before;
        // OpenLockFile creates these files empty, so one with content, a second link or another
        // type is not touched. lstat looks at a link itself, not at its target.
        if (::lstat(path.constData(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size != 0
            || before.st_nlink != 1)
            continue;
        const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Delete only when the name still names the very file we hold
            // locked, empty and with no second link.
            struct stat held, after;
            if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_size == 0 && held.st_nlink == 1
                && ::lstat(path.constData(), &after) == 0 && S_ISREG(after.st_mode) && SameFile(held, before)
                && SameFile(held, after))
                ::unlink(path.constData());
        }
        ::close(fd);
    }
}

// Reads the first MarkerLimit + 1 bytes of a marker, enough to tell one
// that is larger than any marker. Only a regular file is read, so a FIFO or
// device put in its place cannot stop the program; seen receives its status.
bool ReadMarkerFile(const QByteArray &path, bool followLinks, QByteArray &data, struct stat *seen = nullptr)
{
    struct stat st;
    const int rc = followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    if (rc != 0 || !S_ISREG(st.st_mode))
        return false;
    if (seen)
        *seen = st;
    // The name may have been given to something else since the check above. O_NONBLOCK keeps the
    // open from waiting for a FIFO's writer, and O_NOFOLLOW refuses a link when the caller wants
    // none.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return false;
    data.resize(MarkerLimit + 1);
    qint64 got = 0;
    bool ok = true;
    // One read may deliver less than asked, so reading goes on to the end of the file or of the
    // buffer. After an error data still holds the part read.
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    data.resize(got);
    return ok;
}

QList<QByteArray> MarkerLines(const QByteArray &data)
{
    QList<QByteArray> lines = data.split('\n');
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

QByteArray AsciiLower(QByteArray text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The first "Computer: " line decides, with the case of ASCII letters ignored: "Computer: Studio"
// matches the host "studio". A marker that cannot be read or has no such line counts as another
// computer's.
bool MarkerFromThisComputer(const QByteArray &markerPath, const QString &host)
{
    if (host.isEmpty() || host == QLatin1String(UnknownComputer))
        return false;
    QByteArray data;
    if (!ReadMarkerFile(markerPath, true, data))
        return false;
    for (const QByteArray &line : MarkerLines(data)) {
        if (line.startsWith("Computer: "))
            return AsciiLower(line.mid(10).trimmed()) == AsciiLower(host.toUtf8());
    }
    return false;
}

QString HostName()
{
    struct utsname names;
    if (::uname(&names) != 0 || names.nodename[0] == '\0')
        return QString::fromLatin1(UnknownComputer);
    return QString::fromLocal8Bit(names.nodename);
}

// O_EXCL makes the test for an existing marker and its creation one step, so an existing marker is
// never overwritten. The caller closes the descriptor.
int CreateMarker(const QByteArray &path)
{
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

bool WriteAll(int fd, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString BookIdentity(const QString &folder)
{
    struct stat st;
    if (::stat(Enc(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw EBookSession(QStringLiteral("Cannot identify the book folder: ") + folder);
    // Different paths to one folder give the same text. Device 12 and inode 345 give "12-345"; the
    // unsigned casts keep out a minus sign, which IsSessionLockName would refuse.
    return QString::number(quint64(st.st_dev)) + QLatin1Char('-') + QString::number(quint64(st.st_ino));
}

QString SessionLockFolder()
{
    return SettingsFolder() + QStringLiteral("/Session Locks");
}

void CleanSessionLocks()
{
    try {
        const QByteArray lockFolder = Enc(SessionLockFolder());
        if (!IsFolder(lockFolder))
            return;
        int maintenance = MaintenanceLock(lockFolder);
        if (maintenance == -1)
            return;
        CleanStaleLocks(lockFolder);
        CloseLockFile(maintenance);
    } catch (...) {
    }
}

// Finds out by trying to take the book's lock. A session in this same process counts as well,
// since flock separates each opening of the file, and so does a lock file that cannot be opened.
bool BookOpenOnThisMac(const QString &folder, int &pid)
{
    pid = 0;
    try {
        const QByteArray lockFolder = Enc(SessionLockFolder());
        if (!IsFolder(lockFolder))
            return false;
        int fd = AcquireBookLock(lockFolder, BookIdentity(folder));
        if (fd != -1) {
            CloseLockFile(fd);
            return false;
        }
        QString marker = folder;
        if (!marker.endsWith(QLatin1Char('/')))
            marker += QLatin1Char('/');
        QByteArray data;
        if (ReadMarkerFile(Enc(marker + QLatin1String(MarkerName)), true, data)) {
            for (const QByteArray &line : MarkerLines(data)) {
                // The last such line wins: "Process: 4211" gives 4211, and text that is no number
                // gives 0. The lock alone decides the answer, not the marker.
                if (line.startsWith("Process: ")) {
                    bool ok = false;
                    const int value = line.mid(9).trimmed().toInt(&ok, 10);
                    pid = ok ? value : 0;
                }
            }
        }
        return true;
    } catch (...) {
        pid = 0;
        return false;
    }
}

TLocalFileLock::TLocalFileLock(const QString &path)
    : m_lockFd(OpenLockFile(Enc(path), false))
{
}

TLocalFileLock::~TLocalFileLock()
{
    CloseLockFile(m_lockFd);
}

// Takes things in a fixed order: folder identity, lock, then marker. Holding the lock first is
// what allows a marker of this computer to be judged left over.
TBookSession::TBookSession(const QString &folder, const TSessionRecovery &recovery)
    : m_bookFolder(folder)
{
    m_identity = BookIdentity(folder);
    // The destructor does not run for an object whose constructor throws, so the outer catch calls
    // Release to give back whatever was taken.
    try {
        const QString lockFolder = SessionLockFolder();
        // Every failure to take a session is a session error, so that the
        // caller keeps the book it has open.
        try {
            EnsureDir(lockFolder);
        } catch (const EInOutError &e) {
            throw EBookSession(e.message());
        }
        m_markerPath = folder;
        if (!m_markerPath.endsWith(QLatin1Char('/')))
            m_markerPath += QLatin1Char('/');
        m_markerPath += QLatin1String(MarkerName);
        const QByteArray marker = Enc(m_markerPath);

        m_lockFd = AcquireBookLock(Enc(lockFolder), m_identity);
        if (m_lockFd == -1)
            throw EBookSession(
                QStringLiteral("This book is already open on ") + PlatformWords().ThisComputer +
                QStringLiteral(", or its session lock cannot be acquired."));

        const QUuid uuid = QUuid::createUuid();
        if (uuid.isNull())
            throw EBookSession(QStringLiteral("Could not create a session identifier"));
        // New for each session, so comparing the whole marker text tells this session even from an
        // earlier one of the same process.
        m_sessionId = uuid.toString(QUuid::WithBraces).toUpper();
        const QString host = HostName();
        m_markerText = m_sessionId + QLatin1Char('\n') + QStringLiteral("Computer: ") + host + QLatin1Char('\n')
            + QStringLiteral("Process: ") + QString::number(::getpid()) + QLatin1Char('\n')
            + QStringLiteral("Opened (local time): ")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\n');

        int fd = CreateMarker(marker);
        if (fd < 0 && errno != EEXIST)
            throw EBookSession(
                QStringLiteral("The session marker could not be created. Check access to the book folder."));
        // A marker left by this computer belongs to a process that is gone:
        // we hold the book's lock, so no other process here has the book.
        if (fd < 0 && MarkerFromThisComputer(marker, host) && ::unlink(marker.constData()) == 0)
            fd = CreateMarker(marker);

        if (fd < 0) {
            if (!recovery)
                throw EBookSession(QStringLiteral("This book has an existing session lock. Close the book on "
                                                  "every computer and wait for synchronisation to finish."));
            // The marker is recorded before the question is asked. A link is refused, and so is a
            // file above MarkerLimit, because ReadMarkerFile would cut it and the later comparison
            // would be incomplete.
            struct stat seen;
            if (::lstat(marker.constData(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_size > MarkerLimit)
                throw EBookSession(QStringLiteral("The existing session marker cannot be inspected safely."));
            QByteArray before;
            if (!ReadMarkerFile(marker, false, before) || before.size() != seen.st_size)
                throw EBookSession(
                    QStringLiteral("The session marker changed while being read. Try opening the book again."));
            if (!recovery(m_bookFolder))
                throw EBookSessionCancelled(QStringLiteral("Session recovery cancelled."));

            // The recovery callback can take any length of time, and the book's lock may not bind
            // other computers. So the folder, the file's inode and size and its bytes must all be
            // as before; a new file with the same text counts as changed.
            bool unchanged = false;
            try {
                struct stat now;
                QByteArray after;
                unchanged = BookIdentity(m_bookFolder) == m_identity && ReadMarkerFile(marker, false, after, &now)
                    && SameFile(now, seen) && now.st_size == seen.st_size && after == before;
            } catch (const Exception &) {
                unchanged = false;
            }
            if (!unchanged)
                throw EBookSession(QStringLiteral(
                    "The existing session marker changed during recovery. It has been left in place."));
            if (::unlink(marker.constData()) != 0)
                throw EBookSession(QStringLiteral("Could not remove the existing session marker."));
            // Another computer may create its marker just after the unlink. O_EXCL then makes this
            // call fail, and that marker stays.
            fd = CreateMarker(marker);
            if (fd < 0)
                throw EBookSession(QStringLiteral(
                    "Could not establish a new session after recovery. The safety backup has been retained."));
        }

        // From now on Release removes the marker when a later step fails. It compares the whole
        // text, so it would leave a partly written one; the branch below deals with that by inode.
        m_ownsMarker = true;
        const QByteArray text = m_markerText.toUtf8();
        if (!WriteAll(fd, text)) {
            // A half-written marker would read as another computer's next
            // time; remove it while it is surely the file we created.
            struct stat mine, there;
            if (::fstat(fd, &mine) == 0 && ::lstat(marker.constData(), &there) == 0 && SameFile(mine, there))
                ::unlink(marker.constData());
            ::close(fd);
            m_ownsMarker = false;
            throw EBookSession(
                QStringLiteral("The session marker could not be created. Check access to the book folder."));
        }
        const bool flushed = ::fsync(fd) == 0;
        ::close(fd);
        if (!flushed)
            throw EBookSession(QStringLiteral("Could not flush the session marker"));

        CheckOwnership();
    } catch (...) {
        Release();
        throw;
    }
}

TBookSession::~TBookSession()
{
    Release();
}

void TBookSession::Release() noexcept
{
    if (m_ownsMarker) {
        try {
            QByteArray data;
            const QByteArray marker = Enc(m_markerPath);
            // Done while the lock is still held, so no other process here can put its marker in
            // place between the comparison and the unlink. A marker with other text belongs to
            // another session and stays.
            if (BookIdentity(m_bookFolder) == m_identity && ReadMarkerFile(marker, true, data)
                && data == m_markerText.toUtf8())
                ::unlink(marker.constData());
        } catch (...) {
        }
        m_ownsMarker = false;
    }
    if (m_lockFd != -1) {
        CloseLockFile(m_lockFd);
        // Only once the descriptor is closed can the cleaning lock this session's own lock file
        // and delete it.
        CleanSessionLocks();
    }
}

// Compares the disk with what the constructor recorded. A folder that cannot be found raises
// BookIdentity's own message instead of MarkerChanged.
void TBookSession::CheckOwnership() const
{
    if (!m_ownsMarker || m_lockFd == -1)
        throw EBookSession(MarkerChanged);
    if (BookIdentity(m_bookFolder) != m_identity)
        throw EBookSession(MarkerChanged);
    QByteArray data;
    if (!ReadMarkerFile(Enc(m_markerPath), true, data) || data != m_markerText.toUtf8())
        throw EBookSession(MarkerChanged);
}
