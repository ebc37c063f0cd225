// The editor control keeps its text equal to the markup through typing,
// deletion, paste, formatting commands, undo and redo; positions count code
// points at its edge; restyling touches only what changed.
#include "ZadadazeruMemo.h"

#include "MacWriting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <random>

namespace {

// Text in the tables is UTF-8, with emoji as byte escapes. One such emoji is four bytes here, two
// UTF-16 units in a QString and one character in the positions that the control reports, so the
// three counts must be kept apart when a case is added.
QString U(const char *s) { return QString::fromUtf8(s); }

// A new control is built for each test, so settings and undo steps do not leak from one test to
// another; inside a test that loops over cases they do carry over, and the loop has to reset what
// matters. The window is shown, activated and focused before the test body so that keys and caret
// changes reach a live control.
struct MemoFixture : ::testing::Test {
    TZadadazeruMemo memo;
    void SetUp() override
    {
        memo.resize(600, 400);
        memo.show();
        memo.activateWindow();
        memo.setFocus();
        QApplication::processEvents();
    }
    // The text goes in first because the selection is counted in characters of the new text. The
    // start is set before the length, as the length is measured from it.
    void Put(const char *text, int selStart, int selLen = 0)
    {
        memo.SetText(U(text));
        memo.SetSelStart(selStart);
        memo.SetSelLength(selLen);
    }
    // Lets queued events run before the text and caret are read. It does not wait for timers that
    // are still to expire; tests of the timed restyle use qWait for that.
    void Settle()
    {
        QApplication::processEvents();
    }
};

// One step of an edit script and what the control holds after it.
struct Step {
    const char *Op;  // type, key, select, paste, pastemarkup, toggle, typing, undo, redo
    // The meaning depends on Op: "4,3" for select is start and length in characters, "1" or "2"
    // for toggle and typing is a number of format bits, and undo and redo ignore it.
    const char *Arg; // text typed or pasted; key name; "start,len"; format bits
    const char *Markup;
    // Counted in characters. A negative SelStart means that neither the caret nor the selection
    // length is checked after the step.
    int SelStart, SelLen;
};

struct Script {
    const char *Name;
    const char *Start;
    // Counted in characters, so it is 1 for a caret just after a leading emoji.
    int Caret;
    bool ShowMarks;
    std::vector<Step> Steps;
};

// Carries out one step through the same entry points a user or the program would reach: key
// events, the paste call, the format functions or the undo stack. An Op that matches no branch
// does nothing, so a misspelt one shows up only if the expected markup differs from the text
// before it.
void RunStep(TZadadazeruMemo &memo, const Step &s)
{
    const std::string op = s.Op;
    if (op == "type") {
        QTest::keyClicks(&memo, U(s.Arg));
    } else if (op == "key") {
        const std::string k = s.Arg;
        // The four named keys are matched and any other name falls through to Return; the scripts
        // write "ret" for it.
        const Qt::Key key = k == "bs"      ? Qt::Key_Backspace
                            : k == "del"   ? Qt::Key_Delete
                            : k == "left"  ? Qt::Key_Left
                            : k == "right" ? Qt::Key_Right
                                           : Qt::Key_Return;
        QTest::keyClick(&memo, key);
    } else if (op == "select") {
        // Both numbers start at zero, so an argument that cannot be read selects nothing at the
        // start of the text.
        int a = 0, b = 0;
        sscanf(s.Arg, "%d,%d", &a, &b);
        memo.SetSelStart(a);
        memo.SetSelLength(b);
    } else if (op == "paste") {
        memo.PasteAsWords(U(s.Arg), false);
    } else if (op == "pastemarkup") {
        memo.PasteAsWords(U(s.Arg), true);
    } else if (op == "toggle") {
        int ns = 0, nl = 0;
        bool changed = false;
        QString msg;
        // The toggle works on a copy of the text and hands back new markup with a new selection;
        // the control changes only when that result is applied. If nothing changed, the step
        // leaves the text, the selection and the undo stack alone.
        const QString out =
            ToggleFormat(memo.Text(), memo.SelStart(), memo.SelLength(), quint32(atoi(s.Arg)), ns, nl, changed, msg);
        if (changed)
            memo.ApplyFormatEdit(out, ns, nl, true);
    } else if (op == "typing") {
        memo.ToggleTypingFormat(quint32(atoi(s.Arg)));
    } else if (op == "undo") {
        // A typing format may still be pending from an earlier step. It is ended before the stack
        // moves, so that the undo starts from a control with no format waiting for the next
        // letter.
        memo.CancelTypingFormat();
        TextUndoManager(&memo)->undo();
    } else if (op == "redo") {
        memo.CancelTypingFormat();
        TextUndoManager(&memo)->redo();
    }
    QApplication::processEvents();
}

// Each step is checked on its own, so a script also fixes what lies between undo steps. In the
// first one, typing a star at 1 in "ab" gives "a\*b" with the caret at 3. The first undo takes
// back only the escape and leaves "a*b" with the caret at 1, the second removes the star, and one
// redo brings back the bare star with the caret after it at 2.
TEST_F(MemoFixture, EditScriptsKeepTextEqualToMarkup)
{
    // Positions include hidden marks. In "*ab* c" a caret at 4 stands after the closing star;
    // Backspace skips that star, removes the b and leaves "*a* c" with the caret at 3. With marks
    // shown the same key removes the star itself. A "type" step sends all its keys before anything
    // is compared, so "* *" is judged only once the whole line is there, not after its first star.
    const Script scripts[] = {
        {"typed star is escaped", "ab", 1, false,
         {{"type", "*", "a\\*b", 3, 0}, {"undo", "", "a*b", 1, 0}, {"undo", "", "ab", 1, 0},
          {"redo", "", "a*b", 2, 0}}},
        {"star line stays a scene break", "", 0, false, {{"type", "* *", "* *", 3, 0}}},
        {"underscore over a selection is escaped", "abcd", 1, false,
         {{"select", "1,2", "abcd", 1, 2}, {"type", "_", "a\\_d", 3, 0}}},
        {"backspace passes over a hidden closing mark", "*ab* c", 4, false,
         {{"key", "bs", "*a* c", 3, 0}, {"undo", "", "*ab* c", -1, -1}}},
        {"delete passes over a hidden opening mark", "x *ab*", 2, false, {{"key", "del", "x *b*", 3, 0}}},
        {"with marks shown backspace removes one mark", "*ab* c", 4, true, {{"key", "bs", "*ab c", 3, 0}}},
        {"typing format gives the typed word its look", "ab ", 3, false,
         {{"typing", "1", "ab ", 3, 0}, {"type", "word", "ab *word*", 8, 0}}},
        {"a star typed elsewhere after one letter in the typing format is escaped", "ab ", 3, false,
         {{"typing", "1", "ab ", 3, 0}, {"type", "w", "ab *w*", 5, 0}, {"select", "0,0", "ab *w*", 0, 0},
          {"type", "*", "\\*ab *w*", 2, 0}}},
        {"an arrow key ends the typing format", "ab ", 3, false,
         {{"typing", "1", "ab ", 3, 0}, {"key", "left", "ab ", 2, 0}, {"type", "x", "abx ", 3, 0}}},
        {"bold over a selection is one step", "one two", 4, false,
         {{"select", "4,3", "one two", 4, 3}, {"toggle", "2", "one **two**", 6, 3},
          {"undo", "", "one two", -1, -1}, {"redo", "", "one **two**", -1, -1}}},
        {"plain paste escapes marks and ends lines with LF", "xy", 1, false,
         {{"paste", "2*3\r\nz", "x2\\*3\nzy", 7, 0}, {"undo", "", "xy", -1, -1}}},
        {"markup paste keeps marks", "xy", 1, false, {{"pastemarkup", "*it*", "x*it*y", 5, 0}}},
        {"typing coalesces into one undo step", "", 0, false,
         {{"type", "hello", "hello", 5, 0}, {"undo", "", "", 0, 0}, {"redo", "", "hello", 5, 0}}},
        {"emoji before the caret counts as one character", "\xF0\x9F\x98\x80x", 1, false,
         {{"type", "*", "\xF0\x9F\x98\x80\\*x", 3, 0}, {"select", "0,2", "\xF0\x9F\x98\x80\\*x", 0, 2}}},
        {"typed star in a later paragraph is escaped there", "\xF0\x9F\x98\x80 one\nab\nc", 7, false,
         {{"type", "*", "\xF0\x9F\x98\x80 one\na\\*b\nc", 9, 0}, {"undo", "", "\xF0\x9F\x98\x80 one\na*b\nc", -1, -1}}},
        {"typing format in a later paragraph", "\xF0\x9F\x98\x80 one\nab \nc", 9, false,
         {{"typing", "1", "\xF0\x9F\x98\x80 one\nab \nc", 9, 0},
          {"type", "word", "\xF0\x9F\x98\x80 one\nab *word*\nc", 14, 0},
          {"type", " x", "\xF0\x9F\x98\x80 one\nab *word x*\nc", 16, 0}}},
        {"backspace over a mark at a paragraph start joins the paragraphs", "a\n*b* c\nd", 2, false,
         {{"key", "bs", "a*b* c\nd", 1, 0}, {"undo", "", "a\n*b* c\nd", -1, -1}}},
        {"delete before a hidden mark in the last paragraph", "a\nx *ab*", 4, false, {{"key", "del", "a\nx *b*", 5, 0}}},
        {"return inside italics closes and reopens them", "a *bc* d", 4, false,
         {{"key", "ret", "a *b*\n*c* d", 7, 0}, {"type", "x", "a *b*\n*xc* d", 8, 0},
          {"undo", "", "a *b*\n*c* d", -1, -1}, {"undo", "", "a *bc* d", -1, -1}}},
        {"return in a centred line keeps both parts centred", "-> ab <-", 4, false,
         {{"key", "ret", "-> a <-\n-> b <-", 11, 0}, {"undo", "", "-> ab <-", -1, -1},
          {"redo", "", "-> a <-\n-> b <-", -1, -1}}},
        {"with marks shown return is a plain line break", "-> ab <-", 4, true, {{"key", "ret", "-> a\nb <-", 5, 0}}},
    };
    for (const Script &sc : scripts) {
        SCOPED_TRACE(sc.Name);
        // Set before the text goes in, and for each script, because the same key at the same place
        // gives different results with marks hidden and shown.
        memo.SetShowMarks(sc.ShowMarks);
        Put(sc.Start, sc.Caret);
        for (const Step &st : sc.Steps) {
            SCOPED_TRACE(std::string(st.Op) + " " + st.Arg);
            RunStep(memo, st);
            EXPECT_EQ(memo.Text().toStdString(), std::string(st.Markup));
            // Qt separates paragraphs in the raw text with U+2029 where the markup has a line
            // feed. Both are one UTF-16 unit, so the exchange moves no position and the two
            // strings can be compared directly.
            QString raw = memo.document()->toRawText();
            raw.replace(QChar(0x2029), u'\n');
            EXPECT_EQ(raw, memo.Text()) << "document and markup differ";
            if (st.SelStart >= 0) {
                EXPECT_EQ(memo.SelStart(), st.SelStart);
                EXPECT_EQ(memo.SelLength(), st.SelLen);
            }
        }
        memo.SetShowMarks(false);
    }
}

// Undo is used as the probe: it selects the text it puts back, and that selection shows which
// range the replacement really touched. In the second case the two emoji share their high
// surrogate, so a unit by unit comparison would begin the change at 2, inside the pair; the range
// has to begin at 1 and take both units. The third case removes nothing, so undo leaves a bare
// caret at 2.
TEST_F(MemoFixture, ReplaceTextChangesOnlyTheMiddleAndKeepsPairsWhole)
{
    struct Case {
        const char *From, *To;
        int Pos, Removed; // the range replaced, UTF-16
    } cases[] = {
        {"x\xF0\x9F\x98\x80y", "x\xF0\x9F\x98\x80z", 3, 1},
        {"a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x81", 1, 2},
        {"abc", "abXc", 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.From);
        memo.SetText(U(c.From));
        QUndoStack *stack = TextUndoManager(&memo);
        memo.ReplaceText(U(c.To), true);
        EXPECT_EQ(memo.Text(), U(c.To));
        // One entry after the call shows that the replacement is a single step and that SetText
        // left no step of its own beneath it. The undo that follows relies on this.
        ASSERT_EQ(stack->count(), 1);
        stack->undo();
        EXPECT_EQ(memo.Text(), U(c.From));
        const QTextCursor sel = memo.textCursor();
        // Undo selects what it put back.
        EXPECT_EQ(sel.selectionStart(), c.Pos);
        EXPECT_EQ(sel.selectionEnd() - sel.selectionStart(), c.Removed);
    }
}

// There are two separate grounds for refusal: a result equal to the present text, and a control
// that is read-only even though the text offered differs. The return value tells the caller that
// nothing was applied.
TEST_F(MemoFixture, FormatEditWithUnchangedTextIsRefused)
{
    memo.SetText(QStringLiteral("same"));
    EXPECT_FALSE(memo.ApplyFormatEdit(QStringLiteral("same"), 0, 0, false));
    memo.setReadOnly(true);
    EXPECT_FALSE(memo.ApplyFormatEdit(QStringLiteral("other"), 0, 0, false));
    EXPECT_EQ(memo.Text(), QStringLiteral("same"));
}

// Values outside the range are brought to the nearest limit, not rejected: spacing 50 becomes 100
// and 400 becomes 300, a block indent of 0 becomes 4 and a first line indent of -5 becomes 0.
TEST_F(MemoFixture, PropertySettersClampAndRestyleOnlyOnChange)
{
    memo.SetText(QStringLiteral("text"));
    memo.SetLineSpacing(50);
    EXPECT_EQ(memo.LineSpacing(), 100);
    memo.SetLineSpacing(400);
    EXPECT_EQ(memo.LineSpacing(), 300);
    memo.SetBlockIndent(0);
    EXPECT_EQ(memo.BlockIndent(), 4);
    memo.SetFirstLineIndent(-5);
    EXPECT_EQ(memo.FirstLineIndent(), 0);

    // Counted only after the clamping above, so that the two calls that follow set values already
    // in force: spacing stands at 300 from the clamped 400, and marks are hidden by default.
    const int passes = memo.StylePasses();
    memo.SetLineSpacing(300);
    memo.SetShowMarks(false);
    EXPECT_EQ(memo.StylePasses(), passes);
    // Highlights are not compared with the earlier ones, so even an empty list set over an empty
    // list costs one style pass.
    memo.SetComparisonHighlights({});
    EXPECT_EQ(memo.StylePasses(), passes + 1);
}

// Updates nest by depth. Three begins need three ends, and the picture list, the text and the
// spacing set in between are all served by the one pass that the third end makes.
TEST_F(MemoFixture, NestedStyleUpdatesStyleOnceAtTheLastEnd)
{
    const int passes = memo.StylePasses();
    for (int i = 0; i < 3; ++i)
        memo.BeginUpdateStyle();
    memo.SetPictureFiles({QStringLiteral("/nowhere.png")});
    memo.SetText(QStringLiteral("one\ntwo"));
    memo.SetLineSpacing(150);
    memo.EndUpdateStyle();
    memo.EndUpdateStyle();
    EXPECT_EQ(memo.StylePasses(), passes);
    memo.EndUpdateStyle();
    EXPECT_EQ(memo.StylePasses(), passes + 1);
    // The depth must stay at zero here. Were it to fall to -1, the next begin would only bring it
    // back to zero, the spacing change after it would style at once, and the count checked before
    // the last end would be one too high.
    memo.EndUpdateStyle(); // one too many stays harmless
    memo.BeginUpdateStyle();
    // The value has to differ from the 150 set above, since an unchanged spacing asks for no
    // styling and the last end would then have nothing to do.
    memo.SetLineSpacing(200);
    EXPECT_EQ(memo.StylePasses(), passes + 1);
    memo.EndUpdateStyle();
    EXPECT_EQ(memo.StylePasses(), passes + 2);
}

// Restyling has two stages: the key press styles the caret's paragraph immediately, and a timer
// later brings the whole layout up to date. The test reads the range styled last after each stage
// to show that neither goes beyond paragraph 100.
TEST_F(MemoFixture, TimedRestyleStylesOnlyTheChangedParagraph)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("Paragraph %1 with *some* words.\n").arg(i);
    memo.SetText(text);
    // Caret in paragraph 100.
    const int p100 = memo.LastLayout()[100].Start;
    // The caret is placed through a cursor with UTF-16 positions, the unit in which the layout
    // gives paragraph starts. SetSelStart counts characters instead.
    QTextCursor c(memo.document());
    c.setPosition(p100 + 3);
    memo.setTextCursor(c);
    QTest::keyClicks(&memo, QStringLiteral("x"));
    // The caret's paragraph is styled at once, alone.
    EXPECT_EQ(memo.LastStyledFirst(), 0);
    EXPECT_EQ(memo.LastStyledLast(), 0);
    EXPECT_TRUE(memo.StyleTimerArmed());
    // Long enough for the timer to expire and its restyle to finish; the check after it would fail
    // if the timer were still armed.
    QTest::qWait(500);
    EXPECT_FALSE(memo.StyleTimerArmed());
    EXPECT_EQ(memo.LastStyledFirst(), 100);
    EXPECT_EQ(memo.LastStyledLast(), 100);
}

