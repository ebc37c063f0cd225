// The commands on Overview items. Every command that changes the book first
// asks whether writing is blocked and then does nothing, silently; the
// book's own refusals reach the writer in a message box.
#include "ItemCommands.h"

#include "ItemClipboard.h"
#include "MainUnit.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

// Serves in two places: as the text of the exception EditEntryPicture throws, and in brackets
// after the file name in the list of refused files that AddPictures shows.
const QString NotAPicture = QStringLiteral("This file is not a picture that Amblet can read.");

// Leading and trailing codes up to 32 removed, as the book trims titles.
QString TrimBlanks(const QString &s)
{
    // The range from a up to but not including b is what is kept. For two blanks, "Ann" and one
    // blank, b starts at 6, a stops at 2 and b at 5, so mid(2, 3) gives "Ann". Text made of blanks
    // alone ends with a equal to b and gives an empty string, which the rename code takes as no
    // name.
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a).unicode() <= 32)
        ++a;
    while (b > a && s.at(b - 1).unicode() <= 32)
        --b;
    return s.mid(a, b - a);
}

// Counts a surrogate pair as one character, where size() counts two: a letter, a pair and a letter
// have size 4 and give 3. A surrogate without its partner still counts as one.
qsizetype CodePoints(const QString &s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i, ++n)
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
    return n;
}

// Null gives false, so a false answer does not mean there is a node to work on; callers test for
// null themselves.
bool IsFixedNode(const TNvProject &book, const TNvNode *node)
{
    return node && (node->Kind == nkRoot || book.IsFolder(node));
}

QString Quoted(const TNvNode *node)
{
    return QLatin1Char('"') + NodeCaptionOf(node) + QLatin1Char('"');
}

// Null when there is no node, no parent or no child at that place. For the last of three children,
// offset 1 asks for index 3 and gives null, while offset -1 gives the child at index 1.
TNvNode *SiblingAt(const TNvNode *node, int offset)
{
    const TNvNode *parent = node ? node->Parent() : nullptr;
    if (!parent)
        return nullptr;
    const int i = node->IndexInParent() + offset;
    return i >= 0 && i < parent->GetChildCount() ? parent->GetChild(i) : nullptr;
}

// A new folder goes beside a selected folder of its kind, not inside it.
bool BesideFolder(TNvNode *selected, TNvNodeKind kind, TNvNode *&parent, int &index)
{
    // On false, parent and index are left as they were; the callers then have NotePlace or
    // PeoplePlace fill them in.
    if (!selected || selected->Kind != kind || !selected->Parent())
        return false;
    parent = selected->Parent();
    index = selected->IndexInParent() + 1;
    return true;
}

// The file holds a picture the program can show, whatever its name says.
bool ReadablePicture(const QString &file)
{
    QImageReader reader(file);
    // The whole picture is decoded, not just its header, so a file that starts well but cannot be
    // read through is refused too. Looking at the content lets a picture with the wrong extension
    // pass.
    reader.setDecideFormatFromContent(true);
    return !reader.read().isNull();
}

} // namespace

QString PartTitle(int number)
{
    static const char *const words[] = {"One", "Two",   "Three", "Four",   "Five",  "Six",
                                        "Seven", "Eight", "Nine",  "Ten", "Eleven", "Twelve"};
    // The table starts at 0, so 12 takes words[11], "Twelve". A number outside 1 to 12 must not
    // reach the table and is written in digits: 13 gives "Part 13".
    if (number >= 1 && number <= 12)
        return QStringLiteral("Part ") + QLatin1String(words[number - 1]);
    return QStringLiteral("Part %1").arg(number);
}

