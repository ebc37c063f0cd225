// The Find and Replace window driven through its buttons, with a stand-in
// for the main window behind its five callbacks: the scope, stepping from
// hit to hit with wrap-around, Replace and Replace All with their questions,
// the undo steps handed over, a read-only book, and the main window's side
// that tells the window where the caret is.
#include "FindUnit.h"

#include "ModalScript.h"
#include "ZadadazeruMemo.h"
#include "nvCombined.h"
#include "nvMarkup.h"
#include "nvProject.h"
#include "nvReplaceHistory.h"
#include "Exceptions.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One hit as the window reports it. Start counts from 1, so "cat" in "The cat sat." is 5+3.
struct Shown {
    TNvNode *node;
    TNvSearchWhere where;
    int start;
    int length;
    bool operator==(const Shown &) const = default;
};

// Lets failed comparisons print a readable hit. A null node prints as "nil", since Last() returns
// one when nothing has been shown.
std::ostream &operator<<(std::ostream &os, const Shown &s)
{
    return os << (s.node ? s.node->Title.toStdString() : std::string("nil")) << " " << int(s.where) << " "
              << s.start << "+" << s.length;
}

// The book: two chapters in the story and one research note.
struct Book {
    // Owns the nodes that the pointers below refer to, so a pointer is dead once its node has been
    // deleted. Searching "cat" in the story gives four hits: one in Chapter One, two in Opening,
    // one in Later. The notes add a fifth.
    TNvProject project;
    TNvNode *one, *opening, *second, *two, *later, *note;
    Book()
    {
        one = project.AddChapter(QStringLiteral("Chapter One"), -1);
        one->SetText(QStringLiteral("The cat sat."));
        opening = one->AddScene(QStringLiteral("Opening"), -1);
        // The two hits start at 3 and 26: the first line has 16 characters, the line break is the
        // 17th, and "Another " takes 18 to 25.
        opening->SetText(QStringLiteral("A cat and a dog.\nAnother cat."));
        opening->SetNotes(QStringLiteral("cat notes"));
        second = one->AddScene(QStringLiteral("Second"), -1);
        second->SetText(QStringLiteral("No animals."));
        two = project.AddChapter(QStringLiteral("Chapter Two"), -1);
        // An empty text keeps the chapter in the scope without adding a hit.
        two->SetText(QString());
        later = two->AddScene(QStringLiteral("Later"), -1);
        later->SetText(QStringLiteral("cat*"));
        note = project.AddNote(QStringLiteral("Facts"), -1, nullptr);
        // Holds "cat" but lies outside the story, so searches of the Story must not count it.
        note->SetText(QStringLiteral("cat facts"));
    }
};

// The main window's part: a hit shown becomes the found range at the caret,
// which the window counts as selected.
struct FakeMain {
    // The handlers below capture this object, so it has to stay where it was built for as long as
    // the form may call them.
    TFindForm &form;
    // Null stands for no position, which makes a search begin at the first or last hit.
    TNvNode *node = nullptr;
    TNvSearchWhere where = swText;
    // Positions count from 1, so this is the start of a text.
    int start = 1;
    int selLength = 0;
    std::vector<Shown> shown;
    // The window gives each undo step away, and the steps are kept here so that tests can inspect
    // or replay them.
    std::vector<std::unique_ptr<TReplaceStep>> steps;
    int refreshed = 0;
    int backups = 0;
    bool backupWorks = true;

    explicit FakeMain(TFindForm &f) : form(f)
    {
        form.OnShowHit = [this](TNvNode *n, TNvSearchWhere w, int s, int l) {
            shown.push_back({n, w, s, l});
            node = n;
            where = w;
            start = s;
            selLength = l;
        };
        form.OnTextsReplaced = [this] { ++refreshed; };
        form.OnGetPosition = [this](TNvNode *&n, TNvSearchWhere &w, int &s, int &l) {
            n = node;
            w = where;
            s = start;
            l = selLength;
        };
        form.OnReplaceStep = [this](std::unique_ptr<TReplaceStep> step) { steps.push_back(std::move(step)); };
        // The result decides whether Replace All may go on; false stops it before any text is
        // changed.
        form.OnBeforeReplaceAll = [this] {
            ++backups;
            return backupWorks;
        };
    }
    // Places the caret by hand. Unless told otherwise it is in the text and selects nothing.
    void Caret(TNvNode *n, int s, int l = 0, TNvSearchWhere w = swText)
    {
        node = n;
        start = s;
        selLength = l;
        where = w;
    }
    // With nothing shown yet this gives a hit with a null node, so a comparison fails cleanly and
    // the empty vector is not read.
    Shown Last() const { return shown.empty() ? Shown{nullptr, swText, 0, 0} : shown.back(); }
};

// Opens the window on the sample book with the whole story in scope.
class FindTest : public ::testing::Test
{
protected:
    FindTest() : main(form)
    {
        form.Prepare(&book.project);
        form.SetCurrentNode(nullptr);
    }
    // Fills the Find box and presses nothing.
    void Find(const QString &text) { form.FindEdit->setText(text); }
    QString Status() const { return form.StatusLabel->text(); }

    Book book;
    TFindForm form;
    FakeMain main;
};

