// Backups of real book folders: snapshot names and times, what an archive
// holds, failed writes, listing and pruning (never another book's
// snapshots), moving from the older per-book folders, and safety backups.
#include "nvBackup.h"

#include "FileTestSupport.h"
#include "nvDiskState.h"
#include "nvProject.h"
#include "nvSession.h"
#include "nvSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using filetest::MessageOf;
using filetest::ReadBytes;
using filetest::WriteBytes;

namespace {

// Snapshot times are handed in, not read from the clock, so a test can spell out the archive name
// it expects: Noon and the base "Novel" give "Novel 2024-03-05 12.00.00.zip". The tests work on
// real folders and read the archives back from disk. Where something must go wrong halfway, they
// use the written hook, which runs after the ".part" file is written and before it is checked.
const QDateTime Noon(QDate(2024, 3, 5), QTime(12, 0, 0));

// The parent folders are made first, so a test can name a path at any depth. A failed ASSERT
// leaves just this helper; the test that called it goes on.
void Write(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    WriteBytes(path, bytes);
}

// The order is kept, so comparing the result also checks how a listing is sorted.
QStringList Names(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out.append(QFileInfo(p).fileName());
    return out;
}

QStringList EntryNames(const QString &zip)
{
    QStringList out;
    const ZipReader reader = ZipReader::openFile(zip);
    for (const ZipEntryInfo &e : reader.entries())
        out.append(e.name);
    return out;
}

// A snapshot made by hand: one entry, and the record of a book when given.
void FakeSnapshot(const QString &path, const QString &bookFolder = QString())
{
    // Listing opens the archive, so a fake has to be a real zip and not just a file with the right
    // name. The entry's time is Noon whatever the name says: snapshots are dated by their names.
    ZipWriter w;
    w.add(QStringLiteral("Book.tmblproj/project.xml"), "<zadadazeru/>", Noon);
    // The record must be set before toBytes() builds the archive. Without one, the snapshot can be
    // matched to a book by its name alone.
    if (!bookFolder.isEmpty())
        w.setComment(SnapshotBookRecord(bookFolder));
    Write(path, w.toBytes());
}

// Gives each test a temporary folder of its own, with the settings redirected into it, so that
// tests share no files. The fixture does not create the Backups folder: it appears with the first
// snapshot or hand-written file, and until then filesIn() returns an empty list for it.
class BackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetSettingsFolderForTesting(dir.filePath(QStringLiteral("settings")));
        backups = dir.filePath(QStringLiteral("Backups"));
    }
    void TearDown() override
    {
        // The hook outlives the test body, and the hooks set here capture locals of the test by
        // reference. It has to be taken out even when an ASSERT ended the test early, which is why
        // this is done here and not at the end of each test.
        SetSnapshotWrittenHookForTesting({});
        SetSettingsFolderForTesting(QString());
    }

    // A book folder of the layout the book model reads, with one item.
    QString makeBook(const QString &relative, const QString &item = QStringLiteral("a"))
    {
        // The item names the files in content and notes. Two books made with the same item look
        // like copies of each other, and the test of moved books depends on that.
        const QString folder = dir.filePath(relative);
        Write(folder + QStringLiteral("/project.xml"), "<zadadazeru version=\"1\"/>");
        // The dash is three bytes in UTF-8, so a later byte comparison would notice text that was
        // converted on its way into the archive.
        Write(folder + QStringLiteral("/content/") + item + QStringLiteral(".txt"), "Scene text \xE2\x80\x94 with a dash");
        Write(folder + QStringLiteral("/notes/") + item + QStringLiteral(".txt"), "notes");
        Write(folder + QStringLiteral("/pictures/p.png"), QByteArray(5000, '\x89'));
        return folder;
    }

    QStringList filesIn(const QString &folder) const
    {
        // Hidden files are included so that a leftover such as ".DS_Store" is seen. Subfolders are
        // not, so an older per-book folder inside Backups does not count. The result is sorted by
        // name, and it is empty when the folder does not exist.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir;
    QString backups;
};

