// Tries every menu item, Overview popup item and icon-bar and people-bar
// button of a shown main window, each in a fresh window on a small sample
// book in one of several states, and prints one line per try: what changed
// (the book, the tree, the editors, the status bar, what the writer was
// asked or told), "NOTHING" when an enabled command changed nothing and
// asked nothing, and "BROKEN" when the window was left inconsistent (an
// editor out of step with its item, a command state that a refresh
// changes). With --undo, a text edit is also undone and redone through the
// keys and must give the texts back exactly (renames, flags and changes
// of the tree are no undo steps).
//
// app_command_sweep [--undo] [STATE...]   STATE: nobook scene chapter story
// locked note person unused multi picture part planning suspended
// (all of them by default). Works in a private settings folder; run it on
// the offscreen platform.
#include "AboutUnit.h"
#include "ExportUnit.h"
#include "FindUnit.h"
#include "IconBar.h"
#include "MainUnit.h"
#include "PublishDialogs.h"
#include "nvDocxImport.h"
#include "nvSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <map>

namespace {

// Answers for the writer: No to every question, cancel in every dialog,
// the name "Renamed" to a text question; records what was asked.
class SweepDialogs : public TMainDialogs
{
public:
    // In the order of asking. Take joins the list into the snapshot, so a command that merely asks
    // something does not count as having done nothing.
    QStringList Said;

    void Message(QWidget *, TBoxKind, const QString &text) override { Said << QStringLiteral("told: ") + text; }
    bool Question(QWidget *, TBoxKind, const QString &text, bool) override
    {
        Said << QStringLiteral("asked: ") + text;
        return false;
    }
    bool Choose(QWidget *, TBoxKind, const QString &, const QString &text, const QString &, const QString &) override
    {
        Said << QStringLiteral("asked: ") + text;
        return false;
    }
    // The one question answered with yes, so renaming and the like run to their end and show up as
    // a change.
    bool AskText(QWidget *, const QString &caption, const QString &, QString &value) override
    {
        Said << QStringLiteral("asked for text: ") + caption;
        value = QStringLiteral("Renamed");
        return true;
    }
    bool SaveFile(QWidget *, const TFileRequest &request, QString &) override { return Dialog(request.Title); }
    bool OpenFile(QWidget *, const TFileRequest &request, QString &) override { return Dialog(request.Title); }
    bool OpenFiles(QWidget *, const TFileRequest &request, QStringList &) override { return Dialog(request.Title); }
    bool ChooseFolder(QWidget *, const TFileRequest &request, QString &) override { return Dialog(request.Title); }
    bool ChooseBook(const QString &prompt, const QString &, QString &, const QString &) override { return Dialog(prompt); }
    bool DocxImportOptions(QWidget *, TDocxImportOptions &) override { return Dialog(QStringLiteral("Word import")); }
    // The window is not run, so the command goes on at once as if it had been closed; its title is
    // what remains in the report.
    void RunModal(QWidget *window) override { Said << QStringLiteral("window: ") + window->windowTitle(); }
    // Reports success without starting anything, so the command takes its normal way on while the
    // sweep stays the only program running.
    bool StartProcess(const QString &program, const QStringList &arguments, QString &) override
    {
        Said << QStringLiteral("started: ") + program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return true;
    }
    bool OpenUrl(const QString &url) override
    {
        Said << QStringLiteral("opened: ") + url;
        return true;
    }

private:
    // Returns false, the answer of a cancelled dialog, and the callers above leave their output
    // argument as it was.
    bool Dialog(const QString &title)
    {
        Said << QStringLiteral("dialog: ") + title;
        return false;
    }
};

// The tree without its texts: titles, kinds and flags.
QString Outline(const TNvNode *n)
{
    // The brackets keep the nesting: a scene inside a chapter and the same scene next to it give
    // different strings. Run compares two outlines to tell an edit of the texts from a rename, a
    // flag or a moved item.
    QString s = QString::number(int(n->Kind)) + n->Title + QString::number(n->ColourFlag) + QLatin1Char('(');
    for (int i = 0; i < n->GetChildCount(); ++i)
        s += Outline(n->GetChild(i));
    return s + QLatin1Char(')');
}

QString Dump(const TNvNode *n, int depth)
{
    // Title, text, notes and flag all go in, and the depth becomes the indent, so an item that
    // only moves to another level also counts as a change.
    QString s = QString(depth * 2, QLatin1Char(' ')) + QString::number(int(n->Kind)) + QLatin1Char(' ') + n->Title +
                QStringLiteral(" [") + n->Text() + QStringLiteral("] [") + n->Notes + QStringLiteral("] flag ") +
                QString::number(n->ColourFlag) + QLatin1Char('\n');
    for (int i = 0; i < n->GetChildCount(); ++i)
        s += Dump(n->GetChild(i), depth + 1);
    return s;
}

using TSnap = std::map<QString, QString>;

// Either Action or Button is set, and a button has an empty Chain. The pointers belong to the
// window they were collected from and are dead after the next Build.
struct TItem {
    QString Path;
    QList<QMenu *> Chain; // the menus to open on the way to the action
    QAction *Action = nullptr;
    QWidget *Button = nullptr;
};

// Run drives the rest: it builds a window, lists its items, takes a snapshot, sets one item off,
// closes whatever opened, takes a second snapshot and prints the difference. Every try gets a
// window of its own, so no command sees what an earlier one left behind.
class Sweep
{
public:
    // Holds the settings, the documents folder and the sample books. Declared before Form, so it
    // is removed after the window that works in it.
    QTemporaryDir Dir;
    bool Undo = false;
    std::unique_ptr<TMainForm> Form;
    // Owned by Form, which received it at construction; valid for as long as that window lives and
    // set anew by each Build.
    SweepDialogs *Dialogs = nullptr;
    QStringList Windows; // boxes and windows closed while a command ran
    // Goes on counting from one window to the next, because the old books stay in Dir: each window
    // gets a new file, Novel1, Novel2 and so on.
    int Books = 0;

