// The editors' writing aids and speech, and the status bar: word counts at
// the left, short outcomes at the right, and today's count in the icon bar.
#include "MainUnit.h"

#include "Numbers.h"
#include "PlatformWords.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>

// The day begins hourOffset hours after midnight. With an offset of 4, 02:30 on the 2nd is moved
// back to 22:30 on the 1st and still counts as the 1st.
QString WritingDayKey(int hourOffset, const QDateTime &now)
{
    return now.addSecs(-qint64(hourOffset) * 3600).toString(QStringLiteral("yyyy-MM-dd"));
}

QString WritingDayKey(int hourOffset)
{
    return WritingDayKey(hourOffset, QDateTime::currentDateTime());
}

QString OutsideKindLabel(TNvNodeKind kind)
{
    switch (kind) {
    case nkChapter:
        return QStringLiteral("Unused chapter");
    case nkPart:
        return QStringLiteral("Unused part");
    case nkResearch:
        return QStringLiteral("Research Notes");
    case nkUnused:
        return QStringLiteral("Unused Material");
    case nkNote:
        return QStringLiteral("Note");
    case nkNoteFolder:
    case nkPeopleFolder:
        return QStringLiteral("Folder");
    case nkPicture:
        return QStringLiteral("Picture");
    case nkPeople:
        return QStringLiteral("People and Places");
    case nkPerson:
        return QStringLiteral("Person");
    case nkPlace:
        return QStringLiteral("Place");
    default:
        return QStringLiteral("Unused scene");
    }
}

// A negative item means nothing is selected, so only the book's count appears. With item 250 and
// book 900, a chapter of the story gives "Chapter: 250 / 900 words", while the label "Note" gives
// "Note: 250 words     Book: 900 words".
QString WordCountsText(const QString &kindLabel, bool chapter, qint64 item, qint64 book)
{
    if (item < 0)
        return FormatCount(book) + QStringLiteral(" words");
    if (kindLabel.isEmpty())
        return (chapter ? QStringLiteral("Chapter: ") : QString()) + FormatCount(item) + QStringLiteral(" / ") +
               FormatCount(book) + QStringLiteral(" words");
    return kindLabel + QStringLiteral(": ") + FormatCount(item) + QStringLiteral(" words     Book: ") +
           FormatCount(book) + QStringLiteral(" words");
}

// A difference of -5 reads as "0 words" unless belowZero is set. The minus sign is put in front by
// hand, so FormatCount receives a positive number; both 1 and -1 take the singular.
QString TodayText(qint64 difference, bool belowZero)
{
    if (difference < 0 && !belowZero)
        difference = 0;
    const QString number = difference < 0 ? QStringLiteral("\u2212") + FormatCount(-difference) : FormatCount(difference);
    const bool one = difference == 1 || difference == -1;
    return QStringLiteral("Today: ") + number + (one ? QStringLiteral(" word") : QStringLiteral(" words"));
}

// ---- Writing aids ------------------------------------------------------------

void TMainForm::ApplyWritingAids()
{
    // A write-blocked book keeps the spelling and grammar checks but loses the aids that change
    // text: corrections, quotes and dashes.
    const bool blocked = Project && Project->WriteBlocked();
    TWritingAids aids;
    aids.CheckSpelling = Settings->SpellAsYouType;
    aids.CheckGrammar = Settings->GrammarCheck;
    aids.CorrectSpelling = Settings->AutoCorrect && !blocked;
    aids.SmartQuotes = Settings->SmartQuotes && !blocked;
    aids.SmartDashes = Settings->SmartDashes && !blocked;
    SetWritingAids(SceneMemo, aids);
    SetWritingAids(NotesMemo, aids);
    // Planning memos that are hidden at this moment are skipped and keep their earlier settings
    // until this runs again with them showing.
    for (TZadadazeruMemo *memo : PlanningMemos)
        if (memo && memo->isVisibleTo(this))
            SetWritingAids(memo, aids);
}

// Finds the editor a spelling or speech command acts on: the focused memo if it is one of the
// window's own, else the last active editor, then the scene, then the premise or the notes. Each
// must be enabled and visible; null means none is, and callers must check for it.
TZadadazeruMemo *TMainForm::SpellingMemo() const
{
    auto usable = [this](const TZadadazeruMemo *m) { return m && m->isEnabled() && m->isVisibleTo(this); };
    TZadadazeruMemo *candidate = nullptr;
    QWidget *focused = QApplication::focusWidget();
    if (auto *m = qobject_cast<TZadadazeruMemo *>(focused);
        m && (m == SceneMemo || m == NotesMemo || IsPlanningMemo(m)))
        candidate = m;
    else
        candidate = qobject_cast<TZadadazeruMemo *>(ActiveEditor.data());
    if (!usable(candidate))
        candidate = SceneMemo;
    if (!usable(candidate))
        candidate = PlanningShowing() ? PlanningMemos[pnPremise] : NotesMemo;
    return usable(candidate) ? candidate : nullptr;
}

