// The import commands: a Word document or a Scrivener 3 project becomes a
// new book beside it, opened in the window, with a summary.
#include "MainFormFixture.h"

#include "ZipArchive.h"
#include "nvScrivImport.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// Builds small Word and Scrivener sources in the test folder, runs the import commands on them and
// checks the resulting book, the closing message and that the source is unchanged. Para and
// Document make the Word file, Scrivener makes the project folder, and Dialogs holds prepared
// answers that must be set before the command is called. The texts and target names are also
// tested directly, without a form. The last tests show the real options dialog, which blocks its
// caller, so a timer queued beforehand fills it in.
const QByteArray WordNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The text goes into the XML as it is, without escaping, so callers must not pass characters such
// as & or <. With no style the w:pPr element is left out and the paragraph is plain body text.
// xml:space="preserve" keeps leading and trailing spaces.
QByteArray Para(const QByteArray &text, const QByteArray &style = QByteArray())
{
    QByteArray p = "<w:p>";
    if (!style.isEmpty())
        p += "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
    return p + "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// Used to compare a source before and after an import. A file that cannot be opened gives an empty
// array, which no real digest equals, as an MD5 digest is 16 bytes long.
QByteArray FileDigest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}

class ImportTest : public MainFormTest
{
protected:
    // Writes a package with just the two parts these tests need. The styles part ties the id
    // Heading1, used by Para, to the name "heading 1". The name may include a folder, which must
    // already exist. The file is flushed when f goes out of scope, so the returned path is ready
    // to read.
    QString Document(const QString &name, const QByteArray &body)
    {
        ZipWriter zip;
        zip.add(QStringLiteral("word/document.xml"),
                "<?xml version=\"1.0\"?><w:document " + WordNs + "><w:body>" + body + "</w:body></w:document>",
                QDateTime::currentDateTime());
        zip.add(QStringLiteral("word/styles.xml"),
                "<?xml version=\"1.0\"?><w:styles " + WordNs +
                    "><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
                    "</w:styles>",
                QDateTime::currentDateTime());
        const QString path = Dir.filePath(name);
        QFile f(path);
        // An ASSERT would not compile here, because it returns without a value and this method
        // returns a QString.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(zip.toBytes());
        return path;
    }

