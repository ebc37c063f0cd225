// Snapshots of a book folder as ZIP files. A snapshot is written to a
// ".part" file beside its final name, each file read a piece at a time as it
// is compressed, flushed, read back and compared entry by entry with what was
// read, and only then renamed into place, so a snapshot on disk is always
// complete. The book folder is walked with
// lstat(2): symbolic links, and anything else that is not a plain file or
// folder, are left out, so a link to a folder (or a loop of them) can neither
// make the walk recurse without end nor pull files from outside the book.
#include "nvBackup.h"

#include "nvDiskState.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString RecordPrefix = QStringLiteral("Amblet book: ");

std::function<void(const QString &)> &WrittenHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

QString WithoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString LastName(const QString &path)
{
    const QString p = WithoutTrailingSlash(path);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString AbsolutePath(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Whether anything, a dangling link included, stands at path.
bool PathTaken(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool IsFolder(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool AllDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    return true;
}

struct BookFile
{
    QString entry; // relative to the book folder, "/" between names
    QString path;
    QDateTime modified; // invalid when it could not be read
};

// The files to back up, in the order the folder listing gives them, a
// subfolder's files in its place.
void ListBookFiles(const QString &dir, const QString &prefix, QList<BookFile> &list)
{
    const QByteArray encoded = QFile::encodeName(dir);
    DIR *d = ::opendir(encoded.constData());
    if (!d)
        throw EInOutError(QStringLiteral("Could not list the folder \"%1\"").arg(dir));
    QStringList names;
    while (const dirent *e = ::readdir(d))
        names.append(QFile::decodeName(e->d_name));
    ::closedir(d);
    for (const QString &name : std::as_const(names)) {
        if (name == QStringLiteral(".") || name == QStringLiteral("..") || name == QStringLiteral(".tmb-session")
            || name == QStringLiteral(".tmb-local-lock"))
            continue;
        const QString path = dir + QLatin1Char('/') + name;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            ListBookFiles(path, prefix + name + QLatin1Char('/'), list);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        if (name == QStringLiteral(".DS_Store") || name.endsWith(QStringLiteral(".tmp"), Qt::CaseInsensitive))
            continue;
        BookFile f;
        f.entry = prefix + name;
        f.path = path;
        f.modified = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec));
        list.append(std::move(f));
    }
}

// ".plnproj" books keep their own folder name inside the archive; every
// other book is stored under its base name with ".tmblproj".
QString EntryRoot(const QString &bookFolder)
{
    const QString name = LastName(bookFolder);
    if (name.endsWith(QStringLiteral(".plnproj"), Qt::CaseInsensitive))
        return name;
    return ProjectBaseName(bookFolder) + QStringLiteral(".tmblproj");
}

// Tells which snapshots belong to one book. One whose record names this
// book's folder does, and one without a record (older ones) by its name
// alone. A record naming a folder that still holds a book is that book's. A
// book moved or renamed leaves its earlier snapshots recorded under a folder
// that holds no book any more; such a snapshot is this book's when it holds
// one of this book's own item files, so that another live book of the same
// name never takes it.
class SnapshotMatch
{
public:
    explicit SnapshotMatch(const QString &bookFolder)
        : m_folder(bookFolder), m_record(bookFolder.isEmpty() ? QString() : SnapshotBookRecord(bookFolder))
    {
    }

    enum Verdict { Ours, Theirs, Damaged };

    Verdict Of(const QString &path)
    {
        try {
            const ZipReader reader = ZipReader::openFile(path);
            const QString comment = reader.comment();
            if (m_record.isEmpty() || !comment.startsWith(RecordPrefix) || comment == m_record)
                return Ours;
            return !HoldsBook(comment.mid(RecordPrefix.size())) && SharesAnItem(reader) ? Ours : Theirs;
        } catch (const std::exception &) {
            return Damaged;
        }
    }

private:
    bool HoldsBook(const QString &folder)
    {
        auto it = m_holdsBook.constFind(folder);
        if (it == m_holdsBook.cend())
            it = m_holdsBook.insert(folder, !folder.isEmpty()
                                                && QFileInfo(folder + QStringLiteral("/project.xml")).isFile());
        return *it;
    }

    // Item files are named by the items' identifiers, fresh for every item
    // made, so two books share one only when one was copied from the other.
    static bool IsItemFile(QStringView relative)
    {
        for (const QLatin1String folder : {QLatin1String("content/"), QLatin1String("notes/")}) {
            if (!relative.startsWith(folder))
                continue;
            const QStringView name = relative.mid(folder.size());
            return name != QLatin1String("research.txt") && name != QLatin1String("unused.txt")
                   && !name.contains(QLatin1Char('/'));
        }
        return false;
    }

    bool SharesAnItem(const ZipReader &reader)
    {
        if (!m_itemsListed) {
            m_itemsListed = true;
            for (const QLatin1String sub : {QLatin1String("content"), QLatin1String("notes")}) {
                const QStringList names = QDir(m_folder + QLatin1Char('/') + sub).entryList(QDir::Files, QDir::NoSort);
                for (const QString &name : names) {
                    const QString relative = sub + QLatin1Char('/') + name;
                    if (IsItemFile(relative))
                        m_items.insert(relative);
                }
            }
        }
        for (const ZipEntryInfo &entry : reader.entries()) {
            const qsizetype slash = entry.name.indexOf(QLatin1Char('/'));
            const QStringView relative = QStringView(entry.name).mid(slash + 1);
            if (slash > 0 && IsItemFile(relative) && m_items.contains(relative.toString()))
                return true;
        }
        return false;
    }

    QString m_folder;
    QString m_record;
    QHash<QString, bool> m_holdsBook;
    bool m_itemsListed = false;
    QSet<QString> m_items;
};

// Snapshot names of base in dir with their times, in listing order.
QList<QPair<QString, QDateTime>> SnapshotNames(const QString &dir, const QString &base)
{
    QList<QPair<QString, QDateTime>> out;
    const QStringList names = QDir(dir).entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden,
                                                  QDir::NoSort);
    for (const QString &name : names) {
        QDateTime time;
        if (TryParseSnapshotTime(name, base, time))
            out.append({name, time});
    }
    return out;
}

