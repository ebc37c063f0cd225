// Zoom, the book's look in the editors, the workspace colours and the
// notes column's three layouts.
#include "MainFormFixture.h"

#include "IconBar.h"
#include "OverviewIcons.h"

#include <QStyle>
#include <QStyleFactory>

namespace {

// Each row sets a zoom, checks which of the two commands is enabled, then clicks each from that
// same zoom. At an end of the range the matching command is disabled and its click changes
// nothing: zooming in at 300 stays at 300, zooming out at 75 stays at 75.
TEST_F(MainFormTest, ZoomMovesBetweenTheSteps)
{
    const struct {
        int zoom;
        int in, out;
        bool inEnabled, outEnabled;
    } table[] = {
        {100, 125, 75, true, true},
        {300, 300, 250, false, true},
        {75, 100, 75, true, false},
        {110, 125, 100, true, true}, // between steps: to the neighbours
    };
    TMainForm *f = MakeForm();
    for (const auto &row : table) {
        f->Settings->Zoom = row.zoom;
        f->SetZoom(row.zoom);
        EXPECT_EQ(f->ZoomInItem->isEnabled(), row.inEnabled) << row.zoom;
        EXPECT_EQ(f->ZoomOutItem->isEnabled(), row.outEnabled) << row.zoom;
        EXPECT_EQ(f->ZoomLabel->text(), QString::number(row.zoom) + QLatin1Char('%'));
        f->ZoomInItemClick();
        EXPECT_EQ(f->Settings->Zoom, row.in) << row.zoom;
        // The click above has moved the zoom, from 110 to 125 for instance, so it is put back
        // before zooming out is tried from the same start.
        f->Settings->Zoom = row.zoom;
        f->ZoomOutItemClick();
        EXPECT_EQ(f->Settings->Zoom, row.out) << row.zoom;
    }
    // A zoom beyond the range is clamped, not refused: 1000 becomes 300, the highest step.
    f->SetZoom(1000);
    EXPECT_EQ(f->Settings->Zoom, 300);
    f->ActualSizeItemClick();
    EXPECT_EQ(f->Settings->Zoom, 100);
    f->SetZoom(150);
    // A second settings object reads the stored values, which shows that SetZoom also saves the
    // zoom and does not just change the window's copy.
    TAppSettings stored;
    stored.Load();
    EXPECT_EQ(stored.Zoom, 150);
}

// The expected scene sizes agree with the book's size times 1.25 times the zoom, rounded: 11 at
// 100 gives 13.75, so 14. Notes are two points smaller but stop at 6: size 6 at 75 gives 5.6, so
// 6, and the notes stay at 6 instead of 4. The indent is 35 scaled by the zoom, 26.25 becoming 26.
TEST_F(MainFormTest, TheBooksTypeIsShownAtTheScreenScale)
{
    const struct {
        int fontSize, zoom;
        int scene, notes, indent;
    } table[] = {
        {11, 100, 14, 12, 35},
        {12, 100, 15, 13, 35},
        {12, 200, 30, 28, 70},
        {6, 75, 6, 6, 26},
    };
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel")));
    f->Project->FontName = QStringLiteral("DejaVu Serif");
    for (const auto &row : table) {
        f->Project->FontSize = row.fontSize;
        f->Settings->Zoom = row.zoom;
        // The size and the zoom are set directly on the project and the settings; this call
        // carries both to the editors, so it must come before the checks.
        f->ApplyAppearance();
        EXPECT_EQ(f->SceneMemo->font().pointSize(), row.scene) << row.fontSize << " at " << row.zoom;
        EXPECT_EQ(f->NotesMemo->font().pointSize(), row.notes) << row.fontSize << " at " << row.zoom;
        EXPECT_EQ(f->PlanningMemos[0]->font().pointSize(), row.notes);
        EXPECT_EQ(f->SceneMemo->FirstLineIndent(), row.indent);
    }
    EXPECT_EQ(f->SceneMemo->font().family(), QStringLiteral("DejaVu Serif"));
    f->Settings->Paper = 1;
    f->ApplyAppearance();
    EXPECT_EQ(f->SceneMemo->palette().color(QPalette::Base), QColor(250, 246, 231));
    EXPECT_EQ(f->ScenePaper->palette().color(QPalette::Window), QColor(250, 246, 231));
    EXPECT_EQ(f->SceneMemo->palette().color(QPalette::Text), QColor(Qt::black));
    f->CloseBookItemClick();
    // With the book closed, its typeface must not linger in the editor, which goes back to the
    // default face.
    f->ApplyAppearance();
    EXPECT_EQ(f->SceneMemo->font().family(), QStringLiteral("Times New Roman"));
}

// At 100 a row is 30 pixels high with 13 pixel type; at 150 it is 45, and the type comes to 19.5,
// which lround takes up to 20.
TEST_F(MainFormTest, TheOverviewZoomScalesRowsAndPictures)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Rows")));
    f->show();
    Spin();
    for (int zoom : {100, 150}) {
        f->Settings->OverviewZoom = zoom;
        f->ApplyTreeZoom();
        Spin();
        EXPECT_EQ(f->Tree->iconSize(), QSize(OverviewIconSize(zoom), OverviewIconSize(zoom)));
        EXPECT_EQ(f->Tree->RowHeight, zoom * 30 / 100);
        // The rows as drawn, not only the stored height.
        EXPECT_EQ(f->Tree->visualItemRect(f->Tree->topLevelItem(0)).height(), zoom * 30 / 100);
        EXPECT_EQ(f->Tree->font().pixelSize(), int(std::lround(13 * zoom / 100.0)));
        // An assertion rather than an expectation, because the next line indexes the list.
        ASSERT_EQ(f->TreeImages.size(), 12);
        EXPECT_EQ(f->TreeImages[0].size(), QSize(OverviewIconSize(zoom), OverviewIconSize(zoom)));
    }
}

