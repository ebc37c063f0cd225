// The people bar: what it shows for each kind of item, its add buttons and
// sort switch, the picture of a person's or place's page, pictures added to
// the book, and the Overview's hints.
#include "ItemFixture.h"
#include "ModalScript.h"
#include "PeopleBar.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Items run left to right with 8 pixels between them: 110 + 8 gives 118, and again 236. The last
// one stands 24 further off, at 236 + 160 + 8 + 24 = 428, and being 20 high it is centred in the
// 30-pixel row at y 5. At width 400 it would end at 608, so it wraps to the row at 38 and sits at
// 43. An item wider than the bar, as at width 100, still gets a row to itself.
TEST(PeopleBarLayout, ButtonsFlowIntoRows)
{
    const QList<QSize> sizes = {QSize(110, 30), QSize(110, 30), QSize(160, 30), QSize(180, 20)};
    struct Row {
        int width;
        QList<QPoint> places;
        int height;
    } table[] = {
        {800, {{0, 0}, {118, 0}, {236, 0}, {428, 5}}, 30},
        {400, {{0, 0}, {118, 0}, {236, 0}, {0, 43}}, 58},
        {300, {{0, 0}, {118, 0}, {0, 38}, {0, 81}}, 96},
        {100, {{0, 0}, {0, 38}, {0, 76}, {0, 119}}, 134},
    };
    for (const Row &row : table) {
        int height = 0;
        EXPECT_EQ(PeopleButtonsFlow(row.width, sizes, 3, 30, height), row.places) << row.width;
        EXPECT_EQ(height, row.height) << row.width;
    }
}

TEST(PeopleBarLayout, ThePictureSitsTopRightAndNeverTakesMoreThanHalfThePaper)
{
    // The panel is a quarter of the paper's width, at least 64 and at most 236, but no more than
    // half the paper's height. For 800 x 600 that is 200 wide, and 48 from the right edge puts it
    // at 552. Reserved is 800 - 552 = 248 and LabelRight is 8 more. MinHeight is the panel's
    // bottom less the 30 passed in: 16 + 100 - 30 = 86. On narrow paper the gap is 16, the top 40,
    // and LabelRight stays at 48.
    struct Row {
        QSize paper, picture;
        QRect panel;
        int reserved, minHeight, labelRight;
        bool narrow;
    } table[] = {
        {{800, 600}, {400, 200}, {552, 16, 200, 100}, 248, 86, 256, false},   // landscape: height by its shape
        {{800, 600}, {100, 300}, {552, 16, 200, 200}, 248, 186, 256, false},  // portrait: the full square
        {{2000, 1200}, {50, 50}, {1716, 16, 236, 236}, 284, 222, 292, false}, // at most 236
        {{500, 600}, {50, 50}, {359, 40, 125, 125}, 141, 135, 48, true},      // narrow: lower, closer to the edge
        {{200, 600}, {50, 50}, {120, 40, 64, 64}, 80, 74, 48, true},          // at least 64
        {{800, 100}, {50, 50}, {702, 16, 50, 50}, 98, 36, 106, false},        // half the paper's height
    };
    for (const Row &row : table) {
        const TEntryPictureLayout l = EntryPictureLayout(row.paper, row.picture, 30);
        EXPECT_TRUE(l.Fits);
        EXPECT_EQ(l.Panel, row.panel) << row.paper.width() << "x" << row.paper.height();
        EXPECT_EQ(l.Reserved, row.reserved);
        EXPECT_EQ(l.MinHeight, row.minHeight);
        EXPECT_EQ(l.LabelRight, row.labelRight);
        EXPECT_EQ(l.Narrow, row.narrow);
    }
    // Half of a height of 1 leaves no room for a picture, so the layout reports that it does not
    // fit. The other fields are not looked at then.
    EXPECT_FALSE(EntryPictureLayout(QSize(800, 1), QSize(10, 10), 30).Fits);
}

