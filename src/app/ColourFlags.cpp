// The colour flags, their tints and captions, and the Edit Flag Names window.
#include "ColourFlags.h"

#include "DialogBoxes.h"
#include "DialogStyle.h"
#include "nvProject.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

// Row 0 is a filler, so a flag number indexes its own row directly; FlagColour and FlagTint turn
// away numbers outside 1 to 6 before they read the table.
constexpr int FlagRgb[7][3] = {
    {0, 0, 0}, {58, 155, 62}, {213, 54, 54}, {222, 177, 18}, {61, 129, 218}, {153, 76, 197}, {230, 128, 38},
};

// The small square that shows a flag's colour beside its name.
class TFlagSwatch : public QWidget
{
public:
    TFlagSwatch(QWidget *parent, const QColor &colour)
        : QWidget(parent)
        , FColour(colour)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QColor(128, 128, 128));
        p.setBrush(FColour);
        // Qt draws a one-pixel outline along the right and bottom just outside the rectangle it is
        // given, so the rectangle is one pixel smaller to keep the whole frame inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QColor FColour;
};

} // namespace

QColor FlagColour(int flag)
{
    if (flag < 1 || flag > 6)
        return QColor();
    return QColor(FlagRgb[flag][0], FlagRgb[flag][1], FlagRgb[flag][2]);
}

// Integer division drops the fraction: flag 1 over white gives red (7 * 255 + 3 * 58) / 10 = 195,
// green 225 and blue 197. An invalid base counts as white, also when the flag is out of range, so
// the result is a valid colour either way.
QColor FlagTint(int flag, const QColor &base)
{
    const QColor b = base.isValid() ? base.toRgb() : QColor(Qt::white);
    if (flag < 1 || flag > 6)
        return b;
    return QColor((7 * b.red() + 3 * FlagRgb[flag][0]) / 10, (7 * b.green() + 3 * FlagRgb[flag][1]) / 10,
                  (7 * b.blue() + 3 * FlagRgb[flag][2]) / 10);
}

bool CanHaveFlag(const TNvNode *node)
{
    return node && (node->Kind == nkChapter || node->Kind == nkScene);
}

bool BoldCaption(const TNvNode *node)
{
    if (!node)
        return false;
    switch (node->Kind) {
    case nkRoot:
    case nkChapter:
    case nkResearch:
    case nkUnused:
    case nkPart:
    case nkPeople:
        return true;
    default:
        return false;
    }
}

QString FlagCaption(const TNvProject &book, int flag)
{
    const QString name = book.FlagName(flag);
    const QString colour = BookFlagColours[flag];
    QString caption = name == colour ? colour : colour + QStringLiteral(" - ") + name;
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

TFlagMenuState FlagMenuState(const QList<TNvNode *> &selected)
{
    TFlagMenuState state;
    bool first = true;
    for (const TNvNode *node : selected) {
        if (!CanHaveFlag(node))
            continue;
        state.Any = true;
        if (node->ColourFlag != 0)
            state.AnyFlagged = true;
        // The first chapter or scene sets Common, even to 0, and a later one that differs drops it
        // to 0. Flags 2, 2, 5 end at 0, and so do 0, 3, 3, since a 0 is not raised again.
        if (first)
            state.Common = node->ColourFlag;
        else if (state.Common != node->ColourFlag)
            state.Common = 0;
        first = false;
    }
    return state;
}

TFlagNamesForm::TFlagNamesForm(const TNvProject &book, QWidget *over)
    : QDialog(nullptr)
{
    setWindowTitle(QStringLiteral("Edit Flag Names"));
    StyleDialog(this);
    setFixedSize(440, 310);
    auto *intro = new QLabel(QStringLiteral("Names for this book. Leave a name blank to restore the colour name."), this);
    intro->setWordWrap(true);
    intro->setGeometry(16, 12, 408, 36);
    for (int i = 1; i <= 6; ++i) {
        // Rows start at 54 for flag 1 and at 224 for flag 6, whose box ends at 252, above the
        // buttons at 266.
        const int top = 34 * i + 20;
        auto *swatch = new TFlagSwatch(this, FlagTint(i, Qt::white));
        swatch->setGeometry(16, top + 4, 18, 18);
        Names[i] = new QLabel(BookFlagColours[i], this);
        SectionText(Names[i]);
        Names[i]->setGeometry(43, top + 5, 76, 20);
        Edits[i] = new QLineEdit(book.FlagName(i), this);
        Edits[i]->setMaxLength(60);
        Edits[i]->setGeometry(122, top, 302, 28);
    }
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(212, 266, 100, 30);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setGeometry(324, 266, 100, 30);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    CentreOver(this, over);
}

// Writes all six names without looking at how the dialog ended, so the caller must run it only
// after an accepted dialog. Index 0 of Edits stays null and is skipped.
void TFlagNamesForm::Store(TNvProject &book) const
{
    for (int i = 1; i <= 6; ++i)
        book.SetFlagName(i, Edits[i]->text());
}