// A heading mark typed in front of existing words changes the kind of the whole paragraph, so the
// look of the words already there must change with the keystroke. Nothing here waits, which keeps
// the timed restyle out of the result.
TEST_F(MemoFixture, TypedHeadingMarkTakesItsKindAtOnce)
{
    memo.SetText(QStringLiteral("Title\nbody"));
    QTextCursor c(memo.document());
    c.setPosition(0);
    memo.setTextCursor(c);
    QTest::keyClicks(&memo, QStringLiteral("#> "));
    const QTextBlock b = memo.document()->firstBlock();
    // A heading is styled bold at once, without waiting for the timer.
    bool boldSeen = false;
    // Styling lies in the layout's format ranges, whose starts are counted from the beginning of
    // the block. The typed mark takes units 0 to 2, so a bold range must end beyond 3 to cover
    // some of the title and not just the mark.
    for (const QTextLayout::FormatRange &r : b.layout()->formats())
        if (r.format.fontWeight() >= QFont::Bold && r.start + r.length > 3)
            boldSeen = true;
    EXPECT_TRUE(boldSeen);
}

// The text is six characters in eight units: the first emoji takes units 0 and 1, a and b are 2
// and 3, the second emoji is 4 and 5, c and d are 6 and 7. Selecting three characters from 1
// therefore spans units 2 to 6, and reading the selection back must give 1 and 3 again.
TEST_F(MemoFixture, PositionsCountCodePointsAtTheEdge)
{
    // The literal is cut after each emoji on purpose. A hex escape takes in as many hex digits as
    // follow, so with a, b, c or d directly behind \x80 or \x81 those letters would become part of
    // the escape.
    const QString t = U("\xF0\x9F\x98\x80" "ab\xF0\x9F\x98\x81" "cd");
    memo.SetText(t);
    struct Case {
        int Start, Len, Start16, End16;
    } cases[] = {{0, 0, 0, 0}, {1, 2, 2, 4}, {1, 3, 2, 6}, {3, 2, 4, 7}, {6, 0, 8, 8}};
    for (const Case &c : cases) {
        memo.SelectAfterEdit(c.Start, c.Len);
        const QTextCursor cur = memo.textCursor();
        EXPECT_EQ(cur.selectionStart(), c.Start16) << c.Start;
        EXPECT_EQ(cur.selectionEnd(), c.End16) << c.Start;
        EXPECT_EQ(memo.SelStart(), c.Start);
        EXPECT_EQ(memo.SelLength(), c.Len);
    }
}

