// Showing the selected item in the Scene and Notes editors, and writing
// every edit straight back into the book: one item alone, a container's
// items as one combined text split back after each edit, or a picture.
#include "MainUnit.h"

#include "nvBackup.h"

#include <QScrollArea>

void TMainForm::SetBoxEnabled(TZadadazeruMemo *editor, bool enabled)
{
    if (!editor)
        return;
    editor->setEnabled(enabled);
    editor->setReadOnly(!enabled || (Project && Project->WriteBlocked()));
}

void TMainForm::ShowNode(TNvNode *node)
{
    // 1. Filling starts: no story position, no kept scroll, one restyle each.
    if (StoryKeeper) {
        StoryKeeper->CancelStoryPosition();
        StoryKeeper->DropKeptScroll();
    }
    Loading = true;
    SceneMemo->BeginUpdateStyle();
    NotesMemo->BeginUpdateStyle();
    try {
        // 2. The book remembers what was shown.
        ShownNode = node;
        if (node && !Opening && !Project->Folder.isEmpty())
            Project->SetLastSelectedId(node->Id);

        // 3. People bar.
        ShowPeopleBar(node);

        // 4. Planning page or Notes editor.
        const bool story = node && node->Kind == nkRoot;
        if (story && PlanningContent)
            PlanningContent->hide();
        if (PlanningHeader)
            PlanningHeader->setVisible(story);
        if (PlanningScroll)
            PlanningScroll->setVisible(story);
        NotesMemo->setVisible(!story);
        if (IsPlanningMemo(ActiveEditor) || (story && ActiveEditor == NotesMemo))
            ActiveEditor = SceneMemo;
        if (!story) {
            if (PlanningLayoutTimer)
                PlanningLayoutTimer->stop();
            if (PlanningSettleTimer)
                PlanningSettleTimer->stop();
        }

        // 5-6. Nothing combined; the editor in its place.
        NoteSceneWritten(nullptr);
        CombinedShown = false;
        CombinedView->Clear();
        SceneMemo->SetPictureFiles(TPictureFiles());
        if (WhereChip)
            WhereChip->hide();
        if (!node || node->Kind != nkPicture) {
            PictureView->hide();
            PictureView->Clear();
            SceneMemo->show();
        }

        // 7. Headings and editors by kind.
        auto emptyScene = [this](const QString &heading) {
            SceneLabel->setText(heading);
            SceneMemo->SetText(QString());
            SetBoxEnabled(SceneMemo, false);
        };
        auto emptyNotes = [this](const QString &heading) {
            NotesLabel->setText(heading);
            NotesMemo->SetText(QString());
            SetBoxEnabled(NotesMemo, false);
        };
        auto textScene = [this, node] {
            SceneLabel->setText(PathCaption(node));
            SceneMemo->SetText(node->Text());
            NoteSceneWritten(node);
            SetBoxEnabled(SceneMemo, true);
        };
        if (!node) {
            emptyScene(QStringLiteral("Scene"));
            emptyNotes(QStringLiteral("Notes"));
        } else {
            switch (node->Kind) {
            case nkScene:
                textScene();
                NotesLabel->setText(QStringLiteral("Notes for this scene"));
                NotesMemo->SetText(node->Notes);
                SetBoxEnabled(NotesMemo, true);
                break;
            case nkPicture: {
                QString heading = PathCaption(node);
                SceneMemo->SetText(QString());
                SetBoxEnabled(SceneMemo, false);
                SceneMemo->hide();
                PictureView->show();
                if (!PictureView->LoadFromFile(node->ImageFile()))
                    heading += QStringLiteral("  (this picture can't be shown)");
                SceneLabel->setText(heading);
                NotesLabel->setText(QStringLiteral("Notes for this picture"));
                NotesMemo->SetText(node->Notes);
                SetBoxEnabled(NotesMemo, true);
                break;
            }
            case nkPart:
                emptyScene(NodeCaption(node) + QStringLiteral("  (a part: a page of its own)"));
                emptyNotes(QStringLiteral("Notes"));
                break;
            case nkPerson:
            case nkPlace:
            case nkNote:
                textScene();
                emptyNotes(QStringLiteral("Notes"));
                break;
            case nkPeople:
            case nkPeopleFolder:
                emptyScene(PathCaption(node));
                emptyNotes(QStringLiteral("Notes"));
                break;
            case nkRoot:
            case nkChapter:
            case nkResearch:
            case nkNoteFolder:
            case nkUnused:
                ShowCombined(node);
                break;
            }
        }
    } catch (...) {
        Loading = false;
        ApplySceneIndent();
        SceneMemo->EndUpdateStyle();
        NotesMemo->EndUpdateStyle();
        throw;
    }
    // 8. Filling ends.
    Loading = false;
    ApplySceneIndent();
    SceneMemo->EndUpdateStyle();
    NotesMemo->EndUpdateStyle();

    // 9-10. Long headings can be read in full; no undo reaches another item.
    SceneLabel->setToolTip(SceneLabel->text());
    NotesLabel->setToolTip(NotesLabel->text());
    ForgetUndo();

    // 11. A new item's "<-" is typed after.
    if (node && (node->Kind == nkScene || node->Kind == nkNote) && node->Text().trimmed() == QLatin1String("<-")) {
        QTextCursor c = SceneMemo->textCursor();
        c.movePosition(QTextCursor::End);
        SceneMemo->setTextCursor(c);
    }

    // 12-13. The Find window's scope, the commands and the counts.
    if (!ShowingHit && FindHooks.SetCurrentNode)
        FindHooks.SetCurrentNode(node);
    UpdateBookCommands();
    ShowWordCounts();
}

