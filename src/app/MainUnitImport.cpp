// File > Import Word Document... and Import Scrivener 3 Project...: a new
// book made beside the source, saved, opened in the window, and a summary of
// what was found. The source itself is only read.
#include "MainUnit.h"

#include "DialogStyle.h"
#include "MacOpenBook.h"
#include "SceneBreakChoice.h"
#include "nvDocxImport.h"
#include "nvScrivImport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

namespace {

// Keeps the hourglass up while an import runs, whatever happens.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore. Tying the
    // pair to a local object holds to that when an import throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The options dialog: its buttons stay at the bottom when the scene-break
// chooser shortens or lengthens it.
class TImportOptionsDialog : public QDialog
{
public:
    QPushButton *CancelButton = nullptr;
    QPushButton *ImportButton = nullptr;

protected:
    // The resize in AskDocxImportOptions comes before the buttons are made, hence the checks for
    // null. At the opening height of 236 the buttons land at y = 190, the same place they are
    // first given.
    void resizeEvent(QResizeEvent *event) override
    {
        QDialog::resizeEvent(event);
        if (CancelButton)
            CancelButton->move(232, height() - 46);
        if (ImportButton)
            ImportButton->move(340, height() - 46);
    }
};

// Fills in the number only; it doesn't choose between singular and plural, which is why the
// patterns say "part(s)".
QString Plural(const QString &pattern, int n)
{
    return pattern.arg(n);
}

} // namespace

// Finds a name that is free at this moment and creates nothing. If "Novel.tmblproj" is taken it
// tries "Novel 2.tmblproj", then 3, and so on, so an import never lands on an existing book.
QString ImportTargetFolder(const QString &folder, const QString &title)
{
    QString target = folder + QLatin1Char('/') + title + QStringLiteral(".tmblproj");
    // A link whose target is gone doesn't count as existing, so links are asked about separately;
    // otherwise the name of a broken link would be taken as free.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = folder + QLatin1Char('/') + title + QLatin1Char(' ') + QString::number(n) + QStringLiteral(".tmblproj");
    return target;
}

// Builds the message from the counts alone. The chapters, how they were found and the saved place
// are always told; the other sentences appear only when there is something to say.
QString DocxImportSummary(const QString &fileName, const TDocxImportStats &stats, bool unusedHasItems,
                          const QString &target)
{
    QString s = QStringLiteral("\"%1\" is now a book with %2 chapter(s) and %3 scene(s).")
                    .arg(fileName)
                    .arg(stats.Chapters)
                    .arg(stats.Scenes);
    if (stats.Parts > 0)
        s += Plural(QStringLiteral(" It is in %1 part(s)."), stats.Parts);
    s += QStringLiteral("\n\n") + QStringLiteral("Chapters found from: ") + stats.ChaptersFoundBy + QStringLiteral(".");
    if (unusedHasItems)
        s += QStringLiteral("\n\n") + QStringLiteral("Text that wasn't in a chapter ") +
             QStringLiteral("(a title page, say) is in Unused Material.");
    if (stats.TangledParagraphs > 0)
        s += QStringLiteral("\n\n") +
             Plural(QStringLiteral("In %1 paragraph(s) the italic or bold was too tangled to keep, so they are plain."),
                    stats.TangledParagraphs);
    QStringList leftOut;
    if (stats.PicturesLeftOut > 0)
        leftOut << Plural(QStringLiteral("%1 picture(s)"), stats.PicturesLeftOut);
    if (stats.NotesLeftOut > 0)
        leftOut << Plural(QStringLiteral("%1 footnote(s) or endnote(s)"), stats.NotesLeftOut);
    if (stats.CommentsLeftOut > 0)
        leftOut << Plural(QStringLiteral("%1 comment(s)"), stats.CommentsLeftOut);
    if (stats.TextBoxesLeftOut > 0)
        leftOut << Plural(QStringLiteral("%1 text box(es)"), stats.TextBoxesLeftOut);
    if (!leftOut.isEmpty()) {
        // The last entry is taken off so it can follow "and" while the others are joined by
        // commas: one entry stands alone, two give "2 picture(s) and 1 comment(s)", three give "a,
        // b and c".
        const QString last = leftOut.takeLast();
        s += QStringLiteral("\n\n") + QStringLiteral("Left out, as a book can't hold them: ")
             + (leftOut.isEmpty() ? last : leftOut.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last)
             + QStringLiteral(".");
    }
    s += QStringLiteral("\n\n") + QStringLiteral("The book is saved as:") + QStringLiteral("\n") + target;
    return s;
}

