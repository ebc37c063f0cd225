/*
 * Runs the dialog in which a book's front and back matter is edited, working on a copy of the
 * settings that reaches the caller when the dialog is accepted. CurrentIndex names the page on
 * show: StoreCurrent writes the controls into that section and ShowCurrent fills them from it. The
 * move, add and remove commands store first, change the section list and then call RefreshList,
 * which rebuilds the rows and shows the chosen page. RowIndex maps each row to a section index or
 * to the value of a fixed row. Updating and SizeUpdating make the slots ignore signals caused by
 * the code itself.
 */
#include "PublicationUnit.h"

#include "Anchors.h"
#include "DialogStyle.h"
#include "Exceptions.h"
#include "IconBar.h"
#include "MacWriting.h"
#include "PictureLoading.h"
#include "PublishDialogs.h"
#include "ZadadazeruMemo.h"
#include "nvMarkup.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Page text is searched for these prefixes to recognise picture and link lines, in FormatText and
// in the checks of SaveClick, so they have to equal the prefixes that stand in the stored text.
const QString PictureMark = QStringLiteral("\u25A3 Picture: ");
const QString LinkMark = QStringLiteral("\u25A3 Link: ");

const QString PageHint = QStringLiteral(
    "Select text for a website link. Shift+Return starts a new line within a paragraph. Pictures occupy their own "
    "lines.");
const QString LockedHint = QStringLiteral("This book is locked. Publication details are read-only.");

// Control characters count as blank along with the space, but a no-break space (U+00A0) does not.
// OnlyWhiteSpace therefore asks isSpace as well, while Trim leaves such a space in place.
bool IsBlank(QChar c) { return c.unicode() <= 0x20; }

// Characters up to and including the space removed at both ends.
QString Trim(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && IsBlank(s.at(a)))
        ++a;
    while (b > a && IsBlank(s.at(b - 1)))
        --b;
    return s.mid(a, b - a);
}

bool IsLineBreak(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); }

// 0-based UTF-16 offset of the character that follows N characters.
int Offset16(const QString &s, int n) { return CharToUtf16(s, qMax(n, 0)) - 1; }

// Goes the other way from Offset16: a 0-based UTF-16 offset becomes the character position that
// SetSelStart takes. The two counts part as soon as the text holds a character outside the basic
// plane, which fills two UTF-16 units: after one such character the position is 1 and the offset
// 2.
int CharAt16(const QString &s, int p16) { return Utf16ToChar(s, p16 + 1); }

bool OnlyWhiteSpace(const QString &s)
{
    for (QChar c : s)
        if (!IsBlank(c) && !c.isSpace())
            return false;
    return true;
}

// Passes the row number back to the editor, which knows from RowIndex what the row stands for. The
// painter is saved and restored around the call because DrawPageItem changes its font and pen.
class TPageItemDelegate : public QStyledItemDelegate
{
public:
    explicit TPageItemDelegate(TPublicationEditor *editor)
        : QStyledItemDelegate(editor)
        , FEditor(editor)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        FEditor->DrawPageItem(*painter, index.row(), option.rect, option.state & QStyle::State_Selected);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), FEditor->ItemHeight());
    }

private:
    TPublicationEditor *FEditor;
};

// Refuses to close on Add while the page name is empty.
class TAddPageDialog : public QDialog
{
public:
    using QDialog::QDialog;
    QComboBox *NameCombo = nullptr;

    // QDialog::accept is virtual, so the Add button, although connected to the base class's slot,
    // arrives here. Returning without calling the base keeps the dialog open with the text as
    // typed.
    void accept() override
    {
        if (Trim(NameCombo->currentText()).isEmpty()) {
            ShowMessage(this, QStringLiteral("Enter a page name."));
            NameCombo->setFocus();
            return;
        }
        QDialog::accept();
    }
};

const QString CopyrightName = QStringLiteral("Copyright");

bool SameName(const QString &a, const QString &b) { return Trim(a).compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

// ---- Building the window ------------------------------------------------------

QLabel *TPublicationEditor::MakeLabel(const QString &caption, int left, int top, int width)
{
    auto *label = new QLabel(caption, this);
    label->setGeometry(left, top, width, 22);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, WorkspaceText());
    label->setPalette(pal);
    return label;
}

QLineEdit *TPublicationEditor::MakeEdit(int left, int top, int width)
{
    auto *edit = new QLineEdit(this);
    edit->setGeometry(left, top, width, 28);
    edit->setReadOnly(ReadOnly);
    return edit;
}

QPushButton *TPublicationEditor::MakeButton(const QString &caption, int left, int top, int width)
{
    auto *button = new QPushButton(caption, this);
    button->setGeometry(left, top, width, 30);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in the page
    // name field would then press one of them.
    button->setAutoDefault(false);
    return button;
}

