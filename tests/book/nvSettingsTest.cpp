// The user's settings: the file as written, reading rules and ranges, the
// recent-book list, the fallbacks when "Settings.ini" is missing, the backup
// folders, and the lock that lets only one process write.
#include "nvSettings.h"

#include "FileTestSupport.h"
#include "nvIniFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

using filetest::ReadBytes;
using filetest::WriteBytes;

namespace {

// Each test gets its own temporary folder with the three settings overrides pointing into it.
// Support is the parent of the settings folder, so files of earlier products can be placed beside
// it. No settings file or folder is made here; a test that needs one calls writeFile, and the
// others start as on a first run.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test builds its paths from
        // an invalid folder.
        ASSERT_TRUE(dir.isValid());
        support = dir.filePath(QStringLiteral("Support"));
        settingsFolder = support + QStringLiteral("/Amblet");
        SetSettingsFolderForTesting(settingsFolder);
        SetDocumentsFolderForTesting(dir.filePath(QStringLiteral("Documents")));
        SetConfigFolderForTesting(dir.filePath(QStringLiteral("config")));
    }
    // The overrides are not tied to an object and would outlive the test. They are reset here,
    // before the fixture is destroyed and dir deletes the folders they point to.
    void TearDown() override
    {
        SetSettingsFolderForTesting(QString());
        SetDocumentsFolderForTesting(QString());
        SetConfigFolderForTesting(QString());
    }

    QString settingsFile() const { return settingsFolder + QStringLiteral("/Settings.ini"); }
    // Makes the parent folders first, because SetUp does not. It must return void for ASSERT_TRUE
    // to compile, and a failure leaves only this helper: the calling test goes on.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        WriteBytes(path, bytes);
    }

    // Owns everything on disk and deletes the tree when the fixture is destroyed, after the
    // settings objects local to the test body are gone.
    QTemporaryDir dir;
    QString support;
    QString settingsFolder;
};

// The exact text of a save with default values and no earlier file. There is no [RecentBooks]
// section because the list is empty. Sections that a file lacks are added in this same relative
// order, as the next test but one shows, so a new setting must be added to both expected texts.
const char *const DefaultFile = "[History]\nEnabled=0\n\n"
                                "[Backups]\nBackupOnOpen=1\nFolder=\nKeep=20\n\n"
                                "[Appearance]\nPaper=white\nShowMarks=0\nShowNotes=1\nNotesExpanded=0\nZoom=100\n"
                                "OverviewIconScheme=blue-gold\nOverviewZoom=100\nOverviewWidth=0\nNotesWidth=0\n\n"
                                "[General]\nLastBook=\n\n"
                                "[Writing]\nSpellAsYouType=1\nGrammarCheck=0\nAutoCorrect=0\nSmartQuotes=0\nSmartDashes=0\n\n"
                                "[Today]\nDayStartHour=0\nBelowZero=1\n\n"
                                "[Saving]\nIdleCloseMinutes=0\n\n"
                                "[Window]\nLeft=0\nTop=0\nWidth=0\nHeight=0\nMaximized=0\n";

// Load is what takes the lock: CanPersist is false before it and true after it. Save before Load
// returns quietly, and Load itself writes no settings file even when it finds none.
TEST_F(SettingsTest, FirstStartWritesNothingUntilSaved)
{
    TAppSettings s;
    EXPECT_FALSE(s.CanPersist());
    s.Save(); // without the lock: nothing
    s.Load();
    EXPECT_TRUE(s.CanPersist());
    EXPECT_FALSE(QFileInfo::exists(settingsFile()));
    EXPECT_EQ(s.Zoom, 100);
    EXPECT_TRUE(s.BackupOnOpen);
    EXPECT_EQ(s.BackupFolderFor(QStringLiteral("/any")), dir.filePath(QStringLiteral("Documents/Amblet Backups")));
    s.Save();
    EXPECT_EQ(ReadBytes(settingsFile()).toStdString(), std::string(DefaultFile));
    // Hidden is needed to list the lock file, whose name starts with a dot. Comparing the full
    // list also proves that a save leaves no temporary file behind.
    EXPECT_EQ(QDir(settingsFolder).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral(".settings.lock"), QStringLiteral("Settings.ini")}));
}

