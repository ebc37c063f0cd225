// The daily zadadazeru history, on a real book folder held by a real
// session, with the day chosen by the test.
#include "nvHistory.h"

#include "PublishTestSupport.h"
#include "nvDiskState.h"
#include "nvProject.h"
#include "nvSession.h"
#include "nvSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace publishtest;

namespace {

// Marks a node and its whole subtree as saved by dropping both dirty flags, going down through
// Children by recursion. The flags are lowered without writing anything to disk, so the test, not
// a real save, decides what counts as unsaved.
void ClearDirty(TNvNode *node)
{
    node->PutTextDirty(false);
    node->PutNotesDirty(false);
    for (TNvNode *child : node->Children)
        ClearDirty(child);
}

class History : public ::testing::Test
{
protected:
    // Builds a book folder on disk first and the tree in memory second. The project file and the
    // picture must exist before the session is opened on the folder and before the disk state is
    // captured, because later runs compare the folder with that capture.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetSettingsFolderForTesting(dir.filePath(QStringLiteral("settings")));
        folder = dir.filePath(QStringLiteral("Harbour Lights.tmblproj"));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/pictures")));
        QFile xml(folder + QStringLiteral("/project.xml"));
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write("<zadadazeru version=\"1\"/>");
        xml.close();
        SaveImage(folder + QStringLiteral("/pictures/map.png"), 8, 6);
        book.Session = std::make_unique<TBookSession>(folder);
        book.Folder = folder;
        book.Title = QStringLiteral("Harbour Lights");
        book.FontName = QStringLiteral("Georgia");
        // From here on a file that turns up in the folder counts as a change from outside. Tests
        // that move files on purpose have to capture again, as RefusalsAndFailures does.
        CaptureDiskState(folder, book.DiskState);
        one = Chapter(book, QStringLiteral("One"));
        scene = Scene(one, QStringLiteral("Arrival"), QStringLiteral("The ship came in."));
        PictureItem(book, one, QStringLiteral("Map"), QStringLiteral("map.png"));
        book.AddPart(QStringLiteral("Book Two"), -1);
        // Archiving refuses a book whose text is marked dirty, so the freshly built tree is
        // declared saved before any test runs.
        Saved();
        history = ZadadazeruHistoryFolder(folder);
    }
    void TearDown() override
    {
        book.Clear();
        SetSettingsFolderForTesting(QString());
    }
    // Stands in for a save: it resets the book's flag and the flags of each node under the root,
    // but leaves the project file as it is.
    void Saved()
    {
        book.Modified = false;
        ClearDirty(book.RootNode);
    }
    // Runs one daily archive and returns whether it was written. The path starts empty on each
    // call, so the check holds the two results together: true comes with a path, false with none.
    bool Run(const QDateTime &when)
    {
        QString path;
        const bool written = CreateDailyZadadazeruArchive(book, when, path);
        EXPECT_EQ(written, !path.isEmpty());
        return written;
    }
    QString State() { return QString::fromUtf8(ReadAll(history + QStringLiteral("/.last-zadadazeru"))); }
    // Hidden files are asked for because the state file's name begins with a dot. Folders are left
    // out, and sorting by name lets a test compare the list directly.
    QStringList Files() { return QDir(history).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Fixed times keep the tests apart from the clock: two on one day, to show a second run on
    // that day, and one on the next. The odd seconds of day1 show up in the document's name as
    // 093005.
    const QDateTime day1 = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 5));
    const QDateTime day1Later = QDateTime(QDate(2024, 5, 1), QTime(17, 0, 0));
    const QDateTime day2 = QDateTime(QDate(2024, 5, 2), QTime(8, 0, 0));
    // Declared before book and so destroyed after it: the folder is removed once the book and its
    // session are gone.
    QTemporaryDir dir;
    QString folder;
    QString history;
    TNvProject book;
    TNvNode *one = nullptr;
    TNvNode *scene = nullptr;
};

