// The front and back matter editor: its page list and page controls, the
// commands on the page text, the checks of Done, and the two entry points.
#include "PublicationUnit.h"

#include "IconBar.h"
#include "MacWriting.h"
#include "PublishUiTestSupport.h"
#include "ZadadazeruMemo.h"
#include "nvMarkup.h"
#include "nvProject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using uitest::FakeDialogs;

// The lead of a picture line. It is 11 characters long, so in the cases below position 11 is the
// first character of the file name.
const QString Pic = QStringLiteral("\u25A3 Picture: ");
// The lead of an old link line, which goes on as "name | address". The editor turns such lines
// into linked text when it shows a page.
const QString Link = QStringLiteral("\u25A3 Link: ");

// Heading and Toc are both on, so a test can see one switched off. Pictures stay empty unless the
// test sets them.
TPublicationSection Page(TPublicationSectionKind kind, const QString &title, const QString &text = QString())
{
    TPublicationSection s;
    s.Kind = kind;
    s.Title = title;
    s.Text = text;
    s.Heading = true;
    s.Toc = true;
    return s;
}

TPublicationSection Contents()
{
    TPublicationSection s;
    s.Kind = pskContents;
    return s;
}

TPublicationSection Front(const QString &t, const QString &text = QString()) { return Page(pskFront, t, text); }
TPublicationSection Back(const QString &t, const QString &text = QString()) { return Page(pskBack, t, text); }

struct EditorFixture : ::testing::Test {
    TNvProject book;
    // Stands in for the message, question, file and input dialogs. Tests queue answers in
    // Confirms, OpenPaths and Inputs, and read back what was asked from the other lists. It is
    // declared before the editor and so outlives it.
    FakeDialogs dialogs;
    TPublicationSettings settings;
    std::unique_ptr<TPublicationEditor> editor;

    void SetUp() override
    {
        // Open replaces only the sections, so a test that wants other switches must set them
        // before it calls Open.
        settings.TitlePage = true;
        settings.Contents = true;
        settings.Language = QStringLiteral("en-GB");
    }

    TPublicationEditor &Open(const TPublicationSections &sections)
    {
        settings.Sections = sections;
        // The new editor is built before the old one is destroyed, and pointers into the old one
        // are dead afterwards. The window is shown and activated and the events are run because
        // later checks depend on real visibility and focus.
        editor = std::make_unique<TPublicationEditor>(nullptr, book, settings, 14, QColor(Qt::white));
        editor->show();
        editor->activateWindow();
        QApplication::processEvents();
        return *editor;
    }

    // Rows includes the title page and the zadadazeru, which are rows but not sections, so a row
    // number is not a section index.
    QStringList Rows() const
    {
        QStringList out;
        for (int i = 0; i < editor->PageList->count(); ++i)
            out << editor->PageList->item(i)->text();
        return out;
    }
    // One letter per section in stored order: F for front, B for back, and C for what is neither,
    // here the contents page.
    QString Kinds() const
    {
        QString out;
        for (const TPublicationSection &s : editor->Settings.Sections)
            out += s.Kind == pskFront ? QLatin1Char('F') : s.Kind == pskBack ? QLatin1Char('B') : QLatin1Char('C');
        return out;
    }
    // Clicks the row that stands for Value.
    void Show(int value)
    {
        // The value is a section index or one of the constants TitlePageRow and ZadadazeruRow, and
        // RowIndex gives the value of each row. With one front page, the contents and one back
        // page, section 2 is found at row 4. A failed ASSERT leaves only this helper, not the test
        // that called it.
        const int row = int(editor->RowIndex.indexOf(value));
        ASSERT_GE(row, 0) << value;
        editor->PageList->setCurrentRow(row);
    }
    TZadadazeruMemo &Memo() const { return *editor->BodyMemo; }
    // Sets up the memo for a command: text, focus, then start before length, because the length is
    // counted from the start. Positions count the characters of the marked text, so "**" takes
    // two.
    void Put(const QString &text, int selStart, int selLen)
    {
        Memo().SetText(text);
        Memo().setFocus();
        Memo().SetSelStart(selStart);
        Memo().SetSelLength(selLen);
    }
};

// A click on a bar button, which takes no focus.
void Press(TBarButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10)); }

TEST_F(EditorFixture, ListsThePagesInReadingOrderWithAContentsPageAlwaysThere)
{
    struct Case {
        const char *name;
        TPublicationSections sections;
        bool titlePage, contents;
        QStringList rows;
        QString kinds;
    };
    // The editor adds a contents page if the sections have none, before the first back page or at
    // the end. The switches change only the labels in the list: with both off, the title page and
    // the contents are still listed. The zadadazeru has a row but no letter in the kinds.
    const Case cases[] = {
        {"contents added before the first back page",
         {Front("Dedication"), Back("About")},
         true,
         true,
         {"Title page (automatic)", "Dedication", "Contents (automatic)", "Zadadazeru", "About"},
         "FCB"},
        {"no pages: contents at the end, both switches off",
         {},
         false,
         false,
         {"Title page (turned off)", "Contents (automatic) (omitted)", "Zadadazeru"},
         "C"},
        {"a contents page of its own is kept where it is",
         {Front("A"), Contents(), Front("B"), Back("X"), Back("Y")},
         true,
         true,
         {"Title page (automatic)", "A", "Contents (automatic)", "B", "Zadadazeru", "X", "Y"},
         "FCFBB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches must be set before Open, which builds the editor from these settings.
        settings.TitlePage = c.titlePage;
        settings.Contents = c.contents;
        Open(c.sections);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Kinds(), c.kinds);
        // The title page is shown first, as nothing to edit.
        EXPECT_EQ(editor->CurrentIndex, TitlePageRow);
        EXPECT_EQ(editor->PageList->currentRow(), 0);
        EXPECT_EQ(editor->PageNameEdit->text(), QStringLiteral("Title page"));
        EXPECT_FALSE(Memo().isEnabled());
        // The title page cannot be removed, but a page can be added while it is shown.
        EXPECT_FALSE(editor->RemoveButton->isEnabled());
        EXPECT_TRUE(editor->AddPageButton->isEnabled());
    }
}

