/*
 * Runs the export window for one book: a list of chapters and scenes beside three tabs, for Word
 * or PDF, for notes and for EPUB. Execute loads the project into the controls, runs the dialog,
 * stores the edits and lets the project go. Publication is a working copy that the EPUB controls
 * change and PublicationDirty marks as changed; the Apply methods write it and the other choices
 * to the project. Handlers do nothing while Project is null, which lets Load fill the controls
 * quietly. SelectionChanged decides what can be exported, and the export buttons turn the controls
 * into options for the writers.
 */
#include "ExportUnit.h"

#include "BookDesignUnit.h"
#include "BookPreviewUnit.h"
#include "DialogStyle.h"
#include "IconBar.h"
#include "NodeChecklist.h"
#include "NotesDocUnit.h"
#include "PictureLoading.h"
#include "PublicationUnit.h"
#include "PublishDialogs.h"
#include "StrictBase64.h"
#include "ZadadazeruMemo.h"
#include "nvPdf.h"
#include "nvProject.h"
#include "nvSafeFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

TExportForm *ExportForm = nullptr;

// The position in this table is also the position in EpubLanguageCombo, so the two must keep the
// same order. The length 9 is repeated in LoadEpubTab and ChosenLanguage. The first entry is the
// fallback for an unknown or absent language.
const TEpubLanguage EpubLanguageCodes[9] = {
    {QStringLiteral("English (UK)"), QStringLiteral("en-GB")},
    {QStringLiteral("English (US)"), QStringLiteral("en-US")},
    {QStringLiteral("English"), QStringLiteral("en")},
    {QStringLiteral("French"), QStringLiteral("fr")},
    {QStringLiteral("German"), QStringLiteral("de")},
    {QStringLiteral("Spanish"), QStringLiteral("es")},
    {QStringLiteral("Italian"), QStringLiteral("it")},
    {QStringLiteral("Portuguese"), QStringLiteral("pt")},
    {QStringLiteral("Dutch"), QStringLiteral("nl")},
};

namespace {

const QString ZadadazeruInfo = QStringLiteral(
    "Each chapter starts on a new page under its own title. Each part has a page of its own. The author, title and "
    "page number appear at the top right. Notes are exported separately using the Notes tab.");
const QString LockedInfo = QStringLiteral("This book is locked. Export selections and settings are read-only.");
const QString EpubLockedInfo =
    QStringLiteral("This book is locked. Publication settings and export selections are read-only.");
const QString EpubInfo = QStringLiteral("The cover, pages and EPUB settings are saved with this book.");
const QString NoCover = QStringLiteral("No cover selected");
const QString LogoCaption = QStringLiteral("Imprint logo (optional)");
// A percentage of the text width. It is the slider's first value and the size restored when a logo
// is removed; the caption "20%" in BuildEpubTab has to agree with it.
constexpr int DefaultLogoSize = 20;

// Cuts spaces and control characters, those up to 0x20, from both ends. Unlike QString::trimmed it
// leaves a no-break space in place. Text made up wholly of such characters gives an empty string,
// which callers test for.
QString Trim(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a).unicode() <= 0x20)
        ++a;
    while (b > a && s.at(b - 1).unicode() <= 0x20)
        --b;
    return s.mid(a, b - a);
}

// A label that shows its whole text as far as it fits, then "…".
class TEllipsisLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Draws the text itself, because QLabel would cut a long name off without a sign. text() still
    // returns the full string, and the shortening is worked out anew at each paint, so it follows
    // the width.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// Lays controls out again whenever the watched widget changes its size.
class TResizeFilter : public QObject
{
public:
    // The filter is a child of the widget it watches and is deleted with it, so callers can create
    // one with new and keep no pointer.
    TResizeFilter(QWidget *watched, std::function<void()> layout)
        : QObject(watched)
        , FLayout(std::move(layout))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            FLayout();
        // Returning false passes the event on, so the watched widget still handles its own resize.
        return false;
    }

private:
    std::function<void()> FLayout;
};

QLabel *MakeLabel(QWidget *parent, const QString &caption, int left, int top, int width)
{
    auto *label = new QLabel(caption, parent);
    label->setGeometry(left, top, width, 22);
    return label;
}

QLineEdit *MakeEdit(QWidget *parent, int left, int top, int width)
{
    auto *edit = new QLineEdit(parent);
    edit->setGeometry(left, top, width, 28);
    return edit;
}

// A page of the tabs filled by one control.
void Fill(QWidget *page, QWidget *control, int margin = 0)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(control);
}

QPushButton *MakeButton(QWidget *parent, const QString &caption, int left, int top, int width)
{
    auto *button = new QPushButton(caption, parent);
    button->setGeometry(left, top, width, 30);
    // Qt makes push buttons in a dialog auto-default, and Enter would then press whichever had the
    // focus. With this off, Enter goes to the button chosen with setDefault.
    button->setAutoDefault(false);
    return button;
}

void SetInk(QWidget *w, const QColor &ink)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ink);
    w->setPalette(pal);
}

void SetPaper(QWidget *w, const QColor &paper)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, paper);
    w->setPalette(pal);
    // A child widget does not paint its own background unless told to, so the palette colour alone
    // would not show.
    w->setAutoFillBackground(true);
}

QString ParentFolder(const QString &bookFolder)
{
    // An empty folder stays empty; QFileInfo would turn it into the current directory. For
    // "/home/me/Books/Novel" the result is "/home/me/Books", so the save dialog opens beside the
    // book's folder and not inside it.
    return bookFolder.isEmpty() ? QString() : QFileInfo(bookFolder).absolutePath();
}

QString WithExtension(const QString &path, const QString &extension)
{
    // The extension is passed in lower case with its dot, and mid(1) drops the dot for the
    // comparison. "Draft.DOCX" is kept as it is, while "Draft.v2" becomes "Draft.v2.docx", since
    // only the last suffix counts.
    return QFileInfo(path).suffix().toLower() == extension.mid(1) ? path : path + extension;
}

} // namespace

// ---- Unit routines ------------------------------------------------------------

QString PdfFileName(const QString &name)
{
    // Turns a title into a file name without an extension. Each character that file systems may
    // refuse becomes one space, so "Part 1/2" gives "Part 1 2". A blank title gets a fixed name,
    // so that the result is never just an extension.
    QString s = Trim(name);
    if (s.isEmpty())
        return QStringLiteral("Zadadazeru");
    for (QChar &c : s)
        if (QStringLiteral("\"*/:<>?\\|").contains(c))
            c = QLatin1Char(' ');
    return s;
}

QString PdfFolder()
{
    // A folder only this user can enter, so that no one else can put a
    // file or a link where the PDF is about to be written.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) {
        // Used when the system offers no runtime folder. Being static, it is made once, serves
        // later calls too, and is removed with its contents when the program ends.
        static QTemporaryDir own(QDir::tempPath() + QStringLiteral("/Amblet-XXXXXX"));
        if (!own.isValid())
            throw EInOutError(QStringLiteral("Could not create a private folder for the PDF."));
        base = own.path();
    }
    const QString folder = base + QStringLiteral("/Amblet");
    const QByteArray path = QFile::encodeName(folder);
    // A folder left by an earlier call is accepted here; whether it may be used is decided by the
    // checks that follow.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw EInOutError(QStringLiteral("Could not create folder \"%1\"").arg(folder));
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link is seen as a link and refused, even if
    // it leads to a folder. The owner must be the user the process is running as.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw EInOutError(QStringLiteral("The folder \"%1\" is not a private folder of yours.").arg(folder));
    // The mask 077 picks out the rights of the group and of others. A folder of mode 0755 leaves
    // 055, so its mode is set to 0700; one that is already 0700 is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        throw EInOutError(QStringLiteral("The folder \"%1\" is not a private folder of yours.").arg(folder));
    return folder;
}

