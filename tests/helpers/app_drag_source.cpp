// Stands for another window of the program dragging an Overview item out:
// app_drag_source BOOK TITLE opens the book, presses on the item's row as a
// drag begins and prints the drag's format and its data (Base64) on a line
// each. Works in a private settings folder.
#include "MacItemDrag.h"
#include "MainUnit.h"
#include "nvSettings.h"

#include <QApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QMouseEvent>

#include <cstdio>
#include <functional>
#include <memory>

// Opens the book in a real main window, finds the row by its title, sends a synthetic press to the
// tree's viewport and asks for the drag data directly, so no system drag runs. The press has to
// come before ItemDragData, and the drag is cancelled before the button is released. Wrong
// arguments return 2; a missing row or unusable drag data returns 1.
int main(int argc, char **argv)
{
    // The platform is read when QApplication is constructed, so it is set first; a value already
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: app_drag_source BOOK TITLE\n");
        return 2;
    }
    QTemporaryDir dir;
    SetSettingsFolderForTesting(dir.path() + QStringLiteral("/settings"));
    SetDocumentsFolderForTesting(dir.path() + QStringLiteral("/docs"));
    TMainForm window;
    window.Arguments = {QStringLiteral("amblet"), QStringLiteral("--new-window")};
    // Stopped before events are first processed, so it cannot fire during this run.
    window.PendingOpenTimer->stop();
    window.Settings->BackupOnOpen = false;
    window.OpenBook(QString::fromLocal8Bit(argv[1]));
    window.resize(1000, 900);
    window.show();
    QCoreApplication::processEvents();

    const QString title = QString::fromLocal8Bit(argv[2]);
    QTreeWidgetItem *row = nullptr;
    // Walks depth first and keeps the first match, so the topmost row wins when titles repeat.
    // Rows without a node cannot match, but their children are still searched.
    std::function<void(QTreeWidgetItem *)> look = [&](QTreeWidgetItem *r) {
        if (!row && TTreeView::NodeOf(r) && TTreeView::NodeOf(r)->Title == title)
            row = r;
        for (int i = 0; i < r->childCount(); ++i)
            look(r->child(i));
    };
    for (int i = 0; i < window.Tree->topLevelItemCount(); ++i)
        look(window.Tree->topLevelItem(i));
    if (!row) {
        std::fprintf(stderr, "no row of that title\n");
        return 1;
    }
    const QRect r = window.Tree->visualItemRect(row);
    // Just inside the row's left edge at mid-height: a row at x 20, y 40 and 21 high is pressed at
    // (32, 50).
    const QPoint at(r.x() + 12, r.center().y());
    QWidget *rows = window.Tree->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(rows->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rows, &press);
    bool offered = false;
    const std::unique_ptr<QMimeData> data(ItemDragData(window.Tree, offered));
    CancelOverviewDrag(window.Tree);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(rows->mapToGlobal(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rows, &release);
    // Exactly one format is required, because the output is a single pair of lines.
    if (!data || !offered || data->formats().size() != 1) {
        std::fprintf(stderr, "no drag data\n");
        return 1;
    }
    const QString format = data->formats().constFirst();
    std::printf("%s\n%s\n", format.toLatin1().constData(), data->data(format).toBase64().constData());
    return 0;
}
