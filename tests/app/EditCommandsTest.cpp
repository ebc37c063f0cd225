// The Edit menu's clipboard commands through the writer's keys in a shown
// window: what Cut and Copy put on the clipboard, the order in which Paste
// takes its flavours, Paste and Match Style, the combined view's dividers
// and a locked book.
#include "MainFormFixture.h"

#include "FindUnit.h"
#include "MacWriting.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>

namespace {

// A shown window on a small book with two scenes in the first chapter and one in the second. The
// tests drive it by key presses and then compare the markup of the scenes.
class EditTest : public MainFormTest
{
protected:
    // Null until Open has run; the nodes belong to the project of the opened window.
    TNvNode *First = nullptr, *Second = nullptr, *Third = nullptr;

    TMainForm *Open()
    {
        TMainForm *f = OpenForm(MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
            TNvNode *c = b.AddChapter(QStringLiteral("Harbour"), -1);
            c->AddScene(QStringLiteral("Arrival"), -1)->SetText(QStringLiteral("One *two* three."));
            c->AddScene(QStringLiteral("Inn"), -1)->SetText(QStringLiteral("Four five."));
            b.AddChapter(QStringLiteral("Hill"), -1)->AddScene(QStringLiteral("Top"), -1)->SetText(QStringLiteral("Six."));
        }));
        // Looked up in the opened project, as the nodes made in the lambda belong to the book that
        // was written for it.
        First = Child(Child(f->Project->RootNode, 0), 0);
        Second = Child(Child(f->Project->RootNode, 0), 1);
        Third = Child(Child(f->Project->RootNode, 1), 0);
        ShowActive(f);
        return f;
    }

    // The key goes to whichever widget has the focus, so the caller has to place the focus first.
    // With Ctrl as the default, Press(Qt::Key_C) is Copy.
    static void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        Spin();
    }

    // Reads the bytes as UTF-8. A flavour that is not on the clipboard comes back as an empty
    // string, just like an empty one.
    static QString Flavour(const char *type)
    {
        const QMimeData *md = QGuiApplication::clipboard()->mimeData();
        return md ? QString::fromUtf8(md->data(QLatin1String(type))) : QString();
    }

    // Stands in for another program. Empty rich text and HTML are left out altogether, and so is a
    // null plain text, while an empty one that is not null is offered.
    static void SetClipboard(const QString &plain, const QByteArray &rtf = {}, const QByteArray &html = {})
    {
        auto *md = new QMimeData;
        if (!plain.isNull())
            md->setText(plain);
        if (!rtf.isEmpty())
            md->setData(QLatin1String(MimeRtf), rtf);
        if (!html.isEmpty())
            md->setData(QLatin1String(MimeHtml), html);
        // The clipboard takes ownership of the data object, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(md);
    }
};

TEST_F(EditTest, CopyPutsTheBooksFlavoursAndPasteGivesTheFormattingBack)
{
    TMainForm *f = Open();
    // "ne *tw": the italic is open at the selection's end.
    SelectInScene(f, First, 1, 6);
    Press(Qt::Key_C);
    // The copy closes what the selection cut open: "ne *tw" gets its second star. The plain
    // flavour has no marks at all.
    EXPECT_EQ(Flavour(MimeBookText).toStdString(), "ne *tw*");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "ne tw");
    EXPECT_TRUE(Flavour(MimeRtf).startsWith(QStringLiteral("{\\rtf")));
    EXPECT_TRUE(Flavour(MimeHtml).contains(QStringLiteral("<i>tw</i>")) ||
                Flavour(MimeHtml).contains(QStringLiteral("<em>tw</em>")))
        << Flavour(MimeHtml).toStdString();

    // Position 10 is the end of "Four five.".
    SelectInScene(f, Second, 10, 0);
    Press(Qt::Key_V);
    EXPECT_EQ(Second->Text().toStdString(), "Four five.ne *tw*");
    // The caret stands behind what was pasted: 10 + 7 characters of "ne *tw*" = 17.
    EXPECT_EQ(f->SceneMemo->SelStart(), 17);
}

