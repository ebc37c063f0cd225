// The book in memory. One TNvProject owns four fixed top nodes (the story,
// People and Places, Research Notes, Unused Material) and the tree of TNvNode
// below them. Every change goes through the setters and tree operations
// declared here: they refuse while writing is blocked, set the dirty flag the
// save needs and fire the book's one change event. Every file of the book is
// written through the checked writes at the end of TNvProject, which compare
// the book folder with what this object last read or wrote there first.
#pragma once

#include "Exceptions.h"
#include "nvDiskState.h"
#include "nvFolderWatch.h"
#include "nvMarkup.h"
#include "nvPlanning.h"
#include "nvPublication.h"
#include "nvRegister.h"
#include "nvSceneDetails.h"
#include "nvSession.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class TNvNode;
class TNvProject;
class TBookSession;
class QXmlStreamAttributes;

// A write that could not be completed as intended.
AMBLET_EXCEPTION(EWriteError, EInOutError)

// The ordinals are stored in the item transfer stream and the drag types.
enum TNvNodeKind {
    nkRoot,
    nkChapter,
    nkScene,
    nkResearch,
    nkUnused,
    nkNote,
    nkNoteFolder,
    nkPicture,
    nkPart,
    nkPeople,
    nkPerson,
    nkPlace,
    nkPeopleFolder,
};

// Default names of the six colour flags; entry 0 is unused so that flag n
// names entry n.
inline const QString BookFlagColours[7] = {
    QString(),
    QStringLiteral("Green"),
    QStringLiteral("Red"),
    QStringLiteral("Yellow"),
    QStringLiteral("Blue"),
    QStringLiteral("Purple"),
    QStringLiteral("Orange"),
};

// A fresh identifier: a GUID in lower case without braces (36 characters).
QString NewNodeId();
// 1 to 64 characters of A-Z, a-z, 0-9, "-" and "_".
bool IsValidNodeId(const QString &id);
// Trims codes up to 32 at both ends and keeps at most 60 code points.
// Characters an XML file cannot hold are cleaned first (see the .cpp).
QString LimitTitle(const QString &s);
// The first n code points with trailing blanks and controls removed, or s
// itself when it is no longer.
QString CutToCodePoints(const QString &s, int n);
// Words of a text as stored, marks included: runs of characters above 32
// holding an ASCII letter or digit or any non-ASCII character.
int CountWords(const QString &s);
// CR LF, then every lone CR, becomes LF.
QString NormaliseLineEndings(const QString &s);
// Whether "project.xml" in the folder says the book is locked. Reads the
// file only. A missing file is False; an unreadable or malformed one raises.
bool BookFolderLocked(const QString &folder);

// What may stand where in the tree.
bool IsCopyableKind(TNvNodeKind kind);
bool CanHoldKind(TNvNodeKind childKind, TNvNodeKind parentKind);
// CanHoldKind, or a placement that converts: a scene among notes, a note in a chapter.
bool CanPlaceKind(TNvNodeKind childKind, TNvNodeKind parentKind);
// ".png", ".jpg", ".jpeg", ".gif", ".bmp", ".tif", ".tiff" in any letter case.
bool IsPictureExtension(const QString &ext);

// The children of one node. The list owns them: a child removed, cleared or
// left in the list when it is destroyed is freed. Insertion sets the child's
// parent and keeps the book's identifier index current.
class TNvNodeList
{
public:
    TNvNodeList(const TNvNodeList &) = delete;
    TNvNodeList &operator=(const TNvNodeList &) = delete;

    int Count() const { return m_items.size(); }
    // Raises the list's index error outside 0..Count-1.
    TNvNode *Items(int index) const;
    TNvNode *operator[](int index) const { return Items(index); }
    int IndexOf(const TNvNode *node) const;

    void Add(TNvNode *node);
    // Index 0..Count; anything else raises the index error. A node that
    // still has a parent is taken out of that list first.
    void Insert(int index, TNvNode *node);
    // Takes the node out without freeing it; its parent becomes nil.
    TNvNode *Extract(TNvNode *node);
    void Delete(int index);
    void Remove(TNvNode *node);
    void Clear();
    // Puts the same nodes in a new order.
    void Rearrange(const QList<TNvNode *> &order);

