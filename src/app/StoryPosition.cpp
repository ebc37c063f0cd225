/*
 * Measures where a line of the scene editor stands and scrolls it back there after the text was
 * changed or set again. BeginStoryEdit must run before the text changes, since it fills FPosition
 * from the untouched view; CombinedTextChanging may then add the caret after a replacement, and
 * SceneMemoChanged ends the edit. EndStoryEdit restores at once and starts FStoryTimer, whose tick
 * restores again and arms one last pass. Formatting edits take the same record but end through
 * KeepScroll, which otherwise holds a plain scroll offset and repeats it from the event queue. Any
 * cancel clears FPosition.Valid, and every later restoration tests that flag.
 */
#include "StoryPosition.h"

#include "ZadadazeruMemo.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <cmath>

namespace {

// The two delays must differ: StoryPositionTick tells the first pass from the second by comparing
// the timer's interval with this value.
constexpr int kFirstRestoreMs = 35;
constexpr int kSecondRestoreMs = 440;
constexpr qint64 kKeyJoinsEditMs = 100;
constexpr qint64 kEditLapsesMs = 2000;

// The text view to measure in; none while an input method shows text that
// is not yet committed.
TTextView *MeasuredView(TZadadazeruMemo *memo)
{
    TTextView *v = TextViewOf(memo);
    if (!v)
        return nullptr;
    // Uncommitted text is part of the block's layout but not of the document, so line positions
    // looked up by document index would be off.
    const QTextBlock b = v->textCursor().block();
    if (b.isValid() && b.layout() && !b.layout()->preeditAreaText().isEmpty())
        return nullptr;
    return v;
}

// The top of the line holding UTF-16 index i, in document coordinates, and
// its height. The end of the text counts too: the caret stands there while
// the writer types at the end of a book.
bool LineTop(TTextView *v, int i, double &top, double &height)
{
    top = height = 0;
    if (!v || i < 0 || i > v->Text().size())
        return false;
    QTextDocument *doc = v->document();
    const QTextBlock b = doc->findBlock(i);
    if (!b.isValid() || !b.layout())
        return false;
    const QRectF box = doc->documentLayout()->blockBoundingRect(b);
    // The layout counts from the start of its block, so the index is made relative here, and the
    // block's top is added to the line's y below.
    const QTextLine line = b.layout()->lineForTextPosition(i - b.position());
    if (!line.isValid())
        return false;
    top = box.top() + line.y();
    height = line.height();
    return height > 0;
}

void SelectionOf(const QTextEdit *v, int &start, int &length)
{
    const QTextCursor c = v->textCursor();
    start = c.selectionStart();
    length = c.selectionEnd() - c.selectionStart();
}

} // namespace

// Fills pos step by step and sets Valid only at the very end, so after a False answer some fields
// may be filled but no restoration will use them.
bool ReadStoryPosition(TZadadazeruMemo *memo, TStoryPosition &pos)
{
    pos = TStoryPosition();
    if (!memo || !memo->isEnabled())
        return false;
    pos.Handle = memo;
    const double top = GetScrollTop(memo);
    if (top < 0)
        return false;
    SelectionOf(memo, pos.SelStart, pos.SelLength);
    pos.ClientWidth = memo->viewport()->width();
    pos.ClientHeight = memo->viewport()->height();

    TTextView *v = MeasuredView(memo);
    if (!v)
        return false;
    // The probe is in viewport coordinates. Subtracting the sideways scroll keeps it near the left
    // edge of the text, so it hits the start of the top line even when the view is scrolled right.
    const int x = 6 - v->horizontalScrollBar()->value();
    const int anchor = v->cursorForPosition(QPoint(x, 2)).position();
    if (anchor < 0 || anchor > v->Text().size())
        return false;
    // An edit at the selection leaves the text before it alone, so an index no greater than
    // SelStart still names the same character afterwards. With 900 at the top and the selection at
    // 850, the anchor is 850.
    pos.AnchorChar = std::min(anchor, pos.SelStart);

    double l = 0, h = 0;
    if (!LineTop(v, pos.AnchorChar, l, h))
        return false;
    // Negative when the line is partly scrolled off: a line at 1180 with the view at 1200 gives
    // -20. With a height of 24 anything below -26 is refused, because that line lies wholly above
    // the view.
    pos.AnchorOffset = l - top;
    if (pos.AnchorOffset < -h - 2 || pos.AnchorOffset > pos.ClientHeight)
        return false;
    if (pos.AnchorChar != pos.SelStart) {
        double s = 0, sh = 0;
        // The selection start far below the visible area: the writer
        // scrolled away from the caret, and the view must follow the edit.
        if (LineTop(v, pos.SelStart, s, sh) && s > top + pos.ClientHeight + sh)
            return false;
    }
    pos.Valid = true;
    return true;
}

