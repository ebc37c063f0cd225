// Colour flags: their tints and menu captions, the Colour Flag submenu for a
// selection, setting and removing flags, Edit Flag Names and the Overview's
// drawing of flagged and structural rows.
#include "ColourFlags.h"
#include "ItemFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

// A tint is (7 * base + 3 * flag) / 10 in each channel. On black the base adds nothing, so (69,
// 38, 11) is the flag's share alone; on white each channel starts from about 178. Flags 0 and 7
// lie outside 1 to 6 and give the base back unchanged.
TEST(ColourFlags, TintsMixSevenPartsOfTheBaseWithThreeOfTheFlag)
{
    struct Row {
        int flag;
        QColor base;
        QColor tint;
    } table[] = {
        {1, Qt::white, QColor(195, 225, 197)},
        {2, Qt::white, QColor(242, 194, 194)},
        {6, Qt::black, QColor(69, 38, 11)},
        {4, QColor(10, 20, 30), QColor(25, 52, 86)},
        {0, QColor(1, 2, 3), QColor(1, 2, 3)},
        {7, QColor(1, 2, 3), QColor(1, 2, 3)},
    };
    for (const Row &row : table)
        EXPECT_EQ(FlagTint(row.flag, row.base), row.tint) << row.flag;
    EXPECT_EQ(FlagColour(3), QColor(222, 177, 18));
    // No flag has no colour: callers get an invalid QColor, not black.
    EXPECT_FALSE(FlagColour(0).isValid());
}

// The two properties are independent: a part is bold but takes no flag, a scene takes a flag but
// is not bold, and a chapter has both.
TEST(ColourFlags, OnlyTheBooksStructureIsBoldAndOnlyChaptersAndScenesTakeFlags)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    struct Row {
        TNvNode *node;
        bool bold;
        bool flag;
    } table[] = {
        {book.RootNode, true, false},
        {chapter, true, true},
        {chapter->AddScene(QStringLiteral("S"), -1), false, true},
        {book.AddPart(QStringLiteral("P"), -1), true, false},
        {book.ResearchNode, true, false},
        {book.UnusedNode, true, false},
        {book.PeopleNode, true, false},
        {book.AddNote(QStringLiteral("N"), -1, nullptr), false, false},
        {book.AddNoteFolder(QStringLiteral("F"), -1, nullptr), false, false},
        {book.AddPerson(QStringLiteral("A"), -1, nullptr), false, false},
        {book.AddPeopleFolder(QStringLiteral("G"), -1, nullptr), false, false},
    };
    // A failure prints the node's kind, which tells the rows of the table apart.
    for (const Row &row : table) {
        EXPECT_EQ(BoldCaption(row.node), row.bold) << row.node->Kind;
        EXPECT_EQ(CanHaveFlag(row.node), row.flag) << row.node->Kind;
    }
}

// Any says that the selection holds something that can take a flag, AnyFlagged that something in
// it has one, and Common is the flag to tick, with 0 for none.
TEST(ColourFlags, MenuStateOfASelection)
{
    TNvProject book;
    TNvNode *green = book.AddChapter(QStringLiteral("G"), -1);
    green->SetColourFlag(1);
    TNvNode *red = book.AddChapter(QStringLiteral("R"), -1)->AddScene(QStringLiteral("S"), -1);
    red->SetColourFlag(2);
    // This scene lies in the green chapter but has no flag itself. Its row expects AnyFlagged to
    // be false, so a flag is not inherited from the parent.
    TNvNode *plain = green->AddScene(QStringLiteral("P"), -1);
    TNvNode *note = book.AddNote(QStringLiteral("N"), -1, nullptr);
    struct Row {
        QList<TNvNode *> nodes;
        bool any, flagged;
        int common;
    } table[] = {
        {{green, red}, true, true, 0},
        {{green}, true, true, 1},
        {{red, note}, true, true, 2},
        {{plain}, true, false, 0},
        {{note}, false, false, 0},
        {{}, false, false, 0},
    };
    // Items that cannot take a flag have no say in the common one: the red scene together with a
    // note still gives 2. Two different flags give 0, although both items are flagged.
    for (const Row &row : table) {
        const TFlagMenuState state = FlagMenuState(row.nodes);
        EXPECT_EQ(state.Any, row.any);
        EXPECT_EQ(state.AnyFlagged, row.flagged);
        EXPECT_EQ(state.Common, row.common);
    }
}

class FlagTest : public ItemTest
{
protected:
    QStringList Captions() const
    {
        QStringList out;
        // The items are numbered like the flags, from 1 to 6, because 0 stands for no flag.
        for (int i = 1; i <= 6; ++i)
            out << Form->FlagItems[i]->text();
        return out;
    }
};

