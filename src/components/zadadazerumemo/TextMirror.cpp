// The editor's gap-buffer copy of its text and the record of edits since a
// moment, compared around the edits only.
#include "TextMirror.h"

#include "nvMarkup.h"

#include <algorithm>
#include <cstring>

namespace {

// Low surrogates in S, by the markup's own fast count.
int LowSurrogates(QStringView s)
{
    return s.isEmpty() ? 0 : int(s.size()) - Utf16ToChar(s, int(s.size()) + 1);
}

} // namespace

// ---- TTextMirror ----------------------------------------------------------------

QString TTextMirror::Mid(int pos, int len) const
{
    const int size = Size();
    pos = std::clamp(pos, 0, size);
    len = std::clamp(len, 0, size - pos);
    QString out(len, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    // The units wanted before the gap are copied from the front of the buffer, the rest from past
    // the gap. With the gap at 3 to 10, Mid(1, 4) takes units 1 and 2 as they lie, then text units
    // 3 and 4 from buffer places 10 and 11.
    const int before = std::clamp(FGapStart - pos, 0, len);
    if (before > 0)
        std::memcpy(d, FBuf.data() + pos, std::size_t(before) * sizeof(char16_t));
    if (len > before)
        std::memcpy(d + before, FBuf.data() + (pos + before) + (FGapEnd - FGapStart),
                    std::size_t(len - before) * sizeof(char16_t));
    return out;
}

bool TTextMirror::Equals(int pos, QStringView s) const
{
    // Unlike Mid, a range that runs out of the text is not clamped but compares unequal. A Pos
    // past the end makes the right side negative, so even an empty S gives false there.
    if (pos < 0 || s.size() > Size() - pos)
        return false;
    const int len = int(s.size());
    const int before = std::clamp(FGapStart - pos, 0, len);
    if (before > 0 && std::memcmp(s.utf16(), FBuf.data() + pos, std::size_t(before) * sizeof(char16_t)) != 0)
        return false;
    return len == before || std::memcmp(s.utf16() + before, FBuf.data() + (pos + before) + (FGapEnd - FGapStart),
                                        std::size_t(len - before) * sizeof(char16_t)) == 0;
}

int TTextMirror::IndexOf(QChar c, int from) const
{
    const int size = Size();
    from = qMax(0, from);
    if (from < FGapStart) {
        const auto *b = FBuf.data();
        const auto *hit = std::find(b + from, b + FGapStart, c.unicode());
        if (hit != b + FGapStart)
            return int(hit - b);
        // Nothing was found before the gap, so the search goes on with the first unit after it.
        from = FGapStart;
    }
    if (from >= size)
        return -1;
    const int gap = FGapEnd - FGapStart;
    const auto *b = FBuf.data() + gap;
    const auto *hit = std::find(b + from, b + size, c.unicode());
    return hit == b + size ? -1 : int(hit - b);
}

// Before itself is not looked at; with Before at 0 or less the result is -1.
int TTextMirror::LastIndexOf(QChar c, int before) const
{
    before = qMin(before, Size());
    for (int i = before - 1; i >= 0; --i)
        if (At(i) == c)
            return i;
    return -1;
}

// The whole text as one string, joined from both sides of the gap on the first call after an edit
// and kept until the next. The reference is to that kept string, so a caller who needs the text as
// it was must hold a copy; the copy then makes the next rebuild take a new string.
const QString &TTextMirror::Text() const
{
    if (!FTextMade) {
        // Filled in place when no one else holds the old string.
        if (FText.isDetached())
            FText.resize(Size());
        else
            FText = QString(Size(), Qt::Uninitialized);
        char16_t *d = reinterpret_cast<char16_t *>(FText.data());
        if (FGapStart > 0)
            std::memcpy(d, FBuf.data(), std::size_t(FGapStart) * sizeof(char16_t));
        const std::size_t after = FBuf.size() - std::size_t(FGapEnd);
        if (after > 0)
            std::memcpy(d + FGapStart, FBuf.data() + FGapEnd, after * sizeof(char16_t));
        FTextMade = true;
    }
    return FText;
}

// Moves the gap to text position Pos, its width unchanged, by carrying the units in between to its
// other side. With the gap at 5 to 9 and Pos 2, units 2 to 4 go to places 6 to 8 and the gap
// becomes 2 to 6. The two places can overlap, hence memmove.
void TTextMirror::MoveGap(int pos)
{
    char16_t *b = FBuf.data();
    if (pos < FGapStart) {
        const int n = FGapStart - pos;
        std::memmove(b + FGapEnd - n, b + pos, std::size_t(n) * sizeof(char16_t));
        FGapStart -= n;
        FGapEnd -= n;
    } else if (pos > FGapStart) {
        const int n = pos - FGapStart;
        std::memmove(b + FGapStart, b + FGapEnd, std::size_t(n) * sizeof(char16_t));
        FGapStart += n;
        FGapEnd += n;
    }
}

int TTextMirror::LowIn(int from, int to) const
{
    if (to <= from)
        return 0;
    const int gap = FGapEnd - FGapStart;
    int n = 0;
    if (from < FGapStart)
        n += LowSurrogates(QStringView(FBuf.data() + from, qMin(to, FGapStart) - from));
    if (to > FGapStart) {
        const int a = qMax(from, FGapStart);
        n += LowSurrogates(QStringView(FBuf.data() + a + gap, to - a));
    }
    return n;
}

void TTextMirror::Replace(int pos, int len, QStringView s)
{
    const int size = Size();
    pos = std::clamp(pos, 0, size);
    len = std::clamp(len, 0, size - pos);
    const int added = int(s.size());
    if (len == 0 && added == 0)
        return;

    // The counts before the finger follow the edit.
    const int lowRemoved = LowIn(pos, pos + len);
    const int lowAdded = LowSurrogates(s);
    // An edit wholly before the finger shifts it: with the finger at 10, replacing 2 units at 4 by
    // 3 puts it at 11. A finger inside the removed units falls back to Pos. An edit starting at or
    // after it, and not ending there, leaves it alone. LowIn reads the old text, so this must come
    // before the buffer changes.
    if (pos + len <= FFingerPos) {
        FFingerPos += added - len;
        FFingerLow += lowAdded - lowRemoved;
    } else if (pos < FFingerPos) {
        FFingerLow -= LowIn(pos, FFingerPos);
        FFingerPos = pos;
    }
    FTotalLow += lowAdded - lowRemoved;

    if (pos + len == FGapStart) {
        FGapStart = pos; // the removed units end where the gap starts
    } else {
        // With the gap at Pos the removed units lie right after it, and widening the gap over them
        // deletes them without a copy.
        MoveGap(pos);
        FGapEnd += len;
    }
    if (FGapEnd - FGapStart < added) {
        // Room for the insertion and half as much again as the text, so that
        // the copies of growth are paid for by the typing that needs them.
        const std::size_t tail = FBuf.size() - std::size_t(FGapEnd);
        // FGapStart + tail is the size left after the removal, so the new buffer always holds both
        // sides and the insertion. A text of 100 units with 10 added gets 165 + 1024 = 1189.
        const std::size_t want = std::size_t(size - len + added) * 3 / 2 + 1024;
        std::vector<char16_t> grown(want);
        std::memcpy(grown.data(), FBuf.data(), std::size_t(FGapStart) * sizeof(char16_t));
        std::memcpy(grown.data() + want - tail, FBuf.data() + FGapEnd, tail * sizeof(char16_t));
        FBuf.swap(grown);
        FGapEnd = int(want - tail);
    }
    if (added > 0)
        std::memcpy(FBuf.data() + FGapStart, s.utf16(), std::size_t(added) * sizeof(char16_t));
    FGapStart += added;
    FTextMade = false;
}

void TTextMirror::Assign(QStringView s)
{
    const std::size_t n = std::size_t(s.size());
    FBuf.assign(n + 1024, 0);
    if (n > 0)
        std::memcpy(FBuf.data(), s.utf16(), n * sizeof(char16_t));
    // The gap starts out behind the text, so typing at the end moves nothing.
    FGapStart = int(n);
    FGapEnd = int(FBuf.size());
    FFingerPos = FFingerLow = 0;
    FTotalLow = LowSurrogates(s);
    FTextMade = false;
}

// Leaves the finger at Pos for the next call, so a run of nearby questions counts only the short
// stretches between them.
int TTextMirror::LowSurrogatesBefore(int pos) const
{
    const int size = Size();
    pos = std::clamp(pos, 0, size);
    // Count from whichever known point is nearest: the start, the finger or
    // the end.
    const int fromFinger = std::abs(pos - FFingerPos);
    if (pos <= fromFinger && pos <= size - pos) {
        FFingerLow = LowIn(0, pos);
    } else if (size - pos < fromFinger) {
        FFingerLow = FTotalLow - LowIn(pos, size);
    } else if (pos >= FFingerPos) {
        FFingerLow += LowIn(FFingerPos, pos);
    } else {
        FFingerLow -= LowIn(pos, FFingerPos);
    }
    FFingerPos = pos;
    return FFingerLow;
}

// ---- TTextChanges -----------------------------------------------------------------

void TTextChanges::Reset(int size)
{
    FEdits.clear();
    FOldSize = size;
}

// Call this after the mirror has taken the edit: the size before it is worked out backwards from
// the size now.
void TTextChanges::Add(int pos, const QString &removed, int added, const TTextMirror &now)
{
    const int sizeBefore = now.Size() - added + int(removed.size());
    FEdits.append({pos, removed, added, sizeBefore});
    if (FEdits.size() > 32) {
        // Many small edits since the moment: one edit of the whole changed
        // middle says the same.
        int head = 0, tail = 0;
        Bounds(now.Size(), head, tail);
        // OldMiddle replays the edits, so it must run before they are cleared. The merged edit
        // then applies straight to the old text, which is why its size before is FOldSize.
        const QString middle = OldMiddle(now);
        FEdits.clear();
        FEdits.append({head, middle, now.Size() - head - tail, FOldSize});
    }
}

// How much of the start and end no edit has touched. Pos counts from the start and the rest behind
// each edit from the end, so the smallest of each holds across all the edits. Removing 2 units at
// 4 from 10 gives head 4 and tail 4. Without edits both are the full shared size and overlap, so
// callers deal with that case first.
void TTextChanges::Bounds(int newSize, int &head, int &tail) const
{
    head = qMin(FOldSize, newSize);
    tail = head;
    for (const Edit &e : FEdits) {
        head = qMin(head, e.Pos);
        tail = qMin(tail, e.SizeBefore - e.Pos - int(e.Removed.size()));
    }
    head = qMax(head, 0);
    tail = qMax(tail, 0);
}

QString TTextChanges::OldMiddle(const TTextMirror &now) const
{
    int head = 0, tail = 0;
    Bounds(now.Size(), head, tail);
    // The middle of the text now, with the edits undone from the last.
    QString w = now.Mid(head, now.Size() - head - tail);
    // Each Pos refers to the text as the earlier edits left it, so only the last edit's fits the
    // text now; undoing in any other order would hit the wrong units.
    for (qsizetype i = FEdits.size() - 1; i >= 0; --i) {
        const Edit &e = FEdits[i];
        w.replace(e.Pos - head, e.Added, e.Removed);
    }
    return w;
}

TTextChanges::OldText TTextChanges::Old(const TTextMirror &now) const
{
    int head = 0, tail = 0;
    Bounds(now.Size(), head, tail);
    return OldText{now, OldMiddle(now), head, FOldSize - tail, now.Size() - FOldSize};
}

void TTextChanges::Compare(const TTextMirror &now, int &head, int &tail) const
{
    const int newSize = now.Size();
    const int n = qMin(FOldSize, newSize);
    int sureHead = 0, sureTail = 0;
    Bounds(newSize, sureHead, sureTail);
    if (FEdits.isEmpty()) {
        head = n;
        tail = 0;
        return;
    }
    const OldText old = Old(now);
    head = sureHead;
    while (head < n && old.At(head) == now.At(head))
        ++head;
    // The tail may use only what the head has left, or repeated characters would count twice. For
    // "aa" grown to "aaa" the head takes 2, the limit is 0 and so is the tail.
    const int limit = n - head;
    tail = qMin(sureTail, limit);
    while (tail < limit && old.At(FOldSize - 1 - tail) == now.At(newSize - 1 - tail))
        ++tail;
}

// Whether the text now is the old one with Added units put in at Pos, however the edits came
// about. From "ab" to "aab", both Pos 0 and Pos 1 with one unit added are true.
bool TTextChanges::IsInsertion(const TTextMirror &now, int pos, int added) const
{
    const int newSize = now.Size();
    if (pos < 0 || added < 0 || pos > FOldSize || newSize != FOldSize + added)
        return false;
    if (FEdits.isEmpty())
        return added == 0;
    int sureHead = 0, sureTail = 0;
    // The sure tail needs no comparing: its units keep their distance from the end, and the sizes
    // differ by exactly Added, so they are shifted by just that much.
    Bounds(newSize, sureHead, sureTail);
    const OldText old = Old(now);
    // The start before Pos, beyond what is sure to be shared.
    for (int i = sureHead; i < pos; ++i)
        if (old.At(i) != now.At(i))
            return false;
    // The rest after Pos, shifted by the insertion, up to the shared end.
    for (int i = pos; i < FOldSize - sureTail; ++i)
        if (old.At(i) != now.At(i + added))
            return false;
    return true;
}
