// The main window from its creation to its destruction: the stored layout
// and menus, the order in which the window completes itself, the close
// question, and the window's bounds kept in the settings.
#include "MainUnit.h"

#include "AboutUnit.h"
#include "ItemCommands.h"
#include "MacItemDrag.h"
#include "MacOpenBook.h"
#include "SplashUnit.h"
#include "StartUnit.h"
#include "TextToolsCommands.h"
#include "nvSession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileOpenEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// The most recently constructed window, since each constructor overwrites it. The destructor
// clears it only while it still names the dying window, so a newer window is not lost; it is null
// before the first window and after the current one is gone.
TMainForm *MainForm = nullptr;

namespace {

// Works on a copy of the base font, so the family and other traits stay and the widget's own font
// is untouched until the caller sets the result. Setting a pixel size replaces a point size the
// base may have had.
QFont PixelFont(const QFont &base, int pixels, bool bold = false)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Builds a one-pixel line as a frame without a border: the line is its filled background, so its
// colour comes from the palette and can follow the workspace colours. Only the thickness is fixed;
// the layout stretches the other direction.
QFrame *MakeRule(QWidget *parent, bool horizontal)
{
    auto *rule = new QFrame(parent);
    rule->setFrameShape(QFrame::NoFrame);
    rule->setAutoFillBackground(true);
    if (horizontal)
        rule->setFixedHeight(1);
    else
        rule->setFixedWidth(1);
    return rule;
}

// Makes a plain white sheet to hold an editor. The background is drawn only because auto-fill is
// on, and the palette is changed as a copy and set back, since palette() gives read-only access.
QWidget *MakePaper(QWidget *parent)
{
    auto *paper = new QWidget(parent);
    paper->setAutoFillBackground(true);
    QPalette p = paper->palette();
    p.setColor(QPalette::Window, Qt::white);
    paper->setPalette(p);
    return paper;
}

} // namespace

// A null dialogs object is replaced by a default TMainDialogs, so later code may use Dialogs
// without a check, while a caller can pass its own to answer questions differently. Empty
// arguments fall back to those of the running application; RestoreWindow looks in them for the
// new-window switch.
TMainForm::TMainForm(std::unique_ptr<TMainDialogs> dialogs, QWidget *parent, const QStringList &arguments)
    : QMainWindow(parent)
    , Dialogs(dialogs ? std::move(dialogs) : std::make_unique<TMainDialogs>())
    , Arguments(arguments.isEmpty() ? QCoreApplication::arguments() : arguments)
    , ProgramFolder(QCoreApplication::applicationDirPath())
{
    MainForm = this;
    // The window is the context object of this connection, so it ends with the window and the flag
    // is not written after its destruction.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { Terminating = true; });
    // The order is fixed: FormCreate moves, renames and connects widgets and actions through plain
    // pointers, so the layout and the menus must both exist before it runs.
    BuildStoredLayout();
    BuildStoredMenus();
    FormCreate();
}

// Teardown runs here, while the child widgets still exist; QWidget deletes them only after this
// body and the members are gone. FormDestroy can therefore still disconnect the tree and the
// editors.
TMainForm::~TMainForm()
{
    FormDestroy();
    if (MainForm == this)
        MainForm = nullptr;
}

// ---- The stored layout ----------------------------------------------------

QWidget *TMainForm::Boxed(QWidget *paper, QWidget *control, const QMargins &margins)
{
    // The margins belong to a box around the control that is shown and
    // hidden with it, so that a hidden control leaves no room behind.
    auto *box = new QWidget(paper);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    control->setParent(box);
    layout->addWidget(control);
    // The entry lets eventFilter find the box from the control that was shown or hidden. The
    // filter set on the next line is what delivers those events, so without either one the box
    // would keep its margins when the control is hidden.
    FBoxes.insert(control, box);
    control->installEventFilter(this);
    return box;
}

