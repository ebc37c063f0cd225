// The window as it builds itself, keeps its bounds, and answers the close
// question.
#include "MainFormFixture.h"
#include "OtherWindowProcess.h"

#include <QMenu>
#include <QMenuBar>

namespace {

// Gives a menu as the user sees it: hidden actions are left out and a separator becomes "-". The
// lists compared below therefore fail on a wrong order or a missing line as well as on a wrong
// caption.
QStringList Captions(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        if (a->isVisible())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST_F(MainFormTest, MenusAreCompletedInTheirOrder)
{
    TMainForm *f = MakeForm();
    QStringList bar;
    for (const QAction *a : f->menuBar()->actions())
        bar << a->text();
    EXPECT_EQ(bar, QStringList({"Amblet", "&File", "&Edit", "F&ormat", "&View", "&Book", "&Text Tools", "&Help"}));
    EXPECT_EQ(Captions(f->AppMenu), QStringList({"About Amblet", "-", "Settings...", "-", "Quit Amblet"}));
    EXPECT_EQ(Captions(f->FileMenu),
              QStringList({"New Window", "New Book...", "Open Book...", "Open Recent", "Import Word Document...",
                           "Import Scrivener 3 Project...", "Save Now", "Save As...", "Back Up Now",
                           "Compare Scene with Backup...", "Lock Book", "Close Book", "-", "E&xport..."}));
    EXPECT_EQ(Captions(f->EditMenu),
              QStringList({"Undo", "Redo", "-", "Indent", "Outdent", "Indent First Line", "Remove First-Line Indent", "-",
                           "Cut", "Copy", "Paste", "Paste and Match Style", "-", "Find and Replace...", "-",
                           "Show Spelling and Grammar", "Check Document Now", "Speech"}));
    // Only the end of this menu is compared, its last three captions. What stands before them is
    // not checked here.
    QStringList format = Captions(f->FormatMenu);
    EXPECT_EQ(format.mid(format.size() - 3), QStringList({"Align Left", "Align Centre", "Align Right"}));
    EXPECT_EQ(Captions(f->ViewMenu), QStringList({"Show Notes", "Focus Mode", "-", "Zoom In", "Zoom Out", "Actual Size",
                                                  "-", "Expand All", "Collapse All"}));
    EXPECT_EQ(Captions(f->HelpMenu), QStringList({"Amblet Help", "Video Tutorials", "-", "About Orlen", "Donate...", "-",
                                                  "Terms of Use\u2026", "Privacy Policy\u2026"}));
    // Captions passes over hidden items, so these two are checked by themselves. They must hold no
    // shortcut as well as be out of sight.
    EXPECT_FALSE(f->CopyPlainItem->isVisible());
    EXPECT_TRUE(f->CopyPlainItem->shortcut().isEmpty());
    EXPECT_FALSE(f->ShowMarksItem->isVisible());
    EXPECT_TRUE(f->ShowMarksItem->shortcut().isEmpty());
    // No book is open yet, so there is nothing to save under another name.
    EXPECT_FALSE(f->SaveAsItem->isEnabled());
}

// The whole list of keys is compared, so an extra key or another order fails too. On macOS Qt
// takes CTRL for the Command key and META for the Control key, which matters when reading the
// combinations with both.
TEST_F(MainFormTest, ShortcutsAreSetInCode)
{
    TMainForm *f = MakeForm();
    const struct {
        QAction *item;
        // Qt shows the first key of a list in the menu, and the others work beside it. Zoom In,
        // for instance, takes the equals key with and without Shift.
        QList<QKeySequence> keys;
    } table[] = {
        {f->SettingsItem, {QKeySequence(Qt::CTRL | Qt::Key_Comma)}},
        {f->NoIndentItem, {QKeySequence(Qt::CTRL | Qt::META | Qt::ALT | Qt::Key_Left)}},
        {f->IndentFirstItem, {QKeySequence(Qt::CTRL | Qt::META | Qt::ALT | Qt::Key_Right)}},
        {f->UndoItem, {QKeySequence(Qt::CTRL | Qt::Key_Z)}},
        {f->RedoItem, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}},
        {f->IndentItem, {QKeySequence(Qt::CTRL | Qt::Key_BracketRight)}},
        {f->OutdentItem, {QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)}},
        {f->ShowNotesItem, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}},
        {f->SaveAsItem, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}},
        {f->PasteMatchStyleItem, {QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V)}},
        {f->ColourItems[1], {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}},
        {f->HighlightItems[1], {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H)}},
        {f->ZoomInItem, {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal)}},
        {f->ZoomOutItem, {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
        {f->ActualSizeItem, {QKeySequence(Qt::CTRL | Qt::Key_0)}},
        {f->ExpandAllItem, {QKeySequence(Qt::CTRL | Qt::META | Qt::Key_Right)}},
        {f->CollapseAllItem, {QKeySequence(Qt::CTRL | Qt::META | Qt::Key_Left)}},
        {f->DuplicateItem, {QKeySequence(Qt::CTRL | Qt::Key_D)}},
        {f->SpellingItem, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Semicolon)}},
        {f->CheckDocItem, {QKeySequence(Qt::CTRL | Qt::Key_Semicolon)}},
        {f->CentreItem, {QKeySequence(Qt::CTRL | Qt::Key_E), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backslash)}},
        {f->AlignLeftItem, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft)}},
        {f->AlignRightItem, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight)}},
        {f->FocusModeItem, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)}},
        {f->QuitItem, {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
    };
    for (const auto &row : table)
        EXPECT_EQ(row.item->shortcuts(), row.keys) << row.item->text().toStdString();
}

