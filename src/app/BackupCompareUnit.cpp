/*
 * Shows a scene beside its text in a chosen backup and, if the user agrees, puts the backup's text
 * back. The form lists the book's snapshots and opens on the first that differs from the scene.
 * Choosing another runs ChoiceChange, which reads that snapshot into BackupText, and then
 * ShowTexts, which compares and fills both sides. HasBackupText tells whether BackupText may be
 * used. The form itself changes nothing in the book: CompareSceneWithBackup runs it, asks for
 * confirmation, has a backup made and only then sets the text.
 */
#include "BackupCompareUnit.h"

#include "DialogStyle.h"
#include "MacDisplay.h"
#include "Numbers.h"
#include "ZadadazeruMemo.h"
#include "nvBackup.h"
#include "nvMarkup.h"
#include "nvProject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using namespace nvBackupScene;

namespace {

// Limits how many snapshots the constructor reads in search of one that differs, so a long list
// does not hold up the opening.
const int NewestLooked = 50;

// A panel that lays out its children by hand whenever it changes size.
class TResizePanel : public QWidget
{
public:
    using QWidget::QWidget;
    // May be left empty; the panel then resizes like a plain widget.
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        if (OnResize)
            OnResize();
    }
};

QLabel *WrappedLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    // Titles are the writer's own text: no markup, no mnemonics.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Fills one side between BeginUpdateStyle and EndUpdateStyle, which must stay paired. The
// highlights belong to this very text, so both are replaced together; an empty list goes with a
// side that has nothing marked.
void FillComparisonSide(TZadadazeruMemo *memo, const QString &text, const QList<bool> &highlights)
{
    memo->BeginUpdateStyle();
    memo->SetComparisonHighlights(highlights);
    if (DisplayAvailable())
        memo->SetText(text);
    else
        memo->SetText(PlainTextOf(text, 0, int(text.size()) - SurrogatesIn(text)));
    memo->SetSelStart(0);
    memo->SetSelLength(0);
    memo->EndUpdateStyle();
}

// ComparisonText returns the text to show and fills highlights in the same call. With onlyDiffer
// the shown text can be shorter than lines, so the marks cannot be passed on as highlights
// directly.
void MarkDifferingLines(TZadadazeruMemo *memo, const QStringList &lines, const TParaMarks &marks, bool onlyDiffer)
{
    QList<bool> highlights;
    const QString text = ComparisonText(lines, marks, onlyDiffer, highlights);
    FillComparisonSide(memo, text, highlights);
}

} // namespace

// "Chapter 3 / Scene 2" for a scene directly in a chapter, the bare title under any other parent,
// and empty text for null.
QString SceneCaption(const TNvNode *scene)
{
    if (!scene)
        return QString();
    const TNvNode *parent = scene->Parent();
    if (parent && parent->Kind == nkChapter)
        return parent->Title + QStringLiteral(" / ") + scene->Title;
    return scene->Title;
}

// Counts the places where a blank, or the start of the text, is followed by a non-blank. "one
// two" gives 2, since the second space changes nothing, and a dash standing between spaces counts
// as a word.
int CountPlainWords(const QString &text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool blank = c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
            || c == QLatin1Char('\n');
        if (!blank && !inWord)
            ++words;
        inWord = !blank;
    }
    return words;
}

// The locale is fixed, so day and month names come out in English whatever the system's language.
// A path whose time cannot be read shows as its file name; without a slash lastIndexOf gives -1
// and the whole path is kept.
QString BackupDateText(const QString &path, const QString &base)
{
    QDateTime time;
    if (TryParseSnapshotTime(path, base, time))
        return QLocale(QLocale::English, QLocale::UnitedKingdom)
            .toString(time, QStringLiteral("dddd d MMMM yyyy 'at' hh:mm:ss"));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.mid(slash + 1);
}

