// Reading a scene out of a backup, and matching two scene texts line by line.
//
// The match is the walk over the table of longest-common-subsequence lengths
// of suffixes: equal lines are matched, otherwise the walk steps past the
// present line when the backup's side keeps more in common, else (also on a
// tie) past the backup's line. A full table of two 10,000-paragraph scenes
// would take 400 MB, so the same walk is made cheaper without changing a
// single mark:
//  - a common head is what the walk matches first anyway;
//  - a common tail S adds |S| to every length in front of it, so the walk's
//    choices in the middle are the same on the middle alone; once one side's
//    middle is used up, the rest of that side is a suffix of S, which is
//    always wholly matched, and the walk then just skips the other side's
//    lines until the next equal one;
//  - the middle's lengths are kept as bit rows (one bit per line, set where
//    the length does not grow), computed a machine word at a time, and only
//    every B-th row is stored: the rows in between are made again a block at
//    a time as the walk comes to them.
#include "nvBackupScene.h"

#include "ZipArchive.h"
#include "nvMarkup.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

using namespace nvBackupScene;

namespace {

using Word = quint64;
constexpr int WordBits = 64;

// Lengths of the longest common subsequences of oldIds[i..] and newIds[j..]
// for the middle of the two texts, lines given as small integers.
//
// Row k is the state after the last k old lines; bit a of a row stands for
// new line m - 1 - a, so that a suffix of the new lines is a prefix of the
// bits and each row follows from the one before by the bit-parallel step of
// Allison and Dix (in Hyyrö's form).
class TSuffixLcs
{
public:
    TSuffixLcs(const std::vector<int> &oldIds, const std::vector<int> &newIds, int idCount)
        : FOldIds(oldIds)
        , FN(int(oldIds.size()))
        , FM(int(newIds.size()))
        , FW((FM + WordBits - 1) / WordBits)
    {
        FPositions.resize(size_t(idCount));
        for (int j = 0; j < FM; ++j)
            FPositions[size_t(newIds[size_t(j)])].push_back(FM - 1 - j);
        // A line that occurs often (blank lines) gets a mask of its own: at
        // most FM / FW of them, so little memory, and setting its bits for
        // every row would cost more than the row itself.
        FDenseSlot.assign(size_t(idCount), -1);
        for (int id = 0; id < idCount; ++id) {
            if (int(FPositions[size_t(id)].size()) > FW) {
                FDenseSlot[size_t(id)] = int(FDense.size() / size_t(FW));
                FDense.resize(FDense.size() + size_t(FW), 0);
                Word *mask = FDense.data() + FDense.size() - size_t(FW);
                for (int a : FPositions[size_t(id)])
                    mask[a / WordBits] |= Word(1) << (a % WordBits);
            }
        }
        FScratch.assign(size_t(FW), 0);

        FB = std::max(1, int(std::ceil(std::sqrt(double(FN)))));
        const int checkpoints = FN / FB + 1;
        FCheckpoints.assign(size_t(checkpoints) * size_t(FW), 0);
        FBlock.assign(size_t(FB) * size_t(FW), 0);
        std::vector<Word> a(size_t(FW), ~Word(0)), b(size_t(FW), 0);
        std::copy(a.begin(), a.end(), FCheckpoints.begin());
        for (int k = 1; k <= FN; ++k) {
            Step(a.data(), b.data(), k);
            a.swap(b);
            if (k % FB == 0)
                std::copy(a.begin(), a.end(), FCheckpoints.begin() + std::ptrdiff_t(k / FB) * FW);
        }
    }

