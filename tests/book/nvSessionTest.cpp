/*
 * Checks the session that keeps a book from being open twice, which rests on a lock file named
 * after the folder's device and inode and on a marker in the book that names its computer and
 * process. The fixture gives each test a temporary book and redirects the settings folder, where
 * the locks go, before a session is opened. Tests then open sessions, tamper with the marker or
 * folder, and compare the error message and what remains on disk. Where another process must hold
 * the book, a helper program is started, then ended cleanly or killed so that its marker stays
 * behind.
 */
#include "FileTestSupport.h"
#include "nvSafeFile.h"
#include "nvSession.h"
#include "nvSettings.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace filetest;

namespace {

const QString AlreadyOpen =
    QStringLiteral("This book is already open on this computer, or its session lock cannot be acquired.");
// Expected when the lock was free but another computer's marker is there and no recovery callback
// was given.
const QString ExistingLock = QStringLiteral(
    "This book has an existing session lock. Close the book on every computer and wait for synchronisation to "
    "finish.");
const QString MarkerChanged =
    QStringLiteral("The book session marker has changed or disappeared. Saving is suspended.");

// Must give the name the session writes into its marker, since the tests build markers for this
// computer from it; the test of a fresh marker compares the two.
QString ThisHost()
{
    struct utsname names;
    ::uname(&names);
    return QString::fromLocal8Bit(names.nodename);
}

QString SwapCase(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    return out;
}

// Has the same four lines as a real marker, so the computer name decides how it is treated. The
// name goes in as given, blanks included.
QByteArray ForeignMarker(const QString &computer)
{
    return ("{11111111-2222-3333-4444-555555555555}\nComputer: " + computer
            + "\nProcess: 4242\nOpened (local time): 2024-01-02 03:04:05\n")
        .toUtf8();
}

class Session : public ::testing::Test
{
public:
    QTemporaryDir dir;
    QString Settings() const { return dir.filePath("settings/Amblet"); }
    QString Book() const { return dir.filePath("Novel.tmblproj"); }
    QString Marker() const { return Book() + "/.tmb-session"; }

    // Only the book folder is created. The settings folder is named but not made, so opening a
    // session has to create the lock folder itself.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(Book()));
        SetSettingsFolderForTesting(Settings());
    }
    // Undone before the temporary folder is deleted, so that later tests do not keep a settings
    // path that is gone.
    void TearDown() override { SetSettingsFolderForTesting(QString()); }

    // Computed anew at each call from the folder's identity, so the book folder must exist; with
    // the folder moved away BookIdentity raises instead.
    QString LockFile() const { return SessionLockFolder() + "/" + BookIdentity(Book()) + ".lock"; }
};

// The session helper program holding a book in a process of its own.
class Holder
{
public:
    // Returns once the helper has printed its first line. That line is the word ready and the
    // process number, read from the seventh character on, or else an error text. If the helper
    // does not start or stays silent for 30 seconds, the number remains 0 and the error empty, so
    // callers check Pid first.
    Holder(const QString &settings, const QString &book)
    {
        m_process.start(HelperPath("session_holder"), {settings, book});
        if (m_process.waitForStarted(30000) && m_process.waitForReadyRead(30000)) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith("ready "))
                m_pid = line.mid(6).toInt();
            else
                m_error = line;
        }
    }
    // A helper still running would keep the lock after a failed assertion, so it is killed here.
    ~Holder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    int Pid() const { return m_pid; }
    const QString &Error() const { return m_error; }
    void KillHard()
    {
        m_process.kill(); // SIGKILL: no destructor, no clean-up
        m_process.waitForFinished(30000);
    }
    // Closing its input is what tells the helper to finish, so its session closes in the normal
    // way and takes the marker and lock file along.
    void Quit()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    int m_pid = 0;
    QString m_error;
};

} // namespace