// The node must not be null. Delete adds the line about permanence itself, so a new case here
// should not repeat it.
QString DeleteQuestion(const TNvNode *node)
{
    const QString caption = NodeCaptionOf(node);
    const int children = node->GetChildCount();
    switch (node->Kind) {
    case nkChapter:
        return QStringLiteral("Delete the chapter \"%1\" and its %2 scene(s)?").arg(caption).arg(children);
    case nkNote:
        return QStringLiteral("Delete the note \"%1\"?").arg(caption);
    case nkNoteFolder:
    case nkPeopleFolder:
        if (children > 0)
            return QStringLiteral("Delete the folder \"%1\" and everything in it (%2 item(s))?").arg(caption).arg(children);
        return QStringLiteral("Delete the folder \"%1\"?").arg(caption);
    case nkPicture:
        return QStringLiteral("Delete the picture \"%1\"?").arg(caption);
    case nkPart:
        return QStringLiteral("Delete the part \"%1\"? Its chapters stay where they are.").arg(caption);
    case nkPerson:
        return QStringLiteral("Delete the person \"%1\", with their page and notes?").arg(caption);
    case nkPlace:
        return QStringLiteral("Delete the place \"%1\", with its page and notes?").arg(caption);
    // Scenes have no case of their own and come here, as would a kind added later without one.
    default:
        return QStringLiteral("Delete the scene \"%1\"?").arg(caption);
    }
}

QString DeleteSeveralQuestion(const QList<TNvNode *> &list)
{
    int sum = 0;
    for (const TNvNode *n : list)
        sum += n->GetChildCount();
    QString question = QStringLiteral("Delete these %1 %2?").arg(list.size()).arg(KindsNameOf(list));
    // A sum above 0 also proves the list is not empty, which constFirst needs. Two chapters with 3
    // and 2 children make the sum 5, and the question says that the 5 scene(s) in them will go
    // too. The word follows the kind of the first item alone.
    if (sum > 0) {
        const TNvNodeKind first = list.constFirst()->Kind;
        const QString word = first == nkChapter || first == nkPart ? QStringLiteral("scene(s)") : QStringLiteral("item(s)");
        question += QStringLiteral("\nThe %1 %2 in them will go too.").arg(sum).arg(word);
    }
    return question + QStringLiteral("\n\nThis deletion is permanent.");
}

// Call this while the node is still in the tree, and not with null. Of three siblings, deleting
// the middle one selects the third, and deleting the third selects the middle one; an only child
// gives way to its parent.
TNvNode *NextAfterDelete(const TNvNode *node)
{
    if (TNvNode *next = SiblingAt(node, 1))
        return next;
    if (node->IndexInParent() == 0)
        return node->Parent();
    return SiblingAt(node, -1);
}

TNvNode *NextAfterDeleteSeveral(const QList<TNvNode *> &list)
{
    if (list.isEmpty())
        return nullptr;
    // Relies on the list being in tree order: the item after the last one is tried first, then the
    // one before the first. With siblings A, B, C and D, deleting B and D finds nothing after D
    // and selects A.
    TNvNode *next = SiblingAt(list.constLast(), 1);
    if (!next)
        next = list.constFirst()->IndexInParent() == 0 ? list.constFirst()->Parent() : SiblingAt(list.constFirst(), -1);
    // The selection must not land on an item that is about to go. If the list held B before A, the
    // sibling after A would be B, and the climb would end at their parent.
    while (next && list.contains(next))
        next = next->Parent();
    return next;
}

QString PictureFilter()
{
    // Both cases are listed for file systems where patterns are matched by case. The filter only
    // guides the choice; a chosen file is still checked by its content.
    return QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff *.PNG *.JPG *.JPEG *.GIF *.BMP *.TIF "
                          "*.TIFF)");
}

// ---- The commands ------------------------------------------------------------

TItemCommands::TItemCommands(TNvProject &project, TMainDialogs &dialogs, QWidget *window)
    : Book(project)
    , Dialogs(dialogs)
    , Window(window)
{
}

// Stricter than WriteBlocked alone: it also fails while the book has no folder. AddPictures needs
// this because a drop on the window does not pass through NeedBook.
bool TItemCommands::Writable() const
{
    return !Book.Folder.isEmpty() && !Book.WriteBlocked();
}

void TItemCommands::Failed(const QString &lead, const std::exception &e)
{
    // The call that threw may be what suspended saving, so the window is brought up to date before
    // the message appears.
    if (Book.SavingSuspended && Hooks.ShowConflictState)
        Hooks.ShowConflictState();
    Dialogs.Message(Window, bkError, lead + MessageOf(e));
}