TPublicationEditor::TPublicationEditor(QWidget *owner, const TNvProject &project,
                                       const TPublicationSettings &settings, int fontSize, const QColor &paperColour)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Front and Back Matter"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    StyleDialog(this);
    resize(860, 650);
    setMinimumSize(840, 560);
    // This is set before the controls are made, because MakeEdit reads it and the lower part of
    // the constructor chooses the buttons by it.
    ReadOnly = project.WriteBlocked();
    Settings = ClonePublication(settings);
    CurrentIndex = TitlePageRow;
    // Held until the controls exist, so that a slot fired while they are being built returns early
    // instead of reaching for a control that is not there yet.
    Updating = true;

    QLabel *pagesLabel = MakeLabel(QStringLiteral("Book pages"), 16, 18, 246);
    QFont bold = pagesLabel->font();
    bold.setBold(true);
    pagesLabel->setFont(bold);

    PageList = new QListWidget(this);
    PlaceAnchored(PageList, 16, 42, 246, 472, akTop | akLeft | akBottom);
    PageList->setItemDelegate(new TPageItemDelegate(this));
    PageList->setUniformItemSizes(true);
    connect(PageList, &QListWidget::currentRowChanged, this, [this] { ListClick(); });

    AddPageButton = MakeButton(QStringLiteral("Add page..."), 16, 522, 246);
    PlaceAnchored(AddPageButton, 16, 522, 246, 30, akLeft | akBottom);
    connect(AddPageButton, &QPushButton::clicked, this, [this] { AddSection(); });
    RemoveButton = MakeButton(QStringLiteral("Remove"), 16, 558, 92);
    PlaceAnchored(RemoveButton, 16, 558, 92, 30, akLeft | akBottom);
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveSection(); });
    UpButton = MakeButton(QStringLiteral("Up"), 114, 558, 70);
    PlaceAnchored(UpButton, 114, 558, 70, 30, akLeft | akBottom);
    connect(UpButton, &QPushButton::clicked, this, [this] { MoveSection(-1); });
    DownButton = MakeButton(QStringLiteral("Down"), 190, 558, 72);
    PlaceAnchored(DownButton, 190, 558, 72, 30, akLeft | akBottom);
    connect(DownButton, &QPushButton::clicked, this, [this] { MoveSection(1); });

    MakeLabel(QStringLiteral("Page name:"), 278, 19, 110);
    PageNameEdit = MakeEdit(390, 13, 454);
    PlaceAnchored(PageNameEdit, 390, 13, 454, 28, akTop | akLeft | akRight);
    connect(PageNameEdit, &QLineEdit::textChanged, this, [this] { TitleChanged(); });

    HeadingCheck = new QCheckBox(QStringLiteral("Show heading on page"), this);
    HeadingCheck->setGeometry(278, 50, 244, 24);
    ContentsCheck = new QCheckBox(QStringLiteral("Include in contents"), this);
    ContentsCheck->setGeometry(530, 50, 300, 24);

    // A hint names the key the editor takes for the button, in this
    // platform's words.
    struct TFormatButtonLook {
        TBarIcon Icon;
        const char *Hint;
        int Key;
        int Tag;
    };
    // The first five entries go through FormatText with their tag: 1, 2 and 4 are the style bits
    // of italic, bold and underline, and the two alignment tags choose a paragraph mark. The last
    // two have commands of their own and are connected after the loop. RefreshFormatButtons
    // addresses the buttons by their place in this table, so a new order here needs the same
    // change there.
    const TFormatButtonLook looks[7] = {
        {biBold, "Bold", Qt::Key_B, 2},
        {biItalic, "Italic", Qt::Key_I, 1},
        {biUnderline, "Underline", Qt::Key_U, 4},
        {biAlignLeft, "Align left", 0, AlignLeftTag},
        {biAlignCentre, "Centre", Qt::Key_E, CentreTag},
        {biPicture, "Insert picture", 0, 0},
        {biLink, "Insert website link", 0, 0},
    };
    int x = 278;
    for (int i = 0; i < 7; ++i) {
        auto *b = new TBarButton(this, looks[i].Icon);
        b->move(x, 76);
        QString hint = QString::fromUtf8(looks[i].Hint);
        // A zero key means that BodyKeyDown takes no shortcut for the button, and its hint stays
        // without brackets.
        if (looks[i].Key)
            hint += QStringLiteral(" (") + QKeySequence(Qt::CTRL | Qt::Key(looks[i].Key)).toString(QKeySequence::NativeText) +
                    QLatin1Char(')');
        b->setToolTip(hint);
        x += b->width() + 3;
        FormatButtons[i] = b;
        if (i < 5) {
            const int tag = looks[i].Tag;
            b->setProperty("tag", tag);
            connect(b, &TBarButton::clicked, this, [this, tag] { FormatText(tag); });
        }
    }
    connect(FormatButtons[5], &TBarButton::clicked, this, [this] { AddPicture(); });
    connect(FormatButtons[6], &TBarButton::clicked, this, [this] { AddLink(); });

    MakeLabel(QStringLiteral("Size"), 532, 83, 36);
    SizeTrackBar = new QSlider(Qt::Horizontal, this);
    SizeTrackBar->setGeometry(571, 76, 132, 32);
    SizeTrackBar->setRange(80, 120);
    SizeTrackBar->setValue(100);
    SizeTrackBar->setSingleStep(1);
    SizeTrackBar->setPageStep(1);
    SizeTrackBar->setTickPosition(QSlider::NoTicks);
    SizeTrackBar->setToolTip(QStringLiteral("Select text and adjust its size from 80% to 120%."));
    connect(SizeTrackBar, &QSlider::valueChanged, this, [this] { ChangeSize(false); });
    SizeLabel = MakeLabel(QStringLiteral("100%"), 709, 83, 47);
    ResetButton = MakeButton(QStringLiteral("Reset"), 759, 77, 68);
    connect(ResetButton, &QPushButton::clicked, this, [this] { ChangeSize(true); });

    BodyMemo = new TZadadazeruMemo(this);
    PlaceAnchored(BodyMemo, 278, 118, 566, 426, akAll);
    BodyMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    BodyMemo->setLineWrapMode(QTextEdit::WidgetWidth);
    BodyMemo->setFont(QFont(project.FontName, qMax(fontSize, 1)));
    QPalette paper = BodyMemo->palette();
    paper.setColor(QPalette::Base, paperColour);
    paper.setColor(QPalette::Text, Qt::black);
    BodyMemo->setPalette(paper);
    BodyMemo->SetFirstLineIndent(0);
    BodyMemo->SetHeadingScales(project.HeadingScales);
    BodyMemo->OnKeyDown = [this](QKeyEvent *key) { return BodyKeyDown(key); };

    HintLabel = new QLabel(this);
    PlaceAnchored(HintLabel, 278, 550, 566, 42, akLeft | akRight | akBottom);
    HintLabel->setWordWrap(true);
    HintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DetailText(HintLabel);

    CancelButton = MakeButton(QStringLiteral("Cancel"), 620, 606, 108);
    PlaceAnchored(CancelButton, 620, 606, 108, 30, akRight | akBottom);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    DoneButton = MakeButton(QStringLiteral("Done"), 736, 606, 108);
    PlaceAnchored(DoneButton, 736, 606, 108, 30, akRight | akBottom);
    // With a locked book the one button left rejects the dialog, so EditPublication reports no
    // change and the caller's settings stay as they were.
    if (ReadOnly) {
        CancelButton->hide();
        DoneButton->setText(QStringLiteral("Close"));
        connect(DoneButton, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        connect(DoneButton, &QPushButton::clicked, this, [this] { SaveClick(); });
    }

    // The format buttons and the size slider follow the caret by asking the memo every 150 ms; no
    // selection signal is connected here.
    FormatTimer = new QTimer(this);
    FormatTimer->setInterval(150);
    connect(FormatTimer, &QTimer::timeout, this, [this] { RefreshFormatButtons(); });
    FormatTimer->start();

    // The contents entry must exist before the rows are built. Updating is cleared before
    // RefreshList, since that method puts back the value it found, and RefreshFormatButtons does
    // nothing while the flag is set.
    EnsureContents();
    Updating = false;
    RefreshList(TitlePageRow);
    DoneButton->setFocus();
}

