// The book-level undo history. The editors undo typing themselves; changes
// that reach beyond one editor (replacements of Find and Replace, moves of
// Overview items, items dropped in from another book) are undone here. The
// history keeps the 20 newest steps, belongs to one book (by its folder), and
// passes over every recorded change that no longer fits the book: a text the
// writer changed since, an item that is gone or can no longer go where the
// step would put it, or dropped items the writer has worked on since.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TNvNode;
class TNvProject;

// What an undo or redo did, for the main window to show.
struct TReplaceUndoResult
{
    int Count = 0;         // texts changed, items moved, deleted or pasted
    QStringList Skipped;   // captions of items left alone because the writer changed them since
    TNvNode *FirstNode = nullptr;
    bool FirstIsNotes = false;
    int SelStart = 0;      // the hit to select again after undoing one replacement
    int SelLength = 0;
    bool ReplaceAll = false;
    bool Structural = false; // the Overview must be rebuilt
    QString SelectId;
};

void ResetUndoResult(TReplaceUndoResult &result);

class TBookUndoStep
{
public:
    virtual ~TBookUndoStep() = default;
    // Undoes the step (undo true) or does it again.
    virtual void Apply(TNvProject *project, bool undo, TReplaceUndoResult &result) = 0;
    virtual bool Structural() const { return false; }
    // A step without changes is never kept.
    virtual int Count() const = 0;
};

struct TReplaceChange
{
    QString NodeId;
    bool IsNotes = false;
    QString Before;
    QString After;
};

// One Replace or one Replace All.
class TReplaceStep : public TBookUndoStep
{
public:
    bool ReplaceAll = false;
    QList<TReplaceChange> Changes;
    int SelStart = 0;  // one hit: where it began, code points from the start of the text
    int SelLength = 0;

    // Nothing for a nil node or a text that did not change.
    void Add(TNvNode *node, bool isNotes, const QString &before, const QString &after);

    void Apply(TNvProject *project, bool undo, TReplaceUndoResult &result) override;
    int Count() const override { return int(Changes.size()); }
};

struct TMoveRecord
{
    QString NodeId;
    QString OldParentId;
    QString NewParentId; // empty until completed
    int OldIndex = 0;
    int NewIndex = -1;
};

// Moves of Overview items by drag and drop: Before(node), MoveNode, After(node).
class TOverviewMoveStep : public TBookUndoStep
{
public:
    QList<TMoveRecord> Moves;

    void Before(TNvNode *node);
    void After(TNvNode *node);

    void Apply(TNvProject *project, bool undo, TReplaceUndoResult &result) override;
    bool Structural() const override { return true; }
    int Count() const override { return int(Moves.size()); }
};

// Items dropped in from another book's window.
class TOverviewCopyStep : public TBookUndoStep
{
public:
    QByteArray Payload; // the whole item transfer stream that was pasted
    QString TargetId;
    QStringList PastedIds; // the top-level nodes the paste made, in order
    // A digest of each pasted item with everything below it, taken when the
    // paste is recorded: undo deletes only items that still match it.
    QList<QByteArray> PastedDigests;

    void SetPasted(const QList<TNvNode *> &list);

    void Apply(TNvProject *project, bool undo, TReplaceUndoResult &result) override;
    bool Structural() const override { return true; }
    int Count() const override { return int(PastedIds.size()); }
};

class TReplaceHistory
{
public:
    static constexpr int MaxSteps = 20;

    TReplaceHistory() = default;
    ~TReplaceHistory();
    TReplaceHistory(const TReplaceHistory &) = delete;
    TReplaceHistory &operator=(const TReplaceHistory &) = delete;

    std::vector<std::unique_ptr<TBookUndoStep>> UndoSteps; // oldest first
    std::vector<std::unique_ptr<TBookUndoStep>> RedoSteps; // the one undone last is last
    QString BookFolder;

    void Clear();
    // Takes the step; a nil project or a step without changes frees it.
    void Push(TNvProject *project, TBookUndoStep *step);
    bool CanUndo(const TNvProject *project) const;
    bool CanRedo(const TNvProject *project) const;
    bool NextIsStructural(bool redo) const;
    bool UndoLast(TNvProject *project, TReplaceUndoResult &result);
    bool RedoLast(TNvProject *project, TReplaceUndoResult &result);
    void Run(TNvProject *project, TBookUndoStep *step, bool undo, TReplaceUndoResult &result);

private:
    bool canRun(const TNvProject *project, bool redo) const;
    bool runLast(TNvProject *project, TReplaceUndoResult &result, bool redo);
};

// The item's title, after its parent's title and " / " when the parent is a
// chapter, a note folder or a people folder; empty for nil.
QString ReplaceItemCaption(const TNvNode *node);
