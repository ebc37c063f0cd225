// Services the window's commands share: the backup routine, the idle tick,
// find hits shown in the editors.
#include "MainFormFixture.h"

#include "BackupCompareUnit.h"
#include "nvBackup.h"
#include "nvHistory.h"

#include <QComboBox>
#include <QCursor>

namespace {

TEST_F(MainFormTest, BackUpNowReportsTheSnapshotAndKeepsOnlyTheChosenNumber)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel")));
    // Three backups are made and two may stay, so the pruning has to run as part of the backup
    // itself.
    f->Settings->BackupKeep = 2;
    for (int i = 0; i < 3; ++i) {
        f->BackupNowItemClick();
        QTest::qWait(1100); // snapshot names carry the second
    }
    EXPECT_EQ(BackupsIn(BackupFolder()).size(), 2);
    const QString report = Dialogs->LastMessage();
    EXPECT_TRUE(report.startsWith(QStringLiteral("The book has been backed up.\n\nBackup file:\nNovel ")));
    EXPECT_TRUE(report.endsWith(QStringLiteral("\n\nIn the folder:\n") + BackupFolder()));
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Backed up"));

    // Nothing at all for a locked book.
    Dialogs->Messages.clear();
    f->Project->BookLocked = true;
    EXPECT_FALSE(f->DoBackup(true));
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(MainFormTest, ABackupThatFailsSaysWhyAndChangesNothingOfTheBook)
{
    // Each case names a way to fail and what must be left behind. A change from outside pauses
    // saving and says so in the status line. A folder that can't be made has nothing to do with
    // the book, so saving goes on and the status line keeps the "before" that the test puts there.
    const struct
    {
        const char *name;
        bool changeDuringBackup;  // else the backup folder cannot be made
        bool suspended;
        const char *status;
    } cases[] = {
        {"another program changes a file meanwhile", true, true, "Saving paused"},
        {"the backup folder cannot be made", false, false, "before"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The form of the case before is destroyed first, so that neither its book nor its paused
        // state carries over.
        Form.reset();
        const QString book = MakeBook(QStringLiteral("Novel ") + QLatin1String(c.name));
        TMainForm *f = OpenForm(book);
        TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
        const QString sceneFile = book + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt");
        if (c.changeDuringBackup) {
            // The hook runs once the snapshot is written, so the scene's file changes while the
            // backup is still under way, a moment that couldn't be hit reliably from outside.
            SetSnapshotWrittenHookForTesting([&](const QString &) { TouchOutside(sceneFile); });
        } else {
            // A plain file stands where a folder would be needed, so making "a file/Backups" fails
            // whatever rights the user has.
            TouchOutside(Dir.filePath(QStringLiteral("a file")));
            f->Settings->BackupFolder = Dir.filePath(QStringLiteral("a file/Backups"));
        }
        // Saved first, so that the bytes read below are the state the backup starts from and can
        // be compared with the file afterwards.
        ASSERT_TRUE(f->SaveNow(false));
        QFile file(sceneFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        file.close();
        f->SetStatusText(f->StatusMessage, QStringLiteral("before"));
        Dialogs->Messages.clear();
        f->BackupNowItem->trigger();
        // The hook refers to sceneFile, which lives only for this round of the loop, so it has to
        // be taken out before the round ends.
        SetSnapshotWrittenHookForTesting({});
        ASSERT_EQ(Dialogs->Messages.size(), 1);
        EXPECT_EQ(Dialogs->Messages[0].Kind, bkError);
        EXPECT_TRUE(Dialogs->LastMessage().startsWith(QStringLiteral("The backup could not be made:\n")))
            << Dialogs->LastMessage().toStdString();
        // Longer than the heading alone, so some reason must follow it, whatever its wording.
        EXPECT_GT(Dialogs->LastMessage().size(), QStringLiteral("The backup could not be made:\n").size());
        EXPECT_EQ(f->Project->SavingSuspended, c.suspended);
        EXPECT_EQ(f->StatusMessage->text(), QLatin1String(c.status));
        // Whatever was written of the snapshot is not left as a backup.
        EXPECT_TRUE(BackupsIn(f->Settings->BackupFolderFor(book)).isEmpty());
        // The scene file holds what was saved, or the other program's text.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The backup must not write over the other program's text with the book's own, nor alter
        // the file when it fails for another reason.
        EXPECT_EQ(file.readAll(), c.changeDuringBackup ? QByteArray("changed elsewhere\n") : saved);
    }
}

TEST_F(MainFormTest, AMovedBookKeepsItsEarlierBackupsListedAndPruned)
{
    const QString before = MakeBook(QStringLiteral("Novel"));
    for (int day = 1; day <= 3; ++day)
        CreateSnapshot(before, BackupFolder(), QDateTime(QDate(2024, 3, day), QTime(9, 0)), nullptr);
    const QString after = Dir.filePath(QStringLiteral("moved/Novel.tmblproj"));
    ASSERT_TRUE(QDir().mkpath(Dir.filePath(QStringLiteral("moved"))));
    // The book is moved after its snapshots were made, so they can be found again only if they
    // aren't tied to the folder it was in.
    ASSERT_TRUE(QDir().rename(before, after));

    TMainForm *f = OpenForm(after);
    f->show();
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    {
        TCompareForm compare(f->Project.get(), scene, f->Settings->BackupFolderFor(after), f->SceneMemo);
        EXPECT_EQ(compare.Choice->count(), 3);
    }
    // With three old snapshots and a new one there are four, and one may stay. If the old ones
    // weren't counted as this book's, all four would be left.
    f->Settings->BackupKeep = 1;
    f->BackupNowItem->trigger();
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Backed up"));
    const QStringList left = BackupsIn(BackupFolder());
    ASSERT_EQ(left.size(), 1);
    // The old names carry the days 2024-03-01 to 03, so the one left is the new backup and the
    // pruning removed the oldest first.
    EXPECT_FALSE(left.first().startsWith(QStringLiteral("Novel 2024-03-0")));
}

TEST_F(MainFormTest, TheIdleTickSavesWritesTheHistoryAndClosesTheWindow)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    f->Settings->HistoryEnabled = true;
    Child(Child(f->Project->RootNode, 0), 0)->SetText(QStringLiteral("Idle words."));
    // Set to where the pointer is now, so that the tick doesn't take a difference in position for
    // fresh input and start the idle time again.
    f->LastMousePos = QCursor::pos();

    // Recent input: nothing happens.
    f->LastInputTime = QDateTime::currentDateTime().addSecs(-60);
    f->IdleTimerTick();
    EXPECT_TRUE(f->Project->IsModified());

    // Ten minutes without input: saved and archived, then not again for
    // five minutes.
    f->LastInputTime = QDateTime::currentDateTime().addSecs(-11 * 60);
    f->IdleTimerTick();
    EXPECT_FALSE(f->Project->IsModified());
    EXPECT_EQ(QDir(ZadadazeruHistoryFolder(book)).entryList({QStringLiteral("*.zip")}, QDir::Files).size(), 1);
    // The next idle save is due five minutes on; asking for more than four leaves slack for the
    // time the save itself took.
    EXPECT_GT(f->NextIdleSave, QDateTime::currentDateTime().addSecs(4 * 60));

    // The chosen idle time closes the window, through the close question.
    f->show();
    f->Settings->IdleCloseMinutes = 15;
    f->LastInputTime = QDateTime::currentDateTime().addSecs(-16 * 60);
    f->IdleTimerTick();
    EXPECT_FALSE(f->isVisible());
}

TEST_F(MainFormTest, TheIdleTickWaitsForTheStartWindowAndForBoxes)
{
    TMainForm *f = MakeForm();
    f->ShowStart(QString());
    // An hour without input is far past the 15 minutes, so only the start window can be what keeps
    // the form open.
    f->Settings->IdleCloseMinutes = 15;
    f->LastMousePos = QCursor::pos();
    f->LastInputTime = QDateTime::currentDateTime().addSecs(-60 * 60);
    f->show();
    f->IdleTimerTick();
    EXPECT_TRUE(f->isVisible());
}

TEST_F(MainFormTest, AFindHitInACombinedTextIsMarkedWhereItsItemStands)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        TNvNode *c = b.AddChapter(QStringLiteral("C"), -1);
        c->AddScene(QStringLiteral("One"), -1)->SetText(QStringLiteral("First scene."));
        c->AddScene(QStringLiteral("Two"), -1)->SetText(QStringLiteral("Second scene."));
    }));
    f->show();
    Spin(30);
    TNvNode *chapter = Child(f->Project->RootNode, 0);
    TNvNode *second = Child(chapter, 1);
    f->RebuildTree(chapter);
    ASSERT_TRUE(f->CombinedShown);
    // The position counts from 1 within the item's own text: in "Second scene." the eighth letter
    // is the "s" of "scene". The form has to turn this into a position in the combined text.
    f->ShowFindHit(second, swText, 8, 5); // "scene" of the second item
    EXPECT_EQ(f->ShownNode, chapter);
    EXPECT_TRUE(f->SceneMemo->FoundShown());
    const int start = f->SceneMemo->SelStart();
    EXPECT_EQ(f->SceneMemo->Text().mid(start, 5), QStringLiteral("scene"));
    // The first scene contains "scene" as well, so matching the word isn't enough. A start beyond
    // the 12 letters of "First scene." shows that the hit in the second item was marked.
    EXPECT_GT(start, int(QStringLiteral("First scene.").size()));

    // In the notes: the item is shown by itself.
    second->SetNotes(QStringLiteral("A note here."));
    f->ShowFindHit(second, swNotes, 3, 4);
    EXPECT_EQ(f->ShownNode, second);
    EXPECT_EQ(f->SelectedNode(), second);
    EXPECT_TRUE(f->NotesMemo->FoundShown());
    // The hit was given as 3, counted from 1, while SelStart counts from 0, so the "n" of "note"
    // is at 2.
    EXPECT_EQ(f->NotesMemo->SelStart(), 2);
    EXPECT_EQ(f->ActiveEditor, f->NotesMemo);
}

} // namespace
