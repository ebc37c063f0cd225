#include "ExportCommands.h"

#include "BackupCompareUnit.h"
#include "MainUnit.h"
#include "ZadadazeruMemo.h"
#include "nvBackup.h"
#include "nvProject.h"
#include "nvSettings.h"

#include <QPalette>

void ExportCommand(TExportHost &host)
{
    if (!host.NeedBook())
        return;
    TNvProject &project = host.Project();
    if (!project.SavingSuspended)
        host.SaveNow(false);
    const bool findShown = host.FindVisible();
    if (findShown)
        host.SetFindVisible(false);
    // On the Story the planning page's own choice counts: on a locked book
    // it may differ from the one stored.
    TPlanningStructure structure = project.PlanningStructure;
    if (const TNvNode *shown = host.ShownNode(); shown && shown->Kind == nkRoot)
        structure = host.ShownStructure();
    const TZadadazeruMemo *editor = host.SceneEditor();
    QString saved;
    bool exported = false;
    try {
        exported = host.RunExportWindow(editor->font().pointSize(), editor->palette().color(QPalette::Base),
                                        structure, saved);
    } catch (const std::exception &e) {
        // The window stores the writer's choices in the book when it
        // closes; a book that refuses them says why here.
        if (findShown)
            host.SetFindVisible(true);
        host.Error(QStringLiteral("The export failed:\n") + MessageOf(e));
        host.UpdateCaption();
        return;
    }
    if (findShown)
        host.SetFindVisible(true);
    // The choices the window stored are saved before the file is named, so
    // that "Saved at" does not take the place of where the file went.
    bool stored = true;
    if (!project.WriteBlocked() && project.IsModified())
        stored = host.SaveNow(false);
    if (exported && stored)
        host.SetStatus(QStringLiteral("Exported to ") + saved);
    host.UpdateCaption();
}

void CompareBackupCommand(TExportHost &host)
{
    if (!host.NeedBook())
        return;
    TNvNode *scene = host.ShownNode();
    if (!scene || scene->Kind != nkScene) {
        host.Information(QStringLiteral("Click a scene in the Overview first."));
        return;
    }
    host.SaveNow(false);
    TNvProject &project = host.Project();
    const TAppSettings &settings = host.Settings();
    const QString folder = settings.BackupFolderFor(project.Folder);
    // Snapshots an earlier layout kept per book join the shared folder; the
    // comparison still runs with what that folder holds when they cannot.
    try {
        MoveOldSnapshots(settings.OldBackupFolderFor(project.Folder), folder, ProjectBaseName(project.Folder),
                         project.Folder);
    } catch (const std::exception &) {
    }
    if (!CompareSceneWithBackup(&project, scene, folder, [&host](bool report) { return host.DoBackup(report); },
                                host.SceneEditor()))
        return;
    host.ShowNode(scene);
    host.SaveNow(false);
    host.SetStatus(QStringLiteral("Scene restored from the backup"));
}
