// The commands that add, rename and delete Overview items, driven through
// the Book menu's and the popup's actions in a shown window on a real book.
#include "ItemCommands.h"
#include "ItemFixture.h"

#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "ModalScript.h"

namespace {

using Action = QAction *TMainForm::*;

TEST_F(ItemTest, AddCommandsPutTheNewItemWhereTheSelectionSays)
{
    // Each row opens a fresh book, so the counts start the same. A title gets the number after the
    // items already there: Harbour has three scenes, so the fourth is Scene 4, and Places with one
    // note gives Note 2. With the selection outside the branch that takes the new item, it goes to
    // that branch's end, as the note for Harbour does in Research Notes. A part goes in front of
    // the selected chapter, so Hill at 2 gives 2.
    struct Row {
        Action action;
        const char *selected;
        const char *parent;
        int index;
        const char *title;
        bool renaming; // the new row's in-place editor opens; else the scene editor has the keys
    } table[] = {
        {&TMainForm::AddSceneItem, "Arrival", "Harbour", 1, "Scene 4", false},
        {&TMainForm::PopAddScene, "Harbour", "Harbour", 3, "Scene 4", false},
        {&TMainForm::AddSceneItem, "Unused Material", "Unused Material", 2, "Scene 3", false},
        {&TMainForm::AddNoteItem, "Quay", "Places", 1, "Note 2", false},
        {&TMainForm::PopAddNote, "Harbour", "Research Notes", 2, "Note 3", false},
        {&TMainForm::AddFolderItem, "Places", "Research Notes", 1, "New Folder", true},
        {&TMainForm::PopAddFolder, "Weather", "Research Notes", 2, "New Folder", true},
        {&TMainForm::AddPartItem, "Hill", "Story", 2, "Part Two", true},
        {&TMainForm::PopAddPart, "Cut", "Story", 3, "Part Two", true},
        {&TMainForm::BookAddPersonItem, "Bob Ray", "Crew", 1, "New person", true},
        {&TMainForm::PopAddPerson, "Zed", "People and Places", 3, "New person", true},
        {&TMainForm::BookAddPlaceItem, "Ann Lee", "People and Places", 1, "New place", true},
        {&TMainForm::PopAddPeopleFolder, "Crew", "People and Places", 2, "New Folder", true},
        {&TMainForm::BookAddPeopleFolderItem, "People and Places", "People and Places", 3, "New Folder", true},
    };
    for (const Row &row : table) {
        const QString what = QStringLiteral("%1 on %2").arg(QString::fromLatin1(row.title), QString::fromLatin1(row.selected));
        TMainForm *f = Open();
        Select(QString::fromLatin1(row.selected));
        (f->*row.action)->trigger();
        TNvNode *added = f->SelectedNode();
        ASSERT_NE(added, nullptr) << what.toStdString();
        EXPECT_EQ(added->Title, QString::fromLatin1(row.title)) << what.toStdString();
        EXPECT_EQ(NodeCaptionOf(added->Parent()), QString::fromLatin1(row.parent)) << what.toStdString();
        EXPECT_EQ(added->IndexInParent(), row.index) << what.toStdString();
        EXPECT_EQ(f->ShownNode, added) << what.toStdString();
        // Folders, parts, people and places open for typing a name at once, while scenes and notes
        // keep their numbered title and put the cursor in the text.
        EXPECT_EQ(f->Tree->Editing(), row.renaming) << what.toStdString();
        if (!row.renaming) {
            EXPECT_EQ(QApplication::focusWidget(), f->SceneMemo) << what.toStdString();
        }
        EXPECT_TRUE(Dialogs->Messages.isEmpty()) << what.toStdString();
        const QString id = added->Id;
        std::unique_ptr<TNvProject> disk = Disk();
        TNvNode *saved = disk->FindById(id);
        ASSERT_NE(saved, nullptr) << what.toStdString();
        EXPECT_EQ(saved->Title, QString::fromLatin1(row.title));
        EXPECT_EQ(saved->IndexInParent(), row.index) << what.toStdString();
    }
}

TEST_F(ItemTest, AddSceneSaysWhyItCannotAddOne)
{
    // The selection decides the wording: no chapter chosen, a branch that takes notes, or a part.
    // A person falls outside these cases and gets an error box where the others get information.
    // One book serves all the rows, since none of them may change it.
    struct Row {
        const char *selected;
        TBoxKind kind;
        const char *message;
    } table[] = {
        {"", bkInfo, "Select a chapter first, then add the scene."},
        {"Story", bkInfo, "Select a chapter first, then add the scene."},
        {"Weather", bkInfo, "Research Notes holds notes rather than scenes.\nUse Book > Add Research Note instead."},
        {"Places", bkInfo, "Research Notes holds notes rather than scenes.\nUse Book > Add Research Note instead."},
        {"Book Two", bkInfo, "A part holds no scenes: its chapters do.\nSelect a chapter first, then add the scene."},
        {"Ann Lee", bkError, "Scenes can only be added to a chapter"},
    };
    TMainForm *f = Open();
    const QString before = Outline(f->Project->RootNode) + Outline(f->Project->PeopleNode);
    for (const Row &row : table) {
        Select(QString::fromLatin1(row.selected));
        Dialogs->Messages.clear();
        f->AddSceneItem->trigger();
        ASSERT_EQ(Dialogs->Messages.size(), 1) << row.selected;
        EXPECT_EQ(Dialogs->Messages[0].Kind, row.kind) << row.selected;
        EXPECT_EQ(Dialogs->Messages[0].Text, QString::fromUtf8(row.message));
    }
    EXPECT_EQ(Outline(f->Project->RootNode) + Outline(f->Project->PeopleNode), before);
}

TEST_F(ItemTest, PartsAreNumberedInWordsUpToTwelve)
{
    // The number follows from the parts already there, whatever they are called: P0 and P1 give
    // Part Three. Eleven give Part Twelve, the last in words, and twelve give Part 13. The chapter
    // Last follows the parts, so its index equals their number, and the new part takes that place
    // in front of it.
    struct Row {
        int parts;
        const char *title;
        int index; // before Hill, the last chapter
    } table[] = {{2, "Part Three", 2}, {11, "Part Twelve", 11}, {12, "Part 13", 12}};
    for (const Row &row : table) {
        TMainForm *f = Open(
            [&row](TNvProject &b) {
                while (b.RootNode->GetChildCount() > 0)
                    b.DeleteNode(b.RootNode->GetChild(0));
                for (int i = 0; i < row.parts; ++i)
                    b.AddPart(QStringLiteral("P%1").arg(i), -1);
                b.AddChapter(QStringLiteral("Last"), -1);
            });
        Select(QStringLiteral("Last"));
        f->AddPartItem->trigger();
        EXPECT_EQ(SelectedTitle(), QString::fromLatin1(row.title));
        EXPECT_EQ(f->SelectedNode()->IndexInParent(), row.index);
        Form.reset();
    }
}

TEST_F(ItemTest, ItemCommandsNeedABookAndDoNothingInALockedOne)
{
    TMainForm *f = MakeForm();
    for (QAction *a : {f->AddSceneItem, f->AddPartItem, f->AddNoteItem, f->AddFolderItem, f->AddPictureItem,
                       f->BookAddPersonItem, f->BookAddPlaceItem, f->BookAddPeopleFolderItem})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    // However they are reached, the handlers ask for a book first.
    for (void (TMainForm::*handler)() : {&TMainForm::AddSceneClick, &TMainForm::AddPartClick, &TMainForm::AddNoteClick,
                                         &TMainForm::AddFolderClick, &TMainForm::AddPictureClick, &TMainForm::AddPersonClick,
                                         &TMainForm::AddPlaceClick, &TMainForm::AddPeopleFolderClick}) {
        Dialogs->Messages.clear();
        (f->*handler)();
        ASSERT_EQ(Dialogs->Messages.size(), 1);
        EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("Please create or open a book first (File menu)."));
    }
    Form.reset();

