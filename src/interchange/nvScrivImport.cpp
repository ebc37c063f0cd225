// Scrivener 3 import. The binder (the ".scrivx" file) gives the tree; each
// item's files lie in "Files/Data/<UUID>/". The draft becomes parts,
// chapters and scenes (any depth of nesting under a chapter is flattened into
// its scenes), research becomes notes and note folders, a top-level folder
// whose title begins "unused" becomes Unused Material, and the writer's other
// top-level items go to Research Notes. Pictures embedded in texts are saved
// to a private temporary folder by the RTF reader and copied into the book
// as picture items after the text they came from.
#include "nvScrivImport.h"

#include "Exceptions.h"
#include "XmlTree.h"
#include "nvInterchangePrivate.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <exception>

using namespace nvinterchange;

namespace {

// Larger item files are no texts a writer keeps in one document.
constexpr qint64 kMaxItemFile = qint64(256) << 20;

// The first binder file of the package; one that is a link to a file
// outside the package is passed over, as every such link is.
QString FindScrivxFile(const QString &folder)
{
    // The canonical path has its links resolved and is empty when the folder does not exist.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return QString();
    // Sorted by name, so that a package with several binder files gives the same one each time.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.scrivx")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + u'/' + name;
        // The slash after the root matters: without it, a file in "/books/novel2" would pass as
        // lying inside "/books/novel".
        if (QFileInfo(path).canonicalFilePath().startsWith(root + u'/'))
            return path;
    }
    return QString();
}

// Finds the first direct child of that name. A null node gives null, so calls can be nested, as in
// Included, without a test at each step.
const XmlNode *ChildNamed(const XmlNode *node, QStringView name)
{
    if (!node)
        return nullptr;
    for (const XmlNode &child : node->children)
        if (child.isElement() && child.qualifiedName == name)
            return &child;
    return nullptr;
}

// A missing element reads as empty text, just as AttrNamed gives an empty value for a missing
// node.
QString NodeText(const XmlNode *node) { return node ? node->textContent() : QString(); }

QString AttrNamed(const XmlNode *node, QStringView name) { return node ? node->attribute(name) : QString(); }

// The file's bytes; empty when there is no such file.
QByteArray ReadFileBytes(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile())
        return QByteArray();
    // The size is tested before the file is loaded, so one beyond 256 MB never fills the memory.
    // Nothing in the importer catches this exception, so it ends the whole import.
    if (info.size() > kMaxItemFile)
        throw EInOutError(QStringLiteral("The file \"%1\" is too large to import.").arg(fileName));
    return ReadFileToMemory(fileName);
}

// Narrower than IsBlank: four characters count as blank here, not every code up to 32.
bool HasNonBlank(const QString &s)
{
    for (QChar c : s)
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            return true;
    return false;
}

// The "BinderItem" children of an item's "Children".
QList<const XmlNode *> BinderChildren(const XmlNode *item)
{
    // The pointers lead into the parsed tree, so they hold as long as that document lives
    // unchanged; ImportScrivener keeps it for the whole run.
    QList<const XmlNode *> out;
    if (const XmlNode *children = ChildNamed(item, u"Children"))
        for (const XmlNode &child : children->children)
            if (child.isElement() && child.qualifiedName == QLatin1String("BinderItem"))
                out.append(&child);
    return out;
}

// Looks one level down, no deeper. Draft uses it to tell a part from a chapter.
bool HasFolderChild(const XmlNode *item)
{
    for (const XmlNode *child : BinderChildren(item))
        if (AttrNamed(child, u"Type") == QLatin1String("Folder"))
            return true;
    return false;
}

bool HasBinderChildren(const XmlNode *item) { return !BinderChildren(item).isEmpty(); }