TPublicationEditor::~TPublicationEditor() = default;

// ---- The page list ------------------------------------------------------------

bool TPublicationEditor::IsPage(int index) const
{
    // The fixed rows keep their own values in CurrentIndex. They count as no page here because
    // those values lie outside the index range of Sections, a rule that any further fixed row has
    // to follow.
    return index >= 0 && index < Settings.Sections.size() && Settings.Sections[index].Kind != pskContents;
}

QString TPublicationEditor::RowCaption(int index) const
{
    const TPublicationSection &s = Settings.Sections[index];
    if (s.Kind != pskContents)
        return s.Title;
    return Settings.Contents ? QStringLiteral("Contents (automatic)") : QStringLiteral("Contents (automatic) (omitted)");
}

void TPublicationEditor::AddRow(int value, const QString &caption)
{
    PageList->addItem(caption);
    // One entry is added for each item, so a row number of PageList can be used directly as an
    // index into RowIndex.
    RowIndex.append(value);
}

// Marks the border between the two parts of Sections: the move and add commands keep front pages
// and the contents entry before the back pages. Without back pages the result is the size of the
// list, which serves as the insertion point for a new last front page.
int TPublicationEditor::FirstBackIndex() const
{
    for (int i = 0; i < Settings.Sections.size(); ++i)
        if (Settings.Sections[i].Kind == pskBack)
            return i;
    return int(Settings.Sections.size());
}

void TPublicationEditor::InsertSection(int index, const TPublicationSection &section)
{
    Settings.Sections.insert(qBound(0, index, int(Settings.Sections.size())), section);
}

void TPublicationEditor::EnsureContents()
{
    for (const TPublicationSection &s : Settings.Sections)
        if (s.Kind == pskContents)
            return;
    // A book without a contents entry gets one as the last item before the back pages. As IsPage
    // refuses this kind, RemoveSection cannot take it away again, and Sections is never empty
    // while the dialog runs.
    TPublicationSection contents;
    contents.Kind = pskContents;
    InsertSection(FirstBackIndex(), contents);
}

// Select is a section index or the value of a fixed row; a value that is not found selects the
// title page row. For a front page, the contents and a back page, RowIndex becomes TitlePageRow,
// 0, 1, ZadadazeruRow, 2. The fields of the page shown before are overwritten at the end, so a
// caller that wants them kept must run StoreCurrent first, while CurrentIndex still fits the list.
void TPublicationEditor::RefreshList(int select)
{
    const bool was = Updating;
    Updating = true;
    PageList->setUpdatesEnabled(false);
    PageList->clear();
    RowIndex.clear();
    AddRow(TitlePageRow, Settings.TitlePage ? QStringLiteral("Title page (automatic)")
                                            : QStringLiteral("Title page (turned off)"));
    for (int i = 0; i < Settings.Sections.size(); ++i)
        if (Settings.Sections[i].Kind != pskBack)
            AddRow(i, RowCaption(i));
    AddRow(ZadadazeruRow, QStringLiteral("Zadadazeru"));
    for (int i = 0; i < Settings.Sections.size(); ++i)
        if (Settings.Sections[i].Kind == pskBack)
            AddRow(i, RowCaption(i));
    int row = 0;
    const int found = int(RowIndex.indexOf(select));
    if (found >= 0)
        row = found;
    PageList->setCurrentRow(row);
    PageList->setUpdatesEnabled(true);
    // ListClick ignores the row changes made above because Updating is set, so the index is taken
    // over by hand here.
    CurrentIndex = RowIndex[row];
    Updating = was;
    ShowCurrent();
}

int TPublicationEditor::ItemHeight() const { return QFontMetrics(font()).height() + 8; }

