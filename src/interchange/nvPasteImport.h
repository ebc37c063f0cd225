// Rich paste: the RTF or HTML that other programs put on the clipboard,
// turned into the markup of the book's editors. Italic, bold, underline,
// paragraph breaks and centred or right-aligned paragraphs are kept; the
// mark characters of the pasted text are escaped so that they stay literal.
// Pure conversions; malformed input never raises.
#pragma once

#include <QByteArray>
#include <QString>

// Markup from the clipboard's RTF, or from its HTML when the RTF is missing
// or gives nothing. True when the markup holds more than white space.
bool RichPasteText(const QByteArray &rtf, const QByteArray &html, QString &markup);
QString RtfPasteText(const QByteArray &rtf);
// The HTML is read as UTF-8.
QString HtmlPasteText(const QByteArray &html);
// True for RTF that this program's own editor wrote: its hidden marks are in
// a half-point font, which RTF writes as "\fs1".
bool IsBookRtf(const QByteArray &rtf);
