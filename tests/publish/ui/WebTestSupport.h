// Waiting on the preview web view in tests. The web engine may not start on
// every machine the tests run on; tests that need it skip when no view can
// be made.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace webtest {

inline bool WaitLoaded(QWebEngineView *view, int ms = 20000)
{
    QSignalSpy spy(view, &QWebEngineView::loadFinished);
    if (!spy.wait(ms))
        return false;
    return spy.takeFirst().value(0).toBool();
}

// The value of a script run in the page, waited for.
inline QVariant Eval(QWebEngineView *view, const QString &script, int ms = 10000)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    view->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return result;
}

// Polls a script until it answers True.
inline bool WaitFor(QWebEngineView *view, const QString &script, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (Eval(view, script).toBool())
            return true;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

} // namespace webtest