// The first four rows are accepted: the dotted time, the time as six digits, the six digits
// followed by an identifier, and a base name with a space. They also show that a leading folder is
// ignored and that ".ZIP" counts as ".zip". The other rows are refused, among them a base that
// differs in case, dates that do not exist such as 2023-02-29, hour 24, and "Book 2" when "Book"
// is asked for.
TEST(SnapshotNames, ParsingTable)
{
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const struct
    {
        QString name;
        QString base;
        QDateTime expected; // invalid: refused
    } cases[] = {
        {QStringLiteral("Book 2024-01-02 03.04.05.zip"), QStringLiteral("Book"),
         QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))},
        {QStringLiteral("/some/folder/Book 2024-01-02 030405.zip"), QStringLiteral("Book"),
         QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))},
        {QStringLiteral("Book 2024-01-02 030405-") + id + QStringLiteral(".ZIP"), QStringLiteral("Book"),
         QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))},
        {QStringLiteral("Winter Book 2024-12-31 23.59.59.zip"), QStringLiteral("Winter Book"),
         QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))},
        {QStringLiteral("book 2024-01-02 03.04.05.zip"), QStringLiteral("Book"), {}},
        {QStringLiteral("Book 2024-13-02 03.04.05.zip"), QStringLiteral("Book"), {}},
        {QStringLiteral("Book 2023-02-29 03.04.05.zip"), QStringLiteral("Book"), {}},
        {QStringLiteral("Book 2024-01-02 24.00.00.zip"), QStringLiteral("Book"), {}},
        {QStringLiteral("Book 2 2024-01-02 03.04.05.zip"), QStringLiteral("Book"), {}},
        {QStringLiteral("Book 2024-01-02 03:04:05.zip"), QStringLiteral("Book"), {}},
        {QStringLiteral("Book 2024-01-02 03.04.0x.zip"), QStringLiteral("Book"), {}},
        {QStringLiteral("Book 2024-01-02 030405-not/an id at all, but 36 long!.zip"), QStringLiteral("Book"), {}},
        {QStringLiteral("Book 2024-01-02 03.04.05.zip.part"), QStringLiteral("Book"), {}},
        {QStringLiteral("Book .zip"), QStringLiteral("Book"), {}},
    };
    for (const auto &c : cases) {
        // A valid but wrong time goes in. A refused name passes only if the call also makes the
        // time invalid, and an accepted name only if the call really overwrites it.
        QDateTime time(QDate(1999, 1, 1), QTime(1, 1));
        EXPECT_EQ(TryParseSnapshotTime(c.name, c.base, time), c.expected.isValid()) << c.name.toStdString();
        EXPECT_EQ(time, c.expected) << c.name.toStdString();
    }
    // New names use the dotted form, which the table above shows can be parsed back.
    EXPECT_EQ(SnapshotFileName(QStringLiteral("Winter Book"), QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2))),
              QStringLiteral("Winter Book 2024-03-05 09.07.02.zip"));
    // A trailing slash does not hide the folder's name, and just the last extension is cut:
    // "My.Book.nvproj" keeps its inner dot and gives "My.Book".
    EXPECT_EQ(ProjectBaseName(QStringLiteral("/x/Winter Book.tmblproj/")), QStringLiteral("Winter Book"));
    EXPECT_EQ(ProjectBaseName(QStringLiteral("My.Book.nvproj")), QStringLiteral("My.Book"));
}

// Plants files that belong in the archive beside files, links and a pipe that do not, then
// compares the full list of entries. One entry too many fails the test just as a missing one does.
TEST_F(BackupTest, SnapshotHoldsEveryFileOfTheBook)
{
    const QString book = makeBook(QStringLiteral("Novel.tmblproj"));
    // This folder is not part of the usual layout. It has to be saved all the same, since a
    // snapshot takes what the book folder holds and not a fixed list of subfolders.
    Write(book + QStringLiteral("/extra/deeper/notes.rtf"), "{\\rtf1}");
    Write(book + QStringLiteral("/.DS_Store"), "x");
    Write(book + QStringLiteral("/content/.DS_Store"), "x");
    // Temporary files are recognised by their ending in either case, here ".tmp" and below ".TMP".
    Write(book + QStringLiteral("/content/b.txt-123.tmp"), "x");
    Write(book + QStringLiteral("/notes/old.TMP"), "x");
    Write(book + QStringLiteral("/.tmb-session"), "marker");
    // The whole folder is left out, so a file inside it must not show up although its own name is
    // ordinary. The next line puts a session marker below the top level, where it is skipped too.
    Write(book + QStringLiteral("/.tmb-local-lock/inside"), "x");
    Write(book + QStringLiteral("/extra/.tmb-session"), "x");
    // Links are never followed: a loop of folder links, a link out of the
    // book, a link to a file, and a pipe that a read would wait on forever.
    ASSERT_EQ(::symlink("..", QFile::encodeName(book + QStringLiteral("/extra/loop")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(),
                        QFile::encodeName(book + QStringLiteral("/outside")).constData()), 0);
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(book + QStringLiteral("/content/alias.txt")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(book + QStringLiteral("/pipe")).constData(), 0600), 0);
    {
        // ReadWrite keeps the text, where WriteOnly would empty the file. The inner scope closes
        // the file before the snapshot reads it.
        QFile notes(book + QStringLiteral("/notes/a.txt"));
        ASSERT_TRUE(notes.open(QIODevice::ReadWrite));
        // The basic time field of a zip entry counts in steps of two seconds, so the test uses an
        // even second, which comes back unchanged.
        ASSERT_TRUE(notes.setFileTime(QDateTime(QDate(2020, 6, 1), QTime(10, 20, 30)), QFileDevice::FileModificationTime));
    }

    const QString zip = CreateSnapshot(book, backups, Noon, nullptr);
    EXPECT_EQ(zip, backups + QStringLiteral("/Novel 2024-03-05 12.00.00.zip"));
    // The folder holds the archive and nothing else, so the ".part" file it was written to is
    // gone.
    EXPECT_EQ(filesIn(backups), QStringList({QStringLiteral("Novel 2024-03-05 12.00.00.zip")}));

    const ZipReader reader = ZipReader::openFile(zip);
    QStringList names;
    for (const ZipEntryInfo &e : reader.entries())
        names.append(e.name);
    QStringList expected = {QStringLiteral("Novel.tmblproj/project.xml"), QStringLiteral("Novel.tmblproj/content/a.txt"),
                            QStringLiteral("Novel.tmblproj/notes/a.txt"), QStringLiteral("Novel.tmblproj/pictures/p.png"),
                            QStringLiteral("Novel.tmblproj/extra/deeper/notes.rtf")};
    // The order of entries in the archive is not part of what is promised, so both lists are
    // sorted before they are compared.
    QStringList sortedNames = names;
    sortedNames.sort();
    expected.sort();
    EXPECT_EQ(sortedNames, expected);
    for (int i = 0; i < reader.count(); ++i) {
        // Cutting the root's 15 characters turns "Novel.tmblproj/notes/a.txt" into "notes/a.txt",
        // the path of the same file in the book folder.
        const QString relative = reader.entries()[i].name.mid(QStringLiteral("Novel.tmblproj/").size());
        EXPECT_EQ(reader.readAt(i), ReadBytes(book + QLatin1Char('/') + relative)) << relative.toStdString();
    }
    const int notes = reader.indexOf(QStringLiteral("Novel.tmblproj/notes/a.txt"));
    EXPECT_EQ(reader.entries()[notes].modified, QDateTime(QDate(2020, 6, 1), QTime(10, 20, 30)));
    // The archive comment holds the record of the book folder. Listing and pruning use it to tell
    // books of the same name apart.
    EXPECT_EQ(reader.comment(), SnapshotBookRecord(book));

    // Within the same second the next name is one second on.
    EXPECT_EQ(QFileInfo(CreateSnapshot(book, backups, Noon, nullptr)).fileName(),
              QStringLiteral("Novel 2024-03-05 12.00.01.zip"));
}

