/*
 * Shows a tree of nodes as indented, checkable rows and keeps the checks of parents and children
 * in step. Fill walks the trees through AddTree, parent before children, and records each row's
 * depth in Depths; ListClickCheck later finds the rows under and above a clicked one from those
 * depths alone. SavedStates holds the checks as last accepted, so a click is recognised by
 * comparing the list with it. FSetting is above zero while this code changes checks itself, which
 * makes ItemChanged ignore those signals.
 */
#include "NodeChecklist.h"

#include "nvProject.h"

#include <QListWidget>
#include <QSignalBlocker>

namespace {

constexpr int NodeRole = Qt::UserRole + 1;

bool IsBlankTitle(const QString &title)
{
    for (QChar c : title)
        if (c.unicode() > 0x20)
            return false;
    return true;
}

} // namespace

QString ChecklistItemText(const QString &title, int depth)
{
    return QString(8 * qMax(depth, 0), QLatin1Char(' '))
           + (IsBlankTitle(title) ? QStringLiteral("(untitled)") : title);
}

TNodeChecklist::TNodeChecklist(QListWidget *list)
    : List(list)
{
    QObject::connect(List, &QListWidget::itemChanged, List, [this](QListWidgetItem *item) { ItemChanged(item); });
}

TNodeChecklist::~TNodeChecklist() = default;

TNvNode *TNodeChecklist::NodeAt(int index) const
{
    const QListWidgetItem *item = List->item(index);
    return item ? static_cast<TNvNode *>(item->data(NodeRole).value<void *>()) : nullptr;
}

bool TNodeChecklist::Checked(int index) const
{
    const QListWidgetItem *item = List->item(index);
    return item && item->checkState() == Qt::Checked;
}

void TNodeChecklist::SetChecked(int index, bool value)
{
    QListWidgetItem *item = List->item(index);
    if (!item)
        return;
    // setCheckState emits itemChanged at once; without the raised counter each row set here would
    // start ListClickCheck again.
    ++FSetting;
    item->setCheckState(value ? Qt::Checked : Qt::Unchecked);
    --FSetting;
}

void TNodeChecklist::Snapshot()
{
    SavedStates.clear();
    SavedStates.reserve(List->count());
    for (int i = 0; i < List->count(); ++i)
        SavedStates << Checked(i);
}

void TNodeChecklist::Fill(const TNvProject &project, bool useIncludeFlags, bool addOtherTrees, bool keepChecks,
                          bool storyOnly)
{
    // The old checks are gathered before the list is cleared. AddTree looks nodes up here by
    // pointer value and does not follow the stored pointers.
    KeptNodes.clear();
    KeptChecked.clear();
    if (keepChecks)
        for (int i = 0; i < List->count(); ++i) {
            KeptNodes << NodeAt(i);
            if (Checked(i))
                KeptChecked << NodeAt(i);
        }

    Depths.clear();
    ++FSetting;
    List->setUpdatesEnabled(false);
    try {
        List->clear();
        for (int i = 0; i < project.GetChapterCount(); ++i)
            AddTree(project.GetChapter(i), 0, true, useIncludeFlags, keepChecks, storyOnly);
        if (addOtherTrees) {
            AddTree(project.ResearchNode, 0, false, useIncludeFlags, keepChecks, storyOnly);
            AddTree(project.UnusedNode, 0, false, useIncludeFlags, keepChecks, storyOnly);
        }
    } catch (...) {
        List->setUpdatesEnabled(true);
        --FSetting;
        throw;
    }
    List->setUpdatesEnabled(true);
    --FSetting;
    Snapshot();
}

void TNodeChecklist::AddTree(TNvNode *node, int depth, bool storyTree, bool useIncludeFlags, bool keepChecks,
                             bool storyOnly)
{
    // A node left out here takes its whole subtree with it, because the children are visited at
    // the end of this method.
    if (storyOnly && node->Kind != nkChapter && node->Kind != nkScene)
        return;
    // The first rule that applies wins: the check the node had before, then its own include flag,
    // then whether it belongs to the story.
    bool checked;
    if (keepChecks && KeptNodes.contains(node))
        checked = KeptChecked.contains(node);
    else if (useIncludeFlags)
        checked = node->IncludeInExport;
    else
        checked = storyTree;

    auto *item = new QListWidgetItem(ChecklistItemText(node->Title, depth));
    item->setData(NodeRole, QVariant::fromValue(static_cast<void *>(node)));
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    List->addItem(item);
    Depths << depth;

    for (int i = 0; i < node->GetChildCount(); ++i)
        AddTree(node->GetChild(i), depth + 1, storyTree, useIncludeFlags, keepChecks, storyOnly);
}

void TNodeChecklist::SetReadOnly(bool value)
{
    ReadOnly = value;
    // Changing an item's flags emits itemChanged as well, so the list is silenced while its rows
    // are enabled or disabled.
    const QSignalBlocker block(List);
    for (int i = 0; i < List->count(); ++i) {
        QListWidgetItem *item = List->item(i);
        item->setFlags(value ? item->flags() & ~Qt::ItemIsEnabled : item->flags() | Qt::ItemIsEnabled);
    }
}

void TNodeChecklist::CheckAll(bool value)
{
    if (ReadOnly)
        return;
    for (int i = 0; i < List->count(); ++i)
        SetChecked(i, value);
    Snapshot();
    if (OnChange)
        OnChange(this);
}

void TNodeChecklist::ItemChanged(QListWidgetItem *)
{
    // Text, flag and data changes arrive here too; they change no check and
    // are found so by comparing with the snapshot.
    if (FSetting == 0)
        ListClickCheck();
}

void TNodeChecklist::ListClickCheck()
{
    if (Reverting)
        return;
    const int n = List->count();
    if (ReadOnly) {
        Reverting = true;
        if (SavedStates.size() == n)
            for (int i = 0; i < n; ++i)
                if (Checked(i) != SavedStates[i])
                    SetChecked(i, SavedStates[i]);
        Reverting = false;
        return;
    }
    // When the rows were not built by the last Fill, depths and saved checks do not match them.
    // The present checks are then taken as the new base, with no spreading and no OnChange.
    if (SavedStates.size() != n || Depths.size() != n) {
        Snapshot();
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (Checked(i) == SavedStates[i])
            continue;
        const bool now = Checked(i);
        // The rows under row i are those after it with a greater depth. With depths 0, 1, 2, 1, a
        // click on row 1 reaches row 2 and stops at row 3.
        for (int j = i + 1; j < n && Depths[j] > Depths[i]; ++j)
            SetChecked(j, now);
        if (now) {
            // Going upwards, the nearest row with a smaller depth is the parent, then its parent,
            // until depth 0. With depths 0, 1, 2, 1, 2, ticking row 4 ticks rows 3 and 0 and
            // passes over 2 and 1.
            int d = Depths[i];
            for (int j = i - 1; j >= 0 && d > 0; --j)
                if (Depths[j] < d) {
                    SetChecked(j, true);
                    d = Depths[j];
                }
        }
        break;
    }
    Snapshot();
    if (OnChange)
        OnChange(this);
}