// Works like DocxImportSummary, but says as well that the source project is unchanged.
QString ScrivImportSummary(const QString &name, const TScrivImportStats &stats, const QString &target)
{
    QString s = QStringLiteral("\"%1\" is now a book with %2 chapter(s) and %3 scene(s)")
                    .arg(name)
                    .arg(stats.Chapters)
                    .arg(stats.Scenes);
    if (stats.Parts > 0)
        s += Plural(QStringLiteral(", in %1 part(s)"), stats.Parts);
    // The full stop waits until here so that the number of parts can still join the first
    // sentence.
    s += QStringLiteral(".");
    // Notes and pictures share one sentence, so when only one of them was found the other is shown
    // as 0.
    if (stats.Notes > 0 || stats.Pictures > 0)
        s += QStringLiteral("\n\n") +
             QStringLiteral("Research Notes: %1 note(s); pictures: %2.").arg(stats.Notes).arg(stats.Pictures);
    if (stats.LeftOut > 0)
        s += QStringLiteral("\n\n") +
             Plural(QStringLiteral("%1 item(s) Amblet can't hold (PDFs, web pages...) were left out."), stats.LeftOut);
    if (stats.FootnotesLeftOut > 0)
        s += QStringLiteral("\n\n") +
             Plural(QStringLiteral("%1 footnote(s) or comment(s) were left out."), stats.FootnotesLeftOut);
    s += QStringLiteral("\n\n") + QStringLiteral("The Scrivener project has not ") +
         QStringLiteral("been changed. The book is saved as:") + QStringLiteral("\n") + target;
    return s;
}

