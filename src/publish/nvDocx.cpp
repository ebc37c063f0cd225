// The document walks and the routines every writer shares. The walks read the
// book and never change it.
#include "nvDocx.h"

#include "Numbers.h"
#include "nvExportPrivate.h"
#include "nvProject.h"

using namespace exportpriv;

namespace {

// The count is taken from the untouched line and becomes the indent level of a block paragraph, so
// two leading tabs give level 2.
int LeadingTabCount(QStringView s)
{
    int n = 0;
    while (n < s.size() && s[n] == u'\t')
        ++n;
    return n;
}

// One heading of the planning notes and the sections under it. First and Last are both included,
// and the walk steps through the numbers between them, so the sections of a group must have
// consecutive values.
struct PlanningGroup
{
    QString Name;
    int First;
    int Last;
};

const PlanningGroup PlanningGroups[] = {
    {QStringLiteral("General story planning"), pnPremise, pnSubplots},
    {QStringLiteral("Three-act structure"), pnThreeSetup, pnThreeResolution},
    {QStringLiteral("Five-act structure"), pnFiveExposition, pnFiveDenouement},
};

bool IsEntry(const TNvNode *node) { return node->Kind == nkPerson || node->Kind == nkPlace; }

// An entry with nothing but a picture counts as having content. AnyEntry and WriteEntries share
// this test, which keeps the announced subtitle in step with what is written.
bool EntryHasContent(const TNvNode *node)
{
    return HasVisibleText(node->Text()) || HasVisibleText(node->Notes) || !node->ImageFile().isEmpty();
}

// The notes walk. Its flags live for one call.
class NotesWalk
{
public:
    NotesWalk(const TNvProject &project, TDocWriter &writer)
        : m_project(project), m_writer(writer), m_selection(writer.Options, false)
    {
    }

    void Run()
    {
        // The walk resets the writer's flags itself, so a writer used before starts clean. m_found
        // must be known before WritePlanning, because the first heading brings out the title,
        // whose subtitle may mention People and Places.
        m_writer.NotesStarted = false;
        m_writer.InSceneNotes = false;
        m_found = AnyEntry(m_project.PeopleNode);
        WritePlanning();
        WriteChapters();
        if (m_found)
            WriteEntries(m_project.PeopleNode, QString());
    }

private:
    // Whether the People and Places walk would write anything.
    static bool AnyEntry(const TNvNode *folder)
    {
        // Subfolders are searched depth first, and the search ends at the first entry with
        // content.
        for (const TNvNode *child : folder->Children) {
            if (child->Kind == nkPeopleFolder) {
                if (AnyEntry(child))
                    return true;
            } else if (IsEntry(child) && EntryHasContent(child)) {
                return true;
            }
        }
        return false;
    }

    // The title waits until the first chapter-level heading is due, so a book without notes to
    // show produces no output at all. If People and Places is that first heading, m_peopleStarted
    // is already set and the subtitle names that section alone.
    void TitleWhenDue()
    {
        if (m_writer.NotesStarted)
            return;
        QString title = Trim(m_project.Title);
        if (title.isEmpty())
            title = QStringLiteral("Untitled book");
        if (m_peopleStarted) {
            m_writer.SubtitleText = QStringLiteral("People and Places");
        } else {
            m_writer.SubtitleText = NotesSubtitle(m_writer.Options);
            if (m_found)
                m_writer.SubtitleText += QStringLiteral(" / People and Places");
        }
        m_writer.NoteTitle(title);
    }

    // NotesStarted is set last on purpose. TitleWhenDue needs it false to write the title, and a
    // writer's NoteHeading can read it to tell the first heading from later ones.
    void ChapterHeading(const QString &text)
    {
        TitleWhenDue();
        m_writer.InSceneNotes = false;
        m_writer.NoteHeading(text, true);
        m_writer.NotesStarted = true;
    }

    // InSceneNotes stays set until the next ChapterHeading, so the body text and pictures that
    // follow count as scene-level.
    void SceneHeading(const QString &text)
    {
        m_writer.InSceneNotes = true;
        m_writer.NoteHeading(text, false);
    }

