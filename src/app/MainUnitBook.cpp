// The open book's lifecycle: opening (with the questions and the safety
// backup asked before another computer's session marker is removed), a new
// book, closing, and the recent-books list.
#include "MainUnit.h"

#include "MacOpenBook.h"
#include "nvBackup.h"
#include "nvDiskState.h"
#include "nvSession.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>

// Exception carries its text as a QString, so it is taken whole from there; other exceptions give
// bytes through what(), read here as UTF-8. The cast works on a pointer, so a mismatch yields null
// instead of throwing.
QString MessageOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

// Brings a path to one spelling so that two of them can be compared as text:
// "/Books/x/../Draft.tmblproj/" becomes "/Books/Draft.tmblproj". A relative path is resolved
// against the working directory, symbolic links are not followed, and an empty path stays empty.
QString ExpandedFolder(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// Builds the menu texts for slots 1 to 6; index 0 is unused and stays empty, as do free slots. Two
// books named Draft in /a and /b become "Draft (/a)" and "Draft (/b)", since the test runs from
// both sides.
std::array<QString, 7> RecentCaptions(const std::array<QString, 7> &recent)
{
    std::array<QString, 7> captions;
    for (int i = 1; i <= 6; ++i) {
        if (recent[i].isEmpty())
            continue;
        QString caption = ProjectBaseName(recent[i]);
        for (int j = 1; j <= 6; ++j) {
            // Compares plain base names, ignoring case. The caption still has no folder added
            // here, because the loop ends with the first match.
            if (j != i && !recent[j].isEmpty() &&
                ProjectBaseName(recent[j]).compare(caption, Qt::CaseInsensitive) == 0) {
                caption += QStringLiteral(" (") + QFileInfo(recent[i]).absolutePath() + QStringLiteral(")");
                break;
            }
        }
        // A single ampersand in a menu text marks a shortcut letter, so it is doubled to be shown.
        // This comes after the folder is added, which covers ampersands in the path too.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        captions[i] = caption;
    }
    return captions;
}

QString SessionRecoveryQuestion(const QString &bookFolder)
{
    const QString name = QFileInfo(bookFolder).fileName();
    return name + QStringLiteral("\n\n") +
           QStringLiteral("Amblet may have closed unexpectedly, perhaps because of a crash or power cut. ") +
           QStringLiteral("Alternatively, this book may still be open on another computer.") + QStringLiteral("\n\n") +
           QStringLiteral("Amblet saves your work automatically two seconds after you stop typing and every 30 "
                          "seconds while you continue typing.") +
           QStringLiteral("\n\n") +
           QStringLiteral("As an extra precaution, Amblet will make a backup of your last saved version before "
                          "reopening the book.") +
           QStringLiteral("\n\n") + QStringLiteral("Opening it in two places could cause you to lose changes.") +
           QStringLiteral("\n") +
           QStringLiteral("If you\u2019re unsure, you can safely choose No and return to your book later.") +
           QStringLiteral("\n\n") + QStringLiteral("Would you like to continue?");
}

// Tries the caller's folder, the last one used in a dialog, the place of a known book, and then
// the documents folder. Each candidate must exist on disk; the home folder is the last resort.
QString TMainForm::DialogStartFolder(const QString &preferred) const
{
    const auto isFolder = [](const QString &f) { return !f.isEmpty() && QFileInfo(f).isDir(); };
    if (isFolder(preferred))
        return preferred;
    if (isFolder(LastDialogFolder))
        return LastDialogFolder;
    // The test is on the folder around the book, not on the book, so a book that was deleted or
    // renamed still leads to where it was kept.
    for (const QString &book : {Settings->LastBook, Settings->RecentBooks[1]})
        if (!book.isEmpty() && isFolder(QFileInfo(book).absolutePath()))
            return OutsideBooks(QFileInfo(book).absolutePath());
    const QString documents = DocumentsFolder();
    return isFolder(documents) ? documents : QDir::homePath();
}

void TMainForm::RememberDialogFolder(const QString &path)
{
    // The path is cleaned first because a trailing slash would make absolutePath() return the book
    // folder itself instead of the folder around it.
    if (!path.isEmpty())
        LastDialogFolder = OutsideBooks(QFileInfo(ExpandedFolder(path)).absolutePath());
}

// Tells the user about the refusal itself, so a caller just stops when this returns false.
bool TMainForm::OutsideEveryBook(const QString &path)
{
    const QString book = EnclosingBook(path);
    if (book.isEmpty())
        return true;
    Dialogs->Message(this, bkInfo,
                     QStringLiteral("\"") + ProjectBaseName(book) +
                         QStringLiteral("\" is a book, and a new book can't go inside it. Please choose another place."));
    return false;
}

// An empty Project->Folder is the mark of having no book open. The message is shown here, so
// callers need no message of their own.
bool TMainForm::NeedBook()
{
    if (!Project->Folder.isEmpty())
        return true;
    Dialogs->Message(this, bkInfo, QStringLiteral("Please create or open a book first (File menu)."));
    return false;
}

QString TMainForm::LastBook() const
{
    return Settings->LastBook;
}

// Takes the open book's folder, or an empty path when the book is closed; with an empty path
// LastBook is cleared and the start page is left as it is. The menu is refreshed even if the
// settings could not be written.
void TMainForm::RememberBook(const QString &path)
{
    if (!path.isEmpty())
        HideStart();
    Settings->LastBook = path;
    Settings->RememberRecentBook(path);
    try {
        Settings->Save();
    } catch (...) {
        // The list stays in memory; a settings file that cannot be written
        // keeps the old one.
    }
    UpdateRecentMenu();
}

// The six slots are made once and later just change text and visibility. The handler holds a slot
// number, not a path, so it opens whatever book stands in that slot when clicked.
void TMainForm::MakeRecentMenu()
{
    for (int i = 1; i <= 6; ++i) {
        QAction *slot = RecentMenu->addAction(QStringLiteral("No Recent Books"));
        slot->setData(i);
        slot->setVisible(false);
        connect(slot, &QAction::triggered, this, [this, i] { OpenRecentBookClick(i); });
        RecentItems[i] = slot;
    }
    RecentMenu->addSeparator();
    ClearRecentItem = AddItem(RecentMenu, QStringLiteral("Clear Recent List"), &TMainForm::ClearRecentBooksClick);
    // Comes last because it fills the slots and sets the state of the clear command, both made
    // just above.
    UpdateRecentMenu();
}

// Slot 1 doubles as the greyed "No Recent Books" line while it is empty; the other empty slots are
// hidden. RecentCaptions sees the whole list at once because a caption depends on the other names.
void TMainForm::UpdateRecentMenu()
{
    const std::array<QString, 7> captions = RecentCaptions(Settings->RecentBooks);
    for (int i = 1; i <= 6; ++i) {
        QAction *slot = RecentItems[i];
        if (!slot)
            continue;
        if (Settings->RecentBooks[i].isEmpty()) {
            slot->setEnabled(false);
            slot->setVisible(i == 1);
            if (i == 1)
                slot->setText(QStringLiteral("No Recent Books"));
        } else {
            slot->setText(captions[i]);
            slot->setEnabled(true);
            slot->setVisible(true);
        }
    }
    // Slot 1 stands for the whole list here: while it is empty there is taken to be nothing to
    // clear.
    if (ClearRecentItem)
        ClearRecentItem->setEnabled(!Settings->RecentBooks[1].isEmpty());
}

// Looks the book up on disk before asking for it to be opened. A book that cannot be found keeps
// its place in the list, and the user is told where to go on.
void TMainForm::OpenRecentBookClick(int index)
{
    if (index < 1 || index > 6 || Settings->RecentBooks[index].isEmpty())
        return;
    const QString path = Settings->RecentBooks[index];
    const QString folder = BookFolderOf(path);
    if (folder.isEmpty()) {
        Dialogs->Message(this, bkInfo,
                         QStringLiteral("This recent book could not be found:\n") + path + QStringLiteral("\n") +
                             QStringLiteral("\n") +
                             QStringLiteral("If it has moved, use File > Open Book to open it at its new location."));
        return;
    }
    // Choosing the book that is already open changes nothing in the window; it is just recorded
    // again as the latest. Both paths are expanded so that a different spelling does not count as
    // another book.
    if (!Project->Folder.isEmpty() && ExpandedFolder(folder) == ExpandedFolder(Project->Folder)) {
        RememberBook(Project->Folder);
        return;
    }
    RequestBookOpen(folder);
}

void TMainForm::ClearRecentBooksClick()
{
    Settings->ClearRecentBooks();
    // If the file cannot be written, the list is still empty for the rest of this run.
    try {
        Settings->Save();
    } catch (...) {
    }
    UpdateRecentMenu();
}

void TMainForm::OpenItemClick()
{
    // Starts beside the open book rather than inside its folder; with no book open,
    // DialogStartFolder picks the place.
    const QString start =
        DialogStartFolder(Project->Folder.isEmpty() ? QString() : QFileInfo(Project->Folder).absolutePath());
    QString path;
    bool chosen = false;
    if (ChooseBookAvailable()) {
        chosen = Dialogs->ChooseBook(QStringLiteral("Choose a book to open"), start, path, QStringLiteral("tmblproj"));
    } else {
        TFileRequest request;
        request.Title = QStringLiteral("Choose the book folder (it ends in .tmblproj)");
        request.StartFolder = start;
        chosen = Dialogs->ChooseFolder(this, request, path);
    }
    if (!chosen || path.isEmpty())
        return;
    // Remembered before the choice is checked, so the next dialog starts in the same place even if
    // this pick was not a book.
    RememberDialogFolder(path);
    const QString folder = BookFolderOf(path);
    if (folder.isEmpty()) {
        Dialogs->Message(this, bkInfo, QStringLiteral("That is not a book.\nChoose a book whose name ends in .tmblproj."));
        return;
    }
    OpenBook(folder);
}

// Saves and puts away the current book, then loads the new one. Up to the save, a return leaves
// the old book on screen; after that the tree is empty and each way out must rebuild it.
void TMainForm::OpenBook(const QString &path)
{
    if (Opening || PendingDropStream)
        return;
    RememberFolds();
    Opening = true;
    // Clears the flag on each return and when an exception passes through. Without it one early
    // return would block later openings, since the flag is tested on entry.
    struct OpeningEnds {
        bool &flag;
        ~OpeningEnds() { flag = false; }
    } opening{Opening};

    const QString folder = ExpandedFolder(path);
    // Opening the book that is already open does nothing, even under another path, because
    // identities are compared instead of texts.
    if (!Project->Folder.isEmpty()) {
        try {
            if (BookIdentity(Project->Folder) == BookIdentity(folder))
                return;
        } catch (...) {
            // Not comparable: open as usual.
        }
    }
    // Must come before the tree and project are touched: if the save fails, the old book stays
    // open with its changes.
    if (!SaveNow(true))
        return;

    StopBackup();
    // The shown node and the tree rows point at nodes of the old project, so they are let go
    // before loading replaces those nodes.
    ShownNode = nullptr;
    ForgetReplacements();
    ClearTree();
    try {
        // The question is asked from inside the load, when a session marker is met. Declining it
        // arrives here as EBookSessionCancelled, which is the user's own choice and so shows no
        // error.
        Project->LoadFromFolder(folder, [this](const QString &bookFolder) { return ConfirmSessionRecovery(bookFolder); });
    } catch (const EBookSessionCancelled &) {
        RebuildTree(nullptr);
        ShowNode(nullptr);
        UpdateCaption();
        return;
    } catch (const std::exception &e) {
        Dialogs->Message(this, bkError, QStringLiteral("Could not open the book:\n") + MessageOf(e));
        RebuildTree(nullptr);
        ShowNode(nullptr);
        UpdateCaption();
        return;
    }

    RememberBook(Project->Folder);
    bool backupTried = false;
    // A backup of the book as it was comes before its first lines are marked and saved. If that
    // backup fails, the marking is left for another opening; backupTried keeps the backup on
    // opening from running as a second one.
    if (Project->FirstLinesUnmarked && !Project->WriteBlocked()) {
        backupTried = true;
        if (DoBackup(false)) {
            Project->MarkFirstLines();
            SaveNow(false);
        }
    }
    ApplyAppearance();
    ApplyWritingAids();

    // Returns to the item selected last time. If it is gone, the first scene of the first chapter
    // is shown, or the chapter itself when it has no children; an empty book shows nothing.
    TNvNode *show = nullptr;
    if (!Project->LastSelectedId.isEmpty())
        show = Project->FindById(Project->LastSelectedId);
    if (!show && Project->RootNode->GetChildCount() > 0) {
        TNvNode *first = Project->RootNode->GetChild(0);
        show = first->GetChildCount() > 0 ? first->GetChild(0) : first;
    }
    RebuildTree(show);
    UpdateCaption();
    SetStatusText(StatusMessage, Project->WriteBlocked() ? QStringLiteral("Book locked (read-only)")
                                                         : QStringLiteral("Opened ") + Project->Folder);
    // The book is shown and takes keys while this backup is written.
    if (Settings->BackupOnOpen && !backupTried && !Project->WriteBlocked())
        StartOpeningBackup();
}

// Called by the project while it loads. Returns true after two confirmations and a backup during
// which the book's files did not change; a cancelled question or dialog returns false, and other
// failures leave as exceptions.
bool TMainForm::ConfirmSessionRecovery(const QString &bookFolder)
{
    if (!Dialogs->Question(this, bkWarning, SessionRecoveryQuestion(bookFolder), false))
        return false;
    if (!Dialogs->Question(this, bkWarning,
                           QStringLiteral("Check that you\u2019ve closed this book on every other computer and that your "
                                          "changes have finished copying across.\n\nYou\u2019ll be asked where to save a "
                                          "backup before Amblet removes the lock.\n\nRemove the lock and open the book?"),
                           false))
        return false;
    QString documents = DocumentsFolder();
    if (!QFileInfo(documents).isDir())
        documents = QDir::homePath();
    TFileRequest request;
    request.Title = QStringLiteral("Save safety backup");
    request.StartFolder = documents;
    request.Filter = QStringLiteral("ZIP backup (*.zip)");
    request.DefaultExt = QStringLiteral("zip");
    request.FileName = ProjectBaseName(bookFolder) + QStringLiteral(" - Safety Backup ") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss")) + QStringLiteral(".zip");
    QString zipPath;
    // Asks again until the name is free or the dialog is cancelled. The check is made here because
    // adding the ending can change the name the dialog saw: "copy" becomes "copy.zip", which may
    // already exist.
    for (;;) {
        if (!Dialogs->SaveFile(this, request, zipPath))
            return false;
        zipPath = QFileInfo(zipPath).absoluteFilePath();
        if (QFileInfo(zipPath).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
            zipPath += QStringLiteral(".zip");
        // exists() follows links and reports false for one whose target is gone, so links are
        // tested separately.
        if (QFileInfo::exists(zipPath) || QFileInfo(zipPath).isSymLink()) {
            Dialogs->Message(this, bkInfo,
                             QStringLiteral("A file or folder already has this name. Please choose another name for the "
                                            "safety backup."));
            continue;
        }
        break;
    }
    // The folder's state is taken on both sides of the backup. A difference means something else
    // was writing, and the ZIP could then mix two states of the book.
    TDiskStateList before, after;
    CaptureDiskState(bookFolder, before);
    const QString written = CreateSessionRecoverySnapshot(bookFolder, zipPath);
    CaptureDiskState(bookFolder, after);
    // Throws instead of returning false so that the user learns where the backup was written
    // although the lock stays.
    if (before != after)
        throw EBookSession(QStringLiteral("The book changed during the safety backup. The session lock has been left in "
                                          "place.\nSafety backup: ") +
                           written);
    return true;
}

// Settles the name and place first, then saves the old book, and then clears it. Refusing a name
// therefore costs the user nothing.
void TMainForm::NewItemClick()
{
    TFileRequest request;
    request.Title = QStringLiteral("Name your new book");
    request.StartFolder = DialogStartFolder();
    request.FileName = QStringLiteral("My Book");
    request.Filter = QStringLiteral("Amblet books (*.tmblproj)");
    request.DefaultExt = QStringLiteral("tmblproj");
    QString path;
    if (!Dialogs->SaveFile(this, request, path))
        return;
    path = QFileInfo(path).absoluteFilePath();
    // "Vol. 2" has the suffix " 2", so it becomes "Vol. 2.tmblproj" rather than losing its number.
    if (QFileInfo(path).suffix().toLower() != QLatin1String("tmblproj"))
        path += QStringLiteral(".tmblproj");
    RememberDialogFolder(path);
    if (!OutsideEveryBook(path))
        return;
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        Dialogs->Message(this, bkInfo,
                         QStringLiteral("Something called \"") + QFileInfo(path).fileName() +
                             QStringLiteral("\" is already there. Please choose another name."));
        return;
    }
    if (!SaveNow(true))
        return;
    // Drops just the last ending: "Vol. 2.tmblproj" gives the title "Vol. 2".
    const QString title = QFileInfo(path).completeBaseName();
    StopBackup();
    ShownNode = nullptr;
    ForgetReplacements();
    ClearTree();
    Project->Clear();
    Project->SetTitle(title);
    TNvNode *scene = nullptr;
    // A new book gets one chapter with one scene, so there is a place to write at once. The scene
    // is kept for selecting after the save succeeds.
    try {
        TNvNode *chapter = Project->AddChapter(QStringLiteral("Chapter 1"), -1);
        scene = chapter->AddScene(QStringLiteral("Scene 1"), -1);
        Project->SaveAs(path);
    } catch (const std::exception &e) {
        Dialogs->Message(this, bkInfo, QStringLiteral("Could not create the book:\n") + MessageOf(e));
        Project->Clear();
        RebuildTree(nullptr);
        UpdateCaption();
        return;
    }
    RememberBook(Project->Folder);
    ApplyAppearance();
    RebuildTree(scene);
    UpdateCaption();
    SetStatusText(StatusMessage, QStringLiteral("Created ") + Project->Folder);
    if (SceneMemo->isEnabled())
        SceneMemo->setFocus();
}

// Saves, silences whatever still works on the book, empties the project and returns to the start
// page.
void TMainForm::CloseBookItemClick()
{
    if (Project->Folder.isEmpty())
        return;
    // An item copy is still running and needs the book, so closing waits for the user to try
    // again.
    if (PendingDropStream) {
        SetStatusText(StatusMessage, QStringLiteral("Finishing item copy; close again when complete."));
        return;
    }
    // Closing goes on after a failed save if the user agrees, and the unsaved changes are then
    // lost.
    if (!SaveNow(true)) {
        if (!Dialogs->Question(this, bkWarning,
                               QStringLiteral("Your latest changes could not be saved. Use File > Save As to keep them.\n") +
                                   Project->SuspendReason + QStringLiteral("\n") + QStringLiteral("Close the book anyway?"),
                               false))
            return;
    }
    StopBackup();
    StopSpeakingItemClick();
    // The hooks may be unset, so they are tested before being called.
    if (FindHooks.Visible && FindHooks.Visible() && FindHooks.Hide)
        FindHooks.Hide();
    ShownNode = nullptr;
    ForgetReplacements();
    SetFocusMode(false);
    ClearTree();
    Project->Clear();
    // A save still waiting on a timer must not fire for the project that was just emptied.
    StopSaveTimers();
    RememberBook(QString());
    ShowNode(nullptr);
    UpdateCaption();
    ShowToday();
    SetStatusText(StatusWords, QString());
    SetStatusText(StatusMessage, QString());
    ShowStart(QString());
}