// A hit is shown by a painted background while formatting is on, and by an ordinary selection
// otherwise. ShowFound takes characters: the f of "find" is character 2 but unit 3, and the
// painted range has to use the latter.
TEST_F(MemoFixture, FindHitIsPaintedAndDroppedByTheNextChange)
{
    memo.SetText(U("\xF0\x9F\x98\x80 find me here"));
    memo.ShowFound(2, 4);
    ASSERT_TRUE(memo.FoundShown());
    EXPECT_TRUE(memo.FoundAtCaret());
    const QTextBlock b = memo.document()->firstBlock();
    bool painted = false;
    // The hit is recognised by its background colour alone. The flag set in the loop makes the
    // test fail when no range has that colour, as the expectations inside would then not run at
    // all.
    for (const QTextLayout::FormatRange &r : b.layout()->formats())
        if (r.format.background().color() == RgbColour(FoundBackRgb)) {
            EXPECT_EQ(r.start, 3); // after the emoji's two units and the space
            EXPECT_EQ(r.length, 4);
            painted = true;
        }
    EXPECT_TRUE(painted);
    // With true the paint is exchanged for a real selection of the same characters, so the user
    // can go on from the hit.
    memo.ClearFound(true);
    EXPECT_FALSE(memo.FoundShown());
    EXPECT_EQ(memo.SelStart(), 2);
    EXPECT_EQ(memo.SelLength(), 4);

    // An empty hit has nothing to paint; it only moves the caret.
    memo.ShowFound(10, 0);
    EXPECT_FALSE(memo.FoundShown());
    EXPECT_EQ(memo.SelStart(), 10);

    // Without formatting there are no ranges to paint in, so the same hit comes out as a selection
    // of four characters.
    memo.SetFormatted(false);
    memo.ShowFound(2, 4);
    EXPECT_FALSE(memo.FoundShown());
    EXPECT_EQ(memo.SelLength(), 4);
}

