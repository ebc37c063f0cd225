// The check list of chapters and scenes: what it lists and how, and how a
// tick spreads through the tree.
#include "NodeChecklist.h"

#include "nvProject.h"

#include <QListWidget>
#include <QSignalBlocker>
#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the global namespace,
// where QString is declared, and not in the unnamed one below.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Turns the ticks into a std::string, so that EXPECT_EQ against a const char * compares the
// characters.
std::string S(const QString &s) { return s.toStdString(); }

// Part "Book One", chapter "One" (scenes "a", "b", picture "map"), chapter
// of blanks (scene "c"), chapter "Three" with no scenes.
struct ChecklistFixture : ::testing::Test {
    TNvProject book;
    QListWidget list;
    // Holds a pointer to the list, so the list is declared before it and destroyed after it.
    TNodeChecklist checklist{&list};
    int changes = 0;
    TNvNode *part = nullptr, *one = nullptr, *a = nullptr, *b = nullptr, *map = nullptr;
    TNvNode *blank = nullptr, *c = nullptr, *three = nullptr;

    void SetUp() override
    {
        part = book.AddPart(QStringLiteral("Book One"), -1);
        one = book.AddChapter(QStringLiteral("One"), -1);
        a = one->AddScene(QStringLiteral("a"), -1);
        b = one->AddScene(QStringLiteral("b"), -1);
        // The picture is built by hand and put in Children behind the two scenes, which makes it
        // item 4 of the full list.
        map = new TNvNode(&book, nkPicture);
        map->PutTitle(QStringLiteral("map"));
        one->Children.Add(map);
        blank = book.AddChapter(QStringLiteral("x"), -1);
        blank->PutTitle(QStringLiteral("  \t "));
        c = blank->AddScene(QStringLiteral("c"), -1);
        three = book.AddChapter(QStringLiteral("Three"), -1);
        checklist.OnChange = [this](TNodeChecklist *) { ++changes; };
    }

