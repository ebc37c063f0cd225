// Several items shown as one text: building, splitting an edited text back,
// position mapping and the clipboard text without dividers.
#include "nvCombined.h"

#include "nvMarkup.h"
#include "nvProject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a node by hand and hangs it behind the parent's existing children, so the order of calls
// is the reading order. The project comes from the parent, which therefore must not be null.
TNvNode *Place(TNvNode *parent, TNvNodeKind kind, const QString &title, const QString &text = QString())
{
    auto *node = new TNvNode(parent->Project, kind);
    node->PutTitle(title);
    node->PutText(text);
    parent->Children.Add(node);
    return node;
}

const QString D = DividerLine();
// A divider stands on its own line, so the line break before it belongs to it. The item that
// follows brings its own leading break, and S + S makes the double divider.
const QString S = QStringLiteral("\n") + D;

// Two scenes in the first chapter, a part marker, one scene and a picture
// in the second chapter.
struct Story {
    TNvProject book;
    TNvNode *ch1, *ch2, *s1, *s2, *s3, *pic;
    Story()
    {
        book.Folder = QStringLiteral("/books/Tale.tmblproj");
        ch1 = Place(book.RootNode, nkChapter, QStringLiteral("One"));
        // The CR LF counts as one line break in the combined text, which makes this item 12 + 1 +
        // 8 = 21 characters long.
        s1 = Place(ch1, nkScene, QStringLiteral("a"), QStringLiteral("First scene.\r\nIts end."));
        // The emoji is one code point but two UTF-16 units, so a mix-up of the two ways of
        // counting shows in every position after it.
        s2 = Place(ch1, nkScene, QStringLiteral("b"), QStringLiteral("Second \U0001F600 scene."));
        Place(book.RootNode, nkPart, QStringLiteral("Part two"));
        ch2 = Place(book.RootNode, nkChapter, QStringLiteral("Two"));
        s3 = Place(ch2, nkScene, QStringLiteral("c"), QStringLiteral("Third."));
        // The blanks around the title are dropped in the picture line, which is expected to read
        // as for "Map".
        pic = Place(ch2, nkPicture, QStringLiteral("  Map  "));
        pic->PutImageName(QStringLiteral("map.png"));
    }
};

// Written out by hand instead of taken from the view. The break between b and c is double because
// the chapter changes there; the part marker in between adds nothing.
QString Expected()
{
    return QStringLiteral("First scene.\nIts end.") + S + QStringLiteral("\nSecond \U0001F600 scene.") + S + S
        + QStringLiteral("\nThird.") + S + QStringLiteral("\n") + PictureLine(u"Map");
}

TEST(CombinedView, BuildsReadingOrderWithDoubleDividersBetweenChapters)
{
    Story st;
    TCombinedView view;
    ASSERT_TRUE(view.Build(st.book.RootNode));
    // Three scenes and a picture. Chapters and the part marker are not items themselves.
    ASSERT_EQ(view.Count(), 4);
    EXPECT_EQ(view.Items(0), st.s1);
    EXPECT_EQ(view.Items(3), st.pic);
    // Each flag belongs to the divider after that item and is true for a double one. The last item
    // has none after it and stays false.
    EXPECT_EQ(view.Boundaries(), (QList<bool>{false, true, false, false}));
    EXPECT_EQ(view.Text(), Expected());
    EXPECT_TRUE(view.IsPicture(3));
    EXPECT_FALSE(view.IsPicture(2));
    EXPECT_EQ(view.PictureFiles(), QStringList{QStringLiteral("/books/Tale.tmblproj/pictures/map.png")});

    TStringArray parts;
    // An unedited text must split back into one part for each item, the picture included, with its
    // line as the part.
    ASSERT_TRUE(view.Split(view.Text(), parts));
    EXPECT_EQ(parts, (QStringList{QStringLiteral("First scene.\nIts end."), QStringLiteral("Second \U0001F600 scene."),
                                  QStringLiteral("Third."), PictureLine(u"Map")}));
}

