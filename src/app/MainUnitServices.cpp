// Services of the window that its commands share: the backup routine, the
// idle tick, the editors' enter handler, showing a find hit, the people bar
// and pictures added to the book.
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
    if (Project->Folder.isEmpty() || Project->WriteBlocked() || !SaveNow(false))
        return false;
    const QString folder = Project->Folder;
    const QString base = ProjectBaseName(folder);
    try {
        const QString backupFolder = Settings->BackupFolderFor(folder);
        MoveOldSnapshots(Settings->OldBackupFolderFor(folder), backupFolder, base, folder);
        const QString path = CreateSnapshot(folder, backupFolder, QDateTime::currentDateTime(), Project.get());
        Project->CheckDisk();
        PruneSnapshots(backupFolder, base, Settings->BackupKeep, folder);
        SetStatusText(StatusMessage, QStringLiteral("Backed up"));
        if (report)
            Dialogs->Message(this, bkInfo,
                             QStringLiteral("The book has been backed up.\n\nBackup file:\n") + QFileInfo(path).fileName() +
                                 QStringLiteral("\n\n") + QStringLiteral("In the folder:") + QStringLiteral("\n") +
                                 QFileInfo(path).absolutePath());
        return true;
    } catch (const std::exception &e) {
        if (Project->SavingSuspended)
            ShowConflictState();
        Dialogs->Message(this, bkError, QStringLiteral("The backup could not be made:\n") + MessageOf(e));
        return false;
    }
}

void TMainForm::MemoEnter(QWidget *sender)
{
    ActiveEditor = sender;
    ApplyWritingAids();
}

void TMainForm::KeepScroll(TZadadazeruMemo *memo, double top)
{
    if (StoryKeeper)
        StoryKeeper->KeepScroll(memo, top);
}

// ---- The people bar, pictures ------------------------------------------

void TMainForm::CreatePeopleBar()
{
    if (PeopleBar)
        return;
    PeopleBar = new QWidget(ScenePanel);
    PeopleBar->hide();
    auto *row = new QHBoxLayout(PeopleBar);
    row->setContentsMargins(24, 0, 24, 6);
    AddEntryPictureButton = new QPushButton(QStringLiteral("Add Picture..."), PeopleBar);
    ReplaceEntryPictureButton = new QPushButton(QStringLiteral("Replace Picture..."), PeopleBar);
    RemoveEntryPictureButton = new QPushButton(QStringLiteral("Remove Picture"), PeopleBar);
    int which = 0;
    for (QPushButton *b : {AddEntryPictureButton, ReplaceEntryPictureButton, RemoveEntryPictureButton}) {
        connect(b, &QPushButton::clicked, this, [this, which] { EntryPictureClick(which); });
        row->addWidget(b);
        ++which;
    }
    row->addStretch(1);
    if (auto *column = qobject_cast<QVBoxLayout *>(ScenePanel->layout()))
        column->insertWidget(1, PeopleBar);
}

void TMainForm::ShowPeopleBar(TNvNode *node)
{
    if (PeopleBar)
        PeopleBar->setVisible(!FocusMode && node && (node->Kind == nkPerson || node->Kind == nkPlace));
}

void TMainForm::AddPictures(const QStringList &files)
{
    if (Project->Folder.isEmpty() || Project->WriteBlocked())
        return;
    // Beside the selected item when it cannot hold pictures, else into it;
    // Research Notes when nothing is selected that can.
    TNvNode *selected = SelectedNode();
    TNvNode *parent = Project->ResearchNode;
    int index = -1;
    if (selected && CanHoldKind(nkPicture, selected->Kind)) {
        parent = selected;
    } else if (selected && selected->Parent() && CanHoldKind(nkPicture, selected->Parent()->Kind)) {
        parent = selected->Parent();
        index = selected->IndexInParent() + 1;
    }
    TNvNode *last = nullptr;
    for (const QString &file : files) {
        if (!IsPictureFile(file))
            continue;
        try {
            last = Project->AddPicture(QFileInfo(file).completeBaseName(), file, index, parent);
            if (index >= 0)
                ++index;
        } catch (const std::exception &e) {
            if (Project->SavingSuspended)
                ShowConflictState();
            Dialogs->Message(this, bkError, MessageOf(e));
            break;
        }
    }
    if (last)
        RebuildTree(last);
}

void TMainForm::TreeDblClick()
{
    // Double-clicking a row belongs to the item commands.
}
