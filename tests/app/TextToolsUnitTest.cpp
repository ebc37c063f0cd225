// The text tools: which items a command covers and how they are named, the
// Speech Marks results window driven through its list and buttons, the Tidy
// Spaces dialog, and both commands against a stand-in for the main window.
#include "TextToolsUnit.h"

#include "DialogStyle.h"
#include "ModalScript.h"
#include "nvProject.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds one recorded ShowHit call. The defaulted equality compares the node by address, so an
// expected jump has to name the very node in the book, not one with the same title.
struct Jump {
    TNvNode *node;
    int where, start, length;
    bool operator==(const Jump &) const = default;
};

// Lets a failed jump comparison print readable values. A null node prints as nil, because its
// title must not be read.
std::ostream &operator<<(std::ostream &os, const Jump &j)
{
    return os << (j.node ? j.node->Title.toStdString() : std::string("nil")) << " " << j.where << " " << j.start
              << "+" << j.length;
}

// Put into a text without its closing partner, this mark gives the double check exactly one thing
// to find there.
const QString Open = QStringLiteral("\u201C");

// A story of two chapters and a part, research notes with a folder, and a
// scene in Unused Material.
struct Book {
    // The project holds the tree and the pointers below only look into it, so a pointer is dead
    // once DeleteNode has taken its node.
    TNvProject project;
    TNvNode *one, *meeting, *quiet, *part, *two, *storm, *folder, *note, *cut;
    Book()
    {
        project.Folder = QStringLiteral("/books/Tale.tmblproj");
        // Index -1 puts each new item behind the ones added before it. The expected lists in the
        // scope test depend on that order.
        one = project.AddChapter(QStringLiteral("One"), -1);
        one->SetText(QStringLiteral("<- It began."));
        meeting = one->AddScene(QStringLiteral("Meeting"), -1);
        // "She said " is 9 characters long, so the unclosed mark is character 10 counted from 1.
        // That is the start the results window and the jumps are expected to report.
        meeting->SetText(QStringLiteral("She said ") + Open + QStringLiteral("hello.\n\nHe left."));
        quiet = one->AddScene(QStringLiteral("Quiet"), -1);
        // Two double gaps and two trailing spaces give the tidy tests something to change, so this
        // text staying as it was shows that nothing was tidied.
        quiet->SetText(QStringLiteral("Nothing  was  said.  "));
        part = project.AddPart(QStringLiteral("Part Two"), -1);
        // This chapter gets no text of its own and still counts as an item of the whole-book
        // scope.
        two = project.AddChapter(QStringLiteral("Two"), -1);
        storm = two->AddScene(QStringLiteral("Storm"), -1);
        // The first single mark is closed, the second is not. There are no double marks here, so a
        // double check of the whole book finds only the one in Meeting.
        storm->SetText(QStringLiteral("\u2018Run,\u2019 he said. \u2018Now."));
        folder = project.AddNoteFolder(QStringLiteral("Places"), -1, nullptr);
        note = project.AddNote(QStringLiteral("Harbour"), -1, folder);
        // Like the text in Unused Material, this note has an unclosed double mark. The whole-book
        // check lists one row all the same, which shows that both lie outside its scope.
        note->SetText(QStringLiteral("The ") + Open + QStringLiteral("old port."));
        cut = project.UnusedNode->AddScene(QStringLiteral("Cut"), -1);
        cut->SetText(QStringLiteral("Gone ") + Open + QStringLiteral("away."));
    }
};

// Answers the commands from plain fields and counts what they ask for. A test steers it through
// selected, open and backupWorks, then reads the counters and the jumps.
struct FakeHost : TTextToolsHost {
    TNvProject *book;
    // Null means that nothing is selected, which the commands take as the whole book.
    TNvNode *selected = nullptr;
    bool open = true;
    bool backupWorks = true;
    // refused counts only the NeedBook calls that were answered with no.
    int refused = 0, saves = 0, backups = 0, reshown = 0;
    // What the text looked like when the backup was taken.
    QString textAtBackup;
    // The node whose text DoBackup copies; null skips the copy.
    TNvNode *watched = nullptr;
    std::vector<Jump> jumps;
    // A real widget, so a QApplication has to exist before the fixture is built.
    QWidget window;

