// The document walks and the shared export routines, seen through a writer
// that records every operation it is handed.
#include "nvDocx.h"

#include "PublishTestSupport.h"
#include "nvProject.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace publishtest;

namespace {

// One row of the body text table: a text, the two options that change how it is read, and the log
// a RecordingWriter must hold afterwards. A log line reads "Para kind level text"; going by the
// rows, kind 0 is ordinary, 1 flush, 2 centred, 3 block, 4 empty, 5 heading, 6 centred heading and
// 7 right. The level is the heading level or the number of TABs.
struct BodyCase
{
    // Printed when the row fails, since the logs alone do not say which rule was broken.
    const char *name;
    QString text;
    // Goes into NotesMode, which drops every empty line instead of keeping those between
    // paragraphs.
    bool notes;
    // Goes into IndentFirstLines. When it is off, nothing marks the paragraph after a break as
    // flush, so that row expects kind 0 rather than 1.
    bool indent;
    // The complete log in order, so an extra operation fails a row just as a lost one does.
    QStringList expected;
};

// BodyText is called directly, without a project or a walk, so a failure here lies in the line
// rules and not in the choice of items.
TEST(BodyText, TurnsMarkupLinesIntoOperations)
{
    // Two kinds of state show up within a text. Empty lines count only once later text follows:
    // "first\n\n\nsecond\n\n" gives two kind 4 lines in the middle and none at the end. The flush
    // state set by a break waits for the next ordinary paragraph: a centred line leaves it
    // standing, a heading cancels it.
    const BodyCase cases[] = {
        {"empty lines between paragraphs are kept, trailing ones dropped",
         QStringLiteral("first\n\n\nsecond\n\n"), false, true,
         {"Para 0 0 first", "Para 4 0 ", "Para 4 0 ", "Para 0 0 second"}},
        {"notes drop every empty line", QStringLiteral("first\n\n\nsecond\n\n"), true, true,
         {"Para 0 0 first", "Para 0 0 second"}},
        {"leading empty lines are never emitted", QStringLiteral("\n  \n<-\nfirst"), false, true, {"Para 0 0 first"}},
        {"a text of only a first-line mark emits nothing", QStringLiteral("<- "), false, true, {}},
        {"a break line uses the options' break and flushes the next paragraph",
         QStringLiteral("one\n  * * *  \nnext\nthird"), false, true,
         {"Para 0 0 one", "Break ~~", "Para 1 0 next", "Para 0 0 third"}},
        {"without first-line indents the paragraph after a break stays normal",
         QStringLiteral("one\n###\nnext"), false, false, {"Para 0 0 one", "Break ~~", "Para 0 0 next"}},
        {"a centred line keeps the flush state for the next paragraph",
         QStringLiteral("+\n->   middle  <-\nafter"), false, true, {"Break ~~", "Para 2 0 middle", "Para 1 0 after"}},
        {"a heading ends the flush state", QStringLiteral("~\n#> Head\nafter"), false, true,
         {"Break ~~", "Para 5 1 Head", "Para 0 0 after"}},
        {"centred heading keeps its level and loses trailing blanks", QStringLiteral("##>> Title  "), false, true,
         {"Para 6 2 Title"}},
        {"a heading mark with nothing after it is an empty line", QStringLiteral("#> \ntext"), false, true,
         {"Para 0 0 text"}},
        {"block paragraphs count their TABs", QStringLiteral("\t\t1. Item\n\t<- text"), false, true,
         {"Para 3 2 1. Item", "Para 3 1 text"}},
        {"right and flush lines", QStringLiteral("-> right ->\n<- flush"), false, true,
         {"Para 7 0 right", "Para 1 0 flush"}},
        {"CR LF and lone CR end lines too", QStringLiteral("a\r\nb\rc"), false, true,
         {"Para 0 0 a", "Para 0 0 b", "Para 0 0 c"}},
        {"inline marks stay, surrounding blanks go", QStringLiteral("  *bold* and _it_  "), false, true,
         {"Para 0 0 *bold* and _it_"}},
        {"divider and picture lines are ordinary paragraphs",
         DividerLine() + QStringLiteral("\n") + PictureLine(QStringLiteral("Map")), false, true,
         {QStringLiteral("Para 0 0 ") + DividerLine(), QStringLiteral("Para 0 0 ") + PictureLine(QStringLiteral("Map"))}},
    };
    for (const BodyCase &c : cases) {
        // Options are built afresh for each row, so that a flag set by one row cannot leak into
        // the next.
        TNvDocxOptions o = DefaultDocxOptions();
        o.NotesMode = c.notes;
        o.IndentFirstLines = c.indent;
        // Differs from each break line used in the rows and from the default "***". "Break ~~"
        // therefore proves that the text comes from the options and not from the line that was
        // read.
        o.SceneBreakText = QStringLiteral("~~");
        RecordingWriter w(o);
        w.BodyText(c.text);
        EXPECT_EQ(w.Log, c.expected) << c.name;
    }
}

// Flush state and pending empty lines belong to one BodyText call. The first text ends in a break,
// which within a single text would make the next paragraph kind 1; "b" must still come out as kind
// 0.
TEST(BodyText, NothingCarriesFromOneTextToTheNext)
{
    // Both texts go through the same writer on purpose; with a new writer for each the test could
    // not notice state left behind.
    RecordingWriter w(DefaultDocxOptions());
    w.BodyText(QStringLiteral("a\n***"));
    w.BodyText(QStringLiteral("b"));
    EXPECT_EQ(w.Log, (QStringList{"Para 0 0 a", "Break ***", "Para 0 0 b"}));
}

// Fixture for the walks over a whole project. The tests fill the book, run one of the two walks
// into a new RecordingWriter and compare the log.
class Walk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with a folder
        // that was not created.
        ASSERT_TRUE(dir.isValid());
        book.Folder = dir.path();
        book.Title = QStringLiteral("Harbour");
        book.Author = QStringLiteral("A. Writer");
    }
    // Uses a new writer for each call, so one test can walk the same book several times with other
    // options and compare each log from its start.
    QStringList Zadadazeru(const TNvDocxOptions &o)
    {
        RecordingWriter w(o);
        WriteZadadazeru(book, o, w);
        return w.Log;
    }
    // WriteNotes gets no options argument; the ones given here reach it only through the writer.
    QStringList Notes(const TNvDocxOptions &o)
    {
        RecordingWriter w(o);
        WriteNotes(book, w);
        return w.Log;
    }
    // Deletes the folder and its contents when the test ends. It is declared before the book, so
    // it is destroyed after it.
    QTemporaryDir dir;
    TNvProject book;
};