TEST_F(FlagTest, TheSubmenuFollowsTheSelection)
{
    TMainForm *f = Open([](TNvProject &b) {
        In(b, QStringLiteral("Arrival"))->SetColourFlag(1);
        In(b, QStringLiteral("Climb"))->SetColourFlag(2);
        In(b, QStringLiteral("Inn"))->SetColourFlag(2);
    });
    QStringList names;
    // Separators have no text of their own, so they are written as "-" to check their places as
    // well.
    for (QAction *a : f->FlagMenu->actions())
        names << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(names, QStringList({"Green", "Red", "Yellow", "Blue", "Purple", "Orange", "-", "Remove Flag", "-",
                                  "Edit Flag Names..."}));
    // "Arrival" and "Climb" have different flags, so no item is ticked but Remove Flag stays
    // available. "Night" can take a flag and has none, so there is nothing to remove. "Weather",
    // "Quay" and "Ann Lee" cannot take one.
    struct Row {
        QStringList selected;
        bool flags;   // the six flag items enabled
        int checked;  // the flag item with the check mark (0 for none)
        bool remove;
    } table[] = {
        {{"Arrival"}, true, 1, true},
        {{"Arrival", "Climb"}, true, 0, true},
        {{"Inn", "Climb"}, true, 2, true},
        {{"Night"}, true, 0, false},
        {{"Weather"}, false, 0, false},
        {{"Weather", "Quay"}, false, 0, false},
        {{"Ann Lee"}, false, 0, false},
    };
    for (const Row &row : table) {
        // The first title starts a new selection, which drops that of the previous row; the others
        // are added to it.
        Select(row.selected[0]);
        for (qsizetype i = 1; i < row.selected.size(); ++i)
            SelectAlso(row.selected[i]);
        // The menu is really opened, and the items are read while it is up.
        f->TreePopup->popup(QPoint(10, 10));
        for (int i = 1; i <= 6; ++i) {
            EXPECT_EQ(f->FlagItems[i]->isEnabled(), row.flags) << row.selected.join(',').toStdString();
            EXPECT_EQ(f->FlagItems[i]->isChecked(), i == row.checked) << row.selected.join(',').toStdString() << i;
        }
        EXPECT_EQ(f->RemoveFlagItem->isEnabled(), row.remove) << row.selected.join(',').toStdString();
        // Naming flags concerns the book and not the selected items, so this item, and the submenu
        // that leads to it, stay enabled even for a note.
        EXPECT_TRUE(f->EditFlagNamesItem->isEnabled());
        EXPECT_TRUE(f->PopColourFlag->isEnabled());
        f->TreePopup->close();
    }
    // "Arrival" is flagged and had these items enabled a moment ago, so it must be the lock that
    // turns them off. The submenu itself is disabled as well.
    f->Project->BookLocked = true;
    Select(QStringLiteral("Arrival"));
    f->TreePopup->popup(QPoint(10, 10));
    for (QAction *a : {f->FlagItems[1], f->RemoveFlagItem, f->EditFlagNamesItem, f->PopColourFlag})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    f->TreePopup->close();
}

TEST_F(FlagTest, FlagsAreSetOnChaptersAndScenesOnly)
{
    TMainForm *f = Open();
    Select(QStringLiteral("Arrival"));
    SelectAlso(QStringLiteral("Climb"));
    SelectAlso(QStringLiteral("Weather")); // a note goes with the scenes but takes no flag
    // One trigger works on the whole selection and passes over what cannot take a flag, without
    // refusing the rest.
    f->FlagItems[4]->trigger();
    EXPECT_EQ(N(QStringLiteral("Arrival"))->ColourFlag, 4);
    EXPECT_EQ(N(QStringLiteral("Climb"))->ColourFlag, 4);
    EXPECT_EQ(N(QStringLiteral("Weather"))->ColourFlag, 0);
    // The tick follows the change at once, without the menu being opened again.
    EXPECT_TRUE(f->FlagItems[4]->isChecked());
    Select(QStringLiteral("Harbour"));
    f->FlagItems[6]->trigger();
    Select(QStringLiteral("Climb"));
    f->RemoveFlagItem->trigger();
    // "Climb" was the selection's one flagged item, so after the removal the command has nothing
    // left to do and goes off.
    EXPECT_FALSE(f->RemoveFlagItem->isEnabled());
    // The book is read again from disk, to show that the flags were stored and not just set in
    // memory. "Climb" went from 0 to 4 and back.
    std::unique_ptr<TNvProject> disk = Disk();
    EXPECT_EQ(In(*disk, QStringLiteral("Arrival"))->ColourFlag, 4);
    EXPECT_EQ(In(*disk, QStringLiteral("Harbour"))->ColourFlag, 6);
    EXPECT_EQ(In(*disk, QStringLiteral("Climb"))->ColourFlag, 0);
}

