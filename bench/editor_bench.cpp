// The editor as the writer meets it, beside a bare QTextEdit (Qt alone, its
// undo off) measured in the same run: showing a scene of 20,000 and of
// 200,000 words in a shown editor, and one typed character, Backspace or
// Return in the middle of it with the event loop run after each key; then
// the same in the main window on a book, where each key is also written
// back into the book, and opening the book at its longest scene. Each case
// reports our time, the bare editor's ("peer_us") and their ratio; the cases
// that show a text also report "layout_ratio": Qt's layout alone of our
// styled text against its layout of the bare one, the part of the ratio that
// our own code does not spend.
#include "BareEditor.h"
#include "MainUnit.h"
#include "ZadadazeruMemo.h"
#include "nvSettings.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <memory>

namespace {

QString Scene(int words, int seed = 0)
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
            s += QLatin1String(vocab[(w * 7 + para + seed) % 19]);
            s += u' ';
        }
        s += QLatin1String("end.\n");
        ++para;
    }
    return s;
}

// Until the document is laid out to its end, and the events that follow.
void Settle(QTextEdit *e)
{
    e->document()->documentLayout()->documentSize();
    QApplication::processEvents(QEventLoop::X11ExcludeTimers);
}

// A shown editor of the window's size with the focus. Ours or the bare one,
// empty: the text comes once it is on screen, as in the program.
std::unique_ptr<QTextEdit> Shown(bool ours)
{
    std::unique_ptr<QTextEdit> e;
    if (ours) {
        e = std::make_unique<TZadadazeruMemo>();
    } else {
        e = std::make_unique<QTextEdit>();
        MakeBare(e.get());
    }
    e->resize(900, 700);
    e->show();
    e->setFocus();
    QApplication::processEvents();
    return e;
}

void Fill(QTextEdit *e, const QString &text)
{
    if (auto *memo = qobject_cast<TZadadazeruMemo *>(e))
        memo->SetText(text);
    else
        e->setPlainText(text);
    Settle(e);
}

void SendKey(QWidget *target, int key, QChar ch)
{
    const QString text = ch.isNull() ? QString() : QString(ch);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents(QEventLoop::X11ExcludeTimers);
}

// One key, press and release, and the event loop after it: ours, and the
// bare editor's under a name of its own. Kept out of line, and apart (the
// compiler would fold the two same bodies into one), so that a profiler can
// count just one side (callgrind --collect-atstart=no
// --toggle-collect='*TypeOneKey*' or '*PeerTypesOneKey*'). Timers are left
// out: while the writer types, the restyle timer keeps being put off, and
// under a profiler a slow key would otherwise let it fire.
[[gnu::noipa]] void TypeOneKey(QWidget *target, int key, QChar ch) { SendKey(target, key, ch); }
[[gnu::noipa]] void PeerTypesOneKey(QWidget *target, int key, QChar ch) { SendKey(target, key, ch); }

// The key for whichever editor E is.
void KeyInto(QWidget *e, int key, QChar ch)
{
    if (qobject_cast<TZadadazeruMemo *>(e))
        TypeOneKey(e, key, ch);
    else
        PeerTypesOneKey(e, key, ch);
}

[[gnu::noinline]] void ShowOnce(QTextEdit *e, const QString &text) { Fill(e, text); }

// The N-th character of some ordinary prose, as a writer types it.
QChar Typed(int n)
{
    static const QString prose = QStringLiteral("and then the evening light faded slowly from the tall windows ");
    return prose[n % prose.size()];
}