class PeopleTest : public ItemTest
{
protected:
    // Asks whether the widget would be seen if its window were, so a hidden parent such as the bar
    // counts as hidden, while a window that is not on screen does not.
    static bool Shown(const QWidget *w) { return w->isVisibleTo(w->window()); }
};

TEST_F(PeopleTest, TheBarShowsWhatBelongsToTheItem)
{
    TMainForm *f = Open();
    const QString folderText = QStringLiteral(
        "Your characters and places, kept apart from the book. A person can also be an organisation, such as a company. "
        "Each has a page. Add them with these buttons, the Book menu or by right-clicking. Drag them into folders to "
        "group them.");
    // The columns after the first count only when the bar is shown; for "Arrival" the loop stops
    // after that one check. A folder such as "Crew" offers the add buttons but not the sort
    // switch, which belongs to the top "People and Places" item.
    struct Row {
        const char *item;
        bool bar, add, sort, picture;
        QString text;
    } table[] = {
        {"Ann Lee", true, false, false, true, QStringLiteral("Write about this person on the page below.")},
        {"Port", true, false, false, true, QStringLiteral("Write about this place on the page below.")},
        {"People and Places", true, true, true, false, folderText},
        {"Crew", true, true, false, false, folderText},
        {"Arrival", false, false, false, false, QString()},
        {"Zed", true, false, false, true, QStringLiteral("Write about this person on the page below.")},
    };
    for (const Row &row : table) {
        Select(QString::fromLatin1(row.item));
        EXPECT_EQ(Shown(f->PeopleBar), row.bar) << row.item;
        if (!row.bar)
            continue;
        EXPECT_EQ(f->PeopleInfoLabel->text(), row.text) << row.item;
        for (QPushButton *b : {f->AddPersonButton, f->AddPlaceButton, f->AddPeopleFolderButton}) {
            EXPECT_EQ(Shown(b), row.add) << row.item;
            // Checked for hidden buttons too: in an unlocked book they are hidden where they do
            // not belong, not disabled.
            EXPECT_TRUE(b->isEnabled());
        }
        EXPECT_EQ(Shown(f->PeopleSortCheck), row.sort) << row.item;
        EXPECT_EQ(Shown(f->AddPictureButton), row.picture) << row.item;
        EXPECT_EQ(f->AddPictureButton->isEnabled(), row.picture) << row.item;
        // None of these items has a picture yet, so there is nothing to replace or remove.
        EXPECT_FALSE(Shown(f->ReplacePictureButton));
        EXPECT_FALSE(Shown(f->RemovePictureButton));
    }
    // The bar sits between the heading and the page, and leaves in focus mode.
    Select(QStringLiteral("Ann Lee"));
    Spin(10);
    EXPECT_GE(f->PeopleBar->y(), f->SceneLabel->y() + f->SceneLabel->height());
    EXPECT_LE(f->PeopleBar->y() + f->PeopleBar->height(), f->ScenePaper->y());
    // The same command enters and leaves focus mode, so the second call must bring the bar back.
    f->FocusModeClick();
    EXPECT_FALSE(Shown(f->PeopleBar));
    f->FocusModeClick();
    EXPECT_TRUE(Shown(f->PeopleBar));
    // In a locked book the buttons are there but out of reach.
    f->Project->BookLocked = true;
    // The lock was set directly on the project, so it is showing another item that makes the bar
    // take it up.
    Select(QStringLiteral("People and Places"));
    EXPECT_TRUE(Shown(f->AddPersonButton));
    EXPECT_FALSE(f->AddPersonButton->isEnabled());
    EXPECT_FALSE(f->PeopleSortCheck->isEnabled());
}

