// The commands on Overview items: adding parts, scenes, research notes and
// folders, pictures, persons, places and people folders; renaming in place
// and through the Rename dialog; deleting one item or several; emptying
// Unused Material; the picture of a person's or place's page; Copy Item and
// Paste Item. Each reads the Overview selection, asks the book to change,
// has the Overview rebuilt with the new or next item selected and reports
// short outcomes in the status bar. The window answers for the tree, the
// editors and saving through the hooks; the writer is asked through the
// window's dialog seam.
#pragma once

#include "nvProject.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TMainDialogs;

// What the commands need of the window.
struct TItemHooks {
    std::function<TNvNode *()> SelectedNode;
    // The selected items in tree order, none inside another.
    std::function<QList<TNvNode *>()> SelectedNodes;
    // Rows selected, the selected row counted once.
    std::function<int()> SelectedRowCount;
    std::function<void(TNvNode *select)> RebuildTree;
    std::function<void(const QList<TNvNode *> &nodes)> SelectNodes;
    // Opens the in-place editor on the node's row.
    std::function<void(TNvNode *node)> BeginRename;
    // Ends an in-place rename that is running, keeping its text.
    std::function<void()> EndRename;
    // The node's row shows its caption again.
    std::function<void(TNvNode *node)> RefreshCaption;
    std::function<TNvNode *()> ShownNode;
    std::function<void(TNvNode *node)> ShowNode;
    // The picture of a person's or place's page, shown again.
    std::function<void(TNvNode *node)> ShowEntryPicture;
    // Nothing is shown any more: no editor writes into an item about to go.
    std::function<void()> ForgetShown;
    std::function<void()> FocusSceneEditor;
    std::function<void(const QString &text)> Status;
    std::function<bool()> NeedBook;
    std::function<bool(bool leaving)> SaveNow;
    std::function<void()> ShowConflictState;
    std::function<void()> StructureChanged;
    // A dropped item transfer waits to be carried out.
    std::function<bool()> TransferPending;
    // Where the file dialogs start, and the folder of a file chosen in one.
    std::function<QString()> StartFolder;
    std::function<void(const QString &path)> RememberFolder;
};

// "Part One" to "Part Twelve", then "Part 13" on.
QString PartTitle(int number);
// The confirmation of Delete for one item, without its last line.
QString DeleteQuestion(const TNvNode *node);
// The confirmation of Delete for several items, with its last lines.
QString DeleteSeveralQuestion(const QList<TNvNode *> &list);
// What is selected after the item, or the items, are deleted.
TNvNode *NextAfterDelete(const TNvNode *node);
TNvNode *NextAfterDeleteSeveral(const QList<TNvNode *> &list);
// The filter of the picture dialogs.
QString PictureFilter();

class TItemCommands
{
public:
    TItemCommands(TNvProject &project, TMainDialogs &dialogs, QWidget *window);

    TItemHooks Hooks;

    void AddPart();
    void AddScene();
    void AddNote();
    void AddFolder();
    void AddPerson();
    void AddPlace();
    void AddPeopleFolder();
    void AddPicture();
    // Files dropped on the window or chosen with Add Picture...; refused
    // files are named to the writer together after the others went in.
    void AddPictures(const QStringList &files);

    // Where a new research note, folder or picture goes.
    TNvNode *NotePlace(TNvNode *selected, int &index) const;
    // Where a new person or place goes.
    TNvNode *PeoplePlace(TNvNode *node, int &index) const;

    // Renaming in place: whether the row may be edited, and the caption
    // the row keeps after the writer typed Typed. Refresh is set when the
    // follow-up must run once the edit has ended.
    bool CanRename(const TNvNode *node) const;
    QString Renamed(TNvNode *node, const QString &typed, bool &refresh);
    void RefreshAfterRename();
    // The Rename dialog.
    void Rename();
    // Tells the writer when a name was too long to keep whole.
    void TellIfCut(const QString &name);

    void Delete();
    void DeleteSeveral(const QList<TNvNode *> &list);
    void DeleteAllUnused();
    // Whether Delete All Unused Material... can act on the selection.
    bool CanDeleteAllUnused() const;

    // The picture of the shown person or place: 0 adds, 1 replaces, 2
    // removes it.
    void EditEntryPicture(int which, const QString &caption);

    // Copy Item and Paste Item through the system clipboard.
    bool CanCopyItem() const;
    bool CanPasteItem() const;
    void CopyItem();
    void PasteItem();

private:
    TNvProject &Book;
    TMainDialogs &Dialogs;
    QWidget *Window;

    bool Writable() const;
    void Failed(const QString &lead, const std::exception &e);
    void AddEntry(TNvNodeKind kind);
};
