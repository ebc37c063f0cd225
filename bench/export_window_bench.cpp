// The Export window on a book of half a million words: opening it, ticking a
// chapter in its list, showing the notes tab, and building the whole-book
// reader page of the preview.
#include "ExportUnit.h"

#include "NodeChecklist.h"
#include "nvBookReader.h"
#include "nvEpub.h"
#include "nvProject.h"

#include <QApplication>
#include <QListWidget>
#include <QTabWidget>

#include <benchmark/benchmark.h>

namespace {

// 100 chapters of 25 scenes of 200 words, each scene with a line of notes.
TNvProject &BigBook()
{
    // The lambda runs once, at the first call; the benchmarks here then share the same book, which
    // lives to the end of the run.
    static TNvProject *book = [] {
        auto *b = new TNvProject;
        b->Title = QStringLiteral("A Long Book");
        b->Author = QStringLiteral("A. Writer");
        QString paragraph;
        for (int w = 0; w < 50; ++w)
            paragraph += QStringLiteral("word ");
        // Four paragraphs of 50 words make 200 a scene, and 100 x 25 scenes make 500,000 words.
        const QString scene = QStringLiteral("<- ") + paragraph + QLatin1Char('\n') + paragraph + QLatin1Char('\n')
                              + paragraph + QLatin1Char('\n') + paragraph;
        for (int c = 0; c < 100; ++c) {
            TNvNode *chapter = b->AddChapter(QStringLiteral("Chapter %1").arg(c + 1), -1);
            for (int s = 0; s < 25; ++s) {
                TNvNode *node = chapter->AddScene(QStringLiteral("Scene %1").arg(s + 1), -1);
                node->SetText(scene);
                node->SetNotes(QStringLiteral("What happens in scene %1.").arg(s + 1));
            }
        }
        return b;
    }();
    return *book;
}

void OpenExportWindow(benchmark::State &state)
{
    // One form serves all iterations, so a time covers filling and emptying it, not constructing
    // it.
    TExportForm form;
    for (auto _ : state) {
        form.Load(BigBook(), 14, Qt::white, psNone);
        form.Unload();
    }
}
BENCHMARK(OpenExportWindow)->Unit(benchmark::kMillisecond);

void TickAChapter(benchmark::State &state)
{
    TExportForm form;
    form.Load(BigBook(), 14, Qt::white, psNone);
    // A chapter and its 25 scenes take 26 rows, so row 1300 is that of the 51st chapter. This
    // counts on one row per item, in book order from row 0; if the shape of BigBook changes, the
    // row must follow.
    QListWidgetItem *chapter = form.IncludeList->item(26 * 50);
    // The state is flipped each time because setting the one it already has changes nothing and
    // would leave nothing to measure.
    for (auto _ : state)
        chapter->setCheckState(chapter->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    form.Unload();
}
BENCHMARK(TickAChapter)->Unit(benchmark::kMillisecond);

void ShowTheNotesTab(benchmark::State &state)
{
    TExportForm form;
    form.Load(BigBook(), 14, Qt::white, psNone);
    for (auto _ : state) {
        // Selecting the current tab again does nothing, so each iteration goes back as well; the
        // time is for two switches.
        form.ExportPages->setCurrentWidget(form.NotesTab);
        form.ExportPages->setCurrentWidget(form.ZadadazeruTab);
    }
    form.Unload();
}
BENCHMARK(ShowTheNotesTab)->Unit(benchmark::kMillisecond);

void BuildTheReaderPage(benchmark::State &state)
{
    const TNvEpubOptions options = DefaultEpubOptions(BigBook());
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString page = PreviewBook(BigBook(), options);
        bytes = page.size();
        benchmark::DoNotOptimize(bytes);
    }
    // size() counts UTF-16 code units of two bytes each, so a page of 1,048,576 units reports 2
    // MB.
    state.counters["page_MB"] = double(bytes) * 2 / (1024 * 1024);
}
BENCHMARK(BuildTheReaderPage)->Unit(benchmark::kMillisecond);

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