    explicit FakeHost(TNvProject &p) : book(&p) {}
    TNvProject *Project() override { return book; }
    bool NeedBook() override
    {
        if (!open)
            ++refused;
        return open;
    }
    bool SaveNow(bool) override
    {
        ++saves;
        return true;
    }
    TNvNode *SelectedNode() override { return selected; }
    void ShowHit(TNvNode *node, int where, int start, int length) override
    {
        jumps.push_back({node, where, start, length});
    }
    // Copying the watched text inside this call is what lets a test prove the order: if the text
    // were tidied first, textAtBackup would already hold the new spacing. The commands must also
    // ask for a backup without a report of its own.
    bool DoBackup(bool report) override
    {
        EXPECT_FALSE(report);
        ++backups;
        if (watched)
            textAtBackup = watched->Text();
        return backupWorks;
    }
    void ShowShownNode() override { ++reshown; }
    QWidget *Window() override { return &window; }
};

class TextToolsTest : public ::testing::Test
{
protected:
    // The results window is global and outlives the check that made it. It is deleted here while
    // book and host still exist, and the next test must find the pointer null again, as the one
    // for a closed book expects.
    void TearDown() override { delete TextResultsForm; }

    // Reads the window without a null check, so call it only after a check has created the window.
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < TextResultsForm->ResultsList->count(); ++i)
            rows << TextResultsForm->ResultsList->item(i)->text();
        return rows;
    }

    Book book;
    // Declared after book because it keeps the address of book.project; members are destroyed in
    // reverse, so the host goes first.
    FakeHost host{book.project};
};