// Theme, [Plugins] and the leading comment are not known settings and come through unchanged,
// including the spaces in "x = 1". The known parts are not all left where they were: [RecentBooks]
// moves from second place to the added sections, Zoom moves behind the other Appearance keys, and
// AutosaveSeconds does not survive.
TEST_F(SettingsTest, SaveKeepsWhatItDoesNotKnow)
{
    writeFile(settingsFile(), "; written by hand\n"
                              "[General]\nLastBook=/books/A, B.tmblproj\nTheme=odd, value\n\n"
                              "[RecentBooks]\nBook1=/books/A, B.tmblproj\n\n"
                              "[Appearance]\nZoom=150\nPaper=cream\n\n"
                              "[Saving]\nAutosaveSeconds=30\nIdleCloseMinutes=15\n\n"
                              "[Plugins]\nx = 1\n");
    TAppSettings s;
    s.Load();
    EXPECT_EQ(s.LastBook, QStringLiteral("/books/A, B.tmblproj"));
    EXPECT_EQ(s.RecentBooks[1], QStringLiteral("/books/A, B.tmblproj"));
    s.Save();
    // The whole text is compared, so order and blank lines count too. Sections already present
    // stay in file order, apart from [RecentBooks], and the missing ones follow after [Plugins].
    EXPECT_EQ(ReadBytes(settingsFile()).toStdString(),
              std::string("; written by hand\n\n"
                         "[General]\nLastBook=/books/A, B.tmblproj\nTheme=odd, value\n\n"
                         "[Appearance]\nPaper=cream\nShowMarks=0\nShowNotes=1\nNotesExpanded=0\nZoom=150\n"
                         "OverviewIconScheme=blue-gold\nOverviewZoom=100\nOverviewWidth=0\nNotesWidth=0\n\n"
                         "[Saving]\nIdleCloseMinutes=15\n\n"
                         "[Plugins]\nx = 1\n\n"
                         "[History]\nEnabled=0\n\n"
                         "[Backups]\nBackupOnOpen=1\nFolder=\nKeep=20\n\n"
                         "[RecentBooks]\nBook1=/books/A, B.tmblproj\n\n"
                         "[Writing]\nSpellAsYouType=1\nGrammarCheck=0\nAutoCorrect=0\nSmartQuotes=0\nSmartDashes=0\n\n"
                         "[Today]\nDayStartHour=0\nBelowZero=1\n\n"
                         "[Window]\nLeft=0\nTop=0\nWidth=0\nHeight=0\nMaximized=0\n"));
}

