// The one way a file of a book is written. The file on disk must still be
// what this book object last read or wrote there; the new bytes go to a
// temporary file beside it, are flushed, and replace it by a rename. During a
// save the temporary files are only prepared and are put in place together
// once every writer has succeeded. Any sign of another program's hand (a
// changed, new or missing file, or a session that is no longer ours)
// suspends saving for the rest of the session.
#include "nvProject.h"

#include "nvDiskState.h"
#include "nvSafeFile.h"
#include "nvSession.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString SuspendedTail =
    QStringLiteral("Saving, backups and history are suspended. Your open text remains in memory. "
                   "Use File > Save As to keep your work.");

// The first difference between what was recorded and what is there now:
// recorded files gone or changed first, then files that are new.
QString FirstDifference(const TDiskStateList &recorded, const TDiskStateList &fresh)
{
    for (int i = 0; i < recorded.Count(); ++i) {
        const QString path = recorded.Name(i);
        if (fresh.IndexOfName(path) < 0)
            return QStringLiteral("Outside change: missing file ") + path;
        if (fresh.ValueOf(path) != recorded.Value(i))
            return QStringLiteral("Outside change: modified file ") + path;
    }
    for (int i = 0; i < fresh.Count(); ++i) {
        const QString path = fresh.Name(i);
        if (recorded.IndexOfName(path) < 0)
            return QStringLiteral("Outside change: new file ") + path;
    }
    return QStringLiteral("Files in this book have changed outside Amblet.");
}

QString MessageOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// The path relative to the book folder. Only files of this book go through
// the checked writes; any other path is refused before anything is touched.
static QString RelativeBookPath(const QString &folder, const QString &path)
{
    const bool inside = !folder.isEmpty() && path.size() > folder.size() + 1 && path.startsWith(folder)
                        && path.at(folder.size()) == QLatin1Char('/');
    const QString relative = inside ? path.mid(folder.size() + 1) : QString();
    // Every part between slashes must be a name: not empty, not "." or "..".
    bool ok = !relative.isEmpty();
    qsizetype start = 0;
    while (ok && start <= relative.size()) {
        qsizetype end = relative.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = relative.size();
        const QStringView part = QStringView(relative).mid(start, end - start);
        ok = !part.isEmpty() && part != u"." && part != u"..";
        start = end + 1;
    }
    if (!ok)
        throw EInOutError(QStringLiteral("Not a file of this book: ") + path);
    return relative;
}

void TNvProject::CheckDisk()
{
    if (SavingSuspended)
        throw ENvProject(QStringLiteral("Saving is suspended: ") + SuspendReason + QLatin1Char('\n')
                         + QStringLiteral("Export or copy any unsaved work before closing and reopening."));
    if (Folder.isEmpty() || !Session)
        throw ENvProject(QStringLiteral("No protected book session"));
    try {
        Session->CheckOwnership();
        if (!Watch.Quiet(Folder)) {
            Watch.Checking(Folder);
            TDiskStateList fresh;
            bool hardLinked = false;
            if (!CaptureMatches(Folder, DiskState, fresh, &StatCache, &hardLinked))
                throw ENvProject(FirstDifference(DiskState, fresh));
            if (hardLinked)
                Watch.Distrust();
        }
        Session->CheckOwnership();
    } catch (const std::exception &e) {
        // Only a comparison that found the folder as recorded lets the watch
        // vouch for it.
        Watch.Distrust();
        SavingSuspended = true;
        SuspendReason = MessageOf(e);
        throw ENvProject(SuspendReason + QLatin1Char('\n') + SuspendedTail);
    }
}

void TNvProject::CheckExpectedFile(const QString &path)
{
    const QString relative = RelativeBookPath(Folder, path);
    try {
        if (!Session)
            throw ENvProject(QStringLiteral("No protected book session"));
        Session->CheckOwnership();
        if (SavingSuspended || DiskState.ValueOf(relative) != DiskFileSignature(path, &StatCache))
            throw ENvProject(QStringLiteral("Outside change detected: ") + relative);
    } catch (const std::exception &e) {
        if (!SavingSuspended)
            SuspendReason = MessageOf(e);
        SavingSuspended = true;
        throw;
    }
}