TEST_F(TextToolsTest, ScopeCoversChaptersScenesAndNotesInOverviewOrder)
{
    struct Case {
        const char *name;
        TNvNode *node;
        QList<TNvNode *> items;
        QString scopeName;
    };
    // No selection and the Story root give the same five items. A chapter brings itself and its
    // scenes, a part marker brings nothing although it has a name, and a note folder is replaced
    // by the notes in it.
    const Case cases[] = {
        {"nothing selected", nullptr, {book.one, book.meeting, book.quiet, book.two, book.storm},
         QStringLiteral("the whole book")},
        {"the Story", book.project.RootNode, {book.one, book.meeting, book.quiet, book.two, book.storm},
         QStringLiteral("the whole book")},
        {"a chapter", book.two, {book.two, book.storm}, QStringLiteral("chapter \u201CTwo\u201D")},
        {"a scene", book.meeting, {book.meeting}, QStringLiteral("scene \u201CMeeting\u201D")},
        {"a note", book.note, {book.note}, QStringLiteral("note \u201CHarbour\u201D")},
        {"a part marker", book.part, {}, QStringLiteral("\u201CPart Two\u201D")},
        {"Research Notes", book.project.ResearchNode, {book.note}, QStringLiteral("\u201CResearch Notes\u201D")},
        {"a note folder", book.folder, {book.note}, QStringLiteral("\u201CPlaces\u201D")},
        {"Unused Material", book.project.UnusedNode, {book.cut}, QStringLiteral("\u201CUnused Material\u201D")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TNvNode *> items;
        CollectScope(&book.project, c.node, items);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(ScopeName(&book.project, c.node), c.scopeName);
    }

    // The parent's title comes first only when the parent is a chapter or a folder. Cut lies
    // directly under Unused Material and is shown by its title alone.
    EXPECT_EQ(ItemPlace(book.meeting), QStringLiteral("One / Meeting"));
    EXPECT_EQ(ItemPlace(book.note), QStringLiteral("Places / Harbour"));
    EXPECT_EQ(ItemPlace(book.one), QStringLiteral("One"));
    EXPECT_EQ(ItemPlace(book.cut), QStringLiteral("Cut"));
}

TEST_F(TextToolsTest, ABookWithoutProblemsShowsOnlyAMessage)
{
    // Meeting holds the only double problem in scope and Storm the single one, so replacing these
    // two texts leaves both kinds of check with nothing to list.
    book.meeting->SetText(QStringLiteral("Fine."));
    book.storm->SetText(QStringLiteral("Fine too."));
    for (TTextCheckKind kind : {tckDouble, tckSingle}) {
        // The answer has to be queued before the check runs: the message is modal, and control
        // does not come back here until it is closed.
        TModalScript script;
        script.Press(QStringLiteral("OK"));
        RunSpeechCheck(host, kind);
        // The window has been created even though it stays hidden, so a null pointer and an
        // invisible window are different results.
        ASSERT_NE(TextResultsForm, nullptr);
        EXPECT_FALSE(TextResultsForm->isVisible());
        EXPECT_EQ(script.Texts,
                  QStringList{kind == tckDouble
                                  ? QStringLiteral("No problems found with double speech marks (\u201C \u201D) in the "
                                                   "whole book.")
                                  : QStringLiteral("No problems found with single speech marks (\u2018 \u2019) in the "
                                                   "whole book.")});
    }
    // One save for each of the two checks, even though neither found a problem.
    EXPECT_EQ(host.saves, 2);
}

TEST_F(TextToolsTest, FindingsAreListedWithTheirPlaceAndSummed)
{
    host.selected = book.meeting;
    RunSpeechCheck(host, tckDouble);
    ASSERT_NE(TextResultsForm, nullptr);
    // The second check below has to refill this same window, since w is still read after it.
    TTextResultsForm &w = *TextResultsForm;
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Double Speech Marks"));
    // The expected row is built from the checker's own message and length, so a change of wording
    // there does not break this test; only the start is fixed, at 10.
    const TQuoteProblems problems = CheckDoubleQuotes(book.meeting->Text());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0].Start, 10);
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("One / Meeting:  ") + problems[0].Message + QStringLiteral("  \u2014  ") +
                                  ParagraphSnippet(book.meeting->Text(), 10, 60)});
    EXPECT_EQ(w.SummaryLabel->text(),
              QStringLiteral("1 place worth a look for double speech marks (\u201C \u201D) in scene \u201CMeeting\u201D. "
                             "Double-click one to go to it."));
    EXPECT_EQ(w.ResultsList->currentRow(), 0);
    EXPECT_TRUE(w.GoButton->isEnabled());
    // Rows remember the item's Id and not its address, which lets the window notice later that an
    // item has been deleted.
    EXPECT_EQ(w.RowIds(), QStringList{book.meeting->Id});
    EXPECT_EQ(w.RowStarts(), QList<int>{10});

    // The whole book, single marks: several places and the remark.
    host.selected = nullptr;
    RunSpeechCheck(host, tckSingle);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Single Speech Marks"));
    const int n = int(CheckSingleQuotes(book.storm->Text()).size());
    // Must stop the test here when nothing is found, because Rows().first() on an empty list is
    // undefined.
    ASSERT_GE(n, 1);
    EXPECT_EQ(w.ResultsList->count(), n);
    EXPECT_TRUE(Rows().first().startsWith(QStringLiteral("Two / Storm:  ")));
    // The noun follows the count, 1 place but 2 places, and the remark on apostrophes belongs to
    // single marks only; the double summary above ends without it.
    EXPECT_EQ(w.SummaryLabel->text(),
              QString::number(n) + (n == 1 ? QStringLiteral(" place") : QStringLiteral(" places")) +
                  QStringLiteral(" worth a look for single speech marks (\u2018 \u2019) in the whole book. Double-click "
                                 "one to go to it. (Single marks double as apostrophes, so some of these may be fine.)"));
    // An empty id stands for the whole book. QString compares null and empty as equal, so either
    // would pass.
    EXPECT_EQ(w.ScopeId(), QString());
}

