#include "MacOpenBook.h"

#include "Exceptions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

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
    bool procRuns;
    // Empty when the save returns normally.
    QString expectedError;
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
        FSavedData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", FHome.path().toUtf8());
        qputenv("XDG_DATA_HOME", (FHome.path() + QStringLiteral("/data")).toUtf8());
        ASSERT_TRUE(QDir(FHome.path()).mkpath(QStringLiteral("data")));
        ASSERT_TRUE(QDir(FHome.path()).mkpath(QStringLiteral("work")));
    }

    void TearDown() override
    {
        qputenv("HOME", FSavedHome);
        if (FSavedData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", FSavedData);
    }

    QString Work(const QString &name) const { return FHome.path() + QStringLiteral("/work/") + name; }
    QString Trashed(const QString &name) const { return FHome.path() + QStringLiteral("/data/Trash/files/") + name; }

    static void WriteFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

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
    ASSERT_TRUE(QFile::link(Work(QStringLiteral("target.txt")), Work(QStringLiteral("link.txt"))));

    struct Case {
        QString given;
        // The item's name in the Bin; empty when nothing moves.
        QString binName;
    };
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

PanelRun RunPanel(const QString &message, const QString &initialDir, const QString &extension,
                  const std::function<void(QFileDialog *)> &act)
{
    PanelRun run;
    run.path = QStringLiteral("left over");
    QTimer poll;
    poll.setInterval(20);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!panel) {
            if (clock.elapsed() > 10000)
                poll.stop();
            return;
        }
        poll.stop();
        run.title = panel->windowTitle();
        run.startFolder = panel->directory().absolutePath();
        act(panel);
        // A case that leaves the panel up ends it as a cancel.
        if (panel->isVisible())
            panel->reject();
    });
    poll.start();
    run.result = ChooseBook(message, initialDir, run.path, extension);
    return run;
}

void TypeAndOpen(QFileDialog *panel, const QString &name)
{
    auto *edit = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    QMetaObject::invokeMethod(panel, "accept", Qt::DirectConnection);
}

class OpenPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        for (const char *folder : {"My Novel.tmblproj", "Old.plnproj", "Older.nvproj", "Shouting.TMBLPROJ",
                                   "Draft.scriv", "Drafts"})
            ASSERT_TRUE(QDir(FDir.path()).mkpath(QString::fromLatin1(folder)));
        QFile file(FDir.path() + QStringLiteral("/loose.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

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
    const Case cases[] = {
        {QStringLiteral("tmblproj"), QStringLiteral("My Novel.tmblproj"), true, {}},
        {QStringLiteral("tmblproj"), QStringLiteral("Old.plnproj"), true, {}},
        {QStringLiteral("tmblproj"), QStringLiteral("Older.nvproj"), true, {}},
        {QStringLiteral("tmblproj"), QStringLiteral("Shouting.TMBLPROJ"), true, {}},
        {QStringLiteral("scriv"), QStringLiteral("Draft.scriv"), true, {}},
        // Books are not Scrivener projects; they open like any folder.
        {QStringLiteral("scriv"), QStringLiteral("My Novel.tmblproj"), false, QStringLiteral("My Novel.tmblproj")},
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
                                          folderAfter = panel->directory().absolutePath();
                                      });
        EXPECT_EQ(run.title, QStringLiteral("Choose a book to open"));
        EXPECT_EQ(run.startFolder, QDir(FDir.path()).absolutePath());
        EXPECT_EQ(run.result, c.chosen);
        EXPECT_EQ(run.path, c.chosen ? In(c.typed) : QString());
        if (!c.chosen) {
            EXPECT_EQ(folderAfter, c.folderAfter.isEmpty() ? QDir(FDir.path()).absolutePath() : In(c.folderAfter));
        }
    }
}

