// Scrivener 3 import into a book saved once: where each kind of binder item
// lands, what is left out and counted, pictures, and packages that try to
// reach outside themselves.
#include "nvScrivImport.h"

#include "nvProject.h"
#include "nvSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds the XML of one binder item. Children are ready-made XML, so calls can be nested and added
// together. The title goes in unescaped and must hold no markup characters. With an empty include
// value the whole MetaData element is missing, which is not the same case as an explicit "No".
QByteArray Item(const QByteArray &uuid, const QByteArray &type, const QByteArray &title,
                const QByteArray &children = QByteArray(), const QByteArray &include = QByteArray())
{
    QByteArray x = "<BinderItem UUID=\"" + uuid + "\" Type=\"" + type + "\"><Title>" + title + "</Title>";
    if (!include.isEmpty())
        x += "<MetaData><IncludeInCompile>" + include + "</IncludeInCompile></MetaData>";
    if (!children.isEmpty())
        x += "<Children>" + children + "</Children>";
    return x + "</BinderItem>";
}

// Gives each test its own temporary folder holding a saved, empty book and a package that has
// Files/Data but no binder file yet. A test writes its texts with File and its outline with
// Binder, then calls Import and compares the book, mostly through Outline.
class ScrivImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Keeps the tests away from the user's real settings. The override is global, so TearDown
        // has to take it back.
        SetSettingsFolderForTesting(dir.filePath(QStringLiteral("settings")));
        // As the main window does: the new book is saved once first, so that
        // pictures can be copied into its folder.
        folder = dir.filePath(QStringLiteral("Draft.tmblproj"));
        book.SaveAs(folder);
        package = dir.filePath(QStringLiteral("Draft.scriv"));
        // Without this folder the import refuses the package as not being in the Scrivener 3 form.
        ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/Files/Data")));
    }

    // Runs before the members are destroyed, so the book is emptied while its folder still exists.
    void TearDown() override
    {
        book.Clear();
        SetSettingsFolderForTesting(QString());
    }

    // Creates missing parent folders and replaces an existing file. It returns void because
    // ASSERT_TRUE can only be used in such a function. The file is closed, and so fully written,
    // when it goes out of scope.
    static void Write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(bytes);
    }

    // Writes the whole binder file anew, so a second call in the same test replaces the outline
    // instead of adding to it.
    void Binder(const QByteArray &items)
    {
        Write(package + QStringLiteral("/Draft.scrivx"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ScrivenerProject Version=\"2.0\"><Binder>" + items
                  + "</Binder></ScrivenerProject>");
    }

    // An item's files lie in a folder named after its UUID. A UUID with a slash in it therefore
    // makes nested folders, which one test relies on.
    void File(const QString &uuid, const QString &name, const QByteArray &bytes)
    {
        Write(package + QStringLiteral("/Files/Data/") + uuid + u'/' + name, bytes);
    }

    // Exceptions pass through, so a test can check a refusal; the statistics are then lost.
    TScrivImportStats Import()
    {
        TScrivImportStats stats;
        ImportScrivener(package, book, stats);
        return stats;
    }

    // Every node below the three trees, one line each, indented by depth.
    QString Outline() const { return Outline(book); }
    // Takes the book as a parameter so that a second, reopened book can be written out in the same
    // form and compared.
    static QString Outline(const TNvProject &book)
    {
        QString out;
        // A std::function, because the lambda has to call itself for the children.
        const std::function<void(const TNvNode *, int)> dump = [&](const TNvNode *node, int depth) {
            for (const TNvNode *c : node->Children) {
                // Indexed by the node's Kind, so the names must stand in the order of that
                // enumeration, and a new kind needs a name here before such a node is written out.
                static const char *kinds[] = {"root",   "chapter", "scene",   "research", "unused",
                                              "note",   "folder",  "picture", "part",     "people",
                                              "person", "place",   "peoplefolder"};
                out += QString(depth * 2, u' ') + QLatin1String(kinds[c->Kind]) + u' ' + c->Title;
                // The export flag is left unmentioned for notes, note folders and pictures, so a
                // change to it on those kinds would not show in the outline.
                if (!c->IncludeInExport && c->Kind != nkNote && c->Kind != nkNoteFolder && c->Kind != nkPicture)
                    out += QLatin1String(" (left out of export)");
                // Line ends become " | " so that each node stays on one line of the outline.
                if (!c->Text().isEmpty())
                    out += QLatin1String(" = ") + QString(c->Text()).replace(u'\n', QLatin1String(" | "));
                if (!c->Notes.isEmpty())
                    out += QLatin1String(" notes= ") + QString(c->Notes).replace(u'\n', QLatin1String(" | "));
                out += u'\n';
                dump(c, depth + 1);
            }
        };
        out += QLatin1String("story\n");
        dump(book.RootNode, 1);
        out += QLatin1String("research\n");
        dump(book.ResearchNode, 1);
        out += QLatin1String("unused\n");
        dump(book.UnusedNode, 1);
        return out;
    }

    static QByteArray Rtf(const QByteArray &body) { return "{\\rtf1\\ansi " + body + "}"; }

    // Declared first and so destroyed last: the folder outlives the book that has files in it.
    QTemporaryDir dir;
    TNvProject book;
    QString folder;
    QString package;
};

