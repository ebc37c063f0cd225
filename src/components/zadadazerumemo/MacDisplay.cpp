// The editor's text view and the services on it: edit recording with its own
// undo manager, pictures above their lines, link clicks, typing
// substitutions, and the small selection, scroll and window helpers.
#include "MacDisplay.h"

#include "MacWriting.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>

// One undo step: the text at Pos was Removed and became Inserted.
class TTextEditCommand : public QUndoCommand
{
public:
    TTextEditCommand(TTextView *view, int pos, QString removed, QString inserted, bool typing)
        : FView(view), Pos(pos), Removed(std::move(removed)), Inserted(std::move(inserted)), Typing(typing)
    {
    }
    void redo() override
    {
        // QUndoStack::push calls redo at once, but by then the document and the mirror both hold
        // the edit. Applying it again would double the text.
        if (FFirst) {
            FFirst = false; // already applied when it was recorded
            return;
        }
        // The stack deletes a command that marks itself obsolete, so a step whose text has moved
        // or changed goes away and leaves the document alone.
        if (!Matches(Removed)) {
            setObsolete(true);
            return;
        }
        // After typing that went on in a joined step, where that typing ended.
        const int caret = Caret >= 0 ? Caret : Pos + int(Inserted.size());
        FView->ApplyUndoStep(Pos, int(Removed.size()), Inserted, caret, 0);
    }
    void undo() override
    {
        if (!Matches(Inserted)) {
            // The text no longer holds what this step made: undoing it
            // would damage the text, so the step is dropped.
            setObsolete(true);
            return;
        }
        // Undone typing leaves a bare caret behind the restored text, while an undone replacement
        // selects it. If "dog" replaced "cat" at 10, undo brings "cat" back selected from 10 to
        // 13; if "abc" was typed at 10, the caret ends at 10.
        if (Typing)
            FView->ApplyUndoStep(Pos, int(Inserted.size()), Removed, Pos + int(Removed.size()), 0);
        else
            FView->ApplyUndoStep(Pos, int(Inserted.size()), Removed, Pos, int(Removed.size()));
    }
    bool Matches(const QString &s) const
    {
        return Pos >= 0 && FView->Mirror().Equals(Pos, s);
    }

    TTextView *FView;
    int Pos;
    QString Removed, Inserted;
    bool Typing;
    bool FFirst = true;
    bool Closed = false;
    // Where typing that goes on in a joined step must come to join it too;
    // -1 for other steps.
    int Caret = -1;
};

// ---- The device the document is laid out for ---------------------------------

namespace {
// A widget's own measure M (QWidget keeps metric() to itself and its kind).
int WidgetMetric(const QWidget *w, QPaintDevice::PaintDeviceMetric m)
{
    // The protected metric() may be named through a derived class, and &Reader::metric still has
    // QWidget's member type, so it can be called on any widget. No Reader is ever created, and the
    // call stays virtual.
    struct Reader : QWidget {
        static int Read(const QWidget *w, PaintDeviceMetric m) { return (w->*&Reader::metric)(m); }
    };
    return Reader::Read(w, m);
}
} // namespace

// Answers as the viewport does: its size as it is, and the measures that
// come from its screen as they were when last read. They are read again
// whenever the screen may have changed, and before each paint.
class TLayoutDevice : public QPaintDevice
{
public:
    // The first reading is made here so that the layout finds real measures as soon as it is given
    // this device.
    explicit TLayoutDevice(const QWidget *viewport) : FViewport(viewport) { Read(); }
    // True when a measure differs from the kept one.
    bool Read()
    {
        bool changed = false;
        // A widget has no colour count of its own: asking prints a warning.
        for (int m = PdmDepth; m <= PdmDevicePixelRatioScaled; ++m) {
            if (m == PdmWidthMM || m == PdmHeightMM)
                continue;
            // The value is stored whether or not an earlier one differed, so that after one pass
            // the whole range is current.
            const int now = WidgetMetric(FViewport, PaintDeviceMetric(m));
            changed = changed || now != FKept[m];
            FKept[m] = now;
        }
        return changed;
    }
    // The device is there to be measured, not painted on, so it has no engine.
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        // Sizes are asked of the viewport each time and are not kept, so a plain resize does not
        // count as a change in Read. A measure outside the kept range goes to the base class,
        // which also keeps the index within FKept.
        switch (m) {
        case PdmWidth:
            return FViewport->width();
        case PdmHeight:
            return FViewport->height();
        case PdmWidthMM:
        case PdmHeightMM:
            return WidgetMetric(FViewport, m);
        case PdmNumColors:
            return 256; // a widget's answer, without its warning
        default:
            return m > PdmNumColors && m <= PdmDevicePixelRatioScaled ? FKept[m] : QPaintDevice::metric(m);
        }
    }

private:
    // Not owned: the viewport must outlive this device.
    const QWidget *FViewport;
    int FKept[PdmDevicePixelRatioScaled + 1] = {};
};

// ---- TTextView ----------------------------------------------------------------