// Writes the PDF into the private folder and hands it to the system's viewer. Failures are shown
// to the user here and not thrown, so PdfButtonClick needs no handler around this call.
void OpenAsPdf(QWidget *owner, const TNvProject &project, const TNvDocxOptions &options, const QString &name)
{
    QString target;
    {
        TBusyCursor busy;
        try {
            target = PdfFolder() + QLatin1Char('/') + PdfFileName(name) + QStringLiteral(".pdf");
            ExportPdf(project, target, options);
        } catch (const std::exception &e) {
            // The busy cursor is given up before the message, which waits for the user.
            busy.Release();
            ShowError(owner, QStringLiteral("The PDF could not be made:\n") + ErrorText(e));
            return;
        }
    }
    if (!PublishDialogs().OpenDocument(target))
        ShowError(owner, QStringLiteral("The PDF was made, but could not be opened:\n") + target);
}

// Returns false only when a named picture cannot be decoded. An empty name means that there is no
// picture, which counts as success with a cleared label. ShowCover and ShowImprint use the result
// to choose their captions.
bool LoadPictureFromBase64(QLabel *image, const QString &name, const QString &data)
{
    image->clear();
    if (name.isEmpty())
        return true;
    try {
        const QByteArray bytes = DecodeBase64Strict(data);
        const QImage picture = LoadPictureBytes(bytes, QLatin1Char('.') + QFileInfo(name).suffix().toLower());
        // The picture is fitted to the label's present size, so the label needs its geometry
        // first. A 300 by 470 picture in the 76 by 94 cover label becomes 60 by 94, with its shape
        // kept.
        image->setPixmap(QPixmap::fromImage(
            picture.scaled(image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        return true;
    } catch (const std::exception &) {
        image->clear();
        return false;
    }
}

// ---- Building the window ------------------------------------------------------

TExportForm::TExportForm(QWidget *owner)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Export"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(960, 700);
    setMinimumSize(780, 500);

    IncludeLabel = MakeLabel(this, QStringLiteral("Chapters and scenes to include"), 16, 14, 270);
    QFont bold = IncludeLabel->font();
    bold.setBold(true);
    IncludeLabel->setFont(bold);
    IncludeList = new QListWidget(this);
    Checklist = std::make_unique<TNodeChecklist>(IncludeList);
    // A tick in the list leads to SelectionChanged, which renews the notes preview and the state
    // of the buttons.
    Checklist->OnChange = [this](TNodeChecklist *) { SelectionChanged(); };
    // A second list in the same place, shown in turn with IncludeList. It holds plain text rows
    // for a locked book, whose saved choices can be read but not ticked.
    SavedSelectionList = new QListWidget(this);
    SavedSelectionList->setFont(IncludeList->font());
    SavedSelectionList->setFocusPolicy(Qt::NoFocus);
    SavedSelectionList->hide();

    AllButton = MakeButton(this, QStringLiteral("Select All"), 16, 646, 130);
    connect(AllButton, &QPushButton::clicked, this, [this] { AllButtonClick(); });
    NoneButton = MakeButton(this, QStringLiteral("Select None"), 156, 646, 130);
    connect(NoneButton, &QPushButton::clicked, this, [this] { NoneButtonClick(); });

    ExportPages = new QTabWidget(this);
    ZadadazeruTab = new QWidget;
    NotesTab = new QWidget;
    EpubTab = new QWidget;
    ExportPages->addTab(ZadadazeruTab, QStringLiteral("Zadadazeru"));
    ExportPages->addTab(NotesTab, QStringLiteral("Notes"));
    ExportPages->addTab(EpubTab, QStringLiteral("EPUB"));
    ExportPages->setCurrentIndex(0);

    PaperLabel = MakeLabel(this, QStringLiteral("Paper size:"), 16, 650, 80);
    PaperCombo = new QComboBox(this);
    PaperCombo->addItems({QStringLiteral("A4"), QStringLiteral("US Letter")});
    PaperCombo->setCurrentIndex(0);
    PdfButton = MakeButton(this, QStringLiteral("Print or PDF..."), 230, 646, 140);
    connect(PdfButton, &QPushButton::clicked, this, [this] { PdfButtonClick(); });
    ExportButton = MakeButton(this, QStringLiteral("Export to Word..."), 684, 646, 150);
    // The one default button: Enter starts the export of whichever tab is showing.
    ExportButton->setDefault(true);
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportButtonClick(); });
    CloseButton = MakeButton(this, QStringLiteral("Close"), 844, 646, 100);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);

    BuildZadadazeruTab();
    BuildNotesTab();
    BuildEpubTab();
    // One handler serves both tab changes and ticks, since the tab decides what counts as
    // exportable as much as the selection does.
    connect(ExportPages, &QTabWidget::currentChanged, this, [this] { SelectionChanged(); });
    PlaceControls();
}

TExportForm::~TExportForm() = default;

// Works out the geometry from the client size alone, without touching a control. At 960 by 700 the
// bar starts at 654 and the list buttons at 612, the list is 562 high, and Export and Close start
// at 684 and 844. At the least width of 780 Export starts at 504, still clear of the PDF button,
// which ends at 370.
TExportLayout ExportWindowLayout(const QSize &client)
{
    TExportLayout l;
    const int w = client.width(), h = client.height();
    // The bar across the foot: the paper size and the PDF at the left, the
    // export and Close at the right; the window's least width holds them.
    const int bar = h - 16 - 30;
    l.PaperLabel = QRect(16, bar + 4, 80, 22);
    l.PaperCombo = QRect(98, bar, 120, 30);
    l.PdfButton = QRect(230, bar, 140, 30);
    l.CloseButton = QRect(w - 16 - 100, bar, 100, 30);
    l.ExportButton = QRect(l.CloseButton.left() - 10 - 150, bar, 150, 30);
    // Above it, the list with its two buttons, and the tabs beside them.
    const int buttons = bar - 12 - 30;
    l.AllButton = QRect(16, buttons, 130, 30);
    l.NoneButton = QRect(156, buttons, 130, 30);
    l.IncludeLabel = QRect(16, 14, 270, 22);
    l.IncludeList = QRect(16, 40, 270, buttons - 10 - 40);
    // The tabs end level with the foot of the two list buttons: 14 + 628 and 612 + 30 both give
    // 642 in a window 700 high.
    l.ExportPages = QRect(302, 14, w - 302 - 16, buttons + 30 - 14);
    return l;
}

void TExportForm::PlaceControls()
{
    // CloseButton is the last of the placed controls to be made, so once it is set the others
    // exist too.
    if (!CloseButton)
        return;
    const TExportLayout l = ExportWindowLayout(size());
    IncludeLabel->setGeometry(l.IncludeLabel);
    IncludeList->setGeometry(l.IncludeList);
    // Both lists take the same rectangle, so that ShowSavedSelections can swap them without a new
    // layout.
    SavedSelectionList->setGeometry(l.IncludeList);
    AllButton->setGeometry(l.AllButton);
    NoneButton->setGeometry(l.NoneButton);
    ExportPages->setGeometry(l.ExportPages);
    PaperLabel->setGeometry(l.PaperLabel);
    PaperCombo->setGeometry(l.PaperCombo);
    PdfButton->setGeometry(l.PdfButton);
    ExportButton->setGeometry(l.ExportButton);
    CloseButton->setGeometry(l.CloseButton);
}

void TExportForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    PlaceControls();
}