TEST(CombinedView, CollectsLeavesInsideFolders)
{
    TNvProject book;
    TNvNode *n1 = Place(book.ResearchNode, nkNote, QStringLiteral("n1"), QStringLiteral("A"));
    TNvNode *folder = Place(book.ResearchNode, nkNoteFolder, QStringLiteral("f"));
    TNvNode *n2 = Place(folder, nkNote, QStringLiteral("n2"), QStringLiteral("B"));
    TNvNode *n3 = Place(book.ResearchNode, nkNote, QStringLiteral("n3"), QStringLiteral("C"));
    // An empty folder adds neither an item nor a divider.
    Place(book.ResearchNode, nkNoteFolder, QStringLiteral("empty"));

    TCombinedView view;
    ASSERT_TRUE(view.Build(book.ResearchNode));
    ASSERT_EQ(view.Count(), 3);
    EXPECT_EQ(view.Items(0), n1);
    EXPECT_EQ(view.Items(1), n2);
    EXPECT_EQ(view.Items(2), n3);
    // Both going into the folder and coming out of it change the parent, so n2 has a double
    // divider on each side.
    EXPECT_EQ(view.Boundaries(), (QList<bool>{true, true, false}));
    EXPECT_EQ(view.Text(), QStringLiteral("A") + S + S + QStringLiteral("\nB") + S + S + QStringLiteral("\nC"));

    // This child is the note n2. A single item is no combined view: Build returns false and also
    // drops the three items of the earlier build.
    EXPECT_FALSE(view.Build(folder->Children.Items(0)));
    EXPECT_EQ(view.Count(), 0);
    EXPECT_FALSE(view.Build(nullptr));
    TStringArray parts;
    // Without a successful build no text can be split, not even an empty one.
    EXPECT_FALSE(view.Split(QString(), parts));
}

TEST(CombinedView, EmptyItemsSurviveBuildingAndSplitting)
{
    TNvProject book;
    TNvNode *ch = Place(book.RootNode, nkChapter, QStringLiteral("c"));
    Place(ch, nkScene, QStringLiteral("1"), QStringLiteral("One"));
    // An empty item leaves a blank line between its dividers, while a double divider has none.
    // With D for the divider line the text runs One, D, blank, D, D, blank, D, Four, so Split can
    // tell the two apart.
    Place(ch, nkScene, QStringLiteral("2"));
    TNvNode *ch2 = Place(book.RootNode, nkChapter, QStringLiteral("d"));
    Place(ch2, nkScene, QStringLiteral("3"));
    // The line break at the end is part of the item and must come back from Split.
    Place(ch2, nkScene, QStringLiteral("4"), QStringLiteral("Four\n"));

    TCombinedView view;
    ASSERT_TRUE(view.Build(book.RootNode));
    TStringArray parts;
    ASSERT_TRUE(view.Split(view.Text(), parts));
    EXPECT_EQ(parts, (QStringList{QStringLiteral("One"), QString(), QString(), QStringLiteral("Four\n")}));
}

// For a refused edit parts stays empty, because Split has to clear its output then.
struct EditCase {
    const char *name;
    QString edited;
    bool accepted;
    QStringList parts;
};

TEST(CombinedView, SplitRefusesChangedDividersAndPictureLines)
{
    Story st;
    TCombinedView view;
    ASSERT_TRUE(view.Build(st.book.RootNode));
    const QString t = view.Text();
    const QString one = QStringLiteral("First scene.\nIts end."), two = QStringLiteral("Second \U0001F600 scene.");
    const QString three = QStringLiteral("Third."), picture = PictureLine(u"Map");
    const qsizetype firstDivider = t.indexOf(D);
    QString shortDivider = t;
    // Takes one character out of the divider, so the line no longer matches.
    shortDivider.remove(firstDivider + 3, 1);
    QString joined = t;
    // The character before the divider is its line break. Without it the divider hangs on to the
    // end of the first item.
    joined.remove(firstDivider - 1, 1);
    QString typedDivider = t;
    typedDivider.insert(t.indexOf(u"Third."), D + QStringLiteral("\n"));
    QString singled = t;
    // The first S + S in the text is the chapter change. The earlier divider is followed by text,
    // so it cannot match.
    singled.remove(t.indexOf(S + S), S.size());
    QString doubled = t;
    // Puts a second divider line between two scenes of the same chapter, where a single one
    // belongs.
    doubled.insert(firstDivider, D + QStringLiteral("\n"));
    QString renamedPicture = t;
    renamedPicture.replace(PictureLine(u"Map"), PictureLine(u"Mop"));
    QString afterDivider = t;
    afterDivider.insert(firstDivider + D.size(), QStringLiteral("x"));
    QString crlf = t;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));

    // Edits inside an item or before the first one are taken. Dividers must keep their number,
    // kind and place and the picture line its wording, or the whole text is refused. CR LF line
    // ends are accepted and come back as plain line feeds.
    const std::vector<EditCase> cases = {
        {"unchanged", t, true, {one, two, three, picture}},
        {"text typed before the first item", QStringLiteral("New. ") + t, true,
         {QStringLiteral("New. ") + one, two, three, picture}},
        {"text inside an item", QString(t).replace(QStringLiteral("Third."), QStringLiteral("Third, edited.")), true,
         {one, two, QStringLiteral("Third, edited."), picture}},
        {"CR LF line ends", crlf, true, {one, two, three, picture}},
        {"divider one character short", shortDivider, false, {}},
        {"divider joined with the text before it", joined, false, {}},
        {"text typed right after a divider", afterDivider, false, {}},
        {"a new divider line typed", typedDivider, false, {}},
        {"double divider made single", singled, false, {}},
        {"single divider made double", doubled, false, {}},
        {"picture line changed", renamedPicture, false, {}},
        {"everything deleted", QString(), false, {}},
    };
    for (const EditCase &c : cases) {
        // Starts with an old entry, so a refusal that left the list alone would be noticed.
        TStringArray parts{QStringLiteral("stale")};
        EXPECT_EQ(view.Split(c.edited, parts), c.accepted) << c.name;
        EXPECT_EQ(parts, c.parts) << c.name;
    }
}

