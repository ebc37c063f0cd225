// The planning page in the notes column while the Story is shown: a choice
// of structure and a scrolling page of writing boxes, one per planning
// section, laid out in code so that each box grows with its text. Layouts
// run shortly after edits and resizes, never on every keystroke.
#include "MainUnit.h"

#include "MacPlanningLayout.h"
#include "Numbers.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// Builds the planning page's controls, fills them from the project, writes edits back and works
// out where everything goes. A section's number indexes its name, prompt, heading, box and rule,
// and is its bit in the mask of shown sections. ShowCombined sets ShownStructure and calls
// LoadPlanningNotes, which leads through RefreshPlanningChoices to a first layout. Edits and
// resizes start PlanningLayoutTimer instead, and a layout after a resize is followed by a settling
// one. Loading marks changes made by code, so the handlers don't take them for the writer's.
int PlanningSectionMask(int structure)
{
    switch (structure) {
    case psThreeAct:
        // Bits 0 to 7: the five sections every structure has, then 5, 6 and 7.
        return 0xFF;
    case psFiveAct:
        // Bits 0 to 4 and 8 to 12, so sections 5 to 7 are left out here.
        return 0x1F1F;
    default:
        return 0x1F;
    }
}

// Gives a long name in a narrow column room for a second line. Length is counted in UTF-8 bytes,
// so an accented letter counts more than once. With inner 260 a name of 19 bytes gets 38 and one
// of 18 bytes gets 24; from inner 270 on the result is 24 for any name.
int PlanningHeadingHeight(int inner, const QString &name)
{
    return inner < 270 && name.toUtf8().size() >= 19 ? 38 : 24;
}

void TMainForm::CreatePlanningControls()
{
    PlanningHeader = new QWidget(NotesPanel);
    PlanningHeader->setFixedHeight(54 + 6);
    PlanningHeader->hide();
    if (auto *column = qobject_cast<QVBoxLayout *>(NotesPanel->layout()))
        column->insertWidget(1, PlanningHeader);
    StructureLabel = new QLabel(QStringLiteral("Story structure"), PlanningHeader);
    StructureLabel->setGeometry(12, 0, 180, 18);
    StructureCombo = new QComboBox(PlanningHeader);
    StructureCombo->setEditable(false);
    StructureCombo->setGeometry(12, 20, 200, 28);
    for (const QString &name : PlanningStructureNames)
        StructureCombo->addItem(name);
    // Connected after the names are added, because the first item added to an empty combo box
    // already changes its current index.
    connect(StructureCombo, &QComboBox::currentIndexChanged, this, [this] { PlanningStructureChanged(); });
    PlanningHeader->installEventFilter(this);

    PlanningScroll = new QScrollArea(NotesPaper);
    PlanningScroll->setFrameShape(QFrame::NoFrame);
    // LayoutPlanningPage sets the page's size itself, so the scroll area must not stretch it.
    PlanningScroll->setWidgetResizable(false);
    PlanningScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PlanningScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PlanningScroll->hide();
    if (auto *column = qobject_cast<QVBoxLayout *>(NotesPaper->layout()))
        column->addWidget(PlanningScroll, 1);
    PlanningContent = new QWidget;
    PlanningContent->setAutoFillBackground(true);
    PlanningContent->setGeometry(0, 0, 200, 100);
    // The page was created without a parent; from here the scroll area owns it.
    PlanningScroll->setWidget(PlanningContent);
    PlanningContent->hide();
    PlanningScroll->viewport()->installEventFilter(this);

    GeneralHeading = new TPlanningHeading(PlanningContent);
    GeneralHeading->SetCaption(QStringLiteral("General planning"));
    QFont big = GeneralHeading->font();
    big.setPixelSize(14);
    big.setBold(true);
    GeneralHeading->setFont(big);
    StructureHeading = new TPlanningHeading(PlanningContent);
    StructureHeading->SetCaption(QStringLiteral("Story structure"));
    StructureHeading->setFont(big);
    StructureHeading->SetWordWrap(true);

    QFont section = GeneralHeading->font();
    section.setPixelSize(12);
    section.setBold(true);
    for (int i = 0; i < PlanningSectionCount; ++i) {
        auto *heading = new TPlanningHeading(PlanningContent);
        heading->setFont(section);
        heading->SetCaption(PlanningSectionNames[i]);
        heading->setToolTip(PlanningSectionPrompts[i]);
        heading->SetWordWrap(true);
        heading->hide();
        PlanningHeadings[i] = heading;

        auto *memo = new TZadadazeruMemo(PlanningContent);
        memo->setObjectName(QStringLiteral("PlanningMemo%1").arg(i));
        // PlanningMemoChange reads the section number back from this property.
        memo->setProperty("Tag", i);
        memo->setFrameShape(QFrame::NoFrame);
        // A box is made as tall as its text, so only the page around it scrolls.
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setLineWrapMode(QTextEdit::WidgetWidth);
        memo->SetFirstLineIndent(0);
        memo->SetShowMarks(false);
        memo->hide();
        connect(memo, &TZadadazeruMemo::Changed, this, [this, memo] { PlanningMemoChange(memo); });
        WireEditor(memo);
        PlanningMemos[i] = memo;

        auto *rule = new QFrame(PlanningContent);
        rule->setFrameShape(QFrame::NoFrame);
        rule->setAutoFillBackground(true);
        QPalette p = rule->palette();
        p.setColor(QPalette::Window, QColor(200, 200, 200));
        rule->setPalette(p);
        rule->hide();
        PlanningRules[i] = rule;
    }

    PlanningLayoutTimer = new QTimer(this);
    // Both callers that start this timer set their own interval first: 350 after an edit, 120
    // after a resize. The timers repeat by default, so each tick stops its timer to run once.
    PlanningLayoutTimer->setInterval(550);
    connect(PlanningLayoutTimer, &QTimer::timeout, this, [this] { PlanningLayoutTick(); });
    PlanningSettleTimer = new QTimer(this);
    PlanningSettleTimer->setInterval(450);
    connect(PlanningSettleTimer, &QTimer::timeout, this, [this] { PlanningSettleTick(); });
}

