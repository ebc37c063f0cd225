// Word counts and messages in the status bar, today's count, the writing
// aids by lock state, and the speech state.
#include "MainFormFixture.h"

#include "MacWriting.h"

#include <QPushButton>

namespace {

TEST(StatusTexts, WordCountsByWhatIsShown)
{
    const struct {
        QString kind;
        bool chapter;
        qint64 item, book;
        QString text;
    } table[] = {
        {"", false, -1, 56789, "56,789 words"},
        {"", false, 1234, 56789, "1,234 / 56,789 words"},
        {"", true, 1234, 56789, "Chapter: 1,234 / 56,789 words"},
        {"Unused scene", false, 1234, 56789, "Unused scene: 1,234 words     Book: 56,789 words"},
        {"Person", false, 0, 0, "Person: 0 words     Book: 0 words"},
        // Counts far beyond 32 bits stay whole.
        {"", false, 3'000'000'999LL, 3'000'000'999LL, "3,000,000,999 / 3,000,000,999 words"},
    };
    for (const auto &row : table)
        EXPECT_EQ(WordCountsText(row.kind, row.chapter, row.item, row.book), row.text);
    EXPECT_EQ(OutsideKindLabel(nkChapter), QStringLiteral("Unused chapter"));
    EXPECT_EQ(OutsideKindLabel(nkScene), QStringLiteral("Unused scene"));
    EXPECT_EQ(OutsideKindLabel(nkPeopleFolder), QStringLiteral("Folder"));
    EXPECT_EQ(OutsideKindLabel(nkPeople), QStringLiteral("People and Places"));
}

TEST(StatusTexts, TheWritingDayStartsAtTheChosenHour)
{
    const QDate fifth(2025, 3, 5);
    const struct {
        int hour;
        QTime time;
        QString key;
    } table[] = {
        {4, QTime(2, 30), "2025-03-04"},
        {4, QTime(4, 0), "2025-03-05"},
        {0, QTime(0, 0), "2025-03-05"},
        {6, QTime(5, 59), "2025-03-04"},
    };
    for (const auto &row : table)
        EXPECT_EQ(WritingDayKey(row.hour, QDateTime(fifth, row.time)), row.key) << row.hour;
}

TEST(StatusTexts, TodaysCount)
{
    const struct {
        qint64 difference;
        bool belowZero;
        QString text;
    } table[] = {
        {1, true, "Today: 1 word"},
        {0, true, "Today: 0 words"},
        {-1, true, "Today: \u22121 word"},
        {-250, true, "Today: \u2212250 words"},
        {-250, false, "Today: 0 words"},
        {1234, false, "Today: 1,234 words"},
    };
    for (const auto &row : table)
        EXPECT_EQ(TodayText(row.difference, row.belowZero), row.text);
}

TEST_F(MainFormTest, TheCountFieldHasRoomForCountsAThousandTimesLarger)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel")));
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    f->ShowNode(scene);
    f->ShownWords = 1234;
    f->BookWords = 3'000'000;
    f->DisplayWordCounts();
    EXPECT_EQ(f->StatusWords->text(), QStringLiteral("1,234 / 3,000,000 words"));
    EXPECT_EQ(f->StatusWords->toolTip(), f->StatusWords->text());
    const QFontMetrics fm = f->StatusWords->fontMetrics();
    EXPECT_GE(f->StatusWords->width(), fm.horizontalAdvance(QStringLiteral("1,234,999 / 3,000,000,999 words")) + 12);
    f->ShowNode(nullptr);
    f->BookWords = 0;
    f->DisplayWordCounts();
    EXPECT_GE(f->StatusWords->width(), 120);
}

TEST_F(MainFormTest, ItemsOutsideTheStoryAreNamedInTheCount)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("one two"));
    }));
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    f->Project->MoveNode(scene, f->Project->UnusedNode, -1);
    f->RebuildTree(scene);
    EXPECT_EQ(f->StatusWords->text(), QStringLiteral("Unused scene: 2 words     Book: 0 words"));
    f->RebuildTree(f->Project->RootNode);
    EXPECT_EQ(f->StatusWords->text(), QStringLiteral("0 words"));
}

TEST_F(MainFormTest, TodaysCountStartsANewDayAtTheCurrentCount)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("a b c"));
        b.StartDay(QStringLiteral("2001-01-01"), 0);
    }));
    EXPECT_EQ(f->Project->DayStart, WritingDayKey(f->Settings->DayStartHour));
    EXPECT_EQ(f->Project->DayStartWords, 3);
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 0 words"));
    EXPECT_TRUE(f->TodayResetButton->isVisibleTo(f));
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    f->ShowNode(scene);
    f->SceneMemo->setFocus();
    f->SceneMemo->moveCursor(QTextCursor::End);
    QTest::keyClicks(f->SceneMemo, QStringLiteral(" d"));
    Spin();
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 1 word"));
    f->CloseBookItemClick();
    EXPECT_TRUE(f->TodayLabel->text().isEmpty());
    EXPECT_FALSE(f->TodayResetButton->isVisibleTo(f));
}

TEST_F(MainFormTest, WritingAidsThatChangeTextAreOffInALockedBook)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel")));
    f->Settings->SmartQuotes = true;
    f->Settings->SmartDashes = true;
    f->Settings->AutoCorrect = true;
    f->Settings->SpellAsYouType = true;
    f->ApplyWritingAids();
    EXPECT_TRUE(f->SceneMemo->SmartQuotes());
    EXPECT_TRUE(f->NotesMemo->SmartDashes());
    f->Project->BookLocked = true;
    f->ApplyWritingAids();
    EXPECT_FALSE(f->SceneMemo->SmartQuotes());
    EXPECT_FALSE(f->SceneMemo->SmartDashes());
    EXPECT_FALSE(f->SceneMemo->AutoCorrection());
    EXPECT_TRUE(f->SceneMemo->ContinuousSpellChecking());
}

TEST_F(MainFormTest, SpeechButtonsStayDownUntilTheSixthTick)
{
    TMainForm *f = MakeForm();
    if (!f->ReadAloudButton)
        GTEST_SKIP() << "no writing services";
    f->ShowSpeaking(true);
    EXPECT_TRUE(f->ReadAloudButton->Down());
    EXPECT_TRUE(f->SpeechTimer->isActive());
    EXPECT_EQ(f->SpeechTimer->interval(), 400);
    for (int i = 0; i < 5; ++i)
        f->SpeechTimerTick();
    EXPECT_TRUE(f->ReadAloudButton->Down());
    f->SpeechTimerTick(); // nothing is being spoken
    EXPECT_FALSE(f->ReadAloudButton->Down());
    EXPECT_FALSE(f->SpeechTimer->isActive());
}

TEST_F(MainFormTest, SpeakingNeedsAnEditorAndSomethingToSay)
{
    TMainForm *f = MakeForm();
    f->StartSpeakingItemClick(false);
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Select a scene or note first."));
    OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("  \n  "));
    }));
    f->ShowNode(Child(Child(f->Project->RootNode, 0), 0));
    f->SetStatusText(f->StatusMessage, QString());
    f->SceneMemo->SetSelStart(2);
    f->StartSpeakingItemClick(false);
    EXPECT_TRUE(f->StatusMessage->text().isEmpty());
    if (f->ReadAloudButton) {
        EXPECT_FALSE(f->ReadAloudButton->Down());
    }
}

} // namespace
