// Word counts and messages in the status bar, today's count, the writing
// aids by lock state, and the speech state.
#include "MainFormFixture.h"

#include "MacWriting.h"

#include <QCursor>
#include <QKeyEvent>

#include <QPushButton>

namespace {

// The kind text decides the form first: when it is given, the item and the book are counted apart,
// each with its own label. Without it, an item count of -1 leaves the book's total alone, and the
// chapter flag puts "Chapter: " before the pair.
TEST(StatusTexts, WordCountsByWhatIsShown)
{
    const struct {
        QString kind;
        bool chapter;
        // In item, -1 means that no single item is shown. 0 is a real count and is printed, as in
        // "Person: 0 words".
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
    // These labels are the texts that stand before the colon for an item outside the story.
    // "Unused scene" comes back in the status bar in ItemsOutsideTheStoryAreNamedInTheCount.
    EXPECT_EQ(OutsideKindLabel(nkChapter), QStringLiteral("Unused chapter"));
    EXPECT_EQ(OutsideKindLabel(nkScene), QStringLiteral("Unused scene"));
    EXPECT_EQ(OutsideKindLabel(nkPeopleFolder), QStringLiteral("Folder"));
    EXPECT_EQ(OutsideKindLabel(nkPeople), QStringLiteral("People and Places"));
}

// A time before the start hour belongs to the date before, and the hour itself opens the new day.
// With hour 4, 02:30 on 5 March gives 2025-03-04 and 04:00 gives 2025-03-05. Hour 0 makes the
// writing day the same as the calendar day.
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

// The singular goes by the size of the number, so both 1 and -1 read "word" while 0 reads "words".
// The minus is the character U+2212, not a hyphen, and a comparison with a plain "-" would fail.
TEST(StatusTexts, TodaysCount)
{
    const struct {
        qint64 difference;
        // When false, a negative difference is shown as 0, so -250 reads "Today: 0 words".
        // Positive differences are not touched by it.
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

// The field is made wide enough for counts with three more digits than the present ones, so it
// need not change its width while the writer types. 1,234 is measured as 1,234,999 and 3,000,000
// as 3,000,000,999, with 12 pixels added.
TEST_F(MainFormTest, TheCountFieldHasRoomForCountsAThousandTimesLarger)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel")));
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    f->ShowNode(scene);
    // The counts are set by hand once the scene is shown, so the test needs no book of three
    // million words. DisplayWordCounts then takes its text and width from these fields.
    f->ShownWords = 1234;
    f->BookWords = 3'000'000;
    f->DisplayWordCounts();
    EXPECT_EQ(f->StatusWords->text(), QStringLiteral("1,234 / 3,000,000 words"));
    EXPECT_EQ(f->StatusWords->toolTip(), f->StatusWords->text());
    const QFontMetrics fm = f->StatusWords->fontMetrics();
    EXPECT_GE(f->StatusWords->width(), fm.horizontalAdvance(QStringLiteral("1,234,999 / 3,000,000,999 words")) + 12);
    // With no item and an empty book the text is very short, and the lower limit of 120 pixels
    // decides the width instead of the measured text.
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
    // The move is made on the project itself, so RebuildTree has to follow to show it in the
    // window and select the scene. The scene's two words leave the book's total, which drops to 0.
    f->Project->MoveNode(scene, f->Project->UnusedNode, -1);
    f->RebuildTree(scene);
    EXPECT_EQ(f->StatusWords->text(), QStringLiteral("Unused scene: 2 words     Book: 0 words"));
    // The root is no single item, so the text falls back to the book's total alone. That is 0,
    // because the one chapter left has no scene.
    f->RebuildTree(f->Project->RootNode);
    EXPECT_EQ(f->StatusWords->text(), QStringLiteral("0 words"));
}

// The book is stored with a day long past and a start of 0 words. Opening it finds that the day
// has changed and takes the present 3 words as the new start, so the label shows 3 - 3 = 0 and not
// 3.
TEST_F(MainFormTest, TodaysCountStartsANewDayAtTheCurrentCount)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("a b c"));
        b.StartDay(QStringLiteral("2001-01-01"), 0);
    }));
    EXPECT_EQ(f->Project->DayStart, WritingDayKey(f->Settings->DayStartHour));
    EXPECT_EQ(f->Project->DayStartWords, 3);
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 0 words"));
    // isVisibleTo(f) tells whether the button would show together with the window, so the answer
    // does not depend on the window being on screen.
    EXPECT_TRUE(f->TodayResetButton->isVisibleTo(f));
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    f->ShowNode(scene);
    f->SceneMemo->setFocus();
    // The place matters for the count: at the end the text becomes "a b c d", 4 words against a
    // start of 3. At the beginning the letter would join the first word and the count would stay
    // at 3.
    f->SceneMemo->moveCursor(QTextCursor::End);
    QTest::keyClicks(f->SceneMemo, QStringLiteral(" d"));
    Spin();
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 1 word"));
    f->CloseBookItemClick();
    EXPECT_TRUE(f->TodayLabel->text().isEmpty());
    EXPECT_FALSE(f->TodayResetButton->isVisibleTo(f));
}

