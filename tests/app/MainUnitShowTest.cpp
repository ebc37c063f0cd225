// Showing an item in the editors by its kind, and every edit written back.
#include "MainFormFixture.h"

#include "FindUnit.h"
#include "MacWriting.h"
#include "ModalScript.h"

#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUndoStack>

#include <random>

namespace {

// Open builds a small book, opens it in the form and keeps a pointer to each of its items. A test
// then shows an item with ShowNode, types into SceneMemo or NotesMemo, calls Spin and compares
// three things: the editor, the item behind it, and the form's word counts and labels. The item
// pointers are null until Open has run.
class ShowTest : public MainFormTest
{
protected:
    // These point into the tree of the project the form has open, so they hold only while that
    // project stays open.
    TNvNode *Chapter = nullptr, *Scene1 = nullptr, *Scene2 = nullptr, *EmptyChapter = nullptr, *Part = nullptr;
    TNvNode *Person = nullptr, *Note = nullptr, *Folder = nullptr, *Picture = nullptr;

    TMainForm *Open()
    {
        // The callback fills the project that MakeBook writes out. The form then opens the
        // returned path, so the items have to be looked up again afterwards instead of being kept
        // from the callback.
        const QString book = MakeBook(QStringLiteral("Novel"), [this](TNvProject &b) {
            TNvNode *c = b.AddChapter(QStringLiteral("Harbour"), -1);
            c->AddScene(QStringLiteral("Arrival"), -1)->SetText(QStringLiteral("One two three."));
            c->AddScene(QStringLiteral("Inn"), -1)->SetText(QStringLiteral("Four five."));
            b.AddChapter(QStringLiteral("Hill"), -1);
            b.AddPart(QStringLiteral("Book One"), -1);
            b.AddPerson(QStringLiteral("Ada"), -1, nullptr)->SetText(QStringLiteral("Tall."));
            TNvNode *f = b.AddNoteFolder(QStringLiteral("Places"), -1, nullptr);
            b.AddNote(QStringLiteral("Port"), -1, f)->SetText(QStringLiteral("Salt air."));
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            image.save(Dir.filePath(QStringLiteral("red.png")));
        });
        TMainForm *f = OpenForm(book);
        TNvNode *root = f->Project->RootNode;
        // Child numbers follow the order in which the callback adds things: Harbour is 0, Hill 1
        // and Book One 2 under the root. Reordering the callback means renumbering here.
        Chapter = Child(root, 0);
        Scene1 = Child(Chapter, 0);
        Scene2 = Child(Chapter, 1);
        EmptyChapter = Child(root, 1);
        Part = Child(root, 2);
        Person = Child(f->Project->PeopleNode, 0);
        Folder = Child(f->Project->ResearchNode, 0);
        Note = Child(Folder, 0);
        // Added to the opened project and not in the callback, after the Places folder, so the
        // folder stays child 0 of ResearchNode.
        Picture = f->Project->AddPicture(QStringLiteral("Red"), Dir.filePath(QStringLiteral("red.png")), -1,
                                         f->Project->ResearchNode);
        return f;
    }
};

TEST_F(ShowTest, HeadingsAndEditorsFollowTheKindShown)
{
    TMainForm *f = Open();
    // The null row is the state with nothing shown. Containers differ by what they hold: Harbour
    // has scenes and gets an enabled editor, while Hill has none and gets a disabled editor with a
    // hint, though its notes stay enabled.
    const struct {
        TNvNode *node;
        QString scene;
        bool sceneEnabled;
        QString notes;
        bool notesEnabled;
    } table[] = {
        {nullptr, "Scene", false, "Notes", false},
        {Scene1, "Harbour  /  Arrival", true, "Notes for this scene", true},
        {Part, "Book One  (a part: a page of its own)", false, "Notes", false},
        {Person, "People and Places  /  Ada", true, "Notes", false},
        {f->Project->PeopleNode, "People and Places", false, "Notes", false},
        {Note, "Research Notes  /  Places  /  Port", true, "Notes", false},
        {Picture, "Research Notes  /  Red", false, "Notes for this picture", true},
        {Chapter, "Harbour  (all its scenes)", true, "Notes for this chapter", true},
        {EmptyChapter, "Hill  (no scenes yet: use Book > Add Scene)", false, "Notes for this chapter", true},
        {f->Project->RootNode, "Story  (all chapters)", true, "Story Planning", false},
        {f->Project->ResearchNode, "Research Notes  (all notes)", true, "Notes for this folder", true},
        {Folder, "Research Notes  /  Places  (all its notes)", true, "Notes for this folder", true},
        {f->Project->UnusedNode,
         "Unused Material  (empty: drag scenes or chapters here to keep them out of the book)", false,
         "Notes for this folder", true},
    };
    // All rows run in the same form, so each one also checks that the row before left nothing
    // behind: the Chapter row after Picture needs the picture view hidden again.
    for (const auto &row : table) {
        f->ShowNode(row.node);
        const std::string what = row.scene.toStdString();
        EXPECT_EQ(f->SceneLabel->text(), row.scene) << what;
        EXPECT_EQ(f->SceneLabel->toolTip(), row.scene) << what;
        EXPECT_EQ(f->SceneMemo->isEnabled(), row.sceneEnabled) << what;
        EXPECT_EQ(f->NotesLabel->text(), row.notes) << what;
        EXPECT_EQ(f->NotesMemo->isEnabled(), row.notesEnabled) << what;
        // isVisibleTo asks whether the widget would show if the form did, so the check also works
        // when the form itself is not on screen.
        EXPECT_EQ(f->PictureView->isVisibleTo(f), row.node == Picture) << what;
        EXPECT_EQ(f->PlanningScroll->isVisibleTo(f), row.node == f->Project->RootNode) << what;
        // The root is the one row where the planning page takes the place of the notes editor. In
        // the other rows the notes editor stays in view even when it is disabled.
        EXPECT_EQ(f->NotesMemo->isVisibleTo(f), row.node != f->Project->RootNode) << what;
    }
    f->ShowNode(Scene1);
    EXPECT_EQ(f->SceneMemo->Text(), QStringLiteral("One two three."));
    f->ShowNode(Person);
    EXPECT_EQ(f->SceneMemo->Text(), QStringLiteral("Tall."));
    EXPECT_TRUE(f->NotesMemo->Text().isEmpty());
}

TEST_F(ShowTest, APictureThatCannotBeLoadedSaysSoInTheHeading)
{
    TMainForm *f = Open();
    // Only the image file goes; the item stays in the tree. It has to be gone before ShowNode,
    // which then must cope with a picture it can't load.
    QFile::remove(Picture->ImageFile());
    f->ShowNode(Picture);
    EXPECT_EQ(f->SceneLabel->text(), QStringLiteral("Research Notes  /  Red  (this picture can't be shown)"));
    EXPECT_TRUE(f->PictureView->Picture().isNull());
}

TEST_F(ShowTest, AStoryWithoutChaptersHasADisabledEditor)
{
    // The callback adds nothing, so the root has no children. The same root with chapters has an
    // enabled editor in the table test above.
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Empty"), [](TNvProject &) {}));
    f->ShowNode(f->Project->RootNode);
    EXPECT_EQ(f->SceneLabel->text(), QStringLiteral("Story  (no chapters yet: use Book > Add Chapter)"));
    EXPECT_FALSE(f->SceneMemo->isEnabled());
}

TEST_F(ShowTest, TypingInACombinedTextChangesOnlyTheItemsThatChanged)
{
    TMainForm *f = Open();
    f->ShowNode(Chapter);
    ASSERT_TRUE(f->CombinedShown);
    const qint64 shown = f->ShownWords, book = f->BookWords;
    const QString before2 = Scene2->Text();
    // Equal text alone would not reveal a needless write of the same words into the second scene,
    // so its TextDirty value is compared as well.
    const int dirtyScene2 = Scene2->TextDirty;
    QTextCursor c = f->SceneMemo->textCursor();
    // "One two" is 7 units long. The first scene opens the combined text, so position 7 there is
    // also position 7 in the scene.
    c.setPosition(int(QStringLiteral("One two").size()));
    f->SceneMemo->setTextCursor(c);
    f->SceneMemo->setFocus();
    QTest::keyClicks(f->SceneMemo, QStringLiteral(" and a half"));
    Spin();
    EXPECT_EQ(Scene1->Text(), QStringLiteral("One two and a half three."));
    EXPECT_EQ(Scene2->Text(), before2);
    EXPECT_EQ(int(Scene2->TextDirty), dirtyScene2);
    // The typed "and a half" adds three words, taking the scene from 3 to 6. Both the shown count
    // and the book count must move by the same 3.
    EXPECT_EQ(f->ShownWords, shown + 3);
    EXPECT_EQ(f->BookWords, book + 3);
}

TEST_F(ShowTest, BreakingADividerLinePutsTheTextBack)
{
    TMainForm *f = Open();
    f->ShowNode(Chapter);
    const QString combined = f->CombinedText;
    const int divider = int(combined.indexOf(DividerLine()));
    // indexOf gives -1 when there is no divider, and 0 would mean that no scene text stands before
    // it; either would make the rest of the test pointless.
    ASSERT_GT(divider, 0);
    QTextCursor c = f->SceneMemo->textCursor();
    // Three units into the divider line, so Backspace takes out its third character and the line
    // no longer matches.
    c.setPosition(divider + 3);
    f->SceneMemo->setTextCursor(c);
    f->SceneMemo->setFocus();
    QTest::keyClick(f->SceneMemo, Qt::Key_Backspace);
    Spin();
    EXPECT_EQ(f->SceneMemo->Text(), combined);
    EXPECT_EQ(Scene1->Text(), QStringLiteral("One two three."));
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("The divider and picture lines between scenes can't be changed"));
    // Putting the text back must not throw the caret to the very start.
    EXPECT_GT(f->SceneMemo->textCursor().position(), 0);
    // The refused edit leaves no undo step, so Undo can't bring the broken divider back.
    EXPECT_FALSE(MacCanUndo(f->SceneMemo));
}

