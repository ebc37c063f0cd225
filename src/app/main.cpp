// Program entry. For now it opens an empty window titled after the program;
// the main window takes its place as it is built.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Amblet"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Amblet"));
    window.resize(900, 600);
    window.show();
    return app.exec();
}
