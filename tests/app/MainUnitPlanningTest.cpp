// The planning page: sections by structure, its layout, and its edits
// written into the book.
#include "MainFormFixture.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>

namespace {

TEST(PlanningPage, SectionsAndHeadingsByStructureAndWidth)
{
    // Bit i of the mask stands for section i. Bits 0 to 4 are the general sections, 5 to 7 the
    // three acts and 8 to 12 the five acts, so 0x1F1F is the general sections plus the five acts.
    // An unknown structure such as 7 falls back to the general sections.
    EXPECT_EQ(PlanningSectionMask(psNone), 0x1F);
    EXPECT_EQ(PlanningSectionMask(psThreeAct), 0xFF);
    EXPECT_EQ(PlanningSectionMask(psFiveAct), 0x1F1F);
    EXPECT_EQ(PlanningSectionMask(7), 0x1F);
    // A heading gets the taller 38 only when the page is narrower than 270 and the name is longer
    // than 18 bytes. The rows sit on both sides of each limit: 269 against 270 for the width, 19
    // bytes against 18 for the name. Length is counted in UTF-8 bytes, not letters.
    const struct {
        int inner;
        QString name;
        int height;
    } table[] = {
        {269, "Act II - Confrontation", 38},
        {269, "Act V - D\u00e9nouement", 38}, // 19 bytes for its accented letter
        {269, "Act I - Exposition", 24},      // 18 bytes
        {270, "Act II - Confrontation", 24},
        {100, "Premise", 24},
    };
    for (const auto &row : table)
        EXPECT_EQ(PlanningHeadingHeight(row.inner, row.name), row.height) << row.name.toStdString();
}

class PlanningTest : public MainFormTest
{
protected:
    // Both notes are put into the book before it is opened, so finding them in the boxes shows
    // that the page was filled from the book. Selecting the root node is what brings up the
    // planning page.
    TMainForm *ShowStory()
    {
        TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
            b.AddChapter(QStringLiteral("C"), -1);
            b.SetPlanningNote(pnPremise, QStringLiteral("A sailor comes home."));
            b.SetPlanningNote(pnThreeSetup, QStringLiteral("The harbour."));
        }));
        f->show();
        Spin(30);
        f->RebuildTree(f->Project->RootNode);
        return f;
    }

    // isVisibleTo asks whether a box would show if PlanningContent did, so the answer doesn't
    // depend on the window or on how far the page is scrolled. The result is in section order and
    // can be compared with a plain list.
    static QList<int> Shown(TMainForm *f)
    {
        QList<int> shown;
        for (int i = 0; i < PlanningSectionCount; ++i)
            if (f->PlanningMemos[i]->isVisibleTo(f->PlanningContent))
                shown << i;
        return shown;
    }
};

TEST_F(PlanningTest, TheStoryShowsThePlanningPageFilledFromTheBook)
{
    TMainForm *f = ShowStory();
    EXPECT_TRUE(f->PlanningHeader->isVisibleTo(f));
    EXPECT_EQ(f->PlanningMemos[pnPremise]->Text(), QStringLiteral("A sailor comes home."));
    // This box belongs to a structure that isn't chosen and so is hidden, yet it is filled as
    // well.
    EXPECT_EQ(f->PlanningMemos[pnThreeSetup]->Text(), QStringLiteral("The harbour."));
    EXPECT_EQ(f->StructureCombo->currentIndex(), int(psNone));
    EXPECT_EQ(Shown(f), QList<int>({0, 1, 2, 3, 4}));
    EXPECT_FALSE(f->StructureHeading->isVisibleTo(f->PlanningContent));
    // Filling the boxes must not count as an edit. The check fails only when both flags are set,
    // because opening a book may mark it modified for other reasons.
    EXPECT_FALSE(f->Project->IsModified() && f->Project->PlanningDirty);
}