    void WritePlanning()
    {
        for (const PlanningGroup &group : PlanningGroups) {
            // The group heading is held back until one chosen section has visible text; a group
            // without any leaves no bare heading.
            bool first = true;
            for (int s = group.First; s <= group.Last; ++s) {
                const auto section = TPlanningSection(s);
                if (!HasPlanningSection(m_writer.Options, section))
                    continue;
                const QString note = m_project.GetPlanningNote(section);
                if (!HasVisibleText(note))
                    continue;
                if (first)
                    ChapterHeading(group.Name);
                first = false;
                SceneHeading(PlanningSectionNames[s]);
                m_writer.BodyText(note);
            }
        }
    }

    bool ChildWithNotes(const TNvNode *child) const
    {
        return child->Kind != nkPicture && m_selection.Has(child) && HasVisibleText(child->Notes);
    }

    void WriteChapters()
    {
        for (int i = 0; i < m_project.GetChapterCount(); ++i) {
            const TNvNode *chapter = m_project.GetChapter(i);
            if (!m_selection.Has(chapter))
                continue;
            // A chapter without notes of its own still gets its heading when a child has some. The
            // scan uses the same ChildWithNotes test as the writing loop below, so the two agree.
            // Children of an unselected chapter are not looked at.
            bool any = HasVisibleText(chapter->Notes);
            for (int j = 0; !any && j < chapter->GetChildCount(); ++j)
                any = ChildWithNotes(chapter->GetChild(j));
            if (!any)
                continue;
            ChapterHeading(Trim(chapter->Title));
            if (HasVisibleText(chapter->Notes))
                m_writer.BodyText(chapter->Notes);
            for (const TNvNode *child : chapter->Children) {
                if (!ChildWithNotes(child))
                    continue;
                SceneHeading(Trim(child->Title));
                m_writer.BodyText(child->Notes);
            }
        }
    }

    // The prefix carries the folder path down the recursion: an entry Inn in folder Town inside
    // folder North is headed "North / Town / Inn". The selection plays no part here; kind and
    // content decide.
    void WriteEntries(const TNvNode *folder, const QString &prefix)
    {
        for (const TNvNode *child : folder->Children) {
            if (child->Kind == nkPeopleFolder) {
                WriteEntries(child, prefix + child->Title + QStringLiteral(" / "));
                continue;
            }
            if (!IsEntry(child) || !EntryHasContent(child))
                continue;
            if (!m_peopleStarted) {
                // Set before ChapterHeading, since TitleWhenDue reads it to choose the subtitle.
                m_peopleStarted = true;
                ChapterHeading(QStringLiteral("People and Places"));
            }
            SceneHeading(prefix + child->Title);
            const QString picture = child->ImageFile();
            if (!picture.isEmpty())
                m_writer.Picture(picture, child->Title);
            if (HasVisibleText(child->Text()))
                m_writer.BodyText(child->Text());
            if (HasVisibleText(child->Notes))
                m_writer.BodyText(child->Notes);
        }
    }

    const TNvProject &m_project;
    TDocWriter &m_writer;
    const Selection m_selection;
    // Worked out once in Run, before any output.
    bool m_found = false;
    // True from the first entry written, so the section heading appears once, across all nested
    // folders.
    bool m_peopleStarted = false;
};

} // namespace

TNvDocxOptions DefaultDocxOptions() { return TNvDocxOptions(); }

// Options is a copy, so later changes to the caller's record do not reach the writer.
TDocWriter::TDocWriter(const TNvDocxOptions &options) : Options(options), FlushNext(true) {}

TDocWriter::~TDocWriter() = default;