void ThrowIfStopped(const std::atomic<bool> *cancel)
{
    if (cancel && cancel->load())
        throw ENvBackup(QStringLiteral("The backup was stopped"));
}

// The first half of a snapshot: the archive written into its ".part" file
// and read back. Nothing of a book object is touched.
TPreparedSnapshot WriteSnapshotPart(const QString &bookFolder, const QString &backupDir, const QString &explicitPath,
                                    QDateTime time, const std::atomic<bool> *cancel)
{
    if (!IsFolder(bookFolder))
        throw ENvBackup(QStringLiteral("Project folder \"%1\" not found").arg(bookFolder));
    EnsureDir(backupDir);
    TPreparedSnapshot snapshot;
    if (explicitPath.isEmpty()) {
        const QString base = ProjectBaseName(bookFolder);
        snapshot.ZipPath = backupDir + QLatin1Char('/') + SnapshotFileName(base, time);
        for (int tries = 0; PathTaken(snapshot.ZipPath) && tries < 100000; ++tries) {
            time = time.addSecs(1);
            snapshot.ZipPath = backupDir + QLatin1Char('/') + SnapshotFileName(base, time);
        }
    } else {
        snapshot.ZipPath = explicitPath;
        snapshot.Explicit = true;
    }
    snapshot.PartPath = snapshot.ZipPath + QLatin1Char('-') + NewNodeId() + QStringLiteral(".part");
    QList<BookFile> files;
    ListBookFiles(WithoutTrailingSlash(bookFolder), QString(), files);
    if (files.isEmpty())
        throw ENvBackup(QStringLiteral("The project folder is empty"));
    const QString root = EntryRoot(bookFolder) + QLatin1Char('/');
    QList<ZipStreamedEntry> written;
    {
        // Each file is read only as it is compressed into the part file.
        TPlainFileStream out = TPlainFileStream::CreateNew(snapshot.PartPath);
        ZipFileWriter writer(out.Handle());
        writer.setCancel(cancel);
        writer.setComment(SnapshotBookRecord(bookFolder));
        for (const BookFile &f : std::as_const(files))
            writer.addFile(root + f.entry, f.path, f.modified.isValid() ? f.modified : time);
        try {
            writer.write();
        } catch (...) {
            ThrowIfStopped(cancel);
            throw;
        }
        ThrowIfStopped(cancel);
        FsyncStream(out);
        out.Close();
        written = writer.entries();
    }
    if (WrittenHook())
        WrittenHook()(snapshot.PartPath);
    const bool matches = ZipArchiveMatchesFile(snapshot.PartPath, written, cancel);
    ThrowIfStopped(cancel);
    if (!matches)
        throw ENvBackup(QStringLiteral("Snapshot check failed; no snapshot was kept"));
    for (const ZipStreamedEntry &e : std::as_const(written))
        snapshot.Files.append({e.name.mid(root.size()), QString::fromLatin1(e.md5.toHex())});
    return snapshot;
}

