// The main window: one per process, holding at most one open book. It owns
// the settings, the book, the combined view and the book-level undo
// history; shows the Overview tree, the Scene and Notes editors (or the
// planning page) and the status bar; saves the book by itself; and opens,
// creates and closes books. Its implementation is split by subject over the
// MainUnit*.cpp files; the window's small controls of its own are declared
// here as well.
//
// Everything outside the window that asks the writer something or starts
// something (message boxes, file dialogs, the open panel, another process,
// the browser) goes through one seam, TMainDialogs, so that tests can
// answer for the writer.
#pragma once

#include "EditCommands.h"
#include "FormatCommands.h"
#include "IconBar.h"
#include "ItemDrag.h"
#include "MacWriting.h"
#include "StoryPosition.h"
#include "ZadadazeruMemo.h"
#include "nvCombined.h"
#include "nvProject.h"
#include "nvReplaceHistory.h"
#include "nvSearch.h"
#include "nvSettings.h"
#include "nvSnapshotRun.h"
#include "nvTextCheck.h"

#include <QDateTime>
#include <QHash>
#include <QMargins>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QMenu;
class QPushButton;
class QScrollArea;
class QCheckBox;
class TExportForm;
class TFindForm;
class TItemCommands;
class TStartForm;
class TTextToolsCommands;
struct TItemDragCallbacks;
struct TDocxImportOptions;
struct TDocxImportStats;
struct TScrivImportStats;

// ---- Small controls of the window ------------------------------------------

// The caption of a section of the planning page: drawn on its own, cut with
// an ellipsis on one line or wrapped over several.
class TPlanningHeading : public QWidget
{
    Q_OBJECT

public:
    explicit TPlanningHeading(QWidget *owner);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    // The text as it is drawn on one line: the caption, or its start and "…".
    QString DrawnLine() const;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString FCaption;
    bool FWordWrap = false;
};

// A mix of two colours: A + (B - A) x T per channel, rounded.
QColor Blend(const QColor &a, const QColor &b, double t);

// The item part of the where chip within Width pixels: the item itself when
// it fits, else its longest start (whole code points, trailing blanks and
// controls dropped) that fits with "…" after it, or "…" alone.
QString ShortenedItem(const QString &item, int width, const std::function<int(const QString &)> &measure);

// The chip at the right end of the Scene heading that tells where in a
// combined text the caret stands.
class TWhereChip : public QWidget
{
    Q_OBJECT

public:
    explicit TWhereChip(QWidget *owner);

    QString ChapterText;
    QString ItemText;
    QColor TextColour;
    QColor BackColour;

    // Stores and repaints only when something differs.
    void SetPlace(const QString &chapter, const QString &item, const QColor &textColour,
                  const QColor &backColour);
    bool Empty() const { return ItemText.isEmpty(); }
    int Wanted() const;
    // Repaints made since creation (for tests of SetPlace).
    int RepaintRequests = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The Overview tree. It remembers where the last press landed, never starts
// a drag on the four top rows or on an expand sign, and attaches the drag of
// items between windows. Its own drag (of part markers, and of presses the
// item drag leaves to it) stays inside the tree: it follows the pointer and
// reports to the window, which draws the insert mark and the drop target
// through it.
class TTreeView : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TTreeView(QWidget *owner);
    ~TTreeView() override;

    bool NativeDragEnabled = false;
    bool ContextClick = false;
    // Every row is at least this high.
    int RowHeight = 30;
    QTreeWidgetItem *NodeAtMouseDown = nullptr;
    // Whether the last press was on a row's expand sign.
    bool PressOnExpander = false;

    void AttachNativeDrag();
    // Whether a drag may start from a press at this point (viewport
    // coordinates).
    bool CanBeginDrag(const QPoint &pos) const;
    // The node a row shows; nil for none.
    static TNvNode *NodeOf(const QTreeWidgetItem *item);
    // An in-place edit of a caption is running.
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
    // Ends an in-place edit that is running, keeping what was typed.
    void EndEdit();
    // Whether the row's caption is cut short at the tree's present width.
    bool CaptionCutShort(const QTreeWidgetItem *row) const;
    // The mouse moved over the rows (viewport coordinates).
    std::function<void(const QPoint &pos)> OnMouseMove;

    // The tree's own drag: Source is the tree, X and Y viewport coordinates.
    std::function<bool(const QObject *source, int x, int y, TDragState state)> OnDragOver;
    std::function<void(const QObject *source, int x, int y)> OnDragDrop;
    std::function<void()> OnEndDrag;
    bool Dragging() const { return FDragging; }
    void CancelDrag();

    // Feedback of a drag over the rows; nil rows remove it.
    void SetInsertMark(QTreeWidgetItem *row, TTreeViewInsertMarkType type);
    void SetDropTarget(QTreeWidgetItem *row);
    QTreeWidgetItem *InsertMarkRow() const;
    TTreeViewInsertMarkType InsertMarkType() const { return FMarkType; }
    QTreeWidgetItem *DropTargetRow() const;
    // The pointer's shape while a drag runs; the arrow ends it.
    void SetDragCursor(Qt::CursorShape shape);
    Qt::CursorShape DragCursor() const { return FCursor; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    // Flagged rows lie on a tint of their flag across the whole width; the
    // book's structure is drawn in bold.
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    // Drags of other data are the window's (files dropped on it).
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool FAttached = false;
    QPoint FPressPos;
    QPoint FMovePos;
    bool FDragging = false;
    bool FDragInside = false;
    bool FDragAccepted = false;
    QPersistentModelIndex FMarkIndex;
    TTreeViewInsertMarkType FMarkType = tvimNone;
    QPersistentModelIndex FTargetIndex;
    Qt::CursorShape FCursor = Qt::ArrowCursor;

    void DragTo(const QPoint &pos);
    void EndDrag();
};

// The bar between two panes; dragging it asks the window whether the pane
// may take the new width.
class TPaneSplitter : public QWidget
{
    Q_OBJECT

public:
    TPaneSplitter(QWidget *owner, bool left);

