// Focus mode in a shown window: what it hides, its dark centred column, the
// keys and button that leave it, and the layout and window state it gives
// back.
#include "MainFormFixture.h"

#include <QPushButton>

namespace {

const QColor Grey(38, 38, 38);

// This reads the colour set in the palette and not painted pixels, so it works without rendering
// the widget.
QColor BackOf(const QWidget *w)
{
    return w->palette().color(QPalette::Window);
}

TEST(FocusTexts, TheColumnIsCentredAndTheHintNamesTheKeys)
{
    // The margin is half of what exceeds 900: (1440 - 900) / 2 = 270. The odd pixel of 1441 is
    // dropped, 901 gives 0, and narrower windows give 0 and not a negative margin.
    const struct {
        int width, margin;
    } table[] = {{1440, 270}, {1441, 270}, {901, 0}, {900, 0}, {850, 0}, {0, 0}};
    for (const auto &row : table)
        EXPECT_EQ(FocusMargin(row.width), row.margin) << row.width;
    EXPECT_EQ(FocusLeaveHint(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)),
              QStringLiteral("Back to the usual layout  (Esc, or Ctrl+Shift+F)"));
}

class FocusTest : public MainFormTest
{
protected:
    // Opens a book with one chapter and one scene and leaves that scene shown in a visible window,
    // which the checks on visibility and keyboard focus depend on.
    TMainForm *Shown()
    {
        TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
            b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("Words."));
        }));
        f->show();
        Spin(30);
        f->RebuildTree(Child(Child(f->Project->RootNode, 0), 0));
        Spin();
        return f;
    }
};

