// The reader page of the book preview: what it holds, that it loads nothing
// from outside, and, where the web engine runs, how it pages through a book.
#include "nvBookReader.h"

#include "MacBookPreview.h"
#include "PublishUiTestSupport.h"
#include "WebTestSupport.h"
#include "nvEpub.h"
#include "nvProject.h"

#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Gives capture group 1 of the first match, or a null string when the pattern isn't found. Two
// misses would compare equal, so a caller has to check for an empty result before comparing.
QString Nonce(const QString &html, const QString &pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(html);
    return m.hasMatch() ? m.captured(1) : QString();
}

TEST(BookReaderTest, ThePageHoldsItsPartsInOrderAndRunsOnlyItsOwnScript)
{
    // The templates are handed in ready-made, because BookReaderHtml only places them. The
    // language is given as "fr" to show that it goes to the body's data-language, while the html
    // tag stays at en-GB.
    const QString templates =
        QStringLiteral("<template data-file=\"cover\" data-title=\"Cover\"></template>\n"
                       "<template data-file=\"chapter1.xhtml\" data-title=\"One\"><p>x</p></template>");
    const QString html = BookReaderHtml(QStringLiteral("fr"), QStringLiteral("p { margin: 0; }"), templates);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!doctype html><html lang=\"en-GB\"><head><meta charset=\"utf-8\">")));

    // The character class and the length of 36 fit a UUID in text form. The closing quotes in the
    // pattern also pin script-src as the last directive, since the content attribute must end
    // right after the nonce.
    const QString policyNonce = Nonce(html, QStringLiteral("script-src 'nonce-([0-9a-f-]{36})'\""));
    const QString scriptNonce = Nonce(html, QStringLiteral("<script nonce=\"([0-9a-f-]{36})\">"));
    // This has to stop the test: with two empty strings the comparison below would pass without
    // proving anything.
    ASSERT_FALSE(policyNonce.isEmpty());
    EXPECT_EQ(policyNonce, scriptNonce);
    // A second page must get a nonce of its own, even when built from empty arguments.
    EXPECT_NE(Nonce(BookReaderHtml(QString(), QString(), QString()), QStringLiteral("'nonce-([0-9a-f-]{36})'")),
              policyNonce);
    EXPECT_TRUE(html.contains(QStringLiteral(
        "content=\"default-src 'none'; base-uri 'none'; form-action 'none'; img-src data:; "
        "style-src 'unsafe-inline'; script-src 'nonce-")));
    // The closing tag isn't counted, because its slash comes between the bracket and the name.
    EXPECT_EQ(html.count(QStringLiteral("<script")), 1);

    // In this order: meta, title, the book's stylesheet, the preview's own,
    // the body with the language, the controls, the templates, the script.
    const QStringList order = {
        "<meta name=\"format-detection\" content=\"telephone=no,email=no,address=no\">",
        "<title>Preview Book</title>",
        "<style id=\"publication\">p { margin: 0; }</style><style>",
        "</style></head><body data-language=\"fr\">",
        "<header id=\"bar\" aria-label=\"Book controls\">",
        "<select id=\"device\" aria-label=\"Preview device\">",
        "<button id=\"aa\" type=\"button\" aria-label=\"Reading settings\"",
        "<div id=\"sizes\" role=\"group\" aria-label=\"Text size\">",
        "<div id=\"fonts\" role=\"group\" aria-label=\"Reading font\">",
        "<button id=\"previous\" type=\"button\" aria-label=\"Previous chapter\">",
        "<select id=\"contents\" aria-label=\"Contents\" title=\"Go to a section\">",
        "<button id=\"next\" type=\"button\" aria-label=\"Next chapter\">",
        "<main id=\"stage\" aria-label=\"Book preview\">",
        "<button id=\"back\" type=\"button\" aria-label=\"Previous page\">",
        "<div id=\"frame\"><div id=\"paper\"><div id=\"view\"><article id=\"flow\"></article>",
        "<button id=\"forward\" type=\"button\" aria-label=\"Next page\">",
        "aria-live=\"polite\">Preparing preview&hellip;</footer>",
        "<template data-file=\"cover\"",
        "<template data-file=\"chapter1.xhtml\"",
        "<script nonce=",
        "</script></body></html>",
    };
    // The search for each part starts where the last one found ended, so parts that are present
    // but out of order fail too. A missing part gives -1, which is below any start, and leaves the
    // position alone so that the later parts are still checked.
    qsizetype at = 0;
    for (const QString &part : order) {
        const qsizetype found = html.indexOf(part, at);
        EXPECT_GE(found, at) << part.toStdString();
        if (found >= 0)
            at = found + part.size();
    }
    // The loop above would accept text after the closing tags; this doesn't.
    EXPECT_TRUE(html.endsWith(QStringLiteral("</script></body></html>")));
}

