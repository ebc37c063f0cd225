// Saving: the two autosave timers, the one operation that saves the open
// book, the "Saving paused" state after an outside change, Save As, and the
// day's zadadazeru history after a save.
#include "MainUnit.h"

#include "MacOpenBook.h"
#include "nvBackup.h"
#include "nvHistory.h"
#include "nvSession.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Saves the open book and reports how that went. ProjectChanged starts two timers, and whichever
// fires first leads through AutosaveTimerTimer to SaveNow, which the Save command and the backups
// use too. SaveNow sends errors to SaveFailed, and once the project has suspended saving,
// ShowConflictState shows that and stops the timers. SaveAsClick holds SaveAsRunning and Opening
// while it works, which keeps autosaving out until it ends.
const QString SaveFailedHint = QStringLiteral("Your changes couldn\u2019t be saved. Choose File > Save As to keep a copy.");

// QFileInfo::exists follows links and is false for one whose target is gone; the second test still
// counts that name as taken.
bool Exists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

void TMainForm::StopSaveTimers()
{
    if (AutosaveTimer)
        AutosaveTimer->stop();
    if (ContinuousSaveTimer)
        ContinuousSaveTimer->stop();
}

// Ignored during Save As and for a book that has no folder or can't be written. SaveAsClick makes
// up for it by calling this at its end.
void TMainForm::ProjectChanged()
{
    if (SaveAsRunning || !Project || Project->WriteBlocked() || Project->Folder.isEmpty())
        return;
    // Restarted at each change, so this one fires after a pause. The other keeps running once
    // started, so steady typing can't put it off.
    AutosaveTimer->stop();
    AutosaveTimer->start();
    if (!ContinuousSaveTimer->isActive())
        ContinuousSaveTimer->start();
    SetStatusText(StatusMessage, QStringLiteral("Not saved yet..."));
}

void TMainForm::AutosaveTimerTimer(QTimer *sender)
{
    // Drops a timeout that arrives after its timer was stopped. A single-shot timer is already
    // inactive when it fires, so these two have to be repeating ones. A null sender skips the
    // test.
    if (sender && !sender->isActive())
        return;
    StopSaveTimers();
    if (SaveAsRunning || Project->WriteBlocked() || Project->Folder.isEmpty())
        return;
    if (Project->IsModified())
        SaveNow(false);
}

void TMainForm::SaveItemClick()
{
    if (NeedBook())
        SaveNow(false);
}