TEST_F(ScrivImport, BinderItemsLandWhereTheBookHoldsThem)
{
    // A text directly in the draft becomes a chapter with one scene. A folder holding chapters
    // becomes a part, and its synopsis goes to its notes. Inside a chapter the nesting is
    // flattened: "Nested" and "Inside" become scenes beside the others, and the empty folder
    // disappears, while the folder with notes stays as a scene to carry them. Trash and the front
    // and back matter are not imported, whatever the case of their titles. A title of blanks
    // becomes "Untitled".
    Binder(Item("D", "DraftFolder", "Draft",
                Item("T1", "Text", "Opening", {}, "No")
                    + Item("P1", "Folder", "Part One",
                           Item("CA", "Folder", "Chapter A",
                                Item("A1", "Text", "Scene A1", Item("N1", "Text", "Nested"))
                                    + Item("EF", "Folder", "Empty folder", Item("IN", "Text", "Inside", {}, "yes"))
                                    + Item("NF", "Folder", "Noted folder") + Item("IM", "Image", "Map")
                                    + Item("PD", "PDF", "Paper"))
                               + Item("CB", "Text", "Chapter B", {}, "YES"))
                    + Item("PD2", "PDF", "Stray") + Item("T2", "Text", "  "))
           + Item("R", "ResearchFolder", "Research",
                  Item("RD", "Text", "Doc with kids",
                       Item("RK", "Text", "Kid") + Item("RS", "Folder", "Sub", Item("RI", "Image", "No file")))
                      + Item("RW", "WebArchive", "Site"))
           + Item("TR", "TrashFolder", "Trash", Item("X1", "Text", "Deleted"))
           + Item("FM", "Folder", "FRONT MATTER", Item("X2", "Text", "Dedication"))
           + Item("BM", "Folder", "Back Matter", Item("X3", "Text", "Thanks"))
           + Item("U", "Folder", "Unused Scenes",
                  Item("UO", "Text", "Old") + Item("UF", "Folder", "Older", Item("UOO", "Text", "Oldest")))
           + Item("CH", "Folder", "Characters", Item("H", "Text", "Hero")) + Item("L", "Text", "Loose note")
           + "<SearchResults/>");
    File("T1", "content.rtf", Rtf("First line\\par Second"));
    File("P1", "synopsis.txt", "  Part synopsis \n");
    // A plain text file is taken when it is the item's content. Its Windows line end must become a
    // single line break, and it gets no flush mark, unlike the texts from RTF.
    File("A1", "content.txt", "plain text\r\nsecond line");
    File("N1", "content.rtf", Rtf("nested"));
    File("IN", "content.rtf", Rtf("inside"));
    File("NF", "notes.rtf", Rtf("a note"));
    // The bytes are deliberately no image: the import copies the file as it is and does not look
    // inside.
    File("IM", "content.png", "not really a PNG");
    // The first-line indent is what keeps the flush mark off this scene in the outline below.
    File("CB", "content.rtf", Rtf("\\fi360 b text"));
    File("RD", "content.rtf", Rtf("research text"));
    File("RD", "notes.rtf", Rtf("research notes"));
    File("UO", "content.rtf", Rtf("old"));
    File("UOO", "content.rtf", Rtf("oldest"));
    File("X1", "content.rtf", Rtf("deleted"));
    File("H", "content.txt", "brave");

    const TScrivImportStats stats = Import();
    EXPECT_EQ(Outline().toStdString(),
              "story\n"
              "  chapter Opening (left out of export)\n"
              "    scene Opening (left out of export) = <- First line | Second\n"
              "  part Part One notes= Part synopsis\n"
              "  chapter Chapter A\n"
              "    scene Scene A1 = plain text | second line\n"
              "    scene Nested = <- nested\n"
              "    scene Inside = <- inside\n"
              "    scene Noted folder = <-  notes= a note\n"
              "    picture Map\n"
              "  chapter Chapter B\n"
              "    scene Chapter B = b text\n"
              "  chapter Untitled\n"
              "    scene Untitled\n"
              "research\n"
              "  folder Doc with kids\n"
              "    note Doc with kids = research text notes= research notes\n"
              "    note Kid\n"
              "    folder Sub\n"
              "  folder Characters\n"
              "    note Hero = brave\n"
              "  note Loose note\n"
              "unused\n"
              "  scene Old = <- old\n"
              "  scene Oldest = <- oldest\n");
    EXPECT_EQ(stats.Parts, 1);
    EXPECT_EQ(stats.Chapters, 4);
    // Seven scenes in the story and two in the unused tree. The notes are likewise counted without
    // the folders that hold them.
    EXPECT_EQ(stats.Scenes, 9);
    EXPECT_EQ(stats.Notes, 4);
    EXPECT_EQ(stats.Pictures, 1);
    // This matches the two PDFs, the web archive and the image item without a file. What lies in
    // the trash and in the front and back matter is not counted.
    EXPECT_EQ(stats.LeftOut, 4);
    EXPECT_EQ(stats.FootnotesLeftOut, 0);
    // Chapters and parts share one numbering: Opening is 0, Part One is 1 and Chapter A is 2. The
    // map follows that chapter's four scenes.
    QFile map(book.GetChapter(2)->GetChild(4)->ImageFile());
    ASSERT_TRUE(map.open(QIODevice::ReadOnly));
    EXPECT_EQ(map.readAll(), QByteArray("not really a PNG"));
}

