/*
 * Joins the leaf items under a container into one text with divider lines between them, and cuts
 * an edited copy back into one part per item. Build must run first: it lists the items and marks
 * the gaps where the parent changes, and the joining, splitting and position methods read those
 * marks to tell a single divider from a double one. ItemStart and Locate count code points, while
 * KeepPlaces and Place count UTF-16 units, so their positions must not be mixed.
 * CopyWithoutDividers stands apart and needs no built view.
 */
#include "nvCombined.h"

#include "nvMarkup.h"
#include "nvProject.h"

#include <QStringView>

#include <algorithm>

namespace {

// The divider line counts this many code points; a single divider between
// two items adds it and two line feeds, a double one 31 more.
constexpr int kDividerChars = 30;
// A single gap is a line feed, 30 characters and a line feed, 32 in all. A double gap adds 30
// characters and one line feed, 63 in all.
constexpr int kSingleGap = kDividerChars + 2;
constexpr int kSecondDivider = kDividerChars + 1;

// A kind not listed here is treated as a container by CollectLeaves, which then looks at its
// children; the children of a leaf are not visited.
bool IsLeafKind(TNvNodeKind kind)
{
    return kind == nkScene || kind == nkNote || kind == nkPicture || kind == nkPerson || kind == nkPlace;
}

int CodePointLength(QStringView s)
{
    // Each surrogate pair has one low half, so leaving out the low halves counts the pair once.
    // The letter a and an emoji make 3 units, one of them low, which gives 2.
    const char16_t *p = s.utf16();
    const qsizetype n = s.size();
    int lows = 0;
    for (qsizetype i = 0; i < n; ++i)
        lows += (p[i] & 0xFC00) == 0xDC00;
    return int(n) - lows;
}

// LF followed by the divider line.
const QString &Separator()
{
    static const QString s = QStringLiteral("\n") + DividerLine();
    return s;
}

// A separator at pos that ends its line (an LF follows it).
bool SeparatorAt(const QString &t, qsizetype pos)
{
    const QString &s = Separator();
    // The strict comparison guarantees a character after the divider, so reading it stays in
    // range; a divider that ends the text is no separator.
    return pos >= 0 && pos + s.size() < t.size() && QStringView(t).mid(pos, s.size()) == s
        && t[pos + s.size()] == u'\n';
}

qsizetype NextSeparator(const QString &t, qsizetype from)
{
    const QString &s = Separator();
    for (;;) {
        const qsizetype f = t.indexOf(s, from);
        if (f < 0)
            return -1;
        if (f + s.size() < t.size() && t[f + s.size()] == u'\n')
            return f;
        // This hit had more text on the divider's line or ended the text. The search goes on one
        // unit further, so no later match is missed.
        from = f + 1;
    }
}

QString TrimBlanks(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s[a].unicode() <= 32)
        ++a;
    while (b > a && s[b - 1].unicode() <= 32)
        --b;
    return s.mid(a, b - a);
}

} // namespace

QString CombinedItemText(const TNvNode *node)
{
    if (!node)
        return QString();
    if (node->Kind == nkPicture)
        return PictureLine(node->Title);
    // Line ends are normalised here as they are in Split, so lengths and picture lines compare
    // like with like.
    return NormaliseLineEndings(node->Text());
}

void TCombinedView::Clear()
{
    FItems.clear();
    FBoundaries.clear();
    FStarts.clear();
    FEnds.clear();
}

void TCombinedView::CollectLeaves(const TNvNode *container)
{
    for (TNvNode *child : container->Children) {
        if (IsLeafKind(child->Kind))
            FItems.append(child);
        else
            CollectLeaves(child);
    }
}

bool TCombinedView::Build(const TNvNode *container)
{
    Clear();
    if (container)
        CollectLeaves(container);
    FBoundaries.reserve(FItems.size());
    // Entry i describes the gap after item i. Two scenes of one chapter followed by a scene of the
    // next give false, true, false; the last entry has no gap and stays false.
    for (qsizetype i = 0; i < FItems.size(); ++i)
        FBoundaries.append(i + 1 < FItems.size() && FItems[i]->Parent() != FItems[i + 1]->Parent());
    return !FItems.isEmpty();
}

bool TCombinedView::IsPicture(int index) const
{
    return index >= 0 && index < Count() && FItems[index]->Kind == nkPicture;
}

TStringArray TCombinedView::PictureFiles() const
{
    TStringArray files;
    for (const TNvNode *item : FItems)
        if (item->Kind == nkPicture)
            files.append(item->ImageFile());
    return files;
}

TNvNode *TCombinedView::ItemWithDivider() const
{
    // Finds the first item whose own text holds the divider, since Split could take it for a gap
    // between items.
    const QString d = DividerLine();
    for (TNvNode *item : FItems)
        if (item->Kind != nkPicture && item->Text().contains(d))
            return item;
    return nullptr;
}

QString TCombinedView::Text(TStringArray *parts) const
{
    QStringList texts;
    texts.reserve(FItems.size());
    qsizetype total = 0;
    for (const TNvNode *item : FItems) {
        texts.append(CombinedItemText(item));
        total += texts.back().size() + 2 * (Separator().size() + 1);
    }
    QString out;
    out.reserve(total);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out += Separator();
            if (FBoundaries[i - 1])
                out += Separator();
            out += u'\n';
        }
        out += texts[i];
    }
    // The texts are moved out only after they have been joined, as the loop above still reads
    // them.
    if (parts)
        *parts = std::move(texts);
    return out;
}

