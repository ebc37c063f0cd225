// Renders the main window on a small sample book into a PNG for checking by
// eye: app_mainwin_shot OUT.png [story|focus]. Works in a private settings folder.
#include "MainUnit.h"
#include "nvSettings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

// Writes a sample book to a temporary folder, hands its path to the window as command-line
// arguments and leaves the rest to two timers inside the event loop. At 900 ms the view is
// switched, at 1800 ms the window is grabbed and the loop ended, so the second delay must stay the
// longer one.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Counted after QApplication has taken out the options it knows itself, so only what remains
    // is read as the output name and the view.
    if (argc < 2)
        return 2;
    QTemporaryDir dir;
    SetSettingsFolderForTesting(dir.path() + QStringLiteral("/settings"));
    SetDocumentsFolderForTesting(dir.path() + QStringLiteral("/docs"));
    {
        // The inner block ends this project's life before the window opens the same folder.
        TNvProject book;
        book.SetTitle(QStringLiteral("Sample"));
        TNvNode *chapter = book.AddChapter(QStringLiteral("The Harbour"), -1);
        TNvNode *scene = chapter->AddScene(QStringLiteral("Arrival"), -1);
        scene->SetText(QStringLiteral("<- The boat came in at dawn, *slowly*, with its sails **furled**.\n\tNobody waited on the quay."));
        scene->SetNotes(QStringLiteral("Keep the weather grey."));
        chapter->AddScene(QStringLiteral("The Inn"), -1)->SetText(QStringLiteral("<- The inn was warm."));
        book.AddChapter(QStringLiteral("The Hill"), -1)->AddScene(QStringLiteral("Climb"), -1);
        book.SaveAs(dir.path() + QStringLiteral("/Sample.tmblproj"));
    }
    TMainForm window;
    window.Arguments = {QStringLiteral("amblet"), QStringLiteral("--open"), dir.path() + QStringLiteral("/Sample.tmblproj")};
    window.show();
    const QByteArray view = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    QTimer::singleShot(900, [&] {
        // With another word, or none, the picture shows the view the book opened in.
        if (view == "story")
            window.RebuildTree(window.Project->RootNode);
        else if (view == "focus")
            window.FocusModeItem->trigger();
    });
    QTimer::singleShot(1800, [&] {
        window.grab().save(QString::fromLocal8Bit(argv[1]));
        app.quit();
    });
    return app.exec();
}
