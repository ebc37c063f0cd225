// Program entry. For now it opens an empty window titled after the program;
// the main window takes its place as it is built.
#include "AboutUnit.h"
#include "MacOpenBook.h"
#include "SplashUnit.h"

#include <QApplication>
#include <QMainWindow>

extern "C" const char AmbletBuildDate[];
extern "C" const char AmbletBuildTime[];

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Amblet"));
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Amblet"));
    window.resize(900, 600);

    AboutForm = new TAboutForm(&window);
    AboutForm->BuildDate = QString::fromLatin1(AmbletBuildDate);
    AboutForm->BuildTime = QString::fromLatin1(AmbletBuildTime);

    // Another window that finds this one holding a book asks it to come
    // forward.
    ListenForActivation([&window] {
        if (!window.isVisible())
            return false;
        if (window.isMinimized())
            window.showNormal();
        window.raise();
        window.activateWindow();
        return true;
    });

    if (!ShowSplash(&window))
        window.show();
    const int result = app.exec();
    StopListeningForActivation();
    return result;
}
