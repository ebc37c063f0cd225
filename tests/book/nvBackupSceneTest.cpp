// A scene against its backup: the paragraph match (against a plain table walk
// on random texts full of repeats), the text each side shows, and reading a
// scene out of real and damaged backups.
#include "nvBackupScene.h"

#include "FileTestSupport.h"
#include "ZipArchive.h"
#include "nvBackup.h"
#include "nvMarkup.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace nvBackupScene;
using filetest::WriteBytes;

namespace {

QStringList Lines(const char *spec)
{
    // "a|b|c": one line per bar-separated piece; "" is no line at all.
    const QString s = QString::fromUtf8(spec);
    return s.isEmpty() ? QStringList() : s.split(QLatin1Char('|'));
}

// "s" for a matched line, "o" for one only on its side.
std::string MarkText(const TParaMarks &marks)
{
    std::string out;
    for (auto m : marks)
        out += m == pmSame ? 's' : 'o';
    return out;
}

// "1" for a highlighted line, "0" for one that is not.
std::string FlagText(const QList<bool> &flags)
{
    std::string out;
    for (bool f : flags)
        out += f ? '1' : '0';
    return out;
}

// The table walk exactly as it is meant, with the whole table in memory.
int PlainCompare(const QStringList &a, const QStringList &b, TParaMarks &am, TParaMarks &bm)
{
    const int n = int(a.size()), m = int(b.size());
    std::vector<std::vector<int>> t(size_t(n + 1), std::vector<int>(size_t(m + 1), 0));
    for (int i = n - 1; i >= 0; --i)
        for (int j = m - 1; j >= 0; --j)
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : (t[i + 1][j] < t[i][j + 1] ? t[i][j + 1] : t[i + 1][j]);
    am.fill(pmOnlyHere, n);
    bm.fill(pmOnlyHere, m);
    int i = 0, j = 0, same = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            am[i] = bm[j] = pmSame;
            ++same, ++i, ++j;
        } else if (t[i + 1][j] < t[i][j + 1]) {
            ++j;
        } else {
            ++i;
        }
    }
    return n + m - 2 * same;
}

TEST(CompareParagraphs, MatchTable)
{
    const struct
    {
        const char *old, *now;
        const char *oldMarks, *nowMarks;
        int differing;
    } cases[] = {
        {"A|B|C", "A|B|C", "sss", "sss", 0},
        {"", "", "", "", 0},
        {"", "A|B", "", "oo", 2},
        {"A|B", "", "oo", "", 2},
        {"A|C", "A|B|C", "ss", "sos", 1},           // inserted
        {"A|B|C", "A|C", "sos", "ss", 1},           // deleted
        {"A|B|C", "A|X|C", "sos", "sos", 2},        // one paragraph edited
        {"A|B", "B|A", "os", "so", 2},              // swap: the backup's A stays unmatched
        {"A|A|B", "A|B|A", "sos", "sso", 2},        // repeated paragraphs
        {"|A||B|", "|A|X||B|", "sssss", "ssosss", 1}, // repeated blank lines
        {"X|A", "A|Y|A", "os", "soo", 3},           // the match lands in front of the common tail
        {"A|B|C|D", "X|B|C|Y", "osso", "osso", 4},
        {"P|Q", "R|S", "oo", "oo", 4},
    };
    for (const auto &c : cases) {
        TParaMarks om, nm;
        const int d = CompareParagraphs(Lines(c.old), Lines(c.now), om, nm);
        EXPECT_EQ(MarkText(om), c.oldMarks) << c.old << " / " << c.now;
        EXPECT_EQ(MarkText(nm), c.nowMarks) << c.old << " / " << c.now;
        EXPECT_EQ(d, c.differing) << c.old << " / " << c.now;
    }
}

// Few distinct lines make many equally long matches, so only the same walk
// gives the same marks; shared heads and tails exercise the shortcuts.
TEST(CompareParagraphs, SameMarksAsThePlainTableWalk)
{
    QRandomGenerator rng(20240305);
    auto randomLines = [&rng](int count, int alphabet) {
        QStringList out;
        for (int k = 0; k < count; ++k)
            out.append(QString::number(rng.bounded(alphabet)));
        return out;
    };
    for (int round = 0; round < 3000; ++round) {
        // Mostly short texts of few lines; now and then long ones, whose
        // rows span several machine words, with a wider choice of lines.
        const bool longRound = round % 50 == 0;
        const int alphabet = longRound ? 1 + int(rng.bounded(200)) : 1 + int(rng.bounded(4));
        const int big = longRound ? 400 : 14;
        QStringList head = randomLines(int(rng.bounded(4)), alphabet);
        QStringList tail = randomLines(int(rng.bounded(4)), alphabet);
        const QStringList a = head + randomLines(int(rng.bounded(big)), alphabet) + tail;
        const QStringList b = head + randomLines(int(rng.bounded(big)), alphabet) + tail;
        TParaMarks am, bm, pa, pb;
        const int d = CompareParagraphs(a, b, am, bm);
        const int pd = PlainCompare(a, b, pa, pb);
        ASSERT_EQ(d, pd) << a.join(QLatin1Char(',')).toStdString() << " / " << b.join(QLatin1Char(',')).toStdString();
        ASSERT_EQ(MarkText(am), MarkText(pa)) << a.join(QLatin1Char(',')).toStdString() << " / "
                                              << b.join(QLatin1Char(',')).toStdString();
        ASSERT_EQ(MarkText(bm), MarkText(pb)) << a.join(QLatin1Char(',')).toStdString() << " / "
                                              << b.join(QLatin1Char(',')).toStdString();
    }
}