    // Makes a fresh window in the given state and destroys the one before, so pointers into the
    // old window must not be used after this call. The result stays owned by Form.
    TMainForm *Build(const QString &state)
    {
        // The About window goes first and its global pointer is cleared, so that it is never left
        // pointing at a window made for a form that is gone.
        delete AboutForm;
        AboutForm = nullptr;
        Form.reset();
        Windows.clear();
        // Words on the clipboard, so that Paste has something to do.
        QApplication::clipboard()->setText(QStringLiteral("Gulls *cried*."));
        // Emptied for every window: a setting changed or a book remembered by one try would
        // otherwise show in the next.
        QDir(Dir.filePath(QStringLiteral("settings"))).removeRecursively();
        QDir(Dir.filePath(QStringLiteral("docs"))).removeRecursively();
        QDir().mkpath(Dir.filePath(QStringLiteral("docs")));
        // Set before the form is made, so that what it reads and writes from its constructor on
        // stays in the private folder.
        SetSettingsFolderForTesting(Dir.filePath(QStringLiteral("settings")));
        SetDocumentsFolderForTesting(Dir.filePath(QStringLiteral("docs")));

        auto dialogs = std::make_unique<SweepDialogs>();
        // The plain pointer has to be taken before the move below, which leaves the local one
        // empty.
        Dialogs = dialogs.get();
        Form = std::make_unique<TMainForm>(std::move(dialogs));
        TMainForm *f = Form.get();
        f->Arguments = {QStringLiteral("amblet"), QStringLiteral("--new-window")};
        // Stopped before the event loop runs for the first time, so this timer cannot fire while a
        // state is being set up; the sample is opened directly instead.
        f->PendingOpenTimer->stop();
        f->resize(1100, 720);
        f->AttachFindWindow(new TFindForm(f));
        f->AttachExportWindow(new TExportForm(f));
        // Takes the place of the Settings window: its name goes into the report and false comes
        // back.
        f->PrefsExecute = [this](TAppSettings &, TNvProject &) {
            Windows << QStringLiteral("Settings");
            return false;
        };
        AboutForm = new TAboutForm(f);
        if (state != QLatin1String("nobook"))
            OpenSample(f);
        f->show();
        f->activateWindow();
        // The focus is part of the snapshot, and the undo keys go to the focus widget or the
        // active window. A failure is only told on the error output, which keeps the report lines
        // on the standard output clean.
        if (!QTest::qWaitForWindowActive(f))
            std::fprintf(stderr, "the window did not become active\n");
        // Waits on both sides of Prepare let queued work finish now; otherwise it would land
        // between the two snapshots and look like the work of the command.
        Spin(20);
        Prepare(f, state);
        Spin(20);
        return f;
    }

