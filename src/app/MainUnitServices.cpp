// Services of the window that its commands share: the backup routine, the
// idle tick, the editors' enter handler and showing a find hit.
#include "MainUnit.h"

#include "FindUnit.h"
#include "nvBackup.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

// ---- Backups -----------------------------------------------------------------

bool TMainForm::DoBackup(bool report)
{
    // The order matters: SaveNow returns true for a locked book, so WriteBlocked is asked first.
    // The snapshot is made only once the latest changes are saved.
    if (Project->Folder.isEmpty() || Project->WriteBlocked() || !SaveNow(false))
        return false;
    // This one is newer than any still being written.
    StopBackup();
    const QString folder = Project->Folder;
    const QString base = ProjectBaseName(folder);
    try {
        const QString backupFolder = Settings->BackupFolderFor(folder);
        // Older snapshots are brought over first, so that pruning counts them together with the
        // new one.
        MoveOldSnapshots(Settings->OldBackupFolderFor(folder), backupFolder, base, folder);
        const QString path = CreateSnapshot(folder, backupFolder, QDateTime::currentDateTime(), Project.get());
        Project->CheckDisk();
        // Comes last, so a snapshot that fails, or a disk check that throws, costs no older
        // backup.
        PruneSnapshots(backupFolder, base, Settings->BackupKeep, folder);
        SetStatusText(StatusMessage, QStringLiteral("Backed up"));
        if (report)
            Dialogs->Message(this, bkInfo,
                             QStringLiteral("The book has been backed up.\n\nBackup file:\n") + QFileInfo(path).fileName() +
                                 QStringLiteral("\n\n") + QStringLiteral("In the folder:") + QStringLiteral("\n") +
                                 QFileInfo(path).absolutePath());
        return true;
    } catch (const std::exception &e) {
        BackupFailed(e);
        return false;
    }
}

// Makes the same backup as DoBackup, but through BackupRun, which reports the end to the second
// function below. Errors before the start are caught here; later ones arrive as an exception_ptr.
void TMainForm::StartOpeningBackup()
{
    if (Project->Folder.isEmpty() || Project->WriteBlocked() || !SaveNow(false))
        return;
    const QString folder = Project->Folder;
    const QString base = ProjectBaseName(folder);
    try {
        const QString backupFolder = Settings->BackupFolderFor(folder);
        MoveOldSnapshots(Settings->OldBackupFolderFor(folder), backupFolder, base, folder);
        // Created at the first backup of this kind and used again after that.
        if (!BackupRun)
            BackupRun = std::make_unique<TSnapshotRun>();
        // Pruning opens every snapshot kept, which takes long enough with
        // many of them to be done beside the window's events too.
        BackupRun->Start(
            Project.get(), backupFolder, QDateTime::currentDateTime(),
            [backupFolder, base, keep = Settings->BackupKeep, folder] {
                // Works on its own copies of the folders and the number to keep, so later changes
                // to the settings or the open book don't reach it.
                PruneSnapshots(backupFolder, base, keep, folder);
            },
            [this](const QString &, std::exception_ptr error) {
                if (!error) {
                    SetStatusText(StatusMessage, QStringLiteral("Backed up"));
                    return;
                }
                try {
                    // Thrown again because an exception_ptr can't be read directly; the catch
                    // gives BackupFailed the exception it needs.
                    std::rethrow_exception(error);
                } catch (const std::exception &e) {
                    BackupFailed(e);
                }
            });
    } catch (const std::exception &e) {
        BackupFailed(e);
    }
}

// False as well when no such backup has been started yet.
bool TMainForm::BackupRunning() const
{
    return BackupRun && BackupRun->Running();
}

void TMainForm::StopBackup()
{
    if (BackupRun)
        BackupRun->Stop();
}

void TMainForm::BackupFailed(const std::exception &e)
{
    // A save or disk check during the backup may have suspended saving, so the window shows that
    // before the message opens.
    if (Project->SavingSuspended)
        ShowConflictState();
    Dialogs->Message(this, bkError, QStringLiteral("The backup could not be made:\n") + MessageOf(e));
}

void TMainForm::MemoEnter(QWidget *sender)
{
    // Set first, so that ApplyWritingAids already finds the new editor in ActiveEditor.
    ActiveEditor = sender;
    ApplyWritingAids();
}

void TMainForm::KeepScroll(TZadadazeruMemo *memo, double top)
{
    // Without a StoryKeeper the request is simply dropped.
    if (StoryKeeper)
        StoryKeeper->KeepScroll(memo, top);
}
