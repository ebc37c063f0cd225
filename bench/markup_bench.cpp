// Speed of the markup core on a generated scene of 1 MB and 4 MB: parsing,
// writing back and laying out must stay linear in the length.
#include "nvMarkup.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <malloc.h>

namespace {

// Keep freed memory in the process: otherwise glibc hands the top of the
// heap back after every iteration and the timings measure page faults of
// the allocator, not the edit.
const int kSteadyHeap = [] {
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    return 0;
}();

class Rng
{
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint32_t Below(uint32_t n)
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return uint32_t(m_state >> 11) % n;
    }

private:
    uint64_t m_state;
};

// Prose with a mark every few words, some tags and links, headings and
// scene breaks, until the UTF-8 size reaches the target.
QString Scene(qint64 bytes)
{
    static const char *words[] = {"the", "rain", "had", "stopped", "before", "Mara", "reached", "harbour",
                                  "wall", "and", "lanterns", "swung", "over", "water", "quiet", "café",
                                  "ships", "waited", "for", "morning", "she", "said", "nothing", "again"};
    const QString link = LinkStart(QStringLiteral("https://example.com/notes/harbour"));
    Rng rng(12345);
    QString out;
    out.reserve(bytes);
    qint64 size = 0;
    int paragraph = 0;
    while (size < bytes) {
        QString para;
        const int kind = rng.Below(40);
        if (paragraph > 0 && kind == 0) {
            para = QStringLiteral("* * *");
        } else if (kind == 1) {
            para = QStringLiteral("#> Chapter %1").arg(paragraph);
        } else {
            if (kind == 2)
                para += QStringLiteral("<- ");
            const int count = 40 + int(rng.Below(80));
            for (int w = 0; w < count; ++w) {
                QString word = QString::fromUtf8(words[rng.Below(sizeof(words) / sizeof(words[0]))]);
                switch (rng.Below(12)) {
                case 0:
                    word = u'*' + word + u'*';
                    break;
                case 1:
                    word = QStringLiteral("**") + word + QStringLiteral("**");
                    break;
                case 2:
                    word = QStringLiteral("__") + word + QStringLiteral("__");
                    break;
                case 3:
                    if (rng.Below(4) == 0)
                        word = QStringLiteral("{red}") + word + QStringLiteral("{/red}");
                    break;
                case 4:
                    if (rng.Below(8) == 0)
                        word = link + word + QStringLiteral("{/link}");
                    break;
                case 5:
                    if (rng.Below(6) == 0)
                        word = QStringLiteral("{tmbsize110}") + word + QStringLiteral("{/tmbsize110}");
                    break;
                default:
                    break;
                }
                if (w > 0)
                    para += u' ';
                para += word;
            }
            para += u'.';
        }
        if (paragraph > 0)
            out += u'\n';
        out += para;
        size += para.toUtf8().size() + 1;
        ++paragraph;
    }
    return out;
}

// Paragraphs that open marks and never close them: the parser's closer
// look-ahead must not turn this into a quadratic walk.
QString Unpaired(qint64 bytes)
{
    QString out;
    out.reserve(bytes);
    while (out.size() < bytes)
        out += QStringLiteral("*a **b __c {red}d {link:aHR0cHM6Ly9hLmI=}e ");
    return out;
}

qint64 Utf8Size(const QString &s) { return s.toUtf8().size(); }

const QString &SceneOf(qint64 bytes)
{
    static QString small = Scene(1 << 20);
    static QString large = Scene(4 << 20);
    return bytes <= (1 << 20) ? small : large;
}

void BM_ParseRunsPerParagraph(benchmark::State &state)
{
    const QString &scene = SceneOf(state.range(0));
    const QStringList paras = scene.split(u'\n');
    for (auto _ : state)
        for (const QString &p : paras)
            benchmark::DoNotOptimize(ParseRuns(p));
    state.SetBytesProcessed(state.iterations() * Utf8Size(scene));
}