double Seconds(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

// Qt's layout alone: both editors' documents laid out again as they stand
// (ours with its formats) in turns, the quicker of three tries each; ours
// over the peer's.
double LayoutRatio(QTextEdit *ours, QTextEdit *peer)
{
    auto again = [](QTextEdit *e) {
        return Seconds([e] {
            QTextDocument *d = e->document();
            d->markContentsDirty(0, d->characterCount());
            d->documentLayout()->documentSize();
        });
    };
    double o = 1e9, p = 1e9;
    for (int i = 0; i < 3; ++i) {
        o = std::min(o, again(ours));
        p = std::min(p, again(peer));
    }
    return p > 0 ? o / p : 0;
}

// Ours and the peer's time of the same step, taken in turns; ours is the
// iteration time.
struct Pair {
    double Ours = 0, Peer = 0;
    void Report(benchmark::State &state) const
    {
        const double n = double(state.iterations());
        state.counters["peer_us"] = n > 0 ? Peer / n * 1e6 : 0;
        state.counters["ratio"] = Peer > 0 ? Ours / Peer : 0;
    }
};

// Showing another scene of the same length: the text goes into a shown
// editor and is laid out to its end.
void ShowScene(benchmark::State &state)
{
    const int words = int(state.range(0));
    const QString texts[2] = {Scene(words, 0), Scene(words, 5)};
    const auto ours = Shown(true);
    const auto peer = Shown(false);
    Fill(ours.get(), texts[1]);
    Fill(peer.get(), texts[1]);
    Pair pair;
    int n = 0;
    for (auto _ : state) {
        const QString &text = texts[n++ % 2];
        const double o = Seconds([&] { ShowOnce(ours.get(), text); });
        pair.Ours += o;
        pair.Peer += Seconds([&] { ShowOnce(peer.get(), text); });
        state.SetIterationTime(o);
    }
    pair.Report(state);
    state.counters["chars"] = double(texts[0].size());
    state.counters["layout_ratio"] = LayoutRatio(ours.get(), peer.get());
}

// Both editors holding the scene with the caret in its middle, after a word.
void Prepare(QTextEdit *e, const QString &text)
{
    Fill(e, text);
    QTextCursor c(e->document());
    c.setPosition(e->document()->characterCount() / 2);
    c.movePosition(QTextCursor::EndOfWord);
    e->setTextCursor(c);
    QApplication::processEvents();
}

// Keys in turns into our editor and the bare one, from the same place in the
// same text.
void Keys(benchmark::State &state, const std::function<void(QWidget *, int)> &key)
{
    const QString text = Scene(int(state.range(0)));
    const auto ours = Shown(true);
    const auto peer = Shown(false);
    MatchLines(peer.get(), ours.get());
    Prepare(ours.get(), text);
    Prepare(peer.get(), text);
    MatchBlocks(peer.get(), ours.get());
    Pair pair;
    int n = 0;
    for (auto _ : state) {
        const double o = Seconds([&] { key(ours.get(), n); });
        pair.Ours += o;
        pair.Peer += Seconds([&] { key(peer.get(), n); });
        state.SetIterationTime(o);
        ++n;
    }
    pair.Report(state);
    state.counters["passes"] = double(static_cast<TZadadazeruMemo *>(ours.get())->StylePasses());
}

void TypeInTheMiddle(benchmark::State &state)
{
    Keys(state, [](QWidget *e, int n) {
        KeyInto(e, 0, Typed(n));
    });
}

// Backspace over words with marks among them, one key at a time.
void BackspaceInTheMiddle(benchmark::State &state)
{
    Keys(state, [](QWidget *e, int) { KeyInto(e, Qt::Key_Backspace, QChar()); });
}

// Return, one new paragraph at a time, among headings (which restyles the
// changed paragraphs at once).
void ReturnInTheMiddle(benchmark::State &state)
{
    Keys(state, [](QWidget *e, int) { KeyInto(e, Qt::Key_Return, QChar(u'\r')); });
}

// What the restyle timer does once the writer pauses: one key, then the
// paragraph comparison and the styling of what changed.
void RestyleAfterPause(benchmark::State &state)
{
    const auto e = Shown(true);
    auto *memo = static_cast<TZadadazeruMemo *>(e.get());
    Prepare(memo, Scene(int(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        TypeOneKey(memo, 0, QChar(u'x'));
        state.ResumeTiming();
        memo->DoRestyle(false, -1, -1);
    }
}

// ---- The main window ---------------------------------------------------

class TQuietDialogs : public TMainDialogs
{
public:
    void Message(QWidget *, TBoxKind, const QString &) override {}
    bool Question(QWidget *, TBoxKind, const QString &, bool) override { return false; }
};

// A book with scenes of 250, 20,000 and 200,000 words and a chapter of ten
// scenes of 10,000 words, open in a shown window with default settings.
struct TWindow {
    QTemporaryDir Dir;
    std::unique_ptr<TMainForm> Form;
    TNvNode *Short = nullptr, *Medium = nullptr, *Long = nullptr, *Chapter = nullptr;

    void FindItems()
    {
        TNvNode *root = Form->Project->RootNode;
        Short = root->GetChild(0)->GetChild(0);
        Medium = root->GetChild(0)->GetChild(1);
        Long = root->GetChild(0)->GetChild(2);
        Chapter = root->GetChild(1);
    }

    TWindow()
    {
        SetSettingsFolderForTesting(Dir.filePath(QStringLiteral("settings")));
        SetDocumentsFolderForTesting(Dir.filePath(QStringLiteral("docs")));
        const QString path = Dir.filePath(QStringLiteral("Long.tmblproj"));
        {
            TNvProject book;
            book.SetTitle(QStringLiteral("Long"));
            TNvNode *first = book.AddChapter(QStringLiteral("One"), -1);
            first->AddScene(QStringLiteral("Short"), -1)->SetText(Scene(250));
            first->AddScene(QStringLiteral("Medium"), -1)->SetText(Scene(20000));
            first->AddScene(QStringLiteral("Long"), -1)->SetText(Scene(200000));
            TNvNode *second = book.AddChapter(QStringLiteral("Two"), -1);
            for (int i = 0; i < 10; ++i)
                second->AddScene(QStringLiteral("Part %1").arg(i + 1), -1)->SetText(Scene(10000, i));
            book.SaveAs(path);
        }
        Form = std::make_unique<TMainForm>(std::make_unique<TQuietDialogs>());
        Form->PendingOpenTimer->stop();
        Form->resize(1100, 720);
        Form->show();
        Form->OpenBook(path);
        QApplication::processEvents();
        FindItems();
    }
};

TWindow &Window()
{
    static TWindow *window = new TWindow;
    return *window;
}

// A bare editor beside the window, laying out the Scene editor's lines.
std::unique_ptr<QTextEdit> PeerOf(TMainForm *f)
{
    auto peer = Shown(false);
    MatchLines(peer.get(), f->SceneMemo);
    return peer;
}

[[gnu::noinline]] void ShowItemOnce(TMainForm *f, TNvNode *item)
{
    f->ShowNode(item);
    Settle(f->SceneMemo);
}

// Showing an item in the window (its Scene editor filled, styled and laid
// out) against the bare editor showing the same text: a scene of 20,000 or
// of 200,000 words, or (0) the chapter shown combined.
void WindowShows(benchmark::State &state)
{
    TWindow &w = Window();
    TMainForm *f = w.Form.get();
    TNvNode *item = state.range(0) == 20000 ? w.Medium : state.range(0) == 200000 ? w.Long : w.Chapter;
    const auto peer = PeerOf(f);
    f->RebuildTree(item);
    const QString text = f->SceneMemo->Text();
    Pair pair;
    for (auto _ : state) {
        f->ShowNode(w.Short);
        const double o = Seconds([&] { ShowItemOnce(f, item); });
        pair.Ours += o;
        peer->clear();
        pair.Peer += Seconds([&] { ShowOnce(peer.get(), text); });
        state.SetIterationTime(o);
    }
    pair.Report(state);
    state.counters["chars"] = double(text.size());
    state.counters["layout_ratio"] = LayoutRatio(f->SceneMemo, peer.get());
}

// One typed character in the middle of a scene, written back into the
// book, against the same key in the bare editor holding the same text.
void WindowTypes(benchmark::State &state)
{
    TWindow &w = Window();
    TMainForm *f = w.Form.get();
    TNvNode *scene = state.range(0) == 250 ? w.Short : w.Long;
    f->RebuildTree(scene);
    f->SceneMemo->setFocus();
    const auto peer = PeerOf(f);
    Prepare(peer.get(), f->SceneMemo->Text());
    MatchBlocks(peer.get(), f->SceneMemo);
    QTextCursor c(f->SceneMemo->document());
    c.setPosition(f->SceneMemo->document()->characterCount() / 2);
    c.movePosition(QTextCursor::EndOfWord);
    f->SceneMemo->setTextCursor(c);
    QApplication::processEvents();
    Pair pair;
    int n = 0;
    for (auto _ : state) {
        const QChar ch = Typed(n);
        const double o = Seconds([&] { TypeOneKey(f->SceneMemo, 0, ch); });
        pair.Ours += o;
        pair.Peer += Seconds([&] { PeerTypesOneKey(peer.get(), 0, ch); });
        state.SetIterationTime(o);
        ++n;
    }
    f->StopSaveTimers();
    pair.Report(state);
    state.counters["words"] = double(f->ShownWords);
}

[[gnu::noinline]] void OpenOnce(TMainForm *f, const QString &path)
{
    f->OpenBook(path);
    Settle(f->SceneMemo);
}

// Opening the book where the writer left it, in its scene of 200,000 words,
// with the backup on open as set by default: until the window shows that
// scene laid out to its end, against the bare editor showing the same text.
void WindowOpensAtLongScene(benchmark::State &state)
{
    TWindow &w = Window();
    TMainForm *f = w.Form.get();
    f->ShowNode(w.Long);
    const QString path = f->Project->Folder;
    const QString text = f->SceneMemo->Text();
    const auto peer = PeerOf(f);
    Pair pair;
    for (auto _ : state) {
        f->CloseBookItemClick();
        QApplication::processEvents();
        const double o = Seconds([&] { OpenOnce(f, path); });
        pair.Ours += o;
        peer->clear();
        pair.Peer += Seconds([&] { ShowOnce(peer.get(), text); });
        state.SetIterationTime(o);
    }
    w.FindItems();
    pair.Report(state);
    state.counters["chars"] = double(f->SceneMemo->Text().size());
    if (f->SceneMemo->Text() != text)
        state.SkipWithError("the book opened on another item");
}

} // namespace

BENCHMARK(WindowOpensAtLongScene)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WindowShows)->Arg(20000)->Arg(200000)->Arg(0)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WindowTypes)->Arg(250)->Arg(200000)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ShowScene)->Arg(20000)->Arg(200000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TypeInTheMiddle)->Arg(20000)->Arg(200000)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BackspaceInTheMiddle)
    ->Arg(20000)
    ->Arg(200000)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ReturnInTheMiddle)->Arg(20000)->Arg(200000)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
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