void TExportForm::BuildZadadazeruTab()
{
    ZadadazeruScroll = new QScrollArea(ZadadazeruTab);
    Fill(ZadadazeruTab, ZadadazeruScroll);
    ZadadazeruScroll->setFrameShape(QFrame::NoFrame);
    // The scroll area keeps the content as wide as its viewport. That is why the resize filter
    // below watches the content, and why the page's height is governed by a minimum height.
    ZadadazeruScroll->setWidgetResizable(true);
    auto *content = new QWidget;
    content->resize(620, 480);
    ZadadazeruScroll->setWidget(content);

    // The table holds the addresses of the member pointers, so one loop can both create the edits
    // and store them. The captions stand in the order in which the rows appear.
    const struct {
        const char *caption;
        QLineEdit **edit;
    } edits[] = {{"Book title:", &TitleEdit},
                 {"Subtitle:", &SubtitleEdit},
                 {"Series title:", &SeriesTitleEdit},
                 {"Author:", &AuthorEdit}};
    int y = 14;
    for (const auto &e : edits) {
        MakeLabel(content, QString::fromUtf8(e.caption), 16, y + 4, 130);
        *e.edit = MakeEdit(content, 150, y, 454);
        // The lambda keeps a copy of the pointer, which stays valid after the local table has
        // gone, and uses it to tell the handler which edit changed.
        QLineEdit *edit = *e.edit;
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { SharedMetadataChanged(edit); });
        y += 36;
    }
    MakeLabel(content, QStringLiteral("Author's contact details (optional):"), 16, y + 4, 400);
    ContactMemo = new QPlainTextEdit(content);
    ContactMemo->setGeometry(16, y + 28, 588, 98);
    ContactMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With four rows of 36 from 14, the contact caption starts its block at 158, the memo runs
    // from 186 to 284, and the check boxes start at 296.
    y += 28 + 98 + 12;
    TitlePageCheck = new QCheckBox(QStringLiteral("Title page"), content);
    TitlePageCheck->setGeometry(16, y, 300, 24);
    CaptionsCheck = new QCheckBox(QStringLiteral("Picture names as captions"), content);
    CaptionsCheck->setGeometry(16, y + 28, 300, 24);
    ColoursCheck = new QCheckBox(QStringLiteral("Keep highlights and colours"), content);
    ColoursCheck->setGeometry(16, y + 56, 300, 24);
    InfoLabel = new QLabel(content);
    InfoLabel->setWordWrap(true);
    InfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    InfoLabel->setGeometry(16, y + 92, 588, 80);
    new TResizeFilter(content, [this] { ZadadazeruScrollResize(); });
    ZadadazeruScrollResize();
}

// Fits the edits, the memo and the note to the content's width. Setting the minimum height can
// resize the content and bring the filter back here; the sizes depend on the width alone, so a
// second pass at the same width changes nothing. At 620 wide the edits get 454 and the memo 588.
void TExportForm::ZadadazeruScrollResize()
{
    // InfoLabel is the last control of the tab to be made, so it shows that the others are ready.
    if (!InfoLabel)
        return;
    QWidget *content = ZadadazeruScroll->widget();
    const int w = content->width();
    for (QLineEdit *edit : {TitleEdit, SubtitleEdit, SeriesTitleEdit, AuthorEdit})
        edit->resize(qMax(160, w - edit->x() - 16), edit->height());
    const int wide = qMax(200, w - 32);
    ContactMemo->resize(wide, ContactMemo->height());
    // The note under the choices keeps all its lines, and the page scrolls
    // when it is taller than the tab.
    InfoLabel->resize(wide, qMax(44, InfoLabel->heightForWidth(wide)));
    // QRect::bottom is the last row inside the rectangle, hence the 1; the 16 is the margin below
    // the note.
    content->setMinimumHeight(InfoLabel->geometry().bottom() + 1 + 16);
}

void TExportForm::BuildNotesTab()
{
    auto *frame = new QFrame(NotesTab);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    PreviewPaper = frame;
    NotesPreview = new TZadadazeruMemo(PreviewPaper);
    // The margin of 18 lets the frame's colour show around the text like the edge of a sheet. Load
    // gives the frame and the text's base the same colour.
    Fill(PreviewPaper, NotesPreview, 18);
    NotesPreview->setFrameShape(QFrame::NoFrame);
    NotesPreview->setReadOnly(true);
    NotesPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    NotesPreview->setLineWrapMode(QTextEdit::WidgetWidth);
    NotesPreview->SetFirstLineIndent(0);
    PlanningCheck = new QCheckBox(QStringLiteral("Include story planning notes"), NotesTab);
    PlanningCheck->setChecked(true);
    auto *page = new QVBoxLayout(NotesTab);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);
    // The stretch factor gives the spare height to the sheet, so the check box below keeps its
    // natural height.
    page->addWidget(PreviewPaper, 1);
    page->addWidget(PlanningCheck);
    connect(PlanningCheck, &QCheckBox::toggled, this, [this] { SelectionChanged(); });
}

