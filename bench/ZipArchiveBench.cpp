// Building and checking a backup of a long novel in memory.
#include "ZipArchive.h"

#include <benchmark/benchmark.h>

namespace {

// 500 scene files of about 6,000 characters each: some 500,000 words.
ZipWriter NovelBackup()
{
    ZipWriter w;
    // The line is 63 bytes, so 95 copies make 5,985. The index added to each scene below makes its
    // content differ from the others.
    const QByteArray scene = QByteArray("The rain came down on the harbour all night, and nobody slept.\n").repeated(95);
    const QDateTime when = QDateTime::currentDateTime();
    for (int i = 0; i < 500; ++i)
        w.add(QStringLiteral("Novel.tmblproj/content/%1.txt").arg(i), scene + QByteArray::number(i), when);
    w.add(QStringLiteral("Novel.tmblproj/project.xml"), QByteArray("<node/>\n").repeated(2000), when);
    return w;
}

void BuildBackup(benchmark::State &state)
{
    // The entries are added before the loop, so only toBytes() is timed, over the same writer in
    // each pass.
    const ZipWriter w = NovelBackup();
    for (auto _ : state) {
        QByteArray bytes = w.toBytes();
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(BuildBackup)->Unit(benchmark::kMillisecond);

void VerifyBackup(benchmark::State &state)
{
    // The archive and the entry list come from one writer, so the check compares bytes with the
    // very entries they were built from.
    const ZipWriter w = NovelBackup();
    const QByteArray bytes = w.toBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZipArchiveMatches(bytes, w.entries()));
}
BENCHMARK(VerifyBackup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
