// Cost of one typed character in the middle of a 20,000-word and a
// 200,000-word scene, one key event at a time with the event loop run after
// each, restyling on (and, for comparison, with the plain look). Only
// the caret's paragraph is styled at once, the rest waits for the timer.
#include "ZadadazeruMemo.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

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

void TypeInTheMiddle(benchmark::State &state)
{
    TZadadazeruMemo memo;
    memo.resize(900, 700);
    memo.show();
    if (state.range(1) == 0)
        memo.SetFormatted(false);
    memo.SetText(Scene(int(state.range(0))));
    memo.setFocus();
    // Let the document finish its first layout before timing.
    memo.document()->documentLayout()->blockBoundingRect(memo.document()->lastBlock());
    QApplication::processEvents();
    QTextCursor c(memo.document());
    c.setPosition(int(memo.Text().size() / 2));
    c.movePosition(QTextCursor::EndOfWord);
    memo.setTextCursor(c);
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        const QChar ch = (n++ % 6 == 5) ? QChar(u' ') : QChar(u'a' + n % 26);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(&memo, &press);
        QApplication::sendEvent(&memo, &release);
        QApplication::processEvents();
    }
    state.counters["chars"] = double(memo.Text().size());
}

} // namespace

BENCHMARK(TypeInTheMiddle)->Args({20000, 1})->Args({200000, 1})->Args({20000, 0})->Args({200000, 0})->Iterations(1000)->Unit(benchmark::kMicrosecond);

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