// The root inside the archive is the folder's name with its case kept. The exception is ".nvproj",
// which is stored as ".tmblproj".
TEST_F(BackupTest, ArchiveRootFollowsTheBookFolder)
{
    const struct
    {
        const char *folder;
        const char *root;
    } cases[] = {
        {"Old.plnproj", "Old.plnproj/"},
        {"OLDER.PLNPROJ", "OLDER.PLNPROJ/"},
        {"New.tmblproj", "New.tmblproj/"},
        {"Older.nvproj", "Older.tmblproj/"},
    };
    for (const auto &c : cases) {
        const QString book = makeBook(QString::fromLatin1(c.folder));
        const QStringList names = EntryNames(CreateSnapshot(book, backups, Noon, nullptr));
        // With an empty list the loop below would check nothing and the row would pass.
        ASSERT_FALSE(names.isEmpty()) << c.folder;
        for (const QString &n : names)
            EXPECT_TRUE(n.startsWith(QString::fromLatin1(c.root))) << c.folder << " " << n.toStdString();
    }
}

// Each refusal has its own message, and none of them may leave a file behind.
TEST_F(BackupTest, RefusedSnapshots)
{
    const QString empty = dir.filePath(QStringLiteral("Empty.tmblproj"));
    // The folder does contain files, but only ones a snapshot leaves out, so it has to count as
    // empty.
    Write(empty + QStringLiteral("/.DS_Store"), "x");
    Write(empty + QStringLiteral("/.tmb-session"), "x");
    const QString locked = dir.filePath(QStringLiteral("Locked.tmblproj"));
    // No book object is passed to CreateSnapshot here, so the lock can only be learned from
    // project.xml on disk.
    Write(locked + QStringLiteral("/project.xml"), "<zadadazeru version=\"1\" locked=\"1\"/>");
    const QString missing = dir.filePath(QStringLiteral("Gone.tmblproj"));

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(MessageOf<ENvBackup>([&] { CreateSnapshot(missing, backups, Noon, nullptr); }),
              QStringLiteral("Project folder \"%1\" not found").arg(missing));
    // The elapsed time stands in for a count of attempts. The hook cannot count them, because
    // nothing is written for a missing book.
    EXPECT_LT(timer.elapsed(), 350) << "a missing book is not tried again";
    EXPECT_EQ(MessageOf<ENvBackup>([&] { CreateSnapshot(locked, backups, Noon, nullptr); }),
              QStringLiteral("The book is locked; backups are disabled"));
    EXPECT_EQ(MessageOf<ENvBackup>([&] { CreateSnapshot(empty, backups, Noon, nullptr); }),
              QStringLiteral("The project folder is empty"));
    EXPECT_TRUE(filesIn(backups).isEmpty());
}