// A break goes between two texts of a chapter, never after a heading and not beside a picture. The
// scene with only blanks counts as no text and adds no break. "<- " is not blank, so it gets its
// break although BodyText then emits nothing; that is why two breaks stand in a row before
// "fourth".
TEST_F(Walk, BreaksStandBetweenTextsOfOneChapterOnly)
{
    TNvNode *one = Chapter(book, QStringLiteral("One"));
    Scene(one, QStringLiteral("s1"), QStringLiteral("first"));
    PictureItem(book, one, QStringLiteral("Map"), QStringLiteral("map.png"));
    Scene(one, QStringLiteral("s2"), QStringLiteral("second"));
    Scene(one, QStringLiteral("blank"), QStringLiteral("  \n "));
    Scene(one, QStringLiteral("s3"), QStringLiteral("<- "));
    Scene(one, QStringLiteral("s4"), QStringLiteral("fourth"));
    TNvNode *two = Chapter(book, QStringLiteral("  Two  "), QStringLiteral("chapter text"));
    Scene(two, QStringLiteral("s5"), QStringLiteral("fifth"));
    // A chapter without any text still gets its heading.
    Chapter(book, QStringLiteral("Empty"));

    EXPECT_EQ(Zadadazeru(DefaultDocxOptions()),
              (QStringList{"Heading One", "Para 0 0 first", "Picture map.png|Map", "Para 0 0 second", "Break ***",
                           "Break ***", "Para 0 0 fourth", "Heading Two", "Para 0 0 chapter text", "Break ***",
                           "Para 0 0 fifth", "Heading Empty"}));
}

// Three ways to choose are tried on one book: the include flags, ExportAll, and a list of
// identifiers.
TEST_F(Walk, SelectionDecidesWhatGoesIn)
{
    TNvNode *one = Chapter(book, QStringLiteral("One"));
    TNvNode *a = Scene(one, QStringLiteral("a"), QStringLiteral("alpha"));
    TNvNode *b = Scene(one, QStringLiteral("b"), QStringLiteral("beta"));
    TNvNode *part = book.AddPart(QStringLiteral(" Book Two "), -1);
    TNvNode *two = Chapter(book, QStringLiteral("Two"));
    Scene(two, QStringLiteral("c"), QStringLiteral("gamma"));
    b->PutIncludeInExport(false);
    // Only the chapter is flagged out; its scene "c" keeps its own flag and must still disappear
    // with it.
    two->PutIncludeInExport(false);

    TNvDocxOptions o = DefaultDocxOptions();
    EXPECT_EQ(Zadadazeru(o), (QStringList{"Heading One", "Para 0 0 alpha", "Part Book Two"}));

    o.ExportAll = true;
    // Seven operations: two chapter headings, the part, three paragraphs, and the break between
    // alpha and beta.
    EXPECT_EQ(Zadadazeru(o).size(), 7);

    o.ExportAll = false;
    o.UseSelection = true;
    // The list overrules the flags: "b" is flagged out but listed, so it appears, while "a" is
    // left out. The part's identifier is given in upper case and must not match.
    o.NodeIds = {one->Id, b->Id, part->Id.toUpper()};
    EXPECT_EQ(Zadadazeru(o), (QStringList{"Heading One", "Para 0 0 beta"})) << "identifiers match exactly";
    (void)a;
}