TEST_F(Session, IdentityNamesTheFolderByDeviceAndInode)
{
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Book()).constData(), &st), 0);
    EXPECT_EQ(BookIdentity(Book()), QStringLiteral("%1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
    // The link has an inode of its own, yet the identity is that of the folder it leads to. This
    // is what makes a book opened through an alias meet the same lock.
    ASSERT_TRUE(QFile::link(Book(), dir.filePath("link")));
    EXPECT_EQ(BookIdentity(dir.filePath("link")), BookIdentity(Book()));

    WriteBytes(dir.filePath("file"), "x");
    // A plain file has an inode too, but only a folder may be identified. The message repeats the
    // path as it was given.
    for (const QString &bad : {dir.filePath("file"), dir.filePath("missing"), QString()})
        EXPECT_EQ(MessageOf<EBookSession>([&] { BookIdentity(bad); }), "Cannot identify the book folder: " + bad);
}

TEST_F(Session, ALockFolderThatCannotBeMadeIsASessionError)
{
    WriteBytes(dir.filePath("file"), "x");
    SetSettingsFolderForTesting(dir.filePath("file/Amblet"));
    EXPECT_EQ(MessageOf<EBookSession>([&] { TBookSession s(Book()); }),
              "Could not create folder \"" + dir.filePath("file/Amblet/Session Locks") + "\"");
    // The lock comes before the marker, so a failure at the lock leaves the book folder without
    // one.
    EXPECT_FALSE(QFileInfo::exists(Marker()));
}

TEST_F(Session, OpenWritesTheMarkerAndCloseRemovesIt)
{
    {
        TBookSession session(Book());
        EXPECT_TRUE(session.OwnsMarker());
        EXPECT_NE(session.LockFd(), -1);
        EXPECT_EQ(session.Identity(), BookIdentity(Book()));
        EXPECT_TRUE(QFileInfo(LockFile()).isFile());
        const QRegularExpression shape(
            "^(\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\})\n"
            "Computer: (.+)\nProcess: (\\d+)\nOpened \\(local time\\): \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n$");
        const QString text = QString::fromUtf8(ReadBytes(Marker()));
        const auto m = shape.match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        EXPECT_EQ(m.captured(1), session.SessionId());
        EXPECT_EQ(session.SessionId().size(), 38);
        EXPECT_EQ(m.captured(2), ThisHost());
        EXPECT_EQ(m.captured(3).toInt(), int(::getpid()));
        EXPECT_EQ(text, session.MarkerText());
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(Marker()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_NO_THROW(session.CheckOwnership());
    }
    EXPECT_FALSE(QFileInfo::exists(Marker()));
    // The lock file, no longer held, is cleaned away with the session.
    EXPECT_FALSE(QFileInfo::exists(LockFile()));
}

TEST_F(Session, ASecondOpenIsRefusedWhateverPathNamesTheBook)
{
    ASSERT_TRUE(QFile::link(Book(), dir.filePath("Alias.tmblproj")));
    TBookSession first(Book());
    const QByteArray marker = ReadBytes(Marker());
    // The second session is refused within the same process as well, so the lock is tied to the
    // open file and not to the process. The refused attempt must not rewrite or remove the first
    // one's marker.
    for (const QString &path : {Book(), dir.filePath("Alias.tmblproj"), Book() + "/"}) {
        EXPECT_EQ(MessageOf<EBookSession>([&] { TBookSession second(path); }), AlreadyOpen) << path.toStdString();
        EXPECT_EQ(ReadBytes(Marker()), marker);
    }
    EXPECT_NO_THROW(first.CheckOwnership());
}

TEST_F(Session, AnExistingMarkerIsTakenOverAsItsComputerAllows)
{
    struct Case {
        const char *what;
        QByteArray marker;
        // Whether a callback is passed at all; answer is what it returns, and asked is whether it
        // should have been called.
        bool withRecovery;
        bool answer;
        QString expected; // "" when the book opens
        bool asked;
    };
    // The limit is 65536 bytes: this marker is one byte over it and the next one exactly on it.
    const QByteArray huge = ForeignMarker("far-away") + QByteArray(65537 - ForeignMarker("far-away").size(), 'x');
    const QByteArray largest = ForeignMarker("far-away") + QByteArray(65536 - ForeignMarker("far-away").size(), 'x');
    // This computer's own marker is replaced without asking, so an answer of false has no effect,
    // and the marker may even be over the size limit. The name is compared without regard to case
    // or surrounding blanks, but as a whole: the host name with -2 added is another computer. A
    // marker without a computer line is treated as foreign and needs the callback's consent.
    const Case cases[] = {
        {"this computer", ForeignMarker(ThisHost()), true, false, "", false},
        {"this computer, other letter case", ForeignMarker(SwapCase(ThisHost())), false, false, "", false},
        {"this computer, blanks around the name", ForeignMarker("  " + ThisHost() + " "), false, false, "", false},
        {"another computer, no callback", ForeignMarker("far-away"), false, false, ExistingLock, false},
        {"another computer, confirmed", ForeignMarker("far-away"), true, true, "", true},
        {"another computer, cancelled", ForeignMarker("far-away"), true, false, "Session recovery cancelled.", true},
        {"unknown computer", ForeignMarker("Unknown computer"), true, false, "Session recovery cancelled.", true},
        {"no computer line", "{X}\nProcess: 1\n", true, true, "", true},
        {"a name that merely contains this one", ForeignMarker(ThisHost() + "-2"), false, false, ExistingLock, false},
        {"largest marker read", largest, true, true, "", true},
        {"this computer, larger than any marker", ForeignMarker(ThisHost()) + QByteArray(70000, 'x'), true, false,
         "", false},
        {"marker too large to read", huge, true, true, "The existing session marker cannot be inspected safely.",
         false},
    };
    for (const Case &c : cases) {
        WriteBytes(Marker(), c.marker);
        QStringList asked;
        TSessionRecovery recovery;
        if (c.withRecovery)
            recovery = [&](const QString &folder) {
                asked << folder;
                return c.answer;
            };
        std::unique_ptr<TBookSession> session;
        QString message = "";
        try {
            session = std::make_unique<TBookSession>(Book(), recovery);
        } catch (const EBookSessionCancelled &e) {
            message = e.message();
            EXPECT_EQ(message, "Session recovery cancelled.") << c.what;
        } catch (const EBookSession &e) {
            message = e.message();
        }
        EXPECT_EQ(message, c.expected) << c.what;
        EXPECT_EQ(asked, c.asked ? QStringList{Book()} : QStringList{}) << c.what;
        if (session) {
            EXPECT_EQ(QString::fromUtf8(ReadBytes(Marker())), session->MarkerText()) << c.what;
        } else {
            EXPECT_EQ(ReadBytes(Marker()), c.marker) << c.what << ": a refused marker stays";
        }
        // The session must go before the next case, or the lock it holds would refuse that one.
        session.reset();
        QFile::remove(Marker());
        // A refused open keeps no lock behind.
        int pid = -1;
        EXPECT_FALSE(BookOpenOnThisMac(Book(), pid)) << c.what;
    }
}

TEST_F(Session, MarkersThatAreNotPlainFilesAreNeverReadAsMarkers)
{
    WriteBytes(dir.filePath("ours"), ForeignMarker(ThisHost()));
    WriteBytes(dir.filePath("theirs"), ForeignMarker("far-away"));
    const QString unsafe = QStringLiteral("The existing session marker cannot be inspected safely.");
    struct Case {
        const char *what;
        std::function<void()> make;
        QString withRecovery; // "" when the book opens
        QString withoutRecovery;
    };
    const Case cases[] = {
        // A link is followed when telling whose marker it is, as the
        // marker's reader would; it is removed, never its target.
        {"link to this computer's marker", [&] { QFile::link(dir.filePath("ours"), Marker()); }, "", ""},
        {"link to another computer's marker", [&] { QFile::link(dir.filePath("theirs"), Marker()); }, unsafe,
         ExistingLock},
        {"folder", [&] { QDir().mkpath(Marker()); }, unsafe, ExistingLock},
        {"FIFO", [&] { ::mkfifo(QFile::encodeName(Marker()).constData(), 0600); }, unsafe, ExistingLock},
    };
    // Unless the marker turns out to be this computer's, the open fails in both rounds. Without a
    // callback the refusal is the ordinary one for a foreign marker. With one, the marker is
    // inspected before the question, and since it is not a plain file the open stops there
    // unasked.
    for (const Case &c : cases) {
        for (const bool recover : {true, false}) {
            c.make();
            bool asked = false;
            TSessionRecovery recovery;
            // The assignment both records the call and gives consent, so a marker that wrongly
            // reached the callback would be noticed.
            if (recover)
                recovery = [&](const QString &) { return asked = true; };
            EXPECT_EQ(MessageOf<EBookSession>([&] { TBookSession s(Book(), recovery); }),
                      (recover ? c.withRecovery : c.withoutRecovery).isEmpty() ? QStringLiteral("<none>")
                                                                               : (recover ? c.withRecovery
                                                                                          : c.withoutRecovery))
                << c.what << (recover ? " with recovery" : " without");
            EXPECT_FALSE(asked) << c.what;
            QDir(Marker()).removeRecursively();
            QFile::remove(Marker());
        }
    }
    EXPECT_EQ(ReadBytes(dir.filePath("ours")), ForeignMarker(ThisHost()));
    EXPECT_EQ(ReadBytes(dir.filePath("theirs")), ForeignMarker("far-away"));
}

TEST_F(Session, AMarkerChangedWhileTheWriterIsAskedIsLeftInPlace)
{
    const QByteArray original = ForeignMarker("far-away");
    struct Case { const char *what; std::function<void()> meddle; QByteArray left; };
    // The callback runs after the marker was inspected and before it is removed, so meddling there
    // hits the gap between the two. The name far-aw4y is as long as far-away, so size alone would
    // miss the change; the renamed file has the same bytes but another inode, so content alone
    // would miss it too.
    const Case cases[] = {
        {"rewritten, same size", [&] { WriteBytes(Marker(), ForeignMarker("far-aw4y")); }, ForeignMarker("far-aw4y")},
        {"replaced by another file",
         [&] {
             WriteBytes(Marker() + ".new", original);
             ::rename(QFile::encodeName(Marker() + ".new").constData(), QFile::encodeName(Marker()).constData());
         },
         original},
        {"grown", [&] { WriteBytes(Marker(), original + "more"); }, original + "more"},
        {"removed", [&] { QFile::remove(Marker()); }, QByteArray()},
    };
    for (const Case &c : cases) {
        WriteBytes(Marker(), original);
        EXPECT_EQ(MessageOf<EBookSession>([&] {
                      TBookSession s(Book(), [&](const QString &) {
                          c.meddle();
                          return true;
                      });
                  }),
                  "The existing session marker changed during recovery. It has been left in place.")
            << c.what;
        EXPECT_EQ(ReadBytes(Marker()), c.left) << c.what;
        QFile::remove(Marker());
    }
}

TEST_F(Session, OwnershipIsLostWhenTheMarkerOrFolderChanges)
{
    struct Case {
        const char *what;
        std::function<void(Session &)> meddle;
        std::function<QString(Session &)> message;
    };
    const Case cases[] = {
        {"marker deleted", [](Session &t) { QFile::remove(t.Marker()); },
         [](Session &) { return MarkerChanged; }},
        {"marker rewritten",
         [](Session &t) {
             QByteArray m = ReadBytes(t.Marker());
             // Index 0 is the brace, so this changes the first digit of the identifier, and the
             // choice between A and B makes sure it really differs.
             m[1] = m[1] == 'A' ? 'B' : 'A';
             WriteBytes(t.Marker(), m);
         },
         [](Session &) { return MarkerChanged; }},
        {"another computer took over", [](Session &t) { WriteBytes(t.Marker(), ForeignMarker("far-away")); },
         [](Session &) { return MarkerChanged; }},
        {"folder moved away",
         [](Session &t) { QDir().rename(t.Book(), t.dir.filePath("Moved.tmblproj")); },
         [](Session &t) { return "Cannot identify the book folder: " + t.Book(); }},
        {"folder replaced by a copy",
         [](Session &t) {
             // The marker in the new folder has the right text, but the folder is a different one
             // by its inode, so matching bytes do not prove ownership.
             const QByteArray m = ReadBytes(t.Marker());
             QDir().rename(t.Book(), t.dir.filePath("Moved.tmblproj"));
             QDir().mkpath(t.Book());
             WriteBytes(t.Marker(), m);
         },
         [](Session &) { return MarkerChanged; }},
    };
    for (const Case &c : cases) {
        auto session = std::make_unique<TBookSession>(Book());
        const QByteArray ours = ReadBytes(Marker());
        c.meddle(*this);
        EXPECT_EQ(MessageOf<EBookSession>([&] { session->CheckOwnership(); }), c.message(*this)) << c.what;
        // Covers markers whose bytes differ from ours. The copied folder is not among them, as its
        // marker has the same bytes.
        const bool foreign = QFileInfo::exists(Marker()) && ReadBytes(Marker()) != ours;
        const QByteArray before = ReadBytes(Marker());
        session.reset();
        // Closing never removes a marker that is no longer this session's.
        if (foreign) {
            EXPECT_EQ(ReadBytes(Marker()), before) << c.what;
        }
        // The book may now be in either place, so both are cleared and an empty one is made for
        // the next case.
        QDir(dir.filePath("Moved.tmblproj")).removeRecursively();
        QDir(Book()).removeRecursively();
        QDir().mkpath(Book());
    }
}

TEST_F(Session, StaleLockFilesAreCleanedOnlyWhenSafe)
{
    const QString folder = SessionLockFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    auto F = [&](const char *name) { return folder + "/" + name; };
    // Deleted, because it has a name of two numbers, no content, no second hard link and no
    // holder. Each of the other lock files breaks one of these conditions, or is a symbolic link,
    // and must stay.
    WriteBytes(F("11-22.lock"), QByteArray());
    WriteBytes(F("11-23.lock"), "content");
    WriteBytes(F("11-24.lock"), QByteArray());
    ASSERT_EQ(::link(QFile::encodeName(F("11-24.lock")).constData(), QFile::encodeName(F("second-link")).constData()), 0);
    for (const char *odd : {"abc.lock", "-12.lock", "12-.lock", "1-2-3.lock", "12.lock", "1-2.lock.bak", "1-x.lock"})
        WriteBytes(F(odd), QByteArray());
    WriteBytes(F("11-25.lock"), QByteArray());
    // Has to live until the cleaning is done; letting go of the lock earlier would make 11-25.lock
    // stale.
    TLocalFileLock held(F("11-25.lock"));
    ASSERT_TRUE(held.Acquired());
    WriteBytes(dir.filePath("target"), QByteArray());
    ASSERT_TRUE(QFile::link(dir.filePath("target"), F("11-26.lock")));

    CleanSessionLocks();

    EXPECT_FALSE(QFileInfo::exists(F("11-22.lock")));
    for (const char *kept : {"11-23.lock", "11-24.lock", "11-25.lock", "abc.lock", "-12.lock", "12-.lock",
                             "1-2-3.lock", "12.lock", "1-2.lock.bak", "1-x.lock"})
        EXPECT_TRUE(QFileInfo::exists(F(kept))) << kept;
    // An existence check would follow the link to its target, so the link itself is tested with
    // isSymLink.
    EXPECT_TRUE(QFileInfo(F("11-26.lock")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("target")));

    // Without a lock folder there is nothing to do and nothing fails.
    SetSettingsFolderForTesting(dir.filePath("nowhere"));
    EXPECT_NO_THROW(CleanSessionLocks());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
}

TEST_F(Session, LocalFileLockAdmitsOneHolderAtATime)
{
    const QString path = dir.filePath("settings.lock");
    auto first = std::make_unique<TLocalFileLock>(path);
    EXPECT_TRUE(first->Acquired());
    {
        TLocalFileLock second(path);
        EXPECT_FALSE(second.Acquired());
        EXPECT_EQ(second.LockFd(), -1);
    }
    first.reset();
    TLocalFileLock third(path);
    EXPECT_TRUE(third.Acquired());
    // A file that cannot be created counts as not acquired and raises nothing.
    TLocalFileLock nowhere(dir.filePath("missing/x.lock"));
    EXPECT_FALSE(nowhere.Acquired());
}

TEST_F(Session, AnotherProcessHoldsTheBookUntilItIsKilled)
{
    ASSERT_TRUE(QFile::link(Book(), dir.filePath("Alias.tmblproj")));
    int pid = -1;
    EXPECT_FALSE(BookOpenOnThisMac(Book(), pid));
    EXPECT_EQ(pid, 0);

    // The helper opens the book through the alias while the checks use the real path, so both must
    // come to the same lock.
    Holder holder(Settings(), dir.filePath("Alias.tmblproj"));
    ASSERT_GT(holder.Pid(), 0) << holder.Error().toStdString();
    EXPECT_EQ(MessageOf<EBookSession>([&] { TBookSession s(Book()); }), AlreadyOpen);
    EXPECT_TRUE(BookOpenOnThisMac(Book(), pid));
    EXPECT_EQ(pid, holder.Pid());

    // The system releases the lock of a dead process, while its marker stays on disk. The lock
    // therefore decides whether the book counts as open.
    holder.KillHard();
    EXPECT_FALSE(BookOpenOnThisMac(Book(), pid));
    EXPECT_EQ(pid, 0);
    // The killed process left its marker; it names this computer, so it is
    // replaced without asking.
    ASSERT_TRUE(QFileInfo::exists(Marker()));
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(Marker())).contains(QStringLiteral("Process: %1\n").arg(holder.Pid())));
    bool asked = false;
    TBookSession taken(Book(), [&](const QString &) { return asked = true; });
    EXPECT_FALSE(asked);
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(Marker())).contains(QStringLiteral("Process: %1\n").arg(::getpid())));
}

