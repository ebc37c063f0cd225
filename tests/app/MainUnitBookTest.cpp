// Opening, creating and closing books, the recent list, and the questions
// asked before another computer's session marker is removed.
#include "MainFormFixture.h"
#include "ModalScript.h"

#include "ZipArchive.h"
#include "nvBackup.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

class BookTest : public MainFormTest
{
protected:
    // Leaves a marker as another computer's session would.
    static void ForeignMarker(const QString &book)
    {
        // The marker is a hidden file inside the book's folder. Its host name is not this
        // computer's, so the session cannot pass for one of our own.
        TouchOutside(book + QStringLiteral("/.tmb-session"),
                     "{6A1F0000-0000-0000-0000-000000000001}\nComputer: far-away-host\nProcess: 4242\n"
                     "Opened (local time): 2024-01-01 10:00:00\n");
    }
};

// Slots count from 1, so index 0 stays unused. "Novel" and "novel" count as the same name despite
// the case, and both get their folder. The ampersand is doubled because a menu would take a single
// one as the mark of a shortcut key. An empty slot gives an empty caption.
TEST_F(BookTest, RecentCaptionsNameTheFolderWhenNamesRepeat)
{
    std::array<QString, 7> recent;
    recent[1] = QStringLiteral("/a/Novel.tmblproj");
    recent[2] = QStringLiteral("/b/novel.tmblproj");
    recent[3] = QStringLiteral("/c/Fish & Chips.tmblproj");
    recent[4] = QStringLiteral("/d/Old.plnproj");
    const auto captions = RecentCaptions(recent);
    EXPECT_EQ(captions[1], QStringLiteral("Novel (/a)"));
    EXPECT_EQ(captions[2], QStringLiteral("novel (/b)"));
    EXPECT_EQ(captions[3], QStringLiteral("Fish && Chips"));
    EXPECT_EQ(captions[4], QStringLiteral("Old"));
    EXPECT_TRUE(captions[5].isEmpty());
}

TEST_F(BookTest, AnEmptyRecentListShowsOneDisabledSlot)
{
    TMainForm *f = MakeForm();
    // The first slot doubles as the placeholder, so it stays visible but disabled; the other five
    // are hidden until there are books for them.
    EXPECT_TRUE(f->RecentItems[1]->isVisible());
    EXPECT_FALSE(f->RecentItems[1]->isEnabled());
    EXPECT_EQ(f->RecentItems[1]->text(), QStringLiteral("No Recent Books"));
    for (int i = 2; i <= 6; ++i)
        EXPECT_FALSE(f->RecentItems[i]->isVisible());
    EXPECT_FALSE(f->ClearRecentItem->isEnabled());
    f->OpenBook(MakeBook(QStringLiteral("Novel")));
    EXPECT_EQ(f->RecentItems[1]->text(), QStringLiteral("Novel"));
    EXPECT_TRUE(f->RecentItems[1]->isEnabled());
    EXPECT_TRUE(f->ClearRecentItem->isEnabled());
    f->ClearRecentBooksClick();
    EXPECT_FALSE(f->ClearRecentItem->isEnabled());
    // Clearing the menu leaves LastBook alone: the open book is still the one remembered as last.
    EXPECT_EQ(f->Settings->LastBook, f->Project->Folder);
}

// The unsaved text and the "before" status are there to be disturbed: a save would clear the
// modified state, and a real opening would replace the message. The trailing slash shows that
// paths are compared as folders, not as plain strings.
TEST_F(BookTest, OpeningTheOpenBookDoesNothingNotEvenASave)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    Child(Child(f->Project->RootNode, 0), 0)->SetText(QStringLiteral("unsaved"));
    f->SetStatusText(f->StatusMessage, QStringLiteral("before"));
    f->OpenBook(book + QStringLiteral("/"));
    EXPECT_TRUE(f->Project->IsModified());
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("before"));
}