// A number that parses but is out of range moves to the nearest limit, while text that is no
// usable number gives the default. So Zoom=10 becomes 75 and Zoom=999 becomes 300, but 1.5e2, an
// empty value and 99999999999, which does not fit an int, all give 100.
TEST_F(SettingsTest, ValuesAreReadIntoRange)
{
    using Get = QVariant (*)(const TAppSettings &);
    // One row is a whole file, the field to look at and its expected value. QVariant lets int,
    // bool and string fields share a table; the getters capture nothing, so they convert to plain
    // function pointers.
    struct Case
    {
        const char *ini;
        Get get;
        QVariant expected;
    };
    const Get zoom = [](const TAppSettings &s) { return QVariant(s.Zoom); };
    const Get overviewZoom = [](const TAppSettings &s) { return QVariant(s.OverviewZoom); };
    const Get dayStart = [](const TAppSettings &s) { return QVariant(s.DayStartHour); };
    const Get keep = [](const TAppSettings &s) { return QVariant(s.BackupKeep); };
    const Get paper = [](const TAppSettings &s) { return QVariant(s.Paper); };
    const Get scheme = [](const TAppSettings &s) { return QVariant(int(s.OverviewIconScheme)); };
    // An empty value keeps the default, true here. Otherwise "yes" reads as false and "10" as
    // true, so only some texts count as on.
    const Get spell = [](const TAppSettings &s) { return QVariant(s.SpellAsYouType); };
    // NotesExpanded depends on ShowNotes: with ShowNotes=0 it reads as false even when the file
    // says 1.
    const Get expanded = [](const TAppSettings &s) { return QVariant(s.NotesExpanded); };
    const Get left = [](const TAppSettings &s) { return QVariant(s.WindowLeft); };
    // Checks two fields in one number. OverviewWidth=-1 is raised to 0, so 0 * 1000 + 7 gives 7;
    // without the limit the result would be -993.
    const Get widths = [](const TAppSettings &s) { return QVariant(s.OverviewWidth * 1000 + s.NotesWidth); };
    const Get idle = [](const TAppSettings &s) { return QVariant(s.IdleCloseMinutes); };
    // The Pellanor default folder under Documents reads as empty, so that the current default
    // applies; blanks around it and a slash at its end do not hide it. Another folder is kept as
    // written, with its last slash.
    const Get backupFolder = [](const TAppSettings &s) { return QVariant(s.BackupFolder); };
    // Section and key names ignore case, as "[appearance]" with "zoom" shows, but words used as
    // values do not: "cream" gives 1 and "Cream" gives 0. A header without its closing bracket
    // opens no section, so the Zoom=130 below it is not taken for Appearance and the default 100
    // stays.
    const Case cases[] = {
        {"[Appearance]\nZoom=10", zoom, 75},
        {"[Appearance]\nZoom=999", zoom, 300},
        {"[Appearance]\nZoom=110", zoom, 110},
        {"[Appearance]\nZoom= 125 ", zoom, 125},
        {"[Appearance]\nZoom=1.5e2", zoom, 100},
        {"[Appearance]\nZoom=99999999999", zoom, 100},
        {"[Appearance]\nZoom=", zoom, 100},
        {"[appearance]\nzoom=150", zoom, 150},
        {"[Appearance]\nOverviewZoom=90", overviewZoom, 100},
        {"[Appearance]\nOverviewZoom=151", overviewZoom, 150},
        {"[Today]\nDayStartHour=9", dayStart, 6},
        {"[Today]\nDayStartHour=-2", dayStart, 0},
        {"[Backups]\nKeep=-3", keep, 0},
        {"[Backups]\nKeep=50", keep, 50},
        {"[Appearance]\nPaper=cream", paper, 1},
        {"[Appearance]\nPaper=Cream", paper, 0},
        {"[Appearance]\nOverviewIconScheme=teal-plum", scheme, int(oisTealPlum)},
        {"[Appearance]\nOverviewIconScheme=Purple-Red", scheme, int(oisBlueGold)},
        {"[Writing]\nSpellAsYouType=0", spell, false},
        {"[Writing]\nSpellAsYouType=", spell, true},
        {"[Writing]\nSpellAsYouType=yes", spell, false},
        {"[Writing]\nSpellAsYouType=10", spell, true},
        {"[Appearance]\nShowNotes=0\nNotesExpanded=1", expanded, false},
        {"[Appearance]\nShowNotes=1\nNotesExpanded=1", expanded, true},
        {"[Window]\nLeft=-40", left, -40},
        {"[Appearance]\nOverviewWidth=-1\nNotesWidth=7", widths, 7},
        {"[Saving]\nIdleCloseMinutes=-5", idle, 0},
        {"[Backups]\nFolder= DOCS/Pellanor Backups/ ", backupFolder, QString()},
        {"[Backups]\nFolder=/x/y/", backupFolder, QStringLiteral("/x/y/")},
        // Junk, a huge line and a truncated file: what can be read is read.
        {"\x01\x02garbage\n=novalue\n[Appearance\nZoom=130", zoom, 100},
        {"[Appearance]\nZoom=200\nPaper=", zoom, 200},
    };
    // The Documents path is known only at run time, so the table holds DOCS and each row has it
    // replaced before writing.
    const QByteArray docs = dir.filePath(QStringLiteral("Documents")).toUtf8();
    for (const Case &c : cases) {
        QByteArray ini(c.ini);
        ini.replace("DOCS", docs);
        writeFile(settingsFile(), ini);
        // A fresh object for each row, so a value from the row before cannot pass for one just
        // read.
        TAppSettings s;
        s.Load();
        EXPECT_EQ(c.get(s), c.expected) << c.ini;
    }

    // A value of 200000 characters is an unknown paper and reads as 0, and the lines and the
    // section after it must still be found.
    const QByteArray huge = "[Appearance]\nPaper=" + QByteArray(200000, 'x') + "\nZoom=250\n[Window]\nTop=7\n";
    writeFile(settingsFile(), huge);
    TAppSettings s;
    s.Load();
    EXPECT_EQ(s.Zoom, 250);
    EXPECT_EQ(s.Paper, 0);
    EXPECT_EQ(s.WindowTop, 7);
}

