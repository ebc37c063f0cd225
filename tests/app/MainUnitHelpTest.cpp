// The Help and application menu commands.
#include "MainFormFixture.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

namespace {

TEST(Guide, IsLookedForInTheBundleTheInstallationThenBesideTheProgram)
{
    // The list is compared in order, because the order decides which copy is preferred. From
    // Contents/MacOS the last entry climbs three folders and so lies beside the app bundle.
    EXPECT_EQ(GuideCandidates(QStringLiteral("/Applications/Amblet.app/Contents/MacOS")),
              QStringList({"/Applications/Amblet.app/Contents/Resources/Amblet User Guide.pdf",
                           "/Applications/Amblet.app/Contents/share/amblet/Amblet User Guide.pdf",
                           "/Applications/Amblet.app/Contents/MacOS/Amblet User Guide.pdf",
                           "/Applications/Amblet User Guide.pdf"}));
    // value(1) gives an empty string if the list is too short, so the test would fail there
    // instead of crashing.
    EXPECT_EQ(GuideCandidates(QStringLiteral("/usr/local/bin")).value(1),
              QStringLiteral("/usr/local/share/amblet/Amblet User Guide.pdf"));
}

TEST_F(MainFormTest, HelpOpensTheGuideTheBuildPutBesideTheProgram)
{
    TMainForm *f = MakeForm();
    f->show();
    // The program is built one folder above the tests.
    f->ProgramFolder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    const QString guide = f->ProgramFolder + QStringLiteral("/Amblet User Guide.pdf");
    ASSERT_TRUE(QFileInfo(guide).isFile());
    f->HelpItem->trigger();
    EXPECT_EQ(Dialogs->Urls, QStringList({QUrl::fromLocalFile(guide).toString()}));
    EXPECT_TRUE(Dialogs->Messages.isEmpty());

    // A real PDF of a few pages, made from the guide's text.
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    // The character after "/Page" is part of each pattern, so that the "/Type /Pages" nodes of the
    // page tree are not counted as pages.
    EXPECT_GE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 8);
}

TEST_F(MainFormTest, AMissingGuideIsReported)
{
    TMainForm *f = MakeForm();
    // A guide in any of the candidate places would be opened and not reported missing, so the test
    // is skipped there.
    bool any = false;
    for (const QString &path : GuideCandidates(QCoreApplication::applicationDirPath()))
        any = any || QFileInfo::exists(path);
    if (any)
        GTEST_SKIP() << "a guide lies beside the test program";
    f->HelpItemClick();
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("The guide (Amblet User Guide.pdf) isn't inside this copy of "
                                                     "Amblet. It came with Amblet, in its package."));
    EXPECT_TRUE(Dialogs->Urls.isEmpty());
}

TEST_F(MainFormTest, TheMakersPagesOpenInTheBrowser)
{
    TMainForm *f = MakeForm();
    f->TutorialsItemClick();
    f->AuthorAboutItemClick();
    f->DonateItemClick();
    ASSERT_EQ(Dialogs->Urls.size(), 3);
    for (const QString &url : Dialogs->Urls)
        EXPECT_TRUE(url.startsWith(QStringLiteral("http"))) << url.toStdString();
    // A set drops duplicates, so a size of 3 shows that each command opens an address of its own.
    EXPECT_EQ(QSet<QString>(Dialogs->Urls.begin(), Dialogs->Urls.end()).size(), 3);
}

TEST_F(MainFormTest, TermsAndPrivacyAreShownInAReadingWindow)
{
    TMainForm *f = MakeForm();
    QStringList titles;
    // The hook receives the window in place of a modal run, so the test itself has to show it and
    // close it with Escape. A failed ASSERT leaves only this lambda, not the test.
    Dialogs->OnModal = [&titles](QWidget *window) {
        auto *dialog = qobject_cast<QDialog *>(window);
        ASSERT_NE(dialog, nullptr);
        titles << dialog->windowTitle();
        EXPECT_EQ(dialog->minimumSize(), QSize(360, 260));
        auto *text = dialog->findChild<QPlainTextEdit *>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_FALSE(text->toPlainText().trimmed().isEmpty());
        // The cursor at 0 means that reading starts at the top of the text.
        EXPECT_EQ(text->textCursor().position(), 0);
        auto *close = dialog->findChild<QPushButton *>(QStringLiteral("CloseButton"));
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(close->isDefault());
        dialog->show();
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
    };
    f->TermsItemClick();
    f->PrivacyItemClick();
    // This also proves that the hook ran for both windows, without which the checks inside it
    // would be passed over unnoticed.
    EXPECT_EQ(titles, QStringList({"Terms of Use", "Privacy Policy"}));
    // An unknown resource name must end in a message that carries the given title.
    f->ShowResourceText(QStringLiteral("Nothing"), QStringLiteral("NOSUCHTEXT"));
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("Amblet could not open Nothing."));
}

TEST_F(MainFormTest, AChangedDayStartHourKeepsTodaysCount)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel")));
    f->Settings->DayStartHour = 0;
    // The project starts with 7 words under the key for hour 0. After the change it must hold the
    // key for hour 4 with the same 7, so the count is carried over and not begun again.
    f->Project->StartDay(WritingDayKey(0), 7);
    // This function takes the place of the preferences window, and its result tells whether the
    // changes were accepted.
    f->PrefsExecute = [](TAppSettings &settings, TNvProject &) {
        settings.DayStartHour = 4;
        settings.Zoom = 150;
        return true;
    };
    f->PrefsItemClick();
    EXPECT_EQ(f->Project->DayStart, WritingDayKey(4));
    EXPECT_EQ(f->Project->DayStartWords, 7);
    EXPECT_EQ(f->ZoomLabel->text(), QStringLiteral("150%"));

    // Cancelled: nothing changes.
    f->PrefsExecute = [](TAppSettings &settings, TNvProject &) {
        settings.Zoom = 75;
        return false;
    };
    f->PrefsItemClick();
    EXPECT_EQ(f->ZoomLabel->text(), QStringLiteral("150%"));
}

} // namespace
