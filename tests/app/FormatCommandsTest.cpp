// The formatting commands through the writer's keys and menu items in a
// shown window: character formats, colours, highlights, paragraph marks and
// block indents on the Scene, Notes and planning editors and on a combined
// view, with the selection afterwards and a locked book left alone.
#include "MainFormFixture.h"


#include <QMenu>
#include <QScrollBar>

namespace {

// Shared setup for the formatting tests: one book of two chapters and three scenes, opened in a
// form of its own by each test that calls Open(). The offsets in the tests count characters of
// these scene texts, so changing a sentence here means recounting the selections.
class FormatTest : public MainFormTest
{
protected:
    // Null until Open() has run. They point into the tree of the project held by the form Open()
    // returned, so a second Open() replaces them.
    TNvNode *Chapter = nullptr, *First = nullptr, *Second = nullptr, *Third = nullptr;

    // Builds the book, opens it and shows the window before any test sends keys, because keyboard
    // focus needs a shown, active window. Each test calls it first; the scene pointers are
    // unusable before that.
    TMainForm *Open()
    {
        TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
            TNvNode *c = b.AddChapter(QStringLiteral("Harbour"), -1);
            c->AddScene(QStringLiteral("Arrival"), -1)->SetText(QStringLiteral("One two three."));
            c->AddScene(QStringLiteral("Inn"), -1)->SetText(QStringLiteral("Four five."));
            b.AddChapter(QStringLiteral("Hill"), -1)->AddScene(QStringLiteral("Top"), -1)->SetText(QStringLiteral("Six."));
        }));
        // The nodes are looked up in the form's own project after opening, not kept from the
        // builder above, so a check on First->Text() reads the book that the editors write to.
        // Harbour holds First and Second, Hill holds Third.
        Chapter = Child(f->Project->RootNode, 0);
        First = Child(Chapter, 0);
        Second = Child(Chapter, 1);
        Third = Child(Child(f->Project->RootNode, 1), 0);
        ShowActive(f);
        return f;
    }

    static QString Message(TMainForm *f) { return f->StatusMessage->text(); }
};

// Pairs an action with the label that failure messages print, so that tables and loops can treat
// shortcuts and menu items alike.
struct TCommand {
    const char *Name;
    // Receives the form for commands that trigger a menu item. Those that send a key ignore it and
    // act on whichever widget has the focus.
    std::function<void(TMainForm *)> Run;
};

// Key commands look up the focus widget when they run, not when they are defined, so the same
// constant serves the Scene, Notes and planning editors. focusWidget() returns null when nothing
// has the focus, so an editor must be focused before Run.
const TCommand Bold{"Ctrl+B", [](TMainForm *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::ControlModifier); }};
const TCommand Italic{"Ctrl+I", [](TMainForm *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::ControlModifier); }};
const TCommand Underline{"Ctrl+U",
                         [](TMainForm *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::ControlModifier); }};
const TCommand Red{"Ctrl+Shift+R", [](TMainForm *) {
                       QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
                   }};
const TCommand Yellow{"Ctrl+Shift+H", [](TMainForm *) {
                          QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
                      }};
// Goes through the menu item, so it depends on the item's position: index 5 is Purple and index 0
// removes the colour. Reordering the menu breaks these constants, as it does the highlight and
// paragraph style ones below.
const TCommand Purple{"Text Colour > Purple", [](TMainForm *f) { f->ColourItems[5]->trigger(); }};
const TCommand NoColour{"Text Colour > No Colour", [](TMainForm *f) { f->ColourItems[0]->trigger(); }};
const TCommand Pink{"Highlight > Pink", [](TMainForm *f) { f->HighlightItems[3]->trigger(); }};
const TCommand NoHighlight{"Highlight > No Highlight", [](TMainForm *f) { f->HighlightItems[0]->trigger(); }};
const TCommand Centre{"Ctrl+E", [](TMainForm *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier); }};
// A second shortcut for the same toggle as Ctrl+E. The table uses one to add the centre marks and
// the other to take them away, which shows that both reach the same command.
const TCommand CentreAgain{"Ctrl+Shift+\\", [](TMainForm *) {
                               QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backslash,
                                               Qt::ControlModifier | Qt::ShiftModifier);
                           }};