void TItemCommands::AddPart()
{
    if (Book.WriteBlocked() || !Hooks.NeedBook())
        return;
    TNvNode *node = Hooks.SelectedNode();
    // A selected scene stands for its chapter, since parts are placed among the children of the
    // root.
    if (node && node->Kind == nkScene)
        node = node->Parent();
    int index = -1;
    // The chapter's own index is passed, without the 1 that the other commands add, because the
    // part is to stand before the chapter it opens. A chapter outside the root's children leaves
    // index at -1, which names no place.
    if (node && (node->Kind == nkChapter || node->Kind == nkPart) && node->Parent() == Book.RootNode)
        index = node->IndexInParent();
    // The number comes from how many parts there are, not from where the new one goes: with two
    // parts the title is "Part Three", even when it is placed before both.
    int parts = 0;
    for (const TNvNode *child : Book.RootNode->Children)
        if (child->Kind == nkPart)
            ++parts;
    TNvNode *part = nullptr;
    try {
        part = Book.AddPart(PartTitle(parts + 1), index);
    } catch (const std::exception &e) {
        Failed(QString(), e);
        return;
    }
    // The rebuild must come first, because the in-place editor opens on the row of the new part.
    Hooks.RebuildTree(part);
    Hooks.BeginRename(part);
}

void TItemCommands::AddScene()
{
    if (Book.WriteBlocked() || !Hooks.NeedBook())
        return;
    TNvNode *selected = Hooks.SelectedNode();
    if (!selected || selected->Kind == nkRoot) {
        Dialogs.Message(Window, bkInfo, QStringLiteral("Select a chapter first, then add the scene."));
        return;
    }
    if (selected->Kind == nkResearch || selected->Kind == nkNote || selected->Kind == nkNoteFolder) {
        Dialogs.Message(Window, bkInfo,
                        QStringLiteral("Research Notes holds notes rather than scenes.\nUse Book > Add Research Note instead."));
        return;
    }
    if (selected->Kind == nkPart) {
        Dialogs.Message(Window, bkInfo,
                        QStringLiteral("A part holds no scenes: its chapters do.\nSelect a chapter first, then add the scene."));
        return;
    }
    // A chapter takes the scene with index -1; a selected scene at index 2 puts the new one at 3
    // in the same chapter. Kinds not turned away above also arrive here as the parent, and an
    // exception from the book is shown to the writer.
    TNvNode *parent = selected;
    int index = -1;
    if (selected->Kind == nkScene && selected->Parent()) {
        parent = selected->Parent();
        index = selected->IndexInParent() + 1;
    }
    TNvNode *scene = nullptr;
    try {
        // The title counts children, not the position: in a chapter with four children the new
        // scene is "Scene 5", even when it goes in after the second.
        scene = parent->AddScene(QStringLiteral("Scene %1").arg(parent->GetChildCount() + 1), index);
    } catch (const std::exception &e) {
        Failed(QString(), e);
        return;
    }
    Hooks.RebuildTree(scene);
    Hooks.FocusSceneEditor();
}

TNvNode *TItemCommands::NotePlace(TNvNode *selected, int &index) const
{
    // Set first, so that a caller's old value cannot survive on the paths that name no position.
    index = -1;
    if (selected && (selected->Kind == nkResearch || selected->Kind == nkNoteFolder))
        return selected;
    if (selected && (selected->Kind == nkNote || selected->Kind == nkPicture) && selected->Parent()) {
        index = selected->IndexInParent() + 1;
        return selected->Parent();
    }
    // With no selection, or one outside the research kinds, the new item goes to the top of
    // Research Notes, so the result does not depend on where the writer is in the story.
    return Book.ResearchNode;
}

void TItemCommands::AddNote()
{
    if (Book.WriteBlocked() || !Hooks.NeedBook())
        return;
    int index = -1;
    TNvNode *parent = NotePlace(Hooks.SelectedNode(), index);
    TNvNode *note = nullptr;
    try {
        note = Book.AddNote(QStringLiteral("Note %1").arg(parent->GetChildCount() + 1), index, parent);
    } catch (const std::exception &e) {
        Failed(QString(), e);
        return;
    }
    Hooks.RebuildTree(note);
    Hooks.FocusSceneEditor();
}

void TItemCommands::AddFolder()
{
    if (Book.WriteBlocked() || !Hooks.NeedBook())
        return;
    TNvNode *selected = Hooks.SelectedNode();
    TNvNode *parent = nullptr;
    int index = -1;
    // With a folder selected, the new one becomes its next sibling. With a note at index 1
    // selected, NotePlace gives that note's parent and index 2.
    if (!BesideFolder(selected, nkNoteFolder, parent, index))
        parent = NotePlace(selected, index);
    TNvNode *folder = nullptr;
    try {
        folder = Book.AddNoteFolder(QStringLiteral("New Folder"), index, parent);
    } catch (const std::exception &e) {
        Failed(QString(), e);
        return;
    }
    Hooks.RebuildTree(folder);
    Hooks.BeginRename(folder);
}

