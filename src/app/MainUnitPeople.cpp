// The people bar above the Scene editor when People and Places, a people
// folder, a person or a place is shown: what it says, its add buttons, the
// sort switch and the picture buttons; the picture at the top right of a
// person's or place's page; and the Overview's hints for those rows.
#include "MainUnit.h"

#include "PeopleBar.h"
#include "Numbers.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// Calls back when the watched control is resized.
class TResizeWatch : public QObject
{
public:
    // The watched control becomes the parent and deletes the watch with itself, which is why
    // callers can create one and keep no pointer. The callback must stay valid for as long as that
    // control lives.
    TResizeWatch(QWidget *watched, std::function<void()> changed)
        : QObject(watched)
        , FChanged(std::move(changed))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && FChanged)
            FChanged();
        // Returning false lets the event go on to the control, so watching does not disturb its
        // own resizing.
        return false;
    }

private:
    std::function<void()> FChanged;
};

// Accepts null and answers false, so callers may use the node's fields once this is true.
bool IsEntry(const TNvNode *node)
{
    return node && (node->Kind == nkPerson || node->Kind == nkPlace);
}

} // namespace

// Places the items from left to right with gaps of 8, starting a new row when the next one would
// pass the width. With width 300 and buttons 110, 110 and 160 wide, all 30 high, the first two go
// to x 0 and 118; the third would end at 396, so it goes to (0, 38) and height becomes 68. A
// checkIndex of -1 means there is no check box.
QList<QPoint> PeopleButtonsFlow(int width, const QList<QSize> &sizes, int checkIndex, int buttonHeight, int &height)
{
    QList<QPoint> places;
    int x = 0, y = 0, rowHeight = 0;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QSize size = sizes.at(i);
        if (i == checkIndex)
            x += 24;
        // The test on x keeps an item wider than the whole panel on the row it starts, since
        // wrapping could not make it fit.
        if (x > 0 && width < x + size.width()) {
            y += rowHeight + 8;
            x = 0;
            rowHeight = 0;
        }
        QPoint at(x, y);
        x += size.width() + 8;
        rowHeight = std::max(rowHeight, size.height());
        // The check box is lower than the buttons, so it is moved down by half the difference: a
        // box 20 high beside buttons of 30 moves down 5.
        if (i == checkIndex)
            at.ry() += (buttonHeight - size.height()) / 2;
        places.append(at);
    }
    height = y + rowHeight;
    return places;
}

// Works out the picture's place and the room the texts must leave for it. For paper 1000 by 800, a
// picture 400 by 200 and labelBottom 60, size is 236 and height 118; the panel lies at (716, 16),
// Reserved is 284, MinHeight is 74 and LabelRight is 292.
TEntryPictureLayout EntryPictureLayout(const QSize &paper, const QSize &picture, int labelBottom)
{
    TEntryPictureLayout layout;
    const int w = paper.width();
    int size = std::clamp(w / 4, 64, 236);
    // This limit comes after the clamp, so low paper can push the size below 64: a height of 100
    // gives 50.
    size = std::min(size, paper.height() / 2);
    if (size < 1)
        return layout;
    layout.Fits = true;
    layout.Narrow = w < 520;
    const int top = layout.Narrow ? 40 : 16;
    const int margin = layout.Narrow ? 16 : 48;
    int height = size;
    // Only pictures wider than high get a lower panel; square and upright ones keep a square. An
    // empty picture size skips the division.
    if (picture.width() > picture.height() && picture.width() > 0)
        height = int(RoundHalfEven(double(size) * picture.height() / picture.width()));
    layout.Panel = QRect(w - size - margin, top, size, height);
    layout.Reserved = margin + size;
    // This is how far the picture reaches below the scene label, or zero when it ends above the
    // label's lower edge.
    layout.MinHeight = std::max(0, top + height - labelBottom);
    layout.LabelRight = layout.Narrow ? 48 : size + 56;
    return layout;
}

