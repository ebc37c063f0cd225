// The start-up choice, the pending-open tick, the start window's round trip,
// drops on the window and further windows.
#include "MainFormFixture.h"

#include <QImage>
#include <QProcess>
#include <QPushButton>

namespace {

// Opening a book is put off to PendingBookOpenTick: start-up, the start window and drops leave a
// request, and the tick carries it out. The tests call the tick by hand, so they can look at the
// form before and after it. Dialogs answers prompts and records messages and the processes that
// would be started.
class StartTest : public MainFormTest
{
protected:
    // The file name matters: the drop test expects the picture's title to be "photo".
    QString Picture()
    {
        const QString path = Dir.filePath(QStringLiteral("photo.png"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(path);
        return path;
    }
};

TEST_F(StartTest, WhatMakesAPathABook)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    const QString plain = Dir.filePath(QStringLiteral("Plain"));
    QDir().mkpath(plain);
    const QString odd = Dir.filePath(QStringLiteral("odd-name"));
    QDir().mkpath(odd);
    // A bare root element is enough here, so the test for a book does not ask for a complete
    // project.
    TouchOutside(odd + QStringLiteral("/project.xml"), "<project/>");
    // An empty folder means the path is not a book. A trailing slash, or the project file in
    // either case, leads to the same folder without a slash, while the book extension on a missing
    // path counts for nothing.
    const struct {
        QString path;
        QString folder;
    } table[] = {
        {book, book},
        {book + QStringLiteral("/"), book},
        {book + QStringLiteral("/project.xml"), book},
        {book + QStringLiteral("/PROJECT.XML"), book},
        {odd, odd}, // any folder holding "project.xml" counts
        {plain, QString()},
        {Dir.filePath(QStringLiteral("missing.tmblproj")), QString()},
        {QString(), QString()},
    };
    for (const auto &row : table)
        EXPECT_EQ(BookFolderOfPath(row.path), row.folder) << row.path.toStdString();
    EXPECT_TRUE(SameBookFolder(book, book + QStringLiteral("/")));
    EXPECT_FALSE(SameBookFolder(book, odd));
}

TEST_F(StartTest, AnotherWindowIsAnotherProcessWithItsCommandLine)
{
    const QString bundle = Dir.filePath(QStringLiteral("Amblet.app"));
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    // Outside a bundle the program starts itself. Inside one, macOS's open command does it: -n
    // asks for a new instance instead of bringing the running one forward, and what follows --args
    // is handed to the program. An empty folder leaves out --open.
    const struct {
        QString exe;
        QString folder;
        QString program;
        QStringList arguments;
    } table[] = {
        {"/opt/amblet/bin/amblet", "", "/opt/amblet/bin/amblet", {"--new-window"}},
        {"/opt/amblet/bin/amblet", "/books/N.tmblproj", "/opt/amblet/bin/amblet",
         {"--new-window", "--open", "/books/N.tmblproj"}},
        {bundle + "/Contents/MacOS/amblet", "/books/N.tmblproj", "/usr/bin/open",
         {"-n", "-a", bundle, "--args", "--new-window", "--open", "/books/N.tmblproj"}},
    };
    for (const auto &row : table) {
        // Filled in by LaunchProgram, whose return value is only the program to run.
        QStringList arguments;
        EXPECT_EQ(LaunchProgram(row.exe, row.folder, arguments), row.program);
        EXPECT_EQ(arguments, row.arguments);
    }
    TMainForm *f = MakeForm();
    Dialogs->StartSucceeds = false;
    f->NewWindowClick();
    ASSERT_EQ(Dialogs->Started.size(), 1);
    EXPECT_EQ(Dialogs->Started[0].second, QStringList({"--new-window"}));
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("Could not open another window:\nno such program"));
}

TEST_F(StartTest, TheFirstTickMakesTheStartUpChoice)
{
    const QString last = MakeBook(QStringLiteral("Last"));
    const QString named = MakeBook(QStringLiteral("Named"));
    const QString gone = Dir.filePath(QStringLiteral("Gone.tmblproj"));
    // --new-window alone keeps the last book closed. The first --open that names a book wins, so
    // "nope" is passed over for the next one; if none does, the last book opens after all. A last
    // book that is gone leads to the start window.
    const struct {
        QString lastBook;
        QStringList arguments;
        QString opened;
        bool start;
    } table[] = {
        {last, {"amblet"}, last, false},
        {last, {"amblet", "--new-window"}, QString(), true},
        {last, {"amblet", "--new-window", "--open", named}, named, false},
        {last, {"amblet", "--open", Dir.filePath("nope"), "--open", named}, named, false},
        {last, {"amblet", "--open", Dir.filePath("nope")}, last, false},
        {gone, {"amblet"}, QString(), true},
        {QString(), {"amblet"}, QString(), true},
    };
    for (const auto &row : table) {
        {
            // The inner block ends this object before the form is made. Settings are locked by
            // whoever loads them first, and a form that comes second would not open the last book.
            TAppSettings s;
            s.Load();
            s.LastBook = row.lastBook;
            s.Save();
        }
        TMainForm *f = MakeForm(row.arguments);
        f->Settings->BackupOnOpen = false;
        EXPECT_TRUE(f->OpenLastPending);
        f->PendingBookOpenTick();
        const std::string what = row.arguments.join(' ').toStdString();
        EXPECT_EQ(f->Project->Folder, row.opened) << what;
        EXPECT_EQ(f->StartWindowShowing(), row.start) << what;
        // The timer runs on while the start window is up, since a later tick must carry out its
        // choice. Once a book is open there is nothing left to wait for.
        EXPECT_EQ(f->PendingOpenTimer->isActive(), row.start) << what;
        EXPECT_EQ(f->PendingOpenTimer->interval(), 100) << what;
        if (row.lastBook == gone && f->StartWindow) {
            EXPECT_TRUE(f->StartWindow->TextLabel->text().contains(QStringLiteral("\"Gone\""))) << what;
        }
        // The form goes before the next row, which has to load and save the settings itself.
        Form.reset();
    }
}

TEST_F(StartTest, ASecondProcessNeverOpensTheLastBookByItself)
{
    const QString last = MakeBook(QStringLiteral("Last"));
    TAppSettings first;
    // This object lives to the end of the test, so the form finds the lock taken, just as a second
    // process would.
    first.Load(); // holds the settings lock
    first.LastBook = last;
    first.Save();
    TMainForm *f = MakeForm({QStringLiteral("amblet")});
    ASSERT_FALSE(f->Settings->GetCanPersist());
    f->PendingBookOpenTick();
    EXPECT_TRUE(f->Project->Folder.isEmpty());
    EXPECT_TRUE(f->StartWindowShowing());
}

TEST_F(StartTest, TheStartWindowsChoiceIsCarriedOutByTheTick)
{
    TMainForm *f = MakeForm();
    f->PendingBookOpenTick();
    ASSERT_TRUE(f->StartWindowShowing());

    // Open Book, cancelled: the start window comes back.
    f->StartWindow->ButtonClick(2);
    f->PendingBookOpenTick();
    EXPECT_EQ(Dialogs->BookPrompts, QStringList({"Choose a book to open"}));
    EXPECT_TRUE(f->StartWindowShowing());

    // Close: the window stays empty with a word for the writer.
    f->StartWindow->ButtonClick(0);
    f->PendingBookOpenTick();
    EXPECT_FALSE(f->StartWindowShowing());
    EXPECT_EQ(f->StatusWords->text(), QStringLiteral("To begin, use the File menu."));
    EXPECT_FALSE(f->PendingOpenTimer->isActive());

    // New Book from a new start window opens the new book.
    f->ShowStart(QString());
    // Given without an extension; the book's folder must come out as "Begun.tmblproj".
    Dialogs->SavePaths = {Dir.filePath(QStringLiteral("Begun"))};
    f->StartWindow->ButtonClick(1);
    f->PendingBookOpenTick();
    EXPECT_EQ(f->Project->Folder, Dir.filePath(QStringLiteral("Begun.tmblproj")));
    EXPECT_FALSE(f->StartWindowShowing());
}

TEST_F(StartTest, ANewBookFromTheStartWindowTakesTheFirstWordsTyped)
{
    TMainForm *f = MakeForm();
    ShowActive(f);
    f->PendingBookOpenTick();
    ASSERT_TRUE(f->StartWindowShowing());
    Dialogs->SavePaths = {Dir.filePath(QStringLiteral("Begun"))};
    QTest::mouseClick(f->StartWindow->NewButton, Qt::LeftButton);
    f->PendingBookOpenTick();
    Spin(30);
    ASSERT_FALSE(f->Project->Folder.isEmpty());
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    ASSERT_EQ(f->ShownNode, scene);
    // The keys go to whichever widget has the focus, not to the editor by name, so the test fails
    // if the new book leaves the focus elsewhere.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("It was night."));
    Spin();
    // A new scene starts with the arrow, and the typed words must land after it.
    EXPECT_EQ(scene->Text().toStdString(), "<- It was night.");
}

TEST_F(StartTest, TheTickWaitsWhileTheWindowIsBusy)
{
    TMainForm *f = MakeForm();
    const QString book = MakeBook(QStringLiteral("Novel"));
    f->RequestBookOpen(book);
    // With the timer stopped, only the ticks called below can act on the request.
    f->PendingOpenTimer->stop();
    f->Opening = true;
    f->PendingBookOpenTick();
    // A tick that can't act must keep the path, or the request would be lost.
    EXPECT_EQ(f->PendingOpenPath, book);
    f->Opening = false;
    // Stands for a tick that is still at work, so a second one coming in must leave the request
    // alone.
    f->PendingTickBusy = true;
    f->PendingBookOpenTick();
    EXPECT_EQ(f->PendingOpenPath, book);
    f->PendingTickBusy = false;
    f->Settings->BackupOnOpen = false;
    f->PendingBookOpenTick();
    EXPECT_EQ(f->Project->Folder, book);
    EXPECT_FALSE(f->OpenLastPending);
}

TEST_F(StartTest, ABookDroppedWhileTheWindowStartsWinsOverTheLastBook)
{
    const QString last = MakeBook(QStringLiteral("Last"));
    const QString dropped = MakeBook(QStringLiteral("Dropped"));
    {
        TAppSettings s;
        s.Load();
        s.LastBook = last;
        s.Save();
    }
    TMainForm *f = MakeForm({QStringLiteral("amblet")});
    f->Settings->BackupOnOpen = false;
    f->AppDropFiles({dropped + QStringLiteral("/project.xml")});
    EXPECT_TRUE(f->DropOpenRequested);
    f->PendingBookOpenTick();
    EXPECT_EQ(f->Project->Folder, dropped);
    // A second tick shows that the last book is not opened afterwards on top of the dropped one.
    f->PendingBookOpenTick();
    EXPECT_EQ(f->Project->Folder, dropped);
}

TEST_F(StartTest, DroppingBooksOnAWindowThatHoldsOne)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    const QString other = MakeBook(QStringLiteral("Other"));
    TMainForm *f = OpenForm(book);