// Pins the layout at its smallest size, the tab order, and how the controls move when the window
// grows.
TEST_F(FindTest, ControlsSitWhereTheWindowPutsThem)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Find and Replace"));
    EXPECT_EQ(form.size(), QSize(560, 270));
    EXPECT_EQ(form.minimumSize(), QSize(560, 270));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.isModal());
    struct Case {
        QWidget *w;
        QRect bounds;
        QString caption;
    };
    // Edits and labels have an empty caption because the loop compares captions for buttons alone.
    const Case cases[] = {
        {form.FindEdit, QRect(120, 12, 428, 26), QString()},
        {form.ReplaceEdit, QRect(120, 46, 428, 26), QString()},
        {form.MatchCaseCheck, QRect(120, 82, 100, 22), QStringLiteral("Match case")},
        {form.WholeWordCheck, QRect(250, 82, 110, 22), QStringLiteral("Whole words")},
        {form.RegexCheck, QRect(390, 82, 150, 22), QStringLiteral("Regular expression")},
        {form.NotesCheck, QRect(120, 108, 140, 22), QStringLiteral("Also search notes")},
        {form.ScopeLabel, QRect(12, 142, 536, 40), QString()},
        {form.FindPrevButton, QRect(12, 196, 124, 30), QStringLiteral("Find Previous")},
        {form.FindNextButton, QRect(142, 196, 124, 30), QStringLiteral("Find Next")},
        {form.ReplaceButton, QRect(288, 196, 124, 30), QStringLiteral("Replace")},
        {form.ReplaceAllButton, QRect(418, 196, 124, 30), QStringLiteral("Replace All")},
        {form.StatusLabel, QRect(12, 240, 536, 17), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.w->geometry(), c.bounds) << c.w->metaObject()->className() << " " << c.caption.toStdString();
        // Check boxes and push buttons both derive from QAbstractButton, so one cast covers the
        // two kinds.
        if (auto *b = qobject_cast<QAbstractButton *>(c.w)) {
            EXPECT_EQ(b->text(), c.caption);
        }
    }
    EXPECT_EQ(form.FindLabel->pos(), QPoint(12, 16));
    EXPECT_EQ(form.FindLabel->text(), QStringLiteral("Find:"));
    EXPECT_EQ(form.ReplaceLabel->pos(), QPoint(12, 50));
    EXPECT_EQ(form.ReplaceLabel->text(), QStringLiteral("Replace with:"));
    EXPECT_TRUE(form.FindNextButton->isDefault());
    EXPECT_EQ(form.RegexCheck->toolTip(),
              QStringLiteral("Regex: ^ and $ are the start and end of a paragraph.\nIn \"Replace with\", $1, $2... "
                             "insert captured groups; \\$ is a dollar sign."));
    // Tab order: the two boxes, the four options, then the buttons.
    QList<QWidget *> order;
    // Follows the focus chain and keeps the widgets that Tab can reach, which skips the labels.
    // The chain is a ring, so with fewer than ten such widgets it would repeat some, and the
    // comparison below would fail.
    for (QWidget *w = form.FindEdit; order.size() < 10; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            order << w;
    EXPECT_EQ(order, (QList<QWidget *>{form.FindEdit, form.ReplaceEdit, form.MatchCaseCheck, form.WholeWordCheck,
                                       form.RegexCheck, form.NotesCheck, form.FindPrevButton, form.FindNextButton,
                                       form.ReplaceButton, form.ReplaceAllButton}));

    // Wider and taller: the boxes and the status line stretch, the buttons
    // keep their row above the status line.
    form.show();
    // 140 wider and 60 taller than the minimum: the edits grow from 428 to 568, the status line
    // goes from 240 to 300, and the buttons go from 196 to 256.
    form.resize(700, 330);
    EXPECT_EQ(form.FindEdit->geometry(), QRect(120, 12, 568, 26));
    EXPECT_EQ(form.ReplaceEdit->geometry(), QRect(120, 46, 568, 26));
    EXPECT_EQ(form.StatusLabel->geometry(), QRect(12, 300, 676, 17));
    for (QPushButton *b : {form.FindPrevButton, form.FindNextButton, form.ReplaceButton, form.ReplaceAllButton})
        EXPECT_EQ(b->y(), 256);
    // The scope label keeps its size although there is now more room.
    EXPECT_EQ(form.ScopeLabel->geometry(), QRect(12, 142, 536, 40));
}

