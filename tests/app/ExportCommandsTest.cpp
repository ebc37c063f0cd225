// File > Export... and the icon bar's Export button running the Export
// window on the open book, and File > Compare Scene with Backup..., driven
// in a shown main window on books in a temporary folder.
#include "ExportCommands.h"

#include "BackupCompareUnit.h"
#include "ExportUnit.h"
#include "FindUnit.h"
#include "MainFormFixture.h"
#include "ModalScript.h"
#include "PublishDialogs.h"
#include "ZipArchive.h"
#include "nvEpub.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <deque>

namespace {

// Fixture for the export and compare commands. The publishing dialogs are swapped for recorders
// that log boxes and opened documents and hand out queued save paths, so most tests run without a
// real file dialog. Export and Find stay null until Shown() creates them.
class ExportCommandTest : public MainFormTest
{
protected:
    QTemporaryDir Runtime;
    // A null array means the variable was not set at all, which TearDown() has to tell apart from
    // a variable set to an empty value.
    QByteArray OldRuntime;
    QStringList Boxes;   // the Export window's boxes
    QStringList Opened;  // documents handed to the system viewer
    // Answers for the save prompts, taken from the front. An empty queue acts as a cancelled
    // dialog.
    std::deque<QString> SavePaths;
    TExportForm *Export = nullptr;
    TFindForm *Find = nullptr;

    void SetUp() override
    {
        MainFormTest::SetUp();
        // PDFs go into a runtime folder of this test's own.
        OldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // encodeName() turns the path into the bytes the file system uses, which is the form an
        // environment variable needs.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime.path()));
        TPublishDialogs &d = PublishDialogs();
        // Error boxes are logged with a prefix, so a test that compares Boxes with plain texts
        // also proves that none of them was an error.
        d.Message = [this](QWidget *, TPublishBoxKind kind, const QString &text) {
            Boxes << (kind == TPublishBoxKind::Error ? QStringLiteral("error: ") : QString()) + text;
        };
        d.SaveFile = [this](QWidget *, const TSaveRequest &, QString &path) {
            if (SavePaths.empty())
                return false;
            path = SavePaths.front();
            SavePaths.pop_front();
            return true;
        };
        d.OpenDocument = [this](const QString &path) {
            Opened << path;
            return true;
        };
    }

