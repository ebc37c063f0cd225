// The comparison window over real snapshots of a book folder: which backup it
// picks, what each side shows and highlights, its summary line, and the
// restore with its confirmation and fresh backup.
#include "BackupCompareUnit.h"

#include "MacDisplay.h"
#include "ZadadazeruMemo.h"
#include "ZipArchive.h"
#include "nvBackup.h"
#include "nvProject.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The id is fixed so that the helpers below know the scene's file name: a snapshot holds it as
// content/<SceneId>.txt.
const QString SceneId = QStringLiteral("3f6c1a2e-8b4d-4e7a-9c15-2d8e0f7b6a91");

// Per paragraph of the editor: shown on the comparison colour.
QList<bool> Highlighted(TZadadazeruMemo *memo)
{
    // One entry per text block, in order. A text that ends in a line break has an empty last
    // block, so three paragraphs with a final break give four entries.
    QList<bool> out;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
        bool on = false;
        // These are the layout's extra formats, which are laid over the document and are not part
        // of its text. One range on the comparison colour is enough for the whole paragraph to
        // count as highlighted.
        for (const QTextLayout::FormatRange &r : b.layout()->formats())
            on = on || r.format.background().color() == RgbColour(ComparisonRgb);
        out.append(on);
    }
    return out;
}

// Steps run one after the other on the modal windows as they come up: each
// waits for a visible modal window of its kind. Whatever is left open after
// a few seconds is closed, so that a broken flow fails instead of hanging.
class ModalScript : public QObject
{
public:
    // isIt decides whether the modal window now open is the one this step waits for; act then
    // works on it.
    struct Step {
        std::function<bool(QWidget *)> isIt;
        std::function<void(QWidget *)> act;
    };
    // Ticking starts here, so a script has to be built before the call that opens the modal
    // window. That call blocks, and the timer goes on running inside the window's own event loop.
    explicit ModalScript(QList<Step> steps)
        : FSteps(std::move(steps))
    {
        connect(&FTimer, &QTimer::timeout, this, [this] { tick(); });
        FTimer.start(5);
        FClock.start();
    }
    // False when a window that a step waited for never came up, or came up too late.
    bool AllRan() const { return FSteps.isEmpty(); }

private:
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        // Past the limit the remaining steps are given up and stay in the list, so AllRan reports
        // false. One window is closed per tick, which also takes down a stack of them.
        if (FClock.elapsed() > 5000) {
            if (w)
                w->close();
            return;
        }
        // A modal window of another kind is left alone and the step keeps waiting; it is not
        // skipped.
        if (FSteps.isEmpty() || !w || !w->isVisible() || !FSteps.first().isIt(w))
            return;
        // Taken off the list before it acts, so a step runs at most once, even if its action opens
        // a window with an event loop of its own.
        const Step step = FSteps.takeFirst();
        step.act(w);
    }

    QList<Step> FSteps;
    QTimer FTimer;
    QElapsedTimer FClock;
};

// Has the signature of Step::isIt, so Is<QMessageBox> can be put in a step as it stands. A
// subclass of T matches too.
template <typename T>
bool Is(QWidget *w)
{
    return qobject_cast<T *>(w) != nullptr;
}

// The window must be a message box that offers this button: QMessageBox::button() gives null for
// one it does not have, and nothing here checks for that.
void Answer(QWidget *w, QMessageBox::StandardButton button)
{
    auto *box = qobject_cast<QMessageBox *>(w);
    box->button(button)->click();
}