TEST_F(BookTest, OpenRecentOfTheOpenBookOnlyMovesItToTheTop)
{
    const QString a = MakeBook(QStringLiteral("Alpha"));
    const QString b = MakeBook(QStringLiteral("Beta"));
    TMainForm *f = OpenForm(b);
    f->OpenBook(a);
    // The open book is Alpha, but remembering Beta puts it first, so the list reads Beta, Alpha.
    // Clicking slot 2 then names the book already open, which moves to the top with nothing left
    // pending.
    f->Settings->RememberRecentBook(b);
    ASSERT_EQ(f->Settings->RecentBooks[2], a);
    f->OpenRecentBookClick(2);
    EXPECT_EQ(f->Settings->RecentBooks[1], a);
    EXPECT_EQ(f->Settings->RecentBooks[2], b);
    EXPECT_TRUE(f->PendingOpenPath.isEmpty());
    // Another recent book waits for the pending-open tick.
    f->OpenRecentBookClick(2);
    EXPECT_EQ(f->PendingOpenPath, b);
}

TEST_F(BookTest, AMissingRecentBookIsReportedAndKept)
{
    TMainForm *f = MakeForm();
    const QString gone = Dir.filePath(QStringLiteral("Gone.tmblproj"));
    f->Settings->RememberRecentBook(gone);
    f->UpdateRecentMenu();
    f->OpenRecentBookClick(1);
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("This recent book could not be found:\n") + gone +
                                          QStringLiteral("\n\nIf it has moved, use File > Open Book to open it at its new location."));
    // The entry keeps its slot after the failure, so a book that cannot be found is not forgotten.
    EXPECT_EQ(f->Settings->RecentBooks[1], gone);
}

// A failed opening must not cost the writer the book that was open: it is still the project and
// its tree is filled, though no node is shown in the editors.
TEST_F(BookTest, AFolderThatIsNoBookLeavesThePreviousBookOpen)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    const QString empty = Dir.filePath(QStringLiteral("Empty.tmblproj"));
    QDir().mkpath(empty);
    f->OpenBook(empty);
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_TRUE(Dialogs->Messages[0].Text.startsWith(QStringLiteral("Could not open the book:\n")));
    EXPECT_EQ(f->Project->Folder, book);
    EXPECT_GT(f->Tree->topLevelItemCount(), 0);
    EXPECT_EQ(f->ShownNode, nullptr);

    // Through the Open command a folder without "project.xml" is not a book.
    Dialogs->BookPaths = {empty};
    f->OpenItemClick();
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("That is not a book.\nChoose a book whose name ends in .tmblproj."));
}

TEST_F(BookTest, ABookOpenedTheFirstTimeIsBackedUpMarkedAndSavedOnce)
{
    const QString book = MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        b.AddChapter(QStringLiteral("One"), -1)->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("Once."));
    });
    QFile project(book + QStringLiteral("/project.xml"));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    QByteArray xml = project.readAll();
    project.close();
    // Without this check the replacement below could find nothing to remove, and the test would
    // pass through a book that already has its mark.
    ASSERT_TRUE(xml.contains(" firstlines=\"marked\""));
    xml.replace(" firstlines=\"marked\"", "");
    // With the attribute gone, the project looks like one whose first lines were never marked.
    // Opening it puts "<- " before the paragraph, so "Once." becomes "<- Once.", both in memory
    // and in the scene's file.
    TouchOutside(book + QStringLiteral("/project.xml"), xml);

    TMainForm *f = OpenForm(book, true);
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    EXPECT_EQ(scene->Text(), QStringLiteral("<- Once."));
    EXPECT_EQ(BackupsIn(BackupFolder()).size(), 1);
    QFile saved(book + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("<- Once."));
}

TEST_F(BookTest, OpeningTakesOneBackupUnlessTheBookIsLocked)
{
    const struct {
        bool locked;
        int backups;
        QString status;
    } table[] = {
        {false, 1, QStringLiteral("Backed up")}, // the backup comes after "Opened ..."
        {true, 0, QStringLiteral("Book locked (read-only)")},
    };
    int n = 0;
    for (const auto &row : table) {
        const QString book = MakeBook(QStringLiteral("Book%1").arg(++n));
        if (row.locked) {
            // The lock is set through a separate project object that ends with this block, before
            // the window opens the same folder.
            TNvProject p;
            p.LoadFromFolder(book, {});
            p.SetBookLocked(true);
        }
        // Both rows share one backup folder, so the count before opening is taken off: the locked
        // row must add none to the one the first row left.
        const int before = int(BackupsIn(BackupFolder()).size());
        TMainForm *f = OpenForm(book, true);
        // The backup runs beside the window's events, so neither the files nor the status can be
        // judged until it has ended.
        EXPECT_TRUE(QTest::qWaitFor([f] { return !f->BackupRunning(); }, 20000));
        EXPECT_EQ(int(BackupsIn(BackupFolder()).size()) - before, row.backups) << row.locked;
        EXPECT_TRUE(f->StatusMessage->text().startsWith(row.status)) << f->StatusMessage->text().toStdString();
        Form.reset();
    }
}

