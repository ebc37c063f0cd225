// Scene details: the cleaning rule against the register, and "scenes.xml"
// written and read back.
#include "SideFileTestSupport.h"

using sidetest::BookFolder;

namespace {

const QString File = QStringLiteral("scenes.xml");

TNvNode *Add(TNvProject &book, TNvNode *parent, TNvNodeKind kind, const QString &id)
{
    auto *node = new TNvNode(&book, kind, id);
    parent->Children.Add(node);
    return node;
}

// Persons anna and ben, the place inn, and scenes in a part, a chapter and
// Unused Material.
void BuildBook(TNvProject &book)
{
    Add(book, book.PeopleNode, nkPerson, QStringLiteral("anna"));
    // ben sits one level down, inside a folder, so a lookup limited to the direct children of the
    // people node would miss him.
    TNvNode *folder = Add(book, book.PeopleNode, nkPeopleFolder, QStringLiteral("family"));
    Add(book, folder, nkPerson, QStringLiteral("ben"));
    Add(book, book.PeopleNode, nkPlace, QStringLiteral("inn"));
    TNvNode *part = Add(book, book.RootNode, nkPart, QStringLiteral("part1"));
    TNvNode *chapter = Add(book, part, nkChapter, QStringLiteral("ch1"));
    Add(book, chapter, nkScene, QStringLiteral("s1"));
    Add(book, chapter, nkScene, QStringLiteral("s2"));
    Add(book, book.RootNode, nkChapter, QStringLiteral("ch2"));
    TNvNode *spare = Add(book, book.UnusedNode, nkChapter, QStringLiteral("ch3"));
    Add(book, spare, nkScene, QStringLiteral("u1"));
    Add(book, book.UnusedNode, nkScene, QStringLiteral("u2"));
}

TSceneDetails Details(const QString &pov, const QString &place, const QString &day, const QString &time,
                      TSceneStatus status, const QString &people)
{
    TSceneDetails d;
    d.Pov = pov;
    d.Place = place;
    d.Day = day;
    d.Time = time;
    d.Status = status;
    d.People = people;
    return d;
}

// Compares the fields exactly, letter case and blanks included. A field added to TSceneDetails
// must be added here and in Show, or the tests will pass without looking at it.
bool Same(const TSceneDetails &a, const TSceneDetails &b)
{
    return a.Pov == b.Pov && a.Place == b.Place && a.Day == b.Day && a.Time == b.Time && a.Status == b.Status
           && a.People == b.People;
}

std::string Show(const TSceneDetails &d)
{
    return QStringLiteral("pov=%1 place=%2 day=%3 time=%4 status=%5 people=%6")
        .arg(d.Pov, d.Place, d.Day, d.Time)
        .arg(int(d.Status))
        .arg(d.People)
        .toStdString();
}

// The root may carry attributes, so the closing tag is made from the part before the first blank.
// This lets the damaged-file cases change the root while the XML stays well formed.
QByteArray Scenes(const QByteArray &body, const QByteArray &root = "scene-details version=\"1\"")
{
    return "<?xml version=\"1.0\"?>\n<" + root + ">" + body + "</" + root.split(' ').first() + ">";
}

class SceneDetailsTest : public BookFolder
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, as the two books are filled after it. Both get the same
        // tree, because a stored record finds its scene by identifier and the reader must already
        // have that scene.
        BookFolder::SetUp();
        BuildBook(book);
        BuildBook(reader);
    }
};

} // namespace

TEST_F(SceneDetailsTest, CleaningKeepsOnlyWhatTheRegisterStillNames)
{
    // One blank, 58 letters, two blanks and the word tail make 65 characters. Trimming leaves 64,
    // the cut at sixty keeps the letters and both blanks, and the expected 58 letters show that
    // blanks exposed by the cut go too.
    const QString seventy = QStringLiteral(" ") + QString(QLatin1Char('d')).repeated(58) + QStringLiteral("  tail");
    // A point of view must name a person and a place must name a place, so inn and anna in each
    // other's field are both dropped. In the people list the first mention keeps its position:
    // anna ben anna ANNA becomes anna ben.
    const struct {
        const char *name;
        TSceneDetails given;
        TSceneDetails clean;
    } cases[] = {
        {"persons and places found", Details("anna", "inn", "", "", scsDraft, "ben anna"),
         Details("anna", "inn", "", "", scsDraft, "ben anna")},
        {"a place as point of view, a person as place",
         Details("inn", "anna", "", "", scsNone, ""), Details("", "", "", "", scsNone, "")},
        {"unknown and chapter identifiers", Details("zoe", "ch1", "", "", scsDone, "ch1 zoe inn"),
         Details("", "", "", "", scsDone, "")},
        {"runs of spaces and repeats, also in other letter case",
         Details("", "", "", "", scsNone, "  anna  ben anna ANNA "), Details("", "", "", "", scsNone, "anna ben")},
        {"day and time trimmed and cut to sixty code points",
         Details("", "", seventy, QStringLiteral("\t\U0001F600 at dawn \n"), scsNone, ""),
         Details("", "", QString(QLatin1Char('d')).repeated(58), QStringLiteral("\U0001F600 at dawn"), scsNone,
                 "")},
        {"characters XML cannot hold", Details("", "", "a\vb\x01", "", scsNone, ""),
         Details("", "", "a b", "", scsNone, "")},
    };
    for (const auto &c : cases) {
        const TSceneDetails clean = book.CleanSceneDetails(c.given);
        EXPECT_TRUE(Same(clean, c.clean)) << c.name << ": " << Show(clean);
    }
}

