// The save pipeline on real book folders: which files a save replaces, the
// sweep of files no longer in the book, outside changes, failing writes,
// locking, a save killed at random moments, and a whole book read back.
#include "BookFolderSupport.h"

#include "nvSafeFile.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace booktest;

namespace {

// Follows the reason in the message of the save that first meets an outside change. Later saves
// give another text, which begins with "Saving is suspended".
const QString Tail = QStringLiteral(
    "\nSaving, backups and history are suspended. Your open text remains in memory. Use File > Save As to keep "
    "your work.");

// Relative path and inode of every file a capture lists: a file replaced by
// a save has a new inode.
QMap<QString, quint64> Inodes(const QString &folder)
{
    TDiskStateList list;
    CaptureDiskState(folder, list);
    QMap<QString, quint64> inodes;
    for (int i = 0; i < list.Count(); ++i) {
        struct stat st;
        ::lstat(QFile::encodeName(folder + QLatin1Char('/') + list.Name(i)).constData(), &st);
        inodes.insert(list.Name(i), quint64(st.st_ino));
    }
    return inodes;
}

// Compares two results of Inodes. New and replaced files come first in name order, then removed
// ones with a minus sign in front: {a: 5, b: 6} against {a: 9, c: 7} gives a, c, -b. A new name
// counts as changed because value() returns 0 for a key that is absent.
QStringList Replaced(const QMap<QString, quint64> &before, const QMap<QString, quint64> &after)
{
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value())
            changed.append(it.key());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            changed.append(QStringLiteral("-") + it.key());
    return changed;
}

QString PictureFile(const QString &path, Qt::GlobalColor colour)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, "PNG");
    return path;
}

// Everything a book holds, as text, for comparing a book with itself read back.
QString Dump(const TNvProject &book)
{
    QString out;
    QTextStream s(&out);
    s << book.Title << '|' << book.Author << '|' << book.AuthorContact << '|' << book.FontName << '|'
      << book.FontSize << '|' << book.LineSpacing << '|' << book.SceneBreak << '|' << book.LastSelectedId << '|'
      << book.LiveFoldedIds() << '|' << book.PlanningStructure << '|' << book.HasPublication << '|'
      << book.Publication.Subtitle << '|' << book.NameDismissals.size() << '\n';
    for (const QString &note : book.PlanningNotes)
        s << note << '\n';
    // A stack in place of recursion. Taking from the end means the tops are visited in reverse of
    // the list, RootNode first and UnusedNode last.
    QList<std::pair<const TNvNode *, int>> pending;
    for (const TNvNode *top : {book.UnusedNode, book.ResearchNode, book.PeopleNode, book.RootNode})
        pending.append({top, 0});
    while (!pending.isEmpty()) {
        const auto [n, depth] = pending.takeLast();
        // The indentation is part of the comparison: an item that came back one level higher could
        // keep its place in the sequence, and only the leading spaces would differ.
        s << QString(depth, QLatin1Char(' ')) << n->Kind << ' ' << n->Id << " [" << n->Title << "] [" << n->Text()
          << "] [" << n->Notes << "] " << n->IncludeInExport << n->ColourFlag << ' ' << n->ImageName << " ["
          << n->Names << '/' << n->Rank << '/' << n->ShortName << "] ";
        for (const TRegisterFact &f : n->Facts)
            s << '{' << f.What << '=' << f.Value << '+' << f.Also << '}';
        for (const TRegisterLink &l : n->Links)
            s << '<' << l.To << ':' << l.Relation << '>';
        for (const TRegisterTitleChange &c : n->TitleChanges)
            s << '(' << c.From << ':' << c.Rank << ')';
        const TSceneDetails &d = n->SceneDetails;
        s << " #" << d.Pov << ',' << d.Place << ',' << d.Day << ',' << d.Time << ',' << d.Status << ',' << d.People
          << '\n';
        // Pushed from last to first so that the first child is taken next and the text follows the
        // order in the book.
        for (int i = n->GetChildCount() - 1; i >= 0; --i)
            pending.append({n->GetChild(i), depth + 1});
    }
    return out;
}

