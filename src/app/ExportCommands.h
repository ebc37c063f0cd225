// The commands that hand the open book to the windows of other subsystems:
// File > Export... (also on the icon bar), which saves the book, runs the
// Export window and saves again what the window stored in the book; and
// File > Compare Scene with Backup..., which sets the scene shown beside its
// copy in a backup and, when the writer restores it, shows and saves the
// restored text. Back Up Now is the window's own DoBackup. The commands
// reach the main window only through TExportHost.
#pragma once

#include "nvPlanning.h"

#include <QColor>
#include <QString>

class TAppSettings;
class TNvNode;
class TNvProject;
class TZadadazeruMemo;

// What the commands need of the main window.
class TExportHost
{
public:
    virtual ~TExportHost() = default;
    virtual TNvProject &Project() = 0;
    virtual TAppSettings &Settings() = 0;
    // False, after telling the writer so, when no book is open.
    virtual bool NeedBook() = 0;
    virtual bool SaveNow(bool leaving) = 0;
    virtual bool DoBackup(bool report) = 0;
    // The node the editors show; null for none.
    virtual TNvNode *ShownNode() = 0;
    virtual void ShowNode(TNvNode *node) = 0;
    // The structure chosen on the planning page while the Story is shown.
    virtual TPlanningStructure ShownStructure() = 0;
    virtual TZadadazeruMemo *SceneEditor() = 0;
    virtual bool FindVisible() = 0;
    virtual void SetFindVisible(bool visible) = 0;
    virtual void SetStatus(const QString &text) = 0;
    virtual void UpdateCaption() = 0;
    virtual void Information(const QString &text) = 0;
    virtual void Error(const QString &text) = 0;
    // Runs the Export window modally for the book with the editor's font
    // size and paper colour and the planning structure; True, with the full
    // path of the last file saved, when a Word document or an EPUB was saved.
    virtual bool RunExportWindow(int fontSize, const QColor &paperColour, TPlanningStructure structure,
                                 QString &savedPath) = 0;
};

// File > Export...: saves the book first (unless saving is suspended), keeps
// the Find window out of the way meanwhile, runs the Export window, says
// where a saved file went and saves the choices the window stored in the
// book.
void ExportCommand(TExportHost &host);

// File > Compare Scene with Backup...: the scene shown against the book's
// backups in its backup folder; a restored scene is shown and saved.
void CompareBackupCommand(TExportHost &host);