TEST_F(PeopleTest, TheBarsButtonsAddToPeopleAndPlaces)
{
    TMainForm *f = Open();
    struct Row {
        const char *shown;
        // A pointer to member lets the table name the button, so that one loop can click a
        // different button in each row.
        QPushButton *TMainForm::*button;
        const char *title;
        const char *parent;
        // "People and Places" starts with Ann Lee, Crew and Port, so a new person goes to the end
        // at 3. In Crew a new place follows Bob Ray at 1. A new folder goes beside Crew, not into
        // it: Crew is at 1, so the folder is at 2. The rows share one book, but what each adds
        // does not shift the places expected by the next.
        int index;
    } table[] = {
        {"People and Places", &TMainForm::AddPersonButton, "New person", "People and Places", 3},
        {"Crew", &TMainForm::AddPlaceButton, "New place", "Crew", 1},
        {"Crew", &TMainForm::AddPeopleFolderButton, "New Folder", "People and Places", 2},
    };
    for (const Row &row : table) {
        Select(QString::fromLatin1(row.shown));
        QTest::mouseClick(f->*row.button, Qt::LeftButton);
        TNvNode *added = f->SelectedNode();
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->Title, QString::fromLatin1(row.title));
        EXPECT_EQ(NodeCaptionOf(added->Parent()), QString::fromLatin1(row.parent));
        EXPECT_EQ(added->IndexInParent(), row.index) << row.title;
        // A new item opens with its title being edited. The editor is closed before the next row
        // selects something else.
        EXPECT_TRUE(f->Tree->Editing());
        f->Tree->EndEdit();
        QTest::qWait(20);
    }
}

TEST_F(PeopleTest, TheSortSwitchSortsPeopleAndPlacesAndIsKeptInTheBook)
{
    // Ada Bell is added at the end, out of alphabetical order, so that sorting has something to
    // move.
    TMainForm *f = Open([](TNvProject &b) { b.AddPerson(QStringLiteral("Ada Bell"), -1, nullptr); });
    Select(QStringLiteral("People and Places"));
    EXPECT_FALSE(f->PeopleSortCheck->isChecked());
    EXPECT_EQ(Outline(f->Project->PeopleNode), QStringLiteral("People and Places(Ann Lee,Crew(Bob Ray),Port,Ada Bell)"));
    // The click goes to the box at the left edge. A check box takes clicks only on its box and
    // caption, and the middle of a wide one can lie beyond both.
    QTest::mouseClick(f->PeopleSortCheck, Qt::LeftButton, Qt::NoModifier, QPoint(6, f->PeopleSortCheck->height() / 2));
    EXPECT_TRUE(f->Project->KeepPeopleSorted);
    // Folders come first and the rest follows by title: Crew stands before Ada Bell although A
    // comes before C, and Bob Ray stays inside Crew.
    EXPECT_EQ(Outline(f->Project->PeopleNode), QStringLiteral("People and Places(Crew(Bob Ray),Ada Bell,Ann Lee,Port)"));
    // The row in the Overview has to move along with the node.
    EXPECT_EQ(f->TreeNodeOf(f->Project->PeopleNode)->child(1)->text(0), QStringLiteral("Ada Bell"));
    EXPECT_EQ(SelectedTitle(), QStringLiteral("People and Places"));
    // Nothing here saves the book, so the switch itself must have written it.
    EXPECT_TRUE(Disk()->KeepPeopleSorted);
}