    Open();
    const QString before = Outline(Form->Project->RootNode) + Outline(Form->Project->PeopleNode) +
                           Outline(Form->Project->ResearchNode) + Outline(Form->Project->UnusedNode);
    Select(QStringLiteral("Arrival"));
    Form->Project->BookLocked = true;
    // The lock is set on the project directly, so the window has to be told to bring its commands
    // into line.
    Form->UpdateBookCommands();
    // Answers that would let the changes through are laid ready. If a handler got past the lock,
    // it would alter the book and fail the comparison instead of being stopped by a missing
    // answer.
    Dialogs->Answers = {true, true, true};
    Dialogs->TextAnswers = {QStringLiteral("Renamed")};
    Dialogs->OpenLists = {{Picture(QStringLiteral("a.png"))}};
    for (void (TMainForm::*handler)() :
         {&TMainForm::AddSceneClick, &TMainForm::AddPartClick, &TMainForm::AddNoteClick, &TMainForm::AddFolderClick,
          &TMainForm::AddPictureClick, &TMainForm::AddPersonClick, &TMainForm::AddPlaceClick,
          &TMainForm::AddPeopleFolderClick, &TMainForm::RenameClick, &TMainForm::DeleteClick})
        (Form.get()->*handler)();
    // Delete All Unused acts with Unused Material selected, so the selection is moved there first;
    // otherwise it might stop for that and not for the lock.
    Select(QStringLiteral("Unused Material"));
    Form->DeleteAllUnusedClick();
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
    EXPECT_TRUE(Dialogs->Questions.isEmpty());
    EXPECT_TRUE(Dialogs->Asked.isEmpty());
    EXPECT_TRUE(Dialogs->OpenRequests.isEmpty());
    EXPECT_EQ(Outline(Form->Project->RootNode) + Outline(Form->Project->PeopleNode) +
                  Outline(Form->Project->ResearchNode) + Outline(Form->Project->UnusedNode),
              before);
    // The tree's in-place editor doesn't pass through these handlers, so it needs a refusal of its
    // own.
    EXPECT_FALSE(Form->BeginTreeEdit(Form->TreeNodeOf(N(QStringLiteral("Arrival")))));
}