TEST_F(EditorFixture, EachKindOfRowShowsItsOwnGuidance)
{
    // The editor puts the contents between these two, so the sections are Dedication 0, contents 1
    // and About 2.
    Open({Front("Dedication", "For A."), Back("About")});
    struct Case {
        int value;
        QString name, hint;
        bool editable;
    };
    // The editable page is third, so the last case also shows that its text and its enabled
    // controls are taken away again when another row is chosen.
    const Case cases[] = {
        {ZadadazeruRow, "Zadadazeru",
         "Pages above the zadadazeru appear before the story. Pages below it appear after the story.", false},
        {1, "Contents",
         "The contents page is generated automatically. Move it among the front pages using Up and Down.", false},
        {0, "Dedication",
         "Select text for a website link. Shift+Return starts a new line within a paragraph. Pictures occupy their "
         "own lines.",
         true},
        {TitlePageRow, "Title page",
         "Set the title, subtitle, series title, author and optional imprint logo in Export > EPUB.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Show(c.value);
        EXPECT_EQ(editor->PageNameEdit->text(), c.name);
        EXPECT_EQ(editor->HintLabel->text(), c.hint);
        EXPECT_EQ(Memo().isEnabled(), c.editable);
        EXPECT_EQ(editor->HeadingCheck->isEnabled(), c.editable);
        EXPECT_EQ(editor->FormatButtons[0]->isEnabled(), c.editable);
        EXPECT_EQ(Memo().Text(), c.editable ? QStringLiteral("For A.") : QString());
    }
}

TEST_F(EditorFixture, NewPagesGoWhereTheirNamesBelong)
{
    struct Case {
        QString name;
        bool after;
        int index;
        TPublicationSectionKind kind;
        bool switches;
    };
    const Case cases[] = {
        {"copyright", false, 0, pskFront, false},
        {" COPYRIGHT ", true, 0, pskFront, false},
        {"Dedication", false, 2, pskFront, false},
        {"Glossary", true, 3, pskBack, true},
        {"Index", false, 2, pskFront, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Each case needs a fresh editor, since the page added by the one before would shift the
        // indexes.
        Open({Front("Foreword"), Contents(), Back("Notes")});
        editor->AddNamedSection(c.name, c.after);
        ASSERT_EQ(editor->Settings.Sections.size(), 4);
        const TPublicationSection &s = editor->Settings.Sections[c.index];
        EXPECT_EQ(s.Title, c.name.trimmed());
        EXPECT_EQ(s.Kind, c.kind);
        EXPECT_EQ(s.Heading, c.switches);
        EXPECT_EQ(s.Toc, c.switches);
        EXPECT_TRUE(s.Text.isEmpty());
        // The new page is the one shown afterwards, ready for its text.
        EXPECT_EQ(editor->CurrentIndex, c.index);
        EXPECT_EQ(editor->PageNameEdit->text(), c.name.trimmed());
    }
}

TEST_F(EditorFixture, TheAddPageDialogGivesACopyrightPageOnlyOnePlace)
{
    Open({Front("Foreword"), Back("Notes")});
    Show(2);  // a back page: the dialog proposes "After the zadadazeru"
    QComboBox *combo = nullptr;
    // The combo box comes back through the reference parameter and belongs to the dialog, so it
    // must not be used after the dialog is reset.
    std::unique_ptr<QDialog> dialog(editor->MakeAddPageDialog(combo));
    dialog->show();
    const QList<QRadioButton *> radios = editor->PositionGroup->findChildren<QRadioButton *>();
    ASSERT_EQ(radios.size(), 3);
    EXPECT_EQ(combo->count(), 7);
    EXPECT_TRUE(combo->currentText().isEmpty());
    EXPECT_TRUE(radios[1]->isChecked());
    EXPECT_TRUE(editor->PositionAfter());

    // The leading blank does not prevent the match. The two ordinary choices are hidden, and
    // PositionAfter answers False although "after" was chosen a moment ago.
    combo->setEditText(QStringLiteral(" Copyright"));
    EXPECT_FALSE(radios[0]->isVisible());
    EXPECT_FALSE(radios[1]->isVisible());
    EXPECT_TRUE(radios[2]->isVisible());
    EXPECT_EQ(radios[2]->text(), QStringLiteral("Before the contents"));
    EXPECT_TRUE(radios[2]->isChecked());
    EXPECT_FALSE(editor->PositionAfter());

    // One more letter ends the match, so the name must fit as a whole. The earlier choice of
    // "after" comes back with the ordinary buttons.
    combo->setEditText(QStringLiteral("Copyrights"));
    EXPECT_TRUE(radios[1]->isVisible());
    EXPECT_TRUE(radios[1]->isChecked());
    EXPECT_TRUE(editor->PositionAfter());

    // An empty name keeps the dialog up.
    combo->setEditText(QStringLiteral("   "));
    // A name of blanks counts as empty, and accept itself refuses it, so pressing Return is
    // covered as well as the button.
    dialog->accept();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialogs.Messages, QStringList{"Enter a page name."});
    dialog.reset();
    // The group is a child of the dialog, so the editor's pointer to it has to be cleared when the
    // dialog goes.
    EXPECT_EQ(editor->PositionGroup, nullptr);
}

TEST_F(EditorFixture, AddPageRunsTheDialogAndCancelAddsNothing)
{
    Open({Front("Foreword")});
    // The steps are arranged before the click, because the click runs the dialog and returns only
    // once it is closed. The name is set before the position, since a change of name can change
    // which positions are offered.
    uitest::WhenModal([](QWidget *w) {
        auto *combo = w->findChild<QComboBox *>();
        combo->setEditText(QStringLiteral("Glossary"));
        w->findChildren<QRadioButton *>()[1]->setChecked(true);
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Add"))
                b->click();
    });
    editor->AddPageButton->click();
    EXPECT_EQ(Rows(), (QStringList{"Title page (automatic)", "Foreword", "Contents (automatic)", "Zadadazeru",
                                   "Glossary"}));
    // Row 4 is the new back page, directly below the zadadazeru, and it is selected.
    EXPECT_EQ(editor->PageList->currentRow(), 4);

    uitest::WhenModal([](QWidget *w) {
        w->findChild<QComboBox *>()->setEditText(QStringLiteral("Index"));
        static_cast<QDialog *>(w)->reject();
    });
    editor->AddPageButton->click();
    // Foreword, contents and Glossary: the cancelled Index is not among them.
    EXPECT_EQ(editor->Settings.Sections.size(), 3);
}

TEST_F(EditorFixture, PagesMoveAmongTheirOwnAndAcrossTheZadadazeru)
{
    // The shown values are section indexes, not rows. The allowed value is checked on the button
    // and, through the unchanged kinds and index, on the move itself.
    struct Case {
        const char *name;
        TPublicationSections sections;
        int shown;
        int delta;
        bool allowed;
        QString kinds;  // after the move
        int shownAfter;
    };
    // Crossing the zadadazeru changes a page's kind and not its index: in the first case B stays
    // at 2 while its kind goes from F to B. A move within one side swaps neighbours, and the
    // contents counts as a neighbour: A at 0 changes places with it and ends at 1.
    const Case cases[] = {
        {"down on the last front page: it becomes the first back page in place",
         {Front("A"), Contents(), Front("B"), Back("X")}, 2, 1, true, "FCBB", 2},
        {"up on the first back page: it becomes the last front page in place",
         {Front("A"), Contents(), Back("B"), Back("X")}, 2, -1, true, "FCFB", 2},
        {"down among the front pages swaps", {Front("A"), Contents(), Front("B")}, 0, 1, true, "CFF", 1},
        {"down among the back pages swaps", {Contents(), Back("X"), Back("Y")}, 1, 1, true, "CBB", 2},
        {"the contents never goes below the zadadazeru", {Front("A"), Contents(), Back("X")}, 1, 1, false,
         "FCB", 1},
        {"nothing above the first page", {Front("A"), Contents()}, 0, -1, false, "FC", 0},
        {"nothing below the last page", {Contents(), Back("X")}, 1, 1, false, "CB", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.sections);
        Show(c.shown);
        QPushButton *button = c.delta < 0 ? editor->UpButton : editor->DownButton;
        EXPECT_EQ(button->isEnabled(), c.allowed);
        // Called directly and not through the button, so a move that is not allowed must also be
        // refused by the method, not just by a disabled button.
        editor->MoveSection(c.delta);
        EXPECT_EQ(Kinds(), c.kinds);
        EXPECT_EQ(editor->CurrentIndex, c.shownAfter);
    }
    // The first case lists B below the zadadazeru now.
    Open({Front("A"), Contents(), Front("B"), Back("X")});
    // B starts at row 3, above the zadadazeru, and ends at row 4 below it, with the selection
    // following.
    Show(2);
    editor->DownButton->click();
    EXPECT_EQ(Rows(), (QStringList{"Title page (automatic)", "A", "Contents (automatic)", "Zadadazeru", "B", "X"}));
    EXPECT_EQ(editor->PageList->currentRow(), 4);
}

TEST_F(EditorFixture, EditsStayWithTheirPageWhenAnotherIsShown)
{
    const QString url = QStringLiteral("https://example.org");
    Open({Front("Dedication", QStringLiteral("For A.\n") + Link + "my site | " + url), Back("About")});
    Show(0);
    // The old link line is shown as linked text.
    const QString linked = QStringLiteral("For A.\n") + LinkStart(url) + QStringLiteral("my site{/link}");
    EXPECT_EQ(Memo().Text(), linked);
    // Turning the old link line into linked text is part of showing the page and leaves nothing to
    // undo.
    EXPECT_FALSE(MacCanUndo(&Memo()));

    // The caret is at the start of a page just shown, so the mark lands in front of "For A.".
    Memo().PasteAsWords(QStringLiteral("!"), false);
    editor->PageNameEdit->setText(QStringLiteral("  For Ann "));
    // The list follows the name field while it is edited, with the outer blanks already dropped.
    EXPECT_EQ(editor->PageList->item(1)->text(), QStringLiteral("For Ann"));
    editor->HeadingCheck->setChecked(false);
    // Leaving the page is what the checks below rely on to have the text, name and switch stored
    // in its section.
    Show(2);
    EXPECT_EQ(editor->PageNameEdit->text(), QStringLiteral("About"));
    // Undo never reaches into the page shown before.
    EXPECT_FALSE(MacCanUndo(&Memo()));

    const TPublicationSection &kept = editor->Settings.Sections[0];
    EXPECT_EQ(kept.Title, QStringLiteral("For Ann"));
    EXPECT_FALSE(kept.Heading);
    EXPECT_TRUE(kept.Toc);
    // The section now holds the linked form, so the old link line is gone for good once the page
    // has been shown and left.
    EXPECT_EQ(kept.Text, QStringLiteral("!") + linked);
    Show(0);
    // Showing the page again changes nothing further: text already linked is not converted a
    // second time.
    EXPECT_EQ(Memo().Text(), QStringLiteral("!") + linked);
}

TEST(LegacyLinksTest, OldLinkLinesBecomeLinkedText)
{
    const QString url = QStringLiteral("https://example.org/a");
    const QString linkMark = QStringLiteral("\u25A3 Link: ");
    struct Case {
        QString in, out;
    };
    // A line is converted if it has the mark, a name, a bar and an address with a scheme, or if it
    // is a bare address, which then serves as its own name. Outer blanks are dropped. Without a
    // scheme or without a name the line stays as it is. Line ends of the form \r\n become \n in
    // each case.
    const Case cases[] = {
        {linkMark + "Shop | " + url, LinkStart(url) + "Shop{/link}"},
        {"  " + linkMark + "Shop |  " + url + " \r\nnext", LinkStart(url) + "Shop{/link}\nnext"},
        {url, LinkStart(url) + url + "{/link}"},
        {"a\n" + linkMark + "Shop | example.org\n", "a\n" + linkMark + "Shop | example.org\n"},
        {linkMark + " | " + url, linkMark + " | " + url},
        {"plain\r\n", "plain\n"},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LegacyLinksToInline(c.in), c.out) << c.in.toStdString();
}

TEST_F(EditorFixture, FormattingWorksOnTextAndKeepsOffPictureAndLinkLines)
{
    const QString refusal = QStringLiteral("Select text outside the picture line to format it.");
    struct Case {
        const char *name;
        QString text;
        int start, len, tag;
        QString after, message;
    };
    // Tag 2 is bold and tag 1 italic. Centring is undone only if the whole selection is centred:
    // the 15 characters of the third case reach into the second centred paragraph, so both become
    // normal. The selection from 2 for 5 ends two characters inside the link line, which is enough
    // to refuse it. Single marks around the a of the last case would give "*a***b**", with three
    // asterisks in a row.
    const Case cases[] = {
        {"bold on a selection", "a b c", 0, 3, 2, "**a b** c", ""},
        {"italic on a selection", "a b c", 2, 1, 1, "a *b* c", ""},
        {"centre on paragraphs all centred makes them normal", "-> one <-\n-> two <-", 0, 15, CentreTag,
         "one\ntwo", ""},
        {"centre at the caret", "one\ntwo", 1, 0, CentreTag, "-> one <-\ntwo", ""},
        {"align left on a mixed selection", "-> one <-\ntwo", 0, 12, AlignLeftTag, "one\ntwo", ""},
        {"a selection on a picture line", Pic + "map.png", 11, 1, 2, Pic + "map.png", refusal},
        {"a caret on a picture line", Pic + "map.png", 0, 0, CentreTag, Pic + "map.png", refusal},
        {"a selection reaching into an old link line", "text\n" + Link + "a | https://x.org", 2, 5, 1,
         "text\n" + Link + "a | https://x.org", refusal},
        {"tangled marks are left alone with the reason", "a**b**", 0, 1, 1, "a**b**",
         "The formatting there is too tangled to change automatically. Please adjust the marks by hand."},
    };
    // One editor serves all the cases, so the messages are cleared and the text is put in anew
    // each time.
    Open({Front("Page")});
    Show(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Messages.clear();
        Put(c.text, c.start, c.len);
        editor->FormatText(c.tag);
        EXPECT_EQ(Memo().Text(), c.after);
        // A refusal gives exactly one message and a change gives none.
        EXPECT_EQ(dialogs.Messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
}

TEST_F(EditorFixture, BoldWithNothingSelectedAppliesToWhatIsTypedNext)
{
    Open({Front("Page")});
    Show(0);
    Put(QStringLiteral("ab"), 1, 0);
    // The press must leave the focus in the memo, as the key typed below goes there and the
    // pending format belongs to its caret.
    Press(editor->FormatButtons[0]);
    // Nothing is written yet, so a bold that is switched on and not used leaves no empty marks in
    // the text.
    EXPECT_EQ(Memo().Text(), QStringLiteral("ab"));
    EXPECT_TRUE(Memo().TypingPending());
    EXPECT_TRUE(editor->FormatButtons[0]->Down());
    QTest::keyClicks(&Memo(), QStringLiteral("X"));
    // The pending events are run before the text is read, so that the marks around the typed
    // letter are in place.
    QApplication::processEvents();
    EXPECT_EQ(Memo().Text(), QStringLiteral("a**X**b"));
}

// A button's hint names, in this platform's words, a key that does what the
// button does.
TEST_F(EditorFixture, TheKeyAButtonsHintNamesDoesWhatTheButtonDoes)
{
    Open({Front("Page")});
    Show(0);
    // The numbers are places in FormatButtons: 3 is align left, 5 the picture and 6 the link, and
    // these are not tried here.
    const struct {
        int button;
        QString caption;
        QString after;
    } cases[] = {
        {0, QStringLiteral("Bold"), QStringLiteral("a **b** c")},
        {1, QStringLiteral("Italic"), QStringLiteral("a *b* c")},
        {2, QStringLiteral("Underline"), QStringLiteral("a __b__ c")},
        {4, QStringLiteral("Centre"), QStringLiteral("-> a b c <-")},
    };
    for (const auto &c : cases) {
        const QString hint = editor->FormatButtons[c.button]->toolTip();
        SCOPED_TRACE(hint.toStdString());
        ASSERT_TRUE(hint.startsWith(c.caption + QStringLiteral(" (")) && hint.endsWith(QLatin1Char(')')));
        // Cuts the key out of the hint. For "Bold (Ctrl+B)" the start is 4 + 2 = 6, past the name,
        // the blank and the bracket, and chopped drops the closing bracket. NativeText reads the
        // key as the platform writes it.
        const QKeySequence keys =
            QKeySequence::fromString(hint.mid(c.caption.size() + 2).chopped(1), QKeySequence::NativeText);
        // Text that holds no key would give an empty sequence, and keys[0] below would then mean
        // nothing.
        ASSERT_EQ(keys.count(), 1);
        Put(QStringLiteral("a b c"), 2, 1);
        QTest::keyClick(&Memo(), keys[0].key(), keys[0].keyboardModifiers());
        QApplication::processEvents();
        EXPECT_EQ(Memo().Text(), c.after);
        // The same text and selection as before the key, so both ways must lead to the same
        // result.
        Put(QStringLiteral("a b c"), 2, 1);
        Press(editor->FormatButtons[c.button]);
        EXPECT_EQ(Memo().Text(), c.after);
    }
}

TEST_F(EditorFixture, ButtonsShowTheFormatOfTheSelection)
{
    Open({Front("Page")});
    Show(0);
    struct Case {
        QString text;
        int start, len;
        bool bold, italic, underline, centred, linked;
    };
    // Each start lies inside the marks, on the letter itself: in "-> *a* <-" the a is at 4. In the
    // last case it is the length of the opening link mark.
    const Case cases[] = {
        {"**a** b", 2, 1, true, false, false, false, false},
        {"-> *a* <-", 4, 1, false, true, false, true, false},
        {"__u__", 2, 1, false, false, true, false, false},
        {LinkStart("https://x.org") + "t{/link}", int(LinkStart("https://x.org").size()), 1, false, false, false,
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Put(c.text, c.start, c.len);
        // Called by hand, so the check does not depend on when the memo reports its new selection.
        editor->RefreshFormatButtons();
        EXPECT_EQ(editor->FormatButtons[0]->Down(), c.bold);
        EXPECT_EQ(editor->FormatButtons[1]->Down(), c.italic);
        EXPECT_EQ(editor->FormatButtons[2]->Down(), c.underline);
        // Align left is the opposite of centred, so exactly one of these two buttons is down on an
        // editable page.
        EXPECT_EQ(editor->FormatButtons[3]->Down(), !c.centred);
        EXPECT_EQ(editor->FormatButtons[4]->Down(), c.centred);
        EXPECT_EQ(editor->FormatButtons[6]->Down(), c.linked);
    }
    // A page that cannot be edited shows every button up.
    Show(TitlePageRow);
    for (TBarButton *b : editor->FormatButtons)
        EXPECT_FALSE(b->Down());
}

TEST_F(EditorFixture, ALineOfItsOwnGoesAfterTheLineOfTheSelection)
{
    // The name holds an asterisk and an underscore, which are also format marks, and the line must
    // go in unaltered.
    const QString line = PictureLine(QStringLiteral("m*a_p.png"));
    struct Case {
        QString text;
        int start, len;
        QString after;
    };
    // The caret at 4 in the first case is on the empty line, which is used up instead of being
    // kept above the picture. A caret inside a line does not split it. A selection over two lines
    // counts by its end. An empty page gets the line with no line break before it.
    const Case cases[] = {
        {"one\n\ntwo", 4, 0, "one\n" + line + "\ntwo"},
        {"one two\nx", 2, 0, "one two\n" + line + "\nx"},
        {"one\ntwo", 1, 5, "one\ntwo\n" + line},
        {"", 0, 0, line},
        {"end", 3, 0, "end\n" + line},
    };
    Open({Front("Page")});
    Show(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Put(c.text, c.start, c.len);
        editor->InsertLine(line);
        EXPECT_EQ(Memo().Text(), c.after);
    }
}

struct PictureFixture : EditorFixture {
    QTemporaryDir dir;
    QString map, broken, gif;

    void SetUp() override
    {
        // The base set-up comes first, because Open below copies the settings it prepares.
        EditorFixture::SetUp();
        map = dir.filePath(QStringLiteral("Map.PNG"));
        uitest::SavePicture(map, 3, 2, "PNG");
        // The extension is right but the content is plain text, so only loading the file can show
        // that it is no picture.
        broken = dir.filePath(QStringLiteral("broken.png"));
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        // A valid picture, but a BMP, so it is the type that must be refused here and not the
        // content.
        gif = dir.filePath(QStringLiteral("photo.bmp"));
        uitest::SavePicture(gif, 2, 2, "BMP");
        Open({Front("One"), Front("Two")});
        Show(0);
    }

    void Add(const QString &path, const QString &name)
    {
        // Both answers are queued before the press, since the button asks for the file and then
        // for the name before it returns. A null name means cancelled, while an empty one is an
        // answer.
        dialogs.OpenPaths.push_back(path);
        dialogs.Inputs.push_back(name);
        Press(editor->FormatButtons[5]);
    }
    QStringList Names(int page) const
    {
        QStringList out;
        for (const TPublicationPicture &p : editor->Settings.Sections[page].Pictures)
            out << p.Name;
        return out;
    }
};

TEST_F(PictureFixture, PicturesGetNamesUniqueOnTheirPage)
{
    Put(QString(), 0, 0);
    // Outer blanks are dropped and case is ignored when names are compared, so " map " clashes
    // with "Map" and becomes "map (2)", keeping its own spelling. The next clash takes 3. The
    // empty answer in the last call is not a cancel, and gives the name "Picture".
    Add(map, QStringLiteral("Map"));
    Add(map, QStringLiteral(" map "));
    Add(map, QStringLiteral("Map"));
    Add(map, QString(""));
    EXPECT_EQ(Names(0), (QStringList{"Map.png", "map (2).png", "Map (3).png", "Picture.png"}));
    EXPECT_EQ(Memo().Text(), PictureLine(QStringLiteral("Map.png")) + "\n" + PictureLine(QStringLiteral("map (2).png")) + "\n"
                                 + PictureLine(QStringLiteral("Map (3).png")) + "\n" + PictureLine(QStringLiteral("Picture.png")));
    QFile f(map);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The section keeps the bytes of the file itself in base64, not a picture encoded again.
    EXPECT_EQ(editor->Settings.Sections[0].Pictures[0].Data, QString::fromLatin1(f.readAll().toBase64()));
    EXPECT_EQ(dialogs.OpenTitles.first(), QStringLiteral("Choose a publication picture"));
    EXPECT_EQ(dialogs.InputTitles.first(), QStringLiteral("Picture name"));
    // The proposed name is the file name without its extension.
    EXPECT_EQ(dialogs.InputProposals.first(), QStringLiteral("Map"));

    // Another page has its own names.
    Show(1);
    // Section 1 is the page "Two", which has no pictures yet, so "Map" needs no number there.
    Add(map, QStringLiteral("Map"));
    EXPECT_EQ(Names(1), QStringList{"Map.png"});
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

TEST_F(PictureFixture, PicturesThatCannotBeTakenAddNothing)
{
    struct Case {
        const char *name;
        QString path, answer;
        QString messageStart;
    };
    // The first case expects only the start of its message, because the rest is the loader's own
    // reason. The last three end without any message.
    const Case cases[] = {
        {"not a picture", broken, "Map", "error: The picture could not be opened:\n"},
        {"another type", gif, "Map", "Choose a JPEG or PNG picture."},
        {"a name over two lines", map, "Ma\np", ""},
        {"the name cancelled", map, QString(), ""},
        {"no file chosen", QString(), "Map", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Messages.clear();
        // A case that stops at the file leaves its name answer unused, and the next case would
        // otherwise be given it.
        dialogs.Inputs.clear();
        dialogs.OpenPaths.clear();
        Put(QStringLiteral("text"), 0, 0);
        Add(c.path, c.answer);
        // A refusal must leave no trace in either place: no stored picture and no picture line in
        // the text.
        EXPECT_TRUE(Names(0).isEmpty());
        EXPECT_EQ(Memo().Text(), QStringLiteral("text"));
        if (c.messageStart.isEmpty()) {
            EXPECT_TRUE(dialogs.Messages.isEmpty());
        } else {
            ASSERT_EQ(dialogs.Messages.size(), 1);
            EXPECT_TRUE(dialogs.Messages[0].startsWith(c.messageStart)) << dialogs.Messages[0].toStdString();
            // The loader's reason follows the lead line.
            if (c.messageStart.endsWith(QLatin1Char('\n'))) {
                EXPECT_GT(dialogs.Messages[0].size(), c.messageStart.size());
            }
        }
    }
}

TEST_F(EditorFixture, LinksNeedOrdinaryTextInOneParagraphAndAFullAddress)
{
    const QString url = QStringLiteral("HTTPS://Example.org/x");
    struct Case {
        const char *name;
        QString text;
        int start, len;
        QString answer;
        QString after, message;
    };
    // The checks on the selection come in the first four cases, those on the address after them.
    // From 1 for 3 in "ab\ncd" takes in the line break. The last address is trimmed and accepted
    // with its scheme in capitals, and it is stored as typed.
    const Case cases[] = {
        {"nothing selected", "see here", 2, 0, url, "see here", "Select the text to link."},
        {"only blanks selected", "a   b", 1, 3, url, "a   b", "Select the text to link."},
        {"on a picture line", Pic + "p.png", 11, 2, url, Pic + "p.png",
         "Select ordinary page text for a website link."},
        {"across paragraphs", "ab\ncd", 1, 3, url, "ab\ncd", "Select text within one paragraph."},
        {"no scheme", "see here", 4, 4, "example.org", "see here",
         "Enter a complete website address beginning with https:// or http://."},
        {"cancelled", "see here", 4, 4, QString(), "see here", ""},
        {"a scheme in capitals", "see here", 4, 4, "  " + url + " ", "see " + LinkStart(url) + "here{/link}", ""},
    };
    Open({Front("Page")});
    Show(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Messages.clear();
        // Assigned and not appended, so an answer left over from a case refused before the
        // question is dropped.
        dialogs.Inputs = {c.answer};
        Put(c.text, c.start, c.len);
        Press(editor->FormatButtons[6]);
        EXPECT_EQ(Memo().Text(), c.after);
        EXPECT_EQ(dialogs.Messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
    EXPECT_EQ(dialogs.InputProposals.last(), QStringLiteral("https://"));
}

TEST_F(EditorFixture, DoneRefusesBrokenPagesAndShowsTheFirstOfThem)
{
    TPublicationPicture stored{QStringLiteral("map.png"), QStringLiteral("AAAA")};
    struct Case {
        const char *name;
        TPublicationSection broken;
        QString message;
    };
    TPublicationSection unnamed = Back("   ", "text");
    // The page holds map.png but its line asks for other.png, so having some picture is not
    // enough: the names have to match.
    TPublicationSection missing = Back("Maps", PictureLine(QStringLiteral("other.png")));
    missing.Pictures = {stored};
    TPublicationSection badLink = Back("Links", "see\n" + Link + "my site https://x.org");
    const Case cases[] = {
        {"a page without a name", unnamed, "Enter a page name."},
        {"a picture line with no picture", missing,
         "A picture is missing from this page. Insert the picture again or remove its line."},
        {"an old link line without its bar", badLink,
         "A website link is incomplete. Insert it again or remove its line."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Messages.clear();
        // The contents is added at 1, which puts the broken page at section 2 and, below the
        // zadadazeru, at row 4.
        Open({Front("Fine", "ok"), c.broken, Back("Later", "")});
        // Starts on a page that is in order, so Done has to move to the broken one and not merely
        // stay where it is.
        Show(0);
        editor->DoneButton->click();
        EXPECT_EQ(dialogs.Messages, QStringList{c.message});
        EXPECT_TRUE(editor->isVisible());
        // The window is still open and no result is set, so the editor was neither accepted nor
        // rejected.
        EXPECT_EQ(editor->result(), 0);
        EXPECT_EQ(editor->CurrentIndex, 2);
        EXPECT_EQ(editor->PageList->currentRow(), 4);
    }
    // The name field takes the focus for a missing name.
    Open({Front("Fine", "ok")});
    Show(0);
    // This blank name exists only in the field so far, so Done has to check what is on screen as
    // well as the stored sections.
    editor->PageNameEdit->setText(QStringLiteral(" "));
    editor->DoneButton->click();
    EXPECT_EQ(dialogs.Messages.last(), QStringLiteral("Enter a page name."));
    EXPECT_EQ(editor->PageList->item(1)->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), editor->PageNameEdit);
}

TEST_F(EditorFixture, DoneKeepsOnlyThePicturesAPageStillShows)
{
    // The blanks around the picture line do not stop it from counting as one, so kept.png stays.
    TPublicationSection maps = Front("Maps", "  " + PictureLine(QStringLiteral("kept.png")) + " \nmore");
    maps.Pictures = {{"kept.png", "AAAA"}, {"dropped.png", "BBBB"}};
    TPublicationSection shown = Back("Shown", PictureLine(QStringLiteral("gone.png")));
    shown.Pictures = {{"gone.png", "CCCC"}};
    Open({maps, shown});
    Show(2);
    // The picture line is removed only in the memo. Done must store the shown text before it looks
    // for unused pictures, or gone.png would be kept.
    Put(QStringLiteral("no picture now"), 0, 0);
    editor->DoneButton->click();
    EXPECT_TRUE(dialogs.Messages.isEmpty());
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    const TPublicationSettings choices = editor->Choices();
    // Maps, the added contents and Shown, in that order.
    ASSERT_EQ(choices.Sections.size(), 3);
    ASSERT_EQ(choices.Sections[0].Pictures.size(), 1);
    EXPECT_EQ(choices.Sections[0].Pictures[0].Name, QStringLiteral("kept.png"));
    EXPECT_EQ(choices.Sections[1].Kind, pskContents);
    EXPECT_TRUE(choices.Sections[2].Pictures.isEmpty());
    EXPECT_EQ(choices.Sections[2].Text, QStringLiteral("no picture now"));
}

TEST_F(EditorFixture, RemovingAPageAsksFirst)
{
    // With the contents added, the sections are A 0, contents 1, Notes 2 and Index 3.
    Open({Front("A"), Back("Notes"), Back("Index")});
    Show(2);
    dialogs.Confirms = {false};
    editor->RemoveButton->click();
    EXPECT_EQ(dialogs.ConfirmTexts, QStringList{"Remove Notes from the book?"});
    EXPECT_EQ(editor->Settings.Sections.size(), 4);
    dialogs.Confirms = {true};
    editor->RemoveButton->click();
    EXPECT_EQ(Rows(), (QStringList{"Title page (automatic)", "A", "Contents (automatic)", "Zadadazeru", "Index"}));
    // The index stays at 2, which is now the page that followed the removed one.
    EXPECT_EQ(editor->CurrentIndex, 2);
    dialogs.Confirms = {true};
    editor->RemoveButton->click();
    // With the last page removed there is no section 2 any more, so the editor falls back to 1.
    // The contents cannot be removed, which is why the button is disabled.
    EXPECT_EQ(editor->CurrentIndex, 1);  // the last section, the contents
    EXPECT_FALSE(editor->RemoveButton->isEnabled());
}

TEST_F(EditorFixture, TheSizeControlsFollowAndChangeTheSelection)
{
    Open({Front("Page")});
    Show(0);
    Put(QStringLiteral("abc"), 0, 3);
    editor->RefreshFormatButtons();
    EXPECT_TRUE(editor->SizeTrackBar->isEnabled());
    // The text has its normal size, so there is nothing to reset.
    EXPECT_FALSE(editor->ResetButton->isEnabled());
    // Moving the slider from code changes the text just as dragging it does.
    editor->SizeTrackBar->setValue(110);
    EXPECT_EQ(Memo().Text(), QStringLiteral("{tmbsize110}abc{/tmbsize110}"));
    EXPECT_EQ(editor->SizeLabel->text(), QStringLiteral("110%"));
    EXPECT_TRUE(editor->ResetButton->isEnabled());
    editor->ResetButton->click();
    EXPECT_EQ(Memo().Text(), QStringLiteral("abc"));
    EXPECT_EQ(editor->SizeTrackBar->value(), 100);

    // The opening mark is 11 characters long, so the selection starts on the a. Its 14 characters
    // take in the a, the closing mark of 12, and the b, which has the normal size.
    Put(QStringLiteral("{tmbsize90}a{/tmbsize90}b"), 11, 14);
    editor->RefreshFormatButtons();
    EXPECT_EQ(editor->SizeLabel->text(), QStringLiteral("Mixed"));
    EXPECT_EQ(editor->SizeTrackBar->value(), 100);
    // The slider was set to 100 only to show the mixed state. That must not count as a change by
    // the user, or the marks would have been rewritten.
    EXPECT_EQ(Memo().Text(), QStringLiteral("{tmbsize90}a{/tmbsize90}b"));

    Put(QStringLiteral("abc"), 1, 0);
    editor->RefreshFormatButtons();
    // Size needs a selection: a caret alone disables the slider.
    EXPECT_FALSE(editor->SizeTrackBar->isEnabled());
}

TEST_F(EditorFixture, KeysOfThePageText)
{
    Open({Front("Page")});
    Show(0);
    Put(QStringLiteral("ab cd"), 2, 0);
    QTest::keyClick(&Memo(), Qt::Key_Return, Qt::ShiftModifier);
    // Shift+Return puts in one line separator character, not a line break, so the text stays one
    // paragraph and the caret moves on by one.
    EXPECT_EQ(Memo().Text(), QStringLiteral("ab\u2028 cd"));
    EXPECT_EQ(Memo().SelStart(), 3);
    EXPECT_EQ(Memo().SelLength(), 0);

    Put(QStringLiteral("ab cd"), 0, 2);
    QTest::keyClick(&Memo(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(Memo().Text(), QStringLiteral("**ab** cd"));
    // Both marks go in a single undo step, and the redo below brings both back.
    QTest::keyClick(&Memo(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo().Text(), QStringLiteral("ab cd"));
    QTest::keyClick(&Memo(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Memo().Text(), QStringLiteral("**ab** cd"));
    Put(QStringLiteral("ab"), 0, 0);
    // Centring works on the whole paragraph, so a caret is enough and no selection is needed.
    QTest::keyClick(&Memo(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(Memo().Text(), QStringLiteral("-> ab <-"));
}

TEST_F(EditorFixture, ALockedBookOpensTheEditorAsAViewer)
{
    // The lock must be set before Open, since the editor is built for reading only from the start.
    book.BookLocked = true;
    Open({Front("Page", "ab"), Back("Notes")});
    EXPECT_TRUE(editor->ReadOnly);
    EXPECT_FALSE(editor->CancelButton->isVisible());
    EXPECT_EQ(editor->DoneButton->text(), QStringLiteral("Close"));
    Show(0);
    EXPECT_EQ(editor->HintLabel->text(), QStringLiteral("This book is locked. Publication details are read-only."));
    // Read-only but enabled, unlike on the title page, so the text can still be selected.
    EXPECT_TRUE(Memo().isEnabled());
    EXPECT_TRUE(Memo().isReadOnly());
    EXPECT_TRUE(editor->PageNameEdit->isReadOnly());
    // The casts give the braced list a single element type, which the loop needs.
    for (QWidget *w : {static_cast<QWidget *>(editor->AddPageButton), static_cast<QWidget *>(editor->RemoveButton),
                       static_cast<QWidget *>(editor->UpButton), static_cast<QWidget *>(editor->DownButton),
                       static_cast<QWidget *>(editor->HeadingCheck)})
        EXPECT_FALSE(w->isEnabled());
    Memo().setFocus();
    Memo().SetSelStart(0);
    Memo().SetSelLength(2);
    // The key and the direct calls below go past the disabled buttons, so each of these actions
    // has to check the lock itself.
    QTest::keyClick(&Memo(), Qt::Key_B, Qt::ControlModifier);
    editor->MoveSection(1);
    editor->AddNamedSection(QStringLiteral("Index"), true);
    editor->RemoveSection();
    EXPECT_EQ(Memo().Text(), QStringLiteral("ab"));
    EXPECT_EQ(Kinds(), QStringLiteral("FCB"));
    // The removal is refused before the question is even asked.
    EXPECT_TRUE(dialogs.ConfirmTexts.isEmpty());
}

TEST_F(EditorFixture, TheMainMenuFormatsThePageTextOnlyWhenItHasTheFocus)
{
    struct Case {
        const char *name;
        bool locked;
        bool focusInText;
        int format;
        bool handled;
        QString after;
    };
    // Commands outside the known range and a focus elsewhere answer False. On a locked book the
    // answer is True although nothing changes, so the command counts as taken by the page text.
    const Case cases[] = {
        {"italic in the page text", false, true, 1, true, "*ab*"},
        {"centre in the page text", false, true, 0, true, "-> ab <-"},
        {"no such command", false, true, 3, false, "ab"},
        {"a negative command", false, true, -1, false, "ab"},
        {"the focus elsewhere", false, false, 2, false, "ab"},
        {"a locked book", true, true, 2, true, "ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        book.BookLocked = c.locked;
        Open({Front("Page", "ab")});
        Show(0);
        Memo().setFocus();
        Memo().SetSelStart(0);
        Memo().SetSelLength(2);
        if (!c.focusInText)
            editor->PageNameEdit->setFocus();
        QApplication::processEvents();
        // The function is given no editor, so it has to find the open one and its focus by itself.
        EXPECT_EQ(HandlePublicationFormatShortcut(c.format), c.handled);
        EXPECT_EQ(Memo().Text(), c.after);
    }
}

TEST_F(EditorFixture, EditPublicationHandsBackTheEditsOnlyAfterDoneOnAWritableBook)
{
    struct Case {
        const char *name;
        bool lockedBefore;
        bool lockWhileOpen;
        bool pressDone;
        bool result;
    };
    const Case cases[] = {
        {"done", false, false, true, true},
        {"cancel", false, false, false, false},
        {"locked while open", false, true, true, false},
        {"locked from the start", true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        book.BookLocked = c.lockedBefore;
        // A fresh copy for each case, because EditPublication writes its result into the settings
        // it is given.
        TPublicationSettings s = settings;
        s.Sections = {Front("Page", "ab")};
        // Arranged before the call below, which does not return until the dialog is closed. The
        // ASSERT in it leaves only the lambda.
        uitest::WhenModal([&](QWidget *w) {
            auto *e = qobject_cast<TPublicationEditor *>(w);
            ASSERT_NE(e, nullptr);
            e->PageList->setCurrentRow(1);
            e->PageNameEdit->setText(QStringLiteral("Renamed"));
            // The lock comes after the edit and before Done, so it has to be checked again when
            // the dialog ends, not just when it opens.
            if (c.lockWhileOpen)
                book.BookLocked = true;
            if (c.pressDone)
                e->DoneButton->click();
            else
                e->CancelButton->click();
        });
        // When the answer is False the caller's settings stay untouched: the old title and still
        // one section, even though Done was pressed in the two locked cases.
        EXPECT_EQ(EditPublication(nullptr, book, s, 13, Qt::white), c.result);
        EXPECT_EQ(s.Sections[0].Title, c.result ? QStringLiteral("Renamed") : QStringLiteral("Page"));
        // Every editor hands back settings holding a contents page.
        EXPECT_EQ(s.Sections.size(), c.result ? 2 : 1);
        book.BookLocked = false;
    }
}

} // namespace
