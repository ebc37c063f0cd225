// EPUB: the stylesheet, the text routines, whole books written and read
// back (and checked by epubcheck when it is installed), and the previews.
#include "nvEpub.h"

#include "PublishTestSupport.h"
#include "StrictBase64.h"
#include "nvProject.h"

#include <QBuffer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace publishtest;

namespace {

// Makes a one-colour picture in memory and returns it in the Base64 form that the options and
// publication sections take. Despite the name, another format can be passed, as the epubcheck test
// does for its JPEG cover.
QString PngBase64(int w, int h, const char *format = "PNG")
{
    QImage image(w, h, QImage::Format_RGB32);
    // A new QImage has undefined pixels; filling it makes the encoded bytes the same on each run.
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return EncodeBase64(bytes);
}

// Builds a run by hand, so the XHTML routines can be tested without the parser for inline marks.
// By default it has no format and no link.
TFmtRun FmtRun(const QString &text, quint32 fmt = 0, const QString &link = QString())
{
    TFmtRun r;
    r.Text = text;
    r.Fmt = fmt;
    r.Link = link;
    return r;
}

// ---- Stylesheet ------------------------------------------------------------------

TEST(EpubStylesheet, BlocksFollowTheChoicesInOrder)
{
    // The plain choices give the shortest sheet, 16 lines, which the larger sheets below extend at
    // the end.
    const QStringList base = BookStylesheet(bdClassic, TEpubParagraphs(), eoDefault, false).split(u'\n');
    ASSERT_EQ(base.size(), 16);
    EXPECT_EQ(base.first(), QStringLiteral("body { margin: 0 5%; }"));
    EXPECT_EQ(base.last(), QStringLiteral(".matter p.empty { margin: 0; min-height: 0; } .subtitle { text-align: "
                                          "center; text-indent: 0; font-size: 1.15em; }"));

    TEpubParagraphs spaced;
    spaced.Spaced = true;
    // Everything switched on adds six lines in a fixed order: two for drop capitals, then the
    // ornament, spaced paragraphs and finally the design. In CSS a later rule of equal weight
    // wins, so this order is part of the result.
    const QStringList all = BookStylesheet(bdBold, spaced, eoFlourish, true).split(u'\n');
    // Stops the test if the count is wrong, because the lines are then read by index up to 21.
    ASSERT_EQ(all.size(), 22);
    EXPECT_TRUE(all[16].startsWith(QStringLiteral("p.opening {")));
    EXPECT_TRUE(all[17].startsWith(QStringLiteral("span.dropcap {")));
    EXPECT_TRUE(all[18].startsWith(QStringLiteral("@media (prefers-color-scheme: light)")));
    EXPECT_EQ(all[20], QStringLiteral("p.spaced { text-indent: 0; margin: 0 0 .6em; }"));
    EXPECT_TRUE(all[21].startsWith(QStringLiteral("h1.chapter { font: bold 2em sans-serif; text-align: right;")));
    // The elegant design adds a single line to the 16, although that line holds two rules.
    EXPECT_EQ(BookStylesheet(bdElegant, TEpubParagraphs(), eoDefault, false).split(u'\n').size(), 17)
        << "two rules on one line";

    TNvEpubOptions o;
    o.ImprintLogo.Data = PngBase64(4, 4);
    // Logo sizes with the top margin each must get: the larger the logo, the smaller the space
    // above it. The automatic side margins centre it.
    const std::pair<int, const char *> margins[] = {{10, "19%"}, {20, "16%"}, {35, "11%"}, {50, "6%"}};
    o.Docx.TitlePage = true;
    for (const auto &[size, margin] : margins) {
        o.ImprintLogo.Size = size;
        const QString css = BookStylesheetWithImprint(o);
        // The imprint rule must be the very end of the sheet, so the whole rule is compared and
        // not just the number in it.
        EXPECT_TRUE(css.endsWith(QStringLiteral(".imprint-logo { display: block; height: auto; margin: ")
                                 + QLatin1String(margin) + QStringLiteral(" auto 0; }")))
            << size;
    }
    // The logo is still set here; without a title page to carry it, its rules must disappear.
    o.Docx.TitlePage = false;
    EXPECT_FALSE(BookStylesheetWithImprint(o).contains(QStringLiteral("imprint")));
}

// ---- Text routines ----------------------------------------------------------------

TEST(EpubText, RunsBecomeXhtml)
{
    // The format word packs several fields: the text colour number starts at bit 4, the highlight
    // number at bit 8 and the size in percent at bit 16. Red and yellow are number 1 of their
    // fields, and 110 << 16 means 110%.
    const quint32 red = 1u << 4;
    const quint32 yellow = 1u << 8;
    const quint32 size110 = 110u << 16;
    // Contains an ampersand, so the escaping inside the href attribute is tested as well.
    const QString url = QStringLiteral("https://example.com/?a=1&b=2");
    struct Case
    {
        const char *name;
        TFmtRuns runs;
        // Passed straight to RunsToXhtml. When off, a colour or size in the run is dropped and the
        // text comes out bare.
        bool colours, sizes;
        QString xhtml;
    } cases[] = {
        {"escaping and soft breaks", {FmtRun(QStringLiteral("a<b&\"c\u2028d\te"))}, false, false,
         QStringLiteral("a&lt;b&amp;&quot;c<br/>d e")},
        {"nesting order", {FmtRun(QStringLiteral("x"), fmtBold | fmtItalic | fmtUnderline | red | yellow | size110)}, true,
         true,
         QStringLiteral("<span style=\"font-size:110%\"><span style=\"color:#D01C1C;background-color:#FFEB5A;\">"
                        "<span style=\"text-decoration:underline\"><em><strong>x</strong></em></span></span></span>")},
        {"colours and sizes only when asked", {FmtRun(QStringLiteral("x"), red | size110)}, false, false,
         QStringLiteral("x")},
        {"a link shares one anchor, drops bold and text colour, keeps highlights",
         {FmtRun(QStringLiteral("go "), fmtBold | red, url), FmtRun(QStringLiteral("there"), yellow, url),
          FmtRun(QStringLiteral(" now"))},
         true, false,
         QStringLiteral("<a class=\"website-link\" href=\"https://example.com/?a=1&amp;b=2\">go <span "
                        "style=\"background-color:#FFEB5A;\">there</span></a> now")},
    };
    // The rows fix the nesting from outside to inside: size, colours, underline, em, strong.
    // Neighbouring runs with the same link share one anchor, which matters because an anchor must
    // not be split for a change of highlight in the middle of it.
    for (const Case &c : cases)
        EXPECT_EQ(RunsToXhtml(c.runs, c.colours, c.sizes), c.xhtml) << c.name;
    // Tab, line feed and carriage return each become a space. The vertical tab and character 1 are
    // dropped altogether, since XML 1.0 cannot hold them even as references. The apostrophe needs
    // no escape in text or in double-quoted attributes.
    EXPECT_EQ(EscapeXmlText(QStringLiteral("<&>\"'\tA\nB\rC\vD\x01")), QStringLiteral("&lt;&amp;&gt;&quot;' A B CD"));
}

// The length is in UTF-8 bytes, not characters, and covers leading blanks, quotes and the first
// letter. A guillemet takes 2 bytes and "B" 1, giving 3; "e" with its combining accent is 1 + 2.
// Zero means no drop capital: no letter comes first, as with a digit or a dash.
TEST(EpubText, DropCapitals)
{
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("\u00ABBonjour\u00BB"), 3},  // guillemet and letter
        {QStringLiteral("'Twas"), 2},
        {QStringLiteral("\u2014Dash"), 0},           // an em dash is neither skipped nor a letter
        {QStringLiteral("  \"Hello"), 4},
        {QStringLiteral("e\u0301cole"), 3},          // the letter and its combining mark
        {QStringLiteral("\U0001D49Cbc"), 4},         // a letter beyond U+FFFF
        {QStringLiteral("123"), 0},
        {QStringLiteral("\u201C"), 0},
        {QString(), 0},
    };
    for (const auto &[text, bytes] : cases)
        EXPECT_EQ(DropCapLength({FmtRun(text)}), bytes) << text.toStdString();
    // The opening quote takes 3 bytes in the first run and the letter 1 in the second, so the
    // count must run on over the border between them.
    EXPECT_EQ(DropCapLength({FmtRun(QStringLiteral("\u201C")), FmtRun(QStringLiteral("Quote"), fmtItalic)}), 4)
        << "across runs";

    const QString url = QStringLiteral("https://example.com");
    // The cut falls inside the linked run "Ab". Elements cannot overlap, so the link is closed and
    // opened again: one anchor inside the dropcap span and another after it.
    EXPECT_EQ(DropCapRunsToXhtml({FmtRun(QStringLiteral("Ab"), 0, url), FmtRun(QStringLiteral(" c"))}, 1, false),
              QStringLiteral("<span class=\"dropcap\"><a class=\"website-link\" href=\"https://example.com\">A</a></span>"
                             "<a class=\"website-link\" href=\"https://example.com\">b</a> c"));
    // Blanks and no-break spaces do not count as upright text, so a paragraph of italics with such
    // a tail is still italic-only. The drop capital passes over paragraphs like that.
    EXPECT_FALSE(HasNonItalicText({FmtRun(QStringLiteral("only"), fmtItalic), FmtRun(QStringLiteral("  \u00A0"))}));
    EXPECT_TRUE(HasNonItalicText({FmtRun(QStringLiteral("only"), fmtItalic), FmtRun(QStringLiteral(" x"))}));
}