    QList<TNvNode *>::const_iterator begin() const { return m_items.cbegin(); }
    QList<TNvNode *>::const_iterator end() const { return m_items.cend(); }

private:
    friend class TNvNode;
    explicit TNvNodeList(TNvNode *owner) : m_owner(owner) {}
    void checkInsertable(TNvNode *node) const;

    TNvNode *m_owner;
    QList<TNvNode *> m_items;
};

class TNvNode
{
public:
    // A detached node; an empty id takes a fresh NewNodeId.
    TNvNode(TNvProject *project, TNvNodeKind kind, const QString &id = QString());
    ~TNvNode();
    TNvNode(const TNvNode &) = delete;
    TNvNode &operator=(const TNvNode &) = delete;

    TNvProject *const Project;
    TNvNodeList Children;
    const QString Id;
    // Read here, changed only through the setters below: each change is
    // recorded where the save and the word counts look for it.
    const TNvNodeKind &Kind = m_kind;
    const QString &Title = m_title;
    // An edit kept back by ReplaceText is written in before the text is read.
    const QString &Text() const
    {
        if (m_holding)
            writeHeld();
        return m_text;
    }
    const QString &Notes = m_notes;
    const bool &IncludeInExport = m_includeInExport;
    const int &ColourFlag = m_colourFlag;
    const QString &ImageName = m_imageName;
    QString Names;
    QString Rank;
    QString ShortName;
    TRegisterTitleChanges TitleChanges;
    TSceneDetails SceneDetails;
    TRegisterFacts Facts;
    TRegisterLinks Links;
    const bool &TextDirty = m_textDirty;
    const bool &NotesDirty = m_notesDirty;

    // Nil for the four top nodes and for a node not yet inserted.
    TNvNode *Parent() const { return m_parent; }

    TNvNode *GetChild(int index) const { return Children.Items(index); }
    int GetChildCount() const { return Children.Count(); }
    int IndexInParent() const;

    void SetTitle(const QString &s);
    void SetText(const QString &s);
    // SetText of the text with Len units from Pos replaced by S, at the
    // cost of the change rather than of the whole text. Edits close to each
    // other are kept back as one and written into the text when it is next
    // read, so that a run of keys does not move the rest of a long text on
    // every key; the item is changed (dirty, change event) at once.
    void ReplaceText(int pos, int len, const QString &s);
    // The length of Text and units of it, read without writing a kept-back
    // edit in, at the cost of what is read.
    int TextSize() const;
    QChar TextAt(int i) const;
    QString TextMid(int pos, int len) const;
    // Moves with every change of Text, for a writer that must know the text
    // is still the one it wrote last.
    quint64 TextSerial() const { return m_textSerial; }
    void SetNotes(const QString &s);
    void SetIncludeInExport(bool b);
    void SetColourFlag(int n);

    // The value as given, without the checks and the change event of the
    // setters above: for reading, copying and building items.
    void PutKind(TNvNodeKind kind);
    void PutTitle(const QString &s);
    void PutText(const QString &s);
    void PutNotes(const QString &s);
    void PutIncludeInExport(bool b);
    void PutColourFlag(int n);
    void PutImageName(const QString &s);
    void PutTextDirty(bool b);
    void PutNotesDirty(bool b);

    // Words of this node's text and of every text below it.
    int WordCount() const;
    // Words of this node's own text (CountWords), counted again only when
    // the text is no longer the one counted last.
    int TextWords() const;
    // Folder + "/pictures/" + ImageName; empty without either.
    QString ImageFile() const;

