// Scene details in memory and in "scenes.xml". Details name persons and
// places by identifier; the register may lose them at any time, so every
// record is cleaned against the book before it is tested or written, and a
// record read from the file is kept as it stood.
#include "nvSceneDetails.h"

#include "StrictBase64.h"
#include "nvProject.h"
#include "nvSideFile.h"

#include <QSet>

namespace {

const QString FileName = QStringLiteral("scenes.xml");

// The words used in the file, indexed by TSceneStatus, so their order must follow the enum.
// Changing a word makes files already written with it fail to load.
const QString StatusWords[] = {
    QString(),
    QStringLiteral("notstarted"),
    QStringLiteral("draft"),
    QStringLiteral("revised"),
    QStringLiteral("done"),
};

// False for an unknown identifier and also for a node of another kind, so a place named as the
// point of view is rejected.
bool NamesKind(const TNvProject &book, const QString &id, TNvNodeKind kind)
{
    const TNvNode *node = book.FindById(id);
    return node && node->Kind == kind;
}

// The scenes of the story and then of Unused Material, parents before
// children, in tree order.
template <typename F>
bool AnyScene(const TNvProject &book, F &&f)
{
    QList<const TNvNode *> pending;
    // The list is used as a stack and the last entry is taken first, so RootNode, appended second,
    // is walked before UnusedNode. Both must exist, since they are used without a null test.
    for (const TNvNode *top : {book.UnusedNode, book.RootNode})
        pending.append(top);
    while (!pending.isEmpty()) {
        const TNvNode *node = pending.takeLast();
        if (node->Kind == nkScene && f(node))
            return true;
        // Pushed from last to first so that the first child comes off the stack first, with its
        // whole subtree before the next child.
        for (qsizetype i = node->Children.Count() - 1; i >= 0; --i)
            pending.append(node->Children[int(i)]);
    }
    return false;
}

QString ReadDayOrTime(const XmlNode &element, QStringView name)
{
    const QString encoded = element.attribute(name);
    if (encoded.isEmpty())
        return QString();
    bool canonical = false;
    const QString text = DecodeBase64Text(encoded, canonical);
    // Only text in the canonical encoding is accepted, so a damaged value stops the load instead
    // of becoming a wrong day or time.
    if (!canonical)
        throw ENvProject(QStringLiteral("Invalid scene details: ") + name.toString());
    return text;
}

} // namespace

bool SceneDetailsEmpty(const TSceneDetails &d)
{
    return d.Pov.isEmpty() && d.Place.isEmpty() && d.Day.isEmpty() && d.Time.isEmpty() && d.Status == scsNone
           && d.People.isEmpty();
}

// Builds a cleaned copy and leaves the stored record alone. An identifier dropped here therefore
// counts again if its node returns to the book.
TSceneDetails TNvProject::CleanSceneDetails(const TSceneDetails &details) const
{
    TSceneDetails clean;
    if (NamesKind(*this, details.Pov, nkPerson))
        clean.Pov = details.Pov;
    if (NamesKind(*this, details.Place, nkPlace))
        clean.Place = details.Place;
    clean.Day = LimitTitle(details.Day);
    clean.Time = LimitTitle(details.Time);
    // WriteSceneDetails uses the status as an index into StatusWords, so a value outside the enum
    // must not get through.
    clean.Status = details.Status >= scsNone && details.Status <= scsDone ? details.Status : scsNone;
    QStringList taken;
    QSet<QString> seen;
    // Keeps the order and the first spelling of each identifier. If "p1" and "p2" are persons, "p1
    // P1  p2" becomes "p1 p2": "P1" folds to a key already seen, and the double space yields an
    // empty piece that is skipped.
    for (const QString &piece : details.People.split(QLatin1Char(' '))) {
        if (piece.isEmpty())
            continue;
        const QString key = piece.toCaseFolded();
        if (seen.contains(key) || !NamesKind(*this, piece, nkPerson))
            continue;
        seen.insert(key);
        taken.append(piece);
    }
    clean.People = taken.join(QLatin1Char(' '));
    return clean;
}