TTextView::TTextView(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    // The document's own undo would also record format changes and would run beside FUndo, so it
    // is off and the edits are recorded from contentsChange.
    document()->setUndoRedoEnabled(false);
    FUndo = new QUndoStack(this);
    FUndo->setObjectName(QLatin1String(TextUndoManagerName));
    connect(document(), &QTextDocument::contentsChange, this, &TTextView::OnContentsChange);
    FLayoutDevice = std::make_unique<TLayoutDevice>(viewport());
    // The layout keeps a bare pointer to the device, which the destructor has to take back.
    document()->documentLayout()->setPaintDevice(FLayoutDevice.get());
    auto repaintPictures = [this] {
        if (PicturesVisible())
            viewport()->update();
    };
    // A picture's highlight depends on the selection, but a selection change by itself repaints
    // text areas only. The whole viewport is therefore painted again while a picture shows.
    connect(this, &QTextEdit::selectionChanged, this, repaintPictures);
    // The default handler opens web and mail addresses and ignores every other scheme, such as
    // "file". A caller may put its own handler in its place, or an empty one to turn link clicks
    // off.
    OnLinkClicked = [](const QString &url) {
        const QUrl u(url);
        const QString scheme = u.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
            QDesktopServices::openUrl(u);
    };
}

TTextView::~TTextView()
{
    // A notice still waiting is dropped and the document is cut off first, so that nothing reaches
    // OnContentsChange or DidChangeText while the members go.
    FPendingChange = false;
    disconnect(document(), nullptr, this, nullptr);
    // The document goes after this view's members.
    QAbstractTextDocumentLayout *lay = document()->documentLayout();
    // Without this the layout would be left pointing at a freed device.
    if (lay->paintDevice() == FLayoutDevice.get())
        lay->setPaintDevice(viewport());
}

// The layout's device answers as the viewport does now; when the screen's
// measures moved on, the text is laid out again for the new ones.
void TTextView::KeepLayoutDevice()
{
    QAbstractTextDocumentLayout *lay = document()->documentLayout();
    // Read comes before the test of the pointer, so the measures are fresh whichever branch is
    // taken. A layout that holds some other device is given this one back.
    const bool changed = FLayoutDevice->Read();
    if (lay->paintDevice() != FLayoutDevice.get())
        lay->setPaintDevice(FLayoutDevice.get());
    else if (changed)
        document()->markContentsDirty(0, document()->characterCount());
}

// Positions count UTF-16 units. Both ends must lie in the document, since a cursor refuses a
// position outside it and stays where it was. Paragraph ends come out as U+2029 and are turned
// into the line feeds that the mirror uses.
QString TTextView::DocumentText(int pos, int len) const
{
    if (len <= 0)
        return {};
    QTextCursor c(document());
    c.setPosition(pos);
    c.setPosition(pos + len, QTextCursor::KeepAnchor);
    QString s = c.selectedText();
    s.replace(QChar(0x2029), u'\n');
    return s;
}

void TTextView::OnContentsChange(int pos, int removed, int added)
{
    // FInternal tells where an edit comes from. Below 0 the whole text is being swapped and
    // AssignText sets the mirror itself; above 0 ReplaceRange or ApplyUndoStep is at work, so the
    // mirror and the marks follow but no undo step is recorded; at 0 the user made the edit.
    if (FStyling > 0 || FInternal < 0)
        return;
    ++FInNotice;
    // Lowers the depth on each way out, early returns and exceptions included.
    struct Leave {
        int &Depth;
        ~Leave() { --Depth; }
    } leave{FInNotice};
    // characterCount includes the final paragraph end, which the mirror does not hold.
    const int newLen = document()->characterCount() - 1;
    const int size = FMirror.Size();
    QString was, now;
    int at = pos;
    // The counts are used only if they lead from the old length to the new one. With 10 characters
    // kept, 2 removed and 3 added, the document must now hold 11. A notice that counts the final
    // paragraph end too, such as 11 removed of 10, fails here and takes the slow way.
    if (pos >= 0 && removed >= 0 && added >= 0 && pos + removed <= size && size - removed + added == newLen) {
        now = DocumentText(pos, added);
        // Formats only, as a rule, when as much came as went; compare to be
        // sure.
        if (removed == added && removed > 0 && FMirror.Equals(pos, now))
            return;
        // The old text must be taken before Replace, because the document no longer has it.
        was = FMirror.Mid(pos, removed);
        FMirror.Replace(pos, removed, now);
    } else {
        // The notice does not add up (whole-document changes): read it all.
        QString all = document()->toRawText();
        all.replace(QChar(0x2029), u'\n');
        const QString &old = FMirror.Text();
        // The edit is found as what lies between the common start and the common end. From "abcd"
        // to "abXd" head is 2 and tail 1, so "c" became "X" at 2. Stopping tail at n - head keeps
        // the two from overlapping: "aa" to "aaa" gives head 2, tail 0 and one "a" inserted at 2.
        int head = 0;
        const int n = int(qMin(all.size(), old.size()));
        while (head < n && all[head] == old[head])
            ++head;
        int tail = 0;
        while (tail < n - head && all[all.size() - 1 - tail] == old[old.size() - 1 - tail])
            ++tail;
        at = head;
        was = old.mid(head, old.size() - head - tail);
        now = all.mid(head, all.size() - head - tail);
        // Only formats changed, so there is no edit to record.
        if (was.isEmpty() && now.isEmpty())
            return;
        FMirror.Replace(head, int(was.size()), now);
    }
    NoteEdit(at, was, int(now.size()));
    if (FInternal > 0) {
        // Qt sends contentsChange before it lays the change out, so the caller's work runs here,
        // with the mirror already up to date. The function is moved out and cleared first, so that
        // an edit made inside it does not start it again.
        if (FBeforeLayout) {
            const std::function<void()> run = std::move(FBeforeLayout);
            FBeforeLayout = nullptr;
            run();
        }
        return;
    }
    Record(at, was, now);
    FPendingChange = true;
    EditRecorded();
    // One timer serves all edits made in the same turn of the event loop. If an event handler
    // flushes sooner, the timer finds nothing pending and does nothing.
    if (!FFlushQueued) {
        FFlushQueued = true;
        QTimer::singleShot(0, this, [this] {
            FFlushQueued = false;
            FlushChange();
        });
    }
}

