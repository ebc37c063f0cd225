// The folder watch lets the checks skip reading the whole book folder only
// while nothing but the book's own writes has happened there: every outside
// change is still found by the next check, with or without the watch, and
// the book's own saves, sweeps and pictures leave it quiet.
#include "BookFolderSupport.h"

#include <QImage>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace booktest;

namespace {

// CheckDisk adds this to the message it raises, while SuspendReason holds the reason without it.
const QString Tail = QStringLiteral(
    "\nSaving, backups and history are suspended. Your open text remains in memory. Use File > Save As to keep "
    "your work.");

// Writes a real PNG and hands the path back, so a call can stand directly as the source argument
// of the picture methods.
QString PictureFile(const QString &path)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(path, "PNG");
    return path;
}

class FolderWatchTest : public BookFolderTest
{
protected:
    // The switch belongs to the class and not to a book, so a test that turns the watch off would
    // leave it off for the tests that follow.
    void TearDown() override
    {
        TFolderWatch::SetEnabledForTesting(true);
        BookFolderTest::TearDown();
    }

    // A book with a scene and its notes, a picture and a person's picture,
    // saved, opened and saved once more, as a writer's book is between two
    // keystrokes.
    QString OpenedBook(const QString &name)
    {
        // The name may hold a folder, as in "sub3/Book", which is why the parent is created first.
        const QString folder = Path(name + QStringLiteral(".tmblproj"));
        QDir().mkpath(QFileInfo(folder).path());
        {
            // The block destroys this project before the fixture's book opens the same folder, so
            // the two do not hold it at the same time.
            TNvProject made;
            TNvNode *chapter = made.AddChapter(QStringLiteral("One"), -1);
            TNvNode *scene = chapter->AddScene(QStringLiteral("Arrival"), -1);
            scene->SetText(QStringLiteral("The boats came in."));
            scene->SetNotes(QStringLiteral("Check the tide tables."));
            // Must come before the pictures: they are copied into the book folder, and a book that
            // has not been saved has none.
            made.SaveAs(folder);
            // The source picture lies beside the book folder, as in "Own.tmblproj map.png". Inside
            // it, the picture would itself be an outside change.
            made.AddPicture(QStringLiteral("Map"), PictureFile(folder + QStringLiteral(" map.png")), -1, chapter);
            TNvNode *person = made.AddPerson(QStringLiteral("Ann"), -1, nullptr);
            made.SetEntryPicture(person, PictureFile(folder + QStringLiteral(" ann.png")));
            made.Save();
        }
        book.LoadFromFolder(folder, {});
        book.Save();
        return folder;
    }

    // The Id also names the scene's files, content/<Id>.txt and notes/<Id>.txt. Needs an opened
    // book whose first chapter has a child.
    QString Scene() const { return book.GetChapter(0)->GetChild(0)->Id; }
};

} // namespace