TEST_F(PeopleTest, LockingTheBookWhileTheBarIsShownTakesItsButtonsOutOfReachAndBack)
{
    TMainForm *f = Open();
    Select(QStringLiteral("People and Places"));
    const QList<QWidget *> controls = {f->AddPersonButton, f->AddPlaceButton, f->AddPeopleFolderButton,
                                       f->PeopleSortCheck};
    // Locked through the File menu with the bar up: nothing on it stays
    // pressable, and a click on it changes nothing.
    f->LockBookItem->trigger();
    ASSERT_TRUE(f->Project->BookLocked);
    // These widgets were already on show when the lock came, so the command itself has to update
    // them; no other item is selected in between.
    for (QWidget *w : controls)
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    QTest::mouseClick(f->AddPersonButton, Qt::LeftButton);
    QTest::mouseClick(f->PeopleSortCheck, Qt::LeftButton, Qt::NoModifier, QPoint(6, f->PeopleSortCheck->height() / 2));
    EXPECT_FALSE(f->PeopleSortCheck->isChecked());
    // Three children, as in the beginning: the click on the disabled button added no person.
    EXPECT_EQ(f->Project->PeopleNode->GetChildCount(), 3);

    // Unlocked with the bar still up: the buttons work again.
    Dialogs->Answers = {true};
    // Unlocking asks a question first, so the answer is queued before the command is triggered.
    f->LockBookItem->trigger();
    ASSERT_FALSE(f->Project->BookLocked);
    for (QWidget *w : controls)
        EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    QTest::mouseClick(f->AddPlaceButton, Qt::LeftButton);
    ASSERT_EQ(SelectedTitle(), QStringLiteral("New place"));
    f->Tree->EndEdit();
    QTest::qWait(20);
    // Read from the stored book, so the addition after unlocking was saved as well as shown.
    EXPECT_EQ(Outline(Disk()->PeopleNode), QStringLiteral("People and Places(Ann Lee,Crew(Bob Ray),Port,New place)"));
}
TEST_F(PeopleTest, APictureIsAddedReplacedAndRemovedFromThePage)
{
    TMainForm *f = Open();
    Select(QStringLiteral("Ann Lee"));
    // Twice as wide as high, so the panel's height has to come from the picture's shape and not
    // from the full square.
    const QString wide = Picture(QStringLiteral("ann.png"), QSize(400, 200), Qt::green);
    Dialogs->OpenPaths = {wide};
    QTest::mouseClick(f->AddPictureButton, Qt::LeftButton);
    ASSERT_EQ(Dialogs->OpenRequests.size(), 1);
    EXPECT_EQ(Dialogs->OpenRequests[0].Title, QStringLiteral("Add Picture..."));
    TNvNode *ann = N(QStringLiteral("Ann Lee"));
    // The book gives the picture a name of its own that begins with "entry-" and keeps only the
    // ending of the chosen file, .png here and .jpg further down.
    ASSERT_TRUE(ann->ImageName.startsWith(QStringLiteral("entry-"))) << ann->ImageName.toStdString();
    EXPECT_TRUE(ann->ImageName.endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(QFile::exists(ann->ImageFile()));
    EXPECT_FALSE(f->Project->IsModified()) << "saved at once";
    EXPECT_TRUE(Shown(f->EntryPicturePanel));
    EXPECT_TRUE(Shown(f->ReplacePictureButton));
    EXPECT_TRUE(Shown(f->RemovePictureButton));
    EXPECT_FALSE(Shown(f->AddPictureButton));
    // At the top right of the page, as wide as its shape allows.
    const TEntryPictureLayout layout = EntryPictureLayout(
        f->ScenePaper->size(), QSize(400, 200), f->SceneLabel->y() + f->SceneLabel->height());
    // The expected place comes from the same function the layout test pins down, fed with the real
    // sizes. The heading and the buttons keep their right margins clear by that layout too, so the
    // text does not run under the picture.
    EXPECT_EQ(f->EntryPicturePanel->geometry(), layout.Panel);
    EXPECT_EQ(f->SceneLabel->contentsMargins().right(), layout.LabelRight);
    EXPECT_EQ(f->PeopleButtonsPanel->contentsMargins().right(), layout.Reserved);
    // In a narrow scene column the picture moves down and the buttons run under it.
    f->resize(850, 720);
    Spin(20);
    // The window size only indirectly sets the paper's width, so the test first makes sure the
    // paper is narrow enough for the other layout.
    ASSERT_LT(f->ScenePaper->width(), 520);
    const QRect narrow = f->EntryPicturePanel->geometry();
    EXPECT_EQ(narrow.top(), 40);
    // QRect::right() is the last column inside the rectangle, so one is added to get the edge that
    // lies 16 pixels from the paper's.
    EXPECT_EQ(narrow.right() + 1, f->ScenePaper->width() - 16);
    EXPECT_EQ(f->PeopleButtonsPanel->contentsMargins().right(), 0);
    EXPECT_EQ(f->SceneLabel->contentsMargins().right(), 48);
    // The wide layout is brought back before the remaining steps.
    f->resize(1100, 720);
    Spin(20);

    // Something that only looks like a picture is refused, and nothing changes.
    const QString first = ann->ImageName;
    // The file is named .png but holds text, so it must be judged by its content. The picture in
    // place has to survive the refusal.
    Dialogs->OpenPaths = {TextFile(QStringLiteral("fake.png"))};
    QTest::mouseClick(f->ReplacePictureButton, Qt::LeftButton);
    EXPECT_EQ(Dialogs->OpenRequests.constLast().Title, QStringLiteral("Replace Picture..."));
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Kind, bkError);
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("This file is not a picture that Amblet can read."));
    EXPECT_EQ(ann->ImageName, first);

    Dialogs->OpenPaths = {Picture(QStringLiteral("b.jpg"), QSize(20, 40))};
    QTest::mouseClick(f->ReplacePictureButton, Qt::LeftButton);
    // A replacement gets a new name instead of reusing the old one.
    EXPECT_NE(ann->ImageName, first);
    EXPECT_TRUE(ann->ImageName.endsWith(QStringLiteral(".jpg")));

    QTest::mouseClick(f->RemovePictureButton, Qt::LeftButton);
    EXPECT_TRUE(ann->ImageName.isEmpty());
    EXPECT_FALSE(Shown(f->EntryPicturePanel));
    EXPECT_TRUE(Shown(f->AddPictureButton));
    // With the picture gone the heading returns to its plain margin of 48.
    EXPECT_EQ(f->SceneLabel->contentsMargins().right(), 48);
    EXPECT_TRUE(In(*Disk(), QStringLiteral("Ann Lee"))->ImageName.isEmpty());
}