    // Prepare finds the items by index, so the order here matters: under the root stand Part One,
    // Harbour with Arrival and Inn, and Hill; under research stand the note Boats and then the
    // picture Map.
    void OpenSample(TMainForm *f)
    {
        const QString path = Dir.filePath(QStringLiteral("Novel%1.tmblproj").arg(++Books));
        {
            // In a block of its own, so that this project is gone before the window opens the same
            // file.
            TNvProject b;
            b.SetTitle(QStringLiteral("Novel"));
            b.AddPart(QStringLiteral("Part One"), -1);
            TNvNode *c = b.AddChapter(QStringLiteral("Harbour"), -1);
            TNvNode *s = c->AddScene(QStringLiteral("Arrival"), -1);
            s->SetText(QStringLiteral("<- The boat came in at dawn, slowly.\n\tNobody waited on the quay."));
            s->SetNotes(QStringLiteral("Grey weather."));
            c->AddScene(QStringLiteral("Inn"), -1)->SetText(QStringLiteral("<- The inn was warm."));
            b.AddChapter(QStringLiteral("Hill"), -1)->AddScene(QStringLiteral("Climb"), -1);
            b.AddNote(QStringLiteral("Boats"), -1, b.ResearchNode)->SetText(QStringLiteral("<- The mast was tall."));
            b.AddPerson(QStringLiteral("Anna"), -1, b.PeopleNode)->SetText(QStringLiteral("Tall."));
            b.UnusedNode->AddScene(QStringLiteral("Old"), -1)->SetText(QStringLiteral("<- Gone."));
            b.SetPlanningNote(pnPremise, QStringLiteral("A boat comes home."));
            b.SaveAs(path);
        }
        f->Settings->BackupOnOpen = false;
        f->OpenBook(path);
        // The picture is drawn here, so the sweep needs no file from outside. It is added through
        // the window's own project, which is why this comes after OpenBook.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString png = Dir.filePath(QStringLiteral("map.png"));
        picture.save(png);
        f->Project->AddPicture(QStringLiteral("Map"), png, -1, f->Project->ResearchNode);
        // Saved, so that adding the picture is not still pending when the first snapshot records
        // whether the book is modified.
        f->SaveNow(false);
    }

    static TNvNode *Child(TNvNode *node, int i) { return node->GetChild(i); }

    // Shows a node with the focus in Focus and, in the scene editor, a word
    // selected.
    static void Show(TMainForm *f, TNvNode *node, QWidget *focus)
    {
        // The tree is rebuilt on this node first and the events run, so that the editors have
        // followed the item before the focus is set.
        f->RebuildTree(node);
        Spin();
        if (focus)
            focus->setFocus();
        Spin();
        // In the sample texts of Arrival and Boats, seven characters, "<- The ", stand before a
        // word of four letters, "boat" and "mast". Commands that work on a selection thus have
        // one.
        if (focus == f->SceneMemo && f->SceneMemo->isEnabled())
            f->SceneMemo->SelectAfterEdit(7, 4);
    }