    TNvNode *AddScene(const QString &title, int index);

private:
    friend class TNvNodeList;
    friend class TNvProject;
    TNvNode *m_parent = nullptr;
    TNvNodeKind m_kind;
    QString m_title;
    // The text as stored, and an edit not yet written into it: Held stands
    // in for the HeldLen units from HeldPos. Mutable, because writing it in
    // changes how the text is kept, not what it is.
    mutable QString m_text;
    mutable QString m_held;
    mutable bool m_holding = false;
    int m_heldPos = 0;
    int m_heldLen = 0;
    quint64 m_textSerial = 0;
    void holdReplacement(int pos, int len, const QString &s);
    void writeHeld() const;
    QString m_notes;
    bool m_includeInExport = true;
    int m_colourFlag = 0;
    QString m_imageName;
    bool m_textDirty = false;
    bool m_notesDirty = false;
    // The words of Text when its serial was the one counted last (an item
    // starts with no text, so with no words at serial 0).
    mutable quint64 m_countedSerial = 0;
    mutable int m_countedWords = 0;
    // The words of the text as the book's kept counts hold them.
    mutable int m_keptWords = 0;
    void textChanged();
};

// One call that built "project.xml": an element opened or closed, or an
// attribute, with the values as given to the writer.
struct TStructureCall
{
    enum Kind : quint8 { Start, Attribute, End };
    Kind kind;
    QString name;
    QString value;
};

// The calls of the last build of "project.xml", the bytes they made and
// the signature of those bytes.
struct TStructureMemo
{
    QList<TStructureCall> Calls;
    // The calls of the root element and its attributes come first.
    qsizetype RootCalls = 0;
    QByteArray Bytes;
    QString Signature;
};

// One temporary file written during a save, waiting to be put in place.
struct TPreparedFile
{
    QString TempPath;   // emptied once renamed
    QString Path;       // the target
    QString Signature;  // of the bytes written
    QByteArray Bytes;   // the bytes written, to read the file back against
};

class TNvProject
{
public:
    TNvProject();
    ~TNvProject();
    TNvProject(const TNvProject &) = delete;
    TNvProject &operator=(const TNvProject &) = delete;

    TNvNode *const RootNode;
    TNvNode *const PeopleNode;
    TNvNode *const ResearchNode;
    TNvNode *const UnusedNode;
    QString Folder;  // absolute, no trailing "/"; empty for a book never saved
    QString Title;
    QString Author;
    QString AuthorContact;
    bool PictureCaptions = false;
    bool KeepPeopleSorted = true;
    bool ExportColours = false;
    bool TitlePage = false;
    QString DayStart;
    int DayStartWords = 0;
    QString FontName;
    int FontSize = 12;
    THeadingScales HeadingScales = DefaultHeadingScales;
    std::array<QString, 7> FlagNames;  // entries 1 to 6; empty = the default name
    QString SceneBreak;
    int LineSpacing = 115;
    bool FirstLinesUnmarked = false;
    bool Modified = false;
    QString LastSelectedId;
    QString FoldedIds;
    TPlanningStructure PlanningStructure = psNone;
    TPlanningNotes PlanningNotes;
    bool PlanningDirty = false;
    TPublicationSettings Publication;
    bool HasPublication = false;
    bool PublicationDirty = false;
    TNameDismissals NameDismissals;
    bool RegisterDirty = false;
    bool SceneDetailsDirty = false;
    bool BookLocked = false;
    std::unique_ptr<TBookSession> Session;
    TDiskStateList DiskState;
    bool SaveInProgress = false;
    QList<TPreparedFile> PreparedFiles;
    QList<bool *> DirtyFlagsToClear;
    bool SavingSuspended = false;
    QString SuspendReason;
    QStringList LoadProblems;
    std::function<void(TNvProject *sender)> OnChange;

    void Clear();

    bool GetWriteBlocked() const { return BookLocked || SavingSuspended; }
    bool WriteBlocked() const { return GetWriteBlocked(); }
    void Changed(bool markModified);

    QString FlagName(int index) const;
    QString LiveFoldedIds() const;
    int ZadadazeruWords() const;
    TNvNode *GetChapter(int index) const { return RootNode->GetChild(index); }
    int GetChapterCount() const { return RootNode->GetChildCount(); }
    TNvNode *FindById(const QString &id) const;
    bool IsFolder(const TNvNode *node) const;
    bool InBook(const TNvNode *node) const;
    bool InUnused(const TNvNode *node) const;