TEST_F(PeopleTest, ThePictureLeavesTheBookAloneWhenTheBookOrItemChangedMeanwhile)
{
    TMainForm *f = Open();
    const QString picture = Picture(QStringLiteral("p.png"));
    // Each entry changes something while the file is being chosen. The picture was meant for Ann
    // Lee in an unlocked book, and when that no longer holds once a path comes back, it must be
    // dropped.
    struct Row {
        const char *what;
        std::function<void()> meanwhile;
    } table[] = {
        {"another item shown", [this] { Select(QStringLiteral("Port")); }},
        {"the book locked", [f] { f->Project->BookLocked = true; }},
    };
    for (const Row &row : table) {
        Select(QStringLiteral("Ann Lee"));
        Dialogs->OpenPaths = {picture};
        // The change is hooked into the file request, so it happens after EditEntryPicture has
        // begun and before it has its answer.
        Dialogs->OnOpenFile = row.meanwhile;
        f->EditEntryPicture(0);
        Dialogs->OnOpenFile = nullptr;
        EXPECT_TRUE(N(QStringLiteral("Ann Lee"))->ImageName.isEmpty()) << row.what;
        // Port is checked too, because a picture stored with whatever item is shown at the end
        // would land there.
        EXPECT_TRUE(N(QStringLiteral("Port"))->ImageName.isEmpty()) << row.what;
        // Undoes the second row's change, so that no row leaves a locked book behind.
        f->Project->BookLocked = false;
    }
    // The choice is dropped silently: no message appears in either case.
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(PeopleTest, AMissingPictureShowsNothingButCanStillBeReplaced)
{
    TMainForm *f = Open();
    TNvNode *port = N(QStringLiteral("Port"));
    f->Project->SetEntryPicture(port, Picture(QStringLiteral("port.png")));
    // The picture is stored and saved before its file is deleted, so the book still names a
    // picture that is no longer on disk.
    ASSERT_TRUE(f->SaveNow(false));
    QFile::remove(port->ImageFile());
    // Another item is selected first, so that selecting Port is a real change and the bar is built
    // afresh with the file missing.
    Select(QStringLiteral("Ann Lee"));
    Select(QStringLiteral("Port"));
    EXPECT_FALSE(Shown(f->EntryPicturePanel));
    // The buttons go by the name kept in the book and not by the file, so the writer can still put
    // a lost picture right.
    EXPECT_TRUE(Shown(f->ReplacePictureButton));
    EXPECT_TRUE(f->ReplacePictureButton->isEnabled());
    EXPECT_TRUE(Shown(f->RemovePictureButton));
    // A locked book offers neither.
    f->Project->BookLocked = true;
    Select(QStringLiteral("Ann Lee"));
    Select(QStringLiteral("Port"));
    EXPECT_FALSE(f->ReplacePictureButton->isEnabled());
    EXPECT_FALSE(f->RemovePictureButton->isEnabled());
}

TEST_F(PeopleTest, PicturesAreAddedInOrderAndRefusedFilesNamedTogether)
{
    TMainForm *f = Open();
    const QString one = Picture(QStringLiteral("one.png"));
    const QString two = Picture(QStringLiteral("two.bmp"), QSize(10, 10), Qt::yellow);
    const QString text = TextFile(QStringLiteral("notes.txt"));
    const QString fake = TextFile(QStringLiteral("fake.jpg"));
    // Pictures go behind a selected scene (Arrival, then 1) or inside a selected container (Hill).
    // With "Unused Material" selected they go to Research Notes instead. The index is where "one"
    // lands, and "two" follows at the next place.
    struct Row {
        const char *selected;
        const char *parent;
        int index; // of the first picture
    } table[] = {
        {"Arrival", "Harbour", 1},
        {"Hill", "Hill", 1},
        {"Quay", "Places", 1},
        {"Unused Material", "Research Notes", 2},
    };
    for (const Row &row : table) {
        Select(QString::fromLatin1(row.selected));
        Dialogs->Messages.clear();
        // Good and bad files alternate, so a refused one must neither end the run nor leave a gap
        // between the pictures.
        f->AppDropFiles({one, text, two, fake});
        Spin();
        TNvNode *last = f->SelectedNode();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->Title, QStringLiteral("two")) << row.selected;
        TNvNode *parent = last->Parent();
        EXPECT_EQ(NodeCaptionOf(parent), QString::fromLatin1(row.parent));
        EXPECT_EQ(parent->GetChild(row.index)->Title, QStringLiteral("one")) << row.selected;
        EXPECT_EQ(last->IndexInParent(), row.index + 1) << row.selected;
        // Only pictures that land directly in a chapter are marked for export; those among the
        // notes are not.
        EXPECT_EQ(last->IncludeInExport, parent->Kind == nkChapter);
        ASSERT_EQ(Dialogs->Messages.size(), 1);
        // All refusals share one message. A file with another ending is listed by name alone,
        // while one that has a picture's ending but cannot be read is given its reason.
        EXPECT_EQ(Dialogs->LastMessage().toStdString(),
                  "These could not be added as pictures (Amblet takes PNG, JPEG, GIF, BMP and TIFF):\n\n"
                  "notes.txt\nfake.jpg (This file is not a picture that Amblet can read.)");
    }
    // Add Picture... asks for several files at once.
    Select(QStringLiteral("Weather"));
    // This request returns a list of files, so each queued answer is itself a list; here it holds
    // one path.
    Dialogs->OpenLists = {{one}};
    f->AddPictureItem->trigger();
    ASSERT_FALSE(Dialogs->OpenRequests.isEmpty());
    EXPECT_EQ(Dialogs->OpenRequests.constLast().Title, QStringLiteral("Add a picture to Research Notes"));
    EXPECT_TRUE(Dialogs->OpenRequests.constLast().Filter.contains(QStringLiteral("*.tiff")));
    EXPECT_EQ(SelectedTitle(), QStringLiteral("one"));
    EXPECT_EQ(f->SelectedNode()->Parent(), f->Project->ResearchNode);
    // The new picture is put at 2, ahead of the pair the loop left at 2 and 3, which move down.
    EXPECT_EQ(f->SelectedNode()->IndexInParent(), 2);
    EXPECT_EQ(In(*Disk(), QStringLiteral("Harbour"))->GetChildCount(), 5);
}