    const bool IsLeft;
    // NewSize is the width the side pane would get.
    std::function<int()> CurrentSize;
    std::function<void(int &newSize, bool &accept)> CanResize;
    std::function<void(int newSize)> Resize;
    std::function<void()> Moved;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool FDragging = false;
    int FStartX = 0;
    int FStartSize = 0;
    bool FMoved = false;
};

// The three panes with their two splitters: the Overview at the left, the
// Notes pane at the right (or over the whole area while it is widened), the
// Scene pane in between.
class TWorkArea : public QWidget
{
    Q_OBJECT

public:
    explicit TWorkArea(QWidget *owner);

    QWidget *TreePanel = nullptr;
    TPaneSplitter *LeftSplitter = nullptr;
    QWidget *ScenePanel = nullptr;
    TPaneSplitter *RightSplitter = nullptr;
    QWidget *NotesPanel = nullptr;

    int TreeWidth = 260;
    int NotesWidth = 300;
    // The Notes pane fills the area instead of standing at the right.
    bool NotesFill = false;
    // Room kept free at both sides of the Scene pane (focus mode's column).
    int SceneMargin = 0;

    void Relayout();

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// A picture item in place of the Scene editor: centred, scaled down to fit
// with 12 pixels all round, never enlarged.
class TPictureView : public QWidget
{
    Q_OBJECT

public:
    explicit TPictureView(QWidget *owner);
    bool LoadFromFile(const QString &path);
    void Clear();
    const QImage &Picture() const { return FPicture; }
    // Where the picture is drawn in a view of this size.
    static QRect PictureRect(const QSize &picture, const QSize &view);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage FPicture;
};

// ---- The seam to the writer and the desktop ---------------------------------

enum TBoxKind { bkInfo, bkWarning, bkError, bkConfirm };

struct TFileRequest {
    QString Title;
    QString StartFolder;
    QString FileName;   // proposed name
    QString Filter;     // "Description (*.ext)"
    QString DefaultExt; // without the dot
};

class TMainDialogs
{
public:
    virtual ~TMainDialogs() = default;
    // A box with one OK button.
    virtual void Message(QWidget *parent, TBoxKind kind, const QString &text);
    // Yes and No; True for Yes.
    virtual bool Question(QWidget *parent, TBoxKind kind, const QString &text, bool yesIsDefault);
    // A save dialog that asks nothing about existing files.
    virtual bool SaveFile(QWidget *parent, const TFileRequest &request, QString &path);
    virtual bool OpenFile(QWidget *parent, const TFileRequest &request, QString &path);
    // An open dialog in which several files may be chosen.
    virtual bool OpenFiles(QWidget *parent, const TFileRequest &request, QStringList &paths);
    // A line of text asked under Prompt; Value holds it on the way in and out.
    virtual bool AskText(QWidget *parent, const QString &caption, const QString &prompt, QString &value);
    // A two-button question with buttons of its own; True for the first.
    // The second is the default and the answer of Escape.
    virtual bool Choose(QWidget *parent, TBoxKind kind, const QString &caption, const QString &text,
                        const QString &yesCaption, const QString &noCaption);
    virtual bool ChooseFolder(QWidget *parent, const TFileRequest &request, QString &path);
    // The open panel (MacOpenBook).
    virtual bool ChooseBook(const QString &prompt, const QString &startFolder, QString &path,
                            const QString &extension);
    // The Word import's options dialog.
    virtual bool DocxImportOptions(QWidget *parent, TDocxImportOptions &options);
    // Runs a window of the program modally (the reading window of the
    // resource texts).
    virtual void RunModal(QWidget *window);
    virtual bool StartProcess(const QString &program, const QStringList &arguments, QString &error);
    virtual bool OpenUrl(const QString &url);
};

// What the window needs of the Find window. The program's entry wires these
// once the window exists; unset hooks do nothing.
struct TFindHooks {
    std::function<void(TNvNode *node)> SetCurrentNode;
    std::function<void(bool readOnly)> SetBookReadOnly;
    std::function<void()> StructureChanged;
    std::function<bool()> Visible;
    std::function<void()> Hide;
    // Shows it again as it was, after a window that hid it.
    std::function<void()> Show;
    // Opens the window (Edit > Find and Replace...).
    std::function<void()> Open;
    // The window itself, null when there is none.
    std::function<QWidget *()> Window;
};

// ---- Pure arithmetic and texts of the window --------------------------------

// The message of an exception for the writer.
QString MessageOf(const std::exception &e);
// "Story" for the story root; else the title, or "(untitled)" when it is blank.
QString NodeCaptionOf(const TNvNode *node);
// The node's caption after its ancestors' captions (the story root left out).
QString PathCaptionOf(const TNvNode *node);
// The kind group a multi-selection keeps to (0 for the top rows).
int KindGroup(TNvNodeKind kind);
QString KindsNameOf(const QList<TNvNode *> &list);
// "yyyy-mm-dd" of the moment HourOffset hours before Now.
QString WritingDayKey(int hourOffset, const QDateTime &now);
QString WritingDayKey(int hourOffset);
bool IsPictureFile(const QString &path);
// The book folder of a path ("project.xml" of a book counts as its folder);
// empty when the path is no book.
QString BookFolderOfPath(const QString &path);
bool SameBookFolder(const QString &a, const QString &b);
// The absolute path without a trailing "/".
QString ExpandedFolder(const QString &path);
// The Open Recent captions of slots 1 to 6 (entry 0 unused).
std::array<QString, 7> RecentCaptions(const std::array<QString, 7> &recent);
// Where the window goes for stored bounds in a work area.
QRect RestoredWindowBounds(const QRect &stored, const QRect &workArea, const QSize &minimum);
// Bounds moved down and right by Steps cascade steps, as window managers
// place a further window of a program; a coordinate that would leave the
// work area starts again at its edge.
QRect CascadedWindowBounds(const QRect &bounds, const QRect &workArea, int steps);
// Bit i: planning section i is shown for the structure.
int PlanningSectionMask(int structure);
// 24, or 38 (two lines) for a long name in a narrow column.
int PlanningHeadingHeight(int inner, const QString &name);
// The Word import's new book: beside the document, numbered while taken.
QString ImportTargetFolder(const QString &folder, const QString &title);
QString SessionRecoveryQuestion(const QString &bookFolder);
// The keys of a shortcut as the writer's keyboard names them, for hints.
QString ShortcutGlyphs(const QKeySequence &shortcut);
// The summaries shown after an import.
QString DocxImportSummary(const QString &fileName, const TDocxImportStats &stats, bool unusedHasItems,
                          const QString &target);
QString ScrivImportSummary(const QString &name, const TScrivImportStats &stats, const QString &target);
// The Word import's options dialog, centred over Over; False when cancelled.
bool AskDocxImportOptions(QWidget *over, TDocxImportOptions &options);
// The status bar's word counts; Kind is the label for items outside the
// zadadazeru ("" for items in it). Item -1: nothing or the Story shown.
QString WordCountsText(const QString &kindLabel, bool chapter, qint64 item, qint64 book);
QString OutsideKindLabel(TNvNodeKind kind);
// The files the user guide is looked for in, in order.
QStringList GuideCandidates(const QString &executableFolder);
// The program and arguments that start another window.
QString LaunchProgram(const QString &executable, const QString &folder, QStringList &arguments);
// The reading window of a resource text, not shown.
class QDialog;
QDialog *MakeResourceTextWindow(QWidget *owner, const QString &title, const QString &text);
// Today's count: "Today: 1,234 words".
QString TodayText(qint64 difference, bool belowZero);
// The hint of the Leave Focus Mode button, with the keys that leave.
QString FocusLeaveHint(const QKeySequence &focusShortcut);
// The free room at each side of focus mode's column in a window this wide.
int FocusMargin(int clientWidth);

// A text's width in a widget's font, measured again only when the text or
// the font changes (any change of a widget's font makes a new one).
struct TKeptWidth {
    QString Text;
    QFont Font;
    int Width = 0;
    int Of(const QWidget *w, const QString &text)
    {
        if (text != Text || !w->font().isCopyOf(Font)) {
            Text = text;
            Font = w->font();
            Width = w->fontMetrics().horizontalAdvance(text);
        }
        return Width;
    }
};

// ---- The window --------------------------------------------------------------

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // Arguments is the command line the window reads (the process's own
    // unless given).
    explicit TMainForm(std::unique_ptr<TMainDialogs> dialogs = nullptr, QWidget *parent = nullptr,
                       const QStringList &arguments = QStringList());
    ~TMainForm() override;