TEST_F(MainFormTest, TheWorkspaceFollowsTheSystemsLook)
{
    TMainForm *f = MakeForm();
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    // Changing the button colours alone is enough for WorkspaceDark to answer true, as the
    // assertion below confirms before anything else relies on it.
    dark.setColor(QPalette::Button, QColor(40, 40, 44));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    QApplication::setPalette(dark);
    ASSERT_TRUE(WorkspaceDark());
    // The tick is called by hand instead of waited for. The change back to light goes through
    // MainActivate, so both ways of noticing a new palette are covered.
    f->IdleTimerTick();
    EXPECT_TRUE(f->PaletteDark);
    EXPECT_EQ(f->TreePanel->palette().color(QPalette::Window), WorkspaceSidebar());
    EXPECT_EQ(f->StatusBar->palette().color(QPalette::Window), WorkspaceBackground());
    EXPECT_EQ(f->StatusWords->palette().color(QPalette::WindowText), WorkspaceText());
    // The papers keep their colour.
    EXPECT_EQ(f->ScenePaper->palette().color(QPalette::Window), QColor(Qt::white));
    QApplication::setPalette(light);
    f->MainActivate();
    EXPECT_FALSE(f->PaletteDark);
}

// The colour a widget shows at a point of its own.
QColor ShownAt(QWidget *w, const QPoint &at)
{
    // Grabbing paints the widget and its children into a pixmap, so this is the colour really
    // drawn, which can differ from what the palette says.
    return w->grab().toImage().pixelColor(at);
}