    void TearDown() override
    {
        // The recorders stay in place while the base class tears down, so a box raised during that
        // time is still logged and does not wait for a click.
        MainFormTest::TearDown();
        // The handlers capture this fixture and must be gone before it is destroyed.
        ResetPublishDialogs();
        // The environment belongs to the whole process, so later tests would inherit the temporary
        // folder if it were not put back.
        if (OldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", OldRuntime);
    }

    // The book open in a shown window with its Export and Find windows.
    TMainForm *Shown(const QString &book)
    {
        TMainForm *f = OpenForm(book);
        Export = new TExportForm(f);
        f->AttachExportWindow(Export);
        Find = new TFindForm(f);
        f->AttachFindWindow(Find);
        f->show();
        // EXPECT is used because a fatal ASSERT can't appear in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        return f;
    }

    // Selects the node through the tree, as a click would, and lets the events run before checking
    // that the page has followed. A failed ASSERT leaves this helper but not the test that called
    // it.
    void Select(TNvNode *node)
    {
        Form->Tree->setCurrentItem(Form->TreeNodeOf(node));
        Spin();
        ASSERT_EQ(Form->ShownNode, node);
    }

    QString Out(const QString &name) const { return Dir.filePath(name); }

    // A file that can't be opened reads as empty, so a missing file fails the caller's content
    // check and needs no check of its own.
    static QByteArray ReadFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Runs both ways into the Export window through the same checks. The Find window is opened first
// because its hiding and return are part of what is tested.
TEST_F(ExportCommandTest, TheMenuAndTheIconBarOpenTheExportWindowOnTheBook)
{
    TMainForm *f = Shown(MakeBook(QStringLiteral("Harbour")));
    const struct
    {
        const char *name;
        std::function<void()> press;
    } ways[] = {
        {"File > Export...", [f] { f->ExportItem->trigger(); }},
        {"the icon bar", [f] { QTest::mouseClick(f->ExportButton, Qt::LeftButton); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        f->FindItem->trigger();
        ASSERT_TRUE(Find->isVisible());
        // With the book saved beforehand the command has nothing left to save, so the status text
        // set next should survive.
        ASSERT_TRUE(f->SaveNow(false));
        // A marker text: if the command wrote any status of its own, the comparison after the
        // window closes would fail.
        f->SetStatusText(f->StatusMessage, QStringLiteral("before"));
        bool findHidden = false;
        QString title;
        // The script has to exist before the command is triggered, since the command doesn't
        // return until the modal window has been closed.
        TModalScript script;
        script.Then([&](QWidget *w) {
            EXPECT_EQ(w, Export);
            findHidden = !Find->isVisible();
            title = Export->TitleEdit->text();
            Export->CloseButton->click();
        });
        way.press();
        EXPECT_EQ(script.Texts, QStringList{QStringLiteral("Export")});
        EXPECT_EQ(script.Unexpected, 0);
        EXPECT_EQ(title, QStringLiteral("Harbour"));
        EXPECT_TRUE(findHidden) << "the Find window stays out of the way";
        EXPECT_TRUE(Find->isVisible()) << "and comes back afterwards";
        EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("before")) << "nothing saved, nothing said";
        // The window lets go of the book once it is closed, so no pointer to it outlasts the
        // command.
        EXPECT_EQ(Export->Project, nullptr);
    }
}

// Makes all three exports in one visit to the window, then checks the files, the boxes, the status
// line and the saved book.
TEST_F(ExportCommandTest, EachExportIsWrittenThroughTheWindowsButtonsAndTheChoicesAreSaved)
{
    const QString book = MakeBook(QStringLiteral("Harbour"), [](TNvProject &b) {
        TNvNode *one = b.AddChapter(QStringLiteral("One"), -1);
        // The text carries a line marker and an emphasis pair, so the Word check below can tell
        // converted markup from markup copied through.
        one->AddScene(QStringLiteral("Dusk"), -1)->SetText(QStringLiteral("<- The *boats* came in.\nNight fell."));
    });
    TMainForm *f = Shown(book);
    // Two paths for the two ExportButton clicks. The PDF asks for none; if it did, it would use up
    // the EPUB's path.
    SavePaths = {Out("Harbour.docx"), Out("Harbour.epub")};
    TModalScript script;
    script.Then([&](QWidget *) {
        Export->TitleEdit->setText(QStringLiteral("Harbour Lights"));
        Export->ExportButton->click();  // Word
        Export->PdfButton->click();
        // The same button exports whatever page is current, so switching the tab turns the next
        // click into an EPUB export.
        Export->ExportPages->setCurrentWidget(Export->EpubTab);
        Export->ExportButton->click();  // EPUB
        Export->CloseButton->click();
    });
    f->ExportItem->trigger();
    EXPECT_EQ(script.Unexpected, 0);
    // The PDF adds no box here. It is handed to the viewer instead and turns up in Opened.
    EXPECT_EQ(Boxes, (QStringList{"Saved as Harbour.docx.", "Saved as Harbour.epub."}));

    // A missing part becomes an empty array, so the content checks fail with a message and nothing
    // is dereferenced.
    const QByteArray body = ZipReader::openFile(Out("Harbour.docx")).readNamed(QStringLiteral("word/document.xml")).value_or(QByteArray());
    // The run ends right before the emphasised word: "<- " is gone from its front and "boats"
    // starts a new italic run.
    EXPECT_TRUE(body.contains(">The </w:t>")) << body.toStdString();
    EXPECT_TRUE(body.contains("<w:i/>"));
    EXPECT_TRUE(body.contains(">Night fell.</w:t>"));
    ASSERT_EQ(Opened.size(), 1);
    // The PDF's name comes from the title typed in the window, not from the book's folder, which
    // is still called Harbour.
    EXPECT_EQ(Opened[0], Runtime.path() + QStringLiteral("/Amblet/Harbour Lights.pdf"));
    QFile pdf(Opened[0]);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    // The container check reports a problem by throwing.
    EXPECT_NO_THROW(CheckEpubContainer(Out("Harbour.epub")));

    // One status line remains for three exports, and it names the last file saved.
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Exported to ") + Out("Harbour.epub"));
    // The title the window stored is saved with the book.
    EXPECT_FALSE(f->Project->IsModified());
    // Reading the file itself shows that the title reached the disk and not just the open project.
    EXPECT_TRUE(ReadFile(book + QStringLiteral("/project.xml")).contains("Harbour Lights"));
}

// Uses the real file dialog in place of the fixture's queue, to check its title, the proposed name
// and the added suffix.
TEST_F(ExportCommandTest, TheWordDocumentGoesWhereTheSaveDialogSays)
{
    ResetPublishDialogs();
    // The reset removed the message recorder too. It is put back so that the closing box is logged
    // and needs no answer.
    PublishDialogs().Message = [this](QWidget *, TPublishBoxKind, const QString &text) { Boxes << text; };
    TMainForm *f = Shown(MakeBook(QStringLiteral("Harbour")));
    QString dialogTitle, proposed;
    TModalScript script;
    // This click opens the save dialog inside the running step, and the second step answers that
    // inner window.
    script.Then([&](QWidget *) { Export->ExportButton->click(); });
    script.Then([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        dialogTitle = dialog->windowTitle();
        // The object name of the name box in Qt's own file dialog.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        proposed = name->text();
        // Typed without a suffix: "Chosen" has to come out as Chosen.docx.
        name->setText(Out("Chosen"));
        // accept() is protected in QFileDialog, so it is called by name as a slot. The direct
        // connection runs it before this line returns.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    f->ExportItem->trigger();
    EXPECT_EQ(dialogTitle, QStringLiteral("Save the zadadazeru as"));
    EXPECT_EQ(proposed, QStringLiteral("Harbour.docx"));
    EXPECT_TRUE(QFileInfo(Out("Chosen.docx")).isFile());
    EXPECT_EQ(Boxes, QStringList{"Saved as Chosen.docx."});
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Exported to ") + Out("Chosen.docx"));
}

// The Export window's own save dialog keeps out of book folders, and
// replaces an existing file only when the writer says so.
TEST_F(ExportCommandTest, TheExportSaveDialogNeverEntersABookAndAsksBeforeReplacing)
{
    ResetPublishDialogs();
    PublishDialogs().Message = [this](QWidget *, TPublishBoxKind, const QString &text) { Boxes << text; };
    const QString book = MakeBook(QStringLiteral("Harbour"));
    // The book folder's listing from before the export, compared again at the end to show that no
    // file was added or lost.
    const QStringList bookFiles = QDir(book).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    {
        // The inner block closes the file, so its text is on disk before the dialog looks for the
        // name.
        QFile old(Out("Old.docx"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("not yet a document");
    }
    TMainForm *f = Shown(book);

    // The boxes come over the dialog, which stays up meanwhile, so the
    // windows are answered here rather than one after another.
    QStringList asked;
    // Holds the answer for the next message box. Each step queues exactly one and checks
    // afterwards that it was used.
    std::deque<QMessageBox::StandardButton> answers;
    // The timer keeps ticking while the windows are open. These flags make it start the work for
    // each window once.
    bool exportShown = false, dialogShown = false;
    QTimer drive;
    drive.setInterval(10);
    // Works through the typed names in a dialog that is already open. The folder is checked again
    // after each refused name, because a refusal must not move the dialog.
    const auto runDialog = [&](QFileDialog *dialog) {
        const QString beside = QDir(Dir.path()).absolutePath();
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), beside.toStdString());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        struct Step {
            const char *what;
            QString typed;
            QMessageBox::StandardButton answer;
            bool dialogStaysUp;
        };
        // The first two names leave the dialog up, one because it points into the book and one
        // because the answer is No. The third is accepted and closes it.
        const Step steps[] = {
            {"a name inside the open book", QStringLiteral("Harbour.tmblproj/Inside"), QMessageBox::Ok, true},
            {"an existing file, kept", QStringLiteral("Old"), QMessageBox::No, true},
            {"an existing file, replaced", QStringLiteral("Old"), QMessageBox::Yes, false},
        };
        for (const Step &s : steps) {
            SCOPED_TRACE(s.what);
            answers = {s.answer};
            TModalScript::TypeIntoNameBox(name, s.typed);
            QTest::keyClick(name, Qt::Key_Return);
            // Gives the event loop time to deliver the answer and let the dialog close or settle.
            QTest::qWait(50);
            EXPECT_TRUE(answers.empty());
            EXPECT_EQ(dialog->isVisible(), s.dialogStaysUp);
            if (!s.dialogStaysUp)
                return;
            EXPECT_EQ(dialog->directory().absolutePath().toStdString(), beside.toStdString());
        }
    };
    QObject::connect(&drive, &QTimer::timeout, [&] {
        // Returns the topmost modal window, so a box over the save dialog is seen before the
        // dialog, and the dialog before the Export window.
        QWidget *w = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            // Without a queued answer the box is left alone and looked at again on the next tick.
            if (answers.empty())
                return;
            asked << box->text();
            const QMessageBox::StandardButton button = answers.front();
            // Taken off the queue before the click, so a further tick can't answer the same box
            // twice.
            answers.pop_front();
            // The click waits until this handler has returned. Passing the box as context drops
            // the call if the box is destroyed first.
            QTimer::singleShot(0, box, [box, button] { box->button(button)->click(); });
        } else if (w == Export && !exportShown) {
            // Set before the work is queued, since the click below runs a nested event loop in
            // which this handler is called again.
            exportShown = true;
            QTimer::singleShot(0, Export, [&] {
                // Returns when the save dialog is finished, so the Close click that follows
                // reaches the Export window and not the dialog's turn.
                Export->ExportButton->click();
                Export->CloseButton->click();
            });
        } else if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && !dialogShown) {
            dialogShown = true;
            // The dialog pointer is copied because it is local to this tick. The other names
            // captured belong to the test function, which is still running.
            QTimer::singleShot(0, dialog, [&, dialog] {
                // Opening the book's row does not enter it.
                auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
                ASSERT_NE(list, nullptr);
                QModelIndex row;
                // The dialog fills its list in the background, so the row is polled for, up to 200
                // times 20 ms, or about four seconds.
                for (int tries = 0; tries < 200 && !row.isValid(); ++tries) {
                    QTest::qWait(20);
                    const QModelIndex root = list->rootIndex();
                    for (int i = 0; i < list->model()->rowCount(root); ++i)
                        if (list->model()->index(i, 0, root).data().toString() == QLatin1String("Harbour.tmblproj"))
                            row = list->model()->index(i, 0, root);
                }
                ASSERT_TRUE(row.isValid());
                // Emits the signal that opening a row would send. For an ordinary folder the
                // dialog would go into it.
                emit list->activated(row);
                QTest::qWait(50);
                EXPECT_TRUE(dialog->isVisible());
                EXPECT_EQ(dialog->directory().absolutePath().toStdString(), QDir(Dir.path()).absolutePath().toStdString());
                runDialog(dialog);
                // If a step failed and left the dialog up, rejecting it ends its event loop so
                // that the test can finish.
                if (dialog->isVisible())
                    dialog->reject();
            });
        }
    });
    drive.start();
    f->ExportItem->trigger();
    EXPECT_TRUE(dialogShown);
    // Fatal, because the next lines index all three entries.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("\"Harbour.tmblproj\" can't be opened as a folder."))) << asked[0].toStdString();
    EXPECT_EQ(asked[1], QStringLiteral("\"Old.docx\" already exists. Do you want to replace it?"));
    EXPECT_EQ(asked[2], asked[1]);
    EXPECT_EQ(Boxes, QStringList{"Saved as Old.docx."});
    // The old file was plain text, so finding the document part inside a zip proves that the
    // content was replaced.
    EXPECT_TRUE(ZipReader::openFile(Out("Old.docx")).readNamed(QStringLiteral("word/document.xml")).has_value());
    // Nothing new in the book's folder.
    EXPECT_EQ(QDir(book).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), bookFiles);
}

// Shows where the Export window gets its planning structure: from the page while the Story is
// shown, from the stored book while a scene is shown.
TEST_F(ExportCommandTest, TheStoryHandsOverThePlanningPagesStructure)
{
    TMainForm *f = Shown(MakeBook(QStringLiteral("Harbour")));
    ASSERT_TRUE(f->SaveNow(false));
    f->Project->SetBookLocked(true);
    Select(f->Project->RootNode);
    // On a locked book the page and the project can differ: the page shows five acts while the
    // project keeps none. That lets the cases below tell the two sources apart.
    f->StructureCombo->setCurrentIndex(int(psFiveAct));
    ASSERT_EQ(f->Project->PlanningStructure, psNone) << "a locked book keeps its stored structure";
    const struct
    {
        const char *name;
        TNvNode *shown;
        TPlanningStructure handed;
    } cases[] = {
        {"the Story", f->Project->RootNode, psFiveAct},
        {"a scene", f->Project->RootNode->GetChild(0)->GetChild(0), psNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.shown);
        // Neither case expects this value, so a script that never ran would fail the check.
        TPlanningStructure handed = psThreeAct;
        TModalScript script;
        script.Then([&](QWidget *) {
            handed = Export->PlanningStructure;
            Export->CloseButton->click();
        });
        f->ExportItem->trigger();
        EXPECT_EQ(handed, c.handed);
    }
}

// Makes storing the choices fail on closing, and checks that the command still says why, brings
// the Find window back and releases the book.
TEST_F(ExportCommandTest, ChoicesTheBookRefusesAreSaidAndTheFindWindowComesBack)
{
    TMainForm *f = Shown(MakeBook(QStringLiteral("Harbour")));
    f->FindItem->trigger();
    TModalScript script;
    script.Then([&](QWidget *) {
        // A cover without its picture is refused when the window stores it.
        Export->Publication.CoverName = QStringLiteral("cover.png");
        // Marks the changed choices as waiting to be stored. The refusal then comes when the
        // window is closed.
        Export->PublicationDirty = true;
        Export->CloseButton->click();
    });
    f->ExportItem->trigger();
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("The export failed:\nIncomplete cover image."));
    EXPECT_TRUE(Find->isVisible());
    EXPECT_EQ(Export->Project, nullptr);
}

// Covers the two refusals: no book for either command, and no scene for the comparison.
TEST_F(ExportCommandTest, CompareNeedsABookAndAScene)
{
    MakeForm();
    // With an Export window attached, the missing book is what stops the command.
    Form->AttachExportWindow(new TExportForm(Form.get()));
    for (QAction *item : {Form->ExportItem, Form->CompareBackupItem}) {
        Dialogs->Messages.clear();
        item->trigger();
        EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("Please create or open a book first (File menu)."));
    }
    TMainForm *f = Shown(MakeBook(QStringLiteral("Harbour")));
    // A chapter is selected, which is not enough for the comparison.
    Select(f->Project->RootNode->GetChild(0));
    Dialogs->Messages.clear();
    // A script without steps serves as a probe: its empty list of texts shows that no modal window
    // came up.
    TModalScript script;
    f->CompareBackupItem->trigger();
    ASSERT_EQ(Dialogs->Messages.size(), 1);
    EXPECT_EQ(Dialogs->Messages[0].Kind, bkInfo);
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("Click a scene in the Overview first."));
    EXPECT_TRUE(script.Texts.isEmpty());
}