// The size is the width of a square logo. A logo taller than wide is narrowed in proportion, so 20
// with 100 by 200 gives 20 * 100 / 200 = 10.00%. The last case works out at 0.0001 and is raised
// to 0.01%, since a width of zero would hide the logo.
TEST(EpubText, ImprintWidth)
{
    EXPECT_EQ(ImprintWidthPercent(20, 100, 100), QStringLiteral("20%"));
    EXPECT_EQ(ImprintWidthPercent(20, 100, 200), QStringLiteral("10.00%"));
    EXPECT_EQ(ImprintWidthPercent(20, 150, 200), QStringLiteral("15.00%"));
    EXPECT_EQ(ImprintWidthPercent(33, 1, 3), QStringLiteral("11.00%"));
    EXPECT_EQ(ImprintWidthPercent(10, 1, 100000), QStringLiteral("0.01%"));
}

// ---- Whole books -------------------------------------------------------------------

class EpubBook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The project folder lies inside the temporary folder, next to the exported file and not
        // around it.
        book.Folder = dir.filePath(QStringLiteral("Book.tmblproj"));
        book.Title = QStringLiteral("Harbour Lights");
        book.Author = QStringLiteral("A. Writer");
        target = dir.filePath(QStringLiteral("book.epub"));
        // The options are made from the book, so title and author are filled in first. Tests that
        // need other words later change options.Title and options.Author.
        options = DefaultEpubOptions(book);
    }
    // Builds a front, back or contents section with its heading switched on. With toc set to false
    // the page is still written and read in order, but the contents do not list it.
    TPublicationSection Matter(TPublicationSectionKind kind, const QString &title, const QString &text, bool toc = true)
    {
        TPublicationSection s;
        s.Kind = kind;
        s.Title = title;
        s.Text = text;
        s.Heading = true;
        s.Toc = toc;
        return s;
    }
    // Reads an entry of the last exported book by its full name and parses it. It returns a value,
    // so it can only use EXPECT, because ASSERT needs a void function.
    XmlDocument Part(const QString &name)
    {
        const QByteArray bytes = Entry(target, name);
        EXPECT_FALSE(bytes.isEmpty()) << name.toStdString();
        return ParseXmlTree(bytes);
    }
    // The raw text of a page, for tests that compare markup exactly. Unlike Part, it puts "EPUB/"
    // in front of the name itself.
    QString Page(const QString &name) { return QString::fromUtf8(Entry(target, QStringLiteral("EPUB/") + name)); }
    // The page ids in reading order, which can differ from the order of the entries in the
    // archive.
    QStringList Spine()
    {
        QStringList ids;
        // Kept in a local variable, because the nodes that All returns belong to this document.
        const XmlDocument opf = Part(QStringLiteral("EPUB/package.opf"));
        for (const XmlNode *n : All(opf.root, QStringLiteral("itemref")))
            ids << n->attribute(u"idref");
        return ids;
    }
    // Lists files ending in .part beside the target, hidden ones included, so that a test can tell
    // whether an export left a partial file behind.
    QStringList Leftovers()
    {
        return QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir;
    TNvProject book;
    QString target;
    TNvEpubOptions options;
};

