// The daily zadadazeru history. The state file is removed before an archive
// replaces the day's one and written again only after it, so it never names
// a fingerprint that the archive of its day does not hold.
#include "nvHistory.h"

#include "ZipArchive.h"
#include "nvDiskState.h"
#include "nvDocx.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

// Holds one line, the day, a bar and the fingerprint, as in "2024-05-10|" plus 32 hex digits.
const QString StateName = QStringLiteral(".last-zadadazeru");

// Gives 32 characters for a value of any length, so joined fields cannot run together: "ab" then
// "c" differs from "a" then "bc".
QByteArray Md5Hex(const QString &value)
{
    return QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Md5).toHex();
}

QString Flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// Adds a node and then its subtree in document order, so moving, renaming or editing a node
// changes the final fingerprint.
void NodeFingerprint(const TNvNode *node, QByteArray &text)
{
    text += Md5Hex(node->Id);
    text += Md5Hex(QString::number(int(node->Kind)));
    text += Md5Hex(node->Title);
    text += Md5Hex(node->Text());
    if (node->Kind == nkPicture) {
        const QString file = node->ImageFile();
        const QFileInfo info(file);
        // Raising here stops the archive before anything is written, so a lost picture is not
        // recorded as a change.
        if (file.isEmpty() || !info.exists())
            throw EInOutError(QStringLiteral("A story picture is missing: ") + node->Title);
        // Lower case makes "a.JPG" and "a.jpg" add the same hash, that of ".jpg".
        const QString suffix = info.suffix().toLower();
        text += Md5Hex(suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        text += Md5Hex(info.size() == 0 ? QString() : DiskFileSignature(file));
    }
    // The count keeps nesting distinct: A holding B gives counts 1 and 0, while A and B side by
    // side give 0 and 0.
    text += Md5Hex(QString::number(node->GetChildCount()));
    for (const TNvNode *child : node->Children)
        NodeFingerprint(child, text);
}

// Each project setting copied here is also hashed by ZadadazeruFingerprint. A setting added only
// here would alter the document without causing a new archive. CreatedUtc stays out of the hash,
// since it differs on each run.
TNvDocxOptions HistoryOptions(const TNvProject &project, const QDateTime &when)
{
    TNvDocxOptions o = DefaultDocxOptions();
    o.ExportAll = true;
    o.CreatedUtc = when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    o.FontName = project.FontName;
    o.FontSize = project.FontSize;
    o.HeadingScales = project.HeadingScales;
    o.SceneBreakText = project.SceneBreak;
    o.LineSpacing = project.LineSpacing;
    o.PictureCaptions = project.PictureCaptions;
    o.KeepColours = project.ExportColours;
    o.TitlePage = project.TitlePage;
    return o;
}

// Removes the run's temporary files whatever happened.
struct TempFiles
{
    QString base;
    // Also runs when an exception unwinds. Names that do not exist, such as a part file already
    // moved into place, are simply not removed.
    ~TempFiles()
    {
        for (const QString &suffix : {QStringLiteral(".docx"), QStringLiteral(".docx.part"), QStringLiteral(".part")})
            QFile::remove(base + suffix);
    }
};

} // namespace

QString ZadadazeruHistoryFolder(const QString &bookPath)
{
    if (bookPath.isEmpty())
        return QString();
    QString path = bookPath;
    // Trailing slashes would hide the extension from the test below. "/books/Tale.tmblproj/"
    // becomes "/books/Tale - Zadadazeru History", and a lone "/" is kept.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QString extension = QStringLiteral(".tmblproj");
    if (path.endsWith(extension, Qt::CaseInsensitive))
        path.chop(extension.size());
    return path + QStringLiteral(" - Zadadazeru History");
}

