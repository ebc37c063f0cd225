// Saving a book into a new folder: a new book given its first folder, and
// the writer's Save As of an open book with its pictures.
#include "BookFolderSupport.h"

#include <QImage>

using namespace booktest;

namespace {

// Writes an 8 by 6 PNG in one colour over whatever stands at the path, and hands the path back so
// that the call can sit inside an argument list. A second call with another colour gives a
// different file under the same name.
QString PictureFile(const QString &path, Qt::GlobalColor colour)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, "PNG");
    return path;
}

// Holds the two illustrated items of the sample book. The pointers lead into the fixture's book
// and are null until MakeIllustratedBook runs, so a test that calls plain MakeBook must leave them
// alone.
class SaveAsTest : public BookFolderTest
{
protected:
    // The sample book with a picture item and a person's picture.
    QString MakeIllustratedBook()
    {
        const QString folder = MakeBook();
        picture = book.AddPicture(QStringLiteral("Map"), PictureFile(Path(QStringLiteral("map.png")), Qt::red), -1,
                                  book.GetChapter(0));
        person = book.AddPerson(QStringLiteral("Ann"), -1, nullptr);
        book.SetEntryPicture(person, PictureFile(Path(QStringLiteral("ann.png")), Qt::blue));
        book.Save();
        return folder;
    }

    TNvNode *picture = nullptr;
    TNvNode *person = nullptr;
};

} // namespace

