/*
 * Runs the platform helpers against real Qt objects: the save wrapper, the trash, the file panels
 * and the socket through which one window asks another to come forward. A modal panel blocks its
 * caller, so the panel tests start a polling timer first; it fires inside the panel's own event
 * loop, finds the active modal widget and plays the writer. What happened comes back in a
 * PanelRun, which the test compares with a row of its table. Rows of one table share the temporary
 * folder their fixture made, so an earlier row can affect a later one. The socket tests start
 * other windows as separate processes and check both their answers and how often they were asked.
 */
#include "MacOpenBook.h"

#include "Exceptions.h"
#include "ModalScript.h"
#include "OtherWindowProcess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QListView>
#include <QPushButton>
#include <QMessageBox>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// ---- Coordinated save ----

// What the save procedure does in a case.
enum class SaveProc { Runs, Missing, ThrowsLocked, NestsAnotherSave };

struct SaveCase {
    const char *name;
    QString folder;
    SaveProc proc;
    // Kept apart from the error, because a procedure that throws has still run: the locked case
    // expects true here and an error as well.
    bool procRuns;
    // Empty when the save returns normally.
    QString expectedError;
    // True when the failure must arrive as ENvProject. False covers both a normal return and the
    // wrapper's own EInOutError, which expectedError tells apart.
    bool expectBookError;
};

TEST(CoordinatedSaveTest, RunsOnceRefusesNestingAndPassesTheSavesOwnErrorOn)
{
    const QString folder = QStringLiteral("/books/My Novel.tmblproj");
    const SaveCase cases[] = {
        {"plain save", folder, SaveProc::Runs, true, {}, false},
        {"no folder", QString(), SaveProc::Runs, false, QStringLiteral("Save failed"), false},
        {"no procedure", folder, SaveProc::Missing, false, QStringLiteral("Save failed"), false},
        {"the save's own error", folder, SaveProc::ThrowsLocked, true, QStringLiteral("The book is locked"), true},
        {"a save inside a save", folder, SaveProc::NestsAnotherSave, true, {}, false},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        bool ran = false;
        bool innerRan = false;
        QString innerError;
        // Stays unassigned in the Missing case, which is how a save without a procedure is passed
        // on.
        TCoordinatedProc proc;
        switch (c.proc) {
        case SaveProc::Runs:
            proc = [&] { ran = true; };
            break;
        case SaveProc::Missing:
            break;
        case SaveProc::ThrowsLocked:
            proc = [&] {
                ran = true;
                throw ENvProject(QStringLiteral("The book is locked"));
            };
            break;
        case SaveProc::NestsAnotherSave:
            proc = [&] {
                ran = true;
                try {
                    // The inner refusal is caught within the outer procedure, so the outer save
                    // ends normally. That is why this row expects no error outside, while
                    // innerError holds "Save failed".
                    CoordinatedSave(folder, [&] { innerRan = true; });
                } catch (const EInOutError &e) {
                    innerError = e.message();
                }
            };
            break;
        }

        QString error;
        bool bookError = false;
        try {
            // The two handlers sort the outcome by type: an exception thrown by the procedure must
            // come through unchanged, not turned into the general "Save failed".
            CoordinatedSave(c.folder, proc);
        } catch (const ENvProject &e) {
            error = e.message();
            bookError = true;
        } catch (const EInOutError &e) {
            error = e.message();
        }
        EXPECT_EQ(ran, c.procRuns);
        EXPECT_EQ(error, c.expectedError);
        EXPECT_EQ(bookError, c.expectBookError);
        if (c.proc == SaveProc::NestsAnotherSave) {
            EXPECT_FALSE(innerRan);
            EXPECT_EQ(innerError, QStringLiteral("Save failed"));
        }

        // Whatever happened, the next save runs.
        bool nextRan = false;
        // Uses the valid folder even after the row with an empty one. If a throw or a refused
        // nested call left the wrapper believing that a save was still going on, this call would
        // be refused.
        EXPECT_NO_THROW(CoordinatedSave(folder, [&] { nextRan = true; }));
        EXPECT_TRUE(nextRan);
    }
}

// ---- Move to Bin ----

class MoveToBinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // The trash lives under the data folder of a home on the same disk
        // as the items, so that nothing reaches the real trash.
        FSavedHome = qgetenv("HOME");
        // Both variables are process-wide, so they are kept here and put back in TearDown;
        // otherwise later tests would look for their files in a deleted folder.
        FSavedData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", FHome.path().toUtf8());
        qputenv("XDG_DATA_HOME", (FHome.path() + QStringLiteral("/data")).toUtf8());
        // Makes the data folder but no Trash folder in it, so the first move has to work without
        // one.
        ASSERT_TRUE(QDir(FHome.path()).mkpath(QStringLiteral("data")));
        ASSERT_TRUE(QDir(FHome.path()).mkpath(QStringLiteral("work")));
    }

    void TearDown() override
    {
        qputenv("HOME", FSavedHome);
        // qgetenv gives an empty array for an unset variable too, so an empty saved value is
        // restored by removing the variable.
        if (FSavedData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", FSavedData);
    }

    QString Work(const QString &name) const { return FHome.path() + QStringLiteral("/work/") + name; }
    // Follows the desktop trash layout, where the items themselves lie in Trash/files below the
    // data folder.
    QString Trashed(const QString &name) const { return FHome.path() + QStringLiteral("/data/Trash/files/") + name; }

    // A failed assertion here leaves just this helper; the calling test goes on and fails later at
    // its own checks.
    static void WriteFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Deleted with the fixture object, which happens after TearDown has put the environment back.
    QTemporaryDir FHome;
    QByteArray FSavedHome;
    QByteArray FSavedData;
};

TEST_F(MoveToBinTest, MovesFilesFoldersAndLinksAndRefusesWhatIsNotThere)
{
    WriteFile(Work(QStringLiteral("notes.txt")), "words");
    ASSERT_TRUE(QDir().mkpath(Work(QStringLiteral("Old Book.tmblproj/content"))));
    WriteFile(Work(QStringLiteral("Old Book.tmblproj/content/1.txt")), "scene");
    ASSERT_TRUE(QDir().mkpath(Work(QStringLiteral("Second.tmblproj"))));
    WriteFile(Work(QStringLiteral("target.txt")), "kept");
    // The link stores the full path of target.txt, so it still resolves after it has been moved to
    // the trash.
    ASSERT_TRUE(QFile::link(Work(QStringLiteral("target.txt")), Work(QStringLiteral("link.txt"))));

    struct Case {
        QString given;
        // The item's name in the Bin; empty when nothing moves.
        QString binName;
    };
    // The rows run in order on the same tree. The one with a trailing slash must still arrive as
    // "Second.tmblproj", since a name taken after the last slash would be empty. A path that does
    // not exist and an empty path must both give false.
    const Case cases[] = {
        {Work(QStringLiteral("notes.txt")), QStringLiteral("notes.txt")},
        {Work(QStringLiteral("Old Book.tmblproj")), QStringLiteral("Old Book.tmblproj")},
        {Work(QStringLiteral("Second.tmblproj/")), QStringLiteral("Second.tmblproj")},
        {Work(QStringLiteral("link.txt")), QStringLiteral("link.txt")},
        {Work(QStringLiteral("never there.txt")), QString()},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        const bool moved = MoveToBin(c.given);
        EXPECT_EQ(moved, !c.binName.isEmpty());
        if (moved) {
            // exists() follows a link and is false when the target is gone, so isSymLink is asked
            // as well to notice the link itself.
            EXPECT_FALSE(QFileInfo(c.given).exists() || QFileInfo(c.given).isSymLink());
            EXPECT_TRUE(QFileInfo(Trashed(c.binName)).exists() || QFileInfo(Trashed(c.binName)).isSymLink());
        }
    }
    // The folder went whole, and the link went without what it points to.
    EXPECT_TRUE(QFileInfo::exists(Trashed(QStringLiteral("Old Book.tmblproj/content/1.txt"))));
    EXPECT_TRUE(QFileInfo::exists(Work(QStringLiteral("target.txt"))));
}

// ---- Open panel ----