void TMainForm::ShowCombined(TNvNode *node)
{
    // 1. The two headings of this container.
    QString filled, empty;
    switch (node->Kind) {
    case nkRoot:
        filled = QStringLiteral("Story  (all chapters)");
        empty = QStringLiteral("Story  (no chapters yet: use Book > Add Chapter)");
        break;
    case nkResearch:
        filled = NodeCaption(node) + QStringLiteral("  (all notes)");
        empty = NodeCaption(node) + QStringLiteral("  (no notes yet: use Book > Add Research Note)");
        break;
    case nkUnused:
        filled = NodeCaption(node) + QStringLiteral("  (everything in it)");
        empty = NodeCaption(node) + QStringLiteral("  (empty: drag scenes or chapters here to keep them out of the book)");
        break;
    case nkNoteFolder:
        filled = PathCaption(node) + QStringLiteral("  (all its notes)");
        empty = PathCaption(node) + QStringLiteral("  (no notes yet: use Book > Add Research Note)");
        break;
    default:
        filled = PathCaption(node) + QStringLiteral("  (all its scenes)");
        empty = PathCaption(node) + QStringLiteral("  (no scenes yet: use Book > Add Scene)");
        break;
    }

    // 2. The items; one holding a divider line blocks the view.
    const bool found = CombinedView->Build(node);
    QString blocked;
    if (found) {
        if (const TNvNode *divided = CombinedView->ItemWithDivider())
            blocked = NodeCaption(node) + QStringLiteral("  (can't be shown together: \"") + NodeCaption(divided) +
                      QStringLiteral("\" contains a divider line)");
    }

    if (!found || !blocked.isEmpty()) {
        // 3. Nothing to combine.
        SceneLabel->setText(blocked.isEmpty() ? empty : blocked);
        CombinedView->Clear();
        SceneMemo->SetText(QString());
        SetBoxEnabled(SceneMemo, false);
    } else {
        // 4. One text of all items.
        SceneLabel->setText(filled);
        TStringArray parts;
        CombinedText = CombinedView->Text(&parts);
        CombinedView->KeepPlaces(parts);
        SceneMemo->SetPictureFiles(CombinedView->PictureFiles());
        SceneMemo->SetText(CombinedText);
        SetBoxEnabled(SceneMemo, true);
        CombinedShown = true;
        WhereChip->SetPlace(QString(), QString(), SceneLabel->palette().color(QPalette::WindowText),
                            ScenePanel->palette().color(QPalette::Window));
        WhereChip->setVisible(SceneLabel->isVisibleTo(this));
        PlaceWhereChip();
        WhereChipCaret = SceneMemo->SelStart();
        UpdateWhereChip();
    }

    // 5. The notes column.
    if (node->Kind == nkRoot) {
        NotesLabel->setText(QStringLiteral("Story Planning"));
        ShownStructure = Project->PlanningStructure;
        LoadPlanningNotes();
        NotesMemo->SetText(QString());
        SetBoxEnabled(NotesMemo, false);
    } else {
        NotesLabel->setText(node->Kind == nkChapter ? QStringLiteral("Notes for this chapter")
                                                    : QStringLiteral("Notes for this folder"));
        NotesMemo->SetText(node->Notes);
        SetBoxEnabled(NotesMemo, true);
    }
}

void TMainForm::CombinedChanged()
{
    const QString text = SceneMemo->Text();
    TStringArray parts;
    if (CombinedView->Split(text, parts)) {
        if (StoryKeeper)
            StoryKeeper->CombinedTextChanging(CombinedText, text);
        CombinedText = text;
        CombinedView->KeepPlaces(parts);
        qint64 delta = 0;
        for (int i = 0; i < CombinedView->Count() && i < parts.size(); ++i) {
            if (CombinedView->IsPicture(i))
                continue;
            TNvNode *item = CombinedView->Items(i);
            if (item->Text() == parts.at(i))
                continue;
            delta += CountWords(parts.at(i)) - CountWords(item->Text());
            item->SetText(parts.at(i));
        }
        ShownWords += delta;
        if (ShownNode && Project->InBook(ShownNode))
            BookWords += delta;
        DisplayWordCounts();
        UpdateWhereChip();
        return;
    }
    // The divider and picture lines stay as they were.
    const double top = GetScrollTop(SceneMemo);
    const int caret = SceneMemo->textCursor().position();
    Loading = true;
    try {
        SceneMemo->SetText(CombinedText);
    } catch (...) {
        Loading = false;
        throw;
    }
    Loading = false;
    ApplySceneIndent();
    QTextCursor c = SceneMemo->textCursor();
    c.setPosition(std::min<int>(caret, int(CombinedText.size())));
    SceneMemo->setTextCursor(c);
    KeepScroll(SceneMemo, top);
    ForgetUndo();
    SetStatusText(StatusMessage, QStringLiteral("The divider and picture lines between scenes can't be changed"));
}