// Backs up a scene, changes it by typing, restores it through the Compare window and follows the
// old text back to the node, the editor and the file.
TEST_F(ExportCommandTest, ASceneRestoredFromABackupIsShownAndSaved)
{
    const QString book = MakeBook(QStringLiteral("Harbour"), [](TNvProject &b) {
        b.AddChapter(QStringLiteral("One"), -1)->AddScene(QStringLiteral("Dusk"), -1)->SetText(
            QStringLiteral("The boats came in."));
    });
    TMainForm *f = Shown(book);
    TNvNode *scene = f->Project->RootNode->GetChild(0)->GetChild(0);
    ASSERT_TRUE(f->DoBackup(false));
    // Waiting more than a second puts the backup made by the restore under a different name from
    // this first one.
    QTest::qWait(1100);  // snapshot names carry the second
    ASSERT_EQ(f->ShownNode, scene);
    f->SceneMemo->setFocus();
    // At the end of the text, so the typed sentence is appended and the old text stays whole in
    // front of it.
    f->SceneMemo->moveCursor(QTextCursor::End);
    QTest::keyClicks(f->SceneMemo, QStringLiteral(" Night fell."));
    // Typing reaches the node at once, without a save, so the comparison works on the new text.
    ASSERT_EQ(scene->Text(), QStringLiteral("The boats came in. Night fell."));

    TModalScript script;
    script.Then([](QWidget *w) {
        auto *form = qobject_cast<TCompareForm *>(w);
        ASSERT_NE(form, nullptr);
        form->RestoreButton->click();
    });
    // Answers the question that follows the Restore button.
    script.Press(QStringLiteral("Yes"));
    f->CompareBackupItem->trigger();
    EXPECT_EQ(script.Unexpected, 0);
    EXPECT_EQ(f->StatusMessage->text(), QStringLiteral("Scene restored from the backup"));
    EXPECT_EQ(scene->Text(), QStringLiteral("The boats came in."));
    EXPECT_EQ(f->SceneMemo->Text(), QStringLiteral("The boats came in."));
    // Nothing is left unsaved, so the restore has saved the book itself; the file read next
    // confirms it.
    EXPECT_FALSE(f->Project->IsModified());
    EXPECT_EQ(ReadFile(book + QStringLiteral("/content/") + scene->Id + QStringLiteral(".txt")),
              QByteArray("The boats came in."));
    // The book as it was before the restore is kept in a backup of its own.
    EXPECT_EQ(BackupsIn(BackupFolder()).size(), 2);
}

} // namespace
