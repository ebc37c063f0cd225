// The book object: text routines, setters, write protection, the change
// event, lookups by identifier and the reading helpers.
#include "nvProject.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <random>

namespace {

// Counts the change events of one book and keeps the sender of the last one. The handler captures
// this, so the counter has to stay at its address for as long as the book may fire. Attaching
// replaces whatever handler the book had.
struct EventCounter
{
    int count = 0;
    TNvProject *sender = nullptr;
    void attach(TNvProject &book)
    {
        book.OnChange = [this](TNvProject *s) {
            ++count;
            sender = s;
        };
    }
};

// With n of zero or less the loop does not run and the result is an empty string.
QString Repeat(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The lookup as a walk: story, People and Places, Research Notes, Unused
// Material, parents before children.
TNvNode *WalkFind(const TNvProject &book, const QString &id)
{
    // An empty identifier names nothing. Without this test a node whose Id is empty would match,
    // and the walk would no longer agree with FindById, which answers null for an empty string.
    if (id.isEmpty())
        return nullptr;
    // The order of this list is the rule for repeated identifiers: a match under an earlier top
    // node wins over one under a later top node, because the walk returns at its first hit.
    for (TNvNode *top : {book.RootNode, book.PeopleNode, book.ResearchNode, book.UnusedNode}) {
        QList<TNvNode *> stack{top};
        while (!stack.isEmpty()) {
            TNvNode *n = stack.takeLast();
            if (n->Id == id)
                return n;
            // Children go on the stack last to first because takeLast removes from the end. With
            // children A and B the stack receives B, then A, so A and its whole subtree are
            // visited before B. Pushing them forwards would give the wrong winner when an
            // identifier repeats.
            for (int i = n->GetChildCount() - 1; i >= 0; --i)
                stack.append(n->GetChild(i));
        }
    }
    return nullptr;
}

// Gathers the node itself and everything below it. Children are pushed first to last, so siblings
// come out in reverse and the result is not in book order. It suits callers that need the set of
// nodes and not their order.
QList<TNvNode *> Subtree(TNvNode *node)
{
    QList<TNvNode *> all;
    QList<TNvNode *> stack{node};
    while (!stack.isEmpty()) {
        TNvNode *n = stack.takeLast();
        all.append(n);
        for (TNvNode *c : n->Children)
            stack.append(c);
    }
    return all;
}

// Takes a snapshot of the four top nodes and all that hangs below them, with Unused Material first
// because it is last on the stack. The top nodes are included, so the list has at least four
// entries. Its pointers go stale once a node in it is deleted.
QList<TNvNode *> AllNodes(const TNvProject &book)
{
    QList<TNvNode *> all;
    QList<TNvNode *> stack{book.RootNode, book.PeopleNode, book.ResearchNode, book.UnusedNode};
    while (!stack.isEmpty()) {
        TNvNode *n = stack.takeLast();
        all.append(n);
        for (TNvNode *c : n->Children)
            stack.append(c);
    }
    return all;
}

} // namespace

TEST(NvProjectText, CountsWordsAsStored)
{
    // What counts as a word shows in the edge rows: a run of punctuation such as the lone full
    // stop in "a . b" adds nothing, while an emoji standing alone counts as one. A control
    // character separates words as a space does, so x, U+0001, y is two.
    const struct {
        QString text;
        int words;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("***"), 0},
        {QStringLiteral("--"), 0},
        {QStringLiteral("<- "), 0},
        {QStringLiteral("<- two words"), 2},
        {QStringLiteral("7"), 1},
        {QStringLiteral("\u00e9"), 1},
        {QStringLiteral("*emphasised*"), 1},
        {QStringLiteral("one\ttwo\nthree\r\nfour"), 4},
        {QStringLiteral("a . b"), 2},
        {QStringLiteral("\U0001F600 ok"), 2},
        {QStringLiteral("  leading and trailing  "), 3},
        {QStringLiteral("x\u0001y"), 2},
    };
    // Failures go through toStdString so that the text is printed readably, and EXPECT lets the
    // remaining rows run after a failure.
    for (const auto &c : cases)
        EXPECT_EQ(CountWords(c.text), c.words) << c.text.toStdString();
}

// The words of a text are counted again whenever the text is not the one
// counted last, however it was changed.
TEST(NvProjectText, WordCountsFollowEveryChangeOfATextAndItsTree)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    TNvNode *scene = chapter->AddScene(QStringLiteral("S"), -1);
    TNvNode *other = chapter->AddScene(QStringLiteral("T"), -1);
    other->SetText(QStringLiteral("two words"));
    // The changes build on one another and run in the order given. Replacing "all" by "a b" keeps
    // the length at 17 characters but raises the count from 4 to 5, which a check of the length
    // alone would miss. The removal of other comes last, since the pointer is dead afterwards.
    const struct {
        const char *name;
        std::function<void()> change;
    } changes[] = {
        {"set", [&] { scene->SetText(QStringLiteral("one two three")); }},
        {"put", [&] { scene->PutText(QStringLiteral("four words in all")); }},
        {"a character changed", [&] { scene->PutText(QString(scene->Text()).replace(4, 1, QLatin1Char(' '))); }},
        {"a word replaced by one as long",
         [&] { scene->PutText(QString(scene->Text()).replace(QStringLiteral("all"), QStringLiteral("a b"))); }},
        {"appended", [&] { scene->PutText(scene->Text() + QStringLiteral(" and more")); }},
        {"the first character changed", [&] { scene->PutText(QString(scene->Text()).replace(0, 1, QLatin1Char(' '))); }},
        {"the same words in a new string", [&] { scene->PutText(QString(scene->Text().constData(), scene->Text().size())); }},
        {"emptied", [&] { scene->PutText(QString()); }},
        {"a scene added", [&] { chapter->AddScene(QStringLiteral("U"), -1)->SetText(QStringLiteral("x y z")); }},
        {"a scene removed", [&] { book.DeleteNode(other); }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.name);
        (void)book.WordCount();
        // The count taken just before this call leaves a stored result behind. Without it the
        // count below would be the first one and could not show that an old result was wrongly
        // kept.
        c.change();
        // Only the texts of the chapter's children are summed, which equals the book's count
        // because neither the chapter nor the root is given a text here.
        int expected = 0;
        for (const TNvNode *n : chapter->Children)
            expected += CountWords(n->Text());
        EXPECT_EQ(book.WordCount(), expected);
        // The scene's own count is checked beside the book's, as either could go stale without the
        // other: when another scene is added or removed, the book's total changes while this
        // scene's words stay the same.
        EXPECT_EQ(scene->TextWords(), CountWords(scene->Text()));
    }
}

