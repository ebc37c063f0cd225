// The Overview: captions, folds kept in the book, a selection that keeps to
// one kind group, and the commands on the tree.
#include "MainFormFixture.h"

#include <QLineEdit>
#include <QTreeWidgetItemIterator>

namespace {

// Checks the form's tree against the book model behind it, mostly by opening one small sample book
// and then acting through clicks, keys or the form's own handlers. Open writes the book and Find
// fills the node pointers that the tests share. Those pointers lead into the project now open, so
// after closing and reopening a book Find has to run again before they are used. Tests that click
// or press keys show the form first and let its events run. Some set TreeRebuilding or BookLocked
// directly to reach a state that plain clicks would not give.
class TreeTest : public MainFormTest
{
protected:
    QString Book;
    TNvNode *Harbour = nullptr, *Arrival = nullptr, *Inn = nullptr, *Hill = nullptr, *Part = nullptr;
    TNvNode *Places = nullptr, *Port = nullptr;

    // The order of the calls matters, since Find goes by position: under the story Harbour becomes
    // child 0, Hill 1 and Book Two 2. Nodes made in the lambda belong to the book being written,
    // so the pointers are taken afresh from the project the form has opened.
    TMainForm *Open()
    {
        Book = MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
            TNvNode *c = b.AddChapter(QStringLiteral("Harbour"), -1);
            c->AddScene(QStringLiteral("Arrival"), -1);
            c->AddScene(QStringLiteral("Inn"), -1);
            b.AddChapter(QStringLiteral("Hill"), -1)->AddScene(QStringLiteral("Climb"), -1);
            b.AddPart(QStringLiteral("Book Two"), -1);
            TNvNode *f = b.AddNoteFolder(QStringLiteral("Places"), -1, nullptr);
            b.AddNote(QStringLiteral("Port"), -1, f);
        });
        TMainForm *f = OpenForm(Book);
        Find(f);
        return f;
    }

    void Find(TMainForm *f)
    {
        TNvNode *root = f->Project->RootNode;
        Harbour = Child(root, 0);
        Arrival = Child(Harbour, 0);
        Inn = Child(Harbour, 1);
        Hill = Child(root, 1);
        Part = Child(root, 2);
        Places = Child(f->Project->ResearchNode, 0);
        Port = Child(Places, 0);
    }

    // The row is scrolled into view first, as a click outside the viewport would hit nothing. The
    // point lies 8 pixels inside the item's rectangle, which starts after the indentation, so the
    // click selects the row and does not fold it. A failed ASSERT_NE leaves only this helper; the
    // calling test goes on.
    void Click(TMainForm *f, TNvNode *node, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTreeWidgetItem *row = f->TreeNodeOf(node);
        ASSERT_NE(row, nullptr);
        f->Tree->scrollToItem(row);
        const QRect r = f->Tree->visualItemRect(row);
        QTest::mouseClick(f->Tree->viewport(), Qt::LeftButton, modifiers, QPoint(r.x() + 8, r.center().y()));
    }

    static QList<TNvNode *> Selected(TMainForm *f)
    {
        QList<TNvNode *> list;
        f->GetSelectedNodes(list);
        return list;
    }
};

TEST_F(TreeTest, CaptionsOfRowsAndPaths)
{
    TMainForm *f = Open();
    TNvNode *blank = f->Project->AddChapter(QStringLiteral(" \t "), -1);
    // A path leaves out Story above its items but keeps Research Notes above a note. A title of
    // nothing but spaces and tabs counts as blank and gets the placeholder in both captions.
    const struct {
        TNvNode *node;
        QString caption, path;
    } table[] = {
        {f->Project->RootNode, "Story", "Story"},
        {Harbour, "Harbour", "Harbour"},
        {Arrival, "Arrival", "Harbour  /  Arrival"},
        {Port, "Port", "Research Notes  /  Places  /  Port"},
        {blank, "(untitled)", "(untitled)"},
        {f->Project->PeopleNode, "People and Places", "People and Places"},
    };
    for (const auto &row : table) {
        EXPECT_EQ(f->NodeCaption(row.node), row.caption);
        EXPECT_EQ(f->PathCaption(row.node), row.path);
    }
}