// Creates the widgets and gives them starting sizes and texts, without reading settings or a book.
// The window is one column: the work area takes the spare height and the status bar stays fixed
// beneath it. The three panes and two splitters are direct children of WorkArea, which has no Qt
// layout and places them itself through the pointers and widths given to it below.
void TMainForm::BuildStoredLayout()
{
    setWindowTitle(QStringLiteral("Amblet"));
    resize(1100, 720);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // 550 and 360 are half of 1100 by 720, so the window is centred. With a free area of 1920
        // by 1080 at 0,0 the centre is 959,539 and the window goes to 409,179. RestoreWindow
        // replaces this place if the settings hold a size.
        move(area.center() - QPoint(550, 360));
    }

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    WorkArea = new TWorkArea(central);
    column->addWidget(WorkArea, 1);

    // Overview.
    TreePanel = new QWidget(WorkArea);
    TreePanel->setAutoFillBackground(true);
    auto *treeColumn = new QVBoxLayout(TreePanel);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->setSpacing(0);
    OverviewLabel = new QLabel(QStringLiteral("Overview"), TreePanel);
    OverviewLabel->setFont(PixelFont(OverviewLabel->font(), 12, true));
    OverviewLabel->setContentsMargins(12, 8, 12, 6);
    treeColumn->addWidget(OverviewLabel);
    Tree = new TTreeView(TreePanel);
    treeColumn->addWidget(Tree, 1);
    LeftSplitter = new TPaneSplitter(WorkArea, true);

    // Scene pane.
    ScenePanel = new QWidget(WorkArea);
    ScenePanel->setAutoFillBackground(true);
    auto *sceneColumn = new QVBoxLayout(ScenePanel);
    sceneColumn->setContentsMargins(0, 0, 0, 0);
    sceneColumn->setSpacing(0);
    SceneLabel = new QLabel(QStringLiteral("Scene"), ScenePanel);
    SceneLabel->setFont(PixelFont(SceneLabel->font(), 12, true));
    SceneLabel->setContentsMargins(24, 8, 12, 6);
    sceneColumn->addWidget(SceneLabel);
    ScenePaper = MakePaper(ScenePanel);
    sceneColumn->addWidget(ScenePaper, 1);
    auto *paperColumn = new QVBoxLayout(ScenePaper);
    paperColumn->setContentsMargins(0, 0, 0, 0);
    paperColumn->setSpacing(0);
    // Made without a parent; Boxed puts it into a box on the paper, and from then on the widget
    // tree owns and deletes it. The notes editor and the picture view are handled the same way.
    SceneMemo = new TZadadazeruMemo;
    SceneMemo->setObjectName(QStringLiteral("SceneMemo"));
    SceneMemo->setFrameShape(QFrame::NoFrame);
    paperColumn->addWidget(Boxed(ScenePaper, SceneMemo, QMargins(24, 18, 24, 18)), 1);
    PictureView = new TPictureView(nullptr);
    paperColumn->addWidget(Boxed(ScenePaper, PictureView, QMargins(12, 12, 12, 12)), 1);
    // Must come after Boxed: the event filter is installed by then, so hiding the picture also
    // hides its box. Both boxes have stretch 1, and with this one hidden the scene editor gets the
    // whole paper.
    PictureView->hide();

    RightSplitter = new TPaneSplitter(WorkArea, false);

    // Notes pane.
    NotesPanel = new QWidget(WorkArea);
    NotesPanel->setAutoFillBackground(true);
    auto *notesColumn = new QVBoxLayout(NotesPanel);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(0);
    NotesLabel = new QLabel(QStringLiteral("Notes"), NotesPanel);
    NotesLabel->setFont(PixelFont(NotesLabel->font(), 12, true));
    NotesLabel->setContentsMargins(14, 8, 12, 6);
    notesColumn->addWidget(NotesLabel);
    NotesPaper = MakePaper(NotesPanel);
    notesColumn->addWidget(NotesPaper, 1);
    auto *notesPaperColumn = new QVBoxLayout(NotesPaper);
    notesPaperColumn->setContentsMargins(0, 0, 0, 0);
    notesPaperColumn->setSpacing(0);
    NotesMemo = new TZadadazeruMemo;
    NotesMemo->setObjectName(QStringLiteral("NotesMemo"));
    NotesMemo->setFrameShape(QFrame::NoFrame);
    NotesMemo->SetFirstLineIndent(0);
    notesPaperColumn->addWidget(Boxed(NotesPaper, NotesMemo, QMargins(14, 14, 14, 14)), 1);

    // WorkArea only borrows these widgets, which are its children already. The widths of 260 and
    // 300 are starting values that FormCreate replaces with stored ones where those are large
    // enough.
    WorkArea->TreePanel = TreePanel;
    WorkArea->LeftSplitter = LeftSplitter;
    WorkArea->ScenePanel = ScenePanel;
    WorkArea->RightSplitter = RightSplitter;
    WorkArea->NotesPanel = NotesPanel;
    WorkArea->TreeWidth = 260;
    WorkArea->NotesWidth = 300;

    // Status bar.
    StatusBar = new QWidget(central);
    StatusBar->setAutoFillBackground(true);
    // The 44 pixels include the one-pixel rule at the top, which leaves 43 for the row of texts.
    StatusBar->setFixedHeight(44);
    auto *statusColumn = new QVBoxLayout(StatusBar);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(0);
    StatusTopRule = MakeRule(StatusBar, true);
    statusColumn->addWidget(StatusTopRule);
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(0);
    statusColumn->addLayout(statusRow, 1);
    StatusWords = new QLabel(StatusBar);
    StatusWords->setFont(PixelFont(StatusWords->font(), 13, true));
    // The fixed width keeps the divider and the message from shifting as the text in this label
    // grows or shrinks: the message label begins at 310 plus 1 pixels.
    StatusWords->setFixedWidth(310);
    StatusWords->setContentsMargins(12, 0, 0, 0);
    statusRow->addWidget(StatusWords);
    StatusDivider = MakeRule(StatusBar, false);
    statusRow->addWidget(StatusDivider);
    StatusMessage = new QLabel(StatusBar);
    StatusMessage->setFont(PixelFont(StatusMessage->font(), 13));
    StatusMessage->setContentsMargins(12, 0, 12, 0);
    // An explicit minimum overrides the label's own, which is the width of its text. Without it a
    // long message would force the whole window to become wider.
    StatusMessage->setMinimumWidth(1);
    statusRow->addWidget(StatusMessage, 1);
    column->addWidget(StatusBar);

    // The two save timers share one handler, which is handed the timer that fired so that it can
    // tell the two-second one from the thirty-second one. They are set up here but not started.
    AutosaveTimer = new QTimer(this);
    AutosaveTimer->setInterval(2000);
    connect(AutosaveTimer, &QTimer::timeout, this, [this] { AutosaveTimerTimer(AutosaveTimer); });
    ContinuousSaveTimer = new QTimer(this);
    ContinuousSaveTimer->setInterval(30000);
    connect(ContinuousSaveTimer, &QTimer::timeout, this, [this] { AutosaveTimerTimer(ContinuousSaveTimer); });
}

// Adds an entry whose click calls a member function without arguments; the checked state that
// triggered carries is dropped. A null handler gives an entry that does nothing by itself. The
// menu owns the action.
QAction *TMainForm::AddItem(QMenu *menu, const QString &caption, void (TMainForm::*handler)())
{
    QAction *a = menu->addAction(caption);
    if (handler)
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
}

// Qt can only insert before an action, so the action following the given one is looked up. In Cut,
// Copy, Paste, separator, "after Paste" finds index 2 and inserts before index 3. A null position
// means the top of the menu; if the given action is last or not in this menu, or the menu is
// empty, the new one goes to the end.
QAction *TMainForm::InsertItemAfter(QMenu *menu, QAction *after, const QString &caption,
                                    void (TMainForm::*handler)())
{
    auto *a = new QAction(caption, menu);
    if (handler)
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    const QList<QAction *> actions = menu->actions();
    const qsizetype i = after ? actions.indexOf(after) : -1;
    if (i >= 0 && i + 1 < actions.size())
        menu->insertAction(actions.at(i + 1), a);
    else if (!after && !actions.isEmpty())
        menu->insertAction(actions.first(), a);
    else
        menu->addAction(a);
    return a;
}

