// Renders the Find and Replace window, each tab of the Settings window, the
// Speech Marks results and the Tidy Spaces dialog into PNG files for
// checking by eye: app_dialog_shots OUTDIR
#include "FindUnit.h"
#include "PrefsUnit.h"
#include "TextToolsUnit.h"
#include "nvProject.h"
#include "nvSettings.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Builds one small book in a temporary folder, fills each window from it, shows the window, lets
// the event loop run so that it is laid out, and grabs it to a file. Host hands that book to the
// speech check and answers its yes-or-no calls with true, so the check runs without a main window.
// The settings and documents folders are redirected before a book or form exists, and the grab of
// the tidy dialog is queued before that dialog opens.
struct Host : TTextToolsHost {
    TNvProject *book;
    QWidget window;
    explicit Host(TNvProject *b) : book(b) {}
    TNvProject *Project() override { return book; }
    bool NeedBook() override { return true; }
    bool SaveNow(bool) override { return true; }
    TNvNode *SelectedNode() override { return nullptr; }
    void ShowHit(TNvNode *, int, int, int) override {}
    bool DoBackup(bool) override { return true; }
    void ShowShownNode() override {}
    QWidget *Window() override { return &window; }
};

bool Save(QWidget *w, const QString &path)
{
    const bool ok = w->grab().save(path);
    std::printf("%s\n", qPrintable(path));
    return ok;
}

// Grabs the next modal window into Path and closes it.
void GrabModal(const QString &path)
{
    // Queued before the dialog opens, because the timer has to fire inside the dialog's own event
    // loop. The path is captured by value, since this function has returned by then.
    QTimer::singleShot(300, [path] {
        if (auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            Save(w, path);
            w->reject();
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_dialog_shots OUTDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir dir;
    SetSettingsFolderForTesting(dir.filePath(QStringLiteral("Amblet")));
    SetDocumentsFolderForTesting(dir.filePath(QStringLiteral("Documents")));

    TNvProject book;
    book.Folder = dir.filePath(QStringLiteral("The Harbour.tmblproj"));
    QDir().mkpath(book.Folder);
    book.Title = QStringLiteral("The Harbour at the End of the World: A Novel of the Northern Sea");
    book.FontName = QStringLiteral("Times New Roman");
    book.SceneBreak = QStringLiteral("\u00A7");
    TNvNode *one = book.AddChapter(QStringLiteral("Arrival"), -1);
    TNvNode *scene = one->AddScene(QStringLiteral("The quay"), -1);
    // The double mark before "welcome" and the single mark before "Now" have no closing partner,
    // while the marks around "Run," make a complete pair.
    scene->SetText(QStringLiteral("She said \u201Cwelcome to the harbour.\n\n\u2018Run,\u2019 he said. \u2018Now."));

    TFindForm find;
    find.Prepare(&book);
    find.SetCurrentNode(scene);
    find.FindEdit->setText(QStringLiteral("harbour"));
    // Fixed text for the picture: no search is run here, and the scene itself holds the word only
    // once.
    find.SetStatus(QStringLiteral("Match 1 of 3. (Carried on from the beginning.)"));
    find.show();
    QApplication::processEvents();
    Save(&find, out + QStringLiteral("/find.png"));
    find.hide();

    TAppSettings settings;
    settings.Load();
    settings.BackupKeep = 7;
    TPrefsForm prefs;
    prefs.Fill(settings, &book);
    prefs.show();
    for (int i = 0; i < prefs.Pages->count(); ++i) {
        prefs.Pages->setCurrentIndex(i);
        QApplication::processEvents();
        // File numbers start at 1, so the tab at index 0 goes to settings-1.png.
        Save(&prefs, out + QStringLiteral("/settings-%1.png").arg(i + 1));
    }
    prefs.hide();

    Host host(&book);
    RunSpeechCheck(host, tckSingle);
    QApplication::processEvents();
    if (TextResultsForm)
        Save(TextResultsForm, out + QStringLiteral("/speech-marks.png"));

    GrabModal(out + QStringLiteral("/tidy.png"));
    TTidyOptions options;
    TidySpacesDialog(nullptr, QStringLiteral("scene \u201CThe quay\u201D"), options);
    // Deleted by hand while the application, the book and the host are still alive; deleting a
    // null pointer does nothing.
    delete TextResultsForm;
    return 0;
}
