// The main window as a writer runs it: default settings (the backup on open
// included), a shown window, and books of 500,000 and 2,000,000 words in
// scenes of 250 words, with long scenes of 20,000 and 200,000 words (the
// latter the last of the book) and 100 MB of pictures. Each case prints the floor it is held against, measured in the
// same run, and the ratio of its time to that floor:
//  - opening a book, until the window shows it and takes keys, against
//    reading and hashing every file of the book once (as any check of the
//    whole folder must); the backup on open then runs on; its time, the
//    longest the window's event loop waited meanwhile and the memory at its
//    peak are printed beside the peak of opening without the backup;
//  - the autosave after one keystroke, against writing the two files that
//    changed (the scene and "project.xml") with fsync and rename and
//    flushing their folders;
//  - showing a scene and a chapter, opening the book where the writer left
//    it in its longest scene, and a keystroke in a scene and in a chapter's
//    combined text, against a bare QTextEdit doing the same with the same
//    text, font and line length, laid out to its end as the Scene editor
//    lays out what it shows (for keys, with each paragraph's spacing as the
//    Scene editor shows it too).
// Run by hand: build/bench/mainwin_bench (offscreen).
#include "BareEditor.h"
#include "MainUnit.h"
#include "nvSafeFile.h"
#include "nvSettings.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const char *const Words[] = {"harbour", "lights", "the", "ship", "came", "in", "late", "and", "grey",
                             "water", "moved", "under", "a", "low", "sky", "while", "gulls", "cried"};

constexpr int WordsPerScene = 250;
constexpr int ScenesPerChapter = 20;
constexpr int LongSceneWords = 20000;
constexpr int HugeSceneWords = 200000;
constexpr int Pictures = 40;
constexpr int PictureBytes = 100 * 1024 * 1024 / Pictures;

class TQuietDialogs : public TMainDialogs
{
public:
    void Message(QWidget *, TBoxKind, const QString &) override {}
    bool Question(QWidget *, TBoxKind, const QString &, bool) override { return false; }
};

QString Prose(int words, int &w)
{
    QString text = QStringLiteral("<- ");
    for (int k = 0; k < words; ++k, ++w)
        text += QString::fromLatin1(Words[w % 18]) + (k % 50 == 49 ? QLatin1Char('\n') : QLatin1Char(' '));
    return text;
}

// The resident set's peak since the last reset, in MB.
double PeakMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

double ResidentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// One book on disk and a window of its own, made once per size.
struct TBench {
    QTemporaryDir Dir;
    QString Path;
    QString LongSceneId, HugeSceneId;
    std::unique_ptr<TMainForm> Form;

    explicit TBench(int totalWords)
    {
        SetSettingsFolderForTesting(Dir.filePath(QStringLiteral("settings")));
        SetDocumentsFolderForTesting(Dir.filePath(QStringLiteral("docs")));
        Path = Dir.filePath(QStringLiteral("Harbour.tmblproj"));
        MakeBook(totalWords);
        // A writer's files are older than the few seconds in which a file
        // just written is read again rather than trusted by its stat.
        QThread::msleep(2200);
        Form = std::make_unique<TMainForm>(std::make_unique<TQuietDialogs>());
        Form->PendingOpenTimer->stop();
        Form->resize(1100, 720);
        Form->show();
        Form->OpenBook(Path);
        Settle();
    }

    ~TBench()
    {
        Form.reset();
        SetSettingsFolderForTesting(QString());
        SetDocumentsFolderForTesting(QString());
    }

