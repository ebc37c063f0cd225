// The Text Tools menu of the main window: Check Double Speech Marks, Check
// Single Speech Marks and Tidy Spaces, on the item selected in the Overview
// and everything under it. The commands and their windows are those of
// TextToolsUnit; this gives them the window's book, selection, saving,
// backup and the way it shows a place.
#pragma once

#include "TextToolsUnit.h"

class TMainForm;

class TTextToolsCommands : public TTextToolsHost
{
public:
    explicit TTextToolsCommands(TMainForm &window);
    // The results window shows this window's book: it goes with it.
    ~TTextToolsCommands() override;

    void CheckDouble();
    void CheckSingle();
    void Tidy();

    TNvProject *Project() override;
    bool NeedBook() override;
    bool SaveNow(bool leaving) override;
    TNvNode *SelectedNode() override;
    void ShowHit(TNvNode *node, int where, int start, int length) override;
    bool DoBackup(bool report) override;
    void ShowShownNode() override;
    QWidget *Window() override;

private:
    TMainForm &FWindow;
};