// The book's counts are kept from one count to the next; whatever changed
// in between, a text, where an item stands or what kind it is, they equal
// a full count of the texts.
TEST(NvProjectText, KeptBookCountsEqualAFullCountAfterEveryKindOfChange)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    TNvNode *scene = chapter->AddScene(QStringLiteral("S"), -1);
    scene->SetText(QStringLiteral("one two three"));
    // A null parent puts the note under Research Notes, so its five words stand outside both
    // counts until the note is moved into the chapter.
    TNvNode *note = book.AddNote(QStringLiteral("N"), -1, nullptr);
    note->SetText(QStringLiteral("a note of five words"));
    TNvNode *part = book.AddPart(QStringLiteral("P"), -1);
    TNvNode *aside = book.UnusedNode->AddScene(QStringLiteral("A"), -1);
    // The two counts part ways along this list. Typing in the scene makes both 6. The part's two
    // words raise only the story, to 8. The two words in Unused Material bring the other count to
    // 8 as well, and moving the six-word scene there lowers the story to 2 while the other stays
    // at 8.
    const struct {
        const char *name;
        std::function<void()> change;
    } changes[] = {
        {"a scene typed", [&] { scene->ReplaceText(3, 0, QStringLiteral(" and a half")); }},
        {"a part's text set", [&] { part->SetText(QStringLiteral("part words")); }},
        {"a scene of Unused Material typed", [&] { aside->SetText(QStringLiteral("set aside")); }},
        {"a scene moved to Unused Material", [&] { book.MoveNode(scene, book.UnusedNode, -1); }},
        {"then typed there", [&] { scene->ReplaceText(0, 0, QStringLiteral("more ")); }},
        {"a note moved into a chapter becomes a scene", [&] { book.MoveNode(note, chapter, -1); }},
        {"a chapter duplicated", [&] { book.DuplicateNode(chapter); }},
        {"a text typed in the duplicate", [&] { book.GetChapter(1)->GetChild(0)->SetText(QStringLiteral("x y")); }},
        {"the duplicate's items put in a new order",
         [&] {
             // The copy has one child at this point, because the original scene was moved out and
             // the note moved in before the chapter was duplicated. The new order therefore equals
             // the old one, and the counts must come through the call unchanged.
             TNvNode *copy = book.GetChapter(1);
             copy->Children.Rearrange({copy->GetChild(0)});
         }},
        {"a chapter deleted", [&] { book.DeleteNode(chapter); }},
        {"the book cleared", [&] { book.Clear(); }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.name);
        (void)book.WordCount();
        (void)book.ZadadazeruWords();
        // Both counts are asked for just before the change so that kept values exist for it to
        // make stale. The last change clears the book, after which the pointers captured by the
        // table must not be used.
        c.change();
        // The full count is made here with CountWords alone, independent of anything the book
        // keeps. One walk serves both totals.
        int story = 0, zadadazeru = 0;
        // People and Places and Research Notes are left out because neither total includes them.
        for (const TNvNode *top : {book.RootNode, book.UnusedNode}) {
            QList<const TNvNode *> pending{top};
            while (!pending.isEmpty()) {
                const TNvNode *n = pending.takeLast();
                const int words = CountWords(n->Text());
                // The story total takes a node of whatever kind, so long as it stands below the
                // root. The text of a part therefore counts here.
                story += top == book.RootNode ? words : 0;
                // This total goes by kind and not by place: chapters and scenes count under the
                // root and under Unused Material alike, while the words of a part or a note do
                // not.
                zadadazeru += n->Kind == nkChapter || n->Kind == nkScene ? words : 0;
                for (const TNvNode *child : n->Children)
                    pending.append(child);
            }
        }
        EXPECT_EQ(book.WordCount(), story);
        EXPECT_EQ(book.ZadadazeruWords(), zadadazeru);
    }
}

TEST(NvProjectText, LimitsTitlesToSixtyCodePoints)
{
    // Sixty is the longest title that passes unchanged. The rows place one character beyond it, a
    // space exactly on the limit, and padding around it.
    const QString sixty = Repeat(QStringLiteral("a"), 60);
    const QString emoji = QStringLiteral("\U0001F600");
    // Outer white space goes before the length is measured, so a padded title of sixty letters
    // keeps them all. The cut can leave a space at the end, which goes too: 59 letters, a space
    // and "bc" become 59 letters. Length is in code points, so sixty emoji fit although they take
    // 120 QChars.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {sixty + QStringLiteral("b"), sixty},
        {Repeat(QStringLiteral("a"), 59) + QStringLiteral(" bc"), Repeat(QStringLiteral("a"), 59)},
        {QStringLiteral("  \t") + sixty + QStringLiteral(" \n"), sixty},
        {sixty, sixty},
        {Repeat(emoji, 61), Repeat(emoji, 60)},
        {QStringLiteral("\u000bChapter\u000bOne\u000b"), QStringLiteral("Chapter One")},
        {QStringLiteral("Bell\u0007 and form\u000cfeed"), QStringLiteral("Bell and form feed")},
        {QStringLiteral("   "), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LimitTitle(c.in), c.out) << c.in.toStdString();
}

