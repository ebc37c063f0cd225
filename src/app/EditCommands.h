// The Edit menu's Cut, Copy, Paste and Paste and Match Style for whatever
// control has the focus. A book editor copies its selection as the book's
// own markup together with RTF, HTML and plain text for other programs, and
// pastes the book's markup first, then rich text turned into markup, then
// plain text; any other edit field gets its standard clipboard operation.
#pragma once

#include "FormatCommands.h"

#include <QString>

class TEditCommands
{
public:
    explicit TEditCommands(const TEditorContext &context) : Ctx(context) {}

    // The self-contained markup of the editor's selection ('' for none);
    // from the combined view the divider lines between items become the
    // book's scene-break line.
    QString CopyBookSelection(TZadadazeruMemo *memo) const;
    // The four flavours of the markup on the clipboard.
    static void PutBookText(const QString &markup);

    void Cut();
    void Copy();
    void Paste();
    void PasteMatchStyle();

private:
    // The shared start of Cut and the pastes; False when the command must
    // do nothing (a book editor of a write-blocked book).
    bool Guard(QWidget *focus) const;

    TEditorContext Ctx;
};
