// A scene of 10,000 paragraphs against its backup: the paragraph match when
// the changes lie together in the middle, when they are spread over the whole
// scene (so that little is shared at either end), and when nothing matches at
// all; and the text one side shows with only the differing paragraphs.
#include "nvBackupScene.h"

#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>

using namespace nvBackupScene;

namespace {

constexpr int Paragraphs = 10000;

// Paragraphs of prose with a blank line now and then and a scene break every
// few hundred, like a long scene typed by a writer.
QStringList Scene(quint32 seed)
{
    static const char *const words[] = {"the", "harbour", "boats", "came", "in", "at", "dusk", "slow", "and",
                                        "heavy", "lamps", "red", "blue", "on", "water", "she", "kept", "note"};
    QRandomGenerator rng(seed);
    QStringList lines;
    lines.reserve(Paragraphs);
    for (int p = 0; p < Paragraphs; ++p) {
        if (p % 300 == 299) {
            lines.append(QStringLiteral("* * *"));
            continue;
        }
        if (rng.bounded(20) == 0) {
            lines.append(QString());
            continue;
        }
        QString line;
        const int count = 8 + int(rng.bounded(30));
        for (int w = 0; w < count; ++w) {
            if (w)
                line += QLatin1Char(' ');
            line += QLatin1String(words[rng.bounded(int(std::size(words)))]);
        }
        line += QLatin1Char('.');
        lines.append(line);
    }
    return lines;
}

// Every step-th paragraph edited, and a few inserted and deleted near them.
QStringList Edited(const QStringList &lines, int step, int from, int to)
{
    QStringList out;
    out.reserve(lines.size() + lines.size() / step);
    for (int p = 0; p < lines.size(); ++p) {
        const bool inRange = p >= from && p < to;
        if (inRange && p % step == 0) {
            out.append(lines.at(p) + QStringLiteral(" And then some."));
        } else if (inRange && p % step == 1) {
            continue; // deleted
        } else {
            out.append(lines.at(p));
            if (inRange && p % step == 2)
                out.append(QStringLiteral("A new paragraph %1.").arg(p));
        }
    }
    return out;
}

void Compare(benchmark::State &state, const QStringList &backup, const QStringList &now)
{
    TParaMarks om, nm;
    int differing = 0;
    for (auto _ : state) {
        differing = CompareParagraphs(backup, now, om, nm);
        benchmark::DoNotOptimize(differing);
    }
    state.counters["differing"] = differing;
}

void BM_ChangesInTheMiddle(benchmark::State &state)
{
    const QStringList backup = Scene(1);
    Compare(state, backup, Edited(backup, 40, 4800, 5200));
}

void BM_ChangesAllOver(benchmark::State &state)
{
    const QStringList backup = Scene(1);
    QStringList now = Edited(backup, 200, 0, Paragraphs);
    now.first() += QStringLiteral(" Changed at the start.");
    now.last() += QStringLiteral(" Changed at the end.");
    Compare(state, backup, now);
}

void BM_NothingInCommon(benchmark::State &state)
{
    Compare(state, Scene(1), Scene(2));
}

void BM_OnlyDifferingText(benchmark::State &state)
{
    const QStringList backup = Scene(1);
    QStringList now = Edited(backup, 200, 0, Paragraphs);
    TParaMarks om, nm;
    CompareParagraphs(backup, now, om, nm);
    for (auto _ : state) {
        QList<bool> highlights;
        benchmark::DoNotOptimize(ComparisonText(now, nm, true, highlights));
        benchmark::DoNotOptimize(ComparisonText(now, nm, false, highlights));
    }
}

} // namespace

BENCHMARK(BM_ChangesInTheMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangesAllOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NothingInCommon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnlyDifferingText)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