TEST_F(ShowTest, AnItemHoldingADividerLineKeepsItsContainerApart)
{
    TMainForm *f = Open();
    // With a divider line inside a scene's own text, the lines between scenes could no longer be
    // told from it. The heading therefore names the scene and the chapter is not combined at all.
    Scene2->SetText(QStringLiteral("Before\n") + DividerLine() + QStringLiteral("\nAfter"));
    f->ShowNode(Chapter);
    EXPECT_EQ(f->SceneLabel->text(), QStringLiteral("Harbour  (can't be shown together: \"Inn\" contains a divider line)"));
    EXPECT_FALSE(f->SceneMemo->isEnabled());
    EXPECT_FALSE(f->CombinedShown);
}

TEST_F(ShowTest, ANewNoteOpensWithTheCaretAfterTheArrow)
{
    TMainForm *f = Open();
    // The arrow and its space are 3 units, so the expected caret position 3 is the end of the text
    // and typing carries on after the space.
    Note->SetText(QStringLiteral("<- "));
    f->ShowNode(Note);
    EXPECT_EQ(f->SceneMemo->textCursor().position(), 3);
}

TEST_F(ShowTest, TypingIntoAPersonCountsTheItemButNotTheBook)
{
    TMainForm *f = Open();
    f->ShowNode(Person);
    const qint64 book = f->BookWords;
    f->SceneMemo->setFocus();
    f->SceneMemo->moveCursor(QTextCursor::End);
    QTest::keyClicks(f->SceneMemo, QStringLiteral(" Very kind."));
    Spin();
    EXPECT_EQ(Person->Text(), QStringLiteral("Tall. Very kind."));
    // "Tall." is one word and " Very kind." adds two. People are not part of the story, so the
    // book count must stay where it was.
    EXPECT_EQ(f->ShownWords, 3);
    EXPECT_EQ(f->BookWords, book);
    EXPECT_TRUE(f->StatusWords->text().startsWith(QStringLiteral("Person: 3 words     Book: ")));
}