// A row wider than one machine word, with the change away from both ends
// and a line that occurs on almost every row.
TEST(CompareParagraphs, LongScenesWithManyBlankLines)
{
    QRandomGenerator rng(7);
    QStringList a, b;
    for (int k = 0; k < 700; ++k) {
        const QString line = rng.bounded(3) == 0 ? QString() : QStringLiteral("p%1").arg(rng.bounded(40));
        a.append(line);
        if (k % 97 != 5)
            b.append(line);
        if (k % 131 == 3)
            b.append(QStringLiteral("new %1").arg(k));
    }
    b.prepend(QStringLiteral("opening"));
    b.append(QStringLiteral("closing"));
    TParaMarks am, bm, pa, pb;
    EXPECT_EQ(CompareParagraphs(a, b, am, bm), PlainCompare(a, b, pa, pb));
    EXPECT_EQ(MarkText(am), MarkText(pa));
    EXPECT_EQ(MarkText(bm), MarkText(pb));
}

TEST(SceneLines, LineFeedsSplitAndAFinalOneAddsNothing)
{
    const struct
    {
        QString text;
        QStringList lines;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("A"), {QStringLiteral("A")}},
        {QStringLiteral("A\n"), {QStringLiteral("A")}},
        {QStringLiteral("A\n\n"), {QStringLiteral("A"), QString()}},
        {QStringLiteral("\n"), {QString()}},
        {QStringLiteral("A\nB\r"), {QStringLiteral("A"), QStringLiteral("B\r")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SceneLines(c.text), c.lines) << c.text.toStdString();
    EXPECT_EQ(CountDiffering(QStringLiteral("A\nB\n"), QStringLiteral("A\nB")), 0);
    EXPECT_EQ(CountDiffering(QStringLiteral("A\nB"), QStringLiteral("A\nb")), 2);
}

TEST(ComparisonText, EverySideAndOnlyTheDifferences)
{
    const QString brk = QStringLiteral("* * *");
    const struct
    {
        QStringList lines;
        const char *marks;
        bool onlyDiffer;
        QString text;
        const char *highlights;
    } cases[] = {
        {{QStringLiteral("A"), QStringLiteral("B")}, "so", false, QStringLiteral("A\nB\n"), "01"},
        {{}, "", false, QString(), ""},
        {{}, "", true, QString(), ""},
        // equal paragraphs before a change become one "…" line; after the
        // last change they leave nothing
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("X"), QStringLiteral("D"),
          QStringLiteral("E")},
         "sssoss", true, QStringLiteral("\u2026\nX\n"), ""},
        {{QStringLiteral("X"), QStringLiteral("A"), QStringLiteral("Y")}, "oso", true,
         QStringLiteral("X\n\u2026\nY\n"), ""},
        // flush only because of the scene break in front of it
        {{brk, QStringLiteral("After the break.")}, "so", true, QStringLiteral("\u2026\n<- After the break.\n"), ""},
        {{brk, QStringLiteral("\t\tIndented.")}, "so", true, QStringLiteral("\u2026\n\t\t<- Indented.\n"), ""},
        {{brk, QStringLiteral("<- Already flush.")}, "so", true, QStringLiteral("\u2026\n<- Already flush.\n"), ""},
        {{brk, QStringLiteral("After the break.")}, "oo", true, QStringLiteral("* * *\n<- After the break.\n"), ""},
        // only the first paragraph after the break is flush
        {{brk, QStringLiteral("One."), QStringLiteral("Two.")}, "sso", true, QStringLiteral("\u2026\nTwo.\n"), ""},
        {{brk, QStringLiteral("After the break.")}, "so", false, QStringLiteral("* * *\nAfter the break.\n"),
         "01"},
    };
    for (const auto &c : cases) {
        TParaMarks marks;
        for (const char *p = c.marks; *p; ++p)
            marks.append(*p == 's' ? pmSame : pmOnlyHere);
        QList<bool> highlights{true};
        EXPECT_EQ(ComparisonText(c.lines, marks, c.onlyDiffer, highlights), c.text) << c.lines.join(u'|').toStdString();
        EXPECT_EQ(FlagText(highlights), c.highlights) << c.lines.join(u'|').toStdString();
    }
}