// One book with most kinds of page, followed through the archive order, the spine, the manifest,
// the contents list and the landmarks, which must all agree on the same names.
TEST_F(EpubBook, ContainerPagesManifestAndSpine)
{
    Chapter(book, QStringLiteral("One"), QStringLiteral("<- First."));
    // A part with a blank name, to test the fallback name on its page and in the contents.
    book.AddPart(QStringLiteral("   "), -1);
    Chapter(book, QStringLiteral("Two"), QStringLiteral("Second."));
    options.Docx.TitlePage = true;
    options.Contents = true;
    options.Subtitle = QStringLiteral("A Novel");
    options.CoverName = QStringLiteral("cover.png");
    options.CoverData = PngBase64(60, 90);
    options.Sections = {Matter(pskFront, QStringLiteral("Dedication"), QStringLiteral("For M.")),
                        Matter(pskFront, QStringLiteral("Epigraph"), QStringLiteral("Words."), false),
                        Matter(pskBack, QStringLiteral("About"), QStringLiteral("Me."))};
    ExportEpub(book, target, options);

    // The EPUB container format wants the mimetype entry first and uncompressed, so that a reader
    // can recognise the file from its first bytes.
    const ZipReader zip = ZipReader::openFile(target);
    ASSERT_GE(zip.count(), 1);
    EXPECT_EQ(zip.entries()[0].name, QStringLiteral("mimetype"));
    EXPECT_TRUE(zip.entries()[0].isStored());
    EXPECT_EQ(zip.readAt(0), QByteArray("application/epub+zip"));
    // The pages share one running number whatever their kind: title1, matter2, up to matter7. The
    // contents page takes no number, and it is written near the end, just before the package file.
    EXPECT_EQ(EntryNames(target),
              (QStringList{"mimetype", "META-INF/container.xml", "EPUB/book.css", "EPUB/cover-image.png",
                           "EPUB/title1.xhtml", "EPUB/matter2.xhtml", "EPUB/matter3.xhtml", "EPUB/chapter4.xhtml",
                           "EPUB/part5.xhtml", "EPUB/chapter6.xhtml", "EPUB/matter7.xhtml", "EPUB/nav.xhtml",
                           "EPUB/package.opf"}));
    EXPECT_TRUE(Leftovers().isEmpty());
    // Without a contents marker among the sections, the contents follow the front pages and come
    // before the first chapter, although their file was written last.
    EXPECT_EQ(Spine(), (QStringList{"title1", "matter2", "matter3", "nav", "chapter4", "part5", "chapter6", "matter7"}));

    const XmlDocument opf = Part(QStringLiteral("EPUB/package.opf"));
    // Each entry is the id, a space and the properties, so an item without properties ends in a
    // space. The properties tell a reader which item is the navigation and which the cover.
    QStringList manifest;
    for (const XmlNode *n : All(opf.root, QStringLiteral("item")))
        manifest << n->attribute(u"id") + QLatin1Char(' ') + n->attribute(u"properties");
    EXPECT_EQ(manifest, (QStringList{"css ", "nav nav", "cover-image cover-image", "title1 ", "matter2 ", "matter3 ",
                                     "chapter4 ", "part5 ", "chapter6 ", "matter7 "}));
    EXPECT_EQ(All(opf.root, QStringLiteral("dc:title"))[0]->textContent(), QStringLiteral("Harbour Lights: A Novel"));
    // The modification time has whole seconds and a closing Z, the form EPUB 3 prescribes. The
    // value changes with each run, so only its shape is tested.
    const QString modified = All(opf.root, QStringLiteral("meta"))[0]->textContent();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(modified).hasMatch())
        << modified.toStdString();
    const QString id = All(opf.root, QStringLiteral("dc:identifier"))[0]->textContent();
    EXPECT_TRUE(id.startsWith(QStringLiteral("urn:uuid:")));

    // Every page is well-formed XHTML; the part page names itself "Part".
    for (const QString &name : EntryNames(target)) {
        if (name.endsWith(QLatin1String(".xhtml"))) {
            // Part throws on markup that is not well formed. Catching it for each page lets the
            // loop go on and name every page that fails.
            EXPECT_NO_THROW(Part(name)) << name.toStdString();
        }
    }
    EXPECT_TRUE(Page(QStringLiteral("part5.xhtml")).contains(QStringLiteral("<h1>Part</h1>")));
    EXPECT_TRUE(Page(QStringLiteral("title1.xhtml")).contains(QStringLiteral("<p class=\"subtitle\">A Novel</p>")));

    const XmlDocument nav = Part(QStringLiteral("EPUB/nav.xhtml"));
    QStringList toc, landmarks;
    // Sorts the links by the nav element they stand in. The contents leave out the title page, the
    // contents page itself and the epigraph, whose toc flag is off. The landmarks point to the
    // first chapter as the start, not to the front matter.
    for (const XmlNode *navNode : All(nav.root, QStringLiteral("nav")))
        for (const XmlNode *a : All(*navNode, QStringLiteral("a")))
            (navNode->attribute(u"epub:type") == QLatin1String("toc") ? toc : landmarks)
                << a->attribute(u"href") + QLatin1Char('|') + a->textContent();
    EXPECT_EQ(toc, (QStringList{"matter2.xhtml|Dedication", "chapter4.xhtml|One", "part5.xhtml|Part",
                                "chapter6.xhtml|Two", "matter7.xhtml|About"}));
    EXPECT_EQ(landmarks, (QStringList{"title1.xhtml|Title page", "nav.xhtml#toc|Contents",
                                      "chapter4.xhtml|Start of book"}));

    // A second export is another edition.
    const QString second = dir.filePath(QStringLiteral("again.epub"));
    // Written to a second path, so that the first file stays as it was; the same book and options
    // must still get a new identifier.
    ExportEpub(book, second, options);
    const XmlDocument opf2 = ParseXmlTree(Entry(second, QStringLiteral("EPUB/package.opf")));
    EXPECT_NE(All(opf2.root, QStringLiteral("dc:identifier"))[0]->textContent(), id);
}

