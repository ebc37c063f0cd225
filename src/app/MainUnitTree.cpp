// The Overview: one row per node under the four top rows, the writer's folds
// kept in the book, a multi-selection that keeps to one kind group, the
// answers about the selection, and the commands that live on the tree (Add
// Chapter, Duplicate, Expand All, Collapse All).
#include "MainUnit.h"

#include "ItemCommands.h"
#include "OverviewIcons.h"

#include <QScrollBar>
#include <QSet>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace {

// Counts everything up to the space character as blank, tabs and line breaks included, and also
// the range 0x7F to 0x9F. A no-break space (0xA0) lies just outside and stays.
bool BlankOrControl(QChar c)
{
    return c.unicode() <= 32 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

// Moves one index in from each end. A title made only of blanks lets the first index run up to the
// second, so the result is empty.
QString TrimmedTitle(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && BlankOrControl(s.at(a)))
        ++a;
    while (b > a && BlankOrControl(s.at(b - 1)))
        --b;
    return s.mid(a, b - a);
}

// Rows in row order: each row followed by its children, folded or not.
QList<QTreeWidgetItem *> AllRows(const QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> rows;
    // Used as a stack: rows go in last to first, so takeLast gives them first to last. With top
    // rows A (children a1, a2) and B, the result is A, a1, a2, B, without recursion.
    QList<QTreeWidgetItem *> pending;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        pending.append(tree->topLevelItem(i));
    while (!pending.isEmpty()) {
        QTreeWidgetItem *row = pending.takeLast();
        rows.append(row);
        for (int i = row->childCount() - 1; i >= 0; --i)
            pending.append(row->child(i));
    }
    return rows;
}

} // namespace

// The trimmed title only decides whether there is a title at all. A title with text is returned as
// stored, with its outer blanks.
QString NodeCaptionOf(const TNvNode *node)
{
    if (!node)
        return QString();
    if (node->Kind == nkRoot)
        return QStringLiteral("Story");
    const QString title = TrimmedTitle(node->Title);
    return title.isEmpty() ? QStringLiteral("(untitled)") : node->Title;
}

// Puts each parent's caption in front until it meets the root, which is left out. A scene Dawn in
// chapter One of part Two gives "Two  /  One  /  Dawn". The root itself gives just its own
// caption.
QString PathCaptionOf(const TNvNode *node)
{
    if (!node)
        return QString();
    QString caption = NodeCaptionOf(node);
    if (node->Kind == nkRoot)
        return caption;
    for (const TNvNode *up = node->Parent(); up && up->Kind != nkRoot; up = up->Parent())
        caption = NodeCaptionOf(up) + QStringLiteral("  /  ") + caption;
    return caption;
}

// Kinds with the same number may be selected together, as KeepSameKind enforces. 0 marks kinds
// that can only be selected alone.
int KindGroup(TNvNodeKind kind)
{
    switch (kind) {
    case nkChapter:
    case nkPart:
        return 1;
    case nkScene:
    case nkNote:
    case nkPicture:
        return 2;
    case nkNoteFolder:
        return 3;
    case nkPerson:
    case nkPlace:
        return 4;
    case nkPeopleFolder:
        return 5;
    default:
        return 0;
    }
}

// Null entries are skipped, and an empty list is called "chapters and parts". Mixtures without a
// name of their own, such as scenes with notes, become "items".
QString KindsNameOf(const QList<TNvNode *> &list)
{
    QSet<int> kinds;
    for (const TNvNode *n : list)
        if (n)
            kinds.insert(n->Kind);
    // Compares whole sets, so order and repeats in the list do not matter, but one further kind
    // makes the match fail.
    auto only = [&kinds](std::initializer_list<int> set) { return kinds == QSet<int>(set); };
    if (only({nkChapter}))
        return QStringLiteral("chapters");
    if (only({nkPart}))
        return QStringLiteral("parts");
    if (kinds.isEmpty() || only({nkChapter, nkPart}))
        return QStringLiteral("chapters and parts");
    if (only({nkScene}))
        return QStringLiteral("scenes");
    if (only({nkNote}))
        return QStringLiteral("notes");
    if (only({nkNoteFolder}) || only({nkPeopleFolder}))
        return QStringLiteral("folders");
    if (only({nkPicture}))
        return QStringLiteral("pictures");
    if (only({nkPerson}))
        return QStringLiteral("people");
    if (only({nkPlace}))
        return QStringLiteral("places");
    if (only({nkPerson, nkPlace}))
        return QStringLiteral("people and places");
    return QStringLiteral("items");
}