    std::unique_ptr<TMainDialogs> Dialogs;
    TFindHooks FindHooks;
    // Runs the Settings window; True when confirmed (wired by the program's
    // entry; unset: nothing happens).
    std::function<bool(TAppSettings &, TNvProject &)> PrefsExecute;
    // The command line the start-up choice reads.
    QStringList Arguments;
    // The folder of the running program, where the user guide is looked
    // for.
    QString ProgramFolder;
    // The time the timers and today's count go by; tests set their own.
    std::function<QDateTime()> Clock;
    QDateTime Now() const;

    // ---- Owned objects ----
    std::unique_ptr<TAppSettings> Settings;
    std::unique_ptr<TNvProject> Project;
    // The backup on open, written beside the window's events; stopped before
    // the book goes.
    std::unique_ptr<TSnapshotRun> BackupRun;
    std::unique_ptr<TCombinedView> CombinedView;
    std::unique_ptr<TReplaceHistory> UndoHistory;
    TStoryKeeper *StoryKeeper = nullptr;
    std::unique_ptr<TFormatCommands> FormatCommands;
    std::unique_ptr<TEditCommands> EditCommands;
    TTidyOptions TidyOptions;
    std::unique_ptr<TTextToolsCommands> TextTools;

    // ---- Window state ----
    TNvNode *ShownNode = nullptr;
    bool Loading = false;
    bool Opening = false;
    // The book's folds were taken from the tree and no row has been
    // expanded, collapsed, added or removed since, so a save need not ask
    // every row again.
    bool FoldsRecorded = false;
    bool SaveAsRunning = false;
    bool CombinedShown = false;
    QString CombinedText;
    bool BookStepIsLatest = false;
    bool ShowingHit = false;
    bool StartShown = false;
    QPointer<TStartForm> StartWindow;
    QString StartMissingBook;
    QString LastDialogFolder;
    QString PendingOpenPath;
    bool OpenLastPending = false;
    bool PendingTickBusy = false;
    bool DropOpenRequested = false;
    // The dropped item transfer waiting to be carried out (empty for a move).
    std::unique_ptr<QByteArray> PendingDropStream;
    QDateTime LastInputTime;
    QPoint LastMousePos;
    QDateTime NextIdleSave;
    bool HistoryRunning = false;
    qint64 ShownWords = 0;
    qint64 BookWords = 0;
    // The shown item's text serial as the Scene editor last wrote it back
    // (any other change to the item's text moves it), and the item: the
    // next edit writes back only what it changed.
    quint64 WrittenSerial = 0;
    TNvNode *WrittenNode = nullptr;
    // Today's count minus BookWords and, for an item shown from Unused
    // Material, ShownWords: what the edits do not move (the rest of Unused
    // Material, texts of the story that are not chapters or scenes).
    qint64 TodayOffset = 0;
    QPointer<QWidget> ActiveEditor;
    int WhereChipCaret = -1;
    bool FocusMode = false;
    QColor FocusSavedWindowColour;
    QColor FocusSavedSceneColour;
    Qt::WindowStates FocusSavedState = Qt::WindowNoState;
    bool NotesExpanded = false;
    int NotesWidthBeforeExpand = 300;
    bool TreeRebuilding = false;
    bool TreeUpdating = false;
    bool FitPending = false;
    bool PaletteApplied = false;
    bool PapersPending = false;
    bool PaletteDark = false;
    int TreeFontBase = 13;
    QList<QImage> TreeImages;
    QList<QIcon> TreeIcons;
    int SpeechTicks = 0;
    bool Terminating = false;

