// Overview items on the system clipboard and pasted into a book. The data
// is one item transfer stream of the book model under a type of our own,
// so that an item copied in one window (or process) of the program can be
// pasted into another; every other program sees nothing it can take.
#pragma once

#include "nvProject.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class TOverviewCopyStep;

// The clipboard type of an Overview item.
QString ItemClipboardFormat();

// Puts the stream on the clipboard in place of what was there; False when
// the clipboard did not take it.
bool PutItemOnClipboard(const QByteArray &stream);
// The item stream on the clipboard; False when it holds none.
bool TakeItemFromClipboard(QByteArray &stream);

// Pastes an item transfer stream at Target: into it, or after it when it
// cannot hold the items. Kind is the one kind the stream must carry (nkRoot
// for any). DropFlags pastes without colour flags; otherwise they are kept
// only for a stream that came from this same book. Added gets the items the
// paste made and the first of them is returned. With Undo the paste comes
// back as one book-level undo step (a drop from another window records
// one; Paste Item makes none). The book refuses bad or foreign data before
// it changes anything.
TNvNode *PasteTransfer(TNvProject &book, const QByteArray &stream, TNvNode *target, TNvNodeKind kind,
                       bool dropFlags, QList<TNvNode *> &added,
                       std::unique_ptr<TOverviewCopyStep> *undo = nullptr);
