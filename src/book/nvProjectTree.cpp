// The rules of the book's tree: what may hold what, the adders of every
// kind, moves with the kind changes they imply, deletes, duplicates,
// pictures of picture items and of persons and places, and the order of
// People and Places. Every check comes before the first change, so an
// operation that raises leaves the tree as it was.
#include "nvProject.h"

#include "nvSafeFile.h"

#include <algorithm>

namespace {

const QString ReadOnly = QStringLiteral("The book is read-only");
const QString Locked = QStringLiteral("The book is locked");
const QString CannotMove = QStringLiteral("That item cannot be moved there");
const QString SaveFirst = QStringLiteral("Save the book before adding pictures");
// Starting text of the scenes made by AddScene and the notes made by AddNote; chapters and note
// folders begin without it.
const QString FirstLineMark = QStringLiteral("<- ");

// The extension of a path's file name with its dot, as given; empty without one.
QString FileExtension(const QString &path)
{
    // A dot before the last slash belongs to a directory, so "/my.book/map" gives an empty string
    // and "/my.book/map.PNG" gives ".PNG". Callers lower the case themselves.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return QString();
    return path.mid(dot);
}

bool IsPeopleContainer(TNvNodeKind kind)
{
    return kind == nkPeople || kind == nkPeopleFolder;
}

// Moves a note into a chapter as a scene and a scene among notes as a note;
// a picture is exported exactly when it stands in a chapter.
void ApplyPlacement(TNvNode *node, const TNvNode *parent)
{
    // The branches exclude one another, so a note that has just become a scene is not turned back.
    // Under Unused, scenes and notes keep their kind and export flag, which lets them return to a
    // chapter unchanged.
    if (node->Kind == nkNote && parent->Kind == nkChapter) {
        node->PutKind(nkScene);
        node->PutIncludeInExport(true);
    } else if (node->Kind == nkScene && (parent->Kind == nkResearch || parent->Kind == nkNoteFolder)) {
        node->PutKind(nkNote);
        node->PutIncludeInExport(false);
    } else if (node->Kind == nkPicture) {
        node->PutIncludeInExport(parent->Kind == nkChapter);
    }
}

// Folders come first, then persons, then places. This number outranks the names, so a place called
// "Abbey" still follows a person called "Zoe".
int PeopleSortGroup(const TNvNode *node)
{
    switch (node->Kind) {
    case nkPeopleFolder:
        return 0;
    case nkPerson:
        return 1;
    case nkPlace:
        return 2;
    default:
        return 3;
    }
}

// Strips every character up to code 32 from both ends, tabs and line breaks included. A no-break
// space has code 160 and stays.
QString TrimBlanks(const QString &s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && s.at(start).unicode() <= 32)
        ++start;
    while (end > start && s.at(end - 1).unicode() <= 32)
        --end;
    return s.mid(start, end - start);
}

// "Jane Q. Smith" sorts as "Smith Jane Q.": the last word first. Only the
// space character separates words.
QString PersonSortKey(const QString &title)
{
    const QString trimmed = TrimBlanks(title);
    const qsizetype space = trimmed.lastIndexOf(QLatin1Char(' '));
    // A title of one word is its own key. With several spaces before the last word, the second
    // trim below removes the surplus, so "Jane  Smith" also gives "Smith Jane".
    if (space < 0)
        return trimmed;
    return trimmed.mid(space + 1) + QLatin1Char(' ') + TrimBlanks(trimmed.left(space));
}

// Places and folders sort by their title as it reads, so "Baker Street" stands under B and not
// under S.
QString PeopleSortKey(const TNvNode *node)
{
    return node->Kind == nkPerson ? PersonSortKey(node->Title) : TrimBlanks(node->Title);
}

// Holds the group and key of a child, worked out once before sorting instead of anew for every
// comparison.
struct SortEntry
{
    TNvNode *Node;
    int Group;
    QString Key;
};