// Runs after the mirror has been changed, since the change records are given the new text to read.
// The serial moves with every edit told here, undo and whole-text swaps included; only marks that
// were set gather the range.
void TTextView::NoteEdit(int pos, const QString &removed, int added)
{
    ++FEditSerial;
    for (int m = 0; m < tmMarkCount; ++m)
        if (FMarked[m])
            FChanges[m].Add(pos, removed, added, FMirror);
}

// Starts the mark's record afresh from the present length, so what it gathers later is measured
// from this moment.
void TTextView::SetTextMark(TTextMark mark)
{
    FChanges[mark].Reset(FMirror.Size());
    FMarked[mark] = true;
}

// Tries to fold the user's edit into the last step and pushes a new step only when none of the
// cases fits. By now the mirror holds the edit, which JoinLastStep relies on.
void TTextView::Record(int pos, const QString &removed, const QString &inserted)
{
    if (FJoinEdits && JoinLastStep(pos, removed, inserted)) {
        // The keys that follow belong to the same step.
        ContinueTypingAt(pos + int(inserted.size()));
        return;
    }
    // Typing joins the step before it while it goes on where that one ended.
    if (!FBreakCoalescing && !FUndo->canRedo() && FUndo->count() > 0) {
        auto *top = const_cast<TTextEditCommand *>(static_cast<const TTextEditCommand *>(FUndo->command(FUndo->count() - 1)));
        // In a joined step the typing must meet Caret. With Caret at 8, a key at 8 joins and moves
        // it to 9, and a Backspace over 7 to 8 joins and moves it to 7.
        if (top && top->Caret >= 0 && !top->Closed &&
            ((removed.isEmpty() && pos == top->Caret) || (inserted.isEmpty() && pos + removed.size() == top->Caret)) &&
            JoinLastStep(pos, removed, inserted)) {
            ContinueTypingAt(pos + int(inserted.size()));
            return;
        }
        if (top && top->Typing && !top->Closed) {
            // Plain typing grows at its end: a step at 5 with "ab" ends at 7, so "c" at 7 makes it
            // "abc".
            const int end = top->Pos + int(top->Inserted.size());
            if (removed.isEmpty() && pos == end) {
                top->Inserted += inserted;
                return;
            }
            // Backspace over text typed in this same step takes it out of Inserted. The size test
            // keeps a deletion that reaches further back from cutting more than was typed.
            if (inserted.isEmpty() && pos + removed.size() == end && removed.size() <= top->Inserted.size()) {
                top->Inserted.chop(removed.size());
                return;
            }
            // Backspacing on from there collects older text from the front: with "e" removed at 5,
            // removing "d" at 4 gives "de" at 4.
            if (inserted.isEmpty() && top->Inserted.isEmpty() && pos + removed.size() == top->Pos) {
                top->Pos = pos;
                top->Removed.prepend(removed);
                return;
            }
            // Forward Delete leaves the position as it is, so the removed text is added behind.
            if (inserted.isEmpty() && top->Inserted.isEmpty() && pos == top->Pos) {
                top->Removed += removed;
                return;
            }
        }
    }
    FBreakCoalescing = false;
    FUndo->push(new TTextEditCommand(this, pos, removed, inserted, true));
}

// The edit just made (Removed at Pos became Inserted) folded into the last
// undo step; False when there is none to join (or a redo is pending).
bool TTextView::JoinLastStep(int pos, const QString &removed, const QString &inserted)
{
    // The index equals the count only when no redo is pending; at 0 there is no step at all.
    const int index = FUndo->index();
    if (index == 0 || index != FUndo->count())
        return false;
    auto *top = dynamic_cast<TTextEditCommand *>(const_cast<QUndoCommand *>(FUndo->command(index - 1)));
    if (!top || top->Pos < 0)
        return false;
    // Both steps over one range of the text between them, [lo, hi).
    const int p1 = top->Pos, i1 = int(top->Inserted.size());
    const int r2 = int(removed.size()), i2 = int(inserted.size());
    // Example: "cat" became "dog" at 2 in "a cat ran", and now "g r" at 4 becomes "t", giving "a
    // dotan". The range is 2 to 7 and between is "dog r". Removed becomes "cat" plus the untouched
    // " r", Inserted is "dot", and undoing the one step restores the first text.
    const int lo = qMin(p1, pos), hi = qMax(p1 + i1, pos + r2);
    // The mirror already shows the second edit, so the text between the steps is rebuilt by
    // putting removed back in place of inserted.
    const QString between = FMirror.Mid(lo, pos - lo) + removed + FMirror.Mid(pos + i2, hi - pos - r2);
    top->Removed = between.left(p1 - lo) + top->Removed + between.mid(p1 + i1 - lo);
    top->Inserted = FMirror.Mid(lo, hi - lo - r2 + i2);
    top->Pos = lo;
    // A joined step takes no more keys unless ContinueTypingAt reopens it by setting Caret and
    // clearing the break.
    top->Typing = false;
    top->Caret = -1;
    FBreakCoalescing = true;
    return true;
}

