// Dragging Overview items in a shown window: moves within the book through
// the pointer (the drag followed inside the tree, and the tree's own drag
// for part markers), their undo, and copies dropped from another window or
// another process, with the refusals of bad or untimely drops.
#include "MainFormFixture.h"

#include "MacItemDrag.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>

namespace {

// The order matters: RowPoint uses the value as an index into its table of heights, so zTop is 0
// and zBottom is 3. A new zone needs an entry at the same place in that table.
enum TZone { zTop, zUpper, zLower, zBottom };

// The book's tree in one line: the story, People and Places, Research
// Notes and Unused Material, each item with its children in brackets.
QString Outline(const TNvNode *node)
{
    QStringList parts;
    for (const TNvNode *child : node->Children) {
        QString s = child->Title;
        // Brackets appear only around children, so a chapter that loses its last scene reads
        // "Hill", not "Hill()". The expected strings of the move tests depend on this.
        if (child->GetChildCount() > 0)
            s += QLatin1Char('(') + Outline(child) + QLatin1Char(')');
        parts.append(s);
    }
    return parts.join(QStringLiteral(", "));
}

// In the standard string type, so that failures print it readably.
std::string Outline(const TNvProject &book)
{
    // The four top nodes are joined by " / " without their own titles. An empty group leaves
    // nothing between its separators, so a book with only a story reads "Chapter 1(Scene 1) /  /
    // / ", and those double spaces are part of the comparison.
    return QStringList{Outline(book.RootNode), Outline(book.PeopleNode), Outline(book.ResearchNode),
                       Outline(book.UnusedNode)}
        .join(QStringLiteral(" / "))
        .toStdString();
}

// The story as saved in "project.xml", read while the window still holds
// the book.
std::string StoryOnDisk(const QString &folder)
{
    // A separate project object reads the folder, so the result shows what was written and not
    // what the window has in memory. After a change in the window, call SaveNow first, or this
    // still gives the earlier state.
    TNvProject book;
    book.Folder = folder;
    book.ReadStructure();
    return Outline(book.RootNode).toStdString();
}

// Searches depth first in book order and returns the first item with the title, or nullptr if
// there is none. Titles used in a test should therefore be unique within its book. The pointer
// belongs to the project and must be looked up again once the book has been reopened.
TNvNode *Find(const TNvProject &book, const QString &title)
{
    // Held in a std::function because the lambda calls itself by name, which a lambda stored in an
    // auto variable could not do here.
    std::function<TNvNode *(TNvNode *)> walk = [&](TNvNode *node) -> TNvNode * {
        for (TNvNode *child : node->Children) {
            if (child->Title == title)
                return child;
            if (TNvNode *found = walk(child))
                return found;
        }
        return nullptr;
    };
    // The story's top node is found by this fixed name whatever its Title holds; the other top
    // nodes are matched by their Title in the loop below.
    if (title == QStringLiteral("Story"))
        return book.RootNode;
    for (TNvNode *top : {book.RootNode, book.PeopleNode, book.ResearchNode, book.UnusedNode})
        if (TNvNode *found = top->Title == title ? top : walk(top))
            return found;
    return nullptr;
}

// Gives the tests a known novel, pointer gestures aimed at tree rows, hand-made drop events and a
// second window. The gestures send real mouse events to the tree, so they take the same path as a
// writer's hand.
class DragTest : public MainFormTest
{
protected:
    // The expected outlines spell out this book, so an item added here changes nearly all of them.
    // The order of the calls is not quite the order in the tree: "Family" is added last among the
    // people but is listed first, as "Family, Ann, Town".
    static void FillNovel(TNvProject &b)
    {
        TNvNode *harbour = b.AddChapter(QStringLiteral("Harbour"), -1);
        harbour->AddScene(QStringLiteral("Arrival"), -1);
        harbour->AddScene(QStringLiteral("Inn"), -1);
        b.AddChapter(QStringLiteral("Hill"), -1)->AddScene(QStringLiteral("Climb"), -1);
        b.AddPart(QStringLiteral("Book Two"), -1);
        b.AddChapter(QStringLiteral("Coast"), -1)->AddScene(QStringLiteral("Shore"), -1);
        b.AddPerson(QStringLiteral("Ann"), -1, nullptr);
        b.AddPlace(QStringLiteral("Town"), -1, nullptr);
        b.AddPeopleFolder(QStringLiteral("Family"), -1, nullptr);
        TNvNode *places = b.AddNoteFolder(QStringLiteral("Places"), -1, nullptr);
        b.AddNote(QStringLiteral("Port"), -1, places);
        b.AddNote(QStringLiteral("Idea"), -1, nullptr);
        b.UnusedNode->AddScene(QStringLiteral("Old"), -1);
    }

    // Returns the folder of the new book. Tests that need several books in one run pass different
    // names, so that each gets its own folder.
    QString NewNovel(const QString &name = QStringLiteral("Novel")) { return MakeBook(name, FillNovel); }

    // The window shown, tall enough for every row of the novel.
    TMainForm *Shown(const QString &path, bool backupOnOpen = false)
    {
        TMainForm *f = OpenForm(path, backupOnOpen);
        ShowWindow(f);
        return f;
    }

    // The row points come from the laid-out tree, so the window has to be shown and its events
    // handled before any gesture. Without the height, lower rows such as "Unused Material" could
    // lie outside the viewport, where a press would miss them.
    static void ShowWindow(TMainForm *f)
    {
        f->resize(1100, 1000);
        f->show();
        Spin(20);
    }

    // Turns an item and a zone into a point in the viewport, 12 pixels in from the row's left
    // edge. The point holds only for the present layout: after scrolling, folding or a rebuild it
    // must be asked for again.
    static QPoint RowPoint(TMainForm *f, const TNvNode *node, TZone zone = zUpper)
    {
        QTreeWidgetItem *row = f->TreeNodeOf(node);
        EXPECT_NE(row, nullptr);
        // EXPECT_NE records the failure but does not stop the test, so a missing row has to return
        // here before its rectangle is asked for.
        if (!row)
            return QPoint();
        const QRect r = f->Tree->visualItemRect(row);
        // Fractions of the row's height, in the order of TZone. In a row 20 pixels high the four
        // zones give 2, 8, 12 and 18 pixels below its top, so each point lies well inside its zone
        // and not on a border.
        static const double place[] = {0.1, 0.4, 0.6, 0.9};
        return QPoint(r.x() + 12, r.y() + int(r.height() * place[zone]));
    }

    // Mouse and drag events go to the viewport, not to the tree itself, because visualItemRect
    // gives its rectangles in viewport coordinates.
    static QWidget *Rows(TMainForm *f) { return f->Tree->viewport(); }

    // Presses on the row, moves past the drag threshold and then to the
    // point: the drag is followed inside the tree (or, for a part, taken by
    // the tree's own drag).
    static void DragOver(TMainForm *f, const TNvNode *from, const QPoint &to)
    {
        // The button stays down at the end, so each call needs a later Release, if need be after a
        // cancelled drag. The gap lets a test look at the status and marks while the pointer rests
        // on the target.
        const QPoint start = RowPoint(f, from);
        QTest::mousePress(Rows(f), Qt::LeftButton, Qt::NoModifier, start);
        // Six pixels are one more than the five at which a drag starts. The separate step makes
        // the drag begin near its own row, so that the next move is already handled as part of a
        // drag.
        QTest::mouseMove(Rows(f), start + QPoint(0, 6));
        QTest::mouseMove(Rows(f), to);
    }

