/*
 * Carries out cut, copy and paste on the control that has the focus, treating a book editor apart
 * from ordinary edit fields. Cut and both pastes pass through Guard first, which may refuse them
 * and prepares the editor; Copy changes no text and skips it. A book editor's selection becomes
 * markup and goes to the clipboard in four forms, and Paste tries the book's own forms first, then
 * falls back step by step to plain text.
 */
#include "EditCommands.h"

#include "MacWriting.h"
#include "StoryPosition.h"
#include "ZadadazeruMemo.h"
#include "nvClipExport.h"
#include "nvCombined.h"
#include "nvPasteImport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

enum TEditOp { eoCut, eoCopy, eoPaste };

// The standard clipboard operation of an edit field; False when the
// control is none.
bool StandardEdit(QWidget *control, TEditOp op)
{
    // The three Qt classes have no common base that declares these slots, so the generic lambda is
    // instantiated once for each.
    auto run = [op](auto *edit) {
        switch (op) {
        case eoCut:
            edit->cut();
            break;
        case eoCopy:
            edit->copy();
            break;
        case eoPaste:
            edit->paste();
            break;
        }
        return true;
    };
    if (auto *line = qobject_cast<QLineEdit *>(control))
        return run(line);
    if (auto *text = qobject_cast<QTextEdit *>(control))
        return run(text);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(control))
        return run(plain);
    return false;
}

bool ClipboardText(QString &text)
{
    const QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *md = cb ? cb->mimeData() : nullptr;
    if (!md || !md->hasText())
        return false;
    text = md->text();
    return true;
}

} // namespace

QString TEditCommands::CopyBookSelection(TZadadazeruMemo *memo) const
{
    if (!memo || memo->SelLength() <= 0)
        return QString();
    QString markup = SelectionMarkup(memo->Text(), memo->SelStart(), memo->SelLength());
    // Dividers exist only while the scene editor shows the combined view; from any other editor
    // the markup is returned as taken.
    if (memo == Ctx.Scene && Ctx.CombinedShown && Ctx.CombinedShown())
        markup = CopyWithoutDividers(markup, Ctx.SceneBreak ? Ctx.SceneBreak() : QString());
    return markup;
}

void TEditCommands::PutBookText(const QString &markup)
{
    PutBookClipboard(MarkupToPlain(markup), markup, MarkupToRtf(markup), MarkupToHtml(markup));
}

// CancelTypingFormat runs before the write check, so it happens even when the command is then
// refused. Stepping over the mark and BeginStoryEdit come after the check, so a refused command
// leaves the caret and the keeper alone.
bool TEditCommands::Guard(QWidget *focus) const
{
    auto *memo = qobject_cast<TZadadazeruMemo *>(focus);
    if (memo)
        memo->CancelTypingFormat();
    if (Ctx.IsBookEditor(focus) && Ctx.WriteBlocked && Ctx.WriteBlocked())
        return false;
    // What is pasted at the start of a marked paragraph goes after the mark.
    if (memo)
        StepOverParagraphMark(memo);
    if (focus && focus == Ctx.Scene && Ctx.Keeper)
        Ctx.Keeper->BeginStoryEdit(false);
    return true;
}

void TEditCommands::Cut()
{
    QWidget *focus = QApplication::focusWidget();
    if (!Guard(focus))
        return;
    if (auto *memo = qobject_cast<TZadadazeruMemo *>(focus)) {
        // The markup is read first because the cut removes the selection it comes from. It goes on
        // the clipboard last, so that the book's four forms are what remains there.
        const QString markup = CopyBookSelection(memo);
        memo->CutSelection();
        if (!markup.isEmpty())
            PutBookText(markup);
        return;
    }
    StandardEdit(focus, eoCut);
}

void TEditCommands::Copy()
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *memo = qobject_cast<TZadadazeruMemo *>(focus)) {
        const QString markup = CopyBookSelection(memo);
        if (!markup.isEmpty()) {
            PutBookText(markup);
            return;
        }
    }
    StandardEdit(focus, eoCopy);
}

void TEditCommands::Paste()
{
    QWidget *focus = QApplication::focusWidget();
    if (!Guard(focus))
        return;
    auto *memo = qobject_cast<TZadadazeruMemo *>(focus);
    if (!memo) {
        StandardEdit(focus, eoPaste);
        return;
    }
    QString markup;
    if (BookClipboardMarkup(markup)) {
        memo->PasteAsWords(markup, true);
        return;
    }
    // The book's own rich text must be recognised before RichPasteText sees it, or it would be
    // converted like text from another program.
    const QByteArray rtf = ClipboardRtf();
    QString text;
    const bool hasText = ClipboardText(text);
    if (IsBookRtf(rtf)) {
        // Our own editor's rich text holds the marks as characters (in a
        // tiny font), so its plain form is the markup itself.
        if (hasText)
            memo->PasteAsWords(text, true);
        else
            memo->paste();
        return;
    }
    if (RichPasteText(rtf, ClipboardHtml(), markup)) {
        memo->PasteAsWords(markup, true);
        return;
    }
    if (hasText) {
        memo->PasteAsWords(text, false);
        return;
    }
    memo->paste();
}

void TEditCommands::PasteMatchStyle()
{
    QWidget *focus = QApplication::focusWidget();
    if (!Guard(focus))
        return;
    QString text;
    // An editor with no text on the clipboard falls through to the ordinary paste, as does any
    // other edit field.
    if (auto *memo = qobject_cast<TZadadazeruMemo *>(focus); memo && ClipboardText(text)) {
        memo->PasteAsWords(text, false);
        return;
    }
    StandardEdit(focus, eoPaste);
}