// Compares addresses only and never looks into obj, and it skips boxes not created yet.
bool TMainForm::IsPlanningMemo(const QObject *obj) const
{
    if (!obj)
        return false;
    for (const TZadadazeruMemo *memo : PlanningMemos)
        if (memo && memo == obj)
            return true;
    return false;
}

// isVisibleTo asks whether the page would show if the window did, so a hidden window doesn't
// change the answer.
bool TMainForm::PlanningShowing() const
{
    return PlanningScroll && PlanningScroll->isVisibleTo(this) && NotesPanel->isVisibleTo(this);
}

int TMainForm::PlanningScrollTop() const
{
    return PlanningScroll ? PlanningScroll->verticalScrollBar()->value() : 0;
}

void TMainForm::SetPlanningScrollTop(int top)
{
    if (PlanningScroll)
        PlanningScroll->verticalScrollBar()->setValue(top);
}

// Puts the project's notes into all the boxes, shown or not. ShownStructure must be set before the
// call, since RefreshPlanningChoices goes by it.
void TMainForm::LoadPlanningNotes()
{
    for (int i = 0; i < PlanningSectionCount; ++i) {
        TZadadazeruMemo *memo = PlanningMemos[i];
        // ShowNode has Loading set already when it gets here, so the old value is put back rather
        // than false. Otherwise the texts it sets afterwards would count as edits.
        const bool wasLoading = Loading;
        Loading = true;
        memo->BeginUpdateStyle();
        memo->SetText(Project->GetPlanningNote(TPlanningSection(i)));
        memo->SetSelStart(0);
        memo->EndUpdateStyle();
        Loading = wasLoading;
    }
    SetPlanningScrollTop(0);
    RefreshPlanningChoices();
}

// Shows the sections of ShownStructure and lays the page out from the top. The controls are set
// from that field alone, so a caller changes it first.
void TMainForm::RefreshPlanningChoices()
{
    PlanningToTop = true;
    PlanningRestoreTop = false;
    SetPlanningScrollTop(0);
    // Hidden until LayoutPlanningPage has placed everything and shows it again.
    PlanningContent->hide();
    const int mask = PlanningSectionMask(ShownStructure);
    {
        const bool wasLoading = Loading;
        Loading = true;
        // The structure's value is also its row in the combo box. Loading keeps
        // PlanningStructureChanged from answering this change.
        StructureCombo->setCurrentIndex(int(ShownStructure));
        Loading = wasLoading;
    }
    StructureHeading->setVisible(ShownStructure != psNone);
    StructureHeading->SetCaption(PlanningStructureNames[ShownStructure]);
    for (int i = 0; i < PlanningSectionCount; ++i) {
        const bool shown = mask & (1 << i);
        PlanningHeadings[i]->setVisible(shown);
        PlanningRules[i]->setVisible(shown);
        PlanningMemos[i]->setVisible(shown);
        SetBoxEnabled(PlanningMemos[i], shown);
    }
    // The page is hidden at this point, so isVisible() would be false for every box; isHidden()
    // tells the box's own state. A box the structure has dropped can't remain the active editor.
    if (IsPlanningMemo(ActiveEditor) && ActiveEditor->isHidden())
        ActiveEditor = PlanningMemos[pnPremise];
    LayoutPlanningPage();
    // Lays out once more 120 ms later and, as this counts as a resize, once again to settle.
    PlanningResize();
}

