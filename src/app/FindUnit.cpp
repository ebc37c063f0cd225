/*
 * Runs the window that finds text in the selected part of the book and replaces matches one at a
 * time or all together. Each search or replace command collects its hits afresh, so no hit list
 * outlives an edit; JumpTo then picks the hit nearest the writer's position. The editors are
 * reached through callbacks: OnGetPosition tells where the writer is, OnShowHit shows a match, and
 * after a replacement OnReplaceStep receives the undo step before OnTextsReplaced reports the
 * change. Prepare must supply the book first. The functions at the end translate between editor
 * positions and search positions.
 */
#include "FindUnit.h"

#include "DialogBoxes.h"
#include "DialogStyle.h"
#include "Exceptions.h"
#include "ZadadazeruMemo.h"
#include "nvCombined.h"
#include "nvMarkup.h"
#include "nvProject.h"
#include "nvReplaceHistory.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

#include <climits>
#include <exception>

TFindForm *FindForm = nullptr;

namespace {

constexpr int ClientWidth = 560;
constexpr int ClientHeight = 270;

const QString PressAgain = QStringLiteral("Press Replace again to change this one. ");

// Counts a surrogate pair as one, since a QString's size counts UTF-16 units: a letter, an emoji
// and a letter have size 4 but give 3. A surrogate without its partner counts as one.
int CodePoints(const QString &s)
{
    int n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (i > 0 && s.at(i).isLowSurrogate() && s.at(i - 1).isHighSurrogate())
            continue;
        ++n;
    }
    return n;
}

QLabel *MakeLabel(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QCheckBox *MakeCheck(QWidget *parent, const QString &text, int left, int top, int width)
{
    auto *check = new QCheckBox(text, parent);
    check->setGeometry(left, top, width, 22);
    return check;
}

QPushButton *MakeButton(QWidget *parent, const QString &text, int left, int top)
{
    auto *button = new QPushButton(text, parent);
    // Return presses the default button wherever the focus is.
    button->setAutoDefault(false);
    button->setGeometry(left, top, 124, 30);
    return button;
}

// The node and everything below it, depth first, the node first.
void AddSubtree(TNvNode *node, QList<TNvNode *> &list)
{
    QList<TNvNode *> stack{node};
    while (!stack.isEmpty()) {
        TNvNode *n = stack.takeLast();
        list.append(n);
        // Children go on the stack last to first, so the first child is taken next and its whole
        // subtree is listed before the second child.
        for (int i = n->GetChildCount() - 1; i >= 0; --i)
            stack.append(n->GetChild(i));
    }
}

} // namespace

int WhereRank(TNvSearchWhere where)
{
    return where == swNotes ? 1 : 0;
}

