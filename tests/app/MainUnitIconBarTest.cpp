// The icon bar in a shown window: what each row holds and where, the hints
// with their keys, the formatting buttons acting on the editor that last had
// the focus, the colour split buttons with their popups, and Bold, Italic
// and Underline following the format at the caret.
#include "MainFormFixture.h"

#include "FindUnit.h"

#include <QMenu>
#include <QPushButton>

namespace {

// Drives a shown main window with simulated clicks, selections and focus changes, then checks
// geometry, tool tips, button state and the markup that ends up in the scene. A test starts with
// Open, which makes a one-scene book and sets Scene to the node whose text the edits reach.
// Buttons can then be found by icon within a row and pressed through Click, whose x decides
// between the main part and the arrow. Selections are offsets into the marked-up text, so they
// shift as tags come and go, and later steps of a test build on the text left by earlier ones.
class IconBarTest : public MainFormTest
{
protected:
    // Null until Open has run. It then points into the project tree of the opened form, so a test
    // must call Open before it reads Scene->Text().
    TNvNode *Scene = nullptr;

    // The callback fills a separate TNvProject that is used to make the book. Scene therefore has
    // to be looked up again in f->Project once the form has opened it: child 0 of the root is
    // Harbour, and its child 0 is Arrival. The window is made active before any test sets the
    // focus, because keyboard focus needs an active window.
    TMainForm *Open()
    {
        TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
            b.AddChapter(QStringLiteral("Harbour"), -1)
                ->AddScene(QStringLiteral("Arrival"), -1)
                ->SetText(QStringLiteral("One two three."));
        }));
        Scene = Child(Child(f->Project->RootNode, 0), 0);
        ShowActive(f);
        f->RebuildTree(Scene);
        Spin();
        return f;
    }

    // The row's bar buttons from left to right.
    static QList<TBarButton *> ButtonsOf(QWidget *row)
    {
        // findChildren gives no left-to-right order, so the list is sorted by x. Taking direct
        // children only keeps out buttons nested in some other widget of the row. Separators are
        // TBarButtons too and are part of the list.
        QList<TBarButton *> list = row->findChildren<TBarButton *>(Qt::FindDirectChildrenOnly);
        std::sort(list.begin(), list.end(), [](const TBarButton *a, const TBarButton *b) { return a->x() < b->x(); });
        return list;
    }

    // Returns the leftmost match, or null if the row has no such icon. Several callers use the
    // result without a check, so they must pass an icon the row is known to hold.
    static TBarButton *ButtonWithIcon(QWidget *row, TBarIcon icon)
    {
        for (TBarButton *b : ButtonsOf(row))
            if (b->Icon() == icon)
                return b;
        return nullptr;
    }

    static void Click(TBarButton *b, int x = -1)
    {
        // With no x given, the click lands a third of the way in, which is the main part of a
        // split button. Tests that want the arrow pass width() - 4, close to the right edge.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(x < 0 ? b->width() / 3 : x, b->height() / 2));
        Spin();
    }

    // Native text differs between platforms, so expected hints are built with this instead of
    // being spelled out.
    static QString Keys(const QKeySequence &k) { return k.toString(QKeySequence::NativeText); }
};

