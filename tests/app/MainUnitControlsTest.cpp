// The window's own small controls: the where chip, the planning headings,
// the Overview's drag rules and the picture view.
#include "MainFormFixture.h"

namespace {

// Ten pixels per code point, so a pair counts as one character.
int Measure(const QString &s)
{
    // One face is two UTF-16 units but one code point, so four faces measure 40 and not 80.
    return int(s.toUcs4().size()) * 10;
}

TEST(WhereChip, TheItemIsShortenedByWholeCodePoints)
{
    const QString faces = QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600");
    // At 70 all seven letters of Harbour fit. At 60 the ellipsis takes 10 and leaves room for five
    // letters. Four faces in 25 keep one, since two and the ellipsis would need 30. At 5 not even
    // the ellipsis fits, yet it is still returned, while an empty item stays empty.
    const struct {
        QString item;
        int width;
        QString shown;
    } table[] = {
        {"Harbour", 70, "Harbour"},
        {"Harbour", 60, "Harbo\u2026"},
        {"Ab cd ef", 40, "Ab\u2026"},   // trailing blanks go before the ellipsis
        {faces, 30, "\U0001F600\U0001F600\u2026"},
        {faces, 25, "\U0001F600\u2026"},
        {"Harbour", 5, "\u2026"},
        {"", 5, ""},
    };
    for (const auto &row : table) {
        const QString shown = ShortenedItem(row.item, row.width, Measure);
        EXPECT_EQ(shown, row.shown) << row.item.toStdString() << " in " << row.width;
        // A cut between the two halves of a pair would leave a lone high surrogate. The index is
        // tested first so that at() is not called past the end.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown.at(i).isHighSurrogate()) {
                EXPECT_TRUE(i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate());
            }
        }
    }
}

TEST(WhereChip, BlendMixesChannelByChannel)
{
    // The factor is the share of the second colour, and results are rounded: halfway from 0 to 255
    // is 127.5, which gives 128. At 0.08 the red goes from 10 to 10 + 100 * 0.08 = 18, and at 0.62
    // the 200 keeps 38 percent, which is 76.
    const struct {
        QColor a, b;
        double t;
        QColor mixed;
    } table[] = {
        {QColor(0, 0, 0), QColor(255, 255, 255), 0.5, QColor(128, 128, 128)},
        {QColor(10, 20, 30), QColor(110, 220, 30), 0.08, QColor(18, 36, 30)},
        {QColor(200, 100, 0), QColor(0, 0, 0), 0.62, QColor(76, 38, 0)},
        {QColor(1, 2, 3), QColor(9, 8, 7), 0.0, QColor(1, 2, 3)},
    };
    for (const auto &row : table)
        EXPECT_EQ(Blend(row.a, row.b, row.t), row.mixed) << row.t;
}

TEST(WhereChip, SetPlaceRepaintsOnlyForChangesAndTrimsTheHint)
{
    QWidget owner;
    TWhereChip chip(&owner);
    EXPECT_EQ(chip.height(), 26);
    EXPECT_TRUE(chip.Empty());
    chip.SetPlace(QString(), QStringLiteral("Arrival"), Qt::black, Qt::white);
    EXPECT_EQ(chip.RepaintRequests, 1);
    EXPECT_EQ(chip.toolTip(), QStringLiteral("Arrival"));
    // The same place is set again, so the count must stay at 1.
    chip.SetPlace(QString(), QStringLiteral("Arrival"), Qt::black, Qt::white);
    EXPECT_EQ(chip.RepaintRequests, 1);
    chip.SetPlace(QStringLiteral("Harbour"), QStringLiteral("Arrival"), Qt::black, Qt::white);
    EXPECT_EQ(chip.RepaintRequests, 2);
    // Item and title are joined by one blank. With an empty item the hint was the title alone,
    // without a leading blank.
    EXPECT_EQ(chip.toolTip(), QStringLiteral("Harbour Arrival"));
    const QFontMetrics fm = chip.fontMetrics();
    // The fixed part of the width is 70 pixels with both texts and 52 with the title alone, so an
    // item costs 18 pixels besides its own text.
    EXPECT_EQ(chip.Wanted(), fm.horizontalAdvance(QStringLiteral("Harbour")) +
                                 fm.horizontalAdvance(QStringLiteral("Arrival")) + 70);
    chip.SetPlace(QString(), QStringLiteral("Arrival"), Qt::black, Qt::white);
    EXPECT_EQ(chip.Wanted(), fm.horizontalAdvance(QStringLiteral("Arrival")) + 52);
    // A chip narrower than it wants still paints without trouble.
    chip.resize(10, 26);
    // grab() renders the widget, so the paint code really runs at this width.
    EXPECT_FALSE(chip.grab().isNull());
}