void TMainForm::SceneMemoChange()
{
    if (StoryKeeper)
        StoryKeeper->DropKeptScroll(SceneMemo);
    if (Loading || !ShownNode)
        return;
    if (Project->WriteBlocked()) {
        ShowNode(ShownNode);
        return;
    }
    LastInputTime = QDateTime::currentDateTime();
    BookStepIsLatest = false;
    if (CombinedShown) {
        CombinedChanged();
        if (StoryKeeper)
            StoryKeeper->SceneMemoChanged();
        return;
    }
    switch (ShownNode->Kind) {
    case nkScene:
    case nkNote:
    case nkPerson:
    case nkPlace: {
        if (!WriteSceneEdit()) {
            ShownNode->SetText(SceneMemo->Text());
            const qint64 words = CountWords(ShownNode->Text());
            if (Project->InBook(ShownNode))
                BookWords += words - ShownWords;
            ShownWords = words;
            NoteSceneWritten(ShownNode);
        }
        DisplayWordCounts();
        break;
    }
    default:
        break;
    }
}

// From here on the Scene editor's edits are written into Node as what they
// change, while the node's text is the editor's; none for Nil.
void TMainForm::NoteSceneWritten(TNvNode *node)
{
    WrittenNode = nullptr;
    WrittenSerial = 0;
    if (!node || node->Text() != SceneMemo->Text())
        return;
    WrittenNode = node;
    WrittenSerial = node->TextSerial();
    SceneMemo->SetTextMark(TTextView::tmTaken);
}

// Writes the edits made in the Scene editor since the last write-back into
// the shown item as one replacement of what they touched, and moves the
// word counts by the words of that stretch alone (a word never spans a
// blank, so the words outside it are the same). False when the item's text
// is no longer the one written last: then the whole text goes back. The
// item's text is read here only where the edit touched it, so that a key
// costs the same in a long text as in a short one.
bool TMainForm::WriteSceneEdit()
{
    if (!WrittenNode || WrittenNode != ShownNode || !SceneMemo->TextMarked(TTextView::tmTaken) ||
        WrittenSerial != ShownNode->TextSerial())
        return false;
    const TTextChanges &since = SceneMemo->ChangesSince(TTextView::tmTaken);
    const TNvNode *old = ShownNode;
    const int oldSize = old->TextSize();
    if (since.OldSize() != oldSize)
        return false;
    if (since.Empty())
        return true;
    const TTextMirror &now = SceneMemo->Mirror();
    const int newSize = now.Size();
    int head = 0, tail = 0;
    since.Bounds(newSize, head, tail);
    int from = head;
    while (from > 0 && old->TextAt(from - 1).unicode() >= 33)
        --from;
    int to = oldSize - tail;
    while (to < oldSize && old->TextAt(to).unicode() >= 33)
        ++to;
    const qint64 delta =
        CountWords(now.Mid(from, to + newSize - oldSize - from)) - CountWords(old->TextMid(from, to - from));
    const QString middle = now.Mid(head, newSize - tail - head);
    ShownNode->ReplaceText(head, oldSize - tail - head, middle);
    ShownWords += delta;
    if (Project->InBook(ShownNode))
        BookWords += delta;
    if (ShownNode->TextSize() == newSize) {
        WrittenSerial = ShownNode->TextSerial();
        SceneMemo->SetTextMark(TTextView::tmTaken);
    } else {
        NoteSceneWritten(ShownNode);
    }
    return true;
}

void TMainForm::NotesMemoChange()
{
    if (Loading || !ShownNode)
        return;
    if (Project->WriteBlocked()) {
        ShowNode(ShownNode);
        return;
    }
    LastInputTime = QDateTime::currentDateTime();
    BookStepIsLatest = false;
    if (ShownNode->Kind == nkRoot || ShownNode->Kind == nkPerson || ShownNode->Kind == nkPlace)
        return;
    ShownNode->SetNotes(NotesMemo->Text());
}

void TMainForm::UpdateCaption()
{
    const bool open = !Project->Folder.isEmpty();
    if (CloseBookItem)
        CloseBookItem->setEnabled(open);
    QString caption = QStringLiteral("Amblet");
    if (open)
        caption = QStringLiteral("Amblet - ") + ProjectBaseName(Project->Folder).trimmed();
    if (Project->SavingSuspended)
        caption += QStringLiteral(" (Outside changes - read-only)");
    else if (Project->BookLocked)
        caption += QStringLiteral(" (Locked)");
    setWindowTitle(caption);
}