// Moves a paragraph one step back: "-> Text ->" becomes plain "Text", and a centred heading "#>>
// Title" becomes "#> Title".
const TCommand Left{"Ctrl+Shift+[", [](TMainForm *) {
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketLeft,
                                        Qt::ControlModifier | Qt::ShiftModifier);
                    }};
const TCommand Right{"Ctrl+Shift+]", [](TMainForm *) {
                         QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketRight,
                                         Qt::ControlModifier | Qt::ShiftModifier);
                     }};
// Normal takes away the heading level but keeps the alignment: "##>> Centred" turns into "->
// Centred <-", not into plain text.
const TCommand Normal{"Paragraph Style > Normal", [](TMainForm *f) { f->HeadingItems[0]->trigger(); }};
const TCommand Heading1{"Paragraph Style > Heading 1", [](TMainForm *f) { f->HeadingItems[1]->trigger(); }};
const TCommand Heading2{"Paragraph Style > Heading 2", [](TMainForm *f) { f->HeadingItems[2]->trigger(); }};
const TCommand Indent{"Ctrl+]", [](TMainForm *) {
                          QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketRight, Qt::ControlModifier);
                      }};
const TCommand Outdent{"Ctrl+[",
                       [](TMainForm *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketLeft, Qt::ControlModifier); }};
// Puts the "<- " mark on plain paragraphs only. In the three-paragraph row the centred line and
// the heading stay as they are, so the text grows by 3, from 23 to 26 characters.
const TCommand NoFirstIndent{"Ctrl+Alt+Meta+Left", [](TMainForm *) {
                                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left,
                                                 Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
                             }};
const TCommand FirstIndent{"Ctrl+Alt+Meta+Right", [](TMainForm *) {
                               QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right,
                                               Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
                           }};