TFindForm::TFindForm(QWidget *owner)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Find and Replace"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    // The window is still hidden, so Qt holds the resize event back until it is shown; by then the
    // controls that PlaceControls moves exist.
    resize(ClientWidth, ClientHeight);
    setMinimumSize(ClientWidth, ClientHeight);

    FindLabel = MakeLabel(this, QStringLiteral("Find:"), 12, 16);
    FindEdit = new QLineEdit(this);
    FindEdit->setGeometry(120, 12, 428, 26);
    ReplaceLabel = MakeLabel(this, QStringLiteral("Replace with:"), 12, 50);
    ReplaceEdit = new QLineEdit(this);
    ReplaceEdit->setGeometry(120, 46, 428, 26);

    MatchCaseCheck = MakeCheck(this, QStringLiteral("Match case"), 120, 82, 100);
    WholeWordCheck = MakeCheck(this, QStringLiteral("Whole words"), 250, 82, 110);
    RegexCheck = MakeCheck(this, QStringLiteral("Regular expression"), 390, 82, 150);
    RegexCheck->setToolTip(QStringLiteral("Regex: ^ and $ are the start and end of a paragraph.\n"
                                          "In \"Replace with\", $1, $2... insert captured groups; \\$ is a dollar sign."));
    NotesCheck = MakeCheck(this, QStringLiteral("Also search notes"), 120, 108, 140);

    ScopeLabel = new QLabel(this);
    ScopeLabel->setTextFormat(Qt::PlainText);
    ScopeLabel->setWordWrap(true);
    ScopeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScopeLabel->setGeometry(12, 142, 536, 40);

    FindPrevButton = MakeButton(this, QStringLiteral("Find Previous"), 12, 196);
    FindNextButton = MakeButton(this, QStringLiteral("Find Next"), 142, 196);
    FindNextButton->setDefault(true);
    ReplaceButton = MakeButton(this, QStringLiteral("Replace"), 288, 196);
    ReplaceAllButton = MakeButton(this, QStringLiteral("Replace All"), 418, 196);

    StatusLabel = new QLabel(this);
    StatusLabel->setTextFormat(Qt::PlainText);
    StatusLabel->setGeometry(12, 240, 536, 17);

    QWidget *order[] = {FindEdit,       FindPrevButton, FindNextButton, ReplaceButton, ReplaceAllButton};
    QWidget *checks[] = {MatchCaseCheck, WholeWordCheck, RegexCheck, NotesCheck};
    setTabOrder(order[0], ReplaceEdit);
    setTabOrder(ReplaceEdit, checks[0]);
    for (int i = 1; i < 4; ++i)
        setTabOrder(checks[i - 1], checks[i]);
    setTabOrder(checks[3], order[1]);
    for (int i = 2; i < 5; ++i)
        setTabOrder(order[i - 1], order[i]);

    // An error that reaches a button is shown, never thrown into the event loop.
    const auto guarded = [this](void (TFindForm::*handler)()) {
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const Exception &e) {
                ErrorBox(this, e.message());
            } catch (const std::exception &e) {
                ErrorBox(this, QString::fromUtf8(e.what()));
            }
        };
    };
    connect(FindNextButton, &QPushButton::clicked, this, guarded(&TFindForm::FindNextButtonClick));
    connect(FindPrevButton, &QPushButton::clicked, this, guarded(&TFindForm::FindPrevButtonClick));
    connect(ReplaceButton, &QPushButton::clicked, this, guarded(&TFindForm::ReplaceButtonClick));
    connect(ReplaceAllButton, &QPushButton::clicked, this, guarded(&TFindForm::ReplaceAllButtonClick));
}

// The global pointer is cleared only when it points to this window, so destroying another one does
// not disturb it.
TFindForm::~TFindForm()
{
    if (FindForm == this)
        FindForm = nullptr;
}

void TFindForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    PlaceControls();
}

void TFindForm::PlaceControls()
{
    // Distances from the bottom edge are taken from the design height: the buttons keep 270 - 196
    // = 74 pixels, so at a height of 300 they move to 226. The two edit boxes and the status line
    // take up extra width.
    const int w = width();
    const int h = height();
    FindEdit->setGeometry(120, 12, w - 132, 26);
    ReplaceEdit->setGeometry(120, 46, w - 132, 26);
    // The four buttons keep their row together at the bottom.
    const int buttonsTop = h - (ClientHeight - 196);
    FindPrevButton->move(12, buttonsTop);
    FindNextButton->move(142, buttonsTop);
    ReplaceButton->move(288, buttonsTop);
    ReplaceAllButton->move(418, buttonsTop);
    StatusLabel->setGeometry(12, h - (ClientHeight - 240), w - 24, 17);
}

// The window keeps only a pointer to the book, so Prepare must run again with another book, or
// null, before the old one goes away. Labels are resized after styling because the style may
// change their font. Clearing FLastDeleteConfirmed makes an earlier consent to delete lapse.
void TFindForm::Prepare(TNvProject *project)
{
    StyleDialog(this);
    SectionText(FindLabel);
    SectionText(ReplaceLabel);
    FindLabel->adjustSize();
    ReplaceLabel->adjustSize();
    DetailText(ScopeLabel);
    FProject = project;
    ShowScope();
    SetBookReadOnly(!project || project->WriteBlocked());
    FLastDeleteConfirmed.clear();
    SetStatus(QString());
}