TEST_F(ScrivImport, TheImportedBookSavesAndOpensAgain)
{
    const QByteArray png = "{\\*\\shppict{\\pict\\pngblip 89504e47}}";
    // The "No" on the scene and the styles, alignment and picture in its text put all of these
    // into the comparison after reopening.
    Binder(Item("D", "DraftFolder", "Draft",
                Item("P", "Folder", "Part", Item("C", "Folder", "Chapter", Item("S", "Text", "Scene", {}, "No"))))
           + Item("R", "ResearchFolder", "Research", Item("N", "Text", "Note")));
    File("S", "content.rtf", Rtf("\\b Bold\\b0  start" + png + "\\par\\qc The End"));
    File("S", "synopsis.txt", "What happens.");
    File("N", "content.txt", "Facts.");
    Import();
    // Taken before Clear, which empties the book.
    const QString before = Outline();
    ASSERT_NO_THROW(book.Save());
    book.Clear();
    TNvProject reopened;
    ASSERT_NO_THROW(reopened.LoadFromFolder(folder, {}));
    EXPECT_EQ(Outline(reopened).toStdString(), before.toStdString());
    // The part is number 0, so its chapter is 1, and the picture comes right after the scene
    // there.
    const TNvNode *picture = reopened.GetChapter(1)->GetChild(1);
    ASSERT_EQ(picture->Kind, nkPicture);
    QFile copied(picture->ImageFile());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("\x89PNG"));
    reopened.Clear();
}