void TPublicationEditor::DrawPageItem(QPainter &painter, int row, const QRect &rect, bool selected) const
{
    const QPalette &pal = PageList->palette();
    painter.fillRect(rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    if (row < 0 || row >= PageList->count())
        return;
    QFont f = PageList->font();
    // AddRow puts the item into the list before its RowIndex entry, hence the check of the length
    // before the lookup.
    f.setBold(row < RowIndex.size() && RowIndex[row] == ZadadazeruRow);
    painter.setFont(f);
    painter.setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    const QFontMetrics fm(f);
    const int y = rect.top() + (rect.height() - fm.height()) / 2;
    painter.drawText(QRect(rect.left() + 5, y, rect.width() - 5, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     PageList->item(row)->text());
}

// ---- The page shown -----------------------------------------------------------

void TPublicationEditor::StoreCurrent()
{
    // On a fixed row the controls hold fixed texts such as "Title page", which belong to no
    // section and must not be written into one.
    if (ReadOnly || !IsPage(CurrentIndex))
        return;
    TPublicationSection &s = Settings.Sections[CurrentIndex];
    s.Title = Trim(PageNameEdit->text());
    s.Text = BodyMemo->Text();
    s.Heading = HeadingCheck->isChecked();
    s.Toc = ContentsCheck->isChecked();
}

void TPublicationEditor::ShowCurrent()
{
    // The former value is put back rather than false, so the method can run inside another update.
    // Setting the texts below would otherwise start TitleChanged, which writes to the section
    // being loaded.
    const bool was = Updating;
    Updating = true;
    if (IsPage(CurrentIndex)) {
        const TPublicationSection &s = Settings.Sections[CurrentIndex];
        PageNameEdit->setText(s.Title);
        // Links stored as lines of their own appear as inline links. The next StoreCurrent writes
        // the text back in that form, so showing a page and leaving it is enough to convert it,
        // unless the book is locked.
        BodyMemo->SetText(LegacyLinksToInline(s.Text));
        HeadingCheck->setChecked(s.Heading);
        ContentsCheck->setChecked(s.Toc);
        HintLabel->setText(PageHint);
    } else {
        if (CurrentIndex == TitlePageRow) {
            PageNameEdit->setText(QStringLiteral("Title page"));
            HintLabel->setText(QStringLiteral(
                "Set the title, subtitle, series title, author and optional imprint logo in Export > EPUB."));
        } else if (CurrentIndex == ZadadazeruRow) {
            PageNameEdit->setText(QStringLiteral("Zadadazeru"));
            HintLabel->setText(QStringLiteral(
                "Pages above the zadadazeru appear before the story. Pages below it appear after the story."));
        } else {
            PageNameEdit->setText(QStringLiteral("Contents"));
            HintLabel->setText(QStringLiteral(
                "The contents page is generated automatically. Move it among the front pages using Up and Down."));
        }
        BodyMemo->SetText(QString());
        HeadingCheck->setChecked(false);
        ContentsCheck->setChecked(false);
    }
    if (ReadOnly)
        HintLabel->setText(LockedHint);
    Updating = was;
    // Undo must never reach into the page shown before.
    ClearUndo(BodyMemo);
    UpdateControls();
}

void TPublicationEditor::UpdateControls()
{
    // Two states are kept apart. A page of a locked book stays enabled but read-only, so its text
    // can still be selected and scrolled, while a fixed row or the contents entry has its fields
    // disabled altogether.
    const bool editable = IsPage(CurrentIndex);
    const bool writable = editable && !ReadOnly;
    PageNameEdit->setEnabled(editable);
    PageNameEdit->setReadOnly(!writable);
    BodyMemo->setEnabled(editable);
    BodyMemo->setReadOnly(!writable);
    HeadingCheck->setEnabled(writable);
    ContentsCheck->setEnabled(writable);
    for (TBarButton *b : FormatButtons)
        b->setEnabled(writable);
    RemoveButton->setEnabled(writable);
    AddPageButton->setEnabled(!ReadOnly);
    UpButton->setEnabled(!ReadOnly && CanMove(CurrentIndex, -1));
    DownButton->setEnabled(!ReadOnly && CanMove(CurrentIndex, 1));
    RefreshFormatButtons();
}

void TPublicationEditor::ListClick()
{
    if (Updating)
        return;
    const int row = PageList->currentRow();
    if (row < 0 || row >= RowIndex.size() || RowIndex[row] == CurrentIndex)
        return;
    // The fields still show the old page, so they are stored before CurrentIndex changes; the
    // other order would write them into the page just clicked.
    StoreCurrent();
    CurrentIndex = RowIndex[row];
    ShowCurrent();
}

void TPublicationEditor::TitleChanged()
{
    if (Updating || ReadOnly || !IsPage(CurrentIndex))
        return;
    Settings.Sections[CurrentIndex].Title = Trim(PageNameEdit->text());
    const int row = PageList->currentRow();
    if (row < 0)
        return;
    // The list caption follows each keystroke. It shows the trimmed title, while the field itself
    // keeps the blanks being typed.
    Updating = true;
    PageList->item(row)->setText(RowCaption(CurrentIndex));
    PageList->setCurrentRow(row);
    Updating = false;
}

// ---- Moving, adding and removing pages --------------------------------------

bool TPublicationEditor::CanMove(int index, int delta) const
{
    const int count = int(Settings.Sections.size());
    if (index < 0 || index >= count)
        return false;
    // At the border between front and back a page moves by changing its kind, not its place. Take
    // front page A at 0, the contents at 1 and back page B at 2, so b is 2: the contents cannot go
    // down, as it may not become a back page, while B can go up and turn into a front page.
    // Elsewhere the neighbour's index has to lie in the list. With no back page b equals the
    // count, so the last front page can still go down.
    const int b = FirstBackIndex();
    const TPublicationSectionKind kind = Settings.Sections[index].Kind;
    if (delta == 1 && b == index + 1)
        return kind == pskFront;
    if (delta == -1 && index == b && kind == pskBack)
        return true;
    return index + delta >= 0 && index + delta < count;
}

void TPublicationEditor::MoveSection(int delta)
{
    if (ReadOnly || !CanMove(CurrentIndex, delta))
        return;
    StoreCurrent();
    const int i = CurrentIndex;
    const int b = FirstBackIndex();
    // A page that crosses the border keeps its index and just changes kind. With two front pages,
    // b is 2; moving the page at 1 down makes it a back page still at 1, and RefreshList then
    // lists it below the ZadadazeruRow entry. Since the border is dealt with first, a swap
    // exchanges two entries of the same part.
    int target = i;
    if (delta == 1 && b == i + 1)
        Settings.Sections[i].Kind = pskBack;
    else if (delta == -1 && i == b && Settings.Sections[i].Kind == pskBack)
        Settings.Sections[i].Kind = pskFront;
    else {
        Settings.Sections.swapItemsAt(i, i + delta);
        target = i + delta;
    }
    RefreshList(target);
}

QList<QRadioButton *> TPublicationEditor::PositionButtons() const
{
    // findChildren gives the buttons in the order they were created, and the callers rely on it:
    // before, after, before the contents. When no dialog is open the list is empty, which the
    // callers detect by its size.
    return PositionGroup ? PositionGroup->findChildren<QRadioButton *>() : QList<QRadioButton *>();
}

void TPublicationEditor::PageNameChanged(const QString &name)
{
    const QList<QRadioButton *> buttons = PositionButtons();
    if (buttons.size() != 3)
        return;
    // 0 before, 1 after, 2 before the contents (the copyright page's only place).
    const bool copyright = SameName(name, CopyrightName);
    if (copyright == FCopyrightPosition)
        return;
    FCopyrightPosition = copyright;
    if (copyright) {
        SavedPosition = buttons[1]->isChecked() ? 1 : 0;
        buttons[0]->hide();
        buttons[1]->hide();
        buttons[2]->show();
        buttons[2]->setChecked(true);
    } else {
        buttons[2]->hide();
        buttons[0]->show();
        buttons[1]->show();
        buttons[SavedPosition == 1 ? 1 : 0]->setChecked(true);
    }
}

bool TPublicationEditor::PositionAfter() const
{
    const QList<QRadioButton *> buttons = PositionButtons();
    return !FCopyrightPosition && buttons.size() == 3 && buttons[1]->isChecked();
}

// The caller owns the dialog returned, and nameCombo is valid as long as that dialog lives.
// PositionGroup is a member so that PageNameChanged and PositionAfter can reach the radio buttons.
QDialog *TPublicationEditor::MakeAddPageDialog(QComboBox *&nameCombo)
{
    auto *dialog = new TAddPageDialog(this);
    dialog->setWindowTitle(QStringLiteral("Add Page"));
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setFixedSize(410, 218);
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, WorkspaceBackground());
    pal.setColor(QPalette::WindowText, WorkspaceText());
    dialog->setPalette(pal);
    dialog->setAutoFillBackground(true);

    auto *label = new QLabel(QStringLiteral("Page name (type or choose):"), dialog);
    label->setGeometry(16, 16, 378, 22);
    nameCombo = new QComboBox(dialog);
    nameCombo->setGeometry(16, 42, 378, 30);
    nameCombo->setEditable(true);
    nameCombo->addItems({CopyrightName, QStringLiteral("Dedication"), QStringLiteral("Acknowledgements"),
                         QStringLiteral("Glossary"), QStringLiteral("About the Author"),
                         QStringLiteral("Also by the Author"), QStringLiteral("Index")});
    // Adding items to an empty combo box selects the first one, so the selection and the text are
    // cleared to start with an empty name. The text signal is connected further down, after this,
    // and PageNameChanged does not run for it.
    nameCombo->setCurrentIndex(-1);
    nameCombo->setEditText(QString());
    dialog->NameCombo = nameCombo;

    PositionGroup = new QGroupBox(QStringLiteral("Position"), dialog);
    PositionGroup->setGeometry(16, 84, 378, 82);
    auto *layout = new QVBoxLayout(PositionGroup);
    auto *before = new QRadioButton(QStringLiteral("Before the zadadazeru"), PositionGroup);
    auto *after = new QRadioButton(QStringLiteral("After the zadadazeru"), PositionGroup);
    auto *beforeContents = new QRadioButton(QStringLiteral("Before the contents"), PositionGroup);
    layout->addWidget(before);
    layout->addWidget(after);
    layout->addWidget(beforeContents);
    beforeContents->hide();
    FCopyrightPosition = false;
    // A new page is offered the part of the book that holds the current page; on a fixed row that
    // is the front.
    const bool back = CurrentIndex >= 0 && CurrentIndex < Settings.Sections.size()
                      && Settings.Sections[CurrentIndex].Kind == pskBack;
    (back ? after : before)->setChecked(true);
    SavedPosition = back ? 1 : 0;
    connect(nameCombo, &QComboBox::currentTextChanged, this, [this](const QString &s) { PageNameChanged(s); });
    // The group is destroyed with the dialog. Clearing the pointer makes PositionButtons return an
    // empty list afterwards instead of using a deleted group.
    connect(PositionGroup, &QObject::destroyed, this, [this] { PositionGroup = nullptr; });

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setGeometry(164, 180, 110, 30);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *add = new QPushButton(QStringLiteral("Add"), dialog);
    add->setGeometry(284, 180, 110, 30);
    add->setDefault(true);
    connect(add, &QPushButton::clicked, dialog, &QDialog::accept);
    nameCombo->setFocus();
    return dialog;
}

void TPublicationEditor::AddSection()
{
    if (ReadOnly)
        return;
    QComboBox *combo = nullptr;
    std::unique_ptr<QDialog> dialog(MakeAddPageDialog(combo));
    if (dialog->exec() != QDialog::Accepted)
        return;
    // Both answers are read before the reset below, which deletes the combo box and the radio
    // buttons they come from.
    const bool after = PositionAfter();
    const QString name = Trim(combo->currentText());
    dialog.reset();
    AddNamedSection(name, after);
}

void TPublicationEditor::AddNamedSection(const QString &name, bool afterZadadazeru)
{
    if (ReadOnly || Trim(name).isEmpty())
        return;
    // The page on show is stored while its index is still right; inserting the new section can
    // shift it.
    StoreCurrent();
    TPublicationSection s;
    s.Title = Trim(name);
    const bool copyright = SameName(name, CopyrightName);
    const bool quiet = copyright || SameName(name, QStringLiteral("Dedication"));
    s.Heading = !quiet;
    s.Toc = !quiet;
    int index;
    if (copyright) {
        s.Kind = pskFront;
        index = 0;
    } else if (afterZadadazeru) {
        s.Kind = pskBack;
        index = int(Settings.Sections.size());
    } else {
        s.Kind = pskFront;
        index = FirstBackIndex();
    }
    InsertSection(index, s);
    RefreshList(index);
    BodyMemo->setFocus();
}

void TPublicationEditor::RemoveSection()
{
    if (ReadOnly || !IsPage(CurrentIndex))
        return;
    StoreCurrent();
    const int i = CurrentIndex;
    if (!PublishDialogs().Confirm(this, QStringLiteral("Remove ") + Settings.Sections[i].Title
                                            + QStringLiteral(" from the book?")))
        return;
    Settings.Sections.removeAt(i);
    // The page that moved up into the gap is shown, or the new last one when the end was removed.
    // Removing index 3 of four sections leaves three, and the smaller of 3 and 2 is 2.
    RefreshList(qMin(i, int(Settings.Sections.size()) - 1));
}

// ---- Text size and button states ----------------------------------------------

void TPublicationEditor::UpdateSize()
{
    if (SizeUpdating)
        return;
    const bool memoOn = BodyMemo->isEnabled();
    const bool selected = BodyMemo->SelLength() > 0;
    const bool active = memoOn && !BodyMemo->isReadOnly() && !ReadOnly && selected;
    // A percentage of 0 stands for a selection of mixed sizes. Without a selection the size at the
    // caret is shown, but the slider stays disabled, as ChangeSize works on selected text.
    int percent = 100;
    if (memoOn)
        percent = selected ? SelectionPercent(BodyMemo->Text(), BodyMemo->SelStart(), BodyMemo->SelLength())
                           : TextPercent(BodyMemo->CurrentFormatBits());
    // Moving the slider from here fires valueChanged, and without this flag ChangeSize would apply
    // the displayed value to the text. For a mixed selection that would flatten its sizes to 100%.
    SizeUpdating = true;
    SizeTrackBar->setEnabled(active);
    // Mixed sizes give 0, which differs from 100, so Reset is offered for them too.
    ResetButton->setEnabled(active && percent != 100);
    if (percent != 0) {
        SizeLabel->setText(QString::number(percent) + QLatin1Char('%'));
        SizeTrackBar->setValue(percent);
    } else {
        SizeLabel->setText(QStringLiteral("Mixed"));
        SizeTrackBar->setValue(100);
    }
    SizeUpdating = false;
}

void TPublicationEditor::ChangeSize(bool reset)
{
    if (SizeUpdating || Updating || ReadOnly || !BodyMemo || !BodyMemo->isEnabled() || BodyMemo->isReadOnly()
        || BodyMemo->SelLength() <= 0)
        return;
    const int percent = reset ? 100 : SizeTrackBar->value();
    // While the edit is applied UpdateSize must not move the slider. Each way out clears the flag
    // before RefreshFormatButtons, which then sets the slider to the size the text really has,
    // also after a refused or failed change.
    SizeUpdating = true;
    try {
        int ns = 0, nl = 0;
        bool changed = false;
        QString msg;
        const QString markup = SetTextPercent(BodyMemo->Text(), BodyMemo->SelStart(), BodyMemo->SelLength(),
                                              percent, ns, nl, changed, msg);
        if (changed)
            BodyMemo->ApplyFormatEdit(markup, ns, nl, reset);
        if (!msg.isEmpty())
            ShowMessage(this, msg);
    } catch (const std::exception &e) {
        SizeUpdating = false;
        ShowMessage(this, ErrorText(e));
        RefreshFormatButtons();
        return;
    }
    SizeUpdating = false;
    RefreshFormatButtons();
}

void TPublicationEditor::RefreshFormatButtons()
{
    if (Updating)
        return;
    UpdateSize();
    if (!BodyMemo->isEnabled()) {
        for (TBarButton *b : FormatButtons)
            b->SetDown(false);
        return;
    }
    bool centred = false, linked = false;
    // Centring and links are read from the text at the caret or selection. With nothing selected
    // the style bits come from the memo instead, so a style switched on for the next typing shows
    // as pressed before a letter is typed.
    quint32 fmt = SelectionStyle(BodyMemo->Text(), BodyMemo->SelStart(), BodyMemo->SelLength(), centred, linked);
    if (BodyMemo->SelLength() <= 0)
        fmt = BodyMemo->CurrentFormatBits();
    FormatButtons[0]->SetDown(fmt & fmtBold);
    FormatButtons[1]->SetDown(fmt & fmtItalic);
    FormatButtons[2]->SetDown(fmt & fmtUnderline);
    FormatButtons[3]->SetDown(!centred);
    FormatButtons[4]->SetDown(centred);
    FormatButtons[6]->SetDown(linked);
}

bool TPublicationEditor::BodyKeyDown(QKeyEvent *key)
{
    if (ReadOnly || !BodyMemo->isEnabled() || BodyMemo->isReadOnly())
        return false;
    // Qt adds the keypad modifier to keys of the number pad. Without taking it out, Shift with the
    // keypad's Enter would not equal plain Shift below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const int k = key->key();
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        const bool shift = mods & Qt::ShiftModifier;
        if (k == Qt::Key_Z) {
            // A style waiting for the next typed letter is dropped before undo or redo runs, with
            // or without Shift.
            BodyMemo->CancelTypingFormat();
            return shift ? MacRedo() : MacUndo();
        }
        if (!shift) {
            switch (k) {
            case Qt::Key_B:
                FormatText(2);
                return true;
            case Qt::Key_I:
                FormatText(1);
                return true;
            case Qt::Key_U:
                FormatText(4);
                return true;
            case Qt::Key_E:
                FormatText(CentreTag);
                return true;
            default:
                break;
            }
        }
        // Other combinations with Control, such as copy and paste, are reported as not handled.
        return false;
    }
    if (mods == Qt::ShiftModifier && (k == Qt::Key_Return || k == Qt::Key_Enter)) {
        QString markup;
        int pos = 0;
        const QString before = BodyMemo->Text();
        if (InsertSoftLineBreak(before, BodyMemo->SelStart(), BodyMemo->SelLength(), markup, pos)) {
            BodyMemo->ReplaceText(markup, true);
            // The caret position was worked out for this markup, so it is used only when the memo
            // took the text over unchanged.
            if (BodyMemo->Text() == markup) {
                BodyMemo->SetSelStart(pos);
                BodyMemo->SetSelLength(0);
            }
        }
        // The key counts as handled even when no break could be inserted, so it does not go on to
        // the memo's own treatment of Shift+Return.
        return true;
    }
    return false;
}