// A contents section is only a marker for the place. It makes no page and uses no number, which is
// why the front page is matter1 and the chapter chapter2.
TEST_F(EpubBook, ContentsPlacementFollowsTheMarker)
{
    Chapter(book, QStringLiteral("One"), QStringLiteral("Text."));
    options.Contents = true;
    options.Sections = {Matter(pskContents, QString(), QString()), Matter(pskFront, QStringLiteral("Front"), QString()),
                        Matter(pskContents, QString(), QString())};
    ExportEpub(book, target, options);
    EXPECT_EQ(Spine(), (QStringList{"nav", "matter1", "chapter2"})) << "only the first marker places the contents";

    // Switched off, the contents leave the reading order and the landmarks. The navigation file
    // itself stays in the archive, because EPUB 3 requires one.
    options.Contents = false;
    ExportEpub(book, target, options);
    EXPECT_EQ(Spine(), (QStringList{"matter1", "chapter2"}));
    EXPECT_TRUE(EntryNames(target).contains(QStringLiteral("EPUB/nav.xhtml")));
    EXPECT_FALSE(Page(QStringLiteral("nav.xhtml")).contains(QStringLiteral("nav.xhtml#toc")));
}

// Follows one chapter of five paragraphs and a break through the paragraph settings, and compares
// the class of each p element.
TEST_F(EpubBook, ParagraphClassesDropCapsAndBreaks)
{
    struct Case
    {
        const char *name;
        // In order: spaced paragraphs, the first paragraph of a chapter, and the paragraph after a
        // break. With eiOriginal the class follows the walk, so "After." is flush because the walk
        // makes it so.
        TEpubParagraphs paragraphs;
        bool dropCaps;
        QStringList classes;  // of the p elements of the chapter page
    } cases[] = {
        {"original indents keep the walk's classes", {false, eiOriginal, eiOriginal}, false,
         {"", "flush", "", "break", "flush", ""}},
        {"a flush chapter start, indented after a break", {false, eiFlush, eiIndent}, false,
         {"flush", "flush", "", "break", "", ""}},
        {"spaced paragraphs; the drop capital passes over an italic-only line", {true, eiFlush, eiFlush}, true,
         {"spaced", "opening spaced", "spaced", "break", "spaced", "spaced"}},
    };
    // The lines are chosen for their places: an italic-only opening, a line flush by its own mark,
    // an ordinary one, and two after the break. The mark keeps "Lead line." flush even where the
    // setting concerns other paragraphs.
    Chapter(book, QStringLiteral("One"), QStringLiteral("*Only italic.*\n<- Lead line.\nSecond.\n***\nAfter.\nLast."));
    for (const Case &c : cases) {
        options.Paragraphs = c.paragraphs;
        options.DropCaps = c.dropCaps;
        ExportEpub(book, target, options);
        const XmlDocument page = Part(QStringLiteral("EPUB/chapter1.xhtml"));
        QStringList classes;
        // An element without a class attribute adds an empty string, so the list keeps one entry
        // for each paragraph.
        for (const XmlNode *p : All(page.root, QStringLiteral("p")))
            classes << p->attribute(u"class");
        EXPECT_EQ(classes, c.classes) << c.name;
        // The same question is asked in each case: the "L" of the second paragraph must be set
        // apart exactly when drop capitals are on.
        EXPECT_EQ(Page(QStringLiteral("chapter1.xhtml")).contains(QStringLiteral("<span class=\"dropcap\">L</span>ead")),
                  c.dropCaps)
            << c.name;
    }
    // A chapter opening with a dash gets no drop capital at all.
    book.GetChapter(0)->PutText(QStringLiteral("\u2014Dash.\nNext."));
    // Drop capitals are still on from the last case. The search ends at the first paragraph that
    // is not all italic, so "Next." must not receive the capital that the dash cannot take.
    ExportEpub(book, target, options);
    EXPECT_FALSE(Page(QStringLiteral("chapter1.xhtml")).contains(QStringLiteral("dropcap")));
}

