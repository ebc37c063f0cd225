// Checked writes and the finding of outside changes, on a real book folder
// with a real session, and the adders that copy pictures into it.
#include "nvProject.h"

#include "nvDiskState.h"
#include "nvSafeFile.h"
#include "nvSession.h"
#include "nvSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Added by CheckDisk when it finds a change. The checked writes raise their own, shorter message
// without it.
const QString Tail = QStringLiteral(
    "\nSaving, backups and history are suspended. Your open text remains in memory. Use File > Save As to keep "
    "your work.");

// A failed ASSERT here ends this helper and marks the test as failed, but the calling test goes
// on. The file is closed on return, so its content is in place for the next step.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

// A missing or unreadable file gives an empty array, so a comparison with real content also proves
// that the file exists.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns a fixed text when nothing was raised, so a missing exception shows up as a readable
// mismatch. Exceptions not derived from Exception pass through.
QString MessageOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("(nothing raised)");
}

// A book folder opened by a real session, its disk state captured as the
// load leaves it.
class BookOnDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Keeps the settings of these tests inside the temporary folder, away from those of the
        // person running them.
        SetSettingsFolderForTesting(dir.filePath(QStringLiteral("settings")));
        folder = dir.filePath(QStringLiteral("Novel.tmblproj"));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/content")));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/notes")));
        WriteFile(folder + QStringLiteral("/project.xml"), "<zadadazeru version=\"1\"/>");
        WriteFile(folder + QStringLiteral("/content/a.txt"), "first text");
        WriteFile(folder + QStringLiteral("/notes/a.txt"), "first notes");
        // Opens the session on a folder that already has its files. The session's marker is a name
        // the capture skips, so it does not become part of the recorded state.
        book.Session = std::make_unique<TBookSession>(folder);
        book.Folder = folder;
        // Must follow the writing of the files: one written later would count as an outside change
        // at the first check.
        CaptureDiskState(folder, book.DiskState);
        // The extension is in capitals on purpose; stored picture names are expected to end in
        // ".png".
        picture = dir.filePath(QStringLiteral("Photo.PNG"));
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(picture, "PNG"));
    }

    // Also called in the middle of a test that rebuilds the fixture for each case, so it has to
    // leave the object ready for another SetUp.
    void TearDown() override
    {
        book.Clear();
        SetSettingsFolderForTesting(QString());
    }

    // The disk state equals what is on disk now.
    bool InStep()
    {
        // Compares names and signatures in both directions: a file written without being recorded
        // fails the check, and so does a recorded file that is gone.
        TDiskStateList fresh;
        CaptureDiskState(folder, fresh);
        return fresh == book.DiskState;
    }

    // Looks in the folders where checked writes could leave temporary files behind. The pictures
    // folder may not exist, in which case its listing is simply empty.
    QStringList TemporaryFiles()
    {
        QStringList found;
        for (const QString &sub : {QStringLiteral(""), QStringLiteral("/content"), QStringLiteral("/notes"),
                                  QStringLiteral("/pictures")})
            for (const QString &name : QDir(folder + sub).entryList({QStringLiteral("*.tmp")}, QDir::Files))
                found.append(name);
        return found;
    }

    // Declared before the book and so destroyed after it: the project can still close its session
    // while the folder exists.
    QTemporaryDir dir;
    QString folder;
    QString picture;
    TNvProject book;
};

} // namespace

TEST_F(BookOnDisk, UnchangedFolderPassesTheCheck)
{
    EXPECT_NO_THROW(book.CheckDisk());
    EXPECT_FALSE(book.SavingSuspended);
}