// Runs every command against its own small text and compares the markup, the selection and the
// focus afterwards.
TEST_F(FormatTest, CommandsRewriteTheSceneAndSelectTheResult)
{
    TMainForm *f = Open();
    // Offsets count raw markup characters, marks included. Bold on "two" moves the start from 4 to
    // 6 because "**" comes before it, while "{purple}" moves it by 8, to 12. The length stays 3,
    // so the words remain selected without their marks and a further command can follow.
    const struct {
        QString markup;
        int start, length;
        TCommand command;
        QString after;
        // Where a command changes nothing, the caret must stay put: Right on "#> Title" keeps 4.
        // Heading changes hold the caret on the same letter: in "-> Centred <-" position 5 is two
        // letters into the word, and behind the longer "##>> " that is 7.
        int newStart, newLength;
    } table[] = {
        {"One two three.", 4, 3, Bold, "One **two** three.", 6, 3},
        {"One *two* three.", 5, 3, Italic, "One two three.", 4, 3},
        {"One two three.", 0, 3, Underline, "__One__ two three.", 2, 3},
        {"One two three.", 4, 3, Red, "One {red}two{/red} three.", 9, 3},
        {"One two three.", 4, 3, Purple, "One {purple}two{/purple} three.", 12, 3},
        {"One {red}two{/red} three.", 9, 3, NoColour, "One two three.", 4, 3},
        {"One two three.", 8, 5, Yellow, "One two {=yellow}three{/=yellow}.", 17, 5},
        {"One {=yellow}two{/=yellow} three.", 13, 3, Pink, "One {=pink}two{/=pink} three.", 11, 3},
        {"One {=yellow}two{/=yellow} three.", 13, 3, NoHighlight, "One two three.", 4, 3},
        // Paragraph marks: the caret goes to the paragraph's start, a
        // selection covers the touched paragraphs.
        {"Text here", 2, 0, Centre, "-> Text here <-", 0, 0},
        {"-> Text here <-", 5, 0, CentreAgain, "Text here", 0, 0},
        {"-> Mid <-\nPlain", 4, 8, Centre, "-> Mid <-\n-> Plain <-", 0, 21},
        {"Text", 1, 0, Right, "-> Text ->", 0, 0},
        {"#> Title", 4, 0, Right, "#> Title", 4, 0},
        {"-> Text ->", 4, 0, Left, "Text", 0, 0},
        {"#>> Title", 5, 0, Left, "#> Title", 4, 0},
        {"-> Centred <-", 5, 0, Heading2, "##>> Centred", 7, 0},
        {"##>> Centred", 7, 0, Normal, "-> Centred <-", 5, 0},
        {"#> Title", 4, 0, Heading1, "#> Title", 4, 0},
        {"Plain\n-> Mid <-\n#> Head", 0, 20, NoFirstIndent, "<- Plain\n-> Mid <-\n#> Head", 0, 26},
        {"<- Flush", 5, 0, FirstIndent, "Flush", 0, 0},
        // Block indents move the caret with the TAB.
        {"Text", 2, 0, Indent, "\tText", 3, 0},
        {"\tText", 3, 0, Outdent, "Text", 2, 0},
        {"Text", 2, 0, Outdent, "Text", 2, 0},
        {"\t\t\t\t\t\t\t\tDeep", 9, 0, Indent, "\t\t\t\t\t\t\t\tDeep", 9, 0},
        {"#> Head\n***\nText", 0, 16, Indent, "#> Head\n***\n\tText", 0, 17},
        {"\u25A3 Picture: Map", 2, 0, Indent, "\t\u25A3 Picture: Map", 3, 0},
    };
    for (const auto &row : table) {
        const std::string what = row.markup.toStdString() + " / " + row.command.Name;
        // The text goes in before the selection, since the offsets belong to this row's markup and
        // not to what the previous row left behind.
        First->SetText(row.markup);
        SelectInScene(f, First, row.start, row.length);
        row.command.Run(f);
        Spin();
        // The scene node and the editor are compared separately: an edit that shows on screen but
        // never reaches the book would pass the second check and fail this one.
        EXPECT_EQ(First->Text().toStdString(), row.after.toStdString()) << what;
        EXPECT_EQ(f->SceneMemo->Text().toStdString(), row.after.toStdString()) << what;
        EXPECT_EQ(f->SceneMemo->SelStart(), row.newStart) << what;
        EXPECT_EQ(f->SceneMemo->SelLength(), row.newLength) << what;
        // Lost focus would also spoil the following rows, whose key commands go to the focus
        // widget.
        EXPECT_TRUE(f->SceneMemo->hasFocus()) << what;
    }
}

TEST_F(FormatTest, EachFormatCommandIsOneUndoStep)
{
    TMainForm *f = Open();
    SelectInScene(f, First, 4, 3);
    Bold.Run(f);
    Spin();
    // Asserted rather than expected, because the undo check below would pass without proof if Bold
    // had done nothing.
    ASSERT_EQ(First->Text(), QStringLiteral("One **two** three."));
    // Bold inserts two pairs of asterisks. A single undo must remove both, never leaving one pair
    // behind.
    f->UndoItem->trigger();
    Spin();
    EXPECT_EQ(First->Text(), QStringLiteral("One two three."));
}

TEST_F(FormatTest, BoldWithACaretFormatsTheWordsTypedNext)
{
    TMainForm *f = Open();
    SelectInScene(f, First, 4, 0);
    Bold.Run(f);
    // Checked before Spin(), so the button has to change within the command itself and not in a
    // later event.
    EXPECT_EQ(First->Text(), QStringLiteral("One two three.")) << "no text changes";
    EXPECT_TRUE(f->BoldButton->Down()) << "the button shows the new state at once";
    QTest::keyClicks(f->SceneMemo, QStringLiteral("big "));
    Spin();
    // The typed space ends up after the closing marks: "big " gives "**big** ", not "**big **".
    EXPECT_EQ(First->Text().toStdString(), "One **big** two three.");
}

