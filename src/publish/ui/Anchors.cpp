/*
 * Keeps widgets at set distances from their parent's edges without a Qt layout. PlaceAnchored sets
 * the bounds and, unless only left and top are anchored, records them with the margins of that
 * moment in a keeper, one per parent, which works out the geometry again whenever the parent is
 * resized.
 */
#include "Anchors.h"

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace {

struct TAnchored
{
    QPointer<QWidget> Widget;
    int Anchors;
    int Left, Top, Width, Height;
    int Right, Bottom;  // distances to the parent's right and bottom edges
};

// Lives as a child of the parent and follows its resizes.
class TAnchorKeeper : public QObject
{
public:
    explicit TAnchorKeeper(QWidget *parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("AnchorKeeper"));
        parent->installEventFilter(this);
    }

    QList<TAnchored> Items;

    void Apply(const TAnchored &a, int pw, int ph) const
    {
        int x = a.Left, w = a.Width;
        // Left 396, width 356 in a parent 860 wide gives a right margin of 108; at 960 the width
        // becomes 456.
        if ((a.Anchors & akLeft) && (a.Anchors & akRight))
            w = pw - a.Left - a.Right;
        else if (a.Anchors & akRight)
            x = pw - a.Right - a.Width;
        int y = a.Top, h = a.Height;
        if ((a.Anchors & akTop) && (a.Anchors & akBottom))
            h = ph - a.Top - a.Bottom;
        else if (a.Anchors & akBottom)
            y = ph - a.Bottom - a.Height;
        a.Widget->setGeometry(x, y, qMax(w, 0), qMax(h, 0));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == parent()) {
            const QWidget *p = static_cast<QWidget *>(parent());
            // The guarded pointer turns null when a widget is deleted, and widgets since moved to
            // another parent are skipped.
            for (const TAnchored &a : Items)
                if (a.Widget && a.Widget->parentWidget() == p)
                    Apply(a, p->width(), p->height());
        }
        // The parent must still receive its own resize event.
        return false;
    }
};

// Uses dynamic_cast because the class has no Q_OBJECT, which qobject_cast needs.
TAnchorKeeper *KeeperOf(QWidget *parent)
{
    for (QObject *child : parent->children())
        if (auto *k = dynamic_cast<TAnchorKeeper *>(child))
            return k;
    return new TAnchorKeeper(parent);
}

} // namespace

void PlaceAnchored(QWidget *w, int left, int top, int width, int height, int anchors)
{
    w->setGeometry(left, top, width, height);
    QWidget *parent = w->parentWidget();
    if (!parent || anchors == (akLeft | akTop))
        return;
    TAnchorKeeper *keeper = KeeperOf(parent);
    keeper->Items.append({w, anchors, left, top, width, height, parent->width() - left - width,
                          parent->height() - top - height});
}