TEST(KindsName, APluralForTheKindsOfAList)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("c"), -1);
    TNvNode *part = book.AddPart(QStringLiteral("p"), -1);
    TNvNode *scene = chapter->AddScene(QStringLiteral("s"), -1);
    TNvNode *folder = book.AddNoteFolder(QStringLiteral("f"), -1, nullptr);
    TNvNode *note = book.AddNote(QStringLiteral("n"), -1, folder);
    TNvNode *peopleFolder = book.AddPeopleFolder(QStringLiteral("pf"), -1, nullptr);
    TNvNode *person = book.AddPerson(QStringLiteral("a"), -1, nullptr);
    TNvNode *place = book.AddPlace(QStringLiteral("b"), -1, nullptr);
    // Two pairs share a joint name: chapters with parts, and people with places. Other mixtures
    // become "items", even the two folder kinds that are each called "folders" alone. An empty
    // list reads as chapters and parts.
    const struct {
        QList<TNvNode *> list;
        QString name;
    } table[] = {
        {{chapter}, "chapters"},
        {{part, part}, "parts"},
        {{chapter, part}, "chapters and parts"},
        {{}, "chapters and parts"},
        {{scene}, "scenes"},
        {{note}, "notes"},
        {{folder}, "folders"},
        {{peopleFolder}, "folders"},
        {{folder, peopleFolder}, "items"},
        {{person}, "people"},
        {{place}, "places"},
        {{person, place}, "people and places"},
        {{scene, note}, "items"},
    };
    for (const auto &row : table)
        EXPECT_EQ(KindsNameOf(row.list), row.name) << row.name.toStdString();
}

TEST_F(TreeTest, RowsFollowTheBookUnderTheFourTopRows)
{
    TMainForm *f = Open();
    ASSERT_EQ(f->Tree->topLevelItemCount(), 4);
    const QStringList top = {"Story", "People and Places", "Research Notes", "Unused Material"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f->Tree->topLevelItem(i)->text(0), top[i]);
    QTreeWidgetItem *story = f->Tree->topLevelItem(0);
    // An ASSERT, because the lines below reach into these children by index and a missing row
    // would be a null pointer.
    ASSERT_EQ(story->childCount(), 3);
    EXPECT_EQ(story->child(2)->text(0), QStringLiteral("Book Two"));
    EXPECT_EQ(TTreeView::NodeOf(story->child(0)->child(1)), Inn);
    EXPECT_FALSE(story->child(0)->child(1)->icon(0).isNull());

    // With no node to select, the rebuilt tree must leave nothing shown, and the editor's label
    // falls back to its general name.
    f->RebuildTree(nullptr);
    EXPECT_EQ(f->SelectedRow(), nullptr);
    EXPECT_EQ(f->ShownNode, nullptr);
    EXPECT_EQ(f->SceneLabel->text(), QStringLiteral("Scene"));
}

TEST_F(TreeTest, FoldsAreKeptInTheBookAndComeBackOnOpening)
{
    TMainForm *f = Open();
    f->Tree->collapseItem(f->TreeNodeOf(Hill));
    EXPECT_EQ(f->Project->FoldedIds, Hill->Id);
    f->Tree->collapseItem(f->TreeNodeOf(Harbour));
    // Collapsing a row updates the list at once, without a save. Ids are joined by one space and
    // not in the order of folding: Harbour is folded last yet stands first.
    EXPECT_EQ(f->Project->FoldedIds, Harbour->Id + QLatin1Char(' ') + Hill->Id);
    f->CloseBookItemClick();
    f->OpenBook(Book);
    Find(f);
    EXPECT_FALSE(f->TreeNodeOf(Harbour)->isExpanded());
    EXPECT_FALSE(f->TreeNodeOf(Hill)->isExpanded());
    EXPECT_TRUE(f->TreeNodeOf(f->Project->RootNode)->isExpanded());
}