// The size is settled before the position: it is raised to the minimum and cut to the area, and
// then the window is moved inside. For the third row the right edge gives 1440 - 1000 = 440. The
// bottom limit is 25 + 875 - 40 = 860, which gives 860 - 600 = 260.
TEST_F(MainFormTest, StoredBoundsAreFittedToTheWorkArea)
{
    // The area starts at 25 and not at 0, so a mix-up of its height with its bottom edge would
    // show in the results.
    const QRect area(0, 25, 1440, 875);
    const QSize minimum(850, 480);
    const struct {
        QRect stored;
        QRect expected;
    } table[] = {
        {{100, 100, 1000, 700}, {100, 100, 1000, 700}},
        // Larger than the screen: the work area, less 40 in height.
        {{0, 0, 3000, 2000}, {0, 25, 1440, 835}},
        // Sticking out at the right and the bottom.
        {{900, 500, 1000, 600}, {440, 260, 1000, 600}},
        // Never below the minimum size, never above or left of the area.
        {{-50, -80, 300, 200}, {0, 25, 850, 480}},
    };
    for (const auto &row : table)
        EXPECT_EQ(RestoredWindowBounds(row.stored, area, minimum), row.expected)
            << row.stored.x() << "," << row.stored.y() << " " << row.stored.width() << "x" << row.stored.height();
}

// A width below the floor is not raised to the floor but replaced by the usual width. An overview
// of 119 becomes 260 while 120 stays 120, and notes of 244 become 300 while 245 stay 245.
TEST_F(MainFormTest, PaneWidthsFromTheSettingsHaveFloors)
{
    const struct {
        int overview, notes;
        int tree, notesPane;
    } table[] = {
        {0, 0, 260, 300},
        {119, 244, 260, 300},
        {120, 245, 120, 245},
        {400, 500, 400, 500},
    };
    for (const auto &row : table) {
        {
            // The widths are stored before the form is made, because it takes them over while it
            // is being built. Loading first keeps the other settings as they were.
            TAppSettings s;
            s.Load();
            s.OverviewWidth = row.overview;
            s.NotesWidth = row.notes;
            s.Save();
        }
        TMainForm *f = MakeForm();
        EXPECT_EQ(f->WorkArea->TreeWidth, row.tree) << row.overview;
        EXPECT_EQ(f->WorkArea->NotesWidth, row.notesPane) << row.notes;
        // The form goes before the next row stores its widths, so the next one is built from the
        // new settings.
        Form.reset();
    }
}

TEST_F(MainFormTest, WithoutStoredBoundsTheDesignedSizeStays)
{
    // The form is built directly here and this test stores no bounds, so the size checked is the
    // one the form gives itself.
    Form = std::make_unique<TMainForm>(std::make_unique<TFakeDialogs>());
    EXPECT_EQ(Form->size(), QSize(1100, 720));
    EXPECT_EQ(Form->minimumSize(), QSize(850, 480));
}

TEST_F(MainFormTest, TheWindowKeepsItsBoundsAndPanesInTheSettings)
{
    TMainForm *f = MakeForm();
    f->setGeometry(40, 60, 1000, 650);
    f->WorkArea->TreeWidth = 222;
    f->WorkArea->NotesWidth = 333;
    f->SaveWindow();
    // A fresh settings object is loaded, so the values compared come from the store and not from
    // the form's own copy.
    TAppSettings s;
    s.Load();
    EXPECT_EQ(QRect(s.WindowLeft, s.WindowTop, s.WindowWidth, s.WindowHeight), QRect(40, 60, 1000, 650));
    EXPECT_EQ(s.OverviewWidth, 222);
    EXPECT_EQ(s.NotesWidth, 333);
    EXPECT_FALSE(s.WindowMaximized);

    // While the notes are widened the width to return to is kept.
    f->NotesExpanded = true;
    // The pane itself still has its width of 333 from above. SaveWindow must store 280 instead, or
    // the widened width would become the normal one at the next start.
    f->NotesWidthBeforeExpand = 280;
    f->SaveWindow();
    TAppSettings t;
    t.Load();
    EXPECT_EQ(t.NotesWidth, 280);
    EXPECT_TRUE(t.NotesExpanded);
}