// ApplyWritingAids carries the settings to the editors and holds back those that would alter text
// while the book is locked. The settings themselves stay on throughout, so the lock alone makes
// the difference between the two halves.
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
    // The lock is set straight on the project, so the aids have to be applied again before the
    // editors follow it.
    f->Project->BookLocked = true;
    f->ApplyWritingAids();
    EXPECT_FALSE(f->SceneMemo->SmartQuotes());
    EXPECT_FALSE(f->SceneMemo->SmartDashes());
    EXPECT_FALSE(f->SceneMemo->AutoCorrection());
    // Spell checking as you type marks words without changing them, so the lock leaves it on.
    EXPECT_TRUE(f->SceneMemo->ContinuousSpellChecking());
}

// The button is released after several quiet ticks and not at the first one, so a short silence
// does not make it jump up. Six ticks of 400 ms come to about 2.4 seconds.
TEST_F(MainFormTest, SpeechButtonsStayDownUntilTheSixthTick)
{
    TMainForm *f = MakeForm();
    // The button is null where the system offers no writing services, and the rest of the test
    // would use it.
    if (!f->ReadAloudButton)
        GTEST_SKIP() << "no writing services";
    f->ShowSpeaking(true);
    EXPECT_TRUE(f->ReadAloudButton->Down());
    EXPECT_TRUE(f->SpeechTimer->isActive());
    EXPECT_EQ(f->SpeechTimer->interval(), 400);
    // The ticks are called directly, so the test does not wait for the timer. Five of them with
    // nothing spoken must leave the button down.
    for (int i = 0; i < 5; ++i)
        f->SpeechTimerTick();
    EXPECT_TRUE(f->ReadAloudButton->Down());
    f->SpeechTimerTick(); // nothing is being spoken
    EXPECT_FALSE(f->ReadAloudButton->Down());
    EXPECT_FALSE(f->SpeechTimer->isActive());
}

// Two cases end without speech: with no editor to read from, a message says what to select, and
// with nothing but blanks in the text the command ends silently.
TEST_F(MainFormTest, SpeakingNeedsAnEditorAndSomethingToSay)
{
    TMainForm *f = MakeForm();
    f->StartSpeakingItemClick(false);
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Select a scene or note first."));
    // The book opens in the form made above, so f stays valid and is used again below.
    OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("  \n  "));
    }));
    f->ShowNode(Child(Child(f->Project->RootNode, 0), 0));
    // The message is cleared first, so that the empty text checked below tells about the second
    // call and not about what came before.
    f->SetStatusText(f->StatusMessage, QString());
    // The caret stands before the line break in a text of blanks, so there is nothing to read
    // after it or anywhere else in the scene.
    f->SceneMemo->SetSelStart(2);
    f->StartSpeakingItemClick(false);
    EXPECT_TRUE(f->StatusMessage->text().isEmpty());
    if (f->ReadAloudButton) {
        EXPECT_FALSE(f->ReadAloudButton->Down());
    }
}