void TExportForm::BuildEpubTab()
{
    EpubScroll = new QScrollArea(EpubTab);
    Fill(EpubTab, EpubScroll);
    EpubScroll->setFrameShape(QFrame::NoFrame);
    // Here the content is sized by EpubScrollResize and not by the scroll area, because its height
    // depends on how the logo panel and the buttons wrap.
    EpubScroll->setWidgetResizable(false);
    EpubContent = new QWidget;
    EpubContent->resize(620, 700);
    EpubScroll->setWidget(EpubContent);
    QWidget *c = EpubContent;

    const struct {
        const char *caption;
        QLineEdit **edit;
    } edits[] = {{"Book title:", &EpubTitleEdit},
                 {"Subtitle:", &EpubSubtitleEdit},
                 {"Series title:", &EpubSeriesTitleEdit},
                 {"Author:", &EpubAuthorEdit}};
    int y = 14;
    for (const auto &e : edits) {
        MakeLabel(c, QString::fromUtf8(e.caption), 16, y + 4, 130);
        *e.edit = MakeEdit(c, 150, y, 454);
        QLineEdit *edit = *e.edit;
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { SharedMetadataChanged(edit); });
        y += 36;
    }
    MakeLabel(c, QStringLiteral("Language:"), 16, y + 4, 130);
    EpubLanguageCombo = new QComboBox(c);
    EpubLanguageCombo->setGeometry(150, y, 200, 28);
    for (const TEpubLanguage &l : EpubLanguageCodes)
        EpubLanguageCombo->addItem(l.Item);
    // Connected after the items are added, because the first item changes the current index and
    // would report a change nobody made.
    connect(EpubLanguageCombo, &QComboBox::currentIndexChanged, this,
            [this] { PublicationChanged(EpubLanguageCombo); });
    y += 44;

    EpubCoverLabel = MakeLabel(c, QStringLiteral("Cover (optional)"), 16, y, 200);
    EpubCoverImage = new QLabel(c);
    EpubCoverImage->setGeometry(16, y + 26, 76, 94);
    EpubCoverImage->setAlignment(Qt::AlignCenter);
    EpubChooseCover = MakeButton(c, QStringLiteral("Choose cover..."), 104, y + 26, 140);
    connect(EpubChooseCover, &QPushButton::clicked, this, [this] { EpubChooseCoverClick(); });
    EpubClearCover = MakeButton(c, QStringLiteral("Remove cover"), 104, y + 62, 140);
    EpubClearCover->setEnabled(false);
    connect(EpubClearCover, &QPushButton::clicked, this, [this] { EpubClearCoverClick(); });
    EpubCoverName = new TEllipsisLabel(NoCover, c);
    EpubCoverName->setGeometry(104, y + 98, 240, 22);

    // The logo's controls sit on a panel of their own, with positions relative to it, so that
    // EpubScrollResize can move them together beside or below the cover.
    EpubLogoPanel = new QWidget(c);
    EpubLogoPanel->resize(260, 150);
    EpubLogoLabel = MakeLabel(EpubLogoPanel, LogoCaption, 0, 0, 260);
    EpubLogoPaper = new QWidget(EpubLogoPanel);
    EpubLogoPaper->setGeometry(0, 26, 84, 84);
    SetPaper(EpubLogoPaper, Qt::white);
    EpubLogoPaper->hide();
    EpubLogoImage = new QLabel(EpubLogoPaper);
    EpubLogoImage->setGeometry(3, 3, 78, 78);
    EpubLogoImage->setAlignment(Qt::AlignCenter);
    EpubChooseLogo = MakeButton(EpubLogoPanel, QStringLiteral("Choose logo..."), 96, 26, 150);
    EpubChooseLogo->setToolTip(QStringLiteral("Centre a JPEG or PNG beneath the author on the EPUB title page."));
    connect(EpubChooseLogo, &QPushButton::clicked, this, [this] { EpubChooseLogoClick(); });
    EpubClearLogo = MakeButton(EpubLogoPanel, QStringLiteral("Remove logo"), 96, 62, 150);
    EpubClearLogo->setEnabled(false);
    connect(EpubClearLogo, &QPushButton::clicked, this, [this] { EpubClearLogoClick(); });
    EpubLogoSizeLabel = MakeLabel(EpubLogoPanel, QStringLiteral("Size"), 0, 122, 36);
    EpubLogoSize = new QSlider(Qt::Horizontal, EpubLogoPanel);
    EpubLogoSize->setGeometry(40, 118, 160, 30);
    EpubLogoSize->setRange(10, 50);
    EpubLogoSize->setValue(DefaultLogoSize);
    EpubLogoSize->setSingleStep(1);
    EpubLogoSize->setPageStep(1);
    EpubLogoSize->setTickPosition(QSlider::NoTicks);
    EpubLogoSize->setEnabled(false);
    EpubLogoSize->setToolTip(QStringLiteral("Size of the imprint logo as a percentage of the text width."));
    connect(EpubLogoSize, &QSlider::valueChanged, this, [this] { EpubLogoSizeChanged(); });
    EpubLogoPercent = MakeLabel(EpubLogoPanel, QStringLiteral("20%"), 206, 122, 50);

    EpubTitlePageCheck = new QCheckBox(QStringLiteral("Include title page"), c);
    EpubContentsCheck = new QCheckBox(QStringLiteral("Include a contents page"), c);
    EpubCaptionsCheck = new QCheckBox(QStringLiteral("Picture names as captions"), c);
    EpubColoursCheck = new QCheckBox(QStringLiteral("Keep highlights and colours"), c);
    for (QCheckBox *check : {EpubTitlePageCheck, EpubContentsCheck, EpubCaptionsCheck, EpubColoursCheck}) {
        check->resize(320, 24);
        connect(check, &QCheckBox::toggled, this, [this, check] { PublicationChanged(check); });
    }
    // These three buttons start at 0, 0; their real places depend on the width and come from
    // EpubScrollResize.
    EpubDesignButton = MakeButton(c, QStringLiteral("Book Design..."), 0, 0, 140);
    connect(EpubDesignButton, &QPushButton::clicked, this, [this] { EpubDesignClick(); });
    EpubPublicationButton = MakeButton(c, QStringLiteral("Edit front and back matter..."), 0, 0, 220);
    connect(EpubPublicationButton, &QPushButton::clicked, this, [this] { EpubPublicationClick(); });
    EpubPreviewButton = MakeButton(c, QStringLiteral("Preview Book..."), 0, 0, 140);
    connect(EpubPreviewButton, &QPushButton::clicked, this, [this] { EpubPreviewClick(); });
    EpubInfoLabel = new QLabel(c);
    EpubInfoLabel->setWordWrap(true);
    EpubInfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The viewport is watched and not the content, since the content's size is set by the handler
    // itself.
    new TResizeFilter(EpubScroll->viewport(), [this] { EpubScrollResize(); });
    EpubScrollResize();
}

// Lays the tab out from top to bottom, each block starting from the foot of the one above, so the
// order of the steps matters. It runs on each change of the viewport's size and again from
// LoadEpubTab, where the note's text may have changed.
void TExportForm::EpubScrollResize()
{
    if (!EpubInfoLabel)
        return;
    const int w = EpubScroll->viewport()->width();
    int x = EpubChooseCover->x() + EpubChooseCover->width() + 32;
    int y = EpubCoverLabel->y();
    // The panel goes beside the cover if it fits. With x at 104 + 140 + 32 = 276 and a panel of
    // 260, the viewport must be at least 548 wide; below that the panel moves under the cover's
    // name, at the left edge.
    if (w < EpubLogoPanel->width() + x + 12) {
        x = EpubCoverLabel->x();
        y = EpubCoverName->geometry().bottom() + 1 + 8;
    }
    EpubLogoPanel->move(x, y);
    const int b = EpubLogoPanel->geometry().bottom() + 1;
    const int left = EpubCoverLabel->x();
    EpubTitlePageCheck->move(left, b + 6);
    EpubContentsCheck->move(left, b + 38);
    EpubCaptionsCheck->move(left, b + 70);
    EpubColoursCheck->move(left, b + 102);
    int bx = left, by = b + 140;
    bool first = true;
    for (QPushButton *button : {EpubDesignButton, EpubPublicationButton, EpubPreviewButton}) {
        // A button that would pass the right margin starts a new row. At 620 wide the third button
        // ends at 536, within 608, so all share a row; at 500 the limit is 488 and it drops by 38.
        // The first button never wraps, as a new row would give it no more room.
        if (!first && bx + button->width() > w - 12) {
            bx = left;
            by += button->height() + 8;
        }
        button->move(bx, by);
        bx += button->width() + 10;
        first = false;
    }
    // The preview button is placed last and so stands on the lowest row, whatever the wrapping.
    const int infoTop = EpubPreviewButton->geometry().bottom() + 1 + 12;
    const int infoWidth = qMax(200, w - left - 16);
    EpubInfoLabel->setGeometry(left, infoTop, infoWidth, qMax(44, EpubInfoLabel->heightForWidth(infoWidth)));
    // A taller content can bring in the vertical scroll bar, which narrows the viewport and leads
    // back here with the new width.
    EpubContent->resize(qMax(w, 1), EpubInfoLabel->geometry().bottom() + 16);
    // The edits follow the width too.
    for (QLineEdit *edit : {EpubTitleEdit, EpubSubtitleEdit, EpubSeriesTitleEdit, EpubAuthorEdit})
        edit->resize(qMax(160, w - edit->x() - 16), edit->height());
}

// ---- Execute ------------------------------------------------------------------

bool TExportForm::Blocked() const { return Project && Project->WriteBlocked(); }

// Returns true if a Word or EPUB file was saved during the session, not whether settings changed.
// The edits are stored however the dialog was closed. The form can outlive the caller's project,
// so Unload runs on the error path as well, before the exception goes on.
bool TExportForm::Execute(TNvProject &project, int fontSize, const QColor &paperColour,
                          TPlanningStructure structure)
{
    try {
        Load(project, fontSize, paperColour, structure);
        exec();
        StoreOnClose();
    } catch (...) {
        Unload();
        throw;
    }
    const bool saved = !SavedFileName.isEmpty();
    Unload();
    return saved;
}

