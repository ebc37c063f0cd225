// The folder watch over inotify. See nvFolderWatch.h.
#include "nvFolderWatch.h"

#include "nvDiskState.h"

#include <QFile>

#include <atomic>
#include <cstring>

#ifdef __linux__
#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

namespace {

// The flag lives inside a function so that it is set up on first use, and it is atomic so that one
// thread may set it while another is in Arm.
std::atomic<bool> &Enabled()
{
    static std::atomic<bool> enabled{true};
    return enabled;
}

// Arm watches these folders, and Drain looks for the same names among the notices of the top
// folder.
const char *const StorageFolders[] = {"content", "notes", "pictures"};

bool IsStorageFolder(const char *name)
{
    for (const char *folder : StorageFolders)
        if (std::strcmp(name, folder) == 0)
            return true;
    return false;
}

#ifdef __linux__
// File systems whose every change passes through this kernel, so that its
// notices miss none: the usual local disks, memory and removable media.
// Network and FUSE file systems can be changed elsewhere unseen.
bool NoticesSeeEveryChange(const QByteArray &folder)
{
    struct statfs fs;
    // A file system that cannot be asked counts as one that may change unseen, so Arm gives up and
    // no check is skipped.
    if (::statfs(folder.constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0xF2F52010: // f2fs
    case 0x3153464A: // jfs
    case 0x52654973: // reiserfs
    case 0x2FC12FC1: // zfs
    case 0xCA451A4E: // bcachefs
    case 0x794C7630: // overlay
    case 0x4D44:     // vfat
    case 0x2011BAB0: // exfat
    case 0x5346544E: // ntfs
    case 0x7366746E: // ntfs3
    case 0x482B:     // hfsplus
        return true;
    // An unlisted type only costs full comparisons; a type listed wrongly could hide a change.
    default:
        return false;
    }
}

// Both halves of a move are asked for because Drain pairs them by cookie. Overflow, unmount and
// ended-watch notices come without being asked for.
constexpr uint32_t ChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM
                                | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
#endif

} // namespace

TFolderWatch::~TFolderWatch()
{
    Stop();
}

void TFolderWatch::SetEnabledForTesting(bool enabled)
{
    Enabled() = enabled;
}

// Closing the descriptor ends its watches in the kernel, so the tables keyed by them are emptied
// too. May be called repeatedly; m_checkings is kept.
void TFolderWatch::Stop()
{
#ifdef __linux__
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
    m_folder.clear();
    m_sure = false;
    m_rearm = false;
    m_prefixes.clear();
    m_renames.clear();
    m_moving.clear();
    m_deletes.clear();
}

// Returns true only with the top and the storage folders that exist under watch. It leaves m_sure
// false: Checking sets that once the announcements are cleared.
bool TFolderWatch::Arm(const QString &folder)
{
    Stop();
#ifdef __linux__
    if (!Enabled())
        return false;
    const QByteArray top = QFile::encodeName(folder);
    struct stat st;
    if (!NoticesSeeEveryChange(top) || ::stat(top.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Without IN_NONBLOCK the last read in Drain would wait for a change instead of finding the
    // queue empty.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    const int topWatch = ::inotify_add_watch(m_fd, top.constData(), ChangeMask | IN_ONLYDIR);
    if (topWatch < 0) {
        Stop();
        return false;
    }
    // The empty prefix is how Drain recognises a notice from the top folder.
    m_prefixes.insert(topWatch, QString());
    for (const char *sub : StorageFolders) {
        const QByteArray path = top + '/' + sub;
        // A missing storage folder is accepted, since its creation later is a notice at the top
        // that makes the watch unsure. A symbolic link in its place is refused.
        const int watch = ::inotify_add_watch(m_fd, path.constData(), ChangeMask | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (watch >= 0) {
            m_prefixes.insert(watch, QString::fromLatin1(sub) + QLatin1Char('/'));
        } else if (errno != ENOENT) {
            // There, but not a folder we can watch: the comparison will say why.
            Stop();
            return false;
        }
    }
    m_folder = folder;
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    return true;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

// Takes in the queued notices and clears m_sure at the first one that is neither about a skipped
// name nor announced. It never sets m_sure.
void TFolderWatch::Drain()
{
#ifdef __linux__
    if (m_fd < 0)
        return;
    // The alignment is needed because the bytes are read in place as inotify_event structures.
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // An empty queue shows as a failed read with EAGAIN and ends the loop here.
        if (n <= 0)
            break;
        for (const char *p = buffer; p < buffer + n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(p);
            // Moves on before any of the continues below, which would otherwise meet the same
            // notice again. The length covers the name with its zero padding, hence strlen for the
            // name itself.
            p += sizeof(struct inotify_event) + event->len;
            const auto unsure = [this](bool rearm) {
                m_sure = false;
                m_rearm = m_rearm || rearm;
            };
            // Lost notices, a watch that ended, the watched folder itself
            // changed, moved or gone.
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF)
                || event->len == 0) {
                unsure(true);
                continue;
            }
            const auto prefix = m_prefixes.constFind(event->wd);
            if (prefix == m_prefixes.cend()) {
                unsure(true);
                continue;
            }
            const char *name = event->name;
            const size_t length = std::strlen(name);
            const bool top = prefix->isEmpty();
            // Must come before the skip test, which passes over the storage folders' names at the
            // top and would swallow this notice.
            if (top && IsStorageFolder(name)) {
                unsure(true);
                continue;
            }
            const QString relative = *prefix + QFile::decodeName(name);
            if (CaptureSkipsName(name, length, top)) {
                // Temporary files are no part of the book; one of ours may be
                // on its way to its place.
                if (event->mask & IN_MOVED_FROM) {
                    const auto rename = m_renames.constFind(relative);
                    if (rename != m_renames.cend()) {
                        // With "content/a.tmp" announced to become "content/a", the move away with
                        // cookie 7 stores 7 -> "content/a". The arrival of "content/a" with cookie
                        // 7 then uses that up and leaves m_sure alone.
                        m_moving.insert(event->cookie, *rename);
                        m_renames.erase(rename);
                    }
                }
                continue;
            }
            if (event->mask & IN_MOVED_TO) {
                const auto moving = m_moving.constFind(event->cookie);
                // An arrival under another name than the announced one falls through and makes the
                // watch unsure.
                if (moving != m_moving.cend() && *moving == relative) {
                    m_moving.erase(moving);
                    continue;
                }
            }
            if (event->mask & IN_DELETE) {
                const auto deleting = m_deletes.find(relative);
                if (deleting != m_deletes.end()) {
                    // Each notice uses up one announcement, so a further deletion of the same path
                    // counts as foreign.
                    if (--*deleting == 0)
                        m_deletes.erase(deleting);
                    continue;
                }
            }
            // The watches themselves still stand, so a new comparison is enough and no new arming
            // is asked for.
            unsure(false);
        }
    }
#endif
}

bool TFolderWatch::Quiet(const QString &folder)
{
    // Once unsure, the answer stays false without reading notices until Checking starts afresh.
    if (m_fd < 0 || folder != m_folder || !m_sure)
        return false;
    // Changes made since the last call are still waiting in the queue, so m_sure has to be tested
    // again afterwards.
    Drain();
    if (!m_sure)
        return false;
#ifdef __linux__
    // The folder's path may now lead elsewhere (a folder above it renamed):
    // no notice tells of that.
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || quint64(st.st_dev) != m_device
        || quint64(st.st_ino) != m_inode)
        return false;
#endif
    return true;
}

void TFolderWatch::Checking(const QString &folder)
{
    ++m_checkings;
    if (m_fd < 0 || folder != m_folder || m_rearm) {
        if (!Arm(folder))
            return;
    } else {
        Drain();
    }
    // What came before now is for the comparison about to begin to see.
    m_renames.clear();
    m_moving.clear();
    m_deletes.clear();
    m_rearm = false;
    // Set before the caller reads the folder: a change during the comparison waits in the queue
    // and is met by the next Quiet.
    m_sure = true;
}

void TFolderWatch::Distrust()
{
    m_sure = false;
}

// For the folder "/b/book", "/b/book/content/x" gives "content/x", while "/b/book2/x" fails
// because the character at index 7 is "2", not a slash. The size test keeps that index in range.
// Paths are compared as text, and an empty result means outside.
QString TFolderWatch::RelativeOf(const QString &path) const
{
    if (m_folder.isEmpty() || path.size() <= m_folder.size() + 1 || !path.startsWith(m_folder)
        || path.at(m_folder.size()) != QLatin1Char('/'))
        return QString();
    return path.mid(m_folder.size() + 1);
}

// Call before the rename, or its notices could be read with nothing to match them. Nothing is
// recorded when either path lies outside the watched folder.
void TFolderWatch::ExpectRename(const QString &from, const QString &to)
{
    const QString source = RelativeOf(from);
    const QString target = RelativeOf(to);
    if (m_fd >= 0 && !source.isEmpty() && !target.isEmpty())
        m_renames.insert(source, target);
}

void TFolderWatch::ExpectDelete(const QString &path)
{
    const QString relative = RelativeOf(path);
    // A path not yet listed starts at 0, so announcing it twice allows two deletions.
    if (m_fd >= 0 && !relative.isEmpty())
        ++m_deletes[relative];
}