    // Makes one chapter folder with one text inside the draft, and a PDF under Research as the
    // item that cannot be imported. The text lives in a folder named after its UUID, S1, so the
    // path and the binder entry must be changed together.
    QString Scrivener(const QString &name)
    {
        const QString package = Dir.filePath(name);
        QDir().mkpath(package + QStringLiteral("/Files/Data/S1"));
        TouchOutside(package + QStringLiteral("/Project.scrivx"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ScrivenerProject Version=\"2.0\"><Binder>"
                     "<BinderItem UUID=\"D\" Type=\"DraftFolder\"><Title>Draft</Title><Children>"
                     "<BinderItem UUID=\"C1\" Type=\"Folder\"><Title>Chapter One</Title><Children>"
                     "<BinderItem UUID=\"S1\" Type=\"Text\"><Title>Opening</Title></BinderItem>"
                     "</Children></BinderItem></Children></BinderItem>"
                     "<BinderItem UUID=\"R\" Type=\"ResearchFolder\"><Title>Research</Title><Children>"
                     "<BinderItem UUID=\"P1\" Type=\"PDF\"><Title>Paper</Title></BinderItem>"
                     "</Children></BinderItem></Binder></ScrivenerProject>");
        TouchOutside(package + QStringLiteral("/Files/Data/S1/content.txt"), "It began.");
        return package;
    }
};

TEST(ImportTexts, NewBooksAreNumberedWhileTheNameIsTaken)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The first free name is taken: plain, then 2, then 3. A folder and an ordinary file both
    // count as taken.
    EXPECT_EQ(ImportTargetFolder(folder, QStringLiteral("Novel")), folder + QStringLiteral("/Novel.tmblproj"));
    QDir().mkpath(folder + QStringLiteral("/Novel.tmblproj"));
    EXPECT_EQ(ImportTargetFolder(folder, QStringLiteral("Novel")), folder + QStringLiteral("/Novel 2.tmblproj"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement.
    QFile(folder + QStringLiteral("/Novel 2.tmblproj")).open(QIODevice::WriteOnly);
    EXPECT_EQ(ImportTargetFolder(folder, QStringLiteral("Novel")), folder + QStringLiteral("/Novel 3.tmblproj"));
}

TEST(ImportTexts, Summaries)
{
    // The same stats are reused below with more fields set, so chapters and scenes stay 3 and 7.
    // Sentences about parts and tangled paragraphs are absent while their counts are 0.
    TDocxImportStats word;
    word.Chapters = 3;
    word.Scenes = 7;
    word.ChaptersFoundBy = QStringLiteral("Heading 1 paragraphs");
    EXPECT_EQ(DocxImportSummary(QStringLiteral("Novel.docx"), word, false, QStringLiteral("/b/Novel.tmblproj")),
              QStringLiteral("\"Novel.docx\" is now a book with 3 chapter(s) and 7 scene(s).\n\nChapters found from: "
                             "Heading 1 paragraphs.\n\nThe book is saved as:\n/b/Novel.tmblproj"));
    word.Parts = 2;
    word.TangledParagraphs = 4;
    // Passing true adds the sentence about Unused Material.
    EXPECT_EQ(DocxImportSummary(QStringLiteral("N.docx"), word, true, QStringLiteral("/t")),
              QStringLiteral("\"N.docx\" is now a book with 3 chapter(s) and 7 scene(s). It is in 2 part(s).\n\n"
                             "Chapters found from: Heading 1 paragraphs.\n\nText that wasn't in a chapter (a title "
                             "page, say) is in Unused Material.\n\nIn 4 paragraph(s) the italic or bold was too tangled "
                             "to keep, so they are plain.\n\nThe book is saved as:\n/t"));
    struct LeftOut {
        int pictures, notes, comments, textBoxes;
        const char *line;
    };
    // Kinds with a count of 0 are skipped and the rest joined with commas and a final "and". The
    // rows cover one, two and four kinds, since each joins differently.
    const LeftOut leftOut[] = {
        {3, 0, 0, 0, "3 picture(s)"},
        {0, 2, 1, 0, "2 footnote(s) or endnote(s) and 1 comment(s)"},
        {1, 4, 2, 5, "1 picture(s), 4 footnote(s) or endnote(s), 2 comment(s) and 5 text box(es)"},
    };
    for (const LeftOut &l : leftOut) {
        // Fresh stats for each row keep counts from leaking into the next, which is why the text
        // says 0 chapters and 0 scenes.
        TDocxImportStats stats;
        stats.ChaptersFoundBy = QStringLiteral("Heading 1 paragraphs");
        stats.PicturesLeftOut = l.pictures;
        stats.NotesLeftOut = l.notes;
        stats.CommentsLeftOut = l.comments;
        stats.TextBoxesLeftOut = l.textBoxes;
        EXPECT_EQ(DocxImportSummary(QStringLiteral("N.docx"), stats, false, QStringLiteral("/t")),
                  QStringLiteral("\"N.docx\" is now a book with 0 chapter(s) and 0 scene(s).\n\nChapters found from: "
                                 "Heading 1 paragraphs.\n\nLeft out, as a book can't hold them: ")
                      + QString::fromUtf8(l.line) + QStringLiteral(".\n\nThe book is saved as:\n/t"));
    }

    TScrivImportStats scriv;
    scriv.Chapters = 1;
    scriv.Scenes = 2;
    EXPECT_EQ(ScrivImportSummary(QStringLiteral("Draft.scriv"), scriv, QStringLiteral("/t")),
              QStringLiteral("\"Draft.scriv\" is now a book with 1 chapter(s) and 2 scene(s).\n\nThe Scrivener project "
                             "has not been changed. The book is saved as:\n/t"));
    // Once there are notes, the Research Notes sentence appears and gives the picture count even
    // when it is 0. With no notes or pictures, as above, the sentence is missing.
    scriv.Parts = 1;
    scriv.Notes = 3;
    scriv.LeftOut = 2;
    scriv.FootnotesLeftOut = 5;
    EXPECT_EQ(ScrivImportSummary(QStringLiteral("D.scriv"), scriv, QStringLiteral("/t")),
              QStringLiteral("\"D.scriv\" is now a book with 1 chapter(s) and 2 scene(s), in 1 part(s).\n\nResearch "
                             "Notes: 3 note(s); pictures: 0.\n\n2 item(s) Amblet can't hold (PDFs, web pages...) were "
                             "left out.\n\n5 footnote(s) or comment(s) were left out.\n\nThe Scrivener project has not "
                             "been changed. The book is saved as:\n/t"));
}

TEST_F(ImportTest, AWordDocumentBecomesABookBesideItInTheOpenBooksType)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Current")));
    // These values are set on the open book so that they can be recognised in the imported one,
    // which must take them over.
    f->Project->SetFontName(QStringLiteral("DejaVu Serif"));
    f->Project->SetFontSize(14);
    f->Project->SetHeadingScales({160, 130, 110});
    // Takes the plain name, so the import has to choose "Novel 2.tmblproj".
    QDir().mkpath(Dir.filePath(QStringLiteral("Novel.tmblproj")));
    // Two Heading1 paragraphs give two chapters. The footnote reference has no footnotes part
    // behind it, yet must still be counted as one left out.
    const QString doc = Document(QStringLiteral("Novel.docx"),
                                 Para("One", "Heading1") + Para("It was dark.") + Para("Two", "Heading1")
                                     + "<w:p><w:r><w:t>Light came.</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/>"
                                       "</w:r></w:p>");
    const QByteArray before = FileDigest(doc);
    Dialogs->OpenPaths = {doc};
    Dialogs->Docx = TDocxImportOptions{false, QStringLiteral("***")};
    f->ImportItemClick();
    const QString target = Dir.filePath(QStringLiteral("Novel 2.tmblproj"));
    // f->Project now stands for the new book, so the checks from here on read the import and not
    // "Current".
    EXPECT_EQ(f->Project->Folder, target);
    EXPECT_EQ(f->Project->GetChapterCount(), 2);
    EXPECT_EQ(f->Project->FontName, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(f->Project->FontSize, 14);
    EXPECT_EQ(f->Project->HeadingScales, (THeadingScales{160, 130, 110}));
    ASSERT_FALSE(Dialogs->Messages.isEmpty());
    EXPECT_TRUE(Dialogs->LastMessage().startsWith(QStringLiteral("\"Novel.docx\" is now a book with 2 chapter(s)")));
    EXPECT_TRUE(Dialogs->LastMessage().contains(
        QStringLiteral("\n\nLeft out, as a book can't hold them: 1 footnote(s) or endnote(s).\n\n")))
        << Dialogs->LastMessage().toStdString();
    // The message must name the numbered folder actually used, not the one first wanted.
    EXPECT_TRUE(Dialogs->LastMessage().endsWith(target));
    EXPECT_EQ(FileDigest(doc), before);
}

TEST_F(ImportTest, AWordDocumentFoundInsideABookBecomesABookBesideThatBook)
{
    const QString shelf = MakeBook(QStringLiteral("Shelf"));
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Current")));
    // The document is written into the folder of the Shelf book, so MakeBook has to run first. The
    // new book must land one level up, beside Shelf, because a book inside another book's folder
    // is not wanted.
    const QString doc = Document(QStringLiteral("Shelf.tmblproj/Draft.docx"), Para("One", "Heading1") + Para("Text."));
    Dialogs->OpenPaths = {doc};
    Dialogs->Docx = TDocxImportOptions{false, QStringLiteral("***")};
    f->ImportItemClick();
    EXPECT_EQ(f->Project->Folder, Dir.filePath(QStringLiteral("Draft.tmblproj")));
    EXPECT_FALSE(QFileInfo::exists(shelf + QStringLiteral("/Draft.tmblproj")));
}

TEST_F(ImportTest, AWordDocumentThatCannotBeReadChangesNothing)
{
    TMainForm *f = OpenForm(MakeBook(QStringLiteral("Current")));
    const QString bad = Dir.filePath(QStringLiteral("Broken.docx"));
    // Plain text is not a zip archive, so reading fails at the first step. The open book must stay
    // open and no target folder may be left behind.
    TouchOutside(bad, "not a package");
    Dialogs->OpenPaths = {bad};
    Dialogs->Docx = TDocxImportOptions();
    f->ImportItemClick();
    EXPECT_TRUE(Dialogs->LastMessage().startsWith(QStringLiteral("The document could not be imported:\n")));
    EXPECT_EQ(f->Project->Folder, Dir.filePath(QStringLiteral("Current.tmblproj")));
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("Broken.tmblproj"))));

    // A document that would unpack far beyond any book is refused at once.
    Dialogs->Messages.clear();
    // 20 << 20 is 20,971,520 spaces, which compress to very little, and the message reports the
    // part as 21 MB. The comparison stops at "from only" because the packed size that follows
    // depends on the compression.
    Dialogs->OpenPaths = {Document(QStringLiteral("Bomb.docx"), Para(QByteArray(20 << 20, ' ')))};
    Dialogs->Docx = TDocxImportOptions();
    f->ImportItemClick();
    EXPECT_TRUE(Dialogs->LastMessage().startsWith(
        QStringLiteral("The document could not be imported:\nThis file can't be read as a Word document (The part "
                       "\"word/document.xml\" unpacks to 21 MB from only")))
        << Dialogs->LastMessage().toStdString();
    EXPECT_EQ(f->Project->Folder, Dir.filePath(QStringLiteral("Current.tmblproj")));
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("Bomb.tmblproj"))));

    // Cancelling the options imports nothing either.
    Dialogs->Messages.clear();
    // The unreadable file is used again on purpose: it would produce an error message if the
    // import went on, so an empty message list shows that cancelling stopped it. An unset Docx
    // answer stands for Cancel.
    Dialogs->OpenPaths = {bad};
    Dialogs->Docx.reset();
    f->ImportItemClick();
    EXPECT_TRUE(Dialogs->Messages.isEmpty());
}