// Three changes of look are tried on white and on cream paper, six runs in all, each with a new
// window. Style and palette are restored after each run, so one change does not carry over into
// the next.
TEST_F(MainFormTest, ThePapersStayWhiteOrCreamWhateverTheLookDoesToThePalette)
{
    const QPalette light = QApplication::palette();
    // The name is kept, not the style object, because QApplication deletes the old style when
    // another is set.
    const QString style = QApplication::style()->name();
    QPalette dark;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        dark.setColor(role, QColor(45, 45, 48));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(230, 230, 230));

    const struct {
        const char *name;
        std::function<void()> change;
    } looks[] = {
        {"the application's palette", [&] { QApplication::setPalette(dark); }},
        {"a theme that paints every widget",
         [&] {
             QApplication::setPalette(dark);
             for (QWidget *w : QApplication::allWidgets())
                 w->setPalette(dark);
             QEvent theme(QEvent::ThemeChange);
             // A second pass, after every widget has its dark palette: a handler that puts the
             // paper colour back is then not painted over by the rest of the first loop.
             for (QWidget *w : QApplication::allWidgets())
                 QApplication::sendEvent(w, &theme);
         }},
        {"a change of style", [&] {
             QApplication::setPalette(dark);
             QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
         }},
    };
    const QString book = MakeBook(QStringLiteral("Novel"));
    for (int paper : {0, 1}) {
        const QColor expected = paper == 1 ? QColor(250, 246, 231) : QColor(Qt::white);
        for (const auto &look : looks) {
            SCOPED_TRACE(std::string(look.name) + (paper ? " / cream" : " / white"));
            TMainForm *f = OpenForm(book);
            f->Settings->Paper = paper;
            f->ApplyAppearance();
            f->show();
            Spin(30);
            look.change();
            Spin(30);
            for (TZadadazeruMemo *memo : {f->SceneMemo, f->NotesMemo}) {
                QWidget *page = memo->viewport();
                // The point lies near the bottom right corner, away from the top left, where text
                // begins and a letter could be sampled instead of the paper.
                EXPECT_EQ(ShownAt(page, QPoint(page->width() - 4, page->height() - 4)), expected);
                EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(Qt::black));
                // The viewport is a widget with a palette of its own, and the loop over all
                // widgets reaches it too, so it is checked besides the editor.
                EXPECT_EQ(page->palette().color(QPalette::Text), QColor(Qt::black));
            }
            // The margins around the editors are paper too.
            EXPECT_EQ(ShownAt(f->ScenePaper, QPoint(3, 3)), expected);
            EXPECT_EQ(ShownAt(f->NotesPaper, QPoint(3, 3)), expected);
            EXPECT_EQ(f->PlanningContent->palette().color(QPalette::Window), expected);
            Form.reset();
            QApplication::setStyle(QStyleFactory::create(style));
            QApplication::setPalette(light);
        }
    }
}

TEST_F(MainFormTest, TheNotesColumnHasThreeLayouts)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel")));
    f->show();
    Spin(30);
    f->ShowNode(Child(Child(f->Project->RootNode, 0), 0));
    ASSERT_TRUE(f->Settings->ShowNotes);
    EXPECT_TRUE(f->ShowNotesItem->isChecked());
    // The toggle button changes parent with the layout: it sits in the notes header while the
    // column is shown and in the scene panel once it is hidden, since a hidden parent would hide
    // the button too.
    EXPECT_EQ(f->NotesToggleButton->parentWidget(), f->NotesHeader);
    EXPECT_EQ(f->NotesToggleButton->Icon(), biNotesShown);

    // Widened over the whole work area.
    f->ActiveEditor = f->SceneMemo;
    f->ExpandNotesClick();
    EXPECT_TRUE(f->NotesExpanded);
    EXPECT_FALSE(f->ScenePanel->isVisibleTo(f));
    EXPECT_FALSE(f->RightSplitter->isVisibleTo(f));
    // The tree and its splitter keep their place; the notes take all the width that is left.
    EXPECT_EQ(f->NotesPanel->width(), f->WorkArea->width() - f->WorkArea->TreeWidth - f->LeftSplitter->width());
    EXPECT_EQ(f->NotesExpandButton->Icon(), biNotesShrink);
    EXPECT_EQ(f->ActiveEditor, f->NotesMemo);

    // Hidden while widened; shown again, it comes back side by side.
    f->ShowNotesItemClick();
    EXPECT_FALSE(f->NotesPanel->isVisibleTo(f));
    EXPECT_TRUE(f->ScenePanel->isVisibleTo(f));
    EXPECT_EQ(f->NotesToggleButton->parentWidget(), f->ScenePanel);
    EXPECT_EQ(f->NotesToggleButton->Icon(), biNotesHidden);
    EXPECT_FALSE(f->ShowNotesItem->isChecked());
    EXPECT_EQ(f->ActiveEditor, f->SceneMemo);
    f->ExpandNotesClick(); // nothing while the notes are hidden
    EXPECT_FALSE(f->NotesExpanded);
    f->ShowNotesItemClick();
    EXPECT_FALSE(f->NotesExpanded);
    EXPECT_TRUE(f->ScenePanel->isVisibleTo(f));
    EXPECT_TRUE(f->RightSplitter->isVisibleTo(f));
    // The column returns to its stored width, so widening it has not overwritten NotesWidth.
    EXPECT_EQ(f->NotesPanel->width(), f->WorkArea->NotesWidth);
    TAppSettings stored;
    stored.Load();
    EXPECT_TRUE(stored.ShowNotes);
}

} // namespace