TEST_F(FolderWatchTest, EveryOutsideChangeIsFoundByTheNextCheck)
{
    // The book folder's own path, a folder above it having been renamed.
    const auto moveAbove = [this](const QString &folder) {
        // Renames "sub7" to "sub7-moved", for example. Nothing inside the book folder changes,
        // only the path that leads to it. Each case has its own parent folder, so the rename does
        // not touch the others.
        const QString above = QFileInfo(folder).path();
        ASSERT_EQ(::rename(QFile::encodeName(above).constData(), QFile::encodeName(above + QStringLiteral("-moved")).constData()),
                  0);
    };
    // A case without a reason function is one where the check must find nothing.
    const struct {
        const char *name;
        std::function<void(const QString &folder, const QString &scene)> change;
        std::function<QString(const QString &folder, const QString &scene)> reason; // empty: nothing found
    } cases[] = {
        {"text written in place",
         [](const QString &f, const QString &s) { WriteBytes(f + "/content/" + s + ".txt", "edited"); },
         [](const QString &, const QString &s) { return "Outside change: modified file content/" + s + ".txt"; }},
        {"text replaced by a rename, as editors save",
         [](const QString &f, const QString &s) {
             // The written file takes over the scene's name, so "content/new" is gone again by the
             // time of the check and only the replaced text is reported.
             WriteBytes(f + "/content/new", "edited");
             ::rename(QFile::encodeName(f + "/content/new").constData(),
                      QFile::encodeName(f + "/content/" + s + ".txt").constData());
         },
         [](const QString &, const QString &s) { return "Outside change: modified file content/" + s + ".txt"; }},
        {"notes removed", [](const QString &f, const QString &s) { QFile::remove(f + "/notes/" + s + ".txt"); },
         [](const QString &, const QString &s) { return "Outside change: missing file notes/" + s + ".txt"; }},
        {"file added at the top", [](const QString &f, const QString &) { WriteBytes(f + "/readme.txt", "hello"); },
         [](const QString &, const QString &) { return QStringLiteral("Outside change: new file readme.txt"); }},
        {"file added among the pictures",
         [](const QString &f, const QString &) { WriteBytes(f + "/pictures/extra.png", "png"); },
         [](const QString &, const QString &) { return QStringLiteral("Outside change: new file pictures/extra.png"); }},
        {"folder made in the notes", [](const QString &f, const QString &) { QDir().mkpath(f + "/notes/sub"); },
         [](const QString &, const QString &) { return QStringLiteral("Unexpected folder in live project storage: sub"); }},
        {"notes folder renamed away",
         [](const QString &f, const QString &) {
             ::rename(QFile::encodeName(f + "/notes").constData(), QFile::encodeName(f + "/notes-old").constData());
         },
         [](const QString &, const QString &) {
             // The stray folder is what gets reported, not the notes files that went with it: the
             // capture refuses it before recorded and present files are compared.
             return QStringLiteral("Unexpected folder in live project storage: notes-old");
         }},
        {"a folder above the book renamed", [&](const QString &f, const QString &) { moveAbove(f); },
         [](const QString &f, const QString &) { return "Cannot identify the book folder: " + f; }},
        {"session marker removed", [](const QString &f, const QString &) { QFile::remove(f + "/.tmb-session"); },
         [](const QString &, const QString &) {
             // The marker is left out of the captured list, so no file comparison could notice its
             // loss; this message comes from the session check.
             return QStringLiteral("The book session marker has changed or disappeared. Saving is suspended.");
         }},
        // Looked at, touched or left as it was: nothing to find.
        {"times and permissions changed",
         [](const QString &f, const QString &s) {
             // The null times below set both stamps to now. Signatures cover the bytes alone, so
             // neither the stamps nor the mode may count as a change.
             const QByteArray path = QFile::encodeName(f + "/content/" + s + ".txt");
             ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
             ::chmod(path.constData(), 0600);
         },
         nullptr},
        {"opened for writing and closed unchanged",
         [](const QString &f, const QString &) {
             // ReadWrite leaves the content alone, where WriteOnly would truncate it. A watch may
             // take the close for a write, and the comparison must then find the same bytes.
             QFile file(f + "/project.xml");
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         },
         nullptr},
        {"temporary and skipped names",
         [](const QString &f, const QString &) {
             // Names the capture skips. A notice about them may cost a comparison but must not
             // suspend saving.
             WriteBytes(f + "/content/draft.TMP", "x");
             WriteBytes(f + "/.DS_Store", "x");
             QDir().mkpath(f + "/trash");
         },
         nullptr},
    };
    // Numbers the books across both rounds: the twelve cases use sub0 to sub11 with the watch and
    // sub12 to sub23 without it.
    int n = 0;
    // Both rounds expect identical results, since the watch may save reading but must not alter
    // what is found.
    for (const bool watched : {true, false}) {
        // Set before the book is opened, so that opening, saving and checking all run in the same
        // mode.
        TFolderWatch::SetEnabledForTesting(watched);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (watched ? " (watched)" : " (not watched)"));
            // Lets go of the previous case's book, which may be suspended or have lost its folder.
            book.Clear();
            const QString folder = OpenedBook(QStringLiteral("sub%1/Book").arg(n++));
            const QString scene = Scene();
            // Brings the book to the quiet state in which a watch could spare the reading; the
            // outside change then has to break that state.
            ASSERT_NO_THROW(book.CheckDisk());
            c.change(folder, scene);
            if (!c.reason) {
                EXPECT_NO_THROW(book.CheckDisk());
                EXPECT_FALSE(book.SavingSuspended);
                // A false alarm could still show up in the checks a save makes, so the save has to
                // pass as well.
                EXPECT_NO_THROW(book.Save());
                continue;
            }
            const QString reason = c.reason(folder, scene);
            EXPECT_EQ(MessageOf([&] { book.CheckDisk(); }), reason + Tail);
            // The stored reason is the bare one; the advice about Save As belongs to the raised
            // message.
            EXPECT_EQ(book.SuspendReason, reason);
        }
    }
}