// An identifier that may name a folder: letters, digits and "-" only.
bool IsSafeUuid(const QString &uuid)
{
    if (uuid.isEmpty())
        return false;
    for (QChar c : uuid) {
        // With dots and slashes refused, the identifier stays a single folder name below DataDir.
        const char16_t u = c.unicode();
        const bool ok = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// The state of one import. Binder sorts the top-level items and passes them to Draft, Research,
// ResearchItem or Unused, which add nodes to Project and count them. TempDir must be set before
// Binder runs, because texts save their pictures there.
class TImporter
{
public:
    TImporter(TNvProject &project, const QString &package)
        : Project(project),
          DataDir(package + QStringLiteral("/Files/Data/")),
          m_packageRoot(QFileInfo(package).canonicalFilePath())
    {
    }

    TNvProject &Project;
    QString DataDir;
    QString TempDir;
    // Running totals, which ImportScrivener copies out once Binder has returned.
    int Parts = 0, Chapters = 0, Scenes = 0, Notes = 0, Pictures = 0, LeftOut = 0, FootnotesLeftOut = 0;

    void Binder(const XmlNode *binder);
    void Draft(const XmlNode *item);
    void Research(const XmlNode *folder, TNvNode *parent);
    void ResearchItem(const XmlNode *item, TNvNode *parent);
    void Unused(const XmlNode *item);

private:
    // An item file read and converted once, however many binder items
    // share it.
    struct TConverted {
        QString Text;
        TRtfPictures Pictures;
        // Kept with the text so that each item sharing the file adds the same number to the
        // totals.
        int Skipped = 0;
    };
    // The reference holds until the next call, which may insert into the hash and move its
    // entries; take what is needed from it at once.
    const TConverted &Converted(const QString &file, bool markFlushFirst, bool notes);
    QString PlainFile(const QString &file);

    QString ItemDir(const XmlNode *item) const;
    QString ItemFile(const XmlNode *item, const QString &name) const;
    QString ItemTitle(const XmlNode *item) const;
    bool Included(const XmlNode *item) const;
    QString ItemText(const XmlNode *item, bool markFlushFirst, TRtfPictures *pictures, int *leftOut = nullptr);
    QString ItemNotes(const XmlNode *item);
    QString ImageFileOf(const XmlNode *item) const;
    void AddPictures(const TRtfPictures &pictures, const QString &title, TNvNode *parent);
    void Chapter(const XmlNode *item);
    void SceneItems(const XmlNode *item, TNvNode *chapter);

    QString m_packageRoot;
    QHash<QString, TConverted> m_converted;
    QHash<QString, QString> m_plain;
};

// Gives the item's folder with a closing slash, or an empty string for an identifier that is
// missing or refused. ItemFile then treats its files as missing.
QString TImporter::ItemDir(const XmlNode *item) const
{
    const QString uuid = AttrNamed(item, u"UUID");
    if (!IsSafeUuid(uuid))
        return QString();
    return DataDir + uuid + u'/';
}

// The item's file of that name as its true path, or '' when it is missing
// or, through a link, lies outside the package.
QString TImporter::ItemFile(const XmlNode *item, const QString &name) const
{
    const QString dir = ItemDir(item);
    if (dir.isEmpty())
        return QString();
    const QFileInfo info(dir + name);
    if (!info.isFile() || m_packageRoot.isEmpty())
        return QString();
    const QString path = info.canonicalFilePath();
    if (!path.startsWith(m_packageRoot + u'/'))
        return QString();
    // The true path also serves as the key of both caches, so two items that reach one file by
    // different links share one conversion.
    return path;
}

const TImporter::TConverted &TImporter::Converted(const QString &file, bool markFlushFirst, bool notes)
{
    // The same file reads differently by purpose, so the purpose is part of the key: a scene's
    // text is stored under "f" plus the path, a research text under "t", notes under "n". Without
    // the letter, the first reading would be handed to all.
    const QString key = QLatin1String(notes ? "n" : markFlushFirst ? "f" : "t") + file;
    auto it = m_converted.find(key);
    if (it == m_converted.end()) {
        // Stored after the conversion has succeeded, so an exception leaves no half-filled entry
        // behind.
        TConverted c;
        // Notes keep no pictures; a text's are saved once and listed again
        // for every item that shares it.
        c.Text = notes ? RtfToText(ReadFileBytes(file), false, QString(), nullptr, c.Skipped, false)
                       : RtfToText(ReadFileBytes(file), markFlushFirst, TempDir, &c.Pictures, c.Skipped, false);
        it = m_converted.insert(key, c);
    }
    return *it;
}

QString TImporter::PlainFile(const QString &file)
{
    auto it = m_plain.find(file);
    if (it == m_plain.end())
        it = m_plain.insert(file, QString::fromUtf8(ReadFileBytes(file)));
    return *it;
}

// Never empty, so nodes made from it have a name even when the binder gives none.
QString TImporter::ItemTitle(const XmlNode *item) const
{
    const QString title = Trim(NodeText(ChildNamed(item, u"Title")));
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

// An item without the setting counts as included; otherwise the value must be "Yes" in any case of
// letters.
bool TImporter::Included(const XmlNode *item) const
{
    const QString value = NodeText(ChildNamed(ChildNamed(item, u"MetaData"), u"IncludeInCompile"));
    return value.isEmpty() || value.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
}

// The RTF wins whenever the file exists, even if it converts to nothing; plain text is read when
// there is no RTF. Pictures are appended to the caller's list, or passed over when it is null. The
// skipped count goes to leftOut if given, else to the totals, so a trial reading need not count.
QString TImporter::ItemText(const XmlNode *item, bool markFlushFirst, TRtfPictures *pictures, int *leftOut)
{
    const QString rtf = ItemFile(item, QStringLiteral("content.rtf"));
    if (!rtf.isEmpty()) {
        const TConverted &c = Converted(rtf, markFlushFirst, false);
        if (pictures)
            pictures->append(c.Pictures);
        (leftOut ? *leftOut : FootnotesLeftOut) += c.Skipped;
        return c.Text;
    }
    const QString txt = ItemFile(item, QStringLiteral("content.txt"));
    if (!txt.isEmpty())
        return PlainFile(txt);
    return QString();
}

// Joins the synopsis and the notes with a blank line between them when both hold text, and gives
// the one that does otherwise. What the reader skipped in notes is not added to FootnotesLeftOut.
QString TImporter::ItemNotes(const XmlNode *item)
{
    const QString synopsisFile = ItemFile(item, QStringLiteral("synopsis.txt"));
    const QString synopsis = synopsisFile.isEmpty() ? QString() : Trim(PlainFile(synopsisFile));
    const QString notesFile = ItemFile(item, QStringLiteral("notes.rtf"));
    const QString notes = notesFile.isEmpty() ? QString() : Trim(Converted(notesFile, false, true).Text);
    if (!synopsis.isEmpty() && !notes.isEmpty())
        return synopsis + QLatin1String("\n\n") + notes;
    return synopsis.isEmpty() ? notes : synopsis;
}

// The binder does not tell this code the format, so the endings are tried in this order and the
// first file found is taken.
QString TImporter::ImageFileOf(const XmlNode *item) const
{
    for (const char *ext : {".png", ".jpg", ".jpeg", ".gif", ".tiff", ".bmp"}) {
        const QString file = ItemFile(item, QStringLiteral("content") + QLatin1String(ext));
        if (!file.isEmpty())
            return file;
    }
    return QString();
}

void TImporter::AddPictures(const TRtfPictures &pictures, const QString &title, TNvNode *parent)
{
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        // One picture of "Harbour" is named "Harbour (picture)", the second of three "Harbour
        // (picture 2)". The arg call applies to the literal alone, so a "%1" in the title stays as
        // it is.
        const QString name = pictures.size() == 1 ? title + QStringLiteral(" (picture)")
                                                  : title + QStringLiteral(" (picture %1)").arg(i + 1);
        try {
            Project.AddPicture(name, pictures[i].File, -1, parent);
            ++Pictures;
        } catch (const std::exception &) {
            // A picture that cannot be added is counted and the rest go on; its text is already in
            // the book.
            ++LeftOut;
        }
    }
}

// The type is tested before the title, so a draft folder stays the draft even if it is called
// "Unused". The trash and the front and back matter are passed over without being counted as left
// out.
void TImporter::Binder(const XmlNode *binder)
{
    for (const XmlNode &node : binder->children) {
        if (!node.isElement() || node.qualifiedName != QLatin1String("BinderItem"))
            continue;
        const XmlNode *item = &node;
        const QString type = AttrNamed(item, u"Type");
        // Lowered for the comparisons here; ResearchItem reads the title again with its own case.
        const QString title = ItemTitle(item).toLower();
        if (type == QLatin1String("DraftFolder"))
            Draft(item);
        else if (type == QLatin1String("ResearchFolder"))
            Research(item, Project.ResearchNode);
        else if (type == QLatin1String("TrashFolder") || title == QLatin1String("front matter")
                 || title == QLatin1String("back matter"))
            continue;
        else if (title.startsWith(QLatin1String("unused")))
            Unused(item);
        else
            ResearchItem(item, nullptr);
    }
}

// A folder that holds a folder becomes a part, and its direct children become chapters. Any other
// folder or text becomes a chapter itself. So "Part One" > "Arrival" > "The Quay", with two
// folders and a text, gives a part, a chapter and a scene.
void TImporter::Draft(const XmlNode *item)
{
    for (const XmlNode *c : BinderChildren(item)) {
        const QString type = AttrNamed(c, u"Type");
        if (type == QLatin1String("Folder") && HasFolderChild(c)) {
            // AddChapter is not told which part it belongs to, so the order of calls must follow
            // the binder: the part first, then its chapters.
            TNvNode *part = Project.AddPart(ItemTitle(c), -1);
            part->SetIncludeInExport(Included(c));
            part->SetNotes(ItemNotes(c));
            ++Parts;
            for (const XmlNode *child : BinderChildren(c))
                Chapter(child);
        } else if (type == QLatin1String("Folder") || type == QLatin1String("Text")) {
            Chapter(c);
        } else {
            ++LeftOut;
        }
    }
}

void TImporter::Chapter(const XmlNode *item)
{
    const QString title = ItemTitle(item);
    TNvNode *chapter = Project.AddChapter(title, -1);
    chapter->SetIncludeInExport(Included(item));
    chapter->SetNotes(ItemNotes(item));
    ++Chapters;
    TRtfPictures pictures;
    // A single text gives a chapter with one scene of the same title, which holds the words; a
    // folder's own text becomes the text of the chapter.
    if (AttrNamed(item, u"Type") == QLatin1String("Text")) {
        TNvNode *scene = chapter->AddScene(title, -1);
        scene->SetText(ItemText(item, true, &pictures));
        scene->SetIncludeInExport(Included(item));
        ++Scenes;
    } else {
        chapter->SetText(ItemText(item, true, &pictures));
    }
    AddPictures(pictures, title, chapter);
    // Comes last so that the chapter's own scene and pictures stand before those of its children.
    SceneItems(item, chapter);
}

// Flattens everything below a chapter into it. Each item is handled before its children, so scenes
// come in the order in which the binder lists them.
void TImporter::SceneItems(const XmlNode *item, TNvNode *chapter)
{
    for (const XmlNode *d : BinderChildren(item)) {
        const QString type = AttrNamed(d, u"Type");
        const bool isText = type == QLatin1String("Text");
        const bool isFolder = type == QLatin1String("Folder");
        if (!isText && !isFolder) {
            const QString image = type == QLatin1String("Image") ? ImageFileOf(d) : QString();
            if (!image.isEmpty()) {
                Project.AddPicture(ItemTitle(d), image, -1, chapter);
                ++Pictures;
            } else {
                ++LeftOut;
            }
            continue;
        }
        bool makeScene = isText;
        if (!makeScene) {
            // The folder is read here just to see whether it is worth a scene. If it is, the text
            // is fetched again below, from the cache. Two skipped footnotes thus go once into this
            // throwaway counter and once into the totals, which show 2 and not 4.
            int ignored = 0;
            makeScene = HasNonBlank(ItemText(d, true, nullptr, &ignored)) || !ItemNotes(d).isEmpty();
        }
        if (makeScene) {
            const QString title = ItemTitle(d);
            TNvNode *scene = chapter->AddScene(title, -1);
            TRtfPictures pictures;
            const QString text = ItemText(d, true, &pictures);
            if (!text.isEmpty())
                scene->SetText(text);
            scene->SetNotes(ItemNotes(d));
            scene->SetIncludeInExport(Included(d));
            ++Scenes;
            AddPictures(pictures, title, chapter);
        }
        // Runs for a folder that made no scene as well; its children still go into the same
        // chapter.
        SceneItems(d, chapter);
    }
}

// Works in turn with ResearchItem, which calls back for items with children, so note folders keep
// the nesting of the binder.
void TImporter::Research(const XmlNode *folder, TNvNode *parent)
{
    for (const XmlNode *child : BinderChildren(folder))
        ResearchItem(child, parent);
}

void TImporter::ResearchItem(const XmlNode *item, TNvNode *parent)
{
    const QString type = AttrNamed(item, u"Type");
    const QString title = ItemTitle(item);
    if (type == QLatin1String("Folder")) {
        Research(item, Project.AddNoteFolder(title, -1, parent));
    } else if (type == QLatin1String("Text")) {
        TRtfPictures pictures;
        // The flush mark is for texts of the book; a research text is read without it and so has a
        // cache entry of its own.
        const QString text = ItemText(item, false, &pictures);
        const QString notes = ItemNotes(item);
        if (HasBinderChildren(item)) {
            // A text with children turns into a folder of the same title, and its own words become
            // a note in it, added before the children. The note is omitted when text and notes are
            // both blank.
            TNvNode *folder = Project.AddNoteFolder(title, -1, parent);
            if (!IsBlank(text) || !IsBlank(notes)) {
                TNvNode *note = Project.AddNote(title, -1, folder);
                note->SetText(text);
                note->SetNotes(notes);
                ++Notes;
            }
            AddPictures(pictures, title, folder);
            Research(item, folder);
        } else {
            TNvNode *note = Project.AddNote(title, -1, parent);
            note->SetText(text);
            note->SetNotes(notes);
            ++Notes;
            AddPictures(pictures, title, parent);
        }
    } else if (type == QLatin1String("Image") && !ImageFileOf(item).isEmpty()) {
        Project.AddPicture(title, ImageFileOf(item), -1, parent);
        ++Pictures;
    } else {
        // Counts types this importer does not take, and images for which no file was found.
        ++LeftOut;
    }
}

// Puts the texts of all levels straight into Unused Material. Folders give no node and are not
// counted as left out, but their contents are visited, as are the children of texts.
void TImporter::Unused(const XmlNode *item)
{
    for (const XmlNode *d : BinderChildren(item)) {
        const QString type = AttrNamed(d, u"Type");
        if (type == QLatin1String("Text")) {
            const QString title = ItemTitle(d);
            TNvNode *scene = Project.UnusedNode->AddScene(title, -1);
            TRtfPictures pictures;
            scene->SetText(ItemText(d, true, &pictures));
            scene->SetNotes(ItemNotes(d));
            // Unused scenes are part of the same total as those of the draft.
            ++Scenes;
            AddPictures(pictures, title, Project.UnusedNode);
        } else if (type != QLatin1String("Folder")) {
            ++LeftOut;
        }
        Unused(d);
    }
}

} // namespace

bool IsScrivenerProject(const QString &path)
{
    return QFileInfo(path).isDir() && !FindScrivxFile(path).isEmpty();
}

void ImportScrivener(const QString &path, TNvProject &project, TScrivImportStats &stats)
{
    // Cleared first, so an import that fails leaves zeros and not the numbers of an earlier run.
    stats = TScrivImportStats();
    // Cleaning drops a slash at the end, so the paths joined to it later hold a single one.
    const QString scrivx = FindScrivxFile(QDir::cleanPath(path));
    if (scrivx.isEmpty())
        throw Exception(QStringLiteral("This is not a Scrivener project (no .scrivx file in it)."));
    // Must outlive the import, since the importer works with pointers into this tree.
    const XmlDocument binderFile = ParseXmlTree(ReadFileBytes(scrivx));

    TImporter importer(project, QDir::cleanPath(path));
    if (!QFileInfo(importer.DataDir).isDir())
        throw Exception(QStringLiteral("This project is not in Scrivener 3's form (no Files/Data folder). "
                                       "Open it in Scrivener 3 and save it, then try again."));
    // Pictures wait here until they are copied into the book; the folder goes
    // with everything in it however the import ends.
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/Amblet-scriv-")
                       + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
    if (!temp.isValid())
        throw EInOutError(QStringLiteral("Could not create folder \"%1\"").arg(temp.path()));
    // From here on Converted can save pictures. They are copied into the book during Binder,
    // before temp goes out of scope and removes the folder.
    importer.TempDir = temp.path();

    const XmlNode *binder = ChildNamed(&binderFile.root, u"Binder");
    if (!binder)
        throw Exception(QStringLiteral("The project's outline could not be read."));
    // The first call that changes the project. The checks stand before it, so a package refused by
    // them leaves the project as it was.
    importer.Binder(binder);
    stats.Parts = importer.Parts;
    stats.Chapters = importer.Chapters;
    stats.Scenes = importer.Scenes;
    stats.Notes = importer.Notes;
    stats.Pictures = importer.Pictures;
    stats.LeftOut = importer.LeftOut;
    stats.FootnotesLeftOut = importer.FootnotesLeftOut;
}