TNvNode *TMainForm::SelectedNode() const
{
    return TTreeView::NodeOf(SelectedRow());
}

// The current row can be unselected while it still has the focus, so being current is not enough.
// Null means that no current row is selected.
QTreeWidgetItem *TMainForm::SelectedRow() const
{
    QTreeWidgetItem *row = Tree->currentItem();
    return row && row->isSelected() ? row : nullptr;
}

// Searches row by row and compares addresses without reading the node. A node that has no row
// gives null.
QTreeWidgetItem *TMainForm::TreeNodeOf(const TNvNode *node) const
{
    if (!node)
        return nullptr;
    for (QTreeWidgetItem *row : AllRows(Tree))
        if (TTreeView::NodeOf(row) == node)
            return row;
    return nullptr;
}

// Drops the remembered row pointers before clear() deletes the rows they point to. TreeRebuilding
// keeps TreeSelectionChanged from acting on the emptying tree.
void TMainForm::ClearTree()
{
    // RebuildTree calls this with the flag already set, so the earlier value is put back instead
    // of false.
    const bool kept = TreeRebuilding;
    TreeRebuilding = true;
    Tree->NodeAtMouseDown = nullptr;
    FEditedRow = nullptr;
    try {
        Tree->clearSelection();
        Tree->setCurrentItem(nullptr);
        Tree->clear();
    } catch (...) {
        TreeRebuilding = kept;
        throw;
    }
    TreeRebuilding = kept;
}