TEST_F(TextToolsTest, WindowLayoutFollowsItsSize)
{
    host.selected = book.meeting;
    RunSpeechCheck(host, tckDouble);
    TTextResultsForm &w = *TextResultsForm;
    EXPECT_EQ(w.size(), QSize(640, 400));
    EXPECT_EQ(w.minimumSize(), QSize(370, 280));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w.isModal());
    // The panel is 48 high and sits at the bottom: 400 - 48 = 352. The button positions below are
    // counted from the panel's own corner, which is why their y is 8.
    EXPECT_EQ(w.BottomPanel->geometry(), QRect(0, 352, 640, 48));
    EXPECT_EQ(w.GoButton->geometry(), QRect(10, 8, 100, 30));
    // Placed from the right edge: Close starts at 640 - 10 - 100 = 530, and Check Again at 530 -
    // 10 - 120 = 400.
    EXPECT_EQ(w.AgainButton->geometry(), QRect(400, 8, 120, 30));
    EXPECT_EQ(w.CloseButton->geometry(), QRect(530, 8, 100, 30));
    EXPECT_TRUE(w.GoButton->isDefault());
    EXPECT_EQ(w.ResultsList->x(), 10);
    EXPECT_EQ(w.ResultsList->width(), 620);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge, which
    // has to meet the panel at 352.
    EXPECT_EQ(w.ResultsList->geometry().bottom() + 1, 352);

    w.resize(500, 300);
    // Lets pending resize and layout events run before the positions are read. At width 500 the
    // same sums give 390 for Close and 260 for Check Again.
    QApplication::processEvents();
    EXPECT_EQ(w.AgainButton->geometry(), QRect(260, 8, 120, 30));
    EXPECT_EQ(w.CloseButton->geometry(), QRect(390, 8, 100, 30));

    w.CloseButton->click();
    // Closing may only hide the window, as w is read after the click.
    EXPECT_FALSE(w.isVisible());
}