// Both refusals come before the question about saving, so no dialog appears. The first leaves the
// status bar empty and the second says there what is being waited for.
TEST_F(MainFormTest, CloseIsRefusedWhileSaveAsRunsOrAnItemCopyIsBeingApplied)
{
    TMainForm *f = MakeForm();
    // FormCloseQuery gives its answer through this variable. It starts as true, so a false can
    // have come only from the call.
    bool canClose = true;
    f->SaveAsRunning = true;
    f->FormCloseQuery(canClose);
    EXPECT_FALSE(canClose);
    EXPECT_TRUE(f->StatusMessage->text().isEmpty());
    // The first reason is taken away, so that the second refusal rests on the pending copy alone.
    f->SaveAsRunning = false;

    f->PendingDropStream = std::make_unique<QByteArray>("x");
    canClose = true;
    f->FormCloseQuery(canClose);
    EXPECT_FALSE(canClose);
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Finishing item copy; close again when complete."));
    EXPECT_TRUE(Dialogs->Questions.isEmpty());
}

TEST_F(MainFormTest, AFailedFinalSaveAsksAndNoKeepsTheBookOpen)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    // The scene's file is changed outside the form, which makes the final save fail and brings up
    // the question.
    TouchOutside(book + QStringLiteral("/content/") + Child(Child(f->Project->RootNode, 0), 0)->Id +
                 QStringLiteral(".txt"));
    bool canClose = true;
    f->FormCloseQuery(canClose);
    // No answer was prepared, which counts as No. The close is refused and the book stays open in
    // its folder.
    ASSERT_EQ(Dialogs->Questions.size(), 1);
    // The beginning and the end of the question are fixed. The text between them is left
    // unchecked.
    EXPECT_TRUE(Dialogs->Questions[0].startsWith(
        QStringLiteral("Your latest changes could not be saved. Use File > Save As to keep them.\n")));
    EXPECT_TRUE(Dialogs->Questions[0].endsWith(QStringLiteral("\nClose anyway?")));
    EXPECT_FALSE(canClose);
    EXPECT_EQ(f->Project->Folder, book);

    // canClose is still false from the refusal, so the true expected below has to be set by the
    // call itself.
    Dialogs->Answers = {true};
    f->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    // The timer must not run on once the close is agreed, or it could still open a book in a
    // window that is going away.
    EXPECT_FALSE(f->PendingOpenTimer->isActive());
}

TEST_F(MainFormTest, ClosingSavesTheBook)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    // The text is set on the node and not typed in the editor, so the save on closing has to take
    // it from the project.
    scene->SetText(QStringLiteral("Typed before closing."));
    bool canClose = false;
    f->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    QFile saved(book + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file holds the text and nothing else, neither a byte order mark nor a closing line
    // break.
    EXPECT_EQ(saved.readAll(), QByteArray("Typed before closing."));
}

TEST_F(MainFormTest, QuitClosesTheWindowAfterItsCloseQuestion)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    f->show();
    f->activateWindow();
    // The key goes to a menu shortcut, and Qt answers those in the active window, so the test
    // waits until the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    const QString sceneFile = book + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt");

    // A save that fails asks first; No keeps the window and the book.
    TouchOutside(sceneFile);
    QTest::keyClick(f, Qt::Key_Q, Qt::ControlModifier);
    Spin();
    ASSERT_EQ(Dialogs->Questions.size(), 1);
    EXPECT_TRUE(Dialogs->Questions[0].endsWith(QStringLiteral("\nClose anyway?")));
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->Project->Folder, book);
    // The first book cannot be saved any more, so the form is dropped and the second half starts
    // with a fresh book.
    Form.reset();

    // Otherwise the book is saved and the window goes, also when the key is
    // pressed in the start window.
    const QString other = MakeBook(QStringLiteral("Other"));
    f = OpenForm(other);
    f->show();
    // Bounds of its own are given to the window so that the settings read at the end show that
    // quitting stored them.
    f->setGeometry(70, 90, 1000, 640);
    Spin(30);
    scene = Child(Child(f->Project->RootNode, 0), 0);
    scene->SetText(QStringLiteral("Typed before quitting."));
    f->ShowStart(QString());
    ASSERT_TRUE(f->StartWindow);
    f->StartWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f->StartWindow.data()));
    // The key is pressed in the start window, yet it has to close the main window and save its
    // book.
    QTest::keyClick(f->StartWindow.data(), Qt::Key_Q, Qt::ControlModifier);
    Spin();
    EXPECT_FALSE(f->isVisible());
    QFile saved(other + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("Typed before quitting."));
    TAppSettings s;
    s.Load();
    EXPECT_EQ(QRect(s.WindowLeft, s.WindowTop, s.WindowWidth, s.WindowHeight), QRect(70, 90, 1000, 640));
}

