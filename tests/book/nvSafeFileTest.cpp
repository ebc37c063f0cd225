#include "FileTestSupport.h"
#include "nvSafeFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace filetest;

namespace {

class SafeFile : public ::testing::Test
{
protected:
    // Removes the folder with all its contents when the test ends, so the tests need no cleanup of
    // their own as long as the contents can still be deleted.
    QTemporaryDir dir;
    QString P(const QString &name) const { return dir.filePath(name); }
};

// A folder on another file system than the temporary folder, or empty.
QString OtherFileSystemFolder(const QString &here)
{
    struct stat mine;
    // If the starting folder cannot be examined, there is nothing to compare with, and the result
    // is empty just as when no candidate fits.
    if (::stat(QFile::encodeName(here).constData(), &mine) != 0)
        return QString();
    for (const char *candidate : {"/dev/shm", "/run/user", "/run", "/tmp", "/var/tmp"}) {
        struct stat st;
        // Device numbers decide: two paths with the same st_dev lie on one file system. The first
        // candidate that is a folder, has another device number and is writable is taken.
        if (::stat(candidate, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev != mine.st_dev
            && ::access(candidate, W_OK) == 0)
            return QString::fromLatin1(candidate);
    }
    return QString();
}

} // namespace

// The byte order mark and the line ends must come through as they are, the mark as U+FEFF.
// Whatever is not there or is not a file reads as an empty text without an exception, whereas
// ReadFileToMemory throws for a missing file.
TEST_F(SafeFile, ReadFileUTF8GivesBytesUnchangedOrEmptyForNothing)
{
    // A hex escape in C++ runs on as long as hex digits follow. The H ends it here; a text
    // starting with a letter from a to f would be swallowed by the escape.
    WriteBytes(P("bom.txt"), "\xEF\xBB\xBFHello\r\nWorld");
    WriteBytes(P("plain.txt"), "caf\xC3\xA9\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link(P("plain.txt"), P("link.txt")));
    ASSERT_TRUE(QFile::link(P("folder"), P("link-to-folder")));
    // The link is created although its target does not exist, which gives a name that is present
    // but cannot be opened.
    ASSERT_TRUE(QFile::link(P("gone.txt"), P("dangling")));

    struct Case { const char *name; QString expected; };
    const Case cases[] = {
        {"bom.txt", QStringLiteral("\uFEFFHello\r\nWorld")},
        {"plain.txt", QStringLiteral("café\n")},
        {"link.txt", QStringLiteral("café\n")},
        {"missing.txt", QString()},
        {"folder", QString()},
        {"link-to-folder", QString()},
        {"dangling", QString()},
        {"plain.txt/below-a-file", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadFileUTF8(P(c.name)), c.expected) << c.name;
}

TEST_F(SafeFile, ReadFileToMemoryReadsEveryByteOnce)
{
    // Seven bytes over 3 MiB, so the size is no multiple of a usual block and the read has to end
    // with a partial one.
    QByteArray big(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    // The product alone would repeat every 256 bytes. Mixing in i >> 9 changes the pattern every
    // 512 bytes, so a block that is read twice in place of the next one shows up.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 9));
    WriteBytes(P("big.bin"), big);
    WriteBytes(P("empty.bin"), QByteArray());
    EXPECT_EQ(ReadFileToMemory(P("big.bin")), big);
    EXPECT_TRUE(ReadFileToMemory(P("empty.bin")).isEmpty());
}

// Opening a pipe for reading normally waits until somebody opens it for writing, and here nobody
// does. Both routines must come back at once with nothing and raise no error.
TEST_F(SafeFile, FifoInPlaceOfAFileDoesNotHang)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(P("pipe")).constData(), 0644), 0);
    EXPECT_EQ(ReadFileUTF8(P("pipe")), QString());
    EXPECT_TRUE(ReadFileToMemory(P("pipe")).isEmpty());
}

TEST_F(SafeFile, OpenErrorsNameThePathAndCreateNothing)
{
    WriteBytes(P("file"), "x");
    struct Case {
        const char *what;
        std::function<void(const QString &)> call;
        const char *path;
        const char *prefix;
    };
    // Reading, flushing and opening for read and write must not create a missing file, while
    // creating must fail when the parent is missing or is itself a file.
    const Case cases[] = {
        {"read", [](const QString &p) { ReadFileToMemory(p); }, "missing", "Unable to open file"},
        {"open", [](const QString &p) { TPlainFileStream::OpenToRead(p); }, "missing", "Unable to open file"},
        {"read-write", [](const QString &p) { TPlainFileStream::OpenToReadWrite(p); }, "missing",
         "Unable to open file"},
        {"flush", [](const QString &p) { FlushFile(p); }, "missing", "Unable to open file"},
        {"create", [](const QString &p) { TPlainFileStream::CreateNew(p); }, "no-folder/new",
         "Unable to create file"},
        {"create below a file", [](const QString &p) { TPlainFileStream::CreateNew(p); }, "file/new",
         "Unable to create file"},
        {"atomic write", [](const QString &p) { AtomicWriteString(p, "x"); }, "no-folder/state",
         "Unable to create file"},
    };
    for (const Case &c : cases) {
        const QString path = P(QString::fromLatin1(c.path));
        // The atomic write names its temporary file, since that is the one it fails to create. The
        // string_view makes this a comparison of characters; two plain char pointers would be
        // compared by address.
        const QString shown = c.what == std::string_view("atomic write") ? path + ".tmp" : path;
        EXPECT_EQ(MessageOf<EInOutError>([&] { c.call(path); }),
                  QString::fromLatin1(c.prefix) + " \"" + shown + "\"")
            << c.what;
        EXPECT_FALSE(QFileInfo::exists(path)) << c.what;
    }
}

TEST_F(SafeFile, CreateNewTruncatesOrCreatesWithModeLessUmask)
{
    WriteBytes(P("old"), "previous content");
    {
        TPlainFileStream s = TPlainFileStream::CreateNew(P("old"));
        // The old content is gone as soon as the stream exists, before anything is written.
        EXPECT_EQ(s.Size(), 0);
    }
    EXPECT_EQ(QFileInfo(P("old")).size(), 0);

    struct Case { mode_t mask; mode_t expected; };
    // The expected mode is 0644 without the bits of the mask. For 0266 that takes away the owner's
    // write bit and both read bits of group and others, which leaves 0400.
    const Case cases[] = {{022, 0644}, {077, 0600}, {0, 0644}, {0266, 0400}};
    // The mask belongs to the whole process and can only be read by setting it, so it is set to 0
    // here to learn the old value, which is put back after the loop.
    const mode_t saved = ::umask(0);
    for (const Case &c : cases) {
        ::umask(c.mask);
        const QString path = P(QStringLiteral("new-%1").arg(c.mask, 0, 8));
        // The returned stream is not kept, so it is closed at the end of this statement.
        TPlainFileStream::CreateNew(path);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask 0777 strips the file type bits that st_mode also contains.
        EXPECT_EQ(st.st_mode & 0777, c.expected) << "umask " << std::oct << c.mask;
    }
    ::umask(saved);
}

TEST_F(SafeFile, StreamGoesStraightToTheDescriptor)
{
    TPlainFileStream w = TPlainFileStream::CreateNew(P("s"));
    w.Write("hello world");
    // Another reader sees the bytes at once: nothing waits in a buffer.
    EXPECT_EQ(ReadBytes(P("s")), "hello world");
    EXPECT_EQ(w.Position(), 11);
    // Overwrites the five bytes from offset 6 in place, so the length stays 11.
    w.Seek(6);
    w.Write("WORLD");
    EXPECT_EQ(ReadBytes(P("s")), "hello WORLD");
    w.Seek(0);
    char buf[5];
    w.ReadBuffer(buf, 5);
    EXPECT_EQ(QByteArray(buf, 5), "hello");
    w.Seek(0, SEEK_END);
    // At the end of the file there is nothing to fill the buffer with. ReadBuffer must throw then,
    // not return with fewer bytes than asked for.
    EXPECT_THROW(w.ReadBuffer(buf, 1), EInOutError);
    EXPECT_EQ(w.Size(), 11);

    // A moved stream hands over its descriptor; only the last owner closes.
    const int fd = w.Handle();
    TPlainFileStream moved = std::move(w);
    // Reading the moved-from stream is intended: it has to hold -1, or its destructor would close
    // a descriptor that now belongs to the other stream.
    EXPECT_EQ(w.Handle(), -1);
    EXPECT_EQ(moved.Handle(), fd);
    moved.Close();
    // fcntl fails with -1 on a closed descriptor, which proves that Close really released it.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(SafeFile, AtomicReplaceFailuresLeaveBothFiles)
{
    WriteBytes(P("source"), "new");
    WriteBytes(P("target"), "old");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    WriteBytes(P("folder/inside"), "keeps the folder from being replaced");

    struct Case { const char *source; const char *target; int error; };
    // The codes are those of rename: a file cannot replace a folder (EISDIR) and a folder cannot
    // replace a file (ENOTDIR). A missing source and a missing target folder both give ENOENT.
    const Case cases[] = {
        {"missing", "target", ENOENT},
        {"source", "folder", EISDIR},
        {"source", "no-folder/target", ENOENT},
        {"folder", "target", ENOTDIR},
    };
    for (const Case &c : cases) {
        const QString s = P(c.source), t = P(c.target);
        EXPECT_EQ(MessageOf<EInOutError>([&] { AtomicReplaceFile(s, t); }),
                  QStringLiteral("Could not rename \"%1\" to \"%2\" (error %3)").arg(s, t).arg(c.error))
            << c.source << " -> " << c.target;
    }
    // Checked after all the cases, so none of the failed renames may have touched either file.
    EXPECT_EQ(ReadBytes(P("source")), "new");
    EXPECT_EQ(ReadBytes(P("target")), "old");
}

// A rename cannot cross file systems. The routine must report that, as error 18 (EXDEV on Linux),
// and not fall back to copying, which would not be atomic.
TEST_F(SafeFile, AtomicReplaceAcrossFileSystemsFailsWithCrossDeviceError)
{
    const QString other = OtherFileSystemFolder(dir.path());
    if (other.isEmpty())
        GTEST_SKIP() << "no second writable file system on this machine";
    // QTemporaryDir replaces the XXXXXX with random characters and removes the folder at the end,
    // so nothing stays behind outside the fixture's folder.
    QTemporaryDir far(other + "/amblet-test-XXXXXX");
    ASSERT_TRUE(far.isValid());
    WriteBytes(P("source"), "new");
    WriteBytes(far.filePath("target"), "old");
    const QString s = P("source"), t = far.filePath("target");
    EXPECT_EQ(MessageOf<EInOutError>([&] { AtomicReplaceFile(s, t); }),
              QStringLiteral("Could not rename \"%1\" to \"%2\" (error 18)").arg(s, t));
    EXPECT_EQ(ReadBytes(s), "new");
    EXPECT_EQ(ReadBytes(t), "old");
}

TEST_F(SafeFile, AtomicWriteStringReplacesWholeAndLeavesNoTemporary)
{
    struct Case { QByteArray before; QByteArray data; bool staleTemporary; };
    // A null "before" means that the target does not exist yet. Empty data must still leave a
    // file, only one of size 0.
    const Case cases[] = {
        {QByteArray(), "first", false},
        {"old content that is longer", "new", false},
        {"something", QByteArray(), false},
        {"old", "after an interrupted write", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString path = P(QStringLiteral("state-%1").arg(n++));
        if (!c.before.isNull())
            WriteBytes(path, c.before);
        // The leftover is longer than the new data, so its tail would end up in the target if the
        // temporary file were not truncated first.
        if (c.staleTemporary)
            WriteBytes(path + ".tmp", "half-written garbage from an earlier run, longer than the data");
        AtomicWriteString(path, c.data);
        EXPECT_EQ(ReadBytes(path), c.data) << n;
        EXPECT_TRUE(QFileInfo(path).isFile()) << n;
        EXPECT_FALSE(QFileInfo::exists(path + ".tmp")) << n;
    }
}

TEST_F(SafeFile, ReaderOfAnAtomicallyRewrittenFileSeesOldOrNewNeverAMix)
{
    const QString path = P("settings.ini");
    // Different sizes and fill bytes, so any mix or truncation shows.
    const QByteArray a(200000, 'a');
    const QByteArray b(70000, 'b');
    // The file has to exist before the reader starts, or its first read would throw and be counted
    // as bad.
    AtomicWriteString(path, a);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        while (!stop) {
            QByteArray seen;
            // An exception that left the thread function would end the whole process, so it is
            // caught and counted here.
            try {
                seen = ReadFileToMemory(path);
            } catch (const Exception &) {
                ++bad; // the target must never be missing
                continue;
            }
            // Only the complete old or the complete new content is accepted; a partly written file
            // differs in length, a mixed one in its bytes.
            if (seen != a && seen != b)
                ++bad;
            ++reads;
        }
    });
    // Starts with b, as the file already holds a, and alternates from there, so each write changes
    // both size and content.
    for (int i = 0; i < 300; ++i)
        AtomicWriteString(path, i % 2 ? a : b);
    // The writes may finish before the reader has got going. Waiting for 50 reads keeps the test
    // from passing without having looked.
    while (reads < 50)
        std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
}

TEST_F(SafeFile, EnsureDirCreatesParentsAndRefusesFiles)
{
    WriteBytes(P("file"), "x");
    ASSERT_TRUE(QFile::link(P("file"), P("link-to-file")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_TRUE(QFile::link(P("real"), P("link-to-folder")));

    struct Case { const char *path; bool ok; };
    // The path "a/b/c" is there twice because a folder that already exists must be accepted too. A
    // link to a folder counts as a folder; a file or a link to one is refused, both as the last
    // part and as a parent.
    const Case cases[] = {
        {"a/b/c", true},        {"a/b/c", true},      {"trailing/slash/", true}, {"real", true},
        {"link-to-folder/x", true}, {"file", false},  {"file/below", false},     {"link-to-file", false},
        {"link-to-file/x/y", false},
    };
    for (const Case &c : cases) {
        const QString path = P(QString::fromLatin1(c.path));
        const QString message = MessageOf<EInOutError>([&] { EnsureDir(path); });
        if (c.ok) {
            EXPECT_EQ(message, "<none>") << c.path;
            EXPECT_TRUE(QFileInfo(path).isDir()) << c.path;
        } else {
            EXPECT_EQ(message, "Could not create folder \"" + path + "\"") << c.path;
        }
    }
    // An empty path asks for nothing and is no error.
    EXPECT_EQ(MessageOf([] { EnsureDir(QString()); }), "<none>");
}

TEST_F(SafeFile, FolderFlushBatchFlushesAfterTheRenamesAndReportsAVanishedFolder)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("one"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("two"));
    {
        TFolderFlushBatch batch;
        // Two of the files share a folder and the third has its own, so the batch meets the same
        // folder more than once. The temporary file lies beside its target, which keeps the rename
        // within one file system.
        for (const char *name : {"one/a", "one/b", "two/c"}) {
            WriteBytes(P(name) + "-x.tmp", name);
            AtomicReplaceFile(P(name) + "-x.tmp", P(name), batch);
        }
        // The renames are already done at this point; Flush only makes the folders' new entries
        // durable.
        batch.Flush();
    }
    for (const char *name : {"one/a", "one/b", "two/c"})
        EXPECT_EQ(ReadBytes(P(name)), QByteArray(name));

    // A folder that is gone by the time of the flush is an error of Flush;
    // the destructor of a batch that was never flushed raises nothing.
    ASSERT_TRUE(QDir(dir.path()).mkpath("gone"));
    WriteBytes(P("gone/f.tmp"), "x");
    TFolderFlushBatch batch;
    AtomicReplaceFile(P("gone/f.tmp"), P("gone/f"), batch);
    // The rename has succeeded and its folder is waiting in the batch, so removing it now makes
    // the coming flush fail.
    ASSERT_TRUE(QDir(P("gone")).removeRecursively());
    EXPECT_TRUE(MessageOf<EInOutError>([&] { batch.Flush(); }).startsWith("Could not flush folder \"" + P("gone")));
    EXPECT_EQ(MessageOf([&] { batch.Flush(); }), "<none>"); // nothing pending any more
    EXPECT_EQ(MessageOf([&] { FlushFolder(P("never")); }),
              QStringLiteral("Could not flush folder \"%1\" to disk (error %2)").arg(P("never")).arg(ENOENT));
}

// Shows how a refusal by the system is reported. A missing file may read as an empty text, but one
// that is barred must raise an error, or a caller could take existing text for none.
TEST_F(SafeFile, PermissionDeniedGivesTheRoutinesMessages)
{
    // The probe runs without the rights of root, so the modes below apply.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                      | QFileDevice::ExeOther));
    WriteBytes(P("secret"), "x");
    ASSERT_EQ(::chmod(QFile::encodeName(P("secret")).constData(), 0), 0);
    WriteBytes(P("readonly"), "x");
    // Readable but not writable. The flush case fails on this file, which shows that FlushFile
    // opens for writing.
    ASSERT_EQ(::chmod(QFile::encodeName(P("readonly")).constData(), 0444), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("closed"));
    WriteBytes(P("closed/inside"), "x");
    // Mode 0555 still lets names be looked up but allows no entry to be added or renamed. The file
    // inside has to be written before this.
    ASSERT_EQ(::chmod(QFile::encodeName(P("closed")).constData(), 0555), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("sealed"));
    WriteBytes(P("sealed/inside"), "x");
    // With mode 0 on the folder even the existence of the file inside cannot be checked. Both
    // folders get 0755 back at the end, since otherwise the temporary folder could not be emptied.
    ASSERT_EQ(::chmod(QFile::encodeName(P("sealed")).constData(), 0), 0);

    struct Case { const char *op; QString path; QString second; QString expected; };
    // For the nested folder the message names the whole path that was asked for, although
    // "closed/sub" is already refused. The atomic write again names its temporary file.
    const Case cases[] = {
        {"read-utf8", P("secret"), {}, "ERR Unable to open file \"" + P("secret") + "\""},
        {"read-memory", P("secret"), {}, "ERR Unable to open file \"" + P("secret") + "\""},
        // A file we may not even look at must not read as an empty text.
        {"read-utf8", P("sealed/inside"), {}, "ERR Unable to open file \"" + P("sealed/inside") + "\""},
        {"flush", P("readonly"), {}, "ERR Unable to open file \"" + P("readonly") + "\""},
        {"create", P("closed/new"), {}, "ERR Unable to create file \"" + P("closed/new") + "\""},
        {"atomic-write", P("closed/state"), "x", "ERR Unable to create file \"" + P("closed/state.tmp") + "\""},
        {"ensure-dir", P("closed/sub/deeper"), {}, "ERR Could not create folder \"" + P("closed/sub/deeper") + "\""},
        {"rename", P("closed/inside"), P("closed/renamed"),
         QStringLiteral("ERR Could not rename \"%1\" to \"%2\" (error %3)")
             .arg(P("closed/inside"), P("closed/renamed"))
             .arg(EACCES)},
    };
    for (const Case &c : cases) {
        QStringList args{QString::fromLatin1(c.op), c.path};
        // Only the rename and the atomic write have a second argument; for the others it is left
        // out rather than passed as an empty string.
        if (!c.second.isEmpty())
            args << c.second;
        EXPECT_EQ(Probe(args), c.expected) << c.op << " " << c.path.toStdString();
    }
    ::chmod(QFile::encodeName(P("closed")).constData(), 0755);
    ::chmod(QFile::encodeName(P("sealed")).constData(), 0755);
}