TEST(CombinedView, ItemStartAndLocateAgreeInCodePoints)
{
    Story st;
    TCombinedView view;
    ASSERT_TRUE(view.Build(st.book.RootNode));
    const QString t = view.Text();
    // Code point offsets of each item in the combined text.
    auto cp = [&](const QString &s) { return int(s.toUcs4().size()); };
    const int starts[3] = {0, cp(t.left(t.indexOf(u"Second"))), cp(t.left(t.indexOf(u"Third")))};
    const TNvNode *items[3] = {st.s1, st.s2, st.s3};
    for (int i = 0; i < 3; ++i) {
        int offset = -1;
        ASSERT_TRUE(view.ItemStart(items[i], offset)) << i;
        EXPECT_EQ(offset, starts[i]) << i;
    }
    int offset = -1;
    EXPECT_FALSE(view.ItemStart(st.pic, offset));
    EXPECT_FALSE(view.ItemStart(st.ch1, offset));
    // A failed lookup sets the offset to 0 instead of leaving the -1. Pictures and chapters both
    // fail: one is a line that is not text, the other is no item.
    EXPECT_EQ(offset, 0);

    struct LocateCase {
        const char *name;
        int pos;
        bool found;
        int index;
        int local;
    };
    const int secondLength = cp(QStringLiteral("Second \U0001F600 scene."));
    // The first item covers positions 0 to 21, its end included. Its line break is character 21
    // and the divider starts at 22, so 25 lies on the divider. "Second " is 7 code points and the
    // emoji 1, which gives the local position 8; in UTF-16 it would be 9.
    const std::vector<LocateCase> cases = {
        {"text start", 0, true, 0, 0},
        {"end of the first item", 21, true, 0, 21},
        {"on the divider line", 25, false, -1, 0},
        {"start of the second item", starts[1], true, 1, 0},
        {"after the emoji", starts[1] + 8, true, 1, 8},
        {"end of the second item", starts[1] + secondLength, true, 1, secondLength},
        {"on the double divider", starts[1] + secondLength + 40, false, -1, 0},
        {"inside the third item", starts[2] + 3, true, 2, 3},
        {"in the picture line", cp(t) - 2, false, -1, 0},
        {"past the end", cp(t) + 5, false, -1, 0},
    };
    for (const LocateCase &c : cases) {
        // 99 is no valid answer, so the checks below prove that both outputs are written on
        // failure too, as -1 and 0.
        int index = 99, local = 99;
        EXPECT_EQ(view.Locate(t, c.pos, index, local), c.found) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        EXPECT_EQ(local, c.local) << c.name;
    }
    int index = 0, local = 0;
    // Position 3 lies inside this text, but a text without the view's dividers cannot be matched
    // to its items at all.
    EXPECT_FALSE(view.Locate(QStringLiteral("no dividers"), 3, index, local));
}