// Builds the menus in their first form. FormCreate later adds, renames and hides entries relative
// to the actions kept here, so those pointers matter as positions as well as for their clicks.
void TMainForm::BuildStoredMenus()
{
    QMenuBar *bar = menuBar();
    // Keeps the menu bar inside the window, even on a platform that would otherwise move it to the
    // system's bar.
    bar->setNativeMenuBar(false);

    FileMenu = bar->addMenu(QStringLiteral("&File"));
    NewItem = AddItem(FileMenu, QStringLiteral("New Book..."), &TMainForm::NewItemClick);
    OpenItem = AddItem(FileMenu, QStringLiteral("Open Book..."), &TMainForm::OpenItemClick);
    RecentMenu = new QMenu(QStringLiteral("Open Recent"), FileMenu);
    RecentMenuItem = FileMenu->addMenu(RecentMenu);
    ImportItem = AddItem(FileMenu, QStringLiteral("Import Word Document..."), &TMainForm::ImportItemClick);
    ImportScrivItem = AddItem(FileMenu, QStringLiteral("Import Scrivener 3 Project..."), &TMainForm::ImportScrivItemClick);
    SaveItem = AddItem(FileMenu, QStringLiteral("Save Now"), &TMainForm::SaveItemClick);
    BackupNowItem = AddItem(FileMenu, QStringLiteral("Back Up Now"), &TMainForm::BackupNowItemClick);
    CloseBookItem = AddItem(FileMenu, QStringLiteral("Close Book"), &TMainForm::CloseBookItemClick);
    FileMenu->addSeparator();
    ExportItem = AddItem(FileMenu, QStringLiteral("E&xport..."), &TMainForm::MenuExportClick);

    EditMenu = bar->addMenu(QStringLiteral("&Edit"));
    UndoItem = AddItem(EditMenu, QStringLiteral("Undo"), &TMainForm::UndoItemClick);
    RedoItem = AddItem(EditMenu, QStringLiteral("Redo"), &TMainForm::RedoItemClick);
    EditMenu->addSeparator();
    IndentItem = AddItem(EditMenu, QStringLiteral("Indent"), &TMainForm::IndentItemClick);
    OutdentItem = AddItem(EditMenu, QStringLiteral("Outdent"), &TMainForm::OutdentItemClick);
    IndentFirstItem = AddItem(EditMenu, QStringLiteral("Indent First Line"), &TMainForm::IndentFirstItemClick);
    NoIndentItem = AddItem(EditMenu, QStringLiteral("Remove First-Line Indent"), &TMainForm::NoIndentItemClick);
    EditMenu->addSeparator();
    CutItem = AddItem(EditMenu, QStringLiteral("Cut"), &TMainForm::MenuCutClick);
    CopyItem = AddItem(EditMenu, QStringLiteral("Copy"), &TMainForm::MenuCopyClick);
    CopyPlainItem = AddItem(EditMenu, QStringLiteral("Copy as Plain Text"), &TMainForm::MenuCopyPlainClick);
    PasteItem = AddItem(EditMenu, QStringLiteral("Paste"), &TMainForm::MenuPasteClick);
    EditMenu->addSeparator();
    FindItem = AddItem(EditMenu, QStringLiteral("Find and Replace..."), &TMainForm::MenuFindClick);
    SpellingSeparator = EditMenu->addSeparator();
    SpellingItem = AddItem(EditMenu, QStringLiteral("Show Spelling and Grammar"), &TMainForm::SpellingItemClick);
    CheckDocItem = AddItem(EditMenu, QStringLiteral("Check Document Now"), &TMainForm::CheckDocItemClick);
    SpeechMenu = new QMenu(QStringLiteral("Speech"), EditMenu);
    SpeechItem = EditMenu->addMenu(SpeechMenu);
    StartSpeakingItem = SpeechMenu->addAction(QStringLiteral("Start Speaking"));
    // Connected by hand because the handler takes a bool, while AddItem accepts only member
    // functions without arguments.
    connect(StartSpeakingItem, &QAction::triggered, this, [this] { StartSpeakingItemClick(true); });
    StopSpeakingItem = AddItem(SpeechMenu, QStringLiteral("Stop Speaking"), &TMainForm::StopSpeakingItemClick);

    FormatMenu = bar->addMenu(QStringLiteral("F&ormat"));
    ItalicItem = AddItem(FormatMenu, QStringLiteral("Italic"), &TMainForm::ItalicItemClick);
    BoldItem = AddItem(FormatMenu, QStringLiteral("Bold"), &TMainForm::BoldItemClick);
    UnderlineItem = AddItem(FormatMenu, QStringLiteral("Underline"), &TMainForm::UnderlineItemClick);
    ParagraphStyleMenu = FormatMenu->addMenu(QStringLiteral("Paragraph Style"));
    const QString headings[4] = {QStringLiteral("Normal"), QStringLiteral("Heading 1"), QStringLiteral("Heading 2"),
                                 QStringLiteral("Heading 3")};
    for (int i = 0; i < 4; ++i) {
        HeadingItems[i] = ParagraphStyleMenu->addAction(headings[i]);
        // The array index, the action's data and the handler's argument are the same number, 0 for
        // normal text and 1 to 3 for the headings. Reordering the captions would change what each
        // number means to HeadingItemClick.
        HeadingItems[i]->setData(i);
        connect(HeadingItems[i], &QAction::triggered, this, [this, i] { HeadingItemClick(i); });
    }
    TextColourMenu = FormatMenu->addMenu(QStringLiteral("Text Colour"));
    const QString colours[6] = {QStringLiteral("No Colour"), QStringLiteral("Red"),    QStringLiteral("Blue"),
                                QStringLiteral("Green"),     QStringLiteral("Orange"), QStringLiteral("Purple")};
    // The colours 1 to 5 are added first and number 0, which removes the colour, goes last below a
    // separator. The index thus stays the colour's number although the menu shows another order;
    // the highlights below follow the same pattern.
    for (int i = 1; i <= 5; ++i) {
        ColourItems[i] = TextColourMenu->addAction(colours[i]);
        ColourItems[i]->setData(i);
        connect(ColourItems[i], &QAction::triggered, this, [this, i] { ColourItemClick(i); });
    }
    TextColourMenu->addSeparator();
    ColourItems[0] = TextColourMenu->addAction(colours[0]);
    ColourItems[0]->setData(0);
    connect(ColourItems[0], &QAction::triggered, this, [this] { ColourItemClick(0); });
    HighlightMenu = FormatMenu->addMenu(QStringLiteral("Highlight"));
    const QString highlights[6] = {QStringLiteral("No Highlight"), QStringLiteral("Yellow"), QStringLiteral("Green"),
                                   QStringLiteral("Pink"),         QStringLiteral("Blue"),   QStringLiteral("Orange")};
    for (int i = 1; i <= 5; ++i) {
        HighlightItems[i] = HighlightMenu->addAction(highlights[i]);
        HighlightItems[i]->setData(i);
        connect(HighlightItems[i], &QAction::triggered, this, [this, i] { HighlightItemClick(i); });
    }
    HighlightMenu->addSeparator();
    HighlightItems[0] = HighlightMenu->addAction(highlights[0]);
    HighlightItems[0]->setData(0);
    connect(HighlightItems[0], &QAction::triggered, this, [this] { HighlightItemClick(0); });
    FormatMenu->addSeparator();
    CentreItem = AddItem(FormatMenu, QStringLiteral("Centre"), &TMainForm::CentreItemClick);

    ViewMenu = bar->addMenu(QStringLiteral("&View"));
    ShowMarksItem = AddItem(ViewMenu, QStringLiteral("Show Formatting Marks"), &TMainForm::ShowMarksItemClick);
    ShowMarksItem->setCheckable(true);
    ShowNotesItem = AddItem(ViewMenu, QStringLiteral("Show Notes"), &TMainForm::ShowNotesItemClick);
    ShowNotesItem->setCheckable(true);
    ViewMenu->addSeparator();
    ZoomInItem = AddItem(ViewMenu, QStringLiteral("Zoom In"), &TMainForm::ZoomInItemClick);
    ZoomOutItem = AddItem(ViewMenu, QStringLiteral("Zoom Out"), &TMainForm::ZoomOutItemClick);
    ActualSizeItem = AddItem(ViewMenu, QStringLiteral("Actual Size"), &TMainForm::ActualSizeItemClick);
    ViewMenu->addSeparator();
    ExpandAllItem = AddItem(ViewMenu, QStringLiteral("Expand All"), &TMainForm::ExpandAllClick);
    CollapseAllItem = AddItem(ViewMenu, QStringLiteral("Collapse All"), &TMainForm::CollapseAllClick);

    BookMenu = bar->addMenu(QStringLiteral("&Book"));
    AddChapterItem = AddItem(BookMenu, QStringLiteral("Add Chapter"), &TMainForm::AddChapterClick);
    AddSceneItem = AddItem(BookMenu, QStringLiteral("Add Scene"), &TMainForm::AddSceneClick);
    AddPartItem = AddItem(BookMenu, QStringLiteral("Add Part"), &TMainForm::AddPartClick);
    AddNoteItem = AddItem(BookMenu, QStringLiteral("Add Research Note"), &TMainForm::AddNoteClick);
    AddFolderItem = AddItem(BookMenu, QStringLiteral("Add Research Folder"), &TMainForm::AddFolderClick);
    AddPictureItem = AddItem(BookMenu, QStringLiteral("Add Picture..."), &TMainForm::AddPictureClick);
    BookMenu->addSeparator();
    DuplicateItem = AddItem(BookMenu, QStringLiteral("Duplicate"), &TMainForm::DuplicateClick);
    RenameItem = AddItem(BookMenu, QStringLiteral("Rename..."), &TMainForm::RenameClick);
    DeleteItem = AddItem(BookMenu, QStringLiteral("Delete..."), &TMainForm::DeleteClick);

    TextToolsMenu = bar->addMenu(QStringLiteral("&Text Tools"));
    CheckDoubleItem = AddItem(TextToolsMenu, QStringLiteral("Check Double Speech Marks"), &TMainForm::CheckDoubleItemClick);
    CheckSingleItem = AddItem(TextToolsMenu, QStringLiteral("Check Single Speech Marks"), &TMainForm::CheckSingleItemClick);
    TextToolsMenu->addSeparator();
    TidyItem = AddItem(TextToolsMenu, QStringLiteral("Tidy Spaces..."), &TMainForm::TidyItemClick);

    // The Overview's context menu. Its entries are separate actions from those of the Book menu
    // but call the same handlers, so the two routes do the same thing; enabling, hiding or
    // renaming one does not affect its twin.
    TreePopup = new QMenu(this);
    PopAddChapter = AddItem(TreePopup, QStringLiteral("Add Chapter"), &TMainForm::AddChapterClick);
    PopAddScene = AddItem(TreePopup, QStringLiteral("Add Scene"), &TMainForm::AddSceneClick);
    PopAddPart = AddItem(TreePopup, QStringLiteral("Add Part"), &TMainForm::AddPartClick);
    PopAddNote = AddItem(TreePopup, QStringLiteral("Add Research Note"), &TMainForm::AddNoteClick);
    PopAddFolder = AddItem(TreePopup, QStringLiteral("Add Research Folder"), &TMainForm::AddFolderClick);
    PopAddPicture = AddItem(TreePopup, QStringLiteral("Add Picture..."), &TMainForm::AddPictureClick);
    TreePopup->addSeparator();
    PopDuplicate = AddItem(TreePopup, QStringLiteral("Duplicate"), &TMainForm::DuplicateClick);
    PopRename = AddItem(TreePopup, QStringLiteral("Rename..."), &TMainForm::RenameClick);
    PopDelete = AddItem(TreePopup, QStringLiteral("Delete..."), &TMainForm::DeleteClick);
    FlagMenu = new QMenu(QStringLiteral("Colour Flag"), TreePopup);
    PopColourFlag = TreePopup->addMenu(FlagMenu);
    TreePopup->addSeparator();
    PopExpandAll = AddItem(TreePopup, QStringLiteral("Expand All"), &TMainForm::ExpandAllClick);
    PopCollapseAll = AddItem(TreePopup, QStringLiteral("Collapse All"), &TMainForm::CollapseAllClick);
}

