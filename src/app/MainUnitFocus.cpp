// Focus mode: the window goes full screen and dark grey, everything but the
// scene editor is hidden, and the editor stands in a centred column. Leaving
// puts back the panes, the colours and the window state the writer had.
#include "MainUnit.h"

#include "MacItemDrag.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

constexpr int FocusColumnWidth = 900;

const QColor FocusGrey(38, 38, 38);

QColor BackOf(const QWidget *w)
{
    return w->palette().color(QPalette::Window);
}

void PaintBack(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

QString FocusLeaveHint(const QKeySequence &focusShortcut)
{
    return QStringLiteral("Back to the usual layout  (") +
           QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText) + QStringLiteral(", or ") +
           focusShortcut.toString(QKeySequence::NativeText) + QStringLiteral(")");
}

int FocusMargin(int clientWidth)
{
    return std::max(0, (clientWidth - FocusColumnWidth) / 2);
}

void TMainForm::FocusModeClick()
{
    if (FocusMode || !Project->Folder.isEmpty())
        SetFocusMode(!FocusMode);
    // The checkable item ticks itself when chosen; it follows the mode.
    if (FocusModeItem)
        FocusModeItem->setChecked(FocusMode);
}

void TMainForm::SetFocusMode(bool on)
{
    if (on == FocusMode)
        return;
    FocusMode = on;
    if (FocusModeItem) {
        FocusModeItem->setChecked(on);
        FocusModeItem->setEnabled(on || !Project->Folder.isEmpty());
    }
    // One repaint for the whole change, also when a step throws.
    setUpdatesEnabled(false);
    struct Resume {
        QWidget *window;
        ~Resume() { window->setUpdatesEnabled(true); }
    } resume{this};

    if (on) {
        NotesExpanded = false;
        for (QWidget *w : {TreePanel, static_cast<QWidget *>(LeftSplitter), StatusBar, IconBar,
                           static_cast<QWidget *>(SceneLabel)})
            if (w)
                w->hide();
        FocusBar->show();
        ApplyFocusColours();
        ApplyShowNotes();
        ShowPeopleBar(ShownNode);
        ApplyFocusMargins();
        FocusSavedState = windowState();
        setWindowState((FocusSavedState & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    } else {
        setWindowState(FocusSavedState);
        PaintBack(centralWidget(), FocusSavedWindowColour);
        PaintBack(ScenePanel, FocusSavedSceneColour);
        FocusBar->hide();
        WorkArea->SceneMargin = 0;
        for (QWidget *w : {IconBar, TreePanel, static_cast<QWidget *>(LeftSplitter), StatusBar,
                           static_cast<QWidget *>(SceneLabel)})
            if (w)
                w->show();
        ApplyShowNotes();
        ShowPeopleBar(ShownNode);
        WorkArea->Relayout();
    }
    // The chip lives in the heading: it goes and comes back with it.
    UpdateWhereChip(true);
    if (SceneMemo->isEnabled() && SceneMemo->isVisibleTo(this))
        SceneMemo->setFocus();
}

void TMainForm::ApplyFocusMargins()
{
    if (!FocusMode)
        return;
    WorkArea->SceneMargin = FocusMargin(width());
    WorkArea->Relayout();
}

void TMainForm::ApplyFocusColours()
{
    FocusSavedWindowColour = BackOf(centralWidget());
    FocusSavedSceneColour = BackOf(ScenePanel);
    PaintBack(centralWidget(), FocusGrey);
    PaintBack(ScenePanel, FocusGrey);
    // The bar lies on the page but belongs to the room around it.
    PaintBack(FocusBar, FocusGrey);
}

bool TMainForm::FocusKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && TrackingOverviewDrag(Tree)) {
        CancelOverviewDrag(Tree);
        return true;
    }
    if (FocusMode && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        SetFocusMode(false);
        return true;
    }
    return false;
}
