/*
 * Checks quotation marks and tidies spaces in the text items found under one node of the book. A
 * check goes from RunSpeechCheck to the results window's Run and Fill, which gather the items,
 * test their texts and store an id, a start and a length beside each list row. GoClick turns a row
 * back into a node through its id and hands it to the callback given to Run. Tidying goes from
 * TidyItemClick through the options dialog and a backup to the rewriting of the texts. Both use
 * CollectScope for the items and ScopeName for the wording, so the two functions must agree on
 * what a node covers.
 */
#include "TextToolsUnit.h"

#include "DialogBoxes.h"
#include "DialogStyle.h"
#include "nvProject.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

TTextResultsForm *TextResultsForm = nullptr;

namespace {

const QChar OpenQuote(0x201C);
const QChar CloseQuote(0x201D);

// Decides which nodes have their text checked or tidied. The other kinds are still walked by
// AddTextItems, so a note inside a folder is reached although the folder itself is not listed.
bool IsTextItem(const TNvNode *node)
{
    return node->Kind == nkChapter || node->Kind == nkScene || node->Kind == nkNote;
}

// The text items of the node and everything below it, the node first.
void AddTextItems(TNvNode *node, QList<TNvNode *> &list)
{
    // A stack of its own replaces recursion. Children go on last to first so that the first is
    // taken off next: with children A and B, B is pushed, then A, and everything under A is listed
    // before B.
    QList<TNvNode *> stack{node};
    while (!stack.isEmpty()) {
        TNvNode *n = stack.takeLast();
        if (IsTextItem(n))
            list.append(n);
        for (int i = n->GetChildCount() - 1; i >= 0; --i)
            stack.append(n->GetChild(i));
    }
}

QString MarksName(TTextCheckKind kind)
{
    return kind == tckDouble ? QStringLiteral("double speech marks (\u201C \u201D)")
                             : QStringLiteral("single speech marks (\u2018 \u2019)");
}

// Only a plain "s" is added, so the word must form its plural that way: 1 gives "1 place", while 0
// gives "0 places".
QString Plural(int n, const QString &word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

void CollectScope(TNvProject *project, TNvNode *node, QList<TNvNode *> &list)
{
    if (!project)
        return;
    // No node and the root node both mean the whole book. ScopeName and Run make the same test; if
    // one differed, the message would name another scope than the one searched. Items are
    // appended, so the caller passes an empty list.
    if (!node || node == project->RootNode) {
        for (int i = 0; i < project->GetChapterCount(); ++i)
            AddTextItems(project->GetChapter(i), list);
        return;
    }
    AddTextItems(node, list);
}

QString ScopeName(TNvProject *project, TNvNode *node)
{
    // Without a project only a null node can count as the whole book. A scene titled Dawn comes
    // out as the word scene and the title in curly quotes; kinds not in the switch get the quoted
    // title alone.
    if (!node || (project && node == project->RootNode))
        return QStringLiteral("the whole book");
    const QString quoted = OpenQuote + node->Title + CloseQuote;
    switch (node->Kind) {
    case nkChapter:
        return QStringLiteral("chapter ") + quoted;
    case nkScene:
        return QStringLiteral("scene ") + quoted;
    case nkNote:
        return QStringLiteral("note ") + quoted;
    default:
        return quoted;
    }
}

QString ItemPlace(const TNvNode *node)
{
    if (!node)
        return QString();
    const TNvNode *parent = node->Parent();
    if (parent && (parent->Kind == nkChapter || parent->Kind == nkNoteFolder))
        return parent->Title + QStringLiteral(" / ") + node->Title;
    return node->Title;
}

// ---- The results window ----

TTextResultsForm::TTextResultsForm(QWidget *centreOver)
    : QDialog(nullptr)
    , FCentreOver(centreOver)
{
    // The dialog is built without a Qt parent. FCentreOver is kept just for placing and for the
    // message box, so Qt does not delete this window together with that one.
    setWindowTitle(QStringLiteral("Speech Marks"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    resize(640, 400);
    setMinimumSize(370, 280);
    StyleDialog(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    SummaryLabel = new QLabel(this);
    SummaryLabel->setTextFormat(Qt::PlainText);
    SummaryLabel->setWordWrap(true);
    SummaryLabel->setContentsMargins(10, 10, 10, 10);
    SectionText(SummaryLabel);
    layout->addWidget(SummaryLabel);

    ResultsList = new TWrappedResults(this);
    // Without tracking, Qt sends mouse moves only while a button is held, and the hint of the row
    // under the pointer would not follow it.
    ResultsList->setMouseTracking(true);
    ResultsList->viewport()->setMouseTracking(true);
    // Two filters are needed because key presses arrive at the list itself, while mouse moves
    // arrive at its viewport.
    ResultsList->installEventFilter(this);
    ResultsList->viewport()->installEventFilter(this);
    connect(ResultsList, &QListWidget::itemDoubleClicked, this, [this] { GoClick(); });
    auto *listRow = new QHBoxLayout;
    listRow->setContentsMargins(10, 0, 10, 0);
    listRow->addWidget(ResultsList);
    layout->addLayout(listRow, 1);

    BottomPanel = new QWidget(this);
    BottomPanel->setFixedHeight(48);
    StylePanel(BottomPanel);
    BottomPanel->installEventFilter(this);
    layout->addWidget(BottomPanel);

    GoButton = new QPushButton(QStringLiteral("Go To"), BottomPanel);
    GoButton->setGeometry(10, 8, 100, 30);
    // With auto-default off on all three buttons, Enter stays with Go To, the default, even when
    // another button has the focus.
    GoButton->setAutoDefault(false);
    GoButton->setDefault(true);
    connect(GoButton, &QPushButton::clicked, this, [this] { GoClick(); });
    AgainButton = new QPushButton(QStringLiteral("Check Again"), BottomPanel);
    AgainButton->setAutoDefault(false);
    AgainButton->resize(120, 30);
    connect(AgainButton, &QPushButton::clicked, this, [this] { AgainClick(); });
    CloseButton = new QPushButton(QStringLiteral("Close"), BottomPanel);
    CloseButton->setAutoDefault(false);
    CloseButton->resize(100, 30);
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseClick(); });
    PlaceButtons();
}

TTextResultsForm::~TTextResultsForm()
{
    // The global is cleared only if it points to this window, so destroying some other instance
    // leaves it intact.
    if (TextResultsForm == this)
        TextResultsForm = nullptr;
}

void TTextResultsForm::PlaceButtons()
{
    // Keeps the two right-hand buttons at the right edge. At a width of 640, Check Again covers
    // 400 to 520 and Close 530 to 630, which leaves 10 between them and 10 at the edge.
    const int w = BottomPanel->width();
    AgainButton->move(w - 240, 8);
    CloseButton->move(w - 110, 8);
}

void TTextResultsForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    PlaceButtons();
}

bool TTextResultsForm::eventFilter(QObject *watched, QEvent *event)
{
    // The layout may size the panel after the dialog's own resizeEvent has run, so the buttons are
    // placed again when the panel's width really changes.
    if (watched == BottomPanel && event->type() == QEvent::Resize) {
        PlaceButtons();
    } else if (watched == ResultsList && event->type() == QEvent::KeyPress) {
        // A taken key must stop here. Passed on, Enter could reach the dialog, whose default
        // button is Go To, and GoClick would run twice.
        if (ListKeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
    } else if (watched == ResultsList->viewport() && event->type() == QEvent::MouseMove) {
        ShowResultLine(static_cast<QMouseEvent *>(event)->position().toPoint());
    }
    return QDialog::eventFilter(watched, event);
}

bool TTextResultsForm::Run(TNvProject *project, TNvNode *node, TTextCheckKind kind, TGotoEvent onGoto)
{
    FProject = project;
    // The scope is kept as an id, with an empty one for the whole book, because the node may be
    // deleted while the window stays open.
    FScopeId = (!node || (project && node == project->RootNode)) ? QString() : node->Id;
    FKind = kind;
    FOnGoto = std::move(onGoto);
    setWindowTitle(kind == tckDouble ? QStringLiteral("Double Speech Marks") : QStringLiteral("Single Speech Marks"));
    Fill();
    // The list is filled before the window is shown, so a check without findings opens no window.
    // One left open by an earlier check is hidden, and the summary text becomes the message.
    if (ResultsList->count() == 0) {
        hide();
        InfoBox(FCentreOver, SummaryLabel->text());
        return false;
    }
    // Centred on the first showing only; later checks leave the window where the writer has moved
    // it.
    if (!FPlaced) {
        FPlaced = true;
        CentreOver(this, FCentreOver);
    }
    show();
    raise();
    activateWindow();
    return true;
}

void TTextResultsForm::Fill()
{
    // Painting is off while the rows are rebuilt, so each way out of this method has to turn it on
    // again, the early return included.
    ResultsList->setUpdatesEnabled(false);
    ResultsList->clear();
    // These three lists run parallel to the rows: entry i of each belongs to row i. They are
    // cleared and appended to together with the list.
    FIds.clear();
    FStarts.clear();
    FLengths.clear();

    TNvNode *scope = nullptr;
    if (!FScopeId.isEmpty()) {
        scope = FProject ? FProject->FindById(FScopeId) : nullptr;
        // A lost scope has to end here. A null scope passed on to CollectScope would mean the
        // whole book, and the writer would get findings from items outside the chosen one.
        if (!scope) {
            SummaryLabel->setText(QStringLiteral("What was checked is no longer in the book."));
            ResultsList->setUpdatesEnabled(true);
            return;
        }
    }

    QList<TNvNode *> items;
    CollectScope(FProject, scope, items);
    for (TNvNode *item : items) {
        const TQuoteProblems problems =
            FKind == tckDouble ? CheckDoubleQuotes(item->Text()) : CheckSingleQuotes(item->Text());
        if (problems.isEmpty())
            continue;
        const QString place = ItemPlace(item) + QStringLiteral(":  ");
        for (const TQuoteProblem &problem : problems) {
            ResultsList->addItem(place + problem.Message + QStringLiteral("  \u2014  ") +
                                 ParagraphSnippet(item->Text(), problem.Start, 60));
            FIds.append(item->Id);
            FStarts.append(problem.Start);
            FLengths.append(problem.Length);
        }
    }

    const int n = ResultsList->count();
    const QString scopeName = ScopeName(FProject, scope);
    if (n > 0) {
        QString summary = Plural(n, QStringLiteral("place")) + QStringLiteral(" worth a look for ") + MarksName(FKind) +
                          QStringLiteral(" in ") + scopeName + QStringLiteral(". Double-click one to go to it.");
        if (FKind == tckSingle)
            summary += QStringLiteral(" (Single marks double as ") +
                       QStringLiteral("apostrophes, so some of these may be fine.)");
        SummaryLabel->setText(summary);
        // Selecting the first row lets Go To and Enter work at once, since GoClick does nothing
        // without a current row.
        ResultsList->setCurrentRow(0);
    } else {
        SummaryLabel->setText(QStringLiteral("No problems found with ") + MarksName(FKind) + QStringLiteral(" in ") +
                              scopeName + QStringLiteral("."));
    }
    GoButton->setEnabled(n > 0);
    ResultsList->setUpdatesEnabled(true);
}

void TTextResultsForm::GoClick()
{
    const int row = ResultsList->currentRow();
    // The current row is -1 when nothing is selected, which also covers an empty list.
    if (row < 0 || row >= FIds.size() || !FOnGoto)
        return;
    // Looked up anew on each click, because the item may have been deleted since the list was
    // filled.
    TNvNode *node = FProject ? FProject->FindById(FIds.at(row)) : nullptr;
    if (!node) {
        InfoBox(this, QStringLiteral("That item is no longer in the book. Try Check Again."));
        return;
    }
    FOnGoto(node, 0, FStarts.at(row), FLengths.at(row));
}

void TTextResultsForm::AgainClick()
{
    // Repeats the check with the project, scope and kind kept from the last Run. Unlike Run, it
    // leaves the window open when nothing is found, and the summary then says so.
    Fill();
}

void TTextResultsForm::CloseClick()
{
    // Hidden, not destroyed: TextResultsForm stays set and the next check uses the same window
    // again.
    hide();
}

bool TTextResultsForm::ListKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    GoClick();
    return true;
}

void TTextResultsForm::ShowResultLine(const QPoint &pos)
{
    const QListWidgetItem *item = ResultsList->itemAt(pos);
    const QString hint = item ? item->text() : QString();
    // The hint changes only when the pointer enters another row or leaves the rows. The old one is
    // hidden first so that it does not linger over the new row.
    if (hint != ResultsList->toolTip()) {
        QToolTip::hideText();
        ResultsList->setToolTip(hint);
    }
}

// ---- Tidy Spaces ----

bool TidySpacesDialog(QWidget *centreOver, const QString &scopeName, TTidyOptions &options)
{
    QDialog dialog(centreOver);
    dialog.setWindowTitle(QStringLiteral("Tidy Spaces"));
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    dialog.setFixedSize(420, 250);
    StyleDialog(&dialog);

    auto *label = new QLabel(QStringLiteral("Tidy the spaces in ") + scopeName + QStringLiteral(":"), &dialog);
    label->setObjectName(QStringLiteral("TidyLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(16, 14, 388, 20);

    auto check = [&](const char *name, const QString &text, int top, bool value) {
        auto *box = new QCheckBox(text, &dialog);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(24, top, 380, 22);
        box->setChecked(value);
        return box;
    };
    QCheckBox *doubles = check("DoubleSpacesCheck", QStringLiteral("Double spaces become single spaces"), 44,
                               options.DoubleSpaces);
    QCheckBox *ends = check("LineEndsCheck", QStringLiteral("Remove spaces at the end of lines"), 70, options.LineEnds);
    QCheckBox *starts = check("LineStartsCheck", QStringLiteral("Remove spaces at the start of lines (indents stay)"),
                              96, options.LineStarts);

    auto *note = new QLabel(QStringLiteral("A backup of the book is made first, in its backup folder."), &dialog);
    note->setObjectName(QStringLiteral("BackupNoteLabel"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setGeometry(16, 128, 388, 44);
    DetailText(note);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setAutoDefault(false);
    cancel->setGeometry(196, 196, 100, 30);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto *tidy = new QPushButton(QStringLiteral("Tidy"), &dialog);
    tidy->setObjectName(QStringLiteral("TidyButton"));
    tidy->setAutoDefault(false);
    tidy->setDefault(true);
    tidy->setGeometry(304, 196, 100, 30);
    QObject::connect(tidy, &QPushButton::clicked, &dialog, &QDialog::accept);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Reached only after Tidy, so Cancel leaves the caller's options as they were. With all three
    // boxes clear the ticks are still written back, but the answer is False and TidyItemClick
    // stops before the backup.
    options.DoubleSpaces = doubles->isChecked();
    options.LineEnds = ends->isChecked();
    options.LineStarts = starts->isChecked();
    return options.DoubleSpaces || options.LineEnds || options.LineStarts;
}

// ---- The commands ----

void RunSpeechCheck(TTextToolsHost &host, TTextCheckKind kind)
{
    if (!host.NeedBook())
        return;
    host.SaveNow(false);
    if (!TextResultsForm) {
        TextResultsForm = new TTextResultsForm(host.Window());
        // The window lives as long as the program; it goes at the end.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, TextResultsForm,
                         &QObject::deleteLater);
    }
    // The callback stays in the window after this function returns, so the host must live for as
    // long as the window can call it.
    TTextToolsHost *h = &host;
    TextResultsForm->Run(host.Project(), host.SelectedNode(), kind,
                         [h](TNvNode *node, int where, int start, int length) { h->ShowHit(node, where, start, length); });
}

void TidyItemClick(TTextToolsHost &host, TTidyOptions &options)
{
    TNvProject *project = host.Project();
    // The project may be null here, as NeedBook has not been asked yet; that case falls through to
    // NeedBook, which tells the writer.
    if (project && project->WriteBlocked())
        return;
    if (!host.NeedBook())
        return;
    TNvNode *node = host.SelectedNode();
    const QString name = ScopeName(project, node);
    if (!TidySpacesDialog(host.Window(), name, options))
        return;
    // The backup has to succeed before the first SetText, since it holds the only copy of the old
    // text that the closing message can point to. If it fails, no item has been touched.
    if (!host.DoBackup(false))
        return;

    QList<TNvNode *> items;
    CollectScope(project, node, items);
    int total = 0;
    for (TNvNode *item : items) {
        int fixes = 0;
        const QString tidied = TidySpaces(item->Text(), options, fixes);
        // Only items with fixes are written back. With 2, 0 and 3 fixes in three items, SetText
        // runs twice and the message speaks of 5 places.
        if (fixes > 0) {
            item->SetText(tidied);
            total += fixes;
        }
    }
    if (total > 0) {
        // The editors are given the tidied text before the save, so they no longer show the old
        // text when SaveNow runs.
        host.ShowShownNode();
        host.SaveNow(false);
        InfoBox(host.Window(), QStringLiteral("Tidied ") + Plural(total, QStringLiteral("place")) +
                                   QStringLiteral(" in ") + name + QStringLiteral(".\n\nA backup was made just before, in the book's backup ") +
                                   QStringLiteral("folder, if you need the text as it was."));
    } else {
        InfoBox(host.Window(), QStringLiteral("There were no spaces to tidy in ") + name + QStringLiteral("."));
    }
}
