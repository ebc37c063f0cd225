// The Word import on a novel of 500,000 words written as Word writes it when
// every word got its own run (fonts, sizes and language on each), with
// Heading 1 chapters. Its floor, measured in the same run, is what no import
// can go below: unpacking document.xml and reading its XML tokens. Time and
// peak memory of both are printed, with the ratio of the import to its floor.
#include "BenchRng.h"
#include "ZipArchive.h"
#include "nvDocxImport.h"
#include "nvProject.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

constexpr int kWords = 500000;

// Must keep exactly 40 words, since the generator picks an index with Below(40). The "é" takes
// more than one byte in UTF-8, which puts some non-ASCII text in the document.
const char *const kVocabulary[] = {
    "the",    "rain",   "had",     "stopped", "before", "Mara",     "reached", "harbour", "wall",   "and",
    "lantern", "swung", "over",    "water",   "quiet",  "café",     "ships",   "waited",  "for",    "morning",
    "she",    "said",   "nothing", "again",   "under",  "bridges",  "where",   "gulls",   "cried",  "softly",
    "mother", "letter", "window",  "candle",  "silver", "promise",  "river",   "autumn",  "stone",  "whisper"};

QByteArray NovelDocument()
{
    const QByteArray props = "<w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" "
                             "w:cs=\"Times New Roman\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>"
                             "<w:lang w:val=\"en-GB\"/></w:rPr>";
    const char *const rsids[] = {"00A1B2C3", "00D4E5F6", "0012AB34", "00FF0011"};
    // The fixed seed, with a fixed order of Below() calls, gives the same document in each run; an
    // extra call anywhere shifts all later choices.
    Rng rng(2024);
    QByteArray body;
    // Reserves 160 MiB up front, so that the appends below don't keep moving a growing buffer.
    body.reserve(160 << 20);
    int chapter = 0;
    for (int words = 0; words < kWords;) {
        // Starts a chapter every 5,000 words: at 0 words 0 >= 0 gives chapter 1, at 5,000 words 1
        // >= 1 gives chapter 2, up to chapter 100. It is tested only between paragraphs, so a
        // heading can come up to 148 words late.
        if (words / 5000 >= chapter) {
            ++chapter;
            body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Chapter " + QByteArray::number(chapter)
                    + "</w:t></w:r></w:p>";
        }
        body += QByteArray("<w:p w:rsidR=\"") + rsids[rng.Below(4)]
                + "\" w:rsidRDefault=\"00B4326C\"><w:pPr><w:spacing w:line=\"480\" w:lineRule=\"auto\"/>"
                  "<w:ind w:firstLine=\"720\"/></w:pPr>";
        // A paragraph gets 30 to 149 words, one run each, and the last is cut short when the total
        // reaches kWords. The word at n == 1 takes the full stop, the others a space.
        for (int n = 30 + int(rng.Below(120)); n > 0 && words < kWords; --n, ++words) {
            // One value in 40 makes the run italic. The replace works on a copy, because props
            // serves all the other runs.
            const uint32_t look = rng.Below(40);
            body += QByteArray("<w:r w:rsidRPr=\"") + rsids[rng.Below(4)] + "\">"
                    + (look == 0 ? QByteArray(props).replace("<w:rPr>", "<w:rPr><w:i/>") : props)
                    + "<w:t xml:space=\"preserve\">" + kVocabulary[rng.Below(40)] + (n > 1 ? " " : ".")
                    + "</w:t></w:r>";
        }
        body += "</w:p>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
           + body + "</w:body></w:document>";
}

// The package, written once for all benchmarks of the run.
const QString &NovelPath()
{
    // Static and declared before path, whose initialiser writes into it. The folder is removed
    // when the program exits, so the file outlasts all the benchmarks.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("Novel.docx"));
        ZipWriter zip;
        const QDateTime now = QDateTime::currentDateTime();
        // Added first on purpose: the floor benchmark reads this entry's size as entries()[0].
        zip.add(QStringLiteral("word/document.xml"), NovelDocument(), now);
        // Ties the style id used by the chapter paragraphs to the style name "heading 1".
        zip.add(QStringLiteral("word/styles.xml"),
                "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
                "</w:styles>",
                now);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(zip.toBytes());
        return p;
    }();
    return path;
}

// Peak resident memory since the last reset, in MB (Linux keeps it in
// /proc/self/status and lets a process reset it).
void ResetPeak()
{
    // The temporary stream is closed at the end of the statement, so the reset has been written
    // when the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line reads like "VmHWM: 204800 kB": substr(6) drops the label, stod skips the blanks and
    // stops at the unit, and 204800 / 1024 gives 200. Without such a line the result is 0.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Read before a measurement as the base that is subtracted from the peak, so that memory already
// in use isn't counted.
double CurrentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Unpacks document.xml and reads every XML token, keeping nothing.
qint64 ReadTokens(const QString &path)
{
    const ZipReader zip = ZipReader::openFile(path);
    ZipEntryStream entry = zip.openAt(zip.indexOf(QStringLiteral("word/document.xml")));
    QXmlStreamReader xml;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    qint64 tokens = 0;
    for (;;) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        // The reader starts with no data, so the first call already ends here. Running out of
        // input is the one error that can be mended, by adding the next chunk; malformed XML or an
        // entry with nothing left ends the loop.
        if (t == QXmlStreamReader::Invalid) {
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                break;
            const qint64 n = entry.read(chunk.data(), chunk.size());
            if (n == 0)
                break;
            // Copies the n bytes, so chunk can be filled again while the reader still holds them.
            xml.addData(QByteArray(chunk.constData(), qsizetype(n)));
            continue;
        }
        if (t == QXmlStreamReader::EndDocument)
            break;
        ++tokens;
    }
    return tokens;
}

double FloorMs(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(ReadTokens(path));
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_DocxNovelFloor(benchmark::State &state)
{
    // Comes before the base and the reset, because the first call builds the whole document in
    // memory and would otherwise set the peak.
    const QString &path = NovelPath();
    const double base = CurrentMB();
    ResetPeak();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadTokens(path));
    state.counters["peak_MB"] = PeakMB() - base;
    state.counters["xml_MB"] = double(ZipReader::openFile(path).entries()[0].size) / (1 << 20);
}
BENCHMARK(BM_DocxNovelFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DocxNovelImport(benchmark::State &state)
{
    const QString &path = NovelPath();
    // One untimed pass over the same file, made before the reset so that its memory stays out of
    // the import's peak.
    const double floorMs = FloorMs(path);
    const double base = CurrentMB();
    ResetPeak();
    QElapsedTimer timer;
    qint64 ns = 0;
    int paragraphs = 0;
    for (auto _ : state) {
        // A timer of its own, because the loop's time also covers Clear() and the destructors; ns
        // adds up only the setup of an empty book and the import.
        timer.start();
        TNvProject book;
        TDocxImportStats stats;
        ImportDocx(path, book, TDocxImportOptions(), stats);
        ns += timer.nsecsElapsed();
        paragraphs = stats.ParagraphsWritten;
        book.Clear();
    }
    // Mean per import: 6e9 ns over 3 passes is 2,000 ms, and with a floor of 500 ms x_floor shows
    // 4.
    const double ms = double(ns) / 1e6 / double(state.iterations());
    state.counters["peak_MB"] = PeakMB() - base;
    state.counters["floor_ms"] = floorMs;
    state.counters["x_floor"] = ms / floorMs;
    state.counters["paragraphs"] = paragraphs;
}
BENCHMARK(BM_DocxNovelImport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