// Fills the controls from the project. Project stays null until they hold their values, so the
// change handlers return at once and loading is not taken for editing. The steps that need it come
// after it is set.
void TExportForm::Load(TNvProject &project, int fontSize, const QColor &paperColour, TPlanningStructure structure)
{
    SavedFileName.clear();
    Project = nullptr;
    PublicationDirty = false;
    // A working copy: the EPUB tab edits it freely, and the project sees the changes when
    // ApplyPublicationChoices hands it back.
    Publication = project.GetPublication();
    PlanningStructure = structure;
    FontSize = fontSize;
    PaperColour = paperColour;
    // Kept in a local because Blocked() answers false while Project is null.
    const bool blocked = project.WriteBlocked();

    // The workspace colours, taken afresh at every opening.
    StyleDialog(this);
    SetPaper(ZadadazeruScroll->widget(), WorkspaceBackground());
    SetPaper(EpubContent, WorkspaceBackground());
    for (QLabel *label : findChildren<QLabel *>())
        if (label != EpubCoverImage && label != EpubLogoImage)
            SetInk(label, WorkspaceText());

    LoadEpubTab(project, blocked);

    TitleEdit->setText(project.Title);
    AuthorEdit->setText(project.Author);
    ContactMemo->setPlainText(project.AuthorContact);
    SubtitleEdit->setText(Publication.Subtitle);
    SeriesTitleEdit->setText(Publication.SeriesTitle);
    CaptionsCheck->setChecked(project.PictureCaptions);
    ColoursCheck->setChecked(project.ExportColours);
    TitlePageCheck->setChecked(project.TitlePage);
    for (QLineEdit *edit : {TitleEdit, SubtitleEdit, SeriesTitleEdit, AuthorEdit})
        edit->setReadOnly(blocked);
    ContactMemo->setReadOnly(blocked);
    for (QCheckBox *check : {TitlePageCheck, CaptionsCheck, ColoursCheck})
        check->setEnabled(!blocked);

    // A locked book shown earlier may have left the list read-only, so it is opened for filling
    // and closed again afterwards if this book is locked.
    Checklist->SetReadOnly(false);
    IncludeList->setEnabled(true);
    Checklist->Fill(project, true, false, false, false);
    Checklist->SetReadOnly(blocked);
    IncludeList->setEnabled(!blocked);
    // Follows the filling, because it copies the rows of IncludeList.
    ShowSavedSelections(blocked);
    for (QWidget *w : {static_cast<QWidget *>(AllButton), static_cast<QWidget *>(NoneButton),
                       static_cast<QWidget *>(PaperCombo), static_cast<QWidget *>(PlanningCheck)})
        w->setEnabled(!blocked);

    {
        const QSignalBlocker quiet(PlanningCheck);
        PlanningCheck->setChecked(true);
    }
    // The tooltip names the act structure when the book has one, to match the sections that
    // CurrentOptions adds.
    QString hint = QStringLiteral("Includes general planning");
    if (structure != psNone)
        hint += QStringLiteral(" and the ") + PlanningStructureNames[structure];
    PlanningCheck->setToolTip(hint);

    {
        const QSignalBlocker quiet(ExportPages);
        ExportPages->setCurrentIndex(0);
    }
    InfoLabel->setText(blocked ? LockedInfo : ZadadazeruInfo);

    SetPaper(PreviewPaper, paperColour);
    QPalette paper = NotesPreview->palette();
    paper.setColor(QPalette::Base, paperColour);
    paper.setColor(QPalette::Text, Qt::black);
    NotesPreview->setPalette(paper);
    // QFont needs a positive size, so zero or less is raised to 1.
    NotesPreview->setFont(QFont(project.FontName, qMax(fontSize, 1)));
    NotesPreview->SetHeadingScales(project.HeadingScales);

    // From here on the handlers are live. ShowCover and ShowImprint need the project to decide
    // which buttons can be used, and SelectionChanged needs it to work out CanExport.
    Project = &project;
    ShowCover();
    ShowImprint();
    SelectionChanged();
    CloseButton->setFocus();
}

// The title, author and contact details are written at each closing; the publication settings only
// after a change, so that merely looking does not rewrite them. The ticks and the Word tab's check
// boxes are stored by the export routes instead.
void TExportForm::StoreOnClose()
{
    ApplySharedMetadata();
    if (PublicationDirty)
        ApplyPublicationChoices();
}

void TExportForm::Unload()
{
    // Cleared first, so that signals from the controls emptied below find no project. The rows go
    // too, since they lead to nodes that belong to the caller's project.
    Project = nullptr;
    Publication = TPublicationSettings();
    EpubCoverImage->clear();
    EpubLogoImage->clear();
    EpubLogoImage->setToolTip(QString());
    IncludeList->clear();
    Checklist->Snapshot();
    Checklist->Depths.clear();
    SavedSelectionList->clear();
}

void TExportForm::LoadEpubTab(const TNvProject &project, bool blocked)
{
    EpubTitleEdit->setText(project.Title);
    EpubAuthorEdit->setText(project.Author);
    EpubSubtitleEdit->setText(Publication.Subtitle);
    EpubSeriesTitleEdit->setText(Publication.SeriesTitle);
    // A code that is not in the table shows as the first entry, English (UK), and that entry is
    // what ApplyPublicationChoices would then store.
    int language = 0;
    for (int i = 0; i < 9; ++i)
        if (EpubLanguageCodes[i].Code == Publication.Language)
            language = i;
    EpubLanguageCombo->setCurrentIndex(language);
    EpubTitlePageCheck->setChecked(Publication.TitlePage);
    EpubContentsCheck->setChecked(Publication.Contents);
    EpubCaptionsCheck->setChecked(Publication.Captions);
    EpubColoursCheck->setChecked(Publication.Colours);
    for (QLineEdit *edit : {EpubTitleEdit, EpubSubtitleEdit, EpubSeriesTitleEdit, EpubAuthorEdit})
        edit->setReadOnly(blocked);
    for (QWidget *w : {static_cast<QWidget *>(EpubLanguageCombo), static_cast<QWidget *>(EpubTitlePageCheck),
                       static_cast<QWidget *>(EpubContentsCheck), static_cast<QWidget *>(EpubCaptionsCheck),
                       static_cast<QWidget *>(EpubColoursCheck), static_cast<QWidget *>(EpubChooseCover)})
        w->setEnabled(!blocked);
    EpubInfoLabel->setText(blocked ? EpubLockedInfo : EpubInfo);
    // A locked book can still open its front and back matter, so the button changes its wording
    // and stays enabled.
    EpubPublicationButton->setText(blocked ? QStringLiteral("View front and back matter...")
                                           : QStringLiteral("Edit front and back matter..."));
    // The note may now take a different number of lines, so the page is measured again.
    EpubScrollResize();
}

// ---- Selection ----------------------------------------------------------------

void TExportForm::ShowSavedSelections(bool show)
{
    // Emptied in both cases, so rows from a locked book do not remain when the next one can be
    // edited.
    SavedSelectionList->clear();
    if (show)
        for (int i = 0; i < IncludeList->count(); ++i) {
            // The box sign comes from the flag stored in the node, not from the check list. A row
            // without a node gets an empty box.
            const TNvNode *node = Checklist->NodeAt(i);
            SavedSelectionList->addItem((node && node->IncludeInExport ? QStringLiteral("\u2611")
                                                                        : QStringLiteral("\u2610"))
                                        + QStringLiteral("  ") + IncludeList->item(i)->text());
        }
    IncludeList->setVisible(!show);
    SavedSelectionList->setVisible(show);
    if (show)
        SavedSelectionList->raise();
}

// The single test for whether a row is exported. In a locked book the stored flag counts,
// otherwise the tick on the screen, even before it has been saved. A row without a node is never
// chosen.
bool TExportForm::Chosen(int index) const
{
    const TNvNode *node = Checklist->NodeAt(index);
    if (!node)
        return false;
    return Blocked() ? node->IncludeInExport : Checklist->Checked(index);
}