// Shows which setting decides the look of a scene break: a chosen ornament comes before the
// design's own, and the design's own before the break text. Under the default ornament a blank
// break text gives a blank line, even in the decorative design.
TEST_F(EpubBook, OrnamentsAndDesigns)
{
    Chapter(book, QStringLiteral("One"), QStringLiteral("A.\n***\nB."));
    struct Case
    {
        TBookDesign design;
        TEpubOrnament ornament;
        // Blank text comes out as a no-break space, because an empty paragraph could collapse to
        // nothing on the page.
        QString sceneBreak;
        QString contains;
    } cases[] = {
        {bdClassic, eoDefault, QStringLiteral("   "), QStringLiteral("<p class=\"break\">&#160;</p>")},
        {bdClassic, eoDefault, QStringLiteral("* * *"), QStringLiteral("<p class=\"break\">* * *</p>")},
        {bdDecorative, eoDefault, QStringLiteral("~"),
         QStringLiteral("<div class=\"break\" role=\"separator\">&#9670; &#9671; &#9670;</div>")},
        {bdDecorative, eoDefault, QString(), QStringLiteral("<p class=\"break\">&#160;</p>")},
        {bdElegant, eoDots, QStringLiteral("~"),
         QStringLiteral("<div class=\"break\" role=\"separator\">&#8226; &#8226; &#8226;</div>")},
        {bdBold, eoLine, QStringLiteral("~"), QStringLiteral("<span style=\"display:inline-block; width:4em;")},
    };
    for (const Case &c : cases) {
        options.Design = c.design;
        options.Ornament = c.ornament;
        options.Docx.SceneBreakText = c.sceneBreak;
        ExportEpub(book, target, options);
        const QString page = Page(QStringLiteral("chapter1.xhtml"));
        EXPECT_TRUE(page.contains(c.contains)) << page.toStdString();
        // Each design but the classic one styles its chapter headings through this class, and the
        // classic must not carry it.
        EXPECT_EQ(page.contains(QStringLiteral("<h1 class=\"chapter\">")), c.design != bdClassic);
    }
    options.Design = bdDecorative;
    // The break text is still "~" from the last case. The flourish writes both a drawing and a
    // line of characters into the page.
    options.Ornament = eoFlourish;
    ExportEpub(book, target, options);
    EXPECT_TRUE(Page(QStringLiteral("chapter1.xhtml")).contains(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"")));
    EXPECT_TRUE(Page(QStringLiteral("chapter1.xhtml")).contains(QStringLiteral("&#8212; &#9670; &#8212;")));
    const XmlDocument opf = Part(QStringLiteral("EPUB/package.opf"));
    for (const XmlNode *n : All(opf.root, QStringLiteral("item"))) {
        if (n->attribute(u"id") == QLatin1String("chapter1")) {
            // EPUB 3 wants a page with inline SVG to say so in the manifest, and epubcheck reports
            // it when the property is absent.
            EXPECT_EQ(n->attribute(u"properties"), QStringLiteral("svg"));
        }
    }
}

// Pictures come from two places: those of chapters from the project's pictures folder, those of
// matter pages from data inside the section.
TEST_F(EpubBook, PicturesMatterPagesAndLinks)
{
    TNvNode *one = Chapter(book, QStringLiteral("One"), QStringLiteral("Text."));
    // TIFF is not among the image types that EPUB readers must support, so the export has to
    // convert it. The size of 30 by 20 must survive into the img element.
    SaveImage(book.Folder + QStringLiteral("/pictures/chart.tiff"), 30, 20, "TIFF");
    PictureItem(book, one, QStringLiteral(" Chart "), QStringLiteral("chart.tiff"));
    options.Docx.PictureCaptions = true;
    // Three lines with a rule each: a picture, a link line that becomes a flush paragraph, and a
    // line wholly in one size, which puts the size on the p element instead of a span.
    TPublicationSection about = Matter(pskBack, QStringLiteral("About"),
                                       PictureLine(QStringLiteral("me.png")) + QStringLiteral("\n")
                                           + QStringLiteral("\u25A3 Link: My site | https://example.com/me\n")
                                           + QStringLiteral("{tmbsize110}Big words{/tmbsize110}"));
    // The name must equal the one in the picture line, as that is how the page finds its data.
    about.Pictures = {{QStringLiteral("me.png"), PngBase64(10, 10)}};
    options.Sections = {about};
    ExportEpub(book, target, options);

    EXPECT_TRUE(EntryNames(target).contains(QStringLiteral("EPUB/image1.png"))) << "TIFF is carried as PNG";
    const QString chapter = Page(QStringLiteral("chapter1.xhtml"));
    // The blanks around " Chart " are gone from both the alternative text and the caption. The
    // matter picture takes its alternative text from the file name without the ending, "me".
    EXPECT_TRUE(chapter.contains(QStringLiteral("<img src=\"image1.png\" alt=\"Chart\" width=\"30\" height=\"20\"/>")));
    EXPECT_TRUE(chapter.contains(QStringLiteral("<figcaption class=\"caption\">Chart</figcaption>")));
    const QString matter = Page(QStringLiteral("matter2.xhtml"));
    EXPECT_TRUE(matter.contains(QStringLiteral("<img src=\"image2.png\" alt=\"me\"")));
    EXPECT_TRUE(matter.contains(QStringLiteral(
        "<p class=\"flush\"><a class=\"website-link\" href=\"https://example.com/me\">My site</a></p>")));
    EXPECT_TRUE(matter.contains(QStringLiteral("<p style=\"font-size:110%\">Big words</p>")));
    EXPECT_TRUE(matter.contains(QStringLiteral("<section epub:type=\"backmatter\" class=\"matter\">")));
}

