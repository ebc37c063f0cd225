// The Text Tools menu of a shown main window on a real book folder: the
// speech-mark checks list what they find and go to it in the editors, and
// Tidy Spaces asks, backs the book up and tidies what is saved on disk.
#include "MainFormFixture.h"

#include "ModalScript.h"
#include "TextToolsUnit.h"
#include "DialogStyle.h"

#include <QCheckBox>
#include <QPushButton>

namespace {

const QString Open = QStringLiteral("\u201C");

class TextToolsWindowTest : public MainFormTest
{
protected:
    TMainForm *f = nullptr;
    QString Book;

    void OpenBook()
    {
        Book = MakeBook(QStringLiteral("Novel"), [](TNvProject &b) {
            TNvNode *c = b.AddChapter(QStringLiteral("Harbour"), -1);
            c->AddScene(QStringLiteral("Arrival"), -1)->SetText(QStringLiteral("Fine.\nShe said ") + Open + QStringLiteral("hello."));
            c->AddScene(QStringLiteral("Inn"), -1)->SetText(QStringLiteral("Two  spaces.  "));
            b.AddChapter(QStringLiteral("Hill"), -1)->AddScene(QStringLiteral("Climb"), -1)->SetText(QStringLiteral("  Up."));
        });
        f = OpenForm(Book);
        f->show();
        Spin(30);
    }
    TNvNode *Scene(int chapter, int i) const { return Child(Child(f->Project->RootNode, chapter), i); }
    QString OnDisk(const TNvNode *node) const
    {
        QFile file(Book + QStringLiteral("/content/") + node->Id + QStringLiteral(".txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(TextToolsWindowTest, ACheckListsItsFindingsAndEnterGoesToEach)
{
    OpenBook();
    f->RebuildTree(f->Project->RootNode);
    f->CheckDoubleItem->trigger();
    ASSERT_NE(TextResultsForm, nullptr);
    ASSERT_TRUE(TextResultsForm->isVisible());
    EXPECT_EQ(TextResultsForm->ResultsList->count(), 1);
    EXPECT_TRUE(TextResultsForm->ResultsList->item(0)->text().startsWith(QStringLiteral("Harbour / Arrival:  No closing")));
    EXPECT_TRUE(TextResultsForm->SummaryLabel->text().endsWith(QStringLiteral("in the whole book. Double-click one to go to it.")));

    // Enter in the list: the scene is shown with the place marked in its
    // editor, out of the combined Story; the list stays up.
    QTest::keyClick(TextResultsForm->ResultsList, Qt::Key_Return);
    Spin();
    TNvNode *arrival = Scene(0, 0);
    EXPECT_EQ(f->ShownNode, arrival);
    EXPECT_EQ(f->SelectedNode(), arrival);
    EXPECT_FALSE(f->CombinedShown);
    ASSERT_TRUE(f->SceneMemo->FoundShown());
    EXPECT_EQ(f->SceneMemo->FoundStart(), 15); // the opening mark
    EXPECT_EQ(f->ActiveEditor, f->SceneMemo);
    EXPECT_TRUE(TextResultsForm->isVisible());

    // Mended in the editor, the place goes at Check Again.
    f->SceneMemo->setFocus();
    f->SceneMemo->moveCursor(QTextCursor::End);
    QTest::sendKeyEvent(QTest::Click, f->SceneMemo, Qt::Key_unknown, QStringLiteral("\u201D"), Qt::NoModifier);
    Spin();
    QTest::mouseClick(TextResultsForm->AgainButton, Qt::LeftButton);
    EXPECT_EQ(TextResultsForm->ResultsList->count(), 0);
    EXPECT_FALSE(TextResultsForm->GoButton->isEnabled());
}

TEST_F(TextToolsWindowTest, ASelectedItemIsTheScopeAndALockedBookIsStillChecked)
{
    OpenBook();
    f->Project->BookLocked = true;
    f->UpdateBookCommands();
    f->RebuildTree(Scene(1, 0));
    TModalScript script;
    script.Press(QStringLiteral("OK"));
    f->CheckSingleItem->trigger();
    EXPECT_EQ(script.Texts, QStringList{QStringLiteral("No problems found with single speech marks (\u2018 \u2019) in "
                                                       "scene \u201CClimb\u201D.")});
    ASSERT_NE(TextResultsForm, nullptr);
    EXPECT_FALSE(TextResultsForm->isVisible());
    // Tidying changes text: not in a locked book.
    EXPECT_FALSE(f->TidyItem->isEnabled());
}

TEST_F(TextToolsWindowTest, TidySpacesBacksUpAndTidiesTheSavedBook)
{
    OpenBook();
    f->RebuildTree(Child(f->Project->RootNode, 0));
    {
        TModalScript script;
        QString asked;
        script
            .Then([&asked](QWidget *w) {
                asked = w->findChild<QLabel *>(QStringLiteral("TidyLabel"))->text();
                TModalScript::PressButton(w, QStringLiteral("Tidy"));
            })
            .Press(QStringLiteral("OK"));
        ASSERT_TRUE(f->TidyItem->isEnabled());
        f->TidyItem->trigger();
        EXPECT_EQ(asked, QStringLiteral("Tidy the spaces in chapter \u201CHarbour\u201D:"));
        ASSERT_EQ(script.Texts.size(), 2);
        EXPECT_EQ(script.Texts[1], QStringLiteral("Tidied 2 places in chapter \u201CHarbour\u201D.\n\nA backup was made just "
                                                  "before, in the book's backup folder, if you need the text as it was."));
        EXPECT_EQ(BackupsIn(BackupFolder()).size(), 1);
        // Saved at once; the other chapter was not in scope.
        EXPECT_EQ(OnDisk(Scene(0, 1)), QStringLiteral("Two spaces."));
        EXPECT_EQ(OnDisk(Scene(1, 0)), QStringLiteral("  Up."));
        // The combined chapter shows the tidied text.
        EXPECT_TRUE(f->CombinedShown);
        EXPECT_TRUE(f->SceneMemo->Text().contains(QStringLiteral("Two spaces.")));
    }

    // With every option off nothing changes and no backup is made.
    TModalScript off;
    off.Then([](QWidget *w) {
        for (QCheckBox *box : w->findChildren<QCheckBox *>())
            box->setChecked(false);
        TModalScript::PressButton(w, QStringLiteral("Tidy"));
    });
    f->RebuildTree(f->Project->RootNode);
    f->TidyItem->trigger();
    EXPECT_EQ(off.Unexpected, 0);
    EXPECT_EQ(off.Texts.size(), 1);
    EXPECT_EQ(BackupsIn(BackupFolder()).size(), 1);
    EXPECT_EQ(Scene(1, 0)->Text(), QStringLiteral("  Up."));
    EXPECT_FALSE(f->TidyOptions.DoubleSpaces || f->TidyOptions.LineEnds || f->TidyOptions.LineStarts);
}

} // namespace