// There are three ways to back out: no to the first question, no to the second, or yes to both and
// then no file name, since no save path is scripted. Each must leave the marker in place and no
// book open, without a message.
TEST_F(BookTest, DecliningTheRecoveryCancelsSilently)
{
    const struct {
        QList<bool> answers;
        int questions;
    } table[] = {
        {{false}, 1},
        {{true, false}, 2},
        {{true, true}, 2}, // the safety backup's dialog is cancelled
    };
    for (const auto &row : table) {
        const QString book = MakeBook(QStringLiteral("Shared"));
        ForeignMarker(book);
        TMainForm *f = MakeForm();
        f->Settings->BackupOnOpen = false;
        Dialogs->Answers = row.answers;
        f->OpenBook(book);
        EXPECT_EQ(Dialogs->Questions.size(), row.questions);
        EXPECT_TRUE(Dialogs->Messages.isEmpty());
        EXPECT_TRUE(f->Project->Folder.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(book + QStringLiteral("/.tmb-session")));
        Form.reset();
        // Each row makes a book with the same name, so the folder is removed, after the window
        // that used it is gone.
        QDir(book).removeRecursively();
    }
}

// The first path is taken, so a message is shown and the dialog comes up again; the second is free
// and gets ".zip" added. The book is open at the end, after two questions, two save requests and
// one message.
TEST_F(BookTest, AcceptedRecoveryWritesTheSafetyBackupFirst)
{
    const QString book = MakeBook(QStringLiteral("Shared"));
    ForeignMarker(book);
    TMainForm *f = MakeForm();
    f->Settings->BackupOnOpen = false;
    const QString taken = Dir.filePath(QStringLiteral("taken.zip"));
    TouchOutside(taken, "x");
    const QString backup = Dir.filePath(QStringLiteral("safety"));
    Dialogs->Answers = {true, true};
    Dialogs->SavePaths = {taken, backup};
    f->OpenBook(book);
    ASSERT_EQ(Dialogs->Questions.size(), 2);
    EXPECT_TRUE(Dialogs->Questions[0].startsWith(QStringLiteral("Shared.tmblproj\n\nAmblet may have closed unexpectedly")));
    EXPECT_TRUE(Dialogs->Questions[0].endsWith(QStringLiteral("Would you like to continue?")));
    ASSERT_EQ(Dialogs->SaveRequests.size(), 2);
    EXPECT_EQ(Dialogs->SaveRequests[0].Title, QStringLiteral("Save safety backup"));
    EXPECT_TRUE(Dialogs->SaveRequests[0].FileName.startsWith(QStringLiteral("Shared - Safety Backup ")));
    EXPECT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Text,
              QStringLiteral("A file or folder already has this name. Please choose another name for the safety backup."));
    EXPECT_TRUE(QFileInfo(backup + QStringLiteral(".zip")).isFile());
    EXPECT_EQ(f->Project->Folder, book);
}