// ---- Commands on the page text ------------------------------------------------

void TPublicationEditor::FormatText(int tag)
{
    if (ReadOnly || !BodyMemo->isEnabled() || BodyMemo->isReadOnly())
        return;
    const QString text = BodyMemo->Text();
    const int selStart = BodyMemo->SelStart(), selLen = BodyMemo->SelLength();
    // The range is widened to the whole lines it touches, because a selection inside a picture's
    // name does not contain the mark at the start of the line. In "ab\ncd\nef" with the caret at
    // 4, a goes back to 3 and b on to 5, which gives "cd".
    int a = Offset16(text, selStart);
    int b = Offset16(text, selStart + selLen);
    while (a > 0 && !IsLineBreak(text.at(a - 1)))
        --a;
    while (b < text.size() && !IsLineBreak(text.at(b)))
        ++b;
    const QStringView lines = QStringView(text).mid(a, b - a);
    if (lines.contains(PictureMark) || lines.contains(LinkMark)) {
        ShowMessage(this, QStringLiteral("Select text outside the picture line to format it."));
        return;
    }

    int ns = 0, nl = 0;
    bool changed = false;
    QString msg, markup;
    if (tag == AlignLeftTag || tag == CentreTag) {
        markup = ApplyParagraphMark(text, selStart, selLen, tag == CentreTag ? pmCentre : pmNormal,
                                    tag == CentreTag, ns, nl, changed, false, false, false);
    } else {
        // Without a selection there is no text to change. The style is switched for what is typed
        // next, whereas the alignment tags above work on the paragraph at the caret.
        if (selLen <= 0) {
            BodyMemo->setFocus();
            BodyMemo->ToggleTypingFormat(quint32(tag));
            RefreshFormatButtons();
            return;
        }
        markup = ToggleFormat(text, selStart, selLen, quint32(tag), ns, nl, changed, msg);
    }
    if (changed) {
        BodyMemo->setFocus();
        if (BodyMemo->ApplyFormatEdit(markup, ns, nl, true))
            RefreshFormatButtons();
    } else if (!msg.isEmpty()) {
        ShowMessage(this, msg);
    }
}

