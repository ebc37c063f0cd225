/*
 * Keeps the user's settings in Settings.ini and works out the settings, documents, configuration
 * and backup folders. Load takes the settings lock on its first call, then reads the first
 * settings file it finds and brings several numbers into range. Save writes only while that lock
 * is held, so of two running copies only the one that got the lock changes the file; Load must
 * therefore come first. Save starts from the text on disk, sets its own keys and puts the result
 * in place through a temporary file. Static override strings, when not empty, replace the usual
 * folders.
 */
#include "nvSettings.h"

#include "nvBackup.h"
#include "nvIniFile.h"
#include "nvProject.h"
#include "nvSafeFile.h"
#include "nvSession.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

QString &SettingsFolderOverride()
{
    static QString folder;
    return folder;
}

} // namespace

QString SettingsFolder()
{
    const QString &override = SettingsFolderOverride();
    if (!override.isEmpty())
        return override;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Amblet");
}

void SetSettingsFolderForTesting(const QString &folder)
{
    QString trimmed = folder;
    // "/tmp/x//" becomes "/tmp/x", while "/" stays. Load takes the parent with QFileInfo::path,
    // which would give the folder itself if a slash were left at the end.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    SettingsFolderOverride() = trimmed;
}

// ---------------------------------------------------------------------------
// The user's settings

