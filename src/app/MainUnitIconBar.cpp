// The icon bar across the top of the window: a first row of book commands
// with today's word count, a second row of formatting commands, the colour
// and highlight split buttons with their popups, read aloud and the zoom.
// Its buttons never take the focus; after a formatting command from the bar
// the editor that last had the focus gets it back.
#include "MainUnit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// A row of the bar: its controls in a layout, and a one-pixel rule along
// its bottom edge that lies over whatever reaches down there.
class TBarRow : public QWidget
{
public:
    // The rule is a child of the row but not in its layout, so it takes no room from the buttons
    // and has to be placed by hand in resizeEvent.
    TBarRow(QWidget *owner, int height) : QWidget(owner)
    {
        setFixedHeight(height);
        setAutoFillBackground(true);
        // Controls are centred in the row's height, the rule included.
        Buttons = new QHBoxLayout(this);
        Buttons->setContentsMargins(12, 0, 12, 0);
        Buttons->setSpacing(0);
        Rule = new QFrame(this);
        Rule->setObjectName(QStringLiteral("RowRule"));
        Rule->setFrameShape(QFrame::NoFrame);
        Rule->setAutoFillBackground(true);
    }

    QHBoxLayout *Buttons = nullptr;
    QFrame *Rule = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // In a row 44 pixels high the rule lies at y = 43. It is raised each time because controls
        // added after it would otherwise be stacked above it.
        Rule->setGeometry(0, height() - 1, width(), 1);
        Rule->raise();
    }
};

// A menu item's caption without its keyboard accelerator.
QString ItemCaption(const QAction *item)
{
    // A doubled ampersand stands for a real one, so it is parked as a control character while the
    // single ones are removed, then put back. "Find && &Replace" becomes "Find & Replace".
    QString caption = item->text();
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    return caption;
}

// The hint followed by the item's key, when it has one.
QString WithKey(const QString &hint, const QAction *item)
{
    // Without an item, or with an item that has no key, the hint stays as it is, so no empty
    // brackets appear.
    if (!item || item->shortcut().isEmpty())
        return hint;
    return hint + QStringLiteral("  (") + ShortcutGlyphs(item->shortcut()) + QLatin1Char(')');
}

QString Capitalised(QLatin1String name)
{
    QString s = name;
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

// The icon bar's command flag, set for the life of one bar command, also
// when the command raises.
class TBarCommandFlag
{
public:
    // The commands object may be null, and then nothing happens. The destructor clears the flag
    // rather than restoring an earlier value, so two of these must not be nested: the inner one
    // would end the outer one's effect.
    explicit TBarCommandFlag(TFormatCommands *commands) : FCommands(commands)
    {
        if (FCommands)
            FCommands->BarCommand = true;
    }
    ~TBarCommandFlag()
    {
        if (FCommands)
            FCommands->BarCommand = false;
    }
    // A copy would clear the flag when it was destroyed, while the first object was still meant to
    // hold it.
    TBarCommandFlag(const TBarCommandFlag &) = delete;
    TBarCommandFlag &operator=(const TBarCommandFlag &) = delete;

private:
    TFormatCommands *FCommands;
};

} // namespace

QString ShortcutGlyphs(const QKeySequence &shortcut)
{
    return shortcut.toString(QKeySequence::NativeText);
}