    // Brings the open window into the named state by showing one item with the focus where a
    // writer would have it. A name that matches no branch leaves the window as it was opened.
    void Prepare(TMainForm *f, const QString &state)
    {
        // Without the sample there are no children to index, so this has to come before the
        // lookups below.
        if (state == QLatin1String("nobook"))
            return;
        TNvProject *b = f->Project.get();
        TNvNode *harbour = Child(b->RootNode, 1), *arrival = Child(harbour, 0);
        // Locked through the menu item, as a writer would do it, and before the scene is shown
        // below, so the editor is filled with the book already locked.
        if (state == QLatin1String("locked")) {
            f->LockBookItem->trigger();
            Spin();
        }
        if (state == QLatin1String("scene") || state == QLatin1String("locked")) {
            Show(f, arrival, f->SceneMemo);
        } else if (state == QLatin1String("chapter")) {
            Show(f, harbour, f->Tree);
        } else if (state == QLatin1String("story")) {
            Show(f, b->RootNode, f->Tree);
        } else if (state == QLatin1String("note")) {
            // A note's text is written in the scene editor.
            Show(f, Child(b->ResearchNode, 0), f->SceneMemo);
        } else if (state == QLatin1String("person")) {
            Show(f, Child(b->PeopleNode, 0), f->Tree);
        } else if (state == QLatin1String("unused")) {
            Show(f, b->UnusedNode, f->Tree);
        } else if (state == QLatin1String("multi")) {
            Show(f, arrival, f->Tree);
            // Added to the selection after Arrival was shown, so two scenes are selected in the
            // tree.
            f->TreeNodeOf(Child(harbour, 1))->setSelected(true);
        } else if (state == QLatin1String("picture")) {
            Show(f, Child(b->ResearchNode, 1), f->Tree);
        } else if (state == QLatin1String("part")) {
            Show(f, Child(b->RootNode, 0), f->Tree);
        } else if (state == QLatin1String("planning")) {
            Show(f, b->RootNode, f->PlanningMemos[0]);
        } else if (state == QLatin1String("suspended")) {
            // A scene changed behind the window's back, then an edit saved.
            QFile file(b->Folder + QStringLiteral("/content/") + arrival->Id + QStringLiteral(".txt"));
            // Written past the project, which still holds the old text. The x typed below gives it
            // something to save, so SaveNow meets a file whose content it did not write.
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write("changed elsewhere\n");
            file.close();
            Show(f, arrival, f->SceneMemo);
            QTest::keyClicks(f->SceneMemo, QStringLiteral("x"));
            f->SaveNow(false);
            // Shown once more, because typing and saving used up the selection that the commands
            // are to find.
            Show(f, arrival, f->SceneMemo);
        }
    }

    static void Spin(int ms = 0)
    {
        // With a time given, timers get their turn as well; with 0 only the events already waiting
        // are handled.
        if (ms > 0)
            QTest::qWait(ms);
        QCoreApplication::processEvents();
    }

    // Records whatever a command may touch, one key for each aspect, so that Diff can name it. An
    // effect that no key covers is printed as NOTHING, so new parts of the window that commands
    // can change belong here. Project must be set even when no book is open.
    TSnap Take(TMainForm *f) const
    {
        TSnap v;
        TNvProject *b = f->Project.get();
        // All four roots are needed: an item moved from the story to the unused ones changes two
        // of them.
        v["book"] = Dump(b->RootNode, 0) + Dump(b->PeopleNode, 0) + Dump(b->ResearchNode, 0) + Dump(b->UnusedNode, 0);
        QString planning;
        for (int i = 0; i < PlanningSectionCount; ++i)
            planning += b->GetPlanningNote(TPlanningSection(i)) + QLatin1Char('|');
        v["planning"] = planning;
        v["folder"] = b->Folder;
        v["locked"] = QString::number(b->BookLocked);
        QString flags;
        for (int i = 1; i <= 6; ++i)
            flags += b->FlagNames[i] + QLatin1Char(',');
        v["flag names"] = flags;
        QString rows;
        for (QTreeWidgetItemIterator it(f->Tree); *it; ++it)
            rows += (*it)->text(0) + ((*it)->isSelected() ? QStringLiteral("*") : QString()) +
                    ((*it)->isExpanded() ? QStringLiteral("+") : QString()) + QLatin1Char(';');
        v["tree"] = rows;
        v["shown"] = f->ShownNode ? f->ShownNode->Title : QStringLiteral("-");
        v["scene editor"] = f->SceneMemo->Text();
        v["notes editor"] = f->NotesMemo->Text();
        v["selection"] = QStringLiteral("%1,%2").arg(f->SceneMemo->SelStart()).arg(f->SceneMemo->SelLength());
        v["status"] = f->StatusMessage->text();
        v["words"] = f->StatusWords->text();
        v["caption"] = f->windowTitle();
        v["heading"] = f->SceneLabel->text();
        v["said"] = Dialogs->Said.join(QStringLiteral(" / "));
        v["windows"] = Windows.join(QStringLiteral(" / "));
        const QMimeData *md = QApplication::clipboard()->mimeData();
        v["clipboard"] = md ? md->formats().join(QLatin1Char(',')) + QLatin1Char(':') + md->text() : QString();
        QStringList shown;
        // The main window and menus are left out, so what remains are windows a command opened and
        // left standing.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != f && w->isVisible() && !qobject_cast<QMenu *>(w))
                shown << w->windowTitle();
        v["other windows"] = shown.join(QLatin1Char(','));
        v["focus mode"] = QString::number(f->FocusMode);
        v["notes"] = QStringLiteral("%1 expanded %2 width %3").arg(f->NotesPanel->isVisible()).arg(f->NotesExpanded).arg(f->NotesPanel->width());
        v["zoom"] = f->ZoomLabel ? f->ZoomLabel->text() : QString();
        v["window shown"] = QString::number(f->isVisible());
        v["modified"] = QString::number(b->Modified);
        QString checked;
        for (QAction *a : f->findChildren<QAction *>())
            if (a->isCheckable() && a->isChecked())
                checked += a->text() + QLatin1Char(';');
        v["checked"] = checked;
        // Bold with only a caret, or reading aloud, shows on the icon bar.
        QString pressed;
        for (TBarButton *button : f->findChildren<TBarButton *>())
            if (button->Down())
                pressed += button->toolTip() + QLatin1Char(';');
        v["pressed"] = pressed;
        QString recent;
        for (QAction *a : f->RecentMenu->actions())
            if (a->isVisible())
                recent += a->text() + QLatin1Char(';');
        v["recent"] = recent;
        v["today"] = f->TodayLabel ? f->TodayLabel->text() : QString();
        QWidget *focus = QApplication::focusWidget();
        // The class name is added because widgets without an object name could not be told apart
        // otherwise.
        v["focus"] = focus ? focus->objectName() + QLatin1Char(':') + QString::fromLatin1(focus->metaObject()->className()) : QString();
        return v;
    }

