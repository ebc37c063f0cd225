/*
 * Shows HTML held in memory inside a widget through Qt WebEngine, without writing the page to
 * disk. AttachPreview puts a web view on a control, LoadPreview stores the HTML under a new name
 * and sends the view to that name, and the scheme handler answers the engine's request from the
 * stored bytes. The views share one profile, created on first use, and its handler holds the
 * pages. Each view carries the name of its current page in a property, so loading again or calling
 * DetachPreview can release the old bytes.
 */
#include "MacBookPreview.h"

#include "Exceptions.h"
#include "nvProject.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QPointer>
#include <QResizeEvent>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <unistd.h>

namespace {

bool SwitchedOff = false;
const char *const PageProperty = "ambletPreviewPage";

// Serves the pages handed to LoadPreview, each under a fresh name.
class TPreviewPages : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    QHash<QString, QByteArray> Pages;

    // Looks the page up by the URL's path, which is the bare name LoadPreview put after the
    // scheme. A name already dropped gets UrlNotFound.
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const auto found = Pages.constFind(job->requestUrl().path());
        if (found == Pages.constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The job owns the buffer, so the body lives as long as the request. The buffer holds its
        // own reference to the bytes, so removing the page from the hash meanwhile does no harm.
        auto *body = new QBuffer(job);
        body->setData(*found);
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
    }
};

// Stays on the page it was given.
class TPreviewPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // The main frame may only go to the preview scheme, so a web link clicked in the text
        // leads nowhere. Subframes may also use data URLs.
        return url.scheme() == QLatin1String(PreviewScheme) || (!isMainFrame && url.scheme() == QLatin1String("data"));
    }
};

// Keeps the view as large as its control.
class TFillFilter : public QObject
{
public:
    TFillFilter(QWidget *control, QWebEngineView *view)
        : QObject(view)
        , FView(view)
    {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && FView)
            FView->resize(static_cast<QResizeEvent *>(event)->size());
        // Returning false lets the control still handle its own resize.
        return false;
    }

private:
    QPointer<QWebEngineView> FView;
};

QString HelperProgram()
{
    const QByteArray own = qgetenv("QTWEBENGINEPROCESS_PATH");
    if (!own.isEmpty())
        return QString::fromLocal8Bit(own);
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
}

// The one profile of the previews, made with the engine on first use, and
// the pages it serves.
QPointer<QWebEngineProfile> ThePreviewProfile;
// Owned by the profile and not cleared when that dies, so reach it through Pages(), which checks
// the profile first.
TPreviewPages *ThePages = nullptr;

QWebEngineProfile *Profile()
{
    if (ThePreviewProfile)
        return ThePreviewProfile;
    static bool schemeRegistered = false;
    // The profile can be made again after it is destroyed, but a scheme is registered once per
    // process, and before the engine first uses it.
    if (!schemeRegistered) {
        schemeRegistered = true;
        // The page sandbox cannot run as root; everywhere else it stays on.
        if (::geteuid() == 0) {
            const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
            if (!flags.contains("--no-sandbox"))
                qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").trimmed());
        }
        QWebEngineUrlScheme scheme(PreviewScheme);
        // Path syntax has no host part, so everything after the colon comes back as path() and
        // matches the key in the hash.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    ThePreviewProfile = new QWebEngineProfile(qApp);  // off the record: nothing kept on disk
    ThePreviewProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    ThePreviewProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    ThePages = new TPreviewPages(ThePreviewProfile);
    ThePreviewProfile->installUrlSchemeHandler(PreviewScheme, ThePages);
    return ThePreviewProfile;
}

TPreviewPages *Pages() { return ThePreviewProfile ? ThePages : nullptr; }

void DropPage(QWebEngineView *view)
{
    const QString held = view->property(PageProperty).toString();
    if (held.isEmpty())
        return;
    if (TPreviewPages *pages = Pages())
        pages->Pages.remove(held);
    view->setProperty(PageProperty, QString());
}

// Checks that surrogates come in pairs, since toUtf8 would replace a lone one. D83D DE00 passes
// and the loop skips both units; D83D followed by a letter, or DE00 alone, fails.
bool ValidUnicode(const QString &s)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !s.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

bool PreviewsAvailable()
{
    // The cast also fails when there is no application object or only a QCoreApplication, where
    // widgets cannot exist.
    if (SwitchedOff || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    return QFileInfo(HelperProgram()).isExecutable();
}

void SetPreviewsSwitchedOff(bool off) { SwitchedOff = off; }

QWebEngineView *AttachPreview(QWidget *control, std::function<void()> failed)
{
    if (!control || !PreviewsAvailable())
        return nullptr;
    QWebEngineProfile *profile = Profile();
    auto *view = new QWebEngineView(control);
    auto *page = new TPreviewPage(profile, view);
    QWebEngineSettings *s = page->settings();
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // The filter reacts only to later resizes, so the starting size is set here.
    view->setGeometry(0, 0, control->width(), control->height());
    new TFillFilter(control, view);
    if (failed) {
        // With the view as context, the connection ends when the view is deleted, and failed is
        // not called after that.
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, view,
                         [failed](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                             if (status != QWebEnginePage::NormalTerminationStatus)
                                 failed();
                         });
    }
    view->show();
    return view;
}

void LoadPreview(QWebEngineView *view, const QString &html)
{
    if (!view)
        return;
    // Checked before the old page is dropped, so when this raises, the view keeps what it was
    // showing.
    if (!ValidUnicode(html))
        throw Exception(QStringLiteral("Unable to read the chapter text."));
    TPreviewPages *pages = Pages();
    if (!pages)
        return;
    DropPage(view);
    const QString name = NewNodeId();
    pages->Pages.insert(name, html.toUtf8());
    view->setProperty(PageProperty, name);
    view->load(QUrl(QLatin1String(PreviewScheme) + QLatin1Char(':') + name));
}

void DetachPreview(QWebEngineView *&view)
{
    if (!view)
        return;
    // The caller's pointer is cleared first, so code that runs during the teardown finds no view
    // there.
    QWebEngineView *v = view;
    view = nullptr;
    v->stop();
    DropPage(v);
    v->hide();
    v->setParent(nullptr);
    delete v;
}

int PreviewPagesHeld()
{
    const TPreviewPages *pages = Pages();
    return pages ? int(pages->Pages.size()) : 0;
}
