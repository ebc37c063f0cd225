// The book object, its nodes and the small text routines the whole book
// model shares. The tree's rules live in nvProjectTree.cpp and the checked
// writes in nvProjectDisk.cpp.
#include "nvProject.h"

#include "XmlTree.h"
#include "nvSafeFile.h"
#include "nvSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>

namespace {

const QString DefaultFontName = QStringLiteral("Times New Roman");
const QString DefaultSceneBreak = QStringLiteral("***");
constexpr int MaxTitleCodePoints = 60;

// Counts the space and the control characters below it as blank, so tabs and line breaks are
// trimmed too, while a no-break space (U+00A0) is kept.
bool IsBlank(QChar c)
{
    return c.unicode() <= 32;
}

QString TrimBlanks(const QString &s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && IsBlank(s.at(start)))
        ++start;
    while (end > start && IsBlank(s.at(end - 1)))
        --end;
    // Returning s itself shares its data; mid would build a new string for nothing.
    if (start == 0 && end == s.size())
        return s;
    return s.mid(start, end - start);
}

QString TrimBlanksRight(const QString &s)
{
    qsizetype end = s.size();
    while (end > 0 && IsBlank(s.at(end - 1)))
        --end;
    return end == s.size() ? s : s.left(end);
}

// UTF-16 length of the first n code points of s, or -1 when s has no more
// than n of them.
qsizetype CodePointPrefix(const QString &s, int n)
{
    qsizetype i = 0;
    const qsizetype size = s.size();
    int count = 0;
    while (i < size) {
        // Tested before the next code point is taken, so a result other than -1 means that text
        // remains after the cut. With n = 2, "ab" gives -1 and "abc" gives 2.
        if (count == n)
            return i;
        // A surrogate pair is one code point of two units, so the cut cannot fall inside it. A
        // lone surrogate counts as one.
        if (s.at(i).isHighSurrogate() && i + 1 < size && s.at(i + 1).isLowSurrogate())
            i += 2;
        else
            ++i;
        ++count;
    }
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Small text routines

QString NewNodeId()
{
    // Gives 36 characters, hex digits and hyphens, which IsValidNodeId accepts.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

bool IsValidNodeId(const QString &id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                        || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Titles go into XML attributes, and Word's manual line break (U+000B)
// reaches them on import. Cleaning them here, with the same rule every XML
// writer applies, keeps the title in memory equal to the one a reopened book
// shows, and lets the cut to 60 count what is actually kept.
QString LimitTitle(const QString &s)
{
    const QString trimmed = TrimBlanks(XmlSafeText(s));
    const qsizetype cut = CodePointPrefix(trimmed, MaxTitleCodePoints);
    if (cut < 0)
        return trimmed;
    // The cut may fall just after a space, so the end is trimmed again; the start was trimmed
    // already.
    return TrimBlanksRight(trimmed.left(cut));
}

QString CutToCodePoints(const QString &s, int n)
{
    // A negative n is taken as 0, which cuts any text to nothing.
    const qsizetype cut = CodePointPrefix(s, qMax(0, n));
    if (cut < 0)
        return s;
    return TrimBlanksRight(s.left(cut));
}

// Counting UTF-16 units gives the byte rule's answer: every character below
// 33 is one ASCII byte, and every other non-ASCII unit stands for bytes of
// 128 or more.
int CountWords(const QString &s)
{
    int words = 0;
    bool wordish = false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 33) {
            if (wordish)
                ++words;
            wordish = false;
        } else if (u >= 128 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z')
                   || (u >= 'a' && u <= 'z')) {
            wordish = true;
        }
    }
    // The last word has no blank after it to close it.
    if (wordish)
        ++words;
    return words;
}

// Turns CR LF and a lone CR into one LF each: "a\r\nb\rc" becomes "a\nb\nc". Text without a CR is
// returned as it is, so running it twice changes nothing.
QString NormaliseLineEndings(const QString &s)
{
    if (!s.contains(QLatin1Char('\r')))
        return s;
    QString out;
    out.reserve(s.size());
    const qsizetype size = s.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\r')) {
            out.append(QLatin1Char('\n'));
            if (i + 1 < size && s.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

// The whole file is parsed, so a damaged file raises even when its root
// element came through whole; the shared reader refuses any DTD.
// ---------------------------------------------------------------------------
// TNvNodeList

TNvNode *TNvNodeList::Items(int index) const
{
    if (index < 0 || index >= m_items.size())
        throw Exception(QStringLiteral("List index (%1) out of bounds").arg(index));
    return m_items.at(index);
}

int TNvNodeList::IndexOf(const TNvNode *node) const
{
    // The cast is there because the list holds non-const pointers; the node is only compared, not
    // changed. The result is -1 when it is not in the list.
    return int(m_items.indexOf(const_cast<TNvNode *>(node)));
}

// Refuses null, a node of another book and the four top nodes. The climb from the owner upwards
// also refuses the owner itself and its ancestors, since moving a folder into its own subtree
// would close a loop that every walk up through Parent() would follow for ever.
void TNvNodeList::checkInsertable(TNvNode *node) const
{
    TNvProject *book = m_owner->Project;
    bool ok = node != nullptr && node->Project == book && !book->isTopNode(node);
    for (const TNvNode *n = m_owner; ok && n; n = n->Parent())
        ok = n != node;
    if (!ok)
        throw ENvProject(QStringLiteral("That item cannot be moved there"));
}

void TNvNodeList::Add(TNvNode *node)
{
    checkInsertable(node);
    // Taken out before the size is read below. If the node is already in this list, the size drops
    // by one, and the old value would lie past the end.
    if (node->m_parent)
        node->m_parent->Children.Extract(node);
    Insert(int(m_items.size()), node);
}

// The index counts places after the node has left its old parent. In a list A, B, C, Insert(2, A)
// therefore gives B, C, A.
void TNvNodeList::Insert(int index, TNvNode *node)
{
    checkInsertable(node);
    if (node->m_parent)
        node->m_parent->Children.Extract(node);
    if (index < 0 || index > m_items.size())
        throw Exception(QStringLiteral("List index (%1) out of bounds").arg(index));
    m_items.insert(index, node);
    node->m_parent = m_owner;
    TNvProject *book = m_owner->Project;
    book->treeChanged();
    // A subtree built under a detached owner stays out of the identifier index until the owner
    // itself is put into one of the four trees; indexSubtree then takes in the whole branch.
    if (book->inTrees(m_owner))
        book->indexSubtree(node);
}

// The node is handed back alive with its children, and the caller must insert it elsewhere or
// delete it. A node that is not in this list gives null and changes nothing.
TNvNode *TNvNodeList::Extract(TNvNode *node)
{
    const qsizetype i = m_items.indexOf(node);
    if (i < 0)
        return nullptr;
    TNvProject *book = m_owner->Project;
    if (book->inTrees(m_owner))
        book->unindexSubtree(node);
    m_items.removeAt(i);
    node->m_parent = nullptr;
    book->treeChanged();
    return node;
}

void TNvNodeList::Delete(int index)
{
    TNvNode *node = Items(index);
    m_items.removeAt(index);
    // Unlinked before it is deleted, so neither the list nor a parent still points to it. The
    // node's destructor removes it and its descendants from the identifier index.
    node->m_parent = nullptr;
    m_owner->Project->treeChanged();
    delete node;
}

void TNvNodeList::Remove(TNvNode *node)
{
    const qsizetype i = m_items.indexOf(node);
    if (i >= 0)
        Delete(int(i));
}

void TNvNodeList::Clear()
{
    // The list is emptied first, so nothing reached while the nodes are being deleted can find a
    // half-deleted child in it.
    const QList<TNvNode *> items = std::exchange(m_items, {});
    m_owner->Project->treeChanged();
    for (TNvNode *node : items) {
        node->m_parent = nullptr;
        delete node;
    }
}

void TNvNodeList::Rearrange(const QList<TNvNode *> &order)
{
    // Comparing sorted copies proves that the new order holds the same pointers, with none
    // missing, added or doubled. Because membership stays the same, parents and the identifier
    // index need no update.
    bool same = order.size() == m_items.size();
    if (same) {
        QList<TNvNode *> a = order;
        QList<TNvNode *> b = m_items;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        same = a == b;
    }
    if (!same)
        throw Exception(QStringLiteral("A child list can only be put in a new order"));
    m_items = order;
    m_owner->Project->treeChanged();
}

// ---------------------------------------------------------------------------
// TNvNode

TNvNode::TNvNode(TNvProject *project, TNvNodeKind kind, const QString &id)
    : Project(project), Children(this), Id(id.isEmpty() ? NewNodeId() : id), m_kind(kind)
{
}

// The subtree is freed without recursion, so that no depth of folders can
// run the stack out.
TNvNode::~TNvNode()
{
    // These three hold plain pointers to nodes, so the node must leave them before its memory
    // goes. For a node that is in none of them the calls do nothing, so a detached node can be
    // deleted too.
    Project->unindexNode(this);
    Project->m_dirtyItems.remove(this);
    Project->m_recount.remove(this);
    QList<TNvNode *> pending = std::exchange(Children.m_items, {});
    while (!pending.isEmpty()) {
        TNvNode *node = pending.takeLast();
        // Each node's children are moved to the pending list before it is deleted, so its own
        // destructor finds an empty list and does not go deeper.
        pending.append(std::exchange(node->Children.m_items, {}));
        node->m_parent = nullptr;
        delete node;
    }
}

int TNvNode::IndexInParent() const
{
    return m_parent ? m_parent->Children.IndexOf(this) : -1;
}

void TNvNode::SetTitle(const QString &s)
{
    if (Project->GetWriteBlocked())
        return;
    // Compared in its limited form, so a title that differs only beyond the cut, or in blanks at
    // its ends, changes nothing.
    const QString value = LimitTitle(s);
    if (value == Title)
        return;
    PutTitle(value);
    Project->Changed(true);
}

void TNvNode::SetText(const QString &s)
{
    if (Project->GetWriteBlocked())
        return;
    const QString value = NormaliseLineEndings(s);
    // Compared after normalising, so the same text with other line endings does not mark the node
    // dirty.
    if (value == Text())
        return;
    PutText(value);
    PutTextDirty(true);
    Project->Changed(false);
}

void TNvNode::ReplaceText(int pos, int len, const QString &s)
{
    if (Project->GetWriteBlocked())
        return;
    const qsizetype size = TextSize();
    // Written as len > size - pos because pos + len could overflow an int. Bad ranges and text
    // with a CR take the slow way through SetText, which replaces the whole text.
    if (pos < 0 || len < 0 || pos > size || len > size - pos || s.contains(QLatin1Char('\r'))) {
        // A CR may pair with the LF after it: the whole text is normalised.
        const qsizetype at = qBound(qsizetype(0), qsizetype(pos), size);
        const qsizetype gone = qBound(qsizetype(0), qsizetype(len), size - at);
        SetText(Text().left(at) + s + Text().mid(at + gone));
        return;
    }
    // Replacing a stretch with what it already holds leaves the flags and the serial alone.
    if (len == s.size() && TextMid(pos, len) == s)
        return;
    holdReplacement(pos, len, s);
    ++m_textSerial;
    textChanged();
    PutTextDirty(true);
    Project->Changed(false);
}

namespace {
// The most a kept-back edit may span, before or after it: typing on at one
// place keeps it this small, and an edit elsewhere writes it in first.
constexpr int HeldLimit = 4096;
} // namespace

// While m_holding is set, the text reads as m_text with m_heldLen units from m_heldPos replaced by
// m_held. The positions pos and len refer to that text, not to m_text, and must already lie within
// it, as ReplaceText ensures.
void TNvNode::holdReplacement(int pos, int len, const QString &s)
{
    if (m_holding) {
        // The stretch of the text now that the kept edit and this one
        // cover together, and what it stands in for in the stored text.
        const int heldEnd = m_heldPos + int(m_held.size());
        const int from = std::min(pos, m_heldPos);
        const int to = std::max(pos + len, heldEnd);
        // Past the kept edit, both texts run in step, so the end moves on by as much as in the
        // visible text. Stored "abcdef" with "c" held as "XY" reads "abXYdef"; replacing "e" (pos
        // 5, len 1) gives from 2, to 6 and storedEnd 3 + 2 = 5.
        const int storedEnd = m_heldPos + m_heldLen + (to - heldEnd);
        const qsizetype grown = qsizetype(to - from) - len + s.size();
        if (storedEnd - from <= HeldLimit && grown <= HeldLimit) {
            // Stored text between the two edits is drawn into m_held, so that it covers from..to
            // without a gap. This must happen before m_heldPos and m_heldLen change, as both still
            // describe the old edit here.
            if (from < m_heldPos)
                m_held.prepend(QStringView(m_text).mid(from, m_heldPos - from));
            if (to > heldEnd)
                m_held.append(QStringView(m_text).mid(m_heldPos + m_heldLen, to - heldEnd));
            // In the example "XY" has become "XYde", and "e" lies at 5 - 2 = 3. With "Z" for it,
            // m_held is "XYdZ" and stands for the 3 stored units "cde", so the text reads
            // "abXYdZf".
            m_held.replace(pos - from, len, s);
            m_heldPos = from;
            m_heldLen = storedEnd - from;
            return;
        }
        // The older edit goes into m_text first. What is stored is then exactly the visible text,
        // so pos and len fit m_text directly below.
        writeHeld();
    }
    // A large edit is not worth holding and goes straight in; no edit is held at this point.
    if (len > HeldLimit || s.size() > HeldLimit) {
        m_text.replace(pos, len, s);
        return;
    }
    m_held = s;
    m_heldPos = pos;
    m_heldLen = len;
    m_holding = true;
}

// Changes how the text is stored and not how it reads, which is why it can be const and leaves
// m_textSerial alone. Call it only while m_holding is set, since m_heldPos and m_heldLen mean
// nothing otherwise.
void TNvNode::writeHeld() const
{
    // Readers and writers of a book all run on the thread of its window.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    m_holding = false;
    m_text.replace(m_heldPos, m_heldLen, m_held);
    m_held.clear();
}

int TNvNode::TextSize() const
{
    // With 100 units stored and 5 held in place of 2, the size is 100 + 5 - 2 = 103.
    return int(m_text.size()) + (m_holding ? int(m_held.size()) - m_heldLen : 0);
}

// The index must lie from 0 to TextSize() - 1; it is not checked here.
QChar TNvNode::TextAt(int i) const
{
    if (!m_holding || i < m_heldPos)
        return m_text.at(i);
    if (i < m_heldPos + m_held.size())
        return m_held.at(i - m_heldPos);
    // Steps back over the held text and forward over what it replaces. In "abXYdZf", held as
    // "XYdZ" for "cde", index 6 becomes 6 - 4 + 3 = 5, the "f" of the stored "abcdef".
    return m_text.at(i - int(m_held.size()) + m_heldLen);
}

QString TNvNode::TextMid(int pos, int len) const
{
    const int size = TextSize();
    // The position is bounded first, because the length allowed depends on it. A range beyond the
    // text thus gives what there is of it, or an empty string.
    pos = qBound(0, pos, size);
    len = qBound(0, len, size - pos);
    if (!m_holding)
        return m_text.mid(pos, len);
    // The stored text before the kept edit, the edit, the stored text after.
    const int heldEnd = m_heldPos + int(m_held.size());
    QString out;
    out.reserve(len);
    const int end = pos + len;
    if (pos < m_heldPos)
        out += QStringView(m_text).mid(pos, std::min(end, m_heldPos) - pos);
    // A held deletion has an empty m_held, so heldEnd equals m_heldPos and this part adds nothing.
    if (end > m_heldPos && pos < heldEnd) {
        const int a = std::max(pos, m_heldPos);
        out += QStringView(m_held).mid(a - m_heldPos, std::min(end, heldEnd) - a);
    }
    if (end > heldEnd) {
        const int a = std::max(pos, heldEnd);
        // The same shift as in TextAt, from the visible position to the stored one.
        out += QStringView(m_text).mid(a - heldEnd + m_heldPos + m_heldLen, end - a);
    }
    return out;
}

void TNvNode::SetNotes(const QString &s)
{
    if (Project->GetWriteBlocked())
        return;
    const QString value = NormaliseLineEndings(s);
    if (value == Notes)
        return;
    PutNotes(value);
    PutNotesDirty(true);
    Project->Changed(false);
}

void TNvNode::SetIncludeInExport(bool b)
{
    if (Project->GetWriteBlocked() || b == IncludeInExport)
        return;
    PutIncludeInExport(b);
    Project->Changed(true);
}

void TNvNode::SetColourFlag(int n)
{
    if (Project->GetWriteBlocked() || (Kind != nkChapter && Kind != nkScene))
        return;
    // A number outside 0 to 6 becomes 0 and is not clamped, so 9 gives 0 rather than 6.
    const int value = (n < 0 || n > 6) ? 0 : n;
    if (value == ColourFlag)
        return;
    PutColourFlag(value);
    Project->Changed(true);
}

// The kept word totals depend on a node's kind, so a new kind is reported as a change of the tree
// and not just of the item.
void TNvNode::PutKind(TNvNodeKind kind)
{
    m_kind = kind;
    Project->treeChanged();
}

// The Put methods store a value without asking GetWriteBlocked and without calling Changed; the
// Set methods do both around them. Clear and makeTopNode use them directly for that reason.
void TNvNode::PutTitle(const QString &s)
{
    m_title = s;
    Project->itemChanged();
}

void TNvNode::PutText(const QString &s)
{
    // The whole text is replaced: an edit kept back goes with it.
    m_holding = false;
    m_held.clear();
    m_text = s;
    // The serial tells TextWords that its count is out of date, so whatever alters the text must
    // raise it.
    ++m_textSerial;
    textChanged();
}

void TNvNode::textChanged()
{
    // Until totals have been taken there is nothing to correct, as the next keepWordCounts walks
    // both trees anyway.
    if (Project->m_wordsKept)
        Project->m_recount.insert(this);
}

void TNvNode::PutNotes(const QString &s)
{
    m_notes = s;
}

void TNvNode::PutIncludeInExport(bool b)
{
    m_includeInExport = b;
    Project->itemChanged();
}

void TNvNode::PutColourFlag(int n)
{
    m_colourFlag = n;
    Project->itemChanged();
}

void TNvNode::PutImageName(const QString &s)
{
    m_imageName = s;
    Project->itemChanged();
}

// Clearing the flag does not take the node out of m_dirtyItems, since its notes may still be
// unsaved.
void TNvNode::PutTextDirty(bool b)
{
    m_textDirty = b;
    if (b)
        Project->m_dirtyItems.insert(this);
}

void TNvNode::PutNotesDirty(bool b)
{
    m_notesDirty = b;
    if (b)
        Project->m_dirtyItems.insert(this);
}

int TNvNode::TextWords() const
{
    // The words are counted again only if the text has changed since the last count, so repeated
    // totals cost little.
    if (m_countedSerial != m_textSerial) {
        m_countedWords = CountWords(Text());
        m_countedSerial = m_textSerial;
    }
    return m_countedWords;
}

// Counts the node's own text and that of all its descendants, whatever their kind. The list serves
// as a stack in place of recursion, so deep nesting does no harm.
int TNvNode::WordCount() const
{
    int words = 0;
    QList<const TNvNode *> pending{this};
    while (!pending.isEmpty()) {
        const TNvNode *node = pending.takeLast();
        words += node->TextWords();
        for (const TNvNode *child : node->Children)
            pending.append(child);
    }
    return words;
}

QString TNvNode::ImageFile() const
{
    // A book without a folder has no place for pictures yet, so the result is empty even if a name
    // is set.
    if (ImageName.isEmpty() || Project->Folder.isEmpty())
        return QString();
    return Project->Folder + QStringLiteral("/pictures/") + ImageName;
}

// ---------------------------------------------------------------------------
// TNvProject: lifecycle, identifier index, reading

TNvProject::TNvProject()
    : RootNode(makeTopNode(nkRoot, QStringLiteral("root"), QString())),
      PeopleNode(makeTopNode(nkPeople, QStringLiteral("people"), QStringLiteral("People and Places"))),
      ResearchNode(makeTopNode(nkResearch, QStringLiteral("research"), QStringLiteral("Research Notes"))),
      UnusedNode(makeTopNode(nkUnused, QStringLiteral("unused"), QStringLiteral("Unused Material"))),
      FontName(DefaultFontName),
      SceneBreak(DefaultSceneBreak)
{
    // The top nodes are in no child list, so Insert does not register them; without this, FindById
    // could not find them.
    for (TNvNode *top : {RootNode, PeopleNode, ResearchNode, UnusedNode})
        m_ids.insert(top->Id, top);
}

TNvProject::~TNvProject()
{
    // The session's own clean-up needs the folder it was made for, which it
    // holds itself; the nodes go after it so that the index is still there
    // while they unregister.
    Session.reset();
    delete RootNode;
    delete PeopleNode;
    delete ResearchNode;
    delete UnusedNode;
}

TNvNode *TNvProject::makeTopNode(TNvNodeKind kind, const QString &id, const QString &title)
{
    auto *node = new TNvNode(this, kind, id);
    node->PutTitle(title);
    node->PutIncludeInExport(kind == nkRoot);
    return node;
}

// Returns the same object to an empty book. The four top nodes are emptied but not replaced, so
// pointers to them stay valid, while those to any other node in the trees do not.
void TNvProject::Clear()
{
    Watch.Stop();
    m_sweepAll = true;
    Session.reset();
    DiskState.Clear();
    SavingSuspended = false;
    SuspendReason.clear();
    for (QString &name : FlagNames)
        name.clear();
    for (TNvNode *top : {RootNode, PeopleNode, ResearchNode, UnusedNode}) {
        top->Children.Clear();
        top->PutText(QString());
        top->PutNotes(QString());
        top->PutTextDirty(false);
        top->PutNotesDirty(false);
    }
    Folder.clear();
    BookLocked = false;
    FirstLinesUnmarked = false;
    Title.clear();
    Author.clear();
    AuthorContact.clear();
    PictureCaptions = false;
    KeepPeopleSorted = true;
    ExportColours = false;
    TitlePage = false;
    DayStart.clear();
    DayStartWords = 0;
    FontName = DefaultFontName;
    FontSize = 12;
    HeadingScales = DefaultHeadingScales;
    SceneBreak = DefaultSceneBreak;
    LineSpacing = 115;
    LoadProblems.clear();
    // Must follow the emptying of the child lists, because each indexed node leaves its id here as
    // it is deleted, and those ids belong to the old book.
    m_sweepCandidates.clear();
    Modified = false;
    LastSelectedId.clear();
    FoldedIds.clear();
    PlanningStructure = psNone;
    PlanningNotes = TPlanningNotes();
    PlanningDirty = false;
    Publication = TPublicationSettings();
    HasPublication = false;
    PublicationDirty = false;
    NameDismissals.clear();
    RegisterDirty = false;
    SceneDetailsDirty = false;
}

// Pass true for what the Modified flag covers; texts, notes and planning pass false, as they keep
// dirty flags of their own. OnChange is called either way.
void TNvProject::Changed(bool markModified)
{
    if (markModified)
        Modified = true;
    if (OnChange)
        OnChange(this);
}

bool TNvProject::isTopNode(const TNvNode *node) const
{
    return node == RootNode || node == PeopleNode || node == ResearchNode || node == UnusedNode;
}

// True only when the climb ends at one of the four top nodes. A node that has been extracted, or
// anything below it, gives false.
bool TNvProject::inTrees(const TNvNode *node) const
{
    if (!node || node->Project != this)
        return false;
    while (node->Parent())
        node = node->Parent();
    return isTopNode(node);
}

void TNvProject::indexSubtree(TNvNode *node)
{
    QList<TNvNode *> pending{node};
    while (!pending.isEmpty()) {
        TNvNode *n = pending.takeLast();
        // The index may hold several nodes under one id; insert adds to them and replaces none.
        m_ids.insert(n->Id, n);
        for (TNvNode *child : n->Children)
            pending.append(child);
    }
}

void TNvProject::unindexSubtree(TNvNode *node)
{
    QList<TNvNode *> pending{node};
    while (!pending.isEmpty()) {
        TNvNode *n = pending.takeLast();
        // Removes just this pair of id and node, so another node with the same id stays findable.
        // An id can therefore be a sweep candidate while still in use.
        if (m_ids.remove(n->Id, n))
            m_sweepCandidates.insert(n->Id);
        for (TNvNode *child : n->Children)
            pending.append(child);
    }
}

void TNvProject::unindexNode(TNvNode *node)
{
    if (m_ids.remove(node->Id, node))
        m_sweepCandidates.insert(node->Id);
}

// Of several nodes sharing an identifier, the one a walk of the story, People
// and Places, Research Notes and Unused Material, parents before children,
// meets first: the smallest path of child indexes from the top.
TNvNode *TNvProject::firstInOrder(const QList<TNvNode *> &nodes) const
{
    auto pathOf = [this](const TNvNode *node) {
        QList<int> path;
        for (const TNvNode *n = node; n; n = n->Parent())
            path.prepend(n->Parent() ? n->IndexInParent() : 0);
        const TNvNode *top = node;
        while (top->Parent())
            top = top->Parent();
        // The top node's number replaces the 0 put there by the loop. The first child of the
        // story's second child gets 0, 1, 0; its parent's path 0, 1 is a prefix of that and so
        // sorts before it.
        path[0] = top == RootNode ? 0 : top == PeopleNode ? 1 : top == ResearchNode ? 2 : 3;
        return path;
    };
    TNvNode *best = nullptr;
    QList<int> bestPath;
    for (TNvNode *node : nodes) {
        QList<int> path = pathOf(node);
        if (!best || std::lexicographical_compare(path.begin(), path.end(), bestPath.begin(), bestPath.end())) {
            best = node;
            bestPath = path;
        }
    }
    return best;
}

// The index holds exactly the nodes of the four trees, kept current by every
// insertion into and removal from a child list, so a lookup costs no walk.
TNvNode *TNvProject::FindById(const QString &id) const
{
    if (id.isEmpty())
        return nullptr;
    auto range = m_ids.equal_range(id);
    if (range.first == range.second)
        return nullptr;
    // One holder is the usual case and is returned at once; paths are built only when an id is
    // shared.
    auto second = range.first;
    ++second;
    if (second == range.second)
        return *range.first;
    QList<TNvNode *> same;
    for (auto it = range.first; it != range.second; ++it)
        same.append(*it);
    return firstInOrder(same);
}

bool TNvProject::IsFolder(const TNvNode *node) const
{
    return node && (node->Kind == nkResearch || node->Kind == nkUnused || node->Kind == nkPeople);
}

bool TNvProject::InBook(const TNvNode *node) const
{
    if (!node)
        return false;
    while (node->Parent())
        node = node->Parent();
    return node == RootNode;
}

bool TNvProject::InUnused(const TNvNode *node) const
{
    if (!node)
        return false;
    while (node->Parent())
        node = node->Parent();
    return node == UnusedNode;
}

QString TNvProject::FlagName(int index) const
{
    if (index < 1 || index > 6)
        return QString();
    // A flag without a name of its own goes by its colour; SetFlagName stores an empty name to
    // bring this about.
    return FlagNames[index].isEmpty() ? BookFlagColours[index] : FlagNames[index];
}

// Leaves out ids that no longer lead to a node. FoldedIds itself is not changed.
QString TNvProject::LiveFoldedIds() const
{
    if (FoldedIds.isEmpty())
        return QString();
    QStringList live;
    for (const QString &id : FoldedIds.split(QLatin1Char(' ')))
        if (!id.isEmpty() && FindById(id))
            live.append(id);
    return live.join(QLatin1Char(' '));
}

int TNvProject::ZadadazeruWords() const
{
    keepWordCounts();
    // The words of chapters and scenes in the story and in Unused Material. With 1000 story words,
    // 50 of them in other items, and 200 unused, it gives 1000 - 50 + 200 = 1150.
    return int(m_storyWords - m_storyOtherWords + m_unusedWords);
}

// Brings the three totals up to date: by a full walk when the tree has changed or nothing has been
// counted, otherwise by the differences in the changed texts alone. Items under the other two top
// nodes add nothing.
void TNvProject::keepWordCounts() const
{
    const auto add = [this](const TNvNode *top, const TNvNode *node, qint64 words) {
        const bool chapterOrScene = node->Kind == nkChapter || node->Kind == nkScene;
        if (top == RootNode) {
            m_storyWords += words;
            if (!chapterOrScene)
                m_storyOtherWords += words;
        } else if (top == UnusedNode && chapterOrScene) {
            m_unusedWords += words;
        }
    };
    if (m_wordsKept) {
        // No item has moved since the counts were taken: each changed text
        // stands where it stood then.
        for (TNvNode *node : std::as_const(m_recount)) {
            const TNvNode *top = node;
            while (top->Parent())
                top = top->Parent();
            const int words = node->TextWords();
            // Adds just the difference: a scene that went from 120 to 125 words adds 5.
            // m_keptWords must then take the new count, or the next change would add those 5
            // again.
            add(top, node, words - node->m_keptWords);
            node->m_keptWords = words;
        }
        m_recount.clear();
        return;
    }
    m_storyWords = m_storyOtherWords = m_unusedWords = 0;
    for (const TNvNode *top : {RootNode, UnusedNode}) {
        QList<const TNvNode *> pending{top};
        while (!pending.isEmpty()) {
            const TNvNode *node = pending.takeLast();
            node->m_keptWords = node->TextWords();
            add(top, node, node->m_keptWords);
            for (const TNvNode *child : node->Children)
                pending.append(child);
        }
    }
    // The walk has read the current texts, so what was waiting is already counted; keeping it
    // would gain nothing. From here on, textChanged collects nodes again.
    m_recount.clear();
    m_wordsKept = true;
}

// ---------------------------------------------------------------------------
// TNvProject: book settings

void TNvProject::SetTitle(const QString &s)
{
    if (GetWriteBlocked() || s == Title)
        return;
    Title = s;
    Changed(true);
}

void TNvProject::SetAuthor(const QString &s)
{
    if (GetWriteBlocked() || s == Author)
        return;
    Author = s;
    Changed(true);
}

void TNvProject::SetAuthorContact(const QString &s)
{
    if (GetWriteBlocked())
        return;
    const QString value = NormaliseLineEndings(s);
    if (value == AuthorContact)
        return;
    AuthorContact = value;
    Changed(true);
}

void TNvProject::SetFontName(const QString &s)
{
    if (GetWriteBlocked())
        return;
    QString value = TrimBlanks(s);
    // A blank name falls back to the default, so FontName is not left empty.
    if (value.isEmpty())
        value = DefaultFontName;
    if (value == FontName)
        return;
    FontName = value;
    Changed(true);
}

void TNvProject::SetFontSize(int n)
{
    if (GetWriteBlocked())
        return;
    // Out-of-range sizes go to the nearest limit, so 3 becomes 6. Asking for 3 again then changes
    // nothing.
    const int value = std::clamp(n, 6, 72);
    if (value == FontSize)
        return;
    FontSize = value;
    Changed(true);
}

void TNvProject::SetLineSpacing(int n)
{
    if (GetWriteBlocked())
        return;
    const int value = std::clamp(n, 100, 300);
    if (value == LineSpacing)
        return;
    LineSpacing = value;
    Changed(true);
}

void TNvProject::SetSceneBreak(const QString &s)
{
    if (GetWriteBlocked())
        return;
    // Unlike the font name, an empty scene break is kept as a choice.
    const QString value = TrimBlanks(s);
    if (value == SceneBreak)
        return;
    SceneBreak = value;
    Changed(true);
}

void TNvProject::SetHeadingScales(const THeadingScales &scales)
{
    if (GetWriteBlocked())
        return;
    bool any = false;
    for (int level = 0; level < 3; ++level) {
        int value = scales[level];
        // A scale outside 75 to 250 takes the default of its own level and is not clamped; the
        // other levels keep what was asked for.
        if (value < 75 || value > 250)
            value = DefaultHeadingScales[level];
        if (value != HeadingScales[level]) {
            HeadingScales[level] = value;
            any = true;
        }
    }
    // One call for all three levels, so listeners hear of a single change.
    if (any)
        Changed(true);
}

void TNvProject::SetPictureCaptions(bool b)
{
    if (GetWriteBlocked() || b == PictureCaptions)
        return;
    PictureCaptions = b;
    Changed(true);
}

void TNvProject::SetExportColours(bool b)
{
    if (GetWriteBlocked() || b == ExportColours)
        return;
    ExportColours = b;
    Changed(true);
}

void TNvProject::SetTitlePage(bool b)
{
    if (GetWriteBlocked() || b == TitlePage)
        return;
    TitlePage = b;
    Changed(true);
}

void TNvProject::SetKeepPeopleSorted(bool b)
{
    if (GetWriteBlocked() || b == KeepPeopleSorted)
        return;
    KeepPeopleSorted = b;
    Changed(true);
    // Sorting is done when the setting goes from off to on; the check above returns early if it
    // was on already.
    if (b)
        SortPeopleAndPlaces();
}

void TNvProject::SetFlagName(int index, const QString &name)
{
    if (GetWriteBlocked() || index < 1 || index > 6)
        return;
    QString value = LimitTitle(name);
    // The colour's own name is stored as empty, so typing it in is the same as having no name, and
    // FlagName gives the colour again.
    if (value == BookFlagColours[index])
        value.clear();
    if (value == FlagNames[index])
        return;
    FlagNames[index] = value;
    Changed(true);
}

void TNvProject::SetLastSelectedId(const QString &id)
{
    if (GetWriteBlocked())
        return;
    // An empty id clears the selection; an id that leads to no node is ignored, and the old one
    // stays.
    if (!id.isEmpty() && !FindById(id))
        return;
    if (id == LastSelectedId)
        return;
    LastSelectedId = id;
    Changed(true);
}

void TNvProject::SetFoldedIds(const QString &s)
{
    if (GetWriteBlocked() || s == FoldedIds)
        return;
    FoldedIds = s;
    Changed(true);
}

void TNvProject::StartDay(const QString &date, int words)
{
    // Both values must match to count as unchanged, so the same date with another word count
    // starts the day afresh.
    if (GetWriteBlocked() || (date == DayStart && words == DayStartWords))
        return;
    DayStart = date;
    DayStartWords = words;
    Changed(true);
}