// {n} counts chapters only, so the one after the part is 2, whatever its own title says. "Chapter
// 3" loses its whole label, the title becomes empty, and the ": " left hanging at the end is
// removed too.
TEST_F(Walk, ChapterNumbersSkipPartsAndTitlesLoseTheirLabel)
{
    Chapter(book, QStringLiteral("Chapter 3 - Arrival"));
    book.AddPart(QStringLiteral("Part"), -1);
    Chapter(book, QStringLiteral("Chapter 3"));
    TNvDocxOptions o = DefaultDocxOptions();
    o.ChapterHeadingFormat = QStringLiteral("Chapter {n}: {title}");
    EXPECT_EQ(Zadadazeru(o), (QStringList{"Heading Chapter 1: Arrival", "Part Part", "Heading Chapter 2"}));
}

// The recorder logs the title page as title, author, word count, contact, subtitle and series,
// joined by bars.
TEST_F(Walk, TitlePageComesFirstWithTheExportedWords)
{
    TNvNode *one = Chapter(book, QStringLiteral("One"), QStringLiteral("two words"));
    Scene(one, QStringLiteral("a"), QStringLiteral("three more words"));
    Scene(one, QStringLiteral("b"), QStringLiteral("left out"))->PutIncludeInExport(false);
    book.AuthorContact = QStringLiteral("1 Quay\nPort");
    // A local copy: the changes reach the book only through SetPublication below.
    TPublicationSettings p = book.GetPublication();
    p.Subtitle = QStringLiteral("Sub");
    p.SeriesTitle = QStringLiteral("Series");
    book.SetPublication(p);
    TNvDocxOptions o = DefaultDocxOptions();
    o.TitlePage = true;
    const QStringList log = Zadadazeru(o);
    // first() must not be called on an empty list, so the test stops here if nothing was recorded.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), QStringLiteral("Title Harbour|A. Writer|5|1 Quay\nPort|Sub|Series"));
    // Two words of chapter text and three of the first scene. The flagged-out scene adds its two
    // only when everything is counted, which gives 7.
    EXPECT_EQ(ExportedWords(book, false), 5);
    EXPECT_EQ(ExportedWords(book, true), 7);
}

// A chapter that is left out takes the notes of its scenes with it, and with no notes remaining
// not even the notes title is written. Once included, the chapter gets a heading although only its
// scene has a note.
TEST_F(Walk, NotesOfUnselectedItemsStayOut)
{
    TNvNode *one = Chapter(book, QStringLiteral("One"));
    Scene(one, QStringLiteral("a"), QStringLiteral("x"))->PutNotes(QStringLiteral("scene note"));
    one->PutIncludeInExport(false);
    EXPECT_TRUE(Notes(DefaultDocxOptions()).isEmpty());

    one->PutIncludeInExport(true);
    EXPECT_EQ(Notes(DefaultDocxOptions()),
              (QStringList{"NoteTitle Harbour|Chapter and Scene Notes", "NoteHeading 1 One", "NoteHeading 0 a +rule",
                           "Para 0 0 scene note"}));
}