TEST_F(PlanningTest, ChoosingAStructureShowsItsActs)
{
    TMainForm *f = ShowStory();
    // The active editor is a box that the five-act structure hides. It has to move to one that
    // still shows, or commands would go on acting on an unseen box. The premise belongs to the
    // general sections, which every structure here shows.
    f->ActiveEditor = f->PlanningMemos[pnThreeSetup];
    f->StructureCombo->setCurrentIndex(psFiveAct);
    EXPECT_EQ(f->Project->PlanningStructure, psFiveAct);
    EXPECT_EQ(Shown(f), QList<int>({0, 1, 2, 3, 4, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(f->StructureHeading->isVisibleTo(f->PlanningContent));
    EXPECT_EQ(f->StructureHeading->Caption(), QStringLiteral("Five-act structure"));
    EXPECT_EQ(f->ActiveEditor, f->PlanningMemos[pnPremise]);
    f->StructureCombo->setCurrentIndex(psThreeAct);
    EXPECT_EQ(Shown(f), QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));
    f->StructureCombo->setCurrentIndex(psNone);
    EXPECT_EQ(Shown(f), QList<int>({0, 1, 2, 3, 4}));
    EXPECT_FALSE(f->StructureHeading->isVisibleTo(f->PlanningContent));
}

TEST_F(PlanningTest, BoxesAreLaidOutTopToBottomAndGrowWithTheirText)
{
    TMainForm *f = ShowStory();
    f->StructureCombo->setCurrentIndex(psThreeAct);
    f->LayoutPlanningPage();
    // The page has a margin of 12 on the left and on the right, hence 24.
    const int inner = f->PlanningContent->width() - 24;
    EXPECT_EQ(f->PlanningContent->width(), std::max(80, f->PlanningScroll->viewport()->width() - 18));
    EXPECT_EQ(f->GeneralHeading->geometry(), QRect(12, 12, inner, 26));
    // The first section heading follows the general heading at 12 + 26 + 8 = 46.
    EXPECT_EQ(f->PlanningHeadings[pnPremise]->y(), 46);
    int lastBottom = 0;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7}) {
        TZadadazeruMemo *memo = f->PlanningMemos[i];
        // A line counts as the font's height plus 8, but at least 18, and a box has room for three
        // lines plus 12 however little it holds. A font 17 high gives lines of 25 and so a box of
        // at least 87.
        const int lineH = std::max(18, QFontMetrics(memo->font()).height() + 8);
        EXPECT_GE(memo->height(), 3 * lineH + 12) << i;
        EXPECT_EQ(memo->x(), 12);
        EXPECT_EQ(memo->width(), inner);
        EXPECT_EQ(f->PlanningRules[i]->geometry(), QRect(12, memo->y() + memo->height() + 8, inner, 1));
        // Each heading must start below the rule that closed the section before it, which shows
        // that the sections run downwards without overlapping.
        EXPECT_GT(f->PlanningHeadings[i]->y(), lastBottom) << i;
        lastBottom = f->PlanningRules[i]->y();
    }
    // Room for the structure's name before the first act.
    EXPECT_EQ(f->StructureHeading->y(), f->PlanningRules[pnSubplots]->y() + 16);
    EXPECT_EQ(f->PlanningHeadings[pnThreeSetup]->y(), f->StructureHeading->y() + 36);

    // The synopsis was never filled, so this is the height of an empty box, the base for judging
    // how far it grows.
    const int empty = f->PlanningMemos[pnSynopsis]->height();
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("A line of synopsis that goes on for a while.\n");
    f->PlanningMemos[pnSynopsis]->SetText(longText);
    f->LayoutPlanningPage();
    EXPECT_GT(f->PlanningMemos[pnSynopsis]->height(), empty + 200);
    // Text set by code reaches the book too, not just text that is typed.
    EXPECT_EQ(f->Project->GetPlanningNote(pnSynopsis), longText);
}