TEST_F(ImportTest, AScrivenerProjectBecomesABookAndStaysAsItWas)
{
    TMainForm *f = MakeForm();
    f->Settings->BackupOnOpen = false;
    const QString package = Scrivener(QStringLiteral("Draft.scriv"));
    const QByteArray before = FileDigest(package + QStringLiteral("/Project.scrivx"));
    // The trailing slash is deliberate: the name must still come out as "Draft", not empty.
    Dialogs->BookPaths = {package + QStringLiteral("/")};
    f->ImportScrivItemClick();
    EXPECT_EQ(Dialogs->BookPrompts, QStringList({"Choose a Scrivener 3 project to import"}));
    const QString target = Dir.filePath(QStringLiteral("Draft.tmblproj"));
    EXPECT_EQ(f->Project->Folder, target);
    // Checked with ASSERT because the next line takes child 0.
    ASSERT_EQ(f->Project->GetChapterCount(), 1);
    EXPECT_EQ(Child(f->Project->RootNode, 0)->Title, QStringLiteral("Chapter One"));
    EXPECT_TRUE(Dialogs->LastMessage().startsWith(QStringLiteral("\"Draft.scriv\" is now a book with 1 chapter(s) and 1 scene(s).")));
    EXPECT_TRUE(Dialogs->LastMessage().contains(QStringLiteral("1 item(s) Amblet can't hold")));
    EXPECT_EQ(FileDigest(package + QStringLiteral("/Project.scrivx")), before);

    // A path that does not end in .scriv gets an explanation instead of an import.
    Dialogs->BookPaths = {Dir.filePath(QStringLiteral("docs"))};
    f->ImportScrivItemClick();
    EXPECT_EQ(Dialogs->LastMessage(),
              QStringLiteral("That is not a Scrivener project.\nChoose a project whose name ends in .scriv."));
}

