// The peer of the benchmarks that show or edit text: Qt's own editor, with
// no undo and plain text only, given the font and size of one of ours and
// lines as long as its lines, so that both lay out the same lines; for keys,
// also each paragraph's spacing and margins as ours shows them.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

inline void MakeBare(QTextEdit *bare)
{
    bare->setAcceptRichText(false);
    bare->document()->setUndoRedoEnabled(false);
}

inline void MatchLines(QTextEdit *bare, const QTextEdit *ours)
{
    bare->setFont(ours->font());
    // A scroll bar shown throughout keeps the line length from changing
    // with the text's height.
    bare->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    bare->resize(ours->size());
    QApplication::processEvents();
    const int wide = qRound(ours->document()->textWidth());
    bare->resize(bare->width() + wide - bare->viewport()->width(), bare->height());
    QApplication::processEvents();
}

// Gives each paragraph of BARE, which holds the same text as OURS, the
// paragraph format ours shows it with (its line spacing above all), so that
// an edit makes both lay out lines of the same height and shape. Outside
// any timing: the formats are the look of the text, not part of a key.
inline void MatchBlocks(QTextEdit *bare, const QTextEdit *ours)
{
    QTextCursor c(bare->document());
    c.beginEditBlock();
    QTextBlock b = bare->document()->begin();
    for (QTextBlock o = ours->document()->begin(); o.isValid() && b.isValid(); o = o.next(), b = b.next()) {
        if (b.blockFormat() == o.blockFormat())
            continue;
        c.setPosition(b.position());
        c.setBlockFormat(o.blockFormat());
    }
    c.endEditBlock();
    bare->document()->documentLayout()->documentSize();
    QApplication::processEvents();
}