void TMainForm::PlanningStructureChanged()
{
    if (Loading || !ShownNode || ShownNode->Kind != nkRoot || StructureCombo->currentIndex() < 0)
        return;
    // Known to be false before, after the check above, so both ways out can simply clear it.
    Loading = true;
    try {
        ShownStructure = TPlanningStructure(StructureCombo->currentIndex());
        // In a book that can't be written the choice changes the page shown but not the project.
        if (!Project->WriteBlocked()) {
            Project->SetPlanningStructure(ShownStructure);
            LastInputTime = QDateTime::currentDateTime();
        }
        SetPlanningScrollTop(0);
        RefreshPlanningChoices();
    } catch (...) {
        Loading = false;
        throw;
    }
    Loading = false;
}

void TMainForm::PlanningMemoChange(TZadadazeruMemo *sender)
{
    if (Loading || !ShownNode || ShownNode->Kind != nkRoot || !IsPlanningMemo(sender) || sender->isHidden())
        return;
    const auto section = TPlanningSection(sender->property("Tag").toInt());
    if (Project->WriteBlocked()) {
        // The stored text replaces the refused edit, and Loading stops that replacement from
        // coming back here as another edit.
        Loading = true;
        sender->SetText(Project->GetPlanningNote(section));
        Loading = false;
        return;
    }
    Project->SetPlanningNote(section, sender->Text());
    LastInputTime = QDateTime::currentDateTime();
    BookStepIsLatest = false;
    // Starting afresh at each edit puts the layout off until typing has paused for 350 ms. The
    // note itself is already in the project by then.
    PlanningLayoutTimer->stop();
    PlanningLayoutTimer->setInterval(350);
    PlanningLayoutTimer->start();
}

void TMainForm::PlanningResize()
{
    // A layout changes sizes itself, so calls made while one runs are ignored instead of starting
    // the next.
    if (!PlanningLayoutTimer || !PlanningSettleTimer || PlanningLayingOut)
        return;
    PlanningResized = true;
    PlanningLayoutTimer->stop();
    PlanningLayoutTimer->setInterval(120);
    PlanningLayoutTimer->start();
}

void TMainForm::PlanningLayoutTick()
{
    PlanningLayoutTimer->stop();
    LayoutPlanningPage();
}

void TMainForm::PlanningSettleTick()
{
    PlanningSettleTimer->stop();
    if (PlanningLayingOut)
        return;
    // Tells the layout not to start the settle timer again, which could otherwise go on without
    // end.
    PlanningSettling = true;
    try {
        LayoutPlanningPage();
    } catch (...) {
        PlanningSettling = false;
        throw;
    }
    PlanningSettling = false;
}