// False means the changes are not safely on disk and the caller should not go on. A locked book,
// or none open, gives true because there is nothing to write. With leaving set, the day's history
// is made as well.
bool TMainForm::SaveNow(bool leaving)
{
    bool result = true;
    StopSaveTimers();
    if (Project->Folder.isEmpty())
        return true;
    RememberChangedFolds();
    // The timers are stopped again after calls that may have changed the project and so started
    // them.
    StopSaveTimers();
    if (Project->SavingSuspended) {
        ShowConflictState();
        return false;
    }
    if (Project->BookLocked)
        return true;
    if (leaving && Settings->HistoryEnabled)
        ShowToday();
    StopSaveTimers();
    try {
        if (Project->IsModified()) {
            TNvProject *project = Project.get();
            CoordinatedSave(Project->Folder, [project] { project->Save(); });
            SetStatusText(StatusMessage, QStringLiteral("Saved at ") + QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
            ShowWordCounts();
        } else {
            // With nothing to write the disk is still checked, and an exception from that check
            // counts as a failed save.
            Project->CheckDisk();
        }
    } catch (const std::exception &e) {
        result = false;
        SaveFailed(MessageOf(e));
    } catch (...) {
        result = false;
        SaveFailed(QStringLiteral("Save failed"));
    }
    if (result && leaving) {
        // Runs only after a good save, since the history is taken from a book without unsaved
        // changes. It may find that saving has to be suspended, and then leaving is refused after
        // all.
        CheckZadadazeruHistory(true);
        if (Project->SavingSuspended)
            result = false;
    }
    return result;
}

void TMainForm::SaveFailed(const QString &message)
{
    if (Project->SavingSuspended) {
        // Must come before the message, which shows the tooltip that this call sets.
        ShowConflictState();
        Dialogs->Message(this, bkError, StatusMessage->toolTip());
        return;
    }
    SetStatusText(StatusMessage, QStringLiteral("Save failed"));
    StatusMessage->setToolTip(SaveFailedHint);
    // These texts would add nothing to the hint; any other message is put below it.
    if (message == QLatin1String("Save failed") || message == SaveFailedHint)
        Dialogs->Message(this, bkError, SaveFailedHint);
    else
        Dialogs->Message(this, bkError, SaveFailedHint + QLatin1Char('\n') + message);
}

void TMainForm::ShowConflictState()
{
    StopSaveTimers();
    UpdateBookCommands();
    ApplyWritingAids();
    UpdateCaption();
    SetStatusText(StatusMessage, QStringLiteral("Saving paused"));
    QString hint = QStringLiteral("The book has changed elsewhere. Saving has paused. Choose File > Save As to keep your changes.");
    if (!Project->SuspendReason.isEmpty())
        hint += QLatin1Char('\n') + Project->SuspendReason;
    StatusMessage->setToolTip(hint);
}

// Makes the day's archive if the book is saved and writable. A failure goes to the status line,
// and with report also to a message; it does not undo the save.
void TMainForm::CheckZadadazeruHistory(bool report)
{
    if (!Settings->HistoryEnabled || Project->Folder.isEmpty() || Project->WriteBlocked() || Project->IsModified() ||
        HistoryRunning)
        return;
    // Keeps a second call from starting an archive while this one runs.
    HistoryRunning = true;
    try {
        QString archive;
        // False leaves the status line as it was.
        if (CreateDailyZadadazeruArchive(*Project, Now(), archive))
            SetStatusText(StatusMessage, QStringLiteral("Zadadazeru history saved: ") + archive);
    } catch (const std::exception &e) {
        const QString message = MessageOf(e);
        if (Project->SavingSuspended)
            ShowConflictState();
        else
            SetStatusText(StatusMessage, QStringLiteral("Zadadazeru history failed: ") + message);
        if (report)
            Dialogs->Message(this, bkWarning,
                             QStringLiteral("Your book is saved, but its zadadazeru history could not be created:\n") + message);
    }
    HistoryRunning = false;
}

void TMainForm::SaveAsClick()
{
    if (SaveAsRunning || Opening || PendingDropStream)
        return;
    if (!NeedBook())
        return;
    // Set before the first dialog, because timers and commands can still run while it is open.
    SaveAsRunning = true;
    Opening = true;
    StopSaveTimers();
    const QString base = ProjectBaseName(Project->Folder);
    try {
        TFileRequest request;
        request.Title = QStringLiteral("Save As");
        request.StartFolder = DialogStartFolder(QFileInfo(Project->Folder).absolutePath());
        request.Filter = QStringLiteral("Amblet books (*.tmblproj)");
        request.DefaultExt = QStringLiteral("tmblproj");
        request.FileName = base + QStringLiteral(" copy") + QStringLiteral(".tmblproj");
        QString path;
        bool go = false;
        bool done = false;
        // Each continue asks for another name. Cancelling ends the loop with go still false, so
        // nothing is written.
        while (!done && Dialogs->SaveFile(this, request, path)) {
            path = ExpandedFolder(path);
            // "Novel.v2" becomes "Novel.v2.tmblproj", while "Novel.TMBLPROJ" stays as it is.
            if (QFileInfo(path).suffix().compare(QLatin1String("tmblproj"), Qt::CaseInsensitive) != 0)
                path += QStringLiteral(".tmblproj");
            RememberDialogFolder(path);
            const QString name = ProjectBaseName(path);
            // Written inside another book, the copy would make that book
            // unopenable.
            if (!OutsideEveryBook(path))
                continue;
            if (!Exists(path)) {
                go = true;
                break;
            }
            // Choosing the open book's own name is an ordinary save. This has to be tested before
            // the Bin is offered, or the open book could be moved there.
            if (SameBookFolder(path, Project->Folder)) {
                SaveNow(false);
                done = true;
                break;
            }
            int pid = 0;
            if (BookOpenOnThisMac(path, pid)) {
                Dialogs->Message(this, bkInfo,
                                 QStringLiteral("\"") + name +
                                     QStringLiteral("\" is open in another window. Close it there first, or choose ") +
                                     QStringLiteral("another name."));
                continue;
            }
            // The dialog asked nothing about the name being taken; ask now,
            // before anything goes to the Bin.
            if (!Dialogs->Question(this, bkWarning,
                                   QStringLiteral("\"") + QFileInfo(path).fileName() +
                                       QStringLiteral("\" already exists. Move it to the Bin and save the book there?"),
                                   false))
                continue;
            // The path is looked at again after the move, so the copy is written only where
            // nothing is left.
            if (MoveToBin(path) && !Exists(path)) {
                go = true;
                break;
            }
            Dialogs->Message(this, bkWarning,
                             QStringLiteral("\"") + name + QStringLiteral("\" could not be replaced. Please choose another name."));
        }
        if (go) {
            QStringList warnings;
            bool saved = false;
            try {
                Project->SaveBookAs(path, warnings);
                saved = true;
            } catch (const std::exception &e) {
                Dialogs->Message(this, bkError,
                                 QStringLiteral("Could not save the book:\n") + MessageOf(e) + QLatin1Char('\n') +
                                     QStringLiteral("Your original book remains open."));
            }
            if (saved) {
                UpdateCaption();
                ApplyWritingAids();
                UpdateBookCommands();
                // Shown again because ShowNode loads the picture from the item's image file.
                if (ShownNode && ShownNode->Kind == nkPicture)
                    ShowNode(ShownNode);
                ShowWordCounts();
                SetStatusText(StatusMessage, QStringLiteral("Saved as ") + Project->Folder);
                RememberBook(Project->Folder);
                if (!warnings.isEmpty())
                    Dialogs->Message(this, bkWarning,
                                     QStringLiteral("The new book has been saved, with these picture warnings:\n") +
                                         warnings.join(QLatin1Char('\n')));
            }
        }
    } catch (...) {
        SaveAsRunning = false;
        Opening = false;
        UpdateBookCommands();
        throw;
    }
    // Both flags are cleared before the calls below: with SaveAsRunning set, ProjectChanged would
    // return at once.
    SaveAsRunning = false;
    Opening = false;
    UpdateBookCommands();
    // Changes made during Save As started no timer, so autosaving is set going for them now.
    if (Project->IsModified() && !Project->WriteBlocked())
        ProjectChanged();
}
