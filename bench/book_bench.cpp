// The book model on a book of 500,000 words in 2,000 scenes: the lookups
// and counts that the Overview tree and the status bar make per row and per
// change.
#include "nvDiskState.h"
#include "nvProject.h"
#include "nvSettings.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <memory>
#include <sys/stat.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

// Run under "valgrind --tool=callgrind --instr-atstart=no" with a filter
// for one benchmark, only the code inside these scopes is counted: the
// instructions of one save are the total over the iterations shown.
struct Counted
{
    Counted() { CALLGRIND_START_INSTRUMENTATION; }
    ~Counted() { CALLGRIND_STOP_INSTRUMENTATION; }
};

constexpr int Chapters = 100;
constexpr int ScenesPerChapter = 20;
constexpr int WordsPerScene = 250;

std::unique_ptr<TNvProject> MakeBook(QList<QString> *ids = nullptr)
{
    auto book = std::make_unique<TNvProject>();
    QString scene;
    for (int w = 0; w < WordsPerScene; ++w)
        scene += (w % 12 == 0 ? QStringLiteral("*Word* ") : QStringLiteral("word "));
    for (int c = 0; c < Chapters; ++c) {
        TNvNode *chapter = book->AddChapter(QStringLiteral("Chapter %1").arg(c + 1), -1);
        if (ids)
            ids->append(chapter->Id);
        for (int s = 0; s < ScenesPerChapter; ++s) {
            TNvNode *node = chapter->AddScene(QStringLiteral("Scene %1").arg(s + 1), -1);
            node->SetText(scene);
            if (ids)
                ids->append(node->Id);
        }
    }
    for (int n = 0; n < 200; ++n)
        book->AddNote(QStringLiteral("Note"), -1, nullptr);
    return book;
}

// One lookup for every row of the Overview.
void BM_FindEveryRow(benchmark::State &state)
{
    QList<QString> ids;
    auto book = MakeBook(&ids);
    for (auto _ : state)
        for (const QString &id : std::as_const(ids))
            benchmark::DoNotOptimize(book->FindById(id));
    state.SetItemsProcessed(state.iterations() * ids.size());
}
BENCHMARK(BM_FindEveryRow);

void BM_ZadadazeruWords(benchmark::State &state)
{
    auto book = MakeBook();
    for (auto _ : state)
        benchmark::DoNotOptimize(book->ZadadazeruWords());
    state.counters["words"] = book->ZadadazeruWords();
}
BENCHMARK(BM_ZadadazeruWords);

void BM_StoryWordCount(benchmark::State &state)
{
    auto book = MakeBook();
    for (auto _ : state)
        benchmark::DoNotOptimize(book->RootNode->WordCount());
}
BENCHMARK(BM_StoryWordCount);

