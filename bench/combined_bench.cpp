// The whole Story of a 500,000-word book shown combined: building its text,
// the split and position lookup that every keystroke in it costs, and the
// text tools over the same text.
#include "nvCombined.h"
#include "nvTextCheck.h"
#include "nvProject.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The three sizes multiply to 2,000 scenes and 500,000 filler words; the speeches that SceneText()
// puts in come on top.
constexpr int Chapters = 100;
constexpr int ScenesPerChapter = 20;
constexpr int WordsPerScene = 250;

QString SceneText()
{
    QString scene;
    for (int w = 0; w < WordsPerScene; ++w) {
        // True at 0, 50, 100, 150 and 200, so a scene of 250 words gets five speeches, each on a
        // new line. The nested curly quotes give both quote checks pairs to follow, and the double
        // space before "said" gives TidySpaces() something to find.
        if (w % 50 == 0)
            scene += QStringLiteral("\n\u201CSpeech, \u2018inner\u2019 words,\u201D she  said. ");
        scene += QStringLiteral("word ");
    }
    return scene;
}

std::unique_ptr<TNvProject> MakeBook()
{
    auto book = std::make_unique<TNvProject>();
    const QString scene = SceneText();
    for (int c = 0; c < Chapters; ++c) {
        TNvNode *chapter = book->AddChapter(QStringLiteral("Chapter %1").arg(c + 1), -1);
        for (int s = 0; s < ScenesPerChapter; ++s)
            chapter->AddScene(QStringLiteral("Scene %1").arg(s + 1), -1)->SetText(scene);
    }
    return book;
}

struct Story {
    // Members are initialised before the constructor body runs, so the book is complete when
    // Build() reads its RootNode.
    std::unique_ptr<TNvProject> book = MakeBook();
    TCombinedView view;
    QString text;
    Story()
    {
        view.Build(book->RootNode);
        text = view.Text();
    }
};

Story &Shared()
{
    // Built on the first call, which each benchmark makes before its loop, so the cost stays out
    // of the timings. All benchmarks in this program share the one object: leave its text and view
    // unchanged, or later figures depend on which ran before.
    static Story story;
    return story;
}

void BM_BuildAndText(benchmark::State &state)
{
    Story &s = Shared();
    for (auto _ : state) {
        TCombinedView view;
        view.Build(s.book->RootNode);
        benchmark::DoNotOptimize(view.Text());
    }
}
BENCHMARK(BM_BuildAndText)->Unit(benchmark::kMillisecond);

void BM_SplitAfterKeystroke(benchmark::State &state)
{
    Story &s = Shared();
    QString edited = s.text;
    // Changes only this copy; s.text stays the text the view was built with, and each pass splits
    // the same one-letter edit.
    edited.insert(edited.size() / 2, u'x');
    TStringArray parts;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.view.Split(edited, parts));
}
BENCHMARK(BM_SplitAfterKeystroke)->Unit(benchmark::kMillisecond);

void BM_LocateNearTheEnd(benchmark::State &state)
{
    Story &s = Shared();
    // A position 100 characters before the end makes a lookup that walks from the front pass
    // nearly all scenes.
    const int pos = int(s.text.size()) - 100;
    int index = 0, local = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.view.Locate(s.text, pos, index, local));
}
BENCHMARK(BM_LocateNearTheEnd)->Unit(benchmark::kMillisecond);

void BM_CheckDoubleQuotes(benchmark::State &state)
{
    Story &s = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckDoubleQuotes(s.text));
}
BENCHMARK(BM_CheckDoubleQuotes)->Unit(benchmark::kMillisecond);

void BM_CheckSingleQuotes(benchmark::State &state)
{
    Story &s = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckSingleQuotes(s.text));
}
BENCHMARK(BM_CheckSingleQuotes)->Unit(benchmark::kMillisecond);

void BM_TidySpaces(benchmark::State &state)
{
    Story &s = Shared();
    int changes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(TidySpaces(s.text, TTidyOptions{}, changes));
}
BENCHMARK(BM_TidySpaces)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