TEST_F(PlanningTest, EditsAreLaidOutShortlyAfterAndNeverNest)
{
    TMainForm *f = ShowStory();
    f->PlanningMemos[pnThemes]->setFocus();
    Spin(200); // the page settles first
    // Stopped so that the timer found running after the typing can only have been started by the
    // typing.
    f->PlanningLayoutTimer->stop();
    QTest::keyClicks(f->PlanningMemos[pnThemes], QStringLiteral("Home"));
    EXPECT_EQ(f->Project->GetPlanningNote(pnThemes), QStringLiteral("Home"));
    EXPECT_TRUE(f->PlanningLayoutTimer->isActive());
    EXPECT_EQ(f->PlanningLayoutTimer->interval(), 350);
    EXPECT_FALSE(f->BookStepIsLatest);
    // A resize uses the same timer as an edit but with the shorter wait, 120 instead of 350, and
    // PlanningResized marks the reason until the next layout tick clears it.
    f->PlanningResize();
    EXPECT_EQ(f->PlanningLayoutTimer->interval(), 120);
    EXPECT_TRUE(f->PlanningResized);
    // The ticks are called directly instead of being waited for. The layout tick hands over to the
    // settle timer, and the settle tick stops that timer, so the chain has an end.
    f->PlanningLayoutTick();
    EXPECT_TRUE(f->PlanningSettleTimer->isActive());
    EXPECT_EQ(f->PlanningSettleTimer->interval(), 450);
    EXPECT_FALSE(f->PlanningResized);
    f->PlanningSettleTick();
    EXPECT_FALSE(f->PlanningSettleTimer->isActive());
    // Layouts come to rest.
    Spin(1500);
    EXPECT_FALSE(f->PlanningLayoutTimer->isActive());
    EXPECT_FALSE(f->PlanningSettleTimer->isActive());
}

TEST_F(PlanningTest, TypingInALockedBookLeavesTheBoxAsItWas)
{
    TMainForm *f = ShowStory();
    f->Project->BookLocked = true;
    // The lock was set after the page was filled, so the tree is rebuilt to make the boxes take it
    // up.
    f->RebuildTree(f->Project->RootNode);
    TZadadazeruMemo *premise = f->PlanningMemos[pnPremise];
    EXPECT_TRUE(premise->isReadOnly());
    // Read-only is lifted by hand so that the key really reaches the box. This tests the second
    // guard: a change that gets in anyway must be taken back from the box and never reach the
    // book.
    premise->setReadOnly(false);
    premise->setFocus();
    premise->moveCursor(QTextCursor::End);
    QTest::keyClicks(premise, QStringLiteral("!"));
    Spin();
    EXPECT_EQ(premise->Text(), QStringLiteral("A sailor comes home."));
    EXPECT_EQ(f->Project->GetPlanningNote(pnPremise), QStringLiteral("A sailor comes home."));
    // The page shows another structure while the book keeps its own.
    f->StructureCombo->setCurrentIndex(psFiveAct);
    EXPECT_EQ(f->Project->PlanningStructure, psNone);
    EXPECT_TRUE(f->PlanningMemos[pnFiveClimax]->isVisibleTo(f->PlanningContent));
}

TEST_F(PlanningTest, WideningTheNotesKeepsThePagesScrollPosition)
{
    TMainForm *f = ShowStory();
    // A low window and the longest structure make the page taller than its viewport. The ASSERT
    // below makes sure that 100 is a position the bar can take, or setValue would cut it down.
    f->resize(1100, 500);
    f->StructureCombo->setCurrentIndex(psFiveAct);
    f->LayoutPlanningPage();
    QScrollBar *bar = f->PlanningScroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(100);
    f->ExpandNotesClick();
    // The click only remembers the position and marks it for restoring. The next layout puts it
    // back, since the height of the page, and with it the range of the bar, is known only then.
    EXPECT_TRUE(f->PlanningRestoreTop);
    EXPECT_EQ(f->PlanningSavedTop, 100);
    f->LayoutPlanningPage();
    // The new width can change the height of the page, so the bar may not reach 100 any more; its
    // maximum is then the nearest it can get.
    EXPECT_EQ(bar->value(), std::min(100, bar->maximum()));
    f->ExpandNotesClick();
    f->LayoutPlanningPage();
    EXPECT_EQ(bar->value(), 100);
    // A change of structure goes back to the top.
    f->StructureCombo->setCurrentIndex(psThreeAct);
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