void TPublicationEditor::InsertLine(const QString &line)
{
    const QString text = BodyMemo->Text();
    // The line goes in after the line where the selection ends, so no paragraph is split. In
    // "ab\ncd" with the caret at 1, p becomes 2 and the result is "ab", the new line, "cd". On an
    // empty line, or in an empty text, no break is put in front.
    int p = Offset16(text, BodyMemo->SelStart() + BodyMemo->SelLength());
    while (p < text.size() && !IsLineBreak(text.at(p)))
        ++p;
    QString inserted = line;
    if (p > 0 && !IsLineBreak(text.at(p - 1)))
        inserted.prepend(QLatin1Char('\n'));
    BodyMemo->setFocus();
    BodyMemo->SetSelStart(CharAt16(text, p));
    BodyMemo->SetSelLength(0);
    // Markup as it stands: a picture's name keeps its own characters.
    BodyMemo->PasteAsWords(inserted, true);
}

void TPublicationEditor::AddPicture()
{
    if (ReadOnly || !BodyMemo->isEnabled() || !IsPage(CurrentIndex))
        return;
    QString path;
    if (!PublishDialogs().OpenFile(this, QStringLiteral("Choose a publication picture"),
                                   QStringLiteral("Pictures (*.jpg *.jpeg *.png)"), path))
        return;
    const QFileInfo info(path);
    // The suffix comes without its dot, and the check and the loader expect it in lower case with
    // one: "Photo.JPG" gives ".jpg". A file without a suffix gives "." and is turned down.
    const QString ext = QLatin1Char('.') + info.suffix().toLower();
    if (!IsJpegOrPngExtension(ext)) {
        ShowMessage(this, QStringLiteral("Choose a JPEG or PNG picture."));
        return;
    }
    QString chosen = info.completeBaseName();
    if (!PublishDialogs().InputText(this, QStringLiteral("Picture name"),
                                    QStringLiteral("Name (used as a caption when captions are included):"), chosen))
        return;
    chosen = Trim(chosen);
    if (chosen.isEmpty())
        chosen = QStringLiteral("Picture");
    // The name becomes part of a single line of page text, and a line break in it would cut that
    // line in two.
    if (chosen.contains(QLatin1Char('\n')) || chosen.contains(QLatin1Char('\r')))
        return;

    QByteArray bytes;
    try {
        bytes = ReadFileToMemory(path);
        // The decoded image is not kept. The call is there for its exception, so that a file which
        // cannot be read as its extension says does not get into the book.
        LoadPictureBytes(bytes, ext);
    } catch (const std::exception &e) {
        ShowError(this, QStringLiteral("The picture could not be opened:\n") + ErrorText(e));
        return;
    }

    TPublicationSection &page = Settings.Sections[CurrentIndex];
    // Names are compared without regard to case and within this page alone, so two pages may each
    // have their own "Map.png".
    auto taken = [&page](const QString &name) {
        for (const TPublicationPicture &p : page.Pictures)
            if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString name = chosen + ext;
    // Counting starts at 2 and goes on until a name is free: "Map.png", then "Map (2).png", then
    // "Map (3).png".
    for (int n = 2; taken(name); ++n)
        name = chosen + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + ext;
    // The file's own bytes are stored, not the decoded image. The name is the sole tie between
    // picture and text: SaveClick looks for the line that PictureLine makes from it, so both must
    // use the same name.
    page.Pictures.append({name, QString::fromLatin1(bytes.toBase64())});
    InsertLine(PictureLine(name));
}

void TPublicationEditor::AddLink()
{
    if (ReadOnly || !BodyMemo->isEnabled())
        return;
    const QString text = BodyMemo->Text();
    const int selStart = BodyMemo->SelStart(), selLen = BodyMemo->SelLength();
    // The text is taken without its markup, so a selection that holds nothing but blanks and
    // format marks is refused as well.
    const QString visible = selLen > 0 ? PlainTextOf(text, selStart, selLen) : QString();
    if (selLen <= 0 || OnlyWhiteSpace(visible)) {
        ShowMessage(this, QStringLiteral("Select the text to link."));
        return;
    }
    // Here too the whole line is looked at, since part of a picture line would not be recognised
    // as one.
    int a = Offset16(text, selStart);
    int b = Offset16(text, selStart + selLen);
    while (a > 0 && text.at(a - 1) != QLatin1Char('\n'))
        --a;
    while (b < text.size() && text.at(b) != QLatin1Char('\n'))
        ++b;
    if (IsPictureLine(Trim(text.mid(a, b - a)))) {
        ShowMessage(this, QStringLiteral("Select ordinary page text for a website link."));
        return;
    }
    if (visible.contains(QLatin1Char('\n'))) {
        ShowMessage(this, QStringLiteral("Select text within one paragraph."));
        return;
    }
    QString url = QStringLiteral("https://");
    if (!PublishDialogs().InputText(this, QStringLiteral("Add website link"), QStringLiteral("Website address:"), url))
        return;
    url = Trim(url);
    if (!ValidPublicationURL(url)) {
        ShowMessage(this, QStringLiteral("Enter a complete website address beginning with https:// or http://."));
        return;
    }
    int ns = 0, nl = 0;
    QString msg;
    // The text and the selection were read together before the prompt opened, so the positions fit
    // this text. A message in msg means the link was not made, and the page is left as it is.
    const QString markup = SetInlineLink(text, selStart, selLen, url, ns, nl, msg);
    if (!msg.isEmpty()) {
        ShowMessage(this, msg);
        return;
    }
    BodyMemo->setFocus();
    BodyMemo->ApplyFormatEdit(markup, ns, nl, true);
    RefreshFormatButtons();
}

void TPublicationEditor::SaveClick()
{
    if (ReadOnly)
        return;
    // The page on show is stored first, so the checks see its latest text and RefreshList can move
    // to another page without losing it.
    StoreCurrent();
    for (int i = 0; i < Settings.Sections.size(); ++i) {
        const TPublicationSection &s = Settings.Sections[i];
        if (s.Kind == pskContents)
            continue;
        QString problem;
        bool nameMissing = false;
        if (Trim(s.Title).isEmpty()) {
            problem = QStringLiteral("Enter a page name.");
            nameMissing = true;
        } else {
            const QStringList lines = NormaliseLineEndings(s.Text).split(QLatin1Char('\n'));
            for (const QString &raw : lines) {
                const QString line = Trim(raw);
                if (IsPictureLine(line)) {
                    bool stored = false;
                    // The line must equal the one made from a stored name exactly, case included.
                    // A picture line edited by hand or pasted from another page therefore counts
                    // as missing unless this page holds a picture of that name.
                    for (const TPublicationPicture &p : s.Pictures)
                        stored = stored || line == PictureLine(p.Name);
                    if (!stored) {
                        problem = QStringLiteral(
                            "A picture is missing from this page. Insert the picture again or remove its line.");
                        break;
                    }
                } else if (line.startsWith(LinkMark)) {
                    QString linkText, linkUrl;
                    if (!ParsePublicationLink(line, linkText, linkUrl)) {
                        problem = QStringLiteral("A website link is incomplete. Insert it again or remove its line.");
                        break;
                    }
                }
            }
        }
        // The first problem found brings its page into view and leaves the dialog open; later
        // pages are not looked at until the next try.
        if (!problem.isEmpty()) {
            RefreshList(i);
            ShowMessage(this, problem);
            if (nameMissing)
                PageNameEdit->setFocus();
            return;
        }
    }
    // Pictures whose line is gone are dropped here, after each page has passed. Until then they
    // stay stored, so a line brought back by undo still finds its picture, and a refused save
    // costs none.
    for (TPublicationSection &s : Settings.Sections) {
        if (s.Kind == pskContents)
            continue;
        QSet<QString> lines;
        for (const QString &raw : NormaliseLineEndings(s.Text).split(QLatin1Char('\n')))
            lines.insert(Trim(raw));
        TPublicationPictures kept;
        for (const TPublicationPicture &p : s.Pictures)
            if (lines.contains(PictureLine(p.Name)))
                kept.append(p);
        s.Pictures = kept;
    }
    accept();
}

TPublicationSettings TPublicationEditor::Choices() const { return ClonePublication(Settings); }

// ---- Unit routines ------------------------------------------------------------

QString LegacyLinksToInline(const QString &text)
{
    // Lines that are not links keep their blanks and come back unchanged, apart from line endings,
    // which become "\n". A link line is replaced as a whole, so blanks around it are lost.
    QStringList lines = NormaliseLineEndings(text).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        QString linkText, url;
        if (ParsePublicationLink(Trim(line), linkText, url))
            line = InlineLink(linkText, url);
    }
    return lines.join(QLatin1Char('\n'));
}