// ---- Renaming ------------------------------------------------------------------

TEST_F(ItemTest, RenameAsksForTheNewNameAndTellsWhenItWasCut)
{
    TMainForm *f = Open();
    Select(QStringLiteral("Arrival"));
    const QString seventy = QString(70, QLatin1Char('x'));
    // The rows rename one scene in turn, and preset carries the current title on to the next.
    // Spaces round a name are dropped; a name of spaces alone leaves Landfall and the status line
    // untouched; 70 letters are cut to 60 with a word about it.
    struct Row {
        QString typed;
        QString title;
        QString status;
    } table[] = {
        {QStringLiteral("  Landfall  "), QStringLiteral("Landfall"), QStringLiteral("Not saved yet...")},
        {QStringLiteral("   "), QStringLiteral("Landfall"), QString()},
        {seventy, QString(60, QLatin1Char('x')), QStringLiteral("A name can be up to 60 characters; the rest was left off.")},
    };
    QString preset = QStringLiteral("Arrival");
    for (const Row &row : table) {
        // Emptied first, so that the blank name's row can show that no status was set and no text
        // of the row before remains.
        f->SetStatusText(f->StatusMessage, QString());
        Dialogs->Asked.clear();
        Dialogs->TextAnswers = {row.typed};
        f->RenameItem->trigger();
        ASSERT_EQ(Dialogs->Asked.size(), 1);
        // The fake dialogs note a question as caption, label and the text offered, joined by bars,
        // so this also checks that the dialog starts with the present name.
        EXPECT_EQ(Dialogs->Asked[0], QStringLiteral("Rename|New name:|") + preset);
        TNvNode *scene = N(row.title);
        ASSERT_NE(scene, nullptr) << row.typed.toStdString();
        EXPECT_EQ(f->TreeNodeOf(scene)->text(0), row.title);
        EXPECT_EQ(f->SceneLabel->text(), QStringLiteral("Harbour  /  ") + row.title);
        EXPECT_EQ(Status(), row.status);
        preset = row.title;
    }
    // Cancelled: nothing changes.
    Dialogs->Asked.clear();
    // The one prepared answer was used up in the loop, so this question ends as if cancelled.
    f->PopRename->trigger();
    EXPECT_EQ(Dialogs->Asked.size(), 1);
    EXPECT_EQ(Disk()->RootNode->GetChild(0)->GetChild(0)->Title, QString(60, QLatin1Char('x')));
}

TEST_F(ItemTest, RenameLeavesFixedItemsAndSeveralRowsAlone)
{
    TMainForm *f = Open([](TNvProject &b) { b.AddNoteFolder(QStringLiteral("Inner"), -1, In(b, QStringLiteral("Places"))); });
    for (const char *top : {"Story", "Research Notes", "Unused Material", "People and Places"}) {
        Select(QString::fromLatin1(top));
        Dialogs->Messages.clear();
        f->RenameClick();
        EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("Story, Research Notes and Unused Material always keep their names."));
    }
    Select(QStringLiteral("Arrival"));
    SelectAlso(QStringLiteral("Inn"));
    EXPECT_FALSE(f->RenameItem->isEnabled());
    Dialogs->TextAnswers = {QStringLiteral("Both")};
    f->RenameClick();
    EXPECT_TRUE(Dialogs->Asked.isEmpty());
    // A folder with a folder inside it is one item but two rows: still
    // not something the dialog renames, so not offered.
    Select(QStringLiteral("Places"));
    SelectAlso(QStringLiteral("Inner"));
    // Makes sure both rows really are selected; with one row the item would rightly be enabled and
    // the checks below would prove nothing.
    ASSERT_EQ(f->Tree->selectedItems().size(), 2);
    EXPECT_FALSE(f->RenameItem->isEnabled());
    EXPECT_FALSE(f->PopRename->isEnabled());
}

