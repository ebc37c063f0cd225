// Typing aids of the book editors in a shown window: a number, a full stop
// and a space at a paragraph's start make a numbered block paragraph, and
// what is typed, formatted or pasted at a hidden paragraph mark lands after
// it, in a single scene and in a combined view alike; what replaces a
// selection keeps the marks whole.
#include "MainFormFixture.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QTextBlock>
#include <QTextLayout>

namespace {

class TypingTest : public MainFormTest
{
protected:
    TNvNode *Chapter = nullptr, *First = nullptr, *Second = nullptr;

    TMainForm *Open()
    {
        TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
            TNvNode *c = b.AddChapter(QStringLiteral("Harbour"), -1);
            c->AddScene(QStringLiteral("Arrival"), -1)->SetText(QStringLiteral("<- One two."));
            c->AddScene(QStringLiteral("Inn"), -1)->SetText(QStringLiteral("<- Four five."));
        }));
        Chapter = Child(f->Project->RootNode, 0);
        First = Child(Chapter, 0);
        Second = Child(Chapter, 1);
        ShowActive(f);
        return f;
    }

    // The scene's text as saved in the book folder.
    static std::string SavedText(TMainForm *f, const TNvNode *scene)
    {
        EXPECT_TRUE(f->SaveNow(false));
        QFile file(f->Project->Folder + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    static void Caret(TZadadazeruMemo *memo, int pos)
    {
        memo->setFocus();
        Spin();
        memo->SelectAfterEdit(pos, 0);
    }
};

TEST_F(TypingTest, NumberAtAParagraphStartIndentsIt)
{
    TMainForm *f = Open();
    const struct {
        const char *what;
        QString text;
        QString typed;
        QString after;
    } table[] = {
        {"a new paragraph", "Intro\n", "1. Pack", "Intro\n\t1. Pack"},
        {"three digits", "Intro\n", "100. Go", "Intro\n\t100. Go"},
        {"four digits", "Intro\n", "1000. Go", "Intro\n1000. Go"},
        {"in the middle of a line", "Intro ", "1. Go", "Intro 1. Go"},
    };
    for (const auto &row : table) {
        First->SetText(row.text);
        f->RebuildTree(First);
        Caret(f->SceneMemo, int(row.text.size()));
        // The writer's keys come one by one, with the event loop between.
        for (const QChar c : row.typed) {
            QTest::keyClicks(f->SceneMemo, QString(c));
            Spin();
        }
        EXPECT_EQ(First->Text().toStdString(), row.after.toStdString()) << row.what;
    }

    // The Notes editor numbers its paragraphs too.
    First->SetNotes(QString());
    f->RebuildTree(First);
    Caret(f->NotesMemo, 0);
    QTest::keyClicks(f->NotesMemo, QStringLiteral("2. "));
    Spin();
    QTest::keyClicks(f->NotesMemo, QStringLiteral("Rain"));
    Spin();
    EXPECT_EQ(First->Notes.toStdString(), "\t2. Rain");
}

TEST_F(TypingTest, TextAtAHiddenFirstLineMarkLandsAfterIt)
{
    TMainForm *f = Open();
    f->RebuildTree(First);
    Caret(f->SceneMemo, 0);
    QTest::keyClicks(f->SceneMemo, QStringLiteral("So "));
    Spin();
    EXPECT_EQ(First->Text().toStdString(), "<- So One two.");

    // Bold chosen there formats the words typed after the mark.
    Caret(f->SceneMemo, 0);
    QTest::keyClick(f->SceneMemo, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(f->SceneMemo, QStringLiteral("Yes"));
    Spin();
    EXPECT_EQ(First->Text().toStdString(), "<- **Yes**So One two.");

    // A paste there too.
    QGuiApplication::clipboard()->setText(QStringLiteral("Then "));
    Caret(f->SceneMemo, 0);
    QTest::keyClick(f->SceneMemo, Qt::Key_V, Qt::ControlModifier);
    Spin();
    EXPECT_EQ(First->Text().toStdString(), "<- Then **Yes**So One two.");
}

TEST_F(TypingTest, ComposedTextAtAHiddenFirstLineMarkLandsAfterIt)
{
    TMainForm *f = Open();
    // An accent composed with a dead key, or a word chosen from an input
    // method's list, comes as input method events, not as key presses.
    const struct {
        const char *what;
        QStringList preedits; // shown while composing, one event each
        QString commit;
    } table[] = {
        {"committed at once", {}, QStringLiteral("\u00E9")},
        {"composed first", {QStringLiteral("\u00B4")}, QStringLiteral("\u00E9")},
    };
    for (const auto &row : table) {
        First->SetText(QStringLiteral("<- One two."));
        f->RebuildTree(First);
        Caret(f->SceneMemo, 0);
        for (const QString &preedit : row.preedits) {
            QInputMethodEvent composing(preedit, {});
            QApplication::sendEvent(f->SceneMemo, &composing);
            Spin();
        }
        QInputMethodEvent done;
        done.setCommitString(row.commit);
        QApplication::sendEvent(f->SceneMemo, &done);
        Spin();
        EXPECT_EQ(First->Text().toStdString(), "<- \u00E9One two.") << row.what;
    }
}

TEST_F(TypingTest, TextAtTheStartOfASceneInACombinedViewLandsAfterItsMark)
{
    TMainForm *f = Open();
    f->RebuildTree(Chapter);
    ASSERT_TRUE(f->CombinedShown);
    const int second = int(f->SceneMemo->Text().indexOf(QStringLiteral("<- Four")));
    Caret(f->SceneMemo, second);
    QTest::keyClicks(f->SceneMemo, QStringLiteral("And "));
    Spin();
    EXPECT_EQ(Second->Text().toStdString(), "<- And Four five.");
    EXPECT_EQ(First->Text().toStdString(), "<- One two.");
    EXPECT_TRUE(f->CombinedShown);
}

// Return inside a centred title or an italic phrase gives two paragraphs
// that keep their look, with no mark left showing as text.
TEST_F(TypingTest, ReturnKeepsTheMarksOfTheParagraphItSplits)
{
    TMainForm *f = Open();
    const struct {
        const char *what;
        QString text;
        int caret;
        QString typed;
        QString want;
    } table[] = {
        {"a centred title", "-> The Title <-", 10, "x", "-> The Tit <-\n-> xle <-"},
        {"after the title's words", "-> The Title <-", 12, "Then.", "-> The Title <-\nThen."},
        {"an italic phrase", "<- One *slanted words* here.", 16, "x", "<- One *slanted* \n*xwords* here."},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        First->SetText(row.text);
        f->RebuildTree(First);
        Caret(f->SceneMemo, row.caret);
        QTest::keyClick(f->SceneMemo, Qt::Key_Return);
        QTest::keyClicks(f->SceneMemo, row.typed);
        Spin();
        EXPECT_EQ(First->Text().toStdString(), row.want.toStdString());
        EXPECT_EQ(SavedText(f, First), row.want.toStdString());
    }
}

// Words typed after Bold with only a caret undo in one step, as plain
// typing does: no plain or half-styled word is left behind.
TEST_F(TypingTest, WordsTypedInBoldUndoInOneStep)
{
    TMainForm *f = Open();
    f->RebuildTree(First);
    Caret(f->SceneMemo, 7);
    f->BoldItem->trigger();
    QTest::keyClicks(f->SceneMemo, QStringLiteral("Yes and"));
    Spin();
    ASSERT_EQ(First->Text().toStdString(), "<- One **Yes and**two.");
    f->UndoItem->trigger();
    Spin();
    EXPECT_EQ(First->Text().toStdString(), "<- One two.");
    f->RedoItem->trigger();
    Spin();
    EXPECT_EQ(First->Text().toStdString(), "<- One **Yes and**two.");
}

// What replaces a selection that holds half of a hidden mark, or runs over
// a paragraph break, comes after the selection is taken out as Delete takes
// it, so that no half of a mark is left behind as text; one undo gives the
// text back as it was.
TEST_F(TypingTest, ReplacingASelectionKeepsItsMarksWhole)
{
    TMainForm *f = Open();
    enum TAction { aType, aCompose, aPaste, aCut, aReturn };
    const QString italic = QStringLiteral("<- One *slanted words* here.");
    const QString title = QStringLiteral("-> The Title <-\nBody text.");
    const QString plain = QStringLiteral("Plain one.\nPlain two.");
    const struct {
        const char *what;
        QString text;
        int start, len;
        TAction action;
        QString want;
        std::string cut = {}; // the words a cut leaves on the clipboard
    } table[] = {
        // "rds* he": the closing mark of the italic words in the middle.
        {"typed over half an italic phrase", italic, 18, 7, aType, "<- One *slanted wo*xyzre."},
        {"composed over half an italic phrase", italic, 18, 7, aCompose, "<- One *slanted wo*\u00E9re."},
        {"pasted over half an italic phrase", italic, 18, 7, aPaste, "<- One *slanted wo*yyre."},
        {"cut from half an italic phrase", italic, 18, 7, aCut, "<- One *slanted wo*re.", "rds he"},
        // "le <-\nBo": the end of a centred title and the start of the next
        // paragraph, which joins the title as with Delete.
        {"typed over a paragraph break", title, 11, 8, aType, "-> The Titlxyzy text. <-"},
        {"composed over a paragraph break", title, 11, 8, aCompose, "-> The Titl\u00E9y text. <-"},
        {"pasted over a paragraph break", title, 11, 8, aPaste, "-> The Titlyyy text. <-"},
        {"cut over a paragraph break", title, 11, 8, aCut, "-> The Titly text. <-", "e\nBod"},
        {"Return over a paragraph break", title, 11, 8, aReturn, "-> The Titl <-\n-> y text. <-"},
        {"typed over a break between plain paragraphs", plain, 6, 8, aType, "Plain xyzin two."},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        First->SetText(row.text);
        f->RebuildTree(First);
        f->SceneMemo->setFocus();
        Spin();
        f->SceneMemo->SelectAfterEdit(row.start, row.len);
        QGuiApplication::clipboard()->setText(QStringLiteral("yy"));
        switch (row.action) {
        case aType:
            QTest::keyClicks(f->SceneMemo, QStringLiteral("xyz"));
            break;
        case aCompose: {
            // An accent from an input method comes as its own event.
            QInputMethodEvent composed;
            composed.setCommitString(QStringLiteral("\u00E9"));
            QApplication::sendEvent(f->SceneMemo, &composed);
            break;
        }
        case aPaste:
            QTest::keyClick(f->SceneMemo, Qt::Key_V, Qt::ControlModifier);
            break;
        case aCut:
            QTest::keyClick(f->SceneMemo, Qt::Key_X, Qt::ControlModifier);
            break;
        case aReturn:
            QTest::keyClick(f->SceneMemo, Qt::Key_Return);
            break;
        }
        Spin();
        EXPECT_EQ(First->Text().toStdString(), row.want.toStdString());
        if (row.action == aCut) {
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), row.cut);
        }
        EXPECT_EQ(SavedText(f, First), row.want.toStdString());

        QTest::keyClick(f->SceneMemo, Qt::Key_Z, Qt::ControlModifier);
        Spin();
        EXPECT_EQ(First->Text().toStdString(), row.text.toStdString());
        QTest::keyClick(f->SceneMemo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        Spin();
        EXPECT_EQ(First->Text().toStdString(), row.want.toStdString());
        if (row.action == aType) { // the caret comes back after what was typed
            EXPECT_EQ(f->SceneMemo->SelStart(), row.want.indexOf(QStringLiteral("xyz")) + 3);
        }
    }
}

// The divider between two scenes of a combined view goes only whole: what
// is typed or pasted over a selection running through it changes neither
// scene, as Delete there does not.
TEST_F(TypingTest, ReplacingASelectionThroughADividerChangesNoScene)
{
    TMainForm *f = Open();
    const struct {
        const char *what;
        bool paste;
    } table[] = {{"typed", false}, {"pasted", true}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        First->SetText(QStringLiteral("<- One *two*."));
        Second->SetText(QStringLiteral("<- Four five."));
        f->RebuildTree(Chapter);
        ASSERT_TRUE(f->CombinedShown);
        f->SceneMemo->setFocus();
        Spin();
        const QString shown = f->SceneMemo->Text();
        const int start = int(shown.indexOf(QStringLiteral("wo*")));
        f->SceneMemo->SelectAfterEdit(start, int(shown.indexOf(QStringLiteral("our"))) - start);
        QGuiApplication::clipboard()->setText(QStringLiteral("yy"));
        if (row.paste)
            QTest::keyClick(f->SceneMemo, Qt::Key_V, Qt::ControlModifier);
        else
            QTest::keyClicks(f->SceneMemo, QStringLiteral("x"));
        Spin();
        EXPECT_EQ(First->Text().toStdString(), "<- One *two*.");
        EXPECT_EQ(Second->Text().toStdString(), "<- Four five.");
        EXPECT_EQ(f->SceneMemo->Text().toStdString(), shown.toStdString());
    }
}

// An italic word copied in the editor and pasted among italic words reads
// as italic there, not as a plain word between two italic runs.
TEST_F(TypingTest, CopiedItalicPastedAmongItalicWordsStaysOneRun)
{
    TMainForm *f = Open();
    const QString text = QStringLiteral("<- One *slanted words* here. Plain *x* y.");
    const struct {
        const char *what;
        int start, len;
        QString want;
    } table[] = {
        {"at a caret inside the italic words", 10, 0, "<- One *slxanted words* here. Plain *x* y."},
        {"over their closing mark", 18, 7, "<- One *slanted wox*re. Plain *x* y."},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        First->SetText(text);
        f->RebuildTree(First);
        f->SceneMemo->setFocus();
        Spin();
        f->SceneMemo->SelectAfterEdit(35, 3); // *x*
        f->CopyItem->trigger();
        f->SceneMemo->SelectAfterEdit(row.start, row.len);
        f->PasteItem->trigger();
        Spin();
        EXPECT_EQ(First->Text().toStdString(), row.want.toStdString());
        EXPECT_EQ(SavedText(f, First), row.want.toStdString());
        f->UndoItem->trigger();
        Spin();
        EXPECT_EQ(First->Text().toStdString(), text.toStdString());
    }
}

TEST_F(TypingTest, ALockedBookTakesNoTyping)
{
    TMainForm *f = Open();
    First->SetText(QStringLiteral("Intro\n"));
    f->RebuildTree(First);
    f->BookLockClick();
    ASSERT_TRUE(f->Project->BookLocked);
    Caret(f->SceneMemo, 6);
    QTest::keyClicks(f->SceneMemo, QStringLiteral("1. Go"));
    Spin();
    EXPECT_EQ(First->Text().toStdString(), "Intro\n");
}

} // namespace