TEST_F(Session, AStaleMarkerOfAnotherComputerGoesToRecovery)
{
    Holder holder(Settings(), Book());
    ASSERT_GT(holder.Pid(), 0) << holder.Error().toStdString();
    // The lock has to be free, or the open would be refused before the marker matters.
    holder.KillHard();
    QByteArray marker = ReadBytes(Marker());
    marker.replace(("Computer: " + ThisHost()).toUtf8(), "Computer: far-away");
    WriteBytes(Marker(), marker);

    QStringList asked;
    EXPECT_EQ(MessageOf<EBookSessionCancelled>([&] {
                  TBookSession s(Book(), [&](const QString &f) {
                      asked << f;
                      return false;
                  });
              }),
              "Session recovery cancelled.");
    EXPECT_EQ(asked, QStringList{Book()});
    EXPECT_EQ(ReadBytes(Marker()), marker);
}

TEST_F(Session, AProcessThatEndsNormallyLeavesNoMarkerOrLock)
{
    {
        Holder holder(Settings(), Book());
        ASSERT_GT(holder.Pid(), 0) << holder.Error().toStdString();
        EXPECT_TRUE(QFileInfo::exists(Marker()));
        holder.Quit();
    }
    EXPECT_FALSE(QFileInfo::exists(Marker()));
    EXPECT_FALSE(QFileInfo::exists(LockFile()));
    TBookSession again(Book());
    EXPECT_NO_THROW(again.CheckOwnership());
}

TEST_F(Session, OpenOnThisMacAnswersFalseOnAnyDoubt)
{
    TBookSession open(Book());
    int pid = -1;
    // A second descriptor of this very process cannot take the lock either.
    EXPECT_TRUE(BookOpenOnThisMac(Book(), pid));
    EXPECT_EQ(pid, int(::getpid()));

    for (const QString &folder : {dir.filePath("missing"), QString()}) {
        // A value other than 0, so the check below shows that the call resets it.
        pid = -1;
        EXPECT_FALSE(BookOpenOnThisMac(folder, pid)) << folder.toStdString();
        EXPECT_EQ(pid, 0);
    }
    // A process line that is not a number gives 0.
    WriteBytes(Marker(), "{X}\nComputer: x\nProcess: twelve\n");
    EXPECT_TRUE(BookOpenOnThisMac(Book(), pid));
    EXPECT_EQ(pid, 0);
}
