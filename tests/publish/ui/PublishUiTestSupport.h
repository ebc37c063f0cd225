// Helpers for the tests of the publishing windows: answers in place of the
// boxes and file dialogs, a way to act on a modal window once it is up, and
// small pictures on disk.
#pragma once

#include "PublishDialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << "{";
    for (const QString &s : l)
        *os << "\n  \"" << s.toStdString() << "\"";
    *os << " }";
}

namespace uitest {

// Stands in for every box and file dialog while it lives. Answers are taken
// from the front of each queue; an empty queue cancels (or says No).
struct FakeDialogs {
    QStringList Messages;  // every box shown, in order
    std::deque<bool> Confirms;
    QStringList ConfirmTexts;
    std::deque<QString> Inputs;  // a null string cancels
    QStringList InputTitles;
    QStringList InputProposals;
    std::deque<QString> OpenPaths;
    QStringList OpenTitles;
    std::deque<QString> SavePaths;
    QList<TSaveRequest> SaveRequests;
    QStringList Opened;  // documents handed to the system viewer
    bool OpenDocumentWorks = true;

    FakeDialogs()
    {
        TPublishDialogs &d = PublishDialogs();
        d.Message = [this](QWidget *, TPublishBoxKind kind, const QString &text) {
            Messages << (kind == TPublishBoxKind::Error ? QStringLiteral("error: ") : QString()) + text;
        };
        d.Confirm = [this](QWidget *, const QString &text) {
            ConfirmTexts << text;
            if (Confirms.empty())
                return false;
            const bool yes = Confirms.front();
            Confirms.pop_front();
            return yes;
        };
        d.InputText = [this](QWidget *, const QString &title, const QString &, QString &value) {
            InputTitles << title;
            InputProposals << value;
            if (Inputs.empty())
                return false;
            const QString answer = Inputs.front();
            Inputs.pop_front();
            if (answer.isNull())
                return false;
            value = answer;
            return true;
        };
        d.OpenFile = [this](QWidget *, const QString &title, const QString &, QString &path) {
            OpenTitles << title;
            if (OpenPaths.empty())
                return false;
            path = OpenPaths.front();
            OpenPaths.pop_front();
            return !path.isEmpty();
        };
        d.SaveFile = [this](QWidget *, const TSaveRequest &request, QString &path) {
            SaveRequests << request;
            if (SavePaths.empty())
                return false;
            path = SavePaths.front();
            SavePaths.pop_front();
            return !path.isEmpty();
        };
        d.OpenDocument = [this](const QString &path) {
            Opened << path;
            return OpenDocumentWorks;
        };
    }
    ~FakeDialogs() { ResetPublishDialogs(); }
    FakeDialogs(const FakeDialogs &) = delete;
    FakeDialogs &operator=(const FakeDialogs &) = delete;
};

// Runs Act on the next modal window to come up (other than the ones already
// up when this is called). A window that never comes up fails the test.
inline void WhenModal(std::function<void(QWidget *)> act)
{
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, before, act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != before.data()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            act(modal);
            return;
        }
        if (clock->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            ADD_FAILURE() << "no modal window came up";
        }
    });
    timer->start(10);
}

// The message of the error Work raises; "(nothing raised)" when none.
inline QString MessageOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        return ErrorText(e);
    }
    return QStringLiteral("(nothing raised)");
}

inline void SavePicture(const QString &path, int width, int height, const char *format)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
}

} // namespace uitest