// Only the field is set and nothing is loaded, since the folder is worked out from BackupFolder at
// the time of the call.
TEST_F(SettingsTest, BackupFolders)
{
    TAppSettings s;
    const QString docs = dir.filePath(QStringLiteral("Documents"));
    struct Case
    {
        QString folder;
        QString expected;
    };
    // A folder of blanks counts as none. The slash at the end is dropped here, in the answer,
    // although loading keeps it in the field.
    const Case cases[] = {
        {QString(), docs + QStringLiteral("/Amblet Backups")},
        {QStringLiteral("   "), docs + QStringLiteral("/Amblet Backups")},
        {QStringLiteral("/x/y/"), QStringLiteral("/x/y")},
        {QStringLiteral("/x/y"), QStringLiteral("/x/y")},
    };
    for (const Case &c : cases) {
        s.BackupFolder = c.folder;
        EXPECT_EQ(s.BackupFolderFor(QStringLiteral("/books/Novel.tmblproj")), c.expected) << c.folder.toStdString();
    }

    s.BackupFolder = QStringLiteral("/b");
    // The expected suffix: the first 12 hex digits of the MD5 of the project path. Folders already
    // on disk carry such names, so a changed hash or length would no longer find them.
    const auto digest = [](const char *path) {
        return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Md5).toHex().left(12));
    };
    // The ".." is resolved before hashing, so both spellings of a path lead to one folder.
    EXPECT_EQ(s.OldBackupFolderFor(QStringLiteral("/books/x/../Novel.tmblproj")),
              QStringLiteral("/b/Novel-") + digest("/books/Novel.tmblproj"));
    // A slash at the end stays part of the hashed text. The visible name is still "Novel", but the
    // digits differ from those for the path without it.
    EXPECT_EQ(s.OldBackupFolderFor(QStringLiteral("/books/Novel.tmblproj/")),
              QStringLiteral("/b/Novel-") + digest("/books/Novel.tmblproj/"));
}

TEST_F(SettingsTest, RecentBooks)
{
    struct Case
    {
        const char *ini;
        QStringList expected;
    };
    // Paths are tidied before they are compared: "/a/b/" and "/a/b" are one book, and
    // "/five/./x/.." is "/five". Case counts, so "/A/b" and "/a/b" both stay.
    const Case cases[] = {
        {"[RecentBooks]\nBook1=/a/b/\nBook2=/a/b", {QStringLiteral("/a/b")}},
        {"[RecentBooks]\nBook1=/A/b\nBook2=/a/b", {QStringLiteral("/A/b"), QStringLiteral("/a/b")}},
        {"[RecentBooks]\nBook2=/two\nBook5=/five/./x/..", {QStringLiteral("/two"), QStringLiteral("/five")}},
    };
    for (const Case &c : cases) {
        writeFile(settingsFile(), c.ini);
        TAppSettings s;
        // Slot 3 is filled beforehand to prove that Load clears slots the file does not name.
        s.RecentBooks[3] = QStringLiteral("/left over");
        s.Load();
        QStringList got;
        // Slots are numbered from 1 to 6. Empty ones are skipped, so this checks order and content
        // but not the slot a book lands in.
        for (int k = 1; k <= 6; ++k)
            if (!s.RecentBooks[k].isEmpty())
                got.append(s.RecentBooks[k]);
        EXPECT_EQ(got, c.expected) << c.ini;
    }

    // Seven books go into six slots: each new one enters at slot 1 and the oldest, /b1, drops out.
    TAppSettings s;
    for (int k = 1; k <= 7; ++k)
        s.RememberRecentBook(QStringLiteral("/b%1").arg(k));
    const auto list = [&s] {
        QStringList out;
        for (int k = 1; k <= 6; ++k)
            out.append(s.RecentBooks[k]);
        return out.join(QLatin1Char(' '));
    };
    EXPECT_EQ(list(), QStringLiteral("/b7 /b6 /b5 /b4 /b3 /b2"));
    // "/b5/" matches the stored "/b5", so it moves to the front instead of appearing twice, and
    // the others keep their order.
    s.RememberRecentBook(QStringLiteral("/b5/"));
    EXPECT_EQ(list(), QStringLiteral("/b5 /b7 /b6 /b4 /b3 /b2"));
    // A relative path is stored as absolute, based on the current folder, so the entry still holds
    // when the program later starts elsewhere.
    s.RememberRecentBook(QStringLiteral("relative"));
    EXPECT_EQ(s.RecentBooks[1], QDir::currentPath() + QStringLiteral("/relative"));
    s.ClearRecentBooks();
    // Six empty entries joined by a blank give five blanks.
    EXPECT_EQ(list(), QStringLiteral("     "));
}

