/*
 * Applies formatting to one editor picked through the context's callbacks. A command gets its
 * target from ChooseEditor, passes that editor's text and selection to a markup routine, and goes
 * on to ApplyEdit when the routine reports a change. With a bare caret, FormatSelection instead
 * sets a typing format and skips that path. FormatStateBits is the read side, with a one-entry
 * cache for selections.
 */
#include "FormatCommands.h"

#include "MacDisplay.h"
#include "StoryPosition.h"
#include "ZadadazeruMemo.h"

#include <QApplication>
#include <QTextCursor>

bool TEditorContext::IsBookEditor(const QObject *obj) const
{
    // The null test comes first so that a null object cannot match an unset Scene or Notes.
    // IsPlanning is tested before the call because calling an empty std::function throws.
    return obj && (obj == Scene || obj == Notes || (IsPlanning && IsPlanning(obj)));
}

TZadadazeruMemo *TEditorContext::FocusedBookEditor() const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return nullptr;
    if (focus == Scene)
        return Scene;
    // The cast gives null when a planning widget is not a memo, so callers get no editor then.
    if (IsPlanning && IsPlanning(focus))
        return qobject_cast<TZadadazeruMemo *>(focus);
    if (focus == Notes)
        return Notes;
    return nullptr;
}

TZadadazeruMemo *TFormatCommands::ChooseEditor(bool alwaysFallBack) const
{
    if (Ctx.WriteBlocked && Ctx.WriteBlocked())
        return nullptr;
    TZadadazeruMemo *editor = Ctx.FocusedBookEditor();
    // Without BarCommand or alwaysFallBack, a command does nothing while the focus is outside the
    // book editors.
    if (!editor && (BarCommand || alwaysFallBack) && Ctx.LastEditor) {
        editor = Ctx.LastEditor();
        if (!Ctx.IsBookEditor(editor))
            editor = nullptr;
    }
    // The remembered editor may since have been hidden, disabled or made read-only, so it passes
    // the same tests as a focused one.
    if (!editor || !editor->isEnabled() || !editor->isVisible() || editor->focusPolicy() == Qt::NoFocus ||
        editor->isReadOnly())
        return nullptr;
    return editor;
}

void TFormatCommands::FormatSelection(int kind, int value)
{
    TZadadazeruMemo *editor = ChooseEditor(false);
    if (!editor)
        return;
    const int selStart = editor->SelStart();
    const int selLength = editor->SelLength();
    if (selLength == 0) {
        // Kind 0 alone works without a selection; colours and highlights ask for one.
        if (kind == 0) {
            editor->setFocus();
            // A format chosen before a hidden paragraph mark belongs to the
            // text typed after it.
            StepOverParagraphMark(editor);
            editor->ToggleTypingFormat(quint32(value));
            if (Ctx.FormatStateChanged)
                Ctx.FormatStateChanged();
        } else if (Ctx.Say) {
            Ctx.Say(QStringLiteral("Select some words first."));
        }
        return;
    }
    // A divider inside the selection means it reaches across items of the combined text, so it is
    // refused before any markup is computed.
    if (editor == Ctx.Scene && Ctx.CombinedShown && Ctx.CombinedShown() &&
        editor->textCursor().selectedText().contains(DividerLine())) {
        if (Ctx.Say)
            Ctx.Say(QStringLiteral("Select words within one scene."));
        return;
    }
    const QString text = editor->Text();
    int newStart = selStart, newLength = selLength;
    bool changed = false;
    QString message;
    QString markup;
    switch (kind) {
    case 0:
        markup = ToggleFormat(text, selStart, selLength, quint32(value), newStart, newLength, changed, message);
        break;
    case 1:
        markup = SetTextColour(text, selStart, selLength, value, newStart, newLength, changed, message);
        break;
    case 2:
        markup = SetHighlight(text, selStart, selLength, value, newStart, newLength, changed, message);
        break;
    default:
        return;
    }
    if (changed)
        ApplyEdit(editor, markup, newStart, newLength, true);
    else if (!message.isEmpty() && Ctx.Say)
        Ctx.Say(message);
}

void TFormatCommands::MarkParagraphs(TParaMark mark, bool toggle, bool firstLineOnly, bool headingStyle,
                                     bool alignedOnly)
{
    TZadadazeruMemo *editor = ChooseEditor(false);
    if (!editor)
        return;
    int newStart = 0, newLength = 0;
    bool changed = false;
    const QString markup = ApplyParagraphMark(editor->Text(), editor->SelStart(), editor->SelLength(), mark, toggle,
                                              newStart, newLength, changed, firstLineOnly, headingStyle, alignedOnly);
    if (changed)
        ApplyEdit(editor, markup, newStart, newLength, true);
}

void TFormatCommands::IndentSelection(int delta)
{
    TZadadazeruMemo *editor = ChooseEditor(true);
    if (!editor)
        return;
    int newStart = 0, newLength = 0;
    bool changed = false;
    const QString markup =
        IndentParagraphs(editor->Text(), editor->SelStart(), editor->SelLength(), delta, newStart, newLength, changed);
    // The fallback may have picked an editor without the focus; it receives it only once the edit
    // is in.
    if (changed && ApplyEdit(editor, markup, newStart, newLength, false))
        editor->setFocus();
}

bool TFormatCommands::ApplyEdit(TZadadazeruMemo *editor, const QString &markup, int selStart, int selLength,
                                bool afterFormat)
{
    // Announced before the text changes, so a refused edit has to cancel it below.
    if (editor == Ctx.Scene && Ctx.Keeper)
        Ctx.Keeper->BeginStoryEdit(true);
    // Read before the edit and restored last, after the AfterFormatEdit callback, so that neither
    // leaves the view moved.
    const double top = GetScrollTop(editor);
    if (!editor->ApplyFormatEdit(markup, selStart, selLength, true)) {
        if (Ctx.Keeper)
            Ctx.Keeper->CancelStoryPosition();
        return false;
    }
    if (afterFormat && Ctx.AfterFormatEdit)
        Ctx.AfterFormatEdit();
    if (Ctx.Keeper)
        Ctx.Keeper->KeepScroll(editor, top);
    return true;
}

quint32 TFormatCommands::FormatStateBits() const
{
    TZadadazeruMemo *editor = Ctx.FocusedBookEditor();
    if (!editor || editor->isReadOnly())
        return 0;
    const QTextCursor c = editor->textCursor();
    // With a caret the answer depends on its paragraph and on a typing
    // format, which no edit marks: always asked afresh.
    if (!c.hasSelection())
        return editor->CurrentFormatBits();
    // The serial is part of the key because an edit can change formats under an unchanged range:
    // 10 to 25 asked twice at one serial is computed once, but again after the serial moves. The
    // initial null Editor forces the first computation.
    TSelectionFormat &last = FLastSelection;
    if (last.Editor != editor || last.Serial != editor->EditSerial() || last.Start != c.selectionStart() ||
        last.End != c.selectionEnd()) {
        last.Editor = editor;
        last.Serial = editor->EditSerial();
        last.Start = c.selectionStart();
        last.End = c.selectionEnd();
        last.Bits = editor->CurrentFormatBits();
    }
    return last.Bits;
}