// A file that also has a name outside the book could be written through
// that name without a notice: such a book is compared whole at every check.
TEST_F(FolderWatchTest, AFileWithASecondNameIsWatchedByReading)
{
    const QString folder = OpenedBook(QStringLiteral("Linked"));
    const QString text = folder + QStringLiteral("/content/") + Scene() + QStringLiteral(".txt");
    const QString outside = Path(QStringLiteral("second-name.txt"));
    // The book is closed while the link is made, so the second name already exists when the folder
    // is loaded again.
    book.Clear();
    // A hard link: both names lead to the same file, so writing through one changes what the other
    // shows.
    ASSERT_EQ(::link(QFile::encodeName(text).constData(), QFile::encodeName(outside).constData()), 0);
    book.LoadFromFolder(folder, {});
    ASSERT_NO_THROW(book.CheckDisk());
    {
        // Opened by the outside name, so the path inside the book is not used for the write at
        // all.
        QFile through(outside);
        ASSERT_TRUE(through.open(QIODevice::Append));
        through.write(" And left again.");
    }
    EXPECT_EQ(MessageOf([&] { book.CheckDisk(); }),
              QStringLiteral("Outside change: modified file content/") + Scene() + QStringLiteral(".txt") + Tail);
}

// What the book writes, renames and deletes itself is no outside change:
// after the first comparison the folder is not read whole again.
TEST_F(FolderWatchTest, TheBooksOwnWritesLeaveTheFolderUnread)
{
    const QString folder = OpenedBook(QStringLiteral("Own"));
    ASSERT_NO_THROW(book.CheckDisk());
    // Taken after the first check, which may still have to read the folder. From here on the count
    // must stand still.
    const qint64 before = book.Watch.Checkings();
    // The steps run in order on one book and build on each other: the scene deleted is the one
    // edited first, and the person deleted is the one whose picture was just replaced.
    const struct {
        const char *name;
        std::function<void()> work;
    } steps[] = {
        {"a keystroke saved", [&] { book.GetChapter(0)->GetChild(0)->SetText(QStringLiteral("The boats came in late.")); }},
        {"a scene added and saved", [&] { book.GetChapter(0)->AddScene(QStringLiteral("Night"), -1)->SetText(QStringLiteral("Dark.")); }},
        {"a picture added", [&] { book.AddPicture(QStringLiteral("Chart"), PictureFile(Path(QStringLiteral("chart.png"))), -1, book.GetChapter(0)); }},
        {"a scene deleted, its files swept", [&] { book.DeleteNode(book.GetChapter(0)->GetChild(0)); }},
        {"a person's picture replaced", [&] {
             book.SetEntryPicture(book.PeopleNode->GetChild(0), PictureFile(Path(QStringLiteral("ann2.png"))));
         }},
        {"a person deleted, the picture swept", [&] { book.DeleteNode(book.PeopleNode->GetChild(0)); }},
        {"locked and unlocked", [&] {
             book.Save();
             book.SetBookLocked(true);
             book.SetBookLocked(false);
         }},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        s.work();
        book.Save();
        EXPECT_NO_THROW(book.CheckDisk());
        // The count alone would also stand still if a write had gone unrecorded, so the recorded
        // state is compared with the disk as well.
        EXPECT_TRUE(InStep(book));
        EXPECT_EQ(book.Watch.Checkings(), before);
    }
    // Both pictures the person had, the first and its replacement, must be gone from the disk and
    // not merely unused.
    EXPECT_TRUE(QDir(folder + QStringLiteral("/pictures")).entryList(QStringList{QStringLiteral("entry-*")}, QDir::Files).isEmpty());
}
