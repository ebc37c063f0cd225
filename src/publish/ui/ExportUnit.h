// The Export window: which chapters and scenes go out, the title, subtitle,
// series title, author and contact lines, title page, captions and colours,
// the paper size, and whether the zadadazeru, the notes or an EPUB is made.
// It writes Word documents, opens a PDF of the zadadazeru or the notes in the
// system's viewer, and on its EPUB tab makes and previews EPUB books with a
// cover, an imprint logo, a book design and front and back matter.
//
// One window serves the whole process: the main window makes it once and
// runs Execute for the open book each time. Choices that belong to the book
// are stored back into it; the main window saves the book afterwards.
#pragma once

#include "MacDisplay.h"
#include "nvDocx.h"
#include "nvEpub.h"
#include "nvPlanning.h"
#include "nvPublication.h"

#include <QColor>
#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTabWidget;
class QWidget;
class TNodeChecklist;
class TNvProject;
class TZadadazeruMemo;

struct TEpubLanguage
{
    QString Item;
    QString Code;
};
extern const TEpubLanguage EpubLanguageCodes[9];

// Where the window's own controls go for a client size: the chapters and
// scenes with their two buttons at the left, the tabs beside them, and the
// paper size, the PDF, the export and Close across the foot.
struct TExportLayout
{
    QRect IncludeLabel, IncludeList, AllButton, NoneButton, ExportPages;
    QRect PaperLabel, PaperCombo, PdfButton, ExportButton, CloseButton;
};
TExportLayout ExportWindowLayout(const QSize &client);

class TExportForm : public QDialog
{
    Q_OBJECT

public:
    explicit TExportForm(QWidget *owner = nullptr);
    ~TExportForm() override;

    // Shows the window modally for the book; True when a Word document or
    // an EPUB was saved meanwhile (SavedFileName holds the last one).
    // Errors of storing the publication settings on closing reach the caller.
    bool Execute(TNvProject &project, int fontSize, const QColor &paperColour, TPlanningStructure structure);
    // The three stages of Execute around the modal run, for tests.
    void Load(TNvProject &project, int fontSize, const QColor &paperColour, TPlanningStructure structure);
    void StoreOnClose();
    void Unload();

    TNvProject *Project = nullptr;
    std::unique_ptr<TNodeChecklist> Checklist;
    QString SavedFileName;
    TPublicationSettings Publication;  // the working copy
    bool PublicationDirty = false;
    bool SyncingMetadata = false;
    TPlanningStructure PlanningStructure = psNone;
    bool CanExport = false;
    int FontSize = 12;
    QColor PaperColour = Qt::white;

    // ---- Left column and bottom bar ----
    QLabel *IncludeLabel = nullptr;
    QListWidget *IncludeList = nullptr;
    QListWidget *SavedSelectionList = nullptr;
    QPushButton *AllButton = nullptr;
    QPushButton *NoneButton = nullptr;
    QTabWidget *ExportPages = nullptr;
    QWidget *ZadadazeruTab = nullptr;
    QWidget *NotesTab = nullptr;
    QWidget *EpubTab = nullptr;
    QLabel *PaperLabel = nullptr;
    QComboBox *PaperCombo = nullptr;
    QPushButton *PdfButton = nullptr;
    QPushButton *ExportButton = nullptr;
    QPushButton *CloseButton = nullptr;

    // ---- Zadadazeru tab ----
    QScrollArea *ZadadazeruScroll = nullptr;
    QLineEdit *TitleEdit = nullptr;
    QLineEdit *SubtitleEdit = nullptr;
    QLineEdit *SeriesTitleEdit = nullptr;
    QLineEdit *AuthorEdit = nullptr;
    QPlainTextEdit *ContactMemo = nullptr;
    QCheckBox *TitlePageCheck = nullptr;
    QCheckBox *CaptionsCheck = nullptr;
    QCheckBox *ColoursCheck = nullptr;
    QLabel *InfoLabel = nullptr;

    // ---- Notes tab ----
    QWidget *PreviewPaper = nullptr;
    TZadadazeruMemo *NotesPreview = nullptr;
    QCheckBox *PlanningCheck = nullptr;

