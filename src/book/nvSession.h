// Keeps a book from being open twice. Within this computer a process holds
// an exclusive flock on a lock file named after the book folder's device and
// inode numbers (in "Session Locks" of the settings folder); the system frees
// it when the process ends. Across computers that share the folder, the
// marker ".tmb-session" in the book folder says the book is open somewhere:
// a marker naming this computer is replaced at once (this process already
// holds the lock), one naming another computer only when the writer agrees.
#pragma once

#include "Exceptions.h"

#include <QString>

#include <functional>

// Asked with the book folder before another session's marker is removed:
// True to take the book over, False to cancel.
using TSessionRecovery = std::function<bool(const QString &bookFolder)>;

// "device-inode" of the folder (links followed).
// EBookSession "Cannot identify the book folder: " + folder.
QString BookIdentity(const QString &folder);

// The folder of the per-book lock files (not created).
QString SessionLockFolder();

// Deletes lock files that no process holds. Never raises.
void CleanSessionLocks();

// True when another process of this computer has the book open; pid is then
// the process number its marker names (0 when unknown). Never raises.
bool BookOpenOnThisMac(const QString &folder, int &pid);

// An exclusive, non-blocking flock held on one file for the object's life.
class TLocalFileLock
{
public:
    explicit TLocalFileLock(const QString &path);
    ~TLocalFileLock();
    TLocalFileLock(const TLocalFileLock &) = delete;
    TLocalFileLock &operator=(const TLocalFileLock &) = delete;

    bool Acquired() const { return m_lockFd != -1; }
    int LockFd() const { return m_lockFd; }

private:
    int m_lockFd = -1;
};

// The session of one open book: its lock and its marker.
class TBookSession
{
public:
    // Takes the book's lock and creates its marker. Raises EBookSession, or
    // EBookSessionCancelled when recovery answers False.
    explicit TBookSession(const QString &folder, const TSessionRecovery &recovery = {});
    // Deletes the marker while it is still this session's, releases the
    // lock and cleans stale locks. Never raises.
    ~TBookSession();
    TBookSession(const TBookSession &) = delete;
    TBookSession &operator=(const TBookSession &) = delete;

    // Raises EBookSession unless the marker, the lock and the folder are
    // still this session's.
    void CheckOwnership() const;

    int LockFd() const { return m_lockFd; }
    const QString &MarkerPath() const { return m_markerPath; }
    const QString &MarkerText() const { return m_markerText; }
    const QString &BookFolder() const { return m_bookFolder; }
    const QString &Identity() const { return m_identity; }
    // "{8-4-4-4-12}" in upper case; the marker's first line.
    const QString &SessionId() const { return m_sessionId; }
    bool OwnsMarker() const { return m_ownsMarker; }

private:
    void Release() noexcept;

    int m_lockFd = -1;
    QString m_markerPath;
    QString m_markerText;
    QString m_bookFolder;
    QString m_identity;
    QString m_sessionId;
    bool m_ownsMarker = false;
};