TNvNode *TItemCommands::PeoplePlace(TNvNode *node, int &index) const
{
    index = -1;
    if (!node)
        return Book.PeopleNode;
    const bool entry = node->Kind == nkPerson || node->Kind == nkPlace;
    // A person or place lying directly in Unused Material must not draw the new entry in there, so
    // this test has to come before the general one for siblings below.
    if (entry && node->Parent() == Book.UnusedNode)
        return Book.PeopleNode;
    if (node->Kind == nkPeople || node->Kind == nkPeopleFolder)
        return node;
    if (entry && node->Parent()) {
        index = node->IndexInParent() + 1;
        return node->Parent();
    }
    return Book.PeopleNode;
}

void TItemCommands::AddEntry(TNvNodeKind kind)
{
    // A running rename is closed before the selection and positions are read: its follow-up can
    // sort the people and places and rebuild the tree, which would make an index taken earlier
    // wrong.
    if (Hooks.EndRename)
        Hooks.EndRename();
    if (Book.WriteBlocked() || !Hooks.NeedBook())
        return;
    TNvNode *selected = Hooks.SelectedNode();
    TNvNode *parent = nullptr;
    int index = -1;
    // Only a folder goes beside a selected people folder. A person or place skips this test, and
    // PeoplePlace puts it inside that folder.
    if (kind != nkPeopleFolder || !BesideFolder(selected, nkPeopleFolder, parent, index))
        parent = PeoplePlace(selected, index);
    TNvNode *node = nullptr;
    try {
        if (kind == nkPerson)
            node = Book.AddPerson(QStringLiteral("New person"), index, parent);
        else if (kind == nkPlace)
            node = Book.AddPlace(QStringLiteral("New place"), index, parent);
        else
            node = Book.AddPeopleFolder(QStringLiteral("New Folder"), index, parent);
    } catch (const std::exception &e) {
        Failed(QString(), e);
        return;
    }
    Hooks.RebuildTree(node);
    // The row is asked for again after the rebuild, and without a selected row no rename starts.
    if (TNvNode *row = Hooks.SelectedNode())
        Hooks.BeginRename(row);
}

void TItemCommands::AddPerson()
{
    AddEntry(nkPerson);
}

void TItemCommands::AddPlace()
{
    AddEntry(nkPlace);
}

void TItemCommands::AddPeopleFolder()
{
    AddEntry(nkPeopleFolder);
}

void TItemCommands::AddPicture()
{
    if (Book.WriteBlocked() || !Hooks.NeedBook())
        return;
    TFileRequest request;
    request.Title = QStringLiteral("Add a picture to Research Notes");
    request.Filter = PictureFilter();
    request.StartFolder = Hooks.StartFolder ? Hooks.StartFolder() : QString();
    QStringList files;
    if (!Dialogs.OpenFiles(Window, request, files) || files.isEmpty())
        return;
    if (Hooks.RememberFolder)
        Hooks.RememberFolder(files.constFirst());
    // The selection and the right to write are read again in there, after the dialog has closed.
    AddPictures(files);
}