bool TNvProject::AnySceneDetails() const
{
    // Cleaning comes first, so a scene whose only detail names a person no longer in the book
    // counts as having none.
    return AnyScene(*this, [this](const TNvNode *scene) {
        return !SceneDetailsEmpty(CleanSceneDetails(scene->SceneDetails));
    });
}

// Records are gathered first and given to their scenes only once the whole
// file has passed.
void TNvProject::ReadSceneDetails()
{
    SceneDetailsDirty = false;
    const std::optional<XmlDocument> document = ReadSideFile(*this, FileName);
    if (!document)
        return;
    const XmlNode &root = document->root;
    if (root.qualifiedName != QStringLiteral("scene-details") || root.attribute(u"version") != QStringLiteral("1"))
        throw ENvProject(QStringLiteral("Unsupported scene details file."));
    QList<std::pair<TNvNode *, TSceneDetails>> found;
    ForEachChildElement(root, [&](const XmlNode &element) {
        if (element.qualifiedName != QStringLiteral("scene"))
            throw ENvProject(QStringLiteral("Unknown scene details data."));
        const QString id = element.attribute(u"id");
        if (!IsValidNodeId(id))
            throw ENvProject(QStringLiteral("Invalid scene details item: ") + id);
        TSceneDetails d;
        d.Pov = element.attribute(u"pov");
        d.Place = element.attribute(u"place");
        d.Day = ReadDayOrTime(element, u"day");
        d.Time = ReadDayOrTime(element, u"time");
        d.People = element.attribute(u"people");
        const QString word = element.attribute(u"status");
        // Stays -1 when no word matches, which tells an unknown word from scsNone, whose value is
        // 0.
        int status = -1;
        for (int i = 0; i <= scsDone; ++i)
            if (StatusWords[i] == word)
                status = i;
        if (status < 0)
            throw ENvProject(QStringLiteral("Unknown scene status: ") + word);
        d.Status = TSceneStatus(status);
        TNvNode *node = FindById(id);
        // A record whose node is gone or is not a scene is dropped without an error, though its
        // contents have passed the checks above. When two records name the same scene, the later
        // one wins.
        if (node && node->Kind == nkScene)
            found.append({node, d});
    });
    for (const auto &[node, d] : std::as_const(found))
        node->SceneDetails = d;
    SceneDetailsDirty = false;
}

void TNvProject::WriteSceneDetails()
{
    // Modified counts too, because a change elsewhere in the book, such as a removed person, can
    // alter the cleaned records without setting SceneDetailsDirty.
    if (!SceneDetailsDirty && !Modified)
        return;
    // With no entry in DiskState and no details, no file is written. With an entry the writing
    // goes on even if no scene has details left, so that old records do not stay behind.
    if (DiskState.IndexOfName(FileName) < 0 && !AnySceneDetails()) {
        SavedFlag(SceneDetailsDirty);
        return;
    }
    TSideFileWriter out;
    out.xml().writeStartElement(QStringLiteral("scene-details"));
    out.attribute(QStringLiteral("version"), QStringLiteral("1"));
    AnyScene(*this, [&](const TNvNode *scene) {
        const TSceneDetails d = CleanSceneDetails(scene->SceneDetails);
        // False means "go on" to AnyScene; returning true here would end the walk and leave out
        // the remaining scenes.
        if (SceneDetailsEmpty(d))
            return false;
        out.xml().writeEmptyElement(QStringLiteral("scene"));
        out.attribute(QStringLiteral("id"), scene->Id);
        if (!d.Pov.isEmpty())
            out.attribute(QStringLiteral("pov"), d.Pov);
        if (!d.Place.isEmpty())
            out.attribute(QStringLiteral("place"), d.Place);
        if (!d.Day.isEmpty())
            out.base64Attribute(QStringLiteral("day"), d.Day);
        if (!d.Time.isEmpty())
            out.base64Attribute(QStringLiteral("time"), d.Time);
        out.attribute(QStringLiteral("status"), StatusWords[d.Status]);
        if (!d.People.isEmpty())
            out.attribute(QStringLiteral("people"), d.People);
        return false;
    });
    out.xml().writeEndElement();
    WriteCheckedStream(SideFilePath(*this, FileName), out.finish());
    // Comes after the write, so an exception from the write leaves the dirty flag as it was and
    // the next save tries again.
    SavedFlag(SceneDetailsDirty);
}