    QStringList Texts() const
    {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.item(i)->text();
        return out;
    }
    // One character per row, read through Checked and not from the items: "xx.x.xxx" means that
    // rows 2 and 4 are unticked.
    QString Ticks() const
    {
        QString out;
        for (int i = 0; i < list.count(); ++i)
            out += checklist.Checked(i) ? QLatin1Char('x') : QLatin1Char('.');
        return out;
    }
    // Ticks as they stood before, with no click involved.
    void SetTicks(const QString &ticks)
    {
        // With the signals blocked the checklist hears nothing, so no tick spreads and SavedStates
        // keeps its old values until Snapshot is called. The string must not be longer than the
        // list, since item returns null past the end.
        const QSignalBlocker quiet(&list);
        for (int i = 0; i < ticks.size(); ++i)
            list.item(i)->setCheckState(ticks[i] == QLatin1Char('x') ? Qt::Checked : Qt::Unchecked);
    }
    // What the list box does when the writer clicks a check box.
    void Click(int index)
    {
        // The signals are live here, so the change reaches the checklist as a click would. The
        // index must be that of an existing row.
        QListWidgetItem *item = list.item(index);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

TEST_F(ChecklistFixture, ListsTheStoryIndentedWithBlankTitlesNamed)
{
    const QString pad(8, QLatin1Char(' '));
    struct Case {
        bool storyOnly;
        QStringList texts;
        QList<int> depths;
    };
    // The part and the chapters both have depth 0, so a chapter is not indented under its part.
    // Story only drops the part and the picture, which leaves six of the eight rows with their
    // depths unchanged.
    const Case cases[] = {
        {false,
         {QStringLiteral("Book One"), QStringLiteral("One"), pad + "a", pad + "b", pad + "map",
          QStringLiteral("(untitled)"), pad + "c", QStringLiteral("Three")},
         {0, 0, 1, 1, 1, 0, 1, 0}},
        {true,
         {QStringLiteral("One"), pad + "a", pad + "b", QStringLiteral("(untitled)"), pad + "c",
          QStringLiteral("Three")},
         {0, 1, 1, 0, 1, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.storyOnly ? "story only" : "everything");
        // The switches after the book are, in order: take the ticks from the include flags, list
        // the other trees too, keep the present checks, and list the story only.
        checklist.Fill(book, false, false, false, k.storyOnly);
        EXPECT_EQ(Texts(), k.texts);
        EXPECT_EQ(checklist.Depths, k.depths);
        EXPECT_EQ(checklist.SavedStates.size(), list.count());
        EXPECT_EQ(Ticks(), QString(list.count(), QLatin1Char('x')));
    }
    // The loop ended on the story-only list, where row 4 is scene c, so the full list is filled
    // again before rows are looked up by number.
    checklist.Fill(book, false, false, false, false);
    EXPECT_EQ(checklist.NodeAt(0), part);
    EXPECT_EQ(checklist.NodeAt(4), map);
    // Row 8 is one past the last row, and the answer is null.
    EXPECT_EQ(checklist.NodeAt(8), nullptr);
}

TEST_F(ChecklistFixture, TicksComeFromTheIncludeFlagsOrTheTree)
{
    // Only b and "Three" are switched off, rows 3 and 7. The other story nodes are not touched, so
    // the ticks below also show that they start out included.
    b->PutIncludeInExport(false);
    three->PutIncludeInExport(false);
    TNvNode *note = book.AddNote(QStringLiteral("n"), -1, nullptr);
    note->PutIncludeInExport(true);
    book.ResearchNode->PutIncludeInExport(true);
    book.UnusedNode->PutIncludeInExport(false);

    checklist.Fill(book, true, false, false, false);
    EXPECT_EQ(Ticks(), QStringLiteral("xxx.xxx."));

    // Other trees: unticked without the flags, by their flags with them.
    checklist.Fill(book, false, true, false, false);
    EXPECT_EQ(Texts().mid(8), (QStringList{QStringLiteral("Research Notes"), QString(8, ' ') + "n",
                                           QStringLiteral("Unused Material")}));
    // The last three rows are unticked although the flags of the research tree and its note are
    // on, because this Fill does not read the flags.
    EXPECT_EQ(Ticks(), QStringLiteral("xxxxxxxx..."));
    checklist.Fill(book, true, true, false, false);
    EXPECT_EQ(Ticks().mid(8), QStringLiteral("xx."));
}

TEST_F(ChecklistFixture, KeptChecksWinOverTheFlagsForNodesStillListed)
{
    checklist.Fill(book, true, false, false, false);
    // Unticks "One" and b without a Snapshot, so the checks kept by the later Fill have to come
    // from the rows themselves.
    SetTicks(QStringLiteral("x.x.xxxx"));
    a->PutIncludeInExport(false);  // ticked in the list, flag off
    one->PutIncludeInExport(true);  // unticked in the list, flag on
    // This scene had no row before, so there is no check to keep and its own flag decides: row 8
    // comes out unticked.
    TNvNode *added = three->AddScene(QStringLiteral("new"), -1);
    added->PutIncludeInExport(false);

    checklist.Fill(book, true, false, true, false);
    EXPECT_EQ(Ticks(), QStringLiteral("x.x.xxxx."));
    EXPECT_EQ(checklist.NodeAt(8), added);

    // Without KeepChecks the flags decide again.
    checklist.Fill(book, true, false, false, false);
    // Now a (row 2) and the new scene (row 8) are off by their flags, while b is ticked again
    // because its flag was never cleared.
    EXPECT_EQ(Ticks(), QStringLiteral("xx.xxxxx."));
}

TEST_F(ChecklistFixture, ATickSpreadsDownAndUpAnUntickOnlyDown)
{
    // Items: 0 part, 1 One, 2 a, 3 b, 4 map, 5 (untitled), 6 c, 7 Three.
    struct Case {
        const char *name;
        const char *before;
        int click;
        const char *after;
    };
    // A row's ancestors and descendants follow from the depths. In the second case b is ticked and
    // "One" with it, while a and the picture stay off. In the last case the part stays off, since
    // "One" has the same depth.
    const Case cases[] = {
        {"untick a chapter: all its items go", "xxxxxxxx", 1, "x....xxx"},
        {"tick one scene of an unticked chapter: the chapter follows, not its siblings", "x....xxx", 3,
         "xx.x.xxx"},
        {"untick a scene: its chapter stays", "xxxxxxxx", 2, "xx.xxxxx"},
        {"tick a chapter: all under it", "x....xxx", 1, "xxxxxxxx"},
        {"a top item has no ancestors", "........", 7, ".......x"},
        {"a part is not the parent of the chapters after it", "........", 2, ".xx....."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        checklist.Fill(book, false, false, false, false);
        SetTicks(QString::fromLatin1(k.before));
        // SetTicks was silent, so without this the saved states would still be the full ticks left
        // by Fill and the click would be judged against them.
        checklist.Snapshot();
        changes = 0;
        Click(k.click);
        EXPECT_EQ(S(Ticks()), k.after);
        EXPECT_EQ(checklist.SavedStates.size(), 8);
        // The saved states must also take in the rows changed by the spread, as the next click
        // starts from them.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(checklist.SavedStates[i], checklist.Checked(i)) << i;
        // One click gives one report however many rows it changes: the first case clears four.
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(ChecklistFixture, AReadOnlyListUndoesClicksAndIgnoresCheckAll)
{
    checklist.Fill(book, false, false, false, false);
    checklist.SetReadOnly(true);
    for (int i = 0; i < list.count(); ++i)
        EXPECT_FALSE(list.item(i)->flags() & Qt::ItemIsEnabled) << i;
    // Code can change the check state of a disabled item, so this gets past the cleared flag and
    // the checklist itself has to put the tick back.
    Click(1);
    EXPECT_EQ(Ticks(), QStringLiteral("xxxxxxxx"));
    checklist.CheckAll(false);
    EXPECT_EQ(Ticks(), QStringLiteral("xxxxxxxx"));
    EXPECT_EQ(changes, 0);

    checklist.SetReadOnly(false);
    EXPECT_TRUE(list.item(1)->flags() & Qt::ItemIsEnabled);
    checklist.CheckAll(false);
    EXPECT_EQ(Ticks(), QStringLiteral("........"));
    // This is the first report of the test, and a single one for all eight rows.
    EXPECT_EQ(changes, 1);
}

TEST_F(ChecklistFixture, AListOutOfStepWithItsSnapshotOnlyTakesANewOne)
{
    checklist.Fill(book, false, false, false, false);
    list.addItem(QStringLiteral("stray"));  // added behind the controller's back
    // The list now has nine rows against eight saved states, so no clicked row can be told by
    // comparing them. The handler saves the nine and reports no change.
    checklist.ListClickCheck();
    EXPECT_EQ(checklist.SavedStates.size(), 9);
    EXPECT_EQ(changes, 0);
}

TEST(ChecklistEmptyBookTest, CheckAllOnAnEmptyListOnlyReports)
{
    TNvProject book;
    QListWidget list;
    TNodeChecklist checklist(&list);
    int changes = 0;
    checklist.OnChange = [&](TNodeChecklist *) { ++changes; };
    checklist.Fill(book, true, false, false, false);
    EXPECT_EQ(list.count(), 0);
    checklist.CheckAll(true);
    // The report comes even with no row to change; the read-only state below suppresses it.
    EXPECT_EQ(changes, 1);
    checklist.SetReadOnly(true);
    checklist.CheckAll(true);
    EXPECT_EQ(changes, 1);
}

} // namespace
