/*
 * Builds the Settings window once, then moves values between its controls, the application
 * settings and the open book on each run. The constructor lays out five tabs at fixed pixel
 * positions and leaves the lists empty. Execute calls Fill, runs the dialog and, after OK, calls
 * Store; Fill has to come first, because it loads the lists and sets HasBook, which decides
 * whether StoreBook touches the book. A list row stands for the entry at the same index in an
 * array of choices, and Store skips a row beyond that array, so an unlisted value shown in an
 * extra row is kept. Controls outlive a run, so Fill must reset what the last one left.
 */
#include "PrefsUnit.h"

#include "Canvas.h"
#include "DialogBoxes.h"
#include "DialogStyle.h"
#include "Exceptions.h"
#include "MacOpenBook.h"
#include "MacWriting.h"
#include "PlatformWords.h"
#include "SceneBreakChoice.h"
#include "nvHistory.h"
#include "nvProject.h"
#include "nvSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>

#include <algorithm>

TPrefsForm *PrefsForm = nullptr;

namespace {

constexpr int GroupLeft = 12;
constexpr int GroupWidth = 512;
constexpr int RowHeight = 26;
constexpr int HeadingHeight = 20;

// The heading label is handed back through the reference, so the caller's member is set by the
// same call that returns the group. Children are placed relative to the group, and their top has
// to leave room for the 20 pixel heading.
QWidget *Group(QWidget *page, int top, int height, const QString &heading, QLabel *&headingLabel)
{
    auto *group = new QWidget(page);
    group->setGeometry(GroupLeft, top, GroupWidth, height);
    headingLabel = new QLabel(heading, group);
    // Plain text stops Qt from reading markup in a heading; the book tab puts the book's title
    // here, and a title holding "<b>" must show as typed.
    headingLabel->setTextFormat(Qt::PlainText);
    headingLabel->setGeometry(0, 0, GroupWidth, HeadingHeight);
    return group;
}

// A negative width asks for the label's own size hint, which suits a caption standing alone. Pass
// a real width where a control follows on the same row, or where the text is changed later, since
// the geometry is not worked out again.
QLabel *Label(QWidget *parent, const QString &text, int left, int top, int width = -1, int height = 20)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (width < 0)
        width = label->sizeHint().width();
    label->setGeometry(left, top, width, height);
    return label;
}

// A remark over several lines.
QLabel *Remark(QWidget *parent, const QString &text, int left, int top, int width, int height)
{
    QLabel *label = Label(parent, text, left, top, width, height);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Not editable, so a user can only pick an existing row, and Store can rely on the row index
// instead of parsing text.
QComboBox *List(QWidget *parent, int left, int top, int width)
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(false);
    combo->setGeometry(left, top, width, RowHeight);
    return combo;
}

QCheckBox *Check(QWidget *parent, const QString &text, int left, int top, int width = GroupWidth)
{
    auto *check = new QCheckBox(text, parent);
    check->setGeometry(left, top, width, 22);
    return check;
}