TEST_F(MemoFixture, RevealAtCursorShowsTheCaretParagraphsMarks)
{
    memo.SetRevealAtCursor(true);
    memo.SetText(QStringLiteral("*one*\n*two*"));
    memo.setFocus();
    QApplication::processEvents();
    QTextCursor c(memo.document());
    // The second paragraph begins at unit 6, after five units and the line break, so 8 stands
    // between its t and w, inside the italic word.
    c.setPosition(8);
    memo.setTextCursor(c);
    // The marks follow the caret after a short delay and not within the cursor change, so the
    // colours are read only after a wait.
    QTest::qWait(250);
    EXPECT_EQ(memo.LastCaretParagraph(), 1);
    // Looks for a range that covers exactly the first unit of the paragraph, which is the opening
    // star. If there is none, the invalid colour returned is opaque, so it cannot pass for the
    // hidden star that is expected to have alpha 0.
    auto starColour = [&](int block) {
        const QTextBlock b = memo.document()->findBlockByNumber(block);
        for (const QTextLayout::FormatRange &r : b.layout()->formats())
            if (r.start == 0 && r.length == 1)
                return r.format.foreground().color();
        return QColor();
    };
    EXPECT_EQ(starColour(1), RgbColour(MarkGreyRgb));
    EXPECT_EQ(starColour(0).alpha(), 0);
}