TEST(NvProjectText, CutsToCodePoints)
{
    // A text that fits comes back untouched, spaces included, as the padded row shows. Only a text
    // that is cut loses the space left at its end: "ab cd" cut to 3 is "ab " and then "ab". The
    // emoji row keeps two code points, which are four QChars, so a surrogate pair is not split.
    EXPECT_EQ(CutToCodePoints(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(CutToCodePoints(QStringLiteral("ab cd"), 3), QStringLiteral("ab"));
    EXPECT_EQ(CutToCodePoints(QStringLiteral("\U0001F600\U0001F600x"), 2), QStringLiteral("\U0001F600\U0001F600"));
    EXPECT_EQ(CutToCodePoints(QStringLiteral("  padded  "), 20), QStringLiteral("  padded  "));
}

TEST(NvProjectText, NormalisesLineEnds)
{
    // CR followed by LF is one line end, and a CR on its own is another. "\r\r\n" thus gives two,
    // the lone CR and then the pair. "\n\r" also gives two, because the pair is recognised in one
    // order only.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("a\r\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("a\rb"), QStringLiteral("a\nb")},
        {QStringLiteral("\r\r\n"), QStringLiteral("\n\n")},
        {QStringLiteral("\n\r"), QStringLiteral("\n\n")},
        {QStringLiteral("plain\n"), QStringLiteral("plain\n")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormaliseLineEndings(c.in), c.out);
}

TEST(NvProjectText, IdentifiersAreCheckedByteForByte)
{
    // A new identifier is 36 characters long in lower case with four hyphens, which is the text
    // form of a UUID without braces.
    const QString id = NewNodeId();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toLower());
    EXPECT_EQ(id.count(QLatin1Char('-')), 4);
    EXPECT_NE(NewNodeId(), id);

    // Valid identifiers have 1 to 64 characters from the ASCII letters, digits, underscore and
    // hyphen. The limits matter because a node's identifier becomes the name of its text file in
    // the content folder, where a dot or slash would change the path. An accented letter is
    // refused although it is a letter.
    const struct {
        QString id;
        bool valid;
    } cases[] = {
        {id, true},
        {QStringLiteral("root"), true},
        {QStringLiteral("A_b-9"), true},
        {Repeat(QStringLiteral("x"), 64), true},
        {QString(), false},
        {Repeat(QStringLiteral("x"), 65), false},
        {QStringLiteral("has.dot"), false},
        {QStringLiteral("../up"), false},
        {QStringLiteral("sp ace"), false},
        {QStringLiteral("\u00e9"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidNodeId(c.id), c.valid) << c.id.toStdString();
}

TEST(NvProjectBook, StartsWithFourTopNodesAndDefaults)
{
    TNvProject book;
    // The four top nodes have fixed identifiers and no parent, and only the story is exported by
    // default. Other tests rely on this, naming "unused" or "research" directly and telling a top
    // node by its null parent.
    const struct {
        TNvNode *node;
        TNvNodeKind kind;
        const char *id;
        const char *title;
        bool exported;
    } tops[] = {
        {book.RootNode, nkRoot, "root", "", true},
        {book.PeopleNode, nkPeople, "people", "People and Places", false},
        {book.ResearchNode, nkResearch, "research", "Research Notes", false},
        {book.UnusedNode, nkUnused, "unused", "Unused Material", false},
    };
    for (const auto &t : tops) {
        EXPECT_EQ(t.node->Kind, t.kind);
        EXPECT_EQ(t.node->Id, QString::fromLatin1(t.id));
        EXPECT_EQ(t.node->Title, QString::fromLatin1(t.title));
        EXPECT_EQ(t.node->IncludeInExport, t.exported);
        EXPECT_EQ(t.node->Parent(), nullptr);
        EXPECT_EQ(book.FindById(t.node->Id), t.node);
    }
    EXPECT_EQ(book.FontName, QStringLiteral("Times New Roman"));
    EXPECT_EQ(book.FontSize, 12);
    EXPECT_EQ(book.LineSpacing, 115);
    EXPECT_EQ(book.SceneBreak, QStringLiteral("***"));
    // Heading scales are percentages of descending size, and the braces are wrapped in parentheses
    // because the macro would otherwise take their commas as separate arguments.
    EXPECT_EQ(book.HeadingScales, (THeadingScales{150, 125, 100}));
    EXPECT_TRUE(book.KeepPeopleSorted);
    EXPECT_FALSE(book.Modified);
    EXPECT_FALSE(book.IsModified());
}

// Every setter: the stored value after normalisation, whether the book
// became modified, and that storing the same value again does nothing.
TEST(NvProjectBook, SettersNormaliseAndReportOnce)
{
    // One row of the table. The function stored looks at the value after normalisation, modifies
    // is the expected state of Modified, and prepare may be left out, in which case it is an empty
    // function and is skipped.
    struct Case {
        const char *name;
        std::function<void(TNvProject &)> set;
        std::function<bool(TNvProject &)> stored;
        bool modifies;
        std::function<void(TNvProject &)> prepare = {};
    };
    // Makes the chapter and scene on the first call for a book and returns the same scene
    // afterwards. The loop calls it once before the counter is attached, so the rows that use it
    // later add no events of their own.
    auto scene = [](TNvProject &b) {
        if (b.GetChapterCount() == 0)
            b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1);
        return b.GetChapter(0)->GetChild(0);
    };
    // Values out of range are pulled to the nearest limit: size 100 becomes 72, spacing 90 becomes
    // 100, and scales 300, 120, 50 become 150, 120, 100. A colour flag of 7 instead becomes 0, and
    // a blank font the default. These two rows need prepare, since the result would otherwise
    // equal the value already there and nothing would fire.
    const Case cases[] = {
        {"node title", [&](TNvProject &b) { scene(b)->SetTitle(QStringLiteral("  New title ")); },
         [&](TNvProject &b) { return scene(b)->Title == QStringLiteral("New title"); }, true},
        {"node text", [&](TNvProject &b) { scene(b)->SetText(QStringLiteral("a\r\nb\rc")); },
         [&](TNvProject &b) { return scene(b)->Text() == QStringLiteral("a\nb\nc") && scene(b)->TextDirty; }, false},
        {"node notes", [&](TNvProject &b) { scene(b)->SetNotes(QStringLiteral("n\r\n")); },
         [&](TNvProject &b) { return scene(b)->Notes == QStringLiteral("n\n") && scene(b)->NotesDirty; }, false},
        {"export flag", [&](TNvProject &b) { scene(b)->SetIncludeInExport(false); },
         [&](TNvProject &b) { return !scene(b)->IncludeInExport; }, true},
        {"colour flag out of range", [&](TNvProject &b) { scene(b)->SetColourFlag(7); },
         [&](TNvProject &b) { return scene(b)->ColourFlag == 0; }, true, [&](TNvProject &b) { scene(b)->PutColourFlag(3); }},
        {"book title kept as given", [](TNvProject &b) { b.SetTitle(QStringLiteral(" Spaced ")); },
         [](TNvProject &b) { return b.Title == QStringLiteral(" Spaced "); }, true},
        {"author", [](TNvProject &b) { b.SetAuthor(QStringLiteral("Ann")); },
         [](TNvProject &b) { return b.Author == QStringLiteral("Ann"); }, true},
        {"author contact", [](TNvProject &b) { b.SetAuthorContact(QStringLiteral("a\r\nb")); },
         [](TNvProject &b) { return b.AuthorContact == QStringLiteral("a\nb"); }, true},
        {"blank font", [](TNvProject &b) { b.SetFontName(QStringLiteral("  ")); },
         [](TNvProject &b) { return b.FontName == QStringLiteral("Times New Roman"); }, true,
         [](TNvProject &b) { b.FontName = QStringLiteral("Arial"); }},
        {"font size", [](TNvProject &b) { b.SetFontSize(100); }, [](TNvProject &b) { return b.FontSize == 72; }, true},
        {"line spacing", [](TNvProject &b) { b.SetLineSpacing(90); },
         [](TNvProject &b) { return b.LineSpacing == 100; }, true},
        {"scene break", [](TNvProject &b) { b.SetSceneBreak(QStringLiteral("  # ")); },
         [](TNvProject &b) { return b.SceneBreak == QStringLiteral("#"); }, true},
        {"blank scene break", [](TNvProject &b) { b.SetSceneBreak(QStringLiteral(" ")); },
         [](TNvProject &b) { return b.SceneBreak.isEmpty(); }, true},
        {"heading scales", [](TNvProject &b) { b.SetHeadingScales({300, 120, 50}); },
         [](TNvProject &b) { return b.HeadingScales == THeadingScales{150, 120, 100}; }, true},
        {"captions", [](TNvProject &b) { b.SetPictureCaptions(true); },
         [](TNvProject &b) { return b.PictureCaptions; }, true},
        {"colours", [](TNvProject &b) { b.SetExportColours(true); }, [](TNvProject &b) { return b.ExportColours; }, true},
        {"title page", [](TNvProject &b) { b.SetTitlePage(true); }, [](TNvProject &b) { return b.TitlePage; }, true},
        {"people sorted", [](TNvProject &b) { b.SetKeepPeopleSorted(false); },
         [](TNvProject &b) { return !b.KeepPeopleSorted; }, true},
        {"flag name", [](TNvProject &b) { b.SetFlagName(2, QStringLiteral("Urgent")); },
         [](TNvProject &b) { return b.FlagName(2) == QStringLiteral("Urgent"); }, true},
        {"folded ids", [](TNvProject &b) { b.SetFoldedIds(QStringLiteral("x y")); },
         [](TNvProject &b) { return b.FoldedIds == QStringLiteral("x y"); }, true},
        {"writing day", [](TNvProject &b) { b.StartDay(QStringLiteral("2024-01-02"), 5); },
         [](TNvProject &b) { return b.DayStart == QStringLiteral("2024-01-02") && b.DayStartWords == 5; }, true},
        {"last selected", [&](TNvProject &b) { b.SetLastSelectedId(scene(b)->Id); },
         [&](TNvProject &b) { return b.LastSelectedId == scene(b)->Id; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TNvProject book;
        scene(book);
        if (c.prepare)
            c.prepare(book);
        // Building the scene may have left dirty flags set. They are cleared so that the rows for
        // text and notes prove that the setter itself raised the flag.
        for (TNvNode *n : AllNodes(book)) {
            n->PutTextDirty(false);
            n->PutNotesDirty(false);
        }
        // This comes after prepare, which may have modified the book, and before the counter is
        // attached, so that only the setter is measured.
        book.Modified = false;
        EventCounter events;
        events.attach(book);
        c.set(book);
        EXPECT_TRUE(c.stored(book));
        // Text and notes are the two rows that expect false here: they mark the node dirty and
        // leave Modified alone.
        EXPECT_EQ(book.Modified, c.modifies);
        EXPECT_GE(events.count, 1);
        EXPECT_EQ(events.sender, &book);
        // The second call passes the raw value again, not the stored one. A setter must therefore
        // normalise before it compares: 100 is first brought to 72, found equal to the stored 72,
        // and dropped. Comparing the raw 100 with 72 would fire once more.
        const int after = events.count;
        c.set(book);
        EXPECT_EQ(events.count, after) << "the same value again fires no event";
    }
}

// The kind is checked before anything is stored, so on a note or a note folder the call changes
// neither the flag nor Modified and stays silent.
TEST(NvProjectBook, ColourFlagsOnlyForChaptersAndScenes)
{
    TNvProject book;
    TNvNode *note = book.AddNote(QStringLiteral("N"), -1, nullptr);
    TNvNode *folder = book.AddNoteFolder(QStringLiteral("F"), -1, nullptr);
    book.Modified = false;
    EventCounter events;
    events.attach(book);
    note->SetColourFlag(3);
    folder->SetColourFlag(3);
    EXPECT_EQ(note->ColourFlag, 0);
    EXPECT_EQ(folder->ColourFlag, 0);
    EXPECT_EQ(events.count, 0);
    EXPECT_FALSE(book.Modified);
}

TEST(NvProjectBook, FlagNamesFallBackToDefaults)
{
    TNvProject book;
    // A name equal to the default is stored as an empty string, and FlagName fills the default in
    // when it reads. The comparison minds case, so "green" is a name of its own and is stored.
    book.SetFlagName(1, QStringLiteral("Green"));
    EXPECT_TRUE(book.FlagNames[1].isEmpty());
    EXPECT_EQ(book.FlagName(1), QStringLiteral("Green"));
    book.SetFlagName(1, QStringLiteral("green"));
    EXPECT_EQ(book.FlagNames[1], QStringLiteral("green"));
    // Flags with a name run from 1 to 6. Setting 0 or 7 is ignored, and reading either gives an
    // empty string.
    book.SetFlagName(0, QStringLiteral("x"));
    book.SetFlagName(7, QStringLiteral("x"));
    EXPECT_EQ(book.FlagName(0), QString());
    EXPECT_EQ(book.FlagName(7), QString());
    EXPECT_EQ(book.FlagName(6), QStringLiteral("Orange"));
}

TEST(NvProjectBook, LastSelectedIdMustExist)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    const QString id = chapter->Id;
    book.SetLastSelectedId(id);
    // The identifier was good when it was first stored. Once its node is deleted, storing it again
    // is refused and the earlier value "unused" stays.
    book.DeleteNode(chapter);
    book.SetLastSelectedId(QStringLiteral("unused"));
    book.SetLastSelectedId(id);
    EXPECT_EQ(book.LastSelectedId, QStringLiteral("unused"));
    // An empty string means no selection and is accepted without a lookup. It still counts as a
    // change to the book.
    book.Modified = false;
    book.SetLastSelectedId(QString());
    EXPECT_TRUE(book.LastSelectedId.isEmpty());
    EXPECT_TRUE(book.Modified);
}

// While the book is locked or saving is suspended every setter does nothing
// and fires nothing, and every adder refuses with its own message.
TEST(NvProjectBook, WriteBlockedBookChangesNothing)
{
    for (const bool suspended : {false, true}) {
        SCOPED_TRACE(suspended ? "suspended" : "locked");
        TNvProject book;
        TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
        TNvNode *scene = chapter->AddScene(QStringLiteral("S"), -1);
        TNvNode *person = book.AddPerson(QStringLiteral("P"), -1, nullptr);
        // The tree has to be built before the flag is set, since the adders refuse afterwards.
        // Modified is reset because adding nodes sets it.
        book.Modified = false;
        (suspended ? book.SavingSuspended : book.BookLocked) = true;
        // Either flag alone is enough to block writing, which is why the loop sets only one of
        // them per round.
        EXPECT_TRUE(book.GetWriteBlocked());
        EventCounter events;
        events.attach(book);

        scene->SetTitle(QStringLiteral("x"));
        scene->SetText(QStringLiteral("x"));
        scene->ReplaceText(0, 0, QStringLiteral("x"));
        scene->SetNotes(QStringLiteral("x"));
        scene->SetIncludeInExport(false);
        scene->SetColourFlag(2);
        book.SetTitle(QStringLiteral("x"));
        book.SetAuthor(QStringLiteral("x"));
        book.SetAuthorContact(QStringLiteral("x"));
        book.SetFontName(QStringLiteral("x"));
        book.SetFontSize(20);
        book.SetLineSpacing(200);
        book.SetSceneBreak(QStringLiteral("#"));
        book.SetHeadingScales({200, 200, 200});
        book.SetPictureCaptions(true);
        book.SetExportColours(true);
        book.SetTitlePage(true);
        book.SetKeepPeopleSorted(false);
        book.SetFlagName(1, QStringLiteral("x"));
        book.SetLastSelectedId(scene->Id);
        book.SetFoldedIds(QStringLiteral("x"));
        book.StartDay(QStringLiteral("d"), 3);
        book.DeleteNode(scene);
        book.DeleteAllUnused();
        book.SetEntryPicture(person, QStringLiteral("/nowhere.png"));
        EXPECT_FALSE(book.SortPeopleAndPlaces());
        // The move to Unused Material would be allowed on a writable book, as other tests make it.
        // The answer is false here because of the block alone.
        EXPECT_FALSE(book.CanMoveTo(scene, book.UnusedNode));

        EXPECT_EQ(scene->Title, QStringLiteral("S"));
        // These three characters are the text that AddScene gives a new scene, so finding them
        // shows that neither SetText nor ReplaceText got through.
        EXPECT_EQ(scene->Text(), QStringLiteral("<- "));
        EXPECT_TRUE(scene->Notes.isEmpty());
        EXPECT_TRUE(scene->IncludeInExport);
        EXPECT_EQ(scene->ColourFlag, 0);
        EXPECT_EQ(chapter->GetChildCount(), 1);
        // A second, untouched book supplies the expected defaults, so this check keeps working
        // when a default changes.
        TNvProject fresh;
        EXPECT_EQ(book.Title, fresh.Title);
        EXPECT_EQ(book.FontName, fresh.FontName);
        EXPECT_EQ(book.FontSize, fresh.FontSize);
        EXPECT_EQ(book.LineSpacing, fresh.LineSpacing);
        EXPECT_EQ(book.SceneBreak, fresh.SceneBreak);
        EXPECT_EQ(book.HeadingScales, fresh.HeadingScales);
        EXPECT_EQ(book.KeepPeopleSorted, fresh.KeepPeopleSorted);
        EXPECT_EQ(book.FlagName(1), fresh.FlagName(1));
        EXPECT_TRUE(book.LastSelectedId.isEmpty());
        EXPECT_TRUE(book.DayStart.isEmpty());
        EXPECT_FALSE(book.Modified);
        EXPECT_EQ(events.count, 0);

        // Adders throw where setters stay silent, since they have a node to return and cannot give
        // one. AddScene is called on a node and says that the book is locked in both rounds, even
        // when saving is only suspended; the calls on the book say that it is read-only.
        const struct {
            const char *name;
            std::function<void()> add;
            const char *message;
        } adders[] = {
            {"chapter", [&] { book.AddChapter(QStringLiteral("x"), -1); }, "The book is read-only"},
            {"part", [&] { book.AddPart(QStringLiteral("x"), -1); }, "The book is read-only"},
            {"scene", [&] { chapter->AddScene(QStringLiteral("x"), -1); }, "The book is locked"},
            {"note", [&] { book.AddNote(QStringLiteral("x"), -1, nullptr); }, "The book is read-only"},
            {"note folder", [&] { book.AddNoteFolder(QStringLiteral("x"), -1, nullptr); }, "The book is read-only"},
            {"picture", [&] { book.AddPicture(QStringLiteral("x"), QStringLiteral("/a.png"), -1, nullptr); },
             "The book is read-only"},
            {"person", [&] { book.AddPerson(QStringLiteral("x"), -1, nullptr); }, "The book is read-only"},
            {"place", [&] { book.AddPlace(QStringLiteral("x"), -1, nullptr); }, "The book is read-only"},
            {"people folder", [&] { book.AddPeopleFolder(QStringLiteral("x"), -1, nullptr); }, "The book is read-only"},
            {"duplicate", [&] { book.DuplicateNode(scene); }, "The book is read-only"},
            {"move", [&] { book.MoveNode(scene, book.UnusedNode, 0); }, "The book is read-only"},
        };
        for (const auto &a : adders) {
            // The call is caught by hand because the message has to be compared as well as the
            // type. ADD_FAILURE records a missing refusal and lets the other adders run.
            try {
                a.add();
                ADD_FAILURE() << a.name << " did not refuse";
            } catch (const ENvProject &e) {
                EXPECT_EQ(e.message(), QString::fromLatin1(a.message)) << a.name;
            }
        }
        // Four top nodes and the chapter, scene and person make seven. A node added before the
        // exception was thrown would show up here.
        EXPECT_EQ(AllNodes(book).size(), 7);
        EXPECT_EQ(events.count, 0);
    }
}

TEST(NvProjectBook, TypingFiresTheEventWithoutModifying)
{
    TNvProject book;
    TNvNode *scene = book.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1);
    TNvNode *note = book.AddNote(QStringLiteral("N"), -1, nullptr);
    book.Modified = false;
    EventCounter events;
    events.attach(book);
    scene->SetText(QStringLiteral("typed"));
    note->SetNotes(QStringLiteral("typed"));
    // One event comes from the text and one from the notes. Modified stays false, yet IsModified
    // answers true because it also takes the dirty flags of the nodes into account.
    EXPECT_EQ(events.count, 2);
    EXPECT_FALSE(book.Modified);
    EXPECT_TRUE(book.IsModified());
    // Changed fires whatever its argument, so the three calls bring the count from 2 to 5. The
    // argument can set Modified but does not clear it.
    book.Changed(false);
    EXPECT_FALSE(book.Modified);
    book.Changed(true);
    EXPECT_TRUE(book.Modified);
    book.Changed(false);
    EXPECT_TRUE(book.Modified) << "Changed never clears Modified";
    EXPECT_EQ(events.count, 5);
}

// Replacing part of a text ends as SetText of the whole changed text would:
// the same text, the same dirty flag and change event, nothing for a
// replacement that changes nothing.
TEST(NvProjectBook, ReplacingPartOfATextIsSetTextOfTheWhole)
{
    // Line ends are normalised across the edges of the piece. A CR put at 3 in "one\ntwo" meets
    // the LF already there, the pair becomes one LF, and nothing has changed. In "onetwo" the same
    // CR stands alone and turns into an LF. Position 2 with length 9 in "one" covers only the "e",
    // so "e!" gives "one!".
    const struct {
        const char *Name;
        const char *Text;
        int Pos, Len;
        const char *Piece;
        const char *Want;
        int Events;
    } cases[] = {
        {"middle", "one two three", 4, 3, "2", "one 2 three", 1},
        {"insert at the end", "one", 3, 0, "\ntwo", "one\ntwo", 1},
        {"nothing changes", "one two", 4, 3, "two", "one two", 0},
        {"a CR pairs with the LF after it", "one\ntwo", 3, 0, "\r", "one\ntwo", 0},
        {"a lone CR becomes an LF", "onetwo", 3, 0, "\r", "one\ntwo", 1},
        {"a range past the end is cut to it", "one", 2, 9, "e!", "one!", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TNvProject book;
        TNvNode *scene = book.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1);
        scene->SetText(QString::fromUtf8(c.Text));
        // SetText above has raised the flag, so it is lowered here. Otherwise the last check could
        // not tell whether ReplaceText had raised it.
        scene->PutTextDirty(false);
        EventCounter events;
        events.attach(book);
        scene->ReplaceText(c.Pos, c.Len, QString::fromUtf8(c.Piece));
        EXPECT_EQ(scene->Text(), QString::fromUtf8(c.Want));
        EXPECT_EQ(events.count, c.Events);
        EXPECT_EQ(scene->TextDirty, c.Events > 0);
    }
}

// Runs of keys are kept back and written into the text when it is read:
// whatever mix of nearby and distant edits came first, every way of
// reading the text (and the parts read without writing it in) gives what
// the edits make of it one by one.
TEST(NvProjectBook, EditsKeptBackReadAsTheirText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TNvProject book;
    TNvNode *scene = book.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1);
    book.SaveAs(dir.filePath(QStringLiteral("Book.tmblproj")));
    // Reads the scene's text file straight from the disk. A file that cannot be opened gives a
    // marker instead of an empty string, so that it is not mistaken for an empty text.
    const auto onDisk = [&] {
        QFile file(book.Folder + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(none)");
    };
    // Words tells the loop to compare against the number of words instead of the text. The reader
    // of the book's words has to stand before the duplicate, because each duplicate adds a scene
    // to the story, and the book's count would then no longer equal that of this one scene.
    const struct {
        const char *Name;
        std::function<QString()> Read;
        bool Words;
    } readers[] = {
        {"the text", [&] { return scene->Text(); }, false},
        {"its words", [&] { return QString::number(scene->TextWords()); }, true},
        {"the book's words", [&] { return QString::number(book.WordCount()); }, true},
        {"a duplicate", [&] { return book.DuplicateNode(scene)->Text(); }, false},
        {"a copy pasted", [&] {
             // The copy is pasted under Unused Material, outside the story. The stream must
             // already contain the edit that was still held back when the copy began.
             QByteArray stream;
             book.CopyItemToStream(scene, stream);
             return book.PasteItemFromStream(stream, book.UnusedNode, nkScene, false)->Text();
         }, false},
        {"the save", [&] {
             book.Save();
             return onDisk();
         }, false},
    };
    // The phrase has 18 characters, so the text starts at 12600 and the caret at 6300. That leaves
    // room for edits far apart as well as side by side.
    const QString start = Repeat(QStringLiteral("Rain on the roof. "), 700);
    for (const auto &reader : readers) {
        SCOPED_TRACE(reader.Name);
        scene->SetText(start);
        // The model is a plain string that receives the same edits at once. It shows what the
        // scene should read, whatever the scene is still holding back.
        QString model = start;
        // The generator is made anew with a fixed seed for each reader, so a failing step comes up
        // again on the next run.
        std::mt19937 rng(11);
        // Gives a number from 0 to n - 1, so n must be at least 1. Callers that want the end of
        // the text as a possible position pass the size plus one.
        auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        int caret = int(model.size()) / 2;
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(step);
            int pos = caret, len = 0;
            QString piece;
            // Four of the eight values fall to the default, so about half the steps type a single
            // character at the caret. The other four each stand for a rarer kind of edit.
            switch (roll(8)) {
            case 0: // somewhere else in the text
                // Both the length and the piece stay empty, so this edit changes no text. It moves
                // the caret, and the next key lands far from the last one.
                pos = roll(int(model.size()) + 1);
                break;
            case 1: // backspace
                // With the caret at 0 the position stays 0 and the length comes out as 0, an edit
                // that removes nothing.
                pos = qMax(0, caret - 1);
                len = caret - pos;
                break;
            case 2: // a selection replaced
                // The selection is cut to what is left after the caret: with 4 characters
                // remaining and 20 rolled, the length is 4.
                len = qMin(roll(30), int(model.size()) - pos);
                piece = QStringLiteral("new");
                break;
            case 3: // a long paste
                // Seven characters repeated 700 times insert 4900 characters in a single edit.
                piece = Repeat(QStringLiteral("pasted "), 700);
                break;
            default:
                // The index runs from 0 to 4, which covers the five characters and not the
                // terminating null. Space and line feed split words, so the word readers see their
                // counts change too.
                piece = QString(QChar(u"ab .\n"[roll(5)]));
                break;
            }
            scene->ReplaceText(pos, len, piece);
            // A plain replace is enough for the model because no piece contains a CR, and so no
            // line ends need normalising.
            model.replace(pos, len, piece);
            caret = pos + int(piece.size());
            // Size, a short stretch and a single character are read after each step without
            // writing the edit into the text. This lets edits gather while their effect on
            // positions is still checked.
            ASSERT_EQ(scene->TextSize(), model.size());
            // The stretch starts up to five characters before the edit and is 20 long, so it
            // crosses the border between old text and new.
            const int from = qMax(0, pos - 5);
            ASSERT_EQ(scene->TextMid(from, 20), model.mid(from, 20));
            // At the end of the text there is no character at the caret, and QString::at must not
            // be called there.
            if (caret < model.size()) {
                ASSERT_EQ(scene->TextAt(caret), model.at(caret));
            }
            // The full reading happens in about one step out of ten. Doing it in each step would
            // write the edit in every time, and long runs of held edits would never be tested.
            if (roll(10) == 0) {
                ASSERT_EQ(reader.Read(), reader.Words ? QString::number(CountWords(model)) : model);
            }
        }
        EXPECT_EQ(scene->Text(), model);
    }
}

// A text set while an edit is kept back replaces it, edit and all.
TEST(NvProjectBook, SettingATextDropsTheEditKeptBack)
{
    TNvProject book;
    TNvNode *scene = book.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1);
    scene->SetText(QStringLiteral("one two"));
    // The edit is still held back here, since nothing has read the text. If PutText kept it, the
    // next reading would add " and a half" to "three".
    scene->ReplaceText(3, 0, QStringLiteral(" and a half"));
    scene->PutText(QStringLiteral("three"));
    EXPECT_EQ(scene->Text(), QStringLiteral("three"));
    scene->ReplaceText(5, 0, QStringLiteral(" four"));
    scene->SetText(QStringLiteral("five"));
    EXPECT_EQ(scene->Text(), QStringLiteral("five"));
    scene->ReplaceText(0, 0, QStringLiteral("six "));
    // The new text equals what the held edit makes of the old one. Whether it is seen as no change
    // or stored afresh, "six " must appear only once, and the count of 2 confirms it.
    scene->SetText(QStringLiteral("six five"));
    EXPECT_EQ(scene->Text(), QStringLiteral("six five"));
    EXPECT_EQ(scene->TextWords(), 2);
}