// The first file found wins, in the order own, Pellanor, Folaria, then the .cfg file. Each case
// drops the leading file of the one before, so every fallback is reached in turn.
TEST_F(SettingsTest, EarlierProductsAreReadWhenSettingsAreMissing)
{
    struct Case
    {
        const char *name;
        QStringList files; // written in this order, each with its own last book
        QString expected;
    };
    const QString own = QStringLiteral("Amblet/Settings.ini");
    const QString pellanor = QStringLiteral("Pellanor/Settings.ini");
    const QString folaria = QStringLiteral("Folaria/Settings.ini");
    // Relative to support like the others; the ".." leads to the config folder set in SetUp.
    const QString cfg = QStringLiteral("../config/Amblet.cfg");
    const Case cases[] = {
        {"own file wins", {own, pellanor, folaria, cfg}, own},
        {"first earlier product", {pellanor, folaria, cfg}, pellanor},
        {"second earlier product", {folaria, cfg}, folaria},
        {"oldest file", {cfg}, cfg},
        {"nothing at all", {}, QString()},
    };
    for (const Case &c : cases) {
        // The cases share one folder, so all four files must go first or an earlier case would
        // answer for this one.
        for (const QString &f : {own, pellanor, folaria, cfg})
            QFile::remove(support + QLatin1Char('/') + f);
        // LastBook names the file it stands in, which shows exactly which file was read. Zoom is
        // 200 in all of them, to tell a full read from one that takes only the last book.
        for (const QString &f : c.files)
            writeFile(support + QLatin1Char('/') + f,
                      "[General]\nLastBook=/from/" + f.toUtf8() + "\n[Appearance]\nZoom=200\n");
        TAppSettings s;
        s.Load();
        EXPECT_EQ(s.LastBook, c.expected.isEmpty() ? QString() : QStringLiteral("/from/") + c.expected) << c.name;
        // The oldest file gives only the last book.
        EXPECT_EQ(s.Zoom, (c.expected.isEmpty() || c.expected == cfg) ? 100 : 200) << c.name;
    }

    // A file of an earlier product is never written back there.
    writeFile(support + QLatin1Char('/') + folaria, "[General]\nLastBook=/from/Folaria\n[Appearance]\nZoom=200\n");
    // The last case left none of the four files, so this is the only source. Its values must reach
    // our own file while its bytes stay the same.
    const QByteArray before = ReadBytes(support + QLatin1Char('/') + folaria);
    TAppSettings s;
    s.Load();
    s.Save();
    EXPECT_EQ(ReadBytes(support + QLatin1Char('/') + folaria), before);
    EXPECT_TRUE(ReadBytes(settingsFile()).contains("LastBook=/from/Folaria\n"));
    // The leading line break keeps OverviewZoom from matching.
    EXPECT_TRUE(ReadBytes(settingsFile()).contains("\nZoom=200\n"));
}

