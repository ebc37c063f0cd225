// The editor's own copy of its document's text, and the record of what
// changed in it since a given moment.
//
// The copy is a gap buffer: an edit costs what it changes plus its distance
// from the previous edit, whatever the length of the text, so typing in the
// middle of a long scene costs the same as in a short one. The text as one
// string is made only when asked for and kept until the next edit.
//
// The record keeps each edit with the text it removed, so that the text as
// it was can be compared with the text now around the edits alone, with the
// same answer as a comparison of the two whole texts.
//
// Offsets are 0-based UTF-16 units.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

class TTextMirror
{
public:
    int Size() const { return int(FBuf.size()) - (FGapEnd - FGapStart); }
    QChar At(int i) const { return QChar(FBuf[std::size_t(i < FGapStart ? i : i + FGapEnd - FGapStart)]); }
    // The units from Pos, cut to the text.
    QString Mid(int pos, int len) const;
    // True when the units from Pos are S (and lie within the text).
    bool Equals(int pos, QStringView s) const;
    // The first C at or after From, the last before Before; -1 for none.
    int IndexOf(QChar c, int from) const;
    int LastIndexOf(QChar c, int before) const;
    // The whole text, made on the first call after an edit.
    const QString &Text() const;

    void Replace(int pos, int len, QStringView s);
    void Assign(QStringView s);

    // Low surrogates among the first Pos units: a UTF-16 offset less this is
    // a count of characters. Cheap near the last place asked for or edited.
    int LowSurrogatesBefore(int pos) const;

private:
    void MoveGap(int pos);
    int LowIn(int from, int to) const;

    std::vector<char16_t> FBuf;
    int FGapStart = 0, FGapEnd = 0;
    mutable QString FText;
    mutable bool FTextMade = true;
    // Low surrogates before FFingerPos, and in the whole text.
    mutable int FFingerPos = 0, FFingerLow = 0;
    int FTotalLow = 0;
};

class TTextChanges
{
public:
    // From now on: the text as it is has Size units.
    void Reset(int size);
    // An edit in the text as it was just before it: the units from Pos that
    // were Removed became Added units. Now is the text after it.
    void Add(int pos, const QString &removed, int added, const TTextMirror &now);

    bool Empty() const { return FEdits.isEmpty(); }
    int OldSize() const { return FOldSize; }
    // Units at the start and at the end that the text as it was and the text
    // now (of NewSize units) are sure to share.
    void Bounds(int newSize, int &head, int &tail) const;
    // The text as it was between the Head and Tail of Bounds.
    QString OldMiddle(const TTextMirror &now) const;
    // The longest common start of the text as it was and the text now, and
    // the longest common end within what that start leaves in both.
    void Compare(const TTextMirror &now, int &head, int &tail) const;
    // True when the text now is the text as it was with Added units
    // inserted at Pos and nothing else changed.
    bool IsInsertion(const TTextMirror &now, int pos, int added) const;

private:
    struct Edit {
        int Pos;
        QString Removed;
        int Added;
        int SizeBefore;
    };
    // Reads the text as it was, unit by unit.
    struct OldText {
        const TTextMirror &Now;
        QString Middle;
        int Head, MiddleEnd, Shift;
        QChar At(int i) const
        {
            return i < Head ? Now.At(i) : i < MiddleEnd ? Middle[i - Head] : Now.At(i + Shift);
        }
    };
    OldText Old(const TTextMirror &now) const;

    QList<Edit> FEdits;
    int FOldSize = 0;
};