// The first difference is reported: recorded files gone or changed, in
// recorded order, before files that are new; a session marker that went
// away is the session's own message.
TEST_F(BookOnDisk, OutsideChangesSuspendSavingWithTheFirstDifference)
{
    // Each case does its damage to a fresh book and names the one difference that must be
    // reported.
    const struct {
        const char *name;
        std::function<void(const QString &)> change;
        QString reason;
    } cases[] = {
        {"text edited", [](const QString &f) { WriteFile(f + "/content/a.txt", "edited"); },
         QStringLiteral("Outside change: modified file content/a.txt")},
        {"notes file added", [](const QString &f) { WriteFile(f + "/notes/b.txt", "new"); },
         QStringLiteral("Outside change: new file notes/b.txt")},
        {"text removed", [](const QString &f) { QFile::remove(f + "/content/a.txt"); },
         QStringLiteral("Outside change: missing file content/a.txt")},
        {"missing before new", [](const QString &f) {
             // The new content/b.txt sorts before notes/a.txt, yet the missing file is reported,
             // so recorded files are gone through completely before new ones are looked for.
             QFile::remove(f + "/notes/a.txt");
             WriteFile(f + "/content/b.txt", "new");
         }, QStringLiteral("Outside change: missing file notes/a.txt")},
        {"modified before missing in recorded order", [](const QString &f) {
             // Two recorded files differ. content/a.txt comes before project.xml in the sorted
             // list, so its change is the one named.
             WriteFile(f + "/content/a.txt", "edited");
             QFile::remove(f + "/project.xml");
         }, QStringLiteral("Outside change: modified file content/a.txt")},
        {"marker gone", [](const QString &f) { QFile::remove(f + "/.tmb-session"); },
         QStringLiteral("The book session marker has changed or disappeared. Saving is suspended.")},
        {"stray folder", [](const QString &f) { QDir().mkpath(f + "/content/sub"); },
         QStringLiteral("Unexpected folder in live project storage: sub")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first finding suspends the book for good, so the fixture is taken down and built
        // again for each case. The fixture's normal TearDown then ends the last one.
        TearDown();
        book.Clear();
        QDir(folder).removeRecursively();
        SetUp();
        c.change(folder);
        EXPECT_EQ(MessageOf([&] { book.CheckDisk(); }), c.reason + Tail);
        EXPECT_TRUE(book.SavingSuspended);
        EXPECT_TRUE(book.GetWriteBlocked());
        EXPECT_EQ(book.SuspendReason, c.reason);
        // A second check does not look for a new difference: it reports the suspension and repeats
        // the reason found first.
        EXPECT_EQ(MessageOf([&] { book.CheckDisk(); }),
                  QStringLiteral("Saving is suspended: ") + c.reason
                      + QStringLiteral("\nExport or copy any unsaved work before closing and reopening."));
    }
}

TEST_F(BookOnDisk, ABookWithoutSessionIsNotProtected)
{
    // Without a session there is no marker to verify, so the check refuses before it looks at the
    // files.
    book.Session.reset();
    EXPECT_EQ(MessageOf([&] { book.CheckDisk(); }), QStringLiteral("No protected book session"));
    EXPECT_FALSE(book.SavingSuspended) << "nothing was found changed";
}

TEST_F(BookOnDisk, CheckedWriteReplacesAndRecords)
{
    const QString target = folder + QStringLiteral("/content/a.txt");
    const QString fresh = folder + QStringLiteral("/content/new.txt");
    // One target exists and the other is new; both go the same way, and the disk record has to
    // gain the new name.
    book.WriteCheckedText(target, "second text");
    // Five bytes, two for each accented letter and one for the t. They have to reach the file
    // exactly as given.
    book.WriteCheckedStream(fresh, QByteArray("\xc3\xa9t\xc3\xa9", 5));
    EXPECT_EQ(ReadAll(target), QByteArray("second text"));
    EXPECT_EQ(ReadAll(fresh), QByteArray("\xc3\xa9t\xc3\xa9", 5));
    // The record is brought up to date with the write; otherwise the next check would take the
    // book's own text for an outside change.
    EXPECT_EQ(book.DiskState.ValueOf(QStringLiteral("content/a.txt")), StringSignature("second text"));
    EXPECT_TRUE(InStep());
    EXPECT_TRUE(TemporaryFiles().isEmpty());
    EXPECT_NO_THROW(book.CheckDisk());
}

TEST_F(BookOnDisk, CheckedWriteRefusesAFileChangedOutside)
{
    const QString target = folder + QStringLiteral("/content/a.txt");
    WriteFile(target, "another program");
    // The file's signature no longer matches the recorded one, so the write stops before the other
    // program's text is replaced.
    EXPECT_EQ(MessageOf([&] { book.WriteCheckedText(target, "mine"); }),
              QStringLiteral("Outside change detected: content/a.txt"));
    EXPECT_EQ(ReadAll(target), QByteArray("another program"));
    EXPECT_TRUE(book.SavingSuspended);
    EXPECT_EQ(book.SuspendReason, QStringLiteral("Outside change detected: content/a.txt"));
    EXPECT_TRUE(TemporaryFiles().isEmpty());
    // Once suspended, every later write refuses and keeps the first reason.
    const QString other = folder + QStringLiteral("/notes/a.txt");
    // This file was not changed at all; the message names the path of the refused write, while
    // SuspendReason goes on naming the first finding.
    EXPECT_EQ(MessageOf([&] { book.WriteCheckedText(other, "x"); }),
              QStringLiteral("Outside change detected: notes/a.txt"));
    EXPECT_EQ(book.SuspendReason, QStringLiteral("Outside change detected: content/a.txt"));
    EXPECT_EQ(ReadAll(other), QByteArray("first notes"));
}

TEST_F(BookOnDisk, CheckedWriteRefusesPathsOutsideTheBook)
{
    // The second path begins with the book folder but climbs out of it, to escape.txt beside the
    // book. The third is the folder itself, and the last shares its beginning without a slash in
    // between, so a plain prefix comparison would let it pass.
    for (const QString &path : {dir.filePath(QStringLiteral("elsewhere.txt")),
                                folder + QStringLiteral("/content/../../escape.txt"), folder + QStringLiteral("/"),
                                folder + QStringLiteral("x/file.txt")}) {
        EXPECT_THROW(book.WriteCheckedText(path, "x"), EInOutError) << path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escape.txt"))));
    }
    // A wrong path is the caller's mistake and says nothing about the disk, so saving stays
    // possible.
    EXPECT_FALSE(book.SavingSuspended);
}

TEST_F(BookOnDisk, PreparedFilesWaitForTheCommit)
{
    const QString target = folder + QStringLiteral("/content/a.txt");
    const QString notes = folder + QStringLiteral("/notes/a.txt");
    // During a save, checked writes only prepare temporary files; the targets change together in
    // CommitPreparedFiles.
    book.SaveInProgress = true;
    book.WriteCheckedText(target, "prepared text");
    book.WriteCheckedText(notes, "prepared notes");
    ASSERT_EQ(book.PreparedFiles.size(), 2);
    EXPECT_EQ(ReadAll(target), QByteArray("first text")) << "not in place before the commit";
    EXPECT_EQ(book.PreparedFiles[0].Path, target);
    // The temporary file lies next to its target, so putting it in place is a rename within one
    // folder. Its .tmp ending makes the capture skip it, which is why the check below passes in
    // mid-save.
    EXPECT_TRUE(book.PreparedFiles[0].TempPath.startsWith(target + QLatin1Char('-')));
    EXPECT_TRUE(book.PreparedFiles[0].TempPath.endsWith(QStringLiteral(".tmp")));
    EXPECT_NO_THROW(book.CheckDisk()) << "temporary files are not outside changes";

    book.CommitPreparedFiles();
    EXPECT_EQ(ReadAll(target), QByteArray("prepared text"));
    EXPECT_EQ(ReadAll(notes), QByteArray("prepared notes"));
    // The entry stays in the list, and its empty temporary path marks it as already in place.
    EXPECT_TRUE(book.PreparedFiles[0].TempPath.isEmpty());
    EXPECT_TRUE(InStep());
    EXPECT_TRUE(TemporaryFiles().isEmpty());
}

TEST_F(BookOnDisk, AlteredTemporaryFileFailsTheCommitBeforeAnyRename)
{
    const QString target = folder + QStringLiteral("/content/a.txt");
    const QString notes = folder + QStringLiteral("/notes/a.txt");
    book.SaveInProgress = true;
    book.WriteCheckedText(target, "prepared text");
    book.WriteCheckedText(notes, "prepared notes");
    // Alters the second file, not the first. If each one were checked just before its own rename,
    // content/a.txt would already be replaced when the fault is found.
    WriteFile(book.PreparedFiles[1].TempPath, "tampered");
    try {
        book.CommitPreparedFiles();
        ADD_FAILURE() << "commit did not fail";
    } catch (const EWriteError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Save failed"));
    }
    EXPECT_EQ(ReadAll(target), QByteArray("first text"));
    EXPECT_EQ(ReadAll(notes), QByteArray("first notes"));
    // The book's recorded files are untouched, so a later save may be tried again.
    EXPECT_FALSE(book.SavingSuspended) << "a bad temporary file does not suspend";
}

TEST_F(BookOnDisk, SavedFlagsClearAtOnceOrWithTheSave)
{
    bool flag = true;
    book.SavedFlag(flag);
    EXPECT_FALSE(flag);

    // During a save the flag's address is kept instead of the flag being cleared, so a save that
    // fails leaves the data marked as unsaved.
    book.SaveInProgress = true;
    flag = true;
    bool clean = false;
    book.SavedFlag(flag);
    // A flag that is already clear has nothing to wait for and is not queued, which leaves one
    // entry in the list.
    book.SavedFlag(clean);
    EXPECT_TRUE(flag) << "kept until the save succeeds";
    ASSERT_EQ(book.DirtyFlagsToClear.size(), 1);
    EXPECT_EQ(book.DirtyFlagsToClear[0], &flag);
    book.SaveInProgress = false;
    // The list holds the address of a local variable, so it has to be emptied before the test
    // returns.
    book.DirtyFlagsToClear.clear();
}

TEST_F(BookOnDisk, IsModifiedSeesEveryDirtyFlag)
{
    TNvNode *note = book.AddNote(QStringLiteral("N"), -1, nullptr);
    TNvNode *person = book.AddPerson(QStringLiteral("P"), -1, nullptr);
    // Resets the flags that creating the nodes has set as well as those left by the previous case.
    auto clean = [&] {
        book.Modified = book.PlanningDirty = book.PublicationDirty = book.RegisterDirty = book.SceneDetailsDirty =
            false;
        // The unused folder is included because it has notes of its own, apart from those of its
        // children.
        for (TNvNode *n : {note, person, book.UnusedNode}) {
            n->PutTextDirty(false);
            n->PutNotesDirty(false);
        }
    };
    const struct {
        const char *name;
        std::function<void()> dirty;
    } cases[] = {
        {"modified", [&] { book.Modified = true; }},
        {"planning", [&] { book.PlanningDirty = true; }},
        {"publication", [&] { book.PublicationDirty = true; }},
        {"register", [&] { book.RegisterDirty = true; }},
        {"scene details", [&] { book.SceneDetailsDirty = true; }},
        {"note text", [&] { note->SetText(QStringLiteral("typed")); }},
        {"person notes", [&] { person->PutNotesDirty(true); }},
        {"unused folder's own notes", [&] { book.UnusedNode->PutNotesDirty(true); }},
    };
    for (const auto &c : cases) {
        clean();
        // Must hold before the case sets its flag; otherwise a flag left over from elsewhere could
        // make the next check pass.
        EXPECT_FALSE(book.IsModified()) << c.name;
        c.dirty();
        EXPECT_TRUE(book.IsModified()) << c.name;
    }
}

TEST_F(BookOnDisk, PictureItemsCopyTheirFile)
{
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    // The title comes back without its outer spaces. The index 0 puts the picture first in the
    // chapter, which the position check of the copy further down relies on.
    TNvNode *inChapter = book.AddPicture(QStringLiteral(" Map "), picture, 0, chapter);
    // A scene is not a possible parent for a picture, so the item goes to the research folder
    // instead, where it is not marked for export.
    TNvNode *inResearch = book.AddPicture(QStringLiteral("Map"), picture, -1, chapter->AddScene("S", -1));
    EXPECT_EQ(inChapter->Parent(), chapter);
    EXPECT_EQ(inChapter->Title, QStringLiteral("Map"));
    EXPECT_TRUE(inChapter->IncludeInExport);
    EXPECT_EQ(inResearch->Parent(), book.ResearchNode);
    EXPECT_FALSE(inResearch->IncludeInExport);
    // The file is named after the node's own Id, so two pictures with the same title or the same
    // source do not collide.
    EXPECT_EQ(inChapter->ImageName, inChapter->Id + QStringLiteral(".png"));
    EXPECT_TRUE(inChapter->NotesDirty);
    EXPECT_FALSE(inChapter->TextDirty);
    EXPECT_EQ(ReadAll(inChapter->ImageFile()), ReadAll(picture));
    EXPECT_TRUE(InStep());

    const QString noExtension = dir.filePath(QStringLiteral("raw"));
    QFile::copy(picture, noExtension);
    // 36 is the length of an Id, so a source without an extension gives a name with nothing added,
    // not even a dot.
    EXPECT_EQ(book.AddPicture(QStringLiteral("R"), noExtension, -1, nullptr)->ImageName.size(), 36);

    // The copy gets an image file of its own under its new Id, so deleting one of the two cannot
    // take the other's picture away.
    TNvNode *copy = book.DuplicateNode(inChapter);
    EXPECT_EQ(copy->Title, QStringLiteral("Map copy"));
    EXPECT_EQ(copy->ImageName, copy->Id + QStringLiteral(".png"));
    EXPECT_EQ(ReadAll(copy->ImageFile()), ReadAll(picture));
    // The copy goes directly behind its original at index 0 and pushes the scene to index 2.
    EXPECT_EQ(chapter->GetChild(1), copy);
    EXPECT_TRUE(InStep());
}

// A picture that cannot be read is refused with a message and the book
// stays as it was.
TEST_F(BookOnDisk, UnreadablePicturesChangeNothing)
{
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    TNvNode *person = book.AddPerson(QStringLiteral("P"), -1, nullptr);
    const QString locked = dir.filePath(QStringLiteral("locked.png"));
    QFile::copy(picture, locked);
    ::chmod(QFile::encodeName(locked).constData(), 0);
    // A plain open of a FIFO for reading would wait for a writer, so a source that is not a
    // regular file must be refused without hanging.
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QStringList sources = {dir.filePath(QStringLiteral("missing.png")), fifo, dir.path()};
    // Mode 0 does not stop root from reading, so for root this source would not be refused.
    if (::geteuid() != 0)
        sources.append(locked);
    for (const QString &source : sources) {
        SCOPED_TRACE(source.toStdString());
        // Adding the chapter and the person has set these flags, and earlier cases must not blur
        // the result either.
        book.Modified = false;
        book.RegisterDirty = false;
        const QString message = MessageOf([&] { book.AddPicture(QStringLiteral("X"), source, -1, chapter); });
        EXPECT_EQ(message, QStringLiteral("Unable to open file \"%1\"").arg(source));
        // SetEntryPicture judges the extension before it opens the source. The folder path has no
        // .png ending and is refused as unsupported, while the others get as far as the failed
        // open.
        EXPECT_EQ(MessageOf([&] { book.SetEntryPicture(person, source); }),
                  source.endsWith(QStringLiteral(".png")) ? message : QStringLiteral("Unsupported or missing picture."));
        // The file is read before a node is added, so a failure leaves no item without its
        // picture.
        EXPECT_EQ(chapter->GetChildCount(), 0);
        EXPECT_TRUE(person->ImageName.isEmpty());
        EXPECT_FALSE(book.Modified);
        EXPECT_FALSE(book.RegisterDirty);
        EXPECT_FALSE(book.SavingSuspended);
        // No half-copied picture remains on disk, and none is recorded.
        EXPECT_TRUE(InStep());
    }
}

TEST_F(BookOnDisk, PicturesNeedAFolderAndAnUnchangedBook)
{
    // This project has no folder yet, so there is nowhere to copy a picture to.
    TNvProject unsaved;
    TNvNode *person = unsaved.AddPerson(QStringLiteral("P"), -1, nullptr);
    EXPECT_EQ(MessageOf([&] { unsaved.AddPicture(QStringLiteral("X"), picture, -1, nullptr); }),
              QStringLiteral("Save the book before adding pictures"));
    EXPECT_EQ(MessageOf([&] { unsaved.SetEntryPicture(person, picture); }),
              QStringLiteral("Save the book before adding pictures"));

    WriteFile(folder + QStringLiteral("/content/a.txt"), "edited elsewhere");
    EXPECT_EQ(MessageOf([&] { book.AddPicture(QStringLiteral("X"), picture, -1, nullptr); }),
              QStringLiteral("Outside change: modified file content/a.txt") + Tail);
    EXPECT_EQ(book.ResearchNode->GetChildCount(), 0);
    // The disk is checked before the first picture would create this folder, so the refusal leaves
    // no trace on disk.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/pictures")));
}

TEST_F(BookOnDisk, EntryPicturesOfPersonsAndPlaces)
{
    TNvNode *person = book.AddPerson(QStringLiteral("P"), -1, nullptr);
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    // Clears what the two adders set, so the flags below show the effect of the picture alone.
    book.RegisterDirty = false;
    book.Modified = false;
    int events = 0;
    book.OnChange = [&](TNvProject *) { ++events; };

    book.SetEntryPicture(person, picture);
    EXPECT_TRUE(person->ImageName.startsWith(QStringLiteral("entry-")));
    EXPECT_TRUE(person->ImageName.endsWith(QStringLiteral(".png")));
    // "entry-" has six characters, the Id follows in the next 36, and the extension comes last.
    EXPECT_TRUE(IsValidNodeId(person->ImageName.mid(6, 36)));
    EXPECT_EQ(ReadAll(person->ImageFile()), ReadAll(picture));
    // An entry's picture belongs to the register data, so that flag is set and Modified stays
    // clear.
    EXPECT_TRUE(book.RegisterDirty);
    EXPECT_FALSE(book.Modified);
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(InStep());

    const QString svg = dir.filePath(QStringLiteral("drawing.svg"));
    WriteFile(svg, "<svg/>");
    const QString before = person->ImageName;
    EXPECT_EQ(MessageOf([&] { book.SetEntryPicture(person, svg); }), QStringLiteral("Unsupported or missing picture."));
    // The refusal comes before the old picture is let go, so a bad choice does not cost the person
    // the present one.
    EXPECT_EQ(person->ImageName, before);

    book.SetEntryPicture(chapter, picture);
    EXPECT_TRUE(chapter->ImageName.isEmpty()) << "only persons and places take one";

    book.RegisterDirty = false;
    // An empty path takes the picture away. The node forgets the name at once, but the file stays
    // until a save.
    book.SetEntryPicture(person, QString());
    EXPECT_TRUE(person->ImageName.isEmpty());
    EXPECT_TRUE(book.RegisterDirty);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/pictures/") + before)) << "left for the save's sweep";
    book.RegisterDirty = false;
    // With no picture set, the same call changes nothing and must not mark the register as dirty.
    book.SetEntryPicture(person, QString());
    EXPECT_FALSE(book.RegisterDirty) << "no picture to remove";
}

TEST_F(BookOnDisk, DuplicateAndClearUnusedCheckTheDiskFirst)
{
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    book.UnusedNode->AddScene(QStringLiteral("U"), -1);
    WriteFile(folder + QStringLiteral("/notes/c.txt"), "added elsewhere");
    EXPECT_EQ(MessageOf([&] { book.DuplicateNode(chapter); }),
              QStringLiteral("Outside change: new file notes/c.txt") + Tail);
    // The check comes before the copying, so no second chapter was made.
    EXPECT_EQ(book.GetChapterCount(), 1);
    // Lifts the suspension by hand so that DeleteAllUnused has to find the added file itself
    // instead of failing on the earlier finding.
    book.SavingSuspended = false;
    book.SuspendReason.clear();
    EXPECT_THROW(book.DeleteAllUnused(), ENvProject);
    // The unused scene is still there, so the disk check comes before the deletion.
    EXPECT_EQ(book.UnusedNode->GetChildCount(), 1);
}