// Each refusal must raise its exact message and leave neither the target nor a partial file, so
// the test looks at the folder after each one.
TEST_F(EpubBook, RefusalsLeaveNoFile)
{
    Chapter(book, QStringLiteral("One"), QStringLiteral("Text."));
    struct Case
    {
        const char *name;
        // Makes one change that spoils options which would otherwise export.
        std::function<void(TNvEpubOptions &)> change;
        QString message;
    } cases[] = {
        {"no title", [](TNvEpubOptions &o) { o.Title = QStringLiteral("  "); }, QStringLiteral("Enter a book title.")},
        {"no language", [](TNvEpubOptions &o) { o.Language = QStringLiteral(" "); },
         QStringLiteral("Select a book language.")},
        {"only parts chosen",
         [this](TNvEpubOptions &o) {
             // A selection of nothing but a part holds no chapter to export. The part is really
             // added to the book and stays there for the later cases, which do not depend on it.
             o.Docx.UseSelection = true;
             o.Docx.NodeIds = {book.AddPart(QStringLiteral("P"), -1)->Id};
         },
         QStringLiteral("Select at least one chapter.")},
        {"a nameless page",
         [this](TNvEpubOptions &o) { o.Sections = {Matter(pskFront, QStringLiteral("   "), QString())}; },
         QStringLiteral("A publication section needs a name.")},
        {"a missing matter picture",
         [this](TNvEpubOptions &o) {
             // The section names a picture but carries no data for it, and the message repeats the
             // section title and the whole line.
             o.Sections = {Matter(pskFront, QStringLiteral("Map"), PictureLine(QStringLiteral("map.png")))};
         },
         QStringLiteral("A picture is missing from Map: \u25A3 Picture: map.png")},
        {"a GIF cover",
         [](TNvEpubOptions &o) {
             o.CoverName = QStringLiteral("c.gif");
             o.CoverData = EncodeBase64("GIF89a");
         },
         QStringLiteral("Unable to include the cover image:\nChoose a JPEG or PNG cover image.")},
        {"a broken logo",
         [](TNvEpubOptions &o) {
             // The title page is switched on because the logo is shown there.
             o.Docx.TitlePage = true;
             o.ImprintLogo = {QStringLiteral("logo.png"), QStringLiteral("bm90IGFuIGltYWdl"), 20};
         },
         QStringLiteral("Unable to include the imprint logo.\nThe image is empty.")},
    };
    for (const Case &c : cases) {
        // A copy for each case, so that the changes do not add up and each message has a single
        // cause.
        TNvEpubOptions o = options;
        c.change(o);
        EXPECT_EQ(MessageOf([&] { ExportEpub(book, target, o); }), c.message) << c.name;
        EXPECT_FALSE(QFileInfo::exists(target)) << c.name;
        EXPECT_TRUE(Leftovers().isEmpty()) << c.name;
    }
    // The folders do not exist. Only the start of the message is compared.
    const QString unwritable = dir.filePath(QStringLiteral("missing/folder/book.epub"));
    EXPECT_TRUE(MessageOf([&] { ExportEpub(book, unwritable, options); }).startsWith(QStringLiteral("Unable to create file")));

    // The EPUB writer has no form for notes. A book without notes makes no call on it and passes;
    // the first note makes it refuse.
    TEpubWriter writer(options, nullptr);
    EXPECT_EQ(MessageOf([&] { WriteNotes(book, writer); }), QStringLiteral("(nothing raised)")) << "no notes, no call";
    book.GetChapter(0)->PutNotes(QStringLiteral("A note."));
    EXPECT_EQ(MessageOf([&] { WriteNotes(book, writer); }), QStringLiteral("EPUB export is for the zadadazeru."));
}