TEST(BookReaderTest, ThePageOfItsOwnNamesNothingOutside)
{
    // With no stylesheet and no templates, whatever is found comes from the reader's own markup.
    // The "img-src data:" of the policy doesn't count as "src=", since a blank follows it.
    const QString page = BookReaderHtml(QStringLiteral("en"), QString(), QString());
    for (const char *outside : {"http:", "https:", "src=", "url(", "@import", "href="})
        EXPECT_FALSE(page.contains(QLatin1String(outside), Qt::CaseInsensitive)) << outside;
    // The six devices, the seven sizes and the five fonts of the toolbar.
    const QString script = ReaderScript();
    for (const char *name : {"Kindle Paperwhite", "Kindle Fire", "Apple iPad", "Apple iPhone", "Kobo Clara",
                             "Android tablet", "Baskerville", "Futura", "Helvetica", "Palatino"})
        EXPECT_TRUE(script.contains(QLatin1String(name))) << name;
    // Matched as literal source text, so even a change of spacing in the script's array breaks
    // this.
    EXPECT_TRUE(script.contains(QStringLiteral("[0.8, 0.9, 1, 1.12, 1.26, 1.43, 1.65]")));
}

// A small book for the preview tests: three chapters of one scene each, and a part heading between
// the second and the third. ReaderFixture builds on it, so a change here shifts the section
// numbers and page counts expected there.
struct BookFixture : ::testing::Test {
    TNvProject book;
    void SetUp() override
    {
        book.Title = QStringLiteral("The Long Road");
        book.Author = QStringLiteral("A. Writer");
        for (int c = 1; c <= 3; ++c) {
            TNvNode *chapter = book.AddChapter(QStringLiteral("Chapter %1").arg(c), -1);
            QStringList paragraphs;
            // Chapter 2 gets 120 paragraphs so that it runs over many pages; the others get 3 and
            // fit on one.
            for (int p = 0; p < (c == 2 ? 120 : 3); ++p)
                paragraphs << QStringLiteral("Sentence %1 of chapter %2 goes on for a while so that it fills a "
                                             "line or two of the page.")
                                  .arg(p)
                                  .arg(c);
            chapter->AddScene(QStringLiteral("s"), -1)->SetText(paragraphs.join(QLatin1Char('\n')));
        }
        // Position 2 puts the part after two chapters, which gives the order Chapter 1, Chapter 2,
        // Part Two, Chapter 3.
        book.AddPart(QStringLiteral("Part Two"), 2);
    }
    TNvEpubOptions Options() const { return DefaultEpubOptions(book); }
};

TEST_F(BookFixture, ThePreviewHoldsTheBookAsItWillBeExported)
{
    const QString html = PreviewBook(book, Options());
    const QRegularExpression files(QStringLiteral("<template data-file=\"([^\"]+)\" data-title=\"([^\"]*)\""));
    QStringList found;
    for (auto it = files.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // Reduces each template to its kind and title: a file "chapter1.xhtml" titled "Chapter 1"
        // becomes "chapter:Chapter 1". The numbering of the files may therefore change without
        // breaking the test, but their order may not.
        found << m.captured(1).section(QLatin1Char('.'), 0, 0).remove(QRegularExpression(QStringLiteral("\\d+")))
                     + QLatin1Char(':') + m.captured(2);
    }
    EXPECT_EQ(found, (QStringList{"nav:Contents", "chapter:Chapter 1", "chapter:Chapter 2", "part:Part Two",
                                  "chapter:Chapter 3"}));
    EXPECT_TRUE(html.contains(QStringLiteral("<body data-language=\"en-GB\">")));
    EXPECT_TRUE(html.contains(BookStylesheetWithImprint(Options())));

    TNvEpubOptions untitled = Options();
    // A title of blanks alone counts as no title. MessageOf turns the exception into its text, so
    // a preview that went through would show up as "(nothing raised)".
    untitled.Title = QStringLiteral("  ");
    EXPECT_EQ(uitest::MessageOf([&] { PreviewBook(book, untitled); }), QStringLiteral("Enter a book title."));
}

// The page in a real web view, where the engine runs here.
struct ReaderFixture : BookFixture {
    QWidget host;
    // Stays null when no view can be made. TearDown runs after a skipped SetUp too, so
    // DetachPreview is then called with null.
    QWebEngineView *view = nullptr;

