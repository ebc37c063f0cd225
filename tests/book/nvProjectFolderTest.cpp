// The book folder: what "project.xml" holds and in which order, how each
// stored value reads back, the text files, and what an opening leaves
// behind when it fails.
#include "BookFolderSupport.h"

#include "nvSession.h"
#include "nvSafeFile.h"
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>

using namespace booktest;

namespace {

// Ends in a line feed, so Root can put the root element straight after it. A case that needs a
// missing or different prolog writes its bytes itself and does not go through Root.
const QString Declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

// A book folder holding only a hand-written "project.xml".
QString HandBook(const QString &folder, const QString &xml)
{
    // mkpath also creates the missing parents, so the book folder exists before WriteBytes puts
    // "project.xml" in it. Both subfolders start empty: an item named in the XML has no text until
    // a test writes its file.
    QDir().mkpath(folder + QStringLiteral("/content"));
    QDir().mkpath(folder + QStringLiteral("/notes"));
    WriteBytes(folder + QStringLiteral("/project.xml"), xml.toUtf8());
    return folder;
}

// Puts both arguments in as they stand, so a caller escapes its own quotes and ampersands. They go
// through one two-argument arg call, which replaces %1 and %2 in a single pass; a "%2" inside the
// attributes would stay as text. Without a body the root is an empty element. The version is fixed
// at 1, so tests of other versions build their own XML.
QString Root(const QString &attributes, const QString &body = QString())
{
    return Declaration + QStringLiteral("<zadadazeru version=\"1\" %1>%2</zadadazeru>").arg(attributes, body);
}

// Adds nothing to the base fixture, which supplies the book, the temporary directory and Path; it
// gives these tests a suite name of their own.
class FolderTest : public BookFolderTest
{
};

} // namespace

// A setting left at its default is not written, apart from the eleven attributes listed here. The
// list is compared in order, so a new attribute or a changed position fails the test.
TEST_F(FolderTest, ABookWithDefaultsWritesOnlyTheAttributesAlwaysWritten)
{
    const QString folder = Path(QStringLiteral("Plain.tmblproj"));
    book.SaveAs(folder);
    const QByteArray xml = ReadBytes(folder + QStringLiteral("/project.xml"));
    EXPECT_EQ(AttributeNames(xml, QStringLiteral("zadadazeru")),
              QStringList({"version", "title", "author", "font", "fontsize", "heading1", "heading2", "heading3",
                           "linespacing", "scenebreak", "firstlines"}));
    EXPECT_TRUE(xml.contains("scenebreak=\"***\""));
    // A new book has to state this: a root without "firstlines" reads back with FirstLinesUnmarked
    // set, as the empty case of the root attribute test shows.
    EXPECT_TRUE(xml.contains("firstlines=\"marked\""));
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(InStep(book));
}