void TItemCommands::AddPictures(const QStringList &files)
{
    if (!Writable())
        return;
    TNvNode *selected = Hooks.SelectedNode();
    TNvNode *parent = nullptr;
    int index = -1;
    // Chapters and their contents must be dealt with before NotePlace, which would send a picture
    // to Research Notes when a chapter or scene is selected.
    if (selected && selected->Kind == nkChapter) {
        parent = selected;
    } else if (selected && (selected->Kind == nkScene || selected->Kind == nkPicture) && selected->Parent() &&
               selected->Parent()->Kind == nkChapter) {
        parent = selected->Parent();
        index = selected->IndexInParent() + 1;
    } else {
        parent = NotePlace(selected, index);
    }
    QStringList rejected;
    TNvNode *last = nullptr;
    for (const QString &file : files) {
        const QFileInfo info(file);
        // The cheap tests run before the file is decoded. A folder named like a picture passes the
        // first and fails isFile.
        if (!IsPictureFile(file) || !info.isFile()) {
            rejected << info.fileName();
            continue;
        }
        // A file named like a picture that holds none would make an item
        // that can never be shown or exported.
        if (!ReadablePicture(file)) {
            rejected << info.fileName() + QStringLiteral(" (") + NotAPicture + QLatin1Char(')');
            continue;
        }
        try {
            // completeBaseName drops only the last extension, so "map.old.png" is titled
            // "map.old".
            last = Book.AddPicture(info.completeBaseName(), file, index, parent);
            // Moves on only after a picture went in, which keeps the files in their order without
            // gaps: starting at 3, with the second of three files refused, the others land at 3
            // and 4. An index of -1 stays -1.
            if (index >= 0)
                ++index;
        } catch (const std::exception &e) {
            rejected << info.fileName() + QStringLiteral(" (") + MessageOf(e) + QLatin1Char(')');
        }
    }
    // Saving and rebuilding happen once for the whole batch, with the last added picture selected.
    // If none went in, an attempt may still have suspended saving, and the window has to show
    // that.
    if (last) {
        Hooks.SaveNow(false);
        Hooks.RebuildTree(last);
    } else if (Book.SavingSuspended && Hooks.ShowConflictState) {
        Hooks.ShowConflictState();
    }
    if (!rejected.isEmpty()) {
        QString text = QStringLiteral("These could not be added as pictures (Amblet takes PNG, JPEG, GIF, BMP and TIFF):\n");
        for (const QString &name : std::as_const(rejected))
            text += QLatin1Char('\n') + name;
        Dialogs.Message(Window, bkInfo, text);
    }
}

// ---- Renaming --------------------------------------------------------------------

bool TItemCommands::CanRename(const TNvNode *node) const
{
    return node && !Book.WriteBlocked() && !IsFixedNode(Book, node);
}

QString TItemCommands::Renamed(TNvNode *node, const QString &typed, bool &refresh)
{
    refresh = false;
    if (!node)
        return QString();
    // Asked again although the row was open for editing, because the book may have been locked
    // while the writer typed. Until the title is really set, refresh stays false and the old
    // caption goes back to the row.
    if (!CanRename(node))
        return NodeCaptionOf(node);
    const QString name = TrimBlanks(typed);
    if (name.isEmpty())
        return NodeCaptionOf(node);
    node->SetTitle(name);
    TellIfCut(typed);
    refresh = true;
    // Read back from the node instead of returning the typed name, so the row shows what the book
    // kept.
    return NodeCaptionOf(node);
}

void TItemCommands::TellIfCut(const QString &name)
{
    // Blanks at the ends are not counted, as they are not part of the name that was set. A name of
    // 60 characters passes in silence, one of 61 is reported. This only tells; it shortens
    // nothing.
    if (CodePoints(TrimBlanks(name)) > 60)
        Hooks.Status(QStringLiteral("A name can be up to 60 characters; the rest was left off."));
}

void TItemCommands::RefreshAfterRename()
{
    TNvNode *shown = Hooks.ShownNode();
    // SortPeopleAndPlaces runs only when the shown item is one of these kinds, and the tree is
    // rebuilt only if it returns true. The shown node is then fetched anew, since the rebuild may
    // have changed it.
    if (shown && (shown->Kind == nkPerson || shown->Kind == nkPlace || shown->Kind == nkPeopleFolder) &&
        Book.SortPeopleAndPlaces())
        Hooks.RebuildTree(shown);
    if (TNvNode *node = Hooks.ShownNode())
        Hooks.ShowNode(node);
    Hooks.StructureChanged();
}

void TItemCommands::Rename()
{
    if (Book.WriteBlocked() || Hooks.SelectedRowCount() > 1)
        return;
    TNvNode *node = Hooks.SelectedNode();
    if (!node)
        return;
    if (IsFixedNode(Book, node)) {
        Dialogs.Message(Window, bkInfo, QStringLiteral("Story, Research Notes and Unused Material always keep their names."));
        return;
    }
    // Goes into the dialog as the current title and comes back as the typed text.
    QString value = node->Title;
    if (!Dialogs.AskText(Window, QStringLiteral("Rename"), QStringLiteral("New name:"), value))
        return;
    const QString name = TrimBlanks(value);
    // The book may have become read-only while the dialog was up.
    if (name.isEmpty() || Book.WriteBlocked())
        return;
    node->SetTitle(name);
    TellIfCut(value);
    Hooks.RefreshCaption(node);
    Hooks.ShowNode(node);
    Hooks.StructureChanged();
}

