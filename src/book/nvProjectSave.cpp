// Saving a book. A save prepares every file it writes as a temporary file
// beside its target and puts them all in place only once every writer has
// succeeded, "project.xml" last, so that a save cut short leaves each file
// old or new, never torn. Before and after each stage the whole folder is
// compared with what this object last wrote there. Also here: locking a book
// on disk, and saving a book into a new folder.
#include "nvProject.h"

#include "XmlTree.h"
#include "nvSafeFile.h"
#include "nvSession.h"
#include "nvSideFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString ProjectFile = QStringLiteral("project.xml");

QString AbsoluteFolder(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

bool IsFolderAt(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Calls visit(name, length) for each regular file in one folder (links are
// not followed), in the order listed. Names stay bytes: most are only
// looked at, and only a file that is to be deleted needs its name as text.
template <typename Visit>
void ForEachRegularFile(const QString &folder, Visit visit)
{
    DIR *d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        throw EInOutError(QStringLiteral("Cannot list book folder: ") + folder);
    struct DirCloser {
        DIR *d;
        ~DirCloser() { ::closedir(d); }
    } closer{d};
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(d);
        if (!entry) {
            if (errno != 0)
                throw EInOutError(QStringLiteral("Cannot list book folder: ") + folder);
            break;
        }
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            regular = ::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        }
        if (regular)
            visit(entry->d_name, std::strlen(entry->d_name));
    }
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// "<target>-<identifier>.tmp": a temporary file of the checked writes that a
// process ended before it was put in place.
bool IsLeftoverTemporary(const char *name, size_t length)
{
    constexpr size_t tail = 4;
    constexpr size_t idLength = 36;
    if (length < idLength + tail + 2 || std::memcmp(name + length - tail, ".tmp", tail) != 0)
        return false;
    const size_t idStart = length - tail - idLength;
    if (name[idStart - 1] != '-')
        return false;
    for (size_t i = 0; i < idLength; ++i) {
        const char c = name[idStart + i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !IsHexDigit(c))
            return false;
    }
    return true;
}

// The name without its last extension, when that is a node identifier
// (identifiers are ASCII, so the bytes are the characters).
bool IdentifierOfFile(const char *name, size_t length, QString &id)
{
    static const auto idChar = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                               || c == '_';
        return table;
    }();
    const char *dot = static_cast<const char *>(::memrchr(name, '.', length));
    const size_t idLength = dot ? size_t(dot - name) : length;
    if (idLength < 1 || idLength > 64)
        return false;
    // Filled in place: the caller hands the same string in for every file.
    id.resize(qsizetype(idLength));
    char16_t *out = reinterpret_cast<char16_t *>(id.data());
    for (size_t i = 0; i < idLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!idChar[c])
            return false;
        out[i] = char16_t(c);
    }
    return true;
}

// A picture name from the book's files, used as a file name in "pictures".
bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QStringLiteral(".")
           && name != QStringLiteral("..");
}

