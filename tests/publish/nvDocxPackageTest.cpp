// The Word writer: runs and paragraphs as WordprocessingML, and whole
// packages written to disk, unzipped and parsed again.
#include "nvDocx.h"

#include "PublishTestSupport.h"
#include "XmlTree.h"
#include "nvProject.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace publishtest;

namespace {

// Text is wrapped in this opening tag so that leading and trailing blanks survive in Word, which
// may drop them without xml:space. The expected strings below share it, so a change to how runs
// open their text shows up across the tests.
const QString Preserve = QStringLiteral("<w:t xml:space=\"preserve\">");

// RunXml is compared as exact text, so the order of the properties inside w:rPr counts as much as
// their presence. WordprocessingML fixes that order: here bold, italic, colour, then underline.
TEST(WordRuns, FormatWordsBecomeRunProperties)
{
    // One number carries the whole format. Bold, italic and underline are flags, while colour,
    // highlight and size are small numbers shifted to bits 4, 8 and 16. Highlight 5 is therefore
    // 5u << 8, not five separate flags.
    const quint32 red = 1u << 4;
    const quint32 highlight1 = 1u << 8;
    const quint32 highlight5 = 5u << 8;
    const quint32 size110 = 110u << 16;
    struct Case
    {
        QString text;
        quint32 fmt;
        // Colours and highlights are written only when this is true. With false, a run that is
        // merely red gets no w:rPr at all, whereas a run with only a size still gets an empty one.
        bool keep;
        // A tab becomes one space; line feed, carriage return and other control codes vanish, so
        // "here\nline\rend" reads "herelineend". Empty text gives an empty string even when bold,
        // so no hollow runs reach the document. Highlight 1 uses Word's named yellow, highlight 5
        // a shading fill.
        QString xml;
    } cases[] = {
        {QStringLiteral("a<b&c>\"d'"), 0, false,
         QStringLiteral("<w:r>") + Preserve + QStringLiteral("a&lt;b&amp;c&gt;&quot;d'</w:t></w:r>")},
        {QStringLiteral("tab\there\nline\rend\x01"), 0, false,
         QStringLiteral("<w:r>") + Preserve + QStringLiteral("tab herelineend</w:t></w:r>")},
        {QStringLiteral("x"), fmtBold | fmtItalic | fmtUnderline, false,
         QStringLiteral("<w:r><w:rPr><w:b/><w:bCs/><w:i/><w:iCs/><w:u w:val=\"single\"/></w:rPr>") + Preserve
             + QStringLiteral("x</w:t></w:r>")},
        {QStringLiteral("x"), red, false, QStringLiteral("<w:r>") + Preserve + QStringLiteral("x</w:t></w:r>")},
        {QStringLiteral("x"), red | fmtUnderline, true,
         QStringLiteral("<w:r><w:rPr><w:color w:val=\"D01C1C\"/><w:u w:val=\"single\"/></w:rPr>") + Preserve
             + QStringLiteral("x</w:t></w:r>")},
        {QStringLiteral("x"), highlight1, true,
         QStringLiteral("<w:r><w:rPr><w:highlight w:val=\"yellow\"/></w:rPr>") + Preserve
             + QStringLiteral("x</w:t></w:r>")},
        {QStringLiteral("x"), highlight5, true,
         QStringLiteral("<w:r><w:rPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFC27A\"/></w:rPr>")
             + Preserve + QStringLiteral("x</w:t></w:r>")},
        {QStringLiteral("x"), size110, false,
         QStringLiteral("<w:r><w:rPr/>") + Preserve + QStringLiteral("x</w:t></w:r>")},
        {QString(), fmtBold, true, QString()},
        // A soft line break inside a paragraph is Word's own line break.
        {QStringLiteral("one\u2028two"), fmtItalic, false,
         QStringLiteral("<w:r><w:rPr><w:i/><w:iCs/></w:rPr>") + Preserve + QStringLiteral("one</w:t><w:br/>") + Preserve
             + QStringLiteral("two</w:t></w:r>")},
        {QStringLiteral("\u2028\u2028end\u2028"), 0, false,
         QStringLiteral("<w:r><w:br/><w:br/>") + Preserve + QStringLiteral("end</w:t><w:br/></w:r>")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RunXml(c.text, c.fmt, c.keep), c.xml) << c.text.toStdString();
    // The escaping helper on its own follows the same rules as in runs: the tab turns into the
    // trailing space and the line feed is dropped.
    EXPECT_EQ(DocxEscape(QStringLiteral("<&>\"\t\n")), QStringLiteral("&lt;&amp;&gt;&quot; "));
    // The link mark splits the paragraph into two runs, "a " and "b". Neither the mark nor its
    // target may show up in the output, and the blank before the link must stay.
    EXPECT_EQ(ParagraphRunsXml(QStringLiteral("a {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}b{/link}"), false),
              QStringLiteral("<w:r>") + Preserve + QStringLiteral("a </w:t></w:r><w:r>") + Preserve
                  + QStringLiteral("b</w:t></w:r>"))
        << "linked text is an ordinary run";
}

// The body one writer produced after one call, as text.
template <typename F>
QString Body(const TNvDocxOptions &o, F &&call)
{
    // A fresh writer for each call keeps state such as NotesStarted or the picture list from
    // leaking from one case into the next.
    TBodyWriter w(o);
    call(w);
    return QString::fromUtf8(w.Xml());
}

TEST(WordBody, ParagraphKindsAndNotesIndents)
{
    TNvDocxOptions o = DefaultDocxOptions();
    TNvDocxOptions notes = o;
    notes.NotesMode = true;
    struct Case
    {
        TDocParaKind kind;
        int level;
        bool sceneNotes;
        // Indents are in twips, 1440 to the inch. A block moves in 567, about one centimetre, per
        // level: level 2 gives 1134. Scene notes add 360 on top, so level 1 there gives 360 + 567
        // = 927. Style, indent and alignment must keep this order inside w:pPr.
        QString props;
    } cases[] = {
        {pkNormal, 0, false, QString()},
        {pkFlush, 0, false, QStringLiteral("<w:pPr><w:ind w:firstLine=\"0\"/></w:pPr>")},
        {pkCentred, 0, false, QStringLiteral("<w:pPr><w:ind w:firstLine=\"0\"/><w:jc w:val=\"center\"/></w:pPr>")},
        {pkBlock, 2, false, QStringLiteral("<w:pPr><w:ind w:left=\"1134\" w:firstLine=\"0\"/></w:pPr>")},
        {pkHeading, 3, false, QStringLiteral("<w:pPr><w:pStyle w:val=\"SceneHeading3\"/></w:pPr>")},
        {pkCentredHeading, 1, false,
         QStringLiteral("<w:pPr><w:pStyle w:val=\"SceneHeading1\"/><w:jc w:val=\"center\"/></w:pPr>")},
        {pkRight, 0, false, QStringLiteral("<w:pPr><w:ind w:firstLine=\"0\"/><w:jc w:val=\"right\"/></w:pPr>")},
        {pkNormal, 0, true, QStringLiteral("<w:pPr><w:ind w:left=\"360\" w:firstLine=\"0\"/></w:pPr>")},
        {pkBlock, 1, true, QStringLiteral("<w:pPr><w:ind w:left=\"927\" w:firstLine=\"0\"/></w:pPr>")},
        {pkCentredHeading, 2, true,
         QStringLiteral("<w:pPr><w:pStyle w:val=\"SceneHeading2\"/><w:ind w:left=\"360\" w:firstLine=\"0\"/>"
                        "<w:jc w:val=\"center\"/></w:pPr>")},
    };
    for (const Case &c : cases) {
        const QString xml = Body(c.sceneNotes ? notes : o, [&](TBodyWriter &w) {
            // InSceneNotes is set by hand because no exporter runs here to switch it on. The case
            // also picks the options with NotesMode, so the indent is tested with both in force.
            w.InSceneNotes = c.sceneNotes;
            w.Para(c.kind, c.level, QStringLiteral("T"));
        });
        EXPECT_EQ(xml, QStringLiteral("<w:p>") + c.props + QStringLiteral("<w:r>") + Preserve
                           + QStringLiteral("T</w:t></w:r></w:p>\n"))
            << int(c.kind) << " " << c.sceneNotes;
    }
    // An empty paragraph is a bare w:p, without properties or runs. A scene break made only of
    // blanks ends up the same, losing the spacing and centring that a visible break gets.
    EXPECT_EQ(Body(o, [](TBodyWriter &w) { w.Para(pkEmpty, 0, QString()); }), QStringLiteral("<w:p/>\n"));
    EXPECT_EQ(Body(o, [](TBodyWriter &w) { w.SceneBreak(QStringLiteral("  ")); }), QStringLiteral("<w:p/>\n"));
    EXPECT_EQ(Body(o, [](TBodyWriter &w) { w.SceneBreak(QStringLiteral("* *")); }),
              QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"240\" w:after=\"240\"/><w:ind w:firstLine=\"0\"/>"
                             "<w:jc w:val=\"center\"/></w:pPr><w:r>")
                  + Preserve + QStringLiteral("* *</w:t></w:r></w:p>\n"));
}

TEST(WordBody, NotesHeadingsDrawARuleAboveAllButTheFirstChapter)
{
    TNvDocxOptions o = DefaultDocxOptions();
    o.NotesMode = true;
    // The size is pinned before sizes are checked. Word counts w:sz in half points, so 36 below
    // means 18 pt and 30 means 15 pt.
    o.FontSize = 12;
    const QString xml = Body(o, [](TBodyWriter &w) {
        w.SubtitleText = QStringLiteral("Chapter and Scene Notes");
        w.NoteTitle(QStringLiteral("Book"));
        w.NoteHeading(QStringLiteral("One"), true);
        // The test raises this flag itself between the two chapters. The first heading is written
        // before it is set and must have no border; the second comes after and must have one.
        w.NotesStarted = true;
        w.NoteHeading(QStringLiteral("Two"), true);
        w.NoteHeading(QStringLiteral("Scene"), false);
    });
    // The writer returns bare paragraphs, which are not a document on their own, so they are
    // parsed under a root that declares the prefixes. The lists from All point into this tree, so
    // it has to stay in a variable while they are used.
    const XmlDocument doc = ParseWordFragment(xml);
    const auto paras = All(doc.root, QStringLiteral("w:p"));
    // Title, subtitle, two chapters and a scene. This has to be an ASSERT, since the lines below
    // index the list without checking.
    ASSERT_EQ(paras.size(), 5);
    // Title 18 pt, chapter headings 15 pt, both in the title colour.
    EXPECT_EQ(All(*paras[0], QStringLiteral("w:sz"))[0]->attribute(u"w:val"), QStringLiteral("36"));
    EXPECT_EQ(All(*paras[1], QStringLiteral("w:t"))[0]->textContent(), QStringLiteral("Chapter and Scene Notes"));
    EXPECT_FALSE(All(*paras[1], QStringLiteral("w:t"))[0]->hasAttribute(u"xml:space"));
    EXPECT_TRUE(All(*paras[2], QStringLiteral("w:pBdr")).isEmpty());
    EXPECT_EQ(All(*paras[3], QStringLiteral("w:pBdr")).size(), 1);
    EXPECT_EQ(All(*paras[3], QStringLiteral("w:sz"))[0]->attribute(u"w:val"), QStringLiteral("30"));
    EXPECT_EQ(All(*paras[3], QStringLiteral("w:color"))[0]->attribute(u"w:val"), QStringLiteral("263D60"));
    // Outline levels count from zero, so 1 puts a scene one step below the top level. Its indent
    // of 360 matches that of scene note paragraphs.
    EXPECT_EQ(All(*paras[4], QStringLiteral("w:outlineLvl"))[0]->attribute(u"w:val"), QStringLiteral("1"));
    EXPECT_EQ(All(*paras[4], QStringLiteral("w:ind"))[0]->attribute(u"w:left"), QStringLiteral("360"));
}

TEST(WordBody, TitlePageLeavesRoomForTheContactLines)
{
    struct Case
    {
        // Line feed, carriage return and the pair of both each end one line, so the first case has
        // four lines, not five. Blank contact text still yields one paragraph, because a Word
        // table cell must hold at least one.
        QString contact;
        // Space above the title in twips. The values fit 3600 less 331 for each contact line, with
        // a floor of 480: one line gives 3269, four give 3600 - 1324 = 2276, and twelve would give
        // -372, so 480 is used.
        QString before;
        int contactParas;
    } cases[] = {
        {QStringLiteral("a\nb\r\nc\rd"), QStringLiteral("2276"), 4},
        {QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12"), QStringLiteral("480"), 12},
        {QStringLiteral("  \n "), QStringLiteral("3269"), 1},
    };
    for (const Case &c : cases) {
        TNvDocxOptions o = DefaultDocxOptions();
        const QString xml = Body(o, [&](TBodyWriter &w) {
            // The title is padded to show that it gets trimmed, the word count must come out as a
            // round "12,000", and the empty series must add no paragraph.
            w.TitlePage(QStringLiteral(" Title "), QStringLiteral("Me"), 12345, c.contact, QStringLiteral("Sub"),
                        QString());
        });
        const XmlDocument doc = ParseWordFragment(xml);
        const auto cells = All(doc.root, QStringLiteral("w:tc"));
        ASSERT_EQ(cells.size(), 2);
        EXPECT_EQ(All(*cells[0], QStringLiteral("w:p")).size(), c.contactParas);
        EXPECT_EQ(cells[1]->textContent().trimmed(), QStringLiteral("Approx. 12,000 words"));
        const auto grid = All(doc.root, QStringLiteral("w:gridCol"));
        // An A4 page is 11906 twips wide; less two margins of 1440 that leaves 9026. The first
        // column takes three fifths rounded down, 5415, and the second the remaining 3611, so the
        // sum stays exact.
        EXPECT_EQ(grid[0]->attribute(u"w:w"), QStringLiteral("5415"));
        EXPECT_EQ(grid[1]->attribute(u"w:w"), QStringLiteral("3611"));
        // Table, then title, subtitle, "by", author.
        QStringList after;
        const XmlNode *title = nullptr;
        // Only direct children of the root are visited. All would also find the paragraphs inside
        // the table cells and mix the contact lines with the title block.
        for (const XmlNode &n : doc.root.children)
            if (n.isElement() && n.qualifiedName == QLatin1String("w:p")) {
                after << n.textContent();
                if (!title)
                    title = &n;
            }
        EXPECT_EQ(after, (QStringList{"Title", "Sub", "by", "Me"}));
        ASSERT_TRUE(title);
        EXPECT_EQ(All(*title, QStringLiteral("w:spacing"))[0]->attribute(u"w:before"), c.before);
    }
}

TEST(WordBody, PicturesFitTheirBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wide = dir.filePath(QStringLiteral("wide.png"));
    const QString tall = dir.filePath(QStringLiteral("tall.png"));
    // One picture is limited by its width and the other by its height, so both sides of the box
    // are tested.
    SaveImage(wide, 4000, 1000);
    SaveImage(tall, 600, 3000);
    // Gives width and height as "cx x cy" without the blanks, or an empty string when no picture
    // was written. The text is built before the parsed tree goes out of scope.
    auto extent = [](const QString &xml) {
        const XmlDocument doc = ParseWordFragment(xml);
        const auto ext = All(doc.root, QStringLiteral("wp:extent"));
        return ext.isEmpty() ? QString() : ext[0]->attribute(u"cx") + QLatin1Char('x') + ext[0]->attribute(u"cy");
    };
    TNvDocxOptions o = DefaultDocxOptions();
    o.PictureCaptions = true;
    // Sizes are in EMU, 635 to the twip. The text width of 9026 twips gives 5731510, and a quarter
    // of that, rounded down, is 1432877.
    EXPECT_EQ(extent(Body(o, [&](TBodyWriter &w) { w.Picture(wide, QStringLiteral("W")); })),
              QStringLiteral("5731510x1432877"));
    TNvDocxOptions notes = o;
    notes.NotesMode = true;
    // In notes the height stops at 2743200 EMU, three inches. The picture is five times as tall as
    // wide, so its width becomes 548640.
    EXPECT_EQ(extent(Body(notes, [&](TBodyWriter &w) { w.Picture(tall, QStringLiteral("T")); })),
              QStringLiteral("548640x2743200"));

    // A caption only with a name; a missing file leaves no trace.
    TBodyWriter w(o);
    w.Picture(wide, QStringLiteral("  "));
    w.Picture(dir.filePath(QStringLiteral("missing.png")), QStringLiteral("Gone"));
    w.Picture(wide, QStringLiteral("Harbour <map>"));
    // The same file used twice is listed twice, and the missing one is not listed. The missing one
    // takes no number either, which is why the last picture is rIdImg2 below.
    EXPECT_EQ(w.Pictures, (QStringList{wide, wide}));
    const XmlDocument doc = ParseWordFragment(w.Xml());
    const auto paras = All(doc.root, QStringLiteral("w:p"));
    // Two pictures and one caption; the blank name produced no caption paragraph.
    ASSERT_EQ(paras.size(), 3);
    // A picture without a caption has 240 twips after it. With one the gap shrinks to 60, so the
    // caption stays close to its picture.
    EXPECT_EQ(All(*paras[0], QStringLiteral("w:spacing"))[0]->attribute(u"w:after"), QStringLiteral("240"));
    EXPECT_EQ(All(*paras[1], QStringLiteral("w:spacing"))[0]->attribute(u"w:after"), QStringLiteral("60"));
    EXPECT_EQ(All(*paras[1], QStringLiteral("a:blip"))[0]->attribute(u"r:embed"), QStringLiteral("rIdImg2"));
    EXPECT_EQ(All(*paras[1], QStringLiteral("wp:docPr"))[0]->attribute(u"name"), QStringLiteral("Harbour <map>"));
    EXPECT_EQ(All(*paras[2], QStringLiteral("w:pStyle"))[0]->attribute(u"w:val"), QStringLiteral("Caption"));
}

// A book in a temporary folder, exported and read back.
class WordPackage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        book.Folder = dir.filePath(QStringLiteral("Book.tmblproj"));
        // Picture items name only a file, which is looked up in this subfolder of the book.
        QDir().mkpath(book.Folder + QStringLiteral("/pictures"));
        book.Title = QStringLiteral("Harbour & Lights");
        book.Author = QStringLiteral("A. Writer");
        target = dir.filePath(QStringLiteral("out.docx"));
    }
    // Reads the archive again on each call, so it reflects the latest export. Keep the result in a
    // variable before looping over nodes found in it, as those nodes belong to the returned
    // document.
    XmlDocument Part(const QString &name) { return ParseXmlTree(Entry(target, name)); }

