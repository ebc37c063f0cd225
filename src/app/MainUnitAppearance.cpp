// The window's look and text size: the editors' zoom, the Overview's zoom
// and pictures, the book's font, spacing, heading sizes and paper in every
// editor, the workspace colours that follow the system's light or dark
// look, and the three layouts of the notes column.
#include "MainUnit.h"

#include "Numbers.h"
#include "OverviewIcons.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>

namespace {

// Only the Window role changes, on a copy of the widget's own palette, so its other colours
// survive. Auto-fill has to be switched on as well, since a plain QWidget does not paint its
// background by itself. A null widget is skipped, which lets callers pass optional ones.
void SetBack(QWidget *w, const QColor &colour)
{
    if (!w)
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Labels draw with WindowText and editing widgets with Text, so setting both lets one helper serve
// either kind.
void SetInk(QWidget *w, const QColor &colour)
{
    if (!w)
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
}

void SetPaper(QWidget *w, const QColor &paper)
{
    if (!w)
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, paper);
    p.setColor(QPalette::Base, paper);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Starts from the memo's current font, so weight, slant and the like are kept. The memo must not
// be null and the size must be above zero, as QFont requires; ApplyAppearance's floor of 6 ensures
// that for its calls.
void SetEditorFont(TZadadazeruMemo *memo, const QString &family, int pointSize)
{
    QFont f = memo->font();
    f.setFamily(family);
    f.setPointSize(pointSize);
    memo->setFont(f);
}

// The page itself and the viewport it is painted on, each set in its own
// right: a platform look may hand every widget a palette of its own, and
// the viewport would then no longer take the page's.
void SetEditorPaper(TZadadazeruMemo *memo, const QColor &paper)
{
    if (!memo)
        return;
    for (QWidget *w : {static_cast<QWidget *>(memo), memo->viewport()}) {
        QPalette p = w->palette();
        // Ink is fixed to black because both papers are light, even when the system look is dark
        // and its default text colour would be pale.
        p.setColor(QPalette::Text, Qt::black);
        p.setColor(QPalette::Base, paper);
        p.setColor(QPalette::Window, paper);
        w->setPalette(p);
    }
}

} // namespace

// The user's 100% is drawn at 125% of the nominal size: a zoom of 100 gives 125.0, and a zoom of
// 80 gives exactly 100.0.
double TMainForm::ScreenPercent() const
{
    return Settings->Zoom * 125.0 / 100.0;
}

// The indent is 28 at a screen percent of 100, so a zoom of 100 gives 28 * 1.25 = 35. It depends
// on the zoom and must be set again after each change, which ApplyAppearance does last.
void TMainForm::ApplySceneIndent()
{
    SceneMemo->SetFirstLineIndent(int(RoundHalfEven(28 * ScreenPercent() / 100.0)));
}

// ZoomSteps must be in ascending order, because its ends serve as the limits here and the step
// commands search it in sequence. The label and buttons are refreshed before the comparison, so a
// call with the current zoom still brings them into line without saving or restyling.
void TMainForm::SetZoom(int percent)
{
    percent = std::clamp(percent, ZoomSteps.front(), ZoomSteps.back());
    if (ZoomLabel)
        ZoomLabel->setText(QString::number(percent) + QLatin1Char('%'));
    const bool out = percent > ZoomSteps.front();
    const bool in = percent < ZoomSteps.back();
    ZoomOutItem->setEnabled(out);
    ZoomInItem->setEnabled(in);
    if (ZoomOutButton)
        ZoomOutButton->setEnabled(out);
    if (ZoomInButton)
        ZoomInButton->setEnabled(in);
    if (percent != Settings->Zoom) {
        Settings->Zoom = percent;
        // A failed save is swallowed on purpose: the new zoom still takes effect in the running
        // program.
        try {
            Settings->Save();
        } catch (...) {
        }
        ApplyAppearance();
    }
}

// Takes the first step strictly above the current zoom, so a value lying between two steps moves
// to the next one up. At the top step the loop ends and nothing happens.
void TMainForm::ZoomInItemClick()
{
    for (int step : ZoomSteps)
        if (step > Settings->Zoom) {
            SetZoom(step);
            return;
        }
}

void TMainForm::ZoomOutItemClick()
{
    // Walks backwards to find the largest step below the current zoom; a forward search would jump
    // to the smallest.
    for (auto it = ZoomSteps.rbegin(); it != ZoomSteps.rend(); ++it)
        if (*it < Settings->Zoom) {
            SetZoom(*it);
            return;
        }
}

void TMainForm::ActualSizeItemClick()
{
    SetZoom(100);
}

void TMainForm::ZoomLabelClick()
{
    SetZoom(100);
    AfterBarCommand();
}

int TMainForm::TreePercent() const
{
    return Settings->OverviewZoom;
}

void TMainForm::ApplyTreeZoom()
{
    const int percent = TreePercent();
    QFont f = Tree->font();
    f.setPixelSize(std::max(1, int(RoundHalfEven(TreeFontBase * percent / 100.0))));
    Tree->setFont(f);
    // At 100 percent the indentation is 12 + 8 = 20 and the row height 30; at 50 percent they are
    // 6 + 8 = 14 and 15. The constant 8 does not scale, and the floor of 12 matters only at very
    // small zooms.
    Tree->setIndentation(std::max(12, int(RoundHalfEven(percent * 12 / 100.0)) + 8));
    Tree->RowHeight = int(RoundHalfEven(percent * 30 / 100.0));
    // Icons and their size come before the layout pass, so rows are measured with the new
    // pictures.
    MakeIcons();
    Tree->doItemsLayout();
    Tree->viewport()->update();
}

void TMainForm::MakeIcons()
{
    // The leading :: picks the free function; without it the call would find this member instead.
    TreeImages = ::MakeIcons(TreePercent(), int(Settings->OverviewIconScheme));
    TreeIcons.clear();
    // TreeIcons keeps the order of TreeImages, because IconFor's result is used as an index into
    // it. An index outside the list leaves the item's icon as it was.
    for (const QImage &image : std::as_const(TreeImages))
        TreeIcons.append(QIcon(QPixmap::fromImage(image)));
    const int size = OverviewIconSize(TreePercent());
    Tree->setIconSize(QSize(size, size));
    QTreeWidgetItemIterator it(Tree);
    for (; *it; ++it) {
        const int icon = IconFor(TTreeView::NodeOf(*it));
        if (icon >= 0 && icon < TreeIcons.size())
            (*it)->setIcon(0, TreeIcons.at(icon));
    }
}

void TMainForm::ApplyAppearance()
{
    // An empty folder means no book is open, and the defaults stand in for its settings.
    const bool open = !Project->Folder.isEmpty();
    const QString family = open ? Project->FontName : QStringLiteral("Times New Roman");
    const int fontSize = open ? Project->FontSize : 12;
    const int screenSize = std::max(6, int(RoundHalfEven(fontSize * ScreenPercent() / 100.0)));
    const int spacing = open ? Project->LineSpacing : 115;
    const THeadingScales scales = open ? Project->HeadingScales : DefaultHeadingScales;

    for (TZadadazeruMemo *memo : {SceneMemo, NotesMemo}) {
        memo->SetHeadingScales(scales);
        memo->SetLineSpacing(spacing);
    }
    SetEditorFont(SceneMemo, family, screenSize);
    // Notes are set two points smaller than the scene, except at 8 and below, where they match. A
    // 12 point book at zoom 100 gives 15 for the scene and 13 for the notes.
    const int notesSize = screenSize <= 8 ? screenSize : screenSize - 2;
    SetEditorFont(NotesMemo, family, notesSize);
    if (PlanningContent) {
        for (TZadadazeruMemo *memo : PlanningMemos) {
            memo->BeginUpdateStyle();
            memo->SetHeadingScales(scales);
            memo->SetLineSpacing(spacing);
            SetEditorFont(memo, family, notesSize);
            memo->EndUpdateStyle();
        }
    }
    ApplyPapers();
    if (PlanningLayoutTimer)
        PlanningLayoutTimer->start();
    ApplySceneIndent();
}

QColor TMainForm::PaperColour() const
{
    // Any value other than 1 means white, so an unexpected setting still yields a usable paper.
    return Settings->Paper == 1 ? QColor(250, 246, 231) : QColor(255, 255, 255);
}

void TMainForm::ApplyPapers()
{
    // Cleared before the work starts, so a request made while the papers are being set can queue a
    // fresh pass.
    PapersPending = false;
    const QColor paper = PaperColour();
    SetEditorPaper(SceneMemo, paper);
    SetPaper(ScenePaper, paper);
    SetEditorPaper(NotesMemo, paper);
    SetPaper(NotesPaper, paper);
    if (PlanningContent) {
        SetPaper(PlanningContent, paper);
        SetPaper(PlanningScroll, paper);
        SetPaper(PlanningScroll->viewport(), paper);
        SetInk(GeneralHeading, Qt::black);
        SetInk(StructureHeading, Qt::black);
        for (TPlanningHeading *h : PlanningHeadings)
            SetInk(h, Qt::black);
        for (TZadadazeruMemo *memo : PlanningMemos)
            SetEditorPaper(memo, paper);
    }
}

// Gathers many requests into one pass: the first queues a call on the event loop, and later ones
// return until it has run. Passing this as the context makes Qt drop the call if the form is gone
// by then.
void TMainForm::ApplyPapersLater()
{
    if (PapersPending || FDestroyed)
        return;
    PapersPending = true;
    QMetaObject::invokeMethod(this, [this] { ApplyPapers(); }, Qt::QueuedConnection);
}

// Compares identity, not ancestry: a child of a paper widget does not count unless it is listed
// itself. Viewports are named separately because they are objects of their own.
bool TMainForm::IsPaper(const QObject *obj) const
{
    if (!obj)
        return false;
    if (obj == ScenePaper || obj == NotesPaper || obj == SceneMemo || obj == NotesMemo ||
        obj == SceneMemo->viewport() || obj == NotesMemo->viewport())
        return true;
    if (!PlanningContent)
        return false;
    if (obj == PlanningContent || obj == PlanningScroll || obj == PlanningScroll->viewport())
        return true;
    for (const TZadadazeruMemo *memo : PlanningMemos)
        if (memo && (obj == memo || obj == memo->viewport()))
            return true;
    return false;
}

void TMainForm::ApplyWorkspacePalette()
{
    if (!IconBar)
        return;
    const bool dark = WorkspaceDark();
    // PaletteApplied lets the first call through even if PaletteDark already happens to match.
    // After that, an unchanged look returns early, so widgets created later do not get their
    // colours from a repeat call.
    if (PaletteApplied && dark == PaletteDark)
        return;
    PaletteApplied = true;
    PaletteDark = dark;
    const QColor back = WorkspaceBackground();
    const QColor side = WorkspaceSidebar();
    const QColor text = WorkspaceText();
    const QColor divider = WorkspaceDivider();

    SetBack(centralWidget(), back);
    SetBack(TreePanel, side);
    QPalette tp = Tree->palette();
    tp.setColor(QPalette::Base, side);
    tp.setColor(QPalette::Window, side);
    tp.setColor(QPalette::Text, text);
    tp.setColor(QPalette::Highlight, WorkspaceSelection());
    tp.setColor(QPalette::HighlightedText, text);
    Tree->setPalette(tp);
    MakeIcons();
    SetInk(OverviewLabel, text);

    SetBack(ScenePanel, back);
    SetBack(NotesPanel, back);
    SetBack(NotesHeader, back);
    SetBack(PlanningHeader, back);
    SetInk(SceneLabel, text);
    SetInk(NotesLabel, text);
    SetInk(StructureLabel, text);

    SetBack(LeftSplitter, divider);
    SetBack(RightSplitter, divider);

    SetBack(IconBar, back);
    for (QWidget *row : {IconRow1, IconRow2}) {
        if (!row)
            continue;
        SetBack(row, back);
        for (QFrame *rule : row->findChildren<QFrame *>(QStringLiteral("RowRule")))
            SetBack(rule, divider);
        for (QWidget *w : row->findChildren<QWidget *>())
            w->update();
    }
    // The casts give the list one common element type, which the loop over different button
    // classes needs.
    for (QWidget *w : {static_cast<QWidget *>(FocusReadAloudButton), static_cast<QWidget *>(NotesToggleButton),
                       static_cast<QWidget *>(NotesExpandButton)})
        if (w)
            w->update();
    SetInk(TodayLabel, text);
    SetInk(ZoomLabel, text);

    SetBack(StatusBar, back);
    SetInk(StatusWords, text);
    SetInk(StatusMessage, text);
    SetBack(StatusTopRule, divider);
    SetBack(StatusDivider, divider);
    Tree->viewport()->update();
    // Focus mode stays dark; it gives back the new colours when it ends.
    if (FocusMode)
        ApplyFocusColours();
}

// ---- The notes column ----------------------------------------------------------

void TMainForm::ShowNotesItemClick()
{
    Settings->ShowNotes = !Settings->ShowNotes;
    try {
        Settings->Save();
    } catch (...) {
    }
    ApplyShowNotes();
}

void TMainForm::ExpandNotesClick()
{
    if (!Settings->ShowNotes)
        return;
    if (!NotesExpanded) {
        // The width is noted before the column fills the window, since ApplyShowNotes puts it back
        // on shrinking.
        NotesWidthBeforeExpand = WorkArea->NotesWidth;
        if (PlanningShowing()) {
            // If a restore is already pending, the earlier saved position is kept, not overwritten
            // with the present scroll position.
            if (!PlanningRestoreTop)
                PlanningSavedTop = PlanningScrollTop();
            PlanningRestoreTop = true;
            PlanningContent->hide();
        }
    }
    NotesExpanded = !NotesExpanded;
    ApplyShowNotes();
}

void TMainForm::ApplyShowNotesLater()
{
    // Records a width first, so that a start in the expanded layout has something to shrink back
    // to.
    NotesWidthBeforeExpand = WorkArea->NotesWidth;
    NotesExpanded = Settings->ShowNotes && Settings->NotesExpanded;
    ApplyShowNotes();
}

// Keeps the button 8 pixels from its host's right edge: in a 300 wide header, a 24 wide button
// goes to x = 268. The position comes from the current width, so it must be worked out again when
// the host is resized.
void TMainForm::PlaceNotesToggle()
{
    if (!NotesToggleButton)
        return;
    QWidget *host = NotesToggleButton->parentWidget();
    if (host == NotesHeader)
        NotesToggleButton->move(NotesHeader->width() - NotesToggleButton->width() - 8, 2);
    else if (host == ScenePanel)
        NotesToggleButton->move(ScenePanel->width() - NotesToggleButton->width() - 8, 7);
    NotesToggleButton->raise();
}

void TMainForm::ApplyShowNotes()
{
    const bool shown = Settings->ShowNotes;
    // Hidden notes cannot be expanded, which leaves three layouts: side by side, notes only, scene
    // only.
    if (!shown)
        NotesExpanded = false;
    if (NotesExpanded) {
        RightSplitter->hide();
        ScenePanel->hide();
        WorkArea->NotesFill = true;
        NotesExpandButton->SetIcon(biNotesShrink);
        NotesExpandButton->setToolTip(QStringLiteral("Restore Layout: show the zadadazeru and notes side by side"));
    } else {
        // The width is restored only when leaving the filled layout; otherwise each call would
        // overwrite the column's current width with an old one.
        if (WorkArea->NotesFill) {
            WorkArea->NotesFill = false;
            WorkArea->NotesWidth = NotesWidthBeforeExpand;
        }
        ScenePanel->show();
        NotesExpandButton->SetIcon(biNotesExpand);
        NotesExpandButton->setToolTip(QStringLiteral("Expand Notes: hide the zadadazeru to give notes more room"));
    }
    if (shown) {
        NotesPanel->show();
        RightSplitter->setVisible(!NotesExpanded);
        NotesToggleButton->SetIcon(biNotesShown);
        NotesToggleButton->setToolTip(QStringLiteral("Hide Notes: give the zadadazeru more room"));
        NotesToggleButton->setParent(NotesHeader);
    } else {
        RightSplitter->hide();
        NotesPanel->hide();
        NotesToggleButton->SetIcon(biNotesHidden);
        NotesToggleButton->setToolTip(QStringLiteral("Show Notes: bring back the notes panel"));
        NotesToggleButton->setParent(ScenePanel);
    }
    // Qt hides a widget when setParent moves it, and its position now counts from the new host, so
    // it is placed and shown only after the move.
    PlaceNotesToggle();
    NotesToggleButton->setVisible(!FocusMode);
    // Focus mode overrides the panels shown above, while the menu tick below still follows the
    // stored setting.
    if (FocusMode) {
        NotesPanel->hide();
        RightSplitter->hide();
    }
    ShowNotesItem->setChecked(shown);

    // ActiveEditor must not stay on an editor this layout has just hidden, so it passes to the
    // visible side.
    if (NotesExpanded && ActiveEditor == SceneMemo)
        ActiveEditor = PlanningShowing() ? static_cast<QWidget *>(PlanningMemos[pnPremise]) : NotesMemo;
    if (!shown && (ActiveEditor == NotesMemo || IsPlanningMemo(ActiveEditor)))
        ActiveEditor = SceneMemo;

    // Runs once visibility, NotesFill and NotesWidth are settled, since the layout follows from
    // them.
    WorkArea->Relayout();
    if (!NotesExpanded)
        MainFormResize();
    PlanningResize();
    PlaceWhereChip();
}