void TFindForm::Open(TNvProject *project, TNvNode *shownNode, const QString &selectedText)
{
    Prepare(project);
    SetCurrentNode(shownNode);
    // The Find box holds a single line, so a selection spanning paragraphs is ignored and the
    // previous search text stays.
    if (!selectedText.isEmpty() && !selectedText.contains(QLatin1Char('\n')) &&
        !selectedText.contains(QChar(0x2029)))
        FindEdit->setText(selectedText);
    show();
    raise();
    activateWindow();
    FindEdit->setFocus();
    FindEdit->selectAll();
}

// The node's Id is kept rather than its pointer, so a node deleted meanwhile leaves nothing
// dangling: ScopeNode fails to find it and falls back to the whole book.
void TFindForm::SetCurrentNode(TNvNode *node)
{
    FCurrentId = node ? node->Id : QString();
    ShowScope();
}

void TFindForm::StructureChanged()
{
    if (FProject)
        ShowScope();
}

void TFindForm::SetBookReadOnly(bool readOnly)
{
    ReplaceButton->setEnabled(!readOnly);
    ReplaceAllButton->setEnabled(!readOnly);
    ReplaceEdit->setEnabled(!readOnly);
}

void TFindForm::SetStatus(const QString &text)
{
    StatusLabel->setText(text);
}

TNvNode *TFindForm::ScopeNode() const
{
    if (!FProject)
        return nullptr;
    TNvNode *node = FCurrentId.isEmpty() ? nullptr : FProject->FindById(FCurrentId);
    return node ? node : FProject->RootNode;
}

void TFindForm::ScopeNodes(QList<TNvNode *> &list) const
{
    list.clear();
    TNvNode *scope = ScopeNode();
    if (!scope)
        return;
    AddSubtree(scope, list);
    // The root only stands for the whole book and is not searched itself. AddSubtree lists the
    // starting node first, so removing the first entry removes exactly the root.
    if (scope == FProject->RootNode)
        list.removeFirst();
}

QString TFindForm::ScopeName() const
{
    const TNvNode *scope = ScopeNode();
    if (!scope)
        return QString();
    if (scope == FProject->RootNode)
        return QStringLiteral("Story");
    if (scope == FProject->PeopleNode)
        return QStringLiteral("People and Places");
    if (scope == FProject->ResearchNode)
        return QStringLiteral("Research Notes");
    if (scope == FProject->UnusedNode)
        return QStringLiteral("Unused Material");
    const TNvNode *parent = scope->Parent();
    if (scope->Kind == nkScene && parent && parent->Kind == nkChapter)
        return parent->Title + QStringLiteral(" / ") + scope->Title;
    return scope->Title;
}

void TFindForm::ShowScope()
{
    const TNvNode *scope = ScopeNode();
    if (!scope) {
        ScopeLabel->clear();
        return;
    }
    const QString where = scope->GetChildCount() > 0 ? QStringLiteral("\u201D and everything in it. ")
                                                     : QStringLiteral("\u201D. ");
    ScopeLabel->setText(QStringLiteral("Searching \u201C") + ScopeName() + where +
                        QStringLiteral("To search somewhere else, select it in the Overview."));
}

TNvSearchOptions TFindForm::Options() const
{
    TNvSearchOptions options;
    if (RegexCheck->isChecked())
        options |= soRegularExpression;
    if (MatchCaseCheck->isChecked())
        options |= soMatchCase;
    if (WholeWordCheck->isChecked())
        options |= soWholeWord;
    if (NotesCheck->isChecked())
        options |= soNotes;
    return options;
}