void BM_ParseWholeText(benchmark::State &state)
{
    const QString &scene = SceneOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Parse(scene));
    state.SetBytesProcessed(state.iterations() * Utf8Size(scene));
}

void BM_ParseUnpairedOpeners(benchmark::State &state)
{
    const QString text = Unpaired(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Parse(text));
    state.SetBytesProcessed(state.iterations() * Utf8Size(text));
}

void BM_MarkupFromFormattedPerParagraph(benchmark::State &state)
{
    const QString &scene = SceneOf(state.range(0));
    QList<TParsed> parsed;
    for (const QString &p : scene.split(u'\n')) {
        TParsed one = Parse(p);
        one.Fmt.removeFirst(); // the writer takes 0-based words
        parsed.append(one);
    }
    for (auto _ : state) {
        for (const TParsed &p : parsed) {
            bool lossy = false;
            benchmark::DoNotOptimize(MarkupFromFormatted(p.Text, p.Fmt, lossy, false));
        }
    }
    state.SetBytesProcessed(state.iterations() * Utf8Size(scene));
}

void BM_ParagraphLayout(benchmark::State &state)
{
    const QString &scene = SceneOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ParagraphLayout(scene));
    state.SetBytesProcessed(state.iterations() * Utf8Size(scene));
}

void BM_ParagraphSpansPerParagraph(benchmark::State &state)
{
    const QString &scene = SceneOf(state.range(0));
    const QStringList paras = scene.split(u'\n');
    for (auto _ : state)
        for (const QString &p : paras)
            benchmark::DoNotOptimize(ParagraphSpans(p));
    state.SetBytesProcessed(state.iterations() * Utf8Size(scene));
}

// Keystrokes in the middle of a scene of 64 KB and of 1 MB: apart from
// copying the string, the work stays in the touched paragraph.
const QString &TypingScene(qint64 bytes)
{
    static QString small = Scene(64 << 10);
    static QString large = Scene(1 << 20);
    return bytes <= (64 << 10) ? small : large;
}

// A caret in the middle of the scene right after a closing mark, so that
// Backspace has a hidden mark to pass over.
int MiddleCaret(const QString &scene)
{
    const qsizetype at = scene.indexOf(QStringLiteral("* "), scene.size() / 2);
    return Utf16ToChar(scene, int(at) + 2);
}

void BM_TypeStyledCharacter(benchmark::State &state)
{
    const QString &scene = TypingScene(state.range(0));
    const int caret = MiddleCaret(scene);
    const QString typed = QStringLiteral("x");
    for (auto _ : state) {
        QString out;
        int pos = 0;
        benchmark::DoNotOptimize(InsertStyledText(scene, caret, typed, fmtBold, out, pos));
        benchmark::DoNotOptimize(out);
    }
}

void BM_BackspaceOverMark(benchmark::State &state)
{
    const QString &scene = TypingScene(state.range(0));
    const int caret = MiddleCaret(scene);
    for (auto _ : state) {
        QString out;
        int pos = 0;
        benchmark::DoNotOptimize(ProtectedDelete(scene, caret, 0, true, out, pos));
        benchmark::DoNotOptimize(out);
    }
}

void BM_ToggleBoldOnWord(benchmark::State &state)
{
    const QString &scene = TypingScene(state.range(0));
    const int caret = MiddleCaret(scene);
    for (auto _ : state) {
        int start = 0, len = 0;
        bool changed = false;
        QString msg;
        benchmark::DoNotOptimize(ToggleFormat(scene, caret + 1, 4, fmtBold, start, len, changed, msg));
    }
}

} // namespace

BENCHMARK(BM_TypeStyledCharacter)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackspaceOverMark)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToggleBoldOnWord)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseRunsPerParagraph)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWholeText)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUnpairedOpeners)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupFromFormattedPerParagraph)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphLayout)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphSpansPerParagraph)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