// Adds the paths of an item's two text files. They are built from the folder open at the moment
// and from the item's identifier, so a test that deletes the item has to keep the path or the
// identifier beforehand.
class SaveTest : public BookFolderTest
{
protected:
    QString ContentFile(const TNvNode *node) const
    {
        return book.Folder + QStringLiteral("/content/") + node->Id + QStringLiteral(".txt");
    }
    QString NotesFile(const TNvNode *node) const
    {
        return book.Folder + QStringLiteral("/notes/") + node->Id + QStringLiteral(".txt");
    }
};

} // namespace

TEST_F(SaveTest, ASaveWithNothingDirtyRewritesOnlyTheStructure)
{
    const QString folder = MakeBook();
    const QByteArray structure = ReadBytes(folder + QStringLiteral("/project.xml"));
    const auto before = Inodes(folder);
    book.Save();
    // Inode and bytes answer different questions: project.xml must be a new file after the save,
    // yet hold exactly the same bytes.
    EXPECT_EQ(Replaced(before, Inodes(folder)), QStringList{QStringLiteral("project.xml")});
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/project.xml")), structure);
    EXPECT_TRUE(InStep(book));
    EXPECT_TRUE(TemporaryFiles(folder).isEmpty());
    EXPECT_FALSE(book.IsModified());
}

