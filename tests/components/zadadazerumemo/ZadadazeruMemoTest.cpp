// The editor control keeps its text equal to the markup through typing,
// deletion, paste, formatting commands, undo and redo; positions count code
// points at its edge; restyling touches only what changed.
#include "ZadadazeruMemo.h"

#include "MacWriting.h"

#include <QApplication>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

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
    void Put(const char *text, int selStart, int selLen = 0)
    {
        memo.SetText(U(text));
        memo.SetSelStart(selStart);
        memo.SetSelLength(selLen);
    }
    void Settle()
    {
        QApplication::processEvents();
    }
};

// One step of an edit script and what the control holds after it.
struct Step {
    const char *Op;  // type, key, select, paste, pastemarkup, toggle, typing, undo, redo
    const char *Arg; // text typed or pasted; key name; "start,len"; format bits
    const char *Markup;
    int SelStart, SelLen;
};

struct Script {
    const char *Name;
    const char *Start;
    int Caret;
    bool ShowMarks;
    std::vector<Step> Steps;
};

void RunStep(TZadadazeruMemo &memo, const Step &s)
{
    const std::string op = s.Op;
    if (op == "type") {
        QTest::keyClicks(&memo, U(s.Arg));
    } else if (op == "key") {
        const std::string k = s.Arg;
        const Qt::Key key = k == "bs"      ? Qt::Key_Backspace
                            : k == "del"   ? Qt::Key_Delete
                            : k == "left"  ? Qt::Key_Left
                            : k == "right" ? Qt::Key_Right
                                           : Qt::Key_Return;
        QTest::keyClick(&memo, key);
    } else if (op == "select") {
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
        const QString out =
            ToggleFormat(memo.Text(), memo.SelStart(), memo.SelLength(), quint32(atoi(s.Arg)), ns, nl, changed, msg);
        if (changed)
            memo.ApplyFormatEdit(out, ns, nl, true);
    } else if (op == "typing") {
        memo.ToggleTypingFormat(quint32(atoi(s.Arg)));
    } else if (op == "undo") {
        memo.CancelTypingFormat();
        TextUndoManager(&memo)->undo();
    } else if (op == "redo") {
        memo.CancelTypingFormat();
        TextUndoManager(&memo)->redo();
    }
    QApplication::processEvents();
}

TEST_F(MemoFixture, EditScriptsKeepTextEqualToMarkup)
{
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
    };
    for (const Script &sc : scripts) {
        SCOPED_TRACE(sc.Name);
        memo.SetShowMarks(sc.ShowMarks);
        Put(sc.Start, sc.Caret);
        for (const Step &st : sc.Steps) {
            SCOPED_TRACE(std::string(st.Op) + " " + st.Arg);
            RunStep(memo, st);
            EXPECT_EQ(memo.Text().toStdString(), std::string(st.Markup));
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
        ASSERT_EQ(stack->count(), 1);
        stack->undo();
        EXPECT_EQ(memo.Text(), U(c.From));
        const QTextCursor sel = memo.textCursor();
        // Undo selects what it put back.
        EXPECT_EQ(sel.selectionStart(), c.Pos);
        EXPECT_EQ(sel.selectionEnd() - sel.selectionStart(), c.Removed);
    }
}

TEST_F(MemoFixture, FormatEditWithUnchangedTextIsRefused)
{
    memo.SetText(QStringLiteral("same"));
    EXPECT_FALSE(memo.ApplyFormatEdit(QStringLiteral("same"), 0, 0, false));
    memo.setReadOnly(true);
    EXPECT_FALSE(memo.ApplyFormatEdit(QStringLiteral("other"), 0, 0, false));
    EXPECT_EQ(memo.Text(), QStringLiteral("same"));
}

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

    const int passes = memo.StylePasses();
    memo.SetLineSpacing(300);
    memo.SetShowMarks(false);
    EXPECT_EQ(memo.StylePasses(), passes);
    memo.SetComparisonHighlights({});
    EXPECT_EQ(memo.StylePasses(), passes + 1);
}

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
    memo.EndUpdateStyle(); // one too many stays harmless
    memo.BeginUpdateStyle();
    memo.SetLineSpacing(200);
    EXPECT_EQ(memo.StylePasses(), passes + 1);
    memo.EndUpdateStyle();
    EXPECT_EQ(memo.StylePasses(), passes + 2);
}

TEST_F(MemoFixture, TimedRestyleStylesOnlyTheChangedParagraph)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("Paragraph %1 with *some* words.\n").arg(i);
    memo.SetText(text);
    // Caret in paragraph 100.
    const int p100 = memo.LastLayout()[100].Start;
    QTextCursor c(memo.document());
    c.setPosition(p100 + 3);
    memo.setTextCursor(c);
    QTest::keyClicks(&memo, QStringLiteral("x"));
    // The caret's paragraph is styled at once, alone.
    EXPECT_EQ(memo.LastStyledFirst(), 0);
    EXPECT_EQ(memo.LastStyledLast(), 0);
    EXPECT_TRUE(memo.StyleTimerArmed());
    QTest::qWait(500);
    EXPECT_FALSE(memo.StyleTimerArmed());
    EXPECT_EQ(memo.LastStyledFirst(), 100);
    EXPECT_EQ(memo.LastStyledLast(), 100);
}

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
    for (const QTextLayout::FormatRange &r : b.layout()->formats())
        if (r.format.fontWeight() >= QFont::Bold && r.start + r.length > 3)
            boldSeen = true;
    EXPECT_TRUE(boldSeen);
}

TEST_F(MemoFixture, PositionsCountCodePointsAtTheEdge)
{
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

TEST_F(MemoFixture, FindHitIsPaintedAndDroppedByTheNextChange)
{
    memo.SetText(U("\xF0\x9F\x98\x80 find me here"));
    memo.ShowFound(2, 4);
    ASSERT_TRUE(memo.FoundShown());
    EXPECT_TRUE(memo.FoundAtCaret());
    const QTextBlock b = memo.document()->firstBlock();
    bool painted = false;
    for (const QTextLayout::FormatRange &r : b.layout()->formats())
        if (r.format.background().color() == RgbColour(FoundBackRgb)) {
            EXPECT_EQ(r.start, 3); // after the emoji's two units and the space
            EXPECT_EQ(r.length, 4);
            painted = true;
        }
    EXPECT_TRUE(painted);
    memo.ClearFound(true);
    EXPECT_FALSE(memo.FoundShown());
    EXPECT_EQ(memo.SelStart(), 2);
    EXPECT_EQ(memo.SelLength(), 4);

    memo.ShowFound(10, 0);
    EXPECT_FALSE(memo.FoundShown());
    EXPECT_EQ(memo.SelStart(), 10);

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
    c.setPosition(8);
    memo.setTextCursor(c);
    QTest::qWait(250);
    EXPECT_EQ(memo.LastCaretParagraph(), 1);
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

TEST_F(MemoFixture, UnformattedControlShowsPlainMarkup)
{
    memo.SetFormatted(false);
    memo.SetText(QStringLiteral("*plain*"));
    EXPECT_TRUE(memo.document()->firstBlock().layout()->formats().isEmpty());
    memo.SetSelStart(7);
    memo.PasteAsWords(QStringLiteral(" **b**"), true);
    EXPECT_EQ(memo.Text(), QStringLiteral("*plain* b"));
}

} // namespace