// Builds the bar once; a second call returns at once. The menu items must exist before it runs,
// since their captions and keys go into the hints, and so must the focus-mode bar if it is to get
// its read aloud button.
void TMainForm::MakeIconBar()
{
    if (IconBar)
        return;
    // 1-2. The bar and its two rows.
    IconBar = new QWidget(centralWidget());
    IconBar->setAutoFillBackground(true);
    // The sum of the two rows below, 44 and 46; a change to one row's height has to be made here
    // too.
    IconBar->setFixedHeight(90);
    IconBar->setFocusPolicy(Qt::NoFocus);
    auto *column = new QVBoxLayout(IconBar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Index 0 puts the bar above everything the central column already holds.
    if (auto *central = qobject_cast<QVBoxLayout *>(centralWidget()->layout()))
        central->insertWidget(0, IconBar);
    auto *row1 = new TBarRow(IconBar, 44);
    auto *row2 = new TBarRow(IconBar, 46);
    column->addWidget(row1);
    column->addWidget(row2);
    IconRow1 = row1;
    IconRow2 = row2;

    // 3-4. Row 1: the book commands with their captions, then the padlock.
    auto bookButton = [this, row1](TBarIcon icon, const QString &caption, int width, QAction *item,
                                   void (TMainForm::*handler)()) {
        auto *b = new TBarButton(row1, icon);
        b->Caption = caption;
        b->setFixedSize(width, BarButtonHeight);
        // The padlock passes no item and so gets no hint here.
        if (item)
            b->setToolTip(WithKey(ItemCaption(item), item));
        connect(b, &TBarButton::clicked, this, [this, handler] { (this->*handler)(); });
        // The gap goes before each button except the first, so the row starts at its margin and no
        // gap trails after the padlock.
        if (row1->Buttons->count() > 0)
            row1->Buttons->addSpacing(9);
        row1->Buttons->addWidget(b, 0, Qt::AlignVCenter);
        return b;
    };
    NewBookButton = bookButton(biNewBook, QStringLiteral("New Book"), 111, NewItem, &TMainForm::NewItemClick);
    OpenButton = bookButton(biOpen, QStringLiteral("Open"), 80, OpenItem, &TMainForm::OpenItemClick);
    SaveButton = bookButton(biSave, QStringLiteral("Save"), 75, SaveItem, &TMainForm::SaveItemClick);
    FindButton = bookButton(biFind, QStringLiteral("Find"), 74, FindItem, &TMainForm::MenuFindClick);
    ExportButton = bookButton(biExport, QStringLiteral("Export"), 88, ExportItem, &TMainForm::MenuExportClick);
    LockButton = bookButton(biLock, QString(), BarButtonWidth(biLock), nullptr, &TMainForm::BookLockClick);
    LockBookItem = InsertItemAfter(FileMenu, BackupNowItem, QStringLiteral("Lock Book"), &TMainForm::BookLockClick);
    // Moves the comparison item to stand directly before Lock Book, wherever it was in the menu
    // until now. Lock Book has to be inserted first, since it marks the place.
    if (CompareBackupItem) {
        FileMenu->removeAction(CompareBackupItem);
        FileMenu->insertAction(LockBookItem, CompareBackupItem);
    }

    // 5. Row 2: the formatting commands, each followed by 3 pixels.
    auto formatButton = [this, row2](TBarIcon icon, const QString &hint, const QAction *item) {
        // Separators are bar buttons as well, so they share the row's spacing, but they are
        // disabled and get neither a hint nor a click handler.
        auto *b = new TBarButton(row2, icon);
        if (icon != biSeparator) {
            b->setToolTip(WithKey(hint, item));
            connect(b, &TBarButton::clicked, this, [this, b] { BarButtonClick(b); });
        } else {
            b->setEnabled(false);
        }
        row2->Buttons->addWidget(b, 0, Qt::AlignVCenter);
        row2->Buttons->addSpacing(3);
        return b;
    };
    BoldButton = formatButton(biBold, QStringLiteral("Bold"), BoldItem);
    ItalicButton = formatButton(biItalic, QStringLiteral("Italic"), ItalicItem);
    UnderlineButton = formatButton(biUnderline, QStringLiteral("Underline"), UnderlineItem);
    formatButton(biSeparator, QString(), nullptr);
    // The icon is reached by counting on from biHeading1, so the three heading icons must stay
    // next to each other and in order in the enumeration. BarButtonClick counts back the same way.
    for (int level = 1; level <= 3; ++level)
        formatButton(TBarIcon(biHeading1 + level - 1),
                     QStringLiteral("Heading %1 (click again for Normal)").arg(level), HeadingItems[level]);
    formatButton(biSeparator, QString(), nullptr);
    formatButton(biAlignLeft, QStringLiteral("Align Left"), AlignLeftItem);
    formatButton(biAlignCentre, QStringLiteral("Align Centre"), CentreItem);
    formatButton(biAlignRight, QStringLiteral("Align Right"), AlignRightItem);
    formatButton(biSeparator, QString(), nullptr);
    formatButton(biOutdent, QStringLiteral("Outdent"), OutdentItem);
    formatButton(biIndent, QStringLiteral("Indent"), IndentItem);
    formatButton(biSeparator, QString(), nullptr);
    formatButton(biNoFirstIndent, QStringLiteral("Remove First-Line Indent"), NoIndentItem);
    formatButton(biFirstIndent, QStringLiteral("Indent First Line"), IndentFirstItem);
    formatButton(biSeparator, QString(), nullptr);
    TextColourButton = formatButton(
        biTextColour, QStringLiteral("Text colour: click for the colour shown, or the arrow for another"), nullptr);
    HighlightButton = formatButton(
        biHighlight, QStringLiteral("Highlight: click for the colour shown, or the arrow for another"), nullptr);

    // 6-7. The split buttons' swatches, arrows and popups.
    TextColourButton->SetSwatch(RgbColour(TextColourRgb[BarColour]));
    // The swatches show the stored choice, which is also what a click on the main part of each
    // button applies. BarColour and BarHighlight must therefore be valid indexes into their tables
    // by now.
    HighlightButton->SetSwatch(RgbColour(HighlightRgb[BarHighlight]));
    // The arrow part only opens the popup; the clicked signal connected in formatButton applies
    // the colour shown.
    TextColourButton->OnArrowClick = [this](TBarButton *b) { BarArrowClick(b); };
    HighlightButton->OnArrowClick = [this](TBarButton *b) { BarArrowClick(b); };
    // Each entry carries its number as data: 1 to 5 index the name and colour tables, and 0 takes
    // the colour off. The popup is the parent of its entries, and BarColourChosen relies on that
    // to tell the two popups apart.
    auto makePopup = [this](const QLatin1String *names, const QString &none) {
        auto *popup = new QMenu(this);
        auto add = [this, popup](const QString &caption, int tag) {
            QAction *a = popup->addAction(caption);
            a->setData(tag);
            connect(a, &QAction::triggered, this, [this, a] { BarColourChosen(a); });
        };
        // Starts at 1 because entry 0 of the tables is not offered by name; the number 0 goes to
        // the "No" item below the separator.
        for (int i = 1; i <= 5; ++i)
            add(Capitalised(names[i]), i);
        popup->addSeparator();
        add(none, 0);
        return popup;
    };
    TextColourPopup = makePopup(TextColourNames, QStringLiteral("No Colour"));
    HighlightPopup = makePopup(HighlightNames, QStringLiteral("No Highlight"));

    // 8. Read aloud, in row 2 and in the focus-mode bar.
    if (WritingAidsAvailable()) {
        // Where the writing aids aren't available, neither the buttons nor the speech timer are
        // made, so code that uses them has to check for null first.
        const QString readHint = QStringLiteral("Read aloud: the selected words, or from the cursor on. Click again to stop.");
        formatButton(biSeparator, QString(), nullptr);
        ReadAloudButton = formatButton(biReadAloud, readHint, nullptr);
        if (FocusBar) {
            FocusReadAloudButton = new TBarButton(FocusBar, biReadAloud);
            FocusReadAloudButton->setFixedSize(BarButtonWidth(biReadAloud), FocusBar->contentsRect().height());
            FocusReadAloudButton->setToolTip(readHint);
            connect(FocusReadAloudButton, &TBarButton::clicked, this, [this] { BarButtonClick(FocusReadAloudButton); });
            if (auto *row = qobject_cast<QHBoxLayout *>(FocusBar->layout())) {
                // The button goes just before the one that leaves focus mode. If that one isn't in
                // the row, indexOf gives -1 and the button goes to the front instead.
                const int at = std::max(0, row->indexOf(LeaveFocusButton));
                row->insertWidget(at, FocusReadAloudButton);
                // Inserted at the next index, so these 4 pixels fall between the read aloud button
                // and the one after it.
                row->insertSpacing(at + 1, 4);
                // Replaces the height set above with the room inside a bar 34 pixels high: margins
                // of 4 above and 4 below would leave 26.
                FocusReadAloudButton->setFixedHeight(34 - row->contentsMargins().top() - row->contentsMargins().bottom());
            }
        }
        // Only made here, not started; it has no use until something is being spoken.
        SpeechTimer = new QTimer(this);
        SpeechTimer->setInterval(400);
        connect(SpeechTimer, &QTimer::timeout, this, [this] { SpeechTimerTick(); });
    }

    // 9. Today's count and its Reset button at the right of row 1.
    row1->Buttons->addStretch(1);
    TodayLabel = new QLabel(row1);
    QFont todayFont = TodayLabel->font();
    todayFont.setPixelSize(12);
    TodayLabel->setFont(todayFont);
    TodayLabel->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    TodayLabel->setToolTip(
        QStringLiteral("Words written today in this book: the scenes in Story and Unused Material, not notes"));
    row1->Buttons->addWidget(TodayLabel, 0, Qt::AlignVCenter);
    row1->Buttons->addSpacing(8);
    TodayResetButton = new QPushButton(QStringLiteral("Reset"), row1);
    TodayResetButton->setFixedSize(64, 24);
    // A click on it must leave the focus, and with it the writer's cursor, in the editor.
    TodayResetButton->setFocusPolicy(Qt::NoFocus);
    TodayResetButton->setToolTip(QStringLiteral("Start today's count again from zero"));
    connect(TodayResetButton, &QPushButton::clicked, this, [this] { TodayResetClick(); });
    row1->Buttons->addWidget(TodayResetButton, 0, Qt::AlignVCenter);

    // 10. The zoom at the right of row 2.
    row2->Buttons->addStretch(1);
    ZoomOutButton = new TBarButton(row2, biZoomOut);
    ZoomOutButton->setToolTip(WithKey(QStringLiteral("Zoom Out"), ZoomOutItem));
    connect(ZoomOutButton, &TBarButton::clicked, this, [this] { BarButtonClick(ZoomOutButton); });
    row2->Buttons->addWidget(ZoomOutButton, 0, Qt::AlignVCenter);
    ZoomLabel = new QLabel(row2);
    // As tall as the row and aligned to its top, so the whole height above and below the figure
    // takes the click.
    ZoomLabel->setFixedSize(48, 46);
    ZoomLabel->setAlignment(Qt::AlignCenter);
    QFont zoomFont = ZoomLabel->font();
    zoomFont.setPixelSize(12);
    ZoomLabel->setFont(zoomFont);
    ZoomLabel->setCursor(Qt::PointingHandCursor);
    ZoomLabel->setToolTip(WithKey(
        QStringLiteral("How large the text shows on screen (not in the zadadazeru). Click for Actual Size"), ActualSizeItem));
    // A label has no clicked signal, so the window watches its mouse events through its event
    // filter.
    ZoomLabel->installEventFilter(this);
    row2->Buttons->addWidget(ZoomLabel, 0, Qt::AlignTop);
    ZoomInButton = new TBarButton(row2, biZoomIn);
    ZoomInButton->setToolTip(WithKey(QStringLiteral("Zoom In"), ZoomInItem));
    connect(ZoomInButton, &TBarButton::clicked, this, [this] { BarButtonClick(ZoomInButton); });
    row2->Buttons->addWidget(ZoomInButton, 0, Qt::AlignVCenter);

    // 11-12. The zoom from the settings; the timers.
    SetZoom(Settings->Zoom);
    // The format buttons are kept right by asking the editor again and again, about seven times a
    // second, so they also follow a cursor moved by keys or mouse without any signal for it.
    FormatStateTimer = new QTimer(this);
    FormatStateTimer->setInterval(150);
    connect(FormatStateTimer, &QTimer::timeout, this, [this] { FormatStateTick(); });
    FormatStateTimer->start();
    TodayTimer = new QTimer(this);
    // Once a minute, so the count is looked at again even when nobody types, for example when a
    // new writing day begins.
    TodayTimer->setInterval(60000);
    connect(TodayTimer, &QTimer::timeout, this, [this] { TodayTimerTick(); });
    TodayTimer->start();
    TodayResetButton->hide();
    ShowToday();
}

// Chooses the command by the button's icon and not by the button itself, which lets the two read
// aloud buttons share one path. Bold, italic and underline go straight to the format commands,
// while the menu handlers first offer them to the Front and Back Matter editor.
void TMainForm::BarButtonClick(TBarButton *sender)
{
    if (!sender)
        return;
    {
        // Lives only to the end of this inner block, so the flag is already cleared when
        // AfterBarCommand gives the focus back.
        const TBarCommandFlag flag(FormatCommands.get());
        static constexpr TParaMark headings[3] = {pmHeading1, pmHeading2, pmHeading3};
        switch (sender->Icon()) {
        case biBold:
            FormatCommands->ToggleSelection(fmtBold);
            break;
        case biItalic:
            FormatCommands->ToggleSelection(fmtItalic);
            break;
        case biUnderline:
            FormatCommands->ToggleSelection(fmtUnderline);
            break;
        case biAlignCentre:
            // Goes through the menu handler, so centring is still offered to the Front and Back
            // Matter editor first, unlike the three format buttons above.
            CentreItemClick();
            break;
        case biOutdent:
            OutdentItemClick();
            break;
        case biIndent:
            IndentItemClick();
            break;
        case biNoFirstIndent:
            NoIndentItemClick();
            break;
        case biFirstIndent:
            IndentFirstItemClick();
            break;
        case biTextColour:
            FormatCommands->FormatSelection(1, BarColour);
            break;
        case biHighlight:
            FormatCommands->FormatSelection(2, BarHighlight);
            break;
        case biZoomOut:
            ZoomOutItemClick();
            break;
        case biZoomIn:
            ZoomInItemClick();
            break;
        case biReadAloud:
            // The button in the main bar holds the state for both: a click on the focus-mode one
            // also stops the reading when the main one is down.
            if (ReadAloudButton && ReadAloudButton->Down())
                StopSpeakingItemClick();
            else
                StartSpeakingItemClick(false);
            break;
        case biHeading1:
        case biHeading2:
        case biHeading3:
            // The difference from biHeading1 is 0, 1 or 2 and picks the mark. The bar passes true
            // right after the mark where HeadingItemClick passes false, in keeping with the hint
            // that a second click goes back to Normal.
            FormatCommands->MarkParagraphs(headings[sender->Icon() - biHeading1], true, false, true, false);
            break;
        case biAlignLeft:
            AlignLeftItemClick();
            break;
        case biAlignRight:
            AlignRightItemClick();
            break;
        default:
            break;
        }
    }
    AfterBarCommand();
}

// Opens the popup 2 pixels below the button's lower left corner and returns at once; the choice
// arrives later in BarColourChosen. A book that can't be written to gets no popup, as there would
// be nothing to colour.
void TMainForm::BarArrowClick(TBarButton *sender)
{
    if (!sender || Project->WriteBlocked())
        return;
    QMenu *popup = sender == TextColourButton ? TextColourPopup : sender == HighlightButton ? HighlightPopup : nullptr;
    if (popup)
        popup->popup(sender->mapToGlobal(QPoint(0, sender->height() + 2)));
}

void TMainForm::BarColourChosen(QAction *item)
{
    // Asked again although BarArrowClick has already asked, because the book can become blocked
    // while the popup is open.
    if (!item || Project->WriteBlocked())
        return;
    const bool colour = item->parent() == TextColourPopup;
    const int tag = item->data().toInt();
    // Only a real colour becomes the button's new choice. With colour 3 on the button, "No Colour"
    // takes the colour off the selection but leaves 3 on the swatch, ready for the next click.
    if (tag > 0 && tag <= 5) {
        if (colour) {
            BarColour = tag;
            TextColourButton->SetSwatch(RgbColour(TextColourRgb[tag]));
        } else {
            BarHighlight = tag;
            HighlightButton->SetSwatch(RgbColour(HighlightRgb[tag]));
        }
    }
    {
        const TBarCommandFlag flag(FormatCommands.get());
        // The first number picks what is changed, 1 for the text colour and 2 for the highlight,
        // as in the menu handlers. A tag of 0 is passed on too, and that is how a colour is
        // removed.
        FormatCommands->FormatSelection(colour ? 1 : 2, tag);
    }
    AfterBarCommand();
}

// ActiveEditor may have gone or be hidden or disabled by the time the command ends, for instance
// after a change of page. The focus then stays where it is.
void TMainForm::AfterBarCommand()
{
    if (ActiveEditor && ActiveEditor->isEnabled() && ActiveEditor->isVisible() &&
        ActiveEditor->focusPolicy() != Qt::NoFocus)
        ActiveEditor->setFocus();
}

// Called by the timer and also by the format commands through the editor context, which may happen
// before the bar is built; the missing Bold button tells that. With no format commands the bits
// are 0 and all three buttons come up.
void TMainForm::FormatStateTick()
{
    if (!BoldButton)
        return;
    const quint32 bits = FormatCommands ? FormatCommands->FormatStateBits() : 0;
    // Only these three buttons show a state; headings and alignment have no pressed look here.
    BoldButton->SetDown(bits & fmtBold);
    ItalicButton->SetDown(bits & fmtItalic);
    UnderlineButton->SetDown(bits & fmtUnderline);
    UpdateWhereChip();
}
