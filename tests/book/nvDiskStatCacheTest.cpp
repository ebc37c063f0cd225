// Captures that take a file's signature from the cache while its stat
// identity is unchanged must give exactly what a full re-hash gives, and
// must not read unchanged files again.
#include "BookFolderSupport.h"

#include <QImage>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace booktest;

namespace {

constexpr qint64 SettleNs = 20'000'000;

void Settle()
{
    QThread::msleep(60);
}

struct timespec ModifiedTime(const QString &path)
{
    struct stat st;
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void SetModifiedTime(const QString &path, const struct timespec &t)
{
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The same bytes count, other bytes, and the old modification time back.
void EditKeepingSizeAndTime(const QString &path)
{
    const struct timespec before = ModifiedTime(path);
    QByteArray bytes = ReadBytes(path);
    ASSERT_FALSE(bytes.isEmpty());
    bytes[0] = bytes[0] == 'X' ? 'Y' : 'X';
    WriteBytes(path, bytes);
    SetModifiedTime(path, before);
}

TDiskStateList FullCapture(const QString &folder)
{
    TDiskStateList list;
    CaptureDiskState(folder, list);
    return list;
}

class StatCacheTest : public BookFolderTest
{
protected:
    void SetUp() override
    {
        BookFolderTest::SetUp();
        folder = Path(QStringLiteral("Book"));
        MakeSampleFolder(folder);
    }

    static void MakeSampleFolder(const QString &at)
    {
        QDir().mkpath(at + QStringLiteral("/content"));
        QDir().mkpath(at + QStringLiteral("/notes"));
        QDir().mkpath(at + QStringLiteral("/pictures"));
        WriteBytes(at + QStringLiteral("/project.xml"), "<zadadazeru/>");
        for (int i = 0; i < 5; ++i)
            WriteBytes(at + QStringLiteral("/content/s%1.txt").arg(i), QByteArray("scene text ") + QByteArray::number(i));
        WriteBytes(at + QStringLiteral("/pictures/p.png"), QByteArray(5000, 'p'));
    }

    QString folder;
};

} // namespace

TEST_F(StatCacheTest, UnchangedFilesAreNotReadAgain)
{
    TDiskStatCache cache(SettleNs);
    Settle();
    TDiskStateList list;
    CaptureDiskState(folder, list, &cache);
    EXPECT_EQ(list, FullCapture(folder));
    EXPECT_EQ(cache.FilesHashed(), 7);
    CaptureDiskState(folder, list, &cache);
    EXPECT_EQ(list, FullCapture(folder));
    EXPECT_EQ(cache.FilesHashed(), 7);
    EXPECT_EQ(DiskFileSignature(folder + QStringLiteral("/pictures/p.png"), &cache),
              DiskFileSignature(folder + QStringLiteral("/pictures/p.png")));
    EXPECT_EQ(cache.FilesHashed(), 7);
}

// Whatever another program does, the cached capture equals a full one.
TEST_F(StatCacheTest, EveryOutsideEditIsFound)
{
    const QString s0 = folder + QStringLiteral("/content/s0.txt");
    const struct {
        const char *name;
        std::function<void()> edit;
    } cases[] = {
        {"same size, time put back", [&] { EditKeepingSizeAndTime(s0); }},
        {"picture edited, size and time put back", [&] { EditKeepingSizeAndTime(folder + QStringLiteral("/pictures/p.png")); }},
        {"appended", [&] { WriteBytes(s0, ReadBytes(s0) + "!"); }},
        {"replaced by another file of the same size and time",
         [&] {
             const struct timespec t = ModifiedTime(s0);
             QByteArray bytes = ReadBytes(s0);
             bytes[1] = '#';
             WriteBytes(s0 + QStringLiteral(".new"), bytes);
             SetModifiedTime(s0 + QStringLiteral(".new"), t);
             ASSERT_EQ(::rename(QFile::encodeName(s0 + QStringLiteral(".new")).constData(), QFile::encodeName(s0).constData()), 0);
         }},
        {"rewritten with the same bytes", [&] { WriteBytes(s0, ReadBytes(s0)); }},
        {"deleted", [&] { QFile::remove(folder + QStringLiteral("/content/s1.txt")); }},
        {"added", [&] { WriteBytes(folder + QStringLiteral("/content/new.txt"), "new"); }},
    };
    TDiskStatCache cache(SettleNs);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Settle();
        TDiskStateList list;
        CaptureDiskState(folder, list, &cache);
        CaptureDiskState(folder, list, &cache);
        const qint64 trusted = cache.FilesHashed();
        c.edit();
        CaptureDiskState(folder, list, &cache);
        EXPECT_EQ(list.Text().toStdString(), FullCapture(folder).Text().toStdString());
        EXPECT_LE(cache.FilesHashed() - trusted, 1) << "only the edited file is read";
    }
}

// A file changed within the settle time of its reading may still carry its
// old times on a coarse clock, so it is read again every time.
TEST_F(StatCacheTest, RecentlyChangedFilesAreAlwaysReadAgain)
{
    TDiskStatCache cache(60'000'000'000);
    TDiskStateList list;
    CaptureDiskState(folder, list, &cache);
    CaptureDiskState(folder, list, &cache);
    EXPECT_EQ(cache.FilesHashed(), 14);
}

// A book whose text file was edited outside with its size and time put
// back: the next save still stops at the outside change.
TEST_F(StatCacheTest, ASaveFindsAnEditThatKeptSizeAndTime)
{
    const QString saved = MakeBook();
    const QString id = book.GetChapter(0)->GetChild(0)->Id;
    book.Clear();
    book.StatCache = TDiskStatCache(SettleNs);
    Settle();
    book.LoadFromFolder(saved, {});
    book.CheckDisk();
    EditKeepingSizeAndTime(saved + QStringLiteral("/content/") + id + QStringLiteral(".txt"));
    book.GetChapter(1)->SetTitle(QStringLiteral("Changed"));
    EXPECT_TRUE(MessageOf([&] { book.Save(); })
                    .startsWith(QStringLiteral("Outside change: modified file content/") + id + QStringLiteral(".txt\n")));
    EXPECT_TRUE(book.SavingSuspended);
}

// One keystroke's save reads the files it writes, not the pictures.
TEST_F(StatCacheTest, ASaveAfterOneKeystrokeDoesNotReadThePictures)
{
    const QString saved = MakeBook();
    constexpr int pictures = 40;
    QImage image(16, 16, QImage::Format_RGB32);
    for (int i = 0; i < pictures; ++i) {
        image.fill(QColor(i, 2 * i, 3 * i));
        const QString file = Path(QStringLiteral("p%1.png").arg(i));
        image.save(file, "PNG");
        book.AddPicture(QStringLiteral("Picture %1").arg(i), file, -1, nullptr);
    }
    book.Save();
    book.Clear();
    book.StatCache = TDiskStatCache(SettleNs);
    Settle();
    book.LoadFromFolder(saved, {});
    Settle();
    book.CheckDisk();
    TNvNode *scene = book.GetChapter(0)->GetChild(0);
    const qint64 before = book.StatCache.FilesHashed();
    scene->SetText(scene->Text() + QStringLiteral("x"));
    book.Save();
    EXPECT_LT(book.StatCache.FilesHashed() - before, pictures / 2);
    EXPECT_TRUE(InStep(book));
}

namespace {

// What a check of the folder against recorded tells: "same", the capture
// that differs, or the message of the failure.
QString CheckOutcome(const std::function<QString()> &check)
{
    try {
        return check();
    } catch (const Exception &e) {
        return QStringLiteral("failed: ") + e.message();
    }
}

QString FullOutcome(const QString &folder, const TDiskStateList &recorded)
{
    return CheckOutcome([&] {
        const TDiskStateList fresh = FullCapture(folder);
        return fresh == recorded ? QStringLiteral("same") : QStringLiteral("differs:\n") + fresh.Text();
    });
}

QString ListingOutcome(const QString &folder, const TDiskStateList &recorded, TDiskStatCache &cache)
{
    return CheckOutcome([&] {
        TDiskStateList fresh;
        if (CaptureMatches(folder, recorded, fresh, &cache))
            return QStringLiteral("same");
        EXPECT_EQ(fresh.Text().toStdString(), FullCapture(folder).Text().toStdString()) << "the capture it differs by";
        return QStringLiteral("differs:\n") + fresh.Text();
    });
}

void Write(const QString &path, const QByteArray &bytes)
{
    WriteBytes(path, bytes);
}

// A file whose name is given as bytes, which need not be UTF-8.
void WriteNamed(const QString &folder, const QByteArray &name, const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

} // namespace

// Comparing the listing with the recorded state directly must tell exactly
// what a full capture compared line by line tells, names that do not come
// back from their bytes unchanged and failures included.
TEST_F(StatCacheTest, ComparingTheListingAgreesWithAFullCapture)
{
    const QByteArray latin1Name("content/caf\xe9.txt");
    const struct {
        const char *name;
        std::function<void(const QString &)> before;
        std::function<void(const QString &)> change;
    } cases[] = {
        {"nothing changed", {}, {}},
        {"one byte changed, size and time put back", {},
         [](const QString &f) { EditKeepingSizeAndTime(f + QStringLiteral("/content/s2.txt")); }},
        {"file added", {}, [](const QString &f) { Write(f + QStringLiteral("/notes/n.txt"), "new"); }},
        {"file removed", {}, [](const QString &f) { QFile::remove(f + QStringLiteral("/content/s3.txt")); }},
        {"file renamed", {},
         [](const QString &f) { QFile::rename(f + QStringLiteral("/content/s3.txt"), f + QStringLiteral("/content/t3.txt")); }},
        {"two files swap their bytes", {},
         [](const QString &f) {
             const QByteArray a = ReadBytes(f + QStringLiteral("/content/s0.txt"));
             Write(f + QStringLiteral("/content/s0.txt"), ReadBytes(f + QStringLiteral("/content/s1.txt")));
             Write(f + QStringLiteral("/content/s1.txt"), a);
         }},
        {"removed and another added", {},
         [](const QString &f) {
             QFile::remove(f + QStringLiteral("/content/s4.txt"));
             Write(f + QStringLiteral("/content/s5.txt"), "scene text 4");
         }},
        {"a name that is not UTF-8, unchanged", [&](const QString &f) { WriteNamed(f, latin1Name, "odd"); }, {}},
        {"a name that is not UTF-8, edited", [&](const QString &f) { WriteNamed(f, latin1Name, "odd"); },
         [&](const QString &f) { WriteNamed(f, latin1Name, "odd and longer"); }},
        {"two names that decode alike", [&](const QString &f) { WriteNamed(f, latin1Name, "odd"); },
         [](const QString &f) { WriteNamed(f, "content/caf\xff.txt", "odd"); }},
        {"a name with a TAB, unchanged", [](const QString &f) { Write(f + QStringLiteral("/notes/a\tb.txt"), "tab"); }, {}},
        {"a name with a TAB, edited", [](const QString &f) { Write(f + QStringLiteral("/notes/a\tb.txt"), "tab"); },
         [](const QString &f) { Write(f + QStringLiteral("/notes/a\tb.txt"), "tabs"); }},
        {"a folder in a storage folder", {}, [](const QString &f) { QDir().mkpath(f + QStringLiteral("/notes/sub")); }},
        {"a link in place of a file", {},
         [](const QString &f) {
             QFile::remove(f + QStringLiteral("/content/s1.txt"));
             QFile::link(f + QStringLiteral("/content/s0.txt"), f + QStringLiteral("/content/s1.txt"));
         }},
        {"pictures folder replaced by a file", {},
         [](const QString &f) {
             QDir(f + QStringLiteral("/pictures")).removeRecursively();
             Write(f + QStringLiteral("/pictures"), "not a folder");
         }},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString book = Path(QStringLiteral("Case%1").arg(++round));
        MakeSampleFolder(book);
        if (c.before)
            c.before(book);
        Settle();
        const TDiskStateList recorded = FullCapture(book);
        TDiskStatCache cache(SettleNs);
        // Once to fill the cache, so that the comparison after the change
        // takes signatures from it where it may.
        EXPECT_EQ(ListingOutcome(book, recorded, cache), QStringLiteral("same"));
        if (c.change)
            c.change(book);
        const QString expected = FullOutcome(book, recorded);
        EXPECT_EQ(ListingOutcome(book, recorded, cache).toStdString(), expected.toStdString());
        EXPECT_EQ(expected == QStringLiteral("same"), !c.change) << "the case changes what a capture tells";
        // Names that are not UTF-8 cannot be removed through the temporary
        // folder's own clean-up.
        for (const QByteArray &name : {latin1Name, QByteArray("content/caf\xff.txt")})
            ::unlink((QFile::encodeName(book) + '/' + name).constData());
    }
}

// A file this process has just put in place keeps the signature of the
// bytes it wrote, so a check right after a save reads nothing again; any
// outside change to it is still found by that check, as a full re-hash
// would find it.
TEST_F(StatCacheTest, FilesJustWrittenAreTrustedOnlyWhileUnchanged)
{
    const QString saved = MakeBook();
    const QString id = book.GetChapter(0)->GetChild(0)->Id;
    const QString text = saved + QStringLiteral("/content/") + id + QStringLiteral(".txt");
    const QString modified = QStringLiteral("Outside change: modified file content/") + id + QStringLiteral(".txt");
    const struct {
        const char *name;
        std::function<void()> edit;
        QString reason;  // empty: no outside change
    } cases[] = {
        {"nothing done", [] {}, QString()},
        {"same size, time put back", [&] { EditKeepingSizeAndTime(text); }, modified},
        {"appended", [&] { WriteBytes(text, ReadBytes(text) + "!"); }, modified},
        {"rewritten with the same bytes", [&] { WriteBytes(text, ReadBytes(text)); }, QString()},
        {"replaced by a file of the same size and time",
         [&] {
             const struct timespec t = ModifiedTime(text);
             QByteArray bytes = ReadBytes(text);
             bytes[0] = '#';
             WriteBytes(text + QStringLiteral(".new"), bytes);
             SetModifiedTime(text + QStringLiteral(".new"), t);
             ASSERT_EQ(::rename(QFile::encodeName(text + QStringLiteral(".new")).constData(),
                                QFile::encodeName(text).constData()), 0);
         },
         modified},
        {"deleted", [&] { QFile::remove(text); }, QStringLiteral("Outside change: missing file content/") + id + QStringLiteral(".txt")},
        // Last: the book cannot be opened again after this one.
        {"structure file edited, size and time put back",
         [&] { EditKeepingSizeAndTime(saved + QStringLiteral("/project.xml")); },
         QStringLiteral("Outside change: modified file project.xml")},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Opened afresh (a suspension ends only so), then typed into and
        // saved: the text file and "project.xml" are this process's own.
        book.Clear();
        book.LoadFromFolder(saved, {});
        TNvNode *scene = book.FindById(id);
        scene->SetText(QStringLiteral("<- Version %1.").arg(++round));
        book.Save();
        const qint64 hashed = book.StatCache.FilesHashed();
        book.CheckDisk();
        EXPECT_EQ(book.StatCache.FilesHashed(), hashed) << "nothing read again right after the save";
        c.edit();
        const QString message = MessageOf([&] { book.CheckDisk(); });
        if (c.reason.isEmpty()) {
            EXPECT_EQ(message, QStringLiteral("(nothing raised)"));
        } else {
            EXPECT_TRUE(message.startsWith(c.reason + QLatin1Char('\n'))) << message.toStdString();
        }
        EXPECT_EQ(book.SavingSuspended, !c.reason.isEmpty());
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(InStep(book));
        }
    }
}

// After Save As the book goes on in the new folder without reading its
// files again, and still finds an outside edit there.
TEST_F(StatCacheTest, SaveAsLeavesTheNewFolderKnownAndWatched)
{
    MakeBook();
    QImage image(16, 16, QImage::Format_RGB32);
    for (int i = 0; i < 6; ++i) {
        image.fill(QColor(40 * i, 0, 0));
        const QString file = Path(QStringLiteral("p%1.png").arg(i));
        image.save(file, "PNG");
        book.AddPicture(QStringLiteral("Picture %1").arg(i), file, -1, nullptr);
    }
    book.Save();
    QStringList warnings;
    book.SaveBookAs(Path(QStringLiteral("Copy.tmblproj")), warnings);
    EXPECT_TRUE(warnings.isEmpty());
    const qint64 hashed = book.StatCache.FilesHashed();
    TNvNode *scene = book.GetChapter(0)->GetChild(0);
    scene->SetText(scene->Text() + QStringLiteral(" More."));
    book.Save();
    EXPECT_EQ(book.StatCache.FilesHashed(), hashed) << "the new folder's files are not read again";
    EXPECT_TRUE(InStep(book));

    const TNvNode *picture = book.ResearchNode->GetChild(book.ResearchNode->GetChildCount() - 1);
    EditKeepingSizeAndTime(picture->ImageFile());
    EXPECT_TRUE(MessageOf([&] { book.CheckDisk(); })
                    .startsWith(QStringLiteral("Outside change: modified file pictures/") + picture->ImageName));
}

// Save As takes a picture's signature from the cache only when the file is
// provably the one hashed: an edit that kept its size and time leaves the
// picture out with the warning.
TEST_F(StatCacheTest, SaveAsReadsAPictureEditedOutsideAgain)
{
    const QString saved = MakeBook();
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::green);
    image.save(Path(QStringLiteral("map.png")), "PNG");
    TNvNode *map = book.AddPicture(QStringLiteral("Map"), Path(QStringLiteral("map.png")), -1, nullptr);
    const QString id = map->Id;
    book.Save();
    book.Clear();
    book.StatCache = TDiskStatCache(SettleNs);
    Settle();
    book.LoadFromFolder(saved, {});
    book.CheckDisk();
    EditKeepingSizeAndTime(book.FindById(id)->ImageFile());
    QStringList warnings;
    book.SaveBookAs(Path(QStringLiteral("Copy.tmblproj")), warnings);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Map: picture unavailable or changed; the node and notes were kept.")});
    EXPECT_TRUE(book.FindById(id)->ImageName.isEmpty());
}
