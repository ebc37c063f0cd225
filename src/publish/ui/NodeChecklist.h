// The controller that turns a list widget into an indented check list of a
// book's zadadazeru items. Ticking an item ticks everything under it and
// every item above it in the tree; unticking an item unticks everything
// under it. The Export window uses one over its list of items to include.
#pragma once

#include <QList>

#include <functional>

class QListWidget;
class QListWidgetItem;
class TNvNode;
class TNvProject;

class TNodeChecklist
{
public:
    // Keeps the list (owned by its window) and takes its check changes.
    explicit TNodeChecklist(QListWidget *list);
    ~TNodeChecklist();
    TNodeChecklist(const TNodeChecklist &) = delete;
    TNodeChecklist &operator=(const TNodeChecklist &) = delete;

    QListWidget *const List;
    QList<bool> SavedStates;  // checks at the last snapshot, one per item
    QList<int> Depths;        // tree depth of each item, 0 at the top
    QList<TNvNode *> KeptNodes;
    QList<TNvNode *> KeptChecked;
    // After every accepted change of the checks.
    std::function<void(TNodeChecklist *sender)> OnChange;
    bool ReadOnly = false;
    bool Reverting = false;

    // The node of the item at Index (0-based); nil outside the list.
    TNvNode *NodeAt(int index) const;
    bool Checked(int index) const;
    void Snapshot();
    void Fill(const TNvProject &project, bool useIncludeFlags, bool addOtherTrees, bool keepChecks, bool storyOnly);
    void SetReadOnly(bool value);
    void CheckAll(bool value);
    // Runs after the writer toggled one item.
    void ListClickCheck();

private:
    void SetChecked(int index, bool value);
    void AddTree(TNvNode *node, int depth, bool storyTree, bool useIncludeFlags, bool keepChecks, bool storyOnly);
    void ItemChanged(QListWidgetItem *item);

    // Programmatic check changes are not the writer's clicks.
    int FSetting = 0;
};

// The text of an item: eight spaces per level, then the title, or
// "(untitled)" for a blank title.
QString ChecklistItemText(const QString &title, int depth);
