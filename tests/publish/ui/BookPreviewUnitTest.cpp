// The Preview Book window and the web view bridge under it: the window's
// size and parts, the message shown when no web view can be made, and, where
// the engine runs here, pages of any size that never leave themselves.
#include "BookPreviewUnit.h"

#include "MacBookPreview.h"
#include "PublishUiTestSupport.h"
#include "WebTestSupport.h"
#include "nvEpub.h"
#include "nvProject.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(BookPreviewWindowTest, TheWindowFitsTheWorkAreaUpToItsLargestSize)
{
    struct Case {
        QRect work;
        QSize client;
    };
    // The expected sizes leave 48 pixels of width and 72 of height free, with a ceiling of 900 by
    // 1020. 800 x 900 gives 752 x 828; 1600 x 1200 would give 1552 x 1128 and is cut to the
    // ceiling. The last area reaches the ceiling exactly (948 - 48, 1092 - 72), and its offset of
    // 100, 50 must not matter.
    const Case cases[] = {
        {QRect(0, 0, 800, 900), QSize(752, 828)},
        {QRect(0, 0, 1600, 1200), QSize(900, 1020)},
        {QRect(100, 50, 948, 1092), QSize(900, 1020)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BookPreviewClientSize(c.work), c.client);
}

TEST(BookPreviewWindowTest, PartsSitAtTheFootOfTheClientArea)
{
    TBookPreviewForm form(nullptr);
    form.Initialise(nullptr, QStringLiteral("The Long Road"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Preview Book \u00B7 The Long Road"));
    EXPECT_EQ(form.minimumSize(), QSize(570, 500));
    // The places below are worked out from the size the window really has, as that depends on the
    // screen. The label ends at w - 134, which leaves 20 pixels before the button at w - 114.
    const int w = form.width(), h = form.height();
    EXPECT_EQ(form.HostPanel->geometry(), QRect(0, 0, w, h - 48));
    EXPECT_EQ(form.DetailLabel->geometry(), QRect(16, h - 46, w - 150, 44));
    EXPECT_EQ(form.DetailLabel->text(),
              QStringLiteral("Device views are approximate. Reading settings apply to this preview only."));
    EXPECT_EQ(form.CloseButton->geometry(), QRect(w - 114, h - 40, 100, 32));
    // The parts follow a resize.
    SetPreviewsSwitchedOff(true);
    // Showing the window is the step that tries to make a web view, so the switch needs to be off
    // just around this call and the layout can be tested without an engine.
    form.show();
    SetPreviewsSwitchedOff(false);
    // The same distances from the edges must hold after growing: h + 60 - 48 gives the panel h +
    // 12, w + 100 - 114 puts the button at w - 14, and h + 60 - 40 puts it at h + 20.
    form.resize(w + 100, h + 60);
    EXPECT_EQ(form.HostPanel->geometry(), QRect(0, 0, w + 100, h + 12));
    EXPECT_EQ(form.CloseButton->geometry(), QRect(w - 14, h + 20, 100, 32));
}

TEST(BookPreviewWindowTest, WithoutAWebViewThePanelSaysWhy)
{
    SetPreviewsSwitchedOff(true);
    TBookPreviewForm form(nullptr);
    form.Initialise(nullptr, QStringLiteral("T"));
    // A page is waiting to be shown, so the message below comes from the missing view and not from
    // an empty page.
    form.PageHtml = QStringLiteral("<p>page</p>");
    form.show();
    EXPECT_EQ(form.WebView, nullptr);
    EXPECT_EQ(form.HostPanel->text(), BookPreviewUnavailable);
    SetPreviewsSwitchedOff(false);
}

struct BookPreviewFixture : ::testing::Test {
    TNvProject book;
    uitest::FakeDialogs dialogs;
    void SetUp() override
    {
        book.Title = QStringLiteral("The Long Road");
        book.AddChapter(QStringLiteral("One"), -1)->AddScene(QStringLiteral("s"), -1)->SetText(QStringLiteral("Hello."));
    }
};

TEST_F(BookPreviewFixture, ErrorsOfThePageComeBeforeAnyWindow)
{
    TNvEpubOptions options = DefaultEpubOptions(book);
    options.Title.clear();
    bool shown = false;
    // A modal window would run an event loop of its own, in which this timer fires and notes the
    // window. The flag is never cleared again, so even a window that closed at once would be
    // remembered.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { shown = shown || QApplication::activeModalWidget(); });
    probe.start(1);
    EXPECT_EQ(uitest::MessageOf([&] { ShowBookPreview(nullptr, book, options); }),
              QStringLiteral("Enter a book title."));
    QApplication::processEvents();
    EXPECT_FALSE(shown);
    options = DefaultEpubOptions(book);
    // DefaultEpubOptions is called afresh to bring the title back; otherwise the title error would
    // come first and hide this one.
    options.Docx.UseSelection = true;  // nothing chosen
    EXPECT_EQ(uitest::MessageOf([&] { ShowBookPreview(nullptr, book, options); }),
              QStringLiteral("Select at least one chapter."));
}

TEST_F(BookPreviewFixture, EachShowingMakesItsOwnViewAndLeavesNoPageBehind)
{
    if (!PreviewsAvailable())
        GTEST_SKIP() << "the web engine does not start here";
    // The second round shows that the first left nothing in the count of held pages and that a new
    // window can load its page again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool viewMade = false;
        // Must be set up before ShowBookPreview, which does not return until the window is closed.
        // An ASSERT in here leaves just the lambda, so viewMade carries the result out to be
        // checked afterwards.
        uitest::WhenModal([&](QWidget *w) {
            auto *form = qobject_cast<TBookPreviewForm *>(w);
            ASSERT_NE(form, nullptr);
            viewMade = form->WebView != nullptr;
            if (form->WebView) {
                EXPECT_TRUE(webtest::WaitLoaded(form->WebView));
                // Once the page is loaded the form has given up its own copy of the text, and the
                // bridge holds the one page that is counted below.
                EXPECT_TRUE(form->PageHtml.isEmpty());
                EXPECT_EQ(PreviewPagesHeld(), 1);
            }
            form->CloseButton->click();
        });
        ShowBookPreview(nullptr, book, DefaultEpubOptions(book));
        EXPECT_TRUE(viewMade);
        EXPECT_EQ(PreviewPagesHeld(), 0);
    }
}

TEST_F(BookPreviewFixture, ABookWithACoverOpensOnTheCoverAndReachesItsChapter)
{
    if (!PreviewsAvailable())
        GTEST_SKIP() << "the web engine does not start here";
    QImage picture(60, 90, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    TNvEpubOptions options = DefaultEpubOptions(book);
    options.CoverName = QStringLiteral("cover.png");
    // The cover travels in the options as base64 text of the whole PNG file, not as an image or a
    // path.
    options.CoverData = QString::fromLatin1(png.toBase64());

    // Filled inside the modal callback and checked after the window has closed.
    QString firstPage, contents, turned;
    uitest::WhenModal([&](QWidget *w) {
        auto *form = qobject_cast<TBookPreviewForm *>(w);
        ASSERT_NE(form, nullptr);
        ASSERT_NE(form->WebView, nullptr);
        ASSERT_TRUE(webtest::WaitLoaded(form->WebView));
        // The reader says which page it shows once it has laid one out.
        EXPECT_TRUE(webtest::WaitFor(form->WebView,
                                     QStringLiteral("document.getElementById('status').textContent.indexOf('Page 1 of') >= 0")));
        firstPage = webtest::Eval(form->WebView, QStringLiteral("document.getElementById('status').textContent")).toString();
        contents = webtest::Eval(form->WebView, QStringLiteral("Array.prototype.map.call(document.getElementById('contents')"
                                                               ".options, function (o) { return o.text; }).join('|')"))
                       .toString();
        // Opens the last entry of the contents, which is expected to show the text of chapter One.
        // The closing true gives the script a plain result, whatever open returns.
        webtest::Eval(form->WebView, QStringLiteral("window.ambletReader.open(document.getElementById('contents')"
                                                    ".options.length - 1, false); true"));
        turned = webtest::Eval(form->WebView, QStringLiteral("document.getElementById('flow').textContent")).toString();
        form->CloseButton->click();
    });
    ShowBookPreview(nullptr, book, options);
    EXPECT_TRUE(firstPage.startsWith(QStringLiteral("Cover"))) << firstPage.toStdString();
    // The bar after the name shows that the first entry is exactly Cover, not a longer title that
    // begins with it.
    EXPECT_TRUE(contents.startsWith(QStringLiteral("Cover|"))) << contents.toStdString();
    EXPECT_TRUE(contents.contains(QStringLiteral("One"))) << contents.toStdString();
    EXPECT_TRUE(turned.contains(QStringLiteral("Hello."))) << turned.toStdString();
}

// The bridge on its own, where the engine runs.
struct BridgeFixture : ::testing::Test {
    QWidget host;
    QWebEngineView *view = nullptr;
    void SetUp() override
    {
        host.resize(400, 300);
        host.show();
        view = AttachPreview(&host);
        if (!view)
            GTEST_SKIP() << "the web engine does not start here";
    }
    // Google Test runs this after a skipped SetUp too, and after a test that has detached the view
    // itself, so DetachPreview must accept a null view.
    void TearDown() override { DetachPreview(view); }
};

TEST_F(BridgeFixture, APageOfAnySizeLoadsAndFillsItsControl)
{
    EXPECT_EQ(view->parentWidget(), &host);
    EXPECT_EQ(view->size(), host.size());
    // No events are processed before the next check, so the view has to follow its host within the
    // resize itself.
    host.resize(500, 350);
    EXPECT_EQ(view->size(), QSize(500, 350));

    // Well past the 2 MB that setHtml takes; hidden, so that it costs no layout.
    const QString big = QStringLiteral("<!doctype html><html><body><div hidden id=\"end\">")
                        + QString(3 * 1024 * 1024, 'x') + QStringLiteral("\u00E9</div></body></html>");
    LoadPreview(view, big);
    ASSERT_TRUE(webtest::WaitLoaded(view));
    // 3,145,728 letters and one accented letter make 3,145,729. The accented letter takes two
    // bytes in UTF-8, so a page read in a one-byte encoding would count one more and end in a
    // different letter.
    EXPECT_EQ(webtest::Eval(view, QStringLiteral("document.getElementById('end').textContent.length")).toInt(),
              3 * 1024 * 1024 + 1);
    EXPECT_EQ(webtest::Eval(view, QStringLiteral("document.getElementById('end').textContent.slice(-1)")).toString(),
              QStringLiteral("\u00E9"));
    EXPECT_EQ(PreviewPagesHeld(), 1);
    // A second page takes the place of the first in the store, so the count stays at one however
    // often a view is loaded.
    LoadPreview(view, QStringLiteral("<p>small</p>"));
    EXPECT_EQ(PreviewPagesHeld(), 1);
    DetachPreview(view);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(PreviewPagesHeld(), 0);
}

TEST_F(BridgeFixture, ThePageNeverLeavesItself)
{
    // Two ways out are tried: a script that changes the address after 10 ms, and a link that is
    // clicked below.
    LoadPreview(view, QStringLiteral("<!doctype html><html><body><a id=\"a\" href=\"https://example.org/\">x</a>"
                                     "<script>setTimeout(function () { location.href = 'file:///etc/hostname'; },"
                                     " 10);</script></body></html>"));
    ASSERT_TRUE(webtest::WaitLoaded(view));
    const QUrl own = view->url();
    webtest::Eval(view, QStringLiteral("document.getElementById('a').click(); true"));
    // That nothing happens can be tested only by waiting; 300 ms leaves ample time for the 10 ms
    // timer and the click to act.
    QTest::qWait(300);
    EXPECT_EQ(view->url(), own);
    // Needed beside the comparison: had the script moved the page before own was read, both
    // addresses would be equal and still wrong.
    EXPECT_EQ(own.scheme(), QLatin1String(PreviewScheme));
}

TEST_F(BridgeFixture, TextThatIsNotUnicodeIsRefusedAndTheWindowSaysSo)
{
    // Half of a surrogate pair without its partner, which has no valid form in UTF-8.
    const QString broken = QStringLiteral("<p>") + QChar(0xD800) + QStringLiteral("</p>");
    EXPECT_EQ(uitest::MessageOf([&] { LoadPreview(view, broken); }), QStringLiteral("Unable to read the chapter text."));
    // Without a view the call returns before it looks at the text, so the same broken page raises
    // nothing.
    EXPECT_EQ(uitest::MessageOf([&] { LoadPreview(nullptr, broken); }), QStringLiteral("(nothing raised)"));

    TBookPreviewForm form(nullptr);
    form.Initialise(nullptr, QStringLiteral("T"));
    form.PageHtml = broken;
    form.show();
    // SetUp has already made a view, so the engine runs here. The null comes from the refused
    // text: the form catches the error, keeps no view and shows the message in the panel.
    EXPECT_EQ(form.WebView, nullptr);
    EXPECT_EQ(form.HostPanel->text(), QStringLiteral("Unable to read the chapter text."));
}

} // namespace