// With formatting off, stars already in the text stay as plain characters, while markup that is
// pasted comes in as its words only: " **b**" at the end adds " b".
TEST_F(MemoFixture, UnformattedControlShowsPlainMarkup)
{
    memo.SetFormatted(false);
    memo.SetText(QStringLiteral("*plain*"));
    EXPECT_TRUE(memo.document()->firstBlock().layout()->formats().isEmpty());
    memo.SetSelStart(7);
    memo.PasteAsWords(QStringLiteral(" **b**"), true);
    EXPECT_EQ(memo.Text(), QStringLiteral("*plain* b"));
}

// Typed text, one character a key; QTest's own clicks know ASCII only.
void TypeKeys(QWidget *w, const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A surrogate pair goes out as one key press carrying both units, as an input system would
        // deliver an emoji. A lone half is sent by itself.
        const qsizetype n = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        const QString ch = s.mid(i, n);
        i += n - 1;
        // The key code is 0 because only the text of the event matters here. A press is followed
        // by its release, and both are handled before the next character is sent.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, ch);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

// Units 0 to Size of T at which a caret may stand (not inside a pair).
int CaretAt(const QString &t, int p)
{
    // In a text that begins with an emoji, 1 is moved back to 0. Both ends of the text are left as
    // they are, since no pair can lie across them; that also keeps the two index reads in range.
    if (p > 0 && p < t.size() && t[p - 1].isHighSurrogate() && t[p].isLowSurrogate())
        --p;
    return p;
}

QString RawText(const QTextEdit &e)
{
    QString raw = e.document()->toRawText();
    raw.replace(QChar(0x2029), u'\n');
    return raw;
}

// Holds the layout that the control updates piece by piece against one computed afresh from its
// whole text. The size is asserted first because the loop reads the control's list at the indexes
// of the fresh one.
void ExpectLayoutOf(const TZadadazeruMemo &memo)
{
    const TParaInfos want = ParagraphLayout(memo.Text());
    const TParaInfos &got = memo.LastLayout();
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].Start, want[i].Start) << i;
        EXPECT_EQ(got[i].Length, want[i].Length) << i;
        EXPECT_EQ(got[i].Kind, want[i].Kind) << i;
    }
}

// Every kind of edit, at random: the control's copy of its text stays the
// document's, its character positions stay those counted over the whole
// text, and the timed restyle leaves the layout of the whole text.
TEST_F(MemoFixture, RandomEditingKeepsTextPositionsAndLayoutExact)
{
    // A fixed seed repeats the same run of edits, so the step and operation in the trace are
    // enough to find a failure again.
    std::mt19937 rng(5);
    auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Eight units for seven characters. A draw from 0 to 6 cannot hit the low half of the closing
    // emoji, and a draw of 6 takes the high half, to which the loop below adds its partner.
    const QString typed = U("ab *_{\xF0\x9F\x98\x80");
    memo.SetText(U("Intro with *marks* and \xF0\x9F\x98\x80 here.\n* * *\nAfter the break **bold** text.\n"
                   "#> Heading\n-> centred <-\nlast {blue}words{/blue}"));
    for (int step = 0; step < 500; ++step) {
        const QString before = memo.Text();
        const int size = int(before.size());
        const int op = roll(12);
        SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
        switch (op) {
        case 0:
        // Operation 0 sets a bare caret and operation 1 a selection of up to seven units. Both
        // ends are moved out of pairs first, so the keys and pastes in later steps start from
        // places a user could reach.
        case 1: {
            const int a = CaretAt(before, roll(size + 1));
            const int b = op == 0 ? a : CaretAt(before, qMin(size, a + roll(8)));
            QTextCursor c(memo.document());
            c.setPosition(a);
            c.setPosition(b, QTextCursor::KeepAnchor);
            memo.setTextCursor(c);
            break;
        }
        case 2: {
            QString keys;
            for (int i = roll(4); i >= 0; --i) {
                const int k = roll(int(typed.size()) - 1);
                keys += typed[k];
                if (typed[k].isHighSurrogate())
                    keys += typed[k + 1];
            }
            TypeKeys(&memo, keys);
            break;
        }
        case 3:
            QTest::keyClick(&memo, Qt::Key_Backspace);
            break;
        case 4:
            QTest::keyClick(&memo, Qt::Key_Delete);
            break;
        case 5:
            QTest::keyClick(&memo, Qt::Key_Return);
            break;
        case 6:
            memo.PasteAsWords(U("2*3\nmore"), false);
            break;
        case 7:
            memo.PasteAsWords(U("**in** \xF0\x9F\x98\x81"), true);
            break;
        case 8:
            // Undo and redo are drawn at any moment, including when there is nothing to take back;
            // the stack then does nothing, and the checks below must still hold.
            memo.CancelTypingFormat();
            TextUndoManager(&memo)->undo();
            break;
        case 9:
            memo.CancelTypingFormat();
            TextUndoManager(&memo)->redo();
            break;
        case 10:
            memo.ToggleTypingFormat(1);
            QTest::keyClicks(&memo, QStringLiteral("it"));
            break;
        default:
            memo.DoRestyle(false, -1, -1);
            ExpectLayoutOf(memo);
            break;
        }
        QApplication::processEvents();
        const QString raw = RawText(memo);
        // Asserted, not just expected: the positions compared next are counted in this raw text
        // and would mean nothing if the control held a different one.
        ASSERT_EQ(memo.Text(), raw);
        const QTextCursor c = memo.textCursor();
        // Utf16ToChar takes a position counted from one and returns characters counted from zero,
        // while cursor positions start at zero, hence the added 1.
        EXPECT_EQ(memo.SelStart(), Utf16ToChar(raw, c.selectionStart() + 1));
        EXPECT_EQ(memo.SelLength(), Utf16ToChar(raw, c.selectionEnd() + 1) - Utf16ToChar(raw, c.selectionStart() + 1));
    }
}