bool EditPublication(QWidget *owner, const TNvProject &project, TPublicationSettings &settings, int fontSize,
                     const QColor &paperColour)
{
    std::unique_ptr<TPublicationEditor> editor(
        new TPublicationEditor(owner, project, settings, fontSize, paperColour));
    // The lock is asked for again because it may have changed while the dialog was open. In that
    // case the choices are discarded, and False tells the caller that settings is untouched.
    const bool ok = editor->exec() == QDialog::Accepted && !project.WriteBlocked();
    if (ok)
        settings = editor->Choices();
    return ok;
}

bool HandlePublicationFormatShortcut(int format)
{
    QWidget *focus = QApplication::focusWidget();
    auto *memo = qobject_cast<TZadadazeruMemo *>(focus);
    // The focus can lie on a child widget inside the memo, so the parent is tried before giving
    // up.
    if (!memo && focus)
        memo = qobject_cast<TZadadazeruMemo *>(focus->parentWidget());
    auto *editor = memo ? qobject_cast<TPublicationEditor *>(memo->window()) : nullptr;
    if (!editor || editor->BodyMemo != memo || format < 0)
        return false;
    if (format != 0 && format != 1 && format != 2 && format != 4)
        return false;
    // Format 0 stands for centring and is turned into its tag; 1, 2 and 4 are passed on as style
    // bits. In a locked book nothing is formatted, yet the result is still True, because the
    // shortcut was meant for this editor.
    if (!editor->ReadOnly && memo->isEnabled() && !memo->isReadOnly())
        editor->FormatText(format == 0 ? CentreTag : format);
    return true;
}
