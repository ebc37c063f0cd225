// The Export window, driven through its controls on a real book in a
// temporary folder: what it loads, what it enables, the options it builds,
// the files it writes and what it stores back into the book.
#include "ExportUnit.h"

#include "BookDesignUnit.h"
#include "MacBookPreview.h"
#include "NodeChecklist.h"
#include "PublicationUnit.h"
#include "PublishUiTestSupport.h"
#include "ZadadazeruMemo.h"
#include "ZipArchive.h"
#include "nvProject.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

using uitest::FakeDialogs;

// Items of the list, in order: 0 One, 1 a, 2 picture, 3 b, 4 Part, 5 Two, 6 c.
struct ExportFixture : ::testing::Test {
    // Holds the book folder and the files the tests write; Out gives paths in it, beside the book
    // folder and not inside.
    QTemporaryDir dir;
    QTemporaryDir runtime;
    // Null when the variable was not set at all, which TearDown tells apart from a variable set to
    // nothing.
    QByteArray oldRuntime;
    TNvProject book;
    FakeDialogs dialogs;
    // Declared after book and dialogs, so that it is destroyed before them; the form keeps a
    // pointer to the book while it is loaded.
    std::unique_ptr<TExportForm> form;
    TNvNode *one = nullptr, *a = nullptr, *picture = nullptr, *b = nullptr, *part = nullptr, *two = nullptr,
            *c = nullptr;