TEST_F(ImportTest, TheOptionsDialogAsksForABreakAndHidesTheEmptyLinesChoice)
{
    MakeForm();
    const struct {
        int choice; // in the list
        QString typed;
        bool split;
        QString breakText;
        bool emptyLinesSplit;
    } table[] = {
        {0, "", false, "* * *", false},
        {2, "", true, "#", true},
        {3, "", false, "", true}, // a blank line always splits
        {4, "  \u00a7  ", false, "\u00a7", false},
    };
    for (const auto &row : table) {
        // Starts false so that the check after the dialog fails if the timer code never gets this
        // far.
        bool rowHiddenForBlank = false;
        // AskDocxImportOptions blocks until the dialog closes, so the answers are queued first and
        // run inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("BreakCombo"));
            EXPECT_EQ(combo->currentText(), QStringLiteral("***"));
            // Measured before the choice is made, as choosing the blank line shrinks the dialog.
            const int tall = dialog->height();
            combo->setCurrentIndex(row.choice);
            // Setting the index in code does not emit activated, which Qt sends only for a choice
            // by the user, so it is emitted by hand.
            emit combo->activated(row.choice);
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("BreakEdit"));
            EXPECT_EQ(edit->isVisible(), row.choice == 4);
            EXPECT_EQ(edit->maxLength(), 20);
            edit->setText(row.typed);
            QWidget *emptyLines = dialog->findChild<QWidget *>(QStringLiteral("EmptyLinesRow"));
            // Applies to the blank line choice alone; other rows pass at once. There the dialog
            // must be 80 pixels shorter and the Import button must have moved up with it, staying
            // 46 above the bottom edge.
            rowHiddenForBlank = row.choice != 3 || (emptyLines->isHidden() && dialog->height() == tall - 80 &&
                                                    dialog->findChild<QPushButton *>(QStringLiteral("ImportButton"))->y() ==
                                                        dialog->height() - 46);
            dialog->findChild<QRadioButton *>(QStringLiteral("SplitRadio"))->setChecked(row.split);
            // Comes last because it closes the dialog, after which its widgets must not be
            // touched.
            dialog->findChild<QPushButton *>(QStringLiteral("ImportButton"))->click();
        });
        TDocxImportOptions options;
        ASSERT_TRUE(AskDocxImportOptions(nullptr, options));
        EXPECT_TRUE(rowHiddenForBlank) << row.choice;
        EXPECT_EQ(options.SceneBreakText, row.breakText) << row.choice;
        EXPECT_EQ(options.EmptyLinesSplitScenes, row.emptyLinesSplit) << row.choice;
    }
}