QPushButton *Button(QWidget *parent, const QString &text, int left, int top, int width, int height = 28)
{
    auto *button = new QPushButton(text, parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // whichever one has the focus. Turning it off leaves Enter to the OK button, which the
    // constructor makes the default.
    button->setAutoDefault(false);
    button->setGeometry(left, top, width, height);
    return button;
}

QSpinBox *Spin(QWidget *parent, int left, int top, int width, int low, int high, int value)
{
    auto *spin = new QSpinBox(parent);
    spin->setGeometry(left, top, width, RowHeight);
    // The range goes in before the value, because a spin box clamps to the range it has at the
    // time: with Qt's initial 0 to 99, a heading scale of 150 would be cut to 99.
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

// Fills a list on the first run only. Later runs keep the rows, including a font name FillBook has
// inserted, so a list whose rows must be renewed needs more than this.
void FillOnce(QComboBox *combo, const QStringList &items)
{
    if (combo->count() == 0)
        combo->addItems(items);
}

// Turns a stored value into its list row, or -1 when it is not among the choices. In
// LineSpacingChoices, for example, 125 gives 3 and 130 gives -1. Callers must handle -1
// themselves; each picks its own fallback.
template <std::size_t N>
int IndexOf(const std::array<int, N> &values, int value)
{
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? -1 : int(it - values.begin());
}

QStringList SortedFontFamilies()
{
    QStringList families = QFontDatabase::families();
    families.removeDuplicates();
    std::sort(families.begin(), families.end(), [](const QString &a, const QString &b) {
        // Case is ignored first so that "arial" sorts beside "Arial"; names that differ only in
        // case fall back to an exact comparison, which gives them a fixed order. FillBook's
        // insertion relies on this case-blind order.
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return families;
}

} // namespace

// Zero means no idle closing. The two whole-hour values get wording of their own and everything
// else is counted in minutes, so 90 gives "90 minutes".
QString IdleCloseCaption(int minutes)
{
    if (minutes == 0)
        return QStringLiteral("Never");
    if (minutes == 60)
        return QStringLiteral("1 hour");
    if (minutes == 120)
        return QStringLiteral("2 hours");
    return QString::number(minutes) + QStringLiteral(" minutes");
}

// Zero stands for no limit, not for keeping none. Fill also calls this for a count outside the
// choices, so it has to cope with values beyond the listed ones.
QString BackupLimitCaption(int count)
{
    if (count == 0)
        return QStringLiteral("All backups (no limit)");
    return QString::number(count) + QStringLiteral(" backups of each book");
}

// Meant for morning hours: 4 gives "4 am", and nothing here turns 13 into an afternoon hour.
// FillLists asks for 0 to 6.
QString DayStartCaption(int hour)
{
    if (hour == 0)
        return QStringLiteral("Midnight");
    return QString::number(hour) + QStringLiteral(" am");
}

QString PercentCaption(int percent)
{
    return QString::number(percent) + QLatin1Char('%');
}

// Creates every control except the scene break edit box and its helper, which wait for the first
// book. No settings are read here, so the window shows nothing meaningful until Fill has run.
TPrefsForm::TPrefsForm(QWidget *owner)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The fixed layout adds up to this size: 12 + 544 + 12 across, and the OK button ends at 440 +
    // 116 = 556, in line with the tabs. Moving a page or button means checking these sums again.
    setFixedSize(568, 510);

    Pages = new QTabWidget(this);
    Pages->setGeometry(12, 12, 544, 446);
    const QString names[] = {QStringLiteral("General"), QStringLiteral("History"), QStringLiteral("This book"),
                             QStringLiteral("Appearance"), QStringLiteral("Writing aids")};
    QWidget *pages[5];
    for (int i = 0; i < 5; ++i) {
        // Made without a parent because addTab takes the page over. The order of names must match
        // the Build calls below, which find their page by index.
        pages[i] = new QWidget;
        Pages->addTab(pages[i], names[i]);
    }
    BuildGeneral(pages[0]);
    BuildHistory(pages[1]);
    BuildBook(pages[2]);
    BuildAppearance(pages[3]);
    BuildWriting(pages[4]);
    Pages->setCurrentIndex(0);

    CancelButton = Button(this, QStringLiteral("Cancel"), 316, 470, 116, 30);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    OKButton = Button(this, QStringLiteral("OK"), 440, 470, 116, 30);
    // Enter now accepts the dialog, while Escape and the close button reject it like Cancel,
    // leaving the settings as they were.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // One folder dialog is kept for the life of the window and reused by ChooseFolderButtonClick.
    FolderDialog = new QFileDialog(this, QStringLiteral("Choose a folder for backups"));
    // Set before the other properties, since choosing between the native and the Qt dialog
    // afterwards may not carry them over.
    FolderDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    FolderDialog->setFileMode(QFileDialog::Directory);
    // Takes effect only in Directory mode, which is why the file mode is set first.
    FolderDialog->setOption(QFileDialog::ShowDirsOnly, true);
}

// Positions inside a group count from the group's own corner. The three groups stack at 12, 88 and
// 304 with 12 pixels between them: 88 + 204 + 12 = 304, for example.
void TPrefsForm::BuildGeneral(QWidget *page)
{
    SavingGroup = Group(page, 12, 64, QStringLiteral("Saving"), SavingHeading);
    IdleCloseLabel1 = Label(SavingGroup, QStringLiteral("Close Amblet after"), 0, 32, 130);
    IdleCloseCombo = List(SavingGroup, 136, 29, 120);
    IdleCloseLabel2 = Label(SavingGroup, QStringLiteral("of inactivity"), 264, 32, 160);
    // Connected after both labels exist, because the handler changes them. This signal also fires
    // when code changes the row, so filling the list can already run it.
    connect(IdleCloseCombo, &QComboBox::currentIndexChanged, this, [this] { IdleCloseChanged(); });

    BackupsGroup = Group(page, 88, 204, QStringLiteral("Backups"), BackupsHeading);
    BackupOnOpenCheck = Check(BackupsGroup, QStringLiteral("Back up the book each time it opens"), 0, 28);
    BackupFolderLabel = Label(BackupsGroup, QStringLiteral("Backup folder:"), 0, 60);
    BackupFolderEdit = new QLineEdit(BackupsGroup);
    // Read-only because ChosenFolder compares the text with the placeholder for the default
    // folder; the box changes through ShowFolder alone, so typed text can't blur the two.
    BackupFolderEdit->setReadOnly(true);
    BackupFolderEdit->setGeometry(0, 82, 368, RowHeight);
    ChooseFolderButton = Button(BackupsGroup, QStringLiteral("Choose..."), 0, 114, 110);
    connect(ChooseFolderButton, &QPushButton::clicked, this, [this] { ChooseFolderButtonClick(); });
    DefaultFolderButton = Button(BackupsGroup, QStringLiteral("Use Default"), 118, 114, 110);
    connect(DefaultFolderButton, &QPushButton::clicked, this, [this] { DefaultFolderButtonClick(); });
    BackupHintLabel = Label(BackupsGroup, QStringLiteral("One folder holds the backups of all your books."), 0, 148,
                            GroupWidth);
    KeepLabel = Label(BackupsGroup, QStringLiteral("Keep at most:"), 0, 178, 100);
    KeepCombo = List(BackupsGroup, 106, 175, 220);

    TodayGroup = Group(page, 304, 96, QStringLiteral("Today's words"), TodayHeading);
    DayStartLabel = Label(TodayGroup, QStringLiteral("A new day starts at"), 0, 32, 140);
    DayStartCombo = List(TodayGroup, 146, 29, 120);
    BelowZeroCheck =
        Check(TodayGroup, QStringLiteral("Let today's word count fall below zero if I cut more than I write"), 0, 64);
}

void TPrefsForm::BuildHistory(QWidget *page)
{
    HistoryGroup = Group(page, 12, 300, QStringLiteral("Zadadazeru history"), HistoryHeading);
    HistoryCheck = Check(HistoryGroup, QStringLiteral("Keep a daily Word copy of my zadadazeru"), 0, 28);
    HistoryInfo = Remark(HistoryGroup,
                         QStringLiteral("Keeping a daily copy of your zadadazeru gives you a dated record of how your "
                                        "book developed, from your earliest drafts through to the finished work."),
                         0, 58, GroupWidth, 52);
    HistoryTiming = Remark(HistoryGroup,
                           QStringLiteral("After you edit the story, Amblet updates today\u2019s copy as soon as you "
                                          "close the book, switch books or pause for ten minutes. It keeps a separate "
                                          "zip file for each day you work on a book."),
                           0, 116, GroupWidth, 52);
    HistoryFolderLabel = Label(HistoryGroup, QStringLiteral("History folder for this book:"), 0, 180);
    HistoryFolderEdit = new QLineEdit(HistoryGroup);
    // Shows where the copies go; the path comes from the book in Fill and is not stored back.
    HistoryFolderEdit->setReadOnly(true);
    HistoryFolderEdit->setGeometry(0, 202, GroupWidth, RowHeight);
    HistoryFolderButton = Button(HistoryGroup, QStringLiteral("Show History Folder"), 0, 236, 180);
    connect(HistoryFolderButton, &QPushButton::clicked, this, [this] { HistoryFolderButtonClick(); });
}

// The heading is left empty here because FillBook puts the book's title in it. The scene break
// list starts at full width and is narrowed once its edit box joins it.
void TPrefsForm::BuildBook(QWidget *page)
{
    BookGroup = Group(page, 12, 300, QString(), BookHeading);
    FontLabel = Label(BookGroup, QStringLiteral("Font:"), 0, 36, 130);
    FontCombo = List(BookGroup, 136, 33, 260);
    SizeLabel = Label(BookGroup, QStringLiteral("Size:"), 0, 72, 130);
    SizeSpin = Spin(BookGroup, 136, 69, 70, 6, 72, 12);
    SceneBreakLabel = Label(BookGroup, QStringLiteral("Scene break:"), 0, 108, 130);
    SceneBreakCombo = List(BookGroup, 136, 105, 260);
    SpacingLabel = Label(BookGroup, QStringLiteral("Line spacing:"), 0, 144, 130);
    SpacingCombo = List(BookGroup, 136, 141, 180);
    HeadingSizeLabel = Label(BookGroup, QStringLiteral("Heading sizes (%):"), 0, 180, 130);
    const QString hint = QStringLiteral("Percentage of the main text size");
    // Addresses of the members, so that the loop can assign the pointers themselves. The entries
    // must stay in H1, H2, H3 order to match DefaultHeadingScales.
    QLabel **labels[] = {&H1Label, &H2Label, &H3Label};
    QSpinBox **spins[] = {&H1Spin, &H2Spin, &H3Spin};
    for (int i = 0; i < 3; ++i) {
        // Columns start at 136, 236 and 336, with each spin box 26 further right; the last one
        // ends at 336 + 26 + 64 = 426, inside the 512 pixel group.
        const int left = 136 + 100 * i;
        *labels[i] = Label(BookGroup, QStringLiteral("H%1").arg(i + 1), left, 180, 24);
        *spins[i] = Spin(BookGroup, left + 26, 177, 64, 75, 250, DefaultHeadingScales[i]);
        (*spins[i])->setToolTip(hint);
    }
    BookHintLabel = Remark(BookGroup, QString(), 0, 220, GroupWidth, 40);
}

// The two radio buttons share a parent and so exclude each other, which lets Store read the paper
// from Cream alone. Another radio button in this group would join the same choice.
void TPrefsForm::BuildAppearance(QWidget *page)
{
    PaperGroup = Group(page, 12, 250, QStringLiteral("Reading and writing"), PaperHeading);
    PaperColourLabel = Label(PaperGroup, QStringLiteral("Paper colour:"), 0, 32, 130);
    WhiteRadio = new QRadioButton(QStringLiteral("White"), PaperGroup);
    WhiteRadio->setGeometry(136, 31, 90, 22);
    CreamRadio = new QRadioButton(QStringLiteral("Cream"), PaperGroup);
    CreamRadio->setGeometry(232, 31, 90, 22);
    OverviewSizeLabel = Label(PaperGroup, QStringLiteral("Size of text and icons in the Overview"), 0, 66);
    OverviewSizeCombo = List(PaperGroup, 0, 88, 120);
    OverviewHintLabel =
        Label(PaperGroup, QStringLiteral("Choose how large the names, icons and arrows appear in the Overview."), 0,
              118, GroupWidth);
    TextZoomLabel = Label(PaperGroup, QStringLiteral("Size of your writing on screen"), 0, 150);
    TextZoomCombo = List(PaperGroup, 0, 172, 120);
    TextZoomHintLabel = Remark(PaperGroup,
                               QStringLiteral("This changes how large your writing and notes look on screen. Your "
                                              "exported book keeps its own type size."),
                               0, 202, GroupWidth, 40);

    IconSchemeGroup = Group(page, 276, 96, QStringLiteral("Overview icons"), IconSchemeHeading);
    IconSchemeLabel = Label(IconSchemeGroup, QStringLiteral("Icon colour scheme:"), 0, 32, 140);
    IconSchemeCombo = List(IconSchemeGroup, 146, 29, 180);
    IconSchemeHintLabel =
        Label(IconSchemeGroup, QStringLiteral("Applies to all books. Chapter and scene colour flags stay separate."),
              0, 64, GroupWidth);
}

void TPrefsForm::BuildWriting(QWidget *page)
{
    WritingGroup = Group(page, 12, 220, PlatformWords().WritingAidsHeading, WritingHeading);
    SpellCheck = Check(WritingGroup, QStringLiteral("Check spelling as I type"), 0, 28);
    GrammarCheck = Check(WritingGroup, QStringLiteral("Check grammar with spelling"), 0, 54);
    AutoCorrectCheck = Check(WritingGroup, QStringLiteral("Correct spelling automatically"), 0, 80);
    SmartQuotesCheck = Check(WritingGroup, QStringLiteral("Smart quotes"), 0, 106);
    SmartDashesCheck = Check(WritingGroup, QStringLiteral("Smart dashes"), 0, 132);
    WritingHintLabel = Label(WritingGroup,
                             QStringLiteral("Smart quotes and dashes change only what you type from now on."), 0,
                             166, GroupWidth);
}

// Prepares the rows before Fill selects any. Rows must keep the order of the arrays they come
// from, because Store uses the row number as an index into the same arrays.
void TPrefsForm::FillLists()
{
    QStringList items;
    for (int minutes : IdleCloseChoices)
        items << IdleCloseCaption(minutes);
    FillOnce(IdleCloseCombo, items);

    items.clear();
    for (int count : BackupLimitChoices)
        items << BackupLimitCaption(count);
    FillOnce(KeepCombo, items);
    // A count outside the choices gets an entry of its own; last time's goes.
    while (KeepCombo->count() > int(BackupLimitChoices.size()))
        KeepCombo->removeItem(KeepCombo->count() - 1);

    // The row number is the numeric value of the colour scheme, which Fill and Store cast
    // directly, so the names must stand in the order of the enumeration.
    FillOnce(IconSchemeCombo, QStringList(OverviewIconSchemeNames.begin(), OverviewIconSchemeNames.end()));

    items.clear();
    for (int step : OverviewZoomSteps)
        items << PercentCaption(step);
    FillOnce(OverviewSizeCombo, items);

    // Hours run from 0 without gaps, so row and hour are the same number; Fill and Store use one
    // as the other with no lookup.
    items.clear();
    for (int hour = 0; hour <= 6; ++hour)
        items << DayStartCaption(hour);
    FillOnce(DayStartCombo, items);

    // LineSpacingNames and LineSpacingChoices are parallel arrays: row 2 shows "1.15" and stores
    // 115. A change to one needs the same change in the other.
    FillOnce(SpacingCombo, QStringList(LineSpacingNames.begin(), LineSpacingNames.end()));
    FillOnce(FontCombo, SortedFontFamilies());

    // Rebuilt on every run, which also drops the extra row Fill may have added for an unlisted
    // zoom.
    TextZoomCombo->clear();
    for (int step : ZoomSteps)
        TextZoomCombo->addItem(PercentCaption(step));
}

// Loads every control from the settings and the book, and must run before each Store. The project
// may be null, so anything read from it waits for HasBook.
void TPrefsForm::Fill(const TAppSettings &settings, TNvProject *project)
{
    StyleDialog(this);
    for (int i = 0; i < Pages->count(); ++i)
        StylePanel(Pages->widget(i));
    for (QWidget *group : {SavingGroup, BackupsGroup, TodayGroup, HistoryGroup, BookGroup, PaperGroup,
                           IconSchemeGroup, WritingGroup})
        StylePanel(group);
    for (QLabel *heading : {SavingHeading, BackupsHeading, TodayHeading, HistoryHeading, BookHeading, PaperHeading,
                            IconSchemeHeading, WritingHeading})
        SectionText(heading);
    for (QLabel *label : {HistoryInfo, HistoryTiming, OverviewHintLabel, TextZoomHintLabel, IconSchemeHintLabel,
                          BackupHintLabel, BookHintLabel, WritingHintLabel})
        DetailText(label);

    // A project without a folder counts as no book. Store relies on this result, so it should be
    // given the same project as Fill.
    HasBook = project && !project->Folder.isEmpty();

    HistoryCheck->setChecked(settings.HistoryEnabled);
    // Cleared first, or the path of a book shown last time would remain when none is open now.
    HistoryFolderEdit->clear();
    if (HasBook)
        HistoryFolderEdit->setText(ZadadazeruHistoryFolder(project->Folder));
    HistoryFolderButton->setEnabled(!HistoryFolderEdit->text().isEmpty());

    BackupOnOpenCheck->setChecked(settings.BackupOnOpen);
    ShowFolder(settings.BackupFolder);

    FillLists();
    const int idle = IndexOf(IdleCloseChoices, settings.IdleCloseMinutes);
    // An unlisted number of minutes shows as the first row. Unlike the backup count below, it gets
    // no row of its own, so OK then stores the first choice.
    IdleCloseCombo->setCurrentIndex(idle < 0 ? 0 : idle);

    const int keep = IndexOf(BackupLimitChoices, settings.BackupKeep);
    if (keep < 0) {
        // The extra row sits just past the choices. If 7 were not among them, the list would show
        // "7 backups of each book", and Store would find its index out of range and leave the 7
        // alone.
        KeepCombo->addItem(BackupLimitCaption(settings.BackupKeep));
        KeepCombo->setCurrentIndex(KeepCombo->count() - 1);
    } else {
        KeepCombo->setCurrentIndex(keep);
    }

    const int scheme = int(settings.OverviewIconScheme);
    // The range check guards the cast from the enumeration, so a scheme with no row falls back to
    // the first one.
    IconSchemeCombo->setCurrentIndex(scheme >= 0 && scheme < IconSchemeCombo->count() ? scheme : 0);

    const int overview = IndexOf(OverviewZoomSteps, settings.OverviewZoom);
    OverviewSizeCombo->setCurrentIndex(overview < 0 ? 0 : overview);

    const int zoom = IndexOf(ZoomSteps, settings.Zoom);
    if (zoom < 0) {
        // Works like the backup count: an unlisted zoom is shown in a last row that Store skips,
        // so pressing OK does not round it to a listed step.
        TextZoomCombo->addItem(PercentCaption(settings.Zoom));
        TextZoomCombo->setCurrentIndex(TextZoomCombo->count() - 1);
    } else {
        TextZoomCombo->setCurrentIndex(zoom);
    }
    // Called directly because the signal stays silent when the row is already the right one, and
    // the labels must agree with the list either way.
    IdleCloseChanged();

    OverviewSizeCombo->setToolTip(QStringLiteral("How large the names, icons and arrows in the Overview show"));

    // Any paper value other than 1 shows as white, and Store then writes it as 0.
    WhiteRadio->setChecked(settings.Paper != 1);
    CreamRadio->setChecked(settings.Paper == 1);
    SpellCheck->setChecked(settings.SpellAsYouType);
    GrammarCheck->setChecked(settings.GrammarCheck);
    AutoCorrectCheck->setChecked(settings.AutoCorrect);
    SmartQuotesCheck->setChecked(settings.SmartQuotes);
    SmartDashesCheck->setChecked(settings.SmartDashes);
    // An hour outside 0 to 6 leaves the list with no selection, and Store then keeps the stored
    // hour instead of replacing it.
    DayStartCombo->setCurrentIndex(settings.DayStartHour >= 0 && settings.DayStartHour <= 6 ? settings.DayStartHour
                                                                                             : -1);
    BelowZeroCheck->setChecked(settings.BelowZero);

    const bool aids = WritingAidsAvailable();
    // Disabling the group does not clear its boxes: they still show the stored values, and Store
    // writes those same values back.
    WritingGroup->setEnabled(aids);
    WritingHeading->setText(aids ? PlatformWords().WritingAidsHeading : PlatformWords().WritingAidsMissingHeading);

    // Comes after FillLists, since the font and spacing rows must exist before the book's values
    // can be selected.
    FillBook(project);
}

// Relies on HasBook from Fill. A locked book still shows its values, in a disabled group; without
// a book the controls keep their old values, which StoreBook ignores.
void TPrefsForm::FillBook(TNvProject *project)
{
    // HasBook is tested first because the project may be null.
    BookGroup->setEnabled(HasBook && !project->WriteBlocked());
    if (!HasBook) {
        BookHeading->clear();
        BookHeading->setToolTip(QString());
        BookHintLabel->setText(QStringLiteral("Open a book to choose its font and size."));
        return;
    }

    TCanvas canvas(nullptr);
    // The title is measured in the heading's own font, so this has to follow the SectionText call
    // in Fill. The tooltip keeps the whole title in case the heading can't show it.
    canvas.Font = BookHeading->font();
    BookHeading->setText(FittingText(canvas, project->Title, BookHeading->width() - 12));
    BookHeading->setToolTip(project->Title);

    int font = FontCombo->findText(project->FontName, Qt::MatchExactly);
    if (font < 0) {
        // Keep the list sorted when the book's font is not installed here.
        int at = 0;
        while (at < FontCombo->count() && FontCombo->itemText(at).compare(project->FontName, Qt::CaseInsensitive) < 0)
            ++at;
        // FillOnce never rebuilds the font list, so the inserted name stays for later runs and is
        // found by the exact search next time.
        FontCombo->insertItem(at, project->FontName);
        font = at;
    }
    FontCombo->setCurrentIndex(font);
    // Spin boxes clamp silently. The size is held to 6 to 72 and the headings to 75 to 250, so a
    // stored heading scale of 300 would show as 250.
    SizeSpin->setValue(project->FontSize);
    H1Spin->setValue(project->HeadingScales[0]);
    H2Spin->setValue(project->HeadingScales[1]);
    H3Spin->setValue(project->HeadingScales[2]);

    // Done once: a second pass would add another edit box and connect the list to a second helper.
    if (!BreakChoice) {
        const QRect combo = SceneBreakCombo->geometry();
        // Makes room on the same row: the list now ends at 136 + 180 = 316, and the edit box runs
        // from 324 to 472.
        SceneBreakCombo->setGeometry(combo.x(), combo.y(), 180, combo.height());
        BreakEdit = new QLineEdit(BookGroup);
        BreakEdit->setGeometry(combo.x() + 188, combo.y(), 148, combo.height());
        // The helper becomes a child of the list and is destroyed with it. The null row tells it
        // there is no separate row to hide or resize for.
        BreakChoice = new TBreakChoice(SceneBreakCombo, BreakEdit, nullptr);
    }
    BreakChoice->SetBreak(project->SceneBreak);

    const int spacing = IndexOf(LineSpacingChoices, project->LineSpacing);
    // Row 2, spacing 115, stands in for a spacing that is not listed.
    SpacingCombo->setCurrentIndex(spacing < 0 ? 2 : spacing);

    BookHintLabel->setText(project->WriteBlocked() ? QStringLiteral("Book locked: unlock to change these settings.")
                                                   : QStringLiteral("Saved with the book; used on screen and in exports."));
}

// Writes the controls back and saves at once. The index checks cover both no selection (-1) and
// the extra rows from Fill; in either case the old setting stays.
void TPrefsForm::Store(TAppSettings &settings, TNvProject *project)
{
    settings.HistoryEnabled = HistoryCheck->isChecked();
    settings.BackupOnOpen = BackupOnOpenCheck->isChecked();
    // Empty when the default folder is shown, so the placeholder text never reaches the settings.
    settings.BackupFolder = ChosenFolder();
    const int idle = IdleCloseCombo->currentIndex();
    if (idle >= 0 && idle < int(IdleCloseChoices.size()))
        settings.IdleCloseMinutes = IdleCloseChoices[idle];
    const int keep = KeepCombo->currentIndex();
    if (keep >= 0 && keep < int(BackupLimitChoices.size()))
        settings.BackupKeep = BackupLimitChoices[keep];
    const int overview = OverviewSizeCombo->currentIndex();
    if (overview >= 0 && overview < int(OverviewZoomSteps.size()))
        settings.OverviewZoom = OverviewZoomSteps[overview];
    const int zoom = TextZoomCombo->currentIndex();
    if (zoom >= 0 && zoom < int(ZoomSteps.size()))
        settings.Zoom = ZoomSteps[zoom];
    const int scheme = IconSchemeCombo->currentIndex();
    if (scheme >= 0 && scheme < int(OverviewIconSchemeNames.size()))
        settings.OverviewIconScheme = TOverviewIconScheme(scheme);
    settings.Paper = CreamRadio->isChecked() ? 1 : 0;
    settings.SpellAsYouType = SpellCheck->isChecked();
    settings.GrammarCheck = GrammarCheck->isChecked();
    settings.AutoCorrect = AutoCorrectCheck->isChecked();
    settings.SmartQuotes = SmartQuotesCheck->isChecked();
    settings.SmartDashes = SmartDashesCheck->isChecked();
    if (DayStartCombo->currentIndex() >= 0)
        settings.DayStartHour = DayStartCombo->currentIndex();
    settings.BelowZero = BelowZeroCheck->isChecked();

    // A settings file that cannot be written must not cost the book its
    // choices: those are stored all the same, and the writer is told.
    QString saveError;
    try {
        settings.Save();
    } catch (const Exception &e) {
        saveError = e.message();
    }
    // Runs whether or not the save failed. The message waits until afterwards, so the book already
    // has its values while the error box is open.
    StoreBook(project);
    if (!saveError.isEmpty())
        ErrorBox(this, QStringLiteral("The settings could not be saved:\n") + saveError);
}

// Goes through the book's setters and does not save the book. It stops for the same states that
// make FillBook disable the group, since disabled controls still hold values.
void TPrefsForm::StoreBook(TNvProject *project)
{
    if (!HasBook || !project || project->WriteBlocked())
        return;
    if (FontCombo->currentIndex() >= 0)
        project->SetFontName(FontCombo->currentText());
    project->SetFontSize(SizeSpin->value());
    SaveHeadingSizes(project);
    QString sceneBreak;
    // GetBreak returns false when "Other..." is chosen with nothing typed; the book then keeps its
    // present scene break.
    if (BreakChoice && BreakChoice->GetBreak(sceneBreak))
        project->SetSceneBreak(sceneBreak);
    const int spacing = SpacingCombo->currentIndex();
    if (spacing >= 0 && spacing < int(LineSpacingChoices.size()))
        project->SetLineSpacing(LineSpacingChoices[spacing]);
}

// Cancel returns before Store, so neither the settings nor the book has changed. True means OK was
// pressed, not that the settings file was written: Store reports that failure itself.
bool TPrefsForm::Execute(TAppSettings &settings, TNvProject *project)
{
    Fill(settings, project);
    if (exec() != QDialog::Accepted)
        return false;
    Store(settings, project);
    return true;
}

// Blank or all-space text means the default folder and shows the placeholder. ChosenFolder
// reverses this, so an empty setting comes back empty.
void TPrefsForm::ShowFolder(const QString &folder)
{
    BackupFolderEdit->setText(folder.trimmed().isEmpty() ? DefaultBackupFolderPlaceholder : folder);
}

QString TPrefsForm::ChosenFolder() const
{
    const QString shown = BackupFolderEdit->text();
    return shown == DefaultBackupFolderPlaceholder ? QString() : shown;
}

// Changes only what the box shows; the setting follows in Store. Cancelling, or picking a folder
// inside a book, leaves the earlier choice in place.
void TPrefsForm::ChooseFolderButtonClick()
{
    // The folder shown, else the default one, or Documents while that is
    // not made yet: never wherever the program was started from.
    for (const QString &start : {ChosenFolder(), DefaultBackupFolder(), DocumentsFolder(), QDir::homePath()})
        if (!start.isEmpty() && QFileInfo(start).isDir()) {
            // The first candidate that exists wins. ChosenFolder is empty while the default is
            // shown, so the search then moves on to the default folder itself.
            FolderDialog->setDirectory(start);
            break;
        }
    if (FolderDialog->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = FolderDialog->selectedFiles();
    if (chosen.isEmpty())
        return;
    // Trailing slashes are removed so that the box shows one form of a path: "/home/books//"
    // becomes "/home/books". The length test keeps a bare "/" from becoming empty.
    QString folder = chosen.first();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (folder.isEmpty())
        return;
    // Backups written into a book would make that book unopenable.
    if (OutsideBooks(folder) != QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) {
        InfoBox(this, QStringLiteral("Backups can't be kept inside a book. Please choose another folder."));
        return;
    }
    ShowFolder(folder);
}

void TPrefsForm::DefaultFolderButtonClick()
{
    ShowFolder(QString());
}

// Makes the row read as a sentence. Later rows give "after", a time and "of inactivity"; the first
// row drops both parts so that it can end in "Never", which needs 0 minutes to stay first in
// IdleCloseChoices.
void TPrefsForm::IdleCloseChanged()
{
    const bool after = IdleCloseCombo->currentIndex() > 0;
    IdleCloseLabel2->setVisible(after);
    IdleCloseLabel1->setText(after ? QStringLiteral("Close Amblet after") : QStringLiteral("Close Amblet"));
}

void TPrefsForm::HistoryFolderButtonClick()
{
    const QString folder = HistoryFolderEdit->text();
    if (folder.isEmpty())
        return;
    // The path is worked out from the book and may not exist on disk yet, so a missing folder is
    // explained instead of being reported as an error.
    if (QFileInfo(folder).isDir()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            ErrorBox(this, QStringLiteral("Could not open the history folder."));
    } else {
        InfoBox(this, QStringLiteral("The history folder will be created with the first archive."));
    }
}

void TPrefsForm::SaveHeadingSizes(TNvProject *project)
{
    if (!project)
        return;
    // All three scales are passed together, in H1, H2, H3 order, the same order in which FillBook
    // reads them.
    project->SetHeadingScales(THeadingScales{H1Spin->value(), H2Spin->value(), H3Spin->value()});
}
