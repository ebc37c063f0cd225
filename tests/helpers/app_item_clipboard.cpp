// Stands for another window of the program that copies or pastes an
// Overview item through the system clipboard:
//   app_item_clipboard copy BOOK ITEM   copies the item, prints "copied" and
//                                       keeps the clipboard until its standard
//                                       input closes;
//   app_item_clipboard paste BOOK ITEM  pastes onto the item, saves, prints
//                                       "pasted" and ends.
// Every message the window would show is printed as "box: " and its text.
#include "MainUnit.h"
#include "nvSettings.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

void Say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class TPrintedDialogs : public TMainDialogs
{
public:
    void Message(QWidget *, TBoxKind, const QString &text) override { Say(QStringLiteral("box: ") + text); }
    bool Question(QWidget *, TBoxKind, const QString &text, bool) override
    {
        Say(QStringLiteral("box: ") + text);
        return false;
    }
};

TNvNode *Find(TNvNode *node, const QString &caption)
{
    if (NodeCaptionOf(node) == caption)
        return node;
    for (TNvNode *child : node->Children)
        if (TNvNode *hit = Find(child, caption))
            return hit;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "copy") != 0 && std::strcmp(argv[1], "paste") != 0)) {
        std::fprintf(stderr, "usage: app_item_clipboard copy|paste BOOK ITEM\n");
        return 2;
    }
    QApplication app(argc, argv);
    const bool copy = std::strcmp(argv[1], "copy") == 0;
    QTemporaryDir settings;
    SetSettingsFolderForTesting(settings.path() + QStringLiteral("/settings"));
    SetDocumentsFolderForTesting(settings.path() + QStringLiteral("/docs"));

    TMainForm window(std::make_unique<TPrintedDialogs>());
    window.PendingOpenTimer->stop();
    window.Settings->BackupOnOpen = false;
    window.OpenBook(QString::fromLocal8Bit(argv[2]));
    window.show();
    TNvNode *item = nullptr;
    for (TNvNode *top : {window.Project->RootNode, window.Project->ResearchNode})
        if (!item)
            item = Find(top, QString::fromLocal8Bit(argv[3]));
    if (!item) {
        Say(QStringLiteral("ERR no such item"));
        return 1;
    }
    window.RebuildTree(item);
    if (copy) {
        window.CopyOverviewItemClick();
        Say(QStringLiteral("copied"));
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                app.quit();
        });
        return app.exec();
    }
    // The clipboard of another process is read through the event loop.
    QTimer::singleShot(0, &app, [&] {
        window.PasteOverviewItemClick();
        Say(QStringLiteral("status: ") + window.StatusMessage->text());
        window.SaveNow(false);
        Say(QStringLiteral("pasted"));
        app.quit();
    });
    return app.exec();
}
