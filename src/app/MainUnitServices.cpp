// Services of the window that its commands share: the backup routine, the
// icon bar with today's count and the zoom label, the idle tick, the
// editors' enter handler, showing a find hit, the people bar and pictures
// added to the book.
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

// ---- The icon bar --------------------------------------------------------------

void TMainForm::MakeIconBar()
{
    if (IconBar)
        return;
    IconBar = new QWidget(centralWidget());
    IconBar->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(IconBar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (auto *central = qobject_cast<QVBoxLayout *>(centralWidget()->layout()))
        central->insertWidget(0, IconBar);

    // A row: its buttons, then a 1-pixel rule under them.
    auto makeRow = [this, column]() {
        auto *row = new QWidget(IconBar);
        row->setAutoFillBackground(true);
        auto *stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(8, 2, 8, 2);
        buttons->setSpacing(2);
        stack->addLayout(buttons);
        auto *rule = new QFrame(row);
        rule->setObjectName(QStringLiteral("RowRule"));
        rule->setFrameShape(QFrame::NoFrame);
        rule->setAutoFillBackground(true);
        rule->setFixedHeight(1);
        stack->addWidget(rule);
        column->addWidget(row);
        return row;
    };
    auto rowLayout = [](QWidget *row) { return static_cast<QHBoxLayout *>(row->layout()->itemAt(0)->layout()); };
    IconRow1 = makeRow();
    IconRow2 = makeRow();

    auto add = [this, rowLayout](QWidget *row, TBarIcon icon, const QString &hint, void (TMainForm::*handler)()) {
        auto *b = new TBarButton(row, icon);
        b->setFixedSize(BarButtonWidth(icon), BarButtonHeight);
        b->setToolTip(hint);
        if (handler)
            connect(b, &TBarButton::clicked, this, [this, handler] {
                (this->*handler)();
                AfterBarCommand();
            });
        rowLayout(row)->addWidget(b);
        return b;
    };
    auto separator = [&add](QWidget *row) {
        TBarButton *s = add(row, biSeparator, QString(), nullptr);
        s->setEnabled(false);
    };

    // Row 1: books, finding and exporting, the lock, zoom, speech, today.
    NewBookButton = add(IconRow1, biNewBook, QStringLiteral("New Book"), &TMainForm::NewItemClick);
    OpenButton = add(IconRow1, biOpen, QStringLiteral("Open Book"), &TMainForm::OpenItemClick);
    SaveButton = add(IconRow1, biSave, QStringLiteral("Save Now"), &TMainForm::SaveItemClick);
    separator(IconRow1);
    FindButton = add(IconRow1, biFind, QStringLiteral("Find and Replace"), &TMainForm::MenuFindClick);
    ExportButton = add(IconRow1, biExport, QStringLiteral("Export"), &TMainForm::MenuExportClick);
    separator(IconRow1);
    LockButton = add(IconRow1, biLock, QStringLiteral("Lock this book to prevent changes"), &TMainForm::BookLockClick);
    separator(IconRow1);
    ZoomOutButton = add(IconRow1, biZoomOut, QStringLiteral("Zoom Out"), &TMainForm::ZoomOutItemClick);
    ZoomLabel = new QLabel(IconRow1);
    ZoomLabel->setFixedWidth(48);
    ZoomLabel->setAlignment(Qt::AlignCenter);
    ZoomLabel->setCursor(Qt::PointingHandCursor);
    ZoomLabel->setToolTip(QStringLiteral("Actual Size"));
    ZoomLabel->installEventFilter(this);
    rowLayout(IconRow1)->addWidget(ZoomLabel);
    ZoomInButton = add(IconRow1, biZoomIn, QStringLiteral("Zoom In"), &TMainForm::ZoomInItemClick);
    if (WritingAidsAvailable()) {
        separator(IconRow1);
        ReadAloudButton = new TBarButton(IconRow1, biReadAloud);
        ReadAloudButton->setFixedSize(BarButtonWidth(biReadAloud), BarButtonHeight);
        ReadAloudButton->setToolTip(QStringLiteral("Read aloud"));
        connect(ReadAloudButton, &TBarButton::clicked, this, [this] {
            if (ReadAloudButton->Down())
                StopSpeakingItemClick();
            else
                StartSpeakingItemClick(false);
        });
        rowLayout(IconRow1)->addWidget(ReadAloudButton);
        if (FocusBar) {
            FocusReadAloudButton = new TBarButton(FocusBar, biReadAloud);
            FocusReadAloudButton->setFixedSize(BarButtonWidth(biReadAloud), 28);
            FocusReadAloudButton->setToolTip(QStringLiteral("Read aloud"));
            connect(FocusReadAloudButton, &TBarButton::clicked, this, [this] {
                if (FocusReadAloudButton->Down())
                    StopSpeakingItemClick();
                else
                    StartSpeakingItemClick(false);
            });
            if (auto *row = qobject_cast<QHBoxLayout *>(FocusBar->layout()))
                row->insertWidget(0, FocusReadAloudButton);
        }
        SpeechTimer = new QTimer(this);
        SpeechTimer->setInterval(400);
        connect(SpeechTimer, &QTimer::timeout, this, [this] { SpeechTimerTick(); });
    }
    rowLayout(IconRow1)->addStretch(1);
    TodayLabel = new QLabel(IconRow1);
    rowLayout(IconRow1)->addWidget(TodayLabel);
    TodayResetButton = new QPushButton(QStringLiteral("Reset"), IconRow1);
    TodayResetButton->setFocusPolicy(Qt::NoFocus);
    TodayResetButton->setToolTip(QStringLiteral("Start today's count again from now"));
    TodayResetButton->hide();
    connect(TodayResetButton, &QPushButton::clicked, this, [this] { ResetTodayClick(); });
    rowLayout(IconRow1)->addWidget(TodayResetButton);

    // Row 2: formatting.
    add(IconRow2, biBold, QStringLiteral("Bold"), &TMainForm::BoldItemClick);
    add(IconRow2, biItalic, QStringLiteral("Italic"), &TMainForm::ItalicItemClick);
    add(IconRow2, biUnderline, QStringLiteral("Underline"), &TMainForm::UnderlineItemClick);
    separator(IconRow2);
    for (int level = 1; level <= 3; ++level) {
        auto *b = new TBarButton(IconRow2, TBarIcon(biHeading1 + level - 1));
        b->setFixedSize(BarButtonWidth(b->Icon()), BarButtonHeight);
        b->setToolTip(QStringLiteral("Heading %1").arg(level));
        connect(b, &TBarButton::clicked, this, [this, level] {
            HeadingItemClick(level);
            AfterBarCommand();
        });
        rowLayout(IconRow2)->addWidget(b);
    }
    separator(IconRow2);
    add(IconRow2, biAlignLeft, QStringLiteral("Align Left"), &TMainForm::AlignLeftItemClick);
    add(IconRow2, biAlignCentre, QStringLiteral("Align Centre"), &TMainForm::CentreItemClick);
    add(IconRow2, biAlignRight, QStringLiteral("Align Right"), &TMainForm::AlignRightItemClick);
    separator(IconRow2);
    add(IconRow2, biOutdent, QStringLiteral("Outdent"), &TMainForm::OutdentItemClick);
    add(IconRow2, biIndent, QStringLiteral("Indent"), &TMainForm::IndentItemClick);
    add(IconRow2, biNoFirstIndent, QStringLiteral("Remove First-Line Indent"), &TMainForm::NoIndentItemClick);
    add(IconRow2, biFirstIndent, QStringLiteral("Indent First Line"), &TMainForm::IndentFirstItemClick);
    rowLayout(IconRow2)->addStretch(1);

    // The padlock's menu item, after Back Up Now and the compare command.
    LockBookItem = InsertItemAfter(FileMenu, CompareBackupItem ? CompareBackupItem : BackupNowItem,
                                   QStringLiteral("Lock Book"), &TMainForm::BookLockClick);

    FormatStateTimer = new QTimer(this);
    FormatStateTimer->setInterval(150);
    connect(FormatStateTimer, &QTimer::timeout, this, [this] { FormatStateTick(); });
    FormatStateTimer->start();
    TodayTimer = new QTimer(this);
    TodayTimer->setInterval(60000);
    connect(TodayTimer, &QTimer::timeout, this, [this] { ShowToday(); });
    TodayTimer->start();
    ShowToday();
    SetZoom(Settings->Zoom);
}

void TMainForm::AfterBarCommand()
{
    if (ActiveEditor && ActiveEditor->isEnabled() && ActiveEditor->isVisible())
        ActiveEditor->setFocus();
}

void TMainForm::MemoEnter(QWidget *sender)
{
    ActiveEditor = sender;
    ApplyWritingAids();
}

// ---- The idle tick ---------------------------------------------------------------

void TMainForm::IdleTimerTick()
{
    ApplyWorkspacePalette();
    const QDateTime now = QDateTime::currentDateTime();
    const QPoint mouse = QCursor::pos();
    if (mouse != LastMousePos) {
        LastMousePos = mouse;
        LastInputTime = now;
    }
    if (StartWindowShowing() || PendingTickBusy || SaveAsRunning || ModalShowing())
        return;
    RememberFolds();
    const qint64 idleSeconds = LastInputTime.secsTo(now);
    if (Settings->HistoryEnabled && !Project->Folder.isEmpty() && !Project->WriteBlocked() && idleSeconds >= 10 * 60 &&
        (!NextIdleSave.isValid() || now >= NextIdleSave)) {
        NextIdleSave = now.addSecs(5 * 60);
        ShowToday();
        if (SaveNow(false))
            CheckZadadazeruHistory(false);
    }
    if (Settings->IdleCloseMinutes > 0 && idleSeconds >= qint64(Settings->IdleCloseMinutes) * 60)
        close();
}

void TMainForm::MainActivate()
{
    ApplyWorkspacePalette();
}

// ---- Find hits -------------------------------------------------------------------

void TMainForm::ShowFindHit(TNvNode *node, TNvSearchWhere where, int start, int length)
{
    if (StoryKeeper)
        StoryKeeper->CancelStoryPosition();
    int offset = 0;
    if (CombinedShown && where == swText && CombinedView->ItemStart(node, offset)) {
        SceneMemo->ClearFound(false);
        NotesMemo->ClearFound(false);
        HighlightHit(where, start + offset, length);
        return;
    }
    SceneMemo->ClearFound(false);
    NotesMemo->ClearFound(false);
    ShowingHit = true;
    try {
        ShowOverviewRow(node);
        if (node != ShownNode)
            ShowNode(node);
    } catch (...) {
        ShowingHit = false;
        throw;
    }
    ShowingHit = false;
    HighlightHit(where, start, length);
}

void TMainForm::ShowOverviewRow(TNvNode *node)
{
    QTreeWidgetItem *row = TreeNodeOf(node);
    if (!row)
        return;
    Tree->setCurrentItem(row);
    Tree->scrollToItem(row);
}

void TMainForm::HighlightHit(TNvSearchWhere where, int start, int length)
{
    TZadadazeruMemo *target = nullptr;
    if (where == swNotes) {
        if (!Settings->ShowNotes) {
            Settings->ShowNotes = true;
            ApplyShowNotes();
        }
        target = NotesMemo;
    } else {
        if (NotesExpanded) {
            NotesExpanded = false;
            ApplyShowNotes();
        }
        target = SceneMemo;
    }
    if (!target->isEnabled() || !target->isVisibleTo(this))
        return;
    ActiveEditor = target;
    target->setFocus();
    target->ShowFound(start - 1, length);
}

void TMainForm::KeepScroll(TZadadazeruMemo *memo, double top)
{
    if (StoryKeeper)
        StoryKeeper->KeepScroll(memo, top);
}

void TMainForm::TellFindStructureChanged()
{
    if (FindHooks.Visible && FindHooks.Visible() && FindHooks.StructureChanged)
        FindHooks.StructureChanged();
}

void TMainForm::AttachFindWindow(TFindForm *form)
{
    QPointer<TFindForm> find(form);
    FindHooks.SetCurrentNode = [find](TNvNode *node) {
        if (find)
            find->SetCurrentNode(node);
    };
    FindHooks.SetBookReadOnly = [find](bool readOnly) {
        if (find)
            find->SetBookReadOnly(readOnly);
    };
    FindHooks.StructureChanged = [find] {
        if (find)
            find->StructureChanged();
    };
    FindHooks.Visible = [find] { return find && find->isVisible(); };
    FindHooks.Hide = [find] {
        if (find)
            find->hide();
    };
    FindHooks.Show = [find] {
        if (find)
            find->show();
    };
    FindHooks.Open = [this, find] {
        if (!find)
            return;
        find->OnShowHit = [this](TNvNode *node, TNvSearchWhere where, int start, int length) {
            ShowFindHit(node, where, start, length);
        };
        find->OnTextsReplaced = [this] {
            if (StoryKeeper)
                StoryKeeper->TextsReplaced();
        };
        find->OnGetPosition = [this](TNvNode *&node, TNvSearchWhere &where, int &start, int &selLength) {
            const TSearchPosition p =
                SearchPosition(Project->RootNode, ShownNode, qobject_cast<TZadadazeruMemo *>(ActiveEditor.data()),
                               SceneMemo, NotesMemo, CombinedShown ? CombinedView.get() : nullptr);
            node = p.Node;
            where = p.Where;
            start = p.Start;
            selLength = p.SelLength;
        };
        find->OnReplaceStep = [this](std::unique_ptr<TReplaceStep> step) { ReplacementMade(step.release()); };
        find->OnBeforeReplaceAll = [this] { return BackupBeforeReplace(); };
        QString selected;
        auto *memo = qobject_cast<TZadadazeruMemo *>(QApplication::focusWidget());
        if (memo && (memo == SceneMemo || memo == NotesMemo || IsPlanningMemo(memo)))
            selected = memo->textCursor().selectedText();
        find->Open(Project.get(), ShownNode, selected);
    };
}

void TMainForm::MenuFindClick()
{
    if (!NeedBook())
        return;
    if (FindHooks.Open)
        FindHooks.Open();
}

// ---- Focus mode, the people bar, pictures ------------------------------------------

void TMainForm::SetFocusMode(bool on)
{
    // The focus-mode layout itself (margins, the Escape key) comes with the
    // focus-mode command; here the panes are hidden and shown.
    FocusMode = on;
    if (FocusModeItem) {
        FocusModeItem->setCheckable(true);
        FocusModeItem->setChecked(on);
    }
    TreePanel->setVisible(!on);
    LeftSplitter->setVisible(!on);
    if (IconBar)
        IconBar->setVisible(!on);
    if (FocusBar)
        FocusBar->setVisible(on);
    ApplyShowNotes();
}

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
        PeopleBar->setVisible(node && (node->Kind == nkPerson || node->Kind == nkPlace));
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