void TTextView::ContinueTypingAt(int pos16)
{
    const int index = FUndo->index();
    if (index == 0 || index != FUndo->count())
        return;
    if (auto *top = dynamic_cast<TTextEditCommand *>(const_cast<QUndoCommand *>(FUndo->command(index - 1)))) {
        top->Caret = pos16;
        FBreakCoalescing = false;
    }
}

void TTextView::FlushChange()
{
    if (!FPendingChange)
        return;
    // Cleared before the call, so that a flush from inside DidChangeText does not tell the same
    // change twice, while a new edit made there can set it again.
    FPendingChange = false;
    DidChangeText();
}

bool TTextView::ReplaceRange(int start, int len, const QString &text, bool undoable,
                             const std::function<void()> &beforeLayout)
{
    // A refused call changes nothing and returns false. Read-only stops undoable edits only.
    // Without undoable there is no undo step and no DidChangeText, and an older step whose text
    // this edit shifted is dropped when its own check fails.
    if (start < 0 || len < 0 || start + len > FMirror.Size())
        return false;
    if (undoable && isReadOnly())
        return false;
    // A user edit still waiting for its notice is told first, so that
    // notices arrive in the order of the edits.
    FlushChange();
    const QString was = FMirror.Mid(start, len);
    // OnContentsChange still updates the mirror and the marks but leaves the recording to the code
    // below.
    ++FInternal;
    FBeforeLayout = beforeLayout;
    {
        QTextCursor c(document());
        c.setPosition(start);
        c.setPosition(start + len, QTextCursor::KeepAnchor);
        if (text.isEmpty())
            c.removeSelectedText();
        else
            c.insertText(text);
    }
    // Cleared here as well, because replacing nothing with nothing may bring no notice, and a
    // later edit must not run this caller's work.
    FBeforeLayout = nullptr;
    --FInternal;
    if (undoable) {
        if (!(FJoinEdits && JoinLastStep(start, was, text)))
            FUndo->push(new TTextEditCommand(this, start, was, text, false));
        // The next key starts a step of its own and does not grow this replacement.
        FBreakCoalescing = true;
        ++FReplacing;
        // FReplacing must come down again even when DidChangeText throws, or the view would seem
        // to be replacing from then on.
        try {
            DidChangeText();
        } catch (...) {
            --FReplacing;
            throw;
        }
        --FReplacing;
    }
    return true;
}

void TTextView::AssignText(const QString &value)
{
    FlushChange();
    bool marked = false;
    for (bool m : FMarked)
        marked = marked || m;
    // The old text is copied only when some mark will need it.
    const QString old = marked ? FMirror.Text() : QString();
    // A shown scroll bar stays while the text is swapped: the emptied
    // document would hide it and the new text bring it back, and each change
    // of the page's width lays the text out again. A new text that fits
    // hides it once it is in.
    const bool holdBar =
        verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && verticalScrollBar()->isVisibleTo(this);
    if (holdBar)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FInternal = -1; // the notices of a whole-document swap are not read
    setPlainText(value);
    FInternal = 0;
    if (holdBar)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document keeps the text as given but for the characters it makes
    // paragraph ends of; only a text with one of those is read back.
    const auto turnsToBreak = [](QChar c) {
        return c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
    };
    // Reading back matters because the document may change the length: "a\r\nb" becomes "a", a
    // line feed and "b", 3 characters instead of 4, and every later position would be off.
    if (std::none_of(value.cbegin(), value.cend(), turnsToBreak)) {
        FMirror.Assign(value);
    } else {
        QString now = document()->toRawText();
        now.replace(QChar::ParagraphSeparator, u'\n');
        FMirror.Assign(now);
    }
    NoteEdit(0, old, FMirror.Size());
    // The old steps hold positions in a text that is gone.
    FUndo->clear();
    FBreakCoalescing = true;
    // PictureSpotsIn returns at once while this is false, so a text without pictures costs no
    // search.
    FHasPictures = false;
}

void TTextView::ApplyUndoStep(int pos, int removeLen, const QString &insert, int selStart, int selLen)
{
    FlushChange();
    // Stays set through DidChangeText, so that code called from there can tell an undo or redo
    // from a new edit.
    FUndoing = true;
    ++FInternal;
    {
        QTextCursor c(document());
        c.setPosition(pos);
        c.setPosition(pos + removeLen, QTextCursor::KeepAnchor);
        if (insert.isEmpty())
            c.removeSelectedText();
        else
            c.insertText(insert);
    }
    --FInternal;
    QTextCursor sel(document());
    // The edit's notice has already brought the mirror up to date, so the selection is held within
    // the new length.
    sel.setPosition(qBound(0, selStart, FMirror.Size()));
    sel.setPosition(qBound(0, selStart + selLen, FMirror.Size()), QTextCursor::KeepAnchor);
    setTextCursor(sel);
    FBreakCoalescing = true;
    DidChangeText();
    FUndoing = false;
}

void TTextView::SetContinuousSpellChecking(bool on)
{
    if (FSpell == on)
        return;
    FSpell = on;
    SpellingChanged();
}