// The folds a save writes are taken from the tree only when a row may have
// changed, so those made by keys, and those made while the book could not
// take them, must still reach the book.
TEST_F(TreeTest, FoldsMadeWithKeysOrWhileLockedAreSavedAsTheTreeShowsThem)
{
    TMainForm *f = Open();
    f->show();
    Spin(30);
    // Rows without children are passed over, since they have no fold to keep. Sorting makes the
    // result independent of row order, and ids, unlike node pointers, can still be compared after
    // the book is reopened.
    const auto collapsedInTree = [f] {
        QStringList ids;
        for (QTreeWidgetItemIterator it(f->Tree); *it; ++it)
            if ((*it)->childCount() > 0 && !(*it)->isExpanded())
                ids.append(TTreeView::NodeOf(*it)->Id);
        ids.sort();
        return ids;
    };
    // The click makes the row current, so that Left folds it when open and Right opens it when
    // folded.
    const auto foldWithKey = [&](TNvNode *node, Qt::Key key) {
        Click(f, node);
        QTest::keyClick(f->Tree, key);
    };
    foldWithKey(Harbour, Qt::Key_Left);
    f->SaveItemClick();
    // Between the two saves Hill and Places are folded and Harbour is opened again, all under the
    // lock. The second save must therefore replace the Harbour fold of the first with Hill and
    // Places.
    f->Project->BookLocked = true;
    foldWithKey(Hill, Qt::Key_Left);
    foldWithKey(Places, Qt::Key_Left);
    foldWithKey(Harbour, Qt::Key_Right);
    f->Project->BookLocked = false;
    f->SaveItemClick();
    const QStringList shown = collapsedInTree();
    QStringList expected{Hill->Id, Places->Id};
    expected.sort();
    EXPECT_EQ(shown, expected);

    f->CloseBookItemClick();
    f->OpenBook(Book);
    Find(f);
    EXPECT_EQ(collapsedInTree(), shown);
}

TEST_F(TreeTest, ReShowingKeepsFoldsWhileAnAddedItemOpensItsAncestors)
{
    TMainForm *f = Open();
    f->RebuildTree(Arrival);
    f->Tree->collapseItem(f->TreeNodeOf(Harbour));
    // Rebuilding for the node already shown must not unfold Harbour to reveal it; Arrival stays
    // selected inside the folded chapter.
    f->RebuildTree(f->ShownNode);
    EXPECT_FALSE(f->TreeNodeOf(Harbour)->isExpanded());
    EXPECT_EQ(f->SelectedNode(), Arrival);

    f->Tree->collapseItem(f->TreeNodeOf(f->Project->RootNode));
    f->AddChapterClick();
    // The new chapter comes after Harbour, Hill and Book Two, hence index 3. The story row was
    // folded just before, so finding it open shows that adding opens the ancestors.
    TNvNode *added = Child(f->Project->RootNode, 3);
    EXPECT_EQ(added->Title, QStringLiteral("New Chapter"));
    ASSERT_EQ(added->GetChildCount(), 1);
    EXPECT_EQ(Child(added, 0)->Title, QStringLiteral("Scene 1"));
    EXPECT_TRUE(f->TreeNodeOf(f->Project->RootNode)->isExpanded());
    EXPECT_TRUE(f->TreeNodeOf(added)->isExpanded());
    EXPECT_EQ(f->SelectedNode(), added);
    EXPECT_NE(f->Tree->viewport()->findChild<QLineEdit *>(), nullptr); // its caption is being edited
}

TEST_F(TreeTest, ASelectionKeepsToOneKindGroup)
{
    TMainForm *f = Open();
    f->show();
    Spin(30);
    Click(f, Harbour);
    // A scene does not join a selected chapter: the row clicked last wins and Harbour drops out.
    // Arrival then joins Inn as both are scenes, and the list comes back in tree order, not click
    // order.
    Click(f, Inn, Qt::ControlModifier);
    EXPECT_EQ(Selected(f), QList<TNvNode *>({Inn}));
    Click(f, Arrival, Qt::ControlModifier);
    EXPECT_EQ(Selected(f), QList<TNvNode *>({Arrival, Inn}));
    EXPECT_FALSE(f->RenameItem->isEnabled());
    EXPECT_TRUE(f->DeleteItem->isEnabled());
    Click(f, f->Project->RootNode, Qt::ControlModifier);
    EXPECT_EQ(Selected(f), QList<TNvNode *>({f->Project->RootNode}));
    EXPECT_EQ(f->ShownNode, f->Project->RootNode);
}

TEST_F(TreeTest, ItemsInsideASelectedItemAreLeftOut)
{
    TMainForm *f = Open();
    f->RebuildTree(Places);
    // The flag is raised so that the form's selection handling leaves this folder and note
    // selected together. Port is then dropped by GetSelectedNodes itself, because its folder is in
    // the list.
    f->TreeRebuilding = true;
    f->TreeNodeOf(Port)->setSelected(true);
    f->TreeRebuilding = false;
    EXPECT_EQ(Selected(f), QList<TNvNode *>({Places}));
}

