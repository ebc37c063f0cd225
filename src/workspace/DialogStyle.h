// The look the dialogs share: workspace colours on forms and panels, a softer
// ink for remarks, bold section labels, texts shortened or wrapped to a width,
// and TWrappedResults, a list whose rows each show a text over three lines on
// alternating papers.
#pragma once

#include <QColor>
#include <QListWidget>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;
class TCanvas;

QColor DetailInk();
// Rows alternate papers, the first row (index 0) being even.
QColor ListPaper(bool odd);

void StyleDialog(QWidget *form);
// The panel keeps its own colours instead of its parent's.
void StylePanel(QWidget *panel);
void DetailText(QLabel *label);
void SectionText(QLabel *label);

// S when it fits Width on the canvas; else the longest prefix in whole code
// points that fits with "…" after it, trailing blanks dropped.
QString FittingText(const TCanvas &canvas, const QString &s, int width);
// S word-wrapped over at most Lines lines of equal height inside Rect; the
// last line ends in "…" when the text goes on.
void DrawLines(TCanvas &canvas, const QRect &rect, const QString &s, int lines);

constexpr int WrappedResultsRowHeight = 72;
// Where a row's text goes: the row cut at the client width, then inset.
QRect ResultTextRect(const QRect &row, int clientWidth);

class TWrappedResults : public QListWidget
{
    Q_OBJECT

public:
    explicit TWrappedResults(QWidget *owner = nullptr);

    // Paints row Index into its rectangle; rows outside the list are skipped.
    void DrawItem(TCanvas &canvas, int index, const QRect &rect, bool selected);
};
