/*
 * Checks that a book folder on disk is turned into a sorted list of live files, one line per file
 * with its relative path, a TAB and the MD5 of its bytes, and that a folder holding something
 * unexpected raises EInOutError instead of giving a partial list. The fixture builds a small real
 * book in a temporary folder; a test then changes that folder and compares the captured text with
 * lines built by Line. The signature functions are tested first because the expected lines rest on
 * them. The last test works on the list type alone, with no folder involved.
 */
#include "FileTestSupport.h"
#include "nvDiskState.h"
#include "nvSafeFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace filetest;

namespace {

// The MD5 of zero bytes. An empty file has this signature, while a missing file gives an empty
// string, so the two stay distinct.
const QString EmptyMd5 = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");

// A book folder with a structure file and one scene, in a fresh temporary folder.
struct BookFolder
{
    // Deletes the folder and what is in it on destruction, so two BookFolder objects share no
    // files.
    QTemporaryDir dir;
    QString Book() const { return dir.filePath("Novel.tmblproj"); }
    QString B(const QString &relative) const { return Book() + "/" + relative; }
    // With the closing slash, because the capture's error messages name the book folder that way.
    QString Root() const { return Book() + "/"; }

    // Makes no pictures folder, so the plain fixture already covers a book that lacks one.
    // Creating "content" also creates the book folder above it.
    BookFolder()
    {
        QDir().mkpath(B("content"));
        QDir().mkpath(B("notes"));
        WriteBytes(B("project.xml"), "<zadadazeru/>");
        WriteBytes(B("content/a.txt"), "Once upon a time");
    }

    // Lets the capture's exceptions pass through; a test that expects a refusal uses CaptureError
    // instead.
    QString Capture() const
    {
        TDiskStateList list;
        CaptureDiskState(Book(), list);
        return list.Text();
    }
    QString CaptureError() const
    {
        return MessageOf<EInOutError>([&] { Capture(); });
    }
};

class DiskState : public ::testing::Test, public BookFolder
{
};

// Builds the expected line in the same form as TDiskStateList::Text, final line break included.
// Callers that sort and join lines chop that break off first.
QString Line(const QString &path, const QByteArray &bytes)
{
    return path + "\t" + StringSignature(bytes) + "\n";
}

} // namespace

TEST(Signature, IsLowerCaseMd5HexOfTheBytes)
{
    struct Case { QByteArray data; const char *md5; };
    // The last case passes its length of 2 explicitly: a QByteArray built from the bare literal
    // would stop at the leading zero byte and be empty.
    const Case cases[] = {
        {QByteArray(), "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {QByteArray("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StringSignature(c.data), QLatin1String(c.md5)) << c.md5;
        EXPECT_EQ(StreamSignature(c.data), QLatin1String(c.md5)) << c.md5;
    }
}