TEST(NvProjectBook, ClearReturnsToTheNewBook)
{
    TNvProject book;
    EventCounter events;
    events.attach(book);
    // The pointer is kept to show that Clear empties the top nodes and keeps the objects, so
    // pointers to them stay good. Those to other nodes do not.
    TNvNode *root = book.RootNode;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    const QString chapterId = chapter->Id;
    book.ResearchNode->SetText(QStringLiteral("research text"));
    book.UnusedNode->SetNotes(QStringLiteral("unused notes"));
    book.AddPerson(QStringLiteral("P"), -1, nullptr);
    book.SetFontSize(30);
    book.SetFlagName(3, QStringLiteral("Mine"));
    book.SetKeepPeopleSorted(false);
    book.PlanningNotes[pnThemes] = QStringLiteral("t");
    book.PlanningDirty = book.RegisterDirty = book.SceneDetailsDirty = book.PublicationDirty = true;
    book.HasPublication = true;
    book.Publication.Language = QStringLiteral("fr");
    book.NameDismissals.append({QStringLiteral("x"), QStringLiteral("y")});
    // The lock and the suspension are set after the setters above, which would do nothing on a
    // blocked book. They also show that Clear itself is not stopped by the block and lifts it.
    book.BookLocked = true;
    book.SavingSuspended = true;
    book.SuspendReason = QStringLiteral("why");
    book.Folder = QStringLiteral("/somewhere");
    book.LoadProblems.append(QStringLiteral("p"));
    // The earlier setters have fired already, so the total is noted here and must be the same
    // after Clear.
    const int before = events.count;

    book.Clear();
    EXPECT_EQ(events.count, before);
    // The handler belongs to whoever watches the book, and it survives Clear.
    EXPECT_TRUE(book.OnChange);
    EXPECT_EQ(book.RootNode, root);
    for (TNvNode *top : {book.RootNode, book.PeopleNode, book.ResearchNode, book.UnusedNode}) {
        EXPECT_EQ(top->GetChildCount(), 0);
        EXPECT_TRUE(top->Text().isEmpty());
        EXPECT_TRUE(top->Notes.isEmpty());
    }
    // The lookup has to forget the removed nodes, or it would hand out a pointer to a deleted one.
    // The fixed identifiers are still found.
    EXPECT_EQ(book.FindById(chapterId), nullptr);
    EXPECT_EQ(book.FindById(QStringLiteral("research")), book.ResearchNode);
    EXPECT_EQ(book.FontSize, 12);
    EXPECT_EQ(book.FlagName(3), QStringLiteral("Yellow"));
    EXPECT_TRUE(book.KeepPeopleSorted);
    EXPECT_TRUE(book.PlanningNotes[pnThemes].isEmpty());
    EXPECT_FALSE(book.HasPublication);
    EXPECT_TRUE(book.Publication.Language.isEmpty());
    EXPECT_TRUE(book.NameDismissals.isEmpty());
    EXPECT_FALSE(book.GetWriteBlocked());
    EXPECT_TRUE(book.SuspendReason.isEmpty());
    EXPECT_TRUE(book.Folder.isEmpty());
    EXPECT_TRUE(book.LoadProblems.isEmpty());
    EXPECT_FALSE(book.IsModified());
}