    // Spinning after the release lets work that was put off to the event loop finish, so callers
    // can compare the book straight away.
    static void Release(TMainForm *f, const QPoint &at)
    {
        QTest::mouseRelease(Rows(f), Qt::LeftButton, Qt::NoModifier, at);
        Spin();
    }

    // For tests that care only about the result; those that check the hover message call DragOver
    // and Release themselves.
    static void Drag(TMainForm *f, const TNvNode *from, const QPoint &to)
    {
        DragOver(f, from, to);
        Release(f, to);
    }

    // A plain click replaces the selection; pass the Control modifier to add a row or Shift to
    // extend to it.
    static void Click(TMainForm *f, const TNvNode *node, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(Rows(f), Qt::LeftButton, modifiers, RowPoint(f, node));
        Spin();
    }

    static std::string Status(TMainForm *f) { return f->StatusMessage->text().toStdString(); }

    // Delivers a drag from elsewhere to the tree, as the system hands it on.
    static bool DropOn(TMainForm *f, const QMimeData *data, const QPoint &at,
                       Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        // The three events are sent directly, one after the other, and the drop follows even if
        // the enter or move was refused. Only the drop's own answer is returned. Nothing is spun
        // here, so a caller can still see a copy that is waiting and must call Spin to have it
        // carried out.
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Rows(f), &enter);
        QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Rows(f), &move);
        // The drop carries no button, as the button has been let go by then, while the enter and
        // move events still report it as held.
        QDropEvent drop(QPointF(at), actions, data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Rows(f), &drop);
        return drop.isAccepted();
    }

    // The data of a drag of the item, as the window's drag source writes
    // it once the pointer leaves the tree.
    static std::unique_ptr<QMimeData> DragData(TMainForm *f, const TNvNode *node, bool &offered)
    {
        // The press tells the tree which item is meant, since ItemDragData receives only the tree.
        // If the row belongs to a larger selection, the data covers the whole selection. The drag
        // is cancelled before the button goes up, so the release neither drops nor selects
        // anything. The caller owns the data, and offered tells whether it holds a copy.
        const QPoint at = RowPoint(f, node);
        QTest::mousePress(Rows(f), Qt::LeftButton, Qt::NoModifier, at);
        std::unique_ptr<QMimeData> data(ItemDragData(f->Tree, offered));
        CancelOverviewDrag(f->Tree);
        QTest::mouseRelease(Rows(f), Qt::LeftButton, Qt::NoModifier, at);
        Spin();
        return data;
    }

    // A second window of this process, with its own dialog seam.
    struct TOtherWindow {
        // Borrowed from the form, which owns the dialogs; valid only while Form lives. Moving the
        // struct does not disturb it, because the object it points to stays where it is.
        TFakeDialogs *Dialogs = nullptr;
        std::unique_ptr<TMainForm> Form;
    };

    // Builds a form by hand instead of through the fixture, so that two windows are open at once.
    // The caller must keep the returned struct for as long as it uses the window, as the form goes
    // with it.
    static TOtherWindow OtherWindow(const QString &path)
    {
        TOtherWindow w;
        auto dialogs = std::make_unique<TFakeDialogs>();
        // Taken before the move below; afterwards the local pointer is empty and the dialogs could
        // no longer be reached from the test.
        w.Dialogs = dialogs.get();
        w.Form = std::make_unique<TMainForm>(std::move(dialogs));
        w.Form->Arguments = {QStringLiteral("amblet"), QStringLiteral("--new-window")};
        // Stopped before any events are spun, so that the timer cannot fire in the middle of the
        // test; the book is opened by the direct call below.
        w.Form->PendingOpenTimer->stop();
        w.Form->Settings->BackupOnOpen = false;
        w.Form->OpenBook(path);
        ShowWindow(w.Form.get());
        return w;
    }

    static void Undo(TMainForm *f)
    {
        // The command's state is brought up to date first, because a disabled Qt action ignores
        // trigger() and the undo would then silently do nothing.
        f->UpdateBookCommands();
        f->UndoItem->trigger();
        Spin();
    }
};

// ---- Moves within the window -------------------------------------------------