TEST_F(SaveTest, ASaveWritesTheDirtyTextsAndTheStructure)
{
    const QString folder = MakeBook();
    TNvNode *scene = book.GetChapter(0)->GetChild(1);
    TNvNode *note = book.ResearchNode->GetChild(0);
    // The cases build on one another: each after the first starts from the book as the one before
    // saved it. Titles are held in project.xml, so the retitled chapter replaces no text file.
    const struct {
        const char *name;
        std::function<void()> change;
        QStringList replaced;
    } cases[] = {
        {"one scene typed", [&] { scene->SetText(QStringLiteral("<- It ended later.")); },
         {QStringLiteral("content/") + scene->Id + QStringLiteral(".txt"), QStringLiteral("project.xml")}},
        {"notes of a note", [&] { note->SetNotes(QStringLiteral("Sources.")); },
         {QStringLiteral("notes/") + note->Id + QStringLiteral(".txt"), QStringLiteral("project.xml")}},
        {"a retitled chapter", [&] { book.GetChapter(1)->SetTitle(QStringLiteral("Deux")); },
         {QStringLiteral("project.xml")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Inodes(folder);
        c.change();
        EXPECT_TRUE(book.IsModified());
        book.Save();
        QStringList replaced = Replaced(before, Inodes(folder));
        replaced.sort();
        QStringList expected = c.replaced;
        expected.sort();
        EXPECT_EQ(replaced, expected);
        EXPECT_FALSE(book.IsModified());
        EXPECT_TRUE(InStep(book));
    }
    EXPECT_EQ(ReadBytes(ContentFile(scene)), QByteArray("<- It ended later."));
}

// Unsaved texts are found wherever they stand when the save comes: moved
// since they were typed, deep in folders, in Unused Material, or under a
// person, whose texts the register holds.
TEST_F(SaveTest, UnsavedTextsAreWrittenWhereverTheyStandAtTheSave)
{
    const QString folder = MakeBook();
    const auto content = [](const TNvNode *n) { return QStringLiteral("content/") + n->Id + QStringLiteral(".txt"); };
    const auto notes = [](const TNvNode *n) { return QStringLiteral("notes/") + n->Id + QStringLiteral(".txt"); };
    // Filled in by the last case's prepare and read by its change, so it has to outlive both
    // calls.
    TNvNode *person = nullptr;
    // One save only between the two looks at the folder: a file replaced
    // twice may get its first number back.
    const struct {
        const char *name;
        // Makes the change and gives the files the save is to replace.
        std::function<QStringList()> change;
        // What stands in the book, saved, before the change.
        std::function<void()> prepare = [] {};
    } cases[] = {
        {"a scene typed, then moved to another chapter",
         [&] {
             // The file name comes from the identifier, not the chapter, so the move adds nothing
             // beyond the new place in project.xml.
             TNvNode *scene = book.GetChapter(0)->GetChild(0);
             scene->SetText(QStringLiteral("<- Moved after typing."));
             book.MoveNode(scene, book.GetChapter(1), -1);
             return QStringList{content(scene), QStringLiteral("project.xml")};
         }},
        {"a note added two folders down",
         [&] {
             // Folders have no text file of their own here, so neither appears in the list. The
             // new note gets a content file even though no text was set.
             TNvNode *outer = book.AddNoteFolder(QStringLiteral("Outer"), -1, nullptr);
             TNvNode *inner = book.AddNoteFolder(QStringLiteral("Inner"), -1, outer);
             TNvNode *note = book.AddNote(QStringLiteral("Deep"), -1, inner);
             note->SetNotes(QStringLiteral("Where it came from."));
             return QStringList{content(note), notes(note), QStringLiteral("project.xml")};
         }},
        {"a scene typed, then its chapter moved to Unused Material",
         [&] {
             TNvNode *chapter = book.GetChapter(1);
             TNvNode *scene = chapter->GetChild(0);
             scene->SetText(QStringLiteral("<- Set aside."));
             book.MoveNode(chapter, book.UnusedNode, -1);
             return QStringList{content(scene), QStringLiteral("project.xml")};
         }},
        {"a scene typed, then deleted",
         [&] {
             // This relies on the first case having moved the chapter's original first scene away.
             // That scene has a notes file, as the sweep test below checks, so deleting it would
             // add a second removed file to the list.
             TNvNode *scene = book.GetChapter(0)->GetChild(0);
             const QString file = content(scene);
             scene->SetText(QStringLiteral("<- Gone."));
             book.DeleteNode(scene);
             return QStringList{QStringLiteral("-") + file, QStringLiteral("project.xml")};
         }},
        {"a person in Unused Material typed",
         [&] {
             person->SetText(QStringLiteral("Tall."));
             return QStringList{QStringLiteral("register.xml"), QStringLiteral("project.xml")};
         },
         [&] {
             // Done in prepare, so that the save before the first look already holds the person
             // and the move, and what is left to write is the typed text.
             person = book.AddPerson(QStringLiteral("Cy"), -1, nullptr);
             book.MoveNode(person, book.UnusedNode, -1);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        book.Save();
        const auto before = Inodes(folder);
        QStringList expected = c.change();
        EXPECT_TRUE(book.IsModified());
        book.Save();
        QStringList replaced = Replaced(before, Inodes(folder));
        replaced.sort();
        expected.sort();
        EXPECT_EQ(replaced, expected);
        EXPECT_FALSE(book.IsModified());
        EXPECT_TRUE(InStep(book));
    }
}

TEST_F(SaveTest, TheSweepDeletesTheFilesOfItemsNoLongerInTheBook)
{
    const QString folder = MakeBook();
    TNvNode *arrival = book.GetChapter(0)->GetChild(0);
    TNvNode *picture = book.AddPicture(QStringLiteral("Map"), PictureFile(Path(QStringLiteral("map.png")), Qt::red), -1,
                                       book.GetChapter(0));
    TNvNode *person = book.AddPerson(QStringLiteral("Ann"), -1, nullptr);
    TNvNode *other = book.AddPerson(QStringLiteral("Bob"), -1, nullptr);
    book.SetEntryPicture(person, PictureFile(Path(QStringLiteral("ann.png")), Qt::blue));
    // Two persons sharing one entry picture, as a duplicate register can hold.
    other->PutImageName(person->ImageName);
    const QString entry = folder + QStringLiteral("/pictures/") + person->ImageName;
    // Kept as text because the book is cleared and loaded again below, and the items are then
    // looked up by identifier.
    const QString arrivalId = arrival->Id, pictureId = picture->Id, personId = person->Id;
    book.Save();
    book.Clear();
    const QString keepName = folder + QStringLiteral("/content/not.an.id.txt");
    // Written while the book is closed, so that loading records it as part of the folder. A stray
    // file added to an open book suspends saving, as notes/new.txt does in the locking test.
    WriteBytes(keepName, "kept");
    book.LoadFromFolder(folder, {});
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Names in the form of a temporary file left by an interrupted write. These are added while
    // the book is open, and the save must still go ahead and delete them rather than take them for
    // an outside change.
    const QStringList leftovers = {folder + QStringLiteral("/project.xml-") + guid + QStringLiteral(".tmp"),
                                   folder + QStringLiteral("/content/x.txt-") + guid + QStringLiteral(".tmp")};
    for (const QString &path : leftovers)
        WriteBytes(path, "torn");
    const QString pictureFile = book.FindById(pictureId)->ImageFile();
    ASSERT_TRUE(QFile::exists(pictureFile));
    ASSERT_TRUE(QFile::exists(ContentFile(book.FindById(arrivalId))));
    ASSERT_TRUE(QFile::exists(NotesFile(book.FindById(arrivalId))));

    book.DeleteNode(book.FindById(arrivalId));
    book.DeleteNode(book.FindById(pictureId));
    book.DeleteNode(book.FindById(personId));
    book.Save();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/content/") + arrivalId + QStringLiteral(".txt")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/notes/") + arrivalId + QStringLiteral(".txt")));
    EXPECT_FALSE(QFile::exists(pictureFile));
    EXPECT_TRUE(QFile::exists(entry)) << "still used by the other person";
    EXPECT_TRUE(QFile::exists(keepName)) << "a name that is no identifier is never swept";
    for (const QString &path : leftovers)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(InStep(book));

    // With Ann deleted, Bob is the first person left and the last user of the shared picture, so
    // this time the file has to go.
    book.DeleteNode(book.PeopleNode->GetChild(0));
    book.Save();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_TRUE(InStep(book));
}

TEST_F(SaveTest, AnOutsideChangeSuspendsSavingAndWritesNothing)
{
    const QString folder = MakeBook();
    TNvNode *arrival = book.GetChapter(0)->GetChild(0);
    const QString file = ContentFile(arrival);
    WriteBytes(file, "another program");
    book.GetChapter(0)->GetChild(1)->SetText(QStringLiteral("<- Typed before the check."));
    // Taken after the outside write, so a difference found later can come only from the two saves.
    const auto before = Inodes(folder);
    const QString reason = QStringLiteral("Outside change: modified file content/") + arrival->Id + QStringLiteral(".txt");
    EXPECT_EQ(MessageOf([&] { book.Save(); }), reason + Tail);
    EXPECT_TRUE(book.SavingSuspended);
    // The first save finds the change; the second is refused because of it and repeats the
    // remembered reason inside another text.
    EXPECT_EQ(MessageOf([&] { book.Save(); }),
              QStringLiteral("Saving is suspended: ") + reason
                  + QStringLiteral("\nExport or copy any unsaved work before closing and reopening."));
    EXPECT_EQ(Replaced(before, Inodes(folder)), QStringList());
    EXPECT_EQ(ReadBytes(file), QByteArray("another program"));
    EXPECT_TRUE(book.IsModified());
    EXPECT_TRUE(TemporaryFiles(folder).isEmpty());
}

// A write that fails part way (here the file-size limit, which binds root
// too, stands for a full disk) replaces nothing and keeps everything dirty.
TEST_F(SaveTest, AFailingWriteReplacesNothingAndKeepsTheBookDirty)
{
    const QString folder = MakeBook();
    TNvNode *small = book.GetChapter(0)->GetChild(1);
    TNvNode *large = book.GetChapter(1)->GetChild(0);
    // The short text fits under the limit set below and the long one does not, being 3 + 20000 =
    // 20003 bytes against 4096. Writing the short one could succeed, yet it must not replace its
    // file while the other fails.
    small->SetText(QStringLiteral("<- Short."));
    large->SetText(QStringLiteral("<- ") + QString(20000, QLatin1Char('x')));
    const auto before = Inodes(folder);
    const TDiskStateList recorded = book.DiskState;

    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = old;
    // Only the soft limit goes down. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    low.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    // The limit holds for the whole process, including a log the test output may go to, so the
    // message is kept and the checks wait until the limit is restored.
    const QString message = MessageOf([&] { book.Save(); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(message.startsWith(QStringLiteral("Could not write file"))) << message.toStdString();
    EXPECT_EQ(Replaced(before, Inodes(folder)), QStringList());
    EXPECT_TRUE(TemporaryFiles(folder).isEmpty());
    EXPECT_EQ(book.DiskState, recorded);
    // Both flags must survive, the short text's too, since a cleared flag could make the next save
    // skip a text that is not on disk.
    EXPECT_TRUE(small->TextDirty);
    EXPECT_TRUE(large->TextDirty);
    EXPECT_FALSE(book.SavingSuspended) << "a failed write is no outside change";
    EXPECT_FALSE(book.SaveInProgress);
    EXPECT_TRUE(book.PreparedFiles.isEmpty());

    book.Save();
    EXPECT_FALSE(book.IsModified());
    EXPECT_EQ(ReadBytes(ContentFile(large)).size(), 20003);
    EXPECT_TRUE(InStep(book));
}

TEST_F(SaveTest, SavesThatMustNotRunRefuseOrDoNothing)
{
    MakeBook();
    TNvNode *scene = book.GetChapter(0)->GetChild(0);
    scene->SetText(QStringLiteral("<- Changed."));
    const auto before = Inodes(book.Folder);

    // Set by hand to stand for a save already running. The refused call must leave the flag set,
    // since clearing it would let a further save start before the first had ended.
    book.SaveInProgress = true;
    EXPECT_EQ(MessageOf([&] { book.Save(); }), QStringLiteral("Save failed"));
    EXPECT_TRUE(book.SaveInProgress) << "the running save is not disturbed";
    book.SaveInProgress = false;

    // Set directly, because SetBookLocked refuses a book with unsaved changes and one is needed
    // here. A locked book's save returns without an error, which MessageOf reports as "(nothing
    // raised)".
    book.BookLocked = true;
    EXPECT_EQ(MessageOf([&] { book.Save(); }), QStringLiteral("(nothing raised)"));
    EXPECT_EQ(Replaced(before, Inodes(book.Folder)), QStringList());
    book.BookLocked = false;

    TNvProject unsaved;
    EXPECT_EQ(MessageOf([&] { unsaved.Save(); }), QStringLiteral("The project has no folder yet; use SaveAs"));
}

TEST_F(SaveTest, LockingChangesOneAttributeAndNothingElse)
{
    const QString folder = MakeBook();
    const QString structure = folder + QStringLiteral("/project.xml");
    book.GetChapter(0)->SetTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(MessageOf([&] { book.SetBookLocked(true); }), QStringLiteral("Save the book before changing its lock"));
    EXPECT_FALSE(book.BookLocked);
    book.Save();
    const QByteArray unlocked = ReadBytes(structure);

    book.SetBookLocked(true);
    EXPECT_TRUE(book.BookLocked);
    QByteArray locked = ReadBytes(structure);
    EXPECT_TRUE(locked.contains(" locked=\"1\""));
    // replace() edits the array in place, so the check that the attribute is present has to come
    // before this line. With it taken out, the rest must equal the unlocked file byte for byte.
    EXPECT_EQ(locked.replace(" locked=\"1\"", ""), unlocked);
    EXPECT_TRUE(InStep(book));
    EXPECT_TRUE(BookFolderLocked(folder));
    Reopen(folder);
    EXPECT_TRUE(book.BookLocked);

    book.SetBookLocked(false);
    EXPECT_FALSE(book.BookLocked);
    EXPECT_EQ(ReadBytes(structure), unlocked);
    EXPECT_FALSE(BookFolderLocked(folder));

    // Changing the lock goes through the same outside check as a save: the first attempt names the
    // new file, the second finds saving already suspended, and project.xml keeps its bytes.
    WriteBytes(folder + QStringLiteral("/notes/new.txt"), "outside");
    EXPECT_TRUE(MessageOf([&] { book.SetBookLocked(true); }).startsWith(QStringLiteral("Outside change: new file notes/new.txt")));
    EXPECT_TRUE(MessageOf([&] { book.SetBookLocked(true); }).startsWith(QStringLiteral("Saving is suspended: ")));
    EXPECT_EQ(ReadBytes(structure), unlocked);
}

// A book with every kind of item, every side file and awkward titles is
// the same book when read back.
TEST_F(SaveTest, AWholeBookReadsBackAsItWasSaved)
{
    const QString folder = MakeBook();
    book.SetTitle(QStringLiteral("\"Quotes\" & <Ampersands> \U0001F600"));
    book.SetAuthorContact(QStringLiteral("Line one\nLine two"));
    book.SetSceneBreak(QString());
    TNvNode *chapter = book.GetChapter(0);
    // The markup characters have to be escaped, the emoji takes two UTF-16 units, and the vertical
    // tab is not allowed in XML 1.0 at all. The title read back must still equal the one in
    // memory.
    chapter->SetTitle(QStringLiteral("Tab\there \"quoted\" & <b> \U0001F4DA\u000Bvertical"));
    chapter->SetColourFlag(4);
    TNvNode *scene = chapter->GetChild(0);
    scene->SetTitle(QString(70, QChar(0x00E9)));
    scene->SetColourFlag(6);
    scene->SetIncludeInExport(false);
    scene->SetNotes(QStringLiteral("Notes with \"quotes\" & \U0001F600\nand lines"));
    book.AddPart(QStringLiteral("Part One"), 0);
    TNvNode *folderNode = book.AddNoteFolder(QStringLiteral("Sources"), -1, nullptr);
    book.AddNote(QStringLiteral("Inner"), -1, folderNode)->SetText(QStringLiteral("Deep note."));
    book.AddPicture(QStringLiteral("Plan"), PictureFile(Path(QStringLiteral("plan.png")), Qt::green), -1, folderNode);
    book.AddPicture(QStringLiteral("Shown"), PictureFile(Path(QStringLiteral("shown.png")), Qt::red), -1, chapter);
    TNvNode *people = book.AddPeopleFolder(QStringLiteral("Family"), -1, nullptr);
    TNvNode *ann = book.AddPerson(QStringLiteral("Ann Smith"), -1, people);
    ann->Names = QStringLiteral("Annie");
    ann->Rank = QStringLiteral("Lady");
    ann->ShortName = QStringLiteral("Ann");
    ann->Facts.append({QStringLiteral("Born"), QStringLiteral("1801"), QStringLiteral("in Bath")});
    book.SetEntryPicture(ann, PictureFile(Path(QStringLiteral("ann.png")), Qt::blue));
    TNvNode *place = book.AddPlace(QStringLiteral("Bath"), -1, nullptr);
    place->SetText(QStringLiteral("A town."));
    TNvNode *bob = book.AddPerson(QStringLiteral("Bob Smith"), -1, people);
    // Links, title changes and scene details refer to other items by identifier, so Bob is added
    // before Ann's link is made.
    ann->Links.append({bob->Id, QStringLiteral("brother")});
    ann->TitleChanges.append({scene->Id, QStringLiteral("Duchess")});
    scene->SceneDetails.Pov = ann->Id;
    scene->SceneDetails.Place = place->Id;
    scene->SceneDetails.Day = QStringLiteral("Day 3");
    scene->SceneDetails.Status = scsDraft;
    // The details above are assigned straight to the fields with no setter to note the change, so
    // the flag is raised by hand.
    book.SceneDetailsDirty = true;
    book.UnusedNode->AddScene(QStringLiteral("Cut"), -1)->SetText(QStringLiteral("<- Cut words."));
    book.AddChapter(QStringLiteral("Old chapter"), -1);
    // The chapter was added at the end, so the last index finds it. Index 0 puts it in front of
    // the scene already in Unused Material.
    book.MoveNode(book.GetChapter(book.GetChapterCount() - 1), book.UnusedNode, 0);
    book.SetPlanningStructure(psFiveAct);
    book.SetPlanningNote(pnFiveClimax, QStringLiteral("The storm & the \"fall\"."));
    book.SetLastSelectedId(scene->Id);
    book.SetFoldedIds(chapter->Id);
    book.Save();
    EXPECT_TRUE(InStep(book));

    const QString saved = Dump(book);
    Reopen(folder);
    EXPECT_EQ(Dump(book).toStdString(), saved.toStdString());
    EXPECT_FALSE(book.IsModified());
    // Saved again unchanged, the files stay as they are.
    const QByteArray structure = ReadBytes(folder + QStringLiteral("/project.xml"));
    book.Save();
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("/project.xml")), structure);
}

// A child process saves in a loop and is killed at random moments; each
// time the book opens again and every text is one whole version.
TEST_F(SaveTest, ASaveKilledAtAnyMomentLeavesEachFileOldOrNew)
{
    const QString folder = MakeBook();
    TNvNode *chapter = book.GetChapter(0);
    for (int i = 0; i < 8; ++i)
        chapter->AddScene(QStringLiteral("Extra %1").arg(i), -1);
    book.Save();
    book.Clear();

    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/save_loop");
    // The fixed seed repeats the same series of waits from run to run; where in a save a kill
    // falls still depends on the machine.
    QRandomGenerator random(20260301);
    int completedSaves = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.start(helper, {dir.filePath(QStringLiteral("settings")), folder, QString::number(round)});
        ASSERT_TRUE(child.waitForReadyRead(10000));
        ASSERT_TRUE(child.readLine().startsWith("ready"));
        // Some rounds let a save finish first, so that kills also fall on a
        // book that this loop has already changed, however slow the build.
        if (round % 4 == 0 && child.waitForReadyRead(10000)) {
            // This line is consumed here, so counting the line ends left after the kill does not
            // count the save twice.
            child.readLine();
            ++completedSaves;
        }
        QThread::usleep(random.bounded(1000, 40000));
        // On Unix this sends SIGKILL, which the child cannot catch, so it gets no chance to finish
        // or tidy up.
        child.kill();
        child.waitForFinished(10000);
        completedSaves += int(child.readAllStandardOutput().count('\n'));

        // The callback answers yes to whatever the load asks, so the folder opens even though the
        // child had no chance to close it.
        ASSERT_NO_THROW(book.LoadFromFolder(folder, [](const QString &) { return true; }));
        // Each scene's text is one whole version written by some round: a
        // first-line mark, then the round and save numbers, then the scene's
        // own filler, then its end mark.
        for (const TNvNode *s : book.GetChapter(0)->Children) {
            // A scene without the mark has a text the child has not written, such as those of the
            // sample book, and is passed over.
            const QString text = s->Text();
            if (!text.startsWith(QStringLiteral("<- v ")))
                continue;
            // Split at the blanks, a text reads <-, v, round, save number, filler, end, which
            // makes six parts. The filler is 50 times as long as the identifier: 36 characters
            // would give 1800. A cut in the filler alters that length or loses the end mark.
            const QStringList parts = text.split(QLatin1Char(' '));
            ASSERT_EQ(parts.size(), 6) << text.left(80).toStdString();
            EXPECT_EQ(parts[4].size(), s->Id.size() * 50) << "torn text";
            EXPECT_EQ(parts[5], QStringLiteral("end"));
        }
        EXPECT_TRUE(InStep(book));
        book.Clear();
    }
    EXPECT_GT(completedSaves, 0) << "the child never finished a save";
}