TEST_F(BookTest, NewBookStartsWithAChapterAndAScene)
{
    TMainForm *f = MakeForm();
    const QString taken = MakeBook(QStringLiteral("Taken"));
    // The name is typed without its ending. The clash is found all the same, so ".tmblproj" is
    // added before the check for an existing folder.
    Dialogs->SavePaths = {Dir.filePath(QStringLiteral("Taken"))};
    f->NewItemClick();
    EXPECT_EQ(Dialogs->LastMessage(),
              QStringLiteral("Something called \"Taken.tmblproj\" is already there. Please choose another name."));
    EXPECT_TRUE(f->Project->Folder.isEmpty());
    // A name that is taken ends the command after one dialog; unlike the safety backup, it does
    // not ask again.
    ASSERT_EQ(Dialogs->SaveRequests.size(), 1);
    EXPECT_EQ(Dialogs->SaveRequests[0].FileName, QStringLiteral("My Book"));

    Dialogs->SavePaths = {Dir.filePath(QStringLiteral("Fresh"))};
    f->NewItemClick();
    const QString folder = Dir.filePath(QStringLiteral("Fresh.tmblproj"));
    ASSERT_EQ(f->Project->Folder, folder);
    EXPECT_EQ(f->Project->Title, QStringLiteral("Fresh"));
    ASSERT_EQ(f->Project->RootNode->GetChildCount(), 1);
    TNvNode *chapter = Child(f->Project->RootNode, 0);
    EXPECT_EQ(chapter->Title, QStringLiteral("Chapter 1"));
    ASSERT_EQ(chapter->GetChildCount(), 1);
    EXPECT_EQ(Child(chapter, 0)->Title, QStringLiteral("Scene 1"));
    // The new scene is both shown in the editor and selected in the tree, so the writer can start
    // typing at once.
    EXPECT_EQ(f->ShownNode, Child(chapter, 0));
    EXPECT_EQ(f->SelectedNode(), Child(chapter, 0));
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Created ") + folder);
    EXPECT_EQ(f->Settings->RecentBooks[1], folder);
}

TEST_F(BookTest, NewBookInTheRealDialogStartsInDocumentsAndNeverEntersABook)
{
    TMainForm *f = MakeForm({QStringLiteral("amblet"), QStringLiteral("--new-window")}, true);
    f->show();
    Spin(20);
    const QString docs = QDir(Dir.filePath(QStringLiteral("docs"))).absolutePath();
    // Runs New Book, typing Name in the dialog; gives where it started.
    const auto newBookNamed = [&](const QString &name) {
        QString startedIn;
        TModalScript script;
        // The step is queued before the command is triggered, because a modal dialog holds up the
        // caller until it closes. The start folder is read first, as typing the name ends the
        // dialog.
        script.Then([&](QWidget *w) {
            startedIn = qobject_cast<QFileDialog *>(w)->directory().absolutePath();
            EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("My Book"));
            TModalScript::TypeNameStep(name)(w);
        });
        f->NewItem->trigger();
        EXPECT_EQ(script.Unexpected, 0);
        return startedIn;
    };
    EXPECT_EQ(newBookNamed(QStringLiteral("Sequel")), docs);
    const QString sequel = docs + QStringLiteral("/Sequel.tmblproj");
    ASSERT_EQ(f->Project->Folder, sequel);
    EXPECT_EQ(f->Project->Title, QStringLiteral("Sequel"));

    // The name of a book that is there names that book, which is left as it
    // was; the dialog starts where the last one ended.
    f->CloseBookItemClick();
    // Hidden entries are listed too, so a session marker left behind by the refused attempt would
    // show up as a difference.
    const auto listing = [&] {
        return QDir(sequel).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(QLatin1Char(' '));
    };
    const QString before = listing();
    EXPECT_EQ(newBookNamed(QStringLiteral("Sequel")), docs);
    EXPECT_EQ(Dialogs->LastMessage(),
              QStringLiteral("Something called \"Sequel.tmblproj\" is already there. Please choose another name."));
    EXPECT_TRUE(f->Project->Folder.isEmpty());
    EXPECT_EQ(listing(), before);
    // The file dialog could take the name of an existing folder as a wish to enter it, and the new
    // book would then land inside the old one.
    EXPECT_FALSE(QFileInfo::exists(sequel + QStringLiteral("/Sequel.tmblproj")));
}

TEST_F(BookTest, FileDialogsStartInDocumentsOrTheLastFolderUsed)
{
    const QString docs = QDir(Dir.filePath(QStringLiteral("docs"))).absolutePath();
    const QString shelf = Dir.filePath(QStringLiteral("shelf"));
    QDir().mkpath(shelf);
    TMainForm *f = MakeForm();
    // No book yet and none before: Documents, for every dialog that picks a
    // book or its source.
    f->NewItemClick();
    f->OpenItemClick();
    f->ImportItemClick();
    f->ImportScrivItemClick();
    EXPECT_EQ(Dialogs->StartFolders, QStringList({docs, docs, docs, docs}));

    // A book chosen in one: the next starts beside it.
    Dialogs->StartFolders.clear();
    Dialogs->SavePaths = {shelf + QStringLiteral("/Novel")};
    f->NewItemClick();
    ASSERT_EQ(f->Project->Folder, shelf + QStringLiteral("/Novel.tmblproj"));
    f->CloseBookItemClick();
    f->OpenItemClick();
    f->ImportItemClick();
    // The first entry is the New Book dialog itself, which still began in Documents; the folder
    // chosen there counts from the next dialog on.
    EXPECT_EQ(Dialogs->StartFolders, QStringList({docs, shelf, shelf}));
    Form.reset();

    // A later session starts beside the last book.
    Dialogs = nullptr;
    // Closing the book emptied LastBook, so it is stored again here, before the window is made
    // that has to read it.
    StoreSettings([&](TAppSettings &s) {
        s.LastBook = shelf + QStringLiteral("/Novel.tmblproj");
    });
    f = MakeForm();
    f->NewItemClick();
    EXPECT_EQ(Dialogs->StartFolders, QStringList({shelf}));
}