// Runs ChooseBook while Act plays the writer in the panel once it is up.
struct PanelRun {
    bool result = false;
    QString path;
    QString title;
    QString startFolder;
};

// Runs a panel through Open while Act plays the writer in it once it is up.
PanelRun RunPanelWith(const std::function<bool(QString &)> &open, const std::function<void(QFileDialog *)> &act)
{
    PanelRun run;
    // Filled beforehand so that a cancelled panel is seen to clear the path; with an empty start,
    // an untouched path would look the same.
    run.path = QStringLiteral("left over");
    QTimer poll;
    poll.setInterval(20);
    QElapsedTimer clock;
    clock.start();
    // The references stay valid because open does not return until the panel is closed, and the
    // timer is a local that dies with this function.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!panel) {
            // Gives up looking after ten seconds without a panel. Until then each tick that finds
            // none simply waits for the next.
            if (clock.elapsed() > 10000)
                poll.stop();
            return;
        }
        // Stopped before act runs, because act may process events itself and a further tick would
        // then start act a second time on the same panel.
        poll.stop();
        run.title = panel->windowTitle();
        run.startFolder = panel->directory().absolutePath();
        act(panel);
        // A case that leaves the panel up ends it as a cancel.
        if (panel->isVisible())
            panel->reject();
    });
    poll.start();
    // Blocks here while the timer's handler does its work. The title and start folder have been
    // stored by the time this returns.
    run.result = open(run.path);
    return run;
}

PanelRun RunPanel(const QString &message, const QString &initialDir, const QString &extension,
                  const std::function<void(QFileDialog *)> &act)
{
    return RunPanelWith([&](QString &path) { return ChooseBook(message, initialDir, path, extension); }, act);
}

PanelRun RunSavePanel(const QString &initialDir, const std::function<void(QFileDialog *)> &act)
{
    // The preset name is fixed here, and the save test checks that the panel's name box starts
    // with exactly this text.
    return RunPanelWith(
        [&](QString &path) {
            return ChooseSaveName(QStringLiteral("Save As"), initialDir, QStringLiteral("Amblet books (*.tmblproj)"),
                                  QStringLiteral("tmblproj"), QStringLiteral("Novel copy.tmblproj"), path);
        },
        act);
}

// Waits for the rows of the panel's folder (a background reader fills
// them) and gives the row named Name.
QModelIndex RowNamed(QFileDialog *panel, const QString &name)
{
    // Finds the list by the object name Qt gives it in its own file dialog, so this depends on the
    // panel being Qt's widget and not a native one.
    auto *list = panel->findChild<QListView *>(QStringLiteral("listView"));
    if (!list)
        return {};
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        // Lets the folder reader deliver its rows; without this the loop would look at the same
        // unfilled model until the time ran out.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Read again on each pass, since the root may change while the folder is loading.
        const QModelIndex root = list->rootIndex();
        for (int i = 0; i < list->model()->rowCount(root); ++i) {
            const QModelIndex index = list->model()->index(i, 0, root);
            if (index.data().toString() == name)
                return index;
        }
    }
    // An invalid index after ten seconds, which callers must check before they activate the row.
    return {};
}

// Answers the message box a panel may show, and tells what it said.
struct BoxWatch {
    QStringList texts;
    QTimer timer;
    BoxWatch()
    {
        // Ticks inside the box's own event loop, so a box that blocks the panel can still be
        // answered.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                // Closing the box at once makes the panel the active modal widget again, so one
                // box adds one text.
                box->accept();
            }
        });
        timer.start();
    }
};

void TypeAndOpen(QFileDialog *panel, const QString &name)
{
    auto *edit = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    // accept is protected in QFileDialog, so it is called by name through the meta-object. The
    // direct connection finishes it before this returns, and the caller can read the panel's
    // folder straight afterwards.
    QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
}

class OpenPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Three book endings, one of them also in capitals, then a folder of another project kind
        // and a plain folder. All are empty, so the panels have to know them by their names alone.
        for (const char *folder : {"My Novel.tmblproj", "Old.plnproj", "Older.nvproj", "Shouting.TMBLPROJ",
                                   "Draft.scriv", "Drafts"})
            ASSERT_TRUE(QDir(FDir.path()).mkpath(QString::fromLatin1(folder)));
        QFile file(FDir.path() + QStringLiteral("/loose.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Gives the same absolute form the panels return, so that paths can be compared as plain
    // strings.
    QString In(const QString &name) const { return QDir(FDir.path()).absoluteFilePath(name); }

    QTemporaryDir FDir;
};

TEST_F(OpenPanelTest, ChoosesOnlyItemsOfTheAllowedKindsAsWholeItems)
{
    struct Case {
        QString extension;
        QString typed;
        bool chosen;
        // Where the panel stands afterwards when nothing was chosen.
        QString folderAfter;
    };
    // The same folder is treated differently by kind: "Draft.scriv" is chosen when that ending is
    // asked for, but is entered like a plain folder when books are. A book typed into the other
    // panel is neither chosen nor entered, so the panel stays at the start.
    const Case cases[] = {
        {QStringLiteral("tmblproj"), QStringLiteral("My Novel.tmblproj"), true, {}},
        {QStringLiteral("tmblproj"), QStringLiteral("Old.plnproj"), true, {}},
        {QStringLiteral("tmblproj"), QStringLiteral("Older.nvproj"), true, {}},
        {QStringLiteral("tmblproj"), QStringLiteral("Shouting.TMBLPROJ"), true, {}},
        {QStringLiteral("scriv"), QStringLiteral("Draft.scriv"), true, {}},
        // Books are not Scrivener projects, and are never entered.
        {QStringLiteral("scriv"), QStringLiteral("My Novel.tmblproj"), false, QString()},
        {QStringLiteral("tmblproj"), QStringLiteral("Draft.scriv"), false, QStringLiteral("Draft.scriv")},
        {QStringLiteral("tmblproj"), QStringLiteral("Drafts"), false, QStringLiteral("Drafts")},
        {QStringLiteral("tmblproj"), QStringLiteral("loose.txt"), false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.extension + QStringLiteral(" / ") + c.typed).toStdString());
        QString folderAfter;
        const PanelRun run = RunPanel(QStringLiteral("Choose a book to open"), FDir.path(), c.extension,
                                      [&](QFileDialog *panel) {
                                          TypeAndOpen(panel, c.typed);
                                          // Read while the panel still exists; RunPanelWith closes
                                          // it right after this function returns.
                                          folderAfter = panel->directory().absolutePath();
                                      });
        EXPECT_EQ(run.title, QStringLiteral("Choose a book to open"));
        EXPECT_EQ(run.startFolder, QDir(FDir.path()).absolutePath());
        EXPECT_EQ(run.result, c.chosen);
        // A refused name must also empty the path, which held "left over" before the panel opened.
        EXPECT_EQ(run.path, c.chosen ? In(c.typed) : QString());
        if (!c.chosen) {
            // An empty folderAfter in the row stands for the start folder. For "Drafts" the panel
            // must have moved into Drafts, while "loose.txt" must leave it where it was.
            EXPECT_EQ(folderAfter, c.folderAfter.isEmpty() ? QDir(FDir.path()).absolutePath() : In(c.folderAfter));
        }
    }
}

TEST_F(OpenPanelTest, CancellingGivesNoPath)
{
    const PanelRun run = RunPanel(QStringLiteral("Choose a book to open"), FDir.path(), QStringLiteral("tmblproj"),
                                  [](QFileDialog *panel) { panel->reject(); });
    EXPECT_FALSE(run.result);
    // The path did not start empty, so this shows that a cancel clears it.
    EXPECT_TRUE(run.path.isEmpty());
}

TEST_F(OpenPanelTest, OpeningABooksRowChoosesTheBookInsteadOfEnteringIt)
{
    const PanelRun run =
        RunPanel(QStringLiteral("Choose a book to open"), FDir.path(), QStringLiteral("tmblproj"), [&](QFileDialog *panel) {
            const QModelIndex row = RowNamed(panel, QStringLiteral("My Novel.tmblproj"));
            ASSERT_TRUE(row.isValid());
            // Stands in for a double click on the row. If the panel entered the folder instead, it
            // would stay open, be rejected by RunPanelWith and give a false result.
            emit panel->findChild<QListView *>(QStringLiteral("listView"))->activated(row);
        });
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.path, In(QStringLiteral("My Novel.tmblproj")));
}