TEST_F(PeopleTest, TheOverviewHintsAtWhatARowIsFor)
{
    TMainForm *f = Open([](TNvProject &b) {
        b.AddNote(QStringLiteral("A note whose title runs on far past the Overview's edge"), -1,
                  nullptr);
    });
    // Returns the hint set for a row once the mouse is over it. The row is scrolled into view
    // first, as a row outside the viewport could not be pointed at. The tree's tool tip is read
    // directly, so there is no wait for it to pop up.
    auto hintOver = [f](const QString &title) {
        QTreeWidgetItem *row = f->TreeNodeOf(In(*f->Project, title));
        f->Tree->scrollToItem(row);
        QTest::mouseMove(f->Tree->viewport(), f->Tree->visualItemRect(row).center());
        return f->Tree->toolTip().toStdString();
    };
    EXPECT_EQ(hintOver(QStringLiteral("People and Places")),
              "Add them with Book > Add Person or Add Place, or right-click here.");
    EXPECT_EQ(hintOver(QStringLiteral("Ann Lee")), "Click to see the page.");
    EXPECT_EQ(hintOver(QStringLiteral("Port")), "Click to see the page.");
    // A scene has no hint, so the one for Port just before must have been cleared.
    EXPECT_EQ(hintOver(QStringLiteral("Arrival")), "");
    const QString longTitle = QStringLiteral("A note whose title runs on far past the Overview's edge");
    // A title too long for its row is shown in full as the hint.
    EXPECT_EQ(hintOver(longTitle), longTitle.toStdString());
    // Coming right after the long title, this shows that the old text does not linger over a row
    // without a hint.
    EXPECT_EQ(hintOver(QStringLiteral("Crew")), "");
}

} // namespace