    void SetTitle(const QString &s);
    void SetAuthor(const QString &s);
    void SetAuthorContact(const QString &s);
    void SetFontName(const QString &s);
    void SetFontSize(int n);
    void SetLineSpacing(int n);
    void SetSceneBreak(const QString &s);
    void SetHeadingScales(const THeadingScales &scales);
    void SetPictureCaptions(bool b);
    void SetExportColours(bool b);
    void SetTitlePage(bool b);
    void SetKeepPeopleSorted(bool b);
    void SetFlagName(int index, const QString &name);
    void SetLastSelectedId(const QString &id);
    void SetFoldedIds(const QString &s);
    void StartDay(const QString &date, int words);

    // The tree's rules: adders, moves, deletes, duplicates, pictures, sorting.
    TNvNode *AddChapter(const QString &title, int index);
    TNvNode *AddPart(const QString &title, int index);
    TNvNode *AddNote(const QString &title, int index, TNvNode *parent);
    TNvNode *AddNoteFolder(const QString &title, int index, TNvNode *parent);
    TNvNode *AddPicture(const QString &title, const QString &sourceFile, int index, TNvNode *parent);
    TNvNode *AddPerson(const QString &title, int index, TNvNode *parent);
    TNvNode *AddPlace(const QString &title, int index, TNvNode *parent);
    TNvNode *AddPeopleFolder(const QString &title, int index, TNvNode *parent);
    bool CanMoveTo(const TNvNode *node, const TNvNode *target) const;
    void MoveNode(TNvNode *node, TNvNode *target, int index);
    void DeleteNode(TNvNode *node);
    void DeleteAllUnused();
    TNvNode *DuplicateNode(TNvNode *node);
    void SetEntryPicture(TNvNode *node, const QString &sourceFile);
    bool SortPeopleAndPlaces();

    // Checked writes and outside-change detection.
    void CheckDisk();
    void CheckExpectedFile(const QString &path);
    void RecordFile(const QString &path, const QString &signature);
    void WriteCheckedStream(const QString &path, const QByteArray &stream);
    void WriteCheckedText(const QString &path, const QByteArray &data);
    void CopyCheckedPicture(const QString &source, const QString &dest);
    void SavedFlag(bool &flag);
    void CommitPreparedFiles();
    bool IsModified() const;
    // Signatures of the book's files as last hashed, so that a capture of
    // the folder reads only files whose stat identity moved.
    TDiskStatCache StatCache;
    // Whether the folder can have changed since it was last compared: the
    // checks compare it again only when it can. The checked writes and the
    // sweep announce their own renames and deletions to it.
    TFolderWatch Watch;

    // The bytes of a file of the book folder (by relative path) as the
    // opening read them, for its readers during the opening; nothing once
    // taken, or when the opening did not keep them.
    std::optional<QByteArray> TakeLoadedBytes(const QString &relative);

    // The book folder: "project.xml", the texts, opening.
    void WriteStructure();
    void ReadStructure();
    void WriteNodes(TNvNode *node, bool force);
    void ReadTexts(TNvNode *node);
    void LoadFromFolder(const QString &folder, const TSessionRecovery &recovery);
    void MarkFirstLines();
    int WordCount() const;

    // Saving, in place and into a new folder.
    void Save();
    void SweepOrphans();
    void SetBookLocked(bool value);
    void SaveAs(const QString &folder);
    void SaveBookAs(const QString &folder, QStringList &warnings);

    // The item transfer stream of copy, paste and drag.
    void CopyItemsToStream(const QList<TNvNode *> &list, QByteArray &stream);
    void CopyItemToStream(TNvNode *node, QByteArray &stream);
    TNvNode *PasteItemsFromStream(const QByteArray &stream, TNvNode *target, TNvNodeKind expectedKind,
                                  bool resetFlags, QList<TNvNode *> *added);
    TNvNode *PasteItemFromStream(const QByteArray &stream, TNvNode *target, TNvNodeKind expectedKind,
                                 bool resetFlags);
    bool CanPasteItemKind(TNvNodeKind kind, const TNvNode *target) const;
    QString TransferSessionId() const;

    // Story planning and its side file "planning.xml".
    QString GetPlanningNote(TPlanningSection section) const;
    void SetPlanningNote(TPlanningSection section, const QString &text);
    void SetPlanningStructure(TPlanningStructure structure);
    void ReadPlanning();
    void WritePlanning();

