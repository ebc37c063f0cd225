// What the EPUB writer shares with the EPUB text routines.
#pragma once

#include "nvMarkup.h"

#include <QString>

class QXmlStreamWriter;

namespace epubxml {

// Text from the book made ready for the writer: TAB, LF and CR as spaces,
// other codes below 32 dropped, and nothing XML cannot hold.
QString Clean(const QString &text);
// Text with every U+2028 as an empty br element.
void WriteText(QXmlStreamWriter &w, const QString &text);
// The runs of one paragraph; InertLinks writes data-url in place of href.
void WriteRuns(QXmlStreamWriter &w, const TFmtRuns &runs, bool colours, bool sizes, bool inertLinks);
void WriteDropCapRuns(QXmlStreamWriter &w, const TFmtRuns &runs, int prefixBytes, bool colours, bool inertLinks);
QString Hex6(quint32 rgb);

} // namespace epubxml
