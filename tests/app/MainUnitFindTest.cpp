// The Find window driven from a shown main window on a real book folder:
// the hit shown in the Scene editor, in a combined text and in the notes,
// the Find window kept off the hit, and the hit turned into the selection
// when the writer comes back to the main window.
#include "MainFormFixture.h"

#include "FindUnit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

class FindWindowTest : public MainFormTest
{
protected:
    TMainForm *f = nullptr;
    TFindForm *find = nullptr;
    QString Book;

    void Open(const std::function<void(TNvProject &)> &fill)
    {
        Book = MakeBook(QStringLiteral("Novel"), fill);
        f = OpenForm(Book);
        find = new TFindForm(f);
        f->AttachFindWindow(find);
        f->move(0, 0);
        f->show();
        Spin(30);
    }
    TNvNode *Chapter(int i) const { return Child(f->Project->RootNode, i); }
    // Ctrl+F in the editor, then the find text typed and Return pressed.
    void FindFrom(QWidget *editor, const QString &text)
    {
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
        Spin();
        ASSERT_TRUE(find->isVisible());
        find->FindEdit->selectAll();
        QTest::keyClicks(find->FindEdit, text);
        QTest::keyClick(find->FindEdit, Qt::Key_Return);
        Spin();
    }
    QString OnDisk(const TNvNode *node) const
    {
        QFile file(Book + QStringLiteral("/content/") + node->Id + QStringLiteral(".txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(FindWindowTest, TheHitBecomesTheSelectionWhenTheWriterComesBack)
{
    Open([](TNvProject &b) {
        b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("His **mother** came home."));
    });
    TNvNode *scene = Child(Chapter(0), 0);
    f->RebuildTree(scene);
    FindFrom(f->SceneMemo, QStringLiteral("mother"));
    EXPECT_EQ(find->StatusLabel->text(), QStringLiteral("Match 1 of 1."));
    ASSERT_TRUE(f->SceneMemo->FoundShown());
    EXPECT_EQ(f->SceneMemo->FoundStart(), 6);

    // Escape closes the Find window; the writer is back in the main window.
    QTest::keyClick(find->FindEdit, Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
    f->activateWindow();
    Spin(30);
    EXPECT_EQ(f->SceneMemo->SelStart(), 6);
    EXPECT_EQ(f->SceneMemo->SelLength(), 6);
    QTest::keyClicks(f->SceneMemo, QStringLiteral("X"));
    Spin();
    EXPECT_EQ(scene->Text(), QStringLiteral("His **X** came home."));
    ASSERT_TRUE(f->SaveNow(false));
    EXPECT_EQ(OnDisk(scene), QStringLiteral("His **X** came home."));
}

TEST_F(FindWindowTest, TheFindWindowMovesOffTheHit)
{
    Open([](TNvProject &b) {
        b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1)->SetText(QStringLiteral("The harbour lay still."));
    });
    f->RebuildTree(Child(Chapter(0), 0));
    f->SceneMemo->setFocus();
    f->MenuFindClick();
    Spin();
    // The window starts right over the first line of the text.
    find->move(f->SceneMemo->viewport()->mapToGlobal(QPoint(0, 0)) - QPoint(20, 20));
    Spin();
    find->FindEdit->setText(QStringLiteral("harbour"));
    QTest::mouseClick(find->FindNextButton, Qt::LeftButton);
    Spin();
    ASSERT_TRUE(f->SceneMemo->FoundShown());
    QTextCursor a(f->SceneMemo->document()), b(f->SceneMemo->document());
    a.setPosition(f->SceneMemo->FoundStart16());
    b.setPosition(f->SceneMemo->FoundStart16() + f->SceneMemo->FoundLength16());
    const QRect local = f->SceneMemo->cursorRect(a).united(f->SceneMemo->cursorRect(b));
    const QRect hit(f->SceneMemo->viewport()->mapToGlobal(local.topLeft()), local.size());
    EXPECT_FALSE(find->frameGeometry().intersects(hit));
    // Once more after the text has settled.
    ASSERT_NE(f->FindMoveTimer, nullptr);
    EXPECT_TRUE(f->FindMoveTimer->isActive());
    EXPECT_EQ(f->FindMoveTimer->interval(), 250);
    find->move(hit.topLeft() - QPoint(20, 20));
    Spin(300);
    EXPECT_FALSE(find->frameGeometry().intersects(hit));
}

TEST_F(FindWindowTest, HitsInACombinedTextStayThereAndNotesHitsShowTheirItem)
{
    Open([](TNvProject &b) {
        TNvNode *c = b.AddChapter(QStringLiteral("C"), -1);
        c->AddScene(QStringLiteral("One"), -1)->SetText(QStringLiteral("A grey sky."));
        TNvNode *two = c->AddScene(QStringLiteral("Two"), -1);
        two->SetText(QStringLiteral("Then grey rain."));
        two->SetNotes(QStringLiteral("Keep it grey."));
    });
    TNvNode *chapter = Chapter(0);
    TNvNode *two = Child(chapter, 1);
    f->RebuildTree(chapter);
    ASSERT_TRUE(f->CombinedShown);
    FindFrom(f->SceneMemo, QStringLiteral("grey"));
    QTest::mouseClick(find->FindNextButton, Qt::LeftButton);
    Spin();
    EXPECT_EQ(find->StatusLabel->text(), QStringLiteral("Match 2 of 2."));
    EXPECT_EQ(f->ShownNode, chapter);
    EXPECT_TRUE(f->CombinedShown);
    const int start = f->SceneMemo->FoundStart();
    EXPECT_EQ(f->SceneMemo->Text().mid(start, 4), QStringLiteral("grey"));
    EXPECT_GT(start, f->SceneMemo->Text().indexOf(QStringLiteral("Then")));

    // With the notes searched too the next hit is in the second scene's
    // notes: the scene is shown on its own, the hit in its Notes editor.
    find->NotesCheck->setChecked(true);
    QTest::mouseClick(find->FindNextButton, Qt::LeftButton);
    Spin();
    EXPECT_EQ(find->StatusLabel->text(), QStringLiteral("Match 3 of 3."));
    EXPECT_EQ(f->ShownNode, two);
    EXPECT_EQ(f->SelectedNode(), two);
    EXPECT_TRUE(f->NotesMemo->FoundShown());
    EXPECT_EQ(f->NotesMemo->FoundStart(), 8);
    // The scope stays the chapter the search began in.
    EXPECT_EQ(find->ScopeName(), QStringLiteral("C"));
}

TEST_F(FindWindowTest, TextSelectedInTheNotesBecomesTheFindText)
{
    Open([](TNvProject &b) {
        TNvNode *s = b.AddChapter(QStringLiteral("C"), -1)->AddScene(QStringLiteral("S"), -1);
        s->SetText(QStringLiteral("Rain at noon."));
        s->SetNotes(QStringLiteral("Rain all day."));
    });
    f->RebuildTree(Child(Chapter(0), 0));
    f->NotesMemo->setFocus();
    f->NotesMemo->SetSelStart(0);
    f->NotesMemo->SetSelLength(4);
    QTest::keyClick(f->NotesMemo, Qt::Key_F, Qt::ControlModifier);
    Spin();
    EXPECT_EQ(find->FindEdit->text(), QStringLiteral("Rain"));
    EXPECT_EQ(find->FindEdit->selectedText(), QStringLiteral("Rain"));
    EXPECT_EQ(find->ScopeLabel->text(),
              QStringLiteral("Searching \u201CC / S\u201D. To search somewhere else, select it in the Overview."));
}

} // namespace