// Works in two passes: the first measures headings and boxes to find the page's height, the second
// places them. Both step y alike, so a changed gap must be changed in both.
void TMainForm::LayoutPlanningPage()
{
    if (PlanningLayingOut || !PlanningContent || !PlanningScroll->isVisibleTo(this) || !NotesPanel->isVisibleTo(this))
        return;
    PlanningLayingOut = true;
    // Clears the flag on every way out, an exception included; left set, it would block all later
    // layouts.
    struct Ends {
        bool &flag;
        ~Ends() { flag = false; }
    } ends{PlanningLayingOut};

    const int mask = PlanningSectionMask(ShownStructure);
    // The place to return to afterwards: the present one, a saved one if asked for, or the top,
    // which wins over both.
    int keepTop = PlanningScrollTop();
    if (PlanningRestoreTop)
        keepTop = PlanningSavedTop;
    if (PlanningToTop)
        keepTop = 0;
    // The page is put at 0, 0 below, which fits the scroll bar only while it stands at the top.
    SetPlanningScrollTop(0);

    // A viewport 318 wide gives w 300 and inner 276; one of 60 gives the least, 80 and 56.
    const int w = std::max(80, PlanningScroll->viewport()->width() - 18);
    const int inner = w - 24;
    PlanningContent->resize(w, PlanningContent->height());

    // Measure.
    std::array<int, PlanningSectionCount> headH{};
    std::array<int, PlanningSectionCount> boxH{};
    int y = 46;
    bool pastCore = false;
    for (int i = 0; i < PlanningSectionCount; ++i) {
        if (!(mask & (1 << i)))
            continue;
        // The first shown section after the five shared ones makes room for the structure heading,
        // once.
        if (i >= 5 && !pastCore) {
            y += 36;
            pastCore = true;
        }
        headH[i] = PlanningHeadingHeight(inner, PlanningSectionNames[i]);
        TZadadazeruMemo *memo = PlanningMemos[i];
        // The box needs its final width before its text is measured, since wrapping depends on it.
        memo->resize(inner, memo->height());
        const int lineH = std::max(18, QFontMetrics(memo->font()).height() + 8);
        // At least three lines: with a line height of 24 the box is 84 high.
        int box = 3 * lineH + 12;
        const double text = TextContentHeight(memo);
        if (text >= 0) {
            // Text 100 high gives 24 + 100 + 12 = 136, leaving a spare line to type in.
            box = std::max<int>(box, lineH + int(RoundHalfEven(text)) + 12);
        } else {
            // A negative height means no measurement, so lines are estimated. With inner 276 and
            // line height 24, 23 bytes go on a line; a paragraph of 50 takes 50 / 23 + 1 = 3
            // lines, and the box is (3 + 2) * 24 = 120 high.
            const int perLine = std::max(1, inner / std::max(1, lineH / 2));
            int lines = 0;
            for (const QString &line : memo->Text().split(QLatin1Char('\n')))
                lines += int(line.toUtf8().size()) / perLine + 1;
            box = std::max(box, (lines + 2) * lineH);
        }
        boxH[i] = box;
        // The 26 is the sum of the gaps 2, 8 and 16 in the placing pass. Five sections with
        // headings of 24 and boxes of 84 take 134 each, so y ends at 46 + 670 = 716 and h is 724.
        y += headH[i] + box + 26;
    }
    const int h = y + 8;
    PlanningContent->setGeometry(0, 0, w, h);

    // Place.
    GeneralHeading->setGeometry(12, 12, inner, 26);
    y = 46;
    pastCore = false;
    StructureHeading->setVisible(ShownStructure != psNone);
    for (int i = 0; i < PlanningSectionCount; ++i) {
        if (!(mask & (1 << i)))
            continue;
        if (i >= 5 && !pastCore) {
            StructureHeading->setGeometry(12, y, inner, 30);
            y += 36;
            pastCore = true;
        }
        PlanningHeadings[i]->setGeometry(12, y, inner, headH[i]);
        y += headH[i] + 2;
        PlanningMemos[i]->setGeometry(12, y, inner, boxH[i]);
        RefreshPlanningMemo(PlanningMemos[i]);
        y += boxH[i] + 8;
        PlanningRules[i]->setGeometry(12, y, inner, 1);
        y += 16;
        PlanningHeadings[i]->update();
        PlanningRules[i]->update();
    }

    PlanningContent->show();
    for (int i = 0; i < PlanningSectionCount; ++i)
        SetPlanningViewVisible(PlanningMemos[i], mask & (1 << i));
    RefreshPlanningView(PlanningScroll);
    RefreshPlanningView(PlanningContent);

    // The page may have become shorter than the old place. With h 724 and a viewport 500 high, a
    // place of 300 becomes 224.
    const int maxTop = std::max(0, h - PlanningScroll->viewport()->height());
    SetPlanningScrollTop(std::min(keepTop, maxTop));
    // Cleared only here, so a request made while the page couldn't be laid out waits for the next
    // layout that runs.
    PlanningToTop = false;
    PlanningRestoreTop = false;
    PlanningContent->update();
    PlanningScroll->update();
    GeneralHeading->update();
    StructureHeading->update();

    if (PlanningResized && !PlanningSettling) {
        PlanningSettleTimer->stop();
        PlanningSettleTimer->start();
    }
    PlanningResized = false;
}