// Edits the restyle does not see as they happen, then the timed restyle:
// it styles exactly the paragraphs that a comparison of the whole old and
// new paragraph lists finds changed, and keeps the whole text's layout.
TEST_F(MemoFixture, TimedRestyleStylesWhatTheWholeComparisonFinds)
{
    std::mt19937 rng(3);
    auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // These lines are chosen to fall into different paragraph kinds, including empty, blank and
    // bare mark lines. The small pieces in the string below then break, join and spoil their
    // marks, so that kinds change as well as words.
    const QStringList lines = {QString(),           QStringLiteral("  "),          QStringLiteral("* * *"),
                               QStringLiteral("#"), QStringLiteral("-> mid <-"),   QStringLiteral("-> right ->"),
                               QStringLiteral("<- flush"), QStringLiteral("#> Head"), DividerLine(),
                               QStringLiteral("plain words"), QStringLiteral("*it* and **bold**")};
    const QString bits = QStringLiteral("\n\n* #-><ab");
    QString start;
    for (int i = 0; i < 40; ++i)
        start += lines[roll(int(lines.size()))] + (i < 39 ? QStringLiteral("\n") : QString());
    memo.SetText(start);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // Text and layout are saved together before the edits, because the old paragraph starts
        // can only be read against the old text.
        const QString oldText = memo.Text();
        const TParaInfos oldLayout = memo.LastLayout();
        int fromPos = -1, toPos = -1;
        for (int e = roll(3); e >= 0; --e) {
            const int size = memo.TextLength();
            const int p = roll(size + 1), len = roll(qMin(6, size - p) + 1);
            QString ins;
            for (int i = roll(5); i > 0; --i)
                ins += bits[roll(int(bits.size()))];
            if (roll(4) == 0)
                ins += lines[roll(int(lines.size()))];
            ASSERT_TRUE(ReplaceRange16(&memo, p, len, ins, false));
            // Half of the time the restyle is told where the last edit lay, otherwise -1 says that
            // no place is known. Earlier edits of the same round lie outside the given range, so
            // the restyle has to find those by comparison.
            fromPos = roll(2) ? p : -1;
            toPos = fromPos < 0 ? -1 : p + int(ins.size());
        }
        const QString newText = memo.Text();
        const TParaInfos want = ParagraphLayout(newText);
        int head = 0, tail = 0;
        const int nNew = int(want.size()), nOld = int(oldLayout.size());
        // Starts are left out of the comparison, since an edit further up shifts them without
        // changing how the paragraph looks. The kind is compared in addition to the words.
        auto same = [&](int ni, int oi) {
            return newText.mid(want[ni].Start, want[ni].Length) == oldText.mid(oldLayout[oi].Start, oldLayout[oi].Length) &&
                   want[ni].Kind == oldLayout[oi].Kind;
        };
        // With a known place, a paragraph counts as unchanged only if it ends at or before the
        // edit, even if its text compares equal. Replacing a letter by the same letter must still
        // style its paragraph.
        while (head < nNew && head < nOld && (fromPos < 0 || fromPos >= want[head].Start + want[head].Length) &&
               same(head, head))
            ++head;
        // The tail is limited to what the head has left over in both lists, so no paragraph is
        // counted twice. If three equal empty paragraphs become four, the head takes three, the
        // tail none, and only paragraph 3 is styled.
        while (tail < nNew - head && tail < nOld - head && (toPos < 0 || want[nNew - 1 - tail].Start >= toPos) &&
               same(nNew - 1 - tail, nOld - 1 - tail))
            ++tail;
        const int passes = memo.StylePasses();
        memo.DoRestyle(false, fromPos, toPos);
        ExpectLayoutOf(memo);
        // With five new paragraphs, a head of 2 and a tail of 2, the range is paragraph 2 alone.
        // When whole paragraphs were only removed, head and tail can cover the new list
        // completely; the range is then empty and no pass may be made.
        if (head <= nNew - tail - 1) {
            EXPECT_EQ(memo.StylePasses(), passes + 1);
            EXPECT_EQ(memo.LastStyledFirst(), head);
            EXPECT_EQ(memo.LastStyledLast(), nNew - tail - 1);
        } else {
            EXPECT_EQ(memo.StylePasses(), passes);
        }
    }
}

// Backspace and Delete with marks hidden leave exactly what the protected
// deletion says of the whole text, wherever the caret or selection stands
// (nothing of it is taken for typing); where it declines, the key does what
// it does in a plain text edit.
TEST_F(MemoFixture, ProtectedKeysAgreeWithTheWholeTextRule)
{
    const QString text = U("First *one* line\n**Bold** start and end **x**\n\n* * *\n"
                           "After {blue}blue{/blue} and \xF0\x9F\x98\x80 _u_\n#> Head *it*\nlast");
    // The position just past the last unit gives the number of characters in the text, which
    // bounds the loop over starts.
    const int chars = Utf16ToChar(text, int(text.size()) + 1);
    QTextEdit plain;
    plain.setAcceptRichText(false);
    for (const bool back : {true, false}) {
        for (const int len : {0, 1, 3}) {
            for (int p = 0; p + len <= chars; ++p) {
                SCOPED_TRACE(testing::Message() << (back ? "backspace" : "delete") << " at " << p << " over " << len);
                memo.SetText(text);
                memo.SelectAfterEdit(p, len);
                QString want;
                int caret = 0;
                const bool ruled = ProtectedDelete(text, p, len, back, want, caret);
                if (!ruled) {
                    plain.setPlainText(text);
                    QTextCursor c(plain.document());
                    // CharToUtf16 counts its result from one, so 1 is taken off for the cursor.
                    c.setPosition(CharToUtf16(text, p) - 1);
                    c.setPosition(CharToUtf16(text, p + len) - 1, QTextCursor::KeepAnchor);
                    plain.setTextCursor(c);
                    QTest::keyClick(&plain, back ? Qt::Key_Backspace : Qt::Key_Delete);
                    want = RawText(plain);
                    caret = Utf16ToChar(want, plain.textCursor().position() + 1);
                }
                // When the rule applies but leaves the text unchanged, only the text is checked;
                // -1 switches the caret check off.
                if (ruled && want == text)
                    caret = -1;
                QTest::keyClick(&memo, back ? Qt::Key_Backspace : Qt::Key_Delete);
                ASSERT_EQ(memo.Text(), want);
                if (caret >= 0) {
                    EXPECT_EQ(memo.SelStart(), caret);
                    EXPECT_EQ(memo.SelLength(), 0);
                }
            }
        }
    }
}