bool TExportForm::AnyChapterSelected() const
{
    // Scenes alone do not make a book that can be exported; at least one chapter must be chosen.
    // Chosen has already ruled out a null node, so Kind can be read directly.
    for (int i = 0; i < IncludeList->count(); ++i)
        if (Chosen(i) && Checklist->NodeAt(i)->Kind == nkChapter)
            return true;
    return false;
}

bool TExportForm::NotesActive() const { return ExportPages->currentWidget() == NotesTab; }

bool TExportForm::EpubActive() const { return ExportPages->currentWidget() == EpubTab; }

// Collects the ids of the chosen rows in the order of the list. For notes, rows that are neither a
// chapter nor a scene are passed over, so a ticked part adds nothing.
void TExportForm::AddSelection(TNvDocxOptions &options, bool notesOnly) const
{
    options.UseSelection = true;
    options.NodeIds.clear();
    for (int i = 0; i < IncludeList->count(); ++i) {
        if (!Chosen(i))
            continue;
        const TNvNode *node = Checklist->NodeAt(i);
        if (notesOnly && node->Kind != nkChapter && node->Kind != nkScene)
            continue;
        options.NodeIds << node->Id;
    }
}

TNvDocxOptions TExportForm::CurrentOptions() const
{
    // The options are read from the controls and not from the saved settings, so previews and
    // exports reflect choices not yet stored. Font, spacing and scene break have no control in
    // this window and come from the project.
    TNvDocxOptions o = DefaultDocxOptions();
    o.ChapterHeadingFormat.clear();
    // Anything other than US Letter counts as A4.
    o.A4 = PaperCombo->currentText() != QStringLiteral("US Letter");
    o.PictureCaptions = CaptionsCheck->isChecked();
    o.KeepColours = ColoursCheck->isChecked();
    o.TitlePage = TitlePageCheck->isChecked();
    if (Project) {
        o.FontName = Project->FontName;
        o.FontSize = Project->FontSize;
        o.HeadingScales = Project->HeadingScales;
        o.SceneBreakText = Project->SceneBreak;
        o.LineSpacing = Project->LineSpacing;
    }
    o.NotesMode = NotesActive();
    AddSelection(o, o.NotesMode);
    // Notes have a plain layout of their own, so this block overrides what was set above. Captions
    // and colours follow the project's stored values, because their check boxes belong to the Word
    // tab.
    if (o.NotesMode) {
        if (Project) {
            o.PictureCaptions = Project->PictureCaptions;
            o.KeepColours = Project->ExportColours;
        }
        o.TitlePage = false;
        o.IndentFirstLines = false;
        o.DoubleSpaced = false;
        o.LineSpacing = 100;
        o.PlanningSections = 0;
        if (PlanningCheck->isChecked()) {
            // A set of bits, one for each section. The five low bits are in use whenever the box
            // is ticked; three acts add the next three, giving 0xFF, and five acts add bits 8 to
            // 12, giving 0x1F1F. An unticked box leaves 0.
            o.PlanningSections = 0x1F;
            if (PlanningStructure == psThreeAct)
                o.PlanningSections |= 0xE0;
            else if (PlanningStructure == psFiveAct)
                o.PlanningSections |= 0x1F00;
        }
    }
    return o;
}

// The name before cleaning: it may hold characters a file name cannot, so callers pass it through
// PdfFileName.
QString TExportForm::OutputName() const
{
    if (NotesActive())
        return NotesTitle(Project ? Project->Title : QString());
    const QString title = Trim(TitleEdit->text());
    return title.isEmpty() ? QStringLiteral("Zadadazeru") : title;
}

// Sets CanExport and, from it, the state of the buttons. On the Notes tab the answer comes from
// filling the preview, on the others from the chapters chosen. It must run after a change to the
// tab, the ticks or the planning box, or the buttons would go by old choices.
void TExportForm::SelectionChanged()
{
    if (!Project)
        return;
    if (NotesActive()) {
        try {
            CanExport = FillNotesPreview(NotesPreview, *Project, CurrentOptions());
        } catch (const std::exception &e) {
            // This runs from Qt signals, which exceptions must not pass through, so a failure
            // becomes a message and export is turned off.
            CanExport = false;
            ShowError(this, ErrorText(e));
        }
    } else {
        CanExport = AnyChapterSelected();
    }
    const bool epub = EpubActive();
    // EPUB pages have no fixed paper size and this tab makes no PDF, so those controls give way.
    // Export serves all the tabs and changes its caption.
    PaperLabel->setVisible(!epub);
    PaperCombo->setVisible(!epub);
    PdfButton->setVisible(!epub);
    ExportButton->setText(epub ? QStringLiteral("Export to EPUB...") : QStringLiteral("Export to Word..."));
    ExportButton->setEnabled(CanExport);
    EpubPreviewButton->setEnabled(CanExport && epub);
    PdfButton->setEnabled(CanExport && !epub);
}

void TExportForm::AllButtonClick()
{
    if (Project && !Blocked())
        Checklist->CheckAll(true);
}

void TExportForm::NoneButtonClick()
{
    if (Project && !Blocked())
        Checklist->CheckAll(false);
}

void TExportForm::ApplySelection()
{
    if (!Project || Blocked())
        return;
    // Clear ticks are written as well as set ones, so a chapter taken out stays out next time.
    for (int i = 0; i < IncludeList->count(); ++i)
        if (TNvNode *node = Checklist->NodeAt(i))
            node->SetIncludeInExport(Checklist->Checked(i));
}

// Saves what the Word tab shows before a book export, together with pending EPUB settings. Setters
// may throw, so both callers run it inside a try block.
void TExportForm::ApplyZadadazeruChoices()
{
    if (!Project || Blocked())
        return;
    ApplySharedMetadata();
    if (PublicationDirty)
        ApplyPublicationChoices();
    Project->SetPictureCaptions(CaptionsCheck->isChecked());
    Project->SetExportColours(ColoursCheck->isChecked());
    Project->SetTitlePage(TitlePageCheck->isChecked());
    ApplySelection();
}

// ---- Word and PDF -------------------------------------------------------------

void TExportForm::PdfButtonClick()
{
    if (!Project || !CanExport || EpubActive())
        return;
    const TNvDocxOptions options = CurrentOptions();
    // Exporting notes leaves the book's settings and saved selection as they are.
    if (!options.NotesMode) {
        try {
            ApplyZadadazeruChoices();
        } catch (const std::exception &e) {
            ShowError(this, QStringLiteral("The PDF could not be made:\n") + ErrorText(e));
            return;
        }
    }
    OpenAsPdf(this, *Project, options, OutputName());
}

void TExportForm::ExportButtonClick()
{
    if (!Project || !CanExport)
        return;
    if (EpubActive()) {
        SaveEpub();
        return;
    }
    const TNvDocxOptions options = CurrentOptions();
    TSaveRequest request;
    request.Title = options.NotesMode ? QStringLiteral("Save the notes as") : QStringLiteral("Save the zadadazeru as");
    request.Folder = ParentFolder(Project->Folder);
    // The suggested name is cleaned first, so a title such as "Part 1/2" is offered as "Part 1
    // 2.docx".
    request.FileName = PdfFileName(OutputName()) + QStringLiteral(".docx");
    request.Filter = QStringLiteral("Word document (*.docx)");
    request.DefaultSuffix = QStringLiteral("docx");
    QString path;
    if (!PublishDialogs().SaveFile(this, request, path))
        return;
    // The user may have typed a name with no suffix or with another one.
    path = WithExtension(path, QStringLiteral(".docx"));
    try {
        // The choices are stored after the dialog, so cancelling it leaves the project unchanged.
        if (!options.NotesMode)
            ApplyZadadazeruChoices();
        // Declared inside the try block, so the busy cursor has gone before the handler shows its
        // message.
        TBusyCursor busy;
        ExportDocx(*Project, path, options);
    } catch (const std::exception &e) {
        ShowError(this, QStringLiteral("The export failed:\n") + ErrorText(e));
        return;
    }
    // Set only on success; this is what makes Execute return true.
    SavedFileName = path;
    ShowInformation(this, QStringLiteral("Saved as ") + QFileInfo(path).fileName() + QLatin1Char('.'));
}