TEST_F(DragTest, DropsOnEachKindOfRowAndZone)
{
    // This is FillNovel's book with the picture "Map" added at the end of the notes, which the
    // loop below does for each row. Rows whose outline equals this string expect no move.
    const std::string start =
        "Harbour(Arrival, Inn), Hill(Climb), Book Two, Coast(Shore) / Family, Ann, Town / Places(Port), Idea, Map / Old";
    // Each row is one gesture. The same target can mean different places: "Climb" in the lower
    // middle of "Places" goes into the folder, while at its top edge it goes before it. A target
    // may also stand for its parent: "Hill" dropped on the scene "Shore" lands after the chapter
    // "Coast". An empty hover text means there is nothing to do or say, as when "Harbour" is held
    // over its own scene.
    const struct {
        const char *dragged, *target;
        TZone zone;
        std::string hover;   // the status while the pointer rests there
        std::string outline; // the book afterwards
        TNvNodeKind kindAfter = nkRoot; // nkRoot: not checked
    } table[] = {
        {"Inn", "Arrival", zUpper, "Move \"Inn\" before \"Arrival\"",
         "Harbour(Inn, Arrival), Hill(Climb), Book Two, Coast(Shore) / Family, Ann, Town / Places(Port), Idea, Map / Old"},
        // Moved down within its chapter, it lands where the mark shows.
        {"Arrival", "Inn", zLower, "Move \"Arrival\" after \"Inn\"",
         "Harbour(Inn, Arrival), Hill(Climb), Book Two, Coast(Shore) / Family, Ann, Town / Places(Port), Idea, Map / Old"},
        {"Arrival", "Hill", zUpper, "Move \"Arrival\" to the end of \"Hill\"",
         "Harbour(Inn), Hill(Climb, Arrival), Book Two, Coast(Shore) / Family, Ann, Town / Places(Port), Idea, Map / Old"},
        {"Hill", "Shore", zUpper, "Move \"Hill\" after \"Coast\"",
         "Harbour(Arrival, Inn), Book Two, Coast(Shore), Hill(Climb) / Family, Ann, Town / Places(Port), Idea, Map / Old"},
        {"Harbour", "Inn", zLower, "", start},
        {"Climb", "Places", zLower, "Move \"Climb\" to the end of \"Places\" (it becomes a note)",
         "Harbour(Arrival, Inn), Hill, Book Two, Coast(Shore) / Family, Ann, Town / Places(Port, Climb), Idea, Map / Old",
         nkNote},
        {"Climb", "Places", zTop, "Move \"Climb\" before \"Places\" (it becomes a note)",
         "Harbour(Arrival, Inn), Hill, Book Two, Coast(Shore) / Family, Ann, Town / Climb, Places(Port), Idea, Map / Old"},
        {"Idea", "Hill", zLower, "Move \"Idea\" to the end of \"Hill\" (it becomes a scene)",
         "Harbour(Arrival, Inn), Hill(Climb, Idea), Book Two, Coast(Shore) / Family, Ann, Town / Places(Port), Map / Old",
         nkScene},
        {"Map", "Coast", zUpper, "Move \"Map\" to the end of \"Coast\" (it goes into the zadadazeru there)",
         "Harbour(Arrival, Inn), Hill(Climb), Book Two, Coast(Shore, Map) / Family, Ann, Town / Places(Port), Idea / Old"},
        {"Arrival", "Story", zLower, "Scenes go into a chapter", start},
        {"Arrival", "Book Two", zLower, "A part holds no scenes: drop it on a chapter", start},
        {"Places", "Harbour", zLower, "A folder can't go into a chapter", start},
        {"Hill", "Port", zLower, "Chapters can't go into Research Notes", start},
        {"Ann", "Family", zLower, "Move \"Ann\" to the end of \"Family\"",
         "Harbour(Arrival, Inn), Hill(Climb), Book Two, Coast(Shore) / Family(Ann), Town / Places(Port), Idea, Map / Old"},
        {"Ann", "Harbour", zLower, "", start},
        {"Coast", "Unused Material", zUpper, "Move \"Coast\" to the end of \"Unused Material\"",
         "Harbour(Arrival, Inn), Hill(Climb), Book Two / Family, Ann, Town / Places(Port), Idea, Map / Old, Coast(Shore)"},
        {"Old", "Harbour", zLower, "Move \"Old\" to the end of \"Harbour\"",
         "Harbour(Arrival, Inn, Old), Hill(Climb), Book Two, Coast(Shore) / Family, Ann, Town / Places(Port), Idea, Map / "},
        // Part markers go by the tree's own drag.
        {"Book Two", "Harbour", zUpper, "Move \"Book Two\" before \"Harbour\"",
         "Book Two, Harbour(Arrival, Inn), Hill(Climb), Coast(Shore) / Family, Ann, Town / Places(Port), Idea, Map / Old"},
        {"Book Two", "Unused Material", zUpper, "Parts stay in Story, among the chapters", start},
    };
    // Written once and added to every book in the loop, so that the picture rows have a real image
    // file to work with.
    const QString picture = Dir.filePath(QStringLiteral("map.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    int n = 0;
    for (const auto &row : table) {
        SCOPED_TRACE(std::string(row.dragged) + " on " + row.target);
        // Every row gets a new book, "Novel 1", "Novel 2" and so on, so that neither the moves nor
        // the undo steps of earlier rows can affect it.
        const QString path = NewNovel(QStringLiteral("Novel %1").arg(++n));
        // The window is made and shown once; later rows open their book in the same window, which
        // also shows that no drag state is left over from the book before.
        if (n == 1)
            Shown(path);
        else
            Form->OpenBook(path);
        TMainForm *f = Form.get();
        f->Project->AddPicture(QStringLiteral("Map"), picture, -1, nullptr);
        // The picture was added to the project behind the window's back, so the tree has no row
        // for it until it is rebuilt.
        f->RebuildTree(nullptr);
        // Stops early if the starting book is not as expected, since the outlines in the table
        // would then mean nothing.
        ASSERT_EQ(Outline(*f->Project), start);
        TNvNode *dragged = Find(*f->Project, QString::fromUtf8(row.dragged));
        TNvNode *target = Find(*f->Project, QString::fromUtf8(row.target));
        ASSERT_TRUE(dragged && target);
        // Worked out once, before the press, and used for both the hover and the release, so the
        // drop happens exactly where the message was checked.
        const QPoint to = RowPoint(f, target, row.zone);
        DragOver(f, dragged, to);
        EXPECT_EQ(Status(f), row.hover);
        Release(f, to);
        EXPECT_EQ(Outline(*f->Project), row.outline);
        // Derived from the table: an outline equal to the start stands for a refused or pointless
        // drop. It decides the final status, the undo step and the selection checked below.
        const bool moved = row.outline != start;
        // After a move the status reports it with the item's title; otherwise the hover text
        // stays, so the reason for a refusal can still be read after the button is up.
        EXPECT_EQ(Status(f), moved ? "Moved \"" + dragged->Title.toStdString() + "\"" : row.hover);
        if (row.kindAfter != nkRoot) {
            EXPECT_EQ(dragged->Kind, row.kindAfter);
        }
        // A refused drop must not leave an undo step, or the next Undo would appear to do nothing.
        EXPECT_EQ(f->UndoHistory->CanUndo(f->Project.get()), moved);
        // Both marks must be gone after the release, whether or not anything moved.
        EXPECT_EQ(f->Tree->InsertMarkRow(), nullptr);
        EXPECT_EQ(f->Tree->DropTargetRow(), nullptr);
        if (moved) {
            EXPECT_EQ(f->SelectedNode(), dragged);
        }
    }
}

TEST_F(DragTest, SeveralItemsMoveTogetherWithOneUndoStep)
{
    const QString path = NewNovel();
    TMainForm *f = Shown(path);
    TNvNode *arrival = Find(*f->Project, QStringLiteral("Arrival"));
    TNvNode *climb = Find(*f->Project, QStringLiteral("Climb"));
    TNvNode *inn = Find(*f->Project, QStringLiteral("Inn"));
    TNvNode *shore = Find(*f->Project, QStringLiteral("Shore"));
    // The first click sets the selection and the two with Ctrl add to it. The scenes come from
    // three different chapters, and the drop target, "Inn", is not among them.
    Click(f, arrival);
    Click(f, climb, Qt::ControlModifier);
    Click(f, shore, Qt::ControlModifier);
    ASSERT_EQ(f->Tree->selectedItems().size(), 3);

    // Pressed on one of them, all three go, after the scene dropped on.
    const QPoint to = RowPoint(f, inn, zBottom);
    DragOver(f, climb, to);
    EXPECT_EQ(Status(f), std::string("Move 3 scenes after \"Inn\""));
    Release(f, to);
    // "Arrival" leaves its place before "Inn", so "Inn" becomes the first scene, followed by the
    // three in book order. "Hill" and "Coast" stay as empty chapters and lose their brackets.
    const std::string moved =
        "Harbour(Inn, Arrival, Climb, Shore), Hill, Book Two, Coast / Family, Ann, Town / Places(Port), Idea / Old";
    EXPECT_EQ(Outline(*f->Project), moved);
    EXPECT_EQ(Status(f), std::string("Moved 3 scenes"));
    QList<TNvNode *> selected;
    f->GetSelectedNodes(selected);
    EXPECT_EQ(selected, (QList<TNvNode *>{arrival, climb, shore}));
    // Saves at once, so that StoryOnDisk compares the new order and not the one from before the
    // drop.
    ASSERT_TRUE(f->SaveNow(false));
    EXPECT_EQ(StoryOnDisk(path), "Harbour(Inn, Arrival, Climb, Shore), Hill, Book Two, Coast");

    // One Undo puts all three back.
    Undo(f);
    const std::string before =
        "Harbour(Arrival, Inn), Hill(Climb), Book Two, Coast(Shore) / Family, Ann, Town / Places(Port), Idea / Old";
    EXPECT_EQ(Outline(*f->Project), before);
    ASSERT_TRUE(f->SaveNow(false));
    EXPECT_EQ(StoryOnDisk(path), "Harbour(Arrival, Inn), Hill(Climb), Book Two, Coast(Shore)");
}

TEST_F(DragTest, DroppingAnItemWhereItIsChangesNothingAndLeavesNoUndo)
{
    TMainForm *f = Shown(NewNovel());
    TNvNode *arrival = Find(*f->Project, QStringLiteral("Arrival"));
    TNvNode *inn = Find(*f->Project, QStringLiteral("Inn"));
    const std::string before = Outline(*f->Project);
    // The upper part of "Inn" means the place before it, which is where "Arrival" already stands.
    // The tree should see that this is no move and show neither a mark nor a message.
    const QPoint to = RowPoint(f, inn, zUpper);
    DragOver(f, arrival, to);
    EXPECT_EQ(Status(f), "");
    EXPECT_EQ(f->Tree->InsertMarkRow(), nullptr);
    Release(f, to);
    EXPECT_EQ(Outline(*f->Project), before);
    EXPECT_FALSE(f->UndoHistory->CanUndo(f->Project.get()));
}

TEST_F(DragTest, TheMarkAndTargetFollowThePointer)
{
    TMainForm *f = Shown(NewNovel());
    TNvNode *arrival = Find(*f->Project, QStringLiteral("Arrival"));
    TNvNode *hill = Find(*f->Project, QStringLiteral("Hill"));
    TNvNode *climb = Find(*f->Project, QStringLiteral("Climb"));
    TNvNode *places = Find(*f->Project, QStringLiteral("Places"));
    // One drag runs through the whole test: the button stays down while the pointer visits one row
    // after another, so each check also shows that the marks of the row before were replaced.
    DragOver(f, arrival, RowPoint(f, hill, zUpper));
    // Into an open chapter: the mark after its last row, the chapter lit.
    EXPECT_EQ(f->Tree->DropTargetRow(), f->TreeNodeOf(hill));
    EXPECT_EQ(f->Tree->InsertMarkRow(), f->TreeNodeOf(climb));
    EXPECT_EQ(f->Tree->InsertMarkType(), tvimAsNextSibling);
    // A missing override cursor is read as the plain arrow, so the check fails with a readable
    // value instead of following a null pointer.
    EXPECT_EQ(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
              Qt::ClosedHandCursor);
    QTest::mouseMove(Rows(f), RowPoint(f, climb, zUpper));
    EXPECT_EQ(f->Tree->DropTargetRow(), nullptr);
    EXPECT_EQ(f->Tree->InsertMarkRow(), f->TreeNodeOf(climb));
    EXPECT_EQ(f->Tree->InsertMarkType(), tvimAsPrevSibling);
    // Into a folded folder: the mark as its first child.
    f->TreeNodeOf(places)->setExpanded(false);
    // The point is taken after the folder was folded, as folding moves the rows below it.
    QTest::mouseMove(Rows(f), RowPoint(f, places, zLower));
    EXPECT_EQ(f->Tree->DropTargetRow(), f->TreeNodeOf(places));
    EXPECT_EQ(f->Tree->InsertMarkRow(), f->TreeNodeOf(places));
    EXPECT_EQ(f->Tree->InsertMarkType(), tvimAsFirstChild);
    // The story's own row takes no scene, so the mark disappears and the cursor shows that a drop
    // is refused.
    QTest::mouseMove(Rows(f), RowPoint(f, f->Project->RootNode, zUpper));
    EXPECT_EQ(f->Tree->InsertMarkRow(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
              Qt::ForbiddenCursor);
    // Escape ends the drag with nothing changed.
    const std::string before = Outline(*f->Project);
    // The key goes to the tree and not to its viewport, unlike the mouse events.
    QTest::keyClick(f->Tree, Qt::Key_Escape);
    EXPECT_FALSE(TrackingOverviewDrag(f->Tree));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The button was still down when Escape ended the drag. Its release over "Hill", a row that
    // would have taken the scene, must not count as a drop.
    Release(f, RowPoint(f, hill, zUpper));
    EXPECT_EQ(Outline(*f->Project), before);
}

TEST_F(DragTest, AHeldPressBecomesADragOnlyPastItsThresholds)
{
    TMainForm *f = Shown(NewNovel());
    // If the tree's drag source had not been set up, the window would show this message and the
    // checks below would fail for a less obvious reason.
    EXPECT_NE(Status(f), std::string("Native item dragging is unavailable; use Copy Item / Paste Item."));
    TNvNode *hill = Find(*f->Project, QStringLiteral("Hill"));
    TNvNode *coast = Find(*f->Project, QStringLiteral("Coast"));
    QWidget *rows = Rows(f);

    // A click without movement selects as usual.
    const QPoint at = RowPoint(f, hill);
    QTest::mousePress(rows, Qt::LeftButton, Qt::NoModifier, at);
    // The press alone selects nothing; the choice waits for the release, because the press may
    // still turn into a drag.
    EXPECT_NE(f->SelectedNode(), hill);
    // Four pixels each way stay below the limit of five, although the straight distance is about
    // 5.7 and the sum is 8. The limit therefore applies to each direction separately.
    QTest::mouseMove(rows, at + QPoint(4, 4));
    EXPECT_FALSE(TrackingOverviewDrag(f->Tree));
    Release(f, at + QPoint(4, 4));
    EXPECT_EQ(f->SelectedNode(), hill);

    // Five pixels start the drag, which goes on up to 16 pixels outside
    // the tree; one more, and the system drag takes over.
    const QPoint c = RowPoint(f, coast);
    QTest::mousePress(rows, Qt::LeftButton, Qt::NoModifier, c);
    QTest::mouseMove(rows, c + QPoint(0, 5));
    EXPECT_TRUE(TrackingOverviewDrag(f->Tree));
    QTest::mouseMove(rows, QPoint(-16, c.y()));
    EXPECT_TRUE(TrackingOverviewDrag(f->Tree));
    // At 17 pixels outside, the drag is no longer followed in the tree, and the status changes to
    // the text of a drag that leaves the window.
    QTest::mouseMove(rows, QPoint(-17, c.y()));
    EXPECT_FALSE(TrackingOverviewDrag(f->Tree));
    EXPECT_EQ(Status(f), std::string("Dragging \"Coast\""));
    Release(f, QPoint(-17, c.y()));
    // The press on "Coast" became a drag, so letting go must not select it as a click would;
    // "Hill" stays selected.
    EXPECT_EQ(f->SelectedNode(), hill);

    // With Ctrl the press belongs to the tree and adds to the selection.
    Click(f, coast, Qt::ControlModifier);
    EXPECT_EQ(f->Tree->selectedItems().size(), 2);
}

TEST_F(DragTest, HoldingThePointerAtAnEdgeScrollsOneRowAtATime)
{
    // Built step by step and not with Shown, because the window must be too low for the sixty
    // chapters, or there would be nothing to scroll.
    TMainForm *f = MakeForm();
    const QString path = MakeBook(QStringLiteral("Long"), [](TNvProject &b) {
        for (int i = 1; i <= 60; ++i)
            b.AddChapter(QStringLiteral("Chapter %1").arg(i), -1);
    });
    f->Settings->BackupOnOpen = false;
    f->OpenBook(path);
    f->resize(1100, 600);
    f->show();
    Spin(20);
    QScrollBar *bar = f->Tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 5);
    bar->setValue(bar->maximum());
    Spin();
    const int bottom = bar->value();
    // Chapters are counted from 0, so this is "Chapter 60", whose row is in view because the bar
    // is at its end.
    TNvNode *last = f->Project->GetChapter(59);
    // Ends eight pixels above the press point: far enough to keep the drag going, but still near
    // the row and away from the top edge, so no scrolling has begun.
    DragOver(f, last, RowPoint(f, last) - QPoint(0, 8));
    ASSERT_TRUE(TrackingOverviewDrag(f->Tree));
    // Three pixels below the top counts as the edge and scrolls one row up at once, from bottom to
    // bottom - 1.
    QTest::mouseMove(Rows(f), QPoint(30, 3));
    EXPECT_EQ(bar->value(), bottom - 1);
    // A second move straight afterwards must not scroll again; otherwise small movements of the
    // hand would make the tree race. One pixel sideways makes it a new position still at the edge.
    QTest::mouseMove(Rows(f), QPoint(31, 3));
    EXPECT_EQ(bar->value(), bottom - 1);
    // After 80 milliseconds the pause between two steps is over, and exactly one more row has gone
    // by: bottom - 2.
    QTest::qWait(80);
    QTest::mouseMove(Rows(f), QPoint(30, 3));
    EXPECT_EQ(bar->value(), bottom - 2);
    // Cancelled before the release, so that letting go at the edge does not move the chapter.
    CancelOverviewDrag(f->Tree);
    Release(f, QPoint(30, 3));
}

TEST_F(DragTest, ScrollingAtAnEdgeStopsWhereTheDraggedKindCannotGo)
{
    TMainForm *f = MakeForm();
    const QString path = MakeBook(QStringLiteral("Long"), [](TNvProject &b) {
        for (int i = 1; i <= 40; ++i)
            b.AddChapter(QStringLiteral("Chapter %1").arg(i), -1);
        b.AddNoteFolder(QStringLiteral("Folder"), -1, nullptr);
        for (int i = 1; i <= 40; ++i)
            b.AddNote(QStringLiteral("Note %1").arg(i), -1, nullptr);
    });
    f->Settings->BackupOnOpen = false;
    f->OpenBook(path);
    f->resize(1100, 600);
    f->show();
    Spin(20);
    QScrollBar *bar = f->Tree->verticalScrollBar();
    // A chapter has nowhere to go below the story, and a folder nowhere
    // above Research Notes: the tree does not scroll on into those rows.
    struct Row {
        const char *dragged, *edgeRow;
        bool bottom;
        int step;
    } table[] = {
        {"Chapter 37", "Chapter 39", true, 1},
        {"Chapter 39", "People and Places", true, 0},
        {"Folder", "People and Places", false, -1},
        {"Folder", "Chapter 40", false, 0},
    };
    for (const Row &row : table) {
        TNvNode *edge = Find(*f->Project, QString::fromLatin1(row.edgeRow));
        ASSERT_NE(edge, nullptr) << row.edgeRow;
        // Three pixels inside the bottom or the top edge, close enough to ask for scrolling.
        const QPoint at(30, row.bottom ? Rows(f)->height() - 3 : 3);
        // Tries the scroll positions from the top until the wanted row lies under the edge point.
        // If none fits, the loop runs out and the assertion below stops the test.
        for (int v = 0; v <= bar->maximum() && TTreeView::NodeOf(f->Tree->itemAt(at)) != edge; ++v)
            bar->setValue(v);
        ASSERT_EQ(TTreeView::NodeOf(f->Tree->itemAt(at)), edge) << row.edgeRow;
        const int before = bar->value();
        TNvNode *dragged = Find(*f->Project, QString::fromLatin1(row.dragged));
        // Drags the item onto its own row, which only starts the drag. The item must be in view at
        // this scroll position, so the table pairs it with an edge row not far away.
        DragOver(f, dragged, RowPoint(f, dragged, zLower));
        ASSERT_TRUE(TrackingOverviewDrag(f->Tree)) << row.dragged;
        // Waits until a scroll step would be allowed again, so that a result of 0 means the row
        // stopped it and not the pause between steps.
        QTest::qWait(80);
        QTest::mouseMove(Rows(f), at);
        EXPECT_EQ(bar->value(), before + row.step) << row.dragged << " at " << row.edgeRow;
        CancelOverviewDrag(f->Tree);
        Release(f, at);
    }
}

TEST_F(DragTest, PartsGoByTheTreesOwnDrag)
{
    TMainForm *f = Shown(NewNovel());
    TNvNode *hill = Find(*f->Project, QStringLiteral("Hill"));
    TNvNode *part = Find(*f->Project, QStringLiteral("Book Two"));
    TNvNode *coast = Find(*f->Project, QStringLiteral("Coast"));
    Click(f, hill);
    Click(f, part, Qt::ControlModifier);
    ASSERT_EQ(f->Tree->selectedItems().size(), 2);

    // A selection holding a part is not taken by the item drag.
    const QPoint to = RowPoint(f, coast, zBottom);
    // The press is on "Hill", an ordinary chapter, yet the part selected with it hands the whole
    // selection to the tree's own drag.
    DragOver(f, hill, to);
    EXPECT_FALSE(TrackingOverviewDrag(f->Tree));
    EXPECT_TRUE(f->Tree->Dragging());
    // The scroll timer runs only during the drag; it must have stopped again after the release.
    EXPECT_TRUE(f->DragScrollTimer->isActive());
    EXPECT_EQ(Status(f), std::string("Move 2 chapters and parts after \"Coast\""));
    Release(f, to);
    EXPECT_FALSE(f->Tree->Dragging());
    EXPECT_FALSE(f->DragScrollTimer->isActive());
    // Both land after "Coast" and keep their order, with "Hill" still before "Book Two".
    EXPECT_EQ(Outline(*f->Project),
              "Harbour(Arrival, Inn), Coast(Shore), Hill(Climb), Book Two / Family, Ann, Town / Places(Port), Idea / Old");
    EXPECT_EQ(Status(f), std::string("Moved 2 chapters and parts"));

    // A locked book starts no drag of its own.
    f->BookLockClick();
    ASSERT_TRUE(f->Project->BookLocked);
    // The same gesture as before, now with the part alone. In a locked book it must not even
    // begin, unlike a scene's drag, which may still lend a copy to another window.
    DragOver(f, part, RowPoint(f, hill, zUpper));
    EXPECT_FALSE(f->Tree->Dragging());
    Release(f, RowPoint(f, hill, zUpper));
}

// ---- Copies from other windows -----------------------------------------------

TEST_F(DragTest, AChapterDraggedToAnotherWindowArrivesThereAsACopy)
{
    const QString source = NewNovel(QStringLiteral("Source"));
    const QString target = MakeBook(QStringLiteral("Target"));
    TMainForm *a = Shown(source);
    TNvNode *harbour = Find(*a->Project, QStringLiteral("Harbour"));
    // Two different flags, on the chapter and on one of its scenes, so that the checks further
    // down can show that neither comes along with the copy.
    harbour->SetColourFlag(3);
    Find(*a->Project, QStringLiteral("Inn"))->SetColourFlag(2);
    const std::string sourceBefore = Outline(*a->Project);

    bool offered = false;
    const std::unique_ptr<QMimeData> data = DragData(a, harbour, offered);
    ASSERT_TRUE(data && offered);
    // A single item is announced under a type made from its kind, so a receiver can judge a row
    // before it reads the contents.
    EXPECT_EQ(data->formats(), QStringList{DragItemType(nkChapter)});
    EXPECT_EQ(Status(a), "Dragging \"Harbour\"");

    TOtherWindow b = OtherWindow(target);
    TMainForm *f = b.Form.get();
    // A chapter dropped on the story's own row goes to the end of the story.
    const QPoint story = RowPoint(f, f->Project->RootNode);
    EXPECT_TRUE(DropOn(f, data.get(), story));
    // The copy waits until the drop's own event is over.
    EXPECT_TRUE(f->PendingDropStream);
    Spin();
    EXPECT_FALSE(f->PendingDropStream);
    // "Chapter 1(Scene 1)" is what MakeBook puts into a book when it is given no filling function.
    // The three other groups are empty.
    EXPECT_EQ(Outline(*f->Project), "Chapter 1(Scene 1), Harbour(Arrival, Inn) /  /  / ");
    EXPECT_EQ(Status(f), "Copied into this book: \"Harbour\"");
    TNvNode *copy = Find(*f->Project, QStringLiteral("Harbour"));
    ASSERT_TRUE(copy);
    // The copy needs an Id of its own, since it is a separate item from the one it was made from.
    EXPECT_NE(copy->Id, harbour->Id);
    EXPECT_EQ(copy->ColourFlag, 0);
    // Child 1 is "Inn", the scene that was given flag 2 in the source, so this checks the children
    // as well as the chapter.
    EXPECT_EQ(copy->GetChild(1)->ColourFlag, 0);
    EXPECT_EQ(f->SelectedNode(), copy);
    EXPECT_EQ(Outline(*a->Project), sourceBefore);
    ASSERT_TRUE(f->SaveNow(false));
    EXPECT_EQ(StoryOnDisk(target), "Chapter 1(Scene 1), Harbour(Arrival, Inn)");

    // Undo in the receiving window takes the copies away again.
    Undo(f);
    EXPECT_EQ(Outline(*f->Project), "Chapter 1(Scene 1) /  /  / ");
    ASSERT_TRUE(f->SaveNow(false));
    EXPECT_EQ(StoryOnDisk(target), "Chapter 1(Scene 1)");

    // A copy the writer has worked on since is not taken away.
    EXPECT_TRUE(DropOn(f, data.get(), story));
    Spin();
    // Changes a scene inside the copy, not the chapter that was dropped, so Undo has to look
    // through the whole copy before it removes anything.
    Find(*f->Project, QStringLiteral("Inn"))->SetText(QStringLiteral("Rewritten after the drop."));
    Undo(f);
    EXPECT_EQ(Outline(*f->Project), "Chapter 1(Scene 1), Harbour(Arrival, Inn) /  /  / ");
    EXPECT_TRUE(b.Dialogs->Messages.isEmpty());
}

TEST_F(DragTest, SeveralNotesDraggedToAnotherWindowArriveTogetherAndStaySelected)
{
    TMainForm *a = Shown(MakeBook(QStringLiteral("Source"), [](TNvProject &book) {
        for (const char *title : {"One", "Two", "Three"})
            book.AddNote(QString::fromUtf8(title), -1, nullptr);
    }));
    TNvNode *one = Find(*a->Project, QStringLiteral("One"));
    TNvNode *three = Find(*a->Project, QStringLiteral("Three"));
    Click(a, one);
    // Shift extends the selection from "One" to "Three" and so takes in "Two" as well.
    Click(a, three, Qt::ShiftModifier);
    ASSERT_EQ(a->Tree->selectedItems().size(), 3);
    bool offered = false;
    const std::unique_ptr<QMimeData> data = DragData(a, three, offered);
    ASSERT_TRUE(data && offered);
    // Several items travel under the type for nkRoot, even though all three are notes; a type for
    // a single kind stands for one item only.
    EXPECT_EQ(data->formats(), QStringList{DragItemType(nkRoot)});
    EXPECT_EQ(Status(a), "Dragging 3 items");

    TOtherWindow b = OtherWindow(MakeBook(QStringLiteral("Target"), [](TNvProject &book) {
        book.AddChapter(QStringLiteral("Chapter 1"), -1);
        book.AddNote(QStringLiteral("Mine"), -1, nullptr);
    }));
    TMainForm *f = b.Form.get();
    // The point is in the upper part of "Mine", where a move would go before the row. Copies from
    // another window go after it instead, giving "Mine, One, Two, Three".
    EXPECT_TRUE(DropOn(f, data.get(), RowPoint(f, Find(*f->Project, QStringLiteral("Mine")))));
    Spin();
    EXPECT_EQ(Outline(*f->Project), "Chapter 1 /  / Mine, One, Two, Three / ");
    EXPECT_EQ(Status(f), "Copied 3 items into this book");
    QList<TNvNode *> selected;
    f->GetSelectedNodes(selected);
    ASSERT_EQ(selected.size(), 3);
    EXPECT_EQ(selected.first()->Title, QStringLiteral("One"));
    Undo(f);
    // One Undo takes away all three copies, as they arrived in one drop.
    EXPECT_EQ(Outline(*f->Project), "Chapter 1 /  / Mine / ");
}

TEST_F(DragTest, AnItemDraggedFromAnotherProcessArrivesAsACopy)
{
    const QString source = NewNovel(QStringLiteral("Source"));
    {
        // The block ends this project's life before the helper opens the same folder. The flag
        // must be saved here, because the helper sees only what is on disk.
        TNvProject book;
        book.LoadFromFolder(source, {});
        Find(book, QStringLiteral("Arrival"))->SetColourFlag(4);
        book.Save();
    }
    QProcess helper;
    // The helper gets the book's folder and the item's title. It answers on two lines: the name of
    // the data type, then the data in Base64, which keeps binary bytes from breaking the line
    // format.
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/app_drag_source"),
                 {source, QStringLiteral("Arrival")});
    ASSERT_TRUE(helper.waitForFinished(30000));
    // On failure the helper's error output is printed with the result; otherwise only an exit code
    // would be left to go by.
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    const QList<QByteArray> lines = helper.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    QMimeData data;
    // Puts the drag data together again in this process, so the drop below depends on nothing but
    // the bytes that were passed over.
    data.setData(QString::fromLatin1(lines[0]), QByteArray::fromBase64(lines[1]));
    EXPECT_EQ(data.formats(), QStringList{DragItemType(nkScene)});

    TMainForm *f = Shown(MakeBook(QStringLiteral("Target")));
    TNvNode *chapter = f->Project->GetChapter(0);
    EXPECT_TRUE(DropOn(f, &data, RowPoint(f, chapter)));
    Spin();
    EXPECT_EQ(Outline(*f->Project), "Chapter 1(Scene 1, Arrival) /  /  / ");
    EXPECT_EQ(Find(*f->Project, QStringLiteral("Arrival"))->ColourFlag, 0);
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
    // The source book was only read.
    EXPECT_EQ(StoryOnDisk(source), "Harbour(Arrival, Inn), Hill(Climb), Book Two, Coast(Shore)");
}

TEST_F(DragTest, RealSystemDragsCopyToAnotherWindowAndMoveWithinTheirOwn)
{
    // The system drag runs only on a display; the helper has one of its own.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    // findExecutable returns an empty string when the program is not found. The test is then
    // skipped, not failed, as nothing can be said about real drags without it.
    if (xvfb.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces any platform set for the test run itself, since the helper needs a window system in
    // which real drags work.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    helper.setProcessEnvironment(env);
    // The option -a lets xvfb-run look for a free display number, so that runs at the same time do
    // not collide.
    helper.start(xvfb, {QStringLiteral("-a"),
                        QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/app_drag_session")});
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    // The first line shows the source unchanged and the target with "Arrival" added. The second
    // shows "Inn" taken out of "Harbour" and put at the end of "Hill", with no copy left behind.
    EXPECT_EQ(helper.readAllStandardOutput().toStdString(),
              "copy Harbour(Arrival, Inn), Hill(Climb) | Chapter 1(Scene 1, Arrival)\n"
              "move Harbour(Arrival), Hill(Climb, Inn)\n");
}

// ---- A drag checked against its book at every step ----------------------------

TEST_F(DragTest, ADragWhoseBookChangedMeanwhileWritesNothing)
{
    const QString path = NewNovel();
    TMainForm *f = Shown(path);
    const std::string before = Outline(*f->Project);
    TNvNode *arrival = Find(*f->Project, QStringLiteral("Arrival"));
    // Both points are worked out before the book is reopened and used afterwards; that is possible
    // because the same book gives the same rows.
    const QPoint start = RowPoint(f, arrival);
    const QPoint to = RowPoint(f, Find(*f->Project, QStringLiteral("Hill")));

    // The book is closed and opened again while the drag is followed: the
    // items are the same, but the drag is not carried into the new session.
    QTest::mousePress(Rows(f), Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(Rows(f), start + QPoint(0, 6));
    ASSERT_TRUE(TrackingOverviewDrag(f->Tree));
    // Kept as a function because the table below uses it again as one of its changes.
    const auto reopen = [&] {
        f->CloseBookItemClick();
        f->OpenBook(path);
    };
    reopen();
    // The item is looked up anew, because the pointer from before belongs to the project that was
    // closed.
    ASSERT_NE(Find(*f->Project, QStringLiteral("Arrival")), nullptr);
    QTest::mouseMove(Rows(f), to);
    Release(f, to);
    EXPECT_EQ(Outline(*f->Project), before);
    EXPECT_FALSE(f->PendingDropStream);
    EXPECT_FALSE(f->UndoHistory->CanUndo(f->Project.get()));
    ASSERT_TRUE(f->SaveNow(false));
    EXPECT_EQ(StoryOnDisk(path), "Harbour(Arrival, Inn), Hill(Climb), Book Two, Coast(Shore)");

    // The data of a drag whose book or item changed offers no copy.
    const struct {
        const char *what;
        std::function<void()> change;
        std::string status;
    } table[] = {
        {"book opened again", reopen, "Item transfer: The source book has changed."},
        {"item deleted", [&] { f->Project->DeleteNode(Find(*f->Project, QStringLiteral("Inn"))); },
         "Item transfer: The source item has changed."},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        // Brings the rows in line with the project before the next press, as a change may have
        // been made to the project directly.
        f->RebuildTree(nullptr);
        TNvNode *inn = Find(*f->Project, QStringLiteral("Inn"));
        const QPoint at = RowPoint(f, inn);
        QTest::mousePress(Rows(f), Qt::LeftButton, Qt::NoModifier, at);
        row.change();
        // Starts as true, so the false expected below must have been written by ItemDragData.
        bool offered = true;
        const std::unique_ptr<QMimeData> data(ItemDragData(f->Tree, offered));
        CancelOverviewDrag(f->Tree);
        QTest::mouseRelease(Rows(f), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_FALSE(offered);
        ASSERT_TRUE(data);
        // A drag without a copy still carries its type, with a single zero byte as contents. The
        // tests of refused drops use the same byte to stand for a sender that offers nothing.
        EXPECT_EQ(data->data(DragItemType(nkScene)), QByteArray(1, '\0'));
        EXPECT_EQ(Status(f), row.status);
    }
}

TEST_F(DragTest, BadOrUntimelyDropsAreRefusedAndLeaveTheBookAsItWas)
{
    TMainForm *a = Shown(NewNovel(QStringLiteral("Source")));
    bool offered = false;
    // The drag data lives only to the end of this statement; the byte array is a value of its own
    // and stays usable after it.
    const QByteArray scene =
        DragData(a, Find(*a->Project, QStringLiteral("Arrival")), offered)->data(DragItemType(nkScene));
    const QByteArray chapter =
        DragData(a, Find(*a->Project, QStringLiteral("Hill")), offered)->data(DragItemType(nkChapter));
    ASSERT_FALSE(scene.isEmpty());
    ASSERT_FALSE(chapter.isEmpty());

    const QString target = MakeBook(QStringLiteral("Target"));
    TOtherWindow b = OtherWindow(target);
    TMainForm *f = b.Form.get();
    const std::string before = Outline(*f->Project);
    // An empty box text means that only the status reports the refusal and no dialog may appear.
    // The table damages real data by one byte in either direction, and the oversized row is
    // exactly one byte past the limit, so its status is still the hover text.
    const struct {
        const char *what;
        TNvNodeKind kind;
        QByteArray data;
        Qt::DropActions actions;
        std::string status;
        QString box; // after "Could not transfer the dragged item:"
    } table[] = {
        {"another program's data", nkScene, QByteArray("\x08\0\0\0NOTOURS!", 12), Qt::CopyAction, "Item transfer: This is not an Amblet item.",
         "This is not an Amblet item."},
        {"one byte short", nkScene, scene.left(scene.size() - 1), Qt::CopyAction,
         "Item transfer: The copied item is incomplete.", "The copied item is incomplete."},
        {"one byte more", nkScene, scene + 'x', Qt::CopyAction, "Item transfer: Unexpected data after the copied item.",
         "Unexpected data after the copied item."},
        {"a chapter announced as a scene", nkScene, chapter, Qt::CopyAction,
         "Item transfer: The dragged item kind does not match its contents.",
         "The dragged item kind does not match its contents."},
        {"no copy offered", nkScene, QByteArray(1, '\0'), Qt::MoveAction,
         "Item transfer: The sending book has not offered a copy.", QString()},
        {"a chapter onto a scene", nkChapter, chapter, Qt::CopyAction, "This item cannot be copied to that row.",
         QString()},
        {"too large", nkScene, QByteArray(MaxItemDragBytes + 1, 'x'), Qt::CopyAction, "Copy item here", QString()},
    };
    TNvNode *scene1 = Find(*f->Project, QStringLiteral("Scene 1"));
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        // Emptied for each row, because the check below expects exactly one message and not the
        // sum of the rows so far.
        b.Dialogs->Messages.clear();
        QMimeData data;
        data.setData(DragItemType(row.kind), row.data);
        // The answer is left unchecked: a drop can be taken first and fail only when its contents
        // are read. What counts is the state after Spin.
        DropOn(f, &data, RowPoint(f, scene1), row.actions);
        Spin();
        EXPECT_EQ(Outline(*f->Project), before);
        EXPECT_EQ(Status(f), row.status);
        if (row.box.isEmpty()) {
            EXPECT_TRUE(b.Dialogs->Messages.isEmpty());
        } else {
            ASSERT_EQ(b.Dialogs->Messages.size(), 1);
            EXPECT_EQ(b.Dialogs->Messages[0].Kind, bkError);
            EXPECT_EQ(b.Dialogs->Messages[0].Text.toStdString(),
                      "Could not transfer the dragged item:\n" + row.box.toStdString());
        }
        // A refused copy must leave no undo step either, just like a refused move.
        EXPECT_FALSE(f->UndoHistory->CanUndo(f->Project.get()));
    }

    // A second drop while the first still waits is refused; the first
    // goes in once.
    QMimeData good;
    good.setData(DragItemType(nkScene), scene);
    EXPECT_TRUE(DropOn(f, &good, RowPoint(f, scene1)));
    // No events are spun between the two drops, so the first copy is still waiting when the second
    // arrives.
    EXPECT_FALSE(DropOn(f, &good, RowPoint(f, scene1)));
    EXPECT_EQ(Status(f), "The previous item transfer is still being processed.");
    Spin();
    // "Arrival" appears once, which shows both that the refused drop left nothing and that it did
    // not disturb the one before it.
    EXPECT_EQ(Outline(*f->Project), "Chapter 1(Scene 1, Arrival) /  /  / ");

    // A locked book takes nothing.
    f->BookLockClick();
    ASSERT_TRUE(f->Project->BookLocked);
    EXPECT_FALSE(DropOn(f, &good, RowPoint(f, scene1)));
    Spin();
    EXPECT_EQ(Status(f), "The destination book is read-only or closed.");
    EXPECT_EQ(Outline(*f->Project), "Chapter 1(Scene 1, Arrival) /  /  / ");
    // The book is already locked here, and SaveNow must still succeed; the copy accepted before
    // the lock is then on disk.
    ASSERT_TRUE(f->SaveNow(false));
    EXPECT_EQ(StoryOnDisk(target), "Chapter 1(Scene 1, Arrival)");
}

TEST_F(DragTest, ADragFollowedWhileSavingPausesEndsAndItsMessagesJoinThePausedState)
{
    TMainForm *f = Shown(NewNovel());
    const std::string before = Outline(*f->Project);
    TNvNode *arrival = Find(*f->Project, QStringLiteral("Arrival"));
    const QPoint to = RowPoint(f, Find(*f->Project, QStringLiteral("Hill")));
    DragOver(f, arrival, to);
    ASSERT_TRUE(TrackingOverviewDrag(f->Tree));
    // An outside change is found while the pointer rests: the next tick of
    // the scroll timer ends the drag, and the release moves nothing.
    f->Project->SavingSuspended = true;
    // The pointer is not moved while waiting. qWaitFor handles events for up to a second, which
    // gives the timer its chance to tick.
    EXPECT_TRUE(QTest::qWaitFor([f] { return !TrackingOverviewDrag(f->Tree); }, 1000));
    Release(f, to);
    EXPECT_EQ(Outline(*f->Project), before);
    EXPECT_FALSE(f->PendingDropStream);

    // A transfer message meanwhile keeps the paused state in view and goes
    // into its hint.
    QMimeData data;
    data.setData(DragItemType(nkScene), QByteArray(1, '\0'));
    // Refused in the drop itself, so no Spin is needed before the status is read.
    EXPECT_FALSE(DropOn(f, &data, to, Qt::MoveAction));
    EXPECT_EQ(Status(f), "Saving paused");
    // Only the end of the hint is compared, as the text before it belongs to the paused state.
    EXPECT_TRUE(f->StatusMessage->toolTip().endsWith(QStringLiteral("\nThe sending book has not offered a copy.")))
        << f->StatusMessage->toolTip().toStdString();
    EXPECT_EQ(Outline(*f->Project), before);
}

TEST_F(DragTest, ALockedBookLendsCopiesButMovesNothingAndAPausedOneStartsNoDrag)
{
    const QString path = NewNovel();
    {
        // The lock is set through a project of its own before the window opens the book. No call
        // to Save follows; the assertion below confirms that the window finds the book locked.
        TNvProject p;
        p.LoadFromFolder(path, {});
        p.SetBookLocked(true);
    }
    TMainForm *f = Shown(path);
    ASSERT_TRUE(f->Project->BookLocked);
    const std::string before = Outline(*f->Project);
    TNvNode *arrival = Find(*f->Project, QStringLiteral("Arrival"));
    DragOver(f, arrival, RowPoint(f, Find(*f->Project, QStringLiteral("Hill"))));
    // The drag is followed even in a locked book, because the item may be on its way to another
    // window. Only the release within the book does nothing.
    EXPECT_TRUE(TrackingOverviewDrag(f->Tree));
    Release(f, RowPoint(f, Find(*f->Project, QStringLiteral("Hill"))));
    EXPECT_EQ(Outline(*f->Project), before);

    bool offered = false;
    const std::unique_ptr<QMimeData> data = DragData(f, arrival, offered);
    EXPECT_TRUE(offered);
    TOtherWindow b = OtherWindow(MakeBook(QStringLiteral("Target")));
    // The receiving book is not locked, so the locked source is no obstacle to a copy.
    EXPECT_TRUE(DropOn(b.Form.get(), data.get(), RowPoint(b.Form.get(), b.Form->Project->GetChapter(0))));
    Spin();
    EXPECT_EQ(Outline(*b.Form->Project), "Chapter 1(Scene 1, Arrival) /  /  / ");

    // With saving paused no drag starts at all.
    b.Form->Project->SavingSuspended = true;
    TNvNode *copy = Find(*b.Form->Project, QStringLiteral("Arrival"));
    // The gesture aims at the top of the chapter, but with saving paused the press must not become
    // a drag at all, so the target does not matter.
    DragOver(b.Form.get(), copy, RowPoint(b.Form.get(), b.Form->Project->GetChapter(0), zTop));
    EXPECT_FALSE(TrackingOverviewDrag(b.Form->Tree));
    Release(b.Form.get(), RowPoint(b.Form.get(), b.Form->Project->GetChapter(0), zTop));
    EXPECT_EQ(Outline(*b.Form->Project), "Chapter 1(Scene 1, Arrival) /  /  / ");
}

TEST_F(DragTest, OtherDragsOverTheTreeReachTheWindow)
{
    TMainForm *f = Shown(NewNovel());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(Dir.filePath(QStringLiteral("picture.png")))});
    // Only the enter event is sent. Its acceptance shows that the tree's item drag does not
    // swallow other kinds of data, such as files.
    QDragEnterEvent enter(RowPoint(f, f->Project->RootNode), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Rows(f), &enter);
    EXPECT_TRUE(enter.isAccepted());

    // Detached and attached again, the tree takes a drop once.
    DetachItemDrag(f->Tree);
    // Attached twice on purpose: the second call must not add a second handler, or one drop would
    // be carried out twice.
    f->Tree->AttachNativeDrag();
    f->Tree->AttachNativeDrag();
    TNvNode *inn = Find(*f->Project, QStringLiteral("Inn"));
    Drag(f, inn, RowPoint(f, Find(*f->Project, QStringLiteral("Arrival")), zTop));
    EXPECT_EQ(Outline(*f->Project),
              "Harbour(Inn, Arrival), Hill(Climb), Book Two, Coast(Shore) / Family, Ann, Town / Places(Port), Idea / Old");
    Undo(f);
    EXPECT_EQ(Outline(*f->Project),
              "Harbour(Arrival, Inn), Hill(Climb), Book Two, Coast(Shore) / Family, Ann, Town / Places(Port), Idea / Old");
    // After a single Undo nothing may be left to undo; a drop handled twice could show up here as
    // a second step.
    EXPECT_FALSE(f->UndoHistory->CanUndo(f->Project.get()));
}

} // namespace
