// The Find and Replace window: searches the item selected in the Overview
// and everything below it, steps from hit to hit in reading order with
// wrap-around, replaces one hit or all of them, and hands every replacement
// to the book-level undo history. It never talks to the main window
// directly: the main window installs five callbacks each time the Find
// command is used. Every click searches the scope afresh; nothing of a
// previous search survives.
//
// Positions are those of the search: code points counted from 1 within one
// node's text or notes.
#pragma once

#include "nvReplaceHistory.h"
#include "nvSearch.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCombinedView;
class TNvNode;
class TNvProject;
class TZadadazeruMemo;

// For ordering within one node: text (and titles) before notes.
int WhereRank(TNvSearchWhere where);

class TFindForm : public QDialog
{
    Q_OBJECT

public:
    explicit TFindForm(QWidget *owner = nullptr);
    ~TFindForm() override;

    QLabel *FindLabel = nullptr;
    QLineEdit *FindEdit = nullptr;
    QLabel *ReplaceLabel = nullptr;
    QLineEdit *ReplaceEdit = nullptr;
    QCheckBox *MatchCaseCheck = nullptr;
    QCheckBox *WholeWordCheck = nullptr;
    QCheckBox *RegexCheck = nullptr;
    QCheckBox *NotesCheck = nullptr;
    QLabel *ScopeLabel = nullptr;
    QPushButton *FindPrevButton = nullptr;
    QPushButton *FindNextButton = nullptr;
    QPushButton *ReplaceButton = nullptr;
    QPushButton *ReplaceAllButton = nullptr;
    QLabel *StatusLabel = nullptr;

    // Set by the main window.
    std::function<void(TNvNode *node, TNvSearchWhere where, int start, int length)> OnShowHit;
    std::function<void()> OnTextsReplaced;
    std::function<void(TNvNode *&node, TNvSearchWhere &where, int &start, int &selLength)> OnGetPosition;
    // Takes the step over (the main window pushes it onto the undo history).
    std::function<void(std::unique_ptr<TReplaceStep> step)> OnReplaceStep;
    // The main window's backup before Replace All; False cancels.
    std::function<bool()> OnBeforeReplaceAll;

    // Refreshes the look, the book, the scope and the read-only state, and
    // clears the status line and the delete confirmation.
    void Prepare(TNvProject *project);
    // The Find command's own steps after the callbacks are set: prepare,
    // follow the shown node, take a one-line selected text as the find text,
    // show the window and select the find text.
    void Open(TNvProject *project, TNvNode *shownNode, const QString &selectedText);
    void SetCurrentNode(TNvNode *node);
    void StructureChanged();
    void SetBookReadOnly(bool readOnly);
    void SetStatus(const QString &text);

    TNvProject *Project() const { return FProject; }
    const QString &CurrentId() const { return FCurrentId; }
    const QList<TNvNode *> &BookOrder() const { return FBookOrder; }
    const QString &LastDeleteConfirmed() const { return FLastDeleteConfirmed; }

    TNvNode *ScopeNode() const;
    void ScopeNodes(QList<TNvNode *> &list) const;
    QString ScopeName() const;
    void ShowScope();
    TNvSearchOptions Options() const;
    void RefreshBookOrder();
    bool CollectHits(TNvSearchHits &hits);
    int CompareHit(const TNvSearchHit &hit, int nodeIndex, int whereRank, int pos) const;
    void ShowHit(const TNvSearchHit &hit);
    void JumpTo(bool forward, int nodeIndex, int whereRank, int pos, bool inclusive, const QString &prefix);
    void DoFindNext(const QString &prefix);
    QString ReplacementText() const;
    bool ConfirmDelete();
    void HandOver(std::unique_ptr<TReplaceStep> step);

    void FindNextButtonClick();
    void FindPrevButtonClick();
    void ReplaceButtonClick();
    void ReplaceAllButtonClick();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The node's place in the book order, -1 when it is not there.
    int BookIndex(const TNvNode *node) const;
    void PlaceControls();

    TNvProject *FProject = nullptr;
    QString FCurrentId;
    QList<TNvNode *> FBookOrder;
    QHash<const TNvNode *, int> FBookIndex;
    QString FLastDeleteConfirmed;
};

// The one Find window of the program, made at start-up.
extern TFindForm *FindForm;

// ---- The main window's side, as far as it needs no main window ----

// The memo's selection length; with nothing selected and a found range at
// the caret, the found range's length (a shown hit counts as selected).
int SelectedLength(const TZadadazeruMemo *memo);

struct TSearchPosition
{
    TNvNode *Node = nullptr;
    TNvSearchWhere Where = swText;
    int Start = 1;
    int SelLength = 0;
};

// Where the caret is, for the Find window. Shown is the node the editors
// show; Active the editor last entered (null when none); Combined the
// combined view when it is shown in the Scene editor, else null. Root is
// the book's story root: with it shown, the Notes and planning editors hold
// no searchable position.
TSearchPosition SearchPosition(const TNvNode *root, TNvNode *shown, TZadadazeruMemo *active,
                               TZadadazeruMemo *scene, TZadadazeruMemo *notes, const TCombinedView *combined);

// Where a hit lies in the combined text, counted from 1 like the hit's own
// Start; False when it must be shown on its own (a notes hit, or a node the
// combined view does not show).
bool CombinedHitStart(const TCombinedView &combined, const TNvNode *node, TNvSearchWhere where, int start,
                      int &combinedStart);