struct Identity
{
    dev_t dev;
    ino_t ino;
    bool operator==(const Identity &o) const { return dev == o.dev && ino == o.ino; }
};

bool StatIdentity(const QString &path, Identity &id)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

} // namespace

QString ProjectBaseName(const QString &path)
{
    const QString name = LastName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.left(dot) : name;
}

QString SnapshotFileName(const QString &base, const QDateTime &time)
{
    return base + QLatin1Char(' ') + time.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + QStringLiteral(".zip");
}

bool TryParseSnapshotTime(const QString &fileName, const QString &base, QDateTime &time)
{
    time = QDateTime();
    const QString n = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const QString prefix = base + QLatin1Char(' ');
    if (!n.startsWith(prefix) || !n.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)
        || n.size() < prefix.size() + 4)
        return false;
    QStringView s = QStringView(n).mid(prefix.size(), n.size() - prefix.size() - 4);
    if (s.size() == 54 && s[17] == QLatin1Char('-') && IsValidNodeId(s.mid(18).toString()))
        s = s.left(17);
    if ((s.size() != 19 && s.size() != 17) || s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-')
        || s[10] != QLatin1Char(' '))
        return false;
    QStringView minute, second;
    if (s.size() == 19) {
        if (s[13] != QLatin1Char('.') || s[16] != QLatin1Char('.'))
            return false;
        minute = s.mid(14, 2);
        second = s.mid(17, 2);
    } else {
        minute = s.mid(13, 2);
        second = s.mid(15, 2);
    }
    const QStringView fields[] = {s.mid(0, 4), s.mid(5, 2), s.mid(8, 2), s.mid(11, 2), minute, second};
    int v[6];
    for (int i = 0; i < 6; ++i) {
        if (!AllDigits(fields[i]))
            return false;
        v[i] = fields[i].toInt();
    }
    const QDate date(v[0], v[1], v[2]);
    const QTime clock(v[3], v[4], v[5]);
    if (!date.isValid() || !clock.isValid())
        return false;
    time = QDateTime(date, clock);
    return true;
}

QString SnapshotBookRecord(const QString &bookFolder)
{
    const QString canonical = QFileInfo(bookFolder).canonicalFilePath();
    return RecordPrefix + (canonical.isEmpty() ? AbsolutePath(bookFolder) : canonical);
}