// The order is planning notes, chapters with their scenes, then people and places. Level 1
// headings open a section or a chapter, level 0 an item inside it. The first heading after the
// title has no rule above it; each later one has.
TEST_F(Walk, NotesRunPlanningChaptersThenPeopleAndPlaces)
{
    book.PlanningNotes[pnSynopsis] = QStringLiteral("What happens");
    book.PlanningNotes[pnThreeSetup] = QStringLiteral("Setup");
    book.PlanningNotes[pnFiveClimax] = QStringLiteral("not in the chosen sections");
    TNvNode *one = Chapter(book, QStringLiteral("One"));
    // The empty line goes because of NotesMode, while the break and the flush paragraph after it
    // work as they do in body text.
    one->PutNotes(QStringLiteral("chapter one\n\n***\nafter"));
    TNvNode *two = Chapter(book, QStringLiteral("Two"));
    Scene(two, QStringLiteral("s"), QStringLiteral("text"))->PutNotes(QStringLiteral("on s"));
    // The folder gets no heading of its own; its name goes in front of the person's, as "Family /
    // Anna".
    TNvNode *folder = book.AddPeopleFolder(QStringLiteral("Family"), -1, nullptr);
    TNvNode *anna = book.AddPerson(QStringLiteral("Anna"), -1, folder);
    anna->PutImageName(QStringLiteral("anna.png"));
    anna->PutNotes(QStringLiteral("tall"));
    book.AddPlace(QStringLiteral("Nowhere"), -1, nullptr);  // nothing to say: left out

    TNvDocxOptions o = DefaultDocxOptions();
    o.NotesMode = true;
    // One bit for each planning note, at the position of its pn value, so 0xFF selects the first
    // eight. The climax note of the five-part structure lies outside them and is left out although
    // it has text.
    o.PlanningSections = 0xFF;  // general and three-act
    EXPECT_EQ(Notes(o), (QStringList{
                            "NoteTitle Harbour|Story Planning, Chapter and Scene Notes / People and Places",
                            "NoteHeading 1 General story planning",
                            "NoteHeading 0 Synopsis +rule",
                            "Para 0 0 What happens",
                            "NoteHeading 1 Three-act structure +rule",
                            "NoteHeading 0 Act I - Set-up +rule",
                            "Para 0 0 Setup",
                            "NoteHeading 1 One +rule",
                            "Para 0 0 chapter one",
                            "Break ***",
                            "Para 1 0 after",
                            "NoteHeading 1 Two +rule",
                            "NoteHeading 0 s +rule",
                            "Para 0 0 on s",
                            "NoteHeading 1 People and Places +rule",
                            "NoteHeading 0 Family / Anna +rule",
                            "Picture anna.png|Anna",
                            "Para 0 0 tall",
                        }));
}

// The subtitle names only what is really there, and a blank title is replaced by "Untitled book".
// The place has text but no notes, which is enough for it to be included.
TEST_F(Walk, NotesOfOnlyPeopleAndPlacesNameThemInTheSubtitle)
{
    book.Title = QStringLiteral("  ");
    book.AddPlace(QStringLiteral("Harbour"), -1, nullptr)->PutText(QStringLiteral("grey"));
    const QStringList log = Notes(DefaultDocxOptions());
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), QStringLiteral("NoteTitle Untitled book|People and Places"));
}

// Small routines tested by value. Word counts stay exact when small, then round to hundreds (150
// gives 200) and from ten thousand to thousands, halves upwards (10500 gives 11,000). Running
// heads skip blank parts and put " / " after each one kept. A heading whose format leaves nothing,
// such as "{title}:" with "Chapter Seven", falls back to "Chapter 7".
TEST(ExportText, SharedRoutines)
{
    const std::pair<QString, QString> cases[] = {
        {ApproxWords(0), QStringLiteral("Approx. 0 words")},
        {ApproxWords(57), QStringLiteral("Approx. 57 words")},
        {ApproxWords(150), QStringLiteral("Approx. 200 words")},
        {ApproxWords(9960), QStringLiteral("Approx. 10,000 words")},
        {ApproxWords(10500), QStringLiteral("Approx. 11,000 words")},
        {ApproxWords(12345), QStringLiteral("Approx. 12,000 words")},
        {ApproxWords(2147483000), QStringLiteral("Approx. 2,147,483,000 words")},
        {RunningHead(QString(), QStringLiteral("  Book  ")), QStringLiteral("Book / ")},
        {RunningHead(QStringLiteral("A. Writer"), QStringLiteral("Night")), QStringLiteral("A. Writer / Night / ")},
        {RunningHead(QStringLiteral(" "), QString()), QString()},
        {NotesTitle(QStringLiteral(" Book ")), QStringLiteral("Book (notes)")},
        {NotesTitle(QString()), QStringLiteral("Notes")},
        {StripChapterPrefix(QStringLiteral("Chapter 12: The Storm")), QStringLiteral("The Storm")},
        {StripChapterPrefix(QStringLiteral("CHAPTER   Twelve")), QString()},
        {StripChapterPrefix(QStringLiteral("Chapterhouse")), QStringLiteral("Chapterhouse")},
        {ChapterHeadingText(QString(), 4, QStringLiteral("  Title ")), QStringLiteral("Title")},
        {ChapterHeadingText(QStringLiteral("{n}. {title} -"), 2, QStringLiteral("Chapter 9")), QStringLiteral("2.")},
        {ChapterHeadingText(QStringLiteral("{title}:"), 7, QStringLiteral("Chapter Seven")),
         QStringLiteral("Chapter 7")},
    };
    // The two strings that are printed on a failure identify the case, so the rows carry no names.
    for (const auto &[got, want] : cases)
        EXPECT_EQ(got, want);
    TNvDocxOptions o = DefaultDocxOptions();
    EXPECT_EQ(NotesSubtitle(o), QStringLiteral("Chapter and Scene Notes"));
    // Choosing a single planning note is enough to bring story planning into the subtitle.
    o.PlanningSections = 1u << pnThemes;
    EXPECT_EQ(NotesSubtitle(o), QStringLiteral("Story Planning, Chapter and Scene Notes"));
}

} // namespace