// Works from the unchanged tail: in "abcdef" with "cd" selected the tail is 2 long, so "abXYZef"
// puts the caret at 7 - 2 = 5. NewCaret is set only when the text on both sides also matches, and
// stays -1 otherwise.
void CheckStoryReplacement(TStoryPosition &pos, const QString &oldText, const QString &newText)
{
    pos.NewCaret = -1;
    if (!pos.Valid)
        return;
    const qsizetype suffix = oldText.size() - (qsizetype(pos.SelStart) + pos.SelLength);
    if (pos.SelStart < 0 || suffix < 0)
        return;
    const qsizetype caret = newText.size() - suffix;
    // A Backspace removes text before the recorded caret, so the shorter length is compared. From
    // "abcdef" with the caret at 3 to "abdef", the caret becomes 5 - 3 = 2 and only "ab" must
    // match. New text shorter than the tail makes this negative.
    const qsizetype prefix = std::min<qsizetype>(pos.SelStart, caret);
    if (prefix < 0)
        return;
    if (QStringView(oldText).left(prefix) != QStringView(newText).left(prefix))
        return;
    if (suffix == 0 || QStringView(oldText).right(suffix) == QStringView(newText).mid(caret, suffix))
        pos.NewCaret = int(caret);
}

// Does nothing unless editor and viewport size are those recorded: another width wraps the lines
// differently, and the offset would no longer fit.
void RestoreStoryPosition(TZadadazeruMemo *memo, const TStoryPosition &pos)
{
    if (!pos.Valid || !memo || memo != pos.Handle || memo->viewport()->width() != pos.ClientWidth
        || memo->viewport()->height() != pos.ClientHeight)
        return;
    TTextView *v = MeasuredView(memo);
    double a = 0, ah = 0;
    if (!LineTop(v, pos.AnchorChar, a, ah))
        return;
    int selStart = 0, selLength = 0;
    SelectionOf(v, selStart, selLength);
    if (selStart != pos.SelStart || selLength != pos.SelLength)
        SelectRangeInPlace(v, pos.SelStart, pos.SelLength);

    // The anchor's line may have moved in the document. If it now stands at 1240 and the offset is
    // -20, the view goes to 1260.
    double target = a - pos.AnchorOffset;
    double c = 0, ch = 0;
    // For a bare caret, keeping its line visible outranks the anchor. With a view 600 high and a
    // target of 1000, a caret line at 1590 of height 24 ends at 1614, so the target becomes 1014.
    if (pos.SelLength == 0 && LineTop(v, v->textCursor().position(), c, ch)) {
        // The caret's line stays in view.
        if (target > c)
            target = c;
        else if (c + ch > target + pos.ClientHeight)
            target = c + ch - pos.ClientHeight;
    }
    if (std::abs(target - GetScrollTop(v)) > 0.5)
        SetScrollTop(v, std::max(0.0, target));
}

// ---- The keeper -------------------------------------------------------------

TStoryKeeper::TStoryKeeper(TZadadazeruMemo *sceneMemo, QObject *parent)
    : QObject(parent)
    , FScene(sceneMemo)
{
    // The timer repeats by itself; StoryPositionTick stops it first and restarts it only for the
    // second pass.
    FStoryTimer.setSingleShot(false);
    FStoryTimer.setInterval(kFirstRestoreMs);
    connect(&FStoryTimer, &QTimer::timeout, this, &TStoryKeeper::StoryPositionTick);
}

