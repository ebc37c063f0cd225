// Keeps the Scene editor's view still while the combined view turns an edit
// back into item texts and may set the text again: just before an edit it
// records which character stands at the top of the visible area, where its
// line stands and what is selected, and puts the view and the selection back
// right after the edit and twice more shortly after. The same keeper holds a
// book editor's scroll offset across a formatting edit, starts a numbered
// block paragraph when "1. " is typed at a paragraph's start, and shows the
// current item again after a replacement in the Find window.
//
// Every position here (anchor, selection, caret after a replacement) counts
// UTF-16 units of the text view, so that a caret after an emoji comes back
// exactly where it was.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QInputMethodEvent;
class QKeyEvent;
class QWidget;
class TZadadazeruMemo;

struct TStoryPosition {
    bool Valid = false;
    // The editor recorded from; compared only, never used to reach it.
    const QWidget *Handle = nullptr;
    int ClientWidth = 0;
    int ClientHeight = 0;
    // The character at the top of the visible area, or the selection
    // start when that lies above it.
    int AnchorChar = 0;
    int SelStart = 0;
    int SelLength = 0;
    // The caret after a replacement made exactly at the selection; -1 when
    // none is known.
    int NewCaret = -1;
    // From the top of the visible area down to the top of the anchor's line.
    double AnchorOffset = 0;
};

bool ReadStoryPosition(TZadadazeruMemo *memo, TStoryPosition &pos);
// Whether the edit from OldText to NewText replaced exactly the recorded
// selection; NewCaret becomes the caret after the new text when it did.
void CheckStoryReplacement(TStoryPosition &pos, const QString &oldText, const QString &newText);
void RestoreStoryPosition(TZadadazeruMemo *memo, const TStoryPosition &pos);

// A caret standing before a paragraph's hidden mark (a first-line, centring
// or heading mark at its start) looks as if it stood after it; text typed or
// pasted there must land after the mark, or the mark stops being one and
// shows as text. Moves such a caret past the mark; True when it moved.
bool StepOverParagraphMark(TZadadazeruMemo *memo);

// What the keeper needs of the main window. Unset hooks answer False or do
// nothing, except ApplicationActive (the application's own state) and Now (a
// monotonic clock in milliseconds).
struct TStoryHooks {
    // The window is filling the editors for another item.
    std::function<bool()> FillingEditors;
    // The Scene editor shows the combined view.
    std::function<bool()> CombinedShown;
    std::function<bool()> WriteBlocked;
    std::function<bool()> ApplicationActive;
    // The Indent command (one TAB) on the given editor.
    std::function<void(TZadadazeruMemo *)> IndentSelection;
    // Shows the item the editors show again.
    std::function<void()> ShowShownNode;
    std::function<qint64()> Now;
};

class TStoryKeeper : public QObject
{
    Q_OBJECT

public:
    explicit TStoryKeeper(TZadadazeruMemo *sceneMemo, QObject *parent = nullptr);

    TStoryHooks Hooks;

    void CancelStoryPosition();
    void BeginStoryEdit(bool formatting);
    void EndStoryEdit();
    void StoryPositionTick();
    // The scene editor's key-down.
    void StoryKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // A character typed into a book editor, before the editor handles it.
    void MemoUTF8KeyPress(TZadadazeruMemo *sender, const QString &typed);
    // Both of the above for one key event; what a book editor's OnKeyDown
    // calls. Never consumes the key.
    void EditorKeyDown(TZadadazeruMemo *sender, const QKeyEvent *event);
    // The same for text an input method composes (an accent, a word chosen
    // from a list), which arrives without a key press.
    void EditorInputMethod(TZadadazeruMemo *sender, const QInputMethodEvent *event);
    void KeepScroll(TZadadazeruMemo *memo, double top);
    // Forgets a pending second restoration of a kept offset: of that
    // editor, or of any editor for nil.
    void DropKeptScroll(const TZadadazeruMemo *memo = nullptr);
    // Forgets a queued automatic numbering of the next paragraph.
    void DropPendingNumbering() { FIndentMemo = nullptr; }
    void TextsReplaced();

    // The Scene editor's change handler, after the combined view took the
    // edit: ends a running typing edit, or cancels one begun 2000 ms ago or
    // more, and forgets a kept scroll offset of the scene editor.
    void SceneMemoChanged();
    // The combined view's change handler, before it stores NewText: finds
    // the caret after a replacement when setting the text sent it to 0.
    void CombinedTextChanging(const QString &oldText, const QString &newText);

    const TStoryPosition &Position() const { return FPosition; }
    bool EditRunning() const { return FEditRunning; }
    bool FormattingEdit() const { return FFormattingEdit; }
    const QTimer &StoryTimer() const { return FStoryTimer; }

private:
    bool Filling() const;
    bool Combined() const;
    bool Blocked() const;
    bool AppActive() const;
    qint64 Now() const;
    qint64 EditAge() const;
    void KeepScrollLater();
    void NumberIndentLater();

    QPointer<TZadadazeruMemo> FScene;
    TStoryPosition FPosition;
    QTimer FStoryTimer;
    bool FEditRunning = false;
    bool FFormattingEdit = false;
    qint64 FEditBegan = 0;

    QPointer<TZadadazeruMemo> FKeptMemo;
    double FKeptTop = 0;
    int FKeptSelStart = 0;
    int FKeptSelLength = 0;

    QPointer<TZadadazeruMemo> FIndentMemo;
};