// A protected Backspace or Delete whose whole change is one mark character
// left standing (a star that still opens or closes its run, an underline
// mark beside a literal underscore) keeps it a mark; its one undo step
// brings the text back and redo gives the same again.
TEST_F(MemoFixture, ProtectedKeyResultIsKeptAsItIs)
{
    struct Case {
        const char *Name;
        const char *Text;
        int SelStart, SelLen; // characters
        bool Backspace;
        const char *Want;
        int Caret;
    } cases[] = {
        {"star left opening the run after the selection", "First *one* line", 5, 3, true, "First*ne* line", 6},
        {"star left closing the run before the selection", "First *one* line", 9, 3, false, "First *on*line", 10},
        {"star run after an emoji", "\xF0\x9F\x98\x80*it*\xF0\x9F\x98\x81", 0, 3, true, "*t*\xF0\x9F\x98\x81", 1},
        {"star run before an emoji", "\xF0\x9F\x98\x80*it*\xF0\x9F\x98\x81", 3, 3, false, "\xF0\x9F\x98\x80*i*", 3},
        {"underline mark beside a literal underscore", "a_ __bc__ d", 1, 5, true, "a__c__ d", 3},
        {"underline mark beside a literal underscore and emoji", "\xF0\x9F\x98\x80_ __bc__ \xF0\x9F\x98\x81", 1, 5,
         false, "\xF0\x9F\x98\x80__c__ \xF0\x9F\x98\x81", 3},
        {"backspace after a closing underline mark", "a __bc__ d", 8, 0, true, "a __b__ d", 7},
        {"over a space and a hidden bold mark", "x **bold** y", 1, 3, true, "x**bold** y", 3},
        {"backspace after a closing colour tag", "\xF0\x9F\x98\x80 {red}ab{/red} \xF0\x9F\x98\x81", 15, 0, true,
         "\xF0\x9F\x98\x80 {red}a{/red} \xF0\x9F\x98\x81", 14},
        {"delete before an opening colour tag", "\xF0\x9F\x98\x80 {red}ab{/red} \xF0\x9F\x98\x81", 2, 0, false,
         "\xF0\x9F\x98\x80 {red}b{/red} \xF0\x9F\x98\x81", 7},
        {"delete before an opening link tag", "go {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}here{/link} now", 3, 0, false,
         "go {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}ere{/link} now", 38},
        {"across a closing link tag", "go {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}here{/link} now", 41, 9, true,
         "go {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}her{/link}now", 48},
        {"backspace after a closing link tag before an emoji",
         "go {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}here{/link} \xF0\x9F\x98\x80", 49, 0, true,
         "go {link:aHR0cHM6Ly9leGFtcGxlLmNvbQ==}her{/link} \xF0\x9F\x98\x80", 48},
        {"backspace after a hidden tag at a paragraph start joins", "\xF0\x9F\x98\x80 *a*\n{blue}b{/blue}", 12, 0,
         true, "\xF0\x9F\x98\x80 *a*{blue}b{/blue}", 11},
        {"delete before a hidden star at a paragraph end joins", "\xF0\x9F\x98\x80 *a*\n{blue}b{/blue}", 4, 0, false,
         "\xF0\x9F\x98\x80 *a*{blue}b{/blue}", 11},
    };
    QUndoStack *stack = TextUndoManager(&memo);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        memo.SetText(U(c.Text));
        memo.SelectAfterEdit(c.SelStart, c.SelLen);
        QTest::keyClick(&memo, c.Backspace ? Qt::Key_Backspace : Qt::Key_Delete);
        Settle();
        EXPECT_EQ(memo.Text().toStdString(), std::string(c.Want));
        EXPECT_EQ(RawText(memo), memo.Text());
        EXPECT_EQ(memo.SelStart(), c.Caret);
        EXPECT_EQ(memo.SelLength(), 0);
        // A single undo must restore the starting text in full. Had an escape been added as a step
        // of its own, it would take a second one.
        stack->undo();
        Settle();
        EXPECT_EQ(memo.Text().toStdString(), std::string(c.Text));
        stack->redo();
        Settle();
        EXPECT_EQ(memo.Text().toStdString(), std::string(c.Want));
    }
}