void TMainForm::SpellingItemClick()
{
    if (Project->WriteBlocked())
        return;
    TZadadazeruMemo *memo = SpellingMemo();
    if (!memo) {
        SetStatusText(StatusMessage, QStringLiteral("Select a scene or note first."));
        return;
    }
    memo->setFocus();
    ShowSpellingPanel(memo);
}

void TMainForm::CheckDocItemClick()
{
    TZadadazeruMemo *memo = SpellingMemo();
    if (!memo) {
        SetStatusText(StatusMessage, QStringLiteral("Select a scene or note first."));
        return;
    }
    memo->setFocus();
    CheckDocumentNow(memo);
}

// ---- Speech ------------------------------------------------------------------

void TMainForm::StartSpeakingItemClick(bool fromMenu)
{
    // When it comes from the menu, the call waits for the event loop, so SpellingMemo looks at the
    // focus after the menu's own handling is over.
    if (fromMenu)
        QMetaObject::invokeMethod(this, [this] { StartSpeakingLater(); }, Qt::QueuedConnection);
    else
        StartSpeakingLater();
}

void TMainForm::StartSpeakingLater()
{
    TZadadazeruMemo *memo = SpellingMemo();
    if (!memo) {
        SetStatusText(StatusMessage, QStringLiteral("Select a scene or note first."));
        return;
    }
    const QString text = TextToSpeak(memo->Text(), memo->SelStart(), memo->SelLength());
    if (text.trimmed().isEmpty())
        return;
    if (StartSpeaking(text))
        ShowSpeaking(true);
    else
        SetStatusText(StatusMessage, PlatformWords().SpeechUnavailable);
}

void TMainForm::StopSpeakingItemClick()
{
    StopSpeaking();
    ShowSpeaking(false);
}

// Keeps both read-aloud buttons and the polling timer in step. Starting, stopping and the natural
// end of speech all pass through here, and each call restarts the tick count.
void TMainForm::ShowSpeaking(bool on)
{
    if (!ReadAloudButton)
        return;
    ReadAloudButton->SetDown(on);
    if (FocusReadAloudButton)
        FocusReadAloudButton->SetDown(on);
    SpeechTicks = 0;
    if (on)
        SpeechTimer->start();
    else
        SpeechTimer->stop();
}

void TMainForm::SpeechTimerTick()
{
    ++SpeechTicks;
    // The first five ticks do not ask IsSpeaking, which gives the speech time to begin. From the
    // sixth tick on, silence releases the buttons and stops the timer.
    if (SpeechTicks >= 6 && !IsSpeaking())
        ShowSpeaking(false);
}

// ---- The show hook -------------------------------------------------------------

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A show event comes each time the window is shown again, but the native drag must be attached
    // just once.
    if (!FShownOnce) {
        FShownOnce = true;
        Tree->NativeDragEnabled = true;
        Tree->AttachNativeDrag();
    }
    ApplySceneIndent();
    ApplyWritingAids();
    // Now the panes have their real room.
    QMetaObject::invokeMethod(this, [this] { MainFormResize(); }, Qt::QueuedConnection);
}

// ---- Status bar ------------------------------------------------------------------

void TMainForm::SetStatusText(QLabel *target, const QString &text)
{
    if (!target)
        return;
    // The word count field only grows here: a text 100 wide with a left margin of 4 needs 116, and
    // a field already wider is left alone. DisplayWordCounts is what can make it narrower.
    if (target == StatusWords) {
        const int wanted = StatusWordsTextWidth.Of(target, text) + 12 + target->contentsMargins().left();
        if (target->width() < wanted)
            target->setFixedWidth(wanted);
    }
    target->setText(text);
    target->setToolTip(text);
}

// Does the full recount and sets the three numbers TodayWords relies on. TodayOffset must come
// last, as it is what remains of the whole count after BookWords and, for an unused item,
// ShownWords are taken away.
void TMainForm::ShowWordCounts()
{
    if (Project->Folder.isEmpty())
        return;
    BookWords = Project->WordCount();
    ShownWords = ShownNode ? ShownNode->WordCount() : 0;
    // Today's count holds the chapters and scenes of the story and of Unused
    // Material; the story's count holds all of the story's texts.
    TodayOffset = Project->ZadadazeruWords() - BookWords - (Project->InUnused(ShownNode) ? ShownWords : 0);
    DisplayWordCounts();
}