// Lists the nodes in the order matches are walked: chapters with their contents, then the three
// top folders. The hash gives BookIndex a quick answer for each comparison; it holds node
// pointers, so the order is rebuilt before use, never kept across a change of the tree.
void TFindForm::RefreshBookOrder()
{
    FBookOrder.clear();
    FBookIndex.clear();
    if (!FProject)
        return;
    for (int i = 0; i < FProject->GetChapterCount(); ++i)
        AddSubtree(FProject->GetChapter(i), FBookOrder);
    for (TNvNode *top : {FProject->PeopleNode, FProject->ResearchNode, FProject->UnusedNode})
        if (top)
            AddSubtree(top, FBookOrder);
    FBookIndex.reserve(FBookOrder.size());
    for (int i = 0; i < FBookOrder.size(); ++i)
        FBookIndex.insert(FBookOrder.at(i), i);
}

// A node outside the order gives -1, which sorts before every listed node.
int TFindForm::BookIndex(const TNvNode *node) const
{
    return FBookIndex.value(node, -1);
}

// False means the search could not run and the status line already says why, so callers just
// return. True may still come with an empty list, which each caller reports itself. Only a faulty
// pattern is caught here; other errors travel on to the button's handler.
bool TFindForm::CollectHits(TNvSearchHits &hits)
{
    hits.clear();
    if (!FProject || FindEdit->text().isEmpty()) {
        SetStatus(QStringLiteral("Type something to find."));
        return false;
    }
    RefreshBookOrder();
    QList<TNvNode *> list;
    ScopeNodes(list);
    if (list.isEmpty()) {
        SetStatus(QStringLiteral("There is nothing to search here."));
        return false;
    }
    try {
        hits = SearchNodes(list, FindEdit->text(), Options());
    } catch (const ENvSearch &e) {
        SetStatus(QStringLiteral("The search pattern has a problem."));
        ErrorBox(this, e.message());
        return false;
    }
    return true;
}