// ---- Deleting ----------------------------------------------------------------------

void TItemCommands::Delete()
{
    if (Book.WriteBlocked())
        return;
    const QList<TNvNode *> list = Hooks.SelectedNodes();
    if (list.size() > 1) {
        DeleteSeveral(list);
        return;
    }
    TNvNode *node = Hooks.SelectedNode();
    if (!node)
        return;
    if (IsFixedNode(Book, node)) {
        Dialogs.Message(Window, bkInfo,
                        QStringLiteral("Story, Research Notes and Unused Material cannot be deleted.\nYou can delete the items "
                                       "inside them."));
        return;
    }
    if (!Dialogs.Question(Window, bkConfirm, DeleteQuestion(node) + QStringLiteral("\n\nThis deletion is permanent."),
                          false))
        return;
    // The book may have become read-only while the question was open.
    if (Book.WriteBlocked())
        return;
    // The order matters: the next item is found through the node's siblings and parent, which
    // needs the node in place, and the editors must let go of it before it is deleted.
    TNvNode *next = NextAfterDelete(node);
    Hooks.ForgetShown();
    Book.DeleteNode(node);
    Hooks.RebuildTree(next);
}

void TItemCommands::DeleteSeveral(const QList<TNvNode *> &list)
{
    if (Book.WriteBlocked() || list.isEmpty())
        return;
    // One fixed item in the selection stops the whole deletion before the question, so the writer
    // never confirms a list that could be carried out only in part.
    for (const TNvNode *node : list)
        if (IsFixedNode(Book, node))
            return;
    // A permanent deletion of several items is not what Return should do.
    if (!Dialogs.Question(Window, bkConfirm, DeleteSeveralQuestion(list), false))
        return;
    if (Book.WriteBlocked())
        return;
    TNvNode *next = NextAfterDeleteSeveral(list);
    // Taken before the deletion, because the status line below needs the kinds when the nodes are
    // gone. After the loop only the size of the list may be used, not its pointers.
    const QString kinds = KindsNameOf(list);
    Hooks.ForgetShown();
    // Deleting one by one works because no selected item lies inside another; otherwise deleting a
    // folder could leave a later pointer in the list dangling.
    for (TNvNode *node : list)
        Book.DeleteNode(node);
    Hooks.RebuildTree(next);
    Hooks.Status(QStringLiteral("Deleted %1 %2").arg(list.size()).arg(kinds));
}

bool TItemCommands::CanDeleteAllUnused() const
{
    // The hook is optional, and a window without it counts as having no transfer waiting. The
    // selection must be the Unused Material row itself, not something in it.
    return Writable() && !(Hooks.TransferPending && Hooks.TransferPending()) &&
           Hooks.SelectedNode() == Book.UnusedNode && Book.UnusedNode->GetChildCount() > 0;
}

void TItemCommands::DeleteAllUnused()
{
    if (!CanDeleteAllUnused())
        return;
    // Kept to recognise the book after the question; the same session and a fresh
    // CanDeleteAllUnused are both needed before anything goes.
    const QString session = Book.TransferSessionId();
    if (!Dialogs.Choose(Window, bkWarning, QStringLiteral("Delete All Unused Material"),
                        QStringLiteral("Permanently delete everything in Unused Material?\n\nThis will delete every item "
                                       "and folder inside it. This cannot be undone."),
                        QStringLiteral("Delete All"), QStringLiteral("Cancel")))
        return;
    // The question leaves the window running: another book may have been
    // opened, or the book locked, meanwhile.
    if (session != Book.TransferSessionId() || !CanDeleteAllUnused())
        return;
    // The book is saved before the deletion, and if that fails nothing is deleted. The second
    // save, at the end, stores the emptied state.
    if (!Hooks.SaveNow(false))
        return;
    try {
        Book.DeleteAllUnused();
    } catch (const std::exception &e) {
        Failed(QString(), e);
        return;
    }
    Hooks.ForgetShown();
    Hooks.RebuildTree(Book.UnusedNode);
    Hooks.SaveNow(false);
}