// Each step moves the window 24 pixels down and right, and the two directions turn back
// separately. In the fourth row 430 + 24 + 1000 = 1454 passes the right edge at 1440, so the left
// goes to 0 while the top still moves to 124.
TEST(WindowCascade, AFurtherWindowMovesDownAndRightWithinTheWorkArea)
{
    const QRect area(0, 25, 1440, 875);
    const struct {
        QRect bounds;
        int steps;
        QRect expected;
    } table[] = {
        {{100, 100, 1000, 700}, 0, {100, 100, 1000, 700}},
        {{100, 100, 1000, 700}, 1, {124, 124, 1000, 700}},
        {{100, 100, 1000, 700}, 2, {148, 148, 1000, 700}},
        // Past the right edge: back to the left; past the bottom: back to the top.
        {{430, 100, 1000, 600}, 1, {0, 124, 1000, 600}},
        {{100, 250, 1000, 600}, 1, {124, 25, 1000, 600}},
    };
    // In the last row the bottom would be 250 + 24 + 600 = 874. That is inside the area, which
    // ends at 900, and yet the window goes back to the top. This agrees with the 40 pixels that
    // RestoredWindowBounds keeps free below.
    for (const auto &row : table)
        EXPECT_EQ(CascadedWindowBounds(row.bounds, area, row.steps), row.expected)
            << row.bounds.x() << "," << row.bounds.y() << " +" << row.steps;
}

TEST_F(MainFormTest, ANewWindowOpensBesideTheWindowsAlreadyOpen)
{
    // Small enough to move down within the test screen.
    StoreSettings([](TAppSettings &s) {
        s.WindowLeft = 100;
        s.WindowTop = 80;
        s.WindowWidth = 850;
        s.WindowHeight = 480;
    });
    TPrivateRuntimeFolder runtime;
    const QStringList newWindow = {QStringLiteral("amblet"), QStringLiteral("--new-window")};
    // The row without other windows has to come first, since the later ones are measured against
    // the place it finds. The last row has another window open but no --new-window, and so it
    // takes no step.
    const struct {
        int others;
        QStringList arguments;
        int steps;
    } table[] = {
        {0, newWindow, 0},
        {1, newWindow, 1},
        {2, newWindow, 2},
        // The first window of a session stands where it stood.
        {1, {QStringLiteral("amblet")}, 0},
    };
    QRect alone;
    for (const auto &row : table) {
        // The list belongs to one pass of the loop, so its windows are gone before the next row
        // starts its own.
        std::vector<std::unique_ptr<OtherWindow>> others;
        for (int i = 0; i < row.others; ++i) {
            others.push_back(std::make_unique<OtherWindow>(QStringLiteral("raise")));
            // The other windows must be listening before the form is built, or it could not count
            // them when it chooses its place.
            ASSERT_TRUE(others.back()->Listening());
        }
        TMainForm form(std::make_unique<TFakeDialogs>(), nullptr, row.arguments);
        // The timer is stopped before the window is shown, so that no delayed opening gets in the
        // way of the bounds being checked.
        form.PendingOpenTimer->stop();
        form.show();
        Spin(20);
        if (row.others == 0)
            alone = form.geometry();
        // The offscreen test screen is narrower than the window, so only
        // the height shows the steps everywhere.
        EXPECT_EQ(form.geometry().y(), alone.y() + 24 * row.steps) << row.others << " " << row.arguments.size();
        EXPECT_EQ(form.size(), QSize(850, 480));
    }
}

// The session's mark lies in the book's folder while the book is open. It must go with the form
// even when no close question has been run, and no lock file may stay behind in the common folder
// either.
TEST_F(MainFormTest, DestroyingTheWindowEndsTheBooksSession)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    OpenForm(book);
    EXPECT_TRUE(QFileInfo::exists(book + QStringLiteral("/.tmb-session")));
    Form.reset();
    EXPECT_FALSE(QFileInfo::exists(book + QStringLiteral("/.tmb-session")));
    EXPECT_TRUE(QDir(SessionLockFolder()).entryList(QDir::Files).isEmpty());
}

} // namespace