TEST_F(SaveAsTest, SaveBookAsCopiesEverythingAndTheBookContinuesThere)
{
    const QString old = MakeIllustratedBook();
    TNvNode *scene = book.GetChapter(0)->GetChild(0);
    // Left unsaved on purpose: SaveBookAs must take the text from memory, not copy the scene's
    // file, which still holds the earlier text.
    scene->SetText(QStringLiteral("<- Only in memory so far."));
    const QByteArray oldScene = ReadBytes(old + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt"));
    const QString target = Path(QStringLiteral("Copy.tmblproj"));
    // Filled beforehand, so that the empty list expected below shows that SaveBookAs clears it and
    // does not merely add nothing.
    QStringList warnings{QStringLiteral("stale")};
    book.SaveBookAs(target, warnings);

    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(book.Folder, target);
    EXPECT_FALSE(book.IsModified());
    EXPECT_TRUE(InStep(book));
    EXPECT_EQ(book.Session->BookFolder(), target);
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/.tmb-session")));
    EXPECT_FALSE(QFile::exists(old + QStringLiteral("/.tmb-session")));
    for (const TNvNode *n : {picture, person})
        EXPECT_EQ(ReadBytes(target + QStringLiteral("/pictures/") + n->ImageName),
                  ReadBytes(old + QStringLiteral("/pictures/") + n->ImageName));
    EXPECT_EQ(ReadBytes(target + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt")),
              QByteArray("<- Only in memory so far."));
    EXPECT_EQ(ReadBytes(old + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt")), oldScene)
        << "the old folder keeps its last save";
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/register.xml")));

    // The copy is a whole book of its own, and saving goes on there.
    scene->SetText(QStringLiteral("<- Later."));
    book.Save();
    // Copied out before Reopen loads the book afresh; afterwards the item is found again by its
    // identifier and not through the old pointer.
    const QString id = scene->Id;
    const QString entry = person->ImageName;
    Reopen(target);
    EXPECT_EQ(book.FindById(id)->Text(), QStringLiteral("<- Later."));
    EXPECT_EQ(book.PeopleNode->GetChild(0)->ImageName, entry);
}

TEST_F(SaveAsTest, SaveBookAsRefusesPlacesInsideTheBookAndExistingFolders)
{
    const QString old = MakeBook();
    // A second path to the same folder. Its text does not begin with the book's path, so comparing
    // the strings alone would miss that the target lies inside the book.
    const QString link = Path(QStringLiteral("Alias"));
    ASSERT_TRUE(QFile::link(old, link));
    QDir().mkpath(Path(QStringLiteral("Taken")));
    // The second target has a missing parent too, yet must be refused for its location, so that
    // check comes before any attempt to create the folder. The last target shows that missing
    // parents are not created but refused with the same message as an existing folder.
    const struct {
        QString target;
        QString message;
    } cases[] = {
        {old + QStringLiteral("/Inner.tmblproj"), QStringLiteral("Choose a location outside the original book")},
        {old + QStringLiteral("/content/Deep/Inner.tmblproj"), QStringLiteral("Choose a location outside the original book")},
        {link + QStringLiteral("/Inner.tmblproj"), QStringLiteral("Choose a location outside the original book")},
        {Path(QStringLiteral("Taken")),
         QStringLiteral("Cannot create a new book folder (it may already exist): ") + Path(QStringLiteral("Taken"))},
        {Path(QStringLiteral("No/Such/Parent.tmblproj")),
         QStringLiteral("Cannot create a new book folder (it may already exist): ") + Path(QStringLiteral("No/Such/Parent.tmblproj"))},
    };
    const QString dump = book.DiskState.Text();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        QStringList warnings;
        EXPECT_EQ(MessageOf([&] { book.SaveBookAs(c.target, warnings); }), c.message);
        EXPECT_EQ(book.Folder, old);
        EXPECT_EQ(book.DiskState.Text(), dump);
        EXPECT_NO_THROW(book.CheckDisk());
    }
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Taken/.tmb-session"))));
}

TEST_F(SaveAsTest, ASuspendedOrLockedBookCanBeSavedElsewhere)
{
    // Both rounds share one fixture, so the book is cleared first and each round has its own
    // folder names.
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "suspended");
        book.Clear();
        const QString old = MakeBook(locked ? QStringLiteral("L.tmblproj") : QStringLiteral("S.tmblproj"));
        TNvNode *scene = book.GetChapter(0)->GetChild(0);
        if (locked) {
            book.SetBookLocked(true);
        } else {
            scene->SetText(QStringLiteral("<- Kept in memory."));
            // A file the book does not know of makes the next save throw and suspends saving,
            // which is the state this round needs.
            WriteBytes(old + QStringLiteral("/notes/stray.txt"), "outside");
            EXPECT_ANY_THROW(book.Save());
            ASSERT_TRUE(book.SavingSuspended);
        }
        const QString target = Path(locked ? QStringLiteral("L2.tmblproj") : QStringLiteral("S2.tmblproj"));
        QStringList warnings;
        book.SaveBookAs(target, warnings);
        EXPECT_FALSE(book.SavingSuspended);
        EXPECT_FALSE(book.BookLocked);
        EXPECT_FALSE(book.WriteBlocked());
        EXPECT_FALSE(BookFolderLocked(target));
        // The lock belongs to the folder it was set in: the locked round leaves the old folder
        // locked, and the copy starts unlocked in both.
        EXPECT_EQ(BookFolderLocked(old), locked);
        scene->SetText(QStringLiteral("<- Written in the new folder."));
        EXPECT_NO_THROW(book.Save());
        EXPECT_EQ(ReadBytes(target + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt")),
                  QByteArray("<- Written in the new folder."));
    }
}

TEST_F(SaveAsTest, APictureChangedOutsideIsLeftOutWithAWarning)
{
    const QString old = MakeIllustratedBook();
    // Overwrites the book's own file, not the source it was added from, so the bytes no longer
    // match what the book saved.
    PictureFile(picture->ImageFile(), Qt::yellow);
    QStringList warnings;
    book.SaveBookAs(Path(QStringLiteral("Copy.tmblproj")), warnings);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Map: picture unavailable or changed; the node and notes were kept.")});
    EXPECT_TRUE(picture->ImageName.isEmpty());
    EXPECT_FALSE(person->ImageName.isEmpty());
    EXPECT_TRUE(InStep(book));
    EXPECT_EQ(QDir(book.Folder + QStringLiteral("/pictures")).entryList(QDir::Files), QStringList{person->ImageName});
}

TEST_F(SaveAsTest, SaveAsGivesANewBookItsFirstFolder)
{
    const QString folder = MakeBook();
    EXPECT_TRUE(InStep(book));
    EXPECT_FALSE(book.IsModified());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/.tmb-session")));
    // The message ends in the book's own folder, so Novel.tmblproj is the name MakeBook used, and
    // SaveAs refuses to write over it.
    EXPECT_EQ(MessageOf([&] { book.SaveAs(Path(QStringLiteral("Novel.tmblproj"))); }),
              QStringLiteral("Cannot create a new book folder (it may already exist): ") + folder);
    EXPECT_EQ(book.Folder, folder);

    book.AddPicture(QStringLiteral("Map"), PictureFile(Path(QStringLiteral("map.png")), Qt::red), -1, nullptr);
    EXPECT_EQ(MessageOf([&] { book.SaveAs(Path(QStringLiteral("Other.tmblproj"))); }),
              QStringLiteral("Use SaveBookAs for an open book containing pictures"));
    // The refusal comes before the folder is made.
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Other.tmblproj"))));

    TNvProject locked;
    locked.BookLocked = true;
    EXPECT_EQ(MessageOf([&] { locked.SaveAs(Path(QStringLiteral("Locked.tmblproj"))); }),
              QStringLiteral("The book is read-only"));
}