namespace {

TEST_F(PeopleTest, AddPictureChoosesSeveralFilesInTheRealDialog)
{
    Book = MakeBook(QStringLiteral("Real"));
    // The fixture's scripted dialogs are replaced by the real ones, so the file window below is a
    // true modal window and a TModalScript has to answer it.
    Form = std::make_unique<TMainForm>(std::make_unique<TMainDialogs>());
    // The timer is stopped so that a delayed opening does not get in the way of the explicit
    // OpenBook below.
    Form->PendingOpenTimer->stop();
    Form->Settings->BackupOnOpen = false;
    Form->OpenBook(Book);
    Form->show();
    const QString one = Picture(QStringLiteral("one.png"));
    // Only the file is needed, beside one.png; the dialog finds it by name, so the path is not
    // kept.
    Picture(QStringLiteral("two.png"), QSize(8, 8), Qt::red);
    Select(QStringLiteral("Scene 1"));
    TModalScript script;
    // The step runs inside the dialog's event loop while trigger() is still waiting, so the locals
    // it captures by reference are still alive.
    script.Then([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        // A failed assertion leaves only this step. The script then cancels the window, so the
        // test goes on to report instead of hanging.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add a picture to Research Notes"));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        dialog->setDirectory(QFileInfo(one).absolutePath());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // Qt's file dialog takes several names when each is quoted and they are set apart by
        // spaces. They are looked up in the folder set above.
        name->setText(QStringLiteral("\"one.png\" \"two.png\""));
        QTest::keyClick(name, Qt::Key_Return);
    });
    // Does not return until the dialog has closed, so the step has to be queued before this.
    Form->PopAddPicture->trigger();
    EXPECT_EQ(script.Unexpected, 0);
    // Both files follow the selected scene in the order in which they were named.
    EXPECT_EQ(Outline(Form->Project->RootNode->GetChild(0)), QStringLiteral("Chapter 1(Scene 1,one,two)"));
}

} // namespace