// The synopsis comes first, then one empty line, then the notes. With only one of the two there is
// no empty line, and line ends around the text are trimmed. Styles in the notes are kept as
// markup. For a text directly in the draft, the notes go on the chapter made for it and not on its
// scene.
TEST_F(ScrivImport, SynopsisAndNotesAreJoined)
{
    Binder(Item("D", "DraftFolder", "Draft",
                Item("A", "Text", "Both") + Item("B", "Text", "Synopsis only") + Item("C", "Text", "Notes only")));
    File("A", "synopsis.txt", "The gist.");
    File("A", "notes.rtf", Rtf("Remember {\\i this}."));
    File("B", "synopsis.txt", "Just this.\n");
    File("C", "notes.rtf", Rtf("\\par Only notes\\par"));
    Import();
    EXPECT_EQ(book.GetChapter(0)->Notes, QStringLiteral("The gist.\n\nRemember *this*."));
    EXPECT_EQ(book.GetChapter(1)->Notes, QStringLiteral("Just this."));
    EXPECT_EQ(book.GetChapter(2)->Notes, QStringLiteral("Only notes"));
}

TEST_F(ScrivImport, PicturesInTextsBecomePictureItemsAfterTheirScene)
{
    const QByteArray png = "{\\*\\shppict{\\pict\\pngblip 89504e470d0a}}";
    // The scene after the one with a single picture shows that pictures are placed next to their
    // own scene and not gathered at the end of the chapter.
    Binder(Item("D", "DraftFolder", "Draft",
                Item("CH", "Folder", "Chapter",
                     Item("S1", "Text", "Two pics") + Item("S2", "Text", "One pic") + Item("S3", "Text", "After"))));
    File("S1", "content.rtf", Rtf("Before " + png + "\\par between " + png + " after"));
    File("S2", "content.rtf", Rtf(png + "Caption"));
    File("S3", "content.rtf", Rtf("Last"));
    const TScrivImportStats stats = Import();
    // Pictures are numbered in their titles only when a text has more than one. Taking a picture
    // out leaves the blanks on both sides of it, hence the two blanks before "after".
    EXPECT_EQ(Outline().toStdString(),
              "story\n"
              "  chapter Chapter\n"
              "    scene Two pics = <- Before | between  after\n"
              "    picture Two pics (picture 1)\n"
              "    picture Two pics (picture 2)\n"
              "    scene One pic = <- Caption\n"
              "    picture One pic (picture)\n"
              "    scene After = <- Last\n"
              "research\nunused\n");
    EXPECT_EQ(stats.Pictures, 3);
    QFile copied(book.GetChapter(0)->GetChild(1)->ImageFile());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("\x89PNG\r\n"));
}

// The text gives three: the \chftn mark, the footnote and the metafile. The notes hold a mark and
// a footnote as well, and would bring the sum to five if they were counted.
TEST_F(ScrivImport, FootnotesAreCountedInTextsOnly)
{
    Binder(Item("D", "DraftFolder", "Draft", Item("S", "Text", "Noted")));
    File("S", "content.rtf", Rtf("Text\\chftn{\\footnote\\pard note} more{\\pict\\wmetafile8 0102}"));
    File("S", "notes.rtf", Rtf("n\\chftn{\\footnote x}"));
    const TScrivImportStats stats = Import();
    EXPECT_EQ(stats.FootnotesLeftOut, 3);
    EXPECT_EQ(book.GetChapter(0)->GetChild(0)->Text(), QStringLiteral("<- Text more"));
    EXPECT_EQ(book.GetChapter(0)->Notes, QStringLiteral("n"));
}