TEST_F(BackupTest, FailedWriteLeavesNoArchive)
{
    const QString book = makeBook(QStringLiteral("Novel.tmblproj"));
    const QString target = backups + QStringLiteral("/Novel 2024-03-05 12.00.00.zip");

    // Damaged on disk after writing: the check fails every attempt. The
    // damage goes into the first entry's data, which the check reads in any
    // archive, however long the names and the book's record make it.
    int calls = 0;
    // The hook gets the path of the ".part" file, which lies beside the target and carries the
    // target's full name in front. It damages the archive on each attempt, so a retry cannot
    // succeed. A failed ASSERT in here leaves the hook, not the test.
    SetSnapshotWrittenHookForTesting([&](const QString &part) {
        ++calls;
        EXPECT_TRUE(part.startsWith(target + QLatin1Char('-')) && part.endsWith(QStringLiteral(".part")));
        QByteArray bytes = ReadBytes(part);
        ASSERT_GE(bytes.size(), 30);
        ASSERT_TRUE(bytes.startsWith("PK\x03\x04"));
        // Numbers in a zip header are stored with the low byte first, so the loop starts at the
        // last byte: 1A 00 gives 0, then 0 * 256 + 26 = 26.
        const auto field = [&bytes](int at, int size) {
            quint32 v = 0;
            for (int i = size - 1; i >= 0; --i)
                v = v << 8 | quint8(bytes[at + i]);
            return int(v);
        };
        const int compressed = field(18, 4);
        // The first entry's data follows a fixed header of 30 bytes, the entry's name and an
        // optional extra field. If the name is "Novel.tmblproj/project.xml", with 26 characters,
        // and there is no extra field, the data starts at 30 + 26 + 0 = 56.
        const int data = 30 + field(26, 2) + field(28, 2);
        // With a size of zero the loop below would change nothing, and the check would have no
        // damage to find.
        ASSERT_GT(compressed, 0);
        ASSERT_LE(data + compressed, bytes.size());
        // Inverting all the bits of a byte is sure to change it, whatever it held. At most eight
        // bytes are touched, and fewer when the data is shorter, so the damage stays inside this
        // entry.
        for (int i = 0; i < compressed && i < 8; ++i)
            bytes[data + i] = char(~bytes[data + i]);
        WriteBytes(part, bytes);
    });
    EXPECT_EQ(MessageOf<ENvBackup>([&] { CreateSnapshot(book, backups, Noon, nullptr); }),
              QStringLiteral("Snapshot check failed; no snapshot was kept"));
    // The hook runs once per attempt, so this fixes the limit at three.
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(filesIn(backups).isEmpty());

    // The name is taken while the snapshot is written: the next attempt
    // takes the next second and leaves the other file alone.
    calls = 0;
    // Only the first call takes the name. If the hook wrote on each call, it would still touch
    // just this one target, but the count makes it plain that the second attempt meets a file that
    // is already there.
    SetSnapshotWrittenHookForTesting([&](const QString &) {
        if (++calls == 1)
            WriteBytes(target, "another process");
    });
    EXPECT_EQ(CreateSnapshot(book, backups, Noon, nullptr), backups + QStringLiteral("/Novel 2024-03-05 12.00.01.zip"));
    EXPECT_EQ(ReadBytes(target), QByteArray("another process"));
    // The other program's file and the snapshot, with no ".part" file left from the first attempt.
    EXPECT_EQ(filesIn(backups).size(), 2);
}

TEST_F(BackupTest, BookChangedDuringTheBackupKeepsNoSnapshot)
{
    const QString folder = makeBook(QStringLiteral("Novel.tmblproj"));
    TNvProject book;
    book.Session = std::make_unique<TBookSession>(folder);
    book.Folder = folder;
    // The disk state is what the folder is compared with later. It has to be captured after
    // makeBook() has written the files, or these would themselves look like outside changes.
    CaptureDiskState(folder, book.DiskState);

    // An undisturbed run with the same book comes first, so the failure below can be put down to
    // the changed file and not to passing a book.
    const QString zip = CreateSnapshot(folder, backups, Noon, &book);
    EXPECT_TRUE(EntryNames(zip).contains(QStringLiteral("Novel.tmblproj/content/a.txt")));

    // By now the archive is written, so it holds the old text while the folder holds the new one.
    SetSnapshotWrittenHookForTesting([&](const QString &) { WriteBytes(folder + QStringLiteral("/content/a.txt"), "x"); });
    QElapsedTimer timer;
    timer.start();
    // The error is an ENvProject, not an ENvBackup, because it comes from the book's check for
    // outside changes. Only the first line of the message is compared. The time is a minute later,
    // so a snapshot wrongly kept would show up under a name of its own.
    EXPECT_EQ(MessageOf<ENvProject>([&] { CreateSnapshot(folder, backups, Noon.addSecs(60), &book); })
                  .section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("Outside change: modified file content/a.txt"));
    EXPECT_LT(timer.elapsed(), 350) << "suspended saving is not tried again";
    EXPECT_TRUE(book.SavingSuspended);
    EXPECT_EQ(filesIn(backups), QStringList({QFileInfo(zip).fileName()}));
    book.Clear();
}

TEST_F(BackupTest, ListingAndPruning)
{
    const QString book = makeBook(QStringLiteral("here/Book.tmblproj"));
    // 23 snapshots of this book, a minute apart, written out of order.
    QStringList expected;
    for (int i = 22; i >= 0; --i) {
        // 7 and 23 have no common factor, so (i * 7) % 23 gives each minute from 0 to 22 exactly
        // once but out of order: 22 gives 16, 21 gives 9, 20 gives 2. The listing therefore cannot
        // get its order from the order of writing.
        const QString name = SnapshotFileName(QStringLiteral("Book"), Noon.addSecs(60 * ((i * 7) % 23)));
        FakeSnapshot(backups + QLatin1Char('/') + name, book);
    }
    for (int i = 22; i >= 0; --i)
        expected.append(SnapshotFileName(QStringLiteral("Book"), Noon.addSecs(60 * i)));
    // Not listed: a damaged archive, another base, a non-snapshot name.
    Write(backups + QStringLiteral("/Book 2030-01-01 00.00.00.zip"), "not a zip");
    // The record names this very book, but the base is "Book 2": a matching record does not make
    // up for a different base name.
    FakeSnapshot(backups + QStringLiteral("/Book 2 2030-01-01 00.00.00.zip"), book);
    Write(backups + QStringLiteral("/notes.txt"), "x");

    QStringList list;
    ListSnapshots(backups, QStringLiteral("Book"), list, book);
    EXPECT_EQ(Names(list), expected);
    EXPECT_EQ(list.first(), backups + QLatin1Char('/') + expected.first());

    // Keeping 0 deletes nothing; it does not mean that no snapshot may stay. The next call shows
    // this, as it still finds 23 and removes 23 - 20 = 3.
    EXPECT_EQ(PruneSnapshots(backups, QStringLiteral("Book"), 0, book), 0);
    EXPECT_EQ(PruneSnapshots(backups, QStringLiteral("Book"), 20, book), 3);
    ListSnapshots(backups, QStringLiteral("Book"), list, book);
    EXPECT_EQ(Names(list), expected.mid(0, 20));
    // By its name this would be the newest snapshot. Since a damaged archive is not listed, it
    // neither takes up one of the 20 places nor gets deleted.
    EXPECT_TRUE(QFileInfo::exists(backups + QStringLiteral("/Book 2030-01-01 00.00.00.zip")));

    // Names of the same second sort by name; the older forms count too.
    const QString same = dir.filePath(QStringLiteral("Same"));
    FakeSnapshot(same + QStringLiteral("/Book 2024-01-02 03.04.05.zip"));
    FakeSnapshot(same + QStringLiteral("/Book 2024-01-02 030405.zip"));
    FakeSnapshot(same + QStringLiteral("/Book 2024-01-02 030406.zip"));
    ListSnapshots(same, QStringLiteral("Book"), list);
    // The later second comes first. Within the same second the names run downwards: '0' sorts
    // after '.', so "030405" stands before "03.04.05".
    EXPECT_EQ(Names(list), QStringList({QStringLiteral("Book 2024-01-02 030406.zip"),
                                        QStringLiteral("Book 2024-01-02 030405.zip"),
                                        QStringLiteral("Book 2024-01-02 03.04.05.zip")}));
}