namespace {

QString &DocumentsOverride()
{
    static QString folder;
    return folder;
}

QString &ConfigOverride()
{
    static QString folder;
    return folder;
}

QString WithoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Absolute, with "." and ".." resolved and symbolic links left as they are.
QString ExpandedPath(const QString &path)
{
    // The path need not exist: from "/home/a", "../b/./c" becomes "/home/b/c".
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString EarlierBackupFolder()
{
    return DocumentsFolder() + QStringLiteral("/Pellanor Backups");
}

// Larger files are not settings of ours; reading them would only cost time.
constexpr qint64 MaxSettingsFileSize = qint64(16) << 20;

QString ReadSettingsText(const QString &path)
{
    // Exactly 16777216 bytes are still read. A larger file counts as empty, so Load uses its
    // fallback values and Save writes a file with its own keys alone.
    const QFileInfo info(path);
    if (info.isFile() && info.size() > MaxSettingsFileSize)
        return QString();
    return ReadFileUTF8(path);
}

// Load and Save share these section names, so a value is read back from where it was written.
const QString General = QStringLiteral("General");
const QString History = QStringLiteral("History");
const QString Backups = QStringLiteral("Backups");
const QString Appearance = QStringLiteral("Appearance");
const QString Recent = QStringLiteral("RecentBooks");
const QString Writing = QStringLiteral("Writing");
const QString Today = QStringLiteral("Today");
const QString Saving = QStringLiteral("Saving");
const QString Window = QStringLiteral("Window");

} // namespace

QString DocumentsFolder()
{
    if (!DocumentsOverride().isEmpty())
        return DocumentsOverride();
    return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void SetDocumentsFolderForTesting(const QString &folder)
{
    DocumentsOverride() = WithoutTrailingSlash(folder);
}

QString ConfigFolder()
{
    if (!ConfigOverride().isEmpty())
        return ConfigOverride();
    // An empty variable counts as unset and leads to .config in the home folder.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return WithoutTrailingSlash(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

void SetConfigFolderForTesting(const QString &folder)
{
    ConfigOverride() = WithoutTrailingSlash(folder);
}

QString DefaultBackupFolder()
{
    return DocumentsFolder() + QStringLiteral("/Amblet Backups");
}

// Defined here, where TLocalFileLock is a complete type, as destroying SettingsLock needs.
TAppSettings::TAppSettings() = default;
TAppSettings::~TAppSettings() = default;

// False before the first Load, and when another process has the lock.
bool TAppSettings::GetCanPersist() const
{
    return SettingsLock && SettingsLock->Acquired();
}

QString TAppSettings::FileName() const
{
    return SettingsFolder() + QStringLiteral("/Settings.ini");
}

void TAppSettings::Load()
{
    const QString folder = SettingsFolder();
    // Tried once per object: a lock that was busy is not tried again by a later Load. Settings are
    // read all the same, but Save then does nothing. The folder comes first because opening the
    // lock file does not create it.
    if (!SettingsLock) {
        EnsureDir(folder);
        SettingsLock = std::make_unique<TLocalFileLock>(folder + QStringLiteral("/.settings.lock"));
    }
    ClearRecentBooks();

    QString chosen;
    const QString parent = QFileInfo(folder).path();
    // The first file that exists wins. The other two lie in sibling folders and are only read:
    // Save writes to FileName, so after a first save that file is the one found.
    for (const QString &candidate : {FileName(), parent + QStringLiteral("/Pellanor/Settings.ini"),
                                     parent + QStringLiteral("/Folaria/Settings.ini")}) {
        if (QFileInfo(candidate).isFile()) {
            chosen = candidate;
            break;
        }
    }
    // The file looked for here gives just LastBook; the other settings keep the values they have.
    if (chosen.isEmpty()) {
        const QString oldest = ConfigFolder() + QStringLiteral("/Amblet.cfg");
        if (QFileInfo(oldest).isFile())
            LastBook = TIniFile(ReadSettingsText(oldest)).ReadString(General, QStringLiteral("LastBook"), QString());
        return;
    }

    const TIniFile ini(ReadSettingsText(chosen));
    // The present value is the fallback, so a key that is absent leaves the field alone. Paper,
    // the icon scheme and NotesExpanded instead fall back to fixed values.
    HistoryEnabled = ini.ReadBool(History, QStringLiteral("Enabled"), HistoryEnabled);
    BackupOnOpen = ini.ReadBool(Backups, QStringLiteral("BackupOnOpen"), BackupOnOpen);
    BackupFolder = ini.ReadString(Backups, QStringLiteral("Folder"), BackupFolder);
    if (WithoutTrailingSlash(BackupFolder.trimmed()) == EarlierBackupFolder())
        BackupFolder.clear();
    BackupKeep = std::max(0, ini.ReadInteger(Backups, QStringLiteral("Keep"), BackupKeep));
    Paper = ini.ReadString(Appearance, QStringLiteral("Paper"), QStringLiteral("white")) == QStringLiteral("cream")
                ? 1
                : 0;
    const QString scheme = ini.ReadString(Appearance, QStringLiteral("OverviewIconScheme"), QStringLiteral("blue-gold"));
    OverviewIconScheme = scheme == QStringLiteral("purple-red")  ? oisPurpleRed
                         : scheme == QStringLiteral("teal-plum") ? oisTealPlum
                                                                 : oisBlueGold;
    LastBook = ini.ReadString(General, QStringLiteral("LastBook"), LastBook);
    // Each call puts its book first, so reading runs from 6 down to 1 to leave Book1 in front.
    // Empty entries are skipped, so Book1 and Book3 alone end up in places 1 and 2.
    for (int n = 6; n >= 1; --n)
        RememberRecentBook(ini.ReadString(Recent, QStringLiteral("Book%1").arg(n), QString()));
    SpellAsYouType = ini.ReadBool(Writing, QStringLiteral("SpellAsYouType"), SpellAsYouType);
    GrammarCheck = ini.ReadBool(Writing, QStringLiteral("GrammarCheck"), GrammarCheck);
    AutoCorrect = ini.ReadBool(Writing, QStringLiteral("AutoCorrect"), AutoCorrect);
    SmartQuotes = ini.ReadBool(Writing, QStringLiteral("SmartQuotes"), SmartQuotes);
    SmartDashes = ini.ReadBool(Writing, QStringLiteral("SmartDashes"), SmartDashes);
    ShowMarks = ini.ReadBool(Appearance, QStringLiteral("ShowMarks"), ShowMarks);
    ShowNotes = ini.ReadBool(Appearance, QStringLiteral("ShowNotes"), ShowNotes);
    // Needs ShowNotes read first: hidden notes are never loaded as expanded.
    NotesExpanded = ShowNotes && ini.ReadBool(Appearance, QStringLiteral("NotesExpanded"), false);
    // A stored 9 becomes 6 and -1 becomes 0.
    DayStartHour = std::clamp(ini.ReadInteger(Today, QStringLiteral("DayStartHour"), DayStartHour), 0, 6);
    BelowZero = ini.ReadBool(Today, QStringLiteral("BelowZero"), BelowZero);
    IdleCloseMinutes = std::max(0, ini.ReadInteger(Saving, QStringLiteral("IdleCloseMinutes"), IdleCloseMinutes));
    // Held between the first and last step; a value between two steps is kept as it is.
    Zoom = std::clamp(ini.ReadInteger(Appearance, QStringLiteral("Zoom"), Zoom), ZoomSteps.front(), ZoomSteps.back());
    OverviewWidth = std::max(0, ini.ReadInteger(Appearance, QStringLiteral("OverviewWidth"), OverviewWidth));
    NotesWidth = std::max(0, ini.ReadInteger(Appearance, QStringLiteral("NotesWidth"), NotesWidth));
    WindowLeft = ini.ReadInteger(Window, QStringLiteral("Left"), WindowLeft);
    WindowTop = ini.ReadInteger(Window, QStringLiteral("Top"), WindowTop);
    WindowWidth = ini.ReadInteger(Window, QStringLiteral("Width"), WindowWidth);
    WindowHeight = ini.ReadInteger(Window, QStringLiteral("Height"), WindowHeight);
    WindowMaximized = ini.ReadBool(Window, QStringLiteral("Maximized"), WindowMaximized);
    OverviewZoom = std::clamp(ini.ReadInteger(Appearance, QStringLiteral("OverviewZoom"), OverviewZoom),
                              OverviewZoomSteps.front(), OverviewZoomSteps.back());
}

void TAppSettings::Save()
{
    if (!GetCanPersist())
        return;
    EnsureDir(SettingsFolder());
    const QString target = FileName();
    // Lies in the same folder as the target, since a file can be renamed into place only within
    // one file system.
    const QString temporary = target + QLatin1Char('-') + NewNodeId() + QStringLiteral(".tmp");
    try {
        // Starting from the present file keeps sections and keys that Save does not touch.
        TIniFile ini(QFileInfo(target).isFile() ? ReadSettingsText(target) : QString());
        ini.DeleteKey(Saving, QStringLiteral("AutosaveSeconds"));
        ini.WriteBool(History, QStringLiteral("Enabled"), HistoryEnabled);
        ini.WriteBool(Backups, QStringLiteral("BackupOnOpen"), BackupOnOpen);
        ini.WriteString(Backups, QStringLiteral("Folder"), BackupFolder);
        ini.WriteInteger(Backups, QStringLiteral("Keep"), BackupKeep);
        ini.WriteString(Appearance, QStringLiteral("Paper"), Paper == 1 ? QStringLiteral("cream") : QStringLiteral("white"));
        ini.DeleteKey(Appearance, QStringLiteral("Zoom"));
        ini.WriteString(General, QStringLiteral("LastBook"), LastBook);
        // Clears old BookN keys, which would otherwise survive when the list has become shorter.
        ini.EraseSection(Recent);
        for (int n = 1; n <= 6; ++n)
            if (!RecentBooks[n].isEmpty())
                ini.WriteString(Recent, QStringLiteral("Book%1").arg(n), RecentBooks[n]);
        ini.WriteBool(Writing, QStringLiteral("SpellAsYouType"), SpellAsYouType);
        ini.WriteBool(Writing, QStringLiteral("GrammarCheck"), GrammarCheck);
        ini.WriteBool(Writing, QStringLiteral("AutoCorrect"), AutoCorrect);
        ini.WriteBool(Writing, QStringLiteral("SmartQuotes"), SmartQuotes);
        ini.WriteBool(Writing, QStringLiteral("SmartDashes"), SmartDashes);
        ini.WriteBool(Appearance, QStringLiteral("ShowMarks"), ShowMarks);
        ini.WriteBool(Appearance, QStringLiteral("ShowNotes"), ShowNotes);
        ini.WriteBool(Appearance, QStringLiteral("NotesExpanded"), NotesExpanded);
        ini.WriteInteger(Today, QStringLiteral("DayStartHour"), DayStartHour);
        ini.WriteBool(Today, QStringLiteral("BelowZero"), BelowZero);
        ini.WriteInteger(Saving, QStringLiteral("IdleCloseMinutes"), IdleCloseMinutes);
        ini.WriteInteger(Appearance, QStringLiteral("Zoom"), Zoom);
        // Indexed by the enum's number, so the order must match it; the words are those Load
        // compares. The clamp below keeps the index within the three entries.
        static const QString SchemeWords[] = {QStringLiteral("blue-gold"), QStringLiteral("purple-red"),
                                              QStringLiteral("teal-plum")};
        ini.WriteString(Appearance, QStringLiteral("OverviewIconScheme"),
                        SchemeWords[std::clamp(int(OverviewIconScheme), 0, 2)]);
        ini.WriteInteger(Appearance, QStringLiteral("OverviewZoom"), OverviewZoom);
        ini.WriteInteger(Appearance, QStringLiteral("OverviewWidth"), OverviewWidth);
        ini.WriteInteger(Appearance, QStringLiteral("NotesWidth"), NotesWidth);
        ini.WriteInteger(Window, QStringLiteral("Left"), WindowLeft);
        ini.WriteInteger(Window, QStringLiteral("Top"), WindowTop);
        ini.WriteInteger(Window, QStringLiteral("Width"), WindowWidth);
        ini.WriteInteger(Window, QStringLiteral("Height"), WindowHeight);
        ini.WriteBool(Window, QStringLiteral("Maximized"), WindowMaximized);

        TPlainFileStream file = TPlainFileStream::CreateNew(temporary);
        file.Write(ini.ToText().toUtf8());
        // The data must reach the disk before the replacement; otherwise a power failure could
        // leave the settings name on an empty or partial file.
        FsyncStream(file);
        file.Close();
        AtomicReplaceFile(temporary, target);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    QFile::remove(temporary);
}

void TAppSettings::RememberRecentBook(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString p = WithoutTrailingSlash(ExpandedPath(path));
    // Place 6 also serves for a book not found: the shift then drops the last one. With A, B, C in
    // the list, remembering C stops at 3, moves B to 3 and A to 2, and puts C first, so no book is
    // listed twice.
    int index = 6;
    for (int k = 1; k <= 6; ++k) {
        if (!RecentBooks[k].isEmpty() && RecentBooks[k] == p) {
            index = k;
            break;
        }
    }
    // Runs downwards so that each entry is copied before it is overwritten.
    for (int k = index - 1; k >= 1; --k)
        RecentBooks[k + 1] = RecentBooks[k];
    RecentBooks[1] = p;
}

void TAppSettings::ClearRecentBooks()
{
    for (QString &entry : RecentBooks)
        entry.clear();
}

// The book does not matter: all books share one folder.
QString TAppSettings::BackupFolderFor(const QString &) const
{
    if (BackupFolder.trimmed().isEmpty())
        return DefaultBackupFolder();
    return WithoutTrailingSlash(BackupFolder);
}

QString TAppSettings::OldBackupFolderFor(const QString &bookPath) const
{
    QString absolute = ExpandedPath(bookPath);
    // ExpandedPath removes a final slash, and the digest covers the exact text, so the slash is
    // put back: "/a/Book" and "/a/Book/" give different folders.
    if (bookPath.endsWith(QLatin1Char('/')) && !absolute.endsWith(QLatin1Char('/')))
        absolute += QLatin1Char('/');
    // MD5 serves here only to shorten the path to a fixed name part: its first 12 hex digits tell
    // apart books of the same name in different folders.
    const QByteArray digest = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Md5).toHex();
    return BackupFolderFor(bookPath) + QLatin1Char('/') + ProjectBaseName(bookPath) + QLatin1Char('-')
           + QString::fromLatin1(digest.left(12));
}