void ListSnapshots(const QString &dir, const QString &base, QStringList &list, const QString &bookFolder)
{
    list.clear();
    SnapshotMatch match(bookFolder);
    QStringList keys;
    for (const auto &[name, time] : SnapshotNames(dir, base)) {
        if (match.Of(dir + QLatin1Char('/') + name) != SnapshotMatch::Ours)
            continue;
        keys.append(time.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char('|') + name);
    }
    std::sort(keys.begin(), keys.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (qsizetype i = keys.size() - 1; i >= 0; --i)
        list.append(dir + QLatin1Char('/') + keys[i].mid(keys[i].indexOf(QLatin1Char('|')) + 1));
}

int PruneSnapshots(const QString &dir, const QString &base, int keep, const QString &bookFolder)
{
    if (keep <= 0)
        return 0;
    QStringList list;
    ListSnapshots(dir, base, list, bookFolder);
    int deleted = 0;
    for (qsizetype i = keep; i < list.size(); ++i)
        if (QFile::remove(list[i]))
            ++deleted;
    return deleted;
}

int MoveOldSnapshots(const QString &oldDir, const QString &newDir, const QString &base, const QString &bookFolder)
{
    if (!IsFolder(oldDir) || AbsolutePath(oldDir) == AbsolutePath(newDir))
        return 0;
    EnsureDir(newDir);
    SnapshotMatch match(bookFolder);
    int moved = 0;
    for (auto [name, time] : SnapshotNames(oldDir, base)) {
        const QString source = oldDir + QLatin1Char('/') + name;
        if (!bookFolder.isEmpty() && match.Of(source) == SnapshotMatch::Theirs)
            continue;
        QString target = newDir + QLatin1Char('/') + SnapshotFileName(base, time);
        for (int tries = 0; PathTaken(target) && tries < 100000; ++tries) {
            time = time.addSecs(1);
            target = newDir + QLatin1Char('/') + SnapshotFileName(base, time);
        }
        if (PathTaken(target))
            continue;
        if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
            ++moved;
    }
    QFile::remove(oldDir + QStringLiteral("/.DS_Store"));
    ::rmdir(QFile::encodeName(oldDir).constData());
    return moved;
}

bool VerifiedArchive(const QString &zipPath, const QList<ZipWriteEntry> &expected)
{
    return ZipArchiveMatchesFile(zipPath, expected);
}

bool SnapshotAttemptIsWorthRepeating(const std::exception &e, int attempt, const TNvProject *project)
{
    const auto *own = dynamic_cast<const ENvBackup *>(&e);
    const bool missing = own && own->message().contains(QStringLiteral("not found"));
    return attempt < 3 && !missing && !(project && project->SavingSuspended);
}

TPreparedSnapshot PrepareSnapshot(const QString &bookFolder, const QString &backupDir, const QDateTime &time,
                                  const std::atomic<bool> *cancel)
{
    if (BookFolderLocked(bookFolder))
        throw ENvBackup(QStringLiteral("The book is locked; backups are disabled"));
    return WriteSnapshotPart(bookFolder, backupDir, QString(), time, cancel);
}

namespace {

// Whether the snapshot holds the book's live files exactly as the book last
// wrote or read them.
bool SnapshotMatchesBook(const TPreparedSnapshot &snapshot, const TNvProject &project)
{
    int live = 0;
    for (const auto &[relative, md5] : snapshot.Files) {
        const qsizetype slash = relative.indexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QString() : relative.left(slash);
        const QString name = relative.mid(slash + 1);
        if (name.contains(QLatin1Char('/')))
            continue;
        const QByteArray bytes = QFile::encodeName(name);
        if (slash >= 0 && folder != QStringLiteral("content") && folder != QStringLiteral("notes")
            && folder != QStringLiteral("pictures"))
            continue;
        if (CaptureSkipsName(bytes.constData(), size_t(bytes.size()), slash < 0))
            continue;
        ++live;
        if (project.DiskState.ValueOf(relative) != md5)
            return false;
    }
    return live == project.DiskState.Count();
}

} // namespace

QString PlaceSnapshot(TPreparedSnapshot &snapshot, TNvProject *project)
{
    if (project) {
        project->CheckDisk();
        // The disk holds what the book knows; a save made while the files
        // were read can still have left the snapshot with some old and some
        // new ones.
        if (!SnapshotMatchesBook(snapshot, *project))
            throw ENvBackupOvertaken(
                QStringLiteral("The book was saved while the backup was written; no snapshot was kept"));
    }
    if (PathTaken(snapshot.ZipPath))
        throw ENvBackup(QStringLiteral("Backup filename already exists"));
    if (snapshot.Explicit) {
        // A hard link never replaces a file that appeared meanwhile.
        if (::link(QFile::encodeName(snapshot.PartPath).constData(), QFile::encodeName(snapshot.ZipPath).constData())
            != 0)
            throw ENvBackup(QStringLiteral("Could not save the safety backup at the chosen location. "
                                           "Choose a new filename or another folder."));
        QFile::remove(snapshot.PartPath);
        FlushFolder(QFileInfo(snapshot.ZipPath).path());
    } else {
        AtomicReplaceFile(snapshot.PartPath, snapshot.ZipPath);
    }
    snapshot.PartPath.clear();
    return snapshot.ZipPath;
}

TPreparedSnapshot::~TPreparedSnapshot()
{
    if (!PartPath.isEmpty())
        QFile::remove(PartPath);
}

TPreparedSnapshot::TPreparedSnapshot(TPreparedSnapshot &&other) noexcept
    : ZipPath(std::move(other.ZipPath)), PartPath(std::exchange(other.PartPath, QString())),
      Explicit(other.Explicit), Files(std::move(other.Files))
{
}

TPreparedSnapshot &TPreparedSnapshot::operator=(TPreparedSnapshot &&other) noexcept
{
    if (this != &other) {
        if (!PartPath.isEmpty())
            QFile::remove(PartPath);
        ZipPath = std::move(other.ZipPath);
        PartPath = std::exchange(other.PartPath, QString());
        Explicit = other.Explicit;
        Files = std::move(other.Files);
    }
    return *this;
}

QString CreateSnapshot(const QString &bookFolder, const QString &backupDir, const QDateTime &time,
                       TNvProject *project)
{
    if (project)
        project->CheckDisk();
    if (BookFolderLocked(bookFolder))
        throw ENvBackup(QStringLiteral("The book is locked; backups are disabled"));
    for (int attempt = 1;; ++attempt) {
        try {
            TPreparedSnapshot snapshot = WriteSnapshotPart(bookFolder, backupDir, QString(), time, nullptr);
            return PlaceSnapshot(snapshot, project);
        } catch (const Exception &e) {
            if (!SnapshotAttemptIsWorthRepeating(e, attempt, project))
                throw;
        }
        QThread::msleep(400 * attempt);
    }
}

QString CreateSessionRecoverySnapshot(const QString &bookFolder, const QString &zipPath)
{
    if (zipPath.isEmpty())
        throw ENvBackup(QStringLiteral("Choose where to save the safety backup."));
    const QString z = AbsolutePath(zipPath);
    const QString dir = QFileInfo(z).path();
    if (!z.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        throw ENvBackup(QStringLiteral("The safety backup must have a .zip filename."));
    if (!IsFolder(dir))
        throw ENvBackup(QStringLiteral("The chosen backup folder does not exist."));
    if (PathTaken(z))
        throw ENvBackup(QStringLiteral("Choose a new filename for the safety backup."));
    Identity book{}, current{};
    if (!StatIdentity(bookFolder, book))
        throw ENvBackup(QStringLiteral("Could not identify the book folder."));
    if (!StatIdentity(dir, current))
        throw ENvBackup(QStringLiteral("Could not identify the chosen backup folder."));
    QString path = dir;
    for (int depth = 0; depth < 4096; ++depth) {
        if (current == book)
            throw ENvBackup(QStringLiteral("Choose a backup location outside this book."));
        const QString up = path + QStringLiteral("/..");
        Identity parent{};
        if (!StatIdentity(up, parent))
            throw ENvBackup(QStringLiteral("Could not check the chosen backup folder."));
        if (parent == current)
            break;
        path = up;
        current = parent;
    }
    TPreparedSnapshot snapshot = WriteSnapshotPart(bookFolder, dir, z, QDateTime::currentDateTime(), nullptr);
    return PlaceSnapshot(snapshot, nullptr);
}

void SetSnapshotWrittenHookForTesting(const std::function<void(const QString &)> &hook)
{
    WrittenHook() = hook;
}