TEST_F(FormatTest, ColourWithACaretAsksForASelection)
{
    TMainForm *f = Open();
    for (const TCommand &command : {Red, Pink}) {
        SelectInScene(f, First, 4, 0);
        // Cleared in each round, otherwise the message left by Red would let Pink pass without
        // reporting anything.
        f->StatusMessage->clear();
        command.Run(f);
        Spin();
        EXPECT_EQ(Message(f), QStringLiteral("Select some words first.")) << command.Name;
        EXPECT_EQ(First->Text(), QStringLiteral("One two three.")) << command.Name;
    }
}

TEST_F(FormatTest, CombinedViewFormatsWithinOneSceneOnly)
{
    TMainForm *f = Open();
    f->RebuildTree(f->Project->RootNode);
    ASSERT_TRUE(f->CombinedShown);
    f->SceneMemo->setFocus();
    // Offsets in the combined view run through all the scenes together, so positions are searched
    // for here and not taken from a scene's own text. They hold only until the first edit: Bold
    // adds four characters before "Six", which is why it is searched for again further down.
    const QString text = f->SceneMemo->Text();
    const int five = int(text.indexOf(QStringLiteral("five")));
    const int six = int(text.indexOf(QStringLiteral("Six")));

    // Across the divider between two scenes: refused.
    f->SceneMemo->SelectAfterEdit(int(text.indexOf(QStringLiteral("three"))), six - int(text.indexOf(QStringLiteral("three"))));
    Red.Run(f);
    Spin();
    EXPECT_EQ(Message(f), QStringLiteral("Select words within one scene."));
    EXPECT_EQ(f->SceneMemo->Text(), text);

    // Within the second scene: that scene's text changes, and only it.
    f->SceneMemo->SelectAfterEdit(five, 4);
    Bold.Run(f);
    Spin();
    EXPECT_EQ(Second->Text(), QStringLiteral("Four **five**."));
    EXPECT_EQ(First->Text(), QStringLiteral("One two three."));
    // Only the opening "**" lies before the word, so the start moves by 2 although the text grew
    // by 4.
    EXPECT_EQ(f->SceneMemo->SelStart(), five + 2);
    EXPECT_EQ(f->SceneMemo->SelLength(), 4);

    // A paragraph mark on the third scene's paragraph.
    f->SceneMemo->SelectAfterEdit(int(f->SceneMemo->Text().indexOf(QStringLiteral("Six"))) + 1, 0);
    Centre.Run(f);
    Spin();
    EXPECT_EQ(Third->Text(), QStringLiteral("-> Six. <-"));
    // The edit must not make the form leave the combined view for the single scene.
    EXPECT_TRUE(f->CombinedShown);
}

TEST_F(FormatTest, FormattingKeepsTheScrollPosition)
{
    TMainForm *f = Open();
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("Line number %1 of a long scene.\n").arg(i);
    First->SetText(text);
    SelectInScene(f, First, 0, 0);
    QScrollBar *bar = f->SceneMemo->verticalScrollBar();
    // Without a scroll range the bar would stay at 0 and the comparisons below could not fail.
    ASSERT_GT(bar->maximum(), 0);
    // The selection lies far below the lines in view.
    const int line = int(text.indexOf(QStringLiteral("Line number 250 ")));
    f->SceneMemo->SelectAfterEdit(line, 4);
    // Scrolls away after selecting, since placing a selection may itself bring it into view.
    bar->setValue(bar->maximum() / 4);
    Spin();
    // Read after Spin(), once pending layout and scrolling have settled, so that it is a stable
    // value to compare with.
    const int top = bar->value();
    // The commands build on each other's result on the same paragraph, and the view must hold
    // still after each one, not just at the end.
    for (const TCommand &command : {Italic, Centre, Indent}) {
        command.Run(f);
        Spin(20);
        EXPECT_EQ(bar->value(), top) << command.Name;
    }
}

