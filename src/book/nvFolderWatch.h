// Tells whether anything but this process's own writes has touched the live
// files of a book folder since its files were last compared with the book's
// disk state, so that the comparison, which reads the whole folder, is made
// only when something may have changed. The book folder and its "content",
// "notes" and "pictures" folders are watched with the kernel's change
// notices (inotify); the program announces the renames and deletions it is
// about to make, and every other change of a live file, a storage folder or
// the book folder itself means the folder must be compared again.
//
// Where notices cannot be trusted the watch stays unsure and every check
// compares the whole folder, as before: file systems that others can change
// without this kernel's knowledge (network and FUSE file systems), a book
// with a file that also has a name outside the book (a hard link, through
// which it could be written unseen), a lost notice, or no notices at all.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class TFolderWatch
{
public:
    TFolderWatch() = default;
    ~TFolderWatch();
    TFolderWatch(const TFolderWatch &) = delete;
    TFolderWatch &operator=(const TFolderWatch &) = delete;

    // True only when folder is watched and nothing but announced changes
    // has happened in it since Checking(folder).
    bool Quiet(const QString &folder);
    // A comparison of the whole folder begins now: whatever happens from
    // here on is watched. Call right before reading the folder.
    void Checking(const QString &folder);
    // The comparison failed, or found a file with a second name (no notice
    // would come of a write through that name): the watch cannot vouch for
    // the folder until the next Checking.
    void Distrust();
    // This process is about to rename the file from over the file to, or to
    // delete the file at path (paths inside the watched folder).
    void ExpectRename(const QString &from, const QString &to);
    void ExpectDelete(const QString &path);
    void Stop();
    // Comparisons of the whole folder begun so far.
    qint64 Checkings() const { return m_checkings; }

    // Turns the watching off (false) in this process, so that every check
    // compares the whole folder: for tests of that road.
    static void SetEnabledForTesting(bool enabled);

private:
    // Reads the notices that have come in; false when one could have
    // changed what the folder holds.
    void Drain();
    bool Arm(const QString &folder);
    QString RelativeOf(const QString &path) const;

    int m_fd = -1;
    QString m_folder;        // the folder armed for, as the book names it
    quint64 m_device = 0;    // what the folder's path led to when armed
    quint64 m_inode = 0;
    bool m_sure = false;     // armed, and nothing unexpected since Checking
    bool m_rearm = false;    // a storage folder came or went, or a watch ended
    qint64 m_checkings = 0;
    QHash<int, QString> m_prefixes;         // watch -> "", "content/", ...
    QHash<QString, QString> m_renames;      // relative temporary -> relative target
    QHash<quint32, QString> m_moving;       // cookie of an announced rename -> target
    QHash<QString, int> m_deletes;          // relative path -> deletions announced
};
