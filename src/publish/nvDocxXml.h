// WordprocessingML pieces shared by the body writer and the package writer.
// Property lists are always written in schema order: Word refuses a document
// whose paragraph or run properties come in another order.
#pragma once

#include <QString>
#include <QtGlobal>

class QXmlStreamWriter;

namespace docxxml {

inline const QString WordNs = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
inline const QString RelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
inline const QString DrawingNs =
    QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");

// Paragraph properties; a field left at its "unset" value is not written.
struct ParaProps
{
    QString Style;
    bool KeepNext = false;
    bool PageBreakBefore = false;
    bool RuleAbove = false;      // a top border in the rule colour
    int Before = -1;
    int After = -1;
    int Line = -1;               // with line rule "auto"
    int IndentLeft = -1;
    int FirstLine = -1;
    QString Align;               // "center", "right", "left"
    int Outline = -1;
};

// Run properties of the few fixed runs the writer makes itself.
struct RunProps
{
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    QString Colour;              // six hex digits
    int HalfPoints = 0;          // 0 = not written
    QString Highlight;           // a word-processor highlight name
    QString ShadeFill;           // six hex digits
    bool Present = false;        // write w:rPr even when it stays empty
};

// Codes 0-8 and 10-31 dropped, TAB as a space; what every text from the
// book becomes before it is written.
QString Clean(const QString &text);

void WritePPr(QXmlStreamWriter &w, const ParaProps &p);
void WriteRPr(QXmlStreamWriter &w, const RunProps &r);
// A run of cleaned text with xml:space "preserve"; nothing for an empty text.
void WriteTextRun(QXmlStreamWriter &w, const QString &text, const RunProps &r);
// The run of a markup format word (colours and highlights only when kept).
void WriteFormattedRun(QXmlStreamWriter &w, const QString &text, quint32 fmt, bool keepColours);
// A paragraph holding one plain run.
void WritePlainPara(QXmlStreamWriter &w, const ParaProps &p, const QString &text);
// Attribute "w:val" etc. on an empty element.
void WriteVal(QXmlStreamWriter &w, const QString &element, const QString &value);

} // namespace docxxml
