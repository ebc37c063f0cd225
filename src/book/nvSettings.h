// Where the user's own settings live. The settings folder also holds the
// per-book session locks and the lock that guards their upkeep.
#pragma once

#include <QString>

#include <array>
#include <memory>

class TLocalFileLock;

// The settings folder, without a trailing "/": the user's application data
// folder + "/Amblet".
QString SettingsFolder();

// Points SettingsFolder at another folder (for tests); an empty folder
// restores the user's own.
void SetSettingsFolderForTesting(const QString &folder);

// The user's Documents folder, and the configuration folder where the
// oldest settings file lies ($XDG_CONFIG_HOME, else ~/.config). Tests point
// them elsewhere; an empty folder restores the user's own.
QString DocumentsFolder();
void SetDocumentsFolderForTesting(const QString &folder);
QString ConfigFolder();
void SetConfigFolderForTesting(const QString &folder);

// Documents + "/Amblet Backups".
QString DefaultBackupFolder();

enum TOverviewIconScheme {
    oisBlueGold,
    oisPurpleRed,
    oisTealPlum,
};

inline constexpr std::array<int, 7> BackupLimitChoices = {5, 10, 20, 30, 50, 100, 0};
inline const std::array<QString, 3> OverviewIconSchemeNames = {
    QStringLiteral("Blue and gold"), QStringLiteral("Purple and red"), QStringLiteral("Teal and plum")};
inline constexpr std::array<int, 8> ZoomSteps = {75, 100, 125, 150, 175, 200, 250, 300};
inline constexpr std::array<int, 6> OverviewZoomSteps = {100, 110, 120, 130, 140, 150};
inline constexpr std::array<int, 5> IdleCloseChoices = {0, 15, 30, 60, 120};

// The user's settings in "Settings.ini". Every window is a process of its
// own; all of them read the file, but only the one that holds the settings
// lock writes it, so a second window never overwrites the first one's
// changes.
class TAppSettings
{
public:
    TAppSettings();
    ~TAppSettings();
    TAppSettings(const TAppSettings &) = delete;
    TAppSettings &operator=(const TAppSettings &) = delete;

    std::unique_ptr<TLocalFileLock> SettingsLock;
    bool HistoryEnabled = false;
    bool BackupOnOpen = true;
    QString BackupFolder;
    int BackupKeep = 20;
    TOverviewIconScheme OverviewIconScheme = oisBlueGold;
    int Paper = 0;
    QString LastBook;
    std::array<QString, 7> RecentBooks; // entries 1 to 6; 1 is the most recent
    bool SpellAsYouType = true;
    bool GrammarCheck = false;
    bool AutoCorrect = false;
    bool SmartQuotes = false;
    bool SmartDashes = false;
    bool ShowMarks = false;
    bool ShowNotes = true;
    bool NotesExpanded = false;
    int DayStartHour = 0;
    bool BelowZero = true;
    int Zoom = 100;
    int OverviewWidth = 0;
    int NotesWidth = 0;
    int WindowLeft = 0;
    int WindowTop = 0;
    int WindowWidth = 0;
    int WindowHeight = 0;
    bool WindowMaximized = false;
    int OverviewZoom = 100;
    int IdleCloseMinutes = 0;

    // True while this process holds the settings lock.
    bool GetCanPersist() const;
    bool CanPersist() const { return GetCanPersist(); }

    QString FileName() const;

    // Takes the settings lock on the first call (going on without it when
    // another process holds it), then reads "Settings.ini", or failing that
    // an earlier product's file, or the oldest file's last book. Raises when
    // the folder cannot be made or the file cannot be read.
    void Load();
    // Rewrites "Settings.ini" atomically, keeping what this program does not
    // know; nothing at all without the lock. On failure the old file stays.
    void Save();

    void RememberRecentBook(const QString &path);
    void ClearRecentBooks();

    // The folder for every book's backups.
    QString BackupFolderFor(const QString &bookPath) const;
    // The book's own backup folder of the earlier layout.
    QString OldBackupFolderFor(const QString &bookPath) const;
};