// ---- The EPUB tab -------------------------------------------------------------

QString TExportForm::ChosenLanguage() const
{
    const int i = EpubLanguageCombo->currentIndex();
    // A combo box without a current item reports -1, which gives an empty code. Callers then keep
    // the language they already have or take the first entry.
    return i >= 0 && i < 9 ? EpubLanguageCodes[i].Code : QString();
}

// The title, author, subtitle and series title appear on two tabs, and this keeps each pair alike
// as the user types. Setting the twin's text raises its own change signal; SyncingMetadata makes
// that inner call return at once.
void TExportForm::SharedMetadataChanged(QLineEdit *sender)
{
    if (!Project || Blocked() || SyncingMetadata)
        return;
    SyncingMetadata = true;
    const std::pair<QLineEdit *, QLineEdit *> twins[] = {{TitleEdit, EpubTitleEdit},
                                                         {AuthorEdit, EpubAuthorEdit},
                                                         {SubtitleEdit, EpubSubtitleEdit},
                                                         {SeriesTitleEdit, EpubSeriesTitleEdit}};
    for (const auto &[a, b] : twins) {
        if (sender == a)
            b->setText(a->text());
        else if (sender == b)
            a->setText(b->text());
    }
    // Subtitle and series title belong to the publication settings, so they go into the working
    // copy and mark it as changed. Title and author belong to the project and are written by
    // ApplySharedMetadata.
    if (sender == SubtitleEdit || sender == EpubSubtitleEdit || sender == SeriesTitleEdit
        || sender == EpubSeriesTitleEdit) {
        Publication.Subtitle = Trim(SubtitleEdit->text());
        Publication.SeriesTitle = Trim(SeriesTitleEdit->text());
        PublicationDirty = true;
    }
    SyncingMetadata = false;
}

void TExportForm::PublicationChanged(QObject *sender)
{
    if (!Project || Blocked())
        return;
    // The caption of the logo says when the title page is off, so it has to follow this box.
    if (sender == EpubTitlePageCheck)
        UpdateImprintLabel();
    // Just the fact of a change is noted; the values are read from the controls in
    // ApplyPublicationChoices.
    PublicationDirty = true;
}

void TExportForm::ApplySharedMetadata()
{
    if (!Project || Blocked())
        return;
    // Reading the first tab is enough, because SharedMetadataChanged has kept the EPUB tab's edits
    // the same.
    Project->SetTitle(Trim(TitleEdit->text()));
    Project->SetAuthor(Trim(AuthorEdit->text()));
    Project->SetAuthorContact(Trim(ContactMemo->toPlainText()));
}

void TExportForm::ApplyPublicationChoices()
{
    if (!Project || Blocked())
        return;
    // Gathers the values that live in controls. Cover, logo, design and sections are already in
    // Publication, changed by their own handlers, so the whole copy can be stored at once.
    const QString language = ChosenLanguage();
    if (!language.isEmpty())
        Publication.Language = language;
    Publication.Subtitle = Trim(EpubSubtitleEdit->text());
    Publication.SeriesTitle = Trim(EpubSeriesTitleEdit->text());
    Publication.TitlePage = EpubTitlePageCheck->isChecked();
    Publication.Contents = EpubContentsCheck->isChecked();
    Publication.Captions = EpubCaptionsCheck->isChecked();
    Publication.Colours = EpubColoursCheck->isChecked();
    Project->SetPublication(Publication);
}

void TExportForm::ShowCover()
{
    const QString name = Publication.CoverName;
    EpubCoverName->setText(name.isEmpty() ? NoCover : name);
    // The tooltip carries the full name, which the label shortens when it is too long.
    EpubCoverName->setToolTip(name.isEmpty() ? NoCover : name);
    // A cover that cannot be shown keeps its name and data. The caption says so, and the remove
    // button stays usable in a book that can be edited.
    if (!LoadPictureFromBase64(EpubCoverImage, name, Publication.CoverData))
        EpubCoverName->setText(name + QStringLiteral(" (preview unavailable)"));
    EpubClearCover->setEnabled(Project && !Blocked() && !name.isEmpty());
}

void TExportForm::UpdateImprintLabel()
{
    const bool logo = !Publication.ImprintLogo.Name.isEmpty();
    EpubLogoLabel->setText(logo && !EpubTitlePageCheck->isChecked() ? QStringLiteral("Imprint logo (title page off)")
                                                                    : LogoCaption);
}

void TExportForm::ShowImprint()
{
    // Done before the picture is loaded, so that a failure message can replace the ordinary
    // caption.
    UpdateImprintLabel();
    const TImprintLogo &logo = Publication.ImprintLogo;
    const bool hasLogo = !logo.Name.isEmpty();
    EpubLogoImage->setToolTip(logo.Name);
    EpubLogoPaper->setVisible(hasLogo);
    if (!LoadPictureFromBase64(EpubLogoImage, logo.Name, logo.Data))
        EpubLogoLabel->setText(QStringLiteral("Imprint preview unavailable"));
    const bool editable = Project && !Blocked();
    EpubChooseLogo->setEnabled(editable);
    EpubClearLogo->setEnabled(editable && hasLogo);
    EpubLogoSize->setEnabled(editable && hasLogo);
    // This raises EpubLogoSizeChanged, which finds a size from 10 to 50 equal to the stored one
    // and returns, so showing a logo does not count as a change. The percentage is therefore
    // written here as well.
    EpubLogoSize->setValue(logo.Size);
    EpubLogoPercent->setText(QString::number(logo.Size) + QLatin1Char('%'));
}

bool TExportForm::ChoosePublicationImage(const QString &dialogTitle, const QString &filter, const QString &what,
                                         QString &name, QString &data)
{
    // Both results are cleared at the start and again on error, so they hold a picture only when
    // the method returns true.
    name.clear();
    data.clear();
    if (!Project || Blocked())
        return false;
    QString path;
    // The file dialog runs its own event loop, so the project and its lock are looked at again
    // once it closes.
    if (!PublishDialogs().OpenFile(this, dialogTitle, filter, path) || !Project || Blocked())
        return false;
    const QFileInfo info(path);
    const QString ext = QLatin1Char('.') + info.suffix().toLower();
    if (!IsJpegOrPngExtension(ext)) {
        ShowInformation(this, QStringLiteral("Choose a JPEG or PNG ") + what + QLatin1Char('.'));
        return false;
    }
    try {
        const QByteArray bytes = ReadFileToMemory(path);
        // Decoded only as a test: the result is dropped, and an unreadable picture throws. The
        // file's own bytes are what gets stored, so nothing is lost by encoding them again.
        LoadPictureBytes(bytes, ext);
        data = QString::fromLatin1(bytes.toBase64());
        name = info.fileName();
        return true;
    } catch (const std::exception &e) {
        name.clear();
        data.clear();
        ShowError(this, QStringLiteral("Unable to open the ") + what + QStringLiteral(".\n") + ErrorText(e));
        return false;
    }
}