TEST_F(TextToolsTest, GoToJumpsToTheRowAndTheWindowStays)
{
    host.selected = nullptr;
    RunSpeechCheck(host, tckDouble);
    TTextResultsForm &w = *TextResultsForm;
    ASSERT_EQ(w.ResultsList->count(), 1);
    // The second field, where, is 0 for a hit in the text. The length comes from the checker, so
    // only the start of 10 is fixed here.
    const Jump expected{book.meeting, 0, 10, CheckDoubleQuotes(book.meeting->Text())[0].Length};

    QTest::keyClick(w.ResultsList, Qt::Key_Return);
    // Asserted, not just expected, because the next line reads the first jump.
    ASSERT_EQ(host.jumps.size(), 1u);
    EXPECT_EQ(host.jumps[0], expected);
    EXPECT_TRUE(w.isVisible());

    w.GoButton->click();
    const QRect row = w.ResultsList->visualItemRect(w.ResultsList->item(0));
    // A double-click is a click and then a second press that doubles it.
    QTest::mouseClick(w.ResultsList->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(w.ResultsList->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    // Return, the Go To button and the double-click make one jump each. A total of 3 also shows
    // that the plain click before the double-click did not jump.
    EXPECT_EQ(host.jumps.size(), 3u);
    EXPECT_EQ(host.jumps.back(), expected);
    EXPECT_TRUE(w.isVisible());

    // Other keys are the list's own.
    EXPECT_FALSE(w.ListKeyDown(Qt::Key_Down));
}

TEST_F(TextToolsTest, CheckAgainReadsTheTextsAfresh)
{
    // Two openings and one closing mark leave at least one problem here. With the one in Meeting
    // that makes two rows or more.
    book.storm->SetText(QStringLiteral("\u201CRun. \u201CNow.\u201D"));
    RunSpeechCheck(host, tckDouble);
    TTextResultsForm &w = *TextResultsForm;
    const int before = w.ResultsList->count();
    ASSERT_GE(before, 2);

    book.meeting->SetText(QStringLiteral("She said \u201Chello.\u201D"));
    w.AgainButton->click();
    // Meeting had exactly one problem and now has a closed pair, so one row fewer is expected
    // while Storm's rows stay.
    EXPECT_EQ(w.ResultsList->count(), before - 1);
    for (const QString &row : Rows())
        EXPECT_FALSE(row.startsWith(QStringLiteral("One / Meeting"))) << row.toStdString();

    book.storm->SetText(QStringLiteral("Calm."));
    w.AgainButton->click();
    EXPECT_EQ(w.ResultsList->count(), 0);
    // With no row left there is nothing to go to. No modal script is waiting here, so the good
    // news has to appear in the label and not in a message box.
    EXPECT_FALSE(w.GoButton->isEnabled());
    EXPECT_EQ(w.SummaryLabel->text(),
              QStringLiteral("No problems found with double speech marks (\u201C \u201D) in the whole book."));
}

TEST_F(TextToolsTest, ItemsGoneSinceTheCheckAreSaidSo)
{
    // The chapter is the scope and its scene Meeting holds the only problem, so the row and the
    // scope can be deleted one after the other.
    host.selected = book.one;
    RunSpeechCheck(host, tckDouble);
    TTextResultsForm &w = *TextResultsForm;
    ASSERT_EQ(w.ResultsList->count(), 1);

    // The row's item is gone: Go To says so.
    book.project.DeleteNode(book.meeting);
    {
        // book.meeting is a dangling pointer from here on. Go To can only learn that the item is
        // gone by looking up the id kept in the row.
        TModalScript script;
        script.Press(QStringLiteral("OK"));
        w.GoClick();
        EXPECT_EQ(script.Texts, QStringList{QStringLiteral("That item is no longer in the book. Try Check Again.")});
        EXPECT_TRUE(host.jumps.empty());
    }
    // The checked chapter itself is gone: Check Again says so.
    book.project.DeleteNode(book.one);
    // host.selected still holds the address of the deleted chapter, so Check Again has to find its
    // scope by the stored id and not ask for the selection.
    w.AgainClick();
    EXPECT_EQ(w.SummaryLabel->text(), QStringLiteral("What was checked is no longer in the book."));
    EXPECT_EQ(w.ResultsList->count(), 0);
}

TEST_F(TextToolsTest, HoveringARowShowsItWholeAsTheHint)
{
    RunSpeechCheck(host, tckDouble);
    TTextResultsForm &w = *TextResultsForm;
    w.ResultsList->resize(600, 300);
    const QRect row = w.ResultsList->visualItemRect(w.ResultsList->item(0));
    // The point is in the coordinates of the list's viewport, the same ones visualItemRect
    // returns.
    w.ShowResultLine(row.center());
    EXPECT_EQ(w.ResultsList->toolTip(), w.ResultsList->item(0)->text());
    // The list has one row, so 20 pixels below it is blank space. The hint must be cleared there,
    // or the last row's text would stay.
    w.ShowResultLine(QPoint(5, row.bottom() + 20));
    EXPECT_EQ(w.ResultsList->toolTip(), QString());
}

TEST_F(TextToolsTest, SpeechChecksNeedAnOpenBookButNotAWritableOne)
{
    host.open = false;
    RunSpeechCheck(host, tckDouble);
    // A closed book ends the command before it saves or creates the window.
    EXPECT_EQ(host.refused, 1);
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(TextResultsForm, nullptr);

    host.open = true;
    // Checking only reads the texts, so a locked book is allowed; Tidy Spaces refuses one further
    // down.
    book.project.BookLocked = true;
    RunSpeechCheck(host, tckDouble);
    ASSERT_NE(TextResultsForm, nullptr);
    EXPECT_TRUE(TextResultsForm->isVisible());
}

// ---- Tidy Spaces ----

TEST_F(TextToolsTest, TidyDialogAsksForTheOptionsAndWritesThemBack)
{
    struct Case {
        const char *name;
        TTidyOptions start;
        // These boxes are clicked, which toggles them, so the outcome depends on start.
        std::vector<const char *> flip;
        const char *button;
        bool result;
        TTidyOptions after;
    };
    // Tidy with every box unticked returns false because there is nothing to do, yet the three
    // false values are written back. Cancel also returns false but leaves the options as they came
    // in, although a box was clicked before.
    const Case cases[] = {
        {"all on, Tidy", {true, true, true}, {}, "Tidy", true, {true, true, true}},
        {"one unticked", {true, true, true}, {"LineEndsCheck"}, "Tidy", true, {true, false, true}},
        {"all unticked", {true, true, false}, {"DoubleSpacesCheck", "LineEndsCheck"}, "Tidy", false,
         {false, false, false}},
        {"cancel keeps them", {true, false, true}, {"DoubleSpacesCheck"}, "Cancel", false, {true, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTidyOptions options = c.start;
        TModalScript script;
        QString label;
        QSize size;
        QRect tidyBounds, cancelBounds;
        bool shownStart[3] = {};
        // Runs while the dialog is open. Sizes, texts and ticks are copied into locals because the
        // widgets cannot be counted on once the dialog has returned.
        script.Then([&](QWidget *w) {
            size = w->size();
            label = w->findChild<QLabel *>(QStringLiteral("TidyLabel"))->text();
            tidyBounds = w->findChild<QPushButton *>(QStringLiteral("TidyButton"))->geometry();
            cancelBounds = w->findChild<QPushButton *>(QStringLiteral("CancelButton"))->geometry();
            const char *names[] = {"DoubleSpacesCheck", "LineEndsCheck", "LineStartsCheck"};
            // The ticks are read before any box is clicked, so they show what the dialog took from
            // the options.
            for (int i = 0; i < 3; ++i)
                shownStart[i] = w->findChild<QCheckBox *>(QLatin1String(names[i]))->isChecked();
            for (const char *name : c.flip)
                w->findChild<QCheckBox *>(QLatin1String(name))->click();
            // Has to come last, since pressing the button ends the dialog.
            TModalScript::PressButton(w, QLatin1String(c.button));
        });
        EXPECT_EQ(TidySpacesDialog(nullptr, QStringLiteral("scene \u201CQuiet\u201D"), options), c.result);
        EXPECT_EQ(script.Titles, QStringList{QStringLiteral("Tidy Spaces")});
        EXPECT_EQ(size, QSize(420, 250));
        EXPECT_EQ(label, QStringLiteral("Tidy the spaces in scene \u201CQuiet\u201D:"));
        // Counted from the right edge of 420: Tidy at 420 - 16 - 100 = 304, then Cancel at 304 - 8
        // - 100 = 196.
        EXPECT_EQ(tidyBounds, QRect(304, 196, 100, 30));
        EXPECT_EQ(cancelBounds, QRect(196, 196, 100, 30));
        EXPECT_EQ(shownStart[0], c.start.DoubleSpaces);
        EXPECT_EQ(shownStart[1], c.start.LineEnds);
        EXPECT_EQ(shownStart[2], c.start.LineStarts);
        EXPECT_EQ(options.DoubleSpaces, c.after.DoubleSpaces);
        EXPECT_EQ(options.LineEnds, c.after.LineEnds);
        EXPECT_EQ(options.LineStarts, c.after.LineStarts);
    }
}

TEST_F(TextToolsTest, TidyBacksUpThenTidiesEveryTextAndReportsTheTotal)
{
    book.meeting->SetText(QStringLiteral("Two  spaces."));
    book.storm->SetText(QStringLiteral("Tail "));
    // Unused Material is outside the whole-book scope, so this double space has to survive.
    book.cut->SetText(QStringLiteral("Not  in scope."));
    const QString quietBefore = book.quiet->Text();
    host.watched = book.quiet;
    TTidyOptions options;
    int meetingFixes = 0, quietFixes = 0, stormFixes = 0;
    const QString meetingAfter = TidySpaces(book.meeting->Text(), options, meetingFixes);
    const QString quietAfter = TidySpaces(book.quiet->Text(), options, quietFixes);
    TidySpaces(book.storm->Text(), options, stormFixes);
    // The expected total comes from the same TidySpaces the command uses. Chapter One's own text
    // is not in the sum, so it must stay free of anything to tidy.
    const int total = meetingFixes + quietFixes + stormFixes;
    // The report below is compared with the plural wording, which needs at least two places.
    ASSERT_GT(total, 1);

    {
        TModalScript script;
        // Two answers are queued in the order the dialogs appear: first the options, then the
        // report.
        script.Press(QStringLiteral("Tidy")).Press(QStringLiteral("OK"));
        TidyItemClick(host, options);
        EXPECT_EQ(host.backups, 1);
        // The old spacing in this copy proves that the backup came before the first change.
        EXPECT_EQ(host.textAtBackup, quietBefore);
        EXPECT_EQ(book.meeting->Text(), meetingAfter);
        EXPECT_EQ(book.quiet->Text(), quietAfter);
        EXPECT_EQ(book.cut->Text(), QStringLiteral("Not  in scope."));
        // Three texts changed, but the shown item is refreshed once, after all of them.
        EXPECT_EQ(host.reshown, 1);
        EXPECT_EQ(host.saves, 1);
        ASSERT_EQ(script.Texts.size(), 2);
        EXPECT_EQ(script.Texts[0], QStringLiteral("Tidy Spaces"));
        EXPECT_EQ(script.Texts[1], QStringLiteral("Tidied ") + QString::number(total) +
                                       QStringLiteral(" places in the whole book.\n\nA backup was made just before, in the "
                                                      "book's backup folder, if you need the text as it was."));
    }

    // Exactly one place.
    book.storm->SetText(QStringLiteral("One  gap."));
    host.selected = book.storm;
    {
        TModalScript one;
        one.Press(QStringLiteral("Tidy")).Press(QStringLiteral("OK"));
        TidyItemClick(host, options);
        // value(1) gives an empty string when the second dialog never came, so the comparison
        // fails instead of reading past the end.
        EXPECT_EQ(one.Texts.value(1), QStringLiteral("Tidied 1 place in scene \u201CStorm\u201D.\n\nA backup was made just "
                                                     "before, in the book's backup folder, if you need the text as it was."));
    }

    // Nothing left to tidy.
    TModalScript none;
    none.Press(QStringLiteral("Tidy")).Press(QStringLiteral("OK"));
    TidyItemClick(host, options);
    EXPECT_EQ(none.Texts.value(1), QStringLiteral("There were no spaces to tidy in scene \u201CStorm\u201D."));
    // The first two runs refreshed the shown item once each. The third changed nothing and must
    // not refresh it.
    EXPECT_EQ(host.reshown, 2);
}

TEST_F(TextToolsTest, TidyChangesNothingWithoutBookBackupOrOptions)
{
    const QString before = book.quiet->Text();
    struct Case {
        const char *name;
        // Runs after the resets in the loop, so each case switches off just one thing.
        std::function<void()> setUp;
        std::function<void(TModalScript &)> answer;
        int dialogs;
        int backups;
    };
    TTidyOptions options;
    // The first three cases are refused before any dialog appears. The others get as far as the
    // options dialog, and only the last asks for a backup, which then fails.
    const Case cases[] = {
        {"no book", [&] { host.open = false; }, [](TModalScript &) {}, 0, 0},
        {"locked book", [&] { book.project.BookLocked = true; }, [](TModalScript &) {}, 0, 0},
        {"saving suspended", [&] { book.project.SavingSuspended = true; }, [](TModalScript &) {}, 0, 0},
        {"cancelled", [] {}, [](TModalScript &s) { s.Press(QStringLiteral("Cancel")); }, 1, 0},
        {"every option unticked",
         [] {},
         [](TModalScript &s) {
             s.Then([](QWidget *w) {
                 // setChecked(false) works from any starting state, where a click would tick a box
                 // that was off.
                 for (QCheckBox *box : w->findChildren<QCheckBox *>())
                     box->setChecked(false);
                 TModalScript::PressButton(w, QStringLiteral("Tidy"));
             });
         },
         1, 0},
        {"backup fails", [&] { host.backupWorks = false; }, [](TModalScript &s) { s.Press(QStringLiteral("Tidy")); },
         1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.open = true;
        host.backupWorks = true;
        host.backups = 0;
        book.project.BookLocked = false;
        book.project.SavingSuspended = false;
        // The dialog writes its ticks back. Without this reset the case before the last would
        // leave every option off, and the failing backup would never be reached.
        options = TTidyOptions();
        c.setUp();
        TModalScript script;
        c.answer(script);
        TidyItemClick(host, options);
        // The failed backup case also expects one dialog only: no report may follow, as nothing
        // was tidied.
        EXPECT_EQ(script.Texts.size(), c.dialogs);
        EXPECT_EQ(script.Unexpected, 0);
        EXPECT_EQ(host.backups, c.backups);
        // Quiet has spaces to tidy, so equality here means the command really stopped.
        EXPECT_EQ(book.quiet->Text(), before);
        EXPECT_EQ(host.reshown, 0);
    }
}

} // namespace