TEST_F(ItemTest, TheRenameDialogIsARealTextQuestion)
{
    // The window's own seam: a real dialog, answered as the writer would.
    QTemporaryDir dir;
    // TMainDialogs puts up the program's own dialogs, where the fixture's windows have fakes. The
    // window is therefore built by hand, with the timer stopped and the backup turned off before
    // the book is opened.
    auto dialogs = std::make_unique<TMainDialogs>();
    Form = std::make_unique<TMainForm>(std::move(dialogs));
    Form->PendingOpenTimer->stop();
    Form->Settings->BackupOnOpen = false;
    Book = MakeBook(QStringLiteral("Real"));
    Form->OpenBook(Book);
    Form->show();
    Select(QStringLiteral("Scene 1"));
    TModalScript script;
    // The script is set up before the action is triggered, because the dialog is modal: trigger()
    // doesn't return until the box has been closed, so nothing after it could answer.
    script.Then([](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->windowTitle(), QStringLiteral("Rename"));
        EXPECT_EQ(input->labelText(), QStringLiteral("New name:"));
        EXPECT_EQ(input->textValue(), QStringLiteral("Scene 1"));
        input->findChild<QLineEdit *>()->setText(QStringLiteral("Dawn"));
        input->accept();
    });
    Form->RenameItem->trigger();
    EXPECT_EQ(script.Unexpected, 0);
    EXPECT_EQ(SelectedTitle(), QStringLiteral("Dawn"));
}

TEST_F(ItemTest, InPlaceRenameStoresTheNameAndShowsItInTheHeading)
{
    TMainForm *f = Open();
    Select(QStringLiteral("Harbour"));
    QTreeWidgetItem *row = f->TreeNodeOf(N(QStringLiteral("Harbour")));
    const QRect r = f->Tree->visualItemRect(row);
    // The mouse event goes to the viewport, the widget that receives clicks on rows and whose
    // coordinates visualItemRect() gives. A point 8 pixels in from the left at half height lies on
    // the row.
    QTest::mouseDClick(f->Tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.x() + 8, r.center().y()));
    ASSERT_TRUE(f->Tree->Editing());
    EXPECT_TRUE(row->isExpanded()) << "a double-click never folds a row";
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QString(70, QLatin1Char('h')));
    QTest::keyClick(editor, Qt::Key_Return);
    const QString cut(60, QLatin1Char('h'));
    // The editor hands its text over after the key, and the heading follows
    // once the edit has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->SceneLabel->text().startsWith(cut); }, 2000))
        << f->SceneLabel->text().toStdString();
    // Reached by position, since the name it was found by is gone. The tree row is looked up again
    // too rather than taken from the earlier pointer.
    EXPECT_EQ(f->Project->RootNode->GetChild(0)->Title, cut);
    EXPECT_EQ(f->TreeNodeOf(f->Project->RootNode->GetChild(0))->text(0), cut);
    EXPECT_EQ(Status(), QStringLiteral("A name can be up to 60 characters; the rest was left off."));

    // A new chapter's heading follows its name at once, and so does its scene's.
    f->AddChapterItem->trigger();
    ASSERT_TRUE(f->Tree->Editing());
    editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("The Storm"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->SceneLabel->text().startsWith(QStringLiteral("The Storm")); }, 2000))
        << f->SceneLabel->text().toStdString();
    // The new chapter came with a scene inside it, whose heading is made up of both names: The
    // Storm, then Scene 1.
    Select(QStringLiteral("Scene 1"));
    EXPECT_EQ(f->SceneLabel->text(), QStringLiteral("The Storm  /  Scene 1"));
}

TEST_F(ItemTest, ANameBeingTypedInPlaceIsKeptWhenACommandRunsMeanwhile)
{
    TMainForm *f = Open();
    // The writer types a new name and, without pressing Return, goes on with
    // a key or a menu item (a menu leaves the editor open and focused).
    auto fromMenu = [](QAction *item) { return [item] { item->trigger(); }; };
    // The rows share one book and build on each other, so Tavern and its copy stay in the later
    // outlines. The copy is called Tavern copy and not Inn copy, which shows that the typed name
    // was stored before Ctrl+D took effect. In the paste row Ascent and the clipboard's text join
    // to one name. Deleting Night discards the typed Dark together with the scene.
    struct Row {
        const char *item, *typed;
        std::function<void()> command;
        const char *story;
    } table[] = {
        {"Inn", "Tavern", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::ControlModifier); },
         "Story(Harbour(Arrival,Tavern,Tavern copy,Night),Book Two,Hill(Climb))"},
        {"Hill", "Mountain", fromMenu(f->AddPartItem),
         "Story(Harbour(Arrival,Tavern,Tavern copy,Night),Book Two,Part Two,Mountain(Climb))"},
        // Edit > Paste still pastes into the name.
        {"Climb", "Ascent", fromMenu(f->PasteItem),
         "Story(Harbour(Arrival,Tavern,Tavern copy,Night),Book Two,Part Two,Mountain(Ascent of the ridge))"},
        // An item deleted while its name was typed just goes.
        {"Night", "Dark",
         [this, f] {
             Dialogs->Answers = {true};
             f->DeleteItem->trigger();
         },
         "Story(Harbour(Arrival,Tavern,Tavern copy),Book Two,Part Two,Mountain(Ascent of the ridge))"},
    };
    QGuiApplication::clipboard()->setText(QStringLiteral(" of the ridge"));
    for (const Row &row : table) {
        SCOPED_TRACE(row.typed);
        Select(QString::fromLatin1(row.item));
        ASSERT_TRUE(f->BeginTreeEdit(f->TreeNodeOf(N(QString::fromLatin1(row.item)))));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromLatin1(row.typed));
        row.command();
        // Paste leaves the name open, and Add Part opens the editor of its new part, so an edit
        // may still be going on here. It is ended before the outline is read, or the last name
        // typed could be missing from it.
        f->Tree->EndEdit();
        // Lets the event loop run for a moment, as an editor can hand over its text after the call
        // that closes it.
        QTest::qWait(20);
        EXPECT_EQ(Outline(f->Project->RootNode).toStdString(), row.story) << row.typed;
    }
    EXPECT_EQ(Outline(Disk()->RootNode).toStdString(), table[3].story);
}