// Written as they are, these values would add a [Backups] section and a Keep line. Such a value
// reads back as empty rather than cut at the break: LastBook is not "/x".
TEST_F(SettingsTest, ValueWithLineBreakCannotAddLines)
{
    TAppSettings s;
    s.Load();
    s.LastBook = QStringLiteral("/x\n[Backups]\nFolder=/elsewhere");
    s.RememberRecentBook(QStringLiteral("/y\nKeep=1"));
    s.Save();
    // Loads while s still holds the lock, which reading does not need.
    TAppSettings t;
    t.Load();
    EXPECT_EQ(t.BackupFolder, QString());
    EXPECT_EQ(t.BackupKeep, 20);
    EXPECT_EQ(t.LastBook, QString());
    EXPECT_EQ(t.RecentBooks[1], QString());
}

// Load comes before the folder is made, so the lock is held and Save really tries to write. The
// failure must be thrown, unlike a save without the lock, which is silent.
TEST_F(SettingsTest, FailedSaveLeavesNoTemporaryFile)
{
    TAppSettings s;
    s.Load();
    // A folder where the file should be: the rename cannot replace it.
    ASSERT_TRUE(QDir().mkpath(settingsFile()));
    EXPECT_THROW(s.Save(), EInOutError);
    EXPECT_TRUE(QFileInfo(settingsFile()).isDir());
    // Files leaves out the folder named Settings.ini, so only the lock file may be listed.
    EXPECT_EQ(QDir(settingsFolder).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral(".settings.lock")}));
}

// The first to load keeps the lock while its object lives. The second still reads all values, but
// its Save does nothing and raises no error.
TEST_F(SettingsTest, OnlyTheLockHolderWrites)
{
    writeFile(settingsFile(), "[Appearance]\nZoom=150\n");
    TAppSettings first;
    first.Load();
    TAppSettings second; // the lock is per open file, so even in one process
    second.Load();
    EXPECT_TRUE(first.CanPersist());
    EXPECT_FALSE(second.CanPersist());
    EXPECT_EQ(second.Zoom, 150);
    second.Zoom = 75;
    second.Save();
    // A real save would have added every other section, so even one with the same zoom would show.
    EXPECT_EQ(ReadBytes(settingsFile()).toStdString(), std::string("[Appearance]\nZoom=150\n"));
}

// Each helper gets the settings folder and a zoom of its own, reports its lock state and the zoom
// it read, then waits for commands. Both stay alive until "done", so the lock cannot pass from one
// to the other in between.
TEST_F(SettingsTest, TwoProcessesStartedAtOnce)
{
    writeFile(settingsFile(), "[Appearance]\nZoom=150\n");
    const QString helper = filetest::HelperPath(QStringLiteral("settings_writer"));
    QProcess a, b;
    a.start(helper, {settingsFolder, QStringLiteral("200")});
    b.start(helper, {settingsFolder, QStringLiteral("250")});
    // Both are started before either answer is read, so that they compete for the lock.
    ASSERT_TRUE(a.waitForStarted() && b.waitForStarted());
    QString lineA, lineB;
    for (auto [p, line] : {std::pair{&a, &lineA}, std::pair{&b, &lineB}}) {
        // waitForReadyRead drives the process without an event loop. It returns false after ten
        // seconds or when the process ends; the line is then empty and the check below reports it.
        while (!p->canReadLine() && p->waitForReadyRead(10000)) {
        }
        *line = QString::fromUtf8(p->readLine()).trimmed();
    }
    ASSERT_TRUE(lineA.startsWith(QStringLiteral("loaded ")) && lineB.startsWith(QStringLiteral("loaded ")))
        << lineA.toStdString() << " / " << lineB.toStdString();
    EXPECT_TRUE(lineA.endsWith(QStringLiteral(" 150")) && lineB.endsWith(QStringLiteral(" 150")));
    const bool aWrites = lineA.startsWith(QStringLiteral("loaded 1"));
    const bool bWrites = lineB.startsWith(QStringLiteral("loaded 1"));
    ASSERT_NE(aWrites, bWrites) << "exactly one process holds the lock";

    // Both save, the lock holder first; the other one changes nothing.
    QProcess *writer = aWrites ? &a : &b;
    QProcess *reader = aWrites ? &b : &a;
    // The holder's "saved" is awaited before the other is told to save. If the other did write,
    // its zoom would be the last on disk and the final check would fail.
    for (QProcess *p : {writer, reader}) {
        p->write("save\n");
        while (!p->canReadLine() && p->waitForReadyRead(10000)) {
        }
        EXPECT_EQ(QString::fromUtf8(p->readLine()).trimmed(), QStringLiteral("saved"));
    }
    for (QProcess *p : {&a, &b}) {
        p->write("done\n");
        // Closing the channel gives the helper the end of its input, and waiting lets it finish
        // before QProcess would kill it on destruction.
        p->closeWriteChannel();
        EXPECT_TRUE(p->waitForFinished(10000));
    }
    TAppSettings after;
    after.Load();
    EXPECT_EQ(after.Zoom, aWrites ? 200 : 250);
}

