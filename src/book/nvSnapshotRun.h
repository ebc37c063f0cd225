// CreateSnapshot's attempts with the reading and writing of the book's files
// on a worker thread, so that the thread that holds the book goes on with its
// events meanwhile. The worker touches no book object: it reads the folder
// and writes the ".part" file; checking the book against the disk and
// putting the snapshot in place happen on the owner's thread, between its
// events, as do the waits between attempts. An attempt that the book's own
// save overtook is tried again without counting as one of the three.
#pragma once

#include "nvBackup.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

class TNvProject;

class TSnapshotRun : public QObject
{
public:
    // Called on the owner's thread once the run ends with a snapshot in
    // place (its path) or a failure (error set).
    using TDone = std::function<void(const QString &zipPath, std::exception_ptr error)>;
    // Work on the backup folder once the snapshot is in place, run on the
    // worker; it touches no book object.
    using TTidy = std::function<void()>;

    explicit TSnapshotRun(QObject *parent = nullptr);
    ~TSnapshotRun() override;
    TSnapshotRun(const TSnapshotRun &) = delete;
    TSnapshotRun &operator=(const TSnapshotRun &) = delete;

    // Starts a snapshot of the book's folder into backupDir, stopping one
    // that runs. The book's disk check runs first, here, and raises as in
    // CreateSnapshot. Once the snapshot is in place the book's disk is
    // checked again and tidy runs; a failure of either ends the run with
    // its error. The run ends without done when, at the end of an attempt,
    // the book holds another folder or is write-blocked.
    void Start(TNvProject *project, const QString &backupDir, const QDateTime &time, TTidy tidy, TDone done);
    // While an attempt is written or the next one is waited for.
    bool Running() const { return m_running; }
    // Stops the run and waits for the worker, which stops at its next piece
    // of a file; nothing it wrote is left and done is not called.
    void Stop();

private:
    void StartAttempt();
    void AttemptWritten(quint64 generation);
    void StartTidy(const QString &zipPath);
    void TidyDone(quint64 generation, const QString &zipPath);
    void Finish(const QString &zipPath, std::exception_ptr error);
    void JoinWorker();

    TNvProject *m_project = nullptr;
    QString m_folder;
    QString m_backupDir;
    QDateTime m_time;
    TTidy m_tidy;
    TDone m_done;
    int m_attempt = 0;
    bool m_running = false;
    // Counts runs and stops, so that an attempt's late notice is dropped.
    quint64 m_generation = 0;
    QTimer m_wait;

    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    // Set by the worker before it gives notice, read after it is joined.
    std::optional<TPreparedSnapshot> m_written;
    std::exception_ptr m_error;
};
