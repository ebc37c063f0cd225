// The peer of the benchmarks that show or edit text: Qt's own editor, with
// no undo and plain text only, given the font and size of one of ours and
// lines as long as its lines, so that both lay out the same lines.
#pragma once

#include <QApplication>
#include <QScrollBar>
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
