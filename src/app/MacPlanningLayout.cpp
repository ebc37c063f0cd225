// Qt lays a text editor's document out at the editor's viewport width, but a
// viewport follows its editor only once the editor handles its resize, which
// a hidden or freshly moved editor has not done yet. So the width is taken
// from the editor's own size here, and the document is laid out at it.
#include "MacPlanningLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace {

QTextEdit *TextViewOf(QWidget *view)
{
    return qobject_cast<QTextEdit *>(view);
}

// The width the text gets inside the editor: the editor less its frame and
// margins, and less a vertical scroll bar that is showing.
int ContentWidth(QTextEdit *edit)
{
    int width = edit->maximumViewportSize().width();
    const QScrollBar *bar = edit->verticalScrollBar();
    if (edit->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && bar && bar->isVisibleTo(edit))
        width -= bar->sizeHint().width();
    return width;
}

void FitTextContainer(QWidget *view)
{
    QTextEdit *edit = TextViewOf(view);
    if (!edit)
        return;
    const int width = ContentWidth(edit);
    if (width <= 0)
        return;
    if (edit->lineWrapMode() != QTextEdit::WidgetWidth)
        edit->setLineWrapMode(QTextEdit::WidgetWidth);
    QTextDocument *doc = edit->document();
    if (std::abs(doc->textWidth() - width) > 0.5)
        doc->setTextWidth(width);
}

void Refresh(QWidget *view)
{
    if (!view)
        return;
    view->update();
    if (auto *area = qobject_cast<QAbstractScrollArea *>(view))
        area->viewport()->update();
}

} // namespace

double TextContentHeight(QWidget *view)
{
    QTextEdit *edit = TextViewOf(view);
    if (!edit || !edit->document() || !edit->document()->documentLayout())
        return -1;
    FitTextContainer(view);
    // The document's size lays the whole text out first.
    return edit->document()->documentLayout()->documentSize().height();
}

void RefreshPlanningMemo(QWidget *view)
{
    FitTextContainer(view);
    Refresh(view);
}

void RefreshPlanningView(QWidget *view)
{
    Refresh(view);
}

void SetPlanningViewVisible(QWidget *view, bool visible)
{
    if (view)
        view->setVisible(visible);
}