namespace {

// The words of a scene editor's paragraphs as the writer sees them: hidden
// marks left out, italic runs as i{...}, bold as b{...}, both as bi{...}.
std::string ShownWords(TZadadazeruMemo *memo)
{
    std::string out;
    for (QTextBlock block = memo->document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block != memo->document()->firstBlock())
            out += '\n';
        const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
        const QString text = block.text();
        std::string look;
        for (int at = 0; at < text.size(); ++at) {
            QTextCharFormat f;
            for (const QTextLayout::FormatRange &r : ranges)
                if (at >= r.start && at < r.start + r.length)
                    f.merge(r.format);
            if (f.foreground().color().alpha() == 0)
                continue;
            const std::string now = std::string(f.fontWeight() >= QFont::Bold ? "b" : "") + (f.fontItalic() ? "i" : "");
            if (now != look) {
                if (!look.empty())
                    out += '}';
                if (!now.empty())
                    out += now + '{';
                look = now;
            }
            out += QString(text[at]).toStdString();
        }
        if (!look.empty())
            out += '}';
    }
    return out;
}

} // namespace

// A join of an italic paragraph end with a bold paragraph start (or a
// selection taken out between them) keeps the writer's formats: where the
// two runs' marks would run together, only the character at the seam gives
// up its look, never the whole paragraph's.
TEST_F(TypingTest, JoiningItalicToBoldKeepsTheFormats)
{
    TMainForm *f = Open();
    enum TAction { aDelete, aBackspace, aCut };
    const QString pair = QStringLiteral("<- One *slanted words*\n**Bold start** here.");
    const QString both = QStringLiteral("<- One *slanted words*\n***Both*** here.");
    const QString line = QStringLiteral("<- One *slanted* **bold words** here.");
    const struct {
        const char *what;
        QString text;
        int start, len;
        TAction action;
        QString want;
        std::string shown;
    } table[] = {
        {"Delete at the end of the italic paragraph", pair, 22, 0, aDelete,
         "<- One *slanted words*B**old start** here.", "One i{slanted words}Bb{old start} here."},
        {"Backspace at the start of the bold paragraph", pair, 23, 0, aBackspace,
         "<- One *slanted words*B**old start** here.", "One i{slanted words}Bb{old start} here."},
        // "rds*\n**Bo": from inside the italic words to inside the bold ones.
        {"a selection over the break, then Delete", pair, 18, 9, aDelete,
         "<- One *slanted wo*l**d start** here.", "One i{slanted wo}lb{d start} here."},
        {"a selection over the break, cut", pair, 18, 9, aCut,
         "<- One *slanted wo*l**d start** here.", "One i{slanted wo}lb{d start} here."},
        // "ed* **bo" between two words of one paragraph.
        {"a selection within one paragraph, then Delete", line, 13, 8, aDelete,
         "<- One *slant*l**d words** here.", "One i{slant}lb{d words} here."},
        // Italic into bold italic can be written as it is.
        {"Delete before bold italic words", both, 22, 0, aDelete,
         "<- One *slanted words**Both*** here.", "One i{slanted words}bi{Both} here."},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        First->SetText(row.text);
        f->RebuildTree(First);
        f->SceneMemo->setFocus();
        Spin();
        f->SceneMemo->SelectAfterEdit(row.start, row.len);
        switch (row.action) {
        case aDelete:
            QTest::keyClick(f->SceneMemo, Qt::Key_Delete);
            break;
        case aBackspace:
            QTest::keyClick(f->SceneMemo, Qt::Key_Backspace);
            break;
        case aCut:
            QTest::keyClick(f->SceneMemo, Qt::Key_X, Qt::ControlModifier);
            break;
        }
        Spin();
        EXPECT_EQ(First->Text().toStdString(), row.want.toStdString());
        EXPECT_EQ(ShownWords(f->SceneMemo), row.shown);
        EXPECT_EQ(SavedText(f, First), row.want.toStdString());

        QTest::keyClick(f->SceneMemo, Qt::Key_Z, Qt::ControlModifier);
        Spin();
        EXPECT_EQ(First->Text().toStdString(), row.text.toStdString());
    }
}