// Builds the widgets, lists the snapshots, picks the one to open on and shows it. Project, scene
// and editor may each be null: without an editor the form has no parent window and the memos keep
// their own look.
TCompareForm::TCompareForm(TNvProject *project, TNvNode *scene, const QString &backupFolder,
                           TZadadazeruMemo *editor)
    : QDialog(editor ? editor->window() : nullptr)
    , Project(project)
    , Scene(scene)
{
    StyleDialog(this);
    setWindowTitle(QStringLiteral("Compare Scene with Backup"));
    resize(980, 620);
    setMinimumSize(780, 365);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);

    auto *top = new QWidget(this);
    StylePanel(top);
    top->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(16, 12, 16, 8);
    topLayout->setSpacing(0);
    IntroLabel = WrappedLabel(top);
    IntroLabel->setText(QStringLiteral("\u201C") + SceneCaption(scene)
                        + QStringLiteral("\u201D, compared with the same scene in the backup made on:"));
    topLayout->addWidget(IntroLabel);
    topLayout->addSpacing(4);
    auto *row = new QWidget(top);
    StylePanel(row);
    row->setFixedHeight(30);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    Choice = new QComboBox(row);
    Choice->setEditable(false);
    Choice->setMaximumWidth(420);
    Choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rowLayout->addWidget(Choice, 1);
    rowLayout->addStretch(0);
    rowLayout->addSpacing(16);
    OnlyDiffer = new QCheckBox(QStringLiteral("Show only the paragraphs that differ"), row);
    rowLayout->addWidget(OnlyDiffer);
    topLayout->addWidget(row);
    topLayout->addSpacing(5);
    StatusLabel = WrappedLabel(top);
    topLayout->addWidget(StatusLabel);
    form->addWidget(top);

    auto *texts = new TResizePanel(this);
    TextsPanel = texts;
    StylePanel(TextsPanel);
    BackupLabel = new QLabel(QStringLiteral("In the backup"), TextsPanel);
    NowLabel = new QLabel(QStringLiteral("Now"), TextsPanel);
    SectionText(BackupLabel);
    SectionText(NowLabel);
    // Both memos are created as children of TextsPanel, so the panel has to exist by now.
    BackupMemo = MakeCompareMemo(editor);
    NowMemo = MakeCompareMemo(editor);
    form->addWidget(TextsPanel, 1);

    auto *bottom = new QWidget(this);
    StylePanel(bottom);
    bottom->setFixedHeight(48);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 8, 8, 8);
    bottomLayout->setSpacing(8);
    bottomLayout->addStretch(1);
    RestoreButton = new QPushButton(QStringLiteral("Restore Backup Version..."), bottom);
    RestoreButton->setFixedSize(200, 32);
    CloseButton = new QPushButton(QStringLiteral("Close"), bottom);
    CloseButton->setFixedSize(100, 32);
    // Return must not start a restore; Escape closes (the dialog's reject).
    for (QPushButton *b : {RestoreButton, CloseButton}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        bottomLayout->addWidget(b);
    }
    form->addWidget(bottom);
    // Only closes the form with Accepted; the restoring is done by CompareSceneWithBackup.
    connect(RestoreButton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    // Set once the labels and memos exist, because TextsResize uses all four. The direct call
    // after it places them for the first time.
    texts->OnResize = [this] { TextsResize(); };
    TextsResize();

    // An unsaved book has no backups; another book that shares the folder's
    // name never shows its snapshots here.
    if (project && !project->Folder.isEmpty())
        ListSnapshots(backupFolder, ProjectBaseName(project->Folder), Snapshots, project->Folder);
    const QString base = project ? ProjectBaseName(project->Folder) : QString();
    // One entry per snapshot in the same order, so an index in Choice is also an index in
    // Snapshots. ChoiceChange relies on this.
    for (const QString &path : std::as_const(Snapshots))
        Choice->addItem(BackupDateText(path, base));

    if (Choice->count() > 0) {
        // The first snapshot stays chosen when none of those looked at differs or the scene is too
        // long to compare.
        int chosen = 0;
        const QString now = scene ? scene->Text() : QString();
        const bool nowComparable = SceneLineCount(now) <= MaxComparedParagraphs;
        const int looked = std::min(int(Snapshots.size()), NewestLooked);
        for (int i = 0; i < looked; ++i) {
            QString text;
            // The cheap tests come first, and the paragraph limit is checked before CountDiffering
            // gets the text. If snapshots 0 and 1 equal the scene and 2 differs, the loop stops
            // with chosen = 2.
            if (scene && nowComparable && ReadSceneFromBackup(Snapshots.at(i), scene->Id, text)
                && SceneLineCount(text) <= MaxComparedParagraphs && CountDiffering(text, now) > 0) {
                chosen = i;
                break;
            }
        }
        Choice->setCurrentIndex(chosen);
    }
    // Connected only after the list is filled and the index set, since both would emit the signal
    // and read backups needlessly. The single call below does the first display.
    connect(Choice, &QComboBox::currentIndexChanged, this, [this] { ChoiceChange(); });
    connect(OnlyDiffer, &QCheckBox::clicked, this, [this] { OnlyDifferClick(); });
    ChoiceChange();
}