    // ---- EPUB tab ----
    QScrollArea *EpubScroll = nullptr;
    QWidget *EpubContent = nullptr;
    QLineEdit *EpubTitleEdit = nullptr;
    QLineEdit *EpubSubtitleEdit = nullptr;
    QLineEdit *EpubSeriesTitleEdit = nullptr;
    QLineEdit *EpubAuthorEdit = nullptr;
    QComboBox *EpubLanguageCombo = nullptr;
    QLabel *EpubCoverLabel = nullptr;
    QLabel *EpubCoverImage = nullptr;
    QPushButton *EpubChooseCover = nullptr;
    QPushButton *EpubClearCover = nullptr;
    QLabel *EpubCoverName = nullptr;
    QWidget *EpubLogoPanel = nullptr;
    QLabel *EpubLogoLabel = nullptr;
    QWidget *EpubLogoPaper = nullptr;
    QLabel *EpubLogoImage = nullptr;
    QPushButton *EpubChooseLogo = nullptr;
    QPushButton *EpubClearLogo = nullptr;
    QLabel *EpubLogoSizeLabel = nullptr;
    QSlider *EpubLogoSize = nullptr;
    QLabel *EpubLogoPercent = nullptr;
    QCheckBox *EpubTitlePageCheck = nullptr;
    QCheckBox *EpubContentsCheck = nullptr;
    QCheckBox *EpubCaptionsCheck = nullptr;
    QCheckBox *EpubColoursCheck = nullptr;
    QPushButton *EpubDesignButton = nullptr;
    QPushButton *EpubPublicationButton = nullptr;
    QPushButton *EpubPreviewButton = nullptr;
    QLabel *EpubInfoLabel = nullptr;

    // ---- Handlers and steps (zadadazeru, notes and PDF) ----
    void AllButtonClick();
    void NoneButtonClick();
    void SelectionChanged();
    void PdfButtonClick();
    void ExportButtonClick();
    bool NotesActive() const;
    bool EpubActive() const;
    bool AnyChapterSelected() const;
    TNvDocxOptions CurrentOptions() const;
    void AddSelection(TNvDocxOptions &options, bool notesOnly) const;
    QString OutputName() const;
    void ApplyZadadazeruChoices();
    void ApplySelection();
    void ShowSavedSelections(bool show);

    // ---- EPUB tab ----
    void EpubChooseCoverClick();
    void EpubClearCoverClick();
    void EpubChooseLogoClick();
    void EpubClearLogoClick();
    void EpubLogoSizeChanged();
    void EpubDesignClick();
    void EpubPublicationClick();
    void EpubPreviewClick();
    void SharedMetadataChanged(QLineEdit *sender);
    void PublicationChanged(QObject *sender);
    void EpubScrollResize();
    void ZadadazeruScrollResize();
    void ShowCover();
    void ShowImprint();
    void UpdateImprintLabel();
    bool ChoosePublicationImage(const QString &dialogTitle, const QString &filter, const QString &what,
                                QString &name, QString &data);
    void ApplySharedMetadata();
    void ApplyPublicationChoices();
    TNvEpubOptions CurrentEpubOptions() const;
    void SaveEpub();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void PlaceControls();
    bool Blocked() const;
    bool Chosen(int index) const;
    void BuildZadadazeruTab();
    void BuildNotesTab();
    void BuildEpubTab();
    void LoadEpubTab(const TNvProject &project, bool blocked);
    QString ChosenLanguage() const;  // empty when no item is chosen
};

// The one Export window of the process, made by the program's entry.
extern TExportForm *ExportForm;

// Makes the PDF in the private folder of PDFs and opens it in the system's
// viewer, reporting failures in boxes.
void OpenAsPdf(QWidget *owner, const TNvProject &project, const TNvDocxOptions &options, const QString &name);
// The file name of a PDF (without ".pdf") for a name.
QString PdfFileName(const QString &name);
// The folder the PDFs are made in: "Amblet" inside this user's private
// runtime folder, made when missing. Raises when it cannot be made or is
// not a private folder of this user.
QString PdfFolder();

// Loads a picture stored in Base64 into an image label, proportionally;
// True when there is nothing to show or it was shown.
bool LoadPictureFromBase64(QLabel *image, const QString &name, const QString &data);
