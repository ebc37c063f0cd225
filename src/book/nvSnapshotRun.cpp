#include "nvSnapshotRun.h"

#include "Exceptions.h"
#include "nvProject.h"

#include <QMetaObject>

#include <utility>

TSnapshotRun::TSnapshotRun(QObject *parent) : QObject(parent)
{
    m_wait.setSingleShot(true);
    m_wait.callOnTimeout(this, [this] { StartAttempt(); });
}

TSnapshotRun::~TSnapshotRun()
{
    Stop();
}

void TSnapshotRun::Start(TNvProject *project, const QString &backupDir, const QDateTime &time, TTidy tidy,
                         TDone done)
{
    Stop();
    project->CheckDisk();
    m_project = project;
    m_folder = project->Folder;
    m_backupDir = backupDir;
    m_time = time;
    m_tidy = std::move(tidy);
    m_done = std::move(done);
    m_attempt = 0;
    m_running = true;
    StartAttempt();
}

void TSnapshotRun::Stop()
{
    ++m_generation;
    m_wait.stop();
    m_cancel = true;
    JoinWorker();
    m_written.reset();
    m_error = nullptr;
    m_tidy = nullptr;
    m_done = nullptr;
    m_running = false;
}

void TSnapshotRun::JoinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

void TSnapshotRun::StartAttempt()
{
    ++m_attempt;
    m_cancel = false;
    m_written.reset();
    m_error = nullptr;
    const quint64 generation = m_generation;
    // The worker gets its own copies of all it reads.
    m_worker = std::thread([this, generation, folder = m_folder, backupDir = m_backupDir, time = m_time] {
        try {
            m_written = PrepareSnapshot(folder, backupDir, time, &m_cancel);
        } catch (...) {
            m_error = std::current_exception();
        }
        // Dropped by Qt when this object is gone by then.
        QMetaObject::invokeMethod(this, [this, generation] { AttemptWritten(generation); }, Qt::QueuedConnection);
    });
}

void TSnapshotRun::AttemptWritten(quint64 generation)
{
    if (generation != m_generation)
        return;
    JoinWorker();
    // Closed, replaced, saved elsewhere or locked meanwhile: this book is no
    // longer one to back up here.
    if (m_project->Folder != m_folder || m_project->WriteBlocked()) {
        Stop();
        return;
    }
    // This attempt's outcome, taken whatever comes of it: a snapshot not
    // placed goes (and its part file with it) before any next attempt.
    std::optional<TPreparedSnapshot> written = std::exchange(m_written, std::nullopt);
    const std::exception_ptr error = std::exchange(m_error, nullptr);
    QString path;
    try {
        if (error)
            std::rethrow_exception(error);
        path = PlaceSnapshot(*written, m_project);
        written.reset();
    } catch (const ENvBackupOvertaken &) {
        // The writer saved while the files were read: not a failed attempt,
        // so typing through a long backup never ends it with an error.
        --m_attempt;
        m_wait.start(400);
        return;
    } catch (const Exception &e) {
        if (SnapshotAttemptIsWorthRepeating(e, m_attempt, m_project)) {
            m_wait.start(400 * m_attempt);
            return;
        }
        Finish(QString(), std::current_exception());
        return;
    } catch (...) {
        Finish(QString(), std::current_exception());
        return;
    }
    // The snapshot is in place: from here on nothing is tried again.
    try {
        m_project->CheckDisk();
    } catch (...) {
        Finish(QString(), std::current_exception());
        return;
    }
    if (m_tidy)
        StartTidy(path);
    else
        Finish(path, nullptr);
}

void TSnapshotRun::StartTidy(const QString &zipPath)
{
    m_error = nullptr;
    const quint64 generation = m_generation;
    m_worker = std::thread([this, generation, tidy = m_tidy, zipPath] {
        try {
            tidy();
        } catch (...) {
            m_error = std::current_exception();
        }
        QMetaObject::invokeMethod(this, [this, generation, zipPath] { TidyDone(generation, zipPath); },
                                  Qt::QueuedConnection);
    });
}

void TSnapshotRun::TidyDone(quint64 generation, const QString &zipPath)
{
    if (generation != m_generation)
        return;
    JoinWorker();
    const std::exception_ptr error = std::exchange(m_error, nullptr);
    Finish(error ? QString() : zipPath, error);
}

void TSnapshotRun::Finish(const QString &zipPath, std::exception_ptr error)
{
    const TDone done = std::move(m_done);
    m_done = nullptr;
    m_running = false;
    if (done)
        done(zipPath, error);
}