TEST_F(IconBarTest, RowsHoldTheirButtonsInOrder)
{
    TMainForm *f = Open();
    // The bar is exactly its two rows, 44 + 46 = 90. The 36 high buttons sit centred in both: 4 +
    // 36 + 4 in the first row and 5 + 36 + 5 in the second.
    EXPECT_EQ(f->IconBar->height(), 90);
    EXPECT_EQ(f->IconRow1->height(), 44);
    EXPECT_EQ(f->IconRow2->height(), 46);

    const struct {
        TBarIcon icon;
        QString caption;
        int width;
    } row1[] = {{biNewBook, "New Book", 111}, {biOpen, "Open", 80},     {biSave, "Save", 75},
                {biFind, "Find", 74},         {biExport, "Export", 88}, {biLock, "", 32}};
    const QList<TBarButton *> first = ButtonsOf(f->IconRow1);
    ASSERT_EQ(first.size(), int(std::size(row1)));
    // x is the expected left edge, starting at the 12 pixel margin and moving on by the width plus
    // a gap of 9. New Book is at 12, so Open is at 12 + 111 + 9 = 132 and Save at 132 + 80 + 9 =
    // 221.
    int x = 12;
    for (int i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i]->Icon(), row1[i].icon) << i;
        EXPECT_EQ(first[i]->Caption, row1[i].caption) << i;
        EXPECT_EQ(first[i]->geometry(), QRect(x, 4, row1[i].width, 36)) << i;
        x += row1[i].width + 9;
    }
    // Today's count and Reset at the right end of the first row.
    const int right = f->IconRow1->width() - 12;
    EXPECT_EQ(f->TodayResetButton->parentWidget(), f->IconRow1);
    EXPECT_EQ(f->TodayResetButton->geometry(), QRect(right - 64, 10, 64, 24));
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the true edge.
    // The label must end 8 pixels before Reset.
    EXPECT_EQ(f->TodayLabel->geometry().right() + 1, right - 64 - 8);

    QList<TBarIcon> icons = {biBold,          biItalic,      biUnderline,   biSeparator,  biHeading1,   biHeading2,
                             biHeading3,      biSeparator,   biAlignLeft,   biAlignCentre, biAlignRight, biSeparator,
                             biOutdent,       biIndent,      biSeparator,   biNoFirstIndent, biFirstIndent, biSeparator,
                             biTextColour,    biHighlight};
    // Read Aloud and the separator before it exist only where writing aids are available, so the
    // row holds 24 buttons with them and 22 without. They have to be added before the zoom icons
    // to match the order on screen.
    if (WritingAidsAvailable())
        icons << biSeparator << biReadAloud;
    icons << biZoomOut << biZoomIn;
    const QList<TBarButton *> second = ButtonsOf(f->IconRow2);
    ASSERT_EQ(second.size(), icons.size());
    x = 12;
    for (int i = 0; i < second.size(); ++i) {
        EXPECT_EQ(second[i]->Icon(), icons[i]) << i;
        // The zoom buttons are placed from the right edge, so the running x stops applying here.
        // Their positions are checked below.
        if (icons[i] == biZoomOut)
            break;
        EXPECT_EQ(second[i]->geometry(), QRect(x, 5, BarButtonWidth(icons[i]), 36)) << i;
        x += BarButtonWidth(icons[i]) + 3;
    }
    // The zoom at the right end: Zoom Out, the label, Zoom In.
    const int right2 = f->IconRow2->width() - 12;
    EXPECT_EQ(f->ZoomInButton->geometry(), QRect(right2 - 24, 5, 24, 36));
    // Measured back from the right margin: Zoom In takes the last 24 pixels, the label the 48
    // before that, and Zoom Out must end where the label begins. The label fills the whole row
    // height, 46, unlike the buttons.
    EXPECT_EQ(f->ZoomLabel->geometry(), QRect(right2 - 24 - 48, 0, 48, 46));
    EXPECT_EQ(f->ZoomOutButton->geometry().right() + 1, right2 - 24 - 48);
    EXPECT_EQ(f->ZoomLabel->text(), QStringLiteral("100%"));
}