bool TStoryKeeper::Filling() const { return Hooks.FillingEditors && Hooks.FillingEditors(); }
bool TStoryKeeper::Combined() const { return Hooks.CombinedShown && Hooks.CombinedShown(); }
bool TStoryKeeper::Blocked() const { return Hooks.WriteBlocked && Hooks.WriteBlocked(); }

bool TStoryKeeper::AppActive() const
{
    if (Hooks.ApplicationActive)
        return Hooks.ApplicationActive();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

qint64 TStoryKeeper::Now() const
{
    if (Hooks.Now)
        return Hooks.Now();
    // Shared by all keepers and started on first use, so a reading means something only as a
    // difference, as in EditAge.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

bool StepOverParagraphMark(TZadadazeruMemo *memo)
{
    if (!memo || memo->isReadOnly() || !memo->Formatted() || memo->ShowMarks() || memo->RevealAtCursor())
        return false;
    const QTextCursor c = memo->textCursor();
    if (c.hasSelection())
        return false;
    // Only the caret's paragraph is read, from the editor's own copy, so a
    // keystroke in a long text costs no more than in a short one.
    const TTextMirror &m = memo->Mirror();
    const int caret = c.position();
    const int start = m.LastIndexOf(u'\n', caret) + 1;
    // A paragraph mark is made of these; anything else before the caret
    // puts it past the mark.
    for (int i = start; i < caret; ++i)
        if (!QStringView(u" \t-<>#").contains(m.At(i)))
            return false;
    int stop = m.IndexOf(u'\n', caret);
    if (stop < 0)
        stop = m.Size();
    const QString para = m.Mid(start, stop - start);
    QString prefix, inner, suffix;
    SplitParagraphMarks(para, prefix, inner, suffix);
    const int offset = caret - start;
    // Also covers a paragraph without a mark, whose prefix is empty.
    if (offset >= prefix.size())
        return false;
    // Every unit up to the mark's end is hidden, or a blank that the mark
    // ends with (a new text's lone "<- " shows its blank).
    const TMarkSpans spans = ParagraphSpans(para);
    if (!HiddenAt(spans, offset))
        return false;
    for (int i = offset; i < prefix.size(); ++i)
        if (!HiddenAt(spans, i) && para[i] != u' ' && para[i] != u'\t')
            return false;
    // The target counts UTF-16 units, while the call gets an index with low surrogates left out:
    // with two emoji before it, 50 is passed as 48. The check after it compares in UTF-16 units
    // again.
    const int target = start + int(prefix.size());
    memo->SelectAfterEdit(target - m.LowSurrogatesBefore(target), 0);
    return memo->textCursor().position() == target;
}

// Meaningful only while FEditRunning is set, so callers test that first.
qint64 TStoryKeeper::EditAge() const { return Now() - FEditBegan; }

void TStoryKeeper::CancelStoryPosition()
{
    FStoryTimer.stop();
    FEditRunning = false;
    FFormattingEdit = false;
    FPosition.Valid = false;
}

void TStoryKeeper::BeginStoryEdit(bool formatting)
{
    CancelStoryPosition();
    if (Filling() || !Combined() || !FScene || FScene->isReadOnly())
        return;
    // A scroll kept for an earlier edit would otherwise be put back from the queue and move the
    // view under this one.
    FKeptMemo = nullptr;
    if (!ReadStoryPosition(FScene, FPosition))
        return;
    FEditBegan = Now();
    FEditRunning = true;
    FFormattingEdit = formatting;
}

void TStoryKeeper::EndStoryEdit()
{
    if (!FEditRunning)
        return;
    FEditRunning = false;
    FFormattingEdit = false;
    if (!Combined() || !FPosition.Valid || Filling() || !FScene)
        return;
    // Without a known replacement the editor's present selection is taken as right and only the
    // view is corrected. Otherwise setting the text threw the caret to 0, and the computed caret
    // replaces the recorded selection.
    if (FPosition.NewCaret < 0) {
        SelectionOf(FScene, FPosition.SelStart, FPosition.SelLength);
    } else {
        FPosition.SelStart = FPosition.NewCaret;
        FPosition.SelLength = 0;
    }
    RestoreStoryPosition(FScene, FPosition);
    // The last tick may have left the longer interval, which would make the next tick count as the
    // second pass.
    FStoryTimer.setInterval(kFirstRestoreMs);
    FStoryTimer.start();
}

void TStoryKeeper::StoryPositionTick()
{
    const bool first = FStoryTimer.interval() == kFirstRestoreMs;
    FStoryTimer.stop();
    // Giving up here or below also ends the series, as only a completed first pass starts the
    // timer again.
    if (Filling() || !Combined() || !FPosition.Valid || !FScene || !FScene->hasFocus() || !AppActive())
        return;
    int selStart = 0, selLength = 0;
    SelectionOf(FScene, selStart, selLength);
    const bool same = selStart == FPosition.SelStart && selLength == FPosition.SelLength;
    // Anything but the caret thrown to the start means the writer moved on.
    if (!same && !(selStart == 0 && selLength == 0))
        return;
    RestoreStoryPosition(FScene, FPosition);
    if (first) {
        FStoryTimer.setInterval(kSecondRestoreMs);
        FStoryTimer.start();
    }
}

void TStoryKeeper::StoryKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // These keys move the caret or view, or type nothing by themselves, so a pending restoration
    // would pull the view back against the writer.
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        CancelStoryPosition();
        return;
    default:
        break;
    }
    if (modifiers & Qt::ControlModifier) {
        CancelStoryPosition();
        return;
    }
    // True up to and including 100 ms, the same limit as in MemoUTF8KeyPress. A running edit has
    // not yet seen its text change, so its record is still the one to return to.
    if (FEditRunning && EditAge() < kKeyJoinsEditMs + 1)
        return;
    BeginStoryEdit(false);
}