TEST_F(OpenPanelTest, CancellingGivesNoPath)
{
    const PanelRun run = RunPanel(QStringLiteral("Choose a book to open"), FDir.path(), QStringLiteral("tmblproj"),
                                  [](QFileDialog *panel) { panel->reject(); });
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(run.path.isEmpty());
}

TEST_F(OpenPanelTest, OpeningABooksRowChoosesTheBookInsteadOfEnteringIt)
{
    const PanelRun run =
        RunPanel(QStringLiteral("Choose a book to open"), FDir.path(), QStringLiteral("tmblproj"), [&](QFileDialog *panel) {
            auto *list = panel->findChild<QListView *>(QStringLiteral("listView"));
            ASSERT_NE(list, nullptr);
            // The folder's rows arrive from a background reader.
            QModelIndex row;
            QElapsedTimer clock;
            clock.start();
            while (!row.isValid() && clock.elapsed() < 10000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                const QModelIndex root = list->rootIndex();
                for (int i = 0; i < list->model()->rowCount(root); ++i) {
                    const QModelIndex index = list->model()->index(i, 0, root);
                    if (index.data().toString() == QLatin1String("My Novel.tmblproj"))
                        row = index;
                }
            }
            ASSERT_TRUE(row.isValid());
            emit list->activated(row);
        });
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.path, In(QStringLiteral("My Novel.tmblproj")));
}

// ---- Bringing another window forward ----

QString HelperPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/") + name;
}

// Another window of the program, in a process of its own.
class OtherWindow
{
public:
    explicit OtherWindow(const QString &mode)
    {
        FProcess.start(HelperPath(QStringLiteral("app_activation_window")), {mode});
        if (FProcess.waitForStarted(10000) && FProcess.waitForReadyRead(10000))
            FFirstLine = FProcess.readLine().trimmed();
    }
    ~OtherWindow() { Close(); }

    bool Listening() const { return FFirstLine == "listening"; }
    int Pid() const { return int(FProcess.processId()); }

    // How often the window was asked to come forward so far.
    int TimesAsked()
    {
        FProcess.waitForReadyRead(200);
        FOutput += FProcess.readAllStandardOutput();
        return int(FOutput.count("asked\n"));
    }

    void Close()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
        FProcess.waitForFinished(10000);
    }

private:
    QProcess FProcess;
    QByteArray FFirstLine;
    QByteArray FOutput;
};

// The socket another window listens on, found by its process number.
QString SocketOf(int pid)
{
    const QDir runtime(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    const QStringList found = runtime.entryList({QStringLiteral("*-") + QString::number(pid)}, QDir::System);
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
        EXPECT_EQ(other.TimesAsked(), 1);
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

    const QByteArray nonsense[] = {"hello\n", QByteArray(500, 'x'), QByteArray("amblet-raise"), "\n"};
    for (const QByteArray &bytes : nonsense) {
        QLocalSocket peer;
        peer.connectToServer(socketPath);
        ASSERT_TRUE(peer.waitForConnected(2000));
        peer.write(bytes);
        peer.waitForBytesWritten(1000);
        QByteArray reply;
        while (peer.waitForReadyRead(500))
            reply += peer.readAll();
        EXPECT_NE(reply, QByteArray("raised\n"));
    }
    EXPECT_EQ(other.TimesAsked(), 0);
    EXPECT_TRUE(ActivateProcess(other.Pid()));
    EXPECT_EQ(other.TimesAsked(), 1);
}

TEST(ActivateProcessTest, RefusesNumbersThatNameNoWindowAndAnswersForItself)
{
    for (int pid : {0, -1, -4242})
        EXPECT_FALSE(ActivateProcess(pid)) << pid;

    const int self = int(QCoreApplication::applicationPid());
    EXPECT_FALSE(ActivateProcess(self));
    int asked = 0;
    ASSERT_TRUE(ListenForActivation([&] {
        ++asked;
        return true;
    }));
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(ActivateProcess(self));
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(asked, 1);
    StopListeningForActivation();
    EXPECT_FALSE(ActivateProcess(self));
}

} // namespace
