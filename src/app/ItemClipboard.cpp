// Overview items on the system clipboard, and the one routine that pastes an
// item transfer stream into the book, with or without an undo step.
#include "ItemClipboard.h"

#include "nvReplaceHistory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QString ItemClipboardFormat()
{
    return QStringLiteral("application/x-amblet-item-v1");
}

bool PutItemOnClipboard(const QByteArray &stream)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || stream.isEmpty())
        return false;
    clipboard->clear();
    auto *data = new QMimeData;
    data->setData(ItemClipboardFormat(), stream);
    clipboard->setMimeData(data);
    // The platform may refuse the data without a word; what it holds now
    // tells.
    const QMimeData *held = clipboard->mimeData();
    return held && held->hasFormat(ItemClipboardFormat());
}

bool TakeItemFromClipboard(QByteArray &stream)
{
    stream.clear();
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *held = clipboard ? clipboard->mimeData() : nullptr;
    if (!held || !held->hasFormat(ItemClipboardFormat()))
        return false;
    stream = held->data(ItemClipboardFormat());
    return !stream.isEmpty();
}

TNvNode *PasteTransfer(TNvProject &book, const QByteArray &stream, TNvNode *target, TNvNodeKind kind,
                       bool dropFlags, QList<TNvNode *> &added, std::unique_ptr<TOverviewCopyStep> *undo)
{
    added.clear();
    TNvNode *first = book.PasteItemsFromStream(stream, target, kind, dropFlags, &added);
    if (undo) {
        auto step = std::make_unique<TOverviewCopyStep>();
        step->Payload = stream;
        step->TargetId = target->Id;
        step->SetPasted(added);
        *undo = std::move(step);
    }
    return first;
}
