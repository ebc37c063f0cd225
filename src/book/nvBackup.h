// Backups of a book: a snapshot is one ZIP file holding every file of the
// book folder, written beside its final name, read back and compared byte by
// byte with what was meant to be written, and only then put in place. All
// books share one backup folder; a snapshot's name carries the book's base
// name and the time. Two books whose folders share a name therefore share
// names too, so each snapshot also records in its archive comment which book
// folder it was taken of, and listing, pruning and moving pass over the
// snapshots of another book: one whose record names a folder that still
// holds a book. A record naming a folder with no book in it any more is this
// book's from before it was moved or renamed. Snapshots without a record
// (older ones) go by their name alone.
#pragma once

#include "Exceptions.h"
#include "ZipArchive.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <utility>

class TNvProject;

// The last name of a book folder's path without its extension.
QString ProjectBaseName(const QString &path);

// base + " " + "yyyy-mm-dd hh.nn.ss" + ".zip".
QString SnapshotFileName(const QString &base, const QDateTime &time);

// True, with the time, when the last name of fileName is a snapshot name of
// base (also the two older forms); False and an invalid time otherwise.
bool TryParseSnapshotTime(const QString &fileName, const QString &base, QDateTime &time);

// The book folder a snapshot records, as written into its archive comment.
QString SnapshotBookRecord(const QString &bookFolder);

// Full paths of base's snapshots in dir, newest first. Damaged archives are
// passed over. With a book folder, so are snapshots that record another
// book still in its folder.
void ListSnapshots(const QString &dir, const QString &base, QStringList &list,
                   const QString &bookFolder = QString());

// Deletes all but the newest keep snapshots (keep 0 or less deletes none);
// the result counts the files deleted. Another book's snapshots are never
// listed, so never deleted.
int PruneSnapshots(const QString &dir, const QString &base, int keep, const QString &bookFolder = QString());

// Moves base's snapshots from oldDir to newDir under current names, then
// removes oldDir when nothing else is left in it. Snapshots that record
// another book stay where they are. EInOutError when newDir cannot be made.
int MoveOldSnapshots(const QString &oldDir, const QString &newDir, const QString &base,
                     const QString &bookFolder = QString());

// True when the archive holds exactly the expected entries, in order, with
// their names and bytes.
bool VerifiedArchive(const QString &zipPath, const QList<ZipWriteEntry> &expected);

// Writes a checked snapshot of bookFolder into backupDir, trying up to three
// times; the result is its path. ENvBackup, the disk check's ENvProject,
// and file and ZIP errors.
QString CreateSnapshot(const QString &bookFolder, const QString &backupDir, const QDateTime &time,
                       TNvProject *project);

// A snapshot written beside its final name and read back, not yet in place.
// Its ".part" file goes with it unless it is placed.
struct TPreparedSnapshot
{
    TPreparedSnapshot() = default;
    ~TPreparedSnapshot();
    TPreparedSnapshot(TPreparedSnapshot &&other) noexcept;
    TPreparedSnapshot &operator=(TPreparedSnapshot &&other) noexcept;

    QString ZipPath;
    QString PartPath;   // emptied once placed
    bool Explicit = false;
    // Each file taken in: its path in the book folder and the signature of
    // the bytes taken.
    QList<std::pair<QString, QString>> Files;
};

// The two halves of CreateSnapshot's attempt, so that the writing, which
// reads the whole book, can run on another thread than the book's:
// PrepareSnapshot touches no book object and stops when cancel is set;
// PlaceSnapshot, on the book's thread, checks the book against the disk and
// the snapshot against the book, and puts the snapshot in place. Both raise
// as CreateSnapshot's attempt does.
TPreparedSnapshot PrepareSnapshot(const QString &bookFolder, const QString &backupDir, const QDateTime &time,
                                  const std::atomic<bool> *cancel);
QString PlaceSnapshot(TPreparedSnapshot &snapshot, TNvProject *project);
// PlaceSnapshot's refusal of a snapshot whose files the book saved anew
// while they were read; nothing is wrong with the book or the disk.
AMBLET_EXCEPTION(ENvBackupOvertaken, ENvBackup)
// Whether a failed attempt is tried again: not after the third, not for a
// missing book, not once saving is suspended.
bool SnapshotAttemptIsWorthRepeating(const std::exception &e, int attempt, const TNvProject *project);

// The safety backup taken before another session's marker is removed: a
// checked snapshot at exactly zipPath, never over an existing file.
QString CreateSessionRecoverySnapshot(const QString &bookFolder, const QString &zipPath);

// Called with the ".part" file once it is written and before it is checked,
// so that tests can damage it or take the final name; empty to remove.
void SetSnapshotWrittenHookForTesting(const std::function<void(const QString &partPath)> &hook);