void BM_IsModifiedWalk(benchmark::State &state)
{
    auto book = MakeBook();
    book->Modified = false;
    for (TNvNode *c : book->RootNode->Children) {
        c->PutTextDirty(false);
        c->PutNotesDirty(false);
        for (TNvNode *s : c->Children) {
            s->PutTextDirty(false);
            s->PutNotesDirty(false);
        }
    }
    for (TNvNode *n : book->ResearchNode->Children) {
        n->PutTextDirty(false);
        n->PutNotesDirty(false);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(book->IsModified());
}
BENCHMARK(BM_IsModifiedWalk);

// Moving a chapter of 20 scenes to Unused Material and back re-indexes it.
void BM_MoveChapter(benchmark::State &state)
{
    auto book = MakeBook();
    TNvNode *chapter = book->GetChapter(50);
    for (auto _ : state) {
        book->MoveNode(chapter, book->UnusedNode, 0);
        book->MoveNode(chapter, book->RootNode, 50);
    }
}
BENCHMARK(BM_MoveChapter);

void BM_BuildAndClear(benchmark::State &state)
{
    for (auto _ : state) {
        auto book = MakeBook();
        book->Clear();
    }
}
BENCHMARK(BM_BuildAndClear)->Unit(benchmark::kMillisecond);


// ---------------------------------------------------------------------------
// The book on disk: 500,000 words in 2,000 scenes with notes, 200 research
// notes, 300 people and places, and 100 pictures of 1 MB each. Made once.

struct DiskBook
{
    QTemporaryDir dir;
    QString folder;
    QString sceneId;
    int saveAsCount = 0;

    DiskBook()
    {
        SetSettingsFolderForTesting(dir.filePath(QStringLiteral("settings")));
        folder = dir.filePath(QStringLiteral("Big.tmblproj"));
        TNvProject book;
        QString scene;
        for (int w = 0; w < WordsPerScene; ++w)
            scene += (w % 12 == 0 ? QStringLiteral("*Word* ") : QStringLiteral("word "));
        QStringList pictures;
        for (int c = 0; c < Chapters; ++c) {
            TNvNode *chapter = book.AddChapter(QStringLiteral("Chapter %1").arg(c + 1), -1);
            for (int s = 0; s < ScenesPerChapter; ++s) {
                TNvNode *node = chapter->AddScene(QStringLiteral("Scene %1").arg(s + 1), -1);
                node->SetText(QStringLiteral("<- ") + scene);
                node->SetNotes(QStringLiteral("Notes on scene %1 of chapter %2.").arg(s + 1).arg(c + 1));
                if (sceneId.isEmpty() && c == Chapters / 2)
                    sceneId = node->Id;
            }
            auto *picture = new TNvNode(&book, nkPicture);
            picture->PutTitle(QStringLiteral("Picture %1").arg(c + 1));
            picture->PutImageName(picture->Id + QStringLiteral(".jpg"));
            chapter->Children.Add(picture);
            pictures.append(picture->ImageName);
        }
        for (int n = 0; n < 200; ++n)
            book.AddNote(QStringLiteral("Note %1").arg(n), -1, nullptr)->SetText(QStringLiteral("Research text."));
        for (int n = 0; n < 150; ++n) {
            TNvNode *person = book.AddPerson(QStringLiteral("Person %1").arg(n), -1, nullptr);
            person->Facts.append({QStringLiteral("Age"), QString::number(20 + n % 50), QString()});
            book.AddPlace(QStringLiteral("Place %1").arg(n), -1, nullptr)->SetText(QStringLiteral("A place."));
        }
        book.SaveAs(folder);
        book.Clear();
        QDir().mkpath(folder + QStringLiteral("/pictures"));
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        for (const QString &picture : std::as_const(pictures)) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            QFile f(folder + QStringLiteral("/pictures/") + picture);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        // Files younger than the cache's settle time are read every time;
        // a writer's book is older than that.
        QThread::msleep(2200);
    }
};

DiskBook &TheDiskBook()
{
    static DiskBook book;
    return book;
}

// Opening in a fresh process: every file is read and hashed.
void BM_OpenBookFirstTime(benchmark::State &state)
{
    DiskBook &disk = TheDiskBook();
    for (auto _ : state) {
        TNvProject book;
        book.LoadFromFolder(disk.folder, {});
        benchmark::DoNotOptimize(book.WordCount());
    }
}
BENCHMARK(BM_OpenBookFirstTime)->Unit(benchmark::kMillisecond)->Iterations(5);

// Opening again in the same process: files already hashed are only stat'ed.
void BM_OpenBookAgain(benchmark::State &state)
{
    DiskBook &disk = TheDiskBook();
    TNvProject book;
    book.LoadFromFolder(disk.folder, {});
    for (auto _ : state) {
        book.Clear();
        book.LoadFromFolder(disk.folder, {});
    }
}
BENCHMARK(BM_OpenBookAgain)->Unit(benchmark::kMillisecond);

// The files a save put in place: those whose inode changed.
QStringList ReplacedFiles(const QString &folder, const std::function<void()> &save)
{
    auto inodes = [&folder]() {
        TDiskStateList list;
        CaptureDiskState(folder, list);
        QMap<QString, quint64> map;
        for (int i = 0; i < list.Count(); ++i) {
            struct stat st;
            ::lstat(QFile::encodeName(folder + QLatin1Char('/') + list.Name(i)).constData(), &st);
            map.insert(list.Name(i), quint64(st.st_ino));
        }
        return map;
    };
    const auto before = inodes();
    save();
    const auto after = inodes();
    QStringList replaced;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value())
            replaced.append(it.key());
    return replaced;
}

// One look at the whole folder with nothing changed, as a save takes four.
void BM_CheckDiskUnchanged(benchmark::State &state)
{
    DiskBook &disk = TheDiskBook();
    TNvProject book;
    book.LoadFromFolder(disk.folder, {});
    for (auto _ : state) {
        Counted counted;
        book.CheckDisk();
    }
}
BENCHMARK(BM_CheckDiskUnchanged)->Unit(benchmark::kMillisecond);

void BM_SaveNothingDirty(benchmark::State &state)
{
    DiskBook &disk = TheDiskBook();
    TNvProject book;
    book.LoadFromFolder(disk.folder, {});
    book.Save();
    for (auto _ : state) {
        Counted counted;
        book.Save();
    }
    state.SetLabel(ReplacedFiles(disk.folder, [&] { book.Save(); }).join(QLatin1Char(' ')).toStdString());
}
BENCHMARK(BM_SaveNothingDirty)->Unit(benchmark::kMillisecond);

void BM_SaveOneScene(benchmark::State &state)
{
    DiskBook &disk = TheDiskBook();
    TNvProject book;
    book.LoadFromFolder(disk.folder, {});
    TNvNode *scene = book.FindById(disk.sceneId);
    const QString text = scene->Text();
    // As while the writer types: the save before this one has already
    // been made.
    book.Save();
    int n = 0;
    for (auto _ : state) {
        scene->SetText(text + QString::number(++n));
        Counted counted;
        book.Save();
    }
    const QStringList written = ReplacedFiles(disk.folder, [&] {
        scene->SetText(text);
        book.Save();
    });
    state.SetLabel(QStringLiteral("%1 files: ").arg(written.size()).toStdString()
                   + written.join(QLatin1Char(' ')).toStdString());
}
BENCHMARK(BM_SaveOneScene)->Unit(benchmark::kMillisecond);

// Save As copies the whole book, pictures included, into a new folder and
// the book goes on there.
void BM_SaveBookAs(benchmark::State &state)
{
    DiskBook &disk = TheDiskBook();
    TNvProject book;
    book.LoadFromFolder(disk.folder, {});
    QStringList copies;
    for (auto _ : state) {
        const QString target = disk.dir.filePath(QStringLiteral("Copy %1.tmblproj").arg(++disk.saveAsCount));
        QStringList warnings;
        {
            Counted counted;
            book.SaveBookAs(target, warnings);
        }
        copies.append(target);
    }
    book.Clear();
    for (const QString &copy : std::as_const(copies))
        QDir(copy).removeRecursively();
}
BENCHMARK(BM_SaveBookAs)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