    // Publication settings and "publication.xml". GetPublication gives a
    // copy, or the defaults while none are stored; SetPublication checks and
    // stores (raising ENvProject for settings it cannot take).
    TPublicationSettings GetPublication() const;
    void SetPublication(const TPublicationSettings &settings);
    void ReadPublication();
    void WritePublication();

    // The People and Places tree, the register items of Unused Material and
    // the dismissed name warnings, all stored in "register.xml".
    void ReadRegister();
    void WriteRegister();

    // Scene details and "scenes.xml".
    TSceneDetails CleanSceneDetails(const TSceneDetails &details) const;
    bool AnySceneDetails() const;
    void ReadSceneDetails();
    void WriteSceneDetails();

private:
    friend class TNvNode;
    friend class TNvNodeList;

    // WriteCheckedStream of bytes whose signature the caller may know
    // already (empty: computed here).
    void writeChecked(const QString &path, const QByteArray &stream, QString signature);
    // The root element's attributes of "project.xml" into the book's
    // settings; False when the author contact is not valid Base64.
    bool readRootAttributes(const QXmlStreamAttributes &root);
    std::shared_ptr<const TStructureMemo> m_structureMemo;
    // Moves with every change of an item that "project.xml" holds: its kind,
    // title, flags, picture, or a list of children. While it stands where it
    // stood at the last build, only the book's own settings are compared.
    quint64 m_itemChanges = 0;
    quint64 m_memoItemChanges = 0;
    void itemChanged() { ++m_itemChanges; }
    // An item moved in or out of a list, or took another kind: as
    // itemChanged, and the kept word counts are counted again.
    void treeChanged()
    {
        itemChanged();
        m_wordsKept = false;
    }
    // The words of the story, of its items that are neither chapters nor
    // scenes, and of the chapters and scenes of Unused Material, kept from
    // one count to the next: while no item has moved, only the texts that
    // changed since (m_recount) are counted again.
    mutable bool m_wordsKept = false;
    mutable qint64 m_storyWords = 0;
    mutable qint64 m_storyOtherWords = 0;
    mutable qint64 m_unusedWords = 0;
    mutable QSet<TNvNode *> m_recount;
    void keepWordCounts() const;
    // Every item whose text or notes may be unsaved (some may have been
    // saved since), so that neither the save nor the unsaved check need
    // walk the trees to find them.
    QSet<TNvNode *> m_dirtyItems;
    // Those of m_dirtyItems that WriteNodes of top writes, in tree order.
    QList<TNvNode *> dirtyItemsUnder(const TNvNode *top) const;

    TNvNode *makeTopNode(TNvNodeKind kind, const QString &id, const QString &title);
    bool isTopNode(const TNvNode *node) const;
    // Node belongs to this book and lies in one of its four trees.
    bool inTrees(const TNvNode *node) const;
    TNvNode *insertNew(TNvNode *parent, TNvNode *node, int index);
    TNvNode *peopleParent(TNvNode *parent, const QString &refusal);
    void indexSubtree(TNvNode *node);
    void unindexSubtree(TNvNode *node);
    void unindexNode(TNvNode *node);
    TNvNode *firstInOrder(const QList<TNvNode *> &nodes) const;
    TNvNode *duplicateSubtree(TNvNode *source, bool top);
    bool sortPeopleFolder(TNvNode *folder);

    // Every node of the four trees by identifier. The first hit in tree
    // order is chosen only when an identifier repeats.
    QMultiHash<QString, TNvNode *> m_ids;

    // What the next sweep looks at: every file of the storage folders while
    // m_sweepAll is set (after opening or saving into a new folder), else
    // only the files of identifiers that left the book or whose files were
    // written since, and the entry pictures, as no other file can have lost
    // its item.
    bool m_sweepAll = true;
    // While an opening reads the book: the files it read in its capture,
    // and those it wanted but found too large to keep.
    bool m_loading = false;
    QHash<QString, QByteArray> m_loadedFiles;
    QSet<QString> m_unkeptFiles;
    void endLoading();
    QSet<QString> m_sweepCandidates;
    void sweepCandidates();
};