// Moves the optional settings off their defaults so that each gets its attribute, then reopens the
// folder and compares. A setting left at its default here would drop out of the expected list.
TEST_F(FolderTest, EverySettingIsWrittenInOrderAndReadsBack)
{
    const QString folder = MakeBook();
    TNvNode *scene = book.GetChapter(0)->GetChild(1);
    // Line breaks, quotes, an ampersand and a non-ASCII letter together: an XML reader turns a
    // plain line break in an attribute into a space. The contact is held as Base64, so the text
    // comes back unchanged.
    book.AuthorContact = QStringLiteral("Jo Writer\n1 Lane & Co \"Ltd\"\nj\u00f6@example.org");
    book.Author = QStringLiteral("Jo");
    book.LastSelectedId = scene->Id;
    // The middle id belongs to no item. After reopening it is gone, while the two real ids keep
    // their order and stay separated by one space.
    book.FoldedIds = book.GetChapter(0)->Id + QStringLiteral(" gone-id ") + book.GetChapter(1)->Id;
    // Only flags 1 and 6 get names, so only "flagname1" and "flagname6" are expected below; a flag
    // without a name has no attribute.
    book.FlagNames[1] = QStringLiteral("Hot");
    book.FlagNames[6] = QStringLiteral("Cold");
    book.BookLocked = true;
    book.PictureCaptions = true;
    // False is the value that has to be written here, since a root without "peoplesorted" reads as
    // true.
    book.KeepPeopleSorted = false;
    book.ExportColours = true;
    book.TitlePage = true;
    book.DayStart = QStringLiteral("2026-03-01");
    book.DayStartWords = 1234;
    book.FontName = QStringLiteral("Georgia");
    book.FontSize = 14;
    // The three scales and the line spacing lie inside the ranges the reader accepts; a value
    // outside them would come back as its default and not as the one set.
    book.HeadingScales = {200, 150, 110};
    book.LineSpacing = 150;
    // In the file the word "blank" stands for an empty scene break. A break that really is this
    // word is therefore written with "literalbreak" beside it, which accounts for that name in the
    // list below.
    book.SceneBreak = QStringLiteral("blank");
    book.WriteStructure();

    const QByteArray xml = ReadBytes(folder + QStringLiteral("/project.xml"));
    EXPECT_EQ(AttributeNames(xml, QStringLiteral("zadadazeru")),
              QStringList({"version", "title", "author", "authorcontact", "lastselected", "folded", "flagname1",
                           "flagname6", "locked", "captions", "peoplesorted", "colours", "titlepage", "day",
                           "daywords", "font", "fontsize", "heading1", "heading2", "heading3", "linespacing",
                           "scenebreak", "literalbreak", "firstlines"}));
    EXPECT_EQ(AttributeNames(xml, QStringLiteral("node")), QStringList({"id", "kind", "title", "export"}));
    const QString expectedFolded = book.GetChapter(0)->Id + QLatin1Char(' ') + book.GetChapter(1)->Id;

    // Copied before Reopen, so that the later check compares with the text set above and not with
    // whatever the book then holds.
    const QString contact = book.AuthorContact;
    Reopen(folder);
    EXPECT_EQ(book.Title, QStringLiteral("The Novel"));
    EXPECT_EQ(book.Author, QStringLiteral("Jo"));
    EXPECT_EQ(book.AuthorContact, contact);
    // The scene is looked up by position again, because the pointer taken at the top belongs to
    // the tree as it was before Reopen.
    EXPECT_EQ(book.LastSelectedId, book.GetChapter(0)->GetChild(1)->Id);
    EXPECT_EQ(book.FoldedIds, expectedFolded);
    EXPECT_EQ(book.FlagNames[1], QStringLiteral("Hot"));
    EXPECT_EQ(book.FlagNames[6], QStringLiteral("Cold"));
    EXPECT_TRUE(book.BookLocked);
    EXPECT_TRUE(book.PictureCaptions);
    EXPECT_FALSE(book.KeepPeopleSorted);
    EXPECT_TRUE(book.ExportColours);
    EXPECT_TRUE(book.TitlePage);
    EXPECT_EQ(book.DayStart, QStringLiteral("2026-03-01"));
    EXPECT_EQ(book.DayStartWords, 1234);
    EXPECT_EQ(book.FontName, QStringLiteral("Georgia"));
    EXPECT_EQ(book.FontSize, 14);
    EXPECT_EQ(book.HeadingScales, (THeadingScales{200, 150, 110}));
    EXPECT_EQ(book.LineSpacing, 150);
    EXPECT_EQ(book.SceneBreak, QStringLiteral("blank"));
    EXPECT_FALSE(book.FirstLinesUnmarked);
    // Reading the settings in must not count as a change to the book.
    EXPECT_FALSE(book.IsModified());
}

// How each stored root attribute reads: ranges, fallbacks and the forms of
// the scene break.
TEST_F(FolderTest, RootAttributesReadWithTheirRules)
{
    // A number out of range or not a number falls back to its default, each attribute on its own.
    // Heading scales run from 75 to 250: 74, 260 and "x" give 150, 125 and 100, while 75 and 250
    // are kept. Line spacing 301 gives 115, font size 5 gives 12, and 72 is still accepted. An
    // unreadable "daywords" gives 0, but "day" is kept as any text.
    const struct {
        const char *attributes;
        // Texts are trimmed before use, so a font of spaces and a tab falls back to the default
        // name. The flag name is trimmed first and then cut, leaving exactly 60 code points ending
        // in "at t". Switches do not take words: "true" and "yes" leave a setting off, and "no"
        // leaves KeepPeopleSorted on. An id that no item has empties LastSelectedId.
        std::function<bool(const TNvProject &)> holds;
    } cases[] = {
        {"fontsize=\"5\"", [](const TNvProject &b) { return b.FontSize == 12; }},
        {"fontsize=\"72\"", [](const TNvProject &b) { return b.FontSize == 72; }},
        {"heading1=\"74\" heading2=\"260\" heading3=\"x\"",
         [](const TNvProject &b) { return b.HeadingScales == THeadingScales{150, 125, 100}; }},
        {"heading2=\"75\" heading3=\"250\"",
         [](const TNvProject &b) { return b.HeadingScales == THeadingScales{150, 75, 250}; }},
        {"linespacing=\"abc\"", [](const TNvProject &b) { return b.LineSpacing == 115; }},
        {"linespacing=\"301\"", [](const TNvProject &b) { return b.LineSpacing == 115; }},
        {"font=\" \t \"", [](const TNvProject &b) { return b.FontName == QStringLiteral("Times New Roman"); }},
        {"font=\"  Palatino \"", [](const TNvProject &b) { return b.FontName == QStringLiteral("Palatino"); }},
        {"", [](const TNvProject &b) { return b.SceneBreak == QStringLiteral("***") && b.FirstLinesUnmarked; }},
        {"scenebreak=\" blank \"", [](const TNvProject &b) { return b.SceneBreak.isEmpty(); }},
        {"scenebreak=\"blank\" literalbreak=\"1\"", [](const TNvProject &b) { return b.SceneBreak == QStringLiteral("blank"); }},
        {"scenebreak=\" ~ \"", [](const TNvProject &b) { return b.SceneBreak == QStringLiteral("~"); }},
        {"locked=\"true\" captions=\"yes\" peoplesorted=\"no\"",
         [](const TNvProject &b) { return !b.BookLocked && !b.PictureCaptions && b.KeepPeopleSorted; }},
        {"day=\"Monday\" daywords=\"many\"",
         [](const TNvProject &b) { return b.DayStart == QStringLiteral("Monday") && b.DayStartWords == 0; }},
        {"lastselected=\"not-in-the-book\"", [](const TNvProject &b) { return b.LastSelectedId.isEmpty(); }},
        {"firstlines=\"marked\"", [](const TNvProject &b) { return !b.FirstLinesUnmarked; }},
        {"flagname2=\"  A name of more than sixty code points, which is cut off at the limit \"",
         [](const TNvProject &b) { return b.FlagNames[2] == QStringLiteral("A name of more than sixty code points, which is cut off at t"); }},
    };
    // Numbers the folders R0, R1 and so on, so no case meets files written by an earlier one.
    int n = 0;
    for (const auto &c : cases) {
        // The predicates give no detail when they fail, so the trace names the attributes that
        // were being read.
        SCOPED_TRACE(c.attributes);
        const QString folder = HandBook(Path(QStringLiteral("R%1.tmblproj").arg(n++)), Root(QString::fromUtf8(c.attributes)));
        // The book object is shared by all the cases; clearing it keeps the previous case's book
        // from being open when the next one loads.
        book.Clear();
        ASSERT_NO_THROW(book.LoadFromFolder(folder, {}));
        EXPECT_TRUE(c.holds(book));
    }
}