// "project.xml" is written by every save, from the bytes of the last build
// when nothing it holds has changed; whatever changed in between, the
// file read back holds it, including what depends on items elsewhere in
// the book (a last selection or folded item that is gone is dropped).
TEST_F(SaveTest, TheStructureFileFollowsEveryChangeBetweenSaves)
{
    const QString folder = MakeBook();
    TNvNode *person = book.AddPerson(QStringLiteral("Ann"), -1, nullptr);
    // Identifiers instead of pointers, because the loop below reopens the book after each case.
    const QString personId = person->Id;
    const QString chapterId = book.GetChapter(1)->Id;
    const QString sceneId = book.GetChapter(0)->GetChild(1)->Id;
    const QString pictureId = book.AddPicture(QStringLiteral("Map"), PictureFile(Path(QStringLiteral("map.png")), Qt::red),
                                              -1, book.GetChapter(0))
                                  ->Id;
    QStringList order;
    const auto childIds = [](const TNvNode *node) {
        QStringList ids;
        for (const TNvNode *child : node->Children)
            ids.append(child->Id);
        return ids;
    };
    // Points at the two items that the last two cases delete, so that their references have
    // something to lose.
    book.SetLastSelectedId(personId);
    book.SetFoldedIds(chapterId);
    book.Save();
    // The cases run in this order on one book: the scene is moved to the second chapter before the
    // first is cleared, and the last one counts on exactly one chapter being left.
    const struct {
        const char *name;
        std::function<void()> change;
        std::function<bool()> readBack;
    } cases[] = {
        {"book title", [&] { book.SetTitle(QStringLiteral("Another Title")); },
         [&] { return book.Title == QStringLiteral("Another Title"); }},
        {"chapter title put without the setter", [&] { book.GetChapter(0)->PutTitle(QStringLiteral("Uno")); },
         [&] { return book.GetChapter(0)->Title == QStringLiteral("Uno"); }},
        {"colour flag", [&] { book.FindById(sceneId)->SetColourFlag(3); },
         [&] { return book.FindById(sceneId)->ColourFlag == 3; }},
        {"left out of export without the setter", [&] { book.FindById(sceneId)->PutIncludeInExport(false); },
         [&] { return !book.FindById(sceneId)->IncludeInExport; }},
        {"scene moved", [&] { book.MoveNode(book.FindById(sceneId), book.GetChapter(1), 0); },
         [&] { return book.GetChapter(1)->GetChild(0)->Id == sceneId; }},
        {"items put in a new order",
         [&] {
             // At this point the chapter holds at least its first scene and the picture, so
             // reversing gives a different order. Rearrange gets the same items back, without loss
             // or addition.
             TNvNode *chapter = book.GetChapter(0);
             QList<TNvNode *> reversed(chapter->Children.begin(), chapter->Children.end());
             std::reverse(reversed.begin(), reversed.end());
             chapter->Children.Rearrange(reversed);
             order = childIds(chapter);
         },
         [&] { return childIds(book.GetChapter(0)) == order; }},
        {"picture name put without the setter",
         [&] { book.FindById(pictureId)->PutImageName(pictureId + QStringLiteral(".jpg")); },
         [&] { return book.FindById(pictureId)->ImageName == pictureId + QStringLiteral(".jpg"); }},
        {"a chapter's items cleared", [&] { book.GetChapter(0)->Children.Clear(); },
         [&] { return book.GetChapter(0)->GetChildCount() == 0; }},
        {"last selection deleted from People and Places", [&] { book.DeleteNode(book.FindById(personId)); },
         [&] { return book.LastSelectedId.isEmpty(); }},
        {"folded chapter deleted", [&] { book.DeleteNode(book.FindById(chapterId)); },
         [&] { return book.FoldedIds.isEmpty() && book.GetChapterCount() == 1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A save with nothing changed first, so the last build is current.
        book.Save();
        // If the change went unnoticed, the second save would write the bytes of the last build
        // again and the readBack after Reopen would see the old value.
        c.change();
        book.Save();
        Reopen(folder);
        EXPECT_TRUE(c.readBack());
    }
}