TEST_F(ScrivImport, NothingOutsideThePackageIsRead)
{
    const QString outside = dir.filePath(QStringLiteral("outside"));
    Write(outside + QStringLiteral("/content.txt"), "secret");
    Write(dir.filePath(QStringLiteral("private.rtf")), Rtf("private"));
    // Each item tries another way out. The first UUID climbs from Files/Data through Files and the
    // package to the folder beside it. The second names a file that does exist inside the package,
    // but a UUID with a slash is refused all the same. The third has a linked file in a real
    // folder, and in the fourth the item's folder is itself a link.
    Binder(Item("D", "DraftFolder", "Draft",
                Item("../../../outside", "Text", "Climbing") + Item("a/b", "Text", "Slash")
                    + Item("LINK", "Text", "Linked") + Item("DIRLINK", "Text", "Folder link")));
    File("a/b", "content.txt", "nested");
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/Files/Data/LINK")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("private.rtf")),
                            package + QStringLiteral("/Files/Data/LINK/content.rtf")));
    ASSERT_TRUE(QFile::link(outside, package + QStringLiteral("/Files/Data/DIRLINK")));
    Import();
    // The items themselves are still imported, each as a chapter with one scene; only the text
    // stays empty.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(book.GetChapter(i)->GetChild(0)->Text(), QString()) << i;
}

TEST_F(ScrivImport, ABinderFileLinkedFromOutsideIsRefusedLikeEveryLink)
{
    const QString outside = dir.filePath(QStringLiteral("elsewhere.scrivx"));
    Write(outside, "<ScrivenerProject><Binder>" + Item("D", "DraftFolder", "Draft", Item("S", "Text", "Scene"))
                       + "</Binder></ScrivenerProject>");
    ASSERT_TRUE(QFile::link(outside, package + QStringLiteral("/Draft.scrivx")));
    // The quick check must agree with the import, or a folder would be offered as a project and
    // then refused.
    EXPECT_FALSE(IsScrivenerProject(package));
    EXPECT_THROW(Import(), Exception);
    // The refusal comes before anything is added to the book.
    EXPECT_EQ(book.GetChapterCount(), 0);

    // A link that stays inside the package is read.
    ASSERT_TRUE(QFile::remove(package + QStringLiteral("/Draft.scrivx")));
    ASSERT_TRUE(QFile::copy(outside, package + QStringLiteral("/Files/binder.xml")));
    ASSERT_TRUE(QFile::link(package + QStringLiteral("/Files/binder.xml"), package + QStringLiteral("/Draft.scrivx")));
    EXPECT_TRUE(IsScrivenerProject(package));
    Import();
    EXPECT_EQ(book.GetChapterCount(), 1);
}

// Twenty scenes and three notes name the same UUID. The text is long, so converting it again for
// each item would be costly, yet the counts and pictures must come out as if each item had a file
// of its own.
TEST_F(ScrivImport, ItemsSharingOneFileReadItOnce)
{
    const QByteArray png = "{\\*\\shppict{\\pict\\pngblip 89504e47}}";
    QByteArray items, research;
    for (int i = 0; i < 20; ++i)
        items += Item("SAME", "Text", "Copy " + QByteArray::number(i));
    for (int i = 0; i < 3; ++i)
        research += Item("SAME", "Text", "Note " + QByteArray::number(i));
    Binder(Item("D", "DraftFolder", "Draft", Item("C", "Folder", "Chapter", items))
           + Item("R", "ResearchFolder", "Research", research));
    File("SAME", "content.rtf", Rtf(QByteArray(200000, 'w') + png + "{\\*\\shppict{\\pict\\wmetafile8 01}}"));
    File("SAME", "notes.rtf", Rtf("shared note"));
    const TScrivImportStats stats = Import();
    const TNvNode *chapter = book.GetChapter(0);
    ASSERT_EQ(chapter->GetChildCount(), 40); // each scene with its picture
    // Copies of a QString share their data until one is changed. The same address in every scene
    // therefore shows that the text was converted once and passed on, where equal text alone would
    // not.
    const QChar *text = chapter->GetChild(0)->Text().constData();
    // Scenes stand at the even places, each with its picture at the odd place after it.
    for (int i = 0; i < 40; i += 2) {
        const TNvNode *scene = chapter->GetChild(i);
        // One conversion: every scene holds the very same text.
        EXPECT_EQ(scene->Text().constData(), text) << i;
        EXPECT_EQ(scene->Notes, QStringLiteral("shared note"));
        QFile picture(chapter->GetChild(i + 1)->ImageFile());
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
        EXPECT_EQ(picture.readAll(), QByteArray("\x89PNG"));
    }
    EXPECT_EQ(stats.Scenes, 20);
    // The three research notes get the picture too: 20 + 3.
    EXPECT_EQ(stats.Pictures, 23);
    EXPECT_EQ(stats.Notes, 3);
    // The metafile of every item's text is counted as that item's.
    EXPECT_EQ(stats.FootnotesLeftOut, 23);
    // Notes get no flush mark, so the expected text is the bare letters, although the scenes were
    // read from the same file.
    EXPECT_EQ(book.ResearchNode->GetChild(0)->Text(), QStringLiteral("w").repeated(200000));
}