void TStoryKeeper::MemoUTF8KeyPress(TZadadazeruMemo *sender, const QString &typed)
{
    if (Blocked() || !sender)
        return;
    // A key press has normally started the edit in StoryKeyDown a moment ago, and recording twice
    // is avoided. Text from an input method has no key-down and starts its edit here.
    if (sender == FScene && Combined() && !(FEditRunning && EditAge() <= kKeyJoinsEditMs))
        BeginStoryEdit(false);
    if (typed == QLatin1String(" ") && !sender->textCursor().hasSelection()) {
        FIndentMemo = sender;
        // Queued because the space is not in the text yet; NumberIndentLater looks for it there.
        QMetaObject::invokeMethod(this, &TStoryKeeper::NumberIndentLater, Qt::QueuedConnection);
    }
}

void TStoryKeeper::EditorKeyDown(TZadadazeruMemo *sender, const QKeyEvent *event)
{
    if (!sender || !event)
        return;
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Enter, Tab and Backspace carry control characters and so do not count as typed characters,
    // but in the scene editor they still reach StoryKeyDown and begin an edit.
    const bool character = !typed.isEmpty() && !command && typed.at(0).unicode() >= 32 && typed.at(0).unicode() != 127;
    // Must come before StoryKeyDown, so that the position recorded there holds the caret after its
    // move.
    if (character && !Blocked())
        StepOverParagraphMark(sender);
    if (sender == FScene)
        StoryKeyDown(event->key(), event->modifiers());
    if (character)
        MemoUTF8KeyPress(sender, typed);
}

void TStoryKeeper::EditorInputMethod(TZadadazeruMemo *sender, const QInputMethodEvent *event)
{
    if (!sender || !event)
        return;
    // The caret is moved before the composition starts, never while its
    // text stands at the caret.
    const QTextBlock block = sender->textCursor().block();
    const bool composing = block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
    const bool input = !event->preeditString().isEmpty() || !event->commitString().isEmpty();
    if (input && !composing && !Blocked())
        StepOverParagraphMark(sender);
    if (!event->commitString().isEmpty())
        MemoUTF8KeyPress(sender, event->commitString());
}

