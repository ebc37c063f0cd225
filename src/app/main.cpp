// Program entry: the main window first (it loads the settings and arms the
// start-up choice), then the Find, Export and Settings windows and the About
// box with the build's stamps, then the splash, which holds the main window
// back for its few seconds.
#include "AboutUnit.h"
#include "ExportUnit.h"
#include "FindUnit.h"
#include "MacOpenBook.h"
#include "MainUnit.h"
#include "PrefsUnit.h"
#include "SplashUnit.h"
#include "nvClipExport.h"
#include "nvPasteImport.h"

#include <QApplication>

extern "C" const char AmbletBuildDate[];
extern "C" const char AmbletBuildTime[];

namespace {

bool RichToMarkup(const QByteArray &rtf, const QByteArray &html, QString &markup)
{
    return RichPasteText(rtf, html, markup);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Amblet"));
    QApplication app(argc, argv);

    // Copies carry RTF and HTML for other programs; their rich text pastes in.
    TClipboardConverters converters;
    converters.MarkupToRtf = &MarkupToRtf;
    converters.MarkupToHtml = &MarkupToHtml;
    converters.RichToMarkup = &RichToMarkup;
    SetClipboardConverters(converters);

    // The main window first: its creation must not need the others.
    auto *window = new TMainForm;
    FindForm = new TFindForm(window);
    window->AttachFindWindow(FindForm);
    ExportForm = new TExportForm(window);
    window->AttachExportWindow(ExportForm);
    PrefsForm = new TPrefsForm(window);
    window->PrefsExecute = [](TAppSettings &settings, TNvProject &project) {
        return PrefsForm->Execute(settings, &project);
    };
    AboutForm = new TAboutForm(window);
    AboutForm->BuildDate = QString::fromLatin1(AmbletBuildDate);
    AboutForm->BuildTime = QString::fromLatin1(AmbletBuildTime);

    // Another window that finds this one holding a book asks it to come
    // forward.
    ListenForActivation([window] {
        if (!window->isVisible())
            return false;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
        return true;
    });

    if (!ShowSplash(window))
        window->show();
    const int result = app.exec();
    StopListeningForActivation();
    delete window;
    return result;
}