// Pasted paragraphs read as the writer saw them: after text of a paragraph
// the first pasted line joins it and gives up its mark and TABs, which would
// otherwise show as text in mid-line; at the paragraph's visible start the
// pasted lines keep their marks and the paragraph keeps its own for the
// text that follows.
TEST_F(MemoFixture, PastedParagraphsJoinTheParagraphAtTheCaret)
{
    const struct {
        const char *Name;
        const char *Start;
        int Caret;
        const char *Pasted;
        const char *Want;
        int WantCaret;
    } cases[] = {
        {"a centred line in mid-paragraph", "one two", 4, "-> Title <-\nx ", "one Title\nx two", 12},
        {"a heading in mid-paragraph", "one two", 4, "##>> Head\nx ", "one Head\nx two", 11},
        {"an ordinary line's TABs in mid-paragraph", "one two", 4, "\tx\n\ty ", "one x\n\ty two", 9},
        {"a flush line after a flush paragraph's words", "<- ab cd", 6, "<- x\ny ", "<- ab x\ny cd", 10},
        {"one marked line in mid-paragraph", "one two", 4, "#> Head", "one Headtwo", 8},
        {"at the visible start of a flush paragraph", "<- Second scene.", 3, "#> Head\n\tMore *words* ",
         "#> Head\n<- More *words* Second scene.", 24},
        {"at the visible start of a centred paragraph", "-> Once <-", 3, "<- a\nb ", "<- a\n-> b Once <-", 10},
        {"after the paragraph's own TABs", "\t\tone", 2, "\t<- a\nb ", "\t<- a\n\t\tb one", 10},
        {"one line at a paragraph's visible start", "<- ab", 3, "-> c <-", "<- cab", 4},
        {"at a paragraph's start the marks stay", "one\ntwo", 4, "#> Head\nx ", "one\n#> Head\nx two", 14},
        {"at the start of the text the marks stay", "two", 0, "-> Title <-\nx ", "-> Title <-\nx two", 14},
        {"inside a paragraph's mark nothing is joined", "<- ab", 1, "x\ny", "<x\ny- ab", 4},
        {"inline markup in mid-paragraph is unchanged", "ab", 1, "**x**", "a**x**b", 6},
    };
    QUndoStack *stack = TextUndoManager(&memo);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        memo.SetText(U(c.Start));
        memo.SelectAfterEdit(c.Caret, 0);
        memo.PasteAsWords(U(c.Pasted), true);
        Settle();
        EXPECT_EQ(memo.Text().toStdString(), std::string(c.Want));
        EXPECT_EQ(memo.SelStart(), c.WantCaret);
        // The mark that was dropped or moved belongs to the same step as the paste, so one undo
        // returns the paragraph exactly as it was.
        stack->undo();
        Settle();
        EXPECT_EQ(memo.Text().toStdString(), std::string(c.Start));
    }
}

// The control's own edits enter the text exactly as asked, even when all
// they change is one mark character: only typing is protected.
TEST_F(MemoFixture, OwnEditsOfOneMarkCharacterAreNotEscaped)
{
    enum TEdit { eItalic, eBold, eReplace, eReplaceQuietly, eRange16, ePasteMarkup };
    struct Case {
        const char *Name;
        const char *Start;
        TEdit Edit;
        int Pos, Len; // the selection in characters; for eRange16 the range in UTF-16 units
        const char *Arg; // what eRange16 and ePasteMarkup put in
        const char *Want;
        // A negative start leaves the selection unchecked, for edits where only the resulting text
        // matters.
        int WantSelStart, WantSelLen;
    } cases[] = {
        {"italic over a literal underscore between two runs", "*x*\\_*x*b", eItalic, 3, 5, "", "*x_x*b", 2, 2},
        {"bold taken off beside a literal underscore", "***w***\\_**y**", eBold, 5, 4, "", "***w*_y**", 5, 1},
        {"replacement that adds a star", "\xF0\x9F\x98\x80 ab", eReplace, 0, 0, "", "\xF0\x9F\x98\x80 a*b", -1, -1},
        {"replacement without an undo step that adds an underscore", "ab \xF0\x9F\x98\x80", eReplaceQuietly, 0, 0,
         "", "a_b \xF0\x9F\x98\x80", -1, -1},
        {"range replaced by a brace", "\xF0\x9F\x98\x80" "ab", eRange16, 3, 0, "{", "\xF0\x9F\x98\x80" "a{b", -1, -1},
        {"markup paste of a star that closes a run", "*ab", ePasteMarkup, 3, 0, "*", "*ab*", 4, 0},
    };
    QUndoStack *stack = TextUndoManager(&memo);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        memo.SetText(U(c.Start));
        const QString want = U(c.Want);
        switch (c.Edit) {
        case eItalic:
        case eBold: {
            int ns = 0, nl = 0;
            bool changed = false;
            QString msg;
            const QString result =
                ToggleFormat(memo.Text(), c.Pos, c.Len, c.Edit == eItalic ? 1 : 2, ns, nl, changed, msg);
            // Checks the format function by itself first, so that a difference in its markup is
            // not mistaken for a change made by the control when it applies the result.
            ASSERT_EQ(result.toStdString(), std::string(c.Want));
            EXPECT_TRUE(memo.ApplyFormatEdit(result, ns, nl, false));
            break;
        }
        case eReplace:
            memo.ReplaceText(want, true);
            break;
        case eReplaceQuietly:
            memo.ReplaceText(want, false);
            break;
        case eRange16:
            EXPECT_TRUE(ReplaceRange16(&memo, c.Pos, c.Len, U(c.Arg), true));
            break;
        case ePasteMarkup:
            memo.SelectAfterEdit(c.Pos, c.Len);
            memo.PasteAsWords(U(c.Arg), true);
            break;
        }
        Settle();
        EXPECT_EQ(memo.Text().toStdString(), std::string(c.Want));
        EXPECT_EQ(RawText(memo), want);
        if (c.WantSelStart >= 0) {
            EXPECT_EQ(memo.SelStart(), c.WantSelStart);
            EXPECT_EQ(memo.SelLength(), c.WantSelLen);
        }
        // The quiet replacement makes no undo step, so there is nothing to take back. The other
        // edits must return to the start text with exactly one undo.
        if (c.Edit != eReplaceQuietly) {
            stack->undo();
            Settle();
            EXPECT_EQ(memo.Text().toStdString(), std::string(c.Start));
        }
    }
}

} // namespace
