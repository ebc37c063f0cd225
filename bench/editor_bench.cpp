// Cost of one typed character (and one Backspace or Return) in the middle of a
// 20,000-word and a 200,000-word scene, one key event at a time with the
// event loop run after each, restyling on (and, for comparison, with the
// plain look and with a bare QTextEdit). Only the caret's paragraph is
// styled at once; what the timer styles after a pause is measured apart.
#include "ZadadazeruMemo.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextEdit>

#include <memory>

namespace {

QString Scene(int words)
{
    static const char *const vocab[] = {"the", "river", "ran", "*quietly*", "under", "**old**", "stone", "bridges",
                                        "while", "she", "watched", "{blue}light{/blue}", "fade", "from", "windows",
                                        "and", "thought", "of", "home"};
    QString s;
    s.reserve(words * 7);
    int w = 0, para = 0;
    while (w < words) {
        if (para % 40 == 0)
            s += QStringLiteral("#> Part %1\n").arg(para / 40 + 1);
        for (int i = 0; i < 90 && w < words; ++i, ++w) {
            s += QLatin1String(vocab[(w * 7 + para) % 19]);
            s += u' ';
        }
        s += QLatin1String("end.\n");
        ++para;
    }
    return s;
}

// One key, press and release, and the event loop after it. Kept out of
// line so that a profiler can count just this (callgrind
// --collect-atstart=no --toggle-collect='*TypeOneKey*'). Timers are left
// out: while the writer types, the restyle timer keeps being put off, and
// under a profiler a slow key would otherwise let it fire.
[[gnu::noinline]] void TypeOneKey(QWidget *target, int key, QChar ch)
{
    const QString text = ch.isNull() ? QString() : QString(ch);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents(QEventLoop::X11ExcludeTimers);
}

// The look: 0 the control unstyled, 1 styled, 2 a bare QTextEdit with its
// undo off (what Qt alone costs).
std::unique_ptr<QTextEdit> Editor(int words, int look)
{
    std::unique_ptr<QTextEdit> e;
    if (look == 2) {
        e = std::make_unique<QTextEdit>();
        e->setAcceptRichText(false);
        e->document()->setUndoRedoEnabled(false);
        e->setPlainText(Scene(words));
    } else {
        auto memo = std::make_unique<TZadadazeruMemo>();
        if (look == 0)
            memo->SetFormatted(false);
        memo->SetText(Scene(words));
        e = std::move(memo);
    }
    e->resize(900, 700);
    e->show();
    e->setFocus();
    // Let the document finish its first layout before timing.
    e->document()->documentLayout()->blockBoundingRect(e->document()->lastBlock());
    QApplication::processEvents();
    QTextCursor c(e->document());
    c.setPosition(e->document()->characterCount() / 2);
    c.movePosition(QTextCursor::EndOfWord);
    e->setTextCursor(c);
    QApplication::processEvents();
    return e;
}

void TypeInTheMiddle(benchmark::State &state)
{
    const auto e = Editor(int(state.range(0)), int(state.range(1)));
    int n = 0;
    for (auto _ : state) {
        const QChar ch = (n++ % 6 == 5) ? QChar(u' ') : QChar(u'a' + n % 26);
        TypeOneKey(e.get(), 0, ch);
    }
    state.counters["chars"] = double(e->document()->characterCount());
    if (auto *memo = qobject_cast<TZadadazeruMemo *>(e.get()))
        state.counters["passes"] = double(memo->StylePasses());
}

// Backspace over words with marks among them, one key at a time.
void BackspaceInTheMiddle(benchmark::State &state)
{
    const auto e = Editor(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        TypeOneKey(e.get(), Qt::Key_Backspace, QChar());
    state.counters["chars"] = double(e->document()->characterCount());
}

// Return, one new paragraph at a time, among headings (which restyles the
// changed paragraphs at once).
void ReturnInTheMiddle(benchmark::State &state)
{
    const auto e = Editor(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        TypeOneKey(e.get(), Qt::Key_Return, QChar(u'\r'));
    state.counters["chars"] = double(e->document()->characterCount());
}

// What the restyle timer does once the writer pauses: one key, then the
// paragraph comparison and the styling of what changed.
void RestyleAfterPause(benchmark::State &state)
{
    const auto e = Editor(int(state.range(0)), 1);
    auto *memo = static_cast<TZadadazeruMemo *>(e.get());
    for (auto _ : state) {
        state.PauseTiming();
        TypeOneKey(memo, 0, QChar(u'x'));
        state.ResumeTiming();
        memo->DoRestyle(false, -1, -1);
    }
}

} // namespace

BENCHMARK(TypeInTheMiddle)
    ->ArgsProduct({{20000, 200000}, {1, 0, 2}})
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BackspaceInTheMiddle)
    ->ArgsProduct({{20000, 200000}, {1, 2}})
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ReturnInTheMiddle)
    ->ArgsProduct({{20000, 200000}, {1, 2}})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(RestyleAfterPause)->Arg(20000)->Arg(200000)->Iterations(50)->Unit(benchmark::kMicrosecond);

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