// Each keystroke writes back only what it changed and moves the counts by
// the words around it; after any mix of edits they are what a count of the
// whole texts gives, and the item holds the editor's text.
TEST_F(ShowTest, KeptWordCountsEqualAFullCountAfterRandomEdits)
{
    TMainForm *f = Open();
    // Commas, a tab, dashes, a blank line, stars, an accented letter, a lone digit and an arrow
    // give the random edits many kinds of word edge to fall on.
    Scene1->SetText(QStringLiteral("One two, three.\tFour -- five\n\nSix *seven* caf\u00e9 8 nine.\n<- Ten"));
    f->ShowNode(Scene1);
    f->SceneMemo->setFocus();
    // The fixed seed makes a run repeatable. The distribution below is left to the standard
    // library, so another library may draw other edits from the same seed.
    std::mt19937 rng(7);
    // Gives 0 to n - 1, so n must be at least 1.
    auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const QString typed = QStringLiteral("ab 1.-\u00e9\t*");
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const int size = f->SceneMemo->TextLength();
        QTextCursor c = f->SceneMemo->textCursor();
        // One more than the size lets the caret stand after the last character, and keeps the
        // range valid when the text has become empty.
        c.setPosition(roll(size + 1));
        // One step in four selects up to 7 units, cut off at the end of the text. With size 50,
        // caret 48 and a roll of 5, the selection ends at 50 and holds 2 units. The edit that
        // follows then replaces or removes several characters at once.
        if (roll(4) == 0)
            c.setPosition(qMin(size, c.position() + roll(8)), QTextCursor::KeepAnchor);
        f->SceneMemo->setTextCursor(c);
        // Rolls 5 and 6 both reach the default, so two steps in seven type characters and each
        // other action gets one.
        switch (roll(7)) {
        case 0:
            QTest::keyClick(f->SceneMemo, Qt::Key_Backspace);
            break;
        case 1:
            QTest::keyClick(f->SceneMemo, Qt::Key_Delete);
            break;
        case 2:
            QTest::keyClick(f->SceneMemo, Qt::Key_Return);
            break;
        case 3:
            f->SceneMemo->PasteAsWords(QStringLiteral("pasted  words\nand more "), false);
            break;
        case 4:
            TextUndoManager(f->SceneMemo)->undo();
            break;
        default:
            // The typed characters number 9 and mid stops at the end, so a start of 8 gives only
            // the star however long a piece was asked for.
            for (const QChar ch : typed.mid(roll(int(typed.size())), 1 + roll(3))) {
                // The event carries the character as text with key code 0, so the accented letter
                // and the tab come in by the same way as the plain letters.
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
                QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(f->SceneMemo, &press);
                QApplication::sendEvent(f->SceneMemo, &release);
            }
            break;
        }
        if (step == 150) {
            // A change to the item that did not come from the editor, of
            // the same length: the next keystroke writes the editor's whole
            // text again.
            QString elsewhere = Scene1->Text();
            // Q normally, R if a Q stands there already, so the item surely differs from the
            // editor while its length stays the same.
            elsewhere[0] = elsewhere[0] == u'Q' ? u'R' : u'Q';
            Scene1->SetText(elsewhere);
            // The editor's text wins: once the x is written back, the changed first letter is gone
            // from the item, which the comparison below requires.
            f->SceneMemo->moveCursor(QTextCursor::End);
            QTest::keyClicks(f->SceneMemo, QStringLiteral("x"));
        }
        Spin();
        // Asserts end the test at the first wrong step. Later steps build on this text, and their
        // failures would only hide where it began.
        ASSERT_EQ(Scene1->Text(), f->SceneMemo->Text());
        ASSERT_EQ(f->ShownWords, CountWords(Scene1->Text()));
        ASSERT_EQ(f->BookWords, f->Project->WordCount());
    }
}