// Needs SettingsItem, which FormCreate makes with the application menu, so it cannot be called
// earlier than that step. The other actions used here come from BuildStoredMenus.
void TMainForm::SetShortcuts()
{
    // Command is Ctrl here, Control is Meta and Option is Alt.
    SettingsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    NoIndentItem->setShortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::ALT | Qt::Key_Left));
    IndentFirstItem->setShortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::ALT | Qt::Key_Right));
    UndoItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    RedoItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    IndentItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    OutdentItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    ShowNotesItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
}

void TMainForm::FormCreate()
{
    // 1-2. Text tools' choices, the settings and stale locks.
    TidyOptions = TTidyOptions();
    // Completes the window in numbered steps that build on each other: the settings are loaded
    // before widths and bounds are read from them, the actions exist before they get keys, and the
    // editors are connected before ShowNode and the pending-open timer use them. A step should be
    // moved only after checking what it reads through a pointer.
    TextTools = std::make_unique<TTextToolsCommands>(*this);
    Settings = std::make_unique<TAppSettings>();
    try {
        Settings->Load();
    } catch (...) {
        // The window works on with the defaults; nothing is reported here.
    }
    CleanSessionLocks();

    // 3-4. Open Recent, New Window and Save As.
    MakeRecentMenu();
    NewWindowItem = InsertItemAfter(FileMenu, nullptr, QStringLiteral("New Window"), &TMainForm::NewWindowClick);
    // Placed straight after Save Now and disabled at first, as the window starts with no book
    // shown.
    SaveAsItem = InsertItemAfter(FileMenu, SaveItem, QStringLiteral("Save As..."), &TMainForm::SaveAsClick);
    SaveAsItem->setEnabled(false);

    // 5. The one book of the window.
    Project = std::make_unique<TNvProject>();
    // The callback holds this window's pointer, so FormDestroy takes it away before it releases
    // the book.
    Project->OnChange = [this](TNvProject *) { ProjectChanged(); };
    MakeItemCommands();

    // 6-7. Menus of the item commands, the owned objects.
    MakeFlagMenu();
    MakePeopleMenus();
    ArrangeTreePopup();
    CombinedView = std::make_unique<TCombinedView>();
    UndoHistory = std::make_unique<TReplaceHistory>();

    // 8. The application menu.
    AppMenu = new QMenu(QStringLiteral("Amblet"), this);
    // Puts the menu in front of the first one. value(0) gives null when the bar is empty, and
    // inserting before null appends, so no separate case is needed.
    menuBar()->insertMenu(menuBar()->actions().value(0), AppMenu);
    AboutItem = AddItem(AppMenu, QStringLiteral("About Amblet"), &TMainForm::AboutItemClick);
    AboutItem->setMenuRole(QAction::AboutRole);
    AppMenu->addSeparator();
    SettingsItem = AddItem(AppMenu, QStringLiteral("Settings..."), &TMainForm::PrefsItemClick);
    SettingsItem->setMenuRole(QAction::PreferencesRole);
    AppMenu->addSeparator();
    QuitItem = AddItem(AppMenu, QStringLiteral("Quit Amblet"), &TMainForm::QuitItemClick);
    QuitItem->setMenuRole(QAction::QuitRole);
    // The platform's Quit key; Ctrl+Q where its key table has none (the
    // offscreen one, for instance).
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (quitKeys.isEmpty())
        quitKeys = {QKeySequence(Qt::CTRL | Qt::Key_Q)};
    // Sets the whole list, as a platform may have more than one key for Quit; setShortcut would
    // keep a single one.
    QuitItem->setShortcuts(quitKeys);
    // Also from the start window and the Find window.
    QuitItem->setShortcutContext(Qt::ApplicationShortcut);

    // 9. Help.
    HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    HelpItem = AddItem(HelpMenu, QStringLiteral("Amblet Help"), &TMainForm::HelpItemClick);
    TutorialsItem = AddItem(HelpMenu, QStringLiteral("Video Tutorials"), &TMainForm::TutorialsItemClick);
    HelpMenu->addSeparator();
    AuthorAboutItem = AddItem(HelpMenu, QStringLiteral("About Orlen"), &TMainForm::AuthorAboutItemClick);
    DonateItem = AddItem(HelpMenu, QStringLiteral("Donate..."), &TMainForm::DonateItemClick);
    HelpMenu->addSeparator();
    TermsItem = AddItem(HelpMenu, QStringLiteral("Terms of Use\u2026"), &TMainForm::TermsItemClick);
    PrivacyItem = AddItem(HelpMenu, QStringLiteral("Privacy Policy\u2026"), &TMainForm::PrivacyItemClick);

    // 10. First group of shortcuts.
    SetShortcuts();

    // 11-12. The picture view is made with the layout; files may be dropped.
    PictureView->hide();
    // The drops accepted from here on arrive in dragEnterEvent and dropEvent.
    setAcceptDrops(true);

    // 13. Planning page and people bar.
    CreatePlanningControls();
    CreatePeopleBar();

    // 14. Hints of the Overview.
    Tree->setMouseTracking(true);

    // 15-16. The notes column's buttons and header.
    NotesToggleButton = new TBarButton(NotesPanel, biNotesShown);
    NotesToggleButton->resize(32, 28);
    connect(NotesToggleButton, &TBarButton::clicked, this, [this] { ShowNotesItemClick(); });
    NotesHeader = new QWidget(NotesPanel);
    NotesHeader->setFixedHeight(32);
    NotesHeader->setAutoFillBackground(true);
    // The column starts with the heading at index 0. The buttons' header goes in at 1, and the
    // planning header is taken out before it is put in again at 2, so that it does not stand in
    // the layout twice. PlanningHeader must exist by now, which is why the planning page is made
    // first.
    if (auto *notesColumn = qobject_cast<QVBoxLayout *>(NotesPanel->layout())) {
        notesColumn->insertWidget(1, NotesHeader);
        notesColumn->removeWidget(PlanningHeader);
        notesColumn->insertWidget(2, PlanningHeader);
    }
    NotesExpandButton = new TBarButton(NotesHeader, biNotesExpand);
    NotesExpandButton->setGeometry(8, 2, 32, 28);
    NotesExpandButton->setToolTip(QStringLiteral("Give the notes more room"));
    connect(NotesExpandButton, &TBarButton::clicked, this, [this] { ExpandNotesClick(); });

    // 17. Room at the right of the two headings.
    NotesLabel->setContentsMargins(14, 8, 12, 6);
    SceneLabel->setContentsMargins(24, 8, 48, 6);

    // 18. The where chip.
    WhereChip = new TWhereChip(ScenePanel);
    WhereChip->hide();
    WhereChip->resize(120, 26);
    QFont chipFont = WhereChip->font();
    chipFont.setPixelSize(12);
    WhereChip->setFont(chipFont);
    // No text position is negative, so -1 cannot be mistaken for a place of the caret.
    WhereChipCaret = -1;
    // These three filters bring the widgets' Resize events to eventFilter, which then places the
    // chip and the notes button again. Both lie outside the layouts and would otherwise stay where
    // they were.
    SceneLabel->installEventFilter(this);
    NotesHeader->installEventFilter(this);
    ScenePanel->installEventFilter(this);

    // 19. The notes column is laid out once the window runs.
    QMetaObject::invokeMethod(this, [this] { ApplyShowNotesLater(); }, Qt::QueuedConnection);

    // 20. Formatting marks off.
    Settings->ShowMarks = false;
    // setChecked does not emit triggered, so ShowMarksItemClick is not run by it. The two editors
    // are therefore told directly, and the setting, the menu tick and the editors agree.
    ShowMarksItem->setChecked(false);
    SceneMemo->SetShowMarks(false);
    NotesMemo->SetShowMarks(false);

    // 21. Second and third groups of shortcuts; the plain copy is hidden.
    NewItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    OpenItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveAsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    CutItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    CopyItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    PasteItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    FindItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    ItalicItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    BoldItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    UnderlineItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    ColourItems[1]->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    HighlightItems[1]->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    // Two keys, with and without Shift, because the plus sign shares a key with the equals sign on
    // many keyboards.
    ZoomInItem->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal)});
    ZoomOutItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    ActualSizeItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    CopyPlainItem->setVisible(false);
    CopyPlainItem->setShortcut(QKeySequence());
    // Relies on PasteItem being in the Edit menu, so that the new entry lands directly below
    // Paste.
    PasteMatchStyleItem = InsertItemAfter(EditMenu, PasteItem, QStringLiteral("Paste and Match Style"),
                                          &TMainForm::PasteMatchStyleClick);
    PasteMatchStyleItem->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V));

    // 22. The Overview.
    Tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree->setUniformRowHeights(false);
    Tree->setAllColumnsShowFocus(true);

    // 23. Fourth group of shortcuts.
    ExpandAllItem->setShortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::Key_Right));
    CollapseAllItem->setShortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::Key_Left));
    DuplicateItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    SpellingItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Semicolon));
    CheckDocItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Semicolon));

    // 24. Without the writing services.
    if (!WritingAidsAvailable()) {
        SpellingSeparator->setVisible(false);
        SpellingItem->setVisible(false);
        CheckDocItem->setVisible(false);
        SpeechItem->setVisible(false);
        RedoItem->setVisible(false);
    }

    // 25. Drag scrolling, double-click, editing, splitters.
    DragScrollTimer = new QTimer(this);
    // At 85 milliseconds the list moves about twelve times a second while the timer runs. It is
    // not started here.
    DragScrollTimer->setInterval(85);
    connect(DragScrollTimer, &QTimer::timeout, this, [this] { DragScrollTick(); });
    MakeItemDrag();
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this] { TreeDblClick(); });
    // itemChanged also fires when the program itself alters a row. Only a change to the row being
    // edited is a rename, so FEditedRow must be set while the editor is open. Qt's delegate
    // commits the text before it emits closeEditor, so the handler sees the new name before the
    // next connection clears the pointer.
    connect(Tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row) {
        if (row && row == FEditedRow)
            TreeEdited(row);
    });
    connect(Tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { FEditedRow = nullptr; });
    // The pane widths live in WorkArea, and the splitters reach them through these callbacks.
    // CanResize takes both the width and the permission by reference, so the handler can adjust or
    // refuse a width; Resize stores the result and lays the panes out again, and Moved is where a
    // width can be kept in the settings.
    LeftSplitter->CanResize = [this](int &n, bool &a) { SplitterCanResize(LeftSplitter, n, a); };
    RightSplitter->CanResize = [this](int &n, bool &a) { SplitterCanResize(RightSplitter, n, a); };
    LeftSplitter->CurrentSize = [this] { return WorkArea->TreeWidth; };
    RightSplitter->CurrentSize = [this] { return WorkArea->NotesWidth; };
    LeftSplitter->Resize = [this](int n) {
        WorkArea->TreeWidth = n;
        WorkArea->Relayout();
    };
    RightSplitter->Resize = [this](int n) {
        WorkArea->NotesWidth = n;
        WorkArea->Relayout();
    };
    LeftSplitter->Moved = [this] { LeftSplitterMoved(); };
    RightSplitter->Moved = [this] { RightSplitterMoved(); };

    // 26. Pane widths from the settings.
    if (Settings->OverviewWidth >= 120)
        WorkArea->TreeWidth = Settings->OverviewWidth;
    // A stored width counts from 245 up. If the settings hold 200, it is passed over and the
    // starting width of 300 stays; the second branch matters only where the present width is
    // itself below 245.
    if (Settings->NotesWidth >= 245)
        WorkArea->NotesWidth = Settings->NotesWidth;
    else if (WorkArea->NotesWidth < 245)
        WorkArea->NotesWidth = 245;

    // 27. Minimum sizes.
    setMinimumSize(850, 480);

    // 28. Where the window was.
    RestoreWindow();

    // 29. Folds and resizing; the Overview's zoom.
    connect(Tree, &QTreeWidget::itemExpanded, this, [this] { TreeFoldChanged(); });
    connect(Tree, &QTreeWidget::itemCollapsed, this, [this] { TreeFoldChanged(); });
    // Rows come and go only with the model's signals; a row that gains or
    // loses its children, or shows another item, may change the folds.
    QAbstractItemModel *rows = Tree->model();
    // Marks the record of open and closed rows as out of date. Several signals share it because a
    // row can appear, vanish, move or be rebuilt in different ways.
    const auto rowsChanged = [this] { FoldsRecorded = false; };
    connect(rows, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(rows, &QAbstractItemModel::rowsMoved, this, rowsChanged);
    connect(rows, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(rows, &QAbstractItemModel::layoutChanged, this, rowsChanged);
    // An empty role list means that anything may have changed, so it counts too. A change of the
    // caption alone names other roles, and a rename therefore leaves the record valid.
    connect(rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles.isEmpty() || roles.contains(Qt::UserRole))
                    FoldsRecorded = false;
            });
    connect(Tree, &QTreeWidget::itemSelectionChanged, this, [this] { TreeSelectionChanged(); });
    // Qt reports the position in the coordinates of the viewport, so it is mapped from there and
    // not from the tree, whose frame would shift the menu.
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { TreePopup->popup(Tree->viewport()->mapToGlobal(pos)); });
    ApplyTreeZoom();

    // 30. Alignment items; the marks item is hidden.
    CentreItem->setText(QStringLiteral("Align Centre"));
    CentreItem->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_E), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backslash)});
    AlignLeftItem = new QAction(QStringLiteral("Align Left"), FormatMenu);
    connect(AlignLeftItem, &QAction::triggered, this, [this] { AlignLeftItemClick(); });
    // Inserting before Centre here and after it on the next line gives the order left, centre,
    // right.
    FormatMenu->insertAction(CentreItem, AlignLeftItem);
    AlignRightItem = InsertItemAfter(FormatMenu, CentreItem, QStringLiteral("Align Right"), &TMainForm::AlignRightItemClick);
    AlignLeftItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft));
    AlignRightItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight));
    ShowMarksItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    ShowMarksItem->setVisible(false);
    ShowMarksItem->setShortcut(QKeySequence());

    // 31. The icon bar and the workspace colours.
    MakeIconBar();
    ApplyWorkspacePalette();

    // 32. Input is watched application-wide.
    LastInputTime = Now();
    // The starting values for measuring idleness; without them the first tick would compare with
    // unset data. From the next statement on, events of the whole application pass through
    // eventFilter. A widget with its own filter then passes there twice, first through the
    // application and then by itself, unless the first pass returns true.
    LastMousePos = QCursor::pos();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);

    // 33. The idle timer; the story keeper carries its own timer.
    IdleTimer = new QTimer(this);
    IdleTimer->setInterval(15000);
    connect(IdleTimer, &QTimer::timeout, this, [this] { IdleTimerTick(); });
    IdleTimer->start();
    StoryKeeper = new TStoryKeeper(SceneMemo, this);
    // The keeper asks the window for its state through these functions, so it reads the present
    // value at each call and not a copy taken now. They capture the window, and FormDestroy
    // empties them before the book is released.
    StoryKeeper->Hooks.FillingEditors = [this] { return Loading; };
    StoryKeeper->Hooks.CombinedShown = [this] { return CombinedShown; };
    StoryKeeper->Hooks.WriteBlocked = [this] { return Project && Project->WriteBlocked(); };
    StoryKeeper->Hooks.IndentSelection = [this](TZadadazeruMemo *) { IndentItemClick(); };
    StoryKeeper->Hooks.ShowShownNode = [this] { ShowNode(ShownNode); };
    FormatCommands = std::make_unique<TFormatCommands>(MakeEditorContext());
    EditCommands = std::make_unique<TEditCommands>(MakeEditorContext());

    // 34. The editors.
    WireEditor(SceneMemo);
    WireEditor(NotesMemo);
    connect(SceneMemo, &TZadadazeruMemo::Changed, this, [this] { SceneMemoChange(); });
    connect(NotesMemo, &TZadadazeruMemo::Changed, this, [this] { NotesMemoChange(); });
    // The where chip follows the caret through a combined text.
    connect(SceneMemo, &QTextEdit::cursorPositionChanged, this, [this] {
        if (CombinedShown && !Loading)
            UpdateWhereChip();
    });
    ActiveEditor = SceneMemo;

    // 35. Appearance, nothing shown, the caption.
    ApplyAppearance();
    // Brings the window into its state without a selected item. It comes after the editors,
    // commands and keeper were made.
    ShowNode(nullptr);
    UpdateCaption();

    // 36. Pending opens; documents handed to the application.
    PendingOpenTimer = new QTimer(this);
    PendingOpenTimer->setInterval(100);
    connect(PendingOpenTimer, &QTimer::timeout, this, [this] { PendingBookOpenTick(); });

    // 37. The start-up choice is made by the first tick.
    OpenLastPending = true;
    PendingOpenTimer->setInterval(500);
    PendingOpenTimer->start();
}