    QTemporaryDir dir;
    TNvProject book;
    QString target;
};

TEST_F(WordPackage, EntriesRelationshipsAndSectionFollowTheOptions)
{
    TNvNode *one = Chapter(book, QStringLiteral("One"), QStringLiteral("<- Opening *line*\n\n##> Inner"));
    // The upper case extension is deliberate: the package must store the picture as .jpg.
    SaveImage(book.Folder + QStringLiteral("/pictures/p.JPG"), 20, 10, "JPG");
    PictureItem(book, one, QStringLiteral("Pic"), QStringLiteral("p.JPG"));
    PictureItem(book, one, QStringLiteral("Pic again"), QStringLiteral("p.JPG"));
    book.AddPart(QStringLiteral("Part Two"), -1);

    TNvDocxOptions o = DefaultDocxOptions();
    o.TitlePage = true;
    o.LineSpacing = 150;
    o.A4 = false;
    // A fixed time lets the creation date in core.xml be compared exactly.
    o.CreatedUtc = QStringLiteral("2024-05-01T09:30:00Z");
    ExportDocx(book, target, o);

    // The order of the entries is part of the check. header2.xml is present because a title page
    // was asked for, and the picture used twice is stored twice.
    EXPECT_EQ(EntryNames(target),
              (QStringList{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "word/document.xml",
                           "word/styles.xml", "word/header1.xml", "word/header2.xml", "word/_rels/document.xml.rels",
                           "word/media/image1.jpg", "word/media/image2.jpg"}));
    // The picture goes in byte for byte, without being encoded again.
    EXPECT_EQ(Entry(target, QStringLiteral("word/media/image2.jpg")), ReadAll(book.Folder + QStringLiteral("/pictures/p.JPG")));
    // The package is built under this temporary name next to the target, and a successful export
    // must not leave it behind.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));

    const QByteArray docBytes = Entry(target, QStringLiteral("word/document.xml"));
    EXPECT_TRUE(docBytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document"));
    const XmlDocument doc = ParseXmlTree(docBytes);
    QStringList ids;
    const XmlDocument rels = Part(QStringLiteral("word/_rels/document.xml.rels"));
    for (const XmlNode *r : All(rels.root, QStringLiteral("Relationship")))
        ids << r->attribute(u"Id") + QLatin1Char('>') + r->attribute(u"Target");
    // The image ids must match the ones the writer puts into r:embed, or Word cannot find the
    // pictures.
    EXPECT_EQ(ids, (QStringList{"rId1>styles.xml", "rIdImg1>media/image1.jpg", "rIdImg2>media/image2.jpg",
                                "rIdHdr1>header1.xml", "rIdHdr2>header2.xml"}));
    // value(0) gives null when there is no section, and ChildNames turns null into an empty
    // string, so the test then fails instead of crashing.
    const XmlNode *sect = All(doc.root, QStringLiteral("w:sectPr")).value(0);
    EXPECT_EQ(ChildNames(sect), QStringLiteral("w:headerReference w:headerReference w:pgSz w:pgMar w:pgNumType w:titlePg"));
    // 12240 twips is 8.5 inches, the width of Letter paper.
    EXPECT_EQ(All(doc.root, QStringLiteral("w:pgSz"))[0]->attribute(u"w:w"), QStringLiteral("12240"));
    QStringList styles;
    for (const XmlNode *s : All(doc.root, QStringLiteral("w:pStyle")))
        styles << s->attribute(u"w:val");
    EXPECT_EQ(styles, (QStringList{"Heading1", "SceneHeading2", "PartTitle"}));

    const XmlDocument core = Part(QStringLiteral("docProps/core.xml"));
    EXPECT_EQ(All(core.root, QStringLiteral("dc:title"))[0]->textContent(), QStringLiteral("Harbour & Lights"));
    EXPECT_EQ(All(core.root, QStringLiteral("dcterms:created"))[0]->textContent(), o.CreatedUtc);
    EXPECT_EQ(Part(QStringLiteral("word/header1.xml")).root.textContent(),
              QStringLiteral("A. Writer / Harbour & Lights / 1"));
    // Word uses the second header for the first page when w:titlePg is set. It is empty, so the
    // title page shows no running header.
    EXPECT_EQ(Part(QStringLiteral("word/header2.xml")).root.textContent(), QString());
    const XmlDocument styleDoc = Part(QStringLiteral("word/styles.xml"));
    // 240 stands for single spacing, so 150 percent gives 360.
    EXPECT_EQ(All(styleDoc.root, QStringLiteral("w:spacing"))[0]->attribute(u"w:line"), QStringLiteral("360"));
    QStringList overrides;
    const XmlDocument types = Part(QStringLiteral("[Content_Types].xml"));
    for (const XmlNode *n : All(types.root, QStringLiteral("Override")))
        overrides << n->attribute(u"PartName");
    EXPECT_TRUE(overrides.contains(QStringLiteral("/word/header2.xml")));
}

TEST_F(WordPackage, NotesNeverHaveATitlePage)
{
    book.Title.clear();
    book.Author.clear();
    Chapter(book, QStringLiteral("One"))->PutNotes(QStringLiteral("note"));
    TNvDocxOptions o = DefaultDocxOptions();
    o.NotesMode = true;
    o.TitlePage = true;
    ExportDocx(book, target, o);
    const QStringList names = EntryNames(target);
    EXPECT_FALSE(names.contains(QStringLiteral("word/header2.xml")));
    // Although a title page was requested, notes get one header reference and neither w:titlePg
    // nor w:pgNumType.
    EXPECT_EQ(ChildNames(All(Part(QStringLiteral("word/document.xml")).root, QStringLiteral("w:sectPr")).value(0)),
              QStringLiteral("w:headerReference w:pgSz w:pgMar"));
    // With author and title empty, their separators disappear too and the header falls back to
    // "Notes".
    EXPECT_EQ(Part(QStringLiteral("word/header1.xml")).root.textContent(), QStringLiteral("Notes / 1"));
    EXPECT_EQ(All(Part(QStringLiteral("word/styles.xml")).root, QStringLiteral("w:spacing"))[0]->attribute(u"w:after"),
              QStringLiteral("120"));
}

TEST_F(WordPackage, StyleSheetFollowsSpacingAndScales)
{
    Chapter(book, QStringLiteral("One"));
    struct Case
    {
        int spacing;
        bool doubleSpaced;
        // 150 percent gives 240 * 1.5 = 360. The value 99 is not used as it stands but yields 276,
        // which is 115 percent. Double spacing wins over the number and gives 480.
        QString line;
    } cases[] = {{150, false, QStringLiteral("360")}, {99, false, QStringLiteral("276")}, {115, true, QStringLiteral("480")}};
    for (const Case &c : cases) {
        TNvDocxOptions o = DefaultDocxOptions();
        o.LineSpacing = c.spacing;
        o.DoubleSpaced = c.doubleSpaced;
        const XmlDocument styles = ParseXmlTree(StylesXml(o));
        EXPECT_EQ(All(styles.root, QStringLiteral("w:spacing"))[0]->attribute(u"w:line"), c.line);
        QStringList sizes;
        for (const XmlNode *s : All(styles.root, QStringLiteral("w:style")))
            if (s->attribute(u"w:styleId").startsWith(QLatin1String("SceneHeading")))
                sizes << All(*s, QStringLiteral("w:sz"))[0]->attribute(u"w:val");
        // Half points again: 18, 15 and 12 pt for the three levels, unaffected by the line
        // spacing.
        EXPECT_EQ(sizes, (QStringList{"36", "30", "24"}));
    }
    TNvDocxOptions flat = DefaultDocxOptions();
    flat.IndentFirstLines = false;
    const XmlDocument styles = ParseXmlTree(StylesXml(flat));
    // Without first line indents the first style carries no paragraph properties at all, not an
    // empty element.
    EXPECT_EQ(ChildNames(All(styles.root, QStringLiteral("w:style"))[0]), QStringLiteral("w:name w:qFormat"));
    EXPECT_EQ(QString::fromUtf8(HeaderXml(QString(), QString(), false)).count(QStringLiteral("<w:r>")), 1)
        << "only the PAGE field's run";
}

TEST_F(WordPackage, AFailedExportLeavesTheOldDocument)
{
    Chapter(book, QStringLiteral("One"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old document");
    old.close();
    // A folder placed where the temporary file should go makes creating that file fail, so the
    // export stops before it can replace the target.
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral(".part")));
    const QString message = MessageOf([&] { ExportDocx(book, target, DefaultDocxOptions()); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to create file \"") + target + QStringLiteral(".part\"")))
        << message.toStdString();
    EXPECT_EQ(ReadAll(target), QByteArray("old document"));

    // The exporter does not create missing folders; it reports the same error.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/out.docx"));
    EXPECT_TRUE(MessageOf([&] { ExportDocx(book, missing, DefaultDocxOptions()); }).startsWith(QStringLiteral("Unable to create file")));
}

} // namespace