// The book is built in memory and its folder is written by hand, so the text in the scene and the
// text in a snapshot can be set independently of each other.
class CompareWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("Winter.tmblproj"));
        backups = dir.filePath(QStringLiteral("Backups"));
        // writeFile opens files but makes no folders, so content has to exist first.
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/content")));
        writeFile(QStringLiteral("project.xml"), "<zadadazeru version=\"1\"/>");
        book.Folder = folder;
        chapter = new TNvNode(&book, nkChapter);
        chapter->PutTitle(QStringLiteral("Harbour & Sea"));
        book.RootNode->Children.Add(chapter);
        scene = new TNvNode(&book, nkScene, SceneId);
        scene->PutTitle(QStringLiteral("Dusk"));
        chapter->Children.Add(scene);
        // The font size and the indent are set here so that a test can see whether the comparison
        // takes them over from the editor it is given.
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setPointSizeF(13);
        editor.setFont(f);
        editor.SetFirstLineIndent(20);
    }

    // Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves this
    // helper but not the test that called it.
    void writeFile(const QString &relative, const QByteArray &bytes)
    {
        QFile file(folder + QLatin1Char('/') + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A real snapshot of the book folder with the scene's file as given (no
    // file at all for a null text).
    QString backUp(const QDateTime &time, const QString &sceneText)
    {
        const QString path = folder + QStringLiteral("/content/") + SceneId + QStringLiteral(".txt");
        // The file of an earlier call goes first; otherwise a null text after a real one would
        // still put the old scene into the snapshot. An empty text that is not null does write a
        // file, of no bytes.
        QFile::remove(path);
        if (!sceneText.isNull())
            writeFile(QStringLiteral("content/") + SceneId + QStringLiteral(".txt"), sceneText.toUtf8());
        return CreateSnapshot(folder, backups, time, nullptr);
    }

    // A snapshot written directly, for many backups at little cost.
    void fakeBackUp(const QDateTime &time, const QString &sceneText)
    {
        // The archive holds one entry, the scene's file under the name of the book folder, which
        // is enough for the window to find the scene's text.
        ZipWriter w;
        w.add(QStringLiteral("Winter.tmblproj/content/") + SceneId + QStringLiteral(".txt"), sceneText.toUtf8(), time);
        // This record ties the archive to the book folder. A snapshot whose record is of another
        // folder is not listed, even when its file name fits.
        w.setComment(SnapshotBookRecord(folder));
        QDir().mkpath(backups);
        // The file name is made from the title and the time, so two backups in one test need
        // different times or the second overwrites the first.
        QFile file(backups + QLatin1Char('/') + SnapshotFileName(QStringLiteral("Winter"), time));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(w.toBytes());
    }

    // A time in March 2024 with fixed minutes and seconds: At(3) is 09:07:02 on Sunday the 3rd,
    // which is where the dates in the expected captions come from.
    static QDateTime At(int day, int hour = 9)
    {
        return QDateTime(QDate(2024, 3, day), QTime(hour, 7, 2));
    }

    // Declared first and so destroyed last: the folder is deleted from disk after the book and the
    // editor are gone.
    QTemporaryDir dir;
    QString folder, backups;
    TNvProject book;
    TNvNode *chapter = nullptr;
    TNvNode *scene = nullptr;
    TZadadazeruMemo editor;
};

TEST(CompareTexts, CaptionsWordsAndBackupNames)
{
    TNvProject book;
    auto *part = new TNvNode(&book, nkPart);
    part->PutTitle(QStringLiteral("Part One"));
    book.RootNode->Children.Add(part);
    // The chapter goes into the root beside the part, not inside it, so its scene's caption has
    // two pieces. A scene outside a chapter has its title alone.
    auto *chapter = new TNvNode(&book, nkChapter);
    chapter->PutTitle(QStringLiteral("Arrival"));
    book.RootNode->Children.Add(chapter);
    auto *inChapter = new TNvNode(&book, nkScene);
    inChapter->PutTitle(QStringLiteral("Dusk"));
    chapter->Children.Add(inChapter);
    auto *unused = new TNvNode(&book, nkScene);
    unused->PutTitle(QStringLiteral("Cut scene"));
    book.UnusedNode->Children.Add(unused);
    EXPECT_EQ(SceneCaption(inChapter), QStringLiteral("Arrival / Dusk"));
    EXPECT_EQ(SceneCaption(unused), QStringLiteral("Cut scene"));

    // Words are runs between white space, so marks count as they stand: "<- Flush *start* here" is
    // four words because "<-" is one. A no-break space separates, and a lone dash or emoji counts
    // as a word.
    const struct
    {
        QString text;
        int words;
    } words[] = {
        {QString(), 0},
        {QStringLiteral(" \t\r\n"), 0},
        {QStringLiteral("One"), 1},
        {QStringLiteral("  two\twords\r\n"), 2},
        {QStringLiteral("<- Flush *start* here"), 4},
        {QStringLiteral("no\u00A0break space"), 2},
        {QStringLiteral("\U0001F600 \u2014 end"), 3},
    };
    for (const auto &w : words)
        EXPECT_EQ(CountPlainWords(w.text), w.words) << w.text.toStdString();

    // The time in a file name may be written with dots or as six digits: 230405 reads as 23:04:05.
    // A name that does not begin with the given title is shown as it is, without its folder.
    EXPECT_EQ(BackupDateText(QStringLiteral("/b/Winter 2024-03-05 09.07.02.zip"), QStringLiteral("Winter")),
              QStringLiteral("Tuesday 5 March 2024 at 09:07:02"));
    EXPECT_EQ(BackupDateText(QStringLiteral("/b/Winter 2024-11-30 230405.zip"), QStringLiteral("Winter")),
              QStringLiteral("Saturday 30 November 2024 at 23:04:05"));
    EXPECT_EQ(BackupDateText(QStringLiteral("/b/Summer 2024-03-05 09.07.02.zip"), QStringLiteral("Winter")),
              QStringLiteral("Summer 2024-03-05 09.07.02.zip"));
}

TEST_F(CompareWindow, ABookWithoutBackupsShowsTheSceneAlone)
{
    // The backup folder itself does not exist here, since the fixture only names it.
    scene->PutText(QStringLiteral("The boats came in.\nThe lamps were lit."));
    TCompareForm form(&book, scene, backups, &editor);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Compare Scene with Backup"));
    EXPECT_EQ(form.IntroLabel->text(),
              QStringLiteral("\u201CHarbour & Sea / Dusk\u201D, compared with the same scene in the backup made on:"));
    EXPECT_EQ(form.Choice->count(), 0);
    EXPECT_EQ(form.StatusLabel->text(),
              QStringLiteral("There are no backups of this book yet. Use File > Back Up Now to make one."));
    EXPECT_EQ(form.BackupMemo->Text(), QString());
    EXPECT_EQ(form.NowMemo->Text(), scene->Text());
    // The scene's text stands in the memo unchanged, with no line break added at its end, hence
    // two entries for two paragraphs.
    EXPECT_EQ(Highlighted(form.NowMemo), QList<bool>({false, false}));
    EXPECT_FALSE(form.RestoreButton->isEnabled());
    EXPECT_TRUE(form.BackupMemo->isReadOnly());
    EXPECT_EQ(form.NowMemo->font(), editor.font());
    EXPECT_EQ(form.NowMemo->FirstLineIndent(), 20);
}

TEST_F(CompareWindow, PicksTheNewestBackupThatDiffersAndMarksBothSides)
{
    // The changed paragraph grows from four words to seven, so the totals are 4 + 4 + 2 = 10 in
    // the backup and 4 + 7 + 2 = 13 now.
    scene->PutText(QStringLiteral("The boats came in.\nThe lamps were lit, red and blue.\nNight fell."));
    backUp(At(3), QStringLiteral("The boats came in.\nThe lamps were lit.\nNight fell."));
    backUp(At(4), scene->Text()); // the newest holds the scene as it is now
    // another book of the same folder name never shows up
    {
        // This archive is dated the 9th, later than both real ones. If it were listed it would
        // come first and make the count three.
        ZipWriter w;
        w.add(QStringLiteral("Winter.tmblproj/content/x.txt"), "x", At(9));
        w.setComment(SnapshotBookRecord(dir.filePath(QStringLiteral("elsewhere/Winter.tmblproj"))));
        QFile file(backups + QLatin1Char('/') + SnapshotFileName(QStringLiteral("Winter"), At(9)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(w.toBytes());
    }

    TCompareForm form(&book, scene, backups, &editor);
    ASSERT_EQ(form.Choice->count(), 2);
    EXPECT_EQ(form.Choice->itemText(0), QStringLiteral("Monday 4 March 2024 at 09:07:02"));
    // The newest comes first in the list, so index 1 is the older backup: index 0 equals the scene
    // and is passed over.
    EXPECT_EQ(form.Choice->currentIndex(), 1);
    EXPECT_TRUE(form.HasBackupText);
    // The count adds up both sides: one changed paragraph in the backup and one in the scene make
    // two.
    EXPECT_EQ(form.StatusLabel->text(), QStringLiteral("The backup has 10 words; the scene now has 13. 2 paragraphs differ."));
    EXPECT_EQ(Highlighted(form.BackupMemo), QList<bool>({false, true, false, false}));
    EXPECT_EQ(Highlighted(form.NowMemo), QList<bool>({false, true, false, false}));
    EXPECT_TRUE(form.RestoreButton->isEnabled());

    // With the box ticked, the equal paragraph before the change shrinks to an ellipsis and the
    // one after it leaves no trace. What remains differs anyway, so the colour is dropped.
    form.OnlyDiffer->click();
    EXPECT_EQ(form.BackupMemo->Text(), QStringLiteral("\u2026\nThe lamps were lit.\n"));
    EXPECT_EQ(form.NowMemo->Text(), QStringLiteral("\u2026\nThe lamps were lit, red and blue.\n"));
    EXPECT_EQ(Highlighted(form.NowMemo), QList<bool>({false, false, false}));

    // The box is still ticked, so equal texts leave nothing to show. There is also nothing to
    // restore, and the button goes off.
    form.Choice->setCurrentIndex(0);
    EXPECT_EQ(form.StatusLabel->text(),
              QStringLiteral("No differences: the backup has the same text as the scene now (13 words)."));
    EXPECT_EQ(form.NowMemo->Text(), QString());
    EXPECT_FALSE(form.RestoreButton->isEnabled());
}

TEST_F(CompareWindow, ABackupWithoutTheSceneCannotBeRestored)
{
    scene->PutText(QStringLiteral("A scene written after the backup."));
    // The null text leaves the scene's file out of the snapshot. The backup is still listed and
    // chosen, although it has no version of the scene.
    backUp(At(3), QString());
    TCompareForm form(&book, scene, backups, &editor);
    ASSERT_EQ(form.Choice->count(), 1);
    EXPECT_FALSE(form.HasBackupText);
    EXPECT_EQ(form.StatusLabel->text(),
              QStringLiteral("This scene is not in that backup: it was added after the backup was made."));
    EXPECT_EQ(form.BackupMemo->Text(), QString());
    EXPECT_EQ(form.NowMemo->Text(), scene->Text());
    EXPECT_FALSE(form.RestoreButton->isEnabled());
}

// Beyond a paragraph count on either side the scenes are not compared: the
// window says why and sets nothing beside the scene. Below it they are, with
// the most paragraphs on both sides.
TEST_F(CompareWindow, ScenesTooLongToCompare)
{
    // The line break at the end opens no further paragraph: this text counts as exactly the
    // maximum and is still compared, and the few words added in the next line put it one over.
    const QString most = QStringLiteral("Line.\n").repeated(MaxComparedParagraphs);
    const QString over = most + QStringLiteral("One too many.");
    const struct
    {
        QString backup, now;
        QString status; // empty: compared
    } cases[] = {
        {over, QStringLiteral("Short now."),
         QStringLiteral("This scene is too long to compare: the backup has 50,001 paragraphs and the scene now has 1, "
                        "and at most 50,000 on either side can be compared.")},
        {QStringLiteral("Short then."), over,
         QStringLiteral("This scene is too long to compare: the backup has 1 paragraphs and the scene now has 50,001, "
                        "and at most 50,000 on either side can be compared.")},
        {most, most.left(most.size() - 1) + QStringLiteral("!\n"), QString()},
    };
    for (const auto &c : cases) {
        scene->PutText(c.now);
        // Each round starts without backups, so the one made next is the one the window chooses.
        QDir(backups).removeRecursively();
        fakeBackUp(At(3), c.backup);
        TCompareForm form(&book, scene, backups, &editor);
        // The backup's text was found even where it is too long; it is the comparison that is
        // refused, and with it the restore.
        EXPECT_TRUE(form.HasBackupText);
        if (c.status.isEmpty()) {
            // In the case at the limit only the last paragraph differs, "Line." against "Line.!",
            // which counts once on each side.
            EXPECT_EQ(form.StatusLabel->text(), QStringLiteral("The backup has 50000 words; the scene now has "
                                                               "50000. 2 paragraphs differ."));
            EXPECT_TRUE(form.RestoreButton->isEnabled());
            continue;
        }
        EXPECT_EQ(form.StatusLabel->text(), c.status);
        EXPECT_EQ(form.BackupMemo->Text(), QString());
        EXPECT_EQ(form.NowMemo->Text(), scene->Text());
        EXPECT_FALSE(form.RestoreButton->isEnabled());
    }
}

TEST_F(CompareWindow, OneInsertedParagraphAndAWriteBlockedBook)
{
    scene->PutText(QStringLiteral("One.\nTwo.\nThree."));
    backUp(At(3), QStringLiteral("One.\nThree."));
    // Set before the window is built, as the button's state is checked right after construction.
    book.SavingSuspended = true;
    TCompareForm form(&book, scene, backups, &editor);
    EXPECT_EQ(form.StatusLabel->text(), QStringLiteral("The backup has 2 words; the scene now has 3. 1 paragraph differ."));
    // Two paragraphs and the empty last block give three entries: no blank line on this side keeps
    // the place of the inserted "Two.", so the two sides can differ in length.
    EXPECT_EQ(Highlighted(form.BackupMemo), QList<bool>({false, false, false}));
    EXPECT_EQ(Highlighted(form.NowMemo), QList<bool>({false, true, false, false}));
    // compared, but never restored into a book that cannot be written
    EXPECT_FALSE(form.RestoreButton->isEnabled());
}

// The fifty newest backups hold the scene unchanged; the next one differs
// but lies beyond what is looked at, so the newest stays chosen.
TEST_F(CompareWindow, LooksAtTheFiftyNewestBackupsOnly)
{
    scene->PutText(QStringLiteral("Same words here."));
    fakeBackUp(At(1, 0), QStringLiteral("Older words."));
    // One backup a minute from 00:07:02 to 00:56:02 on the 2nd, so the fifty have different file
    // names and are newer than the one of the 1st.
    for (int k = 0; k < 50; ++k)
        fakeBackUp(At(2, 0).addSecs(60 * k), scene->Text());
    TCompareForm form(&book, scene, backups, &editor);
    // The limit is on how many are searched for a difference, not on the list: the writer can
    // still choose the fifty-first by hand.
    ASSERT_EQ(form.Choice->count(), 51);
    EXPECT_EQ(form.Choice->currentIndex(), 0);
    EXPECT_EQ(form.StatusLabel->text(),
              QStringLiteral("No differences: the backup has the same text as the scene now (3 words)."));
}

TEST_F(CompareWindow, RestoreNeedsConfirmationAndAFreshBackup)
{
    const QString now = QStringLiteral("The boats came in late.");
    const QString old = QStringLiteral("The boats came in.");
    backUp(At(3), old);
    // none passes an empty command, so no backup is attempted; suspends reports success but leaves
    // the book unable to be saved.
    enum Backup { none, succeeds, fails, suspends };
    const struct
    {
        const char *name;
        bool restore;            // else Close
        QMessageBox::StandardButton answer;
        Backup backup;
        bool replaced;
        int backupCalls;
    } cases[] = {
        {"closed", false, QMessageBox::NoButton, succeeds, false, 0},
        {"declined", true, QMessageBox::No, succeeds, false, 0},
        {"backed up", true, QMessageBox::Yes, succeeds, true, 1},
        {"no back-up command", true, QMessageBox::Yes, none, true, 0},
        {"backup failed", true, QMessageBox::Yes, fails, false, 1},
        {"saving suspended by the backup", true, QMessageBox::Yes, suspends, false, 1},
    };
    for (const auto &c : cases) {
        // A round that restored has changed the text, the dirty mark and perhaps the suspension,
        // so these are put back before the next one.
        scene->PutText(now);
        scene->PutTextDirty(false);
        book.SavingSuspended = false;
        int calls = 0;
        // Starts as true, so the check further down passes only if the command was really called
        // with false.
        bool reported = true;
        TBackupNow backUpNow;
        if (c.backup != none)
            backUpNow = [&, c](bool report) {
                ++calls;
                reported = report;
                EXPECT_EQ(scene->Text(), now) << "the backup comes before the restore";
                // A backup that returns true is not enough: the restore must look at
                // SavingSuspended again afterwards, and here it has to leave the scene alone.
                if (c.backup == suspends)
                    book.SavingSuspended = true;
                return c.backup != fails;
            };
        QString question;
        QList<ModalScript::Step> steps;
        // The comparison window is the first step and the question the second. When the script
        // closes the window there is no question, and a step waiting for one would never run.
        steps.append({Is<TCompareForm>, [&](QWidget *w) {
                          auto *form = qobject_cast<TCompareForm *>(w);
                          (c.restore ? form->RestoreButton : form->CloseButton)->click();
                      }});
        if (c.restore)
            steps.append({Is<QMessageBox>, [&](QWidget *w) {
                              question = qobject_cast<QMessageBox *>(w)->text();
                              Answer(w, c.answer);
                          }});
        // In place before the next call, which does not return until the windows are closed.
        ModalScript script(steps);
        EXPECT_EQ(CompareSceneWithBackup(&book, scene, backups, backUpNow, &editor), c.replaced) << c.name;
        // Catches a question that never came up, which the text of the scene alone would not show.
        EXPECT_TRUE(script.AllRan()) << c.name;
        EXPECT_EQ(scene->Text(), c.replaced ? old : now) << c.name;
        // A restored text must be marked as changed so that it is saved; a refused restore must
        // leave the mark off.
        EXPECT_EQ(scene->TextDirty, c.replaced) << c.name;
        EXPECT_EQ(calls, c.backupCalls) << c.name;
        if (calls > 0) {
            EXPECT_FALSE(reported) << c.name;
        }
        if (c.restore) {
            // Checked for the declined case too, as the question comes before the answer. The date
            // is that of the single backup.
            EXPECT_EQ(question, QStringLiteral("Replace the text of \u201CHarbour & Sea / Dusk\u201D with the backup "
                                               "version from Sunday 3 March 2024 at 09:07:02?\n\nA backup of the "
                                               "book as it is now is made first, so nothing is lost."))
                << c.name;
        }
    }
}

// The window at its first size: the two sides share the width, the buttons
// sit at the right. With AMBLET_SHOT_DIR set it also leaves a picture of the
// window there (in each mode of the check box) for checking by eye.
TEST_F(CompareWindow, LaysOutTheTwoSidesSideBySide)
{
    const QString brk = QStringLiteral("* * *");
    const QString common = QStringLiteral(
        "#> The Harbour\n"
        "The boats came in at dusk, *slow* and **heavy**, their lamps {red}red{/red} and {blue}blue{/blue} on the "
        "water.\n"
        "She kept a note of each one in the book her father had left.\n");
    backUp(At(5), common +
                      QStringLiteral("Nobody came down to the quay that night.\n") + brk +
                      QStringLiteral("\nIn the morning the nets were dry.\nThe gulls had gone.\n"));
    scene->PutText(common +
                   QStringLiteral("Only the harbour master came down to the quay that night, and he said "
                                  "nothing.\n") +
                   brk + QStringLiteral("\nIn the morning the nets were still wet.\nThe gulls had gone.\n"));

    QWidget main;
    main.resize(1200, 800);
    TZadadazeruMemo sceneEditor(&main);
    sceneEditor.setFont(editor.font());
    main.show();
    TCompareForm form(&book, scene, backups, &sceneEditor);
    form.show();
    // Showing and laying out go through posted events, and handling these can post more, hence
    // several rounds before anything is measured.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    EXPECT_EQ(form.size(), QSize(980, 620));
    EXPECT_EQ(form.TextsPanel->width(), 980);
    // The 48 is three gaps of 16: left, middle and right. Each side gets (980 - 48) / 2 = 466, so
    // the right one starts at 466 + 32 = 498 and ends at 964.
    const int w = (980 - 48) / 2;
    const int h = form.TextsPanel->height() - 26;
    EXPECT_EQ(form.BackupLabel->geometry(), QRect(16, 0, w, 20));
    EXPECT_EQ(form.NowLabel->geometry(), QRect(w + 32, 0, w, 20));
    EXPECT_EQ(form.BackupMemo->geometry(), QRect(16, 22, w, h));
    EXPECT_EQ(form.NowMemo->geometry(), QRect(w + 32, 22, w, h));
    // Mapped to the form, because a button's own position is relative to its parent. Close then
    // starts at 980 - 8 - 100 = 872 and Restore at 872 - 8 - 200 = 664.
    const QPoint restore = form.RestoreButton->mapTo(&form, QPoint(0, 0));
    const QPoint close = form.CloseButton->mapTo(&form, QPoint(0, 0));
    EXPECT_EQ(close.x() + 100, 980 - 8);
    EXPECT_EQ(restore.x() + 200 + 8, close.x());
    EXPECT_EQ(close.y(), 620 - 48 + 8);
    EXPECT_LE(form.Choice->width(), 420);
    EXPECT_EQ(form.OnlyDiffer->mapTo(&form, QPoint(form.OnlyDiffer->width(), 0)).x(), 980 - 16);
    // Two paragraphs changed, the one about the quay and the one about the nets, and each counts
    // on both sides. The marks and the three stars of the break line are among the words.
    EXPECT_EQ(form.StatusLabel->text(),
              QStringLiteral("The backup has 56 words; the scene now has 64. 4 paragraphs differ."));

    // A smaller window keeps both sides usable.
    form.resize(form.minimumSize());
    QApplication::processEvents();
    EXPECT_EQ(form.BackupMemo->width(), (780 - 48) / 2);
    EXPECT_GE(form.BackupMemo->height(), 50);
    // Back to the first size, so that the pictures show the window as it opens.
    form.resize(980, 620);
    QApplication::processEvents();

    const QString shots = qEnvironmentVariable("AMBLET_SHOT_DIR");
    if (!shots.isEmpty()) {
        EXPECT_TRUE(form.grab().save(shots + QStringLiteral("/compare-all.png")));
        form.OnlyDiffer->click();
        QApplication::processEvents();
        EXPECT_TRUE(form.grab().save(shots + QStringLiteral("/compare-only-differ.png")));
    }
}

TEST_F(CompareWindow, OnlyScenesAreCompared)
{
    // A backup exists, so a refusal below comes from the item and not from an empty backup folder.
    backUp(At(3), QStringLiteral("text"));
    bool windowShown = false;
    // The condition records that a window came up and accepts it whatever it is, and the action
    // closes it, so a wrongly opened window fails the test instead of blocking it.
    ModalScript script({{[&](QWidget *) { return windowShown = true; }, [](QWidget *w) { w->close(); }}});
    EXPECT_FALSE(CompareSceneWithBackup(&book, chapter, backups, {}, &editor));
    EXPECT_FALSE(CompareSceneWithBackup(&book, nullptr, backups, {}, &editor));
    QApplication::processEvents();
    EXPECT_FALSE(windowShown);
}

} // namespace
