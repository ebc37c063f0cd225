// Saving by itself, the saving-paused state, Save As and the history step.
#include "MainFormFixture.h"

#include "MacOpenBook.h"
#include "ModalScript.h"
#include "nvHistory.h"

#include <QFileDialog>
#include <QProcess>

namespace {

class SaveTest : public MainFormTest
{
protected:
    QString Book;
    // Owned by the project, so it is valid only while that project stays open. SceneId is kept
    // beside it for checks made after a book has been opened again.
    TNvNode *Scene = nullptr;
    QString SceneId;

    TMainForm *Open()
    {
        Book = MakeBook(QStringLiteral("Novel"));
        TMainForm *f = OpenForm(Book);
        Scene = Child(Child(f->Project->RootNode, 0), 0);
        SceneId = Scene->Id;
        return f;
    }

    // By the identifier: opening a book again makes new items.
    QByteArray SceneOnDisk(const QString &folder) const
    {
        QFile file(folder + QStringLiteral("/content/") + SceneId + QStringLiteral(".txt"));
        // The marker keeps a file that can't be read apart from an empty one, so a failed read
        // can't pass for saved text.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // Another process of this computer that has the book open.
    std::unique_ptr<QProcess> HoldSession(const QString &folder)
    {
        auto holder = std::make_unique<QProcess>();
        holder->start(QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/session_holder"),
                      {Dir.filePath(QStringLiteral("settings")), folder});
        EXPECT_TRUE(holder->waitForReadyRead(10000));
        EXPECT_TRUE(holder->readLine().startsWith("ready"));
        return holder;
    }
};

TEST_F(SaveTest, EveryChangeRestartsTheAutosaveAndStartsTheContinuousSaveOnce)
{
    TMainForm *f = Open();
    // Opening the book may have started the timers, so they are stopped first. Whatever runs
    // afterwards was started by the change below.
    f->StopSaveTimers();
    Scene->SetText(QStringLiteral("a"));
    EXPECT_TRUE(f->AutosaveTimer->isActive());
    EXPECT_TRUE(f->ContinuousSaveTimer->isActive());
    EXPECT_EQ(f->AutosaveTimer->interval(), 2000);
    EXPECT_EQ(f->ContinuousSaveTimer->interval(), 30000);
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Not saved yet..."));
    // A coarse timer may fire up to 5% (100 ms) either side of its interval,
    // so a restart shows only after more time than that spread has passed.
    QTest::qWait(600);
    // After 600 ms the autosave has about 1400 ms left. The second change puts it back to about
    // 2000, which is more than the timers' spread could explain.
    const int autosaveLeft = f->AutosaveTimer->remainingTime();
    const int continuousLeft = f->ContinuousSaveTimer->remainingTime();
    Scene->SetText(QStringLiteral("ab"));
    EXPECT_GT(f->AutosaveTimer->remainingTime(), autosaveLeft);
    // The continuous save is not restarted, so its remaining time can only have gone down.
    // Otherwise steady typing would keep putting off both saves.
    EXPECT_LE(f->ContinuousSaveTimer->remainingTime(), continuousLeft);
}

TEST_F(SaveTest, AChangeToALockedBookStartsNoTimer)
{
    TMainForm *f = Open();
    f->StopSaveTimers();
    // Cleared so that the empty text at the end shows that nothing was written to the status line.
    f->SetStatusText(f->StatusMessage, QString());
    f->Project->BookLocked = true;
    f->ProjectChanged();
    EXPECT_FALSE(f->AutosaveTimer->isActive());
    EXPECT_FALSE(f->ContinuousSaveTimer->isActive());
    EXPECT_TRUE(f->StatusMessage->text().isEmpty());
}

TEST_F(SaveTest, TheTimerSavesAModifiedBookAndOnlyWhileItRuns)
{
    TMainForm *f = Open();
    Scene->SetText(QStringLiteral("Saved by the timer."));
    f->AutosaveTimer->stop();
    // The tick does nothing while its timer is stopped, although the book is modified. After
    // start() the same call saves at once, so the running timer is the condition and not the time
    // that has passed.
    f->AutosaveTimerTimer(f->AutosaveTimer); // a tick that arrives after the timer was stopped
    EXPECT_NE(SceneOnDisk(Book), QByteArray("Saved by the timer."));
    f->AutosaveTimer->start();
    f->AutosaveTimerTimer(f->AutosaveTimer);
    EXPECT_EQ(SceneOnDisk(Book), QByteArray("Saved by the timer."));
    // A save that succeeds stops both timers, as nothing is left for them to do.
    EXPECT_FALSE(f->AutosaveTimer->isActive());
    EXPECT_FALSE(f->ContinuousSaveTimer->isActive());
    EXPECT_TRUE(f->StatusMessage->text().startsWith(QStringLiteral("Saved at ")));
    // The time itself changes from run to run, so only the length of the text is compared, which
    // pins the form with two digits each for hours, minutes and seconds.
    EXPECT_EQ(f->StatusMessage->text().size(), QStringLiteral("Saved at 12:34:56").size());
}

TEST_F(SaveTest, SaveNowWithoutABookOrInALockedBookWritesNothing)
{
    TMainForm *f = MakeForm();
    // With no book there is nothing to save, and that counts as success, so callers can go on.
    EXPECT_TRUE(f->SaveNow(false));
    // f is used again after this, so the book must open in the form already made.
    Open();
    Scene->SetText(QStringLiteral("Not to be written."));
    // Locked only after the text was changed, so there is an unsaved change that SaveNow has to
    // leave unwritten. The result is still true and no box appears.
    f->Project->BookLocked = true;
    EXPECT_TRUE(f->SaveNow(false));
    EXPECT_NE(SceneOnDisk(Book), QByteArray("Not to be written."));
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(SaveTest, AnOutsideChangePausesSavingEvenWithoutUnsavedChanges)
{
    TMainForm *f = Open();
    // Without this first save the book could still count as modified from being opened, and the
    // test wouldn't show what happens when nothing is unsaved.
    ASSERT_TRUE(f->SaveNow(false)); // the new writing day is stored
    ASSERT_FALSE(f->Project->IsModified());
    TouchOutside(Book + QStringLiteral("/content/") + Scene->Id + QStringLiteral(".txt"));
    EXPECT_FALSE(f->SaveNow(false));
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Saving paused"));
    EXPECT_TRUE(f->StatusMessage->toolTip().startsWith(
        QStringLiteral("The book has changed elsewhere. Saving has paused. Choose File > Save As to keep your changes.\n")));
    EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral(" (Outside changes - read-only)")));
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Kind, bkError);
    // The box and the tooltip carry the same text, so the reason can still be read after the box
    // is closed.
    EXPECT_EQ(Dialogs->Messages[0].Text, f->StatusMessage->toolTip());
    // From now on changes start no timer and Save Now returns at once.
    f->ProjectChanged();
    EXPECT_FALSE(f->AutosaveTimer->isActive());
    EXPECT_FALSE(f->SaveNow(false));
    // Still the one message from the first attempt: once saving is paused, a further attempt fails
    // without another box.
    EXPECT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_FALSE(f->LockButton->isEnabled());
    EXPECT_EQ(f->LockButton->toolTip(), QStringLiteral("Outside changes detected. Use File > Save As to keep your work."));
}