TCompareForm::~TCompareForm() = default;

// Makes a read-only memo that looks like the editor, taking over its font, background colour,
// indents and line spacing, so that both sides read like the scene being written.
TZadadazeruMemo *TCompareForm::MakeCompareMemo(TZadadazeruMemo *editor)
{
    auto *memo = new TZadadazeruMemo(TextsPanel);
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setLineWrapMode(QTextEdit::WidgetWidth);
    memo->BeginUpdateStyle();
    if (editor) {
        memo->setFont(editor->font());
        QPalette pal = memo->palette();
        pal.setColor(QPalette::Base, editor->palette().color(QPalette::Base));
        memo->setPalette(pal);
        memo->SetFirstLineIndent(editor->FirstLineIndent());
        memo->SetBlockIndent(editor->BlockIndent());
        memo->SetLineSpacing(editor->LineSpacing());
    }
    if (Project)
        memo->SetHeadingScales(Project->HeadingScales);
    memo->SetFormatted(true);
    // Markup is shown as formatting with its marks hidden, and moving the cursor into a passage
    // does not reveal them.
    memo->SetShowMarks(false);
    memo->SetRevealAtCursor(false);
    memo->EndUpdateStyle();
    return memo;
}

void TCompareForm::TextsResize()
{
    // The 48 pixels are three gaps of 16: left, middle and right. A panel 980 wide gives columns
    // of 466, at 16 to 482 and 498 to 964. The floor of 50 keeps the sizes positive in a very
    // small panel.
    const int w = std::max(50, (TextsPanel->width() - 48) / 2);
    // 22 pixels for the heading above the memo and 4 left free below it.
    const int h = std::max(50, TextsPanel->height() - 26);
    BackupLabel->setGeometry(16, 0, w, 20);
    NowLabel->setGeometry(w + 32, 0, w, 20);
    BackupMemo->setGeometry(16, 22, w, h);
    NowMemo->setGeometry(w + 32, 22, w, h);
}

// Reads the chosen snapshot and redraws. An empty list has index -1 and takes the first branch,
// which leaves BackupText as it was, so HasBackupText has to be checked before the text is used.
void TCompareForm::ChoiceChange()
{
    const int index = Choice->currentIndex();
    if (index < 0 || index >= Snapshots.size() || !Scene) {
        HasBackupText = false;
    } else {
        BackupText.clear();
        HasBackupText = ReadSceneFromBackup(Snapshots.at(index), Scene->Id, BackupText);
    }
    ShowTexts();
}

// The filter changes only what is shown, so the backup is not read again.
void TCompareForm::OnlyDifferClick() { ShowTexts(); }