    // Planning page state.
    TPlanningStructure ShownStructure = psNone;
    bool PlanningLayingOut = false;
    bool PlanningResized = false;
    bool PlanningSettling = false;
    bool PlanningToTop = false;
    bool PlanningRestoreTop = false;
    int PlanningSavedTop = 0;

    // ---- Controls ----
    QWidget *IconBar = nullptr;
    QWidget *IconRow1 = nullptr;
    QWidget *IconRow2 = nullptr;
    TWorkArea *WorkArea = nullptr;
    QWidget *TreePanel = nullptr;
    QLabel *OverviewLabel = nullptr;
    TTreeView *Tree = nullptr;
    TPaneSplitter *LeftSplitter = nullptr;
    QWidget *ScenePanel = nullptr;
    QLabel *SceneLabel = nullptr;
    QWidget *ScenePaper = nullptr;
    TZadadazeruMemo *SceneMemo = nullptr;
    TPictureView *PictureView = nullptr;
    TWhereChip *WhereChip = nullptr;
    QWidget *FocusBar = nullptr;
    QPushButton *LeaveFocusButton = nullptr;
    TPaneSplitter *RightSplitter = nullptr;
    QWidget *NotesPanel = nullptr;
    QLabel *NotesLabel = nullptr;
    QWidget *NotesHeader = nullptr;
    TBarButton *NotesExpandButton = nullptr;
    TBarButton *NotesToggleButton = nullptr;
    QWidget *NotesPaper = nullptr;
    TZadadazeruMemo *NotesMemo = nullptr;
    QWidget *StatusBar = nullptr;
    QFrame *StatusTopRule = nullptr;
    QLabel *StatusWords = nullptr;
    // The word field's text and its widest counts, as last measured: the
    // counts change with a word, not with every key.
    TKeptWidth StatusWordsTextWidth, StatusWordsWidestWidth;
    QFrame *StatusDivider = nullptr;
    QLabel *StatusMessage = nullptr;
    // The people bar above the Scene editor, and a person's or place's
    // picture at the top right of its page.
    QWidget *PeopleBar = nullptr;
    QLabel *PeopleInfoLabel = nullptr;
    QWidget *PeopleButtonsPanel = nullptr;
    QPushButton *AddPersonButton = nullptr;
    QPushButton *AddPlaceButton = nullptr;
    QPushButton *AddPeopleFolderButton = nullptr;
    QCheckBox *PeopleSortCheck = nullptr;
    QPushButton *AddPictureButton = nullptr;
    QPushButton *ReplacePictureButton = nullptr;
    QPushButton *RemovePictureButton = nullptr;
    QWidget *EntryPicturePanel = nullptr;
    TPictureView *EntryPictureImage = nullptr;
    bool UpdatingPeopleSort = false;