TEST(NvProjectBook, FoldedIdsKeepOnlyLiveNodes)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    EXPECT_EQ(book.LiveFoldedIds(), QString());
    // The string is stored as given and sorted out on reading: "gone" names no node, and the
    // double space yields an empty piece. Both are left out, and the rest keep their order with a
    // single space between them.
    book.SetFoldedIds(QStringLiteral("gone  ") + chapter->Id + QStringLiteral(" research"));
    EXPECT_EQ(book.LiveFoldedIds(), chapter->Id + QStringLiteral(" research"));
}

TEST(NvProjectBook, CountsZadadazeruAndNodeWords)
{
    TNvProject book;
    TNvNode *chapter = book.AddChapter(QStringLiteral("C"), -1);
    chapter->SetText(QStringLiteral("chapter words here"));
    chapter->AddScene(QStringLiteral("S1"), -1)->SetText(QStringLiteral("<- one two"));
    chapter->AddScene(QStringLiteral("S2"), -1)->SetText(QStringLiteral("three"));
    book.UnusedNode->AddScene(QStringLiteral("U"), -1)->SetText(QStringLiteral("set aside"));
    book.AddNote(QStringLiteral("N"), -1, nullptr)->SetText(QStringLiteral("research words"));
    chapter->GetChild(0)->SetNotes(QStringLiteral("notes never count"));
    // Three words in the chapter, two in the first scene and one in the second make 6. The scene
    // in Unused Material adds two for 8. Words in notes and in Research Notes enter neither
    // figure.
    EXPECT_EQ(chapter->WordCount(), 6);
    EXPECT_EQ(book.ZadadazeruWords(), 8);
    EXPECT_EQ(book.ResearchNode->WordCount(), 2);
}

