/*
 * Edits the design part of a working copy of the EPUB options and shows its effect on one chapter.
 * ChooseBookDesign creates the form, Initialise builds the controls, and showing the window opens
 * the preview. From then on the controls call PickStyle or ChangeLayout, which write to the
 * working copy and have RefreshPreview render the chosen chapter again. Initialise must come
 * before the window is shown, since the other methods use the controls and Project without
 * checking them.
 */
#include "BookDesignUnit.h"

#include "Anchors.h"
#include "DialogStyle.h"
#include "MacBookPreview.h"
#include "PublishDialogs.h"
#include "nvProject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <memory>

// The position is the value: Initialise and PickStyle convert between an index here and
// TBookDesign, so the order must follow that enum.
const std::array<QString, 6> BookDesignNames = {
    QStringLiteral("Classic"),    QStringLiteral("Contemporary"), QStringLiteral("Elegant"),
    QStringLiteral("Minimalist"), QStringLiteral("Decorative"),   QStringLiteral("Bold"),
};

// The scene-break list is filled in this order and its index is cast to TEpubOrnament, so the two
// must stay in step.
const std::array<QString, 7> OrnamentNames = {
    QStringLiteral("Default"), QStringLiteral("Blank"), QStringLiteral("Asterisks"), QStringLiteral("Diamonds"),
    QStringLiteral("Dots"),    QStringLiteral("Line"),  QStringLiteral("Flourish"),
};

namespace {

// Serves both indent lists, whose index is cast to TEpubIndent.
const QStringList IndentItems = {QStringLiteral("As written"), QStringLiteral("Flush left"),
                                 QStringLiteral("Indented")};

// A card showing how a chapter opening looks in one design.
class TDesignSample : public QWidget
{
public:
    TDesignSample(TBookDesignForm *form, int design)
        : QWidget(form)
        , FForm(form)
        , FDesign(design)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        FForm->PaintSample(painter, FDesign);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // With fromButton false, PickStyle ignores the checked argument.
        if (event->button() == Qt::LeftButton)
            FForm->PickStyle(FDesign, false, false);
    }

private:
    TBookDesignForm *FForm;
    int FDesign;
};

QComboBox *MakeList(QWidget *parent, const QString &caption, int top, const QStringList &items, int current)
{
    auto *label = new QLabel(caption, parent);
    label->setGeometry(16, top + 5, 128, 22);
    auto *list = new QComboBox(parent);
    list->setGeometry(148, top, 132, 30);
    list->addItems(items);
    list->setCurrentIndex(current);
    label->setBuddy(list);
    return list;
}

QString PlaceholderPage()
{
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                          "<p>Chapter preview unavailable.</p></body></html>");
}

} // namespace

// Compares the same four fields that ChooseBookDesign copies back. A further design field has to
// be added in both places, or a change to it is lost.
bool DesignChanged(const TNvEpubOptions &before, const TNvEpubOptions &after)
{
    return before.Design != after.Design || before.Ornament != after.Ornament || before.DropCaps != after.DropCaps
           || !SameParagraphs(before.Paragraphs, after.Paragraphs);
}

TBookDesignForm::TBookDesignForm(QWidget *owner)
    : QDialog(owner)
{
}

// Runs while HostPanel and the other child widgets still exist, as Qt deletes children only in the
// base destructor. WebView is still null if no preview was ever attached.
TBookDesignForm::~TBookDesignForm() { DetachPreview(WebView); }