// Loads one book that mixes valid, out-of-range and ignored attributes. None of them is a reason
// to refuse the book: the reader corrects or drops the value and keeps the item.
TEST_F(FolderTest, ItemAttributesReadWithTheirRules)
{
    const QString pic = QStringLiteral("p1");
    // Each item carries one point: a flag past the range, a picture with a flag and a path, export
    // switches inside research, a part beside a chapter, and an item under an element the reader
    // does not know.
    const QString body = QStringLiteral(
        "<node id=\"c1\" kind=\"chapter\" title=\"C\" flag=\"9\" export=\"0\">"
        "  <node id=\"s1\" kind=\"scene\" title=\"S\" flag=\"3\"/>"
        "  <node id=\"p1\" kind=\"picture\" title=\"In chapter\" flag=\"2\" image=\"../elsewhere/p1.PNG\"/>"
        "</node>"
        "<node id=\"pt\" kind=\"part\" title=\"Part\" export=\"0\"/>"
        "<research>"
        "  <node id=\"n1\" kind=\"note\" title=\"Note\" export=\"1\" flag=\"4\"/>"
        "  <node id=\"f1\" kind=\"folder\" title=\"Folder\">"
        "    <node id=\"p2\" kind=\"picture\" title=\"In folder\" export=\"1\" image=\"other.png\"/>"
        "  </node>"
        "</research>"
        "<unused><node id=\"s2\" kind=\"scene\" title=\"Spare\"/></unused>"
        "<other><node id=\"x1\" kind=\"scene\" title=\"Ignored\"/></other>");
    const QString folder = HandBook(Path(QStringLiteral("Items.tmblproj")), Root(QString(), body));
    ASSERT_NO_THROW(book.LoadFromFolder(folder, {}));
    const TNvNode *c1 = book.FindById(QStringLiteral("c1"));
    // A missing item would be a null pointer, so the test stops here before the lines below read
    // through it.
    ASSERT_TRUE(c1);
    // Flag 9 is outside the range and becomes 0, no flag, while the scene's 3 is kept.
    EXPECT_EQ(c1->ColourFlag, 0);
    EXPECT_FALSE(c1->IncludeInExport);
    EXPECT_EQ(book.FindById(QStringLiteral("s1"))->ColourFlag, 3);
    // The scene has no "export" attribute, and a missing one means included; only the chapter's
    // "0" turns it off.
    EXPECT_TRUE(book.FindById(QStringLiteral("s1"))->IncludeInExport);
    const TNvNode *p1 = book.FindById(pic);
    // The directories are dropped and the file name keeps its case. The name without its extension
    // equals the item's id; compare the picture p2, whose "other.png" does not match its id and
    // leaves ImageName empty.
    EXPECT_EQ(p1->ImageName, QStringLiteral("p1.PNG"));
    EXPECT_EQ(p1->ColourFlag, 0) << "pictures take no flag";
    EXPECT_TRUE(p1->IncludeInExport);
    EXPECT_EQ(book.FindById(QStringLiteral("n1"))->ColourFlag, 4);
    // Nothing in research is exported, so the note's export="1" has no effect. The same holds for
    // the folder, which has no attribute, and for the picture inside it.
    EXPECT_FALSE(book.FindById(QStringLiteral("n1"))->IncludeInExport);
    EXPECT_FALSE(book.FindById(QStringLiteral("f1"))->IncludeInExport);
    EXPECT_TRUE(book.FindById(QStringLiteral("p2"))->ImageName.isEmpty());
    EXPECT_FALSE(book.FindById(QStringLiteral("p2"))->IncludeInExport);
    EXPECT_EQ(book.FindById(QStringLiteral("s2"))->Parent(), book.UnusedNode);
    // An item under an unknown top element is passed over silently, unlike a misplaced one, which
    // refuses the book.
    EXPECT_EQ(book.FindById(QStringLiteral("x1")), nullptr);
    // A part stands at the same level as a chapter and is counted with them: c1 and pt make 2.
    // Kind tells the two apart.
    EXPECT_EQ(book.GetChapterCount(), 2);
    EXPECT_EQ(book.GetChapter(1)->Kind, nkPart);
}