    void MakeBook(int totalWords)
    {
        TNvProject book;
        book.SetTitle(QStringLiteral("Harbour Lights"));
        int w = 0;
        QStringList pictures;
        for (int c = 0; w < totalWords; ++c) {
            TNvNode *chapter = book.AddChapter(QStringLiteral("Chapter %1").arg(c + 1), -1);
            for (int s = 0; s < ScenesPerChapter && w < totalWords; ++s) {
                const bool isLong = c == 2 && s == 0;
                TNvNode *scene = chapter->AddScene(QStringLiteral("Scene %1").arg(s + 1), -1);
                scene->SetText(Prose(isLong ? LongSceneWords : WordsPerScene, w));
                if (s % 4 == 0)
                    scene->SetNotes(QStringLiteral("Notes on scene %1 of chapter %2.").arg(s + 1).arg(c + 1));
                if (isLong)
                    LongSceneId = scene->Id;
            }
            if (w >= totalWords) {
                TNvNode *huge = chapter->AddScene(QStringLiteral("Scene %1").arg(chapter->GetChildCount() + 1), -1);
                huge->SetText(Prose(HugeSceneWords, w));
                HugeSceneId = huge->Id;
            }
            if (pictures.size() < Pictures) {
                auto *picture = new TNvNode(&book, nkPicture);
                picture->PutTitle(QStringLiteral("Picture %1").arg(c + 1));
                picture->PutImageName(picture->Id + QStringLiteral(".jpg"));
                chapter->Children.Add(picture);
                pictures.append(picture->ImageName);
            }
        }
        for (int n = 0; n < 100; ++n)
            book.AddNote(QStringLiteral("Note %1").arg(n), -1, nullptr)->SetText(QStringLiteral("Research text."));
        book.SaveAs(Path);
        book.Clear();
        QDir().mkpath(Path + QStringLiteral("/pictures"));
        QByteArray bytes(PictureBytes, Qt::Uninitialized);
        for (const QString &picture : std::as_const(pictures)) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            QFile f(Path + QStringLiteral("/pictures/") + picture);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
    }

