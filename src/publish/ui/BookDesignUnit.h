// The Book Design window: how the EPUB looks (one of six book styles, drop
// capitals, paragraph spacing, the indent of a chapter's first paragraph and
// of the paragraph after a scene break, the scene-break ornament), with a
// live preview of one chosen chapter exactly as the EPUB renders it. It
// edits the design fields of a copy of the options it is given and hands
// them back only on Done, when something changed. On a book that cannot be
// written it is a preview only.
#pragma once

#include "PlatformWords.h"
#include "nvEpub.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPainter;
class QPushButton;
class QRadioButton;
class QWebEngineView;
class TNvNode;
class TNvProject;

extern const std::array<QString, 6> BookDesignNames;
extern const std::array<QString, 7> OrnamentNames;

class TBookDesignForm : public QDialog
{
    Q_OBJECT

public:
    explicit TBookDesignForm(QWidget *owner);
    ~TBookDesignForm() override;

    const TNvProject *Project = nullptr;
    TNvEpubOptions Options;  // the working copy
    bool Writable = false;
    std::array<QRadioButton *, 6> StyleButtons{};
    std::array<QWidget *, 6> Samples{};
    QCheckBox *DropCapsCheck = nullptr;
    QComboBox *ParagraphsList = nullptr;
    QComboBox *ChapterOpeningList = nullptr;
    QComboBox *AfterBreakList = nullptr;
    QComboBox *SceneBreakList = nullptr;
    QPushButton *PreviousButton = nullptr;
    QPushButton *NextButton = nullptr;
    QComboBox *ChapterChooser = nullptr;
    QList<const TNvNode *> ChapterNodes;  // one per item of the chooser
    QLabel *HostPanel = nullptr;
    QWebEngineView *WebView = nullptr;
    QLabel *DetailLabel = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *DoneButton = nullptr;

    void Initialise(const TNvProject &project, const TNvEpubOptions &options);
    // A click on a style button (FromButton, with its checked state after
    // the click) or on a sample.
    void PickStyle(int design, bool fromButton, bool checked);
    void PaintSample(QPainter &painter, int design) const;
    void ChangeLayout();
    void MoveChapter(int delta);
    void RefreshPreview();
    void OpenPreview();
    void SetAvailability();
    // What the preview shows now: the chapter page, a message in the panel,
    // or the placeholder page after an error.
    QString LastPage;

protected:
    void showEvent(QShowEvent *event) override;
};

// Runs the window; True, with the four design fields of Options replaced,
// when the writer pressed Done on a writable book and they changed.
bool ChooseBookDesign(QWidget *owner, const TNvProject &project, TNvEpubOptions &options);
// Whether the design fields of two option records differ.
bool DesignChanged(const TNvEpubOptions &before, const TNvEpubOptions &after);

inline const QString ChapterPreviewUnavailable =
    QStringLiteral("Chapter preview requires ") + PlatformWords().WebView + QLatin1Char('.');