void TMainForm::CreatePeopleBar()
{
    if (PeopleBar)
        return;
    PeopleBar = new QWidget(ScenePanel);
    PeopleBar->hide();
    auto *column = new QVBoxLayout(PeopleBar);
    column->setContentsMargins(16, 0, 16, 8);
    column->setSpacing(8);
    PeopleInfoLabel = new QLabel(PeopleBar);
    PeopleInfoLabel->setWordWrap(true);
    PeopleInfoLabel->setTextFormat(Qt::PlainText);
    column->addWidget(PeopleInfoLabel);
    PeopleButtonsPanel = new QWidget(PeopleBar);
    PeopleButtonsPanel->setFixedHeight(30);
    column->addWidget(PeopleButtonsPanel);

    auto button = [this](const QString &caption, int width, void (TMainForm::*handler)()) {
        auto *b = new QPushButton(caption, PeopleButtonsPanel);
        // The panel has no layout of its own. LayoutPeopleButtons places the buttons by their
        // current sizes, so these must be set here.
        b->setFixedSize(width, 30);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    AddPersonButton = button(QStringLiteral("Add Person"), 110, &TMainForm::AddPersonClick);
    AddPlaceButton = button(QStringLiteral("Add Place"), 110, &TMainForm::AddPlaceClick);
    AddPeopleFolderButton = button(QStringLiteral("Add People Folder"), 160, &TMainForm::AddPeopleFolderClick);
    PeopleSortCheck = new QCheckBox(QStringLiteral("Sort People and Places"), PeopleButtonsPanel);
    QFont bold = PeopleSortCheck->font();
    bold.setBold(true);
    PeopleSortCheck->setFont(bold);
    // The size is taken after the font turns bold, because the bold caption needs more width and
    // no layout will correct it later.
    PeopleSortCheck->resize(PeopleSortCheck->sizeHint());
    PeopleSortCheck->setToolTip(QStringLiteral("Folders first, then people by surname, then places"));
    connect(PeopleSortCheck, &QCheckBox::clicked, this, [this] { PeopleSortClick(); });
    AddPictureButton = new QPushButton(QStringLiteral("Add Picture..."), PeopleButtonsPanel);
    AddPictureButton->setFixedSize(126, 30);
    ReplacePictureButton = new QPushButton(QStringLiteral("Replace Picture..."), PeopleButtonsPanel);
    ReplacePictureButton->setFixedSize(145, 30);
    RemovePictureButton = new QPushButton(QStringLiteral("Remove Picture"), PeopleButtonsPanel);
    RemovePictureButton->setFixedSize(133, 30);
    // These numbers are the ones EditEntryPicture expects, so the order of the list must stay add,
    // replace, remove.
    int which = 0;
    for (QPushButton *b : {AddPictureButton, ReplacePictureButton, RemovePictureButton}) {
        connect(b, &QPushButton::clicked, this, [this, which] { EditEntryPicture(which); });
        ++which;
    }
    // If SceneLabel is not in the layout, indexOf gives -1 and the bar goes to the top.
    if (auto *sceneColumn = qobject_cast<QVBoxLayout *>(ScenePanel->layout()))
        sceneColumn->insertWidget(sceneColumn->indexOf(SceneLabel) + 1, PeopleBar);

    // This panel is not added to the layout of ScenePanel: it floats over the page, and
    // LayoutEntryPicture sets its geometry by hand.
    EntryPicturePanel = new QWidget(ScenePanel);
    EntryPicturePanel->hide();
    auto *fill = new QVBoxLayout(EntryPicturePanel);
    fill->setContentsMargins(0, 0, 0, 0);
    EntryPictureImage = new TPictureView(EntryPicturePanel);
    EntryPictureImage->hide();
    fill->addWidget(EntryPictureImage);

    // Both watches are made last, when the controls their callbacks use exist.
    new TResizeWatch(ScenePaper, [this] { LayoutEntryPicture(); });
    new TResizeWatch(PeopleButtonsPanel, [this] { LayoutPeopleButtons(); });
}

void TMainForm::ShowPeopleBar(TNvNode *node)
{
    if (!PeopleBar)
        return;
    const bool entry = IsEntry(node);
    const bool folder = node && (node->Kind == nkPeople || node->Kind == nkPeopleFolder);
    const bool visible = (entry || folder) && !FocusMode;
    PeopleBar->setVisible(visible);
    // Called even when the bar is to be hidden, so that the last entry's picture is taken down and
    // the margins it needed are released.
    ShowEntryPicture(node);
    if (!visible)
        return;
    const bool writable = !Project->Folder.isEmpty() && !Project->WriteBlocked();
    for (QPushButton *b : {AddPersonButton, AddPlaceButton, AddPeopleFolderButton})
        b->setVisible(folder);
    // Past the return above, node cannot be null, because a visible bar needs an entry or a
    // folder.
    PeopleSortCheck->setVisible(node->Kind == nkPeople);
    UpdatingPeopleSort = true;
    PeopleSortCheck->setChecked(Project->KeepPeopleSorted);
    UpdatingPeopleSort = false;
    PeopleSortCheck->setEnabled(writable);
    // Comes after the visibility changes, since hidden buttons take up no place in the row.
    LayoutPeopleButtons();
    for (QPushButton *b : {AddPersonButton, AddPlaceButton, AddPeopleFolderButton})
        b->setEnabled(writable);
    if (node->Kind == nkPerson)
        PeopleInfoLabel->setText(QStringLiteral("Write about this person on the page below."));
    else if (node->Kind == nkPlace)
        PeopleInfoLabel->setText(QStringLiteral("Write about this place on the page below."));
    else
        PeopleInfoLabel->setText(QStringLiteral(
            "Your characters and places, kept apart from the book. A person can also be an organisation, such as a "
            "company. Each has a page. Add them with these buttons, the Book menu or by right-clicking. Drag them into "
            "folders to group them."));
}

void TMainForm::LayoutPeopleButtons()
{
    if (!PeopleButtonsPanel)
        return;
    const QList<QWidget *> order = {AddPictureButton, ReplacePictureButton, RemovePictureButton, AddPersonButton,
                                    AddPlaceButton,   AddPeopleFolderButton, PeopleSortCheck};
    QList<QWidget *> shown;
    QList<QSize> sizes;
    int check = -1;
    for (QWidget *w : order) {
        // isHidden looks at the control's own state, so buttons are still counted while the bar
        // around them is not on screen; isVisible would leave them out.
        if (w->isHidden())
            continue;
        if (w == PeopleSortCheck)
            check = int(shown.size());
        shown.append(w);
        sizes.append(w->size());
    }
    int height = 0;
    // The right margin is the room LayoutEntryPicture keeps free for the picture, so buttons wrap
    // before they run under it.
    const int width = PeopleButtonsPanel->width() - PeopleButtonsPanel->contentsMargins().right();
    const QList<QPoint> places = PeopleButtonsFlow(width, sizes, check, AddPeopleFolderButton->height(), height);
    for (qsizetype i = 0; i < shown.size(); ++i)
        shown.at(i)->move(places.at(i));
    // A new height resizes the panel, and its watch calls this method again; the comparison ends
    // that round once the height has settled. With nothing shown the old height stays.
    if (height > 0 && height != PeopleButtonsPanel->height())
        PeopleButtonsPanel->setFixedHeight(height);
}

void TMainForm::ShowEntryPicture(TNvNode *node)
{
    if (!EntryPictureImage)
        return;
    const bool entry = IsEntry(node) && !FocusMode;
    // Only an entry is asked for its file, so a null node or a folder simply counts as having no
    // picture.
    const QString file = entry ? node->ImageFile() : QString();
    const bool has = !file.isEmpty();
    const bool writable = !Project->Folder.isEmpty() && !Project->WriteBlocked();
    AddPictureButton->setVisible(entry && !has);
    ReplacePictureButton->setVisible(entry && has);
    RemovePictureButton->setVisible(entry && has);
    AddPictureButton->setEnabled(entry && !has && writable);
    ReplacePictureButton->setEnabled(entry && has && writable);
    RemovePictureButton->setEnabled(entry && has && writable);
    // The old picture goes before the new one is tried, so a failed load cannot leave another
    // entry's picture on the page.
    EntryPicturePanel->hide();
    EntryPictureImage->hide();
    EntryPictureImage->Clear();
    // A missing or unreadable file shows no picture; Replace and Remove
    // stay offered.
    if (has && EntryPictureImage->LoadFromFile(file)) {
        // LayoutEntryPicture reads the image's hidden state to decide whether to reserve room, so
        // it must be shown before that call.
        EntryPictureImage->show();
        EntryPicturePanel->show();
        EntryPicturePanel->raise();
    }
    LayoutEntryPicture();
}

void TMainForm::LayoutEntryPicture()
{
    if (!EntryPictureImage || !PeopleInfoLabel)
        return;
    const QMargins label = SceneLabel->contentsMargins();
    // These values hold when no picture is shown; applying them takes back the room an earlier
    // picture had reserved.
    int reserved = 0, minHeight = 0, labelRight = 48;
    bool narrow = false;
    if (!EntryPictureImage->isHidden()) {
        const TEntryPictureLayout layout = EntryPictureLayout(ScenePaper->size(), EntryPictureImage->Picture().size(),
                                                              SceneLabel->y() + SceneLabel->height());
        if (!layout.Fits)
            return;
        EntryPicturePanel->setGeometry(layout.Panel);
        reserved = layout.Reserved;
        minHeight = layout.MinHeight;
        labelRight = layout.LabelRight;
        narrow = layout.Narrow;
    }
    // Margins are set only when they differ, which spares the label a needless new layout.
    if (label.right() != labelRight)
        SceneLabel->setContentsMargins(label.left(), label.top(), labelRight, label.bottom());
    const QMargins info = PeopleInfoLabel->contentsMargins();
    if (info.right() != reserved)
        PeopleInfoLabel->setContentsMargins(info.left(), info.top(), reserved, info.bottom());
    // On narrow paper the info text is made tall enough to reach the picture's lower edge, so the
    // buttons fall below it and may use the full width. For paper 400 by 600, a square picture and
    // a label ending at 60, the text keeps 116 free at its right and is at least 80 high.
    const bool under = reserved > 0 && narrow;
    PeopleInfoLabel->setMinimumHeight(under ? minHeight : 0);
    PeopleButtonsPanel->setContentsMargins(0, 0, under ? 0 : reserved, 0);
    PeopleBar->setMinimumHeight(minHeight);
    LayoutPeopleButtons();
}

void TMainForm::PeopleSortClick()
{
    // UpdatingPeopleSort is set while ShowPeopleBar fills in the check box, so showing the stored
    // state is not taken for a user's choice.
    if (UpdatingPeopleSort || Project->WriteBlocked())
        return;
    Project->SetKeepPeopleSorted(PeopleSortCheck->isChecked());
    // The order of the rows may have changed, so the tree is rebuilt with the shown node passed
    // along.
    RebuildTree(ShownNode);
}

void TMainForm::TreeHintMove(const QPoint &pos)
{
    QTreeWidgetItem *row = Tree->itemAt(pos);
    const TNvNode *node = TTreeView::NodeOf(row);
    QString hint;
    if (node && node->Kind == nkPeople)
        hint = QStringLiteral("Add them with Book > Add Person or Add Place, or right-click here.");
    else if (IsEntry(node))
        hint = QStringLiteral("Click to see the page.");
    // A caption the tree had to shorten can be read in full.
    if (row && Tree->CaptionCutShort(row))
        hint = hint.isEmpty() ? row->text(0) : row->text(0) + QLatin1Char('\n') + hint;
    // While the hint stays the same, mouse moves leave the tooltip alone. When it changes, the one
    // on screen is hidden first, as it belongs to the row the mouse has left.
    if (hint != Tree->toolTip()) {
        QToolTip::hideText();
        Tree->setToolTip(hint);
    }
}