bool TCombinedView::Split(const QString &edited, TStringArray &parts) const
{
    parts.clear();
    const int count = Count();
    if (count == 0)
        return false;
    const QString t = NormaliseLineEndings(edited);
    const qsizetype sepLen = Separator().size();
    TStringArray out;
    out.reserve(count);
    int i = 0;
    qsizetype d = 0, e = 0;
    for (;;) {
        // The search starts at the line feed after the last divider, not at the next part, because
        // that line feed may itself begin the next separator.
        const qsizetype f = NextSeparator(t, e);
        if (f < 0) {
            if (i != count - 1)
                return false;
            out.append(t.mid(d));
            break;
        }
        if (i == count - 1)
            return false;
        // A separator right after the one just passed leaves an empty part.
        out.append(f > d ? t.mid(d, f - d) : QString());
        e = f + sepLen; // the LF after the divider
        const bool dbl = SeparatorAt(t, e);
        if (dbl)
            e += sepLen;
        // The kind of gap must be the one Build recorded; a divider added or removed between
        // containers rejects the whole edit.
        if (dbl != FBoundaries[i])
            return false;
        ++i;
        d = e + 1;
    }
    // A picture's line must come back unchanged. The loop above has made sure that there is one
    // part per item, so the index is in range.
    for (int k = 0; k < count; ++k)
        if (IsPicture(k) && out[k] != CombinedItemText(FItems[k]))
            return false;
    // The caller's list is filled only on success; after a refusal it is empty.
    parts = out;
    return true;
}

bool TCombinedView::ItemStart(const TNvNode *node, int &offset) const
{
    offset = 0;
    for (int i = 0; i < Count(); ++i) {
        // For "abc" followed by an item with the same parent, the second starts at 3 + 32 = 35;
        // with another parent it starts at 66. A picture gives its offset but answers False.
        if (FItems[i] == node)
            return !IsPicture(i);
        offset += kSingleGap + CodePointLength(CombinedItemText(FItems[i]));
        if (FBoundaries[i] && i < Count() - 1)
            offset += kSecondDivider;
    }
    offset = 0;
    return false;
}

bool TCombinedView::Locate(const QString &edited, int pos, int &index, int &local) const
{
    index = -1;
    local = 0;
    TStringArray parts;
    if (!Split(edited, parts))
        return false;
    int e = 0;
    for (int i = 0; i < int(parts.size()); ++i) {
        const int len = CodePointLength(parts[i]);
        // The end of a part still belongs to it. With "abc" and "de" and a single gap, 3 is the
        // end of the first part, 20 lies in the gap and is refused, and 36 is place 1 in the
        // second.
        if (e + len >= pos) {
            if (pos < e || IsPicture(i))
                return false;
            index = i;
            local = pos - e;
            return true;
        }
        e += kSingleGap + len;
        if (i < int(parts.size()) - 1 && FBoundaries[i])
            e += kSecondDivider;
    }
    return false;
}

void TCombinedView::KeepPlaces(const TStringArray &parts)
{
    FStarts.clear();
    FEnds.clear();
    // With a wrong number of parts both lists stay empty, and Place then answers False for any
    // position.
    if (parts.size() != FItems.size())
        return;
    FStarts.reserve(parts.size());
    FEnds.reserve(parts.size());
    const int sepLen = int(Separator().size());
    int e = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        FStarts.append(e);
        e += int(parts[i].size());
        FEnds.append(e);
        // Follows the gaps as Text writes them: one separator and its closing line feed, and a
        // second separator where the parent changes. The places hold only until the text is
        // edited.
        e += sepLen + 1;
        if (i + 1 < parts.size() && FBoundaries[i])
            e += sepLen;
    }
}

bool TCombinedView::Place(int pos, int &index) const
{
    index = -1;
    // The first part ending at or after Pos; the ends only grow.
    const auto it = std::lower_bound(FEnds.cbegin(), FEnds.cend(), pos);
    if (it == FEnds.cend())
        return false;
    const int i = int(it - FEnds.cbegin());
    // Before the start of the part found, the position lies in the gap ahead of it.
    if (pos < FStarts[i] || IsPicture(i))
        return false;
    index = i;
    return true;
}

QString CopyWithoutDividers(const QString &markup, const QString &sceneBreak)
{
    QString brk = TrimBlanks(sceneBreak);
    // A break that is not yet a break line is escaped, so its characters stay plain text, and set
    // between arrows. An empty one stays empty and leaves a blank line.
    if (!brk.isEmpty() && !IsBreakLine(brk))
        brk = QStringLiteral("-> ") + EscapeTypedMarkup(brk) + QStringLiteral(" <-");

    QString out;
    out.reserve(markup.size());
    bool dropped = false, kept = false;
    const qsizetype n = markup.size();
    qsizetype start = 0;
    while (start <= n) {
        qsizetype stop = start;
        while (stop < n && markup[stop] != u'\n' && markup[stop] != u'\r')
            ++stop;
        const QStringView line = QStringView(markup).mid(start, stop - start);
        if (IsDividerLine(line) || IsPictureLine(line)) {
            dropped = true;
        } else {
            if (kept)
                out += u'\n';
            // The break is written only once a kept line follows, so a run of dropped lines gives
            // one break, and dropped lines at the start or end give none.
            if (dropped && kept) {
                out += brk;
                out += u'\n';
            }
            out += line;
            dropped = false;
            kept = true;
        }
        if (stop >= n)
            break;
        // CR followed by LF is one line end and is stepped over as a pair; otherwise it would
        // yield an extra empty line.
        start = stop + ((markup[stop] == u'\r' && stop + 1 < n && markup[stop + 1] == u'\n') ? 2 : 1);
        if (start == n)
            break; // a final line end starts no further line
    }
    // Blank lines ahead of a dropped last divider would otherwise remain: "A", an empty line and a
    // divider leave "A" and a line feed, cut here to "A".
    while (!out.isEmpty() && (out.back() == u'\n' || out.back() == u'\r'))
        out.chop(1);
    return out;
}