namespace {

TEST_F(WordPackage, HostileTextsStillMakeADocumentThatLoads)
{
    // Each text is used as chapter title, body, notes and scene, so it passes through headings as
    // well as ordinary paragraphs. Joining it to itself with a line feed also puts it at a
    // paragraph's start and end.
    for (const QString &text : HostileTexts()) {
        TNvNode *c = Chapter(book, text, text + QStringLiteral("\n") + text);
        c->PutNotes(text);
        Scene(c, text, text);
    }
    // Title and author also reach the header and core.xml, so lone surrogates and control codes
    // are tried there too.
    book.Title = HostileTexts().value(1);
    book.Author = HostileTexts().value(0);
    for (const bool notes : {false, true}) {
        TNvDocxOptions o = DefaultDocxOptions();
        o.NotesMode = notes;
        o.TitlePage = true;
        o.KeepColours = true;
        ExportDocx(book, target, o);
        // This book has no pictures, so the package holds nothing but XML and each entry can be
        // parsed.
        for (const QString &name : EntryNames(target))
            EXPECT_NO_THROW(ParseXmlTree(Entry(target, name))) << name.toStdString();
    }
}

// The document as a word processor reads it: LibreOffice, when installed,
// turns it into HTML, whose paragraphs must be the book's with their
// italics, bold and line breaks.
TEST_F(WordPackage, LibreOfficeReadsTheParagraphsAndTheirFormatting)
{
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TNvNode *one = Chapter(book, QStringLiteral("One"));
    // The sample mixes the cases that matter: a paragraph mark that must vanish, a soft break that
    // must stay inside its paragraph, and line feeds that start new ones.
    Scene(one, QStringLiteral("Dusk"),
          QStringLiteral("<- The *boats* came in.\nFirst line\u2028second line, **held** fast.\nLast of the *first*."));
    Scene(one, QStringLiteral("Dawn"), QStringLiteral("Morning \u201Ccame\u201D."));
    Chapter(book, QStringLiteral("Two"), QStringLiteral("*All* of it."));
    ExportDocx(book, target, DefaultDocxOptions());

    // A profile of its own keeps the run apart from the user's settings and from an instance that
    // is already open.
    QTemporaryDir profile;
    QProcess run;
    run.start(office, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                       QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("html"),
                       QStringLiteral("--outdir"), dir.path(), target});
    // Starting with a new profile can be slow, so the limit is two minutes, beyond Qt's default of
    // thirty seconds.
    ASSERT_TRUE(run.waitForFinished(120000)) << "LibreOffice did not finish";
    QFile html(dir.filePath(QStringLiteral("out.html")));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << run.readAllStandardError().toStdString();
    const QString page = QString::fromUtf8(html.readAll());