// Walks two trees of the same shape together, parents before children.
template <typename Visit>
void WalkPairs(TNvNode *a, TNvNode *b, Visit visit)
{
    QList<std::pair<TNvNode *, TNvNode *>> pending{{a, b}};
    while (!pending.isEmpty()) {
        const auto [x, y] = pending.takeLast();
        visit(x, y);
        const int count = qMin(x->GetChildCount(), y->GetChildCount());
        for (int i = count - 1; i >= 0; --i)
            pending.append(std::make_pair(x->GetChild(i), y->GetChild(i)));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The save

void TNvProject::Save()
{
    if (SaveInProgress)
        throw ENvProject(QStringLiteral("Save failed"));
    if (SavingSuspended)
        CheckDisk();
    if (BookLocked)
        return;
    if (Folder.isEmpty())
        throw ENvProject(QStringLiteral("The project has no folder yet; use SaveAs"));
    CheckDisk();
    EnsureDir(Folder + QStringLiteral("/content"));
    EnsureDir(Folder + QStringLiteral("/notes"));
    SaveInProgress = true;
    auto finish = [this]() {
        SaveInProgress = false;
        DirtyFlagsToClear.clear();
        for (const TPreparedFile &file : std::as_const(PreparedFiles)) {
            if (!file.TempPath.isEmpty()) {
                QFile::remove(file.TempPath);
                StatCache.ForgetWritten(file.TempPath);
            }
        }
        PreparedFiles.clear();
    };
    try {
        WriteNodes(RootNode, false);
        WriteNodes(ResearchNode, false);
        WriteNodes(UnusedNode, false);
        WritePlanning();
        WritePublication();
        WriteRegister();
        WriteSceneDetails();
        WriteStructure();
        CommitPreparedFiles();
        CheckDisk();
        SweepOrphans();
        CheckDisk();
        Modified = false;
        for (bool *flag : std::as_const(DirtyFlagsToClear))
            *flag = false;
        m_dirtyItems.removeIf([](const TNvNode *node) { return !node->TextDirty && !node->NotesDirty; });
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// An "entry-" picture is shared by the persons and places that name it;
// only those in People and Places and in Unused Material count, looking
// into people folders but into no other kind of node.
static bool EntryPictureInUse(const TNvProject &book, const QString &sub, const QString &name)
{
    if (sub != QStringLiteral("pictures") || !name.startsWith(QStringLiteral("entry-")))
        return false;
    QList<const TNvNode *> pending;
    for (const TNvNode *top : {book.PeopleNode, book.UnusedNode})
        for (const TNvNode *child : top->Children)
            pending.append(child);
    while (!pending.isEmpty()) {
        const TNvNode *n = pending.takeLast();
        if ((n->Kind == nkPerson || n->Kind == nkPlace) && n->ImageName == name)
            return true;
        if (n->Kind == nkPeopleFolder)
            for (const TNvNode *child : n->Children)
                pending.append(child);
    }
    return false;
}

// Each file is checked to be what the book last recorded before it goes.
static void DeleteOrphans(TNvProject &book, const QStringList &orphans)
{
    for (const QString &path : orphans) {
        book.CheckExpectedFile(path);
        book.Watch.ExpectDelete(path);
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            throw ENvProject(QStringLiteral("Could not delete unused project file: ") + path);
        book.RecordFile(path, QString());
    }
}

// Deletes the files of one storage folder that belong to no item, and the
// temporary files that an ended process left there.
static void SweepFolder(TNvProject &book, const QString &sub)
{
    const QString folder = sub.isEmpty() ? book.Folder : book.Folder + QLatin1Char('/') + sub;
    const QString slashed = folder + QLatin1Char('/');
    QStringList leftovers;
    QStringList orphans;
    QString id;
    ForEachRegularFile(folder, [&](const char *name, size_t length) {
        if (IsLeftoverTemporary(name, length)) {
            leftovers.append(slashed + QFile::decodeName(name));
            return;
        }
        if (sub.isEmpty() || name[0] == '.')
            return;
        if (!IdentifierOfFile(name, length, id) || book.FindById(id))
            return;
        const QString shown = QFile::decodeName(name);
        if (!EntryPictureInUse(book, sub, shown))
            orphans.append(slashed + shown);
    });
    // Never one of this save's own: those are all in place by now.
    for (const QString &path : std::as_const(leftovers))
        QFile::remove(path);
    DeleteOrphans(book, orphans);
}

void TNvProject::SweepOrphans()
{
    if (!m_sweepAll) {
        sweepCandidates();
        return;
    }
    SweepFolder(*this, QString());
    SweepFolder(*this, QStringLiteral("content"));
    SweepFolder(*this, QStringLiteral("notes"));
    if (IsFolderAt(Folder + QStringLiteral("/pictures")))
        SweepFolder(*this, QStringLiteral("pictures"));
    m_sweepAll = false;
    m_sweepCandidates.clear();
}

// Once every file has been swept, the folder holds exactly the files of the
// disk state, and a file can lose its item only when its identifier leaves
// the book or, for an entry picture, when no person or place names it any
// more. Those files are found in the disk state and swept as a full sweep
// would: the same orphans, the same checks before each deletion.
void TNvProject::sweepCandidates()
{
    QStringList orphans;
    const auto consider = [&](int index) {
        const QString relative = DiskState.Name(index);
        const qsizetype slash = relative.indexOf(QLatin1Char('/'));
        const QString sub = relative.left(slash);
        const QString name = relative.mid(slash + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString id = dot < 0 ? name : name.left(dot);
        if (name.startsWith(QLatin1Char('.')) || !IsValidNodeId(id) || FindById(id)
            || EntryPictureInUse(*this, sub, name))
            return;
        orphans.append(Folder + QLatin1Char('/') + relative);
    };
    // The lines of one identifier's files in a storage folder sit together
    // in the sorted list, all beginning with the folder, the identifier and
    // a full stop.
    const auto linesFrom = [this](const QString &prefix, const auto &visit) {
        const QStringList &lines = DiskState.Lines();
        for (auto it = std::lower_bound(lines.begin(), lines.end(), prefix); it != lines.end() && it->startsWith(prefix);
             ++it)
            visit(int(it - lines.begin()));
    };
    for (const QString &id : std::as_const(m_sweepCandidates)) {
        if (FindById(id))
            continue;
        for (const char *sub : {"content/", "notes/", "pictures/"})
            linesFrom(QLatin1String(sub) + id + QLatin1Char('.'), [&](int index) {
                const QString name = DiskState.Name(index);
                if (name.lastIndexOf(QLatin1Char('.')) == qsizetype(std::strlen(sub)) + id.size())
                    consider(index);
            });
    }
    linesFrom(QStringLiteral("pictures/entry-"), [&](int index) {
        if (!orphans.contains(Folder + QLatin1Char('/') + DiskState.Name(index)))
            consider(index);
    });
    DeleteOrphans(*this, orphans);
    m_sweepCandidates.clear();
}

void TNvProject::SetBookLocked(bool value)
{
    if (SavingSuspended)
        CheckDisk();
    if (value == BookLocked)
        return;
    if (Folder.isEmpty())
        throw ENvProject(QStringLiteral("Open a book first"));
    CheckDisk();
    if (IsModified())
        throw ENvProject(QStringLiteral("Save the book before changing its lock"));
    const QString path = Folder + QLatin1Char('/') + ProjectFile;
    XmlLimits limits;
    limits.maxDepth = 1024;
    XmlDocument document = ParseXmlTree(ReadBookXmlFile(path, ProjectFile), limits);
    if (document.root.qualifiedName != QStringLiteral("zadadazeru"))
        throw ENvProject(QStringLiteral("Invalid project structure"));
    QList<XmlAttribute> &attributes = document.root.attributes;
    if (value) {
        document.root.setAttribute(QStringLiteral("locked"), QStringLiteral("1"));
    } else {
        for (qsizetype i = attributes.size() - 1; i >= 0; --i)
            if (attributes.at(i).qualifiedName == QStringLiteral("locked"))
                attributes.removeAt(i);
    }
    WriteCheckedStream(path, XmlTreeToBytes(document));
    CheckDisk();
    BookLocked = value;
}

// ---------------------------------------------------------------------------
// Into a new folder

void TNvProject::SaveAs(const QString &folder)
{
    if (WriteBlocked())
        throw ENvProject(QStringLiteral("The book is read-only"));
    if (!Folder.isEmpty()) {
        CheckDisk();
        if (IsFolderAt(Folder + QStringLiteral("/pictures")))
            throw ENvProject(QStringLiteral("Use SaveBookAs for an open book containing pictures"));
    }
    const QString f = AbsoluteFolder(folder);
    if (::mkdir(QFile::encodeName(f).constData(), 0777) != 0)
        throw ENvProject(QStringLiteral("Cannot create a new book folder (it may already exist): ") + f);
    auto session = std::make_unique<TBookSession>(f);
    Session = std::move(session);
    Folder = f;
    SavingSuspended = false;
    SuspendReason.clear();
    DiskState.Clear();
    m_sweepAll = true;
    EnsureDir(Folder + QStringLiteral("/content"));
    EnsureDir(Folder + QStringLiteral("/notes"));
    CheckDisk();
    WriteNodes(RootNode, true);
    WriteNodes(ResearchNode, true);
    WriteNodes(UnusedNode, true);
    bool anyPlanning = PlanningStructure != psNone;
    for (const QString &note : PlanningNotes)
        anyPlanning = anyPlanning || !note.isEmpty();
    PlanningDirty = PlanningDirty || anyPlanning;
    PublicationDirty = PublicationDirty || HasPublication;
    RegisterDirty = RegisterDirty || PeopleNode->GetChildCount() > 0 || !NameDismissals.isEmpty();
    SceneDetailsDirty = SceneDetailsDirty || AnySceneDetails();
    WritePlanning();
    WritePublication();
    WriteRegister();
    WriteSceneDetails();
    WriteStructure();
    CheckDisk();
    Modified = false;
}

void TNvProject::SaveBookAs(const QString &folder, QStringList &warnings)
{
    if (Folder.isEmpty())
        throw ENvProject(QStringLiteral("Open a book first"));
    QString oldIdentity;
    if (IsFolderAt(Folder)) {
        try {
            oldIdentity = BookIdentity(Folder);
        } catch (const Exception &) {
        }
    }
    const QString target = AbsoluteFolder(folder);
    for (QString up = QFileInfo(target).path();; up = QFileInfo(up).path()) {
        bool inside = QString::compare(up, Folder, Qt::CaseInsensitive) == 0;
        if (!inside && !oldIdentity.isEmpty() && IsFolderAt(up)) {
            try {
                inside = BookIdentity(up) == oldIdentity;
            } catch (const Exception &) {
            }
        }
        if (inside)
            throw ENvProject(QStringLiteral("Choose a location outside the original book"));
        if (up == QFileInfo(up).path())
            break;
    }
    warnings.clear();

    auto copy = std::make_unique<TNvProject>();
    copy->Title = Title;
    copy->Author = Author;
    copy->AuthorContact = AuthorContact;
    copy->FontName = FontName;
    copy->FontSize = FontSize;
    copy->HeadingScales = HeadingScales;
    copy->LineSpacing = LineSpacing;
    copy->SceneBreak = SceneBreak;
    copy->PictureCaptions = PictureCaptions;
    copy->KeepPeopleSorted = KeepPeopleSorted;
    copy->ExportColours = ExportColours;
    copy->TitlePage = TitlePage;
    copy->FlagNames = FlagNames;
    copy->DayStart = DayStart;
    copy->DayStartWords = DayStartWords;
    copy->LastSelectedId = LastSelectedId;
    copy->FoldedIds = FoldedIds;
    copy->PlanningStructure = PlanningStructure;
    copy->PlanningNotes = PlanningNotes;
    copy->Publication = Publication;
    copy->HasPublication = HasPublication;
    copy->NameDismissals = NameDismissals;
    copy->PlanningDirty = PlanningDirty || DiskState.IndexOfName(QStringLiteral("planning.xml")) >= 0;
    copy->PublicationDirty = HasPublication;
    copy->SaveAs(target);

    TNvProject *dest = copy.get();
    const TNvNode *tops[] = {RootNode, PeopleNode, ResearchNode, UnusedNode};
    TNvNode *copyTops[] = {copy->RootNode, copy->PeopleNode, copy->ResearchNode, copy->UnusedNode};
    for (int t = 0; t < 4; ++t) {
        // Each node's data first, then its children created empty, so that
        // the walk finds them there.
        WalkPairs(const_cast<TNvNode *>(tops[t]), copyTops[t], [&](TNvNode *source, TNvNode *into) {
            into->PutTitle(source->Title);
            into->PutText(source->Text());
            into->PutNotes(source->Notes);
            into->PutIncludeInExport(source->IncludeInExport);
            into->PutColourFlag(source->ColourFlag);
            into->Names = source->Names;
            into->Rank = source->Rank;
            into->ShortName = source->ShortName;
            into->TitleChanges = source->TitleChanges;
            into->Facts = source->Facts;
            into->Links = source->Links;
            into->SceneDetails = source->SceneDetails;
            into->PutTextDirty(true);
            into->PutNotesDirty(true);
            const bool hasPicture = source->Kind == nkPicture || source->Kind == nkPerson || source->Kind == nkPlace;
            if (hasPicture && !source->ImageName.isEmpty()) {
                QByteArray bytes;
                QString signature;
                bool ok = false;
                try {
                    const QString relative = QStringLiteral("pictures/") + source->ImageName;
                    const QString recorded = DiskState.ValueOf(relative);
                    if (IsPlainFileName(source->ImageName) && !recorded.isEmpty()) {
                        // The signature of the bytes read, from the cache when
                        // the file is provably the one hashed before.
                        bytes = ReadFileSigned(source->ImageFile(), &StatCache, signature);
                        ok = signature == recorded;
                    }
                } catch (const Exception &) {
                    ok = false;
                }
                if (ok) {
                    into->PutImageName(source->ImageName);
                    EnsureDir(dest->Folder + QStringLiteral("/pictures"));
                    dest->writeChecked(into->ImageFile(), bytes, signature);
                } else {
                    warnings.append(source->Title
                                    + QStringLiteral(": picture unavailable or changed; the node and notes were kept."));
                }
            }
            for (const TNvNode *child : source->Children)
                into->Children.Add(new TNvNode(dest, child->Kind, child->Id));
        });
    }
    copy->Modified = true;
    copy->RegisterDirty = true;
    copy->SceneDetailsDirty = true;
    copy->Save();

    for (int t = 0; t < 4; ++t)
        WalkPairs(const_cast<TNvNode *>(tops[t]), copyTops[t], [](TNvNode *node, TNvNode *into) {
            node->PutImageName(into->ImageName);
            node->PutTextDirty(false);
            node->PutNotesDirty(false);
        });
    std::swap(Session, copy->Session);
    std::swap(DiskState, copy->DiskState);
    // The copy hashed or wrote every file of the new folder; the next save
    // there need not read them again.
    std::swap(StatCache, copy->StatCache);
    Folder = copy->Folder;
    m_sweepAll = true;
    BookLocked = false;
    SavingSuspended = false;
    SuspendReason.clear();
    FirstLinesUnmarked = copy->FirstLinesUnmarked;
    PlanningDirty = false;
    PublicationDirty = false;
    RegisterDirty = false;
    SceneDetailsDirty = false;
    Modified = false;
    LoadProblems.clear();
}
