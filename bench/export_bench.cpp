// Export of a generated book of about 500,000 words to Word, PDF and EPUB,
// each through its .part file on disk. Run by hand: build/bench/export_bench.
#include "nvDocx.h"
#include "nvEpub.h"
#include "nvPdf.h"
#include "nvProject.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>

namespace {

// Eighteen entries, and MakeBook takes its index modulo a literal 18, so the two must change
// together.
const char *const Words[] = {"harbour", "lights", "the", "ship", "came", "in", "late", "and", "grey",
                             "water", "moved", "under", "a", "low", "sky", "while", "gulls", "cried"};

// 50 chapters of 10 scenes; each scene 20 paragraphs of 50 words with some
// emphasis, a colour and a break line in the middle.
TNvProject *MakeBook(int chapters)
{
    auto *book = new TNvProject;
    book->Title = QStringLiteral("Harbour Lights");
    book->Author = QStringLiteral("A. Writer");
    // The counter runs on across paragraphs, scenes and chapters. A scene uses 1,000 words and
    // 1000 % 18 is 10, so the second scene starts at Words[10], "moved", and not at the first word
    // again.
    int w = 0;
    for (int c = 0; c < chapters; ++c) {
        TNvNode *chapter = book->AddChapter(QStringLiteral("Chapter %1").arg(c + 1), -1);
        for (int s = 0; s < 10; ++s) {
            QString text = QStringLiteral("<- ");
            for (int p = 0; p < 20; ++p) {
                // The paragraph before it ended in a newline, so the break stands on a line of its
                // own between the tenth and eleventh paragraphs.
                if (p == 10)
                    text += QStringLiteral("***\n");
                for (int k = 0; k < 50; ++k, ++w) {
                    const QString word = QString::fromLatin1(Words[w % 18]);
                    if (k == 7)
                        text += QLatin1Char('*') + word + QLatin1Char('*');
                    else if (k == 23)
                        text += QStringLiteral("{red}") + word + QStringLiteral("{/red}");
                    else
                        text += word;
                    text += k == 49 ? QLatin1Char('\n') : QLatin1Char(' ');
                }
            }
            chapter->AddScene(QStringLiteral("Scene %1").arg(s + 1), -1)->SetText(text);
        }
    }
    return book;
}

// 50 chapters make about 500,000 words; 25 show that the cost is linear.
TNvProject &Book(int chapters = 50)
{
    static std::map<int, TNvProject *> books;
    // operator[] puts in a null pointer for a new chapter count, and the reference lets the
    // assignment below fill that same slot. A book stays for the whole run, so benchmarks asking
    // for the same size share one and must not change it.
    TNvProject *&book = books[chapters];
    if (!book)
        book = MakeBook(chapters);
    return *book;
}

void BM_ExportWord(benchmark::State &state)
{
    QTemporaryDir dir;
    TNvDocxOptions o = DefaultDocxOptions();
    o.KeepColours = true;
    // Fetched before the loop, so building the book is not timed.
    TNvProject &book = Book(int(state.range(0)));
    for (auto _ : state)
        ExportDocx(book, dir.filePath(QStringLiteral("book.docx")), o);
    state.counters["words"] = ExportedWords(book, true);
}
BENCHMARK(BM_ExportWord)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportPdf(benchmark::State &state)
{
    QTemporaryDir dir;
    TNvDocxOptions o = DefaultDocxOptions();
    o.KeepColours = true;
    o.FontName = QStringLiteral("DejaVu Serif");
    TNvProject &book = Book(int(state.range(0)));
    for (auto _ : state)
        ExportPdf(book, dir.filePath(QStringLiteral("book.pdf")), o);
}
BENCHMARK(BM_ExportPdf)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);

// Layout alone: walk, line breaking and pagination, no drawing.
void BM_PdfLayout(benchmark::State &state)
{
    TNvDocxOptions o = DefaultDocxOptions();
    o.FontName = QStringLiteral("DejaVu Serif");
    TNvProject &book = Book(int(state.range(0)));
    for (auto _ : state) {
        // A new writer for every pass, so no pages carry over from the last one. Its construction
        // and the font loading are inside the loop and count in the reported time.
        TPdfWriter w(o);
        w.LoadFonts(o.FontName);
        WriteZadadazeru(book, o, w);
        benchmark::DoNotOptimize(w.Paginate(book.Author, book.Title).size());
    }
}
BENCHMARK(BM_PdfLayout)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportEpub(benchmark::State &state)
{
    QTemporaryDir dir;
    TNvProject &book = Book(int(state.range(0)));
    TNvEpubOptions o = DefaultEpubOptions(book);
    o.Docx.ExportAll = true;
    o.DropCaps = true;
    for (auto _ : state)
        ExportEpub(book, dir.filePath(QStringLiteral("book.epub")), o);
}
BENCHMARK(BM_ExportEpub)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Only an unset or empty variable is replaced, so a platform chosen by the caller stands. It
    // has to be set before the application object, whose constructor picks the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Qt has taken its own options out of argv by now; the benchmark library then reads and
    // removes its own.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