// Notes the folds, replaces all rows, selects the row of the given node and finally shows it. With
// null, or a node that gets no row, nothing ends up selected. Row pointers held from before the
// call are dead afterwards.
void TMainForm::RebuildTree(TNvNode *select)
{
    // A name being typed into a row is kept when a command rebuilds the
    // tree meanwhile, unless its item is gone (looked up by identifier: the
    // row's pointer may be stale by then).
    if (FEditedRow && Tree->Editing()) {
        const TNvNode *edited = Project->FindById(FEditedId);
        if (edited && edited == TTreeView::NodeOf(FEditedRow))
            Tree->EndEdit();
    }
    Project->SortPeopleAndPlaces();
    // Worked out before ShowNode at the end can change ShownNode. When another node is to be
    // selected, the parents opened to reveal it stay open.
    const bool keepFolds = Opening || select == ShownNode;
    QSet<const TNvNode *> collapsed;
    QTreeWidgetItem *toSelect = nullptr;

    // While this is set, RememberFolds returns at once, so the folds of a half-built tree are not
    // written over the book's.
    TreeUpdating = true;
    Tree->setUpdatesEnabled(false);
    try {
        // On opening, the folds come from the space-separated identifiers stored in the book;
        // later they are read from the rows about to be deleted.
        if (Opening) {
            for (const QString &id : Project->FoldedIds.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (const TNvNode *n = Project->FindById(id))
                    collapsed.insert(n);
        } else {
            for (QTreeWidgetItem *row : AllRows(Tree))
                if (row->childCount() > 0 && !row->isExpanded())
                    if (const TNvNode *n = TTreeView::NodeOf(row))
                        collapsed.insert(n);
        }

        Tree->NodeAtMouseDown = nullptr;
        TreeRebuilding = true;
        try {
            ClearTree();
            if (!Project->Folder.isEmpty()) {
                std::function<void(QTreeWidgetItem *, TNvNode *)> addSubtree = [&](QTreeWidgetItem *parentRow,
                                                                                    TNvNode *node) {
                    auto *row = parentRow ? new QTreeWidgetItem(parentRow) : new QTreeWidgetItem(Tree);
                    row->setText(0, NodeCaption(node));
                    // The row carries the bare address of the node and does not own it, so the
                    // rows have to be rebuilt when nodes go away.
                    row->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
                    const int icon = IconFor(node);
                    if (icon >= 0 && icon < TreeIcons.size())
                        row->setIcon(0, TreeIcons.at(icon));
                    if (!IsFixed(node))
                        row->setFlags(row->flags() | Qt::ItemIsEditable);
                    if (node == select)
                        toSelect = row;
                    for (TNvNode *child : node->Children)
                        addSubtree(row, child);
                    // Open is the default: a node that was not noted as folded, such as a new
                    // chapter with a scene, starts expanded.
                    if (node->GetChildCount() > 0 && !collapsed.contains(node))
                        row->setExpanded(true);
                };
                addSubtree(nullptr, Project->RootNode);
                addSubtree(nullptr, Project->PeopleNode);
                addSubtree(nullptr, Project->ResearchNode);
                addSubtree(nullptr, Project->UnusedNode);
            }
        } catch (...) {
            TreeRebuilding = false;
            throw;
        }
        TreeRebuilding = false;
    } catch (...) {
        Tree->setUpdatesEnabled(true);
        TreeUpdating = false;
        throw;
    }
    Tree->setUpdatesEnabled(true);
    TreeUpdating = false;

    // The row to select, made visible with its ancestors opened.
    TreeRebuilding = true;
    if (toSelect) {
        TreeUpdating = true;
        for (QTreeWidgetItem *up = toSelect->parent(); up; up = up->parent())
            up->setExpanded(true);
        TreeUpdating = false;
        Tree->setCurrentItem(toSelect);
        Tree->scrollToItem(toSelect);
    } else {
        Tree->clearSelection();
        Tree->setCurrentItem(nullptr);
    }
    TreeRebuilding = false;

    // Re-showing the item or opening the book restores the folds exactly.
    if (keepFolds && !collapsed.isEmpty()) {
        // A selected scene in a folded chapter had its chapter opened just above; here that
        // chapter is folded again.
        TreeUpdating = true;
        for (QTreeWidgetItem *row : AllRows(Tree))
            if (collapsed.contains(TTreeView::NodeOf(row)))
                row->setExpanded(false);
        TreeUpdating = false;
    }
    // Fold changes made during the rebuild were not recorded, so the final state is stored now. On
    // opening, the book's own list stays as it was read.
    if (!Opening)
        RememberFolds();
    ShowNode(SelectedNode());
    TellFindStructureChanged();
}

// Stores the identifiers of the folded rows, in row order and joined by spaces, the form
// RebuildTree splits again. FoldsRecorded becomes true only when the list was really handed over.
void TMainForm::RememberFolds()
{
    // An empty tree would give an empty list and wipe the stored folds.
    if (Project->Folder.isEmpty() || Project->WriteBlocked() || Opening || TreeUpdating || Tree->topLevelItemCount() == 0)
        return;
    // Only rows with children can be folded, and only they are descended
    // into: a long book's scenes are passed over unvisited.
    QStringList ids;
    QList<QTreeWidgetItem *> pending;
    const auto push = [&pending](QTreeWidgetItem *row) {
        if (row->childCount() > 0)
            pending.append(row);
    };
    for (int i = Tree->topLevelItemCount() - 1; i >= 0; --i)
        push(Tree->topLevelItem(i));
    while (!pending.isEmpty()) {
        QTreeWidgetItem *row = pending.takeLast();
        if (!row->isExpanded())
            if (const TNvNode *n = TTreeView::NodeOf(row))
                ids.append(n->Id);
        // The children of a folded row are looked at too, so a folded chapter inside a folded part
        // is recorded as well.
        for (int i = row->childCount() - 1; i >= 0; --i)
            push(row->child(i));
    }
    Project->SetFoldedIds(ids.join(QLatin1Char(' ')));
    FoldsRecorded = true;
}

// Catches up on a fold change that could not be recorded when it happened, for example while
// writing was blocked.
void TMainForm::RememberChangedFolds()
{
    if (!FoldsRecorded)
        RememberFolds();
}

void TMainForm::TreeFoldChanged()
{
    // Cleared before the test, so a change that is not written now is still known to be
    // outstanding.
    FoldsRecorded = false;
    if (!TreeUpdating && !Opening)
        RememberFolds();
}

// The order matters: a mixed selection is first cut down to one kind group, then the current row
// is moved onto a selected one, and only then is the node to show read from it.
void TMainForm::TreeSelectionChanged()
{
    if (TreeRebuilding)
        return;
    if (Tree->selectedItems().size() > 1)
        KeepSameKind();
    if (!SelectedRow()) {
        const QList<QTreeWidgetItem *> selected = Tree->selectedItems();
        if (!selected.isEmpty()) {
            TreeRebuilding = true;
            for (QTreeWidgetItem *row : AllRows(Tree)) {
                if (row->isSelected()) {
                    // NoUpdate moves the current row and leaves the selection alone; the default
                    // would reduce a multi-selection to this row.
                    Tree->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
                    break;
                }
            }
            TreeRebuilding = false;
        }
    }
    TNvNode *node = SelectedNode();
    // When only the extent of the selection changed, the shown node stays and just the commands
    // are brought up to date.
    if (node == ShownNode)
        UpdateBookCommands();
    else
        ShowNode(node);
}

// The row under the last mouse press decides which group stays, then the current row, then the
// first selected row. Rows of other groups are deselected.
void TMainForm::KeepSameKind()
{
    const QList<QTreeWidgetItem *> rows = AllRows(Tree);
    QTreeWidgetItem *anchor = nullptr;
    if (Tree->NodeAtMouseDown && Tree->NodeAtMouseDown->isSelected())
        anchor = Tree->NodeAtMouseDown;
    else if (SelectedRow())
        anchor = SelectedRow();
    else
        for (QTreeWidgetItem *row : rows)
            if (row->isSelected()) {
                anchor = row;
                break;
            }
    if (!anchor)
        return;
    auto groupOf = [](const QTreeWidgetItem *row) {
        const TNvNode *n = TTreeView::NodeOf(row);
        return n ? KindGroup(n->Kind) : 0;
    };
    int group = groupOf(anchor);
    TreeRebuilding = true;
    QTreeWidgetItem *selected = SelectedRow();
    // The current row wins over the pressed one when they disagree. With a scene pressed (group 2)
    // and a chapter current (group 1), the group becomes 1 and the scenes are dropped. If either
    // row is of group 0, the current row alone stays selected.
    if (selected && (group == 0 || groupOf(selected) != group)) {
        anchor = selected;
        if (group != 0)
            group = groupOf(anchor);
    }
    QList<QTreeWidgetItem *> drop;
    for (QTreeWidgetItem *row : rows)
        if (row != anchor && row->isSelected() && (group == 0 || groupOf(row) != group))
            drop.append(row);
    for (QTreeWidgetItem *row : drop)
        row->setSelected(false);
    TreeRebuilding = false;
}

// Gives the selected nodes in tree order and leaves out those that lie inside another selected
// node, so a command on a chapter does not act on its scene a second time.
void TMainForm::GetSelectedNodes(QList<TNvNode *> &list) const
{
    list.clear();
    // The selected rows alone, in the tree's order: every item is shown and
    // the commands are brought up to date at each selection, and a walk over
    // every row of a long book cost more than the rest of that.
    QList<QTreeWidgetItem *> rows = Tree->selectedItems();
    if (QTreeWidgetItem *selected = SelectedRow(); selected && !rows.contains(selected))
        rows.append(selected);
    if (rows.size() > 1) {
        // The path lists the row's index at each level from the top: {1, 0, 2} is the third child
        // of the first child of the second top row. Lists compare element by element and a
        // parent's shorter path comes first, which is row order.
        auto pathOf = [this](QTreeWidgetItem *row) {
            QList<int> path;
            for (; row; row = row->parent())
                path.prepend(row->parent() ? row->parent()->indexOfChild(row) : Tree->indexOfTopLevelItem(row));
            return path;
        };
        QList<std::pair<QList<int>, QTreeWidgetItem *>> placed;
        placed.reserve(rows.size());
        for (QTreeWidgetItem *row : rows)
            placed.append({pathOf(row), row});
        std::sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (qsizetype i = 0; i < placed.size(); ++i)
            rows[i] = placed[i].second;
    }
    for (QTreeWidgetItem *row : rows)
        if (TNvNode *n = TTreeView::NodeOf(row))
            list.append(n);
    // Runs backwards so that a removal does not shift entries still to be checked. Parents stand
    // before their children, so they are still in the list when a child looks for them.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        bool inside = false;
        for (const TNvNode *up = list.at(i)->Parent(); up && !inside; up = up->Parent())
            inside = list.contains(up);
        if (inside)
            list.removeAt(i);
    }
}