TEST_F(DiskState, FileSignatureReadsRegularFilesOnlyAndNeverFollowsLinks)
{
    // 5242883 bytes, three more than a whole number of megabytes, so a reader working in
    // power-of-two blocks ends on a short one.
    QByteArray big(5 * 1024 * 1024 + 3, Qt::Uninitialized);
    // i * 7 alone repeats after 256 bytes. The shift adds one for each 8192 bytes, so byte 0 is 0
    // and byte 8192 is 1, and a block read twice or left out changes the digest.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + (i >> 13));
    WriteBytes(B("big.png"), big);
    WriteBytes(B("empty.txt"), QByteArray());
    // The target is a good regular file, so the refusal below can come only from the link itself.
    ASSERT_TRUE(QFile::link(B("empty.txt"), B("link.txt")));
    // Opening a FIFO for reading normally waits for a writer, so the kind of file has to be
    // examined before the open or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(B("pipe")).constData(), 0644), 0);

    struct Case { const char *name; QString expected; };
    // A missing file is an ordinary answer, the empty string, and not an error. The last path goes
    // through project.xml as if it were a folder; that is a failed inspection and must not pass
    // for a missing file.
    const Case cases[] = {
        {"big.png", StringSignature(big)},
        {"empty.txt", EmptyMd5},
        {"missing.txt", QString()},
        {"link.txt", "ERR Expected a regular file: " + B("link.txt")},
        {"content", "ERR Expected a regular file: " + B("content")},
        {"pipe", "ERR Expected a regular file: " + B("pipe")},
        {"project.xml/below", "ERR Cannot inspect " + B("project.xml/below")},
    };
    for (const Case &c : cases) {
        QString got;
        try {
            got = DiskFileSignature(B(c.name));
        } catch (const EInOutError &e) {
            got = "ERR " + e.message();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(DiskState, CaptureListsLiveFilesAndSkipsTheRest)
{
    // Folders whose names end in .tmp, in whatever case, are skipped together with their content.
    // Another folder name in the same places would make the capture fail.
    ASSERT_TRUE(QDir().mkpath(B("pictures")));
    ASSERT_TRUE(QDir().mkpath(B("trash/old")));
    ASSERT_TRUE(QDir().mkpath(B("save-1.tmp")));
    ASSERT_TRUE(QDir().mkpath(B("content/folder.TMP")));
    // A leading dot does not make a file skipped, and an empty file is listed too, with the MD5 of
    // nothing.
    const QList<QPair<const char *, QByteArray>> live = {
        {"register.xml", "<register/>"}, {".hidden", "hidden but live"}, {"content/b.txt", ""},
        {"content/.notes", "dot file"},  {"notes/a.txt", "a note"},     {"pictures/p.png", "\x89PNG"},
    };
    for (const auto &f : live)
        WriteBytes(B(f.first), f.second);
    // The suffix is matched without regard to case, and "pictures/.tmp" shows that it may be the
    // whole name. Nothing below trash is listed, at whatever depth.
    for (const char *skipped : {".tmb-session", ".tmb-local-lock", ".DS_Store", "content/.DS_Store",
                                "content/a.txt-1234.tmp", "notes/x.Tmp", "pictures/.tmp", "trash/file",
                                "trash/old/deep.txt", "save-1.tmp/inside.txt"})
        WriteBytes(B(skipped), "not live");

    QStringList expected;
    expected << Line("project.xml", "<zadadazeru/>").chopped(1) << Line("content/a.txt", "Once upon a time").chopped(1);
    for (const auto &f : live)
        expected << Line(QString::fromLatin1(f.first), f.second).chopped(1);
    // Sorts whole lines, as the list does, so ".hidden" comes before "content/..." and the order
    // in which the folder was read does not matter.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Capture(), expected.join("\n") + "\n");
}

TEST_F(DiskState, CaptureOfABookWithoutSomeStorageFolders)
{
    // A missing storage folder counts as an empty one, so the capture goes on without an error.
    ASSERT_TRUE(QDir(B("notes")).removeRecursively());
    EXPECT_EQ(Capture(), Line("content/a.txt", "Once upon a time") + Line("project.xml", "<zadadazeru/>"));
    ASSERT_TRUE(QDir(B("content")).removeRecursively());
    EXPECT_EQ(Capture(), Line("project.xml", "<zadadazeru/>"));
    // A trash that is a file, not a folder, is passed over as well.
    WriteBytes(B("trash"), "x");
    EXPECT_EQ(Capture(), Line("project.xml", "<zadadazeru/>"));
}

TEST_F(DiskState, CaptureRefusesWhatABookFolderCannotHold)
{
    // Setup and message are functions of the folder because the paths they need are known only
    // once a case has its own temporary folder.
    struct Case {
        const char *what;
        std::function<void(const BookFolder &)> setup;
        std::function<QString(const BookFolder &)> message;
    };
    // A stray folder is reported by its bare name, "sub", while a bad file or storage folder is
    // reported by its full path.
    const Case cases[] = {
        {"folder in content", [](const BookFolder &t) { QDir().mkpath(t.B("content/sub")); },
         [](const BookFolder &) { return QStringLiteral("Unexpected folder in live project storage: sub"); }},
        {"stray folder at the top", [](const BookFolder &t) { QDir().mkpath(t.B("extra")); },
         [](const BookFolder &) { return QStringLiteral("Unexpected folder in live project storage: extra"); }},
        {"file named pictures", [](const BookFolder &t) { WriteBytes(t.B("pictures"), "x"); },
         [](const BookFolder &t) { return "Expected a storage folder: " + t.B("pictures/"); }},
        {"storage folder is a link",
         [](const BookFolder &t) {
             // The link leads to a real folder next to the book, so the refusal is about the link
             // and not about a missing target.
             QDir().mkpath(t.B("../elsewhere"));
             QFile::link(t.B("../elsewhere"), t.B("pictures"));
         },
         [](const BookFolder &t) { return "Expected a storage folder: " + t.B("pictures/"); }},
        {"link in content", [](const BookFolder &t) { QFile::link(t.B("content/a.txt"), t.B("content/l.txt")); },
         [](const BookFolder &t) { return "Expected a regular file: " + t.B("content/l.txt"); }},
        {"link at the top", [](const BookFolder &t) { QFile::link(t.B("project.xml"), t.B("copy.xml")); },
         [](const BookFolder &t) { return "Expected a regular file: " + t.B("copy.xml"); }},
        {"FIFO in notes",
         [](const BookFolder &t) { ::mkfifo(QFile::encodeName(t.B("notes/pipe")).constData(), 0644); },
         [](const BookFolder &t) { return "Expected a regular file: " + t.B("notes/pipe"); }},
        {"no book folder", [](const BookFolder &t) { QDir(t.Book()).removeRecursively(); },
         [](const BookFolder &t) { return "Cannot inspect book folder: " + t.Root(); }},
        {"book folder is a file",
         [](const BookFolder &t) {
             // The path exists again, but as a file, so inspecting it succeeds and listing it is
             // what fails.
             QDir(t.Book()).removeRecursively();
             WriteBytes(t.Book(), "x");
         },
         [](const BookFolder &t) { return "Cannot list book folder: " + t.Root(); }},
    };
    for (const Case &c : cases) {
        // A fresh folder for each case; the damage done by one would otherwise decide the result
        // of the next.
        BookFolder t;
        c.setup(t);
        EXPECT_EQ(t.CaptureError(), c.message(t)) << c.what;
    }
}

TEST_F(DiskState, PermissionDeniedOnAStorageFolderOrFile)
{
    // QTemporaryDir makes its folder for the owner alone. Without the read and search bits for
    // others, another user could not reach the book below it, whatever the book's own modes.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                      | QFileDevice::ExeOther));
    ::chmod(QFile::encodeName(Book()).constData(), 0755);
    ::chmod(QFile::encodeName(B("content")).constData(), 0755);
    ::chmod(QFile::encodeName(B("content/a.txt")).constData(), 0644);
    ::chmod(QFile::encodeName(B("project.xml")).constData(), 0644);
    // The capture has to succeed first, so that the errors below can be put down to the changed
    // modes.
    EXPECT_EQ(Probe({"capture", Book()}).left(3), "OK ");

    ::chmod(QFile::encodeName(B("content/a.txt")).constData(), 0);
    // One unreadable file fails the whole capture. Leaving it out would make it look deleted.
    EXPECT_EQ(Probe({"capture", Book()}), "ERR Unable to open file \"" + B("content/a.txt") + "\"");
    EXPECT_EQ(Probe({"signature", B("content/a.txt")}), "ERR Unable to open file \"" + B("content/a.txt") + "\"");
    ::chmod(QFile::encodeName(B("content")).constData(), 0311);
    // Mode 0311 keeps the search bit but gives nobody read, so known names can be reached while
    // the folder cannot be listed. The mode is put back afterwards because QTemporaryDir must list
    // the folder to delete it.
    EXPECT_EQ(Probe({"capture", Book()}), "ERR Cannot list book folder: " + B("content/"));
    ::chmod(QFile::encodeName(B("content")).constData(), 0755);
}

TEST_F(DiskState, NamesThatAreNotUtf8AreListedWithoutLosingTheFile)
{
    // 0xff and 0xfe cannot occur in UTF-8, so the file is made through the system calls with raw
    // bytes instead of a QString path.
    const QByteArray raw = QFile::encodeName(B("content/")) + QByteArray("bad-\xff\xfe.txt");
    {
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "bytes", 5), 5);
        ::close(fd);
    }
    const QString text = Capture();
    const QString name = "content/" + QFile::decodeName(QByteArray("bad-\xff\xfe.txt"));
    // The right signature shows that the file itself was read, although its decoded name need not
    // encode back to the same bytes.
    EXPECT_TRUE(text.contains(Line(name, "bytes"))) << text.toStdString();
}

TEST_F(DiskState, CapturesAreStableAndOneChangedByteChangesOneLine)
{
    for (int i = 0; i < 50; ++i)
        WriteBytes(B(QStringLiteral("content/%1.txt").arg(i)), QByteArray::number(i));
    TDiskStateList first, second, trailing;
    CaptureDiskState(Book(), first);
    CaptureDiskState(Book(), second);
    // A closing slash on the book path must not shift or lengthen the relative names.
    CaptureDiskState(Book() + "/", trailing);
    EXPECT_EQ(first.Text(), second.Text());
    EXPECT_EQ(first, trailing);

    // "17" becomes "18": the length stays the same, so only the bytes tell the difference.
    WriteBytes(B("content/17.txt"), "18");
    TDiskStateList changed;
    CaptureDiskState(Book(), changed);
    // Equal counts make the comparison by index below valid.
    ASSERT_EQ(changed.Count(), first.Count());
    int differing = 0;
    for (int i = 0; i < first.Count(); ++i) {
        EXPECT_EQ(changed.Name(i), first.Name(i));
        if (changed.Value(i) != first.Value(i)) {
            ++differing;
            EXPECT_EQ(changed.Name(i), "content/17.txt");
            EXPECT_EQ(changed.Value(i), StringSignature("18"));
        }
    }
    EXPECT_EQ(differing, 1);
}

TEST(DiskStateList, LooksUpByWholePathAndKeepsLinesSorted)
{
    TDiskStateList list;
    // Paths that are prefixes of one another, and a name that sorts below TAB.
    const QStringList paths = {"content/a.txt", "content/a", "content/a.txt.bak", "project.xml",
                               QStringLiteral("content/a\x01"), "Content/a.txt", "notes/a.txt"};
    // Added out of order; the list itself has to put them in place.
    for (int i = 0; i < paths.size(); ++i)
        list.Add(paths[i], QStringLiteral("sig%1").arg(i));
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(list.ValueOf(paths[i]), QStringLiteral("sig%1").arg(i)) << paths[i].toStdString();
    // Beginnings and extensions of stored paths. A search that settles for the nearest line or a
    // common prefix would find one of them.
    for (const char *absent : {"content/", "content/a.tx", "content", "project", "notes/a.txt/x"})
        EXPECT_EQ(list.IndexOfName(QString::fromLatin1(absent)), -1) << absent;

    // The order is that of whole lines, not of paths. "content/a" followed by 0x01 sorts before
    // "content/a" followed by its TAB (0x09), though the path alone is longer, so a search by path
    // must allow for the TAB.
    QStringList sorted = list.Lines();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(list.Lines(), sorted);

    // Add refuses a path already present even with the signature it already has; SetValue is the
    // call that replaces.
    EXPECT_THROW(list.Add("project.xml", "sig3"), EInOutError);
    list.SetValue("project.xml", "changed");
    EXPECT_EQ(list.ValueOf("project.xml"), "changed");
    // An empty value removes the entry, in keeping with the empty signature of a missing file.
    list.SetValue("content/a", QString());
    EXPECT_EQ(list.IndexOfName("content/a"), -1);
    EXPECT_EQ(list.ValueOf("content/a.txt"), "sig0");
    list.SetValue("pictures/new.png", "fresh");
    EXPECT_EQ(list.ValueOf("pictures/new.png"), "fresh");
    // Seven paths, one removed and one added through SetValue, make seven again.
    EXPECT_EQ(list.Count(), paths.size());
    EXPECT_THROW(list.Assign({"a\tx", "b\ty", "a\tx"}), EInOutError);
}