// Tries the container check on small archives made by hand: the right text compressed, the right
// text stored, and a wrong text stored.
TEST_F(EpubBook, TheContainerCheckWantsAStoredMimetypeFirst)
{
    ZipWriter deflated;
    deflated.add(QStringLiteral("mimetype"), "application/epub+zip", QDateTime(), ZipCompression::Deflate);
    ZipWriter stored;
    stored.add(QStringLiteral("mimetype"), "application/epub+zip", QDateTime(), ZipCompression::Store);
    ZipWriter wrong;
    // Has the same length as the right text, so the check must compare the characters and not just
    // the size.
    wrong.add(QStringLiteral("mimetype"), "application/zip+epub", QDateTime(), ZipCompression::Store);
    const std::pair<ZipWriter *, bool> cases[] = {{&deflated, false}, {&stored, true}, {&wrong, false}};
    for (const auto &[zip, ok] : cases) {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(zip->toBytes());
        // Closed before the check, so that all bytes are on disk when the file is opened again by
        // name.
        f.close();
        EXPECT_EQ(MessageOf([&] { CheckEpubContainer(target); }),
                  ok ? QStringLiteral("(nothing raised)") : QStringLiteral("The EPUB container could not be created correctly."));
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Only the first two bytes of a ZIP signature, so there is no archive to read. Some error must
    // be raised, but its wording is left open.
    f.write("PK");
    f.close();
    EXPECT_NE(MessageOf([&] { CheckEpubContainer(target); }), QStringLiteral("(nothing raised)"));
}

// The program that checks EPUB files against the standard, when installed.
// A short run gains nothing from the optimising compiler or parallel
// collection; without them each check takes half the time and a core.
QStringList EpubCheckCommand()
{
    // Both the Java program and this file must be present; otherwise the empty list at the end
    // tells the caller to skip.
    const QString jar = QStringLiteral("/usr/share/java/epubcheck.jar");
    const QString java = QStandardPaths::findExecutable(QStringLiteral("java"));
    if (!java.isEmpty() && QFileInfo::exists(jar))
        return {java, QStringLiteral("-XX:TieredStopAtLevel=1"), QStringLiteral("-XX:+UseSerialGC"),
                QStringLiteral("-jar"), jar};
    return {};
}

// Every design, each with an ornament of its own, through the standard's
// own checker.
struct DesignCheck
{
    TBookDesign Design;
    TEpubOrnament Ornament;
    // Becomes part of the test's name, so it has to be unique and may hold only letters and
    // digits.
    const char *Name;
};

// Joins the book fixture with the parameter, so each design runs with a new folder, book and
// options.
class EpubDesignCheck : public EpubBook, public ::testing::WithParamInterface<DesignCheck>
{
};

std::string DesignName(const ::testing::TestParamInfo<DesignCheck> &info) { return info.param.Name; }

// Puts as many features as possible into one book, because the checker takes far longer than the
// export and runs once for each design.
TEST_P(EpubDesignCheck, EveryFeaturePassesEpubcheck)
{
    const QStringList command = EpubCheckCommand();
    if (command.isEmpty())
        GTEST_SKIP() << "epubcheck is not installed";
    // The ampersand in the title has to be escaped in the page, the contents and the package
    // alike. The text mixes inline marks, an inner heading, aligned lines, a list line and a
    // break.
    TNvNode *one = Chapter(book, QStringLiteral("One & Only"),
                           QStringLiteral("<- \u00ABIt began\u00BB with **bold**, *italic*, __under__, {red}red{/red} "
                                          "and {=yellow}lit{/=yellow} text, {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}a "
                                          "link{/link}.\n\n##> Inner heading\n->Centred<-\n->Right->\n\t1. Listed\n"
                                          "***\nAfter the break."));
    // The picture file has to exist here, since a real export reads it, unlike the recording
    // writer.
    SaveImage(book.Folder + QStringLiteral("/pictures/map.png"), 40, 30);
    PictureItem(book, one, QStringLiteral("Map"), QStringLiteral("map.png"));
    Scene(one, QStringLiteral("s"), QStringLiteral("A second scene."));
    book.AddPart(QStringLiteral("Book Two"), -1);
    Chapter(book, QStringLiteral("Two"), QStringLiteral("The end."));
    options.Docx.TitlePage = true;
    options.Docx.PictureCaptions = true;
    options.Docx.KeepColours = true;
    options.Contents = true;
    options.DropCaps = true;
    options.Design = GetParam().Design;
    options.Ornament = GetParam().Ornament;
    options.Subtitle = QStringLiteral("A Novel");
    options.SeriesTitle = QStringLiteral("The Coast, Book 1");
    options.CoverName = QStringLiteral("cover.jpg");
    // The data is really JPEG, to match the name of the cover.
    options.CoverData = PngBase64(300, 450, "JPG");
    // Twice as high as wide, so its width takes the narrowed form: 20 * 40 / 80 = 10.00%.
    options.ImprintLogo = {QStringLiteral("logo.png"), PngBase64(40, 80), 20};
    TPublicationSection front = Matter(pskFront, QStringLiteral("Dedication"),
                                       QStringLiteral("->For M.<-\n") + PictureLine(QStringLiteral("rose.png"))
                                           + QStringLiteral("\nhttps://example.com"));
    front.Pictures = {{QStringLiteral("rose.png"), PngBase64(12, 12)}};
    // The marker puts the contents after the dedication, so its placement is checked against the
    // standard as well.
    options.Sections = {front, Matter(pskContents, QString(), QString()),
                        Matter(pskBack, QStringLiteral("About the author"), QStringLiteral("Lives by the sea."))};
    ExportEpub(book, target, options);

    QProcess check;
    check.start(command.first(), command.mid(1) << target);
    // Waits up to two minutes. Without a finished process the exit code would mean nothing, so the
    // test stops here.
    ASSERT_TRUE(check.waitForFinished(120000));
    const QString output = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
    EXPECT_EQ(check.exitCode(), 0) << output.toStdString();
    // Warnings alone need not change the exit code, so the output is searched for them too.
    EXPECT_FALSE(output.contains(QStringLiteral("WARNING"))) << output.toStdString();
}

// Gives each of the six designs a different ornament, and so covers both lists without running
// every pair.
INSTANTIATE_TEST_SUITE_P(Designs, EpubDesignCheck,
                         ::testing::Values(DesignCheck{bdClassic, eoDefault, "Classic"},
                                           DesignCheck{bdContemporary, eoLine, "Contemporary"},
                                           DesignCheck{bdElegant, eoDiamonds, "Elegant"},
                                           DesignCheck{bdMinimalist, eoBlank, "Minimalist"},
                                           DesignCheck{bdDecorative, eoFlourish, "Decorative"},
                                           DesignCheck{bdBold, eoAsterisks, "Bold"}),
                         DesignName);

// ---- Previews ------------------------------------------------------------------------

TEST_F(EpubBook, BookPreviewTemplatesAreInert)
{
    // The preview is built from the same kinds of page as the export, but returned as template
    // elements, one for each page in reading order.
    Chapter(book, QStringLiteral("One"),
            QStringLiteral("See {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}this{/link}."));
    options.Docx.TitlePage = true;
    options.Contents = true;
    options.CoverName = QStringLiteral("cover.png");
    options.CoverData = PngBase64(6, 9);
    const QStringList templates = PreviewBookTemplates(book, options);
    // Cover, title page, contents and chapter. The test stops on another count because the entries
    // are read by index below.
    ASSERT_EQ(templates.size(), 4);
    EXPECT_TRUE(templates[0].startsWith(QStringLiteral("<template data-file=\"cover\" data-title=\"Cover\"><img "
                                                       "class=\"book-cover\" src=\"data:image/png;base64,")));
    EXPECT_TRUE(templates[1].startsWith(QStringLiteral("<template data-file=\"title1.xhtml\"")));
    EXPECT_TRUE(templates[2].startsWith(QStringLiteral("<template data-file=\"nav.xhtml\" data-title=\"Contents\">")));
    // A link inside the book becomes an element with data-go instead of an address, so the browser
    // cannot follow it by itself. Role and tabindex keep it a link for the keyboard and for screen
    // readers.
    EXPECT_TRUE(templates[2].contains(QStringLiteral("<a role=\"link\" tabindex=\"0\" data-go=\"chapter2.xhtml\">One</a>")));
    EXPECT_TRUE(templates[3].contains(QStringLiteral("data-url=\"https://example.com\"")));
    // Joined into one text, so a single href left anywhere in the preview fails the test.
    EXPECT_FALSE(templates.join(QString()).contains(QStringLiteral("href=")));
}

// A chapter preview has to stand alone: pictures are embedded, links are inert, and the cover and
// title page stay out although both are set.
TEST_F(EpubBook, ChapterPreviewIsOneSelfContainedPage)
{
    TNvNode *one = Chapter(book, QStringLiteral("One"), QStringLiteral("Text {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}x{/link}."));
    SaveImage(book.Folder + QStringLiteral("/pictures/map.png"), 8, 8);
    PictureItem(book, one, QStringLiteral("Map"), QStringLiteral("map.png"));
    TNvNode *s = Scene(one, QStringLiteral("s"), QStringLiteral("Shown."));
    Scene(one, QStringLiteral("t"), QStringLiteral("Left out."))->PutIncludeInExport(false);
    TNvNode *two = Chapter(book, QStringLiteral("Two"), QStringLiteral("Other."));
    two->PutIncludeInExport(false);
    TNvNode *part = book.AddPart(QStringLiteral("P"), -1);
    options.Docx.TitlePage = true;
    options.CoverName = QStringLiteral("cover.png");
    options.CoverData = PngBase64(6, 9);

    const QString html = PreviewChapter(book, options, one);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!doctype html><html lang=\"en-GB\"><head><meta charset=\"utf-8\"/>")));
    // The page's own policy forbids all loading except embedded images and inline styles, so
    // showing it fetches nothing.
    EXPECT_TRUE(html.contains(QStringLiteral("default-src 'none'; img-src data:; style-src 'unsafe-inline'")));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"data:image/png;base64,")));
    EXPECT_TRUE(html.contains(QStringLiteral("Shown.")));
    EXPECT_FALSE(html.contains(QStringLiteral("Left out.")));
    EXPECT_FALSE(html.contains(QStringLiteral("book-cover")));
    EXPECT_FALSE(html.contains(QStringLiteral("titlepage")));
    EXPECT_TRUE(html.contains(QStringLiteral("data-url=\"https://example.com\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("href=")));
    // Four nodes that give no preview: none at all, a scene, a chapter flagged out, and a part.
    // The casts give the list one common type.
    for (const TNvNode *node : {static_cast<const TNvNode *>(nullptr), static_cast<const TNvNode *>(s),
                                static_cast<const TNvNode *>(two), static_cast<const TNvNode *>(part)})
        EXPECT_TRUE(PreviewChapter(book, options, node).isEmpty());
    // ExportAll lifts the flags in the preview as it does in an export: the scene left out before
    // appears, and the second chapter now has a page.
    options.Docx.ExportAll = true;
    EXPECT_TRUE(PreviewChapter(book, options, one).contains(QStringLiteral("Left out.")));
    EXPECT_FALSE(PreviewChapter(book, options, two).isEmpty());
}

} // namespace

namespace {

// Puts difficult texts into each place that takes words from the user: headings, body, matter
// pages, title and author. The results only have to parse, so no exact markup is compared.
TEST_F(EpubBook, HostileTextsStillMakeWellFormedPages)
{
    // Each text serves as chapter title, chapter text, scene title and scene body, and stands on
    // both sides of a break, so it also meets the rules for paragraphs after one.
    for (const QString &text : HostileTexts())
        Scene(Chapter(book, text, text), text, text + QStringLiteral("\n***\n") + text);
    options.Title = HostileTexts().value(3);
    options.Author = HostileTexts().value(1);
    options.DropCaps = true;
    options.Contents = true;
    options.Docx.TitlePage = true;
    options.Sections = {Matter(pskFront, HostileTexts().value(0), HostileTexts().join(u'\n'))};
    ExportEpub(book, target, options);
    for (const QString &name : EntryNames(target)) {
        // The package file is included because the title and the author end up there as well.
        if (name.endsWith(QLatin1String(".xhtml")) || name.endsWith(QLatin1String(".opf"))) {
            EXPECT_NO_THROW(ParseXmlTree(Entry(target, name))) << name.toStdString();
        }
    }
    // The previews are shown as HTML, where a script element from the text would be live, so its
    // opening must not appear unescaped.
    for (const QString &page : PreviewBookTemplates(book, options))
        EXPECT_FALSE(page.contains(QStringLiteral("<script")));
}

} // namespace