void TNvProject::RecordFile(const QString &path, const QString &signature)
{
    const QString relative = RelativeBookPath(Folder, path);
    DiskState.SetValue(relative, signature);
    // A file written for an item the book may no longer hold by the next
    // sweep (or never held) is one the sweep must look at.
    const qsizetype slash = relative.indexOf(QLatin1Char('/'));
    if (!signature.isEmpty() && slash > 0) {
        const QString name = relative.mid(slash + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        m_sweepCandidates.insert(dot < 0 ? name : name.left(dot));
    }
}

void TNvProject::WriteCheckedStream(const QString &path, const QByteArray &stream)
{
    writeChecked(path, stream, QString());
}

void TNvProject::writeChecked(const QString &path, const QByteArray &stream, QString signature)
{
    CheckExpectedFile(path);
    const QString temporary = path + QLatin1Char('-') + NewNodeId() + QStringLiteral(".tmp");
    bool queued = false;
    try {
        TPlainFileStream file = TPlainFileStream::CreateNew(temporary);
        file.Write(stream);
        if (signature.isEmpty())
            signature = StreamSignature(stream);
        if (SaveInProgress) {
            // Flushed when the commit reads it back, before any rename; the
            // disk can start on it now, alongside the files still to come.
            StartWriteback(file);
            file.Close();
            PreparedFiles.append({temporary, path, signature, stream});
            queued = true;
            return;
        }
        try {
            FsyncStream(file);
        } catch (const EInOutError &) {
            throw EInOutError(QStringLiteral("Could not flush ") + temporary);
        }
        StatCache.NoteWritten(temporary, DescriptorIdentity(file.Handle()), signature);
        file.Close();
        CheckExpectedFile(path);
        // The folder is flushed after the new signature is recorded, so a
        // failing flush cannot leave our own file looking like an outside change.
        TFolderFlushBatch batch;
        Watch.ExpectRename(temporary, path);
        AtomicReplaceFile(temporary, path, batch);
        StatCache.NoteRenamed(temporary, path);
        RecordFile(path, signature);
        batch.Flush();
    } catch (...) {
        if (!queued) {
            QFile::remove(temporary);
            StatCache.ForgetWritten(temporary);
        }
        throw;
    }
}

void TNvProject::WriteCheckedText(const QString &path, const QByteArray &data)
{
    WriteCheckedStream(path, data);
}

void TNvProject::CopyCheckedPicture(const QString &source, const QString &dest)
{
    CheckDisk();
    // Only a regular file is read: a pipe or a device would never end.
    if (!QFileInfo(source).isFile())
        throw EFOpenError(QStringLiteral("Unable to open file \"%1\"").arg(source));
    WriteCheckedStream(dest, ReadFileToMemory(source));
}

void TNvProject::SavedFlag(bool &flag)
{
    if (!SaveInProgress)
        flag = false;
    else if (flag)
        DirtyFlagsToClear.append(&flag);
}

void TNvProject::CommitPreparedFiles()
{
    CheckDisk();
    // Reading each file back proves what it holds and flushes it: every
    // file is on the disk before the first one replaces its target.
    for (const TPreparedFile &file : std::as_const(PreparedFiles)) {
        TStatIdentity identity;
        if (!FlushedFileHolds(file.TempPath, file.Bytes, identity))
            throw EWriteError(QStringLiteral("Save failed"));
        StatCache.NoteWritten(file.TempPath, identity, file.Signature);
    }
    TFolderFlushBatch batch;
    for (TPreparedFile &file : PreparedFiles) {
        CheckExpectedFile(file.Path);
        Watch.ExpectRename(file.TempPath, file.Path);
        AtomicReplaceFile(file.TempPath, file.Path, batch);
        StatCache.NoteRenamed(file.TempPath, file.Path);
        file.TempPath.clear();
        RecordFile(file.Path, file.Signature);
    }
    batch.Flush();
}

bool TNvProject::IsModified() const
{
    if (Modified || PlanningDirty || PublicationDirty || RegisterDirty || SceneDetailsDirty)
        return true;
    for (const TNvNode *node : m_dirtyItems)
        if ((node->TextDirty || node->NotesDirty) && inTrees(node))
            return true;
    return false;
}