    // What changed, long values shortened to the place where they differ.
    static QString Diff(const TSnap &a, const TSnap &b)
    {
        // Walks the keys of the later snapshot; one missing from the earlier counts as empty
        // there. Both come from Take, which sets the same keys each time, so none is overlooked.
        QStringList out;
        for (const auto &[key, value] : b) {
            const auto old = a.find(key);
            const QString before = old == a.end() ? QString() : old->second;
            if (before == value)
                continue;
            // Finds the first place where the two differ. A value of 500 characters that differs
            // from 200 on is printed as "..." and the 120 characters from 190; one of up to 80
            // characters is printed whole.
            qsizetype p = 0;
            while (p < before.size() && p < value.size() && before[p] == value[p])
                ++p;
            QString shown = value.size() > 80 ? QStringLiteral("...") + value.mid(qMax<qsizetype>(0, p - 10), 120) : value;
            // A try must stay on one line of the report.
            shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
            out << key + QStringLiteral("=") + shown;
        }
        return out.join(QStringLiteral("  "));
    }

    // Boxes, windows and popups a command opened, closed as the writer
    // would with Escape.
    void CloseWindows()
    {
        // Closing one window may bring up the next, so this goes on until none is left. The limit
        // keeps a window that refuses to close, or keeps coming back, from holding up the sweep
        // for good.
        for (int i = 0; i < 20; ++i) {
            // Popups come before modal windows, since an open menu can lie over a dialog and has
            // to go first.
            if (QWidget *popup = QApplication::activePopupWidget()) {
                Windows << QStringLiteral("popup");
                popup->close();
            } else if (QWidget *modal = QApplication::activeModalWidget()) {
                QString title = modal->windowTitle();
                // The title alone seldom tells one message from another, so the text of a box goes
                // into the report too.
                if (auto *box = qobject_cast<QMessageBox *>(modal))
                    title += QStringLiteral(": ") + box->text();
                Windows << title;
                // Rejecting ends a running dialog with the answer of Cancel, so the command that
                // waits for it gets on.
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            } else {
                return;
            }
        }
    }

    // The chain is passed by value: each submenu extends its own copy, and entries next to it do
    // not inherit its menus. An entry that opens a submenu is not listed itself, only what lies in
    // it.
    static void Walk(QMenu *menu, const QString &prefix, QList<QMenu *> chain, QList<TItem> &out)
    {
        chain << menu;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            const QString path = prefix + QStringLiteral(" > ") + QString(a->text()).remove(QLatin1Char('&'));
            if (a->menu())
                Walk(a->menu(), path, chain, out);
            else
                out.append({path, chain, a, nullptr});
        }
    }

