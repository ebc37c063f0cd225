// The Front and Back Matter editor: a modal window in which the writer
// arranges and writes the pages an EPUB puts before and after the story. The
// list on the left shows the book's pages in reading order (the automatic
// title page, the front pages with the automatic contents among them, the
// zadadazeru itself, the back pages); the right shows the selected page's
// name, two switches and its text in markup, with formatting buttons, a text
// size, pictures kept with the page and website links.
//
// The window works on its own deep copy of the publication settings; the
// caller sees the edits only after Done, once every page has passed its
// checks.
#pragma once

#include "nvPublication.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPainter;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class TBarButton;
class TNvProject;
class TZadadazeruMemo;

// Rows of the page list that stand for no section.
constexpr int TitlePageRow = -1;
constexpr int ZadadazeruRow = -2;

// The tags of the first five formatting buttons, which choose the command.
constexpr int AlignLeftTag = -1;
constexpr int CentreTag = 0;

class TPublicationEditor : public QDialog
{
    Q_OBJECT

public:
    TPublicationEditor(QWidget *owner, const TNvProject &project, const TPublicationSettings &settings, int fontSize,
                       const QColor &paperColour);
    ~TPublicationEditor() override;

    TPublicationSettings Settings;
    bool ReadOnly = false;
    bool Updating = false;
    int CurrentIndex = TitlePageRow;
    QList<int> RowIndex;
    QListWidget *PageList = nullptr;
    QLineEdit *PageNameEdit = nullptr;
    QCheckBox *HeadingCheck = nullptr;
    QCheckBox *ContentsCheck = nullptr;
    TZadadazeruMemo *BodyMemo = nullptr;
    QLabel *HintLabel = nullptr;
    QPushButton *AddPageButton = nullptr;
    QPushButton *RemoveButton = nullptr;
    QPushButton *UpButton = nullptr;
    QPushButton *DownButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *DoneButton = nullptr;
    QPushButton *ResetButton = nullptr;
    // Bold, italic, underline, align left, centre, picture, link.
    std::array<TBarButton *, 7> FormatButtons{};
    QTimer *FormatTimer = nullptr;
    QSlider *SizeTrackBar = nullptr;
    QLabel *SizeLabel = nullptr;
    // The Add Page dialog's position choice, only while that dialog is open.
    QGroupBox *PositionGroup = nullptr;
    int SavedPosition = 0;
    bool SizeUpdating = false;

    // ---- The page list ----
    QString RowCaption(int index) const;
    void AddRow(int value, const QString &caption);
    int FirstBackIndex() const;
    void InsertSection(int index, const TPublicationSection &section);
    void EnsureContents();
    void RefreshList(int select);
    void DrawPageItem(QPainter &painter, int row, const QRect &rect, bool selected) const;
    int ItemHeight() const;

    // ---- The page shown ----
    void StoreCurrent();
    void ShowCurrent();
    void UpdateControls();
    bool CanMove(int index, int delta) const;

    // ---- Handlers ----
    void ListClick();
    void TitleChanged();
    void PageNameChanged(const QString &name);
    void AddSection();
    // The Add Page dialog's answer put into the settings.
    void AddNamedSection(const QString &name, bool afterZadadazeru);
    void RemoveSection();
    void MoveSection(int delta);
    void ChangeSize(bool reset);
    void RefreshFormatButtons();
    void UpdateSize();
    bool BodyKeyDown(QKeyEvent *key);

    // ---- Commands on the page text ----
    void FormatText(int tag);
    void InsertLine(const QString &line);
    void AddPicture();
    void AddLink();
    void SaveClick();
    // A deep copy of the edited settings.
    TPublicationSettings Choices() const;

    // Builds the Add Page dialog, not shown; PositionGroup points into it.
    QDialog *MakeAddPageDialog(QComboBox *&nameCombo);
    // The dialog's choice: after the zadadazeru.
    bool PositionAfter() const;

private:
    QLabel *MakeLabel(const QString &caption, int left, int top, int width);
    QLineEdit *MakeEdit(int left, int top, int width);
    QPushButton *MakeButton(const QString &caption, int left, int top, int width);
    bool IsPage(int index) const;  // a section other than the contents
    QList<QRadioButton *> PositionButtons() const;

    // The position choice shows only "Before the contents".
    bool FCopyrightPosition = false;
};

// Old link lines ("▣ Link: " + text + " | " + address, or an address alone)
// become linked text of the markup.
QString LegacyLinksToInline(const QString &text);

// Edits the settings in the editor; True, with Settings replaced, when the
// writer pressed Done and the book can still be written.
bool EditPublication(QWidget *owner, const TNvProject &project, TPublicationSettings &settings, int fontSize,
                     const QColor &paperColour);

// The main menu's Bold (2), Italic (1), Underline (4) and Centre (0) on the
// page text when it has the focus. True when the command belongs to an open
// editor, whether or not it changed anything.
bool HandlePublicationFormatShortcut(int format);