TEST_F(ItemTest, RenamingAPersonInPlaceSortsButTheDialogDoesNot)
{
    TMainForm *f = Open([](TNvProject &b) {
        // Sorted, the list has folders first, then people by last name, then places. The two
        // renames differ in that the dialog leaves Ann Zoo where Ann Lee stood, while ending an
        // in-place edit puts the whole list in order: Moe comes before Zoo, though Ann comes
        // before Cal.
        b.AddPerson(QStringLiteral("Cal Moe"), -1, nullptr);
        b.SetKeepPeopleSorted(true);
    });
    auto order = [this] {
        QStringList titles;
        for (const TNvNode *n : Form->Project->PeopleNode->Children)
            titles << n->Title;
        return titles.join(QLatin1Char(','));
    };
    EXPECT_EQ(order(), QStringLiteral("Crew,Ann Lee,Cal Moe,Port"));
    Select(QStringLiteral("Ann Lee"));
    Dialogs->TextAnswers = {QStringLiteral("Ann Zoo")};
    f->RenameItem->trigger();
    EXPECT_EQ(order(), QStringLiteral("Crew,Ann Zoo,Cal Moe,Port"));

    Select(QStringLiteral("Bob Ray"));
    ASSERT_TRUE(f->BeginTreeEdit(f->TreeNodeOf(N(QStringLiteral("Bob Ray")))));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Bob Ray sits inside Crew. Escape must neither change the name nor set off the sorting, so
    // Ann Zoo is still out of order afterwards.
    QTest::keyClick(editor, Qt::Key_Escape); // cancelled: nothing
    QTest::qWait(20);
    EXPECT_EQ(N(QStringLiteral("Bob Ray"))->Title, QStringLiteral("Bob Ray"));
    EXPECT_EQ(order(), QStringLiteral("Crew,Ann Zoo,Cal Moe,Port"));

    Select(QStringLiteral("Port"));
    ASSERT_TRUE(f->BeginTreeEdit(f->TreeNodeOf(N(QStringLiteral("Port")))));
    editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Abel Ash is a place and so stays behind the people for all its A. Ann Zoo moves in the same
    // step, although another item was renamed.
    editor->setText(QStringLiteral("Abel Ash"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return order() == QStringLiteral("Crew,Cal Moe,Ann Zoo,Abel Ash"); }, 2000))
        << order().toStdString();
    EXPECT_EQ(SelectedTitle(), QStringLiteral("Abel Ash"));
    EXPECT_EQ(f->SceneLabel->text(), QStringLiteral("People and Places  /  Abel Ash"));
}

// ---- Deleting ---------------------------------------------------------------------

