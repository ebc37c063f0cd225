// The story position keeper on a real editor: recording and restoring the
// view and selection around an edit that resets the text, the timed
// restores and what cancels them, kept scroll offsets, the numbered
// paragraph started by typing "1. ", and text typed at a hidden paragraph
// mark.
#include "StoryPosition.h"

#include "ZadadazeruMemo.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Paragraphs long enough to scroll, each with an emoji before its middle so
// that UTF-16 and code-point positions part early in the text.
QString LongStory()
{
    QString s;
    for (int i = 0; i < 200; ++i)
        s += QStringLiteral("Paragraph %1 \U0001F600 walks on with a few more words.\n").arg(i);
    return s;
}

// Two passes, so that events posted by handlers during the first are dealt with before the test
// looks at the editor.
void Settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

// QTextCursor counts UTF-16 units, so an emoji such as the one in LongStory takes two positions.
int Caret16(const TZadadazeruMemo &memo) { return memo.textCursor().position(); }

// The anchor goes to start and the caret to start + length; a length of 0 gives a plain caret with
// nothing selected.
void Select16(TZadadazeruMemo &memo, int start, int length)
{
    QTextCursor c(memo.document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    memo.setTextCursor(c);
}

struct EditorFixture : ::testing::Test {
    TZadadazeruMemo memo;
    void SetUp() override
    {
        // The size is fixed because a recorded position is restored only at the size it was
        // recorded at, and line wrapping, and so the scroll offsets, depend on the width.
        memo.resize(420, 300);
        memo.show();
        memo.activateWindow();
        QApplication::setActiveWindow(&memo);
        memo.setFocus();
        memo.SetText(LongStory());
        Settle();
    }
    // Puts the caret at a UTF-16 position and the view so that it shows.
    void CaretInView(int pos16)
    {
        Select16(memo, pos16, 0);
        memo.ensureCursorVisible();
        Settle();
    }
    // What the combined view does to the editor when it sets the text
    // again: caret to the start, view to the top.
    void Reset(const QString &text)
    {
        memo.AssignText(text);
        SetScrollTop(&memo, 0);
        Settle();
        // Makes sure that a caret found elsewhere later was put there by the restore. A failed
        // ASSERT here leaves only this helper, and the calling test runs on.
        ASSERT_EQ(Caret16(memo), 0);
    }
};

TEST_F(EditorFixture, RestoresViewAndCaretAfterTheTextWasSetAgain)
{
    const QString text = memo.Text();
    // "Paragraph 120 " takes 14 units, the emoji 2 and the space after it 1, so 17 puts the caret
    // just before "walks". By then 121 emojis lie before it, and a count in code points would come
    // out 121 too low.
    const int caret = int(text.indexOf(QStringLiteral("Paragraph 120 \U0001F600 walks"))) + 17;
    CaretInView(caret);
    const double top = GetScrollTop(&memo);
    // Far enough from the 0 that Reset leaves behind for a restore that did nothing to show.
    ASSERT_GT(top, 1000);

    TStoryPosition pos;
    ASSERT_TRUE(ReadStoryPosition(&memo, pos));
    EXPECT_EQ(pos.SelStart, caret) << "positions are UTF-16 units";
    // The anchor is a character at or before the caret; the view is put back relative to the text,
    // through the anchor and its offset.
    EXPECT_LE(pos.AnchorChar, caret);
    EXPECT_GE(pos.AnchorOffset, -40);

    Reset(text);
    RestoreStoryPosition(&memo, pos);
    EXPECT_EQ(Caret16(memo), caret);
    EXPECT_NEAR(GetScrollTop(&memo), top, 0.5);
}

TEST_F(EditorFixture, RecordingFails)
{
    struct Case {
        const char *name;
        std::function<void(EditorFixture &)> prepare;
    };
    // Each case starts from a caret in view at 400, where recording could succeed, and prepare
    // then adds the one condition that must make it fail. The caret at the very end has its own
    // case because no character follows it there.
    const std::vector<Case> cases = {
        {"caret scrolled far out of view",
         [](EditorFixture &f) {
             // The caret moves first and the view second, so that the view ends at the top
             // whatever moving the caret did to it.
             Select16(f.memo, int(f.memo.Text().size()) - 10, 0);
             SetScrollTop(&f.memo, 0);
         }},
        {"caret at the very end, scrolled out of view",
         [](EditorFixture &f) {
             Select16(f.memo, int(f.memo.Text().size()), 0);
             SetScrollTop(&f.memo, 0);
         }},
        {"editor disabled", [](EditorFixture &f) { f.memo.setEnabled(false); }},
        {"input method shows marked text",
         [](EditorFixture &f) {
             // A preedit string without a commit string: "ka" is shown in the editor as text still
             // being composed and is not yet part of the document.
             QInputMethodEvent e(QStringLiteral("ka"), {});
             QApplication::sendEvent(&f.memo, &e);
         }},
    };
    for (const Case &c : cases) {
        // Undoes the disabled case, which would otherwise make the cases after it fail for the
        // wrong reason.
        memo.setEnabled(true);
        memo.SetText(LongStory());
        CaretInView(400);
        c.prepare(*this);
        Settle();
        TStoryPosition pos;
        EXPECT_FALSE(ReadStoryPosition(&memo, pos)) << c.name;
        EXPECT_FALSE(pos.Valid) << c.name;
        EXPECT_EQ(pos.NewCaret, -1) << c.name;
        // An event with neither preedit nor commit text ends the composition, so the marked text
        // doesn't last into the next case.
        QInputMethodEvent commit;
        QApplication::sendEvent(&memo, &commit);
    }
    memo.setEnabled(true);
    TStoryPosition pos;
    // No editor at all is an ordinary refusal too, not a crash.
    EXPECT_FALSE(ReadStoryPosition(nullptr, pos));
}

TEST_F(EditorFixture, RestoreRefusesAnotherViewOrSize)
{
    const QString text = memo.Text();
    CaretInView(5000);
    TStoryPosition pos;
    ASSERT_TRUE(ReadStoryPosition(&memo, pos));

    // Same size and same text as the recorded editor, so the refusal can rest only on its being a
    // different widget.
    TZadadazeruMemo other;
    other.resize(420, 300);
    other.SetText(text);
    RestoreStoryPosition(&other, pos);
    EXPECT_EQ(Caret16(other), 0);

    Reset(text);
    // Ten units wider than when the position was recorded, while text and editor are the same.
    memo.resize(430, 300);
    Settle();
    RestoreStoryPosition(&memo, pos);
    EXPECT_EQ(Caret16(memo), 0) << "the window was resized in between";

    TStoryPosition invalid = pos;
    invalid.Valid = false;
    // Back to the recorded size, so that the cleared Valid is the one thing left to stop the
    // restore.
    memo.resize(420, 300);
    Settle();
    RestoreStoryPosition(&memo, invalid);
    EXPECT_EQ(Caret16(memo), 0);
}

TEST_F(EditorFixture, RestoreKeepsTheCaretLineVisible)
{
    const QString text = memo.Text();
    CaretInView(6000);
    TStoryPosition pos;
    ASSERT_TRUE(ReadStoryPosition(&memo, pos));
    // The caret moved far below the recorded view (text was typed above it).
    pos.SelStart = int(text.size()) - 5;
    Reset(text);
    RestoreStoryPosition(&memo, pos);
    EXPECT_EQ(Caret16(memo), pos.SelStart);
    // cursorRect() is in viewport coordinates, so a caret line in view lies between 0 and the
    // viewport's height. Restoring the recorded scroll offset alone would leave this caret, 5
    // units before the end of the text, far below that.
    const QRect caret = memo.cursorRect();
    EXPECT_GE(caret.top(), 0);
    EXPECT_LE(caret.bottom(), memo.viewport()->height());
}

TEST(StoryReplacement, FindsTheCaretAfterAReplacementOfTheSelection)
{
    struct Case {
        const char *name;
        const char16_t *oldText;
        int selStart, selLength;
        const char16_t *newText;
        int newCaret;
    };
    // A replacement is accepted when the text before the selection is unchanged and the text after
    // it is still the end of the new text; the caret then goes where that end begins. For "Hello
    // big world" with 6, 3 what follows is " world", 6 units, and the new text has 17, so 17 - 6 =
    // 11. With "abcdef" at 1 the 5 units that follow can't fit into "ab", hence -1.
    const std::vector<Case> cases = {
        {"paste over a selection", u"Hello big world", 6, 3, u"Hello small world", 11},
        {"typed at the caret", u"abc", 1, 0, u"aXbc", 2},
        {"after an emoji, in UTF-16 units", u"\U0001F600ab", 2, 0, u"\U0001F600Xab", 3},
        {"selection deleted", u"abcd", 1, 2, u"ad", 1},
        {"typed at the end", u"abc", 3, 0, u"abcX", 4},
        {"text before the selection changed", u"abc", 2, 0, u"Xabc", -1},
        {"text after the selection changed", u"abcd", 1, 1, u"aXYz", -1},
        {"selection past the old text", u"abc", 2, 5, u"abc", -1},
        {"new text shorter than what followed", u"abcdef", 1, 0, u"ab", -1},
    };
    for (const Case &c : cases) {
        TStoryPosition pos;
        pos.Valid = true;
        pos.SelStart = c.selStart;
        pos.SelLength = c.selLength;
        // A stale value that none of the cases expects, so each result, -1 included, has to be
        // written by the call.
        pos.NewCaret = 77;
        CheckStoryReplacement(pos, QString::fromUtf16(c.oldText), QString::fromUtf16(c.newText));
        EXPECT_EQ(pos.NewCaret, c.newCaret) << c.name;
    }
    // Valid is not set here, and the old 5 must still be replaced by -1, although the two texts do
    // differ by a simple insertion.
    TStoryPosition invalid;
    invalid.NewCaret = 5;
    CheckStoryReplacement(invalid, QStringLiteral("abc"), QStringLiteral("abXc"));
    EXPECT_EQ(invalid.NewCaret, -1);
}

// The keeper wired as the main window wires it, with the combined view's
// change handler reduced to what matters here: the text view jumps to the
// top after every edit.
struct KeeperFixture : EditorFixture {
    // The keeper holds a pointer to memo, which belongs to the base class and so is built before
    // the keeper and destroyed after it.
    TStoryKeeper keeper{&memo};
    bool combined = true;
    bool blocked = false;
    // The clock the keeper reads through Hooks.Now, in milliseconds. It moves only when a test
    // sets it, while StoryTimer() runs in real time and has to be waited for.
    qint64 now = 10000;
    int indents = 0;
    // The text as it was before the coming change. A test that sets the text itself must bring
    // this up to date, or the next edit is compared with the wrong text.
    QString lastGood;

    void SetUp() override
    {
        // The base loads the story first, before the change handler is connected, so that loading
        // does not pass for an edit.
        EditorFixture::SetUp();
        keeper.Hooks.CombinedShown = [this] { return combined; };
        keeper.Hooks.WriteBlocked = [this] { return blocked; };
        // Fixed to true, so that the results don't depend on which window the desktop has made
        // active.
        keeper.Hooks.ApplicationActive = [] { return true; };
        keeper.Hooks.Now = [this] { return now; };
        keeper.Hooks.IndentSelection = [this](TZadadazeruMemo *m) {
            ++indents;
            int start = 0, len = 0;
            bool changed = false;
            const QString out = IndentParagraphs(m->Text(), m->SelStart(), m->SelLength(), 1, start, len, changed);
            if (changed)
                m->ApplyFormatEdit(out, start, len, true);
        };
        memo.OnKeyDown = [this](QKeyEvent *e) {
            // The keeper hears of the key before the editor acts on it, while the caret and the
            // view are still the ones to record. Returning false then lets the editor type the
            // character.
            keeper.EditorKeyDown(&memo, e);
            return false;
        };
        lastGood = memo.Text();
        // The order matters. CombinedTextChanging needs the old text, so lastGood is replaced
        // after it; the jump to the top comes next, and SceneMemoChanged last, so that its restore
        // has the final word over the jump.
        QObject::connect(&memo, &TZadadazeruMemo::Changed, &memo, [this] {
            keeper.CombinedTextChanging(lastGood, memo.Text());
            lastGood = memo.Text();
            SetScrollTop(&memo, 0);
            keeper.SceneMemoChanged();
        });
    }
};

TEST_F(KeeperFixture, TypingInTheMiddleLeavesTheViewWhereItWas)
{
    // The 14 units of "Paragraph 150 " put the caret directly before the emoji, so the typed x
    // must land at that index without splitting the pair.
    const int caret = int(memo.Text().indexOf(QStringLiteral("Paragraph 150 "))) + 14;
    CaretInView(caret);
    const double top = GetScrollTop(&memo);
    ASSERT_GT(top, 1000);

    QTest::keyClick(&memo, Qt::Key_X);
    Settle();
    EXPECT_EQ(memo.Text()[caret], u'x');
    EXPECT_EQ(Caret16(memo), caret + 1);
    EXPECT_NEAR(GetScrollTop(&memo), top, 0.5);
    // The view is already right, but the timer goes on for the two later restores.
    EXPECT_TRUE(keeper.StoryTimer().isActive());

    // A late jump of the text view is put right by the timed restores.
    SetScrollTop(&memo, 0);
    // Long enough for the restore at 35 ms and too short for the one at 440 ms, so the interval
    // read next is that of the second step.
    QTest::qWait(80);
    EXPECT_NEAR(GetScrollTop(&memo), top, 0.5) << "restored 35 ms later";
    EXPECT_EQ(keeper.StoryTimer().interval(), 440);
    SetScrollTop(&memo, 0);
    // Outlasts the 440 ms step, which is the last: the timer must be idle afterwards.
    QTest::qWait(600);
    EXPECT_NEAR(GetScrollTop(&memo), top, 0.5) << "restored 440 ms later";
    EXPECT_FALSE(keeper.StoryTimer().isActive());
}

TEST_F(KeeperFixture, PasteOverASelectionPutsTheCaretAfterThePastedText)
{
    const QString text = memo.Text();
    // The inner search finds the start of paragraph 70 and the outer one the first "walks" from
    // there on, since the same word stands in every paragraph.
    const int start = int(text.indexOf(QStringLiteral("walks"), text.indexOf(QStringLiteral("Paragraph 70 "))));
    Select16(memo, start, 5);
    memo.ensureCursorVisible();
    Settle();
    const double top = GetScrollTop(&memo);

    // No key is pressed here, so the edit is begun by hand, while the selection and view to be
    // recorded are still in place.
    keeper.BeginStoryEdit(false);
    ASSERT_TRUE(keeper.EditRunning());
    // The edit arrives with the text set again: caret at 0, view at the top.
    QString edited = text;
    edited.replace(start, 5, QStringLiteral("strolls \U0001F600"));
    Reset(edited);
    keeper.CombinedTextChanging(text, edited);
    keeper.SceneMemoChanged();
    // "strolls " is 8 units and the emoji 2, so the caret belongs 10 after the start of the
    // replaced word.
    EXPECT_EQ(Caret16(memo), start + 10);
    EXPECT_EQ(memo.textCursor().selectionEnd() - memo.textCursor().selectionStart(), 0);
    EXPECT_NEAR(GetScrollTop(&memo), top, 0.5);
}

TEST_F(KeeperFixture, WhatStopsTheRestores)
{
    struct Case {
        const char *name;
        std::function<void(KeeperFixture &)> act;
    };
    const std::vector<Case> cases = {
        {"arrow key", [](KeeperFixture &f) { QTest::keyClick(&f.memo, Qt::Key_Left); }},
        {"page down", [](KeeperFixture &f) { f.keeper.StoryKeyDown(Qt::Key_PageDown, Qt::NoModifier); }},
        {"Escape", [](KeeperFixture &f) { f.keeper.StoryKeyDown(Qt::Key_Escape, Qt::NoModifier); }},
        {"Option pressed", [](KeeperFixture &f) { f.keeper.StoryKeyDown(Qt::Key_Alt, Qt::AltModifier); }},
        {"a key with Command", [](KeeperFixture &f) { f.keeper.StoryKeyDown(Qt::Key_A, Qt::ControlModifier); }},
        {"another item shown", [](KeeperFixture &f) { f.keeper.CancelStoryPosition(); }},
    };
    for (const Case &c : cases) {
        memo.SetText(LongStory());
        lastGood = memo.Text();
        CaretInView(7000);
        // Typing starts the edit and leaves the timer running, which gives each case something to
        // stop.
        QTest::keyClick(&memo, Qt::Key_Y);
        Settle();
        ASSERT_TRUE(keeper.StoryTimer().isActive()) << c.name;
        c.act(*this);
        // Stopping means all three: no timed restore is pending, the recorded position is void and
        // no edit waits for its change. Any one left over could pull the view back after the
        // writer has moved on.
        EXPECT_FALSE(keeper.StoryTimer().isActive()) << c.name;
        EXPECT_FALSE(keeper.Position().Valid) << c.name;
        EXPECT_FALSE(keeper.EditRunning()) << c.name;
    }
}

TEST_F(KeeperFixture, AKeySoonAfterAnotherJoinsTheRunningEdit)
{
    CaretInView(3000);
    struct Case {
        const char *name;
        qint64 secondKeyAfter;
        qint64 changeAfter;
        bool restored;
    };
    // An edit lapses 2000 ms after it began; a second key within 100 ms
    // does not begin it anew.
    const std::vector<Case> cases = {
        {"change soon after one key", 0, 50, true},
        {"change 1999 ms after the key", 0, 1999, true},
        {"change 2000 ms after the key", 0, 2000, false},
        {"second key at 100 ms does not restart the edit", 100, 2010, false},
        {"second key at 101 ms restarts the edit", 101, 2010, true},
    };
    for (const Case &c : cases) {
        // Clears the position and timer left by the case before, so that a restore seen below
        // comes from this case's keys.
        keeper.CancelStoryPosition();
        now = 10000;
        keeper.StoryKeyDown(Qt::Key_Q, Qt::NoModifier);
        ASSERT_TRUE(keeper.EditRunning()) << c.name;
        if (c.secondKeyAfter > 0) {
            now = 10000 + c.secondKeyAfter;
            keeper.StoryKeyDown(Qt::Key_Q, Qt::NoModifier);
        }
        // The change comes at a set time after the first key. With a second key at 100 ms the edit
        // still counts from 10000, so a change at 12010 is 2010 ms old and too late. At 101 ms it
        // counts from 10101, and the same change is 1909 ms old and is restored.
        now = 10000 + c.changeAfter;
        keeper.SceneMemoChanged();
        // The change ends the edit in either case; whether it came in time decides only about the
        // restore.
        EXPECT_FALSE(keeper.EditRunning()) << c.name;
        EXPECT_EQ(keeper.StoryTimer().isActive(), c.restored) << c.name;
        EXPECT_EQ(keeper.Position().Valid, c.restored) << c.name;
    }
}

TEST_F(KeeperFixture, NothingIsRecordedOutsideTheCombinedView)
{
    combined = false;
    CaretInView(3000);
    keeper.BeginStoryEdit(false);
    EXPECT_FALSE(keeper.EditRunning());
    // The combined view is back, so the refusal that follows is due to the read-only editor.
    combined = true;
    memo.setReadOnly(true);
    keeper.BeginStoryEdit(false);
    EXPECT_FALSE(keeper.EditRunning());
}

TEST_F(KeeperFixture, KeepScrollHoldsTheOffsetAcrossAFormattingEdit)
{
    // Keeping an offset does not need the combined view, unlike recording a story edit.
    combined = false;
    struct Case {
        const char *name;
        bool moveSelection;
        bool restoredLater;
    };
    const std::vector<Case> cases = {
        {"same selection", false, true},
        {"selection moved meanwhile", true, false},
    };
    for (const Case &c : cases) {
        CaretInView(4000);
        const double top = GetScrollTop(&memo);
        SetScrollTop(&memo, 0);
        // Puts the offset back at once and once more from the event loop. The jump to 0 after this
        // call stands for a late one, which the second restore mends unless the selection has
        // changed by then.
        keeper.KeepScroll(&memo, top);
        EXPECT_NEAR(GetScrollTop(&memo), top, 0.5) << c.name;
        SetScrollTop(&memo, 0);
        if (c.moveSelection)
            Select16(memo, 10, 0);
        Settle();
        // Compares both ways: with the selection moved, the view must not be at the old offset.
        EXPECT_EQ(std::abs(GetScrollTop(&memo) - top) < 0.5, c.restoredLater) << c.name;
    }
    const double before = GetScrollTop(&memo);
    // A negative offset means there is nothing to keep, so the view stays where it is.
    keeper.KeepScroll(&memo, -1);
    EXPECT_EQ(GetScrollTop(&memo), before);
}

TEST_F(KeeperFixture, FormattingStoryEditEndsThroughKeepScroll)
{
    CaretInView(5000);
    const double top = GetScrollTop(&memo);
    // The argument true marks a formatting edit, which SceneMemoChanged leaves running and
    // KeepScroll brings to its end, starting the timed restores as well.
    keeper.BeginStoryEdit(true);
    ASSERT_TRUE(keeper.FormattingEdit());
    SetScrollTop(&memo, 0);
    keeper.SceneMemoChanged();
    EXPECT_TRUE(keeper.EditRunning()) << "the change handler leaves formatting edits alone";
    keeper.KeepScroll(&memo, top);
    EXPECT_FALSE(keeper.EditRunning());
    EXPECT_NEAR(GetScrollTop(&memo), top, 0.5);
    EXPECT_TRUE(keeper.StoryTimer().isActive());
}

TEST_F(KeeperFixture, NumberAndFullStopAtAParagraphStartIndent)
{
    combined = false;
    struct Case {
        const char *name;
        const char16_t *before;
        const char *typed;
        const char16_t *after;
    };
    // One to three digits, a full stop and a space at the start of a paragraph put a TAB before
    // the number. Four digits, text or a space in between, or a TAB already there leave the line
    // as typed.
    const std::vector<Case> cases = {
        {"one digit at the text start", u"", "1. ", u"\t1. "},
        {"three digits after a line feed", u"First line\n", "123. ", u"First line\n\t123. "},
        {"in the middle of a line", u"Text ", "1. ", u"Text 1. "},
        {"four digits", u"", "1234. ", u"1234. "},
        {"space before the full stop", u"", "1 . ", u"1 . "},
        {"already indented", u"\t", "1. ", u"\t1. "},
    };
    for (const Case &c : cases) {
        memo.SetText(QString::fromUtf16(c.before));
        Select16(memo, int(memo.Text().size()), 0);
        // Typed key by key, because the indent answers the typing itself: the number is complete
        // only with the last space.
        QTest::keyClicks(&memo, QString::fromLatin1(c.typed));
        Settle();
        EXPECT_EQ(memo.Text(), QString::fromUtf16(c.after)) << c.name;
    }

    // The characters still go in; what the block holds back is the TAB.
    blocked = true;
    memo.SetText(QString());
    QTest::keyClicks(&memo, QStringLiteral("1. "));
    Settle();
    EXPECT_EQ(memo.Text(), QStringLiteral("1. ")) << "write-blocked book";
}

TEST_F(KeeperFixture, TextTypedBeforeAHiddenParagraphMarkLandsAfterIt)
{
    combined = false;
    struct Case {
        const char *name;
        const char16_t *before;
        int caret;
        const char16_t *after;
    };
    // A caret before or inside a hidden mark is moved past it before the character goes in. "<- "
    // is 3 units, so from 0 or 1 the X lands at 3; in "One\n<- Two" it goes from 4 to 7, and the 4
    // units of "##> " take it to 4. A caret already behind the mark stays, as does one in a
    // paragraph without such a mark.
    const std::vector<Case> cases = {
        {"first-line mark", u"<- Text", 0, u"<- XText"},
        {"inside the first-line mark", u"<- Text", 1, u"<- XText"},
        {"a new scene's text", u"<- ", 0, u"<- X"},
        {"second paragraph", u"One\n<- Two", 4, u"One\n<- XTwo"},
        {"after block-indent TABs", u"\t<- Text", 1, u"\t<- XText"},
        {"centred", u"-> Mid <-", 0, u"-> XMid <-"},
        {"heading", u"##> Head", 0, u"##> XHead"},
        {"after the mark already", u"<- Text", 3, u"<- XText"},
        {"an ordinary paragraph", u"Text", 0, u"XText"},
        {"an inline mark is no paragraph mark", u"*it* is", 0, u"X*it* is"},
    };
    for (const Case &c : cases) {
        memo.SetText(QString::fromUtf16(c.before));
        // Set anew for each case, as the position counts in the text just loaded, line feeds and
        // TABs included.
        Select16(memo, c.caret, 0);
        QTest::keyClicks(&memo, QStringLiteral("X"));
        Settle();
        EXPECT_EQ(memo.Text().toStdString(), QString::fromUtf16(c.after).toStdString()) << c.name;
    }

    // With the marks shown the writer sees where the caret stands.
    memo.SetShowMarks(true);
    memo.SetText(QStringLiteral("<- Text"));
    Select16(memo, 0, 0);
    QTest::keyClicks(&memo, QStringLiteral("X"));
    Settle();
    EXPECT_EQ(memo.Text().toStdString(), "X<- Text");
}

} // namespace