TEST_F(ShowTest, NotesOfASceneGoIntoTheBook)
{
    TMainForm *f = Open();
    f->ShowNode(Scene1);
    f->NotesMemo->setFocus();
    QTest::keyClicks(f->NotesMemo, QStringLiteral("rain"));
    Spin();
    EXPECT_EQ(Scene1->Notes, QStringLiteral("rain"));
    EXPECT_FALSE(f->BookStepIsLatest);
}

TEST_F(ShowTest, TypingIntoALockedBookLeavesTheTextAsItWas)
{
    TMainForm *f = Open();
    // The lock is set before the scene is shown, and the editor must then come up read-only.
    f->Project->BookLocked = true;
    f->ShowNode(Scene1);
    EXPECT_TRUE(f->SceneMemo->isReadOnly());
    // A keystroke that reaches the editor anyway is thrown away.
    f->SceneMemo->setReadOnly(false);
    f->SceneMemo->setFocus();
    QTest::keyClicks(f->SceneMemo, QStringLiteral("X"));
    Spin();
    // Both sides are checked: the key must not reach the item, and the editor must go back to the
    // item's text instead of keeping the X on screen.
    EXPECT_EQ(Scene1->Text(), QStringLiteral("One two three."));
    EXPECT_EQ(f->SceneMemo->Text(), QStringLiteral("One two three."));
}