void TTextView::changeSpelling(const QString &word)
{
    const QTextCursor c = textCursor();
    if (!c.hasSelection() || isReadOnly())
        return;
    BreakUndoCoalescing();
    ReplaceRange(c.selectionStart(), c.selectionEnd() - c.selectionStart(), word, true);
    QTextCursor after(document());
    after.setPosition(qMin(c.selectionStart() + int(word.size()), FMirror.Size()));
    setTextCursor(after);
}

void TTextView::ignoreSpelling(const QString &word)
{
    IgnoreSpelling(word);
    SpellingChanged();
}

bool TTextView::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::ScreenChangeInternal:
    case QEvent::ParentChange:
    case QEvent::Show:
        KeepLayoutDevice();
        break;
    default:
        break;
    }
    const bool r = QTextEdit::event(e);
    // The change is told as soon as the event that caused it is handled, without waiting for the
    // timer.
    FlushChange();
    return r;
}

bool TTextView::viewportEvent(QEvent *e)
{
    // Mouse and drop events go to the viewport and not through event(), so dropped text is told
    // here.
    const bool r = QTextEdit::viewportEvent(e);
    FlushChange();
    return r;
}

// Returns true when the key has been dealt with and must not reach QTextEdit. Autocorrection is
// tried first, then quotes and dashes.
bool TTextView::SmartTyping(QKeyEvent *e)
{
    if (isReadOnly() || !(FSmartQuotes || FSmartDashes || FAutoCorrect))
        return false;
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString typed = e->text();
    // Exactly one UTF-16 unit is handled; a character made of a surrogate pair is typed as usual.
    if (typed.size() != 1)
        return false;
    const QChar ch = typed[0];
    QTextCursor c = textCursor();
    const int caret = c.position();
    const int blockStart = c.block().position();
    const QString head = FMirror.Mid(blockStart, caret - blockStart);
    const QStringView before(head);

    if (FAutoCorrect && !c.hasSelection() && (ch == u' ' || QStringView(u".,;:!?)").contains(ch))) {
        int s = int(before.size());
        while (s > 0 && (before[s - 1].isLetter() || before[s - 1] == u'\''))
            --s;
        const QStringView word = before.mid(s);
        // A word straight after a markup character, a backslash or a closing brace may belong to a
        // command, so "emph" in "\emph" is left as typed.
        const bool marked = s > 0 && (IsMarkupChar(before[s - 1]) || before[s - 1] == u'\\' || before[s - 1] == u'}');
        if (word.size() > 1 && !marked && !word.contains(u'\'')) {
            const QString fix = SureCorrection(word);
            if (!fix.isEmpty() && fix != word) {
                // The edit block makes one notice of the removal and the insertion, so a single
                // undo brings the typed word back.
                c.beginEditBlock();
                c.setPosition(blockStart + s);
                c.setPosition(caret, QTextCursor::KeepAnchor);
                c.insertText(fix + ch);
                c.endEditBlock();
                setTextCursor(c);
                return true;
            }
        }
    }
    QString rep;
    int remove = 0;
    if (!SmartSubstitution(before, ch, FSmartQuotes, FSmartDashes, rep, remove))
        return false;
    // With a selection, moving the caret with its anchor kept would alter the selection and not
    // take the characters before it, so the key is typed plainly.
    if (remove > 0 && c.hasSelection())
        return false;
    c.beginEditBlock();
    // With remove at 1, the character before the caret and the typed key both give way to rep.
    if (remove > 0)
        c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, remove);
    c.insertText(rep);
    c.endEditBlock();
    setTextCursor(c);
    return true;
}