// Sends the editor's events through eventFilter and shows its keys to the story keeper. The
// handler returns false in each case, also after the keeper has seen the key. It looks up
// StoryKeeper at the time of the key, so it does nothing while there is none.
void TMainForm::WireEditor(TZadadazeruMemo *memo)
{
    memo->installEventFilter(this);
    memo->OnKeyDown = [this, memo](QKeyEvent *e) {
        if (StoryKeeper)
            StoryKeeper->EditorKeyDown(memo, e);
        return false;
    };
}

// ---- Events ----------------------------------------------------------------

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched == ZoomLabel && ZoomLabel) {
        // Returning true ends the event here, so the switch below does not see it and the input
        // must be counted at this point.
        UserInput(event);
        ZoomLabelClick();
        return true;
    }
    // A key that runs a command ends a rename in the Overview first, so that
    // the command sees the name as typed (the tree keeps it in any case).
    if (event->type() == QEvent::Shortcut && Tree && Tree->Editing())
        Tree->EndEdit();
    // In focus mode, and while an item is dragged, the window sees keys
    // before the focused control.
    if (event->type() == QEvent::KeyPress && (FocusMode || KeyPreview)) {
        // The application filter also sees the key on its way to Qt's native window object, which
        // is not a QWidget; the cast leaves that pass out. The window test keeps keys typed in
        // dialogs and other windows from being taken. A key that FocusKeyDown does not use goes on
        // to the switch and is counted there.
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->window() == this && FocusKeyDown(static_cast<QKeyEvent *>(event))) {
            UserInput(event);
            return true;
        }
    }
    switch (event->type()) {
    case QEvent::InputMethod:
        // Text composed by an input method arrives without ordinary key presses, so the keeper has
        // to be told here as well as in OnKeyDown.
        if (auto *memo = qobject_cast<TZadadazeruMemo *>(watched);
            memo && StoryKeeper && (memo == SceneMemo || memo == NotesMemo || IsPlanningMemo(memo)))
            StoryKeeper->EditorInputMethod(memo, static_cast<QInputMethodEvent *>(event));
        UserInput(event);
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        UserInput(event);
        break;
    case QEvent::FileOpen:
        // The system hands a document to the application object, not to a widget. It takes the
        // same route as files dropped on the window, as a list of one.
        if (watched == QCoreApplication::instance()) {
            const auto *open = static_cast<QFileOpenEvent *>(event);
            AppDropFiles({open->file()});
            return true;
        }
        break;
    case QEvent::ShortcutOverride: {
        // Undo and Redo belong to the Edit menu, which chooses between the
        // book's history and the editor's own; so do the clipboard keys,
        // which copy the book's own flavours.
        auto *memo = qobject_cast<TZadadazeruMemo *>(watched);
        if (memo && (memo == SceneMemo || memo == NotesMemo || IsPlanningMemo(memo))) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QKeySequence pressed(key->keyCombination());
            bool menuKey = key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
            // A clipboard key is claimed only when its action exists, is enabled and has this very
            // key. With Paste disabled, for example, the key is left to the editor. The test for
            // an empty shortcut skips actions whose key was removed.
            for (const QAction *a : {CutItem, CopyItem, PasteItem, PasteMatchStyleItem})
                menuKey = menuKey || (a && a->isEnabled() && !a->shortcut().isEmpty() && a->shortcut() == pressed);
            if (menuKey) {
                // Qt asks the focused widget with this event whether it wants the key for itself,
                // and a text editor says yes to such keys. Ignoring the event and returning true
                // keeps the question from the editor, so the key goes on to the menu's shortcut.
                event->ignore();
                return true;
            }
        }
        break;
    }
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
    case QEvent::StyleChange:
        // The system's look changed: the papers are set again once it has
        // done its work.
        ApplyPapersLater();
        break;
    case QEvent::PaletteChange:
        // Setting a paper's palette raises this event again. The colour test ends that circle once
        // the base colour is right, and PapersPending avoids a second request while one is
        // waiting. The cast relies on IsPaper accepting widgets only.
        if (!PapersPending && IsPaper(watched) &&
            static_cast<QWidget *>(watched)->palette().color(QPalette::Base) != PaperColour())
            ApplyPapersLater();
        break;
    // Qt sends these two when the control itself is shown or hidden, even while the window is not
    // on screen, but not when only its parent changes. Hiding the box therefore does not come back
    // here as a new event for the control.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        if (QWidget *box = FBoxes.value(watched))
            box->setVisible(event->type() == QEvent::ShowToParent);
        break;
    case QEvent::FocusIn:
        if (auto *memo = qobject_cast<TZadadazeruMemo *>(watched))
            if (memo == SceneMemo || memo == NotesMemo || IsPlanningMemo(memo))
                MemoEnter(memo);
        break;
    case QEvent::Resize:
        if (watched == SceneLabel)
            PlaceWhereChip();
        if (watched == NotesHeader || watched == ScenePanel)
            PlaceNotesToggle();
        if (watched == ScenePanel)
            PlaceWhereChip();
        // Leaves 12 pixels at either side: a header 300 wide gives a box 276 wide. Below 24 the
        // width is held at 0 so that it does not become negative.
        if (watched == PlanningHeader && StructureCombo)
            StructureCombo->setGeometry(12, 20, std::max(0, PlanningHeader->width() - 24), 28);
        if (PlanningScroll && watched == PlanningScroll->viewport())
            PlanningResize();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Notes the time of the latest input for the idle timer. A click or a turn of the wheel also calls