class SceneFromBackup : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = dir.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        WriteBytes(path, bytes);
    }

    QString zipOf(const QString &relative, const QList<QPair<QString, QByteArray>> &entries)
    {
        ZipWriter w;
        for (const auto &e : entries)
            w.add(e.first, e.second, QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
        put(relative, w.toBytes());
        return dir.filePath(relative);
    }

    QTemporaryDir dir;
};

TEST_F(SceneFromBackup, ReadsTheSceneOutOfARealBackup)
{
    const QString id = QStringLiteral("7c2a9d40-1b7e-4d2c-9a55-0e4c7d3b1a2f");
    put(QStringLiteral("Winter.tmblproj/project.xml"), "<zadadazeru version=\"1\"/>");
    put(QStringLiteral("Winter.tmblproj/content/") + id + QStringLiteral(".txt"),
        "First line \xF0\x9F\x98\x80\r\nSecond line\r\n\r\n");
    put(QStringLiteral("Winter.tmblproj/notes/") + id + QStringLiteral(".txt"), "a note, not the scene");
    put(QStringLiteral("Winter.tmblproj/content/other.txt"), "another scene");
    put(QStringLiteral("Winter.tmblproj/content/empty.txt"), "");
    const QString zip = CreateSnapshot(dir.filePath(QStringLiteral("Winter.tmblproj")),
                                       dir.filePath(QStringLiteral("Backups")),
                                       QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2)), nullptr);

    QString text = QStringLiteral("stale");
    ASSERT_TRUE(ReadSceneFromBackup(zip, id, text));
    EXPECT_EQ(text, QStringLiteral("First line \U0001F600\nSecond line\n\n"));
    ASSERT_TRUE(ReadSceneFromBackup(zip, QStringLiteral("other"), text));
    EXPECT_EQ(text, QStringLiteral("another scene"));
    // An empty scene is still in the backup.
    text = QStringLiteral("stale");
    EXPECT_TRUE(ReadSceneFromBackup(zip, QStringLiteral("empty"), text));
    EXPECT_EQ(text, QString());

    // A scene added after the backup was made.
    text = QStringLiteral("stale");
    EXPECT_FALSE(ReadSceneFromBackup(zip, QStringLiteral("0b7e1d2c-9a55-4d2c-8c2a-7c2a9d401b7e"), text));
    EXPECT_EQ(text, QString());
}

TEST_F(SceneFromBackup, AnythingButAReadableEntryIsNoScene)
{
    const QString good = zipOf(QStringLiteral("good.zip"),
                               {{QStringLiteral("content/s1.txt"), "no root folder"},
                                {QStringLiteral("/content/s1.txt"), "name no longer than the suffix"},
                                {QStringLiteral("Old.plnproj/content/s1.txt"), "first root"},
                                {QStringLiteral("New.tmblproj/content/s1.txt"), "second root"}});
    const QString noRoot = zipOf(QStringLiteral("noroot.zip"), {{QStringLiteral("content/s1.txt"), "x"}});
    put(QStringLiteral("damaged.zip"), "PK\x03\x04 this is not an archive at all");
    put(QStringLiteral("empty.zip"), "");
    QByteArray cut;
    {
        ZipWriter w;
        w.add(QStringLiteral("B.tmblproj/content/s1.txt"), QByteArray(4000, 'x'), QDateTime());
        cut = w.toBytes();
        cut[60] = char(cut[60] ^ 0x5A); // the compressed data no longer checks out
    }
    put(QStringLiteral("corrupt.zip"), cut);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder.zip"))));
    // A scene of line feeds that inflates one byte past what a book's text
    // can be: a few hundred kilobytes on disk.
    const QString bomb = zipOf(QStringLiteral("bomb.zip"),
                               {{QStringLiteral("B.tmblproj/content/s1.txt"), QByteArray(MaxTextEntryBytes + 1, '\n')}});
    ASSERT_LT(QFileInfo(bomb).size(), MaxTextEntryBytes / 500);

    const struct
    {
        QString path;
        QString id;
        bool found;
        QString text;
    } cases[] = {
        {good, QStringLiteral("s1"), true, QStringLiteral("first root")},
        {good, QStringLiteral("S1"), false, {}},
        {good, QString(), false, {}},
        {noRoot, QStringLiteral("s1"), false, {}},
        {dir.filePath(QStringLiteral("damaged.zip")), QStringLiteral("s1"), false, {}},
        {dir.filePath(QStringLiteral("empty.zip")), QStringLiteral("s1"), false, {}},
        {dir.filePath(QStringLiteral("corrupt.zip")), QStringLiteral("s1"), false, {}},
        {dir.filePath(QStringLiteral("folder.zip")), QStringLiteral("s1"), false, {}},
        {dir.filePath(QStringLiteral("missing.zip")), QStringLiteral("s1"), false, {}},
        {bomb, QStringLiteral("s1"), false, {}},
    };
    for (const auto &c : cases) {
        QString text = QStringLiteral("stale");
        EXPECT_EQ(ReadSceneFromBackup(c.path, c.id, text), c.found) << c.path.toStdString();
        EXPECT_EQ(text, c.text) << c.path.toStdString();
    }
}

} // namespace