// Today's count goes by the chapters and scenes of the story and of Unused
// Material, whichever of them is typed in, and nothing else.
TEST_F(MainFormTest, TodaysCountFollowsTheStoryAndUnusedMaterialOnly)
{
    // These are filled in after the book is open. The nodes made in the callback belong to the
    // project that MakeBook builds, not to the one the form loads.
    TNvNode *scene = nullptr, *chapter = nullptr, *cut = nullptr, *note = nullptr;
    const QString book = MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        TNvNode *c = b.AddChapter(QStringLiteral("C"), -1);
        c->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("one two three"));
        b.UnusedNode->AddScene(QStringLiteral("Cut"), -1)->SetText(QStringLiteral("four five"));
        // The note's word stays out of the count. The scene's 3 words and the unused scene's 2
        // give the 5 expected as the day's start.
        b.AddNote(QStringLiteral("Facts"), -1, nullptr)->SetText(QStringLiteral("six"));
        b.StartDay(QStringLiteral("2001-01-01"), 0);
    });
    TMainForm *f = OpenForm(book);
    f->show();
    Spin(30);
    chapter = Child(f->Project->RootNode, 0);
    scene = Child(chapter, 0);
    cut = Child(f->Project->UnusedNode, 0);
    note = Child(f->Project->ResearchNode, 0);
    // The new day starts from every chapter and scene word, Unused Material's too.
    EXPECT_EQ(f->Project->DayStartWords, 5);
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 0 words"));

    // The table holds pointers to the form's own nodes and editors, so it can be built only once
    // the book is open.
    const struct {
        const char *where;
        TNvNode *show;
        TZadadazeruMemo *editor;
        int today; // after typing two words
    } table[] = {
        {"a scene of the story", scene, f->SceneMemo, 2},
        {"its chapter's combined text", chapter, f->SceneMemo, 2},
        {"a scene in Unused Material", cut, f->SceneMemo, 2},
        {"Unused Material's combined text", f->Project->UnusedNode, f->SceneMemo, 2},
        {"a research note", note, f->SceneMemo, 0},
        {"a scene's notes", scene, f->NotesMemo, 0},
    };
    // The typed words stay in the book from row to row, so the total grows: 5 at first, 7 after
    // the first row, 13 after the fourth, and still 13 after the last two. TodayWords() is this
    // running total and not the difference shown in the label, which is why it is compared with
    // ZadadazeruWords().
    for (const auto &row : table) {
        SCOPED_TRACE(row.where);
        // Starting the day again at the present total brings the label back to 0, so each row
        // measures its own typing alone.
        f->Project->StartDay(WritingDayKey(f->Settings->DayStartHour), f->Project->ZadadazeruWords());
        // The node has to be shown before the typing, since the editor receives the text of the
        // node chosen here.
        f->RebuildTree(row.show);
        row.editor->setFocus();
        row.editor->moveCursor(QTextCursor::End);
        // The leading space keeps "new" apart from the word before the caret. Without it the two
        // would run together and the count would rise by 1 instead of 2.
        QTest::keyClicks(row.editor, QStringLiteral(" new words"));
        Spin();
        EXPECT_EQ(f->TodayLabel->text(), TodayText(row.today, true));
        // The kept count agrees with a count of the whole book.
        EXPECT_EQ(f->TodayWords(), f->Project->ZadadazeruWords());
    }
}

TEST_F(MainFormTest, ResetAsksBeforeStartingTodaysCountAgain)
{
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = OpenForm(book);
    f->show();
    Spin(30);
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    f->RebuildTree(scene);
    f->SceneMemo->setFocus();
    // The scene starts out empty, so these three words are the whole book, and the start stored
    // after the reset is 3 as well.
    QTest::keyClicks(f->SceneMemo, QStringLiteral("Three more words "));
    Spin();
    ASSERT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 3 words"));
    // The focus is moved off the editor on purpose. Otherwise the check below, that the reset
    // gives it back, would pass without the reset doing anything.
    f->Tree->setFocus();

    // The answers stand ready for the next question, and false means No. The count must then stay
    // as it was.
    Dialogs->Answers = {false};
    QTest::mouseClick(f->TodayResetButton, Qt::LeftButton);
    EXPECT_EQ(Dialogs->Questions, QStringList{QStringLiteral("Start today's word count again from zero?")});
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 3 words"));

    Dialogs->Answers = {true};
    QTest::mouseClick(f->TodayResetButton, Qt::LeftButton);
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 0 words"));
    // The reset moves the start up to the present total and leaves the text alone: 3 words less a
    // start of 3 gives 0.
    EXPECT_EQ(f->Project->DayStartWords, 3);
    // The writer goes on in the editor they came from.
    EXPECT_TRUE(f->SceneMemo->hasFocus());
    f->CloseBookItemClick();
    // A second project reads the folder afresh, so this shows that the new start was written to
    // disk and not just kept in memory.
    TNvProject reread;
    reread.LoadFromFolder(book, {});
    EXPECT_EQ(reread.DayStartWords, 3);
}