// The kept places answer as Locate does at every position of the text, in
// UTF-16 units where Locate counts code points, after the text was edited.
TEST(CombinedView, KeptPlacesAgreeWithLocateEverywhere)
{
    Story st;
    TCombinedView view;
    ASSERT_TRUE(view.Build(st.book.RootNode));
    TStringArray parts;
    // The same call also fills parts, one entry for each item.
    const QString shown = view.Text(&parts);
    // Adds an emoji and a line break, so later places move and the two ways of counting drift
    // further apart.
    const QString edited = QString(shown).replace(QStringLiteral("Third."), QStringLiteral("Third, \U0001F600 longer\nand on."));
    int index = 0;
    EXPECT_FALSE(view.Place(0, index)); // nothing kept yet
    for (const QString &t : {shown, edited}) {
        SCOPED_TRACE(t.toStdString());
        ASSERT_TRUE(view.Split(t, parts));
        // Takes the parts Split has just produced from t. Parts of another text would put the
        // places out of step with t.
        view.KeepPlaces(parts);
        int cp = 0;
        // Runs three positions past the end, where both lookups have to fail alike.
        for (int u = 0; u <= t.size() + 3; ++u) {
            // The middle of a surrogate pair has no code point position, so it is skipped without
            // advancing cp. The range test comes first because u may be at or beyond the end.
            if (u > 0 && u < t.size() && t[u].isLowSurrogate())
                continue;
            int want = -1, local = 0;
            const bool found = view.Locate(t, cp, want, local);
            int got = 99;
            EXPECT_EQ(view.Place(u, got), found) << u;
            EXPECT_EQ(got, want) << u;
            ++cp;
        }
    }
    view.Build(st.ch1);
    EXPECT_FALSE(view.Place(0, index)); // a new view keeps nothing of the last
}

TEST(CombinedView, ItemWithDividerNamesTheFirstSuchText)
{
    Story st;
    TCombinedView view;
    ASSERT_TRUE(view.Build(st.book.RootNode));
    EXPECT_EQ(view.ItemWithDivider(), nullptr);
    st.s3->PutText(QStringLiteral("Before ") + D + QStringLiteral("x"));
    st.s2->PutText(QStringLiteral("Also\n") + D);
    // The later scene got its divider first, but the answer follows reading order. Both texts
    // changed after Build, so the nodes are read at the time of the call.
    EXPECT_EQ(view.ItemWithDivider(), st.s2);
}

struct CopyCase {
    const char *name;
    QString markup;
    QString sceneBreak;
    QString expected;
};

TEST(CopyWithoutDividers, PutsTheSceneBreakBetweenItems)
{
    // One divider between two items, the first of them with two lines, so the break has to go
    // between items and not between lines.
    const QString two = QStringLiteral("One\nend") + S + QStringLiteral("\nTwo");
    // A break is trimmed, and one that is no break line is centred with its star escaped.
    // Neighbouring dividers give a single break, and so do two dividers with only a picture line
    // between them. At the start or end of the text no break is left, and a final line break is
    // dropped.
    const std::vector<CopyCase> cases = {
        {"break line", two, QStringLiteral(" *** "), QStringLiteral("One\nend\n***\nTwo")},
        {"break that is no break line becomes centred", two, QStringLiteral("\u00A7 *x"),
         QStringLiteral("One\nend\n-> \u00A7 \\*x <-\nTwo")},
        {"blank break gives an empty line", two, QStringLiteral("  "), QStringLiteral("One\nend\n\nTwo")},
        {"double divider gives one break", QStringLiteral("A") + S + S + QStringLiteral("\nB"), QStringLiteral("#"),
         QStringLiteral("A\n#\nB")},
        {"picture lines are dropped too", QStringLiteral("A") + S + QStringLiteral("\n") + PictureLine(u"Map") + S
             + QStringLiteral("\nB"), QStringLiteral("***"), QStringLiteral("A\n***\nB")},
        {"dividers at the edges leave nothing", D + QStringLiteral("\nA\n") + D + QStringLiteral("\n"),
         QStringLiteral("***"), QStringLiteral("A")},
        {"CR and CR LF split lines", QStringLiteral("A\r") + D + QStringLiteral("\r\nB\r\n"), QStringLiteral("***"),
         QStringLiteral("A\n***\nB")},
        {"plain text stays", QStringLiteral("A\n\nB\n"), QStringLiteral("***"), QStringLiteral("A\n\nB")},
    };
    for (const CopyCase &c : cases)
        EXPECT_EQ(CopyWithoutDividers(c.markup, c.sceneBreak), c.expected) << c.name;
}

} // namespace