// Any item that cannot be read refuses the whole book, and leaves no book
// open and no marker behind.
TEST_F(FolderTest, SkippedItemsRefuseTheBook)
{
    // Ids are compared without regard to case and across the whole tree, so "aB" collides with
    // "Ab", and "X" with a scene "x" inside another chapter. They also name the text files, and
    // two ids differing only in case would share one on a file system that ignores case. "root"
    // and "research" are taken from the start by the book's own nodes. A dot or an empty id is
    // invalid.
    const struct {
        const char *body;
        const char *problem;
    } cases[] = {
        {"<node id=\"s\" kind=\"scene\" title=\"Loose scene\"/>", "Skipped \"Loose scene\": it is in the wrong place"},
        {"<node id=\"research\" kind=\"chapter\" title=\"C\"/>", "Skipped a duplicate item \"research\""},
        {"<node id=\"root\" kind=\"chapter\" title=\"C\"/>", "Skipped a duplicate item \"root\""},
        {"<node id=\"Ab\" kind=\"chapter\" title=\"C\"/><node id=\"aB\" kind=\"chapter\" title=\"D\"/>",
         "Skipped a duplicate item \"aB\""},
        {"<node id=\"a.b\" kind=\"chapter\" title=\"C\"/>", "Skipped an item with an invalid id \"a.b\""},
        {"<node id=\"\" kind=\"chapter\" title=\"C\"/>", "Skipped an item with an invalid id \"\""},
        {"<node id=\"c\" kind=\"book\" title=\"Odd kind\"/>", "Skipped \"Odd kind\": it is in the wrong place"},
        {"<node id=\"p\" kind=\"part\" title=\"P\"><node id=\"c\" kind=\"chapter\" title=\"Under a part\"/></node>",
         "Skipped \"Under a part\": it is in the wrong place"},
        {"<research><node id=\"c\" kind=\"chapter\" title=\"Chapter in research\"/></research>",
         "Skipped \"Chapter in research\": it is in the wrong place"},
        // An identifier first used deep in one chapter is taken there.
        {"<node id=\"c1\" kind=\"chapter\" title=\"C\"><node id=\"x\" kind=\"scene\" title=\"S\"/></node>"
         "<node id=\"X\" kind=\"chapter\" title=\"D\"/>",
         "Skipped a duplicate item \"X\""},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const QString folder = HandBook(Path(QStringLiteral("S%1.tmblproj").arg(n++)), Root(QString(), QString::fromUtf8(c.body)));
        // The message is a fixed heading, then one line for each problem, each ended by a line
        // feed. Every body here has exactly one problem, so the whole text can be compared.
        EXPECT_EQ(MessageOf([&] { book.LoadFromFolder(folder, {}); }),
                  QStringLiteral("Book structure needs attention before editing:\n") + QString::fromUtf8(c.problem)
                      + QLatin1Char('\n'));
        // The refusal comes after the session was taken, so the load has to undo that too: no
        // folder, no session object, no chapters and no marker file.
        EXPECT_TRUE(book.Folder.isEmpty());
        EXPECT_FALSE(book.Session);
        EXPECT_EQ(book.GetChapterCount(), 0);
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/.tmb-session")));
    }
}