// off a story position still to be restored, because the writer has now chosen a place; keys do
// not do so here, as the keeper sees those of the editors itself.
void TMainForm::UserInput(QEvent *event)
{
    LastInputTime = Now();
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel) && StoryKeeper)
        StoryKeeper->CancelStoryPosition();
}

// The question comes first and may refuse; then the event is ignored and the window stays as it
// was. Only an agreed close goes on to MainFormClose.
void TMainForm::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    MainFormClose();
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    MainFormResize();
}

// Gets the keys that the focused control did not use. FocusKeyDown has the first choice, and the
// rest go to Qt's usual handling.
void TMainForm::keyPressEvent(QKeyEvent *event)
{
    if (FocusKeyDown(event))
        return;
    QMainWindow::keyPressEvent(event);
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Qt sends this event both when the window gains and when it loses activation; the second test
    // picks the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        MainActivate();
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Looks only for links of some kind, so that the drag is shown as possible. Whether they are
    // local files is decided at the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    QStringList files;
    // Links that are not local files are skipped. If nothing remains, the drop is not accepted and
    // nothing is opened.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // The drop's own event ends first, so that boxes shown for it are not
    // shown inside the system's drag.
    QMetaObject::invokeMethod(this, [this, files] { AppDropFiles(files); }, Qt::QueuedConnection);
}