TEST_F(SaveTest, ASaveThatCannotStartShowsTheHintAlone)
{
    TMainForm *f = Open();
    Scene->SetText(QStringLiteral("x"));
    // Starts as true so that the false below must come from SaveNow.
    bool result = true;
    // A save started while another coordinated save runs cannot start.
    CoordinatedSave(Book, [&] { result = f->SaveNow(false); });
    EXPECT_FALSE(result);
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Save failed"));
    const QString hint = QStringLiteral("Your changes couldn\u2019t be saved. Choose File > Save As to keep a copy.");
    EXPECT_EQ(f->StatusMessage->toolTip(), hint);
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Text, hint);
    // The book stays modified after the failure, so the changes still count as unsaved and a later
    // save can pick them up.
    EXPECT_TRUE(f->Project->IsModified());
}

TEST_F(SaveTest, SaveAsContinuesTheBookInTheNewFolder)
{
    TMainForm *f = Open();
    Scene->SetText(QStringLiteral("Kept in the copy."));
    // Given without an ending. Save As adds ".tmblproj" itself, as the folder checked below shows.
    const QString copy = Dir.filePath(QStringLiteral("Second"));
    Dialogs->SavePaths = {copy};
    f->SaveAsClick();
    ASSERT_EQ(Dialogs->SaveRequests.size(), 1);
    EXPECT_EQ(Dialogs->SaveRequests[0].FileName, QStringLiteral("Novel copy.tmblproj"));
    EXPECT_EQ(Dialogs->SaveRequests[0].Title, QStringLiteral("Save As"));
    EXPECT_EQ(f->Project->Folder, copy + QStringLiteral(".tmblproj"));
    EXPECT_EQ(SceneOnDisk(f->Project->Folder), QByteArray("Kept in the copy."));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Amblet - Second"));
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Saved as ") + f->Project->Folder);
    EXPECT_EQ(f->Settings->RecentBooks[1], f->Project->Folder);
    // Both flags must be down again once Save As is done; one left set would make the form look
    // busy.
    EXPECT_FALSE(f->SaveAsRunning);
    EXPECT_FALSE(f->Opening);
}