// Whether the XML is well formed is settled before its content is judged. The cases that are cut
// short pair a broken end with an unsuitable root, version or contact, and must report the broken
// XML.
TEST_F(FolderTest, BrokenStructureFilesFailWithoutLeavingABookOpen)
{
    const struct {
        const char *name;
        // Byte arrays let a case be empty or be built by repetition. The deep one nests 1100
        // elements inside the root, past the limit of 1024, and is otherwise well formed. The
        // twenty-digit version exceeds a 64-bit integer and must still count as newer, not as
        // unreadable.
        QByteArray xml;
        QString message;  // a prefix of the message
    } cases[] = {
        {"truncated", QByteArrayLiteral("<?xml version=\"1.0\"?>\n<zadadazeru version=\"1\" title=\"T\"><node id=\"a\""),
         QStringLiteral("The XML could not be read")},
        {"not XML", QByteArrayLiteral("just words"), QStringLiteral("The XML could not be read")},
        {"empty", QByteArray(), QStringLiteral("The XML could not be read")},
        {"wrong root", QByteArrayLiteral("<book version=\"1\"/>"), QStringLiteral("This is not a zadadazeru project")},
        {"newer version", QByteArrayLiteral("<zadadazeru version=\"2\"/>"),
         QStringLiteral("This project was saved by a newer version")},
        {"version past any number", QByteArrayLiteral("<zadadazeru version=\"99999999999999999999\"/>"),
         QStringLiteral("This project was saved by a newer version")},
        {"entities", QByteArrayLiteral("<?xml version=\"1.0\"?><!DOCTYPE z [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                                       "<zadadazeru version=\"1\" title=\"&b;\"/>"),
         QStringLiteral("The XML holds a document type declaration")},
        {"author contact not Base64", QByteArrayLiteral("<zadadazeru version=\"1\" authorcontact=\"@@@\"/>"),
         QStringLiteral("The author contact in project.xml is not valid Base64")},
        // A file that is not well formed says so, whatever its root says.
        {"wrong root, cut short", QByteArrayLiteral("<book version=\"1\"><node id=\"a\">"),
         QStringLiteral("The XML could not be read")},
        {"newer version, cut short", QByteArrayLiteral("<zadadazeru version=\"2\"><node id=\"a\">"),
         QStringLiteral("The XML could not be read")},
        {"bad author contact, cut short", QByteArrayLiteral("<zadadazeru version=\"1\" authorcontact=\"@@@\"><x>"),
         QStringLiteral("The XML could not be read")},
        {"nested too deep", QByteArray("<zadadazeru version=\"1\">") + QByteArray("<x>").repeated(1100)
                                + QByteArray("</x>").repeated(1100) + QByteArray("</zadadazeru>"),
         QStringLiteral("The XML is nested more than 1024 levels deep")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QStringLiteral("B%1.tmblproj").arg(n++));
        // Only the book folder is made, without "content" or "notes"; the structure file alone
        // decides how these openings fail.
        QDir().mkpath(folder);
        WriteBytes(folder + QStringLiteral("/project.xml"), c.xml);
        const QString message = MessageOf([&] { book.LoadFromFolder(folder, {}); });
        // Only the start is compared; the full message is printed when it does not match.
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        EXPECT_TRUE(book.Folder.isEmpty());
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/.tmb-session")));
    }
}

// The size is checked before any content is read. The file is all zero bytes, so a reader that
// went ahead would report unreadable XML and not the size.
TEST_F(FolderTest, AHugeStructureFileIsRefusedUnread)
{
    const QString folder = Path(QStringLiteral("Huge.tmblproj"));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/project.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Extends the empty file to 314,572,800 bytes without writing them.
    ASSERT_TRUE(file.resize(qint64(300) * 1024 * 1024)); // sparse: costs no disk
    file.close();
    // Read on its own: capturing the folder would read the whole file.
    book.Folder = folder;
    // ReadStructure takes its path from book.Folder, which is why setting that field is enough and
    // no session is needed.
    EXPECT_EQ(MessageOf([&] { book.ReadStructure(); }),
              QStringLiteral("The file \"project.xml\" is too large to be read."));
    // BookFolderLocked reads the same file on its own, without an open book, and has to keep to
    // the same limit.
    EXPECT_EQ(MessageOf([&] { BookFolderLocked(folder); }),
              QStringLiteral("The file \"project.xml\" is too large to be read."));
}

// Items, elements that hold none and the top elements in any order and
// number: the first Research Notes and Unused Material elements are read,
// only node elements become items, and whatever stands below anything else
// is passed over.
TEST_F(FolderTest, OnlyNodeElementsInTheirPlacesBecomeItems)
{
    // The scene "lost" sits inside an element that is not a node, yet its neighbour s1 is still
    // read. The second research element is skipped whole, and c2, placed after all the others,
    // still becomes the second chapter.
    const QString body = QStringLiteral(
        "<node id=\"c1\" kind=\"chapter\" title=\"One\"><note-to-self><node id=\"lost\" kind=\"scene\" title=\"L\"/>"
        "</note-to-self><node id=\"s1\" kind=\"scene\" title=\"A\"/></node>"
        "<unused><node id=\"u1\" kind=\"scene\" title=\"Cut\"/></unused>"
        "<other><node id=\"o1\" kind=\"chapter\" title=\"Elsewhere\"/></other>"
        "<research><node id=\"f1\" kind=\"folder\" title=\"F\"><node id=\"n1\" kind=\"note\" title=\"N\"/></node>"
        "</research>"
        "<research><node id=\"n2\" kind=\"note\" title=\"Second research\"/></research>"
        "<node id=\"c2\" kind=\"chapter\" title=\"Two\"/>");
    const QString folder = HandBook(Path(QStringLiteral("Places.tmblproj")), Root(QStringLiteral("title=\"T\""), body));
    book.LoadFromFolder(folder, {});
    // Writes each direct child as its title with its number of children, such as "One(1)", so one
    // comparison covers order, titles and anything extra that slipped in below.
    const auto titles = [](const TNvNode *n) {
        QStringList out;
        for (const TNvNode *c : n->Children)
            out.append(c->Title + QLatin1Char('(') + QString::number(c->GetChildCount()) + QLatin1Char(')'));
        return out;
    };
    EXPECT_EQ(titles(book.RootNode), QStringList({QStringLiteral("One(1)"), QStringLiteral("Two(0)")}));
    EXPECT_EQ(titles(book.RootNode->GetChild(0)), QStringList({QStringLiteral("A(0)")}));
    EXPECT_EQ(titles(book.ResearchNode), QStringList({QStringLiteral("F(1)")}));
    EXPECT_EQ(titles(book.UnusedNode), QStringList({QStringLiteral("Cut(0)")}));
    EXPECT_FALSE(book.FindById(QStringLiteral("lost")));
    EXPECT_FALSE(book.FindById(QStringLiteral("o1")));
    EXPECT_FALSE(book.FindById(QStringLiteral("n2")));
}