TEST_F(OpenPanelTest, PanelsForOtherThingsNeverEnterABook)
{
    // A folder that holds a book's project.xml is a book whatever its name.
    ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Plain Name")));
    // Opened and closed without writing a byte: the presence of project.xml is enough, whatever it
    // holds.
    QFile xml(In(QStringLiteral("Plain Name/project.xml")));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.close();
    for (const QString &book : {QStringLiteral("My Novel.tmblproj"), QStringLiteral("Plain Name")}) {
        SCOPED_TRACE(book.toStdString());
        QString folderAfter;
        const PanelRun run = RunPanel(QStringLiteral("Choose a Scrivener 3 project to import"), FDir.path(),
                                      QStringLiteral("scriv"), [&](QFileDialog *panel) {
                                          const QModelIndex row = RowNamed(panel, book);
                                          ASSERT_TRUE(row.isValid());
                                          emit panel->findChild<QListView *>(QStringLiteral("listView"))->activated(row);
                                          // Gives a folder change that is put off to the event
                                          // loop time to happen, so that it cannot slip past the
                                          // check below.
                                          QTest::qWait(50);
                                          folderAfter = panel->directory().absolutePath();
                                      });
        // The panel is still up when the handler ends, so it is closed as a cancel.
        EXPECT_FALSE(run.result);
        EXPECT_EQ(folderAfter, QDir(FDir.path()).absolutePath());
    }

    // Asked to start inside a book, a panel starts beside it.
    const PanelRun inside = RunPanel(QStringLiteral("Choose a Word document"), In(QStringLiteral("My Novel.tmblproj")),
                                     QStringLiteral("docx"), [](QFileDialog *) {});
    EXPECT_EQ(inside.startFolder, QDir(FDir.path()).absolutePath());
}

TEST_F(OpenPanelTest, TheSavePanelNamesABookWithoutEnteringIt)
{
    struct Case {
        const char *name;
        QString typed;
        bool chosen;
        QString path;
        // Where the panel stands afterwards when nothing was chosen.
        QString folderAfter;
        // Whether a message box must appear. A plain folder is entered silently; a place inside a
        // book is refused with a box.
        bool told;
        // What the panel's button says for the name: a book's name is saved
        // to, not opened as a folder.
        const char *button = "Save";
    };
    // The ending is added only where none of the book endings is there: "Sequel" becomes
    // "Sequel.tmblproj", while "Old.plnproj" stays as typed and does not get a second one. An
    // existing book is accepted as a target although it is a folder on disk.
    const Case cases[] = {
        {"a new name gets the extension", QStringLiteral("Sequel"), true, In(QStringLiteral("Sequel.tmblproj")), {}, false},
        {"an existing book by its name", QStringLiteral("My Novel"), true, In(QStringLiteral("My Novel.tmblproj")), {},
         false},
        {"an existing book with its extension", QStringLiteral("My Novel.tmblproj"), true,
         In(QStringLiteral("My Novel.tmblproj")), {}, false},
        {"an earlier product's book", QStringLiteral("Old.plnproj"), true, In(QStringLiteral("Old.plnproj")), {}, false},
        {"a plain folder is entered", QStringLiteral("Drafts"), false, QString(), In(QStringLiteral("Drafts")), false,
         "Open"},
        {"a place inside a book is refused", QStringLiteral("My Novel.tmblproj/Inner"), false, QString(),
         QDir(FDir.path()).absolutePath(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so the count of boxes starts at zero.
        BoxWatch boxes;
        QString folderAfter;
        const PanelRun run = RunSavePanel(FDir.path(), [&](QFileDialog *panel) {
            auto *edit = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), QStringLiteral("Novel copy.tmblproj"));
            TModalScript::TypeIntoNameBox(edit, c.typed);
            // The button's text follows the typed name through the event loop, so it is read after
            // a short wait.
            QTest::qWait(30);
            auto *buttons = panel->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            ASSERT_NE(buttons, nullptr);
            // The ampersand marks the keyboard shortcut and is taken out before comparing, so
            // "&Save" counts as "Save".
            EXPECT_EQ(buttons->buttons().constFirst()->text().remove(QLatin1Char('&')), QString::fromLatin1(c.button));
            // Uses the Return key rather than calling accept, so the key's whole route through the
            // name box and the default button is covered.
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::qWait(50);
            // Stays empty when the name was accepted, and is compared just for the rows where
            // nothing was chosen.
            if (panel->isVisible())
                folderAfter = panel->directory().absolutePath();
        });
        EXPECT_EQ(run.title, QStringLiteral("Save As"));
        EXPECT_EQ(run.result, c.chosen);
        EXPECT_EQ(run.path, c.path);
        if (!c.chosen) {
            EXPECT_EQ(folderAfter, c.folderAfter);
        }
        EXPECT_EQ(boxes.texts.size(), c.told ? 1 : 0);
        // Nothing was made anywhere.
        EXPECT_FALSE(QFileInfo::exists(In(QStringLiteral("Sequel.tmblproj"))));
        EXPECT_FALSE(QFileInfo::exists(In(QStringLiteral("My Novel.tmblproj/Inner.tmblproj"))));
    }

    // Opening a book's row names it, too.
    const PanelRun run = RunSavePanel(FDir.path(), [&](QFileDialog *panel) {
        const QModelIndex row = RowNamed(panel, QStringLiteral("My Novel.tmblproj"));
        ASSERT_TRUE(row.isValid());
        emit panel->findChild<QListView *>(QStringLiteral("listView"))->activated(row);
    });
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.path, In(QStringLiteral("My Novel.tmblproj")));
}

