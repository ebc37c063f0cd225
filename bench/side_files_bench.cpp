// Writing and reading the register and the scene details of a large book:
// 2,000 scenes, each with details naming three of 1,000 persons, every
// person with a text, facts and links. Runs in a private temporary folder.
#include "nvDiskState.h"
#include "nvProject.h"
#include "nvSession.h"
#include "nvSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Persons = 1000;
constexpr int Scenes = 2000;

// A filled book over a temporary folder, built anew by each benchmark before its timed loop.
// Members are destroyed in reverse order, so the book goes before dir, whose destructor removes
// the folder.
struct BookOnDisk {
    QTemporaryDir dir;
    QString folder;
    TNvProject book;

    BookOnDisk()
    {
        // Done before anything else, so that settings are looked for in the temporary folder while
        // the book is built and used.
        SetSettingsFolderForTesting(dir.filePath(QStringLiteral("settings")));
        folder = dir.filePath(QStringLiteral("Bench.tmblproj"));
        QDir().mkpath(folder);
        QFile project(folder + QStringLiteral("/project.xml"));
        project.open(QIODevice::WriteOnly);
        project.write("<zadadazeru version=\"1\"/>");
        // Closing flushes the file, so the disk state captured below sees it whole.
        project.close();
        book.Session = std::make_unique<TBookSession>(folder);
        book.Folder = folder;
        CaptureDiskState(folder, book.DiskState);

        QList<TNvNode *> persons;
        // 38 characters repeated 20 times make a text of 760 characters for each person.
        const QString text = QStringLiteral("Grew up by the sea and never left it. ").repeated(20);
        for (int p = 0; p < Persons; ++p) {
            TNvNode *person = book.AddPerson(QStringLiteral("Person %1").arg(p), -1, nullptr);
            person->PutText(text);
            person->Names = QStringLiteral("Other name %1").arg(p);
            person->Facts = {{QStringLiteral("Born"), QStringLiteral("1820"), QString()},
                             {QStringLiteral("Eyes"), QStringLiteral("grey"), QStringLiteral("like her father")}};
            // Each person links to the one made just before. The first has nobody to link to, so
            // 1,000 persons carry 999 links.
            if (!persons.isEmpty())
                person->Links = {{persons.last()->Id, QStringLiteral("cousin")}};
            persons.append(person);
        }
        TNvNode *chapter = nullptr;
        for (int s = 0; s < Scenes; ++s) {
            // True for s = 0 as well, so chapter is set before its first use; 2,000 scenes make
            // 100 chapters.
            if (s % 20 == 0)
                chapter = book.AddChapter(QStringLiteral("Chapter"), -1);
            TNvNode *scene = chapter->AddScene(QStringLiteral("Scene"), -1);
            scene->SceneDetails.Pov = persons[s % Persons]->Id;
            scene->SceneDetails.Day = QStringLiteral("Day %1").arg(s / 10);
            scene->SceneDetails.Status = scsDraft;
            // The ids are joined by single spaces. The modulo wraps at the end of the list: scene
            // 998 names persons 999, 0 and 1.
            scene->SceneDetails.People = persons[(s + 1) % Persons]->Id + QLatin1Char(' ')
                                         + persons[(s + 2) % Persons]->Id + QLatin1Char(' ')
                                         + persons[(s + 3) % Persons]->Id;
        }
    }
    // Runs before the members are destroyed, so the settings folder is reset before the temporary
    // one is deleted.
    ~BookOnDisk() { SetSettingsFolderForTesting(QString()); }
};

void BM_WriteRegister(benchmark::State &state)
{
    BookOnDisk disk;
    for (auto _ : state) {
        // Set again in each iteration, so that every write starts from the same dirty state.
        disk.book.RegisterDirty = true;
        disk.book.WriteRegister();
    }
    state.SetItemsProcessed(state.iterations() * Persons);
}
BENCHMARK(BM_WriteRegister)->Unit(benchmark::kMillisecond);

// Writes the register once outside the timing, then reads it back into a second, otherwise empty
// project on the same folder.
void BM_ReadRegister(benchmark::State &state)
{
    BookOnDisk disk;
    disk.book.RegisterDirty = true;
    disk.book.WriteRegister();
    TNvProject reader;
    reader.Folder = disk.folder;
    // Captured after the write, so the reader's disk state includes the register just written.
    CaptureDiskState(disk.folder, reader.DiskState);
    for (auto _ : state) {
        // Removes the persons of the previous pass, which would otherwise pile up. The clearing is
        // inside the timed loop and counts towards the result.
        reader.PeopleNode->Children.Clear();
        reader.ReadRegister();
    }
    state.SetItemsProcessed(state.iterations() * Persons);
}
BENCHMARK(BM_ReadRegister)->Unit(benchmark::kMillisecond);

void BM_WriteSceneDetails(benchmark::State &state)
{
    BookOnDisk disk;
    for (auto _ : state) {
        disk.book.SceneDetailsDirty = true;
        disk.book.WriteSceneDetails();
    }
    // Counted in scenes, so the rate compares with the register's rate per person only as items
    // per second.
    state.SetItemsProcessed(state.iterations() * Scenes);
}
BENCHMARK(BM_WriteSceneDetails)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
