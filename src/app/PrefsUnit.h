// The Settings window: a modal dialog over the application settings and,
// on its "This book" tab, the open book's own text settings. Nothing is
// stored until OK; the application settings are then saved at once (by the
// window that holds the settings lock) and the book's settings go through
// the book's setters, to be saved with the book.
#pragma once

#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TAppSettings;
class TBreakChoice;
class TNvProject;

inline const std::array<QString, 7> LineSpacingNames = {
    QStringLiteral("1.0  (single)"), QStringLiteral("1.1"),  QStringLiteral("1.15"),
    QStringLiteral("1.25"),          QStringLiteral("1.5"),  QStringLiteral("1.75"),
    QStringLiteral("2.0  (double)")};
inline constexpr std::array<int, 7> LineSpacingChoices = {100, 110, 115, 125, 150, 175, 200};

// How the lists show their values.
QString IdleCloseCaption(int minutes);
QString BackupLimitCaption(int count);
QString DayStartCaption(int hour);
QString PercentCaption(int percent);

// What the backup folder box shows for the default folder.
inline const QString DefaultBackupFolderPlaceholder = QStringLiteral("(Documents > Amblet Backups)");

class TPrefsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TPrefsForm(QWidget *owner = nullptr);

    // Fills the controls, runs the window modally and on OK stores the
    // choices; True when OK was pressed. Project may be null or a book
    // without a folder.
    bool Execute(TAppSettings &settings, TNvProject *project);

    // The two halves of Execute.
    void Fill(const TAppSettings &settings, TNvProject *project);
    void Store(TAppSettings &settings, TNvProject *project);

    void ShowFolder(const QString &folder);
    QString ChosenFolder() const;
    void ChooseFolderButtonClick();
    void DefaultFolderButtonClick();
    void IdleCloseChanged();
    void HistoryFolderButtonClick();
    void SaveHeadingSizes(TNvProject *project);

    QTabWidget *Pages = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *OKButton = nullptr;

    // General
    QWidget *SavingGroup = nullptr;
    QLabel *SavingHeading = nullptr;
    QLabel *IdleCloseLabel1 = nullptr;
    QComboBox *IdleCloseCombo = nullptr;
    QLabel *IdleCloseLabel2 = nullptr;
    QWidget *BackupsGroup = nullptr;
    QLabel *BackupsHeading = nullptr;
    QCheckBox *BackupOnOpenCheck = nullptr;
    QLabel *BackupFolderLabel = nullptr;
    QLineEdit *BackupFolderEdit = nullptr;
    QPushButton *ChooseFolderButton = nullptr;
    QPushButton *DefaultFolderButton = nullptr;
    QLabel *BackupHintLabel = nullptr;
    QLabel *KeepLabel = nullptr;
    QComboBox *KeepCombo = nullptr;
    QWidget *TodayGroup = nullptr;
    QLabel *TodayHeading = nullptr;
    QLabel *DayStartLabel = nullptr;
    QComboBox *DayStartCombo = nullptr;
    QCheckBox *BelowZeroCheck = nullptr;

    // History
    QWidget *HistoryGroup = nullptr;
    QLabel *HistoryHeading = nullptr;
    QCheckBox *HistoryCheck = nullptr;
    QLabel *HistoryInfo = nullptr;
    QLabel *HistoryTiming = nullptr;
    QLabel *HistoryFolderLabel = nullptr;
    QLineEdit *HistoryFolderEdit = nullptr;
    QPushButton *HistoryFolderButton = nullptr;

    // This book
    QWidget *BookGroup = nullptr;
    QLabel *BookHeading = nullptr;
    QLabel *FontLabel = nullptr;
    QComboBox *FontCombo = nullptr;
    QLabel *SizeLabel = nullptr;
    QSpinBox *SizeSpin = nullptr;
    QLabel *SceneBreakLabel = nullptr;
    QComboBox *SceneBreakCombo = nullptr;
    QLabel *SpacingLabel = nullptr;
    QComboBox *SpacingCombo = nullptr;
    QLabel *HeadingSizeLabel = nullptr;
    QLabel *H1Label = nullptr;
    QSpinBox *H1Spin = nullptr;
    QLabel *H2Label = nullptr;
    QSpinBox *H2Spin = nullptr;
    QLabel *H3Label = nullptr;
    QSpinBox *H3Spin = nullptr;
    QLabel *BookHintLabel = nullptr;
    // Made the first time the window opens with a book.
    QLineEdit *BreakEdit = nullptr;
    TBreakChoice *BreakChoice = nullptr;

    // Appearance
    QWidget *PaperGroup = nullptr;
    QLabel *PaperHeading = nullptr;
    QLabel *PaperColourLabel = nullptr;
    QRadioButton *WhiteRadio = nullptr;
    QRadioButton *CreamRadio = nullptr;
    QLabel *OverviewSizeLabel = nullptr;
    QComboBox *OverviewSizeCombo = nullptr;
    QLabel *OverviewHintLabel = nullptr;
    QLabel *TextZoomLabel = nullptr;
    QComboBox *TextZoomCombo = nullptr;
    QLabel *TextZoomHintLabel = nullptr;
    QWidget *IconSchemeGroup = nullptr;
    QLabel *IconSchemeHeading = nullptr;
    QLabel *IconSchemeLabel = nullptr;
    QComboBox *IconSchemeCombo = nullptr;
    QLabel *IconSchemeHintLabel = nullptr;

    // Writing aids
    QWidget *WritingGroup = nullptr;
    QLabel *WritingHeading = nullptr;
    QCheckBox *SpellCheck = nullptr;
    QCheckBox *GrammarCheck = nullptr;
    QCheckBox *AutoCorrectCheck = nullptr;
    QCheckBox *SmartQuotesCheck = nullptr;
    QCheckBox *SmartDashesCheck = nullptr;
    QLabel *WritingHintLabel = nullptr;

    QFileDialog *FolderDialog = nullptr;

    // What Fill found, for Store.
    bool HasBook = false;

private:
    void BuildGeneral(QWidget *page);
    void BuildHistory(QWidget *page);
    void BuildBook(QWidget *page);
    void BuildAppearance(QWidget *page);
    void BuildWriting(QWidget *page);
    void FillLists();
    void FillBook(TNvProject *project);
    void StoreBook(TNvProject *project);
};

// The one Settings window of the program, made at start-up.
extern TPrefsForm *PrefsForm;
