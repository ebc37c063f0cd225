// Find and Replace over a book of 500,000 words in 2,000 scenes: a literal
// search for a rare word and for a common one, a regular expression, a
// whole-word search, and Replace All of a common word in every scene. Bytes
// are the UTF-8 size of the texts searched.
#include "nvProject.h"
#include "nvSearch.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// 100 chapters of 20 scenes of 250 words give the 2,000 scenes and 500,000 words that every
// benchmark here runs over.
constexpr int Chapters = 100;
constexpr int ScenesPerChapter = 20;
constexpr int WordsPerScene = 250;

const char *const Words[] = {
    "the", "night", "was", "cold", "and", "the", "river", "ran", "dark", "under", "*the*", "bridge,",
    "where", "Anna", "waited", "with", "a", "lantern", "that", "would", "not", "stay", "lit.", "She",
    "had", "come", "too", "early", "\u2014", "or", "he", "was", "late", "again;", "caf\u00e9", "lights",
    "went", "out", "one", "by", "one", "along", "the", "quay.", "\u201cWho", "goes", "there?\u201d", "nobody",
    "answered.", "The", "wind", "rose",
};
// The table has 52 entries, and the modulo in TheBook keeps each index inside it.
constexpr int WordCount = int(sizeof Words / sizeof Words[0]);

// The scene pointers belong to the project. It sits behind a unique_ptr, so the nodes keep their
// addresses when a Book is moved.
struct Book
{
    std::unique_ptr<TNvProject> project = std::make_unique<TNvProject>();
    QList<TNvNode *> scenes;
    qint64 bytes = 0;
};

// Builds the book on the first call and hands out the same one afterwards. Callers fetch it before
// their timed loop, so the building is not measured.
const Book &TheBook()
{
    static const Book book = [] {
        Book b;
        int w = 0;
        for (int c = 0; c < Chapters; ++c) {
            TNvNode *chapter = b.project->AddChapter(QStringLiteral("Chapter %1").arg(c + 1), -1);
            for (int s = 0; s < ScenesPerChapter; ++s) {
                QString text;
                for (int i = 0; i < WordsPerScene; ++i) {
                    // w runs on through the whole book while i restarts with each scene, so the
                    // index moves by 8 from word to word. The first scene reads entries 0, 8, 16
                    // and starts "the dark a had"; the second starts at w = 250, which is 1750 %
                    // 52 = 34, "café". w stops at 500,000, so the product stays within int.
                    text += QString::fromUtf8(Words[(w++ * 7 + i) % WordCount]);
                    // A line break follows every 40th word: six breaks in 250 words, with ten
                    // words after the last one.
                    text += (i % 40 == 39) ? QLatin1Char('\n') : QLatin1Char(' ');
                }
                // Chapters 0, 10 and so on up to 90 qualify, so ten scenes hold the rare word.
                if (s == 7 && c % 10 == 0)
                    text += QStringLiteral("The word zephyr appears rarely.");
                TNvNode *scene = chapter->AddScene(QStringLiteral("Scene %1").arg(s + 1), -1);
                scene->SetText(text);
                b.scenes.append(scene);
                b.bytes += text.toUtf8().size();
            }
        }
        return b;
    }();
    return book;
}

// Shared body of the search benchmarks: one iteration searches all scenes once.
void Search(benchmark::State &state, const QString &pattern, TNvSearchOptions options)
{
    const Book &book = TheBook();
    qsizetype hits = 0;
    for (auto _ : state) {
        const TNvSearchHits found = SearchNodes(book.scenes, pattern, options);
        // Overwritten, not summed, so the counter gives the hits of one pass however many
        // iterations run.
        hits = found.size();
        // Uses the result, so that the optimiser cannot drop the search.
        benchmark::DoNotOptimize(found.constData());
    }
    state.SetBytesProcessed(state.iterations() * book.bytes);
    state.counters["hits"] = double(hits);
}

void BM_LiteralRareWord(benchmark::State &state)
{
    Search(state, QStringLiteral("zephyr"), {});
}
BENCHMARK(BM_LiteralRareWord)->Unit(benchmark::kMillisecond);

void BM_LiteralCommonWord(benchmark::State &state)
{
    Search(state, QStringLiteral("the"), {});
}
BENCHMARK(BM_LiteralCommonWord)->Unit(benchmark::kMillisecond);

void BM_WholeWordMatchCase(benchmark::State &state)
{
    Search(state, QStringLiteral("the"), soWholeWord | soMatchCase);
}
BENCHMARK(BM_WholeWordMatchCase)->Unit(benchmark::kMillisecond);

// \s+ also matches a line break, so a pair may span two lines. In the first scene "dark a"
// matches, with "dark" and "a" as its groups.
void BM_RegularExpression(benchmark::State &state)
{
    Search(state, QStringLiteral("\\b(dark|cold)\\w*\\s+(\\w+)"), soRegularExpression);
}
BENCHMARK(BM_RegularExpression)->Unit(benchmark::kMillisecond);

// Replace All as the Find window runs it: one call per scene text.
void BM_ReplaceAllCommonWord(benchmark::State &state)
{
    const Book &book = TheBook();
    qint64 replaced = 0;
    for (auto _ : state) {
        // Starts again from zero in each iteration, so the counter reports the replacements of one
        // pass.
        replaced = 0;
        for (const TNvNode *scene : book.scenes) {
            int count = 0;
            // The result goes to a new string and the shared book is left alone, so each iteration
            // works on the same input.
            const QString out = ReplaceAllInText(scene->Text(), QStringLiteral("the"), QStringLiteral("a"),
                                                 soWholeWord, count);
            replaced += count;
            benchmark::DoNotOptimize(out.constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * book.bytes);
    state.counters["replaced"] = double(replaced);
}
BENCHMARK(BM_ReplaceAllCommonWord)->Unit(benchmark::kMillisecond);

void BM_ReplaceAllRegexGroups(benchmark::State &state)
{
    const Book &book = TheBook();
    for (auto _ : state) {
        for (const TNvNode *scene : book.scenes) {
            int count = 0;
            // Swaps neighbouring words joined by one space: "the dark a had" becomes "dark the had
            // a". Matches do not overlap, so each word moves once at most.
            const QString out = ReplaceAllInText(scene->Text(), QStringLiteral("(\\w+) (\\w+)"), QStringLiteral("$2 $1"),
                                                 soRegularExpression, count);
            benchmark::DoNotOptimize(out.constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * book.bytes);
}
BENCHMARK(BM_ReplaceAllRegexGroups)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main(), so these benchmarks form a program of their own.
BENCHMARK_MAIN();
