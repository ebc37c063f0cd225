/*
 * Checks the about box from its text helpers up to the running dialog. The first tests feed tables
 * of dates, times and version blocks to the formatting functions and compare the finished lines.
 * The others drive a real TAboutForm with mouse clicks: one runs it as a modal dialog and looks at
 * it from a timer, the other clicks the web label and catches the address in a URL handler. That
 * handler is a QObject declared in this source, which is why the moc output is included at the
 * end.
 */
#include "AboutUnit.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Whatever is not a full date must come back unchanged: months 13 and 00, single digits, a letter,
// a sign. "+202/12/16" is as long as a real date, so length alone can't decide. The year loses its
// leading zero: 0999 reads as 999.
TEST(AboutTextsTest, BuildDatesReadAsWordsOnlyWhenTheyAreDates)
{
    struct Case {
        QString date;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("2026/12/16"), QStringLiteral("16 December 2026")},
        {QStringLiteral("2026/01/05"), QStringLiteral("5 January 2026")},
        {QStringLiteral("0999/09/30"), QStringLiteral("30 September 999")},
        {QStringLiteral("2026/13/01"), QStringLiteral("2026/13/01")},
        {QStringLiteral("2026/00/10"), QStringLiteral("2026/00/10")},
        {QStringLiteral("2026/1/5"), QStringLiteral("2026/1/5")},
        {QStringLiteral("2026/12/1x"), QStringLiteral("2026/12/1x")},
        {QStringLiteral("+202/12/16"), QStringLiteral("+202/12/16")},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatBuildDate(c.date), c.shown) << c.date.toStdString();
}

// The fourth number of the block is dropped and leading zeros go. A part may be at most 65535; one
// more, a minus sign or a missing part makes the whole version "(not set)".
TEST(AboutTextsTest, VersionAndBuildLines)
{
    struct VersionCase {
        QString block;
        QString line;
    };
    const VersionCase versions[] = {
        {QStringLiteral("1.0.0.0"), QStringLiteral("Version 1.0.0")},
        {QStringLiteral("2.14.3.9"), QStringLiteral("Version 2.14.3")},
        {QStringLiteral("01.002.3.0"), QStringLiteral("Version 1.2.3")},
        {QStringLiteral("65535.0.0.0"), QStringLiteral("Version 65535.0.0")},
        {QStringLiteral("65536.0.0.0"), QStringLiteral("Version (not set)")},
        {QStringLiteral("99999999999.0.0.0"), QStringLiteral("Version (not set)")},
        {QStringLiteral("1.0.0"), QStringLiteral("Version (not set)")},
        {QStringLiteral("1.-1.0.0"), QStringLiteral("Version (not set)")},
        {QString(), QStringLiteral("Version (not set)")},
    };
    for (const VersionCase &c : versions)
        EXPECT_EQ(VersionCaption(FileVersionText(c.block)), c.line) << c.block.toStdString();
    // The program's own version changes from build to build, so its form is checked and not its
    // value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(GetBuildVersion()).hasMatch())
        << GetBuildVersion().toStdString();

    struct BuildCase {
        QString date;
        QString time;
        QString line;
    };
    // The seconds are cut off. A date that can't be read is shown as it stands, while an empty
    // date gives no line at all, even with a time.
    const BuildCase builds[] = {
        {QStringLiteral("2026/12/16"), QStringLiteral("08:26:20"), QStringLiteral("Built 16 December 2026 at 08:26")},
        {QStringLiteral("2026/13/01"), QStringLiteral("08:26:20"), QStringLiteral("Built 2026/13/01 at 08:26")},
        {QString(), QStringLiteral("08:26:20"), QString()},
    };
    for (const BuildCase &c : builds)
        EXPECT_EQ(BuildCaption(c.date, c.time), c.line) << c.date.toStdString();
}

TEST(AboutBoxTest, ShowsVersionAndBuildAndClosesWithOK)
{
    TAboutForm form;
    form.BuildDate = QStringLiteral("2026/12/16");
    form.BuildTime = QStringLiteral("08:26:20");
    QString versionShown, buildShown;
    bool wasModal = false;
    // Execute doesn't return until the dialog closes, so the look inside is queued beforehand and
    // runs in the dialog's own event loop. The click on OK is what lets Execute return.
    QTimer::singleShot(0, [&] {
        wasModal = QApplication::activeModalWidget() == &form;
        versionShown = form.VersionLabel->text();
        buildShown = form.BuildLabel->text();
        QTest::mouseClick(form.OKButton, Qt::LeftButton);
    });
    form.Execute();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(versionShown, QStringLiteral("Version ") + GetBuildVersion());
    EXPECT_EQ(buildShown, QStringLiteral("Built 16 December 2026 at 08:26"));
    EXPECT_EQ(form.size(), QSize(380, 464));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("About Amblet"));
    EXPECT_FALSE(form.IconPicture().isNull());
    EXPECT_FALSE(form.IconImage->pixmap().isNull());
}

// Takes the addresses the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Opened;

public slots:
    // QDesktopServices calls this by its name, so it has to stay a slot called "Open" that takes
    // one QUrl.
    void Open(const QUrl &url) { Opened << url; }
};

TEST(AboutBoxTest, TheWebLinkOpensTheMakersSiteNamingTheProduct)
{
    UrlCatcher catcher;
    // Both schemes are caught, so that no browser starts whichever of them the link uses.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
    TAboutForm form;
    form.show();
    QTest::mouseClick(form.WebLabel, Qt::LeftButton);
    // The handlers are taken back before the checks: ASSERT_EQ leaves the test on failure, and the
    // catcher they point to ends with it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

    ASSERT_EQ(catcher.Opened.size(), 1);
    const QUrl url = catcher.Opened.first();
    EXPECT_EQ(url.host(), form.WebLabel->text());
    EXPECT_FALSE(url.host().isEmpty());
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("ref")), QStringLiteral("Amblet"));
}

} // namespace

#include "AboutUnitTest.moc"