TEST(PlanningHeading, OneLineCutsWithAnEllipsis)
{
    QWidget owner;
    TPlanningHeading heading(&owner);
    EXPECT_EQ(heading.geometry(), QRect(0, 0, 200, 24));
    heading.SetCaption(QStringLiteral("Act II - Confrontation and everything that follows it"));
    heading.resize(80, 24);
    EXPECT_TRUE(heading.DrawnLine().endsWith(QStringLiteral("\u2026")));
    // The caption is not set again: the drawn line must follow the width, and the full text must
    // come back once there is room.
    heading.resize(2000, 24);
    EXPECT_EQ(heading.DrawnLine(), heading.Caption());
}

TEST(PictureView, PicturesAreCentredAndNeverEnlarged)
{
    // A small picture keeps its size: (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125. A large one
    // shrinks by the tighter side: 800 x 400 is halved to 400 x 200, and 300 x 900 goes to a
    // third, 100 x 300. An empty picture gives a null rectangle.
    const struct {
        QSize picture, view;
        QRect drawn;
    } table[] = {
        {{100, 50}, {400, 300}, {150, 125, 100, 50}},
        {{800, 400}, {400, 300}, {0, 50, 400, 200}},
        {{300, 900}, {400, 300}, {150, 0, 100, 300}},
        {{0, 0}, {400, 300}, {}},
    };
    for (const auto &row : table)
        EXPECT_EQ(TPictureView::PictureRect(row.picture, row.view), row.drawn);
}

TEST_F(MainFormTest, TopRowsAndExpandSignsNeverStartADrag)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel")));
    f->show();
    // The rows need a laid out, visible tree before their rectangles can be used as mouse
    // positions.
    Spin(50);
    TTreeView *tree = f->Tree;
    // The expand sign lies left of the row's own rectangle, so 6 pixels before its edge hits the
    // sign and 10 pixels after it hits the row.
    auto at = [tree](QTreeWidgetItem *row, bool onSign) {
        const QRect r = tree->visualItemRect(row);
        return QPoint(onSign ? r.x() - 6 : r.x() + 10, r.center().y());
    };
    QTreeWidgetItem *story = f->TreeNodeOf(f->Project->RootNode);
    QTreeWidgetItem *research = f->TreeNodeOf(f->Project->ResearchNode);
    QTreeWidgetItem *chapter = f->TreeNodeOf(Child(f->Project->RootNode, 0));
    QTreeWidgetItem *scene = f->TreeNodeOf(Child(Child(f->Project->RootNode, 0), 0));
    ASSERT_TRUE(story && research && chapter && scene);
    EXPECT_FALSE(tree->CanBeginDrag(at(story, false)));
    EXPECT_FALSE(tree->CanBeginDrag(at(research, false)));
    EXPECT_TRUE(tree->CanBeginDrag(at(chapter, false)));
    // It is the same chapter that could be dragged a line above; only the spot differs.
    EXPECT_FALSE(tree->CanBeginDrag(at(chapter, true)));
    EXPECT_TRUE(tree->CanBeginDrag(at(scene, false)));
    // Two pixels above the bottom of the view there is no row, and so nothing to drag.
    EXPECT_FALSE(tree->CanBeginDrag(QPoint(5, tree->viewport()->height() - 2)));

    // A press remembers its row; a right press is a context click.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, Qt::NoModifier, at(scene, false));
    EXPECT_EQ(tree->NodeAtMouseDown, scene);
    EXPECT_TRUE(tree->ContextClick);
    // A left press must replace the remembered row and also clear the flag left by the right
    // press.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at(chapter, false));
    EXPECT_EQ(tree->NodeAtMouseDown, chapter);
    EXPECT_FALSE(tree->ContextClick);
}

} // namespace