void TTextView::keyPressEvent(QKeyEvent *e)
{
    // Caught before QTextEdit sees the keys, because the document's own undo is off and the steps
    // are in FUndo.
    if (e == QKeySequence::Undo) {
        FUndo->undo();
        e->accept();
        return;
    }
    if (e == QKeySequence::Redo) {
        FUndo->redo();
        e->accept();
        return;
    }
    if (SmartTyping(e)) {
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

double TTextView::AvailableWidth() const
{
    // The margin counts on both sides. A document with no width set answers -1, so the result is
    // negative and callers find no room for pictures.
    return document()->textWidth() - 2 * document()->documentMargin();
}

TPictureSpots TTextView::PictureSpotsIn(const QRectF &docRect) const
{
    TPictureSpots spots;
    QTextDocument *doc = document();
    QAbstractTextDocumentLayout *lay = doc->documentLayout();
    if (!lay || FMirror.Size() == 0)
        return spots;
    const double avail = AvailableWidth();
    if (avail <= 0)
        return spots;
    if (!FHasPictures)
        return spots;
    // The first block whose bottom reaches the rectangle, by halving over
    // block numbers (the layout's own hit test walks every block).
    int lo = 0, hi = doc->blockCount() - 1;
    // Relies on block bottoms growing with the block number. lo ends at the first block that
    // reaches the rectangle, or at the last block if none does.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const QRectF r = lay->blockBoundingRect(doc->findBlockByNumber(mid));
        if (r.bottom() < docRect.top())
            lo = mid + 1;
        else
            hi = mid;
    }
    QTextBlock b = doc->findBlockByNumber(lo);
    // A picture is drawn above its line, so lines a little below the
    // rectangle can still reach into it.
    const double bottom = docRect.bottom() + 1600;
    for (; b.isValid(); b = b.next()) {
        const QRectF br = lay->blockBoundingRect(b);
        // Blocks further on lie lower still, so the walk can end. PictureDrawHeight gives at most
        // 1400, and the 1600 allowed leaves 200 for the line and the gap.
        if (br.top() > bottom)
            break;
        auto *look = static_cast<TBlockLook *>(b.userData());
        if (!look || look->Picture.isNull() || look->PictureHeight <= 0)
            continue;
        QTextLayout *tl = b.layout();
        if (!tl || tl->lineCount() == 0)
            continue;
        const int len = b.length() - 1;
        const QTextLine line = tl->lineForTextPosition(len > 11 ? 11 : 0);
        if (!line.isValid())
            continue;
        const double baseline = tl->position().y() + line.y() + line.ascent();
        const double aspect = double(look->Picture.width()) / look->Picture.height();
        double h = look->PictureHeight, w = h * aspect;
        // The kept height may date from a wider page, so the picture is fitted again: 800 by 400
        // in a width of 600 becomes 600 by 300.
        if (w > avail) {
            w = avail;
            h = avail / aspect;
        }
        TPictureSpot s;
        s.Image = look->Picture;
        s.X = doc->documentMargin() + (avail - w) / 2;
        // The picture ends 6 above the top of the text. With the baseline at 330, an ascent of 14
        // and a height of 300, Y is 10 and the bottom is 310, while the text starts at 316.
        s.Y = baseline - look->LineAscent - 6 - h;
        s.W = w;
        s.H = h;
        s.Start = b.position();
        s.Length = len;
        spots.append(s);
    }
    return spots;
}

bool TTextView::PicturesVisible() const
{
    const QRectF vis(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                     viewport()->height());
    // The spots include pictures of lines below the view that may not reach into it, so each one
    // is tested against the visible part.
    for (const TPictureSpot &s : PictureSpotsIn(vis))
        if (RectsMeet(QRectF(s.X, s.Y, s.W, s.H), vis))
            return true;
    return false;
}

void TTextView::paintEvent(QPaintEvent *e)
{
    // The measures must be current before the text is painted, or it would be drawn with a layout
    // made for another screen.
    KeepLayoutDevice();
    QTextEdit::paintEvent(e);
    // Made after QTextEdit has finished its own painting, since a widget takes one active painter
    // at a time. Pictures therefore lie over the text.
    QPainter p(viewport());
    DrawPictures(this, p, QRectF(e->rect()));
}

namespace {
// Gives the text position of the block whose picture is under the point, or -1. Scroll values are
// added because spots are in document coordinates.
int SpotAt(const TTextView *view, const QPoint &viewportPos)
{
    const QPointF d(viewportPos.x() + view->horizontalScrollBar()->value(),
                    viewportPos.y() + view->verticalScrollBar()->value());
    const QRectF probe(d.x() - 1, d.y() - 1, 2, 2);
    const TPictureSpots spots = view->PictureSpotsIn(probe);
    for (int i = 0; i < spots.size(); ++i)
        if (RectsMeet(QRectF(spots[i].X, spots[i].Y, spots[i].W, spots[i].H), probe))
            return spots[i].Start;
    return -1;
}
} // namespace

void TTextView::mousePressEvent(QMouseEvent *e)
{
    // A click ends the run of typing, even if the caret lands where it was.
    FBreakCoalescing = true;
    FPressSpot = -1;
    FPressPos = e->position().toPoint();
    if (e->button() == Qt::LeftButton)
        FPressSpot = SpotAt(this, FPressPos);
    QTextEdit::mousePressEvent(e);
}

void TTextView::mouseReleaseEvent(QMouseEvent *e)
{
    // QTextEdit goes first so that the selection is settled; a drag that selected text then counts
    // neither as a picture click nor as a link click.
    QTextEdit::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    const int spot = FPressSpot;
    FPressSpot = -1;
    if (textCursor().hasSelection())
        return;
    if (spot >= 0) {
        const QTextBlock b = document()->findBlock(spot);
        // The text may have changed between press and release, so the position must still be the
        // start of a block.
        if (b.isValid() && b.position() == spot) {
            QTextCursor c(document());
            c.setPosition(spot);
            // The block's length includes its paragraph end, which stays outside the selection.
            c.setPosition(spot + b.length() - 1, QTextCursor::KeepAnchor);
            setTextCursor(c);
            viewport()->update();
        }
        return;
    }
    // More than 3 pixels of travel, across and down added together, counts as a drag.
    if ((e->position().toPoint() - FPressPos).manhattanLength() > 3 || !OnLinkClicked)
        return;
    const QPoint docPt(e->position().toPoint() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    const int pos = document()->documentLayout()->hitTest(docPt, Qt::ExactHit);
    if (pos < 0)
        return;
    const QTextBlock b = document()->findBlock(pos);
    if (const auto *look = static_cast<TBlockLook *>(b.userData())) {
        // Link ranges are relative to the block and leave out their end: Start 4 with Length 3
        // covers 4, 5 and 6.
        const int at = pos - b.position();
        for (const TBlockLook::Link &l : look->Links)
            if (at >= l.Start && at < l.Start + l.Length) {
                OnLinkClicked(l.Url);
                return;
            }
    }
}

// ---- Services -------------------------------------------------------------------

TTextView *TextViewOf(QWidget *handle) { return qobject_cast<TTextView *>(handle); }

bool DisplayAvailable() { return true; }

QFont CaptureBaseFont(QWidget *handle, bool &ok)
{
    ok = false;
    TTextView *v = TextViewOf(handle);
    if (!v)
        return {};
    QFont f = v->document()->defaultFont();
    double pt = f.pointSizeF();
    // A font set in pixels has no point size and answers -1, so the size really used is asked for.
    // Below 4 points ok stays false, though the font is still returned.
    if (pt <= 0)
        pt = QFontInfo(f).pointSizeF();
    ok = pt >= 4;
    return f;
}

bool SelectRangeInPlace(QWidget *handle, int start, int len)
{
    TTextView *v = TextViewOf(handle);
    if (!v || start < 0 || len < 0 || start + len > v->TextLength())
        return false;
    const QTextCursor cur = v->textCursor();
    // Setting the same selection again would only cause signals and scrolling. The anchor is
    // compared too, since a selection made backwards has the same ends.
    if (cur.selectionStart() == start && cur.selectionEnd() == start + len && cur.anchor() == start)
        return true;
    // setTextCursor scrolls to show the caret, so both scroll positions are kept and put back.
    const int hs = v->horizontalScrollBar()->value(), vs = v->verticalScrollBar()->value();
    QTextCursor c(v->document());
    c.setPosition(start);
    c.setPosition(start + len, QTextCursor::KeepAnchor);
    v->setTextCursor(c);
    v->horizontalScrollBar()->setValue(hs);
    v->verticalScrollBar()->setValue(vs);
    return true;
}

double GetScrollTop(QWidget *handle)
{
    TTextView *v = TextViewOf(handle);
    // -1 stands for no text view, and SetScrollTop ignores negative values, so a saved result can
    // be handed back unchecked.
    if (!v)
        return -1;
    return qMax(0, v->verticalScrollBar()->value());
}

void SetScrollTop(QWidget *handle, double y)
{
    TTextView *v = TextViewOf(handle);
    if (!v || y < 0)
        return;
    v->verticalScrollBar()->setValue(int(std::lround(y)));
    v->viewport()->update();
}

void RevealRange(QWidget *handle, int start, int len)
{
    TTextView *v = TextViewOf(handle);
    if (!v || start < 0 || len < 0 || start > v->TextLength())
        return;
    QTextCursor c(v->document());
    c.setPosition(start);
    const QRect r = v->cursorRect(c);
    const int h = v->viewport()->height();
    // cursorRect is relative to the viewport, so the caret's distance from the middle is added to
    // the scroll value. In a view 400 high scrolled to 1000, a caret at 700 gives 1500 and ends up
    // at 200. Only the start of the range is brought into view.
    if (r.top() < 0 || r.bottom() > h)
        v->verticalScrollBar()->setValue(v->verticalScrollBar()->value() + r.center().y() - h / 2);
}

bool InKeyWindow(QWidget *handle)
{
    TTextView *v = TextViewOf(handle);
    // A handle that is no text view counts as being in the active window.
    if (!v || !v->window())
        return true;
    return v->window()->isActiveWindow();
}

bool ReplaceRange16(QWidget *handle, int start, int len, const QString &text, bool undoable)
{
    TTextView *v = TextViewOf(handle);
    return v && v->ReplaceRange(start, len, text, undoable);
}

void BreakTextUndoCoalescing(QWidget *handle)
{
    if (TTextView *v = TextViewOf(handle))
        v->BreakUndoCoalescing();
}

bool TextUndoRedoInProgress(QWidget *handle)
{
    TTextView *v = TextViewOf(handle);
    return v && v->UndoRedoInProgress();
}

bool RectsMeet(const QRectF &a, const QRectF &b)
{
    // The comparisons are strict, so rectangles that only share an edge, such as 0 to 10 and 10 to
    // 20, do not meet.
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

QPointF ClearPlacement(const QRectF &hit, const QRectF &frame, const QRectF &visible)
{
    // The text gets a border of 8 at the sides and 6 above and below. A frame that stays clear of
    // that is not moved.
    const QRectF r = hit.adjusted(-8, -6, 8, 6);
    if (!RectsMeet(frame, r))
        return frame.topLeft();
    double x = frame.left(), y = frame.top();
    // With the widened text from 294 to 326 and a frame 200 high, the place above starts at 64 and
    // the one below at 356. Above comes first for a frame whose middle is not lower than the
    // text's, otherwise below; then above again, right and left. If nothing fits, the frame stays.
    const double aboveY = r.top() - 30 - frame.height();
    const bool fitsAbove = aboveY >= visible.top();
    const double belowY = r.bottom() + 30;
    const bool fitsBelow = belowY + frame.height() <= visible.bottom();
    if (frame.center().y() <= r.center().y() && fitsAbove)
        y = aboveY;
    else if (fitsBelow)
        y = belowY;
    else if (fitsAbove)
        y = aboveY;
    else if (r.right() + 30 + frame.width() <= visible.right())
        x = r.right() + 30;
    else if (r.left() - 30 - frame.width() >= visible.left())
        x = r.left() - 30 - frame.width();
    else
        return frame.topLeft();
    // The left edge is corrected last, so a frame wider than the screen keeps its left side in
    // view.
    if (x + frame.width() > visible.right())
        x = visible.right() - frame.width();
    if (x < visible.left())
        x = visible.left();
    return {x, y};
}

void MoveWindowClear(QWidget *textHandle, int start, int len, QWidget *window)
{
    TTextView *v = TextViewOf(textHandle);
    // The view's own window is refused, because moving it would carry the text along.
    if (!v || !window || start < 0 || len < 1 || window == v->window())
        return;
    if (start + len > v->TextLength())
        return;
    QTextCursor a(v->document()), b(v->document());
    a.setPosition(start);
    b.setPosition(start + len);
    QRect r = v->cursorRect(a);
    const QRect re = v->cursorRect(b);
    // When the range runs over several lines, only its first line counts, from the start to the
    // right edge of the viewport.
    if (re.top() == r.top())
        r = r.united(re);
    else
        r.setRight(v->viewport()->width());
    if (r.width() <= 0 && r.height() <= 0)
        return;
    // Window frames are in screen coordinates, so the text's rectangle is brought into them before
    // the two are compared.
    const QRectF hit(QRectF(v->viewport()->mapToGlobal(r.topLeft()), QSizeF(r.size())));
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QPointF to = ClearPlacement(hit, QRectF(window->frameGeometry()), QRectF(screen->availableGeometry()));
    window->move(to.toPoint());
}

// ---- Hidden links and pictures ------------------------------------------------

QColor RgbColour(quint32 value) { return QColor(int((value >> 16) & 255), int((value >> 8) & 255), int(value & 255)); }

QTextCharFormat HiddenMarkFormat(bool wholeFont)
{
    // Measured: the smallest pixel size with 1 % letter spacing and no
    // hinting leaves well under a pixel for a long link tag.
    QFont f;
    f.setPixelSize(1);
    f.setLetterSpacing(QFont::PercentageSpacing, 1);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Glyphs no one sees need no shaping: each mark is a run of its own
    // for the layout, and shaping short runs is most of its cost.
    f.setStyleStrategy(QFont::PreferNoShaping);
    QTextCharFormat fmt;
    // With wholeFont the format fixes every font property; otherwise it sets only those given
    // above, and the rest can still come from the surrounding text.
    fmt.setFont(f, wholeFont ? QTextCharFormat::FontPropertiesAll : QTextCharFormat::FontPropertiesSpecifiedOnly);
    fmt.setForeground(QColor(0, 0, 0, 0));
    return fmt;
}

bool InstallLinkLayout(QWidget *handle) { return TextViewOf(handle) != nullptr; }

namespace {
struct CachedPicture {
    QString Key;
    QImage Image;
};
QList<CachedPicture> &PictureCache()
{
    // One list serves the whole process. It has no lock, so it is to be used from one thread.
    static QList<CachedPicture> cache;
    return cache;
}
} // namespace

QImage PictureImage(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile())
        return {};
    // The time of the last change is part of the key, so an edited picture is read anew. Its old
    // entry stays until newer ones push it out.
    const QString key = path + u'|' + QString::number(fi.lastModified().toMSecsSinceEpoch());
    QList<CachedPicture> &cache = PictureCache();
    for (const CachedPicture &c : cache)
        if (c.Key == key)
            return c.Image;
    QImageReader reader(path);
    // Applies the orientation stored in the file, so that width and height are those of the
    // picture as shown.
    reader.setAutoTransform(true);
    const QImage img = reader.read();
    // A failed read is not cached, so the file is tried again at the next call.
    if (img.isNull() || img.width() <= 0 || img.height() <= 0)
        return {};
    // At 48 pictures the one added first goes; being used again does not move an entry back.
    while (cache.size() >= 48)
        cache.removeFirst();
    cache.append({key, img});
    return img;
}

int PictureCacheSize() { return int(PictureCache().size()); }

double PictureDrawHeight(QSize picture, double avail, double fontSize)
{
    // A height of 0 means no picture, and PictureSpotsIn skips such blocks.
    if (picture.width() <= 0 || picture.height() <= 0 || avail <= 20)
        return 0;
    double h = picture.height();
    if (picture.width() > avail)
        h = picture.height() * avail / picture.width();
    // Example: 1200 by 900 in a width of 600 gives 450, and a font size of 12 then limits it to
    // 264.
    h = qMin(h, 22 * fontSize);
    h = qMin(h, 1400.0);
    return h < 1 ? 0 : h;
}

void DrawPictures(TTextView *view, QPainter &painter, const QRectF &viewportRect)
{
    const double hs = view->horizontalScrollBar()->value(), vs = view->verticalScrollBar()->value();
    // The spots are looked up in document coordinates, then each is moved back by the scroll
    // values for drawing.
    const QRectF docRect = viewportRect.translated(hs, vs);
    const TPictureSpots spots = view->PictureSpotsIn(docRect);
    if (spots.isEmpty())
        return;
    const QTextCursor sel = view->textCursor();
    const QColor accent = view->palette().color(QPalette::Highlight);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const TPictureSpot &s : spots) {
        const QRectF r(s.X - hs, s.Y - vs, s.W, s.H);
        if (!RectsMeet(r, viewportRect))
            continue;
        painter.drawImage(r, s.Image);
        // Both ranges leave out their end: a picture's text from 10 to 15 is not touched by a
        // selection that starts at 15.
        if (sel.hasSelection() && sel.selectionStart() < s.Start + s.Length && s.Start < sel.selectionEnd()) {
            QColor fill = accent;
            fill.setAlphaF(0.22f);
            painter.fillRect(r, fill);
            painter.setPen(QPen(accent, 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
        }
    }
    painter.restore();
}