    void SetUp() override
    {
        // The base class fills the book, which must be there before PreviewBook is called below.
        BookFixture::SetUp();
        host.resize(900, 900);
        host.show();
        view = AttachPreview(&host);
        if (!view)
            GTEST_SKIP() << "the web engine does not start here";
        LoadPreview(view, PreviewBook(book, Options()));
        // WaitLoaded begins to listen only after the load was asked for, so it relies on
        // loadFinished coming from the event loop and not from within LoadPreview.
        ASSERT_TRUE(webtest::WaitLoaded(view));
        // The tests drive the page through this object, so they wait until the script has set it.
        // The double negation makes the answer a plain boolean.
        ASSERT_TRUE(webtest::WaitFor(view, QStringLiteral("!!window.ambletReader")));
    }
    void TearDown() override { DetachPreview(view); }

    QString Status() { return webtest::Eval(view, QStringLiteral("document.getElementById('status').textContent")).toString(); }
    // A script that gives no answer in time leaves an invalid QVariant, which reads as 0 here and
    // as an empty text in Status.
    int Number(const char *expression) { return webtest::Eval(view, QString::fromLatin1(expression)).toInt(); }
    // The added "true" makes a simple value the result, whatever the script itself returns.
    // Functions declared in one call stay in the page for later calls, which the key test needs.
    void Run(const char *script) { webtest::Eval(view, QString::fromLatin1(script) + QStringLiteral(";true")); }
};

TEST_F(ReaderFixture, OpensOnTheFirstSectionAndTurnsAcrossSections)
{
    EXPECT_EQ(Status(), QStringLiteral("Contents  \u00B7  Page 1 of 1"));
    EXPECT_EQ(Number("document.getElementById('device').options.length"), 6);
    // One entry for each section: the contents, three chapters and the part.
    EXPECT_EQ(Number("document.getElementById('contents').options.length"), 5);
    EXPECT_EQ(Number("document.getElementById('sizes').children.length"), 7);
    EXPECT_EQ(Number("document.getElementById('back').disabled ? 1 : 0"), 1);

    // Forward from the last page of a section opens the next at its first.
    Run("ambletReader.turn(1)");
    EXPECT_EQ(Status(), QStringLiteral("Chapter 1  \u00B7  Page 1 of 1"));
    Run("ambletReader.turn(1)");
    const QString chapter2 = Status();
    ASSERT_TRUE(chapter2.startsWith(QStringLiteral("Chapter 2  \u00B7  Page 1 of "))) << chapter2.toStdString();
    // The page total depends on the layout, so it is read from the status: "Page 1 of 12" would
    // give 12. More than two pages are needed for the turns that follow.
    const int pages = chapter2.section(QStringLiteral(" of "), 1).toInt();
    EXPECT_GT(pages, 2);
    // Back from the first page of the next section opens this one at its end.
    Run("ambletReader.turn(1); ambletReader.open(ambletReader.state.section + 1, false); ambletReader.turn(-1)");
    // Both places take the same number, so with 12 pages this reads "Page 12 of 12".
    EXPECT_EQ(Status(), QStringLiteral("Chapter 2  \u00B7  Page %1 of %1").arg(pages));

    // Next chapter skips the part; it is disabled in the last chapter.
    Run("document.getElementById('next').click()");
    EXPECT_EQ(Status(), QStringLiteral("Chapter 3  \u00B7  Page 1 of 1"));
    EXPECT_EQ(Number("document.getElementById('next').disabled ? 1 : 0"), 1);
    EXPECT_EQ(Number("document.getElementById('forward').disabled ? 1 : 0"), 1);

    // A contents link opens its section.
    Run("ambletReader.open(0, false); document.querySelector('#flow [data-go]').click()");
    EXPECT_EQ(Status(), QStringLiteral("Chapter 1  \u00B7  Page 1 of 1"));
}

