// Markup to the public flavours that Cut and Copy put on the clipboard
// beside the book's own markup: plain text, RTF and HTML. Another program
// that pastes them gets the paragraphs, their alignment, block indents,
// headings, italic, bold, underline, the five text colours, the five
// highlights and links. Text sizes, the book's font and the meaning of
// picture, divider and numbered lines are not carried. Pure functions.
#pragma once

#include <QByteArray>
#include <QString>

// The visible text with every mark removed, LF between paragraphs.
QString MarkupToPlain(const QString &markup);
// An RTF document in 7-bit ASCII (Times New Roman, 12 points); never empty.
QByteArray MarkupToRtf(const QString &markup);
// An HTML fragment: a charset meta element and one element per line.
QString MarkupToHtml(const QString &markup);