    // The order has to be the same for every window in the same state, because Run picks the item
    // by its number out of a list made anew.
    static QList<TItem> Items(TMainForm *f)
    {
        QList<TItem> out;
        for (QAction *a : f->menuBar()->actions())
            if (a->menu())
                Walk(a->menu(), QString(a->text()).remove(QLatin1Char('&')), {}, out);
        Walk(f->TreePopup, QStringLiteral("Overview popup"), {}, out);
        for (TBarButton *b : f->findChildren<TBarButton *>())
            if (b->Icon() != biSeparator)
                out.append({QStringLiteral("Button ") + (b->Caption.isEmpty() ? b->toolTip() : b->Caption), {}, nullptr, b});
        // The search also reaches into separate windows that are children of the form; the test on
        // window() keeps to the buttons of the main window itself.
        for (QPushButton *b : f->findChildren<QPushButton *>())
            if (b->window() == f)
                out.append({QStringLiteral("Button ") + b->text(), {}, nullptr, b});
        return out;
    }

    // The window left consistent: the editors in step with the item shown,
    // read-only exactly when the book is write-blocked, and command states
    // that a refresh would not change.
    static QStringList Broken(TMainForm *f)
    {
        // Must run after the second snapshot, since it refreshes the command states and would
        // otherwise mix its own effect with that of the command.
        QStringList bad;
        // The editors are compared only where they show one item and are enabled; a combined view
        // holds more than the text of ShownNode, and notes are compared for scenes alone.
        TNvNode *n = f->ShownNode;
        if (n && !f->CombinedShown && f->SceneMemo->isEnabled() && (n->Kind == nkScene || n->Kind == nkNote) &&
            f->SceneMemo->Text() != n->Text())
            bad << QStringLiteral("the scene editor differs from its item");
        if (n && !f->CombinedShown && n->Kind == nkScene && f->NotesMemo->isEnabled() && f->NotesMemo->Text() != n->Notes)
            bad << QStringLiteral("the notes editor differs from its item");
        if (!f->Project->Folder.isEmpty() && f->SceneMemo->isEnabled() &&
            f->SceneMemo->isReadOnly() != f->Project->WriteBlocked())
            bad << QStringLiteral("the scene editor's read-only state is stale");
        // Called before and after the refresh. The widgets are the same both times, so the entries
        // can be compared by position, and one that differs was out of date before.
        const auto states = [f] {
            QStringList st;
            for (QAction *a : f->findChildren<QAction *>())
                st << QStringLiteral("%1 enabled %2 visible %3 checked %4")
                          .arg(a->text())
                          .arg(a->isEnabled())
                          .arg(a->isVisible())
                          .arg(a->isChecked());
            for (TBarButton *b : f->findChildren<TBarButton *>())
                st << QStringLiteral("button %1 enabled %2 down %3").arg(b->toolTip()).arg(b->isEnabled()).arg(b->Down());
            return st;
        };
        const QStringList before = states();
        f->UpdateBookCommands();
        const QStringList after = states();
        for (qsizetype i = 0; i < before.size() && i < after.size(); ++i)
            if (before[i] != after[i])
                bad << QStringLiteral("stale: ") + before[i];
        return bad;
    }