TEST_F(SceneDetailsTest, EmptyMeansAllSixFieldsEmpty)
{
    EXPECT_TRUE(SceneDetailsEmpty(TSceneDetails()));
    // Each entry fills one field and leaves the other five empty, so a field forgotten by the
    // check shows up by itself. Not started counts as a status of its own, unlike scsNone.
    const TSceneDetails single[] = {
        Details("x", "", "", "", scsNone, ""), Details("", "x", "", "", scsNone, ""),
        Details("", "", "x", "", scsNone, ""), Details("", "", "", "x", scsNone, ""),
        Details("", "", "", "", scsNotStarted, ""), Details("", "", "", "", scsNone, "x"),
    };
    for (const TSceneDetails &d : single)
        EXPECT_FALSE(SceneDetailsEmpty(d)) << Show(d);
}

TEST_F(SceneDetailsTest, DetailsOfStoryAndUnusedScenesSurviveAWriteAndARead)
{
    // Sixty accented letters take 120 bytes in UTF-8, so a limit counted in bytes would cut this
    // day short. The values in the table are already clean, otherwise the write would change them
    // and the comparison would fail.
    const QString longDay = QStringLiteral("\u00e9").repeated(60);
    const struct {
        QString id;
        TSceneDetails d;
    } scenes[] = {
        {QStringLiteral("s1"), Details("anna", "inn", "Day 1 \U0001F600", "noon sharp", scsNotStarted, "anna ben")},
        {QStringLiteral("s2"), Details("", "", longDay, "", scsDraft, "")},
        {QStringLiteral("u1"), Details("ben", "", "", "<&\"'>", scsRevised, "ben")},
        {QStringLiteral("u2"), Details("", "inn", "", "", scsDone, "")},
    };
    for (const auto &s : scenes)
        book.FindById(s.id)->SceneDetails = s.d;
    // Assigning to a node's details does not mark the book, so the flag is set by hand; a book
    // neither marked nor modified writes nothing.
    book.SceneDetailsDirty = true;
    book.WriteSceneDetails();
    EXPECT_FALSE(book.SceneDetailsDirty);

    prepareReader();
    reader.SceneDetailsDirty = true;
    reader.ReadSceneDetails();
    EXPECT_FALSE(reader.SceneDetailsDirty);
    for (const auto &s : scenes) {
        const TSceneDetails &read = reader.FindById(s.id)->SceneDetails;
        EXPECT_TRUE(Same(read, s.d)) << s.id.toStdString() << ": " << Show(read);
    }
}

TEST_F(SceneDetailsTest, WritesCleanedRecordsInTreeOrder)
{
    // The details are assigned as u2, s2, s1, which is not tree order, so output in the order of
    // assignment would be noticed.
    book.FindById(QStringLiteral("u2"))->SceneDetails = Details("", "", "", "", scsDone, "");
    book.FindById(QStringLiteral("s2"))->SceneDetails =
        Details("inn", "inn", "", QStringLiteral(" 9pm "), scsNone, "anna  ben anna");
    // Details that clean to nothing are left out.
    book.FindById(QStringLiteral("s1"))->SceneDetails = Details("gone", "", "  ", "", scsNone, "gone");
    book.SceneDetailsDirty = true;
    book.WriteSceneDetails();
    // The inn is no person, so the point of view has no attribute, and 9pm is trimmed before it is
    // stored as Base64 OXBt. Empty fields are left out except the status, which s2 carries as an
    // empty string.
    EXPECT_EQ(bytes(File), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<scene-details version=\"1\">\n"
                           "  <scene id=\"s2\" place=\"inn\" time=\"OXBt\" status=\"\" people=\"anna ben\"/>\n"
                           "  <scene id=\"u2\" status=\"done\"/>\n"
                           "</scene-details>\n");
}