TEST_F(OpenPanelTest, WhatLiesInsideABook)
{
    ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("My Novel.tmblproj/content/deeper")));
    // Being a book and being inside one are different: "My Novel.tmblproj" itself has no enclosing
    // book, yet the place outside it is its parent. From content/deeper/x.txt, which need not
    // exist, the search climbs to the book and then one step further. "Sequel.tmblproj" is not on
    // disk, so it comes back unchanged despite its ending.
    const struct {
        QString path;
        QString enclosing;
        QString outside;
    } table[] = {
        {In(QStringLiteral("Sequel.tmblproj")), QString(), In(QStringLiteral("Sequel.tmblproj"))},
        {In(QStringLiteral("My Novel.tmblproj")), QString(), QDir(FDir.path()).absolutePath()},
        {In(QStringLiteral("My Novel.tmblproj/content")), In(QStringLiteral("My Novel.tmblproj")),
         QDir(FDir.path()).absolutePath()},
        {In(QStringLiteral("My Novel.tmblproj/content/deeper/x.txt")), In(QStringLiteral("My Novel.tmblproj")),
         QDir(FDir.path()).absolutePath()},
        {In(QStringLiteral("Drafts/Inner.tmblproj")), QString(), In(QStringLiteral("Drafts/Inner.tmblproj"))},
    };
    for (const auto &row : table) {
        EXPECT_EQ(EnclosingBook(row.path), row.enclosing) << row.path.toStdString();
        EXPECT_EQ(OutsideBooks(row.path), row.outside) << row.path.toStdString();
    }
}

// ---- Bringing another window forward ----