TEST_F(ShowTest, SelectingWhileABookOpensKeepsItsLastSelectedItem)
{
    TMainForm *f = Open();
    f->ShowNode(Scene2);
    EXPECT_EQ(f->Project->LastSelectedId, Scene2->Id);
    // While Opening is set, showing an item must not count as the writer's choice, or opening a
    // book would overwrite the selection it remembers.
    f->Opening = true;
    f->ShowNode(Scene1);
    f->Opening = false;
    EXPECT_EQ(f->Project->LastSelectedId, Scene2->Id);
}

TEST_F(ShowTest, TheCaptionTellsTheBookAndItsState)
{
    TMainForm *f = MakeForm();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Amblet"));
    EXPECT_FALSE(f->CloseBookItem->isEnabled());
    // The book opens into the form made above, so f stays valid and its caption changes.
    Open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Amblet - Novel"));
    EXPECT_TRUE(f->CloseBookItem->isEnabled());
    f->Project->BookLocked = true;
    // The flag is set directly on the project, so the caption has to be refreshed by hand.
    f->UpdateCaption();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Amblet - Novel (Locked)"));
    // BookLocked is still on, so this also checks that the outside-changes wording takes
    // precedence over "Locked".
    f->Project->SavingSuspended = true;
    f->UpdateCaption();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Amblet - Novel (Outside changes - read-only)"));
}

// Keys typed, deleted, pasted and undone at places far apart in a long
// scene, in the shown window; after each step one kind of reader looks, the
// first to look since the keys, and sees exactly the editor's text.
class WrittenBackTest : public ShowTest
{
protected:
    // Both are set by OpenLong, which each test calls first.
    TMainForm *f = nullptr;
    TFindForm *find = nullptr;