    // Until nothing the window started is left running.
    void Settle()
    {
        while (Form->BackupRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }

    TNvNode *Scene(int chapter, int scene) const
    {
        return Form->Project->RootNode->GetChild(chapter)->GetChild(scene);
    }
};

std::map<int, std::unique_ptr<TBench>> &Benches()
{
    static std::map<int, std::unique_ptr<TBench>> benches;
    return benches;
}

TBench &Bench(int words)
{
    auto &b = Benches()[words];
    if (!b)
        b = std::make_unique<TBench>(words);
    return *b;
}

// Reading and hashing every file of the book once: what any check of the
// whole folder costs at the least.
double ReadAndHashMs(const QString &folder)
{
    QElapsedTimer t;
    t.start();
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        QCryptographicHash md5(QCryptographicHash::Md5);
        for (ssize_t n; (n = ::read(fd, buffer.data(), size_t(buffer.size()))) > 0;)
            md5.addData(QByteArrayView(buffer.constData(), n));
        ::close(fd);
        benchmark::DoNotOptimize(md5.result());
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The least a save of these files can do: each written beside a copy of
// itself, flushed, renamed over it, and the folders that hold them flushed.
double WriteFlushRenameMs(const QString &floorFolder, const QList<std::pair<QString, QByteArray>> &files)
{
    QElapsedTimer t;
    t.start();
    QStringList folders;
    for (const auto &[relative, bytes] : files) {
        const QString target = floorFolder + QLatin1Char('/') + relative;
        const QString temporary = target + QStringLiteral("-floor.tmp");
        {
            TPlainFileStream out = TPlainFileStream::CreateNew(temporary);
            out.Write(bytes);
            FsyncStream(out);
        }
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData());
        if (!folders.contains(QFileInfo(target).path()))
            folders.append(QFileInfo(target).path());
    }
    for (const QString &folder : std::as_const(folders))
        FlushFolder(folder);
    return double(t.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Medians, so that a moment when another program has the disk does not
// stand for the whole run. Each case measures itself and its floor turn
// about, and the ratio is the median of each turn's pair, taken under the
// same load.
void Report(benchmark::State &state, const std::vector<double> &ms, const std::vector<double> &floorMs,
            const char *floorName)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ms.size() && i < floorMs.size(); ++i)
        if (floorMs[i] > 0)
            ratios.push_back(ms[i] / floorMs[i]);
    state.counters["ms"] = Median(ms);
    state.counters[floorName] = Median(floorMs);
    state.counters["ratio"] = Median(ratios);
}

// ---- Opening ------------------------------------------------------------------

// The peak of opening without the backup, which the case with it is held
// against.
double &PeakWithoutBackupMB(int words)
{
    static std::map<int, double> peaks;
    return peaks[words];
}

void OpenCase(benchmark::State &state, bool backupOnOpen)
{
    const int words = int(state.range(0));
    // Only this book's window in the process, so that the peaks are its own.
    // Memory another case freed stays resident all the same: for the peaks
    // of one size, run its two cases alone (--benchmark_filter=.../500000).
    for (auto it = Benches().begin(); it != Benches().end();)
        it = it->first == words ? std::next(it) : Benches().erase(it);
    TBench &b = Bench(words);
    b.Form->Settings->BackupOnOpen = backupOnOpen;
    std::vector<double> open, backup, floor;
    double peak = 0, own = 0, longestWait = 0;
    for (auto _ : state) {
        b.Form->CloseBookItemClick();
        QCoreApplication::processEvents();
        floor.push_back(ReadAndHashMs(b.Path));
        ResetPeak();
        QElapsedTimer t;
        t.start();
        b.Form->OpenBook(b.Path);
        QCoreApplication::processEvents();
        open.push_back(double(t.nsecsElapsed()) / 1e6);
        // The window's event loop while the backup runs: how long a timer
        // due every millisecond waits at the worst.
        QElapsedTimer since;
        since.start();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.callOnTimeout([&] {
            longestWait = std::max(longestWait, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        tick.start(1);
        b.Settle();
        tick.stop();
        backup.push_back(double(t.nsecsElapsed()) / 1e6);
        peak = std::max(peak, PeakMB());
        own = ResidentMB();
    }
    b.Form->Settings->BackupOnOpen = true;
    Report(state, open, floor, "read_md5_ms");
    state.counters["settled_ms"] = Median(backup);
    state.counters["loop_wait_max_ms"] = longestWait;
    state.counters["peak_MB"] = peak;
    state.counters["open_MB"] = own;
    if (!backupOnOpen)
        PeakWithoutBackupMB(words) = peak;
    else if (PeakWithoutBackupMB(words) > 0)
        state.counters["peak_vs_no_backup"] = peak / PeakWithoutBackupMB(words);
    state.counters["words"] = double(b.Form->BookWords);
}

void BM_OpenBookNoBackup(benchmark::State &state)
{
    OpenCase(state, false);
}
BENCHMARK(BM_OpenBookNoBackup)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// As the writer opens a book: the backup on open runs on after it is shown.
void BM_OpenBook(benchmark::State &state)
{
    OpenCase(state, true);
}
BENCHMARK(BM_OpenBook)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The book object's part of opening alone: the folder read, checked and
// every text and side file taken in.
void BM_LoadBook(benchmark::State &state)
{
    TBench &b = Bench(int(state.range(0)));
    // The window lets go of the book: one process opens it at a time.
    b.Form->CloseBookItemClick();
    std::vector<double> load, floor;
    for (auto _ : state) {
        floor.push_back(ReadAndHashMs(b.Path));
        TNvProject book;
        QElapsedTimer t;
        t.start();
        book.LoadFromFolder(b.Path, {});
        load.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    b.Form->OpenBook(b.Path);
    b.Settle();
    Report(state, load, floor, "read_md5_ms");
}
BENCHMARK(BM_LoadBook)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- Saving -------------------------------------------------------------------

// One key typed into a scene, then the save the autosave timer makes of it.
void BM_SaveAfterKeystroke(benchmark::State &state)
{
    TBench &b = Bench(int(state.range(0)));
    TMainForm *f = b.Form.get();
    TNvNode *scene = b.Scene(30, 3);
    f->RebuildTree(scene);
    f->SceneMemo->setFocus();
    QTextCursor c = f->SceneMemo->textCursor();
    c.setPosition(int(f->SceneMemo->Text().size() / 2));
    f->SceneMemo->setTextCursor(c);
    f->SaveNow(false);
    // What making the book and its backup left for the disk to write is
    // written now, not into the first syncs of either side.
    ::sync();

    // The floor writes files of the same sizes in a folder of the same
    // shape on the same disk.
    QTemporaryDir floorDir(b.Dir.filePath(QStringLiteral("floor-XXXXXX")));
    QDir().mkpath(floorDir.filePath(QStringLiteral("content")));
    std::vector<double> save, floor;
    const auto measureFloor = [&] {
        floor.push_back(WriteFlushRenameMs(floorDir.path(),
                                           {{QStringLiteral("content/scene.txt"), scene->Text().toUtf8()},
                                            {QStringLiteral("project.xml"),
                                             ReadFileToMemory(b.Path + QStringLiteral("/project.xml"))}}));
    };
    bool floorFirst = false;
    for (auto _ : state) {
        // Whichever syncs first also flushes what the disk still holds from
        // before: the two take turns at going first.
        floorFirst = !floorFirst;
        if (floorFirst)
            measureFloor();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(f->SceneMemo, &press);
        QCoreApplication::processEvents();
        f->StopSaveTimers();
        QElapsedTimer t;
        t.start();
        f->SaveNow(false);
        save.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!floorFirst)
            measureFloor();
    }
    if (f->Project->IsModified())
        state.SkipWithError("the save did not happen");
    Report(state, save, floor, "write_fsync_rename_ms");
}
BENCHMARK(BM_SaveAfterKeystroke)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(40);

// ---- Showing and typing -------------------------------------------------------

// Qt's editor alone beside the window's Scene editor.
struct TBareEditor {
    QTextEdit Edit;
    explicit TBareEditor(TMainForm *f)
    {
        MakeBare(&Edit);
        Edit.show();
        MatchLines(&Edit, f->SceneMemo);
    }
    double ShowMs(const QString &text)
    {
        QElapsedTimer t;
        t.start();
        Edit.setPlainText(text);
        Edit.document()->documentLayout()->documentSize();
        QCoreApplication::processEvents();
        return double(t.nsecsElapsed()) / 1e6;
    }
};

// Showing the item PICK gives for each turn; a long scene is shown each
// time after a short one, untimed, as a writer clicks from one to the other.
void ShowCase(benchmark::State &state, const std::function<TNvNode *(TBench &, int)> &pick, bool afterShort = false)
{
    TBench &b = Bench(500000);
    TBareEditor bare(b.Form.get());
    std::vector<double> show, peer;
    int i = 0;
    for (auto _ : state) {
        TNvNode *node = pick(b, i++);
        if (afterShort) {
            state.PauseTiming();
            b.Form->ShowNode(b.Scene(25, 0));
            QCoreApplication::processEvents();
            bare.ShowMs(b.Form->SceneMemo->Text());
            state.ResumeTiming();
        }
        QElapsedTimer t;
        t.start();
        b.Form->ShowNode(node);
        QCoreApplication::processEvents();
        show.push_back(double(t.nsecsElapsed()) / 1e6);
        peer.push_back(bare.ShowMs(b.Form->SceneMemo->Text()));
    }
    Report(state, show, peer, "qtextedit_ms");
}

void BM_ShowScene(benchmark::State &state)
{
    ShowCase(state, [](TBench &b, int i) { return b.Scene(25, i % 10); });
}
BENCHMARK(BM_ShowScene)->Unit(benchmark::kMillisecond);

void BM_ShowLongScene(benchmark::State &state)
{
    ShowCase(state, [](TBench &b, int) { return b.Form->Project->FindById(b.LongSceneId); }, true);
}
BENCHMARK(BM_ShowLongScene)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ShowHugeScene(benchmark::State &state)
{
    ShowCase(state, [](TBench &b, int) { return b.Form->Project->FindById(b.HugeSceneId); }, true);
}
BENCHMARK(BM_ShowHugeScene)->Unit(benchmark::kMillisecond)->Iterations(4);

// Opening the book where the writer left it, in its last scene of 200,000
// words: until the window shows that scene and takes keys, against the bare
// editor showing the same text and against reading and hashing every file.
void BM_OpenBookAtHugeScene(benchmark::State &state)
{
    TBench &b = Bench(500000);
    TMainForm *f = b.Form.get();
    f->ShowNode(f->Project->FindById(b.HugeSceneId));
    const QString text = f->SceneMemo->Text();
    TBareEditor bare(f);
    std::vector<double> open, peer, floor;
    for (auto _ : state) {
        f->CloseBookItemClick();
        QCoreApplication::processEvents();
        floor.push_back(ReadAndHashMs(b.Path));
        QElapsedTimer t;
        t.start();
        f->OpenBook(b.Path);
        QCoreApplication::processEvents();
        open.push_back(double(t.nsecsElapsed()) / 1e6);
        b.Settle();
        peer.push_back(bare.ShowMs(text));
    }
    if (f->SceneMemo->Text() != text)
        state.SkipWithError("the book opened on another item");
    // The floor of an open is reading every file and showing the scene.
    std::vector<double> both;
    for (size_t i = 0; i < floor.size() && i < peer.size(); ++i)
        both.push_back(floor[i] + peer[i]);
    Report(state, open, both, "read_md5_and_qtextedit_ms");
    state.counters["read_md5_ms"] = Median(floor);
    state.counters["qtextedit_ms"] = Median(peer);
}
BENCHMARK(BM_OpenBookAtHugeScene)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShowChapter(benchmark::State &state)
{
    ShowCase(state, [](TBench &b, int i) { return b.Form->Project->RootNode->GetChild(i % 50); });
}
BENCHMARK(BM_ShowChapter)->Unit(benchmark::kMillisecond);

double TimedKeyMs(QWidget *target)
{
    QElapsedTimer t;
    t.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(target, &press);
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

// Ours and the bare editor's key under names of their own, out of line and
// not folded into one, so that a profiler can tell them apart.
[[gnu::noipa]] double KeyMs(QWidget *target) { return TimedKeyMs(target); }
[[gnu::noipa]] double PeerKeyMs(QWidget *target) { return TimedKeyMs(target); }

// One typed character, its change handler and the event loop after it.
void Keystrokes(benchmark::State &state, TNvNode *shown)
{
    TMainForm *f = Bench(500000).Form.get();
    f->RebuildTree(shown);
    f->SceneMemo->setFocus();
    QTextCursor c = f->SceneMemo->textCursor();
    // Inside an item, not on the divider lines between them.
    c.setPosition(int(f->SceneMemo->Text().size() * 45 / 100));
    f->SceneMemo->setTextCursor(c);
    TBareEditor bare(f);
    bare.ShowMs(f->SceneMemo->Text());
    MatchBlocks(&bare.Edit, f->SceneMemo);
    QTextCursor bc = bare.Edit.textCursor();
    bc.setPosition(c.position());
    bare.Edit.setTextCursor(bc);
    std::vector<double> key, peer;
    for (auto _ : state) {
        key.push_back(KeyMs(f->SceneMemo));
        peer.push_back(PeerKeyMs(&bare.Edit));
    }
    f->StopSaveTimers();
    f->SaveNow(false);
    Report(state, key, peer, "qtextedit_ms");
}

void BM_KeystrokeInScene(benchmark::State &state)
{
    Keystrokes(state, Bench(500000).Scene(10, 5));
}
BENCHMARK(BM_KeystrokeInScene)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeInLongScene(benchmark::State &state)
{
    TBench &b = Bench(500000);
    Keystrokes(state, b.Form->Project->FindById(b.LongSceneId));
}
BENCHMARK(BM_KeystrokeInLongScene)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeInHugeScene(benchmark::State &state)
{
    TBench &b = Bench(500000);
    Keystrokes(state, b.Form->Project->FindById(b.HugeSceneId));
}
BENCHMARK(BM_KeystrokeInHugeScene)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_KeystrokeInChapter(benchmark::State &state)
{
    Keystrokes(state, Bench(500000).Form->Project->RootNode->GetChild(11));
}
BENCHMARK(BM_KeystrokeInChapter)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Benches().clear();
    return 0;
}