// ---- Closing ---------------------------------------------------------------

void TMainForm::FormCloseQuery(bool &canClose)
{
    // While Save As runs the close is refused without a message or a save, as that operation is
    // still at work on the book.
    if (SaveAsRunning) {
        canClose = false;
        return;
    }
    // An unfinished item copy also refuses the close, but says so in the status bar, so the writer
    // knows to try again.
    if (PendingDropStream) {
        canClose = false;
        SetStatusText(StatusMessage, QStringLiteral("Finishing item copy; close again when complete."));
        return;
    }
    // The question appears only when saving fails, and its answer then decides. Declining keeps
    // the window open with the unsaved text, so Save As can still be used; the reason held by the
    // book is part of the message.
    if (SaveNow(true))
        canClose = true;
    else
        canClose = Dialogs->Question(this, bkWarning,
                                     QStringLiteral("Your latest changes could not be saved. Use File > Save As to keep them.\n") +
                                         Project->SuspendReason + QStringLiteral("\n") + QStringLiteral("Close anyway?"),
                                     false);
    // Work is stopped only after the decision, so a refused close leaves backups and pending opens
    // running. The timer, the path and the flag are cleared together: otherwise a late tick could
    // open a book in a window that is closing.
    if (canClose) {
        StopBackup();
        PendingOpenTimer->stop();
        PendingOpenPath.clear();
        OpenLastPending = false;
        SaveWindow();
    }
}

// Goes through closeEvent, so the text is saved and the close question can still keep the program
// running.
void TMainForm::QuitItemClick()
{
    // The other windows belong to this one, so the program ends with it.
    close();
}

void TMainForm::MainFormClose()
{
    SaveWindow();
}

void TMainForm::FormDestroy()
{
    // The flag makes a second call harmless, which matters because the steps below use objects
    // that the first call has released.
    if (FDestroyed)
        return;
    FDestroyed = true;
    // 1. Nothing more moves.
    if (StoryKeeper)
        StoryKeeper->CancelStoryPosition();
    if (FormatStateTimer)
        FormatStateTimer->stop();
    if (PlanningLayoutTimer)
        PlanningLayoutTimer->stop();
    if (PlanningSettleTimer)
        PlanningSettleTimer->stop();
    StopSaveTimers();
    if (SpeechTimer)
        SpeechTimer->stop();
    if (IdleTimer)
        IdleTimer->stop();
    // 2. The Overview's drag between windows, and its own.
    DetachItemDrag(Tree);
    Tree->NativeDragEnabled = false;
    // These callbacks may hold the window, and the tree outlives this method as a child widget, so
    // they are emptied before the members go.
    Tree->OnDragOver = nullptr;
    Tree->OnDragDrop = nullptr;
    Tree->OnEndDrag = nullptr;
    if (DragScrollTimer)
        DragScrollTimer->stop();
    // 3. Pending work and the input watch.
    if (PendingOpenTimer)
        PendingOpenTimer->stop();
    PendingDropStream.reset();
    StopBackup();
    // Qt would remove the filter by itself, but only in the destructor of QObject, when this
    // class's members are already gone. Until then events of the whole application would still
    // reach eventFilter.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // Change events of the controls must not reach a half-destroyed window.
    disconnect(Tree, nullptr, this, nullptr);
    if (Tree->itemDelegate())
        disconnect(Tree->itemDelegate(), nullptr, this, nullptr);
    if (StructureCombo)
        disconnect(StructureCombo, nullptr, this, nullptr);
    // The keeper is not released here, so its hooks are replaced by empty ones; the old ones read
    // Project and ShownNode.
    if (StoryKeeper)
        StoryKeeper->Hooks = TStoryHooks();
    disconnect(SceneMemo, nullptr, this, nullptr);
    disconnect(NotesMemo, nullptr, this, nullptr);
    // Entries may be null, hence the test. Disconnecting with null for signal and slot cuts every
    // connection from that editor to this window, so text changes made during teardown are not
    // reported.
    for (TZadadazeruMemo *memo : PlanningMemos)
        if (memo)
            disconnect(memo, nullptr, this, nullptr);
    // Forgotten before the book is released below, so no pointer to the shown item is kept past
    // it.
    ShownNode = nullptr;
    // 4. The owned objects; the book's session ends with it.
    Settings.reset();
    CombinedView.reset();
    UndoHistory.reset();
    ItemDrag.reset();
    // The callback goes first, so that changes made while the book is being released cannot call
    // ProjectChanged on a window that is shutting down.
    if (Project)
        Project->OnChange = nullptr;
    Project.reset();
    // 5. Locks no process holds any more.
    CleanSessionLocks();
}