// Opening reads each file once, keeping the texts its capture read and
// hashing the large pictures beside: what it holds and records is what
// reading every file on its own gives, whatever the files are like.
TEST_F(FolderTest, OpeningTakesEachFileAsReadingItAloneWould)
{
    const QString folder = MakeBook();
    // Ids are kept as strings because Clear, a few lines on, does away with the nodes they are
    // read from.
    const QString scene = book.GetChapter(0)->GetChild(0)->Id;
    const QString longId = book.GetChapter(0)->Id;
    const QString emptyId = book.GetChapter(1)->Id;
    book.Clear();
    // The mark and the text are separate literals on purpose: in one literal the hex escape would
    // run on and take the "A" as a further digit.
    const QByteArray bom = QByteArray("\xEF\xBB\xBF") + "A text that starts with a mark.";
    WriteBytes(folder + QStringLiteral("/content/") + scene + QStringLiteral(".txt"), bom);
    // Both old forms of line end occur, CR LF and a lone CR; each must become a single line feed
    // in Notes.
    WriteBytes(folder + QStringLiteral("/notes/") + scene + QStringLiteral(".txt"), "Notes\r\nwith\rold line ends");
    QDir().mkpath(folder + QStringLiteral("/pictures"));
    QByteArray large(300 * 1024, 'p');
    for (int i = 0; i < 4; ++i) {
        // The changes add up, so the pictures begin "appp", "abpp", "abcp" and "abcd". They have
        // equal sizes but different contents, and a hash credited to the wrong picture would not
        // match.
        large[i] = char('a' + i);
        WriteBytes(folder + QStringLiteral("/pictures/large-%1.png").arg(i), large);
    }
    // Older than a moment ago, as a book's files are, but one just now.
    for (int i = 0; i < 3; ++i) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/pictures/large-%1.png").arg(i));
        // The first entry is the access time, the second the modification time. The loop stops
        // before large-3, which keeps the time of its writing.
        const struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), old, 0), 0);
    }
    // A text too long to keep is read on its own.
    WriteBytes(folder + QStringLiteral("/content/") + longId + QStringLiteral(".txt"),
               QByteArray(MaxBookTextBytes + 1, 'w'));

    book.LoadFromFolder(folder, {});
    EXPECT_TRUE(InStep(book));
    // The expected text comes from decoding the same bytes directly, which is the comparison this
    // test is about; the next check shows that the leading mark stays in the text.
    EXPECT_EQ(book.FindById(scene)->Text(), DecodeFileUTF8(bom));
    EXPECT_TRUE(book.FindById(scene)->Text().startsWith(QChar(0xFEFF)));
    EXPECT_EQ(book.FindById(scene)->Notes, QStringLiteral("Notes\nwith\nold line ends"));
    // The content is plain ASCII, one character for each byte, so the length shows that nothing
    // was cut off at the limit.
    EXPECT_EQ(book.FindById(longId)->Text().size(), MaxBookTextBytes + 1);
    // This chapter has no text file at all, which reads as an empty text and not as a failure.
    EXPECT_TRUE(book.FindById(emptyId)->Text().isEmpty());
    // Checks what the load recorded against the files, including the pictures hashed beside and
    // the text read on its own.
    EXPECT_NO_THROW(book.CheckDisk());
}