    void SetUp() override
    {
        // PDFs go into a runtime folder of this test's own.
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // Set before anything asks for the PDF folder, which is made below this path.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        SetPreviewsSwitchedOff(true);

        book.Folder = dir.filePath(QStringLiteral("Book.tmblproj"));
        QDir().mkpath(book.Folder);
        book.Title = QStringLiteral("The Long Road");
        book.Author = QStringLiteral("A. Writer");
        book.AuthorContact = QStringLiteral("a@example.org");
        one = book.AddChapter(QStringLiteral("One"), -1);
        one->SetText(QStringLiteral("<- Opening."));
        a = one->AddScene(QStringLiteral("a"), -1);
        a->SetText(QStringLiteral("<- Scene a."));
        a->SetNotes(QStringLiteral("Notes of a."));
        uitest::SavePicture(book.Folder + QStringLiteral("/pictures/map.png"), 4, 3, "PNG");
        // AddScene makes no pictures, so this node is built by hand. It has to be added between a
        // and b to be row 2 of the list, the place the tests count on.
        picture = new TNvNode(&book, nkPicture);
        picture->PutTitle(QStringLiteral("Map"));
        picture->PutImageName(QStringLiteral("map.png"));
        one->Children.Add(picture);
        b = one->AddScene(QStringLiteral("b"), -1);
        b->SetText(QStringLiteral("<- Scene b."));
        part = book.AddPart(QStringLiteral("Part"), -1);
        two = book.AddChapter(QStringLiteral("Two"), -1);
        c = two->AddScene(QStringLiteral("c"), -1);
        c->SetText(QStringLiteral("<- Scene c."));
        // Cleared once the book is built, so that a change mark found later comes from what the
        // test or the window did.
        book.Modified = false;
        form = std::make_unique<TExportForm>();
    }
    void TearDown() override
    {
        // The form goes while the book and the test's settings are still in place.
        form.reset();
        SetPreviewsSwitchedOff(false);
        // qgetenv gives a null array for an unset variable, so it is removed again rather than
        // left behind as an empty one.
        if (oldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
    }

    void Load(TPlanningStructure structure = psNone)
    {
        form->Load(book, 14, QColor(Qt::white), structure);
        // Visibility and geometry are read by many tests, and they hold only once the window is
        // shown and its events have been handled.
        form->show();
        QApplication::processEvents();
    }
    // One character for each row in list order, x for ticked and a dot for not, so a whole
    // selection can be compared at once.
    QString Ticks() const
    {
        QString out;
        for (int i = 0; i < form->IncludeList->count(); ++i)
            out += form->Checklist->Checked(i) ? QLatin1Char('x') : QLatin1Char('.');
        return out;
    }
    void Click(int index)
    {
        // Changes the state with signals on, so the form reacts as it does to a writer's click:
        // unticking a chapter also unticks its scenes.
        QListWidgetItem *item = form->IncludeList->item(index);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    void Tab(QWidget *tab) { form->ExportPages->setCurrentWidget(tab); }
    QString Out(const QString &name) const { return dir.filePath(name); }
};

TEST_F(ExportFixture, OpensOnTheBookWithItsStoredChoices)
{
    book.TitlePage = true;
    book.ExportColours = true;
    b->PutIncludeInExport(false);
    TPublicationSettings pub = book.GetPublication();
    pub.Subtitle = QStringLiteral("A Tale");
    pub.SeriesTitle = QStringLiteral("Roads");
    pub.Language = QStringLiteral("fr");
    pub.Contents = false;
    book.SetPublication(pub);
    // Leaves the form on another tab before loading, so that the first check below shows that Load
    // itself goes back to the first tab.
    Tab(form->EpubTab);
    Load(psThreeAct);

    EXPECT_EQ(form->ExportPages->currentWidget(), form->ZadadazeruTab);
    EXPECT_EQ(form->TitleEdit->text(), QStringLiteral("The Long Road"));
    EXPECT_EQ(form->EpubTitleEdit->text(), QStringLiteral("The Long Road"));
    EXPECT_EQ(form->AuthorEdit->text(), QStringLiteral("A. Writer"));
    EXPECT_EQ(form->ContactMemo->toPlainText(), QStringLiteral("a@example.org"));
    EXPECT_EQ(form->SubtitleEdit->text(), QStringLiteral("A Tale"));
    EXPECT_EQ(form->EpubSeriesTitleEdit->text(), QStringLiteral("Roads"));
    EXPECT_TRUE(form->TitlePageCheck->isChecked());
    EXPECT_TRUE(form->ColoursCheck->isChecked());
    EXPECT_FALSE(form->CaptionsCheck->isChecked());
    EXPECT_EQ(form->EpubLanguageCombo->currentText(), QStringLiteral("French"));
    EXPECT_FALSE(form->EpubContentsCheck->isChecked());
    // Row 3 is b, the one scene left out of the export above.
    EXPECT_EQ(Ticks(), QStringLiteral("xxx.xxx"));
    EXPECT_EQ(form->InfoLabel->text(), QStringLiteral(
        "Each chapter starts on a new page under its own title. Each part has a page of its own. The author, title "
        "and page number appear at the top right. Notes are exported separately using the Notes tab."));
    EXPECT_EQ(form->EpubInfoLabel->text(), QStringLiteral("The cover, pages and EPUB settings are saved with this book."));
    EXPECT_TRUE(form->IncludeList->isVisible());
    EXPECT_FALSE(form->SavedSelectionList->isVisible());
    // Filling the controls fires their change signals; these must not count as edits by the
    // writer, or merely opening the window would change the book.
    EXPECT_FALSE(form->PublicationDirty);
    EXPECT_FALSE(book.Modified);
}

TEST_F(ExportFixture, ThePlanningHintNamesTheStructure)
{
    const struct {
        TPlanningStructure structure;
        QString hint;
    } cases[] = {
        {psNone, "Includes general planning"},
        {psThreeAct, "Includes general planning and the Three-act structure"},
        {psFiveAct, "Includes general planning and the Five-act structure"},
    };
    for (const auto &k : cases) {
        Load(k.structure);
        EXPECT_EQ(form->PlanningCheck->toolTip(), k.hint);
        EXPECT_TRUE(form->PlanningCheck->isChecked());
        // One form serves all rounds; it is unloaded before the book is loaded again with the next
        // structure.
        form->Unload();
    }
}

TEST_F(ExportFixture, AnUnknownLanguageShowsEnglishAndIsStoredAsSuch)
{
    TPublicationSettings pub = book.GetPublication();
    pub.Language = QStringLiteral("tlh");
    book.SetPublication(pub);
    Load();
    EXPECT_EQ(form->EpubLanguageCombo->currentIndex(), 0);
    EXPECT_EQ(form->CurrentEpubOptions().Language, QStringLiteral("en-GB"));
    form->ApplyPublicationChoices();
    EXPECT_EQ(book.GetPublication().Language, QStringLiteral("en-GB"));
}

TEST_F(ExportFixture, ExportNeedsAChapterAndTheNotesTabNeedsNotes)
{
    struct Case {
        const char *name;
        const char *ticks;  // after the clicks
        // A pointer to member, resolved on the form inside the loop, so the table can name a tab
        // without touching the form.
        QWidget *TExportForm::*tab;
        bool enabled;
        QString exportCaption;
    };
    const Case cases[] = {
        {"zadadazeru with chapters", "xxxxxxx", &TExportForm::ZadadazeruTab, true, "Export to Word..."},
        {"zadadazeru with only a part", "....x..", &TExportForm::ZadadazeruTab, false, "Export to Word..."},
        {"EPUB without a chapter", "....x..", &TExportForm::EpubTab, false, "Export to EPUB..."},
        {"notes of a chosen scene", "xx.....", &TExportForm::NotesTab, true, "Export to Word..."},
        {"notes where there are none", "....xxx", &TExportForm::NotesTab, false, "Export to Word..."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Load();
        form->NoneButton->click();
        for (int i = 0; k.ticks[i]; ++i)
            if (k.ticks[i] == 'x' && !form->Checklist->Checked(i)) {
                QListWidgetItem *item = form->IncludeList->item(i);
                // With signals on, ticking a row could change others: the ticks "xx....." need One
                // and a without b or the picture. The blocker lasts until the end of this if
                // block.
                const QSignalBlocker quiet(form->IncludeList);
                item->setCheckState(Qt::Checked);
            }
        // The form has heard nothing of the quiet ticks, so the checklist is told to take the new
        // states, and SelectionChanged below then works out the buttons.
        form->Checklist->Snapshot();
        Tab(form.get()->*(k.tab));
        form->SelectionChanged();
        const bool epub = k.tab == &TExportForm::EpubTab;
        EXPECT_EQ(form->ExportButton->isEnabled(), k.enabled);
        EXPECT_EQ(form->ExportButton->text(), k.exportCaption);
        EXPECT_EQ(form->PdfButton->isVisible(), !epub);
        EXPECT_EQ(form->PaperCombo->isVisible(), !epub);
        // The PDF button belongs to the two Word tabs and the preview to the EPUB tab, so each
        // needs the right tab as well as something to export.
        EXPECT_EQ(form->PdfButton->isEnabled(), k.enabled && !epub);
        EXPECT_EQ(form->EpubPreviewButton->isEnabled(), k.enabled && epub);
        form->Unload();
    }
}

TEST_F(ExportFixture, TheNotesPreviewFollowsThePlanningChoice)
{
    // A premise is general planning and the set-up belongs to the three-act structure; loading
    // with psThreeAct brings both into the preview.
    book.SetPlanningNote(pnPremise, QStringLiteral("A premise."));
    book.SetPlanningNote(pnThreeSetup, QStringLiteral("The set-up."));
    Load(psThreeAct);
    Tab(form->NotesTab);
    const QString &text = form->NotesPreview->Text();
    EXPECT_TRUE(text.contains(QStringLiteral("A premise.")));
    EXPECT_TRUE(text.contains(QStringLiteral("The set-up.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Notes of a.")));
    form->PlanningCheck->setChecked(false);
    EXPECT_FALSE(form->NotesPreview->Text().contains(QStringLiteral("A premise.")));
    EXPECT_TRUE(form->NotesPreview->Text().contains(QStringLiteral("Notes of a.")));
    EXPECT_TRUE(form->NotesPreview->isReadOnly());
    // The preview starts at its top, not at the end of the text that was just put in.
    EXPECT_EQ(form->NotesPreview->SelStart(), 0);

    // Planning is still switched off here, so clearing the list leaves no source of notes at all.
    // The preview then shows a sentence of its own, which does not count as something to export.
    form->NoneButton->click();
    EXPECT_EQ(form->NotesPreview->Text(),
              QStringLiteral("There are no notes in the selected chapters, scenes or planning sections.\n"));
    EXPECT_FALSE(form->ExportButton->isEnabled());
}

TEST_F(ExportFixture, TheOptionsFollowTheTabAndTheChoices)
{
    // The book starts with the opposite of what is clicked below, so each option shows whether it
    // came from the book or from a control.
    book.PictureCaptions = true;
    book.ExportColours = false;
    book.SetFontName(QStringLiteral("Palatino"));
    book.SetLineSpacing(150);
    book.SetSceneBreak(QStringLiteral("#"));
    Load(psFiveAct);
    form->CaptionsCheck->setChecked(false);
    form->ColoursCheck->setChecked(true);
    form->TitlePageCheck->setChecked(true);
    form->PaperCombo->setCurrentText(QStringLiteral("US Letter"));
    Click(5);  // untick Two and its scene

    TNvDocxOptions o = form->CurrentOptions();
    EXPECT_FALSE(o.NotesMode);
    EXPECT_FALSE(o.A4);
    EXPECT_FALSE(o.PictureCaptions);
    EXPECT_TRUE(o.KeepColours);
    EXPECT_TRUE(o.TitlePage);
    EXPECT_EQ(o.FontName, QStringLiteral("Palatino"));
    EXPECT_EQ(o.LineSpacing, 150);
    EXPECT_EQ(o.SceneBreakText, QStringLiteral("#"));
    EXPECT_TRUE(o.ChapterHeadingFormat.isEmpty());
    EXPECT_TRUE(o.UseSelection);
    // Two and c are gone with the one click. The part and the picture count as chosen items here.
    EXPECT_EQ(o.NodeIds, (QStringList{one->Id, a->Id, picture->Id, b->Id, part->Id}));

    Tab(form->NotesTab);
    o = form->CurrentOptions();
    EXPECT_TRUE(o.NotesMode);
    EXPECT_TRUE(o.PictureCaptions);  // the book's own choices in notes
    EXPECT_FALSE(o.KeepColours);
    EXPECT_FALSE(o.TitlePage);
    EXPECT_FALSE(o.IndentFirstLines);
    // Notes are set at a fixed 100, whatever the book's 150 says.
    EXPECT_EQ(o.LineSpacing, 100);
    // The kind of item decides, not whether it has notes: b has none and is still listed, while
    // the picture and the part drop out.
    EXPECT_EQ(o.NodeIds, (QStringList{one->Id, a->Id, b->Id}));  // chapters and scenes only

    const struct {
        TPlanningStructure structure;
        bool planning;
        // The sections are bits. General planning is 31, the lowest five; three acts add 224, the
        // next three, for 255; five acts add 7936, the five after those, for 7967. With planning
        // unticked no bit is set.
        quint32 sections;
    } cases[] = {{psNone, true, 31}, {psThreeAct, true, 255}, {psFiveAct, true, 7967}, {psFiveAct, false, 0}};
    for (const auto &k : cases) {
        // CurrentOptions reads the structure anew at each call, so it can be changed here without
        // loading the book again.
        form->PlanningStructure = k.structure;
        form->PlanningCheck->setChecked(k.planning);
        EXPECT_EQ(form->CurrentOptions().PlanningSections, k.sections);
    }
}

TEST_F(ExportFixture, FileNamesComeFromTheTitle)
{
    const struct {
        QString title;
        QString output, pdf;
    } cases[] = {
        {"  What? A/B  ", "What? A/B", "What  A B"},
        {"", "Zadadazeru", "Zadadazeru"},
        {"?*|", "?*|", "   "},
        {"a\"b<c>d:e\\f", "a\"b<c>d:e\\f", "a b c d e f"},
    };
    Load();
    for (const auto &k : cases) {
        form->TitleEdit->setText(k.title);
        EXPECT_EQ(form->OutputName(), k.output);
        EXPECT_EQ(PdfFileName(form->OutputName()), k.pdf);
    }
    Tab(form->NotesTab);
    // The title box still holds the last title of the table, so the name of the notes comes from
    // the book's stored title.
    EXPECT_EQ(form->OutputName(), QStringLiteral("The Long Road (notes)"));
}

TEST_F(ExportFixture, AWordExportGoesWhereTheWriterSaysAndStoresTheChoices)
{
    struct Case {
        QString answer, written;
    };
    // The ending is added unless the name already has it in upper or lower case. Any other ending
    // is kept as part of the name, which gives Other.txt.docx.
    const Case cases[] = {
        {Out("Plain"), Out("Plain.docx")},
        {Out("Upper.DOCX"), Out("Upper.DOCX")},
        {Out("Other.txt"), Out("Other.txt.docx")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.answer.toStdString());
        dialogs.Messages.clear();
        Load();
        form->TitleEdit->setText(QStringLiteral("New Title"));
        form->TitlePageCheck->setChecked(true);
        Click(3);  // untick b
        dialogs.SavePaths = {k.answer};
        form->ExportButton->click();
        ASSERT_EQ(dialogs.SaveRequests.size(), 1);
        const TSaveRequest &r = dialogs.SaveRequests.first();
        EXPECT_EQ(r.Title, QStringLiteral("Save the zadadazeru as"));
        // The dialog starts in the folder that contains the book, not in the book folder.
        EXPECT_EQ(r.Folder, dir.path());
        EXPECT_EQ(r.FileName, QStringLiteral("New Title.docx"));
        EXPECT_EQ(r.Filter, QStringLiteral("Word document (*.docx)"));
        EXPECT_TRUE(QFileInfo::exists(k.written));
        EXPECT_EQ(form->SavedFileName, k.written);
        EXPECT_EQ(dialogs.Messages, QStringList{"Saved as " + QFileInfo(k.written).fileName() + "."});
        // All three choices of the first tab must be in the book by now, although the window is
        // still open.
        EXPECT_EQ(book.Title, QStringLiteral("New Title"));
        EXPECT_TRUE(book.TitlePage);
        EXPECT_FALSE(b->IncludeInExport);
        EXPECT_TRUE(form->isVisible());
        dialogs.SaveRequests.clear();
        // The book is put back so that the next round has to store the page choice and the
        // unticked scene again itself.
        b->PutIncludeInExport(true);
        book.TitlePage = false;
        form->Unload();
    }
}

TEST_F(ExportFixture, ANotesExportStoresNothingAndAFailureLeavesTheLastName)
{
    Load();
    Tab(form->NotesTab);
    // Neither this title nor the captions below may reach the book, as exporting from the notes
    // tab does not store the choices of the first one. The suggested name still uses the old
    // title.
    form->TitleEdit->setText(QStringLiteral("Changed"));
    form->CaptionsCheck->setChecked(true);
    dialogs.SavePaths = {Out("notes")};
    form->ExportButton->click();
    EXPECT_EQ(dialogs.SaveRequests.first().Title, QStringLiteral("Save the notes as"));
    EXPECT_EQ(dialogs.SaveRequests.first().FileName, QStringLiteral("The Long Road (notes).docx"));
    EXPECT_TRUE(QFileInfo::exists(Out("notes.docx")));
    EXPECT_EQ(book.Title, QStringLiteral("The Long Road"));
    EXPECT_FALSE(book.PictureCaptions);

    dialogs.Messages.clear();
    // The folder does not exist, so the file cannot be written. SavedFileName must go on naming
    // the last file that was.
    dialogs.SavePaths = {Out("missing folder/notes.docx")};
    form->ExportButton->click();
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_TRUE(dialogs.Messages[0].startsWith(QStringLiteral("error: The export failed:\n")));
    EXPECT_EQ(form->SavedFileName, Out("notes.docx"));

    // Cancelled: nothing written, nothing said.
    dialogs.Messages.clear();
    // No new answer is waiting in SavePaths, which the fake dialog takes as a cancel.
    form->ExportButton->click();
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

TEST_F(ExportFixture, APdfIsMadeInAPrivateFolderAndOpened)
{
    Load();
    form->TitleEdit->setText(QStringLiteral("Road: Two?"));
    form->PdfButton->click();
    ASSERT_EQ(dialogs.Opened.size(), 1) << dialogs.Messages.join(QLatin1Char('\n')).toStdString();
    const QString folder = runtime.path() + QStringLiteral("/Amblet");
    // The colon and the question mark each become a space: two spaces stand after Road, and one
    // before the ending.
    EXPECT_EQ(dialogs.Opened[0], folder + QStringLiteral("/Road  Two .pdf"));
    QFile pdf(dialogs.Opened[0]);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Only the owner may enter the folder. The mask drops the file type bits that stat returns
    // along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A PDF made for viewing is not a file the writer saved, so it leaves this name empty.
    EXPECT_TRUE(form->SavedFileName.isEmpty());
    EXPECT_EQ(book.Title, QStringLiteral("Road: Two?"));  // the zadadazeru's choices are stored

    // An earlier PDF of the same name is replaced; a viewer that fails is said.
    dialogs.OpenDocumentWorks = false;
    form->PdfButton->click();
    // The fake notes the path even when opening fails, so the message can be compared with the PDF
    // that was made.
    EXPECT_EQ(dialogs.Messages.last(),
              QStringLiteral("error: The PDF was made, but could not be opened:\n") + dialogs.Opened.last());
}

TEST_F(ExportFixture, APdfFolderThatIsNotPrivateIsRefused)
{
    const QString folder = runtime.path() + QStringLiteral("/Amblet");
    QTemporaryDir elsewhere;
    // The name exists but leads somewhere else. The link must be refused and not followed, and the
    // empty folder at its far end shows that nothing was written through it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    Load();
    form->PdfButton->click();
    EXPECT_TRUE(dialogs.Opened.isEmpty());
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_TRUE(dialogs.Messages[0].startsWith(QStringLiteral("error: The PDF could not be made:\n")))
        << dialogs.Messages[0].toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    // A folder of ours that others could enter is made private again.
    QFile::remove(folder);
    ASSERT_TRUE(QDir().mkdir(folder));
    // Set outright, because the mode that mkdir gives depends on the umask of the process.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    EXPECT_EQ(PdfFolder(), folder);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ExportFixture, ALockedBookShowsItsStoredSelectionAndStoresNothing)
{
    b->PutIncludeInExport(false);
    // Locked before loading, since Load decides which of the two lists is shown and which controls
    // can be used.
    book.BookLocked = true;
    Load();
    EXPECT_FALSE(form->IncludeList->isVisible());
    ASSERT_TRUE(form->SavedSelectionList->isVisible());
    QStringList lines;
    for (int i = 0; i < form->SavedSelectionList->count(); ++i)
        lines << form->SavedSelectionList->item(i)->text();
    // Scenes and pictures are set in by eight spaces under their chapter; parts and chapters start
    // at the margin. The box before the name is ticked or empty as stored in the book.
    const QString pad(8, QLatin1Char(' '));
    EXPECT_EQ(lines, (QStringList{"\u2611  One", "\u2611  " + pad + "a", "\u2611  " + pad + "Map",
                                  "\u2610  " + pad + "b", "\u2611  Part", "\u2611  Two", "\u2611  " + pad + "c"}));
    EXPECT_EQ(form->InfoLabel->text(), QStringLiteral("This book is locked. Export selections and settings are read-only."));
    EXPECT_EQ(form->EpubInfoLabel->text(),
              QStringLiteral("This book is locked. Publication settings and export selections are read-only."));
    EXPECT_EQ(form->EpubPublicationButton->text(), QStringLiteral("View front and back matter..."));
    EXPECT_TRUE(form->TitleEdit->isReadOnly());
    EXPECT_FALSE(form->CaptionsCheck->isEnabled());
    EXPECT_FALSE(form->AllButton->isEnabled());
    EXPECT_FALSE(form->EpubChooseCover->isEnabled());
    EXPECT_FALSE(form->EpubChooseLogo->isEnabled());

    // Calls the handler directly, because click does nothing on a disabled button. The handler has
    // to refuse by itself and leave b unticked.
    form->AllButtonClick();
    EXPECT_FALSE(b->IncludeInExport);
    // Exports still run, with the stored selection.
    EXPECT_TRUE(form->ExportButton->isEnabled());
    EXPECT_EQ(form->CurrentOptions().NodeIds, (QStringList{one->Id, a->Id, picture->Id, part->Id, two->Id, c->Id}));
    dialogs.SavePaths = {Out("locked.docx")};
    form->ExportButton->click();
    EXPECT_TRUE(QFileInfo::exists(Out("locked.docx")));
    // Read-only stops typing but not setText, so the box now differs from the book, and
    // StoreOnClose has to be the one that holds back.
    form->TitleEdit->setText(QStringLiteral("Never stored"));
    form->StoreOnClose();
    EXPECT_EQ(book.Title, QStringLiteral("The Long Road"));
    EXPECT_FALSE(book.Modified);
}

TEST_F(ExportFixture, ThePaperStaysChosenAndTheTabStartsAtTheZadadazeru)
{
    Load();
    form->PaperCombo->setCurrentText(QStringLiteral("US Letter"));
    Tab(form->EpubTab);
    // Closes the window's work in the order a real closing needs: store first, as Unload then
    // empties the list and lets the book go.
    form->StoreOnClose();
    form->Unload();
    EXPECT_EQ(form->IncludeList->count(), 0);
    Load();
    EXPECT_EQ(form->PaperCombo->currentText(), QStringLiteral("US Letter"));
    EXPECT_EQ(form->ExportPages->currentWidget(), form->ZadadazeruTab);
}

TEST_F(ExportFixture, TitleAndSubtitleAreSharedBetweenTheTabs)
{
    Load();
    // Typed keys and setText reach the form by different ways; the title is tried with both, once
    // in each direction. The cursor stands at the end after loading, so the sign is appended.
    QTest::keyClicks(form->EpubTitleEdit, QStringLiteral("!"));
    EXPECT_EQ(form->TitleEdit->text(), QStringLiteral("The Long Road!"));
    form->TitleEdit->setText(QStringLiteral("Another"));
    EXPECT_EQ(form->EpubTitleEdit->text(), QStringLiteral("Another"));
    EXPECT_FALSE(form->PublicationDirty);  // the title goes to the book, not the publication
    form->AuthorEdit->setText(QStringLiteral("B"));
    EXPECT_EQ(form->EpubAuthorEdit->text(), QStringLiteral("B"));
    // Must be false again between edits, since the subtitle below still has to be copied to its
    // twin.
    EXPECT_FALSE(form->SyncingMetadata);

    form->EpubSubtitleEdit->setText(QStringLiteral(" Sub "));
    // The twin box gets the text as typed, spaces included, while the publication takes it
    // trimmed. Trimming the box too would make the two boxes differ while the writer types.
    EXPECT_EQ(form->SubtitleEdit->text(), QStringLiteral(" Sub "));
    EXPECT_EQ(form->Publication.Subtitle, QStringLiteral("Sub"));
    EXPECT_TRUE(form->PublicationDirty);
    form->SeriesTitleEdit->setText(QStringLiteral("Series"));
    EXPECT_EQ(form->Publication.SeriesTitle, QStringLiteral("Series"));

    // Until now the edits were in the controls and in the form's working copy; this call puts them
    // into the book.
    form->StoreOnClose();
    EXPECT_EQ(book.Title, QStringLiteral("Another"));
    EXPECT_EQ(book.Author, QStringLiteral("B"));
    EXPECT_EQ(book.GetPublication().Subtitle, QStringLiteral("Sub"));
    EXPECT_EQ(book.GetPublication().SeriesTitle, QStringLiteral("Series"));
}

struct PictureChoiceFixture : ExportFixture {
    // Two good pictures, one of them with its ending in capitals, a text that only its name makes
    // a JPEG, and a file of a kind that is not taken.
    QString png, upper, broken, gif;
    void SetUp() override
    {
        // The base makes the book and the form first; Out needs the folder, and Load below needs
        // both.
        ExportFixture::SetUp();
        png = Out("logo.png");
        uitest::SavePicture(png, 8, 4, "PNG");
        upper = Out("COVER.PNG");
        uitest::SavePicture(upper, 6, 9, "PNG");
        broken = Out("broken.jpg");
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no picture here");
        f.close();
        gif = Out("anim.gif");
        QFile g(gif);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("GIF89a");
        g.close();
        Load();
        Tab(form->EpubTab);
    }
    void Choose(QPushButton *button, const QString &path)
    {
        // The answer has to be waiting before the click, as the button's handler opens the dialog
        // and uses the path in the same call.
        dialogs.OpenPaths = {path};
        button->click();
    }
};

TEST_F(PictureChoiceFixture, ACoverIsTakenAsItsFileAndCanBeRemoved)
{
    Choose(form->EpubChooseCover, upper);
    EXPECT_EQ(dialogs.OpenTitles.last(), QStringLiteral("Choose a cover image"));
    EXPECT_EQ(form->Publication.CoverName, QStringLiteral("COVER.PNG"));
    QFile f(upper);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The stored data are the bytes of the file itself, not a picture that was read and written
    // again.
    EXPECT_EQ(form->Publication.CoverData, QString::fromLatin1(f.readAll().toBase64()));
    EXPECT_EQ(form->EpubCoverName->text(), QStringLiteral("COVER.PNG"));
    EXPECT_FALSE(form->EpubCoverImage->pixmap().isNull());
    EXPECT_TRUE(form->EpubClearCover->isEnabled());
    EXPECT_TRUE(form->PublicationDirty);

    form->EpubClearCover->click();
    EXPECT_TRUE(form->Publication.CoverName.isEmpty());
    EXPECT_EQ(form->EpubCoverName->text(), QStringLiteral("No cover selected"));
    EXPECT_FALSE(form->EpubClearCover->isEnabled());

    struct Case {
        QString path, message;
    };
    // The two refusals come from different steps: the GIF is turned away for its kind, while the
    // broken file passes as a JPEG by its name and fails when it is opened. Neither may leave a
    // name behind in the publication.
    const Case refusals[] = {
        {gif, "Choose a JPEG or PNG cover image."},
        {broken, "error: Unable to open the cover image.\n"},
    };
    for (const Case &k : refusals) {
        dialogs.Messages.clear();
        Choose(form->EpubChooseCover, k.path);
        ASSERT_EQ(dialogs.Messages.size(), 1);
        EXPECT_TRUE(dialogs.Messages[0].startsWith(k.message)) << dialogs.Messages[0].toStdString();
        EXPECT_TRUE(form->Publication.CoverName.isEmpty());
    }
}

TEST_F(PictureChoiceFixture, AStoredPictureThatCannotBeShownIsSaidSoAndKept)
{
    // Written straight into the working copy, since choosing a file would refuse data like these.
    // ShowCover and ShowImprint then have to be called by hand.
    form->Publication.CoverName = QStringLiteral("cover.png");
    form->Publication.CoverData = QStringLiteral("bm90IGEgcGljdHVyZQ==");
    form->Publication.ImprintLogo = {QStringLiteral("logo.jpg"), QStringLiteral("%%%"), 30};
    form->ShowCover();
    form->ShowImprint();
    EXPECT_EQ(form->EpubCoverName->text(), QStringLiteral("cover.png (preview unavailable)"));
    EXPECT_EQ(form->EpubCoverName->toolTip(), QStringLiteral("cover.png"));
    EXPECT_EQ(form->EpubLogoLabel->text(), QStringLiteral("Imprint preview unavailable"));
    // Showing must not tidy up what it cannot read: both strings stay as they were and still go
    // into the options.
    EXPECT_EQ(form->Publication.CoverData, QStringLiteral("bm90IGEgcGljdHVyZQ=="));
    EXPECT_EQ(form->CurrentEpubOptions().ImprintLogo.Data, QStringLiteral("%%%"));
}

TEST_F(PictureChoiceFixture, ALogoTurnsTheTitlePageOnAndKeepsItsSize)
{
    // Switched off first, so that the tick found after choosing must come from the logo, which is
    // shown on the title page.
    form->EpubTitlePageCheck->setChecked(false);
    Choose(form->EpubChooseLogo, png);
    EXPECT_EQ(form->Publication.ImprintLogo.Name, QStringLiteral("logo.png"));
    EXPECT_TRUE(form->EpubTitlePageCheck->isChecked());
    EXPECT_TRUE(form->EpubLogoPaper->isVisibleTo(form.get()));
    EXPECT_TRUE(form->EpubLogoSize->isEnabled());
    EXPECT_EQ(form->EpubLogoLabel->text(), QStringLiteral("Imprint logo (optional)"));
    // The writer may still switch the page off afterwards; the logo stays in the publication and
    // the label says why it will not be seen.
    form->EpubTitlePageCheck->setChecked(false);
    EXPECT_EQ(form->EpubLogoLabel->text(), QStringLiteral("Imprint logo (title page off)"));

    form->EpubLogoSize->setValue(35);
    EXPECT_EQ(form->Publication.ImprintLogo.Size, 35);
    EXPECT_EQ(form->EpubLogoPercent->text(), QStringLiteral("35%"));
    // A new logo over the old one keeps the size; after a removal it starts at 20.
    Choose(form->EpubChooseLogo, upper);
    EXPECT_EQ(form->Publication.ImprintLogo.Name, QStringLiteral("COVER.PNG"));
    EXPECT_EQ(form->Publication.ImprintLogo.Size, 35);
    form->EpubClearLogo->click();
    EXPECT_TRUE(form->Publication.ImprintLogo.Name.isEmpty());
    // Removing the logo also resets the slider, so the 35 does not pass on to a logo chosen later.
    EXPECT_EQ(form->EpubLogoSize->value(), 20);
    EXPECT_FALSE(form->EpubLogoSize->isEnabled());
    Choose(form->EpubChooseLogo, png);
    EXPECT_EQ(form->Publication.ImprintLogo.Size, 20);
    EXPECT_EQ(dialogs.OpenTitles.last(), QStringLiteral("Choose an imprint logo"));
}

TEST_F(ExportFixture, ANarrowTabPutsTheLogoUnderTheCoverAndWrapsTheButtons)
{
    Load();
    Tab(form->EpubTab);
    form->resize(1400, 700);
    QApplication::processEvents();
    const QRect cover = form->EpubChooseCover->geometry();
    // QRect::right is the last pixel inside, so one is added to get the edge; the logo panel
    // starts 32 pixels beyond it.
    EXPECT_EQ(form->EpubLogoPanel->x(), cover.right() + 1 + 32);
    EXPECT_EQ(form->EpubLogoPanel->y(), form->EpubCoverLabel->y());
    EXPECT_EQ(form->EpubDesignButton->y(), form->EpubPreviewButton->y());
    // The checks begin below the logo panel, 6 pixels under its edge, and the colours check lies
    // 96 pixels below the first.
    const int checksTop = form->EpubLogoPanel->geometry().bottom() + 1 + 6;
    EXPECT_EQ(form->EpubTitlePageCheck->y(), checksTop);
    EXPECT_EQ(form->EpubColoursCheck->y(), checksTop + 96);

    form->resize(780, 700);
    QApplication::processEvents();
    const int width = form->EpubScroll->viewport()->width();
    // Makes sure that the case is the narrow one: 260 pixels beside the cover, with a gap of 32
    // and a margin of 12, must not fit. For a cover button ending at 500 that would need 804
    // pixels.
    ASSERT_LT(width, 260 + cover.right() + 1 + 32 + 12);
    EXPECT_EQ(form->EpubLogoPanel->x(), form->EpubCoverLabel->x());
    EXPECT_EQ(form->EpubLogoPanel->y(), form->EpubCoverName->geometry().bottom() + 1 + 8);
    // No button ends closer than 12 pixels to the edge, unless alone in its row.
    for (QPushButton *button : {form->EpubPublicationButton, form->EpubPreviewButton})
        if (button->x() != form->EpubCoverLabel->x()) {
            // The first button of a row is left out, as one that is wider than the tab has nowhere
            // else to go.
            EXPECT_LE(button->geometry().right() + 1, width - 12);
        }
    EXPECT_GT(form->EpubPreviewButton->y(), form->EpubDesignButton->y());
    EXPECT_EQ(form->EpubInfoLabel->y(), form->EpubPreviewButton->geometry().bottom() + 1 + 12);
}

// Whether a control of a tab can be seen in it: within the tab, or, in a
// scroll box of the tab, within its view once scrolled to.
bool Reachable(QWidget *tab, QWidget *control)
{
    // Without a scroll box around the control, the tab itself is the frame and the second test at
    // the end is trivially true.
    QWidget *frame = tab;
    for (QWidget *w = control->parentWidget(); w && w != tab; w = w->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
            // Scrolls with no margin, just far enough to show the control. One that is larger than
            // the view still fails the test below: 320 pixels of height do not fit into a view of
            // 300.
            scroll->ensureWidgetVisible(control, 0, 0);
            QApplication::processEvents();
            frame = scroll->viewport();
            break;
        }
    // Both rectangles are brought into the coordinates of what should contain them, since geometry
    // is relative to the direct parent, which can lie several levels down.
    const QRect inFrame(control->mapTo(frame, QPoint(0, 0)), control->size());
    const QRect frameInTab(frame->mapTo(tab, QPoint(0, 0)), frame->size());
    return frame->rect().contains(inFrame) && tab->rect().contains(frameInTab);
}

TEST_F(ExportFixture, EveryControlCanBeReachedAtEverySize)
{
    Load();
    // Their geometry is compared with the form's own rectangle below, which is right only for
    // direct children of the form.
    QWidget *const own[] = {form->IncludeLabel, form->IncludeList, form->AllButton, form->NoneButton,
                            form->ExportPages, form->PaperLabel, form->PaperCombo, form->PdfButton,
                            form->ExportButton, form->CloseButton};
    const QSize minimum = form->minimumSize();
    ASSERT_EQ(minimum, QSize(780, 500));
    for (const char *size : {"smallest", "designed", "full screen"}) {
        SCOPED_TRACE(size);
        if (QByteArray(size) == "full screen") {
            form->showFullScreen();
        } else {
            // Leaves any full screen state before resizing, so that the size asked for is the one
            // that applies.
            form->showNormal();
            form->resize(QByteArray(size) == "smallest" ? minimum : QSize(960, 700));
        }
        QApplication::processEvents();
        if (QByteArray(size) == "full screen") {
            EXPECT_EQ(form->size(), form->screen()->size());
        }
        for (QWidget *tab : {form->ZadadazeruTab, form->NotesTab, form->EpubTab}) {
            form->ExportPages->setCurrentWidget(tab);
            QApplication::processEvents();
            SCOPED_TRACE(form->ExportPages->tabText(form->ExportPages->currentIndex()).toStdString());
            // The window's own controls: inside it and clear of each other.
            QList<QRect> taken;
            for (QWidget *w : own) {
                // The PDF button and the paper choice are hidden on the EPUB tab, and hidden
                // controls may overlap others.
                if (!w->isVisible())
                    continue;
                EXPECT_TRUE(form->rect().contains(w->geometry())) << w->metaObject()->className();
                // Each control is held against those before it, which covers every pair once.
                for (const QRect &other : taken)
                    EXPECT_FALSE(other.intersects(w->geometry())) << w->metaObject()->className();
                taken << w->geometry();
            }
            int controls = 0;
            // Searches all levels, including the contents of scroll boxes. Labels without text,
            // such as empty picture frames, have nothing to be read and are passed over.
            for (QWidget *w : tab->findChildren<QWidget *>()) {
                const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                                     || qobject_cast<QComboBox *>(w) || qobject_cast<QSlider *>(w)
                                     || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w)
                                     || (qobject_cast<QLabel *>(w) && !qobject_cast<QLabel *>(w)->text().isEmpty());
                if (!control || !w->isVisibleTo(tab))
                    continue;
                ++controls;
                EXPECT_TRUE(Reachable(tab, w)) << w->metaObject()->className() << " "
                                               << w->property("text").toString().toStdString();
                if (auto *label = qobject_cast<QLabel *>(w); label && label->wordWrap()) {
                    // A wrapped label can lie wholly inside the view and still cut off its last
                    // lines, so its height is compared with what its text needs at this width.
                    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "every line of "
                                                                                      << label->text().toStdString();
                }
            }
            // Keeps the test from passing on a tab where the search found nothing to check.
            EXPECT_GE(controls, 2);
        }
    }
    form->showNormal();
}

TEST_F(ExportFixture, AnEpubIsSavedWithItsChoicesStoredFirst)
{
    Load();
    Tab(form->EpubTab);
    // Spaces alone count as no title. Unlike the Word export, which falls back to a fixed name,
    // the EPUB export stops here, puts the focus on the box and never asks for a file.
    form->EpubTitleEdit->setText(QStringLiteral("  "));
    form->ExportButton->click();
    EXPECT_EQ(dialogs.Messages, QStringList{"Enter a book title."});
    EXPECT_EQ(QApplication::focusWidget(), form->EpubTitleEdit);
    EXPECT_TRUE(dialogs.SaveRequests.isEmpty());

    dialogs.Messages.clear();
    form->EpubTitleEdit->setText(QStringLiteral("Road"));
    form->EpubLanguageCombo->setCurrentIndex(4);
    form->EpubContentsCheck->setChecked(false);
    Click(5);  // untick Two
    dialogs.SavePaths = {Out("book")};
    form->ExportButton->click();
    ASSERT_EQ(dialogs.SaveRequests.size(), 1);
    EXPECT_EQ(dialogs.SaveRequests[0].Title, QStringLiteral("Save the EPUB as"));
    EXPECT_EQ(dialogs.SaveRequests[0].FileName, QStringLiteral("Road.epub"));
    EXPECT_EQ(dialogs.SaveRequests[0].Filter, QStringLiteral("EPUB book (*.epub)"));
    EXPECT_EQ(dialogs.Messages, QStringList{"Saved as book.epub."});
    EXPECT_EQ(form->SavedFileName, Out("book.epub"));
    EXPECT_EQ(uitest::MessageOf([&] { CheckEpubContainer(Out("book.epub")); }), QStringLiteral("(nothing raised)"));
    EXPECT_EQ(book.Title, QStringLiteral("Road"));
    // Row 4 of the language list, chosen above.
    EXPECT_EQ(book.GetPublication().Language, QStringLiteral("de"));
    EXPECT_FALSE(book.GetPublication().Contents);
    EXPECT_FALSE(two->IncludeInExport);

    // A failed EPUB keeps what was stored before it.
    dialogs.Messages.clear();
    // A title of one space counts as no name. It is put into the working copy directly, and the
    // error comes only when the EPUB is made, which is after the choices have been stored.
    TPublicationSection nameless;
    nameless.Title = QStringLiteral(" ");
    form->Publication.Sections = {nameless};
    form->EpubSubtitleEdit->setText(QStringLiteral("Kept"));
    dialogs.SavePaths = {Out("bad.epub")};
    form->ExportButton->click();
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0], QStringLiteral("error: The EPUB could not be made:\nA publication section needs a name."));
    // The failed export leaves no half-written file, and the name of the last good one stays.
    EXPECT_FALSE(QFileInfo::exists(Out("bad.epub")));
    EXPECT_EQ(book.GetPublication().Subtitle, QStringLiteral("Kept"));
    EXPECT_EQ(form->SavedFileName, Out("book.epub"));
}

TEST_F(ExportFixture, ThePreviewNeedsATitleAndReportsItsErrors)
{
    Load();
    Tab(form->EpubTab);
    form->EpubTitleEdit->setText(QString());
    form->EpubPreviewButton->click();
    EXPECT_EQ(dialogs.Messages, QStringList{"Enter a book title."});

    dialogs.Messages.clear();
    form->EpubTitleEdit->setText(QStringLiteral("Road"));
    // Its title is empty from the start, which gives the same complaint as the blank one in the
    // export.
    TPublicationSection nameless;
    form->Publication.Sections = {nameless};
    form->EpubPreviewButton->click();
    EXPECT_EQ(dialogs.Messages, QStringList{"error: Unable to preview this book.\nA publication section needs a name."});

    // A good book opens the preview window, which says why there is no view.
    dialogs.Messages.clear();
    form->Publication.Sections.clear();
    QString panel;
    // Set up before the click, which does not return until the preview is closed. The fixture
    // keeps web views off, so the label found first is the panel with its message.
    uitest::WhenModal([&](QWidget *w) {
        panel = w->findChild<QLabel *>()->text();
        static_cast<QDialog *>(w)->reject();
    });
    form->EpubPreviewButton->click();
    EXPECT_EQ(panel, QStringLiteral("The book preview requires Qt WebEngine."));
    EXPECT_TRUE(dialogs.Messages.isEmpty());
    // The title box says Road, but previewing works from the controls and stores nothing in the
    // book.
    EXPECT_FALSE(book.Modified);
}

TEST_F(ExportFixture, TheDesignAndMatterWindowsEditTheWorkingCopy)
{
    Load();
    Tab(form->EpubTab);
    // The design window is modal too, so its clicks are prepared before the button that opens it.
    // The values of the two enums serve as indexes of the buttons and of the list.
    uitest::WhenModal([](QWidget *w) {
        auto *design = qobject_cast<TBookDesignForm *>(w);
        ASSERT_NE(design, nullptr);
        design->StyleButtons[int(bdBold)]->click();
        design->SceneBreakList->setCurrentIndex(int(eoDots));
        design->DoneButton->click();
    });
    form->EpubDesignButton->click();
    EXPECT_EQ(form->Publication.Design, bdBold);
    EXPECT_EQ(form->Publication.Ornament, eoDots);
    EXPECT_TRUE(form->PublicationDirty);
    EXPECT_EQ(book.GetPublication().Design, bdClassic);  // not stored until closing

    // Not yet stored in the book; the editor has to learn it from the form to mark the title page
    // as turned off.
    form->EpubTitlePageCheck->setChecked(false);
    uitest::WhenModal([](QWidget *w) {
        auto *editor = qobject_cast<TPublicationEditor *>(w);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->PageList->item(0)->text(), QStringLiteral("Title page (turned off)"));
        editor->AddNamedSection(QStringLiteral("Dedication"), false);
        editor->DoneButton->click();
    });
    form->EpubPublicationButton->click();
    // One section was added above. The other is the place of the contents, which comes first.
    ASSERT_EQ(form->Publication.Sections.size(), 2);
    EXPECT_EQ(form->Publication.Sections[0].Kind, pskContents);
    EXPECT_EQ(form->Publication.Sections[1].Title, QStringLiteral("Dedication"));
    form->StoreOnClose();
    EXPECT_EQ(book.GetPublication().Design, bdBold);
    EXPECT_EQ(book.GetPublication().Sections.size(), 2);
}

TEST_F(ExportFixture, ExecuteRunsModallyAndStoresOnClosing)
{
    // Execute loads, shows and waits, so everything the writer does has to be queued before it is
    // called.
    uitest::WhenModal([this](QWidget *w) {
        EXPECT_EQ(w, form.get());
        form->AuthorEdit->setText(QStringLiteral("  New Author "));
        dialogs.SavePaths = {Out("run.docx")};
        form->ExportButton->click();
        form->CloseButton->click();
    });
    EXPECT_TRUE(form->Execute(book, 13, Qt::white, psNone));
    EXPECT_EQ(form->SavedFileName, Out("run.docx"));
    EXPECT_EQ(book.Author, QStringLiteral("New Author"));
    // Execute unloads the form before it returns, while SavedFileName outlives that for the caller
    // to read.
    EXPECT_EQ(form->Project, nullptr);
    EXPECT_EQ(form->IncludeList->count(), 0);

    // Closing without a file answers False; a publication the book refuses
    // reaches the caller.
    uitest::WhenModal([this](QWidget *) {
        // A cover name without data. Writing the field passes by the controls, so the change mark
        // is set by hand; without it the publication would not be stored and nothing would be
        // raised.
        form->Publication.CoverName = QStringLiteral("cover.png");
        form->PublicationDirty = true;
        form->CloseButton->click();
    });
    EXPECT_EQ(uitest::MessageOf([&] { form->Execute(book, 13, Qt::white, psNone); }),
              QStringLiteral("Incomplete cover image."));
    // The form lets go of the book even when storing fails, so it can be used again.
    EXPECT_EQ(form->Project, nullptr);
    uitest::WhenModal([this](QWidget *) { form->CloseButton->click(); });
    // False although the first run saved a file: the answer is for this run alone. Nothing is
    // raised either, so the incomplete cover of the run before is gone after the new loading.
    EXPECT_FALSE(form->Execute(book, 13, Qt::white, psNone));
}

} // namespace