TEST_F(EditTest, CopyWithNothingSelectedLeavesTheClipboard)
{
    TMainForm *f = Open();
    SetClipboard(QStringLiteral("before"));
    // A length of 0 is a bare caret. Copy must not put an empty text over what the writer had on
    // the clipboard.
    SelectInScene(f, First, 3, 0);
    Press(Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(EditTest, CutTakesTheSelectionOutAsOneUndoStep)
{
    TMainForm *f = Open();
    // From 4 for 12 characters is "*two* three.", up to the end of the 16.
    SelectInScene(f, First, 4, 12);
    Press(Qt::Key_X);
    EXPECT_EQ(First->Text().toStdString(), "One ");
    EXPECT_EQ(Flavour(MimeBookText).toStdString(), "*two* three.");
    // A single Undo has to bring back the whole cut.
    f->UndoItem->trigger();
    Spin();
    EXPECT_EQ(First->Text().toStdString(), "One *two* three.");
}

TEST_F(EditTest, PasteTakesTheFlavoursInOrder)
{
    TMainForm *f = Open();
    // Each row is one clipboard. Plain text has its mark characters escaped, so that "2*3" does
    // not start an italic. HTML and RTF win over the plain text beside them. In the last row the
    // marks are in the RTF itself, at size \fs1, and come back as marks without being escaped.
    const struct {
        const char *what;
        QString plain;
        QByteArray rtf, html;
        QString pasted;
    } table[] = {
        {"plain text keeps its mark characters", "2*3 {x}", {}, {}, "2\\*3 \\{x}"},
        {"rich text of another program", "bold", {}, "<p><b>bold</b></p>", "**bold**"},
        {"rich text of another program wins over plain", "plain", "{\\rtf1\\ansi {\\i slanted}}", {}, "*slanted*"},
        {"our own editor's rich text is taken as it is", "*own*", "{\\rtf1\\ansi {\\fs1 *}own{\\fs1 *}}", {},
         "*own*"},
    };
    for (const auto &row : table) {
        // Reset for each row, so the pasted text is found in front of "Six." and nothing is left
        // over from the row before.
        Third->SetText(QStringLiteral("Six."));
        SetClipboard(row.plain, row.rtf, row.html);
        SelectInScene(f, Third, 0, 0);
        Press(Qt::Key_V);
        EXPECT_EQ(Third->Text().toStdString(), (row.pasted + QStringLiteral("Six.")).toStdString()) << row.what;
    }
}

TEST_F(EditTest, ParagraphsPastedIntoAParagraphJoinItWithoutShowingTheirMarks)
{
    TMainForm *f = Open();
    // In the first row the caret at 7 is behind "<- Six ". The copied paragraph brings its own
    // "<-", which must not turn up in the middle of the joined line. In the second the heading
    // takes the first line, and the scene's own "<-" moves in front of the words that now begin
    // its paragraph.
    const struct {
        const char *what;
        QString copied;
        int start, length;  // in characters of the markup
        int caret;          // in Third's "<- Six and seven."
        QString pasted;
    } table[] = {
        // "came in." to "More *words* ": the copy carries the first line's flush mark.
        {"inside the paragraph", "<- The boat came in.\n\tMore *words* here.", 12, 23, 7,
         "<- Six came in.\n\tMore *words* and seven."},
        // A heading and the next paragraph, pasted at the start of the scene.
        {"at the scene's start", "#> Harbour\nMore *words* here.", 0, 24, 0,
         "#> Harbour\n<- More *words* Six and seven."},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        First->SetText(row.copied);
        Third->SetText(QStringLiteral("<- Six and seven."));
        SelectInScene(f, First, row.start, row.length);
        Press(Qt::Key_C);
        SelectInScene(f, Third, row.caret, 0);
        Press(Qt::Key_V);
        EXPECT_EQ(Third->Text().toStdString(), row.pasted.toStdString());
        // The same markup has to reach the scene's file: it is compared byte for byte, so a stray
        // mark would show there too.
        ASSERT_TRUE(f->SaveNow(false));
        QFile file(f->Project->Folder + QStringLiteral("/content/") + Third->Id + QStringLiteral(".txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), row.pasted.toStdString());
    }
}

TEST_F(EditTest, OurCopyPastesBackFromItsPublicFlavoursAlone)
{
    // A program that passes the clipboard on keeps only the public flavours:
    // the text must still come back as it was copied.
    TMainForm *f = Open();
    // A tab inside the line and a soft line break, U+2028, are easily lost on the way through RTF
    // or HTML.
    const QString text = QStringLiteral("One\ttab\u2028soft *two* three.");
    First->SetText(text);
    SelectInScene(f, First, 0, int(text.size()));
    Press(Qt::Key_C);
    // The flavours are taken off the clipboard before SetClipboard replaces it. The book's own
    // flavour is not among them and is therefore missing from the paste.
    const QString plain = QGuiApplication::clipboard()->text();
    const QByteArray rtf = Flavour(MimeRtf).toUtf8(), html = Flavour(MimeHtml).toUtf8();
    // The first round offers RTF and HTML, the second HTML without RTF, so that each format has to
    // carry the text by itself.
    for (const QByteArray &keptRtf : {rtf, QByteArray()}) {
        Third->SetText(QStringLiteral("Six."));
        SetClipboard(plain, keptRtf, html);
        SelectInScene(f, Third, 0, 0);
        Press(Qt::Key_V);
        EXPECT_EQ(Third->Text().toStdString(), (text + QStringLiteral("Six.")).toStdString())
            << (keptRtf.isEmpty() ? "from HTML" : "from RTF");
    }
}

TEST_F(EditTest, CopyOrCutThenPasteKeepsTheTextExactly)
{
    TMainForm *f = Open();
    const QString link = LinkStart(QStringLiteral("https://example.com/map"));
    // Holds the paragraph marks, character styles, colours, escapes, a link, a picture line, a
    // divider line and characters beyond ASCII, so one comparison covers them together.
    const QString everyMark =
        QStringLiteral("<- First *it* **bo** __un__ ***bi*** {red}r{/red} {=yellow}h{/=yellow}\tTab\u2028soft\n"
                       "#> Heading\n##>> Centred heading\n-> Centre <-\n-> Right ->\n\t1. Numbered\n\t\tTwo tabs\n"
                       "***\nEscaped \\*star\\* \\_u\\_ \\{b} and ")
        + link + QStringLiteral("a link{/link}\n") + PictureLine(u"map.png") + QStringLiteral("\n") + DividerLine()
        + QStringLiteral("\n{tmbsize120}big{/tmbsize120}\n\nLast \U0001F600 caf\u00e9\u00a0x");
    const QString sentence = QStringLiteral("See ") + link + QStringLiteral("the *map*{/link} here.");
    // Positions count characters, and the emoji is one of those but two units of a QString, hence
    // toUcs4() for the first length. In the second row 4 skips "See " and 6 leaves out " here.",
    // so the link's start and end marks go with the phrase.
    const struct
    {
        const char *what;
        QString text;
        int start, length;  // in characters of the markup
        Qt::Key key;
        QString left, pasted;
    } table[] = {
        {"every mark, copied whole", everyMark, 0, int(everyMark.toUcs4().size()), Qt::Key_C, everyMark, everyMark},
        {"a linked phrase cut from its sentence", sentence, 4, int(sentence.size()) - 4 - 6, Qt::Key_X,
         QStringLiteral("See  here."), link + QStringLiteral("the *map*{/link}")},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        First->SetText(row.text);
        // Empty, so what is pasted must equal what was copied, with nothing to join on to.
        Third->SetText(QString());
        SelectInScene(f, First, row.start, row.length);
        Press(row.key);
        SelectInScene(f, Third, 0, 0);
        Press(Qt::Key_V);
        // A copy leaves the source as it was. The cut takes the link's marks along and leaves both
        // spaces, "See  here.".
        EXPECT_EQ(First->Text().toStdString(), row.left.toStdString());
        EXPECT_EQ(Third->Text().toStdString(), row.pasted.toStdString());
    }
}

TEST_F(EditTest, PasteAndMatchStyleKeepsNoFormatting)
{
    TMainForm *f = Open();
    First->SetText(QStringLiteral("#> Title\nSome {red}*fine*{/red} words"));
    SelectInScene(f, First, 0, int(First->Text().size()));
    Press(Qt::Key_C);
    // Makes sure that the heading mark was on the clipboard; otherwise a paste without formatting
    // would prove nothing.
    ASSERT_TRUE(Flavour(MimeBookText).contains(QStringLiteral("#> Title")));
    SelectInScene(f, Third, 4, 0);
    // The added Alt and Shift make this Paste and Match Style. The line break survives, while the
    // heading, the colour and the italic go.
    Press(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(Third->Text().toStdString(), "Six.Title\nSome fine words");
}

TEST_F(EditTest, CombinedViewCopiesSceneBreaksInsteadOfDividers)
{
    TMainForm *f = Open();
    // The book's own scene break is what should stand in the copy in place of the divider.
    f->Project->SetSceneBreak(QStringLiteral("* * *"));
    // Choosing the chapter shows its two scenes as one text, with a divider line between them.
    f->RebuildTree(Child(f->Project->RootNode, 0));
    ASSERT_TRUE(f->CombinedShown);
    f->SceneMemo->setFocus();
    Spin();
    const QString combined = f->SceneMemo->Text();
    // Searched for in the combined text, as its positions include the divider and match neither
    // scene's own. The selection runs from "three." across the divider to "Four".
    const int from = int(combined.indexOf(QStringLiteral("three")));
    const int to = int(combined.indexOf(QStringLiteral(" five")));
    f->SceneMemo->SelectAfterEdit(from, to - from);
    Press(Qt::Key_C);
    EXPECT_EQ(Flavour(MimeBookText).toStdString(), "three.\n* * *\nFour");
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(DividerLine()));

    // Pasted back into the combined text it is text of one scene; the view
    // still splits into its items.
    f->SceneMemo->SelectAfterEdit(int(f->SceneMemo->Text().size()), 0);
    Press(Qt::Key_V);
    EXPECT_TRUE(f->CombinedShown);
    EXPECT_EQ(Second->Text().toStdString(), "Four five.three.\n* * *\nFour");
    EXPECT_EQ(First->Text().toStdString(), "One *two* three.");
}

TEST_F(EditTest, CombinedViewRefusesACutThroughADivider)
{
    TMainForm *f = Open();
    f->RebuildTree(Child(f->Project->RootNode, 0));
    f->SceneMemo->setFocus();
    Spin();
    const QString combined = f->SceneMemo->Text();
    const int from = int(combined.indexOf(QStringLiteral("three")));
    // Ends just before "Four", so the selection covers the divider line and the end of the first
    // scene.
    f->SceneMemo->SelectAfterEdit(from, int(combined.indexOf(QStringLiteral("Four"))) - from);
    // The cut is refused as a whole: the words of the first scene stay as well, although they
    // could have been cut alone. The status line tells the writer why.
    Press(Qt::Key_X);
    EXPECT_EQ(f->SceneMemo->Text(), combined);
    EXPECT_EQ(First->Text().toStdString(), "One *two* three.");
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("The divider and picture lines between scenes can't be changed"));
}

TEST_F(EditTest, ALockedBookTakesNoPasteButTheFindFieldDoes)
{
    TMainForm *f = Open();
    SelectInScene(f, First, 0, 0);
    f->BookLockClick();
    ASSERT_TRUE(f->Project->BookLocked);
    // Something is selected, so Cut would have "One" to take and Paste would have it to replace.
    SelectInScene(f, First, 0, 3);
    // Emptied after the lock is set, so that a message found below could only come from the
    // refused keys.
    f->StatusMessage->clear();
    SetClipboard(QStringLiteral("pasted"));
    for (Qt::Key key : {Qt::Key_V, Qt::Key_X})
        Press(key);
    Press(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // Checked in the node and in the editor, since a change could show in one without having
    // reached the other.
    EXPECT_EQ(First->Text().toStdString(), "One *two* three.");
    EXPECT_EQ(f->SceneMemo->Text().toStdString(), "One *two* three.");
    EXPECT_TRUE(f->StatusMessage->text().isEmpty());

    // Copy still works in a locked book.
    Press(Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("One"));

    TFindForm find(f);
    // The main window has to know the find window before the menu command can show it.
    f->AttachFindWindow(&find);
    f->MenuFindClick();
    Spin();
    ASSERT_TRUE(find.isVisible());
    find.activateWindow();
    find.FindEdit->setFocus();
    find.FindEdit->clear();
    Spin();
    // The Paste command goes to the field that has the focus, so the lock on the book does not
    // stop it there. It pastes the "One" that was copied from the locked scene.
    f->PasteItem->trigger();
    EXPECT_EQ(find.FindEdit->text(), QStringLiteral("One"));
}

} // namespace