TEST_F(ItemTest, DeleteAsksByKindAndSelectsTheNextItem)
{
    // Questions name the kind, and count what goes along where there is something inside. The next
    // selection is the following item, or the one before when the last was deleted, or the parent
    // when none is left: Arrival leads to Inn, Night at the end back to Inn, and Climb, alone in
    // its chapter, to Hill.
    struct Row {
        const char *item;
        const char *question;
        const char *next;
    } table[] = {
        {"Harbour", "Delete the chapter \"Harbour\" and its 3 scene(s)?", "Book Two"},
        {"Night", "Delete the scene \"Night\"?", "Inn"},
        {"Climb", "Delete the scene \"Climb\"?", "Hill"},
        {"Arrival", "Delete the scene \"Arrival\"?", "Inn"},
        {"Weather", "Delete the note \"Weather\"?", "Places"},
        {"Places", "Delete the folder \"Places\" and everything in it (1 item(s))?", "Weather"},
        {"Crew", "Delete the folder \"Crew\" and everything in it (1 item(s))?", "Port"},
        {"Book Two", "Delete the part \"Book Two\"? Its chapters stay where they are.", "Hill"},
        {"Ann Lee", "Delete the person \"Ann Lee\", with their page and notes?", "Crew"},
        {"Port", "Delete the place \"Port\", with its page and notes?", "Crew"},
        {"Zed", "Delete the person \"Zed\", with their page and notes?", "Old"},
    };
    for (const Row &row : table) {
        TMainForm *f = Open();
        Select(QString::fromLatin1(row.item));
        // The Id is kept as a string because the node itself is gone after the second answer, and
        // its pointer with it.
        const QString id = f->SelectedNode()->Id;
        Dialogs->Answers = {false};
        f->DeleteItem->trigger();
        ASSERT_EQ(Dialogs->Questions.size(), 1);
        EXPECT_EQ(Dialogs->Questions[0], QString::fromUtf8(row.question) + QStringLiteral("\n\nThis deletion is permanent."));
        EXPECT_NE(f->Project->FindById(id), nullptr) << "No keeps the item";
        Dialogs->Answers = {true};
        f->PopDelete->trigger();
        EXPECT_EQ(f->Project->FindById(id), nullptr) << row.item;
        EXPECT_EQ(SelectedTitle(), QString::fromLatin1(row.next)) << row.item;
        EXPECT_EQ(f->ShownNode, f->SelectedNode());
        EXPECT_EQ(Disk()->FindById(id), nullptr) << row.item;
    }
}

TEST_F(ItemTest, DeletingTheOnlySceneSelectsItsChapter)
{
    TMainForm *f = Open();
    Select(QStringLiteral("Climb"));
    Dialogs->Answers = {true};
    f->DeleteClick();
    EXPECT_EQ(SelectedTitle(), QStringLiteral("Hill"));
    EXPECT_EQ(f->SceneLabel->text(), QStringLiteral("Hill  (no scenes yet: use Book > Add Scene)"));
}

TEST_F(ItemTest, FixedItemsAreNeverDeleted)
{
    TMainForm *f = Open();
    for (const char *top : {"Story", "Research Notes", "Unused Material", "People and Places"}) {
        Select(QString::fromLatin1(top));
        Dialogs->Messages.clear();
        f->DeleteClick();
        EXPECT_EQ(Dialogs->LastMessage(),
                  QStringLiteral("Story, Research Notes and Unused Material cannot be deleted.\nYou can delete the items "
                                 "inside them."));
    }
    EXPECT_TRUE(Dialogs->Questions.isEmpty());
    // A list holding a fixed item is refused without a word.
    Dialogs->Messages.clear();
    // One fixed item spoils the whole list, so Weather stays as well, although it could be deleted
    // alone.
    f->ItemCommands->DeleteSeveral({N(QStringLiteral("Weather")), f->Project->ResearchNode});
    EXPECT_TRUE(Dialogs->Questions.isEmpty());
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
    EXPECT_NE(N(QStringLiteral("Weather")), nullptr);
}

TEST_F(ItemTest, DeletingSeveralAsksOnceAndCountsWhatGoesWithThem)
{
    // After deleting several, the item following the last of them is selected, else the one before
    // the first, else the parent. Items in between are not considered: with Harbour and Hill gone
    // Book Two remains, yet Story is selected. The scene counts add up over the chapters, 3 in
    // Harbour and 1 in Hill making 4.
    struct Row {
        QStringList items;
        const char *question;
        const char *next;
        const char *status;
    } table[] = {
        {{"Arrival", "Inn"}, "Delete these 2 scenes?\n\nThis deletion is permanent.", "Night", "Deleted 2 scenes"},
        {{"Inn", "Night"}, "Delete these 2 scenes?\n\nThis deletion is permanent.", "Arrival", "Deleted 2 scenes"},
        {{"Harbour", "Hill"},
         "Delete these 2 chapters?\nThe 4 scene(s) in them will go too.\n\nThis deletion is permanent.",
         "Story",
         "Deleted 2 chapters"},
        {{"Harbour", "Book Two"},
         "Delete these 2 chapters and parts?\nThe 3 scene(s) in them will go too.\n\nThis deletion is permanent.",
         "Hill",
         "Deleted 2 chapters and parts"},
        {{"Crew", "Ann Lee"}, nullptr, nullptr, nullptr}, // of two kind groups: the selection keeps one
        {{"Ann Lee", "Port"}, "Delete these 2 people and places?\n\nThis deletion is permanent.", "People and Places",
         "Deleted 2 people and places"},
    };
    for (const Row &row : table) {
        TMainForm *f = Open();
        Select(row.items[0]);
        for (qsizetype i = 1; i < row.items.size(); ++i)
            SelectAlso(row.items[i]);
        // A row without a question checks the selection instead: adding Ann Lee to Crew leaves one
        // node selected, so there is no mixed list to delete.
        if (!row.question) {
            QList<TNvNode *> selected;
            f->GetSelectedNodes(selected);
            EXPECT_EQ(selected.size(), 1);
            Form.reset();
            continue;
        }
        Dialogs->Answers = {true};
        f->DeleteItem->trigger();
        ASSERT_EQ(Dialogs->Questions.size(), 1) << row.question;
        EXPECT_EQ(Dialogs->Questions[0], QString::fromUtf8(row.question));
        for (const QString &item : row.items)
            EXPECT_EQ(N(item), nullptr) << item.toStdString();
        EXPECT_EQ(SelectedTitle(), QString::fromLatin1(row.next));
        EXPECT_EQ(Status(), QString::fromLatin1(row.status));
        std::unique_ptr<TNvProject> disk = Disk();
        for (const QString &item : row.items)
            EXPECT_EQ(In(*disk, item), nullptr) << item.toStdString();
    }
}