TEST_F(ImportTest, OtherWithNothingTypedAsksAgain)
{
    MakeForm();
    int shown = 0;
    // A named std::function, so that it can queue itself for the second showing. It and the
    // counter are captured by reference and outlive the dialog, which has closed before the test
    // returns.
    std::function<void()> answer = [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ++shown;
        auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("BreakCombo"));
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("BreakEdit"));
        combo->setCurrentIndex(4);
        emit combo->activated(4);
        // Spaces alone count as nothing typed, so the first answer is refused and the second, "~",
        // is accepted.
        edit->setText(shown == 1 ? QStringLiteral("   ") : QStringLiteral("~"));
        // Queued before the click so that it is already waiting when the dialog asks again;
        // otherwise the second showing would have nobody to answer it. The check on shown stops it
        // from queuing a third time.
        if (shown == 1)
            QTimer::singleShot(0, answer); // for the dialog shown again
        dialog->findChild<QPushButton *>(QStringLiteral("ImportButton"))->click();
    };
    QTimer::singleShot(0, answer);
    TDocxImportOptions options;
    ASSERT_TRUE(AskDocxImportOptions(nullptr, options));
    // Exactly two showings: one refused and one accepted.
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Dialogs->LastMessage(), QStringLiteral("Type the scene break the document uses, or choose one from the list."));
    EXPECT_EQ(options.SceneBreakText, QStringLiteral("~"));
}

} // namespace
