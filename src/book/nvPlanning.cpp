// The book's planning notes in memory and in "planning.xml": the structure
// as a word on the root, and one element per section that holds text, the
// text in Base64 so that no character of the writer's notes is lost to XML.
#include "nvPlanning.h"

#include "StrictBase64.h"
#include "nvProject.h"
#include "nvSideFile.h"

namespace {

const QString FileName = QStringLiteral("planning.xml");

// Kept in the order of TPlanningStructure: WritePlanning uses the enum value as the index, and
// ReadPlanning turns the index of the matching word back into the enum.
const QString StructureWords[] = {
    QStringLiteral("none"),
    QStringLiteral("three"),
    QStringLiteral("five"),
};

// Indexed by TPlanningSection, so the order must follow that enum. These ids are what the file
// holds: after a change of wording here, a file with the old id is refused as an unknown section.
const QString SectionIds[PlanningSectionCount] = {
    QStringLiteral("premise"),
    QStringLiteral("synopsis"),
    QStringLiteral("themes"),
    QStringLiteral("character-arcs"),
    QStringLiteral("subplots"),
    QStringLiteral("three-setup"),
    QStringLiteral("three-confrontation"),
    QStringLiteral("three-resolution"),
    QStringLiteral("five-exposition"),
    QStringLiteral("five-rising-action"),
    QStringLiteral("five-climax"),
    QStringLiteral("five-falling-action"),
    QStringLiteral("five-denouement"),
};

// An enum variable can hold a number outside its names, so the range is checked before the value
// is used as an array index.
bool ValidSection(TPlanningSection section)
{
    return int(section) >= 0 && int(section) < PlanningSectionCount;
}

int SectionOfId(const QString &id)
{
    for (int i = 0; i < PlanningSectionCount; ++i)
        if (SectionIds[i] == id)
            return i;
    return -1;
}

} // namespace

QString TNvProject::GetPlanningNote(TPlanningSection section) const
{
    return ValidSection(section) ? PlanningNotes[section] : QString();
}

void TNvProject::SetPlanningNote(TPlanningSection section, const QString &text)
{
    if (GetWriteBlocked() || !ValidSection(section))
        return;
    // Normalising before comparing means that text which differs from the note just in CR LF
    // against LF counts as unchanged and marks nothing dirty.
    const QString value = NormaliseLineEndings(text);
    if (value == PlanningNotes[section])
        return;
    PlanningNotes[section] = value;
    PlanningDirty = true;
    // False leaves Modified alone; PlanningDirty is the flag WritePlanning goes by.
    Changed(false);
}

void TNvProject::SetPlanningStructure(TPlanningStructure structure)
{
    if (GetWriteBlocked() || structure < psNone || structure > psFiveAct || structure == PlanningStructure)
        return;
    PlanningStructure = structure;
    PlanningDirty = true;
    Changed(false);
}

// Fields are filled only once the whole file has passed, so a refused file
// leaves the planning as it was.
void TNvProject::ReadPlanning()
{
    const std::optional<XmlDocument> document = ReadSideFile(*this, FileName);
    if (!document)
        return;
    const XmlNode &root = document->root;
    if (root.qualifiedName != QStringLiteral("story-planning") || root.attribute(u"version") != QStringLiteral("1"))
        throw ENvProject(QStringLiteral("Unsupported story planning file."));
    const QString word = root.attribute(u"structure");
    // Stays at -1 when no word matches, which refuses the file below. "three" gives 1, the value
    // of psThreeAct.
    int structure = -1;
    for (int i = 0; i <= psFiveAct; ++i)
        if (StructureWords[i] == word)
            structure = i;
    if (structure < 0)
        throw ENvProject(QStringLiteral("Unknown story structure."));

    TPlanningNotes notes;
    std::array<bool, PlanningSectionCount> seen{};
    ForEachChildElement(root, [&](const XmlNode &element) {
        if (element.qualifiedName != QStringLiteral("section"))
            throw ENvProject(QStringLiteral("Unknown story planning data."));
        const QString id = element.attribute(u"id");
        const int section = SectionOfId(id);
        if (section < 0)
            throw ENvProject(QStringLiteral("Unknown planning section: ") + id);
        // A second element with the same id is refused, since it would otherwise silently replace
        // the first one's text.
        if (seen[section])
            throw ENvProject(QStringLiteral("Duplicate planning section: ") + id);
        seen[section] = true;
        if (!element.hasAttribute(u"text"))
            throw ENvProject(QStringLiteral("Missing planning text: ") + id);
        const QString encoded = element.attribute(u"text");
        // Leaves the lambda, not ReadPlanning: the section stays empty and the walk goes on. It
        // has been marked as seen already, so a repeat of it still throws.
        if (encoded.isEmpty())
            return;
        // Starts as false, so the text is accepted only if the decoder reports it as canonical.
        bool canonical = false;
        notes[section] = DecodeBase64Text(encoded, canonical);
        if (!canonical)
            throw ENvProject(QStringLiteral("Invalid planning section: ") + id);
    });
    PlanningStructure = TPlanningStructure(structure);
    PlanningNotes = notes;
    // Memory now equals the file, so the next WritePlanning has nothing to do.
    PlanningDirty = false;
}

void TNvProject::WritePlanning()
{
    if (!PlanningDirty)
        return;
    TSideFileWriter out;
    out.xml().writeStartElement(QStringLiteral("story-planning"));
    out.attribute(QStringLiteral("version"), QStringLiteral("1"));
    out.attribute(QStringLiteral("structure"), StructureWords[PlanningStructure]);
    for (int i = 0; i < PlanningSectionCount; ++i) {
        // An empty note gets no element. ReadPlanning starts from empty notes, so leaving it out
        // reads back the same.
        if (PlanningNotes[i].isEmpty())
            continue;
        out.xml().writeEmptyElement(QStringLiteral("section"));
        out.attribute(QStringLiteral("id"), SectionIds[i]);
        out.base64Attribute(QStringLiteral("text"), PlanningNotes[i]);
    }
    out.xml().writeEndElement();
    WriteCheckedStream(SideFilePath(*this, FileName), out.finish());
    // Comes after the write, so an exception from the write leaves PlanningDirty set and a later
    // call tries again.
    SavedFlag(PlanningDirty);
}