TEST_F(FlagTest, EditFlagNamesStoresTheBooksNames)
{
    TMainForm *f = Open();
    Select(QStringLiteral("Arrival"));
    TFlagNamesForm *shown = nullptr;
    // Runs on the dialog while it is open, so the values it finds are those the writer would see.
    // It must end by closing the dialog.
    Dialogs->OnModal = [&](QWidget *w) {
        shown = qobject_cast<TFlagNamesForm *>(w);
        // ASSERT_NE leaves just this lambda when it fails; the test itself goes on after the
        // trigger.
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("Edit Flag Names"));
        EXPECT_EQ(shown->size(), QSize(440, 310));
        EXPECT_EQ(shown->Edits[3]->geometry(), QRect(122, 122, 302, 28));
        EXPECT_EQ(shown->Names[3]->text(), QStringLiteral("Yellow"));
        EXPECT_EQ(shown->Edits[1]->maxLength(), 60);
        EXPECT_EQ(shown->Edits[2]->text(), QStringLiteral("Red"));
        EXPECT_EQ(shown->OKButton->geometry(), QRect(324, 266, 100, 30));
        EXPECT_TRUE(shown->OKButton->isDefault());
        // The ampersand is there on purpose: a menu text treats a single one as the mark of a
        // shortcut letter.
        shown->Edits[2]->setText(QStringLiteral("R&D"));
        shown->Edits[5]->setText(QStringLiteral("Subplot"));
        shown->OKButton->click();
    };
    f->EditFlagNamesItem->trigger();
    EXPECT_EQ(f->Project->FlagName(2), QStringLiteral("R&D"));
    // A named flag shows its colour and then the name; an unnamed one shows the colour alone. In
    // the menu text the ampersand is doubled so that it appears as a character.
    EXPECT_EQ(Captions(), QStringList({"Green", "Red - R&&D", "Yellow", "Blue", "Purple - Subplot", "Orange"}));
    EXPECT_EQ(f->FlagItems[2]->iconText(), QStringLiteral("Red - R&D")) << "shown with one ampersand";

    // Cancelled, nothing changes; the colour's own name, or none, goes back to it.
    Dialogs->OnModal = [](QWidget *w) {
        auto *form = qobject_cast<TFlagNamesForm *>(w);
        form->Edits[5]->setText(QStringLiteral("Not kept"));
        form->CancelButton->click();
    };
    // Calls the handler directly, where the first round went through the menu item.
    f->EditFlagNamesClick();
    EXPECT_EQ(f->Project->FlagName(5), QStringLiteral("Subplot"));
    Dialogs->OnModal = [](QWidget *w) {
        auto *form = qobject_cast<TFlagNamesForm *>(w);
        form->Edits[2]->setText(QStringLiteral("Red"));
        form->Edits[5]->setText(QStringLiteral("   "));
        form->accept();
    };
    f->EditFlagNamesClick();
    // The colour's own name is stored as no name at all, and so is one of blanks. The caption is
    // then plain "Red" and not "Red - Red".
    EXPECT_TRUE(f->Project->FlagNames[2].isEmpty());
    EXPECT_TRUE(f->Project->FlagNames[5].isEmpty());
    EXPECT_EQ(Captions(), QStringList({"Green", "Red", "Yellow", "Blue", "Purple", "Orange"}));

    Dialogs->OnModal = [](QWidget *w) {
        qobject_cast<TFlagNamesForm *>(w)->Edits[6]->setText(QStringLiteral("Ending"));
        qobject_cast<TFlagNamesForm *>(w)->accept();
    };
    f->EditFlagNamesClick();
    // Checks the copy on disk: accepting the dialog is enough to get the new name stored.
    EXPECT_EQ(Disk()->FlagName(6), QStringLiteral("Ending"));
}

TEST_F(FlagTest, FlaggedRowsLieOnATintAcrossTheWholeTree)
{
    TMainForm *f = Open([](TNvProject &b) {
        In(b, QStringLiteral("Inn"))->SetColourFlag(2);
        In(b, QStringLiteral("Arrival"))->SetColourFlag(5);
    });
    // Selecting "Arrival" leaves "Inn" unselected, so one picture shows a flagged row with the
    // selection over it and one without.
    Select(QStringLiteral("Arrival"));
    // Lets the selection be painted before the picture is taken.
    Spin(20);
    const QImage shot = f->Tree->viewport()->grab().toImage();
    // The background comes from the widget's palette, so the expected tints hold under a light or
    // a dark theme.
    const QColor base = f->Tree->viewport()->palette().color(f->Tree->viewport()->backgroundRole());
    // The item's rectangle supplies the height only, the middle of its row. The caller chooses x,
    // which may lie outside the rectangle, in the indentation or far to the right.
    auto at = [&](const QString &title, int x) {
        const QRect r = f->Tree->visualItemRect(f->TreeNodeOf(N(title)));
        return QColor(shot.pixel(x, r.center().y()));
    };
    // Close to the right edge, where the row's caption should not reach and the pixel is pure
    // background.
    const int right = shot.width() - 2;
    EXPECT_EQ(at(QStringLiteral("Inn"), right), FlagTint(2, base));
    EXPECT_EQ(at(QStringLiteral("Inn"), 1), FlagTint(2, base)) << "the tint reaches under the indentation";
    EXPECT_EQ(at(QStringLiteral("Night"), right), base);
    // The selected flagged row shows the selection over its tint.
    EXPECT_NE(at(QStringLiteral("Arrival"), right), FlagTint(5, base));
}

} // namespace
