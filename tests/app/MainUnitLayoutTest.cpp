// The menus made in code, the order of the Overview popup and the Book
// menu, and the three panes' widths under splitters and resizing.
#include "MainFormFixture.h"

#include "SplashUnit.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>

namespace {

// Hidden actions are skipped and a separator is written as "-", so a test can compare a whole menu
// with a plain list of strings. A hidden entry therefore leaves no trace in the result and has to
// be checked on its own.
QStringList Shown(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        if (a->isVisible())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST_F(MainFormTest, ThePopupAndTheBookMenuHaveTheirFixedOrder)
{
    TMainForm *f = MakeForm();
    EXPECT_EQ(Shown(f->TreePopup),
              QStringList({"Add Chapter", "Add Scene", "Add Part", "-", "Add Person", "Add Place", "Add People Folder",
                           "-", "Add Research Note", "Add Research Folder", "Add Picture...", "-", "Copy Item",
                           "Paste Item", "Duplicate", "-",
                           "Rename...", "Delete...", "-", "Colour Flag", "-", "Expand All", "Collapse All"}));
    EXPECT_EQ(Shown(f->BookMenu),
              QStringList({"Add Chapter", "Add Scene", "Add Part", "-", "Add Person", "Add Place", "Add People Folder",
                           "-", "Add Research Note", "Add Research Folder", "Add Picture...", "-", "Duplicate", "-",
                           "Rename...", "Delete..."}));
    // Being hidden, this entry can't appear in the lists above. Its place is checked through the
    // raw actions() instead: directly after PopDelete. Were both missing, indexOf would give -1 on
    // each side and the comparison of -1 with 0 would still fail.
    EXPECT_FALSE(f->DeleteAllUnusedItem->isVisible());
    EXPECT_EQ(f->TreePopup->actions().indexOf(f->DeleteAllUnusedItem),
              f->TreePopup->actions().indexOf(f->PopDelete) + 1);
    // A separator at the end or two in a row would be left over if the entries between them were
    // hidden, so both menus are checked for it as the user sees them. The inner loop starts at 1
    // because each entry is compared with the one before it.
    for (const QMenu *menu : {f->TreePopup, f->BookMenu}) {
        const QStringList items = Shown(menu);
        EXPECT_NE(items.constLast(), QStringLiteral("-"));
        for (qsizetype i = 1; i < items.size(); ++i)
            EXPECT_FALSE(items[i] == QStringLiteral("-") && items[i - 1] == QStringLiteral("-"));
    }
}

TEST_F(MainFormTest, PeopleCommandsNeedAWritableBook)
{
    TMainForm *f = MakeForm();
    const QList<QAction *> people = {f->BookAddPersonItem, f->BookAddPlaceItem, f->BookAddPeopleFolderItem,
                                     f->PopAddPerson, f->PopAddPlace, f->PopAddPeopleFolder};
    for (QAction *a : people)
        EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(f->CompareBackupItem->isEnabled());
    // Focus mode has nothing to show without a book.
    EXPECT_FALSE(f->FocusModeItem->isEnabled());
    OpenForm(MakeBook(QStringLiteral("Novel")));
    for (QAction *a : people)
        EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(f->FocusModeItem->isEnabled());
    // The lock is set straight on the project, so UpdateBookCommands is called to bring the
    // actions into line with it.
    f->Project->BookLocked = true;
    f->UpdateBookCommands();
    for (QAction *a : people)
        EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(f->LeaveFocusButton->toolTip(), QStringLiteral("Back to the usual layout  (Esc, or Ctrl+Shift+F)"));
    EXPECT_EQ(f->LeaveFocusButton->width(), 170);
}

TEST_F(MainFormTest, SplittersKeepEveryPaneItsMinimum)
{
    TMainForm *f = MakeForm();
    f->show();
    Spin(30);
    // Measured only after the window is shown and events have run, because the expected limits
    // below are worked out from the real width.
    const int client = f->WorkArea->width();
    f->WorkArea->TreeWidth = 260;
    f->WorkArea->NotesWidth = 300;
    f->WorkArea->Relayout();
    // The room for one side is what remains after both 5-pixel splitters, the other side pane and
    // 320 for the scene in the middle. With a client width of 1200 the notes may have 1200 - 5 -
    // 260 - 5 - 320 = 610 and the tree 1200 - 5 - 300 - 5 - 320 = 570.
    const int roomForNotes = client - 5 - 260 - 5 - 320;
    const int roomForTree = client - 5 - 300 - 5 - 320;
    const struct {
        bool left;
        int asked;
        int given;
    } table[] = {
        {false, 100, 245},
        {false, 5000, roomForNotes},
        {false, 400, std::min(400, roomForNotes)},
        {true, 50, 120},
        {true, 5000, roomForTree},
    };
    // SplitterCanResize corrects the size in place instead of refusing it: too small a request is
    // raised to the pane's minimum (245 for the notes, 120 for the tree) and too large a one is
    // cut to the room left. accept starts as false, so the handler itself must set it.
    for (const auto &row : table) {
        int size = row.asked;
        bool accept = false;
        f->SplitterCanResize(row.left ? f->LeftSplitter : f->RightSplitter, size, accept);
        EXPECT_TRUE(accept);
        EXPECT_EQ(size, row.given) << row.left << " " << row.asked;
    }
    // With the notes widened the right splitter stays and the left keeps
    // 245 for the notes.
    f->ExpandNotesClick();
    int size = 300;
    // Starts as true here, so the refusal must come from the handler.
    bool accept = true;
    f->SplitterCanResize(f->RightSplitter, size, accept);
    EXPECT_FALSE(accept);
    size = 5000;
    f->SplitterCanResize(f->LeftSplitter, size, accept);
    EXPECT_TRUE(accept);
    // Only one splitter and the notes' 245 are taken off, with nothing kept back for the scene: a
    // client width of 1200 gives 1200 - 5 - 245 = 950.
    EXPECT_EQ(size, client - 5 - 245);
}

TEST_F(MainFormTest, ANarrowWindowTakesRoomFromTheNotesThenTheOverview)
{
    TMainForm *f = MakeForm();
    f->show();
    Spin(30);
    // Lifts the window's own minimum size so that it can't get in the way of the narrow widths
    // below.
    f->setMinimumSize(0, 0);
    f->WorkArea->TreeWidth = 300;
    f->WorkArea->NotesWidth = 400;
    f->WorkArea->Relayout();
    // The splitters and the scene need 5 + 5 + 320 = 330. At 930 that leaves 600, so the notes
    // drop from 400 to 300 and the tree keeps its 300. At 830 it leaves 500: the notes stop at 245
    // and the tree gives up the rest, 500 - 245 = 255.
    const struct {
        int width;
        int tree, notes;
    } table[] = {
        {1400, 300, 400},
        {5 + 5 + 300 + 320 + 300, 300, 300},
        {5 + 5 + 300 + 320 + 200, 255, 245},
        {5 + 5 + 320 + 100, 120, 245}, // too narrow for all three: the panes keep their minimums
    };
    // The pane widths aren't set back between rows, so each row starts from what the one before
    // left. The rows must stay in order from wide to narrow.
    for (const auto &row : table) {
        f->WorkArea->resize(row.width, f->WorkArea->height());
        f->MainFormResize();
        Spin();
        EXPECT_FALSE(f->FitPending);
        EXPECT_EQ(f->WorkArea->TreeWidth, row.tree) << row.width;
        EXPECT_EQ(f->WorkArea->NotesWidth, row.notes) << row.width;
    }
}

TEST_F(MainFormTest, StoredPaneWidthsComeBackAfterTheSplash)
{
    // The settings have to be stored before the form is made, so that it starts with them.
    StoreSettings([](TAppSettings &s) {
        s.OverviewWidth = 300;
        s.NotesWidth = 350;
        s.WindowLeft = 60;
        s.WindowTop = 40;
        s.WindowWidth = 1200;
        s.WindowHeight = 760;
    });
    // A normal start: the splash holds the window back while its queued
    // layout work runs.
    TMainForm *f = MakeForm({QStringLiteral("amblet")});
    ASSERT_TRUE(ShowSplash(f, {QStringLiteral("amblet")}));
    EXPECT_FALSE(f->isVisible());
    QElapsedTimer clock;
    clock.start();
    // Ends as soon as the window appears and gives up after 8 seconds. The ASSERT then stops the
    // test, since pane widths of a window that never showed would mean nothing.
    while (!f->isVisible() && clock.elapsed() < 8000)
        QTest::qWait(20);
    ASSERT_TRUE(f->isVisible());
    Spin(50);
    EXPECT_EQ(f->TreePanel->width(), 300);
    EXPECT_EQ(f->NotesPanel->width(), 350);
    EXPECT_GE(f->ScenePanel->width(), 320);

    // What the window keeps is what it showed.
    EXPECT_TRUE(f->close());
    // A fresh object loaded from the store shows what was really written, not what the form still
    // holds in memory.
    TAppSettings s;
    s.Load();
    EXPECT_EQ(s.OverviewWidth, 300);
    EXPECT_EQ(s.NotesWidth, 350);
}

TEST_F(MainFormTest, AWindowTooNarrowForItsStoredPanesFitsOnceShown)
{
    // These panes need 300 + 350, two splitters of 5 and 320 for the scene, 980 in all, which is
    // more than the 900 the window gets.
    StoreSettings([](TAppSettings &s) {
        s.OverviewWidth = 300;
        s.NotesWidth = 350;
        s.WindowWidth = 900;
        s.WindowHeight = 600;
    });
    TMainForm *f = MakeForm();
    f->resize(900, 600);
    Spin(20);
    // Hidden, it keeps what was stored.
    EXPECT_EQ(f->WorkArea->TreeWidth, 300);
    EXPECT_EQ(f->WorkArea->NotesWidth, 350);
    f->show();
    Spin(30);
    EXPECT_EQ(f->WorkArea->TreeWidth, 300);
    // Only the notes give way. If the work area has the full 900, they get 900 - 5 - 300 - 5 - 320
    // = 270, still above their minimum of 245, so the tree keeps its 300.
    EXPECT_EQ(f->WorkArea->NotesWidth, f->WorkArea->width() - 5 - 300 - 5 - 320);
}

TEST_F(MainFormTest, SplitterMovesAreStoredAtOnce)
{
    TMainForm *f = MakeForm();
    // Setting the width and then calling the handler stands in for the end of a drag. The form
    // stays open while the settings are read back, so the handlers themselves must have written
    // them.
    f->WorkArea->TreeWidth = 210;
    f->LeftSplitterMoved();
    f->WorkArea->NotesWidth = 333;
    f->RightSplitterMoved();
    TAppSettings s;
    s.Load();
    EXPECT_EQ(s.OverviewWidth, 210);
    EXPECT_EQ(s.NotesWidth, 333);
}

} // namespace