// Shows the kept counts without recounting the project. With no node, or with the root, the item
// count is passed as -1 and only the book's total appears.
void TMainForm::DisplayWordCounts()
{
    QString kind;
    const bool item = ShownNode && ShownNode->Kind != nkRoot;
    if (item && !Project->InBook(ShownNode))
        kind = OutsideKindLabel(ShownNode->Kind);
    const bool chapter = item && ShownNode->Kind == nkChapter;
    const QString text = WordCountsText(kind, chapter, item ? ShownWords : -1, BookWords);
    // Room for counts a thousand times larger, so the field does not move
    // with every word typed.
    const QString widest = WordCountsText(kind, chapter, item ? ShownWords * 1000 + 999 : -1, BookWords * 1000 + 999);
    // The width is set before the text, so SetStatusText can still widen the field if the text
    // needs more. For an item of 250 words, room is measured with 250999.
    const int width =
        std::max(120, StatusWordsWidestWidth.Of(StatusWords, widest) + 12 + StatusWords->contentsMargins().left());
    StatusWords->setFixedWidth(width);
    SetStatusText(StatusWords, text);
    ShowToday();
}

// ---- Today's count ---------------------------------------------------------------

QDateTime TMainForm::Now() const
{
    // Clock, when set, replaces the system time for both the day change and the idle periods.
    return Clock ? Clock() : QDateTime::currentDateTime();
}

// Say the whole count is 1000, the book 800 and the shown unused scene 50, so TodayOffset is 150.
// Ten more words in that scene make 800 + 150 + 60 = 1010.
qint64 TMainForm::TodayWords() const
{
    // BookWords and ShownWords follow every edit, so a keystroke recounts
    // nothing here.
    return BookWords + TodayOffset + (Project->InUnused(ShownNode) ? ShownWords : 0);
}

// Shows nothing without a book and "Read-only" when writing is blocked, with the reset button
// hidden in both cases. Returning early there also means no new day is started in a book that
// can't be written.
void TMainForm::ShowToday()
{
    if (!TodayLabel)
        return;
    if (Project->Folder.isEmpty()) {
        TodayLabel->clear();
        if (TodayResetButton)
            TodayResetButton->hide();
        return;
    }
    if (Project->WriteBlocked()) {
        TodayLabel->setText(QStringLiteral("Read-only"));
        if (TodayResetButton)
            TodayResetButton->hide();
        return;
    }
    const QString key = WritingDayKey(Settings->DayStartHour, Now());
    // A new day starts from a fresh count: the kept one may belong to a
    // moment before the book was shown.
    if (Project->DayStart != key)
        Project->StartDay(key, Project->ZadadazeruWords());
    // With 1010 words now and 990 at the start of the day, this shows "Today: 20 words".
    TodayLabel->setText(TodayText(TodayWords() - Project->DayStartWords, Settings->BelowZero));
    if (TodayResetButton)
        TodayResetButton->show();
}

void TMainForm::TodayResetClick()
{
    if (Project->Folder.isEmpty() || Project->WriteBlocked())
        return;
    if (!Dialogs->Question(this, bkConfirm, QStringLiteral("Start today's word count again from zero?"), false))
        return;
    // The new starting point comes from a full count of the project, not from the running sum in
    // TodayWords.
    Project->StartDay(WritingDayKey(Settings->DayStartHour, Now()), Project->ZadadazeruWords());
    ShowToday();
    AfterBarCommand();
}

void TMainForm::TodayTimerTick()
{
    // Lets the count roll over to a new day even when nobody types.
    ShowToday();
}

// ---- The idle tick ---------------------------------------------------------------