TEST_F(MainFormTest, TheWritingDayTurnsAtTheChosenHourOnTheTodayTick)
{
    QDateTime now(QDate(2025, 3, 5), QTime(3, 30));
    TMainForm *f = MakeForm();
    // The clock returns the local variable by reference, so assigning to now later moves the
    // form's time too. It has to be set before the book is opened, because opening already works
    // out the writing day from it.
    f->Clock = [&now] { return now; };
    f->Settings->DayStartHour = 4;
    OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("a b c"));
    }));
    // 03:30 lies before the start hour of 4, so the book opens in the day of 4 March.
    EXPECT_EQ(f->Project->DayStart, QStringLiteral("2025-03-04"));
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    f->RebuildTree(scene);
    f->SceneMemo->moveCursor(QTextCursor::End);
    QTest::keyClicks(f->SceneMemo, QStringLiteral(" d"));
    Spin();
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 1 word"));

    // 03:59 still counts for the night's day; at 04:00 a new one starts.
    now = QDateTime(QDate(2025, 3, 5), QTime(3, 59));
    f->TodayTimerTick();
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 1 word"));
    // Saving here clears the modified mark, so the mark found after the next tick can come only
    // from the new day.
    ASSERT_TRUE(f->SaveNow(false));
    now = QDateTime(QDate(2025, 3, 5), QTime(4, 0));
    f->TodayTimerTick();
    EXPECT_EQ(f->Project->DayStart, QStringLiteral("2025-03-05"));
    // The new day starts from the 4 words now in the book, the one typed during the night
    // included.
    EXPECT_EQ(f->Project->DayStartWords, 4);
    EXPECT_EQ(f->TodayLabel->text(), QStringLiteral("Today: 0 words"));
    EXPECT_TRUE(f->Project->IsModified());
    // With a tick a minute, the label turns at most about a minute after the chosen hour.
    EXPECT_EQ(f->TodayTimer->interval(), 60000);
}