// Every field as text, to compare two loads whole.
QStringList Fields(const TAppSettings &s)
{
    // The expected strings in the line-end test use exactly this form, so the two change together.
    // Flags print as 0 or 1, and the brackets make an empty text visible. "Look 0 0 0 1 0 150"
    // means all defaults except a zoom of 150.
    QStringList out = {
        QStringLiteral("History %1 %2").arg(s.HistoryEnabled).arg(s.BackupOnOpen),
        QStringLiteral("Folder [%1] %2").arg(s.BackupFolder).arg(s.BackupKeep),
        QStringLiteral("Look %1 %2 %3 %4 %5 %6").arg(int(s.OverviewIconScheme)).arg(s.Paper).arg(s.ShowMarks)
            .arg(s.ShowNotes).arg(s.NotesExpanded).arg(s.Zoom),
        QStringLiteral("Last [%1]").arg(s.LastBook),
        QStringLiteral("Writing %1 %2 %3 %4 %5").arg(s.SpellAsYouType).arg(s.GrammarCheck).arg(s.AutoCorrect)
            .arg(s.SmartQuotes).arg(s.SmartDashes),
        QStringLiteral("Today %1 %2 %3").arg(s.DayStartHour).arg(s.BelowZero).arg(s.IdleCloseMinutes),
        QStringLiteral("Panes %1 %2 %3").arg(s.OverviewWidth).arg(s.NotesWidth).arg(s.OverviewZoom),
        QStringLiteral("Window %1 %2 %3 %4 %5").arg(s.WindowLeft).arg(s.WindowTop).arg(s.WindowWidth)
            .arg(s.WindowHeight).arg(s.WindowMaximized),
    };
    for (int n = 1; n <= 6; ++n)
        out.append(QStringLiteral("Recent%1 [%2]").arg(n).arg(s.RecentBooks[n]));
    return out;
}