// Two books share one backup folder and one base name, once from different parent folders and once
// side by side with different extensions. Only the record in each archive tells their snapshots
// apart.
TEST_F(BackupTest, BooksOfTheSameNameKeepTheirOwnSnapshots)
{
    const struct
    {
        const char *first;
        const char *second;
    } cases[] = {
        {"a/Novel.tmblproj", "b/Novel.tmblproj"},
        {"c/Old.plnproj", "c/Old.tmblproj"},
    };
    for (const auto &c : cases) {
        // The first letter of the path, "a" or "c", gives each row a backup folder of its own, so
        // snapshots of one row cannot turn up in the other.
        const QString shared = dir.filePath(QStringLiteral("Shared %1").arg(QString::fromLatin1(c.first).left(1)));
        const QString one = makeBook(QString::fromLatin1(c.first));
        const QString two = makeBook(QString::fromLatin1(c.second));
        const QString base = ProjectBaseName(one);
        ASSERT_EQ(base, ProjectBaseName(two));
        QStringList ofOne, ofTwo;
        for (int i = 0; i < 3; ++i) {
            // The two books take turns: one at 0, 120 and 240 seconds, the other at 60, 180 and
            // 300. No name is taken twice, so none is moved on by a second. Prepending puts the
            // newest first, as the listing does.
            ofOne.prepend(QFileInfo(CreateSnapshot(one, shared, Noon.addSecs(120 * i), nullptr)).fileName());
            ofTwo.prepend(QFileInfo(CreateSnapshot(two, shared, Noon.addSecs(120 * i + 60), nullptr)).fileName());
        }
        // An old snapshot without a record belongs to both by its name.
        FakeSnapshot(shared + QLatin1Char('/') + SnapshotFileName(base, Noon.addDays(-1)));

        QStringList list;
        ListSnapshots(shared, base, list, one);
        EXPECT_EQ(Names(list), ofOne + QStringList{SnapshotFileName(base, Noon.addDays(-1))}) << c.first;
        // The first book sees four snapshots, its own three and the old one without a record.
        // Keeping one deletes three, the old one included, which is why it is also missing from
        // the second book's list below.
        EXPECT_EQ(PruneSnapshots(shared, base, 1, one), 3) << c.first;
        ListSnapshots(shared, base, list, two);
        EXPECT_EQ(Names(list), ofTwo) << c.first;
        ListSnapshots(shared, base, list, one);
        EXPECT_EQ(Names(list), ofOne.mid(0, 1)) << c.first;
    }
}