// Checks the scope's name, its label and its nodes together for each kind of item, then what
// happens when the item or the book is gone.
TEST_F(FindTest, ScopeFollowsTheItemShownAndFallsBackToTheStory)
{
    struct Case {
        TNvNode *current;
        QString name;
        QString label;
        QList<TNvNode *> nodes;
    };
    const QString tail = QStringLiteral("To search somewhere else, select it in the Overview.");
    // A null item and the root node both mean the Story, and the root itself is not among the
    // nodes searched. Other folders are searched along with their contents. The words "and
    // everything in it" appear for the Story and for items that have children, so the empty
    // folders go without them, and a scene is named with its chapter in front.
    const Case cases[] = {
        {nullptr, QStringLiteral("Story"), QStringLiteral("Searching \u201CStory\u201D and everything in it. ") + tail,
         {book.one, book.opening, book.second, book.two, book.later}},
        {book.project.RootNode, QStringLiteral("Story"),
         QStringLiteral("Searching \u201CStory\u201D and everything in it. ") + tail,
         {book.one, book.opening, book.second, book.two, book.later}},
        {book.one, QStringLiteral("Chapter One"),
         QStringLiteral("Searching \u201CChapter One\u201D and everything in it. ") + tail,
         {book.one, book.opening, book.second}},
        {book.opening, QStringLiteral("Chapter One / Opening"),
         QStringLiteral("Searching \u201CChapter One / Opening\u201D. ") + tail, {book.opening}},
        {book.project.ResearchNode, QStringLiteral("Research Notes"),
         QStringLiteral("Searching \u201CResearch Notes\u201D and everything in it. ") + tail,
         {book.project.ResearchNode, book.note}},
        {book.project.UnusedNode, QStringLiteral("Unused Material"),
         QStringLiteral("Searching \u201CUnused Material\u201D. ") + tail, {book.project.UnusedNode}},
        {book.project.PeopleNode, QStringLiteral("People and Places"),
         QStringLiteral("Searching \u201CPeople and Places\u201D. ") + tail, {book.project.PeopleNode}},
        {book.note, QStringLiteral("Facts"), QStringLiteral("Searching \u201CFacts\u201D. ") + tail, {book.note}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        form.SetCurrentNode(c.current);
        EXPECT_EQ(form.ScopeName(), c.name);
        EXPECT_EQ(form.ScopeLabel->text(), c.label);
        QList<TNvNode *> nodes;
        form.ScopeNodes(nodes);
        EXPECT_EQ(nodes, c.nodes);
    }

    // The item in scope is deleted: the Story, once the window is told.
    form.SetCurrentNode(book.second);
    // The window still refers to the deleted node at this point. StructureChanged() has to be
    // called before it is asked about its scope again.
    book.project.DeleteNode(book.second);
    // Cleared so that nothing in the test can reach the deleted node.
    book.second = nullptr;
    form.StructureChanged();
    EXPECT_EQ(form.ScopeName(), QStringLiteral("Story"));
    EXPECT_TRUE(form.ScopeLabel->text().startsWith(QStringLiteral("Searching \u201CStory\u201D and everything")));

    // Without a book there is no scope at all.
    TFindForm empty;
    // Prepare() accepts a null book, and the scope then comes back as a null node with an empty
    // name and label.
    empty.Prepare(nullptr);
    EXPECT_EQ(empty.ScopeNode(), nullptr);
    EXPECT_EQ(empty.ScopeName(), QString());
    EXPECT_EQ(empty.ScopeLabel->text(), QString());
}

// Checks the order that decides what comes before or after the caret when a search starts outside
// the scope.
TEST_F(FindTest, BookOrderPutsTheStoryFirstThenTheTopFolders)
{
    TNvNode *person = book.project.AddPerson(QStringLiteral("Ann"), -1, nullptr);
    TNvNode *unused = book.project.UnusedNode->AddScene(QStringLiteral("Cut"), -1);
    // Both nodes were added after the fixture called Prepare(), so the stored order has to be
    // built again to include them.
    form.RefreshBookOrder();
    // The story's root is not listed, but the three other top folders are, each directly before
    // its own items.
    EXPECT_EQ(form.BookOrder(),
              (QList<TNvNode *>{book.one, book.opening, book.second, book.two, book.later, book.project.PeopleNode,
                                person, book.project.ResearchNode, book.note, book.project.UnusedNode, unused}));
}

// Goes once round the four hits, past the end, and back over the beginning.
TEST_F(FindTest, FindNextStepsThroughTheHitsAndWrapsWithANote)
{
    Find(QStringLiteral("cat"));
    struct Step {
        bool forward;
        Shown hit;
        QString status;
    };
    // The fifth click finds nothing after Later and carries on at Chapter One. The sixth, going
    // backwards from there, carries on at Later, and the seventh is an ordinary step again, so its
    // note is gone.
    const Step steps[] = {
        {true, {book.one, swText, 5, 3}, QStringLiteral("Match 1 of 4.")},
        {true, {book.opening, swText, 3, 3}, QStringLiteral("Match 2 of 4.")},
        {true, {book.opening, swText, 26, 3}, QStringLiteral("Match 3 of 4.")},
        {true, {book.later, swText, 1, 3}, QStringLiteral("Match 4 of 4.")},
        {true, {book.one, swText, 5, 3}, QStringLiteral("Match 1 of 4. (Carried on from the beginning.)")},
        {false, {book.later, swText, 1, 3}, QStringLiteral("Match 4 of 4. (Carried on from the end.)")},
        {false, {book.opening, swText, 26, 3}, QStringLiteral("Match 3 of 4.")},
    };
    for (const Step &s : steps) {
        if (s.forward)
            form.FindNextButton->click();
        else
            form.FindPrevButton->click();
        EXPECT_EQ(main.Last(), s.hit) << s.status.toStdString();
        EXPECT_EQ(Status(), s.status);
    }
}

// With a single hit each further click comes back to the same place. That counts as staying put,
// so no note about carrying on is added.
TEST_F(FindTest, ASingleHitNeverCarriesAWrapNote)
{
    Find(QStringLiteral("dog"));
    for (int i = 0; i < 3; ++i) {
        form.FindNextButton->click();
        EXPECT_EQ(Status(), QStringLiteral("Match 1 of 1."));
        form.FindPrevButton->click();
        EXPECT_EQ(Status(), QStringLiteral("Match 1 of 1."));
    }
    EXPECT_EQ(main.Last(), (Shown{book.opening, swText, 13, 3}));
}

// Fixes how the caret and the selection choose the first hit in either direction.
TEST_F(FindTest, WhereTheSearchStartsFromTheCaret)
{
    Find(QStringLiteral("cat"));
    struct Case {
        const char *name;
        TNvNode *node;
        int start;
        int selLength;
        bool forward;
        Shown hit;
        QString status;
    };
    // The first two cases differ in the selection alone. At position 3 with nothing selected the
    // hit there is found; with its three characters selected the search goes on to 26. The last
    // case starts after the story in book order, so it has to wrap.
    const Case cases[] = {
        {"caret at a hit's start finds it", book.opening, 3, 0, true, {book.opening, swText, 3, 3},
         QStringLiteral("Match 2 of 4.")},
        {"a selected hit is passed over", book.opening, 3, 3, true, {book.opening, swText, 26, 3},
         QStringLiteral("Match 3 of 4.")},
        {"inside a node without hits", book.second, 4, 0, true, {book.later, swText, 1, 3},
         QStringLiteral("Match 4 of 4.")},
        {"no position: the first hit", nullptr, 1, 0, true, {book.one, swText, 5, 3},
         QStringLiteral("Match 1 of 4.")},
        {"no position backwards: the last hit", nullptr, 1, 0, false, {book.later, swText, 1, 3},
         QStringLiteral("Match 4 of 4.")},
        {"previous from a hit's start", book.opening, 26, 0, false, {book.opening, swText, 3, 3},
         QStringLiteral("Match 2 of 4.")},
        {"an item after the story wraps to its start", book.note, 1, 0, true, {book.one, swText, 5, 3},
         QStringLiteral("Match 1 of 4. (Carried on from the beginning.)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets its own position, so the hit shown by the previous case has no influence.
        main.Caret(c.node, c.start, c.selLength);
        if (c.forward)
            form.FindNextButton->click();
        else
            form.FindPrevButton->click();
        EXPECT_EQ(main.Last(), c.hit);
        EXPECT_EQ(Status(), c.status);
    }
}

// Checks that the option takes the notes into the search and that they come right after the text
// of the same item.
TEST_F(FindTest, NotesAreSearchedOnlyWhenAskedAndComeAfterTheText)
{
    // This word occurs in Opening's notes and nowhere in the story's texts, so without the option
    // there is no hit.
    Find(QStringLiteral("notes"));
    form.FindNextButton->click();
    EXPECT_EQ(Status(), QStringLiteral("Not found."));
    EXPECT_TRUE(main.shown.empty());

    form.NotesCheck->setChecked(true);
    Find(QStringLiteral("cat"));
    // On the last text hit of Opening. The next one is in its notes and counts as the fourth,
    // which moves Later's hit to fifth.
    main.Caret(book.opening, 26, 3);
    form.FindNextButton->click();
    EXPECT_EQ(main.Last(), (Shown{book.opening, swNotes, 1, 3}));
    EXPECT_EQ(Status(), QStringLiteral("Match 4 of 5."));
    // From the notes, back to the text of the same item.
    form.FindPrevButton->click();
    EXPECT_EQ(main.Last(), (Shown{book.opening, swText, 26, 3}));
}

// Covers an empty Find box, a scope without any text, and a pattern that can't be compiled.
TEST_F(FindTest, NothingToFindAndBadPatternsSayWhy)
{
    Find(QString());
    form.FindNextButton->click();
    EXPECT_EQ(Status(), QStringLiteral("Type something to find."));

    // A scope with nothing in it: an empty story.
    TNvProject bare;
    TFindForm other;
    // Gives the second form its own callbacks, so that nothing it does reaches the fixture's
    // records.
    FakeMain otherMain(other);
    other.Prepare(&bare);
    other.FindEdit->setText(QStringLiteral("x"));
    other.FindNextButton->click();
    EXPECT_EQ(other.StatusLabel->text(), QStringLiteral("There is nothing to search here."));

    form.RegexCheck->setChecked(true);
    // The group is opened and not closed, so the pattern is invalid as a regular expression,
    // though it would be fine as plain text.
    Find(QStringLiteral("ca(t"));
    const QString before = book.opening->Text();
    // Each of the three buttons has to report the problem itself and leave the book as it was.
    for (QPushButton *b : {form.FindNextButton, form.ReplaceButton, form.ReplaceAllButton}) {
        // A new script for each button keeps its list of boxes to that one press.
        TModalScript script;
        script.Press(QStringLiteral("OK"));
        b->click();
        EXPECT_EQ(Status(), QStringLiteral("The search pattern has a problem."));
        ASSERT_EQ(script.Texts.size(), 1);
        EXPECT_TRUE(script.Texts[0].startsWith(QStringLiteral("Search pattern problem: ")))
            << script.Texts[0].toStdString();
    }
    EXPECT_EQ(book.opening->Text(), before);
    EXPECT_TRUE(main.steps.empty());
}

// Follows Replace through a whole scene: the first press just selects, later presses replace and
// move on, and the last one finds nothing more.
TEST_F(FindTest, ReplaceSelectsFirstThenReplacesAndGoesOn)
{
    Find(QStringLiteral("cat"));
    form.ReplaceEdit->setText(QStringLiteral("dog"));
    form.SetCurrentNode(book.opening);

    form.ReplaceButton->click();
    EXPECT_EQ(main.Last(), (Shown{book.opening, swText, 3, 3}));
    EXPECT_EQ(Status(), QStringLiteral("Press Replace again to change this one. Match 1 of 2."));
    EXPECT_EQ(book.opening->Text(), QStringLiteral("A cat and a dog.\nAnother cat."));

    form.ReplaceButton->click();
    EXPECT_EQ(book.opening->Text(), QStringLiteral("A dog and a dog.\nAnother cat."));
    EXPECT_EQ(main.Last(), (Shown{book.opening, swText, 26, 3}));
    // The count is taken after the replacement, so one of the two hits is gone and the remaining
    // one is the first of one.
    EXPECT_EQ(Status(), QStringLiteral("Replaced. Match 1 of 1."));
    ASSERT_EQ(main.steps.size(), 1u);
    const TReplaceStep &step = *main.steps[0];
    EXPECT_FALSE(step.ReplaceAll);
    // The step records the range that was replaced, not the hit shown afterwards at 26.
    EXPECT_EQ(step.SelStart, 3);
    EXPECT_EQ(step.SelLength, 3);
    ASSERT_EQ(step.Changes.size(), 1);
    EXPECT_EQ(step.Changes[0].NodeId, book.opening->Id);
    EXPECT_FALSE(step.Changes[0].IsNotes);
    // The whole earlier text is stored, not just the replaced word.
    EXPECT_EQ(step.Changes[0].Before, QStringLiteral("A cat and a dog.\nAnother cat."));
    EXPECT_EQ(main.refreshed, 1);

    form.ReplaceButton->click();
    EXPECT_EQ(book.opening->Text(), QStringLiteral("A dog and a dog.\nAnother dog."));
    EXPECT_EQ(Status(), QStringLiteral("Replaced. Not found."));
    // Each single replacement is a step of its own, so two presses that changed text gave two
    // steps.
    EXPECT_EQ(main.steps.size(), 2u);
}

// Uses a replacement shorter than the hit, with an emoji in the way, to check where the search
// goes on and how positions are counted.
TEST_F(FindTest, ReplaceGoesOnRightAfterTheInsertedText)
{
    book.later->SetText(QStringLiteral("catcat \U0001F600cat"));
    form.SetCurrentNode(book.later);
    Find(QStringLiteral("cat"));
    form.ReplaceEdit->setText(QStringLiteral("c"));
    struct Step {
        QString text;
        Shown next;
    };
    // After the first change the search goes on at 2, right behind the inserted "c"; moving on by
    // the old length would miss the hit there. The next hit is at 5, because the emoji counts as
    // one character. The last press shows nothing new, so the latest hit stays at 5.
    const Step steps[] = {
        {QStringLiteral("ccat \U0001F600cat"), {book.later, swText, 2, 3}},
        {QStringLiteral("cc \U0001F600cat"), {book.later, swText, 5, 3}},
        {QStringLiteral("cc \U0001F600c"), {book.later, swText, 5, 3}},
    };
    // Starts on a hit that is already selected, so the first press replaces at once.
    main.Caret(book.later, 1, 3);
    for (const Step &s : steps) {
        form.ReplaceButton->click();
        EXPECT_EQ(book.later->Text(), s.text);
        EXPECT_EQ(main.Last(), s.next);
    }
    EXPECT_EQ(Status(), QStringLiteral("Replaced. Not found."));
}

// Replace must check that the selection is still a hit and not rely on its length matching.
TEST_F(FindTest, ACaretNoLongerOnAHitReplacesNothingAndFindsTheNextOne)
{
    Find(QStringLiteral("cat"));
    form.ReplaceEdit->setText(QStringLiteral("dog"));
    // The caret stands where a hit of the same length used to be.
    main.Caret(book.opening, 1, 3);
    form.ReplaceButton->click();
    EXPECT_EQ(book.opening->Text(), QStringLiteral("A cat and a dog.\nAnother cat."));
    EXPECT_TRUE(Status().startsWith(QStringLiteral("Press Replace again to change this one. ")));
    EXPECT_EQ(main.Last(), (Shown{book.opening, swText, 3, 3}));
    EXPECT_TRUE(main.steps.empty());
}

// Checks what reaches the text from the Replace box in plain mode and in pattern mode.
TEST_F(FindTest, PlainReplacementsStayLiteralAndPatternsUseGroups)
{
    struct Case {
        bool regex;
        QString find;
        QString replace;
        QString before;
        QString after;
    };
    // In plain mode characters with a meaning in the markup get a backslash, so "*star*" stays
    // visible as typed, and "$1" is ordinary text. In pattern mode "$2 $1" swaps two words, and
    // "\$$1" gives a dollar sign followed by the group "a".
    const Case cases[] = {
        {false, QStringLiteral("cat"), QStringLiteral("*star*"), QStringLiteral("a cat"), QStringLiteral("a \\*star\\*")},
        {false, QStringLiteral("cat"), QStringLiteral("{x}_"), QStringLiteral("a cat"), QStringLiteral("a \\{x}\\_")},
        {false, QStringLiteral("cat"), QStringLiteral("$1"), QStringLiteral("a cat"), QStringLiteral("a $1")},
        {true, QStringLiteral("(\\w+) (\\w+)"), QStringLiteral("$2 $1"), QStringLiteral("red cat"),
         QStringLiteral("cat red")},
        {true, QStringLiteral("c(a)t"), QStringLiteral("\\$$1"), QStringLiteral("a cat"), QStringLiteral("a $a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replace.toStdString());
        book.second->SetText(c.before);
        form.SetCurrentNode(book.second);
        form.RegexCheck->setChecked(c.regex);
        Find(c.find);
        form.ReplaceEdit->setText(c.replace);
        // Without a position the first press can just select, so the pair of presses below means
        // the same in each case.
        main.Caret(nullptr, 1);
        form.ReplaceButton->click(); // selects
        form.ReplaceButton->click(); // replaces
        EXPECT_EQ(book.second->Text(), c.after);
    }
}

// The question about deleting is remembered for one find text, and forgotten when the text changes
// or the window is prepared again.
TEST_F(FindTest, DeletingWithAnEmptyReplaceBoxAsksOncePerFindText)
{
    form.SetCurrentNode(book.opening);
    Find(QStringLiteral("cat"));
    form.ReplaceEdit->clear();
    // The hit is already selected, so Replace comes straight to the question.
    main.Caret(book.opening, 3, 3);

    {
        TModalScript script;
        script.Press(QStringLiteral("Cancel"));
        form.ReplaceButton->click();
        ASSERT_EQ(script.Texts.size(), 1);
        EXPECT_EQ(script.Titles[0], QStringLiteral("Delete the Found Text?"));
        EXPECT_EQ(script.Texts[0],
                  QStringLiteral("The Replace box is empty, so this will delete \"cat\" rather than replace it."));
        EXPECT_EQ(book.opening->Text(), QStringLiteral("A cat and a dog.\nAnother cat."));
    }
    {
        // Return presses Cancel, the default button.
        TModalScript script;
        // Pressing the key rather than a named button shows which button is the default.
        script.Key(Qt::Key_Return);
        form.ReplaceButton->click();
        EXPECT_EQ(script.Texts.size(), 1);
        EXPECT_EQ(book.opening->Text(), QStringLiteral("A cat and a dog.\nAnother cat."));
    }
    {
        TModalScript script;
        script.Press(QStringLiteral("Delete"));
        form.ReplaceButton->click();
        EXPECT_EQ(script.Texts.size(), 1);
        EXPECT_EQ(book.opening->Text(), QStringLiteral("A  and a dog.\nAnother cat."));
        // Stored after the writer agreed. The next press compares against it.
        EXPECT_EQ(form.LastDeleteConfirmed(), QStringLiteral("cat"));
        // The next hit is shown; deleting it asks nothing more.
        EXPECT_EQ(main.Last(), (Shown{book.opening, swText, 23, 3}));
        // The script has no step left and still counts one box, so this deletion went through
        // without a question.
        form.ReplaceButton->click();
        EXPECT_EQ(script.Texts.size(), 1);
        EXPECT_EQ(book.opening->Text(), QStringLiteral("A  and a dog.\nAnother ."));
    }
    {
        // Another find text asks again, and so does the same one once the
        // window is prepared again.
        book.opening->SetText(QStringLiteral("a dog, a cat"));
        TModalScript script;
        // Two answers for two questions: "dog" has not been confirmed before, and the agreement
        // for "cat" is dropped by Prepare().
        script.Press(QStringLiteral("Cancel")).Press(QStringLiteral("Cancel"));
        Find(QStringLiteral("dog"));
        main.Caret(book.opening, 3, 3);
        form.ReplaceButton->click();
        // This call is what makes "cat" ask again, although it was confirmed in the block above.
        form.Prepare(&book.project);
        Find(QStringLiteral("cat"));
        main.Caret(book.opening, 10, 3);
        form.ReplaceButton->click();
        EXPECT_EQ(script.Texts.size(), 2);
        EXPECT_EQ(book.opening->Text(), QStringLiteral("a dog, a cat"));
    }
}

// Declines once and agrees once, then checks the texts, the single undo step and that the step
// brings the old texts back.
TEST_F(FindTest, ReplaceAllAsksThenReplacesEveryTextOfTheScopeInOneStep)
{
    form.NotesCheck->setChecked(true);
    form.SetCurrentNode(book.one);
    Find(QStringLiteral("cat"));
    form.ReplaceEdit->setText(QStringLiteral("fox"));
    {
        TModalScript script;
        script.Press(QStringLiteral("No"));
        form.ReplaceAllButton->click();
        // Four places: one in the chapter's own text, two in Opening's text and one in its notes.
        // Later is in another chapter.
        EXPECT_EQ(script.Texts,
                  QStringList{QStringLiteral("Replace \u2018cat\u2019 with \u2018fox\u2019 in all 4 places in Chapter One?")});
        // The backup comes after the answer, so declining doesn't leave one behind.
        EXPECT_EQ(main.backups, 0);
        EXPECT_EQ(book.one->Text(), QStringLiteral("The cat sat."));
    }
    {
        TModalScript script;
        script.Press(QStringLiteral("Yes"));
        form.ReplaceAllButton->click();
        EXPECT_EQ(script.Texts.size(), 1);
    }
    EXPECT_EQ(main.backups, 1);
    EXPECT_EQ(book.one->Text(), QStringLiteral("The fox sat."));
    EXPECT_EQ(book.opening->Text(), QStringLiteral("A fox and a dog.\nAnother fox."));
    EXPECT_EQ(book.opening->Notes, QStringLiteral("fox notes"));
    EXPECT_EQ(book.later->Text(), QStringLiteral("cat*")); // outside the scope
    EXPECT_EQ(Status(), QStringLiteral("Replaced 4."));
    EXPECT_EQ(main.refreshed, 1);
    ASSERT_EQ(main.steps.size(), 1u);
    const TReplaceStep &step = *main.steps[0];
    EXPECT_TRUE(step.ReplaceAll);
    // One change for each text touched, not for each hit: the two hits in Opening's text share a
    // change, and its notes have their own.
    ASSERT_EQ(step.Changes.size(), 3);
    EXPECT_EQ(step.Changes[0].NodeId, book.one->Id);
    EXPECT_EQ(step.Changes[1].NodeId, book.opening->Id);
    EXPECT_FALSE(step.Changes[1].IsNotes);
    EXPECT_EQ(step.Changes[2].NodeId, book.opening->Id);
    EXPECT_TRUE(step.Changes[2].IsNotes);
    EXPECT_EQ(step.Changes[2].Before, QStringLiteral("cat notes"));

    // The step undoes the whole replacement.
    TReplaceHistory history;
    history.Push(&book.project, main.steps[0].release());
    TReplaceUndoResult result;
    ASSERT_TRUE(history.UndoLast(&book.project, result));
    EXPECT_EQ(book.opening->Notes, QStringLiteral("cat notes"));
    EXPECT_EQ(book.one->Text(), QStringLiteral("The cat sat."));
}

// With the option off the notes are left out of the count, the replacement and the undo step
// alike.
TEST_F(FindTest, ReplaceAllWithoutNotesLeavesThemAlone)
{
    form.SetCurrentNode(book.opening);
    Find(QStringLiteral("cat"));
    form.ReplaceEdit->setText(QStringLiteral("fox"));
    TModalScript script;
    script.Press(QStringLiteral("Yes"));
    form.ReplaceAllButton->click();
    EXPECT_EQ(script.Texts,
              QStringList{QStringLiteral("Replace \u2018cat\u2019 with \u2018fox\u2019 in all 2 places in Chapter One / Opening?")});
    EXPECT_EQ(book.opening->Notes, QStringLiteral("cat notes"));
    ASSERT_EQ(main.steps.size(), 1u);
    EXPECT_EQ(main.steps[0]->Changes.size(), 1);
}

// An empty Replace box turns the question into one about deleting, worded for one hit or for
// several, with Cancel as the default.
TEST_F(FindTest, ReplaceAllWithAnEmptyBoxAsksToDeleteAndReturnCancels)
{
    struct Case {
        TNvNode *scope;
        QString text;
    };
    // Later has one hit and gets the singular. A null scope is the Story with four hits, so the
    // number is given.
    const Case cases[] = {
        {book.later, QStringLiteral("You\u2019ve left \u2018Replace with\u2019 empty. Delete the occurrence of "
                                    "\u2018cat\u2019 in Chapter Two / Later?")},
        {nullptr, QStringLiteral("You\u2019ve left \u2018Replace with\u2019 empty. Delete all 4 occurrences of "
                                 "\u2018cat\u2019 in Story?")},
    };
    Find(QStringLiteral("cat"));
    form.ReplaceEdit->clear();
    for (const Case &c : cases) {
        form.SetCurrentNode(c.scope);
        TModalScript script;
        script.Key(Qt::Key_Return);
        form.ReplaceAllButton->click();
        // Joined into one string, so an unexpected second box shows up in the comparison as well.
        EXPECT_EQ(script.Texts.join(u'|').toStdString(), c.text.toStdString());
        // value(0) gives an empty string when no box came up, where an index would go past the
        // end.
        EXPECT_EQ(script.Titles.value(0), QStringLiteral("Delete All Matches?"));
    }
    EXPECT_EQ(book.later->Text(), QStringLiteral("cat*"));
    EXPECT_EQ(main.backups, 0);

    {
        TModalScript script;
        script.Press(QStringLiteral("Delete All"));
        form.SetCurrentNode(book.later);
        form.ReplaceAllButton->click();
        // The hit covers the three letters, so the asterisk behind it stays.
        EXPECT_EQ(book.later->Text(), QStringLiteral("*"));
        EXPECT_EQ(Status(), QStringLiteral("Replaced 1."));
    }

    // One hit with a replacement asks in the singular.
    TModalScript one;
    one.Press(QStringLiteral("No"));
    Find(QStringLiteral("dog"));
    form.ReplaceEdit->setText(QStringLiteral("fox"));
    form.SetCurrentNode(nullptr);
    form.ReplaceAllButton->click();
    // For one hit the question leaves out the number and the words about places.
    EXPECT_EQ(one.Texts, QStringList{QStringLiteral("Replace \u2018dog\u2019 with \u2018fox\u2019 in Story?")});
}

// A failed backup ends the command without a change, a step or a new status. The second half shows
// that a search without hits ends before the question.
TEST_F(FindTest, ReplaceAllStopsWhenTheBackupFails)
{
    Find(QStringLiteral("cat"));
    form.ReplaceEdit->setText(QStringLiteral("fox"));
    // A marker that shows whether the stopped command wrote a status.
    form.SetStatus(QStringLiteral("as it was"));
    main.backupWorks = false;
    TModalScript script;
    script.Press(QStringLiteral("Yes"));
    form.ReplaceAllButton->click();
    EXPECT_EQ(main.backups, 1);
    EXPECT_EQ(book.one->Text(), QStringLiteral("The cat sat."));
    EXPECT_EQ(Status(), QStringLiteral("as it was"));
    EXPECT_TRUE(main.steps.empty());
    EXPECT_EQ(main.refreshed, 0);

    // Nothing to replace: said at once, without asking.
    Find(QStringLiteral("zebra"));
    form.ReplaceAllButton->click();
    EXPECT_EQ(Status(), QStringLiteral("Not found."));
    // Still the one box from the first half, so nothing was asked for the text without hits.
    EXPECT_EQ(script.Texts.size(), 1);
}

// Breaks off Replace All in the middle and checks that the texts already changed are still handed
// over as a step that can be undone.
TEST_F(FindTest, ReplaceAllInterruptedKeepsWhatWasReplacedUndoable)
{
    Find(QStringLiteral("cat"));
    form.ReplaceEdit->setText(QStringLiteral("fox"));
    // The second change of the book fails in the main window's handler.
    int changes = 0;
    // The first call comes from Chapter One's text and the second from Opening's. The exception
    // then stops the run before it reaches Later.
    book.project.OnChange = [&](TNvProject *) {
        if (++changes == 2)
            throw ENvProject(QStringLiteral("The disk is full."));
    };
    TModalScript script;
    // Yes starts the replacement, and OK closes the box with the error.
    script.Press(QStringLiteral("Yes")).Press(QStringLiteral("OK"));
    form.ReplaceAllButton->click();
    // The handler refers to a local counter, while the book belongs to the fixture and outlives
    // this function.
    book.project.OnChange = nullptr;
    EXPECT_EQ(script.Texts.value(1), QStringLiteral("The disk is full."));
    EXPECT_EQ(book.one->Text(), QStringLiteral("The fox sat."));
    EXPECT_EQ(book.later->Text(), QStringLiteral("cat*"));
    ASSERT_EQ(main.steps.size(), 1u);
    // Opening's change is included although its handler threw, so the step covers each text that
    // may have been altered.
    EXPECT_EQ(main.steps[0]->Changes.size(), 2);
    // The callback for a finished replacement is not made for one that was interrupted.
    EXPECT_EQ(main.refreshed, 0);
}

// Either reason for blocking, a locked book or suspended saving, has to switch off replacing and
// leave searching usable.
TEST_F(FindTest, AWriteBlockedBookCanBeSearchedButNotChanged)
{
    Find(QStringLiteral("cat"));
    form.ReplaceEdit->setText(QStringLiteral("fox"));
    for (int blocked = 0; blocked < 2; ++blocked) {
        // The first round sets just the lock and the second just the suspended saving, so each is
        // tested without the other.
        book.project.BookLocked = blocked == 0;
        book.project.SavingSuspended = blocked == 1;
        // Called after the flags are set, because this is where the window takes over the book's
        // state.
        form.Prepare(&book.project);
        EXPECT_FALSE(form.ReplaceButton->isEnabled());
        EXPECT_FALSE(form.ReplaceAllButton->isEnabled());
        EXPECT_FALSE(form.ReplaceEdit->isEnabled());
        EXPECT_TRUE(form.FindNextButton->isEnabled());
        // Called all the same, the buttons' handlers change nothing.
        main.Caret(book.one, 5, 3);
        // click() does nothing on a disabled button, so the handlers are called directly to reach
        // their own check.
        form.ReplaceButtonClick();
        form.ReplaceAllButtonClick();
        EXPECT_EQ(book.one->Text(), QStringLiteral("The cat sat."));
        EXPECT_EQ(main.backups, 0);
        form.FindNextButton->click();
        // The selected hit in Chapter One is the first, so the search passes over it to the
        // second.
        EXPECT_EQ(Status(), QStringLiteral("Match 2 of 4."));
    }
    book.project.SavingSuspended = false;
    // The state can also change while the window is in use; this call updates the controls without
    // a new Prepare().
    form.SetBookReadOnly(book.project.WriteBlocked());
    EXPECT_TRUE(form.ReplaceButton->isEnabled());
    EXPECT_TRUE(form.ReplaceEdit->isEnabled());
}

// Opening with a selection puts it in the Find box if it is a single line. Several lines or no
// selection keep the text from before.
TEST_F(FindTest, PrepareClearsTheStatusAndOpenTakesAOneLineSelection)
{
    form.SetStatus(QStringLiteral("old"));
    Find(QStringLiteral("before"));
    form.Open(&book.project, book.opening, QStringLiteral("two\nlines"));
    EXPECT_EQ(Status(), QString());
    EXPECT_EQ(form.FindEdit->text(), QStringLiteral("before"));
    EXPECT_EQ(form.ScopeName(), QStringLiteral("Chapter One / Opening"));
    EXPECT_TRUE(form.isVisible());
    // The text that was kept is selected, so typing replaces it.
    EXPECT_EQ(form.FindEdit->selectedText(), QStringLiteral("before"));

    form.Open(&book.project, book.one, QStringLiteral("a cat"));
    EXPECT_EQ(form.FindEdit->text(), QStringLiteral("a cat"));
    form.Open(&book.project, book.one, QString());
    EXPECT_EQ(form.FindEdit->text(), QStringLiteral("a cat"));
    form.hide();
}

// Return reaches Find Next from inside the box, and Escape hides the window without losing the
// text to find.
TEST_F(FindTest, ReturnInTheFindBoxIsFindNextAndEscapeOnlyHides)
{
    form.Open(&book.project, nullptr, QStringLiteral("dog"));
    QTest::keyClick(form.FindEdit, Qt::Key_Return);
    EXPECT_EQ(main.Last(), (Shown{book.opening, swText, 13, 3}));
    QTest::keyClick(form.FindEdit, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.FindEdit->text(), QStringLiteral("dog"));
}

// ---- The main window's side ----

class SearchPositionTest : public ::testing::Test
{
protected:
    // The scene text has an emoji before the words searched for, so positions counted in
    // characters and in UTF-16 units differ behind it.
    SearchPositionTest()
    {
        for (TZadadazeruMemo *m : {&scene, &notes, &planning})
            m->resize(400, 300);
        scene.SetText(QStringLiteral("One \U0001F600 two three"));
        notes.SetText(QStringLiteral("Some notes"));
        planning.SetText(QStringLiteral("Premise"));
    }
    Book book;
    TZadadazeruMemo scene, notes, planning;
};

// Checks which editor supplies the position and how its offset, counted from 0, becomes a start
// counted from 1.
TEST_F(SearchPositionTest, ReadsTheCaretOfTheEditorLastEntered)
{
    TNvNode *root = book.project.RootNode;
    struct Case {
        const char *name;
        TNvNode *shown;
        TZadadazeruMemo *active;
        bool disable;
        TSearchPosition expected;
    };
    // Offset 6 is the "t" of "two", with the emoji counted as one character, and is reported as 7.
    // The notes' offset 5 is reported as 6.
    scene.SetSelStart(6);
    scene.SetSelLength(3);
    notes.SetSelStart(5);
    // When no editor was entered, or the one entered is disabled, the notes editor is used. On the
    // Story there is no position, so the node is null and the rest is the start of a text.
    const Case cases[] = {
        {"scene editor", book.opening, &scene, false, {book.opening, swText, 7, 3}},
        {"notes editor", book.opening, &notes, false, {book.opening, swNotes, 6, 0}},
        {"no editor entered: the notes", book.opening, nullptr, false, {book.opening, swNotes, 6, 0}},
        {"a disabled editor: the notes", book.opening, &scene, true, {book.opening, swNotes, 6, 0}},
        {"planning page on the Story", root, &planning, false, {nullptr, swText, 1, 0}},
        {"notes on the Story", root, &notes, false, {nullptr, swText, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, so the one that disables the editor doesn't affect the cases after
        // it.
        scene.setEnabled(!c.disable);
        const TSearchPosition p = SearchPosition(root, c.shown, c.active, &scene, &notes, nullptr);
        EXPECT_EQ(p.Node, c.expected.Node);
        EXPECT_EQ(p.Where, c.expected.Where);
        EXPECT_EQ(p.Start, c.expected.Start);
        EXPECT_EQ(p.SelLength, c.expected.SelLength);
    }
}

// A found range is marked without a real selection, yet the search has to treat it as selected, or
// Find Next would stop at the same hit.
TEST_F(SearchPositionTest, AFoundRangeAtTheCaretCountsAsSelected)
{
    scene.show();
    // After the emoji: code point 6 is "t" of "two".
    scene.ShowFound(6, 3);
    ASSERT_TRUE(scene.FoundShown());
    // The editor itself reports no selection, and SelectedLength() adds the knowledge of the mark.
    EXPECT_EQ(scene.SelLength(), 0);
    EXPECT_EQ(SelectedLength(&scene), 3);
    // One more than the 6 passed in, because the emoji before it takes two UTF-16 units.
    EXPECT_EQ(scene.FoundStart16(), 7);
    EXPECT_EQ(scene.FoundLength16(), 3);
    const TSearchPosition p = SearchPosition(book.project.RootNode, book.opening, &scene, &scene, &notes, nullptr);
    // Also 7, but for another reason: this is character offset 6 counted from 1.
    EXPECT_EQ(p.Start, 7);
    EXPECT_EQ(p.SelLength, 3);
    // The caret moved away: no longer a selection.
    scene.SetSelStart(1);
    EXPECT_EQ(SelectedLength(&scene), 0);
    EXPECT_EQ(SelectedLength(nullptr), 0);
}

// In the combined view one editor holds several scenes, so positions have to be translated between
// the whole text and the single item, in both directions.
TEST_F(SearchPositionTest, InTheCombinedViewTheCaretNamesItsItem)
{
    book.opening->SetText(QStringLiteral("First."));
    book.second->SetText(QStringLiteral("A \U0001F600 cat."));
    TCombinedView view;
    ASSERT_TRUE(view.Build(book.one));
    // The chapter has two scenes and a text of its own, and the count covers the two scenes.
    ASSERT_EQ(view.Count(), 2);
    scene.SetText(view.Text());
    int offset = 0;
    ASSERT_TRUE(view.ItemStart(book.second, offset));

    // Four characters into the second scene, past "A", the emoji and two spaces, which is position
    // 5 when counted from 1.
    scene.SetSelStart(offset + 4);
    TSearchPosition p = SearchPosition(book.project.RootNode, book.one, &scene, &scene, &notes, &view);
    EXPECT_EQ(p.Node, book.second);
    EXPECT_EQ(p.Where, swText);
    EXPECT_EQ(p.Start, 5);

    // On the divider line: from the start of the first item.
    scene.SetSelStart(8);
    scene.SetSelLength(2);
    p = SearchPosition(book.project.RootNode, book.one, &scene, &scene, &notes, &view);
    EXPECT_EQ(p.Node, book.opening);
    EXPECT_EQ(p.Start, 1);
    // A selection on the divider matches no text of an item, so its length is dropped.
    EXPECT_EQ(p.SelLength, 0);

    // A hit in the second item lies after its offset in the combined text;
    // notes hits and items not shown are shown on their own.
    int at = 0;
    EXPECT_TRUE(CombinedHitStart(view, book.second, swText, 5, at));
    // The offset counts from 0 and the hit from 1, so their sum is again a position counted from
    // 1.
    EXPECT_EQ(at, offset + 5);
    // False tells the caller that the hit has no place in the combined text, here because notes
    // are not part of it and below because Later belongs to another chapter.
    EXPECT_FALSE(CombinedHitStart(view, book.second, swNotes, 5, at));
    EXPECT_FALSE(CombinedHitStart(view, book.later, swText, 1, at));
}

} // namespace