// Whatever a file's line ends, a load followed by a save keeps every value
// read and every line not ours, and loading the saved file gives the same
// values again.
TEST_F(SettingsTest, LineEndsOfEveryKindSurviveASave)
{
    // A lone CR ends a line just as LF and CRLF do. So "Folder=/home/w/My\rBackups" gives the
    // folder "/home/w/My" and a separate line "Backups", which is no setting and must be kept.
    // Blank lines arising from "\r\r\n" or "\n\r" do not end a section: Height=40 still belongs to
    // [Window].
    const struct
    {
        const char *file;
        QStringList expected;  // fields of the first load
        QStringList keptLines; // lines not ours that the save must keep
    } cases[] = {
        {"[Backups]\nFolder=/home/w/My\rBackups\nKeep=5\n",
         {QStringLiteral("Folder [/home/w/My] 5")},
         {QStringLiteral("Backups")}},
        {"[Backups]\rFolder=/b\rKeep=7\r\r[Appearance]\rZoom=150\r\r[Plugins]\rx=1\r",
         {QStringLiteral("Folder [/b] 7"), QStringLiteral("Look 0 0 0 1 0 150")},
         {QStringLiteral("[Plugins]"), QStringLiteral("x=1")}},
        {"[General]\r\r\nLastBook=/x\r\n; c\r\r\n[Odd]\r\r\rk=v\r\n",
         {QStringLiteral("Last [/x]")},
         {QStringLiteral("; c"), QStringLiteral("[Odd]"), QStringLiteral("k=v")}},
        {"[Window]\r\nLeft=10\rTop=20\nWidth=30\r\n\rHeight=40\r",
         {QStringLiteral("Window 10 20 30 40 0")},
         {}},
        {"\r\r; before any section\r[RecentBooks]\rBook1=/a\rBook2=/b\r\n[Writing]\rSmartQuotes=1\rExtra=\r\r",
         {QStringLiteral("Recent1 [/a]"), QStringLiteral("Recent2 [/b]"), QStringLiteral("Writing 1 0 0 1 0")},
         {QStringLiteral("; before any section"), QStringLiteral("Extra=")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(settingsFile(), c.file);
        QStringList first;
        {
            // The inner block ends this object before the next load. Each round needs the lock for
            // its save, so no object of an earlier round may still hold it.
            TAppSettings s;
            s.Load();
            first = Fields(s);
            for (const QString &field : c.expected)
                EXPECT_TRUE(first.contains(field)) << field.toStdString() << " in " << first.join(u';').toStdString();
            s.Save();
        }
        const QByteArray saved = ReadBytes(settingsFile());
        // A save writes LF only, whatever the file had before.
        EXPECT_FALSE(saved.contains('\r'));
        const QStringList lines = QString::fromUtf8(saved).split(u'\n');
        // Whole lines are compared, so the header "[Backups]" does not pass for the kept line
        // "Backups".
        for (const QString &line : c.keptLines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString();
        TAppSettings again;
        again.Load();
        EXPECT_EQ(Fields(again), first);
    }
}

// Works on text in memory, without the fixture or a file.
TEST(IniFile, KeepsLinesAndOrder)
{
    // Mixes a byte order mark, CRLF and LF, a comment, a line without "=", and a double blank
    // line. The mark and the CRs are gone from the output.
    TIniFile ini(QStringLiteral("\xFEFF; top\r\n[One]\r\nb=2\r\n# note\r\nodd line\r\na = 1 \r\n\r\n\r\n[Two]\nk=v=w\n"));
    // Names ignore case and the blanks around the key, but ReadString gives the value with its
    // blanks. ReadInteger accepts the same " 1 " as 1.
    EXPECT_EQ(ini.ReadString(QStringLiteral("one"), QStringLiteral("A"), QStringLiteral("-")), QStringLiteral(" 1 "));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("One"), QStringLiteral("a"), 0), 1);
    // The first "=" splits the line, so later ones belong to the value.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Two"), QStringLiteral("k"), QString()), QStringLiteral("v=w"));
    EXPECT_FALSE(ini.Value(QStringLiteral("One"), QStringLiteral("# note")).has_value());
    // An existing key is changed where it stands. A new one goes after the last line of its
    // section, before the blank lines, and a new section goes to the end.
    ini.WriteString(QStringLiteral("One"), QStringLiteral("b"), QStringLiteral("changed"));
    ini.WriteString(QStringLiteral("One"), QStringLiteral("c"), QStringLiteral("new"));
    ini.WriteString(QStringLiteral("Three"), QStringLiteral("x"), QStringLiteral("y"));
    // Removing the only key leaves the header [Two]. Deleting from a section that does not exist
    // changes nothing and adds no section.
    ini.DeleteKey(QStringLiteral("Two"), QStringLiteral("k"));
    ini.DeleteKey(QStringLiteral("Missing"), QStringLiteral("k"));
    // Sections end up one blank line apart, whether the text had two or, before the new [Three],
    // none. Untouched lines such as "a = 1 " keep their spacing.
    EXPECT_EQ(ini.ToText().toStdString(), std::string("; top\n\n[One]\nb=changed\n# note\nodd line\na = 1 \nc=new\n\n[Two]\n\n"
                                           "[Three]\nx=y\n"));
    // Erasing removes the header too. The names left come in file order and in their own spelling,
    // and the comment above the first section is not counted as one.
    ini.EraseSection(QStringLiteral("two"));
    EXPECT_EQ(ini.SectionNames(), QStringList({QStringLiteral("One"), QStringLiteral("Three")}));
}

} // namespace