// Fills in the options only when the writer accepts with a usable scene break. Cancel returns
// false and leaves them as they came.
bool AskDocxImportOptions(QWidget *over, TDocxImportOptions &options)
{
    TImportOptionsDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Import Word Document"));
    dialog.resize(460, 236);
    StyleDialog(&dialog);
    auto *breakLabel = new QLabel(QStringLiteral("Scene break used in the document"), &dialog);
    breakLabel->setGeometry(20, 18, 420, 20);
    SectionText(breakLabel);
    auto *combo = new QComboBox(&dialog);
    combo->setObjectName(QStringLiteral("BreakCombo"));
    combo->setGeometry(20, 42, 180, 26);
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("BreakEdit"));
    edit->setGeometry(208, 42, 148, 26);
    // The label and both choices sit in one widget, so the chooser can treat them as a single
    // block. Being children of the same parent also makes the two radio buttons exclude each
    // other.
    auto *row = new QWidget(&dialog);
    row->setObjectName(QStringLiteral("EmptyLinesRow"));
    row->setGeometry(20, 88, 420, 80);
    auto *rowLabel = new QLabel(QStringLiteral("Empty lines in the document"), row);
    rowLabel->setGeometry(0, 0, 420, 20);
    SectionText(rowLabel);
    auto *keep = new QRadioButton(QStringLiteral("Keep them as empty lines"), row);
    keep->setGeometry(0, 24, 420, 22);
    keep->setChecked(true);
    auto *split = new QRadioButton(QStringLiteral("Start a new scene at each one"), row);
    split->setObjectName(QStringLiteral("SplitRadio"));
    split->setGeometry(0, 50, 420, 22);
    dialog.CancelButton = new QPushButton(QStringLiteral("Cancel"), &dialog);
    dialog.CancelButton->setGeometry(232, 190, 100, 30);
    dialog.ImportButton = new QPushButton(QStringLiteral("Import"), &dialog);
    dialog.ImportButton->setObjectName(QStringLiteral("ImportButton"));
    dialog.ImportButton->setGeometry(340, 190, 100, 30);
    dialog.ImportButton->setDefault(true);
    QObject::connect(dialog.CancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(dialog.ImportButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    // Owned by the combo.
    auto *chooser = new TBreakChoice(combo, edit, row);
    // Set after the chooser is made, so the combo and the edit box open on three asterisks.
    chooser->SetBreak(QStringLiteral("***"));
    if (over)
        dialog.move(over->geometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    // The same dialog is run again after an unusable answer, so what the writer has typed and
    // chosen is still there.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return false;
        QString text;
        if (!chooser->GetBreak(text)) {
            // The message needs the main window's dialogs; when there is no main window, the
            // dialog just opens again without it.
            if (MainForm)
                MainForm->Dialogs->Message(&dialog, bkInfo,
                                           QStringLiteral("Type the scene break the document uses, or choose one from the list."));
            continue;
        }
        options.SceneBreakText = text;
        // With no scene break text, empty lines are the only thing left to divide scenes, so they
        // split whatever the radio buttons say. With "***" and "Keep them" chosen the result is
        // false; with an empty text it is true.
        options.EmptyLinesSplitScenes = text.isEmpty() || split->isChecked();
        return true;
    }
}

bool TMainDialogs::DocxImportOptions(QWidget *parent, TDocxImportOptions &options)
{
    return AskDocxImportOptions(parent, options);
}

// The new book is built in a project of its own and saved, and only then does OpenBook replace the
// one in the window. Cancelling or a failed import before that leaves the writer's open book in
// place.
void TMainForm::ImportItemClick()
{
    TFileRequest request;
    request.Title = QStringLiteral("Choose a Word document to make into a book");
    request.StartFolder = DialogStartFolder();
    request.Filter = QStringLiteral("Word documents (*.docx)");
    request.DefaultExt = QStringLiteral("docx");
    QString document;
    if (!Dialogs->OpenFile(this, request, document) || document.isEmpty())
        return;
    RememberDialogFolder(document);
    // The open book is about to be replaced, so its changes are saved first; if that doesn't
    // succeed, the import stops.
    if (!SaveNow(false))
        return;
    TDocxImportOptions options;
    if (!Dialogs->DocxImportOptions(this, options))
        return;
    // Only the last ending is dropped, so "My.Novel.docx" gives the title "My.Novel".
    const QFileInfo info(document);
    const QString title = info.completeBaseName().trimmed();
    // Beside the document, but never inside a book.
    const QString target = ImportTargetFolder(OutsideBooks(info.absolutePath()), title);
    // Declared outside the try block because the summary needs the counts after the block has
    // ended.
    TDocxImportStats stats;
    try {
        // Gone before the catch block runs, so the error message is shown with the normal cursor.
        WaitCursor wait;
        // Lives only inside this block, so it is destroyed before OpenBook reads the saved book
        // from disk.
        TNvProject book;
        book.SetTitle(title);
        ImportDocx(info.absoluteFilePath(), book, options, stats);
        // The new book takes the font, size and heading scales of the book open now. They have to
        // be set before SaveAs to be in the saved file.
        book.SetFontName(Project->FontName);
        book.SetFontSize(Project->FontSize);
        book.SetHeadingScales(Project->HeadingScales);
        // Saving comes last, so a document that can't be read throws before this line is reached.
        book.SaveAs(target);
    } catch (const std::exception &e) {
        Dialogs->Message(this, bkError, QStringLiteral("The document could not be imported:\n") + MessageOf(e));
        return;
    }
    OpenBook(target);
    // The unused material is counted after OpenBook, because Project has to be the imported book
    // by then and not the one that was open before.
    Dialogs->Message(this, bkInfo,
                     DocxImportSummary(info.fileName(), stats, Project->UnusedNode->GetChildCount() > 0, target));
}

// Follows the same path as the Word import, without options to ask for. The chooser starts in the
// folder that holds the open book, if there is one.
void TMainForm::ImportScrivItemClick()
{
    const QString start =
        DialogStartFolder(Project->Folder.isEmpty() ? QString() : QFileInfo(Project->Folder).absolutePath());
    QString path;
    bool chosen = false;
    // A Scrivener project is a folder, so a plain file dialog can't choose it. The book chooser is
    // told the ending to look for; the folder dialog used otherwise accepts any folder, and the
    // check further down has to turn the wrong ones away.
    if (ChooseBookAvailable()) {
        chosen = Dialogs->ChooseBook(QStringLiteral("Choose a Scrivener 3 project to import"), start, path,
                                     QStringLiteral("scriv"));
    } else {
        TFileRequest request;
        request.Title = QStringLiteral("Choose a Scrivener 3 project (a folder ending .scriv)");
        request.StartFolder = start;
        chosen = Dialogs->ChooseFolder(this, request, path);
    }
    if (!chosen || path.isEmpty())
        return;
    // With a slash at the end QFileInfo would see an empty name, and the title would be lost:
    // "/Books/Novel.scriv/" has to become "/Books/Novel.scriv". A lone "/" is kept, so the path
    // never becomes empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    RememberDialogFolder(path);
    // Checked before the open book is saved, so a wrong choice has no effect on it.
    if (!IsScrivenerProject(path)) {
        Dialogs->Message(this, bkInfo,
                         QStringLiteral("That is not a Scrivener project.\nChoose a project whose name ends in .scriv."));
        return;
    }
    if (!SaveNow(false))
        return;
    const QFileInfo info(path);
    QString title = info.completeBaseName().trimmed();
    // A folder named just ".scriv" has nothing before its ending, and the new book still needs a
    // name for its title and its folder.
    if (title.isEmpty())
        title = QStringLiteral("Imported");
    const QString target = ImportTargetFolder(OutsideBooks(info.absolutePath()), title);
    TScrivImportStats stats;
    try {
        WaitCursor wait;
        TNvProject book;
        book.SetTitle(title);
        book.SetFontName(Project->FontName);
        book.SetFontSize(Project->FontSize);
        book.SetHeadingScales(Project->HeadingScales);
        // Here the book is saved before the import, the other way round from a Word document, so
        // it already has a folder on disk while ImportScrivener fills it.
        book.SaveAs(target);
        ImportScrivener(info.absoluteFilePath(), book, stats);
        TNvProject *project = &book;
        // The second save writes what the import has added since the first one. It is handed over
        // as a function so that CoordinatedSave can run it for the book's folder; the book
        // outlives the call, being local to this block.
        CoordinatedSave(book.Folder, [project] { project->Save(); });
    } catch (const std::exception &e) {
        Dialogs->Message(this, bkError, QStringLiteral("The project could not be imported:\n") + MessageOf(e));
        return;
    }
    // Reached only when both saves went through, as any exception has returned above.
    OpenBook(target);
    Dialogs->Message(this, bkInfo, ScrivImportSummary(info.fileName(), stats, target));
}
