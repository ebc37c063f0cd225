// Speed of the clipboard conversions, rich paste and the Word import on a
// generated text of about 1 MB (a long chapter copied whole) and 4 MB: each
// must stay linear in the length.
#include "BenchRng.h"
#include "nvClipExport.h"
#include "nvDocxImport.h"
#include "nvPasteImport.h"
#include "nvProject.h"
#include "nvScrivImport.h"
#include "ZipArchive.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <map>

namespace {

// 24 entries, matching the literal 24 given to Below() in Markup and BM_DocxImport.
const char *const kWords[] = {"the",   "rain",   "had",   "stopped", "before", "Mara",    "reached", "harbour",
                              "wall",  "and",    "lanterns", "swung", "over",  "water",   "quiet",   "café",
                              "ships", "waited", "for",   "morning", "she",    "said",    "nothing", "again"};

// Markup prose with a mark every few words, centred lines, headings and
// scene breaks.
QString Markup(qint64 bytes)
{
    Rng rng(777);
    QString out;
    qint64 size = 0;
    // size is tested before each paragraph, so the text ends with a whole paragraph and overshoots
    // by less than one. With bytes at 0 the result is empty.
    for (int paragraph = 0; size < bytes; ++paragraph) {
        QString para;
        // Of the 30 values, 0 gives a break line, 1 a heading and 2 prose behind a tab; the other
        // 27 give prose without the tab.
        const uint32_t kind = rng.Below(30);
        if (kind == 0)
            para = QStringLiteral("* * *");
        else if (kind == 1)
            para = QStringLiteral("##> Heading %1").arg(paragraph);
        else {
            if (kind == 2)
                para = QStringLiteral("\t");
            for (int w = 0, n = 40 + int(rng.Below(80)); w < n; ++w) {
                QString word = QString::fromUtf8(kWords[rng.Below(24)]);
                // Three of the ten values mark the word, so about 30% of the words carry a mark,
                // opened and closed around that word alone.
                switch (rng.Below(10)) {
                case 0:
                    word = u'*' + word + u'*';
                    break;
                case 1:
                    word = QStringLiteral("**") + word + QStringLiteral("**");
                    break;
                case 2:
                    word = QStringLiteral("{blue}") + word + QStringLiteral("{/blue}");
                    break;
                default:
                    break;
                }
                para += (w ? QStringLiteral(" ") : QString()) + word;
            }
            para += u'.';
        }
        out += (paragraph ? QStringLiteral("\n") : QString()) + para;
        // Counted in UTF-8 bytes, since the target is in bytes: "café" is 4 characters but 5
        // bytes. The 1 stands for the newline between paragraphs.
        size += para.toUtf8().size() + 1;
    }
    return out;
}

const QString &MarkupOf(qint64 bytes)
{
    // Inserting into a std::map leaves references to its other entries valid, so a text handed out
    // for one size survives the building of another. The benchmarks call this before their loops,
    // which keeps generation out of the times.
    static std::map<qint64, QString> cache;
    auto it = cache.find(bytes);
    if (it == cache.end())
        it = cache.emplace(bytes, Markup(bytes)).first;
    return it->second;
}

void BM_MarkupToRtf(benchmark::State &state)
{
    const QString &markup = MarkupOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkupToRtf(markup));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 1,048,576 and 4,194,304 bytes: a linear conversion takes about four times as long for the second
// and shows about the same rate for both.
BENCHMARK(BM_MarkupToRtf)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_MarkupToHtml(benchmark::State &state)
{
    const QString &markup = MarkupOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkupToHtml(markup));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MarkupToHtml)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// Our own RTF and HTML pasted back: the reader's whole path.
void BM_RtfPaste(benchmark::State &state)
{
    const QByteArray rtf = MarkupToRtf(MarkupOf(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RtfPasteText(rtf));
    // The rate is per byte of RTF read, not of the markup it came from.
    state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(BM_RtfPaste)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_HtmlPaste(benchmark::State &state)
{
    const QByteArray html = MarkupToHtml(MarkupOf(state.range(0))).toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlPasteText(html));
    state.SetBytesProcessed(state.iterations() * html.size());
}
BENCHMARK(BM_HtmlPaste)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// A Word document of that much text, chapters by Heading 1, runs in three
// formats, written once to a temporary folder.
void BM_DocxImport(benchmark::State &state)
{
    Rng rng(99);
    QByteArray body;
    qint64 text = 0;
    // text grows only by the words in the runs, so tags and headings do not count towards the
    // size. Headings fall at p = 0, 60, 120 and so on, leaving 59 paragraphs to a full chapter.
    for (int p = 0; text < state.range(0); ++p) {
        if (p % 60 == 0) {
            body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Chapter</w:t></w:r></w:p>";
            continue;
        }
        body += "<w:p>";
        for (int r = 0; r < 12; ++r) {
            QByteArray words;
            for (int w = 0; w < 6; ++w)
                words += QByteArray(kWords[rng.Below(24)]) + ' ';
            text += words.size();
            const uint32_t f = rng.Below(3);
            // Each run ends in a space; without xml:space="preserve" a reader may drop it and join
            // the last word of one run to the first of the next.
            body += QByteArray("<w:r>") + (f == 1 ? "<w:rPr><w:i/></w:rPr>" : f == 2 ? "<w:rPr><w:b/></w:rPr>" : "")
                    + "<w:t xml:space=\"preserve\">" + words + "</w:t></w:r>";
        }
        body += "</w:p>";
    }
    const QByteArray ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    ZipWriter zip;
    zip.add(QStringLiteral("word/document.xml"), "<w:document " + ns + "><w:body>" + body + "</w:body></w:document>",
            QDateTime::currentDateTime());
    zip.add(QStringLiteral("word/styles.xml"),
            "<w:styles " + ns + "><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
                                "</w:style></w:styles>",
            QDateTime::currentDateTime());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Book.docx"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(zip.toBytes());
    // Closing flushes what QFile still buffers before ImportDocx opens the same path.
    f.close();
    for (auto _ : state) {
        // A fresh book each time, so imported chapters do not pile up; making and destroying it is
        // part of the time.
        TNvProject book;
        TDocxImportStats stats;
        ImportDocx(path, book, TDocxImportOptions(), stats);
        benchmark::DoNotOptimize(stats.ParagraphsWritten);
    }
    state.SetBytesProcessed(state.iterations() * text);
}
BENCHMARK(BM_DocxImport)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

} // namespace

// This main creates no Qt application object, so code that needs one, such as fonts or widgets,
// cannot be measured here.
BENCHMARK_MAIN();