    // Icon bar controls.
    TBarButton *NewBookButton = nullptr;
    TBarButton *OpenButton = nullptr;
    TBarButton *SaveButton = nullptr;
    TBarButton *FindButton = nullptr;
    TBarButton *ExportButton = nullptr;
    TBarButton *LockButton = nullptr;
    TBarButton *ZoomOutButton = nullptr;
    TBarButton *ZoomInButton = nullptr;
    QLabel *ZoomLabel = nullptr;
    TBarButton *BoldButton = nullptr;
    TBarButton *ItalicButton = nullptr;
    TBarButton *UnderlineButton = nullptr;
    TBarButton *TextColourButton = nullptr;
    TBarButton *HighlightButton = nullptr;
    QMenu *TextColourPopup = nullptr;
    QMenu *HighlightPopup = nullptr;
    // What the colour buttons apply; red and yellow at first.
    int BarColour = 1;
    int BarHighlight = 1;
    TBarButton *ReadAloudButton = nullptr;
    TBarButton *FocusReadAloudButton = nullptr;
    QLabel *TodayLabel = nullptr;
    QPushButton *TodayResetButton = nullptr;
    QTimer *FormatStateTimer = nullptr;
    QTimer *TodayTimer = nullptr;
    QTimer *SpeechTimer = nullptr;

    // Planning page.
    QWidget *PlanningHeader = nullptr;
    QLabel *StructureLabel = nullptr;
    QComboBox *StructureCombo = nullptr;
    QScrollArea *PlanningScroll = nullptr;
    QWidget *PlanningContent = nullptr;
    TPlanningHeading *GeneralHeading = nullptr;
    TPlanningHeading *StructureHeading = nullptr;
    std::array<TPlanningHeading *, PlanningSectionCount> PlanningHeadings{};
    std::array<TZadadazeruMemo *, PlanningSectionCount> PlanningMemos{};
    std::array<QFrame *, PlanningSectionCount> PlanningRules{};
    QTimer *PlanningLayoutTimer = nullptr;
    QTimer *PlanningSettleTimer = nullptr;

    // Timers.
    QTimer *AutosaveTimer = nullptr;
    QTimer *ContinuousSaveTimer = nullptr;
    QTimer *PendingOpenTimer = nullptr;
    QTimer *IdleTimer = nullptr;
    QTimer *DragScrollTimer = nullptr;
    QTimer *FindMoveTimer = nullptr;

    // ---- Menus ----
    QMenu *AppMenu = nullptr;
    QMenu *FileMenu = nullptr;
    QMenu *RecentMenu = nullptr;
    QMenu *EditMenu = nullptr;
    QMenu *SpeechMenu = nullptr;
    QMenu *FormatMenu = nullptr;
    QMenu *ParagraphStyleMenu = nullptr;
    QMenu *TextColourMenu = nullptr;
    QMenu *HighlightMenu = nullptr;
    QMenu *ViewMenu = nullptr;
    QMenu *BookMenu = nullptr;
    QMenu *TextToolsMenu = nullptr;
    QMenu *HelpMenu = nullptr;
    QMenu *TreePopup = nullptr;
    QMenu *FlagMenu = nullptr;

    QAction *AboutItem = nullptr;
    QAction *SettingsItem = nullptr;
    QAction *QuitItem = nullptr;
    QAction *NewWindowItem = nullptr;
    QAction *NewItem = nullptr;
    QAction *OpenItem = nullptr;
    QAction *RecentMenuItem = nullptr;
    std::array<QAction *, 7> RecentItems{}; // 1 to 6
    QAction *ClearRecentItem = nullptr;
    QAction *ImportItem = nullptr;
    QAction *ImportScrivItem = nullptr;
    QAction *SaveItem = nullptr;
    QAction *SaveAsItem = nullptr;
    QAction *BackupNowItem = nullptr;
    QAction *CompareBackupItem = nullptr;
    QAction *LockBookItem = nullptr;
    QAction *CloseBookItem = nullptr;
    QAction *ExportItem = nullptr;
    QAction *UndoItem = nullptr;
    QAction *RedoItem = nullptr;
    QAction *IndentItem = nullptr;
    QAction *OutdentItem = nullptr;
    QAction *IndentFirstItem = nullptr;
    QAction *NoIndentItem = nullptr;
    QAction *CutItem = nullptr;
    QAction *CopyItem = nullptr;
    QAction *CopyPlainItem = nullptr;
    QAction *PasteItem = nullptr;
    QAction *PasteMatchStyleItem = nullptr;
    QAction *FindItem = nullptr;
    QAction *SpellingSeparator = nullptr;
    QAction *SpellingItem = nullptr;
    QAction *CheckDocItem = nullptr;
    QAction *SpeechItem = nullptr;
    QAction *StartSpeakingItem = nullptr;
    QAction *StopSpeakingItem = nullptr;
    QAction *ItalicItem = nullptr;
    QAction *BoldItem = nullptr;
    QAction *UnderlineItem = nullptr;
    std::array<QAction *, 4> HeadingItems{};
    std::array<QAction *, 6> ColourItems{};
    std::array<QAction *, 6> HighlightItems{};
    QAction *AlignLeftItem = nullptr;
    QAction *CentreItem = nullptr;
    QAction *AlignRightItem = nullptr;
    QAction *ShowMarksItem = nullptr;
    QAction *ShowNotesItem = nullptr;
    QAction *FocusModeItem = nullptr;
    QAction *ZoomInItem = nullptr;
    QAction *ZoomOutItem = nullptr;
    QAction *ActualSizeItem = nullptr;
    QAction *ExpandAllItem = nullptr;
    QAction *CollapseAllItem = nullptr;
    QAction *AddChapterItem = nullptr;
    QAction *AddSceneItem = nullptr;
    QAction *AddPartItem = nullptr;
    QAction *AddNoteItem = nullptr;
    QAction *AddFolderItem = nullptr;
    QAction *AddPictureItem = nullptr;
    QAction *BookAddPersonItem = nullptr;
    QAction *BookAddPlaceItem = nullptr;
    QAction *BookAddPeopleFolderItem = nullptr;
    QAction *DuplicateItem = nullptr;
    QAction *RenameItem = nullptr;
    QAction *DeleteItem = nullptr;
    QAction *CheckDoubleItem = nullptr;
    QAction *CheckSingleItem = nullptr;
    QAction *TidyItem = nullptr;
    QAction *HelpItem = nullptr;
    QAction *TutorialsItem = nullptr;
    QAction *AuthorAboutItem = nullptr;
    QAction *DonateItem = nullptr;
    QAction *TermsItem = nullptr;
    QAction *PrivacyItem = nullptr;
    QAction *PopAddChapter = nullptr;
    QAction *PopAddScene = nullptr;
    QAction *PopAddPart = nullptr;
    QAction *PopAddNote = nullptr;
    QAction *PopAddFolder = nullptr;
    QAction *PopAddPicture = nullptr;
    QAction *PopAddPerson = nullptr;
    QAction *PopAddPlace = nullptr;
    QAction *PopAddPeopleFolder = nullptr;
    QAction *CopyOverviewItem = nullptr;
    QAction *PasteOverviewItem = nullptr;
    std::array<QAction *, 7> FlagItems{}; // 1 to 6
    QAction *RemoveFlagItem = nullptr;
    QAction *EditFlagNamesItem = nullptr;
    QAction *PopDuplicate = nullptr;
    QAction *PopRename = nullptr;
    QAction *PopDelete = nullptr;
    QAction *DeleteAllUnusedItem = nullptr;
    QAction *PopColourFlag = nullptr;
    QAction *PopExpandAll = nullptr;
    QAction *PopCollapseAll = nullptr;

