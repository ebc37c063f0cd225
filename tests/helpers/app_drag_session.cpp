// Runs real system drags of Overview items on a display (under xvfb-run):
// two windows side by side, each with a book of its own. An item dragged
// out of the first window's tree onto the second's is copied there; an
// item dragged out of the first tree and back onto it is moved. The pointer
// is driven by mouse events, the system drag by the toolkit. Prints one
// line per drag: "copy", the source and the target book; "move", the
// source book. Works in a private folder.
#include "MainUnit.h"
#include "nvSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

QString Outline(const TNvNode *node)
{
    QStringList parts;
    for (const TNvNode *child : node->Children) {
        QString s = child->Title;
        if (child->GetChildCount() > 0)
            s += QLatin1Char('(') + Outline(child) + QLatin1Char(')');
        parts.append(s);
    }
    return parts.join(QStringLiteral(", "));
}

QTreeWidgetItem *RowOf(TMainForm &window, const QString &title)
{
    QTreeWidgetItem *found = nullptr;
    std::function<void(QTreeWidgetItem *)> look = [&](QTreeWidgetItem *r) {
        if (!found && TTreeView::NodeOf(r) && TTreeView::NodeOf(r)->Title == title)
            found = r;
        for (int i = 0; i < r->childCount(); ++i)
            look(r->child(i));
    };
    for (int i = 0; i < window.Tree->topLevelItemCount(); ++i)
        look(window.Tree->topLevelItem(i));
    return found;
}

QPoint RowPoint(TMainForm &window, const QString &title)
{
    const QRect r = window.Tree->visualItemRect(RowOf(window, title));
    return QPoint(r.x() + 12, r.center().y());
}

void Mouse(QWidget *w, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Presses on the row in From and drags it out of the tree; once the system
// drag runs, the pointer goes to the row in To and is released there.
void DragBetween(TMainForm &from, const QString &item, TMainForm &to, const QString &target)
{
    QWidget *rows = from.Tree->viewport();
    const QPoint start = RowPoint(from, item);
    Mouse(rows, QEvent::MouseButtonPress, start, Qt::LeftButton);
    Mouse(rows, QEvent::MouseMove, start + QPoint(0, 6), Qt::LeftButton);
    QWidget *destination = to.Tree->viewport();
    const QPoint over = RowPoint(to, target);
    // Steps taken inside the system drag's own loop.
    auto steps = std::make_shared<QList<std::function<void()>>>();
    steps->append([=] { Mouse(destination, QEvent::MouseMove, over + QPoint(0, -2), Qt::LeftButton); });
    steps->append([=] { Mouse(destination, QEvent::MouseMove, over, Qt::LeftButton); });
    steps->append([=] { Mouse(destination, QEvent::MouseButtonRelease, over, Qt::NoButton); });
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [steps, timer] {
        if (steps->isEmpty()) {
            timer->deleteLater();
            return;
        }
        steps->takeFirst()();
    });
    timer->start(100);
    // Out of the tree: the system drag starts and runs until the release.
    Mouse(rows, QEvent::MouseMove, QPoint(rows->width() + 60, start.y()), Qt::LeftButton);
    QCoreApplication::processEvents();
}

// Runs the event loop until Done holds, for at most ten seconds.
void WaitFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SetSettingsFolderForTesting(dir.filePath(QStringLiteral("settings")));
    SetDocumentsFolderForTesting(dir.filePath(QStringLiteral("docs")));
    const QString sourcePath = dir.filePath(QStringLiteral("Source.tmblproj"));
    const QString targetPath = dir.filePath(QStringLiteral("Target.tmblproj"));
    {
        TNvProject book;
        TNvNode *harbour = book.AddChapter(QStringLiteral("Harbour"), -1);
        harbour->AddScene(QStringLiteral("Arrival"), -1);
        harbour->AddScene(QStringLiteral("Inn"), -1);
        book.AddChapter(QStringLiteral("Hill"), -1)->AddScene(QStringLiteral("Climb"), -1);
        book.SaveAs(sourcePath);
    }
    {
        TNvProject book;
        book.AddChapter(QStringLiteral("Chapter 1"), -1)->AddScene(QStringLiteral("Scene 1"), -1);
        book.SaveAs(targetPath);
    }
    TMainForm source;
    TMainForm target;
    for (auto [window, path, left] : {std::tuple{&source, sourcePath, 0}, std::tuple{&target, targetPath, 760}}) {
        window->Arguments = {QStringLiteral("amblet"), QStringLiteral("--new-window")};
        window->PendingOpenTimer->stop();
        window->Settings->BackupOnOpen = false;
        window->OpenBook(path);
        window->setGeometry(left, 0, 740, 700);
        window->show();
    }
    WaitFor([&] {
        return source.windowHandle() && source.windowHandle()->isExposed() && target.windowHandle() &&
               target.windowHandle()->isExposed();
    });

    DragBetween(source, QStringLiteral("Arrival"), target, QStringLiteral("Chapter 1"));
    WaitFor([&] { return target.Project->GetChapter(0)->GetChildCount() == 2; });
    std::printf("copy %s | %s\n", qPrintable(Outline(source.Project->RootNode)),
                qPrintable(Outline(target.Project->RootNode)));

    DragBetween(source, QStringLiteral("Inn"), source, QStringLiteral("Hill"));
    WaitFor([&] { return source.Project->GetChapter(1)->GetChildCount() == 2; });
    std::printf("move %s\n", qPrintable(Outline(source.Project->RootNode)));
    std::fflush(stdout);
    return 0;
}