TEST_F(SaveTest, SaveAsOntoTheOpenBookOnlySavesIt)
{
    TMainForm *f = Open();
    Scene->SetText(QStringLiteral("Saved in place."));
    Dialogs->SavePaths = {Book};
    f->SaveAsClick();
    EXPECT_EQ(f->Project->Folder, Book);
    EXPECT_EQ(SceneOnDisk(Book), QByteArray("Saved in place."));
    // The chosen folder exists, but as it is the open book itself there is nothing to replace, so
    // no question is asked and the dialog comes only once.
    EXPECT_TRUE(Dialogs->Questions.isEmpty());
    EXPECT_EQ(Dialogs->SaveRequests.size(), 1);
}

TEST_F(SaveTest, SaveAsOntoABookOpenInAnotherWindowIsRefused)
{
    TMainForm *f = Open();
    const QString other = MakeBook(QStringLiteral("Other"));
    auto holder = HoldSession(other);
    Dialogs->SavePaths = {other};
    f->SaveAsClick();
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Text,
              QStringLiteral("\"Other\" is open in another window. Close it there first, or choose another name."));
    EXPECT_EQ(Dialogs->SaveRequests.size(), 2); // asked again, then cancelled
    EXPECT_EQ(f->Project->Folder, Book);
    // The refusal comes before anything is moved: the other book still has its project file.
    EXPECT_TRUE(QFileInfo(other + QStringLiteral("/project.xml")).isFile());
    // Closes the helper's input and gives it up to 5 seconds to end by itself, because a QProcess
    // that is destroyed while its process runs kills it.
    holder->closeWriteChannel();
    holder->waitForFinished(5000);
}