// The socket another window listens on, found by its process number.
QString SocketOf(int pid)
{
    const QDir runtime(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    // Sockets are listed under QDir::System. The dash before the number keeps process 234 from
    // matching a name that ends in "-1234".
    const QStringList found = runtime.entryList({QStringLiteral("*-") + QString::number(pid)}, QDir::System);
    // More than one match is treated like none, since there would be no telling which socket
    // belongs to the window.
    return found.size() == 1 ? runtime.absoluteFilePath(found.first()) : QString();
}

TEST(ActivateProcessTest, AsksTheOtherWindowAndReportsItsAnswer)
{
    struct Case {
        const char *mode;
        bool activated;
    };
    for (const Case c : {Case{"raise", true}, Case{"refuse", false}}) {
        SCOPED_TRACE(c.mode);
        OtherWindow other(QString::fromLatin1(c.mode));
        ASSERT_TRUE(other.Listening());
        EXPECT_EQ(ActivateProcess(other.Pid()), c.activated);
        // The refusing window must have been asked once as well, so that its false is an answer
        // and not a failed connection.
        EXPECT_EQ(other.TimesAsked(), 1);
        // Taken before the window closes, so that the same number can be tried again once nobody
        // listens there.
        const int pid = other.Pid();
        other.Close();
        EXPECT_FALSE(ActivateProcess(pid));
        EXPECT_TRUE(SocketOf(pid).isEmpty());
    }
}

TEST(ActivateProcessTest, AWindowSurvivesPeersThatSendNonsense)
{
    OtherWindow other(QStringLiteral("raise"));
    ASSERT_TRUE(other.Listening());
    const QString socketPath = SocketOf(other.Pid());
    ASSERT_FALSE(socketPath.isEmpty());

    // A wrong word, a long run without a line break, a request whose line is not ended, and an
    // empty line. None of them is a complete request.
    const QByteArray nonsense[] = {"hello\n", QByteArray(500, 'x'), QByteArray("amblet-raise"), "\n"};
    for (const QByteArray &bytes : nonsense) {
        QLocalSocket peer;
        peer.connectToServer(socketPath);
        ASSERT_TRUE(peer.waitForConnected(2000));
        peer.write(bytes);
        peer.waitForBytesWritten(1000);
        QByteArray reply;
        // Collects the reply until half a second passes in silence or the connection ends, as it
        // may come in several pieces.
        while (peer.waitForReadyRead(500))
            reply += peer.readAll();
        EXPECT_NE(reply, QByteArray("raised\n"));
    }
    // None of the peers may have reached the window's handler; the real request that follows must
    // still get through and be counted as the first.
    EXPECT_EQ(other.TimesAsked(), 0);
    EXPECT_TRUE(ActivateProcess(other.Pid()));
    EXPECT_EQ(other.TimesAsked(), 1);
}

TEST(OtherWindowCountTest, CountsTheWindowsThatAnswerButNotItself)
{
    TPrivateRuntimeFolder runtime;
    EXPECT_EQ(OtherWindowCount(), 0);
    ASSERT_TRUE(ListenForActivation([] { return true; }));
    // This process is listening now as well, and its own socket must not be counted.
    EXPECT_EQ(OtherWindowCount(), 0);
    {
        OtherWindow first(QStringLiteral("raise"));
        OtherWindow second(QStringLiteral("refuse"));
        ASSERT_TRUE(first.Listening());
        ASSERT_TRUE(second.Listening());
        // The refusing window counts too: what matters is that it answers, not whether it would
        // come forward.
        EXPECT_EQ(OtherWindowCount(), 2);
        // A window that ended without tidying up leaves its socket behind.
        second.Kill();
        // The killed window's socket file can still be found, so counting files would give 2; the
        // window has to answer.
        EXPECT_EQ(OtherWindowCount(), 1);
    }
    EXPECT_EQ(OtherWindowCount(), 0);
    // The listener belongs to the whole process, and a later test expects that asking its own
    // process fails until it listens.
    StopListeningForActivation();
}

TEST(ActivateProcessTest, RefusesNumbersThatNameNoWindowAndAnswersForItself)
{
    // Zero and negative numbers have special meanings for process calls on Unix, so they must be
    // turned away and not passed on.
    for (int pid : {0, -1, -4242})
        EXPECT_FALSE(ActivateProcess(pid)) << pid;

    const int self = int(QCoreApplication::applicationPid());
    // Having a valid number is not enough: before this process listens, asking itself gives false.
    EXPECT_FALSE(ActivateProcess(self));
    int asked = 0;
    ASSERT_TRUE(ListenForActivation([&] {
        ++asked;
        return true;
    }));
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(ActivateProcess(self));
    // The asker and the answerer share one thread here, so waiting for a reply in the usual way
    // could hold both up. The limit shows that the call did not run into such a wait.
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(asked, 1);
    // The handler refers to the local counter, so it has to be removed before this test returns.
    StopListeningForActivation();
    EXPECT_FALSE(ActivateProcess(self));
}

} // namespace