// ---- The picture of a person or place ------------------------------------------------

void TItemCommands::EditEntryPicture(int which, const QString &caption)
{
    TNvNode *node = Hooks.ShownNode();
    if (!node || (node->Kind != nkPerson && node->Kind != nkPlace) || !Writable())
        return;
    // The id is kept, not the pointer, because the shown item can change or go while the file
    // dialog is open.
    const QString id = node->Id;
    const QString session = Book.TransferSessionId();
    try {
        QString file;
        // Adding and replacing take the same path and differ only in the caption. Removing skips
        // the dialog and leaves file empty, which is what SetEntryPicture then receives.
        if (which != 2) {
            TFileRequest request;
            request.Title = caption;
            request.Filter = PictureFilter();
            request.StartFolder = Hooks.StartFolder ? Hooks.StartFolder() : QString();
            if (!Dialogs.OpenFile(Window, request, file) || file.isEmpty())
                return;
            if (Hooks.RememberFolder)
                Hooks.RememberFolder(file);
            // Thrown inside the try so that this refusal reaches the writer through Failed, like
            // the book's own.
            if (!ReadablePicture(file))
                throw ENvProject(NotAPicture);
        }
        TNvNode *now = Hooks.ShownNode();
        // The picture is set only if the same item of the same book is still shown; otherwise the
        // choice is dropped without a message.
        if (!now || now->Id != id || Book.WriteBlocked() || Book.TransferSessionId() != session)
            return;
        Book.SetEntryPicture(now, file);
        Hooks.ShowEntryPicture(now);
        Hooks.SaveNow(false);
    } catch (const std::exception &e) {
        Failed(QString(), e);
    }
}

// ---- Copy Item and Paste Item ------------------------------------------------------------

bool TItemCommands::CanCopyItem() const
{
    const TNvNode *node = Hooks.SelectedNode();
    // Copying changes nothing in the book, so WriteBlocked is not asked; only suspended saving
    // rules it out. Parts, persons and places are not offered.
    return !Book.Folder.isEmpty() && node && Hooks.SelectedRowCount() <= 1 && !Book.SavingSuspended &&
           (node->Kind == nkChapter || node->Kind == nkScene || node->Kind == nkNote || node->Kind == nkNoteFolder ||
            node->Kind == nkPicture);
}

bool TItemCommands::CanPasteItem() const
{
    // The clipboard is not looked at here, so the command can be on with nothing to paste;
    // PasteItem then tells the writer.
    return Writable() && Hooks.SelectedNode() && Hooks.SelectedRowCount() <= 1;
}

void TItemCommands::CopyItem()
{
    if (!Hooks.NeedBook())
        return;
    TNvNode *node = Hooks.SelectedNode();
    if (!node || Hooks.SelectedRowCount() > 1)
        return;
    try {
        QByteArray stream;
        Book.CopyItemToStream(node, stream);
        // A refusal by the clipboard is turned into an exception, so it gets the same lead text as
        // a failure in the book and the status line is not reached.
        if (!PutItemOnClipboard(stream))
            throw ENvProject(QStringLiteral("The clipboard could not accept this item."));
        Hooks.Status(QStringLiteral("Copied ") + Quoted(node));
    } catch (const std::exception &e) {
        Failed(QStringLiteral("Could not copy the item:\n"), e);
    }
}

void TItemCommands::PasteItem()
{
    if (!Hooks.NeedBook() || Book.WriteBlocked())
        return;
    TNvNode *target = Hooks.SelectedNode();
    if (!target || Hooks.SelectedRowCount() > 1)
        return;
    try {
        QByteArray stream;
        if (!TakeItemFromClipboard(stream))
            throw ENvProject(QStringLiteral("Copy an item from the Overview first."));
        QList<TNvNode *> added;
        // nkRoot lets the stream carry any kind, and false keeps colour flags where the book
        // allows it. No undo step is requested. If the book refuses the stream, the exception
        // skips the rebuild and the tree stays as it is.
        TNvNode *first = PasteTransfer(Book, stream, target, nkRoot, false, added);
        Hooks.RebuildTree(first);
        Hooks.Status(QStringLiteral("Copied into this book: ") + Quoted(first));
    } catch (const std::exception &e) {
        Failed(QStringLiteral("Could not paste the item:\n"), e);
    }
}