// Closing on purpose clears the last book, in memory and in the stored settings, but not the
// recent list. The session marker goes too, so a later opening does not take the book for one
// still in use.
TEST_F(BookTest, ClosingKeepsTheRecentListAndShowsTheStartWindow)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    f->CloseBookItemClick();
    EXPECT_TRUE(f->Project->Folder.isEmpty());
    EXPECT_EQ(f->Tree->topLevelItemCount(), 0);
    EXPECT_EQ(f->Settings->RecentBooks[1], book);
    EXPECT_TRUE(f->Settings->LastBook.isEmpty());
    EXPECT_TRUE(f->StartWindowShowing());
    EXPECT_TRUE(f->StatusWords->text().isEmpty());
    EXPECT_TRUE(f->StatusMessage->text().isEmpty());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Amblet"));
    EXPECT_FALSE(QFileInfo::exists(book + QStringLiteral("/.tmb-session")));
    TAppSettings stored;
    stored.Load();
    EXPECT_TRUE(stored.LastBook.isEmpty());
}

TEST_F(BookTest, ABookThatCannotBeSavedIsNotLeftWithoutAsking)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    // The scene's file is changed behind the window's back, which is what keeps the book from
    // being saved when it is closed.
    TouchOutside(book + QStringLiteral("/content/") + Child(Child(f->Project->RootNode, 0), 0)->Id +
                 QStringLiteral(".txt"));
    f->CloseBookItemClick();
    ASSERT_EQ(Dialogs->Questions.size(), 1);
    EXPECT_TRUE(Dialogs->Questions[0].endsWith(QStringLiteral("\nClose the book anyway?")));
    // No answer is scripted, which counts as a no, so the book stays open.
    EXPECT_EQ(f->Project->Folder, book);
    // Opening another book stops too.
    f->OpenBook(MakeBook(QStringLiteral("Other")));
    EXPECT_EQ(f->Project->Folder, book);
}

} // namespace

namespace {

// A book whose pictures make its backup take a while to write: bytes that
// do not compress.
QString AddPictures(const QString &book, int pictures, int bytes)
{
    QDir().mkpath(book + QStringLiteral("/pictures"));
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < pictures; ++i) {
        // The seed is the picture's number plus one, so each picture differs from the others but
        // is the same in every run. The buffer is filled in words of four bytes, so the size asked
        // for has to be a multiple of four.
        QRandomGenerator(i + 1).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        QFile f(book + QStringLiteral("/pictures/p%1.jpg").arg(i));
        // A failed or short write gives an empty path, which the callers check before they go on.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return QString();
    }
    return book;
}

QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as a file with nothing in it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList FilesIn(const QString &folder)
{
    // Unlike BackupsIn, this lists every file, hidden ones too, so that a leftover part file
    // cannot go unnoticed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Every entry of the archive reads back whole.
bool ArchiveIsWhole(const QString &zip)
{
    try {
        const ZipReader reader = ZipReader::openFile(zip);
        for (int i = 0; i < reader.count(); ++i)
            reader.readAt(i);
        // An archive with no entries does not count as whole; a damaged one throws on opening or
        // reading and ends up in the handler below.
        return reader.count() > 0;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

// The backup on open is written while the window goes on: the book is
// shown, takes keys and saves. An attempt that a save made stale is not
// kept, nor counted among the tries: the writer saving through three of them
// still gets the backup, with nothing said.
TEST_F(BookTest, TheBookIsShownAndTakesKeysWhileItsOpeningBackupIsWritten)
{
    const QString book = AddPictures(MakeBook(QStringLiteral("Harbour"), [](TNvProject &b) {
        b.AddChapter(QStringLiteral("One"), -1)->AddScene(QStringLiteral("Dusk"), -1)->SetText(
            QStringLiteral("The boats came in."));
    }), 2, 4 << 20);
    ASSERT_FALSE(book.isEmpty());
    TMainForm *f = MakeForm();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));

    // Each of the first three attempts, once written, waits until the window
    // has saved.
    const int saves = 3;
    // These are shared between the window's thread and the backup's, hence atomic. The first
    // attempt sets held to 1 and waits while released is 0; the window types, saves and sets
    // released to 1, and the attempt goes on, now stale. The fourth attempt is not held.
    std::atomic<int> attempts{0}, held{0}, released{0};
    std::atomic<bool> stop{false};
    SetSnapshotWrittenHookForTesting([&](const QString &) {
        const int n = attempts++;
        if (n >= saves)
            return;
        held = n + 1;
        while (released <= n && !stop)
            QThread::msleep(1);
    });
    // A failed assertion leaves the test early, perhaps with the worker still waiting in the hook.
    // Declared last, this runs before the counters go. Setting stop first frees the worker,
    // StopBackup then ends the backup, and the hook is cleared last.
    struct Cleanup {
        TMainForm *form;
        std::atomic<bool> &stop;
        ~Cleanup()
        {
            stop = true;
            form->StopBackup();
            SetSnapshotWrittenHookForTesting({});
        }
    } cleanup{f, stop};

    f->Settings->BackupOnOpen = true;
    f->OpenBook(book);
    // OpenBook has returned and the backup is still running, so opening did not wait for it.
    ASSERT_TRUE(f->BackupRunning());
    EXPECT_NE(f->StatusMessage->text(), QStringLiteral("Backed up"));
    TNvNode *scene = f->Project->RootNode->GetChild(0)->GetChild(0);
    ASSERT_EQ(f->ShownNode, scene);
    const QString sceneFile = book + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt");
    for (int k = 0; k < saves; ++k) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.load() == k + 1; }, 20000)) << k;
        if (k == 0) {
            // The window's own event loop goes on: a timer keeps firing.
            int ticks = 0;
            QTimer tick;
            tick.callOnTimeout([&ticks] { ++ticks; });
            // A tick every 2 ms for 100 ms makes about 50 at best; asking for more than 10 leaves
            // room for a slow machine.
            tick.start(2);
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
            EXPECT_GT(ticks, 10) << "the window's events go on";
        }
        f->SceneMemo->setFocus();
        f->SceneMemo->moveCursor(QTextCursor::End);
        const QString typed = QStringLiteral(" Night %1.").arg(k);
        QTest::keyClicks(f->SceneMemo, typed);
        ASSERT_TRUE(f->SaveNow(false));
        EXPECT_TRUE(ReadBytes(sceneFile).endsWith(typed.toUtf8())) << k;
        // The worker is still held in the hook here, so the save has neither ended the backup nor
        // waited for it.
        EXPECT_TRUE(f->BackupRunning()) << k;
        // Released after the save and not before, so the attempt just written no longer matches
        // the book and has to be made again.
        released = k + 1;
    }

    ASSERT_TRUE(QTest::qWaitFor([f] { return !f->BackupRunning(); }, 20000));
    // Three attempts made stale by saves and one that is kept, four in all.
    EXPECT_EQ(attempts.load(), saves + 1);
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Backed up"));
    const QStringList backups = BackupsIn(BackupFolder());
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(FilesIn(BackupFolder()), backups) << "no part file left";
    const ZipReader reader = ZipReader::openFile(BackupFolder() + QLatin1Char('/') + backups.first());
    for (int i = 0; i < reader.count(); ++i) {
        // Entry names begin with the book's own folder, so the first part is cut off:
        // "Harbour.tmblproj/project.xml" becomes "project.xml". Each entry must equal the file now
        // on disk, the last save included.
        const QString relative = reader.entries()[i].name.section(QLatin1Char('/'), 1);
        EXPECT_EQ(reader.readAt(i), ReadBytes(book + QLatin1Char('/') + relative)) << relative.toStdString();
    }
}