    // Each block's text, with italics, bold and line breaks as marks.
    QStringList blocks;
    // The back reference makes a block end at its own kind of closing tag, and the dot must match
    // line ends because HTML paragraphs may be wrapped over several lines.
    static const QRegularExpression block(QStringLiteral("<(p|h[1-6])\\b[^>]*>(.*?)</\\1>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(page.mid(page.indexOf(QStringLiteral("<body")))); it.hasNext();) {
        QString t = it.next().captured(2);
        // Breaks, italics and bold become marks first; the removal of remaining tags afterwards
        // would otherwise wipe them out.
        t.replace(QRegularExpression(QStringLiteral("<br[^>]*>")), QStringLiteral("|"));
        t.replace(QRegularExpression(QStringLiteral("</?(i|em)\\b[^>]*>")), QStringLiteral("*"));
        t.replace(QRegularExpression(QStringLiteral("</?(b|strong)\\b[^>]*>")), QStringLiteral("**"));
        t.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        // Wrapped source lines collapse to single blanks. A line end after a break would leave "|
        // ", so that blank is dropped as well.
        t = t.simplified().replace(QStringLiteral("| "), QStringLiteral("|"));
        if (!t.isEmpty())
            blocks << t;
    }
    // Scene titles do not appear in the manuscript. The "***" is the break between the two scenes;
    // none follows the last scene before the next chapter.
    const QStringList expected = {
        QStringLiteral("One"),
        QStringLiteral("The *boats* came in."),
        QStringLiteral("First line|second line, **held** fast."),
        QStringLiteral("Last of the *first*."),
        QStringLiteral("***"),
        QStringLiteral("Morning \u201Ccame\u201D."),
        QStringLiteral("Two"),
        QStringLiteral("*All* of it."),
    };
    // Whatever the page has before the first chapter heading, such as the running header, is
    // skipped. From there on the blocks must match to the very end, so stray paragraphs also fail
    // the test.
    const qsizetype first = blocks.indexOf(expected.first());
    ASSERT_GE(first, 0) << page.toStdString();
    EXPECT_EQ(blocks.mid(first), expected);
}

} // namespace