TEST_F(SaveTest, SaveAsAsksBeforeAnExistingItemGoesToTheBin)
{
    // On desktops that follow the freedesktop rules the Bin lies under XDG_DATA_HOME, so pointing
    // it into the test's folder keeps the user's own Bin out of the test.
    qputenv("XDG_DATA_HOME", Dir.filePath(QStringLiteral("data")).toUtf8());
    QDir().mkpath(Dir.filePath(QStringLiteral("data")));
    TMainForm *f = Open();
    const QString taken = Dir.filePath(QStringLiteral("Taken.tmblproj"));
    QDir().mkpath(taken);
    // The folder is no book, only something that has the name already. This file inside it shows
    // whether the folder was moved away or left alone.
    TouchOutside(taken + QStringLiteral("/keep.txt"), "mine");

    // No: nothing moves, the dialog comes again.
    Dialogs->SavePaths = {taken};
    f->SaveAsClick();
    ASSERT_EQ(Dialogs->Questions.size(), 1);
    EXPECT_TRUE(Dialogs->Questions[0].startsWith(QStringLiteral("\"Taken.tmblproj\" already exists.")));
    EXPECT_TRUE(QFileInfo::exists(taken + QStringLiteral("/keep.txt")));
    EXPECT_EQ(Dialogs->SaveRequests.size(), 2);
    EXPECT_EQ(f->Project->Folder, Book);

    // Yes: the item goes to the Bin and the book is saved there.
    Dialogs->SavePaths = {taken};
    Dialogs->Answers = {true};
    f->SaveAsClick();
    EXPECT_EQ(f->Project->Folder, taken);
    EXPECT_FALSE(QFileInfo::exists(taken + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFileInfo(taken + QStringLiteral("/project.xml")).isFile());
    // Environment variables belong to the whole process, so this one is removed for the tests that
    // follow.
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(SaveTest, SaveAsInTheRealDialogReplacesABookBesideItAsAWhole)
{
    qputenv("XDG_DATA_HOME", Dir.filePath(QStringLiteral("data")).toUtf8());
    QDir().mkpath(Dir.filePath(QStringLiteral("data")));
    MakeForm({QStringLiteral("amblet"), QStringLiteral("--new-window")}, true);
    TMainForm *f = Open();
    f->show();
    Spin(20);
    Scene->SetText(QStringLiteral("The copy's words."));
    const QString other = MakeBook(QStringLiteral("Other"));

    // Typing another book's name names that book; No to the question asks
    // again; the open book's own name only saves it.
    {
        // The script answers each dialog as it opens. The first step checks that the dialog starts
        // in the folder that holds the books and types "Other"; the question that follows gets No,
        // as no answer is queued, and the second step then types "Novel". Unexpected must stay 0,
        // or a window came up that the script had no step for.
        TModalScript script;
        script.Then([&](QWidget *w) {
                  EXPECT_EQ(qobject_cast<QFileDialog *>(w)->directory().absolutePath(), QDir(Dir.path()).absolutePath());
                  TModalScript::TypeNameStep(QStringLiteral("Other"))(w);
              })
            .TypeName(QStringLiteral("Novel"));
        f->SaveAsItem->trigger();
        EXPECT_EQ(script.Unexpected, 0);
    }
    ASSERT_EQ(Dialogs->Questions.size(), 1);
    EXPECT_TRUE(Dialogs->Questions[0].startsWith(QStringLiteral("\"Other.tmblproj\" already exists.")));
    EXPECT_EQ(f->Project->Folder, Book);
    EXPECT_EQ(SceneOnDisk(Book), QByteArray("The copy's words."));
    // A book is a folder, so a file dialog could take a typed name as a place inside it. Neither
    // name may have led to a book being made within the other one.
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/Other.tmblproj")));
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/Novel.tmblproj")));

    // Yes: the other book goes to the Bin and the copy takes its place.
    Dialogs->Answers = {true};
    {
        TModalScript script;
        script.TypeName(QStringLiteral("Other"));
        f->SaveAsItem->trigger();
        EXPECT_EQ(script.Unexpected, 0);
    }
    EXPECT_EQ(f->Project->Folder, other);
    EXPECT_EQ(SceneOnDisk(other), QByteArray("The copy's words."));
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/Other.tmblproj")));
    // The project file is found under the old folder's name in the Bin, so the book was moved
    // there with its folder and not emptied file by file.
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath(QStringLiteral("data/Trash/files/Other.tmblproj/project.xml"))));
    // Both books open again.
    for (const QString &book : {Book, other}) {
        f->OpenBook(book);
        EXPECT_EQ(f->Project->Folder, book);
        EXPECT_EQ(SceneOnDisk(book), QByteArray("The copy's words."));
    }
    // Only error boxes are ruled out; other messages may have appeared on the way.
    EXPECT_TRUE(std::none_of(Dialogs->Messages.cbegin(), Dialogs->Messages.cend(),
                             [](const TFakeDialogs::Box &b) { return b.Kind == bkError; }));
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(SaveTest, NothingIsSavedInsideAnotherBook)
{
    TMainForm *f = Open();
    const QString other = MakeBook(QStringLiteral("Other"));
    // The first path lies directly in another book, the second deeper down in the open one, so
    // every level above the chosen place has to be looked at. Each refusal brings the dialog back,
    // and the third request finds no path and ends it: two messages, three requests.
    Dialogs->SavePaths = {other + QStringLiteral("/Inner"), Book + QStringLiteral("/content/Inner")};
    f->SaveAsClick();
    ASSERT_EQ(Dialogs->Messages.size(), 2);
    EXPECT_EQ(Dialogs->Messages[0].Text,
              QStringLiteral("\"Other\" is a book, and a new book can't go inside it. Please choose another place."));
    EXPECT_EQ(Dialogs->Messages[1].Text,
              QStringLiteral("\"Novel\" is a book, and a new book can't go inside it. Please choose another place."));
    EXPECT_EQ(Dialogs->SaveRequests.size(), 3);
    EXPECT_EQ(f->Project->Folder, Book);
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/Inner.tmblproj")));
    EXPECT_FALSE(QFileInfo::exists(Book + QStringLiteral("/content/Inner.tmblproj")));
}

TEST_F(SaveTest, TheHistoryStepRunsOnlyForAFullySavedWritableBook)
{
    TMainForm *f = Open();
    f->Settings->HistoryEnabled = true;
    const QString history = ZadadazeruHistoryFolder(Book);
    Scene->SetText(QStringLiteral("Words for the history."));
    // The book is changed but locked. SaveNow(true) still reports success, yet it may not make the
    // history folder.
    f->Project->BookLocked = true;
    EXPECT_TRUE(f->SaveNow(true));
    EXPECT_FALSE(QFileInfo::exists(history));
    f->Project->BookLocked = false;
    // Changed once more after unlocking, so that the save has something new to write before the
    // history step runs.
    Scene->SetText(QStringLiteral("Words for the history, saved."));
    EXPECT_TRUE(f->SaveNow(true));
    EXPECT_FALSE(QDir(history).entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty());
    EXPECT_TRUE(f->StatusMessage->text().startsWith(QStringLiteral("Zadadazeru history saved: ")));
}

} // namespace