// Negative, zero or positive as a sorts before, with or after b.
int ComparePeopleEntries(const SortEntry &a, const SortEntry &b)
{
    if (a.Group != b.Group)
        return a.Group < b.Group ? -1 : 1;
    if (int c = QString::compare(a.Key, b.Key, Qt::CaseInsensitive))
        return c;
    // Different titles can share a key, as "Jane Smith" and "Jane  Smith" do, so the full title
    // decides next.
    if (int c = QString::compare(a.Node->Title, b.Node->Title, Qt::CaseInsensitive))
        return c;
    // The last resort for equal titles. Distinct identifiers make the order independent of where
    // the entries stood before, so repeated sorts agree.
    const QByteArray idA = a.Node->Id.toUtf8();
    const QByteArray idB = b.Node->Id.toUtf8();
    return idA < idB ? -1 : (idB < idA ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------
// What may hold what

bool IsCopyableKind(TNvNodeKind kind)
{
    // Parts and the fixed top folders fall to the default. CanHoldKind relies on this list for
    // Unused, so adding a kind here also lets Unused hold it.
    switch (kind) {
    case nkChapter:
    case nkScene:
    case nkNote:
    case nkNoteFolder:
    case nkPicture:
    case nkPerson:
    case nkPlace:
    case nkPeopleFolder:
        return true;
    default:
        return false;
    }
}

// The strict rule for a structure as it stands, with no change of kind. Copying and pasting check
// each nested child against it. Scenes, notes, pictures, persons and places reach the default and
// hold nothing.
bool CanHoldKind(TNvNodeKind childKind, TNvNodeKind parentKind)
{
    switch (parentKind) {
    case nkRoot:
        return childKind == nkChapter;
    case nkChapter:
        return childKind == nkScene || childKind == nkPicture;
    case nkResearch:
    case nkNoteFolder:
        return childKind == nkNote || childKind == nkNoteFolder || childKind == nkPicture;
    case nkUnused:
        return IsCopyableKind(childKind);
    case nkPeople:
    case nkPeopleFolder:
        return childKind == nkPerson || childKind == nkPlace || childKind == nkPeopleFolder;
    default:
        return false;
    }
}

// Adds the placements that work only because ApplyPlacement changes the kind. A note in a chapter
// fails CanHoldKind but passes here, so a caller acting on this answer must run ApplyPlacement on
// the item.
bool CanPlaceKind(TNvNodeKind childKind, TNvNodeKind parentKind)
{
    return CanHoldKind(childKind, parentKind)
           || (childKind == nkScene && (parentKind == nkResearch || parentKind == nkNoteFolder))
           || (childKind == nkNote && parentKind == nkChapter);
}

// Expects the dot and ignores case: ".JPG" passes, "jpg" does not.
bool IsPictureExtension(const QString &ext)
{
    static const QStringList extensions = {
        QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".gif"),
        QStringLiteral(".bmp"), QStringLiteral(".tif"), QStringLiteral(".tiff"),
    };
    return extensions.contains(ext.toLower());
}

// ---------------------------------------------------------------------------
// Adders

// Inserts a fresh node at index, or at the end for an index outside
// 0..count, and reports the change.
TNvNode *TNvProject::insertNew(TNvNode *parent, TNvNode *node, int index)
{
    // With three children, 0 to 3 are kept, while -1 and 4 both become 3. Write access and the
    // kind of parent are not tested here; the adders do that before they call.
    if (index < 0 || index > parent->GetChildCount())
        index = parent->GetChildCount();
    parent->Children.Insert(index, node);
    Changed(true);
    return node;
}

TNvNode *TNvNode::AddScene(const QString &title, int index)
{
    if (Project->GetWriteBlocked())
        throw ENvProject(Locked);
    // Tested before the node is created, so a refusal leaves nothing to release. Unused is
    // accepted as well as a chapter.
    if (Kind != nkChapter && Kind != nkUnused)
        throw ENvProject(QStringLiteral("Scenes can only be added to a chapter"));
    auto *node = new TNvNode(Project, nkScene);
    node->PutTitle(LimitTitle(title));
    node->PutText(FirstLineMark);
    node->PutTextDirty(true);
    node->PutNotesDirty(true);
    return Project->insertNew(this, node, index);
}

TNvNode *TNvProject::AddChapter(const QString &title, int index)
{
    if (GetWriteBlocked())
        throw ENvProject(ReadOnly);
    auto *node = new TNvNode(this, nkChapter);
    node->PutTitle(LimitTitle(title));
    node->PutTextDirty(true);
    node->PutNotesDirty(true);
    return insertNew(RootNode, node, index);
}

TNvNode *TNvProject::AddPart(const QString &title, int index)
{
    if (GetWriteBlocked())
        throw ENvProject(ReadOnly);
    auto *node = new TNvNode(this, nkPart);
    node->PutTitle(LimitTitle(title));
    return insertNew(RootNode, node, index);
}

TNvNode *TNvProject::AddNote(const QString &title, int index, TNvNode *parent)
{
    if (GetWriteBlocked())
        throw ENvProject(ReadOnly);
    // An unsuitable parent is replaced by the research folder instead of being refused, and index
    // then counts among that folder's children. The inTrees test comes first so that Kind is read
    // only from a node of this book.
    if (!inTrees(parent) || (parent->Kind != nkResearch && parent->Kind != nkNoteFolder))
        parent = ResearchNode;
    auto *node = new TNvNode(this, nkNote);
    node->PutTitle(LimitTitle(title));
    node->PutText(FirstLineMark);
    // Matches what ApplyPlacement gives a scene moved among notes, so new and moved notes agree.
    node->PutIncludeInExport(false);
    node->PutTextDirty(true);
    node->PutNotesDirty(true);
    return insertNew(parent, node, index);
}

TNvNode *TNvProject::AddNoteFolder(const QString &title, int index, TNvNode *parent)
{
    if (GetWriteBlocked())
        throw ENvProject(ReadOnly);
    if (!inTrees(parent) || (parent->Kind != nkResearch && parent->Kind != nkNoteFolder))
        parent = ResearchNode;
    auto *node = new TNvNode(this, nkNoteFolder);
    node->PutTitle(LimitTitle(title));
    node->PutIncludeInExport(false);
    node->PutTextDirty(true);
    node->PutNotesDirty(true);
    return insertNew(parent, node, index);
}

TNvNode *TNvProject::AddPicture(const QString &title, const QString &sourceFile, int index, TNvNode *parent)
{
    if (GetWriteBlocked())
        throw ENvProject(ReadOnly);
    // The picture is copied into the book's own folder, which a book that has not been saved does
    // not have.
    if (Folder.isEmpty())
        throw ENvProject(SaveFirst);
    CheckDisk();
    if (!inTrees(parent)
        || (parent->Kind != nkChapter && parent->Kind != nkResearch && parent->Kind != nkUnused
            && parent->Kind != nkNoteFolder))
        parent = ResearchNode;
    // The steps below can throw, so the node is held by a unique_ptr and released only when
    // insertNew takes it over.
    std::unique_ptr<TNvNode> node(new TNvNode(this, nkPicture));
    node->PutTitle(LimitTitle(title));
    // The file is named after the item's identifier, not after the source, so two sources both
    // called "Map.PNG" become separate ".png" files.
    node->PutImageName(node->Id + FileExtension(sourceFile).toLower());
    EnsureDir(Folder + QStringLiteral("/pictures"));
    // The file is copied before the node enters the tree, so a failed copy adds no item without a
    // picture.
    CopyCheckedPicture(sourceFile, node->ImageFile());
    node->PutIncludeInExport(parent->Kind == nkChapter);
    node->PutNotesDirty(true);
    return insertNew(parent, node.release(), index);
}

// People and Places or a people folder of this book, nil meaning People and
// Places; anything else refuses the adder.
TNvNode *TNvProject::peopleParent(TNvNode *parent, const QString &refusal)
{
    // Null selects the top folder, but a wrong parent is an error here, where AddNote would fall
    // back silently. The adder supplies the message that names what it was adding.
    if (!parent)
        parent = PeopleNode;
    if (!inTrees(parent) || !IsPeopleContainer(parent->Kind))
        throw ENvProject(refusal);
    return parent;
}

TNvNode *TNvProject::AddPerson(const QString &title, int index, TNvNode *parent)
{
    if (GetWriteBlocked())
        throw ENvProject(ReadOnly);
    // Resolved before the node is created, because peopleParent can throw and the raw pointer
    // below would then have no owner.
    parent = peopleParent(parent, QStringLiteral("A person goes in People and Places"));
    auto *node = new TNvNode(this, nkPerson);
    node->PutTitle(LimitTitle(title));
    node->PutIncludeInExport(false);
    return insertNew(parent, node, index);
}

TNvNode *TNvProject::AddPlace(const QString &title, int index, TNvNode *parent)
{
    if (GetWriteBlocked())
        throw ENvProject(ReadOnly);
    parent = peopleParent(parent, QStringLiteral("A place goes in People and Places"));
    auto *node = new TNvNode(this, nkPlace);
    node->PutTitle(LimitTitle(title));
    node->PutIncludeInExport(false);
    return insertNew(parent, node, index);
}

TNvNode *TNvProject::AddPeopleFolder(const QString &title, int index, TNvNode *parent)
{
    if (GetWriteBlocked())
        throw ENvProject(ReadOnly);
    parent = peopleParent(parent, QStringLiteral("This folder goes in People and Places"));
    auto *node = new TNvNode(this, nkPeopleFolder);
    node->PutTitle(LimitTitle(title));
    node->PutIncludeInExport(false);
    return insertNew(parent, node, index);
}

// ---------------------------------------------------------------------------
// Moves and deletes

bool TNvProject::CanMoveTo(const TNvNode *node, const TNvNode *target) const
{
    // The null tests have to come first, as the checks after them read the nodes. The top folders
    // are fixed and cannot be moved, though they can be targets.
    if (GetWriteBlocked() || !node || !target || node == RootNode)
        return false;
    // Both must lie in this book's trees: a node of another book, or one not
    // yet inserted, is not moved by this book.
    if (!inTrees(node) || !inTrees(target) || isTopNode(node))
        return false;
    // Walks from the target up to the top. Meeting the node on the way means the target is the
    // node itself or lies inside it, and the move would cut that branch off from the tree.
    for (const TNvNode *n = target; n; n = n->Parent())
        if (n == node)
            return false;
    // For copyable kinds this table gives the same answers as CanPlaceKind, and it adds parts,
    // which may stand under the root. A change to either rule needs the same change in the other.
    const TNvNodeKind t = target->Kind;
    switch (node->Kind) {
    case nkChapter:
        return t == nkRoot || t == nkUnused;
    case nkScene:
    case nkNote:
    case nkPicture:
        return t == nkChapter || t == nkResearch || t == nkUnused || t == nkNoteFolder;
    case nkNoteFolder:
        return t == nkResearch || t == nkUnused || t == nkNoteFolder;
    case nkPart:
        return t == nkRoot;
    case nkPerson:
    case nkPlace:
    case nkPeopleFolder:
        return t == nkUnused || t == nkPeople || t == nkPeopleFolder;
    default:
        return false;
    }
}

// Raises when the move is not allowed, whereas CanMoveTo merely answers. All tests come before the
// node leaves its old parent, so a refused move changes nothing.
void TNvProject::MoveNode(TNvNode *node, TNvNode *target, int index)
{
    if (GetWriteBlocked())
        throw ENvProject(ReadOnly);
    if (!CanMoveTo(node, target))
        throw ENvProject(CannotMove);
    // Extract takes the node out of the list but keeps it alive, since it is inserted again just
    // below.
    node->Parent()->Children.Extract(node);
    // The index counts positions after the node has been taken out. Moving A within A, B, C, D to
    // index 2 gives B, C, A, D. A negative index means the front here, while insertNew takes it as
    // the end.
    index = std::clamp(index, 0, target->GetChildCount());
    target->Children.Insert(index, node);
    ApplyPlacement(node, target);
    Changed(true);
}

void TNvProject::DeleteNode(TNvNode *node)
{
    // An impossible delete is ignored without an error, unlike a refused move. The null test
    // precedes every use of the node.
    if (GetWriteBlocked() || !node || node == RootNode || IsFolder(node) || !node->Parent()
        || node->Project != this)
        return;
    node->Parent()->Children.Remove(node);
    Changed(true);
}

void TNvProject::DeleteAllUnused()
{
    if (GetWriteBlocked() || UnusedNode->GetChildCount() == 0)
        return;
    if (!Folder.isEmpty())
        CheckDisk();
    // This has to happen before the list is cleared, while the selected item can still be found.
    // The selection then falls back to the Unused folder itself.
    if (InUnused(FindById(LastSelectedId)))
        LastSelectedId = QStringLiteral("unused");
    UnusedNode->Children.Clear();
    Changed(true);
}

// ---------------------------------------------------------------------------
// Duplicates

TNvNode *TNvProject::duplicateSubtree(TNvNode *source, bool top)
{
    // Copies one item and, by recursion, its children. The copy is outside the tree until
    // DuplicateNode inserts it, and the unique_ptr releases it if a picture cannot be copied.
    std::unique_ptr<TNvNode> copy(new TNvNode(this, source->Kind));
    // Only the topmost copy gets the suffix. Cutting to 55 code points leaves room for its five
    // characters, so a title of 58 code points ends up with 60.
    copy->PutTitle(top ? CutToCodePoints(source->Title, 55) + QStringLiteral(" copy") : source->Title);
    copy->PutText(source->Text());
    copy->PutNotes(source->Notes);
    copy->PutIncludeInExport(source->IncludeInExport);
    copy->PutColourFlag(source->ColourFlag);
    copy->SceneDetails = source->SceneDetails;
    if (source->Kind == nkPicture && !source->ImageName.isEmpty()) {
        // A picture's file has nowhere to go in a book that was never saved.
        if (Folder.isEmpty())
            throw ENvProject(SaveFirst);
        // The copy gets a file of its own under its own identifier, so the two items do not share
        // one picture file.
        copy->PutImageName(copy->Id + FileExtension(source->ImageName).toLower());
        EnsureDir(Folder + QStringLiteral("/pictures"));
        CopyCheckedPicture(source->ImageFile(), copy->ImageFile());
    }
    copy->PutTextDirty(true);
    copy->PutNotesDirty(true);
    for (TNvNode *child : source->Children)
        copy->Children.Add(duplicateSubtree(child, false));
    return copy.release();
}

TNvNode *TNvProject::DuplicateNode(TNvNode *node)
{
    if (GetWriteBlocked())
        throw ENvProject(ReadOnly);
    // Only these four kinds can be duplicated; any other gives a null result and no error, so
    // callers must test the answer.
    if (!node || !node->Parent() || node->Project != this
        || (node->Kind != nkChapter && node->Kind != nkScene && node->Kind != nkNote && node->Kind != nkPicture))
        return nullptr;
    if (!Folder.isEmpty())
        CheckDisk();
    TNvNode *copy = duplicateSubtree(node, true);
    // The whole subtree is complete before this insertion, so an error while copying leaves the
    // tree untouched. The copy of an item at index 2 goes to index 3, directly after it.
    node->Parent()->Children.Insert(node->IndexInParent() + 1, copy);
    // The scene details were copied with each item, so they need saving too.
    SceneDetailsDirty = true;
    Changed(true);
    return copy;
}

// ---------------------------------------------------------------------------
// Entry pictures

void TNvProject::SetEntryPicture(TNvNode *node, const QString &sourceFile)
{
    if (GetWriteBlocked() || !node || node->Project != this || (node->Kind != nkPerson && node->Kind != nkPlace))
        return;
    if (Folder.isEmpty())
        throw ENvProject(SaveFirst);
    // An empty source file means that the picture is to be removed. If there is none, nothing
    // changes and the book is not marked as modified.
    if (sourceFile.isEmpty() && node->ImageName.isEmpty())
        return;
    CheckDisk();
    QString name;
    if (!sourceFile.isEmpty()) {
        const QString ext = FileExtension(sourceFile).toLower();
        if (!IsPictureExtension(ext))
            throw ENvProject(QStringLiteral("Unsupported or missing picture."));
        // Each picture gets a new name, so a replacement does not write over the file the entry
        // has used until now.
        name = QStringLiteral("entry-") + NewNodeId() + ext;
        EnsureDir(Folder + QStringLiteral("/pictures"));
        CopyCheckedPicture(sourceFile, Folder + QStringLiteral("/pictures/") + name);
    }
    // Set only after the copy has succeeded, so a failure keeps the entry's former picture. For a
    // removal the name is still empty here, which clears the reference.
    node->PutImageName(name);
    RegisterDirty = true;
    // The tree keeps its shape here. The calls that pass true follow items being added, moved,
    // removed or reordered.
    Changed(false);
}

// ---------------------------------------------------------------------------
// Order of People and Places

// A stable sort gives what sorting by insertion gives: an entry passes an
// earlier one only when that one compares greater.
bool TNvProject::sortPeopleFolder(TNvNode *folder)
{
    QList<SortEntry> entries;
    entries.reserve(folder->GetChildCount());
    for (TNvNode *child : folder->Children)
        entries.append({child, PeopleSortGroup(child), PeopleSortKey(child)});
    // The comparison must be strictly less than zero: answering true for equal entries would break
    // what stable_sort requires of its predicate.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SortEntry &a, const SortEntry &b) { return ComparePeopleEntries(a, b) < 0; });
    bool changed = false;
    QList<TNvNode *> order;
    order.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        order.append(entries[i].Node);
        // Compared with the present positions, so a folder already in order is not rearranged and
        // does not count as changed.
        if (entries[i].Node != folder->GetChild(int(i)))
            changed = true;
    }
    if (changed)
        folder->Children.Rearrange(order);
    // The recursive call has to run for every subfolder, even when changed is already true.
    // Joining the two with a short-circuit "or" would leave later subfolders unsorted.
    for (TNvNode *child : folder->Children)
        if (child->Kind == nkPeopleFolder && sortPeopleFolder(child))
            changed = true;
    return changed;
}

// Returns true only if something really moved, and reports a change only then, so sorting a book
// already in order does not mark it as modified. It does nothing while the book is write-blocked
// or sorting is switched off.
bool TNvProject::SortPeopleAndPlaces()
{
    if (GetWriteBlocked() || !KeepPeopleSorted)
        return false;
    if (!sortPeopleFolder(PeopleNode))
        return false;
    Changed(true);
    return true;
}