// A refusal starts the idle period again from the moment of the question. Counted from the first
// input, the question comes at minute 31, the ticks at minutes 32 and 60 are silent, and the one
// at minute 61 asks again, 30 minutes after the refusal.
TEST_F(MainFormTest, ARefusedIdleCloseIsAskedAgainOnlyAfterAnotherIdlePeriod)
{
    QDateTime now = QDateTime::currentDateTime();
    const QString book = MakeBook(QStringLiteral("Novel"));
    TMainForm *f = MakeForm();
    f->Clock = [&now] { return now; };
    OpenForm(book);
    f->show();
    Spin(30);
    // Saving has paused after a change made elsewhere, so closing asks.
    TNvNode *scene = Child(Child(f->Project->RootNode, 0), 0);
    // A change to the scene's file behind the form's back makes the next save fail. Without it the
    // idle close would save the book and go through with no question.
    TouchOutside(book + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt"));
    ASSERT_FALSE(f->SaveNow(false));
    Dialogs->Messages.clear();
    f->Settings->IdleCloseMinutes = 30;
    // The mouse position and the input time are set to the present state, so that the tick sees no
    // movement and counts the idle time from now on the test's clock.
    f->LastMousePos = QCursor::pos();
    f->LastInputTime = now;

    now = now.addSecs(29 * 60);
    f->IdleTimerTick();
    EXPECT_TRUE(Dialogs->Questions.isEmpty());

    // 29 and 2 minutes make 31, past the limit of 30. No answer has been prepared, and the dialog
    // then counts as refused, so the window stays.
    now = now.addSecs(2 * 60);
    f->IdleTimerTick();
    ASSERT_EQ(Dialogs->Questions.size(), 1);
    EXPECT_TRUE(Dialogs->Questions[0].endsWith(QStringLiteral("Close anyway?")));
    EXPECT_TRUE(f->isVisible());
    // The timer has to go on after a refusal, or the book would never be closed for idleness
    // later.
    EXPECT_TRUE(f->IdleTimer->isActive());

    // The next ticks do not ask again before 30 more idle minutes.
    for (int tick = 0; tick < 4; ++tick) {
        now = now.addSecs(15);
        f->IdleTimerTick();
    }
    // The four ticks above took one minute, so this brings it to 29 since the question, one short
    // of the limit.
    now = now.addSecs(28 * 60);
    f->IdleTimerTick();
    EXPECT_EQ(Dialogs->Questions.size(), 1);
    now = now.addSecs(60);
    Dialogs->Answers = {true};
    f->IdleTimerTick();
    EXPECT_EQ(Dialogs->Questions.size(), 2);
    EXPECT_FALSE(f->isVisible());
}

TEST_F(MainFormTest, TheWhereChipNamesTheItemAtTheCaret)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        TNvNode *c = b.AddChapter(QStringLiteral("Harbour"), -1);
        // The scene has two lines so that the caret can move down a line further on and still be
        // in the same scene.
        c->AddScene(QStringLiteral("Arrival"), -1)->SetText(QStringLiteral("One.\nMore of it."));
        c->AddScene(QStringLiteral("Inn"), -1)->SetText(QStringLiteral("Two."));
        b.AddChapter(QStringLiteral("12"), -1)->AddScene(QStringLiteral("Storm"), -1)->SetText(QStringLiteral("Three."));
    }));
    f->show();
    Spin(30);
    f->RebuildTree(f->Project->RootNode);
    ASSERT_TRUE(f->WhereChip->isVisible());
    // While the writer is elsewhere in the window the chip stays empty.
    f->Tree->setFocus();
    // Moving the caret in an editor without the focus must not fill the chip either.
    f->SceneMemo->moveCursor(QTextCursor::End);
    f->UpdateWhereChip(false);
    EXPECT_TRUE(f->WhereChip->Empty());

    f->SceneMemo->setFocus();
    QTest::keyClick(f->SceneMemo, Qt::Key_Home, Qt::ControlModifier);
    Spin();
    EXPECT_EQ(f->WhereChip->ItemText, QStringLiteral("Arrival"));
    EXPECT_EQ(f->WhereChip->ChapterText, QStringLiteral("Harbour"));
    EXPECT_EQ(f->WhereChip->toolTip(), QStringLiteral("Harbour Arrival"));
    // Within one scene the chip is not painted again.
    const int repaints = f->WhereChip->RepaintRequests;
    // The caret goes from "One." to "More of it.", both in Arrival, so the count of repaint
    // requests must not rise.
    QTest::keyClick(f->SceneMemo, Qt::Key_Down);
    Spin();
    EXPECT_EQ(f->WhereChip->RepaintRequests, repaints);
    // A chapter titled only by its number is named as a chapter.
    QTest::keyClick(f->SceneMemo, Qt::Key_End, Qt::ControlModifier);
    Spin();
    EXPECT_EQ(f->WhereChip->ItemText, QStringLiteral("Storm"));
    EXPECT_EQ(f->WhereChip->ChapterText, QStringLiteral("Chapter 12"));
    // Right-aligned in the heading, in the room its caption leaves.
    const QRect label = f->SceneLabel->geometry();
    EXPECT_LE(f->WhereChip->geometry().right(), label.right());
    EXPECT_GE(f->WhereChip->width(), 60);
    EXPECT_GE(f->WhereChip->x(), label.x() + f->SceneLabel->fontMetrics().horizontalAdvance(f->SceneLabel->text()));

    // In one chapter the chapter is the heading itself; one item alone has no chip.
    f->RebuildTree(Child(f->Project->RootNode, 0));
    f->SceneMemo->setFocus();
    // The end of the chapter's text lies in its last scene, Inn.
    QTest::keyClick(f->SceneMemo, Qt::Key_End, Qt::ControlModifier);
    Spin();
    EXPECT_EQ(f->WhereChip->ItemText, QStringLiteral("Inn"));
    EXPECT_TRUE(f->WhereChip->ChapterText.isEmpty());
    f->RebuildTree(Child(Child(f->Project->RootNode, 0), 0));
    EXPECT_FALSE(f->WhereChip->isVisible());
}