// The backup on open prunes as the menu's does, though beside the window's
// events: the newest snapshots are kept, this one among them.
TEST_F(BookTest, TheBackupOnOpenKeepsOnlyTheNewestSnapshots)
{
    const QString book = MakeBook(QStringLiteral("Quay"));
    for (int day = 1; day <= 3; ++day)
        CreateSnapshot(book, BackupFolder(), QDateTime(QDate(2020, 1, day), QTime(9, 0)), nullptr);
    ASSERT_EQ(BackupsIn(BackupFolder()).size(), 3);
    TMainForm *f = MakeForm();
    f->show();
    f->Settings->BackupOnOpen = true;
    // Keeping two of four leaves the new snapshot and that of 3 January; those of the 1st and 2nd
    // are removed.
    f->Settings->BackupKeep = 2;
    f->OpenBook(book);
    ASSERT_TRUE(QTest::qWaitFor([f] { return !f->BackupRunning(); }, 20000));
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Backed up"));
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
    const QStringList kept = BackupsIn(BackupFolder());
    ASSERT_EQ(kept.size(), 2) << kept.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(kept.contains(QStringLiteral("Quay 2020-01-03 09.00.00.zip")));
    EXPECT_FALSE(kept.contains(QStringLiteral("Quay 2020-01-02 09.00.00.zip")));
}

// Whatever ends the book or the window while the backup on open is being
// written stops it at once: no part file and no half archive are left, and
// nothing is said about it.
TEST_F(BookTest, EndingTheBookWhileItsOpeningBackupIsWrittenLeavesNoPartialFile)
{
    const QString other = MakeBook(QStringLiteral("Other"));
    const struct {
        const char *what;
        std::function<void(TMainForm *)> end;
        bool shown;        // the window afterwards
        QString bookAfter; // the open book afterwards, when the window is kept
    } table[] = {
        {"File > Close Book", [](TMainForm *f) { f->CloseBookItem->trigger(); }, true, QString()},
        {"File > Quit", [](TMainForm *f) { f->QuitItem->trigger(); }, false, QString()},
        {"closing the window", [](TMainForm *f) { f->close(); }, false, QString()},
        {"opening another book", [&other](TMainForm *f) { f->OpenBook(other); }, true, other},
        {"destroying the window", [this](TMainForm *) { Form.reset(); }, false, QString()},
    };
    int n = 0;
    for (const auto &row : table) {
        const QString book = AddPictures(MakeBook(QStringLiteral("Big%1").arg(++n)), 3, 8 << 20);
        ASSERT_FALSE(book.isEmpty());
        TMainForm *f = MakeForm();
        f->show();
        f->Settings->BackupOnOpen = true;
        f->OpenBook(book);
        ASSERT_TRUE(f->BackupRunning()) << row.what;
        // Until the worker is writing, with no event let through that could
        // put a finished snapshot in place.
        QElapsedTimer wait;
        wait.start();
        while (QDir(BackupFolder()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty()
               && wait.elapsed() < 20000)
            QThread::msleep(1);
        row.end(f);
        // One row destroys the window itself, and f then points to nothing that may be used.
        if (Form) {
            EXPECT_EQ(f->isVisible(), row.shown) << row.what;
            if (row.shown) {
                EXPECT_EQ(f->Project->Folder, row.bookAfter) << row.what;
                // The other book's own backup on open runs to its end.
                EXPECT_TRUE(QTest::qWaitFor([f] { return !f->BackupRunning(); }, 20000)) << row.what;
            } else {
                EXPECT_FALSE(f->BackupRunning()) << row.what;
            }
            EXPECT_TRUE(Dialogs->Messages.isEmpty()) << row.what;
        }
        // Events still queued get a chance to run first, so that a file put in place late would be
        // seen too.
        QTest::qWait(20);
        for (const QString &name : FilesIn(BackupFolder())) {
            EXPECT_TRUE(name.endsWith(QStringLiteral(".zip"))) << row.what << ": " << name.toStdString();
            EXPECT_TRUE(ArchiveIsWhole(BackupFolder() + QLatin1Char('/') + name)) << row.what << ": " << name.toStdString();
        }
        Form.reset();
        // The next row waits for a part file to appear, so it has to start with no files from this
        // one.
        QDir(BackupFolder()).removeRecursively();
    }
}