// Keeps a pointer to the project, which must therefore outlive the form, but copies the options.
// Signals are connected only after their controls have their starting values, so that filling the
// window neither edits the options nor renders a page.
void TBookDesignForm::Initialise(const TNvProject &project, const TNvEpubOptions &options)
{
    Project = &project;
    Options = options;
    Writable = !project.WriteBlocked();

    setWindowTitle(QStringLiteral("Book Design"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    // Must come before the first PlaceAnchored, which measures margins against the current size.
    // At 860 by 600 the preview panel gets a right margin of 18 and a bottom margin of 60.
    resize(860, 600);
    setMinimumSize(710, 600);

    auto *styleLabel = new QLabel(QStringLiteral("Book style"), this);
    styleLabel->setGeometry(20, 22, 110, 22);
    SectionText(styleLabel);
    DropCapsCheck = new QCheckBox(QStringLiteral("Drop capitals"), this);
    DropCapsCheck->setGeometry(138, 18, 142, 25);
    DropCapsCheck->setChecked(Options.DropCaps);
    DropCapsCheck->setToolTip(QStringLiteral("Skip blank and fully italicised paragraphs at the start of each chapter."));

    for (int i = 0; i < 6; ++i) {
        // Radio buttons with the same parent exclude each other by default, so no button group is
        // needed.
        auto *radio = new QRadioButton(BookDesignNames[i], this);
        radio->setGeometry(16, 60 + 62 * i, 152, 28);
        radio->setChecked(int(Options.Design) == i);
        radio->setEnabled(Writable);
        StyleButtons[i] = radio;
        auto *sample = new TDesignSample(this, i);
        sample->setGeometry(172, 46 + 62 * i, 104, 58);
        if (Writable)
            sample->setCursor(Qt::PointingHandCursor);
        Samples[i] = sample;
    }
    // Only now, so that the initial check is no choice.
    for (int i = 0; i < 6; ++i)
        connect(StyleButtons[i], &QRadioButton::toggled, this, [this, i](bool on) { PickStyle(i, true, on); });

    ParagraphsList = MakeList(this, QStringLiteral("Paragraphs"), 420,
                              {QStringLiteral("Indented"), QStringLiteral("Spaced")},
                              Options.Paragraphs.Spaced ? 1 : 0);
    ChapterOpeningList = MakeList(this, QStringLiteral("Chapter opening"), 454, IndentItems,
                                  int(Options.Paragraphs.ChapterStart));
    QStringList ornaments;
    for (const QString &name : OrnamentNames)
        ornaments << name;
    SceneBreakList = MakeList(this, QStringLiteral("Scene break"), 488, ornaments, int(Options.Ornament));
    AfterBreakList = MakeList(this, QStringLiteral("After scene break"), 522, IndentItems,
                              int(Options.Paragraphs.AfterBreak));
    for (QComboBox *list : {ParagraphsList, ChapterOpeningList, SceneBreakList, AfterBreakList})
        connect(list, &QComboBox::currentIndexChanged, this, [this] { ChangeLayout(); });

    SetAvailability();
    connect(DropCapsCheck, &QCheckBox::toggled, this, [this] { ChangeLayout(); });

    PreviousButton = new QPushButton(QStringLiteral("Previous"), this);
    PreviousButton->setGeometry(296, 12, 94, 32);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would press the
    // focused one. Turning this off leaves Enter to the Done button.
    PreviousButton->setAutoDefault(false);
    connect(PreviousButton, &QPushButton::clicked, this, [this] { MoveChapter(-1); });
    ChapterChooser = new QComboBox(this);
    PlaceAnchored(ChapterChooser, 396, 14, 356, 30, akLeft | akTop | akRight);
    // The chooser and ChapterNodes grow together, so one index serves both. Nodes that are not
    // chapters, or that the export settings leave out, are skipped in both.
    for (int i = 0; i < project.GetChapterCount(); ++i) {
        const TNvNode *node = project.GetChapter(i);
        if (node->Kind != nkChapter || !(Options.Docx.ExportAll || SelectedForExport(node, Options.Docx)))
            continue;
        ChapterChooser->addItem(node->Title);
        ChapterNodes << node;
    }
    ChapterChooser->setCurrentIndex(ChapterNodes.isEmpty() ? -1 : 0);
    // Connected after the filling because the first item added already moves the index from -1 to
    // 0.
    connect(ChapterChooser, &QComboBox::currentIndexChanged, this, [this] { RefreshPreview(); });
    NextButton = new QPushButton(QStringLiteral("Next"), this);
    PlaceAnchored(NextButton, 758, 12, 86, 32, akTop | akRight);
    NextButton->setAutoDefault(false);
    connect(NextButton, &QPushButton::clicked, this, [this] { MoveChapter(1); });

    HostPanel = new QLabel(this);
    HostPanel->setAlignment(Qt::AlignCenter);
    HostPanel->setWordWrap(true);
    PlaceAnchored(HostPanel, 296, 54, 546, 486, akAll);

    DetailLabel = new QLabel(this);
    DetailText(DetailLabel);
    DetailLabel->setWordWrap(true);
    DetailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PlaceAnchored(DetailLabel, 18, 554, 440, 40, akLeft | akBottom);

    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    PlaceAnchored(CancelButton, 636, 552, 100, 32, akRight | akBottom);
    CancelButton->setAutoDefault(false);
    // On a locked book only the one button remains, labelled Close. It still accepts the dialog,
    // which is why ChooseBookDesign tests Writable as well as the result.
    CancelButton->setVisible(Writable);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    DoneButton = new QPushButton(Writable ? QStringLiteral("Done") : QStringLiteral("Close"), this);
    PlaceAnchored(DoneButton, 742, 552, 100, 32, akRight | akBottom);
    DoneButton->setDefault(true);
    connect(DoneButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TBookDesignForm::SetAvailability()
{
    const bool paragraphs = Writable;
    // The indent choices apply only to paragraphs that are not spaced. The disabled lists keep
    // their index, so going to Spaced and back restores the earlier choice.
    const bool opening = paragraphs && !Options.Paragraphs.Spaced;
    ParagraphsList->setEnabled(paragraphs);
    ChapterOpeningList->setEnabled(opening);
    AfterBreakList->setEnabled(opening);
    SceneBreakList->setEnabled(paragraphs);
    DropCapsCheck->setEnabled(paragraphs);
}

// Reads every control again instead of only the one that changed, so a single slot serves all of
// them.
void TBookDesignForm::ChangeLayout()
{
    if (!Writable)
        return;
    // A list without a selection has index -1, which must not be cast to an enum and stored.
    for (const QComboBox *list : {ParagraphsList, ChapterOpeningList, SceneBreakList, AfterBreakList})
        if (list->currentIndex() < 0)
            return;
    Options.DropCaps = DropCapsCheck->isChecked();
    Options.Ornament = TEpubOrnament(SceneBreakList->currentIndex());
    Options.Paragraphs.Spaced = ParagraphsList->currentIndex() == 1;
    Options.Paragraphs.ChapterStart = TEpubIndent(ChapterOpeningList->currentIndex());
    Options.Paragraphs.AfterBreak = TEpubIndent(AfterBreakList->currentIndex());
    // Follows the assignments because it reads the new Spaced value from Options.
    SetAvailability();
    RefreshPreview();
}

// Changing the radio selection sends two signals, one for the button going off and one for the
// button going on; only the second counts. Choosing the current design again does nothing.
void TBookDesignForm::PickStyle(int design, bool fromButton, bool checked)
{
    if (!Writable || (fromButton && !checked) || design == int(Options.Design) || design < 0 || design > 5)
        return;
    // Stored before the button is checked, since setChecked calls back into this method. Clicking
    // sample 2 while design 0 is set stores 2 and checks button 2; the nested call then finds 2
    // already current and returns.
    Options.Design = TBookDesign(design);
    if (!StyleButtons[design]->isChecked())
        StyleButtons[design]->setChecked(true);
    update();
    // The highlighted frame depends on Options.Design, so both the old and the new card need
    // repainting.
    for (QWidget *sample : Samples)
        sample->update();
    RefreshPreview();
}

void TBookDesignForm::PaintSample(QPainter &painter, int design) const
{
    // Matches the size Initialise gives each sample; all positions below are fixed within it.
    const QRect box(0, 0, 104, 58);
    painter.fillRect(box, Qt::white);
    painter.setPen(design == int(Options.Design) ? palette().color(QPalette::Highlight) : QColor(0xC0, 0xC0, 0xC0));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, so
    // without the adjustment the right and bottom edges would be cut off.
    painter.drawRect(box.adjusted(0, 0, -1, -1));

    QFont font(design == 1 || design == 3 || design == 5 ? QStringLiteral("Helvetica")
                                                         : QStringLiteral("Times New Roman"));
    font.setPointSize(design == 3 ? 8 : design == 5 ? 12 : 10);
    font.setBold(design != 2 && design != 3);
    font.setItalic(design == 2);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString title = QStringLiteral("Chapter 1");
    const int width = painter.fontMetrics().horizontalAdvance(title);
    // Design 1 starts at the left, design 5 ends 9 pixels from the right edge, and the others are
    // centred. A title 50 wide starts at 9, 45 or 27.
    const int x = design == 1 ? 9 : design == 5 ? box.width() - 9 - width : (box.width() - width) / 2;
    // drawText takes the baseline, so the ascent is added to put the top of the text at 6.
    painter.drawText(x, 6 + painter.fontMetrics().ascent(), title);

    if (design == 2)
        painter.drawLine(34, 25, 70, 25);
    else if (design == 5)
        painter.fillRect(QRect(10, 25, 85, 2), Qt::black);
    else if (design == 4) {
        QFont small(QStringLiteral("Times New Roman"));
        small.setPointSize(8);
        painter.setFont(small);
        const QString ornament = QStringLiteral("\u2014 \u25C6 \u2014");
        const int w = painter.fontMetrics().horizontalAdvance(ornament);
        painter.drawText((box.width() - w) / 2, 21 + painter.fontMetrics().ascent(), ornament);
    }

    painter.setPen(QColor(0xC0, 0xC0, 0xC0));
    painter.drawLine(10, 36, 94, 36);
    painter.drawLine(10, 42, 94, 42);
    painter.drawLine(10, 48, 68, 48);
}

// Steps past either end are ignored. With an empty chooser the index is -1, so a step of 1 gives
// 0, which is not below the count of 0.
void TBookDesignForm::MoveChapter(int delta)
{
    const int i = ChapterChooser->currentIndex() + delta;
    if (i < 0 || i >= ChapterChooser->count())
        return;
    ChapterChooser->setCurrentIndex(i);  // refreshes the preview
}

void TBookDesignForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and need no new preview.
    if (!event->spontaneous())
        OpenPreview();
}

void TBookDesignForm::OpenPreview()
{
    // A view is attached only if there is a chapter to show and none is attached yet, so showing
    // the window again merely refreshes it.
    if (!WebView && ChapterChooser->count() > 0)
        WebView = AttachPreview(HostPanel, [this] {
            DetachPreview(WebView);
            RefreshPreview();
        });
    RefreshPreview();
}

void TBookDesignForm::RefreshPreview()
{
    const int index = ChapterChooser->currentIndex();
    // With three chapters, index 0 enables only Next, 1 enables both and 2 only Previous; at -1
    // both are off.
    PreviousButton->setEnabled(index > 0);
    NextButton->setEnabled(index >= 0 && index < ChapterChooser->count() - 1);

    // Set before rendering, so that an error below can replace the text and the next successful
    // refresh removes that error again.
    if (!Writable)
        DetailLabel->setText(QStringLiteral("This book is locked. Preview only."));
    else if (Options.Design == bdDecorative && Options.Ornament == eoDefault && !Options.Docx.SceneBreakText.isEmpty())
        DetailLabel->setText(QStringLiteral("Decorative uses diamonds for EPUB scene breaks."));
    else
        DetailLabel->setText(QStringLiteral("The appearance may vary with the reading app and reader settings."));

    if (index < 0 || index >= ChapterNodes.size()) {
        HostPanel->setText(QStringLiteral("Select a chapter in Export to see a preview."));
        return;
    }
    if (!WebView) {
        HostPanel->setText(ChapterPreviewUnavailable);
        return;
    }
    HostPanel->clear();
    // Building the page and loading it can both throw. Either way the error goes to DetailLabel
    // and the placeholder replaces the page of the previous selection.
    try {
        LastPage = PreviewChapter(*Project, Options, ChapterNodes[index]);
        LoadPreview(WebView, LastPage);
    } catch (const std::exception &e) {
        DetailLabel->setText(ErrorText(e));
        LastPage = PlaceholderPage();
        // Loading the placeholder can fail as well. The first error is already displayed, and an
        // exception must not escape into Qt's event handling, so this one is dropped.
        try {
            LoadPreview(WebView, LastPage);
        } catch (const std::exception &) {
        }
    }
}

bool ChooseBookDesign(QWidget *owner, const TNvProject &project, TNvEpubOptions &options)
{
    auto form = std::make_unique<TBookDesignForm>(owner);
    StyleDialog(form.get());
    form->Initialise(project, options);
    const bool done = form->exec() == QDialog::Accepted;
    // WriteBlocked is asked again because the answer may have changed while the window was open.
    if (!done || !form->Writable || project.WriteBlocked() || !DesignChanged(options, form->Options))
        return false;
    // Copied field by field, so the remaining options of the caller stay untouched.
    options.Design = form->Options.Design;
    options.Ornament = form->Options.Ornament;
    options.DropCaps = form->Options.DropCaps;
    options.Paragraphs = form->Options.Paragraphs;
    return true;
}