    // The open book itself: only brought forward, nothing opens again.
    f->AppDropFiles({book});
    f->PendingBookOpenTick();
    EXPECT_EQ(f->Project->Folder, book);
    EXPECT_TRUE(Dialogs->Started.isEmpty());

    // Another book goes to a new window.
    f->AppDropFiles({other});
    ASSERT_EQ(Dialogs->Started.size(), 1);
    const QStringList args = Dialogs->Started[0].second;
    // Only the last three arguments are compared, because a program running from a bundle puts the
    // open command's own arguments before them.
    EXPECT_EQ(args.mid(args.size() - 3), QStringList({"--new-window", "--open", other}));

    // A book another window has open: that window is asked to come
    // forward; when it cannot, the opening fails with the session's words.
    QProcess holder;
    // The helper holds the other book's session from a separate process and uses the same settings
    // folder. Its first output is the sign that it is ready, so the drop must not come before
    // that.
    holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/session_holder"),
                 {Dir.filePath(QStringLiteral("settings")), other});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    f->AppDropFiles({other});
    // Still one start: no new window was launched, and the path waits for the tick instead.
    EXPECT_EQ(Dialogs->Started.size(), 1);
    EXPECT_EQ(f->PendingOpenPath, other);
    f->PendingBookOpenTick();
    // The failed opening must leave the book that was open in place.
    EXPECT_EQ(f->Project->Folder, book);
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("Could not open the book:\nThis book is already open on this "
                                                     "computer, or its session lock cannot be acquired."));
    // Closing its input lets the helper end, and the wait keeps it from outliving the test.
    holder.closeWriteChannel();
    holder.waitForFinished(5000);

    // Not a book at all.
    f->AppDropFiles({Dir.filePath(QStringLiteral("notes.txt/"))});
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("\"notes.txt\" is not an Amblet book."));
}

TEST_F(StartTest, DroppedPicturesWaitForAnOpenIdleBook)
{
    const QString photo = Picture();
    TMainForm *f = MakeForm();
    f->AppDropFiles({photo});
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("Open a book first, then drop pictures on it."));

    OpenForm(MakeBook(QStringLiteral("Novel")));
    const int research = f->Project->ResearchNode->GetChildCount();
    // A drop during an opening is ignored, and the picture count stays as it was.
    f->Opening = true;
    f->AppDropFiles({photo});
    f->Opening = false;
    EXPECT_EQ(f->Project->ResearchNode->GetChildCount(), research);

    // Research is selected first, and the dropped picture is then added as its last child, at
    // index research.
    f->RebuildTree(f->Project->ResearchNode);
    f->AppDropFiles({photo});
    ASSERT_EQ(f->Project->ResearchNode->GetChildCount(), research + 1);
    TNvNode *added = Child(f->Project->ResearchNode, research);
    EXPECT_EQ(added->Kind, nkPicture);
    EXPECT_EQ(added->Title, QStringLiteral("photo"));
    EXPECT_EQ(f->ShownNode, added);
}

} // namespace