QString ZadadazeruFingerprint(const TNvProject &project)
{
    // Changing this prefix, or the order or set of fields, makes stored fingerprints stop
    // matching, so unchanged books get archived once more.
    QByteArray text = "tmb-history-v1";
    for (const QString &value : {project.Title, project.Author, project.FontName, QString::number(project.FontSize),
                                 QString::number(project.HeadingScales[0]), QString::number(project.HeadingScales[1]),
                                 QString::number(project.HeadingScales[2]), project.SceneBreak,
                                 QString::number(project.LineSpacing), Flag(project.PictureCaptions),
                                 Flag(project.ExportColours), Flag(project.TitlePage),
                                 QString::number(project.GetChapterCount())})
        text += Md5Hex(value);
    for (const TNvNode *child : project.RootNode->Children)
        NodeFingerprint(child, text);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QString OutlineText(const TNvProject &project)
{
    QString out = project.Title + QStringLiteral("\nStory outline\n\n");
    for (const TNvNode *chapter : project.RootNode->Children) {
        // Any kind other than nkPart is labelled a chapter, and below it any kind other than
        // nkPicture a scene.
        out += (chapter->Kind == nkPart ? QStringLiteral("Part: ") : QStringLiteral("Chapter: ")) + chapter->Title
               + QLatin1Char('\n');
        for (const TNvNode *child : chapter->Children)
            out += (child->Kind == nkPicture ? QStringLiteral("    Picture: ") : QStringLiteral("    Scene: "))
                   + child->Title + QLatin1Char('\n');
    }
    return out;
}

bool CreateDailyZadadazeruArchive(TNvProject &project, const QDateTime &when, QString &archivePath)
{
    // Stays empty on every false return, and is filled only once the new ZIP is in place.
    archivePath.clear();
    if (project.Folder.isEmpty())
        return false;
    if (project.SavingSuspended)
        project.CheckDisk();
    if (project.BookLocked)
        return false;
    project.CheckDisk();
    // The history may only hold what has been saved, so unsaved edits raise instead of returning
    // false.
    if (project.IsModified())
        throw EInOutError(QStringLiteral("Save the book before archiving its zadadazeru"));

    const QString folder = ZadadazeruHistoryFolder(project.Folder);
    const QString day = when.toString(QStringLiteral("yyyy-MM-dd"));
    const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    const QString target = folder + QLatin1Char('/') + day + QStringLiteral(".zip");
    const QString statePath = folder + QLatin1Char('/') + StateName;
    const QString state = ReadFileUTF8(statePath);
    const QString fingerprint = ZadadazeruFingerprint(project);

    // 43 is 10 for the day, 1 for the bar and 32 for the fingerprint. Non-empty text of another
    // shape is ignored and an archive is written.
    if (state.size() == 43 && state[10] == u'|') {
        const QString stateDay = state.left(10);
        // Year-first dates sort as text, so "2024-05-09" is less than "2024-05-10".
        if (stateDay > day)
            return false;  // a clock set back never overwrites later history
        // The ZIP must still exist too: if it was deleted, an unchanged book is archived again
        // under today's name.
        if (state.mid(11) == fingerprint
            && QFileInfo::exists(folder + QLatin1Char('/') + stateDay + QStringLiteral(".zip")))
            return false;
    } else if (state.isEmpty() && ExportedWords(project, true) <= 0) {
        // Without a state, a book with no words starts no history. Once a state exists words are
        // not counted, so an emptied book is archived as a change.
        return false;
    }

    EnsureDir(folder);
    // Declared before the export so that a failure in any later step still cleans up. The files
    // sit in the history folder itself, beside the target they replace.
    TempFiles temp{folder + QStringLiteral("/.history-") + NewNodeId()};
    const QString docFile = temp.base + QStringLiteral(".docx");
    ExportDocx(project, docFile, HistoryOptions(project, when));

    ZipWriter zip;
    // The entry name carries the time but the ZIP name only the day, so a second changed run on
    // one day replaces the first.
    zip.add(QStringLiteral("Zadadazeru ") + stamp + QStringLiteral(".docx"), ReadFileToMemory(docFile), when);
    zip.add(QStringLiteral("Outline.txt"), OutlineText(project).toUtf8(), when);
    const QString partFile = temp.base + QStringLiteral(".part");
    {
        TPlainFileStream stream = TPlainFileStream::CreateNew(partFile);
        stream.Write(zip.toBytes());
        stream.Close();
    }
    FlushFile(partFile);
    // Compares the file on disk with the entries just added while the day's earlier ZIP and the
    // state are still untouched.
    if (!ZipArchiveMatchesFile(partFile, zip.entries()))
        throw EInOutError(QStringLiteral("The zadadazeru history ZIP is incomplete"));
    project.CheckDisk();
    if (QFileInfo::exists(statePath) && !QFile::remove(statePath))
        throw EInOutError(QStringLiteral("Could not reset the zadadazeru history state"));
    AtomicReplaceFile(partFile, target);
    archivePath = target;
    // If the run stops before this write, the next one finds no state and archives again, provided
    // the book has words.
    AtomicWriteString(statePath, (day + QLatin1Char('|') + fingerprint).toUtf8());
    return true;
}