void TStoryKeeper::NumberIndentLater()
{
    // Taken and cleared at once, so one typed space is handled once, and DropPendingNumbering can
    // call it off by clearing the pointer.
    TZadadazeruMemo *memo = FIndentMemo;
    FIndentMemo = nullptr;
    if (Blocked() || !memo || !memo->isEnabled() || !memo->hasFocus() || memo->textCursor().hasSelection())
        return;
    const QString &text = memo->Text();
    const int caret = memo->textCursor().position();
    if (caret < 3 || caret > text.size() || text[caret - 1] != u' ' || text[caret - 2] != u'.')
        return;
    // Walks back over the digits before the dot. For "12. " at the start of the text the caret is
    // 4, first goes from 2 to 0 and digits is 2. Up to four digits are read, so "1234. " is seen
    // as too long and left alone.
    int first = caret - 2;
    while (first > 0 && caret - 2 - first < 4 && text[first - 1] >= u'0' && text[first - 1] <= u'9')
        --first;
    const int digits = caret - 2 - first;
    if (digits < 1 || digits > 3 || (first > 0 && text[first - 1] != u'\n'))
        return;
    if (Hooks.IndentSelection)
        Hooks.IndentSelection(memo);
}

void TStoryKeeper::KeepScroll(TZadadazeruMemo *memo, double top)
{
    // Here the full record does the work: EndStoryEdit restores by anchor, and top is ignored.
    if (memo && memo == FScene && FEditRunning && FFormattingEdit) {
        EndStoryEdit();
        return;
    }
    if (!memo || top < 0)
        return;
    if (std::abs(GetScrollTop(memo) - top) >= 0.5)
        SetScrollTop(memo, top);
    FKeptMemo = memo;
    FKeptTop = top;
    // Remembered so that the queued repeat can tell whether the caret has moved since; if it has,
    // the view is left where it is.
    SelectionOf(memo, FKeptSelStart, FKeptSelLength);
    QMetaObject::invokeMethod(this, &TStoryKeeper::KeepScrollLater, Qt::QueuedConnection);
}

void TStoryKeeper::DropKeptScroll(const TZadadazeruMemo *memo)
{
    if (!memo || FKeptMemo == memo)
        FKeptMemo = nullptr;
}

void TStoryKeeper::KeepScrollLater()
{
    // Null when a new edit, a scene change or DropKeptScroll cancelled the repeat, or when the
    // editor was destroyed meanwhile.
    TZadadazeruMemo *memo = FKeptMemo;
    FKeptMemo = nullptr;
    if (!memo)
        return;
    int selStart = 0, selLength = 0;
    SelectionOf(memo, selStart, selLength);
    if (selStart == FKeptSelStart && selLength == FKeptSelLength && std::abs(GetScrollTop(memo) - FKeptTop) >= 0.5)
        SetScrollTop(memo, FKeptTop);
}

void TStoryKeeper::TextsReplaced()
{
    if (Hooks.ShowShownNode)
        Hooks.ShowShownNode();
}

void TStoryKeeper::SceneMemoChanged()
{
    // Formatting edits are left running here, because KeepScroll ends them.
    if (FEditRunning && !FFormattingEdit) {
        if (EditAge() > kEditLapsesMs - 1)
            CancelStoryPosition();
        else
            EndStoryEdit();
    }
    if (FKeptMemo && FKeptMemo == FScene)
        FKeptMemo = nullptr;
}

void TStoryKeeper::CombinedTextChanging(const QString &oldText, const QString &newText)
{
    if (!FEditRunning || FFormattingEdit || !FScene)
        return;
    int selStart = 0, selLength = 0;
    SelectionOf(FScene, selStart, selLength);
    // A caret at 0 that was recorded further on is the sign that the whole text was set anew. This
    // must run before SceneMemoChanged, whose EndStoryEdit uses the caret found here.
    if (selStart == 0 && FPosition.SelStart > 0)
        CheckStoryReplacement(FPosition, oldText, newText);
}