TEST_F(SceneDetailsTest, FileIsMadeOnlyForDetailsAndKeptOnceItExists)
{
    TNvNode *s1 = book.FindById(QStringLiteral("s1"));
    s1->SceneDetails = Details("gone", "", "", "", scsNone, "");
    EXPECT_FALSE(book.AnySceneDetails());
    book.SceneDetailsDirty = true;
    book.Modified = true;
    // Both flags ask for a write here, yet no file appears, since the one record cleans to
    // nothing; the mark is cleared all the same.
    book.WriteSceneDetails();
    EXPECT_FALSE(QFileInfo::exists(path(File)));
    EXPECT_FALSE(book.SceneDetailsDirty);

    s1->SceneDetails = Details("", "", "", "", scsDraft, "");
    EXPECT_TRUE(book.AnySceneDetails());
    book.WriteSceneDetails();  // modified: written even though not marked
    ASSERT_TRUE(QFileInfo::exists(path(File)));

    s1->SceneDetails = TSceneDetails();
    // The file on disk still says draft while the node is empty, so a write that ignored the flags
    // would change the file.
    book.Modified = false;
    book.WriteSceneDetails();  // neither modified nor marked: left alone
    EXPECT_TRUE(bytes(File).contains("draft"));
    book.Modified = true;
    book.WriteSceneDetails();
    // Once the file exists, a book with no details left gets an empty root element, and the file
    // is not deleted.
    EXPECT_EQ(bytes(File), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scene-details version=\"1\"/>\n");
}

TEST_F(SceneDetailsTest, ReadingKeepsRecordsAsStoredForScenesOnly)
{
    // The second record for s1 replaces the first as a whole: it has no status, so draft falls
    // back to none. Its person and place are swapped and its people hold two blanks, which
    // cleaning would change but reading keeps. Records for a chapter or an unknown identifier are
    // passed over without an error.
    place(File, Scenes("<scene id=\"s1\" status=\"draft\"/>"
                       "<scene id=\"s1\" pov=\"inn\" place=\"anna\" people=\"x  y\"/>"
                       "<scene id=\"ch1\" status=\"done\"/>"
                       "<scene id=\"nobody\" status=\"done\"/>"
                       "<!-- c --> text <scene id=\"u1\" day=\"\" time=\"\" status=\"\"/>"));
    reader.FindById(QStringLiteral("u1"))->SceneDetails = Details("", "", "", "", scsDone, "");
    reader.ReadSceneDetails();
    EXPECT_TRUE(Same(reader.FindById(QStringLiteral("s1"))->SceneDetails,
                     Details("inn", "anna", "", "", scsNone, "x  y")));
    EXPECT_TRUE(SceneDetailsEmpty(reader.FindById(QStringLiteral("u1"))->SceneDetails));
    EXPECT_TRUE(SceneDetailsEmpty(reader.FindById(QStringLiteral("ch1"))->SceneDetails));
}

TEST_F(SceneDetailsTest, DamagedFilesAreRefusedWithTheirMessage)
{
    // QR== and QUJ= have a valid length and are refused under the name of their field; QUJ has
    // three characters and gives a message without one. Status words must match exactly: Draft
    // with a capital is unknown, and so is none, as a missing status is written as an empty
    // string.
    const struct {
        QByteArray content;
        QString message;
    } cases[] = {
        {Scenes("", "scene-details version=\"2\""), QStringLiteral("Unsupported scene details file.")},
        {Scenes("", "scene-details"), QStringLiteral("Unsupported scene details file.")},
        {Scenes("", "scenes version=\"1\""), QStringLiteral("Unsupported scene details file.")},
        {Scenes("<item id=\"s1\"/>"), QStringLiteral("Unknown scene details data.")},
        {Scenes("<scene id=\"s.1\"/>"), QStringLiteral("Invalid scene details item: s.1")},
        {Scenes("<scene/>"), QStringLiteral("Invalid scene details item: ")},
        {Scenes("<scene id=\"s1\" day=\"QR==\"/>"), QStringLiteral("Invalid scene details: day")},
        {Scenes("<scene id=\"s1\" time=\"QUJ=\"/>"), QStringLiteral("Invalid scene details: time")},
        {Scenes("<scene id=\"s1\" time=\"QUJ\"/>"),
         QStringLiteral("Invalid Base64 data: its length is not a multiple of four.")},
        {Scenes("<scene id=\"s1\" status=\"Draft\"/>"), QStringLiteral("Unknown scene status: Draft")},
        {Scenes("<scene id=\"s1\" status=\"none\"/>"), QStringLiteral("Unknown scene status: none")},
        {Scenes("<scene id=\"s1\"/><scene id=\"s2\" status=\"finished\"/>"),
         QStringLiteral("Unknown scene status: finished")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        place(File, c.content);
        // A known value from before each read. In the last case the record of s1 is sound and that
        // of s2 then fails, so s1 still being done afterwards shows that a refused file leaves
        // earlier details untouched, even those of records already passed.
        reader.FindById(QStringLiteral("s1"))->SceneDetails = Details("", "", "", "", scsDone, "");
        EXPECT_EQ(sidetest::MessageOf([&] { reader.ReadSceneDetails(); }), c.message.toStdString());
        EXPECT_EQ(reader.FindById(QStringLiteral("s1"))->SceneDetails.Status, scsDone);
    }
}