TEST(NvProjectLookup, FindsByExactIdentifier)
{
    TNvProject book;
    // The comparison minds case, so "ROOT" does not find the node "root".
    EXPECT_EQ(book.FindById(QStringLiteral("ROOT")), nullptr);
    EXPECT_EQ(book.FindById(QString()), nullptr);
    EXPECT_EQ(book.FindById(QStringLiteral("unused")), book.UnusedNode);
    EXPECT_EQ(book.FindById(QStringLiteral("people")), book.PeopleNode);
}

// Identifiers that repeat (a hand-edited book) still answer the node the
// walk in book order meets first: story before People and Places before
// Research Notes before Unused Material, parents before children.
TEST(NvProjectLookup, RepeatedIdentifiersAnswerTheFirstInBookOrder)
{
    TNvProject book;
    TNvNode *c1 = book.AddChapter(QStringLiteral("C1"), -1);
    TNvNode *c2 = book.AddChapter(QStringLiteral("C2"), -1);
    const QString id = QStringLiteral("same");
    // The nodes are built by hand because the repeated identifier has to be given. Each of the
    // first four is placed earlier in book order than the one before, so the answer must change
    // each time, although an entry for this identifier exists already.
    auto *inUnused = new TNvNode(&book, nkScene, id);
    book.UnusedNode->Children.Add(inUnused);
    EXPECT_EQ(book.FindById(id), inUnused);
    auto *inResearch = new TNvNode(&book, nkNote, id);
    book.ResearchNode->Children.Add(inResearch);
    EXPECT_EQ(book.FindById(id), inResearch);
    auto *deep = new TNvNode(&book, nkScene, id);
    c2->Children.Add(deep);
    EXPECT_EQ(book.FindById(id), deep);
    auto *earlier = new TNvNode(&book, nkScene, id);
    c1->Children.Add(earlier);
    EXPECT_EQ(book.FindById(id), earlier);
    auto *topLevel = new TNvNode(&book, nkChapter, id);
    // Index 1 is between the two chapters. The scene in the first chapter still comes before it,
    // since a chapter's children are walked before the next chapter.
    book.RootNode->Children.Insert(1, topLevel);
    EXPECT_EQ(book.FindById(id), earlier) << "c1's scene comes before the second chapter";
    // The move takes the first chapter's scene along, to the end of the walk. The inserted chapter
    // is now the first match, and deleting it leaves the scene in the second chapter.
    book.MoveNode(c1, book.UnusedNode, 0);
    EXPECT_EQ(book.FindById(id), topLevel);
    book.DeleteNode(topLevel);
    EXPECT_EQ(book.FindById(id), deep);
    // Extract hands the chapter over without deleting it, and its scene leaves the lookup with it.
    // The caller has to delete it, and doing so must not disturb the answer again.
    book.RootNode->Children.Extract(c2);
    EXPECT_EQ(book.FindById(id), inResearch) << "a node taken out of the tree is not found";
    delete c2;
    EXPECT_EQ(book.FindById(id), inResearch);
}