TEST_F(TreeTest, DuplicateCopiesOnlyItemsThatCanBeDuplicated)
{
    TMainForm *f = Open();
    f->RebuildTree(Arrival);
    f->TreeRebuilding = true;
    f->TreeNodeOf(Inn)->setSelected(true);
    f->TreeNodeOf(Part)->setSelected(true);
    f->TreeRebuilding = false;
    f->DuplicateClick();
    // Arrival and Inn are copied within Harbour, taking it from 2 scenes to 4, while the selected
    // part adds nothing to the story's 3 children.
    ASSERT_EQ(Harbour->GetChildCount(), 4);
    EXPECT_EQ(f->Project->RootNode->GetChildCount(), 3);
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Duplicated 2 scenes"));
    EXPECT_EQ(Selected(f).size(), 2);

    // One copy is not counted.
    f->SetStatusText(f->StatusMessage, QString());
    f->RebuildTree(Hill);
    f->DuplicateClick();
    EXPECT_EQ(f->Project->RootNode->GetChildCount(), 4);
    EXPECT_FALSE(f->StatusMessage->text().startsWith(QStringLiteral("Duplicated")));
}

TEST_F(TreeTest, TreeCommandsNeedABookAndAWritableOne)
{
    TMainForm *f = MakeForm();
    for (void (TMainForm::*command)() :
         {&TMainForm::ExpandAllClick, &TMainForm::CollapseAllClick, &TMainForm::AddChapterClick, &TMainForm::DuplicateClick}) {
        // Cleared for each command, so that exactly one message must come from each.
        Dialogs->Messages.clear();
        (f->*command)();
        ASSERT_EQ(Dialogs->Messages.size(), 1);
        EXPECT_EQ(Dialogs->Messages[0].Text, QStringLiteral("Please create or open a book first (File menu)."));
    }
    Open();
    f->Project->BookLocked = true;
    // Arrival is selected so that Duplicate has something it could copy. On a locked book both
    // commands do nothing and, unlike with no book open, show no message.
    f->RebuildTree(Arrival);
    Dialogs->Messages.clear();
    f->AddChapterClick();
    f->DuplicateClick();
    EXPECT_EQ(f->Project->RootNode->GetChildCount(), 3);
    EXPECT_EQ(Harbour->GetChildCount(), 2);
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(TreeTest, CollapseAllAndExpandAllReachTheBook)
{
    TMainForm *f = Open();
    f->CollapseAllClick();
    const QStringList folded = f->Project->FoldedIds.split(QLatin1Char(' '));
    // The top rows and the note folder are recorded as well as the chapters.
    for (TNvNode *n : {f->Project->RootNode, Harbour, Hill, f->Project->ResearchNode, Places})
        EXPECT_TRUE(folded.contains(n->Id)) << n->Title.toStdString();
    f->ExpandAllClick();
    EXPECT_TRUE(f->Project->FoldedIds.isEmpty());
}

TEST_F(TreeTest, EditingACaptionRenamesTheItem)
{
    TMainForm *f = Open();
    EXPECT_FALSE(f->BeginTreeEdit(f->TreeNodeOf(f->Project->RootNode)));
    EXPECT_FALSE(f->BeginTreeEdit(f->TreeNodeOf(f->Project->ResearchNode)));
    QTreeWidgetItem *row = f->TreeNodeOf(Hill);
    ASSERT_TRUE(f->BeginTreeEdit(row));
    // Setting the text stands for the end of an edit: the form trims it, stores it as the title
    // and writes the trimmed form back to the row. A text of only spaces is refused, and the row
    // returns to the old title.
    row->setText(0, QStringLiteral("  The Hill  "));
    EXPECT_EQ(Hill->Title, QStringLiteral("The Hill"));
    EXPECT_EQ(row->text(0), QStringLiteral("The Hill"));
    ASSERT_TRUE(f->BeginTreeEdit(row));
    row->setText(0, QStringLiteral("   "));
    EXPECT_EQ(Hill->Title, QStringLiteral("The Hill"));
    EXPECT_EQ(row->text(0), QStringLiteral("The Hill"));
    f->Project->BookLocked = true;
    EXPECT_FALSE(f->BeginTreeEdit(row));
}

} // namespace
