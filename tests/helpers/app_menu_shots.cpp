// Renders the main window's menus, the Overview popup, the icon bar's
// colour popups and the small windows the item commands open into PNG
// files for checking by eye: app_menu_shots OUTDIR. Works in a private
// settings folder.
#include "MainUnit.h"
#include "nvSettings.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Answers for the writer by taking a picture of each window it is asked
// to show, then closing it.
class ShotDialogs : public TMainDialogs
{
public:
    QString Out;
    void RunModal(QWidget *window) override
    {
        window->show();
        QApplication::processEvents();
        Save(window, QStringLiteral("window-") + window->windowTitle().replace(QLatin1Char(' '), QLatin1Char('-')));
    }
    void Save(QWidget *w, const QString &name)
    {
        const QString path = Out + QLatin1Char('/') + name + QStringLiteral(".png");
        w->grab().save(path);
        std::printf("%s\n", qPrintable(path));
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SetSettingsFolderForTesting(dir.path() + QStringLiteral("/settings"));
    SetDocumentsFolderForTesting(dir.path() + QStringLiteral("/docs"));
    const QString book = dir.path() + QStringLiteral("/Sample.tmblproj");
    {
        TNvProject b;
        b.SetTitle(QStringLiteral("Sample"));
        TNvNode *chapter = b.AddChapter(QStringLiteral("The Harbour"), -1);
        chapter->AddScene(QStringLiteral("Arrival"), -1)->SetText(QStringLiteral("<- The boat came in at dawn."));
        b.SaveAs(book);
    }
    auto dialogs = std::make_unique<ShotDialogs>();
    ShotDialogs *shots = dialogs.get();
    shots->Out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(shots->Out);
    TMainForm window(std::move(dialogs));
    window.Arguments = {QStringLiteral("amblet"), QStringLiteral("--open"), book};
    window.show();
    QTimer::singleShot(900, [&] {
        window.RebuildTree(window.Project->RootNode->GetChild(0)->GetChild(0));
        QApplication::processEvents();
        const auto menuShot = [&](QMenu *menu, const QString &name) {
            emit menu->aboutToShow();
            menu->popup(window.mapToGlobal(QPoint(40, 40)));
            QApplication::processEvents();
            shots->Save(menu, name);
            menu->hide();
        };
        for (QAction *a : window.menuBar()->actions())
            if (QMenu *m = a->menu())
                menuShot(m, QStringLiteral("menu-") + a->text().remove(QLatin1Char('&')).replace(QLatin1Char(' '), QLatin1Char('-')));
        menuShot(window.TreePopup, QStringLiteral("popup-overview"));
        menuShot(window.FlagMenu, QStringLiteral("popup-colour-flag"));
        menuShot(window.TextColourPopup, QStringLiteral("popup-text-colour"));
        menuShot(window.HighlightPopup, QStringLiteral("popup-highlight"));
        window.EditFlagNamesItem->trigger();
        app.quit();
    });
    return app.exec();
}