// Compares by node, then text before notes, then position. A hit at position 7 in a scene's text
// lies before position 1 in the same scene's notes, because the rank decides before the position
// is looked at.
int TFindForm::CompareHit(const TNvSearchHit &hit, int nodeIndex, int whereRank, int pos) const
{
    // 64 bits: the node index may be the largest 32-bit integer.
    qint64 d = qint64(BookIndex(hit.Node)) - nodeIndex;
    if (d == 0)
        d = WhereRank(hit.Where) - whereRank;
    if (d == 0)
        d = qint64(hit.Start) - pos;
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

void TFindForm::ShowHit(const TNvSearchHit &hit)
{
    // Showing the hit may move the focus to an editor, so the control that had it in this window
    // is remembered and gets it back, letting the writer press Return again. A disabled or hidden
    // control is left alone.
    QWidget *focused = focusWidget();
    if (OnShowHit)
        OnShowHit(hit.Node, hit.Where, hit.Start, hit.Length);
    raise();
    activateWindow();
    if (focused && focused->isEnabled() && focused->isVisible() && focused->focusPolicy() != Qt::NoFocus)
        focused->setFocus();
}

// Relies on the hits being in book order: forward takes the first one after the position, backward
// the last one before it, and a search that runs out wraps to the other end. With hits at 5, 12
// and 30 of one node and the position at 12, forward goes to 30, or stays at 12 when inclusive;
// from 30, not inclusive, it wraps to 5. Backward takes no notice of inclusive.
void TFindForm::JumpTo(bool forward, int nodeIndex, int whereRank, int pos, bool inclusive, const QString &prefix)
{
    TNvSearchHits hits;
    if (!CollectHits(hits))
        return;
    if (hits.isEmpty()) {
        SetStatus(prefix + QStringLiteral("Not found."));
        return;
    }
    int found = -1;
    if (forward) {
        for (int i = 0; i < hits.size() && found < 0; ++i) {
            const int c = CompareHit(hits.at(i), nodeIndex, whereRank, pos);
            if (c > 0 || (c == 0 && inclusive))
                found = i;
        }
    } else {
        for (int i = int(hits.size()) - 1; i >= 0 && found < 0; --i)
            if (CompareHit(hits.at(i), nodeIndex, whereRank, pos) < 0)
                found = i;
    }
    const bool wrapped = found < 0;
    if (wrapped)
        found = forward ? 0 : int(hits.size()) - 1;
    ShowHit(hits.at(found));
    QString status = prefix + QStringLiteral("Match %1 of %2.").arg(found + 1).arg(hits.size());
    // A lone match that is reached by wrapping gets no remark, since the search had nowhere else
    // to go.
    if (wrapped && hits.size() > 1)
        status += forward ? QStringLiteral(" (Carried on from the beginning.)")
                          : QStringLiteral(" (Carried on from the end.)");
    SetStatus(status);
}

// A bare caret accepts a match that starts right at it, while a selection, often the match just
// found, must be passed, or the search would stay in place. Without a node the search starts at
// index -1, before everything, and so gives the first match. The order is refreshed first because
// BookIndex is read before JumpTo collects hits.
void TFindForm::DoFindNext(const QString &prefix)
{
    TNvNode *node = nullptr;
    TNvSearchWhere where = swText;
    int start = 1;
    int selLength = 0;
    if (OnGetPosition)
        OnGetPosition(node, where, start, selLength);
    RefreshBookOrder();
    if (!node)
        JumpTo(true, -1, 0, 0, true, prefix);
    else
        JumpTo(true, BookIndex(node), WhereRank(where), start, selLength == 0, prefix);
}

void TFindForm::FindNextButtonClick()
{
    DoFindNext(QString());
}

void TFindForm::FindPrevButtonClick()
{
    TNvNode *node = nullptr;
    TNvSearchWhere where = swText;
    int start = 1;
    int selLength = 0;
    if (OnGetPosition)
        OnGetPosition(node, where, start, selLength);
    RefreshBookOrder();
    // INT_MAX lies after every node, so with no known position the last match is shown.
    if (!node)
        JumpTo(false, INT_MAX, 0, 0, false, QString());
    else
        JumpTo(false, BookIndex(node), WhereRank(where), start, false, QString());
}

// In regular expression mode the text passes as typed, so that $1 and \$ keep their meaning;
// otherwise it goes through EscapeTypedMarkup first. Both replace commands use this, so they treat
// the box alike.
QString TFindForm::ReplacementText() const
{
    if (RegexCheck->isChecked())
        return ReplaceEdit->text();
    return EscapeTypedMarkup(ReplaceEdit->text());
}

// Consent is remembered for one search text, so repeated deletions of the same word ask once; a
// different word asks again. Replace All does not use this and puts its own question each time.
// Cancel is the default button.
bool TFindForm::ConfirmDelete()
{
    const QString find = FindEdit->text();
    if (!ReplaceEdit->text().isEmpty() || (!FLastDeleteConfirmed.isEmpty() && FLastDeleteConfirmed == find))
        return true;
    const QString text = QStringLiteral("The Replace box is empty, so this will delete \"%1\" rather than replace it.")
                             .arg(find);
    if (!AskBox(this, QMessageBox::Warning, QStringLiteral("Delete the Found Text?"), text, QStringLiteral("Delete"),
                QStringLiteral("Cancel"), false))
        return false;
    FLastDeleteConfirmed = find;
    return true;
}

// Takes ownership of the step and passes it on; an empty step, or one with no receiver, is
// destroyed here.
void TFindForm::HandOver(std::unique_ptr<TReplaceStep> step)
{
    if (step && step->Count() > 0 && OnReplaceStep)
        OnReplaceStep(std::move(step));
}

// Works in two stages: only when the editor's selection is exactly one of the current hits, with
// the same node, place, start and length, is it replaced; otherwise the next match is shown and
// the writer must press again. This keeps the writer from changing text not yet seen as a match.
void TFindForm::ReplaceButtonClick()
{
    if (!FProject || FProject->WriteBlocked() || !OnGetPosition)
        return;
    TNvNode *node = nullptr;
    TNvSearchWhere where = swText;
    int start = 1;
    int selLength = 0;
    OnGetPosition(node, where, start, selLength);
    TNvSearchHits hits;
    if (!CollectHits(hits))
        return;
    bool current = false;
    if (node && selLength >= 1)
        for (const TNvSearchHit &hit : hits)
            if (hit.Node == node && hit.Where == where && hit.Start == start && hit.Length == selLength) {
                current = true;
                break;
            }
    if (!current) {
        DoFindNext(PressAgain);
        return;
    }
    if (!ConfirmDelete())
        return;
    const bool inNotes = where == swNotes;
    const QString before = inNotes ? node->Notes : node->Text();
    bool replaced = false;
    const QString after = ReplaceOneAt(before, FindEdit->text(), ReplacementText(), Options(), start, replaced);
    if (!replaced) {
        DoFindNext(PressAgain);
        return;
    }
    if (inNotes)
        node->SetNotes(after);
    else
        node->SetText(after);
    auto step = std::make_unique<TReplaceStep>();
    step->ReplaceAll = false;
    step->Add(node, inNotes, before, after);
    step->SelStart = start;
    step->SelLength = selLength;
    HandOver(std::move(step));
    if (OnTextsReplaced)
        OnTextsReplaced();
    RefreshBookOrder();
    // Continues just behind the inserted text. With a match of 3 characters at 10 replaced by 5,
    // the text grows by 2, so the search resumes at 10 + 3 + 2 = 15. It is inclusive, so an
    // adjoining match counts, while the inserted text is not searched again before a wrap.
    const int next = start + selLength + (CodePoints(after) - CodePoints(before));
    JumpTo(true, BookIndex(node), WhereRank(where), next, true, QStringLiteral("Replaced. "));
}

void TFindForm::ReplaceAllButtonClick()
{
    if (!FProject || FProject->WriteBlocked())
        return;
    TNvSearchHits hits;
    if (!CollectHits(hits))
        return;
    if (hits.isEmpty()) {
        SetStatus(QStringLiteral("Not found."));
        return;
    }
    const QString find = FindEdit->text();
    const QString replace = ReplaceEdit->text();
    const QString scope = ScopeName();
    const int count = int(hits.size());
    if (!replace.isEmpty()) {
        // The multi-argument form of arg fills all places in one pass, so a search text such as %2
        // is shown literally and not filled in again.
        const QString text =
            count == 1 ? QStringLiteral("Replace \u2018%1\u2019 with \u2018%2\u2019 in %3?").arg(find, replace, scope)
                       : QStringLiteral("Replace \u2018%1\u2019 with \u2018%2\u2019 in all %3 places in %4?")
                             .arg(find, replace, QString::number(count), scope);
        if (!AskBox(this, QMessageBox::Question, QString(), text, QStringLiteral("Yes"), QStringLiteral("No"), false))
            return;
    } else {
        const QString text =
            count == 1
                ? QStringLiteral("You\u2019ve left \u2018Replace with\u2019 empty. Delete the occurrence of \u2018%1\u2019 "
                                 "in %2?")
                      .arg(find, scope)
                : QStringLiteral("You\u2019ve left \u2018Replace with\u2019 empty. Delete all %1 occurrences of "
                                 "\u2018%2\u2019 in %3?")
                      .arg(QString::number(count), find, scope);
        if (!AskBox(this, QMessageBox::Warning, QStringLiteral("Delete All Matches?"), text,
                    QStringLiteral("Delete All"), QStringLiteral("Cancel"), false))
            return;
    }
    // Asked after the writer has agreed and before any text changes, so a refusal leaves the book
    // as it was.
    if (OnBeforeReplaceAll && !OnBeforeReplaceAll())
        return;

    auto step = std::make_unique<TReplaceStep>();
    step->ReplaceAll = true;
    const QString replacement = ReplacementText();
    const TNvSearchOptions options = Options();
    const bool notes = NotesCheck->isChecked();
    int total = 0;
    QList<TNvNode *> list;
    ScopeNodes(list);
    try {
        for (TNvNode *node : list) {
            int n = 0;
            const QString oldText = node->Text();
            const QString newText = ReplaceAllInText(oldText, find, replacement, options, n);
            if (n > 0) {
                // The old text is recorded before the node is changed, so a failure while storing
                // cannot leave a changed text without its undo entry. Nodes without a replacement
                // are neither recorded nor written.
                step->Add(node, false, oldText, newText);
                node->SetText(newText);
                total += n;
            }
            if (notes) {
                n = 0;
                const QString oldNotes = node->Notes;
                const QString newNotes = ReplaceAllInText(oldNotes, find, replacement, options, n);
                if (n > 0) {
                    step->Add(node, true, oldNotes, newNotes);
                    node->SetNotes(newNotes);
                    total += n;
                }
            }
        }
    } catch (...) {
        // What was replaced before the failure stays undoable.
        HandOver(std::move(step));
        // Passed on so that the button's handler shows the message.
        throw;
    }
    HandOver(std::move(step));
    if (OnTextsReplaced)
        OnTextsReplaced();
    SetStatus(QStringLiteral("Replaced %1.").arg(total));
}

// A match the editor marks at the caret without selecting it counts with its own length, so that
// Replace recognises it as the current hit.
int SelectedLength(const TZadadazeruMemo *memo)
{
    if (!memo)
        return 0;
    const int n = memo->SelLength();
    if (n == 0 && memo->FoundAtCaret())
        return memo->FoundLength();
    return n;
}

// Turns an editor's caret, counted from 0, into a search position counted from 1. The active
// editor decides between text and notes; if it is missing or disabled, the notes editor stands in.
// In the combined view the caret is traced back to the item it lies in, with its position inside
// that item.
TSearchPosition SearchPosition(const TNvNode *root, TNvNode *shown, TZadadazeruMemo *active,
                               TZadadazeruMemo *scene, TZadadazeruMemo *notes, const TCombinedView *combined)
{
    TSearchPosition p;
    TZadadazeruMemo *e = active;
    // On the Story, the notes pane is the planning page: nothing to search.
    if (shown && shown == root && e && e != scene)
        return p;
    p.Node = shown;
    if (!e || !e->isEnabled())
        e = notes;
    if (combined && e && e == scene) {
        p.Where = swText;
        p.SelLength = SelectedLength(scene);
        int index = 0;
        int local = 0;
        if (combined->Locate(scene->Text(), scene->SelStart(), index, local) && index >= 0 &&
            index < combined->Count()) {
            p.Node = combined->Items(index);
            p.Start = local + 1;
        } else {
            // On a divider or picture line: from the start of the first item.
            if (combined->Count() > 0)
                p.Node = combined->Items(0);
            p.Start = 1;
            p.SelLength = 0;
        }
        return p;
    }
    p.Where = e && e == notes ? swNotes : swText;
    p.Start = e ? e->SelStart() + 1 : 1;
    p.SelLength = SelectedLength(e);
    return p;
}

// The reverse of the combined case in SearchPosition: for an item at offset 120, a hit at 5
// becomes 125, counted from the same base as start. Notes and nodes that are not in the view give
// false and leave combinedStart untouched.
bool CombinedHitStart(const TCombinedView &combined, const TNvNode *node, TNvSearchWhere where, int start,
                      int &combinedStart)
{
    if (where != swText)
        return false;
    int offset = 0;
    if (!combined.ItemStart(node, offset))
        return false;
    combinedStart = start + offset;
    return true;
}
