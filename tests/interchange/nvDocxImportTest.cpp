// Word import: run formatting, heading styles, package parts, title tests
// and the book that whole documents become.
#include "nvDocxImport.h"

#include "DocxTestSupport.h"
#include "nvProject.h"
#include "nvScrivImport.h"
#include "nvSettings.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <limits>

using namespace docxtest;

namespace {

// Tests the import at two depths. The first tests feed small pieces of XML straight to the run
// collector, the style readers and the title checks. The fixture's tests write a package to a
// temporary folder, run ImportDocx on it and compare the book, flattened to text by Outline,
// together with the counts in the stats. Refusals go through MessageOf, which turns a raised
// Exception into its text so that the wording can be compared. The last test takes its documents
// from an installed LibreOffice instead of building them by hand.
XmlDocument ParseFragment(const QByteArray &xml) { return ParseXmlTree(xml); }

// Moves the stream to the start of its root element.
void ToRoot(TDocxStream &s)
{
    // Walk is called with the stream standing on the paragraph's start tag, so whatever comes
    // before it is passed over here. The XML must hold an element, since a start tag is what ends
    // the loop.
    while (s.Next() != QXmlStreamReader::StartElement) {
    }
}

QString MessageOf(const std::function<void()> &work)
{
    // Exceptions of types not derived from Exception pass through and fail the test. If nothing is
    // raised, the text returned matches no expected message, so a missing refusal cannot look like
    // a success.
    try {
        work();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("(nothing raised)");
}

TEST(DocxRuns, PropertiesAndChildrenGiveTextAndFormatWords)
{
    // A run's format is one 32-bit word per UTF-16 unit of its text: these flags, the text
    // colour's number times 16 (1 << 4) and the highlight's number times 256 (1 << 8). C00000
    // counts as colour 1 and gives 16; a yellow shading is highlight 1 and gives 256. An emoji is
    // two units and so has two words.
    const quint32 B = fmtBold, I = fmtItalic, U = fmtUnderline;
    struct Case {
        const char *name;
        QByteArray content; // children of the paragraph
        QString text;
        // Must be as long as the text, or the comparison fails even when the formats themselves
        // are right.
        TFormatWords formats;
    };
    const auto one = [](const QByteArray &props) { return WRun("x", props); };
    // Grey, black, white and automatic text give no colour, while a black highlight still becomes
    // one. In "breaks and tabs" the line break, tab and carriage return each become a blank
    // without format, the page break, symbol and deleted text add nothing, and the hyphen stays
    // bold: 8 units, 8 words. Deleted text and the place a moved text came from are skipped;
    // insertions, links and content controls are read through.
    const Case cases[] = {
        {"bold without val", one("<w:b/>"), "x", {B}},
        {"bold 1", one("<w:b w:val=\"1\"/>"), "x", {B}},
        {"bold true", one("<w:b w:val=\"true\"/>"), "x", {B}},
        {"bold 0", one("<w:b w:val=\"0\"/>"), "x", {0}},
        {"bold false", one("<w:b w:val=\"false\"/>"), "x", {0}},
        {"bold off", one("<w:b w:val=\"Off\"/>"), "x", {0}},
        {"italic", one("<w:i/>"), "x", {I}},
        {"underline single", one("<w:u w:val=\"single\"/>"), "x", {U}},
        {"underline double", one("<w:u w:val=\"double\"/>"), "x", {U}},
        {"underline none", one("<w:u w:val=\"none\"/>"), "x", {0}},
        {"underline without val", one("<w:u/>"), "x", {0}},
        {"grey", one("<w:color w:val=\"808080\"/>"), "x", {0}},
        {"black", one("<w:color w:val=\"000000\"/>"), "x", {0}},
        {"white", one("<w:color w:val=\"FFFFFF\"/>"), "x", {0}},
        {"auto", one("<w:color w:val=\"auto\"/>"), "x", {0}},
        {"red", one("<w:color w:val=\"C00000\"/>"), "x", {1 << 4}},
        {"blue", one("<w:color w:val=\"0070C0\"/>"), "x", {2 << 4}},
        {"green", one("<w:color w:val=\"00B050\"/>"), "x", {3 << 4}},
        {"gold", one("<w:color w:val=\"ffc000\"/>"), "x", {4 << 4}},
        {"purple", one("<w:color w:val=\"7030A0\"/>"), "x", {5 << 4}},
        {"highlight darkGreen", one("<w:highlight w:val=\"darkGreen\"/>"), "x", {2 << 8}},
        {"highlight black", one("<w:highlight w:val=\"black\"/>"), "x", {1 << 8}},
        {"highlight red", one("<w:highlight w:val=\"red\"/>"), "x", {3 << 8}},
        {"highlight darkBlue", one("<w:highlight w:val=\"darkBlue\"/>"), "x", {4 << 8}},
        {"highlight none beats shading",
         one("<w:highlight w:val=\"none\"/><w:shd w:val=\"clear\" w:fill=\"FFFF00\"/>"), "x", {0}},
        {"shading white", one("<w:shd w:fill=\"FFFFFF\"/>"), "x", {0}},
        {"shading auto", one("<w:shd w:fill=\"auto\"/>"), "x", {0}},
        {"shading yellow", one("<w:shd w:fill=\"FFFF00\"/>"), "x", {1 << 8}},
        {"shading light grey", one("<w:shd w:fill=\"D9D9D9\"/>"), "x", {3 << 8}},
        {"breaks and tabs",
         "<w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:br/><w:t>b</w:t><w:br w:type=\"page\"/><w:t>c</w:t>"
         "<w:tab/><w:t>d</w:t><w:cr/><w:noBreakHyphen/><w:sym w:char=\"F020\"/><w:delText>gone</w:delText></w:r>",
         "a bc d -", {B, 0, B, B, 0, B, 0, B}},
        {"revisions and links",
         "<w:del><w:r><w:t>deleted</w:t></w:r></w:del><w:ins><w:r><w:t>new </w:t></w:r></w:ins>"
         "<w:hyperlink r:id=\"x\" xmlns:r=\"r\"><w:r><w:t>link</w:t></w:r></w:hyperlink>"
         "<w:sdt><w:sdtContent><w:r><w:t> box</w:t></w:r></w:sdtContent></w:sdt>"
         "<w:footnoteReference w:id=\"1\"/>",
         "new link box", TFormatWords(12, 0)},
        {"a tracked move is read where it arrived",
         "<w:moveFrom w:id=\"1\"><w:r><w:t>moved </w:t></w:r></w:moveFrom><w:r><w:t>stay</w:t></w:r>"
         "<w:moveTo w:id=\"2\"><w:r><w:t> moved</w:t></w:r></w:moveTo>",
         "stay moved", TFormatWords(10, 0)},
        {"properties after the text still count", "<w:r><w:t>x</w:t><w:rPr><w:i/></w:rPr></w:r>", "x", {I}},
        {"emoji", WRun("\xf0\x9f\x98\x80", "<w:b/>"), QString::fromUcs4(U"\U0001F600"), {B, B}},
        {"whitespace kept", WRun("  two  ") + "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>", "  two   ",
         TFormatWords(8, 0)},
    };
    for (const Case &c : cases) {
        // The wrapping paragraph declares the w prefix for the piece inside it; without that the
        // XML would not be well formed for a reader that knows namespaces.
        TDocxStream s("<w:p " + WordNs + ">" + c.content + "</w:p>");
        ToRoot(s);
        TDocxReading reading;
        // The collector works on a reading without character styles here, so the formats come from
        // the runs' own properties.
        TRunCollector runs(reading);
        runs.Walk(s);
        EXPECT_EQ(runs.Text, c.text) << c.name;
        EXPECT_EQ(runs.Formats, c.formats) << c.name;
    }
}

TEST(DocxStyles, HeadingLevelsComeFromNamesOrOutlineLevels)
{
    // Outline levels count from 0, so the value 1 means heading level 2. The level 9, the value
    // that is no number, the name "heading 10" and the character style named "heading 1" must all
    // stay out of the map.
    const XmlDocument styles = ParseFragment(
        "<w:styles " + WordNs
        + "><w:style w:type=\"paragraph\" w:styleId=\"H2\"><w:name w:val=\"HEADING 2\"/></w:style>"
          "<w:style w:type=\"paragraph\" w:styleId=\"Chap\"><w:name w:val=\"Chapter\"/>"
          "<w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style>"
          "<w:style w:type=\"paragraph\" w:styleId=\"Body\"><w:name w:val=\"Body\"/>"
          "<w:pPr><w:outlineLvl w:val=\"9\"/></w:pPr></w:style>"
          "<w:style w:type=\"paragraph\" w:styleId=\"Odd\"><w:name w:val=\"Odd\"/>"
          "<w:pPr><w:outlineLvl w:val=\"x\"/></w:pPr></w:style>"
          "<w:style w:type=\"paragraph\" w:styleId=\"H10\"><w:name w:val=\"heading 10\"/></w:style>"
          "<w:style w:type=\"character\" w:styleId=\"C1\"><w:name w:val=\"heading 1\"/></w:style>"
          "<w:style w:type=\"paragraph\" w:styleId=\"Chap\"><w:name w:val=\"heading 4\"/></w:style>"
          "</w:styles>");
    THeadingStyleMap map;
    ReadHeadingStyles(&styles, map);
    // Names are compared without regard to case, which lets "HEADING 2" in. "Chap" is defined
    // twice: its outline level first gives 2, then the later definition, named "heading 4",
    // replaces that with 4.
    EXPECT_EQ(map, (THeadingStyleMap{{QStringLiteral("H2"), 2}, {QStringLiteral("Chap"), 4}}));
    THeadingStyleMap none;
    // A package without a styles part has no tree to pass, so a null pointer must give an empty
    // map and no error.
    ReadHeadingStyles(nullptr, none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(DocxStyles, CharacterStylesAndTheirBasesFormatRunsUnlessTheRunSaysOtherwise)
{
    // Loud and Quiet build a chain down to Strong, LoopA and LoopB name each other as base, and
    // Para has run properties but is a paragraph style.
    const XmlDocument styles = ParseFragment(
        "<w:styles " + WordNs
        + "><w:style w:type=\"character\" w:styleId=\"Emphasis\"><w:name w:val=\"Emphasis\"/>"
          "<w:rPr><w:i/><w:iCs/></w:rPr></w:style>"
          "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:rPr><w:b/></w:rPr></w:style>"
          "<w:style w:type=\"character\" w:styleId=\"Loud\"><w:basedOn w:val=\"Strong\"/>"
          "<w:rPr><w:u w:val=\"single\"/></w:rPr></w:style>"
          "<w:style w:type=\"character\" w:styleId=\"Quiet\"><w:basedOn w:val=\"Loud\"/>"
          "<w:rPr><w:b w:val=\"0\"/></w:rPr></w:style>"
          "<w:style w:type=\"character\" w:styleId=\"LoopA\"><w:basedOn w:val=\"LoopB\"/>"
          "<w:rPr><w:i/></w:rPr></w:style>"
          "<w:style w:type=\"character\" w:styleId=\"LoopB\"><w:basedOn w:val=\"LoopA\"/>"
          "<w:rPr><w:b/></w:rPr></w:style>"
          "<w:style w:type=\"paragraph\" w:styleId=\"Para\"><w:rPr><w:i/></w:rPr></w:style>"
          "</w:styles>");
    TDocxReading reading;
    ReadCharacterStyles(&styles, reading.CharacterStyles);
    const quint32 B = fmtBold, I = fmtItalic, U = fmtUnderline;
    struct Case {
        const char *name;
        QByteArray props;
        quint32 fmt;
    };
    // A style's properties are laid over those of its base, and the run's own over both. "Off" has
    // to be kept apart from "not mentioned": Quiet inherits bold and underline from Loud, switches
    // bold off and so leaves U, while Loud, silent about bold, keeps it from Strong. The order of
    // the elements within the run does not matter, as "direct bold adds" shows. In the loop each
    // style counts once, giving B | I.
    const Case cases[] = {
        {"emphasis", "<w:rStyle w:val=\"Emphasis\"/>", I},
        {"strong", "<w:rStyle w:val=\"Strong\"/>", B},
        {"based on strong", "<w:rStyle w:val=\"Loud\"/>", B | U},
        {"turns its base's bold off", "<w:rStyle w:val=\"Quiet\"/>", U},
        {"a loop of bases ends", "<w:rStyle w:val=\"LoopA\"/>", B | I},
        {"direct italic off wins", "<w:rStyle w:val=\"Emphasis\"/><w:i w:val=\"0\"/>", 0},
        {"direct underline none wins", "<w:rStyle w:val=\"Loud\"/><w:u w:val=\"none\"/>", B},
        {"direct bold adds", "<w:b/><w:rStyle w:val=\"Emphasis\"/>", B | I},
        {"a paragraph style is no character style", "<w:rStyle w:val=\"Para\"/>", 0},
        {"an unknown style", "<w:rStyle w:val=\"Nothing\"/>", 0},
    };
    for (const Case &c : cases) {
        TDocxStream s("<w:p " + WordNs + ">" + WRun("ab", c.props) + "</w:p>");
        ToRoot(s);
        TRunCollector runs(reading);
        runs.Walk(s);
        // The run's text is "ab", two units, so two equal words are expected.
        EXPECT_EQ(runs.Formats, TFormatWords(2, c.fmt)) << c.name;
    }
}

TEST(DocxTitles, ChapterAndPartTitles)
{
    struct Case {
        const char *text;
        bool chapter;
        bool part;
    };
    // The opening word must stand alone, so "Chapterhouse" and "Prologues" are no titles, but case
    // and outer blanks do not matter. After "Part" comes a number in digits, words or Roman
    // numerals, or a word such as "Final"; "12b", a negative number and one too large for 32 bits
    // are refused.
    const Case cases[] = {
        {"Chapter 1", true, false},          {"  CHAPTER Seven ", true, false},
        {"Chapterhouse", false, false},      {"Prologue", true, false},
        {"Epilogue: After", true, false},    {"Prologues", false, false},
        {"Part One", false, true},           {"Part Two: The Return", false, true},
        {"Part 12", false, true},            {"Part 12b", false, false},
        {"Part 12b.", false, false},         {"Part XIV", false, true},
        {"Part Final", false, true},         {"Part Dm", false, false},
        {"Part ", false, false},             {"Party time", false, false},
        {"Part 99999999999", false, false},  {"Part -1", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsChapterTitle(QString::fromUtf8(c.text)), c.chapter) << c.text;
        EXPECT_EQ(IsPartTitle(QString::fromUtf8(c.text)), c.part) << c.text;
    }
    // "Chapter " has 8 characters and 53 more make 61, one too many; cut to 60 the same line is a
    // title. This keeps a paragraph that merely begins with the word from opening a chapter.
    const QString longTitle = QStringLiteral("Chapter ") + QString(53, u'x');
    EXPECT_FALSE(IsChapterTitle(longTitle));
    EXPECT_TRUE(IsChapterTitle(longTitle.left(60)));
    // Spaces, tabs and no-break spaces all go, inner ones too, which is how "* * *" and "***" come
    // to count as the same break.
    EXPECT_EQ(SqueezeBlanks(QStringLiteral(" * \t*\u00a0* ")), QStringLiteral("***"));
}

// The whole import, on packages written to a temporary folder.
class DocxImport : public ::testing::Test
{
protected:
    // Redirects the settings before a test creates its first project, so that the tests work on a
    // folder of their own. Without a valid temporary folder the test stops here.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetSettingsFolderForTesting(dir.filePath(QStringLiteral("settings")));
    }
    // Runs while dir still exists, so the setting, which outlives the fixture, does not go on
    // naming a folder that is about to be deleted.
    void TearDown() override { SetSettingsFolderForTesting(QString()); }

    QString Write(const QList<QPair<QString, QByteArray>> &parts)
    {
        const QString path = dir.filePath(QStringLiteral("Book%1.docx").arg(++count));
        EXPECT_TRUE(WritePackage(path, parts));
        return path;
    }

    // Leaving out the styles turns "Heading1" into a mere id with no meaning, which is how the
    // tests for missing styles are made. The numbered name gives each call a file of its own, so
    // two packages in one test do not overwrite each other.
    QString Package(const QByteArray &body, bool withStyles = true, const QByteArray &core = QByteArray())
    {
        const QString path = dir.filePath(QStringLiteral("Book%1.docx").arg(++count));
        // Document adds a section with a paragraph of its own after the body. Its words appear in
        // no expected outline, so these imports also check that section properties are not read as
        // text.
        QList<QPair<QString, QByteArray>> parts = {{QStringLiteral("word/document.xml"), Document(body)}};
        if (withStyles)
            parts.append({QStringLiteral("word/styles.xml"), HeadingStyles()});
        if (!core.isEmpty())
            parts.append({QStringLiteral("docProps/core.xml"), core});
        EXPECT_TRUE(WritePackage(path, parts));
        return path;
    }

    // The book as text: parts, chapters with their scenes, then the scenes
    // of Unused Material; a scene's lines joined by " | ".
    static QString Outline(const TNvProject &book)
    {
        // Empty parts and chapters still get their line, so a heading that lost its text shows up
        // as a difference.
        QString out;
        const auto scene = [&](const QString &lead, const TNvNode *s) {
            out += lead + s->Title + QStringLiteral(": ") + QString(s->Text()).replace(u'\n', QLatin1String(" | "))
                   + u'\n';
        };
        for (const TNvNode *c : book.RootNode->Children) {
            // Parts and chapters are siblings under the root, and a part comes before the chapters
            // it covers instead of holding them. What is not nkPart is printed as a chapter.
            out += (c->Kind == nkPart ? QStringLiteral("part ") : QStringLiteral("chapter ")) + c->Title + u'\n';
            for (const TNvNode *s : c->Children)
                scene(QStringLiteral("  "), s);
        }
        for (const TNvNode *s : book.UnusedNode->Children)
            scene(QStringLiteral("unused "), s);
        return out;
    }

    // Deleted with its contents when the fixture goes, that is after each test.
    QTemporaryDir dir;
    // Starts at 0 again for each test, along with a new folder.
    int count = 0;
};

TEST_F(DocxImport, DocumentsBecomeBooks)
{
    struct Case {
        const char *name;
        QByteArray body;
        TDocxImportOptions options;
        const char *outline;
        // Says which rule of the search for chapters applied, so that a right outline reached by
        // the wrong rule still fails.
        const char *foundBy;
        // Scenes leaves out those in Unused Material. Written counts paragraphs with text that end
        // up in a scene, used or unused; titles of chapters and parts, break lines and empty
        // paragraphs are not in it. The first case has "First.", "Sub", "More." and "Second.", so
        // 4.
        int chapters, scenes, parts, written;
    };
    // With no choice made, lines such as "* * *" and "#" end a scene and empty lines stay in the
    // text.
    const TDocxImportOptions noBreak;
    // Once a break text is given, it alone counts: "***" matches it after blanks are dropped,
    // while "#" becomes ordinary text.
    const TDocxImportOptions stars{false, QStringLiteral("* * *")};
    // Here empty lines end scenes, two in a row ending just one. A line of stars is then plain
    // text and has to be escaped, or the book would read it as a break.
    const TDocxImportOptions emptySplit{true, QString()};
    // Chapters are looked for as Heading 1, then Heading 2, then by their words, and failing that
    // all goes into one chapter. Headings that are part titles do not count: with "Part One" as
    // the sole Heading 1, the Heading 2 "Alpha" becomes the chapter. A part title in plain text
    // makes a part only when chapters too are found by words. Text before the first chapter, or
    // after a part with no chapter, goes to Unused Material.
    const Case cases[] = {
        {"Heading 1 chapters with Heading 2 inside",
         Styled("Heading1", "One") + Para("First.") + Styled("Heading2", "Sub") + Para("More.")
             + Styled("Heading1", "Two") + Para("Second."),
         noBreak,
         "chapter One\n  Scene 1: <- First. | <- **Sub** | More.\nchapter Two\n  Scene 1: <- Second.\n",
         "Heading 1 paragraphs", 2, 2, 0, 4},
        {"bold heading runs stay one bold line",
         Styled("Heading1", "One") + "<w:p><w:pPr><w:pStyle w:val=\"Heading3\"/></w:pPr>" + WRun("A ") +
             WRun("B", "<w:b/>") + WRun(" C") + "</w:p>" + Para("Text."),
         noBreak, "chapter One\n  Scene 1: <- **A B C** | Text.\n", "Heading 1 paragraphs", 1, 1, 0, 2},
        {"Heading 2 chapters without Heading 1",
         Styled("Heading2", "Alpha") + Para("a") + Styled("Heading2", "Beta") + Para("b"), noBreak,
         "chapter Alpha\n  Scene 1: <- a\nchapter Beta\n  Scene 1: <- b\n", "Heading 2 paragraphs", 2, 2, 0, 2},
        {"a Heading 1 part over Heading 2 chapters",
         Styled("Heading1", "Part One") + Styled("Heading2", "Alpha") + Para("a"), noBreak,
         "part Part One\nchapter Alpha\n  Scene 1: <- a\n", "Heading 2 paragraphs", 1, 1, 1, 1},
        {"chapters found by their words",
         Para("Title page") + Para("Prologue") + Para("p") + Para("Chapter 1") + Para("Chapterhouse rules.")
             + Para("Part Three") + Para("Chapter 2") + Para("c2") + Para("Epilogue: After") + Para("e"),
         noBreak,
         "chapter Prologue\n  Scene 1: <- p\nchapter Chapter 1\n  Scene 1: <- Chapterhouse rules.\npart Part Three\n"
         "chapter Chapter 2\n  Scene 1: <- c2\nchapter Epilogue: After\n  Scene 1: <- e\n"
         "unused Before the first chapter: <- Title page\n",
         "lines beginning \"Chapter\"", 4, 4, 1, 5},
        {"a plain part line is no part when chapters are headings",
         Styled("Heading1", "One") + Para("Part Three") + Para("Part 12b"), noBreak,
         "chapter One\n  Scene 1: <- Part Three | Part 12b\n", "Heading 1 paragraphs", 1, 1, 0, 2},
        {"no chapters at all",
         Para("Just") + Para("words."), noBreak, "chapter Chapter 1\n  Scene 1: <- Just | words.\n",
         "none found: everything is in one chapter", 1, 1, 0, 2},
        {"only part headings",
         Para("Opening") + Styled("Heading1", "Part One") + Para("a") + Styled("Heading1", "Part Two") + Para("b"),
         noBreak,
         "chapter Chapter 1\n  Scene 1: <- Opening\npart Part One\npart Part Two\nunused After Part One: <- a\n"
         "unused After Part Two: <- b\n",
         "none found: everything is in one chapter", 1, 1, 2, 3},
        {"title page before the first chapter",
         Para("My Book") + Para("* * *") + Para("By Me") + Styled("Heading1", "One") + Para("x"), noBreak,
         "chapter One\n  Scene 1: <- x\nunused Before the first chapter: <- My Book | By Me\n",
         "Heading 1 paragraphs", 1, 1, 0, 3},
        {"break lines without options",
         Styled("Heading1", "C") + Para("a") + Para("* * *") + Para("b") + Para("#") + Para("c"), noBreak,
         "chapter C\n  Scene 1: <- a\n  Scene 2: <- b\n  Scene 3: <- c\n", "Heading 1 paragraphs", 1, 3, 0, 3},
        {"break text compared without blanks",
         Styled("Heading1", "C") + Para("a") + Para("***") + Para("b") + Para("#") + Para("c"), stars,
         "chapter C\n  Scene 1: <- a\n  Scene 2: <- b | # | c\n", "Heading 1 paragraphs", 1, 2, 0, 4},
        {"empty lines split and break lines are escaped",
         Styled("Heading1", "C") + Para("a") + Para("") + Para("") + Para("* * *") + Para("b"), emptySplit,
         "chapter C\n  Scene 1: <- a\n  Scene 2: <- \\* \\* \\* | b\n", "Heading 1 paragraphs", 1, 2, 0, 3},
        {"empty lines kept inside a scene, dropped at its ends",
         Styled("Heading1", "C") + Para("") + Para("a") + Para("") + Para("") + Para("") + Para("b") + Para("")
             + Para(""),
         noBreak, "chapter C\n  Scene 1: <- a |  |  |  | b\n", "Heading 1 paragraphs", 1, 1, 0, 2},
        {"a bordered empty paragraph ends a scene",
         Styled("Heading1", "C") + Para("a") + Para("", "<w:pBdr><w:bottom w:val=\"single\"/></w:pBdr>")
             + Para("b"),
         noBreak, "chapter C\n  Scene 1: <- a\n  Scene 2: <- b\n", "Heading 1 paragraphs", 1, 2, 0, 2},
        {"a rule shape is a divider when empty lines split",
         Styled("Heading1", "C") + Para("a")
             + "<w:p><w:r><w:pict><v:rect xmlns:v=\"v\" xmlns:o=\"o\" o:hr=\"t\"/></w:pict></w:r></w:p>" + Para("b"),
         emptySplit, "chapter C\n  Scene 1: <- a | -> \u2500\u2500\u2500\u2500\u2500\u2500 <- | b\n",
         "Heading 1 paragraphs", 1, 1, 0, 3},
        {"alignment and scene headings",
         Styled("Heading1", "C") + Para("Body") + Para("The End", "<w:jc w:val=\"center\"/>")
             + Para("Signed", "<w:jc w:val=\"end\"/>") + Para("Wide", "<w:jc w:val=\"both\"/>")
             + Styled("SceneHeading2", "Morning", "<w:jc w:val=\"center\"/>") + Styled("SceneHeading1", "")
             + Styled("SceneHeading3", "Night"),
         noBreak, "chapter C\n  Scene 1: <- Body | -> The End <- | -> Signed -> | Wide | ##>> Morning | ###> Night\n",
         "Heading 1 paragraphs", 1, 1, 0, 6},
        {"tables and content controls in reading order",
         Styled("Heading1", "C") + "<w:tbl><w:tr><w:tc>" + Para("cell one") + "</w:tc><w:tc>" + Para("cell two")
             + "</w:tc></w:tr></w:tbl><w:sdt><w:sdtContent>" + Para("control") + "</w:sdtContent></w:sdt>",
         noBreak, "chapter C\n  Scene 1: <- cell one | cell two | control\n", "Heading 1 paragraphs", 1, 1, 0, 3},
        {"outline level on the paragraph itself",
         Para("Direct", "<w:outlineLvl w:val=\"0\"/>") + Para("x"), noBreak, "chapter Direct\n  Scene 1: <- x\n",
         "Heading 1 paragraphs", 1, 1, 0, 1},
    };
    for (const Case &c : cases) {
        TNvProject book;
        TDocxImportStats stats;
        // A leftover from an earlier import; the exact count expected below proves that ImportDocx
        // starts the stats afresh instead of adding to them.
        stats.Chapters = 99;
        ImportDocx(Package(c.body), book, c.options, stats);
        // Compared as UTF-8 strings, which the test framework prints readably when they differ.
        EXPECT_EQ(Outline(book).toStdString(), c.outline) << c.name;
        EXPECT_EQ(stats.ChaptersFoundBy, QString::fromUtf8(c.foundBy)) << c.name;
        EXPECT_EQ(stats.Chapters, c.chapters) << c.name;
        EXPECT_EQ(stats.Scenes, c.scenes) << c.name;
        EXPECT_EQ(stats.Parts, c.parts) << c.name;
        EXPECT_EQ(stats.ParagraphsWritten, c.written) << c.name;
        // Formatting in these cases can all be written as markup; the opposite has a test of its
        // own.
        EXPECT_EQ(stats.TangledParagraphs, 0) << c.name;
    }
}

TEST_F(DocxImport, TheImportedBookSavesAndOpensAgain)
{
    const QByteArray core = "<cp:coreProperties xmlns:cp=\"cp\" xmlns:dc=\"dc\"><dc:creator>Ann</dc:creator>"
                            "</cp:coreProperties>";
    TNvProject book;
    TDocxImportStats stats;
    // Mixes what has to survive a save: a part over chapters, an empty line that splits scenes,
    // bold text, literal stars, a scene heading, a centred line and text for Unused Material. The
    // Heading 1 is a part title, so chapters are the Heading 2 paragraphs, and the Heading 3 below
    // them is kept as a bold line.
    ImportDocx(Package(Para("Title page") + Styled("Heading1", "Part One") + Styled("Heading2", "Start")
                           + "<w:p>" + WRun("Bold", "<w:b/>") + WRun(" and *stars*") + "</w:p>" + Para("")
                           + Para("Next scene") + Styled("SceneHeading1", "Inside") + Styled("Heading3", "Small")
                           + Para("The End", "<w:jc w:val=\"center\"/>") + Styled("Heading2", "Second")
                           + Para("Last."),
                       true, core),
               book, TDocxImportOptions{true, QString()}, stats);
    // Taken as text now, because the book is cleared before the comparison.
    const QString before = Outline(book);
    EXPECT_EQ(before.toStdString(),
              "part Part One\nchapter Start\n  Scene 1: <- **Bold** and \\*stars\\*\n"
              "  Scene 2: <- Next scene | #> Inside | <- **Small** | -> The End <-\nchapter Second\n"
              "  Scene 1: <- Last.\nunused Before the first chapter: <- Title page\n");
    const QString folder = dir.filePath(QStringLiteral("Imported.tmblproj"));
    ASSERT_NO_THROW(book.SaveAs(folder));
    // Emptied before the second project loads, so that what is compared can only have come from
    // the folder.
    book.Clear();
    TNvProject reopened;
    ASSERT_NO_THROW(reopened.LoadFromFolder(folder, {}));
    EXPECT_EQ(Outline(reopened).toStdString(), before.toStdString());
    EXPECT_EQ(reopened.Author, QStringLiteral("Ann"));
    // Splitting at empty lines leaves the book without a break text, and that emptiness must come
    // back from disk as well.
    EXPECT_EQ(reopened.SceneBreak, QString());
    reopened.Clear();
}

TEST_F(DocxImport, SceneBreakAndAuthorFollowTheDocument)
{
    // Two titles in one part: the later one is used.
    const QByteArray core = "<cp:coreProperties xmlns:cp=\"cp\" xmlns:dc=\"dc\"><dc:title> First </dc:title>"
                            "<dc:creator>A. Writer</dc:creator><dc:title>The Title</dc:title></cp:coreProperties>";
    struct Case {
        TDocxImportOptions options;
        QString sceneBreak;
    };
    // Default options leave the break the book already had, "***". Splitting at empty lines clears
    // it, unless a break text is given too; that one wins and is stored without its outer blanks.
    const Case cases[] = {
        {{false, QString()}, QStringLiteral("***")},
        {{true, QString()}, QString()},
        {{true, QStringLiteral(" ~ ")}, QStringLiteral("~")},
    };
    for (const Case &c : cases) {
        TNvProject book;
        // Set before the import so that "left alone" and "cleared" can be told apart.
        book.SceneBreak = QStringLiteral("***");
        TDocxImportStats stats;
        ImportDocx(Package(Para("x"), true, core), book, c.options, stats);
        EXPECT_EQ(book.SceneBreak, c.sceneBreak);
        EXPECT_EQ(stats.Title, QStringLiteral("The Title"));
        EXPECT_EQ(stats.Author, QStringLiteral("A. Writer"));
        EXPECT_EQ(book.Author, QStringLiteral("A. Writer"));
    }
}

TEST_F(DocxImport, FormattingTheMarkupCannotHoldIsCountedAsTangled)
{
    TNvProject book;
    TDocxImportStats stats;
    // Italic is written between stars, but a star right after a backslash reads as an escaped one,
    // so an italic backslash has no closing mark. The paragraph is then written without its
    // formatting: it counts once as tangled, still counts as written, and its text is complete.
    ImportDocx(Package(Styled("Heading1", "C") + "<w:p>" + WRun("C:") + WRun("\\", "<w:i/>") + "</w:p>"), book,
               TDocxImportOptions(), stats);
    EXPECT_EQ(stats.TangledParagraphs, 1);
    EXPECT_EQ(stats.ParagraphsWritten, 1);
    EXPECT_EQ(book.GetChapter(0)->GetChild(0)->Text(), QStringLiteral("<- C:\\"));
}

TEST_F(DocxImport, MissingStylesAndCorePropertiesAreNoError)
{
    TNvProject book;
    TDocxImportStats stats;
    // The heading's id means nothing without a styles part, so its text stays an ordinary first
    // line and the search for chapters finds none. With no core properties the title is simply
    // empty.
    ImportDocx(Package(Styled("Heading1", "Not a chapter") + Para("x"), false), book, TDocxImportOptions(), stats);
    EXPECT_EQ(stats.ChaptersFoundBy, QStringLiteral("none found: everything is in one chapter"));
    EXPECT_EQ(Outline(book), QStringLiteral("chapter Chapter 1\n  Scene 1: <- Not a chapter | x\n"));
    EXPECT_TRUE(stats.Title.isEmpty());
}

TEST_F(DocxImport, FilesThatAreNoWordDocumentsAreRefused)
{
    // Five ways to be no usable document follow: plain text under the right suffix, a package
    // without the main part, a main part without a body, XML that breaks off, and XML that
    // declares an entity of its own. A missing file is tried last.
    const QString text = dir.filePath(QStringLiteral("notes.docx"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some text, not a package\n");
    }
    const QString noDocument = dir.filePath(QStringLiteral("other.docx"));
    ASSERT_TRUE(WritePackage(noDocument, {{QStringLiteral("word/styles.xml"), HeadingStyles()}}));
    const QString noBody = dir.filePath(QStringLiteral("nobody.docx"));
    ASSERT_TRUE(WritePackage(noBody, {{QStringLiteral("word/document.xml"), "<w:document " + WordNs + "/>"}}));
    const QString badXml = dir.filePath(QStringLiteral("bad.docx"));
    ASSERT_TRUE(WritePackage(badXml, {{QStringLiteral("word/document.xml"), "<w:document><w:body>"}}));
    const QString entity = dir.filePath(QStringLiteral("entity.docx"));
    ASSERT_TRUE(WritePackage(entity, {{QStringLiteral("word/document.xml"),
                                       "<!DOCTYPE d [<!ENTITY e \"boom\">]><d>&e;</d>"}}));

    // Each file gets a new book and new stats, so one refusal cannot affect the next.
    const auto import = [](const QString &path) {
        return MessageOf([&] {
            TNvProject book;
            TDocxImportStats stats;
            ImportDocx(path, book, TDocxImportOptions(), stats);
        });
    };
    // Failures met while opening or parsing share this opening, with the cause in brackets. A
    // package that can be read but lacks the document or its body gets a sentence of its own.
    const QString lead = QStringLiteral("This file can't be read as a Word document (");
    const QString plain = import(text);
    EXPECT_TRUE(plain.startsWith(lead) && plain.endsWith(u')')) << plain.toStdString();
    // The 1 is the closing bracket: a longer message proves that a cause stands between the
    // brackets, whatever its wording.
    EXPECT_GT(plain.size(), lead.size() + 1);
    EXPECT_EQ(import(noDocument), QStringLiteral("This file is not a Word (.docx) document."));
    EXPECT_EQ(import(noBody), QStringLiteral("This Word document has no text."));
    EXPECT_TRUE(import(badXml).startsWith(lead));
    EXPECT_TRUE(import(entity).startsWith(lead));
    EXPECT_TRUE(import(dir.filePath(QStringLiteral("missing.docx"))).startsWith(lead));
}

TEST_F(DocxImport, WhatTheBookCannotHoldIsCountedNotRead)
{
    // The same kind of content comes in two notations: DrawingML with a blip here, the older VML
    // with imagedata below. Both must count as pictures.
    const QByteArray picture =
        "<w:r><w:drawing><wp:inline xmlns:wp=\"wp\"><a:graphic xmlns:a=\"a\"><a:graphicData>"
        "<pic:pic xmlns:pic=\"pic\"><a:blip r:embed=\"rId5\" xmlns:r=\"r\"/></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    const QByteArray vmlPicture =
        "<w:r><w:pict><v:shape xmlns:v=\"v\"><v:imagedata r:id=\"rId6\" xmlns:r=\"r\"/></v:shape></w:pict></w:r>";
    // One text box written twice, as a modern choice and as a fallback for older programs. It must
    // count once, and "boxed" must appear in no scene.
    const QByteArray textBox =
        "<w:r><mc:AlternateContent xmlns:mc=\"mc\"><mc:Choice Requires=\"wps\"><w:drawing><wps:wsp xmlns:wps=\"wps\">"
        "<wps:txbx><w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp>"
        "</w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape xmlns:v=\"v\"><v:textbox><w:txbxContent><w:p><w:r>"
        "<w:t>boxed</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>"
        "</mc:AlternateContent></w:r>";
    // Also a VML shape, but marked as a horizontal rule, so it is no picture. With default options
    // it ends the scene, whereas it becomes a divider line when empty lines split.
    const QByteArray rule = "<w:r><w:pict><v:rect xmlns:v=\"v\" xmlns:o=\"o\" o:hr=\"t\"/></w:pict></w:r>";
    // The last paragraph repeats the picture and a footnote inside a tracked deletion. Deleted
    // things are not left out by the import, since the writer had removed them already, so the
    // counts stay at 2 pictures (one of each notation) and 2 notes (one footnote, one endnote).
    // The comment counts by its reference, not by the start of its range as well.
    const QByteArray body =
        Styled("Heading1", "C") + "<w:p>" + WRun("Before ") + picture + WRun("after.")
        + "<w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:endnoteReference w:id=\"2\"/></w:r></w:p>"
        + "<w:p>" + vmlPicture + textBox + WRun("Said.") + "<w:commentRangeStart w:id=\"0\"/>"
        + "<w:r><w:commentReference w:id=\"0\"/></w:r></w:p>" + "<w:p>" + rule + "</w:p>"
        + "<w:p><w:del w:id=\"9\">" + picture + "<w:r><w:footnoteReference w:id=\"3\"/></w:r></w:del>"
        + WRun("Next.") + "</w:p>";
    TNvProject book;
    TDocxImportStats stats;
    ImportDocx(Package(body), book, TDocxImportOptions(), stats);
    EXPECT_EQ(Outline(book).toStdString(), "chapter C\n  Scene 1: <- Before after. | Said.\n  Scene 2: <- Next.\n");
    EXPECT_EQ(stats.PicturesLeftOut, 2);
    EXPECT_EQ(stats.NotesLeftOut, 2);
    EXPECT_EQ(stats.CommentsLeftOut, 1);
    EXPECT_EQ(stats.TextBoxesLeftOut, 1);
}

TEST_F(DocxImport, PackagesBeyondWhatABookHoldsAreRefusedWithAReason)
{
    // 20 << 20 is 20,971,520 equal bytes, which pack down to a tiny fraction of that: far beyond
    // what real text does.
    const QByteArray big(20 << 20, 'a');
    const QByteArray sixty(60, 'w');
    TDocxLimits noPackingTest;
    // Moves the size from which packing is judged out of reach. Otherwise the big run would be
    // refused for its packing and never get as far as the paragraph limit tested with it.
    noPackingTest.RatioCheckFrom = std::numeric_limits<qint64>::max();
    TDocxLimits shortParagraphs = noPackingTest;
    shortParagraphs.MaxParagraphText = 1 << 20;
    TDocxLimits littleText;
    // Two paragraphs of 60 characters make 120. Neither is over 100 alone, so the limit must apply
    // to the sum over the document.
    littleText.MaxText = 100;
    TDocxLimits shortParagraph;
    // Two runs of 30 characters pass one by one, but their paragraph holds 60.
    shortParagraph.MaxParagraphText = 50;
    TDocxLimits fewParagraphs;
    fewParagraphs.MaxParagraphs = 3;
    TDocxLimits smallParts;
    smallParts.MaxPartBytes = 1000;
    struct Case {
        const char *name;
        QByteArray body;
        TDocxLimits limits;
        // A piece of the message, not the whole; the common opening is checked separately. Sizes
        // under a megabyte are shown as 1 MB, as in the last case, where 2000 bytes meet a limit
        // of 1000.
        const char *reason;
    };
    const Case cases[] = {
        {"one run packed far more tightly than any text", "<w:p>" + WRun(big) + "</w:p>", TDocxLimits(),
         "The part \"word/document.xml\" unpacks to 21 MB from only"},
        {"padding between the paragraphs", Para("x") + QByteArray(20 << 20, ' ') + Para("y"), TDocxLimits(),
         "which no real document does."},
        {"a paragraph longer than any book, found as it is read", "<w:p>" + WRun(big) + "</w:p>", shortParagraphs,
         "The document holds a stretch of more than 4 MB of text, which no book does."},
        {"more text than a book", Para(sixty) + Para(sixty), littleText,
         "The document holds more than 100 characters of text, far more than any book."},
        {"a paragraph of many runs", "<w:p>" + WRun(sixty.left(30)) + WRun(sixty.left(30)) + "</w:p>", shortParagraph,
         "A paragraph of the document holds more than 50 characters"},
        {"more paragraphs than a book", Para("a") + Para("b") + Para("c") + Para("d"), fewParagraphs,
         "The document holds more than 3 paragraphs, far more than any book."},
        {"parts larger than allowed", Para(QByteArray(2000, 'z')), smallParts,
         "The document unpacks to 1 MB, far more than any book holds; at most 1 MB are read."},
    };
    for (const Case &c : cases) {
        const QString message = MessageOf([&] {
            TNvProject book;
            TDocxImportStats stats;
            ImportDocx(Package(c.body), book, TDocxImportOptions(), stats, c.limits);
        });
        EXPECT_TRUE(message.startsWith(QStringLiteral("This file can't be read as a Word document (")))
            << c.name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.reason))) << c.name << ": " << message.toStdString();
    }

    // Styles too large to be real are passed over like damaged ones.
    TDocxLimits smallStyles;
    // The main part is longer than 100 bytes too and is still read, so this limit touches the side
    // parts alone. An oversized styles part leads to the same result as a missing one: the import
    // succeeds, but no heading is recognised.
    smallStyles.MaxSmallPartBytes = 100;
    TNvProject book;
    TDocxImportStats stats;
    ImportDocx(Package(Styled("Heading1", "C") + Para("x")), book, TDocxImportOptions(), stats, smallStyles);
    EXPECT_EQ(stats.ChaptersFoundBy, QStringLiteral("none found: everything is in one chapter"));
}

TEST_F(DocxImport, PartsLeaveNoTemporaryFilesBehind)
{
    // The process number in the name keeps files of another test run on the same machine out of
    // the count.
    const QString prefix = QStringLiteral("kalimport") + QString::number(QCoreApplication::applicationPid());
    const auto leftovers = [&] {
        return QDir::temp().entryList({prefix + u'*'}, QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    const QString path = Package(Para("x"), false);
    // Checked first, since a file already lying there would make the check at the end meaningless.
    ASSERT_TRUE(leftovers().isEmpty());
    // A part that is not in the package is an ordinary answer, an empty optional, because styles
    // may be missing. A part name that climbs out with ".." is an error and raises, as the last
    // line checks.
    EXPECT_FALSE(ReadDocxPart(path, QStringLiteral("word/styles.xml")).has_value());
    const std::optional<XmlDocument> document = ReadDocxPart(path, QStringLiteral("word/document.xml"));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->root.localName(), QStringLiteral("document"));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_THROW(ReadDocxPart(path, QStringLiteral("../word/document.xml")), EInOutError);
}

// A document as LibreOffice writes it, as Word and as RTF, from its own
// text format: a tracked deletion and insertion, emphasis by character
// style, a picture in the line and one floating beside it.
TEST_F(DocxImport, WhatLibreOfficeWritesComesInAsTheWriterLeftIt)
{
    // Looked up on the search path; without the program the test counts as skipped, not as failed.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    // The picture is embedded as base64, so the single source file needs nothing beside it.
    const QByteArray image = "<draw:image><office:binary-data>" + png.toBase64() + "</office:binary-data></draw:image>";
    const QByteArray info = "<office:change-info><dc:creator>A</dc:creator><dc:date>2024-01-01T10:00:00</dc:date>"
                            "</office:change-info>";
    // In this format deleted words live in the list of tracked changes, with a mere marker in the
    // paragraph, while inserted words stand in the paragraph between two markers. Read correctly,
    // the first paragraph is "Kept start kept end inserted." and "GONE WORDS" appears nowhere.
    // Emphasis is given only through character styles, so it is lost unless the import follows
    // them.
    const QByteArray source =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.3\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:styles>"
        "<style:style style:name=\"Emphasis\" style:family=\"text\"><style:text-properties fo:font-style=\"italic\"/>"
        "</style:style><style:style style:name=\"Strong_20_Emphasis\" style:display-name=\"Strong Emphasis\" "
        "style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style></office:styles>"
        "<office:body><office:text><text:tracked-changes>"
        "<text:changed-region text:id=\"d\"><text:deletion>" + info + "<text:p>GONE WORDS </text:p>"
        "</text:deletion></text:changed-region>"
        "<text:changed-region text:id=\"i\"><text:insertion>" + info + "</text:insertion></text:changed-region>"
        "</text:tracked-changes>"
        "<text:h text:outline-level=\"1\">Chapter One</text:h>"
        "<text:p>Kept start <text:change text:change-id=\"d\"/>kept end <text:change-start text:change-id=\"i\"/>"
        "inserted<text:change-end text:change-id=\"i\"/>.</text:p>"
        "<text:p>She was <text:span text:style-name=\"Emphasis\">very</text:span> and "
        "<text:span text:style-name=\"Strong_20_Emphasis\">firm</text:span>.</text:p>"
        "<text:p>In the line <draw:frame draw:name=\"Inline\" text:anchor-type=\"as-char\" svg:width=\"2cm\" "
        "svg:height=\"1cm\">" + image + "</draw:frame> and on.</text:p>"
        "<text:p><draw:frame draw:name=\"Float\" text:anchor-type=\"paragraph\" svg:x=\"1cm\" svg:y=\"0cm\" "
        "svg:width=\"2cm\" svg:height=\"1cm\">" + image + "</draw:frame>Beside a floating picture.</text:p>"
        "</office:text></office:body></office:document>";
    const QString fodt = dir.filePath(QStringLiteral("written.fodt"));
    {
        QFile f(fodt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(source);
    }
    // A profile of its own keeps the conversion apart from a LibreOffice the user may have
    // running, which would otherwise take over the request.
    QTemporaryDir profile;
    const auto convert = [&](const QString &type) {
        QProcess run;
        run.start(office, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--convert-to"), type, QStringLiteral("--outdir"),
                           dir.path(), fodt});
        // Waits up to two minutes, as a first start has to set up the new profile.
        EXPECT_TRUE(run.waitForFinished(120000)) << "LibreOffice did not finish";
        // The converter names its output after the source file with the new suffix, so both
        // formats land beside the source without clashing.
        const QString out = dir.filePath(QStringLiteral("written.") + type);
        EXPECT_TRUE(QFileInfo::exists(out)) << run.readAllStandardError().toStdString();
        return out;
    };

    // Shared by both halves, so Word and RTF are held to the same text; for the Word outline the
    // line feeds become " | ".
    const QString kept = QStringLiteral("Kept start kept end inserted.\nShe was *very* and **firm**.\n");
    {
        SCOPED_TRACE("Word");
        TNvProject book;
        TDocxImportStats stats;
        // The two blanks in "In the line  and on." are the ones that stood on either side of the
        // picture. Both pictures, in the line and floating, are counted as left out.
        ImportDocx(convert(QStringLiteral("docx")), book, TDocxImportOptions(), stats);
        EXPECT_EQ(Outline(book), QStringLiteral("chapter Chapter One\n  Scene 1: <- ")
                                     + QString(kept).replace(u'\n', QLatin1String(" | "))
                                     + QStringLiteral("In the line  and on. | Beside a floating picture.\n"));
        EXPECT_EQ(stats.PicturesLeftOut, 2);
    }
    {
        SCOPED_TRACE("RTF");
        QFile rtf(convert(QStringLiteral("rtf")));
        ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
        QTemporaryDir pictures;
        TRtfPictures saved;
        int skipped = 0;
        // RTF gives running text instead of a book, so the heading is a bold line and not a
        // chapter title.
        const QString text = RtfToText(rtf.readAll(), false, pictures.path(), &saved, skipped, false);
        EXPECT_EQ(text, QStringLiteral("**Chapter One**\n") + kept
                            + QStringLiteral("In the line  and on.\nBeside a floating picture."));
        // Unlike the Word import, this one saves the pictures to the folder it is given: both
        // arrive and none is skipped, though the text shows no trace of them.
        EXPECT_EQ(saved.size(), 2);
        EXPECT_EQ(skipped, 0);
    }
}

} // namespace