// The index must answer what a walk answers after every kind of change.
TEST(NvProjectLookup, IndexFollowsEveryTreeOperation)
{
    TNvProject book;
    // The fixed seed makes a failing step number repeatable.
    std::mt19937 random(20240501);
    // Answers null for an empty list. Picks from AllNodes are never null, since the top nodes are
    // in it; picks by kind may be.
    auto pick = [&](const QList<TNvNode *> &from) -> TNvNode * {
        if (from.isEmpty())
            return nullptr;
        return from[std::uniform_int_distribution<int>(0, int(from.size()) - 1)(random)];
    };
    auto ofKinds = [&](std::initializer_list<TNvNodeKind> kinds) {
        QList<TNvNode *> found;
        for (TNvNode *n : AllNodes(book))
            if (std::find(kinds.begin(), kinds.end(), n->Kind) != kinds.end())
                found.append(n);
        return found;
    };
    // Identifiers whose nodes have been removed. They are compared with the walk and not with
    // null, because another node may carry the same identifier, or the fixed one of a top node.
    QStringList forgotten;
    for (int step = 0; step < 1000; ++step) {
        const int op = std::uniform_int_distribution<int>(0, 13)(random);
        // The value -1 appends, and up to 4 may lie beyond the end of a short list, so positions
        // out of range are exercised too.
        const int index = std::uniform_int_distribution<int>(-1, 4)(random);
        switch (op) {
        case 0:
            book.AddChapter(QStringLiteral("C"), index);
            break;
        case 1:
            if (TNvNode *c = pick(ofKinds({nkChapter, nkUnused})))
                c->AddScene(QStringLiteral("S"), index);
            break;
        case 2:
            book.AddNote(QStringLiteral("N"), index, pick(ofKinds({nkNoteFolder, nkResearch, nkChapter})));
            break;
        case 3:
            book.AddNoteFolder(QStringLiteral("F"), index, pick(ofKinds({nkNoteFolder, nkResearch})));
            break;
        case 4:
            book.AddPerson(QStringLiteral("Ann Lee"), index, pick(ofKinds({nkPeople, nkPeopleFolder})));
            book.AddPeopleFolder(QStringLiteral("Group"), index, pick(ofKinds({nkPeople, nkPeopleFolder})));
            break;
        case 5:
        case 6: {
            TNvNode *node = pick(AllNodes(book));
            TNvNode *target = pick(AllNodes(book));
            // Source and target are chosen blindly, and many pairs are not allowed, so MoveNode is
            // called only where CanMoveTo agrees.
            if (book.CanMoveTo(node, target))
                book.MoveNode(node, target, index);
            break;
        }
        case 7:
            if (TNvNode *n = pick(AllNodes(book))) {
                // The identifiers are copied before DeleteNode, because the nodes cannot be read
                // afterwards. Top nodes, which have no parent, and folders are left out of the
                // list.
                if (n->Parent() && !book.IsFolder(n))
                    for (TNvNode *gone : Subtree(n))
                        forgotten.append(gone->Id);
                book.DeleteNode(n);
            }
            break;
        case 8:
            book.DuplicateNode(pick(AllNodes(book)));
            break;
        case 9:
            book.SortPeopleAndPlaces();
            break;
        case 10:
            // Eleven of the 1000 step numbers are multiples of 97, and the operation must be drawn
            // as well. Emptying Unused Material more often would leave little there to look up.
            if (step % 97 == 0)
                book.DeleteAllUnused();
            break;
        case 11:
            // Only five step numbers qualify, so the tree can grow between the clearings.
            if (step % 211 == 0) {
                for (TNvNode *n : AllNodes(book))
                    forgotten.append(n->Id);
                book.Clear();
            }
            break;
        case 12:
            // A repeated identifier placed by hand, as a damaged file could.
            if (TNvNode *c = pick(ofKinds({nkChapter}))) {
                // The pick may be a top node, so even "root" can be repeated further down. The
                // walk then still answers the top node.
                TNvNode *other = pick(AllNodes(book));
                c->Children.Add(new TNvNode(&book, nkScene, other->Id));
            }
            break;
        case 13:
            // A subtree taken out and put back elsewhere by hand.
            if (TNvNode *n = pick(ofKinds({nkScene}))) {
                TNvNode *parent = n->Parent();
                // After this the scene belongs to no list. It is either put into another one or
                // deleted, or it would leak.
                parent->Children.Extract(n);
                // The scene is checked while it is outside the tree. Its identifier may still be
                // found on another node, so the walk decides what is right.
                EXPECT_EQ(book.FindById(n->Id), WalkFind(book, n->Id));
                if (TNvNode *c = pick(ofKinds({nkChapter, nkUnused})))
                    c->Children.Insert(0, n);
                else
                    delete n;
            }
            break;
        }
        // Nodes in the tree are looked up after each step, so a failure names the operation that
        // caused it. ASSERT stops there, as later steps would only repeat the damage.
        for (TNvNode *n : AllNodes(book))
            ASSERT_EQ(book.FindById(n->Id), WalkFind(book, n->Id)) << "step " << step;
        for (const QString &id : std::as_const(forgotten))
            ASSERT_EQ(book.FindById(id), WalkFind(book, id)) << "step " << step;
        // Each remembered identifier costs a walk of the tree in each step, so the list is emptied
        // once it passes 200.
        if (forgotten.size() > 200)
            forgotten.clear();
    }
}