// Settles the status line, both sides and the Restore button together. Each early return goes
// through showSceneAlone, which disables the button, so no restore can start without a finished
// comparison.
void TCompareForm::ShowTexts()
{
    const QString now = Scene ? Scene->Text() : QString();
    // Nothing to set beside the scene: only its present text shows.
    const auto showSceneAlone = [&](const QString &status) {
        StatusLabel->setText(status);
        FillComparisonSide(BackupMemo, QString(), {});
        FillComparisonSide(NowMemo, now, {});
        RestoreButton->setEnabled(false);
    };
    // An empty list also leaves HasBackupText false, so the count is looked at again to choose
    // between the two messages.
    if (Choice->count() == 0 || !HasBackupText) {
        showSceneAlone(Choice->count() == 0
                           ? QStringLiteral("There are no backups of this book yet. Use File > Back Up Now to make one.")
                           : QStringLiteral("This scene is not in that backup: it was added after the backup was made."));
        return;
    }
    const qsizetype backupParagraphs = SceneLineCount(BackupText);
    const qsizetype nowParagraphs = SceneLineCount(now);
    // Tested before the texts are split and compared. A side with exactly MaxComparedParagraphs is
    // still compared; one more on either side is too many.
    if (backupParagraphs > MaxComparedParagraphs || nowParagraphs > MaxComparedParagraphs) {
        showSceneAlone(QStringLiteral("This scene is too long to compare: the backup has %1 paragraphs and the scene "
                                      "now has %2, and at most %3 on either side can be compared.")
                           .arg(FormatCount(backupParagraphs), FormatCount(nowParagraphs),
                                FormatCount(MaxComparedParagraphs)));
        return;
    }
    const QStringList oldLines = SceneLines(BackupText);
    const QStringList newLines = SceneLines(now);
    TParaMarks oldMarks, newMarks;
    // Fills one set of marks for each side and returns the number of differing paragraphs, which
    // decides the status text and the button.
    const int differing = CompareParagraphs(oldLines, newLines, oldMarks, newMarks);
    // Affects only the lines shown. The differing count and the word counts still cover the whole
    // texts.
    const bool only = OnlyDiffer->isChecked();
    MarkDifferingLines(BackupMemo, oldLines, oldMarks, only);
    MarkDifferingLines(NowMemo, newLines, newMarks, only);
    const int nowWords = CountPlainWords(now);
    if (differing > 0)
        StatusLabel->setText(QStringLiteral("The backup has %1 words; the scene now has %2. %3 %4 differ.")
                                 .arg(CountPlainWords(BackupText))
                                 .arg(nowWords)
                                 .arg(differing)
                                 .arg(differing == 1 ? QStringLiteral("paragraph") : QStringLiteral("paragraphs")));
    else
        StatusLabel->setText(
            QStringLiteral("No differences: the backup has the same text as the scene now (%1 words).").arg(nowWords));
    // Restoring needs at least one difference and a project that currently accepts changes.
    RestoreButton->setEnabled(differing >= 1 && Project && !Project->WriteBlocked());
}

// Returns true only when the scene's text was replaced. A wrong kind of node, a closed form, a
// refused confirmation, a failed backup or blocked writing all return false with the text
// untouched.
bool CompareSceneWithBackup(TNvProject *project, TNvNode *scene, const QString &backupFolder,
                            const TBackupNow &backUpNow, TZadadazeruMemo *editor)
{
    if (!project || !scene || scene->Kind != nkScene)
        return false;
    // Lives on the stack until the function ends, so its BackupText and Choice can still be read
    // after exec returns.
    TCompareForm form(project, scene, backupFolder, editor);
    // Writing is checked again here, because the project's state may have changed since the button
    // was enabled.
    if (form.exec() != QDialog::Accepted || !form.HasBackupText || project->WriteBlocked())
        return false;

    QMessageBox confirm(QMessageBox::Question, form.windowTitle(),
                        QStringLiteral("Replace the text of \u201C") + SceneCaption(scene)
                            + QStringLiteral("\u201D with the backup version from ") + form.Choice->currentText()
                            + QStringLiteral("?\n\nA backup of the book as it is now is made first, so nothing is lost."),
                        QMessageBox::Yes | QMessageBox::No, form.parentWidget());
    // The message contains the scene's title, which must not be read as markup.
    confirm.setTextFormat(Qt::PlainText);
    confirm.setDefaultButton(QMessageBox::Yes);
    confirm.setEscapeButton(QMessageBox::No);
    if (confirm.exec() != QMessageBox::Yes)
        return false;

    // A callback that returns false stops the restore before the scene is touched. An empty
    // callback is skipped.
    if (backUpNow && !backUpNow(false))
        return false;
    // The fresh backup checks the book against the disk, which may have
    // suspended saving; the text would then not be taken.
    if (project->WriteBlocked())
        return false;
    // Uses the text read when the snapshot was chosen, so the scene gets what the form compared
    // even though a new backup has been made since.
    scene->SetText(form.BackupText);
    return true;
}
