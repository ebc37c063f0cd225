// Captures that take a file's signature from the cache while its stat
// identity is unchanged must give exactly what a full re-hash gives, and
// must not read unchanged files again.
#include "BookFolderSupport.h"

#include <QImage>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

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
        QDir().mkpath(folder + QStringLiteral("/content"));
        QDir().mkpath(folder + QStringLiteral("/pictures"));
        WriteBytes(folder + QStringLiteral("/project.xml"), "<zadadazeru/>");
        for (int i = 0; i < 5; ++i)
            WriteBytes(folder + QStringLiteral("/content/s%1.txt").arg(i), QByteArray("scene text ") + QByteArray::number(i));
        WriteBytes(folder + QStringLiteral("/pictures/p.png"), QByteArray(5000, 'p'));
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
    scene->SetText(scene->Text + QStringLiteral("x"));
    book.Save();
    EXPECT_LT(book.StatCache.FilesHashed() - before, pictures / 2);
    EXPECT_TRUE(InStep(book));
}