TEST_F(FocusTest, WithoutABookTheItemDoesNothing)
{
    TMainForm *f = MakeForm();
    f->show();
    Spin(30);
    EXPECT_FALSE(f->FocusModeItem->isEnabled());
    // Both ways in are tried, the action itself and its shortcut, and neither may get past the
    // disabled state.
    f->FocusModeItem->trigger();
    QTest::keyClick(f, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(f->FocusMode);
    EXPECT_FALSE(f->FocusModeItem->isChecked());
    EXPECT_TRUE(f->TreePanel->isVisible());
    EXPECT_FALSE(f->isFullScreen());
}

TEST_F(FocusTest, TheShortcutMakesAFullScreenDarkRoomWithACentredColumn)
{
    TMainForm *f = Shown();
    // The usual colours are noted before the mode starts, to be compared once it has ended.
    const QColor window = BackOf(f->centralWidget());
    const QColor pane = BackOf(f->ScenePanel);
    // The keyboard focus starts in the tree, so finding it in the editor later shows that the mode
    // moved it.
    f->Tree->setFocus();
    QTest::keyClick(f->Tree, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    Spin(30);
    ASSERT_TRUE(f->FocusMode);
    EXPECT_TRUE(f->FocusModeItem->isChecked());
    EXPECT_TRUE(f->isFullScreen());
    // The casts give all entries one type, without which the braced list would not compile.
    for (QWidget *hidden : {f->TreePanel, static_cast<QWidget *>(f->LeftSplitter), f->StatusBar, f->IconBar,
                            static_cast<QWidget *>(f->SceneLabel), f->NotesPanel,
                            static_cast<QWidget *>(f->RightSplitter), static_cast<QWidget *>(f->NotesToggleButton)})
        EXPECT_FALSE(hidden->isVisible()) << hidden->metaObject()->className();
    EXPECT_TRUE(f->FocusBar->isVisible());
    EXPECT_TRUE(f->LeaveFocusButton->isVisible());
    EXPECT_EQ(f->FocusBar->height(), 34);
    // QRect::right() is the last pixel inside the rectangle, so this leaves 3 pixels free at the
    // bar's right end.
    EXPECT_EQ(f->LeaveFocusButton->geometry().right(), f->FocusBar->width() - 4);
    if (f->FocusReadAloudButton) {
        EXPECT_TRUE(f->FocusReadAloudButton->isVisible());
        // Adding 1 gives the first pixel past the button, and 4 more is the gap before the leave
        // button.
        EXPECT_EQ(f->FocusReadAloudButton->geometry().right() + 1 + 4, f->LeaveFocusButton->x());
    }
    EXPECT_EQ(BackOf(f->centralWidget()), Grey);
    EXPECT_EQ(BackOf(f->ScenePanel), Grey);
    // The bar over the column is part of the dark room, not of the page.
    EXPECT_EQ(f->FocusBar->grab().toImage().pixelColor(8, 17), Grey);
    EXPECT_TRUE(f->SceneMemo->hasFocus());

    // The column: at most 900 pixels, centred, also after a resize.
    for (int width : {1440, 1000, 850}) {
        f->resize(width, 700);
        Spin();
        // The margin is taken from the width the window really has, in case the resize was not
        // granted in full. At 1440, 1000 and 850 it is 270, 50 and 0.
        const int margin = FocusMargin(f->width());
        EXPECT_EQ(f->ScenePanel->x(), margin) << width;
        EXPECT_EQ(f->ScenePanel->width(), f->WorkArea->width() - 2 * margin) << width;
    }
    f->resize(1440, 700);
    Spin();
    EXPECT_EQ(f->ScenePanel->geometry(), QRect(270, 0, 900, f->WorkArea->height()));

    // Typing still goes to the text.
    QTest::keyClicks(f->SceneMemo, QStringLiteral("x"));
    EXPECT_TRUE(f->ShownNode->Text().contains(QLatin1Char('x')));

    // Escape with Shift stays; Escape alone leaves.
    QTest::keyClick(f->SceneMemo, Qt::Key_Escape, Qt::ShiftModifier);
    // The mode must survive Shift+Escape, or the plain Escape below would prove nothing.
    EXPECT_TRUE(f->FocusMode);
    QTest::keyClick(f->SceneMemo, Qt::Key_Escape);
    Spin(30);
    EXPECT_FALSE(f->FocusMode);
    EXPECT_FALSE(f->FocusModeItem->isChecked());
    EXPECT_FALSE(f->isFullScreen());
    for (QWidget *back : {f->TreePanel, static_cast<QWidget *>(f->LeftSplitter), f->StatusBar, f->IconBar,
                          static_cast<QWidget *>(f->SceneLabel), f->NotesPanel})
        EXPECT_TRUE(back->isVisible()) << back->metaObject()->className();
    EXPECT_FALSE(f->FocusBar->isVisible());
    EXPECT_EQ(BackOf(f->centralWidget()), window);
    EXPECT_EQ(BackOf(f->ScenePanel), pane);
    // The pane is back beside the tree and its splitter, so the margin of the column is gone.
    EXPECT_EQ(f->ScenePanel->x(), f->TreePanel->width() + f->LeftSplitter->width());
    EXPECT_TRUE(f->SceneMemo->hasFocus());
}

TEST_F(FocusTest, TheButtonLeavesAndTheWindowGetsItsStateBack)
{
    TMainForm *f = Shown();
    // The window is maximized before the mode starts, so leaving must return to that state and not
    // to a normal window.
    f->showMaximized();
    Spin(30);
    ASSERT_TRUE(f->isMaximized());
    f->FocusModeItem->trigger();
    Spin(30);
    ASSERT_TRUE(f->isFullScreen());
    QTest::mouseClick(f->LeaveFocusButton, Qt::LeftButton);
    Spin(30);
    EXPECT_FALSE(f->FocusMode);
    EXPECT_TRUE(f->isMaximized());
    EXPECT_FALSE(f->isFullScreen());

    // Hidden notes stay hidden; shown notes come back.
    f->Settings->ShowNotes = false;
    f->ApplyShowNotes();
    // The first trigger enters and the second leaves. Leaving must follow the notes setting and
    // not simply show everything again.
    f->FocusModeItem->trigger();
    f->FocusModeItem->trigger();
    EXPECT_FALSE(f->NotesPanel->isVisible());
    // This turns the notes on outside the mode. Entering then hides them without losing the
    // setting, so leaving brings them back.
    f->ShowNotesItem->trigger();
    f->FocusModeItem->trigger();
    EXPECT_FALSE(f->NotesPanel->isVisible());
    f->FocusModeItem->trigger();
    EXPECT_TRUE(f->NotesPanel->isVisible());
}

TEST_F(FocusTest, ALookChangeKeepsTheRoomDarkAndClosingTheBookLeavesIt)
{
    TMainForm *f = Shown();
    f->FocusModeItem->trigger();
    // The idle tick's palette check after the system changed its look.
    f->PaletteApplied = false;
    f->ApplyWorkspacePalette();
    EXPECT_EQ(BackOf(f->centralWidget()), Grey);
    EXPECT_EQ(BackOf(f->ScenePanel), Grey);
    // The book is closed from within the mode. Its menu item is disabled without a book, so the
    // mode has to end along with it.
    f->CloseBookItemClick();
    EXPECT_FALSE(f->FocusMode);
    EXPECT_FALSE(f->FocusModeItem->isEnabled());
    EXPECT_FALSE(f->isFullScreen());
    EXPECT_NE(BackOf(f->centralWidget()), Grey);
    EXPECT_TRUE(f->TreePanel->isVisible());
}

TEST_F(FocusTest, TheWindowSavedInFocusModeIsTheWritersOwn)
{
    TMainForm *f = Shown();
    f->showNormal();
    Spin(30);
    // The size is noted while the window is normal, since geometry() would give the full screen's
    // size later.
    const QRect normal = f->geometry();
    f->FocusModeItem->trigger();
    Spin(30);
    // Saving happens while the window still fills the screen. The stored size must be the one from
    // before, and full screen must not be stored as maximized.
    f->SaveWindow();
    EXPECT_FALSE(f->Settings->WindowMaximized);
    EXPECT_EQ(f->Settings->WindowWidth, normal.width());
    EXPECT_EQ(f->Settings->WindowHeight, normal.height());
}

} // namespace