TEST_F(ScrivImport, FoldersThatAreNoScrivener3ProjectsAreRefused)
{
    // The process number in the prefix keeps folders left by another running copy of the tests
    // from being counted here.
    const QString prefix = QStringLiteral("Amblet-scriv-") + QString::number(QCoreApplication::applicationPid());
    const auto leftovers = [&] {
        return QDir::temp().entryList({prefix + u'*'}, QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    // Returns a text that matches no expected message when nothing is raised, so an import that
    // wrongly succeeds fails the comparison.
    const auto message = [&] {
        try {
            Import();
        } catch (const Exception &e) {
            return e.message();
        }
        return QStringLiteral("(nothing raised)");
    };
    // The package already has its Files/Data folder, so what is missing here is only the binder
    // file.
    EXPECT_FALSE(IsScrivenerProject(package));
    EXPECT_EQ(message(), QStringLiteral("This is not a Scrivener project (no .scrivx file in it)."));

    Write(package + QStringLiteral("/Draft.scrivx"), "<ScrivenerProject><Outline/></ScrivenerProject>");
    // IsScrivenerProject does not ask for a usable outline: it accepts this package, which the
    // import then refuses. It wants the package folder, though, and not the path of the binder
    // file in it.
    EXPECT_TRUE(IsScrivenerProject(package));
    EXPECT_FALSE(IsScrivenerProject(package + QStringLiteral("/Draft.scrivx")));
    EXPECT_EQ(message(), QStringLiteral("The project's outline could not be read."));
    EXPECT_TRUE(leftovers().isEmpty());

    // XML that breaks off raises an error of another type than a whole file without a binder, and
    // only the type is checked.
    Write(package + QStringLiteral("/Draft.scrivx"), "<ScrivenerProject><Binder>");
    EXPECT_THROW(Import(), EInOutError);

    // The broken binder file is replaced along with removing the folder, so that the missing
    // folder is the only thing left to refuse.
    ASSERT_TRUE(QDir(package + QStringLiteral("/Files")).removeRecursively());
    Binder(QByteArray());
    EXPECT_EQ(message(), QStringLiteral("This project is not in Scrivener 3's form (no Files/Data folder). Open it "
                                        "in Scrivener 3 and save it, then try again."));
    // None of the refused imports has put anything into the book, and none has left a temporary
    // folder behind.
    EXPECT_EQ(book.GetChapterCount(), 0);
    EXPECT_TRUE(leftovers().isEmpty());
}

// Pictures taken from texts are first saved in a temporary folder. This import fails after that
// folder has been used, so removing it cannot depend on reaching the end normally.
TEST_F(ScrivImport, TheTemporaryPictureFolderGoesAlsoAfterAFailure)
{
    const QString prefix = QStringLiteral("Amblet-scriv-") + QString::number(QCoreApplication::applicationPid());
    Binder(Item("D", "DraftFolder", "Draft", Item("S", "Text", "Pic") + Item("S2", "Text", "Locked")));
    File("S", "content.rtf", Rtf("{\\pict\\pngblip 0102}x"));
    // A locked book refuses the second chapter after the first one's picture
    // was saved.
    book.OnChange = [](TNvProject *b) {
        if (b->GetChapterCount() == 1 && b->GetChapter(0)->GetChildCount() == 2)
            b->BookLocked = true;
    };
    EXPECT_THROW(Import(), ENvProject);
    // Taken off so that no later change to the book can run the hook again.
    book.OnChange = nullptr;
    EXPECT_TRUE(QDir::temp().entryList({prefix + u'*'}, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