// Each line of the text becomes at most one paragraph or scene break. The kind is chosen by a
// chain of tests whose order matters: heading, break, centred, right, tabbed, flush, and ordinary
// for whatever is left.
void TDocWriter::BodyText(const QString &rawText)
{
    const QString text = NormaliseLineEndings(rawText);
    const QStringView all(text);
    FlushNext = false;
    int pendingEmpty = 0;
    int written = 0;
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype end = all.indexOf(u'\n', pos);
        // A last line without LF runs to the end of the text; pos then passes the size and the
        // loop stops. A closing LF adds no extra line.
        if (end < 0)
            end = all.size();
        const QStringView line = all.mid(pos, end - pos);
        pos = end + 1;

        const int tabs = LeadingTabCount(line);
        QStringView s = TrimBlanks(line);
        const int level = HeadingLevel(line);
        // Declared outside the branch because s becomes a view into it and is read until the end
        // of the loop body.
        QString headingText;
        if (level > 0) {
            headingText = HeadingInner(line);
            s = TrimBlanksRight(headingText);
        }
        // Empty lines are only counted here, and a heading or flush mark with nothing inside
        // counts as empty too. They are written once another paragraph follows, so empty lines at
        // either end vanish: "", "", "A", "", "B" gives A, one pkEmpty, B. Notes mode drops them
        // all.
        if (s.isEmpty() || (IsFlushLine(s) && FlushInner(s).isEmpty())) {
            ++pendingEmpty;
            continue;
        }
        if (written > 0 && !Options.NotesMode)
            for (int i = 0; i < pendingEmpty; ++i)
                Para(pkEmpty, 0, QString());
        // Reset even when nothing was written, or empty lines before the first paragraph would
        // turn up after it.
        pendingEmpty = 0;
        ++written;

        if (level > 0) {
            Para(HeadingCentred(line) ? pkCentredHeading : pkHeading, level, s.toString());
            FlushNext = false;
        } else if (IsBreakLine(s)) {
            SceneBreak(Options.SceneBreakText);
            FlushNext = true;
        } else if (IsCentredLine(s)) {
            // Centred and right-aligned lines leave FlushNext alone, so an ordinary paragraph that
            // follows a break and a centred line is still flush.
            Para(pkCentred, 0, CentredInner(s));
        } else if (IsRightLine(s)) {
            Para(pkRight, 0, RightInner(s));
        } else if (tabs >= 1) {
            // Tabs are tested before the flush mark, so a line with both becomes a block and its
            // flush mark is removed here.
            Para(pkBlock, tabs, IsFlushLine(s) ? FlushInner(s) : s.toString());
            FlushNext = false;
        } else if (IsFlushLine(s)) {
            Para(pkFlush, 0, FlushInner(s));
            FlushNext = false;
        } else {
            Para(FlushNext && Options.IndentFirstLines ? pkFlush : pkNormal, 0, s.toString());
            FlushNext = false;
        }
    }
}

// There are two separate sources of choice: the node's own flag, or the list of ids when
// UseSelection is set. With UseSelection on, the flag is ignored.
bool SelectedForExport(const TNvNode *node, const TNvDocxOptions &options)
{
    if (!options.UseSelection)
        return node->IncludeInExport;
    return options.NodeIds.contains(node->Id);
}

bool HasVisibleText(QStringView text)
{
    // A no-break space (code 160) counts as visible; ordinary spaces, tabs and line ends do not.
    for (QChar c : text)
        if (c.unicode() > 32)
            return true;
    return false;
}

void WriteZadadazeru(const TNvProject &project, const TNvDocxOptions &options, TDocWriter &writer)
{
    if (options.TitlePage) {
        const TPublicationSettings publication = project.GetPublication();
        writer.TitlePage(project.Title, project.Author, NodeWords(project, options), project.AuthorContact,
                         publication.Subtitle, publication.SeriesTitle);
    }
    const Selection selection(options, true);
    auto selected = [&](const TNvNode *node) { return selection.Has(node); };
    // Advanced by NextChapterHeading for written chapters only. Parts and unselected chapters take
    // no number, so with the second of three chapters left out the others are 1 and 2.
    int counter = 0;
    for (int i = 0; i < project.GetChapterCount(); ++i) {
        const TNvNode *chapter = project.GetChapter(i);
        if (!selected(chapter))
            continue;
        if (chapter->Kind == nkPart) {
            writer.PartHeading(Trim(chapter->Title));
            continue;
        }
        writer.Heading(NextChapterHeading(options.ChapterHeadingFormat, counter, chapter->Title));
        // Tells whether text directly precedes the next scene. A picture clears it, so chapter
        // text, scene, picture, scene gets one break, between the first two.
        bool hasBody = false;
        if (HasVisibleText(chapter->Text())) {
            writer.BodyText(chapter->Text());
            hasBody = true;
        }
        for (const TNvNode *child : chapter->Children) {
            if (!selected(child))
                continue;
            if (child->Kind == nkPicture) {
                writer.Picture(child->ImageFile(), child->Title);
                hasBody = false;
            } else if (HasVisibleText(child->Text())) {
                if (hasBody)
                    writer.SceneBreak(options.SceneBreakText);
                writer.BodyText(child->Text());
                hasBody = true;
            }
        }
    }
}

void WriteNotes(const TNvProject &project, TDocWriter &writer)
{
    NotesWalk(project, writer).Run();
}