TEST_F(BackupTest, AMovedOrRenamedBookKeepsItsSnapshots)
{
    // Items of both books have identifiers of their own, as real ones do.
    const QString book = makeBook(QStringLiteral("here/Novel.tmblproj"), QStringLiteral("1f0c"));
    // Both books hold this file with the same content, so having it in common must not make one
    // book's snapshots pass for the other's.
    Write(book + QStringLiteral("/notes/research.txt"), "every book has these");
    const QString other = makeBook(QStringLiteral("other/Novel.tmblproj"), QStringLiteral("9e4d"));
    Write(other + QStringLiteral("/notes/research.txt"), "every book has these");
    QStringList before;
    for (int i = 0; i < 3; ++i)
        before.prepend(QFileInfo(CreateSnapshot(book, backups, Noon.addSecs(60 * i), nullptr)).fileName());
    // This time lies between the first two snapshots of the moved book, so a mix-up would show in
    // the middle of the list as well as in its length.
    const QString ofOther = QFileInfo(CreateSnapshot(other, backups, Noon.addSecs(30), nullptr)).fileName();

    const struct
    {
        const char *to; // the book folder after the move, then after a rename
        int made;       // snapshots made before this step, newest first in `before`
    } moves[] = {{"there/Novel.tmblproj", 3}, {"there/again/Novel.tmblproj", 4}};
    QString at = book;
    for (const auto &m : moves) {
        const QString to = dir.filePath(QString::fromLatin1(m.to));
        // QDir::rename() does not create the parent of the new place.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
        ASSERT_TRUE(QDir().rename(at, to)) << m.to;
        at = to;
        QStringList list;
        // The folder named in the earlier records no longer exists, yet the snapshots must still
        // be found for the book at its new place. The other book, which has the same name, must
        // not gain any of them.
        ListSnapshots(backups, QStringLiteral("Novel"), list, at);
        EXPECT_EQ(Names(list), before) << m.to;
        ListSnapshots(backups, QStringLiteral("Novel"), list, other);
        EXPECT_EQ(Names(list), QStringList{ofOther}) << m.to;
        // This snapshot records the new folder, so in the second round the list mixes records of
        // two former places. 600 * 3 and 600 * 4 seconds give 12.30.00 and 12.40.00, each later
        // than those before it, so prepending keeps the order.
        before.prepend(QFileInfo(CreateSnapshot(at, backups, Noon.addSecs(600 * m.made), nullptr)).fileName());
    }

    // Keep = 1 prunes the moved book's earlier snapshots, and only those.
    EXPECT_EQ(PruneSnapshots(backups, QStringLiteral("Novel"), 1, at), 4);
    // Three snapshots from before the moves and two from after make five, of which the newest
    // stays. The other book's, at 12.00.30, sorts ahead of it at 12.40.00.
    EXPECT_EQ(filesIn(backups), QStringList({ofOther, before.first()}));

    // A copy of the book is a second live book: the snapshots of the first,
    // still in its folder, stay its own although the copy holds its items.
    const QString copy = makeBook(QStringLiteral("copy/Novel.tmblproj"), QStringLiteral("1f0c"));
    QStringList list;
    ListSnapshots(backups, QStringLiteral("Novel"), list, copy);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(PruneSnapshots(backups, QStringLiteral("Novel"), 1, copy), 0);
    EXPECT_EQ(filesIn(backups).size(), 2);
}

TEST_F(BackupTest, MovingFromTheOlderPerBookFolder)
{
    const QString book = makeBook(QStringLiteral("Book.tmblproj"));
    const QString other = makeBook(QStringLiteral("elsewhere/Book.tmblproj"));
    // The older folder lies inside the new one. filesIn() lists files only, so it does not disturb
    // the comparisons of the Backups folder below.
    const QString old = dir.filePath(QStringLiteral("Backups/Book-0123456789ab"));
    FakeSnapshot(old + QStringLiteral("/Book 2024-01-02 030405.zip"));
    FakeSnapshot(old + QStringLiteral("/Book 2024-01-02 03.04.06.zip"), book);
    // The record names another book, so this one has to stay behind.
    FakeSnapshot(old + QStringLiteral("/Book 2024-01-02 03.04.07.zip"), other);
    Write(old + QStringLiteral("/readme.txt"), "kept");
    // The first name is taken in the new folder: it moves one second on.
    FakeSnapshot(backups + QStringLiteral("/Book 2024-01-02 03.04.05.zip"));
    FakeSnapshot(backups + QStringLiteral("/Book 2024-01-02 03.04.06.zip"));

    // The two that move want 03.04.05 and 03.04.06, both taken. The first free seconds are 07 and
    // 08, and they end up there in whichever order they are moved. The file that stays behind as
    // 03.04.07 is in another folder and blocks nothing.
    EXPECT_EQ(MoveOldSnapshots(old, backups, QStringLiteral("Book"), book), 2);
    EXPECT_EQ(filesIn(old), QStringList({QStringLiteral("Book 2024-01-02 03.04.07.zip"), QStringLiteral("readme.txt")}));
    EXPECT_EQ(filesIn(backups), QStringList({QStringLiteral("Book 2024-01-02 03.04.05.zip"),
                                             QStringLiteral("Book 2024-01-02 03.04.06.zip"),
                                             QStringLiteral("Book 2024-01-02 03.04.07.zip"),
                                             QStringLiteral("Book 2024-01-02 03.04.08.zip")}));

    // A folder left with nothing but ".DS_Store" goes.
    const QString old2 = dir.filePath(QStringLiteral("Backups/Book-ba9876543210"));
    FakeSnapshot(old2 + QStringLiteral("/Book 2024-02-02 03.04.05.zip"));
    Write(old2 + QStringLiteral("/.DS_Store"), "x");
    EXPECT_EQ(MoveOldSnapshots(old2, backups, QStringLiteral("Book")), 1);
    EXPECT_FALSE(QFileInfo::exists(old2));
    // A folder that does not exist is no error; there is simply nothing to move.
    EXPECT_EQ(MoveOldSnapshots(dir.filePath(QStringLiteral("nothing")), backups, QStringLiteral("Book")), 0);
}

