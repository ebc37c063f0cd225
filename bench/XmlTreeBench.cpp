// Parsing and writing a Word body part the size of a long novel.
#include "XmlTree.h"

#include <benchmark/benchmark.h>

namespace {

// About 500,000 words in 50,000 paragraphs, each with a formatted run.
QByteArray NovelPart()
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (int p = 0; p < 50000; ++p) {
        // The preserve attribute keeps the trailing space in the first two runs, so the words of
        // neighbouring runs stay apart.
        out += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr>"
               "<w:r><w:t xml:space=\"preserve\">The rain came down on the harbour </w:t></w:r>"
               "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">all night, </w:t></w:r>"
               "<w:r><w:t>and nobody slept.</w:t></w:r></w:p>\n";
    }
    out += "</w:body></w:document>";
    return out;
}

void ParseNovelPart(benchmark::State &state)
{
    const QByteArray part = NovelPart();
    for (auto _ : state) {
        // The tree is destroyed at the end of each pass, so freeing its nodes is timed together
        // with the parse.
        XmlDocument doc = ParseXmlTree(part);
        benchmark::DoNotOptimize(doc.root.children.size());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * part.size());
}
BENCHMARK(ParseNovelPart)->Unit(benchmark::kMillisecond);

void WriteNovelPart(benchmark::State &state)
{
    // Parsed once, ahead of the loop, so that only the writing is timed.
    const XmlDocument doc = ParseXmlTree(NovelPart());
    for (auto _ : state) {
        QByteArray out = XmlTreeToBytes(doc);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(WriteNovelPart)->Unit(benchmark::kMillisecond);

void SafeTextOfCleanParagraph(benchmark::State &state)
{
    const QString text = QStringLiteral("The rain came down on the harbour all night, and nobody slept. ").repeated(20);
    for (auto _ : state)
        benchmark::DoNotOptimize(XmlSafeText(text).size());
    // QString holds UTF-16, hence two bytes per unit: the sentence with its space is 63 units, 20
    // copies make 1,260, and each pass counts as 2,520 bytes. The throughput is therefore per byte
    // in memory, not per byte of UTF-8.
    state.SetBytesProcessed(qint64(state.iterations()) * text.size() * 2);
}
BENCHMARK(SafeTextOfCleanParagraph);

} // namespace

BENCHMARK_MAIN();