TEST_F(FormatTest, NotesAndPlanningEditorsAreFormattedToo)
{
    TMainForm *f = Open();
    First->SetNotes(QStringLiteral("Rain all day."));
    f->RebuildTree(First);
    f->NotesMemo->setFocus();
    Spin();
    f->NotesMemo->SelectAfterEdit(0, 4);
    Italic.Run(f);
    Spin();
    EXPECT_EQ(First->Notes, QStringLiteral("*Rain* all day."));
    // The scene text must stay untouched, which proves that the key acted on the focused Notes
    // editor.
    EXPECT_EQ(First->Text(), QStringLiteral("One two three."));

    // Selecting the root brings up the planning editors in place of those for a single scene.
    f->RebuildTree(f->Project->RootNode);
    TZadadazeruMemo *premise = f->PlanningMemos[pnPremise];
    premise->SetText(QStringLiteral("A storm"));
    premise->setFocus();
    Spin();
    premise->SelectAfterEdit(2, 5);
    Bold.Run(f);
    Spin();
    EXPECT_EQ(premise->Text(), QStringLiteral("A **storm**"));
    // The editor's text alone is not enough: the formatted note has to arrive in the project as
    // well.
    EXPECT_EQ(f->Project->GetPlanningNote(pnPremise), QStringLiteral("A **storm**"));
}

TEST_F(FormatTest, IndentFromTheMenuActsOnTheLastEditorWhileTheTreeHasTheFocus)
{
    TMainForm *f = Open();
    SelectInScene(f, First, 2, 0);
    f->Tree->setFocus();
    Spin();
    // The block command remembers the last editor and its caret, so it works although the tree has
    // the focus. The caret at 2 marks the paragraph to indent.
    f->IndentItem->trigger();
    Spin();
    EXPECT_EQ(First->Text(), QStringLiteral("\tOne two three."));
    EXPECT_TRUE(f->SceneMemo->hasFocus()) << "the editor takes the focus again";

    // A character format needs the editor's focus (or the icon bar).
    f->SceneMemo->SelectAfterEdit(1, 3);
    f->Tree->setFocus();
    // "One" is still selected in the editor, so the unchanged text below comes from the missing
    // focus and not from an empty selection.
    f->BoldItem->trigger();
    Spin();
    EXPECT_EQ(First->Text(), QStringLiteral("\tOne two three."));
}

TEST_F(FormatTest, ALockedBookIsNotFormatted)
{
    TMainForm *f = Open();
    SelectInScene(f, First, 4, 3);
    f->BookLockClick();
    ASSERT_TRUE(f->Project->BookLocked);
    // Selected again after locking, so the commands have words to act on and the lock is the only
    // reason for them to do nothing.
    SelectInScene(f, First, 4, 3);
    for (const TCommand &command : {Bold, Red, Centre, Indent, Heading1})
        command.Run(f);
    // Indent is tried through its menu item too, because that route does not depend on the focus
    // as the shortcut does.
    f->IndentItem->trigger();
    Spin();
    EXPECT_EQ(First->Text(), QStringLiteral("One two three."));
    EXPECT_EQ(f->SceneMemo->Text(), QStringLiteral("One two three."));
}

TEST_F(FormatTest, ShowMarksSwitchesTheMarksOfEveryBookEditor)
{
    TMainForm *f = Open();
    EXPECT_FALSE(f->ShowMarksItem->isVisible());
    // The item is not visible, yet triggering it still toggles the setting.
    f->ShowMarksItem->trigger();
    EXPECT_TRUE(f->ShowMarksItem->isChecked());
    EXPECT_TRUE(f->Settings->ShowMarks);
    // One editor of each kind is checked, as a single switch has to reach them all along with the
    // stored setting.
    for (TZadadazeruMemo *memo : {f->SceneMemo, f->NotesMemo, f->PlanningMemos[pnPremise]})
        EXPECT_TRUE(memo->ShowMarks());
    f->ShowMarksItem->trigger();
    EXPECT_FALSE(f->ShowMarksItem->isChecked());
    EXPECT_FALSE(f->SceneMemo->ShowMarks());
}

} // namespace