TEST_F(History, FirstRunWritesTheDaysArchiveAndState)
{
    QString path;
    ASSERT_TRUE(CreateDailyZadadazeruArchive(book, day1, path));
    EXPECT_EQ(path, history + QStringLiteral("/2024-05-01.zip"));
    EXPECT_EQ(history, dir.filePath(QStringLiteral("Harbour Lights - Zadadazeru History")));
    EXPECT_EQ(Files(), (QStringList{".last-zadadazeru", "2024-05-01.zip"})) << "no temporary file is left";
    // The state is the day, a bar and the fingerprint, so the fingerprint starts after eleven
    // characters.
    EXPECT_EQ(State(), QStringLiteral("2024-05-01|") + ZadadazeruFingerprint(book));

    EXPECT_EQ(EntryNames(path), (QStringList{"Zadadazeru 2024-05-01 093005.docx", "Outline.txt"}));
    EXPECT_EQ(QString::fromUtf8(Entry(path, QStringLiteral("Outline.txt"))),
              QStringLiteral("Harbour Lights\nStory outline\n\nChapter: One\n    Scene: Arrival\n    Picture: Map\n"
                             "Part: Book Two\n"));
    // The document inside the archive is itself a zip file, so its bytes are opened with a second
    // reader.
    const ZipReader inner(Entry(path, QStringLiteral("Zadadazeru 2024-05-01 093005.docx")));
    const XmlDocument core = ParseXmlTree(*inner.readNamed(QStringLiteral("docProps/core.xml")));
    // The expected time is worked out from day1 instead of being written down, so the check holds
    // in whatever time zone the test runs.
    EXPECT_EQ(All(core.root, QStringLiteral("dcterms:created"))[0]->textContent(),
              day1.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
    const QByteArray styles = *inner.readNamed(QStringLiteral("word/styles.xml"));
    EXPECT_TRUE(styles.contains("w:ascii=\"Georgia\"")) << "the book's own font";
    EXPECT_TRUE(inner.readNamed(QStringLiteral("word/media/image1.png")).has_value());
}

TEST_F(History, OnlyAChangedZadadazeruWritesAgain)
{
    ASSERT_TRUE(Run(day1));
    const QByteArray first = ReadAll(history + QStringLiteral("/2024-05-01.zip"));

    scene->PutNotes(QStringLiteral("a note"));
    scene->PutIncludeInExport(false);
    one->PutColourFlag(3);
    book.AuthorContact = QStringLiteral("1 Quay");
    EXPECT_FALSE(Run(day1Later)) << "notes, flags and contact are not part of the history";
    EXPECT_EQ(ReadAll(history + QStringLiteral("/2024-05-01.zip")), first);

    // A changed text on the same day replaces that day's archive under the same name, and the
    // state then carries the new fingerprint.
    scene->PutText(QStringLiteral("The ship came in late."));
    ASSERT_TRUE(Run(day1Later));
    EXPECT_NE(ReadAll(history + QStringLiteral("/2024-05-01.zip")), first);
    EXPECT_EQ(State(), QStringLiteral("2024-05-01|") + ZadadazeruFingerprint(book));

    EXPECT_FALSE(Run(day2)) << "yesterday's archive holds this zadadazeru";
    // The state alone is not enough to skip a run: the archive it names must still exist. With
    // that file gone, the same unchanged text is written again, under the new day's name.
    ASSERT_TRUE(QFile::remove(history + QStringLiteral("/2024-05-01.zip")));
    EXPECT_TRUE(Run(day2));
    EXPECT_TRUE(QFileInfo::exists(history + QStringLiteral("/2024-05-02.zip")));
}

TEST_F(History, TheStateFileDecides)
{
    QDir().mkpath(history);
    // A well-formed state has 43 characters: ten for the day, the bar and 32 for the fingerprint.
    // The first case is well formed but dated after day1, so nothing is written. The second has 14
    // characters, and the third has the right length but a hyphen in place of the bar; both are
    // treated as no state at all.
    struct Case
    {
        const char *name;
        QString state;
        bool written;
    } cases[] = {
        {"a later day: the clock was set back", QStringLiteral("2024-06-01|") + QString(32, u'0'), false},
        {"another length", QStringLiteral("2024-05-01|abc"), true},
        {"no bar at the eleventh character", QStringLiteral("2024-05-01-") + QString(32, u'0'), true},
    };
    for (const Case &c : cases) {
        QFile f(history + QStringLiteral("/.last-zadadazeru"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.state.toUtf8());
        f.close();
        EXPECT_EQ(Run(day1), c.written) << c.name;
        // A refused run must leave the state file exactly as it was, while a written one must
        // replace it.
        EXPECT_EQ(State() != c.state, c.written) << c.name;
    }
}

TEST_F(History, RefusalsAndFailures)
{
    scene->PutText(QString());
    EXPECT_FALSE(Run(day1)) << "a first run without words writes nothing";
    EXPECT_FALSE(QFileInfo::exists(history));
    scene->PutText(QStringLiteral("Words again."));

    scene->PutTextDirty(true);
    QString path;
    EXPECT_EQ(MessageOf([&] { CreateDailyZadadazeruArchive(book, day1, path); }),
              QStringLiteral("Save the book before archiving its zadadazeru"));
    Saved();

    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/pictures/map.png"), dir.filePath(QStringLiteral("map.png"))));
    // Captured again so that the moved picture is not taken for a change from outside; otherwise
    // the run would stop at that check and not reach the missing picture.
    CaptureDiskState(folder, book.DiskState);
    EXPECT_EQ(MessageOf([&] { CreateDailyZadadazeruArchive(book, day1, path); }),
              QStringLiteral("A story picture is missing: Map"));
    EXPECT_FALSE(QFileInfo::exists(history));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("map.png")), folder + QStringLiteral("/pictures/map.png")));
    CaptureDiskState(folder, book.DiskState);

    // The day's archive cannot be replaced: the run fails and cleans up.
    ASSERT_TRUE(QDir().mkpath(history + QStringLiteral("/2024-05-01.zip/inside")));
    EXPECT_TRUE(MessageOf([&] { CreateDailyZadadazeruArchive(book, day1, path); })
                    .startsWith(QStringLiteral("Could not rename")));
    // Files lists no folders, so the one that blocks the archive's name does not show. An empty
    // list therefore means that neither a temporary file nor a state file is left.
    EXPECT_EQ(Files(), QStringList()) << "temporary files are removed, and no state names a missing archive";

    // A locked book is a quiet refusal, returning false, where the cases around it raise an error.
    book.BookLocked = true;
    EXPECT_FALSE(Run(day2));
    book.BookLocked = false;

    // This file is not in the captured disk state. The first call reports the change it finds; the
    // second is made to show that the refusal lasts and is then worded as a standing suspension.
    QFile outside(folder + QStringLiteral("/stray.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    EXPECT_TRUE(MessageOf([&] { CreateDailyZadadazeruArchive(book, day2, path); })
                    .contains(QStringLiteral("Saving, backups and history are suspended.")));
    EXPECT_TRUE(MessageOf([&] { CreateDailyZadadazeruArchive(book, day2, path); })
                    .startsWith(QStringLiteral("Saving is suspended: ")));
    EXPECT_FALSE(QFileInfo::exists(history + QStringLiteral("/2024-05-02.zip")));
}

