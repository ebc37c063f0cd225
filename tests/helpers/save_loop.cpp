// Opens a book and saves it again and again, each time with new texts in
// every scene of its first chapter and, every few saves, a scene added or
// deleted, until it is killed. Arguments: the settings folder, the book
// folder and a round number that goes into the texts. Prints "ready" once
// the book is open and a line after each finished save.
#include "Exceptions.h"
#include "nvProject.h"
#include "nvSettings.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: save_loop SETTINGS_FOLDER BOOK_FOLDER ROUND\n");
        return 2;
    }
    SetSettingsFolderForTesting(QString::fromUtf8(argv[1]));
    const QString round = QString::fromUtf8(argv[3]);
    TNvProject book;
    try {
        book.LoadFromFolder(QString::fromUtf8(argv[2]), [](const QString &) { return true; });
    } catch (const Exception &e) {
        std::printf("ERR %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    TNvNode *extra = nullptr;
    try {
        for (int n = 0;; ++n) {
            TNvNode *chapter = book.GetChapter(0);
            const QChar fill(QLatin1Char(char('a' + n % 26)));
            for (TNvNode *scene : chapter->Children)
                scene->SetText(QStringLiteral("<- v %1 %2 %3 end")
                                   .arg(round)
                                   .arg(n)
                                   .arg(QString(scene->Id.size() * 50, fill)));
            chapter->SetTitle(QStringLiteral("One %1").arg(n));
            if (n % 3 == 0 && !extra) {
                extra = book.GetChapter(1)->AddScene(QStringLiteral("Extra"), -1);
                extra->SetText(QStringLiteral("<- Extra text."));
                extra->SetNotes(QStringLiteral("Extra notes."));
            } else if (n % 3 == 1 && extra) {
                book.DeleteNode(extra);
                extra = nullptr;
            }
            book.Save();
            std::printf("saved\n");
            std::fflush(stdout);
        }
    } catch (const Exception &e) {
        std::printf("ERR %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
}