    // Builds a scene of 600 sentences of 20 units: 12000 units and 2400 words. The text goes
    // straight into the item and is saved, then RebuildTree shows the scene, so that editor, item
    // and disk agree before the first key.
    void OpenLong()
    {
        f = Open();
        find = new TFindForm(f);
        f->AttachFindWindow(find);
        ShowActive(f);
        QString text;
        for (int i = 0; i < 600; ++i)
            text += QStringLiteral("Waves on the shore. ");
        Scene1->SetText(text);
        ASSERT_TRUE(f->SaveNow(false));
        f->RebuildTree(Scene1);
    }
    // Reads the scene's file directly, without asking the item. A file that can't be opened gives
    // a marker text, so it is not mistaken for an empty scene.
    QString OnDisk(const TNvNode *node) const
    {
        QFile file(f->Project->Folder + QStringLiteral("/content/") + node->Id + QStringLiteral(".txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(no file)");
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(f->SceneMemo, Qt::Key(key), modifiers);
        Spin();
    }
    // Replace All from the Find window, the writer saying Yes when asked.
    void ReplaceAll(const QString &what, const QString &with)
    {
        f->MenuFindClick();
        ASSERT_TRUE(find->isVisible());
        find->FindEdit->setText(what);
        find->ReplaceEdit->setText(with);
        // The script must be in place before the button is clicked, because the question is modal
        // and the click does not return until it is answered.
        TModalScript script;
        script.Press(QStringLiteral("Yes"));
        find->ReplaceAllButtonClick();
        EXPECT_EQ(script.Unexpected, 0);
        find->close();
        Spin();
    }
};

TEST_F(WrittenBackTest, EveryReaderSeesTheKeysTypedAtScatteredPlaces)
{
    OpenLong();
    const struct {
        const char *name;
        // What the reader makes of the scene, against what it should.
        std::function<QString()> read;
        // Works from the editor's text alone, so the expected value never comes through the item
        // under test.
        std::function<QString(const QString &)> want;
    } readers[] = {
        {"the save, read back from disk",
         [&] {
             f->SaveItem->trigger();
             return OnDisk(Scene1);
         },
         [](const QString &text) { return text; }},
        {"the Find window",
         [&] {
             f->MenuFindClick();
             find->FindEdit->setText(QStringLiteral("zq"));
             find->FindNextButton->click();
             // "Match 2 of 5.": the count of hits in the book.
             const QString status = find->StatusLabel->text();
             find->close();
             Spin();
             // indexOf finds the space before "of", and adding 1 skips it: "Match 2 of 5." has it
             // at 7, so "of 5." is left. Without a match count the result is -1 + 1 = 0, and the
             // whole status appears in the failure.
             return status.mid(status.indexOf(QStringLiteral(" of ")) + 1);
         },
         [](const QString &text) { return QStringLiteral("of %1.").arg(text.count(QStringLiteral("zq"))); }},
        {"the word counts",
         [&] {
             // Three counts kept in different places: the item's own, the project's total and the
             // form's running total. Taking off the second scene's two words leaves the long scene
             // alone in each.
             return QStringLiteral("%1 %2 %3")
                 .arg(Scene1->TextWords())
                 .arg(f->Project->WordCount() - Scene2->TextWords())
                 .arg(f->BookWords - Scene2->TextWords());
         },
         [](const QString &text) {
             const int n = CountWords(text);
             return QStringLiteral("%1 %1 %1").arg(n);
         }},
        {"the combined view",
         [&] {
             // Showing the chapter leaves the scene, so the scene is shown again afterwards; the
             // next step types into its editor.
             f->RebuildTree(Chapter);
             TStringArray parts;
             f->CombinedView->Text(&parts);
             f->RebuildTree(Scene1);
             return parts.isEmpty() ? QString() : parts.at(0);
         },
         [](const QString &text) { return text; }},
        {"another item shown and this one again",
         [&] {
             f->RebuildTree(Scene2);
             f->RebuildTree(Scene1);
             return f->SceneMemo->Text();
         },
         [](const QString &text) { return text; }},
        {"the unsaved check",
         [&] {
             // IsModified is asked before any save and must already know about the keys. If it
             // says no, the marker text returned can't equal the scene and the step fails.
             const bool unsaved = f->Project->IsModified();
             EXPECT_TRUE(f->SaveNow(false));
             return unsaved ? OnDisk(Scene1) : QStringLiteral("(nothing unsaved)");
         },
         [](const QString &text) { return text; }},
    };
    enum TAction { aType, aBackspace, aPaste, aUndo };
    // The places lie far apart on purpose, but some steps belong together: 9000 types " zq", which
    // ends at 9003, and the two Backspaces there take "zq" away and leave the space.
    const struct {
        int at; // caret, in units of the text as it stands
        TAction action;
    } steps[] = {
        {100, aType}, {9000, aType}, {9003, aBackspace}, {3000, aPaste}, {3000, aUndo},
        {20, aBackspace}, {11990, aType}, {6000, aPaste}, {6005, aType}, {40, aType},
    };
    // Ctrl+V pastes this. It contains "zq", so a paste also changes the number of hits the Find
    // reader must report.
    QGuiApplication::clipboard()->setText(QStringLiteral("the zq tide "));
    for (const auto &reader : readers) {
        SCOPED_TRACE(reader.name);
        for (const auto &step : steps) {
            SCOPED_TRACE(step.at);
            // A reader may have shown another window or item, so the focus is taken back before
            // each step.
            f->SceneMemo->setFocus();
            f->SceneMemo->SelectAfterEdit(qMin(step.at, f->SceneMemo->TextLength()), 0);
            switch (step.action) {
            case aType:
                QTest::keyClicks(f->SceneMemo, QStringLiteral(" zq"));
                Spin();
                break;
            case aBackspace:
                Key(Qt::Key_Backspace);
                Key(Qt::Key_Backspace);
                break;
            case aPaste:
                Key(Qt::Key_V, Qt::ControlModifier);
                break;
            case aUndo:
                Key(Qt::Key_Z, Qt::ControlModifier);
                break;
            }
            // Taken before the reader runs, because some readers show another item in this editor.
            const QString text = f->SceneMemo->Text();
            ASSERT_EQ(f->ShownWords, CountWords(text));
            const std::string seen = reader.read().toStdString(), want = reader.want(text).toStdString();
            EXPECT_EQ(seen, want);
            // Leaves this reader's remaining steps, which would fail for the same reason, and goes
            // on with the next reader.
            if (seen != want)
                break;
        }
        // The next reader starts from the text as saved.
        Scene1->SetText(f->SceneMemo->Text());
        ASSERT_TRUE(f->SaveNow(false));
    }
}

// Keys and nothing else: the save the timer makes writes every one of them.
TEST_F(WrittenBackTest, ASaveAfterKeysAloneWritesThemAll)
{
    OpenLong();
    // Each round types "ab " and deletes the space, a gain of 2 units. By the last round the text
    // is 12006 long, so 12000 is near the end but not at it.
    for (int at : {10, 8000, 4000, 12000}) {
        f->SceneMemo->setFocus();
        f->SceneMemo->SelectAfterEdit(at, 0);
        QTest::keyClicks(f->SceneMemo, QStringLiteral("ab "));
        Key(Qt::Key_Backspace);
    }
    const QString typed = f->SceneMemo->Text();
    ASSERT_TRUE(f->AutosaveTimer->isActive());
    // Called directly instead of waiting for the interval; the assert above has already shown that
    // the keys alone started the timer.
    f->AutosaveTimerTimer(nullptr);
    // The disk is compared before the item is asked for its text, so that asking can't be what
    // brings the keys in.
    EXPECT_EQ(OnDisk(Scene1), typed);
    EXPECT_FALSE(f->Project->IsModified());
    EXPECT_EQ(Scene1->Text(), typed);
}

// Replace All and a change made elsewhere, arriving while keys are not yet
// written into the item, act on the text with the keys in it.
TEST_F(WrittenBackTest, ReplaceAllAndOutsideChangesFindTheKeysInTheItem)
{
    OpenLong();
    for (int at : {10, 9000}) {
        f->SceneMemo->setFocus();
        f->SceneMemo->SelectAfterEdit(at, 0);
        QTest::keyClicks(f->SceneMemo, QStringLiteral(" zq"));
        Spin();
    }
    // The replacement is done on a copy of the editor's text, giving a result that owes nothing to
    // the item or the Find window.
    QString want = f->SceneMemo->Text();
    want.replace(QStringLiteral("zq"), QStringLiteral("ok"));
    ReplaceAll(QStringLiteral("zq"), QStringLiteral("ok"));
    EXPECT_EQ(Scene1->Text(), want);
    EXPECT_EQ(f->SceneMemo->Text(), want);
    EXPECT_EQ(f->ShownWords, CountWords(want));

    // Keys, then a change elsewhere: saving pauses, and the item keeps the
    // keys typed before it for Save As; a key typed once the book is
    // read-only is not taken.
    f->SceneMemo->setFocus();
    f->SceneMemo->SelectAfterEdit(5000, 0);
    QTest::keyClicks(f->SceneMemo, QStringLiteral(" mine"));
    Spin();
    const QString mine = f->SceneMemo->Text();
    // The outside change hits the other scene's file, not the one being typed in, and must still
    // stop the whole book from saving.
    TouchOutside(f->Project->Folder + QStringLiteral("/content/") + Scene2->Id + QStringLiteral(".txt"));
    EXPECT_FALSE(f->SaveNow(false));
    ASSERT_TRUE(f->Project->SavingSuspended);
    QTest::keyClicks(f->SceneMemo, QStringLiteral("x"));
    Spin();
    EXPECT_EQ(f->SceneMemo->Text(), mine);
    EXPECT_EQ(Scene1->Text(), mine);
    const QString copy = Dir.filePath(QStringLiteral("Kept.tmblproj"));
    // Answers the save prompt that SaveAsClick is about to raise.
    Dialogs->SavePaths = {copy};
    f->SaveAsClick();
    // Reads from the copy's own folder, where the scene keeps its id. OnDisk would look wherever
    // the project's folder points after Save As.
    QFile file(copy + QStringLiteral("/content/") + Scene1->Id + QStringLiteral(".txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), mine);
}

} // namespace