TEST_F(History, FingerprintFollowsOrderIdentifiersAndPictures)
{
    const QString base = ZadadazeruFingerprint(book);
    // This scene has the same title and text as the first, so the copy itself must alter the
    // fingerprint.
    TNvNode *second = Scene(one, QStringLiteral("Arrival"), QStringLiteral("The ship came in."));
    Saved();
    const QString withCopy = ZadadazeruFingerprint(book);
    EXPECT_NE(withCopy, base);
    // The copy was added last and now comes first. The two GetChild calls are evaluated before the
    // list is rearranged, so 0 and 1 still mean the first scene and the picture.
    one->Children.Rearrange({second, one->GetChild(0), one->GetChild(1)});
    EXPECT_NE(ZadadazeruFingerprint(book), withCopy) << "same texts in another order";

    const QString before = ZadadazeruFingerprint(book);
    // The file keeps its name and the tree is untouched; the image is just 9 pixels wide instead
    // of 8. A different fingerprint can thus come from the file's contents alone.
    SaveImage(folder + QStringLiteral("/pictures/map.png"), 9, 6);
    const QString after = ZadadazeruFingerprint(book);
    EXPECT_NE(after, before) << "the picture's bytes count";
    book.UnusedNode->Children.Add(new TNvNode(&book, nkScene));
    EXPECT_EQ(ZadadazeruFingerprint(book), after) << "Unused Material is not part of it";
}

// Works on path strings alone, with no folder on disk. The book's own extension is dropped in
// either letter case, also before a trailing slash, while a foreign extension stays part of the
// name.
TEST(HistoryFolder, SitsBesideTheBook)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/b/Harbour Lights.tmblproj"), QStringLiteral("/b/Harbour Lights - Zadadazeru History")},
        {QStringLiteral("/b/Old.TMBLPROJ/"), QStringLiteral("/b/Old - Zadadazeru History")},
        {QStringLiteral("/b/Older.plnproj"), QStringLiteral("/b/Older.plnproj - Zadadazeru History")},
        {QString(), QString()},
    };
    for (const auto &[book, folder] : cases)
        EXPECT_EQ(ZadadazeruHistoryFolder(book), folder);
}

} // namespace
