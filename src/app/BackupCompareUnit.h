// The window that sets a scene beside its copy in any backup of the book, the
// differing paragraphs highlighted on both sides, and puts the backup's text
// back on request once a fresh backup of the book has been made. The window
// lives for one call of CompareSceneWithBackup; the book is not touched until
// the writer confirms a restore.
#pragma once

#include "nvBackupScene.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TNvNode;
class TNvProject;
class TZadadazeruMemo;

// The scene's title, after its chapter's title and " / " when it lies in a
// chapter.
QString SceneCaption(const TNvNode *scene);
// Runs of characters other than space, TAB, CR and LF; marks count as they
// stand.
int CountPlainWords(const QString &text);
// A snapshot as the list shows it: its time, as in "Tuesday 5 March 2024 at
// 09:07:02", or its file name when the name carries no time.
QString BackupDateText(const QString &path, const QString &base);

class TCompareForm : public QDialog
{
    Q_OBJECT

public:
    // Builds the window, lists the book's snapshots in backupFolder and
    // chooses the newest backup whose copy of the scene differs from it now
    // (else the newest). The editor is the scene editor, whose look the two
    // sides copy; the window is centred on the editor's window.
    TCompareForm(TNvProject *project, TNvNode *scene, const QString &backupFolder, TZadadazeruMemo *editor);
    ~TCompareForm() override;

    TNvProject *Project;
    TNvNode *Scene;
    QStringList Snapshots; // full paths, newest first
    QString BackupText;
    bool HasBackupText = false;
    QComboBox *Choice = nullptr;
    TZadadazeruMemo *BackupMemo = nullptr;
    TZadadazeruMemo *NowMemo = nullptr;
    QLabel *BackupLabel = nullptr;
    QLabel *StatusLabel = nullptr;
    QCheckBox *OnlyDiffer = nullptr;
    QPushButton *RestoreButton = nullptr;
    QWidget *TextsPanel = nullptr;
    QLabel *NowLabel = nullptr;
    QLabel *IntroLabel = nullptr;
    QPushButton *CloseButton = nullptr;

    void TextsResize();
    void ChoiceChange();
    void OnlyDifferClick();
    void ShowTexts();

private:
    TZadadazeruMemo *MakeCompareMemo(TZadadazeruMemo *editor);
};

// Shows the comparison window for the scene; True when the scene's text was
// replaced by the backup's. A restore needs the writer's confirmation, then
// backUpNow (when given) must make a fresh backup first; a refused or failed
// backup, or a book that cannot be written, replaces nothing.
bool CompareSceneWithBackup(TNvProject *project, TNvNode *scene, const QString &backupFolder,
                            const TBackupNow &backUpNow, TZadadazeruMemo *editor);
