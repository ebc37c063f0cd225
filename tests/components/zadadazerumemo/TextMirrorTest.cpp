// The editor's copy of its text answers like the plain string it stands for
// after any run of edits, and the record of edits since a moment compares
// the text as it was with the text now as a whole-string comparison would.
#include "TextMirror.h"

#include "nvMarkup.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Letters, line breaks, marks and both halves of surrogate pairs (also
// alone), so that counts of characters and paragraph searches have work.
QString RandomText(std::mt19937 &rng, int maxLen)
{
    static const char16_t units[] = {u'a', u'b', u' ', u'\n', u'*', u'\\', 0xD83D, 0xDE00, 0xDE01};
    std::uniform_int_distribution<int> len(0, maxLen), pick(0, int(std::size(units)) - 1);
    QString s;
    const int n = len(rng);
    for (int i = 0; i < n; ++i) {
        if (pick(rng) == 5) {
            s += QChar(0xD83D);
            s += QChar(0xDE00);
        } else {
            s += QChar(units[pick(rng)]);
        }
    }
    return s;
}

int Head(const QString &a, const QString &b)
{
    int i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

int Tail(const QString &a, const QString &b, int limit)
{
    int t = 0;
    while (t < limit && a[a.size() - 1 - t] == b[b.size() - 1 - t])
        ++t;
    return t;
}

// One random edit, mostly near the previous one as typing goes.
void RandomEdit(std::mt19937 &rng, TTextMirror &m, QString &ref, int &near, QString *removed = nullptr,
                int *pos = nullptr, int *added = nullptr)
{
    std::uniform_int_distribution<int> coin(0, 9);
    const int size = int(ref.size());
    int p = coin(rng) < 7 ? qBound(0, near + coin(rng) - 5, size) : std::uniform_int_distribution<int>(0, size)(rng);
    const int len = std::uniform_int_distribution<int>(0, qMin(4, size - p))(rng);
    const QString ins = RandomText(rng, coin(rng) < 8 ? 2 : 40);
    if (removed)
        *removed = ref.mid(p, len);
    if (pos)
        *pos = p;
    if (added)
        *added = int(ins.size());
    ref.replace(p, len, ins);
    m.Replace(p, len, ins);
    near = p + int(ins.size());
}

TEST(TextMirror, AnswersLikeTheStringAfterRandomEdits)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        QString ref = RandomText(rng, round % 3 == 0 ? 0 : 300);
        TTextMirror m;
        m.Assign(ref);
        int near = int(ref.size()) / 2;
        for (int step = 0; step < 200; ++step) {
            RandomEdit(rng, m, ref, near);
            ASSERT_EQ(m.Size(), ref.size());
            std::uniform_int_distribution<int> at(0, int(ref.size()));
            const int p = at(rng), q = at(rng);
            const int a = qMin(p, q), b = qMax(p, q);
            EXPECT_EQ(m.Mid(a, b - a), ref.mid(a, b - a));
            EXPECT_TRUE(m.Equals(a, QStringView(ref).mid(a, b - a)));
            if (b > a) {
                EXPECT_FALSE(m.Equals(a, ref.mid(a, b - a) + u'x'));
            }
            EXPECT_EQ(m.IndexOf(u'\n', a), ref.indexOf(u'\n', a));
            EXPECT_EQ(m.LastIndexOf(u'\n', b), b == 0 ? -1 : ref.lastIndexOf(u'\n', b - 1));
            // What the markup's own count says of the whole string.
            EXPECT_EQ(p - m.LowSurrogatesBefore(p), Utf16ToChar(ref, p + 1)) << "at " << p;
            if (step % 50 == 0) {
                ASSERT_EQ(m.Text(), ref);
            }
        }
        EXPECT_EQ(m.Text(), ref);
    }
}

TEST(TextMirror, WholeStringHeldByACallerStaysAsItWas)
{
    TTextMirror m;
    m.Assign(u"one two");
    const QString held = m.Text();
    m.Replace(3, 1, u"\n");
    EXPECT_EQ(held, QStringLiteral("one two"));
    EXPECT_EQ(m.Text(), QStringLiteral("one\ntwo"));
}

TEST(TextChanges, CompareAroundTheEditsAsTheWholeTexts)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        QString ref = RandomText(rng, 120);
        TTextMirror m;
        m.Assign(ref);
        TTextChanges since;
        since.Reset(m.Size());
        const QString was = ref;
        int near = std::uniform_int_distribution<int>(0, int(ref.size()))(rng);
        // Beyond the point where the record folds its edits into one.
        const int edits = std::uniform_int_distribution<int>(0, round % 10 == 0 ? 80 : 4)(rng);
        for (int e = 0; e < edits; ++e) {
            QString removed;
            int pos = 0, added = 0;
            RandomEdit(rng, m, ref, near, &removed, &pos, &added);
            since.Add(pos, removed, added, m);
        }
        ASSERT_EQ(since.OldSize(), was.size());
        int head = 0, tail = 0;
        since.Compare(m, head, tail);
        const int wantHead = Head(was, ref);
        EXPECT_EQ(head, wantHead);
        EXPECT_EQ(tail, Tail(was, ref, int(qMin(was.size(), ref.size())) - wantHead));
        int sureHead = 0, sureTail = 0;
        since.Bounds(m.Size(), sureHead, sureTail);
        EXPECT_EQ(since.OldMiddle(m), was.mid(sureHead, was.size() - sureHead - sureTail));

        // An insertion test at a place the edits may or may not have kept.
        const int added = int(ref.size() - was.size());
        const int p = qBound(0, head, int(was.size()));
        const bool insertion = added >= 0 && QStringView(was).left(p) == QStringView(ref).left(p) &&
                               QStringView(was).mid(p) == QStringView(ref).mid(p + added);
        EXPECT_EQ(since.IsInsertion(m, p, added), insertion);
    }
}

} // namespace
