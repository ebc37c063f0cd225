// What the planning page needs of its editors' text layout: how tall an
// editor's text is at the editor's present width, keeping the text's width
// in step with the editor while the page is laid out, redrawing, and
// showing or hiding a view. Every routine ignores a null view.
#pragma once

class QWidget;

// The height the text of a text editor takes when laid out at the editor's
// width, with the document's own margins and an empty last line after a
// final line break; -1 for a view that is not a text editor.
double TextContentHeight(QWidget *view);

// After an editor was moved or resized: fits its text to the width and
// redraws it.
void RefreshPlanningMemo(QWidget *view);

// After the page was laid out: redraws a container.
void RefreshPlanningView(QWidget *view);

void SetPlanningViewVisible(QWidget *view, bool visible);