    // ================= Construction and shut-down =================
    void FormCreate();
    void FormCloseQuery(bool &canClose);
    void MainFormClose();
    void FormDestroy();
    void SaveWindow();
    void RestoreWindow();
    void MaximizeLater();
    void RightSplitterMoved();
    // Quit (Ctrl+Q): the window closes after its close question.
    void QuitItemClick();

    // ================= Book lifecycle =================
    bool NeedBook();
    QString LastBook() const;
    void RememberBook(const QString &path);
    void MakeRecentMenu();
    void UpdateRecentMenu();
    void OpenRecentBookClick(int index);
    void ClearRecentBooksClick();
    void OpenItemClick();
    void OpenBook(const QString &path);
    void NewItemClick();
    void CloseBookItemClick();
    bool ConfirmSessionRecovery(const QString &bookFolder);
    // Where a dialog that picks or names a book starts: Preferred when it is
    // a folder; else the folder last chosen in one; else the folder that
    // holds the last book; else Documents (the home folder without one).
    QString DialogStartFolder(const QString &preferred = QString()) const;
    // Remembers the folder that holds Path for the next such dialog.
    void RememberDialogFolder(const QString &path);
    // Says so and answers False when Path lies inside a book folder.
    bool OutsideEveryBook(const QString &path);

    // ================= Saving =================
    void StopSaveTimers();
    void ProjectChanged();
    void AutosaveTimerTimer(QTimer *sender);
    void SaveItemClick();
    bool SaveNow(bool leaving);
    void ShowConflictState();
    // What the writer sees of a save that failed with Message.
    void SaveFailed(const QString &message);
    void SaveAsClick();
    void CheckZadadazeruHistory(bool report);

    // ================= Showing an item =================
    void ShowNode(TNvNode *node);
    void ShowCombined(TNvNode *node);
    void CombinedChanged();
    void SceneMemoChange();
    void NoteSceneWritten(TNvNode *node);
    bool WriteSceneEdit();
    void NotesMemoChange();
    void SetBoxEnabled(TZadadazeruMemo *editor, bool enabled);
    void UpdateCaption();

    // ================= Command state and the book lock =================
    bool IsFixed(const TNvNode *node) const;
    void UpdateBookCommands();
    void UpdateBookLockUI();
    void BookLockClick();

    // ================= Import commands =================
    void ImportItemClick();
    void ImportScrivItemClick();

    // ================= Start-up, pending opens, drops, windows =================
    void RequestBookOpen(const QString &folder);
    void PendingBookOpenTick();
    void OpenLastBook();
    void ShowStart(const QString &missingBook);
    void HideStart();
    // Brings the window forward with the Overview focused; False when it
    // may not act now.
    bool FocusTreeLater();
    void AppDropFiles(const QStringList &fileNames);
    QString BookFolderOf(const QString &path) const { return BookFolderOfPath(path); }
    void NewWindowClick();
    void LaunchWindow(const QString &folder);
    bool StartWindowShowing() const;
    bool ModalShowing() const;