// Edits that move, empty and lengthen the items keep the chip on the item
// at the caret, as a fresh split of the whole text finds it, at every place
// the caret can stand; an edit of the divider lines, put back, too.
TEST_F(MainFormTest, TheWhereChipFollowsTheCaretAfterEdits)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
        TNvNode *c = b.AddChapter(QStringLiteral("Harbour"), -1);
        c->AddScene(QStringLiteral("Arrival"), -1)->SetText(QStringLiteral("One.\nMore of it."));
        c->AddScene(QStringLiteral("Inn"), -1)->SetText(QStringLiteral("Two."));
        b.AddChapter(QStringLiteral("Sea"), -1)->AddScene(QStringLiteral("Storm"), -1)->SetText(QStringLiteral("Three."));
    }));
    f->show();
    Spin(30);
    f->RebuildTree(f->Project->RootNode);
    f->SceneMemo->setFocus();
    // Spin follows the move, so the chip is read after the form has dealt with the new caret
    // position.
    auto caretAt = [&](int pos) {
        QTextCursor c = f->SceneMemo->textCursor();
        c.setPosition(pos);
        f->SceneMemo->setTextCursor(c);
        Spin();
    };
    // Checks the chip at every caret position against Locate, which works on the whole present
    // text. The chip's own bookkeeping after an edit is thus compared with an answer that does not
    // depend on earlier edits.
    auto sweep = [&](const char *step) {
        SCOPED_TRACE(step);
        caretAt(0);
        f->UpdateWhereChip(true);
        // The first expected title is read from the chip after a forced update at position 0. It
        // serves until Locate finds an item.
        QString want = f->WhereChip->ItemText;
        // Qt counts the closing paragraph mark as a character, so the last place for the caret is
        // one less than the count. The loop includes that place.
        const int length = f->SceneMemo->document()->characterCount() - 1;
        for (int pos = 0; pos <= length; ++pos) {
            caretAt(pos);
            int index = -1, local = 0;
            // On a divider line Locate finds no item and want keeps its value, so the chip is
            // expected to go on naming the item passed last.
            if (f->CombinedView->Locate(f->SceneMemo->Text(), f->SceneMemo->SelStart(), index, local))
                want = f->CombinedView->Items(index)->Title;
            ASSERT_EQ(f->WhereChip->ItemText, want) << pos;
        }
    };
    auto textAt = [&](const QString &what) { return int(f->SceneMemo->document()->toPlainText().indexOf(what)); };
    sweep("shown");

    // "of it." has 6 characters, so this puts the caret at the very end of the first item, before
    // the divider.
    caretAt(textAt(QStringLiteral("of it.")) + 6);
    QTest::keyClick(f->SceneMemo, Qt::Key_Return);
    QTest::keyClicks(f->SceneMemo, QStringLiteral("A longer "));
    // The emoji takes two UTF-16 units in the text, so the items after it move by two positions
    // for one character. It is sent as a single key event that carries both units.
    QKeyEvent emoji(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\U0001F600"));
    QApplication::sendEvent(f->SceneMemo, &emoji);
    QTest::keyClicks(f->SceneMemo, QStringLiteral(" last line."));
    Spin();
    // The words typed in the combined text must have reached the scene's own text before the chip
    // is checked against it.
    ASSERT_EQ(Child(Child(f->Project->RootNode, 0), 0)->Text(), QStringLiteral("One.\nMore of it.\nA longer \U0001F600 last line."));
    sweep("first item lengthened");

    // Backspace at an item's start would join it to the divider line: the
    // lines are put back as they were.
    caretAt(textAt(QStringLiteral("Two.")));
    QTest::keyClick(f->SceneMemo, Qt::Key_Backspace);
    Spin();
    sweep("divider edit undone");

    QTextCursor c = f->SceneMemo->textCursor();
    c.setPosition(textAt(QStringLiteral("Two.")));
    // "Two." has 4 characters. With the anchor kept, the selection covers the item's text and
    // nothing of the dividers around it.
    c.setPosition(textAt(QStringLiteral("Two.")) + 4, QTextCursor::KeepAnchor);
    f->SceneMemo->setTextCursor(c);
    QTest::keyClick(f->SceneMemo, Qt::Key_Delete);
    Spin();
    // The item is still there with an empty text, so the sweep crosses two dividers with nothing
    // between them.
    ASSERT_TRUE(Child(Child(f->Project->RootNode, 0), 1)->Text().isEmpty());
    sweep("middle item emptied");

    // Two characters go from the very front, so everything after them moves two positions back.
    caretAt(0);
    QTest::keyClick(f->SceneMemo, Qt::Key_Delete);
    QTest::keyClick(f->SceneMemo, Qt::Key_Delete);
    Spin();
    sweep("first item shortened");
}

} // namespace