void TMainForm::IdleTimerTick()
{
    // The window follows a change between light and dark within a tick.
    ApplyWorkspacePalette();
    const QDateTime now = Now();
    const QPoint mouse = QCursor::pos();
    // A mouse move is noticed by comparing positions between ticks, so it counts as input at the
    // next tick and not at the moment it happens.
    if (mouse != LastMousePos) {
        LastMousePos = mouse;
        LastInputTime = now;
    }
    // The mouse is looked at before this line, so moving it during a box still resets the idle
    // period. Saving and closing wait until the window is free.
    if (StartWindowShowing() || PendingTickBusy || SaveAsRunning || ModalShowing())
        return;
    RememberChangedFolds();
    const qint64 idleSeconds = LastInputTime.secsTo(now);
    if (Settings->HistoryEnabled && !Project->Folder.isEmpty() && !Project->WriteBlocked() && idleSeconds >= 10 * 60 &&
        (!NextIdleSave.isValid() || now >= NextIdleSave) && !HistoryRunning) {
        // Saving starts after ten idle minutes and repeats at five-minute intervals at the
        // earliest: input at 12:00 allows a save at 12:10 and the next at 12:15. The time is set
        // before the save, so a failed one also waits.
        NextIdleSave = now.addSecs(5 * 60);
        // Run before the save, so that if the day has changed, the new day's starting count is
        // already in the project when it is saved.
        ShowToday();
        if (SaveNow(false))
            CheckZadadazeruHistory(false);
    }
    // Zero minutes turns idle closing off; 30 minutes means 1800 seconds without input.
    if (Settings->IdleCloseMinutes > 0 && idleSeconds >= qint64(Settings->IdleCloseMinutes) * 60) {
        // No tick may ask again while the close question is up; a refused
        // close waits for another whole idle period.
        IdleTimer->stop();
        close();
        if (isVisible())
            IdleTimer->start();
        // The time is read afresh because the close question may have stood open long after the
        // tick began.
        LastInputTime = Now();
    }
}

// ---- The where chip ----------------------------------------------------------------

namespace {

bool OnlyDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

// Shows which part of a combined text the caret is in. Without force it returns early while the
// caret has not moved; force is for when the names or colours may have changed under an unmoved
// caret.
void TMainForm::UpdateWhereChip(bool force)
{
    if (!WhereChip)
        return;
    if (!CombinedShown || CombinedView->Count() == 0 || !SceneLabel->isVisibleTo(this)) {
        WhereChip->hide();
        // No real caret position is -1, so the chip is refreshed the next time it appears,
        // wherever the caret is.
        WhereChipCaret = -1;
        return;
    }
    if (WhereChip->isHidden()) {
        WhereChip->show();
        // The chip must be shown first, as PlaceWhereChip does nothing for a hidden one.
        PlaceWhereChip();
    }
    const int caret = SceneMemo->SelStart();
    if (!force && caret == WhereChipCaret)
        return;
    // An empty chip stays empty while the writer works elsewhere in the
    // window.
    if (WhereChip->Empty() && !SceneMemo->hasFocus() && isActiveWindow()) {
        WhereChipCaret = caret;
        return;
    }
    WhereChipCaret = caret;
    // Found from where the parts of the text begin, kept at each edit: a
    // caret move costs the same in a chapter as in the whole book.
    int index = 0;
    // When no part is found for the position, the chip keeps what it showed before.
    if (!CombinedView->Place(SceneMemo->textCursor().selectionStart(), index) || index < 0 ||
        index >= CombinedView->Count())
        return;
    const TNvNode *item = CombinedView->Items(index);
    QString context;
    const TNvNode *parent = item->Parent();
    // The parent is named only when it adds something: the shown node is already in the heading,
    // and the root is no place of its own.
    if (parent && parent != ShownNode && parent != Project->RootNode) {
        context = NodeCaption(parent);
        // A chapter numbered only by its title reads as one.
        if (parent->Kind == nkChapter && OnlyDigits(context))
            context = QStringLiteral("Chapter ") + context;
    }
    WhereChip->SetPlace(context, NodeCaption(item), SceneLabel->palette().color(QPalette::WindowText),
                        ScenePanel->palette().color(QPalette::Window));
}

// Fits the chip into the heading to the right of the caption, ending at the label's right edge or
// 6 pixels before the notes toggle.
void TMainForm::PlaceWhereChip()
{
    if (!WhereChip || !SceneLabel || WhereChip->isHidden())
        return;
    const QRect label = SceneLabel->geometry();
    int right = label.x() + label.width();
    // The notes toggle sits in the heading while the notes are hidden; the
    // chip keeps clear of it.
    if (NotesToggleButton && NotesToggleButton->parentWidget() == ScenePanel && !NotesToggleButton->isHidden())
        right = std::min(right, NotesToggleButton->x() - 6);
    const int caption =
        SceneLabel->contentsMargins().left() + SceneLabel->fontMetrics().horizontalAdvance(SceneLabel->text());
    // For a label at 0, 500 wide, with a caption of 120, this leaves 500 - 0 - 120 - 24 = 356. In
    // a narrow window the chip keeps 60 and may then reach over the caption.
    const int width = std::max(60, right - label.x() - caption - 24);
    const int height = WhereChip->height();
    // Anchored at the right and centred in height: a chip 20 high in a label 30 high at y 4 lands
    // at 4 + 5 = 9.
    WhereChip->setGeometry(right - width, label.y() + (label.height() - height) / 2, width, height);
    WhereChip->raise();
}