    // ================= Overview tree =================
    TNvNode *SelectedNode() const;
    QString NodeCaption(const TNvNode *node) const { return NodeCaptionOf(node); }
    QString PathCaption(const TNvNode *node) const { return PathCaptionOf(node); }
    void RebuildTree(TNvNode *select);
    void RememberFolds();
    // Only when a row may have changed its fold since they were last taken.
    void RememberChangedFolds();
    void TreeFoldChanged();
    void TreeSelectionChanged();
    void ClearTree();
    void KeepSameKind();
    void GetSelectedNodes(QList<TNvNode *> &list) const;
    void SelectNodes(const QList<TNvNode *> &list);
    QString KindsName(const QList<TNvNode *> &list) const { return KindsNameOf(list); }
    int CountKind(TNvNodeKind kind) const;
    void ExpandAllClick();
    void CollapseAllClick();
    void DuplicateClick();
    void AddChapterClick();
    QTreeWidgetItem *TreeNodeOf(const TNvNode *node) const;
    // The tree's selected row: its current row while that is selected.
    QTreeWidgetItem *SelectedRow() const;
    bool TreeEditing(QTreeWidgetItem *row) const;
    // Starts the in-place editing of a row's caption when TreeEditing allows.
    bool BeginTreeEdit(QTreeWidgetItem *row);
    void TreeEdited(QTreeWidgetItem *row);

    // ================= Planning page =================
    void CreatePlanningControls();
    bool IsPlanningMemo(const QObject *obj) const;
    void LoadPlanningNotes();
    void RefreshPlanningChoices();
    void PlanningStructureChanged();
    void PlanningMemoChange(TZadadazeruMemo *sender);
    void PlanningResize();
    void PlanningLayoutTick();
    void PlanningSettleTick();
    void LayoutPlanningPage();
    int PlanningScrollTop() const;
    void SetPlanningScrollTop(int top);
    bool PlanningShowing() const;

    // ================= Zoom, appearance, notes column =================
    double ScreenPercent() const;
    void ApplySceneIndent();
    void SetZoom(int percent);
    void ZoomInItemClick();
    void ZoomOutItemClick();
    void ActualSizeItemClick();
    void ZoomLabelClick();
    int TreePercent() const;
    void ApplyTreeZoom();
    void MakeIcons();
    void ApplyAppearance();
    // White or cream, with black ink, on every editor's page, whatever the
    // platform's look did to the palettes; the look's changes queue it.
    QColor PaperColour() const;
    void ApplyPapers();
    void ApplyPapersLater();
    bool IsPaper(const QObject *obj) const;
    void ApplyWorkspacePalette();
    void ShowNotesItemClick();
    void ExpandNotesClick();
    void ApplyShowNotesLater();
    void ApplyShowNotes();
    // The notes toggle at the right of whichever strip holds it.
    void PlaceNotesToggle();

    // ================= Help and application menu =================
    void PrefsItemClick();
    void AboutItemClick();
    void HelpItemClick();
    void TutorialsItemClick();
    void AuthorAboutItemClick();
    void DonateItemClick();
    void TermsItemClick();
    void PrivacyItemClick();
    void ShowResourceText(const QString &title, const QString &resourceName);

    // ================= Undo and redo =================
    void UndoItemClick();
    void RedoItemClick();
    void ReplacementMade(TBookUndoStep *step);
    bool BackupBeforeReplace();
    void ForgetReplacements();
    bool FocusedCanUndo(bool redo) const;
    bool WillUndoReplace() const;
    bool WillRedoReplace() const;
    void UndoOrRedoReplacement(bool redo);
    void ForgetUndo();

    // ================= Writing aids, speech, status bar =================
    void ApplyWritingAids();
    TZadadazeruMemo *SpellingMemo() const;
    void SpellingItemClick();
    void CheckDocItemClick();
    void StartSpeakingItemClick(bool fromMenu);
    void StartSpeakingLater();
    void StopSpeakingItemClick();
    void ShowSpeaking(bool on);
    void SpeechTimerTick();
    void SetStatusText(QLabel *target, const QString &text);
    void ShowWordCounts();
    void DisplayWordCounts();

    // ================= Menus made in code and window layout =================
    void MakePeopleMenus();
    void ArrangeTreePopup();
    void SplitterCanResize(TPaneSplitter *sender, int &newSize, bool &accept);
    void LeftSplitterMoved();
    int WritingRoom() const;
    void MainFormResize();
    void FitWritingArea();

