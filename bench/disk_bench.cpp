// Speed of the disk-state capture (every live file read once and hashed) on
// a book of 2,000 text files and on one with 100 MB of pictures, against the
// raw MD5 speed of this machine; and the cost of the checked write steps,
// with and without the flush of the target's folder after the rename.
#include "nvDiskState.h"
#include "nvSafeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

struct GeneratedBook
{
    std::unique_ptr<QTemporaryDir> dir;
    QString folder;
    qint64 files = 0;
    qint64 bytes = 0;
};

void Put(GeneratedBook &book, const QString &relative, const QByteArray &data)
{
    QFile f(book.folder + "/" + relative);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        std::abort();
    ++book.files;
    book.bytes += data.size();
}

QByteArray Prose(int size, quint32 seed)
{
    static const char *words[] = {"the", "night", "river", "she", "said", "quietly", "and", "*then*",
                                  "**never**", "across", "a", "lantern", "of", "winter"};
    QRandomGenerator rng(seed);
    QByteArray text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[rng.bounded(int(std::size(words)))];
        text += rng.bounded(12) == 0 ? "\n\t" : " ";
    }
    return text;
}

GeneratedBook MakeBook(int texts, int pictures, int pictureSize)
{
    GeneratedBook book;
    book.dir = std::make_unique<QTemporaryDir>();
    book.folder = book.dir->filePath("Bench.tmblproj");
    QDir().mkpath(book.folder + "/content");
    QDir().mkpath(book.folder + "/notes");
    QDir().mkpath(book.folder + "/pictures");
    Put(book, "project.xml", Prose(40000, 1));
    for (int i = 0; i < texts; ++i)
        Put(book, QStringLiteral("content/%1.txt").arg(i, 8, 16, QLatin1Char('0')), Prose(1500, quint32(i + 2)));
    QRandomGenerator rng(99);
    for (int i = 0; i < pictures; ++i) {
        QByteArray picture(pictureSize, Qt::Uninitialized);
        rng.fillRange(reinterpret_cast<quint32 *>(picture.data()), picture.size() / 4);
        Put(book, QStringLiteral("pictures/picture-%1.jpg").arg(i), picture);
    }
    return book;
}

const GeneratedBook &TextBook()
{
    static const GeneratedBook book = MakeBook(2000, 0, 0);
    return book;
}

const GeneratedBook &PictureBook()
{
    static const GeneratedBook book = MakeBook(20, 25, 4 * 1024 * 1024);
    return book;
}

void Capture(benchmark::State &state, const GeneratedBook &book)
{
    TDiskStateList list;
    for (auto _ : state) {
        CaptureDiskState(book.folder, list);
        benchmark::DoNotOptimize(list);
    }
    if (list.Count() != book.files)
        state.SkipWithError("capture missed files");
    state.SetItemsProcessed(state.iterations() * book.files);
    state.SetBytesProcessed(state.iterations() * book.bytes);
}

void BM_CaptureTextBook(benchmark::State &state)
{
    Capture(state, TextBook());
}
BENCHMARK(BM_CaptureTextBook)->Unit(benchmark::kMillisecond);

void BM_CapturePictureBook(benchmark::State &state)
{
    Capture(state, PictureBook());
}
BENCHMARK(BM_CapturePictureBook)->Unit(benchmark::kMillisecond);

// The ceiling for the picture book: MD5 over bytes already in memory.
void BM_Md5InMemory(benchmark::State &state)
{
    QByteArray data(64 * 1024 * 1024, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(data, QCryptographicHash::Md5));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Md5InMemory)->Unit(benchmark::kMillisecond);

struct WriteTarget
{
    QTemporaryDir dir;
    QByteArray data = Prose(1500, 7);
    QString Path(int i) const { return dir.filePath(QStringLiteral("scene-%1.txt").arg(i)); }
};

// Write, flush and rename with no folder flush: the steps before the fix.
void BM_WriteFlushRename(benchmark::State &state)
{
    WriteTarget t;
    for (auto _ : state) {
        {
            TPlainFileStream out = TPlainFileStream::CreateNew(t.Path(0) + ".tmp");
            out.Write(t.data);
            FsyncStream(out);
        }
        if (std::rename(QFile::encodeName(t.Path(0) + ".tmp").constData(), QFile::encodeName(t.Path(0)).constData()))
            state.SkipWithError("rename failed");
    }
}
BENCHMARK(BM_WriteFlushRename)->Unit(benchmark::kMicrosecond);

// The same with the folder flushed after the rename.
void BM_AtomicWriteString(benchmark::State &state)
{
    WriteTarget t;
    for (auto _ : state)
        AtomicWriteString(t.Path(0), t.data);
}
BENCHMARK(BM_AtomicWriteString)->Unit(benchmark::kMicrosecond);

void BM_FlushFolder(benchmark::State &state)
{
    WriteTarget t;
    AtomicWriteString(t.Path(0), t.data);
    for (auto _ : state)
        FlushFolder(t.dir.path());
}
BENCHMARK(BM_FlushFolder)->Unit(benchmark::kMicrosecond);

// A save that puts N prepared files in place: the folder flushed after every
// rename (range(1) = 1) or once for the batch (range(1) = 0).
void BM_CommitFiles(benchmark::State &state)
{
    WriteTarget t;
    const int n = int(state.range(0));
    const bool perRename = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i) {
            TPlainFileStream out = TPlainFileStream::CreateNew(t.Path(i) + "-x.tmp");
            out.Write(t.data);
            FsyncStream(out);
        }
        state.ResumeTiming();
        if (perRename) {
            for (int i = 0; i < n; ++i)
                AtomicReplaceFile(t.Path(i) + "-x.tmp", t.Path(i));
        } else {
            TFolderFlushBatch batch;
            for (int i = 0; i < n; ++i)
                AtomicReplaceFile(t.Path(i) + "-x.tmp", t.Path(i), batch);
            batch.Flush();
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CommitFiles)->Args({20, 1})->Args({20, 0})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
