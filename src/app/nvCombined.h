// Several items of the book shown as one text in the Scene editor: the
// leaf items below a container, joined with divider lines (a double divider
// where the parent changes), split back into one text per item after an
// edit, and positions mapped between the combined text and the items. The
// view only refers to the book's nodes; it owns none of them.
//
// Positions in the combined text and inside an item count code points from
// 0.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TNvNode;

using TStringArray = QStringList;

// The text an item contributes: a picture item's picture line, any other
// item's text with LF line ends.
QString CombinedItemText(const TNvNode *node);

class TCombinedView
{
public:
    TCombinedView() = default;
    TCombinedView(const TCombinedView &) = delete;
    TCombinedView &operator=(const TCombinedView &) = delete;

    void Clear();
    // Collects the leaf items below the container in reading order; True
    // when there is at least one.
    bool Build(const TNvNode *container);

    TNvNode *Items(int index) const { return FItems.at(index); }
    TNvNode *GetItem(int index) const { return Items(index); }
    int Count() const { return int(FItems.size()); }
    int GetCount() const { return Count(); }
    bool IsPicture(int index) const;
    // Entry i: items i and i + 1 have different parents.
    const QList<bool> &Boundaries() const { return FBoundaries; }

    TStringArray PictureFiles() const;
    // The first non-picture item whose text holds the divider line; such a
    // view cannot be split and must not be shown combined.
    TNvNode *ItemWithDivider() const;

    // The items' texts joined; Parts, when given, receives each item's part.
    QString Text(TStringArray *parts = nullptr) const;
    // The edited text cut back into one part per item; False when the
    // divider or picture lines between the items were changed.
    bool Split(const QString &edited, TStringArray &parts) const;
    // Where the node's text begins in the combined text; False for a
    // picture item or a node not shown.
    bool ItemStart(const TNvNode *node, int &offset) const;
    // The item a position of the edited text falls in and the position
    // inside it; False on the divider lines, in a picture line, or when the
    // text cannot be split.
    bool Locate(const QString &edited, int pos, int &index, int &local) const;
    // Keeps where each part of a text that splits into Parts begins, so that
    // Place can answer for that text without splitting it again.
    void KeepPlaces(const TStringArray &parts);
    // The item that the UTF-16 position Pos of the text kept last falls in,
    // as Locate finds it; False where Locate is, or when nothing is kept.
    bool Place(int pos, int &index) const;

private:
    void CollectLeaves(const TNvNode *container);

    QList<TNvNode *> FItems;
    QList<bool> FBoundaries;
    // UTF-16 start and end of each part of the text kept.
    QList<int> FStarts, FEnds;
};

// A selection of combined text for the clipboard: divider and picture lines
// dropped, one scene-break line where a run of them stood between kept lines.
QString CopyWithoutDividers(const QString &markup, const QString &sceneBreak);