// Only a folder without a structure file, or a session that cannot be had,
// leaves the book that was open as it was.
TEST_F(FolderTest, AFailedOpenKeepsThePreviousBookOnlyBeforeTheSessionIsTaken)
{
    const QString folder = MakeBook();
    const QString empty = Path(QStringLiteral("Empty"));
    QDir().mkpath(empty);
    // A folder without "project.xml" is turned down before the open book is touched, so the checks
    // below still find the first book with its two chapters.
    EXPECT_EQ(MessageOf([&] { book.LoadFromFolder(empty, {}); }),
              QStringLiteral("No project found in \"%1\"").arg(QDir::cleanPath(empty)));
    EXPECT_EQ(book.Folder, folder);
    EXPECT_EQ(book.GetChapterCount(), 2);
    EXPECT_NO_THROW(book.CheckDisk());

    // Another process holds the other book.
    TNvProject other;
    const QString second = Path(QStringLiteral("Second.tmblproj"));
    other.SaveAs(second);
    // Gives up this process's hold on the second book, so that the helper can take it.
    other.Clear();
    QProcess holder;
    // A separate process is needed to hold the lock as another running program would. It gets the
    // settings directory and the book folder as arguments.
    holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/session_holder"),
                 {dir.filePath(QStringLiteral("settings")), second});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    // The helper prints "ready" once it has the book. Going on without that line would race the
    // helper, and the load below might succeed.
    ASSERT_TRUE(holder.readLine().startsWith("ready"));
    EXPECT_EQ(MessageOf([&] { book.LoadFromFolder(second, {}); }),
              QStringLiteral("This book is already open on this computer, or its session lock cannot be acquired."));
    EXPECT_EQ(book.Folder, folder);
    EXPECT_NO_THROW(book.CheckDisk());
    // Closing its input lets the helper end. Waiting for the exit matters, since the next load
    // must get past the lock to reach its own failure.
    holder.closeWriteChannel();
    holder.waitForFinished(10000);

    // A failure after the session was taken leaves no book open.
    QDir().mkpath(second + QStringLiteral("/content/stray"));
    // A subfolder inside "content" is refused only once the session is held. By then the first
    // book has been given up, so the book ends up empty and not back at the earlier folder.
    EXPECT_EQ(MessageOf([&] { book.LoadFromFolder(second, {}); }),
              QStringLiteral("Unexpected folder in live project storage: stray"));
    EXPECT_TRUE(book.Folder.isEmpty());
    EXPECT_EQ(book.GetChapterCount(), 0);
}

TEST_F(FolderTest, BooksOfEarlierProductsOpenWhateverTheFolderName)
{
    const QString folder = MakeBook();
    // Closed before its folder is renamed, since an open book refers to the folder by path.
    book.Clear();
    // The last name has no extension at all: what makes a folder a book is its content, not its
    // name.
    for (const QString &name : {QStringLiteral("Old.plnproj"), QStringLiteral("Older.nvproj"), QStringLiteral("Any name")}) {
        SCOPED_TRACE(name.toStdString());
        const QString moved = Path(name);
        ASSERT_TRUE(QDir().rename(dir.filePath(QStringLiteral("Novel.tmblproj")), moved));
        ASSERT_NO_THROW(book.LoadFromFolder(moved, {}));
        EXPECT_EQ(book.GetChapter(0)->GetChild(0)->Text(), QStringLiteral("<- It began.\nThen more."));
        book.Clear();
        // Moved back under its first name, from which the next round renames it again.
        ASSERT_TRUE(QDir().rename(moved, dir.filePath(QStringLiteral("Novel.tmblproj"))));
    }
}

TEST_F(FolderTest, TextsAreReadWithLineFeedsAndWrittenOnlyWhenTheyNeedIt)
{
    const QString folder = MakeBook();
    TNvNode *later = book.GetChapter(1);
    const QString laterFile = folder + QStringLiteral("/content/") + later->Id + QStringLiteral(".txt");
    // No file is made for a text that was never filled, and the same goes for its notes.
    EXPECT_FALSE(QFile::exists(laterFile)) << "an empty text gets no file";
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/notes/") + later->Id + QStringLiteral(".txt")));

    // A file written elsewhere with CR LF reads with LF and stays as it is
    // until the item is next saved.
    const QString arrival = book.GetChapter(0)->GetChild(0)->Id;
    const QString arrivalFile = folder + QStringLiteral("/content/") + arrival + QStringLiteral(".txt");
    book.Clear();
    WriteBytes(arrivalFile, "<- One\r\nTwo\rThree");
    book.LoadFromFolder(folder, {});
    TNvNode *node = book.FindById(arrival);
    EXPECT_EQ(node->Text(), QStringLiteral("<- One\nTwo\nThree"));
    // Converting the line ends while reading does not mark the text as changed. If it did, the
    // save below would rewrite a file nobody edited.
    EXPECT_FALSE(node->TextDirty);
    book.Save();
    EXPECT_EQ(ReadBytes(arrivalFile), QByteArray("<- One\r\nTwo\rThree"));
    // A real edit marks the text, and the next save writes all of it with line feeds, not just the
    // added character.
    node->SetText(node->Text() + QStringLiteral("!"));
    book.Save();
    EXPECT_EQ(ReadBytes(arrivalFile), QByteArray("<- One\nTwo\nThree!"));

    // Once a file exists, an emptied text is an empty file.
    node->SetText(QString());
    book.Save();
    // The file stays, in contrast to the chapter above that never had one; an emptied text must
    // replace the old content on disk.
    EXPECT_TRUE(QFile::exists(arrivalFile));
    EXPECT_EQ(ReadBytes(arrivalFile), QByteArray());
    EXPECT_TRUE(InStep(book));
}