    // 0 <= i <= n, 0 <= j <= m.
    int At(int i, int j)
    {
        const int bits = FM - j;
        if (bits <= 0 || i >= FN)
            return 0;
        const Word *row = Row(FN - i);
        int ones = 0;
        const int full = bits / WordBits;
        for (int w = 0; w < full; ++w)
            ones += std::popcount(row[w]);
        if (const int rest = bits % WordBits)
            ones += std::popcount(row[full] & ((Word(1) << rest) - 1));
        return bits - ones;
    }

private:
    // Row k from row k - 1: takes in old line n - k.
    void Step(const Word *from, Word *to, int k)
    {
        const int id = FOldIds[size_t(FN - k)];
        const int slot = FDenseSlot[size_t(id)];
        const std::vector<int> &positions = FPositions[size_t(id)];
        const Word *mask;
        if (slot >= 0) {
            mask = FDense.data() + size_t(slot) * size_t(FW);
        } else {
            for (int a : positions)
                FScratch[size_t(a / WordBits)] |= Word(1) << (a % WordBits);
            mask = FScratch.data();
        }
        Word carry = 0;
        for (int w = 0; w < FW; ++w) {
            const Word v = from[w];
            const Word u = v & mask[w];
            const Word s = v + u;
            const Word c1 = s < v;
            const Word s2 = s + carry;
            carry = c1 | Word(s2 < s);
            to[w] = s2 | (v & ~mask[w]);
        }
        if (slot < 0) {
            for (int a : positions)
                FScratch[size_t(a / WordBits)] = 0;
        }
    }

    const Word *Row(int k)
    {
        const int c = k / FB;
        if (k % FB == 0)
            return FCheckpoints.data() + size_t(c) * size_t(FW);
        if (FBlockIndex != c) {
            const Word *prev = FCheckpoints.data() + size_t(c) * size_t(FW);
            for (int t = 1; t < FB && c * FB + t <= FN; ++t) {
                Word *row = FBlock.data() + size_t(t) * size_t(FW);
                Step(prev, row, c * FB + t);
                prev = row;
            }
            FBlockIndex = c;
        }
        return FBlock.data() + size_t(k - c * FB) * size_t(FW);
    }

    const std::vector<int> &FOldIds;
    const int FN, FM, FW;
    int FB = 1;
    std::vector<std::vector<int>> FPositions;
    std::vector<int> FDenseSlot;
    std::vector<Word> FDense;
    std::vector<Word> FScratch;
    std::vector<Word> FCheckpoints;
    std::vector<Word> FBlock;
    int FBlockIndex = -1;
};

} // namespace

bool ReadSceneFromBackup(const QString &zipPath, const QString &sceneId, QString &text)
{
    text.clear();
    if (sceneId.isEmpty() || !QFileInfo(zipPath).isFile())
        return false;
    const QString suffix = QStringLiteral("/content/") + sceneId + QStringLiteral(".txt");
    // Only the one entry is read, so the rest of the book may be any size.
    ZipLimits limits;
    limits.maxEntrySize = MaxTextEntryBytes;
    limits.maxTotalSize = std::numeric_limits<qint64>::max();
    try {
        const ZipReader reader = ZipReader::openFile(zipPath, limits);
        const QList<ZipEntryInfo> &entries = reader.entries();
        for (int i = 0; i < entries.size(); ++i) {
            const QString &name = entries.at(i).name;
            if (name.size() > suffix.size() && name.endsWith(suffix)) {
                const QByteArray bytes = reader.readAt(i);
                text = QString::fromUtf8(bytes);
                text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                return true;
            }
        }
    } catch (const std::exception &) {
        text.clear();
    }
    return false;
}

QStringList SceneLines(const QString &text)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    lines.reserve(text.count(QLatin1Char('\n')) + 1);
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype stop = text.indexOf(QLatin1Char('\n'), start);
        if (stop < 0)
            stop = n;
        lines.append(text.mid(start, stop - start));
        start = stop + 1;
    }
    return lines;
}

qsizetype SceneLineCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    return text.count(QLatin1Char('\n')) + (text.endsWith(QLatin1Char('\n')) ? 0 : 1);
}