    // ================= Services of the window (first share) =================
    bool DoBackup(bool report);
    // The backup when a book opens: DoBackup's steps and messages, the
    // snapshot written on a worker thread while the window goes on.
    void StartOpeningBackup();
    bool BackupRunning() const;
    void StopBackup();
    // The failure of either backup.
    void BackupFailed(const std::exception &e);
    void ShowToday();
    // The words today's count goes by: the chapters and scenes of the
    // story and of Unused Material.
    qint64 TodayWords() const;
    void TodayResetClick();
    void TodayTimerTick();
    void MakeIconBar();
    void BarButtonClick(TBarButton *sender);
    void BarArrowClick(TBarButton *sender);
    void BarColourChosen(QAction *item);
    void AfterBarCommand();
    // What the formatting and clipboard commands use of the window.
    TEditorContext MakeEditorContext();
    void MemoEnter(QWidget *sender);
    void IdleTimerTick();
    void MainActivate();
    void UpdateWhereChip(bool force = false);
    void PlaceWhereChip();
    void ShowFindHit(TNvNode *node, TNvSearchWhere where, int start, int length);
    // Selects the item in the Overview, shows it and marks the range.
    void ShowHit(TNvNode *node, TNvSearchWhere where, int start, int length);
    void MoveFindClear();
    void FindMoveTimerTick();
    // A find hit marked in an editor becomes its selection.
    void SelectFound();
    void SelectFoundLater();
    void KeepScroll(TZadadazeruMemo *memo, double top);
    void TellFindStructureChanged();
    void MenuFindClick();
    // Wires the Find window's hooks and, on opening, its five callbacks.
    void AttachFindWindow(TFindForm *form);
    // The Export window that File > Export... runs (made by the program's
    // entry; without one the command only saves).
    void AttachExportWindow(TExportForm *form);
    QPointer<TExportForm> ExportWindow;
    void SetFocusMode(bool on);
    void ApplyFocusMargins();
    // The dark grey of focus mode on the window and the scene pane; the
    // colours it covers are kept for leaving.
    void ApplyFocusColours();
    void CreatePeopleBar();
    void ShowPeopleBar(TNvNode *node);
    void AddPictures(const QStringList &files);
    void TreeDblClick();

    // ================= Overview item commands, colour flags, people bar =================
    // The family's logic and state; the handlers below forward to it.
    std::unique_ptr<TItemCommands> ItemCommands;
    void MakeItemCommands();
    void RefreshAfterRename();
    void TreeFlagPopup();
    void ColourFlagClick(int flag);
    void EditFlagNamesClick();
    void CopyOverviewItemClick();
    void PasteOverviewItemClick();
    void LayoutPeopleButtons();
    void LayoutEntryPicture();
    void ShowEntryPicture(TNvNode *node);
    void EditEntryPicture(int which);
    void PeopleSortClick();
    void TreeHintMove(const QPoint &pos);

    // ================= Dragging Overview items =================
    // The family's logic and state; the handlers below forward to it.
    std::unique_ptr<TItemDrag> ItemDrag;
    // Set while a drag is followed: keys reach the window first.
    bool KeyPreview = false;
    void MakeItemDrag();
    // What the tree hands to the item drag when it attaches it.
    TItemDragCallbacks ItemDragCallbacks();
    bool TreeDragOver(const QObject *source, int x, int y, TDragState state);
    void TreeDragDrop(const QObject *source, int x, int y);
    void TreeEndDrag();
    void DragScrollTick();
    bool NativeDragPrepare(int x, int y, TNvNodeKind &kind);
    void NativeDragBuild(QByteArray &stream);
    bool NativeDropCheck(TNvNodeKind kind, int x, int y, bool preview);
    bool NativeDropReceive(const QByteArray &stream, TNvNodeKind kind, int x, int y);
    bool NativeLocalDrop(int x, int y, bool perform, bool preview);
    void NativeDropClear();
    void NativeDragError(const QString &text);
    void NativeDropLater();

    // ================= Commands of the second share (least bodies) =================
    void MakeFlagMenu();
    void UpdateFlagMenu();
    void MenuExportClick();
    void BackupNowItemClick();
    void CompareBackupClick();
    void FocusModeClick();
    void AddSceneClick();
    void AddPartClick();
    void AddNoteClick();
    void AddFolderClick();
    void AddPictureClick();
    void AddPersonClick();
    void AddPlaceClick();
    void AddPeopleFolderClick();
    void RenameClick();
    void DeleteClick();
    void DeleteAllUnusedClick();
    void MenuCutClick();
    void MenuCopyClick();
    void MenuCopyPlainClick();
    void MenuPasteClick();
    void PasteMatchStyleClick();
    void IndentItemClick();
    void OutdentItemClick();
    void IndentFirstItemClick();
    void NoIndentItemClick();
    void ItalicItemClick();
    void BoldItemClick();
    void UnderlineItemClick();
    void HeadingItemClick(int level);
    void ColourItemClick(int colour);
    void HighlightItemClick(int highlight);
    void AlignLeftItemClick();
    void CentreItemClick();
    void AlignRightItemClick();
    void ShowMarksItemClick();
    void CheckDoubleItemClick();
    void CheckSingleItemClick();
    void TidyItemClick();
    void FormatStateTick();
    // The window's key-down: Escape cancels a followed item drag, else
    // leaves focus mode.
    bool FocusKeyDown(QKeyEvent *event);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Building blocks of FormCreate.
    void BuildStoredLayout();
    void BuildStoredMenus();
    void SetShortcuts();
    QAction *AddItem(QMenu *menu, const QString &caption, void (TMainForm::*handler)());
    QAction *InsertItemAfter(QMenu *menu, QAction *after, const QString &caption,
                             void (TMainForm::*handler)());
    void UserInput(QEvent *event);
    void WireEditor(TZadadazeruMemo *memo);
    QWidget *Boxed(QWidget *paper, QWidget *control, const QMargins &margins);
    QHash<QObject *, QWidget *> FBoxes;
    void ShowOverviewRow(TNvNode *node);
    void HighlightHit(TNvSearchWhere where, int start, int length);
    int FocusShownCount = 0;
    bool FShownOnce = false;
    bool FDestroyed = false;
    QTreeWidgetItem *FEditedRow = nullptr;
    QString FEditedId;
};

// The window of this process, set while it exists.
extern TMainForm *MainForm;