TEST_F(FolderTest, LeftoverTemporaryFilesAreIgnoredByOpening)
{
    const QString folder = MakeBook();
    const QString id = book.GetChapter(0)->GetChild(0)->Id;
    book.Clear();
    // The leftovers follow the pattern of file name, hyphen, GUID and ".tmp". One lies beside
    // "project.xml" and one in "content", so both places are covered.
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Cut-off XML, which would fail the load if it were taken for the structure file.
    WriteBytes(folder + QStringLiteral("/project.xml-") + guid + QStringLiteral(".tmp"), "<zadad");
    WriteBytes(folder + QStringLiteral("/content/") + id + QStringLiteral(".txt-") + guid + QStringLiteral(".tmp"), "torn");
    ASSERT_NO_THROW(book.LoadFromFolder(folder, {}));
    // The text comes from the item's own file and not from the "torn" leftover beside it.
    EXPECT_EQ(book.FindById(id)->Text(), QStringLiteral("<- It began.\nThen more."));
}

// Runs the same book twice, locked and writable. MarkFirstLines puts "<- " before the first line
// of chapters and scenes, including unused ones, but leaves research notes alone.
TEST_F(FolderTest, FirstLinesAreMarkedOnlyInAWritableBook)
{
    const QString body = QStringLiteral(
        "<node id=\"c1\" kind=\"chapter\" title=\"C\"><node id=\"s1\" kind=\"scene\" title=\"S\"/></node>"
        "<research><node id=\"n1\" kind=\"note\" title=\"N\"/></research>"
        "<unused><node id=\"s2\" kind=\"scene\" title=\"Spare\"/></unused>");
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "writable");
        const QString folder = HandBook(Path(locked ? QStringLiteral("L.tmblproj") : QStringLiteral("W.tmblproj")),
                                        Root(locked ? QStringLiteral("locked=\"1\"") : QString(), body));
        for (const char *id : {"c1", "s1", "n1", "s2"})
            WriteBytes(folder + QStringLiteral("/content/%1.txt").arg(QLatin1String(id)), "Words here.");
        book.Clear();
        book.LoadFromFolder(folder, {});
        // Neither root has a "firstlines" attribute, so the book counts as unmarked; without that,
        // the call below would have nothing to do.
        ASSERT_TRUE(book.FirstLinesUnmarked);
        book.MarkFirstLines();
        const QString marked = locked ? QStringLiteral("Words here.") : QStringLiteral("<- Words here.");
        for (const char *id : {"c1", "s1", "s2"})
            EXPECT_EQ(book.FindById(QLatin1String(id))->Text(), marked) << id;
        EXPECT_EQ(book.FindById(QStringLiteral("n1"))->Text(), QStringLiteral("Words here."));
        // The locked book stays unmarked and unmodified. In the writable one the marking clears
        // this field and counts as a change that needs saving.
        EXPECT_EQ(book.FirstLinesUnmarked, locked);
        EXPECT_EQ(book.Modified, !locked);
    }
}

TEST_F(FolderTest, WordCountCountsTheStoryAlone)
{
    MakeBook();
    book.UnusedNode->AddScene(QStringLiteral("Spare"), -1)->SetText(QStringLiteral("four more spare words"));
    // "<- It began.\nThen more." and "<- It ended." and the note's "Facts."
    EXPECT_EQ(book.WordCount(), 6);
}

// A side file that cannot be read refuses the book as a whole.
TEST_F(FolderTest, SideFilesThatFailToDecodeRefuseTheBook)
{
    // The cases cover XML cut short, a newer version, a document type declaration, bytes that are
    // not XML, and a cover with bad Base64 in an element left open. The exact messages differ by
    // file and are not compared.
    const struct {
        const char *file;
        QByteArray content;
    } cases[] = {
        {"register.xml", QByteArrayLiteral("<people-and-places version=\"1\"><person")},
        {"register.xml", QByteArrayLiteral("<people-and-places version=\"9\"/>")},
        {"scenes.xml", QByteArrayLiteral("<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x \"y\">]><scenes/>")},
        {"planning.xml", QByteArrayLiteral("\xff\xfe not xml at all")},
        {"publication.xml", QByteArrayLiteral("<publication version=\"1\"><cover name=\"c.png\" data=\"@@@\"/>")},
    };
    const QString folder = MakeBook();
    book.Clear();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.file);
        WriteBytes(path, c.content);
        const QString message = MessageOf([&] { book.LoadFromFolder(folder, {}); });
        // MessageOf returns this text when the call raises nothing, so the check proves that the
        // load failed; the next one requires the failure to carry a message.
        EXPECT_NE(message, QStringLiteral("(nothing raised)"));
        EXPECT_FALSE(message.isEmpty());
        EXPECT_TRUE(book.Folder.isEmpty());
        EXPECT_EQ(book.GetChapterCount(), 0);
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/.tmb-session")));
        // Each case must fail through its own file, so the damaged one is removed before the next
        // is written.
        QFile::remove(path);
    }
    // With the damaged files gone the same folder opens: these side files may be absent, and the
    // refused openings did the book no harm.
    EXPECT_NO_THROW(book.LoadFromFolder(folder, {}));
}