// Starts at the second entry: the first is expected to be selected already, as RebuildTree leaves
// it. The flag holds back TreeSelectionChanged, so the commands are updated once at the end.
void TMainForm::SelectNodes(const QList<TNvNode *> &list)
{
    if (list.size() < 2)
        return;
    TreeRebuilding = true;
    for (qsizetype i = 1; i < list.size(); ++i)
        if (QTreeWidgetItem *row = TreeNodeOf(list.at(i)))
            row->setSelected(true);
    TreeRebuilding = false;
    UpdateBookCommands();
}

// Looks at direct children of the root only; a chapter inside a part is not counted.
int TMainForm::CountKind(TNvNodeKind kind) const
{
    int n = 0;
    for (const TNvNode *child : Project->RootNode->Children)
        if (child->Kind == kind)
            ++n;
    return n;
}

void TMainForm::ExpandAllClick()
{
    if (!NeedBook())
        return;
    TreeUpdating = true;
    Tree->expandAll();
    // Must be cleared before RememberFolds, which does nothing while it is set. The folds are thus
    // stored once and not at every row.
    TreeUpdating = false;
    RememberFolds();
    if (QTreeWidgetItem *row = SelectedRow())
        Tree->scrollToItem(row);
}

void TMainForm::CollapseAllClick()
{
    if (!NeedBook())
        return;
    TreeUpdating = true;
    Tree->setUpdatesEnabled(false);
    Tree->collapseAll();
    Tree->setUpdatesEnabled(true);
    TreeUpdating = false;
    RememberFolds();
    Tree->scrollToTop();
}

