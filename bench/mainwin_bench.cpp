// The main window on a book of about 500,000 words: opening it, showing a
// scene and a chapter, one keystroke written back from a single scene and
// from a chapter's combined text, and the autosave of that keystroke. Run by
// hand: build/bench/mainwin_bench (offscreen).
#include "MainUnit.h"
#include "nvSettings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const char *const Words[] = {"harbour", "lights", "the", "ship", "came", "in", "late", "and", "grey",
                             "water", "moved", "under", "a", "low", "sky", "while", "gulls", "cried"};

class TQuietDialogs : public TMainDialogs
{
public:
    void Message(QWidget *, TBoxKind, const QString &) override {}
    bool Question(QWidget *, TBoxKind, const QString &, bool) override { return false; }
};

struct TBench {
    QTemporaryDir Dir;
    QString Path;
    std::unique_ptr<TMainForm> Form;

    TBench()
    {
        SetSettingsFolderForTesting(Dir.filePath(QStringLiteral("settings")));
        SetDocumentsFolderForTesting(Dir.filePath(QStringLiteral("docs")));
        Path = Dir.filePath(QStringLiteral("Harbour.tmblproj"));
        // The book's own session ends before the window opens it.
        MakeBook();
        Form = std::make_unique<TMainForm>(std::make_unique<TQuietDialogs>());
        Form->PendingOpenTimer->stop();
        Form->Settings->BackupOnOpen = false;
        Form->resize(1100, 720);
        Form->show();
        Form->OpenBook(Path);
        QCoreApplication::processEvents();
    }

    void MakeBook()
    {
        TNvProject book;
        book.SetTitle(QStringLiteral("Harbour Lights"));
        int w = 0;
        for (int c = 0; c < 50; ++c) {
            TNvNode *chapter = book.AddChapter(QStringLiteral("Chapter %1").arg(c + 1), -1);
            for (int s = 0; s < 10; ++s) {
                QString text = QStringLiteral("<- ");
                for (int p = 0; p < 20; ++p)
                    for (int k = 0; k < 50; ++k, ++w)
                        text += QString::fromLatin1(Words[w % 18]) + (k == 49 ? QLatin1Char('\n') : QLatin1Char(' '));
                chapter->AddScene(QStringLiteral("Scene %1").arg(s + 1), -1)->SetText(text);
            }
        }
        book.SaveAs(Path);
    }
};

TBench &Bench()
{
    static TBench *bench = new TBench;
    return *bench;
}

TNvNode *Scene(int chapter, int scene)
{
    return Bench().Form->Project->RootNode->GetChild(chapter)->GetChild(scene);
}

void BM_OpenBook(benchmark::State &state)
{
    TBench &b = Bench();
    for (auto _ : state) {
        b.Form->CloseBookItemClick();
        b.Form->OpenBook(b.Path);
    }
    state.counters["words"] = double(b.Form->BookWords);
}
BENCHMARK(BM_OpenBook)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShowScene(benchmark::State &state)
{
    TMainForm *f = Bench().Form.get();
    int i = 0;
    for (auto _ : state)
        f->ShowNode(Scene(25, (i++) % 10));
}
BENCHMARK(BM_ShowScene)->Unit(benchmark::kMillisecond);

void BM_ShowChapter(benchmark::State &state)
{
    TMainForm *f = Bench().Form.get();
    int i = 0;
    for (auto _ : state)
        f->ShowNode(f->Project->RootNode->GetChild((i++) % 50));
}
BENCHMARK(BM_ShowChapter)->Unit(benchmark::kMillisecond);

// One typed character, its change handler and the event loop after it.
void Keystrokes(benchmark::State &state, TNvNode *shown)
{
    TMainForm *f = Bench().Form.get();
    f->RebuildTree(shown);
    f->SceneMemo->setFocus();
    QTextCursor c = f->SceneMemo->textCursor();
    // Inside an item, not on the divider lines between them.
    c.setPosition(int(f->SceneMemo->Text().size() * 45 / 100));
    f->SceneMemo->setTextCursor(c);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(f->SceneMemo, &press);
        QCoreApplication::processEvents();
    }
    f->StopSaveTimers();
}

void BM_KeystrokeInScene(benchmark::State &state)
{
    Keystrokes(state, Scene(10, 5));
}
BENCHMARK(BM_KeystrokeInScene)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeInChapter(benchmark::State &state)
{
    Keystrokes(state, Bench().Form->Project->RootNode->GetChild(11));
}
BENCHMARK(BM_KeystrokeInChapter)->Unit(benchmark::kMicrosecond);

// A keystroke on a divider line: refused, and the whole text put back.
void BM_RefusedKeystrokeInChapter(benchmark::State &state)
{
    TMainForm *f = Bench().Form.get();
    f->RebuildTree(f->Project->RootNode->GetChild(12));
    f->SceneMemo->setFocus();
    const int divider = int(f->SceneMemo->Text().indexOf(DividerLine()));
    for (auto _ : state) {
        QTextCursor c = f->SceneMemo->textCursor();
        c.setPosition(divider + 2);
        f->SceneMemo->setTextCursor(c);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(f->SceneMemo, &press);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_RefusedKeystrokeInChapter)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the autosave writes after a keystroke: one scene and the structure.
void BM_SaveAfterKeystroke(benchmark::State &state)
{
    TMainForm *f = Bench().Form.get();
    TNvNode *scene = Scene(30, 3);
    int n = 0;
    for (auto _ : state) {
        scene->SetText(scene->Text + QString::number(n++ % 10));
        f->SaveNow(false);
    }
}
BENCHMARK(BM_SaveAfterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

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