TEST(NvProjectFolder, ReadsTheLockFromProjectXml)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A null xml means that no file is written, which reads as unlocked, while an empty string
    // writes an empty file, which raises. Only the value 1 on the expected root element locks. The
    // malformed row has locked="1" before the error and still raises, so the rest of the document
    // is parsed too.
    const struct {
        const char *name;
        const char *xml;
        bool locked;
        bool raises;
    } cases[] = {
        {"no file", nullptr, false, false},
        {"locked", "<zadadazeru version=\"1\" locked=\"1\"><node/></zadadazeru>", true, false},
        {"unlocked", "<zadadazeru version=\"1\"/>", false, false},
        {"other value", "<zadadazeru locked=\"yes\"/>", false, false},
        {"other root", "<novel locked=\"1\"/>", false, false},
        {"malformed", "<zadadazeru locked=\"1\"><node>", false, true},
        {"entity from a DTD",
         "<!DOCTYPE zadadazeru [<!ENTITY one \"1\">]><zadadazeru locked=\"&one;\"/>", false, true},
        {"empty", "", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The file object lives only in this block. Its destructor closes the file and writes out
        // what is buffered before BookFolderLocked opens it.
        if (c.xml) {
            QFile f(folder + QStringLiteral("/project.xml"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.xml);
        }
        if (c.raises)
            EXPECT_THROW(BookFolderLocked(folder), EInOutError);
        else
            EXPECT_EQ(BookFolderLocked(folder), c.locked);
    }
}