TEST_F(BackupTest, SafetyBackups)
{
    const QString book = makeBook(QStringLiteral("Novel.tmblproj"));
    const QString outside = dir.filePath(QStringLiteral("Safe"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // The path with ".." further down runs through this folder. It has to exist so that the
    // refusal is about lying inside the book and not about a missing folder.
    ASSERT_TRUE(QDir().mkpath(book + QStringLiteral("/content/deep")));
    Write(outside + QStringLiteral("/taken.zip"), "keep me");
    // Each row breaks one rule and expects that rule's message. The row with the bare folder shows
    // that a path without a .zip ending is refused for its name, even though something exists
    // there.
    const struct
    {
        QString path;
        QString message;
    } refusals[] = {
        {QString(), QStringLiteral("Choose where to save the safety backup.")},
        {outside + QStringLiteral("/safety.txt"), QStringLiteral("The safety backup must have a .zip filename.")},
        {outside + QStringLiteral("/missing/safety.zip"), QStringLiteral("The chosen backup folder does not exist.")},
        {outside + QStringLiteral("/taken.zip"), QStringLiteral("Choose a new filename for the safety backup.")},
        {outside, QStringLiteral("The safety backup must have a .zip filename.")},
        {book + QStringLiteral("/safety.zip"), QStringLiteral("Choose a backup location outside this book.")},
        {book + QStringLiteral("/content/deep/../deep/safety.zip"),
         QStringLiteral("Choose a backup location outside this book.")},
    };
    for (const auto &r : refusals)
        EXPECT_EQ(MessageOf<ENvBackup>([&] { CreateSessionRecoverySnapshot(book, r.path); }), r.message)
            << r.path.toStdString();
    EXPECT_EQ(ReadBytes(outside + QStringLiteral("/taken.zip")), QByteArray("keep me"));
    // A refusal leaves no trace: no archive, no ".part" file, and the existing file unchanged.
    EXPECT_EQ(filesIn(outside), QStringList({QStringLiteral("taken.zip")}));

    // The ending may be in capitals, and the chosen name is used exactly as given.
    const QString zip = CreateSessionRecoverySnapshot(book, outside + QStringLiteral("/Safety.ZIP"));
    EXPECT_EQ(zip, outside + QStringLiteral("/Safety.ZIP"));
    EXPECT_TRUE(EntryNames(zip).contains(QStringLiteral("Novel.tmblproj/content/a.txt")));
    EXPECT_EQ(filesIn(outside), QStringList({QStringLiteral("Safety.ZIP"), QStringLiteral("taken.zip")}));

    // The name appears while the backup is written: the file there stays.
    const QString late = outside + QStringLiteral("/late.zip");
    // CreateSnapshot() would move on to the next second here. A safety backup has a name somebody
    // chose, so it fails instead of saving under another one.
    SetSnapshotWrittenHookForTesting([&](const QString &) { WriteBytes(late, "theirs"); });
    EXPECT_EQ(MessageOf<ENvBackup>([&] { CreateSessionRecoverySnapshot(book, late); }),
              QStringLiteral("Backup filename already exists"));
    EXPECT_EQ(ReadBytes(late), QByteArray("theirs"));
    EXPECT_EQ(filesIn(outside).size(), 3);
}

} // namespace

// A snapshot written on one thread and put in place on the book's: the
// written half leaves nothing but its ".part" file, which goes unless placed.
TEST_F(BackupTest, APreparedSnapshotIsOnlyAPartFileUntilPlaced)
{
    const QString folder = makeBook(QStringLiteral("Novel.tmblproj"));
    TNvProject book;
    book.Session = std::make_unique<TBookSession>(folder);
    book.Folder = folder;
    CaptureDiskState(folder, book.DiskState);
    {
        // Nobody places this snapshot. When it goes out of scope at the end of the block, its
        // ".part" file has to go with it.
        TPreparedSnapshot dropped = PrepareSnapshot(folder, backups, Noon, nullptr);
        ASSERT_EQ(filesIn(backups).size(), 1);
        EXPECT_TRUE(filesIn(backups).first().endsWith(QStringLiteral(".part")));
    }
    EXPECT_TRUE(filesIn(backups).isEmpty());

    // The same time can be used again, since the dropped snapshot never took the final name.
    TPreparedSnapshot snapshot = PrepareSnapshot(folder, backups, Noon, nullptr);
    EXPECT_EQ(PlaceSnapshot(snapshot, &book), backups + QStringLiteral("/Novel 2024-03-05 12.00.00.zip"));
    EXPECT_EQ(filesIn(backups), QStringList({QStringLiteral("Novel 2024-03-05 12.00.00.zip")}));
    const ZipReader reader = ZipReader::openFile(backups + QStringLiteral("/Novel 2024-03-05 12.00.00.zip"));
    EXPECT_EQ(reader.readNamed(QStringLiteral("Novel.tmblproj/content/a.txt")),
              ReadBytes(folder + QStringLiteral("/content/a.txt")));
    EXPECT_EQ(reader.comment(), SnapshotBookRecord(folder));
    book.Clear();
}

TEST_F(BackupTest, AStoppedSnapshotLeavesNoFile)
{
    const QString folder = makeBook(QStringLiteral("Novel.tmblproj"));
    // Four mebibytes, so that reading and checking the archive involves more than a few tiny
    // files.
    Write(folder + QStringLiteral("/pictures/big.jpg"), QByteArray(4 << 20, '\x42'));
    std::atomic<bool> stop{false};
    const struct
    {
        const char *when;
        bool before;
    } cases[] = {{"before the files are read", true}, {"while the archive is checked", false}};
    for (const auto &c : cases) {
        // Set anew for each row, because the row before leaves it true. In the first row the stop
        // is already there at the start. In the second the hook sets it once the ".part" file is
        // written, so it has to be noticed during the check.
        stop = c.before;
        SetSnapshotWrittenHookForTesting([&](const QString &) { stop = true; });
        EXPECT_EQ(MessageOf<ENvBackup>([&] { PrepareSnapshot(folder, backups, Noon, &stop); }),
                  QStringLiteral("The backup was stopped"))
            << c.when;
        EXPECT_TRUE(filesIn(backups).isEmpty()) << c.when;
    }
}

// The book saves while its files are read: the snapshot may hold some old
// and some new ones, so it is not kept, and the attempt is one to repeat.
TEST_F(BackupTest, ASaveWhileTheSnapshotIsWrittenKeepsNoSnapshot)
{
    const QString folder = dir.filePath(QStringLiteral("Novel.tmblproj"));
    TNvProject book;
    book.SetTitle(QStringLiteral("Novel"));
    TNvNode *chapter = book.AddChapter(QStringLiteral("One"), -1);
    for (int i = 0; i < 3; ++i)
        chapter->AddScene(QStringLiteral("Scene %1").arg(i), -1)->SetText(QStringLiteral("First words."));
    // The book is built and saved through the model, not by makeBook(), because the test needs a
    // book that can save again.
    book.SaveAs(folder);

    // The first half runs to its end before the edit, so the order of events is fixed and no
    // second thread is needed.
    TPreparedSnapshot stale = PrepareSnapshot(folder, backups, Noon, nullptr);
    book.GetChapter(0)->GetChild(1)->SetText(QStringLiteral("Second words."));
    book.Save();
    QString message;
    try {
        PlaceSnapshot(stale, &book);
    } catch (const ENvBackup &e) {
        message = e.message();
        // The refusal is worth another try after the first attempt but not after the third, which
        // matches the limit of three attempts that CreateSnapshot() keeps.
        EXPECT_TRUE(SnapshotAttemptIsWorthRepeating(e, 1, &book));
        EXPECT_FALSE(SnapshotAttemptIsWorthRepeating(e, 3, &book));
    }
    EXPECT_EQ(message, QStringLiteral("The book was saved while the backup was written; no snapshot was kept"));
    // The variable lives until the end of the test. Assigning an empty snapshot drops the old one
    // now, and with it the ".part" file that was not placed.
    stale = TPreparedSnapshot();
    EXPECT_TRUE(filesIn(backups).isEmpty());

    // Taken again after the save, it holds the saved text.
    TPreparedSnapshot fresh = PrepareSnapshot(folder, backups, Noon, nullptr);
    const QString zip = PlaceSnapshot(fresh, &book);
    // A scene's file is named after its Id, not its title or position.
    const QString entry = QStringLiteral("Novel.tmblproj/content/") + book.GetChapter(0)->GetChild(1)->Id +
                          QStringLiteral(".txt");
    EXPECT_TRUE(ZipReader::openFile(zip).readNamed(entry)->contains("Second words."));
    book.Clear();
}

// Saves on the book's thread while another writes the snapshot: whatever
// the timing, a snapshot that is placed holds the files as they are now.
TEST_F(BackupTest, ASnapshotWrittenBesideSavesIsWholeOrNotKept)
{
    const QString folder = dir.filePath(QStringLiteral("Novel.tmblproj"));
    TNvProject book;
    book.SetTitle(QStringLiteral("Novel"));
    TNvNode *chapter = book.AddChapter(QStringLiteral("One"), -1);
    // 200 scenes of 1200 characters each give the worker enough to read for saves to fall in the
    // middle of it.
    for (int i = 0; i < 200; ++i)
        chapter->AddScene(QStringLiteral("Scene %1").arg(i), -1)->SetText(QStringLiteral("Words ").repeated(200));
    book.SaveAs(folder);

    // Rounds with no save, one, a few, and saves until the snapshot is done.
    const int saves[] = {0, 1, 5, 1 << 30};
    int placed = 0;
    for (int round = 0; round < 4; ++round) {
        std::atomic<bool> done{false};
        std::optional<TPreparedSnapshot> snapshot;
        // The worker touches the folder and its own result but never the book object, which stays
        // with this thread. Rounds are ten seconds apart, so each has a name of its own.
        std::thread worker([&] {
            snapshot = PrepareSnapshot(folder, backups, Noon.addSecs(round * 10), nullptr);
            done = true;
        });
        for (int edit = 0; !done && edit < saves[round]; ++edit) {
            // The text holds both numbers, so each save has a real change to write. After 200
            // edits the index starts again at the first scene.
            chapter->GetChild(edit % 200)->SetText(QStringLiteral("Edit %1 of round %2").arg(edit).arg(round));
            book.Save();
        }
        // The optional is not protected by a lock, so it may be read only after the join. From
        // here on nothing saves either, and the files stay still while they are compared.
        worker.join();
        ASSERT_TRUE(snapshot);
        try {
            const QString zip = PlaceSnapshot(*snapshot, &book);
            ++placed;
            const ZipReader reader = ZipReader::openFile(zip);
            for (int i = 0; i < reader.count(); ++i) {
                // Drops the root folder from the entry's name, which leaves the path inside the
                // book.
                const QString relative = reader.entries()[i].name.section(QLatin1Char('/'), 1);
                EXPECT_EQ(reader.readAt(i), ReadBytes(folder + QLatin1Char('/') + relative)) << relative.toStdString();
            }
        } catch (const ENvBackup &e) {
            // A refusal is a valid outcome of the race, but only for this reason.
            EXPECT_EQ(e.message(), QStringLiteral("The book was saved while the backup was written; no snapshot was kept"));
        }
        snapshot.reset();
    }
    // The first round saves nothing, so at least that snapshot has to be placed. Without this
    // check the test would pass even if each one were refused.
    EXPECT_GE(placed, 1);
    // One file for each placed snapshot, so the refused ones left no ".part" file behind.
    EXPECT_EQ(filesIn(backups).size(), placed);
    book.Clear();
}
