// The book model on a book of 500,000 words in 2,000 scenes: the lookups
// and counts that the Overview tree and the status bar make per row and per
// change.
#include "nvProject.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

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
        c->TextDirty = c->NotesDirty = false;
        for (TNvNode *s : c->Children)
            s->TextDirty = s->NotesDirty = false;
    }
    for (TNvNode *n : book->ResearchNode->Children)
        n->TextDirty = n->NotesDirty = false;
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

} // namespace

BENCHMARK_MAIN();
