// The File menu's backup, export and compare commands: the window's side of
// ExportCommands.
#include "MainUnit.h"

#include "ExportCommands.h"
#include "ExportUnit.h"

namespace {

// Lets the export and compare commands work on the main window without knowing its class. Each
// click makes a host on the stack, passes it to the command and drops it on return; the host holds
// only a reference and forwards each call to the window. The plain backup needs no host and goes
// straight to DoBackup.
class TMainExportHost : public TExportHost
{
public:
    explicit TMainExportHost(TMainForm &window)
        : W(window)
    {
    }

    TNvProject &Project() override { return *W.Project; }
    TAppSettings &Settings() override { return *W.Settings; }
    bool NeedBook() override { return W.NeedBook(); }
    bool SaveNow(bool leaving) override { return W.SaveNow(leaving); }
    bool DoBackup(bool report) override { return W.DoBackup(report); }
    TNvNode *ShownNode() override { return W.ShownNode; }
    void ShowNode(TNvNode *node) override { W.ShowNode(node); }
    TPlanningStructure ShownStructure() override { return W.ShownStructure; }
    TZadadazeruMemo *SceneEditor() override { return W.SceneMemo; }
    // The hooks stay unset until AttachFindWindow fills them, so each is tested before it is
    // called; with no Find window the answer is simply false.
    bool FindVisible() override { return W.FindHooks.Visible && W.FindHooks.Visible(); }
    void SetFindVisible(bool visible) override
    {
        if (visible && W.FindHooks.Show)
            W.FindHooks.Show();
        else if (!visible && W.FindHooks.Hide)
            W.FindHooks.Hide();
    }
    void SetStatus(const QString &text) override { W.SetStatusText(W.StatusMessage, text); }
    void UpdateCaption() override { W.UpdateCaption(); }
    void Information(const QString &text) override { W.Dialogs->Message(&W, bkInfo, text); }
    void Error(const QString &text) override { W.Dialogs->Message(&W, bkError, text); }
    bool RunExportWindow(int fontSize, const QColor &paperColour, TPlanningStructure structure,
                         QString &savedPath) override
    {
        // With no export window attached the result is "not saved", and savedPath keeps what the
        // caller put there.
        if (!W.ExportWindow)
            return false;
        const bool saved = W.ExportWindow->Execute(*W.Project, fontSize, paperColour, structure);
        // The path is copied even when Execute returned false, so a caller must go by the return
        // value and not by whether savedPath holds text.
        savedPath = W.ExportWindow->SavedFileName;
        return saved;
    }

private:
    TMainForm &W;
};

} // namespace

void TMainForm::AttachExportWindow(TExportForm *form)
{
    ExportWindow = form;
}

void TMainForm::BackupNowItemClick()
{
    // NeedBook comes first, so that no backup is tried when it answers false.
    if (NeedBook())
        DoBackup(true);
}

void TMainForm::MenuExportClick()
{
    TMainExportHost host(*this);
    ExportCommand(host);
}

void TMainForm::CompareBackupClick()
{
    TMainExportHost host(*this);
    CompareBackupCommand(host);
}