// Counts by the same selection as WriteZadadazeru, so the title page figure matches the exported
// text. Parts, pictures and titles add nothing.
int NodeWords(const TNvProject &project, const TNvDocxOptions &options)
{
    const Selection selection(options, true);
    auto selected = [&](const TNvNode *node) { return selection.Has(node); };
    int words = 0;
    for (int i = 0; i < project.GetChapterCount(); ++i) {
        const TNvNode *chapter = project.GetChapter(i);
        if (chapter->Kind == nkPart || !selected(chapter))
            continue;
        words += CountWords(chapter->Text());
        for (const TNvNode *child : chapter->Children)
            if (child->Kind != nkPicture && selected(child))
                words += CountWords(child->Text());
    }
    return words;
}

int ExportedWords(const TNvProject &project, bool all)
{
    TNvDocxOptions options = DefaultDocxOptions();
    options.ExportAll = all;
    return NodeWords(project, options);
}

QString ApproxWords(int n)
{
    // Rounds half up, to thousands from 10000 and to hundreds from 100: 87 stays 87, 1250 gives
    // 1300, 12499 gives 12000. The 64-bit sum cannot overflow for a very large n.
    qint64 rounded = n;
    if (n >= 10000)
        rounded = (qint64(n) + 500) / 1000 * 1000;
    else if (n >= 100)
        rounded = (qint64(n) + 50) / 100 * 100;
    return QStringLiteral("Approx. ") + FormatCount(rounded) + QStringLiteral(" words");
}

QString NotesTitle(const QString &title)
{
    const QString t = Trim(title);
    return t.isEmpty() ? QStringLiteral("Notes") : t + QStringLiteral(" (notes)");
}

QString NotesSubtitle(const TNvDocxOptions &options)
{
    return options.PlanningSections != 0 ? QStringLiteral("Story Planning, Chapter and Scene Notes")
                                         : QStringLiteral("Chapter and Scene Notes");
}

QString RunningHead(const QString &author, const QString &title)
{
    QString head;
    const QString a = Trim(author);
    const QString t = Trim(title);
    if (!a.isEmpty())
        head += a + QStringLiteral(" / ");
    if (!t.isEmpty())
        head += t + QStringLiteral(" / ");
    return head;
}

// Drops the word, one number or word after it, and the separators that follow: "Chapter 3: The
// Storm" gives "The Storm", and "Chapter Seven" gives an empty text. A title that is just
// "Chapter" is returned as it is, because the trimmed text lacks the space.
QString StripChapterPrefix(const QString &title)
{
    const QString s = Trim(title);
    if (s.left(8).toLower() != QLatin1String("chapter "))
        return s;
    auto isStop = [](QChar c) {
        return c == u' ' || c == u',' || c == u'-' || c == u'.' || c == u':';
    };
    qsizetype i = 8;
    while (i < s.size() && s[i] == u' ')
        ++i;
    while (i < s.size() && !isStop(s[i]))
        ++i;
    while (i < s.size() && isStop(s[i]))
        ++i;
    return Trim(QStringView(s).mid(i));
}

QString ChapterHeadingText(const QString &format, int n, const QString &title)
{
    if (format.isEmpty())
        return Trim(title);
    QString s = format;
    // The number goes in before the title, so "{n}" inside a title stays as typed.
    s.replace(QStringLiteral("{n}"), QString::number(n));
    s.replace(QStringLiteral("{title}"), StripChapterPrefix(title));
    s = Trim(s);
    // Removes separators left hanging by an empty title: "Chapter {n}: {title}" with the title
    // "Chapter 3" and n = 3 becomes "Chapter 3:" and then "Chapter 3".
    while (!s.isEmpty() && (s.endsWith(u',') || s.endsWith(u'-') || s.endsWith(u':'))) {
        s.chop(1);
        s = Trim(s);
    }
    // Reached, for example, when the format is "{title}" alone and the title has nothing beyond
    // its chapter prefix.
    if (s.isEmpty())
        s = QStringLiteral("Chapter ") + QString::number(n);
    return s;
}

// Call it once for each chapter written: the caller's counter goes up first, so it starts from 0,
// and it advances even if the format shows no number.
QString NextChapterHeading(const QString &format, int &counter, const QString &title)
{
    ++counter;
    return ChapterHeadingText(format, counter, title);
}