// ---- Delete All Unused Material -------------------------------------------------------

class UnusedTest : public ItemTest
{
protected:
    // Right-clicks the row as the writer does, which opens the popup.
    void ContextClick(TNvNode *node)
    {
        QTreeWidgetItem *row = Form->TreeNodeOf(node);
        ASSERT_NE(row, nullptr);
        const QPoint at = Form->Tree->visualItemRect(row).center();
        // QTest sends the press alone, so the context menu event is made by hand and sent between
        // press and release, in the order a mouse gives them. It needs the point twice, in
        // viewport and in screen coordinates.
        QTest::mousePress(Form->Tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, Form->Tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Form->Tree->viewport(), &menu);
        QTest::mouseRelease(Form->Tree->viewport(), Qt::RightButton, Qt::NoModifier, at);
    }
    void ClosePopup()
    {
        Form->TreePopup->close();
        Spin();
    }
};

TEST_F(UnusedTest, TheCommandIsOfferedOnARightClickOnUnusedMaterialAlone)
{
    TMainForm *f = Open();
    ContextClick(f->Project->UnusedNode);
    EXPECT_TRUE(f->TreePopup->isVisible());
    EXPECT_TRUE(f->DeleteAllUnusedItem->isVisible());
    EXPECT_TRUE(f->DeleteAllUnusedItem->isEnabled());
    ClosePopup();
    ContextClick(f->Project->ResearchNode);
    EXPECT_FALSE(f->DeleteAllUnusedItem->isVisible());
    ClosePopup();
    // Selected from elsewhere, the popup's own opening hides it again.
    Select(f->Project->UnusedNode);
    // With ContextClick false the popup counts as opened without a right click, so the command
    // stays hidden though Unused Material is selected.
    f->Tree->ContextClick = false;
    f->TreePopup->popup(QPoint(10, 10));
    EXPECT_FALSE(f->DeleteAllUnusedItem->isVisible());
    ClosePopup();
    // A transfer waiting to be carried out keeps it disabled.
    f->PendingDropStream = std::make_unique<QByteArray>();
    // An empty stream is enough to stand for a waiting transfer: what counts is that the pointer
    // is set. The command then shows on the right click but can't be chosen.
    ContextClick(f->Project->UnusedNode);
    EXPECT_TRUE(f->DeleteAllUnusedItem->isVisible());
    EXPECT_FALSE(f->DeleteAllUnusedItem->isEnabled());
    ClosePopup();
    // Taken away again, so that no waiting transfer is left for the window to carry out as the
    // test ends.
    f->PendingDropStream.reset();
}

TEST_F(UnusedTest, EmptiesUnusedMaterialAfterTheQuestionAndSaves)
{
    TMainForm *f = Open();
    // Kept from before the deletion, since the name of the scene's file is built from its Id and
    // the node can't be asked afterwards.
    const QString cut = N(QStringLiteral("Cut"))->Id;
    ContextClick(f->Project->UnusedNode);
    Dialogs->Answers = {false};
    f->DeleteAllUnusedItem->trigger();
    ClosePopup();
    ASSERT_EQ(Dialogs->Choices.size(), 1);
    EXPECT_EQ(Dialogs->Choices[0],
              QStringLiteral("Delete All Unused Material|Permanently delete everything in Unused Material?\n\nThis will "
                             "delete every item and folder inside it. This cannot be undone.|Delete All|Cancel"));
    EXPECT_EQ(f->Project->UnusedNode->GetChildCount(), 2);
    Dialogs->Answers = {true};
    f->DeleteAllUnusedClick();
    EXPECT_EQ(f->Project->UnusedNode->GetChildCount(), 0);
    EXPECT_EQ(f->SelectedNode(), f->Project->UnusedNode);
    EXPECT_FALSE(f->Project->Modified) << "saved at once";
    EXPECT_FALSE(QFile::exists(Book + QStringLiteral("/content/") + cut + QStringLiteral(".txt")));
    EXPECT_EQ(Disk()->UnusedNode->GetChildCount(), 0);
}