// ---- The window's bounds ---------------------------------------------------

void TMainForm::SaveWindow()
{
    // FormDestroy releases the settings, so a call after it has nothing to write to and returns.
    if (!Settings)
        return;
    // Focus mode rearranges the panes, so their widths and the state of the notes column are not
    // stored while it is on.
    if (!FocusMode) {
        Settings->NotesExpanded = Settings->ShowNotes && NotesExpanded;
        // An expanded notes column is wider only for a while, so the width from before is stored.
        // Otherwise the present width counts, but only if the pane is showing. isVisibleTo asks
        // whether the pane would show inside the window, so the answer holds even when the window
        // itself is not visible.
        if (NotesExpanded)
            Settings->NotesWidth = NotesWidthBeforeExpand;
        else if (NotesPanel->isVisibleTo(this))
            Settings->NotesWidth = WorkArea->NotesWidth;
        if (TreePanel->isVisibleTo(this))
            Settings->OverviewWidth = WorkArea->TreeWidth;
    }
    // Focus mode's full screen is not the writer's own window state.
    const Qt::WindowStates state = FocusMode ? FocusSavedState : windowState();
    // geometry() describes the writer's chosen bounds only in the normal state. When maximised,
    // full screen or minimised, the bounds to return to come from normalGeometry(); if that is
    // empty, the earlier stored bounds stay.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        const QRect g = geometry();
        Settings->WindowLeft = g.x();
        Settings->WindowTop = g.y();
        Settings->WindowWidth = g.width();
        Settings->WindowHeight = g.height();
    } else if (normalGeometry().width() > 0) {
        const QRect g = normalGeometry();
        Settings->WindowLeft = g.x();
        Settings->WindowTop = g.y();
        Settings->WindowWidth = g.width();
        Settings->WindowHeight = g.height();
    }
    // Full screen is stored as maximised, so the next start brings a large window but not full
    // screen. In focus mode the state from before it counts, not its own full screen.
    Settings->WindowMaximized = bool(state & (Qt::WindowMaximized | Qt::WindowFullScreen));
    try {
        Settings->Save();
    } catch (...) {
        // A settings file that cannot be written keeps the old one.
    }
}

// Fits stored bounds into the free area, keeping 40 pixels clear at the bottom. With 1500,700
// sized 1100 by 720 and an area of 1920 by 1080 at 0,0, the size stays; 1500 + 1100 passes 1920,
// so left becomes 820; 700 + 720 + 40 passes 1080, so top becomes 320.
QRect RestoredWindowBounds(const QRect &stored, const QRect &area, const QSize &minimum)
{
    int width = std::min(stored.width(), area.width());
    int height = std::min(stored.height(), area.height() - 40);
    // The minimum is applied after the area and so wins over it. With an area 800 wide and a
    // minimum of 850 the width is 850, and the window reaches beyond the area.
    width = std::max(width, minimum.width());
    height = std::max(height, minimum.height());
    int left = stored.x();
    if (left + width > area.x() + area.width())
        left = area.x() + area.width() - width;
    int top = stored.y();
    if (top + height + 40 > area.y() + area.height())
        top = area.y() + area.height() - height - 40;
    // Comes last so that the top left corner stays inside when the window is larger than the area.
    // In the case of 850 in 800 the left side was moved to -50 and returns to 0, and the excess
    // lies at the right.
    left = std::max(left, area.x());
    top = std::max(top, area.y());
    return QRect(left, top, width, height);
}

// Moves the bounds 24 pixels right and down for each step and starts again at the left or top edge
// when that side would pass the area; the two directions wrap independently. From 100,100 at 1100
// by 720 two steps give 148,148 in an area of 1920 by 1080. From 820,320 one step gives 844,344,
// which passes both edges, so the result is 0,0. Zero steps change nothing.
QRect CascadedWindowBounds(const QRect &bounds, const QRect &area, int steps)
{
    constexpr int Step = 24;
    QRect b = bounds;
    for (int i = 0; i < steps; ++i) {
        b.translate(Step, Step);
        if (b.x() + b.width() > area.x() + area.width())
            b.moveLeft(area.x());
        if (b.y() + b.height() + 40 > area.y() + area.height())
            b.moveTop(area.y());
    }
    return b;
}

void TMainForm::RestoreWindow()
{
    const QRect stored(Settings->WindowLeft, Settings->WindowTop, Settings->WindowWidth, Settings->WindowHeight);
    // The middle of the stored bounds decides which screen the window belongs to. If no screen is
    // there now, for example because a monitor was unplugged, the primary one is used, and the
    // fixed area below serves when there is none at all.
    QScreen *screen = QGuiApplication::screenAt(stored.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Without a positive stored size the centred bounds from BuildStoredLayout remain.
    // minimumSize() must already be set, because the fitted size is held to it.
    if (Settings->WindowWidth > 0 && Settings->WindowHeight > 0)
        setGeometry(RestoredWindowBounds(stored, area, minimumSize()));
    // A further window would open exactly over the others: the settings
    // hold one place for all of them.
    if (Arguments.contains(QStringLiteral("--new-window")))
        if (const int others = OtherWindowCount(); others > 0)
            setGeometry(CascadedWindowBounds(geometry(), area, others));
    // Maximising waits for the event loop, so the bounds set above are in place first and become
    // those the window returns to when it is no longer maximised.
    if (Settings->WindowMaximized)
        QMetaObject::invokeMethod(this, [this] { MaximizeLater(); }, Qt::QueuedConnection);
}

void TMainForm::MaximizeLater()
{
    // Adds the flag to the present state and leaves the other state flags as they are.
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::RightSplitterMoved()
{
    // The width of an expanded column is temporary and must not replace the writer's usual one.
    // Otherwise the new width is written at once; if that fails it stays in the settings object,
    // and SaveWindow writes the settings again at the close.
    if (NotesExpanded)
        return;
    Settings->NotesWidth = WorkArea->NotesWidth;
    try {
        Settings->Save();
    } catch (...) {
    }
}
