// Speed and memory of the markup core on generated prose, beside cmark (the
// CommonMark reference parser, the same kind of job on the same text)
// measured in the same run: whole texts from a scene's size to a long
// book's, paragraph by paragraph as the exporters parse, the writer, and
// the typing edits on a long scene, whose floor is copying the scene. Each
// case reports our time, the peer's ("peer_us") and their ratio; the
// parses also report the peak of heap bytes held per input byte.
#include "BenchRng.h"
#include "nvMarkup.h"

#include <benchmark/benchmark.h>
#include <cmark.h>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <list>
#include <malloc.h>
#include <map>

// ---- Heap accounting ----------------------------------------------------
// Every allocation of the process passes through here on its way to the C
// library's own allocator, unchanged, so that the peak of live bytes during
// one call can be read. Nothing about how memory is allocated changes.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {
// Counting only while a peak is being read: the timed runs pay nothing.
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gLive{0}, gPeak{0};

void Note(int64_t delta)
{
    const int64_t now = gLive.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
void *Counted(void *p)
{
    if (p && gCounting.load(std::memory_order_relaxed))
        Note(int64_t(malloc_usable_size(p)));
    return p;
}
} // namespace

extern "C" {
void *malloc(size_t n) { return Counted(__libc_malloc(n)); }
void *calloc(size_t n, size_t m) { return Counted(__libc_calloc(n, m)); }
void free(void *p)
{
    if (p && gCounting.load(std::memory_order_relaxed))
        Note(-int64_t(malloc_usable_size(p)));
    __libc_free(p);
}
void *realloc(void *p, size_t n)
{
    if (!gCounting.load(std::memory_order_relaxed))
        return __libc_realloc(p, n);
    const int64_t before = p ? int64_t(malloc_usable_size(p)) : 0;
    void *q = __libc_realloc(p, n);
    if (q)
        Note(int64_t(malloc_usable_size(q)) - before);
    else if (n == 0)
        Note(-before);
    return q;
}
void *memalign(size_t a, size_t n) { return Counted(__libc_memalign(a, n)); }
void *aligned_alloc(size_t a, size_t n) { return Counted(__libc_memalign(a, n)); }
int posix_memalign(void **out, size_t a, size_t n)
{
    void *p = Counted(__libc_memalign(a, n));
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

// Heap bytes held at the peak of F beyond what was held before it (what it
// frees of older blocks counts against it).
int64_t PeakBytes(const std::function<void()> &f)
{
    gLive.store(0);
    gPeak.store(0);
    gCounting.store(true);
    f();
    gCounting.store(false);
    return gPeak.load();
}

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

// A text and its UTF-8 bytes, made once per size.
struct Text {
    QString S;
    QByteArray Utf8;
    QStringList Paras;
    QList<QByteArray> Utf8Paras;
};

const Text &Make(QString s)
{
    static std::list<Text> kept;
    Text t;
    t.S = std::move(s);
    t.Utf8 = t.S.toUtf8();
    t.Paras = t.S.split(u'\n');
    for (const QString &p : t.Paras)
        t.Utf8Paras.append(p.toUtf8());
    kept.push_back(std::move(t));
    return kept.back();
}

const Text &SceneOf(qint64 bytes)
{
    static std::map<qint64, const Text *> made;
    auto it = made.find(bytes);
    if (it == made.end())
        it = made.emplace(bytes, &Make(Scene(bytes))).first;
    return *it->second;
}

double Seconds(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

// Ours and the peer's time of the same job, as many times each; ours is
// the iteration time. The peer runs after ours rather than in turns, so
// that neither pays for tidying the other's heap.
void Versus(benchmark::State &state, qint64 bytes, const std::function<void()> &ours,
            const std::function<void()> &peer)
{
    double o = 0;
    for (auto _ : state) {
        const double t = Seconds(ours);
        o += t;
        state.SetIterationTime(t);
    }
    const double n = double(state.iterations());
    double p = 0;
    for (qint64 i = 0; i < state.iterations(); ++i)
        p += Seconds(peer);
    state.counters["peer_us"] = p / n * 1e6;
    state.counters["ratio"] = p > 0 ? o / p : 0;
    state.SetBytesProcessed(state.iterations() * bytes);
}

void CmarkParse(const QByteArray &utf8)
{
    cmark_node *doc = cmark_parse_document(utf8.constData(), size_t(utf8.size()), CMARK_OPT_DEFAULT);
    benchmark::DoNotOptimize(doc);
    cmark_node_free(doc);
}

void ReportMemory(benchmark::State &state, const QByteArray &utf8, const std::function<void()> &ours,
                  const std::function<void()> &peer)
{
    const double n = double(utf8.size());
    state.counters["bytes_per_byte"] = double(PeakBytes(ours)) / n;
    state.counters["peer_bytes_per_byte"] = double(PeakBytes(peer)) / n;
}

void BM_ParseWholeText(benchmark::State &state)
{
    const Text &t = SceneOf(state.range(0));
    auto ours = [&] { benchmark::DoNotOptimize(Parse(t.S)); };
    auto peer = [&] { CmarkParse(t.Utf8); };
    Versus(state, t.Utf8.size(), ours, peer);
    ReportMemory(state, t.Utf8, ours, peer);
}

void BM_ParseUnpairedOpeners(benchmark::State &state)
{
    const Text &t = Make(Unpaired(state.range(0)));
    auto ours = [&] { benchmark::DoNotOptimize(Parse(t.S)); };
    auto peer = [&] { CmarkParse(t.Utf8); };
    Versus(state, t.Utf8.size(), ours, peer);
    ReportMemory(state, t.Utf8, ours, peer);
}

// As the exporters do: one paragraph at a time into formatted runs.
void BM_ParseRunsPerParagraph(benchmark::State &state)
{
    const Text &t = SceneOf(state.range(0));
    Versus(
        state, t.Utf8.size(),
        [&] {
            for (const QString &p : t.Paras)
                benchmark::DoNotOptimize(ParseRuns(p));
        },
        [&] {
            for (const QByteArray &p : t.Utf8Paras)
                CmarkParse(p);
        });
}

// Markup written back from formatted text, paragraph by paragraph; the
// peer renders its own parsed tree of the same text back to its markup.
void BM_MarkupFromFormattedPerParagraph(benchmark::State &state)
{
    const Text &t = SceneOf(state.range(0));
    QList<TParsed> parsed;
    for (const QString &p : t.Paras) {
        TParsed one = Parse(p);
        one.Fmt.removeFirst(); // the writer takes 0-based words
        parsed.append(one);
    }
    cmark_node *doc = cmark_parse_document(t.Utf8.constData(), size_t(t.Utf8.size()), CMARK_OPT_DEFAULT);
    Versus(
        state, t.Utf8.size(),
        [&] {
            for (const TParsed &p : parsed) {
                bool lossy = false;
                benchmark::DoNotOptimize(MarkupFromFormatted(p.Text, p.Fmt, lossy, false));
            }
        },
        [&] {
            char *out = cmark_render_commonmark(doc, CMARK_OPT_DEFAULT, 0);
            benchmark::DoNotOptimize(out);
            free(out);
        });
    cmark_node_free(doc);
}

// Paragraph kinds of a whole text; the peer is cmark's parse of it, which
// finds its blocks (and, more than ours, their inlines).
void BM_ParagraphLayout(benchmark::State &state)
{
    const Text &t = SceneOf(state.range(0));
    Versus(
        state, t.Utf8.size(), [&] { benchmark::DoNotOptimize(ParagraphLayout(t.S)); },
        [&] { CmarkParse(t.Utf8); });
}

// The display spans of every paragraph, as the editor styles them; the
// peer parses each paragraph.
void BM_ParagraphSpansPerParagraph(benchmark::State &state)
{
    const Text &t = SceneOf(state.range(0));
    Versus(
        state, t.Utf8.size(),
        [&] {
            for (const QString &p : t.Paras)
                benchmark::DoNotOptimize(ParagraphSpans(p));
        },
        [&] {
            for (const QByteArray &p : t.Utf8Paras)
                CmarkParse(p);
        });
}

// A caret in the middle of the scene right after a closing mark, so that
// Backspace has a hidden mark to pass over.
int MiddleCaret(const QString &scene)
{
    const qsizetype at = scene.indexOf(QStringLiteral("* "), scene.size() / 2);
    return Utf16ToChar(scene, int(at) + 2);
}

// Keystrokes in the middle of a scene of 64 KB and of 1 MB: the result is
// a new text, so the floor is making a copy of the scene.
void Edit(benchmark::State &state, const std::function<void(const QString &, int)> &edit)
{
    const Text &t = SceneOf(state.range(0));
    const int caret = MiddleCaret(t.S);
    Versus(
        state, t.Utf8.size(), [&] { edit(t.S, caret); },
        [&] {
            QString copy = t.S;
            copy.detach();
            benchmark::DoNotOptimize(copy);
        });
}

void BM_TypeStyledCharacter(benchmark::State &state)
{
    Edit(state, [](const QString &scene, int caret) {
        QString out;
        int pos = 0;
        benchmark::DoNotOptimize(InsertStyledText(scene, caret, QStringLiteral("x"), fmtBold, out, pos));
        benchmark::DoNotOptimize(out);
    });
}

void BM_BackspaceOverMark(benchmark::State &state)
{
    Edit(state, [](const QString &scene, int caret) {
        QString out;
        int pos = 0;
        benchmark::DoNotOptimize(ProtectedDelete(scene, caret, 0, true, out, pos));
        benchmark::DoNotOptimize(out);
    });
}

void BM_ToggleBoldOnWord(benchmark::State &state)
{
    Edit(state, [](const QString &scene, int caret) {
        int start = 0, len = 0;
        bool changed = false;
        QString msg;
        benchmark::DoNotOptimize(ToggleFormat(scene, caret + 1, 4, fmtBold, start, len, changed, msg));
    });
}

} // namespace

BENCHMARK(BM_ParseWholeText)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(12 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUnpairedOpeners)->Arg(1 << 20)->Arg(4 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRunsPerParagraph)->Arg(1 << 20)->Arg(4 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkupFromFormattedPerParagraph)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphLayout)->Arg(1 << 20)->Arg(4 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParagraphSpansPerParagraph)->Arg(1 << 20)->Arg(4 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeStyledCharacter)->Arg(64 << 10)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackspaceOverMark)->Arg(64 << 10)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToggleBoldOnWord)->Arg(64 << 10)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