int CompareParagraphs(const QStringList &oldLines, const QStringList &newLines, TParaMarks &oldMarks,
                      TParaMarks &newMarks)
{
    const int n = int(oldLines.size());
    const int m = int(newLines.size());
    oldMarks.fill(pmOnlyHere, n);
    newMarks.fill(pmOnlyHere, m);
    int matched = 0;
    auto match = [&](int i, int j) {
        oldMarks[i] = pmSame;
        newMarks[j] = pmSame;
        ++matched;
    };

    int head = 0;
    while (head < n && head < m && oldLines.at(head) == newLines.at(head)) {
        match(head, head);
        ++head;
    }
    int tail = 0;
    while (tail < n - head && tail < m - head && oldLines.at(n - 1 - tail) == newLines.at(m - 1 - tail))
        ++tail;
    const int oldEnd = n - tail;
    const int newEnd = m - tail;

    int i = head, j = head;
    if (i < oldEnd && j < newEnd) {
        QHash<QString, int> ids;
        ids.reserve(oldEnd - head + newEnd - head);
        auto idOf = [&ids](const QString &line) {
            auto it = ids.constFind(line);
            if (it != ids.constEnd())
                return it.value();
            const int id = int(ids.size());
            ids.insert(line, id);
            return id;
        };
        std::vector<int> oldIds, newIds;
        oldIds.reserve(size_t(oldEnd - head));
        newIds.reserve(size_t(newEnd - head));
        for (int k = head; k < oldEnd; ++k)
            oldIds.push_back(idOf(oldLines.at(k)));
        for (int k = head; k < newEnd; ++k)
            newIds.push_back(idOf(newLines.at(k)));
        TSuffixLcs lcs(oldIds, newIds, int(ids.size()));
        while (i < oldEnd && j < newEnd) {
            const int a = i - head, b = j - head;
            if (oldIds[size_t(a)] == newIds[size_t(b)]) {
                match(i, j);
                ++i;
                ++j;
            } else if (lcs.At(a + 1, b) < lcs.At(a, b + 1)) {
                ++j;
            } else {
                ++i;
            }
        }
    }
    // One side's middle is used up; what is left of it lies in the common
    // tail and is matched whole, in order, skipping the other side's lines.
    const bool oldUsedUp = i >= oldEnd;
    while (i < n && j < m) {
        if (oldLines.at(i) == newLines.at(j)) {
            match(i, j);
            ++i;
            ++j;
        } else if (oldUsedUp) {
            ++j;
        } else {
            ++i;
        }
    }
    return n + m - 2 * matched;
}

int CountDiffering(const QString &oldText, const QString &newText)
{
    TParaMarks oldMarks, newMarks;
    return CompareParagraphs(SceneLines(oldText), SceneLines(newText), oldMarks, newMarks);
}

QString ComparisonText(const QStringList &lines, const TParaMarks &marks, bool onlyDiffer, QList<bool> &highlights)
{
    highlights.clear();
    const int n = int(lines.size());
    auto differs = [&marks](int i) { return i >= marks.size() || marks.at(i) == pmOnlyHere; };
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 1;

    QString out;
    if (!onlyDiffer) {
        out.reserve(size);
        highlights.reserve(n);
        for (int i = 0; i < n; ++i) {
            out += lines.at(i);
            out += QLatin1Char('\n');
            highlights.append(differs(i));
        }
        return out;
    }

    // A paragraph after a scene break shows flush because of the break; shown
    // alone it would get its first-line indent back.
    QString joined;
    joined.reserve(size);
    for (const QString &line : lines) {
        joined += line;
        joined += QLatin1Char('\n');
    }
    const TParaInfos layout = ParagraphLayout(joined);
    out.reserve(size);
    bool skipped = false;
    for (int i = 0; i < n; ++i) {
        if (!differs(i)) {
            skipped = true;
            continue;
        }
        if (skipped)
            out += QStringLiteral("\u2026\n");
        skipped = false;
        const QString &line = lines.at(i);
        if (i < layout.size() && layout.at(i).Kind == plFlush && !IsFlushLine(line)) {
            qsizetype lead = 0;
            while (lead < line.size() && (line.at(lead) == QLatin1Char('\t') || line.at(lead) == QLatin1Char(' ')))
                ++lead;
            out += QStringView(line).left(lead);
            out += QLatin1String("<- ");
            out += QStringView(line).mid(lead);
        } else {
            out += line;
        }
        out += QLatin1Char('\n');
    }
    return out;
}
