// One press of Find Next in the Find window over a book of 500,000 words in
// 2,000 scenes: the book order rebuilt, the whole story searched and the
// next hit picked, as every press does. A common word (many thousand hits)
// and a rare one, from the middle of the book.
#include "FindUnit.h"
#include "nvProject.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Chapters = 100;
constexpr int ScenesPerChapter = 20;
constexpr int WordsPerScene = 250;

const char *const Words[] = {
    "the", "night", "was", "cold", "and", "the", "river", "ran", "dark", "under", "the", "bridge,",
    "where", "Anna", "waited", "with", "a", "lantern", "that", "would", "not", "stay", "lit.", "She",
    "had", "come", "too", "early", "\u2014", "or", "he", "was", "late", "again;", "caf\u00e9", "lights",
};
constexpr int WordCount = int(sizeof Words / sizeof Words[0]);

struct Book
{
    std::unique_ptr<TNvProject> project = std::make_unique<TNvProject>();
    TNvNode *middle = nullptr;
};

Book &TheBook()
{
    static Book book = [] {
        Book b;
        int w = 0;
        for (int c = 0; c < Chapters; ++c) {
            TNvNode *chapter = b.project->AddChapter(QStringLiteral("Chapter %1").arg(c + 1), -1);
            for (int s = 0; s < ScenesPerChapter; ++s) {
                QString text;
                for (int i = 0; i < WordsPerScene; ++i) {
                    text += QString::fromUtf8(Words[(w++ * 7 + i) % WordCount]);
                    text += (i % 40 == 39) ? QLatin1Char('\n') : QLatin1Char(' ');
                }
                if (s == 7 && c % 10 == 0)
                    text += QStringLiteral("The word zephyr appears rarely.");
                TNvNode *scene = chapter->AddScene(QStringLiteral("Scene %1").arg(s + 1), -1);
                scene->SetText(text);
                if (c == Chapters / 2 && s == 0)
                    b.middle = scene;
            }
        }
        return b;
    }();
    return book;
}

void FindNext(benchmark::State &state, const QString &word)
{
    Book &book = TheBook();
    TFindForm form;
    form.Prepare(book.project.get());
    int shown = 0;
    form.OnShowHit = [&](TNvNode *, TNvSearchWhere, int, int) { ++shown; };
    // Every press starts from the same caret, so every press does the same work.
    form.OnGetPosition = [&](TNvNode *&node, TNvSearchWhere &where, int &start, int &selLength) {
        node = book.middle;
        where = swText;
        start = 100;
        selLength = 0;
    };
    form.FindEdit->setText(word);
    for (auto _ : state)
        form.FindNextButtonClick();
    state.counters["shown"] = double(shown);
}

void BM_FindNextCommonWord(benchmark::State &state)
{
    FindNext(state, QStringLiteral("the"));
}
BENCHMARK(BM_FindNextCommonWord)->Unit(benchmark::kMillisecond);

void BM_FindNextRareWord(benchmark::State &state)
{
    FindNext(state, QStringLiteral("zephyr"));
}
BENCHMARK(BM_FindNextRareWord)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