// Copies what it can: an error ends the loop, but the copies made before it are still shown and
// selected.
void TMainForm::DuplicateClick()
{
    if (Project->WriteBlocked() || !NeedBook())
        return;
    QList<TNvNode *> nodes;
    GetSelectedNodes(nodes);
    nodes.removeIf([](const TNvNode *n) {
        return n->Kind != nkChapter && n->Kind != nkScene && n->Kind != nkNote && n->Kind != nkPicture;
    });
    if (nodes.isEmpty())
        return;
    QList<TNvNode *> copies;
    for (TNvNode *node : nodes) {
        try {
            if (TNvNode *copy = Project->DuplicateNode(node))
                copies.append(copy);
        } catch (const std::exception &e) {
            if (Project->SavingSuspended)
                ShowConflictState();
            Dialogs->Message(this, bkError, MessageOf(e));
            break;
        }
    }
    if (copies.isEmpty())
        return;
    // The rebuild comes first because it creates the rows of the copies and selects the first;
    // SelectNodes then adds the others.
    RebuildTree(copies.constFirst());
    SelectNodes(copies);
    if (copies.size() > 1)
        SetStatusText(StatusMessage, QStringLiteral("Duplicated %1 %2").arg(copies.size()).arg(KindsName(copies)));
}

void TMainForm::AddChapterClick()
{
    if (Project->WriteBlocked() || !NeedBook())
        return;
    TNvNode *chapter = nullptr;
    try {
        chapter = Project->AddChapter(QStringLiteral("New Chapter"), -1);
        chapter->AddScene(QStringLiteral("Scene 1"), -1);
    } catch (const std::exception &e) {
        Dialogs->Message(this, bkError, MessageOf(e));
        // If only adding the scene failed, the chapter already exists, so the tree is still
        // rebuilt to show it.
        if (!chapter)
            return;
    }
    RebuildTree(chapter);
    if (QTreeWidgetItem *row = TreeNodeOf(chapter)) {
        row->setExpanded(true);
        BeginTreeEdit(row);
    }
}

bool TMainForm::TreeEditing(QTreeWidgetItem *row) const
{
    return ItemCommands->CanRename(TTreeView::NodeOf(row));
}

// Notes the row and the node's identifier before the editor opens, so that RebuildTree can tell
// whether the name being typed still belongs to a living node.
bool TMainForm::BeginTreeEdit(QTreeWidgetItem *row)
{
    if (!row || !TreeEditing(row))
        return false;
    FEditedRow = row;
    FEditedId = TTreeView::NodeOf(row)->Id;
    Tree->scrollToItem(row);
    Tree->editItem(row, 0);
    return true;
}

void TMainForm::TreeEdited(QTreeWidgetItem *row)
{
    // Cleared first, so a rebuild from here on does not take this row as still being edited.
    FEditedRow = nullptr;
    TNvNode *node = TTreeView::NodeOf(row);
    if (!node)
        return;
    bool refresh = false;
    // The caption to display comes back from Renamed and replaces whatever was typed into the row.
    const QString caption = ItemCommands->Renamed(node, row->text(0), refresh);
    const bool kept = TreeRebuilding;
    TreeRebuilding = true;
    row->setText(0, caption);
    TreeRebuilding = kept;
    // The tree is not rebuilt while its editor is still closing.
    if (refresh)
        QMetaObject::invokeMethod(this, [this] { RefreshAfterRename(); }, Qt::QueuedConnection);
}