TEST_F(IconBarTest, HintsNameTheCommandAndItsKey)
{
    TMainForm *f = Open();
    // Two spaces separate the command from its key, and a command without a key has no brackets at
    // all, as with Export. The whole text is compared, so a change of shortcut must be made here
    // as well.
    const struct {
        QWidget *row;
        TBarIcon icon;
        QString hint;
    } table[] = {
        {f->IconRow1, biNewBook, "New Book...  (" + Keys(QKeySequence(Qt::CTRL | Qt::Key_N)) + ")"},
        {f->IconRow1, biFind, "Find and Replace...  (" + Keys(QKeySequence(Qt::CTRL | Qt::Key_F)) + ")"},
        {f->IconRow1, biExport, "Export..."},
        {f->IconRow2, biBold, "Bold  (" + Keys(QKeySequence(Qt::CTRL | Qt::Key_B)) + ")"},
        {f->IconRow2, biHeading1, "Heading 1 (click again for Normal)"},
        {f->IconRow2, biAlignLeft, "Align Left  (" + Keys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft)) + ")"},
        {f->IconRow2, biNoFirstIndent,
         "Remove First-Line Indent  (" + Keys(QKeySequence(Qt::CTRL | Qt::META | Qt::ALT | Qt::Key_Left)) + ")"},
        {f->IconRow2, biTextColour, "Text colour: click for the colour shown, or the arrow for another"},
        {f->IconRow2, biZoomOut, "Zoom Out  (" + Keys(QKeySequence(Qt::CTRL | Qt::Key_Minus)) + ")"},
    };
    for (const auto &row : table) {
        TBarButton *b = ButtonWithIcon(row.row, row.icon);
        ASSERT_TRUE(b) << row.icon;
        EXPECT_EQ(b->toolTip().toStdString(), row.hint.toStdString());
    }
    // Hints speak this keyboard's names, never the Mac's glyphs.
    for (TBarButton *b : f->IconBar->findChildren<TBarButton *>())
        EXPECT_FALSE(b->toolTip().contains(QChar(0x2318))) << b->toolTip().toStdString();
    EXPECT_TRUE(f->ZoomLabel->toolTip().endsWith("Click for Actual Size  (" +
                                                 Keys(QKeySequence(Qt::CTRL | Qt::Key_0)) + ")"));
    EXPECT_EQ(f->TodayResetButton->toolTip(), QStringLiteral("Start today's count again from zero"));
}