TEST_F(UnusedTest, NothingIsDeletedWhenTheBookChangedOrCouldNotBeSaved)
{
    // Each row's change is made while the question is open, after the command has looked at the
    // book and before the answer arrives. The answer is yes in all the rows, so what stops the
    // deletion has to be a check made once the writer has answered.
    struct Row {
        const char *what;
        std::function<void(TMainForm *)> meanwhile;
    } table[] = {
        {"another book opened while asking",
         [this](TMainForm *f) {
             // The same folder taken again stands for another session.
             f->CloseBookItemClick();
             f->OpenBook(Book);
             f->RebuildTree(f->Project->UnusedNode);
         }},
        {"the book locked while asking", [](TMainForm *f) { f->Project->BookLocked = true; }},
        {"the selection moved while asking", [this](TMainForm *) { Select(QStringLiteral("Harbour")); }},
        {"the save before it failed",
         [this](TMainForm *f) {
             // Marked as changed so that there is something to save; then the scene's file is
             // altered from outside, which makes that save fail.
             f->Project->Changed(true);
             TouchOutside(Book + QStringLiteral("/content/") + N(QStringLiteral("Arrival"))->Id + QStringLiteral(".txt"));
         }},
    };
    for (const auto &row : table) {
        TMainForm *f = Open();
        Select(f->Project->UnusedNode);
        Dialogs->Answers = {true};
        Dialogs->OnQuestion = [&](const QString &) {
            row.meanwhile(f);
            Dialogs->OnQuestion = nullptr;
        };
        f->DeleteAllUnusedClick();
        EXPECT_EQ(f->Project->UnusedNode->GetChildCount(), 2) << row.what;
        // The window is closed before the book is read, so a deletion written as late as on
        // closing would be found too.
        Form.reset();
        TNvProject disk;
        disk.LoadFromFolder(Book, {});
        EXPECT_EQ(disk.UnusedNode->GetChildCount(), 2) << row.what;
    }
}

TEST_F(UnusedTest, TheQuestionIsARealBoxWithItsOwnButtons)
{
    Book = MakeBook(QStringLiteral("Real"), [](TNvProject &b) {
        // AddChapter puts the chapter in Story, and the move takes it to Unused Material, which
        // thus holds one item to delete.
        b.MoveNode(b.AddChapter(QStringLiteral("Old"), -1), b.UnusedNode, 0);
    });
    Form = std::make_unique<TMainForm>(std::make_unique<TMainDialogs>());
    Form->PendingOpenTimer->stop();
    Form->Settings->BackupOnOpen = false;
    Form->OpenBook(Book);
    Form->show();
    Select(Form->Project->UnusedNode);
    TModalScript script;
    // The two steps answer two boxes in turn: Escape on the first must act as Cancel and keep the
    // item, and Delete All on the second removes it. Cancel is also the default button, so a hasty
    // Return deletes nothing.
    script.Then([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Delete All Unused Material"));
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
        QTest::keyClick(box, Qt::Key_Escape);
    });
    script.Press(QStringLiteral("Delete All"));
    Form->DeleteAllUnusedClick();
    EXPECT_EQ(Form->Project->UnusedNode->GetChildCount(), 1);
    Form->DeleteAllUnusedClick();
    EXPECT_EQ(script.Unexpected, 0);
    EXPECT_EQ(Form->Project->UnusedNode->GetChildCount(), 0);
}

TEST_F(ItemTest, HelpersOfTheCommands)
{
    EXPECT_EQ(PartTitle(1), QStringLiteral("Part One"));
    EXPECT_EQ(PartTitle(12), QStringLiteral("Part Twelve"));
    EXPECT_EQ(PartTitle(13), QStringLiteral("Part 13"));
    // A project on its own is enough here: the helpers look at nodes and need neither window nor
    // folder.
    TNvProject book;
    TNvNode *c = book.AddChapter(QStringLiteral("C"), -1);
    TNvNode *a = c->AddScene(QStringLiteral("A"), -1);
    TNvNode *b = c->AddScene(QStringLiteral("B"), -1);
    TNvNode *d = c->AddScene(QStringLiteral("D"), -1);
    // With all three scenes gone the chapter is next; with the last two gone nothing follows them,
    // so the scene before them is. For the last scene alone it is the neighbour in front of it.
    EXPECT_EQ(NextAfterDeleteSeveral({a, b, d}), c);
    EXPECT_EQ(NextAfterDeleteSeveral({b, d}), a);
    EXPECT_EQ(NextAfterDelete(d), b);
}

} // namespace