TEST_F(ReaderFixture, ABiggerTextKeepsTheSameSentenceInView)
{
    // Section 2 is Chapter 2, after the contents and Chapter 1. Four turns from page 1 lead to
    // page 5.
    Run("ambletReader.open(2, false); ambletReader.turn(1); ambletReader.turn(1); ambletReader.turn(1); "
        "ambletReader.turn(1)");
    ASSERT_TRUE(Status().startsWith(QStringLiteral("Chapter 2  \u00B7  Page 5 of ")));
    // The first text whose start lies on the page shown.
    const char *firstOnPage =
        "(function () { var r = document.getElementById('view').getBoundingClientRect();"
        " var w = document.createTreeWalker(document.getElementById('flow'), NodeFilter.SHOW_TEXT, null), n;"
        " while ((n = w.nextNode())) { if (!/\\S/.test(n.data)) continue; var g = document.createRange();"
        " g.setStart(n, 0); g.setEnd(n, 1); var q = g.getBoundingClientRect();"
        " if (q.left >= r.left - 1 && q.right <= r.right + 1) return n.data.slice(0, 12); }"
        " return ''; })()";
    // Twelve characters hold "Sentence " and up to three digits, enough to tell the paragraphs
    // apart: "Sentence 11 " differs from "Sentence 110". Only the left and right edges are
    // compared, with one pixel of tolerance.
    const QString sentence = webtest::Eval(view, QString::fromLatin1(firstOnPage)).toString();
    ASSERT_TRUE(sentence.startsWith(QStringLiteral("Sentence "))) << sentence.toStdString();
    const QString isShown = QStringLiteral(
        "(function () { var r = document.getElementById('view').getBoundingClientRect();"
        " var w = document.createTreeWalker(document.getElementById('flow'), NodeFilter.SHOW_TEXT, null), n;"
        " while ((n = w.nextNode())) if (n.data.indexOf('%1') === 0) { var g = document.createRange();"
        " g.setStart(n, 0); g.setEnd(n, 1); var q = g.getBoundingClientRect();"
        " return q.left >= r.left - 1 && q.right <= r.right + 1; } return false; })()").arg(sentence);

    // The changes add up, as nothing is reset between them, and the same sentence must stay in
    // view after each. Setting selectedIndex from a script fires no event, so the change event is
    // sent by hand.
    for (const char *change : {"document.getElementById('sizes').children[6].click()",
                               "document.getElementById('fonts').children[3].click()",
                               "var d = document.getElementById('device'); d.selectedIndex = 3;"
                               " d.dispatchEvent(new Event('change'))",
                               "document.getElementById('sizes').children[0].click()"}) {
        SCOPED_TRACE(change);
        Run(change);
        EXPECT_TRUE(webtest::Eval(view, isShown).toBool());
    }
    // The device chosen in the third change is still in force after the last change of size.
    EXPECT_EQ(webtest::Eval(view, QStringLiteral("document.getElementById('frame').className")).toString(),
              QStringLiteral("glass phone"));
    // A turn forgets the place.
    Run("ambletReader.turn(1)");
    EXPECT_EQ(webtest::Eval(view, QStringLiteral("ambletReader.state.keep === null")).toBool(), true);
}

TEST_F(ReaderFixture, KeysTurnPagesUnlessTheSettingsAreOpen)
{
    // The extra fields are merged over the defaults, so a step can add ctrlKey to a plain key
    // press.
    const char *key = "function key(k, mods) { document.dispatchEvent(new KeyboardEvent('keydown',"
                      " Object.assign({key: k, bubbles: true, cancelable: true}, mods || {}))); }";
    Run(key);
    Run("ambletReader.open(2, false)");
    ASSERT_TRUE(Status().endsWith(QStringLiteral("Page 1 of ") + Status().section(QStringLiteral(" of "), 1)));
    struct Step {
        const char *script;
        int page;
        bool optionsOpen;
    };
    // Each step goes on from the state the last one left. Pages count from 0 here, so the first
    // ArrowRight gives 1. With the settings open ArrowRight must leave the page at 2, and Escape
    // must close them without turning.
    const Step steps[] = {
        {"key('ArrowRight')", 1, false},
        {"key('PageDown')", 2, false},
        {"key('ArrowLeft', {ctrlKey: true})", 2, false},
        {"document.getElementById('aa').click()", 2, true},
        {"key('ArrowRight')", 2, true},
        {"key('Escape')", 2, false},
        {"key('PageUp')", 1, false},
        {"document.getElementById('aa').click();"
         " document.getElementById('stage').dispatchEvent(new MouseEvent('mousedown', {bubbles: true}))",
         1, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.script);
        Run(step.script);
        EXPECT_EQ(Number("ambletReader.state.page"), step.page);
        EXPECT_EQ(Number("document.getElementById('options').hidden ? 0 : 1"), step.optionsOpen ? 1 : 0);
    }
    // The last step closed the settings with a press on the stage, and the focus has to be on
    // their button afterwards.
    EXPECT_EQ(webtest::Eval(view, QStringLiteral("document.activeElement.id")).toString(), QStringLiteral("aa"));
    // Only the contents links of the page shown take the focus.
    Run("ambletReader.open(0, false)");
    // The contents fill a single page, so the links that take the focus must be all of them.
    EXPECT_EQ(Number("document.querySelectorAll('#flow [data-go][tabindex=\\'0\\']').length"),
              Number("document.querySelectorAll('#flow [data-go]').length"));
}

} // namespace