void TExportForm::EpubChooseCoverClick()
{
    QString name, data;
    if (!ChoosePublicationImage(QStringLiteral("Choose a cover image"),
                                QStringLiteral("Cover images (*.jpg *.jpeg *.png)"), QStringLiteral("cover image"),
                                name, data))
        return;
    Publication.CoverName = name;
    Publication.CoverData = data;
    PublicationDirty = true;
    ShowCover();
}

void TExportForm::EpubClearCoverClick()
{
    if (!Project || Blocked())
        return;
    Publication.CoverName.clear();
    Publication.CoverData.clear();
    PublicationDirty = true;
    ShowCover();
}

void TExportForm::EpubChooseLogoClick()
{
    QString name, data;
    if (!ChoosePublicationImage(QStringLiteral("Choose an imprint logo"),
                                QStringLiteral("Logo images (*.jpg *.jpeg *.png)"), QStringLiteral("imprint logo"),
                                name, data))
        return;
    // Size is left alone, so a replacement logo keeps the size set for the one before.
    Publication.ImprintLogo.Name = name;
    Publication.ImprintLogo.Data = data;
    PublicationDirty = true;
    // The logo is printed on the title page, so choosing one turns that page on. ShowImprint comes
    // afterwards and sees the new state of the box.
    EpubTitlePageCheck->setChecked(true);
    ShowImprint();
}

void TExportForm::EpubClearLogoClick()
{
    if (!Project || Blocked())
        return;
    Publication.ImprintLogo.Name.clear();
    Publication.ImprintLogo.Data.clear();
    // The next logo starts from the default again.
    Publication.ImprintLogo.Size = DefaultLogoSize;
    PublicationDirty = true;
    ShowImprint();
}

void TExportForm::EpubLogoSizeChanged()
{
    if (!Project || Blocked() || Publication.ImprintLogo.Name.isEmpty())
        return;
    const int position = EpubLogoSize->value();
    // An equal value comes from ShowImprint setting the slider and not from the user, so it must
    // not mark the settings as changed.
    if (position == Publication.ImprintLogo.Size)
        return;
    Publication.ImprintLogo.Size = position;
    EpubLogoPercent->setText(QString::number(position) + QLatin1Char('%'));
    PublicationDirty = true;
}

// The design dialog works on a separate set of options, filled with the current design, so
// cancelling changes nothing. On acceptance the four design fields are taken back. A locked book
// can open the dialog too, but its result is dropped.
void TExportForm::EpubDesignClick()
{
    if (!Project)
        return;
    TNvEpubOptions options = DefaultEpubOptions(*Project);
    options.Design = Publication.Design;
    options.Ornament = Publication.Ornament;
    options.DropCaps = Publication.DropCaps;
    options.Paragraphs = Publication.Paragraphs;
    options.Docx = CurrentOptions();
    // CurrentOptions reads the boxes of the Word tab, so the EPUB tab's own choices are put over
    // them.
    options.Docx.PictureCaptions = EpubCaptionsCheck->isChecked();
    options.Docx.KeepColours = EpubColoursCheck->isChecked();
    const QString language = ChosenLanguage();
    if (!language.isEmpty())
        options.Language = language;
    if (ChooseBookDesign(this, *Project, options) && !Blocked()) {
        Publication.Design = options.Design;
        Publication.Ornament = options.Ornament;
        Publication.DropCaps = options.DropCaps;
        Publication.Paragraphs = options.Paragraphs;
        PublicationDirty = true;
    }
}

void TExportForm::EpubPublicationClick()
{
    if (!Project)
        return;
    // The boxes are otherwise read only when settings are stored, so the copy is brought up to
    // date before the editor receives it.
    Publication.TitlePage = EpubTitlePageCheck->isChecked();
    Publication.Contents = EpubContentsCheck->isChecked();
    if (EditPublication(this, *Project, Publication, FontSize, PaperColour))
        PublicationDirty = true;
}

TNvEpubOptions TExportForm::CurrentEpubOptions() const
{
    // Project is used without a test here; both callers check it first.
    TNvEpubOptions o = DefaultEpubOptions(*Project);
    o.Docx = CurrentOptions();
    // The three boxes of the EPUB tab replace those of the Word tab, which CurrentOptions has just
    // read. The two tabs can differ, for example with captions in the EPUB and none in Word.
    o.Docx.TitlePage = EpubTitlePageCheck->isChecked();
    o.Docx.PictureCaptions = EpubCaptionsCheck->isChecked();
    o.Docx.KeepColours = EpubColoursCheck->isChecked();
    o.Title = Trim(EpubTitleEdit->text());
    o.Author = Trim(EpubAuthorEdit->text());
    const QString language = ChosenLanguage();
    o.Language = language.isEmpty() ? EpubLanguageCodes[0].Code : language;
    o.Contents = EpubContentsCheck->isChecked();
    // The cover is passed as a name and encoded data held with the book, so no file path is given.
    o.CoverFile.clear();
    o.CoverName = Publication.CoverName;
    o.CoverData = Publication.CoverData;
    o.ImprintLogo = Publication.ImprintLogo;
    o.Subtitle = Trim(EpubSubtitleEdit->text());
    o.SeriesTitle = Trim(EpubSeriesTitleEdit->text());
    o.Design = Publication.Design;
    o.Ornament = Publication.Ornament;
    o.DropCaps = Publication.DropCaps;
    o.Paragraphs = Publication.Paragraphs;
    o.Sections = Publication.Sections;
    return o;
}

void TExportForm::EpubPreviewClick()
{
    if (!Project || !EpubActive() || !CanExport)
        return;
    // The preview uses the choices on the screen and stores none of them in the project.
    const TNvEpubOptions options = CurrentEpubOptions();
    // The title has been trimmed, so one of spaces alone is refused too, and the focus goes to the
    // field to be filled.
    if (options.Title.isEmpty()) {
        ShowInformation(this, QStringLiteral("Enter a book title."));
        EpubTitleEdit->setFocus();
        return;
    }
    try {
        ShowBookPreview(this, *Project, options);
    } catch (const std::exception &e) {
        ShowError(this, QStringLiteral("Unable to preview this book.\n") + ErrorText(e));
    }
}

// Saves the book as EPUB in the same steps as the Word route, except that the title is required.
// Nothing is stored until a path has been chosen.
void TExportForm::SaveEpub()
{
    if (!Project)
        return;
    const TNvEpubOptions options = CurrentEpubOptions();
    if (options.Title.isEmpty()) {
        ShowInformation(this, QStringLiteral("Enter a book title."));
        EpubTitleEdit->setFocus();
        return;
    }
    TSaveRequest request;
    request.Title = QStringLiteral("Save the EPUB as");
    request.Folder = ParentFolder(Project->Folder);
    request.FileName = PdfFileName(options.Title) + QStringLiteral(".epub");
    request.Filter = QStringLiteral("EPUB book (*.epub)");
    request.DefaultSuffix = QStringLiteral("epub");
    QString path;
    if (!PublishDialogs().SaveFile(this, request, path))
        return;
    path = WithExtension(path, QStringLiteral(".epub"));
    try {
        ApplySharedMetadata();
        // Called whether or not the settings are marked as changed, so the project holds the very
        // settings the file was made with.
        ApplyPublicationChoices();
        ApplySelection();
        TBusyCursor busy;
        ExportEpub(*Project, path, options);
    } catch (const std::exception &e) {
        ShowError(this, QStringLiteral("The EPUB could not be made:\n") + ErrorText(e));
        return;
    }
    SavedFileName = path;
    ShowInformation(this, QStringLiteral("Saved as ") + QFileInfo(path).fileName() + QLatin1Char('.'));
}