TEST_F(IconBarTest, FileMenuHoldsTheLockAfterTheBackupItems)
{
    TMainForm *f = Open();
    QStringList captions;
    for (QAction *a : f->FileMenu->actions())
        captions << a->text();
    // indexOf gives -1 when the item is absent, hence the check before mid. The three captions
    // must be adjacent; a separator between them would put another entry in the slice and fail the
    // comparison.
    const qsizetype at = captions.indexOf(QStringLiteral("Back Up Now"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(captions.mid(at, 3), QStringList({QStringLiteral("Back Up Now"), QStringLiteral("Compare Scene with Backup..."),
                                                QStringLiteral("Lock Book")}));
}

TEST_F(IconBarTest, FormattingButtonsActOnTheLastEditorAndGiveItTheFocusBack)
{
    TMainForm *f = Open();
    f->SceneMemo->setFocus();
    Spin();
    // Offset 4, length 3 is "two" in "One two three.". The focus then moves to the tree, so the
    // bold click can succeed only if the editor and its selection are remembered.
    f->SceneMemo->SelectAfterEdit(4, 3);
    f->Tree->setFocus();
    Spin();
    Click(ButtonWithIcon(f->IconRow2, biBold));
    EXPECT_EQ(Scene->Text().toStdString(), "One **two** three.");
    EXPECT_TRUE(f->SceneMemo->hasFocus());

    // A heading button turns a heading of its level back to Normal.
    Click(ButtonWithIcon(f->IconRow2, biHeading1));
    EXPECT_EQ(Scene->Text().toStdString(), "#> One **two** three.");
    Click(ButtonWithIcon(f->IconRow2, biHeading1));
    EXPECT_EQ(Scene->Text().toStdString(), "One **two** three.");

    Click(ButtonWithIcon(f->IconRow2, biIndent));
    EXPECT_EQ(Scene->Text().toStdString(), "\tOne **two** three.");
    // The alignment marks go inside the indent, so the tab stays the first character of the
    // paragraph.
    Click(ButtonWithIcon(f->IconRow2, biAlignRight));
    EXPECT_EQ(Scene->Text().toStdString(), "\t-> One **two** three. ->");
    // The flag must not stay set once a command from the bar has finished; five have run by this
    // point.
    EXPECT_FALSE(f->FormatCommands->BarCommand);
}

TEST_F(IconBarTest, ColourButtonsRememberTheColourChosenFromTheirPopup)
{
    TMainForm *f = Open();
    TBarButton *colour = ButtonWithIcon(f->IconRow2, biTextColour);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->Swatch(), QColor(0xD0, 0x1C, 0x1C)) << "red at first";

    // The main part with only a caret asks for words; the editor keeps the focus.
    f->SceneMemo->setFocus();
    Spin();
    f->SceneMemo->SelectAfterEdit(2, 0);
    Click(colour);
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Select some words first."));
    EXPECT_TRUE(f->SceneMemo->hasFocus());

    // The arrow opens the popup under the button; Blue colours the selection.
    f->SceneMemo->SelectAfterEdit(0, 3);
    Click(colour, colour->width() - 4);
    ASSERT_TRUE(f->TextColourPopup->isVisible());
    // A popup's position is in screen coordinates, so the button's lower left corner is mapped to
    // global, with a gap of 2 pixels.
    EXPECT_EQ(f->TextColourPopup->pos(), colour->mapToGlobal(QPoint(0, colour->height() + 2)));
    QStringList items;
    for (QAction *a : f->TextColourPopup->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Separators are written as "-" to keep them in the count. This fixes the indexes used below:
    // 1 is Blue and the last action is No Colour.
    EXPECT_EQ(items.join(u','), QStringLiteral("Red,Blue,Green,Orange,Purple,-,No Colour"));
    f->TextColourPopup->actions().at(1)->trigger();
    // Triggering an action in code does not close its menu as a mouse choice would, so the popup
    // is hidden by hand before the focus is checked.
    f->TextColourPopup->hide();
    Spin();
    EXPECT_EQ(Scene->Text().toStdString(), "{blue}One{/blue} two three.");
    EXPECT_EQ(colour->Swatch(), QColor(0x1A, 0x5F, 0xD0));
    EXPECT_TRUE(f->SceneMemo->hasFocus());

    // The main part applies the remembered blue again.
    f->SceneMemo->SelectAfterEdit(int(Scene->Text().indexOf(QStringLiteral("three"))), 5);
    Click(colour);
    EXPECT_EQ(Scene->Text().toStdString(), "{blue}One{/blue} two {blue}three{/blue}.");

    // No Colour removes it and leaves the swatch as it was.
    f->SceneMemo->SelectAfterEdit(6, 3);
    f->TextColourPopup->actions().last()->trigger();
    Spin();
    EXPECT_EQ(Scene->Text().toStdString(), "One two {blue}three{/blue}.");
    EXPECT_EQ(colour->Swatch(), QColor(0x1A, 0x5F, 0xD0));

    // The highlight popup: Green.
    TBarButton *highlight = ButtonWithIcon(f->IconRow2, biHighlight);
    // With the first pair of tags gone, "two" is back at offset 4.
    f->SceneMemo->SelectAfterEdit(4, 3);
    Click(highlight, highlight->width() - 4);
    ASSERT_TRUE(f->HighlightPopup->isVisible());
    f->HighlightPopup->actions().at(1)->trigger();
    f->HighlightPopup->hide();
    Spin();
    EXPECT_EQ(Scene->Text().toStdString(), "One {=green}two{/=green} {blue}three{/blue}.");
    EXPECT_EQ(highlight->Swatch(), QColor(0xAE, 0xF0, 0xA8));
}

TEST_F(IconBarTest, ArrowsDoNothingInALockedBook)
{
    TMainForm *f = Open();
    f->BookLockClick();
    ASSERT_TRUE(f->Project->BookLocked);
    TBarButton *colour = ButtonWithIcon(f->IconRow2, biTextColour);
    // The handler is called directly because the button is disabled in a locked book and a mouse
    // click would not reach it. The popup's action is triggered directly for the same reason, with
    // "One" selected so that a colour would have something to change.
    f->BarArrowClick(colour);
    EXPECT_FALSE(f->TextColourPopup->isVisible());
    f->SceneMemo->SelectAfterEdit(0, 3);
    f->TextColourPopup->actions().at(1)->trigger();
    Spin();
    EXPECT_EQ(Scene->Text().toStdString(), "One two three.");
    EXPECT_EQ(colour->Swatch(), QColor(0xD0, 0x1C, 0x1C));
}

TEST_F(IconBarTest, OnlyTheFormattingCommandsWaitForAWritableBook)
{
    TMainForm *f = Open();
    // Attached so that a click on the Find button can be seen through find->isVisible().
    auto *find = new TFindForm(f);
    f->AttachFindWindow(find);
    auto bookCommands = [f] {
        return QList<TBarButton *>{f->NewBookButton, f->OpenButton, f->FindButton, f->ExportButton,
                                   f->ZoomOutButton, f->ZoomInButton};
    };
    auto formatting = [f] {
        return QList<TBarButton *>{f->BoldButton, ButtonWithIcon(f->IconRow2, biHeading1),
                                   ButtonWithIcon(f->IconRow2, biAlignLeft), ButtonWithIcon(f->IconRow2, biIndent),
                                   f->TextColourButton, f->HighlightButton};
    };
    // The rows run in order on one form and their states build up: the book is locked in the
    // second row and closed, still locked, in the third. Reordering them changes what is tested.
    const struct {
        const char *state;
        std::function<void()> enter;
        bool formats;
    } table[] = {
        {"a writable book", [] {}, true},
        {"a locked book", [f] { f->BookLockClick(); }, false},
        {"no book", [f] { f->CloseBookItem->trigger(); }, false},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.state);
        row.enter();
        Spin();
        for (TBarButton *b : bookCommands())
            EXPECT_TRUE(b->isEnabled()) << b->Icon();
        // The button is null where reading aloud is not available.
        if (f->ReadAloudButton) {
            EXPECT_TRUE(f->ReadAloudButton->isEnabled());
        }
        for (TBarButton *b : formatting())
            EXPECT_EQ(b->isEnabled(), row.formats) << b->Icon();
        // The menu items must agree with the bar buttons, so both are checked in the same state.
        for (QAction *a : {f->BoldItem, f->ColourItems[1], f->CentreItem, f->HeadingItems[1], f->IndentItem,
                           f->NoIndentItem})
            EXPECT_EQ(a->isEnabled(), row.formats) << a->text().toStdString();
        if (f->Project->BookLocked) {
            // A locked book can still be searched from the bar.
            Click(f->FindButton);
            EXPECT_TRUE(find->isVisible());
            find->hide();
        }
    }
}

TEST_F(IconBarTest, BoldItalicAndUnderlineShowTheFormatAtTheCaret)
{
    TMainForm *f = Open();
    Scene->SetText(QStringLiteral("Plain ***both*** __under__"));
    f->RebuildTree(Scene);
    f->SceneMemo->setFocus();
    Spin();
    // Offsets count the marks: "both" is 9 to 12 and "under" is 19 to 23. A caret at 11 is
    // therefore bold and italic, and one at 22 underlined. The last row selects all 26 characters,
    // where the formats are mixed, and shows none of them pressed.
    const struct {
        int start, length;
        bool bold, italic, underline;
    } table[] = {{3, 0, false, false, false}, {11, 0, true, true, false}, {22, 0, false, false, true},
                 {9, 4, true, true, false},   {0, 26, false, false, false}};
    for (const auto &row : table) {
        f->SceneMemo->SelectAfterEdit(row.start, row.length);
        Spin(200);
        EXPECT_EQ(f->BoldButton->Down(), row.bold) << row.start;
        EXPECT_EQ(f->ItalicButton->Down(), row.italic) << row.start;
        EXPECT_EQ(f->UnderlineButton->Down(), row.underline) << row.start;
    }
    // An edit of the same selection shows its new format.
    f->SceneMemo->SelectAfterEdit(9, 4);
    Spin(200);
    // Ctrl+B takes two of the three asterisks from each side, leaving italic. The caret command
    // comes from the keyboard, so the buttons must follow edits that did not start on the bar.
    QTest::keyClick(f->SceneMemo, Qt::Key_B, Qt::ControlModifier);
    Spin(200);
    ASSERT_EQ(Scene->Text().toStdString(), "Plain *both* __under__");
    EXPECT_FALSE(f->BoldButton->Down());
    EXPECT_TRUE(f->ItalicButton->Down());
    // Nothing shows pressed while the focus is elsewhere.
    f->Tree->setFocus();
    Spin(200);
    EXPECT_FALSE(f->BoldButton->Down());
}

} // namespace