    void Run(const QString &state)
    {
        // This first window only serves to count the items; each try then builds its own, so a
        // state with 50 items takes 51 windows.
        const int count = int(Items(Build(state)).size());
        for (int i = 0; i < count; ++i) {
            TMainForm *f = Build(state);
            const QList<TItem> items = Items(f);
            if (i >= items.size())
                break;
            const TItem &item = items[i];
            // Menus may bring their entries up to date when they are about to open. Sending the
            // signal does that without showing a menu, and before the first snapshot, so these
            // changes are not put down to the command.
            for (QMenu *m : item.Chain)
                emit m->aboutToShow();
            bool enabled = item.Action ? item.Action->isEnabled() : item.Button->isEnabled();
            const bool visible = item.Action ? item.Action->isVisible() : item.Button->isVisible();
            // An enabled entry inside a disabled submenu cannot be reached by the writer, so it
            // counts as disabled.
            for (QMenu *m : item.Chain)
                if (m->menuAction() && !m->menuAction()->isEnabled())
                    enabled = false;
            if (!visible || !enabled) {
                std::printf("%s | %s | %s\n", qPrintable(state), qPrintable(item.Path), visible ? "disabled" : "hidden");
                continue;
            }
            const TSnap before = Take(f);
            // Only edits of the texts are undone by the writer's Undo.
            const auto outlineOf = [f] {
                TNvProject *b = f->Project.get();
                return Outline(b->RootNode) + Outline(b->PeopleNode) + Outline(b->ResearchNode) + Outline(b->UnusedNode);
            };
            // Kept aside, because the outline is no part of the snapshot and is compared again
            // after the command.
            const QString outline = outlineOf();
            // A command that opens a modal window may not return until that window closes. The
            // timer fires inside the window's own event loop and closes it from there; without it
            // the sweep would hang in the trigger or click below.
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [this] { CloseWindows(); });
            closer.start(30);
            if (item.Action)
                item.Action->trigger();
            else
                QTest::mouseClick(item.Button, Qt::LeftButton, {}, QPoint(item.Button->width() / 3, item.Button->height() / 2));
            // Twice the interval of the timer, so a window that opens a little late is still
            // caught; the call after it takes what is left.
            Spin(60);
            CloseWindows();
            closer.stop();
            const TSnap after = Take(f);
            const QString changed = Diff(before, after);
            QStringList bad = Broken(f);
            const auto texts = [](const TSnap &snap) { return snap.at("book") + snap.at("planning"); };
            // Undo is tried where the texts differ but the outline does not. Edited notes pass
            // this test, whereas a rename changes both strings and is left out.
            if (Undo && texts(before) != texts(after) && outline == outlineOf()) {
                const auto press = [](QKeyCombination key) {
                    // The keys go where the writer's would, to the widget the command left with
                    // the focus, or to the window if there is none.
                    QWidget *w = QApplication::focusWidget();
                    QTest::keyClick(w ? w : QApplication::activeWindow(), key.key(), key.keyboardModifiers());
                    Spin(30);
                };
                press(Qt::CTRL | Qt::Key_Z);
                if (texts(Take(f)) != texts(before))
                    bad << QStringLiteral("Undo did not give the texts back");
                // Redo has to arrive at the state right after the command, so it is compared with
                // that snapshot and not with the one taken before.
                press(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
                if (texts(Take(f)) != texts(after))
                    bad << QStringLiteral("Redo did not repeat the edit");
            }
            std::printf("%s | %s | %s%s\n", qPrintable(state), qPrintable(item.Path),
                        changed.isEmpty() ? "NOTHING" : qPrintable(changed),
                        bad.isEmpty() ? "" : qPrintable(QStringLiteral("  BROKEN: ") + bad.join(QStringLiteral("; "))));
            // Written out at once, so that the finished lines survive if a later try crashes or
            // hangs.
            std::fflush(stdout);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Sweep sweep;
    QStringList states;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Anything other than --undo is taken as a state and not checked against the known names.
        if (arg == QLatin1String("--undo"))
            sweep.Undo = true;
        else
            states << arg;
    }
    if (states.isEmpty())
        states = {"nobook", "scene",  "chapter", "story", "locked",   "note",     "person",
                  "unused", "multi", "picture", "part",  "planning", "suspended"};
    // The Export window's own boxes and dialogs answer like the others.
    TPublishDialogs &publish = PublishDialogs();
    // These functions belong to the whole program and not to one window, so they are set once for
    // all tries. They refer to sweep, which lives until main ends, and they write to Windows,
    // which each Build empties.
    publish.Message = [&sweep](QWidget *, TPublishBoxKind, const QString &text) { sweep.Windows << text; };
    publish.SaveFile = [](QWidget *, const TSaveRequest &, QString &) { return false; };
    publish.OpenDocument = [&sweep](const QString &path) {
        sweep.Windows << QStringLiteral("viewer: ") + path;
        return true;
    };
    for (const QString &state : states)
        sweep.Run(state);
    // Taken down in the same order as in Build, while the application object still exists, which
    // widgets need. The exit code is 0 whatever was found; the result is in the printed lines.
    delete AboutForm;
    AboutForm = nullptr;
    sweep.Form.reset();
    return 0;
}
